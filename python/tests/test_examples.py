"""The Python examples: the walker walks, as far as the examples' README says, and is the committed document."""
import os
import re
import subprocess
import sys

import numpy as np
import pytest

import kubrix
from conftest import EXAMPLES

sys.path.insert(0, str(EXAMPLES / "python"))
import walker  # noqa: E402


def run_example(name, *args):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    p = subprocess.run([sys.executable, str(EXAMPLES / "python" / name), *map(str, args)], capture_output=True,
                       text=True, timeout=300, env=env, cwd=os.environ.get("TMPDIR", "/tmp"))
    assert p.returncode == 0, p.stderr
    return p.stdout


def test_the_walker_moves_forward():
    out = run_example("walker.py")
    moved = float(re.search(r"moved ([-0-9.]+) mm", out).group(1)) / 1000
    m = re.search(r"`walker.distance = ([0-9.]+) mm ± ([0-9.]+)%`", (EXAMPLES / "README.md").read_text())
    assert moved > 0
    assert moved == pytest.approx(float(m.group(1)) / 1000, rel=float(m.group(2)) / 100)


def test_the_walker_is_the_committed_document():
    built = kubrix.Simulation(kubrix.Design(0.01, walker.walker_voxels(), walker.MATERIALS), walker.conditions())
    kept = kubrix.Simulation.open(str(EXAMPLES / "walker.tsa"))
    assert np.array_equal(built.design.voxels, kept.design.voxels)
    built.step(500)
    kept.step(500)
    assert np.array_equal(built.positions, kept.positions)


def test_evolution_keeps_the_farthest():
    out = run_example("evolve.py", 2, 0.05)
    distances = [float(x) for x in re.findall(r"([-0-9.]+) mm", out)]
    assert len(distances) == 3 and distances == sorted(distances)


def test_fea_study_is_linear():
    out = run_example("fea_study.py")
    spread = float(re.search(r"spread of E \* tip: ([-0-9.e+]+)", out).group(1))
    assert spread < 1e-6 and len(re.findall(r"tip = ", out)) == 9
