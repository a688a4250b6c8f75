// Drawing of the boundary-condition regions: a region shape, a region and
// every region of an environment. GUI functions over the core's public
// members, so the core never needs OpenGL.
#ifndef KUBRIX_REGION_DRAW_H
#define KUBRIX_REGION_DRAW_H

#include "core/model/Vec3D.h"

class CPrimitive;
class CVX_Environment;
class CVX_FRegion;

// Draws the shape scaled to a workspace of size W in its colour.
void DrawPrimitive(const CPrimitive& Prim, const Vec3D<>& W);
// Draws the region's shape, if any.
void DrawRegionShape(const CVX_FRegion& Region, const Vec3D<>& W);
// Draws every region of Env under the name RegionNameBase + its index,
// coloured as fixed or forced and brighter when that name is SelectedName,
// with arrows of prescribed displacements and forces. Stores the drawn colour
// in each shape.
void DrawRegions(CVX_Environment& Env, int SelectedName);

#endif
