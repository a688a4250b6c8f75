// CQOpenGL (see QOpenGL.h): projection and lights, fast mode, mouse and
// keyboard navigation, picking passes, the axes and screenshots.
#include "gui/view/QOpenGL.h"

#include <GL/glu.h>

#include <QElapsedTimer>
#include <QFileDialog>
#include <QImage>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "gui/model/QFileChoice.h"
#include "gui/view/GL_Utils.h"

namespace {

// Every view takes the next number; it selects the view's display-list slot.
int ViewCounter = 0;

struct StandardView {
    float RotX, RotZ;
    int TriadX, TriadY, TriadZ;  // triad shift in units of the scene's extent
};

// The triad moves towards the viewer so the scene never hides it.
const StandardView StandardViews[7] = {
    {0, 0, 0, 0, 1},    {180, 180, 0, 0, -1}, {270, 0, 0, -1, 0}, {270, 180, 0, 1, 0},
    {270, 270, 1, 0, 0}, {270, 90, -1, 0, 0},  {280, 210, 0, 0, 0},
};

constexpr int PerspectiveView = 6;
constexpr int SelectBufferSize = 512;

CGLLight MakeLight(unsigned int id, const int diffuse[3], const int specular[3], float dx, float dy, float dz)
{
    CGLLight l;
    for (int i = 0; i < 3; i++) {
        l.Diffuse[i] = diffuse[i] / 255.0f;
        l.Specular[i] = specular[i] / 255.0f;
    }
    l.Diffuse[3] = l.Specular[3] = 1;
    l.Direction[0] = dx;
    l.Direction[1] = dy;
    l.Direction[2] = dz;
    l.W = 1;
    l.LightID = id;
    return l;
}

}  // namespace

std::function<QMessageBox::StandardButton(const QString&, const QString&)> CQOpenGL::QuestionHook;

CQOpenGL::CQOpenGL(const QGLFormat& format, QWidget* parent)
    : QGLWidget(format, parent),
      WindowIndex(ViewCounter++),
      DrawBoundingBox(false),
      AxesVisible(false),
      RedrawTimer(nullptr),
      AutoRedrawOn(false),
      Drawing(false),
      CurView(0),
      PanX(0),
      PanY(0),
      RotX(0),
      RotZ(0),
      CamTarget{0, 0, 0},
      FOV(0),
      Zoom(0),
      PickDepth(0),
      Fitted(false),
      FastMode(false),
      AskedFastMode(false)
{
    // Start in the perspective view with its defaults.
    CurView = PerspectiveView;
    RotX = StandardViews[PerspectiveView].RotX;
    RotZ = StandardViews[PerspectiveView].RotZ;
    FOV = 30;
    Zoom = 1;
    GLCenterView(true);
    // Nobody answers FindDims yet: the first frame fits again.
    Fitted = false;
    DrawBoundingBox = true;
    AxesVisible = true;

    RedrawTimer = new QTimer(this);
    connect(RedrawTimer, &QTimer::timeout, this, &CQOpenGL::updateGL);

    const int d0[3] = {90, 90, 90}, s0[3] = {40, 40, 40};
    const int d1[3] = {60, 60, 60}, s1[3] = {60, 20, 20};
    const int d2[3] = {90, 90, 90}, s2[3] = {20, 20, 60};
    Lights.push_back(MakeLight(GL_LIGHT0, d0, s0, -0.5f, 0.5f, 2.0f));
    Lights.push_back(MakeLight(GL_LIGHT1, d1, s1, -2.0f, -0.5f, 1.0f));
    Lights.push_back(MakeLight(GL_LIGHT2, d2, s2, 1.0f, -1.0f, -1.0f));

    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setFocusPolicy(Qt::ClickFocus);
    setMouseTracking(true);
}

void CQOpenGL::QueryDims()
{
    // Zeroed first, so an owner that does not answer gives an empty scene.
    Dims = Vec3D<>();
    DimOffset = Vec3D<>();
    emit FindDims(&Dims, &DimOffset);
}

void CQOpenGL::ZoomExtents()
{
    GLCenterView(true);
    updateGL();
}

