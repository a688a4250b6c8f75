// The tensile test: set-up check, blending, the load-step loop and its
// result table, against elasticity theory.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "SimTestUtil.h"
#include "core/sim/VX_TensileTest.h"

namespace {

// A bar of n voxels along Axis (1 x, 2 y, 3 z) and w x w across, edge a,
// with fully fixed end boxes thinner than one voxel; the end at the far
// side is displaced by D along the axis.
struct Bar {
    CVX_Object Obj;
    CVX_Environment Env;
    int Mat = 1;
    int N, Axis;

    Bar(int n, int w, int axis, double a, double D, const CVX_Material& M = SimMaterial("M", 1e6))
        : N(n), Axis(axis)
    {
        // The bar runs n voxels along the chosen axis and w across each other axis, so Axis 2, n
        // 10, w 2 gives a 2 x 10 x 2 document.
        Obj.InitDocument(a, axis == 1 ? n : w, axis == 2 ? n : w, axis == 3 ? n : w);
        Obj.ResetPalette();
        // The palette is reset first, so AddMaterial returns the index that the fill loop below
        // writes into every voxel.
        Mat = Obj.AddMaterial(M);
        Obj.LinkDisplayEntriesToPalette();
        for (int i = 0; i < Obj.NumVoxels(); ++i) Obj.SetVoxelValue(i, Mat);
        Env.pObj = &Obj;
        // Only the fixed regions act on the bar, so a pull test sees no weight, floor contact or
        // heat.
        Env.GravEnabled = Env.FloorEnabled = Env.TempEnabled = false;
        // Region boxes are given as fractions of the document, and one voxel spans 1/n of it, so
        // 0.5 / n is half a voxel; with n 10 that is 0.05 against a voxel's 0.1.
        const double t = 0.5 / n;  // box thickness along the bar
        // The first box starts at 0 along the bar and spans the whole cross-section (1 across).
        Env.AddFixedRegion(Along(0, 0), Along(t, 1));
        // The second box ends exactly at 1 along the bar, so each box holds only its end layer of
        // voxels.
        Env.AddFixedRegion(Along(1 - t, 0), Along(t, 1));
        // Regions[1] is the box added second, the far end, and Along(D, 0) pulls it purely along
        // the axis with no sideways part.
        Env.Regions[1].Displace = Along(D, 0);
    }
    // a vector with v along the bar and Other across it
    Vec3D<> Along(double v, double Other) const
    {
        // Each component takes v on the bar's axis and Other elsewhere; with Axis 2, Along(0.3, 1)
        // gives (1, 0.3, 1).
        return Vec3D<>(Axis == 1 ? v : Other, Axis == 2 ? v : Other, Axis == 3 ? v : Other);
    }
    int Site(int k, int u = 0, int v = 0) const
    {
        // Maps k along the bar and u, v across it to IndexOf's x, y, z order, so the same test
        // code addresses bars built along any axis.
        return Axis == 1 ? Obj.IndexOf(k, u, v) : Axis == 2 ? Obj.IndexOf(u, k, v) : Obj.IndexOf(u, v, k);
    }
};

std::string ReadAll(const QString& Path)
{
    QFile f(Path);
    // A file that cannot be opened reads as empty text, so a caller's line-count check fails
    // instead of the test crashing.
    if (!f.open(QIODevice::ReadOnly)) return std::string();
    return f.readAll().toStdString();
}

std::vector<std::string> Lines(const std::string& Text)
{
    std::vector<std::string> out;
    std::istringstream is(Text);
    // getline drops each newline and does not yield an empty last line after a trailing newline,
    // so "a\nb\n" gives two lines.
    for (std::string l; std::getline(is, l);) out.push_back(l);
    return out;
}

std::vector<std::string> Fields(const std::string& Line)
{
    std::vector<std::string> out;
    size_t start = 0;
    // Every field must end with a tab, and text after the last tab is not returned; "a\tb\t" gives
    // {"a", "b"} with start ending at 4, the line's size.
    for (size_t tab; (tab = Line.find('\t', start)) != std::string::npos; start = tab + 1)
        out.push_back(Line.substr(start, tab - start));
    EXPECT_EQ(start, Line.size()) << "every field ends with a tab";
    return out;
}

// Sets the test up for Bar b and runs it into a file of Dir.
bool RunTest(CVX_TensileTest& t, Bar& b, const QTemporaryDir& Dir, int Steps, std::string* Msg = nullptr)
{
    std::string err;
    // The zero mixing vector and the two zeros turn blending off, and 1e-7 is the convergence
    // threshold. EXPECT rather than ASSERT records a failed set-up but still runs the test, so the
    // caller sees RunTensileTest's outcome as well.
    EXPECT_TRUE(t.SetUpTest(b.Env, false, Steps, 1e-7, Vec3D<>(), 0, 0, &err)) << err;
    EXPECT_EQ(t.CheckSetUp(&err), CVX_TensileTest::CheckOk) << err;
    // The path is set only after SetUpTest, just before the run that opens it.
    t.ResultPath = Dir.filePath("result.txt").toStdString();
    return t.RunTensileTest(Msg);
}

}  // namespace

TEST(Tensile, StandardSpecimenAlongEachAxis)
{
    for (int axis = 1; axis <= 3; ++axis) {
        // A 10 x 2 x 2 bar of 1 mm voxels, pulled 1 mm at the far end.
        Bar b(10, 2, axis, 0.001, 0.001);
        CVX_TensileTest t;
        std::string err;
        ASSERT_TRUE(t.SetUpTest(b.Env, false, 10, 1e-7, Vec3D<>(), 0, 0, &err)) << err;
        EXPECT_EQ(t.CheckSetUp(&err), CVX_TensileTest::CheckOk) << err;
        EXPECT_TRUE(t.StandardSpecimen) << axis;
        EXPECT_EQ(t.TestAxis, axis);
        // The cross-section is 2 x 2 voxels of 1 mm, so 4e-6 square metres.
        EXPECT_NEAR(t.CrossArea, 0.002 * 0.002, 1e-18);
        // The gauge length is 9 of the bar's 10 mm, the distance between the centres of its two
        // end voxels.
        EXPECT_NEAR(t.GaugeLength, 0.9 * 0.01, 1e-15);
        // A standard specimen adds strain, stress and modulus columns after the displacement and
        // force of its one pulled end.
        EXPECT_EQ(t.HeaderLine(), "Disp (m)\tForce (N)\tStrain (%)\tStress (MPa)\tModulus (MPa)\t\n");
    }
}

TEST(Tensile, SetUpsThatAreNoStandardSpecimen)
{
    // each case spoils one condition of the 10 x 2 x 2 bar along x
    const std::vector<std::pair<const char*, std::function<void(Bar&)>>> cases = {
        {"hole", [](Bar& b) { b.Obj.SetVoxelValue(b.Site(5, 1, 1), 0); }},
        {"third region", [](Bar& b) { b.Env.AddFixedRegion(Vec3D<>(0.4, 0, 0), Vec3D<>(0.01, 1, 1)); }},
        {"partly fixed", [](Bar& b) { b.Env.Regions[0].DofFixed = CVX_FRegion::DOF_X; }},
        {"box one voxel thick", [](Bar& b) { b.Env.Regions[0].Prim->dX = 0.1; }},
        {"end box not at the end", [](Bar& b) { b.Env.Regions[1].Prim->X = 0.9; }},
        {"box not across", [](Bar& b) { b.Env.Regions[0].Prim->dY = 0.5; }},
        {"oblique pull", [](Bar& b) { b.Env.Regions[1].Displace.y = 0.0001; }},
        {"both pulled", [](Bar& b) { b.Env.Regions[0].Displace.x = -0.001; }},
        {"sphere", [](Bar& b) { b.Env.Regions[0].CreateSphere(Vec3D<>(0, 0.5, 0.5), 0.05); }},
    };
    for (const auto& c : cases) {
        Bar b(10, 2, 1, 0.001, 0.001);
        // The spoiler is applied before SetUpTest, so the set-up sees the changed bar or region.
        c.second(b);
        CVX_TensileTest t;
        std::string err;
        ASSERT_TRUE(t.SetUpTest(b.Env, false, 10, 1e-7, Vec3D<>(), 0, 0, &err)) << c.first << err;
        // None of these spoilers is an error: the test still runs, but only as a plain record of
        // displacements and forces.
        EXPECT_EQ(t.CheckSetUp(&err), CVX_TensileTest::CheckOk) << c.first;
        EXPECT_FALSE(t.StandardSpecimen) << c.first;
        // Each displaced region contributes one displacement and force pair, so "both pulled"
        // expects two pairs where the other cases expect one.
        const size_t regions = t.DisplacedRegions.size();
        std::string header;
        for (size_t r = 0; r < regions; ++r) header += "Disp (m)\tForce (N)\t";
        EXPECT_EQ(t.HeaderLine(), header + "\n") << c.first;
    }
}

