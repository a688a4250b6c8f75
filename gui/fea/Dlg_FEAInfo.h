// The FEA panel: view mode, component, display options and the result texts.
#ifndef KUBRIX_DLG_FEAINFO_H
#define KUBRIX_DLG_FEAINFO_H

#include <QString>
#include <QWidget>

#include "ui_Dlg_FEAInfo.h"

class QVX_FEA;

// The FEA panel: which result quantity and component the view shows, the
// deflection exaggeration, the transparency threshold and the section
// height, and the information text of the analysis or of the picked voxel.
// It edits the display fields of its analysis directly and asks the window
// to redraw; the picked voxel and the texts come through signals.
class Dlg_FEAInfo : public QWidget {
    Q_OBJECT
public:
    explicit Dlg_FEAInfo(QVX_FEA* pFEAIn, QWidget* parent = nullptr);

    QVX_FEA* pFEA;
    Ui::FEAInfoDlg ui;

signals:
    void RequestUpdateGL();
    void GetCurIndex(int* CurIndex);
    void GetFEAInfoString(QString* Info);
    void GetFEAInfoString(int Index, QString* Info);
    void DoneAnalyzing();

public slots:
    void ApplyPreset(int NewPreset);
    void ChangedDeflection(int NewDef);
    void ChangedSection(int NewSec);
    void ChangedIso(int NewIso);
    void SetDirToX();
    void SetDirToY();
    void SetDirToZ();
    void SetDirToMax();
    void UpdateUI();
    void UpdateText();
    void DoneButtonPressed() { emit DoneAnalyzing(); }
};

#endif
