/*
 * Unit tests for CVX_Environment. They cover reading boundary-condition regions in the current and
 * older list forms, reading the gravity and thermal sections, pushing the current temperature into
 * a palette, counting the voxels a region touches, the view helpers, pruning voxels not joined to
 * a support, and BCX save and load. The last test checks that the environment, the FEA and the
 * simulator agree on which voxels a region holds. The helpers build a 4 x 4 x 4 cube, wrap region
 * XML, parse an Environment body and list each region's DofFixed. Each test sets pObj before any
 * call that reads voxels.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>

#include "core/environment/VX_Environment.h"
#include "core/fea/VX_FEA.h"
#include "core/model/VX_Object.h"
#include "core/model/XmlTree.h"
#include "core/sim/VX_Sim.h"

namespace {

// 4 x 4 x 4 voxels of 1 m: workspace fractions are quarters, exact in binary.
CVX_Object Cube4(bool Filled)
{
    CVX_Object o;
    // A pitch of 1 and four sites per axis make the workspace 4 m a side, so one voxel layer is
    // 0.25 of it.
    o.InitDocument(1.0, 4, 4, 4);
    if (Filled)
        for (int i = 0; i < o.NumVoxels(); ++i) o.SetVoxelValue(i, 1);
    return o;
}

// Every region gets a unit-size box of the given PrimType; Extra is spliced in before the closing
// tag so cases can add DofFixed or Fixed.
std::string Region(int Type, const char* Extra = "")
{
    return "<FRegion><PrimType>" + std::to_string(Type) + "</PrimType><dX>1</dX><dY>1</dY><dZ>1</dZ>" + Extra +
           "</FRegion>";
}

bool ReadEnv(CVX_Environment& e, const std::string& Body, std::string* Error = nullptr)
{
    CXmlTree x;
    // Malformed XML returns false before ReadXML runs, so the environment is not touched at all in
    // that case.
    if (!x.FromString("<Environment>" + Body + "</Environment>")) return false;
    return e.ReadXML(x, Error);
}

std::vector<int> Dofs(const CVX_Environment& e)
{
    // DofFixed values are collected in region order, so cases compare whole lists, order included.
    std::vector<int> d;
    for (const CVX_FRegion& r : e.Regions) d.push_back(r.DofFixed);
    return d;
}

}  // namespace

TEST(Environment, RegionListForms)
{
    struct Case {
        const char* Name;
        std::string Body;
        std::vector<int> Dofs;
    };
    // 63 is the DofFixed of a fully fixed region and 0 that of a forced one. Expected lists show
    // the current form overriding the older one, stated counts being clipped to the regions
    // present (2000000000 reads one, -3 reads none), and only PrimType 3 surviving among the
    // shape-less or out-of-range types.
    const Case cases[] = {
        {"current form", "<Boundary_Conditions><NumBCs>2</NumBCs>" + Region(0, "<DofFixed>63</DofFixed>") +
                             Region(2, "<DofFixed>1</DofFixed>") + "</Boundary_Conditions>",
         {63, 1}},
        {"older form, fixed then forced",
         "<Forced_Regions><NumForced>1</NumForced>" + Region(1) + "</Forced_Regions><Fixed_Regions><NumFixed>2</NumFixed>" +
             Region(0, "<Fixed>1</Fixed>") + Region(0, "<Fixed>1</Fixed>") + "</Fixed_Regions>",
         {63, 63, 0}},
        {"both forms: only the current one",
         "<Fixed_Regions><NumFixed>1</NumFixed>" + Region(0, "<Fixed>1</Fixed>") +
             "</Fixed_Regions><Boundary_Conditions><NumBCs>1</NumBCs>" + Region(0, "<DofFixed>4</DofFixed>") +
             "</Boundary_Conditions>",
         {4}},
        {"count larger than the regions present",
         "<Boundary_Conditions><NumBCs>2000000000</NumBCs>" + Region(0, "<DofFixed>2</DofFixed>") +
             "</Boundary_Conditions>",
         {2}},
        {"count smaller than the regions present",
         "<Boundary_Conditions><NumBCs>1</NumBCs>" + Region(0, "<DofFixed>2</DofFixed>") +
             Region(0, "<DofFixed>3</DofFixed>") + "</Boundary_Conditions>",
         {2}},
        {"negative count", "<Boundary_Conditions><NumBCs>-3</NumBCs>" + Region(0) + "</Boundary_Conditions>", {}},
        {"regions without a shape are dropped",
         "<Boundary_Conditions><NumBCs>4</NumBCs>" + Region(7, "<DofFixed>1</DofFixed>") +
             "<FRegion><DofFixed>2</DofFixed></FRegion>" + Region(3, "<DofFixed>3</DofFixed>") +
             Region(-1, "<DofFixed>4</DofFixed>") + "</Boundary_Conditions>",
         {3}},
    };
    for (const Case& c : cases) {
        CVX_Environment e;
        e.AddFixedRegion({0, 0, 0}, {1, 1, 1}, 9);  // replaced by every read
        // a section after the regions shows that the reader left them cleanly
        ASSERT_TRUE(ReadEnv(e, c.Body + "<Gravity><GravAcc>-1.5</GravAcc></Gravity>")) << c.Name;
        EXPECT_EQ(Dofs(e), c.Dofs) << c.Name;
        EXPECT_EQ(e.GravAcc, -1.5) << c.Name;
        // No region without a primitive may survive a read, whichever form it came from.
        for (const CVX_FRegion& r : e.Regions) EXPECT_TRUE(r.Prim) << c.Name;
    }
}

TEST(Environment, GravityAndThermalSections)
{
    CVX_Environment e;
    // Non-default values set before reading, so a read that skips a section is seen to leave them
    // alone.
    e.GravAcc = -3;
    e.TempBase = 40;
    e.TempPeriod = 2;
    // absent sections keep their values
    ASSERT_TRUE(ReadEnv(e, ""));
    EXPECT_EQ(e.GravAcc, -3);
    // Never set here, so true is the constructed default that an absent Gravity section keeps.
    EXPECT_TRUE(e.GravEnabled);
    EXPECT_EQ(e.TempBase, 40);
    EXPECT_EQ(e.TempPeriod, 2);

    // present but empty sections take the reading defaults
    ASSERT_TRUE(ReadEnv(e, "<Gravity/><Thermal/>"));
    EXPECT_FALSE(e.GravEnabled);
    EXPECT_EQ(e.GravAcc, -9.81);
    EXPECT_FALSE(e.FloorEnabled);
    EXPECT_FALSE(e.TempEnabled);
    EXPECT_FALSE(e.VaryTempEnabled);
    EXPECT_EQ(e.TempBase, 25);
    EXPECT_EQ(e.TempAmplitude, 0);
    EXPECT_EQ(e.TempPeriod, 0.1);

    // the older absolute peak temperature becomes the swing over the base
    ASSERT_TRUE(ReadEnv(e, "<Thermal><TempAmp>35</TempAmp><TempBase>25</TempBase></Thermal>"));
    // The older TempAmp of 35 over a base of 25 becomes an amplitude of 35 - 25 = 10.
    EXPECT_EQ(e.TempAmplitude, 10);
    EXPECT_EQ(e.CurTemp, 25);
    // When both are given, the explicit TempAmplitude of 3 wins over the one derived from TempAmp.
    ASSERT_TRUE(ReadEnv(e, "<Thermal><TempAmp>35</TempAmp><TempAmplitude>3</TempAmplitude></Thermal>"));
    EXPECT_EQ(e.TempAmplitude, 3);
}

TEST(Environment, UpdateCurTemp)
{
    CVX_Object o = Cube4(false);
    o.AddMaterial("Second");
    ASSERT_GE(o.Palette.size(), 2u);
    o.Palette[1].MaterialTempPhase = 1.0;  // ignored while the temperature is steady
    CVX_Environment e;
    e.pObj = &o;
    e.TempBase = 25;
    e.TempAmplitude = 10;
    // With VaryTempEnabled off, the temperature is base plus amplitude, 25 + 10 = 35, at any time.
    // Every material gets it, whatever its phase.
    for (double t : {0.0, 0.37, 12.5}) {
        EXPECT_EQ(e.UpdateCurTemp(t), 35);
        for (const CVX_Material& m : o.Palette) EXPECT_EQ(m.CurMatTemp, 35);
    }

    e.VaryTempEnabled = true;
    e.TempPeriod = 2;
    // 25 + 10 * sin(2*pi*0.5/2) = 25 + 10 * sin(pi/2) = 35.
    EXPECT_NEAR(e.UpdateCurTemp(0.5), 35, 1e-6);  // a quarter period
    EXPECT_NEAR(e.CurTemp, 35, 1e-6);
    EXPECT_NEAR(o.Palette[0].CurMatTemp, 35, 1e-6);
    // The second material's phase of 1.0 is added inside the sine, after the time term of pi/2.
    EXPECT_NEAR(o.Palette[1].CurMatTemp, 25 + 10 * std::sin(std::acos(-1.0) / 2 + 1.0), 1e-5);

    // another object's materials, ours untouched
    CVX_Object other = Cube4(false);
    // At t = 1.5 the time term is 3*pi/2, so 25 + 10 * (-1) = 15. It lands on the passed object's
    // palette instead of pObj's.
    EXPECT_NEAR(e.UpdateCurTemp(1.5, &other), 15, 1e-6);
    EXPECT_NEAR(other.Palette[0].CurMatTemp, 15, 1e-6);
    EXPECT_NEAR(o.Palette[0].CurMatTemp, 35, 1e-6);

    // no period: nothing changes
    e.TempPeriod = 0;
    // A zero period returns 0 and leaves CurTemp at the previous 15 and the palette at 35.
    EXPECT_EQ(e.UpdateCurTemp(0.25), 0);
    EXPECT_NEAR(e.CurTemp, 15, 1e-6);
    EXPECT_NEAR(o.Palette[0].CurMatTemp, 35, 1e-6);
}

TEST(Environment, TouchingCounts)
{
    CVX_Object o = Cube4(true);
    CVX_Environment e;
    e.pObj = &o;
    // 0.25 of a 4-voxel axis is one layer, here the 16 voxels with x = 0.
    e.AddFixedRegion({0, 0, 0}, {0.25, 1, 1});      // the x = 0 slab
    e.AddFixedRegion({0, 0, 0}, {0.25, 1, 1}, 7);   // same place, not fully fixed
    // A plane between two layers touches nothing (open intervals). It lies
    // across z: voxel centres carry the lattice's 1e-6 pitch shift in x and
    // y, so only z layers meet exactly on a plane.
    e.AddForcedRegion({0, 0, 0.25}, {1, 1, 0}, {0, 0, -1});
    e.AddForcedRegion({0.3, 0.3, 0.3}, {0.4, 0.4, 0.4}, {1, 0, 0});  // crosses voxels 1..2 on each axis
    e.Regions.emplace_back();                        // no shape
    // Region indices 4 (no shape), 5 and -1 (out of range) all give 0. The 0.3 to 0.7 box spans
    // 1.2 to 2.8 voxels, so 2 x 2 x 2 = 8.
    EXPECT_EQ(e.GetNumTouching(0), 16);
    EXPECT_EQ(e.GetNumTouching(1), 16);
    EXPECT_EQ(e.GetNumTouching(2), 0);
    EXPECT_EQ(e.GetNumTouching(3), 8);
    EXPECT_EQ(e.GetNumTouching(4), 0);
    EXPECT_EQ(e.GetNumTouching(5), 0);
    EXPECT_EQ(e.GetNumTouching(-1), 0);
    // Only region 0 counts here: region 1 has the same box but a DofFixed of 7, not 63.
    EXPECT_EQ(e.GetNumFixedRegions(), 1);
    // empty voxels never count
    o.SetVoxelValue(o.IndexOf(0, 1, 2), 0);
    // The cleared voxel lies in the x = 0 slab, so region 0 drops from 16 to 15.
    EXPECT_EQ(e.GetNumTouching(0), 15);
    // colour, label and arrow geometry the view draws from
    EXPECT_EQ(e.Regions[0].Prim->R, 0);
    // A fully fixed region labels as six '*', while a forced region with nothing fixed labels as
    // six '_'.
    EXPECT_EQ(e.RegionLabel(0), "BC0 : (******)");
    EXPECT_EQ(e.RegionLabel(3), "BC3 : (______)");
    double c[4];
    CVX_Environment::RegionColor(e.Regions[3], true, c);
    EXPECT_EQ(c[0], 1);
    EXPECT_EQ(c[1], 0);
    CVX_Environment::RegionColor(e.Regions[1], false, c);
    EXPECT_EQ(c[1], 0.6);
    const std::vector<Vec3D<>> corners = CVX_Environment::ArrowOrigins(*e.Regions[0].Prim, o.WorkspaceSize());
    ASSERT_EQ(corners.size(), 8u);
    // The last corner is the slab's far corner in metres: 0.25 * 4 = 1 in x and the full 4 in y
    // and z.
    EXPECT_EQ(corners[7], Vec3D<>(1, 4, 4));
}

TEST(Environment, RemoveDisconnected)
{
    struct Case {
        const char* Name;
        std::vector<Vec3D<int>> Filled;
        int FixedDof;  // of a region over the x = 0 slab
        std::vector<Vec3D<int>> Kept;
    };
    // In the chain case, (3,3,3) touches nothing and (3,2,1) meets (2,1,1) only along an edge, so
    // both go. A fixed voxel alone is removed; with one face neighbour it is kept.
    const Case cases[] = {
        {"no fully fixed region", {{0, 0, 0}, {1, 0, 0}}, 7, {}},
        {"lone fixed voxel", {{0, 2, 2}}, 63, {}},
        {"chain kept, island and diagonal-only voxel removed",
         {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {2, 1, 1}, {3, 3, 3}, {3, 2, 1}},
         63,
         {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {2, 1, 1}}},
        {"fixed voxel with one neighbour", {{0, 2, 2}, {1, 2, 2}}, 63, {{0, 2, 2}, {1, 2, 2}}},
    };
    for (const Case& c : cases) {
        // a partial support counts as one when asked: supports that each fix
        // some directions may hold a structure between them
        for (bool any : {false, true}) {
            CVX_Object o = Cube4(false);
            for (const Vec3D<int>& v : c.Filled) o.SetVoxelValue(o.IndexOf(v.x, v.y, v.z), 1);
            CVX_Environment e;
            e.pObj = &o;
            e.AddFixedRegion({0, 0, 0}, {0.25, 1, 1}, c.FixedDof);
            // The force region covers the whole workspace, yet the first case keeps nothing, so a
            // load alone does not keep a voxel.
            e.AddForcedRegion({0, 0, 0}, {1, 1, 1}, {1, 0, 0});
            e.RemoveDisconnected(any);
            std::vector<int> kept, want;
            for (int i = 0; i < o.NumVoxels(); ++i)
                if (o.VoxelValue(i) != 0) kept.push_back(i);
            const bool partial = c.FixedDof != 63;
            // With any support allowed, a partial region (DofFixed 7) keeps every filled voxel; a
            // full region gives the same Kept set in both passes.
            for (const Vec3D<int>& v : (any && partial ? c.Filled : c.Kept)) want.push_back(o.IndexOf(v.x, v.y, v.z));
            std::sort(want.begin(), want.end());
            EXPECT_EQ(kept, want) << c.Name << (any ? ", any support" : "");
        }
    }
}

TEST(Environment, FileRoundTripAndBadFiles)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("a.bcx").toStdString();
    CVX_Environment e;
    e.AddFixedRegion({0, 0, 0}, {0.25, 1, 1});
    // A forced region at the far x end, carrying both a force and a torque.
    e.AddForcedRegion({0.75, 0, 0}, {0.25, 1, 1}, {0, 0, -2.5}, {0.5, 0, 0});
    e.Regions[1].Displace = {0, 0, -0.001};
    e.Regions.emplace_back();
    e.Regions[2].CreateSphere({0.5, 0.5, 0.5}, 0.25);
    e.Regions[2].DofFixed = CVX_FRegion::DOF_X | CVX_FRegion::DOF_TY;
    e.GravEnabled = false;
    e.GravAcc = -1.62;
    e.FloorEnabled = false;
    e.TempEnabled = false;
    e.VaryTempEnabled = true;
    e.TempBase = 20;
    e.TempAmplitude = 5;
    e.TempPeriod = 0.5;
    std::string err;
    ASSERT_TRUE(e.SaveBCX(path, &err)) << err;

    CVX_Environment r;
    ASSERT_TRUE(r.LoadBCX(path, &err)) << err;
    ASSERT_EQ(r.Regions.size(), 3u);
    // 63 for the default fixed region, 0 for the forced one, and DOF_X | DOF_TY, which reads back
    // as 17, for the sphere.
    EXPECT_EQ(Dofs(r), (std::vector<int>{63, 0, 17}));
    EXPECT_EQ(r.Regions[1].Force, Vec3D<>(0, 0, -2.5));
    EXPECT_EQ(r.Regions[1].Torque, Vec3D<>(0.5, 0, 0));
    EXPECT_EQ(r.Regions[1].Displace, Vec3D<>(0, 0, -0.001));
    EXPECT_EQ(r.Regions[1].Prim->Pos(), Vec3D<>(0.75, 0, 0));
    EXPECT_EQ(r.Regions[2].PrimType(), CPrimitive::PRIM_SPHERE);
    EXPECT_EQ(r.Regions[2].Prim->Radius, 0.25);
    EXPECT_FALSE(r.GravEnabled);
    EXPECT_EQ(r.GravAcc, -1.62);
    EXPECT_FALSE(r.FloorEnabled);
    EXPECT_FALSE(r.TempEnabled);
    EXPECT_TRUE(r.VaryTempEnabled);
    EXPECT_EQ(r.TempBase, 20);
    EXPECT_EQ(r.TempAmplitude, 5);
    EXPECT_EQ(r.TempPeriod, 0.5);
    // CurTemp is expected to equal the loaded base of 20.
    EXPECT_EQ(r.CurTemp, 20);

    // files that are not well-formed, missing or of another kind change nothing
    auto write = [&](const char* name, const char* text) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return dir.filePath(name).toStdString();
    };
    // One file leaves Gravity unclosed, one has a KBX root instead of Environment, and one does
    // not exist. Each must fail with a message and leave r as loaded.
    const std::string bad[] = {write("broken.bcx", "<Environment><Gravity><GravAcc>1</GravAcc></Environment>"),
                               write("other.bcx", "<KBX><Gravity><GravAcc>1</GravAcc></Gravity></KBX>"),
                               dir.filePath("missing.bcx").toStdString()};
    for (const std::string& p : bad) {
        std::string e2;
        EXPECT_FALSE(r.LoadBCX(p, &e2)) << p;
        EXPECT_FALSE(e2.empty()) << p;
        EXPECT_EQ(r.Regions.size(), 3u) << p;
        EXPECT_EQ(r.GravAcc, -1.62) << p;
    }

    // a failed save reports
    std::string e3;
    // The parent directories do not exist, so the save must fail and fill the message.
    EXPECT_FALSE(e.SaveBCX(dir.filePath("no/such/dir/a.bcx").toStdString(), &e3));
    EXPECT_FALSE(e3.empty());
}

// A region whose bound lies on a voxel face holds the voxels on its side of
// the face only, whichever way the bound rounds, along every axis; the
// region counts, the FEA's supports and the simulator's fixed voxels hold
// the same voxels, through the one membership test.
TEST(Environment, FaceOnBoundMembershipIsTheSameEverywhere)
{
    struct Case {
        const char* Name;
        int N;
        // Lo and Hi are fractions along the tested axis only; the other axes span the full
        // workspace.
        double Pitch, Lo, Hi;  // region along the column, in workspace fractions
        int Expected;
    };
    // Worked examples on 10 voxels: 0.3 to 0.7 holds voxels 3 through 6, which is 4; 0 to 0.35
    // also holds 4 because the partly covered voxel 3 counts; a sliver 1e-6 either side of 0.3
    // holds voxels 2 and 3. With 7 inch voxels, 3/7 to 5/7 holds voxels 3 and 4.
    const Case cases[] = {
        {"last voxel", 10, 0.001, 0.9, 1.0, 1},
        {"all but the last", 10, 0.001, 0, 0.9, 9},
        {"inner faces both sides", 10, 0.001, 0.3, 0.7, 4},
        {"one inner voxel", 10, 0.001, 0.1, 0.2, 1},
        {"inch pitch, sevenths", 7, 0.0254, 3.0 / 7, 5.0 / 7, 2},
        {"inch pitch, from the start", 7, 0.0254, 0, 3.0 / 7, 3},
        {"bound inside a voxel", 10, 0.001, 0, 0.35, 4},
        {"plane on a face", 10, 0.001, 0.3, 0.3, 0},
        {"sliver across a face", 10, 0.001, 0.3 - 1e-6, 0.3 + 1e-6, 2},
    };
    for (const Case& c : cases)
        for (int axis = 0; axis < 3; ++axis) {
            const std::string name = std::string(c.Name) + ", axis " + std::to_string(axis);
            // A single column of N voxels along the tested axis, one voxel thick across the
            // others.
            const int n[3] = {axis == 0 ? c.N : 1, axis == 1 ? c.N : 1, axis == 2 ? c.N : 1};
            CVX_Object o;
            o.InitDocument(c.Pitch, n[0], n[1], n[2]);
            o.Palette.resize(1);
            o.DisplayEntries.resize(1);
            o.AddMaterial("A", 1e6, 0.3);
            o.AddDisplayEntry("A", 1, 1, 0, 0);
            for (int i = 0; i < o.NumVoxels(); ++i) o.SetVoxelValue(i, 1);
            CVX_Environment e;
            e.pObj = &o;
            // Gravity, floor and temperature are off, so the region is the only condition the FEA
            // and the simulator receive.
            e.GravEnabled = e.FloorEnabled = e.TempEnabled = false;
            Vec3D<> pos(0, 0, 0), size(1, 1, 1);
            (axis == 0 ? pos.x : axis == 1 ? pos.y : pos.z) = c.Lo;
            (axis == 0 ? size.x : axis == 1 ? size.y : size.z) = c.Hi - c.Lo;
            e.AddFixedRegion(pos, size);
            EXPECT_EQ(e.GetNumTouching(0), c.Expected) << name;

            // The FEA steps run in order up to ApplyConstraints, the point at which the Fixed
            // flags have been filled.
            CVX_FEA fea;
            ASSERT_TRUE(fea.ImportModel(&e)) << name;
            fea.NumberDOFs();
            fea.FindBonds();
            fea.BuildStiffness();
            fea.ApplyForces();
            fea.ApplyConstraints();
            // The count of nonzero Fixed flags must equal the voxel count the region touches.
            EXPECT_EQ(std::count_if(fea.Fixed.begin(), fea.Fixed.end(), [](unsigned char f) { return f != 0; }),
                      c.Expected)
                << name;

            CVX_Sim sim;
            ASSERT_TRUE(sim.ImportModel(&e)) << name;
            int fixed = 0;
            for (size_t v = 0; v < sim.Voxels.size(); ++v) {
                fixed += sim.Voxels[v].DofFlags != 0;
                // A voxel has DofFlags exactly when RegionTouchesVoxel says the region holds it,
                // voxel by voxel.
                EXPECT_EQ(sim.RegionTouchesVoxel(0, static_cast<int>(v)), sim.Voxels[v].DofFlags != 0) << name;
            }
            EXPECT_EQ(fixed, c.Expected) << name;
        }
}
