#include <gtest/gtest.h>

#include <QDockWidget>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QToolBar>
#include <QUndoStack>
#include <QtTest/QTest>

#include <chrono>
#include <thread>

#include "core/mesh/ObjectMesh.h"
#include "WindowAnswers.h"
#include "gui/environment/Dlg_BCs.h"
#include "core/mesh/StlFormat.h"
#include "core/sim/VX_Sim.h"
#include "tests/core/MeshTestUtil.h"
#include "gui/view/QOpenGL.h"

namespace {

using Session = WindowAnswers;

// Paints voxel (x, y) of the current layer through the window's mouse slots.
void Paint(Kubrix& w, int x, int y)
{
    const Vec3D<> p = w.VoxObj.VoxelPosition(w.VoxObj.IndexOf(x, y, w.VoxObj.CurLayer));
    w.LMouseDown(p.x, p.y, p.z, false);
    w.LMouseUp(p.x, p.y, p.z);
}

}  // namespace

// Boundary conditions edited in the panel count as unsaved: closing asks,
// and Save writes them where they came from, or asks for a new file.
TEST_F(Session, UnsavedBoundaryConditionsAskOnClose)
{
    struct Case {
        bool FromFile;
        QMessageBox::StandardButton Reply;
        bool Closed;
        bool Written;
        int Dialogs;
    };
    const Case cases[] = {{false, QMessageBox::Cancel, false, false, 0},
                          {false, QMessageBox::Save, true, true, 1},
                          {true, QMessageBox::Save, true, true, 0},
                          {false, QMessageBox::Discard, true, false, 0}};
    for (const Case& c : cases) {
        const QString bcx = Path("bcs.bcx");
        QFile::remove(bcx);
        Kubrix w;
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        EXPECT_EQ(w.windowTitle(), "Untitled - Kubrix");  // the panel's starting preset is not a change
        if (c.FromFile) {
            ASSERT_TRUE(w.Env.SaveBCX(bcx.toStdString()));
            ASSERT_TRUE(w.Env.OpenBCs(bcx));
            QFile::remove(bcx);
        }
        w.BCsDlg->AddBC();
        EXPECT_EQ(w.windowTitle(), "Untitled* - Kubrix");
        Questions.clear();
        Asked.clear();
        Answers << bcx;
        Reply = c.Reply;
        w.close();
        EXPECT_EQ(Questions, QStringList{"Save boundary conditions?"}) << c.Reply;
        EXPECT_EQ(!w.isVisible(), c.Closed) << c.Reply;
        EXPECT_EQ(QFile::exists(bcx), c.Written) << c.Reply;
        EXPECT_EQ(Asked.size(), c.Dialogs) << c.Reply;
        if (c.Written) {
            CVX_Environment back;
            ASSERT_TRUE(back.LoadBCX(bcx.toStdString()));
            EXPECT_EQ(back.Regions.size(), w.Env.Regions.size());
            EXPECT_FALSE(w.Env.IsModified());
        }
        Answers.clear();
    }
}

// Saved from the panel, the conditions are no longer unsaved; loading a
// file starts from that file.
TEST_F(Session, SavingOrLoadingBoundaryConditionsClearsTheMark)
{
    Kubrix w;
    w.BCsDlg->AddBC();
    ASSERT_EQ(w.windowTitle(), "Untitled* - Kubrix");
    Answers << Path("saved.bcx");
    w.BCsDlg->ui.SaveBCButton->click();
    EXPECT_EQ(w.windowTitle(), "Untitled - Kubrix");
    EXPECT_EQ(w.Env.FilePath, Path("saved.bcx"));
    w.BCsDlg->ApplyPreset(0);
    EXPECT_EQ(w.windowTitle(), "Untitled* - Kubrix");
    Answers << Path("saved.bcx");
    w.BCsDlg->LoadBCs();
    EXPECT_EQ(w.windowTitle(), "Untitled - Kubrix");
    EXPECT_FALSE(w.Env.Regions.empty());
}

TEST_F(Session, NewAndOpenAskAboutBoundaryConditionsToo)
{
    Kubrix w;
    w.BCsDlg->ApplyPreset(2);
    Reply = QMessageBox::Cancel;
    w.New();
    w.OpenTSL();
    EXPECT_EQ(Questions, (QStringList{"Save boundary conditions?", "Save boundary conditions?"}));
    EXPECT_TRUE(Asked.isEmpty());  // Cancel: no open dialog either
    // Discard settles the offer: the conditions stay, and nothing is asked again
    Reply = QMessageBox::Discard;
    const size_t regions = w.Env.Regions.size();
    w.New();
    EXPECT_EQ(w.Env.Regions.size(), regions);
    Questions.clear();
    w.New();
    EXPECT_TRUE(Questions.isEmpty());
}

