// The boundary-condition panel, the region shape editor and the drawing of
// regions in the 3D view.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QtTest/QTest>

#include <cmath>

#include "gui/environment/Dlg_BCs.h"
#include "gui/environment/Dlg_EditPrim.h"
#include "gui/environment/QVX_Environment.h"
#include "gui/model/QVX_Object.h"
#include "gui/view/RegionDraw.h"

#include <QTemporaryDir>

#include "GLTestUtils.h"
#include "core/mesh/StlFormat.h"
namespace {

// Region i is selected and picked under the name Base + i; the selection tests below rely on that
// offset.
const int Base = CVX_Environment::RegionNameBase;

// An environment bound to an empty document of nx x ny x nz voxels of 1 mm.
struct Bound {
    CVX_Object obj;
    QVX_Environment env;
    explicit Bound(int nx = 20, int ny = 10, int nz = 10)
    {
        EXPECT_TRUE(obj.InitDocument(0.001, nx, ny, nz));
        // The panels and views below receive env only after this pointer to the lattice is set.
        env.pObj = &obj;
    }
};

// Row texts are collected in order, so a whole list is compared in one assertion.
QStringList ListTexts(const QListWidget* l)
{
    QStringList out;
    for (int i = 0; i < l->count(); i++) out << l->item(i)->text();
    return out;
}

}  // namespace

TEST(BCPanel, NewPanelStartsWithCantileverAndSaysSo)
{
    // Building the panel applies the X Cantilever preset to the environment, so both regions exist
    // before any click.
    Bound b;
    Dlg_BCs dlg(&b.env);
    // Each row is "BC<i> : (" followed by six marks, * for a fixed degree and _ for a free one, in
    // the order X Y Z TX TY TZ, the bits 1, 2, 4, 8, 16 and 32 of DofFixed.
    EXPECT_EQ(ListTexts(dlg.ui.BCList), QStringList({"BC0 : (******)", "BC1 : (______)"}));
    EXPECT_EQ(dlg.ui.BCPresetsCombo->currentText(), "X Cantilever");
    EXPECT_EQ(dlg.windowTitle(), "Boundary Condition Editor");
    ASSERT_EQ(b.env.Regions.size(), 2u);
    EXPECT_EQ(b.env.Regions[1].Force, Vec3D<>(0, 0, -1));
    EXPECT_EQ(b.env.Regions[1].Prim->Pos(), Vec3D<>(0.99, 0, 0));
    EXPECT_EQ(dlg.CurRegionIndex, 0);
    EXPECT_EQ(dlg.CurRegion, &b.env.Regions[0]);
    EXPECT_FALSE(dlg.PrimEditor->Snap) << "presets switch snapping off";
    // The header text includes U+00AD, a soft hyphen, so the comparison needs the exact character.
    EXPECT_EQ(dlg.ui.RotationGroup->findChild<QLabel*>("RotationGroupHead2")->text(),
              QString("Displacement\n(degrees") + QChar(0x00AD) + ")");
}

TEST(BCPanel, PresetsFromTheCombo)
{
    struct Case {
        int preset;
        QStringList list;
        int fixedDof;
        Vec3D<> fixedPos, force;
    };
    // One panel is reused and each preset replaces the regions of the one before it: 49 = 1 + 16 +
    // 32 shows as *___**, and 42 = 2 + 8 + 32 as _*_*_*. Index 0 clears every region.
    const Case cases[] = {
        {3, {"BC0 : (******)", "BC1 : (______)"}, 63, {0, 0, 0}, {1, 0, 0}},
        {5, {"BC0 : (******)", "BC1 : (______)"}, 63, {0, 0, 0}, {0, 0, 1}},
        {6, {"BC0 : (*___**)"}, 49, {0.99, 0, 0}, {}},
        {7, {"BC0 : (_*_*_*)"}, 42, {0, 0.99, 0}, {}},
        {8, {"BC0 : (__***_)"}, 28, {0, 0, 0.99}, {}},
        {0, {}, 0, {}, {}},
    };
    Bound b;
    Dlg_BCs dlg(&b.env);
    for (const Case& c : cases) {
        dlg.ui.BCPresetsCombo->setCurrentIndex(c.preset);
        EXPECT_EQ(ListTexts(dlg.ui.BCList), c.list) << c.preset;
        // With no region left, nothing is selected and the edit groups are switched off.
        if (c.list.isEmpty()) {
            EXPECT_EQ(dlg.CurRegion, nullptr);
            EXPECT_FALSE(dlg.ui.TranslationGroup->isEnabled());
            continue;
        }
        EXPECT_EQ(b.env.Regions[0].DofFixed, c.fixedDof) << c.preset;
        EXPECT_EQ(b.env.Regions[0].Prim->Pos(), c.fixedPos) << c.preset;
        if (c.list.size() > 1) {
            EXPECT_EQ(b.env.Regions[1].Force, c.force) << c.preset;
        }
    }
}

