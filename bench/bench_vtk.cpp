// VTK output. BM_FeaVtu: writing the results of an N^3 block's linear
// analysis (a cantilever's displacement field; the writing does not depend on
// how the field was solved, so the solve of minutes is left out); counters:
// the file's size in MB. BM_SimVtuFrame: one recorded state of an N^3
// simulation, against the step it records, measured in the same process;
// counters: the step's time, and a frame's time in steps.
#include <benchmark/benchmark.h>

#include <QFileInfo>
#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>

#include "core/environment/VX_Environment.h"
#include "core/fea/FeaVtk.h"
#include "core/fea/VX_FEA.h"
#include "core/model/VX_Object.h"
#include "core/sim/SimVtk.h"
#include "core/sim/VX_Sim.h"

namespace {

struct Design {
    CVX_Object Obj;
    CVX_Environment Env;
    explicit Design(int N)
    {
        Obj.InitDocument(0.001, N, N, N);
        Obj.ResetPalette();
        CVX_Material m;
        m.Name = "Rubber";
        m.Elastic_Mod = 1e6;
        m.Poissons_Ratio = 0.3;
        m.Density = 1000;
        const int mat = Obj.AddMaterial(m);
        Obj.LinkDisplayEntriesToPalette();
        for (int i = 0; i < Obj.NumVoxels(); ++i) Obj.SetVoxelValue(i, mat);
        Env.pObj = &Obj;
    }
};

// The model formed, and a cantilever's smooth fields in place of its solution.
void FillResults(CVX_FEA& Fea, const CVX_Object& Obj)
{
    Fea.NumberDOFs();
    const size_t nodes = static_cast<size_t>(Fea.NumNodes()), dof = 6 * nodes;
    Fea.ForceOut.assign(dof, 0);
    Fea.StrainOut.assign(dof, 0);
    Fea.Load.assign(dof, 0);
    const double len = Obj.WorkspaceSize().x;
    for (int i = 0; i < Obj.NumVoxels(); ++i) {
        const int n = Fea.VoxIndex[static_cast<size_t>(i)];
        if (n < 0) continue;
        const double x = Obj.VoxelPosition(i).x / len, z = Obj.VoxelPosition(i).z;
        double* u = &Fea.X[6 * static_cast<size_t>(n)];
        u[2] = -1e-3 * x * x * (3 - x);
        u[0] = 1e-3 * (z - len / 2) * 6 * x * (2 - x) / len;
        u[4] = 1e-3 * 6 * x * (2 - x) / len;
        for (int k = 0; k < 6; ++k) {
            Fea.ForceOut[6 * static_cast<size_t>(n) + static_cast<size_t>(k)] = 0.01 * (1 - x) * (k + 1);
            Fea.StrainOut[6 * static_cast<size_t>(n) + static_cast<size_t>(k)] = 1e-3 * (z - len / 2) * (1 - x);
        }
        if (x < 1.0 / Obj.Structure.X_Voxels) {
            Fea.Fixed[static_cast<size_t>(n)] = 63;
            Fea.F[6 * static_cast<size_t>(n) + 2] = 1e-3;
        }
    }
    Fea.Solved = true;
}

void BM_FeaVtu(benchmark::State& state)
{
    const int N = static_cast<int>(state.range(0));
    const bool solved = state.range(2) != 0;
    Design d(N);
    CVX_FEA fea;
    fea.ImportModel(&d.Env);
    if (solved) {
        // a real solution, for the size a solved field compresses to
        const double t = 0.5 / N;
        d.Env.AddFixedRegion(Vec3D<>(0, 0, 0), Vec3D<>(t, 1, 1));
        d.Env.AddForcedRegion(Vec3D<>(1 - t, 0, 0), Vec3D<>(t, 1, 1), Vec3D<>(0, 0, -0.01));
        std::string err;
        if (!fea.Solve(&err)) state.SkipWithError(err.c_str());
    } else {
        FillResults(fea, d.Obj);
    }
    CVtuOptions o;
    o.Compress = state.range(1) != 0;
    QTemporaryDir dir;
    const std::string path = dir.filePath("fea.vtu").toStdString();
    for (auto _ : state) {
        std::string err;
        if (!WriteFeaVtu(fea, path, o, &err)) state.SkipWithError(err.c_str());
    }
    const double bytes = static_cast<double>(QFileInfo(QString::fromStdString(path)).size());
    state.counters["MB"] = bytes / 1e6;
    state.counters["bytes_per_voxel"] = bytes / fea.NumNodes();
    state.SetLabel(std::string(o.Compress ? "raw, zlib" : "raw") + (solved ? ", solved" : ", smooth field"));
}
// range: N, zlib, solved (a 24^3 solve takes seconds; 60^3 would take minutes)
BENCHMARK(BM_FeaVtu)
    ->Args({60, 0, 0})
    ->Args({60, 1, 0})
    ->Args({24, 0, 1})
    ->Args({24, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

void BM_SimVtuFrame(benchmark::State& state)
{
    const int N = static_cast<int>(state.range(0));
    auto d = std::make_unique<Design>(N);
    d->Env.GravEnabled = d->Env.FloorEnabled = true;
    d->Env.TempEnabled = false;
    auto sim = std::make_unique<CVX_Sim>();
    sim->ImportModel(&d->Env);
    sim->StatRequests |= CSimVtuSeries::RequiredStats();
    for (int k = 0; k < 20; ++k) sim->Step();
    // the step a frame records, timed here so both figures share the machine's state
    const int steps = 20;
    const auto t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < steps; ++k) sim->Step();
    const double step = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / steps;

    CVtuOptions o;
    o.Compress = state.range(1) != 0;
    QTemporaryDir dir;
    CSimVtuSeries series;
    series.Begin(dir.filePath("run").toStdString(), o);
    double frames = 0, frameTime = 0;
    for (auto _ : state) {
        std::string err;
        const auto f0 = std::chrono::steady_clock::now();
        if (!series.Record(*sim, &err)) state.SkipWithError(err.c_str());
        frameTime += std::chrono::duration<double>(std::chrono::steady_clock::now() - f0).count();
        state.PauseTiming();
        sim->Step();  // a new step to record, outside the frame's time
        state.ResumeTiming();
        frames++;
    }
    state.counters["step_ms"] = step * 1e3;
    state.counters["frame_ms"] = frameTime / frames * 1e3;
    state.counters["frame_in_steps"] = frameTime / frames / step;
    state.SetLabel(o.Compress ? "raw, zlib" : "raw");
}
BENCHMARK(BM_SimVtuFrame)->Args({40, 0})->Args({40, 1})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
