// The workspace panel: lattice, voxel counts, offsets, voxel shape and the
// mesh and voxelizer controls.

#ifndef KUBRIX_DLG_WORKSPACE_H
#define KUBRIX_DLG_WORKSPACE_H

#include <QWidget>
#include <functional>

#include "ui_Dlg_Workspace.h"

class CVX_Object;
class QUndoStack;

// The space the voxels live in: lattice scale, voxel counts, lattice
// presets, offsets and voxel shape, and the voxelizer controls. It edits the
// document directly and asks its owner, through signals, for what needs the
// other subsystems (mesh import, voxelizing, smooth surface, the camera).
// Changes of the lattice and of the voxel array are undo steps when an undo
// stack is given.
class Dlg_Workspace : public QWidget {
    Q_OBJECT
public:
    explicit Dlg_Workspace(CVX_Object* pObj, QWidget* parent = nullptr);

    void SetUndoStack(QUndoStack* Stack, std::function<void()> AfterUndo);

    Ui::WorkspaceDlg ui;
    bool LatticeFromMesh = false;  // voxelizing first fits the counts to the mesh

signals:
    void RequestUpdateGL();
    void WSDimChanged();
    void RequestViewPerspective();
    void RequestVoxelize();
    void RequestImportSTL();
    void RequestGetSmoothMesh();
    void RequestZoomExtAll();
    // The selected voxel may be gone.
    void RequestSetGLSelected();
    // Voxelizing should (or should not) fill the inside of a closed mesh.
    void RequestFillInterior(bool Fill);
    // The document was changed by the panel.
    void DocumentEdited();

public slots:
    void UpdateUI();
    void IniUpdateUI() { UpdateUI(); }
    void ChangedScheme(int NewWSScheme);
    void ChangedLatticeDim(double NewXDimAdj);
    void ChangedLatDim(double NewLatDim);
    void ChangedVXDim(int NewVXDim);
    void ChangedVYDim(int NewVYDim);
    void ChangedVZDim(int NewVZDim);
    void ChangedVXDim();
    void ChangedVYDim();
    void ChangedVZDim();
    void AdjustLattice();
    void ChangeDrawVoxel(bool state);
    void ChangeDrawMesh(bool state);
    void ClearVoxel();
    void ClearMesh();
    void ClearSmoothMesh();
    void ClickedVoxelize();
    void ClickedImportSTL();
    void GetSmoothMesh();
    void ChangedUnitCheck(bool state);
    void ChangedXLiO(double NewXLiO);
    void ChangedYLiO(double NewYLiO);
    void ChangedXLaO(double NewXLaO);
    void ChangedYLaO(double NewYLaO);
    void ChangedVoxShape(int NewVoxShape);
    void ChangedXSqueeze(double NewXSqueeze);
    void ChangedYSqueeze(double NewYSqueeze);
    void ChangedZSqueeze(double NewZSqueeze);

private:
    CVX_Object* pObj;
    QUndoStack* UndoStack = nullptr;
    std::function<void()> AfterUndo;
    bool Updating = false;  // filling the controls writes nothing back

    void ResizeAxis(int Axis, int Count);
    void EditLattice(int Field, const std::function<void()>& Change);
    void SetChecks(bool Voxel, bool Mesh);
};

#endif
