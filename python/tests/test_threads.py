"""The module's thread count; long calls release the GIL and stop on Ctrl+C, leaving the objects usable."""
import contextlib
import os
import signal
import threading
import time

import numpy as np
import pytest

import kubrix


def block(n):
    d = kubrix.Design(0.001, np.ones((n, n, n), np.uint8))
    c = kubrix.Conditions()
    return d, c


def test_the_module_thread_count_is_what_simulations_take_by_default():
    default = kubrix.threads()
    assert default >= 1
    try:
        kubrix.set_threads(3)
        assert kubrix.threads() == 3
        s = kubrix.Simulation(*block(4))
        assert s.threads == 3
        assert kubrix.Simulation(*block(4), threads=2).threads == 2
        s.threads = 1
        s.threads = 0
        assert s.threads == 3
        for bad in (-1, 1025):
            with pytest.raises(ValueError, match="threads"):
                kubrix.set_threads(bad)
        # a refused count changes nothing
        assert kubrix.threads() == 3
    finally:
        kubrix.set_threads(0)
    assert kubrix.threads() == default


def test_other_threads_run_during_a_simulation():
    s = kubrix.Simulation(*block(12), threads=1)
    s.step(1)
    ticks, running = [], threading.Event()

    def run():
        running.set()
        s.step(6000)

    def busy():
        try:
            s.steps
            return False
        except RuntimeError:
            return True

    t = threading.Thread(target=run)
    t.start()
    running.wait()
    refused = False
    while t.is_alive():
        # counted only once the other thread is inside the step, however late
        # a loaded machine lets it start
        if busy():
            ticks.append(time.perf_counter())
            if not refused:
                # the simulation is in use on the other thread: refused, not raced
                with pytest.raises(RuntimeError, match="in use"):
                    s.step(1)
                refused = True
        time.sleep(0.001)
    t.join()
    assert s.steps == 6001
    # the main thread kept running while the other one stepped; holding the
    # GIL, the step would have let it tick once or twice at most
    assert refused and len(ticks) > 50


@contextlib.contextmanager
def interrupt_after(seconds):
    """Ctrl+C after seconds, unless the block has ended by then; yields a list that receives the time it was sent."""
    sent = []

    def send():
        sent.append(time.perf_counter())
        os.kill(os.getpid(), signal.SIGINT)

    timer = threading.Timer(seconds, send)
    timer.start()
    try:
        yield sent
    finally:
        timer.cancel()


def test_ctrl_c_stops_a_long_simulation():
    s = kubrix.Simulation(*block(16))
    with pytest.raises(KeyboardInterrupt), interrupt_after(0.3) as sent:
        s.run(steps=10**9)
    assert time.perf_counter() - sent[0] < 1.0
    taken = s.steps
    assert taken > 0
    s.step(5)  # still usable, and carries on from where it stopped
    assert s.steps == taken + 5 and np.isfinite(s.positions).all()


def pulled_bar():
    d = kubrix.Design(0.001, np.ones((30, 4, 4), np.uint8))
    c = kubrix.Conditions()
    c.gravity_enabled = c.floor = False
    c.fix(kubrix.box((0, 0, 0), (0.02, 1, 1)))
    c.fix(kubrix.box((0.98, 0, 0), (0.02, 1, 1)), displacement=(0.0005, 0, 0))
    return d, c


def long_cantilever():
    # a thin beam: its set-up is over in a moment and the conjugate gradients
    # then take thousands of short iterations, so the interrupt finds the FEA
    # iterating however loaded the machine (its set-up looks for a cancel less
    # often)
    d = kubrix.Design(0.001, np.ones((300, 2, 2), np.uint8))
    c = kubrix.Conditions()
    c.fix(kubrix.box((0, 0, 0), (0.5 / 300, 1, 1)))
    c.force(kubrix.box((1 - 0.5 / 300, 0, 0), (0.5 / 300, 1, 1)), force=(0, 0, -1))
    return d, c


@pytest.mark.parametrize("analysis,setup,after", [
    (lambda d, c: kubrix.tensile(d, c, steps=50, preset="accurate", max_relax_steps=0), "pulled_bar", 0.3),
    (lambda d, c: kubrix.fea(d, c, solver="cg"), "long_cantilever", 0.3),
], ids=["tensile", "fea"])
def test_ctrl_c_stops_an_analysis(analysis, setup, after):
    d, c = globals()[setup]()
    with pytest.raises(KeyboardInterrupt), interrupt_after(after) as sent:
        analysis(d, c)
    assert time.perf_counter() - sent[0] < 1.0
