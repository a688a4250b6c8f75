// The palette panels: rows kept parallel, every change one undo step, the
// controls refusing what would break the palette, and the structure editor.
#include <gtest/gtest.h>

#include <QFile>
#include <QIcon>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QSlider>
#include <QSpinBox>
#include <QTextStream>
#include <QUndoStack>
#include <QtTest/QTest>

#include "DialogAnswers.h"
#include "gui/view/Dlg_MatPalette.h"
#include "gui/view/Dlg_Palette.h"
#include "gui/view/Dlg_StructureEditor.h"

namespace {

// A 4 x 4 x 4 document with materials A (1), B (2) and D (3, a dither of A
// and B), each with its display entry, and a palette panel on it whose edits
// go onto the document's undo stack.
class PalettePanel : public DialogAnswers {
protected:
    // The document every test edits; the panel pushes its edits onto this document's UndoStack.
    CQDM_Edit Doc;
    std::unique_ptr<Dlg_Palette> Pal;
    // Titles of the questions asked through CPalModelBase::QuestionHook, in the order they were
    // asked.
    QStringList Questions;
    // What the hook answers to every question; a test sets it before the action that asks.
    QMessageBox::StandardButton Reply = QMessageBox::Yes;

    // The hook goes in before the panel is built. The display colour (0.2, 0.4, 0.6) is what the
    // colour tests read back: 0.4 × 255 gives spin value 102, and the whole colour gives the
    // square (51, 102, 153).
    void SetUp() override
    {
        DialogAnswers::SetUp();
        CPalModelBase::QuestionHook = [this](const QString& t, const QString&) {
            Questions << t;
            return Reply;
        };
        Doc.InitDocument(0.001, 4, 4, 4);
        Doc.ResetPalette();
        for (const char* n : {"A", "B", "D"}) {
            const int i = Doc.AddMaterial(n);
            Doc.AddDisplayEntry(n, i, 0.2, 0.4, 0.6);
        }
        // D becomes a dither of A and B before the panel exists, so the panel's first load already
        // sees a dither.
        CVX_Material& d = Doc.Palette[3];
        d.SetMatType(CVX_Material::DITHER);
        d.RandIndex1 = 1;
        d.RandIndex2 = 2;
        Pal = std::make_unique<Dlg_Palette>(&Doc);
        // The callback reloads the panel from the document. This is how, after an undo, the edit
        // field shows the restored value, such as "1".
        Pal->SetUndoStack(Doc.UndoStack, [this] { Pal->Refresh(); });
    }
    // The panel goes first, then the hook, which captures this, then the base state.
    void TearDown() override
    {
        Pal.reset();
        CPalModelBase::QuestionHook = nullptr;
        DialogAnswers::TearDown();
    }
    // These are the invariants every palette change must keep: one display entry per material,
    // entry i with Id i and MatIndex i, and one model row per material. A failed ASSERT here
    // returns only from this helper.
    void ExpectParallel() const
    {
        ASSERT_EQ(Doc.Palette.size(), Doc.DisplayEntries.size());
        for (size_t i = 0; i < Doc.DisplayEntries.size(); i++) {
            EXPECT_EQ(Doc.DisplayEntries[i].Id, static_cast<int>(i));
            EXPECT_EQ(Doc.DisplayEntries[i].MatIndex, static_cast<int>(i));
        }
        EXPECT_EQ(Pal->Model()->rowCount(), static_cast<int>(Doc.Palette.size()));
    }
    // Sets all 64 voxels to v, truncated to a byte.
    void Fill(int v)
    {
        for (unsigned char& c : Doc.Structure.Data) c = static_cast<unsigned char>(v);
    }
    // Writes the text under Path(name). The returned name is what the tests push into Answers for
    // the next file dialog.
    QString WriteFile(const QString& name, const QString& text)
    {
        QFile f(Path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Text));
        QTextStream(&f) << text;
        return f.fileName();
    }
};

}  // namespace

