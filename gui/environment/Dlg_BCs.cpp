// Dlg_BCs (see Dlg_BCs.h): the preset table and its recognition, the region
// list and the edits of the selected region, in display units.

#include "gui/environment/Dlg_BCs.h"

#include <QDoubleValidator>
#include <QScrollBar>
#include <QStandardItemModel>

#include <cmath>
#include <iterator>

#include "gui/environment/Dlg_EditPrim.h"
#include "gui/environment/QVX_Environment.h"

namespace {

// These are 180/π and π/180: angles are shown in degrees and stored in radians.
constexpr double DegPerRad = 57.29577951307855;
constexpr double RadPerDeg = 0.017453292519944444;

// k 0 is x, 1 is y and any other value is z; SetFixed counts the axis within one vector this way.
double& Component(Vec3D<>& v, int k) { return k == 0 ? v.x : k == 1 ? v.y : v.z; }

// One entry of the preset box: an optional fixed region with its Dof mask (the six bits SetFixed
// uses) and an optional forced region with its force.
struct Preset {
    bool HasFixed;
    Vec3D<> FixedPos, FixedSize;
    int Dof;
    bool HasForced;
    Vec3D<> ForcedPos, ForcedSize, Force;
};

// Faces of the workspace one hundredth thick. The symmetry presets fix the
// translation normal to the face and the rotations about the in-plane axes.
const Preset Presets[] = {
    {false, {}, {}, 0, false, {}, {}, {}},
    {true, {0, 0, 0}, {0.01, 1, 1}, 63, true, {0.99, 0, 0}, {0.01, 1, 1}, {0, 0, -1}},
    {true, {0, 0, 0}, {1, 0.01, 1}, 63, true, {0, 0.99, 0}, {1, 0.01, 1}, {0, 0, -1}},
    {true, {0, 0, 0}, {0.01, 1, 1}, 63, true, {0.99, 0, 0}, {0.01, 1, 1}, {1, 0, 0}},
    {true, {0, 0, 0}, {1, 0.01, 1}, 63, true, {0, 0.99, 0}, {1, 0.01, 1}, {0, 1, 0}},
    {true, {0, 0, 0}, {1, 1, 0.01}, 63, true, {0, 0, 0.99}, {1, 1, 0.01}, {0, 0, 1}},
    {true, {0.99, 0, 0}, {0.01, 1, 1}, 49, false, {}, {}, {}},
    {true, {0, 0.99, 0}, {1, 0.01, 1}, 42, false, {}, {}, {}},
    {true, {0, 0, 0.99}, {1, 1, 0.01}, 28, false, {}, {}, {}},
};

// The box holds one item per preset, so NumPresets is also the index of the "Custom" item added
// after them.
constexpr int NumPresets = static_cast<int>(std::size(Presets));

// The tolerance is absolute: a face at 0.99 matches a region at 0.9900000001 but not one at 0.991.
bool Near(double a, double b) { return std::fabs(a - b) <= 1e-9; }
bool Near(const Vec3D<>& a, const Vec3D<>& b) { return Near(a.x, b.x) && Near(a.y, b.y) && Near(a.z, b.z); }

// A box region of the given place, fixed freedoms and force, with no torque
// and no prescribed displacement: what a preset adds.
bool IsPresetRegion(const CVX_FRegion& r, const Vec3D<>& Pos, const Vec3D<>& Size, int Dof, const Vec3D<>& Force)
{
    // Every load and displacement must match. A preset's region with any extra torque or
    // prescribed motion therefore counts as custom.
    return r.PrimType() == CPrimitive::PRIM_BOX && Near(r.Prim->Pos(), Pos) && Near(r.Prim->Size(), Size)
           && r.DofFixed == Dof && Near(r.Force, Force) && Near(r.Torque, Vec3D<>()) && Near(r.Displace, Vec3D<>())
           && Near(r.AngDisplace, Vec3D<>());
}

}  // namespace

// A number outside the table, the "Custom" index included, adds nothing. The fixed region goes in
// before the forced one, which is the order MatchingPreset looks for.
void Dlg_BCs::AddPresetRegions(CVX_Environment& Env, int Number)
{
    if (Number < 0 || Number >= NumPresets) return;
    const Preset& p = Presets[Number];
    if (p.HasFixed) Env.AddFixedRegion(p.FixedPos, p.FixedSize, p.Dof);
    if (p.HasForced) Env.AddForcedRegion(p.ForcedPos, p.ForcedSize, p.Force);
}

