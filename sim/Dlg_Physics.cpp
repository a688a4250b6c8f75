/*
 * Qt panel that shows and edits the simulator's settings, its display options and a live plot of
 * one chosen quantity. Each control slot writes through Sim->ChangeSettings or
 * Sim->SetFeatureSafe, and most then call UpdateUI, which reads one settings snapshot back and
 * sets every control while their signals are blocked, so edits never echo back into the simulator.
 * The simulation thread adds plot points through AddPlotPoint between steps. A 33 ms timer on the
 * GUI side sizes and redraws the plot. Widget visibility is cached by RefreshVisibility on the GUI
 * side so the loop side can read it as plain booleans through IsOutputVisible and IsPlotVisible.
 */
#include "sim/Dlg_Physics.h"

#include <QDoubleValidator>
#include <QScrollBar>
#include <QSignalBlocker>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "sim/QSimplePlot.h"
#include "sim/QVX_Sim.h"
#include "sim/VXS_SimView.h"

namespace {

// nearest integer, halves upwards
int Round(double x) { return static_cast<int>(std::floor(x + 0.5)); }

// Three significant digits in Qt's 'g' format, e.g. 0.12345 gives "0.123" and 1234 gives
// "1.23e+03", so edits stay short whatever the magnitude.
QString N3(double v) { return QString::number(v, 'g', 3); }

}  // namespace

// 500 slider positions per unit of DtFrac, e.g. 0.9 gives position 450.
int Dlg_Physics::DtSliderPos(double DtFrac) { return Round(DtFrac * 500); }
// 50 positions per unit of damping ratio, e.g. z = 0.1 gives 5.
int Dlg_Physics::BondDampSliderPos(double z) { return Round(z * 50); }
// Logarithmic scale with 25 positions per decade, where position 0 would stand for 1e-5: z = 1
// gives (0 + 5) * 25 = 125 and z = 0.01 gives 75. Zero or negative z maps to position 0.
int Dlg_Physics::GndDampSliderPos(double z) { return z > 0 ? Round((std::log10(z) + 5) * 25) : 0; }
// Inverse of GndDampSliderPos: 125 gives 10^0 = 1 and 75 gives 0.01. Position 0 yields exactly
// zero damping, not 1e-5.
double Dlg_Physics::GndDampFromSlider(int v) { return v == 0 ? 0.0 : std::pow(10.0, v / 25.0 - 5); }
// 400 positions per unit, e.g. a limit of 0.1 gives 40.
int Dlg_Physics::MaxVelSliderPos(double v) { return Round(v * 400); }

// Text for the units label next to the stop value. Type 0 and any unknown type get an empty label.
QString Dlg_Physics::StopUnits(int Type)
{
    switch (Type) {
    case 1:
    case 3: return "#";
    case 2: return "Sec";
    case 4:
    case 5: return "Avg mJ/Vox/500 ts";
    case 6: return "Max mm/timestep";
    default: return "";
    }
}

// Maps a plot variable to the statistic bits the simulator must compute for it. Variable 4 needs
// both energies. Variable 1 and any unknown index keep Current unchanged.
char Dlg_Physics::PlotStatsFor(int Variable, char Current)
{
    switch (Variable) {
    case 0: return CVX_Sim::StatDisplacement;
    case 2: return CVX_Sim::StatKineticEnergy;
    case 3: return CVX_Sim::StatStrainEnergy;
    case 4: return CVX_Sim::StatKineticEnergy | CVX_Sim::StatStrainEnergy;
    case 5: return CVX_Sim::StatMaxVelocity;
    default: return Current;
    }
}

