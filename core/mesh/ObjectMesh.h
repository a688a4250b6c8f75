// The mesh operations on a voxel document that the window, its workspace
// panel and the command line share: import, fit, voxelize, smooth surface.

#ifndef KUBRIX_OBJECTMESH_H
#define KUBRIX_OBJECTMESH_H

#include <string>

#include <vector>

#include "core/model/Vec3D.h"

class CArray3Df;
class CImportedMesh;
class CMesh;
class CVX_Lattice;
class CVX_Object;

// The mesh operations on a voxel document that the GUI commands, the
// workspace panel and the command-line tool share.

// False (with a message) unless Lattice_Dim and the three pitch factors are
// positive finite numbers: every operation below divides by them.
bool LatticeUsable(const CVX_Lattice& Lattice, std::string* Error = nullptr);

// The document's imported mesh when one is loaded with at least one part;
// null otherwise.
const CImportedMesh* LoadedMesh(const CVX_Object& Obj);

// "Number of triangles: n\nSize: (a mm,b mm,c mm)\n" (see CVX_Object::MeshInfo)
// for all parts of the imported mesh; zeros when none is loaded.
std::string MeshInfo(const CVX_Object& Obj);

// Units of mesh file coordinates: metres per unit, by name.
struct CMeshUnit {
    const char* Name;  // "m", "cm", "mm", "in"
    double Metres;
};
extern const CMeshUnit kMeshUnits[4];
// The unit of that name (as in kMeshUnits); false for any other name.
bool MeshUnitByName(const std::string& Name, double* Metres);

// Loads a mesh file through Assimp into Mesh without touching a document.
// A file without a single triangle fails with "No triangles in PATH".
bool LoadMeshFile(const std::string& Path, CImportedMesh* Mesh, std::string* Error = nullptr);

// The size of the box around all parts of a mesh, in its own units.
Vec3D<float> MeshExtent(const CImportedMesh& Mesh);

// Makes a loaded mesh the document's imported mesh: clears the document,
// scales the mesh by MetresPerUnit, moves its parts together so that their
// common box starts at the origin, sets a lattice of LatticeDim metres (one
// mesh unit when LatticeDim is 0) with the default palette and sizes the
// empty structure once, to cover the box with at least one voxel per axis.
// A box too large for a structure leaves the mesh loaded with the structure
// empty and gives false.
bool PlaceImportedMesh(CVX_Object& Obj, CImportedMesh Mesh, double MetresPerUnit = 1.0, double LatticeDim = 0.0,
                       std::string* Error = nullptr);

// The mesh import: LoadMeshFile, then PlaceImportedMesh. On a failed load
// the document stays cleared and no mesh is loaded.
bool ImportMeshFile(CVX_Object& Obj, const std::string& Path, std::string* Error = nullptr,
                    double MetresPerUnit = 1.0, double LatticeDim = 0.0);

// The voxelize command: the cells touched by any part of the imported mesh
// become voxels of a new "Default" display entry (identifier 1), every other
// voxel is emptied; with Fill, so does every cell whose centre lies inside
// the closed mesh. The shape becomes BOX and the voxels are shown instead of
// the mesh. A mesh that is not closed gets its shell only, and Note says so.
// Without a loaded mesh it returns false and changes and reports nothing;
// an unusable lattice is refused before any change.
bool VoxelizeImportedMesh(CVX_Object& Obj, std::string* Error = nullptr, bool Fill = false,
                          std::string* Note = nullptr);

// Resizes the structure, emptied, to ceil(size / (Lattice_Dim × pitch
// factor)) voxels per axis (at least one) of the box around all parts.
bool FitLatticeToMesh(CVX_Object& Obj, std::string* Error = nullptr);

// The marching-cubes surface (iso 0.5) of the occupancy: 1 where a voxel
// holds material, 0 elsewhere, placed on the lattice (MakeLatticeSmoothMesh).
bool MakeSmoothMesh(const CVX_Object& Obj, CMesh* Out, std::string* Error = nullptr);

// The iso-0.5 surface of Occupancy (one sample per site, x fastest) with every
// vertex placed where the lattice puts that point: between the centres of
// the two sites whose edge it cuts, with the pitch factors and the line and
// layer offsets. LatticeCoords, when given, receives each vertex's position
// in site units (site (x, y, z) at (x, y, z)).
bool MakeLatticeSmoothMesh(const CVX_Lattice& Lattice, const CArray3Df& Occupancy, CMesh* Out,
                           std::string* Error = nullptr, std::vector<Vec3D<>>* LatticeCoords = nullptr);

#endif
