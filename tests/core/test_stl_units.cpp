// The unit an exported STL file is written in: the material export scales
// its coordinates, refuses a unit that is no length, and kubrix-cli convert
// takes it as --unit, through real files and a real process.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

#include "CliRun.h"
#include "core/mesh/Mesh.h"
#include "core/mesh/StlFormat.h"
#include "core/model/VX_Object.h"
#include "core/sim/DeformMesh.h"

namespace {

// A 12 x 6 x 3 mm block of 1 mm box voxels of one material, named "M".
CVX_Object Block()
{
    CVX_Object o;
    o.InitDocument(0.001, 12, 6, 3);
    o.Palette[1].Name = "M";
    // Every voxel gets palette entry 1, so an export writes exactly one file, named after material
    // "M".
    for (int i = 0; i < o.NumVoxels(); i++) o.SetVoxelValue(i, 1);
    return o;
}

// A failed read is recorded as a test failure, and the bounds of the mesh are still subtracted and
// returned.
Vec3D<> FileExtent(const QString& Path)
{
    CMesh m;
    EXPECT_TRUE(ReadStl(Path.toStdString(), &m)) << Path.toStdString();
    return m.BoundsMax - m.BoundsMin;
}

void ExpectExtent(const Vec3D<>& Got, const Vec3D<>& Metres, double MetresPerUnit)
{
    // The extent in file units is metres divided by metres per unit; a 12 mm side written in
    // inches is 0.012 / 0.0254, about 0.4724.
    const Vec3D<> want = Metres * (1 / MetresPerUnit);
    // The tolerance is relative to each expected component, so a zero component would demand exact
    // equality.
    EXPECT_NEAR(Got.x, want.x, 1e-5 * want.x);
    EXPECT_NEAR(Got.y, want.y, 1e-5 * want.y);
    EXPECT_NEAR(Got.z, want.z, 1e-5 * want.z);
}

// Each name is the value given to --unit, and each length in metres is passed as the last argument
// of ExportSTL.
const struct {
    const char* name;
    double metres;
} kUnits[] = {{"m", 1.0}, {"cm", 0.01}, {"mm", 0.001}, {"in", 0.0254}};

}  // namespace

TEST(StlUnits, MaterialExportWritesTheChosenUnit)
{
    QTemporaryDir dir;
    const CVX_Object o = Block();
    for (const auto& u : kUnits) {
        SCOPED_TRACE(u.name);
        const QString base = dir.filePath(QString("b_") + u.name + ".stl");
        std::string err;
        std::vector<std::string> written;
        // written receives the paths of the files produced, one per material.
        ASSERT_TRUE(CDeformMesh().ExportSTL(base.toStdString(), o, false, &err, &written, nullptr, u.metres)) << err;
        ASSERT_EQ(written.size(), 1u);
        ExpectExtent(FileExtent(QString::fromStdString(written[0])), o.WorkspaceSize(), u.metres);
    }
    // a unit that is no length writes nothing
    const double bad[] = {0, -0.001, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()};
    for (double b : bad) {
        std::string err;
        // Zero, a negative length, NaN and infinity are each refused with the same message.
        EXPECT_FALSE(CDeformMesh().ExportSTL(dir.filePath("bad.stl").toStdString(), o, false, &err, nullptr, nullptr, b));
        EXPECT_EQ(err, "The unit of an STL export must be a positive length.\n");
    }
    // None of the refused exports left a file starting with "bad" in the directory.
    EXPECT_TRUE(QDir(dir.path()).entryList({"bad*"}).isEmpty());
}

TEST(StlUnits, ConvertTakesTheUnitOfStlOutput)
{
    QTemporaryDir dir;
    const QString kbx = dir.filePath("block.kbx");
    const CVX_Object o = Block();
    ASSERT_TRUE(o.SaveKBXFile(kbx.toStdString(), CVX_Structure::ZLIB));

    // without --unit the coordinates stay in metres, as before
    const CliRun plain = Cli({"convert", kbx, dir.filePath("plain.stl")});
    ASSERT_EQ(plain.Code, 0) << plain.Err.toStdString();
    // convert writes one file per material, with "_M" appended to the base name given.
    ExpectExtent(FileExtent(dir.filePath("plain_M.stl")), o.WorkspaceSize(), 1.0);
    for (const auto& u : kUnits) {
        SCOPED_TRACE(u.name);
        const QString out = dir.filePath(QString("c_") + u.name + ".stl");
        const CliRun r = Cli({"convert", kbx, out, "--unit", u.name});
        ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
        const QString file = dir.filePath(QString("c_") + u.name + "_M.stl");
        // stdout lists each written path followed by a newline.
        EXPECT_EQ(r.Out, file + "\n");
        ExpectExtent(FileExtent(file), o.WorkspaceSize(), u.metres);
    }

    const struct {
        QStringList args;
        const char* message;
    } refused[] = {
        {{"convert", kbx, dir.filePath("x.stl"), "--unit", "furlong"}, "--unit: 'furlong' is not m, cm, mm or in"},
        {{"convert", kbx, dir.filePath("x.kbx"), "--unit", "mm"}, "--unit applies to .stl output only"},
        {{"convert", kbx, dir.filePath("x.stl"), "--unit"}, "--unit needs a value"},
    };
    for (const auto& c : refused) {
        const CliRun r = Cli(c.args);
        EXPECT_NE(r.Code, 0) << c.message;
        EXPECT_TRUE(r.Err.contains(c.message)) << r.Err.toStdString();
        EXPECT_TRUE(r.Out.isEmpty());
    }
    // None of the refused runs created any output starting with "x".
    EXPECT_TRUE(QDir(dir.path()).entryList({"x*"}).isEmpty());
}
