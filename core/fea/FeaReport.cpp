// The result texts of a static solve: the solver's summary and the
// information of the panel (maxima of the quantity in view, one voxel's
// values).
#include "core/fea/VX_FEA.h"

#include <iomanip>
#include <sstream>

#include "core/environment/VX_Environment.h"
#include "core/model/VX_Object.h"

// Names the solver, then the iteration count for the iterative ones (a CHOLMOD solve has none),
// then the relative residual to two significant digits, e.g. "conjugate gradients, 1 iteration,
// residual 3.1e-09"; empty while SolverUsed is unset.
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
std::string CVX_FEA::InfoString() const
{
    if (!Solved) return "";
    std::ostringstream os;
    // Prints the largest magnitude and the three per-axis maxima, each multiplied by scale:
    // displacements are held in metres and shown in mm, so a scale of 1000 turns 0.0025 into 2.5.
    auto block = [&](const char* head, float m, float mx, float my, float mz, const char* unit, float scale) {
        os << head << std::setprecision(3) << "Max: " << m * scale << unit << "  X Dir: " << mx * scale << unit
           << "  Y Dir: " << my * scale << unit << "  Z Dir: " << mz * scale << unit;
    };
    switch (ViewMode) {
    case 0: {
        block("Maximum Displacement: \n", MaxDisp, MaxDispX, MaxDispY, MaxDispZ, "mm\n", 1000);
        os << "\nAverage BC Displacements:\n";
        // One line per region in region order, labelled Forced0, Forced1 and so on by index, for
        // every region whatever its kind.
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

// The values of the voxel at lattice Index for the quantity in view: its coordinates, then its
// magnitude and the three per-axis components at its node.
std::string CVX_FEA::InfoString(int Index) const
{
    if (!Solved || !pEnv || !pEnv->pObj) return "";
    const CVX_Object& o = *pEnv->pObj;
    int x = 0, y = 0, z = 0;
    o.IndexToXYZ(Index, &x, &y, &z);
    int b = -1;
    // b stays -1 for an index outside the lattice or a site that is not a node; at and atf then
    // give -1, so such a voxel prints -1 scaled, e.g. -1000 mm.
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
    struct View {
        const char *Head, *MagLabel;
        const std::vector<float>* Mag;
        const std::vector<double>* PerDof;
        const char* Unit;
        double Scale;
    };
    // Indexed by ViewMode; the per-axis values come from X, ForceOut, StrainOut and F, where F
    // holds the reactions after a solve. A ViewMode outside 0-3 yields an empty text.
    const View views[4] = {{" Voxel Displacement: ", "Mag: ", &DispMag, &X, "mm\n", 1000},
                           {"Maximum Bond Force: ", "Max: ", &ForceMag, &ForceOut, "N\n", 1},
                           {"Maximum Strain: ", "Max: ", &StrainMag, &StrainOut, "\n", 1},
                           {"Maximum Reaction: ", "Max: ", &ReactionMag, &F, "N\n", 1}};
    if (ViewMode >= 0 && ViewMode < 4) {
        const View& w = views[ViewMode];
        os << w.Head << coords;
        tail(w.MagLabel, atf(*w.Mag), *w.PerDof, w.Unit, w.Scale);
    }
    return os.str();
}