// Builds the plot and validators, wires every control, starts the redraw timer and ends with
// UpdateUI so the controls show the simulator's current state.
Dlg_Physics::Dlg_Physics(QVX_Sim* pSim, QWidget* parent) : QWidget(parent), Sim(pSim)
{
    ui.setupUi(this);
    Plot = new QSimplePlot(this);
    Plot->setMinimumHeight(120);
    ui.PlotLayout->addWidget(Plot);
    // Validators are parented to the dialog so they go with it. With a validator set, Qt emits
    // editingFinished only for acceptable text.
    for (QLineEdit* e : {ui.dtEdit, ui.BondDampEdit, ui.GNDDampEdit, ui.ColDampEdit, ui.TempEdit, ui.TempPerEdit,
                         ui.GravEdit, ui.StopValueEdit})
        e->setValidator(new QDoubleValidator(this));

    connect(ui.PauseButton, SIGNAL(clicked()), this, SLOT(ClickedPause()));
    connect(ui.ResetButton, SIGNAL(clicked()), this, SLOT(ClickedReset()));
    connect(ui.RecordButton, SIGNAL(clicked()), this, SLOT(ClickedRecord()));
    connect(ui.UseEquilibriumCheck, SIGNAL(clicked(bool)), this, SLOT(UseEquilibriumCheckChanged(bool)));
    connect(ui.UseFDMCheck, SIGNAL(clicked(bool)), this, SLOT(UseFDMCheckChanged(bool)));
    connect(ui.StopSelectCombo, SIGNAL(activated(int)), this, SLOT(StopSelectChanged(int)));
    connect(ui.StopValueEdit, SIGNAL(editingFinished()), this, SLOT(StopValueEditChanged()));
    connect(ui.dtSlider, SIGNAL(valueChanged(int)), this, SLOT(dtSliderChanged(int)));
    connect(ui.dtEdit, SIGNAL(editingFinished()), this, SLOT(dtEditChanged()));
    connect(ui.BondDampSlider, SIGNAL(valueChanged(int)), this, SLOT(BondDampSliderChanged(int)));
    connect(ui.BondDampEdit, SIGNAL(editingFinished()), this, SLOT(BondDampEditChanged()));
    connect(ui.GNDDampSlider, SIGNAL(valueChanged(int)), this, SLOT(GNDDampSliderChanged(int)));
    connect(ui.GNDDampEdit, SIGNAL(editingFinished()), this, SLOT(GNDDampEditChanged()));
    connect(ui.ColDampSlider, SIGNAL(valueChanged(int)), this, SLOT(ColDampSliderChanged(int)));
    connect(ui.ColDampEdit, SIGNAL(editingFinished()), this, SLOT(ColDampEditChanged()));
    connect(ui.MaxVelLimitSlider, SIGNAL(valueChanged(int)), this, SLOT(MaxVelLimitSliderChanged(int)));
    connect(ui.UseSelfColCheck, SIGNAL(clicked(bool)), this, SLOT(UseSelfColCheckChanged(bool)));
    connect(ui.UseMaxVelLimitCheck, SIGNAL(clicked(bool)), this, SLOT(UseMaxVelLimitCheckChanged(bool)));
    connect(ui.UseVolEffectsCheck, SIGNAL(clicked(bool)), this, SLOT(UseVolEffectsCheckChanged(bool)));
    connect(ui.UseTempCheck, SIGNAL(clicked(bool)), this, SLOT(UseTempCheckChanged(bool)));
    connect(ui.TempSlider, SIGNAL(valueChanged(int)), this, SLOT(TempSliderChanged(int)));
    connect(ui.TempEdit, SIGNAL(editingFinished()), this, SLOT(TempEditChanged()));
    connect(ui.VaryTempCheck, SIGNAL(clicked(bool)), this, SLOT(VaryTempCheckChanged(bool)));
    connect(ui.TempPerSlider, SIGNAL(valueChanged(int)), this, SLOT(TempPerSliderChanged(int)));
    connect(ui.TempPerEdit, SIGNAL(editingFinished()), this, SLOT(TempPerEditChanged()));
    connect(ui.UseGravCheck, SIGNAL(clicked(bool)), this, SLOT(UseGravCheckChanged(bool)));
    connect(ui.GravSlider, SIGNAL(valueChanged(int)), this, SLOT(GravSliderChanged(int)));
    connect(ui.GravEdit, SIGNAL(editingFinished()), this, SLOT(GravEditChanged()));
    connect(ui.UseFloorCheck, SIGNAL(clicked(bool)), this, SLOT(UseFloorCheckChanged(bool)));
    connect(ui.DisplayDisableRadio, SIGNAL(clicked(bool)), this, SLOT(DisplayDisableChanged(bool)));
    connect(ui.DisplayVoxRadio, SIGNAL(clicked(bool)), this, SLOT(DisplayVoxChanged(bool)));
    connect(ui.DisplayConRadio, SIGNAL(clicked(bool)), this, SLOT(DisplayConChanged(bool)));
    connect(ui.VoxDiscreteRadio, SIGNAL(clicked(bool)), this, SLOT(VoxDiscreteChanged(bool)));
    connect(ui.VoxDeformedRadio, SIGNAL(clicked(bool)), this, SLOT(VoxDeformedChanged(bool)));
    connect(ui.VoxSmoothRadio, SIGNAL(clicked(bool)), this, SLOT(VoxSmoothChanged(bool)));
    connect(ui.ForcesCheck, SIGNAL(clicked(bool)), this, SLOT(ForcesCheckChanged(bool)));
    connect(ui.LCsCheck, SIGNAL(clicked(bool)), this, SLOT(LCsCheckChanged(bool)));
    connect(ui.CTypeRadio, SIGNAL(clicked(bool)), this, SLOT(CTypeChanged(bool)));
    connect(ui.CKinERadio, SIGNAL(clicked(bool)), this, SLOT(CKinEChanged(bool)));
    connect(ui.CDispRadio, SIGNAL(clicked(bool)), this, SLOT(CDispChanged(bool)));
    connect(ui.CStateRadio, SIGNAL(clicked(bool)), this, SLOT(CStateChanged(bool)));
    connect(ui.CStrainERadio, SIGNAL(clicked(bool)), this, SLOT(CStrainEChanged(bool)));
    connect(ui.CStrainRadio, SIGNAL(clicked(bool)), this, SLOT(CStrainChanged(bool)));
    connect(ui.CStressRadio, SIGNAL(clicked(bool)), this, SLOT(CStressChanged(bool)));
    connect(ui.CPressureRadio, SIGNAL(clicked(bool)), this, SLOT(CPressureChanged(bool)));
    connect(ui.CoMCheck, SIGNAL(clicked(bool)), this, SLOT(CoMCheckChanged(bool)));
    connect(ui.VariableCombo, SIGNAL(activated(int)), this, SLOT(VarComboChanged(int)));
    connect(ui.DirectionCombo, SIGNAL(activated(int)), this, SLOT(DirComboChanged(int)));
    connect(ui.LogEachCheck, SIGNAL(clicked(bool)), this, SLOT(LogEachCheckChanged(bool)));
    connect(ui.SaveDataButton, SIGNAL(clicked()), this, SLOT(ClickedSaveData()));

    // Redraws come from this timer on the GUI thread, not from the simulation thread that adds the
    // points.
    connect(&PlotTimer, SIGNAL(timeout()), this, SLOT(UpdatePlot()));
    // 33 ms is about 30 redraws per second.
    PlotTimer.start(33);
    UpdateUI();
}