void CQOpenGL::SetView(int ViewIndex)
{
    if (ViewIndex == CurView || ViewIndex < 0 || ViewIndex > PerspectiveView) return;
    CurView = ViewIndex;
    RotX = StandardViews[ViewIndex].RotX;
    RotZ = StandardViews[ViewIndex].RotZ;
    if (ViewIndex == PerspectiveView) {
        PanX = PanY = 0;
        CamTarget[0] = CamTarget[1] = CamTarget[2] = 0;
        FOV = 30;
        Zoom = 1;
    }
    GLCenterView(true);
}

void CQOpenGL::GLCenterView(bool ReZoom, Vec3D<>* pTargetPos)
{
    Fitted = true;
    QueryDims();
    const Vec3D<> target = pTargetPos ? *pTargetPos : DimOffset + Dims / 2.0;
    CamTarget[0] = float(target.x);
    CamTarget[1] = float(target.y);
    CamTarget[2] = float(target.z);

    if (!ReZoom || size().isEmpty()) return;
    PanX = PanY = 0;
    const double aspect = double(width()) / height();
    double z = 0;
    switch (CurView) {
    case 0: case 1: z = std::max(Dims.x / aspect, Dims.y) / 1.95; break;
    case 2: case 3: z = std::max(Dims.x / aspect, Dims.z) / 1.95; break;
    case 4: case 5: z = std::max(Dims.y / aspect, Dims.z) / 1.95; break;
    default: z = std::max(100 * std::max(Dims.x, Dims.y) / aspect, 100 * Dims.z); break;
    }
    // An empty scene must still give a usable camera.
    Zoom = z > 0 && std::isfinite(z) ? float(z) : 1.0f;
}

void CQOpenGL::StartAutoRedraw(int ms)
{
    AutoRedrawOn = true;
    RedrawTimer->start(ms);
}

void CQOpenGL::StopAutoRedraw()
{
    AutoRedrawOn = false;
    RedrawTimer->stop();
}

void CQOpenGL::EnterFastMode(bool entering)
{
    emit FastModeChanged(entering);
    FastMode = entering;
    if (!context() || !context()->isValid()) return;
    makeCurrent();
    ApplyQualityState();
}

void CQOpenGL::ApplyQualityState()
{
    if (FastMode) {
        glDisable(GL_BLEND);
        glHint(GL_POLYGON_SMOOTH_HINT, GL_FASTEST);
        glHint(GL_LINE_SMOOTH_HINT, GL_FASTEST);
        glDisable(GL_LINE_SMOOTH);
        glDisable(GL_POLYGON_SMOOTH);
        glDisable(GL_NORMALIZE);
        glDisable(GL_POLYGON_OFFSET_FILL);
    } else {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glHint(GL_POLYGON_SMOOTH_HINT, GL_NICEST);
        glDisable(GL_LINE_SMOOTH);
        glEnable(GL_POLYGON_SMOOTH);
        glEnable(GL_NORMALIZE);
        glPolygonOffset(1, 2);
        glEnable(GL_POLYGON_OFFSET_FILL);
    }
}

void CQOpenGL::initializeGL()
{
    // A new context (first show, or one made for a new format) has none of
    // this view's lists.
    ResetViewLists(WindowIndex);
    emit FastModeChanged(false);
    FastMode = false;
    ApplyQualityState();

    glClearColor(1, 1, 1, 1);
    glClearDepth(1);
    glFrontFace(GL_CCW);
    glCullFace(GL_BACK);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glLineWidth(1);
    ApplyLighting();
}

