// The solvers of the analysis: the factorisation, the two iterative solves,
// the choice among them, cancelling an iteration, and the multigrid solve
// across the ranks of an MPI job.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include <Eigen/Dense>
#include <malloc.h>

#include "CliRun.h"
#include "FeaTestUtil.h"
#include "core/fea/FeaSolvers.h"

namespace {

using Solver = CVX_FEA::Solver;

std::vector<Solver> SolversToTry()
{
    std::vector<Solver> s = {Solver::Auto, Solver::Cholmod, Solver::CG};
    if (CVX_FEA::PetscAvailable()) s.push_back(Solver::Petsc);
    return s;
}

double Largest(const std::vector<double>& v)
{
    double m = 0;
    for (double x : v) m = std::max(m, std::fabs(x));
    return m;
}

QJsonObject ReadJson(const QString& Path)
{
    QFile f(Path);
    if (!f.open(QIODevice::ReadOnly)) return QJsonObject();
    return QJsonDocument::fromJson(f.readAll()).object();
}

// Fea solves on a thread of its own and is cancelled once its status shows
// Awaited (or after LimitSeconds), Delay seconds later.
struct CancelledSolve {
    bool Ok = true;
    std::string Message, StatusAtCancel;
    double Seconds = 0;  // from Cancel until Solve returned
};
CancelledSolve CancelOnceStatusShows(CVX_FEA& Fea, const std::string& Awaited, double LimitSeconds, double Delay = 0)
{
    CancelledSolve r;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        r.Ok = Fea.Solve(&r.Message);
        done = true;
    });
    std::string status;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(LimitSeconds);
    while (!done && status.find(Awaited) == std::string::npos && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        Fea.ReadProgress(nullptr, nullptr, &status);
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(Delay));
    Fea.ReadProgress(nullptr, nullptr, &r.StatusAtCancel);
    const auto t0 = std::chrono::steady_clock::now();
    Fea.Cancel();
    worker.join();
    r.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return r;
}

}  // namespace

