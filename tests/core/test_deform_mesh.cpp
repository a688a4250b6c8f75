#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <cmath>

#include "MeshTestUtil.h"
#include "model/VX_Object.h"
#include "sim/DeformMesh.h"

namespace {

// A row of voxels on a 0.5 lattice with the given material per site; the
// palette holds the named materials as records 1, 2, ...
CVX_Object Row(const std::vector<int>& Values, const std::vector<std::string>& Names, int Shape)
{
    CVX_Object o;
    o.Lattice.Lattice_Dim = 0.5;
    o.Voxel.Shape = Shape;
    o.Structure.Resize(static_cast<int>(Values.size()), 1, 1);
    for (const std::string& n : Names) {
        const int m = o.AddMaterial(n);
        o.Palette[static_cast<size_t>(m)].Name = n;  // even a name the palette already has
        o.AddDisplayEntry(n, m, 0.5, 0.5, 0.5);
    }
    for (size_t i = 0; i < Values.size(); ++i) EXPECT_TRUE(o.SetVoxelValue(static_cast<int>(i), Values[i]));
    return o;
}

CMesh Load(const std::string& Path)
{
    CMesh m;
    EXPECT_TRUE(m.LoadSTL(Path)) << Path;
    return m;
}

}  // namespace

TEST(DeformMesh, MaterialFileNames)
{
    struct Case {
        const char *Path, *Name, *Expected;
    } cases[] = {
        {"part.stl", "Steel", "part_Steel.stl"},
        {"/d/part.STL", "Steel", "/d/part_Steel.STL"},
        {"/tmp/ab", "Steel", "/tmp/ab_Steel"},  // no suffix: appended, not cut into the path
        {"a.stl.x", "S", "a.stl.x_S"},
        {"ab", "S", "ab_S"},
        {"p.stl", "a/b\\c:d*e?f\"g<h>i|j", "p_a_b_c_d_e_f_g_h_i_j.stl"},
        {"p.stl", "tab\there", "p_tab_here.stl"},
    };
    for (const Case& c : cases) EXPECT_EQ(CDeformMesh::MaterialFilePath(c.Path, c.Name), c.Expected) << c.Name;
}

// Where two materials meet, both files get the face: each is a closed skin.
TEST(DeformMesh, TwoMaterialsGiveTwoClosedFiles)
{
    QTemporaryDir dir;
    const CVX_Object o = Row({1, 2, 2, 0}, {"Steel", "Rubber", "Unused"}, CVX_Voxel::BOX);
    std::vector<std::string> written;
    std::string err;
    ASSERT_TRUE(CDeformMesh().ExportSTL(dir.filePath("part.stl").toStdString(), o, false, &err, &written)) << err;
    ASSERT_EQ(written, (std::vector<std::string>{dir.filePath("part_Steel.stl").toStdString(),
                                                 dir.filePath("part_Rubber.stl").toStdString()}));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);
    const struct {
        int Voxels, Facets, Vertices;
        double MinX;
    } expect[] = {{1, 12, 8, 0.0}, {2, 20, 12, 0.5}};
    for (size_t f = 0; f < 2; ++f) {
        CMesh m = Load(written[f]);
        EXPECT_EQ(m.Facets.size(), static_cast<size_t>(expect[f].Facets));
        EXPECT_EQ(m.Vertices.size(), static_cast<size_t>(expect[f].Vertices));
        EXPECT_TRUE(meshtest::IsClosedOriented(m)) << f;
        EXPECT_NEAR(meshtest::SignedVolume(m), expect[f].Voxels * 0.125, 1e-6) << f;  // outward faces
        m.UpdateBoundingBox();
        EXPECT_NEAR(m.BoundsMin.x, expect[f].MinX, 1e-6);
    }
}

// Names that repeat, also after unusable characters are replaced or when
// they differ only in case, are numbered so no file overwrites another.
TEST(DeformMesh, RepeatedNamesAreNumbered)
{
    QTemporaryDir dir;
    const CVX_Object o = Row({1, 2, 3, 4}, {"A", "A", "x/y", "x_Y"}, CVX_Voxel::BOX);
    std::vector<std::string> written;
    ASSERT_TRUE(CDeformMesh().ExportSTL(dir.filePath("p.stl").toStdString(), o, false, nullptr, &written));
    std::vector<std::string> names;
    for (const std::string& w : written)
        names.push_back(QDir(dir.path()).relativeFilePath(QString::fromStdString(w)).toStdString());
    EXPECT_EQ(names, (std::vector<std::string>{"p_A.stl", "p_A_2.stl", "p_x_y.stl", "p_x_Y_2.stl"}));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 4);
}

TEST(DeformMesh, SphereVoxelsAreClosedSpheres)
{
    QTemporaryDir dir;
    const CVX_Object o = Row({1, 0, 1}, {"Ball"}, CVX_Voxel::SPHERE);
    std::vector<std::string> written;
    ASSERT_TRUE(CDeformMesh().ExportSTL(dir.filePath("s.stl").toStdString(), o, false, nullptr, &written));
    ASSERT_EQ(written.size(), 1u);
    const CMesh m = Load(written[0]);
    // per sphere: 24 sectors × 12 rings less the 24 + 24 pole slivers; 11 rings of 24 plus 2 poles
    EXPECT_EQ(m.Facets.size(), 2u * 528u);
    EXPECT_EQ(m.Vertices.size(), 2u * 266u);
    EXPECT_TRUE(meshtest::IsClosedOriented(m));
    const double r = 0.5 / 2.01;
    for (const CVertex& v : m.Vertices) {
        const Vec3D<> c(v.Position.x < 0.5 ? 0.25 : 1.25, 0.25, 0.25);
        EXPECT_NEAR((v.Position - c).Length(), r, 1e-6);
    }
    EXPECT_GT(meshtest::SignedVolume(m), 2 * 0.9 * 4.0 / 3.0 * M_PI * r * r * r);
}

TEST(DeformMesh, RefusedExportsWriteNothing)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("r.stl").toStdString();
    struct Case {
        const char* Name;
        int Shape;
        std::string Path;
        bool Deformed;
    } cases[] = {
        {"cylinder", CVX_Voxel::CYLINDER, path, false},
        {"from file", CVX_Voxel::FROM_FILE, path, false},
        {"unknown shape", 99, path, false},
        {"empty path", CVX_Voxel::BOX, "", false},
        {"deformed without a simulation", CVX_Voxel::BOX, path, true},
    };
    for (const Case& c : cases) {
        const CVX_Object o = Row({1}, {"M"}, c.Shape);
        std::string err;
        EXPECT_FALSE(CDeformMesh().ExportSTL(c.Path, o, c.Deformed, &err)) << c.Name;
        EXPECT_FALSE(err.empty()) << c.Name;
    }
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());

    // a folder that does not exist: reported
    std::string err;
    EXPECT_FALSE(CDeformMesh().ExportSTL(dir.filePath("no/such/r.stl").toStdString(),
                                         Row({1}, {"M"}, CVX_Voxel::BOX), false, &err));
    EXPECT_FALSE(err.empty());
}