void CQOpenGL::resizeGL(int w, int h)
{
    glViewport(0, 0, w, h);
    ViewRect = QRect(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    ApplyProjection();
    glMatrixMode(GL_MODELVIEW);
}

void CQOpenGL::ApplyProjection()
{
    // An empty scene or a collapsed widget would give a singular matrix; a
    // unit depth range and a square aspect keep the view defined.
    float d = float(Dims.Length());
    if (!(d > 0) || !std::isfinite(d)) d = 1;
    const float aspect = ViewRect.height() > 0 ? float(ViewRect.width()) / ViewRect.height() : 1.0f;
    if (CurView == PerspectiveView) {
        gluPerspective(FOV, aspect, d / 100, d * 100);
    } else {
        const float z = Zoom != 0 ? Zoom : 1.0f;
        glOrtho(-aspect * z, aspect * z, -z, z, -10 * d, 10 * d);
    }
}

void CQOpenGL::ApplyCamera()
{
    glTranslatef(PanX, PanY, -Zoom / FOV);
    glRotatef(RotX, 1, 0, 0);
    glRotatef(RotZ, 0, 0, 1);
    glTranslatef(-CamTarget[0], -CamTarget[1], -CamTarget[2]);
}

void CQOpenGL::ApplyLighting()
{
    if (FastMode) {
        glDisable(GL_LIGHTING);
        return;
    }
    glShadeModel(GL_SMOOTH);
    glEnable(GL_LIGHTING);
    const GLfloat ambient[4] = {0.5f, 0.5f, 0.5f, 1};
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    // Lights stand far out from the scene in fixed directions, so the shading
    // does not change with the size of the object.
    const double far = 100 * std::max({Dims.x, Dims.y, Dims.z});
    for (const CGLLight& l : Lights) {
        glEnable(l.LightID);
        glLightfv(l.LightID, GL_DIFFUSE, l.Diffuse);
        glLightfv(l.LightID, GL_SPECULAR, l.Specular);
        const GLfloat pos[4] = {float(DimOffset.x + l.Direction[0] * far), float(DimOffset.y + l.Direction[1] * far),
                                float(DimOffset.z + l.Direction[2] * far), l.W};
        glLightfv(l.LightID, GL_POSITION, pos);
    }
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    const GLfloat specular[4] = {1, 1, 1, 1};
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 70);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
}

void CQOpenGL::DrawAxes()
{
    QueryDims();
    if (Dims.x == 0 || Dims.y == 0 || Dims.z == 0) return;
    const float L = float((Dims.x + Dims.y + Dims.z) / 15);
    const double s = 0.0305 * L;
    DrawSphereAt(Vec3D<>(), 0.04 * L, Vec3D<>(1, 1, 1), GLColor(0.6, 0.6, 0.6, 1));
    DrawArrow(Vec3D<>(0, 0, s), Vec3D<>(0, 0, L), GLColor(0.4, 0.4, 0.8, 1));
    DrawArrow(Vec3D<>(0, s, 0), Vec3D<>(0, L, 0), GLColor(0.25, 0.5, 0.25, 1));
    DrawArrow(Vec3D<>(s, 0, 0), Vec3D<>(L, 0, 0), GLColor(0.7, 0.3, 0.3, 1));
}

void CQOpenGL::paintGL()
{
    if (Drawing) return;
    Drawing = true;
    makeCurrent();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    if (!Fitted) GLCenterView(true);

    CurrentViewIndex = WindowIndex;
    glRenderMode(GL_RENDER);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    ApplyProjection();

    // The owner may move the target, for example to follow a moving object.
    Vec3D<> target(CamTarget[0], CamTarget[1], CamTarget[2]);
    emit FindCamTarget(&target);
    CamTarget[0] = float(target.x);
    CamTarget[1] = float(target.y);
    CamTarget[2] = float(target.z);

    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    ApplyCamera();
    ApplyLighting();

    const StandardView& sv = StandardViews[CurView];
    glPushMatrix();
    glTranslated(sv.TriadX * Dims.x, sv.TriadY * Dims.y, sv.TriadZ * Dims.z);
    if (AxesVisible) DrawAxes();
    glPopMatrix();

    if (DrawBoundingBox) {
        QueryDims();
        if (Dims.x != 0 && Dims.y != 0 && Dims.z != 0) {
            // Slightly larger than the workspace so it does not fight with
            // voxel faces on the boundary.
            const double g = Dims.Length() / 1000;
            const Vec3D<> gap(g, g, g);
            DrawBox(DimOffset - gap, DimOffset + Dims + gap, false, true, 1, GLColor(0.5, 0.5, 0.5, 1));
        }
    }

    QElapsedTimer timer;
    timer.start();
    emit DrawGL(FastMode);
    if (timer.elapsed() > 200 && !FastMode && !AskedFastMode) {
        // A modal question here would run an event loop inside the paint.
        AskedFastMode = true;
        QMetaObject::invokeMethod(this, "OfferFastMode", Qt::QueuedConnection);
    }

    // Overlay in pixels, origin top left, y down.
    glPushAttrib(GL_TRANSFORM_BIT | GL_VIEWPORT_BIT);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, ViewRect.width(), ViewRect.height(), 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_LIGHTING);
    emit DrawGLOverlay();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();

    bool saveFrames = false;
    emit WantAutoSaveFrames(&saveFrames);
    if (saveFrames) {
        QString path;
        emit GetFrameFilePath(&path);
        if (!path.isEmpty()) GlSaveScreenShot(path);
    }
    Drawing = false;
}

