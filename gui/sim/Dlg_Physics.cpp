// Dlg_Physics (see Dlg_Physics.h): the slider mappings, the plotted
// quantities and the handlers that pass settings to the running simulator.

#include "gui/sim/Dlg_Physics.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDoubleValidator>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QScrollBar>
#include <QSignalBlocker>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "gui/model/QFileChoice.h"
#include "gui/sim/QSimplePlot.h"
#include "gui/sim/QVX_Sim.h"
#include "core/sim/VXS_SimView.h"

namespace {

// nearest integer, halves upwards
int Round(double x) { return static_cast<int>(std::floor(x + 0.5)); }

QString N3(double v) { return QString::number(v, 'g', 3); }

}  // namespace

// Each slider step is 1/500 of the full time step, and DtFromSlider divides by 500 again: DtFrac
// 0.9 gives position 450, and 450 reads back as 0.9.
int Dlg_Physics::DtSliderPos(double DtFrac) { return Round(DtFrac * 500); }
// Bond damping uses 50 steps per unit, so z 0.1 gives position 5 and BondDampFromSlider(5) gives
// 0.1. Collision damping reuses this mapping.
int Dlg_Physics::BondDampSliderPos(double z) { return Round(z * 50); }
// Ground damping is logarithmic with 25 steps per decade, and position 0 is reserved for zero or
// negative damping. For example, z = 1e-3 gives (−3 + 5) · 25 = 50, and z = 1 gives 125.
int Dlg_Physics::GndDampSliderPos(double z) { return z > 0 ? Round((std::log10(z) + 5) * 25) : 0; }
// Inverse of GndDampSliderPos: position 50 gives 10^(2 − 5) = 1e-3. Position 0 reads as exactly
// zero rather than 10^-5, so the slider can switch the damping off.
double Dlg_Physics::GndDampFromSlider(int v) { return v == 0 ? 0.0 : std::pow(10.0, v / 25.0 - 5); }
// The velocity limit uses 400 steps per unit: a limit of 0.01 gives position 4, and
// MaxVelFromSlider(4) gives 0.01.
int Dlg_Physics::MaxVelSliderPos(double v) { return Round(v * 400); }

// Maps the stop condition type (the combo index) to the units label beside its value. Type 0 and
// unknown types get an empty label.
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

// Maps a plot variable index to the statistics bits the loop must gather for it. Variable 4 needs
// both energy bits. Variable 1 and unknown indices return Current unchanged, because PlotValue
// reads the angle straight from the voxels.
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

// Builds the trace plot and the VTK row, adds validators to the edits, wires every control to its
// slot, and starts the plot repaint timer. It ends with UpdateUI so that the controls start out
// showing the simulator's settings.
Dlg_Physics::Dlg_Physics(QVX_Sim* pSim, QWidget* parent) : QWidget(parent), Sim(pSim)
{
    ui.setupUi(this);
    Plot = new QSimplePlot(this);
    Plot->setMinimumHeight(120);
    // Starts with the unit of the initial plot variable, which is "mm" for index 0.
    Plot->Unit = PlotUnit(PlotVariable);
    ui.PlotLayout->addWidget(Plot);
    // With a validator set, Qt emits editingFinished only for text the validator accepts. The
    // *EditChanged slots therefore rarely see text that is not a number.
    for (QLineEdit* e : {ui.dtEdit, ui.BondDampEdit, ui.GNDDampEdit, ui.ColDampEdit, ui.TempEdit, ui.TempPerEdit,
                         ui.GravEdit, ui.StopValueEdit})
        e->setValidator(new QDoubleValidator(this));

    connect(ui.PauseButton, SIGNAL(clicked()), this, SLOT(ClickedPause()));
    connect(ui.ResetButton, SIGNAL(clicked()), this, SLOT(ClickedReset()));
    connect(ui.RecordButton, SIGNAL(clicked()), this, SLOT(ClickedRecord()));
    // the VTK series for ParaView, below the output text
    auto* vtkRow = new QHBoxLayout;
    VtkSeriesCheck = new QCheckBox("Record VTK series", this);
    VtkSeriesCheck->setObjectName("VtkSeriesCheck");
    VtkSeriesCheck->setToolTip("Write the run's states as .vtu files and a .pvd collection for ParaView");
    VtkEverySpin = new QSpinBox(this);
    VtkEverySpin->setObjectName("VtkEverySpin");
    // The minimum of 1 keeps the recording interval from being zero steps.
    VtkEverySpin->setRange(1, 1000000);
    VtkEverySpin->setValue(100);
    VtkEverySpin->setSuffix(" steps");
    VtkEverySpin->setPrefix("every ");
    vtkRow->addWidget(VtkSeriesCheck);
    vtkRow->addWidget(VtkEverySpin);
    ui.OutputLayout->addLayout(vtkRow);
    connect(VtkSeriesCheck, &QCheckBox::clicked, this, &Dlg_Physics::ClickedVtkSeries);
    // On a failed series the warning is shown, and UpdateUI clears the checkbox because
    // VtkSeriesActive is then read again.
    connect(Sim, &QVX_Sim::VtkSeriesFailed, this, [this](const QString& Msg) {
        Warn("Warning", Msg.toStdString());
        UpdateUI();
    });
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

    connect(&PlotTimer, SIGNAL(timeout()), this, SLOT(UpdatePlot()));
    // A 33 ms period repaints the trace about thirty times a second, separately from how often
    // points are added.
    PlotTimer.start(33);
    UpdateUI();
}

