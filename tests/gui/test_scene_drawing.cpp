// Scene drawing of the voxel object and the layer editor's view state, with
// real rendering (Mesa under Xvfb).
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glu.h>

#include <QSignalSpy>
#include <QUndoStack>
#include <QtTest/QTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/mesh/ImportedMesh.h"
#include "core/mesh/Mesh.h"
#include "gui/view/GL_Utils.h"
#include "gui/view/MeshDraw.h"
#include "gui/view/ObjectDraw.h"
#include "gui/view/QDM_Edit.h"
#include "gui/view/QOpenGL.h"

#include "GLTestUtils.h"

namespace {

constexpr int W = 320, H = 320;
const QPoint Centre(W / 2, H / 2);

// A document shown in a view, as the main window shows it: the view asks the
// document for its extent and the test decides what the frame draws.
struct DocScene : HostedView {
    CQDM_Edit doc;
    std::function<void()> draw;

    DocScene() : HostedView(W, H)
    {
        view.AskedFastMode = true;  // never offer fast mode in a modal box
        QObject::connect(&view, &CQOpenGL::FindDims, &doc, &CQDM_Edit::GetDim);
        QObject::connect(&view, &CQOpenGL::DrawGL, [this](bool fast) {
            if (draw)
                draw();
            else
                doc.DrawSceneView(fast);
        });
    }
};

// A cubic document of n^3 box voxels of 1 mm, all empty.
void MakeDoc(CVX_Object& d, int nx, int ny, int nz)
{
    ASSERT_TRUE(d.InitDocument(0.001, nx, ny, nz));
    d.Structure.ColorR.assign(d.Structure.Data.size(), 0);
    d.Structure.ColorG.assign(d.Structure.Data.size(), 0);
    d.Structure.ColorB.assign(d.Structure.Data.size(), 0);
}

// Sets a voxel's raw value (even one without display entry) and its own colour.
void Put(CVX_Object& d, int x, int y, int z, int value, int r = 0, int g = 0, int b = 0)
{
    const int i = d.IndexOf(x, y, z);
    ASSERT_GE(i, 0);
    d.Structure.Data[size_t(i)] = static_cast<unsigned char>(value);
    d.Structure.ColorR[size_t(i)] = r;
    d.Structure.ColorG[size_t(i)] = g;
    d.Structure.ColorB[size_t(i)] = b;
}

// Polygons that reach the frame buffer when draw runs, counted through GL
// feedback under a projection that holds everything, so hidden and
// off-screen geometry counts too. The scene is mirrored, which turns the
// winding of every face round, so the box batch drops none as facing away.
int CountPolygons(CQOpenGL& view, const std::function<void()>& draw)
{
    view.makeCurrent();
    CurrentViewIndex = view.WindowIndex;
    std::vector<GLfloat> buf(1 << 22);
    glFeedbackBuffer(GLsizei(buf.size()), GL_2D, buf.data());
    glRenderMode(GL_FEEDBACK);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1, 1, -1, 1, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glScaled(100, 100, -100);  // mm-sized objects and their neighbour tiles fill the box
    glDisable(GL_CULL_FACE);
    draw();
    const GLint n = glRenderMode(GL_RENDER);
    EXPECT_GE(n, 0) << "feedback buffer overflow";
    int polygons = 0;
    for (GLint k = 0; k < n;) {
        const GLint token = GLint(buf[size_t(k)]);
        if (token == GL_POLYGON_TOKEN) {
            polygons++;
            k += 2 + 2 * GLint(buf[size_t(k) + 1]);
        } else if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) {
            k += 5;
        } else if (token == GL_POINT_TOKEN || token == GL_PASS_THROUGH_TOKEN) {
            k += 3;
        } else {
            k += 1;
        }
    }
    return polygons;
}

}  // namespace

// Colour view shows each voxel's own colour whatever its material; material
// view the display entry's, and black for a value without entry.
TEST(SceneDrawing, ColourAndMaterialViewsAtCentreOfFittedView)
{
    struct Case {
        const char* name;
        int colorMode, value;
        QColor expected;
    };
    const Case cases[] = {
        {"colour view, own colour red", 0, 1, Qt::red},
        {"colour view ignores the value", 0, 7, Qt::red},
        {"material view, entry colour", 1, 1, Qt::green},
        {"material view, value without entry", 1, 7, Qt::black},
        {"unknown colour mode", 2, 1, Qt::black},
    };
    DocScene s;
    ASSERT_TRUE(s.Show());
    s.view.EnterFastMode(true);  // unlit: a pixel is exactly the drawn colour
    s.view.SetView(0);
    for (const Case& c : cases) {
        MakeDoc(s.doc, 1, 1, 1);
        s.doc.DisplayEntries[1].R = 0, s.doc.DisplayEntries[1].G = 1, s.doc.DisplayEntries[1].B = 0;
        ASSERT_GE(7u, s.doc.DisplayEntries.size()) << "value 7 must have no display entry";
        Put(s.doc, 0, 0, 0, c.value, 255, 0, 0);
        s.doc.ColorMode = c.colorMode;
        s.view.ZoomExtents();
        EXPECT_TRUE(ColorNear(s.Render().pixel(Centre), c.expected)) << c.name;
    }
}

// Tiling draws 27 copies, or 9 side by side in the plane of a z section;
// the section window keeps the far side of the current layer in view mode
// and only the current layer in edit mode.
TEST(SceneDrawing, TilesAndSectionWindow)
{
    struct Case {
        const char* name;
        bool tiled, section, flipped;
        int layer;
        bool edit;
        int tiles, voxels;  // of a 2 x 2 x 3 block
    };
    const Case cases[] = {
        {"plain", false, false, false, 0, false, 1, 12},
        {"tiled", true, false, false, 0, false, 27, 27 * 12},
        {"tiled z section", true, true, false, 2, false, 9, 9 * 12},
        {"section at layer 1 from above", false, true, false, 1, false, 1, 8},
        {"section at layer 1 from below", false, true, true, 1, false, 1, 8},
        {"section at layer 0 from below", false, true, true, 0, false, 1, 12},
        {"edit layer 2", false, true, false, 2, true, 1, 4},
    };
    DocScene s;
    ASSERT_TRUE(s.Show());
    MakeDoc(s.doc, 2, 2, 3);
    for (int i = 0; i < s.doc.NumVoxels(); i++) s.doc.Structure.Data[size_t(i)] = 1;
    s.doc.CullHidden = false;
    // Without section or tiling every voxel is drawn once.
    const int perVoxel = CountPolygons(s.view, [&] { s.doc.DrawVoxels(false, 0); }) / 12;
    ASSERT_GT(perVoxel, 0);
    for (const Case& c : cases) {
        s.doc.Tiled = c.tiled;
        s.doc.SetSectionView(c.section);
        s.doc.ViewFlipped = c.flipped;
        s.doc.CurLayer = c.layer;
        const int polys = CountPolygons(s.view, [&] {
            if (c.edit)
                s.doc.DrawVoxels(false, 0);
            else
                s.doc.DrawVoxels(false, CQDM_Edit::ALL_LAYERS);
        });
        EXPECT_EQ(polys, c.voxels * perVoxel) << c.name;
        EXPECT_EQ(s.doc.LastDrawStats.Tiles, c.tiles) << c.name;
    }
}

