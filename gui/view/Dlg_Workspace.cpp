// Dlg_Workspace (see Dlg_Workspace.h): lattice presets, resizing and the
// other workspace edits as undo steps, and the requests to the window.

#include "gui/view/Dlg_Workspace.h"

#include <algorithm>
#include <cmath>

#include "core/mesh/ImportedMesh.h"
#include "core/mesh/ObjectMesh.h"
#include "core/model/VX_Object.h"
#include "gui/view/DocumentEdit.h"

namespace {
// Undo merge keys: successive changes of one control fold into one step.
enum { K_LATDIM = 0x4000, K_SCHEME, K_LIO_X, K_LIO_Y, K_LAO_X, K_LAO_Y, K_SHAPE, K_SQ_X, K_SQ_Y, K_SQ_Z };
}  // namespace

// Fills the combos first because their rows are used as indices. The scheme row selects the preset
// in ChangedScheme, and the shape row is stored directly as Voxel.Shape.
Dlg_Workspace::Dlg_Workspace(CVX_Object* pObjIn, QWidget* parent) : QWidget(parent), pObj(pObjIn)
{
    ui.setupUi(this);
    ui.SchemeCombo->addItems({"Cubic", "Face-centred cubic", "Hexagonal close-packed", "Printer (300 dpi)"});
    ui.VoxShapeCombo->addItems({"Sphere", "Box", "Cylinder"});

    // The box is in millimetres; the lattice is stored in metres.
    connect(ui.LatticeDimSpin, SIGNAL(valueChanged(double)), this, SLOT(ChangedLatDim(double)));
    QSpinBox* counts[3] = {ui.XVoxSpin, ui.YVoxSpin, ui.ZVoxSpin};
    const char* valueSlots[3] = {SLOT(ChangedVXDim(int)), SLOT(ChangedVYDim(int)), SLOT(ChangedVZDim(int))};
    const char* finishSlots[3] = {SLOT(ChangedVXDim()), SLOT(ChangedVYDim()), SLOT(ChangedVZDim())};
    for (int k = 0; k < 3; k++) {
        // a count typed digit by digit would resize (and crop) at every key
        counts[k]->setKeyboardTracking(false);
        connect(counts[k], SIGNAL(valueChanged(int)), this, valueSlots[k]);
        connect(counts[k], SIGNAL(editingFinished()), this, finishSlots[k]);
    }
    // activated fires only on a user's choice, so UpdateUI's setCurrentIndex never starts an edit.
    connect(ui.SchemeCombo, SIGNAL(activated(int)), this, SLOT(ChangedScheme(int)));
    connect(ui.XLiOSpin, SIGNAL(valueChanged(double)), this, SLOT(ChangedXLiO(double)));
    connect(ui.YLiOSpin, SIGNAL(valueChanged(double)), this, SLOT(ChangedYLiO(double)));
    connect(ui.XLaOSpin, SIGNAL(valueChanged(double)), this, SLOT(ChangedXLaO(double)));
    connect(ui.YLaOSpin, SIGNAL(valueChanged(double)), this, SLOT(ChangedYLaO(double)));
    connect(ui.VoxShapeCombo, SIGNAL(activated(int)), this, SLOT(ChangedVoxShape(int)));
    connect(ui.XSqueezeSpin, SIGNAL(valueChanged(double)), this, SLOT(ChangedXSqueeze(double)));
    connect(ui.YSqueezeSpin, SIGNAL(valueChanged(double)), this, SLOT(ChangedYSqueeze(double)));
    connect(ui.ZSqueezeSpin, SIGNAL(valueChanged(double)), this, SLOT(ChangedZSqueeze(double)));
    connect(ui.ImportSTLButton, SIGNAL(clicked()), this, SLOT(ClickedImportSTL()));
    connect(ui.ClearMeshButton, SIGNAL(clicked()), this, SLOT(ClearMesh()));
    connect(ui.VoxelizeButton, SIGNAL(clicked()), this, SLOT(ClickedVoxelize()));
    connect(ui.ClearVoxelButton, SIGNAL(clicked()), this, SLOT(ClearVoxel()));
    connect(ui.LatticeFromMeshCheck, SIGNAL(clicked(bool)), this, SLOT(ChangedUnitCheck(bool)));
    // The check's state is forwarded as a signal without touching the document.
    connect(ui.FillInteriorCheck, SIGNAL(clicked(bool)), this, SIGNAL(RequestFillInterior(bool)));
    connect(ui.SmoothMeshButton, SIGNAL(clicked()), this, SLOT(GetSmoothMesh()));
    connect(ui.ClearSmoothButton, SIGNAL(clicked()), this, SLOT(ClearSmoothMesh()));
    // only a user's click changes what is shown
    connect(ui.ViewVoxelCheck, SIGNAL(clicked(bool)), this, SLOT(ChangeDrawVoxel(bool)));
    connect(ui.ViewMeshCheck, SIGNAL(clicked(bool)), this, SLOT(ChangeDrawMesh(bool)));
    UpdateUI();
}