// End-loaded cantilevers along every axis, with unequal pitches, and a beam
// turned and pushed by prescribed values on partial supports: every solver
// meets beam theory and the factorisation to 1e-6 of the largest
// displacement, and says what it did.
TEST(FEASolvers, ValidationBeamsThroughEverySolver)
{
    struct Case {
        const char* Name;
        int Axis, Load, N;
        Vec3D<> Adj;
    };
    const Case cases[] = {
        {"z column bent along x", 2, 0, 10, {1, 1, 1}}, {"x beam bent along z", 0, 2, 8, {1, 1, 1}},
        {"y beam pulled", 1, 1, 6, {1, 1, 1}},          {"z column, unequal pitches, bent along y", 2, 1, 7, {1, 2, 1.5}},
        {"y beam, flat section, bent along z", 1, 2, 4, {1, 2, 0.5}},
    };
    const double a = 0.001, E = 1e6, P = 1e-4;
    for (const Case& c : cases) {
        const int n[3] = {c.Axis == 0 ? c.N : 1, c.Axis == 1 ? c.N : 1, c.Axis == 2 ? c.N : 1};
        const double p[3] = {a * c.Adj.x, a * c.Adj.y, a * c.Adj.z};
        const double L = (c.N - 1) * p[c.Axis];
        double expected;
        if (c.Load == c.Axis) {
            expected = P * L / (E * p[(c.Axis + 1) % 3] * p[(c.Axis + 2) % 3]);
        } else {
            const int other = 3 - c.Axis - c.Load;
            expected = P * L * L * L / (3 * E * p[other] * std::pow(p[c.Load], 3) / 12);
        }
        std::vector<double> reference;
        for (Solver s : {Solver::Cholmod, Solver::Auto, Solver::CG, Solver::Petsc}) {
            if (s == Solver::Petsc && !CVX_FEA::PetscAvailable()) continue;
            SCOPED_TRACE(std::string(c.Name) + ", solver " + CVX_FEA::SolverName(s));
            CVX_Object o = MakeObject(n[0], n[1], n[2], a, E);
            o.Lattice.X_Dim_Adj = c.Adj.x, o.Lattice.Y_Dim_Adj = c.Adj.y, o.Lattice.Z_Dim_Adj = c.Adj.z;
            Model m(std::move(o));
            Fill(m.Obj);
            m.FixEnd(c.Axis, false);
            Vec3D<> force;
            (c.Load == 0 ? force.x : c.Load == 1 ? force.y : force.z) = P;
            m.LoadEnd(c.Axis, true, force);
            m.Fea.SolverChoice = s;
            std::string msg;
            ASSERT_TRUE(m.Run(&msg)) << msg;
            EXPECT_NEAR(m.U(m.Obj.NumVoxels() - 1, c.Load) / expected, 1.0, 1e-6);
            if (reference.empty()) reference = m.Fea.X;
            ASSERT_EQ(m.Fea.X.size(), reference.size());
            const double scale = Largest(reference);
            for (size_t i = 0; i < reference.size(); ++i) EXPECT_NEAR(m.Fea.X[i], reference[i], 1e-6 * scale) << i;
            // what was used, and how well it solved
            const Solver used = s == Solver::Auto ? Solver::Cholmod : s;  // a tiny model factorises
            EXPECT_EQ(m.Fea.SolverKind, used);
            EXPECT_LT(m.Fea.SolverResidual, 1e-9);
            if (used == Solver::Cholmod)
                EXPECT_EQ(m.Fea.SolverIterations, 0);
            else
                EXPECT_GT(m.Fea.SolverIterations, 0);
        }
    }

    // Prescribed translations and a prescribed rotation on partial supports
    // stay exact under every solver, and the free part agrees.
    std::vector<double> reference;
    for (Solver s : SolversToTry()) {
        SCOPED_TRACE(CVX_FEA::SolverName(s));
        Model m(MakeObject(6, 2, 1));
        Fill(m.Obj);
        m.FixEnd(0, false, 63, Vec3D<>(0.0005, -0.0002, 0.0001));
        m.Env.Regions.back().AngDisplace = Vec3D<>(0, 0.002, 0);
        m.FixEnd(0, true, CVX_FRegion::DOF_Z | CVX_FRegion::DOF_X, Vec3D<>(0, 0, 0.0003));
        m.Fea.SolverChoice = s;
        std::string msg;
        ASSERT_TRUE(m.Run(&msg)) << msg;
        for (int site : {0, 6}) {
            EXPECT_EQ(m.U(site, 0), 0.0005);
            EXPECT_EQ(m.U(site, 1), -0.0002);
            EXPECT_EQ(m.U(site, 2), 0.0001);
            EXPECT_EQ(m.U(site, 3), 0.0);
            EXPECT_EQ(m.U(site, 4), 0.002);
        }
        EXPECT_EQ(m.U(5, 2), 0.0003);
        EXPECT_EQ(m.U(5, 0), 0.0);
        if (reference.empty()) reference = m.Fea.X;
        const double scale = Largest(reference);
        for (size_t i = 0; i < reference.size(); ++i) EXPECT_NEAR(m.Fea.X[i], reference[i], 1e-6 * scale) << i;
    }
}

