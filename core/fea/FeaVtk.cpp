// The analysis results as a VTK unstructured grid for ParaView.
#include "core/fea/FeaVtk.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <sstream>

#include "core/environment/VX_Environment.h"
#include "core/fea/VX_FEA.h"
#include "core/model/VX_Object.h"

namespace {

// Corner q of a hexahedron in VTK's order, as steps (0 or 1) along x, y, z.
constexpr int kCorner[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};

// Formats a vector as "(x, y, z)" with the stream's default precision of six significant digits,
// for the load-case lines.
std::string Triple(const Vec3D<>& v)
{
    std::ostringstream os;
    os << "(" << v.x << ", " << v.y << ", " << v.z << ")";
    return os.str();
}

// One line per region: its label, shape, place and size (workspace
// fractions), force and prescribed displacement.
std::vector<std::string> LoadCase(const CVX_Environment& Env)
{
    // Each region gives one line, including a region with no primitive, whose line then holds only
    // its label, force and displacement.
    std::vector<std::string> lines;
    for (size_t i = 0; i < Env.Regions.size(); ++i) {
        const CVX_FRegion& r = Env.Regions[i];
        std::ostringstream os;
        os << Env.RegionLabel(static_cast<int>(i));
        if (r.Prim) {
            const CPrimitive& p = *r.Prim;
            os << ", " << CPrimitive::TypeName(p.Type()) << " at " << Triple(p.Pos()) << " size " << Triple(p.Size());
            // Only cylinders and spheres get a radius; other shapes are described fully by their
            // position and size.
            if (p.Type() == CPrimitive::PRIM_CYLINDER || p.Type() == CPrimitive::PRIM_SPHERE) os << " radius " << p.Radius;
        }
        os << ", force " << Triple(r.Force) << " N, displacement " << Triple(r.Displace) << " m";
        lines.push_back(os.str());
    }
    return lines;
}

}  // namespace

