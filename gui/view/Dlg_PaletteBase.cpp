// Dlg_PaletteBase (see Dlg_PaletteBase.h): control binding, the shared
// property handlers and the dither and structure material choices.

#include "gui/view/Dlg_PaletteBase.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleValidator>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTextStream>

#include "gui/model/QFileChoice.h"
#include "gui/model/QVX_Object.h"
#include "gui/view/DocumentEdit.h"
#include "gui/view/QPalModels.h"

#include <algorithm>

namespace {

// Keys of the undo steps that fold together while one control is used.
enum Field {
    // Each key is folded into an undo merge id by EditDoc as (key << 8) | row. F_COLOR1 (3) on row
    // 5 gives 773, so dragging one control merges its steps but the same field on another row
    // stays separate.
    F_TYPE = 1, F_COLOR0, F_COLOR1, F_COLOR2, F_COLOR3, F_MODEL, F_ELASTIC, F_PLASTIC, F_YIELD, F_FAILSTRESS,
    F_FAILSTRAIN, F_POISSON, F_DENSITY, F_CTE, F_TEMPPHASE, F_USTATIC, F_UDYNAMIC, F_FAILMODEL, F_SSDATA, F_MAT1,
    F_MAT2, F_PERC, F_ROTAXIS, F_ROTAMOUNT, F_OWN = 64
};

// A text that does not convert gives 0.
double Number(const QString& s)
{
    bool ok = false;
    double v = s.toDouble(&ok);
    return ok ? v : 0.0;
}

// Uses 'g' with Digits significant digits, e.g. an Elastic_Mod of 2.5e9 shown through UpdateFields
// as 2500 with four digits reads "2500".
QString Shown(double v, int Digits) { return QString::number(v, 'g', Digits); }

}  // namespace

// Only keeps the object; no control is bound and nothing is selected until Setup runs.
Dlg_PaletteBase::Dlg_PaletteBase(QVX_Object* pObjIn, QWidget* parent) : QWidget(parent), pObj(pObjIn) {}

// The stack and callback are also passed to the palette model when Setup has already set one;
// EditDoc and LoadPalette commit to UndoStack with AfterUndo.
void Dlg_PaletteBase::SetUndoStack(QUndoStack* Stack, std::function<void()> AfterUndoIn)
{
    UndoStack = Stack;
    AfterUndo = std::move(AfterUndoIn);
    if (PalModel) PalModel->SetUndoStack(Stack, AfterUndo);
}