// DrawVoxel names each voxel by its index, so picking returns the nearer
// voxel under the cursor, nothing on the background, and nothing for a
// voxel of an invisible material.
TEST(SceneDrawing, PickingAVoxelReturnsItsIndex)
{
    DocScene s;
    ASSERT_TRUE(s.Show());
    MakeDoc(s.doc, 3, 1, 2);
    const int solid = s.doc.AddMaterial("Solid"), clear = s.doc.AddMaterial("Clear");
    ASSERT_GT(solid, 0);
    ASSERT_GT(clear, 0);
    s.doc.Palette[size_t(clear)].Alpha = 0;
    s.doc.LinkDisplayEntriesToPalette();
    Put(s.doc, 0, 0, 0, solid);
    Put(s.doc, 0, 0, 1, solid);  // above (0, 0, 0): nearer to the top view
    Put(s.doc, 2, 0, 0, clear);
    s.draw = [&] { DrawVoxelRange(s.doc, -5, 99, -5, 99, -5, 99); };
    QObject::connect(&s.view, &CQOpenGL::WantGLIndex, [](bool* yn) { *yn = true; });
    s.view.SetView(0);
    s.view.ZoomExtents();
    const QImage img = s.Render();

    const ScreenProjector screen(s.view);
    const auto pixelOf = [&](const Vec3D<>& p) { return screen.Pixel(p); };
    EXPECT_EQ(s.view.PickAt(pixelOf(s.doc.VoxelPosition(s.doc.IndexOf(0, 0, 0)))), s.doc.IndexOf(0, 0, 1));
    EXPECT_EQ(s.view.PickAt(pixelOf(s.doc.VoxelPosition(s.doc.IndexOf(2, 0, 0)))), -1) << "invisible material";
    EXPECT_EQ(s.view.PickAt(pixelOf(s.doc.VoxelPosition(s.doc.IndexOf(1, 0, 0)))), -1) << "empty site";
    EXPECT_TRUE(ColorNear(img.pixel(pixelOf(s.doc.VoxelPosition(s.doc.IndexOf(2, 0, 0)))), Qt::white, 30))
        << "an invisible material is not drawn";
}

// Skipping voxels enclosed by opaque boxes leaves the picture as it was, in
// every kind of frame that exposes inner voxels differently (cube per voxel).
TEST(SceneDrawing, SkippingEnclosedVoxelsKeepsThePicture)
{
    struct Case {
        const char* name;
        int shape;
        bool tiled, section, translucent;
        bool expectSkips;
    };
    const Case cases[] = {
        {"solid block", CVX_Voxel::BOX, false, false, false, true},
        {"tiled", CVX_Voxel::BOX, true, false, false, true},
        {"z section", CVX_Voxel::BOX, false, true, false, true},
        {"translucent material", CVX_Voxel::BOX, false, false, true, false},
        {"spheres leave gaps", CVX_Voxel::SPHERE, false, false, false, false},
    };
    DocScene s;
    ASSERT_TRUE(s.Show());
    MakeDoc(s.doc, 5, 5, 5);
    s.doc.BatchBoxes = false;
    s.doc.AddDisplayEntry("Blue", 2, 0.2, 0.3, 0.9);
    for (int i = 0; i < s.doc.NumVoxels(); i++) s.doc.Structure.Data[size_t(i)] = i % 7 ? 1 : 2;
    s.doc.Structure.Data[size_t(s.doc.IndexOf(4, 2, 2))] = 0;  // a dent exposes an inner voxel
    s.view.SetView(6);
    s.view.ZoomExtents();
    for (const Case& c : cases) {
        s.doc.Voxel.Shape = c.shape;
        s.doc.Tiled = c.tiled;
        s.doc.SetSectionView(c.section);
        s.doc.CurLayer = 2;
        s.doc.DisplayEntries[1].A = c.translucent ? 0.5f : 1.0f;
        s.doc.CullHidden = false;
        const QImage all = s.Render();
        EXPECT_EQ(s.doc.LastDrawStats.Hidden, 0) << c.name;
        const long long drawnAll = s.doc.LastDrawStats.Voxels;
        s.doc.CullHidden = true;
        const QImage culled = s.Render();
        SaveRender(culled, QString("block_") + c.name);
        EXPECT_TRUE(all == culled) << c.name;
        EXPECT_EQ(s.doc.LastDrawStats.Hidden > 0, c.expectSkips) << c.name;
        EXPECT_EQ(s.doc.LastDrawStats.Voxels + s.doc.LastDrawStats.Hidden, drawnAll) << c.name;
    }
    // The dent's inner neighbour (3, 2, 2) is drawn: 27 inner voxels, one exposed.
    s.doc.Voxel.Shape = CVX_Voxel::BOX;
    s.doc.Tiled = false;
    s.doc.SetSectionView(false);
    s.doc.DisplayEntries[1].A = 1;
    s.Render();
    EXPECT_EQ(s.doc.LastDrawStats.Hidden, 26);
}

namespace {

// Largest difference of a colour channel between two pictures of one size
// (256 when the sizes differ), how many pixels differ by more than one level,
// and how many pixels are not background in the first.
struct PictureDiff {
    int MaxLevel = 0, Pixels = 0, Object = 0;
};
PictureDiff Compare(const QImage& a, const QImage& b)
{
    PictureDiff d;
    if (a.size() != b.size()) return {256, -1};
    for (int y = 0; y < a.height(); y++)
        for (int x = 0; x < a.width(); x++) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int level = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                        std::abs(qBlue(p) - qBlue(q))});
            if (level > 1) d.Pixels++;
            if (p != qRgb(255, 255, 255)) d.Object++;
            d.MaxLevel = std::max(d.MaxLevel, level);
        }
    return d;
}

