// The physics sandbox: its dock, the simulator's wiring and the mode.
#include "gui/app/Kubrix.h"

#include <QCoreApplication>
#include <QDockWidget>

#include "gui/app/DockTabs.h"

#include "gui/environment/Dlg_BCs.h"
#include "gui/model/QFileChoice.h"
#include "gui/sim/Dlg_Physics.h"
#include "core/sim/VXS_SimView.h"
#include "gui/view/QOpenGL.h"

void Kubrix::CreatePhysicsDock()
{
    Sim.GLView = pGLWindow;
    PhysicsDockWidget = new QDockWidget("Physics Settings", this);
    PhysicsDockWidget->setObjectName("PhysicsDockWidget");
    PhysicsDockWidget->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    PhysicsDlg = new Dlg_Physics(&Sim, PhysicsDockWidget);
    PhysicsDockWidget->setWidget(PhysicsDlg);
    addDockWidget(Qt::RightDockWidgetArea, PhysicsDockWidget);
    PhysicsDockWidget->hide();
    connect(PhysicsDockWidget->toggleViewAction(), SIGNAL(triggered(bool)), this, SLOT(PhysicsMode(bool)));
    connect(PhysicsDlg, SIGNAL(RequestUpdateGL()), this, SLOT(ReqGLUpdateAll()));

    // The four questions and the plot points run on the simulation thread
    // (direct); everything else reaches the GUI thread queued.
    connect(&Sim, SIGNAL(UpdateText(QString)), PhysicsDlg, SLOT(SetStatusText(QString)));
    connect(&Sim, SIGNAL(ReqGLUpdate()), this, SLOT(ReqGLUpdateAll()));
    connect(&Sim, SIGNAL(ReqUiUpdate()), PhysicsDlg, SLOT(UpdateUI()));
    connect(&Sim, SIGNAL(IsStatusTextVisible(bool*)), PhysicsDlg, SLOT(IsOutputVisible(bool*)),
            Qt::DirectConnection);
    connect(&Sim, SIGNAL(IsPlotVisible(bool*)), PhysicsDlg, SLOT(IsPlotVisible(bool*)), Qt::DirectConnection);
    connect(&Sim, SIGNAL(GetPlotRqdStats(char*)), this, SLOT(GetPlotRqdDataType(char*)), Qt::DirectConnection);
    connect(&Sim, SIGNAL(ReqAddPlotPoint(double)), PhysicsDlg, SLOT(AddPlotPoint(double)), Qt::DirectConnection);
    connect(&Sim, SIGNAL(SimEndedInternally(QString)), PhysicsDlg, SLOT(UpdateUI()));
    connect(&Sim, SIGNAL(StartExternalGLUpdate(int)), pGLWindow, SLOT(StartAutoRedraw(int)));
    connect(&Sim, SIGNAL(StopExternalGLUpdate()), pGLWindow, SLOT(StopAutoRedraw()));
    connect(&Sim, SIGNAL(ResizeGLWindow(int, int)), this, SLOT(ResizeGlWindowArea(int, int)));
    connect(&Sim, SIGNAL(ResetGLWindow()), this, SLOT(ResetGlWindowArea()));
    connect(&Sim, SIGNAL(BCsChanged()), BCsDlg, SLOT(UpdateBCLists()));
    connect(pGLWindow, SIGNAL(FindCamTarget(Vec3D<>*)), &Sim, SLOT(GetCoM(Vec3D<>*)), Qt::DirectConnection);
    connect(pGLWindow, SIGNAL(WantAutoSaveFrames(bool*)), &Sim, SLOT(WantFramesAutoSaved(bool*)),
            Qt::DirectConnection);
    connect(pGLWindow, SIGNAL(GetFrameFilePath(QString*)), &Sim, SLOT(AutoSavePath(QString*)),
            Qt::DirectConnection);

    connect(ui.actionPhysics, SIGNAL(triggered(bool)), this, SLOT(PhysicsMode(bool)));
    connect(ui.actionTSA_IN, SIGNAL(triggered()), this, SLOT(ImportTSA()));
    connect(ui.actionTSA_OUT, SIGNAL(triggered()), this, SLOT(SaveTSA()));
}

void Kubrix::EnterPhysicsMode()
{
    SetChecked(ui.actionPhysics, true);
    pGLWindow->DrawBoundingBox = false;
    PhysicsDlg->DeletePlotPoints();
    // A new run: nothing of an earlier one (or another document's) stays
    // shown. The last texts of a run ended meanwhile are still queued.
    QCoreApplication::sendPostedEvents(PhysicsDlg, QEvent::MetaCall);
    PhysicsDlg->ui.OutputText->clear();
    PhysicsDlg->UpdateUI();
    PhysicsDlg->ui.PauseButton->setText("Pause");
    ViewPhysicsWindow(true);
    Sim.RequestBeginSim();
}

// The run ends, and its thread is waited for, before anything else changes.
void Kubrix::LeavePhysicsMode()
{
    Sim.EndSim();
    ViewPhysicsWindow(false);
    SetChecked(ui.actionPhysics, false);
    pGLWindow->DrawBoundingBox = true;
    PhysicsDlg->UpdateUI();
}

// Before the window's parts go: no step may run, nor call the panel or the
// window from the simulation thread, while they are destroyed.
void Kubrix::EndPhysicsRun()
{
    Sim.EndSim();
    disconnect(&Sim, nullptr, this, nullptr);
}

void Kubrix::PhysicsMode(bool entering) { EnterMode(entering ? MODE_PHYSICS : MODE_VIEW, false); }

void Kubrix::ViewPhysicsWindow(bool Visible)
{
    PhysicsDockWidget->setVisible(Visible);
    if (!Visible) return;
    // the run's panel takes the whole column, its trace included
    TabWithShownPanels(this, PhysicsDockWidget,
                       {WorkspaceDockWidget, PaletteDockWidget, MatPaletteDockWidget, BCsDockWidget, FEAInfoDockWidget});
    PhysicsDockWidget->raise();
}

// Runs on the simulation thread: reads only the panel's atomic choice.
void Kubrix::GetPlotRqdDataType(char* pRqdDataOut)
{
    if (pRqdDataOut) *pRqdDataOut = Dlg_Physics::PlotStatsFor(PhysicsDlg->PlotVariable, *pRqdDataOut);
}

// Read as File > Open reads an analysis document: aside first, so a bad file
// changes nothing, and replacing all of the document (its imported mesh too).
void Kubrix::ImportTSA()
{
    if (!MaybeSave()) return;
    EnterMode(MODE_VIEW, true);
    const QString path = ChooseFile(false, "Open Tessela Analysis", "Tessela Analysis Files (*.tsa *.dazuv)");
    if (!path.isEmpty()) ReadDocument(path);
}

// A copy in another format: the window still names the design, which Save writes.
void Kubrix::SaveTSA() { Sim.SaveTSA(); }

void Kubrix::DrawPhysicsScene()
{
    Sim.View->Draw(CurGLSelected, VoxObj.SectionView, VoxObj.CurLayer);
    if (VoxObj.SectionView) {
        VoxObj.SetV2DTop();
        VoxObj.DrawSectionPlane(false);
    }
}
