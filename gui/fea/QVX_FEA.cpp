// The analysis in the window: the solve on a worker thread behind a
// progress dialog, the panel's texts and legend, drawing and export.
#include "gui/fea/QVX_FEA.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>

#include "gui/common/Thread.h"
#include "core/environment/VX_Environment.h"
#include "core/fea/FeaVtk.h"
#include "gui/fea/FeaDrawing.h"
#include "gui/model/QFileChoice.h"
#include "core/model/VX_Object.h"

QVX_FEA::QVX_FEA(QWidget* parent) : QWidget(parent) {}

void QVX_FEA::RequestSolveSystem()
{
    QString param;
    bool result = false;
    if (!pEnv || !pEnv->pObj) {
        // ImportModel words the failure; nothing to copy without an object.
        std::string msg;
        ImportModel(nullptr, &msg);
        param = QString::fromStdString(msg);
    } else {
        // The worker solves private copies, so a repaint of the document
        // during the solve never reads voxels the worker is deleting.
        CVX_Environment* docEnv = pEnv;
        CVX_Object workObj(*docEnv->pObj);
        CVX_Environment workEnv(*docEnv);
        workEnv.pObj = &workObj;
        // The worker's ImportModel and Solve read pEnv, so pointing it at the copy keeps them off
        // the document until it is restored below.
        pEnv = &workEnv;
        // While Busy is set, DrawScene, the texts and the legend give nothing.
        Busy = true;

        Thread runner(&param, false);
        // A direct connection runs ExecuteSolveSystem on whichever thread emits CallFunc, instead
        // of queueing it to this widget's thread.
        connect(&runner, SIGNAL(CallFunc(QString*)), this, SLOT(ExecuteSolveSystem(QString*)), Qt::DirectConnection);
        runner.ShowProgress = ShowProgressDialog;
        runner.pProgress = &Progress;
        runner.pMaxProgress = &ProgressMax;
        runner.pMessage = &StatusMessage;
        runner.pCancel = &CancelFlag;
        runner.pLock = &ProgressLock;
        runner.Execute(true);

        // pEnv must be restored before workEnv and workObj leave scope at the end of this block,
        // or it would point at destroyed locals.
        pEnv = docEnv;
        Busy = false;
        // Now that the worker is done, the document loses what the solve
        // found disconnected; RemovedVoxels keeps the old values.
        for (const std::pair<int, int>& r : RemovedVoxels) docEnv->pObj->SetVoxelValue(r.first, 0);
        if (!RemovedVoxels.empty()) emit VoxelsRemoved(static_cast<int>(RemovedVoxels.size()));
        // A cancelled run returns here, skipping the warning and the success report below.
        if (runner.LastCancelled) {
            // The user asked for it: no warning, just no results.
            Solved = false;
            emit SolveResult(false);
            return;
        }
    }
    // Any text left in param by ImportModel or Solve counts as a failure and is shown as a
    // warning.
    if (!param.isEmpty()) {
        Warn("Warning", param.toStdString());
        result = false;
    } else {
        result = true;
    }
    emit SolveResult(result);
}

void QVX_FEA::ExecuteSolveSystem(QString* Param)
{
    std::string msg;
    // Solve runs only after a successful ImportModel; msg carries the message of whichever step
    // wrote it.
    if (ImportModel(nullptr, &msg)) Solve(&msg);
    if (Param) *Param = QString::fromStdString(msg);
}

// This overload runs the same steps and drops the message.
void QVX_FEA::ExecuteSolveSystem()
{
    ExecuteSolveSystem(nullptr);
}

void QVX_FEA::DrawScene()
{
    if (Busy) return;
    int sel = -1;
    // sel stays -1 when no slot answers the signal.
    emit GetCurGLSelected(&sel);
    DrawFeaResults(*this, sel);
}

void QVX_FEA::GetFEAInfoString(QString* pString)
{
    if (pString) *pString = QString::fromStdString(SummaryText());
}

void QVX_FEA::GetFEAInfoString(int VoxIndex_, QString* pString)
{
    if (pString) *pString = QString::fromStdString(VoxelText(VoxIndex_));
}

namespace {

struct Quantity {
    const char* Name;
    const char* Unit;
    double Scale;  // SI to the unit shown
};
// The rows are indexed by ViewMode 0 to 3; the Scale of 1000 turns metres into the millimetres
// shown.
const Quantity Quantities[4] = {{"Displacement", "mm", 1000}, {"Force", "N", 1}, {"Strain", "", 1}, {"Reaction", "N", 1}};

// Rounding noise of the solve, far below the largest magnitude, reads 0.
double Clean(double v, double Largest) { return std::fabs(v) <= 1e-9 * std::fabs(Largest) ? 0.0 : v; }

}  // namespace

