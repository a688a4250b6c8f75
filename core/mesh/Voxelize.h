// The voxelizer: which cells of a grid the triangles of a mesh touch, and
// which lie inside a closed mesh.

#ifndef KUBRIX_VOXELIZE_H
#define KUBRIX_VOXELIZE_H

#include <cstdint>
#include <string>
#include <vector>

// The state of one voxelize run: which cells of the workspace a triangle
// array touches. Cell (i, j, k) is the box centred at ((i + 0.5)·Pitch.x,
// (j + 0.5)·Pitch.y, (k + 0.5)·Pitch.z) with half-sizes HalfPitch.
class CVoxelizeGrid {
public:
    uint32_t GridDims[3] = {0, 0, 0};
    float HalfPitch[3] = {0, 0, 0};
    float Pitch[3] = {0, 0, 0};
    // 1 where a triangle touches the cell, else 0; indexed
    // x + GridDims[0]·(y + GridDims[1]·z) like the voxel structure.
    std::vector<int32_t> GridValues;
};

// Marks every cell touched by a triangle of Positions (consecutive vertex
// triples, 3 floats each; floor(NumVertices / 3) triangles). Each triangle is
// tested only against the cells of its bounding box widened by one cell, so
// the cost follows the mesh's area, not the workspace volume. Triangles with
// non-finite coordinates and parts outside the grid touch nothing.
// Returns false (grid left empty) for a pitch that is not a positive finite
// number or when the grid cannot be allocated.
bool VoxelizeMesh(CVoxelizeGrid& Grid, const float* Positions, uint32_t NumVertices, const uint32_t Dims[3],
                  const float Pitch[3], std::string* Error = nullptr);

// Marks, in a grid VoxelizeMesh has set up, the cells touched by a further
// triangle array (another part of the same mesh).
void MarkTriangles(CVoxelizeGrid& Grid, const float* Positions, uint32_t NumVertices);

// A triangle array as CImportedSubMesh stores it.
struct CTriangleArray {
    const float* Positions;
    uint32_t NumVertices;
};

// Sets every cell whose centre lies inside the surface the triangles of all
// Parts enclose: per row of cells along x, the crossings of the row's line
// with the triangles are sorted and the cells between the first and second,
// third and fourth, ... are inside. The cost is one pass over the triangles
// and the rows each covers plus one pass over the grid. A point on an edge
// or corner shared by several triangles is counted by exactly one of them.
// Returns false and sets nothing when the surface is not closed (an edge
// used by an odd number of triangles), since its inside is undefined.
bool FillInterior(CVoxelizeGrid& Grid, const std::vector<CTriangleArray>& Parts);

#endif
