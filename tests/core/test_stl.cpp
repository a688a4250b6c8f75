/*
 * Checks STL reading and writing: the binary record layout, the ASCII text the writer produces,
 * telling binary from text, welding corners into shared vertices, partial reads of broken or
 * truncated files, and per-material export from a voxel document. Test inputs are built as raw
 * floats and formatted by the local helpers or by BinaryStl, written to temporary files and read
 * back with ReadStl. Every read is also checked for its error string, which is expected empty
 * exactly when ReadStl returns true.
 */
#include "core/mesh/Mesh.h"
#include "core/mesh/StlFormat.h"
#include "core/model/VX_Object.h"
#include "core/sim/DeformMesh.h"

#include "MeshTestUtil.h"
#include "ThreadCountScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

using meshtest::BinaryStl;
using meshtest::MakeBox;
using meshtest::TempFile;

namespace {

// Takes nine floats, three per corner, and writes one text facet with %g; the normal line is
// always 0 0 1, which is harmless because the reader's normals are recomputed, as the binary round
// trip checks.
std::string AsciiFacet(const std::vector<float>& t)
{
    char buf[256];
    std::string s = "facet normal 0 0 1\n outer loop\n";
    for (int c = 0; c < 3; ++c) {
        std::snprintf(buf, sizeof(buf), "  vertex %g %g %g\n", t[3 * static_cast<size_t>(c)],
                      t[3 * static_cast<size_t>(c) + 1], t[3 * static_cast<size_t>(c) + 2]);
        s += buf;
    }
    return s + " endloop\nendfacet\n";
}

// The twelve triangles of the unit cube as raw floats.
std::vector<std::vector<float>> CubeTriangles()
{
    // Each facet's corners are copied out separately, so shared cube corners repeat and a reader
    // must weld them back together.
    CMesh box = MakeBox(Vec3D<>(0, 0, 0), Vec3D<>(1, 1, 1));
    std::vector<std::vector<float>> tris;
    for (const CFacet& f : box.Facets) {
        std::vector<float> t;
        for (int c = 0; c < 3; ++c) {
            const Vec3D<>& p = box.Vertices[static_cast<size_t>(f.Vi[c])].Position;
            t.insert(t.end(), {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)});
        }
        tris.push_back(t);
    }
    return tris;
}

} // namespace

TEST(Stl, BinaryRoundTripWritesTheFixedLayout)
{
    CMesh m = MakeBox(Vec3D<>(0, 0, 0), Vec3D<>(1, 2, 3));
    // The offset on vertex 0 matters only to the displaced export further down.
    m.Vertices[0].DrawOffset = Vec3D<>(0.5, 0, 0);
    TempFile f(".stl");
    ASSERT_TRUE(WriteStl(m, f.Path, true, false));
    const std::string bytes = f.Read();
    // Binary STL is an 80-byte header, a 4-byte facet count and 50 bytes per facet, so twelve
    // facets give 84 + 600 = 684 bytes.
    ASSERT_EQ(bytes.size(), 84u + 50u * 12u);
    EXPECT_EQ(bytes.substr(0, 80), "DefaultSTL" + std::string(70, ' '));
    // The count 12 as a little-endian 32-bit integer.
    EXPECT_EQ(bytes.substr(80, 4), std::string("\x0c\0\0\0", 4));
    // The first record's attribute bytes at offset 84 + 48 (after 12 normal and 36 vertex bytes)
    // are written as zero.
    EXPECT_EQ(bytes.substr(84 + 48, 2), std::string("\0\0", 2));

    CMesh back;
    std::string err;
    ASSERT_TRUE(ReadStl(f.Path, &back, &err)) << err;
    EXPECT_EQ(back.Facets.size(), 12u);
    EXPECT_EQ(back.Vertices.size(), 8u);
    EXPECT_EQ(back.BoundsMax, Vec3D<>(1, 2, 3));
    for (size_t i = 0; i < 12; ++i) {
        // Normals are compared by dot product because the reader computes them from the corners
        // instead of taking the stored ones.
        EXPECT_NEAR(back.Facets[i].Normal.Dot(m.Facets[i].Normal), 1.0, 1e-6); // recomputed, not read
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(back.Vertices[static_cast<size_t>(back.Facets[i].Vi[c])].Position,
                      m.Vertices[static_cast<size_t>(m.Facets[i].Vi[c])].Position);
    }

    // displaced export moves only the offset vertex
    ASSERT_TRUE(WriteStl(m, f.Path, true, true));
    // Written with the displaced flag, only vertex 0 moves to (0.5, 0, 0); other vertices still
    // sit at x = 0, so the lower bound stays at the origin.
    ASSERT_TRUE(ReadStl(f.Path, &back));
    EXPECT_EQ(back.Vertices.size(), 8u);
    EXPECT_EQ(back.BoundsMin, Vec3D<>(0, 0, 0));
    EXPECT_EQ(back.Vertices[0].Position, Vec3D<>(0.5, 0, 0));
}

