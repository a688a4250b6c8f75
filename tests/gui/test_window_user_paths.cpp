// A user's paths through the window, from a file to a figure: the window's
// own actions and dialogs, real files, and the panels that show the results.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTimer>
#include <QUndoStack>
#include <QtTest/QTest>

#include <cmath>

#include "WindowAnswers.h"
#include "gui/environment/Dlg_BCs.h"
#include "gui/fea/Dlg_FEAInfo.h"
#include "core/mesh/ObjectMesh.h"
#include "gui/sim/Dlg_Physics.h"
#include "core/mesh/StlFormat.h"
#include "core/sim/VX_Sim.h"
#include "tests/core/MeshTestUtil.h"
#include "gui/view/Dlg_Workspace.h"

namespace {

const QDir kExamples(KUBRIX_TEST_DATA "/../../examples");

// The figure examples/README.md promises for KEY (`KEY = VALUE mm ± TOL%`):
// its value in mm and its tolerance in mm.
bool ReadmeFigure(const QString& Key, double* Value, double* Tolerance)
{
    QFile f(kExamples.filePath("README.md"));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
    const QRegularExpression re("`" + QRegularExpression::escape(Key) + R"( = ([-+0-9.eE]+) mm ± ([0-9.]+)%`)");
    const QRegularExpressionMatch m = re.match(QString::fromUtf8(f.readAll()));
    if (!m.hasMatch()) return false;
    *Value = m.captured(1).toDouble();
    *Tolerance = m.captured(2).toDouble() / 100 * std::fabs(*Value);
    return true;
}

// The average displacement of region Row as the FEA Info panel states it
// ("BCn: (x, y, z) mm"), its length in mm; NaN when the panel does not say.
double PanelRegionDisplacement(const QString& Text, int Row)
{
    const QRegularExpression re(QString("BC%1: \\(([-+0-9.eE]+), ([-+0-9.eE]+), ([-+0-9.eE]+)\\) mm").arg(Row));
    const QRegularExpressionMatch m = re.match(Text);
    if (!m.hasMatch()) return NAN;
    return std::hypot(m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble());
}

class UserPaths : public WindowAnswers {
protected:
    QStringList QuestionTexts;
    void SetUp() override
    {
        WindowAnswers::SetUp();
        Kubrix::QuestionHook = [this](const QString& title, const QString& text, QMessageBox::StandardButtons) {
            Questions << title;
            QuestionTexts << text;
            return Reply;
        };
    }
    // The example's document and its conditions, copied where the test may write.
    QString CopyExample(const QString& Base)
    {
        for (const char* ext : {".kbx", ".bcx"}) {
            QFile::remove(Path(Base + ext));
            if (QFile::exists(kExamples.filePath(Base + ext))) {
                EXPECT_TRUE(QFile::copy(kExamples.filePath(Base + ext), Path(Base + ext)));
            }
        }
        return Path(Base + ".kbx");
    }
    static QString PresetShown(Kubrix& w) { return w.BCsDlg->ui.BCPresetsCombo->currentText(); }
};

}  // namespace

// Each linear example opened with File > Open, solved with Analyze > Solve,
// moves as much as the examples' README says, read off the FEA Info panel.
TEST_F(UserPaths, LinearExamplesGiveTheReadmeFigures)
{
    const char* examples[] = {"cantilever", "lattice", "bracket"};
    for (const char* name : examples) {
        SCOPED_TRACE(name);
        double want = 0, tol = 0;
        ASSERT_TRUE(ReadmeFigure(QString(name) + ".fea_tip", &want, &tol));
        Kubrix w;
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        Answers << kExamples.filePath(QString(name) + ".kbx");
        w.ui.actionOpen->trigger();
        ASSERT_EQ(w.windowTitle(), QString(name) + " - Kubrix");
        // the conditions are the document's own, and the window says so
        EXPECT_TRUE(w.statusBar()->currentMessage().contains(QString(name) + ".bcx"));
        EXPECT_EQ(w.BCsDlg->ui.BCList->count(), static_cast<int>(w.Env.Regions.size()));

        w.ui.actionSolve->trigger();
        ASSERT_EQ(w.CurMode, MODE_FEA) << Warnings.join("; ").toStdString();
        const QString text = w.FEAInfoDlg->ui.FEAInfoLabel->text();
        // the loaded region is the last one
        const double got = PanelRegionDisplacement(text, w.BCsDlg->ui.BCList->count() - 1);
        EXPECT_NEAR(got, want, tol) << text.toStdString();
    }
}

