// What kubrix-cli leaves behind: the same bytes for the same document on
// every run, and nothing but one stderr line (and no damaged output) when a
// command fails.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <cmath>

#include "CliRun.h"
#include "SimTestUtil.h"

namespace {

QByteArray ReadAll(const QString& Path)
{
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void Write(const QString& Path, const QByteArray& Bytes)
{
    QFile f(Path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Bytes);
}

}  // namespace

TEST(CliOutput, SameDocumentGivesSameBytesInEveryProcess)
{
    QTemporaryDir dir;
    SimRig r(3, 2, 2);
    r.FillAll();
    const QString kbx = dir.filePath("a.kbx");
    ASSERT_TRUE(r.Obj.SaveKBXFile(kbx.toStdString(), CVX_Structure::ZLIB));
    r.Env.AddFixedRegion(Vec3D<>(0, 0, 0), Vec3D<>(0.25, 1, 1));
    const QString bcx = dir.filePath("a.bcx");
    ASSERT_TRUE(r.Env.SaveBCX(bcx.toStdString()));
    // Each run is a new process with a new hash seed; several attributes on
    // one element came out in a different order from run to run.
    for (const char* ext : {"kbx", "fav", "tsl", "amf", "tsp", "tsa"}) {
        QByteArray first;
        for (int run = 0; run < 6; ++run) {
            const QString out = dir.filePath(QString("b%1.").arg(run) + ext);
            QStringList args{"convert", kbx, out};
            if (QString(ext) == "tsa") args << "--bcx" << bcx;
            const CliRun c = Cli(args);
            ASSERT_EQ(c.Code, 0) << ext << ": " << c.Err.toStdString();
            const QByteArray bytes = ReadAll(out);
            ASSERT_FALSE(bytes.isEmpty()) << ext;
            if (run == 0) first = bytes;
            EXPECT_EQ(bytes, first) << ext << " run " << run;
        }
    }
}

TEST(CliOutput, DivergedSimulationKeepsTheOldOutputsAndItsFiniteRowsBeside)
{
    QTemporaryDir dir;
    SimRig r(4, 1, 1);
    r.FillAll();
    ASSERT_TRUE(r.Obj.SaveKBXFile(dir.filePath("bar.kbx").toStdString(), CVX_Structure::ZLIB));
    r.Env.AddFixedRegion(Vec3D<>(0, 0, 0), Vec3D<>(0.125, 1, 1));
    r.Env.AddForcedRegion(Vec3D<>(0.875, 0, 0), Vec3D<>(0.125, 1, 1), Vec3D<>(1e9, 0, 0));
    ASSERT_TRUE(r.Env.SaveBCX(dir.filePath("bar.bcx").toStdString()));
    const QString tsa = dir.filePath("bar.tsa"), csv = dir.filePath("t.csv"), json = dir.filePath("t.json");
    ASSERT_EQ(Cli({"convert", dir.filePath("bar.kbx"), tsa, "--bcx", dir.filePath("bar.bcx")}).Code, 0);
    const QByteArray oldJson = "{\"steps\": 1}\n";
    Write(json, oldJson);
    Write(csv, "old table\n");

    const CliRun d = Cli({"simulate", tsa, "--steps", "1000", "--csv", csv, "--json", json});
    EXPECT_NE(d.Code, 0);
    EXPECT_EQ(d.Err.count('\n'), 1) << d.Err.toStdString();
    EXPECT_TRUE(d.Err.contains("Diverged")) << d.Err.toStdString();
    EXPECT_TRUE(d.Out.isEmpty()) << d.Out.toStdString();
    EXPECT_EQ(ReadAll(json), oldJson);
    EXPECT_EQ(ReadAll(csv), "old table\n");
    // the trace up to the divergence, under a name that says so
    const QString partial = dir.filePath("t.partial.csv");
    EXPECT_TRUE(d.Err.contains(partial)) << d.Err.toStdString();

    const QList<QByteArray> rows = ReadAll(partial).split('\n');
    ASSERT_GE(rows.size(), 2);
    EXPECT_TRUE(rows[0].startsWith("step,time,"));
    int data = 0;
    for (int i = 1; i < rows.size(); ++i) {
        if (rows[i].isEmpty()) continue;
        ++data;
        for (const QByteArray& field : rows[i].split(',')) {
            bool ok = false;
            const double v = field.toDouble(&ok);
            EXPECT_TRUE(ok && std::isfinite(v)) << "row " << i << ": " << rows[i].toStdString();
        }
    }
    EXPECT_GT(data, 0);  // the steps before the divergence are kept
}
