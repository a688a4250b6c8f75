/*
 * Writes one binary STL per material from an object's voxels. ExportSTL checks the path, the voxel
 * shape and the Deformed flag, then groups voxel indices by material in one pass. For each
 * material it gives a file name that is unique ignoring case, building on MaterialFilePath, and
 * fills a fresh CMesh with exposed cube faces (AddCube) or one sphere per voxel (AddSphere) before
 * saving it. Clear only empties the surface fields, which the export does not use.
 */
#include "sim/DeformMesh.h"

#include "model/VX_Object.h"

#include <array>
#include <cctype>
#include <cmath>
#include <set>

namespace {

// Error may be null; messages are appended, so text already in it is kept.
void AppendError(std::string* Error, const std::string& Message)
{
    if (Error) *Error += Message;
}

std::string Lower(std::string s)
{
    // The cast to unsigned char keeps tolower defined for bytes above 127.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Box corner c of a voxel: bit 0 takes the +z side, bit 1 +y, bit 2 +x.
// Faces in export order +z, -z, +x, -x, +y, -y, each as a corner loop that
// runs counter-clockwise seen from outside, with the step to the neighbour
// across it.
const int kFaceCorners[6][4] = {{1, 5, 7, 3}, {0, 2, 6, 4}, {4, 6, 7, 5}, {0, 1, 3, 2}, {2, 3, 7, 6}, {0, 4, 5, 1}};
// Face 0 (+z) uses corners 1, 5, 7 and 3, which all have bit 0 set, and steps +1 in z to reach its
// neighbour.
const int kFaceStep[6][3] = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};

void AddCube(const CVX_Object& Obj, int Index, int Material, CMesh* Out)
{
    const CVX_Lattice& L = Obj.Lattice;
    const Vec3D<> centre = Obj.VoxelPosition(Index, true);
    // Half the cell size on each axis, Lattice_Dim scaled by that axis's adjust factor. Corner c =
    // 5 (bits 2 and 0) sits at centre + (+x, -y, +z) halves.
    const Vec3D<> half(L.Lattice_Dim * L.X_Dim_Adj / 2, L.Lattice_Dim * L.Y_Dim_Adj / 2, L.Lattice_Dim * L.Z_Dim_Adj / 2);
    std::array<Vec3D<>, 8> corner;
    for (int c = 0; c < 8; ++c)
        corner[static_cast<size_t>(c)] = centre + Vec3D<>(c & 4 ? half.x : -half.x, c & 2 ? half.y : -half.y,
                                                           c & 1 ? half.z : -half.z);
    const Vec3D<int> p = Obj.IndexToXYZ(Index);
    for (int f = 0; f < 6; ++f) {
        // Outside the workspace counts as empty (IndexOf gives -1 there).
        const int n = Obj.IndexOf(p.x + kFaceStep[f][0], p.y + kFaceStep[f][1], p.z + kFaceStep[f][2]);
        // A face is skipped only when the neighbour has the same material. Where two materials
        // meet, each file gets its own face, so every file stays closed.
        if (Obj.VoxelValue(n) == Material) continue;
        const int* q = kFaceCorners[f];
        const auto& c = corner;
        Out->AddFacet(c[static_cast<size_t>(q[0])], c[static_cast<size_t>(q[1])], c[static_cast<size_t>(q[2])]);
        // Splitting the loop as (q0,q1,q2) and (q0,q2,q3) keeps its counter-clockwise winding.
        Out->AddFacet(c[static_cast<size_t>(q[0])], c[static_cast<size_t>(q[2])], c[static_cast<size_t>(q[3])]);
    }
}

// Latitude-longitude sphere in steps of pi/12; the pole rows lose the
// triangle whose two corners coincide at the pole.
void AddSphere(const Vec3D<>& Centre, double Radius, CMesh* Out)
{
    // 12 rings of pi/12 take phi from 0 to pi, and 24 sectors take theta round 2*pi.
    const int rings = 12, sectors = 24;
    const double step = std::acos(-1.0) / 12;
    auto at = [&](int j, int k) {
        const double phi = j * step, theta = k * step;
        return Centre + Vec3D<>(std::sin(phi) * std::cos(theta), std::sin(phi) * std::sin(theta), std::cos(phi)) * Radius;
    };
    for (int j = 0; j < rings; ++j)
        for (int k = 0; k < sectors; ++k) {
            // At j = 11 the first triangle is dropped because sin(pi) is nearly 0. At j = 0 the
            // second is dropped because sin(0) is 0. Each sphere therefore has 24 * (24 - 2) = 528
            // triangles.
            if (std::fabs(std::sin((j + 1) * step)) >= 1e-6) Out->AddFacet(at(j, k), at(j + 1, k), at(j + 1, k + 1));
            if (std::fabs(std::sin(j * step)) >= 1e-6) Out->AddFacet(at(j, k), at(j + 1, k + 1), at(j, k + 1));
        }
}

}  // namespace