// C must be filled before this call: List, Add, Delete, LoadPal, SavePal, Visible, Basic, Dither,
// Structure and the colour sliders and spins are used without a null check, while the other
// controls are bound only when present.
void Dlg_PaletteBase::Setup(CPalModelBase* Model)
{
    PalModel = Model;
    // setModel creates the selection model that the connection below and CurMat read, so it must
    // come first.
    C.List->setModel(Model);
    // room for several materials: a list of two rows hides the one just added
    C.List->setMinimumHeight(6 * std::max(C.List->sizeHintForRow(0), C.List->fontMetrics().height() + 4) +
                             2 * C.List->frameWidth());
    // UpdateUI lays out the tabs for the new row's type before UpdateFields writes values into
    // them.
    connect(C.List->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { UpdateUI(); UpdateFields(); });
    // Any change of model data, from edits or undo, requests a redraw.
    connect(Model, &QAbstractItemModel::dataChanged, this, [this] { emit RequestUpdateGL(); });

    connect(C.Add, SIGNAL(clicked()), this, SLOT(AddMaterial()));
    connect(C.Delete, SIGNAL(clicked()), this, SLOT(DeleteCurMaterial()));
    connect(C.LoadPal, SIGNAL(clicked()), this, SLOT(LoadPalette()));
    connect(C.SavePal, SIGNAL(clicked()), this, SLOT(SavePalette()));
    connect(C.Visible, SIGNAL(clicked(bool)), this, SLOT(ChangedVisible(bool)));
    connect(C.Basic, SIGNAL(toggled(bool)), this, SLOT(ChangedBasic(bool)));
    connect(C.Dither, SIGNAL(toggled(bool)), this, SLOT(ChangedDither(bool)));
    connect(C.Structure, SIGNAL(toggled(bool)), this, SLOT(ChangedStructure(bool)));

    // Index k is red, green, blue, alpha for the sliders, the spins and these slots alike. Slider
    // and spin follow each other, and only the spin reaches ChangedR and the others, so one move
    // makes one edit.
    const char* colorSlots[4] = {SLOT(ChangedR(int)), SLOT(ChangedG(int)), SLOT(ChangedB(int)), SLOT(ChangedA(int))};
    for (int k = 0; k < 4; k++) {
        C.ColorSlider[k]->setRange(0, 255);
        C.ColorSpin[k]->setRange(0, 255);
        connect(C.ColorSlider[k], SIGNAL(valueChanged(int)), C.ColorSpin[k], SLOT(setValue(int)));
        connect(C.ColorSpin[k], SIGNAL(valueChanged(int)), C.ColorSlider[k], SLOT(setValue(int)));
        connect(C.ColorSpin[k], SIGNAL(valueChanged(int)), this, colorSlots[k]);
    }

    // one validator for the numeric edits, without bounds
    auto* validator = new QDoubleValidator(this);
    // Null edits are skipped, so a form may leave out any of these fields. textChanged fires on
    // every keystroke, and the per-field keys fold the keystrokes into one undo step.
    const struct {
        QLineEdit* edit;
        const char* slot;
    } edits[] = {
        {C.Elastic, SLOT(ChangedElasticMod(QString))}, {C.Plastic, SLOT(ChangedPlasticMod(QString))},
        {C.Yield, SLOT(ChangedYieldStress(QString))},  {C.FailStress, SLOT(ChangedFailStress(QString))},
        {C.FailStrain, SLOT(ChangedFailStrain(QString))}, {C.Poisson, SLOT(ChangedPoisson(QString))},
        {C.Density, SLOT(ChangedDens(QString))},       {C.CTE, SLOT(ChangedCTE(QString))},
        {C.TempPhase, SLOT(ChangedTempPhase(QString))}, {C.uStatic, SLOT(ChangeduStatic(QString))},
        {C.uDynamic, SLOT(ChangeduDynamic(QString))},
    };
    for (const auto& e : edits) {
        if (!e.edit) continue;
        e.edit->setValidator(validator);
        connect(e.edit, SIGNAL(textChanged(QString)), this, e.slot);
    }
    // The item order must match the material model values, since UpdateFields sets the index from
    // m.MatModel and MatModeChanged passes the index to SetMatModel. activated fires only on user
    // choice, not on setCurrentIndex.
    if (C.MatModel) {
        C.MatModel->clear();
        C.MatModel->addItems({"Linear", "Linear + Failure", "BiLinear", "Data"});
        connect(C.MatModel, SIGNAL(activated(int)), this, SLOT(MatModeChanged(int)));
    }
    if (C.StressFail) connect(C.StressFail, SIGNAL(clicked()), this, SLOT(ClickedStressFail()));
    if (C.StrainFail) connect(C.StrainFail, SIGNAL(clicked()), this, SLOT(ClickedStrainFail()));
    if (C.LoadSS) connect(C.LoadSS, SIGNAL(clicked()), this, SLOT(ClickedLoadSS()));
    // activated rather than index change, so FillMaterialCombo's setCurrentIndex makes no edit.
    if (C.Mat1) connect(C.Mat1, SIGNAL(activated(int)), this, SLOT(Mat1IndexChanged(int)));
    if (C.Mat2) connect(C.Mat2, SIGNAL(activated(int)), this, SLOT(Mat2IndexChanged(int)));
    // The 0–100 spin is stored as PercIndex1 in 0–1 by ChangedPercRand.
    if (C.PercSlider && C.PercSpin) {
        C.PercSlider->setRange(0, 100);
        C.PercSpin->setRange(0, 100);
        connect(C.PercSlider, SIGNAL(valueChanged(int)), C.PercSpin, SLOT(setValue(int)));
        connect(C.PercSpin, SIGNAL(valueChanged(int)), C.PercSlider, SLOT(setValue(int)));
        connect(C.PercSpin, SIGNAL(valueChanged(int)), this, SLOT(ChangedPercRand(int)));
    }
    // Axis radio k stores StructRotateAxis k; amount radio k stores StructRotateAmount k, 0 to 3.
    const char* axisSlots[3] = {SLOT(ClickedRx(bool)), SLOT(ClickedRy(bool)), SLOT(ClickedRz(bool))};
    for (int k = 0; k < 3; k++)
        if (C.RotAxis[k]) connect(C.RotAxis[k], SIGNAL(toggled(bool)), this, axisSlots[k]);
    const char* amountSlots[4] = {SLOT(ClickedR0(bool)), SLOT(ClickedR90(bool)), SLOT(ClickedR180(bool)),
                                  SLOT(ClickedR270(bool))};
    for (int k = 0; k < 4; k++)
        if (C.RotAmount[k]) connect(C.RotAmount[k], SIGNAL(toggled(bool)), this, amountSlots[k]);

    // Starts on row 0 and fills the controls once the bindings exist.
    SelectRow(0);
    UpdateUI();
    UpdateFields();
}

