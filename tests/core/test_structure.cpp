/*
 * Tests CVX_Structure, a grid of one byte per voxel: its index arithmetic, resizing under size and
 * memory limits, value replacement, and writing and reading its XML layers in each encoding. Small
 * helpers build a structure from a list of values, write it through WriteTSL into a CXmlTree, and
 * read text back through ReadTSL. StructureXml hand-builds a Structure element with chosen layers,
 * so that each way a layer can be wrong can be fed to the reader. Every bad layer must give the
 * single kBadLayer message, and a grid is allocated only once the layers are long enough to fill
 * it.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>

#include "core/model/VX_Structure.h"
#include "core/model/XmlTree.h"

namespace {
// ReadTSL gives this same text for a layer that is missing, too short, too long or undecodable,
// which lets one constant serve every case below.
const std::string kBadLayer = "Voxel layer data not present or does not match expected size.";

// Values are written by linear index starting at 0, so a shorter list fills only the first indices
// of the grid.
CVX_Structure Make(int X, int Y, int Z, const std::vector<int>& Values)
{
    CVX_Structure s;
    s.Resize(X, Y, Z);
    for (size_t i = 0; i < Values.size(); i++) s.SetValue(static_cast<int>(i), Values[i]);
    return s;
}

// Returns the whole XML text, and Error receives any message from WriteTSL, such as the one
// RAW_DATA gives.
std::string Write(const CVX_Structure& s, int Compression, std::string* Error = nullptr)
{
    CXmlTree xml;
    s.WriteTSL(xml, Compression, Error);
    return xml.ToString();
}

// Reads a document whose root is the Structure element, as a paste does.
bool Read(const std::string& Text, CVX_Structure* s, std::string* Error, const std::string& Version = "")
{
    // Text that does not parse as XML returns false without setting Error.
    CXmlTree xml;
    if (!xml.FromString(Text)) return false;
    return s->ReadTSL(xml, Version, Error);
}

// Each layer is wrapped in CDATA, so encoded text passes through unescaped; for example ("BASE64",
// 2, 2, 1, {"AQACAw=="}) gives one layer holding the four bytes 1, 0, 2, 3.
std::string StructureXml(const std::string& Compression, int X, int Y, int Z, const std::vector<std::string>& Layers)
{
    std::string t = "<Structure Compression=\"" + Compression + "\"><X_Voxels>" + std::to_string(X) +
                    "</X_Voxels><Y_Voxels>" + std::to_string(Y) + "</Y_Voxels><Z_Voxels>" + std::to_string(Z) +
                    "</Z_Voxels><Data>";
    for (const std::string& l : Layers) t += "<Layer><![CDATA[" + l + "]]></Layer>";
    return t + "</Data></Structure>";
}

std::string LayerText(const std::string& Xml)
{
    // Skips the 9 characters of the first CDATA opening and stops at the first "]]>", so it
    // returns only the first layer; every caller writes a single layer.
    size_t a = Xml.find("<![CDATA[") + 9;
    return Xml.substr(a, Xml.find("]]>") - a);
}
}  // namespace

TEST(Structure, IndexArithmetic)
{
    CVX_Structure s = Make(3, 4, 5, {});
    EXPECT_EQ(s.NumVoxels, 60);
    EXPECT_EQ(s.IndexOf(3, 0, 0), -1);
    EXPECT_EQ(s.IndexOf(0, -1, 0), -1);
    EXPECT_EQ(s.IndexOf(0, 0, 5), -1);
    // IndexOf is x + X*(y + Y*z); for a 3x4x5 grid, (2, 1, 3) gives 2 + 3*(1 + 4*3) = 41, and any
    // coordinate out of range gives -1.
    EXPECT_EQ(s.IndexOf(2, 1, 3), 2 + 3 * (1 + 4 * 3));
    // Index 12 equals X*Y, which is the first voxel of layer z = 1.
    EXPECT_EQ(s.IndexToXYZ(12), Vec3D<int>(0, 0, 1));
    EXPECT_EQ(s.IndexToXYZ(-1), Vec3D<int>(-1, -1, -1));
    EXPECT_EQ(s.IndexToXYZ(61), Vec3D<int>(-1, -1, -1));
    for (int i = 0; i < s.NumVoxels; i++) {
        Vec3D<int> c = s.IndexToXYZ(i);
        ASSERT_EQ(s.IndexOf(c.x, c.y, c.z), i);
    }
    EXPECT_EQ(CVX_Structure().IndexToXYZ(0), Vec3D<int>(-1, -1, -1));  // no layers to divide by
    EXPECT_EQ(CVX_Structure().GetValue(0), 0);
}

TEST(Structure, ResizeRefusesSizesThatDoNotFit)
{
    struct Case { int X, Y, Z; };
    // The first, second and fourth cases overflow an int (1e10, 4e9 and 2^48 voxels), and the
    // third is negative; each must leave the structure empty rather than keep its old 2x2x2 data.
    const Case cases[] = {{100000, 100000, 1}, {2000, 2000, 1000}, {-1, 2, 2}, {65536, 65536, 65536}};
    for (const Case& c : cases) {
        CVX_Structure s = Make(2, 2, 2, {1, 2, 3});
        std::string err;
        EXPECT_FALSE(s.Resize(c.X, c.Y, c.Z, 0, &err)) << c.X;
        EXPECT_EQ(err, "Insufficient memory. Reduce model size.");
        EXPECT_EQ(s.NumVoxels, 0);
        EXPECT_FALSE(s.Allocated);
        EXPECT_TRUE(s.Data.empty());
        EXPECT_EQ(s.X_Voxels * s.Y_Voxels * s.Z_Voxels, 0);
    }
}

TEST(Structure, ResizeRefusesWhatMemoryCannotHold)
{
    // 1290^3 fits an int; with a FAV link map of four values per site it
    // needs over 100 GB (the values alone, one byte each, would fit).
    QFile f("/proc/meminfo");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    long long kb = 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("MemAvailable:")) kb = line.mid(13).trimmed().split(' ').first().toLongLong();
    // 100 GiB is 100*1024*1024 kB; above that the allocation might succeed, and a missing value
    // gives no verdict, so the test is skipped in both cases.
    if (kb == 0 || kb > 100LL * 1024 * 1024) GTEST_SKIP() << "this machine could hold it";
    CVX_Structure s;
    std::string err;
    EXPECT_FALSE(s.Resize(1290, 1290, 1290, 4, &err));
    EXPECT_EQ(err, "Insufficient memory. Reduce model size.");
    EXPECT_EQ(s.NumVoxels, 0);
    EXPECT_TRUE(s.Data.empty());
}

TEST(Structure, ResizeKeepKeepsValuesAndColoursThatFit)
{
    CVX_Structure s;
    s.Resize(4, 4, 4);
    EXPECT_FALSE(s.HasColors());  // no colour map until something colours a voxel
    ASSERT_TRUE(s.EnsureColors());
    EXPECT_EQ(s.ColorR[5], 0);  // and then it starts black
    for (int i = 0; i < 64; i++) {
        s.SetValue(i, 1 + i % 7);
        s.ColorR[static_cast<size_t>(i)] = static_cast<unsigned char>(i);
    }
    // A copy of the 4x4x4 grid, taken before shrinking, serves as the reference for the shrink and
    // as the grid that grows later.
    CVX_Structure grown = s;
    ASSERT_TRUE(s.ResizeKeep(2, 2, 2));
    EXPECT_EQ(s.NumVoxels, 8);
    for (int z = 0; z < 2; z++)
        for (int y = 0; y < 2; y++)
            for (int x = 0; x < 2; x++) {
                int from = grown.IndexOf(x, y, z), to = s.IndexOf(x, y, z);
                EXPECT_EQ(s.GetValue(to), grown.GetValue(from));
                // ColorR held each voxel's old index, so the colour shows which source voxel
                // landed at each kept position.
                EXPECT_EQ(s.ColorR[static_cast<size_t>(to)], from);
            }

    ASSERT_TRUE(grown.ResizeKeep(5, 6, 4));
    for (int z = 0; z < 4; z++)
        for (int y = 0; y < 6; y++)
            for (int x = 0; x < 5; x++) {
                // After growing to 5x6x4, voxels with x < 4 and y < 4 keep the value of their old
                // 4x4x4 index, and the added voxels read 0.
                int expect = (x < 4 && y < 4) ? 1 + (x + 4 * (y + 4 * z)) % 7 : 0;
                ASSERT_EQ(grown.GetValue(grown.IndexOf(x, y, z)), expect) << x << y << z;
            }
}

TEST(Structure, ReplaceValueWithShift)
{
    CVX_Structure s = Make(5, 1, 1, {1, 2, 3, 4, 0});
    // Without the shift, every 2 simply becomes 4.
    s.ReplaceValue(2, 4, false);
    EXPECT_EQ(s.Data, (std::vector<unsigned char>{1, 4, 3, 4, 0}));
    // With the shift, each 3 becomes 0 and each value above 3 drops by one: 1,4,3,4,0 becomes
    // 1,3,0,3,0.
    s.ReplaceValue(3, 0, true);
    EXPECT_EQ(s.Data, (std::vector<unsigned char>{1, 3, 0, 3, 0}));
}

TEST(Structure, LayerTextsOfEachEncoding)
{
    CVX_Structure s = Make(2, 2, 1, {1, 0, 2, 3});
    // ASCII_READABLE writes each value as the character '0' + value, so 1,0,2,3 becomes "1023";
    // further down, value 10 becomes ':'.
    EXPECT_EQ(LayerText(Write(s, CVX_Structure::ASCII_READABLE)), "1023");
    EXPECT_EQ(LayerText(Write(s, CVX_Structure::BASE64)), "AQACAw==");
    // Compression mode 7 is written with the BASE64 attribute and the BASE64 text.
    EXPECT_NE(Write(s, 7).find("Compression=\"BASE64\""), std::string::npos);
    EXPECT_EQ(LayerText(Write(s, 7)), "AQACAw==");
    EXPECT_NE(Write(s, CVX_Structure::ZLIB).find("Compression=\"ZLIB\""), std::string::npos);

    CVX_Structure ten = Make(1, 1, 1, {10});
    std::string text = Write(ten, CVX_Structure::ASCII_READABLE);
    EXPECT_EQ(LayerText(text), ":");
    CVX_Structure back;
    ASSERT_TRUE(Read(text, &back, nullptr));
    EXPECT_EQ(back.GetValue(0), 10);
}

TEST(Structure, EveryEncodingRoundTrips)
{
    // Values over the whole byte range, including the ones whose ASCII
    // character is beyond 7 bits, over several layers.
    std::vector<int> values;
    // (i*37 + 11) % 256 over 36 voxels spreads values across the byte range, and indices 5 and 6
    // are forced to the extremes 255 and 0.
    for (int i = 0; i < 3 * 4 * 3; i++) values.push_back((i * 37 + 11) % 256);
    values[5] = 255;
    values[6] = 0;
    CVX_Structure s = Make(3, 4, 3, values);
    for (int mode : {1, 2, 3, 4, 9}) {
        // The target starts as a 1x1x1 grid holding 7, so a read must replace both its size and
        // its data.
        CVX_Structure back = Make(1, 1, 1, {7});
        std::string err;
        ASSERT_TRUE(Read(Write(s, mode), &back, &err)) << mode << err;
        EXPECT_EQ(err, "");
        EXPECT_EQ(back.X_Voxels, 3);
        EXPECT_EQ(back.Y_Voxels, 4);
        EXPECT_EQ(back.Z_Voxels, 3);
        EXPECT_EQ(back.Data, s.Data) << mode;
    }
}

TEST(Structure, RawModeIsRefusedOnWriteButReadable)
{
    CVX_Structure s = Make(2, 1, 1, {1, 2});
    std::string err;
    std::string text = Write(s, CVX_Structure::RAW_DATA, &err);
    // WriteTSL reports the error but still writes the RAW_DATA attribute, producing text that the
    // reader then refuses.
    EXPECT_EQ(err, "Raw data version of TSL is deprecated. Please select another type.");
    EXPECT_NE(text.find("Compression=\"RAW_DATA\""), std::string::npos);
    CVX_Structure back;
    err.clear();
    EXPECT_FALSE(Read(text, &back, &err));  // its layers are empty
    EXPECT_EQ(err, kBadLayer);

    // RAW_DATA layer text is taken byte for byte, so "AB" gives the bytes 'A' and 'B'.
    ASSERT_TRUE(Read(StructureXml("RAW_DATA", 2, 1, 1, {"AB"}), &back, nullptr));
    EXPECT_EQ(back.Data, (std::vector<unsigned char>{'A', 'B'}));
}

TEST(Structure, BadLayersFailWithTheSizeMessage)
{
    const unsigned char five[5] = {1, 2, 3, 4, 5};
    QByteArray lying = qCompress(QByteArray("\x01\x02\x03\x04\x05", 5));
    lying[3] = 4;  // announces the expected four bytes but inflates to five
    // Layers too short to hold the structure fail before it is allocated;
    // those that only fail to decode leave it allocated.
    struct Case { std::string compression; std::vector<std::string> layers; const char* what; int allocated; };
    // Each case is a 2x2x1 grid needing four bytes; allocated is the NumVoxels left after the
    // failure: 0 when the layer is too short or missing, 4 when the length passed but decoding
    // failed.
    const Case cases[] = {
        {"BASE64", {"AQAC"}, "three bytes for four", 0},
        {"BASE64", {"!!!!!!!!"}, "garbage", 4},
        {"BASE64", {""}, "empty layer", 0},
        {"ASCII_READABLE", {"10234"}, "five characters for four", 4},
        {"ASCII_READABLE", {"102"}, "three characters for four", 0},
        {"ZLIB", {CVX_Structure::EncodeLayer(five, 5, CVX_Structure::ZLIB)}, "inflates too far", 4},
        {"ZLIB", {"AQACAw=="}, "not a zlib stream", 4},
        {"QT_ZLIB", {CVX_Structure::EncodeLayer(five, 5, CVX_Structure::QT_ZLIB)}, "announces five", 4},
        {"QT_ZLIB", {lying.toBase64().toStdString()}, "lies about its size", 4},
        {"QT_ZLIB", {"AAA"}, "no header", 4},
        {"BASE64", {}, "no layer", 0},
    };
    for (const Case& c : cases) {
        CVX_Structure s;
        std::string err;
        EXPECT_FALSE(Read(StructureXml(c.compression, 2, 2, 1, c.layers), &s, &err)) << c.what;
        EXPECT_EQ(err, kBadLayer) << c.what;
        EXPECT_EQ(s.NumVoxels, c.allocated) << c.what;
    }

    // A missing layer fails before anything is allocated: a header alone
    // cannot make the reader allocate a grid (here 1 GB).
    CVX_Structure s;
    std::string err;
    // A 2x2x2 grid needs two layers, and only one is given.
    EXPECT_FALSE(Read(StructureXml("BASE64", 2, 2, 2, {"AQACAw=="}), &s, &err));
    EXPECT_EQ(err, kBadLayer);
    EXPECT_FALSE(s.Allocated);
    err.clear();
    EXPECT_FALSE(Read(StructureXml("ZLIB", 1000, 1000, 1000, {"eJwDAAAAAAE="}), &s, &err));
    EXPECT_EQ(err, kBadLayer);
    EXPECT_FALSE(s.Allocated);
    // A newer version's failure names the version.
    err.clear();
    EXPECT_FALSE(Read(StructureXml("BASE64", 2, 2, 2, {"AQACAw=="}), &s, &err, "0.97"));
    EXPECT_EQ(err, kBadLayer + " (TSL version 0.97)");

    // Dimensions that overflow are refused before any layer is read.
    err.clear();
    // 70000*70000 overflows an int, so the memory message comes before any layer is decoded.
    EXPECT_FALSE(Read(StructureXml("BASE64", 70000, 70000, 1, {"AQACAw=="}), &s, &err));
    EXPECT_EQ(err, "Insufficient memory. Reduce model size.");
    EXPECT_EQ(s.NumVoxels, 0);
}

TEST(Structure, Base64StopsAtPaddingOrForeignCharacter)
{
    struct Case { const char* text; std::vector<unsigned char> bytes; };
    // Only complete bytes are kept: "QUI" is 18 bits and gives two bytes, and "Q" is 6 bits and
    // gives none; "QU=JD" stops at the '=' and "QUJ!D" stops at the '!'.
    const Case cases[] = {
        {"QUJD", {'A', 'B', 'C'}}, {"QUI=", {'A', 'B'}}, {"QUI", {'A', 'B'}}, {"QQ", {'A'}},
        {"Q", {}}, {"QU=JD", {'A'}}, {"QUJ!D", {'A', 'B'}}, {"", {}},
    };
    for (const Case& c : cases) {
        // The output starts as {9, 9}, so each expected result shows that Base64Decode replaces
        // the output rather than appending to it.
        std::vector<unsigned char> out{9, 9};
        CVX_Structure::Base64Decode(c.text, &out);
        EXPECT_EQ(out, c.bytes) << c.text;
    }
}

TEST(Structure, VersionsSelectTheLayout)
{
    CVX_Structure s;
    std::string legacy =
        "<Structure><X_Voxels>2</X_Voxels><Y_Voxels>2</Y_Voxels><Z_Voxels>2</Z_Voxels><Data>ab\ncd\r\nefghij</Data></Structure>";
    ASSERT_TRUE(Read(legacy, &s, nullptr, "0.92"));
    EXPECT_EQ(s.Data, (std::vector<unsigned char>{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}));

    // Every version but 0.92 stores layers, newer ones included; a newer
    // version with an encoding we do not know fails, naming both.
    for (const char* v : {"0.5", "0.93", "0.95", "1.7"}) {
        // Clear empties the structure between versions, so each read must rebuild the grid.
        s.Clear();
        ASSERT_TRUE(Read(StructureXml("BASE64", 2, 2, 1, {"AQACAw=="}), &s, nullptr, v)) << v;
        EXPECT_EQ(s.Data, (std::vector<unsigned char>{1, 0, 2, 3})) << v;
    }
    std::string err;
    EXPECT_FALSE(Read(StructureXml("LZMA", 2, 2, 1, {"AQACAw=="}), &s, &err, "0.96"));
    EXPECT_EQ(err, "Unknown voxel layer encoding LZMA. (TSL version 0.96)");

    // Absent dimensions are 1.
    ASSERT_TRUE(Read("<Structure><Data><Layer><![CDATA[Bw==]]></Layer></Data></Structure>", &s, nullptr));
    EXPECT_EQ(s.NumVoxels, 1);
    EXPECT_EQ(s.GetValue(0), 7);
}

TEST(Structure, ReadLeavesTheStructureElement)
{
    CVX_Structure s = Make(2, 1, 2, {1, 2, 3, 4});
    CXmlTree w;
    w.NewElement("Doc");
    s.WriteTSL(w, CVX_Structure::ZLIB, nullptr);
    w.Element("After", 42);
    w.UpElement();

    for (bool corrupt : {false, true}) {
        std::string text = w.ToString();
        // Renaming Layer to Other removes the layer, so the read fails partway through the
        // Structure element.
        if (corrupt) text.replace(text.find("<Layer>"), 7, "<Other>").replace(text.find("</Layer>"), 8, "</Other>");
        CXmlTree r;
        ASSERT_TRUE(r.FromString(text));
        ASSERT_TRUE(r.FindElement("Structure"));
        CVX_Structure back;
        EXPECT_EQ(back.ReadTSL(r, "0.94", nullptr), !corrupt);
        int after = 0;
        // Whether the read succeeds or fails, the XML cursor ends past Structure, so its sibling
        // After can still be found with its value 42.
        EXPECT_TRUE(r.FindLoadElement("After", &after)) << corrupt;
        EXPECT_EQ(after, 42);
        if (!corrupt) {
            EXPECT_EQ(back.Data, s.Data);
        }
    }
}