TEST(Tensile, SetUpCheckFailures)
{
    Bar b(10, 2, 1, 0.001, 0.001);
    CVX_TensileTest t;
    std::string msg;
    // nothing displaced
    b.Env.Regions[1].Displace = Vec3D<>();
    // Set-up accepts a design with no displacement; only CheckSetUp reports it.
    ASSERT_TRUE(t.SetUpTest(b.Env, false, 10, 1e-7, Vec3D<>(), 0, 0, &msg));
    EXPECT_EQ(t.CheckSetUp(&msg), CVX_TensileTest::CheckNoDisplacement);
    EXPECT_EQ(msg, "At least one fixed boundary condition must have a non-zero displacement. Aborting.");
    // one load step of exactly a voxel is fine, just beyond it asks
    b.Env.Regions[1].Displace = Vec3D<>(0.01, 0, 0);
    ASSERT_TRUE(t.SetUpTest(b.Env, false, 10, 1e-7));
    EXPECT_EQ(t.CheckSetUp(&msg), CVX_TensileTest::CheckOk);
    // With 9 steps each step is about 1.11 mm, beyond one voxel, so the check asks instead of
    // passing.
    ASSERT_TRUE(t.SetUpTest(b.Env, false, 9, 1e-7));
    EXPECT_EQ(t.CheckSetUp(&msg), CVX_TensileTest::CheckLargeStep);
    EXPECT_EQ(msg, "Displacement steps are larger than the voxel size. This may cause instability. Do you want to "
                   "continue?");
    // no load steps at all is refused rather than divided by
    msg.clear();
    // Zero load steps make SetUpTest itself fail with a message, since the pull could not be split
    // into steps.
    EXPECT_FALSE(t.SetUpTest(b.Env, false, 0, 1e-7, Vec3D<>(), 0, 0, &msg));
    EXPECT_FALSE(msg.empty());
}

TEST(Tensile, SetUpSwitchesTheSimulatorToAQuasiStaticPull)
{
    Bar b(6, 1, 1, 0.001, 0.0001);
    b.Env.GravEnabled = true;
    CVX_TensileTest t;
    // The test runs 4 load steps of a 6-voxel bar pulled 0.1 mm, with gravity turned on in the
    // caller's environment.
    ASSERT_TRUE(t.SetUpTest(b.Env, true, 4, 1e-7));
    EXPECT_TRUE(b.Env.GravEnabled) << "the caller's environment is not touched";
    // SetUpTest works on its own copy, TestEnvironment, which points at TestObject, so the run
    // never changes the design passed in.
    EXPECT_FALSE(t.TestEnvironment.GravEnabled);
    EXPECT_EQ(t.TestEnvironment.pObj, &t.TestObject);
    EXPECT_EQ(t.Environment, &t.TestEnvironment);
    EXPECT_FALSE(t.IsFeatureEnabled(CVX_Sim::FeatGravity));
    EXPECT_TRUE(t.IsFeatureEnabled(CVX_Sim::FeatEquilibrium));
    EXPECT_FALSE(t.IsFeatureEnabled(CVX_Sim::FeatSelfCollision));
    EXPECT_FALSE(t.IsFeatureEnabled(CVX_Sim::FeatFailure));
    EXPECT_FALSE(t.IsFeatureEnabled(CVX_Sim::FeatPlasticity));
    EXPECT_FALSE(t.IsFeatureEnabled(CVX_Sim::FeatBlending));
    EXPECT_TRUE(t.IsFeatureEnabled(CVX_Sim::FeatVolumeEffects));
    // Each load step relaxes until motion falls below the threshold given to SetUpTest, here 1e-7.
    EXPECT_EQ(t.StopConditionType, CVX_Sim::StopMotionFloor);
    EXPECT_EQ(t.StopConditionValue, 1e-7);
    EXPECT_EQ(t.SlowDampingZ, 0);
    // Progress counts load steps, so its maximum is the step count.
    EXPECT_EQ(t.ProgressMax, 4);
    EXPECT_EQ(t.Voxels.size(), 6u);
}