// The conditions belong to the document: they come from its .bcx, go back to
// a new document's start-up conditions with File > New, and the save
// question names only the current document's file.
TEST_F(UserPaths, BoundaryConditionsFollowTheDocument)
{
    const QString doc = CopyExample("cantilever");
    CVX_Object plain;
    ASSERT_TRUE(plain.OpenFile(doc.toStdString()));
    ASSERT_TRUE(plain.SaveKBXFile(Path("plain.kbx").toStdString(), CVX_Structure::ZLIB));

    Kubrix w;
    ASSERT_EQ(PresetShown(w), "X Cantilever");  // the start-up conditions, named
    CVX_Environment own;
    own.pObj = &w.VoxObj;
    ASSERT_TRUE(own.LoadBCX(Path("cantilever.bcx").toStdString()));
    Answers << doc;
    w.ui.actionOpen->trigger();
    EXPECT_TRUE(w.Env.SameAs(own));
    EXPECT_EQ(PresetShown(w), "Custom");
    EXPECT_FALSE(w.Env.IsModified());

    // edited, then File > New: the question names this document's file
    w.BCsDlg->AddBC();
    Reply = QMessageBox::Discard;
    w.ui.actionNew->trigger();
    ASSERT_EQ(QuestionTexts.size(), 1);
    EXPECT_TRUE(QuestionTexts[0].contains("cantilever.bcx"));
    EXPECT_EQ(w.Env.Regions.size(), 2u);
    EXPECT_EQ(PresetShown(w), "X Cantilever");
    EXPECT_TRUE(w.Env.FilePath.isEmpty());
    EXPECT_EQ(w.windowTitle(), "Untitled - Kubrix");

    // ... and the new document's edits never offer the old file
    w.BCsDlg->ApplyPreset(3);
    QuestionTexts.clear();
    w.OpenPath(Path("plain.kbx"));
    ASSERT_EQ(QuestionTexts.size(), 1);
    EXPECT_FALSE(QuestionTexts[0].contains(".bcx"));
    // a document without a .bcx of its own starts from the start-up conditions
    EXPECT_EQ(PresetShown(w), "X Cantilever");
    EXPECT_TRUE(w.Env.FilePath.isEmpty());
}

// A design saved under a new name takes its conditions along: closing offers
// the .bcx of the new name, and opening that design from Recent Files reads
// them back.
TEST_F(UserPaths, SaveAsTakesTheConditionsAlong)
{
    const QString doc = CopyExample("cantilever");
    Kubrix w;
    w.OpenPath(doc);
    const size_t regions = w.Env.Regions.size();
    w.BCsDlg->AddBC();
    Answers << Path("copy");
    w.ui.actionSave_As->trigger();
    ASSERT_TRUE(QFile::exists(Path("copy.kbx")));
    EXPECT_EQ(w.windowTitle(), "copy* - Kubrix");  // the conditions are not in copy.bcx yet
    Reply = QMessageBox::Save;
    QuestionTexts.clear();
    w.ui.actionNew->trigger();
    ASSERT_EQ(QuestionTexts.size(), 1);
    EXPECT_TRUE(QuestionTexts[0].contains("copy.bcx"));
    ASSERT_TRUE(QFile::exists(Path("copy.bcx")));
    CVX_Environment original;
    ASSERT_TRUE(original.LoadBCX(Path("cantilever.bcx").toStdString()));
    EXPECT_EQ(original.Regions.size(), regions) << "the original's file is untouched";

    QAction* recent = w.RecentMenu->actions().value(0);
    ASSERT_NE(recent, nullptr);
    EXPECT_EQ(recent->text(), "copy.kbx");
    recent->trigger();
    EXPECT_EQ(w.windowTitle(), "copy - Kubrix");
    EXPECT_EQ(w.Env.Regions.size(), regions + 1);
}

