"""The walker search of evolve.py on a Dask distributed cluster: each generation's children are
evaluated at once, one per worker process, and the farthest of parents and children goes on.

    PYTHONPATH=build/python python3 examples/python/evolve_dask.py [--generations G] [--children C]
        [--seconds S] [--workers N | --scheduler HOST:PORT | --serial]

With no cluster option it starts a local cluster of one worker process per core; --scheduler joins a
cluster started with `dask scheduler` and `dask worker HOST:PORT` (workers need the kubrix module on
their PYTHONPATH); --serial evaluates in this process, for comparison. Each evaluation is a plain
function of the design array, so every way gives the same designs and distances.
"""
import argparse
import os

import numpy as np

from walker import walk_distance, walker_voxels
from evolve import mutate


def evaluate(voxels, seconds):
    """The walk distance of one design, on one thread (a worker per core runs one each)."""
    return walk_distance(voxels, seconds, threads=1)


def evolve(evaluate_all, generations=3, children=4, seconds=0.1, seed=1):
    """evaluate_all(designs, seconds) -> distances. Children are drawn from the generation's best
    before any is evaluated, so the search does not depend on the order evaluations finish."""
    rng = np.random.default_rng(seed)
    best = walker_voxels()
    best_distance = evaluate_all([best], seconds)[0]
    print(f"start: {best_distance * 1000:.6f} mm")
    for g in range(generations):
        brood = [mutate(best, rng) for _ in range(children)]
        distances = evaluate_all(brood, seconds)
        i = int(np.argmax(distances))
        if distances[i] > best_distance:
            best, best_distance = brood[i], distances[i]
        children_mm = " ".join(f"{d * 1000:.6f}" for d in distances)
        print(f"generation {g + 1}: {best_distance * 1000:.6f} mm with {np.count_nonzero(best)} voxels"
              f" (children {children_mm})")
    return best, best_distance


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--generations", type=int, default=3)
    p.add_argument("--children", type=int, default=4)
    p.add_argument("--seconds", type=float, default=0.1)
    p.add_argument("--seed", type=int, default=1)
    way = p.add_mutually_exclusive_group()
    way.add_argument("--workers", type=int, default=os.cpu_count(), help="local worker processes (default: cores)")
    way.add_argument("--scheduler", metavar="HOST:PORT", help="the scheduler of a running cluster")
    way.add_argument("--serial", action="store_true", help="evaluate in this process")
    a = p.parse_args()

    if a.serial:
        def evaluate_all(designs, seconds):
            return [evaluate(d, seconds) for d in designs]
        evolve(evaluate_all, a.generations, a.children, a.seconds, a.seed)
        return

    from dask.distributed import Client, LocalCluster
    if a.scheduler:
        client = Client(a.scheduler)
        # the workers get this search's helpers; the kubrix module they need themselves
        here = os.path.dirname(os.path.abspath(__file__))
        for name in ("walker.py", "evolve.py", "evolve_dask.py"):
            client.upload_file(os.path.join(here, name))
        cluster = None
    else:
        cluster = LocalCluster(n_workers=a.workers, threads_per_worker=1, processes=True, dashboard_address=None)
        client = Client(cluster)
    try:
        def evaluate_all(designs, seconds):
            # pure=False: equal designs are still evaluated (and listed) each
            return client.gather(client.map(evaluate, designs, seconds=seconds, pure=False))
        evolve(evaluate_all, a.generations, a.children, a.seconds, a.seed)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()


if __name__ == "__main__":
    main()
