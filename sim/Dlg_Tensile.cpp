/*
 * Qt panel that gathers parameters for a tensile test and runs it. The preset radios only set
 * Preset, and UpdateUI mirrors it into the radios and the threshold edit. StartTest reads every
 * edit, sets TensileTest to either an automatic threshold with the preset's divisor or the typed
 * threshold in manual mode, and then runs BeginTensileTest to completion.
 */
#include "sim/Dlg_Tensile.h"

#include <QDoubleValidator>

#include "sim/VX_Sim.h"

Dlg_Tensile::Dlg_Tensile(CVX_Sim* pSimIn, QWidget* parent) : QWidget(parent), pSim(pSimIn)
{
    ui.setupUi(this);
    // Each validator is parented to its own edit.
    for (QLineEdit* e : {ui.MixXEdit, ui.MixYEdit, ui.MixZEdit, ui.ThresholdEdit, ui.ExponentEdit})
        e->setValidator(new QDoubleValidator(e));
    // Default threshold shown in the edit, which only manual mode can change.
    ui.ThresholdEdit->setText(QString::number(1e-7, 'g', 6));
    // the mixing model is stored but does not change the blending yet
    ui.MixModelGroup->hide();

    connect(ui.FastRadio, SIGNAL(clicked()), this, SLOT(ClickedFastRadio()));
    connect(ui.BalancedRadio, SIGNAL(clicked()), this, SLOT(ClickedBalancedRadio()));
    connect(ui.AccurateRadio, SIGNAL(clicked()), this, SLOT(ClickedAccurateRadio()));
    connect(ui.ManualRadio, SIGNAL(clicked()), this, SLOT(ClickedManualRadio()));
    connect(ui.StartButton, SIGNAL(clicked()), this, SLOT(StartTest()));
    connect(ui.DoneButton, SIGNAL(clicked()), this, SLOT(DoneButtonPressed()));
    UpdateUI();
}

// Divisor for the automatic threshold: 0.02 for fast, 2.0 for accurate, and 0.2 for balanced and
// any other preset.
double Dlg_Tensile::PresetDivisor(int Preset)
{
    switch (Preset) {
    case PRESET_FAST: return 0.02;
    case PRESET_ACCURATE: return 2.0;
    default: return 0.2;
    }
}

void Dlg_Tensile::StartTest()
{
    // 1 for exponential, 2 for polynomial, 0 when neither is checked.
    const int model = ui.ExponentialRadio->isChecked() ? 1 : ui.PolynomialRadio->isChecked() ? 2 : 0;
    const Vec3D<> mix(ui.MixXEdit->text().toDouble(), ui.MixYEdit->text().toDouble(), ui.MixZEdit->text().toDouble());
    const double exponent = ui.ExponentEdit->text().toDouble();
    const double threshold = ui.ThresholdEdit->text().toDouble();
    const int steps = ui.NumStepsSpin->value();
    // The typed threshold is passed in every case, but only manual mode turns the automatic
    // threshold off.
    if (Preset == PRESET_MANUAL) {
        TensileTest.AutoThreshold = false;
    } else {
        TensileTest.ThresholdDivisor = PresetDivisor(Preset);
        TensileTest.AutoThreshold = true;
    }
    // no second start while the test runs behind its dialog
    setEnabled(false);
    // The mixing radii are divided by 1000 before use, e.g. 5 becomes 0.005.
    TensileTest.BeginTensileTest(pSim, steps, threshold, mix / 1000, model, exponent);
    setEnabled(true);
}

void Dlg_Tensile::UpdateUI()
{
    ui.FastRadio->setChecked(Preset == PRESET_FAST);
    ui.BalancedRadio->setChecked(Preset == PRESET_BALANCED);
    ui.AccurateRadio->setChecked(Preset == PRESET_ACCURATE);
    ui.ManualRadio->setChecked(Preset == PRESET_MANUAL);
    // The threshold is typed only in manual mode; presets compute it.
    ui.ThresholdEdit->setEnabled(Preset == PRESET_MANUAL);
}

void Dlg_Tensile::ClickedFastRadio()
{
    Preset = PRESET_FAST;
    UpdateUI();
}

void Dlg_Tensile::ClickedBalancedRadio()
{
    Preset = PRESET_BALANCED;
    UpdateUI();
}

void Dlg_Tensile::ClickedAccurateRadio()
{
    Preset = PRESET_ACCURATE;
    UpdateUI();
}

void Dlg_Tensile::ClickedManualRadio()
{
    Preset = PRESET_MANUAL;
    UpdateUI();
}
