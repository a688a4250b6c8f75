/*
 * These tests check edit mode in the main window: entering and leaving it, painting voxels through
 * the mouse slots, copy, cut and paste on the clipboard, undo and redo from the Edit menu, and the
 * unsaved-changes prompts on New, Open and close. Paint converts a grid cell on the current layer
 * into a world position and sends a press and a release there. Each call is one stroke and one
 * undo step. Message-box replies and file names come from the WindowAnswers fixture.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDockWidget>
#include <QUndoStack>
#include <QtTest/QTest>

#include "WindowAnswers.h"
#include "gui/view/QOpenGL.h"

namespace {

using EditWindow = WindowAnswers;

// Paints voxel (x, y) of the current layer through the window's mouse slots.
void Paint(Kubrix& w, int x, int y)
{
    // The cell index is taken on the current layer, so painting after LayerForward lands on the
    // new layer.
    Vec3D<> p = w.VoxObj.VoxelPosition(w.VoxObj.IndexOf(x, y, w.VoxObj.CurLayer));
    w.LMouseDown(p.x, p.y, p.z, false);
    w.LMouseUp(p.x, p.y, p.z);
}

}  // namespace

TEST_F(EditWindow, EnteringAndLeavingEditMode)
{
    Kubrix w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_FALSE(w.ui.actionPencil->isEnabled());
    // In view mode Pencil is disabled while Paint Bucket stays enabled.
    EXPECT_TRUE(w.ui.actionPaint_Bucket->isEnabled());

    w.ui.actionEdit_Voxels->trigger();
    EXPECT_EQ(w.CurMode, MODE_EDIT);
    EXPECT_TRUE(w.ui.actionEdit_Voxels->isChecked());
    EXPECT_TRUE(w.VoxObj.SectionView);
    // Entering edit mode also turns on section view, sets axis 3 and switches to the top view (0).
    EXPECT_EQ(w.VoxObj.CurAxis, 3);
    EXPECT_EQ(w.pGLWindow->CurView, 0);
    EXPECT_FALSE(w.ui.actionSection_View->isEnabled());
    EXPECT_TRUE(w.ui.actionPencil->isEnabled());
    EXPECT_TRUE(w.Ref3DDockWidget->isVisible());
    EXPECT_TRUE(w.Ref3DDockWidget->isFloating());
    EXPECT_TRUE(w.ui.actionReference_View->isChecked());
    bool want = true;
    // These slots write their answer into the bool: in edit mode the window asks for 3D
    // coordinates, not GL indices.
    w.WantGLIndex(&want);
    EXPECT_FALSE(want);
    w.WantCoord3D(&want);
    EXPECT_TRUE(want);

    w.ui.actionEdit_Voxels->trigger();
    EXPECT_EQ(w.CurMode, MODE_VIEW);
    EXPECT_FALSE(w.VoxObj.SectionView);
    EXPECT_FALSE(w.Ref3DDockWidget->isVisible());
    EXPECT_FALSE(w.ui.actionReference_View->isChecked());
    EXPECT_FALSE(w.ui.actionPencil->isEnabled());
    EXPECT_TRUE(w.ui.actionSection_View->isEnabled());
    // Leaving edit mode returns to the perspective view (6).
    EXPECT_EQ(w.pGLWindow->CurView, 6);
}

TEST_F(EditWindow, MouseAndClipboardOnlyInEditMode)
{
    Kubrix w;
    Paint(w, 1, 1);  // view mode: nothing
    EXPECT_EQ(w.VoxObj.FilledVoxelCount(), 0);
    QApplication::clipboard()->setText("untouched");
    // Copy outside edit mode must leave the clipboard text untouched.
    w.Copy();
    EXPECT_EQ(QApplication::clipboard()->text(), "untouched");

    w.EditMode(true);
    Paint(w, 1, 1);
    Paint(w, 2, 1);
    EXPECT_EQ(w.VoxObj.FilledVoxelCount(), 2);

    w.Copy();
    EXPECT_TRUE(QApplication::clipboard()->text().contains("<Structure"));
    w.VoxObj.LayerForward();  // layer 1
    w.Paste();
    // The two voxels copied from layer 0 are pasted onto layer 1 at the same x and y, so 2 + 2
    // gives 4, including cell (2, 1, 1).
    EXPECT_EQ(w.VoxObj.FilledVoxelCount(), 4);
    EXPECT_EQ(w.VoxObj.VoxelValue(w.VoxObj.IndexOf(2, 1, 1)), 1);
    w.Cut();
    // Cut removes only the two voxels on the current layer, leaving 2.
    EXPECT_EQ(w.VoxObj.FilledVoxelCount(), 2);

    // not XML: nothing pasted
    QApplication::clipboard()->setText("garbage <<");
    w.Paste();
    // Text that is not XML is ignored, and the count stays at 2.
    EXPECT_EQ(w.VoxObj.FilledVoxelCount(), 2);

    // Escape outside edit mode zooms instead
    w.EditMode(false);
    w.PressedEscape();
    EXPECT_EQ(w.CurMode, MODE_VIEW);
}

TEST_F(EditWindow, UndoRedoThroughTheEditMenu)
{
    Kubrix w;
    w.EditMode(true);
    Paint(w, 0, 0);
    Paint(w, 3, 3);
    w.Cut();
    // Both strokes lie on layer 0, the current layer, so Cut empties the document.
    EXPECT_EQ(w.VoxObj.FilledVoxelCount(), 0);
    ASSERT_NE(w.UndoAction, nullptr);
    EXPECT_EQ(w.UndoAction->shortcut(), QKeySequence(QKeySequence::Undo));
    const QList<QAction*> edit = w.ui.menuEdit->actions();
    // Undo and Redo must come before Copy in the Edit menu.
    EXPECT_LT(edit.indexOf(w.UndoAction), edit.indexOf(w.ui.actionCopy));
    EXPECT_LT(edit.indexOf(w.RedoAction), edit.indexOf(w.ui.actionCopy));

    w.UndoAction->trigger();  // the cut
    // Each undo reverses one step, so the count goes 0 to 2 after the cut is undone, 2 to 1 after
    // the second stroke, and back to 2 on Redo.
    EXPECT_EQ(w.VoxObj.FilledVoxelCount(), 2);
    w.UndoAction->trigger();  // the second stroke
    EXPECT_EQ(w.VoxObj.FilledVoxelCount(), 1);
    w.RedoAction->trigger();
    EXPECT_EQ(w.VoxObj.FilledVoxelCount(), 2);

    // The document has changes, so New asks first; Discard lets it go ahead.
    Reply = QMessageBox::Discard;
    w.New();  // a new document empties the history
    EXPECT_EQ(w.VoxObj.UndoStack->count(), 0);
}

TEST_F(EditWindow, UnsavedChangesAreShownAndOffered)
{
    Kubrix w;
    w.EditMode(true);
    Paint(w, 0, 0);
    // The asterisk marks unsaved changes.
    EXPECT_EQ(w.windowTitle(), "Untitled* - Kubrix");

    // Cancel keeps the document
    Reply = QMessageBox::Cancel;
    w.New();
    EXPECT_EQ(Questions, QStringList{"Save changes?"});
    EXPECT_EQ(w.VoxObj.FilledVoxelCount(), 1);

    // Save asks for a file, saves, then goes on
    Reply = QMessageBox::Save;
    // Save first asks for a file name, so the name is queued before New.
    Answers << Path("kept.kbx");
    w.New();
    EXPECT_EQ(w.VoxObj.FilledVoxelCount(), 0);
    EXPECT_EQ(w.windowTitle(), "Untitled - Kubrix");
    CVX_Object saved;
    // A separate CVX_Object reads the file back, proving it holds the one painted voxel.
    ASSERT_TRUE(saved.OpenFile(Path("kept.kbx").toStdString()));
    EXPECT_EQ(saved.FilledVoxelCount(), 1);

    // a saved document is clean; Discard drops later edits
    w.EditMode(true);
    Paint(w, 1, 1);
    Answers << Path("b.kbx");
    // The document is untitled, so SaveZLib asks for a name and uses b.kbx.
    w.SaveZLib();
    EXPECT_EQ(w.windowTitle(), "b - Kubrix");
    Paint(w, 2, 2);
    EXPECT_EQ(w.windowTitle(), "b* - Kubrix");
    Questions.clear();
    Reply = QMessageBox::Discard;
    Answers << Path("kept.kbx");
    w.OpenTSL();
    // Only the unsaved stroke on b prompts a question; Discard then lets the open replace it.
    EXPECT_EQ(Questions.size(), 1);
    EXPECT_EQ(w.windowTitle(), "kept - Kubrix");

    // closing a clean window asks nothing; a changed one asks, Cancel keeps it open
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.EditMode(true);
    Paint(w, 4, 4);
    Questions.clear();
    Reply = QMessageBox::Cancel;
    // close() returns false when Cancel is chosen, and true once Discard allows it.
    EXPECT_FALSE(w.close());
    EXPECT_EQ(Questions.size(), 1);
    Reply = QMessageBox::Discard;
    EXPECT_TRUE(w.close());
}