// Fixing zeroes the load, freeing zeroes the prescribed displacement; the
// edits show millimetres, degrees and newton-millimetres.
TEST(BCPanel, FixingAndEditing)
{
    Bound b;
    Dlg_BCs dlg(&b.env);
    // Region 1 is the loaded end, with X free, so its displacement edit starts disabled.
    dlg.ApplyExtSelection(Base + 1);
    CVX_FRegion& r = b.env.Regions[1];
    EXPECT_FALSE(dlg.ui.XDispEdit->isEnabled());
    EXPECT_EQ(dlg.ui.ZForceEdit->text(), "-1");

    // setText alone does not write to the region; the editingFinished signal is what commits the
    // value.
    dlg.ui.XForceEdit->setText("2.5");
    emit dlg.ui.XForceEdit->editingFinished();
    dlg.ui.TYTorqueEdit->setText("300");
    emit dlg.ui.TYTorqueEdit->editingFinished();
    EXPECT_EQ(r.Force.x, 2.5);
    // The edit takes newton-millimetres, so 300 is stored as 0.3 N·m.
    EXPECT_DOUBLE_EQ(r.Torque.y, 0.3);

    // Fixing X sets bit 1, zeroes the x load and swaps which of the two x edits can be typed into.
    dlg.ui.XFixed->click();
    EXPECT_EQ(r.DofFixed, CVX_FRegion::DOF_X);
    EXPECT_EQ(r.Force.x, 0);
    EXPECT_EQ(dlg.ui.BCList->item(1)->text(), "BC1 : (*_____)");
    EXPECT_TRUE(dlg.ui.XDispEdit->isEnabled());
    EXPECT_FALSE(dlg.ui.XForceEdit->isEnabled());
    dlg.ui.XDispEdit->setText("2");
    emit dlg.ui.XDispEdit->editingFinished();
    // 2 mm is stored as 0.002 m.
    EXPECT_DOUBLE_EQ(r.Displace.x, 0.002);

    // A second click frees X again and drops its prescribed displacement.
    dlg.ui.XFixed->click();
    EXPECT_EQ(r.DofFixed, 0);
    EXPECT_EQ(r.Displace.x, 0);

    dlg.ui.FixAllButton->click();
    EXPECT_EQ(r.DofFixed, 63);
    EXPECT_EQ(r.Force, Vec3D<>());
    EXPECT_EQ(r.Torque, Vec3D<>());
}