TEST(Stl, AsciiWriterFormatAndRoundTrip)
{
    CMesh m;
    // Coordinates of very different magnitude exercise the writer's %13e format.
    m.AddFacet(Vec3D<>(0, 0, 0), Vec3D<>(1.5, 0, 0), Vec3D<>(0, -2.25e-3, 1e5));
    m.CalcFaceNormals();
    TempFile f(".stl");
    ASSERT_TRUE(WriteStl(m, f.Path, false, false));
    // The expected text is built with the same printf formats, pinning the "solid prt" opening and
    // "endsolid vcg" closing lines byte for byte.
    std::string want = "solid prt\n";
    char buf[256];
    const Vec3D<>& n = m.Facets[0].Normal;
    std::snprintf(buf, sizeof(buf), "  facet normal %13e %13e %13e\n", n.x, n.y, n.z);
    want += buf;
    want += "    outer loop\n";
    for (int c = 0; c < 3; ++c) {
        const Vec3D<>& p = m.Vertices[static_cast<size_t>(c)].Position;
        std::snprintf(buf, sizeof(buf), "      vertex  %13e %13e %13e\n", p.x, p.y, p.z);
        want += buf;
    }
    want += "    endloop\n  endfacet\nendsolid vcg\n";
    EXPECT_EQ(f.Read(), want);

    CMesh back;
    ASSERT_TRUE(ReadStl(f.Path, &back));
    ASSERT_EQ(back.Facets.size(), 1u);
    // Coordinates come back at float precision, so -2.25e-3 is compared as a float, while 0 and
    // 1e5 are exact.
    EXPECT_EQ(back.Vertices[2].Position, Vec3D<>(0, static_cast<float>(-2.25e-3), 1e5));
}

TEST(Stl, BinaryWhoseHeaderStartsWithSolidIsReadAsBinary)
{
    // Every byte after the count stays below 128 (coordinates 0, 0.5, 2, 3),
    // so only the size rule can tell that this is binary.
    const std::vector<std::vector<float>> tris = {{0, 0, 0, 2, 0, 0, 0, 2, 0}, {0.5f, 0, 3, 2, 0, 0, 0, 2, 0}};
    TempFile f(".stl");
    // The header starts like text, but the file length equals 84 + 50 * 2 for the stated count of
    // two, so it must be read as binary.
    f.Write(BinaryStl("solid looks like text\nfacet normal", 2, tris));
    CMesh m;
    ASSERT_TRUE(ReadStl(f.Path, &m));
    ASSERT_EQ(m.Facets.size(), 2u);
    // The two triangles share corners (2, 0, 0) and (0, 2, 0), leaving four distinct vertices.
    EXPECT_EQ(m.Vertices.size(), 4u);
    EXPECT_EQ(m.BoundsMax, Vec3D<>(2, 2, 3));
}

TEST(Stl, AsciiCubeWeldsToEightVertices)
{
    std::string text = "solid cube\n";
    // 36 corners of the twelve triangles must weld to the cube's 8, in default grey, forming a
    // closed, consistently oriented surface of volume 1.
    for (const auto& t : CubeTriangles()) text += AsciiFacet(t);
    text += "endsolid cube\n";
    TempFile f(".stl");
    f.Write(text);
    CMesh m;
    ASSERT_TRUE(ReadStl(f.Path, &m));
    EXPECT_EQ(m.Facets.size(), 12u);
    EXPECT_EQ(m.Vertices.size(), 8u);
    EXPECT_EQ(m.Vertices[0].Color, CColor(0.5, 0.5, 0.5, 1));
    EXPECT_TRUE(meshtest::IsClosedOriented(m));
    EXPECT_NEAR(meshtest::SignedVolume(m), 1.0, 1e-12);
    EXPECT_TRUE(m.IsInside(Vec3D<>(0.3, 0.4, 0.45)));
}

