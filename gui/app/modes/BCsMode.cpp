// Boundary conditions: the panel that edits the window's Env and the regions
// drawn over the object they act on.
#include "gui/app/modes/BCsMode.h"

#include <QDockWidget>

#include "gui/app/Kubrix.h"
#include "gui/environment/Dlg_BCs.h"
#include "gui/view/RegionDraw.h"

CBCsMode::CBCsMode(Kubrix& Window) : CMode(Window, MODE_BCS, "Boundary Conditions") {}

void CBCsMode::CreatePanel()
{
    ModeAction = W.ui.actionBCs;
    QDockWidget* dock = W.BCsDockWidget = NewPanelDock(&W, "BCs", "BCsDockWidget");
    W.BCsDlg = new Dlg_BCs(&W.Env, dock);
    dock->setWidget(W.BCsDlg);
    AddPanel(dock, SLOT(BCsMode(bool)));
    QObject::connect(W.BCsDlg, SIGNAL(RequestUpdateGL()), &W, SLOT(ReqGLUpdateAll()));
    QObject::connect(W.BCsDlg, SIGNAL(RequestGLSelect(int)), &W, SLOT(SetGLSelected(int)));
    QObject::connect(W.BCsDlg, SIGNAL(DoneEditing()), &W, SLOT(ViewMode()));
    QObject::connect(&W.Env, SIGNAL(BCsChanged()), W.BCsDlg, SLOT(UpdateBCLists()));
    // every edit of the panel asks for a redraw: the title then shows
    // whether the boundary conditions differ from their file
    QObject::connect(W.BCsDlg, SIGNAL(RequestUpdateGL()), &W, SLOT(BCsEdited()));
    QObject::connect(&W.Env, SIGNAL(BCsChanged()), &W, SLOT(BCsEdited()));
    QObject::connect(&W.Env, SIGNAL(Saved()), &W, SLOT(BCsEdited()));
    // the panel's starting preset is where unsaved changes start from
    W.Env.MarkSaved();
}

void CBCsMode::Prepare() { W.BCsDlg->UpdateBCLists(); }

void CBCsMode::Restore()
{
    if (W.BCsDlg->LocationWindow) W.BCsDlg->LocationWindow->hide();
}

// the regions over the object they act on
void CBCsMode::Draw(bool FastMode)
{
    W.VoxObj.DrawSceneView(FastMode);
    DrawRegions(W.Env, W.CurGLSelected);
}
