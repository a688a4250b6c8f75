/*
 * Imports a mesh file through Assimp and turns each of its meshes into a flat single-precision
 * triangle list in which triangle t uses vertices 3t, 3t+1 and 3t+2. Load reads the scene with
 * triangulation only, then CopyMesh copies each mesh. A mesh whose faces are already consecutive
 * triples is copied as it is; any other mesh has its shared vertices expanded into one vertex per
 * triangle corner. In both cases Faces ends up as the identity indices 0, 1, 2, and so on.
 * CalcBounds, CenterAtOrigin and Translate work only on the vertices that Positions really holds,
 * as counted by UsableVertices.
 */
#include "mesh/ImportedMesh.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

namespace {

// Triangulate only. In particular no JoinIdenticalVertices, so an STL keeps
// three vertices per facet, and no SplitLargeMeshes, which would scatter a
// large STL over several parts of which only the first is voxelized.
constexpr unsigned ImportFlags = aiProcess_Triangulate;

// Whether face t is (3t, 3t+1, 3t+2) for every face: then the vertex array
// already is the triangle list the consumers walk through.
bool FacesAreSequential(const aiMesh* m)
{
    // The product is taken in 64 bits so that a huge face count cannot wrap around an unsigned
    // int. The counts must match exactly: 4 faces need exactly 12 vertices.
    if (!m->HasFaces() || static_cast<uint64_t>(m->mNumFaces) * 3 != m->mNumVertices) return false;
    for (unsigned f = 0; f < m->mNumFaces; ++f) {
        const aiFace& face = m->mFaces[f];
        if (face.mNumIndices != 3 || face.mIndices[0] != 3 * f || face.mIndices[1] != 3 * f + 1 ||
            face.mIndices[2] != 3 * f + 2)
            return false;
    }
    return true;
}

CImportedSubMesh CopyMesh(const aiMesh* m)
{
    CImportedSubMesh s;
    // A mesh with no faces, such as a point cloud, also takes this path; its vertices are copied,
    // and NumFaces and Faces end up zero and empty.
    if (FacesAreSequential(m) || !m->HasFaces()) {
        s.NumVertices = m->mNumVertices;
        s.NumFaces = m->mNumFaces;
        if (m->HasPositions()) {
            s.Positions.resize(3 * static_cast<size_t>(m->mNumVertices));
            for (unsigned v = 0; v < m->mNumVertices; ++v)
                for (int a = 0; a < 3; ++a) s.Positions[3 * v + a] = m->mVertices[v][a];
        }
        if (m->HasNormals()) {
            s.Normals.resize(3 * static_cast<size_t>(m->mNumVertices));
            for (unsigned v = 0; v < m->mNumVertices; ++v)
                for (int a = 0; a < 3; ++a) s.Normals[3 * v + a] = m->mNormals[v][a];
        }
        // The indices are written rather than copied, because in this case they equal the source
        // face indices.
        s.Faces.resize(3 * static_cast<size_t>(m->mNumFaces));
        for (unsigned f = 0; f < m->mNumFaces; ++f)
            for (unsigned c = 0; c < 3; ++c) s.Faces[3 * f + c] = static_cast<int32_t>(3 * f + c);
        return s;
    }
    // Shared vertices (OBJ, PLY, ...): lay the triangles out as consecutive
    // vertex triples. Points and lines carry no area and are left out.
    std::vector<unsigned> corners;
    corners.reserve(3 * static_cast<size_t>(m->mNumFaces));
    for (unsigned f = 0; f < m->mNumFaces; ++f) {
        const aiFace& face = m->mFaces[f];
        if (face.mNumIndices != 3) continue;
        // A face that points past mVertices is dropped whole, so that the copies below never read
        // outside the vertex array.
        if (face.mIndices[0] >= m->mNumVertices || face.mIndices[1] >= m->mNumVertices ||
            face.mIndices[2] >= m->mNumVertices)
            continue;
        // Each corner becomes its own vertex. For example, a quad triangulated into (0,1,2) and
        // (0,2,3) gives the corners 0,1,2,0,2,3: six vertices, with vertices 0 and 2 each copied
        // twice.
        corners.insert(corners.end(), face.mIndices, face.mIndices + 3);
    }
    // Only whole triangles are appended, so NumVertices is always a multiple of 3.
    s.NumVertices = static_cast<uint32_t>(corners.size());
    s.NumFaces = s.NumVertices / 3;
    if (m->HasPositions()) {
        s.Positions.resize(3 * corners.size());
        for (size_t i = 0; i < corners.size(); ++i)
            for (int a = 0; a < 3; ++a) s.Positions[3 * i + a] = m->mVertices[corners[i]][a];
    }
    // Normals are expanded with the same corner list, so normal i stays aligned with position i.
    if (m->HasNormals()) {
        s.Normals.resize(3 * corners.size());
        for (size_t i = 0; i < corners.size(); ++i)
            for (int a = 0; a < 3; ++a) s.Normals[3 * i + a] = m->mNormals[corners[i]][a];
    }
    s.Faces.resize(corners.size());
    for (size_t i = 0; i < corners.size(); ++i) s.Faces[i] = static_cast<int32_t>(i);
    return s;
}

} // namespace

