// The 3D view and the drawing primitives, with real rendering (Mesa under Xvfb).
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glu.h>

#include <QImageReader>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <cmath>
#include <functional>

#include "gui/view/GL_Utils.h"
#include "gui/view/QOpenGL.h"

#include "GLTestUtils.h"

namespace {

constexpr int W = 400, H = 300;
const QPoint Centre(W / 2, H / 2);

// A view with an owner that answers FindDims and draws through a callback.
struct Scene : HostedView {
    Vec3D<> dims{1, 1, 1}, offset;
    std::function<void()> draw;
    int drawCount = 0;

    explicit Scene(bool connectDims = true) : HostedView(W, H)
    {
        if (connectDims)
            QObject::connect(&view, &CQOpenGL::FindDims, [this](Vec3D<>* d, Vec3D<>* o) {
                *d = dims;
                *o = offset;
            });
        QObject::connect(&view, &CQOpenGL::DrawGL, [this](bool) {
            ++drawCount;
            if (draw) draw();
        });
    }
    void WantIndex()
    {
        QObject::connect(&view, &CQOpenGL::WantGLIndex, [](bool* yn) { *yn = true; });
    }
};

void Drag(QWidget* w, Qt::MouseButton button, Qt::KeyboardModifiers mods, QPoint from, QPoint to)
{
    QMouseEvent press(QEvent::MouseButtonPress, from, button, button, mods);
    QApplication::sendEvent(w, &press);
    QMouseEvent move(QEvent::MouseMove, to, Qt::NoButton, button, mods);
    QApplication::sendEvent(w, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, to, button, Qt::NoButton, mods);
    QApplication::sendEvent(w, &release);
}

void Wheel(QWidget* w, int delta, Qt::KeyboardModifiers mods)
{
    QWheelEvent e(QPointF(Centre), QPointF(w->mapToGlobal(Centre)), QPoint(), QPoint(0, delta), Qt::NoButton, mods,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

const Vec3D<> Lo(0.2, 0.2, 0.2), Hi(0.8, 0.8, 0.8), Mid(0.5, 0.5, 0.5);

}  // namespace

// In fast mode (unlit, unblended) a primitive's pixel is exactly the colour
// that was in force when it was drawn.
TEST(DrawingPrimitives, ColourAtCentreOfFittedView)
{
    struct Case {
        const char* name;
        std::function<void()> draw;
        QColor expected;
    };
    const Case cases[] = {
        {"box in its colour", [] { DrawBox(Lo, Hi, true, false, 0, GLColor(1, 0, 0, 1)); }, Qt::red},
        {"box keeps current colour",
         [] {
             glColor4d(0, 1, 0, 1);
             DrawBox(Lo, Hi, true, false, 0, GLColor());
         },
         Qt::green},
        {"one component out of range keeps current colour",
         [] {
             glColor4d(0, 0, 1, 1);
             DrawBox(Lo, Hi, true, false, 0, GLColor(0.2, 1.5, 0.2, 1));
         },
         Qt::blue},
        {"sphere", [] { DrawSphereAt(Mid, 0.3, Vec3D<>(1, 1, 1), GLColor(1, 1, 0, 1)); }, Qt::yellow},
        {"cylinder",
         [] {
             DrawCylinderBetween(Vec3D<>(0.5, 0.5, 0), Vec3D<>(0.5, 0.5, 1), 0.3, Vec3D<>(1, 1, 1), true, true, 1,
                                 GLColor(0, 1, 1, 1));
         },
         Qt::cyan},
        {"box of zero alpha is not drawn", [] { DrawBox(Lo, Hi, true, false, 0, GLColor(1, 0, 0, 0)); },
         Qt::white},
        {"flat square facing the camera",
         [] {
             // The top view looks down z, so a square in z faces it.
             DrawSquareAt(Mid, 0.6, Vec3D<>(0, 0, 1), Vec3D<>(1, 1, 1), true, 1, GLColor(1, 0, 1, 1));
         },
         Qt::magenta},
    };
    Scene s;
    ASSERT_TRUE(s.Show());
    s.view.EnterFastMode(true);
    s.view.SetView(0);
    for (const Case& c : cases) {
        s.draw = c.draw;
        EXPECT_TRUE(ColorNear(s.Render().pixel(Centre), c.expected)) << c.name;
    }
}

// With lighting on, a red cube is shaded red: its visible faces differ in
// brightness but stay red.
TEST(DrawingPrimitives, LitCubeIsShadedInItsColour)
{
    Scene s;
    ASSERT_TRUE(s.Show());
    s.draw = [] { DrawBox(Lo, Hi, true, false, 0, GLColor(0.8, 0.1, 0.1, 1)); };
    const QImage img = s.Render();
    SaveRender(img, "lit_cube");

    // Project the centres of the three faces seen from the default camera.
    const ScreenProjector screen(s.view);
    int minRed = 255, maxRed = 0;
    for (const Vec3D<>& f : {Vec3D<>(0.5, 0.5, 0.8), Vec3D<>(0.5, 0.2, 0.5), Vec3D<>(0.2, 0.5, 0.5),
                             Vec3D<>(0.8, 0.5, 0.5), Vec3D<>(0.5, 0.8, 0.5)}) {
        const QPoint p = screen.Pixel(f);
        if (!img.rect().contains(p)) continue;
        const QRgb px = img.pixel(p);
        if (px == qRgb(255, 255, 255)) continue;  // hidden face: the nearer face shows elsewhere
        if (qRed(px) < 2 * std::max(qGreen(px), qBlue(px))) continue;  // not this cube's face pixel
        minRed = std::min(minRed, qRed(px));
        maxRed = std::max(maxRed, qRed(px));
    }
    EXPECT_GT(maxRed, 120);
    EXPECT_GT(maxRed - minRed, 10) << "faces are not shaded differently";
    const QRgb c = img.pixel(Centre);
    EXPECT_GT(qRed(c), 2 * qGreen(c));
    EXPECT_GT(qRed(c), 2 * qBlue(c));
}

// Each view compiles its own lists: a second context cannot call the first's.
TEST(DrawingPrimitives, EachViewBuildsItsOwnLists)
{
    // Each shown before the next exists: a GL widget created while another
    // window is being shown can get its geometry reset by X.
    Scene a;
    ASSERT_TRUE(a.Show());
    Scene b;
    ASSERT_TRUE(b.Show());
    if (b.view.WindowIndex >= GL_MAX_CACHED_VIEWS) GTEST_SKIP() << "too many views in this process to use the caches";
    for (Scene* s : {&a, &b}) {
        s->view.EnterFastMode(true);
        s->draw = [] {
            DrawBoxAt(Mid, 0.5, Vec3D<>(1, 1, 1), true, false, 0, GLColor(1, 0, 0, 1));
            DrawSphereAt(Vec3D<>(0.5, 0.5, 0.9), 0.05);
        };
    }
    EXPECT_TRUE(ColorNear(a.Render().pixel(Centre), Qt::red));
    EXPECT_TRUE(ColorNear(b.Render().pixel(Centre), Qt::red));
    EXPECT_TRUE(ColorNear(a.Render().pixel(Centre), Qt::red));
}

// Every primitive, in both the drawing and the picking pass, leaves no GL error.
TEST(DrawingPrimitives, AllPrimitivesDrawWithoutGLError)
{
    Scene s;
    s.WantIndex();
    ASSERT_TRUE(s.Show());
    GLenum err = GL_NO_ERROR;
    // Spread out, so that the saved picture shows each shape.
    auto at = [](double x, double y, const std::function<void()>& unitShape) {
        glPushMatrix();
        glTranslated(x, y, 0.1);
        glScaled(0.15, 0.15, 0.15);
        unitShape();
        glPopMatrix();
    };
    s.draw = [&] {
        glLoadName(1);
        glColor4d(0.3, 0.5, 0.8, 1);
        at(0.15, 0.15, DrawCube);
        at(0.5, 0.15, DrawCubeWire);
        at(0.85, 0.15, DrawSphere);
        at(0.15, 0.5, [] { DrawCylinder(0.001); });
        at(0.5, 0.5, [] { DrawCylinderOutline(1); });
        at(0.85, 0.5, DrawPoint);
        at(0.15, 0.85, [] { DrawDisc(true, 2, GLColor(0, 1, 0, 0.5)); });
        at(0.5, 0.85, [] { DrawSquare(false, 0); });
        DrawBoxAt(Vec3D<>(0.85, 0.85, 0.1), 0.1, Vec3D<>(1, 2, 1), true, true, 1);
        DrawBox(Vec3D<>(0.1, 0.1, 0.6), Vec3D<>(0.3, 0.3, 0.8), true, true, 2, GLColor(0.9, 0.6, 0.2, 1));
        DrawCylinderBetween(Vec3D<>(0.4, 0.4, 0.5), Vec3D<>(0.6, 0.6, 0.9), 0.08, 0.03, Vec3D<>(1, 1, 1), true, true,
                            2, GLColor(0.8, 0.8, 0.2, 1));
        DrawCylinderBetween(Hi, Hi, 0.1, Vec3D<>(1, 1, 1));  // zero length
        DrawArrow(Vec3D<>(0.9, 0.1, 0.5), Vec3D<>(0.9, 0.1, 0.9), GLColor(0.2, 0.2, 1, 1));
        DrawArrowVec(Vec3D<>(0.9, 0.4, 0.9), Vec3D<>(0, 0, -0.4));  // straight down: rotation axis fallback
        DrawLineArrow(Vec3D<>(0.1, 0.9, 0.5), Vec3D<>(0.4, 0.9, 0.9), 2, GLColor(1, 0, 0, 1));
        DrawDiscAt(Vec3D<>(0.7, 0.9, 0.7), 0.1, Vec3D<>(1, 0, 0), Vec3D<>(1, 1, 1), true, 1, GLColor(0.5, 0.2, 0.7, 1));
        DrawSphereAt(Vec3D<>(0.5, 0.1, 0.7), 0.08, Vec3D<>(1, 1, 2), GLColor(0.2, 0.7, 0.2, 1));
        DrawFlatRect(Vec3D<>(0.5, 0, 0), Vec3D<>(0.5, 1, 1), true, 1, GLColor(0.6, 0.3, 0.3, 0.3));
        if (err == GL_NO_ERROR) err = glGetError();
    };
    const QImage img = s.Render();
    if (qEnvironmentVariableIsSet("KUBRIX_RENDER_DIR"))
        img.save(qEnvironmentVariable("KUBRIX_RENDER_DIR") + "/all_primitives.png");
    EXPECT_EQ(err, GLenum(GL_NO_ERROR));
    QTest::mouseClick(&s.view, Qt::LeftButton, Qt::NoModifier, Centre);
    EXPECT_EQ(err, GLenum(GL_NO_ERROR));
    s.view.makeCurrent();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Two named boxes overlap under the centre; the one nearer the camera wins,
// whatever the drawing order. Top view looks down z, bottom view up z.
TEST(OpenGLView, PickingReturnsNearerNameOrMinusOne)
{
    struct Case {
        int view;
        bool highFirst;
        int expected;
    };
    const int High = 5, Low = 100000007;
    const Case cases[] = {{0, true, High}, {0, false, High}, {1, true, Low}, {1, false, Low}};
    Scene s;
    s.WantIndex();
    int picked = -2;
    QObject::connect(&s.view, &CQOpenGL::MousePressIndex, [&](int i) { picked = i; });
    ASSERT_TRUE(s.Show());
    for (const Case& c : cases) {
        s.view.SetView(c.view);
        s.draw = [&] {
            auto high = [] {
                glLoadName(High);
                DrawBox(Vec3D<>(0.2, 0.2, 0.6), Vec3D<>(0.8, 0.8, 0.9));
            };
            auto low = [] {
                glLoadName(Low);
                DrawBox(Vec3D<>(0.2, 0.2, 0.1), Vec3D<>(0.8, 0.8, 0.4));
            };
            if (c.highFirst) {
                high();
                low();
            } else {
                low();
                high();
            }
        };
        s.Render();
        QTest::mouseClick(&s.view, Qt::LeftButton, Qt::NoModifier, Centre);
        EXPECT_EQ(picked, c.expected) << "view " << c.view << (c.highFirst ? " high first" : " low first");
        picked = -2;
        QTest::mouseClick(&s.view, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
        EXPECT_EQ(picked, -1) << "background, view " << c.view;
    }
}

// The point under a left press lies on the surface seen there; the background gives the origin.
TEST(OpenGLView, PressReportsPointOnSurface)
{
    Scene s;
    QObject::connect(&s.view, &CQOpenGL::WantCoord3D, [](bool* yn) { *yn = true; });
    Vec3D<> got(-9, -9, -9);
    bool ctrl = false;
    QObject::connect(&s.view, &CQOpenGL::LMouseDown, [&](float x, float y, float z, bool c) {
        got = Vec3D<>(x, y, z);
        ctrl = c;
    });
    ASSERT_TRUE(s.Show());
    s.view.SetView(0);
    s.draw = [] { DrawBox(Vec3D<>(0.2, 0.2, 0.1), Vec3D<>(0.8, 0.8, 0.7)); };
    s.Render();
    QTest::mouseClick(&s.view, Qt::LeftButton, Qt::ControlModifier, Centre);
    EXPECT_NEAR(got.x, 0.5, 0.01);
    EXPECT_NEAR(got.y, 0.5, 0.01);
    EXPECT_NEAR(got.z, 0.7, 0.01);
    EXPECT_TRUE(ctrl);
    QTest::mouseClick(&s.view, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    EXPECT_EQ(got, Vec3D<>());
    EXPECT_FALSE(ctrl);
}

// Nobody answers FindDims: fit, projection and picking still give a defined view.
TEST(OpenGLView, EmptySceneGivesDefinedView)
{
    for (int view : {6, 0, 4}) {
        Scene s(false);
        s.WantIndex();
        int picked = -2;
        QObject::connect(&s.view, &CQOpenGL::MousePressIndex, [&](int i) { picked = i; });
        ASSERT_TRUE(s.Show());
        s.view.SetView(view);
        s.Render();
        QTest::mouseClick(&s.view, Qt::LeftButton, Qt::NoModifier, Centre);
        EXPECT_EQ(picked, -1);
        EXPECT_TRUE(std::isfinite(s.view.Zoom) && s.view.Zoom > 0) << "view " << view;
        s.view.makeCurrent();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "view " << view;
    }
}

// The first frame fits the scene although nobody asked for it.
TEST(OpenGLView, FirstFrameFitsTheView)
{
    Scene s;
    s.dims = Vec3D<>(4, 2, 1);
    s.offset = Vec3D<>(1, 1, 1);
    EXPECT_FALSE(s.view.Fitted);
    ASSERT_TRUE(s.Show());
    s.Render();
    EXPECT_TRUE(s.view.Fitted);
    const double aspect = double(W) / H;
    EXPECT_FLOAT_EQ(s.view.Zoom, float(std::max(100 * 4 / aspect, 100.0)));
    EXPECT_FLOAT_EQ(s.view.CamTarget[0], 3);
    EXPECT_FLOAT_EQ(s.view.CamTarget[1], 2);
    EXPECT_FLOAT_EQ(s.view.CamTarget[2], 1.5);

    // Re-targeting without a re-zoom keeps zoom and pan.
    s.view.PanX = 0.5f;
    Vec3D<> target(7, 8, 9);
    s.view.GLCenterView(false, &target);
    EXPECT_EQ(s.view.CamTarget[0], 7);
    EXPECT_EQ(s.view.CamTarget[2], 9);
    EXPECT_EQ(s.view.PanX, 0.5f);
    EXPECT_FLOAT_EQ(s.view.Zoom, float(std::max(100 * 4 / aspect, 100.0)));
}

// The overlay pass draws in pixels, origin at the top left, y downwards, unlit.
TEST(OpenGLView, OverlayDrawsInPixelsFromTopLeft)
{
    Scene s;
    QObject::connect(&s.view, &CQOpenGL::DrawGLOverlay, [] {
        glColor4d(0, 0, 1, 1);
        glBegin(GL_QUADS);
        glVertex2d(10, 20);
        glVertex2d(50, 20);
        glVertex2d(50, 40);
        glVertex2d(10, 40);
        glEnd();
    });
    ASSERT_TRUE(s.Show());
    const QImage img = s.Render();
    EXPECT_TRUE(ColorNear(img.pixel(30, 30), Qt::blue));
    EXPECT_TRUE(ColorNear(img.pixel(30, H - 30), Qt::white));
    EXPECT_TRUE(ColorNear(img.pixel(60, 30), Qt::white));
}

// Every standard view sets its angles and fits; selecting it again changes nothing.
TEST(OpenGLView, StandardViewsAndReselection)
{
    struct Case {
        int view;
        float rotX, rotZ;
        double zoom;
    };
    const double a = double(W) / H;
    const Case cases[] = {
        {0, 0, 0, std::max(4 / a, 2.0) / 1.95},     {1, 180, 180, std::max(4 / a, 2.0) / 1.95},
        {2, 270, 0, std::max(4 / a, 1.0) / 1.95},   {3, 270, 180, std::max(4 / a, 1.0) / 1.95},
        {4, 270, 270, std::max(2 / a, 1.0) / 1.95}, {5, 270, 90, std::max(2 / a, 1.0) / 1.95},
        {6, 280, 210, std::max(100 * 4 / a, 100.0)},
    };
    Scene s;
    s.dims = Vec3D<>(4, 2, 1);
    ASSERT_TRUE(s.Show());
    s.view.SetView(0);  // leave the start-up view so that 6 is a change too
    for (const Case& c : cases) {
        s.view.SetView(c.view);
        EXPECT_EQ(s.view.CurView, c.view);
        EXPECT_EQ(s.view.RotX, c.rotX) << "view " << c.view;
        EXPECT_EQ(s.view.RotZ, c.rotZ) << "view " << c.view;
        EXPECT_FLOAT_EQ(s.view.Zoom, float(c.zoom)) << "view " << c.view;

        s.view.PanX = 0.25f;
        s.view.Zoom = 7;
        s.view.FOV = 42;
        s.view.RotX = 300;
        s.view.SetView(c.view);
        EXPECT_EQ(s.view.PanX, 0.25f) << "view " << c.view;
        EXPECT_EQ(s.view.Zoom, 7);
        EXPECT_EQ(s.view.FOV, 42);
        EXPECT_EQ(s.view.RotX, 300);
    }
}

// Orbiting (right drag, perspective) clamps RotX to [180, 360] and wraps RotZ
// into [0, 360); the left button never moves the camera.
TEST(OpenGLView, OrbitClampsAndWraps)
{
    struct Case {
        Qt::MouseButton button;
        QPoint from, to;
        float rotX, rotZ;
    };
    const Case cases[] = {
        {Qt::RightButton, {200, 150}, {200, 180}, 310, 210},  // dy 0.1
        {Qt::RightButton, {200, 50}, {200, 200}, 360, 210},   // 280 + 150 stops at 360
        {Qt::RightButton, {200, 250}, {200, 100}, 180, 210},  // 280 - 150 stops at 180
        {Qt::MiddleButton, {100, 150}, {200, 150}, 280, 285}, // dx 0.25
        {Qt::RightButton, {100, 150}, {300, 150}, 280, 0},    // 210 + 150 wraps to 0
        {Qt::RightButton, {350, 150}, {50, 150}, 280, 345},   // 210 - 225 wraps to 345
        {Qt::LeftButton, {100, 50}, {300, 250}, 280, 210},
    };
    for (const Case& c : cases) {
        Scene s;
        ASSERT_TRUE(s.Show());
        s.Render();
        Drag(&s.view, c.button, Qt::NoModifier, c.from, c.to);
        EXPECT_NEAR(s.view.RotX, c.rotX, 1e-3) << c.from.x() << "," << c.from.y() << " -> " << c.to.x() << ","
                                               << c.to.y();
        EXPECT_NEAR(s.view.RotZ, c.rotZ, 1e-3) << c.from.x() << "," << c.from.y() << " -> " << c.to.x() << ","
                                               << c.to.y();
    }
}

// Shift-drag changes FOV by 50 per widget height and keeps it within [5, 90].
TEST(OpenGLView, ShiftDragKeepsFovInRange)
{
    struct Case {
        std::vector<int> dys;  // successive vertical drags in pixels
        float fov;
    };
    const Case cases[] = {
        {{60}, 40}, {{-60}, 20}, {{600}, 90}, {{-600}, 5}, {{-600, 60}, 15}, {{600, -60}, 80},
    };
    for (const Case& c : cases) {
        Scene s;
        ASSERT_TRUE(s.Show());
        for (int dy : c.dys) Drag(&s.view, Qt::RightButton, Qt::ShiftModifier, {200, 150}, {200, 150 + dy});
        EXPECT_NEAR(s.view.FOV, c.fov, 1e-3) << "first drag " << c.dys[0];
    }
}

// The wheel zooms and redraws, except while auto-redraw runs; with Ctrl it only
// reports. Escape is reported, other keys are not.
TEST(OpenGLView, WheelAndKeys)
{
    Scene s;
    std::vector<bool> rolls;
    QObject::connect(&s.view, &CQOpenGL::CtrlWheelRoll, [&](bool p) { rolls.push_back(p); });
    ASSERT_TRUE(s.Show());
    s.Render();
    const float z0 = s.view.Zoom;
    int draws = s.drawCount;

    s.view.StartAutoRedraw(100000);
    Wheel(&s.view, 120, Qt::NoModifier);
    EXPECT_FLOAT_EQ(s.view.Zoom, z0 * 1.05f);
    EXPECT_EQ(s.drawCount, draws);
    s.view.StopAutoRedraw();

    Wheel(&s.view, -120, Qt::NoModifier);
    EXPECT_FLOAT_EQ(s.view.Zoom, z0);
    EXPECT_EQ(s.drawCount, draws + 1);

    Wheel(&s.view, 120, Qt::ControlModifier);
    Wheel(&s.view, -120, Qt::ControlModifier);
    EXPECT_FLOAT_EQ(s.view.Zoom, z0);
    EXPECT_EQ(rolls, (std::vector<bool>{true, false}));

    int escapes = 0;
    QObject::connect(&s.view, &CQOpenGL::PressedEscape, [&] { ++escapes; });
    QTest::keyClick(&s.view, Qt::Key_A);
    QTest::keyClick(&s.view, Qt::Key_Escape);
    EXPECT_EQ(escapes, 1);
}

// A screenshot is a JPEG of the view's size; automatic frames go where the owner says.
TEST(OpenGLView, ScreenshotsSaveJpeg)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Scene s;
    ASSERT_TRUE(s.Show());
    s.draw = [] { DrawBox(Lo, Hi, true, false, 0, GLColor(1, 0, 0, 1)); };
    s.Render();
    const QString shot = dir.filePath("shot.jpg");
    s.view.GlSaveScreenShot(shot);
    QImageReader reader(shot);
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    EXPECT_EQ(reader.size(), QSize(W, H));

    // Frames: saved only while the owner wants them and gives a path.
    bool want = false;
    QString path;
    QObject::connect(&s.view, &CQOpenGL::WantAutoSaveFrames, [&](bool* yn) { *yn = want; });
    QObject::connect(&s.view, &CQOpenGL::GetFrameFilePath, [&](QString* p) { *p = path; });
    path = dir.filePath("frame0.jpg");
    s.Render();
    EXPECT_FALSE(QFile::exists(path));
    want = true;
    path.clear();
    s.Render();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
    path = dir.filePath("frame1.jpg");
    s.Render();
    QImage frame(path);
    ASSERT_FALSE(frame.isNull());
    // The frame is the rendered picture, red box in the middle.
    EXPECT_GT(qRed(frame.pixel(Centre)), 2 * qGreen(frame.pixel(Centre)));
}
