// The document-level mesh operations (see ObjectMesh.h), built on the
// importer, the voxelizer and CMesh's marching cubes.

#include "core/mesh/ObjectMesh.h"

#include "core/mesh/Array3D.h"
#include "core/mesh/ImportedMesh.h"
#include "core/mesh/Mesh.h"
#include "core/mesh/Voxelize.h"
#include "core/model/VX_Object.h"

#include <algorithm>
#include <cfloat>
#include <sstream>
#include <vector>
#include <cmath>

namespace {

void AppendError(std::string* Error, const std::string& Message)
{
    if (Error) *Error += Message;
}


// Voxels per axis that cover Size at the given pitches, at least one (a flat
// mesh still has a layer of cells to lie in); a NaN size gives 0 and a huge
// one saturates, so the structure's own limits refuse it. The size is
// single precision, so a 4 mm part measures 4.0000002 mm: the quotient is
// rounded up only past a relative 1e-6, else it would get a fifth voxel.
bool ResizeToCover(CVX_Object& Obj, const Vec3D<float>& Size, std::string* Error)
{
    const CVX_Lattice& L = Obj.Lattice;
    auto count = [&L](float s, double adj) {
        const double q = s / (L.Lattice_Dim * adj);
        if (!(q >= 0)) return 0;
        return std::max(1, CVX_Lattice::Trunc(std::ceil(q - std::fabs(q) * 1e-6)));
    };
    return Obj.Structure.Resize(count(Size.x, L.X_Dim_Adj), count(Size.y, L.Y_Dim_Adj), count(Size.z, L.Z_Dim_Adj), 0,
                                Error);
}

size_t TriangleCount(const CImportedMesh& Mesh)
{
    size_t n = 0;
    for (const CImportedSubMesh& p : Mesh.Parts) n += p.NumTriangles();
    return n;
}

}  // namespace

const CImportedMesh* LoadedMesh(const CVX_Object& Obj)
{
    const CImportedMesh* m = Obj.ImportedMesh.get();
    return m && m->Loaded && !m->Parts.empty() ? m : nullptr;
}

std::string MeshInfo(const CVX_Object& Obj)
{
    const CImportedMesh* m = LoadedMesh(Obj);
    if (!m) return CVX_Object::MeshInfo(0, Vec3D<>());
    const Vec3D<float> size = MeshExtent(*m);
    return CVX_Object::MeshInfo(static_cast<unsigned>(TriangleCount(*m)), Vec3D<>(size.x, size.y, size.z));
}

const CMeshUnit kMeshUnits[4] = {{"m", 1.0}, {"cm", 0.01}, {"mm", 0.001}, {"in", 0.0254}};

bool MeshUnitByName(const std::string& Name, double* Metres)
{
    for (const CMeshUnit& u : kMeshUnits)
        if (Name == u.Name) {
            *Metres = u.Metres;
            return true;
        }
    return false;
}

bool LatticeUsable(const CVX_Lattice& Lattice, std::string* Error)
{
    // Checked in single precision as well: the voxelizer works in floats,
    // where a tiny pitch becomes 0.
    for (double adj : {Lattice.X_Dim_Adj, Lattice.Y_Dim_Adj, Lattice.Z_Dim_Adj}) {
        const double pitch = Lattice.Lattice_Dim * adj;
        const float single = static_cast<float>(pitch);
        if (!(Lattice.Lattice_Dim > 0) || !(adj > 0)) {
            AppendError(Error, "The lattice dimension and the pitch factors must be greater than 0.\n");
            return false;
        }
        if (!std::isfinite(pitch) || !(single > 0.0f) || !std::isfinite(single)) {
            std::ostringstream os;
            os << "The voxel pitch " << pitch << " m is out of range (" << FLT_MIN << " to " << FLT_MAX << " m).\n";
            AppendError(Error, os.str());
            return false;
        }
    }
    return true;
}

bool LoadMeshFile(const std::string& Path, CImportedMesh* Mesh, std::string* Error)
{
    Mesh->Clear();
    Mesh->Loaded = false;
    if (!Mesh->Load(Path, Error)) return false;
    if (TriangleCount(*Mesh) == 0) {
        Mesh->Clear();
        Mesh->Loaded = false;
        AppendError(Error, "No triangles in " + Path + "\n");
        return false;
    }
    Mesh->Loaded = true;
    return true;
}

