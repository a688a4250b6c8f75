// The multigrid solve with PETSc, across the ranks of an MPI job or in one
// process, and the lifetime of MPI and PETSc in the process. Built only when
// PETSc was found at configure time; otherwise the solver reports that it is
// missing and the others remain.
#include "fea/VX_FEA.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <mutex>
#include <sstream>

#include "environment/VX_Environment.h"
#include "model/VX_Object.h"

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

bool CVX_FEA::SolvePetsc(std::string* Message)
{
    if (Message) *Message += "This build has no PETSc solver: use the solver cholmod or cg.\n";
    return false;
}

#else

#include <petscksp.h>

namespace {

std::mutex ParallelLock;
enum class Life { Before, Running, Failed, Ended };
Life PetscLife = Life::Before;
bool OwnMPI = false;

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

struct IterationWatch {
    CVX_FEA* Fea = nullptr;
    void* Default = nullptr;  // PETSc's own convergence test
    bool Cancelled = false;
    PetscReal First = 0;      // residual norm of iteration 0
    double Tolerance = 1e-10;
};

// PETSc's test, which also reports the progress of every iteration and
// stops the iteration when the solve was cancelled.
PetscErrorCode WatchIteration(KSP Ksp, PetscInt It, PetscReal RNorm, KSPConvergedReason* Reason, void* Ctx)
{
    IterationWatch* w = static_cast<IterationWatch*>(Ctx);
    PetscCall(KSPConvergedDefault(Ksp, It, RNorm, Reason, w->Default));
    if (It == 0) w->First = RNorm;
    double done = 0;
    if (w->First > 0 && RNorm > 0 && w->Tolerance > 0 && w->Tolerance < 1)
        done = std::min(1.0, std::max(0.0, std::log(RNorm / w->First) / std::log(w->Tolerance)));
    std::ostringstream os;
    os << "Conjugate gradients with algebraic multigrid (PETSc): iteration " << It << ", residual " << std::setprecision(2)
       << (w->First > 0 ? RNorm / w->First : RNorm);
    if (!w->Fea->SetProgress(50 + static_cast<int>(40 * done), os.str().c_str())) {
        w->Cancelled = true;
        *Reason = KSP_DIVERGED_ITS;
    }
    return 0;
}

// What a solve hands back besides the displacements.
struct PetscOutcome {
    KSPConvergedReason Reason = KSP_CONVERGED_ITERATING;
    PetscInt Iterations = 0;
    double Residual = 0;
    bool Cancelled = false;
    bool PatternBroken = false;
};

// Everything between the formed model (bonds, loads, marked constraints)
// and the complete displacement vector on every rank.
//
// Rotations are solved as lengths (angle times the lattice pitch), which
// puts every unknown, and every entry of the matrix, on one scale; the
// multigrid's graph of strong couplings and its smoother see a balanced
// system instead of one whose rotational part is a million times weaker.
PetscErrorCode RunPetsc(CVX_FEA& Fea, PetscOutcome* Out)
{
    const MPI_Comm comm = PETSC_COMM_WORLD;
    PetscMPIInt rank = 0, size = 1;
    PetscCallMPI(MPI_Comm_rank(comm, &rank));
    PetscCallMPI(MPI_Comm_size(comm, &size));
    const CVX_Object& obj = *Fea.pEnv->pObj;
    const double pitch = obj.Lattice.Lattice_Dim > 0 ? obj.Lattice.Lattice_Dim : 1.0;
    const double toScaled[6] = {1, 1, 1, pitch, pitch, pitch};  // unknown -> scaled unknown
    const double toValue[6] = {1, 1, 1, 1 / pitch, 1 / pitch, 1 / pitch};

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
    Mat A;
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
                    Out->PatternBroken = true;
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

    // Loads and prescribed values; the constrained rows and columns become
    // identity rows (scaled like the matrix, so they do not stand out to the
    // multigrid) and their products with the prescribed values move to the
    // right-hand side.
    Vec x, b;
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
        Vec diag;
        PetscCall(MatCreateVecs(A, &diag, nullptr));
        PetscCall(MatGetDiagonal(A, diag));
        PetscReal sum = 0;
        PetscCall(VecNorm(diag, NORM_1, &sum));
        PetscCall(VecDestroy(&diag));
        if (sum > 0 && std::isfinite(sum)) diagScale = sum / static_cast<PetscReal>(dof);
    }
    PetscCall(MatZeroRowsColumns(A, static_cast<PetscInt>(fixedRows.size()), fixedRows.data(), diagScale, x, b));
    PetscCall(VecSet(x, 0));

    // The six rigid-body motions of the frame, translations and rotations
    // about the centre of the model, with the rotational unknowns of a
    // rotation set: the near-null space the multigrid builds its coarse
    // spaces from.
    Vec modes[6];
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
    MatNullSpace nearNull;
    PetscCall(MatNullSpaceCreate(comm, PETSC_FALSE, 6, modes, &nearNull));
    PetscCall(MatSetNearNullSpace(A, nearNull));
    PetscCall(MatNullSpaceDestroy(&nearNull));
    for (Vec& v : modes) PetscCall(VecDestroy(&v));

