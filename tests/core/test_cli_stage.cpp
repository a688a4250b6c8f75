// A command's outputs are all or nothing: moved into place together once
// the whole command succeeded, and finished by the next run when the
// process died between two of the moves.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "CliRun.h"
#include "SimTestUtil.h"

namespace {

QByteArray ReadAll(const QString& Path)
{
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QStringList Leftovers(const QTemporaryDir& Dir)
{
    return QDir(Dir.path()).entryList(QStringList() << ".kubrix-*" << "*.partial.*", QDir::AllEntries | QDir::Hidden);
}

// bar.kbx, bar.bcx (fixed at one end, pulled at the other) and bar.tsa.
void WriteBar(const QTemporaryDir& Dir)
{
    SimRig r(4, 1, 1, 0.001);
    r.FillAll();
    r.Env.AddFixedRegion(Vec3D<>(0, 0, 0), Vec3D<>(0.25, 1, 1));
    r.Env.AddFixedRegion(Vec3D<>(0.75, 0, 0), Vec3D<>(0.25, 1, 1));
    r.Env.Regions[1].Displace = Vec3D<>(0.0001, 0, 0);
    ASSERT_TRUE(r.Obj.SaveKBXFile(Dir.filePath("bar.kbx").toStdString(), CVX_Structure::ZLIB));
    ASSERT_TRUE(r.Env.SaveBCX(Dir.filePath("bar.bcx").toStdString()));
    ASSERT_EQ(Cli({"convert", Dir.filePath("bar.kbx"), Dir.filePath("bar.tsa"), "--bcx", Dir.filePath("bar.bcx")}).Code, 0);
}

}  // namespace

// The last output cannot be written (its name is a folder): the outputs
// written before it stay as they were.
TEST(CliStage, ACommandFailingOnItsLastOutputKeepsTheOthers)
{
    QTemporaryDir dir;
    WriteBar(dir);
    QDir(dir.path()).mkdir("blocked.stl");
    const QString tsa = dir.filePath("bar.tsa"), kbx = dir.filePath("bar.kbx"), bcx = dir.filePath("bar.bcx");
    struct Case {
        QStringList Args;
        QStringList Kept;
    };
    const std::vector<Case> cases = {
        {{"simulate", tsa, "--steps", "5", "--csv", dir.filePath("o.csv"), "--json", dir.filePath("o.json"), "--stl",
          dir.filePath("o.stl"), "--smooth-stl", dir.filePath("blocked.stl")},
         {"o.csv", "o.json", "o_M.stl"}},
        {{"tensile", kbx, "--bcx", bcx, "--steps", "1", "--preset", "fast", "--out", dir.filePath("r.txt"), "--csv",
          dir.filePath("blocked.stl")},
         {"r.txt"}},
    };
    for (const Case& c : cases) {
        for (const QString& k : c.Kept) {
            QFile f(dir.filePath(k));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("earlier " + k.toUtf8());
        }
        const CliRun r = Cli(c.Args);
        EXPECT_EQ(r.Code, 1) << c.Args.join(' ').toStdString();
        EXPECT_EQ(r.Err.count('\n'), 1) << r.Err.toStdString();
        EXPECT_TRUE(r.Err.contains(dir.filePath("blocked.stl"))) << r.Err.toStdString();
        for (const QString& k : c.Kept) EXPECT_EQ(ReadAll(dir.filePath(k)), "earlier " + k.toUtf8()) << k.toStdString();
        EXPECT_TRUE(Leftovers(dir).isEmpty()) << Leftovers(dir).join(' ').toStdString();
    }
}

// Killed after the first of two moves: the next command in that folder
// finishes the second and says so.
TEST(CliStage, TheNextRunFinishesAnInterruptedCommit)
{
    QTemporaryDir dir;
    WriteBar(dir);
    const QString tsa = dir.filePath("bar.tsa");
    // what an uninterrupted run writes
    ASSERT_EQ(Cli({"simulate", tsa, "--steps", "5", "--csv", dir.filePath("w.csv"), "--json", dir.filePath("w.json")}).Code, 0);
    for (const char* f : {"a.csv", "b.json"}) {
        QFile out(dir.filePath(f));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("earlier");
    }

    QProcess p;
    QProcessEnvironment env = ChildEnvironment();
    env.insert("KUBRIX_TEST_KILL_AFTER_RENAMES", "1");
    p.setProcessEnvironment(env);
    p.start(KUBRIX_CLI, {"simulate", tsa, "--steps", "5", "--csv", dir.filePath("a.csv"), "--json", dir.filePath("b.json")});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitStatus(), QProcess::CrashExit);
    // moved in name order: the table is in place, the summary is not
    EXPECT_EQ(ReadAll(dir.filePath("a.csv")), ReadAll(dir.filePath("w.csv")));
    EXPECT_EQ(ReadAll(dir.filePath("b.json")), "earlier");

