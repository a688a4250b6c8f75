/*
 * Sets up the FEA result dock and moves the window between FEA and view modes. Ticking the dock's
 * toggle action reaches RequestFEAMode, which asks FEA for a solve; unticking it returns to view
 * mode. The dialog reads the current selection and info strings through signals whose slots fill
 * pointer arguments. LeaveFEAMode either keeps the FEA controls shown or discards the results.
 * FEARemovedVoxels turns the solve's list of removed voxels into a single undo command.
 */
#include "app/Kubrix.h"

#include <QDockWidget>
#include <QUndoStack>

#include "fea/Dlg_FEAInfo.h"
#include "view/VoxelEdit.h"

// The result panel docks on the right; ticking it runs the analysis.
void Kubrix::CreateFEADock()
{
    FEAInfoDockWidget = new QDockWidget("FEA Info", this);
    FEAInfoDockWidget->setObjectName("FEAInfoDockWidget");
    FEAInfoDockWidget->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    FEAInfoDlg = new Dlg_FEAInfo(&FEA, FEAInfoDockWidget);
    FEAInfoDockWidget->setWidget(FEAInfoDlg);
    addDockWidget(Qt::RightDockWidgetArea, FEAInfoDockWidget);
    FEAInfoDockWidget->hide();
    connect(FEAInfoDockWidget->toggleViewAction(), SIGNAL(triggered(bool)), this, SLOT(RequestFEAMode(bool)));
    connect(FEAInfoDlg, SIGNAL(RequestUpdateGL()), this, SLOT(ReqGLUpdateAll()));
    // A direct connection runs the slot inside the emit, so the int the dialog passes is filled
    // before the emit returns to it.
    connect(FEAInfoDlg, SIGNAL(GetCurIndex(int*)), this, SLOT(GetCurGLSelected(int*)), Qt::DirectConnection);
    connect(FEAInfoDlg, SIGNAL(GetFEAInfoString(QString*)), &FEA, SLOT(GetFEAInfoString(QString*)),
            Qt::DirectConnection);
    connect(FEAInfoDlg, SIGNAL(GetFEAInfoString(int, QString*)), &FEA, SLOT(GetFEAInfoString(int, QString*)),
            Qt::DirectConnection);
    connect(FEAInfoDlg, SIGNAL(DoneAnalyzing()), this, SLOT(ForceViewMode()));
}

void Kubrix::EnterFEAMode()
{
    SetChecked(ui.actionSolve, true);
    FEAInfoDlg->UpdateUI();
    ViewFEAInfoWindow(true);
    FEAInfoDlg->UpdateUI();
}

// Leaving discards the results, so the user is asked unless Force.
bool Kubrix::LeaveFEAMode(bool Force)
{
    if (!Force && Ask("Exiting simulation", "Do you want to exit the simulation and discard results?",
                      QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Cancel) {
        // On Cancel the solve action is ticked and the dock shown again, so the interface still
        // shows FEA mode.
        SetChecked(ui.actionSolve, true);
        ViewFEAInfoWindow(true);
        return false;
    }
    ViewFEAInfoWindow(false);
    SetChecked(ui.actionSolve, false);
    FEA.DiscardResults();
    return true;
}

void Kubrix::FEAMode(bool entering)
{
    if (entering) {
        EnterMode(MODE_FEA, false);
    } else {
        EnterMode(MODE_VIEW, false);
        SetChecked(ui.actionSolve, false);
    }
}

void Kubrix::RequestFEAMode(bool entering)
{
    // Entering only requests a solve; nothing here switches to MODE_FEA.
    if (entering)
        FEA.RequestSolveSystem();
    else
        EnterMode(MODE_VIEW, false);
}

void Kubrix::ViewFEAInfoWindow(bool Visible)
{
    FEAInfoDockWidget->setVisible(Visible);
    if (Visible) FEAInfoDockWidget->raise();
}

// The solve emptied voxels cut off from every fixed region: one undoable step.
void Kubrix::FEARemovedVoxels(int /*Count*/)
{
    std::vector<CVoxelState> before, after;
    for (const std::pair<int, int>& r : FEA.RemovedVoxels) {
        CVoxelState s;
        s.Index = r.first;
        // Out-of-range indices are skipped, so they reach neither list.
        if (r.first < 0 || r.first >= VoxObj.Structure.NumVoxels) continue;
        // Colours are copied only when the colour arrays are long enough; otherwise both states
        // keep CVoxelState's defaults.
        if (VoxObj.Structure.ColorR.size() > static_cast<size_t>(r.first)) {
            s.R = VoxObj.Structure.ColorR[static_cast<size_t>(r.first)];
            s.G = VoxObj.Structure.ColorG[static_cast<size_t>(r.first)];
            s.B = VoxObj.Structure.ColorB[static_cast<size_t>(r.first)];
        }
        CVoxelState a = s;
        // The before state gets the value the solve removed and the after state gets 0, with the
        // same colour. For example, the pair (12, 3) gives before {12, 3} and after {12, 0}.
        s.Value = static_cast<unsigned char>(r.second);
        a.Value = 0;
        before.push_back(s);
        after.push_back(a);
    }
    // No command is pushed when no entry was valid, so empty undo steps never appear.
    if (before.empty()) return;
    // The command receives a callback that requests a full redraw.
    VoxObj.UndoStack->push(new CVoxelEditCommand(&VoxObj, std::move(before), std::move(after),
                                                 "Remove disconnected voxels", [this] { ReqGLUpdateAll(); }));
}