TEST(Tensile, BlendingGradesTheInterfaceWithMassiveMaterials)
{
    // 6 x 1 x 1: three soft voxels, then three stiff ones
    SimRig r(6, 1, 1, 0.001, SimMaterial("Soft", 1e6, 0.2, 1000));
    CVX_Material hard = SimMaterial("Hard", 3e6, 0.4, 3000);
    hard.uStatic = 0.7;
    hard.SetColor(1, 0, 0);
    const int h = r.AddMat(hard);
    // Voxels 0 to 2 are soft and voxels 3 to 5 are hard, so the interface lies between voxels 2
    // and 3.
    for (int x = 0; x < 6; ++x) r.Fill(x, 0, 0, x < 3 ? r.Mat : h);
    r.Env.AddFixedRegion(Vec3D<>(0, 0, 0), Vec3D<>(0.01, 1, 1));
    r.Env.AddFixedRegion(Vec3D<>(0.99, 0, 0), Vec3D<>(0.01, 1, 1));
    r.Env.Regions[1].Displace = Vec3D<>(1e-5, 0, 0);

    CVX_TensileTest t;
    std::string err;
    // 1 mm along x: neighbours one voxel away weigh 1 - 1/4
    ASSERT_TRUE(t.SetUpTest(r.Env, false, 2, 1e-7, Vec3D<>(0.001, 0, 0), 2, 3.0, &err)) << err;
    EXPECT_TRUE(t.IsFeatureEnabled(CVX_Sim::FeatBlending));
    EXPECT_EQ(t.BlendModel, 2);
    EXPECT_EQ(t.PolyExp, 3.0);
    // A zero mixing radius is stored as 0.001 / 10000 rather than zero.
    EXPECT_EQ(t.MixRadius.y, 0.001 / 10000);

    const CVX_Object& o = t.TestObject;
    // The palette holds entry 0 plus 100 graded materials, GM0 to GM99, at indices 1 to 100.
    ASSERT_EQ(o.Palette.size(), 101u);
    ASSERT_EQ(o.DisplayEntries.size(), 101u);
    for (int i = 0; i < 100; ++i) {
        const CVX_Material& m = o.Palette[static_cast<size_t>(i + 1)];
        EXPECT_EQ(m.Name, "GM" + std::to_string(i));
        // Modulus and density step evenly between the two materials over 99 intervals, so i 0
        // gives 1e6 and i 99 gives 3e6.
        EXPECT_DOUBLE_EQ(m.Elastic_Mod, 1e6 + 2e6 * i / 99.0);
        EXPECT_DOUBLE_EQ(m.Density, 1000 + 2000 * i / 99.0);
        EXPECT_NEAR(m.Poissons_Ratio, 0.2 + 0.2 * i / 99.0, 1e-12);
        // Fields that are not graded, such as static friction, come from the hard material.
        EXPECT_EQ(m.uStatic, 0.7) << "the stiffest material's other fields";
        EXPECT_EQ(o.DisplayEntries[static_cast<size_t>(i + 1)].Id, i + 1);
        EXPECT_EQ(o.DisplayEntries[static_cast<size_t>(i + 1)].MatIndex, i + 1);
    }
    // The first graded colour has red 0.5 and the last has red 1, matching the hard material's
    // red.
    EXPECT_FLOAT_EQ(o.Palette[1].Red, 0.5f);
    EXPECT_FLOAT_EQ(o.Palette[100].Red, 1.0f);

    // Voxel 2 (soft) sees voxel 1 (soft) and voxel 3 (hard) at weight
    // 1 - (1/2)^2 = 0.75 and itself at 1/2 + 1; voxels two sites away weigh 0.
    const double self = 0.001 / (0.001 + 0.001 / 10000) + 1;  // the y and z radii are tiny
    // Maps a modulus to its palette index by rounding its place in the 1e6 to 3e6 range over 99
    // intervals, then adding 1; 1e6 gives 1 and 3e6 gives 100.
    const auto expected = [&](double E) { return static_cast<int>((E - 1e6) / 2e6 * 99 + 0.5) + 1; };
    // The self weight is about 2, so e2 is about 5.0e6 / 3.5, or 1.43e6, which maps to index 22.
    const double e2 = (self * 1e6 + 0.75 * 1e6 + 0.75 * 3e6) / (self + 1.5);
    // By the same sums, e3 is about 9.0e6 / 3.5, or 2.57e6, which maps to index 79, so the step
    // across the interface is graded rather than abrupt.
    const double e3 = (self * 3e6 + 0.75 * 3e6 + 0.75 * 1e6) / (self + 1.5);
    EXPECT_EQ(o.VoxelValue(2), expected(e2));
    EXPECT_EQ(o.VoxelValue(3), expected(e3));
    EXPECT_GT(expected(e2), 1);
    EXPECT_LT(expected(e3), 100);
    // The end voxels see only their own material within reach, so they keep the extreme indices 1
    // and 100.
    EXPECT_EQ(o.VoxelValue(0), 1);
    EXPECT_EQ(o.VoxelValue(5), 100);
    EXPECT_EQ(o.ResolveLeafMaterial(2), expected(e2));

    // every blended voxel has a mass, so the time step is a real one
    for (const CVXS_SimVoxel& v : t.Voxels) EXPECT_GT(v.Mass(), 0);
    EXPECT_GT(t.OptimalDt, 0);
    EXPECT_TRUE(std::isfinite(t.OptimalDt));
}

