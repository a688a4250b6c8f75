// Dlg_Palette (see Dlg_Palette.h): display entry and FAV fields, structure
// block sizes, and editing, importing and exporting a structure's block.

#include "gui/view/Dlg_Palette.h"

#include <QCheckBox>
#include <array>

#include "gui/model/QFileChoice.h"
#include "gui/view/DocumentEdit.h"
#include "gui/view/Dlg_StructureEditor.h"

namespace {

// Undo merge keys of this panel's own controls (after the shared ones).
enum OwnField { F_DIM = 64, F_OFF = 67, F_GEOSHAPE = 70, F_GEOSCALE, F_MATPROP = 74, F_INFO = 75 };

// Text that does not parse, including an empty edit, reads as 0. Clearing a scale field therefore
// stores 0.
double Number(const QString& s)
{
    bool ok = false;
    double v = s.toDouble(&ok);
    return ok ? v : 0.0;
}

// Only the dimensions and voxel values are compared; other fields of the structures are ignored.
bool SameBlock(const CVX_Structure& a, const CVX_Structure& b)
{
    return a.X_Voxels == b.X_Voxels && a.Y_Voxels == b.Y_Voxels && a.Z_Voxels == b.Z_Voxels && a.Data == b.Data;
}

// Voxel value -> new palette index, for a block taken from Src whose
// property records k were added here as Map[k].
std::array<int, 256> ValueMap(const CVX_Object& Src, const std::vector<int>& Map)
{
    // Values with no display entry stay 0, which is empty. For example, an entry with Id 3 and
    // MatIndex 2, where Map[2] is 7, gives out[3] = 7.
    std::array<int, 256> out{};
    for (const CVX_DisplayEntry& d : Src.DisplayEntries) {
        // Ids outside 1..255 are skipped. For a repeated id, the first entry that set it wins.
        if (d.Id <= 0 || d.Id > 255 || out[static_cast<size_t>(d.Id)] != 0) continue;
        // Entries that point at record 0, or past Map, leave their id mapped to 0.
        if (d.MatIndex > 0 && d.MatIndex < static_cast<int>(Map.size())) out[static_cast<size_t>(d.Id)] = Map[static_cast<size_t>(d.MatIndex)];
    }
    return out;
}

}  // namespace