int CQOpenGL::PickAt(const QPoint& pos)
{
    makeCurrent();
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    // One record per named object under the cursor: a click through a deep
    // block of voxels can overflow the buffer, and the records lost are the
    // last drawn (the nearest ones), so an overflowing pass runs again with
    // a larger buffer.
    std::vector<GLuint> buffer(SelectBufferSize);
    GLint hits = -1;
    for (int attempt = 0; attempt < 5 && hits < 0; attempt++) {
        if (attempt > 0) buffer.resize(buffer.size() * 8);
        glSelectBuffer(static_cast<GLsizei>(buffer.size()), buffer.data());
        glRenderMode(GL_SELECT);
        glInitNames();
        glPushName(GLuint(-1));
        // Polygon offset would push the depth of faces seen edge-on (the sides of
        // boxes in the standard views) to the near plane, so every box would tie
        // at depth 0. Offsetting only matters for pixels, which this pass has none of.
        glPushAttrib(GL_POLYGON_BIT);
        glDisable(GL_POLYGON_OFFSET_FILL);

        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        gluPickMatrix(pos.x(), viewport[3] - pos.y(), 1, 1, viewport);
        ApplyProjection();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        ApplyCamera();
        // Another view may have drawn last; this pass must use this view's lists.
        CurrentViewIndex = WindowIndex;
        emit DrawGL(FastMode);
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glFlush();
        glPopAttrib();

        hits = glRenderMode(GL_RENDER);
    }
    const int size = static_cast<int>(buffer.size());
    // An overflowing buffer reports -1 but still holds the records that fit.
    if (hits < 0) hits = size;
    GLuint best = GLuint(-1), bestDepth = 0;
    bool found = false;
    int at = 0;
    for (GLint h = 0; h < hits; h++) {
        if (at + 3 > size) break;
        const GLuint names = buffer[at], minDepth = buffer[at + 1];
        if (at + 3 + int(names) > size) break;
        // Drawers replace the one name on the stack, so the record's last name
        // is the object's.
        if (names > 0 && (!found || minDepth < bestDepth)) {
            found = true;
            bestDepth = minDepth;
            best = buffer[at + 3 + names - 1];
        }
        at += 3 + int(names);
    }
    return found ? int(best) : -1;
}

Vec3D<> CQOpenGL::GetCoord3D(const QPoint& pos, bool readDepth)
{
    makeCurrent();
    GLint viewport[4];
    GLdouble modelview[16], projection[16];
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    const int x = pos.x(), winY = viewport[1] + viewport[3] - pos.y();
    if (readDepth) glReadPixels(x, winY, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &PickDepth);
    if (PickDepth < 0) PickDepth = 0;
    if (PickDepth >= 1) {
        PickDepth = 1;  // background: nothing there
        return Vec3D<>();
    }
    GLdouble ox = 0, oy = 0, oz = 0;
    gluUnProject(x, winY, PickDepth, modelview, projection, viewport, &ox, &oy, &oz);
    return Vec3D<>(ox, oy, oz);
}

void CQOpenGL::mousePressEvent(QMouseEvent* event)
{
    LastMousePos = event->pos();
    if (event->button() != Qt::LeftButton) return;
    bool wantCoord = false, wantIndex = false;
    emit WantCoord3D(&wantCoord);
    emit WantGLIndex(&wantIndex);
    if (wantIndex) emit MousePressIndex(PickAt(event->pos()));
    if (wantCoord) {
        Last3DPoint = GetCoord3D(event->pos(), true);
        emit LMouseDown(float(Last3DPoint.x), float(Last3DPoint.y), float(Last3DPoint.z),
                        (event->modifiers() & Qt::ControlModifier) != 0);
    }
}