    KSP ksp;
    PC pc;
    PetscCall(KSPCreate(comm, &ksp));
    PetscCall(KSPSetOperators(ksp, A, A));
    PetscCall(KSPSetType(ksp, KSPCG));
    PetscCall(KSPGetPC(ksp, &pc));
    PetscCall(PCSetType(pc, PCGAMG));
    PetscCall(KSPSetNormType(ksp, KSP_NORM_UNPRECONDITIONED));
    PetscCall(KSPSetTolerances(ksp, Fea.IterativeTolerance, PETSC_DEFAULT, PETSC_DEFAULT, kMaxIterations));
    IterationWatch watch;
    watch.Fea = &Fea;
    watch.Tolerance = Fea.IterativeTolerance;
    PetscCall(KSPConvergedDefaultCreate(&watch.Default));
    PetscCall(KSPSetConvergenceTest(ksp, WatchIteration, &watch, nullptr));
    // PETSC_OPTIONS may still tune the solver (for example -pc_type hypre).
    PetscCall(KSPSetFromOptions(ksp));

    Fea.SetProgress(50, "Setting up algebraic multigrid (PETSc)...");
    PetscCall(KSPSetUp(ksp));
    if (Fea.IsCancelled()) {
        watch.Cancelled = true;
    } else {
        PetscCall(KSPSolve(ksp, b, x));
        PetscCall(KSPGetConvergedReason(ksp, &Out->Reason));
        PetscCall(KSPGetIterationNumber(ksp, &Out->Iterations));
        PetscReal rnorm = 0, bnorm = 0;
        PetscCall(KSPGetResidualNorm(ksp, &rnorm));
        PetscCall(VecNorm(b, NORM_2, &bnorm));
        Out->Residual = bnorm > 0 ? rnorm / bnorm : rnorm;
    }
    Out->Cancelled = watch.Cancelled;
    PetscCall(KSPConvergedDefaultDestroy(watch.Default));
    PetscCall(KSPDestroy(&ksp));
    PetscCall(MatDestroy(&A));
    PetscCall(VecDestroy(&b));

    // Every rank gets the whole solution (results and output need it).
    if (!Out->Cancelled && Out->Reason > 0) {
        VecScatter toAll;
        Vec all;
        PetscCall(VecScatterCreateToAll(x, &toAll, &all));
        PetscCall(VecScatterBegin(toAll, x, all, INSERT_VALUES, SCATTER_FORWARD));
        PetscCall(VecScatterEnd(toAll, x, all, INSERT_VALUES, SCATTER_FORWARD));
        const PetscScalar* v;
        PetscCall(VecGetArrayRead(all, &v));
        // A constrained unknown keeps its prescribed value exactly (X holds
        // it); the iteration meets it only to the tolerance.
        for (PetscInt i = 0; i < dof; ++i)
            if (!Fea.IsFixedDof(static_cast<int>(i))) Fea.X[static_cast<size_t>(i)] = v[i] * toValue[i % 6];
        PetscCall(VecRestoreArrayRead(all, &v));
        PetscCall(VecScatterDestroy(&toAll));
        PetscCall(VecDestroy(&all));
    }
    PetscCall(VecDestroy(&x));
    return 0;
}

}  // namespace

bool CVX_FEA::PetscAvailable() { return true; }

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
    std::lock_guard<std::mutex> lk(ParallelLock);
    if (PetscLife != Life::Running) return;
    PetscFinalize();
    if (OwnMPI) MPI_Finalize();
    PetscLife = Life::Ended;
}

int CVX_FEA::ParallelRank()
{
    std::lock_guard<std::mutex> lk(ParallelLock);
    int rank = 0;
    if (PetscLife == Life::Running) MPI_Comm_rank(PETSC_COMM_WORLD, &rank);
    return rank;
}

int CVX_FEA::ParallelSize()
{
    std::lock_guard<std::mutex> lk(ParallelLock);
    int size = 1;
    if (PetscLife == Life::Running) MPI_Comm_size(PETSC_COMM_WORLD, &size);
    return size;
}

bool CVX_FEA::SolvePetsc(std::string* Message)
{
    SolverUsed = "conjugate gradients with algebraic multigrid (PETSc)";
    SolverKind = Solver::Petsc;
    if (!SetProgress(46, "Starting PETSc...")) {
        if (Message) *Message += "Solve cancelled.\n";
        return false;
    }
    if (!InitParallel(Message)) return false;
    if (!SetProgress(48, "Assembling (PETSc)...")) {
        if (Message) *Message += "Solve cancelled.\n";
        return false;
    }
    PetscOutcome out;
    const PetscErrorCode err = RunPetsc(*this, &out);
    SolverIterations = static_cast<int>(out.Iterations);
    SolverResidual = out.Residual;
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
    if (out.PatternBroken) {
        if (Message) *Message += "The PETSc solve failed: an element entry fell outside the matrix layout.\n";
        return false;
    }
    if (out.Cancelled) {
        if (Message) *Message += "Solve cancelled.\n";
        return false;
    }
    if (out.Reason <= 0) {
        std::ostringstream os;
        os << "The multigrid solve did not converge (" << KSPConvergedReasons[out.Reason] << " after "
           << out.Iterations << " iterations).\n";
        if (Message) *Message += os.str();
        return false;
    }
    return true;
}

#endif
