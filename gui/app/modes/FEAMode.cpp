// The FEA mode: the result panel, entering after a solve, leaving with the
// results discarded, the result scene and its colour legend.
#include "gui/app/modes/FEAMode.h"

#include <GL/gl.h>

#include <QDockWidget>
#include <QFontMetrics>
#include <QUndoStack>

#include "gui/app/Kubrix.h"
#include "gui/fea/Dlg_FEAInfo.h"
#include "gui/view/QOpenGL.h"
#include "gui/view/VoxelEdit.h"

CFEAMode::CFEAMode(Kubrix& Window) : CMode(Window, MODE_FEA, "FEA") {}

// The result panel docks on the right; ticking it runs the analysis.
void CFEAMode::CreatePanel()
{
    ModeAction = W.ui.actionSolve;
    QDockWidget* dock = W.FEAInfoDockWidget = NewPanelDock(&W, "FEA Info", "FEAInfoDockWidget");
    W.FEAInfoDlg = new Dlg_FEAInfo(&W.FEA, dock);
    dock->setWidget(W.FEAInfoDlg);
    AddPanel(dock, SLOT(RequestFEAMode(bool)));
    QObject::connect(W.FEAInfoDlg, SIGNAL(RequestUpdateGL()), &W, SLOT(ReqGLUpdateAll()));
    // Direct connection because the dialog passes a pointer that the window fills while the signal
    // is emitted; a queued call would return before the value is written.
    QObject::connect(W.FEAInfoDlg, SIGNAL(GetCurIndex(int*)), &W, SLOT(GetCurGLSelected(int*)),
                     Qt::DirectConnection);
    QObject::connect(W.FEAInfoDlg, SIGNAL(GetFEAInfoString(QString*)), &W.FEA, SLOT(GetFEAInfoString(QString*)),
                     Qt::DirectConnection);
    QObject::connect(W.FEAInfoDlg, SIGNAL(GetFEAInfoString(int, QString*)), &W.FEA,
                     SLOT(GetFEAInfoString(int, QString*)), Qt::DirectConnection);
    QObject::connect(W.FEAInfoDlg, SIGNAL(DoneAnalyzing()), &W, SLOT(ForceViewMode()));
    // results exist only in the FEA mode
    QObject::connect(W.ui.actionFEAResultsExport, &QAction::triggered, &W.FEA, &QVX_FEA::ExportResultsVTK);
}

void CFEAMode::Prepare()
{
    // Results can be exported only once a solve has produced them.
    W.ui.actionFEAResultsExport->setEnabled(W.FEA.Solved);
    W.FEAInfoDlg->UpdateUI();
}

void CFEAMode::Begin() { W.FEAInfoDlg->UpdateUI(); }

