#include "gui/app/Kubrix.h"

#include <QDockWidget>
#include <QScrollArea>

#include "gui/app/DockTabs.h"

#include "gui/sim/Dlg_Tensile.h"
#include "core/sim/VXS_SimView.h"
#include "gui/view/QOpenGL.h"

// The tensile panel docks on the right and tests the main simulator's
// design; while a test runs, the main view redraws on the test's timer.
void Kubrix::CreateTensileDock()
{
    TensileDockWidget = new QDockWidget("Tensile Testing", this);
    TensileDockWidget->setObjectName("TensileDockWidget");
    TensileDockWidget->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    TensileDlg = new Dlg_Tensile(&Sim, TensileDockWidget);
    // a test is shown the way the physics view is set to show a run
    TensileDlg->TensileTest.SetMainView(Sim.View.get());
    // the result table and curve make the panel tall: it scrolls in its dock
    auto* scroll = new QScrollArea(TensileDockWidget);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(TensileDlg);
    TensileDockWidget->setWidget(scroll);
    addDockWidget(Qt::RightDockWidgetArea, TensileDockWidget);
    TensileDockWidget->hide();
    connect(TensileDlg, SIGNAL(DoneTensileTesting()), this, SLOT(ViewMode()));
    connect(&TensileDlg->TensileTest, SIGNAL(StartExternalGLUpdate(int)), pGLWindow, SLOT(StartAutoRedraw(int)));
    connect(&TensileDlg->TensileTest, SIGNAL(StopExternalGLUpdate()), pGLWindow, SLOT(StopAutoRedraw()));
}

void Kubrix::EnterTensileMode()
{
    SetChecked(ui.actionTensile, true);
    ViewTensileWindow(true);
}

void Kubrix::LeaveTensileMode()
{
    ViewTensileWindow(false);
    SetChecked(ui.actionTensile, false);
    TensileDlg->setEnabled(true);
}

void Kubrix::TensileMode(bool entering) { EnterMode(entering ? MODE_TENSILE : MODE_VIEW, false); }

void Kubrix::ViewTensileWindow(bool Visible)
{
    TensileDockWidget->setVisible(Visible);
    if (!Visible) return;
    TabWithShownPanels(this, TensileDockWidget,
                       {WorkspaceDockWidget, PaletteDockWidget, MatPaletteDockWidget, BCsDockWidget, FEAInfoDockWidget});
    TensileDockWidget->raise();
}

// The running test draws its own simulator; otherwise the document.
void Kubrix::DrawTensileScene(bool FastMode)
{
    QVX_TensileTest& t = TensileDlg->TensileTest;
    if (t.Testing)
        t.View->Draw();
    else
        VoxObj.DrawSceneView(FastMode);
}
