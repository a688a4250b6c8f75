// The files a run writes: the analysis file and the deformed STL, asked for
// in file dialogs, and the VTK time series recorded as the run goes.
#include "gui/sim/QVX_Sim.h"

#include <algorithm>

#include "core/environment/VX_Environment.h"
#include "core/sim/VXS_SimView.h"
#include "gui/model/QFileChoice.h"
#include "gui/model/QVX_Object.h"

void QVX_Sim::SaveTSA()
{
    const QString path = ChooseFile(true, "Save Tessela Analysis", "Tessela Analysis Files (*.tsa)");
    if (path.isEmpty()) return;
    std::string err;
    bool ok = false;
    RunOnLoop([&] { ok = WriteTSAFile(path.toStdString(), &err); }, true);
    if (!ok) Warn("TSA Save", err.empty() ? "Could not write " + path.toStdString() : err);
}

void QVX_Sim::ExportDeformedSTL()
{
    bool pausedHere = false;
    if (LoopActive() && !Paused) {
        SimPauseToggle();
        pausedHere = true;
    }
    const QString path = ChooseFile(true, "Export STL", "Stereolithography Files (*.stl)");
    // the unit of the coordinates, asked as for the design's own export
    const double metres =
        path.isEmpty() ? 0 : QVX_Object::AskExportUnit(path, Environment && Environment->pObj
                                                                  ? Environment->pObj->WorkspaceSize()
                                                                  : Vec3D<>());
    if (metres > 0) {
        std::string err;
        bool ok = false;
        RunOnLoop(
            [&] {
                if (Imported)
                    ok = View->ExportDeformedSTL(path.toStdString(), *this, &err, nullptr, metres);
                else
                    err = "There is no simulated model to export: start the simulation first.";
            },
            true);
        if (!ok) Warn("Export STL", err.empty() ? "Could not write " + path.toStdString() : err);
    }
    if (pausedHere && Paused) SimPauseToggle();
}

void QVX_Sim::StartVtkSeries(const QString& Out, int Every)
{
    const std::string out = Out.toStdString();
    RunOnLoop(
        [this, out, Every] {
            CVtuOptions o;
            o.Compress = true;
            VtkSeries.Begin(out, o);
            VtkEvery = std::max(1, Every);
            VtkRecording = true;
            // A run at its start is recorded at once (with no run going,
            // once the next is imported); a run under way from its next due
            // step, the first whose bond energies are computed.
            if (Running && Imported && !Voxels.empty() && StepCount == 0) RecordVtk();
        },
        true);
}

void QVX_Sim::StopVtkSeries()
{
    RunOnLoop([this] { VtkRecording = false; }, true);
}

void QVX_Sim::RecordVtk()
{
    std::string err;
    if (VtkSeries.Record(*this, &err)) return;
    VtkRecording = false;
    emit VtkSeriesFailed(QString::fromStdString(err));
}
