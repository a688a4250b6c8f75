#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "environment/VX_Environment.h"
#include "model/VX_Object.h"

namespace {

struct CliRun {
    int Code;
    QString Out, Err;
};

CliRun Cli(const QStringList& Args)
{
    QProcess p;
    p.start(KUBRIX_CLI, Args);
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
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
    EXPECT_NE(Cli({"frobnicate"}).Code, 0);
}

TEST(Cli, InfoAndConvertEveryFormat)
{
    QTemporaryDir dir;
    CVX_Object o;
    o.InitDocument(0.0005, 4, 3, 2);
    o.SetVoxelValue(0, 1);
    o.SetVoxelValue(5, 1);
    const QString kbx = dir.filePath("a.kbx");
    ASSERT_TRUE(o.SaveKBXFile(kbx.toStdString(), 4));

    CliRun info = Cli({"info", kbx});
    ASSERT_EQ(info.Code, 0) << info.Err.toStdString();
    EXPECT_TRUE(info.Out.startsWith("Total Voxels: 2\n")) << info.Out.toStdString();
    EXPECT_TRUE(info.Out.contains("\nDimensions: 4 x 3 x 2\n")) << info.Out.toStdString();
    EXPECT_TRUE(info.Out.endsWith("Lattice_Dim: 0.0005\n")) << info.Out.toStdString();

    for (const char* ext : {"kbx", "tsl", "fav", "amf", "kv6", "txt", "tsp"}) {
        const QString out = dir.filePath(QString("b.") + ext);
        CliRun c = Cli({"convert", kbx, out});
        EXPECT_EQ(c.Code, 0) << ext << ": " << c.Err.toStdString();
        EXPECT_TRUE(QFile(out).size() > 0) << ext;
    }
    // the converted documents read back with the same content
    for (const char* ext : {"tsl", "fav"}) {
        CliRun i = Cli({"info", dir.filePath(QString("b.") + ext)});
        EXPECT_EQ(i.Code, 0) << ext;
        EXPECT_TRUE(i.Out.startsWith("Total Voxels: 2\n")) << ext << i.Out.toStdString();
        EXPECT_TRUE(i.Out.contains("Dimensions: 4 x 3 x 2")) << ext;
    }
}

TEST(Cli, FailuresPrintOneLineAndExitNonZero)
{
    QTemporaryDir dir;
    QFile bad(dir.filePath("bad.kbx"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("<KBX><unclosed>");
    bad.close();
    CVX_Object o;
    o.InitDocument(0.001, 2, 2, 2);
    ASSERT_TRUE(o.SaveKBXFile(dir.filePath("ok.kbx").toStdString(), 4));

    const QStringList cases[] = {
        {"info", dir.filePath("missing.kbx")},
        {"info", bad.fileName()},
        {"info", dir.filePath("x.doc")},
        {"convert", dir.filePath("ok.kbx"), dir.filePath("out.xyz")},
        {"convert", dir.filePath("ok.kbx"), dir.filePath("no/such/dir/out.kbx")},
        {"convert", dir.filePath("ok.kbx")},
    };
    for (const QStringList& args : cases) {
        CliRun r = Cli(args);
        EXPECT_NE(r.Code, 0) << args.join(' ').toStdString();
        EXPECT_EQ(r.Err.count('\n'), 1) << r.Err.toStdString();
        EXPECT_TRUE(r.Out.isEmpty());
    }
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
    env.Regions[2].DofFixed = CVX_FRegion::DOF_Z | CVX_FRegion::DOF_TX;
    const QString bcx = dir.filePath("a.bcx");
    ASSERT_TRUE(env.SaveBCX(bcx.toStdString()));

    CliRun r = Cli({"info", bcx});
    ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
    EXPECT_EQ(r.Out,
              "BC0 : (******) Box Position (0,0,0) Size (0.25,1,1) Force (0,0,0)N Displacement (0,0,0)m\n"
              "BC1 : (______) Box Position (0.75,0,0) Size (0.25,1,1) Force (0,0,-2.5)N Displacement (0,0,-0.001)m\n"
              "BC2 : (__**__) Sphere Position (0.5,0.5,0.5) Size (0,0,0) Radius 0.125 Force (0,0,0)N "
              "Displacement (0,0,0)m\n");

    QFile bad(dir.filePath("bad.bcx"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("<Environment><Boundary_Conditions>");
    bad.close();
    for (const QString& p : {bad.fileName(), dir.filePath("missing.bcx")}) {
        CliRun f = Cli({"info", p});
        EXPECT_NE(f.Code, 0) << p.toStdString();
        EXPECT_EQ(f.Err.count('\n'), 1) << f.Err.toStdString();
        EXPECT_TRUE(f.Out.isEmpty());
    }
}
