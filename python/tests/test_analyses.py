"""The analyses through the module against the command-line tool and the examples' figures."""
import json
import re

import numpy as np
import pytest

import kubrix


def readme_figure(examples, key):
    """(value in SI units, relative tolerance) of a figure the examples' README promises."""
    text = (examples / "README.md").read_text()
    m = re.search(r"`%s = ([-+0-9.eE]+) ?(mm|mN|N) ± ([0-9.]+)%%`" % re.escape(key), text)
    assert m, key
    unit = {"mm": 1e-3, "mN": 1e-3, "N": 1.0}[m.group(2)]
    return float(m.group(1)) * unit, float(m.group(3)) / 100


def test_fea_of_the_cantilever(tmp_path, examples, cli):
    d = kubrix.Design.open(str(examples / "cantilever.kbx"))
    c = kubrix.Conditions.open(str(examples / "cantilever.bcx"))
    r = kubrix.fea(d, c)
    want, tol = readme_figure(examples, "cantilever.fea_tip")
    assert np.linalg.norm(r.region_displacements[-1]) == pytest.approx(want, rel=tol)

    out = tmp_path / "fea.json"
    cli("fea", examples / "cantilever.kbx", "--bcx", examples / "cantilever.bcx", "--json", out)
    j = json.loads(out.read_text())
    assert (r.voxels, r.dofs, r.solver, r.solver_kind, r.iterations) == (
        j["voxels"], j["dofs"], j["solver"], j["solver_kind"], j["iterations"])
    assert r.residual == j["residual"]
    m = j["max_displacement"]
    assert (r.max_displacement, *r.max_displacement_components) == (m["magnitude"], m["x"], m["y"], m["z"])
    assert r.max_reaction == j["max_reaction"]["magnitude"]
    for k, region in enumerate(j["regions"]):
        assert list(r.region_displacements[k]) == region["average_displacement"]
        assert list(r.region_reactions[k]) == region["reaction"]
    # per voxel: every filled site once, the largest displacement where the summary says
    assert len({tuple(i) for i in r.indices}) == d.voxel_count == r.displacements.shape[0]
    assert np.linalg.norm(r.displacements, axis=1).max() == pytest.approx(r.max_displacement, rel=1e-6)
    tip = r.indices[:, 0] == d.shape[0] - 1
    assert r.displacements[tip, 2].mean() < 0 and r.rotations.shape == r.displacements.shape


def test_fea_results_as_vtk_equal_the_cli_file(tmp_path, examples, cli):
    d = kubrix.Design.open(str(examples / "cantilever.kbx"))
    c = kubrix.Conditions.open(str(examples / "cantilever.bcx"))
    mine, theirs = tmp_path / "module.vtu", tmp_path / "cli.vtu"
    kubrix.fea(d, c, vtu=str(mine), vtu_compress=True)
    cli("fea", examples / "cantilever.kbx", "--bcx", examples / "cantilever.bcx", "--vtu", theirs,
        "--vtu-compress", "zlib")
    assert mine.read_bytes() == theirs.read_bytes()
    with pytest.raises(OSError):
        kubrix.fea(d, c, vtu=str(tmp_path / "no such folder" / "r.vtu"))
    with pytest.raises(ValueError):
        kubrix.fea(d, c, vtu=str(mine), vtu_encoding="ascii")


@pytest.mark.parametrize("solver", ["cholmod", "cg"])
def test_fea_solvers_agree(examples, solver):
    d = kubrix.Design.open(str(examples / "lattice.kbx"))
    c = kubrix.Conditions.open(str(examples / "lattice.bcx"))
    r = kubrix.fea(d, c, solver=solver)
    assert r.solver_kind == solver
    want, tol = readme_figure(examples, "lattice.fea_tip")
    assert np.linalg.norm(r.region_displacements[-1]) == pytest.approx(want, rel=tol)


