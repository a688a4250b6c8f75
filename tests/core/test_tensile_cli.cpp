// kubrix-cli tensile: the test headless, its files and its refusals.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "CliRun.h"
#include "SimTestUtil.h"

namespace {

QStringList Lines(const QString& Path)
{
    QFile f(Path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    // Empty parts are skipped, so a trailing newline adds no empty line; a file that cannot be
    // read gives an empty list.
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

// An 8 x 1 x 1 bar of 1 mm voxels in bar.kbx; bar.bcx fixes both ends and
// pulls the far one by D along x.
void WriteSpecimen(const QTemporaryDir& Dir, double D, int Materials = 1)
{
    SimRig r(8, 1, 1, 0.001);
    r.FillAll();
    // For m from 1 up to Materials - 1, voxel m gets a new material of modulus 1e6 (m + 1); with 3
    // that gives voxel 1 2e6 and voxel 2 3e6.
    for (int m = 1; m < Materials; ++m) r.Fill(m, 0, 0, r.AddMat(SimMaterial("Other", 1e6 * (m + 1))));
    ASSERT_TRUE(r.Obj.SaveKBXFile(Dir.filePath("bar.kbx").toStdString(), CVX_Structure::ZLIB));
    // 0.0625 is half of one voxel's 1/8 share, so each box holds only its end layer.
    r.Env.AddFixedRegion(Vec3D<>(0, 0, 0), Vec3D<>(0.0625, 1, 1));
    r.Env.AddFixedRegion(Vec3D<>(0.9375, 0, 0), Vec3D<>(0.0625, 1, 1));
    r.Env.Regions[1].Displace = Vec3D<>(D, 0, 0);
    // ASSERT in a void helper only returns from it; the calling test still records the failure.
    ASSERT_TRUE(r.Env.SaveBCX(Dir.filePath("bar.bcx").toStdString()));
}

}  // namespace

TEST(TensileCli, WritesTheTableAndItsCsv)
{
    QTemporaryDir dir;
    // A pull of 0.7 mm in 7 steps moves the end 0.1 mm per step, so there are 7 rows after the
    // header.
    WriteSpecimen(dir, 0.0007);
    const QString out = dir.filePath("r.txt"), csv = dir.filePath("r.csv");
    const CliRun r = Cli({"tensile", dir.filePath("bar.kbx"), "--bcx", dir.filePath("bar.bcx"), "--out", out,
                          "--steps", "7", "--preset", "fast", "--csv", csv});
    ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
    // Progress goes to standard error, one line per load step, ending with 7/7.
    EXPECT_TRUE(r.Err.contains("load step 7/7")) << r.Err.toStdString();

    const QStringList txt = Lines(out), table = Lines(csv);
    ASSERT_EQ(txt.size(), 8);
    EXPECT_EQ(txt[0], "Disp (m)\tForce (N)\tStrain (%)\tStress (MPa)\tModulus (MPa)\t");
    EXPECT_TRUE(txt[1].startsWith("0.0001\t")) << txt[1].toStdString();
    ASSERT_EQ(table.size(), 8);
    EXPECT_EQ(table[0], "disp_m,force_n,strain_percent,stress_mpa,modulus_mpa");
    // The first row's empty modulus leaves a trailing comma.
    EXPECT_TRUE(table[1].endsWith(",")) << "no modulus on the first row";
    // the same numbers as the text table, with every digit
    for (int k = 1; k < 8; ++k) {
        const QStringList t = txt[k].split('\t'), c = table[k].split(',');
        ASSERT_EQ(c.size(), 5);
        // The text table may round its numbers, so the CSV values must match it only to a relative
        // 1e-5.
        for (int f = 0; f < 4; ++f) EXPECT_NEAR(c[f].toDouble(), t[f].toDouble(), 1e-5 * std::fabs(c[f].toDouble()));
        if (k > 1) {
            EXPECT_NEAR(c[4].toDouble(), 1.0, 0.01) << "E = 1 MPa";
        }
    }
}

TEST(TensileCli, RefusesWithTheReason)
{
    QTemporaryDir dir;
    const QString doc = dir.filePath("bar.kbx"), bcx = dir.filePath("bar.bcx"), out = dir.filePath("r.txt");
    struct Case {
        const char* Name;
        double D;
        int Materials;
        QStringList Extra;
        const char* Expected;
    };
    const std::vector<Case> cases = {
        {"no displacement", 0, 1, {}, "At least one fixed boundary condition must have a non-zero displacement."},
        {"step beyond a voxel", 0.02, 1, {"--steps", "10"}, "larger than the voxel size"},
        {"blending three materials", 0.0001, 3, {"--mix", "1,0,0"}, "Currently blending only supported with 2 or fewer"},
        {"bad preset", 0.0001, 1, {"--preset", "slow"}, "--preset"},
        {"preset and threshold", 0.0001, 1, {"--preset", "fast", "--threshold", "1e-6"}, "exclude each other"},
        {"zero threshold", 0.0001, 1, {"--threshold", "0"}, "positive"},
        {"short mix", 0.0001, 1, {"--mix", "1,2"}, "--mix"},
        {"zero steps", 0.0001, 1, {"--steps", "0"}, "--steps"},
        {"unwritable result", 0.0001, 1, {"--out", "/nonexistent-dir/r.txt"}, "cannot write /nonexistent-dir/r.txt: No such file or directory"},
    };
    for (const Case& c : cases) {
        // Each case rewrites the specimen and removes any old output, so a file left by one case
        // cannot pass the next.
        WriteSpecimen(dir, c.D, c.Materials);
        QFile::remove(out);
        const CliRun r = Cli(QStringList{"tensile", doc, "--bcx", bcx, "--out", out} + c.Extra);
        EXPECT_NE(r.Code, 0) << c.Name;
        EXPECT_TRUE(r.Err.contains(c.Expected)) << c.Name << ": " << r.Err.toStdString();
        // Each refusal is exactly one line on standard error and nothing on standard output.
        EXPECT_EQ(r.Err.count('\n'), 1) << c.Name << ": " << r.Err.toStdString();
        EXPECT_TRUE(r.Out.isEmpty()) << c.Name;
        // None of these cases may create the result file, so refusals come before anything is
        // written.
        EXPECT_FALSE(QFile::exists(out)) << c.Name;
    }
    // the large step runs when forced
    WriteSpecimen(dir, 0.002);
    // A 2 mm pull in one step exceeds the 1 mm voxel, but --force runs it and gives a header and
    // one row.
    const CliRun forced = Cli({"tensile", doc, "--bcx", bcx, "--out", out, "--steps", "1", "--force"});
    EXPECT_EQ(forced.Code, 0) << forced.Err.toStdString();
    EXPECT_EQ(Lines(out).size(), 2);
    // and a missing --out is a usage error
    EXPECT_NE(Cli({"tensile", doc, "--bcx", bcx}).Code, 0);
}

TEST(TensileCli, AFailureAfterLoadStepsPrintsOnlyItsLine)
{
    // Both fail once the test has begun: a threshold no load step reaches,
    // and a CSV that cannot be written after every step has run.
    QTemporaryDir dir;
    WriteSpecimen(dir, 0.0002);
    const QString doc = dir.filePath("bar.kbx"), bcx = dir.filePath("bar.bcx"), out = dir.filePath("r.txt");
    // A threshold of 1e-30 is never reached, so the first load step fails during relaxation.
    const CliRun stuck = Cli({"tensile", doc, "--bcx", bcx, "--out", out, "--steps", "2", "--threshold", "1e-30"});
    EXPECT_NE(stuck.Code, 0);
    EXPECT_TRUE(stuck.Err.contains("Simulation not converging")) << stuck.Err.toStdString();
    EXPECT_EQ(stuck.Err.count('\n'), 1) << stuck.Err.toStdString();
    EXPECT_TRUE(stuck.Out.isEmpty());

    const CliRun csv = Cli({"tensile", doc, "--bcx", bcx, "--out", out, "--steps", "2", "--preset", "fast", "--csv",
                            dir.filePath("missing/r.csv")});
    EXPECT_NE(csv.Code, 0);
    // The CSV is written after all load steps have run; its failure is one line with the tool's
    // prefix.
    EXPECT_TRUE(csv.Err.startsWith("kubrix-cli: cannot write")) << csv.Err.toStdString();
    EXPECT_EQ(csv.Err.count('\n'), 1) << csv.Err.toStdString();
}

// A test that fails after a load step relaxed: the earlier outputs stay as
// they were, and the relaxed step is beside them under names that say so.
TEST(TensileCli, AFailedTestKeepsTheEarlierOutputsAndItsRelaxedStepsBeside)
{
    // the second load step's jump on top of the first's strain diverges
    QTemporaryDir dir;
    // The pull of 0.19 m over 2 steps moves the end 0.095 m, or 95 voxels, per step.
    WriteSpecimen(dir, 0.19);
    const QString out = dir.filePath("r.txt"), csv = dir.filePath("r.csv");
    // Both outputs hold earlier text, which must stay unchanged after the failure.
    for (const QString& f : {out, csv}) {
        QFile e(f);
        ASSERT_TRUE(e.open(QIODevice::WriteOnly));
        e.write("earlier\n");
    }
    const CliRun r = Cli({"tensile", dir.filePath("bar.kbx"), "--bcx", dir.filePath("bar.bcx"), "--out", out, "--csv", csv,
                          "--steps", "2", "--preset", "fast", "--force"});
    EXPECT_EQ(r.Code, 1);
    EXPECT_EQ(r.Err.count('\n'), 1) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains("Tensile test failed.")) << r.Err.toStdString();
    // The partial files' names put ".partial" before each output's suffix, beside the originals.
    EXPECT_TRUE(r.Err.contains("first 1 of 2 load steps are in " + dir.filePath("r.partial.txt") + " and " +
                               dir.filePath("r.partial.csv")))
        << r.Err.toStdString();
    EXPECT_EQ(Lines(out), QStringList{"earlier"});
    EXPECT_EQ(Lines(csv), QStringList{"earlier"});
    // Each partial file holds the header and the one load step that relaxed.
    EXPECT_EQ(Lines(dir.filePath("r.partial.txt")).size(), 2);
    EXPECT_EQ(Lines(dir.filePath("r.partial.csv")).size(), 2);
    // No entry matching the hidden ".kubrix-*" pattern may remain after the failure.
    EXPECT_TRUE(QDir(dir.path()).entryList(QStringList() << ".kubrix-*", QDir::AllEntries | QDir::Hidden).isEmpty());
}
