/*
 * Checks the per-voxel side of the simulation: constants derived from material and size,
 * prescribed displacement with a travel limit, the thermal size floor, force summing on a fully
 * fixed voxel, rotational ground damping and the Poisson narrowing of a stretched bar. Each test
 * builds a SimRig grid, fills it and imports it into the simulator, then either steps it or calls
 * the bond and voxel force routines directly so that hand-set positions are not moved first.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "SimTestUtil.h"

TEST(SimVoxel, MaterialConstants)
{
    const double E = 1e6, s = 0.01, rho = 1000;
    SimRig r(1, 1, 1, s, SimMaterial("M", E, 0.3, rho));
    r.FillAll();
    ASSERT_TRUE(r.Import());
    const CVXS_SimVoxel& v = r.V(0);
    // Mass is density times size cubed: 1000 * 0.01^3 = 1e-3, so Inertia is 1e-3 * 1e-4 / 6 and
    // FirstMoment is 1e-3 * 0.01 / 2.
    const double m = rho * s * s * s;
    EXPECT_DOUBLE_EQ(v.Mass(), m);
    EXPECT_DOUBLE_EQ(v.Const().Inertia, m * s * s / 6);
    EXPECT_DOUBLE_EQ(v.Const().FirstMoment, m * s / 2);
    EXPECT_DOUBLE_EQ(v.Const().LinDampCoef, 2 * std::sqrt(E * m * s));
    EXPECT_DOUBLE_EQ(v.Const().RotDampCoef, 2 * std::sqrt(E * v.Const().Inertia * s * s * s));
    EXPECT_EQ(v.Corner[0], s / 2);
    EXPECT_EQ(v.Corner[5], -s / 2);
    // A copy takes the bad material index, so the rig's own voxel keeps its constants; the failed
    // call must leave mass and inverse mass at zero rather than stale values.
    CVXS_SimVoxel w = v;
    EXPECT_FALSE(w.SetMaterial(99));
    EXPECT_EQ(w.Mass(), 0);
    EXPECT_EQ(w.Const().InvMass, 0);
}

TEST(SimVoxel, PrescribedTranslationAndTravelLimit)
{
    SimRig r(2, 1, 1);
    r.FillAll();
    // Fixed in X only and moved 0.001 along x, while a forced region over the whole grid pushes
    // both voxels with (100, 0, 50).
    r.Env.AddFixedRegion(Vec3D<>(0, 0, 0), Vec3D<>(0.25, 1, 1), CVX_FRegion::DOF_X);
    r.Env.Regions.back().Displace = Vec3D<>(0.001, 0, 0);
    r.Env.AddForcedRegion(Vec3D<>(0, 0, 0), Vec3D<>(1, 1, 1), Vec3D<>(100, 0, 50));
    ASSERT_TRUE(r.Import());
    r.Sim.SetFeature(CVX_Sim::FeatMaxVelLimit, true);
    const double s = r.V(0).NominalSize;
    Vec3D<> prev = r.V(1).Pos;
    for (int k = 0; k < 200; ++k) {
        ASSERT_TRUE(r.Sim.Step());
        EXPECT_EQ(r.V(0).Pos.x, r.V(0).StartPos.x + 0.001);
        // Each step may move the free voxel at most a tenth of its nominal size; the 1e-12 factor
        // allows for rounding.
        EXPECT_LE((r.V(1).Pos - prev).Length(), 0.1 * s * (1 + 1e-12));
        prev = r.V(1).Pos;
    }
    // the limit was what held the voxel back
    EXPECT_GT(r.V(1).Momentum.Length() * r.V(1).Const().InvMass * r.Sim.Dt, 0.1 * s);
}

TEST(SimVoxel, ThermalSizeHasAFloor)
{
    CVX_Material m = SimMaterial();
    m.CTE = 0.02;
    SimRig r(1, 1, 1, 0.01, m);
    r.FillAll();
    r.Env.TempEnabled = true;
    r.Env.TempBase = 25;
    r.Env.TempAmplitude = -100;  // CTE * dT = -2
    ASSERT_TRUE(r.Import());
    // With CTE 0.02 and a temperature change of -100 the size would be 1 - 2 = -1 times nominal;
    // the test expects it clamped to 0.1 times nominal.
    r.Run(1);
    EXPECT_DOUBLE_EQ(r.V(0).Size, 0.1 * r.V(0).NominalSize);
    r.Env.TempAmplitude = 10;
    // A change of +10 gives 1 + 0.02 * 10 = 1.2 times nominal, above the floor, so it is used as
    // is.
    r.Run(1);
    EXPECT_DOUBLE_EQ(r.V(0).Size, 1.2 * r.V(0).NominalSize);
}

TEST(SimVoxel, FullyFixedVoxelSumsForcesOnlyWithVolumeEffects)
{
    for (bool volume : {false, true}) {
        SimRig r(2, 1, 1);
        r.FillAll();
        r.Env.GravEnabled = true;
        r.Env.AddFixedRegion(Vec3D<>(0, 0, 0), Vec3D<>(0.25, 1, 1));
        r.Env.Regions.back().Displace = Vec3D<>(0, 0, 0.002);
        ASSERT_TRUE(r.Import());
        r.Sim.SetFeature(CVX_Sim::FeatVolumeEffects, volume);
        r.Run(5);
        // Without volume effects a voxel fixed in every axis keeps a zero LastForce; with them its
        // force is summed, yet in both cases its position is the start plus the prescribed
        // displacement.
        EXPECT_EQ(r.V(0).LastForce == Vec3D<>(), !volume) << volume;
        EXPECT_EQ(r.V(0).Pos, r.V(0).StartPos + Vec3D<>(0, 0, 0.002)) << volume;
    }
}

// Ground damping of rotation: a factor in [0, 1] whatever SlowDampingZ is,
// so a heavily damped spin stops instead of flipping and growing.
TEST(SimVoxel, RotationalGroundDampingNeverAmplifies)
{
    for (double z : {0.001, 1.0}) {
        // a pair, so the step comes from the bond and the factor with
        // SlowDampingZ 1 would be about -6; both twist alike, so the bond
        // adds no moment
        SimRig r(2, 1, 1);
        r.FillAll();
        ASSERT_TRUE(r.Import());
        r.Sim.SlowDampingZ = z;
        r.V(0).AngMomentum = r.V(1).AngMomentum = Vec3D<>(1e-6, 0, 0);
        double prev = 1e-6;
        // Each step the spin must stay non-negative and never grow; a negative or growing value
        // would mean the damping factor left [0, 1].
        for (int k = 0; k < 50; ++k) {
            ASSERT_TRUE(r.Sim.Step());
            const double now = r.V(0).AngMomentum.x;
            EXPECT_GE(now, 0) << z;
            EXPECT_LE(now, prev) << z;
            prev = now;
        }
        // With SlowDampingZ 1 the clamped factor is 0 and the spin stops exactly; light damping
        // only slows it.
        if (z == 1.0) {
            EXPECT_EQ(prev, 0);
        } else {
            EXPECT_GT(prev, 0);
        }
    }
}

TEST(SimVoxel, PoissonEffectNarrowsAStretchedBar)
{
    SimRig r(3, 1, 1, 0.01, SimMaterial("M", 1e6, 0.3));
    r.FillAll();
    ASSERT_TRUE(r.Import());
    r.Sim.SetFeature(CVX_Sim::FeatVolumeEffects, true);
    r.V(2).Pos.x += 0.0002;  // 2 % on the second bond
    r.V(0).Pos.x -= 0.0002;  // and on the first
    // Forces are computed directly instead of stepping, so the hand-set 2 % stretch is what the
    // bonds see; bonds first, then the middle voxel.
    for (CVXS_BondInternal& b : r.Sim.InternalBonds) b.ComputeForces();
    r.V(1).ComputeForce();
    const CVXS_BondInternal& b = r.Sim.InternalBonds[0];
    // Lateral strain for 2 % stretch and Poisson ratio 0.3 is 1.02^-0.3 - 1, about -0.0059; the
    // bond's area is the nominal 1e-4 times (1 + lateral)^2, about 0.988e-4.
    const double lateral = std::pow(1.02, -0.3) - 1, s2 = 1e-4;
    EXPECT_NEAR(b.LatStrain2, 2 * lateral, 1e-9);
    EXPECT_NEAR(b.Area2, (1 + lateral) * (1 + lateral) * s2, 1e-15);
}
