/*
 * Checks the material class in isolation: the dither hash, copying, type and model setters, and
 * the stress-strain table setter. The hash is a pure function of its arguments and gives the same
 * value whatever was called before. A copied material gets its own structure block, and the type
 * and model setters ignore values they do not accept. The table setter either derives the modulus,
 * failure and yield figures or refuses the input with a message and changes nothing.
 */
#include <gtest/gtest.h>

#include "core/model/VX_Material.h"

TEST(Material, DitherHashIsBitExact)
{
    // Reference values worked out independently from the hash definition.
    struct Case { int x, y, z, n; double h; };
    // The expected values are matched with EXPECT_DOUBLE_EQ, which allows only a few units in the
    // last place, so any change to the hash's arithmetic fails here.
    const Case cases[] = {
        {0, 0, 0, 0, 0.5460535223935855},
        {1, 2, 3, 3, 0.734838627217067},
        {-5, 7, 100, 510, 0.06051644754142418},
        {12, 0, 4, -20, 0.8571760900917408},  // fewer than one round still runs one
    };
    // The streamed fields print run together with no separators; they only mark which case failed.
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(DitherHash(c.x, c.y, c.z, c.n), c.h) << c.x << c.y << c.z << c.n;
    // Same position, same value, whatever ran before.
    double first = DitherHash(3, 4, 5, 2);
    // These results are discarded on purpose: if the hash kept any state between calls, the repeat
    // below would differ from the first call.
    for (int i = 0; i < 50; i++) DitherHash(i, -i, 2 * i, i);
    EXPECT_EQ(DitherHash(3, 4, 5, 2), first);
    // A damaged document's huge index sum must not stall resolution.
    double h = DitherHash(1, 1, 1, 2000000000);
    EXPECT_GE(h, 0.0);
    EXPECT_LE(h, 1.0);
}

TEST(Material, CopyOwnsItsOwnStructure)
{
    CVX_Material a;
    a.Name = "Block";
    a.SetMatType(CVX_Material::STRUCTURE);
    // Switching to STRUCTURE creates the block, which starts with 8 cells.
    ASSERT_TRUE(a.Structure);
    EXPECT_EQ(a.Structure->NumVoxels, 8);
    a.Structure->SetValue(0, 3);

    CVX_Material b(a);
    // If copying shared the block, a's cell 0 would read 5 here, or its cell 1 would read 6 after
    // the assignment.
    b.Structure->SetValue(0, 5);
    CVX_Material c;
    c = a;
    c.Structure->SetValue(1, 6);
    EXPECT_EQ(a.Structure->GetValue(0), 3);
    EXPECT_EQ(a.Structure->GetValue(1), 0);
    EXPECT_EQ(b.Name, "Block");
    EXPECT_EQ(b.MatType, CVX_Material::STRUCTURE);
}

TEST(Material, TypeAndModelChanges)
{
    CVX_Material m;
    m.SetMatType(CVX_Material::STRUCTURE);
    m.Structure->SetValue(2, 1);
    // Leaving STRUCTURE keeps the block, so the change back below still finds cell 2 holding 1.
    m.SetMatType(CVX_Material::BASIC);
    ASSERT_TRUE(m.Structure);  // kept for a change back
    m.SetMatType(CVX_Material::STRUCTURE);
    EXPECT_EQ(m.Structure->GetValue(2), 1);
    // EXTERNAL and the out-of-range 7 are both ignored, so the type is still STRUCTURE afterwards.
    m.SetMatType(CVX_Material::EXTERNAL);  // legacy type cannot be chosen
    m.SetMatType(7);
    EXPECT_EQ(m.MatType, CVX_Material::STRUCTURE);
    m.SetMatType(CVX_Material::DITHER);
    EXPECT_EQ(m.MatType, CVX_Material::DITHER);

    m.SetMatModel(CVX_Material::MDL_DATA);
    // 4 and -1 are out of range and are ignored, leaving MDL_DATA.
    m.SetMatModel(4);
    m.SetMatModel(-1);
    EXPECT_EQ(m.MatModel, CVX_Material::MDL_DATA);
}

TEST(Material, StressStrainTableGivesModulusAndOffsetYield)
{
    CVX_Material m;
    std::string err;
    ASSERT_TRUE(m.SetSSData({0, 0.01, 0.02}, {0, 1e6, 1.5e6}, &err));
    EXPECT_EQ(err, "");
    EXPECT_DOUBLE_EQ(m.Elastic_Mod, 1e8);
    EXPECT_DOUBLE_EQ(m.Plastic_Mod, 1e8);
    EXPECT_DOUBLE_EQ(m.Fail_Strain, 0.02);
    EXPECT_EQ(m.Fail_Stress, 0);
    EXPECT_EQ(m.FailModel, 1);
    EXPECT_NEAR(m.Yield_Stress, 1.2e6, 1e-6);

    // A straight line never crosses the offset line: yield is the last stress.
    ASSERT_TRUE(m.SetSSData({0, 0.01, 0.02}, {0, 1e6, 2e6}));
    // The second table has one slope throughout, so no crossing exists and yield falls back to the
    // last stress.
    EXPECT_DOUBLE_EQ(m.Yield_Stress, 2e6);
}

TEST(Material, InvalidTablesAreRefusedWithoutChanges)
{
    struct Case { std::vector<double> strain, stress; const char* message; };
    // Messages are compared verbatim, so their wording must stay in step with the setter.
    const Case cases[] = {
        {{}, {0, 1}, "Error: Zero length stress or strain vector."},
        {{0}, {0}, "Error: Need more than one point in series!"},
        {{0, 0.1}, {0, 1, 2}, "Error: Strain and stress vectors are unqual length!"},
        {{0.001, 0.1}, {0, 1}, "Error: Initial point in series must be zero stress, zero strain."},
        {{0, 0.01, 0.01}, {0, 1, 2}, "Error: strain values must be in increasing order from zero without repeated values."},
        {{0, 0.02, 0.01}, {0, 1, 2}, "Error: strain values must be in increasing order from zero without repeated values."},
    };
    for (const Case& c : cases) {
        CVX_Material m;
        // Known values are set first so any partial write by a refused call would show.
        m.StrainData = {0, 0.5};
        m.StressData = {0, 7};
        m.Elastic_Mod = 5;
        m.Yield_Stress = 6;
        std::string err;
        EXPECT_FALSE(m.SetSSData(c.strain, c.stress, &err));
        EXPECT_EQ(err, c.message);
        // the previous table stays: a bad file never replaces a good one
        EXPECT_EQ(m.StrainData, std::vector<double>({0, 0.5}));
        EXPECT_EQ(m.StressData, std::vector<double>({0, 7}));
        EXPECT_EQ(m.Elastic_Mod, 5);
        EXPECT_EQ(m.Yield_Stress, 6);
        // FailModel keeps its default of 0 because the refused table never sets it.
        EXPECT_EQ(m.FailModel, 0);
    }
}