// Three steps are expected, each undone on its own. The add puts the new row at 4 and makes it
// current, the rename reaches both the material and its display entry, and the typing is one more.
TEST_F(PalettePanel, AddRenameEditEachUndoAsOneStep)
{
    Pal->AddMaterial();
    ExpectParallel();
    ASSERT_EQ(Doc.Palette.size(), 5u);
    EXPECT_EQ(Pal->CurMat(), 4);
    EXPECT_EQ(Doc.DisplayEntries[4].Name, "Default");
    EXPECT_EQ(Doc.UndoStack->count(), 1);

    ASSERT_TRUE(Pal->Model()->setData(Pal->Model()->index(4), "Steel"));
    EXPECT_EQ(Doc.Palette[4].Name, "Steel");
    EXPECT_EQ(Doc.DisplayEntries[4].Name, "Steel");
    EXPECT_EQ(Pal->Model()->data(Pal->Model()->index(3)).toString(), "D (Dither)");

    // typing is one step; the text is in MPa
    Pal->ui.ElasticEdit->setText("2");
    // Both texts merge into one step, so the count is 1 (add) + 1 (rename) + 1 = 3. 2.5 MPa is
    // stored as 2500000 Pa.
    Pal->ui.ElasticEdit->setText("2.5");
    EXPECT_EQ(Doc.Palette[4].Elastic_Mod, 2500000.0);
    EXPECT_EQ(Doc.UndoStack->count(), 3);

    Doc.UndoStack->undo();
    EXPECT_EQ(Doc.Palette[4].Elastic_Mod, 1000000.0);  // back to the new material's modulus
    EXPECT_EQ(Pal->ui.ElasticEdit->text(), "1");
    Doc.UndoStack->undo();
    EXPECT_EQ(Doc.Palette[4].Name, "Default");
    Doc.UndoStack->undo();
    ExpectParallel();
    EXPECT_EQ(Doc.Palette.size(), 4u);
    EXPECT_EQ(Pal->CurMat(), 3);  // the row that is gone is no longer current
    Doc.UndoStack->redo();
    EXPECT_EQ(Doc.Palette.size(), 5u);
    ExpectParallel();
}

TEST_F(PalettePanel, DeletingADitherAsksWhetherToFlatten)
{
    struct Case {
        QMessageBox::StandardButton reply;
        bool deleted;
        std::set<int> values;  // the voxel values left where the dither was
    };
    const Case cases[] = {
        {QMessageBox::Yes, true, {1, 2}},
        {QMessageBox::No, true, {0}},
        {QMessageBox::Cancel, false, {3}},  // Cancel keeps the material
    };
    // Each case refills every voxel with D and clears the stack, so the count seen afterwards
    // belongs to this delete alone.
    for (const Case& c : cases) {
        Fill(3);
        Doc.UndoStack->clear();
        Reply = c.reply;
        Pal->SelectRow(3);
        Pal->DeleteCurMaterial();
        std::set<int> got(Doc.Structure.Data.begin(), Doc.Structure.Data.end());
        EXPECT_EQ(got, c.values);
        EXPECT_EQ(Doc.Palette.size(), c.deleted ? 3u : 4u);
        ExpectParallel();
        EXPECT_EQ(Doc.UndoStack->count(), c.deleted ? 1 : 0);
        if (c.deleted) {
            Doc.UndoStack->undo();
            EXPECT_EQ(Doc.Palette.size(), 4u);
            // Undo brings back the voxels too, not only the row: all 64 are filled again and voxel
            // 5 holds 3 once more.
            EXPECT_EQ(Doc.FilledVoxelCount(), 64);
            EXPECT_EQ(Doc.VoxelValue(5), 3);
            ExpectParallel();
        }
    }
    // Each of the three dither deletes asked exactly once, Cancel included.
    EXPECT_EQ(Questions.size(), 3);

    // a basic material goes without a question; the empty one never
    Fill(2);
    // Row 0 is refused without a question and without a change.
    Pal->SelectRow(0);
    Pal->DeleteCurMaterial();
    EXPECT_EQ(Doc.Palette.size(), 4u);
    // Deleting A (row 1) shifts every higher index down by one. Voxels of 2 become 1, and D's
    // partner index 2 becomes 1.
    Pal->SelectRow(1);
    Pal->DeleteCurMaterial();
    EXPECT_EQ(Questions.size(), 3);
    EXPECT_EQ(Doc.Palette[1].Name, "B");
    EXPECT_EQ(Doc.VoxelValue(0), 1);  // B moved down to 1
    EXPECT_EQ(Doc.Palette[2].RandIndex2, 1);
}

