// Drawing members of the boundary-condition regions and the environment. They
// live in the GUI library so the core library never needs OpenGL.

#include <GL/gl.h>

#include "core/environment/VX_Environment.h"
#include "core/model/VX_Object.h"
#include "gui/view/GL_Utils.h"

void CPrimitive::Draw(const Vec3D<>& W) const
{
    const GLColor color(R, G, B, alpha);
    switch (Type()) {
    case PRIM_BOX:
        glPushMatrix();
        glScaled(W.x, W.y, W.z);
        DrawBox(Pos(), Pos() + Size(), true, true, 2, color);
        glPopMatrix();
        break;
    case PRIM_CYLINDER:
        if (Radius == 0) break;
        DrawCylinderBetween(AbsPos(W), AbsPos(W) + AbsSize(W), AbsRadius(W), Vec3D<>(1, 1, 1), true, true, 2, color);
        break;
    case PRIM_SPHERE: DrawSphereAt(AbsPos(W), AbsRadius(W), Vec3D<>(1, 1, 1), color); break;
    case PRIM_MESH: {
        const auto& m = static_cast<const CP_Mesh&>(*this);
        const double s = m.MeshScale(W);
        if (s <= 0) break;  // an empty mesh or box has nothing to show
        const Vec3D<> p = AbsPos(W);
        glPushMatrix();
        glColor4d(R, G, B, alpha);
        glTranslated(p.x, p.y, p.z);
        glScaled(s, s, s);
        glTranslated(-m.Mesh.BoundsMin.x, -m.Mesh.BoundsMin.y, -m.Mesh.BoundsMin.z);
        // the region's own colour and name, not the mesh's
        m.Mesh.Draw(false, true, true, true);
        glPopMatrix();
        break;
    }
    default: break;
    }
}

void CVX_FRegion::DrawPrim(const Vec3D<>& W) const
{
    if (Prim) Prim->Draw(W);
}

void CVX_Environment::DrawRegions(int SelectedName)
{
    if (!pObj) return;
    const Vec3D<> W = pObj->WorkspaceSize();
    const double arrowLength = 1.5 * pObj->Lattice.Lattice_Dim;
    for (int i = 0; i < static_cast<int>(Regions.size()); i++) {
        CVX_FRegion& r = Regions[static_cast<size_t>(i)];
        if (!r.Prim) continue;
        const int name = RegionNameBase + i;
        double rgba[4];
        RegionColor(r, name == SelectedName, rgba);
        r.SetColor(rgba[0], rgba[1], rgba[2], rgba[3]);
        glLoadName(static_cast<GLuint>(name));
        r.DrawPrim(W);

        const struct {
            const Vec3D<>& v;
            GLColor color;
        } arrows[] = {{r.Displace, GLColor(0.2, 0.8, 0.2, 1)}, {r.Force, GLColor(0.8, 0.2, 0.8, 1)}};
        for (const auto& a : arrows) {
            if (a.v.Length() == 0) continue;
            const Vec3D<> v = a.v / a.v.Length() * arrowLength;
            for (const Vec3D<>& o : ArrowOrigins(*r.Prim, W)) DrawArrowVec(o, v, a.color);
        }
    }
}
