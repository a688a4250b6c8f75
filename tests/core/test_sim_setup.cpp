/*
 * Checks how CVX_Sim is set up: its construction defaults; ImportModel's messages, bonds and
 * per-voxel boundary conditions; feature flags and their side effects on damping; the refusal of
 * unusable materials, lattices and settings; the time step; copying; and reading and writing the
 * simulator section of TSA documents. Most tests build a scene with SimRig, fill voxels and import
 * into r.Sim, then step it with Run. The TSA tests either feed XML built by SimulatorXml to
 * ReadTSA or send a whole document through WriteTSAFile and ReadTSAFile. Environment is set before
 * SetFeature or WriteTSAFile whenever those must reach the environment.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cmath>

#include "SimTestUtil.h"
#include "core/model/XmlTree.h"

TEST(SimSetup, ConstructionDefaults)
{
    CVX_Sim s;
    EXPECT_EQ(s.FeatureFlags, 0x60u);
    EXPECT_EQ(s.DtFrac, 0.9);
    EXPECT_EQ(s.BondDampingZ, 0.1);
    EXPECT_EQ(s.ColDampingZ, 1.0);
    EXPECT_EQ(s.SlowDampingZ, 0.001);
    EXPECT_EQ(s.ColSystem, 3);
    EXPECT_EQ(s.CollisionHorizon, 3.0);
    EXPECT_EQ(s.MaxVoxVelLimit, 0.1);
    EXPECT_EQ(s.PolyExp, 1.0);
    EXPECT_EQ(s.StatRequests, 0xffffu);
    EXPECT_EQ(s.SavedSlowDampingZ, 0.001);
    // 3.4028234663852886e38 is the largest finite float, stored as a double.
    EXPECT_EQ(s.MotionSinceRebuild, 3.4028234663852886e38);
    // The kinetic-energy history starts as 500 entries, and its last one holds -1.
    EXPECT_EQ(s.KineticHistory.size(), 500);
    EXPECT_EQ(s.KineticHistory[499], -1);
    EXPECT_FALSE(s.Imported);
}

TEST(SimSetup, ImportMessagesAndBonds)
{
    {
        SimRig r(2, 1, 1);
        std::string msg;
        // An object with no filled voxel fails with a message and leaves Imported false.
        EXPECT_FALSE(r.Import(&msg));
        EXPECT_EQ(msg, "No voxels in object");
        EXPECT_FALSE(r.Sim.Imported);
    }
    {
        CVX_Sim s;
        std::string msg;
        // A sim with no Environment is refused before any object is read.
        EXPECT_FALSE(s.ImportModel(nullptr, nullptr, &msg));
        EXPECT_EQ(msg, "Invalid Environment pointer");
    }
    {
        SimRig r(2, 1, 1);
        r.FillAll();
        std::string msg;
        ASSERT_TRUE(r.Import(&msg));
        EXPECT_EQ(msg, "Completed Simulation Import: 2 Voxels, 1 Bonds.\n");
        // The single bond is index 0 in InternalBonds. Voxel 0 refers to it through slot 0 of
        // BondIndex, voxel 1 through slot 1, and BondAt resolves the slot to the bond itself.
        EXPECT_EQ(r.V(0).BondIndex[0], 0);
        EXPECT_EQ(r.V(1).BondIndex[1], 0);
        EXPECT_EQ(r.V(0).BondAt(0), &r.Sim.InternalBonds[0]);
        EXPECT_EQ(r.Sim.SurfaceVoxels.size(), 2u);
        // LatticeToSim maps each lattice index to a voxel index in the sim. Here both voxels keep
        // their order.
        EXPECT_EQ(r.Sim.LatticeToSim, (std::vector<int>{0, 1}));
        // both fully fixed: no bond, and none is missing, so no failure is
        // reported
        r.Env.AddFixedRegion(Vec3D<>(0, 0, 0), Vec3D<>(1, 1, 1));
        msg.clear();
        ASSERT_TRUE(r.Import(&msg));
        EXPECT_EQ(msg, "Completed Simulation Import: 2 Voxels, 0 Bonds.\n");
        // CreateInternalBond refuses two fully fixed voxels with -1, which is why the count above
        // is 0.
        EXPECT_EQ(r.Sim.CreateInternalBond(0, 1), -1);
    }
}

TEST(SimSetup, RegionLoadsAreSharedAmongTouchedVoxels)
{
    SimRig r(4, 2, 1, 0.5);
    r.FillAll();
    // the x >= 1/2 half holds 4 voxels; 4 N puts 1 N on each
    r.Env.AddForcedRegion(Vec3D<>(0.5, 0, 0), Vec3D<>(0.5, 1, 1), Vec3D<>(4, 0, -8));
    r.Env.AddFixedRegion(Vec3D<>(0, 0, 0), Vec3D<>(0.25, 1, 1), CVX_FRegion::DOF_X | CVX_FRegion::DOF_TZ);
    // Displace and AngDisplace set all three components, but the region fixes only X and TZ. The
    // voxels therefore get 0.002 along x and 0.3 about z, and the other components are dropped.
    r.Env.Regions.back().Displace = Vec3D<>(0.002, 0.5, 0.5);
    r.Env.Regions.back().AngDisplace = Vec3D<>(0.1, 0.2, 0.3);
    ASSERT_TRUE(r.Import());
    Vec3D<> total;
    for (int i = 0; i < 8; ++i) {
        const CVXS_SimVoxel& v = r.V(i);
        // With 0.5 voxels across 4 columns, StartPos.x > 1.0 selects the far two columns, the 4
        // voxels of the forced region.
        const bool loaded = v.StartPos.x > 1.0;
        EXPECT_EQ(v.ExternalForce, loaded ? Vec3D<>(1, 0, -2) : Vec3D<>()) << i;
        total += v.ExternalForce;
        const bool fixed = v.StartPos.x < 0.5;
        EXPECT_EQ(v.DofFlags, fixed ? 0x21 : 0) << i;
        // only the fixed components are prescribed
        EXPECT_EQ(v.PrescribedDisplacement(), fixed ? Vec3D<>(0.002, 0, 0) : Vec3D<>()) << i;
        EXPECT_EQ(v.PrescribedRotation(), fixed ? Vec3D<>(0, 0, 0.3) : Vec3D<>()) << i;
    }
    // The shares add back up to the region's whole load, so no force is lost or counted twice.
    EXPECT_EQ(total, Vec3D<>(4, 0, -8));
}

TEST(SimSetup, FeatureSideEffectsAndEquilibriumMode)
{
    SimRig r(1, 1, 1);
    // SetFeature for gravity, floor and temperature variation writes through to the environment,
    // so Environment must be set first.
    r.Sim.Environment = &r.Env;
    r.Sim.SetFeature(CVX_Sim::FeatGravity, true);
    r.Sim.SetFeature(CVX_Sim::FeatFloor, true);
    r.Sim.SetFeature(CVX_Sim::FeatTemperatureVary, true);
    EXPECT_TRUE(r.Env.GravEnabled && r.Env.FloorEnabled && r.Env.VaryTempEnabled);
    r.Sim.SetFeature(CVX_Sim::FeatLayeredZ, true);
    EXPECT_TRUE(r.Sim.LayeredZ);

    r.Sim.BondDampingZ = 0.7;
    r.Sim.SlowDampingZ = 0.02;
    r.Sim.SetFeature(CVX_Sim::FeatMaxVelLimit, true);
    // Equilibrium mode sets BondDampingZ to 0.1 and SlowDampingZ to 0, and turns the velocity
    // limit off. The prior values are kept aside.
    r.Sim.SetFeature(CVX_Sim::FeatEquilibrium, true);
    EXPECT_EQ(r.Sim.BondDampingZ, 0.1);
    EXPECT_EQ(r.Sim.SlowDampingZ, 0);
    EXPECT_FALSE(r.Sim.IsFeatureEnabled(CVX_Sim::FeatMaxVelLimit));
    // Leaving equilibrium mode puts back the 0.7, the 0.02 and the velocity limit exactly as they
    // were before it.
    r.Sim.SetFeature(CVX_Sim::FeatEquilibrium, false);
    EXPECT_EQ(r.Sim.BondDampingZ, 0.7);
    EXPECT_EQ(r.Sim.SlowDampingZ, 0.02);
    EXPECT_TRUE(r.Sim.IsFeatureEnabled(CVX_Sim::FeatMaxVelLimit));
}

TEST(SimSetup, ImportCopiesEnvironmentSwitchesAndPlasticity)
{
    SimRig r(2, 1, 1);
    r.FillAll();
    r.Env.GravEnabled = true;
    ASSERT_TRUE(r.Import());
    // Import copies the environment's gravity and floor switches into the sim's feature flags.
    EXPECT_TRUE(r.Sim.IsFeatureEnabled(CVX_Sim::FeatGravity));
    EXPECT_FALSE(r.Sim.IsFeatureEnabled(CVX_Sim::FeatFloor));
    // linear materials only: no plastic memory
    EXPECT_FALSE(r.Sim.IsFeatureEnabled(CVX_Sim::FeatPlasticity));
    // A bilinear material in use makes the next import switch plasticity on.
    r.Obj.Palette[static_cast<size_t>(r.Mat)].MatModel = CVX_Material::MDL_BILINEAR;
    ASSERT_TRUE(r.Import());
    EXPECT_TRUE(r.Sim.IsFeatureEnabled(CVX_Sim::FeatPlasticity));
    EXPECT_GT(r.Sim.OptimalDt, 0);
}

// A material or lattice a run cannot use is refused at import, naming it;
// an auxetic material (negative Poisson ratio) is usable and bonds, also to
// an ordinary one.
TEST(SimSetup, ImportRefusesUnusableMaterialsAndLattices)
{
    struct Case {
        const char* Name;
        double E, Nu, Density;
        double Lattice;  // 0: keep 0.01
        const char* Message;
    };
    const Case cases[] = {
        {"zero modulus", 0, 0.3, 1000, 0, "Material \"Odd\": Elastic_Mod must be positive (is 0).\n"},
        {"negative modulus", -5, 0.3, 1000, 0, "Material \"Odd\": Elastic_Mod must be positive (is -5).\n"},
        {"massless", 1e6, 0.3, 0, 0, "Material \"Odd\": Density must be positive (is 0).\n"},
        {"nan density", 1e6, 0.3, std::nan(""), 0, "Material \"Odd\": Density must be positive (is nan).\n"},
        {"nu 0.5", 1e6, 0.5, 1000, 0, "Material \"Odd\": Poissons_Ratio must lie between -1 and 0.5 (is 0.5).\n"},
        {"nu -1", 1e6, -1, 1000, 0, "Material \"Odd\": Poissons_Ratio must lie between -1 and 0.5 (is -1).\n"},
        {"zero lattice", 1e6, 0.3, 1000, -1, "Invalid lattice: Lattice_Dim must be a positive number (is 0).\n"},
        {"auxetic", 1e6, -0.3, 1000, 0, nullptr},
    };
    for (const Case& c : cases) {
        SimRig r(3, 1, 1);
        r.Fill(0, 0, 0);
        r.Fill(1, 0, 0);
        r.Fill(2, 0, 0, r.AddMat(SimMaterial("Odd", c.E, c.Nu, c.Density)));
        // A Lattice of -1 marks the case whose lattice dimension is set to zero.
        if (c.Lattice < 0) r.Obj.Lattice.Lattice_Dim = 0;
        std::string msg;
        if (c.Message) {
            EXPECT_FALSE(r.Import(&msg)) << c.Name;
            EXPECT_EQ(msg, c.Message) << c.Name;
            EXPECT_FALSE(r.Sim.Imported) << c.Name;
            continue;
        }
        ASSERT_TRUE(r.Import(&msg)) << c.Name;
        EXPECT_EQ(msg, "Completed Simulation Import: 3 Voxels, 2 Bonds.\n") << c.Name;
        // InternalBonds[1] must get a positive shear modulus and stay finite over 100 steps,
        // although one material in the chain is auxetic.
        EXPECT_GT(r.Sim.InternalBonds[1].Const().G, 0) << c.Name;
        r.Run(100);
        EXPECT_TRUE(std::isfinite(r.V(2).Pos.x)) << c.Name;
    }
    // a material no voxel is made of does not matter
    SimRig r(2, 1, 1);
    r.FillAll();
    // Density -1, modulus 0 and ratio 0.7 would each be refused, but only materials that voxels
    // use are checked.
    r.AddMat(SimMaterial("Unused", 0, 0.7, -1));
    EXPECT_TRUE(r.Import());
}

// No bonds at all: the step comes from E / Mass of the voxels.
TEST(SimSetup, TimeStepWithoutBonds)
{
    SimRig r(3, 1, 1);
    r.Fill(0, 0, 0);
    // Voxels 0 and 2 do not touch, so no bond forms and the step falls back to the voxels. A voxel
    // of density 1000 and side 0.01 has m = 1e-3 kg, so sqrt(1e6 / 1e-3) ≈ 31623 and dt ≈ 1 / (2 *
    // 3.1415926 * 31623) ≈ 5.03e-6 s.
    r.Fill(2, 0, 0);
    ASSERT_TRUE(r.Import());
    const double m = 1000 * 1e-6;
    EXPECT_DOUBLE_EQ(r.Sim.OptimalDt, 1 / (2 * 3.1415926 * std::sqrt(1e6 / m)));
}

// Pitch factors 1, 2, 3: the y and z neighbours are 2 and 3 sizes apart and
// their bonds rest there, so an unloaded block stays unstrained.
TEST(SimSetup, NonCubicLatticeBondsRestAtTheirSpacing)
{
    SimRig r(2, 2, 2);
    r.Obj.Lattice.Y_Dim_Adj = 2;
    r.Obj.Lattice.Z_Dim_Adj = 3;
    r.FillAll();
    ASSERT_TRUE(r.Import());
    // A 2 x 2 x 2 block has 4 bonds along each of the three axes, 12 in all.
    ASSERT_EQ(r.Sim.InternalBonds.size(), 12u);
    for (const CVXS_BondInternal& b : r.Sim.InternalBonds)
        EXPECT_DOUBLE_EQ(b.Const().L, (b.Vox2->StartPos - b.Vox1->StartPos).Length());
    r.Run(200);
    for (const CVXS_BondInternal& b : r.Sim.InternalBonds) EXPECT_NEAR(b.Strain, 0, 1e-12);
    // With no load, 200 steps leave every bond unstrained and every voxel in place.
    EXPECT_NEAR(r.Sim.MaxDisplacement, 0, 1e-15);
}

TEST(SimSetup, CopyIsAnIndependentSnapshot)
{
    SimRig r(3, 2, 2);
    r.FillAll();
    r.Env.GravEnabled = true;
    ASSERT_TRUE(r.Import());
    r.Run(20);
    // The copy's voxels must point to the copy, and bonds and voxels must link within its own
    // vectors, not back into r.Sim.
    CVX_Sim copy(r.Sim);
    for (const CVXS_SimVoxel& v : copy.Voxels) {
        EXPECT_EQ(v.Sim, &copy);
        for (int s = 0; s < 6; ++s)
            if (v.BondIndex[s] >= 0) {
                EXPECT_EQ(v.BondAt(s), &copy.InternalBonds[static_cast<size_t>(v.BondIndex[s])]);
            }
    }
    for (const CVXS_BondInternal& b : copy.InternalBonds) EXPECT_EQ(b.Vox1, &copy.Voxels[static_cast<size_t>(b.Vox1Index)]);
    r.Run(30);
    // The original and the copy each take 30 more steps. Equal positions show that the copy
    // carries the whole state and shares nothing that the original's steps change.
    for (int k = 0; k < 30; ++k) ASSERT_TRUE(copy.Step());
    for (size_t i = 0; i < copy.Voxels.size(); ++i) EXPECT_EQ(copy.Voxels[i].Pos, r.Sim.Voxels[i].Pos);
}

namespace {
// Wraps Body in a TSA root holding only a Simulator element, with Version 1.1 unless another is
// given.
std::string SimulatorXml(const std::string& Body, const char* Version = "1.1")
{
    return std::string("<TSA Version=\"") + Version + "\"><Simulator>" + Body + "</Simulator></TSA>";
}
}  // namespace

TEST(SimTSA, MissingValuesTakeTheirDefaults)
{
    CVX_Sim s;
    CXmlTree x;
    ASSERT_TRUE(x.FromString(SimulatorXml("<Damping><BondDampingZ>0.2</BondDampingZ></Damping>"
                                          "<Collisions><SelfColEnabled>1</SelfColEnabled></Collisions>")));
    std::string msg;
    EXPECT_TRUE(s.ReadTSA(x, &msg));
    EXPECT_EQ(msg, "");
    EXPECT_EQ(s.BondDampingZ, 0.2);
    // A setting missing from the document takes the reader's default. For SlowDampingZ that is 1.0
    // and for CollisionHorizon 2.0, which differ from the constructor's 0.001 and 3.0.
    EXPECT_EQ(s.SlowDampingZ, 1.0);
    EXPECT_EQ(s.CollisionHorizon, 2.0);
    EXPECT_EQ(s.DtFrac, 0.9);  // group absent: unchanged
    EXPECT_TRUE(s.IsFeatureEnabled(CVX_Sim::FeatSelfCollision));
    // Reading collision settings marks the contacts for rebuilding.
    EXPECT_TRUE(s.ContactsDirty);
}

TEST(SimTSA, NewerVersionWarnsAndReadsAndBadNumbersAreRefused)
{
    CVX_Sim s;
    CXmlTree x;
    ASSERT_TRUE(x.FromString(SimulatorXml("<Integration><DtFrac>nan</DtFrac></Integration>"
                                          "<Features><MixRadius>0.25</MixRadius><XMixRadius>9</XMixRadius>"
                                          "<PolyExp>inf</PolyExp></Features>"
                                          "<StopCondition><StopConditionType>2</StopConditionType>"
                                          "<StopConditionValue>0.5</StopConditionValue></StopCondition>",
                                          "1.2")));
    std::string msg;
    EXPECT_TRUE(s.ReadTSA(x, &msg));
    // A newer Version only adds a warning. The read still succeeds and takes the values it can
    // use.
    EXPECT_EQ(msg, "Attempting to open newer version of TSA file. Results may be unpredictable.\n"
                   "Upgrade to newest version of Tessela.\n");
    // the tree keeps the first bad number, which refuses the file
    EXPECT_EQ(x.NumberFault(), "Element DtFrac holds \"nan\", which is not a finite number in range.\n");
    // The nan DtFrac and the inf PolyExp are not taken, so both keep their constructed values.
    EXPECT_EQ(s.DtFrac, 0.9);
    EXPECT_EQ(s.PolyExp, 1.0);
    // One MixRadius sets all three components. The XMixRadius of 9 does not replace x.
    EXPECT_EQ(s.MixRadius, Vec3D<>(0.25, 0.25, 0.25));
    EXPECT_EQ(s.StopConditionType, 2);
    EXPECT_EQ(s.StopConditionValue, 0.5);
}

// Settings that a run cannot use: text that is no number counts as missing
// (reported once, the default taken), DtFrac is clamped to (0, 1], and a
// non-positive CollisionHorizon or MaxVoxVelLimit refuses the document.
TEST(SimTSA, UnusableSettingsAreMendedOrRefused)
{
    struct Case {
        const char* Name;
        std::string Body;
        bool Ok;
        double DtFrac;
        const char* Message;
    };
    auto integ = [](const char* v) { return std::string("<Integration><DtFrac>") + v + "</DtFrac></Integration>"; };
    const Case cases[] = {
        {"word", integ("abc"), true, 0.9, "Ignored the invalid value of DtFrac.\n"},
        {"number then text", integ("0.5x"), true, 0.9, "Ignored the invalid value of DtFrac.\n"},
        {"blanks around a number", integ(" 0.5 "), true, 0.5, ""},
        {"negative", integ("-0.5"), true, 0.9, "DtFrac -0.5 lies outside (0, 1]; 0.9 used.\n"},
        {"zero", integ("0"), true, 0.9, "DtFrac 0 lies outside (0, 1]; 0.9 used.\n"},
        {"above one", integ("1.5"), true, 1, "DtFrac 1.5 lies outside (0, 1]; 1 used.\n"},
        {"exactly one", integ("1"), true, 1, ""},
        {"integer setting as a word", "<Collisions><ColSystem>two</ColSystem></Collisions>", true, 0.9,
         "Ignored the invalid value of ColSystem.\n"},
        {"no horizon", "<Collisions><CollisionHorizon>0</CollisionHorizon></Collisions>", false, 0.9,
         "Invalid simulator setting: CollisionHorizon must be positive (is 0).\n"},
        {"negative travel limit", "<Features><MaxVoxVelLimit>-0.1</MaxVoxVelLimit></Features>", false, 0.9,
         "Invalid simulator setting: MaxVoxVelLimit must be positive (is -0.1).\n"},
    };
    for (const Case& c : cases) {
        CVX_Sim s;
        CXmlTree x;
        ASSERT_TRUE(x.FromString(SimulatorXml(c.Body))) << c.Name;
        std::string msg;
        EXPECT_EQ(s.ReadTSA(x, &msg), c.Ok) << c.Name;
        EXPECT_EQ(msg, c.Message) << c.Name;
        EXPECT_EQ(s.DtFrac, c.DtFrac) << c.Name;
    }
    // A default-constructed sim passes its own settings check.
    EXPECT_TRUE(CVX_Sim().CheckSettings());
}

// Settings set in code are checked when a run is imported.
TEST(SimSetup, ImportRefusesUnusableSettings)
{
    struct Case {
        const char* Name;
        double DtFrac, Horizon, VelLimit;
        bool LimitOn;
        const char* Message;
    };
    const Case cases[] = {
        {"frozen time", 0, 3, 0.1, false, "Invalid simulator setting: DtFrac must lie in (0, 1] (is 0).\n"},
        {"beyond the stable step", 1.01, 3, 0.1, false,
         "Invalid simulator setting: DtFrac must lie in (0, 1] (is 1.01).\n"},
        {"no horizon", 0.9, -1, 0.1, false, "Invalid simulator setting: CollisionHorizon must be positive (is -1).\n"},
        {"travel limit of 0 in force", 0.9, 3, 0, true,
         "Invalid simulator setting: MaxVoxVelLimit must be positive (is 0).\n"},
        {"travel limit of 0 switched off", 0.9, 3, 0, false, nullptr},
    };
    for (const Case& c : cases) {
        SimRig r(2, 1, 1);
        r.FillAll();
        r.Sim.DtFrac = c.DtFrac;
        r.Sim.CollisionHorizon = c.Horizon;
        r.Sim.MaxVoxVelLimit = c.VelLimit;
        r.Sim.SetFeature(CVX_Sim::FeatMaxVelLimit, c.LimitOn);
        std::string msg;
        // The import succeeds exactly for the case that has no message.
        EXPECT_EQ(r.Import(&msg), c.Message == nullptr) << c.Name;
        if (c.Message) {
            EXPECT_EQ(msg, c.Message) << c.Name;
        }
    }
}

TEST(SimTSA, FileRoundTripKeepsEverySetting)
{
    SimRig r(2, 2, 1);
    r.FillAll();
    r.Env.AddFixedRegion(Vec3D<>(0, 0, 0), Vec3D<>(0.5, 1, 1));
    CVX_Sim& s = r.Sim;
    s.Environment = &r.Env;
    s.DtFrac = 0.5;
    s.BondDampingZ = 0.25;
    s.ColDampingZ = 0.75;
    s.SlowDampingZ = 0.003;
    s.ColSystem = 2;
    s.CollisionHorizon = 4;
    s.MaxVoxVelLimit = 0.2;
    s.MixRadius = Vec3D<>(0.1, 0.2, 0.3);
    s.BlendModel = 2;
    s.PolyExp = 3;
    s.StopConditionType = 4;
    s.StopConditionValue = 0.125;
    s.SetFeature(CVX_Sim::FeatSelfCollision, true);
    s.SetFeature(CVX_Sim::FeatMaxVelLimit, true);
    s.SetFeature(CVX_Sim::FeatBlending, true);
    s.SetFeature(CVX_Sim::FeatVolumeEffects, true);
    // A one-facet surface mesh, written with the document, that the read must bring back.
    s.SurfaceMesh.reset(new CMesh());
    s.SurfaceMesh->AddFacet(Vec3D<>(0, 0, 0), Vec3D<>(1, 0, 0), Vec3D<>(0, 1, 0));

    QTemporaryDir dir;
    const std::string path = dir.filePath("set.tsa").toStdString();
    ASSERT_TRUE(s.WriteTSAFile(path));

    CVX_Object obj;
    CVX_Environment env;
    env.pObj = &obj;
    CVX_Sim t;
    t.Environment = &env;
    std::string msg;
    ASSERT_TRUE(t.ReadTSAFile(path, &msg)) << msg;
    EXPECT_EQ(t.DtFrac, 0.5);
    EXPECT_EQ(t.BondDampingZ, 0.25);
    EXPECT_EQ(t.ColDampingZ, 0.75);
    EXPECT_EQ(t.SlowDampingZ, 0.003);
    EXPECT_EQ(t.ColSystem, 2);
    EXPECT_EQ(t.CollisionHorizon, 4);
    EXPECT_EQ(t.MaxVoxVelLimit, 0.2);
    EXPECT_EQ(t.MixRadius, Vec3D<>(0.1, 0.2, 0.3));
    EXPECT_EQ(t.BlendModel, 2);
    EXPECT_EQ(t.PolyExp, 3);
    EXPECT_EQ(t.StopConditionType, 4);
    EXPECT_EQ(t.StopConditionValue, 0.125);
    EXPECT_EQ(t.FeatureFlags & 0x381u, 0x381u);
    ASSERT_TRUE(t.SurfaceMesh);
    EXPECT_EQ(t.SurfaceMesh->Facets.size(), 1u);
    EXPECT_EQ(env.Regions.size(), 1u);
    EXPECT_EQ(obj.FilledVoxelCount(), 4);
    // The palette and object come back through the environment handed to t.
    EXPECT_EQ(obj.Palette.size(), r.Obj.Palette.size());

    // equilibrium mode survives too, switched on through its side effect
    t.SetFeature(CVX_Sim::FeatEquilibrium, true);
    ASSERT_TRUE(t.WriteTSAFile(path));
    CVX_Sim u;
    // u has no Environment set, yet reading the same document still succeeds.
    ASSERT_TRUE(u.ReadTSAFile(path));
    EXPECT_TRUE(u.IsFeatureEnabled(CVX_Sim::FeatEquilibrium));
    // Reading turns equilibrium mode back on through SetFeature, so its damping side effects
    // appear again after the read.
    EXPECT_EQ(u.SlowDampingZ, 0);
    EXPECT_EQ(u.BondDampingZ, 0.1);

    // A document that does not exist makes ReadTSAFile return false.
    EXPECT_FALSE(u.ReadTSAFile(dir.filePath("none.tsa").toStdString()));
    // an import that is not handed a mesh drops the one read
    ASSERT_TRUE(t.ImportModel(nullptr));
    EXPECT_FALSE(t.SurfaceMesh);
}
