"""A small evolutionary loop over walkers: mutate the material array, keep the farthest.

    PYTHONPATH=build/python python3 examples/python/evolve.py [GENERATIONS] [SECONDS]
"""
import sys

import numpy as np

from walker import walk_distance, walker_voxels


def mutate(voxels, rng, rate=0.05):
    """Each voxel becomes empty, Phase A or Phase B with probability rate."""
    child = voxels.copy()
    flip = rng.random(child.shape) < rate
    child[flip] = rng.integers(0, 3, np.count_nonzero(flip), dtype=np.uint8)
    return child


def evolve(generations=5, children=4, seconds=0.2, seed=1):
    rng = np.random.default_rng(seed)
    best = walker_voxels()
    best_distance = walk_distance(best, seconds)
    print(f"start: {best_distance * 1000:.2f} mm")
    for g in range(generations):
        for _ in range(children):
            child = mutate(best, rng)
            d = walk_distance(child, seconds)
            if d > best_distance:
                best, best_distance = child, d
        print(f"generation {g + 1}: {best_distance * 1000:.2f} mm with {np.count_nonzero(best)} voxels")
    return best, best_distance


if __name__ == "__main__":
    gens = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 0.2
    evolve(gens, seconds=seconds)
