// The "Voxel Palette" panel: the full palette editor with display entries,
// FAV records and compound materials, and the structure block editor.

#ifndef KUBRIX_DLG_PALETTE_H
#define KUBRIX_DLG_PALETTE_H

#include "ui_Dlg_Palette.h"
#include "gui/view/Dlg_PaletteBase.h"
#include "gui/view/QDM_Edit.h"
#include "gui/view/QPalModels.h"

class Dlg_StructureEditor;

// The palette editor: every row of the palette with its display colour,
// geometry and information records, its model and physical properties, and
// the contents of dither and structure materials. A structure's block is
// edited in a private document shown by the structure editor.
class Dlg_Palette : public Dlg_PaletteBase {
    Q_OBJECT
public:
    explicit Dlg_Palette(QVX_Object* pObj, QWidget* parent = nullptr);
    ~Dlg_Palette() override;

    Ui::PaletteDlg ui;
    CPalModel PaletteModel;
    // the structure being edited, with the document's lattice and palette
    CQDM_Edit StructDoc;
    Dlg_StructureEditor* StructEditor = nullptr;

public slots:
    void ChangedMatView(bool State);
    void ChangedXDim(int XDimVal);
    void ChangedYDim(int YDimVal);
    void ChangedZDim(int ZDimVal);
    void ChangedXOff(int XOffVal);
    void ChangedYOff(int YOffVal);
    void ChangedZOff(int ZOffVal);
    void ClickedEditStructure();
    void DoneEditStructure();
    void ClickedImport();
    void ClickedExport();
    void ChangedGeoShape(int index);
    void ChangedGeoScaleX(QString str);
    void ChangedGeoScaleY(QString str);
    void ChangedGeoScaleZ(QString str);
    void ChangedMatProp(int index);
    void ChangedNameEdit(QString str);
    void ChangedIsoIdEdit(QString str);
    void ChangedIsoNameEdit(QString str);
    void ChangedManufacturerEdit(QString str);
    void ChangedProductIdEdit(QString str);
    void ChangedProductUrlEdit(QString str);

protected:
    float Color(int Mat, int k) const override;
    void SetColor(int Mat, int k, float v) override;
    void FillTabs(int MatType) override;
    void UpdateOwnFields(int Mat) override;

private:
    int EditingMat = -1;  // the material whose block the structure editor holds
    void ChangedDim(int Axis, int Val);
    void ChangedOff(int Axis, int Val);
    CVX_FavGeometry* CurGeometry();
    CVX_FavMaterialInfo* CurInfo();
    void ChangedGeoScale(int Axis, const QString& str);
    void ChangedInfo(int Which, const QString& str);
};

#endif
