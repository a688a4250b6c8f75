#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "DialogAnswers.h"
#include "model/QVX_Object.h"
#include "tests/core/MeshTestUtil.h"

namespace {

class MeshCommands : public DialogAnswers {
protected:
    QVX_Object Doc;

    void SetUp() override
    {
        DialogAnswers::SetUp();
        Doc.New();
    }

    // An ASCII STL box from the origin to (X, Y, Z).
    QString BoxStl(const char* Name, double X, double Y, double Z)
    {
        EXPECT_TRUE(meshtest::MakeBox(Vec3D<>(0, 0, 0), Vec3D<>(X, Y, Z)).SaveSTL(Path(Name).toStdString(), false));
        return Path(Name);
    }
    QString MeshInfo()
    {
        QString s;
        Doc.GetMeshInfoString(&s);
        return s;
    }
};

}  // namespace

TEST_F(MeshCommands, ImportSizesTheWorkspaceAndVoxelizeFillsIt)
{
    Doc.FileName = "old.kbx";
    Answers << BoxStl("slab.stl", 10.2, 5, 0.5);
    QString name;
    ASSERT_TRUE(Doc.ImportSTL(&name)) << Warnings.join("; ").toStdString();
    ASSERT_EQ(Asked.size(), 1);
    EXPECT_EQ(Asked[0].Caption, "Import STL");
    EXPECT_EQ(Asked[0].Filter, "Polygon mesh file (*.stl)");
    EXPECT_FALSE(Asked[0].Save);
    EXPECT_EQ(name, "slab");
    EXPECT_TRUE(Doc.FileName.empty());
    EXPECT_EQ(QVX_Object::CurrentDir(), Dir.path());
    EXPECT_TRUE(Doc.ImportedMesh.Loaded);
    EXPECT_EQ(Doc.Structure.X_Voxels, 11);
    EXPECT_EQ(Doc.Structure.Y_Voxels, 5);
    EXPECT_EQ(Doc.Structure.Z_Voxels, 1);
    EXPECT_EQ(Doc.FilledVoxelCount(), 0);
    EXPECT_EQ(MeshInfo(), "Number of triangles: 12\nSize: (10mm,5mm,0mm)\n");

    // the slab is one cell thick: every cell touches a face
    EXPECT_TRUE(Doc.voxelize());
    EXPECT_EQ(Doc.FilledVoxelCount(), 55);
    EXPECT_TRUE(Doc.ShowVoxels);
    EXPECT_FALSE(Doc.ShowMesh);
    EXPECT_TRUE(Warnings.isEmpty());
}

TEST_F(MeshCommands, FailedImportLeavesNoMeshLoaded)
{
    Answers << BoxStl("box.stl", 2, 2, 2);
    ASSERT_TRUE(Doc.ImportSTL());

    QFile bad(Path("bad.stl"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("garbage");
    bad.close();
    Answers << bad.fileName();
    EXPECT_FALSE(Doc.ImportSTL());
    EXPECT_EQ(Warnings.size(), 1);
    EXPECT_FALSE(Doc.ImportedMesh.Loaded);
    EXPECT_TRUE(Doc.ImportedMesh.Parts.empty());
    EXPECT_EQ(Doc.NumVoxels(), 0);
    EXPECT_EQ(MeshInfo(), "Number of triangles: 0\nSize: (0mm,0mm,0mm)\n");

    // nothing loaded: voxelize changes and reports nothing
    Doc.New();
    Doc.SetVoxelValue(4, 1);
    const size_t entries = Doc.DisplayEntries.size();
    EXPECT_FALSE(Doc.voxelize());
    EXPECT_EQ(Doc.FilledVoxelCount(), 1);
    EXPECT_EQ(Doc.DisplayEntries.size(), entries);
    EXPECT_EQ(Warnings.size(), 1);

    // Cancel keeps the document
    EXPECT_FALSE(Doc.ImportSTL());
    EXPECT_EQ(Doc.FilledVoxelCount(), 1);
}

TEST_F(MeshCommands, UnusableLatticeIsReportedNotDividedBy)
{
    Answers << BoxStl("box.stl", 2, 2, 2);
    ASSERT_TRUE(Doc.ImportSTL());
    Doc.Lattice.Lattice_Dim = 0;
    EXPECT_FALSE(Doc.voxelize());
    EXPECT_FALSE(Doc.GetSmoothMesh());
    EXPECT_EQ(Warnings.size(), 2);
    EXPECT_EQ(Doc.FilledVoxelCount(), 0);
    EXPECT_FALSE(Doc.SmoothMesh);
}

TEST_F(MeshCommands, SmoothMeshIsRebuiltEachTime)
{
    Doc.SetVoxelValue(0, 1);
    ASSERT_TRUE(Doc.GetSmoothMesh());
    ASSERT_TRUE(Doc.SmoothMesh);
    EXPECT_TRUE(Doc.ShowSmoothMesh);
    EXPECT_EQ(Doc.SmoothMesh->Facets.size(), 8u);  // one voxel: an octahedron

    Doc.SetVoxelValue(0, 0);
    ASSERT_TRUE(Doc.GetSmoothMesh());
    ASSERT_TRUE(Doc.SmoothMesh);
    EXPECT_TRUE(Doc.SmoothMesh->Facets.empty());
    EXPECT_TRUE(Warnings.isEmpty());
}

TEST_F(MeshCommands, StlExportsWriteOneFilePerMaterial)
{
    const int second = Doc.AddMaterial("Second");
    Doc.AddDisplayEntry("Second", second, 0.5, 0.5, 0.5);
    Doc.SetVoxelValue(0, 1);
    Doc.SetVoxelValue(1, second);
    const std::string first = Doc.Palette[1].Name;

    Answers << Path("blocky.stl") << Path("smooth") << QString();
    EXPECT_TRUE(Doc.ExportSTL());
    EXPECT_TRUE(Doc.ExportSmoothSTL());
    EXPECT_FALSE(Doc.ExportSTL());  // cancelled
    ASSERT_EQ(Asked.size(), 3);
    for (const auto& r : Asked) {
        EXPECT_TRUE(r.Save);
        EXPECT_EQ(r.Caption, "Export STL");
        EXPECT_EQ(r.Filter, "Stereolithography Files (*.stl)");
    }
    QStringList expected = {"blocky_" + QString::fromStdString(first) + ".stl", "blocky_Second.stl",
                            "smooth_" + QString::fromStdString(first), "smooth_Second"};
    QStringList files = QDir(Dir.path()).entryList(QDir::Files);
    expected.sort();
    files.sort();
    EXPECT_EQ(files, expected);
    EXPECT_TRUE(Warnings.isEmpty()) << Warnings.join("; ").toStdString();

    Doc.Voxel.Shape = CVX_Voxel::CYLINDER;
    Answers << Path("cyl.stl");
    EXPECT_FALSE(Doc.ExportSTL());
    EXPECT_EQ(Warnings.size(), 1);
    EXPECT_FALSE(QDir(Dir.path()).entryList(QDir::Files).join(",").contains("cyl"));
}
