// Frame time of the main view showing a solid block of box voxels (lit,
// perspective, fitted), with and without skipping the enclosed voxels.
// Run under xvfb-run: the view renders with Mesa.
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QWindow>

#include "view/QDM_Edit.h"
#include "view/QOpenGL.h"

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
    s.Frame();  // builds the display lists
    for (auto _ : state) s.Frame();
    state.counters["voxels_drawn"] = s.doc.LastDrawStats.Voxels;
}
// Second argument: 0 draws every voxel, 1 skips the enclosed ones.
BENCHMARK(BM_ViewFrameSolidBlock)
    ->ArgsProduct({{10, 50, 100}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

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
