// CDeformMesh (see DeformMesh.h): building and binding the two skins to the
// voxels, moving them with the poses, and writing closed STL per material.

#include "core/sim/DeformMesh.h"

#include "core/mesh/Array3D.h"
#include "core/mesh/ObjectMesh.h"
#include "core/mesh/StlFormat.h"
#include "core/model/VX_Object.h"
#include "core/sim/VX_Sim.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <new>
#include <set>
#include <utility>

namespace {

// Appends Message to the caller's text when a sink is given, so a caller may pass null to drop
// messages; messages accumulate after any earlier text.
void AppendError(std::string* Error, const std::string& Message)
{
    if (Error) *Error += Message;
}

// Each byte goes through unsigned char before tolower, so bytes above 127 are not passed as
// negative values; used for the ".stl" suffix test and for the case-folded set of taken file
// names.
std::string Lower(std::string s)
{
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Box corner c of a voxel: bit 0 takes the +z side, bit 1 +y, bit 2 +x.
// Faces in export order +z, -z, +x, -x, +y, -y, each as a corner loop that
// runs counter-clockwise seen from outside, with the step to the neighbour
// across it.
const int kFaceCorners[6][4] = {{1, 5, 7, 3}, {0, 2, 6, 4}, {4, 6, 7, 5}, {0, 1, 3, 2}, {2, 3, 7, 6}, {0, 4, 5, 1}};
// Row f is the step to the neighbour across face f of kFaceCorners: row 2 (+x) steps (1, 0, 0),
// and its corners 4, 6, 7, 5 all have bit 2 set, so they lie on the +x side.
const int kFaceStep[6][3] = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};

Vec3D<> HalfPitch(const CVX_Lattice& L)
{
    // Half the site extent on each axis, the lattice dimension scaled by that axis's adjust
    // factor; an adjust factor of 2 on y doubles only the y half.
    return Vec3D<>(L.Lattice_Dim * L.X_Dim_Adj / 2, L.Lattice_Dim * L.Y_Dim_Adj / 2, L.Lattice_Dim * L.Z_Dim_Adj / 2);
}

// The nominal box of a voxel: centre plus or minus half the site size.
std::array<Vec3D<>, 8> NominalCorners(const CVX_Object& Obj, int Index)
{
    const Vec3D<> centre = Obj.VoxelPosition(Index, true);
    const Vec3D<> half = HalfPitch(Obj.Lattice);
    std::array<Vec3D<>, 8> corner;
    // Corner c takes the plus half on an axis whose bit is set: c = 5 (bits 4 and 1) gives centre
    // + (hx, -hy, hz).
    for (int c = 0; c < 8; ++c)
        corner[static_cast<size_t>(c)] = centre + Vec3D<>(c & 4 ? half.x : -half.x, c & 2 ? half.y : -half.y,
                                                           c & 1 ? half.z : -half.z);
    return corner;
}

// Rest place of lattice corner (i, j, k): the low corner of site (i, j, k)
// (which may lie one past the last site).
Vec3D<> RestCorner(const CVX_Lattice& L, int i, int j, int k)
{
    // The position flag is true only for a non-cubic lattice. Subtracting the half pitch turns a
    // site position into its low corner, so corner (i + 1, j, k) of a voxel is the low corner of
    // the next site along x.
    return L.VoxelPosition(i, j, k, !L.IsCubic()) - HalfPitch(L);
}

// Leaf is the leaf material of every voxel (0 for empty ones).
void AddCube(const CVX_Object& Obj, const std::vector<int>& Leaf, int Index, int Material,
             const std::array<Vec3D<>, 8>& corner, CMesh* Out)
{
    const Vec3D<int> p = Obj.IndexToXYZ(Index);
    for (int f = 0; f < 6; ++f) {
        // Outside the workspace counts as empty (IndexOf gives -1 there).
        const int n = Obj.IndexOf(p.x + kFaceStep[f][0], p.y + kFaceStep[f][1], p.z + kFaceStep[f][2]);
        // A face is skipped only when the neighbour has the same leaf material. A face toward
        // another material is kept, so it is written to both materials' files and each file
        // encloses its own voxels.
        if (n >= 0 && Leaf[static_cast<size_t>(n)] == Material) continue;
        const int* q = kFaceCorners[f];
        const auto& c = corner;
        // The face is split along the diagonal q0 to q2. Both triangles keep the loop's
        // counter-clockwise order, so their normals point out of the voxel.
        Out->AddFacet(c[static_cast<size_t>(q[0])], c[static_cast<size_t>(q[1])], c[static_cast<size_t>(q[2])]);
        Out->AddFacet(c[static_cast<size_t>(q[0])], c[static_cast<size_t>(q[2])], c[static_cast<size_t>(q[3])]);
    }
}

// Latitude-longitude sphere in steps of pi/12; the pole rows lose the
// triangle whose two corners coincide at the pole.
void AddSphere(const Vec3D<>& Centre, double Radius, CMesh* Out)
{
    // Rings cover phi from 0 to pi in 12 steps, and sectors cover theta from 0 to 2 pi in 24
    // steps, both of pi/12.
    const int rings = 12, sectors = 24;
    const double step = std::acos(-1.0) / 12;
    auto at = [&](int j, int k) {
        const double phi = j * step, theta = k * step;
        return Centre + Vec3D<>(std::sin(phi) * std::cos(theta), std::sin(phi) * std::sin(theta), std::cos(phi)) * Radius;
    };
    for (int j = 0; j < rings; ++j)
        for (int k = 0; k < sectors; ++k) {
            // For j = 11, (j + 1) * step is pi, so at(j + 1, k) and at(j + 1, k + 1) meet at the
            // lower pole and this triangle would have no area.
            if (std::fabs(std::sin((j + 1) * step)) >= 1e-6) Out->AddFacet(at(j, k), at(j + 1, k), at(j + 1, k + 1));
            // For j = 0, at(j, k) and at(j, k + 1) meet at the upper pole, so only the first
            // triangle of that row is emitted.
            if (std::fabs(std::sin(j * step)) >= 1e-6) Out->AddFacet(at(j, k), at(j + 1, k + 1), at(j, k + 1));
        }
}

}  // namespace

