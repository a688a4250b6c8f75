// The simulation step on solid blocks resting on the floor under gravity.
// Items are voxel-steps. The rate (items_per_second) is per second of CPU
// time of all the process's threads, i.e. per core, which a busy machine
// disturbs least; wall_rate is per second of wall time. Goals: at least
// 4 M voxel-steps/s per core on 20^3, the rate hardly changing from 10^3 to
// 40^3 (cost per voxel-step within 1.2x), and 1.8x the wall rate from one
// thread to two (on an otherwise idle machine).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/environment/VX_Environment.h"
#include "core/model/VX_Object.h"
#include "core/sim/VX_Sim.h"

namespace {

struct Block {
    CVX_Object Obj;
    CVX_Environment Env;
    CVX_Sim Sim;

    explicit Block(int N, bool SelfCollision)
    {
        Obj.InitDocument(0.001, N, N, N);
        Obj.ResetPalette();
        CVX_Material m;
        m.Name = "Rubber";
        m.Elastic_Mod = 1e6;
        m.Poissons_Ratio = 0.3;
        m.Density = 1000;
        m.uStatic = 1;
        m.uDynamic = 0.5;
        const int mat = Obj.AddMaterial(m);
        Obj.LinkDisplayEntriesToPalette();
        for (int i = 0; i < Obj.NumVoxels(); ++i) Obj.SetVoxelValue(i, mat);
        Env.pObj = &Obj;
        Env.GravEnabled = Env.FloorEnabled = true;
        Env.TempEnabled = false;
        Sim.ImportModel(&Env);
        Sim.SetFeature(CVX_Sim::FeatSelfCollision, SelfCollision);
    }
};

void BM_SimStep(benchmark::State& state)
{
    const int N = static_cast<int>(state.range(0));
    const bool selfCollision = state.range(1) != 0;
    const int threads = static_cast<int>(state.range(2));
    auto b = std::make_unique<Block>(N, selfCollision);
    b->Sim.SetThreadCount(threads);
    for (int k = 0; k < 20; ++k) b->Sim.Step();  // contacts built, buffers warm
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        bool ok = b->Sim.Step();
        benchmark::DoNotOptimize(ok);
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetLabel(selfCollision ? "self-collision" : "no self-collision");
    state.counters["voxels"] = static_cast<double>(b->Sim.Voxels.size());
    state.counters["contacts"] = static_cast<double>(b->Sim.ContactBonds.size());
    const double items = static_cast<double>(state.iterations()) * static_cast<double>(b->Sim.Voxels.size());
    state.SetItemsProcessed(static_cast<int64_t>(items));
    state.counters["wall_rate"] = wall > 0 ? items / wall : 0;
}
BENCHMARK(BM_SimStep)
    ->ArgNames({"n", "collide", "threads"})
    ->Args({10, 0, 1})
    ->Args({20, 0, 1})
    ->Args({40, 0, 1})
    ->Args({10, 0, 2})
    ->Args({20, 0, 2})
    ->Args({40, 0, 2})
    ->Args({20, 1, 1})
    ->Args({20, 1, 2})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

// One contact rebuild (every step under collision system 1): the hash grid
// against the test of every surface pair it replaces.
void BM_ContactPairs(benchmark::State& state)
{
    const int N = static_cast<int>(state.range(0));
    const bool grid = state.range(1) != 0;
    auto b = std::make_unique<Block>(N, true);
    std::vector<std::pair<int, int>> pairs;
    for (auto _ : state) {
        if (grid)
            b->Sim.FindContactPairs(b->Sim.CollisionHorizon, pairs);
        else
            b->Sim.FindContactPairsPairwise(b->Sim.CollisionHorizon, pairs);
        benchmark::DoNotOptimize(pairs.data());
    }
    state.SetLabel(grid ? "grid" : "every pair");
    state.counters["surface"] = static_cast<double>(b->Sim.SurfaceVoxels.size());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(b->Sim.SurfaceVoxels.size()));
}
BENCHMARK(BM_ContactPairs)->Args({20, 1})->Args({20, 0})->Args({40, 1})->Unit(benchmark::kMillisecond);

}  // namespace
