// The 3D view widget CQOpenGL: camera, lights, navigation, picking and the
// point under the cursor; its owner draws the scene.
#ifndef KUBRIX_QOPENGL_H
#define KUBRIX_QOPENGL_H

#include <QGLWidget>
#include <QMessageBox>
#include <functional>
#include <QPoint>
#include <QRect>
#include <QString>
#include <vector>

#include "core/model/Vec3D.h"

class QTimer;

// One fixed-function GL light.
struct CGLLight {
    float Diffuse[4];
    float Specular[4];
    float Direction[3];
    float W;  // fourth component of the light position
    unsigned int LightID;
};

// The 3D view: camera, projection, lights, navigation, picking and the 3D point
// under the cursor. It draws no model content: it learns the scene's extent
// through FindDims and asks its owner to draw through DrawGL, so any owner
// (the main window, the structure editor) can use it.
class CQOpenGL : public QGLWidget {
    Q_OBJECT

public:
    explicit CQOpenGL(const QGLFormat& format = QGLFormat(), QWidget* parent = nullptr);

    QSize sizeHint() const override { return QSize(1000, 1000); }
    QSize minimumSizeHint() const override { return QSize(200, 200); }

    // Picking pass at a widget pixel: the name of the nearest named object, -1 for none.
    int PickAt(const QPoint& pos);
    // Scene point under a widget pixel. A fresh depth is read only on a left
    // press; the other events reuse it so a drag stays on the pressed depth.
    Vec3D<> GetCoord3D(const QPoint& pos, bool readDepth);

    // Seam for the fast-mode question, so tests answer it without a modal
    // box. Unset: QMessageBox::question.
    static std::function<QMessageBox::StandardButton(const QString& Title, const QString& Text)> QuestionHook;

    int WindowIndex;
    bool DrawBoundingBox;  // the owner clears it while a simulation runs
    bool AxesVisible;
    QTimer* RedrawTimer;
    bool AutoRedrawOn;
    bool Drawing;
    Vec3D<> Dims, DimOffset;
    std::vector<CGLLight> Lights;
    QRect ViewRect;
    int CurView;  // 0 top, 1 bottom, 2 left, 3 right, 4 front, 5 back, 6 perspective
    float PanX, PanY;
    float RotX, RotZ;
    float CamTarget[3];
    float FOV;
    float Zoom;  // ortho: visible half-height; perspective: camera distance is Zoom / FOV
    QPoint LastMousePos;
    float PickDepth;
    bool Fitted;
    bool FastMode;
    bool AskedFastMode;
    Vec3D<> Last3DPoint;

signals:
    void FindDims(Vec3D<>* pVec, Vec3D<>* pOff);
    void FindCamTarget(Vec3D<>* pTarget);
    void DrawGL(bool FastMode);
    void DrawGLOverlay();
    void MousePressIndex(int NameIndex);
    void FastModeChanged(bool Entering);
    void WantGLIndex(bool* YN);
    void WantCoord3D(bool* YN);
    void WantAutoSaveFrames(bool* YN);
    void GetFrameFilePath(QString* pFilePath);
    void CtrlWheelRoll(bool Positive);
    void MouseMoveHover(float X, float Y, float Z);
    void LMouseMovePressed(float X, float Y, float Z);
    void LMouseDown(float X, float Y, float Z, bool IsCtrl = false);
    void LMouseUp(float X, float Y, float Z);
    void PressedEscape();
    // The pointer left the view.
    void MouseLeft();

public slots:
    void ZoomExtents();
    void ReqGLUpdateThis() { updateGL(); }
    void SetView(int ViewIndex);
    void SetViewTop() { SetView(0); }
    void SetViewBottom() { SetView(1); }
    void SetViewLeft() { SetView(2); }
    void SetViewRight() { SetView(3); }
    void SetViewFront() { SetView(4); }
    void SetViewBack() { SetView(5); }
    void SetViewCustom1() { SetView(6); }
    void SetFastMode(bool IsFastMode) { FastMode = IsFastMode; }
    void SetAxesVisible(bool IsVisible) { AxesVisible = IsVisible; }
    void StartAutoRedraw(int ms);
    void StartAutoRedraw() { StartAutoRedraw(33); }
    void StopAutoRedraw();
    void IsDrawing(bool* pIsDrawing) { *pIsDrawing = Drawing; }
    void EnterFastMode(bool entering);
    void GLCenterView(bool ReZoom = true, Vec3D<>* pTargetPos = nullptr);
    void GLSaveScreenShot();
    void GlSaveScreenShot(QString FilePath);
    // Offers fast mode once a slow frame has finished, never from inside it.
    void OfferFastMode();

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void QueryDims();
    void ApplyProjection();
    void ApplyCamera();
    void ApplyLighting();
    void ApplyQualityState();
    void DrawAxes();
    void RedrawAfterNavigation();
};

#endif
