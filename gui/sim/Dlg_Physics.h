// The physics sandbox panel: run controls, simulator and environment
// settings, display choices, status text and trace plot.

#ifndef KUBRIX_DLG_PHYSICS_H
#define KUBRIX_DLG_PHYSICS_H

#include <QString>
#include <QTimer>
#include <QWidget>
#include <array>
#include <atomic>

#include "ui_Dlg_Physics.h"

class CVX_Sim;
class QVX_Sim;
class QSimplePlot;
class QCheckBox;
class QSpinBox;

// The physics sandbox panel: starts, pauses, resets and records the run,
// edits the simulator's and the environment's settings while it runs,
// chooses what the view shows, shows the status text and a trace plot.
//
// IsOutputVisible, IsPlotVisible and AddPlotPoint are called on the
// simulation thread; they read only atomics and the simulator's own state,
// and the plot guards its data.
class Dlg_Physics : public QWidget {
    Q_OBJECT
public:
    explicit Dlg_Physics(QVX_Sim* pSim, QWidget* parent = nullptr);

    QVX_Sim* Sim;
    QSimplePlot* Plot;
    QTimer PlotTimer;
    std::atomic<int> PlotVariable{0}, PlotDirection{0};
    Ui::PhysicsDlg ui;
    QCheckBox* VtkSeriesCheck = nullptr;
    QSpinBox* VtkEverySpin = nullptr;

    // slider positions and values: the panel's mappings, shared with tests
    static int DtSliderPos(double DtFrac);
    static double DtFromSlider(int v) { return v / 500.0; }
    static int BondDampSliderPos(double z);
    static double BondDampFromSlider(int v) { return v / 50.0; }
    static int GndDampSliderPos(double z);
    static double GndDampFromSlider(int v);
    static int ColDampSliderPos(double z) { return BondDampSliderPos(z); }
    static double ColDampFromSlider(int v) { return v / 50.0; }
    static int MaxVelSliderPos(double v);
    static double MaxVelFromSlider(int v) { return v / 400.0; }
    static QString StopUnits(int Type);
    // the value a stop condition type starts with (index = type)
    static std::array<double, 7> DefaultStopValues() { return {0, 10000, 1, 10, 1e-6, 1e-6, 1e-6}; }
    // the statistics the loop gathers for a plot variable (char bits)
    static char PlotStatsFor(int Variable, char Current);
    // What the trace plots of S for a variable and direction (indices of
    // the two lists), in the unit PlotUnit names. A selected voxel (lattice
    // index, -1 none) is plotted alone; otherwise the voxel that reads the
    // most. Displacement and angle are from the start of the run.
    static double PlotValue(const CVX_Sim& S, int Variable, int Direction, int Selected);
    static QString PlotUnit(int Variable);

signals:
    void RequestUpdateGL();

public slots:
    void SetStatusText(QString Text);
    void ApplyVoxSelection(int NewSel);
    void AddPlotPoint(double Time);
    void DeletePlotPoints();
    void UpdateUI();
    void UpdatePlot();

    void UseEquilibriumCheckChanged(bool State);
    void UseFDMCheckChanged(bool State);
    void StopSelectChanged(int Index);
    void StopValueEditChanged();
    void dtSliderChanged(int Value);
    void dtEditChanged();
    void BondDampSliderChanged(int Value);
    void BondDampEditChanged();
    void GNDDampSliderChanged(int Value);
    void GNDDampEditChanged();
    void ColDampSliderChanged(int Value);
    void ColDampEditChanged();
    void MaxVelLimitSliderChanged(int Value);
    void UseSelfColCheckChanged(bool State);
    void UseMaxVelLimitCheckChanged(bool State);
    void UseVolEffectsCheckChanged(bool State);
    void UseTempCheckChanged(bool State);
    void TempSliderChanged(int Value);
    void TempEditChanged();
    void VaryTempCheckChanged(bool State);
    void TempPerSliderChanged(int Value);
    void TempPerEditChanged();
    void UseGravCheckChanged(bool State);
    void GravSliderChanged(int Value);
    void GravEditChanged();
    void UseFloorCheckChanged(bool State);
    void DisplayDisableChanged(bool State);
    void DisplayVoxChanged(bool State);
    void DisplayConChanged(bool State);
    void VoxDiscreteChanged(bool State);
    void VoxDeformedChanged(bool State);
    void VoxSmoothChanged(bool State);
    void ForcesCheckChanged(bool State);
    void LCsCheckChanged(bool State);
    void CTypeChanged(bool State) { SetColorMode(State, 0); }
    void CKinEChanged(bool State) { SetColorMode(State, 1); }
    void CDispChanged(bool State) { SetColorMode(State, 2); }
    void CStateChanged(bool State) { SetColorMode(State, 3); }
    void CStrainEChanged(bool State) { SetColorMode(State, 4); }
    void CStrainChanged(bool State) { SetColorMode(State, 5); }
    void CStressChanged(bool State) { SetColorMode(State, 6); }
    void CPressureChanged(bool State) { SetColorMode(State, 7); }
    void CoMCheckChanged(bool State);
    void VarComboChanged(int Index);
    void DirComboChanged(int Index);
    void LogEachCheckChanged(bool State);
    void ClickedPause();
    void ClickedReset();
    void ClickedRecord(bool On);
    void ClickedRecord() { ClickedRecord(ui.RecordButton->isChecked()); }
    void ClickedSaveData();
    // "Record VTK series": asks where, then the loop writes a state every
    // VtkEverySpin steps (see QVX_Sim::StartVtkSeries); unchecked, it stops.
    void ClickedVtkSeries(bool On);
    void IsOutputVisible(bool* pVisible);
    void IsPlotVisible(bool* pVisible);

private:
    // the value of each stop condition type, kept while another is chosen
    std::array<double, 7> StopValues = DefaultStopValues();
    // written on the GUI thread, read by the simulation thread
    std::atomic<bool> OutputVisible{false}, PlotVisible{false};
    void RefreshVisibility();
    void SetViewMode(bool State, int Mode);
    void SetVoxelStyle(bool State, int Style);
    void SetColorMode(bool State, int Mode);
    void ShowViewChange();
    double EditValue(QLineEdit* Edit, bool* pOk = nullptr) const;
};

#endif