// Returns the first preset whose region count and regions, in order, match, or -1 when none does.
// An empty list matches the first entry, which has neither region. For example, a fixed region on
// the x = 0 face with Dof 63, followed by a forced region on the far x face pushing (0,0,-1), is
// preset 1; the same two in the other order match nothing. The fixed region is checked with zero
// force, the forced one with no fixed freedom.
int Dlg_BCs::MatchingPreset(const std::vector<CVX_FRegion>& Regions)
{
    for (int n = 0; n < NumPresets; n++) {
        const Preset& p = Presets[n];
        const size_t count = (p.HasFixed ? 1 : 0) + (p.HasForced ? 1 : 0);
        if (Regions.size() != count) continue;
        size_t i = 0;
        if (p.HasFixed && !IsPresetRegion(Regions[i++], p.FixedPos, p.FixedSize, p.Dof, Vec3D<>())) continue;
        if (p.HasForced && !IsPresetRegion(Regions[i], p.ForcedPos, p.ForcedSize, 0, p.Force)) continue;
        return n;
    }
    return -1;
}

Dlg_BCs::Dlg_BCs(QVX_Environment* pEnvIn, QWidget* parent) : QWidget(parent), pEnv(pEnvIn)
{
    ui.setupUi(this);

    // One validator serves all twelve load and displacement edits, so they take only numbers.
    Validator = new QDoubleValidator(this);
    for (QLineEdit* e : {ui.XForceEdit, ui.YForceEdit, ui.ZForceEdit, ui.XDispEdit, ui.YDispEdit, ui.ZDispEdit,
                         ui.TXTorqueEdit, ui.TYTorqueEdit, ui.TZTorqueEdit, ui.TXDispEdit, ui.TYDispEdit,
                         ui.TZDispEdit})
        e->setValidator(Validator);

    // Created without a parent; setWidget below hands it to the scroll area.
    PrimEditor = new Dlg_EditPrim(pEnv->pObj);
    ui.ShapeScrollArea->setWidget(PrimEditor);  // the scroll area owns it
    // The shape's choices and values keep their width (the panel is as wide
    // as they need); only a short panel scrolls, up and down.
    ui.ShapeScrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The minimum width is the editor's own, plus the vertical scroll bar, plus the frame on both
    // sides, so the bar never covers the fields.
    ui.ShapeScrollArea->setMinimumWidth(PrimEditor->minimumSizeHint().width() +
                                        ui.ShapeScrollArea->verticalScrollBar()->sizeHint().width() +
                                        2 * ui.ShapeScrollArea->frameWidth());
    // A separate top-level window owned by the panel, shown and hidden by EditLocationClicked.
    LocationWindow = new QWidget(this, Qt::Window);

    connect(ui.BCList, SIGNAL(itemClicked(QListWidgetItem*)), this, SLOT(BCRowClicked()));
    connect(ui.AddBCButton, SIGNAL(clicked()), this, SLOT(AddBC()));
    connect(ui.DelBCButton, SIGNAL(clicked()), this, SLOT(DelCurBC()));
    connect(ui.LoadBCButton, SIGNAL(clicked()), this, SLOT(LoadBCs()));
    connect(ui.SaveBCButton, SIGNAL(clicked()), this, SLOT(SaveBCs()));
    connect(ui.FixAllButton, SIGNAL(clicked()), this, SLOT(ClickedFixAll()));
    connect(ui.FixNoneButton, SIGNAL(clicked()), this, SLOT(ClickedFixNone()));
    connect(ui.XFixed, SIGNAL(clicked(bool)), this, SLOT(ChangedXFixed(bool)));
    connect(ui.YFixed, SIGNAL(clicked(bool)), this, SLOT(ChangedYFixed(bool)));
    connect(ui.ZFixed, SIGNAL(clicked(bool)), this, SLOT(ChangedZFixed(bool)));
    connect(ui.TXFixed, SIGNAL(clicked(bool)), this, SLOT(ChangedTXFixed(bool)));
    connect(ui.TYFixed, SIGNAL(clicked(bool)), this, SLOT(ChangedTYFixed(bool)));
    connect(ui.TZFixed, SIGNAL(clicked(bool)), this, SLOT(ChangedTZFixed(bool)));
    connect(ui.XForceEdit, SIGNAL(editingFinished()), this, SLOT(EditedXForce()));
    connect(ui.YForceEdit, SIGNAL(editingFinished()), this, SLOT(EditedYForce()));
    connect(ui.ZForceEdit, SIGNAL(editingFinished()), this, SLOT(EditedZForce()));
    connect(ui.XDispEdit, SIGNAL(editingFinished()), this, SLOT(EditedXDisp()));
    connect(ui.YDispEdit, SIGNAL(editingFinished()), this, SLOT(EditedYDisp()));
    connect(ui.ZDispEdit, SIGNAL(editingFinished()), this, SLOT(EditedZDisp()));
    connect(ui.TXTorqueEdit, SIGNAL(editingFinished()), this, SLOT(EditedTXTorque()));
    connect(ui.TYTorqueEdit, SIGNAL(editingFinished()), this, SLOT(EditedTYTorque()));
    connect(ui.TZTorqueEdit, SIGNAL(editingFinished()), this, SLOT(EditedTZTorque()));
    connect(ui.TXDispEdit, SIGNAL(editingFinished()), this, SLOT(EditedTXDisp()));
    connect(ui.TYDispEdit, SIGNAL(editingFinished()), this, SLOT(EditedTYDisp()));
    connect(ui.TZDispEdit, SIGNAL(editingFinished()), this, SLOT(EditedTZDisp()));
    connect(ui.TXDispEdit, SIGNAL(textChanged(QString)), this, SLOT(ChangedTDisp(QString)));
    connect(ui.TYDispEdit, SIGNAL(textChanged(QString)), this, SLOT(ChangedTDisp(QString)));
    connect(ui.TZDispEdit, SIGNAL(textChanged(QString)), this, SLOT(ChangedTDisp(QString)));
    connect(ui.BCDonePushButton, SIGNAL(clicked()), this, SIGNAL(DoneEditing()));
    connect(PrimEditor, SIGNAL(RequestUpdateGL()), this, SIGNAL(RequestUpdateGL()));
    // A shape edit can make the conditions a preset or stop them being one, so the box is checked
    // again.
    connect(PrimEditor, &Dlg_EditPrim::RequestUpdateGL, this, [this] { ShowActivePreset(); });

    // Conditions that are no preset (loaded or edited) show as "Custom",
    // which is not offered as a choice.
    ui.BCPresetsCombo->addItem("Custom");
    // If the box's model is not a QStandardItemModel, the "Custom" item stays enabled.
    if (auto* m = qobject_cast<QStandardItemModel*>(ui.BCPresetsCombo->model()))
        m->item(NumPresets)->setEnabled(false);

    // A new panel starts with a cantilever, and its box says so.
    ApplyPreset(1);
    // Connected only after the first preset is applied directly. ShowActivePreset blocks the box's
    // signals anyway, so setting its index never clears the regions.
    connect(ui.BCPresetsCombo, SIGNAL(currentIndexChanged(int)), this, SLOT(ApplyPreset(int)));
}

