/*
 * Handles the window's views and edit mode: the floating 3D reference view beside the layer
 * editor, the fixed camera directions, the color, material and section switches, and pointer input
 * routed by the current mode. Mouse and hover events go to the document in edit mode and to the
 * simulator in physics mode; other modes ignore them, except that Escape zooms. Entering edit mode
 * turns the section view and the reference view on, and leaving turns both off again. The
 * reference view is placed only on its first showing, tracked by Ref3DPlaced. Fast mode is kept
 * equal in both views, by FastModeChanged and by the reference view's own signal. CreateRef3DDock
 * must run before ViewRef3DWindow, which uses the dock it creates.
 */
#include "gui/app/Kubrix.h"

#include <QDockWidget>
#include <QScreen>

#include <algorithm>

#include "gui/view/QOpenGL.h"

// The floating reference view shows the document in 3D beside the layer
// editor; it is never placed in a dock area.
void Kubrix::CreateRef3DDock()
{
    Ref3DDockWidget = new QDockWidget("3D View", this);
    Ref3DDockWidget->setObjectName("Ref3DDockWidget");
    Ref3DDockWidget->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    pRef3DWindow = new CQOpenGL(QGLFormat(), Ref3DDockWidget);
    // The reference view starts with the same view number that ViewPerspective gives the main
    // window.
    pRef3DWindow->SetView(6);
    Ref3DDockWidget->setWidget(pRef3DWindow);
    Ref3DDockWidget->setFloating(true);
    Ref3DDockWidget->setGeometry(x() + 10, y() + 80, 340, 280);
    Ref3DDockWidget->hide();
    // Closing or opening the dock by its own controls goes through ViewRef3DWindow, so the
    // Reference View menu check follows it.
    connect(Ref3DDockWidget->toggleViewAction(), SIGNAL(toggled(bool)), this, SLOT(ViewRef3DWindow(bool)));
    // Direct connections are needed because the slots fill in the dimensions through the pointers
    // or draw the scene, and the emitting view uses the result as soon as the emit returns.
    connect(pRef3DWindow, SIGNAL(FindDims(Vec3D<>*, Vec3D<>*)), &VoxObj, SLOT(GetDim(Vec3D<>*, Vec3D<>*)),
            Qt::DirectConnection);
    connect(pRef3DWindow, SIGNAL(DrawGL(bool)), &VoxObj, SLOT(DrawSceneView(bool)), Qt::DirectConnection);
    // Large Mode holds for both views: the reference view follows the main
    // one, also when its first showing initialises it in normal quality, and
    // its own offer of fast mode, when taken, switches both.
    connect(pRef3DWindow, &CQOpenGL::FastModeChanged, this, [this](bool Entering) {
        // Nothing happens when the reference view already matches the main one, which also stops
        // the two views from switching each other back and forth.
        if (Entering == pGLWindow->FastMode) return;
        if (Entering)
            pGLWindow->EnterFastMode(true);
        else
            QMetaObject::invokeMethod(this, [this] { pRef3DWindow->EnterFastMode(pGLWindow->FastMode); },
                                      Qt::QueuedConnection);
    });
}

// Beside the main window's right edge when the screen has room there, else
// in the lower right corner of the drawing area: never over the tool bars or
// the layer grid in the middle. Where the user moves it afterwards stays.
void Kubrix::PlaceRef3DWindow()
{
    // This is set first so that later showings keep wherever the user has moved the window.
    Ref3DPlaced = true;
    const QSize size(340, 280);
    const QRect frame = frameGeometry();
    // Without a screen, a region four times the window size at the origin stands in as the
    // available area.
    QRect avail(QPoint(0, 0), size * 4);
    if (QScreen* s = screen()) avail = s->availableGeometry();
    const QPoint drawTop = centralWidget()->mapToGlobal(QPoint(0, 0));
    // For example, with the frame's right edge at 1200 the window goes to x 1210; on a 1440 wide
    // screen it would end at 1550, so the corner position is used instead: 350 left of and 290
    // above the drawing area's lower right corner.
    QPoint at(frame.right() + 10, drawTop.y());
    if (!avail.contains(QRect(at, size))) {
        const QPoint corner = centralWidget()->mapToGlobal(QPoint(centralWidget()->width(), centralWidget()->height()));
        at = corner - QPoint(size.width() + 10, size.height() + 10);
    }
    Ref3DDockWidget->setGeometry(QRect(at, size));
}

// ------------------------------------------------------------------ views

void Kubrix::ViewPerspective(bool RedrawNow)
{
    pGLWindow->SetView(6);
    if (RedrawNow) ReqGLUpdateAll();
}

