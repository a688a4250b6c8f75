// The tensile test of a 10 x 10 x 40 bar in 10 load steps with the balanced
// convergence threshold: wall time of the whole test, and the relaxation
// steps each load step needs (counter "steps_per_load_step") and how far the
// last tangent modulus is from the material's (counter "modulus_error").
#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>
#include <cmath>
#include <numeric>

#include "core/environment/VX_Environment.h"
#include "core/model/VX_Object.h"
#include "core/sim/VX_TensileTest.h"

namespace {

void BM_TensileTest(benchmark::State& state)
{
    const int n = 40, w = 10, loadSteps = 10;
    CVX_Object obj;
    obj.InitDocument(0.001, n, w, w);
    obj.ResetPalette();
    CVX_Material m;
    m.Name = "Rubber";
    m.Elastic_Mod = 1e6;
    m.Poissons_Ratio = 0.3;
    m.Density = 1000;
    const int mat = obj.AddMaterial(m);
    obj.LinkDisplayEntriesToPalette();
    for (int i = 0; i < obj.NumVoxels(); ++i) obj.SetVoxelValue(i, mat);
    CVX_Environment env;
    env.pObj = &obj;
    env.GravEnabled = env.FloorEnabled = env.TempEnabled = false;
    env.AddFixedRegion(Vec3D<>(0, 0, 0), Vec3D<>(0.5 / n, 1, 1));
    env.AddFixedRegion(Vec3D<>(1 - 0.5 / n, 0, 0), Vec3D<>(0.5 / n, 1, 1));
    env.Regions[1].Displace = Vec3D<>(0.002, 0, 0);  // 5 % strain
    QTemporaryDir dir;

    double relaxSteps = 0, modulusError = 0;
    for (auto _ : state) {
        CVX_TensileTest t;
        t.AutoThreshold = true;
        t.ThresholdDivisor = 0.2;  // Balanced
        t.SetUpTest(env, false, loadSteps, 1e-7);
        t.CheckSetUp();
        t.ResultPath = dir.filePath("result.txt").toStdString();
        if (!t.RunTensileTest()) state.SkipWithError("the test did not complete");
        relaxSteps = std::accumulate(t.RelaxSteps.begin(), t.RelaxSteps.end(), 0.0) / loadSteps;
        if (!t.Rows.empty() && t.Rows.back().size() == 5) modulusError = std::fabs(t.Rows.back()[4] / 1.0 - 1);
    }
    state.counters["steps_per_load_step"] = relaxSteps;
    state.counters["modulus_error"] = modulusError;
}

}  // namespace

BENCHMARK(BM_TensileTest)->Unit(benchmark::kSecond)->Iterations(1);