// The choice among the solvers: the analysis of a small block predicts a
// factor that is quickly made; that of a 30^3 block one that would take
// far longer than the multigrid solve (the block is not solved).
// The factorisation and conjugate gradients need no analysis around them:
// a matrix in the assembly's storage and a right-hand side are enough, as
// for any analysis of the frame model.
TEST(FEASolvers, SolversTakeAMatrixAndARightHandSide)
{
    const struct {
        const char* Name;
        std::vector<int> RowStart, Columns;
        std::vector<double> Values;
        bool Definite;
    } cases[] = {
        // diagonal 4 4 4 3, -1 beside it, 0.5 in the corner
        {"definite", {1, 4, 6, 8, 9}, {1, 2, 4, 2, 3, 3, 4, 4}, {4, -1, 0.5, 4, -1, 4, -1, 3}, true},
        {"negative definite", {1, 3, 4}, {1, 2, 2}, {-2, 0.5, -1}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FeaUpperRows K;
        K.RowStart = c.RowStart.data();
        K.Columns = c.Columns.data();
        K.Values = c.Values.data();
        K.N = static_cast<int>(c.RowStart.size()) - 1;
        const int n = K.N;
        Eigen::MatrixXd dense = Eigen::MatrixXd::Zero(n, n);
        for (int r = 0; r < n; ++r)
            for (int p = c.RowStart[static_cast<size_t>(r)] - 1; p < c.RowStart[static_cast<size_t>(r) + 1] - 1; ++p)
                dense(r, c.Columns[static_cast<size_t>(p)] - 1) = dense(c.Columns[static_cast<size_t>(p)] - 1, r) =
                    c.Values[static_cast<size_t>(p)];
        Eigen::VectorXd b(n);
        for (int i = 0; i < n; ++i) b(i) = i + 1;

        FeaCholmod chol(K);
        ASSERT_TRUE(chol.Analysed());
        EXPECT_GT(chol.FactorBytes(), 0);
        const FeaCholmod::Outcome factor = chol.Factorise();
        Eigen::VectorXd direct = Eigen::VectorXd::Zero(n), iterative = Eigen::VectorXd::Constant(n, 7);
        int iterations = -1;
        const FeaCgOutcome cg = SolveConjugateGradients(K, b.data(), iterative.data(), 1e-12, FeaSolveWatch(), &iterations);
        if (!c.Definite) {
            EXPECT_EQ(factor, FeaCholmod::Outcome::NotPositiveDefinite);
            EXPECT_EQ(cg, FeaCgOutcome::NotPositiveDefinite);
            continue;
        }
        ASSERT_EQ(factor, FeaCholmod::Outcome::Factorised);
        ASSERT_EQ(cg, FeaCgOutcome::Converged);
        chol.Solve(b.data(), direct.data());
        const Eigen::VectorXd exact = dense.llt().solve(b);
        EXPECT_LT((direct - exact).norm(), 1e-12 * exact.norm());
        EXPECT_LT((iterative - exact).norm(), 1e-10 * exact.norm());
        EXPECT_GE(iterations, 1);
        EXPECT_LE(iterations, 2 * n);
        EXPECT_LT(RelativeResidual(K, direct.data(), b.data()), 1e-14);
        // and a vector that is not the solution, against the dense residual
        EXPECT_NEAR(RelativeResidual(K, b.data(), b.data()), (dense * b - b).norm() / b.norm(), 1e-14);
    }
}

TEST(FEASolvers, AutoChoiceFromTheSymbolicAnalysis)
{
    const Solver iterative = CVX_FEA::PetscAvailable() ? Solver::Petsc : Solver::CG;
    auto predict = [](int N, double limit) {
        auto m = std::make_unique<Model>(MakeObject(N, N, N));
        Fill(m->Obj);
        m->FixEnd(2, false);
        m->Fea.MaxFactorBytes = limit;
        EXPECT_TRUE(m->Fea.ImportModel(&m->Env));
        m->Fea.NumberDOFs();
        m->Fea.FindBonds();
        m->Fea.PredictSolver();
        return m;
    };
    const auto small = predict(6, 0);
    const CVX_FEA::SolverPrediction& s = small->Fea.Prediction;
    EXPECT_TRUE(s.Analysed);
    EXPECT_EQ(s.Dofs, 6 * 216);
    EXPECT_LT(s.DirectSeconds, s.IterativeSeconds);
    EXPECT_EQ(small->Fea.PredictSolver(), Solver::Cholmod);
    // the same block with room for less than its factor
    EXPECT_EQ(predict(6, s.FactorBytes * 0.9)->Fea.PredictSolver(), iterative);
    EXPECT_EQ(predict(6, s.FactorBytes * 1.1)->Fea.PredictSolver(), Solver::Cholmod);

    const auto large = predict(30, 1e12);  // memory no object
    const CVX_FEA::SolverPrediction& l = large->Fea.Prediction;
    EXPECT_TRUE(l.Analysed);
    EXPECT_GT(l.FactorBytes, 1e9);
    EXPECT_GT(l.DirectSeconds, 3 * l.IterativeSeconds);
    EXPECT_EQ(large->Fea.PredictSolver(), CVX_FEA::PetscAvailable() ? Solver::Petsc : Solver::Cholmod);
    EXPECT_TRUE(large->Fea.KValues.empty()) << "predicted without forming the matrix";

    // The prediction is that of the factorisation actually made, within a
    // factor of two (it analyses the graph of the nodes, not the matrix).
    Model m(MakeObject(8, 8, 8));
    Fill(m.Obj);
    m.FixEnd(2, false);
    m.LoadEnd(2, true, Vec3D<>(1e-3, 0, 0));
    m.Fea.SolverChoice = Solver::Cholmod;
    ASSERT_TRUE(m.Run());
    const double made = m.Fea.EstimatedFactorBytes;
    m.Fea.PredictSolver();
    EXPECT_GT(m.Fea.Prediction.FactorBytes, 0.5 * made);
    EXPECT_LT(m.Fea.Prediction.FactorBytes, 2 * made);

    // The rule itself, at its edges.
    struct Case {
        const char* Name;
        bool Analysed;
        double Bytes, Limit, Direct, Iterative;
        Solver WithPetsc, WithoutPetsc;
    };
    const Case cases[] = {
        {"fits and faster", true, 100, 200, 1, 2, Solver::Cholmod, Solver::Cholmod},
        {"fits exactly, as fast", true, 200, 200, 2, 2, Solver::Cholmod, Solver::Cholmod},
        {"fits but slower", true, 100, 200, 3, 2, Solver::Petsc, Solver::Cholmod},
        {"does not fit", true, 201, 200, 1, 2, Solver::Petsc, Solver::CG},
        {"memory unknown", true, 1e12, 0, 1, 2, Solver::Cholmod, Solver::Cholmod},
        {"too large to index", false, 0, 200, 0, 2, Solver::Petsc, Solver::CG},
    };
    for (const Case& c : cases) {
        CVX_FEA::SolverPrediction p;
        p.Analysed = c.Analysed;
        p.FactorBytes = c.Bytes;
        p.MemoryLimit = c.Limit;
        p.DirectSeconds = c.Direct;
        p.IterativeSeconds = c.Iterative;
        EXPECT_EQ(CVX_FEA::PickSolver(p, true), c.WithPetsc) << c.Name;
        EXPECT_EQ(CVX_FEA::PickSolver(p, false), c.WithoutPetsc) << c.Name;
    }
}

// A factorisation asked for beyond the memory there is fails with a message
// instead of being killed by the system.
TEST(FEASolvers, FactorisationRefusesAFactorBeyondTheMemory)
{
    Model m(MakeObject(4, 4, 4));
    Fill(m.Obj);
    m.FixEnd(2, false);
    m.LoadEnd(2, true, Vec3D<>(1e-3, 0, 0));
    m.Fea.SolverChoice = Solver::Cholmod;
    m.Fea.MaxFactorBytes = 1000;
    std::string msg;
    EXPECT_FALSE(m.Run(&msg));
    EXPECT_EQ(msg.rfind("The sparse Cholesky factor would need ", 0), 0u) << msg;
    EXPECT_NE(msg.find("MB, more than the 0.000954 MB it may take: use an iterative solver.\n"), std::string::npos) << msg;
    EXPECT_FALSE(m.Fea.Solved);
}

// Cancel ends an iteration within a second, whichever iteration runs; its
// progress names the iteration and the residual.
TEST(FEASolvers, CancelStopsAnIterativeSolveWithinASecond)
{
    for (Solver s : {Solver::CG, Solver::Petsc}) {
        if (s == Solver::Petsc && !CVX_FEA::PetscAvailable()) continue;
        SCOPED_TRACE(CVX_FEA::SolverName(s));
        Model m(MakeObject(14, 14, 14));
        Fill(m.Obj);
        m.FixEnd(2, false);
        m.LoadEnd(2, true, Vec3D<>(1, 0, 0));
        m.Fea.SolverChoice = s;
        m.Fea.IterativeTolerance = 1e-300;  // never met: only Cancel ends it
        ASSERT_TRUE(m.Fea.ImportModel(&m.Env));
        const CancelledSolve r = CancelOnceStatusShows(m.Fea, "iteration", 50);
        EXPECT_NE(r.StatusAtCancel.find(", residual "), std::string::npos) << r.StatusAtCancel;
        EXPECT_LT(r.Seconds, 1.0);
        EXPECT_FALSE(r.Ok);
        EXPECT_EQ(r.Message, "Solve cancelled.\n");
        EXPECT_FALSE(m.Fea.Solved);
    }
}

// Cancel during the multigrid set-up, which has no iterations to watch:
// the solve returns within a second, whether the set-up has just begun or
// is well under way; the set-up then ends in the background without
// losing memory, and the next solve waits for it and succeeds.
TEST(FEASolvers, CancelDuringTheMultigridSetUp)
{
    if (!CVX_FEA::PetscAvailable()) GTEST_SKIP() << "built without PETSc";
    auto block = [](int N) {
        auto m = std::make_unique<Model>(MakeObject(N, N, N));
        Fill(m->Obj);
        m->FixEnd(2, false);
        m->LoadEnd(2, true, Vec3D<>(1e-3, 0, -2e-3));
        m->Fea.SolverChoice = Solver::Petsc;
        return m;
    };
    auto heapInUse = [] {
        const struct mallinfo2 i = mallinfo2();
        return static_cast<double>(i.uordblks + i.hblkhd);
    };
    // the small block both ways, which also starts PETSc before the heap is measured
    const auto reference = block(6);
    reference->Fea.SolverChoice = Solver::Cholmod;
    ASSERT_TRUE(reference->Run());
    const auto warm = block(6);
    ASSERT_TRUE(warm->Run());
    const double before = heapInUse();

    for (const double delay : {0.0, 0.4}) {
        SCOPED_TRACE(delay);
        const auto m = block(28);
        ASSERT_TRUE(m->Fea.ImportModel(&m->Env));
        const CancelledSolve r = CancelOnceStatusShows(m->Fea, "Setting up", 20, delay);
        ASSERT_EQ(r.StatusAtCancel, "Setting up algebraic multigrid (PETSc)...") << "the cancel must land in the set-up";
        EXPECT_LT(r.Seconds, 1.0);
        EXPECT_FALSE(r.Ok);
        EXPECT_EQ(r.Message, "Solve cancelled.\n");
        EXPECT_FALSE(m->Fea.Solved);
        if (delay == 0) {
            EXPECT_TRUE(CVX_FEA::WaitForPetsc(60)) << "the set-up never ended";
        }
    }

    // The next solve, started while the last set-up still runs, waits for it.
    const auto next = block(6);
    std::string msg;
    ASSERT_TRUE(next->Run(&msg)) << msg;
    EXPECT_EQ(next->Fea.SolverKind, Solver::Petsc);
    const double scale = Largest(reference->Fea.X);
    ASSERT_EQ(next->Fea.X.size(), reference->Fea.X.size());
    for (size_t i = 0; i < next->Fea.X.size(); ++i) EXPECT_NEAR(next->Fea.X[i], reference->Fea.X[i], 1e-6 * scale) << i;
    // Nothing of the cancelled solves is left: their matrix alone takes 30 MB.
    EXPECT_TRUE(CVX_FEA::WaitForPetsc(0));
    EXPECT_LT(std::fabs(heapInUse() - before), 4e6);
}

// Cancel while the automatic choice analyses a large model's factor, which
// CHOLMOD cannot interrupt: the solve returns within a second all the same,
// and the next analysis waits for the abandoned one and then makes its own.
TEST(FEASolvers, CancelDuringTheAnalysisOfTheChoice)
{
    Model m(MakeObject(60, 60, 60));
    Fill(m.Obj);
    m.FixEnd(2, false);
    m.LoadEnd(2, true, Vec3D<>(1e-3, 0, 0));
    ASSERT_TRUE(m.Fea.ImportModel(&m.Env));
    const CancelledSolve r = CancelOnceStatusShows(m.Fea, "Analysing the factorisation...", 20);
    ASSERT_EQ(r.StatusAtCancel, "Analysing the factorisation...");
    EXPECT_LT(r.Seconds, 1.0);
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Message, "Solve cancelled.\n");
    EXPECT_EQ(m.Fea.Prediction.Dofs, 0) << "the analysis ended before the cancel";

    {
        std::lock_guard<std::mutex> lk(m.Fea.ProgressLock);
        m.Fea.CancelFlag = false;
    }
    bool cancelled = true;
    const Solver watched = m.Fea.PredictSolver(&cancelled);
    EXPECT_FALSE(cancelled);
    EXPECT_EQ(m.Fea.Prediction.Dofs, 6 * 60 * 60 * 60);
    EXPECT_GT(m.Fea.Prediction.FactorBytes, 1e10);
    EXPECT_EQ(watched, CVX_FEA::PetscAvailable() ? Solver::Petsc : Solver::CG);
}