Dlg_Palette::Dlg_Palette(QVX_Object* pObjIn, QWidget* parent) : Dlg_PaletteBase(pObjIn, parent), PaletteModel(pObjIn)
{
    ui.setupUi(this);
    BindSharedControls(ui);
    C.Mat1 = ui.Mat1Combo;
    C.Mat2 = ui.Mat2Combo;
    C.PercSlider = ui.PercSlider;
    C.PercSpin = ui.PercSpin;
    C.RotAxis[0] = ui.RxRadio;
    C.RotAxis[1] = ui.RyRadio;
    C.RotAxis[2] = ui.RzRadio;
    C.RotAmount[0] = ui.R0Radio;
    C.RotAmount[1] = ui.R90Radio;
    C.RotAmount[2] = ui.R180Radio;
    C.RotAmount[3] = ui.R270Radio;

    connect(ui.MatViewCheck, SIGNAL(clicked(bool)), this, SLOT(ChangedMatView(bool)));
    // Sizes start at 1, the same lower bound that ChangedDim enforces.
    for (QSpinBox* s : {ui.XDimSpin, ui.YDimSpin, ui.ZDimSpin}) s->setRange(1, 999);
    connect(ui.XDimSpin, SIGNAL(valueChanged(int)), this, SLOT(ChangedXDim(int)));
    connect(ui.YDimSpin, SIGNAL(valueChanged(int)), this, SLOT(ChangedYDim(int)));
    connect(ui.ZDimSpin, SIGNAL(valueChanged(int)), this, SLOT(ChangedZDim(int)));
    connect(ui.XOffSpin, SIGNAL(valueChanged(int)), this, SLOT(ChangedXOff(int)));
    connect(ui.YOffSpin, SIGNAL(valueChanged(int)), this, SLOT(ChangedYOff(int)));
    connect(ui.ZOffSpin, SIGNAL(valueChanged(int)), this, SLOT(ChangedZOff(int)));
    connect(ui.EditStructureButton, SIGNAL(clicked()), this, SLOT(ClickedEditStructure()));
    connect(ui.ImportButton, SIGNAL(clicked()), this, SLOT(ClickedImport()));
    connect(ui.ExportButton, SIGNAL(clicked()), this, SLOT(ClickedExport()));
    ui.GeoShapeCombo->clear();
    // The item order is the Shape number: UpdateOwnFields selects g->Shape, and ChangedGeoShape
    // stores the chosen index.
    ui.GeoShapeCombo->addItems({"Cube", "Sphere", "User defined"});
    // activated fires only on a user's choice, so setCurrentIndex in UpdateOwnFields does not
    // start an edit.
    connect(ui.GeoShapeCombo, SIGNAL(activated(int)), this, SLOT(ChangedGeoShape(int)));
    connect(ui.GeoScaleXEdit, SIGNAL(textChanged(QString)), this, SLOT(ChangedGeoScaleX(QString)));
    connect(ui.GeoScaleYEdit, SIGNAL(textChanged(QString)), this, SLOT(ChangedGeoScaleY(QString)));
    connect(ui.GeoScaleZEdit, SIGNAL(textChanged(QString)), this, SLOT(ChangedGeoScaleZ(QString)));
    connect(ui.MatPropCombo, SIGNAL(activated(int)), this, SLOT(ChangedMatProp(int)));
    connect(ui.NameEdit, SIGNAL(textChanged(QString)), this, SLOT(ChangedNameEdit(QString)));
    connect(ui.IsoIdEdit, SIGNAL(textChanged(QString)), this, SLOT(ChangedIsoIdEdit(QString)));
    connect(ui.IsoNameEdit, SIGNAL(textChanged(QString)), this, SLOT(ChangedIsoNameEdit(QString)));
    connect(ui.ManufacturerEdit, SIGNAL(textChanged(QString)), this, SLOT(ChangedManufacturerEdit(QString)));
    connect(ui.ProductIdEdit, SIGNAL(textChanged(QString)), this, SLOT(ChangedProductIdEdit(QString)));
    connect(ui.ProductUrlEdit, SIGNAL(textChanged(QString)), this, SLOT(ChangedProductUrlEdit(QString)));

    // The editor works on StructDoc, a separate document. It is an application-modal window, and
    // its result comes back only through DoneEditing.
    StructEditor = new Dlg_StructureEditor(&StructDoc, this);
    StructEditor->setWindowFlags(Qt::Window);
    StructEditor->setWindowModality(Qt::ApplicationModal);
    connect(StructEditor, SIGNAL(DoneEditing()), this, SLOT(DoneEditStructure()));

    Setup(&PaletteModel);
}

// The editor works on StructDoc, a member that goes before the children.
Dlg_Palette::~Dlg_Palette() { delete StructEditor; }

float Dlg_Palette::Color(int Mat, int k) const
{
    // Colours here come from the display entry of the row, not from the property record. Rows out
    // of range read 0.
    if (Mat < 0 || Mat >= static_cast<int>(pObj->DisplayEntries.size())) return 0;
    const CVX_DisplayEntry& d = pObj->DisplayEntries[static_cast<size_t>(Mat)];
    return k == 0 ? d.R : k == 1 ? d.G : k == 2 ? d.B : d.A;
}

void Dlg_Palette::SetColor(int Mat, int k, float v)
{
    if (Mat < 0 || Mat >= static_cast<int>(pObj->DisplayEntries.size())) return;
    CVX_DisplayEntry& d = pObj->DisplayEntries[static_cast<size_t>(Mat)];
    (k == 0 ? d.R : k == 1 ? d.G : k == 2 ? d.B : d.A) = v;
    // A row whose entry stands for the record of its own number is one
    // material: its record takes the colour too, so the material palette,
    // the status bar and the analysis views show what was painted.
    if (d.MatIndex == Mat && Mat < static_cast<int>(pObj->Palette.size())) {
        CVX_Material& m = pObj->Palette[static_cast<size_t>(Mat)];
        (k == 0 ? m.Red : k == 1 ? m.Green : k == 2 ? m.Blue : m.Alpha) = v;
    }
}

// Structure and dither rows get Appearance plus their own page; every other type gets the three
// display, geometry and information tabs.
void Dlg_Palette::FillTabs(int MatType)
{
    QTabWidget* t = ui.TabWidget;
    t->clear();
    switch (MatType) {
    case CVX_Material::STRUCTURE:
        t->addTab(ui.ColorPage, "Appearance");
        t->addTab(ui.StructurePage, "Structure");
        break;
    case CVX_Material::DITHER:
        t->addTab(ui.ColorPage, "Appearance");
        t->addTab(ui.DitherPage, "Dither");
        break;
    default:
        t->addTab(ui.ColorPage, "Display Color");
        t->addTab(ui.GeometryPage, "Geometry Info");
        t->addTab(ui.MaterialPage, "Material Info");
        break;
    }
    // The first tab is selected after every rebuild, so a page from a previous row is not left
    // showing.
    t->setCurrentIndex(0);
}

