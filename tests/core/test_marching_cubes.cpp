#include "core/mesh/Array3D.h"
#include "core/mesh/MarchingCubes.h"
#include "core/mesh/Mesh.h"

#include "MeshTestUtil.h"
#include "ThreadCountScope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

using meshtest::IsClosedOriented;
using meshtest::SameMesh;
using meshtest::SignedVolume;

namespace {

std::vector<int> Row(int cfg)
{
    std::vector<int> r;
    for (const int* p = MarchingCubesTables().TriTable[cfg]; *p >= 0; ++p) r.push_back(*p);
    return r;
}

} // namespace

TEST(Array3D, IndexingIsXFastestAndOutsideHasNoElement)
{
    CArray3Df a(3, 4, 5, 2.5f);
    EXPECT_EQ(a.Size(), 60u);
    EXPECT_EQ(a.Get(2, 3, 4), 2.5f);
    ASSERT_TRUE(a.Set(2, 1, 3, 7.0f));
    EXPECT_EQ(a.Data()[2 + 3 * (1 + 4 * 3)], 7.0f);
    EXPECT_EQ(a.At(3, 0, 0), nullptr);
    EXPECT_EQ(a.At(0, -1, 0), nullptr);
    EXPECT_EQ(a.Get(0, 0, 5, -1.0f), -1.0f);
    EXPECT_FALSE(a.Set(0, 4, 0, 1.0f));

    std::string err;
    EXPECT_FALSE(a.Resize(-1, 2, 2, 0.0f, &err));
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(a.Size(), 0u);
    EXPECT_EQ(a.XSize(), 0);
    CArray3Df huge(2000000000, 2000000000, 2000000000); // cannot be had: stays empty
    EXPECT_EQ(huge.Size(), 0u);
}

TEST(MarchingCubesTables, FamiliarRowsAndEdges)
{
    const CMarchingCubesTables& t = MarchingCubesTables();
    EXPECT_EQ(Row(0), std::vector<int>());
    EXPECT_EQ(Row(1), (std::vector<int>{0, 8, 3}));
    EXPECT_EQ(Row(3), (std::vector<int>{1, 8, 3, 9, 8, 1}));
    EXPECT_EQ(Row(254), (std::vector<int>{0, 3, 8}));
    EXPECT_EQ(Row(255), std::vector<int>());
    EXPECT_EQ(t.EdgeTable[0], 0);
    EXPECT_EQ(t.EdgeTable[1], 0x109);   // edges 0, 3, 8 around corner 0
    EXPECT_EQ(t.EdgeTable[3], 0x30a);   // edges 1, 3, 8, 9
    EXPECT_EQ(t.EdgeTable[0x0f], 0xf00); // bottom face below: the four verticals
    for (int cfg = 0; cfg < 256; ++cfg) {
        std::set<int> used;
        const std::vector<int> r = Row(cfg);
        ASSERT_EQ(r.size() % 3, 0u);
        ASSERT_LE(r.size(), 15u);
        for (int e : r) used.insert(e);
        int mask = 0;
        for (int e : used) mask |= 1 << e;
        EXPECT_EQ(mask, t.EdgeTable[cfg]) << cfg;     // exactly the cut edges are used
        EXPECT_EQ(t.EdgeTable[cfg], t.EdgeTable[255 - cfg]); // complement cuts the same edges
    }
}

TEST(MarchingCubes, SingleVoxelIsAnOctahedron)
{
    CArray3Df g(1, 1, 1, 1.0f);
    CMesh m;
    const float size = 0.002f;
    ASSERT_TRUE(m.MarchingCubes(g, 0.5f, size));
    EXPECT_EQ(m.Facets.size(), 8u);
    ASSERT_EQ(m.Vertices.size(), 6u);
    const Vec3D<> centre(0.5 * size, 0.5 * size, 0.5 * size);
    for (const CVertex& v : m.Vertices) {
        Vec3D<> d = v.Position - centre;
        EXPECT_NEAR(d.Length(), 0.5 * size, 1e-12);
        int zeros = (std::fabs(d.x) < 1e-12) + (std::fabs(d.y) < 1e-12) + (std::fabs(d.z) < 1e-12);
        EXPECT_EQ(zeros, 2); // on an axis through the centre
        // half way between the voxel's grey and the black padding
        EXPECT_NEAR(v.Color.r, 0.25, 1e-6);
        EXPECT_EQ(v.Color.a, 1.0);
        EXPECT_GT(v.Normal.Dot(d), 0.0);
    }
    EXPECT_TRUE(IsClosedOriented(m));
    for (const CFacet& f : m.Facets) {
        const Vec3D<>& p = m.Vertices[static_cast<size_t>(f.Vi[0])].Position;
        EXPECT_GT(f.Normal.Dot(p - centre), 0.0); // facing outward
    }
    EXPECT_GT(SignedVolume(m), 0.0);
}