// A prescribed rotation is about all three axes at once.
TEST(BCPanel, TypingARotationFixesAllRotations)
{
    Bound b;
    Dlg_BCs dlg(&b.env);
    CVX_FRegion& r = b.env.Regions[0];
    // Only TX starts fixed, and torque about y and z is set so that the test can see it cleared.
    r.DofFixed = CVX_FRegion::DOF_TX;
    r.Torque = Vec3D<>(0, 2, 3);
    // The region was changed directly, so the widgets are refreshed from it.
    dlg.UpdateBCLists();
    ASSERT_TRUE(dlg.ui.TXDispEdit->isEnabled());
    ASSERT_FALSE(dlg.ui.TYFixed->isChecked());

    dlg.ui.TXDispEdit->clear();
    // Real keystrokes are sent rather than setText, so the panel sees a user edit and fixes the
    // other two rotations at once, before editingFinished.
    QTest::keyClicks(dlg.ui.TXDispEdit, "5");
    EXPECT_TRUE(dlg.ui.TYFixed->isChecked());
    EXPECT_TRUE(dlg.ui.TZFixed->isChecked());
    EXPECT_TRUE(dlg.ui.TYDispEdit->isEnabled());
    EXPECT_FALSE(dlg.ui.TZTorqueEdit->isEnabled());
    EXPECT_EQ(r.Torque, Vec3D<>());
    EXPECT_EQ(r.DofFixed, 8 + 16 + 32);
    EXPECT_EQ(dlg.ui.TXDispEdit->text(), "5") << "the typed text stays";

    emit dlg.ui.TXDispEdit->editingFinished();
    // 5 degrees is stored in radians: 5π/180 ≈ 0.0873.
    EXPECT_NEAR(r.AngDisplace.x, 5 * M_PI / 180, 1e-12);
    EXPECT_EQ(dlg.ui.BCList->item(0)->text(), "BC0 : (___***)");

    // freeing any rotation drops all three angles
    r.AngDisplace = Vec3D<>(0.1, 0.2, 0.3);
    dlg.ui.TYFixed->click();
    EXPECT_EQ(r.AngDisplace, Vec3D<>());
    // Only TY's bit is cleared, leaving TX and TZ (8 + 32), while all three angles are reset.
    EXPECT_EQ(r.DofFixed, 8 + 32);
}

TEST(BCPanel, AddDeleteAndSelect)
{
    Bound b;
    Dlg_BCs dlg(&b.env);
    QSignalSpy select(&dlg, SIGNAL(RequestGLSelect(int)));
    QSignalSpy redraw(&dlg, SIGNAL(RequestUpdateGL()));

    // Add appends a box 0.1 on a side, selects its row and asks the view to select Base + 2 and
    // redraw.
    dlg.ui.AddBCButton->click();
    ASSERT_EQ(b.env.Regions.size(), 3u);
    EXPECT_EQ(b.env.Regions[2].Prim->Size(), Vec3D<>(0.1, 0.1, 0.1));
    EXPECT_EQ(dlg.ui.BCList->currentRow(), 2);
    EXPECT_EQ(dlg.CurRegion, &b.env.Regions[2]);
    EXPECT_EQ(dlg.PrimEditor->Region(), &b.env.Regions[2]) << "the editor follows the moved regions";
    ASSERT_FALSE(select.isEmpty());
    EXPECT_EQ(select.last().at(0).toInt(), Base + 2);
    EXPECT_FALSE(redraw.isEmpty());

    dlg.ApplyExtSelection(Base + 1);
    EXPECT_EQ(dlg.ui.BCList->currentRow(), 1);
    EXPECT_EQ(select.last().at(0).toInt(), Base + 1);
    // Deleting region 1 renumbers the added box as BC1; it shows all six degrees fixed, and the
    // shape editor follows it.
    dlg.ui.DelBCButton->click();
    EXPECT_EQ(ListTexts(dlg.ui.BCList), QStringList({"BC0 : (******)", "BC1 : (******)"}));
    EXPECT_EQ(dlg.PrimEditor->Region(), &b.env.Regions[1]);

    // a voxel pick (a name below the base) selects no region
    dlg.ApplyExtSelection(42);
    EXPECT_EQ(dlg.CurRegionIndex, -1);
    EXPECT_EQ(dlg.CurRegion, nullptr);
    EXPECT_TRUE(dlg.ui.BCList->selectedItems().isEmpty());
    EXPECT_FALSE(dlg.ui.RotationGroup->isEnabled());
    EXPECT_EQ(dlg.PrimEditor->Region(), nullptr);
    EXPECT_FALSE(dlg.PrimEditor->ui.XSpin->isEnabled());
    // The editor is cleared rather than keeping the last region's values.
    EXPECT_EQ(dlg.PrimEditor->ui.DXSpin->value(), 0) << "no size of the region shown before";
}