CVX_FavGeometry* Dlg_Palette::CurGeometry()
{
    const int cur = CurMat();
    // Row 0 never has a geometry record. When no record carries the entry's GeometryId, the result
    // is nullptr and the geometry fields stay as they were.
    if (cur <= 0 || cur >= static_cast<int>(pObj->DisplayEntries.size())) return nullptr;
    const int id = pObj->DisplayEntries[static_cast<size_t>(cur)].GeometryId;
    for (CVX_FavGeometry& g : pObj->FavGeometries)
        if (g.Id == id) return &g;
    return nullptr;
}

CVX_FavMaterialInfo* Dlg_Palette::CurInfo()
{
    const int cur = CurMat();
    // Unlike CurGeometry, row 0 is accepted here. ChangedInfo refuses it, and the group is
    // disabled for it.
    if (cur < 0 || cur >= static_cast<int>(pObj->DisplayEntries.size())) return nullptr;
    const CVX_DisplayEntry& d = pObj->DisplayEntries[static_cast<size_t>(cur)];
    if (d.MaterialInfo.empty()) return nullptr;
    for (CVX_FavMaterialInfo& m : pObj->FavMaterials)
        if (m.Id == d.MaterialInfo.front().Id) return &m;
    return nullptr;
}

void Dlg_Palette::UpdateOwnFields(int Mat)
{
    ui.MatViewCheck->setChecked(pObj->ColorMode == 1);
    CVX_FavMaterialInfo* info = CurInfo();
    QLineEdit* infoEdits[6] = {ui.NameEdit, ui.IsoIdEdit, ui.IsoNameEdit, ui.ManufacturerEdit, ui.ProductIdEdit,
                               ui.ProductUrlEdit};
    const std::string* infoTexts[6] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    if (info) {
        infoTexts[0] = &info->Name;
        infoTexts[1] = &info->IsoId;
        infoTexts[2] = &info->IsoName;
        infoTexts[3] = &info->Manufacturer;
        infoTexts[4] = &info->ProductName;
        infoTexts[5] = &info->Url;
    }
    // With no information record, all six edits are emptied.
    for (int k = 0; k < 6; k++) infoEdits[k]->setText(infoTexts[k] ? QString::fromStdString(*infoTexts[k]) : QString());
    ui.InfoGroup->setEnabled(Mat > 0);

    // Row 0 is the empty material: its geometry and link fields are cleared, and the structure
    // fields keep their last values.
    if (Mat <= 0) {
        ui.GeoScaleXEdit->clear();
        ui.GeoScaleYEdit->clear();
        ui.GeoScaleZEdit->clear();
        ui.GeoShapeCombo->setCurrentIndex(0);
        ui.MatPropCombo->clear();
        return;
    }
    ui.MatPropCombo->clear();
    // The combo lists every record in palette order, so a combo index is a palette index and can
    // be set straight from MatIndex.
    for (const CVX_Material& m : pObj->Palette) ui.MatPropCombo->addItem(QString::fromStdString(m.Name));
    if (Mat < static_cast<int>(pObj->DisplayEntries.size()))
        ui.MatPropCombo->setCurrentIndex(pObj->DisplayEntries[static_cast<size_t>(Mat)].MatIndex);
    if (const CVX_FavGeometry* g = CurGeometry()) {
        ui.GeoShapeCombo->setCurrentIndex(g->Shape);
        ui.GeoScaleXEdit->setText(QString::number(g->ScaleX));
        ui.GeoScaleYEdit->setText(QString::number(g->ScaleY));
        ui.GeoScaleZEdit->setText(QString::number(g->ScaleZ));
    }
    const CVX_Material& m = pObj->Palette[static_cast<size_t>(Mat)];
    if (m.MatType == CVX_Material::STRUCTURE && m.Structure) {
        const int n[3] = {m.Structure->X_Voxels, m.Structure->Y_Voxels, m.Structure->Z_Voxels};
        const int off[3] = {m.X_Offset, m.Y_Offset, m.Z_Offset};
        QSpinBox* dims[3] = {ui.XDimSpin, ui.YDimSpin, ui.ZDimSpin};
        QSpinBox* offs[3] = {ui.XOffSpin, ui.YOffSpin, ui.ZOffSpin};
        for (int k = 0; k < 3; k++) {
            dims[k]->setValue(n[k]);
            // The offset may run from 0 to size - 1; for example, size 4 allows 0..3. std::max
            // keeps the range valid for a size of 0.
            offs[k]->setRange(0, std::max(0, n[k] - 1));
            offs[k]->setValue(off[k]);
        }
    }
}

