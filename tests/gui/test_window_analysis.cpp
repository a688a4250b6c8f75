#include <gtest/gtest.h>

#include <QDockWidget>
#include <QListWidget>
#include <QUndoStack>
#include <QtTest/QTest>

#include "WindowAnswers.h"
#include "gui/environment/Dlg_BCs.h"

namespace {

// A window whose document is a 6 x 1 x 1 bar under the panel's default
// cantilever conditions (fixed at x = 0, loaded at the far end).
class AnalysisWindow : public WindowAnswers {
protected:
    void SetUp() override
    {
        WindowAnswers::SetUp();
        W = std::make_unique<Kubrix>();
        W->VoxObj.InitDocument(0.001, 6, 1, 1);
        W->VoxObj.Palette[1].Elastic_Mod = 1e6;
        W->VoxObj.Palette[1].Poissons_Ratio = 0.3;
        for (int i = 0; i < 6; i++) W->VoxObj.SetVoxelValue(i, 1);
        W->FEA.ShowProgressDialog = false;
    }
    void TearDown() override
    {
        W.reset();
        WindowAnswers::TearDown();
    }
    std::unique_ptr<Kubrix> W;
};

}  // namespace

TEST_F(AnalysisWindow, BoundaryConditionModeAndRegionPicks)
{
    Kubrix& w = *W;
    ASSERT_GE(w.Env.Regions.size(), 2u);
    w.ui.actionBCs->trigger();
    EXPECT_EQ(w.CurMode, MODE_BCS);
    EXPECT_TRUE(w.ui.actionBCs->isChecked());
    EXPECT_FALSE(w.BCsDockWidget->isHidden());

    // a pick of region 1 in the view selects row 1; a voxel pick selects none
    w.SetGLSelected(CVX_Environment::RegionNameBase + 1);
    EXPECT_EQ(w.BCsDlg->ui.BCList->currentRow(), 1);
    EXPECT_EQ(w.BCsDlg->CurRegionIndex, 1);
    w.SetGLSelected(3);
    EXPECT_EQ(w.BCsDlg->CurRegionIndex, -1);

    w.ui.actionBCs->trigger();
    EXPECT_EQ(w.CurMode, MODE_VIEW);
    EXPECT_TRUE(w.BCsDockWidget->isHidden());
    EXPECT_FALSE(w.ui.actionBCs->isChecked());
}

TEST_F(AnalysisWindow, SolveEntersFeaModeAndLeavingAsks)
{
    Kubrix& w = *W;
    w.RequestFEAMode(true);
    ASSERT_TRUE(w.FEA.Solved);
    EXPECT_EQ(w.CurMode, MODE_FEA);
    EXPECT_TRUE(w.ui.actionSolve->isChecked());
    EXPECT_FALSE(w.FEAInfoDockWidget->isHidden());

    // the same mode again asks nothing
    w.EnterMode(MODE_FEA);
    EXPECT_TRUE(Questions.isEmpty());

    // Cancel keeps the results
    Reply = QMessageBox::Cancel;
    w.ui.actionEdit_Voxels->trigger();
    EXPECT_EQ(Questions, QStringList{"Exiting simulation"});
    EXPECT_EQ(w.CurMode, MODE_FEA);
    EXPECT_TRUE(w.ui.actionSolve->isChecked());
    EXPECT_FALSE(w.FEAInfoDockWidget->isHidden());
    EXPECT_TRUE(w.FEA.Solved);

    // forced: no question, results dropped
    w.ForceViewMode();
    EXPECT_EQ(Questions.size(), 1);
    EXPECT_EQ(w.CurMode, MODE_VIEW);
    EXPECT_FALSE(w.ui.actionSolve->isChecked());
    EXPECT_TRUE(w.FEAInfoDockWidget->isHidden());
    EXPECT_FALSE(w.FEA.Solved);
}

TEST_F(AnalysisWindow, VoxelsRemovedByTheSolveCanBeUndone)
{
    Kubrix& w = *W;
    w.VoxObj.InitDocument(0.001, 8, 3, 1);
    for (int x = 0; x < 6; x++) w.VoxObj.SetVoxelValue(w.VoxObj.IndexOf(x, 1, 0), 1);
    w.VoxObj.SetVoxelValue(w.VoxObj.IndexOf(7, 0, 0), 1);  // an island
    w.Env.Regions.resize(1);  // only the fixed end
    w.RequestFEAMode(true);
    EXPECT_EQ(w.VoxObj.VoxelValue(w.VoxObj.IndexOf(7, 0, 0)), 0);
    ASSERT_EQ(w.VoxObj.UndoStack->count(), 1);
    w.ForceViewMode();
    w.UndoAction->trigger();
    EXPECT_EQ(w.VoxObj.VoxelValue(w.VoxObj.IndexOf(7, 0, 0)), 1);
}

// The FEA view carries its colour scale: red at the top, blue at the bottom,
// in the top right corner of the view.
TEST_F(AnalysisWindow, FeaViewShowsItsColourLegend)
{
    Kubrix& w = *W;
    w.resize(700, 500);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.RequestFEAMode(true);
    ASSERT_EQ(w.CurMode, MODE_FEA);
    w.pGLWindow->updateGL();
    const QImage shot = w.pGLWindow->grabFrameBuffer();
    const int x = shot.width() - 12 - 9;  // middle of the bar
    const QColor top = shot.pixelColor(x, 42), bottom = shot.pixelColor(x, 42 + std::min(200, shot.height() - 90) - 4);
    EXPECT_GT(top.red(), 200) << top.name().toStdString();
    EXPECT_LT(top.blue(), 60) << top.name().toStdString();
    EXPECT_GT(bottom.blue(), 200) << bottom.name().toStdString();
    EXPECT_LT(bottom.red(), 60) << bottom.name().toStdString();

    // outside the FEA view there is no legend
    w.ForceViewMode();
    w.pGLWindow->updateGL();
    EXPECT_EQ(w.pGLWindow->grabFrameBuffer().pixelColor(x, 42), QColor(Qt::white));
}