double Dlg_Physics::EditValue(QLineEdit* Edit, bool* pOk) const { return Edit->text().toDouble(pOk); }

// ------------------------------------------------------------------ loop side

void Dlg_Physics::RefreshVisibility()
{
    // Widgets may only be queried on the GUI thread, so their visibility is cached here for the
    // loop side.
    OutputVisible = ui.OutputText->isVisible();
    PlotVisible = Plot->isVisible();
}

void Dlg_Physics::IsOutputVisible(bool* pVisible)
{
    // A null pointer is accepted and left untouched.
    if (pVisible) *pVisible = OutputVisible;
}

void Dlg_Physics::IsPlotVisible(bool* pVisible)
{
    if (pVisible) *pVisible = PlotVisible;
}

// On the simulation thread, between two steps.
void Dlg_Physics::AddPlotPoint(double Time)
{
    // Both selections are read once, so one point never mixes a variable with a direction chosen
    // mid-call.
    const int var = PlotVariable, dir = PlotDirection;
    // SelectedVoxel is a lattice index. It is mapped through LatticeToSim, and both lookups are
    // range-checked, so -1 or a stale selection leaves v null.
    const int sel = Sim->SelectedVoxel;
    const CVXS_SimVoxel* v = nullptr;
    if (sel >= 0 && sel < static_cast<int>(Sim->LatticeToSim.size())) {
        const int s = Sim->LatticeToSim[static_cast<size_t>(sel)];
        if (s >= 0 && s < static_cast<int>(Sim->Voxels.size())) v = &Sim->Voxels[static_cast<size_t>(s)];
    }
    // Direction 1, 2 and 3 pick x, y and z. Direction 0 yields 0 for any vector component.
    auto component = [dir](const Vec3D<>& a) { return dir == 1 ? a.x : dir == 2 ? a.y : dir == 3 ? a.z : 0.0; };
    double value = 0;
    switch (var) {
    case 0:
        // With a voxel this is its displacement from the start position along the chosen axis.
        // Without one it is the simulator's mean step travel, as a norm when direction is 0.
        if (v)
            value = component(v->Pos - v->StartPos);
        else
            value = dir == 0 ? Sim->MeanStepTravelNorm : component(Sim->MeanStepTravel);
        break;
    case 1:
        // The rotation vector needs a selected voxel; without one the point is 0.
        if (v) value = component(v->Orientation.RotationVector());
        break;
    case 2: value = Sim->TotalKE; break;
    case 3: value = Sim->TotalStrainEnergy; break;
    case 4: value = Sim->TotalKE + Sim->TotalStrainEnergy; break;
    // Maximum velocity times the time step gives the largest distance travelled in one step.
    case 5: value = Sim->MaxVoxelVelocity * Sim->Dt; break;
    default: break;
    }
    Plot->AddPoint(Time, value);
}

