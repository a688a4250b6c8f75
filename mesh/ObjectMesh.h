#ifndef KUBRIX_OBJECTMESH_H
#define KUBRIX_OBJECTMESH_H

#include <string>

#include <vector>

#include "model/Vec3D.h"

class CArray3Df;
class CMesh;
class CVX_Lattice;
class CVX_Object;

// The mesh operations on a voxel document that the GUI commands, the
// workspace panel and the command-line tool share.

// False (with a message) unless Lattice_Dim and the three pitch factors are
// positive finite numbers: every operation below divides by them.
bool LatticeUsable(const CVX_Lattice& Lattice, std::string* Error = nullptr);

// The mesh import: clears the document, loads Path through Assimp into
// ImportedMesh, moves its first part into the positive octant with its box
// starting at the origin, sets a unit lattice with the default palette and
// sizes the (empty) structure to cover the part. On a failed load the
// document stays cleared and no mesh is loaded; a part too large for a
// structure stays loaded, with the structure empty, and gives false.
bool ImportMeshFile(CVX_Object& Obj, const std::string& Path, std::string* Error = nullptr);

// The voxelize command: the cells touched by the first imported part become
// voxels of a new "Default" display entry (identifier 1), every other voxel
// is emptied; the shape becomes BOX and the voxels are shown instead of the
// mesh. Without a loaded mesh it returns false and changes and reports
// nothing; an unusable lattice is refused before any change.
bool VoxelizeImportedMesh(CVX_Object& Obj, std::string* Error = nullptr);

// Resizes the structure, emptied, to ceil(size / (Lattice_Dim × pitch
// factor)) voxels per axis of the first imported part.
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