Dlg_BCs::~Dlg_BCs() = default;

// Regions is a vector, and adding or removing moves its elements, so CurRegion is taken afresh
// from the index each time. An index out of range, -1 included, gives null.
void Dlg_BCs::UpdateCurRegion()
{
    const bool valid = CurRegionIndex >= 0 && CurRegionIndex < static_cast<int>(pEnv->Regions.size());
    CurRegion = valid ? &pEnv->Regions[static_cast<size_t>(CurRegionIndex)] : nullptr;
}

// The list is rebuilt from the environment's regions. Then the selection, the shape editor, the
// load rows and the preset box all follow CurRegion.
void Dlg_BCs::UpdateBCLists()
{
    UpdateCurRegion();
    ui.BCList->clear();
    for (int i = 0; i < static_cast<int>(pEnv->Regions.size()); i++)
        ui.BCList->addItem(QString::fromStdString(pEnv->RegionLabel(i)));
    if (CurRegion)
        ui.BCList->setCurrentRow(CurRegionIndex);
    else
        ui.BCList->clearSelection();
    // The list may have been refilled because regions were added, removed or
    // reloaded, which moves them in memory: the editor must not keep the old one.
    PrimEditor->SetObject(pEnv->pObj);
    PrimEditor->UpdateRegion(CurRegion);
    UpdateModeTab(true);
    ShowActivePreset();
}