Vec3D<float> MeshExtent(const CImportedMesh& Mesh)
{
    bool any = false;
    Vec3D<float> lo, hi;
    for (const CImportedSubMesh& p : Mesh.Parts) {
        const uint32_t n = p.UsableVertices();
        for (uint32_t v = 0; v < n; ++v) {
            const Vec3D<float> q(p.Positions[3 * size_t(v)], p.Positions[3 * size_t(v) + 1], p.Positions[3 * size_t(v) + 2]);
            if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z)) continue;
            if (!any) lo = hi = q;
            lo = Vec3D<float>(std::min(lo.x, q.x), std::min(lo.y, q.y), std::min(lo.z, q.z));
            hi = Vec3D<float>(std::max(hi.x, q.x), std::max(hi.y, q.y), std::max(hi.z, q.z));
            any = true;
        }
    }
    return hi - lo;
}

bool PlaceImportedMesh(CVX_Object& Obj, CImportedMesh Mesh, double MetresPerUnit, double LatticeDim,
                       std::string* Error)
{
    Obj.Clear();
    Obj.ImportedMesh.reset(new CImportedMesh(std::move(Mesh)));
    CImportedMesh& M = *Obj.ImportedMesh;
    M.Loaded = true;
    Obj.ShowVoxels = false;
    Obj.ShowMesh = true;

    // Move all parts by the same offset, so they keep their places relative
    // to each other, and only then scale, in double precision: in the file's
    // own unit round numbers are exact (a 10 mm cube spans 0 to 10), and a
    // single-precision scale would push its far faces past the 10th cell.
    bool any = false;
    Vec3D<float> lo;
    for (CImportedSubMesh& p : M.Parts) {
        if (p.UsableVertices() == 0) continue;
        p.CalcBounds();
        const Vec3D<float> plo = p.Center - p.Size / 2.0f;
        if (!std::isfinite(plo.x) || !std::isfinite(plo.y) || !std::isfinite(plo.z)) continue;
        lo = any ? Vec3D<float>(std::min(lo.x, plo.x), std::min(lo.y, plo.y), std::min(lo.z, plo.z)) : plo;
        any = true;
    }
    for (CImportedSubMesh& p : M.Parts) {
        p.Translate(-lo);
        if (MetresPerUnit != 1.0)
            for (size_t i = 0; i < 3 * static_cast<size_t>(p.UsableVertices()); ++i)
                p.Positions[i] = static_cast<float>(static_cast<double>(p.Positions[i]) * MetresPerUnit);
        p.CalcBounds();
    }

    Obj.Lattice.Clear();
    Obj.Lattice.Lattice_Dim = LatticeDim > 0 ? LatticeDim : MetresPerUnit;
    // the voxels the mesh will give are cubes, as the workspace shows them
    Obj.Voxel.Shape = CVX_Voxel::BOX;
    Obj.LoadDefaultPalette();
    if (!LatticeUsable(Obj.Lattice, Error)) return false;
    return ResizeToCover(Obj, MeshExtent(M), Error);
}

bool ImportMeshFile(CVX_Object& Obj, const std::string& Path, std::string* Error, double MetresPerUnit,
                    double LatticeDim)
{
    Obj.Clear();
    Obj.ImportedMesh.reset();
    CImportedMesh mesh;
    if (!LoadMeshFile(Path, &mesh, Error)) return false;
    return PlaceImportedMesh(Obj, std::move(mesh), MetresPerUnit, LatticeDim, Error);
}

bool VoxelizeImportedMesh(CVX_Object& Obj, std::string* Error, bool Fill, std::string* Note)
{
    if (!LoadedMesh(Obj)) return false;
    if (!LatticeUsable(Obj.Lattice, Error)) return false;

    const CVX_Lattice& L = Obj.Lattice;
    const CVX_Structure& S = Obj.Structure;
    const uint32_t dims[3] = {static_cast<uint32_t>(S.X_Voxels), static_cast<uint32_t>(S.Y_Voxels),
                              static_cast<uint32_t>(S.Z_Voxels)};
    const float pitch[3] = {static_cast<float>(L.Lattice_Dim * L.X_Dim_Adj), static_cast<float>(L.Lattice_Dim * L.Y_Dim_Adj),
                            static_cast<float>(L.Lattice_Dim * L.Z_Dim_Adj)};
    std::vector<CTriangleArray> parts;
    for (const CImportedSubMesh& p : Obj.ImportedMesh->Parts)
        parts.push_back({p.Positions.empty() ? nullptr : p.Positions.data(), p.UsableVertices()});
    CVoxelizeGrid grid;
    if (!VoxelizeMesh(grid, parts.front().Positions, parts.front().NumVertices, dims, pitch, Error)) return false;
    for (size_t i = 1; i < parts.size(); ++i) MarkTriangles(grid, parts[i].Positions, parts[i].NumVertices);
    if (Fill && !FillInterior(grid, parts) && Note)
        *Note += "The mesh is not closed: only its surface was voxelized, the interior was not filled.\n";

    // Every run fills with value 1; its entry is made once, not per run.
    bool hasEntry = false;
    for (const CVX_DisplayEntry& d : Obj.DisplayEntries) hasEntry = hasEntry || d.Id == 1;
    if (!hasEntry) Obj.AddDefaultDisplayEntry();
    Obj.Voxel.Shape = CVX_Voxel::BOX;
    Obj.ShowVoxels = true;
    Obj.ShowMesh = false;
    if (Obj.Structure.Allocated && Obj.Structure.Data.size() == grid.GridValues.size()) {
        for (size_t i = 0; i < grid.GridValues.size(); ++i)
            Obj.Structure.Data[i] = static_cast<unsigned char>(grid.GridValues[i] & 0xFF);
    }
    return true;
}

