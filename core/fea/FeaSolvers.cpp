// The solvers of the stiffness system (CHOLMOD's factorisation, conjugate
// gradients) and the choice among them for a static solve, made from the
// symbolic analysis of the factorisation; the PETSc solve is in
// VX_FEAPetsc.cpp.
#include "core/fea/FeaSolvers.h"
#include "core/parallel/BackgroundSlot.h"
#include "core/fea/VX_FEA.h"

#include <Eigen/CholmodSupport>
#include <Eigen/IterativeLinearSolvers>
#include <Eigen/SparseCore>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <iomanip>
#include <memory>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

using SpMat = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;

const char* const kNotPositiveDefinite =
    "The stiffness matrix is not positive definite: the structure is not held by its fixed regions.\n";

// Exposes the symbolic factor, whose size is known after the analysis and
// before any numeric work.
class CholmodLLT : public Eigen::CholmodSupernodalLLT<SpMat, Eigen::Lower> {
public:
    // CHOLMOD prints its warnings (a matrix that is not positive definite)
    // on stdout; the solve reports them in its own words.
    CholmodLLT() { cholmod().print = 0; }
    // The analysis reports success even when CHOLMOD gave up (a factor too
    // large for its indices leaves no symbolic factor).
    bool Analysed() { return m_cholmodFactor != nullptr && cholmod().status == CHOLMOD_OK; }
    struct Size {
        double Values = 0, Indices = 0, Entries = 0, Flops = 0;
    };
    // Supernodal values and their row indices as allocated, the nonzero
    // entries, and the operations of the factorisation.
    Size FactorSize()
    {
        Size z;
        const cholmod_factor* L = m_cholmodFactor;
        if (!L) return z;
        z.Values = L->is_super ? static_cast<double>(L->xsize) : static_cast<double>(L->nzmax);
        z.Indices = L->is_super ? static_cast<double>(L->ssize) : static_cast<double>(L->nzmax);
        z.Entries = cholmod().lnz;
        z.Flops = cholmod().fl;
        return z;
    }
    // The values, their row indices and the per-column arrays.
    double FactorBytes()
    {
        const cholmod_factor* L = m_cholmodFactor;
        if (!L) return 0;
        const Size z = FactorSize();
        return z.Values * sizeof(double) + z.Indices * sizeof(int) + static_cast<double>(L->n) * 6 * sizeof(int);
    }
};

SpMat UpperAsLower(const FeaUpperRows& K)
{
    // The upper triangle in compressed rows is the lower triangle in
    // compressed columns: the arrays are used as they are, shifted to 0-based.
    const int n = K.N;
    const int nnz = K.RowStart[n] - 1;
    SpMat A(n, n);
    A.resizeNonZeros(nnz);
    for (int i = 0; i <= n; ++i) A.outerIndexPtr()[i] = K.RowStart[i] - 1;
    for (int p = 0; p < nnz; ++p) {
        A.innerIndexPtr()[p] = K.Columns[p] - 1;
        A.valuePtr()[p] = K.Values[p];
    }
    return A;
}

// Calibrated on a 2-core machine (bench/RESULTS.md): the factorisation
// (CHOLMOD with a threaded BLAS) runs at about this many operations per
// second; the multigrid solve takes about this long per degree of freedom,
// its iteration count hardly growing with the model, plus the start of MPI
// and PETSc.
constexpr double kDirectFlopsPerSecond = 1.5e10;
constexpr double kIterativeSecondsPerDof = 50e-6;
constexpr double kIterativeStartSeconds = 1.0;

// The symbolic analysis of one solve. Watched for Cancel, it runs on a
// thread of its own (it takes seconds on the largest models and CHOLMOD
// cannot be interrupted); a cancelled one ends in the background, and the
// next analysis, or the end of the program, waits for it.
struct Analysis {
    SpMat G;  // the node graph, given back once analysed
    double Seconds = 0;
    bool Analysed = false;
    CholmodLLT::Size Z;
    std::mutex Lock;
    std::condition_variable Finished;
    bool Done = false;
    void Run()
    {
        const auto t0 = std::chrono::steady_clock::now();
        {
            // Only the sizes are kept: a cancelled job stays in its slot until
            // the next analysis, and must not hold the graph and CHOLMOD's
            // symbolic factor all that time.
            CholmodLLT chol;
            chol.analyzePattern(G);
            Analysed = chol.Analysed();
            if (Analysed) Z = chol.FactorSize();
        }
        G = SpMat();
        Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::lock_guard<std::mutex> lk(Lock);
        Done = true;
        Finished.notify_all();
    }
    // Waits for the end until Stop says to give up; false then.
    template <class StopFn>
    bool Wait(StopFn Stop)
    {
        for (;;) {
            {
                std::unique_lock<std::mutex> lk(Lock);
                if (Finished.wait_for(lk, std::chrono::milliseconds(20), [&] { return Done; })) return true;
            }
            if (Stop()) return false;
        }
    }
};

