/*
 * Runs kubrix-cli as a child process and checks the exit code, stdout and stderr of each command:
 * info, convert, voxelize, smooth and the per-command help. Inputs are built in a temporary
 * directory, either through the core library (documents, boundary conditions, meshes) or as raw
 * text. Outputs are read back through the same library or through another info run.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "CliRun.h"
#include "MeshTestUtil.h"
#include "core/environment/VX_Environment.h"
#include "core/mesh/StlFormat.h"
#include "core/model/VX_Object.h"

namespace {

// Writes Bytes to a file of the directory and returns its path.
QString WriteFile(const QTemporaryDir& Dir, const char* Name, const char* Bytes)
{
    QFile f(Dir.filePath(Name));
    // EXPECT rather than ASSERT: the path is returned even if the file could not be opened, and
    // the test goes on.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << Name;
    f.write(Bytes);
    return f.fileName();
}

// A failure: non-zero exit, one line on stderr and nothing on stdout.
void ExpectFailure(const QStringList& Args)
{
    const CliRun r = Cli(Args);
    const std::string call = Args.join(' ').toStdString();
    EXPECT_NE(r.Code, 0) << call;
    // Exactly one newline on stderr: a failure must be a single line, with no second message
    // stacked after it.
    EXPECT_EQ(r.Err.count('\n'), 1) << call << ": " << r.Err.toStdString();
    EXPECT_TRUE(r.Out.isEmpty()) << call << ": " << r.Out.toStdString();
}

}  // namespace

TEST(Cli, VersionAndHelp)
{
    CliRun v = Cli({"--version"});
    EXPECT_EQ(v.Code, 0);
    EXPECT_TRUE(v.Out.startsWith("kubrix-cli ")) << v.Out.toStdString();
    CliRun h = Cli({"--help"});
    EXPECT_EQ(h.Code, 0);
    EXPECT_TRUE(h.Out.contains("convert IN OUT"));
    // An unknown command must fail.
    EXPECT_NE(Cli({"frobnicate"}).Code, 0);
}

TEST(Cli, InfoAndConvertEveryFormat)
{
    QTemporaryDir dir;
    CVX_Object o;
    o.InitDocument(0.0005, 4, 3, 2);
    o.SetVoxelValue(0, 1);
    // Two filled sites out of 24, so info must report 2 voxels and dimensions 4 x 3 x 2.
    o.SetVoxelValue(5, 1);
    const QString kbx = dir.filePath("a.kbx");
    ASSERT_TRUE(o.SaveKBXFile(kbx.toStdString(), 4));

    CliRun info = Cli({"info", kbx});
    ASSERT_EQ(info.Code, 0) << info.Err.toStdString();
    EXPECT_TRUE(info.Out.startsWith("Total Voxels: 2\n")) << info.Out.toStdString();
    EXPECT_TRUE(info.Out.contains("\nDimensions: 4 x 3 x 2\n")) << info.Out.toStdString();
    EXPECT_TRUE(info.Out.endsWith("Lattice_Dim: 0.0005\n")) << info.Out.toStdString();

    // Each output format is chosen from the extension of the output path alone.
    for (const char* ext : {"kbx", "tsl", "fav", "amf", "kv6", "txt", "tsp"}) {
        const QString out = dir.filePath(QString("b.") + ext);
        CliRun c = Cli({"convert", kbx, out});
        EXPECT_EQ(c.Code, 0) << ext << ": " << c.Err.toStdString();
        EXPECT_TRUE(QFile(out).size() > 0) << ext;
    }
    // the converted documents read back with the same content
    for (const char* ext : {"tsl", "fav"}) {
        // Only tsl and fav are read back; for the other formats only a non-empty file is checked.
        CliRun i = Cli({"info", dir.filePath(QString("b.") + ext)});
        EXPECT_EQ(i.Code, 0) << ext;
        EXPECT_TRUE(i.Out.startsWith("Total Voxels: 2\n")) << ext << i.Out.toStdString();
        EXPECT_TRUE(i.Out.contains("Dimensions: 4 x 3 x 2")) << ext;
    }
}

TEST(Cli, FailuresPrintOneLineAndExitNonZero)
{
    QTemporaryDir dir;
    const QString bad = WriteFile(dir, "bad.kbx", "<KBX><unclosed>");
    CVX_Object o;
    o.InitDocument(0.001, 2, 2, 2);
    ASSERT_TRUE(o.SaveKBXFile(dir.filePath("ok.kbx").toStdString(), 4));

    // In order: a missing input, malformed XML, an extension info does not know, an output
    // extension convert does not know, an output in a directory that does not exist, and convert
    // without an output path.
    const QStringList cases[] = {
        {"info", dir.filePath("missing.kbx")},
        {"info", bad},
        {"info", dir.filePath("x.doc")},
        {"convert", dir.filePath("ok.kbx"), dir.filePath("out.xyz")},
        {"convert", dir.filePath("ok.kbx"), dir.filePath("no/such/dir/out.kbx")},
        {"convert", dir.filePath("ok.kbx")},
    };
    for (const QStringList& args : cases) ExpectFailure(args);
}

TEST(Cli, InfoListsBoundaryConditionRegions)
{
    QTemporaryDir dir;
    CVX_Environment env;
    env.AddFixedRegion({0, 0, 0}, {0.25, 1, 1});
    env.AddForcedRegion({0.75, 0, 0}, {0.25, 1, 1}, {0, 0, -2.5});
    env.Regions[1].Displace = {0, 0, -0.001};
    env.Regions.emplace_back();
    env.Regions[2].CreateSphere({0.5, 0.5, 0.5}, 0.125);
    // The expected output shows six flags per region, with * for a fixed degree of freedom: the
    // fixed region prints all six, the forced one none, and Z with TX fills the third and fourth
    // places.
    env.Regions[2].DofFixed = CVX_FRegion::DOF_Z | CVX_FRegion::DOF_TX;
    const QString bcx = dir.filePath("a.bcx");
    ASSERT_TRUE(env.SaveBCX(bcx.toStdString()));

    CliRun r = Cli({"info", bcx});
    ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
    // A sphere region prints a zero size followed by its radius.
    EXPECT_EQ(r.Out,
              "BC0 : (******) Box Position (0,0,0) Size (0.25,1,1) Force (0,0,0)N Displacement (0,0,0)m\n"
              "BC1 : (______) Box Position (0.75,0,0) Size (0.25,1,1) Force (0,0,-2.5)N Displacement (0,0,-0.001)m\n"
              "BC2 : (__**__) Sphere Position (0.5,0.5,0.5) Size (0,0,0) Radius 0.125 Force (0,0,0)N "
              "Displacement (0,0,0)m\n");

    const QString bad = WriteFile(dir, "bad.bcx", "<Environment><Boundary_Conditions>");
    // A truncated file and a missing one must both fail in one line.
    for (const QString& p : {bad, dir.filePath("missing.bcx")}) ExpectFailure({"info", p});
}

// A box 4.5 × 4.5 × 2.5 mm as an OBJ (shared vertices, quads): the voxelize
// command reads whatever Assimp reads.
TEST(Cli, VoxelizeSmoothAndPerMaterialStl)
{
    QTemporaryDir dir;
    const QString obj = WriteFile(dir, "slab.obj", "v 0 0 0\nv 0.0045 0 0\nv 0.0045 0.0045 0\nv 0 0.0045 0\n"
              "v 0 0 0.0025\nv 0.0045 0 0.0025\nv 0.0045 0.0045 0.0025\nv 0 0.0045 0.0025\n"
              "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n");

    // without --lattice: unit lattice, one voxel per metre of the mesh
    const QString coarse = dir.filePath("coarse.kbx");
    // Without --lattice the lattice is one metre, so the 4.5 mm slab fits in a single voxel.
    CliRun v1 = Cli({"voxelize", obj, coarse});
    ASSERT_EQ(v1.Code, 0) << v1.Err.toStdString();
    CliRun i1 = Cli({"info", coarse});
    EXPECT_TRUE(i1.Out.contains("Dimensions: 1 x 1 x 1")) << i1.Out.toStdString();

    // 1 mm voxels: a 5 × 5 × 3 shell around 3 × 3 × 1 untouched cells
    const QString kbx = dir.filePath("slab.kbx");
    CliRun v2 = Cli({"voxelize", obj, kbx, "--lattice", "0.001"});
    ASSERT_EQ(v2.Code, 0) << v2.Err.toStdString();
    CVX_Object o;
    ASSERT_TRUE(o.OpenFile(kbx.toStdString()));
    EXPECT_EQ(o.Structure.X_Voxels, 5);
    EXPECT_EQ(o.Structure.Y_Voxels, 5);
    EXPECT_EQ(o.Structure.Z_Voxels, 3);
    // The 4.5 x 4.5 x 2.5 mm box rounds up to 5 x 5 x 3 voxels of 1 mm; without --fill only the
    // surface is filled, so the 3 x 3 x 1 inside stays empty: 75 - 9 = 66.
    EXPECT_EQ(o.FilledVoxelCount(), 75 - 9);
    EXPECT_EQ(o.VoxelValue(o.IndexOf(2, 2, 1)), 0);
    EXPECT_EQ(o.Voxel.Shape, CVX_Voxel::BOX);

    CliRun c = Cli({"convert", kbx, dir.filePath("slab.stl")});
    ASSERT_EQ(c.Code, 0) << c.Err.toStdString();
    const QString perMaterial = dir.filePath("slab_" + QString::fromStdString(o.Palette[1].Name) + ".stl");
    // convert to STL writes a file named after the material's palette entry and prints its path on
    // stdout.
    EXPECT_EQ(c.Out, perMaterial + "\n");
    CMesh blocky;
    ASSERT_TRUE(ReadStl(perMaterial.toStdString(), &blocky));
    // Every exposed voxel face is two triangles: outside, two 5 x 5 faces and four 5 x 3; around
    // the cavity, two 3 x 3 and four 3 x 1; so 2 x (50 + 60 + 18 + 12) = 280.
    EXPECT_EQ(blocky.Facets.size(), 2u * (2 * 25 + 4 * 15 + 2 * 9 + 4 * 3));  // outside and cavity

    const QString smooth = dir.filePath("smooth.stl");
    CliRun s = Cli({"smooth", kbx, smooth});
    ASSERT_EQ(s.Code, 0) << s.Err.toStdString();
    CMesh m;
    ASSERT_TRUE(ReadStl(smooth.toStdString(), &m));
    m.UpdateBoundingBox();
    // flat parts half a voxel beyond the outer voxel centres
    EXPECT_NEAR(m.BoundsMin.x, 0.0, 1e-7);
    // Voxel centres run from 0.5 to 4.5 mm in x, so half a voxel beyond gives 0 to 5 mm; three
    // layers in z give 3 mm.
    EXPECT_NEAR(m.BoundsMax.x, 0.005, 1e-7);
    EXPECT_NEAR(m.BoundsMax.z, 0.003, 1e-7);

    // the surface spans the lattice as its pitch factors stretch it
    o.Lattice.X_Dim_Adj = 2;
    o.Lattice.Z_Dim_Adj = 0.5;
    const QString stretched = dir.filePath("stretched.kbx");
    ASSERT_TRUE(o.SaveKBXFile(stretched.toStdString(), CVX_Structure::ZLIB));
    ASSERT_EQ(Cli({"smooth", stretched, smooth}).Code, 0);
    ASSERT_TRUE(ReadStl(smooth.toStdString(), &m));
    m.UpdateBoundingBox();
    // Doubling the x pitch and halving the z pitch moves the far bounds to 10 mm in x and 1.5 mm
    // in z, while y stays at 5 mm.
    EXPECT_NEAR(m.BoundsMax.x, 0.010, 1e-7);
    EXPECT_NEAR(m.BoundsMax.y, 0.005, 1e-7);
    EXPECT_NEAR(m.BoundsMax.z, 0.0015, 1e-7);
}

// A closed 10 mm cube drawn in millimetres: a 1 mm lattice by default, a
// shell of 488 voxels or all 1000 with --fill.
TEST(Cli, VoxelizeUnitsAndFill)
{
    QTemporaryDir dir;
    const QString stl = dir.filePath("cube.stl");
    ASSERT_TRUE(WriteStl(meshtest::MakeBox(Vec3D<>(0, 0, 0), Vec3D<>(10, 10, 10)), stl.toStdString(), true));
    struct Case { QStringList extra; const char* voxels; };
    // A 10 mm cube on a 1 mm lattice is 10 x 10 x 10 voxels; the shell is 1000 minus the 8 x 8 x 8
    // = 512 inside, which is 488. In centimetres the cube is 0.1 m, so a 0.01 lattice gives the
    // same 10 per axis.
    const Case cases[] = {{{"--unit", "mm"}, "Total Voxels: 488\n"},
                          {{"--fill", "--unit", "mm"}, "Total Voxels: 1000\n"},
                          {{"--unit", "cm", "--lattice", "0.01", "--fill"}, "Total Voxels: 1000\n"}};
    for (const Case& c : cases) {
        // Each case overwrites the same document before info reads it.
        const QString kbx = dir.filePath("cube.kbx");
        const CliRun v = Cli(QStringList{"voxelize", stl, kbx} + c.extra);
        ASSERT_EQ(v.Code, 0) << v.Err.toStdString();
        // A closed mesh must produce no note on stderr.
        EXPECT_TRUE(v.Err.isEmpty()) << v.Err.toStdString();
        const CliRun i = Cli({"info", kbx});
        EXPECT_TRUE(i.Out.startsWith(c.voxels)) << c.extra.join(' ').toStdString() << ": " << i.Out.toStdString();
        EXPECT_TRUE(i.Out.contains("Dimensions: 10 x 10 x 10")) << i.Out.toStdString();
    }
    // an open mesh is voxelized as a shell, with a note
    CMesh open = meshtest::MakeBox(Vec3D<>(0, 0, 0), Vec3D<>(10, 10, 10));
    open.Facets.pop_back();
    ASSERT_TRUE(WriteStl(open, stl.toStdString(), true));
    // With one facet gone, --fill still succeeds, but the note on stderr says the mesh is not
    // closed.
    const CliRun v = Cli({"voxelize", stl, dir.filePath("open.kbx"), "--unit", "mm", "--fill"});
    EXPECT_EQ(v.Code, 0);
    EXPECT_TRUE(v.Err.contains("not closed")) << v.Err.toStdString();
}

TEST(Cli, InfoOnAMeshGivesCountsBoxAndClosure)
{
    QTemporaryDir dir;
    const QString stl = dir.filePath("box.stl"), obj = dir.filePath("box.obj");
    CMesh box = meshtest::MakeBox(Vec3D<>(-1, 0, 2), Vec3D<>(3, 5, 8));
    ASSERT_TRUE(WriteStl(box, stl.toStdString(), true));
    CliRun r = Cli({"info", stl});
    ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
    // The box from (-1, 0, 2) to (3, 5, 8) has size 4 x 5 x 6, and its 36 facet corners weld to 8
    // vertices.
    EXPECT_EQ(r.Out.toStdString(), "Facets: 12\nWelded vertices: 8\nBounding box: -1 0 2 to 3 5 8\nSize: 4 x 5 x 6\nClosed: yes\n");
    // one facet missing leaves three edges with a single facet
    box.Facets.pop_back();
    ASSERT_TRUE(WriteStl(box, stl.toStdString(), false));
    r = Cli({"info", stl});
    ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
    EXPECT_TRUE(r.Out.startsWith("Facets: 11\nWelded vertices: 8\n")) << r.Out.toStdString();
    EXPECT_TRUE(r.Out.endsWith("Closed: no\n")) << r.Out.toStdString();
    // other formats go through the importer and are welded alike
    WriteFile(dir, "box.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 3 2\nf 1 2 4\nf 2 3 4\nf 1 4 3\n");
    r = Cli({"info", obj});
    ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
    EXPECT_EQ(r.Out.toStdString(), "Facets: 4\nWelded vertices: 4\nBounding box: 0 0 0 to 1 1 1\nSize: 1 x 1 x 1\nClosed: yes\n");
    // Text that is not STL must fail like any other failure.
    ExpectFailure({"info", WriteFile(dir, "junk.stl", "neither ascii nor binary stl")});
}

TEST(Cli, MeshCommandFailuresPrintOneLine)
{
    QTemporaryDir dir;
    const QString junk = WriteFile(dir, "junk.stl", "neither ascii nor binary stl");
    const QString tri = WriteFile(dir, "tri.stl", "solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\n"
              "endloop\nendfacet\nendsolid t\n");
    CVX_Object o;
    o.InitDocument(0.001, 2, 2, 2);
    o.SetVoxelValue(0, 1);
    ASSERT_TRUE(o.SaveKBXFile(dir.filePath("ok.kbx").toStdString(), 4));
    o.Lattice.Lattice_Dim = 0;
    ASSERT_TRUE(o.SaveKBXFile(dir.filePath("flat.kbx").toStdString(), 4));
    o.Lattice.Lattice_Dim = 0.001;
    o.Voxel.Shape = CVX_Voxel::CYLINDER;
    ASSERT_TRUE(o.SaveKBXFile(dir.filePath("cyl.kbx").toStdString(), 4));

    const QString out = dir.filePath("out.kbx");
    // Each case must fail in one line: an unreadable input, bad or missing options, a lattice so
    // fine that the voxel count is too large, a missing output, a zero lattice dimension for
    // smooth, and a cylinder voxel shape for STL output.
    const QStringList cases[] = {
        {"voxelize", dir.filePath("missing.stl"), out},
        {"voxelize", junk, out},
        {"voxelize", tri, out, "--lattice", "0"},
        {"voxelize", tri, out, "--lattice", "-0.001"},
        {"voxelize", tri, out, "--lattice", "abc"},
        {"voxelize", tri, out, "--lattice"},
        {"voxelize", tri, out, "--unit", "ft"},
        {"voxelize", tri, out, "--lattice", "1e-9"},  // far too many voxels: one message, no second
        {"voxelize", tri},
        {"voxelize", tri, dir.filePath("no/such/dir/out.kbx")},
        {"smooth", dir.filePath("flat.kbx"), dir.filePath("s.stl")},
        {"smooth", dir.filePath("missing.kbx"), dir.filePath("s.stl")},
        {"smooth", dir.filePath("ok.kbx"), dir.filePath("no/such/dir/s.stl")},
        {"smooth", dir.filePath("ok.kbx")},
        {"convert", dir.filePath("cyl.kbx"), dir.filePath("c.stl")},
    };
    for (const QStringList& args : cases) ExpectFailure(args);
    // No failing command may leave an output file behind.
    EXPECT_FALSE(QFile::exists(out));
    EXPECT_FALSE(QFile::exists(dir.filePath("s.stl")));
}

// Each command explains itself: its usage, every option it takes, and the
// exit status; nothing else runs.
TEST(Cli, CommandHelpListsEveryOption)
{
    const struct {
        const char* Cmd;
        QStringList Options;
    } cases[] = {
        {"info", {}},
        {"convert", {"--bcx", "--unit"}},
        {"voxelize", {"--lattice", "--unit", "--fill"}},
        {"smooth", {}},
        {"fea", {"--bcx", "--json", "--solver"}},
        {"simulate", {"--steps", "--csv", "--every", "--json", "--stl", "--smooth-stl"}},
        {"tensile", {"--bcx", "--out", "--steps", "--preset", "--threshold", "--mix", "--csv", "--force"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Cmd);
        for (const char* flag : {"--help", "-h"}) {
            // The input does not exist, so help must succeed with exit 0 and an empty stderr
            // without reading it.
            const CliRun r = Cli({c.Cmd, "missing.kbx", flag});
            EXPECT_EQ(r.Code, 0);
            EXPECT_TRUE(r.Err.isEmpty()) << r.Err.toStdString();
            EXPECT_TRUE(r.Out.startsWith(QString("Usage: kubrix-cli ") + c.Cmd)) << r.Out.toStdString();
            EXPECT_TRUE(r.Out.contains("Exit status"));
            for (const QString& o : c.Options) EXPECT_TRUE(r.Out.contains(o)) << o.toStdString();
        }
    }
}
