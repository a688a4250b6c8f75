#include "mesh/ObjectMesh.h"

#include "mesh/Array3D.h"
#include "mesh/Mesh.h"
#include "mesh/Voxelize.h"
#include "model/VX_Object.h"

#include <algorithm>
#include <cmath>

namespace {

void AppendError(std::string* Error, const std::string& Message)
{
    if (Error) *Error += Message;
}

bool FirstPart(const CVX_Object& Obj, std::string* Error)
{
    if (Obj.ImportedMesh.Loaded && !Obj.ImportedMesh.Parts.empty()) return true;
    AppendError(Error, "No mesh is loaded.\n");
    return false;
}

// Voxels per axis that cover Size at the given pitches; a NaN size gives 0
// and a huge one saturates, so the structure's own limits refuse it. The size
// is single precision, so a 4 mm part measures 4.0000002 mm: the quotient is
// rounded up only past a relative 1e-6, else it would get a fifth voxel.
bool ResizeToCover(CVX_Object& Obj, const Vec3D<float>& Size, std::string* Error)
{
    const CVX_Lattice& L = Obj.Lattice;
    auto count = [&L](float s, double adj) {
        const double q = s / (L.Lattice_Dim * adj);
        return CVX_Lattice::Trunc(std::ceil(q - std::fabs(q) * 1e-6));
    };
    return Obj.Structure.Resize(count(Size.x, L.X_Dim_Adj), count(Size.y, L.Y_Dim_Adj), count(Size.z, L.Z_Dim_Adj), 0,
                                Error);
}

}  // namespace

bool LatticeUsable(const CVX_Lattice& Lattice, std::string* Error)
{
    // Checked in single precision as well: the voxelizer works in floats,
    // where a tiny pitch becomes 0.
    for (double adj : {Lattice.X_Dim_Adj, Lattice.Y_Dim_Adj, Lattice.Z_Dim_Adj}) {
        const double pitch = Lattice.Lattice_Dim * adj;
        const float single = static_cast<float>(pitch);
        if (!(Lattice.Lattice_Dim > 0) || !(adj > 0) || !std::isfinite(pitch) || !(single > 0.0f) ||
            !std::isfinite(single)) {
            AppendError(Error, "The lattice dimension and the pitch factors must be greater than 0.\n");
            return false;
        }
    }
    return true;
}

bool ImportMeshFile(CVX_Object& Obj, const std::string& Path, std::string* Error)
{
    Obj.Clear();
    Obj.ImportedMesh.Clear();
    Obj.ImportedMesh.Loaded = false;
    if (!Obj.ImportedMesh.Load(Path, Error)) return false;
    if (Obj.ImportedMesh.Parts.empty()) {
        AppendError(Error, "The file holds no mesh.\n");
        return false;
    }
    Obj.ImportedMesh.Loaded = true;
    Obj.ShowVoxels = false;
    Obj.ShowMesh = true;

    CImportedSubMesh& part = Obj.ImportedMesh.Parts.front();
    part.CenterAtOrigin();
    part.Translate(part.Size / 2.0f);

    Obj.Lattice.Clear();
    Obj.Lattice.Lattice_Dim = 1.0;
    Obj.LoadDefaultPalette();
    return ResizeToCover(Obj, part.Size, Error);
}

bool VoxelizeImportedMesh(CVX_Object& Obj, std::string* Error)
{
    if (!Obj.ImportedMesh.Loaded || Obj.ImportedMesh.Parts.empty()) return false;
    if (!LatticeUsable(Obj.Lattice, Error)) return false;

    const CVX_Lattice& L = Obj.Lattice;
    const CVX_Structure& S = Obj.Structure;
    const uint32_t dims[3] = {static_cast<uint32_t>(S.X_Voxels), static_cast<uint32_t>(S.Y_Voxels),
                              static_cast<uint32_t>(S.Z_Voxels)};
    const float pitch[3] = {static_cast<float>(L.Lattice_Dim * L.X_Dim_Adj), static_cast<float>(L.Lattice_Dim * L.Y_Dim_Adj),
                            static_cast<float>(L.Lattice_Dim * L.Z_Dim_Adj)};
    const CImportedSubMesh& part = Obj.ImportedMesh.Parts.front();
    CVoxelizeGrid grid;
    if (!VoxelizeMesh(grid, part.Positions.empty() ? nullptr : part.Positions.data(), part.UsableVertices(), dims,
                      pitch, Error))
        return false;

    Obj.AddDisplayEntry("Default", 1, 0.5, 0.5, 0.5);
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
    if (!FirstPart(Obj, Error) || !LatticeUsable(Obj.Lattice, Error)) return false;
    return ResizeToCover(Obj, Obj.ImportedMesh.Parts.front().Size, Error);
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
