// Recovery copies: a window with unsaved work that is killed leaves a copy
// the next start offers; a clean close or a save leaves none; an unreadable
// copy is reported and kept; two windows keep copies of their own.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QSysInfo>
#include <QUndoStack>
#include <QtTest/QTest>
#include <csignal>

#include "WindowAnswers.h"
#include "tests/core/SmallFileSystem.h"
#include "gui/app/Recovery.h"
#include "core/sim/VX_Sim.h"
#include "gui/view/VoxelEdit.h"

namespace {

// Each test has a home of its own, so its recovery folder: the tests run in
// parallel, and one must never be offered (or open) another's copies.
class Recovery : public WindowAnswers {
protected:
    QTemporaryDir Home;
    QByteArray OldHome;
    void SetUp() override
    {
        OldHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(Home.path()));
        WindowAnswers::SetUp();
        Reply = QMessageBox::Discard;
    }
    void TearDown() override
    {
        WindowAnswers::TearDown();
        qputenv("HOME", OldHome);
    }
};

// One unsaved, undoable voxel edit, as a stroke of the layer editor makes.
void Edit(Kubrix& W, int Index, int Material)
{
    CVoxelState before, after;
    before.Index = after.Index = Index;
    before.Value = W.VoxObj.Structure.Data[static_cast<size_t>(Index)];
    after.Value = static_cast<unsigned char>(Material);
    W.VoxObj.Structure.Data[static_cast<size_t>(Index)] = after.Value;  // done, then recorded
    W.VoxObj.UndoStack->push(new CVoxelEditCommand(&W.VoxObj, {before}, {after}, "Edit", [] {}));
}

// A 4 x 3 x 2 document of two named, coloured materials, fixed at one end
// and pushed at the other.
void MakeDesign(CVX_Object& Obj, CVX_Environment& Env)
{
    Obj.InitDocument(0.001, 4, 3, 2);
    Obj.ResetPalette();
    const int a = Obj.AddMaterial("Rubbery", 2e5), b = Obj.AddMaterial("Stiff", 5e7);
    Obj.Palette[static_cast<size_t>(b)].SetColor(0.9f, 0.2f, 0.1f, 1);
    Obj.LinkDisplayEntriesToPalette();
    for (int i = 0; i < Obj.NumVoxels(); ++i) Obj.SetVoxelValue(i, i % 3 == 0 ? b : a);
    Env.pObj = &Obj;
    Env.AddFixedRegion(Vec3D<>(0, 0, 0), Vec3D<>(0.25, 1, 1));
    Env.AddForcedRegion(Vec3D<>(0.75, 0, 0), Vec3D<>(0.25, 1, 1), Vec3D<>(0, 0, -2));
}

// Voxels, palette (names and colours) and regions as text, to compare.
std::string Describe(const CVX_Object& Obj, const CVX_Environment& Env)
{
    std::string s;
    for (int i = 0; i < Obj.NumVoxels(); ++i) s += std::to_string(Obj.Structure.Data[static_cast<size_t>(i)]) + " ";
    for (const CVX_Material& m : Obj.Palette)
        s += "| " + m.Name + " " + std::to_string(m.Red) + " " + std::to_string(m.Green) + " " + std::to_string(m.Blue);
    for (const CVX_FRegion& r : Env.Regions) {
        const Vec3D<> p = r.Prim ? r.Prim->Pos() : Vec3D<>(), d = r.Prim ? r.Prim->Size() : Vec3D<>();
        s += "| region " + std::to_string(p.x) + " " + std::to_string(d.x) + " " + std::to_string(r.Force.z) + " " +
             std::to_string(r.DofFixed);
    }
    return s;
}

QStringList Copies() { return QDir(CRecoveryCopy::Folder()).entryList(QStringList() << "*.tsa", QDir::Files); }

}  // namespace

