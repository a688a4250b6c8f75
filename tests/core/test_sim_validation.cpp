// Physics that agrees with theory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "SimTestUtil.h"
#include "core/fea/VX_FEA.h"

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
        EXPECT_NEAR(r.V(0).Velocity().z, -g * t, 1e-9 * g * t) << k;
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
    // the fixed end holds the whole load up
    EXPECT_NEAR(r.Sim.RegionReaction(0).z, P, 0.02 * P);
}

// Both analyses report the supports' force on the structure: the end pulled
// out by d is held there against the bar's pull (+x), the other end is held
// against being dragged along (-x); a loaded region that fixes nothing has
// no reaction.
TEST(SimValidation, AxialBarReactionsHaveOneSignInBothAnalyses)
{
    const int N = 6;
    const double a = 0.01, E = 2e6, d = 0.0005;
    SimRig r(N, 1, 1, a, SimMaterial("M", E));
    r.FillAll();
    r.Env.AddFixedRegion(Vec3D<>(0, 0, 0), Vec3D<>(0.5 / N, 1, 1));
    r.Env.AddFixedRegion(Vec3D<>(1 - 0.5 / N, 0, 0), Vec3D<>(0.5 / N, 1, 1));
    r.Env.Regions.back().Displace = Vec3D<>(d, 0, 0);
    r.Env.AddForcedRegion(Vec3D<>(0.5, 0, 0), Vec3D<>(0.1, 1, 1), Vec3D<>(0, 0, 0));
    ASSERT_TRUE(r.Import());
    Settle(r, 20000);
    const double expected = E * a * a * d / ((N - 1) * a);

    CVX_FEA fea;
    std::string msg;
    ASSERT_TRUE(fea.ImportModel(&r.Env, &msg)) << msg;
    ASSERT_TRUE(fea.Solve(&msg)) << msg;
    const std::vector<Vec3D<>> feaR = fea.RegionReactions();
    ASSERT_EQ(feaR.size(), 3u);

    struct Row {
        const char* Name;
        Vec3D<> Sim, Fea;
        double Expected;
    };
    const Row rows[] = {{"fixed end", r.Sim.RegionReaction(0), feaR[0], -expected},
                        {"displaced end", r.Sim.RegionReaction(1), feaR[1], expected},
                        {"forced region", r.Sim.RegionReaction(2), feaR[2], 0}};
    for (const Row& w : rows) {
        EXPECT_NEAR(w.Sim.x, w.Expected, 1e-4 * expected) << w.Name;
        EXPECT_NEAR(w.Fea.x, w.Expected, 1e-9 * expected) << w.Name;
        EXPECT_NEAR(w.Sim.Length(), std::fabs(w.Expected), 1e-4 * expected) << w.Name;
        EXPECT_NEAR(w.Fea.Length(), std::fabs(w.Expected), 1e-9 * expected) << w.Name;
    }
    EXPECT_NEAR(r.Sim.RegionReactionAlong(1), expected, 1e-4 * expected);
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
    const double m = r.V(0).Mass(), omega = std::sqrt(2 * b.Const().Ka / m);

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
    const double N = v.Mass() * g;
    ASSERT_NEAR(v.LastForce.z, 0, 1e-3 * N);

    v.ExternalForce.x = 0.9 * muS * N;
    r.Run(2000);
    EXPECT_EQ(v.Pos.x, v.StartPos.x);
    EXPECT_TRUE(v.StaticFriction);

    v.ExternalForce.x = 1.2 * muS * N;
    r.Run(100);
    const double v0 = v.Velocity().x, t0 = r.Sim.SimTime;
    r.Run(1000);
    const double acc = (v.Velocity().x - v0) / (r.Sim.SimTime - t0);
    EXPECT_GT(v.Pos.x, v.StartPos.x);
    EXPECT_NEAR(v.ExternalForce.x - v.Mass() * acc, muK * N, 0.01 * muK * N);
}

// Beams on partial supports under a point load at midspan, by the FEA and by
// the simulator settled to rest, against beam theory (span L between the
// centres of the end voxels; P L^3 / (E I) = 120 um here):
// - propped cantilever (one end clamped, the other held in z only):
//   7 P L^3 / (768 E I) = 1.09375 um, reactions 11 P / 16 and 5 P / 16;
// - simply supported (translations and twist held at one end, y and z at
//   the other): P L^3 / (48 E I) = 2.5 um, P / 2 at each end;
// - clamped at both ends: P L^3 / (192 E I) = 0.625 um, P / 2 at each end.
TEST(SimValidation, BeamsOnPartialSupportsMatchBeamTheory)
{
    const int N = 11;
    const double a = 0.001, E = 1e6, P = 1e-5;
    const double L = (N - 1) * a, I = a * a * a * a / 12, k = P * L * L * L / (E * I);
    const int xyz = CVX_FRegion::DOF_X | CVX_FRegion::DOF_Y | CVX_FRegion::DOF_Z;
    struct Case {
        const char* Name;
        int LeftDof, RightDof;
        double Deflection, LeftReaction, RightReaction;
    };
    const Case cases[] = {
        {"propped cantilever", 63, CVX_FRegion::DOF_Z, 7 * k / 768, 11 * P / 16, 5 * P / 16},
        {"simply supported", xyz | CVX_FRegion::DOF_TX, CVX_FRegion::DOF_Y | CVX_FRegion::DOF_Z, k / 48, P / 2, P / 2},
        {"clamped both ends", 63, 63, k / 192, P / 2, P / 2},
    };
    for (const Case& c : cases) {
        SimRig r(N, 1, 1, a, SimMaterial("M", E));
        r.FillAll();
        r.Env.AddFixedRegion(Vec3D<>(0, 0, 0), Vec3D<>(1.0 / N, 1, 1), c.LeftDof);
        r.Env.AddFixedRegion(Vec3D<>(1 - 1.0 / N, 0, 0), Vec3D<>(1.0 / N, 1, 1), c.RightDof);
        // exactly the middle voxel: its faces lie on the region's bounds
        r.Env.AddForcedRegion(Vec3D<>(5.0 / N, 0, 0), Vec3D<>(1.0 / N, 1, 1), Vec3D<>(0, 0, -P));

        CVX_FEA fea;
        std::string msg;
        ASSERT_TRUE(fea.ImportModel(&r.Env, &msg)) << msg;
        ASSERT_TRUE(fea.Solve(&msg)) << c.Name << ": " << msg;
        const double feaDefl = -fea.RegionAverageDisplacements()[2].z;
        EXPECT_NEAR(feaDefl / c.Deflection, 1, 1e-6) << c.Name;
        const std::vector<Vec3D<>> feaR = fea.RegionReactions();
        EXPECT_NEAR(feaR[0].z / c.LeftReaction, 1, 1e-6) << c.Name;
        EXPECT_NEAR(feaR[1].z / c.RightReaction, 1, 1e-6) << c.Name;

        ASSERT_TRUE(r.Import());
        Settle(r, 30000);
        const double simDefl = -r.Sim.RegionDisplacement(2).z;
        EXPECT_NEAR(simDefl / c.Deflection, 1, 1e-3) << c.Name;
        EXPECT_NEAR(r.Sim.RegionReaction(0).z / c.LeftReaction, 1, 1e-3) << c.Name;
        EXPECT_NEAR(r.Sim.RegionReaction(1).z / c.RightReaction, 1, 1e-3) << c.Name;
    }
}

// A voxel resting on the floor from the start under a horizontal load:
// static friction holds it below mu_s N, also where kinetic friction alone
// could not (mu_k N < F); above mu_s N it slides with (F - mu_k N) / m.
TEST(SimValidation, FloorFrictionHoldsALoadFromTheStart)
{
    const double muS = 0.5, muK = 0.3, g = 9.81;
    struct Case {
        double Load;  // in mu_s N
        bool Holds;
    };
    for (const Case c : {Case{0.5, true}, Case{0.8, true}, Case{0.98, true}, Case{1.2, false}}) {
        SimRig r(1, 1, 1, 0.01, SimMaterial("M", 1e6, 0.3, 1000, muS, muK));
        r.FillAll();
        r.Env.GravEnabled = r.Env.FloorEnabled = true;
        ASSERT_TRUE(r.Import());
        r.Sim.SlowDampingZ = 0;  // only friction acts horizontally
        CVXS_SimVoxel& v = r.V(0);
        const double N = v.Mass() * g, F = c.Load * muS * N;
        v.ExternalForce.x = F;
        r.Run(1500);  // settled on the floor
        const double v0 = v.Velocity().x, t0 = r.Sim.SimTime;
        r.Run(1500);
        if (c.Holds) {
            EXPECT_EQ(v.Pos.x, v.StartPos.x) << c.Load;
            EXPECT_TRUE(v.StaticFriction) << c.Load;
        } else {
            const double acc = (v.Velocity().x - v0) / (r.Sim.SimTime - t0);
            EXPECT_NEAR(acc, (F - muK * N) / v.Mass(), 0.01 * (F - muK * N) / v.Mass()) << c.Load;
        }
    }
}
