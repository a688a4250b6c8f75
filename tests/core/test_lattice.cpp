#include <gtest/gtest.h>

#include <cmath>

#include "core/model/VX_Lattice.h"
#include "core/model/VX_Object.h"

namespace {
const double L = 0.001;

CVX_Lattice UnitLattice()
{
    CVX_Lattice l;
    l.Lattice_Dim = L;
    return l;
}
}  // namespace

TEST(Lattice, VoxelPositionWithAndWithoutOffsets)
{
    CVX_Lattice l = UnitLattice();
    Vec3D<> plain = l.VoxelPosition(0, 0, 0, false);
    EXPECT_DOUBLE_EQ(plain.x, 0.0005);
    EXPECT_DOUBLE_EQ(plain.y, 0.0005);
    EXPECT_DOUBLE_EQ(plain.z, 0.0005);
    // The 1e-6 pitch fractions show up in x and y only.
    Vec3D<> shifted = l.VoxelPosition(0, 0, 0, true);
    EXPECT_NEAR(shifted.x, 0.000500001, 1e-15);
    EXPECT_NEAR(shifted.y, 0.000500001, 1e-15);
    EXPECT_DOUBLE_EQ(shifted.z, 0.0005);

    Vec3D<> far = l.VoxelPosition(3, 4, 5, false);
    EXPECT_DOUBLE_EQ(far.x, 3.5 * L);
    EXPECT_DOUBLE_EQ(far.y, 4.5 * L);
    EXPECT_DOUBLE_EQ(far.z, 5.5 * L);
}

TEST(Lattice, LineOffsetShiftsAlternateRows)
{
    CVX_Lattice l = UnitLattice();
    l.X_Line_Offset = 0.5;
    struct Case { int y; double x; };
    const Case cases[] = {{0, 0.5}, {1, 1.0}, {2, 0.5}, {3, 1.0}};
    for (const Case& c : cases) EXPECT_NEAR(l.VoxelPosition(0, c.y, 0, true).x, c.x * L, 1e-8) << c.y;
    // Pitch factors scale the shifted positions too.
    l.X_Dim_Adj = 2;
    EXPECT_NEAR(l.VoxelPosition(0, 1, 0, true).x, (0.5 + 1.0) * L, 1e-8);
}

TEST(Lattice, WorkspaceSize)
{
    struct Case { double xlo, ylo, xla; int X, Y, Z; double sx, sy, sz; };
    const Case cases[] = {
        {0, 0, 0, 10, 20, 30, 10, 20, 30},
        {0.5, 0, 0, 10, 20, 30, 10.5, 20, 30},   // rows shifted half a pitch widen x
        {0.5, 0, 0, 10, 1, 1, 10, 1, 1},         // a single row has nothing to shift
        {0, 1.2, 0, 10, 20, 30, 10, 20, 30},     // shifts of a pitch or more are skipped
        {0, 0.3, 0, 5, 2, 1, 5, 2.9, 1},         // largest shift below 1: 3 * 0.3
        {0, 0, 0.25, 2, 2, 3, 2.5, 2, 3},        // layer shift 2 * 0.25
    };
    for (const Case& c : cases) {
        CVX_Lattice l = UnitLattice();
        l.X_Line_Offset = c.xlo;
        l.Y_Line_Offset = c.ylo;
        l.X_Layer_Offset = c.xla;
        Vec3D<> s = l.WorkspaceSize(c.X, c.Y, c.Z);
        EXPECT_NEAR(s.x, c.sx * L, 1e-12) << c.xlo << " " << c.ylo << " " << c.xla;
        EXPECT_NEAR(s.y, c.sy * L, 1e-12) << c.xlo << " " << c.ylo << " " << c.xla;
        EXPECT_NEAR(s.z, c.sz * L, 1e-12);
    }
}

