// The boundary conditions that go with the document: the start-up preset of
// a new one, and the .bcx read beside a document that has one.
#include "gui/app/Kubrix.h"

#include <QFileInfo>
#include <QStatusBar>

#include "gui/environment/Dlg_BCs.h"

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