void Dlg_Palette::ChangedMatView(bool State)
{
    pObj->ColorMode = State ? 1 : 0;
    emit RequestUpdateGL();
    UpdateUI();
    UpdateFields();
}

// ------------------------------------------------------------------ structure

void Dlg_Palette::ChangedDim(int Axis, int Val)
{
    CVX_Material* m = Cur();
    // Updating is set while the panel fills its own controls, so their signals do not become
    // edits. Sizes below 1 are refused.
    if (Updating || !m || m->MatType != CVX_Material::STRUCTURE || !m->Structure || Val < 1) return;
    CVX_Structure& s = *m->Structure;
    int n[3] = {s.X_Voxels, s.Y_Voxels, s.Z_Voxels};
    // An unchanged size makes no undo step.
    if (n[Axis] == Val) return;
    n[Axis] = Val;
    int* off[3] = {&m->X_Offset, &m->Y_Offset, &m->Z_Offset};
    // Each axis has its own merge key (64, 65, 66), so repeated steps on one axis can merge into
    // one undo step. An offset that no longer fits is pulled in; for example, offset 5 with a new
    // size of 3 becomes 2.
    EditCur(F_DIM + Axis, "Structure size", CDocState::PALETTE, [&](CVX_Material& mat) {
        mat.Structure->ResizeKeep(n[0], n[1], n[2]);
        if (*off[Axis] >= Val) *off[Axis] = Val - 1;
    });
    QSpinBox* offs[3] = {ui.XOffSpin, ui.YOffSpin, ui.ZOffSpin};
    // Updating is raised around the spin changes, so the offset spin's valueChanged does not reach
    // ChangedOff and record a second step.
    Updating = true;
    offs[Axis]->setRange(0, Val - 1);
    offs[Axis]->setValue(*off[Axis]);
    Updating = false;
    emit RequestUpdateGL();
}

void Dlg_Palette::ChangedOff(int Axis, int Val)
{
    CVX_Material* m = Cur();
    // Unlike ChangedDim, this does not check the material type.
    if (Updating || !m) return;
    EditCur(F_OFF + Axis, "Structure offset", CDocState::PALETTE, [&](CVX_Material& mat) {
        (Axis == 0 ? mat.X_Offset : Axis == 1 ? mat.Y_Offset : mat.Z_Offset) = Val;
    });
    emit RequestUpdateGL();
}

void Dlg_Palette::ChangedXDim(int XDimVal) { ChangedDim(0, XDimVal); }
void Dlg_Palette::ChangedYDim(int YDimVal) { ChangedDim(1, YDimVal); }
void Dlg_Palette::ChangedZDim(int ZDimVal) { ChangedDim(2, ZDimVal); }
void Dlg_Palette::ChangedXOff(int XOffVal) { ChangedOff(0, XOffVal); }
void Dlg_Palette::ChangedYOff(int YOffVal) { ChangedOff(1, YOffVal); }
void Dlg_Palette::ChangedZOff(int ZOffVal) { ChangedOff(2, ZOffVal); }

void Dlg_Palette::ClickedEditStructure()
{
    // The row is taken now and kept in EditingMat, because DoneEditStructure runs later, when
    // another row may be current.
    const int cur = CurMat();
    CVX_Material* m = Cur();
    if (!m || m->MatType != CVX_Material::STRUCTURE) return;
    if (!m->Structure) m->SetMatType(CVX_Material::STRUCTURE);

    // StructDoc is rebuilt on every opening. The lattice, voxel, colour mode and palette are
    // copied, so the block draws with the document's settings; record names are then replaced by
    // RuleName.
    StructDoc.Clear();
    StructDoc.Lattice = pObj->Lattice;
    StructDoc.Voxel = pObj->Voxel;
    StructDoc.ColorMode = pObj->ColorMode;
    StructDoc.Palette = pObj->Palette;
    StructDoc.Structure = *m->Structure;
    for (int i = 0; i < static_cast<int>(StructDoc.Palette.size()); i++) {
        bool selectable = true;
        StructDoc.Palette[static_cast<size_t>(i)].Name = RuleName(i, &selectable).toStdString();
    }
    // The block holds palette indices: entry i names record i, so painting
    // value i means material i.
    StructDoc.LinkDisplayEntriesToPalette();
    // Clearing the editor's stack keeps its undo from reaching back into a previous editing
    // session.
    StructDoc.UndoStack->clear();
    StructDoc.CurTool = 0;
    StructDoc.CurLayer = 0;
    EditingMat = cur;
    StructEditor->IniUpdateUI();
    StructEditor->PlaceOver(this);
    StructEditor->show();
}

