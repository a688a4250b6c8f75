// A new user's paths through the window's own actions and controls: clicking
// a voxel in the view, painting with a material just added to the palette
// and solving, the colours one material is shown in, Large Mode, the STL
// import and export with their units through real files, and where the
// panels and windows put their fields.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDockWidget>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QtTest/QTest>

#include <cmath>

#include "GLTestUtils.h"
#include "WindowAnswers.h"
#include "gui/environment/Dlg_BCs.h"
#include "gui/environment/Dlg_EditPrim.h"
#include "core/environment/VX_Environment.h"
#include "core/fea/VX_FEA.h"
#include "gui/sim/Dlg_Physics.h"
#include "core/mesh/Mesh.h"
#include "core/mesh/StlFormat.h"
#include "gui/view/Dlg_3DBrush.h"
#include "gui/view/Dlg_MatPalette.h"
#include "gui/view/Dlg_Palette.h"
#include "gui/view/Dlg_StructureEditor.h"
#include "gui/view/Dlg_VoxInfo.h"
#include "gui/view/Dlg_Workspace.h"

namespace {

// A shown main window with its start-up document.
class UserWindow : public WindowAnswers {
protected:
    std::unique_ptr<Kubrix> W;

    void SetUp() override
    {
        WindowAnswers::SetUp();
        W = std::make_unique<Kubrix>();
        W->resize(1100, 800);
        W->FEA.ShowProgressDialog = false;
        W->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(W.get()));
        W->pGLWindow->AskedFastMode = true;  // no modal offer while a test draws
    }
    void TearDown() override
    {
        W.reset();
        WindowAnswers::TearDown();
    }
    // Paints site (x, y) of the current layer through the window's mouse slots.
    void Paint(int x, int y)
    {
        const Vec3D<> p = W->VoxObj.VoxelPosition(W->VoxObj.IndexOf(x, y, W->VoxObj.CurLayer));
        W->LMouseDown(p.x, p.y, p.z, false);
        W->LMouseUp(p.x, p.y, p.z);
    }
};

}  // namespace

// The click goes through the view's own picking to the window's selection and
// from there to the Voxel Info panel, which shows the nearest voxel under the
// cursor; the background clears it.
TEST_F(UserWindow, ClickingAVoxelShowsItInTheVoxelInfoPanel)
{
    Kubrix& w = *W;
    CQDM_Edit& doc = w.VoxObj;
    ASSERT_TRUE(doc.InitDocument(0.001, 6, 5, 3));
    for (int z = 0; z < 3; z++) doc.SetVoxelValue(doc.IndexOf(2, 3, z), 1);  // a column: its top is nearest
    doc.SetVoxelValue(doc.IndexOf(5, 0, 0), 1);
    w.UpdatePanels(nullptr, true);
    w.ui.actionTop->trigger();
    w.ZoomExtAll();
    ASSERT_TRUE(w.VoxInfoDockWidget->isVisible());
    w.pGLWindow->updateGL();
    const ScreenProjector screen(*w.pGLWindow);

    const struct {
        Vec3D<int> site;  // clicked at the top face's centre
        int picked;       // the voxel expected, or -1
    } cases[] = {
        {{2, 3, 2}, doc.IndexOf(2, 3, 2)},
        {{5, 0, 0}, doc.IndexOf(5, 0, 0)},
        {{0, 0, 0}, -1},  // an empty site: the background
    };
    for (const auto& c : cases) {
        const int site = doc.IndexOf(c.site.x, c.site.y, c.site.z);
        const QPoint px = screen.Pixel(doc.VoxelPosition(site) + Vec3D<>(0, 0, 0.0005));
        QTest::mouseClick(w.pGLWindow, Qt::LeftButton, Qt::NoModifier, px);
        EXPECT_EQ(w.CurGLSelected, c.picked);
        const QString shown = w.VoxInfoDlg->ui.InfoLabel->text();
        EXPECT_EQ(shown.toStdString(), doc.VoxelInfo(c.picked));
        if (c.picked >= 0) {
            EXPECT_TRUE(shown.contains(QString("Index: (%1,%2,%3)").arg(c.site.x).arg(c.site.y).arg(c.site.z)))
                << shown.toStdString();
        }
    }
}