// The box names the preset the conditions are, whatever made them.
void Dlg_BCs::ShowActivePreset()
{
    const int n = MatchingPreset(pEnv->Regions);
    // Without the blocker, setting the index would call ApplyPreset, which clears the regions and
    // adds the preset's.
    const QSignalBlocker block(ui.BCPresetsCombo);
    ui.BCPresetsCombo->setCurrentIndex(n >= 0 ? n : NumPresets);
}

// Only a new row changes the selection and tells the view to select that region's GL name,
// RegionNameBase plus the row; -1 gives the name one below the base. CurRegion is taken afresh in
// either case.
void Dlg_BCs::BCrowChanged(int NewRow)
{
    if (NewRow != CurRegionIndex) {
        CurRegionIndex = NewRow;
        UpdateBCLists();
        emit RequestGLSelect(NewRow + CVX_Environment::RegionNameBase);
        PrimEditor->UpdateRegion(CurRegion);
        UpdateModeTab(true);
    }
    UpdateCurRegion();
}

void Dlg_BCs::BCRowClicked() { BCrowChanged(ui.BCList->currentRow()); }

// For example, with base B the name B + 2 selects row 2, and B − 1 gives -1. A row past the last
// region selects nothing, since UpdateCurRegion then gives null.
void Dlg_BCs::ApplyExtSelection(int NewGLIndex)
{
    // names below the base are voxels or nothing: no region is selected
    const int row = NewGLIndex - CVX_Environment::RegionNameBase;
    BCrowChanged(row < 0 ? -1 : row);
}

// Without a selected region the rows are disabled and their texts are left as they are. Each
// checkbox follows its bit: a fixed freedom edits its prescribed displacement, a free one its
// load. Displacements and torques show ×1000 and angles in degrees, so a Displace.x of 0.002 shows
// as 2 and an AngDisplace of 0.5 as about 28.65. WithTexts false keeps what the user is typing.
void Dlg_BCs::UpdateModeTab(bool WithTexts)
{
    const bool has = CurRegion != nullptr;
    for (QWidget* w : {static_cast<QWidget*>(ui.TranslationGroup), static_cast<QWidget*>(ui.RotationGroup),
                       static_cast<QWidget*>(ui.FixAllButton), static_cast<QWidget*>(ui.FixNoneButton)})
        w->setEnabled(has);
    if (!has) return;

    const CVX_FRegion& r = *CurRegion;
    const struct {
        uint8_t bit;
        QCheckBox* fixed;
        QLineEdit* load;  // force or torque: used when free
        QLineEdit* disp;  // prescribed displacement: used when fixed
        double loadValue, dispValue;
    } rows[] = {
        {CVX_FRegion::DOF_X, ui.XFixed, ui.XForceEdit, ui.XDispEdit, r.Force.x, r.Displace.x * 1000},
        {CVX_FRegion::DOF_Y, ui.YFixed, ui.YForceEdit, ui.YDispEdit, r.Force.y, r.Displace.y * 1000},
        {CVX_FRegion::DOF_Z, ui.ZFixed, ui.ZForceEdit, ui.ZDispEdit, r.Force.z, r.Displace.z * 1000},
        {CVX_FRegion::DOF_TX, ui.TXFixed, ui.TXTorqueEdit, ui.TXDispEdit, r.Torque.x * 1000,
         r.AngDisplace.x * DegPerRad},
        {CVX_FRegion::DOF_TY, ui.TYFixed, ui.TYTorqueEdit, ui.TYDispEdit, r.Torque.y * 1000,
         r.AngDisplace.y * DegPerRad},
        {CVX_FRegion::DOF_TZ, ui.TZFixed, ui.TZTorqueEdit, ui.TZDispEdit, r.Torque.z * 1000,
         r.AngDisplace.z * DegPerRad},
    };
    for (const auto& row : rows) {
        const bool fixed = (r.DofFixed & row.bit) != 0;
        row.fixed->setChecked(fixed);
        row.disp->setEnabled(fixed);
        row.load->setEnabled(!fixed);
        if (WithTexts) {
            // Setting a rotation text must not be taken for the user typing one.
            const QSignalBlocker block(row.disp);
            row.load->setText(QString::number(row.loadValue));
            row.disp->setText(QString::number(row.dispValue));
        }
    }
}

