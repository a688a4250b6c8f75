#!/usr/bin/python3
"""Times scikit-image's marching cubes on the sphere volume of
BM_MarchingCubesSphere (occupancy 1 inside radius 0.45 n, iso 0.5, the
block padded by one empty cell as ours is), for comparison."""
import sys
import time

import numpy as np

try:
    from skimage import measure
except ImportError:
    print("scikit-image is not installed (python3-skimage); nothing to compare")
    sys.exit(0)


def sphere(n):
    c = (n - 1) / 2.0
    r = 0.45 * n
    i = np.arange(n, dtype=np.float64)
    d = (i[:, None, None] - c) ** 2 + (i[None, :, None] - c) ** 2 + (i[None, None, :] - c) ** 2
    g = np.zeros((n + 2, n + 2, n + 2), dtype=np.float32)
    g[1:-1, 1:-1, 1:-1] = (d < r * r).astype(np.float32)
    return g


for n in [int(a) for a in sys.argv[1:]] or [128, 256]:
    g = sphere(n)
    best_wall = best_cpu = float("inf")
    for _ in range(3):
        w0, c0 = time.perf_counter(), time.process_time()
        verts, faces, _, _ = measure.marching_cubes(g, 0.5, spacing=(0.001,) * 3)
        best_wall = min(best_wall, time.perf_counter() - w0)
        best_cpu = min(best_cpu, time.process_time() - c0)
    print(f"skimage marching_cubes {n}^3: {best_wall * 1e3:.1f} ms wall, {best_cpu * 1e3:.1f} ms CPU, "
          f"{len(faces)} triangles, {len(verts)} vertices")
