"""The walker search on a Dask cluster of worker processes equals its serial evaluation."""
import os
import subprocess
import sys

import pytest

from conftest import EXAMPLES

pytest.importorskip("distributed")


def run_search(*args):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path + [str(EXAMPLES / "python")]))
    p = subprocess.run([sys.executable, str(EXAMPLES / "python" / "evolve_dask.py"), "--generations", "2",
                        "--children", "3", "--seconds", "0.05", *args],
                       capture_output=True, text=True, timeout=300, env=env, cwd=os.environ.get("TMPDIR", "/tmp"))
    assert p.returncode == 0, p.stderr
    return p.stdout


def test_two_workers_equal_the_serial_search():
    serial = run_search("--serial")
    assert serial.count("\n") == 3 and "generation 2:" in serial
    assert run_search("--workers", "2") == serial