// Any failure (no list, no selection, or a row beyond the palette) yields 0, and the handlers
// treat 0 as nothing to edit: Cur returns null for it and deletion refuses it.
int Dlg_PaletteBase::CurMat() const
{
    if (!C.List || !C.List->selectionModel()) return 0;
    const QModelIndexList sel = C.List->selectionModel()->selectedIndexes();
    if (sel.isEmpty()) return 0;
    const int r = sel.first().row();
    return r >= 0 && r < static_cast<int>(pObj->Palette.size()) ? r : 0;
}

// Clamps a row past the end to the last row, e.g. 4 in a 4-row list becomes 3; an empty model
// leaves the selection as it was.
void Dlg_PaletteBase::SelectRow(int Row)
{
    if (!PalModel) return;
    const int n = PalModel->rowCount();
    if (Row >= n) Row = n - 1;
    if (Row < 0) return;
    C.List->selectionModel()->setCurrentIndex(PalModel->index(Row), QItemSelectionModel::ClearAndSelect);
}

// Null for row 0 or no selection, else the address of the palette entry; fetch it again after rows
// are added or removed.
CVX_Material* Dlg_PaletteBase::Cur()
{
    const int m = CurMat();
    return m > 0 ? &pObj->Palette[static_cast<size_t>(m)] : nullptr;
}

// Order matters: the CDocEdit is built before Change runs and committed after it. A negative
// FieldKey gives merge id -1; otherwise the key and current row form the id. DocumentEdited
// follows every commit.
void Dlg_PaletteBase::EditDoc(int FieldKey, const QString& Text, int Parts, const std::function<void()>& Change)
{
    CDocEdit edit(pObj, Parts);
    Change();
    edit.Commit(UndoStack, Text, AfterUndo, FieldKey < 0 ? -1 : (FieldKey << 8) | CurMat());
    emit DocumentEdited();
}

// The Updating guard keeps values that UpdateFields writes into controls from becoming edits. With
// no editable row, nothing is recorded.
void Dlg_PaletteBase::EditCur(int FieldKey, const QString& Text, int Parts,
                              const std::function<void(CVX_Material&)>& Change)
{
    if (Updating) return;
    CVX_Material* m = Cur();
    if (!m) return;
    EditDoc(FieldKey, Text, Parts, [&] { Change(*m); });
}

// The row is read before ResetList, then SelectRow clamps it, so row 7 of a palette reloaded with
// 4 rows selects row 3.
void Dlg_PaletteBase::Refresh()
{
    // the selected row, even when the palette has become shorter than it
    int row = 0;
    if (C.List->selectionModel() && !C.List->selectionModel()->selectedIndexes().isEmpty())
        row = C.List->selectionModel()->selectedIndexes().first().row();
    PalModel->ResetList();
    SelectRow(row);
    UpdateUI();
    UpdateFields();
}

// ------------------------------------------------------------------ type and colour

void Dlg_PaletteBase::ChangedVisible(bool State)
{
    if (Updating) return;
    // Hiding is a view setting, not part of the stored document.
    if (CVX_Material* m = Cur()) m->Visible = State;
    // No undo step or DocumentEdited here; only the view and controls are refreshed.
    emit RequestUpdateGL();
    UpdateUI();
    UpdateFields();
}

