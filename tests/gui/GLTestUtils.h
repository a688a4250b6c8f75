// Helpers of the tests that render with real OpenGL: a hosted view, pixel
// comparison and the pixel of a scene point.
#ifndef KUBRIX_TESTS_GL_TEST_UTILS_H
#define KUBRIX_TESTS_GL_TEST_UTILS_H

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glu.h>

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QtTest/QTest>

#include <cstdlib>

#include "gui/view/QOpenGL.h"

// The view sits in a host window, as in the application: a top-level
// QGLWidget gets its native window before it can be sized.
struct HostedView {
    QWidget host;
    CQOpenGL view{QGLFormat(), &host};

    HostedView(int W, int H)
    {
        host.setFixedSize(W, H);
        view.setGeometry(0, 0, W, H);
    }
    bool Show()
    {
        host.show();
        return QTest::qWaitForWindowExposed(&host) && view.size() == host.size();
    }
    QImage Render()
    {
        view.updateGL();
        return view.grabFrameBuffer();
    }
};

inline ::testing::AssertionResult ColorNear(QRgb got, QColor want, int tol = 3)
{
    if (std::abs(qRed(got) - want.red()) <= tol && std::abs(qGreen(got) - want.green()) <= tol
        && std::abs(qBlue(got) - want.blue()) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << qRed(got) << ", " << qGreen(got) << ", " << qBlue(got)
                                         << ") expected (" << want.red() << ", " << want.green() << ", "
                                         << want.blue() << ")";
}

// Widget pixels of scene points in a view's last frame (its matrices are
// still those of that frame).
class ScreenProjector {
public:
    explicit ScreenProjector(CQOpenGL& view) : Height(view.height())
    {
        view.makeCurrent();
        glGetIntegerv(GL_VIEWPORT, Viewport);
        glGetDoublev(GL_MODELVIEW_MATRIX, ModelView);
        glGetDoublev(GL_PROJECTION_MATRIX, Projection);
    }
    QPoint Pixel(const Vec3D<>& p) const
    {
        GLdouble x = -1, y = -1, z;
        EXPECT_TRUE(gluProject(p.x, p.y, p.z, ModelView, Projection, Viewport, &x, &y, &z));
        return QPoint(int(x), Height - 1 - int(y));
    }
    // The same point in continuous image coordinates: pixel (i, j) covers
    // [i, i + 1) x [j, j + 1), y down.
    QPointF PixelF(const Vec3D<>& p) const
    {
        GLdouble x = -1, y = -1, z;
        EXPECT_TRUE(gluProject(p.x, p.y, p.z, ModelView, Projection, Viewport, &x, &y, &z));
        return QPointF(x, Height - y);
    }

private:
    int Height;
    GLint Viewport[4];
    GLdouble ModelView[16], Projection[16];
};

// Keeps a picture for a person to look at when KUBRIX_RENDER_DIR is set.
inline void SaveRender(const QImage& img, const QString& name)
{
    if (qEnvironmentVariableIsSet("KUBRIX_RENDER_DIR"))
        img.save(qEnvironmentVariable("KUBRIX_RENDER_DIR") + "/" + name + ".png");
}

#endif