TEST(MarchingCubes, FullBlockReachesTheOuterFaces)
{
    CArray3Df g(3, 2, 4, 1.0f);
    CMesh m;
    ASSERT_TRUE(m.MarchingCubes(g, 0.5f, 1.0f));
    EXPECT_TRUE(IsClosedOriented(m));
    m.UpdateBoundingBox();
    EXPECT_EQ(m.BoundsMin, Vec3D<>(0, 0, 0));
    EXPECT_EQ(m.BoundsMax, Vec3D<>(3, 2, 4));
    // flat faces minus the cut edges and corners: less than the box
    const double v = SignedVolume(m);
    EXPECT_LT(v, 24.0);
    EXPECT_GT(v, 16.0);

    CArray3Df empty(4, 4, 4, 0.0f);
    ASSERT_TRUE(m.MarchingCubes(empty, 0.5f, 1.0f));
    EXPECT_TRUE(m.Facets.empty());
    EXPECT_TRUE(m.Vertices.empty());
}

TEST(MarchingCubes, RandomOccupancyGivesClosedOutwardSurfaces)
{
    // Diagonal neighbours produce every ambiguous face; the surface must
    // still close on both sides of each face.
    std::mt19937 rng(1);
    for (int trial = 0; trial < 25; ++trial) {
        CArray3Df g(7, 6, 5, 0.0f);
        int filled = 0;
        for (int k = 0; k < 5; ++k)
            for (int j = 0; j < 6; ++j)
                for (int i = 0; i < 7; ++i)
                    if (static_cast<int>(rng() % 100) < 20 + 3 * trial) {
                        g.Set(i, j, k, 1.0f);
                        ++filled;
                    }
        CMesh m;
        ASSERT_TRUE(m.MarchingCubes(g, 0.5f, 1.0f));
        ASSERT_FALSE(m.Facets.empty());
        EXPECT_TRUE(IsClosedOriented(m)) << trial;
        const double v = SignedVolume(m);
        EXPECT_GT(v, 0.0) << trial;
        EXPECT_LT(v, filled * 1.0 + 1e-9) << trial; // corners are cut, never added
        for (const CFacet& f : m.Facets)
            for (int c = 0; c < 3; ++c) ASSERT_LT(static_cast<size_t>(f.Vi[c]), m.Vertices.size());
    }
}

TEST(MarchingCubes, DiagonalVoxelsJoinIntoOneSurface)
{
    // Two voxels sharing only an edge: material meets across the ambiguous
    // face, so the result is one closed surface with no vertex repeated.
    CArray3Df g(2, 2, 1, 0.0f);
    g.Set(0, 0, 0, 1.0f);
    g.Set(1, 1, 0, 1.0f);
    CMesh m;
    ASSERT_TRUE(m.MarchingCubes(g, 0.5f, 1.0f));
    EXPECT_TRUE(IsClosedOriented(m));
    // Euler characteristic of one sphere-like closed surface is 2
    std::set<std::pair<int, int>> edges;
    for (const CFacet& f : m.Facets)
        for (int e = 0; e < 3; ++e) edges.insert(std::minmax(f.Vi[e], f.Vi[(e + 1) % 3]));
    const long chi = static_cast<long>(m.Vertices.size()) - static_cast<long>(edges.size()) + static_cast<long>(m.Facets.size());
    EXPECT_EQ(chi, 2);
}