void Dlg_PaletteBase::ChangedBasic(bool State)
{
    // toggled fires both for the radio turning off and the one turning on; acting only on true
    // makes one type switch one edit. UpdateUI afterwards relays the tabs for the new type.
    if (!State || Updating || !Cur()) return;
    EditCur(F_TYPE, "Material type", CDocState::PALETTE, [](CVX_Material& m) { m.SetMatType(CVX_Material::BASIC); });
    emit RequestUpdateGL();
    UpdateUI();
    UpdateFields();
}

void Dlg_PaletteBase::ChangedDither(bool State)
{
    if (!State || Updating || !Cur()) return;
    EditCur(F_TYPE, "Material type", CDocState::PALETTE, [](CVX_Material& m) { m.SetMatType(CVX_Material::DITHER); });
    emit RequestUpdateGL();
    UpdateUI();
    UpdateFields();
}

void Dlg_PaletteBase::ChangedStructure(bool State)
{
    if (!State || Updating || !Cur()) return;
    EditCur(F_TYPE, "Material type", CDocState::PALETTE,
            [](CVX_Material& m) { m.SetMatType(CVX_Material::STRUCTURE); });
    emit RequestUpdateGL();
    UpdateUI();
    UpdateFields();
}

// Val in 0–255 is stored as Val/255, e.g. 128 gives about 0.502. SetColor is virtual, so the
// derived dialog decides where the colour lives. Each channel has its own key, so red and green
// drags form separate steps.
void Dlg_PaletteBase::ChangedColor(int k, int Val)
{
    const int m = CurMat();
    if (Updating || m <= 0) return;
    EditDoc(F_COLOR0 + k, "Material colour", CDocState::PALETTE, [&] { SetColor(m, k, Val / 255.0f); });
    // Refreshes the list so the row's swatch shows the new colour.
    PalModel->UpdateList();
    emit RequestUpdateGL();
}

void Dlg_PaletteBase::ChangedR(int RVal) { ChangedColor(0, RVal); }
void Dlg_PaletteBase::ChangedG(int GVal) { ChangedColor(1, GVal); }
void Dlg_PaletteBase::ChangedB(int BVal) { ChangedColor(2, BVal); }
void Dlg_PaletteBase::ChangedA(int AVal) { ChangedColor(3, AVal); }

// ------------------------------------------------------------------ model and physical

void Dlg_PaletteBase::MatModeChanged(int NewMatMode)
{
    // The combo index is passed unchanged as the model value.
    EditCur(F_MODEL, "Material model", CDocState::PALETTE, [&](CVX_Material& m) {
        m.SetMatModel(NewMatMode);
        // a data model takes its values from the stored table
        if (m.MatModel == CVX_Material::MDL_DATA) m.ValidateSSData();
    });
    UpdateFields();
}

// Member selects the field and Scale converts from the shown unit: "2.5" with Scale 1e6 stores
// 2.5e6, which UpdateFields divides by 1e6 to show 2.5 again.
void Dlg_PaletteBase::ChangedNumber(int FieldKey, const QString& Text, const QString& str, double Scale,
                                    double CVX_Material::*Member)
{
    EditCur(FieldKey, Text, CDocState::PALETTE, [&](CVX_Material& m) { m.*Member = Number(str) * Scale; });
}