void CQOpenGL::mouseMoveEvent(QMouseEvent* event)
{
    bool wantCoord = false;
    emit WantCoord3D(&wantCoord);
    const Qt::MouseButtons buttons = event->buttons();

    if (buttons & Qt::LeftButton) {
        // The left button edits or selects; it never moves the camera.
        if (wantCoord) {
            Last3DPoint = GetCoord3D(event->pos(), false);
            emit LMouseMovePressed(float(Last3DPoint.x), float(Last3DPoint.y), float(Last3DPoint.z));
        }
        return;
    }

    if (buttons & (Qt::RightButton | Qt::MiddleButton)) {
        const float dx = float(event->x() - LastMousePos.x()) / width();
        const float dy = float(event->y() - LastMousePos.y()) / height();
        const Qt::KeyboardModifiers mods = event->modifiers();
        const bool perspective = CurView == PerspectiveView;
        // Perspective pans are scaled to the camera distance (Zoom / FOV),
        // orthographic ones to the visible half-height.
        const float panK = Zoom * (perspective ? 0.025f : 4.0f);
        if (mods & Qt::ControlModifier) {
            PanX += panK * dx;
            PanY -= panK * dy;
        } else if (mods & Qt::ShiftModifier) {
            FOV = std::clamp(FOV + dy * 50, 5.0f, 90.0f);
        } else if (mods & Qt::AltModifier) {
            // A jerk of more than two thirds of the height in one event would
            // otherwise flip or collapse the camera.
            Zoom *= std::max(1 + 1.5f * dy, 0.1f);
        } else if (perspective) {
            RotX = std::clamp(RotX + 300 * dy, 180.0f, 360.0f);
            RotZ += 300 * dx;
            while (RotZ >= 360) RotZ -= 360;
            while (RotZ < 0) RotZ += 360;
        } else {
            PanX += panK * dx;
            PanY -= panK * dy;
        }
        RedrawAfterNavigation();
        LastMousePos = event->pos();
        return;
    }

    if (wantCoord) {
        const Vec3D<> p = GetCoord3D(event->pos(), false);
        emit MouseMoveHover(float(p.x), float(p.y), float(p.z));
    }
}

void CQOpenGL::RedrawAfterNavigation()
{
    // While a timer or frame recording drives the redraws, the camera change
    // shows at the next tick and the frame rate stays the recorder's.
    bool saving = false;
    emit WantAutoSaveFrames(&saving);
    if (!AutoRedrawOn && !saving) updateGL();
}

void CQOpenGL::mouseReleaseEvent(QMouseEvent* event)
{
    bool wantCoord = false;
    emit WantCoord3D(&wantCoord);
    if (wantCoord) {
        const Vec3D<> p = GetCoord3D(event->pos(), false);
        emit LMouseUp(float(p.x), float(p.y), float(p.z));
    }
}

void CQOpenGL::mouseDoubleClickEvent(QMouseEvent*)
{
    // Deliberately nothing: the default would deliver a second press.
}

void CQOpenGL::wheelEvent(QWheelEvent* event)
{
    const int delta = event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
    if (event->modifiers() & Qt::ControlModifier) {
        if (delta > 0) emit CtrlWheelRoll(true);
        if (delta < 0) emit CtrlWheelRoll(false);
        return;
    }
    if (delta > 0) Zoom *= 1.05f;
    if (delta < 0) Zoom /= 1.05f;
    if (!AutoRedrawOn) updateGL();
}

void CQOpenGL::leaveEvent(QEvent* event)
{
    QGLWidget::leaveEvent(event);
    emit MouseLeft();
}

// Asked once per view (until the owner clears AskedFastMode for a new
// document), after the frame that was slow; a view already fast is not asked.
void CQOpenGL::OfferFastMode()
{
    if (FastMode) return;
    const QString title = "Enter fast draw mode?", text = "Do you want to enter fast drawing mode?";
    const QMessageBox::StandardButton b = QuestionHook
                                              ? QuestionHook(title, text)
                                              : AskQuestion(title, text, QMessageBox::Yes | QMessageBox::No);
    if (b == QMessageBox::Yes) EnterFastMode(true);
}

void CQOpenGL::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
        emit PressedEscape();
    else
        event->ignore();
}

void CQOpenGL::GLSaveScreenShot()
{
    const QString path = QFileDialog::getSaveFileName(this, "Save Screenshot (jpg)", "", "JPEG File (*.jpg)");
    if (!path.isEmpty()) GlSaveScreenShot(path);
}

void CQOpenGL::GlSaveScreenShot(QString FilePath)
{
    grabFrameBuffer(false).save(FilePath, nullptr, 95);
}
