#include "mesh/ImportedMesh.h"
#include "mesh/Mesh.h"

#include "MeshTestUtil.h"

#include <gtest/gtest.h>

using meshtest::MakeBox;
using meshtest::TempFile;

TEST(ImportedMesh, StlArrivesAsThreeVerticesPerFacet)
{
    CMesh box = MakeBox(Vec3D<>(1, 2, 3), Vec3D<>(2, 4, 7));
    TempFile f(".stl");
    ASSERT_TRUE(box.SaveSTL(f.Path, true, false));
    CImportedMesh im;
    std::string err;
    ASSERT_TRUE(im.Load(f.Path, &err)) << err;
    EXPECT_TRUE(im.Loaded);
    ASSERT_EQ(im.Parts.size(), 1u);
    const CImportedSubMesh& s = im.Parts[0];
    // no welding on import: 12 facets, 36 vertices, in facet order
    ASSERT_EQ(s.NumVertices, 36u);
    EXPECT_EQ(s.NumFaces, 12u);
    EXPECT_EQ(s.NumTriangles(), 12u);
    ASSERT_EQ(s.Positions.size(), 108u);
    EXPECT_EQ(s.Normals.size(), 108u);
    for (size_t t = 0; t < 12; ++t)
        for (int c = 0; c < 3; ++c) {
            const Vec3D<>& p = box.Vertices[static_cast<size_t>(box.Facets[t].Vi[c])].Position;
            const size_t v = 3 * t + static_cast<size_t>(c);
            EXPECT_EQ(s.Positions[3 * v], static_cast<float>(p.x));
            EXPECT_EQ(s.Positions[3 * v + 1], static_cast<float>(p.y));
            EXPECT_EQ(s.Positions[3 * v + 2], static_cast<float>(p.z));
        }

    CImportedSubMesh part = s;
    EXPECT_EQ(part.CalcBounds(), Vec3D<float>(1.5f, 3, 5));
    EXPECT_EQ(part.Size, Vec3D<float>(1, 2, 4));
    EXPECT_FLOAT_EQ(part.Radius, std::sqrt(2.0f) * 4);
    part.CenterAtOrigin();
    EXPECT_EQ(part.Center, Vec3D<float>());
    EXPECT_EQ(part.CalcBounds(), Vec3D<float>());
    EXPECT_EQ(part.Size, Vec3D<float>(1, 2, 4));
    part.Translate(Vec3D<float>(0.5f, 1, 2));
    EXPECT_EQ(part.Positions[0] - 0.5f, s.Positions[0] - 1.5f);
    EXPECT_EQ(part.Center, Vec3D<float>()); // Translate leaves the bounds alone
}

TEST(ImportedMesh, SharedVertexFormatsAreLaidOutAsTriangles)
{
    // A quad and a triangle sharing vertices: the consumers walk vertex
    // triples, so the import must not hand over the shared vertex list.
    TempFile f(".obj");
    f.Write("v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nf 1 2 3 4\nf 1 2 5\n");
    CImportedMesh im;
    ASSERT_TRUE(im.Load(f.Path));
    ASSERT_EQ(im.Parts.size(), 1u);
    const CImportedSubMesh& s = im.Parts[0];
    ASSERT_EQ(s.NumTriangles(), 3u);
    double area = 0;
    bool sawApex = false;
    for (uint32_t t = 0; t < 3; ++t) {
        Vec3D<> p[3];
        for (int c = 0; c < 3; ++c) {
            const float* q = &s.Positions[9 * t + 3 * static_cast<uint32_t>(c)];
            p[c] = Vec3D<>(q[0], q[1], q[2]);
            sawApex = sawApex || p[c].z == 1.0;
        }
        area += (p[1] - p[0]).Cross(p[2] - p[0]).Length() / 2;
    }
    EXPECT_DOUBLE_EQ(area, 1.5); // quad 1 + triangle 0.5, no sliver or missing piece
    EXPECT_TRUE(sawApex);
}

TEST(ImportedMesh, FailedImportLeavesNothingLoaded)
{
    TempFile good(".stl");
    ASSERT_TRUE(MakeBox(Vec3D<>(0, 0, 0), Vec3D<>(1, 1, 1)).SaveSTL(good.Path));
    TempFile garbage(".stl");
    garbage.Write("this is neither ascii nor binary stl");
    for (const std::string& path : {std::string("/nonexistent/file.stl"), garbage.Path}) {
        CImportedMesh im;
        ASSERT_TRUE(im.Load(good.Path));
        ASSERT_EQ(im.Parts.size(), 1u);
        std::string err;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(im.Load(path, &err));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.rfind("Unable to laod mesh: ", 0), 0u) << out;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
        EXPECT_FALSE(err.empty());
        EXPECT_FALSE(im.Loaded);
        EXPECT_TRUE(im.Parts.empty());
    }
}

TEST(ImportedMesh, LargeStlStaysOnePart)
{
    // 340,000 facets are over a million vertices: mesh splitting would cut
    // the part that the voxelizer reads.
    const uint32_t n = 340000;
    std::string bytes(80, ' ');
    meshtest::PutU32(&bytes, n);
    bytes.reserve(84 + 50 * static_cast<size_t>(n));
    for (uint32_t i = 0; i < n; ++i) {
        const float x = static_cast<float>(i % 1000), y = static_cast<float>(i / 1000);
        const float t[12] = {0, 0, 1, x, y, 0, x + 1, y, 0, x, y + 1, 0};
        for (float v : t) meshtest::PutF32(&bytes, v);
        bytes.append(2, '\0');
    }
    TempFile f(".stl");
    f.Write(bytes);
    CImportedMesh im;
    ASSERT_TRUE(im.Load(f.Path));
    ASSERT_EQ(im.Parts.size(), 1u);
    EXPECT_EQ(im.Parts[0].NumTriangles(), n);
}