void Dlg_PaletteBase::ChangedElasticMod(QString str)
{
    ChangedNumber(F_ELASTIC, "Elastic modulus", str, 1e6, &CVX_Material::Elastic_Mod);
}
void Dlg_PaletteBase::ChangedPlasticMod(QString str)
{
    ChangedNumber(F_PLASTIC, "Plastic modulus", str, 1e6, &CVX_Material::Plastic_Mod);
}
void Dlg_PaletteBase::ChangedYieldStress(QString str)
{
    ChangedNumber(F_YIELD, "Yield stress", str, 1e6, &CVX_Material::Yield_Stress);
}
void Dlg_PaletteBase::ChangedFailStress(QString str)
{
    ChangedNumber(F_FAILSTRESS, "Failure stress", str, 1e6, &CVX_Material::Fail_Stress);
}
void Dlg_PaletteBase::ChangedFailStrain(QString str)
{
    ChangedNumber(F_FAILSTRAIN, "Failure strain", str, 1, &CVX_Material::Fail_Strain);
}
void Dlg_PaletteBase::ChangedPoisson(QString str)
{
    ChangedNumber(F_POISSON, "Poisson's ratio", str, 1, &CVX_Material::Poissons_Ratio);
}
void Dlg_PaletteBase::ChangedDens(QString str) { ChangedNumber(F_DENSITY, "Density", str, 1, &CVX_Material::Density); }
void Dlg_PaletteBase::ChangedCTE(QString str) { ChangedNumber(F_CTE, "CTE", str, 1, &CVX_Material::CTE); }
void Dlg_PaletteBase::ChangedTempPhase(QString str)
{
    ChangedNumber(F_TEMPPHASE, "Temperature phase", str, 1, &CVX_Material::MaterialTempPhase);
}
void Dlg_PaletteBase::ChangeduStatic(QString str)
{
    ChangedNumber(F_USTATIC, "Static friction", str, 1, &CVX_Material::uStatic);
}
void Dlg_PaletteBase::ChangeduDynamic(QString str)
{
    ChangedNumber(F_UDYNAMIC, "Dynamic friction", str, 1, &CVX_Material::uDynamic);
}

void Dlg_PaletteBase::ClickedStressFail()
{
    // FailModel 0 is stress and 1 is strain, the same test UpdateFields uses for its radios.
    EditCur(F_FAILMODEL, "Failure model", CDocState::PALETTE, [](CVX_Material& m) { m.FailModel = 0; });
    UpdateFields();
}

void Dlg_PaletteBase::ClickedStrainFail()
{
    EditCur(F_FAILMODEL, "Failure model", CDocState::PALETTE, [](CVX_Material& m) { m.FailModel = 1; });
    UpdateFields();
}

// Reads two tab-separated columns (strain, stress) up to the first empty
// line. The table replaces the material's only when it validates, so a
// cancelled or bad file keeps the table the material had.
void Dlg_PaletteBase::ClickedLoadSS()
{
    if (!Cur()) return;
    const QString path = ChooseFile(false, "Open Data", "Text (Tab delimited) (*.txt)");
    if (path.isEmpty()) return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return;
    QTextStream in(&file);
    std::vector<double> strain, stress;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        // Lines after the first empty one are ignored.
        if (line.isEmpty()) break;
        // A line "0.01\t2.5" gives strain 0.01 and stress 2.5; a missing or unreadable column
        // gives 0.
        strain.push_back(Number(line.section('\t', 0, 0)));
        stress.push_back(Number(line.section('\t', 1, 1)));
    }
    // The copy takes the new table and, on success, replaces the material inside EditCur, so one
    // undo step restores the old table.
    CVX_Material trial(*Cur());
    std::string err;
    if (!trial.SetSSData(strain, stress, &err)) {
        // err carries SetSSData's reason to the user.
        Warn("Import Error", err);
        return;
    }
    EditCur(F_SSDATA, "Load stress-strain data", CDocState::PALETTE,
            [&](CVX_Material& m) { m = std::move(trial); });
    UpdateFields();
}

// ------------------------------------------------------------------ dither and structure rotation

QString Dlg_PaletteBase::RuleName(int i, bool* Selectable) const
{
    // The current material and any material i for which ContainsMaterial(i, cur) holds are refused
    // and labelled, so a dither cannot name itself directly or through another row. Selectable
    // must not be null.
    const int cur = CurMat();
    QString name = QString::fromStdString(pObj->Palette[static_cast<size_t>(i)].Name);
    *Selectable = false;
    if (i == cur) return name + " (Editing)";
    if (pObj->ContainsMaterial(i, cur)) return name + " (Recursive)";
    *Selectable = true;
    return name;
}

