// The static analysis of the frame model: the solve with its progress and
// Cancel, the choice of solver, MPI and PETSc, the results and their texts.
#ifndef KUBRIX_VX_FEA_H
#define KUBRIX_VX_FEA_H

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/fea/FeaAssembly.h"
#include "core/model/Vec3D.h"

class CVX_Environment;
struct FeaUpperRows;

// Linear static analysis of the voxel object of an environment, on the frame
// model of CFeaFrame. The stiffness system is solved by a sparse Cholesky
// factorisation (CHOLMOD), by conjugate gradients with an incomplete-Cholesky
// preconditioner (Eigen), or, for large models, by conjugate gradients with algebraic multigrid
// (PETSc), which also runs across the ranks of an MPI job: each rank then
// assembles the rows of its own contiguous range of nodes.
class CVX_FEA : public CFeaFrame {
public:
    enum class Solver { Auto, Cholmod, CG, Petsc };
    CVX_FEA();
    CVX_FEA(const CVX_FEA&) = delete;
    CVX_FEA& operator=(const CVX_FEA&) = delete;
    virtual ~CVX_FEA() = default;

    bool ComputeExtras = true;  // ForceOut, StrainOut and the per-node results are filled

    // Progress of a solve, written by the worker and read by the progress
    // dialog: both sides hold ProgressLock (see SetProgress, ReadProgress).
    int Progress = 0, ProgressMax = 1;
    std::string StatusMessage;
    bool CancelFlag = false;
    std::mutex ProgressLock;
    // The longest time, in seconds, the last Solve went without looking for
    // Cancel (SetProgress, IsCancelled): the delay Cancel can take at worst.
    double LongestCancelGap = 0;

    // results and display settings
    bool Solved = false;
    int ViewMode = 0;       // 0 displacement, 1 force, 2 strain, 3 reaction
    int ViewComponent = 3;  // 0 x, 1 y, 2 z, 3 magnitude
    float IsoThreshold = 0;
    float SectionHeight = 1.0f;
    float DeflectionScale = 2.0f;
    std::vector<double> ForceOut, StrainOut;                    // per degree of freedom
    std::vector<float> ForceMag, DispMag, ReactionMag, StrainMag;  // per node
    float MaxDisp = 0, MaxDispX = 0, MaxDispY = 0, MaxDispZ = 0;
    float MaxForce = 0, MaxForceX = 0, MaxForceY = 0, MaxForceZ = 0;
    float MaxReaction = 0, MaxReactionX = 0, MaxReactionY = 0, MaxReactionZ = 0;
    float MaxStrain = 0, MaxStrainX = 0, MaxStrainY = 0, MaxStrainZ = 0;

    // The solver Solve uses; Auto decides from the symbolic analysis of the
    // factorisation (see Prediction).
    Solver SolverChoice = Solver::Auto;
    // What produced the results: "sparse Cholesky (CHOLMOD)", "conjugate
    // gradients" or "conjugate gradients with algebraic multigrid (PETSc)";
    // empty before a solve. SolverKind is the same as a Solver.
    std::string SolverUsed;
    Solver SolverKind = Solver::Auto;
    // Relative residual the iterative solvers stop at. 1e-10 keeps their
    // displacements within 1e-7 of the factorisation's on beams and blocks.
    double IterativeTolerance = 1e-10;
    // Iterations of an iterative solve (0 for the factorisation) and the
    // relative residual |K X - F| / |F| of the solution.
    int SolverIterations = 0;
    double SolverResidual = 0;
    // Factor size at which conjugate gradients replace the factorisation;
    // 0 means half of the memory available when the solve starts.
    double MaxFactorBytes = 0;
    // Bytes the symbolic analysis predicted for the factor (last solve).
    double EstimatedFactorBytes = 0;

    // What the symbolic analysis of the factorisation predicts, and the
    // choice made from it.
    struct SolverPrediction {
        bool Analysed = false;        // the analysis produced a factor
        double FactorBytes = 0;       // memory of the factor
        double FactorEntries = 0;     // its nonzero entries
        double Flops = 0;             // floating-point work of the factorisation
        double MemoryLimit = 0;       // bytes the factor may take; 0: unknown
        double Dofs = 0;
        double DirectSeconds = 0;     // predicted time of the factorisation
        double IterativeSeconds = 0;  // predicted time of the multigrid solve
        double AnalysisSeconds = 0;   // time the analysis took
    };
    SolverPrediction Prediction;
    // The solver Auto takes: the factorisation when its factor fits in memory
    // and it is predicted to be faster than the iterative solve (always when
    // PETSc is not available, whose absence leaves only the much slower
    // incomplete-Cholesky iteration); otherwise the iterative solve.
    static Solver PickSolver(const SolverPrediction& P, bool PetscAvailable);
    // Fills Prediction from the symbolic analysis of the formed matrix (the
    // compressed rows must exist) and returns PickSolver's choice. Given
    // Cancelled, it returns as soon as Cancel is set (Auto, *Cancelled true)
    // and lets the analysis end in the background.
    Solver PredictSolver(bool* Cancelled = nullptr);