// ------------------------------------------------------------------ GUI side

void Dlg_Physics::SetStatusText(QString Text)
{
    // setPlainText scrolls back to the top, so the scroll position is saved and restored around
    // it. While the user holds the scroll slider, the update is skipped entirely.
    QScrollBar* bar = ui.OutputText->verticalScrollBar();
    if (bar->isSliderDown()) return;  // the user is reading: keep what is shown
    const int pos = bar->value();
    ui.OutputText->setPlainText(Text);
    bar->setValue(pos);
}

void Dlg_Physics::ApplyVoxSelection(int NewSel)
{
    // Old points belong to the previous voxel, so the plot is emptied before the selection
    // changes.
    Plot->Clear();
    Sim->SelectedVoxel = NewSel;
}

void Dlg_Physics::DeletePlotPoints()
{
    Plot->Clear();
    Plot->update();
}

void Dlg_Physics::UpdatePlot()
{
    RefreshVisibility();
    if (!PlotVisible) return;
    // an interval of 0 counts as 1 ms; the plot spans about five seconds
    const float interval = Sim->PlotInterval;
    const double ms = interval > 0 ? interval : 1.0;
    Plot->SetMaxPoints(static_cast<int>(std::min(5000.0 / ms, 1e9)));
    Plot->update();
}

