/*
 * Tests run the document's mesh commands, with dialog answers queued by the fixture. Paths in
 * Answers and choices in UnitAnswers are taken in order, while Asked, UnitQuestions and Warnings
 * record what was asked and reported. STL import asks for a file and a unit and then sizes an
 * empty workspace to the mesh. Voxelize fills that workspace, the smooth mesh is rebuilt from the
 * voxels, and the STL exports write one file per material or one smooth surface. Each test starts
 * from a new document and writes its files under the fixture's directory through Path.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "DialogAnswers.h"
#include "core/mesh/Mesh.h"
#include "core/mesh/ObjectMesh.h"
#include "core/mesh/StlFormat.h"
#include "gui/model/QVX_Object.h"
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
        // If writing fails, the EXPECT records it and the path is still returned, so the import
        // that follows fails visibly as well.
        EXPECT_TRUE(WriteStl(meshtest::MakeBox(Vec3D<>(0, 0, 0), Vec3D<>(X, Y, Z)), Path(Name).toStdString(), false));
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
    // A previous file name is set so the test can show that the import clears it.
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
    EXPECT_TRUE(LoadedMesh(Doc));
    // 10.2 x 5 x 0.5 mesh units give 11 x 5 x 1 cells, so a part cell counts as a whole one.
    EXPECT_EQ(Doc.Structure.X_Voxels, 11);
    EXPECT_EQ(Doc.Structure.Y_Voxels, 5);
    EXPECT_EQ(Doc.Structure.Z_Voxels, 1);
    // The import only sizes the workspace; the cells stay empty until voxelize runs.
    EXPECT_EQ(Doc.FilledVoxelCount(), 0);
    // The info string shows sizes as whole millimetres, so 10.2 reads 10 and 0.5 reads 0.
    EXPECT_EQ(MeshInfo(), "Number of triangles: 12\nSize: (10mm,5mm,0mm)\n");

    // the slab is one cell thick: every cell touches a face
    EXPECT_TRUE(Doc.voxelize());
    // 11 x 5 x 1 = 55 cells, all filled.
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
    // Content that is not STL. After the failure, the box loaded first must be gone too, with no
    // voxels and one warning.
    bad.write("garbage");
    bad.close();
    Answers << bad.fileName();
    EXPECT_FALSE(Doc.ImportSTL());
    EXPECT_EQ(Warnings.size(), 1);
    EXPECT_FALSE(Doc.ImportedMesh);
    EXPECT_EQ(Doc.NumVoxels(), 0);
    EXPECT_EQ(MeshInfo(), "Number of triangles: 0\nSize: (0mm,0mm,0mm)\n");

    // nothing loaded: voxelize changes and reports nothing
    Doc.New();
    Doc.SetVoxelValue(4, 1);
    const size_t entries = Doc.DisplayEntries.size();
    // voxelize without a mesh returns false, adds no warning (the count stays 1) and leaves the
    // voxel and display entries as they were.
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
    // A zero cell size: both commands must refuse with one warning each (2 in all) and build
    // nothing.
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
    // Rebuilding after the only voxel is cleared gives a mesh with no facets, not the earlier
    // octahedron.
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
    // Voxel 0 gets material 1 and voxel 1 gets the added material, so the blocky export has two
    // materials to split.
    Doc.SetVoxelValue(1, second);
    const std::string first = Doc.Palette[1].Name;

    // The three answers are taken in order. "blocky.stl" becomes one file per material, named
    // blocky_<material>.stl. "smooth" has no extension, and .stl is added to it. The empty string
    // cancels the third export.
    Answers << Path("blocky.stl") << Path("smooth") << QString();
    EXPECT_TRUE(Doc.ExportSTL());
    EXPECT_TRUE(Doc.ExportSmoothSTL());  // one file: the smooth surface
    EXPECT_FALSE(Doc.ExportSTL());       // cancelled
    ASSERT_EQ(Asked.size(), 3);
    for (const auto& r : Asked) {
        EXPECT_TRUE(r.Save);
        EXPECT_EQ(r.Caption, "Export STL");
        EXPECT_EQ(r.Filter, "Stereolithography Files (*.stl)");
    }
    QStringList expected = {"blocky_" + QString::fromStdString(first) + ".stl", "blocky_Second.stl", "smooth.stl"};
    QStringList files = QDir(Dir.path()).entryList(QDir::Files);
    expected.sort();
    files.sort();
    EXPECT_EQ(files, expected);
    EXPECT_TRUE(Warnings.isEmpty()) << Warnings.join("; ").toStdString();
    // the smooth file is the marching-cubes surface of both voxels
    CMesh smooth, written;
    // The expected surface is built again straight from the document, and its facet count is
    // compared with the file read back.
    ASSERT_TRUE(MakeSmoothMesh(Doc, &smooth));
    ASSERT_TRUE(ReadStl(Path("smooth.stl").toStdString(), &written));
    EXPECT_EQ(written.Facets.size(), smooth.Facets.size());
    EXPECT_GT(written.Facets.size(), 12u);

    // With cylinder-shaped voxels the blocky export refuses, warns once and writes no cyl file.
    Doc.Voxel.Shape = CVX_Voxel::CYLINDER;
    Answers << Path("cyl.stl");
    EXPECT_FALSE(Doc.ExportSTL());
    EXPECT_EQ(Warnings.size(), 1);
    EXPECT_FALSE(QDir(Dir.path()).entryList(QDir::Files).join(",").contains("cyl"));
}

// The import asks which unit the file's numbers are in, showing the size
// each gives, and remembers the answer for the next import.
TEST_F(MeshCommands, ImportAsksForTheMeshUnit)
{
    Answers << BoxStl("part.stl", 20, 10, 5);
    // Choice 2 of four is mm. Each choice shows the box in mm: 20 m is 2e+04 mm and 20 in is 20 x
    // 25.4 = 508 mm.
    UnitAnswers << 2;  // mm
    ASSERT_TRUE(Doc.ImportSTL()) << Warnings.join("; ").toStdString();
    ASSERT_EQ(UnitQuestions.size(), 1);
    EXPECT_EQ(UnitQuestions[0].size(), 4);
    EXPECT_EQ(UnitQuestions[0][0], "m: 2e+04 x 1e+04 x 5000 mm");
    EXPECT_EQ(UnitQuestions[0][2], "mm: 20 x 10 x 5 mm");
    EXPECT_EQ(UnitQuestions[0][3], "in: 508 x 254 x 127 mm");
    // With mm chosen, one voxel per mesh unit gives 20 x 10 x 5 cells, and voxelize(true) fills
    // all 1000.
    EXPECT_DOUBLE_EQ(Doc.Lattice.Lattice_Dim, 0.001);  // one mesh unit
    EXPECT_EQ(Doc.Structure.X_Voxels, 20);
    EXPECT_EQ(Doc.Structure.Z_Voxels, 5);
    EXPECT_TRUE(Doc.voxelize(true));
    EXPECT_EQ(Doc.FilledVoxelCount(), 20 * 10 * 5);

    // the last choice is preselected; Cancel ends the import
    Answers << Path("part.stl");
    // -1 cancels. The question is still asked (two so far), but no mesh is loaded.
    UnitAnswers << -1;
    EXPECT_FALSE(Doc.ImportSTL());
    ASSERT_EQ(UnitQuestions.size(), 2);
    EXPECT_FALSE(LoadedMesh(Doc));
    Answers << Path("part.stl");
    // No unit answer is queued for this import, yet it ends with 0.001 m cells, the mm chosen
    // before.
    ASSERT_TRUE(Doc.ImportSTL());
    EXPECT_DOUBLE_EQ(Doc.Lattice.Lattice_Dim, 0.001);
    EXPECT_TRUE(Warnings.isEmpty()) << Warnings.join("; ").toStdString();
}