// A name typed without extension gets the dialog's: Open's filter then shows
// the file, and Recent Files reopens it as what it is.
TEST_F(UserPaths, NamesWithoutExtensionGetTheDialogs)
{
    struct Case {
        const char* Command;
        std::function<void(Kubrix&)> Run;
        const char* Written;
    };
    const Case cases[] = {
        {"Save", [](Kubrix& w) { w.ui.actionSave->trigger(); }, "new1.kbx"},
        {"Save As", [](Kubrix& w) { w.ui.actionSave_As->trigger(); }, "new1.kbx"},
        {"Save BCs", [](Kubrix& w) { w.BCsDlg->ui.SaveBCButton->click(); }, "new1.bcx"},
        {"Export FAV", [](Kubrix& w) { w.ui.actionFAV_OUT->trigger(); }, "new1.fav"},
        {"Export AMF", [](Kubrix& w) { w.ui.actionAMFExport->trigger(); }, "new1.amf"},
        {"Export Simulation", [](Kubrix& w) { w.ui.actionTSA_OUT->trigger(); }, "new1.tsa"},
        {"Save Data of the trace", [](Kubrix& w) { w.PhysicsDlg->ClickedSaveData(); }, "new1.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Command);
        QDir(Dir.path()).removeRecursively();
        QDir().mkpath(Dir.path());
        Kubrix w;
        w.VoxObj.SetVoxelValue(3, 1);
        Answers << Path("new1");
        c.Run(w);
        EXPECT_TRUE(QFile::exists(Path(c.Written)));
        EXPECT_FALSE(QFile::exists(Path("new1")));
    }

    // saved, closed, and reopened through Recent Files
    {
        Kubrix w;
        w.VoxObj.SetVoxelValue(5, 1);
        Answers << Path("new2");
        w.ui.actionSave->trigger();
    }
    Kubrix w;
    QAction* recent = w.RecentMenu->actions().value(0);
    ASSERT_NE(recent, nullptr);
    EXPECT_EQ(recent->text(), "new2.kbx");
    recent->trigger();
    EXPECT_EQ(w.windowTitle(), "new2 - Kubrix");
    EXPECT_EQ(w.VoxObj.VoxelValue(5), 1);
    EXPECT_TRUE(Warnings.isEmpty()) << Warnings.join("; ").toStdString();
}

// A document saved without extension by an earlier version is read as the
// document it holds, not as a mesh.
TEST_F(UserPaths, FilesWithoutExtensionOpenAsWhatTheyHold)
{
    CVX_Object doc;
    doc.InitDocument(0.001, 3, 3, 3);
    doc.SetVoxelValue(4, 1);
    ASSERT_TRUE(doc.SaveKBXFile(Path("old1").toStdString(), CVX_Structure::ZLIB));
    CVX_Environment env;
    env.pObj = &doc;
    env.AddFixedRegion({0, 0, 0}, {0.2, 1, 1});
    CVX_Sim sim;
    sim.Environment = &env;
    ASSERT_TRUE(sim.WriteTSAFile(Path("run1").toStdString()));
    struct Case {
        const char* File;
        size_t Regions;
    };
    for (const Case& c : {Case{"old1", 2}, Case{"run1", 1}}) {
        SCOPED_TRACE(c.File);
        Kubrix w;
        Warnings.clear();
        EXPECT_TRUE(w.OpenPath(Path(c.File)));
        EXPECT_TRUE(Warnings.isEmpty()) << Warnings.join("; ").toStdString();
        EXPECT_EQ(w.VoxObj.VoxelValue(4), 1);
        EXPECT_EQ(w.Env.Regions.size(), c.Regions);
        // one that has gone is reported and costs the open document nothing
        EXPECT_FALSE(w.OpenPath(Path("gone")));
        EXPECT_EQ(w.VoxObj.VoxelValue(4), 1);
    }
}

// File > New drops the mesh imported into the document before: Voxelize is
// then offered only again after an import, and voxelizing is one undo step.
TEST_F(UserPaths, NewAfterAnImportThenVoxelize)
{
    const QString stl = Path("box.stl");
    ASSERT_TRUE(WriteStl(meshtest::MakeBox(Vec3D<>(0, 0, 0), Vec3D<>(4, 3, 2)), stl.toStdString(), false));
    Kubrix w;
    Answers << stl;
    w.ui.actionSTL_IN->trigger();
    ASSERT_TRUE(w.ui.actionVoxelize->isEnabled());

    w.ui.actionNew->trigger();
    EXPECT_FALSE(LoadedMesh(w.VoxObj));
    EXPECT_FALSE(w.ui.actionVoxelize->isEnabled());
    w.EnterMode(MODE_EDIT);
    for (int x = 0; x < 4; x++) {
        const Vec3D<> p = w.VoxObj.VoxelPosition(w.VoxObj.IndexOf(x, 0, 0));
        w.LMouseDown(p.x, p.y, p.z, false);
        w.LMouseUp(p.x, p.y, p.z);
    }
    const int painted = w.VoxObj.FilledVoxelCount();
    const int steps = w.VoxObj.UndoStack->count();
    ASSERT_EQ(painted, 4);
    w.voxelize();  // as the Workspace panel's button asks
    EXPECT_EQ(w.VoxObj.FilledVoxelCount(), painted);
    EXPECT_EQ(w.VoxObj.UndoStack->count(), steps);

    // after an import, Voxelize fills the workspace as one undoable step
    Answers << stl;
    Reply = QMessageBox::Discard;
    w.ui.actionSTL_IN->trigger();
    ASSERT_TRUE(w.ui.actionVoxelize->isEnabled());
    w.ui.actionVoxelize->trigger();
    const int filled = w.VoxObj.FilledVoxelCount();
    EXPECT_GT(filled, 0);
    EXPECT_TRUE(w.windowTitle().contains("*"));
    ASSERT_EQ(w.VoxObj.UndoStack->count(), 1);
    w.VoxObj.UndoStack->undo();
    EXPECT_EQ(w.VoxObj.FilledVoxelCount(), 0);
    w.VoxObj.UndoStack->redo();
    EXPECT_EQ(w.VoxObj.FilledVoxelCount(), filled);
}

// The Workspace panel shows the document's lattice scale, however large.
TEST_F(UserPaths, WorkspaceShowsTheStoredLattice)
{
    Kubrix w;
    for (double metres : {1.0, 0.001, 250.0}) {
        w.VoxObj.InitDocument(metres, 4, 4, 4);
        w.UpdateAllWins();
        EXPECT_DOUBLE_EQ(w.WorkspaceDlg->ui.LatticeDimSpin->value(), metres * 1000) << metres;
    }
}

// The Presets box names what the list holds, whatever changed it.
TEST_F(UserPaths, PresetsBoxShowsWhatIsActive)
{
    Kubrix w;
    Dlg_BCs& p = *w.BCsDlg;
    QComboBox& box = *p.ui.BCPresetsCombo;
    EXPECT_EQ(box.currentText(), "X Cantilever");
    box.setCurrentIndex(box.findText("Y Axial"));
    EXPECT_EQ(p.ui.BCList->count(), 2);
    p.ui.BCList->setCurrentRow(1);
    p.BCRowClicked();
    p.ui.YForceEdit->setText("2");
    p.EditedYForce();
    EXPECT_EQ(box.currentText(), "Custom");
    p.ui.YForceEdit->setText("1");
    p.EditedYForce();
    EXPECT_EQ(box.currentText(), "Y Axial");
    p.AddBC();
    EXPECT_EQ(box.currentText(), "Custom");
    // "Custom" names conditions; it is no choice that would change them
    const auto* model = qobject_cast<const QStandardItemModel*>(box.model());
    ASSERT_NE(model, nullptr);
    EXPECT_FALSE(model->item(box.currentIndex())->isEnabled());
    box.setCurrentIndex(box.findText("None"));
    EXPECT_EQ(p.ui.BCList->count(), 0);
    EXPECT_EQ(box.currentText(), "None");
}

// Panels closed before a restart come back with their keys at the first
// press; Palette brings back both palettes.
TEST_F(UserPaths, ClosedPanelsComeBackWithTheirKeys)
{
    {
        Kubrix before;
        before.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&before));
        before.WorkspaceDockWidget->close();
        before.MatPaletteDockWidget->close();
        EXPECT_FALSE(before.ui.actionPalette->isChecked());
        before.SaveWindowState();
    }
    Kubrix w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    struct Case {
        QAction* Key;
        std::vector<QDockWidget*> Docks;
    };
    const Case cases[] = {{w.ui.actionWorkspace, {w.WorkspaceDockWidget}},
                          {w.ui.actionPalette, {w.PaletteDockWidget, w.MatPaletteDockWidget}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Key->objectName().toStdString());
        EXPECT_FALSE(c.Key->isChecked());
        c.Key->trigger();
        for (QDockWidget* d : c.Docks) EXPECT_TRUE(d->isVisible()) << d->objectName().toStdString();
    }
}

