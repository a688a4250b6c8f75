"""Benchmarks of the Python module (figures in bench/RESULTS.md, "Python module").

    PYTHONPATH=build/python /usr/bin/python3 bench/bench_python.py [build/cli/kubrix-cli]

1. the cost of a step(1) call over the step itself (a 4 x 4 x 4 block, where the step is cheapest);
2. reading the positions of a 40^3 block;
3. a 10^3 walker simulated for 0.1 s from Python against kubrix-cli simulate on the same document,
   alternated and repeated, one thread each.
"""
import os
import subprocess
import sys
import tempfile
import time

import numpy as np

import kubrix

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "examples", "python"))
import walker  # noqa: E402


def best(f, repeat=5):
    times = []
    for _ in range(repeat):
        t = time.perf_counter()
        f()
        times.append(time.perf_counter() - t)
    return min(times)


def step_call_cost():
    sim = kubrix.Simulation(kubrix.Design(0.001, np.ones((4, 4, 4), np.uint8)), kubrix.Conditions(), threads=1)
    n = 20000
    sim.step(n)  # warm
    many = best(lambda: [sim.step(1) for _ in range(n)]) / n
    one = best(lambda: sim.step(n)) / n
    empty = best(lambda: [sim.step(0) for _ in range(n)]) / n
    print(f"step(1) call: {many * 1e6:.2f} us against {one * 1e6:.2f} us per step inside step({n}): "
          f"{(many - one) * 1e6:.2f} us per call; a step(0) call alone: {empty * 1e6:.2f} us")


def read_positions():
    sim = kubrix.Simulation(kubrix.Design(0.001, np.ones((40, 40, 40), np.uint8)), kubrix.Conditions())
    sim.step(1)
    t = best(lambda: sim.positions, 20)
    print(f"positions of a 40^3 block ({sim.voxel_count} voxels): {t * 1e3:.2f} ms")


def walker_against_cli(cli):
    v = np.ones((10, 10, 10), np.uint8)
    v[:5] = 2
    design = kubrix.Design(0.01, v, walker.MATERIALS)
    with tempfile.TemporaryDirectory() as tmp:
        tsa = os.path.join(tmp, "walker10.tsa")
        kubrix.Simulation(design, walker.conditions()).save(tsa)
        probe = kubrix.Simulation.open(tsa, threads=1)
        probe.run(time=0.1)
        steps = probe.steps

        def python(n):
            s = kubrix.Simulation.open(tsa, threads=1)
            s.step(n)

        def command(n):
            subprocess.run([cli, "simulate", tsa, "--steps", str(n), "--threads", "1"], check=True,
                           stdout=subprocess.DEVNULL)

        # whole runs, and the same less a one-step run (start, reading, set-up), alternated: the machine is
        # shared and noisy
        t = {k: [] for k in ("py", "cli", "py1", "cli1")}
        for _ in range(9):
            t["py"].append(best(lambda: python(steps), 1))
            t["cli"].append(best(lambda: command(steps), 1))
            t["py1"].append(best(lambda: python(1), 1))
            t["cli1"].append(best(lambda: command(1), 1))
        ratios = [p / c for p, c in zip(t["py"], t["cli"])]
        net = [(p - p1) / (c - c1) for p, c, p1, c1 in zip(t["py"], t["cli"], t["py1"], t["cli1"])]
        print(f"10^3 walker, 0.1 s ({steps} steps), best of 9: Python {min(t['py']):.3f} s, kubrix-cli "
              f"{min(t['cli']):.3f} s; one-step runs {min(t['py1']):.3f} s and {min(t['cli1']):.3f} s")
        print(f"  Python / CLI per pair: median {np.median(ratios):.3f} (range {min(ratios):.3f}-{max(ratios):.3f}); "
              f"stepping alone: median {np.median(net):.3f} (range {min(net):.3f}-{max(net):.3f})")


if __name__ == "__main__":
    cli = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build", "cli", "kubrix-cli")
    step_call_cost()
    read_positions()
    walker_against_cli(cli)
