// Voxelizing and smooth-surface throughput at several sizes, so the scaling
// with the triangle count and the workspace can be read off.
#include "core/mesh/Mesh.h"
#include "core/mesh/ObjectMesh.h"
#include "core/mesh/Voxelize.h"
#include "core/model/VX_Object.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

// Latitude-longitude sphere of about 4·Rings² triangles as consecutive vertex
// triples, centred in a Dim³ workspace of unit cells.
std::vector<float> SphereTriangles(int Rings, float Dim)
{
    const int sectors = 2 * Rings;
    const double pi = std::acos(-1.0), c = Dim / 2.0, r = 0.45 * Dim;
    auto at = [&](int j, int k, std::vector<float>* out) {
        const double phi = pi * j / Rings, theta = 2 * pi * k / sectors;
        out->push_back(static_cast<float>(c + r * std::sin(phi) * std::cos(theta)));
        out->push_back(static_cast<float>(c + r * std::sin(phi) * std::sin(theta)));
        out->push_back(static_cast<float>(c + r * std::cos(phi)));
    };
    std::vector<float> p;
    p.reserve(static_cast<size_t>(Rings) * sectors * 18);
    for (int j = 0; j < Rings; ++j)
        for (int k = 0; k < sectors; ++k) {
            at(j, k, &p), at(j + 1, k, &p), at(j + 1, k + 1, &p);
            at(j, k, &p), at(j + 1, k + 1, &p), at(j, k + 1, &p);
        }
    return p;
}

// Args: rings (triangles ≈ 4·rings²), workspace side.
void BM_VoxelizeMesh(benchmark::State& state)
{
    const int rings = static_cast<int>(state.range(0));
    const uint32_t side = static_cast<uint32_t>(state.range(1));
    const std::vector<float> p = SphereTriangles(rings, static_cast<float>(side));
    const uint32_t dims[3] = {side, side, side};
    const float pitch[3] = {1, 1, 1};
    const uint32_t vertices = static_cast<uint32_t>(p.size() / 3);
    for (auto _ : state) {
        CVoxelizeGrid g;
        if (!VoxelizeMesh(g, p.data(), vertices, dims, pitch)) state.SkipWithError("voxelize failed");
        benchmark::DoNotOptimize(g.GridValues.data());
    }
    state.counters["triangles"] = vertices / 3;
    state.SetItemsProcessed(state.iterations() * (vertices / 3));
}
BENCHMARK(BM_VoxelizeMesh)
    ->Args({125, 64})
    ->Args({250, 128})
    ->Args({500, 128})
    ->Args({500, 256})
    ->Unit(benchmark::kMillisecond);

// The smooth surface of a solid ball filling a side³ document.
void BM_GetSmoothMesh(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    CVX_Object obj;
    obj.InitDocument(0.001, side, side, side);
    const double c = (side - 1) / 2.0, r2 = 0.45 * side * 0.45 * side;
    for (int z = 0; z < side; ++z)
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                if ((x - c) * (x - c) + (y - c) * (y - c) + (z - c) * (z - c) <= r2)
                    obj.SetVoxelValue(obj.IndexOf(x, y, z), 1);
    size_t facets = 0;
    for (auto _ : state) {
        CMesh m;
        if (!MakeSmoothMesh(obj, &m)) state.SkipWithError("smooth surface failed");
        facets = m.Facets.size();
    }
    state.counters["facets"] = static_cast<double>(facets);
}
BENCHMARK(BM_GetSmoothMesh)->Arg(32)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond);

}  // namespace
