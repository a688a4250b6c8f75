#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <random>

#include "SimTestUtil.h"

// Counts every allocation of the test binary, so a test can show that a
// stretch of code allocates nothing.
namespace {
std::atomic<long long> g_allocations{0};
}

// Every plain form is replaced, so no block passes between these and the
// runtime's own (a sanitizer replaces the ones left out, and a nothrow new
// freed by the sized delete here is then a mismatch).
namespace {
void* Allocate(std::size_t n) noexcept
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n ? n : 1);
}
void* AllocateOrThrow(std::size_t n)
{
    if (void* p = Allocate(n)) return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t n) { return AllocateOrThrow(n); }
void* operator new[](std::size_t n) { return AllocateOrThrow(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

TEST(SimStep, StepsAllocateNothingOnceWarm)
{
    for (bool selfCollision : {false, true}) {
        SimRig r(6, 6, 6);
        r.FillAll();
        r.Env.GravEnabled = r.Env.FloorEnabled = true;
        ASSERT_TRUE(r.Import());
        r.Sim.SetFeature(CVX_Sim::FeatSelfCollision, selfCollision);
        r.Sim.ColSystem = 1;  // rebuild contacts every step
        r.Run(50);
        const long long before = g_allocations.load();
        r.Run(200);
        EXPECT_EQ(g_allocations.load() - before, 0) << selfCollision;
    }
}

TEST(SimStep, StopAfterTimeSteps)
{
    SimRig r(1, 1, 1);
    r.FillAll();
    ASSERT_TRUE(r.Import());
    r.Sim.StopConditionType = CVX_Sim::StopTimeSteps;
    r.Sim.StopConditionValue = 100;
    int steps = 0;
    while (!r.Sim.StopConditionMet() && steps < 1000) {
        ASSERT_TRUE(r.Sim.Step());
        steps++;
    }
    EXPECT_EQ(steps, 100);
    r.Sim.StopConditionType = CVX_Sim::StopSimTime;
    r.Sim.StopConditionValue = r.Sim.SimTime * 0.999;
    EXPECT_TRUE(r.Sim.StopConditionMet());
}

// History-based stop conditions need ten samples 50 steps apart.
TEST(SimStep, HistoryStopConditionsWaitForTheirSamples)
{
    for (int type : {CVX_Sim::StopConstantEnergy, CVX_Sim::StopKineticFloor, CVX_Sim::StopMotionFloor}) {
        SimRig r(2, 1, 1);
        r.FillAll();
        ASSERT_TRUE(r.Import());
        r.Sim.StatRequests = 0;  // only what the stop condition forces
        r.Sim.StopConditionType = type;
        r.Sim.StopConditionValue = 1e9;  // any sample satisfies it
        for (int k = 0; k < 450; ++k) {
            ASSERT_TRUE(r.Sim.Step());
            ASSERT_FALSE(r.Sim.StopConditionMet()) << type << " at " << k;
        }
        ASSERT_TRUE(r.Sim.Step());
        EXPECT_TRUE(r.Sim.StopConditionMet()) << type;
        r.Sim.StopConditionValue = -1;  // no sample satisfies it
        EXPECT_FALSE(r.Sim.StopConditionMet()) << type;
    }
}

TEST(SimStep, StatisticsOnlyWhenRequested)
{
    SimRig r(2, 2, 2);
    r.FillAll();
    r.Env.GravEnabled = true;
    ASSERT_TRUE(r.Import());
    r.Sim.StatRequests = 0;
    r.Run(10);
    EXPECT_EQ(r.Sim.KineticHistory[0], -1);
    EXPECT_EQ(r.Sim.MotionHistory[0], -1);
    EXPECT_EQ(r.Sim.TotalKE, 0);
    r.Sim.StatRequests = CVX_Sim::StatKineticEnergy | CVX_Sim::StatMaxVelocity | CVX_Sim::StatCoM;
    r.Run(1);
    const double v = r.V(0).Velocity().Length();
    EXPECT_GT(r.Sim.TotalKE, 0);
    EXPECT_NEAR(r.Sim.TotalKE, 8 * 0.5 * r.V(0).Mass() * v * v, 1e-9 * r.Sim.TotalKE);
    EXPECT_EQ(r.Sim.KineticHistory[0], r.Sim.TotalKE);
    EXPECT_EQ(r.Sim.MotionHistory[0], r.Sim.MaxVoxelVelocity * r.Sim.Dt);
    EXPECT_EQ(r.Sim.EnergyHistory[0], -1);  // strain energy not requested
    EXPECT_EQ(r.Sim.CoM, r.Sim.CenterOfMass());
    r.Sim.ResetState();
    EXPECT_EQ(r.Sim.KineticHistory[0], -1);
    EXPECT_EQ(r.Sim.StepCount, 0);
}

TEST(SimStep, NonFiniteStrainDiverges)
{
    SimRig r(2, 1, 1);
    r.FillAll();
    ASSERT_TRUE(r.Import());
    r.V(1).Pos.x = std::numeric_limits<double>::quiet_NaN();
    std::string msg = "old";
    EXPECT_FALSE(r.Sim.Step(&msg));
    EXPECT_EQ(msg, "Simulation Diverged. Please reduce forces or accelerations.\n");
    // a large strain too
    ASSERT_TRUE(r.Import());
    r.V(1).Pos.x += 101 * r.V(1).NominalSize;
    EXPECT_FALSE(r.Sim.Step(&msg));
}

TEST(SimStep, ContactsRebuildLazilyAndResetLeavesNoneBehind)
{
    // two voxels with a gap: within the horizon, not bonded
    SimRig r(3, 1, 1);
    r.Fill(0, 0, 0);
    r.Fill(2, 0, 0);
    ASSERT_TRUE(r.Import());
    r.Sim.SetFeature(CVX_Sim::FeatSelfCollision, true);
    r.Run(1);
    EXPECT_EQ(r.Sim.MotionSinceRebuild, 0);
    ASSERT_EQ(r.Sim.ContactBonds.size(), 1u);
    EXPECT_EQ(r.V(0).ContactIndex(), std::vector<int>{0});
    EXPECT_EQ(r.V(1).ContactIndex(), std::vector<int>{0});

    // a steady drift: the travel accumulates until it passes one lattice unit
    r.V(1).Momentum = Vec3D<>(0, 0, r.V(1).Mass() * 0.05 * r.V(1).NominalSize / r.Sim.Dt);
    r.Sim.SlowDampingZ = 0;
    double prev = 0;
    int rebuilds = 0;
    for (int k = 0; k < 60; ++k) {
        ASSERT_TRUE(r.Sim.Step());
        const double m = r.Sim.MotionSinceRebuild;
        if (m < prev) {
            EXPECT_GT(prev + 0.05, 1.0);
            EXPECT_EQ(m, 0);
            rebuilds++;
        }
        prev = m;
    }
    EXPECT_GE(rebuilds, 2);

    r.Sim.ResetState();
    EXPECT_TRUE(r.Sim.ContactBonds.empty());
    EXPECT_TRUE(r.V(0).ContactIndex().empty() && r.V(1).ContactIndex().empty());
    EXPECT_TRUE(r.Sim.ContactsDirty);
}

// The grid finds exactly the pairs of the every-pair test, in its order.
TEST(SimStep, ContactGridMatchesEveryPairTest)
{
    std::mt19937 rng(7);
    SimRig r(7, 7, 7);
    std::uniform_real_distribution<double> u(0, 1);
    for (int i = 0; i < r.Obj.NumVoxels(); ++i)
        if (u(rng) < 0.6) r.Obj.SetVoxelValue(i, r.Mat);
    ASSERT_TRUE(r.Import());
    ASSERT_GT(r.Sim.SurfaceVoxels.size(), 100u);
    const double a = r.Obj.Lattice.Lattice_Dim;
    int total = 0;
    for (int trial = 0; trial < 6; ++trial) {
        // scattered, clustered, and with a few non-finite positions
        const double spread = trial % 2 == 0 ? 7 * a : 2 * a;
        for (CVXS_SimVoxel& v : r.Sim.Voxels) v.Pos = Vec3D<>(u(rng), u(rng), u(rng)) * spread;
        if (trial >= 4) r.V(r.Sim.SurfaceVoxels[3]).Pos.y = std::numeric_limits<double>::quiet_NaN();
        for (double h : {3.0, 1.0, 0.5}) {
            std::vector<std::pair<int, int>> grid, pairwise;
            r.Sim.FindContactPairs(h, grid);
            r.Sim.FindContactPairsPairwise(h, pairwise);
            EXPECT_EQ(grid, pairwise) << trial << " " << h;
            total += static_cast<int>(grid.size());
        }
    }
    EXPECT_GT(total, 1000);  // the comparison saw real pairs
}

TEST(SimStep, EquilibriumModeBringsADroppedBlockToRest)
{
    SimRig r(3, 3, 3);
    r.FillAll();
    r.Env.GravEnabled = r.Env.FloorEnabled = true;
    ASSERT_TRUE(r.Import());
    for (CVXS_SimVoxel& v : r.Sim.Voxels) v.Pos.z += 0.005;  // dropped from 5 mm
    r.Sim.SetFeature(CVX_Sim::FeatEquilibrium, true);
    bool zeroed = false;
    for (int k = 0; k < 20000; ++k) {
        ASSERT_TRUE(r.Sim.Step());
        zeroed = zeroed || r.Sim.MotionZeroed;
    }
    EXPECT_TRUE(zeroed);
    EXPECT_LT(r.Sim.MaxVoxelVelocity, 1e-4);
    EXPECT_EQ(r.Sim.CountTouchingFloor(), 9);
}

// Running each voxel right after its bonds gives the very numbers of two
// separate passes.
TEST(SimStep, FusedPassesAreBitIdentical)
{
    auto build = [](SimRig& r) {
        for (int i = 0; i < r.Obj.NumVoxels(); ++i)
            if (i % 7 != 3) r.Obj.SetVoxelValue(i, r.Mat);
        r.Env.GravEnabled = r.Env.FloorEnabled = true;
        r.Env.AddForcedRegion(Vec3D<>(0.5, 0, 0), Vec3D<>(0.5, 1, 0.5), Vec3D<>(0.05, 0.02, 0), Vec3D<>(0, 0, 1e-4));
        ASSERT_TRUE(r.Import());
        r.Sim.SetFeature(CVX_Sim::FeatSelfCollision, true);
        for (CVXS_SimVoxel& v : r.Sim.Voxels) v.Pos.z += 0.002;
    };
    SimRig fused(5, 4, 4), separate(5, 4, 4);
    build(fused);
    build(separate);
    separate.Sim.FusedPasses = false;
    for (int k = 0; k < 400; ++k) {
        ASSERT_TRUE(fused.Sim.Step());
        ASSERT_TRUE(separate.Sim.Step());
    }
    ASSERT_GT(fused.Sim.ContactBonds.size(), 0u);
    EXPECT_GT(fused.Sim.MaxDisplacement, 1e-4);
    for (size_t i = 0; i < fused.Sim.Voxels.size(); ++i) {
        const CVXS_SimVoxel& a = fused.Sim.Voxels[i];
        const CVXS_SimVoxel& b = separate.Sim.Voxels[i];
        ASSERT_EQ(a.Pos, b.Pos) << i;
        ASSERT_EQ(a.AngMomentum, b.AngMomentum) << i;
        ASSERT_EQ(a.Orientation.w, b.Orientation.w) << i;
    }
    EXPECT_EQ(fused.Sim.TotalKE, separate.Sim.TotalKE);
}

// The user's drag pulls only the dragged voxel: against the force the
// simulator holds for it, one step's worth of momentum (at rest, no damping
// yet), while the other voxel of the pair stays still.
TEST(SimStep, DragForcePullsOnlyTheDraggedVoxel)
{
    SimRig r(3, 1, 1);
    r.Fill(0, 0, 0);
    r.Fill(2, 0, 0);  // two voxels with a gap: no bond between them
    ASSERT_TRUE(r.Import());
    ASSERT_EQ(r.Sim.Voxels.size(), 2u);
    r.Sim.DragVoxel = 1;
    r.Sim.DragForce = Vec3D<>(-2e-3, 0, 0);  // towards +x
    r.Run(1);
    EXPECT_EQ(r.V(1).Momentum.x, 2e-3 * r.Sim.Dt);
    EXPECT_GT(r.V(1).Pos.x, r.V(1).StartPos.x);
    EXPECT_EQ(r.V(0).Momentum, Vec3D<>());
    EXPECT_EQ(r.V(0).Pos, r.V(0).StartPos);
    // let go: no further pull (which would double it), only the slight
    // ground damping
    r.Sim.DragVoxel = -1;
    const Vec3D<> p = r.V(1).Momentum;
    r.Run(1);
    EXPECT_NEAR(r.V(1).Momentum.x, p.x, 1e-3 * p.x);
}
