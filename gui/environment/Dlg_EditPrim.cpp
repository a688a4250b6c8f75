// Dlg_EditPrim (see Dlg_EditPrim.h): slider and spin box pairs, snapping to
// the lattice, aspect locking, and loading and turning a mesh shape.

#include "gui/environment/Dlg_EditPrim.h"

#include <algorithm>
#include <cmath>

#include "core/environment/VX_FRegion.h"
#include "core/mesh/Mesh.h"
#include "gui/model/QFileChoice.h"
#include "core/mesh/StlFormat.h"
#include "core/model/VX_Object.h"

// Connects each control to its slot, then fills the controls from the current region, which is
// still null here, so every value field starts at zero and disabled.
Dlg_EditPrim::Dlg_EditPrim(CVX_Object* pObj, QWidget* parent) : QWidget(parent), pObject(pObj)
{
    ui.setupUi(this);

    connect(ui.SnapCheckBox, SIGNAL(stateChanged(int)), this, SLOT(ChangedSnap(int)));
    connect(ui.LockCheckBox, SIGNAL(stateChanged(int)), this, SLOT(ChangedLock(int)));
    connect(ui.BoxRadio, SIGNAL(clicked()), this, SLOT(ClickedBoxRadio()));
    connect(ui.CylinderRadio, SIGNAL(clicked()), this, SLOT(ClickedCylinderRadio()));
    connect(ui.SphereRadio, SIGNAL(clicked()), this, SLOT(ClickedSphereRadio()));
    connect(ui.MeshRadio, SIGNAL(clicked()), this, SLOT(ClickedMeshRadio()));
    connect(ui.LoadMeshButton, SIGNAL(clicked()), this, SLOT(ClickedLoadMesh()));
    connect(ui.RotXButton, SIGNAL(clicked()), this, SLOT(ClickedRotX()));
    connect(ui.RotYButton, SIGNAL(clicked()), this, SLOT(ClickedRotY()));
    connect(ui.RotZButton, SIGNAL(clicked()), this, SLOT(ClickedRotZ()));

    // Each slider and spin box are wired both ways: moving a slider sets its spin box, and a spin
    // box change sets its slider and then writes the region, so the double slots are the only path
    // into the region.
    const struct {
        QSlider* slider;
        QDoubleSpinBox* spin;
        const char* intSlot;
        const char* doubleSlot;
    } pairs[] = {
        {ui.XSlider, ui.XSpin, SLOT(ChangedX(int)), SLOT(ChangedX(double))},
        {ui.YSlider, ui.YSpin, SLOT(ChangedY(int)), SLOT(ChangedY(double))},
        {ui.ZSlider, ui.ZSpin, SLOT(ChangedZ(int)), SLOT(ChangedZ(double))},
        {ui.DXSlider, ui.DXSpin, SLOT(ChangedDX(int)), SLOT(ChangedDX(double))},
        {ui.DYSlider, ui.DYSpin, SLOT(ChangedDY(int)), SLOT(ChangedDY(double))},
        {ui.DZSlider, ui.DZSpin, SLOT(ChangedDZ(int)), SLOT(ChangedDZ(double))},
        {ui.RSlider, ui.RSpin, SLOT(ChangedRad(int)), SLOT(ChangedRad(double))},
    };
    for (const auto& pr : pairs) {
        connect(pr.slider, SIGNAL(valueChanged(int)), this, pr.intSlot);
        connect(pr.spin, SIGNAL(valueChanged(double)), this, pr.doubleSlot);
    }
    UpdateUI();
}

void Dlg_EditPrim::UpdateRegion(CVX_FRegion* pNewRegion)
{
    CurRegion = pNewRegion;
    UpdateUI();
}

// Snap and LockAspect affect only later edits; the current shape is not re-snapped when they
// change.
void Dlg_EditPrim::ChangedSnap(int NewState) { Snap = NewState == Qt::Checked; }
void Dlg_EditPrim::ChangedLock(int NewState) { LockAspect = NewState == Qt::Checked; }