double Dlg_Physics::EditValue(QLineEdit* Edit, bool* pOk) const { return Edit->text().toDouble(pOk); }

// ------------------------------------------------------------------ loop side

void Dlg_Physics::RefreshVisibility()
{
    // Widget visibility is copied into atomics on the GUI thread, so the simulation thread can
    // read it without touching widgets.
    OutputVisible = ui.OutputText->isVisible();
    PlotVisible = Plot->isVisible();
}

void Dlg_Physics::IsOutputVisible(bool* pVisible)
{
    // A null pointer is ignored and nothing is written.
    if (pVisible) *pVisible = OutputVisible;
}

void Dlg_Physics::IsPlotVisible(bool* pVisible)
{
    if (pVisible) *pVisible = PlotVisible;
}

QString Dlg_Physics::PlotUnit(int Variable)
{
    switch (Variable) {
    case 0: return "mm";
    case 1: return "deg";
    case 2:
    case 3:
    case 4: return "mJ";
    case 5: return "mm/step";
    default: return "";
    }
}

double Dlg_Physics::PlotValue(const CVX_Sim& S, int Variable, int Direction, int Selected)
{
    const CVXS_SimVoxel* v = nullptr;
    // Selected is a lattice index. LatticeToSim turns it into a simulator voxel index, and any
    // negative or out-of-range index on either side leaves v null, so the extreme path is used.
    if (Selected >= 0 && Selected < static_cast<int>(S.LatticeToSim.size())) {
        const int s = S.LatticeToSim[static_cast<size_t>(Selected)];
        if (s >= 0 && s < static_cast<int>(S.Voxels.size())) v = &S.Voxels[static_cast<size_t>(s)];
    }
    // One voxel's vector: its length for "Maximum", else the component.
    auto reading = [Direction](const Vec3D<>& a) {
        // Direction 1, 2 and 3 pick x, y and z. Index 0 and any other value give the vector's
        // length.
        return Direction == 1 ? a.x : Direction == 2 ? a.y : Direction == 3 ? a.z : a.Length();
    };
    // Without a selection, the voxel that reads the most: the largest
    // length, or the component largest in size (with its sign).
    auto extreme = [&](const std::function<Vec3D<>(const CVXS_SimVoxel&)>& Of) {
        // Starting at 0 makes an empty voxel list read 0. Because the comparison is strict, the
        // first of two equal magnitudes wins. Components −3 and 2 give −3.
        double best = 0;
        for (const CVXS_SimVoxel& vox : S.Voxels) {
            const double r = reading(Of(vox));
            if (std::fabs(r) > std::fabs(best)) best = r;
        }
        return best;
    };
    const double toDeg = 180.0 / 3.14159265358979323846;
    switch (Variable) {
    case 0: {
        auto disp = [](const CVXS_SimVoxel& a) { return a.Pos - a.StartPos; };
        // The factor of 1000 gives the "mm" that PlotUnit names for variable 0.
        return 1000.0 * (v ? reading(disp(*v)) : extreme(disp));
    }
    case 1: {
        auto rot = [](const CVXS_SimVoxel& a) { return a.Orientation.RotationVector(); };
        // The factor 180/π converts the rotation vector's radians to the "deg" of PlotUnit.
        return toDeg * (v ? reading(rot(*v)) : extreme(rot));
    }
    // Energies are scaled by 1000 to give the "mJ" that PlotUnit names for variables 2 to 4.
    case 2: return 1000.0 * S.TotalKE;
    case 3: return 1000.0 * S.TotalStrainEnergy;
    case 4: return 1000.0 * (S.TotalKE + S.TotalStrainEnergy);
    // The peak velocity times the time step is a distance per step. For example, 0.5 with Dt 1e-4
    // gives 5e-5, which shows as 0.05 mm/step.
    case 5: return 1000.0 * S.MaxVoxelVelocity * S.Dt;
    default: return 0;
    }
}

