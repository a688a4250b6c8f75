// The analysis as the main window drives it: a solve on a worker thread, the
// panel's texts and legend, and the export of the results.
#ifndef KUBRIX_QVX_FEA_H
#define KUBRIX_QVX_FEA_H

#include <QString>
#include <QWidget>

#include "core/fea/VX_FEA.h"

// The analysis as the main window sees it: RequestSolveSystem solves on a
// worker thread behind a progress dialog with Cancel, shows failures in a
// "Warning" box and answers with SolveResult. The worker solves a private
// copy of the object and environment, so the views can repaint the document
// while it runs; the voxels the solve found disconnected are emptied in the
// document afterwards on the GUI thread and listed in RemovedVoxels.
class QVX_FEA : public QWidget, public CVX_FEA {
    Q_OBJECT
public:
    explicit QVX_FEA(QWidget* parent = nullptr);

    // Off in tests that need no progress dialog.
    bool ShowProgressDialog = true;
    // True while a solve runs; drawing and texts then show nothing.
    bool IsBusy() const { return Busy; }

    // The panel's texts: the maxima of the quantity in view, and the values
    // of one voxel headed by its position. A voxel that holds no result (an
    // empty site, a region's pick name, -1) gives the summary, never
    // placeholder values. Values below 1e-9 of the largest magnitude are
    // rounding noise and read 0. Empty before a solve and while solving.
    std::string SummaryText() const;
    std::string VoxelText(int Index) const;

    // The colour legend of the view: what is shown (quantity, component,
    // unit) and the value at the top of the scale (the bottom is 0, the
    // colours going by magnitude). False when there is nothing to explain.
    struct Legend {
        std::string Title;
        std::string Unit;
        double Min = 0, Max = 0;
    };
    bool GetLegend(Legend* Out) const;

signals:
    void SolveResult(bool Success);
    // Asks the window for the selected pick name; untouched means -1.
    void GetCurGLSelected(int* CurSel);
    // The solve emptied these document voxels (RemovedVoxels holds their
    // indices and former values), so the document changed.
    void VoxelsRemoved(int Count);

public slots:
    void RequestSolveSystem();
    void ExecuteSolveSystem(QString* Param);
    void ExecuteSolveSystem();
    void DrawScene();
    // Drops the results and the model (ResetFEA): leaving the FEA mode.
    void DiscardResults() { ResetFEA(); }
    void SetViewDisplaced(bool View) { DeflectionScale = View ? 2.0f : 0.0f; }
    void SetViewModeDisplacement() { ViewMode = 0; }
    void SetViewModeForce() { ViewMode = 1; }
    void SetViewModeStrain() { ViewMode = 2; }
    void SetViewModeReaction() { ViewMode = 3; }
    void GetFEAInfoString(QString* pString);
    void GetFEAInfoString(int VoxIndex, QString* pString);
    // File > Export > FEA results: asks for a file and writes the results
    // as a VTK unstructured grid (zlib-compressed); a failure is shown in a
    // "Warning" box. False when nothing was written.
    bool ExportResultsVTK();

private:
    bool Busy = false;
};

#endif