// Materials are added straight to the document, so Refresh is needed before the panel sees 256
// rows. Adding one more must warn, leave the rows parallel and push no undo step.
TEST_F(PalettePanel, AFullPaletteRefusesAnotherRow)
{
    while (Doc.Palette.size() < 256) {
        const int i = Doc.AddMaterial("M");
        Doc.AddDisplayEntry("M", i, 0.5, 0.5, 0.5);
    }
    Pal->Refresh();
    Pal->AddMaterial();
    EXPECT_EQ(Doc.Palette.size(), 256u);
    ExpectParallel();
    EXPECT_EQ(Warnings, QStringList({"Warning: Maximum number of materials reached!"}));
    EXPECT_EQ(Doc.UndoStack->count(), 0);
}

// The second panel edits the same document, so both panels' controls act on the same records.
TEST_F(PalettePanel, ColourControlsWriteTheirRecord)
{
    Dlg_MatPalette mat(&Doc);
    // the empty material ignores the sliders
    Pal->SelectRow(0);
    Pal->ui.RSlider->setValue(200);
    EXPECT_EQ(Doc.DisplayEntries[0].R, 0.0f);
    EXPECT_EQ(Doc.UndoStack->count(), 0);

    Pal->SelectRow(1);
    EXPECT_EQ(Pal->ui.GSpin->value(), 102);  // 0.4 of 255
    Pal->ui.RSlider->setValue(255);
    EXPECT_EQ(Pal->ui.RSpin->value(), 255);
    EXPECT_EQ(Doc.DisplayEntries[1].R, 1.0f);
    EXPECT_EQ(Doc.Palette[1].Red, 1.0f);  // row 1 is one material: its record shows the same colour

    // A colour set in the material panel reaches both the record and the display entry of row 1,
    // and the slider follows the spin box.
    mat.SelectRow(1);
    EXPECT_EQ(mat.ui.RSpin->value(), 255);
    mat.ui.BSpin->setValue(0);
    EXPECT_EQ(Doc.Palette[1].Blue, 0.0f);
    EXPECT_EQ(mat.ui.BSlider->value(), 0);
    EXPECT_EQ(Doc.DisplayEntries[1].B, 0.0f);

    // an entry standing for another record (as read from a KBX file) leaves that record alone
    Doc.DisplayEntries[2].MatIndex = 1;
    // Entry 2 now points at record 1. The slider changes only the entry, and the green of both
    // records stays at 0.5.
    Pal->SelectRow(2);
    Pal->ui.GSlider->setValue(0);
    EXPECT_EQ(Doc.DisplayEntries[2].G, 0.0f);
    EXPECT_EQ(Doc.Palette[1].Green, 0.5f);
    EXPECT_EQ(Doc.Palette[2].Green, 0.5f);
    // Writing record 2's green leaves entry 2 alone, because that entry no longer stands for
    // record 2.
    mat.SelectRow(2);
    mat.ui.GSpin->setValue(255);
    EXPECT_EQ(Doc.Palette[2].Green, 1.0f);
    EXPECT_EQ(Doc.DisplayEntries[2].G, 0.0f);
}

// Showing a row rounds only the text: 1234567.89 Pa shows as "1.235" (MPa, three decimals) and
// 0.33333 as "0.333". The stored values keep full precision, and no undo step is made.
TEST_F(PalettePanel, LoadingAMaterialWritesNothingBack)
{
    Doc.Palette[2].Elastic_Mod = 1234567.89;
    Doc.Palette[2].Poissons_Ratio = 0.33333;
    Doc.DisplayEntries[2].G = 0.1234f;
    Pal->SelectRow(2);
    EXPECT_EQ(Pal->ui.ElasticEdit->text(), "1.235");
    EXPECT_EQ(Pal->ui.PoissonEdit->text(), "0.333");
    EXPECT_EQ(Doc.Palette[2].Elastic_Mod, 1234567.89);
    EXPECT_EQ(Doc.Palette[2].Poissons_Ratio, 0.33333);
    EXPECT_EQ(Doc.DisplayEntries[2].G, 0.1234f);
    Pal->SelectRow(0);
    EXPECT_TRUE(Pal->ui.ElasticEdit->text().isEmpty());
    EXPECT_FALSE(Pal->ui.ModelGroup->isEnabled());
    EXPECT_EQ(Doc.Palette[0].Elastic_Mod, 0.0);
    EXPECT_EQ(Doc.UndoStack->count(), 0);
}

