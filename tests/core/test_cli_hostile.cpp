// Hostile input through real kubrix-cli runs: each case is refused with its
// one line on stderr, nothing on stdout, and no crash, hang or runaway.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <sys/types.h>

#include "CliRun.h"

namespace {

// Both folders come from build-time macros and end with a slash, so case paths are formed by plain
// concatenation.
const QString kHostile = QString(KUBRIX_TEST_DATA) + "/hostile/";
const QString kExamples = QString(KUBRIX_EXAMPLES) + "/";

// A TSL declaring 1000 x 1000 x 100 filled voxels in a small file: the
// cantilever's document with every layer the same run of ones, compressed.
QString WriteHugeTsl(const QTemporaryDir& Dir)
{
    // The example is converted first so that the result holds a complete TSL header; only its
    // voxel block is swapped out below. Helpers that return a value cannot use ASSERT in gtest, so
    // a failure here is recorded and the function carries on.
    const QString small = Dir.filePath("small.tsl");
    EXPECT_EQ(Cli({"convert", kExamples + "cantilever.kbx", small}).Code, 0);
    QFile in(small);
    EXPECT_TRUE(in.open(QIODevice::ReadOnly));
    QString doc = QString::fromUtf8(in.readAll());
    // A layer is 1000 × 1000 = 1,000,000 bytes of 1. qCompress puts a 4-byte length prefix in
    // front of the zlib stream, and mid(4) removes it. The encoded string is built once and
    // repeated in all 100 layers, so the file stays small while it declares 10^8 voxels.
    const QString layer = QString::fromLatin1(qCompress(QByteArray(1000000, '\1'), 9).mid(4).toBase64());
    QString data = "<X_Voxels>1000</X_Voxels><Y_Voxels>1000</Y_Voxels><Z_Voxels>100</Z_Voxels><Data>\n";
    for (int z = 0; z < 100; ++z) data += "<Layer><![CDATA[" + layer + "]]></Layer>\n";
    data += "</Data>";
    // DotMatchesEverythingOption lets the greedy match run across lines, from the first <X_Voxels>
    // to the last </Data>. If the converted text lacks either tag, nothing is replaced and the
    // file keeps its small model.
    doc.replace(QRegularExpression("<X_Voxels>.*</Data>", QRegularExpression::DotMatchesEverythingOption), data);
    QFile f(Dir.filePath("huge.tsl"));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(doc.toUtf8());
    // The QFile is closed, and so flushed, when f goes out of scope on return, before any caller
    // starts the CLI on this path.
    return f.fileName();
}

// One CLI invocation and the outcome expected from it.
struct Case {
    const char* What;
    QStringList Args;
    int Code;           // expected exit code
    const char* Line;   // a part of the one line on stderr; "" for none at all
};

// Each case runs the CLI as a separate process. A failing case must leave stdout empty and put
// exactly one newline-terminated line on stderr, beginning with the program prefix.
void RunCases(const std::vector<Case>& Cases)
{
    for (const Case& c : Cases) {
        // Labels every failure in this iteration with the case's description.
        SCOPED_TRACE(c.What);
        const CliRun r = Cli(c.Args);
        EXPECT_EQ(r.Code, c.Code) << r.Err.toStdString();
        const std::string err = r.Err.toStdString();
        if (c.Code != 0) {
            EXPECT_TRUE(r.Out.isEmpty()) << r.Out.toStdString();
            EXPECT_EQ(r.Err.count('\n'), 1) << err;
            EXPECT_TRUE(r.Err.startsWith("kubrix-cli: ")) << err;
        }
        // A non-empty Line only has to appear within stderr. An empty Line requires stderr to be
        // completely empty, so cases that succeed also assert that they print nothing there.
        if (*c.Line)
            EXPECT_TRUE(r.Err.contains(c.Line)) << err;
        else
            EXPECT_TRUE(r.Err.isEmpty()) << err;
    }
}

}  // namespace