// The real application, with unsaved work, killed with SIGKILL: the next
// start offers the copy, and it opens with the same voxels, palette and
// boundary conditions, as unsaved work.
TEST_F(Recovery, AKilledWindowsWorkIsOfferedAndOpens)
{
    CVX_Object design;
    CVX_Environment bcs;
    MakeDesign(design, bcs);
    CVX_Sim sim;
    sim.Environment = &bcs;
    const QString tsa = Path("recover-me.tsa");
    ASSERT_TRUE(sim.WriteTSAFile(tsa.toStdString()));
    design.SetVoxelValue(5, 2);  // what the edit below does in the application
    const std::string expected = Describe(design, bcs);

    // the application's settings and data where this test's are
    QTemporaryDir config;
    {
        QDir().mkpath(config.filePath("Kubrix"));
        QFile conf(config.filePath("Kubrix/Kubrix.conf"));
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write("[Recovery]\nIntervalMinutes=0.005\n");
    }
    Kubrix::SetApplicationNames();
    const QString folder = CRecoveryCopy::Folder();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", config.path());
    env.insert("XDG_DATA_HOME", QDir::homePath() + "/.qttest/share");
    env.insert("KUBRIX_TEST_EDIT", "5:2");
    QProcess app;
    app.setProcessEnvironment(env);
    app.start(KUBRIX_APP, {tsa});
    ASSERT_TRUE(app.waitForStarted(20000));
    const QString owner = QString::number(app.processId()) + ".";
    QString copy;
    for (int t = 0; t < 600 && copy.isEmpty(); ++t) {
        QTest::qWait(100);
        for (const QString& c : Copies())
            if (c.startsWith(owner) && QFile::exists(folder + "/" + QFileInfo(c).completeBaseName() + ".json"))
                copy = c;
    }
    ASSERT_FALSE(copy.isEmpty()) << "no recovery copy in " << folder.toStdString();
    // a running process's copy is not offered
    for (const CRecoveryCopy::Leftover& l : CRecoveryCopy::Leftovers())
        EXPECT_FALSE(QFileInfo(l.CopyPath).fileName().startsWith(owner));
    ::kill(static_cast<pid_t>(app.processId()), SIGKILL);
    ASSERT_TRUE(app.waitForFinished(20000));

    // copies other runs left are answered Later
    Kubrix::QuestionHook = [this](const QString& title, const QString& text, QMessageBox::StandardButtons) {
        Questions << title + ": " + text;
        return text.contains("\"recover-me\"") ? QMessageBox::Open : QMessageBox::Cancel;
    };
    Kubrix w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_EQ(w.OfferRecoveryCopies(), 1) << Questions.join('\n').toStdString();
    ASSERT_FALSE(Questions.filter("recover-me").isEmpty());
    EXPECT_EQ(Describe(w.VoxObj, w.Env), expected);
    EXPECT_EQ(w.windowTitle(), "recover-me* - Kubrix");
    EXPECT_FALSE(QFile::exists(folder + "/" + copy)) << "the offered copy is replaced by the window's own";
    ASSERT_TRUE(w.Recovery->WaitIdle(20000));
    EXPECT_TRUE(QFile::exists(w.Recovery->CopyPath()));
    Kubrix::QuestionHook = [](const QString&, const QString&, QMessageBox::StandardButtons) { return QMessageBox::Discard; };
    w.close();
    ASSERT_TRUE(w.Recovery->WaitIdle(20000));
    EXPECT_FALSE(QFile::exists(w.Recovery->CopyPath()));
}

// Closing (changes discarded) and saving both end the copy.
TEST_F(Recovery, ACleanCloseOrASaveLeavesNoCopy)
{
    for (const bool save : {false, true}) {
        Kubrix w;
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        Edit(w, 0, 1);
        w.WriteRecoveryCopy();
        ASSERT_TRUE(w.Recovery->WaitIdle(20000));
        ASSERT_TRUE(QFile::exists(w.Recovery->CopyPath())) << save;
        if (save) {
            Answers << Path("saved.kbx");
            w.SaveZLib();
            EXPECT_TRUE(QFile::exists(Path("saved.kbx")));
        } else {
            w.close();
        }
        ASSERT_TRUE(w.Recovery->WaitIdle(20000));
        EXPECT_FALSE(QFile::exists(w.Recovery->CopyPath())) << (save ? "saved" : "closed");
    }
}

