// Physics that agrees with theory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "SimTestUtil.h"
#include "fea/VX_FEA.h"

TEST(SimValidation, FreeFallFollowsTheParabola)
{
    SimRig r(1, 1, 1);
    r.FillAll();
    r.Env.GravEnabled = true;
    ASSERT_TRUE(r.Import());
    r.Sim.SlowDampingZ = 0;
    const double z0 = r.V(0).Pos.z, g = 9.81;
    for (int k = 1; k <= 2000; ++k) {
        ASSERT_TRUE(r.Sim.Step());
        const double t = r.Sim.SimTime, dt = r.Sim.Dt;
        // semi-implicit Euler lags the exact curve by g t dt / 2
        EXPECT_NEAR(r.V(0).Pos.z, z0 - g * t * t / 2, 0.5 * g * t * dt * (1 + 1e-9) + 1e-15) << k;
        EXPECT_NEAR(r.V(0).Velocity.z, -g * t, 1e-9 * g * t) << k;
    }
    EXPECT_EQ(r.V(0).Pos.x, r.V(0).StartPos.x);
}

namespace {

// Equilibrium mode removes the kinetic energy at each of its peaks; a few
// thousand steps bring these small models to rest.
void Settle(SimRig& r, int Steps)
{
    r.Sim.SetFeature(CVX_Sim::FeatEquilibrium, true);
    r.Run(Steps);
}

}  // namespace

TEST(SimValidation, CantileverSettlesToTheStaticDeflection)
{
    const int N = 8;
    const double a = 0.01, E = 1e6, P = 0.005;
    SimRig r(N, 1, 1, a, SimMaterial("M", E));
    r.FillAll();
    r.Env.AddFixedRegion(Vec3D<>(0, 0, 0), Vec3D<>(0.5 / N, 1, 1));
    r.Env.AddForcedRegion(Vec3D<>(1 - 0.5 / N, 0, 0), Vec3D<>(0.5 / N, 1, 1), Vec3D<>(0, 0, -P));
    ASSERT_TRUE(r.Import());
    Settle(r, 20000);

    CVX_FEA fea;
    std::string msg;
    ASSERT_TRUE(fea.ImportModel(&r.Env, &msg)) << msg;
    ASSERT_TRUE(fea.Solve(&msg)) << msg;
    const double feaTip = -fea.RegionAverageDisplacements()[1].z;
    const double tip = -r.Sim.RegionDisplacement(1).z;
    EXPECT_NEAR(tip, feaTip, 0.02 * feaTip);
    // and both agree with beam theory, P L^3 / (3 E I)
    const double L = (N - 1) * a, I = a * a * a * a / 12;
    const double expected = P * L * L * L / (3 * E * I);
    EXPECT_NEAR(feaTip, expected, 0.02 * expected);
    EXPECT_NEAR(tip, expected, 0.02 * expected);
    // the beam presses the fixed end down with the whole load
    EXPECT_NEAR(r.Sim.RegionReaction(0).z, -P, 0.02 * P);
}

TEST(SimValidation, AxialBarReaction)
{
    const int N = 6;
    const double a = 0.01, E = 2e6, d = 0.0005;
    SimRig r(N, 1, 1, a, SimMaterial("M", E));
    r.FillAll();
    r.Env.AddFixedRegion(Vec3D<>(0, 0, 0), Vec3D<>(0.5 / N, 1, 1));
    r.Env.AddFixedRegion(Vec3D<>(1 - 0.5 / N, 0, 0), Vec3D<>(0.5 / N, 1, 1));
    r.Env.Regions.back().Displace = Vec3D<>(d, 0, 0);
    ASSERT_TRUE(r.Import());
    Settle(r, 20000);
    const double expected = E * a * a * d / ((N - 1) * a);
    // the bar pulls the displaced end back and the fixed end along
    EXPECT_NEAR(r.Sim.RegionReaction(1).x, -expected, 1e-4 * expected);
    EXPECT_NEAR(r.Sim.RegionReaction(0).x, expected, 1e-4 * expected);
    EXPECT_NEAR(r.Sim.RegionReactionAlong(1), -expected, 1e-4 * expected);
    EXPECT_NEAR(r.Sim.RegionDisplacement(1).x, d, 1e-15);
}