void Dlg_Palette::DoneEditStructure()
{
    // EditingMat is reset before the checks, so a repeated DoneEditing does nothing.
    const int m = EditingMat;
    EditingMat = -1;
    if (m <= 0 || m >= static_cast<int>(pObj->Palette.size())) return;
    CVX_Material& mat = pObj->Palette[static_cast<size_t>(m)];
    if (mat.MatType != CVX_Material::STRUCTURE) return;
    // A block that came back unchanged makes no undo step.
    if (mat.Structure && SameBlock(*mat.Structure, StructDoc.Structure)) return;
    // The edit is made before the block is replaced and committed after it.
    CDocEdit edit(pObj, CDocState::PALETTE);
    mat.Structure = std::make_unique<CVX_Structure>(StructDoc.Structure);
    edit.Commit(UndoStack, "Edit structure", AfterUndo);
    emit DocumentEdited();
    emit RequestUpdateGL();
    UpdateFields();
}

// Adds the materials of another document and makes its voxels the block of
// the current structure material. All or nothing: a palette that cannot take
// every material is left as it was.
void Dlg_Palette::ClickedImport()
{
    CVX_Material* cur = Cur();
    if (!cur || cur->MatType != CVX_Material::STRUCTURE) return;
    const int curIndex = CurMat();
    QVX_Object src;
    if (!src.Open()) return;

    // before is a separate capture, so a failed import can be rolled back. The edit is committed
    // only when every material was added.
    CDocEdit edit(pObj, CDocState::PALETTE);
    CDocState before;
    before.Capture(*pObj, CDocState::PALETTE);
    const int n = static_cast<int>(src.Palette.size());
    // Map has at least one slot, and map[0] stays 0, so empty voxels stay empty. Record 0 of the
    // source is never added.
    std::vector<int> map(static_cast<size_t>(std::max(n, 1)), 0);
    for (int k = 1; k < n; k++) {
        const int added = pObj->AddMaterial(src.Palette[static_cast<size_t>(k)], false);
        // Voxel values are one byte, so importing stops once the display entries reach 256. For
        // example, 250 entries plus 10 materials abort at the sixth.
        if (added < 0 || static_cast<int>(pObj->DisplayEntries.size()) >= 256) {
            before.Restore(*pObj);
            Warn("Warning", "Could not add material. Aborting import.");
            Refresh();
            return;
        }
        map[static_cast<size_t>(k)] = added;
        const CVX_Material& a = pObj->Palette[static_cast<size_t>(added)];
        // Each added record gets a display entry, with the entry count before the addition as its
        // id.
        pObj->AddDisplayEntry(a.Name, static_cast<int>(pObj->DisplayEntries.size()), a.Red, a.Green, a.Blue);
    }
    // imported compound materials keep referring to their own partners
    for (int k = 1; k < n; k++) {
        // This second pass runs after all records are added, because a partner may be added after
        // the material that names it. Indices outside 1..n-1 become 0.
        CVX_Material& a = pObj->Palette[static_cast<size_t>(map[static_cast<size_t>(k)])];
        auto remap = [&](int v) { return v > 0 && v < n ? map[static_cast<size_t>(v)] : 0; };
        a.RandIndex1 = remap(a.RandIndex1);
        a.RandIndex2 = remap(a.RandIndex2);
        if (a.Structure)
            for (unsigned char& v : a.Structure->Data) v = static_cast<unsigned char>(remap(v));
    }
    // The source block holds display entry ids, which ValueMap turns into this palette's new
    // indices. Ids without a usable entry become empty.
    const std::array<int, 256> values = ValueMap(src, map);
    CVX_Structure block = src.Structure;
    for (unsigned char& v : block.Data) v = static_cast<unsigned char>(values[v]);
    // The block is written through curIndex, looked up in the palette after the additions, rather
    // than through the pointer taken before them.
    pObj->Palette[static_cast<size_t>(curIndex)].Structure = std::make_unique<CVX_Structure>(std::move(block));
    edit.Commit(UndoStack, "Import structure", AfterUndo);
    Refresh();
    emit DocumentEdited();
    emit RequestUpdateGL();
}

