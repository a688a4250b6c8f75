/*
 * Tests that tie the committed example files under KUBRIX_EXAMPLES to the code. Every .kbx must
 * survive a save and reopen, and the cantilever's BCX and TSA must read. The generated examples
 * must equal what their recipes build now, and an environment variable can rewrite them first. The
 * bracket must equal its STL voxelized through the command line. Each figure the README states is
 * recomputed by a measure with the same key and checked against the stated tolerance. Recipes
 * build an object, environment and simulator in place through pointers linked beforehand. The
 * measures either solve the FEA or step the simulator until its stop condition.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <map>

#include "CliRun.h"
#include "core/environment/VX_Environment.h"
#include "core/fea/VX_FEA.h"
#include "core/model/VX_Object.h"
#include "core/sim/VX_Sim.h"
#include "core/sim/VX_TensileTest.h"

// Every sample document opens, and survives a save and reopen unchanged.
TEST(Examples, EveryDocumentRoundTrips)
{
    // Only regular files ending in .kbx are listed; the assertion that follows stops the test
    // passing with no documents.
    const QStringList docs = QDir(KUBRIX_EXAMPLES).entryList({"*.kbx"}, QDir::Files);
    ASSERT_FALSE(docs.isEmpty());
    QTemporaryDir tmp;
    for (const QString& name : docs) {
        SCOPED_TRACE(name.toStdString());
        CVX_Object a, b;
        std::string err;
        ASSERT_TRUE(a.OpenFile(QDir(KUBRIX_EXAMPLES).filePath(name).toStdString(), &err)) << err;
        EXPECT_GT(a.FilledVoxelCount(), 0);
        const std::string copy = tmp.filePath(name).toStdString();
        // The copy goes to the temporary directory under the same name, always ZLIB-compressed,
        // whatever the source used.
        ASSERT_TRUE(a.SaveKBXFile(copy, CVX_Structure::ZLIB, &err)) << err;
        ASSERT_TRUE(b.OpenFile(copy, &err)) << err;
        // Voxel data, pitch, material names and moduli, and document info must all survive the
        // round trip.
        EXPECT_EQ(a.Structure.Data, b.Structure.Data);
        EXPECT_EQ(a.Lattice.Lattice_Dim, b.Lattice.Lattice_Dim);
        ASSERT_EQ(a.Palette.size(), b.Palette.size());
        for (size_t i = 0; i < a.Palette.size(); i++) {
            EXPECT_EQ(a.Palette[i].Name, b.Palette[i].Name);
            EXPECT_EQ(a.Palette[i].Elastic_Mod, b.Palette[i].Elastic_Mod);
        }
        EXPECT_EQ(a.DocumentInfo(), b.DocumentInfo());
    }
}

TEST(Examples, BoundaryConditionsAndAnalysisDocumentRead)
{
    const QDir dir(KUBRIX_EXAMPLES);
    CVX_Object o;
    ASSERT_TRUE(o.OpenFile(dir.filePath("cantilever.kbx").toStdString()));
    CVX_Environment env;
    env.pObj = &o;
    std::string err;
    ASSERT_TRUE(env.LoadBCX(dir.filePath("cantilever.bcx").toStdString(), &err)) << err;
    EXPECT_EQ(env.Regions.size(), 2u);
    // Of the two regions, exactly one is fully fixed.
    EXPECT_EQ(env.GetNumFixedRegions(), 1);

    CVX_Object so;
    CVX_Environment senv;
    senv.pObj = &so;
    CVX_Sim sim;
    sim.Environment = &senv;
    // The TSA fills senv and so through the environment pointer, so the check below shows the TSA
    // carries the same voxels as the .kbx.
    ASSERT_TRUE(sim.ReadTSAFile(dir.filePath("cantilever.tsa").toStdString(), &err)) << err;
    EXPECT_EQ(so.Structure.Data, o.Structure.Data);
    EXPECT_EQ(senv.Regions.size(), 2u);
}

namespace {

const QDir kDir(KUBRIX_EXAMPLES);

std::string Example(const char* Name) { return kDir.filePath(Name).toStdString(); }

// Poisson's ratio 0.35, density 1000 and friction 1 and 0.5 are shared by every material made
// here; callers set only modulus, CTE and colour.
CVX_Material Basic(const char* Name, double E, double Cte, float R, float G, float B)
{
    CVX_Material m;
    m.Name = Name;
    m.Elastic_Mod = E;
    m.Poissons_Ratio = 0.35;
    m.Density = 1000;
    m.CTE = Cte;
    m.uStatic = 1;
    m.uDynamic = 0.5;
    m.SetColor(R, G, B);
    return m;
}

// A document of X x Y x Z sites of 1 mm with the given materials; voxels are
// filled by the caller.
void NewDocument(CVX_Object& O, int X, int Y, int Z, const std::vector<CVX_Material>& Mats)
{
    // A pitch of 0.001 gives the 1 mm sites; the palette is then reset before the given materials
    // are added.
    O.InitDocument(0.001, X, Y, Z);
    O.ResetPalette();
    for (const CVX_Material& m : Mats) O.AddMaterial(m, m.MatType == CVX_Material::BASIC);
    O.LinkDisplayEntriesToPalette();
}

template <class F>
void FillWhere(CVX_Object& O, F MatAt)
{
    // Every site is visited in index order; MatAt returns the voxel value, with 0 leaving the site
    // empty.
    for (int i = 0; i < O.NumVoxels(); ++i) {
        int x, y, z;
        O.IndexToXYZ(i, &x, &y, &z);
        O.SetVoxelValue(i, MatAt(x, y, z));
    }
}

// The documents built here are the committed examples; the recipes say how
// each was made, and a test checks the files still match them.
struct Recipe {
    const char* Name;
    std::function<void(CVX_Object&, CVX_Environment&, CVX_Sim&)> Build;
};

const std::vector<Recipe>& Recipes()
{
    // Built once on first use; WriteRecipes and DocumentsMatchTheirRecipes both read this same
    // list.
    static const std::vector<Recipe> r = {
        // a strip of a hot-expanding layer under a stiff layer that does not
        // expand; clamped at one end, it curls up and back as the
        // temperature cycles
        {"actuator",
         [](CVX_Object& o, CVX_Environment& e, CVX_Sim& s) {
             NewDocument(o, 20, 3, 2,
                         {Basic("Expanding", 1e6, 0.001, 0.9f, 0.3f, 0.1f), Basic("Passive", 1e6, 0, 0.2f, 0.4f, 0.9f)});
             // The z = 0 layer takes value 1 (Expanding) and the z = 1 layer value 2 (Passive).
             FillWhere(o, [](int, int, int z) { return z == 0 ? 1 : 2; });
             e.GravEnabled = e.FloorEnabled = false;
             e.TempEnabled = e.VaryTempEnabled = true;
             e.TempBase = 25;
             e.TempAmplitude = 10;
             e.TempPeriod = 0.1;
             // 0.05 of 20 sites is one layer: the x = 0 end is clamped.
             e.AddFixedRegion(Vec3D<>(0, 0, 0), Vec3D<>(0.05, 1, 1));
             s.StopConditionType = CVX_Sim::StopTempCycles;
             // The run stops after 2 temperature cycles.
             s.StopConditionValue = 2;
         }},
        // two bars joined end to end; the pull is blended over the joint
        {"tensile",
         [](CVX_Object& o, CVX_Environment& e, CVX_Sim&) {
             NewDocument(o, 20, 3, 3, {Basic("Soft", 1e6, 0, 0.9f, 0.6f, 0.1f), Basic("Hard", 1e7, 0, 0.3f, 0.3f, 0.3f)});
             // Sites x < 10 take value 1 (Soft) and the rest value 2 (Hard).
             FillWhere(o, [](int x, int, int) { return x < 10 ? 1 : 2; });
             e.GravEnabled = e.FloorEnabled = e.TempEnabled = false;
             e.AddFixedRegion(Vec3D<>(0, 0, 0), Vec3D<>(0.05, 1, 1));
             e.AddFixedRegion(Vec3D<>(0.95, 0, 0), Vec3D<>(0.05, 1, 1));
             // The far end slab is moved 0.0002 m (0.2 mm) along x.
             e.Regions.back().Displace = Vec3D<>(0.0002, 0, 0);
         }},
        // an open lattice of struts in a half-and-half dither of two materials
        {"lattice",
         [](CVX_Object& o, CVX_Environment& e, CVX_Sim&) {
             CVX_Material mix;
             mix.Name = "Soft-Hard dither";
             mix.SetMatType(CVX_Material::DITHER);
             mix.RandIndex1 = 1;
             mix.RandIndex2 = 2;
             mix.PercIndex1 = 0.5;
             mix.SetColor(0.6f, 0.4f, 0.8f);
             NewDocument(o, 13, 5, 5,
                         {Basic("Soft", 1e6, 0, 0.9f, 0.6f, 0.1f), Basic("Hard", 1e7, 0, 0.3f, 0.3f, 0.3f), mix});
             // struts along every edge of 4 mm cells
             FillWhere(o, [](int x, int y, int z) {
                 // A site is filled when at least two of its coordinates are multiples of 4, which
                 // draws lines along x = 0, 4, 8, 12 and y, z = 0, 4. Filled sites take value 3,
                 // the dither material.
                 const int onGrid = (x % 4 == 0) + (y % 4 == 0) + (z % 4 == 0);
                 return onGrid >= 2 ? 3 : 0;
             });
             e.GravEnabled = e.FloorEnabled = e.TempEnabled = false;
             e.AddFixedRegion(Vec3D<>(0, 0, 0), Vec3D<>(0.05, 1, 1));
             // A force of 0.001 in -z on the far x slab of the lattice.
             e.AddForcedRegion(Vec3D<>(0.95, 0, 0), Vec3D<>(0.05, 1, 1), Vec3D<>(0, 0, -0.001));
         }},
        // a block 5 mm above the floor, let go
        {"drop",
         [](CVX_Object& o, CVX_Environment& e, CVX_Sim& s) {
             NewDocument(o, 4, 4, 9, {Basic("Rubber", 1e6, 0, 0.8f, 0.2f, 0.2f)});
             // Layers z = 5 to 8 are filled, which leaves the five empty 1 mm layers below.
             FillWhere(o, [](int, int, int z) { return z >= 5 ? 1 : 0; });
             e.GravEnabled = e.FloorEnabled = true;
             e.TempEnabled = false;
             s.StopConditionType = CVX_Sim::StopSimTime;
             s.StopConditionValue = 0.1;
         }},
        // a block of two halves that expand a quarter cycle apart under a
        // cycling temperature; it rocks and walks along the floor
        {"walker",
         [](CVX_Object& o, CVX_Environment& e, CVX_Sim& s) {
             CVX_Material lag = Basic("Phase B", 1e6, 0.01, 0.2f, 0.4f, 0.9f);
             // 1.5708 is about pi/2 radians, a quarter of a temperature cycle.
             lag.MaterialTempPhase = 1.5708;
             NewDocument(o, 8, 4, 4, {Basic("Phase A", 1e6, 0.01, 0.9f, 0.3f, 0.1f), lag});
             // Set after NewDocument, this overrides its 1 mm pitch to 1 cm.
             o.Lattice.Lattice_Dim = 0.01;
             FillWhere(o, [](int x, int, int) { return x < 4 ? 2 : 1; });
             e.GravEnabled = e.FloorEnabled = true;
             e.TempEnabled = e.VaryTempEnabled = true;
             e.TempBase = 25;
             e.TempAmplitude = 10;
             e.TempPeriod = 0.2;
             s.StopConditionType = CVX_Sim::StopSimTime;
             s.StopConditionValue = 0.5;
         }},
    };
    return r;
}

// Writes the examples of the recipes into Dir: DOC.kbx, DOC.bcx, DOC.tsa.
void WriteRecipes(const QString& Dir)
{
    for (const Recipe& r : Recipes()) {
        CVX_Object o;
        CVX_Environment e;
        e.pObj = &o;
        CVX_Sim s;
        // The environment and simulator are linked before Build runs, since the recipes write into
        // all three objects.
        s.Environment = &e;
        r.Build(o, e, s);
        const std::string base = QDir(Dir).filePath(r.Name).toStdString();
        std::string err;
        // The ASSERTs return from WriteRecipes at the first failed write, so later recipes are not
        // written.
        ASSERT_TRUE(o.SaveKBXFile(base + ".kbx", CVX_Structure::ZLIB, &err)) << err;
        ASSERT_TRUE(e.SaveBCX(base + ".bcx", &err)) << err;
        ASSERT_TRUE(s.WriteTSAFile(base + ".tsa", &err)) << err;
    }
}

}  // namespace

// The committed documents are those their recipes build. KUBRIX_WRITE_EXAMPLES=DIR
// writes them anew into DIR first.
TEST(Examples, DocumentsMatchTheirRecipes)
{
    const QByteArray out = qgetenv("KUBRIX_WRITE_EXAMPLES");
    // When the variable is unset or empty, the committed files are checked as they stand.
    if (!out.isEmpty()) WriteRecipes(QString::fromLocal8Bit(out));
    for (const Recipe& r : Recipes()) {
        SCOPED_TRACE(r.Name);
        CVX_Object want, got;
        CVX_Environment we, ge;
        we.pObj = &want;
        ge.pObj = &got;
        CVX_Sim ws;
        ws.Environment = &we;
        r.Build(want, we, ws);
        std::string err;
        const std::string base = kDir.filePath(r.Name).toStdString();
        ASSERT_TRUE(got.OpenFile(base + ".kbx", &err)) << err;
        ASSERT_TRUE(ge.LoadBCX(base + ".bcx", &err)) << err;
        EXPECT_EQ(got.Structure.Data, want.Structure.Data);
        ASSERT_EQ(got.Palette.size(), want.Palette.size());
        for (size_t i = 0; i < want.Palette.size(); ++i) {
            EXPECT_EQ(got.Palette[i].Name, want.Palette[i].Name);
            EXPECT_EQ(got.Palette[i].MatType, want.Palette[i].MatType);
            // For the dither material, only name and type are compared.
            if (want.Palette[i].MatType != CVX_Material::BASIC) continue;
            EXPECT_EQ(got.Palette[i].Elastic_Mod, want.Palette[i].Elastic_Mod);
            EXPECT_EQ(got.Palette[i].CTE, want.Palette[i].CTE);
            EXPECT_EQ(got.Palette[i].MaterialTempPhase, want.Palette[i].MaterialTempPhase);
        }
        ASSERT_EQ(ge.Regions.size(), we.Regions.size());
        for (size_t i = 0; i < we.Regions.size(); ++i) {
            EXPECT_EQ(ge.Regions[i].DofFixed, we.Regions[i].DofFixed);
            EXPECT_EQ(ge.Regions[i].Force, we.Regions[i].Force);
            EXPECT_EQ(ge.Regions[i].Displace, we.Regions[i].Displace);
        }
        // The TSA is read into a fresh object, environment and simulator, so it must carry the
        // voxels, environment flags and stop condition on its own.
        CVX_Object so;
        CVX_Environment se;
        se.pObj = &so;
        CVX_Sim ss;
        ss.Environment = &se;
        ASSERT_TRUE(ss.ReadTSAFile(base + ".tsa", &err)) << err;
        EXPECT_EQ(so.Structure.Data, want.Structure.Data);
        EXPECT_EQ(se.GravEnabled, we.GravEnabled);
        EXPECT_EQ(se.VaryTempEnabled, we.VaryTempEnabled);
        EXPECT_EQ(se.TempAmplitude, we.TempAmplitude);
        EXPECT_EQ(ss.StopConditionType, ws.StopConditionType);
        EXPECT_EQ(ss.StopConditionValue, ws.StopConditionValue);
    }
}

// The voxelized bracket is what its millimetre STL gives.
TEST(Examples, BracketIsItsMeshVoxelized)
{
    QTemporaryDir tmp;
    const QString out = tmp.filePath("bracket.kbx");
    // The STL is in millimetres and voxelized on a 1 mm lattice with --fill, and the result is
    // compared with the committed bracket.kbx.
    const CliRun r = Cli({"voxelize", kDir.filePath("bracket.stl"), out, "--unit", "mm", "--lattice", "0.001", "--fill"});
    ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
    CVX_Object made, kept;
    ASSERT_TRUE(made.OpenFile(out.toStdString()));
    ASSERT_TRUE(kept.OpenFile(Example("bracket.kbx")));
    EXPECT_EQ(made.Structure.Data, kept.Structure.Data);
    EXPECT_EQ(made.Lattice.Lattice_Dim, kept.Lattice.Lattice_Dim);
}

namespace {

// An example's analysis document loaded and imported into a simulator.
struct LoadedRun {
    CVX_Object Obj;
    CVX_Environment Env;
    CVX_Sim Sim;
    // Members are built in declaration order, so Obj and Env exist before the body links Env and
    // Sim to them. The EXPECTs let a failed read still reach ImportModel and report both failures.
    explicit LoadedRun(const std::string& Tsa)
    {
        Env.pObj = &Obj;
        Sim.Environment = &Env;
        std::string msg;
        EXPECT_TRUE(Sim.ReadTSAFile(Tsa, &msg)) << msg;
        EXPECT_TRUE(Sim.ImportModel(nullptr, nullptr, &msg)) << msg;
    }
    // Copying is deleted because Env.pObj and Sim.Environment point into this same instance.
    LoadedRun(const LoadedRun&) = delete;
    LoadedRun& operator=(const LoadedRun&) = delete;
};

// The linear analysis of DOC.kbx under DOC.bcx.
bool SolveFea(const char* Doc, const char* Bcx, CVX_Object& O, CVX_Environment& E, CVX_FEA& F)
{
    std::string err;
    E.pObj = &O;
    // The checks short-circuit, so err holds the message of the first step that failed;
    // ADD_FAILURE records it without aborting.
    if (!O.OpenFile(Example(Doc), &err) || !E.LoadBCX(Example(Bcx), &err)) {
        ADD_FAILURE() << err;
        return false;
    }
    if (!F.ImportModel(&E, &err) || !F.Solve(&err)) {
        ADD_FAILURE() << err;
        return false;
    }
    return true;
}

// How far the last region (the loaded one) moves on average.
double FeaTip(const char* Doc, const char* Bcx)
{
    CVX_Object o;
    CVX_Environment e;
    CVX_FEA f;
    // NAN on failure makes the caller's EXPECT_NEAR fail instead of passing on a made-up value.
    if (!SolveFea(Doc, Bcx, o, e, f)) return NAN;
    return f.RegionAverageDisplacements().back().Length();
}

// The figures the examples' README promises, in SI units, by the key it
// names them with.
const std::map<QString, std::function<double()>>& Measures()
{
    // A key must match the README's name exactly; each lambda returns its value in SI units.
    static const std::map<QString, std::function<double()>> m = {
        {"cantilever.fea_tip", [] { return FeaTip("cantilever.kbx", "cantilever.bcx"); }},
        {"cantilever.sim_tip",
         [] {
             // the analysis document as stored: the tip load alone, settled
             // in equilibrium mode until its stop condition
             LoadedRun r(Example("cantilever.tsa"));
             EXPECT_FALSE(r.Env.GravEnabled || r.Env.FloorEnabled);
             EXPECT_TRUE(r.Sim.IsFeatureEnabled(CVX_Sim::FeatEquilibrium));
             int k = 0;
             // Stepping is capped at 200000 steps, with the EXPECT_LT below reporting a run that
             // hits the cap.
             for (; k < 200000 && !r.Sim.StopConditionMet(); ++k) EXPECT_TRUE(r.Sim.Step());
             EXPECT_LT(k, 200000) << "never settled";
             // The z displacement of region 1 is negated, so a downward tip deflection reads as
             // positive.
             return -r.Sim.RegionDisplacement(1).z;
         }},
        {"actuator.peak_displacement",
         [] {
             LoadedRun r(Example("actuator.tsa"));
             double peak = 0;
             for (int k = 0; k < 200000 && !r.Sim.StopConditionMet(); ++k) {
                 EXPECT_TRUE(r.Sim.Step());
                 // The largest MaxDisplacement over the whole run, not its value at the end.
                 peak = std::max(peak, r.Sim.MaxDisplacement);
             }
             return peak;
         }},
        {"tensile.force",
         [] {
             CVX_Object o;
             CVX_Environment e;
             e.pObj = &o;
             std::string err;
             EXPECT_TRUE(o.OpenFile(Example("tensile.kbx"), &err)) << err;
             EXPECT_TRUE(e.LoadBCX(Example("tensile.bcx"), &err)) << err;
             QTemporaryDir tmp;
             CVX_TensileTest t;
             t.MaxRelaxSteps = 200000;
             t.ResultPath = tmp.filePath("tensile.txt").toStdString();
             EXPECT_TRUE(t.SetUpTest(e, false, 4, 0.001, Vec3D<>(0.002, 0, 0), 0, 0, &err)) << err;
             EXPECT_TRUE(t.RunTensileTest(&err)) << err;
             // Column 1 of the last result row, taken as an absolute value; NAN when the test
             // wrote no rows.
             return t.Rows.empty() ? NAN : std::abs(t.Rows.back()[1]);
         }},
        {"lattice.fea_tip", [] { return FeaTip("lattice.kbx", "lattice.bcx"); }},
        {"lattice.hard_share",
         [] {
             CVX_Object o;
             EXPECT_TRUE(o.OpenFile(Example("lattice.kbx")));
             // Voxels of material 2 as a share of all filled voxels, so 0.5 would be half.
             return double(o.CountVoxelsOf(2, true)) / o.FilledVoxelCount();
         }},
        {"bracket.voxels",
         [] {
             CVX_Object o;
             EXPECT_TRUE(o.OpenFile(Example("bracket.kbx")));
             return double(o.FilledVoxelCount());
         }},
        {"bracket.fea_tip", [] { return FeaTip("bracket.kbx", "bracket.bcx"); }},
        {"walker.distance",
         [] {
             LoadedRun r(Example("walker.tsa"));
             const double start = r.Sim.CenterOfMass().x;
             for (int k = 0; k < 200000 && !r.Sim.StopConditionMet(); ++k) EXPECT_TRUE(r.Sim.Step());
             // Distance walked along x by the centre of mass from start to stop.
             return r.Sim.CenterOfMass().x - start;
         }},
        {"drop.rest_height",
         [] {
             LoadedRun r(Example("drop.tsa"));
             for (int k = 0; k < 200000 && !r.Sim.StopConditionMet(); ++k) EXPECT_TRUE(r.Sim.Step());
             return r.Sim.CenterOfMass().z;
         }},
    };
    return m;
}

}  // namespace

// Every figure the README promises, as the README states it: `KEY = VALUE UNIT ± TOL%`.
TEST(Examples, ReadmeFiguresHold)
{
    QFile f(kDir.filePath("README.md"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString text = QString::fromUtf8(f.readAll());
    // Factors that turn a README unit into SI; '%' turns a percentage into a fraction.
    const std::map<QString, double> unit = {{"mm", 1e-3}, {"N", 1}, {"mN", 1e-3}, {"voxels", 1}, {"%", 0.01}};
    // Matches text such as `walker.distance = 12 mm ± 5%`: a dotted lowercase key, a number, an
    // optional space, a unit and a tolerance in percent.
    const QRegularExpression figure(QStringLiteral("`([a-z_]+\\.[a-z_]+) = ([-+0-9.eE]+) ?(mm|mN|N|voxels|%) ± ([0-9.]+)%`"));
    std::map<QString, int> seen;
    for (auto it = figure.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString key = m.captured(1);
        SCOPED_TRACE(key.toStdString());
        ++seen[key];
        ASSERT_TRUE(Measures().count(key)) << "no measurement for this figure";
        const double want = m.captured(2).toDouble() * unit.at(m.captured(3));
        // In the example above, want is 12 * 1e-3 = 0.012 m and tol is 0.05 * 0.012 = 0.0006 m.
        const double tol = m.captured(4).toDouble() / 100 * std::abs(want);
        const double got = Measures().at(key)();
        // Prints the measured value in the README's unit, so a changed figure can be copied back.
        std::printf("%s = %.6g\n", qPrintable(key), got / unit.at(m.captured(3)));
        EXPECT_NEAR(got, want, tol);
    }
    // every figure measured is promised once, and every document is listed
    for (const auto& kv : Measures()) EXPECT_EQ(seen[kv.first], 1) << kv.first.toStdString();
    // Every document, analysis file and mesh in the directory must be named somewhere in the
    // README.
    for (const QString& doc : kDir.entryList({"*.kbx", "*.tsa", "*.bcx", "*.stl"}, QDir::Files))
        EXPECT_TRUE(text.contains(doc)) << doc.toStdString() << " is not described";
}