TEST(Tensile, BlendingEdgeCases)
{
    // one material (or equal moduli): its properties, no division by zero
    {
        SimRig r(4, 1, 1, 0.001, SimMaterial("Only", 2e6, 0.3, 1500));
        r.FillAll();
        r.Env.AddFixedRegion(Vec3D<>(0, 0, 0), Vec3D<>(0.1, 1, 1));
        CVX_TensileTest t;
        std::string err;
        // With one material the range of moduli is zero, and every voxel must still resolve to
        // that material's own modulus and density.
        ASSERT_TRUE(t.SetUpTest(r.Env, false, 2, 1e-7, Vec3D<>(0.002, 0.002, 0.002), 0, 0, &err)) << err;
        for (int i = 0; i < 4; ++i) {
            const int m = t.TestObject.ResolveLeafMaterial(i);
            ASSERT_GE(m, 1);
            EXPECT_EQ(t.TestObject.Palette[static_cast<size_t>(m)].Elastic_Mod, 2e6);
            EXPECT_EQ(t.TestObject.Palette[static_cast<size_t>(m)].Density, 1500);
        }
        for (const CVXS_SimVoxel& v : t.Voxels) EXPECT_GT(v.Mass(), 0);
    }
    // three materials cannot be blended
    {
        SimRig r(3, 1, 1);
        const int b = r.AddMat(SimMaterial("B", 2e6)), c = r.AddMat(SimMaterial("C", 3e6));
        r.Fill(0, 0, 0);
        r.Fill(1, 0, 0, b);
        r.Fill(2, 0, 0, c);
        CVX_TensileTest t;
        std::string err;
        // Three materials give no single line to grade along, so set-up refuses when a mixing
        // radius is given.
        EXPECT_FALSE(t.SetUpTest(r.Env, false, 2, 1e-7, Vec3D<>(0.001, 0, 0), 0, 0, &err));
        EXPECT_EQ(err, "Currently blending only supported with 2 or fewer materials. Aborting.");
        // without blending the same design is fine
        EXPECT_TRUE(t.SetUpTest(r.Env, false, 2, 1e-7));
    }
    // a distance typed negative, or one that is no number, is refused before
    // the blending counts neighbours with it
    {
        SimRig r(4, 1, 1, 0.001, SimMaterial("Only", 2e6, 0.3, 1500));
        r.FillAll();
        const double inf = std::numeric_limits<double>::infinity();
        // The cases are a huge negative, a negative y, a NaN z and an infinite x; each is refused
        // with the same message.
        for (const Vec3D<>& mix : {Vec3D<>(-1e308, 0, 0), Vec3D<>(0, -0.001, 0), Vec3D<>(0, 0, std::nan("")),
                                   Vec3D<>(inf, 0, 0)}) {
            CVX_TensileTest t;
            std::string err;
            EXPECT_FALSE(t.SetUpTest(r.Env, false, 2, 1e-7, mix, 0, 0, &err)) << mix.x << " " << mix.y << " " << mix.z;
            EXPECT_EQ(err, "The mixing distances must be zero or positive. Aborting.");
        }
    }
}

