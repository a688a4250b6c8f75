// The two read-only information panels: the selected voxel and the imported
// mesh.

#ifndef KUBRIX_DLG_VOXINFO_H
#define KUBRIX_DLG_VOXINFO_H

#include <QWidget>

#include "ui_Dlg_MeshInfo.h"
#include "ui_Dlg_VoxInfo.h"

// Read-only text about the selected voxel. The owner answers the signals;
// nobody answering leaves the text empty.
class Dlg_VoxInfo : public QWidget {
    Q_OBJECT
public:
    explicit Dlg_VoxInfo(QWidget* parent = nullptr);
    Ui::VoxInfoDlg ui;

signals:
    void GetCurIndex(int* CurIndex);
    void GetDMInfoString(QString* Info);
    void GetVoxInfoString(int Index, QString* Info);

public slots:
    // Asks for the text only while the panel can be seen.
    void UpdateUI();
    void UpdateText();
};

// Read-only text about the imported mesh.
class Dlg_MeshInfo : public QWidget {
    Q_OBJECT
public:
    explicit Dlg_MeshInfo(QWidget* parent = nullptr);
    Ui::MeshInfoDlg ui;

signals:
    void GetCurIndex(int* CurIndex);
    void GetDMInfoString(QString* Info);
    void GetMeshInfoString(int Index, QString* Info);

public slots:
    void UpdateUI();
    void UpdateText();
};

#endif