    // The option name of a solver ("auto", "cholmod", "cg", "petsc") and back.
    static const char* SolverName(Solver S);
    static bool ParseSolver(const std::string& Name, Solver* Out);
    // "sparse Cholesky (CHOLMOD), residual 2.1e-16" or "conjugate gradients
    // with algebraic multigrid (PETSc), 31 iterations, residual 8.3e-11";
    // empty before a solve.
    std::string SolverSummary() const;

    // PETSc and MPI. PetscAvailable: the build has the PETSc solver.
    // InitParallel starts MPI (unless the program did) and PETSc once per
    // process; a solve with PETSc calls it on demand, but a program run under
    // an MPI launcher calls it first so that every rank knows its place, and
    // EndParallel before it returns. Rank and size are 0 and 1 without MPI.
    static bool PetscAvailable();
    static bool InitParallel(std::string* Message = nullptr);
    static void EndParallel();
    static int ParallelRank();
    static int ParallelSize();
    // Every rank of a job says whether its own part so far succeeded; true
    // when all did. Otherwise rank 0 gets in Message the message of the
    // lowest failing rank (its own when it failed), so the job ends at once
    // with one report instead of waiting in a collective step.
    static bool AgreeParallel(bool Ok, std::string* Message);
    // Where a rank fails while the others wait for it in a collective step
    // (running out of memory in the solve), it ends the whole job at once:
    // Message is printed as one line on stderr, headed by the program's name
    // and, but on rank 0, by the rank; then every rank ends. Returns only
    // when the process runs alone.
    static void AbortParallel(const std::string& Message);
    // A cancelled PETSc solve returns at once; a multigrid set-up it
    // interrupted finishes in the background first. WaitForPetsc waits up
    // to Seconds for that; true when none is left. The next PETSc solve
    // waits for it by itself.
    static bool WaitForPetsc(double Seconds);
    // Voxels the last Solve emptied in the object through RemoveDisconnected,
    // as (lattice index, former value), so an editor can put them back.
    std::vector<std::pair<int, int>> RemovedVoxels;

    // Binds to Env when given and sizes the arrays for the current object.
    bool ImportModel(CVX_Environment* Env, std::string* Message = nullptr);
    // Removes disconnected voxels, forms the model, solves and fills the
    // results. False with a message on failure or cancellation. A rank of
    // an MPI job that runs out of memory ends the job (AbortParallel).
    bool Solve(std::string* Message = nullptr);
    // Releases everything and restores the display defaults.
    void ResetFEA();

    // Average translation of the nodes touching each region (zero when none).
    std::vector<Vec3D<>> RegionAverageDisplacements() const;
    // Per region, the summed force its supports exert on the structure (the
    // simulator's sign); zero for a region that fixes nothing.
    std::vector<Vec3D<>> RegionReactions() const;

    // The information texts of the panel: the summary of ViewMode and the
    // text of one voxel (lattice index). Empty unless Solved.
    std::string InfoString() const;
    std::string InfoString(int VoxIndex) const;

    // Progress shared with the GUI thread. SetProgress returns false once
    // the solve was cancelled; a null message keeps the current one.
    bool SetProgress(int Value, const char* Message = nullptr);
    void ReadProgress(int* Value, int* Max, std::string* Message);
    void Cancel();
    bool IsCancelled();

    // Colour of a normalised value v in [0, 1]: blue, cyan, green, yellow, red.
    static void ValueColor(float v, float rgb[3]);
    // The normalised display value of node b for ViewMode and ViewComponent.
    float NodeValue(int b) const;

private:
    // Solve itself; Solve turns running out of memory into its message.
    bool SolveSteps(std::string* Message);
    // The per-node and per-dof arrays of n nodes on a lattice of Sites sites.
    void SizeArrays(int n, int Sites);
    std::chrono::steady_clock::time_point LastCancelCheck;  // under ProgressLock
    void NoteCancelCheck();                                 // caller holds ProgressLock
    bool SolveSystem(Solver Choice, std::string* Message);
    // Assembles the rows of this rank's nodes from the element matrices and
    // solves with PETSc; X is complete on every rank afterwards.
    bool SolvePetsc(std::string* Message);
    double RelativeResidual() const;
    // The stored matrix as the solvers take it.
    FeaUpperRows UpperRows() const;
    void ComputeResults();
};

#endif
