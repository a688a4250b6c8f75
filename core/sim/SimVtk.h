// The VTK export of a simulation: one state as a hexahedral grid, and the
// .vtu-per-step series with its .pvd collection written as the run goes.

#ifndef KUBRIX_SIMVTK_H
#define KUBRIX_SIMVTK_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/model/VtuWriter.h"

class CVX_Sim;

// The present state of a simulation as an unstructured grid: one hexahedron
// per simulated voxel, its corners where the voxel's stretched and turned box
// puts them. Cell data: material, displacement, velocity, kinetic energy, the
// strain energy of its bonds and the quantities the display colours by (each
// with its unit in its name); field data: the simulated time ("TimeValue",
// which ParaView reads), the step and the material names. Every value is
// taken from the state itself, except the bonds' strain energy, which a step
// computes only when asked: the step before a recording must request
// CSimVtuSeries::RequiredStats.
CVtuGrid MakeSimGrid(const CVX_Sim& Sim);

// A time series of simulation states written as the run goes: one .vtu file
// per recorded step beside a .pvd collection that lists every file with its
// simulated time. The collection is rewritten after each file, so a run that
// ends early, or fails, leaves a complete series of the steps recorded so
// far; only the file names and times are kept in memory.
class CSimVtuSeries {
public:
    // Out names the series: "run", "run.pvd" or "run.vtu" all give the
    // collection run.pvd and the files run_000000.vtu, run_000100.vtu, ...
    // (numbered by step). Nothing is written yet.
    void Begin(const std::string& Out, const CVtuOptions& Options);
    // Writes the state of Sim as the next file and updates the collection.
    // A step already recorded is not written again (true).
    bool Record(const CVX_Sim& Sim, std::string* Error = nullptr);

    const std::string& CollectionPath() const { return Pvd; }
    // (simulated time, file path) of every file written
    const std::vector<std::pair<double, std::string>>& Files() const { return Written; }
    int LastStep() const { return Last; }

    // The statistics the step before a recording must compute.
    static uint32_t RequiredStats();
    // The file of step Step in the series named Stem.
    static std::string FramePath(const std::string& Stem, int Step);

private:
    std::string Stem, Pvd;
    CVtuOptions Opts;
    std::vector<std::pair<double, std::string>> Written, Listed;
    int Last = -1;
};

#endif
