// The window's modes one after another: each, entered from the one before,
// ticks its own action alone, brings up its panel, names itself in the status
// bar and locks the panels it must; leaving puts all of that back.
#include <gtest/gtest.h>

#include <QDockWidget>
#include <QLabel>
#include <QtTest/QTest>

#include "WindowAnswers.h"
#include "gui/view/Dlg_Palette.h"
#include "gui/view/Dlg_Workspace.h"

namespace {

using ModeWindow = WindowAnswers;

// Walks six modes in table order, each entered straight from the one before, and checks what each
// must show: only its own action ticked, its dock visible and the previous dock hidden, its status
// text, whether the workspace and palette panels stay enabled, and whether the 3D view asks for
// picking names. Each case reaches the action and dock through pointers to members, so one loop
// checks every mode the same way. ForceViewMode then must undo all of it and leave the simulation
// loop stopped, though the physics mode ran on the way.
struct ModeCase {
    int Mode;
    QAction* Ui::TesselaClass::*Action;
    QDockWidget* Kubrix::*Panel;
    const char* Status;
    bool WorkspaceEnabled, PaletteEnabled, PicksGLNames;
};

// The order matters: each entry leaves the previous case's mode, and the hidden-panel check relies
// on that previous case.
const ModeCase kModes[] = {
    {MODE_EDIT, &Ui::TesselaClass::actionEdit_Voxels, &Kubrix::Ref3DDockWidget, "Mode: Edit Voxels", true, true, false},
    {MODE_BCS, &Ui::TesselaClass::actionBCs, &Kubrix::BCsDockWidget, "Mode: Boundary Conditions", true, true, true},
    {MODE_FEA, &Ui::TesselaClass::actionSolve, &Kubrix::FEAInfoDockWidget, "Mode: FEA", false, false, true},
    {MODE_PHYSICS, &Ui::TesselaClass::actionPhysics, &Kubrix::PhysicsDockWidget, "Mode: Physics Sandbox", false, true,
     true},
    {MODE_TENSILE, &Ui::TesselaClass::actionTensile, &Kubrix::TensileDockWidget, "Mode: Tensile Test", false, false,
     true},
    {MODE_BRUSH3D, &Ui::TesselaClass::action3D_Brush, &Kubrix::BrushDockWidget, "Mode: 3D Brush", true, true, true},
};

}  // namespace

TEST_F(ModeWindow, EachModeShowsItsPanelAndLeavingPutsItBack)
{
    Kubrix w;
    ASSERT_TRUE(w.OpenPath(KUBRIX_TEST_DATA "/../../examples/cantilever.kbx"));
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));

    const ModeCase* previous = nullptr;
    for (const ModeCase& c : kModes) {
        SCOPED_TRACE(c.Status);
        w.EnterMode(c.Mode, true);
        ASSERT_EQ(w.CurMode, c.Mode);
        // Comparing addresses of table entries means exactly one action, the current mode's, may
        // be checked.
        for (const ModeCase& other : kModes)
            EXPECT_EQ((w.ui.*other.Action)->isChecked(), &other == &c) << (w.ui.*other.Action)->objectName().toStdString();
        EXPECT_TRUE((w.*c.Panel)->isVisible());
        if (previous) {
            EXPECT_FALSE((w.*previous->Panel)->isVisible()) << previous->Status;
        }
        EXPECT_EQ(w.ModeStatus->text(), c.Status);
        EXPECT_EQ(w.WorkspaceDlg->isEnabled(), c.WorkspaceEnabled);
        EXPECT_EQ(w.PaletteDlg->isEnabled(), c.PaletteEnabled);
        // Starts from the opposite of the expected answer, so a WantGLIndex that writes nothing
        // fails the check.
        bool picks = !c.PicksGLNames;
        w.WantGLIndex(&picks);
        EXPECT_EQ(picks, c.PicksGLNames);
        previous = &c;
    }

    // Forced out of the last entry, the 3D brush, after physics and tensile were entered earlier
    // in the walk.
    w.ForceViewMode();
    EXPECT_EQ(w.CurMode, MODE_VIEW);
    for (const ModeCase& c : kModes) {
        EXPECT_FALSE((w.ui.*c.Action)->isChecked()) << c.Status;
        EXPECT_FALSE((w.*c.Panel)->isVisible()) << c.Status;
    }
    EXPECT_EQ(w.ModeStatus->text(), "Mode: View");
    EXPECT_TRUE(w.WorkspaceDlg->isEnabled());
    EXPECT_TRUE(w.PaletteDlg->isEnabled());
    // The physics mode started the loop; leaving it must have stopped the loop.
    EXPECT_FALSE(w.Sim.LoopActive());
}