namespace {

// A shape editor on one region of a bound environment.
struct Editor {
    Bound b;
    CVX_FRegion region;
    // b is declared before dlg, so b.obj already exists when the editor is built on it.
    Dlg_EditPrim dlg{&b.obj};
    // The shape is given as fractions of the workspace: a box at the origin, 0.1 x 0.2 x 0.4.
    Editor() { region.CreateBox(Vec3D<>(0, 0, 0), Vec3D<>(0.1, 0.2, 0.4)); }
    void Start(bool snap, bool lock)
    {
        // Both modes are set before UpdateRegion hands the region to the editor.
        dlg.Snap = snap;
        dlg.LockAspect = lock;
        dlg.UpdateRegion(&region);
    }
};

}  // namespace

TEST(ShapeEditor, SizeOfABoxWithAndWithoutLockedAspect)
{
    struct Case {
        const char* name;
        bool lock;
        Vec3D<> pos;
        Vec3D<> wantPos, wantSize;
    };
    // Raising dX from 0.1 to 0.5 is a factor of 5. In the second case the halved 0.25 x 0.5 x 1
    // box is moved back from (0.9, 0.6, 0.2) to (0.75, 0.5, 0) so it ends at 1. In the free case
    // only dX changes, and x drops from 0.8 to 0.5.
    const Case cases[] = {
        // dZ would be 2, so all three are halved
        {"locked", true, {0, 0, 0}, {0, 0, 0}, {0.25, 0.5, 1}},
        {"locked keeps the box inside", true, {0.9, 0.6, 0.2}, {0.75, 0.5, 0}, {0.25, 0.5, 1}},
        {"free", false, {0.8, 0.9, 0.9}, {0.5, 0.9, 0.9}, {0.5, 0.2, 0.4}},
    };
    for (const Case& c : cases) {
        Editor e;
        // The comma operator sets all three coordinates in one statement.
        e.region.Prim->X = c.pos.x, e.region.Prim->Y = c.pos.y, e.region.Prim->Z = c.pos.z;
        e.Start(false, c.lock);
        // The spy starts after Start, so it counts only the redraw from the one spin change.
        QSignalSpy redraw(&e.dlg, SIGNAL(RequestUpdateGL()));
        e.dlg.ui.DXSpin->setValue(50);  // percent of the workspace
        const CPrimitive& p = *e.region.Prim;
        for (int k = 0; k < 3; k++) {
            const double got[] = {p.dX, p.dY, p.dZ}, pos[] = {p.X, p.Y, p.Z};
            const double wantS[] = {c.wantSize.x, c.wantSize.y, c.wantSize.z};
            const double wantP[] = {c.wantPos.x, c.wantPos.y, c.wantPos.z};
            EXPECT_NEAR(got[k], wantS[k], 1e-12) << c.name << " size " << k;
            EXPECT_NEAR(pos[k], wantP[k], 1e-12) << c.name << " position " << k;
        }
        EXPECT_EQ(p.Extent, p.Size()) << c.name;
        EXPECT_EQ(redraw.count(), 1) << c.name;
        // The spin boxes show percent, so a dZ of 1 reads 100.
        EXPECT_DOUBLE_EQ(e.dlg.ui.DZSpin->value(), c.wantSize.z * 100) << c.name << ": the other spin boxes follow";
    }
}