// Sliders and spin boxes show percent of the workspace; the spin boxes do
// the work, and the region holds fractions.
void Dlg_EditPrim::ChangedX(int NewVal) { if (!Updating) ui.XSpin->setValue(NewVal); }
void Dlg_EditPrim::ChangedY(int NewVal) { if (!Updating) ui.YSpin->setValue(NewVal); }
void Dlg_EditPrim::ChangedZ(int NewVal) { if (!Updating) ui.ZSpin->setValue(NewVal); }
void Dlg_EditPrim::ChangedDX(int NewVal) { if (!Updating) ui.DXSpin->setValue(NewVal); }
void Dlg_EditPrim::ChangedDY(int NewVal) { if (!Updating) ui.DYSpin->setValue(NewVal); }
void Dlg_EditPrim::ChangedDZ(int NewVal) { if (!Updating) ui.DZSpin->setValue(NewVal); }
void Dlg_EditPrim::ChangedRad(int NewVal) { if (!Updating) ui.RSpin->setValue(NewVal); }

// The slider shows the percent truncated to an integer, while the region gets the spin box value
// in hundredths: 25 becomes 0.25.
void Dlg_EditPrim::ChangedX(double NewVal) { ui.XSlider->setValue(int(NewVal)); ChangedPos(0, NewVal / 100); }
void Dlg_EditPrim::ChangedY(double NewVal) { ui.YSlider->setValue(int(NewVal)); ChangedPos(1, NewVal / 100); }
void Dlg_EditPrim::ChangedZ(double NewVal) { ui.ZSlider->setValue(int(NewVal)); ChangedPos(2, NewVal / 100); }
void Dlg_EditPrim::ChangedDX(double NewVal) { ui.DXSlider->setValue(int(NewVal)); ChangedSize(0, NewVal / 100); }
void Dlg_EditPrim::ChangedDY(double NewVal) { ui.DYSlider->setValue(int(NewVal)); ChangedSize(1, NewVal / 100); }
void Dlg_EditPrim::ChangedDZ(double NewVal) { ui.DZSlider->setValue(int(NewVal)); ChangedSize(2, NewVal / 100); }

namespace {

// Axis 0, 1 and 2 pick X, Y and Z, and any other value falls to Z.
double& PosOf(CPrimitive& p, int Axis) { return Axis == 0 ? p.X : Axis == 1 ? p.Y : p.Z; }
double& SizeOf(CPrimitive& p, int Axis) { return Axis == 0 ? p.dX : Axis == 1 ? p.dY : p.dZ; }
double ExtentOf(const CPrimitive& p, int Axis) { return Axis == 0 ? p.Extent.x : Axis == 1 ? p.Extent.y : p.Extent.z; }

// A box never reaches past the far side of the workspace.
void KeepInside(CPrimitive& p, int Axis)
{
    double& pos = PosOf(p, Axis);
    // Only the far end is clamped: with size 0.3, a position of 0.9 becomes 0.7, and a negative
    // position is left as is.
    pos = std::min(pos, 1.0 - SizeOf(p, Axis));
}

// The first non-zero size component is a cylinder's axis length.
double* CylinderLength(CPrimitive& p)
{
    for (int a = 0; a < 3; a++)
        if (SizeOf(p, a) != 0) return &SizeOf(p, a);
    // With all three sizes zero there is no length to keep, and ChangedRad then changes only the
    // radius.
    return nullptr;
}

}  // namespace