// The picture of the same document drawn with a cube per voxel, nothing skipped.
// Vertices placed by the batch and by a matrix per cube round differently, so
// now and then a pixel on an edge between two differently shaded faces goes
// to the other face (one or two of some 25000 in these pictures).
constexpr double EdgeShare = 0.001;
bool SamePicture(const PictureDiff& d) { return d.Pixels <= EdgeShare * d.Object; }

QImage RenderPerVoxel(DocScene& s)
{
    const bool batch = s.doc.BatchBoxes, cull = s.doc.CullHidden;
    s.doc.BatchBoxes = s.doc.CullHidden = false;
    const QImage img = s.Render();
    s.doc.BatchBoxes = batch, s.doc.CullHidden = cull;
    return img;
}

}  // namespace

// The batch of box faces draws the picture the cubes draw, lit and in fast
// mode: within one level but for a rare edge pixel, though it leaves out every
// face two opaque boxes share.
TEST(SceneDrawing, BoxBatchDrawsThePictureOfCubes)
{
    struct Case {
        const char* name;
        std::function<void(CQDM_Edit&)> setup;
        bool expectSkips;
        // Coincident faces of different colours (a translucent box and an
        // opaque neighbour both keep theirs): the cubes draw each face
        // through its own matrix, so which of two faces in one plane wins
        // the depth test is decided by rounding, in the cubes' picture as in
        // the batch's, differently. Such pixels may differ, no others.
        double zFightShare;
        // Back faces are dropped only where no box is open to the eye.
        bool backCulled = true;
        double zoom = 1;  // of the fitted view; small puts the eye at the centre
    };
    const auto fill = [](CQDM_Edit& d, int value) {
        for (int i = 0; i < d.NumVoxels(); i++) d.Structure.Data[size_t(i)] = static_cast<unsigned char>(value);
    };
    const Case cases[] = {
        {"solid block", [&](CQDM_Edit& d) { fill(d, 1); }, true, 0},
        {"block with holes", [&](CQDM_Edit& d) {
             fill(d, 1);
             for (int i = 0; i < d.NumVoxels(); i += 11) d.Structure.Data[size_t(i)] = 0;
             d.Structure.Data[size_t(d.IndexOf(6, 3, 3))] = 0;  // a dent in the face towards the viewer
         }, true, 0},
        {"two materials", [&](CQDM_Edit& d) {
             for (int i = 0; i < d.NumVoxels(); i++) d.Structure.Data[size_t(i)] = i % 5 ? 1 : 2;
         }, true, 0},
        {"own colours", [&](CQDM_Edit& d) {
             fill(d, 1);
             for (int i = 0; i < d.NumVoxels(); i++) d.Structure.ColorR[size_t(i)] = (i * 37) % 256;
             d.ColorMode = 0;
         }, true, 0},
        {"translucent material among opaque", [&](CQDM_Edit& d) {
             for (int i = 0; i < d.NumVoxels(); i++) d.Structure.Data[size_t(i)] = i % 3 ? 1 : 3;
         }, true, 0.2, false},
        {"z section", [&](CQDM_Edit& d) {
             fill(d, 1);
             d.SetSectionView(true);
             d.CurLayer = 3;
         }, true, 0},
        {"x section seen from behind", [&](CQDM_Edit& d) {
             fill(d, 1);
             d.SetSectionView(true);
             d.SetV2DBack();
             d.CurLayer = 2;
         }, true, 0},
        {"tiled", [&](CQDM_Edit& d) {
             fill(d, 1);
             d.Tiled = true;
         }, true, 0},
        {"squeezed boxes leave gaps", [&](CQDM_Edit& d) {
             fill(d, 1);
             d.Voxel.X_Squeeze = 0.8;
         }, false, 0},
        // Inside a box every face turns away from the eye, and all must show.
        {"eye inside a lone box", [&](CQDM_Edit& d) { d.Structure.Data[size_t(d.IndexOf(3, 3, 3))] = 1; },
         false, 0, false, 1e-6},
    };
    DocScene s;
    ASSERT_TRUE(s.Show());
    s.view.SetView(6);
    for (bool fast : {false, true}) {
        s.view.EnterFastMode(fast);
        for (const Case& c : cases) {
            const std::string name = std::string(c.name) + (fast ? ", fast mode" : ", lit");
            MakeDoc(s.doc, 7, 7, 7);
            s.doc.Voxel.Shape = CVX_Voxel::BOX;
            s.doc.Voxel.X_Squeeze = 1;
            s.doc.ColorMode = 1;
            s.doc.AddDisplayEntry("Blue", 2, 0.2, 0.3, 0.9);
            s.doc.AddDisplayEntry("Glass", 3, 0.9, 0.9, 0.2);
            s.doc.DisplayEntries[3].A = 0.5f;
            s.doc.Tiled = false;
            s.doc.SetSectionView(false);
            c.setup(s.doc);
            s.view.ZoomExtents();
            s.view.Zoom *= float(c.zoom);
            const QImage cubes = RenderPerVoxel(s);
            const QImage batch = s.Render();
            SaveRender(batch, QString::fromStdString("batch_" + name));
            const PictureDiff d = Compare(cubes, batch);
            EXPECT_GT(d.Object, W * H / 10) << name;
            EXPECT_LE(d.Pixels, std::max(c.zFightShare, EdgeShare) * d.Object) << name << ", max level " << d.MaxLevel;
            const long long filled = s.doc.LastDrawStats.Voxels + s.doc.LastDrawStats.Hidden;
            EXPECT_GT(s.doc.LastDrawStats.Faces, 0) << name << ": drawn by the batch";
            EXPECT_EQ(s.doc.LastDrawStats.Faces < 6 * filled, c.expectSkips) << name;
            EXPECT_EQ(s.doc.LastDrawStats.BackCulled, c.backCulled ? s.doc.LastDrawStats.Tiles : 0) << name;
        }
    }
}