void CDeformMesh::Clear()
{
    Mesh.Clear();
    Links.clear();
    CornerLinks.clear();
    FacetOwner.clear();
}

// For instance, "out.STL" with "Steel" gives "out_Steel.STL", and "out" with "A/B" gives
// "out_A_B".
std::string CDeformMesh::MaterialFilePath(const std::string& Path, const std::string& MaterialName)
{
    std::string name = MaterialName;
    for (char& c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || std::string("/\\:*?\"<>|").find(c) != std::string::npos) c = '_';
    }
    const size_t n = Path.size();
    if (n >= 4 && Lower(Path.substr(n - 4)) == ".stl") return Path.substr(0, n - 4) + "_" + name + Path.substr(n - 4);
    return Path + "_" + name;
}

bool CDeformMesh::ExportSTL(const std::string& Path, const CVX_Object& Object, bool Deformed, std::string* Error,
                            std::vector<std::string>* Written) const
{
    if (Path.empty()) {
        AppendError(Error, "No file name given for the STL export.\n");
        return false;
    }
    const int shape = Object.Voxel.Shape;
    if (shape != CVX_Voxel::BOX && shape != CVX_Voxel::SPHERE) {
        AppendError(Error, "Only cube and sphere voxels can be exported as STL.\n");
        return false;
    }
    if (Deformed) {
        AppendError(Error, "A deformed STL export needs a running simulation.\n");
        return false;
    }

    // Voxels by material, in lattice order, in one pass over the array.
    const int numMaterials = static_cast<int>(Object.Palette.size());
    // Value 0 and values outside the palette fall in no group, so such voxels are never exported.
    std::vector<std::vector<int>> voxelsOf(static_cast<size_t>(numMaterials));
    for (int i = 0; i < Object.NumVoxels(); ++i) {
        const int v = Object.VoxelValue(i);
        if (v >= 1 && v < numMaterials) voxelsOf[static_cast<size_t>(v)].push_back(i);
    }

    std::set<std::string> taken;  // case-folded, as file systems may fold case
    bool ok = true;
    for (int m = 1; m < numMaterials; ++m) {
        const std::vector<int>& voxels = voxelsOf[static_cast<size_t>(m)];
        if (voxels.empty()) continue;
        const std::string& name = Object.Palette[static_cast<size_t>(m)].Name;
        std::string file = MaterialFilePath(Path, name);
        // If "Steel" already holds "out_Steel.stl", a material named "steel" collides ignoring
        // case and is tried as "steel_2", then "steel_3", until the name is free.
        for (int copy = 2; taken.count(Lower(file)); ++copy) file = MaterialFilePath(Path, name + "_" + std::to_string(copy));
        taken.insert(Lower(file));

        CMesh mesh;
        for (int i : voxels) {
            if (shape == CVX_Voxel::BOX)
                AddCube(Object, i, m, &mesh);
            else
                AddSphere(Object.VoxelPosition(i, true), Object.Lattice.Lattice_Dim / 2.01, &mesh);
        }
        mesh.CalcFaceNormals();
        // One failed file does not stop the rest; the result is false and only saved files go into
        // Written.
        if (!mesh.SaveSTL(file, true, false, Error)) {
            ok = false;
            continue;
        }
        if (Written) Written->push_back(file);
    }
    return ok;
}
