// The simulation display drawn with real OpenGL (Mesa under Xvfb): a colour
// mode's colours on screen and the colour legend.
#include <gtest/gtest.h>

#include <functional>

#include "../core/SimTestUtil.h"
#include "GLTestUtils.h"
#include "core/sim/VXS_SimView.h"
#include "gui/view/QDM_Edit.h"
#include "gui/view/SimViewDraw.h"

namespace {

constexpr int W = 320, H = 320;

// A bar of three voxels simulated from a document shown in a view; the
// frame draws the simulation display.
struct SimScene : HostedView {
    CQDM_Edit doc;
    CVX_Environment env;
    CVX_Sim sim;
    CVXS_SimView display{&sim};
    bool legend = false;

    SimScene() : HostedView(W, H)
    {
        view.AskedFastMode = true;
        QObject::connect(&view, &CQOpenGL::FindDims, &doc, &CQDM_Edit::GetDim);
        QObject::connect(&view, &CQOpenGL::DrawGL, [this](bool) {
            DrawSimView(display);
            if (legend) DrawSimColorLegend(display, &view);
        });
        doc.InitDocument(0.01, 3, 1, 1);
        doc.ResetPalette();
        const int m = doc.AddMaterial(SimMaterial());
        doc.LinkDisplayEntriesToPalette();
        doc.Voxel.Shape = CVX_Voxel::BOX;
        for (int i = 0; i < 3; ++i) doc.SetVoxelValue(i, m);
        env.pObj = &doc;
        env.GravEnabled = env.FloorEnabled = env.TempEnabled = false;
    }
};

}  // namespace

// Kinetic-energy colouring: each voxel over the fastest one, blue (still),
// green (half) and red (fastest), as boxes and as the deformed skin.
TEST(SimViewDrawing, KineticEnergyColours)
{
    SimScene s;
    ASSERT_TRUE(s.sim.ImportModel(&s.env));
    ASSERT_TRUE(s.Show());
    s.view.EnterFastMode(true);  // unlit: a pixel is exactly the drawn colour
    s.view.SetView(0);
    s.view.ZoomExtents();
    ASSERT_TRUE(s.display.BuildSurfaces(s.sim));
    // at rest, and velocities (u, u, 0) and (2u, 0, 0): kinetic energies
    // 0, 1 and 2 parts
    const double a = 1e-3 * s.sim.Voxels[1].Mass();
    s.sim.Voxels[1].Momentum = Vec3D<>(a, a, 0);
    s.sim.Voxels[2].Momentum = Vec3D<>(2 * a, 0, 0);
    ASSERT_EQ(s.sim.Voxels[2].KineticEnergy(), 2 * s.sim.Voxels[1].KineticEnergy());
    s.display.SetColorMode(CVXS_SimView::COLOR_KINETIC);
    s.display.Publish(s.sim);
    const QColor want[3] = {Qt::blue, Qt::green, Qt::red};
    for (int style : {CVXS_SimView::STYLE_DISCRETE, CVXS_SimView::STYLE_DEFORMED}) {
        s.display.VoxelStyle = style;
        s.display.StatsWanted = false;
        const QImage img = s.Render();
        SaveRender(img, QString("sim_kinetic_%1").arg(style));
        const ScreenProjector p(s.view);
        for (int i = 0; i < 3; ++i) {
            const Vec3D<> top = s.sim.Voxels[size_t(i)].Pos + Vec3D<>(0, 0, 0.005);
            EXPECT_TRUE(ColorNear(img.pixel(p.Pixel(top)), want[i])) << "style " << style << " voxel " << i;
        }
        EXPECT_TRUE(s.display.StatsWanted);  // drawing asks for fresh statistics
        // boxes and skin facets carry the lattice index as pick name
        EXPECT_EQ(s.view.PickAt(p.Pixel(s.sim.Voxels[2].Pos + Vec3D<>(0, 0, 0.005))), s.sim.SimToLattice[2]);
    }
    // disabled: nothing drawn where the voxels were
    s.display.SetViewMode(CVXS_SimView::VIEW_DISABLED);
    const QImage img = s.Render();
    const ScreenProjector p(s.view);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(ColorNear(img.pixel(p.Pixel(s.sim.Voxels[size_t(i)].Pos)), want[i], 60)) << i;
}

// The legend: a bar from red at the top through green to blue at the bottom
// at the left of the view, with black values beside it; colourings without a
// scale show none.
TEST(SimViewDrawing, ColourLegend)
{
    SimScene s;
    ASSERT_TRUE(s.sim.ImportModel(&s.env));
    ASSERT_TRUE(s.Show());
    s.view.EnterFastMode(true);
    s.view.SetView(0);
    s.view.ZoomExtents();
    ASSERT_TRUE(s.display.BuildSurfaces(s.sim));
    s.sim.Voxels[2].Momentum = Vec3D<>(1e-3 * s.sim.Voxels[2].Mass(), 0, 0);
    s.legend = true;
    struct Case {
        int Mode;
        bool Shown;
    } cases[] = {{CVXS_SimView::COLOR_KINETIC, true}, {CVXS_SimView::COLOR_TYPE, false}};
    for (const Case& c : cases) {
        s.display.SetColorMode(c.Mode);
        s.display.Publish(s.sim);
        const QImage img = s.Render();
        SaveRender(img, QString("sim_legend_%1").arg(c.Mode));
        const struct {
            int Y;
            QColor Want;
        } bar[] = {{11, Qt::red}, {60, Qt::yellow}, {110, Qt::green}, {160, Qt::cyan}, {209, Qt::blue}};
        for (const auto& b : bar)
            EXPECT_EQ(ColorNear(img.pixel(25, b.Y), b.Want, 8), c.Shown) << c.Mode << " y " << b.Y;
        int dark = 0;  // text pixels of the top value, right of the bar and above the object
        for (int y = 0; y < 40; ++y)
            for (int x = 50; x < 160; ++x) dark += qGray(img.pixel(x, y)) < 60;
        EXPECT_EQ(dark > 20, c.Shown) << c.Mode << ": " << dark;
    }
}
