#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "SimTestUtil.h"
#include "core/sim/VXS_SimView.h"

namespace {

void ExpectColor(const CColor& got, const CColor& want, const char* what)
{
    EXPECT_NEAR(got.r, want.r, 1e-12) << what;
    EXPECT_NEAR(got.g, want.g, 1e-12) << what;
    EXPECT_NEAR(got.b, want.b, 1e-12) << what;
    EXPECT_NEAR(got.a, want.a, 1e-12) << what;
}

}  // namespace

TEST(SimView, ColorMapRunsBlueToRed)
{
    const struct {
        double X;
        CColor Want;
    } cases[] = {{0, {0, 0, 1, 1}},      {0.125, {0, 0.5, 1, 1}}, {0.25, {0, 1, 1, 1}}, {0.375, {0, 1, 0.5, 1}},
                 {0.5, {0, 1, 0, 1}},    {0.625, {0.5, 1, 0, 1}}, {0.75, {1, 1, 0, 1}}, {0.875, {1, 0.5, 0, 1}},
                 {1, {1, 0, 0, 1}},      {-3, {0, 0, 1, 1}},      {7, {1, 0, 0, 1}},    {std::nan(""), {0, 0, 1, 1}}};
    for (const auto& c : cases) ExpectColor(CVXS_SimView::ColorMap(c.X), c.Want, std::to_string(c.X).c_str());
}

TEST(SimView, RequiredStatisticsFollowTheColouring)
{
    CVXS_SimView v;
    const uint32_t want[8] = {0,
                              CVX_Sim::StatKineticEnergy,
                              CVX_Sim::StatDisplacement,
                              0,
                              CVX_Sim::StatStrainEnergy,
                              CVX_Sim::StatStrain,
                              CVX_Sim::StatStress,
                              CVX_Sim::StatPressure};
    for (int m = 0; m < 8; ++m) {
        v.SetColorMode(m);
        EXPECT_EQ(v.RequiredStats(), want[m]) << m;
    }
    v.SetViewMode(CVXS_SimView::VIEW_DISABLED);  // shows nothing, needs nothing
    EXPECT_EQ(v.RequiredStats(), 0u);
}