// kubrix-cli fea: the solver option, and the solver, iterations and
// residual in the output.
TEST(FEASolvers, CliNamesTheSolverItsIterationsAndResidual)
{
    QTemporaryDir dir;
    Model m(MakeObject(2, 2, 5));
    Fill(m.Obj);
    m.FixEnd(2, false);
    m.LoadEnd(2, true, Vec3D<>(1e-4, 0, 0));
    const QString kbx = dir.filePath("col.kbx"), bcx = dir.filePath("bc.bcx"), json = dir.filePath("out.json");
    ASSERT_TRUE(m.Obj.SaveKBXFile(kbx.toStdString(), 4));
    ASSERT_TRUE(m.Env.SaveBCX(bcx.toStdString()));
    double reference = 0;
    for (Solver s : SolversToTry()) {
        SCOPED_TRACE(CVX_FEA::SolverName(s));
        const CliRun r = Cli({"fea", kbx, "--bcx", bcx, "--solver", CVX_FEA::SolverName(s), "--json", json});
        ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
        const QJsonObject o = ReadJson(json);
        const Solver used = s == Solver::Auto ? Solver::Cholmod : s;
        EXPECT_EQ(o["solver_kind"].toString().toStdString(), CVX_FEA::SolverName(used));
        EXPECT_EQ(o["ranks"].toInt(), 1);
        EXPECT_LT(o["residual"].toDouble(), 1e-9);
        EXPECT_EQ(o["iterations"].toInt() > 0, used != Solver::Cholmod);
        const QString last = r.Out.split('\n', Qt::SkipEmptyParts).last();
        EXPECT_TRUE(last.startsWith("Solved with " + o["solver"].toString() + ", ")) << last.toStdString();
        EXPECT_EQ(last.contains(QString(" %1 iterations, ").arg(o["iterations"].toInt())), used != Solver::Cholmod)
            << last.toStdString();
        const double x = o["max_displacement"].toObject()["x"].toDouble();
        if (reference == 0) reference = x;
        EXPECT_NEAR(x, reference, 1e-6 * reference);
        // what the choice was based on, when one was made
        EXPECT_EQ(o.contains("prediction"), s == Solver::Auto);
    }
    const CliRun bad = Cli({"fea", kbx, "--bcx", bcx, "--solver", "lu"});
    EXPECT_EQ(bad.Code, 1);
    EXPECT_EQ(bad.Err.toStdString(), "kubrix-cli: unknown solver 'lu' (expected auto, cholmod, cg or petsc)\n");
}

