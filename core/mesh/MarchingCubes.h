// The smooth surface of a voxel field: the marching-cubes tables and the
// extraction over slabs of layers on the core's threads.
#ifndef KUBRIX_MARCHINGCUBES_H
#define KUBRIX_MARCHINGCUBES_H

#include <string>
#include <vector>

class CArray3Df;
class CMesh;
struct CColor;

// Lookup tables of marching cubes. Cube corners: 0 (0,0,0), 1 (1,0,0),
// 2 (1,1,0), 3 (0,1,0), 4 (0,0,1), 5 (1,0,1), 6 (1,1,1), 7 (0,1,1).
// Edges: 0 (0,1), 1 (1,2), 2 (2,3), 3 (3,0), 4 (4,5), 5 (5,6), 6 (6,7),
// 7 (7,4), 8 (0,4), 9 (1,5), 10 (2,6), 11 (3,7).
// The cube index has bit c set when corner c lies below the iso level.
struct CMarchingCubesTables {
    int EdgeTable[256];     // bit e set when edge e is cut
    int TriTable[256][16];  // triangles as edge triples, ended by -1
};

// Built once, on first use, and shared read-only afterwards.
const CMarchingCubesTables& MarchingCubesTables();

// CMesh::MarchingCubes on Threads workers, each taking a slab of z layers
// (0: ParallelThreads() once the field is large enough to gain). The mesh,
// down to the order of its vertices and facets, is the same for any count.
bool MarchingCubesSurface(CMesh& Out, const std::vector<const CArray3Df*>& Grids, bool SumMode,
                          const std::vector<CColor>* Colors, float Iso, float Size, int Threads,
                          std::string* Error = nullptr);

#endif