TEST(Stl, AsciiVariantsAndBrokenText)
{
    // Two triangles in the planes z = 0 and z = 1, so each case's facet count shows which ones
    // were read.
    const std::string tri = AsciiFacet({0, 0, 0, 1, 0, 0, 0, 1, 0});
    const std::string tri2 = AsciiFacet({0, 0, 1, 1, 0, 1, 0, 1, 1});
    struct Case {
        const char* name;
        std::string text;
        bool ok;
        size_t facets;
    };
    // In the third case the first line of tri is taken as the name line, so only tri2 is read;
    // garbage without a number triple gives zero facets without error, but a triple makes it fail;
    // facets completed before a malformed or cut vertex are kept.
    const Case cases[] = {
        {"empty file", "", true, 0},
        {"name line without line end", "solid nothing", true, 0},
        {"first line is skipped whatever it holds", tri + tri2, true, 1},
        {"two solids in one file", "solid a\n" + tri + "endsolid a\nsolid b\n" + tri2 + "endsolid b\n", true, 2},
        {"CRLF line ends and plus signs", "solid a\r\nfacet normal 0 0 1\r\nouter loop\r\nvertex +1 0 0\r\n"
                                          "vertex 0 1 0\r\nvertex 0 0 1\r\nendloop\r\nendfacet\r\nendsolid\r\n",
         true, 1},
        {"garbage text", "hello\nthis is not an stl file\n", true, 0},
        {"garbage with a number triple", "hello\nthis is not an stl file at all\n1 2 3\n", false, 0},
        {"malformed vertex keeps the facets before it",
         "solid a\n" + tri + "facet normal 0 0 1\nouter loop\nvertex 1 2 x\nvertex 0 0 0\n", false, 1},
        {"file ends inside a facet", "solid a\n" + tri + "facet normal 0 0 1\nouter loop\nvertex 1 2", false, 1},
        {"facet without endloop/endfacet at the end", "solid a\n" + tri + "facet normal 0 0 1\nouter loop\nvertex 1 2 3\n"
                                                                         "vertex 0 0 0\nvertex 4 4 4\n",
         true, 1},
        {"non-finite vertex skips its facet", "solid a\n" + AsciiFacet({0, 0, 0, NAN, 0, 0, 0, 1, 0}) + tri2, false, 1},
        {"out of range number", "solid a\n" + tri + "facet normal 0 0 1\nouter loop\nvertex 1e99 0 0\n", false, 1},
    };
    for (const Case& c : cases) {
        TempFile f(".stl");
        f.Write(c.text);
        CMesh m;
        std::string err;
        EXPECT_EQ(ReadStl(f.Path, &m, &err), c.ok) << c.name;
        EXPECT_EQ(m.Facets.size(), c.facets) << c.name;
        EXPECT_EQ(err.empty(), c.ok) << c.name;
    }
}