// Documents and boundary conditions whose values are out of range or not
// numbers at all, and files that are not files.
TEST(CliHostile, ReadersRefuseWithOneLine)
{
    QTemporaryDir dir;
    const QString fifoKbx = dir.filePath("pipe.kbx"), fifoStl = dir.filePath("pipe.stl");
    // Named pipes have no writer, so a reader that opened them without first checking the file
    // type would block. The cases below expect the command to refuse at once instead. ASSERT stops
    // the test if a pipe cannot be made.
    ASSERT_EQ(mkfifo(fifoKbx.toLocal8Bit().constData(), 0600), 0);
    ASSERT_EQ(mkfifo(fifoStl.toLocal8Bit().constData(), 0600), 0);
    // a value thousands of digits long, quoted at its start only
    QFile longIn(kExamples + "cantilever.bcx");
    ASSERT_TRUE(longIn.open(QIODevice::ReadOnly));
    QByteArray longBcx = longIn.readAll();
    // "1" followed by 5000 zeros is 5001 characters. The expected message quotes only a leading
    // prefix, then "... (5001 characters)". The case depends on the example holding this exact
    // ForceZ element.
    longBcx.replace("<ForceZ>-0.01</ForceZ>", "<ForceZ>1" + QByteArray(5000, '0') + "</ForceZ>");
    QFile longOut(dir.filePath("long.bcx"));
    ASSERT_TRUE(longOut.open(QIODevice::WriteOnly));
    longOut.write(longBcx);
    // The file is closed explicitly so its bytes are on disk before the child process reads it.
    longOut.close();

    const QString bcx = kExamples + "cantilever.bcx";
    // Every case except the unknown-encoding one expects exit code 1. That case expects 0 with an
    // empty stderr.
    RunCases({
        {"grid size not a number", {"info", kHostile + "size_not_a_number.fav"}, 1,
         "Element x holds \";20\", which is not an integer."},
        {"negative lattice dimension", {"info", kHostile + "negative_lattice.tsl"}, 1,
         "Lattice_Dim -0.001 is out of range"},
        {"negative lattice dimension, fea", {"fea", kHostile + "negative_lattice.tsl", "--bcx", bcx}, 1,
         "Lattice_Dim -0.001 is out of range"},
        {"zero pitch factor", {"convert", kHostile + "zero_pitch.kbx", dir.filePath("out.kbx")}, 1,
         "Y_Dim_Adj 0 is out of range"},
        {"negative size in an analysis document", {"simulate", kHostile + "negative_size.tsa", "--steps", "1"}, 1,
         "Element X_Voxels holds \"-20\", which is out of range (0 or more)."},
        {"region shape -1", {"info", kHostile + "primtype_negative.bcx"}, 1,
         "Element PrimType holds \"-1\", which is out of range (0 to 3)."},
        {"region shape 2147483647", {"info", kHostile + "primtype_too_large.bcx"}, 1,
         "Element PrimType holds \"2147483647\", which is out of range (0 to 3)."},
        {"region shape 1e308", {"info", kHostile + "primtype_not_integer.bcx"}, 1,
         "Element PrimType holds \"1e308\", which is out of range (0 to 3)."},
        {"fixed degrees of freedom -1", {"info", kHostile + "doffixed_negative.bcx"}, 1,
         "Element DofFixed holds \"-1\", which is out of range (0 to 63)."},
        {"newer version and a bad layer", {"info", kHostile + "newer_bad_layer.tsl"}, 1,
         "Tessela. Voxel layer data"},
        {"5000-digit value", {"info", dir.filePath("long.bcx")}, 1, "1000000000000000000000000000000000000000... (5001 characters)"},
        {"unknown encoding reads silently", {"info", kHostile + "unknown_encoding.kbx"}, 0, ""},
        {"document that is a pipe", {"info", fifoKbx}, 1, "is not a regular file"},
        {"mesh that is a pipe", {"info", fifoStl}, 1, "not a regular file"},
        {"voxelize a pipe", {"voxelize", fifoStl, dir.filePath("v.kbx")}, 1, "not a regular file"},
    });
}

