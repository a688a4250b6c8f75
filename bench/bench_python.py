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
    print(f"step(1) call: {many * 1e6:.2f} us against {one * 1e6:.2f} us per step inside step({n}): "
          f"{(many - one) * 1e6:.2f} us per call")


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

        def python():
            s = kubrix.Simulation.open(tsa, threads=1)
            s.step(steps)

        def command():
            subprocess.run([cli, "simulate", tsa, "--steps", str(steps), "--threads", "1"], check=True,
                           stdout=subprocess.DEVNULL)

        py_t, cli_t = [], []
        for _ in range(5):  # alternated: the machine is shared and noisy
            py_t.append(best(python, 1))
            cli_t.append(best(command, 1))
        ratios = [p / c for p, c in zip(py_t, cli_t)]
        print(f"10^3 walker, 0.1 s ({steps} steps): Python {min(py_t):.3f} s, kubrix-cli {min(cli_t):.3f} s, "
              f"ratio per pair {', '.join(f'{r:.3f}' for r in ratios)} (median {np.median(ratios):.3f})")


if __name__ == "__main__":
    cli = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build", "cli", "kubrix-cli")
    step_call_cost()
    read_positions()
    walker_against_cli(cli)