uint32_t CImportedSubMesh::UsableVertices() const
{
    // Guards against a Positions array shorter than NumVertices. For example, a mesh without
    // positions gives 0, so no triangles are used.
    return std::min<uint32_t>(NumVertices, static_cast<uint32_t>(Positions.size() / 3));
}

Vec3D<float> CImportedSubMesh::CalcBounds()
{
    const uint32_t n = UsableVertices();
    // With no vertices, the bounds collapse to zero at the origin instead of reading Positions[0].
    if (n == 0) {
        Center = Size = Vec3D<float>();
        Radius = 0.0f;
        return Center;
    }
    // The bounds start from the first vertex, not from infinities, so lo and hi always hold real
    // coordinates.
    float lo[3] = {Positions[0], Positions[1], Positions[2]};
    float hi[3] = {lo[0], lo[1], lo[2]};
    for (uint32_t v = 1; v < n; ++v)
        for (int a = 0; a < 3; ++a) {
            const float p = Positions[3 * static_cast<size_t>(v) + a];
            if (p < lo[a]) lo[a] = p;
            if (p > hi[a]) hi[a] = p;
        }
    Center = Vec3D<float>((lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2);
    Size = Vec3D<float>(hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]);
    // The radius is the largest extent times √2. For example, a size of (2,1,1) gives a radius of
    // about 2.83.
    Radius = std::sqrt(2.0f) * std::max(Size.x, std::max(Size.y, Size.z));
    return Center;
}

void CImportedSubMesh::CenterAtOrigin()
{
    // Bounds are recomputed first so that Center matches the current positions. A translation
    // leaves Size and Radius unchanged.
    CalcBounds();
    Translate(-Center);
    Center = Vec3D<float>();
}

void CImportedSubMesh::Translate(const Vec3D<float>& Offset)
{
    const uint32_t n = UsableVertices();
    for (uint32_t v = 0; v < n; ++v) {
        Positions[3 * static_cast<size_t>(v)] += Offset.x;
        Positions[3 * static_cast<size_t>(v) + 1] += Offset.y;
        Positions[3 * static_cast<size_t>(v) + 2] += Offset.z;
    }
}

void CImportedMesh::Clear()
{
    // Swapping with an empty vector releases the parts' memory, not just their contents.
    std::vector<CImportedSubMesh>().swap(Parts);
}

bool CImportedMesh::Load(const std::string& Path, std::string* Error)
{
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(Path, ImportFlags);
    // On failure, any parts appended by earlier loads are dropped too.
    if (!scene) {
        std::printf("Unable to laod mesh: %s\n", importer.GetErrorString());
        std::fflush(stdout);
        if (Error) *Error += std::string("Unable to load mesh: ") + importer.GetErrorString() + "\n";
        Clear();
        Loaded = false;
        return false;
    }
    try {
        // A very large mesh can run out of memory partway through the copy. Parts may then hold
        // partial copies, so it is cleared.
        for (unsigned m = 0; m < scene->mNumMeshes; ++m) Parts.push_back(CopyMesh(scene->mMeshes[m]));
    } catch (const std::bad_alloc&) {
        if (Error) *Error += "Insufficient memory. Reduce model size.\n";
        Clear();
        Loaded = false;
        return false;
    }
    // Frees Assimp's scene now; the copies in Parts do not depend on it.
    importer.FreeScene();
    Loaded = true;
    return true;
}
