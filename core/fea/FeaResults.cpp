// The results of a static solve: element end forces, reactions, strains,
// per-node magnitudes and maxima, and the per-region sums.
#include "core/fea/VX_FEA.h"

#include <algorithm>
#include <cmath>

#include "core/environment/VX_Environment.h"
#include "core/model/VX_Object.h"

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