// On the simulation thread, between two steps.
void Dlg_Physics::AddPlotPoint(double Time)
{
    // Reads the atomic plot choices and the selection at the moment of the call, so a point always
    // uses the variable in force when it was taken.
    Plot->AddPoint(Time, PlotValue(*Sim, PlotVariable, PlotDirection, Sim->SelectedVoxel));
}

// ------------------------------------------------------------------ GUI side

void Dlg_Physics::SetStatusText(QString Text)
{
    QScrollBar* bar = ui.OutputText->verticalScrollBar();
    // While the scroll bar is being dragged the text is not replaced, so the new status is dropped
    // rather than queued.
    if (bar->isSliderDown()) return;  // the user is reading: keep what is shown
    // The scroll position is restored after setPlainText, which would otherwise jump back to the
    // top.
    const int pos = bar->value();
    ui.OutputText->setPlainText(Text);
    bar->setValue(pos);
}

void Dlg_Physics::ApplyVoxSelection(int NewSel)
{
    // The trace of the previous selection belongs to a different voxel, so it is cleared first.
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
    // The point cap covers roughly five seconds of plotting. An interval of 10 ms keeps 500 points
    // and an interval of 0 keeps 5000. The 1e9 bound keeps a tiny positive interval from
    // overflowing the int cast.
    Plot->SetMaxPoints(static_cast<int>(std::min(5000.0 / ms, 1e9)));
    Plot->update();
}

