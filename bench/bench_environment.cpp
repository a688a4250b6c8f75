// Boundary-condition passes over whole objects: the FEA and the simulator
// count and mark the voxels every region touches, and the FEA solve removes
// unconnected material first. Both must stay linear in the number of voxels;
// the N = 50 and N = 100 rows of each benchmark should differ by about 8x.
#include <benchmark/benchmark.h>

#include "core/environment/VX_Environment.h"
#include "core/model/VX_Object.h"

namespace {

// An N^3 block, full except for a hollow core and a detached lump, so the
// walk meets both connected and unconnected material.
CVX_Object Block(int N)
{
    CVX_Object o;
    o.InitDocument(0.001, N, N, N);
    for (int z = 0; z < N; ++z)
        for (int y = 0; y < N; ++y)
            for (int x = 0; x < N; ++x) {
                const bool core = x > N / 4 && x < 3 * N / 4 && y > N / 4 && y < 3 * N / 4 && z > N / 4 && z < 3 * N / 4;
                const bool gap = x == N - 6;  // cuts off a slab at the far end
                if (!core && !gap) o.Structure.Data[static_cast<size_t>(o.IndexOf(x, y, z))] = 1;
            }
    return o;
}

void BM_GetNumTouching(benchmark::State& state)
{
    const int N = static_cast<int>(state.range(0));
    CVX_Object o = Block(N);
    CVX_Environment e;
    e.pObj = &o;
    e.AddFixedRegion({0, 0, 0}, {0.1, 1, 1});
    e.Regions.emplace_back();
    e.Regions[1].CreateSphere({0.5, 0.5, 0.5}, 0.3);
    const int region = static_cast<int>(state.range(1));
    int n = 0;
    for (auto _ : state) {
        n = e.GetNumTouching(region);
        benchmark::DoNotOptimize(n);
    }
    state.SetLabel(region == 0 ? "box" : "sphere");
    state.counters["touching"] = n;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * N * N * N);
}
BENCHMARK(BM_GetNumTouching)->Args({50, 0})->Args({100, 0})->Args({50, 1})->Args({100, 1})->Unit(benchmark::kMillisecond);

void BM_RemoveDisconnected(benchmark::State& state)
{
    const int N = static_cast<int>(state.range(0));
    const CVX_Object original = Block(N);
    CVX_Object o;
    for (auto _ : state) {
        state.PauseTiming();
        o = original;
        CVX_Environment e;
        e.pObj = &o;
        e.AddFixedRegion({0, 0, 0}, {0.1, 1, 1});
        state.ResumeTiming();
        e.RemoveDisconnected();
        benchmark::ClobberMemory();
    }
    state.counters["kept"] = o.FilledVoxelCount();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * N * N * N);
}
BENCHMARK(BM_RemoveDisconnected)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace
