/*
 * These tests walk every action a user can reach from the menu bar and tool bars of a Kubrix
 * window. Each action must either change something a test can observe or be disabled with a tool
 * tip that says why. Table maps object names to a Row: an optional Arrange step on a fresh window,
 * then an Observed predicate checked right after the action is triggered. File-dialog actions are
 * recognised by the caption of the last dialog, which the WindowAnswers fixture records in Asked.
 * The first test also fails when an enabled action has no row or a row is never triggered, so the
 * table and the menus must change together.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDockWidget>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QUndoStack>
#include <QtTest/QTest>

#include <functional>
#include <map>

#include "WindowAnswers.h"
#include "core/mesh/ObjectMesh.h"
#include "core/mesh/StlFormat.h"
#include "tests/core/MeshTestUtil.h"
#include "gui/view/QOpenGL.h"

namespace {

// Every action a user can reach: the menus (with their submenus) and the
// tool bars, without separators and submenu entries.
QList<QAction*> ReachableActions(Kubrix& w)
{
    // Actions are kept once each, in the order found: menu entries first, then tool-bar entries,
    // with contains() dropping an action that sits in both a menu and a tool bar.
    QList<QAction*> all;
    // The walker is a std::function so the lambda can call itself for nested submenus at any
    // depth.
    std::function<void(QMenu*)> walk = [&](QMenu* m) {
        for (QAction* a : m->actions()) {
            if (a->isSeparator()) continue;
            if (a->menu())
                walk(a->menu());
            else if (!all.contains(a))
                all << a;
        }
    };
    // Only menu-bar entries that own a menu are walked, so an action placed directly on the menu
    // bar is not collected.
    for (QAction* a : w.menuBar()->actions())
        if (a->menu()) walk(a->menu());
    // findChildren finds tool bars at any depth; their actions are filtered here only for
    // separators and duplicates.
    for (QToolBar* t : w.findChildren<QToolBar*>())
        for (QAction* a : t->actions())
            if (!a->isSeparator() && !all.contains(a)) all << a;
    return all;
}

// Asked, Answers and Path come from the WindowAnswers fixture and are used by the rows and tests
// below.
class WindowActions : public WindowAnswers {
protected:
    // What triggering an action must change, after an optional set-up that
    // puts the window where the action is enabled.
    struct Row {
        // When Arrange is null, the action is triggered on a freshly shown window with no further
        // set-up.
        std::function<void(Kubrix&)> Arrange;
        // Observed is evaluated once, straight after trigger() returns, so it must read state that
        // the trigger or Arrange has already set.
        std::function<bool(Kubrix&)> Observed;
    };

    // A file dialog with this caption was the last one opened (answered Cancel).
    std::function<bool(Kubrix&)> AskedFor(const QString& Caption)
    {
        // Caption is captured by value because the predicate outlives this call. Only the last
        // dialog counts, and an empty Asked list gives false instead of indexing past the end.
        return [this, Caption](Kubrix&) { return !Asked.isEmpty() && Asked.last().Caption == Caption; };
    }
    // Shared as the Arrange of rows whose actions are enabled only in edit mode; the last test
    // shows that Copy, Cut and Paste need it.
    static void Edit(Kubrix& w) { w.EnterMode(MODE_EDIT); }
    // One undoable step: voxel 0 filled.
    static void PasteOne(Kubrix& w)
    {
        Edit(w);
        // A 1 x 1 x 1 structure whose only voxel is 1 goes in as one undoable step, so Undo brings
        // voxel 0 back to 0 and Redo sets it to 1 again.
        CVX_Structure one;
        one.Resize(1, 1, 1);
        one.Data[0] = 1;
        w.VoxObj.PasteLayerUndoable(&one, "Paste");
    }

    // Table is rebuilt for each test. It first writes box.stl to the fixture's path, because the
    // Voxelize row's Arrange imports that file.
    std::map<QString, Row> Table()
    {
        const QString stl = Path("box.stl");
        WriteStl(meshtest::MakeBox(Vec3D<>(0, 0, 0), Vec3D<>(4, 3, 2)), stl.toStdString(), false);
        // view(v) compares the GL window's CurView with v. For example, view(0) for actionTop
        // holds only if the trigger moved CurView from 6 to 0.
        auto view = [](int v) { return [v](Kubrix& w) { return w.pGLWindow->CurView == v; }; };
        // Each standard-view row starts from view 6, which differs from the view it expects, so an
        // action that leaves CurView unchanged fails. The Perspective row starts from view 0
        // instead.
        auto otherView = [](Kubrix& w) { w.pGLWindow->SetView(6); };
        // Each Arrange leaves a marker that only the action can change. For example, New is seen
        // when voxel 7, set to 1 beforehand, reads 0 again. Rows with nullptr check that a default
        // has flipped, such as SectionView or AxesVisible.
        return {
            {"actionNew", {[](Kubrix& w) { w.VoxObj.SetVoxelValue(7, 1); },
                           [](Kubrix& w) { return w.VoxObj.VoxelValue(7) == 0; }}},
            {"actionOpen", {nullptr, AskedFor("Open KBX")}},
            {"actionSave", {nullptr, AskedFor("Save KBX")}},
            {"actionSave_As", {nullptr, AskedFor("Save KBX")}},
            {"actionFAV_IN", {nullptr, AskedFor("Open Fav")}},
            {"actionTSA_IN", {nullptr, AskedFor("Open Tessela Analysis")}},
            {"actionTSA_OUT", {nullptr, AskedFor("Save Tessela Analysis")}},
            {"actionSTL_IN", {nullptr, AskedFor("Import STL")}},
            {"actionFAV_OUT", {nullptr, AskedFor("Save FAV")}},
            {"actionSTL", {nullptr, AskedFor("Export STL")}},
            {"actionAMFExport", {nullptr, AskedFor("Save AMF")}},
            {"actionSTL_smooth", {nullptr, AskedFor("Export STL")}},
            {"actionQuit", {nullptr, [](Kubrix& w) { return !w.isVisible(); }}},
            {"actionUndo", {PasteOne, [](Kubrix& w) { return w.VoxObj.VoxelValue(0) == 0; }}},
            {"actionRedo", {[](Kubrix& w) {
                                // After the paste is undone, voxel 0 is 0 again and the stack
                                // holds one redoable step, so Redo is enabled and must refill the
                                // voxel.
                                PasteOne(w);
                                w.VoxObj.UndoStack->undo();
                            },
                            [](Kubrix& w) { return w.VoxObj.VoxelValue(0) == 1; }}},
            {"actionCopy", {[](Kubrix& w) {
                                Edit(w);
                                // The clipboard is emptied so that the non-empty text Observed
                                // checks can only come from Copy.
                                QApplication::clipboard()->clear();
                            },
                            [](Kubrix&) { return !QApplication::clipboard()->text().isEmpty(); }}},
            {"actionCut", {[](Kubrix& w) {
                               Edit(w);
                               // Voxel 3 is filled so that Cut has something to remove, and its
                               // effect shows as voxel 3 reading 0.
                               w.VoxObj.SetVoxelValue(3, 1);
                           },
                           [](Kubrix& w) { return w.VoxObj.VoxelValue(3) == 0; }}},
            {"actionPaste", {[](Kubrix& w) {
                                 Edit(w);
                                 // Voxel 4 is filled, copied to the clipboard, then cleared, so
                                 // the row sees Paste when voxel 4 reads 1 again.
                                 w.VoxObj.SetVoxelValue(4, 1);
                                 w.Copy();
                                 w.VoxObj.SetVoxelValue(4, 0);
                             },
                             [](Kubrix& w) { return w.VoxObj.VoxelValue(4) == 1; }}},
            {"actionCenter_View", {[](Kubrix& w) { w.pGLWindow->Zoom = 1234; },
                                   [](Kubrix& w) { return w.pGLWindow->Zoom != 1234; }}},
            {"actionPerspective", {[](Kubrix& w) { w.pGLWindow->SetView(0); }, view(6)}},
            {"actionTop", {otherView, view(0)}},
            {"actionBottom", {otherView, view(1)}},
            {"actionLeft", {otherView, view(2)}},
            {"actionRight", {otherView, view(3)}},
            {"actionFront", {otherView, view(4)}},
            {"actionBack", {otherView, view(5)}},
            {"actionSection_View", {nullptr, [](Kubrix& w) { return w.VoxObj.SectionView; }}},
            {"actionLayer_Forward", {[](Kubrix& w) {
                                         // Section view comes first because the layer actions are
                                         // disabled without it. Starting at layer 5 lets each
                                         // direction move by exactly one: 5 to 6 forward, 5 to 4
                                         // back.
                                         w.SetSectionView(true);
                                         w.VoxObj.CurLayer = 5;
                                     },
                                     [](Kubrix& w) { return w.VoxObj.CurLayer == 6; }}},
            {"actionLayer_Back", {[](Kubrix& w) {
                                      w.SetSectionView(true);
                                      w.VoxObj.CurLayer = 5;
                                  },
                                  [](Kubrix& w) { return w.VoxObj.CurLayer == 4; }}},
            {"actionShow_Triad", {nullptr, [](Kubrix& w) { return !w.pGLWindow->AxesVisible; }}},
            {"actionLarge_Mode", {nullptr, [](Kubrix& w) { return w.pGLWindow->FastMode; }}},
            {"actionView_Tiled", {nullptr, [](Kubrix& w) { return w.VoxObj.Tiled; }}},
            {"actionGraphics_Enabled", {nullptr, [](Kubrix& w) { return !w.GraphicsEnabled; }}},
            {"actionColor_View", {[](Kubrix& w) { w.SetMaterialView(); },
                                  [](Kubrix& w) { return w.VoxObj.ColorMode == 0; }}},
            {"actionMaterial_View", {[](Kubrix& w) { w.SetColorView(); },
                                     [](Kubrix& w) { return w.VoxObj.ColorMode == 1; }}},
            {"actionReference_View", {nullptr, [](Kubrix& w) { return w.Ref3DDockWidget->isVisible(); }}},
            {"actionPalette", {[](Kubrix& w) { w.ViewPaletteWindow(false); },
                               [](Kubrix& w) { return w.PaletteDockWidget->isVisible(); }}},
            {"actionWorkspace", {[](Kubrix& w) { w.ViewWorkspaceWindow(false); },
                                 [](Kubrix& w) { return w.WorkspaceDockWidget->isVisible(); }}},
            {"actionInfo", {[](Kubrix& w) { w.ViewVoxInfoWindow(false); },
                            [](Kubrix& w) { return w.VoxInfoDockWidget->isVisible(); }}},
            {"action3D_Brush", {nullptr, [](Kubrix& w) {
                                    // Mode rows such as Brush, BCs, Tensile and Physics need both
                                    // the mode and its dock widget visible, so a mode switch
                                    // without its panel fails.
                                    return w.CurMode == MODE_BRUSH3D && w.BrushDockWidget->isVisible();
                                }}},
            {"actionEdit_Voxels", {nullptr, [](Kubrix& w) { return w.CurMode == MODE_EDIT; }}},
            {"actionVoxelize", {[stl](Kubrix& w) {
                                    // A fatal assertion inside this void lambda returns only from
                                    // the lambda. The action is still triggered, and Observed then
                                    // reports an empty document.
                                    ASSERT_TRUE(ImportMeshFile(w.VoxObj, stl.toStdString()));
                                    // The windows are refreshed after the import so that the
                                    // action state reflects the loaded mesh; Voxelize is enabled
                                    // only once a mesh is present.
                                    w.UpdateAllWins();
                                },
                                [](Kubrix& w) { return w.VoxObj.FilledVoxelCount() > 0; }}},
            {"actionPencil", {[](Kubrix& w) {
                                  Edit(w);
                                  // The tool is first set to 3, so choosing Pencil shows as
                                  // CurTool turning to 0.
                                  w.VoxObj.CurTool = 3;
                              },
                              [](Kubrix& w) { return w.VoxObj.CurTool == 0; }}},
            {"actionRectangle", {Edit, [](Kubrix& w) { return w.VoxObj.CurTool == 1; }}},
            {"actionCircle", {Edit, [](Kubrix& w) { return w.VoxObj.CurTool == 2; }}},
            {"actionPaint_Bucket", {nullptr, [](Kubrix& w) { return w.VoxObj.CurTool == 3; }}},
            {"actionBCs", {nullptr, [](Kubrix& w) { return w.CurMode == MODE_BCS && w.BCsDockWidget->isVisible(); }}},
            {"actionTensile", {nullptr, [](Kubrix& w) {
                                   return w.CurMode == MODE_TENSILE && w.TensileDockWidget->isVisible();
                               }}},
            {"actionPhysics", {nullptr, [](Kubrix& w) {
                                   return w.CurMode == MODE_PHYSICS && w.PhysicsDockWidget->isVisible();
                               }}},
            {"actionSolve", {[](Kubrix& w) {
                                 // Turning off the progress dialog keeps the solve from opening a
                                 // window during the walk.
                                 w.FEA.ShowProgressDialog = false;
                                 // A 4 x 1 x 1 document with all four voxels filled gives the
                                 // solver a small, connected structure.
                                 w.VoxObj.InitDocument(0.001, 4, 1, 1);
                                 for (int i = 0; i < 4; i++) w.VoxObj.SetVoxelValue(i, 1);
                             },
                             [](Kubrix& w) { return w.CurMode == MODE_FEA && w.FEAInfoDockWidget->isVisible(); }}},
            {"actionFEAResultsExport", {[](Kubrix& w) {
                                            w.FEA.ShowProgressDialog = false;
                                            w.VoxObj.InitDocument(0.001, 4, 1, 1);
                                            for (int i = 0; i < 4; i++) w.VoxObj.SetVoxelValue(i, 1);
                                            // Solve runs first. The wait of up to 60000 ms
                                            // discards its result, so on a timeout the export
                                            // action stays disabled, is skipped by the test, and
                                            // appears under rows never walked.
                                            w.ui.actionSolve->trigger();
                                            (void)QTest::qWaitFor([&w] { return w.ui.actionFEAResultsExport->isEnabled(); },
                                                            60000);
                                        },
                                        AskedFor("Export FEA results")}},
        };
    }
};

}  // namespace

// Each reachable action that is visible and enabled (after its row's set-up)
// does what its row observes, on a fresh window; one without a row fails.
TEST_F(WindowActions, EveryVisibleEnabledActionDoesSomething)
{
    // One table serves the whole walk, and its keys are checked against walked at the end.
    std::map<QString, Row> table = Table();
    // walked collects the rows actually triggered. unlisted collects enabled actions without a
    // row, named by object name, or by text when the name is empty.
    QStringList walked, unlisted;
    // probe is never shown. It only supplies the list of actions with their names, visibility and
    // enabled state; each row then runs on a window of its own.
    Kubrix probe;
    for (QAction* listed : ReachableActions(probe)) {
        const QString name = listed->objectName();
        // Invisible actions are skipped before the lookup, so a row for a hidden action counts as
        // never walked.
        if (!listed->isVisible()) continue;
        auto row = table.find(name);
        if (row == table.end()) {
            // A disabled action without a row is left to UnbuiltFeaturesAreDisabledAndSayWhy.
            if (listed->isEnabled()) unlisted << (name.isEmpty() ? listed->text() : name);
            continue;
        }
        // Each row gets a new window so that effects such as Quit hiding the window or a mode
        // change do not carry over to the next row.
        Kubrix w;
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        // Asked is cleared so that AskedFor sees only the dialogs opened by this row's Arrange and
        // trigger.
        Asked.clear();
        if (row->second.Arrange) row->second.Arrange(w);
        // The action is looked up again by name because the listed QAction belongs to probe, not
        // to w.
        QAction* a = w.findChild<QAction*>(name);
        ASSERT_NE(a, nullptr) << name.toStdString();
        if (!a->isEnabled()) continue;  // not offered in this state: checked by the other test
        a->trigger();
        EXPECT_TRUE(row->second.Observed(w)) << name.toStdString() << " had no effect";
        walked << name;
    }
    EXPECT_TRUE(unlisted.isEmpty()) << "actions without a row: " << unlisted.join(", ").toStdString();
    // the table is not silently skipped: all its rows were reachable and enabled
    QStringList missed;
    // Every table key must have been walked; for example, a Solve that never enables the export
    // action leaves actionFEAResultsExport listed here.
    for (const auto& r : table)
        if (!walked.contains(r.first)) missed << r.first;
    EXPECT_TRUE(missed.isEmpty()) << "rows never walked: " << missed.join(", ").toStdString();
}

// Features that are not in this build are offered disabled with the reason,
// never as a toggle without effect.
TEST_F(WindowActions, UnbuiltFeaturesAreDisabledAndSayWhy)
{
    Kubrix w;
    const std::map<QString, Row> table = Table();
    for (QAction* a : ReachableActions(w)) {
        // Actions with a row are skipped. Every other visible action must be disabled and carry a
        // tool tip containing "not available".
        if (!a->isVisible() || table.count(a->objectName())) continue;
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
        EXPECT_TRUE(a->toolTip().contains("not available")) << a->objectName().toStdString();
        a->trigger();  // a disabled action does nothing
        // A fresh window starts in MODE_VIEW, and triggering a disabled QAction does nothing, so
        // the mode must still be MODE_VIEW.
        EXPECT_EQ(w.CurMode, MODE_VIEW);
    }
    // Each of these six panel and mode actions passes if it has a row or is disabled;
    // actionPhysics, for instance, passes by its row alone.
    for (QAction* a : {w.ui.actionPalette, w.ui.actionWorkspace, w.ui.action3D_Brush, w.ui.actionInfo,
                       w.ui.actionPhysics, w.ui.actionTensile})
        EXPECT_TRUE(table.count(a->objectName()) || !a->isEnabled()) << a->objectName().toStdString();
}

// Actions that would do nothing in the current state are disabled, and say
// what they need: the clipboard outside edit mode, Voxelize without a mesh.
TEST_F(WindowActions, ActionsWaitForWhatTheyNeed)
{
    Kubrix w;
    // A fresh window is in view mode, where all four actions start disabled and must still carry a
    // tool tip.
    for (QAction* a : {w.ui.actionCopy, w.ui.actionCut, w.ui.actionPaste, w.ui.actionVoxelize}) {
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
        EXPECT_FALSE(a->toolTip().isEmpty());
    }
    w.EnterMode(MODE_EDIT);
    for (QAction* a : {w.ui.actionCopy, w.ui.actionCut, w.ui.actionPaste}) EXPECT_TRUE(a->isEnabled());
    w.EnterMode(MODE_VIEW);
    // Leaving edit mode must disable the clipboard actions again; Paste stands for the three.
    EXPECT_FALSE(w.ui.actionPaste->isEnabled());

    const QString stl = Path("box.stl");
    ASSERT_TRUE(WriteStl(meshtest::MakeBox(Vec3D<>(0, 0, 0), Vec3D<>(2, 2, 2)), stl.toStdString(), false));
    // The STL path is queued as the answer to the next file dialog, so Import STL loads it without
    // user input, and that import alone must enable Voxelize.
    Answers << stl;
    w.ui.actionSTL_IN->trigger();
    EXPECT_TRUE(w.ui.actionVoxelize->isEnabled());
}
