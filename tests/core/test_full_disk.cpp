// Writers on a full and on a read-only file system: every save fails with
// the file's name and the reason, the earlier file stays byte for byte, and
// nothing else is left behind. The file system is a small tmpfs mounted
// here, which needs root.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <map>

#include "CliRun.h"
#include "SmallFileSystem.h"
#include "SimTestUtil.h"
#include "core/mesh/AmfExport.h"
#include "core/mesh/Mesh.h"
#include "core/mesh/StlFormat.h"

namespace {

// The inputs every command reads, outside the small file system: a 4 x 1 x 1
// bar of material "M", fixed at one end and pulled at the other.
struct Inputs {
    QString Kbx, Bcx, Tsa, Stl;
    explicit Inputs(const QTemporaryDir& Dir)
        : Kbx(Dir.filePath("bar.kbx")), Bcx(Dir.filePath("bar.bcx")), Tsa(Dir.filePath("bar.tsa")),
          Stl(Dir.filePath("bar.stl"))
    {
        // A 4 x 1 x 1 voxel rig at 0.001 pitch. The regions are fractions of the workspace, so x 0
        // to 0.25 covers voxel 0 and x 0.75 to 1 covers voxel 3.
        SimRig r(4, 1, 1, 0.001);
        r.FillAll();
        r.Env.AddFixedRegion(Vec3D<>(0, 0, 0), Vec3D<>(0.25, 1, 1));
        r.Env.AddFixedRegion(Vec3D<>(0.75, 0, 0), Vec3D<>(0.25, 1, 1));
        // Moves the second fixed region 0.0001 along x, a tenth of the pitch. This makes the bar a
        // pulled one rather than one that is only held.
        r.Env.Regions[1].Displace = Vec3D<>(0.0001, 0, 0);
        EXPECT_TRUE(r.Obj.SaveKBXFile(Kbx.toStdString(), CVX_Structure::ZLIB));
        EXPECT_TRUE(r.Env.SaveBCX(Bcx.toStdString()));
        // The .tsa the simulate cases read is produced by the command-line converter from the .kbx
        // and .bcx just written. If this step fails, every simulate case has no input.
        EXPECT_EQ(Cli({"convert", Kbx, Tsa, "--bcx", Bcx}).Code, 0);
        CMesh box;
        // Corners of a unit cube. Each pair of rows in t is one face, wound so its normal points
        // outward: facet {0, 2, 1} gives (1,1,0) x (1,0,0) = (0,0,-1), facing down.
        const Vec3D<> c[8] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
        const int t[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                              {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
        // Scaling by 0.003 gives a 3 mm cube. The voxelize case fills it at a 0.001 lattice, so
        // that is three voxels per side.
        for (const auto& f : t) box.AddFacet(c[f[0]] * 0.003, c[f[1]] * 0.003, c[f[2]] * 0.003);
        EXPECT_TRUE(WriteStl(box, Stl.toStdString(), true, false));
    }
};

// A command with its output files; "@" in an argument is the small file
// system's folder.
struct CliCase {
    QStringList Args;
    // The file names the command actually creates in the folder. The STL export cases list
    // OUT_M.stl, with the material name "M" appended.
    QStringList Outputs;
};

std::vector<CliCase> CliCases(const Inputs& In)
{
    return {
        {{"convert", In.Kbx, "@/OUT.kbx"}, {"OUT.kbx"}},
        {{"convert", In.Kbx, "@/OUT.tsl"}, {"OUT.tsl"}},
        {{"convert", In.Kbx, "@/OUT.fav"}, {"OUT.fav"}},
        {{"convert", In.Kbx, "@/OUT.amf"}, {"OUT.amf"}},
        {{"convert", In.Kbx, "@/OUT.kv6"}, {"OUT.kv6"}},
        {{"convert", In.Kbx, "@/OUT.txt"}, {"OUT.txt"}},
        {{"convert", In.Kbx, "@/OUT.tsp"}, {"OUT.tsp"}},
        {{"convert", In.Kbx, "@/OUT.stl"}, {"OUT_M.stl"}},
        {{"convert", In.Kbx, "@/OUT.tsa", "--bcx", In.Bcx}, {"OUT.tsa"}},
        {{"voxelize", In.Stl, "@/OUT.kbx", "--lattice", "0.001", "--fill"}, {"OUT.kbx"}},
        {{"smooth", In.Kbx, "@/OUT.stl"}, {"OUT.stl"}},
        {{"fea", In.Kbx, "--bcx", In.Bcx, "--json", "@/OUT.json"}, {"OUT.json"}},
        {{"simulate", In.Tsa, "--steps", "5", "--json", "@/OUT.json"}, {"OUT.json"}},
        {{"simulate", In.Tsa, "--steps", "5", "--csv", "@/OUT.csv"}, {"OUT.csv"}},
        {{"simulate", In.Tsa, "--steps", "5", "--stl", "@/OUT.stl"}, {"OUT_M.stl"}},
        {{"simulate", In.Tsa, "--steps", "5", "--smooth-stl", "@/OUT.stl"}, {"OUT.stl"}},
        {{"tensile", In.Kbx, "--bcx", In.Bcx, "--steps", "1", "--preset", "fast", "--out", "@/OUT.txt"}, {"OUT.txt"}},
        {{"tensile", In.Kbx, "--bcx", In.Bcx, "--steps", "1", "--preset", "fast", "--out", "@/OUT.txt", "--csv",
          "@/OUT.csv"},
         {"OUT.txt", "OUT.csv"}},
    };
}

// The writers the window saves and exports through.
struct WriterCase {
    const char* Name;
    // Takes the target path and a string for the error message, and returns whether the save
    // succeeded.
    std::function<bool(const std::string&, std::string*)> Write;
};

}  // namespace

// Every command on a full file system and on a read-only one.
TEST(FullDisk, EveryCommandFailsAndKeepsTheEarlierFile)
{
    QTemporaryDir dir;
    const Inputs in(dir);
    const std::vector<CliCase> cases = CliCases(in);
    // the same commands succeed where there is room
    for (const CliCase& c : cases) {
        // Each command first runs against the ordinary temporary folder. A later failure can then
        // come only from the full or read-only state, not from bad arguments.
        QStringList args = c.Args;
        args.replaceInStrings("@", dir.path());
        const CliRun r = Cli(args);
        ASSERT_EQ(r.Code, 0) << args.join(' ').toStdString() << ": " << r.Err.toStdString();
    }
    // Each text is both the case label and the text the error must contain. These are the standard
    // system messages for a full device and a read-only file system.
    for (const char* state : {"No space left on device", "Read-only file system"}) {
        for (const CliCase& c : cases) {
            // A fresh small file system for every case, so no case sees another's files or the
            // space it used up.
            SmallFileSystem fs(dir);
            if (!fs.Mounted) GTEST_SKIP() << fs.Why;
            // The earlier files are written while the file system still has room and is writable.
            // Once the loop body ends, each QFile is closed before the state changes.
            for (const QString& o : c.Outputs) {
                QFile f(fs.File(o));
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write("the user's earlier " + o.toUtf8() + "\n");
            }
            // The first letter picks the state: 'N' fills the space; anything else remounts
            // read-only.
            if (state[0] == 'N')
                fs.Fill();
            else
                fs.MakeReadOnly();
            // The snapshot is taken after filling, so whatever Fill wrote counts as the baseline.
            // The later comparison then flags both a changed earlier file and any new leftover
            // file.
            const std::map<QString, QByteArray> before = fs.Contents();
            QStringList args = c.Args;
            args.replaceInStrings("@", fs.Path);
            const std::string what = args.join(' ').toStdString() + " (" + state + ")";
            const CliRun r = Cli(args);
            EXPECT_EQ(r.Code, 1) << what;
            // Exactly one newline means the failure is reported as a single line on the error
            // stream.
            EXPECT_EQ(r.Err.count('\n'), 1) << what << ": " << r.Err.toStdString();
            EXPECT_TRUE(r.Err.contains(state)) << what << ": " << r.Err.toStdString();
            // The message must name the file under the small file system's folder.
            EXPECT_TRUE(r.Err.contains(fs.Path + "/OUT")) << what << ": " << r.Err.toStdString();
            EXPECT_TRUE(fs.Contents() == before) << what << ": files changed or left behind";
        }
    }
}

TEST(FullDisk, EveryWriterOfTheWindowFailsAndKeepsTheEarlierFile)
{
    QTemporaryDir dir;
    SimRig r(4, 1, 1, 0.001);
    r.FillAll();
    r.Env.AddFixedRegion(Vec3D<>(0, 0, 0), Vec3D<>(0.25, 1, 1));
    // Links the environment to the simulation before its .tsa writer runs.
    r.Sim.Environment = &r.Env;
    CMesh mesh;
    // One triangle is enough, since the writer only has to fail while writing.
    mesh.AddFacet(Vec3D<>(0, 0, 0), Vec3D<>(1, 0, 0), Vec3D<>(0, 1, 0));
    const std::vector<WriterCase> writers = {
        {"kbx", [&](const std::string& p, std::string* e) { return r.Obj.SaveKBXFile(p, CVX_Structure::ZLIB, e); }},
        {"tsl", [&](const std::string& p, std::string* e) { return r.Obj.SaveTSLFile(p, CVX_Structure::ZLIB, e); }},
        {"fav", [&](const std::string& p, std::string* e) { return r.Obj.SaveFAVFile(p, CVX_Structure::ZLIB, e); }},
        {"tsp", [&](const std::string& p, std::string* e) { return r.Obj.SavePalette(p, e); }},
        {"kv6", [&](const std::string& p, std::string* e) { return r.Obj.WriteKV6(p, e); }},
        {"txt", [&](const std::string& p, std::string* e) { return r.Obj.WriteXYZ(p, e); }},
        {"amf", [&](const std::string& p, std::string* e) { return WriteAMFFile(r.Obj, p, e); }},
        {"bcx", [&](const std::string& p, std::string* e) { return r.Env.SaveBCX(p, e); }},
        {"tsa", [&](const std::string& p, std::string* e) { return r.Sim.WriteTSAFile(p, e); }},
        {"stl", [&](const std::string& p, std::string* e) { return WriteStl(mesh, p, true, false, e); }},
    };
    for (const char* state : {"No space left on device", "Read-only file system"}) {
        for (const WriterCase& w : writers) {
            SmallFileSystem fs(dir);
            if (!fs.Mounted) GTEST_SKIP() << fs.Why;
            // One earlier file per writer, named design. plus the writer's name, which is also its
            // file extension.
            const QString target = fs.File(QString("design.") + w.Name);
            {
                // The inner braces close the file before the file system is filled or made
                // read-only. Its bytes are therefore in place for the snapshot.
                QFile f(target);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write("the user's earlier design\n");
            }
            if (state[0] == 'N')
                fs.Fill();
            else
                fs.MakeReadOnly();
            const std::map<QString, QByteArray> before = fs.Contents();
            std::string err;
            // The writer reports its error through err, not a command's exit code. So this checks
            // the return value, then checks that err holds both the path and the system's reason.
            EXPECT_FALSE(w.Write(target.toStdString(), &err)) << w.Name << " " << state;
            EXPECT_NE(err.find(target.toStdString()), std::string::npos) << w.Name << ": " << err;
            EXPECT_NE(err.find(state), std::string::npos) << w.Name << ": " << err;
            // Equal contents mean the earlier design is untouched byte for byte and no partial or
            // temporary file remains.
            EXPECT_TRUE(fs.Contents() == before) << w.Name << " " << state << ": files changed or left behind";
        }
    }
}
