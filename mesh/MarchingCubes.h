#ifndef KUBRIX_MARCHINGCUBES_H
#define KUBRIX_MARCHINGCUBES_H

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

#endif