void Dlg_Physics::UpdateUI()
{
    RefreshVisibility();
    // Mirroring the state must not write it back through the controls' own
    // signals.
    std::vector<std::unique_ptr<QSignalBlocker>> blockers;
    // Every child widget's signals are blocked. The QSignalBlocker destructors restore the
    // previous blocking state when the vector goes out of scope at the end of the method.
    for (QWidget* w : findChildren<QWidget*>()) blockers.push_back(std::make_unique<QSignalBlocker>(w));

    // Works from one copy of the settings, so all the controls show the same snapshot.
    const CSimSettings s = Sim->Settings();
    auto on = [&s](uint32_t f) { return (s.FeatureFlags & f) != 0; };
    const bool running = Sim->Running, paused = Sim->Paused;
    // The button offers "Start" both before a run and while one is paused.
    ui.PauseButton->setText(!running || paused ? "Start" : "Pause");
    ui.RecordButton->setChecked(Sim->Recording);
    VtkSeriesCheck->setChecked(Sim->VtkSeriesActive());
    // The interval cannot change once a series is recording, so the spin box is locked while one
    // is active.
    VtkEverySpin->setEnabled(!Sim->VtkSeriesActive());
    ui.UseEquilibriumCheck->setChecked(on(CVX_Sim::FeatEquilibrium));
    ui.UseFDMCheck->setChecked(on(CVX_Sim::FeatLayeredZ));

    // The type is clamped into the combo's range, so a stored type beyond the list selects the
    // last entry.
    ui.StopSelectCombo->setCurrentIndex(std::clamp(s.StopConditionType, 0, ui.StopSelectCombo->count() - 1));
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
    // In equilibrium mode the bond and ground damping controls are disabled, since that feature
    // governs damping itself.
    for (QWidget* w : {static_cast<QWidget*>(ui.BondDampSlider), static_cast<QWidget*>(ui.BondDampEdit),
                       static_cast<QWidget*>(ui.GNDDampSlider), static_cast<QWidget*>(ui.GNDDampEdit)})
        w->setEnabled(!eq);

    ui.UseSelfColCheck->setChecked(on(CVX_Sim::FeatSelfCollision));
    ui.ColDampSlider->setValue(ColDampSliderPos(s.ColDampingZ));
    ui.ColDampEdit->setText(N3(s.ColDampingZ));
    // Collision damping can only be edited while self-collision is on.
    ui.ColDampSlider->setEnabled(on(CVX_Sim::FeatSelfCollision));
    ui.ColDampEdit->setEnabled(on(CVX_Sim::FeatSelfCollision));
    ui.UseMaxVelLimitCheck->setChecked(on(CVX_Sim::FeatMaxVelLimit));
    ui.MaxVelLimitSlider->setValue(MaxVelSliderPos(s.MaxVoxVelLimit));
    ui.UseMaxVelLimitCheck->setEnabled(!eq);
    // The velocity limit slider needs the limit switched on and equilibrium mode off.
    ui.MaxVelLimitSlider->setEnabled(!eq && on(CVX_Sim::FeatMaxVelLimit));
    ui.UseVolEffectsCheck->setChecked(on(CVX_Sim::FeatVolumeEffects));

    ui.UseTempCheck->setChecked(on(CVX_Sim::FeatTemperature));
    // The slider holds the amplitude offset by 25: an amplitude of 10 sits at 35. The edit shows
    // the absolute temperature, base plus amplitude.
    ui.TempSlider->setValue(Round(s.TempAmplitude + 25));
    ui.TempEdit->setText(N3(s.TempAmplitude + s.TempBase));
    ui.VaryTempCheck->setChecked(on(CVX_Sim::FeatTemperatureVary));
    // The period is shown in multiples of OptimalDt. An OptimalDt of 0 puts the slider at 0, and
    // the 1e9 bound keeps the int cast in range.
    ui.TempPerSlider->setValue(s.OptimalDt > 0 ? Round(std::min(s.TempPeriod / s.OptimalDt, 1e9)) : 0);
    ui.TempPerEdit->setText(N3(s.TempPeriod));
    ui.UseGravCheck->setChecked(on(CVX_Sim::FeatGravity));
    // The slider counts gravity in steps of 0.00981 downward: a GravAcc of −9.81 gives position
    // 1000. The edit shows the magnitude, 9.81.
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
    // Radio i stands for colour mode i. A mode outside 0 to 7 leaves all eight radios unchecked.
    for (int i = 0; i < 8; ++i) colors[i]->setChecked(color == i);
    ui.CoMCheck->setChecked(Sim->ShowCoM);
    // View mode 0 turns the display off, so its view, colour and centre-of-mass options are greyed
    // out.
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
    Sim->SetFeatureSafe(CVX_Sim::FeatEquilibrium, State);
    // The refresh matters here because equilibrium mode enables or disables the damping and
    // velocity-limit controls.
    UpdateUI();
}

// Bond moduli are fixed when bonds are linked, so a going run restarts.
void Dlg_Physics::UseFDMCheckChanged(bool State)
{
    Sim->SetFeatureSafe(CVX_Sim::FeatLayeredZ, State);
    if (Sim->LoopActive()) {
        Sim->ResetSim();
        Sim->RequestBeginSim();
    }
    UpdateUI();
}

