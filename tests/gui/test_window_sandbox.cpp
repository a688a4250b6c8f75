// The sandbox panel's readings and controls: what the trace plots, the stop
// value of each kind of stop, and display changes on a paused run.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QtTest/QTest>
#include <cmath>
#include <functional>

#include "SimLoopRig.h"
#include "WindowAnswers.h"
#include "gui/sim/Dlg_Physics.h"
#include "gui/sim/QSimplePlot.h"
#include "core/sim/VXS_SimView.h"

using SandboxTrace = SimLoopRig;

// Displacement and angle are read from the start of the run, of the
// selected voxel or else of the voxel that reads the most, in mm and degrees.
TEST_F(SandboxTrace, DisplacementAndAngleOfTheVoxelThatMovedMost)
{
    ASSERT_TRUE(Sim.ImportModel(nullptr));
    ASSERT_GT(Sim.Voxels.size(), 8u);
    const Vec3D<> moved(0.001, -0.002, 0.0005);  // m
    Sim.Voxels[5].Pos = Sim.Voxels[5].StartPos + moved;
    Sim.Voxels[6].Pos = Sim.Voxels[6].StartPos + Vec3D<>(0.0001, 0, 0);
    const double turn = 10 * M_PI / 180;
    Sim.Voxels[7].Orientation = Quaternion::FromRotation(Vec3D<>(0, 0, turn));
    const int lattice6 = Sim.SimToLattice[6], lattice7 = Sim.SimToLattice[7];
    const double deg = 180 / M_PI;

    const struct {
        int Var, Dir, Sel;
        double Want;
    } cases[] = {
        {0, 0, -1, moved.Length() * 1000},   // the largest displacement
        {0, 2, -1, moved.y * 1000},          // the largest along y, with its sign
        {0, 1, lattice6, 0.1},               // the selected voxel's own
        {0, 3, lattice6, 0},                 //
        {1, 0, -1, turn * deg},              // the largest rotation
        {1, 3, -1, turn * deg},              //
        {1, 1, -1, 0},                       //
        {1, 0, lattice6, 0},                 // a voxel that did not turn
        {1, 0, lattice7, turn * deg},        //
    };
    for (const auto& c : cases)
        EXPECT_NEAR(Dlg_Physics::PlotValue(Sim, c.Var, c.Dir, c.Sel), c.Want, 1e-9)
            << c.Var << " " << c.Dir << " " << c.Sel;

    Sim.TotalKE = 0.002;
    Sim.TotalStrainEnergy = 0.001;
    EXPECT_DOUBLE_EQ(Dlg_Physics::PlotValue(Sim, 4, 0, -1), 3.0);  // mJ
    for (int v = 0; v < 6; ++v) EXPECT_FALSE(Dlg_Physics::PlotUnit(v).isEmpty()) << v;
}

namespace {

class SandboxWindow : public WindowAnswers {
protected:
    std::unique_ptr<Kubrix> W;
    void SetUp() override
    {
        WindowAnswers::SetUp();
        W = std::make_unique<Kubrix>();
        W->resize(1000, 800);
        W->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(W.get()));
        Answers << KUBRIX_TEST_DATA "/../../examples/drop.tsa";
        W->ui.actionOpen->trigger();
        ASSERT_GT(W->VoxObj.FilledVoxelCount(), 0);
    }
    void TearDown() override
    {
        W.reset();
        WindowAnswers::TearDown();
    }
};

}  // namespace

// A time of 0.1 s is no step count: each kind of stop keeps its own value.
TEST_F(SandboxWindow, EachStopTypeKeepsItsOwnValue)
{
    Dlg_Physics& p = *W->PhysicsDlg;
    ASSERT_EQ(W->Sim.Settings().StopConditionType, CVX_Sim::StopSimTime);
    const double time = W->Sim.Settings().StopConditionValue;
    p.StopSelectChanged(CVX_Sim::StopTimeSteps);
    EXPECT_EQ(W->Sim.Settings().StopConditionValue, Dlg_Physics::DefaultStopValues()[CVX_Sim::StopTimeSteps]);
    EXPECT_EQ(p.ui.StopUnitsLabel->text(), "#");
    p.ui.StopValueEdit->setText("5000");
    p.StopValueEditChanged();
    p.StopSelectChanged(CVX_Sim::StopSimTime);
    EXPECT_EQ(W->Sim.Settings().StopConditionValue, time);
    p.StopSelectChanged(CVX_Sim::StopNone);
    EXPECT_FALSE(p.ui.StopValueEdit->isEnabled());
    p.StopSelectChanged(CVX_Sim::StopTimeSteps);
    EXPECT_EQ(W->Sim.Settings().StopConditionValue, 5000);
    EXPECT_EQ(p.ui.StopValueEdit->text(), "5000");
}