void Dlg_Physics::UpdateUI()
{
    RefreshVisibility();
    // Mirroring the state must not write it back through the controls' own
    // signals.
    std::vector<std::unique_ptr<QSignalBlocker>> blockers;
    // findChildren searches recursively, so every descendant control is blocked. Each blocker
    // restores its widget's previous state when the vector is destroyed on return.
    for (QWidget* w : findChildren<QWidget*>()) blockers.push_back(std::make_unique<QSignalBlocker>(w));

    // One copy of the settings, so all controls reflect the same moment even while the simulator
    // runs.
    const CSimSettings s = Sim->Settings();
    auto on = [&s](uint32_t f) { return (s.FeatureFlags & f) != 0; };
    const bool running = Sim->Running, paused = Sim->Paused;
    // Shows "Start" both before a run and while paused.
    ui.PauseButton->setText(!running || paused ? "Start" : "Pause");
    ui.RecordButton->setChecked(Sim->Recording);
    ui.UseEquilibriumCheck->setChecked(on(CVX_Sim::FeatEquilibrium));
    ui.UseFDMCheck->setChecked(on(CVX_Sim::FeatLayeredZ));

    // The clamp keeps the combo index valid for a stop type read from a file that the combo does
    // not list.
    ui.StopSelectCombo->setCurrentIndex(std::clamp(s.StopConditionType, 0, ui.StopSelectCombo->count() - 1));
    // Type 0 has no stop value to edit.
    ui.StopValueEdit->setEnabled(s.StopConditionType != 0);
    ui.StopValueEdit->setText(QString::number(s.StopConditionValue, 'g', 6));
    ui.StopUnitsLabel->setText(StopUnits(s.StopConditionType));

    const bool eq = on(CVX_Sim::FeatEquilibrium);
    ui.dtSlider->setValue(DtSliderPos(s.DtFrac));
    ui.dtEdit->setText(N3(s.DtFrac));
    ui.BondDampSlider->setValue(BondDampSliderPos(s.BondDampingZ));
    ui.BondDampEdit->setText(N3(s.BondDampingZ));
    ui.GNDDampSlider->setValue(GndDampSliderPos(s.SlowDampingZ));
    ui.GNDDampEdit->setText(N3(s.SlowDampingZ));
    // In equilibrium mode, bond and ground damping controls are greyed out, and so is the velocity
    // limit below.
    for (QWidget* w : {static_cast<QWidget*>(ui.BondDampSlider), static_cast<QWidget*>(ui.BondDampEdit),
                       static_cast<QWidget*>(ui.GNDDampSlider), static_cast<QWidget*>(ui.GNDDampEdit)})
        w->setEnabled(!eq);

    ui.UseSelfColCheck->setChecked(on(CVX_Sim::FeatSelfCollision));
    ui.ColDampSlider->setValue(ColDampSliderPos(s.ColDampingZ));
    ui.ColDampEdit->setText(N3(s.ColDampingZ));
    ui.ColDampSlider->setEnabled(on(CVX_Sim::FeatSelfCollision));
    ui.ColDampEdit->setEnabled(on(CVX_Sim::FeatSelfCollision));
    ui.UseMaxVelLimitCheck->setChecked(on(CVX_Sim::FeatMaxVelLimit));
    ui.MaxVelLimitSlider->setValue(MaxVelSliderPos(s.MaxVoxVelLimit));
    ui.UseMaxVelLimitCheck->setEnabled(!eq);
    ui.MaxVelLimitSlider->setEnabled(!eq && on(CVX_Sim::FeatMaxVelLimit));
    ui.UseVolEffectsCheck->setChecked(on(CVX_Sim::FeatVolumeEffects));

    ui.UseTempCheck->setChecked(on(CVX_Sim::FeatTemperature));
    // The slider is offset by 25: amplitude 0 sits at 25 and -25 at 0. TempSliderChanged undoes
    // this.
    ui.TempSlider->setValue(Round(s.TempAmplitude + 25));
    // The edit shows absolute temperature, base plus amplitude. TempEditChanged subtracts the base
    // again.
    ui.TempEdit->setText(N3(s.TempAmplitude + s.TempBase));
    ui.VaryTempCheck->setChecked(on(CVX_Sim::FeatTemperatureVary));
    // The period is shown in steps of OptimalDt: a period of 0.01 with OptimalDt 1e-4 gives 100.
    // With no OptimalDt yet, the slider shows 0.
    ui.TempPerSlider->setValue(s.OptimalDt > 0 ? Round(std::min(s.TempPeriod / s.OptimalDt, 1e9)) : 0);
    ui.TempPerEdit->setText(N3(s.TempPeriod));
    ui.UseGravCheck->setChecked(on(CVX_Sim::FeatGravity));
    // The slider counts 0.00981 units of downward gravity: GravAcc -9.81 gives 1000, and the edit
    // shows 9.81.
    ui.GravSlider->setValue(Round(s.GravAcc / -0.00981));
    ui.GravEdit->setText(N3(-s.GravAcc));
    ui.UseFloorCheck->setChecked(on(CVX_Sim::FeatFloor));

    CVXS_SimView* v = Sim->View.get();
    const int mode = v->ViewMode, style = v->VoxelStyle, color = v->ColorMode;
    ui.DisplayDisableRadio->setChecked(mode == 0);
    ui.DisplayVoxRadio->setChecked(mode == 1);
    ui.DisplayConRadio->setChecked(mode == 2);
    ui.VoxDiscreteRadio->setChecked(style == 0);
    ui.VoxDeformedRadio->setChecked(style == 1);
    ui.VoxSmoothRadio->setChecked(style == 2);
    ui.ForcesCheck->setChecked(v->ShowForces);
    ui.LCsCheck->setChecked(v->ShowLocalFrames);
    QRadioButton* colors[] = {ui.CTypeRadio,    ui.CKinERadio,   ui.CDispRadio,   ui.CStateRadio,
                              ui.CStrainERadio, ui.CStrainRadio, ui.CStressRadio, ui.CPressureRadio};
    // Color mode i checks the i-th radio in this order. A mode outside 0..7 leaves all of them
    // unchecked.
    for (int i = 0; i < 8; ++i) colors[i]->setChecked(color == i);
    ui.CoMCheck->setChecked(Sim->ShowCoM);
    // Mode 0 turns drawing off, so the view, color and CoM options are greyed out with it.
    const bool shown = mode != 0;
    ui.ViewOptionsGroup->setEnabled(shown);
    ui.ColorGroup->setEnabled(shown);
    ui.CoMCheck->setEnabled(shown);

    ui.VariableCombo->setCurrentIndex(PlotVariable);
    ui.DirectionCombo->setCurrentIndex(PlotDirection);
    ui.LogEachCheck->setChecked(Sim->LogEachStep);
}