void Dlg_Palette::ClickedExport()
{
    CVX_Material* cur = Cur();
    if (!cur || cur->MatType != CVX_Material::STRUCTURE || !cur->Structure) return;
    QVX_Object out;
    out.Lattice = pObj->Lattice;
    out.Voxel = pObj->Voxel;
    // Each value used in the block has its record added to the new document once. Value 0, values
    // past the palette and failed additions map to 0. For example, values {0,3,3,5} add records 3
    // and 5, say as 1 and 2, and become {0,1,1,2}.
    CVX_Structure block = *cur->Structure;
    std::array<int, 256> map{};
    for (unsigned char v : block.Data) {
        if (v == 0 || map[v] != 0 || v >= pObj->Palette.size()) continue;
        const int added = out.AddMaterial(pObj->Palette[v], false);
        map[v] = added > 0 ? added : 0;
    }
    for (unsigned char& v : block.Data) v = static_cast<unsigned char>(map[v]);
    out.Structure = std::move(block);
    // Linking makes entry i name record i, so the saved block's values read as material indices,
    // as in ClickedEditStructure.
    out.LinkDisplayEntriesToPalette();
    out.Save(CVX_Structure::ZLIB, true);
}

// ------------------------------------------------------------------ geometry and information records

void Dlg_Palette::ChangedGeoShape(int index)
{
    // The geometry record is looked up again inside the edit, and merge keys 71..73 keep the three
    // axes apart.
    if (Updating || !CurGeometry()) return;
    EditDoc(F_GEOSHAPE, "Geometry", CDocState::PALETTE, [&] { CurGeometry()->Shape = index; });
}

void Dlg_Palette::ChangedGeoScale(int Axis, const QString& str)
{
    if (Updating || !CurGeometry()) return;
    EditDoc(F_GEOSCALE + Axis, "Geometry", CDocState::PALETTE, [&] {
        CVX_FavGeometry* g = CurGeometry();
        (Axis == 0 ? g->ScaleX : Axis == 1 ? g->ScaleY : g->ScaleZ) = Number(str);
    });
}

void Dlg_Palette::ChangedGeoScaleX(QString str) { ChangedGeoScale(0, str); }
void Dlg_Palette::ChangedGeoScaleY(QString str) { ChangedGeoScale(1, str); }
void Dlg_Palette::ChangedGeoScaleZ(QString str) { ChangedGeoScale(2, str); }

void Dlg_Palette::ChangedMatProp(int index)
{
    const int cur = CurMat();
    // Row 0 cannot be linked, and the index must name an existing record.
    if (Updating || cur <= 0 || index < 0 || index >= static_cast<int>(pObj->Palette.size()) ||
        cur >= static_cast<int>(pObj->DisplayEntries.size()))
        return;
    EditDoc(F_MATPROP, "Material link", CDocState::PALETTE,
            [&] { pObj->DisplayEntries[static_cast<size_t>(cur)].MatIndex = index; });
    emit RequestUpdateGL();
}

void Dlg_Palette::ChangedInfo(int Which, const QString& str)
{
    // Which runs from 0 to 5 in the same order as the six edits filled by UpdateOwnFields, with
    // merge keys 75..80.
    if (Updating || CurMat() <= 0 || !CurInfo()) return;
    EditDoc(F_INFO + Which, "Material information", CDocState::PALETTE, [&] {
        CVX_FavMaterialInfo* i = CurInfo();
        std::string* fields[6] = {&i->Name, &i->IsoId, &i->IsoName, &i->Manufacturer, &i->ProductName, &i->Url};
        *fields[Which] = str.toStdString();
    });
}

void Dlg_Palette::ChangedNameEdit(QString str) { ChangedInfo(0, str); }
void Dlg_Palette::ChangedIsoIdEdit(QString str) { ChangedInfo(1, str); }
void Dlg_Palette::ChangedIsoNameEdit(QString str) { ChangedInfo(2, str); }
void Dlg_Palette::ChangedManufacturerEdit(QString str) { ChangedInfo(3, str); }
void Dlg_Palette::ChangedProductIdEdit(QString str) { ChangedInfo(4, str); }
void Dlg_Palette::ChangedProductUrlEdit(QString str) { ChangedInfo(5, str); }
