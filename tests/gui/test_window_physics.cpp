// The physics sandbox in the main window: the mode, the dock, the run, video
// frames, and ending a run by leaving, replacing the document or closing.
#include <gtest/gtest.h>

#include <QDockWidget>
#include <QElapsedTimer>
#include <QImage>
#include <QThread>
#include <QtTest/QTest>

#include "WindowAnswers.h"
#include "gui/sim/Dlg_Physics.h"
#include "gui/sim/Dlg_VideoCapture.h"
#include "gui/sim/QSimplePlot.h"
#include "gui/view/QOpenGL.h"

namespace {

class PhysicsWindow : public WindowAnswers {
protected:
    std::unique_ptr<Kubrix> W;
    void SetUp() override
    {
        WindowAnswers::SetUp();
        W = std::make_unique<Kubrix>();
        W->resize(1000, 700);
        W->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(W.get()));
        Answers << KUBRIX_TEST_DATA "/../../examples/cantilever.tsa";
        W->ImportTSA();
        ASSERT_GT(W->VoxObj.FilledVoxelCount(), 0);
        // a run that goes on until the test ends it (the example settles and stops)
        W->Sim.ChangeSettings([](CSimSettings& s) { s.StopConditionType = CVX_Sim::StopNone; });
    }
    void TearDown() override
    {
        QVX_Sim::VideoDialogHook = nullptr;
        W.reset();
        WindowAnswers::TearDown();
    }
    static bool WaitFor(const std::function<bool()>& Done, int Ms = 20000)
    {
        QElapsedTimer t;
        t.start();
        while (!Done()) {
            if (t.elapsed() > Ms) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(1);
        }
        return true;
    }
    int Steps()
    {
        int n = 0;
        W->Sim.RunOnLoop([&] { n = W->Sim.StepCount; }, true);
        return n;
    }
};

}  // namespace

TEST_F(PhysicsWindow, SandboxRunsWithStatusAndPlotAndLeavingEndsIt)
{
    Kubrix& w = *W;
    w.ui.actionPhysics->trigger();
    ASSERT_EQ(w.CurMode, MODE_PHYSICS);
    EXPECT_TRUE(w.ui.actionPhysics->isChecked());
    EXPECT_TRUE(w.PhysicsDockWidget->isVisible());
    EXPECT_FALSE(w.pGLWindow->DrawBoundingBox);
    EXPECT_TRUE(w.Sim.LoopActive());
    EXPECT_EQ(w.PhysicsDlg->ui.PauseButton->text(), "Pause");

    // the status text comes every half second, plot points every 30 ms
    ASSERT_TRUE(WaitFor([&] { return w.PhysicsDlg->ui.OutputText->toPlainText().startsWith("Time "); }));
    ASSERT_TRUE(WaitFor([&] { return w.PhysicsDlg->Plot->Points().size() > 3; }));
    EXPECT_TRUE(w.PhysicsDlg->ui.OutputText->toPlainText().contains("\nBoundary Condition 1:"));

    // pause and resume from the panel
    w.PhysicsDlg->ClickedPause();
    EXPECT_EQ(w.PhysicsDlg->ui.PauseButton->text(), "Start");
    const int paused = w.Sim.StepCount;
    QTest::qWait(50);
    EXPECT_EQ(w.Sim.StepCount, paused);
    w.PhysicsDlg->ClickedPause();
    EXPECT_EQ(w.PhysicsDlg->ui.PauseButton->text(), "Pause");
    ASSERT_TRUE(WaitFor([&] { return Steps() > paused + 10; }));

    // reset empties the plot; the run goes on
    w.PhysicsDlg->ClickedPause();
    w.PhysicsDlg->ClickedReset();
    EXPECT_EQ(w.Sim.StepCount, 0);
    EXPECT_TRUE(w.PhysicsDlg->Plot->Points().empty());
    w.PhysicsDlg->ClickedPause();

    // what the plot variable asks the loop to gather
    const struct {
        int Var;
        char Bits;
    } vars[] = {{0, CVX_Sim::StatDisplacement}, {2, CVX_Sim::StatKineticEnergy}, {5, CVX_Sim::StatMaxVelocity}};
    for (const auto& v : vars) {
        w.PhysicsDlg->VarComboChanged(v.Var);
        char bits = 0;
        w.GetPlotRqdDataType(&bits);
        EXPECT_EQ(bits, v.Bits) << v.Var;
    }

    // the selected voxel reaches the panel and the simulator
    w.SetGLSelected(5);
    EXPECT_EQ(w.Sim.SelectedVoxel, 5);

    w.ui.actionPhysics->trigger();
    EXPECT_EQ(w.CurMode, MODE_VIEW);
    EXPECT_FALSE(w.Sim.LoopActive());
    EXPECT_FALSE(w.PhysicsDockWidget->isVisible());
    EXPECT_TRUE(w.pGLWindow->DrawBoundingBox);
}

TEST_F(PhysicsWindow, RecordsFramesOfEveryStepIntoAFolder)
{
    Kubrix& w = *W;
    w.ui.actionPhysics->trigger();
    const QString folder = Path("frames/run");  // made on the way
    QVX_Sim::VideoDialogHook = [&](Dlg_VideoCapture& d) {
        d.Folder = folder;
        d.WidthPix = 320;
        d.HeightPix = 240;
        d.VideoSpeed = 2;
        d.AutoStop = true;
        d.StopMode = 0;
        d.StopSteps = 4;
        d.ResetSimOnBegin = true;
        d.MakeMovie = false;
        return true;
    };
    w.PhysicsDlg->ui.RecordButton->click();
    EXPECT_TRUE(w.PhysicsDlg->ui.RecordButton->isChecked());
    // four steps, a frame after each, then the stop condition ends the run
    ASSERT_TRUE(WaitFor([&] { return !w.Sim.LoopActive(); }));
    ASSERT_TRUE(WaitFor([&] { return !w.Sim.Recording; }));
    EXPECT_EQ(w.Sim.StepCount, 4);
    EXPECT_EQ(w.Sim.FrameCount, 4);
    for (int n = 0; n < 4; ++n) {
        QImage img(w.Sim.FramePath(n));
        ASSERT_FALSE(img.isNull()) << n;
        EXPECT_EQ(img.size(), QSize(320, 240));
    }
    EXPECT_FALSE(QFile::exists(w.Sim.FramePath(4)));
    ASSERT_TRUE(WaitFor(
        [&] { return w.PhysicsDlg->ui.OutputText->toPlainText().contains("Simulation stop condition reached."); }));
    EXPECT_TRUE(Warnings.isEmpty()) << Warnings.join("; ").toStdString();
    EXPECT_FALSE(w.PhysicsDlg->ui.RecordButton->isChecked());
    // the recording's auto-stop held for the recording only
    EXPECT_EQ(w.Sim.Settings().StopConditionType, CVX_Sim::StopNone);
    EXPECT_EQ(w.PhysicsDlg->ui.StopSelectCombo->currentIndex(), 0);
}

// The loop waits for each recorded frame; ending the run meanwhile must not
// wait for an answer the GUI thread cannot give.
TEST_F(PhysicsWindow, LeavingTheModeWhileRecordingEndsTheRun)
{
    Kubrix& w = *W;
    w.ui.actionPhysics->trigger();
    QVX_Sim::VideoDialogHook = [&](Dlg_VideoCapture& d) {
        d.Folder = Path("frames");
        d.VideoSpeed = 2;
        d.AutoStop = false;
        d.WidthPix = 160;
        d.HeightPix = 120;
        return true;
    };
    w.PhysicsDlg->ClickedRecord(true);
    ASSERT_TRUE(WaitFor([&] { return w.Sim.FrameCount >= 3; }));
    w.ViewMode();
    EXPECT_FALSE(w.Sim.LoopActive());
    EXPECT_FALSE(w.Sim.Recording);
    EXPECT_EQ(w.Sim.FrameSkip, -1);
}

TEST_F(PhysicsWindow, ANewDocumentOrClosingTheWindowEndsARun)
{
    Kubrix& w = *W;
    w.ui.actionPhysics->trigger();
    ASSERT_TRUE(WaitFor([&] { return Steps() > 20; }));
    w.New();
    EXPECT_EQ(w.CurMode, MODE_VIEW);
    EXPECT_FALSE(w.Sim.LoopActive());

    Answers << KUBRIX_TEST_DATA "/../../examples/cantilever.tsa";
    w.ImportTSA();
    w.ui.actionPhysics->trigger();
    ASSERT_TRUE(WaitFor([&] { return Steps() > 20; }));
    EXPECT_TRUE(w.close());
    EXPECT_FALSE(w.Sim.LoopActive());
    EXPECT_FALSE(w.Sim.SimThread.isRunning());
}