// A material added with the palette's Add button is one an analysis can run
// with: painting a bar of it and solving gives the displacement of the same
// bar made with the stated defaults.
TEST_F(UserWindow, AMaterialAddedInThePaletteCarriesASolve)
{
    Kubrix& w = *W;
    w.ui.actionNew->trigger();
    // a 6 x 1 x 1 workspace of 1 mm voxels, set in the Workspace panel
    Dlg_Workspace& ws = *w.WorkspaceDlg;
    ws.ui.LatticeDimSpin->setValue(1.0);
    ws.ui.YVoxSpin->setValue(1);
    ws.ui.ZVoxSpin->setValue(1);
    ws.ui.XVoxSpin->setValue(6);
    ASSERT_EQ(w.VoxObj.NumVoxels(), 6);
    ASSERT_DOUBLE_EQ(w.VoxObj.Lattice.Lattice_Dim, 0.001);
    QTest::mouseClick(w.PaletteDlg->ui.AddButton, Qt::LeftButton);
    const int m = w.PaletteDlg->CurMat();
    ASSERT_EQ(m, 2);
    const CVX_Material& added = w.VoxObj.Palette[static_cast<size_t>(m)];
    const struct {
        const char* field;
        double got, want;
    } defaults[] = {
        {"Elastic_Mod", added.Elastic_Mod, 1e6}, {"Poissons_Ratio", added.Poissons_Ratio, 0.35},
        {"Density", added.Density, 1.0},         {"uStatic", added.uStatic, 1.0},
        {"uDynamic", added.uDynamic, 0.5},
    };
    for (const auto& d : defaults) EXPECT_DOUBLE_EQ(d.got, d.want) << d.field;
    // the material palette shows the same record
    w.MatPaletteDlg->SelectRow(m);
    EXPECT_EQ(w.MatPaletteDlg->ui.ElasticEdit->text(), "1");

    w.ui.actionEdit_Voxels->trigger();
    for (int x = 0; x < 6; x++) Paint(x, 0);
    ASSERT_EQ(w.VoxObj.CountVoxelsOf(m, false), 6);
    w.ui.actionEdit_Voxels->trigger();

    // fixed at x = 0, pulled along x at the far end
    w.Env.Regions.clear();
    w.Env.AddFixedRegion(Vec3D<>(0, 0, 0), Vec3D<>(0.5 / 6, 1, 1));
    w.Env.AddForcedRegion(Vec3D<>(1 - 0.5 / 6, 0, 0), Vec3D<>(0.5 / 6, 1, 1), Vec3D<>(0.001, 0, 0));
    w.ui.actionSolve->trigger();
    ASSERT_TRUE(w.FEA.Solved) << Warnings.join("; ").toStdString();
    EXPECT_EQ(w.CurMode, MODE_FEA);

    // the same bar, its material given the defaults by hand
    CVX_Object ref;
    ASSERT_TRUE(ref.InitDocument(0.001, 6, 1, 1));
    CVX_Material& r = ref.Palette[1];
    r.Elastic_Mod = 1e6, r.Poissons_Ratio = 0.35, r.Density = 1, r.uStatic = 1, r.uDynamic = 0.5;
    for (int x = 0; x < 6; x++) ref.SetVoxelValue(x, 1);
    CVX_Environment env;
    env.pObj = &ref;
    env.Regions = w.Env.Regions;
    CVX_FEA fea;
    std::string msg;
    ASSERT_TRUE(fea.ImportModel(&env, &msg) && fea.Solve(&msg)) << msg;
    EXPECT_GT(w.FEA.MaxDisp, 0);
    EXPECT_NEAR(w.FEA.MaxDisp, fea.MaxDisp, 1e-6 * fea.MaxDisp);
    w.ForceViewMode();
}