TEST(Tensile, HomogeneousBarRecoversTheModulus)
{
    const double E = 1e6;
    Bar b(10, 2, 1, 0.001, 0.001, SimMaterial("M", E));
    CVX_TensileTest t;
    QTemporaryDir dir;
    std::string msg;
    // Pulling 1 mm in 10 steps moves the end 0.1 mm per step.
    ASSERT_TRUE(RunTest(t, b, dir, 10, &msg)) << msg;
    EXPECT_EQ(t.Message(), "");
    EXPECT_EQ(t.Progress, 10);
    EXPECT_FALSE(t.Testing);

    const std::vector<std::string> lines = Lines(ReadAll(dir.filePath("result.txt")));
    // The file holds the header and then one row per completed load step.
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[0], "Disp (m)\tForce (N)\tStrain (%)\tStress (MPa)\tModulus (MPa)\t");
    const std::vector<std::string> first = Fields(lines[1]);
    ASSERT_EQ(first.size(), 5u);
    EXPECT_EQ(first[0], "0.0001");
    // The modulus is taken from the change since the previous row, so the first row has none and
    // leaves that field empty.
    EXPECT_EQ(first[4], "") << "no modulus before a second point";
    for (size_t k = 2; k < lines.size(); ++k) {
        const std::vector<std::string> f = Fields(lines[k]);
        ASSERT_EQ(f.size(), 5u);
        const double modulus = std::stod(f[4]);
        // The modulus column is in MPa, so E of 1e6 Pa should read 1 within 1 percent.
        EXPECT_NEAR(modulus, E / 1e6, 0.01 * E / 1e6) << "load step " << k;
        // force and stress agree with the bar's stiffness E A / L
        const double disp = std::stod(f[0]), force = std::stod(f[1]);
        // Force equals E A d / L with A 4e-6 and L 0.009; at d 0.001 that is about 0.444 N.
        EXPECT_NEAR(force, E * 4e-6 * disp / 0.009, 0.01 * force);
        // Strain is in percent of the 9 mm gauge length, so 0.001 m gives about 11.1.
        EXPECT_NEAR(std::stod(f[2]), disp / 0.009 * 100, 1e-4 * std::stod(f[2]));
    }
}


TEST(Tensile, TwoMaterialBarGivesTheSeriesModulus)
{
    // k soft voxels then n - k stiff ones: between the end voxel centres the
    // bar is k - 1/2 voxels of E1 and n - k - 1/2 of E2 in series
    const double E1 = 1e6, E2 = 3e6;
    const int n = 10;
    for (int k : {5, 3}) {
        Bar b(n, 2, 1, 0.001, 0.0005, SimMaterial("Soft", E1));
        // Adding a material after the constructor needs the display entries relinked to the
        // palette.
        const int stiff = b.Obj.AddMaterial(SimMaterial("Stiff", E2));
        b.Obj.LinkDisplayEntriesToPalette();
        // The stiff voxels cover the whole 2 x 2 cross-section from layer k on.
        for (int x = k; x < n; ++x)
            for (int u = 0; u < 2; ++u)
                for (int v = 0; v < 2; ++v) b.Obj.SetVoxelValue(b.Site(x, u, v), stiff);
        CVX_TensileTest t;
        QTemporaryDir dir;
        std::string msg;
        ASSERT_TRUE(RunTest(t, b, dir, 5, &msg)) << msg;
        // For k 5: 9 / (4.5e-6 + 1.5e-6) = 1.5e6, or 1.5 MPa. For k 3: 9 / (2.5e-6 + 2.17e-6),
        // about 1.93e6.
        const double series = (n - 1) / ((k - 0.5) / E1 + (n - k - 0.5) / E2);
        ASSERT_EQ(t.Rows.size(), 5u);
        for (size_t s = 1; s < t.Rows.size(); ++s)
            EXPECT_NEAR(t.Rows[s][4], series / 1e6, 0.01 * series / 1e6) << "k " << k << " load step " << s;
        // In Rows the first modulus is NaN; the file shows it as an empty field.
        EXPECT_TRUE(std::isnan(t.Rows[0][4]));
    }
}

