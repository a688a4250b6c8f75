// Drawing of the voxel model: a voxel's shape and the document's voxels with
// pick names. GUI functions over the core's public members, so the core never
// needs OpenGL.
#ifndef KUBRIX_OBJECT_DRAW_H
#define KUBRIX_OBJECT_DRAW_H

#include "core/model/Vec3D.h"

class CVX_Object;
class CVX_Voxel;

// The shape at a point, Size its unscaled edge (diameter), in the current GL
// colour.
void DrawVoxelShape(const CVX_Voxel& Voxel, const Vec3D<>& Center, double Size);
// The shape's outline on the plane of Normal, filled with the current colour
// when Filled.
void DrawVoxelShape2D(const CVX_Voxel& Voxel, const Vec3D<>& Center, double Size, const Vec3D<>& Normal,
                      bool Filled);

// Drawing with pick names, for displays that colour voxels by their leaf
// material. DrawVoxel loads the name Index; the ranges of DrawVoxelRange are
// inclusive integer coordinates.
void DrawVoxel(const CVX_Object& Object, int Index);
void DrawVoxelRange(const CVX_Object& Object, int XMin, int XMax, int YMin, int YMax, int ZMin, int ZMax);

#endif