// One item is added per palette row in order, so item index equals palette row. Refused rows are
// disabled through the combo's QStandardItemModel; the final setCurrentIndex does not fire
// activated.
void Dlg_PaletteBase::FillMaterialCombo(QComboBox* Combo, int Selected)
{
    if (!Combo) return;
    Combo->clear();
    auto* items = qobject_cast<QStandardItemModel*>(Combo->model());
    for (int i = 0; i < static_cast<int>(pObj->Palette.size()); i++) {
        bool selectable = true;
        Combo->addItem(RuleName(i, &selectable));
        if (!selectable && items) {
            QStandardItem* it = items->item(i);
            it->setFlags(it->flags() & ~(Qt::ItemIsSelectable | Qt::ItemIsEnabled));
        }
    }
    Combo->setCurrentIndex(Selected);
}

void Dlg_PaletteBase::Mat1IndexChanged(int NewMatIndex)
{
    const int cur = CurMat();
    // Repeats RuleName's rules, since the index comes from the combo and is checked here before it
    // is stored.
    if (!Updating && NewMatIndex >= 0 && NewMatIndex != cur && NewMatIndex < static_cast<int>(pObj->Palette.size()) &&
        !pObj->ContainsMaterial(NewMatIndex, cur)) {
        EditCur(F_MAT1, "Dither material", CDocState::PALETTE, [&](CVX_Material& m) { m.RandIndex1 = NewMatIndex; });
        emit RequestUpdateGL();
    }
    UpdateFields();  // a refused choice shows the stored one again
}

void Dlg_PaletteBase::Mat2IndexChanged(int NewMatIndex)
{
    const int cur = CurMat();
    if (!Updating && NewMatIndex >= 0 && NewMatIndex != cur && NewMatIndex < static_cast<int>(pObj->Palette.size()) &&
        !pObj->ContainsMaterial(NewMatIndex, cur)) {
        // Same rules as Mat1IndexChanged, for the second material.
        EditCur(F_MAT2, "Dither material", CDocState::PALETTE, [&](CVX_Material& m) { m.RandIndex2 = NewMatIndex; });
        emit RequestUpdateGL();
    }
    UpdateFields();
}

void Dlg_PaletteBase::ChangedPercRand(int RVal)
{
    // Row 0 or no selection makes no edit.
    if (Updating || CurMat() <= 0) return;
    // The spin's 37 is stored as 0.37.
    EditCur(F_PERC, "Dither share", CDocState::PALETTE, [&](CVX_Material& m) { m.PercIndex1 = RVal / 100.0; });
    emit RequestUpdateGL();
}

void Dlg_PaletteBase::ClickedRx(bool State)
{
    // Only the radio that becomes checked acts; the one being unchecked fires with false.
    if (!State || Updating) return;
    EditCur(F_ROTAXIS, "Structure rotation", CDocState::PALETTE, [](CVX_Material& m) { m.StructRotateAxis = 0; });
    emit RequestUpdateGL();
    UpdateUI();
    UpdateFields();
}

void Dlg_PaletteBase::ClickedRy(bool State)
{
    if (!State || Updating) return;
    EditCur(F_ROTAXIS, "Structure rotation", CDocState::PALETTE, [](CVX_Material& m) { m.StructRotateAxis = 1; });
    emit RequestUpdateGL();
    UpdateUI();
    UpdateFields();
}

void Dlg_PaletteBase::ClickedRz(bool State)
{
    if (!State || Updating) return;
    EditCur(F_ROTAXIS, "Structure rotation", CDocState::PALETTE, [](CVX_Material& m) { m.StructRotateAxis = 2; });
    emit RequestUpdateGL();
    UpdateUI();
    UpdateFields();
}

void Dlg_PaletteBase::ClickedR0(bool State)
{
    if (!State || Updating) return;
    // Amount index 0 to 3 matches radios 0, 90, 180 and 270.
    EditCur(F_ROTAMOUNT, "Structure rotation", CDocState::PALETTE, [](CVX_Material& m) { m.StructRotateAmount = 0; });
    emit RequestUpdateGL();
    UpdateUI();
    UpdateFields();
}

void Dlg_PaletteBase::ClickedR90(bool State)
{
    if (!State || Updating) return;
    EditCur(F_ROTAMOUNT, "Structure rotation", CDocState::PALETTE, [](CVX_Material& m) { m.StructRotateAmount = 1; });
    emit RequestUpdateGL();
    UpdateUI();
    UpdateFields();
}