void CaptureVoxelPoses(const CVX_Sim& Sim, std::vector<CVoxelPose>* Poses)
{
    // Poses is indexed by simulated index, one entry per element of Sim.Voxels; entries already
    // present are overwritten.
    Poses->resize(Sim.Voxels.size());
    for (size_t i = 0; i < Sim.Voxels.size(); ++i) {
        const CVXS_SimVoxel& v = Sim.Voxels[i];
        CVoxelPose& p = (*Poses)[i];
        p.Pos = v.Pos;
        p.Orientation = v.Orientation;
        // The six extents are copied in the order of the source array.
        std::copy(v.Corner, v.Corner + 6, p.Corner);
        p.Size = v.Size;
        p.NominalSize = v.NominalSize;
    }
}

void CDeformMesh::Clear()
{
    // Resetting Sim to null makes UpdatePositions do nothing until a build succeeds again.
    Mesh.Clear();
    Links.clear();
    CornerLinks.clear();
    CornerIndices.clear();
    FacetOwner.clear();
    LatticeToSim.clear();
    Sim = nullptr;
    View = nullptr;
    Nx = Ny = Nz = 0;
}

bool CDeformMesh::BuildVoxelSurface(const CVX_Sim& S, const CVXS_SimView* V)
{
    // Clearing first means that every failing return leaves an empty skin.
    Clear();
    const CVX_Object& obj = S.LocalObject;
    const CVX_Structure& st = obj.Structure;
    const size_t sites = S.LatticeToSim.size();
    // LatticeToSim must hold exactly one entry per site of the structure, because the filled test
    // below indexes it directly.
    if (!S.Imported || S.Voxels.empty() || st.X_Voxels <= 0 || st.Y_Voxels <= 0 || st.Z_Voxels <= 0 ||
        sites != static_cast<size_t>(st.X_Voxels) * static_cast<size_t>(st.Y_Voxels) * static_cast<size_t>(st.Z_Voxels))
        return false;
    Nx = st.X_Voxels;
    Ny = st.Y_Voxels;
    Nz = st.Z_Voxels;
    const CVX_Lattice& L = obj.Lattice;
    auto filled = [&](int x, int y, int z) {
        if (x < 0 || y < 0 || z < 0 || x >= Nx || y >= Ny || z >= Nz) return false;
        // Site index is x + Nx (y + Ny z). Sites outside the lattice count as empty, so faces on
        // the workspace boundary are open.
        return S.LatticeToSim[static_cast<size_t>(x) + static_cast<size_t>(Nx) * (y + static_cast<size_t>(Ny) * z)] >= 0;
    };
    try {
        // faces +x, -x, +y, -y, +z, -z as rows of the export's table
        const int faceRow[6] = {2, 3, 4, 5, 0, 1};
        std::vector<std::pair<int64_t, CVoxLink>> links;  // (corner, link), voxel by voxel
        std::vector<std::array<int64_t, 3>> tris;         // facets over corner indices
        std::vector<std::pair<int64_t, int64_t>> lines;
        links.reserve(8 * S.Voxels.size());
        for (size_t v = 0; v < S.Voxels.size() && v < S.SimToLattice.size(); ++v) {
            const int site = S.SimToLattice[v];
            const Vec3D<int> p = obj.IndexToXYZ(site);
            const Vec3D<>& centre = S.Voxels[v].StartPos;
            int64_t corner[8];
            for (int c = 0; c < 8; ++c) {
                // Bit 2 picks x + 1, bit 1 y + 1 and bit 0 z + 1, as in kFaceCorners; c = 6 gives
                // corner (p.x + 1, p.y + 1, p.z).
                const int i = p.x + (c >> 2 & 1), j = p.y + (c >> 1 & 1), k = p.z + (c & 1);
                corner[c] = CornerIndex(i, j, k);
                CVoxLink link;
                link.LatticeIndex = site;
                link.CornerType = c;
                // The offset is from the voxel's start position to its rest corner. VertexPosition
                // scales it by the box extents on that corner's sides.
                link.Offset = RestCorner(L, i, j, k) - centre;
                links.emplace_back(corner[c], link);
            }
            bool open[6];
            for (int f = 0; f < 6; ++f) {
                const int* step = kFaceStep[faceRow[f]];
                open[f] = !filled(p.x + step[0], p.y + step[1], p.z + step[2]);
                if (!open[f]) continue;
                const int* q = kFaceCorners[faceRow[f]];
                // Triangles and placeholder facets are pushed in step, so tris[f] holds the
                // corners of Mesh.Facets[f]; vertex indices are filled in once the corner table
                // exists.
                tris.push_back({corner[q[0]], corner[q[1]], corner[q[2]]});
                tris.push_back({corner[q[0]], corner[q[2]], corner[q[3]]});
                for (int t = 0; t < 2; ++t) {
                    FacetOwner.push_back(static_cast<int>(v));
                    Mesh.Facets.emplace_back();
                    Mesh.Facets.back().Name = site;
                }
            }
            // An edge along one axis lies between the two faces normal to the
            // other axes on the sides its corners take; it is outlined when
            // either face is open.
            for (int c = 0; c < 8; ++c)
                for (int axisBit = 1; axisBit <= 4; axisBit <<= 1) {
                    // Each edge of a voxel is visited once, from its low corner. An edge shared
                    // with a neighbour is listed by both voxels and merged by the sort and unique
                    // below.
                    if (c & axisBit) continue;  // each edge once, from its low end
                    bool show = false;
                    for (int other = 1; other <= 4; other <<= 1) {
                        if (other == axisBit) continue;
                        const int axis = other == 4 ? 0 : other == 2 ? 1 : 2;  // x, y, z
                        // For the z edge from c = 0, the others are x (bit 4, clear) and y (bit 2,
                        // clear). That edge is therefore shown when open[1] (-x) or open[3] (-y)
                        // holds.
                        show = show || open[2 * axis + ((c & other) ? 0 : 1)];
                    }
                    if (show) lines.emplace_back(corner[c], corner[c | axisBit]);
                }
        }
        // Each pair runs from the lower to the higher corner index, because CornerIndex grows with
        // every coordinate. Duplicates from neighbouring voxels are therefore equal pairs, and
        // unique removes them after sorting.
        std::sort(lines.begin(), lines.end());
        lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
        // each corner's links in voxel order
        std::stable_sort(links.begin(), links.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        // After the stable sort, each distinct corner index starts a new group. CornerIndices ends
        // up ascending without repeats, and CornerLinks runs parallel to it.
        for (const auto& l : links) {
            if (CornerIndices.empty() || CornerIndices.back() != l.first) {
                CornerIndices.push_back(l.first);
                CornerLinks.emplace_back();
            }
            CornerLinks.back().push_back(l.second);
        }

        // Corners inside the object (eight carriers) are no part of the surface.
        std::vector<int> vertexOf(CornerIndices.size(), -1);
        for (size_t g = 0; g < CornerIndices.size(); ++g) {
            // Eight links mean all eight voxels around the corner exist. Every corner of an open
            // face lacks the empty neighbour across it, so it has fewer links and gets a vertex;
            // no facet or line is left with -1.
            if (CornerLinks[g].size() == 8) continue;
            const int64_t ci = CornerIndices[g];
            // This inverts CornerIndex. With Nx = Ny = 2, ci = 13 gives i = 13 % 3 = 1, j = 13 / 3
            // % 3 = 1 and k = 13 / 9 = 1.
            const int i = static_cast<int>(ci % (Nx + 1));
            const int j = static_cast<int>(ci / (Nx + 1) % (Ny + 1));
            const int k = static_cast<int>(ci / (static_cast<int64_t>(Nx + 1) * (Ny + 1)));
            vertexOf[g] = static_cast<int>(Mesh.Vertices.size());
            CVertex vx;
            vx.Position = RestCorner(L, i, j, k);
            vx.Color = CColor(1, 1, 1, 1);
            Mesh.Vertices.push_back(vx);
            // Links stays parallel to Mesh.Vertices.
            Links.push_back(CornerLinks[g]);
        }
        auto vertex = [&](int64_t Corner) {
            // Every corner looked up here was inserted from the same voxels, so lower_bound lands
            // on an exact match.
            const auto it = std::lower_bound(CornerIndices.begin(), CornerIndices.end(), Corner);
            return vertexOf[static_cast<size_t>(it - CornerIndices.begin())];
        };
        for (size_t f = 0; f < tris.size(); ++f)
            for (int c = 0; c < 3; ++c) Mesh.Facets[f].Vi[c] = vertex(tris[f][static_cast<size_t>(c)]);
        for (const auto& l : lines) Mesh.Lines.emplace_back(vertex(l.first), vertex(l.second));
    } catch (const std::bad_alloc&) {
        // Clearing drops the partly filled mesh, links and corner table, so an allocation failure
        // leaves the same empty state as the other failures.
        Clear();
        return false;
    }
    Mesh.DrawSmooth = false;
    Mesh.InvalidateCache();
    // Normals and bounds are computed only after every facet has its vertex indices.
    Mesh.CalcFaceNormals();
    Mesh.UpdateBoundingBox();
    // Copying the map lets later updates run without reading S. Sim and View are kept only to mark
    // that a simulation is followed.
    LatticeToSim = S.LatticeToSim;
    Sim = &S;
    View = V;
    return true;
}

const std::vector<CVoxLink>* CDeformMesh::LinksOfCorner(int64_t Index) const
{
    // This is a binary search over the ascending CornerIndices; it returns null when no voxel
    // touched the corner.
    const auto it = std::lower_bound(CornerIndices.begin(), CornerIndices.end(), Index);
    if (it == CornerIndices.end() || *it != Index) return nullptr;
    return &CornerLinks[static_cast<size_t>(it - CornerIndices.begin())];
}

namespace {

// Links every vertex of Mesh to the occupied sites near it. Distances are
// measured in pitches per axis, so a stretched lattice binds as a cubic one
// does: a vertex takes every site centre closer than 1.5 pitches, weighted
// the nearer the more.
void BindVertices(const CVX_Lattice& L, int Nx, int Ny, int Nz, const std::vector<Vec3D<>>& SiteCoords,
                  const std::vector<int>& Occupied, const std::vector<Vec3D<>>& Centres, const CMesh& Mesh,
                  std::vector<std::vector<CVoxLink>>* Links)
{
    // Distances are divided by this pitch axis by axis, so 1.5 means one and a half sites on every
    // axis.
    const Vec3D<> pitch(L.Lattice_Dim * L.X_Dim_Adj, L.Lattice_Dim * L.Y_Dim_Adj, L.Lattice_Dim * L.Z_Dim_Adj);
    // Offsets shift sites by up to a pitch, so look one site further.
    const int reach = L.IsCubic() ? 1 : 2;
    // assign replaces the links of any earlier binding, one empty list per vertex.
    Links->assign(Mesh.Vertices.size(), {});
    for (size_t v = 0; v < Mesh.Vertices.size(); ++v) {
        const Vec3D<>& pos = Mesh.Vertices[v].Position;
        // This is the vertex position in site units, with site i's centre at i on each axis.
        const Vec3D<>& q = SiteCoords[v];
        // clamped first, so no far-off (or NaN) vertex overflows the window
        auto nearest = [reach](double c, int n) {
            // With reach 1 and n = 10, c = 1e9 clamps to 12. Its window 11 to 13 then lies wholly
            // above site 9, so the loops below run zero times instead of overflowing an int.
            return CVX_Lattice::Trunc(std::floor(std::clamp(c, -2.0 - reach, n + 1.0 + reach) + 0.5));
        };
        const int ci = nearest(q.x, Nx), cj = nearest(q.y, Ny), ck = nearest(q.z, Nz);
        for (int k = std::max(0, ck - reach); k <= std::min(Nz - 1, ck + reach); ++k)
            for (int j = std::max(0, cj - reach); j <= std::min(Ny - 1, cj + reach); ++j)
                for (int i = std::max(0, ci - reach); i <= std::min(Nx - 1, ci + reach); ++i) {
                    const int site = i + Nx * (j + Ny * k);
                    const int slot = Occupied[static_cast<size_t>(site)];
                    if (slot < 0) continue;
                    const Vec3D<> d = pos - Centres[static_cast<size_t>(slot)];
                    const double dn = Vec3D<>(d.x / pitch.x, d.y / pitch.y, d.z / pitch.z).Length();
                    // The negated test also rejects a NaN distance. The weight falls linearly from
                    // 1 at a centre to 0 at 1.5 pitches, so dn = 0.75 gives 0.5.
                    if (!(dn < 1.5)) continue;
                    CVoxLink link;
                    // CornerType stays -1, so VertexPosition scales this offset uniformly by the
                    // voxel's size ratio.
                    link.LatticeIndex = site;
                    link.Offset = d;
                    link.Weight = (1.5 - dn) / 1.5;
                    (*Links)[v].push_back(link);
                }
    }
}

}  // namespace

bool CDeformMesh::BuildSmoothSurface(const CVX_Sim& S, const CVXS_SimView* V, std::string* Error)
{
    Clear();
    const CVX_Object& obj = S.LocalObject;
    const CVX_Structure& st = obj.Structure;
    const size_t sites = S.LatticeToSim.size();
    if (!S.Imported || S.Voxels.empty() || st.X_Voxels <= 0 || st.Y_Voxels <= 0 || st.Z_Voxels <= 0 ||
        sites != static_cast<size_t>(st.X_Voxels) * static_cast<size_t>(st.Y_Voxels) * static_cast<size_t>(st.Z_Voxels)) {
        AppendError(Error, "No simulated voxels to cover.\n");
        return false;
    }
    Nx = st.X_Voxels;
    Ny = st.Y_Voxels;
    Nz = st.Z_Voxels;
    CArray3Df occupancy;
    // Resize reports its own failure into Error.
    if (!occupancy.Resize(Nx, Ny, Nz, 0.0f, Error)) return false;
    for (size_t i = 0; i < sites; ++i)
        if (S.LatticeToSim[i] >= 0) occupancy.Data()[i] = 1.0f;
    std::vector<Vec3D<>> coords;
    // coords receives each vertex's position in site units, which BindVertices uses to find nearby
    // sites.
    if (!MakeLatticeSmoothMesh(obj.Lattice, occupancy, &Mesh, Error, &coords)) {
        Clear();
        return false;
    }
    std::vector<Vec3D<>> centres(S.Voxels.size());
    for (size_t v = 0; v < S.Voxels.size(); ++v) centres[v] = S.Voxels[v].StartPos;
    // Each entry of S.LatticeToSim is the simulated index of that site, and so the slot of its
    // centre in centres; -1 marks an empty site.
    BindVertices(obj.Lattice, Nx, Ny, Nz, coords, S.LatticeToSim, centres, Mesh, &Links);
    // FacetOwner stays empty here, so UpdatePositions colours vertices only.
    Mesh.DrawSmooth = true;
    LatticeToSim = S.LatticeToSim;
    Sim = &S;
    View = V;
    return true;
}

bool CDeformMesh::BindToObject(const CVX_Object& Object, const CMesh& Surface)
{
    Clear();
    const CVX_Structure& st = Object.Structure;
    // Sim stays null after Clear, so a skin bound here is never moved by UpdatePositions.
    if (st.X_Voxels <= 0 || st.Y_Voxels <= 0 || st.Z_Voxels <= 0 || !LatticeUsable(Object.Lattice)) return false;
    Nx = st.X_Voxels;
    Ny = st.Y_Voxels;
    Nz = st.Z_Voxels;
    Mesh = Surface;
    // the site under each vertex: its place in the workspace times the counts
    const Vec3D<> ws = Object.Lattice.WorkspaceSize(Nx, Ny, Nz);
    std::vector<Vec3D<>> coords(Mesh.Vertices.size());
    for (size_t v = 0; v < coords.size(); ++v) {
        const Vec3D<>& p = Mesh.Vertices[v].Position;
        // With ws.x = 10, Nx = 10 and p.x = 0.5, the result is 0.5 / 10 * 10 - 0.5 = 0, the centre
        // of site 0.
        coords[v] = Vec3D<>(p.x / ws.x * Nx - 0.5, p.y / ws.y * Ny - 0.5, p.z / ws.z * Nz - 0.5);
    }
    const int n = Object.NumVoxels();
    std::vector<int> occupied(static_cast<size_t>(n), -1);
    std::vector<Vec3D<>> centres;
    for (int i = 0; i < n; ++i)
        if (Object.VoxelValue(i) != 0) {
            // Occupied sites get consecutive slots into centres; empty ones keep -1.
            occupied[static_cast<size_t>(i)] = static_cast<int>(centres.size());
            centres.push_back(Object.VoxelPosition(i, !Object.Lattice.IsCubic()));
        }
    BindVertices(Object.Lattice, Nx, Ny, Nz, coords, occupied, centres, Mesh, &Links);
    return true;
}

Vec3D<> CDeformMesh::VertexPosition(const std::vector<CVoxLink>& VertexLinks, const std::vector<CVoxelPose>& Poses,
                                    const Vec3D<>& Rest) const
{
    Vec3D<> sum;
    double weights = 0;
    for (const CVoxLink& l : VertexLinks) {
        // Links to a site outside the bound lattice, or to a site with no simulated voxel, add
        // nothing to the mean.
        if (l.LatticeIndex < 0 || static_cast<size_t>(l.LatticeIndex) >= LatticeToSim.size()) continue;
        const int s = LatticeToSim[static_cast<size_t>(l.LatticeIndex)];
        if (s < 0 || static_cast<size_t>(s) >= Poses.size()) continue;
        const CVoxelPose& p = Poses[static_cast<size_t>(s)];
        Vec3D<> local = l.Offset;
        if (l.CornerType >= 0) {
            // the rest offset stretched as the box is on that side
            const double h = p.NominalSize / 2;
            if (h > 0) {
                // A set bit picks the positive-side extent Corner[0..2], and a clear bit the
                // negated negative-side extent Corner[3..5]. Each is divided by half the nominal
                // size.
                local.x *= (l.CornerType & 4 ? p.Corner[0] : -p.Corner[3]) / h;
                local.y *= (l.CornerType & 2 ? p.Corner[1] : -p.Corner[4]) / h;
                local.z *= (l.CornerType & 1 ? p.Corner[2] : -p.Corner[5]) / h;
            }
        } else if (p.NominalSize > 0) {
            // A free offset scales uniformly: size 1.1 against nominal 1 stretches it by 1.1.
            local = local * (p.Size / p.NominalSize);
        }
        // The scaled offset is rotated by the voxel's orientation, added to its position and
        // weighted.
        sum += (p.Pos + p.Orientation.Rotate(local)) * l.Weight;
        weights += l.Weight;
    }
    // A weight sum of zero or a non-finite one, including the case where no link counted, keeps
    // the vertex at Rest.
    if (!(std::fabs(weights) > 0) || !std::isfinite(weights)) return Rest;
    return sum / weights;
}

void CDeformMesh::UpdatePositions(const std::vector<CVoxelPose>& Poses, const std::vector<CColor>* VoxelColors)
{
    // A skin bound to a design only, or cleared, has Sim null and is left untouched.
    if (!Sim) return;
    const size_t n = std::min(Mesh.Vertices.size(), Links.size());
    const bool colour = VoxelColors && !VoxelColors->empty();
    for (size_t v = 0; v < n; ++v) {
        CVertex& vx = Mesh.Vertices[v];
        // Position stays at rest and only DrawOffset changes, so repeated updates never accumulate
        // drift.
        vx.DrawOffset = VertexPosition(Links[v], Poses, vx.Position) - vx.Position;
        if (!colour) continue;
        double r = 0, g = 0, b = 0, w = 0;
        for (const CVoxLink& l : Links[v]) {
            if (l.LatticeIndex < 0 || static_cast<size_t>(l.LatticeIndex) >= LatticeToSim.size()) continue;
            const int s = LatticeToSim[static_cast<size_t>(l.LatticeIndex)];
            if (s < 0 || static_cast<size_t>(s) >= VoxelColors->size()) continue;
            const CColor& c = (*VoxelColors)[static_cast<size_t>(s)];
            r += c.r * l.Weight;
            g += c.g * l.Weight;
            b += c.b * l.Weight;
            w += l.Weight;
        }
        // With no counted link, w stays 0 and the vertex keeps its previous colour.
        if (w > 0) vx.Color = CColor(r / w, g / w, b / w, 1.0);
    }
    // Only BuildVoxelSurface fills FacetOwner, one entry per facet; the size test skips smooth and
    // design-bound skins.
    if (colour && FacetOwner.size() == Mesh.Facets.size())
        for (size_t f = 0; f < FacetOwner.size(); ++f) {
            const size_t s = static_cast<size_t>(FacetOwner[f]);
            if (s < VoxelColors->size()) Mesh.Facets[f].Color = (*VoxelColors)[s];
        }
    Mesh.CalcFaceNormals();
    // Vertex normals matter only for smooth shading, so a flat voxel surface skips them.
    if (Mesh.DrawSmooth) Mesh.CalcVertNormals();
}

std::string CDeformMesh::MaterialFilePath(const std::string& Path, const std::string& MaterialName)
{
    std::string name = MaterialName;
    for (char& c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        // Control characters, DEL and the listed reserved characters become '_': "A/B" turns into
        // "A_B".
        if (u < 0x20 || u == 0x7F || std::string("/\\:*?\"<>|").find(c) != std::string::npos) c = '_';
    }
    const size_t n = Path.size();
    // The suffix keeps its case: "out.STL" with "Steel" gives "out_Steel.STL", and "out" gives
    // "out_Steel.stl".
    if (n >= 4 && Lower(Path.substr(n - 4)) == ".stl") return Path.substr(0, n - 4) + "_" + name + Path.substr(n - 4);
    return Path + "_" + name + ".stl";
}

bool CDeformMesh::ExportSTL(const std::string& Path, const CVX_Object& Object, bool Deformed, std::string* Error,
                            std::vector<std::string>* Written, const std::vector<CVoxelPose>* Poses,
                            double MetresPerUnit) const
{
    if (Path.empty()) {
        AppendError(Error, "No file name given for the STL export.\n");
        return false;
    }
    // The negated test also rejects NaN.
    if (!(MetresPerUnit > 0) || !std::isfinite(MetresPerUnit)) {
        AppendError(Error, "The unit of an STL export must be a positive length.\n");
        return false;
    }
    const int shape = Object.Voxel.Shape;
    if (shape != CVX_Voxel::BOX && shape != CVX_Voxel::SPHERE) {
        AppendError(Error, "Only cube and sphere voxels can be exported as STL.\n");
        return false;
    }
    if (Deformed) {
        const CVX_Structure& st = Object.Structure;
        // A deformed export needs a voxel surface built for this object's lattice.
        // BuildSmoothSurface leaves CornerLinks empty, so a smooth skin fails here.
        if (!Sim || !Poses || LatticeToSim.size() != static_cast<size_t>(Object.NumVoxels()) || st.X_Voxels != Nx ||
            st.Y_Voxels != Ny || st.Z_Voxels != Nz || CornerLinks.empty() || CornerLinks.size() != CornerIndices.size()) {
            AppendError(Error, "A deformed STL export needs a running simulation.\n");
            return false;
        }
    }

    // Voxels by leaf material, in lattice order: a printer needs the basic
    // materials that dithers and structure materials place, not the compound.
    const int numMaterials = static_cast<int>(Object.Palette.size());
    std::vector<std::vector<int>> voxelsOf(static_cast<size_t>(numMaterials));
    // Empty voxels keep leaf 0, which AddCube never matches for a material from 1 up, so faces
    // toward them are always emitted.
    std::vector<int> leaf(static_cast<size_t>(std::max(Object.NumVoxels(), 0)), 0);
    for (int i = 0; i < Object.NumVoxels(); ++i) {
        if (Object.VoxelValue(i) <= 0) continue;
        const int m = Object.ResolveLeafMaterial(i);
        leaf[static_cast<size_t>(i)] = m;
        // Material 0 and leaf ids outside the palette get no file.
        if (m >= 1 && m < numMaterials) voxelsOf[static_cast<size_t>(m)].push_back(i);
    }

    std::set<std::string> taken;  // case-folded, as file systems may fold case
    bool ok = true;
    for (int m = 1; m < numMaterials; ++m) {
        const std::vector<int>& voxels = voxelsOf[static_cast<size_t>(m)];
        if (voxels.empty()) continue;
        const std::string& name = Object.Palette[static_cast<size_t>(m)].Name;
        std::string file = MaterialFilePath(Path, name);
        // "Rubber" and "rubber" both fold to "out_rubber.stl", so the second material is written
        // to "out_Rubber_2.stl" instead.
        for (int copy = 2; taken.count(Lower(file)); ++copy) file = MaterialFilePath(Path, name + "_" + std::to_string(copy));
        taken.insert(Lower(file));

        CMesh mesh;
        for (int i : voxels) {
            if (shape == CVX_Voxel::BOX) {
                // Nominal corners come first, so a corner without links stays at its design place.
                std::array<Vec3D<>, 8> corner = NominalCorners(Object, i);
                if (Deformed) {
                    const Vec3D<int> p = Object.IndexToXYZ(i);
                    for (int c = 0; c < 8; ++c) {
                        const std::vector<CVoxLink>* links =
                            LinksOfCorner(CornerIndex(p.x + (c >> 2 & 1), p.y + (c >> 1 & 1), p.z + (c & 1)));
                        if (links)
                            corner[static_cast<size_t>(c)] = VertexPosition(*links, *Poses, corner[static_cast<size_t>(c)]);
                    }
                }
                AddCube(Object, leaf, i, m, corner, &mesh);
            } else {
                Vec3D<> centre = Object.VoxelPosition(i, true);
                const int s = Deformed ? LatticeToSim[static_cast<size_t>(i)] : -1;
                // The earlier check guarantees Poses is non-null whenever Deformed holds.
                if (s >= 0 && static_cast<size_t>(s) < Poses->size()) centre = (*Poses)[static_cast<size_t>(s)].Pos;
                AddSphere(centre, Object.Lattice.Lattice_Dim / 2.01, &mesh);
            }
        }
        // Coordinates are in metres, so MetresPerUnit 0.001 multiplies them by 1000 and the file
        // is in millimetres.
        if (MetresPerUnit != 1.0) mesh.Scale(Vec3D<>(1 / MetresPerUnit, 1 / MetresPerUnit, 1 / MetresPerUnit));
        mesh.CalcFaceNormals();
        // A failed write marks the export as failed but the remaining materials are still written;
        // Written lists only the files that succeeded.
        if (!WriteStl(mesh, file, true, false, Error)) {
            ok = false;
            continue;
        }
        if (Written) Written->push_back(file);
    }
    return ok;
}
