// Frame time of a running 40^3 simulation drawn by the main view (lit,
// perspective, fitted), by voxel style: the deformed voxel skin, the smooth
// skin and the voxel boxes. The loop thread steps and publishes as a run
// does, so each frame takes a fresh capture and moves its skin.
// Run under xvfb-run: the view renders with Mesa.
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/environment/VX_Environment.h"
#include "core/sim/VXS_SimView.h"
#include "core/sim/VX_Sim.h"
#include "gui/view/QDM_Edit.h"
#include "gui/view/QOpenGL.h"
#include "gui/view/SimViewDraw.h"

namespace {

struct SimScene {
    QWidget host;
    CQOpenGL view{QGLFormat(), &host};
    CQDM_Edit doc;
    CVX_Environment env;
    CVX_Sim sim;
    CVXS_SimView display{&sim};

    explicit SimScene(int n, bool Floor = true)
    {
        doc.InitDocument(0.001, n, n, n);
        doc.ResetPalette();
        CVX_Material m;
        m.Name = "Rubber";
        m.Elastic_Mod = 1e6;
        m.Poissons_Ratio = 0.3;
        m.Density = 1000;
        const int mat = doc.AddMaterial(m);
        doc.LinkDisplayEntriesToPalette();
        doc.Voxel.Shape = CVX_Voxel::BOX;
        for (int i = 0; i < doc.NumVoxels(); ++i) doc.SetVoxelValue(i, mat);
        env.pObj = &doc;
        env.GravEnabled = true;
        env.FloorEnabled = Floor;
        env.TempEnabled = false;
        sim.ImportModel(&env);
        display.BuildSurfaces(sim);
        host.setFixedSize(600, 600);
        view.setGeometry(0, 0, 600, 600);
        view.AskedFastMode = true;
        QObject::connect(&view, &CQOpenGL::FindDims, &doc, &CQDM_Edit::GetDim);
        QObject::connect(&view, &CQOpenGL::DrawGL, &doc, [this](bool) { DrawSimView(display); });
        host.show();
        QElapsedTimer t;
        t.start();
        while (!(host.windowHandle() && host.windowHandle()->isExposed()) && t.elapsed() < 5000)
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        view.SetView(6);
        view.ZoomExtents();
    }
    void Frame()
    {
        view.updateGL();
        view.makeCurrent();
        glFinish();
    }
};

void BM_ViewFrameSimulation(benchmark::State& state)
{
    SimScene s(static_cast<int>(state.range(0)), state.range(2) != 0);
    s.display.VoxelStyle = static_cast<int>(state.range(1));
    s.display.SetColorMode(CVXS_SimView::COLOR_DISPLACEMENT);
    std::atomic<bool> stop{false};
    std::thread loop([&] {
        while (!stop) {
            s.sim.StatRequests = s.display.StatsForNextStep();
            if (!s.sim.Step()) break;
            s.display.AfterStep(s.sim);
        }
    });
    s.Frame();
    for (auto _ : state) s.Frame();
    stop = true;
    loop.join();
    const int style = static_cast<int>(state.range(1));
    state.SetLabel(style == CVXS_SimView::STYLE_DEFORMED ? "voxel skin"
                   : style == CVXS_SimView::STYLE_SMOOTH ? "smooth skin"
                                                          : "boxes");
    if (state.range(2) == 0) state.SetLabel("voxel skin, no floor");
    state.counters["frames_published"] = static_cast<double>(s.display.PublishedFrames());
    state.counters["steps"] = s.sim.StepCount;
}
// Arguments: block size, voxel style, floor shown.
BENCHMARK(BM_ViewFrameSimulation)
    ->Args({40, CVXS_SimView::STYLE_DEFORMED, 1})
    ->Args({40, CVXS_SimView::STYLE_DEFORMED, 0})
    ->Args({40, CVXS_SimView::STYLE_SMOOTH, 1})
    ->Args({40, CVXS_SimView::STYLE_DISCRETE, 1})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// The same frames of a paused run (no stepping thread), with the CPU time
// of the whole process: the GUI thread and Mesa's rasteriser threads, i.e.
// what one frame costs the machine.
void BM_ViewFrameSimulationPaused(benchmark::State& state)
{
    SimScene s(static_cast<int>(state.range(0)));
    s.display.VoxelStyle = static_cast<int>(state.range(1));
    s.display.SetColorMode(CVXS_SimView::COLOR_DISPLACEMENT);
    for (int k = 0; k < 20; ++k) s.sim.Step();
    s.display.Publish(s.sim);
    s.Frame();
    for (auto _ : state) s.Frame();
}
BENCHMARK(BM_ViewFrameSimulationPaused)
    ->Args({40, CVXS_SimView::STYLE_DEFORMED})
    ->Args({40, CVXS_SimView::STYLE_SMOOTH})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->MinTime(2.0);

}  // namespace