void Dlg_Workspace::SetUndoStack(QUndoStack* Stack, std::function<void()> AfterUndoIn)
{
    UndoStack = Stack;
    AfterUndo = std::move(AfterUndoIn);
}

void Dlg_Workspace::SetChecks(bool Voxel, bool Mesh)
{
    ui.ViewVoxelCheck->setChecked(Voxel);
    ui.ViewMeshCheck->setChecked(Mesh);
}

void Dlg_Workspace::UpdateUI()
{
    // setValue emits valueChanged, which reaches the edit slots. EditLattice and ResizeAxis return
    // while Updating is set, so filling the controls records no undo steps.
    Updating = true;
    const CVX_Structure& s = pObj->Structure;
    ui.XVoxSpin->setValue(s.X_Voxels);
    ui.YVoxSpin->setValue(s.Y_Voxels);
    ui.ZVoxSpin->setValue(s.Z_Voxels);
    const CVX_Lattice& L = pObj->Lattice;
    // the field shows the stored scale, however large
    ui.LatticeDimSpin->setMaximum(std::max(ui.LatticeDimSpin->maximum(), L.Lattice_Dim * 1000));
    ui.LatticeDimSpin->setValue(L.Lattice_Dim * 1000);
    ui.XLiOSpin->setValue(L.X_Line_Offset);
    ui.YLiOSpin->setValue(L.Y_Line_Offset);
    ui.XLaOSpin->setValue(L.X_Layer_Offset);
    ui.YLaOSpin->setValue(L.Y_Layer_Offset);
    // A shape outside 0..2 shows no selection at all.
    ui.VoxShapeCombo->setCurrentIndex(pObj->Voxel.Shape >= 0 && pObj->Voxel.Shape < 3 ? pObj->Voxel.Shape : -1);
    ui.XSqueezeSpin->setValue(pObj->Voxel.X_Squeeze);
    ui.YSqueezeSpin->setValue(pObj->Voxel.Y_Squeeze);
    ui.ZSqueezeSpin->setValue(pObj->Voxel.Z_Squeeze);
    // setChecked does not emit clicked, so ShowVoxels and ShowMesh in the document keep their
    // values.
    SetChecks(true, false);
    ui.LatticeFromMeshCheck->setEnabled(true);
    ui.LatticeFromMeshCheck->setChecked(LatticeFromMesh);
    // as Tools > Voxelize: nothing to fill without this document's mesh
    const bool mesh = LoadedMesh(*pObj) != nullptr;
    ui.VoxelizeButton->setEnabled(mesh);
    ui.VoxelizeButton->setToolTip(mesh ? "Fill the workspace from the imported mesh" : "Import a mesh first");
    Updating = false;
}

void Dlg_Workspace::EditLattice(int Field, const std::function<void()>& Change)
{
    if (Updating) return;
    // The edit object is made before Change runs and committed after it, so the step spans exactly
    // this change. Field goes to Commit as the merge key from the enum above.
    CDocEdit edit(pObj, CDocState::LATTICE);
    Change();
    edit.Commit(UndoStack, "Lattice", AfterUndo, Field);
    emit DocumentEdited();
}

void Dlg_Workspace::ChangedScheme(int NewWSScheme)
{
    // Rows outside the four presets, for example -1, are ignored.
    if (NewWSScheme < 0 || NewWSScheme > 3) return;
    EditLattice(K_SCHEME, [&] {
        CVX_Lattice& L = pObj->Lattice;
        CVX_Voxel& V = pObj->Voxel;
        // Every preset starts from zero offsets and unit squeezes, then sets its own values.
        // Face-centred: Z_Dim_Adj = √2/2 ≈ 0.7071, layer offsets 0.5. Hexagonal: Y_Dim_Adj ≈
        // 0.8660, Z_Dim_Adj = √(2/3) ≈ 0.8165, Y layer offset 1/√12 ≈ 0.2887.
        L.X_Line_Offset = L.Y_Line_Offset = L.X_Layer_Offset = L.Y_Layer_Offset = 0;
        V.X_Squeeze = V.Y_Squeeze = V.Z_Squeeze = 1;
        switch (NewWSScheme) {
        case 0:
            L.X_Dim_Adj = L.Y_Dim_Adj = L.Z_Dim_Adj = 1;
            V.Shape = CVX_Voxel::BOX;
            break;
        case 1:
            L.X_Dim_Adj = L.Y_Dim_Adj = 1;
            L.Z_Dim_Adj = std::sqrt(2.0) / 2;
            L.X_Layer_Offset = L.Y_Layer_Offset = 0.5;
            V.Shape = CVX_Voxel::SPHERE;
            break;
        case 2:
            L.X_Dim_Adj = 1;
            L.Y_Dim_Adj = std::sqrt(3.0) / 2;
            L.Z_Dim_Adj = std::sqrt(2.0 / 3.0);
            L.X_Line_Offset = 0.5;
            L.X_Layer_Offset = 0.5;
            L.Y_Layer_Offset = 1 / std::sqrt(12.0);
            V.Shape = CVX_Voxel::SPHERE;
            break;
        default:
            // This is the only preset that also sets the lattice size. 8.46666e-5 m shows as about
            // 0.0847 in the millimetre box.
            L.Lattice_Dim = 8.46666e-5;
            L.X_Dim_Adj = 0.5;
            L.Y_Dim_Adj = 1;
            L.Z_Dim_Adj = 0.3543;
            V.Shape = CVX_Voxel::BOX;
            V.X_Squeeze = 0.5;
            V.Y_Squeeze = 1;
            V.Z_Squeeze = 0.3543;
            break;
        }
    });
    // Refills the controls with the preset's values; the Updating guard keeps this from adding
    // further steps.
    UpdateUI();
    emit RequestUpdateGL();
}

void Dlg_Workspace::ChangedLatticeDim(double NewXDimAdj)
{
    // Stores the value as given, without the millimetre conversion, under the same merge key as
    // ChangedLatDim.
    EditLattice(K_LATDIM, [&] { pObj->Lattice.Lattice_Dim = NewXDimAdj; });
    emit RequestUpdateGL();
}

void Dlg_Workspace::ChangedLatDim(double NewLatDim)
{
    // !(x > 0) rejects zero, negatives and NaN. The box is in millimetres: 0.5 mm is stored as
    // 5e-4 m.
    if (Updating || !(NewLatDim > 0)) return;
    EditLattice(K_LATDIM, [&] { pObj->Lattice.Lattice_Dim = NewLatDim / 1000; });
    emit WSDimChanged();
}

