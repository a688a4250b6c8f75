// The multigrid solve with PETSc, across the ranks of an MPI job or in one
// process, and the lifetime of MPI and PETSc in the process. Built only when
// PETSc was found at configure time; otherwise the solver reports that it is
// missing and the others remain.
#include "core/fea/VX_FEA.h"
#include "core/parallel/BackgroundSlot.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <memory>
#include <mutex>
#include <new>
#include <sstream>
#include <thread>

#include "core/environment/VX_Environment.h"
#include "core/model/VX_Object.h"

#ifndef KUBRIX_HAVE_PETSC

bool CVX_FEA::PetscAvailable() { return false; }

bool CVX_FEA::InitParallel(std::string* Message)
{
    if (Message) *Message += "This build has no PETSc solver.\n";
    return false;
}

void CVX_FEA::EndParallel() {}
int CVX_FEA::ParallelRank() { return 0; }
int CVX_FEA::ParallelSize() { return 1; }
bool CVX_FEA::AgreeParallel(bool Ok, std::string*) { return Ok; }
void CVX_FEA::AbortParallel(const std::string&) {}

bool CVX_FEA::SolvePetsc(std::string* Message)
{
    if (Message) *Message += "This build has no PETSc solver: use the solver cholmod or cg.\n";
    return false;
}

bool CVX_FEA::WaitForPetsc(double) { return true; }

#else

#include <petscksp.h>

namespace {

std::mutex ParallelLock;
enum class Life { Before, Running, Failed, Ended };
Life PetscLife = Life::Before;
bool OwnMPI = false;
// Fixed once PETSc runs; kept here so that asking never calls MPI, which
// may be busy on a solve's own thread.
int Rank = 0, Size = 1;

constexpr PetscInt kMaxIterations = 10000;

// Column offsets, within a neighbouring node's six, of the entries of one
// row of the full symmetric matrix: the same for the node's own block and
// for every bond's block, whichever end of the bond the node is.
const int kRowPattern[6][3] = {{0, 4, 5}, {1, 3, 5}, {2, 3, 4}, {1, 2, 3}, {0, 2, 4}, {0, 1, 5}};

int PatternSlot(int d, int c)
{
    for (int k = 0; k < 3; ++k)
        if (kRowPattern[d][k] == c) return k;
    return -1;
}

// The PETSc objects of a solve. The solve destroys each as soon as it is
// done with it; whatever an error or Cancel leaves behind, Destroy takes.
struct PetscObjects {
    Mat A = nullptr;
    Vec x = nullptr, b = nullptr, diag = nullptr, all = nullptr;
    Vec modes[6] = {};
    MatNullSpace nearNull = nullptr;
    KSP ksp = nullptr;
    VecScatter toAll = nullptr;
    void* DefaultTest = nullptr;  // PETSc's own convergence test
    void Destroy()
    {
        KSPDestroy(&ksp);
        if (DefaultTest) KSPConvergedDefaultDestroy(DefaultTest);
        DefaultTest = nullptr;
        MatNullSpaceDestroy(&nearNull);
        for (Vec& v : modes) VecDestroy(&v);
        MatDestroy(&A);
        VecScatterDestroy(&toAll);
        for (Vec* v : {&x, &b, &diag, &all}) VecDestroy(v);
    }
};

// One solve's PETSc work. The system is formed on the solving thread; in a
// single process the multigrid set-up and the iterations then run on a
// thread of their own that reports through this object alone, so that a
// cancelled solve returns at once and leaves PETSc to wind down without
// touching the analysis (see SolvePetsc).
//
// PETSc's work stops for Cancel only where nothing is lost: while the
// system is formed, after the set-up and between iterations. Failing an
// operation inside the set-up (through PETSc's event-logging hooks, say)
// does stop it at once, but the multigrid's half-built levels, coarse
// matrices and products are then lost for good, several times the size of
// the matrix on every cancel; inside an iteration it leaves inner solvers
// holding freed vectors. So a set-up that is cancelled runs on to its end in
// the background, and the next solve waits for it.
struct PetscJob {
    PetscObjects H;
    std::atomic<bool> Cancel{false};
    // The analysis whose Cancel counts while this thread is the solving
    // thread (forming the system; the whole solve across ranks).
    CVX_FEA* Watcher = nullptr;