// ------------------------------------------------------------------ controls

void Dlg_Physics::UseEquilibriumCheckChanged(bool State)
{
    // UpdateUI follows so the controls that depend on equilibrium mode are enabled or disabled at
    // once.
    Sim->SetFeatureSafe(CVX_Sim::FeatEquilibrium, State);
    UpdateUI();
}

// Bond moduli are fixed when bonds are linked, so a going run restarts.
void Dlg_Physics::UseFDMCheckChanged(bool State)
{
    Sim->SetFeatureSafe(CVX_Sim::FeatLayeredZ, State);
    // Only a loop already active is restarted. A stopped simulator just keeps the new flag for its
    // next start.
    if (Sim->LoopActive()) {
        Sim->ResetSim();
        Sim->RequestBeginSim();
    }
    UpdateUI();
}

void Dlg_Physics::StopSelectChanged(int Index)
{
    // The combo index is the stop type itself, the same numbering StopUnits uses.
    Sim->ChangeSettings([Index](CSimSettings& s) { s.StopConditionType = Index; });
    UpdateUI();
}

void Dlg_Physics::StopValueEditChanged()
{
    // Negative values are raised to 0.
    const double v = std::max(0.0, EditValue(ui.StopValueEdit));
    Sim->ChangeSettings([v](CSimSettings& s) { s.StopConditionValue = v; });
    UpdateUI();
}

void Dlg_Physics::dtSliderChanged(int Value)
{
    // a time step of 0 would stop a running simulation where it stands
    Sim->ChangeSettings([Value](CSimSettings& s) { s.DtFrac = DtFromSlider(std::max(Value, 1)); });
    UpdateUI();
}

void Dlg_Physics::dtEditChanged()
{
    // a time step of 0 (or not a number) would stop a running simulation
    const double e = EditValue(ui.dtEdit), v = e > DtFromSlider(1) ? std::min(e, 1.0) : DtFromSlider(1);
    Sim->ChangeSettings([v](CSimSettings& s) { s.DtFrac = v; });
    UpdateUI();
}

