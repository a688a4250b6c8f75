import os
import pathlib
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
EXAMPLES = pathlib.Path(os.environ.get("KUBRIX_EXAMPLES", ROOT / "examples"))
CLI = os.environ.get("KUBRIX_CLI", str(ROOT / "build" / "cli" / "kubrix-cli"))


@pytest.fixture
def examples():
    return EXAMPLES


def run_cli(*args):
    """Runs kubrix-cli; the completed process (fails the test on a non-zero exit)."""
    p = subprocess.run([CLI, *map(str, args)], capture_output=True, text=True, timeout=300)
    assert p.returncode == 0, p.stderr
    return p


@pytest.fixture
def cli():
    return run_cli
