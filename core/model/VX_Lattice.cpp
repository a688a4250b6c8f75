// CVX_Lattice's voxel positions and workspace size with line and layer
// offsets, and CVX_Voxel::Clear (see VX_Lattice.h).

#include "core/model/VX_Lattice.h"

#include <cmath>
#include <limits>

void CVX_Lattice::Clear()
{
    Lattice_Dim = 0;
    X_Dim_Adj = Y_Dim_Adj = Z_Dim_Adj = 1;
    X_Line_Offset = Y_Line_Offset = 0;
    X_Layer_Offset = Y_Layer_Offset = 0;
}

bool CVX_Lattice::IsCubic() const
{
    return X_Line_Offset == 0 && Y_Line_Offset == 0 && X_Layer_Offset == 0 && Y_Layer_Offset == 0;
}

int CVX_Lattice::Trunc(double v)
{
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

Vec3D<> CVX_Lattice::VoxelPosition(int x, int y, int z, bool WithOffsets) const
{
    const double L = Lattice_Dim, ax = X_Dim_Adj, ay = Y_Dim_Adj, az = Z_Dim_Adj;
    if (!WithOffsets) return Vec3D<>((x + 0.5) * ax * L, (y + 0.5) * ay * L, (z + 0.5) * az * L);

    const double xlo = X_Line_Offset, ylo = Y_Line_Offset, xla = X_Layer_Offset, yla = Y_Layer_Offset;
    // The 1e-6 terms keep exact multiples of the pitch from truncating to
    // just below it; the truncations wrap each shift into one pitch. The
    // differences are taken in double: a tiny or negative pitch saturates the
    // truncation, and an int difference would then overflow.
    double sx = (y - static_cast<double>(Trunc((ylo * x + z * yla + 1e-6) / ay))) * xlo + z * xla + 1e-6;
    double sy = (x - static_cast<double>(Trunc((y * xlo + z * xla + 1e-6) / ax))) * ylo + z * yla + 1e-6;
    double px = (sx - Trunc(sx / ax) * ax + (x + 0.5) * ax) * L;
    double py = (sy - Trunc(sy / ay) * ay + (y + 0.5) * ay) * L;
    double pz = az * L * (z + 0.5);
    return Vec3D<>(px, py, pz);
}

Vec3D<> CVX_Lattice::WorkspaceSize(int X, int Y, int Z) const
{
    const double L = Lattice_Dim, ax = X_Dim_Adj, ay = Y_Dim_Adj, az = Z_Dim_Adj;
    // The widest shift that still stays within one pitch widens the box.
    double mx = 0;
    if (X_Layer_Offset != 0 || X_Line_Offset != 0) {
        for (int j = 0; j < Z; j++)
            for (int k = 0; k < Y; k++) {
                double v = j * X_Layer_Offset + k * X_Line_Offset;
                if (v > mx && v < ax) mx = v;
            }
    }
    double my = 0;
    if (Y_Layer_Offset != 0 || Y_Line_Offset != 0) {
        for (int j = 0; j < Z; j++)
            for (int k = 0; k < X; k++) {
                double v = j * Y_Layer_Offset + k * Y_Line_Offset;
                if (v > my && v < 1.0) my = v;
            }
    }
    return Vec3D<>((mx + X) * L * ax, (my + Y) * L * ay, Z * L * az);
}

void CVX_Voxel::Clear()
{
    Shape = SPHERE;
    FileName.clear();
    X_Squeeze = Y_Squeeze = Z_Squeeze = 1;
}