TEST(Tensile, CancelKeepsTheRowsRecordedSoFar)
{
    // A pull of 0.8 mm in 8 steps moves the end 0.1 mm per step.
    Bar b(8, 1, 1, 0.001, 0.0008);
    CVX_TensileTest t;
    QTemporaryDir dir;
    const QString path = dir.filePath("result.txt");
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        // The file holds earlier content so the test can show the run replaces it rather than
        // appending.
        old.write("an earlier result\n");
    }
    // cancelled from "the dialog" while the third load step relaxes
    t.OnLoadStep = [&t](int s, int) {
        // RequestCancel is called when the callback's first argument is 1. The run then stops with
        // two completed load steps.
        if (s == 1) t.RequestCancel();
    };
    std::string msg;
    EXPECT_FALSE(RunTest(t, b, dir, 8, &msg));
    EXPECT_EQ(t.CompletedSteps, 2);
    EXPECT_FALSE(t.Testing);
    EXPECT_NE(msg.find("cancelled"), std::string::npos) << msg;
    EXPECT_NE(msg.find("first 2 of 8 load steps"), std::string::npos) << msg;
    EXPECT_EQ(t.Message(), msg) << "what the window shows afterwards";

    const std::vector<std::string> lines = Lines(ReadAll(path));
    // The old text is gone; only the header and the two completed rows remain.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(Fields(lines[0]).size(), 5u);
    EXPECT_EQ(Fields(lines[1])[0], "0.0001");
    EXPECT_EQ(Fields(lines[2])[0], "0.0002");
    EXPECT_GT(std::stod(Fields(lines[2])[1]), 0);
    // Only result.txt is in the directory after the cancel, so nothing else written during the run
    // is left behind.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files) == QStringList{"result.txt"}) << "no temporary left";
}

TEST(Tensile, AFileThatCannotBeOpenedAborts)
{
    Bar b(4, 1, 1, 0.001, 0.0001);
    CVX_TensileTest t;
    QTemporaryDir dir;
    ASSERT_TRUE(t.SetUpTest(b.Env, false, 2, 1e-7));
    ASSERT_EQ(t.CheckSetUp(), CVX_TensileTest::CheckOk);
    t.ResultPath = dir.filePath("missing/folder/result.txt").toStdString();
    std::string msg;
    EXPECT_FALSE(t.RunTensileTest(&msg));
    // The message joins the general line and the path with the system's reason, split by a
    // newline.
    EXPECT_EQ(msg, "Could not open file. Aborting.\nCould not write " + t.ResultPath + ": No such file or directory.");
    EXPECT_EQ(t.CompletedSteps, 0);
    // The file is opened before any simulation, so no relaxation step was taken.
    EXPECT_EQ(t.StepCount, 0) << "nothing was simulated";
}

TEST(Tensile, SeveralDisplacedRegionsWriteDisplacementAndForceEach)
{
    // a bar pulled from both ends: not a standard specimen, two column pairs
    Bar b(8, 1, 1, 0.001, 0.0004);
    // The near end is pulled 0.4 mm in the negative direction, so the bar stretches by 0.8 mm in
    // total.
    b.Env.Regions[0].Displace = Vec3D<>(-0.0004, 0, 0);
    CVX_TensileTest t;
    QTemporaryDir dir;
    std::string msg;
    ASSERT_TRUE(RunTest(t, b, dir, 2, &msg)) << msg;
    const std::vector<std::string> lines = Lines(ReadAll(dir.filePath("result.txt")));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Disp (m)\tForce (N)\tDisp (m)\tForce (N)\t");
    const std::vector<std::string> last = Fields(lines[2]);
    ASSERT_EQ(last.size(), 4u);
    EXPECT_EQ(last[0], "0.0004");
    EXPECT_EQ(last[2], "0.0004") << "the magnitude of each displacement";
    // both ends pull outwards with the same force: E A (2 d) / L
    const double expected = 1e6 * 1e-6 * 0.0008 / 0.007;
    EXPECT_NEAR(std::stod(last[1]), expected, 0.01 * expected);
    EXPECT_NEAR(std::stod(last[3]), expected, 0.01 * expected);
    EXPECT_EQ(t.CsvHeader(), "disp_m,force_n,disp_m,force_n\n");
}