bool FitLatticeToMesh(CVX_Object& Obj, std::string* Error)
{
    if (!LoadedMesh(Obj)) {
        AppendError(Error, "No mesh is loaded.\n");
        return false;
    }
    if (!LatticeUsable(Obj.Lattice, Error)) return false;
    return ResizeToCover(Obj, MeshExtent(*Obj.ImportedMesh), Error);
}

bool MakeSmoothMesh(const CVX_Object& Obj, CMesh* Out, std::string* Error)
{
    if (!Out || !LatticeUsable(Obj.Lattice, Error)) return false;
    const CVX_Structure& S = Obj.Structure;
    CArray3Df occupancy;
    if (!occupancy.Resize(S.X_Voxels, S.Y_Voxels, S.Z_Voxels, 0.0f, Error)) return false;
    const size_t n = std::min(occupancy.Size(), S.Data.size());
    float* values = occupancy.Data();
    for (size_t i = 0; i < n; ++i) values[i] = S.Data[i] != 0 ? 1.0f : 0.0f;
    return MakeLatticeSmoothMesh(Obj.Lattice, occupancy, Out, Error);
}

bool MakeLatticeSmoothMesh(const CVX_Lattice& Lattice, const CArray3Df& Occupancy, CMesh* Out, std::string* Error,
                           std::vector<Vec3D<>>* LatticeCoords)
{
    if (!Out || !LatticeUsable(Lattice, Error)) return false;
    // Extracted in site units, then mapped: one cell size cannot stand for
    // three pitches, nor a grid for a staggered lattice.
    if (!Out->MarchingCubes(Occupancy, 0.5f, 1.0f, Error)) return false;
    if (LatticeCoords) LatticeCoords->resize(Out->Vertices.size());
    // The offsets' rounding guards shift even a cubic lattice by a millionth
    // of a pitch; a cubic lattice has no offsets to follow.
    const bool offsets = !Lattice.IsCubic();
    for (size_t v = 0; v < Out->Vertices.size(); ++v) {
        const Vec3D<> q = Out->Vertices[v].Position - Vec3D<>(0.5, 0.5, 0.5);
        if (LatticeCoords) (*LatticeCoords)[v] = q;
        // Trilinear between the centres of the cell's eight sites: on a cut
        // edge (two coordinates whole) it is the straight line between its
        // two sites.
        const int i = static_cast<int>(std::floor(q.x)), j = static_cast<int>(std::floor(q.y)),
                  k = static_cast<int>(std::floor(q.z));
        const double t[3] = {std::clamp(q.x - i, 0.0, 1.0), std::clamp(q.y - j, 0.0, 1.0), std::clamp(q.z - k, 0.0, 1.0)};
        Vec3D<> p;
        for (int c = 0; c < 8; ++c) {
            const double w = (c & 1 ? t[0] : 1 - t[0]) * (c & 2 ? t[1] : 1 - t[1]) * (c & 4 ? t[2] : 1 - t[2]);
            if (w != 0) p += Lattice.VoxelPosition(i + (c & 1), j + (c & 2 ? 1 : 0), k + (c & 4 ? 1 : 0), offsets) * w;
        }
        Out->Vertices[v].Position = p;
    }
    Out->InvalidateCache();
    Out->CalcFaceNormals();
    Out->CalcVertNormals();
    Out->UpdateBoundingBox();
    return true;
}
