// Drawing of the triangle mesh and of an imported mesh part: GUI functions
// over their public members, so the core never needs OpenGL.
#ifndef KUBRIX_MESH_DRAW_H
#define KUBRIX_MESH_DRAW_H

class CImportedSubMesh;
class CMesh;

// Draws the displaced positions, with names unless NoNames; wireframe when
// not Shaded.
void DrawMesh(const CMesh& Mesh, bool DrawNormals = false, bool Shaded = true, bool IgnoreColors = false,
              bool NoNames = false);

// Red triangles turned by Angle degrees about +y; Wire leaves the polygon
// mode at lines, otherwise at fill.
void DrawImportedSubMesh(const CImportedSubMesh& Part, bool Wire, float Angle);
inline void DrawImportedSubMesh(const CImportedSubMesh& Part, float Angle = 0)
{
    DrawImportedSubMesh(Part, false, Angle);
}

#endif
