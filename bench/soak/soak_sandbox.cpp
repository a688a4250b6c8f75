// Soak of the physics sandbox, run by hand under Xvfb (not a test):
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" ./build/bench/kubrix_soak [CYCLES] [DRAW_SECONDS]
//
// In one window it enters the sandbox with the drop example, pauses,
// changes settings, resumes, resets and leaves again CYCLES times (default
// 500), then runs it with drawing for DRAW_SECONDS (default 600). A cycle
// that does not come back within 60 s is a deadlock. The resident memory
// after the first cycles and after everything is printed; the run fails when
// it has grown by more than 8 MB.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <chrono>
#include <random>
#include <thread>
#include <malloc.h>
#include <unistd.h>

#include "gui/app/Kubrix.h"
#include "gui/model/QVX_Object.h"
#include "gui/sim/Dlg_Physics.h"
#include "gui/view/QOpenGL.h"

namespace {

double ResidentMB()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// What the program holds of the C heap (in use, not what it keeps free).
double HeapInUseMB()
{
    const struct mallinfo2 m = mallinfo2();
    return static_cast<double>(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
}

// Lets the window work for Ms milliseconds, as its event loop would: that
// includes deleting what was marked for deletion (deleteLater), which
// processEvents alone leaves to a running event loop. Without it the
// docks' finished animations piled up here, and not in the application.
void Work(int Ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < Ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(1);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    QApplication app(argc, argv);
    const int cycles = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
    const int drawSeconds = argc > 2 ? std::max(0, std::atoi(argv[2])) : 600;

    Kubrix::QuestionHook = [](const QString&, const QString&, QMessageBox::StandardButtons) { return QMessageBox::No; };
    CQOpenGL::QuestionHook = [](const QString&, const QString&) { return QMessageBox::No; };
    QVX_Object::WarningHook = [](const QString& t, const QString& m) {
        std::fprintf(stderr, "warning: %s: %s\n", qPrintable(t), qPrintable(m));
    };
    // A cycle that hangs is reported and ends the program.
    using Clock = std::chrono::steady_clock;
    auto nowMs = []() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
    };
    std::atomic<int> cycle{0};
    std::atomic<long long> cycleStart{-1};  // ms; -1 while no cycle runs
    std::atomic<bool> done{false};
    std::thread watchdog([&]() {
        while (!done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            const long long start = cycleStart;
            if (start >= 0 && nowMs() - start > 60000) {
                std::fprintf(stderr, "soak: cycle %d has not come back in 60 s: deadlock\n", cycle.load());
                std::_Exit(2);
            }
        }
    });

    Kubrix w;
    w.resize(1100, 800);
    w.show();
    Work(200);
    if (!w.OpenPath(QDir(KUBRIX_EXAMPLES).filePath("drop.tsa"))) {
        std::fprintf(stderr, "soak: could not open the drop example\n");
        return 1;
    }
    std::mt19937 rng(1);
    double early = 0;
    QElapsedTimer total;
    total.start();
    for (int c = 1; c <= cycles; ++c) {
        cycle = c;
        cycleStart = nowMs();
        w.ui.actionPhysics->trigger();  // enter: the run starts
        Work(20);
        w.PhysicsDlg->ClickedPause();
        w.PhysicsDlg->dtSliderChanged(1 + static_cast<int>(rng() % 500));
        w.PhysicsDlg->UseGravCheckChanged(rng() % 2 == 0);
        w.PhysicsDlg->ClickedPause();
        Work(10);
        w.PhysicsDlg->ClickedReset();
        Work(10);
        w.ui.actionPhysics->trigger();  // leave: the run stops
        Work(5);
        if (c == 10) early = ResidentMB();
        if (c % 50 == 0)
            std::printf("cycle %d: %.1f MB resident, %.1f MB heap in use, %.0f s\n", c, ResidentMB(), HeapInUseMB(),
                        total.elapsed() / 1000.0);
        std::fflush(stdout);
    }
    if (early == 0) early = ResidentMB();
    const double afterCycles = ResidentMB();

    cycleStart = -1;
    // no stop condition: the drop example would otherwise end after 0.1 s
    w.ui.actionPhysics->trigger();
    w.PhysicsDlg->StopSelectChanged(0);
    if (!w.Sim.LoopActive()) w.PhysicsDlg->ClickedReset();
    QElapsedTimer drawing;
    drawing.start();
    double peak = 0;
    int active = 0;
    while (drawing.elapsed() < drawSeconds * 1000LL) {
        Work(1000);
        active += w.Sim.LoopActive() ? 1 : 0;
        peak = std::max(peak, ResidentMB());
        if (drawing.elapsed() / 1000 % 60 == 0)
            std::printf("drawing %lld s: %.1f MB resident\n", static_cast<long long>(drawing.elapsed() / 1000), ResidentMB());
        std::fflush(stdout);
    }
    w.ui.actionPhysics->trigger();
    Work(500);
    const double end = ResidentMB();
    done = true;
    watchdog.join();
    std::printf("soak: the run was going in %d of the %d seconds of drawing\n", active, drawSeconds);
    std::printf("soak: %d cycles; resident %.1f MB after 10 cycles, %.1f MB after %d, %.1f MB after %d s of "
                "drawing (peak %.1f MB while drawing)\n",
                cycles, early, afterCycles, cycles, end, drawSeconds, peak);
    const bool ok = afterCycles - early < 8 && end - early < 8;
    std::printf("soak: %s\n", ok ? "memory back within 8 MB" : "MEMORY GREW");
    // KUBRIX_SOAK_EXIT_EARLY: end without tearing the window down, so a
    // heap profiler reports what the window still holds as "leaked".
    if (std::getenv("KUBRIX_SOAK_EXIT_EARLY")) {
        std::fflush(stdout);
        std::_Exit(ok ? 0 : 1);
    }
    return ok ? 0 : 1;
}
