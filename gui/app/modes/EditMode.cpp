// Editing voxels: the layer view, its mouse and keys, the reference view and
// the edit fields of the status bar.
#include "gui/app/modes/EditMode.h"

#include <QDockWidget>
#include <QLabel>
#include <QScreen>

#include <algorithm>

#include "gui/app/Kubrix.h"
#include "gui/view/QOpenGL.h"

CEditMode::CEditMode(Kubrix& Window) : CMode(Window, MODE_EDIT, "Edit Voxels") {}

// The floating reference view shows the document in 3D beside the layer
// editor; it is never placed in a dock area.
void CEditMode::CreatePanel()
{
    ModeAction = W.ui.actionEdit_Voxels;
    W.Ref3DDockWidget = new QDockWidget("3D View", &W);
    W.Ref3DDockWidget->setObjectName("Ref3DDockWidget");
    W.Ref3DDockWidget->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    W.pRef3DWindow = new CQOpenGL(QGLFormat(), W.Ref3DDockWidget);
    W.pRef3DWindow->SetView(6);
    W.Ref3DDockWidget->setWidget(W.pRef3DWindow);
    W.Ref3DDockWidget->setFloating(true);
    W.Ref3DDockWidget->setGeometry(W.x() + 10, W.y() + 80, 340, 280);
    W.Ref3DDockWidget->hide();
    ModePanel = W.Ref3DDockWidget;
    QObject::connect(W.Ref3DDockWidget->toggleViewAction(), SIGNAL(toggled(bool)), &W, SLOT(ViewRef3DWindow(bool)));
    QObject::connect(W.pRef3DWindow, SIGNAL(FindDims(Vec3D<>*, Vec3D<>*)), &W.VoxObj,
                     SLOT(GetDim(Vec3D<>*, Vec3D<>*)), Qt::DirectConnection);
    QObject::connect(W.pRef3DWindow, SIGNAL(DrawGL(bool)), &W.VoxObj, SLOT(DrawSceneView(bool)),
                     Qt::DirectConnection);
    // Large Mode holds for both views: the reference view follows the main
    // one, also when its first showing initialises it in normal quality, and
    // its own offer of fast mode, when taken, switches both.
    Kubrix* w = &W;
    QObject::connect(W.pRef3DWindow, &CQOpenGL::FastModeChanged, w, [w](bool Entering) {
        if (Entering == w->pGLWindow->FastMode) return;
        if (Entering)
            w->pGLWindow->EnterFastMode(true);
        else
            QMetaObject::invokeMethod(
                w, [w] { w->pRef3DWindow->EnterFastMode(w->pGLWindow->FastMode); }, Qt::QueuedConnection);
    });
}

// Beside the main window's right edge when the screen has room there, else
// in the lower right corner of the drawing area: never over the tool bars or
// the layer grid in the middle. Where the user moves it afterwards stays.
void CEditMode::PlaceReferenceView()
{
    ReferencePlaced = true;
    const QSize size(340, 280);
    const QRect frame = W.frameGeometry();
    QRect avail(QPoint(0, 0), size * 4);
    if (QScreen* s = W.screen()) avail = s->availableGeometry();
    QWidget* drawing = W.centralWidget();
    const QPoint drawTop = drawing->mapToGlobal(QPoint(0, 0));
    QPoint at(frame.right() + 10, drawTop.y());
    if (!avail.contains(QRect(at, size))) {
        const QPoint corner = drawing->mapToGlobal(QPoint(drawing->width(), drawing->height()));
        at = corner - QPoint(size.width() + 10, size.height() + 10);
    }
    W.Ref3DDockWidget->setGeometry(QRect(at, size));
}

void CEditMode::ShowPanel(bool Visible)
{
    if (Visible && !ReferencePlaced) PlaceReferenceView();
    if (W.Ref3DDockWidget->isVisible() != Visible) W.Ref3DDockWidget->setVisible(Visible);
    Kubrix::SetChecked(W.ui.actionReference_View, Visible);
    if (Visible) W.pRef3DWindow->updateGL();
}

// The top layer, seen from above, cut at it, with the palette to paint from.
void CEditMode::Prepare()
{
    W.VoxObj.SetV2DTop();
    W.pGLWindow->SetView(0);
    W.ui.actionSection_View->setEnabled(false);
    W.SetSectionView(true);
    for (QAction* a : {W.ui.actionPencil, W.ui.actionRectangle, W.ui.actionCircle, W.ui.actionCopy, W.ui.actionCut,
                       W.ui.actionPaste})
        a->setEnabled(true);
    W.ViewPaletteWindow(true);
}