// Picking D as its own partner is undone in both the record and the combo, with no undo step. A
// different partner (2) is accepted.
TEST_F(PalettePanel, ADitherCannotContainItself)
{
    Pal->SelectRow(3);
    EXPECT_EQ(Pal->ui.Mat1Combo->itemText(3), "D (Editing)");
    Pal->Mat1IndexChanged(3);
    EXPECT_EQ(Doc.Palette[3].RandIndex1, 1);
    EXPECT_EQ(Pal->ui.Mat1Combo->currentIndex(), 1);
    EXPECT_EQ(Doc.UndoStack->count(), 0);
    Pal->Mat1IndexChanged(2);
    EXPECT_EQ(Doc.Palette[3].RandIndex1, 2);
    // B may not take D as a partner either: D already uses B
    Pal->SelectRow(2);
    // B is turned into a dither. D is then offered as "Recursive", and choosing it leaves B's
    // second partner at 0.
    Pal->ui.DitherRadio->click();
    EXPECT_EQ(Pal->ui.Mat2Combo->itemText(3), "D (Recursive)");
    Pal->Mat2IndexChanged(3);
    EXPECT_EQ(Doc.Palette[2].RandIndex2, 0);
}

// In the good file the rows after the blank line are dropped, which leaves strains {0, 0.01}. The
// modulus is the first slope: 1000000 / 0.01 = 1e8.
TEST_F(PalettePanel, AStressStrainTableIsKeptOnlyWhenValid)
{
    Pal->SelectRow(1);
    Pal->ui.MatModelCombo->setCurrentIndex(3);
    Pal->MatModeChanged(3);
    EXPECT_TRUE(Pal->ui.LoadSSButton->isEnabled());
    Answers << WriteFile("good.txt", "0\t0\n0.01\t1000000\n\n0.02\t5\n");
    Pal->ClickedLoadSS();
    EXPECT_EQ(Doc.Palette[1].StrainData, std::vector<double>({0, 0.01}));
    EXPECT_EQ(Doc.Palette[1].Elastic_Mod, 1e8);
    EXPECT_TRUE(Warnings.isEmpty());

    // The repeated strain 0.01 is refused with one warning, and the earlier table and modulus
    // stay.
    Answers << WriteFile("bad.txt", "0\t0\n0.01\t1\n0.01\t2\n");
    Pal->ClickedLoadSS();
    EXPECT_EQ(Warnings, QStringList({"Import Error: Error: strain values must be in increasing order from zero "
                                     "without repeated values."}));
    // No answer is queued, so the dialog returns nothing and no warning is added.
    Pal->ClickedLoadSS();  // cancelled
    EXPECT_EQ(Warnings.size(), 1);
    EXPECT_EQ(Doc.Palette[1].StrainData, std::vector<double>({0, 0.01}));
    EXPECT_EQ(Doc.Palette[1].Elastic_Mod, 1e8);
    // The single undo removes the accepted table.
    Doc.UndoStack->undo();
    EXPECT_TRUE(Doc.Palette[1].StrainData.empty());
}

// The saved block uses Y (2) at voxel 0 and X (1) at voxel 1. After the import, X and Y are
// appended as 4 and 5, so the block reads 5, 4: each value i is moved to i + 3.
TEST_F(PalettePanel, ImportingADocumentAddsItsMaterialsAsTheBlock)
{
    CVX_Object other;
    other.InitDocument(0.001, 2, 1, 1);
    other.ResetPalette();
    for (const char* n : {"X", "Y"}) other.AddDisplayEntry(n, other.AddMaterial(n), 0.1, 0.1, 0.1);
    other.Structure.SetValue(0, 2);
    other.Structure.SetValue(1, 1);
    const QString file = Path("block.kbx");
    ASSERT_TRUE(other.SaveKBXFile(file.toStdString(), CVX_Structure::ZLIB));

    Pal->SelectRow(2);
    // Turning B into a structure gives it the empty 2 × 2 × 2 block that the undo below returns
    // to.
    Pal->ui.StructureRadio->click();
    ASSERT_EQ(Doc.Palette[2].MatType, CVX_Material::STRUCTURE);
    Answers << file;
    Pal->ClickedImport();
    ASSERT_EQ(Doc.Palette.size(), 6u);
    ExpectParallel();
    EXPECT_EQ(Doc.Palette[4].Name, "X");
    EXPECT_EQ(Doc.Palette[5].Name, "Y");
    const CVX_Structure& block = *Doc.Palette[2].Structure;
    ASSERT_EQ(block.NumVoxels, 2);
    EXPECT_EQ(block.GetValue(0), 5);
    EXPECT_EQ(block.GetValue(1), 4);
    Doc.UndoStack->undo();
    EXPECT_EQ(Doc.Palette.size(), 4u);
    EXPECT_EQ(Doc.Palette[2].Structure->X_Voxels, 2);  // the empty 2 x 2 x 2 block again
    EXPECT_EQ(Doc.Palette[2].Structure->Y_Voxels, 2);
}