std::string QVX_FEA::SummaryText() const
{
    // A ViewMode outside 0 to 3 would index past Quantities and the maxima table, so it yields an
    // empty text.
    if (Busy || !Solved || ViewMode < 0 || ViewMode > 3) return "";
    const Quantity& q = Quantities[ViewMode];
    const float* m[4][4] = {{&MaxDisp, &MaxDispX, &MaxDispY, &MaxDispZ},
                            {&MaxForce, &MaxForceX, &MaxForceY, &MaxForceZ},
                            {&MaxStrain, &MaxStrainX, &MaxStrainY, &MaxStrainZ},
                            {&MaxReaction, &MaxReactionX, &MaxReactionY, &MaxReactionZ}};
    // The noise threshold is relative to the quantity's overall maximum; with MaxDisp 0.002, any
    // value at or below 2e-12 reads 0.
    const double largest = *m[ViewMode][0];
    std::ostringstream os;
    os << std::setprecision(3) << "Maximum " << q.Name << ":\n";
    const char* labels[4] = {"Max: ", "  X Dir: ", "  Y Dir: ", "  Z Dir: "};
    // For example, a MaxDispX of 0.0015 prints as "  X Dir: 1.5mm" with three significant digits.
    for (int i = 0; i < 4; i++) os << labels[i] << Clean(*m[ViewMode][i], largest) * q.Scale << q.Unit << "\n";
    if (ViewMode == 0) {
        os << "\nAverage BC Displacements:\n";
        // The regions are numbered BC0, BC1 and so on in the order returned, with their metre
        // values converted to mm.
        const std::vector<Vec3D<>> avg = RegionAverageDisplacements();
        for (size_t i = 0; i < avg.size(); ++i)
            os << "BC" << i << ": (" << Clean(avg[i].x, largest) * 1000 << ", " << Clean(avg[i].y, largest) * 1000
               << ", " << Clean(avg[i].z, largest) * 1000 << ") mm\n";
    }
    return os.str();
}

std::string QVX_FEA::VoxelText(int Index) const
{
    if (Busy || !Solved || !pEnv || !pEnv->pObj || ViewMode < 0 || ViewMode > 3) return "";
    // An index outside VoxIndex gives node -1, which falls back to the summary below.
    const int node = Index >= 0 && static_cast<size_t>(Index) < VoxIndex.size() ? VoxIndex[static_cast<size_t>(Index)] : -1;
    // The per-DOF arrays, like the magnitude arrays and maxima next to them, are picked by
    // ViewMode; each node owns six consecutive entries, of which the first three are printed.
    const std::vector<double>* perDof[4] = {&X, &ForceOut, &StrainOut, &F};
    const std::vector<float>* mags[4] = {&DispMag, &ForceMag, &StrainMag, &ReactionMag};
    const float largest[4] = {MaxDisp, MaxForce, MaxStrain, MaxReaction};
    const std::vector<double>& v = *perDof[ViewMode];
    const std::vector<float>& mag = *mags[ViewMode];
    const size_t n = static_cast<size_t>(node);
    // Node n needs entries 6n through 6n+2 of v and entry n of mag; node 3, for instance, needs
    // v.size() of at least 21.
    if (node < 0 || 6 * n + 2 >= v.size() || n >= mag.size()) return SummaryText();

    const Quantity& q = Quantities[ViewMode];
    int x = 0, y = 0, z = 0;
    // The position comes from the lattice index itself, not from the node number.
    pEnv->pObj->IndexToXYZ(Index, &x, &y, &z);
    const double big = largest[ViewMode];
    std::ostringstream os;
    os << std::setprecision(3) << "Voxel (" << x << "," << y << "," << z << ")\n"
       << q.Name << ": " << Clean(mag[n], big) * q.Scale << q.Unit << "\n";
    const char* labels[3] = {"  X Dir: ", "  Y Dir: ", "  Z Dir: "};
    for (size_t i = 0; i < 3; i++) os << labels[i] << Clean(v[6 * n + i], big) * q.Scale << q.Unit << "\n";
    return os.str();
}

bool QVX_FEA::GetLegend(Legend* Out) const
{
    if (Busy || !Solved || ViewMode < 0 || ViewMode > 3 || !Out) return false;
    const Quantity& q = Quantities[ViewMode];
    const float* m[4][4] = {{&MaxDisp, &MaxDispX, &MaxDispY, &MaxDispZ},
                            {&MaxForce, &MaxForceX, &MaxForceY, &MaxForceZ},
                            {&MaxStrain, &MaxStrainX, &MaxStrainY, &MaxStrainZ},
                            {&MaxReaction, &MaxReactionX, &MaxReactionY, &MaxReactionZ}};
    // c is 0 for the magnitude and 1 to 3 for a component, and any ViewComponent outside 0 to 2
    // means magnitude; ViewComponent 1, for example, gives c 2 and the title "Force Y".
    const int c = ViewComponent >= 0 && ViewComponent < 3 ? ViewComponent + 1 : 0;
    static const char* components[4] = {"", " X", " Y", " Z"};
    // the colours go by magnitude, so a component's scale starts at 0 too
    Out->Title = std::string(q.Name) + components[c];
    Out->Unit = q.Unit;
    Out->Min = 0;
    // The top value is cleaned against the magnitude maximum, so a component that is only rounding
    // noise shows a scale up to 0.
    Out->Max = Clean(*m[ViewMode][c], *m[ViewMode][0]) * q.Scale;
    return true;
}

bool QVX_FEA::ExportResultsVTK()
{
    if (!Solved || Busy) {
        Warn("Warning", "There are no analysis results to export.");
        return false;
    }
    const QString path = ChooseFile(true, "Export FEA results", "VTK Unstructured Grid (*.vtu)");
    // An empty path means the dialog was cancelled, which is not reported as a failure.
    if (path.isEmpty()) return false;
    CVtuOptions options;
    options.Compress = true;
    std::string err;
    // The writer's own error text is what the warning shows.
    if (!WriteFeaVtu(*this, path.toStdString(), options, &err)) {
        Warn("Warning", err);
        return false;
    }
    return true;
}
