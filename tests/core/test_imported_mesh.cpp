#include "core/mesh/ImportedMesh.h"
#include "core/mesh/Mesh.h"
#include "core/mesh/StlFormat.h"

#include "MeshTestUtil.h"

#include <gtest/gtest.h>

#include <chrono>

using meshtest::MakeBox;
using meshtest::TempFile;

TEST(ImportedMesh, StlArrivesAsThreeVerticesPerFacet)
{
    CMesh box = MakeBox(Vec3D<>(1, 2, 3), Vec3D<>(2, 4, 7));
    TempFile f(".stl");
    ASSERT_TRUE(WriteStl(box, f.Path, true, false));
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
    ASSERT_TRUE(WriteStl(MakeBox(Vec3D<>(0, 0, 0), Vec3D<>(1, 1, 1)), good.Path));
    TempFile garbagePly(".ply");
    garbagePly.Write("garbage\n");
    for (const std::string& path : {std::string("/nonexistent/file.stl"), garbagePly.Path,
                                    std::string("/nonexistent/file.ply")}) {
        CImportedMesh im;
        ASSERT_TRUE(im.Load(good.Path));
        ASSERT_EQ(im.Parts.size(), 1u);
        std::string err;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(im.Load(path, &err));
        // the caller reports the failure; nothing goes to the console
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(err.rfind("Unable to load mesh: ", 0), 0u) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_FALSE(im.Loaded);
        EXPECT_TRUE(im.Parts.empty());
    }
}

namespace {
bool SanitizerBuild()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}
}  // namespace

// Files on which the mesh library crashes, aborts or hangs: the import runs
// in a child process, so each ends with a message and this process goes on.
TEST(ImportedMesh, LibraryCrashesAndHangsEndOnlyTheChildImport)
{
    const CImportedMesh::Limits saved = CImportedMesh::ImportLimits;
    // A busy machine may start the child slowly: only the hang gets a short limit.
    struct Case { const char* file; int timeoutMs; const char* why; };
    const Case cases[] = {
        {"truncated.ply", 60000, "crashed"},                 // segmentation fault in the library
        {"truncated.off", 60000, "crashed"},                 // failed assertion, abort
        {"header3.ply", 3000, "took longer than 3 s"},  // endless loop
    };
    for (const Case& c : cases) {
        CImportedMesh::ImportLimits.TimeoutMs = c.timeoutMs;
        CImportedMesh im;
        std::string err;
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_FALSE(im.Load(std::string(KUBRIX_TEST_DATA) + "/hostile/" + c.file, &err)) << c.file;
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(c.timeoutMs + 30000)) << c.file;
        EXPECT_EQ(err.rfind("Unable to load mesh: ", 0), 0u) << err;
        EXPECT_NE(err.find(c.why), std::string::npos) << c.file << ": " << err;
        EXPECT_FALSE(im.Loaded);
        EXPECT_TRUE(im.Parts.empty());
    }
    // a limit on memory ends an import that needs more (sanitizer builds
    // cannot limit the address space)
    TempFile obj(".obj");
    obj.Write("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    std::string err;
    if (!SanitizerBuild()) {
        CImportedMesh::ImportLimits.TimeoutMs = 60000;  // not the hang's short limit
        CImportedMesh::ImportLimits.MemoryBytes = 1;
        CImportedMesh small;
        EXPECT_FALSE(small.Load(obj.Path, &err));
        EXPECT_NE(err.find("memory"), std::string::npos) << err;
    }
    CImportedMesh::ImportLimits = saved;
    // and the next import works
    CImportedMesh ok;
    ASSERT_TRUE(ok.Load(obj.Path, &err)) << err;
    ASSERT_EQ(ok.Parts.size(), 1u);
    EXPECT_EQ(ok.Parts[0].NumTriangles(), 1u);
}

TEST(ImportedMesh, ChildResultFileRoundTripsAndDamageIsRefused)
{
    CImportedSubMesh a;
    a.NumVertices = 3;
    a.NumFaces = 1;
    a.Positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    a.Faces = {0, 1, 2};
    CImportedSubMesh b = a;
    b.Normals = {0, 0, 1, 0, 0, 1, 0, 0, 1};
    TempFile f(".bin");
    ASSERT_TRUE(CImportedMesh::WriteParts(f.Path, {a, b}));
    std::vector<CImportedSubMesh> parts;
    std::string err;
    ASSERT_TRUE(CImportedMesh::ReadParts(f.Path, &parts, &err)) << err;
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[1].Positions, a.Positions);
    EXPECT_EQ(parts[1].Normals, b.Normals);
    EXPECT_EQ(parts[0].Faces, a.Faces);
    EXPECT_TRUE(parts[0].Normals.empty());

    const std::string bytes = f.Read();
    std::string huge = bytes;
    huge[8] = '\xff';  // part count far beyond the bytes
    std::string count = bytes;
    count[20] = '\x7f';  // positions count beyond the bytes
    const std::string cases[] = {bytes.substr(0, bytes.size() - 1), bytes + "x", "KBXMESH2" + bytes.substr(8), huge,
                                 count, ""};
    for (const std::string& c : cases) {
        f.Write(c);
        std::vector<CImportedSubMesh> none;
        EXPECT_FALSE(CImportedMesh::ReadParts(f.Path, &none, &err)) << c.size();
        EXPECT_TRUE(none.empty());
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
