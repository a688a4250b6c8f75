// The tensile test mode: its panel, and the running test's simulator drawn
// in place of the design.
#include "gui/app/modes/TensileMode.h"

#include <QDockWidget>
#include <QScrollArea>

#include "core/sim/VXS_SimView.h"
#include "gui/app/Kubrix.h"
#include "gui/sim/Dlg_Tensile.h"
#include "gui/view/QOpenGL.h"
#include "gui/view/SimViewDraw.h"

CTensileMode::CTensileMode(Kubrix& Window) : CMode(Window, MODE_TENSILE, "Tensile Test") {}

// The tensile panel docks on the right and tests the main simulator's
// design; while a test runs, the main view redraws on the test's timer.
void CTensileMode::CreatePanel()
{
    ModeAction = W.ui.actionTensile;
    QDockWidget* dock = W.TensileDockWidget = NewPanelDock(&W, "Tensile Testing", "TensileDockWidget");
    Dlg_Tensile* panel = W.TensileDlg = new Dlg_Tensile(&W.Sim, dock);
    // a test is shown the way the physics view is set to show a run
    panel->TensileTest.SetMainView(W.Sim.View.get());
    // the result table and curve make the panel tall: it scrolls in its dock
    auto* scroll = new QScrollArea(dock);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(panel);
    dock->setWidget(scroll);
    AddPanel(dock, nullptr);
    QObject::connect(panel, SIGNAL(DoneTensileTesting()), &W, SLOT(ViewMode()));
    QObject::connect(&panel->TensileTest, SIGNAL(StartExternalGLUpdate(int)), W.pGLWindow,
                     SLOT(StartAutoRedraw(int)));
    QObject::connect(&panel->TensileTest, SIGNAL(StopExternalGLUpdate()), W.pGLWindow, SLOT(StopAutoRedraw()));
}

// a panel left while its test ran is usable again
void CTensileMode::Restore() { W.TensileDlg->setEnabled(true); }

// The running test draws its own simulator; otherwise the document.
void CTensileMode::Draw(bool FastMode)
{
    QVX_TensileTest& t = W.TensileDlg->TensileTest;
    if (t.Testing)
        DrawSimView(*t.View);
    else
        W.VoxObj.DrawSceneView(FastMode);
}
