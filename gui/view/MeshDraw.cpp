// Drawing of the meshes. It lives in the GUI library so the core library
// never needs OpenGL.

#include <GL/gl.h>

#include "core/mesh/ImportedMesh.h"
#include "core/mesh/Mesh.h"
#include "gui/view/MeshDraw.h"

namespace {

void Vertex(const Vec3D<>& p) { glVertex3d(p.x, p.y, p.z); }
void Normal(const Vec3D<>& n) { glNormal3d(n.x, n.y, n.z); }
// Only red, green and blue are set; the current alpha stays.
void Color(const CColor& c) { glColor3d(c.r, c.g, c.b); }

}  // namespace

void DrawMesh(const CMesh& Mesh, bool DrawNormals, bool Shaded, bool IgnoreColors, bool NoNames)
{
    const std::vector<CFacet>& Facets = Mesh.Facets;
    const std::vector<CVertex>& Vertices = Mesh.Vertices;
    const bool DrawSmooth = Mesh.DrawSmooth;
    // Callers check the facet with valid before reading corners, since this indexes without a
    // bounds check.
    const auto corner = [&Vertices](const CFacet& f, int k) -> const CVertex& {
        return Vertices[static_cast<size_t>(f.Vi[k])];
    };
    // A document may carry indices past the vertex list; such facets are skipped.
    const auto valid = [&Vertices](const int32_t* vi, int n) {
        // Indices are compared as 64-bit, so the vertex count is never narrowed to int.
        for (int k = 0; k < n; k++)
            if (vi[k] < 0 || vi[k] >= static_cast<int64_t>(Vertices.size())) return false;
        return true;
    };
    // Each facet loads its Name for picking unless NoNames. DrawSmooth picks per-vertex normals
    // and colours over per-facet ones.
    if (Shaded) {
        for (const CFacet& f : Facets) {
            if (!valid(f.Vi, 3)) continue;
            if (!NoNames) glLoadName(static_cast<GLuint>(f.Name));
            glBegin(GL_TRIANGLES);
            if (!DrawSmooth) {
                Normal(f.Normal);
                if (!IgnoreColors) Color(f.Color);
            }
            for (int k = 0; k < 3; k++) {
                const CVertex& v = corner(f, k);
                if (DrawSmooth) {
                    Normal(v.Normal);
                    if (!IgnoreColors) Color(v.Color);
                }
                Vertex(v.DrawnPosition());
            }
            glEnd();
        }
        // Mesh lines go on top of the facets in black at width 1, and the current colour stays
        // black afterwards.
        glLineWidth(1);
        glColor3d(0, 0, 0);
        glBegin(GL_LINES);
        for (const CLine& l : Mesh.Lines)
            if (valid(l.Vi, 2))
                for (int k = 0; k < 2; k++) Vertex(Vertices[static_cast<size_t>(l.Vi[k])].DrawnPosition());
        glEnd();
    } else {
        // The wireframe always uses vertex colours and loads no names, whatever IgnoreColors and
        // NoNames say.
        for (const CFacet& f : Facets) {
            if (!valid(f.Vi, 3)) continue;
            glBegin(GL_LINE_LOOP);
            Normal(f.Normal);
            for (int k = 0; k < 3; k++) {
                Color(corner(f, k).Color);
                Vertex(corner(f, k).DrawnPosition());
            }
            glEnd();
        }
    }
    if (DrawNormals) {
        glColor3d(1, 1, 0);
        glBegin(GL_LINES);
        for (const CFacet& f : Facets) {
            if (!valid(f.Vi, 3)) continue;
            // The centroid uses Position, not DrawnPosition, and the line runs 3 units against the
            // normal: centroid (0,0,0) with normal (0,0,1) ends at (0,0,-3).
            const Vec3D<> c = (corner(f, 0).Position + corner(f, 1).Position + corner(f, 2).Position) / 3.0;
            Vertex(c);
            Vertex(c - f.Normal * 3.0);
        }
        glEnd();
    }
}

void DrawImportedSubMesh(const CImportedSubMesh& Part, bool Wire, float Angle)
{
    const std::vector<float>& Positions = Part.Positions;
    const std::vector<float>& Normals = Part.Normals;
    // The polygon mode is not reset on return.
    glPolygonMode(GL_FRONT_AND_BACK, Wire ? GL_LINE : GL_FILL);
    glPushMatrix();
    glRotatef(Angle, 0, 1, 0);
    // Normals are used only when there are at least as many floats as positions.
    const bool normals = Normals.size() >= Positions.size();
    glColor3d(1, 0, 0);
    glBegin(GL_TRIANGLES);
    // n counts vertices and t steps one triangle at a time, with each vertex's floats at 3 * v:
    // triangle 1 has t = 3, vertices 3 to 5 and floats 9 to 17.
    const size_t n = 3 * static_cast<size_t>(Part.NumTriangles());
    for (size_t t = 0; t < n; t += 3) {
        if (normals) glNormal3fv(&Normals[3 * t]);  // the first vertex's normal stands for the triangle
        for (size_t v = t; v < t + 3; v++) glVertex3fv(&Positions[3 * v]);
    }
    glEnd();
    glPopMatrix();
}