// A copy that cannot be read is reported and moved aside, byte for byte.
TEST_F(Recovery, AnUnreadableCopyIsReportedAndKept)
{
    Kubrix::SetApplicationNames();
    // an owner that is gone: a process that has ended, and no lock of it
    QProcess gone;
    gone.start("true", QStringList());
    ASSERT_TRUE(gone.waitForFinished(10000));
    const QString base = CRecoveryCopy::Folder() + "/" + QString::number(gone.processId()) + ".1-1";
    const QByteArray junk = "<TSA><this is not an analysis document";
    {
        QFile f(base + ".tsa");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(junk);
    }
    Kubrix w;
    Reply = QMessageBox::Open;
    EXPECT_EQ(w.OfferRecoveryCopies(), 0);
    EXPECT_TRUE(Questions.isEmpty()) << Questions.join('\n').toStdString();
    ASSERT_EQ(Warnings.size(), 1);
    EXPECT_TRUE(Warnings[0].contains("could not be read")) << Warnings[0].toStdString();
    EXPECT_FALSE(QFile::exists(base + ".tsa"));
    const QString aside = CRecoveryCopy::Folder() + "/unreadable/" + QFileInfo(base).fileName() + ".tsa";
    EXPECT_TRUE(Warnings[0].contains(aside)) << Warnings[0].toStdString();
    QFile kept(aside);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), junk);
    kept.remove();

    // nowhere to set it aside: it stays where it was, and the warning says so
    ASSERT_TRUE(QDir().rmdir(CRecoveryCopy::Folder() + "/unreadable"));
    {
        QFile blocker(CRecoveryCopy::Folder() + "/unreadable");
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        QFile f(base + ".tsa");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(junk);
    }
    EXPECT_EQ(w.OfferRecoveryCopies(), 0);
    ASSERT_EQ(Warnings.size(), 2);
    EXPECT_TRUE(Warnings[1].contains("could not be set aside and stays as " + base + ".tsa")) << Warnings[1].toStdString();
    EXPECT_TRUE(QFile::exists(base + ".tsa"));
}

// Two windows of one process: a copy each, each with its own document, and
// closing one leaves the other's.
TEST_F(Recovery, TwoWindowsKeepCopiesOfTheirOwn)
{
    Kubrix a, b;
    Edit(a, 0, 1);
    Edit(b, 7, 1);
    a.WriteRecoveryCopy();
    b.WriteRecoveryCopy();
    ASSERT_TRUE(a.Recovery->WaitIdle(20000));
    ASSERT_TRUE(b.Recovery->WaitIdle(20000));
    ASSERT_NE(a.Recovery->CopyPath(), b.Recovery->CopyPath());
    for (Kubrix* w : {&a, &b}) {
        CVX_Object obj;
        CVX_Environment env;
        env.pObj = &obj;
        CVX_Sim sim;
        sim.Environment = &env;
        ASSERT_TRUE(sim.ReadTSAFile(w->Recovery->CopyPath().toStdString()));
        EXPECT_EQ(obj.Structure.Data, w->VoxObj.Structure.Data);
    }
    EXPECT_NE(a.VoxObj.Structure.Data, b.VoxObj.Structure.Data);
    a.close();
    ASSERT_TRUE(a.Recovery->WaitIdle(20000));
    EXPECT_FALSE(QFile::exists(a.Recovery->CopyPath()));
    EXPECT_TRUE(QFile::exists(b.Recovery->CopyPath()));
}

// The window's Save onto a full disk: the warning names the file and the
// reason, the earlier file stays, and the work stays unsaved with its copy.
TEST_F(Recovery, ASaveOntoAFullDiskFailsAndKeepsTheWork)
{
    SmallFileSystem fs(Dir);
    if (!fs.Mounted) GTEST_SKIP() << fs.Why;
    const QString target = fs.File("design.kbx");
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("the user's earlier design\n");
    }
    fs.Fill();
    const std::map<QString, QByteArray> before = fs.Contents();
    Kubrix w;
    Edit(w, 3, 1);
    w.WriteRecoveryCopy();
    ASSERT_TRUE(w.Recovery->WaitIdle(20000));
    Answers << target;
    w.SaveAsZLib();
    ASSERT_EQ(Warnings.size(), 1);
    EXPECT_TRUE(Warnings[0].contains(target)) << Warnings[0].toStdString();
    EXPECT_TRUE(Warnings[0].contains("No space left on device")) << Warnings[0].toStdString();
    EXPECT_TRUE(fs.Contents() == before) << "files changed or left behind";
    EXPECT_TRUE(w.windowTitle().contains('*')) << w.windowTitle().toStdString();
    ASSERT_TRUE(w.Recovery->WaitIdle(20000));
    EXPECT_TRUE(QFile::exists(w.Recovery->CopyPath()));
}