// Bit k of Bits is the k-th freedom. k 0–2 pick Force and Displace, 3–5 pick Torque and
// AngDisplace, and k % 3 picks the axis; bit 4, for example, is Torque.y and AngDisplace.y.
// Freedoms whose bits are not set are left alone, and nothing happens without a selected region.
void Dlg_BCs::SetFixed(uint8_t Bits, bool State)
{
    if (!CurRegion) return;
    CVX_FRegion& r = *CurRegion;
    Vec3D<>* loads[2] = {&r.Force, &r.Torque};
    Vec3D<>* disps[2] = {&r.Displace, &r.AngDisplace};
    for (int k = 0; k < 6; k++) {
        const uint8_t bit = static_cast<uint8_t>(1 << k);
        if (!(Bits & bit)) continue;
        double& load = Component(*loads[k / 3], k % 3);
        double& disp = Component(*disps[k / 3], k % 3);
        if (State) {
            r.DofFixed |= bit;
            load = 0;  // a fixed freedom takes no load
        } else {
            r.DofFixed &= static_cast<uint8_t>(~bit);
            disp = 0;  // nor does a free one keep a prescribed displacement
        }
    }
    // The whole panel is refreshed, the preset box included, since fixing or freeing a freedom
    // changes whether the conditions are a preset.
    UpdateBCLists();
    emit RequestUpdateGL();
}

void Dlg_BCs::ClickedFixAll() { SetFixed(CVX_FRegion::DOF_ALL, true); }
void Dlg_BCs::ClickedFixNone() { SetFixed(CVX_FRegion::DOF_ALL, false); }
void Dlg_BCs::ChangedXFixed(bool State) { SetFixed(CVX_FRegion::DOF_X, State); }
void Dlg_BCs::ChangedYFixed(bool State) { SetFixed(CVX_FRegion::DOF_Y, State); }
void Dlg_BCs::ChangedZFixed(bool State) { SetFixed(CVX_FRegion::DOF_Z, State); }

void Dlg_BCs::ChangedRotFixed(uint8_t Bit, bool State)
{
    // The other two rotations keep their fixed bits; only their angles are cleared with this one.
    if (!CurRegion) return;
    // A prescribed rotation is one rotation about all three axes, so freeing
    // any of them drops all three angles.
    if (!State) CurRegion->AngDisplace = Vec3D<>();
    SetFixed(Bit, State);
}

void Dlg_BCs::ChangedTXFixed(bool State) { ChangedRotFixed(CVX_FRegion::DOF_TX, State); }
void Dlg_BCs::ChangedTYFixed(bool State) { ChangedRotFixed(CVX_FRegion::DOF_TY, State); }
void Dlg_BCs::ChangedTZFixed(bool State) { ChangedRotFixed(CVX_FRegion::DOF_TZ, State); }

void Dlg_BCs::ChangedTDisp(QString NewText)
{
    if (!CurRegion || NewText.toDouble() == 0) return;
    CVX_FRegion& r = *CurRegion;
    r.DofFixed |= CVX_FRegion::DOF_TX | CVX_FRegion::DOF_TY | CVX_FRegion::DOF_TZ;
    r.Torque = Vec3D<>();
    // Texts stay as typed: the angle is stored only when editing finishes.
    UpdateModeTab(false);
    ShowActivePreset();
}

// Target refers into the selected region. The text times Scale is stored, which reverses
// UpdateModeTab's display: typing 2 with Scale 0.001 stores 0.002, and 90 with RadPerDeg stores
// about 1.5708.
void Dlg_BCs::EditedValue(QLineEdit* Edit, double Scale, double& Target, bool RefreshList)
{
    if (!CurRegion) return;
    Target = Edit->text().toDouble() * Scale;
    if (RefreshList)
        UpdateBCLists();
    else
        ShowActivePreset();
    emit RequestUpdateGL();
}