void Dlg_EditPrim::ChangedRad(double NewPercent)
{
    ui.RSlider->setValue(int(NewPercent));
    // The slider follows the spin box even while Updating; only the write into the region is
    // skipped.
    if (Updating || !CurRegion || !CurRegion->Prim) return;
    const double NewVal = NewPercent / 100;
    Updating = true;
    CPrimitive& p = *CurRegion->Prim;
    // A radius has no single axis, so it snaps to the finest of the three lattice steps: with 10,
    // 20 and 40 voxels the step is 1/40.
    const int count = std::max(VoxelCount(0), std::max(VoxelCount(1), VoxelCount(2)));
    const double x = SnapValue(NewVal, count);
    // Extent.x is read as the length and Extent.y as the diameter, as in ChangedSize. For example,
    // radius 0.1 and length 0.4 with a new radius of 0.2 gives a length of 0.2 × 0.4 / 0.1 = 0.8.
    // A zero diameter skips this and avoids the division.
    if (p.Type() == CPrimitive::PRIM_CYLINDER && LockAspect && p.Extent.y != 0) {
        // keeps the ratio of length to diameter
        if (double* len = CylinderLength(p)) *len = x * p.Extent.x / (p.Extent.y * 0.5);
    }
    p.Radius = x;
    // The extent is refreshed here so that the next locked edit reads the new shape.
    p.UpdateExtent();
    UpdateUI();
    emit RequestUpdateGL();
    Updating = false;
}

int Dlg_EditPrim::VoxelCount(int Axis) const
{
    // Without an object the count is 0, which turns snapping off in SnapValue.
    if (!pObject) return 0;
    const CVX_Structure& s = pObject->Structure;
    return Axis == 0 ? s.X_Voxels : Axis == 1 ? s.Y_Voxels : s.Z_Voxels;
}

double Dlg_EditPrim::SnapValue(double v, int Count) const
{
    if (!Snap || Count <= 0) return v;
    const double s = 1.0 / Count;
    // Rounds to the nearest step. With 10 voxels, 0.234 gives 2.34 + 0.5, truncated to 2, so 0.2.
    // A value of 0.03 rounds to 0 and is then raised to 0.1.
    const double snapped = int(v / s + 0.5) * s;
    return snapped == 0 ? s : snapped;  // a shape never snaps to nothing
}

void Dlg_EditPrim::ChangedPos(int Axis, double v)
{
    if (Updating || !CurRegion || !CurRegion->Prim) return;
    // Updating stays set through UpdateUI, so the controls it rewrites cannot feed back into the
    // region.
    Updating = true;
    CPrimitive& p = *CurRegion->Prim;
    // Only a box is held inside the workspace; other shapes take the position as given.
    if (p.Type() == CPrimitive::PRIM_BOX) v = std::min(v, 1.0 - SizeOf(p, Axis));
    PosOf(p, Axis) = SnapValue(v, VoxelCount(Axis));
    p.UpdateExtent();
    UpdateUI();
    emit RequestUpdateGL();
    Updating = false;
}

void Dlg_EditPrim::ChangedSize(int Axis, double v)
{
    if (Updating || !CurRegion || !CurRegion->Prim) return;
    Updating = true;
    CPrimitive& p = *CurRegion->Prim;
    const double x = SnapValue(v, VoxelCount(Axis));
    switch (p.Type()) {
    case CPrimitive::PRIM_CYLINDER: {
        // The old length and diameter are captured before any size changes; Extent still describes
        // the shape as of the last UpdateExtent.
        const double lengthWas = p.Extent.x, diameterWas = p.Extent.y;
        // Clearing the other components leaves the edited axis as the only non-zero size, which
        // CylinderLength then reads as the length; a zero size clears nothing.
        if (x != 0)
            for (int a = 0; a < 3; a++) SizeOf(p, a) = 0;
        SizeOf(p, Axis) = x;
        // Keeps the proportions: length 0.4 and diameter 0.2 with a new length of 0.8 give a
        // radius of 0.8 × 0.2 × 0.5 / 0.4 = 0.2.
        if (LockAspect && lengthWas != 0) p.Radius = x * diameterWas * 0.5 / lengthWas;
        break;
    }
    case CPrimitive::PRIM_BOX:
        SizeOf(p, Axis) = x;
        // Scales the other sides by the edited side's ratio, then shrinks all three evenly if any
        // exceeds 1. Extents 0.2, 0.1 and 0.4 with X set to 0.6 give ratio 3 and sides 0.6, 0.3
        // and 1.2, which are divided by 1.2 to give 0.5, 0.25 and 1.0.
        if (LockAspect && ExtentOf(p, Axis) != 0) {
            const double ratio = x / ExtentOf(p, Axis);
            for (int a = 0; a < 3; a++)
                if (a != Axis) SizeOf(p, a) = ExtentOf(p, a) * ratio;
            const double largest = std::max(p.dX, std::max(p.dY, p.dZ));
            if (largest > 1)
                for (int a = 0; a < 3; a++) SizeOf(p, a) /= largest;
            // Every axis is clamped, because the scaling may have grown the other sides as well.
            for (int a = 0; a < 3; a++) KeepInside(p, a);
        } else {
            KeepInside(p, Axis);
        }
        break;
    // Sphere and mesh take the snapped size directly, with no aspect lock and no clamping.
    default: SizeOf(p, Axis) = x; break;
    }
    p.UpdateExtent();
    UpdateUI();
    emit RequestUpdateGL();
    Updating = false;
}

