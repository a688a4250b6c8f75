// The pause a window takes for a recovery copy: the copy of the document and
// its boundary conditions taken on the GUI thread (the writing happens on the
// copy's own thread, outside the timing).
#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QStandardPaths>

#include "gui/app/Recovery.h"
#include "core/environment/VX_Environment.h"
#include "core/model/VX_Object.h"

namespace {

void BM_RecoveryCopyPause(benchmark::State& state)
{
    QStandardPaths::setTestModeEnabled(true);  // never the user's own folder
    const int n = static_cast<int>(state.range(0));
    CVX_Object obj;
    obj.InitDocument(0.001, n, n, n);
    obj.ResetPalette();
    const int a = obj.AddMaterial("A"), b = obj.AddMaterial("B", 5e7);
    obj.LinkDisplayEntriesToPalette();
    for (int i = 0; i < obj.NumVoxels(); ++i) obj.SetVoxelValue(i, i % 7 == 0 ? b : a);
    CVX_Environment env;
    env.pObj = &obj;
    env.AddFixedRegion(Vec3D<>(0, 0, 0), Vec3D<>(0.1, 1, 1));
    env.AddForcedRegion(Vec3D<>(0.9, 0, 0), Vec3D<>(0.1, 1, 1), Vec3D<>(0, 0, -1));
    CRecoveryCopy copy;
    CRecoveryCopy::Info about;
    about.Name = "bench";
    about.Time = QDateTime::currentDateTime();
    for (auto _ : state) {
        copy.Write(obj, env, about);
        state.PauseTiming();
        copy.WaitIdle(600000);
        state.ResumeTiming();
    }
    copy.Remove();
    copy.WaitIdle(60000);
    state.counters["voxels"] = static_cast<double>(obj.NumVoxels());
}
BENCHMARK(BM_RecoveryCopyPause)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
