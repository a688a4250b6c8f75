// kubrix-cli sweep: a table of analyses run as child processes, its rows
// compared with the same analyses run alone, across --jobs and MPI ranks,
// killed and resumed, and refused when an override names nothing.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <sys/types.h>

#include "CliRun.h"

namespace {

const QString kExamples = KUBRIX_EXAMPLES;

QString ReadText(const QString& Path)
{
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

bool WriteText(const QString& Path, const QString& Text)
{
    QFile f(Path);
    return f.open(QIODevice::WriteOnly) && f.write(Text.toUtf8()) == Text.toUtf8().size();
}

// The results without the wall seconds (the one column that depends on
// the machine), as lines.
QStringList WithoutWall(const QString& Results)
{
    QStringList out;
    for (const QString& line : Results.split('\n', Qt::SkipEmptyParts)) {
        QStringList f = line.split(',');
        if (f.size() > 4) f.removeAt(4);
        out << f.join(',');
    }
    return out;
}

// A row's fields by column name (no field of these sweeps is quoted).
QMap<QString, QString> Row(const QString& Results, const QString& Name)
{
    const QStringList lines = Results.split('\n', Qt::SkipEmptyParts);
    const QStringList head = lines.value(0).split(',');
    for (const QString& line : lines) {
        const QStringList f = line.split(',');
        if (f.value(0) != Name) continue;
        QMap<QString, QString> m;
        for (int i = 0; i < head.size(); ++i) m[head[i]] = f.value(i);
        return m;
    }
    return {};
}

// kubrix-cli with one thread for the solvers' libraries, as a sweep runs
// every case: a factorisation on several threads rounds differently.
CliRun CliOneThread(const QStringList& Args)
{
    QProcess p;
    QProcessEnvironment env = ChildEnvironment();
    for (const char* k : {"OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS"}) env.insert(k, "1");
    p.setProcessEnvironment(env);
    p.start(KUBRIX_CLI, Args);
    p.waitForFinished(120000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

QString Num(double V) { return QString::number(V, 'g', 17); }

class Sweep : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    QString Path(const QString& Name) const { return Dir.filePath(Name); }
    // A sweep file: the header, then one row per entry.
    QString Table(const QString& Header, const QStringList& Rows, const QString& Name = "sweep.csv")
    {
        const QString p = Path(Name);
        EXPECT_TRUE(WriteText(p, Header + "\n" + Rows.join("\n") + "\n"));
        return p;
    }
    // simulation, linear analysis, tensile test, an unreadable document and
    // a simulation that diverges under a huge gravity
    QString Mixed()
    {
        return Table("name,analysis,document,bcx,steps,env:GravEnabled,env:GravAcc",
                     {"walk," "simulate," + kExamples + "/actuator.tsa,,200",
                      "beam,fea," + kExamples + "/cantilever.kbx," + kExamples + "/cantilever.bcx,",
                      "pull,tensile," + kExamples + "/tensile.kbx," + kExamples + "/tensile.bcx,3",
                      "lost,fea,absent.kbx," + kExamples + "/cantilever.bcx,",
                      "boom,simulate," + kExamples + "/actuator.tsa,,200,1,-1e9"});
    }
};

TEST_F(Sweep, RowsEqualTheAnalysesRunAlone)
{
    const QString out = Path("results.csv");
    const CliRun r = Cli({"sweep", Mixed(), "--out", out, "--jobs", "2"});
    ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
    const QString res = ReadText(out);
    const QStringList lines = res.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 6) << res.toStdString();
    // in the sweep file's order, whatever order they finished in
    const QStringList order{"walk,", "beam,", "pull,", "lost,", "boom,"};
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(lines[i + 1].startsWith(order[i])) << lines[i + 1].toStdString();

    // the simulation: every figure as "simulate" gives it
    const QString json = Path("walk.json");
    ASSERT_EQ(Cli({"simulate", kExamples + "/actuator.tsa", "--steps", "200", "--json", json}).Code, 0);
    const QJsonObject s = QJsonDocument::fromJson(ReadText(json).toUtf8()).object();
    const QMap<QString, QString> walk = Row(res, "walk");
    EXPECT_EQ(walk["status"], "ok");
    EXPECT_EQ(walk["steps"], "200");
    EXPECT_EQ(walk["time"], Num(s["time"].toDouble()));
    EXPECT_EQ(walk["kinetic_energy"], Num(s["kinetic_energy"].toDouble()));
    const QStringList com{"com_x", "com_y", "com_z"};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(walk[com[i]], Num(s["com"].toArray()[i].toDouble()));
    EXPECT_GT(walk["distance_xy"].toDouble(), 0);

    // the linear analysis: maximum displacement and per-region figures
    const QString fj = Path("beam.json");
    ASSERT_EQ(CliOneThread({"fea", kExamples + "/cantilever.kbx", "--bcx", kExamples + "/cantilever.bcx", "--json", fj}).Code, 0);
    const QJsonObject f = QJsonDocument::fromJson(ReadText(fj).toUtf8()).object();
    const QMap<QString, QString> beam = Row(res, "beam");
    EXPECT_EQ(beam["status"], "ok");
    EXPECT_EQ(beam["max_displacement"].toDouble(), f["max_displacement"].toObject()["magnitude"].toDouble());
    const QJsonArray regions = f["regions"].toArray();
    const QStringList disp = beam["region_displacement"].split(';'), react = beam["region_reaction"].split(';');
    ASSERT_EQ(disp.size(), regions.size());
    ASSERT_EQ(react.size(), regions.size());
    for (int i = 0; i < regions.size(); ++i)
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(disp[i].split(' ')[c].toDouble(),
                      regions[i].toObject()["average_displacement"].toArray()[c].toDouble());
            EXPECT_EQ(react[i].split(' ')[c].toDouble(), regions[i].toObject()["reaction"].toArray()[c].toDouble());
        }

    // the tensile test: the force of its last load step
    const QString tc = Path("pull.csv"), tt = Path("pull.txt");
    ASSERT_EQ(Cli({"tensile", kExamples + "/tensile.kbx", "--bcx", kExamples + "/tensile.bcx", "--out", tt, "--steps",
                   "3", "--csv", tc})
                  .Code,
              0);
    const QStringList trows = ReadText(tc).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(Row(res, "pull")["status"], "ok");
    EXPECT_EQ(Row(res, "pull")["force"].toDouble(), trows.last().split(',')[1].toDouble());

    const QMap<QString, QString> lost = Row(res, "lost");
    EXPECT_EQ(lost["status"], "failed");
    EXPECT_TRUE(lost["message"].contains("absent.kbx")) << lost["message"].toStdString();
    EXPECT_TRUE(lost["steps"].isEmpty());
    const QMap<QString, QString> boom = Row(res, "boom");
    EXPECT_EQ(boom["status"], "failed");
    EXPECT_TRUE(boom["message"].contains("Diverged")) << boom["message"].toStdString();
    EXPECT_TRUE(boom["time"].isEmpty());
}

// A tensile set-up the test cannot run (a displaced or fixed region holding
// no voxel) is a failed row with the test's reason, as "tensile" refuses it.
TEST_F(Sweep, TensileSetUpThatCannotRunIsAFailedRow)
{
    const QString hostile = QString(KUBRIX_TEST_DATA) + "/hostile/";
    const QString doc = kExamples + "/tensile.kbx";
    const QString out = Path("results.csv");
    const CliRun r = Cli({"sweep",
                          Table("name,analysis,document,bcx,steps",
                                {"moved,tensile," + doc + "," + hostile + "tensile_displaced_off.bcx,2",
                                 "held,tensile," + doc + "," + hostile + "tensile_fixed_off.bcx,2"}),
                          "--out", out});
    ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
    const QString res = ReadText(out);
    const QMap<QString, QString> moved = Row(res, "moved"), held = Row(res, "held");
    EXPECT_EQ(moved["status"], "failed");
    EXPECT_EQ(moved["message"], "Displaced region BC1 holds no voxels of the design. Aborting.");
    EXPECT_EQ(held["status"], "failed");
    EXPECT_EQ(held["message"], "Fixed region BC0 holds no voxels of the design. Aborting.");
    EXPECT_TRUE(held["force"].isEmpty());
}

// An override column replaces the value in the document the case reads:
// the case equals the analysis of a document holding that value.
TEST_F(Sweep, OverrideEqualsTheEditedDocument)
{
    QString tsa = ReadText(kExamples + "/actuator.tsa");
    ASSERT_TRUE(tsa.contains("<DtFrac>0.9</DtFrac>") && tsa.contains("<TempPeriod>0.1</TempPeriod>"));
    tsa.replace("<DtFrac>0.9</DtFrac>", "<DtFrac>0.45</DtFrac>").replace("<TempPeriod>0.1</TempPeriod>",
                                                                        "<TempPeriod>0.0123456789012345</TempPeriod>");
    ASSERT_TRUE(WriteText(Path("edited.tsa"), tsa));
    const QString sweep = Table("name,analysis,document,steps,sim:DtFrac,env:TempPeriod",
                                {"plain,simulate," + kExamples + "/actuator.tsa,150,,",
                                 "changed,simulate," + kExamples + "/actuator.tsa,150,0.45,0.0123456789012345"});
    const QString out = Path("results.csv");
    const CliRun r = Cli({"sweep", sweep, "--out", out, "--jobs", "1"});
    ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
    const QString json = Path("edited.json");
    ASSERT_EQ(Cli({"simulate", Path("edited.tsa"), "--steps", "150", "--json", json}).Code, 0);
    const QJsonObject s = QJsonDocument::fromJson(ReadText(json).toUtf8()).object();
    const QString res = ReadText(out);
    EXPECT_EQ(Row(res, "changed")["time"], Num(s["time"].toDouble()));
    EXPECT_EQ(Row(res, "changed")["com_x"], Num(s["com"].toArray()[0].toDouble()));
    EXPECT_NE(Row(res, "plain")["time"], Row(res, "changed")["time"]);
}

TEST_F(Sweep, OverrideThatNamesNothingIsRefusedBeforeAnyCaseRuns)
{
    struct Bad {
        const char* Column;
        QString Row;
    };
    const QString tsa = kExamples + "/actuator.tsa";
    const QString fea = "fea," + kExamples + "/cantilever.kbx," + kExamples + "/cantilever.bcx";
    const Bad cases[] = {{"material:Nobody:TempPhase", "simulate," + tsa + ","},
                         {"material:Expanding:Colour", "simulate," + tsa + ","},
                         {"env:NoSuchSetting", "simulate," + tsa + ","},
                         {"sim:DtFrac", fea}};
    for (const Bad& b : cases) {
        const QString sweep = Table(QString("name,analysis,document,bcx,") + b.Column,
                                    {"first,simulate," + tsa + ",,", "second," + b.Row + ",1"});
        const QString out = Path("refused.csv");
        const CliRun r = Cli({"sweep", sweep, "--out", out});
        EXPECT_EQ(r.Code, 1) << b.Column;
        EXPECT_TRUE(r.Err.contains("row 3, column " + QString(b.Column))) << r.Err.toStdString();
        EXPECT_FALSE(r.Err.contains("case first")) << "a case ran: " << r.Err.toStdString();
        EXPECT_FALSE(QFile::exists(out)) << b.Column;
    }
}

TEST_F(Sweep, KilledSweepResumesToTheSameFile)
{
    // cases long enough (tens of milliseconds each) that the kill lands midway
    QStringList rows;
    for (int i = 0; i < 8; ++i) rows << QString("c%1,simulate,%2/actuator.tsa,%3").arg(i).arg(kExamples).arg(1500 + 300 * i);
    const QString sweep = Table("name,analysis,document,steps", rows);
    const QString whole = Path("whole.csv"), cut = Path("cut.csv");
    ASSERT_EQ(Cli({"sweep", sweep, "--out", whole, "--jobs", "2"}).Code, 0);

    QProcess p;
    p.setProcessEnvironment(ChildEnvironment());
    p.start(KUBRIX_CLI, {"sweep", sweep, "--out", cut, "--jobs", "1"});
    ASSERT_TRUE(p.waitForStarted());
    // killed once two rows are in the file
    for (int i = 0; i < 6000 && ReadText(cut).count('\n') < 3; ++i) QThread::msleep(5);
    p.kill();
    p.waitForFinished();
    const int before = ReadText(cut).count('\n') - 1;
    ASSERT_GE(before, 2);
    ASSERT_LT(before, 8) << "the sweep finished before it was killed";
    // and a row cut off as it was written
    QFile f(cut);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("c7,simulate,ok,,0.1,12");
    f.close();

    const CliRun r = Cli({"sweep", sweep, "--out", cut, "--resume", "--jobs", "2"});
    ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
    EXPECT_EQ(r.Err.count("case "), 8 - before) << r.Err.toStdString();
    EXPECT_EQ(WithoutWall(ReadText(cut)), WithoutWall(ReadText(whole)));
    // without --resume an existing results file is never replaced
    const QString kept = ReadText(cut);
    EXPECT_EQ(Cli({"sweep", sweep, "--out", cut}).Code, 1);
    EXPECT_EQ(ReadText(cut), kept);
}

// A case whose process dies is a failed row; the next case gets a new
// process and the sweep goes on.
TEST_F(Sweep, CaseWhoseProcessDiesFailsAlone)
{
    const QString sweep = Table("name,analysis,document,steps", {"long,simulate," + kExamples + "/actuator.tsa,100000000",
                                                                 "short,simulate," + kExamples + "/actuator.tsa,100"});
    const QString out = Path("results.csv");
    QProcess p;
    p.setProcessEnvironment(ChildEnvironment());
    p.start(KUBRIX_CLI, {"sweep", sweep, "--out", out, "--jobs", "1"});
    ASSERT_TRUE(p.waitForStarted());
    // the sweep's one case process, from the kernel's lists of the children
    // of its threads
    const QDir tasks(QString("/proc/%1/task").arg(p.processId()));
    QString child;
    for (int i = 0; i < 2000 && child.isEmpty(); ++i) {
        for (const QString& t : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            child += ReadText(tasks.filePath(t + "/children")).trimmed();
        if (child.isEmpty()) QThread::msleep(5);
    }
    ASSERT_FALSE(child.isEmpty());
    QThread::msleep(200);  // into the long case
    ASSERT_EQ(::kill(static_cast<pid_t>(child.toLongLong()), SIGKILL), 0);
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QString res = ReadText(out);
    EXPECT_EQ(Row(res, "long")["status"], "failed");
    EXPECT_TRUE(Row(res, "long")["message"].contains("crashed")) << res.toStdString();
    EXPECT_EQ(Row(res, "short")["status"], "ok");
    EXPECT_EQ(Row(res, "short")["steps"], "100");
}

TEST_F(Sweep, ResultsDoNotDependOnTheNumberOfProcesses)
{
    const QString sweep = Mixed();
    const QString one = Path("one.csv"), two = Path("two.csv");
    ASSERT_EQ(Cli({"sweep", sweep, "--out", one, "--jobs", "1"}).Code, 0);
    ASSERT_EQ(Cli({"sweep", sweep, "--out", two, "--jobs", "2"}).Code, 0);
    const QStringList ref = WithoutWall(ReadText(one));
    ASSERT_EQ(ref.size(), 6);
    EXPECT_EQ(WithoutWall(ReadText(two)), ref);
#if defined(KUBRIX_HAVE_PETSC) && defined(KUBRIX_MPIEXEC)
    // rank 0 hands the cases out to itself and rank 1
    const QString ranks = Path("ranks.csv");
    QProcess p;
    QProcessEnvironment env = ChildEnvironment();
    env.insert("OMPI_ALLOW_RUN_AS_ROOT", "1");
    env.insert("OMPI_ALLOW_RUN_AS_ROOT_CONFIRM", "1");
    p.setProcessEnvironment(env);
    p.start(KUBRIX_MPIEXEC, {"-n", "2", "--oversubscribe", KUBRIX_CLI, "sweep", sweep, "--out", ranks});
    ASSERT_TRUE(p.waitForFinished(120000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains("on 2 processes"));
    EXPECT_EQ(WithoutWall(ReadText(ranks)), ref);
#endif
}

}  // namespace
