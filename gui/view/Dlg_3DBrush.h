// The 3D brush panel: fills or erases the voxels inside a region shape.

#ifndef KUBRIX_DLG_3DBRUSH_H
#define KUBRIX_DLG_3DBRUSH_H

#include <QWidget>
#include <functional>

#include "core/environment/VX_FRegion.h"
#include "ui_Dlg_3DBrush.h"

class CMesh;
class CVX_Object;
class Dlg_EditPrim;
class QUndoStack;

// Fills every voxel whose centre lies inside a region shape (box, sphere,
// cylinder or mesh) with one material; material 0 erases. Each application
// is one undo step when an undo stack is given.
class Dlg_3DBrush : public QWidget {
    Q_OBJECT
public:
    // pTargetMesh, when given, receives a mesh brush's mesh at its placed size.
    explicit Dlg_3DBrush(CVX_Object* pObj, CMesh* pTargetMesh = nullptr, QWidget* parent = nullptr);

    void SetUndoStack(QUndoStack* Stack, std::function<void()> AfterUndo);

    Ui::BrushDlg ui;
    CVX_FRegion Brush;
    Dlg_EditPrim* PrimEditor = nullptr;

signals:
    void RequestUpdateGL();
    void DoneAdding();
    // Voxels were changed.
    void DocumentEdited();

public slots:
    void ApplyBrush();
    void UpdateUI();
    void DrawBrush();
    void ClickedDone();

private:
    CVX_Object* pObj;
    CMesh* pTargetMesh;
    QUndoStack* UndoStack = nullptr;
    std::function<void()> AfterUndo;
};

#endif