void Dlg_Physics::BondDampSliderChanged(int Value)
{
    Sim->ChangeSettings([Value](CSimSettings& s) { s.BondDampingZ = BondDampFromSlider(Value); });
    UpdateUI();
}

void Dlg_Physics::BondDampEditChanged()
{
    // The damping ratio is kept within 0..1, e.g. 1.5 is stored as 1.
    const double v = std::clamp(EditValue(ui.BondDampEdit), 0.0, 1.0);
    Sim->ChangeSettings([v](CSimSettings& s) { s.BondDampingZ = v; });
    UpdateUI();
}

void Dlg_Physics::GNDDampSliderChanged(int Value)
{
    Sim->ChangeSettings([Value](CSimSettings& s) { s.SlowDampingZ = GndDampFromSlider(Value); });
    UpdateUI();
}

void Dlg_Physics::GNDDampEditChanged()
{
    // Only the lower bound applies here, unlike bond damping.
    const double v = std::max(0.0, EditValue(ui.GNDDampEdit));
    Sim->ChangeSettings([v](CSimSettings& s) { s.SlowDampingZ = v; });
    UpdateUI();
}

void Dlg_Physics::ColDampSliderChanged(int Value)
{
    Sim->ChangeSettings([Value](CSimSettings& s) { s.ColDampingZ = ColDampFromSlider(Value); });
    UpdateUI();
}

void Dlg_Physics::ColDampEditChanged()
{
    const double v = std::max(0.0, EditValue(ui.ColDampEdit));
    Sim->ChangeSettings([v](CSimSettings& s) { s.ColDampingZ = v; });
    UpdateUI();
}

void Dlg_Physics::MaxVelLimitSliderChanged(int Value)
{
    // a limit of 0 would freeze every voxel
    Sim->ChangeSettings([Value](CSimSettings& s) { s.MaxVoxVelLimit = MaxVelFromSlider(std::max(Value, 1)); });
}

void Dlg_Physics::UseSelfColCheckChanged(bool State)
{
    Sim->SetFeatureSafe(CVX_Sim::FeatSelfCollision, State);
    UpdateUI();
}

void Dlg_Physics::UseMaxVelLimitCheckChanged(bool State)
{
    Sim->SetFeatureSafe(CVX_Sim::FeatMaxVelLimit, State);
    UpdateUI();
}

void Dlg_Physics::UseVolEffectsCheckChanged(bool State) { Sim->SetFeatureSafe(CVX_Sim::FeatVolumeEffects, State); }
void Dlg_Physics::UseTempCheckChanged(bool State) { Sim->SetFeatureSafe(CVX_Sim::FeatTemperature, State); }
void Dlg_Physics::VaryTempCheckChanged(bool State) { Sim->SetFeatureSafe(CVX_Sim::FeatTemperatureVary, State); }
void Dlg_Physics::UseGravCheckChanged(bool State) { Sim->SetFeatureSafe(CVX_Sim::FeatGravity, State); }
void Dlg_Physics::UseFloorCheckChanged(bool State) { Sim->SetFeatureSafe(CVX_Sim::FeatFloor, State); }

void Dlg_Physics::TempSliderChanged(int Value)
{
    // Slider 25 gives amplitude 0, slider 0 gives -25.
    Sim->ChangeSettings([Value](CSimSettings& s) { s.TempAmplitude = Value - 25.0; });
    UpdateUI();
}

void Dlg_Physics::TempEditChanged()
{
    const double t = EditValue(ui.TempEdit);
    // The base is read inside the lambda, so the amplitude is relative to the base current when
    // the change is applied.
    Sim->ChangeSettings([t](CSimSettings& s) { s.TempAmplitude = t - s.TempBase; });
    UpdateUI();
}

void Dlg_Physics::TempPerSliderChanged(int Value)
{
    // Period in units of OptimalDt: slider 100 with OptimalDt 1e-4 gives 0.01.
    Sim->ChangeSettings([Value](CSimSettings& s) { s.TempPeriod = Value * s.OptimalDt; });
    UpdateUI();
}

