#include "core/fea/VX_FEA.h"
#include "core/parallel/BackgroundSlot.h"

#include <Eigen/CholmodSupport>
#include <Eigen/Eigenvalues>
#include <Eigen/SVD>
#include <Eigen/IterativeLinearSolvers>
#include <Eigen/SparseCore>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <iomanip>
#include <memory>
#include <new>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "core/environment/VX_Environment.h"
#include "core/model/VX_Object.h"

namespace {

using SpMat = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;

// Columns of the rows of node n, as degree-of-freedom offsets: first the
// node's own block, then, per bond, the block of the bonded node. Together
// they hold exactly the upper triangle of every element matrix.
const int kOwnCols[6][3] = {{0, 4, 5}, {1, 3, 5}, {2, 3, 4}, {3, -1, -1}, {4, -1, -1}, {5, -1, -1}};
const int kOwnCount[6] = {3, 3, 3, 1, 1, 1};
const char* const kNotPositiveDefinite =
    "The stiffness matrix is not positive definite: the structure is not held by its fixed regions.\n";
const int kBondCols[6][3] = {{0, 4, 5}, {1, 3, 5}, {2, 3, 4}, {1, 2, 3}, {0, 2, 4}, {0, 1, 5}};

// Bending planes of a bond along each axis: the transverse translation, the
// rotation it couples with, and the sign of that coupling on the first node
// (right-hand rule: the rotation of a line along the axis deflecting along
// the transverse direction).
struct BendPlane {
    int t, r, sign;
};
const BendPlane kPlanes[3][2] = {
    {{1, 5, +1}, {2, 4, -1}},  // along x: uy-rz, uz-ry
    {{0, 5, -1}, {2, 3, +1}},  // along y: ux-rz, uz-rx
    {{0, 4, +1}, {1, 3, -1}},  // along z: ux-ry, uy-rx
};

double Harmonic(double a, double b) { return a + b == 0 ? 0 : 2 * a * b / (a + b); }

bool IsFinite(const std::vector<double>& v)
{
    for (double d : v)
        if (!std::isfinite(d)) return false;
    return true;
}

// Bytes the system could still hand out; 0 when unknown.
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

}  // namespace

// The element matrix of one bond; values in double precision, since
// single-precision rounding of 12EI/L^3 and 6EI/L^2 independently breaks the
// element's rigid rotation and costs slender structures several digits.
int CVX_FEA::ElementEntries(int Bond, ElementEntry out[MaxElementEntries]) const
{
    const CVX_Object& o = *pEnv->pObj;
    const int na = VoxIndex[static_cast<size_t>(BondVox1[static_cast<size_t>(Bond)])];
    const int nb = VoxIndex[static_cast<size_t>(BondVox2[static_cast<size_t>(Bond)])];
    const CVX_Material& ma = o.Palette[static_cast<size_t>(NodeMaterial[static_cast<size_t>(na)])];
    const CVX_Material& mb = o.Palette[static_cast<size_t>(NodeMaterial[static_cast<size_t>(nb)])];
    const double E = Harmonic(ma.Elastic_Mod, mb.Elastic_Mod);
    const double G = Harmonic(ma.Elastic_Mod / (2 * (1 + ma.Poissons_Ratio)), mb.Elastic_Mod / (2 * (1 + mb.Poissons_Ratio)));

    const CVX_Lattice& lat = o.Lattice;
    const double p[3] = {lat.Lattice_Dim * lat.X_Dim_Adj, lat.Lattice_Dim * lat.Y_Dim_Adj, lat.Lattice_Dim * lat.Z_Dim_Adj};
    const int k = BondAxis[static_cast<size_t>(Bond)];
    const double L = p[k];
    const double s1 = p[k == 0 ? 1 : 0], s2 = p[k == 2 ? 1 : 2];
    const double A = s1 * s2;
    const double I[2] = {s2 * s1 * s1 * s1 / 12, s1 * s2 * s2 * s2 / 12};
    const double J = A * (s1 * s1 + s2 * s2) / 12;

    int n = 0;
    auto add = [&](int i, int j, double v) { out[n++] = {i, j, v}; };
    const double axial = E * A / L, torsion = G * J / L;
    add(k, k, axial);
    add(6 + k, 6 + k, axial);
    add(k, 6 + k, -axial);
    const int r = 3 + k;
    add(r, r, torsion);
    add(6 + r, 6 + r, torsion);
    add(r, 6 + r, -torsion);
    for (int q = 0; q < 2; ++q) {
        const BendPlane& pl = kPlanes[k][q];
        const double EI = E * I[q];
        const double a12 = 12 * EI / (L * L * L), c = pl.sign * 6 * EI / (L * L), a4 = 4 * EI / L, a2 = 2 * EI / L;
        add(pl.t, pl.t, a12);
        add(6 + pl.t, 6 + pl.t, a12);
        add(pl.t, 6 + pl.t, -a12);
        add(pl.t, pl.r, c);
        add(6 + pl.t, 6 + pl.r, -c);
        add(pl.t, 6 + pl.r, c);
        add(pl.r, 6 + pl.t, -c);
        add(pl.r, pl.r, a4);
        add(6 + pl.r, 6 + pl.r, a4);
        add(pl.r, 6 + pl.r, a2);
    }
    return n;
}

CVX_FEA::CVX_FEA()
{
    ResetFEA();
}