// A solid 6 x 6 x 6 block keeps its 216 outer faces and none of the 540
// pairs of faces inside. Its opaque sides are merged: each into one fan of
// 24 triangles from its centre to the 24 lattice edges of its rim.
TEST(SceneDrawing, BoxBatchFacesOfASolidBlock)
{
    DocScene s;
    ASSERT_TRUE(s.Show());
    MakeDoc(s.doc, 6, 6, 6);
    s.doc.Voxel.Shape = CVX_Voxel::BOX;
    for (int i = 0; i < s.doc.NumVoxels(); i++) s.doc.Structure.Data[size_t(i)] = 1;
    const int polygons = CountPolygons(s.view, [&] { s.doc.DrawVoxels(false, CQDM_Edit::ALL_LAYERS); });
    EXPECT_EQ(s.doc.LastDrawStats.Faces, 216);
    EXPECT_EQ(polygons, 6 * 24);
    EXPECT_EQ(s.doc.LastDrawStats.Hidden, 64) << "the 4 x 4 x 4 middle shows no face";
    // Sides of two colours split: half the top's row of voxels in another
    // material makes the top two fans of 18, and each of the three sides it
    // touches a fan of 22 over a strip of six pairs of triangles; the bottom
    // and the fourth side stay whole.
    s.doc.ColorMode = 1;
    s.doc.AddDisplayEntry("Blue", 2, 0.2, 0.3, 0.9);
    for (int y = 3; y < 6; y++)
        for (int x = 0; x < 6; x++) s.doc.Structure.Data[size_t(s.doc.IndexOf(x, y, 5))] = 2;
    EXPECT_EQ(CountPolygons(s.view, [&] { s.doc.DrawVoxels(false, CQDM_Edit::ALL_LAYERS); }),
              2 * 18 + 3 * (22 + 6 * 2) + 2 * 24);
    s.doc.CullHidden = false;
    s.doc.DrawVoxels(false, CQDM_Edit::ALL_LAYERS);
    EXPECT_EQ(s.doc.LastDrawStats.Faces, 6 * 216);
}

// The counts of a tiled view add 27 tiles of the window: a block large
// enough that they pass 2^31 (the sum overflowed an int).
TEST(SceneDrawing, TiledCountsOfALargeBlockDoNotOverflow)
{
    DocScene s;
    ASSERT_TRUE(s.Show());
    const long long n = 433, inner = (n - 2) * (n - 2) * (n - 2);
    MakeDoc(s.doc, int(n), int(n), int(n));
    s.doc.Voxel.Shape = CVX_Voxel::BOX;
    std::fill(s.doc.Structure.Data.begin(), s.doc.Structure.Data.end(), 1);
    s.doc.Tiled = true;
    s.doc.DrawVoxels(false, CQDM_Edit::ALL_LAYERS);
    ASSERT_GT(27 * inner, 2147483647LL);
    EXPECT_EQ(s.doc.LastDrawStats.Tiles, 27);
    EXPECT_EQ(s.doc.LastDrawStats.Hidden, 27 * inner);
    EXPECT_EQ(s.doc.LastDrawStats.Voxels, 27 * (n * n * n - inner));
}

namespace {

// Twice the signed area of a polygon of image points.
double SignedArea2(const std::vector<QPointF>& P)
{
    double a = 0;
    for (size_t k = 0; k < P.size(); k++) {
        const QPointF p = P[k], q = P[(k + 1) % P.size()];
        a += p.x() * q.y() - q.x() * p.y();
    }
    return a;
}

// Whether the point lies inside a convex polygon of positive area at least
// Margin pixels from each of its edges.
bool InsideBy(const std::vector<QPointF>& P, QPointF pt, double Margin)
{
    for (size_t k = 0; k < P.size(); k++) {
        const QPointF a = P[k], e = P[(k + 1) % P.size()] - a;
        const double len = std::hypot(e.x(), e.y());
        if (len > 0 && (e.x() * (pt.y() - a.y()) - e.y() * (pt.x() - a.x())) / len < Margin) return false;
    }
    return true;
}

// Convex hull of points, with positive area.
std::vector<QPointF> Hull(std::vector<QPointF> P)
{
    std::sort(P.begin(), P.end(), [](QPointF a, QPointF b) { return a.x() < b.x() || (a.x() == b.x() && a.y() < b.y()); });
    const auto cross = [](QPointF o, QPointF a, QPointF b) {
        return (a.x() - o.x()) * (b.y() - o.y()) - (a.y() - o.y()) * (b.x() - o.x());
    };
    std::vector<QPointF> h(2 * P.size());
    size_t k = 0;
    for (size_t i = 0; i < P.size(); i++) {
        while (k >= 2 && cross(h[k - 2], h[k - 1], P[i]) <= 0) k--;
        h[k++] = P[i];
    }
    for (size_t i = P.size() - 1, t = k + 1; i-- > 0;) {
        while (k >= t && cross(h[k - 2], h[k - 1], P[i]) <= 0) k--;
        h[k++] = P[i];
    }
    h.resize(k - 1);
    return h;
}

// What a picture of an n^3 block of 1 mm boxes shows between its edges: pixels
// of the background inside its outline (cracks between faces), and pixels
// inside one of its sides that stand out, by more than two levels, from two
// or more of their four neighbours there (a line of another face's shading
// showing through, or a crack), with the largest step between neighbours.
struct BlockSeams {
    int Background = 0, Inside = 0;
    int OffPixels = 0, MaxStep = 0, FacePixels = 0, FrontFaces = 0;
};
BlockSeams FindSeams(CQOpenGL& view, const QImage& img, double n)
{
    const ScreenProjector screen(view);
    const double S = 0.001 * n;
    const auto at = [&](double x, double y, double z) { return screen.PixelF(Vec3D<>(x * S, y * S, z * S)); };
    // Corners of each side counter-clockwise seen from outside.
    const int sides[6][4][3] = {
        {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}, {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}},
        {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}}, {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}},
        {{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}}, {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}},
    };
    BlockSeams r;
    std::vector<QPointF> corners;
    std::vector<std::vector<QPointF>> fronts;
    for (const auto& side : sides) {
        std::vector<QPointF> q;
        for (const auto& c : side) q.push_back(at(c[0], c[1], c[2]));
        corners.insert(corners.end(), q.begin(), q.end());
        // Image y points down, so a side facing the viewer turns clockwise.
        if (SignedArea2(q) < -400) {
            std::reverse(q.begin(), q.end());
            fronts.push_back(q);
        }
    }
    r.FrontFaces = int(fronts.size());
    const std::vector<QPointF> outline = Hull(corners);
    const double margin = 1.5;  // pixels on an edge may belong to either side
    for (int y = 1; y + 1 < img.height(); y++)
        for (int x = 1; x + 1 < img.width(); x++) {
            const QPointF c(x + 0.5, y + 0.5);
            if (!InsideBy(outline, c, margin)) continue;
            r.Inside++;
            if (img.pixel(x, y) == qRgb(255, 255, 255)) r.Background++;
            for (const auto& f : fronts) {
                if (!InsideBy(f, c, margin)) continue;
                r.FacePixels++;
                const QRgb p = img.pixel(x, y);
                int differing = 0;
                for (const QPoint d : {QPoint(1, 0), QPoint(0, 1), QPoint(-1, 0), QPoint(0, -1)}) {
                    if (!InsideBy(f, c + d, margin)) continue;
                    const QRgb q = img.pixel(x + d.x(), y + d.y());
                    const int step = std::max(
                        {std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
                    r.MaxStep = std::max(r.MaxStep, step);
                    differing += step > 2;
                }
                r.OffPixels += differing >= 2;
            }
        }
    return r;
}

}  // namespace

