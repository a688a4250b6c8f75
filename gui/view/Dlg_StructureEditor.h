// The structure block editor window: layers of a structure material's block
// drawn in 2D, with a 3D reference window beside it.

#ifndef KUBRIX_DLG_STRUCTUREEDITOR_H
#define KUBRIX_DLG_STRUCTUREEDITOR_H

#include <QWidget>

#include "core/model/Vec3D.h"
#include "ui_Dlg_StructureEditor.h"

class CQDM_Edit;
class CQOpenGL;
class QDialog;

// Edits the repeating block of a structure material layer by layer: a 2D
// view of the block, a material list, the pencil, box and ellipse tools, and
// a 3D reference view. The owner fills the document before showing it and
// takes the block back on DoneEditing, which closing the window emits.
class Dlg_StructureEditor : public QWidget {
    Q_OBJECT
public:
    explicit Dlg_StructureEditor(CQDM_Edit* pObj, QWidget* parent = nullptr);
    ~Dlg_StructureEditor() override;

    // Puts the window over the middle of Owner's window (the screen's middle
    // without one), wholly inside the screen's free area, and its reference
    // window beside it.
    void PlaceOver(const QWidget* Owner);

    Ui::StructureEditorDlg ui;
    CQOpenGL* GLWin = nullptr;
    QDialog* RefWin = nullptr;
    CQOpenGL* RefGLWin = nullptr;

signals:
    void DoneEditing();

public slots:
    void IsEditMode(bool* YN) { *YN = true; }
    void WantGLIndex(bool* YN) { *YN = true; }
    void WantCoord3D(bool* YN) { *YN = true; }
    void ClickedPencil();
    void ClickedBox();
    void ClickedEllipse();
    void ClickedLayerBack();
    void ClickedLayerForward();
    void ClickedRefView(bool State);
    void HoverMove(float X, float Y, float Z);
    void LMouseDown(float X, float Y, float Z, bool IsCtrl);
    void LMouseUp(float X, float Y, float Z);
    void LMouseDownMove(float X, float Y, float Z);
    void PressedEscape();
    void CtrlMouseRoll(bool Positive);
    void CurMaterial(int* pMat);
    void IniUpdateUI();
    void UpdateUI();
    void UpdateGLWins();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    CQDM_Edit* pObj;
    // The reference window at its place beside the editor, on the screen.
    void PlaceRefWin();
};

#endif