// Colours as the display shows them: material, state, and a quantity over its
// maximum, with the selected voxel magenta.
TEST(SimView, VoxelColours)
{
    SimRig r(3, 1, 1);
    r.FillAll();
    r.Obj.Palette[static_cast<size_t>(r.Mat)].SetColor(0.2f, 0.4f, 0.6f, 1.0f);
    ASSERT_TRUE(r.Import());
    CVXS_SimView v(&r.Sim);
    ASSERT_TRUE(v.BuildSurfaces(r.Sim));
    r.V(0).Yielded = r.V(0).Failed = true;
    r.V(1).Yielded = true;
    auto frame = [&](int Mode) {
        v.SetColorMode(Mode);
        v.Publish(r.Sim);
        const CSimFrame* f = v.AcquireFrame();
        EXPECT_TRUE(f);
        return f;
    };
    const CSimFrame* f = frame(CVXS_SimView::COLOR_STATE);
    ExpectColor(v.VoxelColor(*f, 0, -1), CColor(1, 0, 0, 1), "yielded and failed");
    ExpectColor(v.VoxelColor(*f, 1, -1), CColor(1, 1, 0, 1), "yielded");
    ExpectColor(v.VoxelColor(*f, 2, -1), CColor(1, 1, 1, 1), "sound");
    ExpectColor(v.VoxelColor(*f, 2, r.Sim.SimToLattice[2]), CColor(1, 0, 1, 1), "selected");

    f = frame(CVXS_SimView::COLOR_TYPE);
    ExpectColor(v.VoxelColor(*f, 1, -1), CColor(0.2f, 0.4f, 0.6f, 1), "material");

    // at rest every voxel is blue, the maximum being 0
    f = frame(CVXS_SimView::COLOR_KINETIC);
    for (int i = 0; i < 3; ++i) ExpectColor(v.VoxelColor(*f, i, -1), CColor(0, 0, 1, 1), "at rest");

    // moving voxels: each over the largest. Velocities (2u, 0, 0) and
    // (u, u, 0) give kinetic energies exactly two to one.
    const double a = r.V(0).Mass();
    r.V(0).Momentum = Vec3D<>(2 * a, 0, 0);
    r.V(2).Momentum = Vec3D<>(a, a, 0);
    ASSERT_EQ(r.V(0).KineticEnergy(), 2 * r.V(2).KineticEnergy());
    f = frame(CVXS_SimView::COLOR_KINETIC);
    EXPECT_EQ(f->MaxVoxelKE, r.V(0).KineticEnergy());
    EXPECT_NEAR(f->MaxVoxelKE, 2 * a, 1e-12 * a);
    ExpectColor(v.VoxelColor(*f, 0, -1), CColor(1, 0, 0, 1), "fastest");
    ExpectColor(v.VoxelColor(*f, 2, -1), CColor(0, 1, 0, 1), "half");

    // pressure: symmetric about zero, high pressure blue
    r.V(0).Pressure = 4;
    r.V(1).Pressure = -2;
    r.V(2).Pressure = 0;
    f = frame(CVXS_SimView::COLOR_PRESSURE);
    ExpectColor(v.VoxelColor(*f, 0, -1), CColor(0, 0, 1, 1), "largest pressure");
    ExpectColor(v.VoxelColor(*f, 2, -1), CColor(0, 1, 0, 1), "no pressure");
    std::array<CVXS_SimView::LegendRow, 5> rows;
    std::string unit;
    ASSERT_TRUE(v.Legend(*f, &rows, &unit));
    EXPECT_EQ(unit, "MPa");
    EXPECT_DOUBLE_EQ(rows[0].Value, 4e-6);
    EXPECT_DOUBLE_EQ(rows[2].Value, 0);
    EXPECT_DOUBLE_EQ(rows[4].Value, -4e-6);
    EXPECT_EQ(CVXS_SimView::LegendLabel(rows[0].Value, unit), "4e-06 MPa");
    EXPECT_EQ(CVXS_SimView::LegendLabel(1234.5, "mJ"), "1.23e+03 mJ");

    f = frame(CVXS_SimView::COLOR_STATE);
    EXPECT_FALSE(v.Legend(*f, &rows, &unit));

    // bonds, in the connections view: small-angle green by type, their own
    // strain energy over the largest, state from their own flags
    v.SetViewMode(CVXS_SimView::VIEW_CONNECTIONS);
    ASSERT_EQ(r.Sim.InternalBonds.size(), 2u);
    r.Sim.InternalBonds[0].StrainEnergy = 3;
    r.Sim.InternalBonds[1].StrainEnergy = 1.5;
    r.Sim.InternalBonds[1].Failed = true;
    f = frame(CVXS_SimView::COLOR_TYPE);
    ExpectColor(v.BondColor(*f, 0), CColor(0.3, 0.7, 0.3, 1), "small-angle bond");
    f = frame(CVXS_SimView::COLOR_STRAIN_ENERGY);
    EXPECT_EQ(f->PeakStrainEnergy, 3);
    ExpectColor(v.BondColor(*f, 0), CColor(1, 0, 0, 1), "largest energy");
    ExpectColor(v.BondColor(*f, 1), CColor(0, 1, 0, 1), "half");
    // a voxel shows the largest of its bonds
    ExpectColor(v.VoxelColor(*f, 2, -1), CColor(0, 1, 0, 1), "end voxel");
    ExpectColor(v.VoxelColor(*f, 1, -1), CColor(1, 0, 0, 1), "middle voxel");
    f = frame(CVXS_SimView::COLOR_STATE);
    ExpectColor(v.BondColor(*f, 1), CColor(1, 0, 0, 1), "failed bond");
    ExpectColor(v.BondColor(*f, 0), CColor(1, 1, 1, 1), "sound bond");
}