// A small block seen at an angle, lit: its outline is filled without a crack
// and every side is one smooth shade, without lines of the faces between
// voxels showing through. The batch leaves those faces out and places shared
// corners identically, so not one pixel is off. A cube per voxel draws them,
// each cube through its own matrix: where an edge passes a pixel centre
// within rounding, a hidden face may take that one pixel here and there, but
// no line of them shows.
TEST(SceneDrawing, BlockSeenAtAnAngleHasNoSeams)
{
    DocScene s;
    ASSERT_TRUE(s.Show());
    s.view.AxesVisible = false;
    s.view.DrawBoundingBox = false;
    MakeDoc(s.doc, 3, 3, 3);
    s.doc.Voxel.Shape = CVX_Voxel::BOX;
    s.doc.ColorMode = 1;
    s.doc.DisplayEntries[1].R = 0.2f, s.doc.DisplayEntries[1].G = 0.4f, s.doc.DisplayEntries[1].B = 0.8f;
    for (unsigned char& v : s.doc.Structure.Data) v = 1;
    struct Angle {
        float rotX, rotZ;
    };
    // The default angle sees the top grazing; the others turn a side nearly
    // edge-on. Steep faces are where a depth bias by slope would let the
    // faces behind them through.
    const Angle angles[] = {{280, 210}, {300, 260}, {330, 185}, {250, 40}};
    s.view.SetView(6);
    for (const Angle& a : angles) {
        s.view.RotX = a.rotX, s.view.RotZ = a.rotZ;
        s.view.ZoomExtents();
        for (bool batch : {true, false}) {
            s.doc.BatchBoxes = s.doc.CullHidden = batch;
            const QImage img = s.Render();
            const std::string name = std::to_string(int(a.rotX)) + "/" + std::to_string(int(a.rotZ)) +
                                     (batch ? " batch" : " cubes");
            SaveRender(img, QString::fromStdString("seams_" + name).replace('/', '_'));
            const BlockSeams r = FindSeams(s.view, img, 3);
            EXPECT_GE(r.FrontFaces, 2) << name;
            EXPECT_GT(r.Inside, W * H / 20) << name;
            EXPECT_GT(r.FacePixels, r.Inside / 2) << name;
            EXPECT_EQ(r.Background, 0) << name;
            EXPECT_LE(r.OffPixels, batch ? 0 : 4) << name << ", largest step " << r.MaxStep;
        }
        if (a.rotX == 280) {
            EXPECT_EQ(s.doc.LastDrawStats.Faces, 0) << "the last frame drew cubes";
        }
    }
    // Sides of two materials in patches: the batch's rectangles of many sizes
    // meet each other along the sides and across the edges, still without a
    // crack.
    MakeDoc(s.doc, 12, 12, 12);
    s.doc.AddDisplayEntry("Blue", 2, 0.2, 0.3, 0.9);
    for (int i = 0; i < s.doc.NumVoxels(); i++) s.doc.Structure.Data[size_t(i)] = (i / 3) % 7 && (i / 50) % 3 ? 1 : 2;
    s.doc.BatchBoxes = s.doc.CullHidden = true;
    for (const Angle& a : angles) {
        s.view.RotX = a.rotX, s.view.RotZ = a.rotZ;
        s.view.ZoomExtents();
        const QImage img = s.Render();
        SaveRender(img, QString("patches_%1_%2").arg(a.rotX).arg(a.rotZ));
        const BlockSeams r = FindSeams(s.view, img, 12);
        EXPECT_GT(r.Inside, W * H / 20) << a.rotX << "/" << a.rotZ;
        EXPECT_EQ(r.Background, 0) << a.rotX << "/" << a.rotZ;
    }
}

