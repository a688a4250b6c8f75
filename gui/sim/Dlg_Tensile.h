// The tensile-test panel: the test's settings, Start, and the table and
// curve of the last result.

#ifndef KUBRIX_DLG_TENSILE_H
#define KUBRIX_DLG_TENSILE_H

#include <QWidget>

#include "gui/sim/QVX_TensileTest.h"
#include "ui_Dlg_Tensile.h"

class CVX_Sim;
class QGroupBox;
class QLabel;
class QSimplePlot;
class QTableWidget;

// The tensile-test panel: load steps, mixing distances, the convergence
// preset (or a manual threshold) and the mixing model; Start runs the test
// of the main simulator's design, Done leaves the mode.
class Dlg_Tensile : public QWidget {
    Q_OBJECT
public:
    enum { PRESET_FAST = 0, PRESET_BALANCED = 1, PRESET_ACCURATE = 2, PRESET_MANUAL = 3 };

    explicit Dlg_Tensile(CVX_Sim* pSimIn, QWidget* parent = nullptr);

    QVX_TensileTest TensileTest;
    CVX_Sim* pSim;
    int Preset = PRESET_BALANCED;
    Ui::TensileDlg ui;

    // The divisor of the motion at the first kinetic-energy peak for Fast,
    // Balanced and Accurate.
    static double PresetDivisor(int Preset);

    // The result of the last test that ran: a line saying how it ended and
    // where it was saved, the table as the file has it, and the curve
    // (stress against strain for a standard specimen, else the first
    // displaced region's force against its displacement). Hidden until a
    // test has run.
    QGroupBox* ResultGroup = nullptr;
    QLabel* ResultLabel = nullptr;
    QLabel* CurveLabel = nullptr;
    QTableWidget* ResultTable = nullptr;
    QSimplePlot* ResultPlot = nullptr;
    // Fills the result controls from TensileTest's rows.
    void ShowResults();

signals:
    void DoneTensileTesting();

public slots:
    void StartTest();
    void UpdateUI();
    void ClickedFastRadio();
    void ClickedBalancedRadio();
    void ClickedAccurateRadio();
    void ClickedManualRadio();
    void DoneButtonPressed() { emit DoneTensileTesting(); }
};

#endif