void Kubrix::ViewTop(bool RedrawNow)
{
    VoxObj.SetV2DTop();
    pGLWindow->SetView(0);
    if (RedrawNow) ReqGLUpdateAll();
}

void Kubrix::ViewBottom()
{
    VoxObj.SetV2DBottom();
    pGLWindow->SetView(1);
    ReqGLUpdateAll();
}

void Kubrix::ViewLeft()
{
    VoxObj.SetV2DLeft();
    pGLWindow->SetView(2);
    ReqGLUpdateAll();
}

void Kubrix::ViewRight()
{
    VoxObj.SetV2DRight();
    pGLWindow->SetView(3);
    ReqGLUpdateAll();
}

void Kubrix::ViewFront()
{
    VoxObj.SetV2DFront();
    pGLWindow->SetView(4);
    ReqGLUpdateAll();
}

void Kubrix::ViewBack()
{
    VoxObj.SetV2DBack();
    pGLWindow->SetView(5);
    ReqGLUpdateAll();
}

void Kubrix::FastModeChanged(bool Entering)
{
    // The reference view is switched only when it differs, and it is redrawn only when shown, so a
    // hidden view does no drawing.
    pGLWindow->SetFastMode(Entering);
    if (pRef3DWindow && pRef3DWindow->FastMode != Entering) {
        pRef3DWindow->EnterFastMode(Entering);
        if (pRef3DWindow->isVisible()) pRef3DWindow->updateGL();
    }
    ui.actionLarge_Mode->setChecked(Entering);
}

void Kubrix::ViewTiled(bool Tiled)
{
    VoxObj.Tiled = Tiled;
    ReqGLUpdateAll();
}

void Kubrix::EnableGraphics(bool Enabled)
{
    GraphicsEnabled = Enabled;
    ReqGLUpdateAll();
    SetColorView();
}

void Kubrix::SetColorView()
{
    VoxObj.ColorMode = 0;
    ui.actionColor_View->setChecked(true);
    ui.actionMaterial_View->setChecked(false);
    ReqGLUpdateAll();
}

void Kubrix::SetMaterialView()
{
    VoxObj.ColorMode = 1;
    ui.actionColor_View->setChecked(false);
    ui.actionMaterial_View->setChecked(true);
    ReqGLUpdateAll();
}

void Kubrix::SetSectionView(bool ViewSec)
{
    VoxObj.SetSectionView(ViewSec);
    // Signals are blocked so that setting the check does not emit toggled and call back into the
    // section handling.
    ui.actionSection_View->blockSignals(true);
    ui.actionSection_View->setChecked(ViewSec);
    ui.actionSection_View->blockSignals(false);
    ui.actionLayer_Back->setEnabled(ViewSec);
    ui.actionLayer_Forward->setEnabled(ViewSec);
    ReqGLUpdateAll();
}

// ------------------------------------------------------------------ edit mode

void Kubrix::EnterEditMode()
{
    VoxObj.SetV2DTop();
    pGLWindow->SetView(0);
    SetChecked(ui.actionEdit_Voxels, true);
    // In edit mode the section is always on, so its switch is disabled until LeaveEditMode enables
    // it again.
    ui.actionSection_View->setEnabled(false);
    SetSectionView(true);
    ui.actionPencil->setEnabled(true);
    ui.actionRectangle->setEnabled(true);
    ui.actionCircle->setEnabled(true);
    for (QAction* a : {ui.actionCopy, ui.actionCut, ui.actionPaste}) a->setEnabled(true);
    ViewPaletteWindow(true);
    ViewRef3DWindow(true);
}

void Kubrix::LeaveEditMode()
{
    ViewRef3DWindow(false);
    SetSectionView(false);
    SetChecked(ui.actionEdit_Voxels, false);
    ui.actionPerspective->setEnabled(true);
    ui.actionSection_View->setEnabled(true);
    ui.actionPencil->setEnabled(false);
    ui.actionRectangle->setEnabled(false);
    ui.actionCircle->setEnabled(false);
    for (QAction* a : {ui.actionCopy, ui.actionCut, ui.actionPaste}) a->setEnabled(false);
}

void Kubrix::EditMode(bool entering) { EnterMode(entering ? MODE_EDIT : MODE_VIEW, false); }

void Kubrix::HoverMove(float X, float Y, float Z)
{
    if (CurMode != MODE_EDIT) return;
    const Vec3D<> p(X, Y, Z);
    VoxObj.HoverMove(p);
    const int v = VoxObj.PickVoxel(p);
    if (v != HoveredVoxel) {
        HoveredVoxel = v;
        UpdateStatusBar();
    }
}