void Dlg_PaletteBase::ClickedR180(bool State)
{
    if (!State || Updating) return;
    EditCur(F_ROTAMOUNT, "Structure rotation", CDocState::PALETTE, [](CVX_Material& m) { m.StructRotateAmount = 2; });
    emit RequestUpdateGL();
    UpdateUI();
    UpdateFields();
}

void Dlg_PaletteBase::ClickedR270(bool State)
{
    if (!State || Updating) return;
    EditCur(F_ROTAMOUNT, "Structure rotation", CDocState::PALETTE, [](CVX_Material& m) { m.StructRotateAmount = 3; });
    emit RequestUpdateGL();
    UpdateUI();
    UpdateFields();
}

// ------------------------------------------------------------------ palette commands

void Dlg_PaletteBase::AddMaterial()
{
    // Rows are added at the end through the model; success selects the new last row, failure keeps
    // the current one.
    const int n = PalModel->rowCount();
    if (PalModel->insertRows(n, 1)) {
        SelectRow(PalModel->rowCount() - 1);
        emit DocumentEdited();
        emit RequestUpdateGL();
    } else {
        SelectRow(CurMat());
    }
    UpdateUI();
    UpdateFields();
}

void Dlg_PaletteBase::DeleteCurMaterial()
{
    const int cur = CurMat();
    // Row 0 and the no-selection case are never deleted.
    if (cur <= 0) return;
    if (PalModel->removeRows(cur, 1)) {
        SelectRow(cur);  // the row that moved up, or the new last one
        emit DocumentEdited();
    } else {
        SelectRow(cur);
    }
    // Redraw and control refresh happen whether or not the removal succeeded.
    emit RequestUpdateGL();
    UpdateUI();
    UpdateFields();
}

void Dlg_PaletteBase::LoadPalette()
{
    // The edit is built before OpenPal changes the palette; when OpenPal fails or is cancelled, it
    // returns before Commit and nothing reaches the undo stack.
    CDocEdit edit(pObj, CDocState::PALETTE);
    if (!pObj->OpenPal()) return;
    edit.Commit(UndoStack, "Load palette", AfterUndo);
    // The row count may have changed, so the list is rebuilt and the selection clamped.
    Refresh();
    emit DocumentEdited();
    emit RequestUpdateGL();
}

// Writes the palette out; no undo step is made.
void Dlg_PaletteBase::SavePalette() { pObj->SavePal(); }

void Dlg_PaletteBase::GetCurMat(int* MatIndex)
{
    // A null pointer is accepted and ignored.
    if (MatIndex) *MatIndex = CurMat();
}

// ------------------------------------------------------------------ filling the controls

void Dlg_PaletteBase::UpdateUI()
{
    const CVX_Material* m = Cur();
    // With no editable row the tabs are laid out as for a basic material.
    FillTabs(m ? m->MatType : CVX_Material::BASIC);
}

