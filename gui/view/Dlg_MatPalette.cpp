// Dlg_MatPalette (see Dlg_MatPalette.h): colours read from the property
// record, and tabs only for basic materials.

#include "gui/view/Dlg_MatPalette.h"

#include "gui/model/QVX_Object.h"

Dlg_MatPalette::Dlg_MatPalette(QVX_Object* pObjIn, QWidget* parent)
    : Dlg_PaletteBase(pObjIn, parent), PaletteModel(pObjIn)
{
    ui.setupUi(this);
    BindSharedControls(ui);
    Setup(&PaletteModel);
}

float Dlg_MatPalette::Color(int Mat, int k) const
{
    if (Mat < 0 || Mat >= static_cast<int>(pObj->Palette.size())) return 0;
    const CVX_Material& m = pObj->Palette[static_cast<size_t>(Mat)];
    return k == 0 ? m.Red : k == 1 ? m.Green : k == 2 ? m.Blue : m.Alpha;
}

void Dlg_MatPalette::SetColor(int Mat, int k, float v)
{
    if (Mat < 0 || Mat >= static_cast<int>(pObj->Palette.size())) return;
    CVX_Material& m = pObj->Palette[static_cast<size_t>(Mat)];
    (k == 0 ? m.Red : k == 1 ? m.Green : k == 2 ? m.Blue : m.Alpha) = v;
    // the display entry of the same row paints with this record's colour
    if (Mat < static_cast<int>(pObj->DisplayEntries.size())) {
        CVX_DisplayEntry& d = pObj->DisplayEntries[static_cast<size_t>(Mat)];
        if (d.MatIndex == Mat) (k == 0 ? d.R : k == 1 ? d.G : k == 2 ? d.B : d.A) = v;
    }
}

// Compound materials have no model or physical properties of their own.
void Dlg_MatPalette::FillTabs(int MatType)
{
    QTabWidget* t = ui.TabWidget;
    t->clear();
    if (MatType == CVX_Material::BASIC) {
        t->addTab(ui.ModelPage, "Model");
        t->addTab(ui.PhysicalPage, "Physical");
        t->setCurrentIndex(0);
    }
    t->setVisible(MatType == CVX_Material::BASIC);
}
