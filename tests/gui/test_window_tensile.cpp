// Tensile mode in the main window: the action, the dock, a test of the
// window's document, and leaving the mode.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDockWidget>
#include <QFile>
#include <QProgressDialog>
#include <QTimer>
#include <QtTest/QTest>

#include "WindowAnswers.h"
#include "gui/sim/Dlg_Tensile.h"
#include "gui/view/QOpenGL.h"

namespace {

// Each test gets a fresh window from SetUp. The hook set there turns the tensile test's message
// boxes into "title: text" entries in Warnings and answers Ok, so no box ever waits for a user.
class TensileWindow : public WindowAnswers {
protected:
    void SetUp() override
    {
        WindowAnswers::SetUp();
        // The window is made after the base fixture's SetUp and destroyed in TearDown before the
        // base TearDown runs.
        W = std::make_unique<Kubrix>();
        // a 6 x 1 x 1 bar of 1 mm voxels held at both ends, the far end pulled
        W->VoxObj.InitDocument(0.001, 6, 1, 1);
        W->VoxObj.Palette[1].Elastic_Mod = 1e6;
        W->VoxObj.Palette[1].Poissons_Ratio = 0.3;
        W->VoxObj.Palette[1].Density = 1000;
        for (int i = 0; i < 6; i++) W->VoxObj.SetVoxelValue(i, 1);
        W->Env.Regions.clear();
        W->Env.GravEnabled = false;
        W->Env.AddFixedRegion(Vec3D<>(0, 0, 0), Vec3D<>(0.05, 1, 1));
        W->Env.AddFixedRegion(Vec3D<>(0.95, 0, 0), Vec3D<>(0.05, 1, 1));
        // Regions[1] is the far-end region, covering x from 0.95 to 1.0; this displacement is the
        // pull that the first test later finds at the start of the output's last line.
        W->Env.Regions[1].Displace = Vec3D<>(0.0003, 0, 0);
        // The run in the first test shows no progress dialog; the drawing test turns it back on so
        // it has a dialog to cancel.
        W->TensileDlg->TensileTest.ShowProgressDialog = false;
        QVX_TensileTest::MessageHook = [this](QMessageBox::Icon, const QString& t, const QString& m,
                                              QMessageBox::StandardButtons) {
            Warnings << t + ": " + m;
            return QMessageBox::Ok;
        };
    }
    void TearDown() override
    {
        // The static hook captures this fixture, so it is cleared before the fixture goes away.
        QVX_TensileTest::MessageHook = nullptr;
        W.reset();
        WindowAnswers::TearDown();
    }
    std::unique_ptr<Kubrix> W;
};

}  // namespace

