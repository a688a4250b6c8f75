// Drawing of the voxel model. It lives in the GUI library so the core
// library never needs OpenGL.

#include <GL/gl.h>

#include <algorithm>

#include "core/model/VX_Object.h"
#include "gui/view/GL_Utils.h"
#include "gui/view/ObjectDraw.h"

void DrawVoxelShape(const CVX_Voxel& Voxel, const Vec3D<>& Center, double Size)
{
    switch (Voxel.Shape) {
    case CVX_Voxel::SPHERE: DrawSphereAt(Center, Size / 2, Voxel.Scale()); break;
    case CVX_Voxel::BOX: DrawBoxAt(Center, Size, Voxel.Scale(), true, true, 1); break;
    case CVX_Voxel::CYLINDER: {
        const Vec3D<> half(0, 0, Size / 2);
        DrawCylinderBetween(Center - half, Center + half, Size / 2, Voxel.Scale(), true, true, 1);
        break;
    }
    default: break;
    }
}

void DrawVoxelShape2D(const CVX_Voxel& Voxel, const Vec3D<>& Center, double Size, const Vec3D<>& Normal,
                      bool Filled)
{
    const int Shape = Voxel.Shape;
    // A cylinder stands along z, so only a layer seen along z cuts it as a disc.
    const bool disc = Shape == CVX_Voxel::SPHERE ||
                      (Shape == CVX_Voxel::CYLINDER && Normal.z > Normal.x && Normal.z > Normal.y);
    const bool square = Shape == CVX_Voxel::BOX || (Shape == CVX_Voxel::CYLINDER && !disc);
    if (disc)
        DrawDiscAt(Center, Size / 2, Normal, Voxel.Scale(), Filled, 1);
    else if (square)
        DrawSquareAt(Center, Size, Normal, Voxel.Scale(), Filled, 1);
}

void DrawVoxel(const CVX_Object& Object, int Index)
{
    if (!Object.Structure.Allocated || Object.VoxelValue(Index) < 1) return;
    // Compounds are shown as the leaf material really present at this site;
    // 0 means the resolution found none.
    const int m = Object.ResolveLeafMaterial(Index);
    if (m <= 0 || m >= static_cast<int>(Object.Palette.size())) return;
    const CVX_Material& leaf = Object.Palette[static_cast<size_t>(m)];
    if (static_cast<int>(leaf.Alpha * 255) == 0) return;  // invisible materials are not drawn, nor picked
    glColor4f(leaf.Red, leaf.Green, leaf.Blue, leaf.Alpha);
    glLoadName(static_cast<GLuint>(Index));
    DrawVoxelShape(Object.Voxel, Object.VoxelPosition(Index), Object.Lattice.Lattice_Dim);
}

void DrawVoxelRange(const CVX_Object& Object, int XMin, int XMax, int YMin, int YMax, int ZMin, int ZMax)
{
    const CVX_Structure& Structure = Object.Structure;
    // Clipped to the structure, so huge ranges cost nothing extra.
    const int x0 = std::max(XMin, 0), x1 = std::min(XMax, Structure.X_Voxels - 1);
    const int y0 = std::max(YMin, 0), y1 = std::min(YMax, Structure.Y_Voxels - 1);
    const int z0 = std::max(ZMin, 0), z1 = std::min(ZMax, Structure.Z_Voxels - 1);
    for (int z = z0; z <= z1; z++)
        for (int y = y0; y <= y1; y++)
            for (int x = x0; x <= x1; x++) DrawVoxel(Object, Object.IndexOf(x, y, z));
}
