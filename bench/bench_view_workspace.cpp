// Memory of an empty workspace made the way a user makes one: the main
// window's new document, the Workspace panel's three voxel counts set to N
// one after the other (each an undoable resize that keeps what fits), and the
// view drawn. The resident memory the window gained, per lattice site, must
// stay a few bytes: the voxel values, the undo step's copy and the drawing's
// record of what it drew, one byte each.
// Run under xvfb-run: the window draws with Mesa.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSpinBox>
#include <QStandardPaths>
#include <QWindow>

#include <unistd.h>

#include <cstdio>
#include <memory>

#include "gui/app/Kubrix.h"
#include "gui/view/Dlg_Workspace.h"
#include "gui/view/QOpenGL.h"

namespace {

// Resident memory of this process now, in MB (-1 when unknown).
double ResidentMB()
{
    long size = 0, resident = -1;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &size, &resident) != 2) resident = -1;
        std::fclose(f);
    }
    return resident < 0 ? -1 : static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

void WaitExposed(QWidget& W)
{
    QElapsedTimer t;
    t.start();
    while (!(W.windowHandle() && W.windowHandle()->isExposed()) && t.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
}

void BM_EmptyWorkspaceMemory(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    QStandardPaths::setTestModeEnabled(true);  // the window's layout and recent files stay out of the user's settings
    double gained = 0;
    for (auto _ : state) {
        auto w = std::make_unique<Kubrix>();
        w->resize(1000, 700);
        w->show();
        WaitExposed(*w);
        w->pGLWindow->AskedFastMode = true;  // no modal offer in the middle of a measurement
        QApplication::processEvents();
        const double before = ResidentMB();
        Dlg_Workspace& ws = *w->WorkspaceDlg;
        for (QSpinBox* s : {ws.ui.XVoxSpin, ws.ui.YVoxSpin, ws.ui.ZVoxSpin}) s->setValue(n);
        w->pGLWindow->updateGL();
        QApplication::processEvents();
        const double after = ResidentMB();
        if (w->VoxObj.NumVoxels() != n * n * n) state.SkipWithError("the workspace was not resized");
        gained = after - before;
        w.reset();
    }
    state.counters["MB"] = gained;
    state.counters["bytes_per_site"] = gained * 1048576.0 / (static_cast<double>(n) * n * n);
}
BENCHMARK(BM_EmptyWorkspaceMemory)->Arg(200)->Arg(500)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
