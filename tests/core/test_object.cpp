/*
 * Tests the voxel document object: its empty and initialised states, how materials are added, and
 * the bounds on voxel values. Most tests use the Palette fixture, where a voxel's stored value
 * names a palette row that may be a structure block or a dither of two rows. Resolution follows
 * these rows down to a leaf, stopping on cycles and bad blocks, and containment queries search the
 * same references. Deleting, substituting and flattening renumber voxels and references with
 * display entries kept parallel; info texts and copies close the file.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "core/mesh/ObjectMesh.h"
#include "core/model/VX_Object.h"

namespace {

// Palette rows: 0 Erase, 1 A, 2 B (basic), 3 S (structure), 4 D (dither),
// one display entry per row; a 4 x 3 x 2 array.
class Palette : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clear resets the palette to the single Erase row; a dimension of 0.001 gives 1 mm voxels
        // in a 4 × 3 × 2 grid of 24.
        Obj.Clear();
        Obj.Lattice.Lattice_Dim = 0.001;
        Obj.Structure.Resize(4, 3, 2);
        for (const char* name : {"A", "B"}) {
            int i = Obj.AddMaterial(name);
            // Each material gets a display entry with its own palette index, keeping the two lists
            // parallel.
            Obj.AddDisplayEntry(name, i, 0.5, 0.5, 0.5);
        }
        CVX_Material s;
        s.Name = "S";
        s.SetMatType(CVX_Material::STRUCTURE);
        // The block is 2 × 1 × 1: cell 0 holds A (1) and cell 1 holds B (2), so S alternates along
        // x.
        s.Structure->Resize(2, 1, 1);
        s.Structure->SetValue(0, 1);
        s.Structure->SetValue(1, 2);
        // false keeps the material's type; AddMaterial with true turns a dither into BASIC.
        Obj.AddDisplayEntry("S", Obj.AddMaterial(s, false), 0.5, 0.5, 0.5);
        CVX_Material d;
        d.Name = "D";
        d.SetMatType(CVX_Material::DITHER);
        d.RandIndex1 = 1;
        d.RandIndex2 = 2;
        // D picks A or B per voxel, with PercIndex1 setting the share of RandIndex1.
        d.PercIndex1 = 0.5;
        Obj.AddDisplayEntry("D", Obj.AddMaterial(d, false), 0.5, 0.5, 0.5);
        ASSERT_EQ(Obj.Palette.size(), 5u);
        ASSERT_EQ(Obj.DisplayEntries.size(), 5u);
    }
    CVX_Material& Mat(int i) { return Obj.Palette[static_cast<size_t>(i)]; }
    void Fill(int v)
    {
        // A failed ASSERT here returns only from Fill, but the failure is still recorded.
        for (int i = 0; i < Obj.NumVoxels(); i++) ASSERT_TRUE(Obj.SetVoxelValue(i, v));
    }
    CVX_Object Obj;
};

}  // namespace

TEST(Object, ClearAndInitDocument)
{
    QTemporaryDir dir;  // no Default.tsp here: the built-in default material
    QString old = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    CVX_Object o;
    EXPECT_EQ(o.Lattice.Lattice_Dim, 0);
    EXPECT_EQ(o.Voxel.Shape, CVX_Voxel::SPHERE);
    EXPECT_EQ(o.NumVoxels(), 0);
    EXPECT_EQ(o.ColorMode, 1);
    ASSERT_EQ(o.Palette.size(), 1u);
    EXPECT_EQ(o.Palette[0].Name, "Erase");
    EXPECT_EQ(o.Palette[0].Alpha, 0);
    ASSERT_EQ(o.DisplayEntries.size(), 1u);
    EXPECT_EQ(o.DisplayEntries[0].Name, "Erase");
    EXPECT_EQ(o.FavGeometries.size(), 1u);
    EXPECT_EQ(o.FavMaterials.size(), 1u);

    // Initialisation sets the grid to 10 × 10 × 10 = 1000 empty voxels and box-shaped voxels, and
    // adds the Default material as row 1 with a matching display entry.
    ASSERT_TRUE(o.InitDocument(1.0, 10, 10, 10));
    QDir::setCurrent(old);
    EXPECT_EQ(o.Lattice.Lattice_Dim, 1.0);
    EXPECT_EQ(o.Voxel.Shape, CVX_Voxel::BOX);
    EXPECT_EQ(o.NumVoxels(), 1000);
    EXPECT_EQ(o.FilledVoxelCount(), 0);
    ASSERT_EQ(o.Palette.size(), 2u);
    const CVX_Material& def = o.Palette[1];
    EXPECT_EQ(def.Name, "Default");
    // one colour for the material wherever it is shown
    EXPECT_EQ(def.Red, 0.5f);
    EXPECT_EQ(def.Green, 0.5f);
    EXPECT_EQ(def.Density, 1.0);
    EXPECT_EQ(def.Elastic_Mod, 1000000);
    EXPECT_DOUBLE_EQ(def.Poissons_Ratio, 0.35);
    ASSERT_EQ(o.DisplayEntries.size(), 2u);
    const CVX_DisplayEntry& e = o.DisplayEntries[1];
    EXPECT_EQ(e.Id, 1);
    EXPECT_EQ(e.MatIndex, 1);
    EXPECT_EQ(e.R, def.Red);
    EXPECT_EQ(e.G, def.Green);
    EXPECT_EQ(e.B, def.Blue);
    EXPECT_EQ(e.GeometryId, 1);
    ASSERT_EQ(e.MaterialInfo.size(), 1u);
    EXPECT_EQ(e.MaterialInfo[0].Id, 1);
    EXPECT_EQ(o.FavMaterials.size(), 2u);
    EXPECT_EQ(o.FavGeometries[1].Id, 1);

    o.Clear();
    EXPECT_EQ(o.NumVoxels(), 0);
    EXPECT_EQ(o.Palette.size(), 1u);
    EXPECT_EQ(o.DisplayEntries.size(), 1u);

    std::string err;
    // 1e5 × 1e5 × 1e3 = 1e13 voxels is refused with this message, and the document stays empty.
    EXPECT_FALSE(o.InitDocument(1.0, 100000, 100000, 1000, &err));
    EXPECT_EQ(err, "Insufficient memory. Reduce model size.");
    EXPECT_EQ(o.NumVoxels(), 0);
}

TEST(Object, MaterialNamesAndLimits)
{
    CVX_Object o;
    const char* expected[] = {"Steel", "Steel1", "Steel2"};
    for (const char* name : expected) {
        // Repeated names get a numeric suffix: Steel, Steel1, Steel2.
        int i = o.AddMaterial("Steel");
        ASSERT_GE(i, 1);
        EXPECT_EQ(o.Palette[static_cast<size_t>(i)].Name, name);
    }
    // The suffix is appended to the given name, so asking for Steel1 again yields Steel11.
    EXPECT_EQ(o.Palette[static_cast<size_t>(o.AddMaterial("Steel1"))].Name, "Steel11");
    EXPECT_TRUE(o.MaterialNameExists("Steel2"));
    // Name lookup is case-sensitive.
    EXPECT_FALSE(o.MaterialNameExists("steel2"));

    for (const char* bad : {" ", ""}) {
        std::string err;
        // Blank and whitespace-only names are refused with the same message.
        EXPECT_EQ(o.AddMaterial(bad, 1, 0.3, &err), -1);
        EXPECT_EQ(err, "Invalid material Name\n");
    }

    CVX_Material dither;
    dither.Name = "Mix";
    dither.MatType = CVX_Material::DITHER;
    EXPECT_EQ(o.Palette[static_cast<size_t>(o.AddMaterial(dither, true))].MatType, CVX_Material::BASIC);
    EXPECT_EQ(o.Palette[static_cast<size_t>(o.AddMaterial(dither, false))].MatType, CVX_Material::DITHER);

    // Stiffness and Poisson's ratio come from the arguments; density and the two friction values
    // take the defaults checked below.
    int i = o.AddMaterial("Rubber", 5e5, 0.49);
    const CVX_Material& r = o.Palette[static_cast<size_t>(i)];
    EXPECT_EQ(r.Elastic_Mod, 5e5);
    EXPECT_EQ(r.Poissons_Ratio, 0.49);
    EXPECT_EQ(r.Density, 1.0);
    EXPECT_EQ(r.uStatic, 1.0);
    EXPECT_EQ(r.uDynamic, 0.5);

    while (o.Palette.size() < 256) ASSERT_GE(o.AddMaterial("M"), 0);
    // The palette stops at 256 rows, indices 0 to 255.
    std::string err;
    EXPECT_EQ(o.AddMaterial("M", 1, 0.3, &err), -1);
    EXPECT_EQ(err, "Maximum number of materials reached!");
    EXPECT_EQ(o.Palette.size(), 256u);
}

TEST_F(Palette, VoxelValueAccess)
{
    EXPECT_TRUE(Obj.SetVoxelValue(0, 4));
    // Values are limited by the number of display entries, five here.
    EXPECT_FALSE(Obj.SetVoxelValue(0, 5));  // only identifiers 0..4 exist
    EXPECT_FALSE(Obj.SetVoxelValue(0, -1));
    EXPECT_FALSE(Obj.SetVoxelValue(-1, 1));
    EXPECT_FALSE(Obj.SetVoxelValue(Obj.NumVoxels(), 1));
    EXPECT_EQ(Obj.VoxelValue(0), 4);
    EXPECT_EQ(Obj.VoxelValue(-1), -1);
    EXPECT_EQ(Obj.VoxelValue(Obj.NumVoxels()), -1);

    // With more display entries than a byte holds, 256 would wrap to 0.
    while (Obj.DisplayEntries.size() < 300) Obj.AddDisplayEntry("x", static_cast<int>(Obj.DisplayEntries.size()), 0, 0, 0);
    // With 300 display entries, 255 is still the largest value accepted.
    EXPECT_TRUE(Obj.SetVoxelValue(0, 255));
    EXPECT_FALSE(Obj.SetVoxelValue(0, 256));
    EXPECT_EQ(Obj.VoxelValue(0), 255);
}

TEST_F(Palette, StructurePatternWithOffsetAndRotation)
{
    Fill(3);
    for (int i = 0; i < Obj.NumVoxels(); i++) {
        int x = Obj.IndexToXYZ(i).x;
        // Each voxel takes the block cell at x mod 2: A at even x, B at odd x.
        EXPECT_EQ(Obj.ResolveLeafMaterial(i), x % 2 == 0 ? 1 : 2) << i;
    }
    // X_Offset shifts the block lookup by one cell, swapping A and B.
    Mat(3).X_Offset = 1;
    for (int i = 0; i < Obj.NumVoxels(); i++)
        EXPECT_EQ(Obj.ResolveLeafMaterial(i), Obj.IndexToXYZ(i).x % 2 == 0 ? 2 : 1) << i;

    // A half turn about z maps x to -x-1: negative, yet inside the block.
    Mat(3).X_Offset = 0;
    Mat(3).StructRotateAxis = 2;
    Mat(3).StructRotateAmount = 2;
    // Half turn: (0,1,1) becomes (−1,−2,1), which wraps into the 2 × 1 × 1 block as (1,0,0), so
    // cell 1 gives B.
    int x = 0, y = 1, z = 1;
    EXPECT_EQ(Obj.ResolveStep(x, y, z, 3), 2);
    EXPECT_EQ(x, 1);  // -1 wrapped into the 2-wide block
    EXPECT_EQ(y, 0);
    EXPECT_EQ(z, 0);
    // A quarter turn about x: (x, z, ~y); y = 1 becomes z = -2.
    Mat(3).StructRotateAxis = 0;
    Mat(3).StructRotateAmount = 1;
    // With y = 1, z becomes −2 and wraps to 0, while x = 3 wraps to 1, so cell 1 gives B again.
    x = 3; y = 1; z = 0;
    EXPECT_EQ(Obj.ResolveStep(x, y, z, 3), 2);
    EXPECT_EQ(x, 1);
    // Unknown axis or amount leaves the coordinates unrotated.
    Mat(3).StructRotateAxis = 5;
    // x = 2 wraps to cell 0, which gives A.
    x = 2; y = 0; z = 0;
    EXPECT_EQ(Obj.ResolveStep(x, y, z, 3), 1);
}

TEST_F(Palette, DitherSharesAndDeterminism)
{
    // A 20 × 20 × 5 grid gives 2000 voxels, enough for the share checks below.
    Obj.Structure.Resize(20, 20, 5);
    Fill(4);
    Mat(4).PercIndex1 = 0;
    // With PercIndex1 at 0, RandIndex2 (B) is always chosen.
    for (int i = 0; i < Obj.NumVoxels(); i++) ASSERT_EQ(Obj.ResolveLeafMaterial(i), 2);

    Mat(4).PercIndex1 = 0.5;
    std::vector<int> forward, backward(static_cast<size_t>(Obj.NumVoxels()));
    for (int i = 0; i < Obj.NumVoxels(); i++) forward.push_back(Obj.ResolveLeafMaterial(i));
    for (int i = Obj.NumVoxels() - 1; i >= 0; i--) backward[static_cast<size_t>(i)] = Obj.ResolveLeafMaterial(i);
    // Forward and backward scans agree, so each voxel's choice depends only on its position.
    EXPECT_EQ(forward, backward);
    int ones = static_cast<int>(std::count(forward.begin(), forward.end(), 1));
    EXPECT_GT(ones, Obj.NumVoxels() * 35 / 100);
    EXPECT_LT(ones, Obj.NumVoxels() * 65 / 100);
    // With true the count is of resolved leaves; with false it is of stored values.
    EXPECT_EQ(Obj.CountVoxelsOf(1, true), ones);
    EXPECT_EQ(Obj.CountVoxelsOf(2, true), Obj.NumVoxels() - ones);
    EXPECT_EQ(Obj.CountVoxelsOf(4, false), Obj.NumVoxels());
    EXPECT_EQ(Obj.LeafMaterialCount(), 2);
}

TEST_F(Palette, ResolutionEndsOnCyclesAndBadBlocks)
{
    Fill(3);
    // At odd x S now points back to itself.
    Mat(3).Structure->SetValue(1, 3);  // S contains itself at odd x
    EXPECT_EQ(Obj.ResolveLeafMaterial(Obj.IndexOf(0, 0, 0)), 1);
    EXPECT_EQ(Obj.ResolveLeafMaterial(Obj.IndexOf(1, 0, 0)), 3);  // fixed point: S at its own place

    // Two structures that send each other back and forth never settle.
    CVX_Material t(Mat(3));
    t.Name = "T";
    t.Structure->SetValue(0, 3);
    t.Structure->SetValue(1, 3);
    // T has no display entry; S and T point to each other, so resolution bounces between them
    // without reaching a leaf and yields 0.
    int ti = Obj.AddMaterial(t, false);
    Mat(3).Structure->SetValue(0, ti);
    Mat(3).Structure->SetValue(1, ti);
    Mat(3).X_Offset = 1;
    Obj.DisplayEntries[3].MatIndex = 3;
    EXPECT_EQ(Obj.ResolveLeafMaterial(Obj.IndexOf(1, 0, 0)), 0);

    // A block without extent resolves to nothing instead of dividing by zero.
    Mat(3).Structure->Resize(0, 1, 1);
    // With a zero-width block, resolving gives 0 before any division by the width.
    int x = 1, y = 0, z = 0;
    EXPECT_EQ(Obj.ResolveStep(x, y, z, 3), 0);
    Mat(3).Structure.reset();
    EXPECT_EQ(Obj.ResolveStep(x, y, z, 3), 3);  // no block at all: it is its own leaf

    // Erase, an index past the palette and an EXTERNAL material all resolve to 0.
    EXPECT_EQ(Obj.ResolveStep(x, y, z, 0), 0);
    EXPECT_EQ(Obj.ResolveStep(x, y, z, 99), 0);
    EXPECT_EQ(Obj.ResolveLeafMaterial(-1), 0);
    Mat(1).MatType = CVX_Material::EXTERNAL;
    EXPECT_EQ(Obj.ResolveStep(x, y, z, 1), 0);
}

TEST_F(Palette, HiddenMaterialsHideTheirVoxels)
{
    Fill(4);
    Mat(4).PercIndex1 = 0;  // always B
    bool visible = false;
    // visible turns false if any material on the way is hidden, whether the leaf B or the dither D
    // above it.
    EXPECT_EQ(Obj.ResolveLeafMaterial(0, &visible), 2);
    EXPECT_TRUE(visible);
    Mat(2).Visible = false;
    EXPECT_EQ(Obj.ResolveLeafMaterial(0, &visible), 2);
    EXPECT_FALSE(visible);
    Mat(2).Visible = true;
    Mat(4).Visible = false;
    EXPECT_EQ(Obj.ResolveLeafMaterial(0, &visible), 2);
    EXPECT_FALSE(visible);
}

TEST_F(Palette, ContainsMaterial)
{
    Mat(4).RandIndex1 = 3;  // D = dither of S and B; S holds A and B
    // A material counts as containing itself.
    EXPECT_TRUE(Obj.ContainsMaterial(3, 3));
    EXPECT_TRUE(Obj.ContainsMaterial(3, 1));
    EXPECT_TRUE(Obj.ContainsMaterial(4, 1));  // through S
    EXPECT_TRUE(Obj.ContainsMaterial(4, 3));
    EXPECT_FALSE(Obj.ContainsMaterial(1, 3));
    // S holds only A and B, so it does not contain D.
    EXPECT_FALSE(Obj.ContainsMaterial(3, 4));
    EXPECT_FALSE(Obj.ContainsMaterial(-1, 1));
    EXPECT_FALSE(Obj.ContainsMaterial(4, 9));

    // A chain of dithers that each use the next twice and the last one
    // itself: answered at once instead of walking 2^100 paths.
    CVX_Object o;
    // Each of the 120 dithers uses the next one twice, and the last uses itself.
    int first = static_cast<int>(o.Palette.size());
    for (int k = 0; k < 120; k++) {
        CVX_Material d;
        d.Name = "Chain";
        d.MatType = CVX_Material::DITHER;
        d.RandIndex1 = d.RandIndex2 = first + k + 1;
        o.AddMaterial(d, false);
    }
    o.Palette.back().RandIndex1 = o.Palette.back().RandIndex2 = static_cast<int>(o.Palette.size()) - 1;
    o.AddMaterial("Leaf");
    int leaf = static_cast<int>(o.Palette.size()) - 1;
    // Leaf is added after the chain and no dither refers to it.
    EXPECT_FALSE(o.ContainsMaterial(first, leaf));
    EXPECT_TRUE(o.ContainsMaterial(first, first + 50));
    // The search stops 100 levels down, so a material 119 steps down the chain is not found.
    EXPECT_FALSE(o.ContainsMaterial(first, first + 119));  // deeper than 100 levels
}

TEST_F(Palette, DeleteMaterialRenumbersEverything)
{
    Fill(0);
    Obj.SetVoxelValue(0, 1);
    Obj.SetVoxelValue(1, 2);
    Obj.SetVoxelValue(2, 3);
    Obj.SetVoxelValue(3, 4);
    // S now holds B and D, and D mixes S and B.
    Mat(3).Structure->SetValue(0, 2);
    Mat(3).Structure->SetValue(1, 4);
    Mat(4).RandIndex1 = 3;
    Mat(4).RandIndex2 = 2;

    std::string err;
    CVX_Object before = Obj;
    // Erase cannot be deleted, and nothing in the palette or grid changes.
    EXPECT_FALSE(Obj.DeleteMaterial(0, false, &err));
    EXPECT_EQ(err, "Cannot delete Null material\n");
    EXPECT_EQ(Obj.Palette.size(), before.Palette.size());
    EXPECT_EQ(Obj.Structure.Data, before.Structure.Data);

    err.clear();
    // Deleting B: voxels holding 2 become 0 and higher values shift down by one; references shift
    // the same way, so S's {2,4} becomes {0,3} and D's {3,2} becomes {2,0}.
    ASSERT_TRUE(Obj.DeleteMaterial(2, false, &err));
    EXPECT_EQ(err, "");
    EXPECT_EQ(Obj.VoxelValue(0), 1);
    EXPECT_EQ(Obj.VoxelValue(1), 0);
    EXPECT_EQ(Obj.VoxelValue(2), 2);
    EXPECT_EQ(Obj.VoxelValue(3), 3);
    ASSERT_EQ(Obj.Palette.size(), 4u);
    EXPECT_EQ(Mat(2).Name, "S");
    EXPECT_EQ(Mat(2).Structure->Data, (std::vector<unsigned char>{0, 3}));
    EXPECT_EQ(Mat(3).RandIndex1, 2);
    EXPECT_EQ(Mat(3).RandIndex2, 0);
    // Display entries stay parallel to the palette.
    ASSERT_EQ(Obj.DisplayEntries.size(), 4u);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(Obj.DisplayEntries[static_cast<size_t>(i)].Id, i);
        EXPECT_EQ(Obj.DisplayEntries[static_cast<size_t>(i)].MatIndex, i);
    }
    EXPECT_EQ(Obj.DisplayEntries[2].Name, "S");
    EXPECT_EQ(Obj.ResolveLeafMaterial(2), 0);  // the cells of S that held B are empty now

    err.clear();
    EXPECT_FALSE(Obj.DeleteMaterial(9, false, &err));
    EXPECT_EQ(err, "Invalid material to replace\n");
    err.clear();
    EXPECT_FALSE(Obj.SubstituteMaterial(1, 9, false, &err));
    EXPECT_EQ(err, "Invalid material to replace to\n");
    // Substituting a material with itself leaves the palette size unchanged.
    EXPECT_TRUE(Obj.SubstituteMaterial(1, 1, true));
    EXPECT_EQ(Obj.Palette.size(), 4u);
    // Replacing Erase with A fills every empty voxel, yet row 0 stays.
    EXPECT_TRUE(Obj.SubstituteMaterial(0, 1, true));  // never removes Erase
    EXPECT_EQ(Obj.Palette.size(), 4u);
    EXPECT_EQ(Obj.FilledVoxelCount(), Obj.NumVoxels());
}

TEST_F(Palette, FlattenMaterial)
{
    std::string err;
    // Basic materials and indices past the palette are refused with the same message.
    EXPECT_FALSE(Obj.FlattenMaterial(1, &err));
    EXPECT_EQ(err, "Cannot Flatten a non-compound material\n");
    err.clear();
    EXPECT_FALSE(Obj.FlattenMaterial(7, &err));
    EXPECT_EQ(err, "Cannot Flatten a non-compound material\n");

    Obj.AddMaterial("C");  // 5
    Obj.AddDisplayEntry("C", 5, 0, 0, 0);
    // D now mixes A (1) and C (5).
    Mat(4).RandIndex2 = 5;
    Obj.Structure.Resize(10, 10, 2);
    Fill(4);
    Obj.SetVoxelValue(0, 2);
    Obj.SetVoxelValue(1, 3);
    err.clear();
    // Flattening stores each voxel's resolved leaf in place of D, and the voxels holding B and S
    // keep their values.
    ASSERT_TRUE(Obj.FlattenMaterial(4, &err));
    EXPECT_EQ(err, "");
    EXPECT_EQ(Obj.VoxelValue(0), 2);
    EXPECT_EQ(Obj.VoxelValue(1), 3);
    int n1 = 0, n5 = 0;
    for (int i = 2; i < Obj.NumVoxels(); i++) {
        int v = Obj.VoxelValue(i);
        ASSERT_TRUE(v == 1 || v == 5) << v;
        (v == 1 ? n1 : n5)++;
    }
    EXPECT_GT(n1, 0);
    EXPECT_GT(n5, 0);

    // Deleting with Flatten keeps the look of a compound material.
    Fill(3);
    std::vector<int> leaves;
    for (int i = 0; i < Obj.NumVoxels(); i++) leaves.push_back(Obj.ResolveLeafMaterial(i));
    // With flatten on, each S voxel takes its leaf A or B before S is removed; both have indices
    // below 3, so no renumbering alters them.
    ASSERT_TRUE(Obj.DeleteMaterial(3, true));
    for (int i = 0; i < Obj.NumVoxels(); i++) ASSERT_EQ(Obj.VoxelValue(i), leaves[static_cast<size_t>(i)]);
}

TEST(ObjectInfo, BlockTexts)
{
    CVX_Object o;
    o.InitDocument(0.001, 10, 10, 10);
    o.Palette[1].Density = 1000;
    for (int i = 0; i < o.NumVoxels(); i++) o.SetVoxelValue(i, 1);
    // 1 mm voxels make a 10 mm cube; density 1000 × 1e-6 m³ = 1e-3 kg = 1 g; the six 100 mm² faces
    // give 600 mm².
    EXPECT_EQ(o.DocumentInfo(),
              "Total Voxels: 1000\n"
              "  Default: 1000\n"
              "Size: (10mm,10mm,10mm)\n"
              "Volume: 1e+03mm^3, Weight: 1g\n"
              "Surface Area: 600mm^2\n");
    // Index 123 matches x + 10y + 100z, and the location is the cell centre in millimetres.
    EXPECT_EQ(o.VoxelInfo(o.IndexOf(3, 2, 1)),
              "Voxel: 123\n"
              "Index: (3,2,1)\n"
              "Location: (3.5,2.5,1.5)mm\n"
              "Top Material: Default\n"
              "Leaf Material: Default\n");
    EXPECT_EQ(o.VoxelInfo(-1), "");
    EXPECT_EQ(o.VoxelInfo(o.NumVoxels()), "");
    EXPECT_EQ(MeshInfo(o), "Number of triangles: 0\nSize: (0mm,0mm,0mm)\n");
    // Sizes are truncated, not rounded: 1.9 prints as 1 and 3.99 as 3.
    EXPECT_EQ(CVX_Object::MeshInfo(12, Vec3D<>(1.9, 20.2, 3.99)), "Number of triangles: 12\nSize: (1mm,20mm,3mm)\n");
}

TEST(ObjectInfo, SurfaceAreaCountsExposedFaces)
{
    struct Case { std::vector<Vec3D<int>> filled; const char* area; };
    // Each face exposed to empty space or the grid edge adds 1 mm²: one voxel gives 6, face
    // neighbours share one face and give 10, diagonal ones share none and give 12, and a column of
    // three gives 14.
    const Case cases[] = {
        {{{1, 1, 1}}, "6"},
        {{{0, 0, 0}}, "6"},
        {{{0, 0, 0}, {1, 0, 0}}, "10"},
        {{{0, 0, 0}, {1, 1, 0}}, "12"},
        {{{1, 1, 0}, {1, 1, 1}, {1, 1, 2}}, "14"},
    };
    for (const Case& c : cases) {
        CVX_Object o;
        o.InitDocument(0.001, 3, 3, 3);
        for (const Vec3D<int>& p : c.filled) o.SetVoxelValue(o.IndexOf(p.x, p.y, p.z), 1);
        std::string info = o.DocumentInfo();
        EXPECT_NE(info.find(std::string("Surface Area: ") + c.area + "mm^2\n"), std::string::npos) << info;
    }
}

TEST(ObjectInfo, ValuesWithoutPropertyRecordsAreNotRead)
{
    // As read from a FAV file: more voxel types than property records.
    CVX_Object o;
    o.InitDocument(0.001, 2, 1, 1);
    // Display entry 2 has no palette row of its own and is linked to row 1 through MatIndex.
    o.AddDisplayEntry("Extra", 2, 0, 1, 0);
    o.DisplayEntries[2].MatIndex = 1;
    o.Palette[1].Density = 1000;
    ASSERT_TRUE(o.SetVoxelValue(0, 2));
    ASSERT_TRUE(o.SetVoxelValue(1, 1));
    std::string doc = o.DocumentInfo();
    EXPECT_NE(doc.find("Total Voxels: 2\n"), std::string::npos);
    // both weigh through their display entries' link to record 1
    EXPECT_NE(doc.find("Weight: 0.002g\n"), std::string::npos) << doc;
    // No palette row 2 exists, so the top name is empty, while the leaf goes through MatIndex to
    // Default.
    EXPECT_EQ(o.VoxelInfo(0).substr(o.VoxelInfo(0).find("Top")), "Top Material: \nLeaf Material: Default\n");
}

TEST(Object, CopiesAreIndependent)
{
    CVX_Object a;
    a.InitDocument(0.001, 2, 2, 2);
    CVX_Material s;
    s.Name = "S";
    s.SetMatType(CVX_Material::STRUCTURE);
    a.AddMaterial(s, false);
    // The copy must hold its own structure blocks and voxel values.
    CVX_Object b = a;
    b.Palette[2].Structure->SetValue(0, 1);
    b.SetVoxelValue(0, 1);
    EXPECT_EQ(a.Palette[2].Structure->GetValue(0), 0);
    EXPECT_EQ(a.VoxelValue(0), 0);
}
