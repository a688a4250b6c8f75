#ifndef KUBRIX_IMPORTEDMESH_H
#define KUBRIX_IMPORTEDMESH_H

#include "model/Vec3D.h"

#include <cstdint>
#include <string>
#include <vector>

// One mesh of an imported file, in single precision. Triangle t is made of
// the vertices 3t, 3t+1 and 3t+2; floor(NumVertices / 3) triangles are used.
// Empty arrays stand for data the source did not have.
class CImportedSubMesh {
public:
    std::vector<float> Positions; // 3 × NumVertices: x y z per vertex
    std::vector<float> Normals;   // 3 × NumVertices
    std::vector<int32_t> Faces;   // 3 × NumFaces: the first three indices of each face
    uint32_t NumVertices = 0;
    uint32_t NumFaces = 0;
    Vec3D<float> Center;
    Vec3D<float> Size;
    float Radius = 0.0f;

    uint32_t NumTriangles() const { return UsableVertices() / 3; }
    // Vertices that the position array really holds (never more than NumVertices).
    uint32_t UsableVertices() const;

    Vec3D<float> CalcBounds(); // returns Center
    void CenterAtOrigin();
    void Translate(const Vec3D<float>& Offset);

    // Red triangles turned by Angle degrees about +y; Wire leaves the polygon
    // mode at lines, otherwise at fill (defined in the GUI library).
    void Draw(bool Wire, float Angle) const;
    void Draw(float Angle = 0) const { Draw(false, Angle); }
};

// The raw result of importing a mesh file through Assimp.
class CImportedMesh {
public:
    bool Loaded = false;                   // true only after a successful import
    std::vector<CImportedSubMesh> Parts;   // in the order of the file's meshes

    // Appends the file's meshes. On failure prints one console line with the
    // importer's message, appends it to Error, and leaves the mesh unloaded
    // with no parts, so nothing later reads a part that is not there.
    bool Load(const std::string& Path, std::string* Error = nullptr);
    void Clear();
};

#endif