// The highlight follows the pointer; once it has left the view nothing is
// hovered. A stroke in progress keeps its marks.
void Kubrix::MouseLeftView()
{
    HoveredVoxel = -1;
    UpdateStatusBar();
    // While the button is held the highlight stays, so a drag that leaves the view keeps its
    // marks.
    if (CurMode != MODE_EDIT || VoxObj.MouseDown || VoxObj.Highlighted.empty()) return;
    VoxObj.Highlighted.clear();
    ReqGLUpdateAll();
}

QString Kubrix::EditStatusText() const
{
    static const char* axes[] = {"X", "Y", "Z"};
    // CurAxis is clamped to 1..3 before it indexes the axis names, and the layer is shown counted
    // from 1: CurLayer 0 reads "layer 1 of N".
    const int axis = std::clamp(VoxObj.CurAxis, 1, 3);
    return QString("Axis %1, layer %2 of %3").arg(axes[axis - 1]).arg(VoxObj.CurLayer + 1).arg(VoxObj.AxisCount());
}

// View Tiled draws a copy of the structure on each side (within the section
// plane while the section is on): the extent covers them all.
void Kubrix::GetViewDims(Vec3D<>* pVec, Vec3D<>* pOff)
{
    VoxObj.GetDim(pVec, pOff);
    const bool drawsTiles = CurMode == MODE_VIEW || CurMode == MODE_EDIT || CurMode == MODE_BCS;
    // Only the modes that draw tiles widen the extent, and only when both output pointers are
    // given.
    if (!VoxObj.Tiled || !drawsTiles || !pVec || !pOff) return;
    const CVX_Structure& s = VoxObj.Structure;
    const CVX_Lattice& l = VoxObj.Lattice;
    // One structure's length along each axis: for example, 10 voxels × 1 × 0.001 gives a step of
    // 0.01, so the offset drops by 0.01 and the size grows by 0.02, one copy on each side.
    const double step[3] = {s.X_Voxels * l.X_Dim_Adj * l.Lattice_Dim, s.Y_Voxels * l.Y_Dim_Adj * l.Lattice_Dim,
                            s.Z_Voxels * l.Z_Dim_Adj * l.Lattice_Dim};
    double* size[3] = {&pVec->x, &pVec->y, &pVec->z};
    double* off[3] = {&pOff->x, &pOff->y, &pOff->z};
    for (int a = 0; a < 3; a++) {
        // Along the axis that crosses the section plane no copies are drawn, so that extent stays
        // unchanged.
        if (VoxObj.SectionView && a == VoxObj.CurAxis - 1) continue;
        *off[a] -= step[a];
        *size[a] += 2 * step[a];
    }
}

void Kubrix::LMouseDown(float X, float Y, float Z, bool IsCtrl)
{
    if (CurMode == MODE_EDIT) VoxObj.LMouseDown(Vec3D<>(X, Y, Z), IsCtrl);
    if (CurMode == MODE_PHYSICS) Sim.LMouseDown(Vec3D<>(X, Y, Z));
}

void Kubrix::LMouseDownMove(float X, float Y, float Z)
{
    if (CurMode == MODE_EDIT) VoxObj.LMouseDownMove(Vec3D<>(X, Y, Z));
    if (CurMode == MODE_PHYSICS) Sim.LMouseDownMove(Vec3D<>(X, Y, Z));
}

void Kubrix::LMouseUp(float X, float Y, float Z)
{
    if (CurMode == MODE_EDIT) VoxObj.LMouseUp(Vec3D<>(X, Y, Z));
    if (CurMode == MODE_PHYSICS) Sim.LMouseUp(Vec3D<>(X, Y, Z));
}

void Kubrix::PressedEscape()
{
    if (CurMode == MODE_EDIT)
        VoxObj.PressedEscape();
    else
        ZoomExtAll();
}

void Kubrix::CtrlMouseRoll(bool Positive)
{
    if (CurMode != MODE_EDIT) return;
    // With Ctrl held, the wheel steps through layers, and it does so only in edit mode.
    if (Positive)
        VoxObj.LayerForward();
    else
        VoxObj.LayerBack();
}

void Kubrix::ViewRef3DWindow(bool Visible)
{
    if (Visible && !Ref3DPlaced) PlaceRef3DWindow();
    // Changing the visibility toggles the dock's view action, which calls this slot again; with
    // the check, that second call does not set the visibility once more.
    if (Ref3DDockWidget->isVisible() != Visible) Ref3DDockWidget->setVisible(Visible);
    ui.actionReference_View->blockSignals(true);
    ui.actionReference_View->setChecked(Visible);
    ui.actionReference_View->blockSignals(false);
    // The view is redrawn on showing so that it displays the current document at once.
    if (Visible) pRef3DWindow->updateGL();
}
