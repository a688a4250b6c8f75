// Drawing members of the voxel model. They live in the GUI library so the
// core library never needs OpenGL.

#include <GL/gl.h>

#include "model/VX_Lattice.h"
#include "view/GL_Utils.h"

void CVX_Voxel::DrawShape(const Vec3D<>& Center, double Size) const
{
    switch (Shape) {
    case SPHERE: DrawSphereAt(Center, Size / 2, Scale()); break;
    case BOX: DrawBoxAt(Center, Size, Scale(), true, true, 1); break;
    case CYLINDER: {
        const Vec3D<> half(0, 0, Size / 2);
        DrawCylinderBetween(Center - half, Center + half, Size / 2, Scale(), true, true, 1);
        break;
    }
    default: break;
    }
}

void CVX_Voxel::DrawShape2D(const Vec3D<>& Center, double Size, const Vec3D<>& Normal, bool Filled) const
{
    // A cylinder stands along z, so only a layer seen along z cuts it as a disc.
    const bool disc = Shape == SPHERE || (Shape == CYLINDER && Normal.z > Normal.x && Normal.z > Normal.y);
    const bool square = Shape == BOX || (Shape == CYLINDER && !disc);
    if (disc)
        DrawDiscAt(Center, Size / 2, Normal, Scale(), Filled, 1);
    else if (square)
        DrawSquareAt(Center, Size, Normal, Scale(), Filled, 1);
}
