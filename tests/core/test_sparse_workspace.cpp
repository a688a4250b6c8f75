// What an empty or sparse workspace keeps: one byte per site until
// something gives voxels their own colour; and the colour a new document's
// material is shown in.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "core/model/VX_Object.h"
#include "core/model/VX_Structure.h"

namespace {

// Bytes the structure holds in its per-site arrays.
size_t HeldBytes(const CVX_Structure& S)
{
    return S.Data.capacity() + S.ColorR.capacity() + S.ColorG.capacity() + S.ColorB.capacity();
}

}  // namespace

TEST(SparseWorkspace, AnEmptyOrSparseStructureCostsOneBytePerSite)
{
    const size_t n = 60 * 50 * 40;
    CVX_Structure s;
    ASSERT_TRUE(s.Resize(60, 50, 40));
    EXPECT_EQ(HeldBytes(s), n);
    EXPECT_FALSE(s.HasColors());

    // values, copies and resizes that keep what fits add no colour map
    s.SetValue(s.IndexOf(3, 4, 5), 2);
    CVX_Structure copy = s;
    EXPECT_EQ(HeldBytes(copy), n);
    ASSERT_TRUE(s.ResizeKeep(70, 50, 40));
    EXPECT_EQ(HeldBytes(s), 70u * 50 * 40);
    EXPECT_EQ(s.GetValue(s.IndexOf(3, 4, 5)), 2);

    // a colour map, once made, is one byte per channel and follows resizes
    ASSERT_TRUE(s.EnsureColors());
    EXPECT_EQ(HeldBytes(s), 4u * 70 * 50 * 40);
    s.ColorG[static_cast<size_t>(s.IndexOf(3, 4, 5))] = 200;
    ASSERT_TRUE(s.ResizeKeep(10, 10, 10));
    ASSERT_TRUE(s.HasColors());
    EXPECT_EQ(s.ColorG[static_cast<size_t>(s.IndexOf(3, 4, 5))], 200);
    EXPECT_EQ(s.GetValue(s.IndexOf(3, 4, 5)), 2);
    // a new size starts without one again
    ASSERT_TRUE(s.Resize(10, 10, 10));
    EXPECT_FALSE(s.HasColors());
    CVX_Structure empty;
    EXPECT_FALSE(empty.EnsureColors());  // nothing to colour
    EXPECT_FALSE(empty.HasColors());
}

// A document whose material has its own colour is a FAV file's colour map:
// written and read back, the colours stay, and a document without one gets
// none.
TEST(SparseWorkspace, ColourMapsSurviveTheFavRoundTrip)
{
    QTemporaryDir dir;
    CVX_Object o;
    ASSERT_TRUE(o.InitDocument(0.001, 3, 2, 2));
    o.SetVoxelValue(1, 1);
    o.SetVoxelValue(7, 1);
    const std::string plain = dir.filePath("plain.fav").toStdString();
    ASSERT_TRUE(o.SaveFAVFile(plain, CVX_Structure::ZLIB));
    ASSERT_TRUE(o.Structure.EnsureColors());
    o.Structure.ColorModeName = "RGB";
    o.Structure.ColorR[1] = 255, o.Structure.ColorB[7] = 17;
    const std::string coloured = dir.filePath("rgb.fav").toStdString();
    ASSERT_TRUE(o.SaveFAVFile(coloured, CVX_Structure::ZLIB));

    CVX_Object a, b;
    ASSERT_TRUE(a.ImportFAVFile(plain));
    EXPECT_FALSE(a.Structure.HasColors());
    ASSERT_TRUE(b.ImportFAVFile(coloured));
    ASSERT_TRUE(b.Structure.HasColors());
    EXPECT_EQ(b.Structure.ColorR[1], 255);
    EXPECT_EQ(b.Structure.ColorB[7], 17);
    EXPECT_EQ(b.Structure.ColorG[7], 0);
}

// The "Default" material of a new document is shown in its record's colour,
// also when Default.tsp gives it one.
TEST(SparseWorkspace, NewDocumentShowsItsMaterialInOneColour)
{
    QTemporaryDir dir;
    const QString old = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    CVX_Object builtIn;
    ASSERT_TRUE(builtIn.InitDocument(0.001, 2, 2, 2));

    CVX_Object pal;
    pal.ResetPalette();
    const int red = pal.AddMaterial("Rubber");
    pal.Palette[static_cast<size_t>(red)].SetColor(0.8f, 0.1f, 0.2f, 1);
    const bool saved = pal.SavePalette("Default.tsp");
    CVX_Object fromFile;
    const bool made = fromFile.InitDocument(0.001, 2, 2, 2);
    QDir::setCurrent(old);
    ASSERT_TRUE(saved);
    ASSERT_TRUE(made);

    for (const CVX_Object* o : {&builtIn, &fromFile}) {
        ASSERT_GE(o->Palette.size(), 2u);
        ASSERT_EQ(o->DisplayEntries.size(), 2u);
        const CVX_Material& m = o->Palette[1];
        const CVX_DisplayEntry& d = o->DisplayEntries[1];
        EXPECT_EQ(d.Name, "Default");
        EXPECT_FLOAT_EQ(d.R, m.Red);
        EXPECT_FLOAT_EQ(d.G, m.Green);
        EXPECT_FLOAT_EQ(d.B, m.Blue);
    }
    EXPECT_FLOAT_EQ(fromFile.DisplayEntries[1].R, 0.8f);
}
