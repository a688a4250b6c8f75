// The boundary-condition panel: the environment's regions, their fixed
// degrees of freedom, loads and displacements, and the region presets.

#ifndef KUBRIX_DLG_BCS_H
#define KUBRIX_DLG_BCS_H

#include <QWidget>

#include <cstdint>
#include <vector>

#include "ui_Dlg_BCs.h"

class CVX_Environment;
class CVX_FRegion;
class Dlg_EditPrim;
class QDoubleValidator;
class QVX_Environment;

// The "Boundary Condition Editor": the list of regions of the environment with
// their fixed degrees of freedom, presets, adding, deleting, loading and
// saving, and the loads and displacements of the selected region. The Shape
// tab embeds the region's shape editor.
class Dlg_BCs : public QWidget {
    Q_OBJECT

public:
    explicit Dlg_BCs(QVX_Environment* pEnvIn, QWidget* parent = nullptr);
    ~Dlg_BCs() override;

    QVX_Environment* pEnv;
    int CurRegionIndex = -1;
    CVX_FRegion* CurRegion = nullptr;
    Dlg_EditPrim* PrimEditor;
    // A separate top-level window the main window hides on leaving the mode.
    QWidget* LocationWindow;

    Ui::BCDlg ui;

    // Appends the regions of preset n (0 "None" to 8 "Z Symmetry").
    static void AddPresetRegions(CVX_Environment& Env, int Number);
    // The preset whose regions these are, or -1 when they are none.
    static int MatchingPreset(const std::vector<CVX_FRegion>& Regions);

signals:
    void RequestUpdateGL();
    void RequestGLSelect(int NewGLIndex);
    void DoneEditing();

public slots:
    void AddBC();
    void DelCurBC();
    void SaveBCs();
    void LoadBCs();
    void BCrowChanged(int NewRow);
    void BCRowClicked();
    void ApplyExtSelection(int NewGLIndex);
    void ClickedFixAll();
    void ClickedFixNone();
    void ChangedXFixed(bool State);
    void ChangedYFixed(bool State);
    void ChangedZFixed(bool State);
    void ChangedTXFixed(bool State);
    void ChangedTYFixed(bool State);
    void ChangedTZFixed(bool State);
    void EditedXForce();
    void EditedYForce();
    void EditedZForce();
    void EditedXDisp();
    void EditedYDisp();
    void EditedZDisp();
    void EditedTXTorque();
    void EditedTYTorque();
    void EditedTZTorque();
    void EditedTXDisp();
    void EditedTYDisp();
    void EditedTZDisp();
    void ChangedTDisp(QString NewText);
    void ApplyPreset(int NewPreset);
    void DoneButtonClicked();
    void EditLocationClicked();
    void UpdateBCLists();

private:
    QDoubleValidator* Validator;

    void UpdateCurRegion();
    void ShowActivePreset();
    void UpdateModeTab(bool WithTexts);
    void SelectFirstRow();
    void SetFixed(uint8_t Bits, bool State);
    void ChangedRotFixed(uint8_t Bit, bool State);
    void EditedValue(QLineEdit* Edit, double Scale, double& Target, bool RefreshList);
};

#endif