// Forces are stored as typed (Scale 1).
void Dlg_BCs::EditedXForce() { if (CurRegion) EditedValue(ui.XForceEdit, 1, CurRegion->Force.x, false); }
void Dlg_BCs::EditedYForce() { if (CurRegion) EditedValue(ui.YForceEdit, 1, CurRegion->Force.y, false); }
void Dlg_BCs::EditedZForce() { if (CurRegion) EditedValue(ui.ZForceEdit, 1, CurRegion->Force.z, false); }
// Displacements and, below, torques are divided by 1000, the inverse of the ×1000 they are shown
// with.
void Dlg_BCs::EditedXDisp() { if (CurRegion) EditedValue(ui.XDispEdit, 0.001, CurRegion->Displace.x, false); }
void Dlg_BCs::EditedYDisp() { if (CurRegion) EditedValue(ui.YDispEdit, 0.001, CurRegion->Displace.y, false); }
void Dlg_BCs::EditedZDisp() { if (CurRegion) EditedValue(ui.ZDispEdit, 0.001, CurRegion->Displace.z, false); }
void Dlg_BCs::EditedTXTorque() { if (CurRegion) EditedValue(ui.TXTorqueEdit, 0.001, CurRegion->Torque.x, false); }
void Dlg_BCs::EditedTYTorque() { if (CurRegion) EditedValue(ui.TYTorqueEdit, 0.001, CurRegion->Torque.y, false); }
void Dlg_BCs::EditedTZTorque() { if (CurRegion) EditedValue(ui.TZTorqueEdit, 0.001, CurRegion->Torque.z, false); }
// Typing an angle fixed all three rotations, which the list shows.
void Dlg_BCs::EditedTXDisp() { if (CurRegion) EditedValue(ui.TXDispEdit, RadPerDeg, CurRegion->AngDisplace.x, true); }
void Dlg_BCs::EditedTYDisp() { if (CurRegion) EditedValue(ui.TYDispEdit, RadPerDeg, CurRegion->AngDisplace.y, true); }
void Dlg_BCs::EditedTZDisp() { if (CurRegion) EditedValue(ui.TZDispEdit, RadPerDeg, CurRegion->AngDisplace.z, true); }

// A new region is a box 0.1 on each side at the origin with every freedom fixed. It becomes the
// last row and is selected.
void Dlg_BCs::AddBC()
{
    pEnv->AddFixedRegion(Vec3D<>(0, 0, 0), Vec3D<>(0.1, 0.1, 0.1), CVX_FRegion::DOF_ALL);
    BCrowChanged(static_cast<int>(pEnv->Regions.size()) - 1);
    UpdateBCLists();
    emit RequestUpdateGL();
}

// The index is kept, so after the erase the next region takes the deleted one's row and is
// selected, or nothing is when the last row was removed. An index out of range erases nothing.
void Dlg_BCs::DelCurBC()
{
    if (CurRegionIndex >= 0 && CurRegionIndex < static_cast<int>(pEnv->Regions.size()))
        pEnv->Regions.erase(pEnv->Regions.begin() + CurRegionIndex);
    UpdateBCLists();
    emit RequestUpdateGL();
}

// Selects row 0 and tells the view, unless row 0 was already selected; with no regions CurRegion
// stays null.
void Dlg_BCs::SelectFirstRow()
{
    UpdateCurRegion();
    if (CurRegionIndex != 0) {
        CurRegionIndex = 0;
        UpdateCurRegion();
        emit RequestGLSelect(CVX_Environment::RegionNameBase);
        PrimEditor->UpdateRegion(CurRegion);
        UpdateModeTab(true);
    }
}

// OpenBCs replaces the regions, so the selection moves to the first of them before the list is
// rebuilt.
void Dlg_BCs::LoadBCs()
{
    pEnv->OpenBCs();
    SelectFirstRow();
    UpdateBCLists();
    emit RequestUpdateGL();
}

void Dlg_BCs::SaveBCs() { pEnv->SaveBCs(); }

// Any preset replaces every region, whatever was there; preset 0 leaves none.
void Dlg_BCs::ApplyPreset(int NewPreset)
{
    // "Custom" only names what is there
    if (NewPreset >= NumPresets) {
        ShowActivePreset();
        return;
    }
    pEnv->Regions.clear();
    PrimEditor->Snap = false;  // preset faces are hundredths, not lattice steps
    AddPresetRegions(*pEnv, NewPreset);
    SelectFirstRow();
    UpdateBCLists();
    emit RequestUpdateGL();
}

void Dlg_BCs::DoneButtonClicked() { emit DoneEditing(); }

// Each click shows the location window if it is hidden and hides it if it is shown.
void Dlg_BCs::EditLocationClicked() { LocationWindow->setVisible(!LocationWindow->isVisible()); }
