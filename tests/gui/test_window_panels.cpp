// The panel docks in the main window: shown at start-up, kept current when
// the document changes, every panel edit one undo step that marks the
// document unsaved, and the 3D brush mode.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QUndoStack>
#include <QtTest/QTest>

#include "WindowAnswers.h"
#include "gui/view/Dlg_3DBrush.h"
#include "gui/view/Dlg_MatPalette.h"
#include "gui/view/Dlg_Palette.h"
#include "gui/view/Dlg_Workspace.h"

namespace {

using PanelWindow = WindowAnswers;

// Helpers and tests for the docked panels. Paint clicks the voxel at (x, y) on the current layer
// by sending a mouse down and up at that voxel's world position, as an edit-mode click would.
// Unsaved reads the dirty mark from the window title, which holds only for an unnamed document.
// The tests check the default dock layout, painting with an added material, lists reset by New,
// and brush and workspace edits each taking one undo step.
void Paint(Kubrix& w, int x, int y)
{
    Vec3D<> p = w.VoxObj.VoxelPosition(w.VoxObj.IndexOf(x, y, w.VoxObj.CurLayer));
    w.LMouseDown(p.x, p.y, p.z, false);
    w.LMouseUp(p.x, p.y, p.z);
}

bool Unsaved(const Kubrix& w) { return w.windowTitle().startsWith("Untitled*"); }

}  // namespace

TEST_F(PanelWindow, DocksAtStartUp)
{
    Kubrix w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    for (QDockWidget* d : {w.VoxInfoDockWidget, w.MatPaletteDockWidget, w.PaletteDockWidget, w.WorkspaceDockWidget})
        EXPECT_FALSE(d->isHidden()) << d->windowTitle().toStdString();
    EXPECT_TRUE(w.BrushDockWidget->isHidden());
    EXPECT_EQ(w.PaletteDockWidget->windowTitle(), "Voxel Palette");
    const QList<QDockWidget*> tabs = w.tabifiedDockWidgets(w.PaletteDockWidget);
    EXPECT_TRUE(tabs.contains(w.MatPaletteDockWidget));
    EXPECT_TRUE(tabs.contains(w.WorkspaceDockWidget));
    EXPECT_TRUE(w.ui.actionPalette->isChecked());

    // the workspace's Fill interior box sets how the document voxelizes
    EXPECT_FALSE(w.VoxObj.FillInterior);
    w.WorkspaceDlg->ui.VoxelizerTab->show();
    // Clicking the box writes straight to the document's FillInterior flag, which starts false.
    w.WorkspaceDlg->ui.FillInteriorCheck->click();
    EXPECT_TRUE(w.VoxObj.FillInterior);

    w.ui.actionPalette->trigger();  // the action hides and shows the dock
    EXPECT_TRUE(w.PaletteDockWidget->isHidden());
    w.ui.actionPalette->trigger();
    EXPECT_FALSE(w.PaletteDockWidget->isHidden());
}

TEST_F(PanelWindow, ANewDocumentIsPaintedWithTheChosenMaterial)
{
    Kubrix w;
    // A new document starts painting with material 1.
    ASSERT_EQ(w.PaletteDlg->CurMat(), 1);
    w.EditMode(true);
    Paint(w, 0, 0);
    EXPECT_EQ(w.VoxObj.VoxelValue(w.VoxObj.IndexOf(0, 0, 0)), 1);

    w.PaletteDlg->AddMaterial();
    EXPECT_TRUE(Unsaved(w));
    ASSERT_EQ(w.PaletteDlg->CurMat(), 2);
    // AddMaterial raises the palette from 2 rows to 3 and selects the new one; the material
    // palette's model must follow.
    EXPECT_EQ(w.MatPaletteDlg->Model()->rowCount(), 3);  // the other palette follows
    Paint(w, 1, 0);
    EXPECT_EQ(w.VoxObj.VoxelValue(w.VoxObj.IndexOf(1, 0, 0)), 2);

    // undoing everything returns to the saved state
    while (w.VoxObj.UndoStack->canUndo()) w.VoxObj.UndoStack->undo();
    EXPECT_FALSE(Unsaved(w));
    EXPECT_EQ(w.PaletteDlg->Model()->rowCount(), 2);
    EXPECT_EQ(w.MatPaletteDlg->Model()->rowCount(), 2);
    EXPECT_EQ(w.VoxObj.FilledVoxelCount(), 0);
}

TEST_F(PanelWindow, ListsFollowAReplacedDocument)
{
    Kubrix w;
    w.PaletteDlg->AddMaterial();
    w.PaletteDlg->AddMaterial();
    ASSERT_EQ(w.PaletteDlg->CurMat(), 3);
    // Answers New's save prompt, which the two added materials would raise.
    Reply = QMessageBox::Discard;
    w.New();
    EXPECT_EQ(w.PaletteDlg->Model()->rowCount(), static_cast<int>(w.VoxObj.Palette.size()));
    EXPECT_EQ(w.MatPaletteDlg->Model()->rowCount(), static_cast<int>(w.VoxObj.Palette.size()));
    // The selection is kept inside the new palette: above 0 and below its size.
    EXPECT_LT(w.PaletteDlg->CurMat(), static_cast<int>(w.VoxObj.Palette.size()));
    EXPECT_GT(w.PaletteDlg->CurMat(), 0);
    EXPECT_EQ(w.VoxObj.UndoStack->count(), 0);
}

TEST_F(PanelWindow, BrushModeAndWorkspaceEditsAreUndoable)
{
    Kubrix w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.ui.action3D_Brush->trigger();
    EXPECT_EQ(w.CurMode, MODE_BRUSH3D);
    EXPECT_FALSE(w.BrushDockWidget->isHidden());
    w.DrawCurScene(false);  // the brush over the voxels
    w.BrushDlg->ApplyBrush();
    EXPECT_EQ(w.VoxObj.FilledVoxelCount(), 1);  // the default box holds one voxel centre
    EXPECT_TRUE(Unsaved(w));
    w.BrushDlg->ClickedDone();
    EXPECT_EQ(w.CurMode, MODE_VIEW);
    EXPECT_TRUE(w.BrushDockWidget->isHidden());
    EXPECT_FALSE(w.ui.action3D_Brush->isChecked());

    w.WorkspaceDlg->ui.XVoxSpin->setValue(4);
    EXPECT_EQ(w.VoxObj.Structure.X_Voxels, 4);
    EXPECT_EQ(w.VoxObj.FilledVoxelCount(), 1);
    // Two steps: the brush application and the resize from 10 to 4 voxels along x.
    EXPECT_EQ(w.VoxObj.UndoStack->count(), 2);
    // Undo runs newest first: the resize goes back to 10 and the spin box follows, then the
    // brush's voxel goes.
    w.VoxObj.UndoStack->undo();
    EXPECT_EQ(w.VoxObj.Structure.X_Voxels, 10);
    EXPECT_EQ(w.WorkspaceDlg->ui.XVoxSpin->value(), 10);
    w.VoxObj.UndoStack->undo();
    EXPECT_EQ(w.VoxObj.FilledVoxelCount(), 0);
    EXPECT_FALSE(Unsaved(w));
}
