// The panels around the document: voxel info, the two palettes and the
// workspace, their docks and actions, and keeping them current.
#include "gui/app/Kubrix.h"

#include <QComboBox>
#include <QDockWidget>
#include <QUndoStack>

#include "gui/app/modes/Mode.h"
#include "gui/view/Dlg_3DBrush.h"
#include "gui/view/Dlg_MatPalette.h"
#include "gui/view/Dlg_Palette.h"
#include "gui/view/Dlg_VoxInfo.h"
#include "gui/view/Dlg_Workspace.h"
#include "gui/view/QOpenGL.h"

void Kubrix::CreatePanelDocks()
{
    // undo and redo of panel edits bring every panel back to the document
    auto afterUndo = [this] { UpdatePanels(); };

    VoxInfoDockWidget = NewPanelDock(this, "Voxel Info", "VoxInfoDockWidget");
    VoxInfoDlg = new Dlg_VoxInfo(VoxInfoDockWidget);
    VoxInfoDockWidget->setWidget(VoxInfoDlg);
    addDockWidget(Qt::RightDockWidgetArea, VoxInfoDockWidget);
    connect(VoxInfoDockWidget->toggleViewAction(), SIGNAL(toggled(bool)), this, SLOT(ViewVoxInfoWindow(bool)));
    connect(VoxInfoDlg, SIGNAL(GetCurIndex(int*)), this, SLOT(GetCurGLSelected(int*)), Qt::DirectConnection);
    connect(VoxInfoDlg, SIGNAL(GetDMInfoString(QString*)), &VoxObj, SLOT(GetTSLInfoString(QString*)),
            Qt::DirectConnection);
    connect(VoxInfoDlg, SIGNAL(GetVoxInfoString(int, QString*)), &VoxObj, SLOT(GetVoxInfoString(int, QString*)),
            Qt::DirectConnection);
    connect(&VoxObj, SIGNAL(ModelChanged()), VoxInfoDlg, SLOT(UpdateUI()));
    // a hidden panel skips its updates: brought to the front (its tab
    // raised), it catches up with the current selection
    connect(VoxInfoDockWidget, &QDockWidget::visibilityChanged, VoxInfoDlg, [this](bool Visible) {
        if (Visible) VoxInfoDlg->UpdateText();
    });

    MatPaletteDockWidget = NewPanelDock(this, "Material Palette", "MatPaletteDockWidget");
    MatPaletteDlg = new Dlg_MatPalette(&VoxObj, MatPaletteDockWidget);
    MatPaletteDlg->SetUndoStack(VoxObj.UndoStack, afterUndo);
    SetScrolledPanel(MatPaletteDockWidget, MatPaletteDlg);
    addDockWidget(Qt::RightDockWidgetArea, MatPaletteDockWidget);
    connect(MatPaletteDockWidget->toggleViewAction(), SIGNAL(toggled(bool)), this, SLOT(ViewPaletteWindow(bool)));
    connect(MatPaletteDlg, SIGNAL(RequestUpdateGL()), this, SLOT(ReqGLUpdateAll()));
    connect(MatPaletteDlg, SIGNAL(DocumentEdited()), this, SLOT(PanelEdited()));
    connect(&VoxObj, SIGNAL(GetCurMaterial(int*)), MatPaletteDlg, SLOT(GetCurMat(int*)), Qt::DirectConnection);

    // Connected after the material palette, so the voxel palette's row (a
    // display entry, which is what a voxel holds) is the answer that counts.
    PaletteDockWidget = NewPanelDock(this, "Voxel Palette", "PaletteDockWidget");
    PaletteDlg = new Dlg_Palette(&VoxObj, PaletteDockWidget);
    PaletteDlg->SetUndoStack(VoxObj.UndoStack, afterUndo);
    SetScrolledPanel(PaletteDockWidget, PaletteDlg);
    addDockWidget(Qt::RightDockWidgetArea, PaletteDockWidget);
    connect(PaletteDockWidget->toggleViewAction(), SIGNAL(toggled(bool)), this, SLOT(ViewPaletteWindow(bool)));
    connect(PaletteDlg, SIGNAL(RequestUpdateGL()), this, SLOT(ReqGLUpdateAll()));
    connect(PaletteDlg, SIGNAL(DocumentEdited()), this, SLOT(PanelEdited()));
    connect(&VoxObj, SIGNAL(GetCurMaterial(int*)), PaletteDlg, SLOT(GetCurMat(int*)), Qt::DirectConnection);

    WorkspaceDockWidget = NewPanelDock(this, "Workspace", "WorkspaceDockWidget");
    WorkspaceDlg = new Dlg_Workspace(&VoxObj, WorkspaceDockWidget);
    WorkspaceDlg->SetUndoStack(VoxObj.UndoStack, afterUndo);
    SetScrolledPanel(WorkspaceDockWidget, WorkspaceDlg);
    addDockWidget(Qt::RightDockWidgetArea, WorkspaceDockWidget);
    connect(WorkspaceDockWidget->toggleViewAction(), SIGNAL(toggled(bool)), this, SLOT(ViewWorkspaceWindow(bool)));
    connect(WorkspaceDlg, SIGNAL(RequestUpdateGL()), this, SLOT(ReqGLUpdateAll()));
    connect(WorkspaceDlg, SIGNAL(WSDimChanged()), this, SLOT(WSDimChanged()));
    connect(WorkspaceDlg, SIGNAL(RequestVoxelize()), this, SLOT(voxelize()));
    connect(WorkspaceDlg, SIGNAL(RequestImportSTL()), this, SLOT(ImportSTL()));
    connect(WorkspaceDlg, SIGNAL(RequestGetSmoothMesh()), this, SLOT(SmoothMesh()));
    connect(WorkspaceDlg, &Dlg_Workspace::RequestViewPerspective, this, [this] { ViewPerspective(false); });
    connect(WorkspaceDlg, SIGNAL(RequestSetGLSelected()), this, SLOT(SetGLSelected()));
    connect(WorkspaceDlg, SIGNAL(RequestZoomExtAll()), this, SLOT(ZoomExtAll()));
    connect(WorkspaceDlg, SIGNAL(DocumentEdited()), this, SLOT(PanelEdited()));
    connect(WorkspaceDlg, SIGNAL(RequestFillInterior(bool)), &VoxObj, SLOT(SetFillInterior(bool)));
    WorkspaceDlg->ui.FillInteriorCheck->setChecked(VoxObj.FillInterior);
    WorkspaceDlg->IniUpdateUI();
}