// Each kind of stop keeps its own value: a time of 0.1 s is no step count.
void Dlg_Physics::StopSelectChanged(int Index)
{
    // StopValues has seven slots, so an index outside them is ignored.
    if (Index < 0 || Index >= static_cast<int>(StopValues.size())) return;
    const CSimSettings now = Sim->Settings();
    // Choosing the current type again returns early, so its value is not overwritten by the stored
    // one.
    if (now.StopConditionType == Index) return;
    // The outgoing type's value is saved in its slot, and type 0 has none to save. Switching from
    // time (2) at 0.1 to steps (1) stores 0.1 in slot 2 and restores slot 1, which defaults to
    // 10000.
    if (now.StopConditionType > 0 && now.StopConditionType < static_cast<int>(StopValues.size()))
        StopValues[static_cast<size_t>(now.StopConditionType)] = now.StopConditionValue;
    const double v = StopValues[static_cast<size_t>(Index)];
    Sim->ChangeSettings([Index, v](CSimSettings& s) {
        s.StopConditionType = Index;
        // Type 0 leaves the value as it is.
        if (Index != 0) s.StopConditionValue = v;
    });
    UpdateUI();
}

void Dlg_Physics::StopValueEditChanged()
{
    // Negative entries become 0, as does text that cannot be parsed.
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
    // a time step of 0 (or not a number) would stop a running simulation:
    // such an entry is not taken, a small positive one is
    const double e = EditValue(ui.dtEdit);
    // Entries above 1 are capped, so typing 2 sets the fraction to 1.0.
    if (std::isfinite(e) && e > 0) Sim->ChangeSettings([e](CSimSettings& s) { s.DtFrac = std::min(e, 1.0); });
    UpdateUI();
}

void Dlg_Physics::BondDampSliderChanged(int Value)
{
    Sim->ChangeSettings([Value](CSimSettings& s) { s.BondDampingZ = BondDampFromSlider(Value); });
    UpdateUI();
}

void Dlg_Physics::BondDampEditChanged()
{
    // Bond damping is held between 0 and 1 when typed, while the slider's own range sets the limit
    // for slider input.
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
    // Negative ground damping is raised to 0.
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
    // Negative collision damping is raised to 0.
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
    // Inverse of the +25 offset in UpdateUI: position 35 gives an amplitude of 10.
    Sim->ChangeSettings([Value](CSimSettings& s) { s.TempAmplitude = Value - 25.0; });
    UpdateUI();
}

void Dlg_Physics::TempEditChanged()
{
    const double t = EditValue(ui.TempEdit);
    // The typed value is an absolute temperature. The amplitude is measured against the base held
    // in the settings at the moment the change is applied.
    Sim->ChangeSettings([t](CSimSettings& s) { s.TempAmplitude = t - s.TempBase; });
    UpdateUI();
}

void Dlg_Physics::TempPerSliderChanged(int Value)
{
    // The period is set in whole multiples of OptimalDt: with OptimalDt 1e-4, position 200 gives
    // 0.02.
    Sim->ChangeSettings([Value](CSimSettings& s) { s.TempPeriod = Value * s.OptimalDt; });
    UpdateUI();
}

void Dlg_Physics::TempPerEditChanged()
{
    // A negative period is raised to 0.
    const double v = std::max(0.0, EditValue(ui.TempPerEdit));
    Sim->ChangeSettings([v](CSimSettings& s) { s.TempPeriod = v; });
    UpdateUI();
}