TEST(SimValidation, UndampedPairOscillatesAtItsNaturalFrequency)
{
    const double a = 0.01, E = 1e6;
    SimRig r(2, 1, 1, a, SimMaterial("M", E));
    r.FillAll();
    ASSERT_TRUE(r.Import());
    r.Sim.BondDampingZ = r.Sim.SlowDampingZ = 0;
    r.V(1).Pos.x += 0.001 * a;
    const CVXS_BondInternal& b = r.Sim.InternalBonds[0];
    const double m = r.V(0).Mass, omega = std::sqrt(2 * b.Const().Ka / m);

    // upward zero crossings of the extension, interpolated in time
    std::vector<double> crossings;
    double prevExt = 0, prevT = 0, emin = 1e300, emax = 0, firstMax = 0, lastMax = 0;
    const int steps = 40000;
    for (int k = 0; k < steps; ++k) {
        ASSERT_TRUE(r.Sim.Step());
        const double ext = b.Ext, t = r.Sim.SimTime;
        if (k > 0 && prevExt < 0 && ext >= 0) crossings.push_back(prevT + (t - prevT) * (-prevExt) / (ext - prevExt));
        prevExt = ext;
        prevT = t;
        const double e = r.Sim.TotalKE + r.Sim.TotalStrainEnergy;
        if (k > 10) {
            emin = std::min(emin, e);
            emax = std::max(emax, e);
        }
        if (k < 200) firstMax = std::max(firstMax, e);
        if (k >= steps - 200) lastMax = std::max(lastMax, e);
    }
    ASSERT_GT(crossings.size(), 50u);
    const double period = (crossings.back() - crossings.front()) / static_cast<double>(crossings.size() - 1);
    EXPECT_NEAR(2 * 3.14159265358979 / period, omega, 0.005 * omega);
    // Strain energy is sampled before the update and kinetic energy after
    // it, so the sum wobbles by about omega dt; bounded means it never drifts.
    EXPECT_LT((emax - emin) / emax, omega * r.Sim.Dt);
    EXPECT_NEAR(lastMax, firstMax, 0.01 * firstMax);
}

TEST(SimValidation, FloorFrictionSticksThenSlides)
{
    const double muS = 0.5, muK = 0.3, g = 9.81;
    SimRig r(1, 1, 1, 0.01, SimMaterial("M", 1e6, 0.3, 1000, muS, muK));
    r.FillAll();
    r.Env.GravEnabled = r.Env.FloorEnabled = true;
    ASSERT_TRUE(r.Import());
    r.Sim.SlowDampingZ = 0;  // only friction acts horizontally
    CVXS_SimVoxel& v = r.V(0);
    r.Run(3000);  // settle on the floor
    const double N = v.Mass * g;
    ASSERT_NEAR(v.LastForce.z, 0, 1e-3 * N);

    v.ExternalForce.x = 0.9 * muS * N;
    r.Run(2000);
    EXPECT_EQ(v.Pos.x, v.StartPos.x);
    EXPECT_TRUE(v.StaticFriction);

    v.ExternalForce.x = 1.2 * muS * N;
    r.Run(100);
    const double v0 = v.Velocity.x, t0 = r.Sim.SimTime;
    r.Run(1000);
    const double acc = (v.Velocity.x - v0) / (r.Sim.SimTime - t0);
    EXPECT_GT(v.Pos.x, v.StartPos.x);
    EXPECT_NEAR(v.ExternalForce.x - v.Mass * acc, muK * N, 0.01 * muK * N);
}