// The batch draws a face only where a filled cell meets an empty one (or a
// translucent one, or the edge of what is drawn), each once: counted in the
// stats and in the polygons that reach the frame.
TEST(SceneDrawing, BoxBatchDrawsExactlyTheExposedFaces)
{
    DocScene s;
    ASSERT_TRUE(s.Show());
    const int N[3] = {5, 4, 3};
    MakeDoc(s.doc, N[0], N[1], N[2]);
    s.doc.Voxel.Shape = CVX_Voxel::BOX;
    s.doc.ColorMode = 1;
    s.doc.AddDisplayEntry("Blue", 2, 0.2, 0.3, 0.9);
    s.doc.AddDisplayEntry("Glass", 3, 0.9, 0.9, 0.2);
    s.doc.DisplayEntries[3].A = 0.5f;
    for (unsigned char& v : s.doc.Structure.Data) v = 1;
    const auto set = [&](int x, int y, int z, int v) { s.doc.Structure.Data[size_t(s.doc.IndexOf(x, y, z))] = v; };
    for (int z = 0; z < 3; z++) set(1, 1, z, 0);  // a hole through
    set(4, 2, 2, 0);                               // a dent
    set(2, 2, 1, 0);                               // an inner cavity
    set(3, 1, 1, 3);                               // glass inside
    set(0, 3, 2, 3);                               // glass on the surface
    set(2, 0, 1, 2);                               // another opaque material

    // A face of a filled cell is seen unless an opaque cell in the window
    // covers it and the cell itself is opaque.
    const auto exposed = [&](const int lo[3], const int hi[3]) {
        const auto cell = [&](int x, int y, int z) {
            const int p[3] = {x, y, z};
            for (int k = 0; k < 3; k++)
                if (p[k] < lo[k] || p[k] > hi[k]) return 0;
            return int(s.doc.Structure.Data[size_t(s.doc.IndexOf(x, y, z))]);
        };
        const auto opaque = [](int v) { return v == 1 || v == 2; };
        int faces = 0;
        for (int z = lo[2]; z <= hi[2]; z++)
            for (int y = lo[1]; y <= hi[1]; y++)
                for (int x = lo[0]; x <= hi[0]; x++) {
                    const int v = cell(x, y, z);
                    if (v == 0) continue;
                    const int d[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
                    for (const auto& e : d) faces += !(opaque(v) && opaque(cell(x + e[0], y + e[1], z + e[2])));
                }
        return faces;
    };
    struct Case {
        const char* name;
        bool section, flipped, tiled;
        int layer;
        int lo[3], hi[3];
    };
    const Case cases[] = {
        {"whole block", false, false, false, 0, {0, 0, 0}, {4, 3, 2}},
        {"z section at layer 1", true, false, false, 1, {0, 0, 0}, {4, 3, 1}},
        {"z section from below at layer 1", true, true, false, 1, {0, 0, 1}, {4, 3, 2}},
        {"tiled", false, false, true, 0, {0, 0, 0}, {4, 3, 2}},
    };
    for (const Case& c : cases) {
        s.doc.SetSectionView(c.section);
        s.doc.ViewFlipped = c.flipped;
        s.doc.CurLayer = c.layer;
        s.doc.Tiled = c.tiled;
        const int polygons = CountPolygons(s.view, [&] { s.doc.DrawVoxels(false, CQDM_Edit::ALL_LAYERS); });
        const int tiles = c.tiled ? 27 : 1;
        EXPECT_EQ(s.doc.LastDrawStats.Faces, tiles * exposed(c.lo, c.hi)) << c.name;
        EXPECT_EQ(polygons, 2 * s.doc.LastDrawStats.Faces) << c.name << ": each quad reaches feedback as two triangles";
    }
    s.doc.SetSectionView(false);
    s.doc.Tiled = false;
    const int lo[3] = {0, 0, 0}, hi[3] = {4, 3, 2};
    // The block's sides, the hole (12 walls for a top and a bottom), the dent
    // (4 walls for 2), the cavity, the inner glass (its 6 and its neighbours'
    // 6) and the glass corner (3 more and its neighbours' 3).
    EXPECT_EQ(exposed(lo, hi), 2 * (5 * 4 + 4 * 3 + 5 * 3) + 10 + 2 + 6 + 12 + 6) << "the fixture as meant";
}

// A batch with more faces than are kept (half a million) is made again in
// pieces every frame, and draws the cubes' picture all the same.
TEST(SceneDrawing, BoxBatchTooLargeToKeepDrawsInPieces)
{
    DocScene s;
    ASSERT_TRUE(s.Show());
    const int n = 56;  // a checkerboard of 87 808 lone boxes: 526 848 faces
    MakeDoc(s.doc, n, n, n);
    s.doc.Voxel.Shape = CVX_Voxel::BOX;
    s.doc.AddDisplayEntry("Blue", 2, 0.2, 0.3, 0.9);
    for (int z = 0; z < n; z++)
        for (int y = 0; y < n; y++)
            for (int x = 0; x < n; x++)
                if ((x + y + z) % 2 == 0) s.doc.Structure.Data[size_t(s.doc.IndexOf(x, y, z))] = x < n / 2 ? 1 : 2;
    s.view.SetView(6);
    s.view.ZoomExtents();
    const QImage batch = s.Render();
    EXPECT_EQ(s.doc.LastDrawStats.Faces, 6 * n * n * n / 2);
    const PictureDiff d = Compare(RenderPerVoxel(s), batch);
    EXPECT_GT(d.Object, W * H / 10);
    EXPECT_TRUE(SamePicture(d)) << d.Pixels << " of " << d.Object << " pixels differ";
    // Nothing kept, nothing stale: an edit shows at once.
    for (int z = 0; z < n; z++)
        for (int y = 0; y < n; y++)
            for (int x = 0; x < n; x++) s.doc.Structure.Data[size_t(s.doc.IndexOf(x, y, z))] ^= 1;
    const QImage edited = s.Render();
    EXPECT_FALSE(edited == batch);
    EXPECT_TRUE(SamePicture(Compare(RenderPerVoxel(s), edited)));
}

// The kept batch never shows a stale picture: every change of what it shows
// rebuilds it (and the picture is the cubes' again), a frame without change
// does not.
TEST(SceneDrawing, BoxBatchFollowsEveryChange)
{
    DocScene s;
    ASSERT_TRUE(s.Show());
    MakeDoc(s.doc, 6, 6, 6);
    s.doc.Voxel.Shape = CVX_Voxel::BOX;
    s.doc.AddDisplayEntry("Blue", 2, 0.2, 0.3, 0.9);
    for (int i = 0; i < s.doc.NumVoxels(); i++) s.doc.Structure.Data[size_t(i)] = 1;
    s.view.SetView(6);
    s.view.ZoomExtents();
    CVX_Structure clip;
    struct Change {
        const char* name;
        std::function<void()> apply;
        bool sameAsCubes = true;  // false where coincident faces of different colours fight
    };
    const Change changes[] = {
        {"SetVoxelValue", [&] { ASSERT_TRUE(s.doc.SetVoxelValue(s.doc.IndexOf(5, 5, 5), 0)); }},
        {"voxel value written directly", [&] { s.doc.Structure.Data[size_t(s.doc.IndexOf(5, 0, 5))] = 0; }},
        {"undoable paste of an empty top layer", [&] {
             s.doc.SetSectionView(true);
             s.doc.CurLayer = 5;
             s.doc.CopyLayer(&clip);
             for (unsigned char& v : clip.Data) v = 0;
             s.doc.PasteLayerUndoable(&clip, "Paste");
             s.doc.SetSectionView(false);
         }},
        {"undo", [&] { s.doc.UndoStack->undo(); }},
        {"display entry colour", [&] { s.doc.DisplayEntries[1].G = 0.9f; }},
        {"display entry made translucent", [&] { s.doc.DisplayEntries[1].A = 0.4f; }, false},
        {"display entry made opaque", [&] { s.doc.DisplayEntries[1].A = 1; }},
        {"colour view", [&] { s.doc.ColorMode = 0; }},
        {"own colours of the top layer", [&] {
             for (int y = 0; y < 6; y++)
                 for (int x = 0; x < 6; x++) s.doc.Structure.ColorB[size_t(s.doc.IndexOf(x, y, 5))] = 255;
         }, false},
        {"material view", [&] { s.doc.ColorMode = 1; }},
        {"section", [&] {
             s.doc.SetSectionView(true);
             s.doc.CurLayer = 3;
         }},
        {"layer back", [&] { s.doc.LayerBack(); }},
        {"section off", [&] { s.doc.SetSectionView(false); }},
        {"squeeze", [&] { s.doc.Voxel.Y_Squeeze = 0.7; }},
        {"lattice dimension", [&] { s.doc.Lattice.Lattice_Dim = 0.0012; }},
    };
    s.Render();
    for (const Change& c : changes) {
        const QImage before = s.Render();
        const int builds = s.doc.BoxBatchBuilds(), uploads = s.doc.BoxBatchUploads();
        c.apply();
        const QImage after = s.Render();
        EXPECT_FALSE(before == after) << c.name << " must show";
        EXPECT_EQ(s.doc.BoxBatchBuilds(), builds + 1) << c.name;
        EXPECT_EQ(s.doc.BoxBatchUploads(), uploads + 1) << c.name;
        if (c.sameAsCubes) {
            EXPECT_TRUE(SamePicture(Compare(RenderPerVoxel(s), after))) << c.name;
        }
        s.Render();
        EXPECT_EQ(s.doc.BoxBatchBuilds(), builds + 1) << c.name << ": an unchanged frame rebuilds nothing";
        EXPECT_EQ(s.doc.BoxBatchUploads(), uploads + 1) << c.name << ": nor copies anything";
    }
    // Tiling shows the same batch three by three by three times over.
    const int builds = s.doc.BoxBatchBuilds(), uploads = s.doc.BoxBatchUploads();
    s.doc.Tiled = true;
    s.view.ZoomExtents();
    EXPECT_TRUE(SamePicture(Compare(RenderPerVoxel(s), s.Render())));
    EXPECT_EQ(s.doc.BoxBatchBuilds(), builds);
    EXPECT_EQ(s.doc.BoxBatchUploads(), uploads);
    s.doc.Tiled = false;

    // A second view has a GL context of its own, and its own copy of the
    // batch, which follows changes as the first's does.
    HostedView other(W, H);
    ASSERT_TRUE(other.Show());
    other.view.AskedFastMode = true;
    int uploadsBefore = s.doc.BoxBatchUploads();
    QObject::connect(&other.view, &CQOpenGL::FindDims, &s.doc, &CQDM_Edit::GetDim);
    QObject::connect(&other.view, &CQOpenGL::DrawGL, [&](bool fast) { s.doc.DrawSceneView(fast); });
    for (CQOpenGL* v : {&s.view, &other.view}) {
        v->SetView(6);
        v->ZoomExtents();
    }
    for (bool edit : {false, true}) {
        if (edit) {
            uploadsBefore = s.doc.BoxBatchUploads();
            s.doc.Structure.Data[size_t(s.doc.IndexOf(0, 0, 5))] = 2;
        }
        const QImage first = s.Render(), second = other.Render();
        EXPECT_TRUE(first == second) << "edit " << edit;
        EXPECT_TRUE(SamePicture(Compare(RenderPerVoxel(s), second))) << "edit " << edit;
        EXPECT_EQ(s.doc.BoxBatchUploads(), uploadsBefore + (edit ? 2 : 1)) << "edit " << edit;
    }
}

// The edit grid covers every site of the current layer, filled translucent
// red where highlighted, outlines only elsewhere.
TEST(SceneDrawing, EditLayerGrid)
{
    DocScene s;
    ASSERT_TRUE(s.Show());
    MakeDoc(s.doc, 4, 4, 3);
    Put(s.doc, 0, 0, 1, 1);
    s.doc.SetSectionView(true);
    s.doc.CurLayer = 1;
    s.doc.Highlighted = {s.doc.IndexOf(3, 3, 1)};
    s.draw = [&] { s.doc.DrawSceneEdit(); };
    s.view.EnterFastMode(true);
    s.view.SetView(0);
    s.view.ZoomExtents();
    const QImage img = s.Render();
    SaveRender(img, "edit_layer");

    const ScreenProjector screen(s.view);
    const auto at = [&](int x, int y, double fx = 0, double fy = 0) {
        const QPoint c = screen.Pixel(s.doc.VoxelPosition(s.doc.IndexOf(x, y, 1)) + Vec3D<>(fx, fy, 0) * 0.001);
        if (fx == 0 && fy == 0) return img.pixel(c);
        // The darkest pixel around the point: a one-pixel line may fall beside it.
        QRgb darkest = qRgb(255, 255, 255);
        for (int dy = -1; dy <= 1; dy++)
            for (int dx = -1; dx <= 1; dx++)
                if (qGray(img.pixel(c + QPoint(dx, dy))) < qGray(darkest)) darkest = img.pixel(c + QPoint(dx, dy));
        return darkest;
    };
    const QRgb highlighted = at(3, 3), empty = at(1, 2);
    EXPECT_TRUE(ColorNear(empty, Qt::white)) << "an empty site is only outlined";
    EXPECT_GT(qRed(highlighted), qGreen(highlighted) + 10) << "highlight is reddish";
    EXPECT_LT(qGreen(highlighted), 250);
    // Every site's outline passes through its edge midpoints.
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) EXPECT_TRUE(ColorNear(at(x, y, 0.5, 0), Qt::black, 60)) << x << "," << y;
    // The voxel of the layer shows beneath its grid square.
    EXPECT_TRUE(ColorNear(at(0, 0), QColor(128, 128, 128), 10));
}