void Dlg_Physics::GravSliderChanged(int Value)
{
    // Position 1000 gives −9.81, which is downward.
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

// A run that steps publishes a frame in the new way by itself; a paused or
// ended one captures its present state again, so the change shows at once.
void Dlg_Physics::ShowViewChange()
{
    // Raw pointers are captured so the published frame can be built on the loop thread.
    CVX_Sim* s = Sim;
    CVXS_SimView* v = Sim->View.get();
    if (Sim->LoopActive()) {
        // A running, unpaused loop publishes the new look with its next frame, so only a paused
        // loop needs an extra publish.
        if (Sim->Paused) Sim->RunOnLoop([s, v] { v->Publish(*s); }, true);
    } else if (v->CurrentFrame() && Sim->Imported) {
        v->Publish(*s);
    }
    // Asks the GL view to redraw, whichever of the branches above ran.
    emit RequestUpdateGL();
}

void Dlg_Physics::SetViewMode(bool State, int Mode)
{
    // Only the radio that became checked acts, so a clicked(false) changes nothing.
    if (!State) return;
    Sim->View->SetViewMode(Mode);
    // The refresh greys or enables the view and colour groups when the mode moves to or from 0.
    UpdateUI();
    ShowViewChange();
}

void Dlg_Physics::DisplayDisableChanged(bool State) { SetViewMode(State, 0); }
void Dlg_Physics::DisplayVoxChanged(bool State) { SetViewMode(State, 1); }
void Dlg_Physics::DisplayConChanged(bool State) { SetViewMode(State, 2); }

void Dlg_Physics::SetVoxelStyle(bool State, int Style)
{
    if (!State) return;
    // The voxel style does not change which controls are enabled, so no UpdateUI is needed.
    Sim->View->SetVoxelStyle(Style);
    ShowViewChange();
}

void Dlg_Physics::VoxDiscreteChanged(bool State) { SetVoxelStyle(State, 0); }
void Dlg_Physics::VoxDeformedChanged(bool State) { SetVoxelStyle(State, 1); }
void Dlg_Physics::VoxSmoothChanged(bool State) { SetVoxelStyle(State, 2); }

void Dlg_Physics::ForcesCheckChanged(bool State)
{
    Sim->View->SetShowForces(State);
    ShowViewChange();
}

void Dlg_Physics::LCsCheckChanged(bool State)
{
    Sim->View->SetShowLocalFrames(State);
    ShowViewChange();
}

void Dlg_Physics::SetColorMode(bool State, int Mode)
{
    if (!State) return;
    // Only the radio that became checked sets the colour mode.
    Sim->View->SetColorMode(Mode);
    ShowViewChange();
}

void Dlg_Physics::CoMCheckChanged(bool State) { Sim->ShowCoM = State; }

void Dlg_Physics::VarComboChanged(int Index)
{
    // the variable first: a point the loop adds meanwhile is of the new one
    PlotVariable = Index;
    Plot->Clear();
    Plot->Unit = PlotUnit(Index);
    Plot->update();
}

void Dlg_Physics::DirComboChanged(int Index)
{
    // Points in the old direction would not match the new one, so the trace is cleared.
    PlotDirection = Index;
    Plot->Clear();
}

void Dlg_Physics::LogEachCheckChanged(bool State) { Sim->LogEachStep = State; }

void Dlg_Physics::ClickedPause()
{
    if (Sim->Running) {
        // An existing run is paused or resumed in place, and the trace and output text stay.
        Sim->SimPauseToggle();
    } else {
        // A new run from the start (the model is imported again): the trace
        // and the Output of the ended one, its last text included, go.
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        Plot->Clear();
        ui.OutputText->clear();
        Sim->RequestBeginSim();
    }
    UpdateUI();
}

void Dlg_Physics::ClickedReset()
{
    // After a reset the trace and the text describe a state that is gone, so both are cleared.
    Sim->ResetSim();
    Plot->Clear();
    // the figures of the run before the reset no longer hold
    ui.OutputText->clear();
    UpdateUI();
}

void Dlg_Physics::ClickedRecord(bool On)
{
    // The button's checked state decides whether recording starts or stops.
    if (On)
        Sim->StartRecording();
    else
        Sim->StopRecording();
    UpdateUI();
}

// The plot's saved data is the trace currently held, which ClickedPause, ClickedReset and the
// combo changes clear.
void Dlg_Physics::ClickedSaveData() { Plot->SaveData(); }

void Dlg_Physics::ClickedVtkSeries(bool On)
{
    if (On) {
        // An empty path, as returned when the dialog is cancelled, starts no series. UpdateUI then
        // unchecks the box, because VtkSeriesActive stays false.
        const QString path = ChooseFile(true, "Record VTK series", "ParaView Data (*.pvd)");
        // The spin box value fixes the step interval for the whole series, which is why UpdateUI
        // locks the spin box while a series is active.
        if (!path.isEmpty()) Sim->StartVtkSeries(path, VtkEverySpin->value());
    } else {
        Sim->StopVtkSeries();
    }
    UpdateUI();
}
