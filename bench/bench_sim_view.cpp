// The simulation display's costs on a solid 40^3 block: moving a skin for one
// frame, capturing a frame between steps, and what the display adds to a
// step when nobody draws and when a drawer takes a frame every 33 ms.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "core/environment/VX_Environment.h"
#include "core/model/VX_Object.h"
#include "core/sim/VXS_SimView.h"
#include "core/sim/VX_Sim.h"

namespace {

struct Run {
    CVX_Object Obj;
    CVX_Environment Env;
    CVX_Sim Sim;
    CVXS_SimView View{&Sim};

    explicit Run(int N)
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
        Env.GravEnabled = Env.FloorEnabled = true;
        Env.TempEnabled = false;
        Sim.ImportModel(&Env);
        for (int k = 0; k < 20; ++k) Sim.Step();  // some motion, buffers warm
    }
};

// One frame's skin update: vertex positions from the links, colours and normals.
void BM_SimViewSkinUpdate(benchmark::State& state)
{
    Run r(static_cast<int>(state.range(0)));
    r.View.VoxelStyle = static_cast<int>(state.range(1));
    r.View.SetColorMode(CVXS_SimView::COLOR_DISPLACEMENT);
    if (!r.View.BuildSurfaces(r.Sim)) state.SkipWithError("no surfaces");
    const CSimFrame* f = r.View.AcquireFrame();
    CDeformMesh* skin = f ? r.View.UpdateSkin(*f, -1) : nullptr;
    if (!skin) return state.SkipWithError("no skin");
    for (auto _ : state) benchmark::DoNotOptimize(r.View.UpdateSkin(*f, -1));
    state.SetLabel(state.range(1) == CVXS_SimView::STYLE_DEFORMED ? "voxel surface" : "smooth surface");
    state.counters["vertices"] = static_cast<double>(skin->Mesh.Vertices.size());
    size_t links = 0;
    for (const auto& l : skin->Links) links += l.size();
    state.counters["links"] = static_cast<double>(links);
}
BENCHMARK(BM_SimViewSkinUpdate)
    ->Args({40, CVXS_SimView::STYLE_DEFORMED})
    ->Args({40, CVXS_SimView::STYLE_SMOOTH})
    ->Unit(benchmark::kMillisecond);

// Capturing one frame (done at most once per redraw interval), by what it
// shows: voxels coloured by material, by strain energy (a pass over the
// bonds), and the bond network.
void BM_SimViewPublish(benchmark::State& state)
{
    Run r(static_cast<int>(state.range(0)));
    r.View.SetViewMode(static_cast<int>(state.range(1)));
    r.View.SetColorMode(static_cast<int>(state.range(2)));
    if (!r.View.BuildSurfaces(r.Sim)) state.SkipWithError("no surfaces");
    for (auto _ : state) r.View.Publish(r.Sim);
    state.counters["voxels"] = static_cast<double>(r.Sim.Voxels.size());
}
BENCHMARK(BM_SimViewPublish)
    ->Args({40, CVXS_SimView::VIEW_VOXELS, CVXS_SimView::COLOR_TYPE})
    ->Args({40, CVXS_SimView::VIEW_VOXELS, CVXS_SimView::COLOR_STRAIN_ENERGY})
    ->Args({40, CVXS_SimView::VIEW_CONNECTIONS, CVXS_SimView::COLOR_TYPE})
    ->Unit(benchmark::kMillisecond);

// The hooks alone around a step when nobody draws: what the display adds to
// every step of an undrawn run.
void BM_SimViewHooksNobodyDraws(benchmark::State& state)
{
    Run r(4);
    if (!r.View.BuildSurfaces(r.Sim)) state.SkipWithError("no surfaces");
    for (auto _ : state) {
        benchmark::DoNotOptimize(r.View.StatsForNextStep());
        r.View.AfterStep(r.Sim);
    }
    if (r.View.PublishedFrames() != 1) state.SkipWithError("captured a frame nobody took");
}
BENCHMARK(BM_SimViewHooksNobodyDraws);

// A step with the display's hooks around it. Second argument: 0 no display,
// 1 a display nobody draws, 2 a drawer thread taking a frame and moving the
// voxel skin every 33 ms (on this 2-core machine it competes for the CPU).
void BM_SimStepWithView(benchmark::State& state)
{
    Run r(static_cast<int>(state.range(0)));
    const int mode = static_cast<int>(state.range(1));
    if (mode > 0 && !r.View.BuildSurfaces(r.Sim)) state.SkipWithError("no surfaces");
    std::atomic<bool> stop{false};
    std::thread drawer;
    if (mode == 2)
        drawer = std::thread([&] {
            while (!stop) {
                if (const CSimFrame* f = r.View.AcquireFrame()) r.View.UpdateSkin(*f, -1);
                std::this_thread::sleep_for(std::chrono::milliseconds(33));
            }
        });
    const uint64_t before = r.View.PublishedFrames();
    for (auto _ : state) {
        if (mode > 0) r.Sim.StatRequests = r.View.StatsForNextStep();
        bool ok = r.Sim.Step();
        if (mode > 0) r.View.AfterStep(r.Sim);
        benchmark::DoNotOptimize(ok);
    }
    stop = true;
    if (drawer.joinable()) drawer.join();
    state.SetLabel(mode == 0 ? "no display" : mode == 1 ? "nobody draws" : "drawn every 33 ms");
    state.counters["frames"] = static_cast<double>(r.View.PublishedFrames() - before);
}
BENCHMARK(BM_SimStepWithView)->ArgsProduct({{40}, {0, 1, 2}})->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