TEST(Stl, BinaryShortOrHugeCountsReadWhatIsThere)
{
    const std::vector<std::vector<float>> three = {
        {0, 0, 0, 1, 0, 0, 0, 1, 0}, {1, 1, 1, 2, 1, 1, 1, 2, 1}, {5, 5, 5, 6, 5, 5, 5, 6, 5}};
    struct Case {
        const char* name;
        uint32_t count;
        size_t records;
        bool ok;
        size_t facets;
    };
    // Binary cases: a count above the records present reads what is there and fails; cutting 10
    // bytes leaves the third record incomplete so only two are read; a smaller count reads only
    // that many and succeeds.
    const Case cases[] = {
        {"count larger than the records", 10, 3, false, 3},
        {"four billion facets promised", 0xFFFFFFFFu, 3, false, 3},
        {"trailing record cut short", 3, 3, false, 2},
        {"fewer facets promised than present", 2, 3, true, 2},
        {"zero facets", 0, 0, true, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::vector<float>> tris(three.begin(), three.begin() + static_cast<long>(c.records));
        // The header does not start with "solid", and the count is written as given even when it
        // disagrees with the record count.
        std::string bytes = BinaryStl(std::string("\xff binary"), c.count, tris);
        if (std::string(c.name) == "trailing record cut short") bytes.resize(bytes.size() - 10);
        TempFile f(".stl");
        f.Write(bytes);
        CMesh m;
        std::string err;
        EXPECT_EQ(ReadStl(f.Path, &m, &err), c.ok) << c.name;
        EXPECT_EQ(m.Facets.size(), c.facets) << c.name;
        EXPECT_EQ(err.empty(), c.ok) << c.name;
    }
}

TEST(Stl, BinaryNonFiniteAndDegenerateFacets)
{
    // Facets with NaN or infinity are dropped and reported as invalid coordinates; the degenerate
    // facet is kept with a zero normal.
    const std::vector<std::vector<float>> tris = {
        {0, 0, 0, 1, 0, 0, 0, 1, 0},
        {NAN, 0, 0, 1, 0, 0, 0, 1, 0},
        {0, 0, INFINITY, 1, 0, 0, 0, 1, 0},
        {2, 2, 2, 2, 2, 2, 2, 2, 2}, // all three corners coincide
    };
    TempFile f(".stl");
    f.Write(BinaryStl("bin", 4, tris));
    CMesh m;
    std::string err;
    EXPECT_FALSE(ReadStl(f.Path, &m, &err));
    EXPECT_NE(err.find("invalid coordinates"), std::string::npos);
    // Facets 0 and 3 survive, so the bounds come only from their finite corners, reaching (2, 2,
    // 2).
    ASSERT_EQ(m.Facets.size(), 2u);
    EXPECT_EQ(m.Facets[1].Normal, Vec3D<>());
    EXPECT_TRUE(std::isfinite(m.BoundsMax.x) && std::isfinite(m.BoundsMin.z));
    EXPECT_EQ(m.BoundsMax, Vec3D<>(2, 2, 2));
}

TEST(Stl, BinaryWeldingAgreesWithTheBackwardSearch)
{
    // Corners drawn from a few coordinates. Some sets hold only coordinates
    // that no other float comes within the welding tolerance of; the others
    // hold near-coincident ones, where the most recent vertex in reach wins.
    // Large files are read in several runs, with invalid facets between.
    const float below = std::nextafter(std::ldexp(1.0f, -10), 0.0f);
    struct Case {
        const char* name;
        std::vector<float> values;
        size_t facets;
        bool invalid; // every 997th facet has a NaN
        bool cut;     // the last record is cut short
        bool text = false;
    };
    const std::vector<float> apart = {0.0f, -0.0f, 1.0f, std::ldexp(1.0f, -10), -1.5f, 1e6f, std::nextafter(1e6f, 2e6f)};
    const std::vector<float> near = {0.0f, -0.0f, 1e-11f, -3e-11f, 1.5e-10f, 0.75e-10f, std::ldexp(1.0f, -10), below, 1.0f};
    const Case cases[] = {
        {"coordinates far apart", apart, 300, false, false},
        {"near-coincident coordinates", near, 300, false, false},
        {"just below 2^-10", {0.0f, 1.0f, std::ldexp(1.0f, -10), below, -std::ldexp(1.0f, -10), -below}, 300, false, false},
        {"many facets far apart, invalid and cut", apart, 70000, true, true},
        {"many near-coincident facets, invalid", near, 70000, true, false},
        {"near-coincident coordinates as text", near, 300, false, false, true},
    };
    for (const Case& c : cases) {
        // A fixed seed makes every case reproducible and lets the reference rule below see exactly
        // the triangles that were written.
        std::mt19937 rng(5);
        std::vector<std::vector<float>> tris(c.facets, std::vector<float>(9));
        for (size_t t = 0; t < tris.size(); ++t) {
            for (float& v : tris[t]) v = c.values[rng() % c.values.size()];
            // NaN lands at facets 500, 1497, 2494 and so on; with 300 facets the flag never
            // triggers.
            if (c.invalid && t % 997 == 500) tris[t][rng() % 9] = NAN;
        }
        std::string bytes = BinaryStl("bin", static_cast<uint32_t>(tris.size()), tris);
        if (c.cut) bytes.resize(bytes.size() - 10);
        // The text case rewrites the same triangles as ASCII, so both readers are held to the same
        // welding rule.
        if (c.text) {
            bytes = "solid t\n";
            char buf[64];
            for (const std::vector<float>& t : tris) {
                bytes += "facet normal 0 0 1\nouter loop\n";
                for (int k = 0; k < 3; ++k) {
                    // nine digits give every float back exactly
                    std::snprintf(buf, sizeof(buf), "vertex %.9g %.9g %.9g\n", static_cast<double>(t[3 * k]),
                                  static_cast<double>(t[3 * k + 1]), static_cast<double>(t[3 * k + 2]));
                    bytes += buf;
                }
                bytes += "endloop\nendfacet\n";
            }
            bytes += "endsolid t\n";
        }
        TempFile f(".stl");
        f.Write(bytes);
        CMesh m;
        std::string err;
        // Success requires neither dropped facets nor a truncated last record, and each fault must
        // show up in the error text.
        EXPECT_EQ(ReadStl(f.Path, &m, &err), !c.invalid && !c.cut) << c.name;
        EXPECT_EQ(err.find("invalid coordinates") != std::string::npos, c.invalid) << c.name;
        EXPECT_EQ(err.find("ends after") != std::string::npos, c.cut) << c.name;
        // the same mesh and messages on one thread and on several
        for (int threads : {1, 3}) {
            const ThreadCountScope count(threads);
            CMesh again;
            std::string againErr;
            EXPECT_EQ(ReadStl(f.Path, &again, &againErr), !c.invalid && !c.cut) << c.name;
            EXPECT_EQ(againErr, err) << c.name << ", " << threads << " threads";
            ASSERT_TRUE(meshtest::SameMesh(again, m)) << c.name << ", " << threads << " threads";
        }

        // the rule: the newest vertex within the tolerance in every axis, else a new one
        std::vector<Vec3D<>> vertices;
        size_t facet = 0;
        // Reference welding: skip the cut last record and any facet with a non-finite value, then
        // for each corner take an existing vertex or append a new one, and require the reader's
        // facet indices to match exactly.
        for (size_t t = 0; t < tris.size() - (c.cut ? 1 : 0); ++t) {
            const std::vector<float>& tri = tris[t];
            if (!std::all_of(tri.begin(), tri.end(), [](float v) { return std::isfinite(v); })) continue;
            ASSERT_LT(facet, m.Facets.size()) << c.name;
            for (int k = 0; k < 3; ++k) {
                const Vec3D<> p(tri[3 * k], tri[3 * k + 1], tri[3 * k + 2]);
                int want = -1;
                // The search runs from the newest vertex backwards and stops at the first match,
                // so the most recent vertex in reach wins over older ones.
                for (int i = static_cast<int>(vertices.size()) - 1; i >= 0 && want < 0; --i) {
                    const Vec3D<>& q = vertices[static_cast<size_t>(i)];
                    if (std::fabs(q.x - p.x) < CMesh::WeldTolerance && std::fabs(q.y - p.y) < CMesh::WeldTolerance &&
                        std::fabs(q.z - p.z) < CMesh::WeldTolerance)
                        want = i;
                }
                if (want < 0) {
                    want = static_cast<int>(vertices.size());
                    vertices.push_back(p);
                }
                ASSERT_EQ(m.Facets[facet].Vi[k], want) << c.name << ", facet " << facet;
            }
            ++facet;
        }
        EXPECT_EQ(m.Facets.size(), facet) << c.name;
        ASSERT_EQ(m.Vertices.size(), vertices.size()) << c.name;
        // Fewer vertices than corners shows some welding happened in every case.
        EXPECT_LT(vertices.size(), 3 * facet) << c.name;
        for (size_t v = 0; v < vertices.size(); ++v) {
            // the first corner's own coordinates, down to the sign of a zero
            ASSERT_EQ(std::memcmp(&m.Vertices[v].Position, &vertices[v], sizeof(Vec3D<>)), 0) << c.name << ", vertex " << v;
            ASSERT_EQ(m.Vertices[v].Color, CColor(0.5, 0.5, 0.5, 1)) << c.name;
        }
        for (const CFacet& fc : m.Facets) {
            const Vec3D<>& p0 = vertices[static_cast<size_t>(fc.Vi[0])];
            // The normal is the normalized cross product (v1 - v0) x (v2 - v0) of the welded
            // positions and must match exactly.
            const Vec3D<> n = (vertices[static_cast<size_t>(fc.Vi[1])] - p0).Cross(vertices[static_cast<size_t>(fc.Vi[2])] - p0);
            ASSERT_EQ(fc.Normal, Vec3D<>(n).Normalize()) << c.name;
        }
    }
}

TEST(Stl, RandomBytesNeverCrash)
{
    std::mt19937 rng(11);
    // Forty random buffers shorter than 700 bytes; odd ones start with "solid\n" to push them into
    // the text parser.
    for (int i = 0; i < 40; ++i) {
        std::string bytes(static_cast<size_t>(rng() % 700), '\0');
        for (char& b : bytes) b = static_cast<char>(rng());
        if (i % 2) bytes.replace(0, std::min<size_t>(6, bytes.size()), "solid\n");
        TempFile f(".stl");
        f.Write(bytes);
        CMesh m;
        std::string err;
        bool ok = ReadStl(f.Path, &m, &err);
        // Whatever the input, success must match an empty error and every facet index must fall
        // inside the vertex array.
        EXPECT_EQ(ok, err.empty());
        for (const CFacet& fc : m.Facets)
            for (int c = 0; c < 3; ++c) ASSERT_LT(static_cast<size_t>(fc.Vi[c]), m.Vertices.size());
    }
}

TEST(Stl, UnreadableAndUnwritablePathsReport)
{
    CMesh m = MakeBox(Vec3D<>(0, 0, 0), Vec3D<>(1, 1, 1));
    std::string err;
    EXPECT_FALSE(ReadStl("/nonexistent/dir/x.stl", &m, &err));
    EXPECT_FALSE(err.empty());
    err.clear();
    EXPECT_FALSE(WriteStl(m, "/nonexistent/dir/x.stl", true, false, &err));
    EXPECT_FALSE(err.empty());
    // With no error string passed the failing read must still just return false.
    EXPECT_FALSE(ReadStl("/nonexistent/dir/x.stl", &m)); // no error string wanted: no crash either
}

// Per-material export writes the leaf materials a printer needs: a dither
// of two materials gives their files, never one under the dither's name,
// and a path without extension still gives ".stl" files.
TEST(Stl, PerMaterialExportWritesLeafMaterials)
{
    CVX_Object o;
    // Twelve voxels in one row along x, so neighbours are only i - 1 and i + 1.
    o.InitDocument(0.001, 12, 1, 1);
    const int hard = o.AddMaterial("Hard");
    o.AddDisplayEntry("Hard", hard, 0.5, 0.5, 0.5);
    CVX_Material mix;
    mix.Name = "Mix";
    // A dither of material 1 and Hard at half each; ResolveLeafMaterial decides per voxel which
    // leaf it becomes.
    mix.MatType = CVX_Material::DITHER;
    mix.RandIndex1 = 1;
    mix.RandIndex2 = hard;
    mix.PercIndex1 = 0.5;
    const int m = o.AddMaterial(mix, false);
    o.AddDisplayEntry("Mix", m, 0.5, 0.5, 0.5);
    for (int i = 0; i < 12; ++i) o.SetVoxelValue(i, m);
    int ofHard = 0;
    for (int i = 0; i < 12; ++i) ofHard += o.ResolveLeafMaterial(i) == hard;
    ASSERT_GT(ofHard, 0);
    ASSERT_LT(ofHard, 12);  // the fixture needs both leaves

    // An empty extension gives a base path without ".stl", to which export appends "_" plus the
    // material name and ".stl".
    TempFile base("");
    std::vector<std::string> written;
    std::string err;
    ASSERT_TRUE(CDeformMesh().ExportSTL(base.Path, o, false, &err, &written)) << err;
    const std::string first = base.Path + "_" + o.Palette[1].Name + ".stl", second = base.Path + "_Hard.stl";
    // One file per leaf in palette order, material 1 first then Hard, and none named after the
    // dither.
    ASSERT_EQ(written, (std::vector<std::string>{first, second}));
    // each file is the closed skin of its own voxels: 6 sides per voxel less
    // two per neighbouring pair of the same leaf
    int sides[2] = {0, 0};
    // Faces of each leaf's skin: 6 per voxel, less 2 for each neighbouring pair with the same
    // leaf; for example Hard, Hard, other gives Hard 6 + 6 - 2 = 10 and the other 6.
    for (int i = 0; i < 12; ++i) {
        const int k = o.ResolveLeafMaterial(i) == hard;
        sides[k] += 6;
        if (i > 0 && (o.ResolveLeafMaterial(i - 1) == hard) == k) sides[k] -= 2;
    }
    for (int k = 0; k < 2; ++k) {
        CMesh back;
        ASSERT_TRUE(ReadStl(written[static_cast<size_t>(k)], &back));
        // Each square face is written as two triangles.
        EXPECT_EQ(back.Facets.size(), 2u * static_cast<size_t>(sides[k])) << k;
        // The exported files sit beside the temporary path rather than at it, so the test removes
        // them itself.
        std::remove(written[static_cast<size_t>(k)].c_str());
    }
}