void CEditMode::Restore()
{
    W.SetSectionView(false);
    W.ui.actionPerspective->setEnabled(true);
    W.ui.actionSection_View->setEnabled(true);
    for (QAction* a : {W.ui.actionPencil, W.ui.actionRectangle, W.ui.actionCircle, W.ui.actionCopy, W.ui.actionCut,
                       W.ui.actionPaste})
        a->setEnabled(false);
}

void CEditMode::Draw(bool FastMode) { W.VoxObj.DrawSceneEdit(FastMode); }

// The layer grid is picked by its 3D point; the perspective view only looks.
bool CEditMode::WantsCoord3D() const { return W.pGLWindow->CurView != 6; }

void CEditMode::HoverMove(const Vec3D<>& p)
{
    W.VoxObj.HoverMove(p);
    const int v = W.VoxObj.PickVoxel(p);
    if (v != HoveredVoxel) {
        HoveredVoxel = v;
        W.UpdateStatusBar();
    }
}

void CEditMode::LMouseDown(const Vec3D<>& p, bool IsCtrl) { W.VoxObj.LMouseDown(p, IsCtrl); }
void CEditMode::LMouseDownMove(const Vec3D<>& p) { W.VoxObj.LMouseDownMove(p); }
void CEditMode::LMouseUp(const Vec3D<>& p) { W.VoxObj.LMouseUp(p); }

// The highlight follows the pointer; once it has left the view nothing is
// hovered. A stroke in progress keeps its marks.
void CEditMode::PointerLeft(bool Current)
{
    HoveredVoxel = -1;
    W.UpdateStatusBar();
    if (!Current || W.VoxObj.MouseDown || W.VoxObj.Highlighted.empty()) return;
    W.VoxObj.Highlighted.clear();
    W.ReqGLUpdateAll();
}

void CEditMode::PressedEscape() { W.VoxObj.PressedEscape(); }

void CEditMode::CtrlMouseRoll(bool Positive)
{
    if (Positive)
        W.VoxObj.LayerForward();
    else
        W.VoxObj.LayerBack();
}

// The edited layer, the material a click paints with, and the hovered voxel.
void CEditMode::UpdateStatus()
{
    CQDM_Edit& obj = W.VoxObj;
    W.LayerStatus->setVisible(true);
    W.MaterialStatus->setVisible(true);
    W.HoverStatus->setVisible(HoveredVoxel >= 0);
    static const char* axes[] = {"X", "Y", "Z"};
    const int axis = std::clamp(obj.CurAxis, 1, 3);
    W.LayerStatus->setText(
        QString("Axis %1, layer %2 of %3").arg(axes[axis - 1]).arg(obj.CurLayer + 1).arg(obj.AxisCount()));
    // the material the editor would paint with, from whoever answers it
    int m = 0;
    emit obj.GetCurMaterial(&m);
    if (m >= 0 && m < static_cast<int>(obj.Palette.size())) {
        const CVX_Material& mat = obj.Palette[static_cast<size_t>(m)];
        // the colour the view paints with: the display entry's in
        // material view, the record's own in colour view
        QColor c = QColor::fromRgbF(mat.Red, mat.Green, mat.Blue);
        if (obj.ColorMode == 1 && m < static_cast<int>(obj.DisplayEntries.size())) {
            const CVX_DisplayEntry& d = obj.DisplayEntries[static_cast<size_t>(m)];
            c = QColor::fromRgbF(d.R, d.G, d.B);
        }
        W.MaterialStatus->setText(
            QString("Material: <span style=\"background-color:%1\">&nbsp;&nbsp;&nbsp;&nbsp;</span> %2")
                .arg(c.name(), QString::fromStdString(mat.Name).toHtmlEscaped()));
    } else {
        W.MaterialStatus->setText(QString("Material: %1").arg(m));
    }
    int x = 0, y = 0, z = 0;
    if (HoveredVoxel >= 0) obj.IndexToXYZ(HoveredVoxel, &x, &y, &z);
    W.HoverStatus->setText(QString("Voxel (%1, %2, %3)").arg(x).arg(y).arg(z));
}

QString CEditMode::StatusHint(bool Perspective) const
{
    return CMode::StatusHint(Perspective) + ", Ctrl+wheel: change layer";
}