#if defined(KUBRIX_HAVE_PETSC) && defined(KUBRIX_MPIEXEC)
// mpirun -n 2 kubrix-cli fea ... --solver petsc: two ranks, each with its
// own rows, give the result of one rank and of the factorisation; rank 0
// alone reports.
TEST(FEASolvers, TwoRanksEqualOneRankAndTheFactorisation)
{
    QTemporaryDir dir;
    const int N = 12;
    Model m(MakeObject(N, N, N));
    Fill(m.Obj);
    m.FixEnd(2, false);
    m.LoadEnd(2, true, Vec3D<>(0.1, 0.05, -0.2));
    m.LoadEnd(0, true, Vec3D<>(0, 0.03, 0));
    const QString kbx = dir.filePath("block.kbx"), bcx = dir.filePath("bc.bcx");
    ASSERT_TRUE(m.Obj.SaveKBXFile(kbx.toStdString(), 4));
    ASSERT_TRUE(m.Env.SaveBCX(bcx.toStdString()));

    auto mpirun = [&](const QStringList& Args) {
        QProcess p;
        QProcessEnvironment env = ChildEnvironment();
        // CI runs as root, which Open MPI refuses unless told
        env.insert("OMPI_ALLOW_RUN_AS_ROOT", "1");
        env.insert("OMPI_ALLOW_RUN_AS_ROOT_CONFIRM", "1");
        p.setProcessEnvironment(env);
        p.start(KUBRIX_MPIEXEC, QStringList{"-n", "2", "--oversubscribe", KUBRIX_CLI} + Args);
        p.waitForFinished(55000);
        return CliRun{p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                      QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    };
    const QString j1 = dir.filePath("one.json"), j2 = dir.filePath("two.json"), jc = dir.filePath("direct.json");
    const CliRun two = mpirun({"fea", kbx, "--bcx", bcx, "--solver", "petsc", "--json", j2});
    ASSERT_EQ(two.Code, 0) << two.Err.toStdString();
    EXPECT_EQ(two.Out.count("Solved with"), 1) << two.Out.toStdString();
    const CliRun one = Cli({"fea", kbx, "--bcx", bcx, "--solver", "petsc", "--json", j1});
    ASSERT_EQ(one.Code, 0) << one.Err.toStdString();
    const CliRun direct = Cli({"fea", kbx, "--bcx", bcx, "--solver", "cholmod", "--json", jc});
    ASSERT_EQ(direct.Code, 0) << direct.Err.toStdString();

    const QJsonObject o2 = ReadJson(j2), o1 = ReadJson(j1), oc = ReadJson(jc);
    EXPECT_EQ(o2["ranks"].toInt(), 2);
    EXPECT_EQ(o1["ranks"].toInt(), 1);
    EXPECT_EQ(o2["solver_kind"].toString(), "petsc");
    EXPECT_EQ(o2["dofs"].toInt(), 6 * N * N * N);
    const double scale = oc["max_displacement"].toObject()["magnitude"].toDouble();
    ASSERT_GT(scale, 0);
    for (const QJsonObject* o : {&o1, &o2}) {
        for (const char* k : {"magnitude", "x", "y", "z"})
            EXPECT_NEAR(o->value("max_displacement").toObject()[k].toDouble(),
                        oc["max_displacement"].toObject()[k].toDouble(), 1e-6 * scale)
                << k;
        const QJsonArray r = o->value("regions").toArray(), rc = oc["regions"].toArray();
        ASSERT_EQ(r.size(), 3);
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(r[i].toObject()["average_displacement"].toArray()[k].toDouble(),
                            rc[i].toObject()["average_displacement"].toArray()[k].toDouble(), 1e-6 * scale);
                EXPECT_NEAR(r[i].toObject()["reaction"].toArray()[k].toDouble(),
                            rc[i].toObject()["reaction"].toArray()[k].toDouble(), 1e-6 * 0.2);
            }
    }

    // The factorisation does not share out: under the launcher it is
    // refused, with one line from rank 0.
    const CliRun refused = mpirun({"fea", kbx, "--bcx", bcx, "--solver", "cholmod"});
    EXPECT_NE(refused.Code, 0);
    EXPECT_EQ(refused.Err.count("kubrix-cli: --solver cholmod runs in one process"), 1) << refused.Err.toStdString();
}
#endif

