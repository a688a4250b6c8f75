/*
 * Tests one bond between two voxels: how strain becomes stress, force and energy for linear,
 * bilinear and tabulated materials, for mixed materials, for contact springs, for layered z bonds
 * and when switching between the small-angle and general formulations. Each test builds a SimRig,
 * fills voxels, imports, then places the second voxel by hand and calls ComputeForces on a single
 * bond, so no time step runs. Features that change bond constants are set before Import, while
 * plasticity can be toggled after it.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "SimTestUtil.h"

namespace {

// Two voxels of edge a along x, voxel 2 moved so the bond has strain Eps.
void Stretch(SimRig& r, double Eps)
{
    const CVXS_SimVoxel& v1 = r.V(0);
    // Precondition: voxel 1 lies along +x from voxel 0 and bond 0 joins them; placing it at
    // NominalSize·(1 + Eps) gives a bond strain of exactly Eps.
    r.V(1).Pos = v1.Pos + Vec3D<>(v1.NominalSize * (1 + Eps), 0, 0);
    r.Sim.InternalBonds[0].ComputeForces();
}

}  // namespace

TEST(SimBond, LinearStretchForcesAndEnergy)
{
    const double E = 2e6, a = 0.01;
    SimRig r(2, 1, 1, a, SimMaterial("M", E));
    r.FillAll();
    ASSERT_TRUE(r.Import());
    const CVXS_BondInternal& b = r.Sim.InternalBonds[0];
    EXPECT_EQ(b.Axis, 1);
    EXPECT_TRUE(b.Homogeneous);
    // Axial stiffness is E·A/L with A = a² and L = a, so E·a; here 2e6 · 0.01 = 2e4.
    EXPECT_DOUBLE_EQ(b.Const().Ka, E * a);
    Stretch(r, 0.01);
    // With strain 0.01 the stress is E·0.01 = 2e4 Pa, the force a²·stress = 1e-4 · 2e4 = 2 N along
    // x, and the energy E·a³·ε²/2 = 1e-4 J.
    EXPECT_NEAR(b.Stress, E * 0.01, 1e-6 * E * 0.01);
    EXPECT_NEAR(b.Force1.x, a * a * b.Stress, 1e-9 * a * a * b.Stress);
    EXPECT_EQ(b.Force2, -b.Force1);
    EXPECT_NEAR(b.Force1.y, 0, 1e-15);
    EXPECT_NEAR(b.StrainEnergy, E * a * a * a * 0.01 * 0.01 / 2, 1e-6 * E * a * a * a * 1e-4 / 2);
    EXPECT_DOUBLE_EQ(r.V(0).DirStrain[0], b.Strain);
    EXPECT_DOUBLE_EQ(r.V(1).DirStrain[1], b.Strain);
}

TEST(SimBond, BilinearPlasticUnloadingAndReloading)
{
    CVX_Material m = SimMaterial("B", 1e6);
    m.MatModel = CVX_Material::MDL_BILINEAR;
    // Yield strain is Yield_Stress / E = 1e4 / 1e6; Fail_Stress is set far above every step so the
    // bond never fails.
    m.Yield_Stress = 1e4;  // yield strain 0.01
    m.Plastic_Mod = 1e5;
    m.Fail_Stress = 1e9;
    SimRig r(2, 1, 1, 0.01, m);
    r.FillAll();
    ASSERT_TRUE(r.Import());
    ASSERT_TRUE(r.Sim.IsFeatureEnabled(CVX_Sim::FeatPlasticity));
    const CVXS_BondInternal& b = r.Sim.InternalBonds[0];
    struct Step {
        double Eps, Stress;
    };
    // loading past yield, unloading to the rest strain, elastic reloading,
    // then loading past the old maximum again
    const Step steps[] = {{0.02, 1.1e4}, {0.009, 0}, {0.015, 6e3}, {0.025, 1.15e4}};
    // Worked path: at 0.02 the stress is 1e4 + 1e5·(0.02 − 0.01) = 1.1e4, giving rest strain 0.02
    // − 1.1e4/1e6 = 0.009. At 0.015 it reloads elastically to 1e6·0.006 = 6e3. At 0.025 it exceeds
    // the old peak and returns to the plastic line at 1e4 + 1e5·0.015 = 1.15e4. Order matters
    // because each step depends on the rest strain left by the previous one.
    for (const Step& s : steps) {
        Stretch(r, s.Eps);
        EXPECT_NEAR(b.Stress, s.Stress, 1e-6 * 1e4) << s.Eps;
    }
    EXPECT_TRUE(b.Yielded && r.V(0).Yielded && r.V(1).Yielded);
    EXPECT_FALSE(b.Failed);
    // 0.025 − 0.0115 = 0.0135, the rest strain after the last loading.
    EXPECT_NEAR(b.RestStrain, 0.025 - 1.15e4 / 1e6, 1e-9);
}

TEST(SimBond, DataMaterialCurveFailureAndUnusableTables)
{
    struct Case {
        const char* Name;
        std::vector<double> Strain, Stress;
        bool Validate;
        double Eps, Expect;
        bool Failed;
    };
    // Worked values: 0.015 interpolates to 1.25e4. −0.005 continues the first slope, 1e6, to −5e3.
    // 0.03 continues the last slope, 5e5, to 2e4 and fails. The falling table holds 0.5e4. Tables
    // not validated fall back to E·ε = 1e4.
    const Case cases[] = {
        {"inside the table", {0, 0.01, 0.02}, {0, 1e4, 1.5e4}, true, 0.015, 1.25e4, false},
        {"compression extends the first segment", {0, 0.01, 0.02}, {0, 1e4, 1.5e4}, true, -0.005, -5e3, false},
        {"past failure extends the last segment", {0, 0.01, 0.02}, {0, 1e4, 1.5e4}, true, 0.03, 2e4, true},
        {"falling last segment holds its end", {0, 0.01, 0.02}, {0, 1e4, 0.5e4}, true, 0.03, 0.5e4, true},
        // tables that never validated: the linear law, no flags
        {"one point", {0}, {0}, false, 0.01, 1e4, false},
        {"empty", {}, {}, false, 0.01, 1e4, false},
        {"unordered", {0, 0.02, 0.01}, {0, 1e4, 1.5e4}, false, 0.01, 1e4, false},
    };
    for (const Case& c : cases) {
        CVX_Material m = SimMaterial("D", 1e6);
        m.MatModel = CVX_Material::MDL_DATA;
        m.StrainData = c.Strain;
        m.StressData = c.Stress;
        if (c.Validate) {
            ASSERT_TRUE(m.ValidateSSData()) << c.Name;
        }
        SimRig r(2, 1, 1, 0.01, m);
        r.FillAll();
        ASSERT_TRUE(r.Import()) << c.Name;
        // Plasticity is turned off after Import, so every case reads the curve directly and not an
        // unloading line.
        r.Sim.SetFeature(CVX_Sim::FeatPlasticity, false);
        Stretch(r, c.Eps);
        const CVXS_BondInternal& b = r.Sim.InternalBonds[0];
        EXPECT_NEAR(b.Stress, c.Expect, 1e-6 * std::fabs(c.Expect)) << c.Name;
        EXPECT_EQ(b.Failed, c.Failed) << c.Name;
        EXPECT_EQ(r.V(1).Failed, c.Failed) << c.Name;
    }
}

TEST(SimBond, TwoMaterialsInSeriesShareOneStress)
{
    const double E = 1e6, eps = 0.01;
    SimRig r(2, 1, 1, 0.01, SimMaterial("A", E));
    r.Fill(0, 0, 0);
    r.Fill(1, 0, 0, r.AddMat(SimMaterial("B", 2 * E)));
    ASSERT_TRUE(r.Import());
    Stretch(r, eps);
    const CVXS_BondInternal& b = r.Sim.InternalBonds[0];
    EXPECT_FALSE(b.Homogeneous);
    bool y, f;
    // Series rule: E·ε1 = 2E·ε2 with ε1 + ε2 = 2ε gives ε2 = 2ε/3 and stress 2E·ε2 = 4/3·E·ε. The
    // two half-bond stresses must match within 0.05 % of their sum.
    const double s1 = b.StressAt(r.V(0), b.Strain1, &y, &f), s2 = b.StressAt(r.V(1), b.Strain2, &y, &f);
    EXPECT_LE(std::fabs(s1 - s2), 5e-4 * std::fabs(s1 + s2));
    EXPECT_NEAR(b.Stress, 4.0 / 3.0 * E * eps, 1e-6 * E * eps);
    EXPECT_NEAR(b.Strain1 + b.Strain2, 2 * eps, 1e-12);
    // unequal masses: each voxel feels the opposite of the other's force
    EXPECT_NEAR((b.Force1 + b.Force2).Length(), 0, 1e-12);
}

TEST(SimBond, ContactSpringAndLayeredStiffness)
{
    const double E = 1e6, s = 0.01;
    SimRig r(3, 1, 1, s, SimMaterial("M", E));
    r.Fill(0, 0, 0);
    r.Fill(2, 0, 0);
    ASSERT_TRUE(r.Import());
    // Arguments 0 and 1 are the two simulated voxels, which are not lattice neighbours because x =
    // 1 is empty; the first contact bond gets index 0 and is listed on voxel 0.
    const int c = r.Sim.CreateContactBond(0, 1);
    ASSERT_EQ(c, 0);
    EXPECT_EQ(r.V(0).ContactIndex(), std::vector<int>{0});
    CVXS_BondCollision& cb = r.Sim.ContactBonds[0];
    EXPECT_DOUBLE_EQ(cb.Const().Ka, E * s);
    struct Case {
        double Dist, Force;
    };
    // Zero at 1.5 s and 2 s, while at 1.4 s the force is E·s·0.1·s = 1e6 · 0.01 · 0.001 = 10 N,
    // pushing voxel 2 along +x.
    for (const Case k : {Case{1.5 * s, 0}, Case{1.4 * s, E * s * 0.1 * s}, Case{2 * s, 0}}) {
        r.V(1).Pos = r.V(0).Pos + Vec3D<>(k.Dist, 0, 0);
        cb.ComputeForces();
        EXPECT_NEAR(cb.Force2.x, k.Force, 1e-9) << k.Dist / s;
        EXPECT_EQ(cb.Force1, -cb.Force2);
    }
    // Index 7 names no voxel in a two-voxel rig, so creation returns −1.
    EXPECT_EQ(r.Sim.CreateContactBond(0, 7), -1);

    SimRig x(2, 1, 1), z(1, 1, 2);
    x.FillAll();
    z.FillAll();
    // FeatLayeredZ is set before Import because bond constants are fixed there; the z bond (Axis
    // 3) then gets half the Ka of an identical x bond.
    z.Sim.SetFeature(CVX_Sim::FeatLayeredZ, true);
    ASSERT_TRUE(x.Import() && z.Import());
    EXPECT_EQ(z.Sim.InternalBonds[0].Axis, 3);
    EXPECT_DOUBLE_EQ(z.Sim.InternalBonds[0].Const().Ka, x.Sim.InternalBonds[0].Const().Ka / 2);
}

// In layered (FDM) mode a z bond is half as stiff as an x bond in force, not
// only in its stored modulus, and unloads along its own line: stretched and
// released it carries nothing, and past yield it comes to rest at the same
// plastic strain as the x bond.
TEST(SimBond, LayeredZBondsCarryHalfTheAxialForce)
{
    CVX_Material bi = SimMaterial("B", 1e6);
    bi.MatModel = CVX_Material::MDL_BILINEAR;
    bi.Yield_Stress = 1e4;  // yield strain 0.01
    bi.Plastic_Mod = 1e5;
    bi.Fail_Stress = 1e9;
    struct Case {
        const char* Name;
        CVX_Material Mat;
        bool Plastic;
        double Peak;
    };
    const Case cases[] = {{"linear", SimMaterial("L", 1e6), false, 0.01},
                          {"linear, plastic memory", SimMaterial("L", 1e6), true, 0.01},
                          {"bilinear past yield", bi, true, 0.02}};
    for (const Case& c : cases) {
        SimRig x(2, 1, 1, 0.01, c.Mat), z(1, 1, 2, 0.01, c.Mat);
        x.FillAll();
        z.FillAll();
        x.Sim.SetFeature(CVX_Sim::FeatLayeredZ, true);
        z.Sim.SetFeature(CVX_Sim::FeatLayeredZ, true);
        ASSERT_TRUE(x.Import() && z.Import()) << c.Name;
        // Plasticity is set after Import, so the linear material is tested both with and without
        // plastic memory.
        x.Sim.SetFeature(CVX_Sim::FeatPlasticity, c.Plastic);
        z.Sim.SetFeature(CVX_Sim::FeatPlasticity, c.Plastic);
        CVXS_BondInternal& bx = x.Sim.InternalBonds[0];
        CVXS_BondInternal& bz = z.Sim.InternalBonds[0];
        auto pull = [](SimRig& r, CVXS_BondInternal& b, Vec3D<> dir, double eps) {
            r.V(1).Pos = r.V(0).Pos + dir * (r.V(0).NominalSize * (1 + eps));
            b.ComputeForces();
        };
        // loading: half the force along z
        pull(x, bx, Vec3D<>(1, 0, 0), c.Peak);
        pull(z, bz, Vec3D<>(0, 0, 1), c.Peak);
        ASSERT_GT(bx.Force1.x, 0) << c.Name;
        // Both the force ratio and the energy ratio must be 0.5, so halving applies to the
        // computed force and not just to the stored constant.
        EXPECT_NEAR(bz.Force1.z / bx.Force1.x, 0.5, 1e-12) << c.Name;
        EXPECT_NEAR(bz.StrainEnergy / bx.StrainEnergy, 0.5, 1e-12) << c.Name;
        // half way back: still half
        pull(x, bx, Vec3D<>(1, 0, 0), c.Peak * 0.99);
        pull(z, bz, Vec3D<>(0, 0, 1), c.Peak * 0.99);
        EXPECT_NEAR(bz.Force1.z / bx.Force1.x, 0.5, 1e-9) << c.Name;
        // released to where the x bond carries nothing, so does the z bond
        const double rest = c.Plastic ? bx.RestStrain : 0.0;
        EXPECT_NEAR(bz.RestStrain, rest, 1e-12) << c.Name;
        pull(x, bx, Vec3D<>(1, 0, 0), rest);
        pull(z, bz, Vec3D<>(0, 0, 1), rest);
        EXPECT_NEAR(bx.Force1.x, 0, 1e-12) << c.Name;
        EXPECT_NEAR(bz.Force1.z, 0, 1e-12) << c.Name;
    }
}

// The switch between small-angle and general formulations has hysteresis,
// and the update that switches applies no damping.
TEST(SimBond, SmallAngleHysteresis)
{
    const double deg = 3.14159265358979 / 180;
    struct Case {
        const char* Name;
        bool StartSmall;
        Vec3D<> Rotation;   // of voxel 2
        Vec3D<> Offset;     // of voxel 2 in sizes, besides the lattice step
        bool EndSmall;
    };
    const Case cases[] = {
        {"small stays at 1 degree twist", true, Vec3D<>(1 * deg, 0, 0), Vec3D<>(), true},
        {"general stays at 1 degree twist", false, Vec3D<>(1 * deg, 0, 0), Vec3D<>(), false},
        {"general enters below 0.99 degree", false, Vec3D<>(0.98 * deg, 0, 0), Vec3D<>(), true},
        {"small leaves above 1.09 degree", true, Vec3D<>(0, 1.1 * deg, 0), Vec3D<>(), false},
        {"small stays at lateral ratio 0.052", true, Vec3D<>(), Vec3D<>(0, 0.052, 0), true},
        {"general stays at lateral ratio 0.052", false, Vec3D<>(), Vec3D<>(0, 0.052, 0), false},
        {"small leaves at lateral ratio 0.06", true, Vec3D<>(), Vec3D<>(0, 0, 0.06), false},
        {"small leaves stretched 1.45", true, Vec3D<>(), Vec3D<>(0.45, 0, 0), false},
        {"general stays stretched 1.35", false, Vec3D<>(), Vec3D<>(0.35, 0, 0), false},
    };
    for (const Case& c : cases) {
        SimRig r(2, 1, 1);
        r.FillAll();
        ASSERT_TRUE(r.Import());
        const double s = r.V(0).NominalSize;
        r.V(1).Pos = r.V(0).Pos + Vec3D<>(s, 0, 0) + c.Offset * s;
        r.V(1).Orientation = Quaternion::FromRotation(c.Rotation);
        r.Sim.BondRateDt = 1e-5;
        r.Sim.BondDampingZ = 1;
        CVXS_BondInternal& b = r.Sim.InternalBonds[0];
        // The starting formulation is forced directly, so each case tests one direction of the
        // hysteresis band: entry below 0.99°, exit above 1.09°, and a lateral ratio of 0.052
        // keeping either state.
        b.SmallAngle = c.StartSmall;
        // previous state (what the bond holds before it computes) far from
        // the current one, so damping would show
        b.Ang2 = Vec3D<>(0.1, 0.1, 0.1);
        b.Ext = 0.001;
        // The copy is taken before ComputeForces, so it holds the same previous Ang2 and Ext as b.
        CVXS_BondInternal undamped = b;
        b.ComputeForces();
        EXPECT_EQ(b.SmallAngle, c.EndSmall) << c.Name;
        // Damping is zeroed before the copy computes, so the copy gives the undamped result for
        // the same geometry.
        r.Sim.BondDampingZ = 0;
        undamped.ComputeForces();
        const bool switched = c.StartSmall != c.EndSmall;
        // Equal results are expected only when the formulation switched, because only the
        // switching update skips damping; a nonzero damping with this stale previous state
        // otherwise changes force or moment.
        EXPECT_EQ(b.Moment1 == undamped.Moment1 && b.Force1 == undamped.Force1, switched) << c.Name;
    }
}
