// Mesh throughput: STL loading (welding), WeldClose, IsInside scans and
// marching cubes, each at two or more sizes so the scaling can be read off.
#include "core/mesh/Array3D.h"
#include "core/mesh/MarchingCubes.h"
#include "core/mesh/Mesh.h"
#include "core/mesh/StlFormat.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

// A closed height-field box: a wavy top over an n × n grid, flat bottom,
// walls. About 4·n² facets sharing their vertices as a real STL does.
CMesh WavySlab(int n)
{
    CMesh m;
    auto top = [n](int i, int j) {
        return Vec3D<>(i, j, 10.0 + std::sin(i * 0.37) * std::cos(j * 0.29) + 0.001 * ((i * 7 + j * 13) % 11));
    };
    auto bottom = [](int i, int j) { return Vec3D<>(i, j, 0.0); };
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            m.AddFacet(top(i, j), top(i + 1, j), top(i + 1, j + 1));
            m.AddFacet(top(i, j), top(i + 1, j + 1), top(i, j + 1));
            m.AddFacet(bottom(i, j), bottom(i + 1, j + 1), bottom(i + 1, j));
            m.AddFacet(bottom(i, j), bottom(i, j + 1), bottom(i + 1, j + 1));
        }
    for (int s = 0; s < n; ++s) {
        m.AddFacet(bottom(s, 0), bottom(s + 1, 0), top(s + 1, 0));
        m.AddFacet(bottom(s, 0), top(s + 1, 0), top(s, 0));
        m.AddFacet(bottom(s + 1, n), bottom(s, n), top(s, n));
        m.AddFacet(bottom(s + 1, n), top(s, n), top(s + 1, n));
        m.AddFacet(bottom(0, s + 1), bottom(0, s), top(0, s));
        m.AddFacet(bottom(0, s + 1), top(0, s), top(0, s + 1));
        m.AddFacet(bottom(n, s), bottom(n, s + 1), top(n, s + 1));
        m.AddFacet(bottom(n, s), top(n, s + 1), top(n, s));
    }
    m.CalcFaceNormals();
    m.UpdateBoundingBox();
    return m;
}

std::string TempPath(const char* tag)
{
    return "/tmp/kubrix_bench_" + std::to_string(getpid()) + "_" + tag + ".stl";
}

// n = grid side; facets ≈ 4·n²: 224 → 200k, 500 → 1M. The load runs on
// all cores, so CPU time is that of the whole process.
void BM_LoadBinarySTL(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::string path = TempPath("load");
    const CMesh src = WavySlab(n);
    WriteStl(src, path, true, false);
    for (auto _ : state) {
        CMesh m;
        bool ok = ReadStl(path, &m);
        benchmark::DoNotOptimize(ok);
        if (m.Facets.size() != src.Facets.size()) state.SkipWithError("facet count differs");
    }
    std::remove(path.c_str());
    state.counters["facets"] = static_cast<double>(src.Facets.size());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(src.Facets.size()));
}
BENCHMARK(BM_LoadBinarySTL)->Arg(158)->Arg(224)->Arg(500)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// The closure check of `kubrix-cli info` on the same slabs.
void BM_IsClosed(benchmark::State& state)
{
    const CMesh m = WavySlab(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const bool closed = m.IsClosed();
        benchmark::DoNotOptimize(closed);
        if (!closed) state.SkipWithError("the slab is not closed");
    }
    state.counters["facets"] = static_cast<double>(m.Facets.size());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(m.Facets.size()));
}
BENCHMARK(BM_IsClosed)->Arg(224)->Arg(500)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

void BM_WeldClose(benchmark::State& state)
{
    const CMesh src = WavySlab(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        CMesh m = src;
        state.ResumeTiming();
        m.WeldClose(0.5f);
        benchmark::DoNotOptimize(m.Vertices.size());
    }
    state.counters["facets"] = static_cast<double>(src.Facets.size());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(src.Facets.size()));
}
BENCHMARK(BM_WeldClose)->Arg(158)->Arg(224)->Arg(500)->Unit(benchmark::kMillisecond);

// A lattice scan as a mesh region does it: x fastest, then y, then z, over
// a q³ point grid of a slab with a fixed 40k facets.
void BM_IsInsideScan(benchmark::State& state)
{
    const int q = static_cast<int>(state.range(0));
    CMesh m = WavySlab(100);
    int64_t inside = 0;
    for (auto _ : state) {
        for (int k = 0; k < q; ++k)
            for (int j = 0; j < q; ++j)
                for (int i = 0; i < q; ++i)
                    inside += m.IsInside(Vec3D<>((i + 0.5) * 100.0 / q, (j + 0.5) * 100.0 / q, (k + 0.5) * 12.0 / q));
    }
    benchmark::DoNotOptimize(inside);
    state.counters["points"] = static_cast<double>(q) * q * q;
    state.SetItemsProcessed(state.iterations() * q * q * q);
}
BENCHMARK(BM_IsInsideScan)->Arg(32)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond);

// Occupancy of a sphere filling the n³ block, on a given number of threads
// (0: the default, one per core). The CPU time is the whole process's, so
// that it counts the workers too.
void BM_MarchingCubesSphere(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const int threads = static_cast<int>(state.range(1));
    CArray3Df g(n, n, n, 0.0f);
    const double c = (n - 1) / 2.0, r = 0.45 * n;
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i)
                if ((i - c) * (i - c) + (j - c) * (j - c) + (k - c) * (k - c) < r * r) g.Set(i, j, k, 1.0f);
    const std::vector<CColor> grey(1, CColor(0.5, 0.5, 0.5, 1.0));
    size_t facets = 0;
    for (auto _ : state) {
        CMesh m;
        MarchingCubesSurface(m, {&g}, true, &grey, 0.5f, 0.001f, threads);
        facets = m.Facets.size();
    }
    state.counters["facets"] = static_cast<double>(facets);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(facets));
}
BENCHMARK(BM_MarchingCubesSphere)
    ->ArgNames({"n", "threads"})
    ->Args({32, 0})
    ->Args({64, 0})
    ->Args({128, 1})
    ->Args({128, 0})
    ->Args({256, 1})
    ->Args({256, 0})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