TEST_F(TensileWindow, TheActionEntersTheModeAndTheDockRunsTheTest)
{
    Kubrix& w = *W;
    EXPECT_EQ(w.TensileDockWidget->windowTitle(), "Tensile Testing");
    EXPECT_TRUE(w.TensileDockWidget->isHidden());
    EXPECT_EQ(w.TensileDlg->pSim, &w.Sim);
    EXPECT_EQ(w.Sim.Environment, &w.Env);

    w.ui.actionTensile->trigger();
    EXPECT_EQ(w.CurMode, MODE_TENSILE);
    EXPECT_TRUE(w.ui.actionTensile->isChecked());
    EXPECT_FALSE(w.TensileDockWidget->isHidden());

    // Starting the test asks for an output file, and this answer names it.
    Answers << Path("bar.txt");
    w.TensileDlg->ui.NumStepsSpin->setValue(3);
    w.TensileDlg->ui.StartButton->click();
    EXPECT_TRUE(Warnings.isEmpty()) << Warnings.join("; ").toStdString();
    QFile f(Path("bar.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    // Three steps give four lines; the last holds the full 0.0003 pull followed by a tab.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[3].startsWith("0.0003\t"));
    EXPECT_FALSE(w.pGLWindow->AutoRedrawOn) << "the test's redraw timer stopped with it";
    EXPECT_EQ(w.CurMode, MODE_TENSILE);
    // the test works on copies: the window's document and conditions stay
    EXPECT_EQ(w.Env.Regions.size(), 2u);
    EXPECT_EQ(w.VoxObj.VoxelValue(0), 1);
    // The test's environment points at the test's own object, so the run never touches w.VoxObj.
    EXPECT_EQ(w.TensileDlg->TensileTest.TestEnvironment.pObj, &w.TensileDlg->TensileTest.TestObject);

    // Done leaves the mode
    w.TensileDlg->ui.DoneButton->click();
    EXPECT_EQ(w.CurMode, MODE_VIEW);
    EXPECT_TRUE(w.TensileDockWidget->isHidden());
    EXPECT_FALSE(w.ui.actionTensile->isChecked());
}

TEST_F(TensileWindow, OtherModesAndTheActionLeaveTensileMode)
{
    Kubrix& w = *W;
    w.ui.actionTensile->trigger();
    ASSERT_EQ(w.CurMode, MODE_TENSILE);
    w.ui.actionBCs->trigger();
    EXPECT_EQ(w.CurMode, MODE_BCS);
    EXPECT_TRUE(w.TensileDockWidget->isHidden());
    EXPECT_FALSE(w.ui.actionTensile->isChecked());

    w.ui.actionTensile->trigger();
    ASSERT_EQ(w.CurMode, MODE_TENSILE);
    // The action is checkable, so a second trigger unchecks it.
    w.ui.actionTensile->trigger();  // unchecking it returns to view mode
    EXPECT_EQ(w.CurMode, MODE_VIEW);
    EXPECT_TRUE(w.TensileDockWidget->isHidden());
}

TEST_F(TensileWindow, TheRunningTestIsDrawnFromItsOwnSimulator)
{
    Kubrix& w = *W;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.ui.actionTensile->trigger();
    QVX_TensileTest& t = w.TensileDlg->TensileTest;
    t.ShowProgressDialog = true;
    w.TensileDlg->ui.NumStepsSpin->setValue(3000);
    // A large pull over 3000 steps keeps the run going long enough for the timer below to see
    // frames and then cancel.
    w.Env.Regions[1].Displace = Vec3D<>(0.3, 0, 0);
    Answers << Path("drawn.txt");

    // the test shows what the physics view is set to show
    w.Sim.View->SetColorMode(CVXS_SimView::COLOR_DISPLACEMENT);
    w.Sim.View->SetVoxelStyle(CVXS_SimView::STYLE_DISCRETE);

    // while the test runs, the main view redraws on its own and each drawn
    // frame lets the worker publish the next; then Cancel ends the test
    const uint64_t before = t.View->PublishedFrames();
    bool drawnWhileTesting = false, pressed = false;
    QTimer poll;
    // The 10 ms timer fires while the Start click is still running the test, which is the only way
    // to act before the click returns.
    QObject::connect(&poll, &QTimer::timeout, [&]() {
        if (t.Testing && w.pGLWindow->AutoRedrawOn && t.View->PublishedFrames() >= before + 3)
            drawnWhileTesting = true;
        if (!drawnWhileTesting || pressed) return;
        for (QWidget* d : QApplication::topLevelWidgets())
            if (auto* p = qobject_cast<QProgressDialog*>(d); p && p->isVisible()) {
                p->cancel();
                pressed = true;
            }
    });
    poll.start(10);
    w.TensileDlg->ui.StartButton->click();
    poll.stop();
    EXPECT_TRUE(drawnWhileTesting);
    EXPECT_EQ(t.View->ColorMode.load(), CVXS_SimView::COLOR_DISPLACEMENT);
    EXPECT_EQ(t.View->VoxelStyle.load(), CVXS_SimView::STYLE_DISCRETE);
    EXPECT_TRUE(pressed);
    EXPECT_FALSE(t.Testing);
    EXPECT_FALSE(w.pGLWindow->AutoRedrawOn);
    EXPECT_EQ(t.View->CurrentFrame(), nullptr) << "nothing of the test is drawn afterwards";
    // A cancelled run reports exactly one warning, and it begins with the cancellation text.
    ASSERT_EQ(Warnings.size(), 1);
    EXPECT_TRUE(Warnings[0].startsWith("warning: Tensile test cancelled.")) << Warnings[0].toStdString();
}