    double Tolerance = 1e-10;
    PetscReal First = 0;  // residual norm of iteration 0
    double ToValue[6] = {1, 1, 1, 1, 1, 1};
    bool PatternBroken = false;

    // What the solve produced, and its progress, under Lock; Done once
    // every PETSc object is gone.
    std::mutex Lock;
    std::condition_variable Finished;
    bool Done = false;
    int Progress = -1;  // -1: nothing new since the solving thread looked
    std::string Status;
    PetscErrorCode Err = 0;
    KSPConvergedReason Reason = KSP_CONVERGED_ITERATING;
    PetscInt Iterations = 0;
    double Residual = 0;
    bool Cancelled = false;
    std::vector<double> Solution;  // every unknown, in the analysis's units
};

constexpr PetscErrorCode kCancelledError = PETSC_ERR_USER;

PetscErrorCode CheckCancel(PetscJob* J)
{
    if (J->Watcher && J->Watcher->IsCancelled()) J->Cancel = true;
    return J->Cancel ? kCancelledError : 0;
}

// Destroys what is left and declares the job done; on the thread that ran
// it last.
void FinishJob(PetscJob& J)
{
    J.H.Destroy();
    std::lock_guard<std::mutex> lk(J.Lock);
    if (J.Cancel) J.Cancelled = true;
    J.Done = true;
    J.Finished.notify_all();
}

// PETSc's test, which also reports the progress of every iteration and
// stops the iteration when the solve was cancelled.
PetscErrorCode WatchIteration(KSP Ksp, PetscInt It, PetscReal RNorm, KSPConvergedReason* Reason, void* Ctx)
{
    PetscJob* j = static_cast<PetscJob*>(Ctx);
    PetscCall(KSPConvergedDefault(Ksp, It, RNorm, Reason, j->H.DefaultTest));
    if (It == 0) j->First = RNorm;
    double done = 0;
    if (j->First > 0 && RNorm > 0 && j->Tolerance > 0 && j->Tolerance < 1)
        done = std::min(1.0, std::max(0.0, std::log(RNorm / j->First) / std::log(j->Tolerance)));
    std::ostringstream os;
    os << "Conjugate gradients with algebraic multigrid (PETSc): iteration " << It << ", residual " << std::setprecision(2)
       << (j->First > 0 ? RNorm / j->First : RNorm);
    const int progress = 50 + static_cast<int>(40 * done);
    if (j->Watcher) {
        if (!j->Watcher->SetProgress(progress, os.str().c_str())) j->Cancel = true;
    } else {
        std::lock_guard<std::mutex> lk(j->Lock);
        j->Progress = progress;
        j->Status = os.str();
    }
    if (j->Cancel) {
        j->Cancelled = true;
        *Reason = KSP_DIVERGED_ITS;
    }
    return 0;
}

// Everything between the formed model (bonds, loads, marked constraints)
// and a configured solver: the rows of this rank's nodes, the right-hand
// side, the constraints and the near-null space, from the frame model
// alone; the solve stops at Job.Tolerance.
//
// Rotations are solved as lengths (angle times the lattice pitch), which
// puts every unknown, and every entry of the matrix, on one scale; the
// multigrid's graph of strong couplings and its smoother see a balanced
// system instead of one whose rotational part is a million times weaker.
PetscErrorCode FormSystem(const CFeaFrame& Fea, PetscJob& Job)
{
    PetscObjects& H = Job.H;
    const MPI_Comm comm = PETSC_COMM_WORLD;
    const PetscMPIInt rank = Rank, size = Size;
    const CVX_Object& obj = *Fea.pEnv->pObj;
    const double pitch = obj.Lattice.Lattice_Dim > 0 ? obj.Lattice.Lattice_Dim : 1.0;
    const double toScaled[6] = {1, 1, 1, pitch, pitch, pitch};  // unknown -> scaled unknown
    const double toValue[6] = {1, 1, 1, 1 / pitch, 1 / pitch, 1 / pitch};
    std::copy(toValue, toValue + 6, Job.ToValue);

    // This rank's nodes: a contiguous range in lattice order.
    const PetscInt nodes = Fea.NumNodes();
    const PetscInt n0 = static_cast<PetscInt>(static_cast<long long>(nodes) * rank / size);
    const PetscInt n1 = static_cast<PetscInt>(static_cast<long long>(nodes) * (rank + 1) / size);
    const PetscInt local = n1 - n0, dof = 6 * static_cast<PetscInt>(nodes);
    auto isLocal = [&](PetscInt n) { return n >= n0 && n < n1; };
    auto nodeOf = [&](int site) { return static_cast<PetscInt>(Fea.VoxIndex[static_cast<size_t>(site)]); };

    // The bonds of every local node, as (neighbour, bond).
    std::vector<PetscInt> start(static_cast<size_t>(local) + 1, 0);
    for (int b = 0; b < Fea.NumBonds; ++b) {
        const PetscInt a = nodeOf(Fea.BondVox1[static_cast<size_t>(b)]), c = nodeOf(Fea.BondVox2[static_cast<size_t>(b)]);
        if (isLocal(a)) start[static_cast<size_t>(a - n0) + 1]++;
        if (isLocal(c)) start[static_cast<size_t>(c - n0) + 1]++;
    }
    for (size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
    std::vector<std::pair<PetscInt, int>> adj(static_cast<size_t>(start.back()));
    {
        std::vector<PetscInt> fill(start.begin(), start.end() - 1);
        for (int b = 0; b < Fea.NumBonds; ++b) {
            const PetscInt a = nodeOf(Fea.BondVox1[static_cast<size_t>(b)]), c = nodeOf(Fea.BondVox2[static_cast<size_t>(b)]);
            if (isLocal(a)) adj[static_cast<size_t>(fill[static_cast<size_t>(a - n0)]++)] = {c, b};
            if (isLocal(c)) adj[static_cast<size_t>(fill[static_cast<size_t>(c - n0)]++)] = {a, b};
        }
    }

    // Exact preallocation: three entries per row for the node's own block and
    // for each neighbour's, in the diagonal part when the neighbour is local.
    std::vector<PetscInt> dnz(static_cast<size_t>(6 * local)), onz(static_cast<size_t>(6 * local));
    for (PetscInt n = 0; n < local; ++n) {
        PetscInt in = 1, out = 0;
        for (PetscInt k = start[static_cast<size_t>(n)]; k < start[static_cast<size_t>(n) + 1]; ++k)
            (isLocal(adj[static_cast<size_t>(k)].first) ? in : out)++;
        for (int d = 0; d < 6; ++d) {
            dnz[static_cast<size_t>(6 * n + d)] = 3 * in;
            onz[static_cast<size_t>(6 * n + d)] = 3 * out;
        }
    }
    Mat& A = H.A;
    PetscCall(MatCreate(comm, &A));
    PetscCall(MatSetSizes(A, 6 * local, 6 * local, dof, dof));
    PetscCall(MatSetType(A, MATAIJ));
    PetscCall(MatSetBlockSize(A, 6));
    PetscCall(MatSeqAIJSetPreallocation(A, 0, dnz.data()));
    PetscCall(MatMPIAIJSetPreallocation(A, 0, dnz.data(), 0, onz.data()));
    std::vector<PetscInt>().swap(dnz);
    std::vector<PetscInt>().swap(onz);

    // Each local node's six rows, summed from the element matrices of its
    // bonds (every element is formed once from each end).
    CVX_FEA::ElementEntry e[CVX_FEA::MaxElementEntries];
    std::vector<std::pair<PetscInt, int>> nb;
    std::vector<PetscInt> blocks, cols;
    std::vector<PetscScalar> vals;
    for (PetscInt n = n0; n < n1; ++n) {
        if ((n - n0) % 4096 == 0) PetscCall(CheckCancel(&Job));
        nb.assign(adj.begin() + start[static_cast<size_t>(n - n0)], adj.begin() + start[static_cast<size_t>(n - n0) + 1]);
        blocks.clear();
        blocks.push_back(n);
        for (const auto& p : nb) blocks.push_back(p.first);
        std::sort(blocks.begin(), blocks.end());
        const size_t width = 3 * blocks.size();
        cols.assign(6 * width, 0);
        vals.assign(6 * width, 0.0);
        for (int d = 0; d < 6; ++d)
            for (size_t k = 0; k < blocks.size(); ++k)
                for (int s = 0; s < 3; ++s) cols[d * width + 3 * k + s] = 6 * blocks[k] + kRowPattern[d][s];
        auto slot = [&](PetscInt node) {
            return static_cast<size_t>(std::lower_bound(blocks.begin(), blocks.end(), node) - blocks.begin());
        };
        for (const auto& p : nb) {
            const int count = Fea.ElementEntries(p.second, e);
            const bool first = nodeOf(Fea.BondVox1[static_cast<size_t>(p.second)]) == n;
            const int own = first ? 0 : 1;  // which half of the element is this node
            const size_t selfSlot = slot(n), otherSlot = slot(p.first);
            auto add = [&](int i, int j, double v) {
                if (i / 6 != own) return;
                const int d = i % 6, c = j % 6;
                const int s = PatternSlot(d, c);
                if (s < 0) {
                    Job.PatternBroken = true;
                    return;
                }
                const size_t k = j / 6 == own ? selfSlot : otherSlot;
                vals[static_cast<size_t>(d) * width + 3 * k + static_cast<size_t>(s)] += v * toValue[d] * toValue[c];
            };
            for (int q = 0; q < count; ++q) {
                add(e[q].i, e[q].j, e[q].v);
                if (e[q].i != e[q].j) add(e[q].j, e[q].i, e[q].v);
            }
        }
        for (int d = 0; d < 6; ++d) {
            const PetscInt row = 6 * n + d;
            PetscCall(MatSetValues(A, 1, &row, static_cast<PetscInt>(width), &cols[static_cast<size_t>(d) * width],
                                   &vals[static_cast<size_t>(d) * width], INSERT_VALUES));
        }
    }
    std::vector<std::pair<PetscInt, int>>().swap(adj);
    PetscCall(MatAssemblyBegin(A, MAT_FINAL_ASSEMBLY));
    PetscCall(MatAssemblyEnd(A, MAT_FINAL_ASSEMBLY));
    PetscCall(CheckCancel(&Job));

    // Loads and prescribed values; the constrained rows and columns become
    // identity rows (scaled like the matrix, so they do not stand out to the
    // multigrid) and their products with the prescribed values move to the
    // right-hand side.
    Vec &x = H.x, &b = H.b;
    PetscCall(MatCreateVecs(A, &x, &b));
    std::vector<PetscInt> fixedRows;
    {
        PetscScalar *bv, *xv;
        PetscCall(VecGetArray(b, &bv));
        PetscCall(VecGetArray(x, &xv));
        for (PetscInt i = 0; i < 6 * local; ++i) {
            const size_t g = static_cast<size_t>(6 * n0 + i);
            const int d = static_cast<int>(i % 6);
            bv[i] = (g < Fea.Load.size() ? Fea.Load[g] : 0.0) * toValue[d];
            xv[i] = 0;
            if (Fea.IsFixedDof(static_cast<int>(g))) {
                xv[i] = Fea.X[g] * toScaled[d];
                fixedRows.push_back(static_cast<PetscInt>(g));
            }
        }
        PetscCall(VecRestoreArray(b, &bv));
        PetscCall(VecRestoreArray(x, &xv));
    }
    PetscReal diagScale = 1;
    {
        Vec& diag = H.diag;
        PetscCall(MatCreateVecs(A, &diag, nullptr));
        PetscCall(MatGetDiagonal(A, diag));
        PetscReal sum = 0;
        PetscCall(VecNorm(diag, NORM_1, &sum));
        PetscCall(VecDestroy(&diag));
        if (sum > 0 && std::isfinite(sum)) diagScale = sum / static_cast<PetscReal>(dof);
    }
    PetscCall(MatZeroRowsColumns(A, static_cast<PetscInt>(fixedRows.size()), fixedRows.data(), diagScale, x, b));
    PetscCall(VecSet(x, 0));
    PetscCall(CheckCancel(&Job));

    // The six rigid-body motions of the frame, translations and rotations
    // about the centre of the model, with the rotational unknowns of a
    // rotation set: the near-null space the multigrid builds its coarse
    // spaces from.
    Vec* modes = H.modes;
    {
        Vec3D<> centre;
        std::vector<Vec3D<>> pos(static_cast<size_t>(local));
        for (size_t i = 0; i < Fea.VoxIndex.size(); ++i) {
            const PetscInt n = Fea.VoxIndex[i];
            if (n < 0) continue;
            const Vec3D<> p = obj.VoxelPosition(static_cast<int>(i), false);
            centre += p;
            if (isLocal(n)) pos[static_cast<size_t>(n - n0)] = p;
        }
        if (nodes > 0) centre /= static_cast<double>(nodes);
        for (int m = 0; m < 6; ++m) {
            PetscCall(MatCreateVecs(A, &modes[m], nullptr));
            PetscCall(VecSetBlockSize(modes[m], 6));
            PetscScalar* v;
            PetscCall(VecGetArray(modes[m], &v));
            for (PetscInt n = 0; n < local; ++n) {
                PetscScalar* u = v + 6 * n;
                std::fill(u, u + 6, 0.0);
                if (m < 3) {
                    u[m] = 1;
                } else {
                    const Vec3D<> w(m == 3, m == 4, m == 5), r = pos[static_cast<size_t>(n)] - centre;
                    const Vec3D<> t = w.Cross(r);
                    u[0] = t.x, u[1] = t.y, u[2] = t.z;
                    u[m] = toScaled[m];
                }
            }
            PetscCall(VecRestoreArray(modes[m], &v));
        }
        // Orthonormal, as the null space object requires.
        for (int m = 0; m < 6; ++m) {
            for (int k = 0; k < m; ++k) {
                PetscScalar dot;
                PetscCall(VecDot(modes[m], modes[k], &dot));
                PetscCall(VecAXPY(modes[m], -dot, modes[k]));
            }
            PetscCall(VecNormalize(modes[m], nullptr));
        }
    }
    MatNullSpace& nearNull = H.nearNull;
    PetscCall(MatNullSpaceCreate(comm, PETSC_FALSE, 6, modes, &nearNull));
    PetscCall(MatSetNearNullSpace(A, nearNull));
    PetscCall(MatNullSpaceDestroy(&nearNull));
    for (int m = 0; m < 6; ++m) PetscCall(VecDestroy(&modes[m]));

    KSP& ksp = H.ksp;
    PC pc;
    PetscCall(KSPCreate(comm, &ksp));
    PetscCall(KSPSetOperators(ksp, A, A));
    PetscCall(KSPSetType(ksp, KSPCG));
    PetscCall(KSPGetPC(ksp, &pc));
    PetscCall(PCSetType(pc, PCGAMG));
    PetscCall(KSPSetNormType(ksp, KSP_NORM_UNPRECONDITIONED));
    PetscCall(KSPSetTolerances(ksp, Job.Tolerance, PETSC_DEFAULT, PETSC_DEFAULT, kMaxIterations));
    PetscCall(KSPConvergedDefaultCreate(&H.DefaultTest));
    PetscCall(KSPSetConvergenceTest(ksp, WatchIteration, &Job, nullptr));
    // PETSC_OPTIONS may still tune the solver (for example -pc_type hypre).
    PetscCall(KSPSetFromOptions(ksp));
    return 0;
}

// The multigrid set-up and the iterations, and the complete displacement
// vector on every rank. Touches only the job.
PetscErrorCode RunSolve(PetscJob& Job)
{
    PetscObjects& H = Job.H;
    PetscCall(KSPSetUp(H.ksp));
    PetscCall(CheckCancel(&Job));
    PetscCall(KSPSolve(H.ksp, H.b, H.x));
    if (Job.Cancelled) return 0;
    PetscCall(KSPGetConvergedReason(H.ksp, &Job.Reason));
    PetscCall(KSPGetIterationNumber(H.ksp, &Job.Iterations));
    PetscReal rnorm = 0, bnorm = 0;
    PetscCall(KSPGetResidualNorm(H.ksp, &rnorm));
    PetscCall(VecNorm(H.b, NORM_2, &bnorm));
    Job.Residual = bnorm > 0 ? rnorm / bnorm : rnorm;
    PetscCall(KSPDestroy(&H.ksp));
    PetscCall(MatDestroy(&H.A));
    PetscCall(VecDestroy(&H.b));
    if (Job.Reason <= 0) return 0;

    // Every rank gets the whole solution (results and output need it).
    PetscCall(VecScatterCreateToAll(H.x, &H.toAll, &H.all));
    PetscCall(VecScatterBegin(H.toAll, H.x, H.all, INSERT_VALUES, SCATTER_FORWARD));
    PetscCall(VecScatterEnd(H.toAll, H.x, H.all, INSERT_VALUES, SCATTER_FORWARD));
    PetscCall(VecDestroy(&H.x));
    PetscInt n = 0;
    PetscCall(VecGetSize(H.all, &n));
    const PetscScalar* v;
    PetscCall(VecGetArrayRead(H.all, &v));
    Job.Solution.resize(static_cast<size_t>(n));
    for (PetscInt i = 0; i < n; ++i) Job.Solution[static_cast<size_t>(i)] = v[i] * Job.ToValue[i % 6];
    PetscCall(VecRestoreArrayRead(H.all, &v));
    PetscCall(VecScatterDestroy(&H.toAll));
    PetscCall(VecDestroy(&H.all));
    return 0;
}

BackgroundSlot<PetscJob> Slot;

// Waits until no job runs; false when Fea is cancelled meanwhile or the
// time runs out.
bool WaitForJob(CVX_FEA* Fea, double Seconds)
{
    std::lock_guard<std::mutex> slot(Slot.Lock);
    if (!Slot.Job) return true;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(Seconds);
    for (;;) {
        {
            std::unique_lock<std::mutex> lk(Slot.Job->Lock);
            if (Slot.Job->Finished.wait_for(lk, std::chrono::milliseconds(20), [&] { return Slot.Job->Done; })) break;
        }
        if ((Fea && Fea->IsCancelled()) || std::chrono::steady_clock::now() >= limit) return false;
    }
    Slot.Thread.join();
    Slot.Job.reset();
    return true;
}

}  // namespace

bool CVX_FEA::PetscAvailable() { return true; }

bool CVX_FEA::WaitForPetsc(double Seconds) { return WaitForJob(nullptr, Seconds); }

bool CVX_FEA::InitParallel(std::string* Message)
{
    std::lock_guard<std::mutex> lk(ParallelLock);
    if (PetscLife == Life::Before) {
        PetscLife = Life::Failed;
        int up = 0;
        MPI_Initialized(&up);
        if (!up) {
            // Serialised: the window solves on a new worker thread each time,
            // but never two at once.
            int provided = 0;
            if (MPI_Init_thread(nullptr, nullptr, MPI_THREAD_SERIALIZED, &provided) != MPI_SUCCESS) {
                if (Message) *Message += "MPI could not be started.\n";
                return false;
            }
            OwnMPI = true;
        }
        if (PetscInitializeNoArguments() != 0) {
            if (Message) *Message += "PETSc could not be started.\n";
            return false;
        }
        // Failures come back as codes and are worded here; crashes stay the
        // program's own (PETSc's handler would swallow them).
        PetscPushErrorHandler(PetscReturnErrorHandler, nullptr);
        PetscPopSignalHandler();
        MPI_Comm_rank(PETSC_COMM_WORLD, &Rank);
        MPI_Comm_size(PETSC_COMM_WORLD, &Size);
        PetscLife = Life::Running;
    }
    if (PetscLife != Life::Running) {
        if (Message) *Message += "PETSc could not be started.\n";
        return false;
    }
    return true;
}

void CVX_FEA::EndParallel()
{
    WaitForJob(nullptr, 1e9);
    std::lock_guard<std::mutex> lk(ParallelLock);
    if (PetscLife != Life::Running) return;
    PetscFinalize();
    if (OwnMPI) MPI_Finalize();
    PetscLife = Life::Ended;
    Rank = 0;
    Size = 1;
}

int CVX_FEA::ParallelRank()
{
    std::lock_guard<std::mutex> lk(ParallelLock);
    return Rank;
}

int CVX_FEA::ParallelSize()
{
    std::lock_guard<std::mutex> lk(ParallelLock);
    return Size;
}

bool CVX_FEA::AgreeParallel(bool Ok, std::string* Message)
{
    const int rank = ParallelRank(), size = ParallelSize();
    if (size <= 1) return Ok;
    int mine = Ok ? size : rank, first = size;
    MPI_Allreduce(&mine, &first, 1, MPI_INT, MPI_MIN, PETSC_COMM_WORLD);
    if (first == size) return true;
    if (first == 0) return false;  // rank 0 holds its own message
    const int tag = 7301;
    if (rank == first) {
        const std::string m = Message ? *Message : std::string();
        const int n = static_cast<int>(std::min<size_t>(m.size(), 4096));
        MPI_Send(&n, 1, MPI_INT, 0, tag, PETSC_COMM_WORLD);
        MPI_Send(m.data(), n, MPI_CHAR, 0, tag, PETSC_COMM_WORLD);
    } else if (rank == 0) {
        int n = 0;
        MPI_Recv(&n, 1, MPI_INT, first, tag, PETSC_COMM_WORLD, MPI_STATUS_IGNORE);
        std::string m(static_cast<size_t>(std::max(n, 0)), '\0');
        MPI_Recv(&m[0], n, MPI_CHAR, first, tag, PETSC_COMM_WORLD, MPI_STATUS_IGNORE);
        if (Message) *Message = "rank " + std::to_string(first) + ": " + m;
    }
    return false;
}

void CVX_FEA::AbortParallel(const std::string& Message)
{
    if (ParallelSize() <= 1) return;
    std::string line = Message;
    while (!line.empty() && line.back() == '\n') line.pop_back();
    std::replace(line.begin(), line.end(), '\n', ' ');
    const int rank = ParallelRank();
    const std::string head = rank == 0 ? "" : "rank " + std::to_string(rank) + ": ";
    std::fprintf(stderr, "%s: %s%s\n", program_invocation_short_name, head.c_str(), line.c_str());
    std::fflush(stderr);
    MPI_Abort(MPI_COMM_WORLD, 1);
}

bool CVX_FEA::SolvePetsc(std::string* Message)
{
    SolverUsed = "conjugate gradients with algebraic multigrid (PETSc)";
    SolverKind = Solver::Petsc;
    auto cancelled = [&]() {
        if (Message) *Message += "Solve cancelled.\n";
        return false;
    };
    if (!SetProgress(46, "Starting PETSc...")) return cancelled();
    if (!InitParallel(Message)) return false;
    // PETSc runs one solve at a time: a cancelled one may still be winding down.
    if (!WaitForJob(nullptr, 0)) {
        SetProgress(47, "Waiting for the cancelled solve to stop...");
        if (!WaitForJob(this, 1e9)) return cancelled();
    }
    if (!SetProgress(48, "Assembling (PETSc)...")) return cancelled();
    // Tests make one rank run out of memory here, where the others go on
    // into the collective steps of the assembly.
    if (const char* r = std::getenv("KUBRIX_TEST_OUT_OF_MEMORY_RANK"))
        if (ParallelSize() > 1 && std::atoi(r) == ParallelRank()) throw std::bad_alloc();

    const auto job = std::make_shared<PetscJob>();
    job->Watcher = this;
    job->Tolerance = IterativeTolerance;
    // Cancel only exists in a single process: across ranks, one rank
    // stopping alone would leave the others waiting for it.
    const bool alone = ParallelSize() == 1;
    job->Err = FormSystem(*this, *job);
    // a Cancel heard here spares the whole set-up
    if (job->Err == 0 && !job->Cancel && !SetProgress(50, "Setting up algebraic multigrid (PETSc)..."))
        job->Cancel = true;
    if (job->Err == 0 && !job->Cancel) {
        if (!alone) {
            job->Err = RunSolve(*job);
            FinishJob(*job);
        } else {
            job->Watcher = nullptr;
            {
                std::lock_guard<std::mutex> slot(Slot.Lock);
                Slot.Job = job;
                Slot.Thread = std::thread([j = job.get()] {
                    j->Err = RunSolve(*j);
                    FinishJob(*j);
                });
            }
            // Pass the progress on and Cancel in; a cancelled solve gets a
            // moment to stop, then returns and leaves PETSc to wind down.
            bool cancel = false;
            for (;;) {
                int progress;
                std::string status;
                {
                    std::unique_lock<std::mutex> lk(job->Lock);
                    const auto wait = std::chrono::milliseconds(cancel ? 300 : 20);
                    if (job->Finished.wait_for(lk, wait, [&] { return job->Done; })) break;
                    if (cancel) return cancelled();
                    progress = job->Progress;
                    status = job->Status;
                    job->Progress = -1;
                }
                cancel = progress >= 0 ? !SetProgress(progress, status.c_str()) : IsCancelled();
                if (cancel) job->Cancel = true;
            }
            WaitForJob(nullptr, 1e9);
        }
    } else {
        FinishJob(*job);
    }

    SolverIterations = static_cast<int>(job->Iterations);
    SolverResidual = job->Residual;
    if (job->Cancelled || job->Cancel) return cancelled();
    const PetscErrorCode err = job->Err;
    if (err != 0) {
        const char* text = nullptr;
        PetscErrorMessage(err, &text, nullptr);
        std::ostringstream os;
        if (err == PETSC_ERR_MEM)
            os << "Insufficient memory. Reduce model size.\n";
        else
            os << "The PETSc solve failed: " << (text ? text : "error") << " (" << err << ").\n";
        if (Message) *Message += os.str();
        return false;
    }
    if (job->PatternBroken) {
        if (Message) *Message += "The PETSc solve failed: an element entry fell outside the matrix layout.\n";
        return false;
    }
    if (job->Reason <= 0) {
        std::ostringstream os;
        os << "The multigrid solve did not converge (" << KSPConvergedReasons[job->Reason] << " after "
           << job->Iterations << " iterations).\n";
        if (Message) *Message += os.str();
        return false;
    }
    // A constrained unknown keeps its prescribed value exactly (X holds it);
    // the iteration meets it only to the tolerance.
    for (size_t i = 0; i < job->Solution.size() && i < X.size(); ++i)
        if (!IsFixedDof(static_cast<int>(i))) X[i] = job->Solution[i];
    return true;
}

#endif