TEST(Lattice, TruncSaturatesWhereACastWouldBeUndefined)
{
    EXPECT_EQ(CVX_Lattice::Trunc(2.9), 2);
    EXPECT_EQ(CVX_Lattice::Trunc(-2.9), -2);
    EXPECT_EQ(CVX_Lattice::Trunc(1e300), 2147483647);
    EXPECT_EQ(CVX_Lattice::Trunc(-1e300), -2147483647 - 1);
    EXPECT_EQ(CVX_Lattice::Trunc(std::nan("")), 0);
}

TEST(Lattice, TinyOrNegativePitchSaturatesWithoutWrappingTheShift)
{
    // The pitch turns the 1e-6 guard into a huge quotient whose truncation
    // saturates; the shift must then be the plain difference, not a wrapped int.
    struct Case { double ay; int y; double wantX; };
    const Case cases[] = {
        // y - INT_MIN = 2147483648 (a wrapped int gives -2147483648), less
        // the saturated INT_MAX of the second truncation: 1.000001
        {-1e-300, 0, 1.500001},
        {-1e-300, 5, 6.500001},
        {1.0, 3, 0.500001},
    };
    for (const Case& c : cases) {
        CVX_Lattice l = UnitLattice();
        l.X_Line_Offset = 1;
        l.Y_Dim_Adj = c.ay;
        const Vec3D<> p = l.VoxelPosition(0, c.y, 0, true);
        EXPECT_NEAR(p.x, c.wantX * L, 1e-9) << c.ay << " " << c.y;
        EXPECT_TRUE(std::isfinite(p.y)) << c.ay;
    }
}

class Neighbours : public ::testing::Test {
protected:
    void SetUp() override
    {
        Obj.InitDocument(L, 3, 3, 3);
        for (int i = 0; i < Obj.NumVoxels(); i++) Obj.SetVoxelValue(i, 1);
    }
    CVX_Object Obj;
};

TEST_F(Neighbours, CubicLatticeCountsFacesOnly)
{
    int c = Obj.IndexOf(1, 1, 1);
    Vec3D<> d;
    EXPECT_TRUE(Obj.AreNeighbours(c, Obj.IndexOf(2, 1, 1), false, &d));
    EXPECT_NEAR(d.x, L, 1e-12);
    EXPECT_NEAR(d.y, 0, 1e-12);
    EXPECT_TRUE(Obj.AreNeighbours(c, Obj.IndexOf(1, 1, 0)));
    EXPECT_FALSE(Obj.AreNeighbours(c, Obj.IndexOf(2, 2, 1)));  // diagonal
    EXPECT_FALSE(Obj.AreNeighbours(c, c));
    EXPECT_FALSE(Obj.AreNeighbours(Obj.IndexOf(0, 1, 1), Obj.IndexOf(2, 1, 1)));  // two apart
    EXPECT_FALSE(Obj.AreNeighbours(c, -1));
    EXPECT_FALSE(Obj.AreNeighbours(c, Obj.NumVoxels()));

    Obj.SetVoxelValue(Obj.IndexOf(2, 1, 1), 0);
    EXPECT_FALSE(Obj.AreNeighbours(c, Obj.IndexOf(2, 1, 1), false));
    EXPECT_TRUE(Obj.AreNeighbours(c, Obj.IndexOf(2, 1, 1), true));
}

TEST_F(Neighbours, StaggeredLatticeUsesDistance)
{
    // Along x on the first row the line offset does not move the voxels, so
    // the distance of (0,0,0) and (1,0,0) is the x pitch.
    Obj.Lattice.X_Line_Offset = 0.5;
    Obj.Lattice.X_Dim_Adj = 1.39;
    EXPECT_TRUE(Obj.AreNeighbours(Obj.IndexOf(0, 0, 0), Obj.IndexOf(1, 0, 0)));
    Obj.Lattice.X_Dim_Adj = 1.41;
    EXPECT_FALSE(Obj.AreNeighbours(Obj.IndexOf(0, 0, 0), Obj.IndexOf(1, 0, 0)));
}
