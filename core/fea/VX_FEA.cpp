// The static analysis itself: importing the model, the sequence of a solve
// with its progress and Cancel, and resetting. Forming the system is in
// FeaAssembly, solving it in FeaSolvers and VX_FEAPetsc, the results in
// FeaResults, FeaReport and FeaColors.
#include "core/fea/VX_FEA.h"
#include "core/fea/FeaSolvers.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <new>
#include <sstream>

#include "core/environment/VX_Environment.h"
#include "core/model/VX_Object.h"

namespace {

bool IsFinite(const std::vector<double>& v)
{
    for (double d : v)
        if (!std::isfinite(d)) return false;
    return true;
}

}  // namespace

CVX_FEA::CVX_FEA()
{
    ResetFEA();
}

void CVX_FEA::ResetFEA()
{
    ClearFrame();
    ForceOut.clear();
    StrainOut.clear();
    ForceMag.clear();
    DispMag.clear();
    ReactionMag.clear();
    StrainMag.clear();
    ViewMode = 0;
    ViewComponent = 3;
    IsoThreshold = 0;
    SectionHeight = 1.0f;
    DeflectionScale = 2.0f;
    Solved = false;
    MaxDisp = MaxDispX = MaxDispY = MaxDispZ = 0;
    MaxForce = MaxForceX = MaxForceY = MaxForceZ = 0;
    MaxReaction = MaxReactionX = MaxReactionY = MaxReactionZ = 0;
    MaxStrain = MaxStrainX = MaxStrainY = MaxStrainZ = 0;
    SolverUsed.clear();
    SolverKind = Solver::Auto;
    SolverIterations = 0;
    SolverResidual = 0;
}

void CVX_FEA::NoteCancelCheck()
{
    const auto now = std::chrono::steady_clock::now();
    LongestCancelGap = std::max(LongestCancelGap, std::chrono::duration<double>(now - LastCancelCheck).count());
    LastCancelCheck = now;
}

bool CVX_FEA::SetProgress(int Value, const char* Message)
{
    std::lock_guard<std::mutex> lk(ProgressLock);
    NoteCancelCheck();
    Progress = Value;
    if (Message) StatusMessage = Message;
    return !CancelFlag;
}

void CVX_FEA::ReadProgress(int* Value, int* Max, std::string* Message)
{
    std::lock_guard<std::mutex> lk(ProgressLock);
    if (Value) *Value = Progress;
    if (Max) *Max = ProgressMax;
    if (Message) *Message = StatusMessage;
}

void CVX_FEA::Cancel()
{
    std::lock_guard<std::mutex> lk(ProgressLock);
    CancelFlag = true;
}

bool CVX_FEA::IsCancelled()
{
    std::lock_guard<std::mutex> lk(ProgressLock);
    NoteCancelCheck();
    return CancelFlag;
}

bool CVX_FEA::ImportModel(CVX_Environment* Env, std::string* Message)
{
    if (Env) pEnv = Env;
    if (!pEnv) {
        if (Message) *Message += "No Environemnt found. Import failed.";
        return false;
    }
    if (!pEnv->pObj) {
        if (Message) *Message += "Environment found but with invalid voxel object. Import failed.";
        return false;
    }
    DofPerVoxel = 6;
    EntriesPerVoxel = 12;
    EntriesPerBond = 18;

    const CVX_Object& o = *pEnv->pObj;
    const int sites = o.NumVoxels();
    int n = 0;
    for (int i = 0; i < sites; ++i) {
        if (IsNodeSite(i)) {
            n++;
            continue;
        }
        // A voxel of a real material that carries no load would drop out of
        // the model unseen; the user has to mend the material instead.
        const int m = o.VoxelValue(i) == 0 ? 0 : o.ResolveLeafMaterial(i);
        if (m <= 0 || m >= static_cast<int>(o.Palette.size())) continue;
        const CVX_Material& mat = o.Palette[static_cast<size_t>(m)];
        std::ostringstream os;
        os << "Material \"" << mat.Name << "\": ";
        if (!(mat.Elastic_Mod > 0) || !std::isfinite(mat.Elastic_Mod))
            os << "Elastic_Mod must be positive (is " << mat.Elastic_Mod << "). Aborting.\n";
        else
            os << "Poissons_Ratio must be greater than -1 (is " << mat.Poissons_Ratio << "). Aborting.\n";
        if (Message) *Message += os.str();
        return false;
    }
    if (n == 0) {
        if (Message) *Message += "No voxels found to import into FEA. Aborting.";
        return false;
    }
    // The per-site index must match this lattice, not only the node count.
    if (n * DofPerVoxel == NumDOF && VoxIndex.size() == static_cast<size_t>(sites)) {
        KValues.clear();
        KColumns.clear();
        KRowStart.clear();
        return true;
    }
    // Zero-filled arrays touch every page: a model far beyond the memory
    // left would end with the kernel killing the process, not bad_alloc.
    // Lower bounds per node: the arrays every rank holds, and in one process
    // also the stiffness rows (21 entries of its own, 36 per bond).
    const double perNode = ParallelSize() > 1 ? 256.0 : 256.0 + 129 * 12.0;
    const double available = AvailableMemory();
    if (available > 0 && perNode * n + 4.0 * sites > available) {
        ResetFEA();
        if (Message) *Message += "Insufficient memory. Reduce model size.\n";
        return false;
    }
    ResetFEA();
    try {
        SizeArrays(n, sites);
    } catch (const std::bad_alloc&) {
        ResetFEA();
        if (Message) *Message += "Insufficient memory. Reduce model size.\n";
        return false;
    }
    return true;
}

