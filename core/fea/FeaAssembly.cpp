// Forming the frame model and its stiffness system: node numbering, bonds,
// element matrices, loads, supports and the check that the supports hold
// the structure.
#include "core/fea/FeaAssembly.h"

#include <Eigen/Eigenvalues>
#include <Eigen/SVD>
#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>

#include "core/environment/VX_Environment.h"
#include "core/model/VX_Object.h"

namespace {

// Columns of the rows of node n, as degree-of-freedom offsets: first the
// node's own block, then, per bond, the block of the bonded node. Together
// they hold exactly the upper triangle of every element matrix.
const int kOwnCols[6][3] = {{0, 4, 5}, {1, 3, 5}, {2, 3, 4}, {3, -1, -1}, {4, -1, -1}, {5, -1, -1}};
const int kOwnCount[6] = {3, 3, 3, 1, 1, 1};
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

}  // namespace

// The element matrix of one bond; values in double precision, since
// single-precision rounding of 12EI/L^3 and 6EI/L^2 independently breaks the
// element's rigid rotation and costs slender structures several digits.
int CFeaFrame::ElementEntries(int Bond, ElementEntry out[MaxElementEntries]) const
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

// A site is a node when it holds a material that carries load: an empty
// leaf or a zero modulus has no stiffness and would make the harmonic means
// of its bonds 0/0.
bool CFeaFrame::IsNodeSite(int i) const
{
    const CVX_Object& o = *pEnv->pObj;
    if (o.VoxelValue(i) == 0) return false;
    const int m = o.ResolveLeafMaterial(i);
    if (m <= 0 || m >= static_cast<int>(o.Palette.size())) return false;
    const CVX_Material& mat = o.Palette[static_cast<size_t>(m)];
    return mat.Elastic_Mod > 0 && std::isfinite(mat.Elastic_Mod) && mat.Poissons_Ratio > -1 &&
           std::isfinite(mat.Poissons_Ratio);
}

void CFeaFrame::NumberDOFs()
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

void CFeaFrame::FindBonds()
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

void CFeaFrame::BuildStiffness()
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

void CFeaFrame::AddElementStiffness(int Bond)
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

void CFeaFrame::ApplyForces()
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

void CFeaFrame::ApplyConstraints()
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

void CFeaFrame::MarkConstraints()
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

void CFeaFrame::RemoveZeros()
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

double CFeaFrame::KEntry(int Row, int Col) const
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
bool CFeaFrame::CheckSupported(std::string* Message) const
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

void CFeaFrame::ClearFrame()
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
    NumDOF = -1;
}