// Layer navigation: the side table, the movement table and the clamping.
TEST(LayerEditorState, ViewSidesLayersAndClamping)
{
    CQDM_Edit d;
    MakeDoc(d, 8, 5, 3);
    struct Side {
        void (CQDM_Edit::*slot)();
        int axis;
        bool flipped;
    };
    const Side sides[] = {{&CQDM_Edit::SetV2DTop, 3, false},  {&CQDM_Edit::SetV2DBottom, 3, true},
                          {&CQDM_Edit::SetV2DLeft, 2, true},  {&CQDM_Edit::SetV2DRight, 2, false},
                          {&CQDM_Edit::SetV2DFront, 1, false}, {&CQDM_Edit::SetV2DBack, 1, true}};
    for (const Side& side : sides) {
        d.CurLayer = 7;
        (d.*side.slot)();
        EXPECT_EQ(d.CurAxis, side.axis);
        EXPECT_EQ(d.ViewFlipped, side.flipped);
        EXPECT_EQ(d.CurLayer, std::min(7, d.AxisCount() - 1)) << "axis " << side.axis;
    }

    QSignalSpy redraws(&d, &CQDM_Edit::UpdateGLWindows);
    struct Move {
        bool flipped;
        int from;
        void (CQDM_Edit::*slot)();
        int to;
    };
    const Move moves[] = {
        {false, 1, &CQDM_Edit::LayerForward, 2}, {false, 2, &CQDM_Edit::LayerForward, 2},
        {false, 1, &CQDM_Edit::LayerBack, 0},    {false, 0, &CQDM_Edit::LayerBack, 0},
        {true, 1, &CQDM_Edit::LayerForward, 0},  {true, 0, &CQDM_Edit::LayerForward, 0},
        {true, 1, &CQDM_Edit::LayerBack, 2},     {true, 2, &CQDM_Edit::LayerBack, 2},
    };
    d.CurAxis = 3;
    for (const Move& m : moves) {
        d.ViewFlipped = m.flipped;
        d.CurLayer = m.from;
        (d.*m.slot)();
        EXPECT_EQ(d.CurLayer, m.to) << "flipped " << m.flipped << " from " << m.from;
    }
    EXPECT_EQ(redraws.count(), 8);

    d.ViewFlipped = false;
    d.CurLayer = 1;
    d.CtrlMouseRoll(true);
    EXPECT_EQ(d.CurLayer, 2) << "a positive roll comes forward, toward the top";
    d.CtrlMouseRoll(false);
    EXPECT_EQ(d.CurLayer, 1);

    // The section starts at the bottom layer seen from above; off keeps the rest.
    d.SetV2DFront();
    d.CurLayer = 4;
    d.SetSectionView(true);
    EXPECT_TRUE(d.SectionView);
    EXPECT_EQ(d.CurAxis, 3);
    EXPECT_EQ(d.CurLayer, 0);
    EXPECT_FALSE(d.ViewFlipped);
    d.SetV2DLeft();
    d.SetSectionView(false);
    EXPECT_FALSE(d.SectionView);
    EXPECT_EQ(d.CurAxis, 2);
    EXPECT_TRUE(d.ViewFlipped);

    // An axis without voxels leaves no valid layer.
    MakeDoc(d, 0, 0, 0);
    d.SetV2DTop();
    EXPECT_EQ(d.CurLayer, -1);

    const std::pair<void (CQDM_Edit::*)(), int> tools[] = {{&CQDM_Edit::SetDrawRectangle, 1},
                                                           {&CQDM_Edit::SetDrawCircle, 2},
                                                           {&CQDM_Edit::SetDrawBucket, 3},
                                                           {&CQDM_Edit::SetDrawPencil, 0}};
    for (const auto& t : tools) {
        (d.*t.first)();
        EXPECT_EQ(d.CurTool, t.second);
    }
}

