"""Bad input from Python raises the right exception with the core's message; nothing crashes."""
import pathlib
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import kubrix


def design():
    return kubrix.Design(0.001, np.ones((3, 2, 2), np.uint8))


@pytest.mark.parametrize("voxels,message", [
    (np.ones((3, 2, 2), np.float64), "dtype uint8"),
    (np.ones((3, 2, 2), np.int64), "dtype uint8"),
    (np.ones((3, 2), np.uint8), "rank 3"),
    (np.ones((3, 2, 2, 1), np.uint8), "rank 3"),
    (np.zeros((3, 0, 2), np.uint8), "at least one voxel"),
    (np.full((3, 2, 2), 2, np.uint8), "not an entry of the palette"),
    ([[[1]]], "NumPy array"),
])
def test_bad_voxel_arrays(voxels, message):
    with pytest.raises(ValueError, match=message):
        kubrix.Design(0.001, voxels)
    d = design()
    before = d.voxels
    with pytest.raises(ValueError, match=message):
        d.voxels = voxels
    assert np.array_equal(d.voxels, before)


@pytest.mark.parametrize("voxels", [
    np.ones((6, 4, 4), np.uint8)[::-2, ::-1, ::2],  # strided, reversed
    np.asfortranarray(np.ones((3, 2, 2), np.uint8)),
    np.ones((3, 2, 2), np.dtype(np.uint8, metadata={"unit": "entry"})),
    np.ones((3, 2, 2), np.dtype("u1").newbyteorder(">")),
], ids=["strided", "fortran", "metadata", "byte_order"])
def test_every_uint8_array_is_taken(voxels):
    d = design()
    d.voxels = voxels
    assert d.voxels.shape == voxels.shape and np.array_equal(d.voxels, voxels)


def test_a_design_too_large_for_memory_keeps_its_voxels():
    # the address space capped a little above what the process uses, in a process of its own
    code = textwrap.dedent("""
        import resource, numpy as np, kubrix
        d = kubrix.Design(0.001, np.ones((3, 2, 2), np.uint8))
        with open("/proc/self/status") as f:
            used = next(int(l.split()[1]) for l in f if l.startswith("VmSize:")) * 1024
        resource.setrlimit(resource.RLIMIT_AS, (used + (256 << 20), resource.RLIM_INFINITY))
        try:
            d.voxels = np.broadcast_to(np.uint8(1), (800, 800, 800))
        except ValueError as e:
            print("refused:", e)
        print(d.shape, int(d.voxels.sum()))
    """)
    p = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=300)
    assert p.returncode == 0, p.stderr
    assert "refused: Insufficient memory" in p.stdout and "(3, 2, 2) 12" in p.stdout, p.stdout


@pytest.mark.parametrize("prop,value", [
    ("modulus", float("nan")), ("modulus", -1e6), ("modulus", 0.0), ("poisson", 0.5), ("poisson", float("inf")),
    ("density", -1.0), ("cte", float("nan")), ("static_friction", -0.1), ("failure_stress", -1.0),
    ("color", (2, 0, 0)), ("model", "plastic"), ("name", ""), ("modulus", "stiff"),
])
def test_bad_properties(prop, value):
    d = design()
    before = getattr(d.material(1), prop)
    with pytest.raises(ValueError):
        setattr(d.material(1), prop, value)
    assert getattr(d.material(1), prop) == before
    name, props = (value, {}) if prop == "name" else ("New", {prop: value})
    with pytest.raises(ValueError):
        d.add_material(name, **props)
    assert len(d.materials) == 1


@pytest.mark.parametrize("call", [
    lambda p: kubrix.Design.open(p + ".kbx"),
    lambda p: kubrix.Conditions.open(p + ".bcx"),
    lambda p: kubrix.Simulation.open(p + ".tsa"),
    lambda p: kubrix.voxelize(p + ".stl"),
])
def test_missing_files(tmp_path, call):
    with pytest.raises(FileNotFoundError, match="nothing"):
        call(str(tmp_path / "nothing"))


@pytest.mark.parametrize("ext,opener", [
    ("kbx", kubrix.Design.open), ("bcx", kubrix.Conditions.open), ("tsa", kubrix.Simulation.open)])
def test_unreadable_files(tmp_path, ext, opener):
    path = tmp_path / f"bad.{ext}"
    path.write_bytes(b"\x00\x01 not a document")
    with pytest.raises(OSError) as e:
        opener(str(path))
    assert not isinstance(e.value, FileNotFoundError)


def test_bad_arguments_and_failed_analyses(tmp_path):
    d, c = design(), kubrix.Conditions()
    with pytest.raises(ValueError, match="unknown solver"):
        kubrix.fea(d, c, solver="magic")
    with pytest.raises(ValueError, match="unsupported output type"):
        d.save(str(tmp_path / "d.doc"))
    with pytest.raises(OSError):
        d.save(str(tmp_path / "no" / "such" / "d.kbx"))
    with pytest.raises(OSError, match="cannot write"):
        kubrix.tensile(d, c, result_path=str(tmp_path / "no" / "such" / "t.txt"))
    with pytest.raises(ValueError, match="dof"):
        c.fix(kubrix.box((0, 0, 0), (1, 1, 1)), dof="w")
    with pytest.raises(ValueError, match="finite"):
        kubrix.box((0, float("nan"), 0), (1, 1, 1))
    with pytest.raises(ValueError, match="unknown simulator setting"):
        kubrix.Simulation(d, c, warp=2)
    with pytest.raises(ValueError, match="stop condition"):
        kubrix.Simulation(d, c).run()
    with pytest.raises(ValueError, match="threads"):
        kubrix.Simulation(d, c, threads=100000)
    # nothing holds the block: the analysis fails with the core's reason
    c.force(kubrix.box((0, 0, 0), (1, 1, 1)), force=(0, 0, -1))
    with pytest.raises(RuntimeError):
        kubrix.fea(d, c)


@pytest.mark.parametrize("bcx,message", [
    ("tensile_displaced_off.bcx", "Displaced region BC1 holds no voxels"),
    ("tensile_fixed_off.bcx", "Fixed region BC0 holds no voxels"),
    ("tensile_displaced_free.bcx", "Region BC1 has a displacement along an axis it does not fix"),
])
def test_tensile_set_up_that_cannot_run(examples, bcx, message):
    hostile = pathlib.Path(__file__).resolve().parents[2] / "tests" / "data" / "hostile"
    d = kubrix.Design.open(str(examples / "tensile.kbx"))
    with pytest.raises(RuntimeError, match=message):
        kubrix.tensile(d, kubrix.Conditions.open(str(hostile / bcx)), steps=2)