// "Save changes?" and the other questions answer from the keyboard.
TEST_F(UserPaths, QuestionsAnswerFromTheKeyboard)
{
    Kubrix::QuestionHook = nullptr;
    struct Case {
        Qt::Key Key;
        QMessageBox::StandardButton Answer;
    };
    for (const Case& c : {Case{Qt::Key_D, QMessageBox::Discard}, Case{Qt::Key_S, QMessageBox::Save}}) {
        QObject scope;  // no timer outlives its case
        QTimer::singleShot(0, &scope, [&c] {
            if (QWidget* box = QApplication::activeModalWidget()) {
                QApplication::setActiveWindow(box);
                QTest::keyClick(box, c.Key, Qt::AltModifier);
            }
        });
        // never left waiting: a box still open after that is cancelled
        QTimer::singleShot(3000, &scope, [] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->reject();
        });
        EXPECT_EQ(Kubrix::Ask("Save changes?", "The document has unsaved changes.",
                              QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel),
                  c.Answer);
    }
}

// Every menu title and entry has its own mnemonic letter within its menu.
TEST_F(UserPaths, MenusHaveMnemonics)
{
    Kubrix w;
    std::function<void(const QList<QAction*>&, const QString&)> check = [&](const QList<QAction*>& acts,
                                                                           const QString& where) {
        QString used;
        for (QAction* a : acts) {
            if (a->isSeparator() || !a->isVisible()) continue;
            const int amp = a->text().indexOf('&');
            EXPECT_GE(amp, 0) << where.toStdString() << ": " << a->text().toStdString();
            if (amp < 0 || amp + 1 >= a->text().size()) continue;
            const QChar letter = a->text()[amp + 1].toLower();
            EXPECT_FALSE(used.contains(letter)) << where.toStdString() << ": " << a->text().toStdString();
            used += letter;
            if (a->menu() && a->menu() != w.RecentMenu) check(a->menu()->actions(), a->text());
        }
    };
    check(w.menuBar()->actions(), "menu bar");
}