BackgroundSlot<Analysis> Analyses;

}  // namespace

double AvailableMemory()
{
    std::ifstream in("/proc/meminfo");
    std::string key;
    double kb = 0;
    std::string unit;
    while (in >> key >> kb >> unit)
        if (key == "MemAvailable:") return kb * 1024.0;
    const long pages = sysconf(_SC_AVPHYS_PAGES), size = sysconf(_SC_PAGESIZE);
    return pages > 0 && size > 0 ? static_cast<double>(pages) * static_cast<double>(size) : 0;
}

double RelativeResidual(const FeaUpperRows& K, const double* x, const double* b)
{
    const size_t n = static_cast<size_t>(K.N);
    std::vector<double> r(b, b + n);
    for (int row = 0; row < K.N; ++row)
        for (int p = K.RowStart[row] - 1; p < K.RowStart[row + 1] - 1; ++p) {
            const int c = K.Columns[p] - 1;
            const double v = K.Values[p];
            r[static_cast<size_t>(row)] -= v * x[c];
            if (c != row) r[static_cast<size_t>(c)] -= v * x[row];
        }
    double rr = 0, bb = 0;
    for (size_t i = 0; i < n; ++i) {
        rr += r[i] * r[i];
        bb += b[i] * b[i];
    }
    return bb > 0 ? std::sqrt(rr / bb) : std::sqrt(rr);
}

struct FeaCholmod::Impl {
    SpMat A;
    CholmodLLT Chol;
};

FeaCholmod::FeaCholmod(const FeaUpperRows& K) : P(std::make_unique<Impl>())
{
    P->A = UpperAsLower(K);
    P->Chol.analyzePattern(P->A);
}

FeaCholmod::~FeaCholmod() = default;

bool FeaCholmod::Analysed() const { return P->Chol.Analysed(); }

double FeaCholmod::FactorBytes() const { return P->Chol.FactorBytes(); }

FeaCholmod::Outcome FeaCholmod::Factorise()
{
    P->Chol.factorize(P->A);
    if (P->Chol.info() == Eigen::Success) return Outcome::Factorised;
    return P->Chol.cholmod().status == CHOLMOD_OUT_OF_MEMORY ? Outcome::OutOfMemory : Outcome::NotPositiveDefinite;
}

void FeaCholmod::Solve(const double* b, double* x) const
{
    const Eigen::Map<const Eigen::VectorXd> bv(b, P->A.rows());
    Eigen::Map<Eigen::VectorXd> xv(x, P->A.rows());
    xv = P->Chol.solve(bv);
}

FeaCgOutcome SolveConjugateGradients(const FeaUpperRows& Rows, const double* bData, double* xData, double Tolerance,
                                     const FeaSolveWatch& Watch, int* Iterations)
{
    const int n = Rows.N;
    const SpMat A = UpperAsLower(Rows);
    const Eigen::Map<const Eigen::VectorXd> b(bData, n);
    Eigen::Map<Eigen::VectorXd> x(xData, n);
    Eigen::IncompleteCholesky<double, Eigen::Lower, Eigen::AMDOrdering<int>> ic;
    ic.compute(A);
    if (ic.info() != Eigen::Success) return FeaCgOutcome::PreconditionerFailed;
    // Preconditioned conjugate gradients written out, so that a stop is heard
    // at every iteration without restarting the iteration (a restart every
    // few hundred iterations throws away the search directions built so far).
    const auto K = A.selfadjointView<Eigen::Lower>();
    const long long maxIter = std::max<long long>(2000, 4LL * n);
    const double bNorm = b.norm(), threshold = Tolerance * bNorm;
    auto converged = [&](long long Done) {
        *Iterations = static_cast<int>(Done);
        return FeaCgOutcome::Converged;
    };
    x.setZero();
    Eigen::VectorXd r = b, z = ic.solve(r), p = z, Kp(n);
    double rz = r.dot(z), rNorm = bNorm;
    if (rNorm <= threshold) return converged(0);
    auto lastReport = std::chrono::steady_clock::now();
    for (long long k = 1; k <= maxIter; ++k) {
        Kp.noalias() = K * p;
        const double pKp = p.dot(Kp);
        // No stiffness along p (or a NaN): the iteration could only wander
        // to its limit.
        if (!(pKp > 0)) return FeaCgOutcome::NotPositiveDefinite;
        const double alpha = rz / pKp;
        x += alpha * p;
        r -= alpha * Kp;
        rNorm = r.norm();
        if (rNorm <= threshold) return converged(k);
        z = ic.solve(r);
        const double rzNext = r.dot(z);
        p = z + (rzNext / rz) * p;
        rz = rzNext;
        *Iterations = static_cast<int>(k);
        const auto now = std::chrono::steady_clock::now();
        if (now - lastReport < std::chrono::milliseconds(100)) {
            if (Watch.Stopped && Watch.Stopped()) return FeaCgOutcome::Stopped;
            continue;
        }
        lastReport = now;
        const int pct = 50 + static_cast<int>(40.0 * static_cast<double>(k) / static_cast<double>(maxIter));
        std::ostringstream it;
        it << "Conjugate gradients: iteration " << k << ", residual " << std::setprecision(2) << rNorm / bNorm;
        if (Watch.Progress && !Watch.Progress(std::min(pct, 90), it.str())) return FeaCgOutcome::Stopped;
    }
    return FeaCgOutcome::NotConverged;
}

