/*
 * Exercises the document's save, open, import and export paths by writing real files into a
 * per-test temporary directory and reading them back. Most round-trip tests build a design in
 * memory, either the full one from MakeDesign or a minimal grid. They save it with one writer,
 * reopen it with a fresh object, and compare it field by field with ExpectSameDesign and
 * ExpectSameMaterials. Other tests write hand-made XML or raw bytes and check what the readers
 * accept, infer or refuse. The last test runs every reader over broken input and checks that the
 * object is still usable afterwards.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <fstream>
#include <numeric>
#include <sstream>

#include "core/mesh/AmfExport.h"
#include "core/model/VX_Object.h"
#include "core/model/XmlTree.h"

namespace {

// Reads a whole file as raw bytes so byte-exact checks see exactly what the writer produced; a
// file that cannot be opened yields an empty string.
std::string ReadAll(const std::string& Path)
{
    std::ifstream f(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Binary mode writes the text unchanged, so the hand-made documents reach the readers byte for
// byte with no newline translation.
void WriteAll(const std::string& Path, const std::string& Text)
{
    std::ofstream f(Path, std::ios::binary);
    f << Text;
}

// A two-material document with a dither, a structure material, a stress-strain
// table, colours and metadata: everything the formats carry.
CVX_Object MakeDesign()
{
    CVX_Object o;
    // A 0.0005 m lattice over a 3 by 2 by 2 grid gives 12 voxels for the value loop below.
    o.InitDocument(0.0005, 3, 2, 2);
    o.Lattice.X_Dim_Adj = 1.5;
    o.Lattice.X_Line_Offset = 0.25;
    o.Lattice.Y_Layer_Offset = 0.5;
    o.Voxel.Shape = CVX_Voxel::CYLINDER;
    o.Voxel.Z_Squeeze = 0.75;
    CVX_Material hard;
    hard.Name = "Hard";
    hard.SetColor(0.2f, 0.4f, 0.6f, 1.0f);
    hard.Elastic_Mod = 1e9;
    hard.Density = 1200;
    hard.Poissons_Ratio = 0.3;
    hard.uStatic = 0.8;
    hard.CTE = 1e-5;
    hard.SetMatModel(CVX_Material::MDL_DATA);
    hard.SetSSData({0, 0.01, 0.02}, {0, 1e6, 1.5e6});
    // The index returned here is reused by the dither, the structure cell and the display entry,
    // so all three stay linked to this record wherever the palette places it.
    int h = o.AddMaterial(hard, true);
    o.AddDisplayEntry("Hard", h, 0.2, 0.4, 0.6);
    CVX_Material dither;
    dither.Name = "Mix";
    dither.MatType = CVX_Material::DITHER;
    dither.RandIndex1 = 1;
    // The dither mixes record 1 with the hard record, so a reader must keep both indices as well
    // as the 0.25 share.
    dither.RandIndex2 = h;
    dither.PercIndex1 = 0.25;
    int d = o.AddMaterial(dither, false);
    o.AddDisplayEntry("Mix", d, 0.9, 0.1, 0.1);
    CVX_Material block;
    block.Name = "Block";
    block.SetMatType(CVX_Material::STRUCTURE);
    // Only cells 0 and 7 of the structure are set, so the round trip must keep which cells are
    // empty as well as the two values.
    block.Structure->SetValue(0, 1);
    block.Structure->SetValue(7, h);
    block.X_Offset = 1;
    block.StructRotateAxis = 2;
    block.StructRotateAmount = 3;
    int b = o.AddMaterial(block, false);
    o.AddDisplayEntry("Block", b, 0.1, 0.9, 0.1);
    // Values cycle through 0 to 4, so voxels 0, 5 and 10 hold 0 and the rest use values 1 to 4.
    for (int i = 0; i < o.NumVoxels(); i++) o.SetVoxelValue(i, i % 5);
    o.MetaTitle = "Gripper";
    o.MetaAuthor = "J\xc3\xbcrgen";  // non-ASCII survives
    o.MetaLicense = "CC-BY";
    return o;
}

void ExpectSameMaterials(const CVX_Object& a, const CVX_Object& b)
{
    // An assertion rather than an expectation ends the comparison early, so the loop never indexes
    // past the shorter palette.
    ASSERT_EQ(a.Palette.size(), b.Palette.size());
    for (size_t i = 0; i < a.Palette.size(); i++) {
        const CVX_Material &x = a.Palette[i], &y = b.Palette[i];
        SCOPED_TRACE(x.Name);
        EXPECT_EQ(x.Name, y.Name);
        EXPECT_EQ(x.MatType, y.MatType);
        EXPECT_FLOAT_EQ(x.Red, y.Red);
        EXPECT_FLOAT_EQ(x.Blue, y.Blue);
        // Record 0 is compared only by name, type and two colour channels; its other fields are
        // skipped.
        if (i == 0) continue;
        // Fields outside a record's type carry over from the record read before
        // it, so only the fields of its own type are compared.
        if (x.MatType == CVX_Material::BASIC) {
            EXPECT_EQ(x.MatModel, y.MatModel);
            EXPECT_DOUBLE_EQ(x.Elastic_Mod, y.Elastic_Mod);
            EXPECT_DOUBLE_EQ(x.Density, y.Density);
            EXPECT_DOUBLE_EQ(x.Poissons_Ratio, y.Poissons_Ratio);
            EXPECT_DOUBLE_EQ(x.uStatic, y.uStatic);
            EXPECT_DOUBLE_EQ(x.CTE, y.CTE);
            EXPECT_EQ(x.StrainData, y.StrainData);
            EXPECT_EQ(x.StressData, y.StressData);
        } else if (x.MatType == CVX_Material::DITHER) {
            EXPECT_EQ(x.RandIndex1, y.RandIndex1);
            EXPECT_EQ(x.RandIndex2, y.RandIndex2);
            EXPECT_DOUBLE_EQ(x.PercIndex1, y.PercIndex1);
        } else if (x.MatType == CVX_Material::STRUCTURE) {
            EXPECT_EQ(x.X_Offset, y.X_Offset);
            EXPECT_EQ(x.StructRotateAxis, y.StructRotateAxis);
            EXPECT_EQ(x.StructRotateAmount, y.StructRotateAmount);
            // The pointer check comes before the dereference on the next line, so a record read
            // without a structure fails cleanly instead of crashing.
            ASSERT_TRUE(x.Structure && y.Structure);
            EXPECT_EQ(x.Structure->Data, y.Structure->Data);
        }
    }
}

// Compares lattice spacing, voxel shape, grid size, raw voxel values and the palette, and then
// compares how each voxel resolves through its material links. Two files can match in raw values
// yet differ in their links, and the resolution check catches that case.
void ExpectSameDesign(const CVX_Object& a, const CVX_Object& b)
{
    EXPECT_DOUBLE_EQ(a.Lattice.Lattice_Dim, b.Lattice.Lattice_Dim);
    EXPECT_DOUBLE_EQ(a.Lattice.X_Dim_Adj, b.Lattice.X_Dim_Adj);
    EXPECT_DOUBLE_EQ(a.Lattice.X_Line_Offset, b.Lattice.X_Line_Offset);
    EXPECT_DOUBLE_EQ(a.Lattice.Y_Layer_Offset, b.Lattice.Y_Layer_Offset);
    EXPECT_EQ(a.Voxel.Shape, b.Voxel.Shape);
    EXPECT_DOUBLE_EQ(a.Voxel.Z_Squeeze, b.Voxel.Z_Squeeze);
    EXPECT_EQ(a.Structure.X_Voxels, b.Structure.X_Voxels);
    EXPECT_EQ(a.Structure.Y_Voxels, b.Structure.Y_Voxels);
    EXPECT_EQ(a.Structure.Z_Voxels, b.Structure.Z_Voxels);
    EXPECT_EQ(a.Structure.Data, b.Structure.Data);
    ExpectSameMaterials(a, b);
    // every voxel resolves to the same leaf material as before
    for (int i = 0; i < a.NumVoxels(); i++) EXPECT_EQ(a.ResolveLeafMaterial(i), b.ResolveLeafMaterial(i)) << i;
}

// Each test gets a fresh temporary directory that is removed with the fixture, so file names can
// repeat across tests without clashing.
class Documents : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    // Joins a bare file name onto the temporary directory and returns it in the std::string form
    // the document API takes.
    std::string Path(const char* name) { return Dir.filePath(name).toStdString(); }
};

}  // namespace

TEST_F(Documents, TslRoundTripInEachEncoding)
{
    CVX_Object a = MakeDesign();
    // Each encoding overwrites the same file and reopens it into a fresh object, so nothing
    // carries over from the previous pass.
    for (int c : {CVX_Structure::ASCII_READABLE, CVX_Structure::BASE64, CVX_Structure::ZLIB}) {
        SCOPED_TRACE(c);
        std::string err;
        ASSERT_TRUE(a.SaveTSLFile(Path("a.tsl"), c, &err)) << err;
        CVX_Object b;
        ASSERT_TRUE(b.OpenFile(Path("a.tsl"), &err)) << err;
        // Opening a file written by this same code must produce no warning text, not just succeed.
        EXPECT_TRUE(err.empty()) << err;
        ExpectSameDesign(a, b);
        // each record has its display entry, linked to it
        ASSERT_EQ(b.DisplayEntries.size(), b.Palette.size());
        // Entry 0 is skipped; every later entry must carry its own position as both Id and
        // MatIndex and share its record's name.
        for (size_t i = 1; i < b.DisplayEntries.size(); i++) {
            EXPECT_EQ(b.DisplayEntries[i].Id, static_cast<int>(i));
            EXPECT_EQ(b.DisplayEntries[i].MatIndex, static_cast<int>(i));
            EXPECT_EQ(b.DisplayEntries[i].Name, b.Palette[i].Name);
        }
    }
}

// Every byte value through real files. ASCII_READABLE carries what a Latin-1
// document can, "]]>" included, and falls back to ZLIB (saying so) for the
// values it cannot carry.
TEST_F(Documents, LayersOfEveryValueReopenFromFiles)
{
    // The full set holds all 256 byte values; the readable set holds 208 plain values plus the
    // seven closer bytes, 215 in all.
    std::vector<unsigned char> all(256), ascii(215);
    for (int i = 0; i < 256; i++) all[static_cast<size_t>(i)] = static_cast<unsigned char>(i);
    for (int i = 0; i < 208; i++) ascii[static_cast<size_t>(i)] = static_cast<unsigned char>(i);
    const unsigned char closers[7] = {45, 45, 14, 45, 45, 45, 14};  // "]]>" and "]]]>"
    std::copy(closers, closers + 7, ascii.begin() + 208);
    // Rotating by 100 moves the closers from positions 208 to 214 to positions 108 to 114. With
    // the 43 by 1 by 5 grid each layer holds 43 values, so the closers fall inside the third layer
    // (86 to 128) rather than at a layer edge.
    std::rotate(ascii.begin(), ascii.begin() + 100, ascii.end());  // a closer inside a layer too

    // compression is what the save is asked for, written is what the file must then declare, and
    // note says whether the save must report the ZLIB fallback in its error text.
    struct Case { int compression; const std::vector<unsigned char>* values; int x, y, z; const char* written; bool note; };
    const Case cases[] = {
        {CVX_Structure::ASCII_READABLE, &ascii, 5, 43, 1, "ASCII_READABLE", false},
        {CVX_Structure::ASCII_READABLE, &ascii, 43, 1, 5, "ASCII_READABLE", false},
        {CVX_Structure::ASCII_READABLE, &all, 16, 8, 2, "ZLIB", true},
        {CVX_Structure::ZLIB, &all, 16, 8, 2, "ZLIB", false},
        {CVX_Structure::BASE64, &all, 16, 8, 2, "BASE64", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.written) + " " + std::to_string(c.x));
        CVX_Object a;
        a.InitDocument(0.001, c.x, c.y, c.z);
        a.Structure.Data = *c.values;
        std::string err;
        ASSERT_TRUE(a.SaveTSLFile(Path("v.tsl"), c.compression, &err)) << err;
        // The fallback notice must appear only in the case that asks for ASCII_READABLE with
        // values it cannot carry; the other four cases must stay silent.
        EXPECT_EQ(err.find("ZLIB instead") != std::string::npos, c.note) << err;
        // The raw file text is searched so the test checks the encoding actually written, not just
        // the one requested.
        EXPECT_NE(ReadAll(Path("v.tsl")).find(std::string("Compression=\"") + c.written + "\""), std::string::npos);
        CVX_Object b;
        err.clear();
        ASSERT_TRUE(b.OpenFile(Path("v.tsl"), &err)) << err;
        EXPECT_EQ(b.Structure.Data, *c.values);
    }
}

// The FAV grid unit carries the voxel size, so a design keeps its size (and
// its weight, which follows each voxel's display entry to its material).
TEST_F(Documents, FavKeepsVoxelSizeAndWeight)
{
    CVX_Object a;
    a.InitDocument(0.0005, 2, 2, 1);
    a.Lattice.X_Dim_Adj = 1.5;
    // The entry is linked to record index 2, so the voxel value 2 below has a display entry to
    // follow.
    a.AddDisplayEntry("Second", 2, 0, 1, 0);
    // Three of the four voxels are filled (values 1, 2, 2), and one is empty.
    a.Structure.Data = {1, 2, 2, 0};
    ASSERT_TRUE(a.SaveFAVFile(Path("a.fav"), CVX_Structure::ZLIB));
    CVX_Object b;
    std::string err;
    ASSERT_TRUE(b.ImportFAVFile(Path("a.fav"), &err)) << err;
    // X spacing is 0.0005 times 1.5, which is 0.00075 m. The product is checked rather than each
    // factor, because the reader may split the size between Lattice_Dim and the adjustments.
    EXPECT_DOUBLE_EQ(b.Lattice.Lattice_Dim * b.Lattice.X_Dim_Adj, 0.00075);
    EXPECT_DOUBLE_EQ(b.Lattice.Lattice_Dim * b.Lattice.Y_Dim_Adj, 0.0005);
    EXPECT_DOUBLE_EQ(b.Lattice.Lattice_Dim * b.Lattice.Z_Dim_Adj, 0.0005);
    // Two voxels of 0.75 mm give 1.5 mm, two of 0.5 mm give 1 mm, and one layer gives 0.5 mm.
    EXPECT_NE(b.DocumentInfo().find("Size: (1.5mm,1mm,0.5mm)"), std::string::npos) << b.DocumentInfo();
    // three voxels of 0.1875 mm^3 at the default material's density
    const std::string info = b.DocumentInfo();
    const size_t at = info.find("Weight: ");
    ASSERT_NE(at, std::string::npos) << info;
    EXPECT_GT(b.Palette[1].Density, 0);
    // Three filled voxels of 0.00075 by 0.0005 by 0.0005 m make 5.625e-10 cubic metres times the
    // density in kilograms; the expected value is 1000 times that, and the tolerance scales with
    // the density.
    EXPECT_NEAR(std::stod(info.substr(at + 8)), 1000 * 3 * 0.00075 * 0.0005 * 0.0005 * b.Palette[1].Density,
                1e-9 * b.Palette[1].Density) << info;
}

// A workspace with no voxels along an axis is saved and reopened like any
// other: no writer makes a file its reader refuses.
TEST_F(Documents, EmptyWorkspaceRoundTrips)
{
    CVX_Object a;
    // A zero X count makes the voxel total 0 while Y and Z stay nonzero, so every writer must
    // still record all three dimensions.
    a.InitDocument(0.001, 0, 3, 2);
    std::string err;
    ASSERT_TRUE(a.SaveKBXFile(Path("e.kbx"), CVX_Structure::ZLIB, &err)) << err;
    ASSERT_TRUE(a.SaveTSLFile(Path("e.tsl"), CVX_Structure::ZLIB, &err)) << err;
    ASSERT_TRUE(a.SaveFAVFile(Path("e.fav"), CVX_Structure::ZLIB, &err)) << err;
    for (const char* name : {"e.kbx", "e.tsl", "e.fav"}) {
        CVX_Object b;
        // The reader starts from a 2 by 2 by 2 document, so the checks below prove that reading
        // replaces the dimensions rather than keeping the old ones.
        b.InitDocument(0.001, 2, 2, 2);
        err.clear();
        EXPECT_TRUE(b.OpenFile(Path(name), &err)) << name << err;
        EXPECT_EQ(b.Structure.X_Voxels, 0) << name;
        EXPECT_EQ(b.Structure.Y_Voxels, 3) << name;
        EXPECT_EQ(b.Structure.Z_Voxels, 2) << name;
        EXPECT_EQ(b.NumVoxels(), 0) << name;
    }
}

// FAV import knows FAV and KBX roots and refuses any other, naming it.
TEST_F(Documents, FavImportRefusesOtherDocuments)
{
    CVX_Object a = MakeDesign();
    // The .xml extension means the reader must decide by the root element, not by the file name.
    ASSERT_TRUE(a.SaveTSLFile(Path("t.xml"), CVX_Structure::ZLIB));
    CVX_Object b;
    std::string err;
    EXPECT_FALSE(b.ImportFAVFile(Path("t.xml"), &err));
    EXPECT_NE(err.find("root element TSL"), std::string::npos) << err;
    ASSERT_TRUE(a.SaveKBXFile(Path("k.xml"), CVX_Structure::ZLIB));
    // The same extension with a KBX root is accepted, so the root element alone decides the
    // outcome.
    EXPECT_TRUE(b.ImportFAVFile(Path("k.xml")));
}

TEST_F(Documents, KbxRoundTripKeepsLatticeLinksAndMetadata)
{
    CVX_Object a = MakeDesign();
    // The object name and origin are set on top of the full design to check that the KBX writer
    // stores them too.
    a.Structure.ObjectName = "arm";
    a.Structure.Origin = Vec3D<>(0.5, 1.25, -2);
    std::string err;
    ASSERT_TRUE(a.SaveKBXFile(Path("a.kbx"), CVX_Structure::ZLIB, &err)) << err;
    CVX_Object b;
    ASSERT_TRUE(b.OpenFile(Path("a.kbx"), &err)) << err;
    ExpectSameDesign(a, b);
    ASSERT_EQ(a.DisplayEntries.size(), b.DisplayEntries.size());
    for (size_t i = 0; i < a.DisplayEntries.size(); i++) {
        EXPECT_EQ(a.DisplayEntries[i].Id, b.DisplayEntries[i].Id);
        EXPECT_EQ(a.DisplayEntries[i].MatIndex, b.DisplayEntries[i].MatIndex);
        EXPECT_EQ(a.DisplayEntries[i].Name, b.DisplayEntries[i].Name);
        // The colour may differ by one 8-bit step, allowing for colour components stored at byte
        // precision.
        EXPECT_NEAR(a.DisplayEntries[i].R, b.DisplayEntries[i].R, 1.0 / 255);
    }
    // Only the counts of the FAV geometry and material lists are compared, not their contents.
    EXPECT_EQ(b.FavGeometries.size(), a.FavGeometries.size());
    EXPECT_EQ(b.FavMaterials.size(), a.FavMaterials.size());
    EXPECT_EQ(b.MetaTitle, "Gripper");
    EXPECT_EQ(b.MetaAuthor, "J\xc3\xbcrgen");
    EXPECT_EQ(b.Structure.ObjectName, "arm");
    EXPECT_DOUBLE_EQ(b.Structure.Origin.y, 1.25);
    // the file stays readable by FAV readers: the fav tree and Palette sit under KBX
    CXmlTree t;
    ASSERT_TRUE(t.LoadFile(Path("a.kbx")));
    // The loaded tree must start at the KBX root and contain a fav element below it, so a reader
    // that looks only for fav can still find the design.
    EXPECT_EQ(t.CurrentTag(), "KBX");
    EXPECT_TRUE(t.FindElement("fav"));
}

TEST_F(Documents, KbxWithoutStoredLinksLinksByIdentifier)
{
    // an older KBX: voxel 2 has no MatIndex child and no Lattice element
    const char* kbx =
        "<KBX version=\"0.1\"><fav version=\"1.0\">"
        "<voxel id=\"1\" name=\"A\"><geometry_info><id>1</id></geometry_info></voxel>"
        "<voxel id=\"2\" name=\"B\"><geometry_info><id>1</id></geometry_info></voxel>"
        "<voxel id=\"7\" name=\"C\"/>"
        "<object id=\"1\" name=\"x\"><grid><dimension><x>2</x><y>1</y><z>1</z></dimension></grid>"
        "<structure><voxel_map compression=\"none\" bit_per_voxel=\"8\"><layer><![CDATA[0102]]></layer>"
        "</voxel_map></structure></object></fav>"
        "<Palette><Material ID=\"1\"><MatType>0</MatType><Name>A</Name></Material>"
        "<Material ID=\"2\"><MatType>0</MatType><Name>B</Name></Material></Palette></KBX>";
    // Written as raw text so the reader sees exactly this older layout and not something
    // re-serialised by the writer.
    WriteAll(Path("old.kbx"), kbx);
    CVX_Object o;
    ASSERT_TRUE(o.OpenFile(Path("old.kbx")));
    // Four entries means entry 0 plus one per voxel element; the id 7 element still gets an entry
    // even though it has no matching record.
    ASSERT_EQ(o.DisplayEntries.size(), 4u);
    EXPECT_EQ(o.DisplayEntries[1].MatIndex, 1);
    EXPECT_EQ(o.DisplayEntries[2].MatIndex, 2);
    EXPECT_EQ(o.DisplayEntries[3].MatIndex, 1);  // no record 7: falls back to 1
    EXPECT_EQ(o.Lattice.Lattice_Dim, 1);          // FAV grid unit as before
    // Voxel 1 holds 02, which leads to display entry 2 and then to record 2.
    EXPECT_EQ(o.ResolveLeafMaterial(1), 2);
    // FAV colours by identifier when there is no display element
    EXPECT_EQ(o.DisplayEntries[2].G, 1.0f);
    EXPECT_EQ(o.DisplayEntries[2].R, 0.0f);
}

TEST_F(Documents, FavRoundTripAndVoxelMapLayers)
{
    CVX_Object a = MakeDesign();
    // Shrinking to 2 by 1 by 1 keeps the output to one short layer whose text can be searched for.
    a.Structure.Resize(2, 1, 1);
    a.Structure.Data = {1, 255};
    CXmlTree w;
    a.WriteFAV(w, CVX_Structure::ZLIB);
    std::string xml = w.ToString();
    // Uncompressed 8-bit layers write two hex digits per value, so 1 and 255 become 01 and ff. The
    // test expects this plain layer even though ZLIB was requested.
    EXPECT_NE(xml.find("<![CDATA[01ff]]>"), std::string::npos) << xml;

    CXmlTree r;
    ASSERT_TRUE(r.FromString(xml));
    CVX_Object b;
    std::string err;
    ASSERT_TRUE(b.ReadFAV(r, false, &err)) << err;
    EXPECT_EQ(b.Structure.Data, (std::vector<unsigned char>{1, 255}));
    EXPECT_EQ(b.MetaLicense, "CC-BY");
    EXPECT_EQ(b.DisplayEntries.size(), a.DisplayEntries.size());

    // the same text with 4 bits per voxel gives four values: size mismatch
    std::string four = xml;
    // 17 is the length of bit_per_voxel="8", so exactly that attribute is replaced.
    four.replace(four.find("bit_per_voxel=\"8\""), 17, "bit_per_voxel=\"4\"");
    ASSERT_TRUE(r.FromString(four));
    err.clear();
    // The second read into the same object must fail and report the size mismatch, not silently
    // accept four values for a two-voxel grid.
    EXPECT_FALSE(b.ReadFAV(r, false, &err));
    EXPECT_NE(err.find("Voxel layer data not present or does not match expected size."), std::string::npos);
}

TEST_F(Documents, FavColourMapGoesToFilledVoxelsOnly)
{
    const char* fav =
        "<fav version=\"1.0\"><object id=\"1\" name=\"n\"><grid><dimension><x>3</x><y>1</y><z>1</z></dimension>"
        "</grid><structure><voxel_map compression=\"none\" bit_per_voxel=\"8\"><layer><![CDATA[010001]]></layer>"
        "</voxel_map><color_map color_mode=\"RGB\"><layer><![CDATA[ff000000ff00]]></layer></color_map>"
        "</structure></object></fav>";
    // The voxel map is 01 00 01 and the colour layer holds only two RGB triples, one for each
    // filled voxel.
    WriteAll(Path("c.fav"), fav);
    CVX_Object o;
    ASSERT_TRUE(o.ImportFAVFile(Path("c.fav")));
    // The first triple goes to voxel 0 (red) and the second to voxel 2 (green); empty voxel 1 uses
    // no triple.
    EXPECT_TRUE(o.Structure.HasColorMap);
    EXPECT_EQ(o.ColorMode, 0);
    EXPECT_EQ(o.Structure.ColorR[0], 255);
    EXPECT_EQ(o.Structure.ColorG[0], 0);
    EXPECT_EQ(o.Structure.ColorR[2], 0);
    EXPECT_EQ(o.Structure.ColorG[2], 255);
}

TEST_F(Documents, TslVersionsAndInferredTypes)
{
    // Version 0.95 triggers the newer-version warning. The four records each leave out something:
    // colour channels, the type or name, the type with a structure present, and the stress-strain
    // points.
    const char* tsl =
        "<TSL Version=\"0.95\"><Palette>"
        "<Material ID=\"1\"><Name>A</Name><Display><Red>1</Red></Display></Material>"
        "<Material ID=\"2\"><Name></Name><RandIndex1>1</RandIndex1><RandIndex2>1</RandIndex2></Material>"
        "<Material ID=\"3\"><Name>S</Name><Structure Compression=\"ASCII_READABLE\"><X_Voxels>1</X_Voxels>"
        "<Y_Voxels>1</Y_Voxels><Z_Voxels>1</Z_Voxels><Data><Layer><![CDATA[1]]></Layer></Data></Structure></Material>"
        "<Material ID=\"4\"><MatType>0</MatType><Name>T</Name><Mechanical><MatModel>3</MatModel>"
        "<SSData><NumDataPts>0</NumDataPts></SSData><Elastic_Mod>5</Elastic_Mod></Mechanical></Material>"
        "</Palette></TSL>";
    CXmlTree t;
    ASSERT_TRUE(t.FromString(tsl));
    CVX_Object o;
    std::string err;
    // The return value is not checked; only the warning text and the records read are tested.
    o.ReadTSL(t, false, &err);
    EXPECT_NE(err.find("Attempting to open newer version of TSL file."), std::string::npos);
    // Five records means record 0 plus the four in the file.
    ASSERT_EQ(o.Palette.size(), 5u);
    EXPECT_EQ(o.Palette[1].Red, 1.0f);
    // Only Red is given, so Green keeps 0.5, the value the test expects when a channel is absent.
    EXPECT_EQ(o.Palette[1].Green, 0.5f);
    EXPECT_EQ(o.Palette[2].MatType, CVX_Material::DITHER);
    // With no MatType, the presence of RandIndex elements makes the record a dither, and the empty
    // name is read back as "Default".
    EXPECT_EQ(o.Palette[2].Name, "Default");
    EXPECT_EQ(o.Palette[2].Red, 1.0f);  // no Display: the working record keeps its colour
    EXPECT_EQ(o.Palette[3].MatType, CVX_Material::STRUCTURE);
    ASSERT_TRUE(o.Palette[3].Structure);
    EXPECT_EQ(o.Palette[3].Structure->X_Voxels, 1);
    EXPECT_EQ(o.Palette[3].Structure->GetValue(0), 1);  // a newer version's layers are read too
    EXPECT_EQ(o.Palette[4].Elastic_Mod, 5);  // elements after an empty table are read
    EXPECT_TRUE(o.Palette[4].StrainData.empty());
}

TEST_F(Documents, PaletteFileAddsAutoGeneratedRecords)
{
    CVX_Object src;
    src.InitDocument(0.001, 1, 1, 1);
    // Cutting the source palette to record 0 means the saved palette file holds exactly three
    // records: 0, P1 and P2.
    src.Palette.resize(1);
    src.AddMaterial("P1");
    src.AddMaterial("P2");
    ASSERT_TRUE(src.SavePalette(Path("p.tsp")));

    CVX_Object o;
    o.InitDocument(0.001, 2, 1, 1);
    for (const char* n : {"a", "b", "c", "d", "e"}) {
        o.AddMaterial(n);
        // Each new record gets a display entry that points at it, so the target has six or more
        // records and matching entries before loading.
        o.AddDisplayEntry(n, static_cast<int>(o.Palette.size()) - 1, 0.5, 0.5, 0.5);
    }
    ASSERT_GE(o.Palette.size(), 6u);
    // Voxel 1 uses value 4, which lies beyond the three records in the palette file.
    o.Structure.Data[1] = 4;
    ASSERT_TRUE(o.LoadPalette(Path("p.tsp")));
    ASSERT_EQ(o.Palette.size(), 5u);
    EXPECT_EQ(o.Palette[1].Name, "P1");
    EXPECT_EQ(o.Palette[3].Name, "AutoGenerated");
    EXPECT_EQ(o.Palette[4].Name, "AutoGenerated1");
    EXPECT_EQ(o.DisplayEntries.size(), 5u);
    EXPECT_EQ(o.ResolveLeafMaterial(1), 4);
    // A missing palette file returns false.
    EXPECT_FALSE(o.LoadPalette(Path("missing.tsp")));
}

TEST_F(Documents, AmfOfOneAndTwoVoxels)
{
    struct Case { int nx; int tris; int verts; };
    // One cube gives 12 triangles on 8 corners. Two joined cubes drop their shared face and give
    // 10 squares (20 triangles) on 3 by 2 by 2 corners (12 vertices).
    for (Case c : {Case{1, 12, 8}, Case{2, 20, 12}}) {
        CVX_Object o;
        o.InitDocument(0.001, c.nx, 1, 1);
        for (int i = 0; i < c.nx; i++) o.SetVoxelValue(i, 1);
        ASSERT_TRUE(WriteAMFFile(o, Path("a.amf")));
        CXmlTree r;
        ASSERT_TRUE(r.LoadFile(Path("a.amf")));
        ASSERT_TRUE(r.FindElement("object"));
        ASSERT_TRUE(r.FindElement("mesh"));
        // The triangle and vertex counts are taken under the mesh element that the two FindElement
        // calls just moved to.
        EXPECT_EQ(r.ElementStack.last().elementsByTagName("triangle").count(), c.tris);
        EXPECT_EQ(r.ElementStack.last().elementsByTagName("vertex").count(), c.verts);
    }
}

// Millimetres as the file says, and every material its own closed volume
// with its name and colour, so a multi-material printer gets every part.
TEST_F(Documents, AmfInMillimetresWithEveryMaterial)
{
    CVX_Object o;
    o.InitDocument(0.002, 3, 1, 1);
    // The ampersand in the name checks that the written AMF stays valid XML and that the name
    // reads back unchanged.
    int m2 = o.AddMaterial("Rubber & Co");
    o.AddDisplayEntry("Rubber & Co", m2, 0.2, 0.4, 0.6);
    o.SetVoxelValue(0, 1);
    o.SetVoxelValue(1, m2);
    o.SetVoxelValue(2, m2);
    std::string err;
    ASSERT_TRUE(WriteAMFFile(o, Path("m.amf"), &err)) << err;
    CXmlTree r;
    ASSERT_TRUE(r.LoadFile(Path("m.amf"), &err)) << err;
    QDomElement root = r.ElementStack.last();
    // The root must declare millimetres, so the coordinates below are in millimetres, not the
    // document's metres.
    EXPECT_EQ(root.attribute("unit"), "millimeter");

    QDomNodeList xs = root.elementsByTagName("x");
    double maxX = 0;
    for (int i = 0; i < xs.count(); i++) maxX = std::max(maxX, xs.at(i).toElement().text().toDouble());
    EXPECT_NEAR(maxX, 6.0, 1e-4);  // three 2 mm voxels

    QDomNodeList mats = root.elementsByTagName("material");
    ASSERT_EQ(mats.count(), 2);
    // The second material element must use the palette index as its id, so each volume can refer
    // to it.
    EXPECT_EQ(mats.at(1).toElement().attribute("id"), QString::number(m2));
    EXPECT_EQ(mats.at(1).firstChildElement("metadata").text(), "Rubber & Co");
    EXPECT_NEAR(mats.at(1).firstChildElement("color").firstChildElement("b").text().toDouble(), 0.6, 1e-6);

    // each volume closed on its own: 1 voxel is 12 triangles, 2 joined are 20
    QDomNodeList vols = root.elementsByTagName("volume");
    ASSERT_EQ(vols.count(), 2);
    EXPECT_EQ(vols.at(0).toElement().attribute("materialid"), "1");
    EXPECT_EQ(vols.at(0).toElement().elementsByTagName("triangle").count(), 12);
    EXPECT_EQ(vols.at(1).toElement().attribute("materialid"), QString::number(m2));
    EXPECT_EQ(vols.at(1).toElement().elementsByTagName("triangle").count(), 20);
    // no colour map: triangles take their material's colour
    EXPECT_EQ(vols.at(0).toElement().elementsByTagName("color").count(), 0);
}

TEST_F(Documents, Kv6Bytes)
{
    // Builds a 32-bit value from four bytes, least significant first: the bytes 01 00 00 00 read
    // as 1.
    auto i32 = [](const std::string& s, size_t at) {
        uint32_t v = 0;
        for (int k = 3; k >= 0; k--) v = (v << 8) | static_cast<unsigned char>(s[at + k]);
        return static_cast<int>(v);
    };
    CVX_Object o;
    o.InitDocument(0.001, 1, 1, 2);
    o.SetVoxelValue(0, 1);
    o.SetVoxelValue(1, 1);
    o.Palette[1].Name = "Erase";  // a name, not the empty record 0
    ASSERT_TRUE(o.WriteKV6(Path("a.kv6")));
    std::string s = ReadAll(Path("a.kv6"));
    // 54 bytes: a 4-byte tag, seven 4-byte integers, two 8-byte voxel records, then 4 and 2 more
    // bytes. The empty file below drops the 16 voxel bytes and is 38.
    ASSERT_EQ(s.size(), 4u + 7 * 4 + 2 * 8 + 4 + 2);
    EXPECT_EQ(s.substr(0, 4), "Kvxl");
    EXPECT_EQ(i32(s, 4), 1);
    EXPECT_EQ(i32(s, 12), 2);
    EXPECT_EQ(i32(s, 28), 2);  // numvoxs
    // upper voxel first: z 0, open except below
    EXPECT_EQ(static_cast<unsigned char>(s[32 + 3]), 128);
    EXPECT_EQ(s[32 + 4], 0);
    EXPECT_EQ(static_cast<unsigned char>(s[32 + 6]), 63 & ~32);
    EXPECT_EQ(static_cast<unsigned char>(s[32 + 7]), 255);
    EXPECT_EQ(s[40 + 4], 1);
    EXPECT_EQ(static_cast<unsigned char>(s[40 + 6]), 63 & ~16);
    EXPECT_EQ(i32(s, 48), 2);  // xlen
    EXPECT_EQ(s[52], 2);       // ylen

    // a value without a display entry resolves to Erase: nothing written
    o.Structure.Resize(1, 1, 1);
    o.Structure.Data[0] = 9;
    ASSERT_TRUE(o.WriteKV6(Path("b.kv6")));
    s = ReadAll(Path("b.kv6"));
    EXPECT_EQ(i32(s, 28), 0);
    // Zero voxels: the header and trailing fields remain, but the 8-byte voxel records are gone.
    EXPECT_EQ(s.size(), 4u + 7 * 4 + 4 + 2);

    // A 256-voxel-wide grid makes the writer fail, and no partial file is left behind.
    o.Structure.Resize(256, 1, 1);
    EXPECT_FALSE(o.WriteKV6(Path("c.kv6")));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Path("c.kv6"))));
}

TEST_F(Documents, CoordinateList)
{
    CVX_Object o;
    o.InitDocument(0.001, 2, 1, 1);
    o.SetVoxelValue(1, 1);
    ASSERT_TRUE(o.WriteXYZ(Path("a.txt")));
    // The position of voxel 1 is read from the object so the expected text uses the same numbers
    // and the same stream formatting as the writer.
    Vec3D<> p = o.VoxelPosition(1, true);
    std::ostringstream expected;
    expected << "MatIndex\tX (m)\tY (m)\tZ (m)\n1\t" << p.x << "\t" << p.y << "\t" << p.z << "\n";
    EXPECT_EQ(ReadAll(Path("a.txt")), expected.str());
    // With 1 mm voxels, voxel 1's x is one and a half voxel widths, or 0.0015 m.
    EXPECT_NEAR(p.x, 0.0015, 1e-5);
    // A path in a directory that does not exist makes the writer return false.
    EXPECT_FALSE(o.WriteXYZ(Path("no/such/dir/a.txt")));
}

TEST_F(Documents, FailedSaveKeepsPreviousFile)
{
    CVX_Object a = MakeDesign();
    ASSERT_TRUE(a.SaveKBXFile(Path("keep.kbx"), CVX_Structure::ZLIB));
    std::string before = ReadAll(Path("keep.kbx"));
    // a directory where the file would go cannot be replaced
    ASSERT_TRUE(QDir(Dir.path()).mkdir("dir.kbx"));
    std::string err;
    // The failing save must explain itself in err.
    EXPECT_FALSE(a.SaveKBXFile(Path("dir.kbx"), CVX_Structure::ZLIB, &err));
    EXPECT_FALSE(err.empty());
    // The earlier file is compared byte for byte, so the failed save to another path left it
    // untouched.
    EXPECT_EQ(ReadAll(Path("keep.kbx")), before);
}

// Every reader over a corpus of broken and hostile files: false or a partial
// result, never a crash, and the document stays usable.
TEST_F(Documents, HostileCorpus)
{
    // The cases cover empty and non-XML text, a truncated tree, oversized or negative dimensions,
    // huge counts, a short layer, a material whose structure refers to itself, and a foreign root.
    const std::pair<const char*, const char*> corpus[] = {
        {"empty.kbx", ""},
        {"garbage.kbx", "\x01\x02garbage<<<"},
        {"truncated.kbx", "<KBX version=\"0.1\"><fav><object><grid>"},
        {"huge_dims.fav",
         "<fav><object><grid><dimension><x>100000</x><y>100000</y><z>100000</z></dimension></grid>"
         "<structure><voxel_map compression=\"none\" bit_per_voxel=\"8\"><layer>00</layer></voxel_map>"
         "</structure></object></fav>"},
        {"negative_dims.fav",
         "<fav><object><grid><dimension><x>-5</x><y>2</y><z>1</z></dimension></grid>"
         "<structure><voxel_map compression=\"none\" bit_per_voxel=\"8\"><layer>00</layer></voxel_map>"
         "</structure></object></fav>"},
        {"huge_links.fav",
         "<fav><object><grid><dimension><x>1</x><y>1</y><z>1</z></dimension></grid><structure>"
         "<link_map neighbors=\"2000000000\"/><voxel_map compression=\"none\" bit_per_voxel=\"8\">"
         "<layer>01</layer></voxel_map></structure></object></fav>"},
        {"huge_tsl.tsl",
         "<TSL Version=\"0.94\"><Structure Compression=\"ZLIB\"><X_Voxels>2000000</X_Voxels>"
         "<Y_Voxels>2000000</Y_Voxels><Z_Voxels>2000000</Z_Voxels><Data><Layer>AAAA</Layer></Data></Structure></TSL>"},
        {"short_layer.tsl",
         "<TSL Version=\"0.94\"><Structure Compression=\"BASE64\"><X_Voxels>4</X_Voxels>"
         "<Y_Voxels>4</Y_Voxels><Z_Voxels>1</Z_Voxels><Data><Layer>AAAA</Layer></Data></Structure></TSL>"},
        {"huge_ssdata.tsl",
         "<TSL><Palette><Material ID=\"1\"><MatType>0</MatType><Name>x</Name><Mechanical><MatModel>3</MatModel>"
         "<SSData><NumDataPts>2000000000</NumDataPts><StrainData><Strain>0</Strain></StrainData>"
         "<StressData><Stress>0</Stress></StressData></SSData></Mechanical></Material></Palette></TSL>"},
        {"self_struct.tsl",
         "<TSL><Palette><Material ID=\"1\"><MatType>1</MatType><Name>s</Name><Structure Compression=\"ASCII_READABLE\">"
         "<X_Voxels>1</X_Voxels><Y_Voxels>1</Y_Voxels><Z_Voxels>1</Z_Voxels><Data><Layer>1</Layer></Data>"
         "</Structure></Material></Palette><Structure Compression=\"ASCII_READABLE\"><X_Voxels>1</X_Voxels>"
         "<Y_Voxels>1</Y_Voxels><Z_Voxels>1</Z_Voxels><Data><Layer>1</Layer></Data></Structure></TSL>"},
        {"other_root.kbx", "<html><body/></html>"},
    };
    // 5000 nested elements test that deep nesting is survived.
    std::string deep;
    for (int i = 0; i < 5000; i++) deep += "<a>";
    for (int i = 0; i < 5000; i++) deep += "</a>";

    // Each file starts from a real 2 by 2 by 2 document, so a rejected file must leave a usable
    // object rather than an empty or half-built one.
    auto check = [&](const std::string& name, const std::string& text) {
        SCOPED_TRACE(name);
        WriteAll(Path(name.c_str()), text);
        CVX_Object o;
        o.InitDocument(0.001, 2, 2, 2);
        std::string err;
        bool ok = o.OpenFile(Path(name.c_str()), &err);
        // Failing to open is allowed, but a failure must always come with an error message.
        if (!ok) {
            EXPECT_FALSE(err.empty());
        }
        // The import and palette results are not checked; these calls only need to return without
        // crashing on the same bytes.
        o.ImportFAVFile(Path(name.c_str()), &err);
        o.LoadPalette(Path(name.c_str()), &err);
        // still usable: counting and the information text work
        EXPECT_GE(o.FilledVoxelCount(), 0);
        EXPECT_FALSE(o.DocumentInfo().empty());
        // The voxel total must stay at or below 100,000,000, so oversized dimensions such as
        // 100000 cubed must not be accepted as they stand.
        EXPECT_LE(static_cast<long long>(o.Structure.NumVoxels), 100000000LL);
        // Every voxel is resolved so that links left broken by a partial read would show up as a
        // crash.
        for (int i = 0; i < o.NumVoxels(); i++) o.ResolveLeafMaterial(i);
    };
    for (const auto& c : corpus) check(c.first, c.second);
    // The deeply nested text goes through the same three readers as the corpus.
    check("deep.kbx", deep);
}
