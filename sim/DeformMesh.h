#ifndef KUBRIX_DEFORMMESH_H
#define KUBRIX_DEFORMMESH_H

#include "mesh/Mesh.h"
#include "model/Vec3D.h"

#include <string>
#include <vector>

class CVX_Object;

// One voxel that carries a surface vertex.
class CVoxLink {
public:
    int LatticeIndex = -1;  // the carrying voxel's lattice index
    int CornerType = -1;    // 0..7 a corner of its box (bit 0 +z, bit 1 +y, bit 2 +x); -1 a free offset
    Vec3D<> Offset;         // free links: vertex minus voxel centre when bound
    double Weight = 1.0;
};

// A triangle surface whose vertices are carried by voxels, and the per
// material STL export of an object's voxels. The surfaces bound to a running
// simulation fill Mesh, Links, CornerLinks and FacetOwner; the undeformed
// export needs none of them.
class CDeformMesh {
public:
    CMesh Mesh;
    std::vector<std::vector<CVoxLink>> Links;        // per vertex of Mesh
    std::vector<std::vector<CVoxLink>> CornerLinks;  // per point of the corner lattice
    std::vector<int> FacetOwner;                     // per facet of the voxel surface

    void Clear();

    // Writes one binary STL per material that Object's voxels use (the voxel
    // value is the material index), named by MaterialFilePath and numbered
    // when two materials would share a file name. Cube voxels give their
    // faces toward empty sites and other materials, so each file is closed;
    // sphere voxels give a sphere of radius Lattice_Dim / 2.01 each. Fails
    // for an empty path, for any other voxel shape and when a file cannot be
    // written. Deformed corners need a bound simulation, which this surface
    // does not have yet, so Deformed exports are refused. Written receives
    // the paths of the files written.
    bool ExportSTL(const std::string& Path, const CVX_Object& Object, bool Deformed, std::string* Error = nullptr,
                   std::vector<std::string>* Written = nullptr) const;

    // Path with "_" and the material name inserted before a ".stl" suffix
    // (any case), or appended when there is none. Characters that cannot
    // stand in a file name become "_".
    static std::string MaterialFilePath(const std::string& Path, const std::string& MaterialName);
};

#endif