CVX_FEA::Solver CVX_FEA::PickSolver(const SolverPrediction& P, bool PetscAvailable_)
{
    const Solver iterative = PetscAvailable_ ? Solver::Petsc : Solver::CG;
    if (!P.Analysed) return iterative;
    if (P.MemoryLimit > 0 && P.FactorBytes > P.MemoryLimit) return iterative;
    if (PetscAvailable_ && P.DirectSeconds > P.IterativeSeconds) return Solver::Petsc;
    return Solver::Cholmod;
}

// The analysis runs on the graph of the nodes rather than on the matrix: the
// factor of a matrix of 6 x 6 blocks is that of its block graph with every
// entry a block, and the graph has 36 times fewer entries, so the analysis
// stays cheap for models far beyond what the factorisation could handle.
// For a node column of c entries the six columns of the block hold about
// 36 c entries and take about 216 c^2 operations.
CVX_FEA::Solver CVX_FEA::PredictSolver(bool* Cancelled)
{
    Prediction = SolverPrediction();
    if (Cancelled) *Cancelled = false;
    const int nodes = NumNodes();
    if (nodes <= 0 || VoxIndex.empty()) return Solver::Auto;
    // Lower triangle by columns: the node itself, then the later nodes it is
    // bonded to (a node's bonds are contiguous and ascending).
    const auto job = std::make_shared<Analysis>();
    SpMat& G = job->G;
    G.resize(nodes, nodes);
    G.resizeNonZeros(nodes + NumBonds);
    int p = 0, bond = 0;
    for (int n = 0; n < nodes; ++n) {
        G.outerIndexPtr()[n] = p;
        G.innerIndexPtr()[p] = n;
        G.valuePtr()[p++] = 7;
        while (bond < NumBonds && VoxIndex[static_cast<size_t>(BondVox1[static_cast<size_t>(bond)])] == n) {
            G.innerIndexPtr()[p] = VoxIndex[static_cast<size_t>(BondVox2[static_cast<size_t>(bond)])];
            G.valuePtr()[p++] = -1;
            bond++;
        }
    }
    G.outerIndexPtr()[nodes] = p;

    if (!Cancelled) {
        job->Run();
    } else {
        std::lock_guard<std::mutex> slot(Analyses.Lock);
        // one analysis at a time: a cancelled one may still run
        if (Analyses.Job && !Analyses.Job->Wait([&] { return IsCancelled(); })) {
            *Cancelled = true;
            return Solver::Auto;
        }
        if (Analyses.Thread.joinable()) Analyses.Thread.join();
        Analyses.Job = job;
        Analyses.Thread = std::thread([j = job.get()] { j->Run(); });
        if (!job->Wait([&] { return IsCancelled(); })) {
            *Cancelled = true;
            return Solver::Auto;
        }
        Analyses.Thread.join();
        Analyses.Job.reset();
    }
    Prediction.AnalysisSeconds = job->Seconds;
    Prediction.Dofs = NumDOF;
    Prediction.MemoryLimit = MaxFactorBytes > 0 ? MaxFactorBytes : 0.5 * AvailableMemory();
    Prediction.IterativeSeconds = kIterativeStartSeconds + Prediction.Dofs * kIterativeSecondsPerDof;
    if (job->Analysed) {
        const CholmodLLT::Size z = job->Z;
        const double N = nodes;
        Prediction.FactorEntries = 36 * z.Entries - 15 * N;
        Prediction.Flops = 216 * z.Flops;
        Prediction.FactorBytes = 36 * z.Values * sizeof(double) + 6 * z.Indices * sizeof(int) + 36 * N * sizeof(int);
        Prediction.DirectSeconds = Prediction.Flops / kDirectFlopsPerSecond;
        // The factorisation indexes its values with ints.
        Prediction.Analysed = 36 * z.Values < 2147483647.0;
    }
    EstimatedFactorBytes = Prediction.FactorBytes;
    return PickSolver(Prediction, PetscAvailable());
}