@pytest.mark.parametrize("doc,steps", [("drop.tsa", 3000), ("actuator.tsa", 2000)])
def test_simulation_is_the_cli_run_to_the_last_bit(tmp_path, examples, cli, doc, steps):
    out = tmp_path / "sim.json"
    cli("simulate", examples / doc, "--steps", steps, "--json", out, "--threads", 2)
    j = json.loads(out.read_text())
    s = kubrix.Simulation.open(str(examples / doc), threads=1)
    s.run(steps=steps)
    assert (s.steps, s.time, s.dt, s.kinetic_energy) == (j["steps"], j["time"], j["dt"], j["kinetic_energy"])
    assert list(s.center_of_mass) == j["com"]
    assert s.region_count == len(j["regions"])
    for k, region in enumerate(j["regions"]):
        assert list(s.region_displacement(k)) == region["displacement"]
        assert list(s.region_reaction(k)) == region["reaction"]


def test_stepping_in_pieces_is_one_run(examples):
    a = kubrix.Simulation.open(str(examples / "drop.tsa"))
    b = kubrix.Simulation.open(str(examples / "drop.tsa"))
    a.record(every=100)
    a.step(1000)
    for _ in range(10):
        b.step(37)
    b.step(630)
    assert a.steps == b.steps == 1000
    for name in ("positions", "velocities", "orientations", "displacements"):
        assert np.array_equal(getattr(a, name), getattr(b, name)), name
    t = a.trace
    assert list(t["step"]) == list(range(100, 1001, 100))
    assert t["com"][-1].tolist() == a.center_of_mass.tolist() and t["time"][-1] == a.time
    assert np.all(np.diff(t["time"]) > 0)
    # the state arrays describe the same voxels
    n = a.voxel_count
    assert a.positions.shape == (n, 3) and a.orientations.shape == (n, 4) and a.indices.shape == (n, 3)
    assert np.allclose(np.linalg.norm(a.orientations, axis=1), 1)
    assert np.allclose(a.positions.mean(axis=0), a.center_of_mass)  # one material: the mean is the centre of mass


def test_run_ends_at_time_and_stop_condition(examples):
    s = kubrix.Simulation.open(str(examples / "drop.tsa"))
    assert not s.run(time=0.01)
    assert 0.01 <= s.time < 0.01 + 2 * s.dt
    assert s.run()  # the document's own stop: 0.1 s
    assert s.stopped and 0.1 < s.time < 0.1 + 2 * s.dt
    want, tol = readme_figure(examples, "drop.rest_height")
    assert s.center_of_mass[2] == pytest.approx(want, rel=tol)


def test_settings_apply_and_change_between_steps(examples):
    d = kubrix.Design.open(str(examples / "cantilever.kbx"))
    c = kubrix.Conditions.open(str(examples / "cantilever.bcx"))
    c.gravity_enabled = c.floor = False
    s = kubrix.Simulation(d, c, bond_damping=0.2, stop="steps", stop_value=50)
    assert s.settings["bond_damping"] == 0.2 and s.settings["stop"] == "steps"
    assert s.run() and s.steps == 50
    s.configure(equilibrium=True, stop="none")
    assert s.settings["equilibrium"] and s.settings["stop"] == "none"
    s.step(6000)
    # settled under the tip load alone: the linear analysis' tip (the examples' README)
    want, tol = readme_figure(examples, "cantilever.sim_tip")
    assert -s.region_displacement(1)[2] == pytest.approx(want, rel=tol)
    before = s.settings
    with pytest.raises(ValueError, match="dt_fraction"):
        s.configure(bond_damping=0.9, dt_fraction=1.5)
    assert s.settings == before  # a refused call changes nothing


def test_tensile_test_of_the_example(examples, tmp_path, cli):
    d = kubrix.Design.open(str(examples / "tensile.kbx"))
    c = kubrix.Conditions.open(str(examples / "tensile.bcx"))
    r = kubrix.tensile(d, c, steps=4, threshold=0.001, mix=(0.002, 0, 0))
    want, tol = readme_figure(examples, "tensile.force")
    assert len(r.force) == 4 and abs(r.force[-1]) == pytest.approx(want, rel=tol)
    assert r.displacement[-1] == pytest.approx(0.0002)
    csv = tmp_path / "t.csv"
    cli("tensile", examples / "tensile.kbx", "--bcx", examples / "tensile.bcx", "--out", tmp_path / "t.txt",
        "--steps", 4, "--mix", "2,0,0", "--threshold", 0.001, "--csv", csv)
    rows = np.genfromtxt(csv, delimiter=",", skip_header=1, ndmin=2)
    assert np.array_equal(rows, r.table, equal_nan=True)
