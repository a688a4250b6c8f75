#include "gui/app/Kubrix.h"

#include <QDockWidget>
#include <QFileInfo>
#include <QStatusBar>

#include "gui/environment/Dlg_BCs.h"

// The boundary-condition panel docks on the right and edits Env.
void Kubrix::CreateBCsDock()
{
    BCsDockWidget = new QDockWidget("BCs", this);
    BCsDockWidget->setObjectName("BCsDockWidget");
    BCsDockWidget->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    BCsDlg = new Dlg_BCs(&Env, BCsDockWidget);
    BCsDockWidget->setWidget(BCsDlg);
    addDockWidget(Qt::RightDockWidgetArea, BCsDockWidget);
    BCsDockWidget->hide();
    connect(BCsDockWidget->toggleViewAction(), SIGNAL(triggered(bool)), this, SLOT(BCsMode(bool)));
    connect(BCsDlg, SIGNAL(RequestUpdateGL()), this, SLOT(ReqGLUpdateAll()));
    connect(BCsDlg, SIGNAL(RequestGLSelect(int)), this, SLOT(SetGLSelected(int)));
    connect(BCsDlg, SIGNAL(DoneEditing()), this, SLOT(ViewMode()));
    connect(&Env, SIGNAL(BCsChanged()), BCsDlg, SLOT(UpdateBCLists()));
    // every edit of the panel asks for a redraw: the title then shows
    // whether the boundary conditions differ from their file
    connect(BCsDlg, SIGNAL(RequestUpdateGL()), this, SLOT(BCsEdited()));
    connect(&Env, SIGNAL(BCsChanged()), this, SLOT(BCsEdited()));
    connect(&Env, SIGNAL(Saved()), this, SLOT(BCsEdited()));
    // the panel's starting preset is where unsaved changes start from
    Env.MarkSaved();
}

CVX_Environment Kubrix::StartUpBCs() const
{
    CVX_Environment e;
    e.pObj = Env.pObj;
    Dlg_BCs::AddPresetRegions(e, 1);
    return e;
}

void Kubrix::ResetBCs()
{
    static_cast<CVX_Environment&>(Env) = StartUpBCs();
    Env.FilePath.clear();
    Env.MarkSaved();
    emit Env.BCsChanged();
}

void Kubrix::LoadDocumentBCs(const QString& DocPath)
{
    ResetBCs();
    const QString bcx = CompanionBCX(DocPath);
    if (!QFileInfo::exists(bcx)) return;
    if (Env.OpenBCs(bcx)) statusBar()->showMessage("Boundary conditions read from " + QFileInfo(bcx).fileName());
}

void Kubrix::EnterBCsMode()
{
    SetChecked(ui.actionBCs, true);
    BCsDlg->UpdateBCLists();
    ViewBCsWindow(true);
}

void Kubrix::LeaveBCsMode()
{
    ViewBCsWindow(false);
    if (BCsDlg->LocationWindow) BCsDlg->LocationWindow->hide();
}

void Kubrix::BCsMode(bool entering) { EnterMode(entering ? MODE_BCS : MODE_VIEW, false); }

void Kubrix::ViewBCsWindow(bool Visible)
{
    BCsDockWidget->setVisible(Visible);
    if (Visible) BCsDockWidget->raise();
    SetChecked(ui.actionBCs, Visible);
}
