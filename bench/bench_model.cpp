// The voxel model's whole-array passes: layer encodings (a 1000 x 1000 layer
// is what Cut puts on the clipboard), leaf resolution (every analysis and the
// drawing resolve every voxel) and the information texts (refreshed on edits).
#include <benchmark/benchmark.h>

#include <vector>

#include "core/mesh/ObjectMesh.h"
#include "core/model/VX_Object.h"
#include "core/model/VX_Structure.h"

namespace {

// A layer as designs look: regions of a few materials with ragged borders.
std::vector<unsigned char> TypicalLayer(int n)
{
    // Holds n*n bytes in row-major order, indexed y*n+x.
    std::vector<unsigned char> v(static_cast<size_t>(n) * n);
    // A fixed seed for this linear congruential generator makes every run encode the same layer.
    unsigned seed = 12345;
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            seed = seed * 1103515245u + 12345u;
            int r = (x - n / 2) * (x - n / 2) + (y - n / 2) * (y - n / 2);
            // Sites inside a disc of radius n/3 around the centre get material 1. Outside the
            // disc, sites with x < n/4 get 2 and the rest get 0. For n = 1000 that means r <
            // 333*333 = 110889 and x < 250.
            unsigned char m = r < (n / 3) * (n / 3) ? 1 : (x < n / 4 ? 2 : 0);
            // About one site in 50 is replaced by a value from 0 to 3, which gives the ragged
            // borders.
            if ((seed >> 16) % 50 == 0) m = static_cast<unsigned char>((seed >> 8) % 4);
            v[static_cast<size_t>(y) * n + x] = m;
        }
    return v;
}

void BM_EncodeLayer(benchmark::State& state)
{
    const int mode = static_cast<int>(state.range(0));
    std::vector<unsigned char> layer = TypicalLayer(1000);
    for (auto _ : state) {
        std::string s = CVX_Structure::EncodeLayer(layer.data(), static_cast<int>(layer.size()), mode);
        benchmark::DoNotOptimize(s);
    }
    state.SetLabel(CVX_Structure::CompressionName(mode));
    // Throughput counts the raw layer bytes, 1,000,000 per iteration, not the encoded length.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(layer.size()));
}
BENCHMARK(BM_EncodeLayer)->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_DecodeLayer(benchmark::State& state)
{
    const int mode = static_cast<int>(state.range(0));
    std::vector<unsigned char> layer = TypicalLayer(1000);
    const std::string name = CVX_Structure::CompressionName(mode);
    // Encoding happens once, outside the loop, so only decoding is timed.
    const std::string text = CVX_Structure::EncodeLayer(layer.data(), static_cast<int>(layer.size()), mode);
    std::vector<unsigned char> out;
    for (auto _ : state) {
        bool ok = CVX_Structure::DecodeLayer(text, name, static_cast<int>(layer.size()), &out);
        // Every iteration compares the decoded bytes with the source, so a lossy mode is reported
        // instead of timed.
        if (!ok || out != layer) state.SkipWithError("layer did not round-trip");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(name);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(layer.size()));
}
BENCHMARK(BM_DecodeLayer)->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);

// 100^3 voxels, alternating a structure block (3x3x3 of a nested dither and
// two basics, rotated and offset) and a dither of two basics.
CVX_Object CompoundObject()
{
    CVX_Object o;
    o.InitDocument(0.001, 100, 100, 100);
    int a = 1;
    int b = o.AddMaterial("B");
    CVX_Material d;
    d.Name = "D";
    d.SetMatType(CVX_Material::DITHER);
    d.RandIndex1 = a;
    d.RandIndex2 = b;
    d.PercIndex1 = 0.3;
    int di = o.AddMaterial(d, false);
    CVX_Material s;
    s.Name = "S";
    s.SetMatType(CVX_Material::STRUCTURE);
    s.Structure->Resize(3, 3, 3);
    // The cell index modulo 3 picks dither, a or b in turn, so each takes 9 of the 27 cells. For
    // example, i = 4 gives a.
    for (int i = 0; i < 27; i++) s.Structure->SetValue(i, i % 3 == 0 ? di : (i % 3 == 1 ? a : b));
    s.X_Offset = 1;
    s.StructRotateAxis = 1;
    s.StructRotateAmount = 3;
    int si = o.AddMaterial(s, false);
    o.AddDisplayEntry("B", b, 0, 1, 0);
    o.AddDisplayEntry("D", di, 0, 0, 1);
    o.AddDisplayEntry("S", si, 1, 1, 0);
    // Runs of 7 indices alternate: 0 to 6 get the dither, 7 to 13 the structure, and so on.
    for (int i = 0; i < o.NumVoxels(); i++) o.SetVoxelValue(i, (i / 7) % 2 ? si : di);
    return o;
}

void BM_ResolveLeafMaterial100Cubed(benchmark::State& state)
{
    CVX_Object o = CompoundObject();
    for (auto _ : state) {
        long long sum = 0;
        // Summing the resolved indices keeps the result live, so every voxel's resolution is done.
        for (int i = 0; i < o.NumVoxels(); i++) sum += o.ResolveLeafMaterial(i);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * o.NumVoxels());
}
BENCHMARK(BM_ResolveLeafMaterial100Cubed)->Unit(benchmark::kMillisecond);

void BM_DocumentInfo100Cubed(benchmark::State& state)
{
    CVX_Object o = CompoundObject();
    for (auto _ : state) benchmark::DoNotOptimize(o.DocumentInfo());
}
BENCHMARK(BM_DocumentInfo100Cubed)->Unit(benchmark::kMillisecond);

void BM_VoxelInfo100Cubed(benchmark::State& state)
{
    CVX_Object o = CompoundObject();
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(o.VoxelInfo(i));
        // 7919 is prime and shares no factor with 1,000,000, so the stride visits every voxel
        // before repeating.
        i = (i + 7919) % o.NumVoxels();
    }
}
BENCHMARK(BM_VoxelInfo100Cubed);

void BM_MeshInfo(benchmark::State& state)
{
    CVX_Object o = CompoundObject();
    for (auto _ : state) benchmark::DoNotOptimize(MeshInfo(o));
}
BENCHMARK(BM_MeshInfo);

}  // namespace
