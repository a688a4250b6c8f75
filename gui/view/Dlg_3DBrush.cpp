// Dlg_3DBrush (see Dlg_3DBrush.h): the shape editor it embeds and the brush
// applied as one undo step.

#include "gui/view/Dlg_3DBrush.h"

#include "gui/environment/Dlg_EditPrim.h"
#include "core/model/VX_Object.h"
#include "gui/view/RegionDraw.h"
#include "gui/view/VoxelEdit.h"

// The brush starts as a 0.1-sized box at the origin, and the shape editor receives the brush's
// address, so ApplyBrush and DrawBrush use whatever shape it holds when they are called.
Dlg_3DBrush::Dlg_3DBrush(CVX_Object* pObjIn, CMesh* pTargetMeshIn, QWidget* parent)
    : QWidget(parent), pObj(pObjIn), pTargetMesh(pTargetMeshIn)
{
    ui.setupUi(this);
    Brush.CreateBox(Vec3D<>(0, 0, 0), Vec3D<>(0.1, 0.1, 0.1));
    PrimEditor = new Dlg_EditPrim(pObj, ui.PrimHolder);
    ui.PrimHolder->layout()->addWidget(PrimEditor);
    PrimEditor->UpdateRegion(&Brush);
    connect(PrimEditor, SIGNAL(RequestUpdateGL()), this, SIGNAL(RequestUpdateGL()));
    connect(ui.ApplyButton, SIGNAL(clicked()), this, SLOT(ApplyBrush()));
    connect(ui.DoneButton, SIGNAL(clicked()), this, SLOT(ClickedDone()));
    UpdateUI();
}

void Dlg_3DBrush::SetUndoStack(QUndoStack* Stack, std::function<void()> AfterUndoIn)
{
    UndoStack = Stack;
    AfterUndo = std::move(AfterUndoIn);
}

void Dlg_3DBrush::ApplyBrush()
{
    // Without a shape there is nothing to test voxels against.
    if (!Brush.Prim) return;
    const Vec3D<> W = pObj->WorkspaceSize();
    const int m = ui.MaterialCombo->currentIndex();
    // currentIndex is -1 when the material list is empty.
    if (m < 0) return;
    CVoxelEdit edit(pObj);
    bool changed = false;
    const int n = pObj->NumVoxels();
    // Every voxel of the object is tested by its position against the shape. Voxels that already
    // hold m are skipped, so the edit touches only voxels that really change.
    for (int i = 0; i < n; i++) {
        if (!Brush.Prim->IsIn(pObj->VoxelPosition(i, true), W)) continue;
        if (pObj->VoxelValue(i) == m) continue;
        edit.Touch(i);
        changed |= pObj->SetVoxelValue(i, m);
    }
    // Only a real change becomes an undo step; a click that changes nothing leaves the stack
    // alone.
    if (changed) {
        edit.Commit(UndoStack, "3D brush", AfterUndo);
        emit DocumentEdited();
    }

    // The target mesh gets the brush's mesh where the brush placed it.
    if (pTargetMesh && Brush.PrimType() == CPrimitive::PRIM_MESH) {
        const auto* shape = static_cast<const CP_Mesh*>(Brush.Prim.get());
        // The mesh is scaled evenly by s and then moved so that its scaled BoundsMin lands on
        // AbsPos. For example, BoundsMin (1,0,0), s 2 and AbsPos (5,5,5) give a scaled corner at
        // (2,0,0) and a shift of (3,5,5).
        const double s = shape->MeshScale(W);
        *pTargetMesh = shape->Mesh;
        pTargetMesh->Scale(Vec3D<>(s, s, s));
        pTargetMesh->Translate(shape->AbsPos(W) - shape->Mesh.BoundsMin * s);
    }
    emit RequestUpdateGL();
}

void Dlg_3DBrush::UpdateUI()
{
    PrimEditor->UpdateUI();
    ui.MaterialCombo->clear();
    for (const CVX_Material& m : pObj->Palette) ui.MaterialCombo->addItem(QString::fromStdString(m.Name));
    // Entry 1 is chosen by default whenever there are at least two entries, so the first
    // application does not erase.
    if (ui.MaterialCombo->count() > 1) ui.MaterialCombo->setCurrentIndex(1);
}

void Dlg_3DBrush::DrawBrush() { DrawRegionShape(Brush, pObj->WorkspaceSize()); }

void Dlg_3DBrush::ClickedDone() { emit DoneAdding(); }
