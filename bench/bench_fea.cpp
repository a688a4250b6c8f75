// Frame-element analysis of N^3 solid blocks, fixed on the bottom face and
// loaded on the top one. Assembly must stay near-linear in the number of
// voxels (the 40 and 60 rows about 8x and 27x the 20 row). The solve is
// reported with the solver that ran, its iterations and residual, the
// factor size of the analysis and the process's peak memory.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include "core/environment/VX_Environment.h"
#include "core/fea/VX_FEA.h"
#include "core/model/VX_Object.h"

namespace {

struct Block {
    CVX_Object Obj;
    CVX_Environment Env;
    explicit Block(int N)
    {
        Obj.InitDocument(0.001, N, N, N);
        for (size_t i = 0; i < Obj.Structure.Data.size(); ++i) Obj.Structure.Data[i] = 1;
        Env.pObj = &Obj;
        Env.AddFixedRegion({0, 0, 0}, {1, 1, 0.5 / N});
        Env.AddForcedRegion({0, 0, 1 - 0.5 / N}, {1, 1, 0.5 / N}, {0.1, 0, -0.2});
    }
};

double PeakRssMB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

void BM_FEAAssembly(benchmark::State& state)
{
    const int N = static_cast<int>(state.range(0));
    Block b(N);
    CVX_FEA fea;
    for (auto _ : state) {
        fea.ImportModel(&b.Env);
        fea.NumberDOFs();
        fea.FindBonds();
        fea.BuildStiffness();
        fea.ApplyForces();
        fea.ApplyConstraints();
        fea.RemoveZeros();
        benchmark::DoNotOptimize(fea.KValues.data());
    }
    state.counters["voxels"] = N * N * N;
    state.counters["nnz"] = static_cast<double>(fea.KValues.size());
    state.counters["ns_per_voxel"] = benchmark::Counter(static_cast<double>(N) * N * N,
                                                        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FEAAssembly)->Arg(20)->Arg(40)->Arg(60)->Unit(benchmark::kMillisecond);

// Arguments: N, and the solver (0 auto, 1 cholmod, 2 cg, 3 petsc). The 60
// and 100 rows go the multigrid way (goals: 60^3 within 120 s and 6 GB, 100^3
// within 20 GB; run one at a time under /usr/bin/time -v, see RESULTS.md).
void BM_FEASolve(benchmark::State& state)
{
    const int N = static_cast<int>(state.range(0));
    const CVX_FEA::Solver solvers[4] = {CVX_FEA::Solver::Auto, CVX_FEA::Solver::Cholmod, CVX_FEA::Solver::CG,
                                        CVX_FEA::Solver::Petsc};
    const CVX_FEA::Solver solver = solvers[state.range(1) & 3];
    if (solver == CVX_FEA::Solver::Petsc && !CVX_FEA::PetscAvailable()) {
        state.SkipWithError("built without PETSc");
        return;
    }
    Block b(N);
    CVX_FEA fea;
    fea.SolverChoice = solver;
    bool ok = true;
    for (auto _ : state) {
        std::string msg;
        ok = fea.ImportModel(&b.Env, &msg) && fea.Solve(&msg);
        if (!ok) state.SkipWithError(msg.c_str());
    }
    state.SetLabel(CVX_FEA::SolverName(fea.SolverKind));
    state.counters["dofs"] = fea.NumDOF;
    state.counters["iterations"] = fea.SolverIterations;
    state.counters["residual"] = fea.SolverResidual;
    state.counters["factor_MB"] = fea.EstimatedFactorBytes / 1048576.0;
    state.counters["peak_rss_MB"] = PeakRssMB();
    state.counters["max_disp_um"] = fea.MaxDisp * 1e6;
    // the longest Cancel could wait: time between two looks at it
    state.counters["cancel_gap_s"] = fea.LongestCancelGap;
}
BENCHMARK(BM_FEASolve)
    ->Args({20, 0})
    ->Args({20, 1})
    ->Args({40, 0})
    ->Args({60, 3})
    ->Args({100, 3})
    ->Iterations(1)
    ->MeasureProcessCPUTime()  // the multigrid runs on a thread of its own
    ->Unit(benchmark::kSecond);

}  // namespace