// In edit mode "+" (Shift+= on the main keyboard, or =) raises the layer the
// status bar counts, and "-" lowers it.
TEST_F(UserPaths, PlusAndMinusMoveThroughTheLayers)
{
    Kubrix w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QApplication::setActiveWindow(&w);
    w.ui.actionEdit_Voxels->trigger();
    ASSERT_EQ(w.VoxObj.CurLayer, 0);
    struct Press {
        Qt::Key Key;
        Qt::KeyboardModifiers Mods;
        int Layer;
    };
    const Press presses[] = {{Qt::Key_Plus, Qt::ShiftModifier, 1},
                             {Qt::Key_Equal, Qt::NoModifier, 2},
                             {Qt::Key_Plus, Qt::NoModifier, 3},
                             {Qt::Key_Minus, Qt::NoModifier, 2}};
    for (const Press& p : presses) {
        QTest::keyClick(w.pGLWindow, p.Key, p.Mods);
        EXPECT_EQ(w.VoxObj.CurLayer, p.Layer) << p.Key;
    }
    EXPECT_EQ(w.LayerStatus->text(), "Axis Z, layer 3 of 10");
}

// Kept in FEA after the exit question, only Solve stays checked, whichever
// mode's action asked.
TEST_F(UserPaths, CancelledModeChangeLeavesOnlySolveChecked)
{
    Kubrix w;
    w.FEA.ShowProgressDialog = false;
    w.VoxObj.InitDocument(0.001, 4, 1, 1);
    for (int i = 0; i < 4; i++) w.VoxObj.SetVoxelValue(i, 1);
    w.ui.actionSolve->trigger();
    ASSERT_EQ(w.CurMode, MODE_FEA);
    Reply = QMessageBox::Cancel;
    for (QAction* a : {w.ui.actionEdit_Voxels, w.ui.actionBCs, w.ui.actionPhysics, w.ui.actionTensile,
                       w.ui.action3D_Brush}) {
        a->trigger();
        EXPECT_EQ(w.CurMode, MODE_FEA);
        EXPECT_FALSE(a->isChecked()) << a->objectName().toStdString();
        EXPECT_TRUE(w.ui.actionSolve->isChecked());
    }
}
