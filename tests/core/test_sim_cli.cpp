/*
 * Drives the command-line tool through Cli, which gives back the exit code and the captured stdout
 * and stderr, on small bar documents written into temporary directories. WriteBar saves an object
 * file and a boundary-condition file. Each test first runs "convert" to merge them into a .tsa
 * document, then runs "simulate" and checks the exit code, the printed summary and the CSV, JSON
 * and STL files it writes. Failure cases expect a non-zero exit with exactly one line on stderr.
 * Some tests read the .tsa back with CVX_Sim and step it in-process, so the tool's output files
 * can be compared byte for byte.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "CliRun.h"
#include "SimTestUtil.h"
#include "core/mesh/StlFormat.h"
#include "core/sim/DeformMesh.h"

namespace {

// Splits a text file into its non-empty lines. A file that cannot be opened gives an empty list,
// so the row-count checks fail instead of crashing.
QStringList Lines(const QString& Path)
{
    QFile f(Path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

// A 4 x 1 x 1 bar document with a fixed end and a loaded end.
void WriteBar(const QTemporaryDir& Dir, double Load)
{
    SimRig r(4, 1, 1);
    r.FillAll();
    // ASSERT_TRUE in a void helper returns only from the helper. After a failed save the calling
    // test keeps running and fails later, at convert.
    ASSERT_TRUE(r.Obj.SaveKBXFile(Dir.filePath("bar.kbx").toStdString(), CVX_Structure::ZLIB));
    // Gravity is on so that the fixed end has a vertical load to carry; ConvertThenSimulate checks
    // that reaction in z.
    r.Env.GravEnabled = true;
    r.Env.AddFixedRegion(Vec3D<>(0, 0, 0), Vec3D<>(0.125, 1, 1));
    // Load is the pull along +x on the far end. FailuresExitNonZero passes 1e9 to make the run
    // diverge.
    r.Env.AddForcedRegion(Vec3D<>(0.875, 0, 0), Vec3D<>(0.125, 1, 1), Vec3D<>(Load, 0, 0));
    ASSERT_TRUE(r.Env.SaveBCX(Dir.filePath("bar.bcx").toStdString()));
}

}  // namespace

TEST(SimCli, ConvertThenSimulate)
{
    QTemporaryDir dir;
    WriteBar(dir, 0.01);
    const QString tsa = dir.filePath("bar.tsa"), csv = dir.filePath("t.csv"), json = dir.filePath("t.json");
    // "convert" takes the object file, the output path and the boundary conditions after --bcx.
    CliRun c = Cli({"convert", dir.filePath("bar.kbx"), tsa, "--bcx", dir.filePath("bar.bcx")});
    ASSERT_EQ(c.Code, 0) << c.Err.toStdString();

    // the document carries the default settings, the regions and the object
    CVX_Object obj;
    CVX_Environment env;
    env.pObj = &obj;
    CVX_Sim sim;
    sim.Environment = &env;
    // The document is only read here, not imported. The checks cover the stored settings, the two
    // regions from bar.bcx and the 4 filled voxels.
    ASSERT_TRUE(sim.ReadTSAFile(tsa.toStdString()));
    EXPECT_EQ(sim.SlowDampingZ, 0.001);
    EXPECT_EQ(sim.CollisionHorizon, 3.0);
    EXPECT_EQ(env.Regions.size(), 2u);
    EXPECT_EQ(obj.FilledVoxelCount(), 4);

    // With --every 20 and 50 steps, rows are written at steps 20 and 40, plus a final row at step
    // 50. The CSV therefore holds a header and three rows.
    CliRun s = Cli({"simulate", tsa, "--steps", "50", "--csv", csv, "--every", "20", "--json", json});
    ASSERT_EQ(s.Code, 0) << s.Err.toStdString();
    // Four voxels in a row are joined by 3 bonds.
    EXPECT_TRUE(s.Out.startsWith("Completed Simulation Import: 4 Voxels, 3 Bonds.\nSteps: 50\n")) << s.Out.toStdString();
    EXPECT_TRUE(s.Out.contains("Kinetic energy: ")) << s.Out.toStdString();

    const QStringList rows = Lines(csv);
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0], "step,time,com_x,com_y,com_z,kinetic_energy,strain_energy,max_velocity");
    EXPECT_TRUE(rows[1].startsWith("20,"));
    EXPECT_TRUE(rows[2].startsWith("40,"));
    EXPECT_TRUE(rows[3].startsWith("50,"));
    EXPECT_EQ(rows[3].split(',').size(), 8);

    QFile jf(json);
    ASSERT_TRUE(jf.open(QIODevice::ReadOnly));
    const QJsonObject o = QJsonDocument::fromJson(jf.readAll()).object();
    EXPECT_EQ(o["steps"].toInt(), 50);
    EXPECT_GT(o["dt"].toDouble(), 0);
    // The reported time must equal steps times dt up to rounding. The tolerance scales with the
    // time itself.
    EXPECT_NEAR(o["time"].toDouble(), 50 * o["dt"].toDouble(), 1e-12 * o["time"].toDouble());
    EXPECT_GT(o["kinetic_energy"].toDouble(), 0);
    EXPECT_EQ(o["com"].toArray().size(), 3);
    const QJsonArray regions = o["regions"].toArray();
    ASSERT_EQ(regions.size(), 2);
    // Each region entry carries its index in the document's order.
    EXPECT_EQ(regions[1].toObject()["index"].toInt(), 1);
    // the fixed end does not move; the free end is pulled along +x
    EXPECT_EQ(regions[0].toObject()["displacement"].toArray()[0].toDouble(), 0);
    EXPECT_GT(regions[1].toObject()["displacement"].toArray()[0].toDouble(), 0);
    // the fixed end holds the bar up against gravity (the support's force
    // on the bar); the loaded end is no support
    EXPECT_GT(regions[0].toObject()["reaction"].toArray()[2].toDouble(), 0);
    // The forced region reports a z reaction of exactly zero, while the fixed end carries the
    // weight.
    EXPECT_EQ(regions[1].toObject()["reaction"].toArray()[2].toDouble(), 0);
}

TEST(SimCli, FailuresExitNonZero)
{
    QTemporaryDir dir;
    // A load of 1e9 on a four-voxel bar must make the 1000-step run diverge. That exits non-zero
    // with the divergence message on stderr.
    WriteBar(dir, 1e9);
    const QString tsa = dir.filePath("bar.tsa");
    ASSERT_EQ(Cli({"convert", dir.filePath("bar.kbx"), tsa, "--bcx", dir.filePath("bar.bcx")}).Code, 0);
    CliRun d = Cli({"simulate", tsa, "--steps", "1000"});
    EXPECT_NE(d.Code, 0);
    EXPECT_TRUE(d.Err.contains("Simulation Diverged. Please reduce forces or accelerations.")) << d.Err.toStdString();

    // Each case has one fault: a missing document, zero steps, --every without a value, an object
    // file given to simulate, a missing boundary file, or a boundary file given as the object to
    // convert.
    const QStringList bad[] = {
        {"simulate", dir.filePath("none.tsa")},
        {"simulate", tsa, "--steps", "0"},
        {"simulate", tsa, "--every"},
        {"simulate", dir.filePath("bar.kbx")},
        {"convert", dir.filePath("bar.kbx"), tsa, "--bcx", dir.filePath("none.bcx")},
        {"convert", dir.filePath("bar.bcx"), tsa},
    };
    for (const QStringList& args : bad) {
        CliRun r = Cli(args);
        EXPECT_NE(r.Code, 0) << args.join(' ').toStdString();
        // Exactly one newline on stderr, so each failure is reported as a single line.
        EXPECT_EQ(r.Err.count('\n'), 1) << args.join(' ').toStdString() << ": " << r.Err.toStdString();
    }
}

// The deformed surfaces of a run: the files the command writes are those of
// the same run stepped here, moved away from rest; a failed write is an
// error and leaves no partial file.
TEST(SimCli, SimulateWritesDeformedSurfaces)
{
    QTemporaryDir dir;
    WriteBar(dir, 0.05);
    const QString tsa = dir.filePath("bar.tsa");
    ASSERT_EQ(Cli({"convert", dir.filePath("bar.kbx"), tsa, "--bcx", dir.filePath("bar.bcx")}).Code, 0);
    CliRun s = Cli({"simulate", tsa, "--steps", "200", "--stl", dir.filePath("bar.stl"), "--smooth-stl",
                    dir.filePath("skin.stl")});
    ASSERT_EQ(s.Code, 0) << s.Err.toStdString();
    // The voxel surface is written with "_M" inserted before the extension. ExportSTL at 146 names
    // its file the same way, so 153 compares here_M.stl, not here.stl.
    EXPECT_TRUE(s.Out.contains("Wrote " + dir.filePath("bar_M.stl"))) << s.Out.toStdString();

    CVX_Object obj;
    CVX_Environment env;
    env.pObj = &obj;
    CVX_Sim sim;
    sim.Environment = &env;
    ASSERT_TRUE(sim.ReadTSAFile(tsa.toStdString()));
    // The same import and 200 steps as the command's --steps 200. The byte comparisons below only
    // hold if both runs reach the same state.
    ASSERT_TRUE(sim.ImportModel(nullptr));
    for (int k = 0; k < 200; ++k) ASSERT_TRUE(sim.Step());
    std::vector<CVoxelPose> poses;
    // The poses are captured once and handed to both the smooth surface and the voxel export.
    CaptureVoxelPoses(sim, &poses);
    CDeformMesh voxels, smooth;
    ASSERT_TRUE(voxels.BuildVoxelSurface(sim));
    ASSERT_TRUE(smooth.BuildSmoothSurface(sim));
    smooth.UpdatePositions(poses);
    ASSERT_TRUE(voxels.ExportSTL(dir.filePath("here.stl").toStdString(), sim.LocalObject, true, nullptr, nullptr, &poses));
    ASSERT_TRUE(WriteStl(smooth.Mesh, dir.filePath("here_skin.stl").toStdString(), true, true));
    auto bytes = [&](const char* Name) {
        QFile f(dir.filePath(Name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    EXPECT_FALSE(bytes("bar_M.stl").isEmpty());
    EXPECT_EQ(bytes("bar_M.stl"), bytes("here_M.stl"));
    EXPECT_EQ(bytes("skin.stl"), bytes("here_skin.stl"));
    // pulled along +x: both surfaces reach beyond the bar's rest length
    CMesh bar, skin;
    ASSERT_TRUE(ReadStl(dir.filePath("bar_M.stl").toStdString(), &bar));
    ASSERT_TRUE(ReadStl(dir.filePath("skin.stl").toStdString(), &skin));
    bar.UpdateBoundingBox();
    skin.UpdateBoundingBox();
    // A 4 x 1 x 1 bar has 18 outer square faces (16 along its sides, 2 at its ends). At two
    // triangles each, that gives 36 facets.
    EXPECT_EQ(bar.Facets.size(), 36u);
    // At rest the bar spans 4 voxels of 0.01, that is 0.04 along x. Both surfaces must reach past
    // it by more than rounding.
    EXPECT_GT(bar.BoundsMax.x, 0.04 + 1e-6);
    EXPECT_GT(skin.BoundsMax.x, 0.04 + 1e-6);

    // The directory does not exist, so the smooth surface cannot be written. This must fail with
    // one line on stderr and leave no file behind.
    CliRun bad = Cli({"simulate", tsa, "--steps", "5", "--smooth-stl", dir.filePath("no/such/skin.stl")});
    EXPECT_NE(bad.Code, 0);
    EXPECT_EQ(bad.Err.count('\n'), 1) << bad.Err.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath("no/such/skin.stl")));
}

// Documents a run cannot use fail the command with one line on stderr
// naming the fault, instead of "succeeding" with 0 bonds, a frozen time
// step or half an object.
TEST(SimCli, UnusableDocumentsAreRefused)
{
    QTemporaryDir dir;
    // Two voxels deep in z, so the written document holds a second <Layer> element to break.
    SimRig r(4, 1, 2);
    r.FillAll();
    r.Env.AddFixedRegion(Vec3D<>(0, 0, 0), Vec3D<>(0.25, 1, 1));
    const QString good = dir.filePath("good.tsa");
    // WriteTSAFile writes the environment's regions and object, so Environment is set first.
    r.Sim.Environment = &r.Env;
    ASSERT_TRUE(r.Sim.WriteTSAFile(good.toStdString()));
    QFile gf(good);
    ASSERT_TRUE(gf.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(gf.readAll());
    gf.close();
    // The untouched document must run, so each failure below comes from its single edit.
    ASSERT_EQ(Cli({"simulate", good, "--steps", "5"}).Code, 0);

    // the second layer of voxels broken: a layer that cannot be decoded
    const int second = text.indexOf("<Layer>", text.indexOf("<Layer>") + 1);
    ASSERT_GT(second, 0);
    QString corrupt = text;
    const int end = text.indexOf("</Layer>", second);
    // second + 7 skips the seven characters of "<Layer>". The layer's content, up to "</Layer>",
    // becomes "AAAA".
    corrupt.replace(second + 7, end - second - 7, "AAAA");
    struct Case {
        const char* Name;
        QString Text;
        const char* Expect;
    };
    QString soft = text, horizon = text;
    soft.replace(QRegularExpression("<Elastic_Mod>[^<]*</Elastic_Mod>"), "<Elastic_Mod>-1</Elastic_Mod>");
    horizon.replace(QRegularExpression("<CollisionHorizon>[^<]*</CollisionHorizon>"),
                    "<CollisionHorizon>-2</CollisionHorizon>");
    // Guards against a pattern that matched nothing, which would leave a valid document and a
    // vacuous case.
    ASSERT_NE(soft, text);
    ASSERT_NE(horizon, text);
    const Case cases[] = {
        {"corrupt layer", corrupt, "Voxel layer data"},
        {"negative modulus", soft, "Material \"M\": Elastic_Mod must be positive (is -1)."},
        {"negative horizon", horizon, "CollisionHorizon must be positive (is -2)."},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(QString(c.Name).replace(' ', '_') + ".tsa");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.Text.toUtf8());
        f.close();
        const CliRun run = Cli({"simulate", path, "--steps", "5"});
        EXPECT_NE(run.Code, 0) << c.Name;
        EXPECT_EQ(run.Err.count('\n'), 1) << c.Name << ": " << run.Err.toStdString();
        EXPECT_TRUE(run.Err.contains(c.Expect)) << c.Name << ": " << run.Err.toStdString();
        // Nothing on stdout: the refusal comes before the import summary would be printed.
        EXPECT_TRUE(run.Out.isEmpty()) << c.Name << ": " << run.Out.toStdString();
    }
}

// The shipped cantilever (whose clamped end holds many adjacent fixed
// voxels) imports without reporting failed bonds: none failed.
TEST(SimCli, ShippedExampleReportsNoFailedBonds)
{
    // KUBRIX_EXAMPLES is the directory of the shipped example documents. Two steps are enough,
    // since only the import report is checked.
    const CliRun run = Cli({"simulate", QString(KUBRIX_EXAMPLES) + "/cantilever.tsa", "--steps", "2"});
    ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
    EXPECT_TRUE(run.Out.startsWith("Completed Simulation Import: ")) << run.Out.toStdString();
    EXPECT_FALSE(run.Out.contains("failed")) << run.Out.toStdString();
}