TEST(MarchingCubes, TwoGridsByMaximumOrSum)
{
    CArray3Df a(2, 1, 1, 0.0f), b(2, 1, 1, 0.0f);
    a.Set(0, 0, 0, 0.9f);
    b.Set(0, 0, 0, 0.3f);
    a.Set(1, 0, 0, 0.3f);
    b.Set(1, 0, 0, 0.8f);
    const std::vector<CColor> colors = {CColor(1, 0, 0, 1), CColor(0, 0, 1, 1)};
    CMesh m;
    ASSERT_TRUE(m.MarchingCubes({&a, &b}, false, &colors, 0.5f, 1.0f));
    ASSERT_FALSE(m.Vertices.empty());
    int reddish = 0, bluish = 0;
    for (const CVertex& v : m.Vertices) {
        if (v.Position.x < 0.9) { // around voxel 0: red wins there
            EXPECT_EQ(v.Color.b, 0.0);
            reddish += v.Color.r > 0;
        }
        if (v.Position.x > 1.1) {
            EXPECT_EQ(v.Color.r, 0.0);
            bluish += v.Color.b > 0;
        }
    }
    EXPECT_GT(reddish, 0);
    EXPECT_GT(bluish, 0);

    // 0.45 + 0.45 exceeds the level only when summed
    CArray3Df c(1, 1, 1, 0.45f), d(1, 1, 1, 0.45f);
    ASSERT_TRUE(m.MarchingCubes({&c, &d}, false, nullptr, 0.5f, 1.0f));
    EXPECT_TRUE(m.Facets.empty());
    ASSERT_TRUE(m.MarchingCubes({&c, &d}, true, nullptr, 0.5f, 1.0f));
    EXPECT_EQ(m.Facets.size(), 8u);
    // A sample barely over the level gives an octahedron with edges shorter
    // than half a voxel, which the final weld collapses.
    CArray3Df faint(1, 1, 1, 0.6f);
    ASSERT_TRUE(m.MarchingCubes(faint, 0.5f, 1.0f));
    EXPECT_TRUE(m.Facets.empty());
    EXPECT_EQ(m.Vertices.size(), 1u);
}

TEST(MarchingCubes, RefusesWhatItCannotSample)
{
    CArray3Df g(1, 1, 1, 1.0f);
    struct Case {
        const char* name;
        std::vector<const CArray3Df*> grids;
        float iso, size;
    };
    const Case cases[] = {
        {"no grids", {}, 0.5f, 1.0f},
        {"null grid", {nullptr}, 0.5f, 1.0f},
        {"zero size", {&g}, 0.5f, 0.0f},
        {"negative size", {&g}, 0.5f, -1.0f},
        {"NaN size", {&g}, 0.5f, NAN},
        {"NaN level", {&g}, NAN, 1.0f},
    };
    for (const Case& c : cases) {
        CMesh m = meshtest::MakeBox(Vec3D<>(0, 0, 0), Vec3D<>(1, 1, 1));
        std::string err;
        EXPECT_FALSE(m.MarchingCubes(c.grids, true, nullptr, c.iso, c.size, &err)) << c.name;
        EXPECT_FALSE(err.empty()) << c.name;
        EXPECT_TRUE(m.Facets.empty()) << c.name;
    }
    CArray3Df nothing;
    CMesh m;
    EXPECT_TRUE(m.MarchingCubes(nothing, 0.5f, 1.0f)); // an empty field has an empty surface
    EXPECT_TRUE(m.Facets.empty());
}

TEST(MarchingCubes, NonFiniteSamplesGiveFiniteVertices)
{
    // NaN counts as above every level, minus infinity as below it.
    CArray3Df g(3, 3, 3, 1.0f);
    g.Set(1, 1, 1, NAN);
    g.Set(0, 0, 0, -INFINITY);
    g.Set(2, 2, 2, INFINITY);
    for (float level : {0.5f, 2.0f}) {
        CMesh m;
        ASSERT_TRUE(m.MarchingCubes(g, level, 1.0f));
        ASSERT_FALSE(m.Facets.empty()) << level;
        EXPECT_TRUE(IsClosedOriented(m)) << level;
        for (const CVertex& v : m.Vertices)
            ASSERT_TRUE(std::isfinite(v.Position.x) && std::isfinite(v.Position.y) && std::isfinite(v.Position.z) &&
                        std::isfinite(v.Normal.x))
                << level;
    }
}

