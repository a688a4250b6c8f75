"""A walker: a block of two materials that expand a quarter cycle apart under a
cycling temperature. It rocks on the floor and walks; this prints how far.

    PYTHONPATH=build/python python3 examples/python/walker.py [SECONDS]
"""
import sys

import numpy as np

import kubrix

# Phase B leads phase A by a quarter cycle (radians; six digits, as documents keep them).
MATERIALS = [
    dict(name="Phase A", modulus=1e6, density=1000, cte=0.01, temp_phase=0.0, color=(0.9, 0.3, 0.1)),
    dict(name="Phase B", modulus=1e6, density=1000, cte=0.01, temp_phase=1.5708, color=(0.2, 0.4, 0.9)),
]


def walker_voxels():
    """8 x 4 x 4 voxels: Phase B behind (x < 4), Phase A in front."""
    v = np.ones((8, 4, 4), np.uint8)
    v[:4] = 2
    return v


def conditions():
    c = kubrix.Conditions()  # gravity and floor on
    c.temperature_varies = True
    c.temperature_base, c.temperature_amplitude, c.temperature_period = 25, 10, 0.2
    return c


def walk_distance(voxels, seconds=0.5, threads=0):
    """How far (m, along x) the centre of mass of a walker of these 1 cm voxels moves in seconds.
    A plain function of its arguments: designs can be evaluated anywhere, in any order."""
    if not voxels.any():
        return 0.0
    design = kubrix.Design(0.01, voxels, materials=MATERIALS)
    sim = kubrix.Simulation(design, conditions(), threads=threads)
    try:
        sim.run(time=seconds)
    except RuntimeError:  # diverged: no use
        return float("-inf")
    return float(sim.center_of_mass[0] - sim.start_center_of_mass[0])


if __name__ == "__main__":
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 0.5
    print(f"The walker moved {walk_distance(walker_voxels(), seconds) * 1000:.1f} mm in {seconds:g} s")