void CVX_FEA::SizeArrays(int n, int sites)
{
    NumDOF = n * DofPerVoxel;
    const size_t dof = static_cast<size_t>(NumDOF), nodes = static_cast<size_t>(n);
    F.assign(dof, 0);
    X.assign(dof, 0);
    if (ComputeExtras) {
        ForceOut.assign(dof, 0);
        StrainOut.assign(dof, 0);
    }
    ForceMag.assign(nodes, 0);
    DispMag.assign(nodes, 0);
    ReactionMag.assign(nodes, 0);
    StrainMag.assign(nodes, 0);
    BondVox1.assign(3 * nodes, 0);
    BondVox2.assign(3 * nodes, 0);
    BondAxis.assign(3 * nodes, 0);
    VoxIndex.assign(static_cast<size_t>(sites), -1);
    Fixed.assign(nodes, 0);
    NodeMaterial.assign(nodes, 0);
}

bool CVX_FEA::Solve(std::string* Message)
{
    try {
        return SolveSteps(Message);
    } catch (const std::bad_alloc&) {
        // as after any failure, the caller restores what RemovedVoxels names
        Solved = false;
        const char* text = "Insufficient memory. Reduce model size.\n";
        // The other ranks may be waiting for this one inside the solve.
        if (ParallelSize() > 1) AbortParallel(text);
        if (Message) *Message += text;
        return false;
    }
}

bool CVX_FEA::SolveSteps(std::string* Message)
{
    {
        std::lock_guard<std::mutex> lk(ProgressLock);
        Progress = 0;
        ProgressMax = 100;
        StatusMessage = "Beginning solve process...";
        CancelFlag = false;
        LongestCancelGap = 0;
        LastCancelCheck = std::chrono::steady_clock::now();
    }
    Solved = false;
    SolverUsed.clear();
    SolverKind = Solver::Auto;
    SolverIterations = 0;
    SolverResidual = 0;
    Prediction = SolverPrediction();
    RemovedVoxels.clear();
    EstimatedFactorBytes = 0;
    auto cancelled = [&]() {
        if (Message) *Message += "Solve cancelled.\n";
        return false;
    };
    if (!pEnv || !pEnv->pObj) {
        if (Message) *Message += "No Environemnt found. Import failed.";
        return false;
    }
    bool anySupport = false;
    for (const CVX_FRegion& r : pEnv->Regions) anySupport = anySupport || (r.IsFixed() && r.Prim);
    if (!anySupport) {
        if (Message) *Message += "No fixed regions found. Aborting.\n";
        return false;
    }
    // Across several ranks only the distributed solve shares the work; every
    // rank runs this same sequence on its own copy of the model.
    Solver choice = ParallelSize() > 1 ? Solver::Petsc : SolverChoice;
    if (choice == Solver::Petsc && !PetscAvailable()) {
        if (Message) *Message += "This build has no PETSc solver: use the solver cholmod or cg.\n";
        return false;
    }

    // Deletes from the object; what it deleted is kept so it can be restored.
    CVX_Object& o = *pEnv->pObj;
    const std::vector<unsigned char> before = o.Structure.Data;
    // Partial supports may hold a structure between them; whether they do
    // is checked once the model is formed.
    pEnv->RemoveDisconnected(true);
    const std::vector<unsigned char>& after = o.Structure.Data;
    for (size_t i = 0; i < before.size() && i < after.size(); ++i)
        if (before[i] != after[i]) RemovedVoxels.emplace_back(static_cast<int>(i), before[i]);
    if (o.FilledVoxelCount() == 0) {
        if (Message) *Message += "No voxels connected to ground\n";
        return false;
    }

    if (!SetProgress(5, "Forming matrices...")) return cancelled();
    NumberDOFs();
    if (NumDOF == 0) {
        if (Message) *Message += "No voxels connected to ground\n";
        return false;
    }
    if (!SetProgress(10)) return cancelled();
    FindBonds();
    if (choice == Solver::Auto) {
        if (!SetProgress(12, "Analysing the factorisation...")) return cancelled();
        bool stopped = false;
        choice = PredictSolver(&stopped);
        if (stopped) return cancelled();
    }
    if (!SetProgress(15)) return cancelled();
    // The multigrid solve assembles its rows from the element matrices
    // itself; the compressed rows are formed only for the other solvers.
    const bool rows = choice != Solver::Petsc;
    if (rows) BuildStiffness();
    if (!SetProgress(30)) return cancelled();
    ApplyForces();
    if (!SetProgress(35)) return cancelled();
    if (rows)
        ApplyConstraints();
    else
        MarkConstraints();
    if (!CheckSupported(Message)) return false;
    if (!SetProgress(40)) return cancelled();
    if (rows) RemoveZeros();
    if (!SetProgress(45)) return cancelled();

    if (!SolveSystem(choice, Message)) return false;
    if (!IsFinite(X)) {
        if (Message) *Message += "The solution is not finite: check the materials and the boundary conditions.\n";
        return false;
    }
    if (!SetProgress(95, "Computing results...")) return cancelled();
    ComputeResults();
    Solved = true;
    SetProgress(100, ("Solved with " + SolverSummary() + ".").c_str());
    return true;
}

