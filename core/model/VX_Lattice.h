// The lattice that places voxel coordinates in space, and CVX_Voxel, the shape
// voxels are drawn and exported as (its drawing lives in the GUI library).

#ifndef KUBRIX_VX_LATTICE_H
#define KUBRIX_VX_LATTICE_H

#include <string>

#include "core/model/Vec3D.h"

// Where integer voxel coordinates sit in space: a base edge length, a pitch
// factor per axis and the shifts of successive lines and layers that make
// staggered packings. Field names are the document's element names.
class CVX_Lattice {
public:
    double Lattice_Dim = 0.001;
    double X_Dim_Adj = 1, Y_Dim_Adj = 1, Z_Dim_Adj = 1;
    double X_Line_Offset = 0;
    double Y_Line_Offset = 0;
    double X_Layer_Offset = 0, Y_Layer_Offset = 0;

    // Lattice_Dim 0, unit pitch factors, no offsets.
    void Clear();
    bool IsCubic() const;

    // Centre of the voxel at lattice coordinates (x, y, z), metres.
    Vec3D<> VoxelPosition(int x, int y, int z, bool WithOffsets) const;
    // Extent of an X x Y x Z array on this lattice, metres.
    Vec3D<> WorkspaceSize(int X, int Y, int Z) const;

    // Conversion toward zero to a 32-bit int. Values a division by a zero
    // pitch can produce (infinities, NaN) would be undefined for a plain cast,
    // so they saturate (NaN gives 0).
    static int Trunc(double v);
};

// Shape of a drawn and exported voxel and its squeeze per axis.
class CVX_Voxel {
public:
    enum { SPHERE = 0, BOX = 1, CYLINDER = 2, FROM_FILE = 3, POINT = 4 };

    int Shape = SPHERE;
    std::string FileName;
    double X_Squeeze = 1, Y_Squeeze = 1, Z_Squeeze = 1;

    void Clear();

    Vec3D<> Scale() const { return Vec3D<>(X_Squeeze, Y_Squeeze, Z_Squeeze); }
};

#endif
