// Frame time of the main view showing a solid block of box voxels (lit,
// perspective, fitted, 600 x 600): a cube per voxel, a cube per voxel that is
// not enclosed, and the cached batch of the faces between filled and empty
// cells.
// Run under xvfb-run: the view renders with Mesa.
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QWindow>

#include "gui/view/QDM_Edit.h"
#include "gui/view/QOpenGL.h"

namespace {

struct BlockScene {
    QWidget host;
    CQOpenGL view{QGLFormat(), &host};
    CQDM_Edit doc;

    explicit BlockScene(int n)
    {
        doc.InitDocument(0.001, n, n, n);
        for (unsigned char& v : doc.Structure.Data) v = 1;
        host.setFixedSize(600, 600);
        view.setGeometry(0, 0, 600, 600);
        view.AskedFastMode = true;  // no modal offer in the middle of a measurement
        QObject::connect(&view, &CQOpenGL::FindDims, &doc, &CQDM_Edit::GetDim);
        QObject::connect(&view, &CQOpenGL::DrawGL, &doc, [this](bool fast) { doc.DrawSceneView(fast); });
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
        glFinish();  // the frame is done only when Mesa has rasterised it
    }
};

void BM_ViewFrameSolidBlock(benchmark::State& state)
{
    BlockScene s(static_cast<int>(state.range(0)));
    s.doc.CullHidden = state.range(1) != 0;
    s.doc.BatchBoxes = state.range(1) == 2;
    s.Frame();  // builds the display lists and the batch
    const int builds = s.doc.BoxBatchBuilds();
    for (auto _ : state) s.Frame();
    state.counters["voxels_drawn"] = s.doc.LastDrawStats.Voxels;
    state.counters["faces"] = s.doc.LastDrawStats.Faces;
    state.counters["back_culled"] = s.doc.LastDrawStats.BackCulled;
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    if (s.doc.BoxBatchBuilds() != builds) state.SkipWithError("an unchanged document rebuilt the batch");
}
// Second argument: 0 a cube for every voxel, 1 a cube for every voxel not
// enclosed, 2 the batch of faces that can be seen.
BENCHMARK(BM_ViewFrameSolidBlock)
    ->ArgsProduct({{10, 50, 100}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()  // Mesa rasterises on threads of its own
    ->MinTime(1.0);

// A ball of two materials in patches: curved sides leave the batch many
// small rectangles instead of six large ones.
void BM_ViewFrameBall(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    BlockScene s(n);
    s.doc.AddDisplayEntry("Blue", 2, 0.2, 0.3, 0.9);
    const double r = n / 2.0;
    for (int z = 0; z < n; z++)
        for (int y = 0; y < n; y++)
            for (int x = 0; x < n; x++) {
                const double dx = x + 0.5 - r, dy = y + 0.5 - r, dz = z + 0.5 - r;
                const int i = s.doc.IndexOf(x, y, z);
                s.doc.Structure.Data[size_t(i)] = dx * dx + dy * dy + dz * dz > r * r ? 0 : (x / 7 + y / 5 + z / 3) % 4 ? 1 : 2;
            }
    s.Frame();
    const int builds = s.doc.BoxBatchBuilds();
    for (auto _ : state) s.Frame();
    state.counters["faces"] = s.doc.LastDrawStats.Faces;
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    if (s.doc.BoxBatchBuilds() != builds) state.SkipWithError("an unchanged document rebuilt the batch");
}
BENCHMARK(BM_ViewFrameBall)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

// A frame right after a voxel edit, which rebuilds the batch: what drawing
// costs while the user edits a large block.
void BM_ViewFrameAfterEdit(benchmark::State& state)
{
    BlockScene s(static_cast<int>(state.range(0)));
    s.Frame();
    unsigned char& v = s.doc.Structure.Data[0];
    for (auto _ : state) {
        v = v ? 0 : 1;
        s.Frame();
    }
    state.counters["builds"] = s.doc.BoxBatchBuilds();
}
BENCHMARK(BM_ViewFrameAfterEdit)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
