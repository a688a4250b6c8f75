// The AMF export of a voxel document: its exposed voxel sides as closed
// volumes, one per material.

#ifndef KUBRIX_AMFEXPORT_H
#define KUBRIX_AMFEXPORT_H

#include <string>

class CVX_Object;

// Writes the voxel surface of Obj as an AMF file in millimetres: one AMF
// material per voxel value in use (the name and colour of its display
// entry) and one volume per material, made of the voxel sides that face an
// empty site, the workspace boundary or another material, so every volume
// is closed. Corners shared by sides are one vertex. Triangles carry the
// per-voxel colour when the structure has a colour map.
//
// The file is written as it is produced (atomically: a failed write keeps
// any earlier file), so memory grows with the number of exposed sides only.
bool WriteAMFFile(const CVX_Object& Obj, const std::string& Path, std::string* Error = nullptr);

#endif
