// The triangles of an imported mesh file, and the importer that reads STL
// itself and runs Assimp in a limited child process for everything else.

#ifndef KUBRIX_IMPORTEDMESH_H
#define KUBRIX_IMPORTEDMESH_H

#include "core/model/Vec3D.h"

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
};

// The raw result of importing a mesh file. STL is read by our own reader in
// this process. Every other format goes through Assimp, which can crash,
// abort or hang on damaged files; it therefore runs in a child process (the
// command-line tool in its import mode) under a time and a memory limit, and
// hands the meshes back in a small binary file.
class CImportedMesh {
public:
    bool Loaded = false;                   // true only after a successful import
    std::vector<CImportedSubMesh> Parts;   // in the order of the file's meshes

    // Limits of the child import.
    struct Limits {
        int TimeoutMs = 60000;
        uint64_t MemoryBytes = uint64_t(4) << 30;
    };
    static Limits ImportLimits;
    // The executable run in its import mode; empty means kubrix-cli found
    // next to the running program (or this program, when it is kubrix-cli).
    static std::string ImporterPath;

    // Appends the file's meshes. On failure appends one message to Error and
    // leaves the mesh unloaded with no parts, so nothing later reads a part
    // that is not there.
    bool Load(const std::string& Path, std::string* Error = nullptr);
    void Clear();

    // The import mode of the child: applies the limits to this process,
    // imports In through Assimp and writes the meshes to Out. Returns the
    // process exit code (0 success, 1 import failure with a message on
    // stderr, 3 out of memory).
    static int RunImportChild(const std::string& In, const std::string& Out, uint64_t MemoryBytes, int CpuSeconds);
    // The binary mesh file between child and parent.
    static bool WriteParts(const std::string& Path, const std::vector<CImportedSubMesh>& Parts);
    static bool ReadParts(const std::string& Path, std::vector<CImportedSubMesh>* Parts, std::string* Error);

private:
    bool LoadStl(const std::string& Path, std::string* Error);
    bool LoadInChild(const std::string& Path, std::string* Error);
};

#endif