// Frames are captured only when the last one was drawn and the interval has
// passed (or a frame is forced); a run nobody draws is never captured.
TEST(SimView, PublishesOnlyWhatIsDrawn)
{
    SimRig r(2, 1, 1);
    r.FillAll();
    ASSERT_TRUE(r.Import());
    CVXS_SimView v(&r.Sim);
    v.SetColorMode(CVXS_SimView::COLOR_KINETIC);
    v.SetPublishInterval(std::chrono::microseconds(0));
    EXPECT_EQ(v.StatsForNextStep(), 0u);  // no run yet
    ASSERT_TRUE(v.BuildSurfaces(r.Sim));
    EXPECT_EQ(v.PublishedFrames(), 1u);

    // nobody draws: no frame is due, nothing is captured
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(v.StatsForNextStep(), 0u);
        ASSERT_TRUE(r.Sim.Step());
        v.AfterStep(r.Sim);
    }
    EXPECT_EQ(v.PublishedFrames(), 1u);
    // a forced frame (video) is captured regardless
    EXPECT_EQ(v.StatsForNextStep(true), uint32_t(CVX_Sim::StatKineticEnergy));
    ASSERT_TRUE(r.Sim.Step());
    v.AfterStep(r.Sim);
    EXPECT_EQ(v.PublishedFrames(), 2u);

    // once drawn, the next step is captured, with the colouring's statistics
    const CSimFrame* f = v.AcquireFrame();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->StepCount, r.Sim.StepCount);
    EXPECT_EQ(v.StatsForNextStep(), uint32_t(CVX_Sim::StatKineticEnergy));
    ASSERT_TRUE(r.Sim.Step());
    v.AfterStep(r.Sim);
    EXPECT_EQ(v.PublishedFrames(), 3u);
    EXPECT_EQ(v.AcquireFrame()->StepCount, r.Sim.StepCount);

    // an interval not yet passed holds the next capture back
    v.SetPublishInterval(std::chrono::hours(1));
    EXPECT_EQ(v.StatsForNextStep(), 0u);

    v.Clear();
    EXPECT_EQ(v.AcquireFrame(), nullptr);
}

// The stepping side publishes while the drawing side takes frames and moves
// the skins: every frame drawn is whole (one step's state for every voxel)
// and frames arrive in order. Run under ThreadSanitizer it also shows the
// hand-over race free.
TEST(SimView, PublishAndDrawOnTwoThreads)
{
    SimRig r(4, 3, 2);
    r.FillAll();
    r.Env.AddFixedRegion(Vec3D<>(0, 0, 0), Vec3D<>(0.2, 1, 1));
    r.Env.AddForcedRegion(Vec3D<>(0.8, 0, 0), Vec3D<>(0.2, 1, 1), Vec3D<>(0, 0, -1));
    ASSERT_TRUE(r.Import());
    CVXS_SimView v(&r.Sim);
    v.SetPublishInterval(std::chrono::microseconds(0));
    v.SetColorMode(CVXS_SimView::COLOR_DISPLACEMENT);
    ASSERT_TRUE(v.BuildSurfaces(r.Sim));

    std::atomic<bool> done{false};
    std::atomic<int> seen{0};
    std::thread loop([&] {
        // until the drawing side has seen a few frames (bounded)
        for (int k = 0; k < 400 || (seen < 5 && k < 200000); ++k) {
            r.Sim.StatRequests = v.StatsForNextStep();
            if (!r.Sim.Step()) break;
            v.AfterStep(r.Sim);
        }
        v.Publish(r.Sim);  // the run's last state
        done = true;
    });
    int drawn = 0, lastStep = -1;
    bool ordered = true, whole = true;
    while (!done || drawn == 0) {
        const CSimFrame* f = v.AcquireFrame();
        if (!f) continue;
        if (f->StepCount != lastStep) {
            ordered = ordered && f->StepCount > lastStep;
            lastStep = f->StepCount;
            seen = ++drawn;
        }
        whole = whole && f->Poses.size() == r.Sim.SimToLattice.size() && f->Value.size() == f->Poses.size();
        for (int style : {CVXS_SimView::STYLE_DEFORMED, CVXS_SimView::STYLE_SMOOTH}) {
            v.VoxelStyle = style;
            CDeformMesh* skin = v.UpdateSkin(*f, -1);
            ASSERT_TRUE(skin);
            for (const CVertex& vx : skin->Mesh.Vertices) whole = whole && std::isfinite(vx.DrawOffset.x);
        }
        v.StatsWanted = true;
    }
    loop.join();
    EXPECT_TRUE(ordered);
    EXPECT_TRUE(whole);
    EXPECT_GT(drawn, 1);
    EXPECT_EQ(v.AcquireFrame()->StepCount, r.Sim.StepCount);  // the last step reaches the drawing side
}