// kubrix FILE: documents, analysis documents and meshes open by extension;
// a file that cannot be read is named in the message and changes nothing.
TEST_F(Session, CommandLineFileOpens)
{
    CVX_Object doc;
    doc.InitDocument(0.001, 3, 2, 1);
    doc.SetVoxelValue(4, 1);
    ASSERT_TRUE(doc.SaveKBXFile(Path("part.kbx").toStdString(), CVX_Structure::ZLIB));
    ASSERT_TRUE(doc.SaveFAVFile(Path("part2.fav").toStdString(), CVX_Structure::ZLIB));
    {
        CVX_Environment env;
        env.pObj = &doc;
        env.AddFixedRegion({0, 0, 0}, {0.2, 1, 1});
        CVX_Sim sim;
        sim.Environment = &env;
        sim.DtFrac = 0.5;
        ASSERT_TRUE(sim.WriteTSAFile(Path("run.tsa").toStdString()));
    }
    ASSERT_TRUE(WriteStl(meshtest::MakeBox(Vec3D<>(0, 0, 0), Vec3D<>(4, 3, 2)), Path("box.stl").toStdString(), false));
    QFile junk(Path("junk.kbx"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a document");
    junk.close();

    struct Case {
        QString File;
        bool Opens;
        QString Title;
        int Filled;  // -1: not checked
        int Regions;
    };
    const Case cases[] = {{"part.kbx", true, "part - Kubrix", 1, -1},
                          {"part2.fav", true, "part2 - Kubrix", 1, -1},
                          {"run.tsa", true, "run - Kubrix", 1, 1},
                          {"box.stl", true, "box - Kubrix", 0, -1},
                          {"junk.kbx", false, "Untitled - Kubrix", 0, -1},
                          {"missing.kbx", false, "Untitled - Kubrix", 0, -1}};
    for (const Case& c : cases) {
        Kubrix w;
        Warnings.clear();
        EXPECT_EQ(w.OpenArguments({"kubrix", Path(c.File)}), c.Opens) << c.File.toStdString();
        EXPECT_EQ(w.windowTitle(), c.Title);
        if (c.Filled >= 0) {
            EXPECT_EQ(w.VoxObj.FilledVoxelCount(), c.Filled) << c.File.toStdString();
        }
        if (c.Regions >= 0) {
            EXPECT_EQ(static_cast<int>(w.Env.Regions.size()), c.Regions);
            EXPECT_EQ(w.Sim.DtFrac, 0.5);  // the simulator's settings came along
            EXPECT_EQ(w.Sim.Environment, &w.Env);
            EXPECT_EQ(w.Env.pObj, &w.VoxObj);
        }
        if (c.Opens) {
            EXPECT_TRUE(Warnings.isEmpty()) << Warnings.join("; ").toStdString();
            EXPECT_EQ(Kubrix::RecentFiles().value(0), Path(c.File));
        } else {
            ASSERT_EQ(Warnings.size(), 1) << c.File.toStdString();
            EXPECT_TRUE(Warnings[0].contains(Path(c.File))) << Warnings[0].toStdString();
        }
    }
    Kubrix w;
    EXPECT_FALSE(w.OpenArguments({"kubrix"}));
    EXPECT_EQ(w.windowTitle(), "Untitled - Kubrix");
}

TEST_F(Session, RecentFilesReopenAndForgetWhatHasGone)
{
    CVX_Object doc;
    doc.InitDocument(0.001, 2, 2, 2);
    for (const char* name : {"a.kbx", "b.kbx"}) ASSERT_TRUE(doc.SaveKBXFile(Path(name).toStdString(), 0));
    Kubrix w;
    EXPECT_FALSE(w.RecentMenu->isEnabled());
    w.OpenPath(Path("a.kbx"));
    w.OpenPath(Path("b.kbx"));
    w.OpenPath(Path("a.kbx"));
    ASSERT_EQ(w.RecentMenu->actions().size(), 2);
    EXPECT_EQ(w.RecentMenu->actions()[0]->text(), "a.kbx");
    w.RecentMenu->actions()[1]->trigger();
    EXPECT_EQ(w.windowTitle(), "b - Kubrix");

    QFile::remove(Path("a.kbx"));
    w.RecentMenu->actions()[1]->trigger();
    ASSERT_EQ(Warnings.size(), 1);
    EXPECT_TRUE(Warnings[0].contains(Path("a.kbx")));
    EXPECT_EQ(Kubrix::RecentFiles(), QStringList{Path("b.kbx")});
    EXPECT_EQ(w.windowTitle(), "b - Kubrix");
}

// A mesh import that fails or is cancelled at the unit question keeps the
// open document, its path and its undo history.
TEST_F(Session, FailedOrCancelledMeshImportKeepsTheDocument)
{
    QFile junk(Path("junk.stl"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("solid nothing here");
    junk.close();
    ASSERT_TRUE(WriteStl(meshtest::MakeBox(Vec3D<>(0, 0, 0), Vec3D<>(2, 2, 2)), Path("box.stl").toStdString(), false));
    for (const char* file : {"junk.stl", "box.stl"}) {
        Kubrix w;
        w.EnterMode(MODE_EDIT);
        Paint(w, 1, 1);
        w.VoxObj.UndoStack->setClean();
        w.VoxObj.FileName = Path("kept.kbx").toStdString();
        Answers << Path(file);
        UnitAnswers = {-1};  // Cancel
        w.ui.actionSTL_IN->trigger();
        EXPECT_EQ(w.VoxObj.VoxelValue(w.VoxObj.IndexOf(1, 1, 0)), 1) << file;
        EXPECT_EQ(w.VoxObj.FileName, Path("kept.kbx").toStdString());
        EXPECT_EQ(w.VoxObj.UndoStack->count(), 1);
        EXPECT_FALSE(LoadedMesh(w.VoxObj));
    }
    EXPECT_EQ(UnitQuestions.size(), 1);  // only the readable mesh asked for its unit
}

// Size, position, tool bars and docks come back at the next start.
TEST_F(Session, WindowStateRoundTripsThroughSettings)
{
    QRect placed;
    {
        Kubrix w;
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        // without saved state the window opens larger than its form
        EXPECT_GT(w.width(), 751);
        EXPECT_GT(w.height(), 478);
        w.setGeometry(40, 50, 900, 640);
        w.ui.SectionToolBar->hide();
        QTest::qWait(50);
        placed = w.geometry();
        w.close();
    }
    Kubrix again;
    again.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
    EXPECT_EQ(again.geometry(), placed);
    EXPECT_FALSE(again.ui.SectionToolBar->isVisible());
    EXPECT_TRUE(again.ui.FileToolBar->isVisible());
}

TEST_F(Session, StatusBarInEditMode)
{
    Kubrix w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_EQ(w.ModeStatus->text(), "Mode: View");
    EXPECT_FALSE(w.LayerStatus->isVisible());
    EXPECT_TRUE(w.HintStatus->text().contains("rotate"));

    w.ui.actionEdit_Voxels->trigger();
    EXPECT_EQ(w.ModeStatus->text(), "Mode: Edit Voxels");
    EXPECT_EQ(w.LayerStatus->text(), "Axis Z, layer 1 of 10");
    w.ui.actionLayer_Forward->trigger();
    EXPECT_EQ(w.LayerStatus->text(), "Axis Z, layer 2 of 10");
    w.ui.actionFront->trigger();
    EXPECT_EQ(w.LayerStatus->text(), "Axis X, layer 2 of 10");
    w.ui.actionTop->trigger();
    EXPECT_TRUE(w.HintStatus->text().contains("Ctrl+wheel: change layer"));
    EXPECT_FALSE(w.HintStatus->text().contains("rotate"));  // the top view pans, it does not orbit

    int painting = -1;
    emit w.VoxObj.GetCurMaterial(&painting);
    ASSERT_GE(painting, 0);
    const CVX_Material& m = w.VoxObj.Palette[static_cast<size_t>(painting)];
    EXPECT_TRUE(w.MaterialStatus->text().contains(QString::fromStdString(m.Name)));
    EXPECT_TRUE(w.MaterialStatus->text().contains(QColor::fromRgbF(m.Red, m.Green, m.Blue).name()));

    const Vec3D<> p = w.VoxObj.VoxelPosition(w.VoxObj.IndexOf(3, 4, 1));
    w.HoverMove(p.x, p.y, p.z);
    EXPECT_TRUE(w.HoverStatus->isVisible());
    EXPECT_EQ(w.HoverStatus->text(), "Voxel (3, 4, 1)");
    ASSERT_EQ(w.VoxObj.Highlighted.size(), 1u);
    // the pointer leaves the view: no hovered voxel, no highlight
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(w.pGLWindow, &leave);
    EXPECT_FALSE(w.HoverStatus->isVisible());
    EXPECT_TRUE(w.VoxObj.Highlighted.empty());
}

// Closing ends the mode in progress without its question: the analysis
// results go, nothing waits for an answer.
TEST_F(Session, CloseLeavesTheModeFirst)
{
    Kubrix w;
    w.VoxObj.InitDocument(0.001, 4, 1, 1);
    for (int i = 0; i < 4; i++) w.VoxObj.SetVoxelValue(i, 1);
    w.FEA.ShowProgressDialog = false;
    w.show();
    w.RequestFEAMode(true);
    ASSERT_EQ(w.CurMode, MODE_FEA);
    Questions.clear();
    w.close();
    EXPECT_TRUE(Questions.isEmpty()) << Questions.join(", ").toStdString();
    EXPECT_EQ(w.CurMode, MODE_VIEW);
    EXPECT_FALSE(w.FEA.Solved);
}

// Painting voxels with what they already hold is no edit.
TEST_F(Session, StrokeThatChangesNothingAddsNoUndoStep)
{
    Kubrix w;
    w.EnterMode(MODE_EDIT);
    Paint(w, 2, 2);
    ASSERT_EQ(w.VoxObj.UndoStack->count(), 1);
    w.VoxObj.UndoStack->setClean();
    ASSERT_EQ(w.windowTitle(), "Untitled - Kubrix");
    Paint(w, 2, 2);
    EXPECT_EQ(w.VoxObj.UndoStack->count(), 1);
    EXPECT_EQ(w.windowTitle(), "Untitled - Kubrix");
}

// A slow frame offers fast mode after the frame, once per document.
TEST_F(Session, FastModeOfferedAfterTheFrameOncePerDocument)
{
    Kubrix w;
    w.resize(400, 300);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QApplication::processEvents();
    QStringList duringPaint;
    QObject::connect(w.pGLWindow, &CQOpenGL::DrawGL, [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(210));
        duringPaint = Questions;
    });
    Questions.clear();
    auto slowFrame = [&] {
        const QStringList before = Questions;
        w.pGLWindow->updateGL();
        EXPECT_EQ(duringPaint, before);  // nothing asked inside the paint
        QApplication::processEvents();
    };
    slowFrame();
    EXPECT_EQ(Questions, QStringList{"Enter fast draw mode?"});
    slowFrame();
    EXPECT_EQ(Questions.size(), 1);
    w.New();
    Questions.clear();
    Reply = QMessageBox::Yes;
    slowFrame();
    EXPECT_EQ(Questions, QStringList{"Enter fast draw mode?"});
    EXPECT_TRUE(w.pGLWindow->FastMode);
    EXPECT_TRUE(w.ui.actionLarge_Mode->isChecked());
}

// With View Tiled the extent covers the tiles on every side, only within the
// section plane while the section is on.
TEST_F(Session, ZoomExtentsCoversTheTiles)
{
    Kubrix w;
    w.VoxObj.InitDocument(0.001, 4, 2, 1);
    Vec3D<> size, off;
    w.GetViewDims(&size, &off);
    const Vec3D<> plain = size;
    w.ViewTiled(true);
    w.GetViewDims(&size, &off);
    EXPECT_NEAR(size.x, 3 * plain.x, 1e-12);
    EXPECT_NEAR(size.z, 3 * plain.z, 1e-12);
    EXPECT_NEAR(off.y, -plain.y, 1e-12);
    w.EnterMode(MODE_EDIT);  // section at a z layer
    w.GetViewDims(&size, &off);
    EXPECT_NEAR(size.x, 3 * plain.x, 1e-12);
    EXPECT_NEAR(size.z, plain.z, 1e-12);
    EXPECT_NEAR(off.z, 0, 1e-12);
    const float zoomTiled = (w.pGLWindow->ZoomExtents(), w.pGLWindow->Zoom);
    w.ViewTiled(false);
    w.pGLWindow->ZoomExtents();
    EXPECT_GT(zoomTiled, 2 * w.pGLWindow->Zoom);
}

// The floating 3D view opens beside the drawing area: over neither the tool
// bars nor the middle of the layer grid.
TEST_F(Session, ReferenceViewOpensBesideTheDrawingArea)
{
    Kubrix w;
    w.setGeometry(0, 0, 800, 600);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.EnterMode(MODE_EDIT);
    const QRect ref = w.Ref3DDockWidget->geometry();
    ASSERT_TRUE(w.Ref3DDockWidget->isVisible());
    const QPoint middle = w.centralWidget()->mapToGlobal(w.centralWidget()->rect().center());
    EXPECT_FALSE(ref.contains(middle));
    for (QToolBar* t : w.findChildren<QToolBar*>()) {
        if (!t->isVisible()) continue;
        const QRect bar(t->mapToGlobal(QPoint(0, 0)), t->size());
        EXPECT_FALSE(ref.intersects(bar)) << t->objectName().toStdString();
    }
}
