"""Documents through the module: built designs and conditions survive every format's round trip."""
import shutil
import subprocess

import numpy as np
import pytest

import kubrix
from conftest import CLI

PROPS = dict(modulus=2.5e6, poisson=0.3, density=1200, cte=0.002, temp_phase=0.5, static_friction=0.8,
             dynamic_friction=0.4, yield_stress=1e5, plastic_modulus=2e5, failure_stress=3e5, failure_strain=0.2)


def built_design():
    v = np.zeros((5, 3, 2), np.uint8)
    v[1:4, :, 0] = 1
    v[:, 1, 1] = 2
    d = kubrix.Design(0.002, v, materials=[dict(name="Stiff", **PROPS), dict(name="Soft", modulus=1e5)])
    d.add_dither("Mix", 1, 2, share=0.25)
    return d


@pytest.mark.parametrize("ext", ["kbx", "tsl"])
def test_design_round_trip(tmp_path, ext):
    d = built_design()
    path = tmp_path / f"d.{ext}"
    d.save(str(path))
    e = kubrix.Design.open(str(path))
    assert np.array_equal(e.voxels, d.voxels)
    assert e.voxels.dtype == np.uint8 and e.shape == (5, 3, 2)
    assert e.lattice_dim == d.lattice_dim
    assert [m.name for m in e.materials] == ["Stiff", "Soft", "Mix"]
    for key, value in PROPS.items():
        assert getattr(e.material(1), key) == pytest.approx(value, rel=1e-6), key
    assert e.material(3).kind == "dither" and e.material(3).components == (1, 2)
    assert e.material(3).share == 0.25
    assert e.mass == pytest.approx(d.mass) and e.counts() == d.counts()


def test_fav_keeps_the_voxels(tmp_path):
    d = built_design()
    d.save(str(tmp_path / "d.fav"))
    e = kubrix.Design.open(str(tmp_path / "d.fav"))
    assert np.array_equal(e.voxels, d.voxels)


def test_counts_and_mass_follow_the_voxels():
    d = built_design()
    counts = d.counts()
    v = d.voxels
    assert counts[1] == np.count_nonzero(v == 1) and counts[2] == np.count_nonzero(v == 2)
    volume = 0.002 ** 3
    assert d.mass == pytest.approx(volume * (counts[1] * 1200 + counts[2] * 1000))
    assert d.voxel_count == np.count_nonzero(v)
    assert d.size == pytest.approx((0.010, 0.006, 0.004))


def test_voxels_are_copies_and_changes_are_checked():
    d = built_design()
    v = d.voxels
    v[0, 0, 0] = 2
    assert d.voxels[0, 0, 0] == 0
    d.voxels = v
    assert d.voxels[0, 0, 0] == 2
    d.material(2).modulus = 7e5
    assert d.material(2).modulus == 7e5


def test_conditions_round_trip(tmp_path):
    d = built_design()
    c = kubrix.Conditions()
    c.fix(kubrix.box((0, 0, 0), (0.2, 1, 1)), dof="x,y,z", displacement=(0.001, 0, 0))
    c.force(kubrix.sphere((0.9, 0.5, 0.5), 0.1), force=(0, 0, -0.5), torque=(0, 0.1, 0))
    c.fix(kubrix.cylinder((0.002, 0, 0), (0.004, 0, 0), 0.002, design=d), dof="all")
    c.gravity_enabled, c.floor = False, False
    c.temperature_varies, c.temperature_amplitude, c.temperature_period = True, 5, 0.25
    c.save(str(tmp_path / "c.bcx"))
    e = kubrix.Conditions.open(str(tmp_path / "c.bcx"))
    assert e.regions == c.regions
    assert e.regions[0]["dof"] == 7 and e.regions[1]["kind"] == "forced"
    # metres of the design's 10 mm x 6 mm x 4 mm workspace
    assert e.regions[2]["position"] == pytest.approx((0.2, 0, 0)) and e.regions[2]["radius"] == pytest.approx(0.2)
    assert (e.gravity_enabled, e.floor, e.temperature_varies) == (False, False, True)
    assert (e.temperature_amplitude, e.temperature_period) == (5, 0.25)


def test_analysis_document_round_trip(tmp_path, examples):
    s = kubrix.Simulation.open(str(examples / "actuator.tsa"))
    s.save(str(tmp_path / "a.tsa"))
    t = kubrix.Simulation.open(str(tmp_path / "a.tsa"))
    assert t.settings == s.settings
    assert np.array_equal(t.design.voxels, s.design.voxels)
    assert t.conditions.regions == s.conditions.regions


def test_voxelize_the_bracket(examples):
    d = kubrix.voxelize(str(examples / "bracket.stl"), unit="mm", lattice=0.001, fill=True)
    kept = kubrix.Design.open(str(examples / "bracket.kbx"))
    assert np.array_equal(d.voxels, kept.voxels)
    assert d.voxel_count == 228


@pytest.mark.parametrize("ext", ["amf", "kv6", "txt", "tsp", "stl"])
def test_exports_write_their_files(tmp_path, ext):
    d = built_design()
    path = tmp_path / f"out.{ext}"
    d.save(str(path))
    written = list(tmp_path.iterdir())
    assert written and all(p.stat().st_size > 0 for p in written)


def refusal(tmp_path, *args):
    """kubrix-cli's one-line refusal of a command that must fail."""
    p = subprocess.run([CLI, *map(str, args)], capture_output=True, text=True, timeout=300)
    assert p.returncode == 1, p.stderr
    return p.stderr.strip()


@pytest.mark.parametrize("name", ["d.xml", "d.pal", "d.doc"])
def test_module_and_cli_refuse_the_same_outputs(tmp_path, examples, name):
    # .xml and .pal are read, never written
    with pytest.raises(ValueError) as e:
        built_design().save(str(tmp_path / name))
    assert refusal(tmp_path, "convert", examples / "cantilever.kbx", tmp_path / name) == "kubrix-cli: " + str(e.value)


def test_module_and_cli_read_designs_under_the_same_names(tmp_path):
    d = built_design()
    d.save(str(tmp_path / "d.fav"))
    shutil.copy(tmp_path / "d.fav", tmp_path / "d.xml")
    assert np.array_equal(kubrix.Design.open(str(tmp_path / "d.xml")).voxels, d.voxels)
    with pytest.raises(ValueError) as e:
        kubrix.Design.open(str(tmp_path / "d.stl"))
    cli = refusal(tmp_path, "convert", tmp_path / "d.stl", tmp_path / "out.kbx")
    expected = str(e.value)[str(e.value).index("(expected"):]
    assert expected.startswith("(expected .kbx") and cli.endswith(expected)
