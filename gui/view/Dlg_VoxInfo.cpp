// Dlg_VoxInfo and Dlg_MeshInfo (see Dlg_VoxInfo.h).

#include "gui/view/Dlg_VoxInfo.h"

Dlg_VoxInfo::Dlg_VoxInfo(QWidget* parent) : QWidget(parent) { ui.setupUi(this); }

void Dlg_VoxInfo::UpdateUI()
{
    // A hidden panel skips the query; UpdateText still refreshes on demand.
    if (isVisible()) UpdateText();
}

void Dlg_VoxInfo::UpdateText()
{
    // index stays -1 and the text stays empty when no one answers; the index is passed unchanged
    // into the text request.
    int index = -1;
    emit GetCurIndex(&index);
    QString info;
    emit GetVoxInfoString(index, &info);
    ui.InfoLabel->setText(info);
}

Dlg_MeshInfo::Dlg_MeshInfo(QWidget* parent) : QWidget(parent) { ui.setupUi(this); }

void Dlg_MeshInfo::UpdateUI()
{
    if (isVisible()) UpdateText();
}

void Dlg_MeshInfo::UpdateText()
{
    int index = -1;
    emit GetCurIndex(&index);
    QString info;
    emit GetMeshInfoString(index, &info);
    ui.InfoLabel->setText(info);
}
