// The physics sandbox: its panel, the simulator's wiring to the window and
// the view, starting and ending a run, and drawing it.
#include "gui/app/modes/PhysicsMode.h"

#include <QCoreApplication>
#include <QDockWidget>

#include "core/sim/VXS_SimView.h"
#include "gui/app/Kubrix.h"
#include "gui/environment/Dlg_BCs.h"
#include "gui/sim/Dlg_Physics.h"
#include "gui/view/QOpenGL.h"
#include "gui/view/SimViewDraw.h"

CPhysicsMode::CPhysicsMode(Kubrix& Window) : CMode(Window, MODE_PHYSICS, "Physics Sandbox") {}

// The simulator gets the GL view first. Then the dock and panel are built, and the simulator,
// view, panel and window are wired to each other. The panel sits straight in the dock and does not
// scroll.
void CPhysicsMode::CreatePanel()
{
    QVX_Sim& sim = W.Sim;
    CQOpenGL* view = W.pGLWindow;
    sim.GLView = view;
    ModeAction = W.ui.actionPhysics;
    QDockWidget* dock = W.PhysicsDockWidget = NewPanelDock(&W, "Physics Settings", "PhysicsDockWidget");
    Dlg_Physics* panel = W.PhysicsDlg = new Dlg_Physics(&sim, dock);
    dock->setWidget(panel);
    AddPanel(dock, SLOT(PhysicsMode(bool)));
    QObject::connect(panel, SIGNAL(RequestUpdateGL()), &W, SLOT(ReqGLUpdateAll()));

    // The four questions and the plot points run on the simulation thread
    // (direct); everything else reaches the GUI thread queued.
    QObject::connect(&sim, SIGNAL(UpdateText(QString)), panel, SLOT(SetStatusText(QString)));
    QObject::connect(&sim, SIGNAL(ReqGLUpdate()), &W, SLOT(ReqGLUpdateAll()));
    QObject::connect(&sim, SIGNAL(ReqUiUpdate()), panel, SLOT(UpdateUI()));
    // These slots fill the pointer they are given, so they must run before the emit returns. A
    // queued call would reach them after the simulator had already read the value.
    QObject::connect(&sim, SIGNAL(IsStatusTextVisible(bool*)), panel, SLOT(IsOutputVisible(bool*)),
                     Qt::DirectConnection);
    QObject::connect(&sim, SIGNAL(IsPlotVisible(bool*)), panel, SLOT(IsPlotVisible(bool*)), Qt::DirectConnection);
    QObject::connect(&sim, SIGNAL(GetPlotRqdStats(char*)), &W, SLOT(GetPlotRqdDataType(char*)),
                     Qt::DirectConnection);
    QObject::connect(&sim, SIGNAL(ReqAddPlotPoint(double)), panel, SLOT(AddPlotPoint(double)),
                     Qt::DirectConnection);
    QObject::connect(&sim, SIGNAL(SimEndedInternally(QString)), panel, SLOT(UpdateUI()));
    QObject::connect(&sim, SIGNAL(StartExternalGLUpdate(int)), view, SLOT(StartAutoRedraw(int)));
    QObject::connect(&sim, SIGNAL(StopExternalGLUpdate()), view, SLOT(StopAutoRedraw()));
    QObject::connect(&sim, SIGNAL(ResizeGLWindow(int, int)), &W, SLOT(ResizeGlWindowArea(int, int)));
    QObject::connect(&sim, SIGNAL(ResetGLWindow()), &W, SLOT(ResetGlWindowArea()));
    QObject::connect(&sim, SIGNAL(BCsChanged()), W.BCsDlg, SLOT(UpdateBCLists()));
    // The view asks the simulator through pointers too: for its camera target, whether frames are
    // saved and where. Each is answered during the emit.
    QObject::connect(view, SIGNAL(FindCamTarget(Vec3D<>*)), &sim, SLOT(GetCoM(Vec3D<>*)), Qt::DirectConnection);
    QObject::connect(view, SIGNAL(WantAutoSaveFrames(bool*)), &sim, SLOT(WantFramesAutoSaved(bool*)),
                     Qt::DirectConnection);
    QObject::connect(view, SIGNAL(GetFrameFilePath(QString*)), &sim, SLOT(AutoSavePath(QString*)),
                     Qt::DirectConnection);

    // The toolbar action and the dock's own entry reach the same window slot.
    QObject::connect(W.ui.actionPhysics, SIGNAL(triggered(bool)), &W, SLOT(PhysicsMode(bool)));
}

// The bounding box is hidden for the run; Restore shows it again.
void CPhysicsMode::Prepare()
{
    Dlg_Physics* panel = W.PhysicsDlg;
    W.pGLWindow->DrawBoundingBox = false;
    panel->DeletePlotPoints();
    // A new run: nothing of an earlier one (or another document's) stays
    // shown. The last texts of a run ended meanwhile are still queued.
    QCoreApplication::sendPostedEvents(panel, QEvent::MetaCall);
    panel->ui.OutputText->clear();
    panel->UpdateUI();
    panel->ui.PauseButton->setText("Pause");
}

// Enter calls this after the panel is shown, so a new run starts into a panel that Prepare has
// already cleared.
void CPhysicsMode::Begin() { W.Sim.RequestBeginSim(); }

// Runs from Leave before the panel is hidden and before Restore touches the view or the panel.
void CPhysicsMode::End() { W.Sim.EndSim(); }

void CPhysicsMode::Restore()
{
    W.pGLWindow->DrawBoundingBox = true;
    W.PhysicsDlg->UpdateUI();
}

// Besides ending the run, every connection from the simulator to the window is cut. No late signal
// can then reach a window that is being taken apart.
void CPhysicsMode::EndRun()
{
    W.Sim.EndSim();
    QObject::disconnect(&W.Sim, nullptr, &W, nullptr);
}

// FastMode is not used. The run is drawn from the simulator's view with the window's selection,
// and in section view with the current layer. The section plane is then drawn over it from the top
// 2D view.
void CPhysicsMode::Draw(bool /*FastMode*/)
{
    CQDM_Edit& obj = W.VoxObj;
    DrawSimView(*W.Sim.View, W.CurGLSelected, obj.SectionView, obj.CurLayer);
    if (obj.SectionView) {
        obj.SetV2DTop();
        obj.DrawSectionPlane(false);
    }
}

void CPhysicsMode::DrawOverlay() { W.Sim.DrawColorLegend(); }

// The mouse reaches the simulator as 3D points, which WantsCoord3D makes the view supply.
void CPhysicsMode::LMouseDown(const Vec3D<>& p, bool /*IsCtrl*/) { W.Sim.LMouseDown(p); }
void CPhysicsMode::LMouseDownMove(const Vec3D<>& p) { W.Sim.LMouseDownMove(p); }
void CPhysicsMode::LMouseUp(const Vec3D<>& p) { W.Sim.LMouseUp(p); }