const char* CVX_FEA::SolverName(Solver S)
{
    switch (S) {
    case Solver::Cholmod: return "cholmod";
    case Solver::CG: return "cg";
    case Solver::Petsc: return "petsc";
    default: return "auto";
    }
}

bool CVX_FEA::ParseSolver(const std::string& Name, Solver* Out)
{
    for (Solver s : {Solver::Auto, Solver::Cholmod, Solver::CG, Solver::Petsc})
        if (Name == SolverName(s)) {
            if (Out) *Out = s;
            return true;
        }
    return false;
}

// |K X - F| / |F| over the stored upper triangle; 0 for F = 0 and X = 0.
double CVX_FEA::RelativeResidual() const
{
    return ::RelativeResidual(UpperRows(), X.data(), F.data());
}

FeaUpperRows CVX_FEA::UpperRows() const
{
    FeaUpperRows K;
    K.RowStart = KRowStart.data();
    K.Columns = KColumns.data();
    K.Values = KValues.data();
    K.N = NumDOF;
    return K;
}

// Choice is settled (Solve resolves Auto before the matrix is formed).
bool CVX_FEA::SolveSystem(Solver Choice, std::string* Message)
{
    if (Choice == Solver::Petsc) return SolvePetsc(Message);
    const FeaUpperRows K = UpperRows();
    auto cancelled = [&]() {
        if (Message) *Message += "Solve cancelled.\n";
        return false;
    };

    if (Choice == Solver::Cholmod) {
        FeaCholmod chol(K);
        const bool analysed = chol.Analysed();
        EstimatedFactorBytes = chol.FactorBytes();
        const double limit = MaxFactorBytes > 0 ? MaxFactorBytes : 0.5 * AvailableMemory();
        // Beyond the memory there is, the factorisation would not fail
        // cleanly but be killed by the system.
        if (!analysed || (limit > 0 && EstimatedFactorBytes > limit)) {
            std::ostringstream os;
            os << std::setprecision(3) << "The sparse Cholesky factor would need ";
            if (analysed)
                os << EstimatedFactorBytes / 1048576.0 << " MB, more than the " << limit / 1048576.0 << " MB it may take";
            else
                os << "more entries than it can index";
            os << ": use an iterative solver.\n";
            if (Message) *Message += os.str();
            return false;
        }
        SolverUsed = "sparse Cholesky (CHOLMOD)";
        SolverKind = Solver::Cholmod;
        if (!SetProgress(50, "Factorising (sparse Cholesky, CHOLMOD)...")) return cancelled();
        const FeaCholmod::Outcome factor = chol.Factorise();
        if (factor != FeaCholmod::Outcome::Factorised) {
            if (Message)
                *Message += factor == FeaCholmod::Outcome::OutOfMemory ? "Insufficient memory. Reduce model size.\n"
                                                                        : kNotPositiveDefinite;
            return false;
        }
        if (!SetProgress(85, "Back substitution (sparse Cholesky, CHOLMOD)...")) return cancelled();
        chol.Solve(F.data(), X.data());
        SolverResidual = RelativeResidual();
        return true;
    }

    SolverUsed = "conjugate gradients";
    SolverKind = Solver::CG;
    std::ostringstream os;
    if (Prediction.Analysed)
        os << "Solving by conjugate gradients (the factor would need " << std::setprecision(3)
           << Prediction.FactorBytes / 1048576.0 << " MB)...";
    else
        os << "Solving by conjugate gradients...";
    if (!SetProgress(50, os.str().c_str())) return cancelled();
    FeaSolveWatch watch;
    watch.Progress = [this](int Percent, const std::string& Text) { return SetProgress(Percent, Text.c_str()); };
    watch.Stopped = [this] { return IsCancelled(); };
    switch (SolveConjugateGradients(K, F.data(), X.data(), IterativeTolerance, watch, &SolverIterations)) {
    case FeaCgOutcome::Converged:
        // A constrained row is an identity row whose right-hand side is the
        // prescribed value: that is its exact solution, which the iteration
        // meets only to its tolerance.
        for (int r = 0; r < NumDOF; ++r)
            if (IsFixedDof(r)) X[static_cast<size_t>(r)] = F[static_cast<size_t>(r)];
        SolverResidual = RelativeResidual();
        return true;
    case FeaCgOutcome::Stopped: return cancelled();
    case FeaCgOutcome::NotPositiveDefinite:
        // what the factorisation would say
        if (Message) *Message += kNotPositiveDefinite;
        return false;
    case FeaCgOutcome::PreconditionerFailed:
        if (Message) *Message += "The conjugate-gradient preconditioner failed.\n";
        return false;
    case FeaCgOutcome::NotConverged: break;
    }
    if (Message) *Message += "Conjugate gradients did not converge.\n";
    return false;
}