void Dlg_EditPrim::ClickedBoxRadio()
{
    if (!CurRegion) return;
    // Replaces the shape with a default at the origin, here a box 0.1 of the workspace on each
    // side; the other radios do the same with a Z-axis cylinder of length and radius 0.1, or a
    // sphere of radius 0.1.
    CurRegion->CreateBox(Vec3D<>(0, 0, 0), Vec3D<>(0.1, 0.1, 0.1));
    UpdateUI();
    emit RequestUpdateGL();
}

void Dlg_EditPrim::ClickedCylinderRadio()
{
    if (!CurRegion) return;
    CurRegion->CreateCylinder(Vec3D<>(0, 0, 0), Vec3D<>(0, 0, 0.1), 0.1);
    UpdateUI();
    emit RequestUpdateGL();
}

void Dlg_EditPrim::ClickedSphereRadio()
{
    if (!CurRegion) return;
    CurRegion->CreateSphere(Vec3D<>(0, 0, 0), 0.1);
    UpdateUI();
    emit RequestUpdateGL();
}

void Dlg_EditPrim::ClickedMeshRadio()
{
    if (!CurRegion) return;
    // Once the region's type is mesh, UpdateUI enables the Load Mesh button.
    CurRegion->CreateMesh();
    UpdateUI();
    emit RequestUpdateGL();
}

void Dlg_EditPrim::ClickedLoadMesh()
{
    if (!CurRegion) return;
    const QString path = ChooseFile(false, "Load STL", "Stereolithography Files (*.stl)");
    // An empty path returns with the region unchanged.
    if (path.isEmpty()) return;
    CMesh mesh;
    std::string err;
    if (!ReadStl(path.toStdString(), &mesh, &err)) {
        // a partly read mesh would be a misleading region
        Warn("Warning", err);
        return;
    }
    mesh.CalcFaceNormals();
    // fitted into the whole workspace
    CurRegion->CreateMesh(&mesh, Vec3D<>(0, 0, 0), Vec3D<>(1, 1, 1));
    UpdateUI();
    emit RequestUpdateGL();
}

void Dlg_EditPrim::RotateMesh(int Axis)
{
    // Does nothing unless the region's shape is a mesh, so the cast below only ever sees a mesh.
    if (!CurRegion || CurRegion->PrimType() != CPrimitive::PRIM_MESH) return;
    CMesh& m = static_cast<CP_Mesh*>(CurRegion->Prim.get())->Mesh;
    // Converts degrees to radians: 90 gives about 1.5708.
    const double angle = ui.DegreeSpinBox->value() * 2 * 3.14159265 / 360;
    if (Axis == 0) m.RotateX(angle);
    else if (Axis == 1) m.RotateY(angle);
    else m.RotateZ(angle);
    // Position and size are untouched, so only the view is redrawn and the controls are not
    // refreshed.
    emit RequestUpdateGL();
}

void Dlg_EditPrim::ClickedRotX() { RotateMesh(0); }
void Dlg_EditPrim::ClickedRotY() { RotateMesh(1); }
void Dlg_EditPrim::ClickedRotZ() { RotateMesh(2); }

