// The table of formats: each extension reaches the reader and writer its row
// names, the dialog filters name the row's extensions, and kubrix-cli refuses
// other types with the table's own list.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <fstream>
#include <iterator>
#include <map>

#include "CliRun.h"
#include "MeshTestUtil.h"
#include "core/environment/VX_Environment.h"
#include "core/formats/Formats.h"
#include "core/mesh/Mesh.h"
#include "core/model/VX_Object.h"
#include "core/sim/VX_Sim.h"

namespace {

// Returns at most the first 200 characters of the file, read in binary; a shorter file comes back
// whole, because substr stops at the end.
std::string Head(const std::string& Path)
{
    std::ifstream f(Path, std::ios::binary);
    std::string s(std::istreambuf_iterator<char>(f), {});
    return s.substr(0, 200);
}

// Builds a 3 by 2 by 2 document of 12 voxels and adds a material named "Second"; the palette reads
// below expect it at index 2.
CVX_Object TwoMaterials()
{
    CVX_Object o;
    o.InitDocument(0.001, 3, 2, 2);
    CVX_Material m;
    m.Name = "Second";
    m.SetColor(0.1f, 0.2f, 0.3f, 1.0f);
    o.AddMaterial(m, true);
    // Voxel i takes i % 3, so 0, 1, 2 repeat four times and each index appears in Structure.Data,
    // which every round trip compares.
    for (int i = 0; i < o.NumVoxels(); i++) o.SetVoxelValue(i, i % 3);
    return o;
}

// What the start of a file written under each extension shows, so a row
// pointing at another format's writer is caught.
const std::map<std::string, std::string> kSignature = {
    {"kbx", "<KBX"}, {"tsl", "<TSL"},     {"fav", "<fav"},      {"amf", "<amf"},
    {"kv6", "Kvxl"}, {"txt", "MatIndex"}, {"tsp", "<Palette>"},
};

}  // namespace