// One material is shown in one colour: in both palettes, in the status bar's
// swatch and in the view, from a new document on and after a colour is
// changed in either palette.
TEST_F(UserWindow, AMaterialHasOneColourEverywhere)
{
    Kubrix& w = *W;
    w.ui.actionNew->trigger();
    w.ui.actionEdit_Voxels->trigger();
    ASSERT_EQ(w.PaletteDlg->CurMat(), 1);
    const auto expectOneColour = [&](const char* when) {
        SCOPED_TRACE(when);
        const CVX_DisplayEntry& d = w.VoxObj.DisplayEntries[1];
        const CVX_Material& rec = w.VoxObj.Palette[1];
        const QColor painted = QColor::fromRgbF(d.R, d.G, d.B);
        EXPECT_EQ(QColor::fromRgbF(rec.Red, rec.Green, rec.Blue), painted);
        w.PaletteDlg->Refresh();
        w.MatPaletteDlg->SelectRow(1);
        w.MatPaletteDlg->Refresh();
        EXPECT_EQ(w.PaletteDlg->ui.RSpin->value(), w.MatPaletteDlg->ui.RSpin->value());
        EXPECT_EQ(w.PaletteDlg->ui.GSpin->value(), w.MatPaletteDlg->ui.GSpin->value());
        EXPECT_EQ(w.PaletteDlg->ui.BSpin->value(), w.MatPaletteDlg->ui.BSpin->value());
        w.UpdateStatusBar();
        EXPECT_TRUE(w.MaterialStatus->text().contains(painted.name())) << w.MaterialStatus->text().toStdString();
    };
    expectOneColour("new document");
    w.PaletteDlg->ui.RSlider->setValue(30);
    expectOneColour("changed in the voxel palette");
    w.MatPaletteDlg->ui.GSlider->setValue(200);
    expectOneColour("changed in the material palette");
}

// Large Mode draws both views fast: the floating 3D View too, also when it
// is first shown after Large Mode was turned on.
TEST_F(UserWindow, LargeModeHoldsForTheReferenceView)
{
    Kubrix& w = *W;
    w.ui.actionLarge_Mode->trigger();
    ASSERT_TRUE(w.ui.actionLarge_Mode->isChecked());
    EXPECT_TRUE(w.pGLWindow->FastMode);
    w.ui.actionEdit_Voxels->trigger();  // shows the 3D View for the first time
    ASSERT_TRUE(w.Ref3DDockWidget->isVisible());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.Ref3DDockWidget));
    w.pRef3DWindow->updateGL();
    QTest::qWait(50);
    EXPECT_TRUE(w.pRef3DWindow->FastMode);
    EXPECT_TRUE(w.pGLWindow->FastMode);

    w.ui.actionLarge_Mode->trigger();
    EXPECT_FALSE(w.ui.actionLarge_Mode->isChecked());
    EXPECT_FALSE(w.pGLWindow->FastMode);
    EXPECT_FALSE(w.pRef3DWindow->FastMode);
}