void Dlg_EditPrim::SetSpinAndSlider(QDoubleSpinBox* spin, QSlider* slider, double v, bool enable)
{
    // Fractions are shown as percent: 0.257 shows 25.7 in the spin box and 25 on the slider.
    spin->setValue(v * 100);
    slider->setValue(int(v * 100));
    spin->setEnabled(enable);
    slider->setEnabled(enable);
}

void Dlg_EditPrim::UpdateUI()
{
    // Setting the controls below must not write back into the region.
    const bool wasUpdating = Updating;
    Updating = true;

    ui.SnapCheckBox->setChecked(Snap);
    ui.LockCheckBox->setChecked(LockAspect);
    // Every button, slider and spin box except Snap and Lock is disabled first; the code below
    // re-enables only what fits the shape.
    for (QWidget* w : findChildren<QWidget*>()) {
        if (w == ui.SnapCheckBox || w == ui.LockCheckBox) continue;
        if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QAbstractSlider*>(w)
            || qobject_cast<QAbstractSpinBox*>(w))
            w->setEnabled(false);
    }

    const int type = CurRegion ? CurRegion->PrimType() : CPrimitive::PRIM_NONE;
    // Radio k is checked when the type's value equals k, so this order has to follow the numbering
    // of the type values; a type outside 0 to 3 checks no radio.
    QRadioButton* radios[] = {ui.BoxRadio, ui.CylinderRadio, ui.SphereRadio, ui.MeshRadio};
    for (int k = 0; k < 4; k++) {
        radios[k]->setEnabled(CurRegion != nullptr);
        // an exclusive group cannot uncheck its last button directly
        radios[k]->setAutoExclusive(false);
        radios[k]->setChecked(k == type);
        radios[k]->setAutoExclusive(true);
    }

    if (CurRegion && CurRegion->Prim) {
        const CPrimitive& p = *CurRegion->Prim;
        ui.LoadMeshButton->setEnabled(type == CPrimitive::PRIM_MESH);
        SetSpinAndSlider(ui.XSpin, ui.XSlider, p.X, true);
        SetSpinAndSlider(ui.YSpin, ui.YSlider, p.Y, true);
        SetSpinAndSlider(ui.ZSpin, ui.ZSlider, p.Z, true);
        // A sphere has no sides, so its size fields show 0 and stay disabled; the radius is
        // enabled only for sphere and cylinder.
        const bool sphere = type == CPrimitive::PRIM_SPHERE;
        SetSpinAndSlider(ui.DXSpin, ui.DXSlider, sphere ? 0 : p.dX, !sphere);
        SetSpinAndSlider(ui.DYSpin, ui.DYSlider, sphere ? 0 : p.dY, !sphere);
        SetSpinAndSlider(ui.DZSpin, ui.DZSlider, sphere ? 0 : p.dZ, !sphere);
        const bool round = sphere || type == CPrimitive::PRIM_CYLINDER;
        SetSpinAndSlider(ui.RSpin, ui.RSlider, round ? p.Radius : 0, round);
        const bool mesh = type == CPrimitive::PRIM_MESH;
        for (QWidget* w : {static_cast<QWidget*>(ui.DegreeSpinBox), static_cast<QWidget*>(ui.RotXButton),
                           static_cast<QWidget*>(ui.RotYButton), static_cast<QWidget*>(ui.RotZButton)})
            w->setEnabled(mesh);
    } else {
        // no region: no values of the one shown before
        const std::pair<QDoubleSpinBox*, QSlider*> fields[] = {
            {ui.XSpin, ui.XSlider},   {ui.YSpin, ui.YSlider},   {ui.ZSpin, ui.ZSlider}, {ui.DXSpin, ui.DXSlider},
            {ui.DYSpin, ui.DYSlider}, {ui.DZSpin, ui.DZSlider}, {ui.RSpin, ui.RSlider}};
        for (const auto& f : fields) SetSpinAndSlider(f.first, f.second, 0, false);
    }
    // The previous value is restored rather than cleared, because ChangedPos, ChangedSize and
    // ChangedRad call this while holding Updating and clear it only after it returns.
    Updating = wasUpdating;
}