// For each row, the first extension is both found and written; every later extension is found but
// has no writer.
TEST(Formats, EachExtensionReachesTheReaderAndWriterOfItsRow)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const CVX_Object design = TwoMaterials();
    for (const CFileFormat& f : FileFormats()) {
        const std::string first = f.Extensions.front();
        SCOPED_TRACE(first);
        // Compares addresses, so the lookup must return the table's own row and not an equal copy.
        EXPECT_EQ(FindFormat(first), &f);
        EXPECT_EQ(WrittenFormat(first), &f);
        for (size_t i = 1; i < f.Extensions.size(); ++i) {
            EXPECT_EQ(FindFormat(f.Extensions[i]), &f);
            EXPECT_EQ(WrittenFormat(f.Extensions[i]), nullptr);  // read only
        }
        // Every output of this row goes to "d.<first extension>"; the mesh, conditions and
        // analysis writers below overwrite it in turn.
        const std::string written = dir.filePath(QString::fromStdString("d." + first)).toStdString();
        std::string err;
        if (f.WriteDesign) {
            std::vector<std::string> files;
            CDesignWrite how;
            how.Written = &files;
            ASSERT_TRUE(f.WriteDesign(design, written, how, &err)) << err;
            // A mesh row writes a file per material and lists each in Written; each one must read
            // back with facets.
            if (f.Holds == FileContent::Mesh) {
                // a file a material, each a mesh the row reads back
                ASSERT_FALSE(files.empty());
                for (const std::string& m : files) {
                    CMesh back;
                    EXPECT_TRUE(f.ReadMesh(back, m, &err)) << err;
                    EXPECT_FALSE(back.Facets.empty());
                }
            } else {
                // A design row without a kSignature entry fails here, so a new non-mesh design
                // format needs its file prefix added to the map.
                ASSERT_TRUE(kSignature.count(first));
                EXPECT_NE(Head(written).find(kSignature.at(first)), std::string::npos);
            }
        }
        // every extension of a design or palette row reads what its writer wrote
        for (const std::string& e : f.Extensions) {
            // The condition does not depend on e, so break skips every extension of a row that
            // reads neither designs nor palettes.
            if (!f.ReadDesign && !f.ReadPalette) break;
            const std::string alias = dir.filePath(QString::fromStdString("alias." + e)).toStdString();
            // Copies the written file under each extension, named alias.<ext>, so a format that
            // merely shares a reader is still checked under every name the row claims.
            ASSERT_TRUE(QFile::copy(QString::fromStdString(written), QString::fromStdString(alias)));
            if (f.ReadDesign) {
                CVX_Object back;
                ASSERT_TRUE(FindFormat(e)->ReadDesign(back, alias, &err)) << err;
                EXPECT_EQ(back.Structure.Data, design.Structure.Data);
            }
            if (f.ReadPalette) {
                CVX_Object back;
                // The palette is read into a fresh 1 by 1 by 1 document; it must come back at the
                // design's size with "Second" still at index 2.
                back.InitDocument(0.001, 1, 1, 1);
                ASSERT_TRUE(FindFormat(e)->ReadPalette(back, alias, &err)) << err;
                ASSERT_EQ(back.Palette.size(), design.Palette.size());
                EXPECT_EQ(back.Palette[2].Name, "Second");
            }
        }
        if (f.WriteMesh) {
            // The box from (0,0,0) to (1,2,3) has six faces of two triangles, so 12 facets and
            // that far corner must survive the round trip.
            ASSERT_TRUE(f.WriteMesh(meshtest::MakeBox(Vec3D<>(0, 0, 0), Vec3D<>(1, 2, 3)), written, &err))
                << err;
            CMesh back;
            ASSERT_TRUE(FindFormat(first)->ReadMesh(back, written, &err)) << err;
            EXPECT_EQ(back.Facets.size(), 12u);
            EXPECT_EQ(back.BoundsMax, Vec3D<>(1, 2, 3));
        }
        if (f.WriteConditions) {
            CVX_Environment env;
            // The forced region is added second, so Regions[1] must carry the force (0, 0, -2)
            // after reading back.
            env.AddFixedRegion(Vec3D<>(0, 0, 0), Vec3D<>(0.1, 1, 1));
            env.AddForcedRegion(Vec3D<>(0.9, 0, 0), Vec3D<>(0.1, 1, 1), Vec3D<>(0, 0, -2));
            ASSERT_TRUE(f.WriteConditions(env, written, &err)) << err;
            CVX_Environment back;
            ASSERT_TRUE(FindFormat(first)->ReadConditions(back, written, &err)) << err;
            ASSERT_EQ(back.Regions.size(), 2u);
            EXPECT_EQ(back.Regions[1].Force, Vec3D<>(0, 0, -2));
        }
        if (f.WriteAnalysis) {
            // an example analysis, written by the row and read back under
            // every extension
            CVX_Object obj;
            CVX_Environment env;
            env.pObj = &obj;
            CVX_Sim sim;
            sim.Environment = &env;
            // The example analysis is read with this row's own reader first, so the write and
            // reads below test a round trip of the row against itself.
            ASSERT_TRUE(f.ReadAnalysis(sim, KUBRIX_EXAMPLES "/drop.tsa", &err)) << err;
            ASSERT_TRUE(f.WriteAnalysis(sim, written, &err)) << err;
            for (const std::string& e : f.Extensions) {
                const QString alias = dir.filePath(QString::fromStdString("analysis." + e));
                ASSERT_TRUE(QFile::copy(QString::fromStdString(written), alias));
                CVX_Object o2;
                CVX_Environment env2;
                env2.pObj = &o2;
                CVX_Sim sim2;
                sim2.Environment = &env2;
                ASSERT_TRUE(FindFormat(e)->ReadAnalysis(sim2, alias.toStdString(), &err)) << err;
                // Each alias must rebuild the same voxels and region count as obj and env, which
                // the first read filled.
                EXPECT_EQ(o2.Structure.Data, obj.Structure.Data);
                EXPECT_EQ(env2.Regions.size(), env.Regions.size());
            }
        }
    }
    // An extension outside the table and an empty one both find no row.
    EXPECT_EQ(FindFormat("obj"), nullptr);
    EXPECT_EQ(FindFormat(""), nullptr);
}