TEST(MarchingCubes, EveryCutEdgeGivesOneVertexAndEveryCubeItsTriangles)
{
    // Graded samples keep the surface away from the lattice points, so
    // nothing is merged: the mesh must hold exactly one vertex per cut
    // lattice edge and exactly the table's triangles for every cube.
    std::mt19937 rng(7);
    const float levels[4] = {0.0f, 0.1f, 0.9f, 1.0f};
    for (int trial = 0; trial < 6; ++trial) {
        const int nx = 6 + trial, ny = 5, nz = 4 + trial % 3;
        CArray3Df g(nx, ny, nz, 0.0f);
        for (int k = 0; k < nz; ++k)
            for (int j = 0; j < ny; ++j)
                for (int i = 0; i < nx; ++i) g.Set(i, j, k, levels[rng() % 4]);
        // the field as the surface sees it: one empty cell of padding
        auto below = [&](int i, int j, int k) { return g.Get(i - 1, j - 1, k - 1, 0.0f) < 0.5f; };
        size_t cutEdges = 0, triangles = 0;
        for (int k = 0; k <= nz + 1; ++k)
            for (int j = 0; j <= ny + 1; ++j)
                for (int i = 0; i <= nx + 1; ++i) {
                    cutEdges += (i <= nx && below(i, j, k) != below(i + 1, j, k)) +
                                (j <= ny && below(i, j, k) != below(i, j + 1, k)) +
                                (k <= nz && below(i, j, k) != below(i, j, k + 1));
                    if (i > nx || j > ny || k > nz) continue;
                    const int corner[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                              {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
                    int cfg = 0;
                    for (int c = 0; c < 8; ++c)
                        if (below(i + corner[c][0], j + corner[c][1], k + corner[c][2])) cfg |= 1 << c;
                    triangles += Row(cfg).size() / 3;
                }
        CMesh m;
        ASSERT_TRUE(m.MarchingCubes(g, 0.5f, 1.0f));
        EXPECT_EQ(m.Facets.size(), triangles) << trial;
        EXPECT_EQ(m.Vertices.size(), cutEdges) << trial;
        EXPECT_TRUE(IsClosedOriented(m)) << trial;
    }
}

TEST(MarchingCubesThreads, SameMeshOnAnyThreadCount)
{
    // Graded random samples in two coloured fields, the second with some at
    // the level (so that the weld runs); odd layer counts split unevenly.
    std::mt19937 rng(11);
    const float levels[5] = {0.0f, 0.2f, 0.8f, 1.0f, 0.5f + 1e-7f};
    CArray3Df a(9, 7, 11, 0.0f), b(9, 7, 11, 0.0f);
    for (int k = 0; k < 11; ++k)
        for (int j = 0; j < 7; ++j)
            for (int i = 0; i < 9; ++i) {
                a.Set(i, j, k, levels[rng() % 4]);
                b.Set(i, j, k, levels[rng() % 5]);
            }
    // 63^3 samples make 64^3 cubes, enough for a call that leaves the count
    // to the process-wide setting to split the work: wavy sheets with some
    // samples at the level.
    CArray3Df big(63, 63, 63, 0.0f);
    for (int k = 0; k < 63; ++k)
        for (int j = 0; j < 63; ++j)
            for (int i = 0; i < 63; ++i) {
                const float wave = std::sin(0.15f * i) * std::sin(0.11f * j + 0.4f * std::sin(0.17f * k));
                big.Set(i, j, k, rng() % 97 == 0 ? 0.5f : 0.5f + 0.5f * wave);
            }
    const std::vector<CColor> colors = {CColor(1, 0.5, 0, 1), CColor(0, 0.25, 1, 1)};
    struct Case {
        const char* name;
        std::vector<const CArray3Df*> grids;
        bool sum;
    };
    const Case cases[] = {
        {"one field", {&a}, true}, {"strongest of two", {&a, &b}, false}, {"a large field", {&big}, true}};
    for (const Case& c : cases) {
        CMesh one;
        ASSERT_TRUE(MarchingCubesSurface(one, c.grids, c.sum, &colors, 0.5f, 0.5f, 1)) << c.name;
        ASSERT_GT(one.Facets.size(), 100u) << c.name;
        EXPECT_TRUE(IsClosedOriented(one)) << c.name;
        for (int threads : {2, 3, 12}) {
            CMesh m, byProcessCount;
            ASSERT_TRUE(MarchingCubesSurface(m, c.grids, c.sum, &colors, 0.5f, 0.5f, threads)) << c.name;
            ASSERT_TRUE(SameMesh(m, one)) << c.name << ", " << threads << " threads";
            {
                const ThreadCountScope count(threads);
                ASSERT_TRUE(MarchingCubesSurface(byProcessCount, c.grids, c.sum, &colors, 0.5f, 0.5f, 0))
                    << c.name;
            }
            ASSERT_TRUE(SameMesh(byProcessCount, one))
                << c.name << ", " << threads << " threads for the process";
        }
    }
}
