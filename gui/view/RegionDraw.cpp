// Drawing of the boundary-condition regions and the environment. It lives in
// the GUI library so the core library never needs OpenGL.

#include <GL/gl.h>

#include "core/environment/VX_Environment.h"
#include "core/model/VX_Object.h"
#include "gui/view/GL_Utils.h"
#include "gui/view/MeshDraw.h"
#include "gui/view/RegionDraw.h"

// Boxes are drawn in coordinates that W scales, so the matrix does the scaling. The other shapes
// ask the primitive for absolute positions and sizes through AbsPos, AbsSize and AbsRadius.
void DrawPrimitive(const CPrimitive& Prim, const Vec3D<>& W)
{
    const double R = Prim.R, G = Prim.G, B = Prim.B, alpha = Prim.alpha;
    const GLColor color(R, G, B, alpha);
    switch (Prim.Type()) {
    case CPrimitive::PRIM_BOX:
        glPushMatrix();
        glScaled(W.x, W.y, W.z);
        DrawBox(Prim.Pos(), Prim.Pos() + Prim.Size(), true, true, 2, color);
        glPopMatrix();
        break;
    case CPrimitive::PRIM_CYLINDER:
        // A cylinder with zero radius draws nothing.
        if (Prim.Radius == 0) break;
        DrawCylinderBetween(Prim.AbsPos(W), Prim.AbsPos(W) + Prim.AbsSize(W), Prim.AbsRadius(W), Vec3D<>(1, 1, 1), true,
                            true, 2, color);
        break;
    case CPrimitive::PRIM_SPHERE: DrawSphereAt(Prim.AbsPos(W), Prim.AbsRadius(W), Vec3D<>(1, 1, 1), color); break;
    case CPrimitive::PRIM_MESH: {
        // Relies on every primitive that reports PRIM_MESH being a CP_Mesh.
        const auto& m = static_cast<const CP_Mesh&>(Prim);
        const double s = m.MeshScale(W);
        if (s <= 0) break;  // an empty mesh or box has nothing to show
        const Vec3D<> p = Prim.AbsPos(W);
        glPushMatrix();
        glColor4d(R, G, B, alpha);
        // The GL transforms apply to vertices in reverse order: the mesh is shifted so BoundsMin
        // sits at the origin, scaled by s, then moved to p. For example, with BoundsMin (1,2,3),
        // s=2 and p=(10,0,0), the vertex (1,2,3) lands at (10,0,0).
        glTranslated(p.x, p.y, p.z);
        glScaled(s, s, s);
        glTranslated(-m.Mesh.BoundsMin.x, -m.Mesh.BoundsMin.y, -m.Mesh.BoundsMin.z);
        // the region's own colour and name, not the mesh's
        DrawMesh(m.Mesh, false, true, true, true);
        glPopMatrix();
        break;
    }
    default: break;
    }
}

void DrawRegionShape(const CVX_FRegion& Region, const Vec3D<>& W)
{
    if (Region.Prim) DrawPrimitive(*Region.Prim, W);
}

// Draws nothing without an object, since the workspace size and arrow length both come from it.
void DrawRegions(CVX_Environment& Env, int SelectedName)
{
    const CVX_Object* pObj = Env.pObj;
    std::vector<CVX_FRegion>& Regions = Env.Regions;
    if (!pObj) return;
    const Vec3D<> W = pObj->WorkspaceSize();
    const double arrowLength = 1.5 * pObj->Lattice.Lattice_Dim;
    for (int i = 0; i < static_cast<int>(Regions.size()); i++) {
        CVX_FRegion& r = Regions[static_cast<size_t>(i)];
        if (!r.Prim) continue;
        // The name uses the region's index even when earlier regions were skipped, so picking maps
        // back to Regions[i]. For example, with a base of 100, region 2 is always named 102.
        const int name = CVX_Environment::RegionNameBase + i;
        double rgba[4];
        CVX_Environment::RegionColor(r, name == SelectedName, rgba);
        // The colour is stored before the shape is drawn, because DrawPrimitive takes its colour
        // from the primitive.
        r.SetColor(rgba[0], rgba[1], rgba[2], rgba[3]);
        glLoadName(static_cast<GLuint>(name));
        DrawRegionShape(r, W);

        const struct {
            // A reference into the region, so each arrow reads the current Displace or Force
            // vector.
            const Vec3D<>& v;
            GLColor color;
        } arrows[] = {{r.Displace, GLColor(0.2, 0.8, 0.2, 1)}, {r.Force, GLColor(0.8, 0.2, 0.8, 1)}};
        for (const auto& a : arrows) {
            // A zero vector has no direction; skipping it also avoids dividing by zero on the next
            // line.
            if (a.v.Length() == 0) continue;
            // Only the direction is shown: every arrow is 1.5 lattice dimensions long, whatever
            // the magnitude.
            const Vec3D<> v = a.v / a.v.Length() * arrowLength;
            for (const Vec3D<>& o : CVX_Environment::ArrowOrigins(*r.Prim, W)) DrawArrowVec(o, v, a.color);
        }
    }
}