// Any mismatch between the results and the object gives back a grid with no cells; WriteFeaVtu
// reads that as results that no longer fit the object.
CVtuGrid MakeFeaGrid(const CVX_FEA& Fea)
{
    CVtuGrid g;
    if (!Fea.Solved || !Fea.pEnv || !Fea.pEnv->pObj) return g;
    const CVX_Object& obj = *Fea.pEnv->pObj;
    const CVX_Lattice& lat = obj.Lattice;
    const int nx = obj.Structure.X_Voxels, ny = obj.Structure.Y_Voxels;
    // Each node owns six entries of X: three translations followed by three rotations.
    const size_t nodes = static_cast<size_t>(Fea.NumNodes());
    // the numbering must be that of this object (it is, unless the object
    // changed since the solve)
    if (Fea.VoxIndex.size() != static_cast<size_t>(obj.NumVoxels()) || Fea.X.size() < 6 * nodes) return g;
    // Voxel pitch along x, y and z: the lattice dimension scaled by each axis's adjustment factor.
    // Both branches below and the displacement step use it.
    const double pitch[3] = {lat.Lattice_Dim * lat.X_Dim_Adj, lat.Lattice_Dim * lat.Y_Dim_Adj,
                             lat.Lattice_Dim * lat.Z_Dim_Adj};

    // lattice index of every node, in node order
    std::vector<int> site(nodes, -1);
    // Inverts VoxIndex so that site[n] is the lattice index of node n; node numbers outside the
    // node count are skipped.
    for (size_t i = 0; i < Fea.VoxIndex.size(); ++i) {
        const int n = Fea.VoxIndex[i];
        if (n >= 0 && static_cast<size_t>(n) < nodes) site[static_cast<size_t>(n)] = static_cast<int>(i);
    }
    // A node left without a site would have no cell to place it, so the grid is abandoned.
    if (std::find(site.begin(), site.end(), -1) != site.end()) return g;
    g.Connectivity.resize(8 * nodes);
    if (lat.IsCubic()) {
        // Neighbours share their corners: points are the touched corners of
        // the (nx + 1) (ny + 1) (nz + 1) corner lattice, numbered in its order.
        auto key = [&](const Vec3D<int>& c, int q) {
            // Index of corner q in the corner lattice, with x varying fastest and widened to 64
            // bits against overflow. Example: nx = ny = 2, voxel (0,0,0), q = 5 gives corner
            // (1,0,1), so 1 + 3 * (0 + 3 * 1) = 10.
            return (c.x + kCorner[q][0]) + static_cast<int64_t>(nx + 1) * ((c.y + kCorner[q][1]) +
                                                                          static_cast<int64_t>(ny + 1) * (c.z + kCorner[q][2]));
        };
        std::vector<int64_t> keys;
        keys.reserve(8 * nodes);
        for (size_t n = 0; n < nodes; ++n) {
            const Vec3D<int> c = obj.IndexToXYZ(site[n]);
            for (int q = 0; q < 8; ++q) keys.push_back(key(c, q));
        }
        // Sorting and deduplicating the keys numbers the shared corners once. Example: two voxels
        // side by side along x touch 12 distinct corners, not 16.
        std::vector<int64_t> corners(keys);
        std::sort(corners.begin(), corners.end());
        corners.erase(std::unique(corners.begin(), corners.end()), corners.end());
        for (size_t k = 0; k < keys.size(); ++k)
            g.Connectivity[k] = std::lower_bound(corners.begin(), corners.end(), keys[k]) - corners.begin();
        g.Points.resize(3 * corners.size());
        const int64_t layer = static_cast<int64_t>(nx + 1) * (ny + 1);
        for (size_t p = 0; p < corners.size(); ++p) {
            const int64_t k = corners[p];
            // Decodes a key back into corner coordinates. Example: key 10 with nx = ny = 2 gives
            // layer 9, so z = 1, y = 1 / 3 = 0 and x = 10 % 3 = 1.
            const int64_t z = k / layer, y = (k % layer) / (nx + 1), x = k % (nx + 1);
            // Corner positions are integer corner coordinates times the pitch, so the lattice's
            // first corner sits at the origin.
            g.Points[3 * p] = static_cast<float>(x * pitch[0]);
            g.Points[3 * p + 1] = static_cast<float>(y * pitch[1]);
            g.Points[3 * p + 2] = static_cast<float>(z * pitch[2]);
        }
    } else {
        // Staggered lines or layers: every voxel has corners of its own.
        g.Points.resize(24 * nodes);
        for (size_t n = 0; n < nodes; ++n) {
            const Vec3D<int> c = obj.IndexToXYZ(site[n]);
            // Corners lie half a pitch either side of the voxel centre, so the line and layer
            // offsets of a staggered lattice carry over to them.
            const Vec3D<> centre = lat.VoxelPosition(c.x, c.y, c.z, true);
            for (int q = 0; q < 8; ++q) {
                const size_t p = 8 * n + static_cast<size_t>(q);
                // Every voxel has its own eight points, so the connectivity is the identity.
                g.Connectivity[p] = static_cast<int64_t>(p);
                g.Points[3 * p] = static_cast<float>(centre.x + (kCorner[q][0] - 0.5) * pitch[0]);
                g.Points[3 * p + 1] = static_cast<float>(centre.y + (kCorner[q][1] - 0.5) * pitch[1]);
                g.Points[3 * p + 2] = static_cast<float>(centre.z + (kCorner[q][2] - 0.5) * pitch[2]);
            }
        }
    }

    // the displacement of every corner: the voxel's translation and its
    // rotation about its centre, averaged over the voxels sharing it
    const size_t points = g.NumPoints();
    std::vector<double> sum(3 * points, 0.0);
    std::vector<int> count(points, 0);
    const std::vector<double>& X = Fea.X;
    // Moves each corner by u + θ × r, where r is the corner's offset from the voxel centre and
    // u[3..5] are the rotations about x, y and z. For x this is u[0] + u[4] r_z − u[5] r_y.
    for (size_t n = 0; n < nodes; ++n) {
        const double* u = &X[6 * n];
        for (int q = 0; q < 8; ++q) {
            const size_t p = static_cast<size_t>(g.Connectivity[8 * n + static_cast<size_t>(q)]);
            const double r[3] = {(kCorner[q][0] - 0.5) * pitch[0], (kCorner[q][1] - 0.5) * pitch[1],
                                 (kCorner[q][2] - 0.5) * pitch[2]};
            sum[3 * p] += u[0] + u[4] * r[2] - u[5] * r[1];
            sum[3 * p + 1] += u[1] + u[5] * r[0] - u[3] * r[2];
            sum[3 * p + 2] += u[2] + u[3] * r[1] - u[4] * r[0];
            count[p]++;
        }
    }
    std::vector<float> pointDisp(3 * points);
    for (size_t p = 0; p < points; ++p)
        for (size_t k = 0; k < 3; ++k) pointDisp[3 * p + k] = static_cast<float>(sum[3 * p + k] / std::max(1, count[p]));
    // Frees the sums before the cell arrays are built, which lowers the peak memory.
    sum = std::vector<double>();
    g.AddPointFloats("Displacement (m)", 3, pointDisp);
    g.ActivePointVectors = "Displacement (m)";

    // per node: three components of a vector of six per node, from First
    auto part = [&](const std::vector<double>& V, size_t First) {
        std::vector<float> out(3 * nodes, 0.0f);
        if (V.size() >= 6 * nodes)
            for (size_t n = 0; n < nodes; ++n)
                for (size_t k = 0; k < 3; ++k) out[3 * n + k] = static_cast<float>(V[6 * n + First + k]);
        return out;
    };
    // Each length is summed in double before it is stored as a float.
    auto magnitude = [&](const std::vector<float>& V) {
        std::vector<float> out(nodes);
        for (size_t n = 0; n < nodes; ++n)
            out[n] = static_cast<float>(std::sqrt(double(V[3 * n]) * V[3 * n] + double(V[3 * n + 1]) * V[3 * n + 1] +
                                                  double(V[3 * n + 2]) * V[3 * n + 2]));
        return out;
    };
    std::vector<int32_t> material(nodes, 0);
    // Nodes beyond the end of NodeMaterial keep material 0.
    for (size_t n = 0; n < nodes && n < Fea.NodeMaterial.size(); ++n) material[n] = Fea.NodeMaterial[n];
    g.AddCellInts("Material", material);
    // Names an array that is only added further down; it needs to exist by the time the grid is
    // written.
    g.ActiveCellScalars = "Displacement magnitude (m)";
    g.ActiveCellVectors = "Displacement (m)";
    const std::vector<float> disp = part(X, 0), rot = part(X, 3);
    g.AddCellFloats("Displacement (m)", 3, disp);
    g.AddCellFloats("Displacement magnitude (m)", 1, magnitude(disp));
    g.AddCellFloats("Rotation (rad)", 3, rot);
    g.AddCellFloats("Rotation magnitude (rad)", 1, magnitude(rot));
    // Force and strain arrays appear only when the extra results were computed and hold six values
    // per node.
    if (Fea.ComputeExtras && Fea.ForceOut.size() >= 6 * nodes) {
        // the largest force of any bond on the voxel, per axis
        const std::vector<float> force = part(Fea.ForceOut, 0);
        g.AddCellFloats("Force (N)", 3, force);
        g.AddCellFloats("Force magnitude (N)", 1, magnitude(force));
    }
    if (Fea.ComputeExtras && Fea.StrainOut.size() >= 6 * nodes) {
        const std::vector<float> strain = part(Fea.StrainOut, 0);
        g.AddCellFloats("Strain (m/m)", 3, strain);
        g.AddCellFloats("Strain magnitude (m/m)", 1, magnitude(strain));
    }
    // F holds reactions after the solve: nonzero only at fixed degrees of freedom.
    const std::vector<float> reaction = part(Fea.F, 0);
    g.AddCellFloats("Reaction (N)", 3, reaction);
    g.AddCellFloats("Reaction magnitude (N)", 1, magnitude(reaction));
    std::vector<uint8_t> fixed(nodes, 0);
    // The fixed-direction bits, as explained in the Units field.
    for (size_t n = 0; n < nodes && n < Fea.Fixed.size(); ++n) fixed[n] = Fea.Fixed[n];
    g.AddCellBytes("Fixed degrees of freedom", fixed);

    std::vector<std::string> names;
    for (const CVX_Material& m : obj.Palette) names.push_back(m.Name);
    g.AddFieldStrings("Material names", names);
    g.AddFieldStrings("Solver", {Fea.SolverSummary()});
    g.AddFieldStrings("Load case", LoadCase(*Fea.pEnv));
    g.AddFieldStrings("Units", {"SI: lengths and displacements m, rotations rad, forces N, strains m/m; "
                                "Fixed degrees of freedom: bits 1 ux, 2 uy, 4 uz, 8 rx, 16 ry, 32 rz"});
    return g;
}

// Messages are appended to Error rather than replacing it. The grid is built inside the try block,
// so running out of memory while building or writing becomes a message instead of an exception.
bool WriteFeaVtu(const CVX_FEA& Fea, const std::string& Path, const CVtuOptions& Options, std::string* Error)
{
    if (!Fea.Solved || !Fea.pEnv || !Fea.pEnv->pObj || Fea.NumNodes() <= 0) {
        if (Error) *Error += "There are no analysis results to export.\n";
        return false;
    }
    try {
        const CVtuGrid g = MakeFeaGrid(Fea);
        // Solved results with a nonzero node count that still give an empty grid mean that the
        // numbering no longer matches the object.
        if (g.NumCells() == 0) {
            if (Error) *Error += "The analysis results do not match the object any more.\n";
            return false;
        }
        return g.Write(Path, Options, Error);
    } catch (const std::bad_alloc&) {
        if (Error) *Error += "Insufficient memory. Reduce model size.\n";
        return false;
    }
}