// Snapping rounds to the nearest lattice step and never to nothing: 20 voxels
// along x, 10 along y.
TEST(ShapeEditor, SnappingToTheLattice)
{
    Editor e;
    // The box starts away from the origin, so the first slider move has something to change.
    e.region.Prim->X = 0.5;
    e.Start(true, false);
    // The sliders are in hundredths of the workspace. With 20 voxels along x the step is 0.05, and
    // a slider at 0 gives one step rather than 0.
    e.dlg.ui.XSlider->setValue(0);
    EXPECT_DOUBLE_EQ(e.region.Prim->X, 0.05) << "slider at 0";
    e.dlg.ui.XSlider->setValue(33);
    // 0.33 rounds to the nearest multiple of 0.05, which is 0.35.
    EXPECT_DOUBLE_EQ(e.region.Prim->X, 0.35);
    e.dlg.ui.YSlider->setValue(14);
    // Along y the 10 voxels make the step 0.1, so 0.14 rounds down to 0.1.
    EXPECT_DOUBLE_EQ(e.region.Prim->Y, 0.1);
    e.dlg.ui.DXSlider->setValue(12);
    // Sizes snap too: 0.12 becomes 0.1.
    EXPECT_DOUBLE_EQ(e.region.Prim->dX, 0.1);
    EXPECT_EQ(e.dlg.ui.XSlider->value(), 35) << "the slider shows the snapped value";

    // Unchecking the box clears Snap, and the same slider value is then kept as 0.33.
    e.dlg.ui.SnapCheckBox->setChecked(false);
    EXPECT_FALSE(e.dlg.Snap);
    e.dlg.ui.XSlider->setValue(33);
    EXPECT_DOUBLE_EQ(e.region.Prim->X, 0.33);
}

// A locked cylinder keeps its ratio of length to diameter.
TEST(ShapeEditor, CylinderAxisAndRadius)
{
    Editor e;
    e.Start(false, true);
    // The 0.1 x 0.2 x 0.4 box becomes a cylinder along z, 0.1 long with radius 0.1, a ratio of
    // length to diameter of 1:2.
    e.dlg.ui.CylinderRadio->click();
    const CPrimitive* p = e.region.Prim.get();
    ASSERT_EQ(e.region.PrimType(), CPrimitive::PRIM_CYLINDER);
    EXPECT_EQ(p->Size(), Vec3D<>(0, 0, 0.1));
    EXPECT_EQ(p->Radius, 0.1);
    // Setting dX to 0.3 turns the axis onto x, and the locked ratio makes the radius 0.3.
    e.dlg.ui.DXSpin->setValue(30);
    EXPECT_EQ(p->Size(), Vec3D<>(0.3, 0, 0)) << "x becomes the axis";
    EXPECT_NEAR(p->Radius, 0.3, 1e-12);
    // A radius of 0.05 brings the length down to 0.05 by the same ratio.
    e.dlg.ui.RSpin->setValue(5);
    EXPECT_NEAR(p->dX, 0.05, 1e-12);

    // A sphere keeps only its radius editable and cannot be rotated.
    e.dlg.ui.SphereRadio->click();
    EXPECT_EQ(e.region.PrimType(), CPrimitive::PRIM_SPHERE);
    EXPECT_FALSE(e.dlg.ui.DXSpin->isEnabled());
    EXPECT_TRUE(e.dlg.ui.RSpin->isEnabled());
    EXPECT_FALSE(e.dlg.ui.RotXButton->isEnabled());
}

