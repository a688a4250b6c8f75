/*
 * Sets up and runs the FEA mode on the main window: a hidden right-side dock holds the result
 * dialog, and the mode enters, leaves and draws its colour legend. Ticking the dock's toggle only
 * asks the solver to solve, and the dialog's DoneAnalyzing forces view mode. EnterFEAMode enables
 * result export only when the solver reports Solved. LeaveFEAMode discards the results and
 * disables export again. Voxels the solve removed become one undo command, followed by a recovery
 * copy.
 */
#include "gui/app/Kubrix.h"

#include <GL/gl.h>

#include <QDockWidget>
#include <QFontMetrics>
#include <QUndoStack>

#include "gui/fea/Dlg_FEAInfo.h"
#include "gui/view/QOpenGL.h"
#include "gui/view/VoxelEdit.h"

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
    // Direct connections let the dialog read the answer through the pointer as soon as its emit
    // returns.
    connect(FEAInfoDlg, SIGNAL(GetCurIndex(int*)), this, SLOT(GetCurGLSelected(int*)), Qt::DirectConnection);
    connect(FEAInfoDlg, SIGNAL(GetFEAInfoString(QString*)), &FEA, SLOT(GetFEAInfoString(QString*)),
            Qt::DirectConnection);
    connect(FEAInfoDlg, SIGNAL(GetFEAInfoString(int, QString*)), &FEA, SLOT(GetFEAInfoString(int, QString*)),
            Qt::DirectConnection);
    connect(FEAInfoDlg, SIGNAL(DoneAnalyzing()), this, SLOT(ForceViewMode()));
    // results exist only in the FEA mode
    connect(ui.actionFEAResultsExport, &QAction::triggered, &FEA, &QVX_FEA::ExportResultsVTK);
}

void Kubrix::EnterFEAMode()
{
    SetChecked(ui.actionSolve, true);
    ui.actionFEAResultsExport->setEnabled(FEA.Solved);
    FEAInfoDlg->UpdateUI();
    ViewFEAInfoWindow(true);
    FEAInfoDlg->UpdateUI();
}

// Leaving discards the results, so the user is asked unless Force.
bool Kubrix::LeaveFEAMode(bool Force)
{
    // Cancel keeps the mode: the solve action is re-checked, the panel shown again, and false
    // tells the caller nothing was left.
    if (!Force && Ask("Exiting simulation", "Do you want to exit the simulation and discard results?",
                      QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Cancel) {
        SetChecked(ui.actionSolve, true);
        ViewFEAInfoWindow(true);
        return false;
    }
    ViewFEAInfoWindow(false);
    SetChecked(ui.actionSolve, false);
    FEA.DiscardResults();
    ui.actionFEAResultsExport->setEnabled(false);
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
    // Entering does not switch modes here; it asks the solver to solve. Leaving goes straight to
    // view mode.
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
        // Indices outside the structure are skipped, so the before and after lists stay the same
        // length.
        if (r.first < 0 || r.first >= VoxObj.Structure.NumVoxels) continue;
        // Colours are copied only when the colour arrays reach this index; otherwise the state
        // keeps its defaults.
        if (VoxObj.Structure.ColorR.size() > static_cast<size_t>(r.first)) {
            s.R = VoxObj.Structure.ColorR[static_cast<size_t>(r.first)];
            s.G = VoxObj.Structure.ColorG[static_cast<size_t>(r.first)];
            s.B = VoxObj.Structure.ColorB[static_cast<size_t>(r.first)];
        }
        CVoxelState a = s;
        // Both states share the colour: undo restores the removed value (r.second), and redo sets
        // 0, an empty voxel.
        s.Value = static_cast<unsigned char>(r.second);
        a.Value = 0;
        before.push_back(s);
        after.push_back(a);
    }
    // With no valid voxel, nothing is pushed and no recovery copy is written.
    if (before.empty()) return;
    VoxObj.UndoStack->push(new CVoxelEditCommand(&VoxObj, std::move(before), std::move(after),
                                                 "Remove disconnected voxels", [this] { ReqGLUpdateAll(); }));
    WriteRecoveryCopy();
}

// The colour scale of the FEA view in its top right corner: what is shown,
// the unit, and the values at both ends. Drawn in the view's pixel overlay.
void Kubrix::DrawFEALegend()
{
    QVX_FEA::Legend legend;
    if (!FEA.GetLegend(&legend)) return;
    const int w = pGLWindow->width(), h = pGLWindow->height();
    // The bar height is the view height less 90, held to 40..200: a 600 px view gives 200, and a
    // 100 px view gives 40.
    const int barW = 18, barH = std::max(40, std::min(200, h - 90));
    const int x0 = w - barW - 12, y0 = 40;

    // Depth, lighting and blending are switched off so the flat overlay draws over the scene;
    // glPopAttrib restores them.
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    const int steps = 32;
    glBegin(GL_QUADS);
    for (int i = 0; i < steps; i++) {
        // top of the bar is the largest value
        float rgb[3];
        // Slice i takes the colour at its centre, counted from the top: i = 0 gives 1 - 0.5/32 ≈
        // 0.984.
        CVX_FEA::ValueColor(1.0f - (i + 0.5f) / steps, rgb);
        glColor3f(rgb[0], rgb[1], rgb[2]);
        // Each slice is barH/32 high: with barH 200, 6.25 px.
        const double ya = y0 + barH * i / double(steps), yb = y0 + barH * (i + 1) / double(steps);
        glVertex2d(x0, ya);
        glVertex2d(x0, yb);
        glVertex2d(x0 + barW, yb);
        glVertex2d(x0 + barW, ya);
    }
    glEnd();

    glColor3f(0, 0, 0);
    const QFont font = pGLWindow->font();
    const QFontMetrics fm(font);
    // The unit gets a leading space for the end values, so "12.3 MPa" reads correctly; the title
    // shows it trimmed, as "(MPa)".
    const QString unit = legend.Unit.empty() ? QString() : " " + QString::fromStdString(legend.Unit);
    const QString title = QString::fromStdString(legend.Title) + (unit.isEmpty() ? "" : " (" + unit.trimmed() + ")");
    const QString top = QString::number(legend.Max, 'g', 3) + unit, bottom = QString::number(legend.Min, 'g', 3) + unit;
    // The title ends 12 px from the right edge. Both numbers end 6 px left of the bar, beside its
    // top and bottom.
    pGLWindow->renderText(w - 12 - fm.horizontalAdvance(title), y0 - 10, title, font);
    pGLWindow->renderText(x0 - 6 - fm.horizontalAdvance(top), y0 + fm.ascent(), top, font);
    pGLWindow->renderText(x0 - 6 - fm.horizontalAdvance(bottom), y0 + barH, bottom, font);
    glPopAttrib();
}