// File > Import STL of a 12 x 6 x 3 mm box read in millimetres: the workspace
// shows the cube voxels it will hold; voxelized and exported, the STL holds
// the part in the unit chosen for it, and the choice is offered again next
// time.
TEST_F(UserWindow, StlImportAndExportKeepTheirUnits)
{
    Kubrix& w = *W;
    CMesh box;
    const double X = 12, Y = 6, Z = 3;
    const Vec3D<> c[8] = {{0, 0, 0}, {X, 0, 0}, {X, Y, 0}, {0, Y, 0}, {0, 0, Z}, {X, 0, Z}, {X, Y, Z}, {0, Y, Z}};
    const int f[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                          {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    for (const auto& t : f) box.AddFacet(c[t[0]], c[t[1]], c[t[2]]);
    box.CalcFaceNormals();
    ASSERT_TRUE(WriteStl(box, Path("part.stl").toStdString()));

    Answers << Path("part.stl");
    UnitAnswers << 2;  // mm
    w.ui.actionSTL_IN->trigger();
    ASSERT_TRUE(w.VoxObj.ImportedMesh) << Warnings.join("; ").toStdString();
    EXPECT_EQ(w.VoxObj.Voxel.Shape, CVX_Voxel::BOX);
    EXPECT_EQ(w.WorkspaceDlg->ui.VoxShapeCombo->currentText(), "Box");
    w.ui.actionVoxelize->trigger();
    ASSERT_GT(w.VoxObj.FilledVoxelCount(), 0);

    // the choice preselected at each question, and the one given
    QList<int> preselected;
    QVX_Object::UnitQuestionHook = [&](const QStringList& Choices, int Current) {
        UnitQuestions << Choices;
        preselected << Current;
        return UnitAnswers.isEmpty() ? Current : UnitAnswers.takeFirst();
    };
    const struct {
        int unit;       // index of the choice: m, cm, mm, in
        double metres;  // per unit written
        const char* name;
    } units[] = {{2, 0.001, "mm"}, {0, 1.0, "m"}, {3, 0.0254, "in"}};
    for (const auto& u : units) {
        SCOPED_TRACE(u.name);
        Answers << Path(QString("out_") + u.name + ".stl");
        UnitAnswers << u.unit;
        const int asked = UnitQuestions.size();
        w.ui.actionSTL->trigger();
        ASSERT_EQ(UnitQuestions.size(), asked + 1);
        EXPECT_TRUE(UnitQuestions.last()[u.unit].startsWith(u.name)) << UnitQuestions.last().join(" | ").toStdString();
        CMesh out;
        const QString file = Path(QString("out_") + u.name + "_" + QString::fromStdString(w.VoxObj.Palette[1].Name) +
                                  ".stl");
        ASSERT_TRUE(ReadStl(file.toStdString(), &out)) << file.toStdString();
        const Vec3D<> size = out.BoundsMax - out.BoundsMin;
        EXPECT_NEAR(size.x, X * 0.001 / u.metres, 1e-4 * X * 0.001 / u.metres);
        EXPECT_NEAR(size.y, Y * 0.001 / u.metres, 1e-4 * Y * 0.001 / u.metres);
        EXPECT_NEAR(size.z, Z * 0.001 / u.metres, 1e-4 * Z * 0.001 / u.metres);
    }
    // millimetres first, as slicers read them; then the last choice
    ASSERT_EQ(preselected.size(), 3);
    EXPECT_EQ(preselected[0], 2);
    EXPECT_EQ(preselected[1], 2);
    EXPECT_EQ(preselected[2], 0);
    EXPECT_TRUE(Warnings.isEmpty()) << Warnings.join("; ").toStdString();
}

// Voxel Palette > Structure > Edit Structure: the editor opens over the
// window and wholly on the screen, and so does its 3D View, wherever the
// main window stands.
TEST_F(UserWindow, TheStructureEditorOpensOnTheScreen)
{
    Kubrix& w = *W;
    const QRect screen = w.screen()->availableGeometry();
    QTest::mouseClick(w.PaletteDlg->ui.AddButton, Qt::LeftButton);
    w.PaletteDlg->ui.StructureRadio->click();
    ASSERT_EQ(w.VoxObj.Palette[static_cast<size_t>(w.PaletteDlg->CurMat())].MatType, CVX_Material::STRUCTURE);
    Dlg_StructureEditor* ed = w.PaletteDlg->StructEditor;
    const QPoint places[] = {{0, 0}, {screen.right() - 300, screen.bottom() - 200}};
    for (const QPoint& at : places) {
        SCOPED_TRACE(at.x());
        w.move(at);
        QTest::qWait(20);
        w.PaletteDlg->ui.EditStructureButton->click();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(ed));
        EXPECT_TRUE(screen.contains(ed->frameGeometry())) << ed->frameGeometry().x() << "," << ed->frameGeometry().y();
        EXPECT_TRUE(ed->frameGeometry().intersects(w.frameGeometry()));
        ed->ui.RefViewButton->click();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(ed->RefWin));
        EXPECT_TRUE(screen.contains(ed->RefWin->frameGeometry()));
        ed->ui.RefViewButton->click();
        ed->close();
    }
}