// Options out of range, empty values, and analyses that cannot run.
TEST(CliHostile, CommandsRefuseWithOneLine)
{
    QTemporaryDir dir;
    // The huge TSL is written once into this test's temporary folder, which lives until the test
    // ends.
    const QString huge = WriteHugeTsl(dir);
    const QString kbx = kExamples + "cantilever.kbx", bcx = kExamples + "cantilever.bcx";
    const QString tensile = kExamples + "tensile.kbx", out = dir.filePath("r.txt");
    // 5000 nines; the refusal is expected to report the value's length, "(5000 characters)",
    // rather than repeat the whole value.
    const QString longNumber = QString(5000, '9');
    // The last case expects success: an enormous --mix value is accepted, and only the "Tensile
    // test:" line on stderr is checked. With exit code 0, stdout is not examined.
    RunCases({
        {"model far beyond memory, fea", {"fea", huge, "--bcx", bcx}, 1, "Insufficient memory. Reduce model size."},
        {"no stiffness: the factorisation's own warning stays off stdout",
         {"fea", kHostile + "no_stiffness.kbx", "--bcx", bcx, "--solver", "cholmod"}, 1, "not positive definite"},
        {"threads beyond reason", {"simulate", kExamples + "drop.tsa", "--threads", "100000"}, 1,
         "--threads: 100000 is out of range (1 to 256)"},
        {"5000-digit step count", {"simulate", kExamples + "drop.tsa", "--steps", longNumber}, 1, "(5000 characters)"},
        {"empty CSV path", {"simulate", kExamples + "drop.tsa", "--csv", ""}, 1, "--csv needs a value"},
        {"VTK step count without a series", {"simulate", kExamples + "drop.tsa", "--vtu-every", "5"}, 1,
         "--vtu-every applies only with --vtu"},
        {"VTK encoding without a file", {"fea", kbx, "--bcx", bcx, "--vtu-compress", "zlib"}, 1,
         "--vtu-compress applies only with --vtu"},
        {"empty JSON path", {"fea", kbx, "--bcx", bcx, "--json", ""}, 1, "--json needs a value"},
        {"empty unit", {"voxelize", kExamples + "bracket.stl", dir.filePath("v.kbx"), "--unit", ""}, 1,
         "--unit needs a value"},
        {"huge lattice", {"voxelize", kExamples + "bracket.stl", dir.filePath("v.kbx"), "--lattice", "1e308"}, 1,
         "is out of range"},
        {"tiny lattice", {"voxelize", kExamples + "bracket.stl", dir.filePath("v.kbx"), "--lattice", "1e-300"}, 1,
         "is out of range"},
        {"displaced region off the part",
         {"tensile", tensile, "--bcx", kHostile + "tensile_displaced_off.bcx", "--out", out}, 1,
         "Displaced region BC1 holds no voxels of the design. Aborting."},
        {"displaced region not fixed",
         {"tensile", tensile, "--bcx", kHostile + "tensile_displaced_free.bcx", "--out", out}, 1,
         "Region BC1 has a displacement along an axis it does not fix. Aborting."},
        {"fixed region off the part", {"tensile", tensile, "--bcx", kHostile + "tensile_fixed_off.bcx", "--out", out},
         1, "Fixed region BC0 holds no voxels of the design. Aborting."},
        {"result file that cannot be written",
         {"tensile", tensile, "--bcx", kExamples + "tensile.bcx", "--out", "/nonexistent-dir/r.txt"}, 1,
         "cannot write /nonexistent-dir/r.txt"},
        {"huge mixing distance", {"tensile", tensile, "--bcx", kExamples + "tensile.bcx", "--out", out, "--steps", "2",
                                  "--mix", "1e308,0,0"}, 0, "Tensile test:"},
    });
}