// Voxels that still fit keep their place.
void Dlg_Workspace::ResizeAxis(int Axis, int Count)
{
    if (Updating) return;
    CVX_Structure& s = pObj->Structure;
    int n[3] = {s.X_Voxels, s.Y_Voxels, s.Z_Voxels};
    // A negative or unchanged count returns without a step. Example: X going from 10 to 12 with Y
    // and Z at 10 gives n = {12, 10, 10}.
    if (Count < 0 || n[Axis] == Count) return;
    n[Axis] = Count;
    CDocEdit edit(pObj, CDocState::STRUCTURE);
    if (!s.ResizeKeep(n[0], n[1], n[2])) {
        // On failure the edit is left uncommitted, and UpdateUI puts the stored counts back into
        // the spin boxes.
        UpdateUI();
        return;
    }
    edit.Commit(UndoStack, "Resize workspace", AfterUndo);
    emit DocumentEdited();
    emit WSDimChanged();
}

void Dlg_Workspace::ChangedVXDim(int NewVXDim) { ResizeAxis(0, NewVXDim); }
void Dlg_Workspace::ChangedVYDim(int NewVYDim) { ResizeAxis(1, NewVYDim); }
void Dlg_Workspace::ChangedVZDim(int NewVZDim) { ResizeAxis(2, NewVZDim); }
// These read the box's current value; after valueChanged has already applied it, the equality
// check makes them no-ops.
void Dlg_Workspace::ChangedVXDim() { ResizeAxis(0, ui.XVoxSpin->value()); }
void Dlg_Workspace::ChangedVYDim() { ResizeAxis(1, ui.YVoxSpin->value()); }
void Dlg_Workspace::ChangedVZDim() { ResizeAxis(2, ui.ZVoxSpin->value()); }

void Dlg_Workspace::AdjustLattice()
{
    const CImportedMesh* mesh = LoadedMesh(*pObj);
    if (!mesh) return;
    const Vec3D<float> size = MeshExtent(*mesh);
    const CVX_Lattice& L = pObj->Lattice;
    // Per axis, count = ceil(extent / pitch) with pitch = Lattice_Dim × axis adjustment. Example:
    // extent 0.0105 m and pitch 0.001 m give ceil(10.5) = 11.
    const double pitch[3] = {L.Lattice_Dim * L.X_Dim_Adj, L.Lattice_Dim * L.Y_Dim_Adj, L.Lattice_Dim * L.Z_Dim_Adj};
    const double ext[3] = {size.x, size.y, size.z};
    int n[3];
    for (int k = 0; k < 3; k++) {
        // A zero, negative or NaN pitch, or a count outside 0..999, abandons the whole fit before
        // anything changes.
        if (!(pitch[k] > 0)) return;
        n[k] = CVX_Lattice::Trunc(std::ceil(ext[k] / pitch[k]));
        if (n[k] < 0 || n[k] > 999) return;  // more than the count boxes can show
    }
    CDocEdit edit(pObj, CDocState::STRUCTURE);
    if (!pObj->Structure.Resize(n[0], n[1], n[2])) return;
    edit.Commit(UndoStack, "Fit workspace to mesh", AfterUndo);
    emit DocumentEdited();
    UpdateUI();
    // Only after a committed resize are selection, perspective view, zoom to all and redraw
    // requested, in that order.
    emit RequestSetGLSelected();
    emit RequestViewPerspective();
    emit RequestZoomExtAll();
    emit RequestUpdateGL();
}

void Dlg_Workspace::ChangeDrawVoxel(bool state)
{
    // The view flags are not undo steps and emit no DocumentEdited.
    pObj->ShowVoxels = state;
    emit RequestUpdateGL();
}

void Dlg_Workspace::ChangeDrawMesh(bool state)
{
    pObj->ShowMesh = state;
    emit RequestUpdateGL();
}