// A filter shows its row's extensions: all of them to open, the written one
// to save.
TEST(Formats, FiltersNameTheirRowsExtensions)
{
    // Takes the text between the last '(' and a closing ')': "Kubrix Documents (*.kbx *.tsl)"
    // gives "*.kbx *.tsl". A filter without parentheses, or not ending in ')', gives an empty
    // string.
    const auto patterns = [](const std::string& Filter) {
        const size_t open = Filter.rfind('(');
        return open == std::string::npos || Filter.back() != ')'
                   ? std::string()
                   : Filter.substr(open + 1, Filter.size() - open - 2);
    };
    for (const CFileFormat& f : FileFormats()) {
        SCOPED_TRACE(f.Extensions.front());
        if (f.OpenFilter) {
            EXPECT_EQ(patterns(f.OpenFilter), f.Patterns());
        }
        if (f.SaveFilter) {
            // The save filter names only the written (first) extension.
            EXPECT_EQ(patterns(f.SaveFilter), "*." + f.Extensions.front());
        }
        // a format the user reads has a dialog that opens it
        EXPECT_EQ(f.OpenFilter != nullptr, f.ReadDesign || f.ReadPalette || f.ReadConditions || f.ReadAnalysis ||
                                               f.Holds == FileContent::Mesh);
    }
    const CFileFormat &kbx = *FindFormat("kbx"), &tsl = *FindFormat("tsl"), &tsa = *FindFormat("tsa");
    // The combined documents filter lists its patterns first, then the kbx and tsl filters, then
    // the analysis patterns, joined by ";;".
    EXPECT_EQ(DocumentOpenFilter(), "Kubrix Documents (*.kbx *.tsl *.tsa *.dazuv);;" +
                                        std::string(kbx.OpenFilter) + ";;" + tsl.OpenFilter +
                                        ";;Analysis Files (" + tsa.Patterns() + ")");
    // Only the last path component's last dot counts, lower-cased: "Part.Tar.KBX" gives "kbx", and
    // the dot in "a.b" is ignored, so "noext" gives "".
    EXPECT_EQ(FileExtension("/a.b/Part.Tar.KBX"), "kbx");
    EXPECT_EQ(FileExtension("/a.b/noext"), "");
}

// kubrix-cli refuses what the table does not read or write, listing what it
// does; the lists are the messages' exact words.
TEST(Formats, CliRefusesOtherTypesWithTheTablesList)
{
    // The lists join with commas and "or" before the last, and the CLI quotes them word for word.
    EXPECT_EQ(ReadableDesignTypes(), ".kbx, .tsl, .fav or .xml");
    EXPECT_EQ(WritableDesignTypes(), ".kbx, .tsl, .fav, .amf, .kv6, .txt, .tsp or .stl");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString kbx = KUBRIX_EXAMPLES "/cantilever.kbx";
    struct Case {
        QStringList Args;
        std::string Message;
    };
    // xml is read but not written, pal is in neither list, and stl is written but not read as a
    // design, so each direction of refusal is met.
    const Case cases[] = {
        {{"convert", kbx, dir.filePath("out.xml")},
         "unsupported output type 'xml' (expected " + WritableDesignTypes()},
        {{"convert", kbx, dir.filePath("out.pal")},
         "unsupported output type 'pal' (expected " + WritableDesignTypes()},
        {{"convert", dir.filePath("in.stl"), dir.filePath("out.kbx")},
         "unsupported input type 'stl' (expected " + ReadableDesignTypes()},
    };
    for (const Case& c : cases) {
        const CliRun r = Cli(c.Args);
        EXPECT_EQ(r.Code, 1) << c.Message;
        // The closing parenthesis and newline are added here, so each case's message stops at the
        // list.
        EXPECT_EQ(r.Err.toStdString(), "kubrix-cli: " + c.Message + ")\n");
    }
    // every written extension of a design row converts
    for (const CFileFormat& f : FileFormats()) {
        // Every row with a design writer must convert the example cantilever with exit code 0.
        if (!f.WriteDesign) continue;
        const QString out = dir.filePath(QString::fromStdString("c." + f.Extensions.front()));
        const CliRun r = Cli({"convert", kbx, out});
        EXPECT_EQ(r.Code, 0) << r.Err.toStdString();
    }
}