    const CliRun next = Cli({"convert", dir.filePath("bar.kbx"), dir.filePath("c.kbx")});
    EXPECT_EQ(next.Code, 0) << next.Err.toStdString();
    EXPECT_TRUE(next.Err.contains("interrupted")) << next.Err.toStdString();
    EXPECT_TRUE(next.Err.contains(dir.filePath("b.json"))) << next.Err.toStdString();
    EXPECT_EQ(ReadAll(dir.filePath("b.json")), ReadAll(dir.filePath("w.json")));
    EXPECT_TRUE(Leftovers(dir).isEmpty()) << Leftovers(dir).join(' ').toStdString();
}

// What lies in a folder under a stage folder's name is never trusted: a link
// is not followed, and a list naming a folder that is no stage folder does
// not make the next run empty or remove it.
TEST(CliStage, LeftoversNeverReachBeyondTheirFolder)
{
    QTemporaryDir dir;
    WriteBar(dir);
    QDir d(dir.path());
    ASSERT_TRUE(d.mkpath("victim") && d.mkpath("out/.kubrix-stage-forged"));
    QFile precious(dir.filePath("victim/precious"));
    ASSERT_TRUE(precious.open(QIODevice::WriteOnly));
    precious.write("keep me");
    precious.close();
    ASSERT_TRUE(QFile::link(dir.filePath("victim"), dir.filePath("out/.kubrix-stage-linked")));
    QFile list(dir.filePath("out/.kubrix-stage-forged/list"));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write(dir.filePath("victim").toUtf8() + "\n" + dir.filePath("out/.kubrix-stage-forged").toUtf8() + "\n");
    list.close();

    const CliRun r = Cli({"convert", dir.filePath("bar.kbx"), dir.filePath("out/bar.kbx")});
    EXPECT_EQ(r.Code, 0) << r.Err.toStdString();
    EXPECT_EQ(ReadAll(dir.filePath("victim/precious")), "keep me");
    EXPECT_FALSE(QFile::exists(dir.filePath("out/precious")));
    EXPECT_TRUE(QFileInfo(dir.filePath("out/.kubrix-stage-linked")).isSymLink());
}

// A command writing into two folders, killed after it had listed its stage
// folders in the first but before the second: it never succeeded, and
// whichever folder the next runs come to first, no output of it is moved.
TEST(CliStage, ACommandNotListedInEveryFolderIsNeverFinished)
{
    for (const bool firstA : {true, false}) {
        QTemporaryDir dir;
        WriteBar(dir);
        QDir d(dir.path());
        const QString stageA = dir.filePath("a/.kubrix-stage-killed1"), stageB = dir.filePath("b/.kubrix-stage-killed2");
        ASSERT_TRUE(d.mkpath(stageA) && d.mkpath(stageB));
        auto put = [](const QString& Path, const QByteArray& Bytes) {
            QFile f(Path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(Bytes);
        };
        put(dir.filePath("a/o.csv"), "earlier");
        put(dir.filePath("b/o.json"), "earlier");
        put(stageA + "/o.csv", "new");
        put(stageB + "/o.json", "new");
        put(stageA + "/list", QFile::encodeName(stageA) + "\n" + QFile::encodeName(stageB) + "\n");

        for (const char* sub : firstA ? std::vector<const char*>{"a", "b"} : std::vector<const char*>{"b", "a"}) {
            const CliRun r = Cli({"convert", dir.filePath("bar.kbx"), dir.filePath(QString(sub) + "/c.kbx")});
            EXPECT_EQ(r.Code, 0) << r.Err.toStdString();
            EXPECT_FALSE(r.Err.contains("interrupted")) << r.Err.toStdString();
        }
        EXPECT_EQ(ReadAll(dir.filePath("a/o.csv")), "earlier") << firstA;
        EXPECT_EQ(ReadAll(dir.filePath("b/o.json")), "earlier") << firstA;
        for (const char* sub : {"a", "b"})
            EXPECT_TRUE(QDir(dir.filePath(sub)).entryList(QStringList() << ".kubrix-*", QDir::AllEntries | QDir::Hidden).isEmpty())
                << sub;
    }
}