void Kubrix::FinishPanelDocks()
{
    tabifyDockWidget(BrushDockWidget, PhysicsDockWidget);
    tabifyDockWidget(BCsDockWidget, WorkspaceDockWidget);
    tabifyDockWidget(WorkspaceDockWidget, PaletteDockWidget);
    tabifyDockWidget(PaletteDockWidget, MatPaletteDockWidget);
    PaletteDockWidget->raise();

    connect(ui.actionPalette, SIGNAL(toggled(bool)), this, SLOT(ViewPaletteWindow(bool)));
    connect(ui.actionWorkspace, SIGNAL(toggled(bool)), this, SLOT(ViewWorkspaceWindow(bool)));
    connect(ui.actionInfo, SIGNAL(toggled(bool)), this, SLOT(ViewVoxInfoWindow(bool)));
    connect(ui.action3D_Brush, SIGNAL(toggled(bool)), this, SLOT(Brush3DMode(bool)));
    SetChecked(ui.actionPalette, true);
    SetChecked(ui.actionWorkspace, true);
    SetChecked(ui.actionInfo, true);
}

// ------------------------------------------------------------------ showing the docks

// Both palettes answer to Palette (P): closing either unchecks it, and P
// brings back both.
void Kubrix::ViewPaletteWindow(bool Visible)
{
    ShowDock(MatPaletteDockWidget, Visible, false);
    ShowDock(PaletteDockWidget, Visible);
    SetChecked(ui.actionPalette, Visible);
}

// A restored layout may have closed panels: their actions say so, or the
// first key press would only uncheck them.
void Kubrix::SyncPanelActions()
{
    SetChecked(ui.actionPalette, PaletteDockWidget->isVisibleTo(this) || MatPaletteDockWidget->isVisibleTo(this));
    SetChecked(ui.actionWorkspace, WorkspaceDockWidget->isVisibleTo(this));
    SetChecked(ui.actionInfo, VoxInfoDockWidget->isVisibleTo(this));
}

void Kubrix::ViewWorkspaceWindow(bool Visible)
{
    ShowDock(WorkspaceDockWidget, Visible);
    SetChecked(ui.actionWorkspace, Visible);
}

void Kubrix::ViewVoxInfoWindow(bool Visible)
{
    ShowDock(VoxInfoDockWidget, Visible);
    SetChecked(ui.actionInfo, Visible);
    if (Visible) VoxInfoDlg->UpdateText();
}

// ------------------------------------------------------------------ keeping the panels current

void Kubrix::PanelEdited() { UpdatePanels(sender()); }

void Kubrix::UpdatePanels(QObject* Except, bool NewDocument)
{
    if (!PaletteDlg) return;  // during construction, before the docks exist
    for (Dlg_PaletteBase* p : {static_cast<Dlg_PaletteBase*>(MatPaletteDlg), static_cast<Dlg_PaletteBase*>(PaletteDlg)}) {
        if (p == Except) continue;
        p->Refresh();
        if (NewDocument && p->CurMat() == 0 && VoxObj.Palette.size() > 1) p->SelectRow(1);
    }
    if (Except != WorkspaceDlg) WorkspaceDlg->UpdateUI();
    if (Except != BrushDlg) {
        // the brush keeps its material while it still exists
        const int m = BrushDlg->ui.MaterialCombo->currentIndex();
        BrushDlg->UpdateUI();
        if (m > 0 && m < BrushDlg->ui.MaterialCombo->count()) BrushDlg->ui.MaterialCombo->setCurrentIndex(m);
    }
    VoxInfoDlg->UpdateUI();
    ReqGLUpdateAll();
}

// The material the editor paints with: the voxel palette's current row.
void Kubrix::GetCurMaterial(int* MatIndex)
{
    if (MatIndex) *MatIndex = PaletteDlg ? PaletteDlg->CurMat() : 0;
}