void Dlg_PaletteBase::UpdateFields()
{
    // Every setValue, setChecked and setText below fires signals that reach the handlers; Updating
    // makes their guards drop them until the end.
    Updating = true;
    const int cur = CurMat();
    // Element k of these arrays matches element k of shown and phys below.
    QLineEdit* modelEdits[] = {C.Elastic, C.Plastic, C.Yield, C.FailStress, C.FailStrain};
    QLineEdit* physEdits[] = {C.Poisson, C.Density, C.CTE, C.TempPhase, C.uStatic, C.uDynamic};
    if (cur > 0) {
        const CVX_Material& m = pObj->Palette[static_cast<size_t>(cur)];
        // Re-enabled on each call because the no-selection branch disables them.
        for (QGroupBox* g : {C.Appearance, C.ModelGroup, C.PhysicalGroup})
            if (g) g->setEnabled(true);
        // 0.5 becomes 127.5 and qRound gives 128.
        for (int k = 0; k < 4; k++) C.ColorSpin[k]->setValue(qRound(Color(cur, k) * 255));
        if (C.Visible) C.Visible->setChecked(m.Visible);
        // Only the controls of the row's type are written; the others keep what they showed
        // before.
        switch (m.MatType) {
        case CVX_Material::STRUCTURE:
            C.Structure->setChecked(true);
            for (int k = 0; k < 3; k++)
                if (C.RotAxis[k]) C.RotAxis[k]->setChecked(m.StructRotateAxis == k);
            for (int k = 0; k < 4; k++)
                if (C.RotAmount[k]) C.RotAmount[k]->setChecked(m.StructRotateAmount == k);
            break;
        case CVX_Material::DITHER:
            C.Dither->setChecked(true);
            if (C.PercSpin) C.PercSpin->setValue(qRound(m.PercIndex1 * 100));
            FillMaterialCombo(C.Mat1, m.RandIndex1);
            FillMaterialCombo(C.Mat2, m.RandIndex2);
            break;
        default: {
            C.Basic->setChecked(true);
            if (C.MatModel) C.MatModel->setCurrentIndex(m.MatModel);
            // Division by 1e6 undoes the Scale used in ChangedNumber.
            const double shown[] = {m.Elastic_Mod / 1e6, m.Plastic_Mod / 1e6, m.Yield_Stress / 1e6,
                                    m.Fail_Stress / 1e6, m.Fail_Strain};
            // All model edits and buttons are disabled first, then the switch enables only the
            // inputs the model uses: BiLinear enables Elastic, Plastic and Yield.
            for (int k = 0; k < 5; k++)
                if (modelEdits[k]) {
                    modelEdits[k]->setText(Shown(shown[k], 4));
                    modelEdits[k]->setEnabled(false);
                }
            for (QWidget* w : std::initializer_list<QWidget*>{C.LoadSS, C.StressFail, C.StrainFail})
                if (w) w->setEnabled(false);
            auto enable = [](QWidget* w) {
                if (w) w->setEnabled(true);
            };
            switch (m.MatModel) {
            case CVX_Material::MDL_LINEAR: enable(C.Elastic); break;
            case CVX_Material::MDL_LINEAR_FAIL: enable(C.Elastic); break;
            case CVX_Material::MDL_BILINEAR:
                enable(C.Elastic);
                enable(C.Plastic);
                enable(C.Yield);
                break;
            case CVX_Material::MDL_DATA: enable(C.LoadSS); break;
            default: break;
            }
            // The failure radios exist only for Linear + Failure and BiLinear; exactly one of
            // FailStress and FailStrain becomes editable, by FailModel.
            if (m.MatModel == CVX_Material::MDL_LINEAR_FAIL || m.MatModel == CVX_Material::MDL_BILINEAR) {
                enable(C.StressFail);
                enable(C.StrainFail);
                const bool byStrain = m.FailModel == 1;
                if (C.StrainFail) C.StrainFail->setChecked(byStrain);
                if (C.StressFail) C.StressFail->setChecked(!byStrain);
                enable(byStrain ? C.FailStrain : C.FailStress);
            }
            if (C.PhysicalGroup) C.PhysicalGroup->setEnabled(true);
            const double phys[] = {m.Poissons_Ratio, m.Density, m.CTE, m.MaterialTempPhase, m.uStatic, m.uDynamic};
            // Significant digits per physical field, in the order of phys.
            const int digits[] = {3, 4, 3, 4, 3, 3};
            for (int k = 0; k < 6; k++)
                if (physEdits[k]) physEdits[k]->setText(Shown(phys[k], digits[k]));
            break;
        }
        }
    } else {
        // Appearance and model groups are disabled, and every numeric edit is cleared.
        for (QGroupBox* g : {C.Appearance, C.ModelGroup})
            if (g) g->setEnabled(false);
        for (int k = 0; k < 4; k++) C.ColorSpin[k]->setValue(0);
        C.Basic->setChecked(true);
        for (QLineEdit* e : modelEdits)
            if (e) e->clear();
        for (QLineEdit* e : physEdits)
            if (e) e->clear();
        // both failure radios cleared: exclusivity would keep one checked
        for (QRadioButton* r : {C.StressFail, C.StrainFail}) {
            if (!r) continue;
            r->setAutoExclusive(false);
            r->setChecked(false);
            r->setAutoExclusive(true);
        }
    }
    // Runs while Updating is still true, so the derived dialog's own controls are filled without
    // making edits.
    UpdateOwnFields(cur);
    Updating = false;
    // Refreshes the list after the guard is lifted.
    PalModel->UpdateList();
}