// The smooth and the imported meshes are drawn in their colours, on their
// own and by the document when their flags are on, even with no voxels.
TEST(SceneDrawing, MeshesInTheirColours)
{
    DocScene s;
    ASSERT_TRUE(s.Show());
    MakeDoc(s.doc, 10, 10, 10);
    s.view.EnterFastMode(true);
    s.view.SetView(0);
    s.view.ZoomExtents();

    CMesh m;
    const CColor blue(0, 0, 1);
    m.AddFacet(Vec3D<>(-1, -1, 0), Vec3D<>(1, -1, 0), Vec3D<>(0, 1, 0), blue, blue, blue);
    m.Scale(Vec3D<>(1, 1, 1) * 0.01);
    m.Translate(s.doc.WorkspaceSize() / 2.0);
    m.CalcFaceNormals();
    m.CalcVertNormals();

    CImportedSubMesh part;
    part.Positions = {-1, -1, 0, 1, -1, 0, 0, 1, 0};
    for (float& p : part.Positions) p *= 0.01f;
    part.NumVertices = 3;
    const Vec3D<> mid = s.doc.WorkspaceSize() / 2.0;
    part.Translate(Vec3D<float>(float(mid.x), float(mid.y), float(mid.z)));

    struct Case {
        const char* name;
        std::function<void()> draw;
        QColor expected;
    };
    const Case cases[] = {
        {"smooth mesh, vertex colours", [&] { DrawMesh(m, false, true, false, true); }, Qt::blue},
        {"flat mesh, facet colour", [&] {
             CMesh flat = m;
             flat.DrawSmooth = false;
             flat.Facets[0].Color = CColor(0, 1, 0);
             DrawMesh(flat, false, true, false, true);
         }, Qt::green},
        {"ignoring colours keeps the current one", [&] {
             glColor3d(1, 0, 1);
             DrawMesh(m, false, true, true, true);
         }, Qt::magenta},
        {"wireframe leaves the inside empty", [&] { DrawMesh(m, false, false); }, Qt::white},
        {"imported part in red", [&] { DrawImportedSubMesh(part); }, Qt::red},
        {"document without voxels draws its smooth mesh", [&] {
             s.doc.SmoothMesh = std::make_unique<CMesh>(m);
             s.doc.ShowSmoothMesh = true;
             s.doc.ShowVoxels = false;
             s.doc.DrawSceneView();
         }, Qt::blue},
        {"smooth mesh hidden", [&] {
             s.doc.ShowSmoothMesh = false;
             s.doc.DrawSceneView();
         }, Qt::white},
        {"document draws its imported mesh", [&] {
             s.doc.ImportedMesh.reset(new CImportedMesh);
             s.doc.ImportedMesh->Parts = {part};
             s.doc.ImportedMesh->Loaded = true;
             s.doc.ShowMesh = true;
             s.doc.DrawSceneView();
         }, Qt::red},
        {"imported mesh not loaded", [&] {
             s.doc.ImportedMesh->Loaded = false;
             s.doc.DrawSceneView();
         }, Qt::white},
    };
    for (const Case& c : cases) {
        s.draw = c.draw;
        EXPECT_TRUE(ColorNear(s.Render().pixel(Centre), c.expected)) << c.name;
    }
}

// A click through a deep column names more voxels than a small selection
// buffer holds; the nearest, drawn last, must still be the one picked.
TEST(SceneDrawing, PickingThroughADeepColumnReturnsTheNearestVoxel)
{
    DocScene s;
    ASSERT_TRUE(s.Show());
    const int depth = 300;
    MakeDoc(s.doc, 3, 1, depth);
    const int solid = s.doc.AddMaterial("Solid");
    ASSERT_GT(solid, 0);
    s.doc.LinkDisplayEntriesToPalette();
    for (int z = 0; z < depth; z++) Put(s.doc, 0, 0, z, solid);
    s.draw = [&] { DrawVoxelRange(s.doc, -5, 99, -5, 99, -5, depth + 5); };
    QObject::connect(&s.view, &CQOpenGL::WantGLIndex, [](bool* yn) { *yn = true; });
    s.view.SetView(0);
    s.view.ZoomExtents();
    s.Render();
    const ScreenProjector screen(s.view);
    EXPECT_EQ(s.view.PickAt(screen.Pixel(s.doc.VoxelPosition(s.doc.IndexOf(0, 0, 0)))), s.doc.IndexOf(0, 0, depth - 1));
}