void Dlg_Workspace::ClearVoxel()
{
    CVX_Structure& s = pObj->Structure;
    CDocEdit edit(pObj, CDocState::STRUCTURE);
    // A step is committed only when Resize reports success. The switch to showing only the mesh
    // happens either way.
    if (s.Resize(s.X_Voxels, s.Y_Voxels, s.Z_Voxels)) {
        edit.Commit(UndoStack, "Clear voxels", AfterUndo);
        emit DocumentEdited();
    }
    pObj->ShowMesh = true;
    pObj->ShowVoxels = false;
    emit RequestSetGLSelected();
    emit RequestUpdateGL();
}

void Dlg_Workspace::ClearMesh()
{
    // Without a mesh, ShowMesh is left as it is and only a redraw is requested.
    if (pObj->ImportedMesh) {
        pObj->ImportedMesh.reset();
        pObj->ShowMesh = false;
    }
    emit RequestUpdateGL();
}

void Dlg_Workspace::ClearSmoothMesh()
{
    pObj->SmoothMesh.reset();
    pObj->ShowSmoothMesh = false;
    emit RequestUpdateGL();
}

void Dlg_Workspace::ClickedVoxelize()
{
    // When enabled, the fit to the mesh is done and committed before RequestVoxelize is emitted.
    if (LatticeFromMesh) AdjustLattice();
    SetChecks(true, false);
    emit RequestVoxelize();
}

void Dlg_Workspace::ClickedImportSTL()
{
    emit RequestImportSTL();
    // The checks are set to show the mesh only; setChecked does not emit clicked, so the
    // document's flags stay unchanged here.
    SetChecks(false, true);
}

void Dlg_Workspace::GetSmoothMesh() { emit RequestGetSmoothMesh(); }

// LatticeFromMesh is read when voxelizing, and UpdateUI writes it back to the check.
void Dlg_Workspace::ChangedUnitCheck(bool state) { LatticeFromMesh = state; }

void Dlg_Workspace::ChangedXLiO(double NewXLiO)
{
    // Each offset and squeeze uses its own merge key, so dragging one control folds into a single
    // step without swallowing edits of another.
    EditLattice(K_LIO_X, [&] { pObj->Lattice.X_Line_Offset = NewXLiO; });
    emit RequestUpdateGL();
}

void Dlg_Workspace::ChangedYLiO(double NewYLiO)
{
    EditLattice(K_LIO_Y, [&] { pObj->Lattice.Y_Line_Offset = NewYLiO; });
    emit RequestUpdateGL();
}

void Dlg_Workspace::ChangedXLaO(double NewXLaO)
{
    EditLattice(K_LAO_X, [&] { pObj->Lattice.X_Layer_Offset = NewXLaO; });
    emit RequestUpdateGL();
}

void Dlg_Workspace::ChangedYLaO(double NewYLaO)
{
    EditLattice(K_LAO_Y, [&] { pObj->Lattice.Y_Layer_Offset = NewYLaO; });
    emit RequestUpdateGL();
}

void Dlg_Workspace::ChangedVoxShape(int NewVoxShape)
{
    // The row is stored as given; the rows are Sphere, Box, Cylinder, as filled in the
    // constructor.
    EditLattice(K_SHAPE, [&] { pObj->Voxel.Shape = NewVoxShape; });
    emit RequestUpdateGL();
}

void Dlg_Workspace::ChangedXSqueeze(double NewXSqueeze)
{
    EditLattice(K_SQ_X, [&] { pObj->Voxel.X_Squeeze = NewXSqueeze; });
    emit RequestUpdateGL();
}

void Dlg_Workspace::ChangedYSqueeze(double NewYSqueeze)
{
    EditLattice(K_SQ_Y, [&] { pObj->Voxel.Y_Squeeze = NewYSqueeze; });
    emit RequestUpdateGL();
}

void Dlg_Workspace::ChangedZSqueeze(double NewZSqueeze)
{
    EditLattice(K_SQ_Z, [&] { pObj->Voxel.Z_Squeeze = NewZSqueeze; });
    emit RequestUpdateGL();
}