TEST(ShapeEditor, LoadingAndRotatingAMesh)
{
    QTemporaryDir dir;
    const QString stl = dir.filePath("tet.stl");
    {
        // Four facets close a tetrahedron that spans 1 along x and y and 2 along z.
        CMesh m;
        m.AddFacet(Vec3D<>(0, 0, 0), Vec3D<>(0, 1, 0), Vec3D<>(1, 0, 0));
        m.AddFacet(Vec3D<>(0, 0, 0), Vec3D<>(1, 0, 0), Vec3D<>(0, 0, 2));
        m.AddFacet(Vec3D<>(0, 0, 0), Vec3D<>(0, 0, 2), Vec3D<>(0, 1, 0));
        m.AddFacet(Vec3D<>(1, 0, 0), Vec3D<>(0, 1, 0), Vec3D<>(0, 0, 2));
        ASSERT_TRUE(WriteStl(m, stl.toStdString()));
    }
    // The first answer is empty, which the editor treats as a cancelled dialog; the second is the
    // STL path.
    QStringList answers = {QString(), stl};
    QList<QVX_Object::FileRequest> asked;
    QVX_Object::FileDialogHook = [&](const QVX_Object::FileRequest& r) {
        asked << r;
        return answers.takeFirst();
    };
    Editor e;
    e.Start(false, true);
    e.dlg.ui.MeshRadio->click();
    ASSERT_EQ(e.region.PrimType(), CPrimitive::PRIM_MESH);
    EXPECT_TRUE(e.dlg.ui.LoadMeshButton->isEnabled());

    e.dlg.ui.LoadMeshButton->click();  // cancelled
    EXPECT_EQ(static_cast<CP_Mesh&>(*e.region.Prim).Mesh.Facets.size(), 0u);
    e.dlg.ui.LoadMeshButton->click();
    // The hook is static and captures locals, so it is cleared as soon as both requests have been
    // made.
    QVX_Object::FileDialogHook = nullptr;
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[0].Caption, "Load STL");
    EXPECT_EQ(asked[0].Filter, "Stereolithography Files (*.stl)");
    ASSERT_EQ(e.region.PrimType(), CPrimitive::PRIM_MESH);
    CP_Mesh& mesh = static_cast<CP_Mesh&>(*e.region.Prim);
    EXPECT_EQ(mesh.Mesh.Facets.size(), 4u);
    EXPECT_EQ(mesh.Size(), Vec3D<>(1, 1, 1));

    e.dlg.ui.DegreeSpinBox->setValue(90);
    e.dlg.ui.RotXButton->click();
    // The rotation moves the vertices, so the bounds are refreshed before they are read.
    mesh.Mesh.UpdateBoundingBox();
    const Vec3D<> ext = mesh.Mesh.BoundsMax - mesh.Mesh.BoundsMin;
    EXPECT_NEAR(ext.y, 2, 1e-6) << "z turned onto y";
    EXPECT_NEAR(ext.z, 1, 1e-6);
}

namespace {

// Regions of a 20 x 10 x 10 mm workspace drawn in a hosted view, the way the
// main window draws them in the boundary-condition mode.
struct RegionScene : HostedView {
    Bound b;
    int selected = -1;

    RegionScene() : HostedView(400, 300)
    {
        view.AskedFastMode = true;
        // The view sizes and places itself from these dimensions and this origin, with 3 mm to
        // spare on every side.
        QObject::connect(&view, &CQOpenGL::FindDims, [this](Vec3D<>* d, Vec3D<>* o) {
            // a margin for the arrows sticking out of the workspace
            const Vec3D<> margin(0.003, 0.003, 0.003);
            *d = b.obj.WorkspaceSize() + margin * 2.0;
            *o = -margin;
        });
        // The selected name is passed in so that that region is drawn in its bright colour.
        QObject::connect(&view, &CQOpenGL::DrawGL, [this](bool) { DrawRegions(b.env, selected); });
    }
};

CMesh UnitCube()
{
    CMesh m;
    // The eight corners of the cube are split into twelve triangles, two for each face, and face
    // normals are computed for drawing.
    const Vec3D<> c[8] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    const int f[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                          {2, 3, 7}, {2, 7, 6}, {1, 2, 6}, {1, 6, 5}, {3, 0, 4}, {3, 4, 7}};
    for (const auto& t : f) m.AddFacet(c[t[0]], c[t[1]], c[t[2]]);
    m.CalcFaceNormals();
    return m;
}

}  // namespace

