#!/usr/bin/python3
"""Times scikit-image's marching cubes on the sphere volume of
BM_MarchingCubesSphere (occupancy 1 inside radius 0.45 n, iso 0.5, the
block padded by one empty cell as ours is), for comparison.

usage: bench/peer_marching_cubes.py [--ours build/bench/kubrix_bench] [--rounds R] [N ...]
With --ours, each round runs our benchmark for the same sizes (one thread
and the default) right before the peer, with the load average beside them:
the machine may be shared, so only figures from the same round compare."""
import argparse
import os
import re
import subprocess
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


def peer(n, g):
    best_wall = best_cpu = float("inf")
    for _ in range(3):
        w0, c0 = time.perf_counter(), time.process_time()
        verts, faces, _, _ = measure.marching_cubes(g, 0.5, spacing=(0.001,) * 3)
        best_wall = min(best_wall, time.perf_counter() - w0)
        best_cpu = min(best_cpu, time.process_time() - c0)
    print(f"  skimage marching_cubes {n}^3: {best_wall * 1e3:.1f} ms wall, {best_cpu * 1e3:.1f} ms CPU, "
          f"{len(faces)} triangles, {len(verts)} vertices")


def ours(bench, sizes):
    pattern = "BM_MarchingCubesSphere/n:(" + "|".join(str(n) for n in sizes) + ")/"
    out = subprocess.run([bench, "--benchmark_filter=" + pattern], capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        m = re.match(r"BM_MarchingCubesSphere/n:(\d+)/threads:(\d+)\S*\s+([\d.]+) ms\s+([\d.]+) ms.*facets=(\S+)", line)
        if m:
            n, t, wall, cpu, facets = m.groups()
            threads = "1 thread " if t == "1" else "default  "
            print(f"  ours {threads}            {n}^3: {wall} ms wall, {cpu} ms CPU, {facets} triangles")


args = argparse.ArgumentParser()
args.add_argument("--ours", help="path to kubrix_bench")
args.add_argument("--rounds", type=int, default=1)
args.add_argument("sizes", nargs="*", type=int)
a = args.parse_args()
sizes = a.sizes or [128, 256]
volumes = {n: sphere(n) for n in sizes}
for r in range(a.rounds):
    print("round %d, load average %.2f %.2f %.2f" % ((r + 1,) + os.getloadavg()))
    if a.ours:
        ours(a.ours, sizes)
    for n in sizes:
        peer(n, volumes[n])