TEST(Tensile, ADivergingLoadStepEndsTheTestAndSaysSo)
{
    // the first load step moves the end 200 voxels at once: the next bond's
    // strain passes 100 in the first step
    Bar b(4, 1, 1, 0.001, 0.4);
    CVX_TensileTest t;
    QTemporaryDir dir;
    std::string err;
    ASSERT_TRUE(t.SetUpTest(b.Env, false, 2, 1e-7, Vec3D<>(), 0, 0, &err)) << err;
    // CheckSetUp warns of the large step, but RunTensileTest runs anyway; the warning is the
    // caller's to act on.
    ASSERT_EQ(t.CheckSetUp(&err), CVX_TensileTest::CheckLargeStep);
    t.ResultPath = dir.filePath("result.txt").toStdString();
    std::string msg;
    EXPECT_FALSE(t.RunTensileTest(&msg));
    // rfind with position 0 returns 0 only when the message starts with this text.
    EXPECT_EQ(msg.rfind("Tensile test failed. \n \nSimulation Diverged. Please reduce forces or accelerations.\n", 0), 0u)
        << msg;
    EXPECT_NE(msg.find("first 0 of 2 load steps"), std::string::npos) << msg;
    EXPECT_TRUE(t.Cancelled()) << "a failed step cancels the rest";
    // The header is written before the first step, so a failed first step leaves only the header.
    EXPECT_EQ(Lines(ReadAll(dir.filePath("result.txt"))),
              std::vector<std::string>{"Disp (m)\tForce (N)\tStrain (%)\tStress (MPa)\tModulus (MPa)\t"});
}

TEST(Tensile, ProgressTextNamesTheStepAndTheThreshold)
{
    Bar b(6, 1, 1, 0.001, 0.0002);
    CVX_TensileTest t;
    // With AutoThreshold off, the threshold given to SetUpTest stays as set, so the progress text
    // names 2.5e-07.
    t.AutoThreshold = false;
    QTemporaryDir dir;
    std::vector<std::string> seen;
    std::vector<int> steps;
    t.OnLoadStep = [&](int, int s) {
        seen.push_back(t.Message());
        steps.push_back(s);
    };
    ASSERT_TRUE(t.SetUpTest(b.Env, false, 2, 2.5e-7));
    ASSERT_EQ(t.CheckSetUp(), CVX_TensileTest::CheckOk);
    t.ResultPath = dir.filePath("r.txt").toStdString();
    ASSERT_TRUE(t.RunTensileTest());
    ASSERT_EQ(seen.size(), 2u);
    for (size_t k = 0; k < seen.size(); ++k) {
        // the text of the last hundredth step before the relaxation ended
        ASSERT_GE(steps[k], 100);
        // The text shows the last multiple of 100 below the step count; 347 shows 300 and 300
        // shows 200. QString::number with 'g' and 3 digits writes 1200 as 1.2e+03.
        const int shown = (steps[k] - 1) / 100 * 100;
        EXPECT_EQ(seen[k], "Performing tensile test...\nStep " + QString::number(shown, 'g', 3).toStdString() +
                               ", Convergence threshold 2.5e-07");
    }
    EXPECT_EQ(t.Message(), "") << "cleared at the end";
}

TEST(Tensile, ALoadStepThatNeverSettlesEndsAtTheLimit)
{
    Bar b(6, 1, 1, 0.001, 0.0002);
    CVX_TensileTest t;
    t.AutoThreshold = false;
    // Caps each load step's relaxation at 300 simulation steps.
    t.MaxRelaxSteps = 300;
    QTemporaryDir dir;
    ASSERT_TRUE(t.SetUpTest(b.Env, false, 3, 1e-30));  // motion never falls this low in 300 steps
    ASSERT_EQ(t.CheckSetUp(), CVX_TensileTest::CheckOk);
    t.ResultPath = dir.filePath("r.txt").toStdString();
    std::string msg;
    EXPECT_FALSE(t.RunTensileTest(&msg));
    // The first load step uses the whole budget of 300 steps and then fails.
    EXPECT_EQ(t.StepCount, 300);
    EXPECT_EQ(msg.rfind("Tensile test failed. \n \nSimulation not converging.\nConsider retrying with a larger "
                        "threshold. (Currently ",
                        0),
              0u)
        << msg;
    EXPECT_NE(msg.find("first 0 of 3 load steps"), std::string::npos) << msg;
    // No load step completed, so only the header line was written.
    EXPECT_EQ(Lines(ReadAll(dir.filePath("r.txt"))).size(), 1u);
}