TEST(RegionDrawing, RegionsArePickedByNameAndColouredBySelection)
{
    RegionScene s;
    CVX_Environment& env = s.b.env;
    Dlg_BCs dlg(&s.b.env);
    QObject::connect(&dlg, &Dlg_BCs::RequestGLSelect, [&s](int name) { s.selected = name; });
    // The preset regions are removed so that only the five built below are drawn.
    env.Regions.clear();
    env.AddFixedRegion(Vec3D<>(0, 0, 0), Vec3D<>(0.2, 1, 1));                  // 0: fixed box
    env.Regions[0].Displace = Vec3D<>(-0.001, 0, 0);
    env.AddForcedRegion(Vec3D<>(0.8, 0, 0), Vec3D<>(0.2, 1, 1), Vec3D<>(5, 0, 0));  // 1: forced box
    env.Regions.emplace_back();                                               // 2: fixed sphere
    env.Regions[2].CreateSphere(Vec3D<>(0.4, 0.5, 0.5), 0.1);
    env.Regions[2].DofFixed = CVX_FRegion::DOF_ALL;
    CMesh cube = UnitCube();
    cube.UpdateBoundingBox();
    env.Regions.emplace_back();                                               // 3: forced mesh
    env.Regions[3].CreateMesh(&cube, Vec3D<>(0.6, 0.2, 0), Vec3D<>(0.1, 1, 1));
    env.Regions.emplace_back();                                               // 4: no shape, skipped

    // The view must be shown before it can render or pick.
    ASSERT_TRUE(s.Show());
    s.view.EnterFastMode(true);  // unlit, so pixels are the drawn colours
    s.view.SetView(0);           // looking down z
    s.selected = Base + 2;
    const QImage img = s.Render();
    SaveRender(img, "regions");
    // The projector turns workspace coordinates in metres into pixels of this view.
    const ScreenProjector screen(s.view);

    // The mesh cube is scaled by the smallest ratio: 2 mm on a side.
    const Vec3D<> centres[] = {{0.002, 0.005, 0.005}, {0.018, 0.005, 0.005}, {0.008, 0.005, 0.005},
                               {0.013, 0.003, 0.001}};
    // The fixed box, the forced box, the selected fixed sphere and the forced mesh, in that order.
    const QColor colours[] = {QColor(102, 153, 102), QColor(153, 102, 153), QColor(0, 255, 0),
                              QColor(153, 102, 153)};
    for (int i = 0; i < 4; i++) {
        const QPoint px = screen.Pixel(centres[i]);
        EXPECT_TRUE(ColorNear(img.pixel(px), colours[i])) << "region " << i;
        // Picking a region's pixel returns Base plus its index.
        EXPECT_EQ(s.view.PickAt(px), Base + i) << "region " << i;
    }
    // The mesh spans only 2 mm of its 10 mm box along y.
    EXPECT_EQ(s.view.PickAt(screen.Pixel(Vec3D<>(0.013, 0.007, 0.001))), -1);
    // This point lies in the gap after region 0's 4 mm, so nothing is picked there.
    EXPECT_EQ(s.view.PickAt(screen.Pixel(Vec3D<>(0.005, 0.005, 0.005))), -1);

    // Arrows start at the corners and run 1.5 voxels along the load.
    EXPECT_TRUE(ColorNear(img.pixel(screen.Pixel(Vec3D<>(0.021, 0, 0.01))), QColor(204, 51, 204), 10))
        << "force arrow";
    // Region 0's displacement of -0.001 points along -x, so its arrow runs from the corner at x =
    // 0 out to -1.5 mm, inside the 3 mm margin.
    EXPECT_TRUE(ColorNear(img.pixel(screen.Pixel(Vec3D<>(-0.001, 0.01, 0.01))), QColor(51, 204, 51), 10))
        << "displacement arrow";
    EXPECT_EQ(s.view.PickAt(screen.Pixel(Vec3D<>(0.021, 0, 0.01))), Base + 1) << "arrows pick as their region";

    // The picked name selects the row in the panel, which asks the view to
    // show it bright.
    dlg.UpdateBCLists();
    // The pick is fed to the panel, which selects row 1 and emits RequestGLSelect; the connected
    // lambda stores that name for the next render.
    dlg.ApplyExtSelection(s.view.PickAt(screen.Pixel(centres[1])));
    EXPECT_EQ(dlg.ui.BCList->currentRow(), 1);
    EXPECT_EQ(s.selected, Base + 1);
    const QImage again = s.Render();
    // The forced region now shows bright magenta, and the sphere goes back to the dull fixed
    // colour.
    EXPECT_TRUE(ColorNear(again.pixel(screen.Pixel(centres[1])), QColor(255, 0, 255)));
    EXPECT_TRUE(ColorNear(again.pixel(screen.Pixel(centres[2])), QColor(102, 153, 102)));
}