// A paused run draws a changed display at once, not at the next Start.
TEST_F(SandboxWindow, DisplayChangesShowOnAPausedRun)
{
    Kubrix& w = *W;
    // a run that goes on until paused
    w.Sim.ChangeSettings([](CSimSettings& s) { s.StopConditionType = CVX_Sim::StopNone; });
    w.ui.actionPhysics->trigger();
    Dlg_Physics& p = *w.PhysicsDlg;
    QElapsedTimer t;
    t.start();
    while (w.Sim.View->PublishedFrames() < 3 && t.elapsed() < 20000) QTest::qWait(10);
    p.ui.PauseButton->click();
    ASSERT_EQ(p.ui.PauseButton->text(), "Start");
    ASSERT_TRUE(w.Sim.Paused);

    const struct {
        QAbstractButton* Button;
        std::function<bool(const CSimFrame&)> Shows;
    } changes[] = {
        {p.ui.DisplayConRadio, [](const CSimFrame& f) { return f.HasBonds; }},
        {p.ui.CKinERadio, [](const CSimFrame& f) { return f.ColorMode == CVXS_SimView::COLOR_KINETIC; }},
        {p.ui.DisplayVoxRadio, [](const CSimFrame& f) { return !f.HasBonds; }},
        {p.ui.VoxDiscreteRadio, [](const CSimFrame& f) { return f.AllVoxels; }},
    };
    for (const auto& c : changes) {
        const int step = w.Sim.StepCount;
        c.Button->click();
        w.pGLWindow->updateGL();
        const CSimFrame* f = w.Sim.View->CurrentFrame();
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(c.Shows(*f)) << c.Button->text().toStdString();
        EXPECT_EQ(f->StepCount, step) << "the paused state, not a new step";
    }
    EXPECT_TRUE(w.Sim.Paused);
}

// A mode's panel joins the tabbed panels of the right column and takes its
// height, rather than a strip below the workspace panel.
TEST_F(SandboxWindow, ModePanelsTakeTheColumnWithTheOtherPanels)
{
    Kubrix& w = *W;
    ASSERT_TRUE(w.WorkspaceDockWidget->isVisible());
    const struct {
        QAction* Mode;
        QDockWidget* Dock;
    } modes[] = {{w.ui.actionPhysics, w.PhysicsDockWidget}, {w.ui.actionTensile, w.TensileDockWidget}};
    for (const auto& m : modes) {
        m.Mode->trigger();
        QTest::qWait(20);
        EXPECT_TRUE(m.Dock->isVisible()) << m.Dock->windowTitle().toStdString();
        EXPECT_TRUE(w.tabifiedDockWidgets(m.Dock).contains(w.WorkspaceDockWidget)) << m.Dock->windowTitle().toStdString();
        EXPECT_FALSE(m.Dock->visibleRegion().isEmpty()) << "its tab is the one shown";
        EXPECT_GT(m.Dock->height(), w.VoxInfoDockWidget->height()) << m.Dock->windowTitle().toStdString();
    }
    w.ViewMode();
}

// A new run, of this document or another, starts with an empty Output.
TEST_F(SandboxWindow, ANewRunShowsNothingOfTheLastOne)
{
    Kubrix& w = *W;
    // a run still going when the next document is opened: its final text
    // ("Simulation stopped.") is posted as Open ends it
    w.Sim.ChangeSettings([](CSimSettings& s) { s.StopConditionType = CVX_Sim::StopNone; });
    w.ui.actionPhysics->trigger();
    QElapsedTimer t;
    t.start();
    while (w.PhysicsDlg->ui.OutputText->toPlainText().isEmpty() && t.elapsed() < 20000) QTest::qWait(10);
    ASSERT_FALSE(w.PhysicsDlg->ui.OutputText->toPlainText().isEmpty());
    Answers << KUBRIX_TEST_DATA "/../../examples/actuator.tsa";
    w.ui.actionOpen->trigger();
    ASSERT_EQ(w.CurMode, MODE_VIEW);
    w.ui.actionPhysics->trigger();
    EXPECT_TRUE(w.PhysicsDlg->ui.OutputText->toPlainText().isEmpty());
    // nor does the ended run's text arrive afterwards (the new run, seconds
    // long, has not stopped)
    QCoreApplication::processEvents();
    EXPECT_FALSE(w.PhysicsDlg->ui.OutputText->toPlainText().contains("Simulation stopped."))
        << w.PhysicsDlg->ui.OutputText->toPlainText().toStdString();
    w.ViewMode();
}

// Start after a run has ended begins a new one from the start: the trace
// does not run back to time 0 through the old points, nor does the Output
// keep the ended run's figures.
TEST_F(SandboxWindow, StartAfterTheEndBeginsAFreshTrace)
{
    Kubrix& w = *W;
    Dlg_Physics& p = *w.PhysicsDlg;
    auto ended = [&] {
        QElapsedTimer t;
        t.start();
        while (!p.ui.OutputText->toPlainText().contains("Simulation stopped.") && t.elapsed() < 240000)
            QTest::qWait(10);
        return p.ui.OutputText->toPlainText().contains("Simulation stopped.");
    };
    w.ui.actionPhysics->trigger();
    ASSERT_TRUE(ended());
    ASSERT_FALSE(p.Plot->Points().empty());
    ASSERT_EQ(p.ui.PauseButton->text(), "Start");
    p.ui.PauseButton->click();
    EXPECT_TRUE(p.ui.OutputText->toPlainText().isEmpty()) << p.ui.OutputText->toPlainText().toStdString();
    ASSERT_TRUE(ended());
    const auto pts = p.Plot->Points();
    ASSERT_FALSE(pts.empty());
    for (size_t k = 1; k < pts.size(); ++k) ASSERT_GE(pts[k].first, pts[k - 1].first) << k;
    w.ViewMode();
}
