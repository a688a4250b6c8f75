// The "Material Palette" panel: the palette as property records alone,
// without the display entries and FAV records of the voxel palette.

#ifndef KUBRIX_DLG_MATPALETTE_H
#define KUBRIX_DLG_MATPALETTE_H

#include "ui_Dlg_MatPalette.h"
#include "gui/view/Dlg_PaletteBase.h"
#include "gui/view/QPalModels.h"

// The palette reduced to the mechanical model and physical properties of
// each property record.
class Dlg_MatPalette : public Dlg_PaletteBase {
    Q_OBJECT
public:
    explicit Dlg_MatPalette(QVX_Object* pObj, QWidget* parent = nullptr);

    Ui::MatPaletteDlg ui;
    CMPalModel PaletteModel;

protected:
    float Color(int Mat, int k) const override;
    void SetColor(int Mat, int k, float v) override;
    void FillTabs(int MatType) override;
};

#endif