void Dlg_Physics::TempPerEditChanged()
{
    const double v = std::max(0.0, EditValue(ui.TempPerEdit));
    Sim->ChangeSettings([v](CSimSettings& s) { s.TempPeriod = v; });
    UpdateUI();
}

void Dlg_Physics::GravSliderChanged(int Value)
{
    // Slider 1000 gives -9.81, the inverse of the mapping in UpdateUI.
    Sim->ChangeSettings([Value](CSimSettings& s) { s.GravAcc = Value * -0.00981; });
    UpdateUI();
}

// The edit shows the magnitude (9.81 for earth); gravity points down.
void Dlg_Physics::GravEditChanged()
{
    const double g = EditValue(ui.GravEdit);
    Sim->ChangeSettings([g](CSimSettings& s) { s.GravAcc = -g; });
    UpdateUI();
}

void Dlg_Physics::SetViewMode(bool State, int Mode)
{
    // Only the radio that became checked acts, so a click reporting false changes nothing.
    if (!State) return;
    Sim->View->SetViewMode(Mode);
    UpdateUI();
    // The 3D view is not redrawn by this panel, so it is asked to repaint.
    emit RequestUpdateGL();
}

void Dlg_Physics::DisplayDisableChanged(bool State) { SetViewMode(State, 0); }
void Dlg_Physics::DisplayVoxChanged(bool State) { SetViewMode(State, 1); }
void Dlg_Physics::DisplayConChanged(bool State) { SetViewMode(State, 2); }

void Dlg_Physics::SetVoxelStyle(bool State, int Style)
{
    // No UpdateUI call: no control's enabled state depends on the voxel style.
    if (!State) return;
    Sim->View->SetVoxelStyle(Style);
    emit RequestUpdateGL();
}

void Dlg_Physics::VoxDiscreteChanged(bool State) { SetVoxelStyle(State, 0); }
void Dlg_Physics::VoxDeformedChanged(bool State) { SetVoxelStyle(State, 1); }
void Dlg_Physics::VoxSmoothChanged(bool State) { SetVoxelStyle(State, 2); }

void Dlg_Physics::ForcesCheckChanged(bool State)
{
    Sim->View->SetShowForces(State);
    emit RequestUpdateGL();
}

void Dlg_Physics::LCsCheckChanged(bool State)
{
    Sim->View->SetShowLocalFrames(State);
    emit RequestUpdateGL();
}

void Dlg_Physics::SetColorMode(bool State, int Mode)
{
    if (!State) return;
    Sim->View->SetColorMode(Mode);
    emit RequestUpdateGL();
}

// Stored on the simulator directly, outside the settings snapshot.
void Dlg_Physics::CoMCheckChanged(bool State) { Sim->ShowCoM = State; }

void Dlg_Physics::VarComboChanged(int Index)
{
    // Points of another variable are not comparable, so the plot starts over. The same applies to
    // a new direction below.
    Plot->Clear();
    PlotVariable = Index;
}

void Dlg_Physics::DirComboChanged(int Index)
{
    Plot->Clear();
    PlotDirection = Index;
}

void Dlg_Physics::LogEachCheckChanged(bool State) { Sim->LogEachStep = State; }

void Dlg_Physics::ClickedPause()
{
    // Before the first run the button starts the loop. Afterwards it toggles pause.
    if (Sim->Running)
        Sim->SimPauseToggle();
    else
        Sim->RequestBeginSim();
    UpdateUI();
}

void Dlg_Physics::ClickedReset()
{
    // The plot is cleared too, so its time axis starts again with the reset run.
    Sim->ResetSim();
    Plot->Clear();
    UpdateUI();
}

void Dlg_Physics::ClickedRecord(bool On)
{
    if (On)
        Sim->StartRecording();
    else
        Sim->StopRecording();
    UpdateUI();
}

void Dlg_Physics::ClickedSaveData() { Plot->SaveData(); }