bool CFEAMode::MayLeave(bool Force)
{
    // Unless forced, the user is asked first. On Cancel the Solve action is ticked again and the
    // panel shown again, so the controls still match the mode that stays active; false keeps it.
    if (!Force && Kubrix::Ask("Exiting simulation", "Do you want to exit the simulation and discard results?",
                              QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Cancel) {
        Kubrix::SetChecked(W.ui.actionSolve, true);
        ShowPanel(true);
        return false;
    }
    return true;
}

void CFEAMode::Restore()
{
    // Leaving the mode drops the results and disables their export, so the export action cannot
    // run without results.
    W.FEA.DiscardResults();
    W.ui.actionFEAResultsExport->setEnabled(false);
}

void CFEAMode::Draw(bool /*FastMode*/) { W.FEA.DrawScene(); }

// Each RemovedVoxels pair is (index, material it held). For example, (12, 3) becomes before {12,
// value 3} and after {12, value 0}. Both states carry the same colour, so one undoable step can
// empty the voxels and restore them.
void CFEAMode::RemoveDisconnectedVoxels()
{
    CQDM_Edit& obj = W.VoxObj;
    std::vector<CVoxelState> before, after;
    for (const std::pair<int, int>& r : W.FEA.RemovedVoxels) {
        CVoxelState s;
        s.Index = r.first;
        // Indices outside the structure are skipped, so they never reach the undo command.
        if (r.first < 0 || r.first >= obj.Structure.NumVoxels) continue;
        // The colour arrays may be shorter than the voxel count; R, G and B then keep
        // CVoxelState's defaults.
        if (obj.Structure.ColorR.size() > static_cast<size_t>(r.first)) {
            s.R = obj.Structure.ColorR[static_cast<size_t>(r.first)];
            s.G = obj.Structure.ColorG[static_cast<size_t>(r.first)];
            s.B = obj.Structure.ColorB[static_cast<size_t>(r.first)];
        }
        CVoxelState a = s;
        s.Value = static_cast<unsigned char>(r.second);
        a.Value = 0;
        before.push_back(s);
        after.push_back(a);
    }
    if (before.empty()) return;
    Kubrix* w = &W;
    // QUndoStack::push calls the command's redo(); the callback redraws all views.
    obj.UndoStack->push(new CVoxelEditCommand(&obj, std::move(before), std::move(after), "Remove disconnected voxels",
                                              [w] { w->ReqGLUpdateAll(); }));
    // The recovery copy is refreshed so that a crash after the removal keeps it.
    W.WriteRecoveryCopy();
}

// The colour scale of the FEA view in its top right corner: what is shown,
// the unit, and the values at both ends. Drawn in the view's pixel overlay.
void CFEAMode::DrawOverlay()
{
    QVX_FEA::Legend legend;
    if (!W.FEA.GetLegend(&legend)) return;
    CQOpenGL* view = W.pGLWindow;
    const int w = view->width(), h = view->height();
    // The bar is the view height less 90, held between 40 and 200. A height of 400 gives 200, 200
    // gives 110, and 100 gives 40.
    const int barW = 18, barH = std::max(40, std::min(200, h - 90));
    const int x0 = w - barW - 12, y0 = 40;

    // The enable and colour state is saved so that disabling depth, lighting and blending stays
    // inside the legend; glPopAttrib restores it.
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    const int steps = 32;
    glBegin(GL_QUADS);
    for (int i = 0; i < steps; i++) {
        // top of the bar is the largest value
        float rgb[3];
        // Each of the 32 bands takes the colour at its centre, e.g. band 0 at 1 − 0.5/32 ≈ 0.984.
        CVX_FEA::ValueColor(1.0f - (i + 0.5f) / steps, rgb);
        glColor3f(rgb[0], rgb[1], rgb[2]);
        const double ya = y0 + barH * i / double(steps), yb = y0 + barH * (i + 1) / double(steps);
        glVertex2d(x0, ya);
        glVertex2d(x0, yb);
        glVertex2d(x0 + barW, yb);
        glVertex2d(x0 + barW, ya);
    }
    glEnd();

    glColor3f(0, 0, 0);
    const QFont font = view->font();
    const QFontMetrics fm(font);
    // The unit keeps a leading space for the numbers and appears trimmed in parentheses in the
    // title, e.g. "Stress (MPa)" above "1.5e+03 MPa".
    const QString unit = legend.Unit.empty() ? QString() : " " + QString::fromStdString(legend.Unit);
    const QString title = QString::fromStdString(legend.Title) + (unit.isEmpty() ? "" : " (" + unit.trimmed() + ")");
    const QString top = QString::number(legend.Max, 'g', 3) + unit, bottom = QString::number(legend.Min, 'g', 3) + unit;
    // Text is right-aligned by subtracting its measured width from the right edge.
    view->renderText(w - 12 - fm.horizontalAdvance(title), y0 - 10, title, font);
    view->renderText(x0 - 6 - fm.horizontalAdvance(top), y0 + fm.ascent(), top, font);
    view->renderText(x0 - 6 - fm.horizontalAdvance(bottom), y0 + barH, bottom, font);
    glPopAttrib();
}
