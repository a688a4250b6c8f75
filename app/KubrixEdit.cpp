/*
 * Groups the main window's view and edit-mode helpers: building the floating 3D reference dock,
 * the fixed-direction views, the colour, section and graphics toggles, and the paired
 * EnterEditMode and LeaveEditMode steps. Edit mode pairs a top slice with GL view 0, forces
 * section view on and enables the shape tools. Its mouse slots forward input to the document only
 * while CurMode is edit. Check states on actions whose signals are wired back to these slots are
 * changed with signals blocked, so the slots do not re-enter.
 */
#include "app/Kubrix.h"

#include <QDockWidget>

#include "view/QOpenGL.h"

// The floating reference view shows the document in 3D beside the layer
// editor; it is never placed in a dock area.
void Kubrix::CreateRef3DDock()
{
    Ref3DDockWidget = new QDockWidget("3D View", this);
    Ref3DDockWidget->setObjectName("Ref3DDockWidget");
    Ref3DDockWidget->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    pRef3DWindow = new CQOpenGL(QGLFormat(), Ref3DDockWidget);
    pRef3DWindow->SetView(6);
    Ref3DDockWidget->setWidget(pRef3DWindow);
    Ref3DDockWidget->setFloating(true);
    // Placed relative to the main window's position at the time of the call.
    Ref3DDockWidget->setGeometry(x() + 10, y() + 80, 340, 280);
    Ref3DDockWidget->hide();
    // Uses toggled, so closing the floating dock also reaches ViewRef3DWindow and keeps the menu
    // check in step.
    connect(Ref3DDockWidget->toggleViewAction(), SIGNAL(toggled(bool)), this, SLOT(ViewRef3DWindow(bool)));
    connect(pRef3DWindow, SIGNAL(FindDims(Vec3D<>*, Vec3D<>*)), &VoxObj, SLOT(GetDim(Vec3D<>*, Vec3D<>*)),
            Qt::DirectConnection);
    // The reference view draws the plain 3D scene whatever the mode.
    connect(pRef3DWindow, SIGNAL(DrawGL(bool)), &VoxObj, SLOT(DrawSceneView(bool)), Qt::DirectConnection);
}

// ------------------------------------------------------------------ views

void Kubrix::ViewPerspective(bool RedrawNow)
{
    pGLWindow->SetView(6);
    if (RedrawNow) ReqGLUpdateAll();
}

void Kubrix::ViewTop(bool RedrawNow)
{
    // Slice orientation and GL view index change together before any redraw; RedrawNow lets a
    // caller skip the redraw and do one later.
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
    // Keeps the menu check in step with a fast-mode change made inside the GL window.
    pGLWindow->SetFastMode(Entering);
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
    // Switching graphics on or off also returns to colour view.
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
    // Blocked because this action's toggled signal is wired to this slot.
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
    // Section View is disabled while editing, so the section forced on next cannot be switched
    // off.
    ui.actionSection_View->setEnabled(false);
    SetSectionView(true);
    ui.actionPencil->setEnabled(true);
    ui.actionRectangle->setEnabled(true);
    ui.actionCircle->setEnabled(true);
    ViewRef3DWindow(true);
}

void Kubrix::LeaveEditMode()
{
    // Undoes each EnterEditMode step, hiding the reference view and turning off the section.
    ViewRef3DWindow(false);
    SetSectionView(false);
    SetChecked(ui.actionEdit_Voxels, false);
    ui.actionPerspective->setEnabled(true);
    ui.actionSection_View->setEnabled(true);
    ui.actionPencil->setEnabled(false);
    ui.actionRectangle->setEnabled(false);
    ui.actionCircle->setEnabled(false);
}

void Kubrix::EditMode(bool entering) { EnterMode(entering ? MODE_EDIT : MODE_VIEW, false); }

void Kubrix::HoverMove(float X, float Y, float Z)
{
    // Mouse input edits voxels only in edit mode; in other modes it is dropped here.
    if (CurMode == MODE_EDIT) VoxObj.HoverMove(Vec3D<>(X, Y, Z));
}

void Kubrix::LMouseDown(float X, float Y, float Z, bool IsCtrl)
{
    if (CurMode == MODE_EDIT) VoxObj.LMouseDown(Vec3D<>(X, Y, Z), IsCtrl);
}

void Kubrix::LMouseDownMove(float X, float Y, float Z)
{
    if (CurMode == MODE_EDIT) VoxObj.LMouseDownMove(Vec3D<>(X, Y, Z));
}

void Kubrix::LMouseUp(float X, float Y, float Z)
{
    if (CurMode == MODE_EDIT) VoxObj.LMouseUp(Vec3D<>(X, Y, Z));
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
    // Positive roll steps a layer forward, negative steps back.
    if (Positive)
        VoxObj.LayerForward();
    else
        VoxObj.LayerBack();
}

void Kubrix::GetCurMaterial(int* MatIndex)
{
    if (MatIndex) *MatIndex = CurMaterial;
}

void Kubrix::ViewRef3DWindow(bool Visible)
{
    // The visibility test stops a loop, since the dock action's toggled signal calls this slot
    // again.
    if (Ref3DDockWidget->isVisible() != Visible) Ref3DDockWidget->setVisible(Visible);
    ui.actionReference_View->blockSignals(true);
    ui.actionReference_View->setChecked(Visible);
    ui.actionReference_View->blockSignals(false);
    // Redrawn on showing, because ReqGLUpdateAll skips hidden views.
    if (Visible) pRef3DWindow->updateGL();
}
