// The 3D brush mode: its panel, and the brush drawn over the design.
#include "gui/app/modes/Brush3DMode.h"

#include <QDockWidget>

#include "gui/app/Kubrix.h"
#include "gui/view/Dlg_3DBrush.h"

CBrush3DMode::CBrush3DMode(Kubrix& Window) : CMode(Window, MODE_BRUSH3D) {}

QAction* CBrush3DMode::Action() const { return W.ui.action3D_Brush; }

void CBrush3DMode::CreatePanel()
{
    W.BrushDockWidget = NewPanelDock(&W, "3D Brush", "BrushDockWidget");
    W.BrushDlg = new Dlg_3DBrush(W.Env.pObj, W.Sim.SurfaceMesh.get(), W.BrushDockWidget);
    Kubrix* w = &W;
    W.BrushDlg->SetUndoStack(W.VoxObj.UndoStack, [w] { w->UpdatePanels(); });
    SetScrolledPanel(W.BrushDockWidget, W.BrushDlg);
    W.addDockWidget(Qt::RightDockWidgetArea, W.BrushDockWidget);
    W.BrushDockWidget->hide();
    QObject::connect(W.BrushDockWidget->toggleViewAction(), SIGNAL(triggered(bool)), &W, SLOT(Brush3DMode(bool)));
    QObject::connect(W.BrushDlg, SIGNAL(RequestUpdateGL()), &W, SLOT(ReqGLUpdateAll()));
    QObject::connect(W.BrushDlg, SIGNAL(DoneAdding()), &W, SLOT(ViewMode()));
    QObject::connect(W.BrushDlg, SIGNAL(DocumentEdited()), &W, SLOT(PanelEdited()));
}

QDockWidget* CBrush3DMode::Panel() const { return W.BrushDockWidget; }

void CBrush3DMode::ShowPanel(bool Visible)
{
    ShowDock(W.BrushDockWidget, Visible);
    Kubrix::SetChecked(W.ui.action3D_Brush, Visible);
}

void CBrush3DMode::Enter()
{
    Kubrix::SetChecked(W.ui.action3D_Brush, true);
    W.BrushDlg->UpdateUI();
    ShowPanel(true);
}

bool CBrush3DMode::Leave(bool /*Force*/)
{
    ShowPanel(false);
    return true;
}

// The design, always in full quality, with the brush over it.
void CBrush3DMode::Draw(bool /*FastMode*/)
{
    W.VoxObj.DrawSceneView(false);
    W.BrushDlg->DrawBrush();
}
