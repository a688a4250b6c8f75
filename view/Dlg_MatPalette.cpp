/*
 * Builds the material palette dialog by copying each generated widget pointer into the C table and
 * then handing the palette model to Setup, which is called last so the table is already filled.
 * Color and SetColor read and write one colour channel of a material in the object's palette, with
 * channel index k matching the order of the ColorSlider and ColorSpin arrays. FillTabs shows the
 * model and physical property pages only for basic materials.
 */
#include "view/Dlg_MatPalette.h"

#include "model/QVX_Object.h"

Dlg_MatPalette::Dlg_MatPalette(QVX_Object* pObjIn, QWidget* parent)
    : Dlg_PaletteBase(pObjIn, parent), PaletteModel(pObjIn)
{
    ui.setupUi(this);
    C.List = ui.PaletteList;
    C.Add = ui.AddButton;
    C.Delete = ui.DeleteButton;
    C.LoadPal = ui.LoadPalButton;
    C.SavePal = ui.SavePalButton;
    C.Visible = ui.VisibleCheck;
    C.Basic = ui.BasicRadio;
    C.Dither = ui.DitherRadio;
    C.Structure = ui.StructureRadio;
    C.Tabs = ui.TabWidget;
    C.Appearance = ui.AppearanceGroup;
    C.ModelGroup = ui.ModelGroup;
    C.PhysicalGroup = ui.PhysicalGroup;
    // Array slots 0 to 3 are red, green, blue and alpha, the same k order that Color and SetColor
    // use.
    C.ColorSlider[0] = ui.RSlider;
    C.ColorSlider[1] = ui.GSlider;
    C.ColorSlider[2] = ui.BSlider;
    C.ColorSlider[3] = ui.ASlider;
    C.ColorSpin[0] = ui.RSpin;
    C.ColorSpin[1] = ui.GSpin;
    C.ColorSpin[2] = ui.BSpin;
    C.ColorSpin[3] = ui.ASpin;
    C.MatModel = ui.MatModelCombo;
    C.Elastic = ui.ElasticEdit;
    C.Plastic = ui.PlasticEdit;
    C.Yield = ui.YieldEdit;
    C.FailStress = ui.FailStressEdit;
    C.FailStrain = ui.FailStrainEdit;
    C.StressFail = ui.StressFailRadio;
    C.StrainFail = ui.StrainFailRadio;
    C.LoadSS = ui.LoadSSButton;
    C.Poisson = ui.PoissonEdit;
    C.Density = ui.DensityEdit;
    C.CTE = ui.CTEEdit;
    C.TempPhase = ui.TempPhaseEdit;
    C.uStatic = ui.uStaticEdit;
    C.uDynamic = ui.uDynamicEdit;
    Setup(&PaletteModel);
}

float Dlg_MatPalette::Color(int Mat, int k) const
{
    // An index outside the palette reads as 0; with five materials, Mat 5 or Mat -1 both give 0.
    if (Mat < 0 || Mat >= static_cast<int>(pObj->Palette.size())) return 0;
    const CVX_Material& m = pObj->Palette[static_cast<size_t>(Mat)];
    // Any k other than 0, 1 or 2 selects alpha, so k 3 and k 7 both read Alpha.
    return k == 0 ? m.Red : k == 1 ? m.Green : k == 2 ? m.Blue : m.Alpha;
}

void Dlg_MatPalette::SetColor(int Mat, int k, float v)
{
    // Writes to an index outside the palette are dropped silently.
    if (Mat < 0 || Mat >= static_cast<int>(pObj->Palette.size())) return;
    CVX_Material& m = pObj->Palette[static_cast<size_t>(Mat)];
    (k == 0 ? m.Red : k == 1 ? m.Green : k == 2 ? m.Blue : m.Alpha) = v;
}

// Compound materials have no model or physical properties of their own.
void Dlg_MatPalette::FillTabs(int MatType)
{
    QTabWidget* t = ui.TabWidget;
    // Pages are removed and re-added rather than hidden, so a basic material always opens on the
    // Model page.
    t->clear();
    if (MatType == CVX_Material::BASIC) {
        t->addTab(ui.ModelPage, "Model");
        t->addTab(ui.PhysicalPage, "Physical");
        t->setCurrentIndex(0);
    }
    t->setVisible(MatType == CVX_Material::BASIC);
}
