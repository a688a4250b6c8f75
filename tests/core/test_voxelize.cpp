/*
 * Tests three things: the triangle voxelizer against a brute-force triangle–box test, the interior
 * fill, and the document commands that import, voxelize, fit the lattice, build a smooth mesh and
 * copy the document. The low-level tests pass flat float arrays, nine per triangle with vertex
 * count = floats / 3, to VoxelizeMesh and FillInterior on a CVoxelizeGrid. The document tests
 * write a box to a temporary STL, import it into a CVX_Object, then run the commands. Import must
 * come first: it sizes the workspace and sets the lattice the later commands use. Grid values are
 * indexed i + X*(j + Y*k), with x fastest.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

#include "MeshTestUtil.h"
#include "core/mesh/ImportedMesh.h"
#include "core/mesh/ObjectMesh.h"
#include "core/mesh/StlFormat.h"
#include "core/mesh/TriBoxOverlap.h"
#include "core/mesh/Voxelize.h"
#include "core/model/VX_Object.h"

using meshtest::MakeBox;
using meshtest::TempFile;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Every cell tested against every triangle: what the bounding-box search must
// reproduce exactly.
std::vector<int32_t> BruteForce(const std::vector<float>& P, const uint32_t D[3], const float Pitch[3])
{
    // One entry per cell, laid out like GridValues so the two vectors can be compared whole.
    std::vector<int32_t> out(static_cast<size_t>(D[0]) * D[1] * D[2], 0);
    const float half[3] = {Pitch[0] / 2, Pitch[1] / 2, Pitch[2] / 2};
    // t + 9 <= size stops at the last whole triangle; a trailing partial triangle is ignored, so
    // two lone vertices mark nothing.
    for (size_t t = 0; t + 9 <= P.size(); t += 9) {
        float tri[3][3];
        for (int c = 0; c < 3; ++c)
            for (int a = 0; a < 3; ++a) tri[c][a] = P[t + 3 * static_cast<size_t>(c) + static_cast<size_t>(a)];
        for (uint32_t k = 0; k < D[2]; ++k)
            for (uint32_t j = 0; j < D[1]; ++j)
                for (uint32_t i = 0; i < D[0]; ++i) {
                    // Cell (i,j,k) spans [i*Pitch, (i+1)*Pitch] on each axis, so its centre is (i
                    // + 0.5)*Pitch; j = 2 at a pitch of 1.25 gives 3.125.
                    const float c[3] = {(static_cast<float>(i) + 0.5f) * Pitch[0], (static_cast<float>(j) + 0.5f) * Pitch[1],
                                        (static_cast<float>(k) + 0.5f) * Pitch[2]};
                    // Cells are only ever set, so a cell stays marked once any triangle touches
                    // it.
                    if (TriBoxOverlap(c, half, tri)) out[i + D[0] * (j + D[1] * static_cast<size_t>(k))] = 1;
                }
    }
    return out;
}

// Flattens a mesh into the voxelizer's layout: the three vertex positions of each facet as floats,
// in facet order.
std::vector<float> Positions(const CMesh& m)
{
    std::vector<float> p;
    for (const CFacet& f : m.Facets)
        for (int c = 0; c < 3; ++c) {
            const Vec3D<>& v = m.Vertices[static_cast<size_t>(f.Vi[c])].Position;
            p.insert(p.end(), {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)});
        }
    return p;
}

int Count(const std::vector<int32_t>& v, int32_t x)
{
    int n = 0;
    // The comparison is 0 or 1, so the sum counts matching entries.
    for (int32_t e : v) n += e == x;
    return n;
}

std::string SaveBoxStl(const TempFile& f, const Vec3D<>& lo, const Vec3D<>& hi)
{
    // Returns the path so the call can be used directly as an import argument.
    EXPECT_TRUE(WriteStl(MakeBox(lo, hi), f.Path, true));
    return f.Path;
}

}  // namespace

// Random triangles of every size, on cell faces (integer coordinates),
// degenerate, partly and wholly outside, on a non-cubic pitch.
TEST(Voxelize, SameCellsAsTestingEveryCell)
{
    // The fixed seed gives the same triangles on every run, so a failure can be reproduced.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> base(-2.0f, 12.0f), spread(-1.0f, 1.0f);
    std::uniform_int_distribution<int> step(-2, 2);
    std::vector<float> p;
    for (int t = 0; t < 200; ++t) {
        // Kind 1 rounds to integers, which puts vertices on x cell faces at the x pitch of 1; kind
        // 2 repeats one point three times.
        const int kind = t % 4;  // 0 medium, 1 on cell faces, 2 a point, 3 tiny
        const float b[3] = {base(rng), base(rng), base(rng)};
        for (int c = 0; c < 3; ++c)
            for (int a = 0; a < 3; ++a) {
                const float v = kind == 0   ? b[a] + 3.0f * spread(rng)
                                : kind == 1 ? std::round(b[a]) + static_cast<float>(step(rng))
                                : kind == 2 ? b[a]
                                            : b[a] + 0.2f * spread(rng);
                p.push_back(v);
            }
    }
    // The grid spans 11 × 10 × 10.5 while bases run from −2 to 12, so many triangles lie partly or
    // wholly outside.
    const uint32_t dims[3] = {11, 8, 14};
    const float pitch[3] = {1.0f, 1.25f, 0.75f};
    CVoxelizeGrid g;
    ASSERT_TRUE(VoxelizeMesh(g, p.data(), static_cast<uint32_t>(p.size() / 3), dims, pitch));
    // HalfPitch is Pitch/2; 1.25/2 = 0.625 is exact in float.
    EXPECT_EQ(g.HalfPitch[1], 0.625f);
    const std::vector<int32_t> expected = BruteForce(p, dims, pitch);
    // Both counts being well above zero keeps the comparison from passing on an all-empty or
    // all-full grid.
    EXPECT_GT(Count(expected, 1), 20);
    EXPECT_GT(Count(expected, 0), 20);
    EXPECT_EQ(g.GridValues, expected);
}

// Faces on the planes between cells mark both layers; the inside stays empty.
TEST(Voxelize, ClosedBoxGivesAShell)
{
    // At pitch 1 the box faces lie on the planes 1 and 4, each between two layers of cells.
    const std::vector<float> p = Positions(MakeBox(Vec3D<>(1, 1, 1), Vec3D<>(4, 4, 4)));
    const uint32_t dims[3] = {6, 6, 6};
    const float pitch[3] = {1, 1, 1};
    CVoxelizeGrid g;
    ASSERT_TRUE(VoxelizeMesh(g, p.data(), static_cast<uint32_t>(p.size() / 3), dims, pitch));
    for (int k = 0; k < 6; ++k)
        for (int j = 0; j < 6; ++j)
            for (int i = 0; i < 6; ++i) {
                // Touching counts: the plane at 1 marks layers 0 and 1, the plane at 4 marks
                // layers 3 and 4, and cells meeting the box only at an edge or corner are marked
                // too; only cell 2 on every axis misses all faces.
                const bool near = i <= 4 && j <= 4 && k <= 4;
                const bool inside = i == 2 && j == 2 && k == 2;
                EXPECT_EQ(g.GridValues[static_cast<size_t>(i + 6 * (j + 6 * k))], near && !inside ? 1 : 0)
                    << i << "," << j << "," << k;
            }
}

TEST(Voxelize, BadGeometryTouchesNothingOrWhatItTouches)
{
    const uint32_t dims[3] = {4, 4, 4};
    const float pitch[3] = {1, 1, 1};
    // Worked counts: a point on the lattice corner (2,2,2) touches 8 cells; the segment on x = y =
    // 1 touches 4 columns over z layers 0..3, making 16; the triangle in the plane z = 1.5 fills
    // the 4 × 4 layer k = 1.
    struct Case {
        const char* Name;
        std::vector<float> P;
        int Marked;
    } cases[] = {
        {"far outside", {1e30f, 1e30f, 1e30f, 2e30f, 1e30f, 1e30f, 1e30f, 2e30f, 1e30f}, 0},
        {"far below", {-1e30f, -1e30f, 0, -2e30f, 0, 0, 0, -2e30f, 0}, 0},
        {"NaN corner", {kNaN, 0, 0, 3, 0, 0, 0, 3, 0}, 0},
        {"infinite corner", {std::numeric_limits<float>::infinity(), 0, 0, 3, 0, 0, 0, 3, 0}, 0},
        {"point inside a cell", {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, 1},
        {"point on a lattice corner", {2, 2, 2, 2, 2, 2, 2, 2, 2}, 8},
        {"segment along an edge", {1, 1, 0.5f, 1, 1, 3.5f, 1, 1, 2}, 16},
        {"huge triangle through the grid", {-1e6f, -1e6f, 1.5f, 1e6f, -1e6f, 1.5f, 0, 1e6f, 1.5f}, 16},
        {"two vertices only", {0.5f, 0.5f, 0.5f, 1.5f, 0.5f, 0.5f}, 0},
    };
    for (const Case& c : cases) {
        CVoxelizeGrid g;
        // The count passed is vertices, not triangles.
        ASSERT_TRUE(VoxelizeMesh(g, c.P.data(), static_cast<uint32_t>(c.P.size() / 3), dims, pitch)) << c.Name;
        EXPECT_EQ(Count(g.GridValues, 1), c.Marked) << c.Name;
        EXPECT_EQ(g.GridValues, BruteForce(c.P, dims, pitch)) << c.Name;
    }
}

TEST(Voxelize, RefusesPitchesThatAreNotPositive)
{
    const std::vector<float> p = {0.5f, 0.5f, 0.5f, 1, 0.5f, 0.5f, 0.5f, 1, 0.5f};
    const uint32_t dims[3] = {2, 2, 2};
    // Any pitch that is zero, negative, NaN or infinite must fail before the grid is allocated,
    // leaving GridValues empty and an error text.
    for (float bad : {0.0f, -1.0f, kNaN, std::numeric_limits<float>::infinity()}) {
        const float pitch[3] = {1, bad, 1};
        CVoxelizeGrid g;
        std::string err;
        EXPECT_FALSE(VoxelizeMesh(g, p.data(), 3, dims, pitch, &err)) << bad;
        EXPECT_TRUE(g.GridValues.empty());
        EXPECT_FALSE(err.empty());
    }
}

// A diamond |dx| + |dy| + |dz| <= 3 cells around a cell centre, its six
// corners on cell centres: rows run exactly through its corners and edges,
// where a crossing shared by several triangles must count once.
TEST(Voxelize, FillCountsSharedEdgesAndCornersOnce)
{
    // A y pitch of 0.5 makes the cells non-cubic, unlike x (1) and z (0.25).
    for (const float sy : {1.0f, 0.5f}) {
        const uint32_t dims[3] = {9, 9, 9};
        const float pitch[3] = {1.0f, sy, 0.25f};
        // This is the centre of cell (4,4,4), 4.5 pitches along each axis.
        const float c[3] = {4.5f * pitch[0], 4.5f * pitch[1], 4.5f * pitch[2]};
        // Moves the centre 3 pitches along one axis, so each diamond corner lands on the centre of
        // cell 1 or 7 on that axis.
        auto corner = [&](int a, int sign) {
            std::vector<float> v(c, c + 3);
            v[static_cast<size_t>(a)] += static_cast<float>(sign) * 3 * pitch[a];
            return v;
        };
        std::vector<float> p;
        // One triangle per octant, from the corner on the chosen side of each axis: eight
        // triangles closing the octahedron.
        for (int sx : {-1, 1})
            for (int sy2 : {-1, 1})
                for (int sz : {-1, 1})
                    for (const auto& v : {corner(0, sx), corner(1, sy2), corner(2, sz)}) p.insert(p.end(), v.begin(), v.end());
        CVoxelizeGrid g;
        // With no triangles this gives an empty grid of the given size, so every 1 afterwards
        // comes from FillInterior.
        ASSERT_TRUE(VoxelizeMesh(g, nullptr, 0, dims, pitch));
        ASSERT_TRUE(FillInterior(g, {{p.data(), static_cast<uint32_t>(p.size() / 3)}}));
        for (int k = 0; k < 9; ++k)
            for (int j = 0; j < 9; ++j)
                for (int i = 0; i < 9; ++i) {
                    // This is the distance in cells, not in length; scaling the corners by the
                    // pitch keeps the diamond at 3 cells for both y pitches.
                    const int d = std::abs(i - 4) + std::abs(j - 4) + std::abs(k - 4);
                    if (d == 3) continue;  // centre on the surface: either side is right
                    EXPECT_EQ(g.GridValues[static_cast<size_t>(i + 9 * (j + 9 * k))], d < 3 ? 1 : 0)
                        << sy << ": " << i << "," << j << "," << k;
                }
    }
}

// An open surface has no inside: nothing is filled.
TEST(Voxelize, FillRefusesOpenSurfaces)
{
    std::vector<float> p = Positions(MakeBox(Vec3D<>(1, 1, 1), Vec3D<>(4, 4, 4)));
    // Dropping the last nine floats removes one triangle and leaves a hole.
    p.resize(p.size() - 9);  // one triangle missing
    const uint32_t dims[3] = {6, 6, 6};
    const float pitch[3] = {1, 1, 1};
    CVoxelizeGrid g;
    ASSERT_TRUE(VoxelizeMesh(g, nullptr, 0, dims, pitch));
    // An open surface makes FillInterior fail and mark nothing.
    EXPECT_FALSE(FillInterior(g, {{p.data(), static_cast<uint32_t>(p.size() / 3)}}));
    EXPECT_EQ(Count(g.GridValues, 1), 0);
}

// The import, the voxelize command and the lattice fit on a document.
class ObjectMesh : public ::testing::Test {
protected:
    // Each test gets a fresh document; Err collects the commands' messages.
    CVX_Object Obj;
    std::string Err;
};

TEST_F(ObjectMesh, ImportSizesTheWorkspaceToTheMesh)
{
    TempFile f(".stl");
    // off the origin on purpose: the import moves the box to start there
    ASSERT_TRUE(ImportMeshFile(Obj, SaveBoxStl(f, Vec3D<>(-3, 7, 1), Vec3D<>(7.2, 12, 1.5)), &Err)) << Err;
    ASSERT_TRUE(LoadedMesh(Obj));
    EXPECT_EQ(Obj.Structure.X_Voxels, 11);
    EXPECT_EQ(Obj.Structure.Y_Voxels, 5);
    EXPECT_EQ(Obj.Structure.Z_Voxels, 1);
    EXPECT_EQ(Obj.FilledVoxelCount(), 0);
    EXPECT_EQ(Obj.Lattice.Lattice_Dim, 1.0);
    EXPECT_FALSE(Obj.ShowVoxels);
    EXPECT_TRUE(Obj.ShowMesh);
    const CImportedSubMesh& part = Obj.ImportedMesh->Parts.front();
    float lo[3] = {1e9f, 1e9f, 1e9f};
    // Positions holds flat xyz triples, so i % 3 is the axis; the lowest coordinate on each axis
    // must be at 0.
    for (size_t i = 0; i < part.Positions.size(); ++i) lo[i % 3] = std::min(lo[i % 3], part.Positions[i]);
    for (float v : lo) EXPECT_NEAR(v, 0.0f, 1e-5f);
    EXPECT_EQ(MeshInfo(Obj), "Number of triangles: 12\nSize: (10mm,5mm,0mm)\n");
}

TEST_F(ObjectMesh, FailedImportLeavesNoMeshLoaded)
{
    TempFile good(".stl"), bad(".stl");
    ASSERT_TRUE(ImportMeshFile(Obj, SaveBoxStl(good, Vec3D<>(0, 0, 0), Vec3D<>(2, 2, 2))));
    bad.Write("this is no mesh at all");
    EXPECT_FALSE(ImportMeshFile(Obj, bad.Path, &Err));
    EXPECT_FALSE(Err.empty());
    // The failed import also drops the earlier good mesh and leaves no voxels.
    EXPECT_FALSE(Obj.ImportedMesh);
    EXPECT_EQ(Obj.NumVoxels(), 0);
    EXPECT_EQ(MeshInfo(Obj), "Number of triangles: 0\nSize: (0mm,0mm,0mm)\n");

    // nothing to voxelize or fit: no change, and voxelizing reports nothing
    Obj.Structure.Resize(2, 2, 2);
    const size_t entries = Obj.DisplayEntries.size();
    std::string quiet;
    // With no mesh, voxelizing fails quietly, writing no message and adding no display entry.
    EXPECT_FALSE(VoxelizeImportedMesh(Obj, &quiet));
    EXPECT_TRUE(quiet.empty());
    EXPECT_EQ(Obj.DisplayEntries.size(), entries);
    Obj.Lattice.Lattice_Dim = 1;
    EXPECT_FALSE(FitLatticeToMesh(Obj, &Err));
    EXPECT_EQ(Obj.NumVoxels(), 8);
}

TEST_F(ObjectMesh, VoxelizeWritesTheShellAsDisplayEntryOne)
{
    TempFile f(".stl");
    // 3.5 wide: a 4-cell workspace whose inner 2 × 2 × 2 cells the faces miss
    ASSERT_TRUE(ImportMeshFile(Obj, SaveBoxStl(f, Vec3D<>(0, 0, 0), Vec3D<>(3.5, 3.5, 3.5))));
    // The shape is set to sphere beforehand so the test can see that voxelizing resets it to box.
    Obj.Voxel.Shape = CVX_Voxel::SPHERE;
    const size_t entries = Obj.DisplayEntries.size();
    ASSERT_TRUE(VoxelizeImportedMesh(Obj, &Err)) << Err;
    // A second run must not add a second display entry for value 1.
    ASSERT_TRUE(VoxelizeImportedMesh(Obj, &Err)) << Err;
    ASSERT_EQ(Obj.DisplayEntries.size(), entries + 1);  // the entry of value 1 is made once
    EXPECT_EQ(Obj.DisplayEntries.back().Name, "Default");
    EXPECT_EQ(Obj.DisplayEntries.back().Id, 1);
    EXPECT_EQ(Obj.Voxel.Shape, CVX_Voxel::BOX);
    EXPECT_TRUE(Obj.ShowVoxels);
    EXPECT_FALSE(Obj.ShowMesh);
    EXPECT_EQ(Obj.FilledVoxelCount(), 64 - 8);
    // (1,2,1) is one of the untouched inner cells; (0,2,1) lies on the x = 0 face.
    EXPECT_EQ(Obj.VoxelValue(Obj.IndexOf(1, 2, 1)), 0);
    EXPECT_EQ(Obj.VoxelValue(Obj.IndexOf(0, 2, 1)), 1);
}

TEST_F(ObjectMesh, LatticeFitCoversTheMesh)
{
    TempFile f(".stl");
    // A 10 × 10 × 5 mm box at a 1 mm lattice needs 10, 10 and 5 voxels, and the value set below
    // must be cleared by the fit.
    ASSERT_TRUE(ImportMeshFile(Obj, SaveBoxStl(f, Vec3D<>(0, 0, 0), Vec3D<>(0.010, 0.010, 0.005))));
    Obj.Structure.SetValue(0, 1);
    Obj.Lattice.Lattice_Dim = 0.001;
    ASSERT_TRUE(FitLatticeToMesh(Obj, &Err)) << Err;
    EXPECT_EQ(Obj.Structure.X_Voxels, 10);
    EXPECT_EQ(Obj.Structure.Y_Voxels, 10);
    EXPECT_EQ(Obj.Structure.Z_Voxels, 5);
    EXPECT_EQ(Obj.FilledVoxelCount(), 0);
    // Halving the z pitch to 0.5 mm doubles the layers needed for 5 mm to 10.
    Obj.Lattice.Z_Dim_Adj = 0.5;
    ASSERT_TRUE(FitLatticeToMesh(Obj, &Err));
    EXPECT_EQ(Obj.Structure.Z_Voxels, 10);
}

// Single-precision mesh sizes must not add a voxel: 4 mm at 1 mm is 4.
TEST_F(ObjectMesh, LatticeFitIgnoresFloatRounding)
{
    struct Case { double size; int voxels; };
    // 0.004 must give exactly 4 voxels despite float rounding, 0.0041 rounds up to 5, and 0.0003
    // still needs 1.
    for (Case c : {Case{0.004, 4}, Case{0.0041, 5}, Case{0.0003, 1}}) {
        TempFile f(".stl");
        ASSERT_TRUE(ImportMeshFile(Obj, SaveBoxStl(f, Vec3D<>(0, 0, 0), Vec3D<>(c.size, c.size, c.size))));
        Obj.Lattice.Lattice_Dim = 0.001;
        ASSERT_TRUE(FitLatticeToMesh(Obj, &Err)) << Err;
        EXPECT_EQ(Obj.Structure.X_Voxels, c.voxels) << c.size;
    }
}

// Every operation that divides by the lattice refuses to, and changes nothing.
TEST_F(ObjectMesh, UnusableLatticeIsRefused)
{
    TempFile f(".stl");
    ASSERT_TRUE(ImportMeshFile(Obj, SaveBoxStl(f, Vec3D<>(0, 0, 0), Vec3D<>(2, 2, 2))));
    Obj.Structure.SetValue(0, 1);
    // A copy taken before the loop, to show that no refused call changes the structure or display
    // entries.
    const CVX_Object before = Obj;
    struct Case {
        double Dim, XAdj, ZAdj;
    } cases[] = {{0, 1, 1}, {-1, 1, 1}, {std::nan(""), 1, 1}, {1, 0, 1}, {1, 1, -0.5}, {1e-60, 1, 1}};
    for (const Case& c : cases) {
        Obj.Lattice.Lattice_Dim = c.Dim;
        Obj.Lattice.X_Dim_Adj = c.XAdj;
        Obj.Lattice.Z_Dim_Adj = c.ZAdj;
        std::string e1, e2, e3;
        CMesh smooth;
        EXPECT_FALSE(VoxelizeImportedMesh(Obj, &e1)) << c.Dim;
        EXPECT_FALSE(FitLatticeToMesh(Obj, &e2)) << c.Dim;
        EXPECT_FALSE(MakeSmoothMesh(Obj, &smooth, &e3)) << c.Dim;
        // Each of the three commands must explain its refusal.
        EXPECT_FALSE(e1.empty() || e2.empty() || e3.empty());
        EXPECT_EQ(Obj.DisplayEntries.size(), before.DisplayEntries.size());
        EXPECT_EQ(Obj.Structure.Data, before.Structure.Data);
    }
}

TEST_F(ObjectMesh, SmoothMeshOfOneVoxelIsAnOctahedronAroundIt)
{
    Obj.InitDocument(0.5, 3, 2, 2);
    // One voxel gives an octahedron: six vertices, one per face direction, each 0.25 from the
    // voxel centre, joined by eight triangles.
    Obj.SetVoxelValue(Obj.IndexOf(2, 1, 0), 1);
    CMesh m;
    ASSERT_TRUE(MakeSmoothMesh(Obj, &m, &Err)) << Err;
    EXPECT_EQ(m.Facets.size(), 8u);
    ASSERT_EQ(m.Vertices.size(), 6u);
    const Vec3D<> centre = Obj.VoxelPosition(Obj.IndexOf(2, 1, 0), false);
    for (const CVertex& v : m.Vertices) EXPECT_NEAR((v.Position - centre).Length(), 0.25, 1e-9);
    EXPECT_TRUE(meshtest::IsClosedOriented(m));

    // With no filled voxel the call still succeeds and yields an empty mesh.
    Obj.SetVoxelValue(Obj.IndexOf(2, 1, 0), 0);
    ASSERT_TRUE(MakeSmoothMesh(Obj, &m, &Err));
    EXPECT_TRUE(m.Facets.empty());
}

// The document is copied by value: its meshes must be copied with it.
TEST_F(ObjectMesh, CopiesOwnTheirMeshes)
{
    Obj.InitDocument(1, 2, 2, 2);
    Obj.SetVoxelValue(0, 1);
    Obj.SmoothMesh.reset(new CMesh);
    ASSERT_TRUE(MakeSmoothMesh(Obj, Obj.SmoothMesh.get()));
    Obj.ImportedMesh.reset(new CImportedMesh);
    Obj.ImportedMesh->Loaded = true;
    Obj.ImportedMesh->Parts.resize(1);
    // The copy must own separate meshes with the same contents.
    CVX_Object copy = Obj;
    ASSERT_TRUE(copy.SmoothMesh);
    EXPECT_NE(copy.SmoothMesh.get(), Obj.SmoothMesh.get());
    EXPECT_EQ(copy.SmoothMesh->Facets.size(), 8u);
    ASSERT_TRUE(copy.ImportedMesh);
    EXPECT_NE(copy.ImportedMesh.get(), Obj.ImportedMesh.get());
    EXPECT_EQ(copy.ImportedMesh->Parts.size(), 1u);
    Obj.SmoothMesh.reset();
    // Assigning over a copy must also carry over a null smooth mesh, not keep the copy's old one.
    copy = Obj;
    EXPECT_FALSE(copy.SmoothMesh);
}

// A closed 10 mm cube in millimetres at 1 mm: 1000 voxels filled, 488 as a
// shell; a cube with a face missing gets its shell and a note.
TEST_F(ObjectMesh, FillInteriorOfAClosedMesh)
{
    TempFile f(".stl"), open(".stl");
    const std::string path = SaveBoxStl(f, Vec3D<>(0, 0, 0), Vec3D<>(10, 10, 10));
    struct Case { bool fill; int voxels; };
    // A 10 × 10 × 10 grid has 1000 cells; its shell leaves an 8^3 = 512 core, giving 1000 − 512 =
    // 488.
    for (Case c : {Case{false, 488}, Case{true, 1000}}) {
        // 0.001 metres per mesh unit; with no lattice given, the lattice defaults to one mesh
        // unit.
        ASSERT_TRUE(ImportMeshFile(Obj, path, &Err, 0.001)) << Err;
        EXPECT_DOUBLE_EQ(Obj.Lattice.Lattice_Dim, 0.001);  // one mesh unit
        EXPECT_EQ(Obj.Structure.X_Voxels, 10);
        std::string note;
        ASSERT_TRUE(VoxelizeImportedMesh(Obj, &Err, c.fill, &note)) << Err;
        EXPECT_EQ(Obj.FilledVoxelCount(), c.voxels) << c.fill;
        EXPECT_TRUE(note.empty()) << note;
    }

    CMesh box = MakeBox(Vec3D<>(0, 0, 0), Vec3D<>(10, 10, 10));
    box.Facets.pop_back();
    ASSERT_TRUE(WriteStl(box, open.Path, true));
    ASSERT_TRUE(ImportMeshFile(Obj, open.Path, &Err, 0.001)) << Err;
    std::string note;
    ASSERT_TRUE(VoxelizeImportedMesh(Obj, &Err, true, &note)) << Err;
    EXPECT_NE(note.find("not closed"), std::string::npos);
    // The open cube is still voxelized as a shell, with a note that it is not closed and fewer
    // than 1000 cells filled.
    EXPECT_LT(Obj.FilledVoxelCount(), 1000);
}

// Units scale the mesh and the default lattice; an explicit lattice sizes
// the grid once, for itself (a 1000-unit cube at a 100-unit lattice).
TEST_F(ObjectMesh, UnitsAndLatticeSizeTheGridOnce)
{
    TempFile f(".stl");
    const std::string path = SaveBoxStl(f, Vec3D<>(0, 0, 0), Vec3D<>(1000, 20, 2));
    struct Case { const char* unit; double lattice; int nx, ny, nz; };
    // In metres: 1000 m at 100 m gives 10, and 20 m and 2 m each round up to 1; "cm" with lattice
    // 0 uses one unit, giving 1000, 20 and 2; 1 m at 0.01 gives 100, with 2 and 1; 25.4 m at 0.254
    // gives 100, with 2 and 1.
    const Case cases[] = {{"m", 100, 10, 1, 1}, {"cm", 0, 1000, 20, 2}, {"mm", 0.01, 100, 2, 1}, {"in", 0.254, 100, 2, 1}};
    for (const Case& c : cases) {
        double metres = 0;
        ASSERT_TRUE(MeshUnitByName(c.unit, &metres));
        ASSERT_TRUE(ImportMeshFile(Obj, path, &Err, metres, c.lattice)) << c.unit << Err;
        EXPECT_EQ(Obj.Structure.X_Voxels, c.nx) << c.unit;
        EXPECT_EQ(Obj.Structure.Y_Voxels, c.ny) << c.unit;
        EXPECT_EQ(Obj.Structure.Z_Voxels, c.nz) << c.unit;
        // The mesh extent is kept in metres, so it is 1000 times the unit.
        EXPECT_NEAR(MeshExtent(*Obj.ImportedMesh).x, 1000 * metres, 1e-3 * metres) << c.unit;
    }
    double metres = 0;
    // A unit name that is not known is refused.
    EXPECT_FALSE(MeshUnitByName("ft", &metres));
}

// A flat mesh still gets one layer; one without triangles is refused.
TEST_F(ObjectMesh, FlatAndEmptyMeshes)
{
    TempFile flat(".stl"), empty(".stl");
    CMesh square;
    // A 3 × 2 rectangle with no height still gets one layer and marks 3 × 2 = 6 cells.
    square.AddFacet(Vec3D<>(0, 0, 0), Vec3D<>(3, 0, 0), Vec3D<>(3, 2, 0));
    square.AddFacet(Vec3D<>(0, 0, 0), Vec3D<>(3, 2, 0), Vec3D<>(0, 2, 0));
    square.CalcFaceNormals();
    ASSERT_TRUE(WriteStl(square, flat.Path, true));
    ASSERT_TRUE(ImportMeshFile(Obj, flat.Path, &Err)) << Err;
    EXPECT_EQ(Obj.Structure.Z_Voxels, 1);
    ASSERT_TRUE(VoxelizeImportedMesh(Obj, &Err));
    EXPECT_EQ(Obj.FilledVoxelCount(), 6);

    // An empty ASCII solid loads without a facet; a binary file whose size
    // does not match its count is refused by Assimp itself.
    struct Case { std::string bytes; bool ours; };
    // Only the empty ASCII solid is rejected with this code's own message, so only its text is
    // checked.
    for (const Case& c : {Case{"solid a\nendsolid a\n", true}, Case{meshtest::BinaryStl("h", 5, {}), false}}) {
        empty.Write(c.bytes);
        Err.clear();
        EXPECT_FALSE(ImportMeshFile(Obj, empty.Path, &Err));
        EXPECT_FALSE(Err.empty());
        if (c.ours) {
            EXPECT_NE(Err.find("No triangles in " + empty.Path), std::string::npos) << Err;
        }
        EXPECT_FALSE(LoadedMesh(Obj));
        EXPECT_EQ(Obj.NumVoxels(), 0);
    }
}

// Every part of a multi-part mesh is voxelized, placed as in the file.
TEST_F(ObjectMesh, AllPartsAreVoxelized)
{
    CImportedMesh mesh;
    // After import moves the lowest corner to the origin, x spans 0 to 4.6 (5 voxels) and z spans
    // 0 to 2.6 (3 layers).
    for (const auto& box : {MakeBox(Vec3D<>(10.2, 0.2, 0.2), Vec3D<>(10.8, 0.8, 0.8)),
                            MakeBox(Vec3D<>(14.2, 0.2, 2.2), Vec3D<>(14.8, 0.8, 2.8))}) {
        CImportedSubMesh part;
        part.Positions = Positions(box);
        part.NumVertices = static_cast<uint32_t>(part.Positions.size() / 3);
        part.NumFaces = part.NumVertices / 3;
        mesh.Parts.push_back(part);
    }
    ASSERT_TRUE(PlaceImportedMesh(Obj, mesh, 1.0, 0.0, &Err)) << Err;
    EXPECT_EQ(Obj.Structure.X_Voxels, 5);  // 0 .. 4.6 at 1 m
    EXPECT_EQ(Obj.Structure.Z_Voxels, 3);
    ASSERT_TRUE(VoxelizeImportedMesh(Obj, &Err, true)) << Err;
    EXPECT_EQ(Obj.VoxelValue(Obj.IndexOf(0, 0, 0)), 1);
    EXPECT_EQ(Obj.VoxelValue(Obj.IndexOf(4, 0, 2)), 1);
    // The shifted boxes sit in cells (0,0,0) and (4,0,2); the empty x = 2 column shows the parts
    // keep their gap.
    for (int z = 0; z < 3; ++z) EXPECT_EQ(Obj.VoxelValue(Obj.IndexOf(2, 0, z)), 0);
}
