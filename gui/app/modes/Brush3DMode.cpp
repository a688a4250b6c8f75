// The 3D brush mode: its panel, and the brush drawn over the design.
#include "gui/app/modes/Brush3DMode.h"

#include <QDockWidget>

#include "gui/app/Kubrix.h"
#include "gui/view/Dlg_3DBrush.h"

CBrush3DMode::CBrush3DMode(Kubrix& Window) : CMode(Window, MODE_BRUSH3D, "3D Brush") {}

void CBrush3DMode::CreatePanel()
{
    ModeAction = W.ui.action3D_Brush;
    QDockWidget* dock = W.BrushDockWidget = NewPanelDock(&W, "3D Brush", "BrushDockWidget");
    W.BrushDlg = new Dlg_3DBrush(W.Env.pObj, W.Sim.SurfaceMesh.get(), dock);
    Kubrix* w = &W;
    W.BrushDlg->SetUndoStack(W.VoxObj.UndoStack, [w] { w->UpdatePanels(); });
    SetScrolledPanel(dock, W.BrushDlg);
    AddPanel(dock, SLOT(Brush3DMode(bool)));
    QObject::connect(W.BrushDlg, SIGNAL(RequestUpdateGL()), &W, SLOT(ReqGLUpdateAll()));
    QObject::connect(W.BrushDlg, SIGNAL(DoneAdding()), &W, SLOT(ViewMode()));
    QObject::connect(W.BrushDlg, SIGNAL(DocumentEdited()), &W, SLOT(PanelEdited()));
}

void CBrush3DMode::ShowPanel(bool Visible) { ShowDock(ModePanel, Visible); }

void CBrush3DMode::Prepare() { W.BrushDlg->UpdateUI(); }

// The design, always in full quality, with the brush over it.
void CBrush3DMode::Draw(bool /*FastMode*/)
{
    W.VoxObj.DrawSceneView(false);
    W.BrushDlg->DrawBrush();
}
