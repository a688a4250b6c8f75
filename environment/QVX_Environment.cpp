/*
 * Backs the GUI's boundary-condition file commands: each asks for a path, then loads or saves the
 * environment's regions, signalling panels after a load and warning on a failed save.
 */
#include "environment/QVX_Environment.h"

#include "model/QFileChoice.h"

QVX_Environment::QVX_Environment(QWidget* parent) : QWidget(parent) {}

void QVX_Environment::OpenBCs()
{
    const QString path = ChooseFile(false, "Open Boundary Conditions", "Tessela Boundary Condition Files (*.bcx)");
    // An empty path returns before loading, so BCsChanged is not emitted.
    if (path.isEmpty()) return;
    LoadBCX(path.toStdString());
    emit BCsChanged();
}

void QVX_Environment::SaveBCs()
{
    const QString path = ChooseFile(true, "Save Boundary Conditions", "DM Boundary Condition Files (*.bcx)");
    if (path.isEmpty()) return;
    std::string err;
    if (!SaveBCX(path.toStdString(), &err)) Warn("Warning", err);
}
