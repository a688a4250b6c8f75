// The shape editor of one boundary-condition region, embedded in the
// boundary-condition panel and in the 3D brush.

#ifndef KUBRIX_DLG_EDITPRIM_H
#define KUBRIX_DLG_EDITPRIM_H

#include <QWidget>

#include "ui_Dlg_EditPrim.h"

class CVX_FRegion;
class CVX_Object;

// Edits the shape of one boundary-condition region: its kind, position and
// size as fractions of the workspace, with snapping to the lattice, aspect
// locking, and loading and rotating a mesh. Edits go straight into the region;
// the view is asked to redraw.
class Dlg_EditPrim : public QWidget {
    Q_OBJECT

public:
    explicit Dlg_EditPrim(CVX_Object* pObj = nullptr, QWidget* parent = nullptr);

    // the voxel object whose lattice counts give the snapping steps
    void SetObject(CVX_Object* pObj) { pObject = pObj; }
    CVX_FRegion* Region() const { return CurRegion; }

    bool Snap = true;
    bool LockAspect = true;

    Ui::PrimEditDlg ui;

signals:
    void RequestUpdateGL();

public slots:
    void UpdateRegion(CVX_FRegion* pNewRegion);
    void ChangedSnap(int NewState);
    void ChangedLock(int NewState);
    // int forms come from the sliders, double forms from the spin boxes;
    // both in percent of the workspace
    void ChangedX(int NewVal);
    void ChangedX(double NewVal);
    void ChangedY(int NewVal);
    void ChangedY(double NewVal);
    void ChangedZ(int NewVal);
    void ChangedZ(double NewVal);
    void ChangedDX(int NewVal);
    void ChangedDX(double NewVal);
    void ChangedDY(int NewVal);
    void ChangedDY(double NewVal);
    void ChangedDZ(int NewVal);
    void ChangedDZ(double NewVal);
    void ChangedRad(int NewVal);
    void ChangedRad(double NewVal);
    void ClickedBoxRadio();
    void ClickedSphereRadio();
    void ClickedCylinderRadio();
    void ClickedMeshRadio();
    void ClickedLoadMesh();
    void ClickedRotX();
    void ClickedRotY();
    void ClickedRotZ();
    void UpdateUI();

private:
    CVX_FRegion* CurRegion = nullptr;
    CVX_Object* pObject = nullptr;
    bool Updating = false;  // makes the editor's own updates of other controls inert

    void SetSpinAndSlider(QDoubleSpinBox* spin, QSlider* slider, double v, bool enable);
    double SnapValue(double v, int Count) const;
    int VoxelCount(int Axis) const;
    void ChangedPos(int Axis, double v);
    void ChangedSize(int Axis, double v);
    void RotateMesh(int Axis);
};

#endif