// The Shape tab of the boundary conditions and the 3D Brush show every
// shape choice and value whole: the panel is as wide as they need.
TEST_F(UserWindow, RegionShapeFieldsAreNotCutOff)
{
    Kubrix& w = *W;
    w.ui.actionBCs->trigger();
    w.BCsDlg->ui.BCList->setCurrentRow(0);
    w.BCsDlg->BCRowClicked();
    w.BCsDlg->ui.BCTabWidget->setCurrentWidget(w.BCsDlg->ui.ShapeTab);
    QTest::qWait(50);
    const auto expectWhole = [](QWidget* Field, QWidget* Frame, const char* what) {
        const QRect r(Field->mapTo(Frame, QPoint(0, 0)), Field->size());
        EXPECT_LE(r.right(), Frame->width() - 1) << what;
        EXPECT_GE(r.left(), 0) << what;
    };
    Dlg_EditPrim* shape = w.BCsDlg->PrimEditor;
    QWidget* view = w.BCsDlg->ui.ShapeScrollArea->viewport();
    for (QWidget* f : {static_cast<QWidget*>(shape->ui.MeshRadio), static_cast<QWidget*>(shape->ui.XSpin),
                       static_cast<QWidget*>(shape->ui.RSpin)})
        expectWhole(f, view, f->objectName().toUtf8().constData());

    w.ui.action3D_Brush->trigger();
    QTest::qWait(50);
    Dlg_EditPrim* brush = w.BrushDlg->PrimEditor;
    QWidget* dock = w.BrushDockWidget;
    for (QWidget* f : {static_cast<QWidget*>(brush->ui.MeshRadio), static_cast<QWidget*>(brush->ui.DXSpin)})
        expectWhole(f, dock, f->objectName().toUtf8().constData());
}

// In the sandbox, File > Export > Mesh > STL writes the deformed surface of
// the paused run in the unit chosen: the same surface in mm is a thousand
// times the one in metres.
TEST_F(UserWindow, SandboxStlExportWritesTheChosenUnit)
{
    Kubrix& w = *W;
    Answers << KUBRIX_TEST_DATA "/../../examples/cantilever.tsa";
    w.ImportTSA();
    ASSERT_GT(w.VoxObj.FilledVoxelCount(), 0);
    w.ui.actionPhysics->trigger();
    ASSERT_EQ(w.CurMode, MODE_PHYSICS);
    QTest::qWait(300);
    w.PhysicsDlg->ClickedPause();
    const QString name = QString::fromStdString(w.VoxObj.Palette[1].Name);
    Vec3D<> size[2];
    const struct {
        int unit;
        const char* base;
    } runs[] = {{2, "mm"}, {0, "m"}};
    for (int k = 0; k < 2; k++) {
        Answers << Path(QString(runs[k].base) + ".stl");
        UnitAnswers << runs[k].unit;
        w.ui.actionSTL->trigger();
        CMesh m;
        ASSERT_TRUE(ReadStl(Path(QString(runs[k].base) + "_" + name + ".stl").toStdString(), &m))
            << Warnings.join("; ").toStdString();
        size[k] = m.BoundsMax - m.BoundsMin;
    }
    EXPECT_NEAR(size[0].x, 1000 * size[1].x, 1e-4 * size[0].x);
    EXPECT_NEAR(size[0].z, 1000 * size[1].z, 1e-4 * size[0].z);
    EXPECT_NEAR(size[0].x, w.VoxObj.WorkspaceSize().x * 1000, 0.1 * size[0].x);  // millimetres
    w.ForceViewMode();
}