// The stack is cleared after the radio click, so the final count holds only the editor's
// hand-back.
TEST_F(PalettePanel, TheStructureEditorPaintsTheBlock)
{
    Pal->SelectRow(2);
    Pal->ui.StructureRadio->click();
    Doc.UndoStack->clear();
    Pal->ClickedEditStructure();
    Dlg_StructureEditor* ed = Pal->StructEditor;
    ASSERT_TRUE(ed->isVisible());
    CQDM_Edit& sd = Pal->StructDoc;
    EXPECT_EQ(sd.DisplayEntries.size(), sd.Palette.size());
    EXPECT_EQ(ed->ui.MaterialList->item(2)->text(), "B (Editing)");

    // the material being edited cannot be chosen
    ed->ui.MaterialList->setCurrentRow(1);
    // Item rectangles are only valid once the editor window is exposed and laid out, so the click
    // position is taken after the wait.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(ed));
    const QRect r = ed->ui.MaterialList->visualItemRect(ed->ui.MaterialList->item(2));
    QTest::mouseClick(ed->ui.MaterialList->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
    EXPECT_EQ(ed->ui.MaterialList->currentRow(), 1);

    const int target = sd.IndexOf(1, 0, 0);
    const Vec3D<> p = sd.VoxelPosition(target);
    // A press and release at the voxel's own position paints it with the current row, 1 (A).
    ed->LMouseDown(float(p.x), float(p.y), float(p.z), false);
    ed->LMouseUp(float(p.x), float(p.y), float(p.z));
    EXPECT_EQ(sd.VoxelValue(target), 1);

    ed->close();  // the close button also hands the block back
    EXPECT_FALSE(ed->isVisible());
    EXPECT_EQ(Doc.Palette[2].Structure->GetValue(target), 1);
    EXPECT_EQ(Doc.UndoStack->count(), 1);
    Doc.UndoStack->undo();
    EXPECT_EQ(Doc.Palette[2].Structure->GetValue(target), 0);
}

// The list shows each row's colour as a square. Repainting a row hands the
// list the same icon while the colour stays, so the style's pixmap cache
// keeps one entry per colour instead of one per paint; a new colour gets a
// new square.
TEST_F(PalettePanel, ColourSquaresAreKeptPerColour)
{
    // The first square is (51, 102, 153), from the display colour 0.2, 0.4, 0.6 × 255. Setting red
    // to 255 gives row 1 a new icon, while row 2 keeps the old one.
    QAbstractItemModel* m = Pal->Model();
    auto square = [m](int row) { return m->data(m->index(row, 0), Qt::DecorationRole).value<QIcon>(); };
    const QIcon first = square(1);
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(square(1).cacheKey(), first.cacheKey());
    EXPECT_EQ(square(2).cacheKey(), first.cacheKey());  // rows 1 and 2 share a colour
    EXPECT_EQ(first.pixmap(16, 16).toImage().pixelColor(8, 8), QColor(51, 102, 153));

    Pal->SelectRow(1);
    Pal->ui.RSlider->setValue(255);
    const QIcon changed = square(1);
    EXPECT_NE(changed.cacheKey(), first.cacheKey());
    EXPECT_EQ(changed.pixmap(16, 16).toImage().pixelColor(8, 8), QColor(255, 102, 153));
    EXPECT_EQ(square(2).cacheKey(), first.cacheKey());
}
