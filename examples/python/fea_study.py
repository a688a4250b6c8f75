"""An FEA parameter study: the tip deflection of the cantilever example against its modulus.
Plotted to fea_study.png when matplotlib is installed.

    PYTHONPATH=build/python python3 examples/python/fea_study.py
"""
import pathlib

import numpy as np

import kubrix

HERE = pathlib.Path(__file__).resolve().parent.parent


def tip_deflection(design, conditions, modulus):
    """The loaded end's average downward displacement (m) with the beam's material at modulus (Pa)."""
    d = design.copy()
    d.material(1).modulus = modulus
    result = kubrix.fea(d, conditions)
    return -float(result.region_displacements[-1][2])


def main():
    design = kubrix.Design.open(str(HERE / "cantilever.kbx"))
    conditions = kubrix.Conditions.open(str(HERE / "cantilever.bcx"))
    moduli = np.geomspace(0.25e6, 4e6, 9)
    tips = np.array([tip_deflection(design, conditions, e) for e in moduli])
    for e, t in zip(moduli, tips):
        print(f"E = {e / 1e6:6.3f} MPa   tip = {t * 1000:7.4f} mm")
    # linear analysis: deflection times modulus is the same for every modulus
    print(f"spread of E * tip: {np.ptp(moduli * tips) / np.mean(moduli * tips):.2e}")
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        return
    plt.loglog(moduli / 1e6, tips * 1000, "o-")
    plt.xlabel("modulus (MPa)")
    plt.ylabel("tip deflection (mm)")
    plt.savefig("fea_study.png", dpi=100)
    print("Wrote fea_study.png")


if __name__ == "__main__":
    main()
