/*
 * Tests the triangle mesh class, whose AddFacet joins corners within WeldTolerance to an existing
 * vertex, taking the newest match. The tests cover normals (including draw offsets) and rotation,
 * scaling and translation with bounds kept current. They also cover WeldClose merging short edges
 * and dropping collapsed facets, and the point-inside query's answers across query orders, shared
 * edges and later geometry changes. The closedness check and the XML writer and reader round trip
 * close the file; the reader recomputes normals and fills in missing fields.
 */
#include "core/mesh/Mesh.h"
#include "core/mesh/MeshXml.h"
#include "core/model/XmlTree.h"

#include "MeshTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

using meshtest::MakeBox;

namespace {

// Alias for the weld distance; every comparison below uses strict less-than on each axis, so
// points exactly Tol apart stay separate.
const double Tol = CMesh::WeldTolerance;

// The welding rule written as the plain backward search it must agree with.
int LinearWeldSearch(const std::vector<CVertex>& v, const Vec3D<>& p)
{
    // Searching from the end returns the newest vertex in range, which is the rule AddFacet must
    // follow; -1 tells the caller to append. Because any comparison with NaN is false, and inf −
    // inf is NaN, corners with NaN or infinite coordinates never match anything here.
    for (int i = static_cast<int>(v.size()) - 1; i >= 0; --i) {
        const Vec3D<>& q = v[static_cast<size_t>(i)].Position;
        if (std::fabs(q.x - p.x) < Tol && std::fabs(q.y - p.y) < Tol && std::fabs(q.z - p.z) < Tol) return i;
    }
    return -1;
}

// Component-wise absolute tolerance, 1e-12 by default.
void ExpectVec(const Vec3D<>& a, const Vec3D<>& b, double eps = 1e-12)
{
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

} // namespace

TEST(Mesh, NewMeshIsEmptyWithZeroBoundsAndSmoothDrawing)
{
    CMesh m;
    EXPECT_TRUE(m.Facets.empty() && m.Vertices.empty() && m.Lines.empty());
    EXPECT_EQ(m.BoundsMin, Vec3D<>());
    EXPECT_EQ(m.BoundsMax, Vec3D<>());
    EXPECT_TRUE(m.DrawSmooth);
    // With no vertices there is nothing to take bounds from, so they stay at zero rather than
    // being reset.
    m.UpdateBoundingBox(); // no vertices: nothing changes
    EXPECT_EQ(m.BoundsMax, Vec3D<>());
}

TEST(Mesh, AddFacetWeldsSharedCornersAndSetsDefaults)
{
    // A box has 12 triangles sharing 8 corners, so 8 vertices proves the shared corners were
    // welded.
    CMesh m = MakeBox(Vec3D<>(0, 0, 0), Vec3D<>(1, 2, 3));
    ASSERT_EQ(m.Facets.size(), 12u);
    EXPECT_EQ(m.Vertices.size(), 8u);
    ExpectVec(m.BoundsMin, Vec3D<>(0, 0, 0));
    ExpectVec(m.BoundsMax, Vec3D<>(1, 2, 3));
    EXPECT_EQ(m.Facets[0].Name, -1);
    // Default facet colour is white and default vertex colour grey; the per-corner colours passed
    // to AddFacet below set the vertex colours.
    EXPECT_EQ(m.Facets[0].Color, CColor(1, 1, 1, 1));
    EXPECT_EQ(m.Vertices[0].Color, CColor(0.5, 0.5, 0.5, 1));
    EXPECT_EQ(m.Vertices[0].DrawOffset, Vec3D<>());

    CMesh c;
    c.AddFacet(Vec3D<>(0, 0, 0), Vec3D<>(1, 0, 0), Vec3D<>(0, 1, 0), CColor(1, 0, 0), CColor(0, 1, 0), CColor(0, 0, 1));
    EXPECT_EQ(c.Vertices[1].Color, CColor(0, 1, 0));
}

TEST(Mesh, AddFacetPicksTheMostRecentVertexWithinTolerance)
{
    CMesh m;
    // Two vertices 1.5e-10 apart are distinct; a corner between them is within
    // tolerance of both and must take the later one.
    m.AddFacet(Vec3D<>(0, 0, 0), Vec3D<>(1.5e-10, 0, 0), Vec3D<>(5, 5, 5));
    ASSERT_EQ(m.Vertices.size(), 3u);
    // Corner 0.75e-10 is within tolerance of both vertex 0 and vertex 1 and must take vertex 1,
    // the newer; corner (0, 0.5e-10, 0) joins vertex 0; only (9,9,9) is new, giving 4 vertices.
    m.AddFacet(Vec3D<>(0.75e-10, 0, 0), Vec3D<>(9, 9, 9), Vec3D<>(0, 0.5e-10, 0));
    EXPECT_EQ(m.Facets[1].Vi[0], 1);
    EXPECT_EQ(m.Facets[1].Vi[2], 0);
    EXPECT_EQ(m.Vertices.size(), 4u);
    // exactly the tolerance apart is not close enough
    m.AddFacet(Vec3D<>(9 + Tol, 9, 9), Vec3D<>(9, 9 - 2e-10, 9), Vec3D<>(9, 9, 9 + 0.99e-10));
    EXPECT_EQ(m.Facets[2].Vi[2], 3);
    EXPECT_EQ(m.Vertices.size(), 6u);
}

TEST(Mesh, AddFacetWeldingAgreesWithTheBackwardSearch)
{
    // Clusters straddling the hash cell borders (multiples of 2^-20) with
    // jitter around the tolerance, plus huge and non-finite coordinates.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> cell(-3, 3);
    std::uniform_real_distribution<double> jitter(-2.5e-10, 2.5e-10);
    // border is 2^-20, about 9.5e-7; points sit at seven such multiples per axis with jitter of up
    // to 2.5 times 1e-10 either way.
    const double border = std::ldexp(1.0, -20);
    std::vector<Vec3D<>> pts;
    for (int i = 0; i < 6000; ++i) {
        Vec3D<> p(cell(rng) * border + jitter(rng), cell(rng) * border + jitter(rng), cell(rng) * border + jitter(rng));
        // Near 1e15 doubles are spaced 0.125 apart, so 1e15 plus an integer from −3 to 2 is exact,
        // and two such values either coincide or differ by at least 1.
        if (i % 97 == 0) p.x = 1e15 + std::floor(jitter(rng) * 1e10);
        if (i % 211 == 0) p.y = std::nan("");
        if (i % 307 == 0) p.z = INFINITY;
        pts.push_back(p);
    }
    CMesh m;
    std::vector<CVertex> reference;
    // The reference replays the same rule one corner at a time, so a corner may also weld to an
    // earlier corner of the same facet.
    for (size_t i = 0; i + 2 < pts.size(); i += 3) {
        m.AddFacet(pts[i], pts[i + 1], pts[i + 2]);
        for (int c = 0; c < 3; ++c) {
            int want = LinearWeldSearch(reference, pts[i + static_cast<size_t>(c)]);
            if (want < 0) {
                CVertex v;
                v.Position = pts[i + static_cast<size_t>(c)];
                reference.push_back(v);
                want = static_cast<int>(reference.size()) - 1;
            }
            // ASSERT stops at the first mismatch, since every later index would then differ too.
            ASSERT_EQ(m.Facets.back().Vi[c], want) << "corner " << i + static_cast<size_t>(c);
        }
    }
    EXPECT_EQ(m.Vertices.size(), reference.size());
    // Fewer than 80% of corners becoming vertices shows many corners welded, so the agreement
    // above covers real welds.
    EXPECT_LT(m.Vertices.size(), pts.size() * 8 / 10); // the clusters really did weld
}

TEST(Mesh, NormalsFollowTheRightHandRuleAndUseDrawOffsets)
{
    CMesh m;
    m.AddFacet(Vec3D<>(0, 0, 0), Vec3D<>(2, 0, 0), Vec3D<>(0, 2, 0));
    // The three coincident corners weld into one new vertex 3, and the zero-area facet must get a
    // zero normal.
    m.AddFacet(Vec3D<>(5, 5, 5), Vec3D<>(5, 5, 5), Vec3D<>(5, 5, 5)); // all corners coincide
    m.CalcFaceNormals();
    ExpectVec(m.Facets[0].Normal, Vec3D<>(0, 0, 1));
    EXPECT_EQ(m.Facets[1].Normal, Vec3D<>());
    m.CalcVertNormals();
    ExpectVec(m.Vertices[0].Normal, Vec3D<>(0, 0, 1));
    // Vertex 3 belongs only to the degenerate facet, so nothing contributes to its normal.
    EXPECT_EQ(m.Vertices[3].Normal, Vec3D<>());

    // lifting one corner by its draw offset tilts the facet
    m.Vertices[2].DrawOffset = Vec3D<>(0, -2, 2);
    // Corner 2 is now drawn at (0,0,2); (2,0,0) × (0,0,2) = (0,−4,0), which normalises to
    // (0,−1,0).
    m.CalcFaceNormals();
    ExpectVec(m.Facets[0].Normal, Vec3D<>(0, -1, 0));

    CMesh box = MakeBox(Vec3D<>(0, 0, 0), Vec3D<>(1, 1, 1));
    box.CalcVertNormals();
    for (const CVertex& v : box.Vertices) {
        // At a box corner the averaged normal should point away from the centre; a dot product
        // above 0.5 allows for how the face normals are weighted.
        Vec3D<> out = (v.Position - Vec3D<>(0.5, 0.5, 0.5)).Normalized();
        EXPECT_GT(v.Normal.Dot(out), 0.5);
        EXPECT_NEAR(v.Normal.Length(), 1.0, 1e-12);
    }
}

TEST(Mesh, RotationsTurnPositionsAndNormalsAndUpdateBounds)
{
    struct Case {
        int axis;
        Vec3D<> in, out;
    };
    const double h = M_PI / 2;
    const Case cases[] = {
        {0, Vec3D<>(0, 0, 1), Vec3D<>(0, 1, 0)},  // RotateX: +z towards +y
        {1, Vec3D<>(0, 0, 1), Vec3D<>(1, 0, 0)},  // RotateY: +z towards +x
        {2, Vec3D<>(1, 0, 0), Vec3D<>(0, 1, 0)},  // RotateZ: +x towards +y
    };
    for (const Case& c : cases) {
        CMesh m;
        // The corners lie along one axis, so the facet is degenerate; its normals are set by hand
        // so the test sees the rotation applied to them, not recomputed.
        m.AddFacet(c.in, c.in * 2.0, c.in * 3.0);
        m.Facets[0].Normal = c.in;
        m.Vertices[0].Normal = c.in;
        if (c.axis == 0) m.RotateX(h);
        if (c.axis == 1) m.RotateY(h);
        if (c.axis == 2) m.RotateZ(h);
        ExpectVec(m.Vertices[0].Position, c.out);
        ExpectVec(m.Vertices[2].Position, c.out * 3.0);
        ExpectVec(m.Vertices[0].Normal, c.out);
        ExpectVec(m.Facets[0].Normal, c.out);
        // All corners lie on the rotated axis, so the farthest corner, three times the unit
        // vector, is the upper bound.
        ExpectVec(m.BoundsMax, c.out * 3.0);
    }
}

TEST(Mesh, ScaleAndTranslate)
{
    CMesh m = MakeBox(Vec3D<>(-1, -1, -1), Vec3D<>(1, 1, 1));
    const CMesh before = m;
    // A scale with a zero component is ignored as a whole: even the y and z factors of 1 make no
    // difference, and positions and bounds stay exactly as before.
    m.Scale(Vec3D<>(0, 1, 1));
    for (size_t i = 0; i < m.Vertices.size(); ++i) EXPECT_EQ(m.Vertices[i].Position, before.Vertices[i].Position);
    EXPECT_EQ(m.BoundsMin, before.BoundsMin);

    // The negative z factor mirrors the box, and the bounds are recomputed so z runs from −4 to 4.
    m.Scale(Vec3D<>(2, 3, -4));
    ExpectVec(m.BoundsMin, Vec3D<>(-2, -3, -4));
    ExpectVec(m.BoundsMax, Vec3D<>(2, 3, 4));
    ExpectVec(m.Facets[0].Normal, before.Facets[0].Normal); // normals are left alone
    m.Translate(Vec3D<>(10, 0, -1));
    // Translation shifts both bounds: x from −2 and 2 to 8 and 12, z from −4 and 4 to −5 and 3.
    ExpectVec(m.BoundsMin, Vec3D<>(8, -3, -5));
    ExpectVec(m.BoundsMax, Vec3D<>(12, 3, 3));
}

TEST(Mesh, WeldCloseCollapsesEachPieceWhenTheDistanceExceedsEveryEdge)
{
    CMesh m = MakeBox(Vec3D<>(0, 0, 0), Vec3D<>(1, 1, 1));
    CMesh other = MakeBox(Vec3D<>(5, 5, 5), Vec3D<>(6, 7, 8));
    for (const CFacet& f : other.Facets)
        m.AddFacet(other.Vertices[static_cast<size_t>(f.Vi[0])].Position, other.Vertices[static_cast<size_t>(f.Vi[1])].Position,
                   other.Vertices[static_cast<size_t>(f.Vi[2])].Position);
    // 100 is longer than every edge of either box, so each box merges to one vertex and all its
    // facets collapse and are removed.
    m.WeldClose(100.0f);
    EXPECT_TRUE(m.Facets.empty());
    ASSERT_EQ(m.Vertices.size(), 2u);
    // every merge takes the weighted mean, so each piece ends at its centroid
    ExpectVec(m.Vertices[0].Position, Vec3D<>(0.5, 0.5, 0.5));
    // The second box spans (5,5,5) to (6,7,8), whose centre is (5.5, 6, 6.5).
    ExpectVec(m.Vertices[1].Position, Vec3D<>(5.5, 6, 6.5));
}

TEST(Mesh, WeldCloseMergesShortEdgesByWeightAndKeepsTheRest)
{
    // A-B and then B-C are short: A absorbs B (weight 2), then C.
    CMesh m;
    const Vec3D<> A(0, 0, 0), B(0.001, 0, 0), C(0.002, 0, 0), D(0, 1, 0), E(0, -1, 0), F(1, 1, 0);
    m.AddFacet(A, B, D);
    m.AddFacet(B, C, E);
    m.AddFacet(C, F, D);
    m.Facets[2].Name = 42;
    m.CalcFaceNormals();
    // 0.01 exceeds the 0.001 edges A-B and B-C but none of the unit-length ones, so the first two
    // facets lose a corner and are dropped, while C-F-D survives with C renamed to the merged
    // vertex.
    m.WeldClose(0.01f);
    ASSERT_EQ(m.Facets.size(), 1u);
    ASSERT_EQ(m.Vertices.size(), 4u); // A (merged), D, E, F in their old order
    ExpectVec(m.Vertices[0].Position, Vec3D<>(0.001, 0, 0)); // (2·0.0005 + 0.002) / 3
    ExpectVec(m.Vertices[1].Position, D);
    EXPECT_EQ(m.Facets[0].Vi[0], 0);
    // After the merge, D, E and F become indices 1, 2 and 3; E stays in the list though no facet
    // uses it, and the facet's Name is carried over.
    EXPECT_EQ(m.Facets[0].Vi[1], 3);
    EXPECT_EQ(m.Facets[0].Vi[2], 1);
    EXPECT_EQ(m.Facets[0].Name, 42);
    // F lies only on the surviving facet, so a non-zero normal there shows vertex normals were
    // recomputed after the weld.
    EXPECT_GT(m.Vertices[3].Normal.Length(), 0.0); // vertex normals recomputed

    CMesh keep = MakeBox(Vec3D<>(0, 0, 0), Vec3D<>(1, 1, 1));
    // 0.5 is shorter than every box edge (1 or √2), so nothing merges.
    keep.WeldClose(0.5f);
    EXPECT_EQ(keep.Facets.size(), 12u);
    EXPECT_EQ(keep.Vertices.size(), 8u);
}

TEST(Mesh, IsInsideClosedBoxAndIndependentOfQueryOrder)
{
    CMesh m = MakeBox(Vec3D<>(0, 0, 0), Vec3D<>(1, 1, 1));
    EXPECT_TRUE(m.IsInside(Vec3D<>(0.3, 0.2, 0.7)));
    EXPECT_FALSE(m.IsInside(Vec3D<>(1.3, 0.2, 0.7)));
    EXPECT_FALSE(m.IsInside(Vec3D<>(-0.3, 0.2, 0.7)));
    EXPECT_FALSE(m.IsInside(Vec3D<>(0.3, 1.2, 0.7)));
    EXPECT_FALSE(m.IsInside(Vec3D<>(0.3, 0.2, 1.7)));
    // A NaN coordinate is never reported inside.
    EXPECT_FALSE(m.IsInside(Vec3D<>(NAN, 0.2, 0.7)));
    EXPECT_FALSE(m.IsInside(Vec3D<>(0.3, NAN, NAN)));

    // A rotated box makes slices and rows differ; scanning in lattice order
    // (cache hits) and in shuffled order (cache misses) must agree, and
    // match the box's own description of its interior.
    CMesh r = MakeBox(Vec3D<>(-1, -0.5, -0.25), Vec3D<>(1, 0.5, 0.25));
    r.RotateZ(0.3);
    r.RotateX(0.2);
    std::vector<Vec3D<>> pts;
    for (int k = 0; k < 12; ++k)
        for (int j = 0; j < 12; ++j)
            for (int i = 0; i < 12; ++i) pts.emplace_back(-1.2 + 0.2093 * i, -1.2 + 0.2071 * j, -1.2 + 0.2113 * k);
    std::vector<char> ordered;
    int inside = 0;
    for (const auto& p : pts) {
        ordered.push_back(r.IsInside(p));
        // undo the rotations to test against the original box
        Vec3D<> q = p;
        // Undo the rotations in reverse order: RotateX's formula with −0.2 first, then RotateZ's
        // with −0.3.
        double c = std::cos(-0.2), s = std::sin(-0.2);
        q = Vec3D<>(q.x, q.y * c + q.z * s, q.z * c - q.y * s);
        c = std::cos(-0.3);
        s = std::sin(-0.3);
        q = Vec3D<>(q.x * c - q.y * s, q.x * s + q.y * c, q.z);
        // Strict inequalities mean only points strictly inside the unrotated box count as inside.
        bool want = std::fabs(q.x) < 1 && std::fabs(q.y) < 0.5 && std::fabs(q.z) < 0.25;
        EXPECT_EQ(ordered.back() != 0, want) << p.x << " " << p.y << " " << p.z;
        inside += want;
    }
    // Requiring more than 20 inside points keeps the test from passing with an almost empty answer
    // set.
    EXPECT_GT(inside, 20);
    std::vector<size_t> order(pts.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(3));
    // A separate copy is queried in shuffled order, and each answer must match the lattice-order
    // scan of r.
    CMesh fresh = r;
    for (size_t i : order) EXPECT_EQ(fresh.IsInside(pts[i]), ordered[i] != 0);
}

// Lines through the edges and corners that facets share: a point on a face
// diagonal of the box, on an edge line, or level with a vertex fan is judged
// like any other point.
TEST(Mesh, IsInsideAlongSharedEdgesAndVertices)
{
    CMesh m = MakeBox(Vec3D<>(0, 0, 0), Vec3D<>(1, 1, 1));
    // every point whose y equals z or 1 - z lies on a face diagonal's line
    for (double t : {0.1, 0.25, 0.5, 0.75, 0.9}) {
        EXPECT_TRUE(m.IsInside(Vec3D<>(0.5, t, t))) << t;
        EXPECT_TRUE(m.IsInside(Vec3D<>(0.5, t, 1 - t))) << t;
        EXPECT_FALSE(m.IsInside(Vec3D<>(1.5, t, t))) << t;
        EXPECT_FALSE(m.IsInside(Vec3D<>(-0.5, t, 1 - t))) << t;
    }
    // a pyramid apex: the line through it only grazes the surface
    CMesh pyr;
    const Vec3D<> a(0, 0, 0), b(1, 0, 0), c(1, 1, 0), d(0, 1, 0), apex(0.5, 0.5, 1);
    // The base facets are wound so their normal points down: (c − a) × (b − a) = (1,1,0) × (1,0,0)
    // = (0,0,−1).
    pyr.AddFacet(a, c, b);
    pyr.AddFacet(a, d, c);
    pyr.AddFacet(a, b, apex);
    pyr.AddFacet(b, c, apex);
    pyr.AddFacet(c, d, apex);
    pyr.AddFacet(d, a, apex);
    EXPECT_TRUE(pyr.IsInside(Vec3D<>(0.5, 0.5, 0.5)));
    EXPECT_TRUE(pyr.IsInside(Vec3D<>(0.4, 0.5, 0.2)));  // level with no vertex, through the x = y edges' plane
    EXPECT_FALSE(pyr.IsInside(Vec3D<>(1.2, 0.5, 0.5)));
}

TEST(Mesh, IsInsideSeesGeometryChanges)
{
    CMesh m = MakeBox(Vec3D<>(0, 0, 0), Vec3D<>(1, 1, 1));
    const Vec3D<> p(0.5, 0.3, 0.6);
    ASSERT_TRUE(m.IsInside(p));
    // Moving the box must change the answer at the next call, so nothing from the earlier query
    // may be reused.
    m.Translate(Vec3D<>(2, 0, 0));
    EXPECT_FALSE(m.IsInside(p));
    // With the wall added, the same point is reported inside again, so facets added after a query
    // are seen too.
    m.AddFacet(Vec3D<>(0, -5, -5), Vec3D<>(0, 5, -5), Vec3D<>(0, 0, 5)); // a wall at x = 0
    EXPECT_TRUE(m.IsInside(p));
    CMesh copy;
    copy = MakeBox(Vec3D<>(10, 10, 10), Vec3D<>(11, 11, 11));
    EXPECT_FALSE(copy.IsInside(p));
    // Assignment replaces the geometry fully: the copy answers from m's facets, not from the box
    // it held before.
    copy = m;
    EXPECT_TRUE(copy.IsInside(p));
}

TEST(Mesh, BadFacetIndicesAreSkippedInsteadOfRead)
{
    CMesh m = MakeBox(Vec3D<>(0, 0, 0), Vec3D<>(1, 1, 1));
    // Index 99 is past the 8 vertices and −1 is negative; normals, the inside query and WeldClose
    // must pass over these facets.
    m.Facets.push_back(CFacet(0, 1, 99));
    m.Facets.push_back(CFacet(-1, 1, 2));
    m.CalcFaceNormals();
    m.CalcVertNormals();
    EXPECT_TRUE(m.IsInside(Vec3D<>(0.5, 0.3, 0.6)));
    m.WeldClose(0.1f);
    // WeldClose leaves exactly the 12 box facets, so the two bad facets are dropped.
    EXPECT_EQ(m.Facets.size(), 12u);
}

TEST(Mesh, IsClosedWhenEveryEdgeHasExactlyTwoFacets)
{
    // A box whose faces are split into n x n squares: small, and large
    // enough to be checked in several runs.
    auto box = [](int n) {
        // Each face is split into n × n squares of two triangles, giving 12·n² facets: 48 for n =
        // 2 and 67500 for n = 75.
        CMesh m;
        for (int axis = 0; axis < 3; ++axis)
            for (int side = 0; side < 2; ++side)
                for (int i = 0; i < n; ++i)
                    for (int j = 0; j < n; ++j) {
                        auto at = [&](int a, int b) {
                            double c[3];
                            // side picks the face at 0 or at n; swapping a and b on the far side
                            // reverses the winding between the two opposite faces.
                            c[axis] = side * n;
                            c[(axis + 1) % 3] = side ? a : b;
                            c[(axis + 2) % 3] = side ? b : a;
                            return Vec3D<>(c[0], c[1], c[2]);
                        };
                        m.AddFacet(at(i, j), at(i + 1, j), at(i + 1, j + 1));
                        m.AddFacet(at(i, j), at(i + 1, j + 1), at(i, j + 1));
                    }
        return m;
    };
    const CMesh small = box(2), large = box(75);
    // This guards that the large case really holds more than 65536 facets.
    ASSERT_GT(large.Facets.size(), 65536u);
    // The mesh is taken by value, so each case gets its own altered copy and the originals stay
    // intact.
    auto without = [](CMesh m, size_t Facet) {
        m.Facets.erase(m.Facets.begin() + static_cast<long>(Facet));
        return m;
    };
    auto with = [](CMesh m, const CFacet& f) {
        m.Facets.push_back(f);
        return m;
    };
    // two tetrahedra meeting along the edge 0-1, which four facets share
    CMesh twin;
    const Vec3D<> a(0, 0, 0), b(1, 0, 0), c(0, 1, 0), d(0, 0, 1), e(0, -1, 0), g(0, 0, -1);
    // The commas only sequence the calls; each tetrahedron has four facets, and both contain the
    // edge a-b.
    twin.AddFacet(a, c, b), twin.AddFacet(a, b, d), twin.AddFacet(b, c, d), twin.AddFacet(a, d, c);
    twin.AddFacet(a, e, b), twin.AddFacet(a, b, g), twin.AddFacet(b, e, g), twin.AddFacet(a, g, e);
    struct Case {
        const char* name;
        CMesh mesh;
        bool closed;
    };
    // Each open case breaks the rule once: a removed facet leaves edges with one facet, a repeated
    // facet gives three, and the others add a degenerate facet, a missing vertex or four facets on
    // one edge; an empty mesh is not closed either.
    const Case cases[] = {
        {"small box", small, true},
        {"large box", large, true},
        {"large box without a facet of its last run", without(large, large.Facets.size() - 5), false},
        {"large box without its first facet", without(large, 0), false},
        {"a facet twice", with(small, small.Facets[3]), false},
        {"a degenerate facet", with(small, CFacet(0, 0, 1)), false},
        {"a facet naming a missing vertex", with(small, CFacet(0, 1, 999)), false},
        {"four facets on one edge", twin, false},
        {"no facets", CMesh(), false},
    };
    for (const Case& k : cases) EXPECT_EQ(k.mesh.IsClosed(), k.closed) << k.name;
}

TEST(Mesh, XmlRoundTripKeepsEverythingButStoredNormals)
{
    CMesh m;
    m.AddFacet(Vec3D<>(0, 0, 0), Vec3D<>(1, 0, 0), Vec3D<>(0, 1, 0), CColor(1, 0, 0, 1), CColor(0, 1, 0, 0.5),
               CColor(0, 0, 1, 1));
    m.AddFacet(Vec3D<>(1, 0, 0), Vec3D<>(1, 1, 0), Vec3D<>(0, 1, 0));
    m.Facets[1].Name = 7;
    m.Facets[1].Color = CColor(0.25, 0.5, 0.75, 1);
    m.Facets[0].Normal = Vec3D<>(9, 9, 9); // stale, must be replaced on reading
    m.Vertices[3].DrawOffset = Vec3D<>(0, 0, 0.125);
    m.Lines.emplace_back(0, 3);
    m.DrawSmooth = true;

    CXmlTree w;
    // false writes everything: colours, names, draw offsets and lines.
    WriteMeshXml(m, &w, false);
    const std::string text = w.ToString();
    CXmlTree r;
    ASSERT_TRUE(r.FromString(text));
    ASSERT_EQ(r.CurrentTag(), "CMesh");
    CMesh back;
    std::string err;
    ASSERT_TRUE(ReadMeshXml(&r, &back, &err)) << err;
    ASSERT_EQ(back.Vertices.size(), 4u);
    ASSERT_EQ(back.Facets.size(), 2u);
    ASSERT_EQ(back.Lines.size(), 1u);
    EXPECT_TRUE(back.DrawSmooth);
    EXPECT_EQ(back.Vertices[1].Color, CColor(0, 1, 0, 0.5));
    EXPECT_EQ(back.Vertices[3].DrawOffset, Vec3D<>(0, 0, 0.125));
    EXPECT_EQ(back.Facets[1].Name, 7);
    EXPECT_EQ(back.Facets[0].Name, -1);
    EXPECT_EQ(back.Facets[1].Color, CColor(0.25, 0.5, 0.75, 1));
    for (int c = 0; c < 3; ++c) EXPECT_EQ(back.Facets[1].Vi[c], m.Facets[1].Vi[c]);
    EXPECT_EQ(back.Lines[0].Vi[1], 3);
    // Normals are recomputed on reading, so the stale (9,9,9) is gone and the flat triangle faces
    // +z.
    ExpectVec(back.Facets[0].Normal, Vec3D<>(0, 0, 1));
    ExpectVec(back.Vertices[0].Normal, Vec3D<>(0, 0, 1));
    ExpectVec(back.BoundsMax, Vec3D<>(1, 1, 0));
}

TEST(Mesh, XmlMeshOnlyWritesGeometryAndReadsBackWhite)
{
    CMesh m = MakeBox(Vec3D<>(0, 0, 0), Vec3D<>(1, 1, 1));
    m.CalcVertNormals();
    m.Facets[0].Name = 3;
    m.DrawSmooth = false;
    CXmlTree w;
    // true writes only geometry, as the tag checks below confirm.
    WriteMeshXml(m, &w, true);
    const std::string text = w.ToString();
    for (const char* tag : {"<Nx>", "<R>", "<Name>", "<DOx>"}) EXPECT_EQ(text.find(tag), std::string::npos) << tag;
    EXPECT_NE(text.find("<Vx>"), std::string::npos);
    CXmlTree r;
    ASSERT_TRUE(r.FromString(text));
    CMesh back;
    ASSERT_TRUE(ReadMeshXml(&r, &back));
    ASSERT_EQ(back.Facets.size(), 12u);
    EXPECT_FALSE(back.DrawSmooth);
    EXPECT_EQ(back.Vertices[0].Color, CColor(1, 1, 1, 1));
    EXPECT_EQ(back.Facets[0].Color, CColor(1, 1, 1, 1));
    EXPECT_EQ(back.Facets[0].Name, -1);
    // The recomputed normals match the originals computed before writing.
    for (size_t i = 0; i < 12; ++i) ExpectVec(back.Facets[i].Normal, m.Facets[i].Normal);
}

TEST(Mesh, XmlWithMissingPartsAndBadIndices)
{
    CXmlTree r;
    // Vertex 0 gives only Vx, vertex 1 nothing and vertex 2 only Vy; missing coordinates read as 0
    // and missing colours as white.
    ASSERT_TRUE(r.FromString("<CMesh><Vertices><Vertex><Vx>2</Vx></Vertex><Vertex/><Vertex><Vy>1</Vy></Vertex></Vertices>"
                             "<Facets><Facet><V1>1</V1><V2>2</V2></Facet><Facet><V0>5</V0></Facet></Facets>"
                             "<Lines><Line><V0>-1</V0></Line></Lines></CMesh>"));
    CMesh m;
    std::string err;
    // The reader reports an error yet keeps the valid parts, so the mesh is still filled.
    EXPECT_FALSE(ReadMeshXml(&r, &m, &err)); // the facet naming vertex 5 and the line are dropped
    EXPECT_FALSE(err.empty());
    EXPECT_FALSE(m.DrawSmooth);
    ASSERT_EQ(m.Vertices.size(), 3u);
    EXPECT_EQ(m.Vertices[0].Position, Vec3D<>(2, 0, 0));
    EXPECT_EQ(m.Vertices[1].Color, CColor(1, 1, 1, 1));
    ASSERT_EQ(m.Facets.size(), 1u);
    // The first facet has no V0, which reads as 0.
    EXPECT_EQ(m.Facets[0].Vi[0], 0);
    EXPECT_TRUE(m.Lines.empty());
    // the reader leaves the tree at the CMesh element for its caller
    EXPECT_EQ(r.CurrentTag(), "CMesh");
}
