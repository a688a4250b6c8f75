// The skins a simulation carries on its voxels (exposed faces or the smooth
// surface), moved with the voxel poses, and the per-material STL export.

#ifndef KUBRIX_DEFORMMESH_H
#define KUBRIX_DEFORMMESH_H

#include "core/mesh/Mesh.h"
#include "core/model/Quaternion.h"
#include "core/model/Vec3D.h"

#include <cstdint>
#include <string>
#include <vector>

class CVX_Object;
class CVX_Sim;
class CVXS_SimView;

// One voxel that carries a surface vertex.
class CVoxLink {
public:
    int LatticeIndex = -1;  // the carrying voxel's lattice index
    int CornerType = -1;    // 0..7 a corner of its box (bit 0 +z, bit 1 +y, bit 2 +x); -1 a free offset
    // Vertex minus voxel centre when bound. A corner link scales it by the
    // box's current extent on the corner's side, so on any lattice the vertex
    // sits exactly at its rest place while the voxel is at rest.
    Vec3D<> Offset;
    double Weight = 1.0;
};

// Where a simulated voxel is and how its box is stretched: what a skin needs
// from the simulation to place its vertices.
struct CVoxelPose {
    Vec3D<> Pos;
    Quaternion Orientation;
    double Corner[6] = {0, 0, 0, 0, 0, 0};  // extents +x, +y, +z, -x, -y, -z
    double Size = 0, NominalSize = 0;
};

// The poses of every voxel of Sim, by simulated index.
void CaptureVoxelPoses(const CVX_Sim& Sim, std::vector<CVoxelPose>* Poses);

// A triangle surface whose vertices are carried by voxels, and the per
// material STL export of an object's voxels. Built from a simulation at the
// start of a run (the exposed voxel faces, or the smooth occupancy surface)
// and afterwards moved with the voxels by UpdatePositions; built from a
// design alone it stays at rest.
class CDeformMesh {
public:
    CMesh Mesh;                                      // rest positions; DrawOffset carries the motion
    std::vector<std::vector<CVoxLink>> Links;        // per vertex of Mesh
    // The links of every lattice corner that some voxel touches, in order of
    // CornerIndices (the corners' indices, ascending). Only touched corners
    // are kept: a few voxels in a large workspace need no list per point.
    std::vector<std::vector<CVoxLink>> CornerLinks;
    std::vector<int64_t> CornerIndices;
    std::vector<int> FacetOwner;                     // per facet of the voxel surface: simulated voxel index
    // Lattice index to simulated index of the simulation bound to; empty
    // when bound to a design only.
    std::vector<int> LatticeToSim;
    // The simulation and view the surface was built for. Only tell whether
    // it follows a simulation; never dereferenced after building, so the
    // surface may be drawn on another thread than the one that steps.
    const CVX_Sim* Sim = nullptr;
    const CVXS_SimView* View = nullptr;
    // Lattice counts the corner lattice was built for.
    int Nx = 0, Ny = 0, Nz = 0;

    void Clear();

    // The exposed faces of Sim's voxels (two triangles each, named by lattice
    // index), their outline edges and the links of every lattice corner.
    // Flat shaded. False (mesh empty) when Sim has no imported model.
    bool BuildVoxelSurface(const CVX_Sim& Sim, const CVXS_SimView* View = nullptr);
    // The marching-cubes surface of the occupied sites, placed on the
    // lattice with its pitch factors and offsets, every vertex linked to the
    // voxels near it. Smooth shaded.
    bool BuildSmoothSurface(const CVX_Sim& Sim, const CVXS_SimView* View = nullptr, std::string* Error = nullptr);
    // Binds Surface (placed on Object's lattice) to Object's own voxels; no
    // simulation moves it.
    bool BindToObject(const CVX_Object& Object, const CMesh& Surface);

    // Moves every vertex to the weighted mean of its links' points for the
    // given poses (by simulated index) and colours it by the weighted mean of
    // VoxelColors (by simulated index; none: colours kept); the voxel surface
    // takes each facet's colour from its owner. Normals follow. Nothing
    // happens for a surface not built from a simulation.
    void UpdatePositions(const std::vector<CVoxelPose>& Poses, const std::vector<CColor>* VoxelColors = nullptr);

    // Where a vertex with these links sits for Poses; Rest when the links'
    // weights sum to zero (or name no simulated voxel), so a vertex that
    // lost every carrier stays put instead of becoming NaN.
    Vec3D<> VertexPosition(const std::vector<CVoxLink>& VertexLinks, const std::vector<CVoxelPose>& Poses,
                           const Vec3D<>& Rest) const;

    // Writes one binary STL per leaf material of Object's voxels (compound
    // materials resolved as the analyses resolve them), named by
    // MaterialFilePath and numbered
    // when two materials would share a file name. Cube voxels give their
    // faces toward empty sites and other materials, so each file is closed;
    // sphere voxels give a sphere of radius Lattice_Dim / 2.01 each. Deformed
    // places every cube corner by CornerLinks and every sphere at its voxel
    // for Poses; it needs a voxel surface built from a simulation of Object
    // and the poses of that simulation. Fails for an empty path, for any other
    // voxel shape and when a file cannot be written. Written receives the
    // paths of the files written. The coordinates are written in units of
    // MetresPerUnit metres (1: metres, 0.001: millimetres, as slicers expect).
    bool ExportSTL(const std::string& Path, const CVX_Object& Object, bool Deformed, std::string* Error = nullptr,
                   std::vector<std::string>* Written = nullptr, const std::vector<CVoxelPose>* Poses = nullptr,
                   double MetresPerUnit = 1.0) const;

    // Path with "_" and the material name inserted before a ".stl" suffix
    // (any case), or "_", the name and ".stl" appended when there is none. Characters that cannot
    // stand in a file name become "_".
    static std::string MaterialFilePath(const std::string& Path, const std::string& MaterialName);

    // Index of lattice corner (i, j, k): i + (nx + 1) (j + (ny + 1) k).
    int64_t CornerIndex(int i, int j, int k) const
    {
        return i + static_cast<int64_t>(Nx + 1) * (j + static_cast<int64_t>(Ny + 1) * k);
    }
    // The links of a lattice corner; null when no voxel touches it.
    const std::vector<CVoxLink>* LinksOfCorner(int64_t Index) const;
};

#endif