void CVX_FEA::ResetFEA()
{
    BondVox1.clear();
    BondVox2.clear();
    BondAxis.clear();
    NumBonds = 0;
    VoxIndex.clear();
    Fixed.clear();
    NodeMaterial.clear();
    Load.clear();
    KValues.clear();
    KColumns.clear();
    KRowStart.clear();
    F.clear();
    X.clear();
    ForceOut.clear();
    StrainOut.clear();
    ForceMag.clear();
    DispMag.clear();
    ReactionMag.clear();
    StrainMag.clear();
    NumDOF = -1;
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

// A site is a node when it holds a material that carries load: an empty
// leaf or a zero modulus has no stiffness and would make the harmonic means
// of its bonds 0/0.
bool CVX_FEA::IsNodeSite(int i) const
{
    const CVX_Object& o = *pEnv->pObj;
    if (o.VoxelValue(i) == 0) return false;
    const int m = o.ResolveLeafMaterial(i);
    if (m <= 0 || m >= static_cast<int>(o.Palette.size())) return false;
    const CVX_Material& mat = o.Palette[static_cast<size_t>(m)];
    return mat.Elastic_Mod > 0 && std::isfinite(mat.Elastic_Mod) && mat.Poissons_Ratio > -1 &&
           std::isfinite(mat.Poissons_Ratio);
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

void CVX_FEA::NumberDOFs()
{
    const CVX_Object& o = *pEnv->pObj;
    const int sites = o.NumVoxels();
    VoxIndex.assign(static_cast<size_t>(sites), -1);
    NodeMaterial.clear();
    int n = 0;
    for (int i = 0; i < sites; ++i)
        if (IsNodeSite(i)) {
            VoxIndex[static_cast<size_t>(i)] = n++;
            NodeMaterial.push_back(o.ResolveLeafMaterial(i));
        }
    NumDOF = n * DofPerVoxel;
    // Sized here as well as on import: the environment may have removed
    // voxels since, and a caller may not have imported at all.
    const size_t dof = static_cast<size_t>(NumDOF), nodes = static_cast<size_t>(n);
    F.resize(dof);
    X.resize(dof);
    Fixed.assign(nodes, 0);
    BondVox1.resize(3 * nodes);
    BondVox2.resize(3 * nodes);
    BondAxis.resize(3 * nodes);
}

void CVX_FEA::FindBonds()
{
    const CVX_Structure& s = pEnv->pObj->Structure;
    const int X_ = s.X_Voxels, Y_ = s.Y_Voxels;
    const long long sites = static_cast<long long>(VoxIndex.size());
    const long long XY = static_cast<long long>(X_) * Y_;
    NumBonds = 0;
    for (long long i = 0; i < sites; ++i) {
        if (VoxIndex[static_cast<size_t>(i)] < 0) continue;
        const long long nb[3] = {(i + 1) % X_ == 0 ? -1 : i + 1, ((i + X_) / X_) % Y_ == 0 ? -1 : i + X_, i + XY};
        for (int k = 0; k < 3; ++k) {
            if (nb[k] < 0 || nb[k] >= sites || VoxIndex[static_cast<size_t>(nb[k])] < 0) continue;
            BondVox1[static_cast<size_t>(NumBonds)] = static_cast<int>(i);
            BondVox2[static_cast<size_t>(NumBonds)] = static_cast<int>(nb[k]);
            BondAxis[static_cast<size_t>(NumBonds)] = k;
            NumBonds++;
        }
    }
}

void CVX_FEA::BuildStiffness()
{
    const int nodes = NumNodes();
    const size_t nnz = static_cast<size_t>(EntriesPerBond) * static_cast<size_t>(NumBonds) +
                       static_cast<size_t>(EntriesPerVoxel) * static_cast<size_t>(nodes);
    KValues.assign(nnz, 0);
    KColumns.assign(nnz, 0);
    KRowStart.assign(static_cast<size_t>(NumDOF) + 1, 0);

    // Bonds are ordered by their first voxel, whose node numbers follow the
    // lattice order, so each node's bonds are one contiguous run.
    size_t pos = 0;
    int bond = 0;
    for (int n = 0; n < nodes; ++n) {
        const int first = bond;
        while (bond < NumBonds && VoxIndex[static_cast<size_t>(BondVox1[static_cast<size_t>(bond)])] == n) bond++;
        for (int d = 0; d < 6; ++d) {
            KRowStart[static_cast<size_t>(6 * n + d)] = static_cast<int>(pos) + 1;
            for (int c = 0; c < kOwnCount[d]; ++c) KColumns[pos++] = 6 * n + kOwnCols[d][c] + 1;
            for (int b = first; b < bond; ++b) {
                const int m = VoxIndex[static_cast<size_t>(BondVox2[static_cast<size_t>(b)])];
                for (int c = 0; c < 3; ++c) KColumns[pos++] = 6 * m + kBondCols[d][c] + 1;
            }
        }
    }
    KRowStart[static_cast<size_t>(NumDOF)] = static_cast<int>(pos) + 1;

    for (int b = 0; b < NumBonds; ++b) AddElementStiffness(b);
}

void CVX_FEA::AddElementStiffness(int Bond)
{
    ElementEntry e[MaxElementEntries];
    const int count = ElementEntries(Bond, e);
    const int na = VoxIndex[static_cast<size_t>(BondVox1[static_cast<size_t>(Bond)])];
    const int nb = VoxIndex[static_cast<size_t>(BondVox2[static_cast<size_t>(Bond)])];
    for (int q = 0; q < count; ++q) {
        const int row = (e[q].i < 6 ? 6 * na : 6 * nb - 6) + e[q].i;
        const int col1 = (e[q].j < 6 ? 6 * na : 6 * nb - 6) + e[q].j + 1;
        const int end = KRowStart[static_cast<size_t>(row) + 1] - 1;
        for (int p = KRowStart[static_cast<size_t>(row)] - 1; p < end; ++p)
            if (KColumns[static_cast<size_t>(p)] == col1) {
                KValues[static_cast<size_t>(p)] += e[q].v;
                break;
            }
    }
}

void CVX_FEA::ApplyForces()
{
    std::fill(F.begin(), F.end(), 0.0);
    const size_t sites = VoxIndex.size();
    for (size_t r = 0; r < pEnv->Regions.size(); ++r) {
        const CVX_FRegion& reg = pEnv->Regions[r];
        if (reg.Force == Vec3D<>() && reg.Torque == Vec3D<>()) continue;
        const std::vector<bool> mask = pEnv->TouchingMask(static_cast<int>(r));
        // Shared among the touched nodes: a touched voxel without stiffness
        // could not pass its share on. A load on a fixed degree of freedom
        // goes straight into the support (its reaction), so every region's
        // load is applied and the constraints decide what moves.
        std::vector<int> touched;
        for (size_t i = 0; i < mask.size() && i < sites; ++i)
            if (mask[i] && VoxIndex[i] >= 0) touched.push_back(VoxIndex[i]);
        if (touched.empty()) continue;
        const double k = 1.0 / static_cast<double>(touched.size());
        const double share[6] = {reg.Force.x * k,  reg.Force.y * k,  reg.Force.z * k,
                                 reg.Torque.x * k, reg.Torque.y * k, reg.Torque.z * k};
        for (int n : touched)
            for (int d = 0; d < 6; ++d) F[static_cast<size_t>(6 * n + d)] += share[d];
    }
    Load = F;
}

void CVX_FEA::ApplyConstraints()
{
    MarkConstraints();

    // Moves K X of the prescribed values to the right-hand side. Every stored
    // off-diagonal entry (r, c) stands for both (r, c) and (c, r), so one pass
    // over the stored entries does it.
    const int dof = NumDOF;
    if (ApplyDisplacements) {
        for (int r = 0; r < dof; ++r)
            for (int p = KRowStart[static_cast<size_t>(r)] - 1; p < KRowStart[static_cast<size_t>(r) + 1] - 1; ++p) {
                const int c = KColumns[static_cast<size_t>(p)] - 1;
                if (c == r) continue;
                const double v = KValues[static_cast<size_t>(p)];
                F[static_cast<size_t>(r)] -= v * X[static_cast<size_t>(c)];
                F[static_cast<size_t>(c)] -= v * X[static_cast<size_t>(r)];
            }
    }

    // Constrained rows and columns become identity rows.
    for (int r = 0; r < dof; ++r) {
        const bool fr = IsFixedDof(r);
        for (int p = KRowStart[static_cast<size_t>(r)] - 1; p < KRowStart[static_cast<size_t>(r) + 1] - 1; ++p) {
            const int c = KColumns[static_cast<size_t>(p)] - 1;
            if (fr && c == r)
                KValues[static_cast<size_t>(p)] = 1;
            else if (fr || IsFixedDof(c))
                KValues[static_cast<size_t>(p)] = 0;
        }
        if (fr) F[static_cast<size_t>(r)] = X[static_cast<size_t>(r)];
    }
}

void CVX_FEA::MarkConstraints()
{
    // Always cleared (not only with ApplyDisplacements): the constrained rows
    // take their values from X, which must not be a previous solution.
    std::fill(X.begin(), X.end(), 0.0);
    std::fill(Fixed.begin(), Fixed.end(), 0);
    const size_t sites = VoxIndex.size();
    for (size_t r = 0; r < pEnv->Regions.size(); ++r) {
        const CVX_FRegion& reg = pEnv->Regions[r];
        if (!reg.IsFixed()) continue;
        const std::vector<bool> mask = pEnv->TouchingMask(static_cast<int>(r));
        // Only the directions the region fixes are held; its prescribed value
        // of each is taken as the simulator takes it (a later region's value
        // replaces an earlier one's).
        const double value[6] = {reg.Displace.x,    reg.Displace.y,    reg.Displace.z,
                                 reg.AngDisplace.x, reg.AngDisplace.y, reg.AngDisplace.z};
        for (size_t i = 0; i < mask.size() && i < sites; ++i) {
            const int n = VoxIndex[i];
            if (!mask[i] || n < 0) continue;
            Fixed[static_cast<size_t>(n)] |= reg.DofFixed & CVX_FRegion::DOF_ALL;
            if (ApplyDisplacements)
                for (int d = 0; d < 6; ++d)
                    if (reg.DofFixed & (1 << d)) X[static_cast<size_t>(6 * n + d)] = value[d];
        }
    }
}

void CVX_FEA::RemoveZeros()
{
    size_t out = 0, in = 0;
    for (int r = 0; r < NumDOF; ++r) {
        const size_t end = static_cast<size_t>(KRowStart[static_cast<size_t>(r) + 1] - 1);
        KRowStart[static_cast<size_t>(r)] = static_cast<int>(out) + 1;
        for (; in < end; ++in)
            if (KValues[in] != 0) {
                KValues[out] = KValues[in];
                KColumns[out] = KColumns[in];
                out++;
            }
    }
    if (NumDOF >= 0) KRowStart[static_cast<size_t>(NumDOF)] = static_cast<int>(out) + 1;
    KValues.resize(out);
    KColumns.resize(out);
    KValues.shrink_to_fit();
    KColumns.shrink_to_fit();
}

double CVX_FEA::KEntry(int Row, int Col) const
{
    if (Row > Col) std::swap(Row, Col);
    if (Row < 0 || static_cast<size_t>(Row) + 1 >= KRowStart.size()) return 0;
    for (int p = KRowStart[static_cast<size_t>(Row)] - 1; p < KRowStart[static_cast<size_t>(Row) + 1] - 1; ++p)
        if (KColumns[static_cast<size_t>(p)] == Col + 1) return KValues[static_cast<size_t>(p)];
    return 0;
}

// Every group of bonded nodes must be held against all six rigid motions,
// or the matrix is singular. A connected frame of stiff elements deforms in
// every way but those six, so the group is held exactly when its fixed
// degrees of freedom admit no rigid motion: each fixed translation d of a
// node at p (relative to the group's centre c) asks t_d + (w x (p - c))_d = 0,
// each fixed rotation w_d = 0. The 6 x 6 normal matrix of these conditions
// has a null space exactly when some motion is left free, and names it.
bool CVX_FEA::CheckSupported(std::string* Message) const
{
    const int nodes = NumNodes();
    std::vector<int> parent(static_cast<size_t>(nodes));
    for (int n = 0; n < nodes; ++n) parent[static_cast<size_t>(n)] = n;
    auto find = [&](int a) {
        while (parent[static_cast<size_t>(a)] != a) a = parent[static_cast<size_t>(a)] = parent[static_cast<size_t>(parent[static_cast<size_t>(a)])];
        return a;
    };
    for (int b = 0; b < NumBonds; ++b) {
        const int a = find(VoxIndex[static_cast<size_t>(BondVox1[static_cast<size_t>(b)])]);
        const int c = find(VoxIndex[static_cast<size_t>(BondVox2[static_cast<size_t>(b)])]);
        if (a != c) parent[static_cast<size_t>(std::max(a, c))] = std::min(a, c);
    }
    std::vector<char> held(static_cast<size_t>(nodes), 0);
    for (int n = 0; n < nodes; ++n)
        if (Fixed[static_cast<size_t>(n)]) held[static_cast<size_t>(find(n))] = 1;
    for (int n = 0; n < nodes; ++n)
        if (!held[static_cast<size_t>(find(n))]) {
            if (Message) *Message += "Some voxels are held only through voxels without stiffness. Aborting.\n";
            return false;
        }

    // Node positions on the plain lattice, by node number.
    const CVX_Object& o = *pEnv->pObj;
    std::vector<Vec3D<>> pos(static_cast<size_t>(nodes));
    for (size_t i = 0; i < VoxIndex.size(); ++i)
        if (VoxIndex[i] >= 0) pos[static_cast<size_t>(VoxIndex[i])] = o.VoxelPosition(static_cast<int>(i), false);
    // Centre and extent of each group, to keep the conditions well scaled.
    std::vector<Vec3D<>> lo(static_cast<size_t>(nodes)), hi(static_cast<size_t>(nodes));
    std::vector<char> seen(static_cast<size_t>(nodes), 0);
    for (int n = 0; n < nodes; ++n) {
        const size_t g = static_cast<size_t>(find(n));
        const Vec3D<>& p = pos[static_cast<size_t>(n)];
        if (!seen[g]) {
            lo[g] = hi[g] = p;
            seen[g] = 1;
        }
        lo[g] = Vec3D<>(std::min(lo[g].x, p.x), std::min(lo[g].y, p.y), std::min(lo[g].z, p.z));
        hi[g] = Vec3D<>(std::max(hi[g].x, p.x), std::max(hi[g].y, p.y), std::max(hi[g].z, p.z));
    }
    using Mat6 = Eigen::Matrix<double, 6, 6>;
    std::vector<Mat6> normal(static_cast<size_t>(nodes));
    for (int n = 0; n < nodes; ++n)
        if (find(n) == n) normal[static_cast<size_t>(n)].setZero();
    const double pitch = o.Lattice.Lattice_Dim;
    for (int n = 0; n < nodes; ++n) {
        const unsigned char f = Fixed[static_cast<size_t>(n)];
        if (!f) continue;
        const size_t g = static_cast<size_t>(find(n));
        const Vec3D<> ext = hi[g] - lo[g];
        const double len = std::max(pitch, std::max(ext.x, std::max(ext.y, ext.z)));
        const Vec3D<> q = (pos[static_cast<size_t>(n)] - (lo[g] + hi[g]) * 0.5) / len;
        // unknowns (t, w len): rows of the fixed translations and rotations
        const double rows[6][6] = {{1, 0, 0, 0, q.z, -q.y}, {0, 1, 0, -q.z, 0, q.x}, {0, 0, 1, q.y, -q.x, 0},
                                   {0, 0, 0, 1, 0, 0},      {0, 0, 0, 0, 1, 0},      {0, 0, 0, 0, 0, 1}};
        for (int d = 0; d < 6; ++d) {
            if (!(f & (1 << d))) continue;
            const Eigen::Map<const Eigen::Matrix<double, 6, 1>> r(rows[d]);
            normal[g] += r * r.transpose();
        }
    }
    const char* axis[3] = {"x", "y", "z"};
    for (int g = 0; g < nodes; ++g) {
        if (find(g) != g) continue;
        const Mat6& A = normal[static_cast<size_t>(g)];
        Eigen::SelfAdjointEigenSolver<Mat6> es(A);
        const double tol = 1e-9 * std::max(1.0, es.eigenvalues().maxCoeff());
        if (es.eigenvalues().minCoeff() > tol) continue;
        // Free translations are along the axes no node fixes; a free rotation
        // is what remains of the null space once those are taken out.
        std::string what;
        std::vector<int> freeAxes;
        for (int d = 0; d < 3; ++d)
            if (A(d, d) <= tol) freeAxes.push_back(d);
        if (!freeAxes.empty()) {
            what = "move along ";
            for (size_t k = 0; k < freeAxes.size(); ++k)
                what += std::string(k == 0 ? "" : k + 1 == freeAxes.size() ? " and " : ", ") + axis[freeAxes[k]];
        }
        // The rotations: the null space less its free translations, which
        // leaves exactly the rotation parts (a null vector without one
        // would be a translation along a free axis).
        Eigen::Matrix<double, 3, Eigen::Dynamic> rot(3, 0);
        for (int e = 0; e < 6; ++e) {
            if (es.eigenvalues()(e) > tol) continue;
            Eigen::Matrix<double, 6, 1> v = es.eigenvectors().col(e);
            for (int d : freeAxes) v(d) = 0;
            rot.conservativeResize(Eigen::NoChange, rot.cols() + 1);
            rot.col(rot.cols() - 1) = v.tail<3>();
        }
        if (rot.cols() > 0) {
            Eigen::JacobiSVD<Eigen::MatrixXd> svd(rot, Eigen::ComputeThinU);
            const Eigen::VectorXd sv = svd.singularValues();
            int rank = 0;
            for (int k = 0; k < sv.size(); ++k) rank += sv(k) > 1e-6 * std::max(1.0, sv(0)) ? 1 : 0;
            if (rank > 0) {
                const Eigen::MatrixXd U = svd.matrixU().leftCols(rank);
                std::vector<int> named;
                for (int k = 0; k < 3; ++k)
                    if (U.row(k).norm() > 0.999) named.push_back(k);
                std::ostringstream os;
                if (static_cast<int>(named.size()) == rank) {
                    for (size_t k = 0; k < named.size(); ++k)
                        os << (k == 0 ? "" : k + 1 == named.size() ? " and " : ", ") << axis[named[k]];
                } else if (rank == 1) {
                    os << "(" << std::setprecision(3) << U(0, 0) << ", " << U(1, 0) << ", " << U(2, 0) << ")";
                } else {
                    os << "axes in " << rank << " directions";
                }
                what += (what.empty() ? "" : " and to ") + std::string("rotate about ") + os.str();
            }
        }
        if (Message)
            *Message += "The supports do not hold the structure: it is free to " + what +
                        ". Fix more degrees of freedom. Aborting.\n";
        return false;
    }
    return true;
}

bool CVX_FEA::Solve(std::string* Message)
{
    try {
        return SolveSteps(Message);
    } catch (const std::bad_alloc&) {
        // as after any failure, the caller restores what RemovedVoxels names
        Solved = false;
        if (Message) *Message += "Insufficient memory. Reduce model size.\n";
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

namespace {

// Calibrated on a 2-core machine (bench/RESULTS.md): the factorisation
// (CHOLMOD with a threaded BLAS) runs at about this many operations per
// second; the multigrid solve takes about this long per degree of freedom,
// its iteration count hardly growing with the model, plus the start of MPI
// and PETSc.
constexpr double kDirectFlopsPerSecond = 1.5e10;
constexpr double kIterativeSecondsPerDof = 50e-6;
constexpr double kIterativeStartSeconds = 1.0;

SpMat UpperAsLower(const std::vector<int>& RowStart, const std::vector<int>& Columns, const std::vector<double>& Values,
                   int n)
{
    // The upper triangle in compressed rows is the lower triangle in
    // compressed columns: the arrays are used as they are, shifted to 0-based.
    const int nnz = RowStart[static_cast<size_t>(n)] - 1;
    SpMat A(n, n);
    A.resizeNonZeros(nnz);
    for (int i = 0; i <= n; ++i) A.outerIndexPtr()[i] = RowStart[static_cast<size_t>(i)] - 1;
    for (int p = 0; p < nnz; ++p) {
        A.innerIndexPtr()[p] = Columns[static_cast<size_t>(p)] - 1;
        A.valuePtr()[p] = Values[static_cast<size_t>(p)];
    }
    return A;
}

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

std::string CVX_FEA::SolverSummary() const
{
    if (SolverUsed.empty()) return "";
    std::ostringstream os;
    os << SolverUsed;
    if (SolverKind != Solver::Cholmod) os << ", " << SolverIterations << (SolverIterations == 1 ? " iteration" : " iterations");
    os << ", residual " << std::setprecision(2) << SolverResidual;
    return os.str();
}

// |K X - F| / |F| over the stored upper triangle; 0 for F = 0 and X = 0.
double CVX_FEA::RelativeResidual() const
{
    std::vector<double> r(F);
    for (int row = 0; row < NumDOF; ++row)
        for (int p = KRowStart[static_cast<size_t>(row)] - 1; p < KRowStart[static_cast<size_t>(row) + 1] - 1; ++p) {
            const int c = KColumns[static_cast<size_t>(p)] - 1;
            const double v = KValues[static_cast<size_t>(p)];
            r[static_cast<size_t>(row)] -= v * X[static_cast<size_t>(c)];
            if (c != row) r[static_cast<size_t>(c)] -= v * X[static_cast<size_t>(row)];
        }
    double rr = 0, ff = 0;
    for (size_t i = 0; i < r.size(); ++i) {
        rr += r[i] * r[i];
        ff += F[i] * F[i];
    }
    return ff > 0 ? std::sqrt(rr / ff) : std::sqrt(rr);
}

// Choice is settled (Solve resolves Auto before the matrix is formed).
bool CVX_FEA::SolveSystem(Solver Choice, std::string* Message)
{
    if (Choice == Solver::Petsc) return SolvePetsc(Message);
    const int n = NumDOF;
    SpMat A = UpperAsLower(KRowStart, KColumns, KValues, n);
    const Eigen::Map<const Eigen::VectorXd> b(F.data(), n);
    Eigen::Map<Eigen::VectorXd> x(X.data(), n);
    auto cancelled = [&]() {
        if (Message) *Message += "Solve cancelled.\n";
        return false;
    };

    if (Choice == Solver::Cholmod) {
        std::unique_ptr<CholmodLLT> chol = std::make_unique<CholmodLLT>();
        chol->analyzePattern(A);
        const bool analysed = chol->Analysed();
        EstimatedFactorBytes = chol->FactorBytes();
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
        chol->factorize(A);
        if (chol->info() != Eigen::Success) {
            if (Message)
                *Message += chol->cholmod().status == CHOLMOD_OUT_OF_MEMORY
                                ? "Insufficient memory. Reduce model size.\n"
                                : kNotPositiveDefinite;
            return false;
        }
        if (!SetProgress(85, "Back substitution (sparse Cholesky, CHOLMOD)...")) return cancelled();
        x = chol->solve(b);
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
    Eigen::IncompleteCholesky<double, Eigen::Lower, Eigen::AMDOrdering<int>> ic;
    ic.compute(A);
    if (ic.info() != Eigen::Success) {
        if (Message) *Message += "The conjugate-gradient preconditioner failed.\n";
        return false;
    }
    // Preconditioned conjugate gradients written out, so that Cancel is heard
    // at every iteration without restarting the iteration (a restart every
    // few hundred iterations throws away the search directions built so far).
    // Stops when |r| < IterativeTolerance |b|.
    const auto K = A.selfadjointView<Eigen::Lower>();
    const long long maxIter = std::max<long long>(2000, 4LL * n);
    const double bNorm = b.norm(), threshold = IterativeTolerance * bNorm;
    auto converged = [&](long long Iterations) {
        SolverIterations = static_cast<int>(Iterations);
        // A constrained row is an identity row whose right-hand side is the
        // prescribed value: that is its exact solution, which the iteration
        // meets only to its tolerance.
        for (int r = 0; r < n; ++r)
            if (IsFixedDof(r)) x[r] = b[r];
        SolverResidual = RelativeResidual();
        return true;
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
        // to its limit, so say what the factorisation would.
        if (!(pKp > 0)) {
            if (Message) *Message += kNotPositiveDefinite;
            return false;
        }
        const double alpha = rz / pKp;
        x += alpha * p;
        r -= alpha * Kp;
        rNorm = r.norm();
        if (rNorm <= threshold) return converged(k);
        z = ic.solve(r);
        const double rzNext = r.dot(z);
        p = z + (rzNext / rz) * p;
        rz = rzNext;
        SolverIterations = static_cast<int>(k);
        const auto now = std::chrono::steady_clock::now();
        if (now - lastReport < std::chrono::milliseconds(100)) {
            if (IsCancelled()) return cancelled();
            continue;
        }
        lastReport = now;
        const int pct = 50 + static_cast<int>(40.0 * static_cast<double>(k) / static_cast<double>(maxIter));
        std::ostringstream it;
        it << "Conjugate gradients: iteration " << k << ", residual " << std::setprecision(2) << rNorm / bNorm;
        if (!SetProgress(std::min(pct, 90), it.str().c_str())) return cancelled();
    }
    if (Message) *Message += "Conjugate gradients did not converge.\n";
    return false;
}

// Results, all from the element end forces f = Ke xe of every bond:
// - ForceOut: per degree of freedom, the largest |f| of the node's bonds:
//   for a translation the bond force along that axis (axial for the bonds
//   along it, shear for the others), for a rotation the bond moment. A sum
//   over the bonds would count the force of a bar twice at every inner node.
// - F: reactions, the force (and moment) of the supports on the structure,
//   K X minus the applied load, at the fixed degrees of freedom; 0 elsewhere.
// - StrainOut: translations d: mean axial strain (elongation / length) of the
//   node's bonds along axis d; rotations: mean relative rotation per length
//   (curvature and twist, 1/m) over all its bonds.
// - magnitudes: lengths of the translation parts; maxima: largest absolute
//   values over the nodes.
void CVX_FEA::ComputeResults()
{
    const size_t dof = static_cast<size_t>(NumDOF), nodes = static_cast<size_t>(NumNodes());
    std::vector<double> reaction(dof, 0.0);
    if (ComputeExtras) {
        ForceOut.assign(dof, 0.0);
        StrainOut.assign(dof, 0.0);
    } else {
        ForceOut.clear();
        StrainOut.clear();
    }
    std::vector<int> axisCount(3 * nodes, 0), bondCount(nodes, 0);
    const CVX_Lattice& lat = pEnv->pObj->Lattice;
    const double pitch[3] = {lat.Lattice_Dim * lat.X_Dim_Adj, lat.Lattice_Dim * lat.Y_Dim_Adj, lat.Lattice_Dim * lat.Z_Dim_Adj};

    ElementEntry e[MaxElementEntries];
    for (int b = 0; b < NumBonds; ++b) {
        const int count = ElementEntries(b, e);
        const size_t na = static_cast<size_t>(VoxIndex[static_cast<size_t>(BondVox1[static_cast<size_t>(b)])]);
        const size_t nb = static_cast<size_t>(VoxIndex[static_cast<size_t>(BondVox2[static_cast<size_t>(b)])]);
        size_t g[12];
        for (size_t d = 0; d < 6; ++d) {
            g[d] = 6 * na + d;
            g[6 + d] = 6 * nb + d;
        }
        double f[12] = {};
        for (int q = 0; q < count; ++q) {
            f[e[q].i] += e[q].v * X[g[e[q].j]];
            if (e[q].i != e[q].j) f[e[q].j] += e[q].v * X[g[e[q].i]];
        }
        for (int d = 0; d < 12; ++d) reaction[g[d]] += f[d];
        if (!ComputeExtras) continue;
        for (int d = 0; d < 12; ++d) ForceOut[g[d]] = std::max(ForceOut[g[d]], std::fabs(f[d]));
        const int k = BondAxis[static_cast<size_t>(b)];
        const double L = pitch[k];
        const double strain = (X[g[6 + k]] - X[g[k]]) / L;
        StrainOut[g[k]] += strain;
        StrainOut[g[6 + k]] += strain;
        axisCount[3 * na + static_cast<size_t>(k)]++;
        axisCount[3 * nb + static_cast<size_t>(k)]++;
        for (int c = 3; c < 6; ++c) {
            const double curv = (X[g[6 + c]] - X[g[c]]) / L;
            StrainOut[g[c]] += curv;
            StrainOut[g[6 + c]] += curv;
        }
        bondCount[na]++;
        bondCount[nb]++;
    }
    for (size_t d = 0; d < dof; ++d)
        F[d] = IsFixedDof(static_cast<int>(d)) ? reaction[d] - (d < Load.size() ? Load[d] : 0.0) : 0.0;
    if (ComputeExtras)
        for (size_t n = 0; n < nodes; ++n) {
            for (size_t k = 0; k < 3; ++k)
                if (axisCount[3 * n + k]) StrainOut[6 * n + k] /= axisCount[3 * n + k];
            for (size_t c = 3; c < 6; ++c)
                if (bondCount[n]) StrainOut[6 * n + c] /= bondCount[n];
        }

    auto mag = [](const double* v) { return static_cast<float>(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2])); };
    DispMag.assign(nodes, 0);
    ForceMag.assign(nodes, 0);
    ReactionMag.assign(nodes, 0);
    StrainMag.assign(nodes, 0);
    // magnitude per node, and the largest magnitude and components overall
    auto track = [&mag](const double* v, float& Mag, float& Max, float& MaxX, float& MaxY, float& MaxZ) {
        Mag = mag(v);
        Max = std::max(Max, Mag);
        float* comp[3] = {&MaxX, &MaxY, &MaxZ};
        for (int k = 0; k < 3; ++k) *comp[k] = std::max(*comp[k], static_cast<float>(std::fabs(v[k])));
    };
    MaxDisp = MaxDispX = MaxDispY = MaxDispZ = 0;
    MaxForce = MaxForceX = MaxForceY = MaxForceZ = 0;
    MaxReaction = MaxReactionX = MaxReactionY = MaxReactionZ = 0;
    MaxStrain = MaxStrainX = MaxStrainY = MaxStrainZ = 0;
    for (size_t n = 0; n < nodes; ++n) {
        track(&X[6 * n], DispMag[n], MaxDisp, MaxDispX, MaxDispY, MaxDispZ);
        track(&F[6 * n], ReactionMag[n], MaxReaction, MaxReactionX, MaxReactionY, MaxReactionZ);
        if (!ComputeExtras) continue;
        track(&ForceOut[6 * n], ForceMag[n], MaxForce, MaxForceX, MaxForceY, MaxForceZ);
        track(&StrainOut[6 * n], StrainMag[n], MaxStrain, MaxStrainX, MaxStrainY, MaxStrainZ);
    }
}

std::vector<Vec3D<>> CVX_FEA::RegionAverageDisplacements() const
{
    std::vector<Vec3D<>> avg;
    if (!pEnv) return avg;
    avg.assign(pEnv->Regions.size(), Vec3D<>());
    for (size_t r = 0; r < pEnv->Regions.size(); ++r) {
        const std::vector<bool> mask = pEnv->TouchingMask(static_cast<int>(r));
        int count = 0;
        for (size_t i = 0; i < mask.size() && i < VoxIndex.size(); ++i) {
            const int n = VoxIndex[i];
            if (!mask[i] || n < 0 || static_cast<size_t>(6 * n + 2) >= X.size()) continue;
            avg[r] += Vec3D<>(X[static_cast<size_t>(6 * n)], X[static_cast<size_t>(6 * n + 1)], X[static_cast<size_t>(6 * n + 2)]);
            count++;
        }
        if (count) avg[r] /= count;
    }
    return avg;
}

std::vector<Vec3D<>> CVX_FEA::RegionReactions() const
{
    std::vector<Vec3D<>> sum;
    if (!pEnv) return sum;
    sum.assign(pEnv->Regions.size(), Vec3D<>());
    if (!Solved) return sum;
    for (size_t r = 0; r < pEnv->Regions.size(); ++r) {
        if (!pEnv->Regions[r].IsFixed()) continue;
        const std::vector<bool> mask = pEnv->TouchingMask(static_cast<int>(r));
        for (size_t i = 0; i < mask.size() && i < VoxIndex.size(); ++i) {
            const int n = VoxIndex[i];
            if (!mask[i] || n < 0 || static_cast<size_t>(6 * n + 2) >= F.size()) continue;
            sum[r] += Vec3D<>(F[static_cast<size_t>(6 * n)], F[static_cast<size_t>(6 * n + 1)], F[static_cast<size_t>(6 * n + 2)]);
        }
    }
    return sum;
}

std::string CVX_FEA::InfoString() const
{
    if (!Solved) return "";
    std::ostringstream os;
    auto block = [&](const char* head, float m, float mx, float my, float mz, const char* unit, float scale) {
        os << head << std::setprecision(3) << "Max: " << m * scale << unit << "  X Dir: " << mx * scale << unit
           << "  Y Dir: " << my * scale << unit << "  Z Dir: " << mz * scale << unit;
    };
    switch (ViewMode) {
    case 0: {
        block("Maximum Displacement: \n", MaxDisp, MaxDispX, MaxDispY, MaxDispZ, "mm\n", 1000);
        os << "\nAverage BC Displacements:\n";
        const std::vector<Vec3D<>> avg = RegionAverageDisplacements();
        for (size_t i = 0; i < avg.size(); ++i)
            os << "Forced" << i << ": (" << avg[i].x * 1000 << ", " << avg[i].y * 1000 << ", " << avg[i].z * 1000
               << ") mm\n";
        break;
    }
    case 1: block("Maximum Bond Force: \n", MaxForce, MaxForceX, MaxForceY, MaxForceZ, "N\n", 1); break;
    case 2: block("Maximum Strain: \n", MaxStrain, MaxStrainX, MaxStrainY, MaxStrainZ, "\n", 1); break;
    case 3: block("Maximum Reaction: \n", MaxReaction, MaxReactionX, MaxReactionY, MaxReactionZ, "N\n", 1); break;
    default: break;
    }
    return os.str();
}

std::string CVX_FEA::InfoString(int Index) const
{
    if (!Solved || !pEnv || !pEnv->pObj) return "";
    const CVX_Object& o = *pEnv->pObj;
    int x = 0, y = 0, z = 0;
    o.IndexToXYZ(Index, &x, &y, &z);
    int b = -1;
    if (Index >= 0 && static_cast<size_t>(Index) < VoxIndex.size()) b = VoxIndex[static_cast<size_t>(Index)];
    const size_t n = static_cast<size_t>(b);
    auto at = [&](const std::vector<double>& v, size_t i) { return b >= 0 && i < v.size() ? v[i] : -1.0; };
    auto atf = [&](const std::vector<float>& v) { return b >= 0 && n < v.size() ? static_cast<double>(v[n]) : -1.0; };

    std::ostringstream os;
    auto tail = [&](const char* magLabel, double m, const std::vector<double>& v, const char* unit, double scale) {
        os << std::setprecision(3) << magLabel << m * scale << unit << "  X Dir: " << at(v, 6 * n) * scale << unit
           << "  Y Dir: " << at(v, 6 * n + 1) * scale << unit << "  Z Dir: " << at(v, 6 * n + 2) * scale << unit;
    };
    const std::string coords = "(" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(z) + ")\n";
    switch (ViewMode) {
    case 0:
        os << " Voxel Displacement: " << coords;
        tail("Mag: ", atf(DispMag), X, "mm\n", 1000);
        break;
    case 1:
        os << "Maximum Bond Force: " << coords;
        tail("Max: ", atf(ForceMag), ForceOut, "N\n", 1);
        break;
    case 2:
        os << "Maximum Strain: " << coords;
        tail("Max: ", atf(StrainMag), StrainOut, "\n", 1);
        break;
    case 3:
        os << "Maximum Reaction: " << coords;
        tail("Max: ", atf(ReactionMag), F, "N\n", 1);
        break;
    default: break;
    }
    return os.str();
}

void CVX_FEA::ValueColor(float v, float rgb[3])
{
    const float f = 4 * v;
    if (v > 0.75f) {
        rgb[0] = 1, rgb[1] = 4 - f, rgb[2] = 0;
    } else if (v > 0.5f) {
        rgb[0] = f - 2, rgb[1] = 1, rgb[2] = 0;
    } else if (v > 0.25f) {
        rgb[0] = 0, rgb[1] = 1, rgb[2] = 2 - f;
    } else {
        rgb[0] = 0, rgb[1] = f, rgb[2] = 1;
    }
}

float CVX_FEA::NodeValue(int b) const
{
    const size_t n = static_cast<size_t>(b);
    const int c = ViewComponent;
    auto ratio = [](double v, float max) { return max == 0 ? 0.0f : static_cast<float>(std::fabs(v) / max); };
    auto comp = [&](const std::vector<double>& v, float mx, float my, float mz) {
        const float m[3] = {mx, my, mz};
        return c >= 0 && c < 3 && 6 * n + static_cast<size_t>(c) < v.size() ? ratio(v[6 * n + static_cast<size_t>(c)], m[c]) : 0.0f;
    };
    auto magOf = [&](const std::vector<float>& v, float max) { return n < v.size() ? ratio(v[n], max) : 0.0f; };
    switch (ViewMode) {
    case 0: return c == 3 ? magOf(DispMag, MaxDisp) : comp(X, MaxDispX, MaxDispY, MaxDispZ);
    case 1:
        if (!ComputeExtras) return 0;
        return c == 3 ? magOf(ForceMag, MaxForce) : comp(ForceOut, MaxForceX, MaxForceY, MaxForceZ);
    case 2:
        if (!ComputeExtras) return 0;
        return c == 3 ? magOf(StrainMag, MaxStrain) : comp(StrainOut, MaxStrainX, MaxStrainY, MaxStrainZ);
    case 3:
        if (!ComputeExtras) return 0;
        return c == 3 ? magOf(ReactionMag, MaxReaction) : comp(F, MaxReactionX, MaxReactionY, MaxReactionZ);
    default: return 0;
    }
}