// Opening a copy replaces it with the window's own; when that one cannot be
// written, the copy that was offered stays.
TEST_F(Recovery, AnOpenedCopyStaysWhenTheWindowsOwnCannotBeWritten)
{
    Kubrix::SetApplicationNames();
    CVX_Object design;
    CVX_Environment bcs;
    MakeDesign(design, bcs);
    CVX_Sim sim;
    sim.Environment = &bcs;
    QProcess gone;
    gone.start("true", QStringList());
    ASSERT_TRUE(gone.waitForFinished(10000));
    const QString copy = CRecoveryCopy::Folder() + "/" + QString::number(gone.processId()) + ".1-1.tsa";
    ASSERT_TRUE(sim.WriteTSAFile(copy.toStdString()));
    QFile f(copy);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    f.close();

    Kubrix w;
    // a folder where the window's copy would go: its write fails
    ASSERT_TRUE(QDir().mkpath(w.Recovery->CopyPath()));
    Reply = QMessageBox::Open;
    EXPECT_EQ(w.OfferRecoveryCopies(), 1);
    EXPECT_EQ(Describe(w.VoxObj, w.Env), Describe(design, bcs));
    ASSERT_TRUE(w.Recovery->WaitIdle(20000));
    EXPECT_FALSE(w.Recovery->LastWriteSucceeded());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "the offered copy was removed";
    EXPECT_EQ(f.readAll(), bytes);
    QDir().rmdir(w.Recovery->CopyPath());
}

// A copy left for later stays tied to a lock file, not to the dead process's
// id alone, which another program may be given.
TEST_F(Recovery, ACopyLeftForLaterKeepsItsLockAndAStaleLockGoes)
{
    Kubrix::SetApplicationNames();
    CVX_Object design;
    CVX_Environment bcs;
    MakeDesign(design, bcs);
    CVX_Sim sim;
    sim.Environment = &bcs;
    QProcess gone;
    gone.start("true", QStringList());
    ASSERT_TRUE(gone.waitForFinished(10000));
    const QString owner = CRecoveryCopy::Folder() + "/" + QString::number(gone.processId()) + ".1";
    ASSERT_TRUE(sim.WriteTSAFile((owner + "-1.tsa").toStdString()));
    Kubrix w;
    Reply = QMessageBox::Cancel;
    EXPECT_EQ(w.OfferRecoveryCopies(), 0);
    EXPECT_EQ(Questions.size(), 1);
    EXPECT_TRUE(QFile::exists(owner + "-1.tsa"));
    EXPECT_TRUE(QFile::exists(owner + ".lock"));

    // a lock a process that is gone left with no copy is taken away; the
    // lock of a process that runs stays
    QProcess ended, running;
    ended.start("sleep", QStringList() << "0");
    ASSERT_TRUE(ended.waitForStarted(10000));
    const qint64 endedPid = ended.processId();
    ASSERT_TRUE(ended.waitForFinished(10000));
    running.start("sleep", QStringList() << "30");
    ASSERT_TRUE(running.waitForStarted(10000));
    const QString host = QSysInfo::machineHostName();
    const QString stale = CRecoveryCopy::Folder() + "/" + QString::number(endedPid) + ".2.lock";
    const QString alive = CRecoveryCopy::Folder() + "/" + QString::number(running.processId()) + ".1.lock";
    for (const auto& lock : {std::make_pair(stale, endedPid), std::make_pair(alive, running.processId())}) {
        QFile f(lock.first);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write((QString::number(lock.second) + "\nsleep\n" + host + "\n").toUtf8());
    }
    EXPECT_EQ(w.OfferRecoveryCopies(), 0);
    EXPECT_FALSE(QFile::exists(stale));
    EXPECT_TRUE(QFile::exists(alive));
    running.kill();
    running.waitForFinished(10000);
}
