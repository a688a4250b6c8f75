// Drawing members of the voxel model. They live in the GUI library so the
// core library never needs OpenGL.

#include <GL/gl.h>

#include <algorithm>

#include "core/model/VX_Object.h"
#include "gui/view/GL_Utils.h"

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

void CVX_Object::DrawVoxel(int Index) const
{
    if (!Structure.Allocated || VoxelValue(Index) < 1) return;
    // Compounds are shown as the leaf material really present at this site;
    // 0 means the resolution found none.
    const int m = ResolveLeafMaterial(Index);
    if (m <= 0 || m >= static_cast<int>(Palette.size())) return;
    const CVX_Material& leaf = Palette[static_cast<size_t>(m)];
    if (static_cast<int>(leaf.Alpha * 255) == 0) return;  // invisible materials are not drawn, nor picked
    glColor4f(leaf.Red, leaf.Green, leaf.Blue, leaf.Alpha);
    glLoadName(static_cast<GLuint>(Index));
    Voxel.DrawShape(VoxelPosition(Index), Lattice.Lattice_Dim);
}

void CVX_Object::DrawVoxelRange(int XMin, int XMax, int YMin, int YMax, int ZMin, int ZMax) const
{
    // Clipped to the structure, so huge ranges cost nothing extra.
    const int x0 = std::max(XMin, 0), x1 = std::min(XMax, Structure.X_Voxels - 1);
    const int y0 = std::max(YMin, 0), y1 = std::min(YMax, Structure.Y_Voxels - 1);
    const int z0 = std::max(ZMin, 0), z1 = std::min(ZMax, Structure.Z_Voxels - 1);
    for (int z = z0; z <= z1; z++)
        for (int y = y0; y <= y1; y++)
            for (int x = x0; x <= x1; x++) DrawVoxel(IndexOf(x, y, z));
}
