// CVX_TensileTest (see VX_TensileTest.h): set-up check, material blending,
// the relaxation presets and the load-step loop with its result file.

#include "core/sim/VX_TensileTest.h"

#include <QString>
#include <algorithm>
#include <cmath>
#include <iomanip>
#include <limits>
#include <set>
#include <sstream>

#include "core/model/SafeSave.h"

namespace {

// Status texts the test shows or returns; CheckSetUp assigns these to its Message rather than
// appending them.
const char* kBlendLimit = "Currently blending only supported with 2 or fewer materials. Aborting.";
const char* kNoDisplacement = "At least one fixed boundary condition must have a non-zero displacement. Aborting.";
const char* kLargeStep =
    "Displacement steps are larger than the voxel size. This may cause instability. Do you want to continue?";
const char* kPerforming = "Performing tensile test...";

// Default text-stream notation: six significant digits.
std::string Text(double v)
{
    std::ostringstream os;
    os << v;
    return os.str();
}

// Status numbers: three significant digits, shortest notation.
std::string Short(double v) { return QString::number(v, 'g', 3).toStdString(); }

// Axis 1 picks x and 2 picks y; any other value picks z.
double Component(const Vec3D<>& v, int Axis) { return Axis == 1 ? v.x : Axis == 2 ? v.y : v.z; }

}  // namespace

// TestEnvironment always points at the test's own copy of the object; SetUpTest points it there
// again after each copy.
CVX_TensileTest::CVX_TensileTest() { TestEnvironment.pObj = &TestObject; }

// The message, progress and cancel flag are shared under ProgressLock, so one thread can run the
// test while another polls or cancels it.
void CVX_TensileTest::SetMessage(const std::string& Text)
{
    std::lock_guard<std::mutex> lk(ProgressLock);
    TestMessage = Text;
}

std::string CVX_TensileTest::Message()
{
    std::lock_guard<std::mutex> lk(ProgressLock);
    return TestMessage;
}

bool CVX_TensileTest::Cancelled()
{
    std::lock_guard<std::mutex> lk(ProgressLock);
    return Cancel;
}

void CVX_TensileTest::RequestCancel()
{
    std::lock_guard<std::mutex> lk(ProgressLock);
    Cancel = true;
}

// Copies the caller's environment and object so the caller's document is left untouched, blends
// materials if asked, imports the copy and forces the settings a tensile run needs. Input checks
// come before ClearModel, so a refused argument leaves the previous set-up intact; a Blend or
// import failure leaves it cleared.
bool CVX_TensileTest::SetUpTest(const CVX_Environment& Env, bool VolumeEffects, int NumStepIn, double ConvThreshIn,
                                const Vec3D<>& MixRadIn, int ModelIn, double PolyExpIn, std::string* Error)
{
    auto fail = [Error](const std::string& s) {
        if (Error) *Error += s;
        return false;
    };
    if (NumStepIn < 1) return fail("The number of load steps must be at least 1.");
    // a negative or undefined distance would make the blending's reach a
    // nonsense (and overflowing) count of neighbours
    for (double d : {MixRadIn.x, MixRadIn.y, MixRadIn.z})
        if (!std::isfinite(d) || d < 0) return fail("The mixing distances must be zero or positive. Aborting.");
    // Results and regions from any previous test are cleared before the copy.
    ClearModel();
    Rows.clear();
    RelaxSteps.clear();
    DisplacedRegions.clear();
    CompletedSteps = 0;
    StandardSpecimen = false;
    if (Env.pObj)
        TestObject = *Env.pObj;
    else
        TestObject = CVX_Object();
    // Assigning Env also copies its pObj, which points at the caller's object; the next line
    // points it at the copy again.
    TestEnvironment = Env;
    TestEnvironment.pObj = &TestObject;

    // Zero on all three axes means no blending at all.
    const bool blending = MixRadIn.x != 0 || MixRadIn.y != 0 || MixRadIn.z != 0;
    if (blending) {
        // An axis left at zero gets a radius of a ten-thousandth of the lattice dimension, e.g.
        // 1e-7 for 0.001, so Blend still counts it in its distance sum, with a reach of barely
        // more than one lattice dimension.
        const double tiny = TestObject.Lattice.Lattice_Dim / 10000;
        MixRadius = Vec3D<>(MixRadIn.x != 0 ? MixRadIn.x : tiny, MixRadIn.y != 0 ? MixRadIn.y : tiny,
                            MixRadIn.z != 0 ? MixRadIn.z : tiny);
        BlendModel = ModelIn;
        PolyExp = PolyExpIn;
        std::string err;
        // Blend changes TestObject before the import, so the simulation is built from the graded
        // materials.
        if (!Blend(&err)) return fail(err);
    }
    SetFeature(FeatBlending, blending);
    NumSteps = NumStepIn;
    ConvThreshold = ConvThreshIn;
    {
        std::lock_guard<std::mutex> lk(ProgressLock);
        Progress = 0;
        ProgressMax = NumSteps;
        Cancel = false;
    }

    // Gravity is switched off before ImportModel builds the simulation.
    TestEnvironment.GravEnabled = false;
    std::string msg;
    if (!ImportModel(&TestEnvironment, nullptr, &msg)) return fail(msg);
    SetFeature(FeatSelfCollision, false);
    if (!IsFeatureEnabled(FeatEquilibrium)) SetFeature(FeatEquilibrium, true);
    SetFeature(FeatPlasticity, false);
    SetFeature(FeatFailure, false);
    SetFeature(FeatVolumeEffects, VolumeEffects);
    // Relaxation stops once motion falls to ConvThreshold; RunTensileTest zeroes both values when
    // AutoThreshold is set, and Relax sets them later.
    StopConditionType = StopMotionFloor;
    StopConditionValue = ConvThreshold;
    // The run itself asks for what the stop condition and equilibrium mode
    // need; a display adds its own requests.
    StatRequests = 0;
    return true;
}

// Relax divides the first motion peak by the chosen divisor to get its threshold, so a larger
// divisor settles longer: a peak of 1e-5 gives 5e-4 for "fast", 5e-5 for "balanced" and 5e-6 for
// "accurate".
const std::array<CVX_TensileTest::RelaxPreset, 3>& CVX_TensileTest::RelaxPresets()
{
    static const std::array<RelaxPreset, 3> presets{{{"fast", 0.02}, {"balanced", 0.2}, {"accurate", 2.0}}};
    return presets;
}

// The name must match exactly, case included; for an unknown name Divisor is left unchanged.
bool CVX_TensileTest::PresetDivisor(const std::string& Name, double* Divisor)
{
    for (const RelaxPreset& p : RelaxPresets())
        if (Name == p.Name) {
            *Divisor = p.Divisor;
            return true;
        }
    return false;
}

std::string CVX_TensileTest::PresetNames()
{
    std::string names;
    // Gives "fast, balanced, accurate".
    for (const RelaxPreset& p : RelaxPresets()) names += (names.empty() ? "" : ", ") + std::string(p.Name);
    return names;
}

// Collects the displaced regions and the largest displacement, refuses displacements a region
// cannot apply and regions with no voxels, detects a standard specimen to fill TestAxis, CrossArea
// and GaugeLength, then warns about large steps. The first problem found decides the return value.
CVX_TensileTest::SetUpCheck CVX_TensileTest::CheckSetUp(std::string* Message)
{
    const std::vector<CVX_FRegion>& regs = TestEnvironment.Regions;
    double D = 0;
    DisplacedRegions.clear();
    // DisplacedRegions keeps region index order, which sets the order of the result columns.
    for (size_t r = 0; r < regs.size(); ++r) {
        const double d = regs[r].Displace.Length();
        D = std::max(D, d);
        if (d != 0) DisplacedRegions.push_back(static_cast<int>(r));
    }
    if (D == 0) {
        if (Message) *Message = kNoDisplacement;
        return CheckNoDisplacement;
    }
    // A displacement the simulator cannot apply, or a region that holds
    // nothing, would leave the test settling for ever or measuring nothing.
    for (size_t r = 0; r < regs.size(); ++r) {
        const CVX_FRegion& reg = regs[r];
        const Vec3D<>& d = reg.Displace;
        const bool displaced = d.Length() != 0;
        // Regions that are neither displaced nor fixed are not checked.
        if (!displaced && !reg.IsFixed()) continue;
        const std::string name = "BC" + std::to_string(r);
        // A displacement component is allowed only on an axis whose degree of freedom the region
        // fixes.
        if (displaced && ((d.x != 0 && !(reg.DofFixed & CVX_FRegion::DOF_X)) ||
                          (d.y != 0 && !(reg.DofFixed & CVX_FRegion::DOF_Y)) ||
                          (d.z != 0 && !(reg.DofFixed & CVX_FRegion::DOF_Z)))) {
            if (Message) *Message = "Region " + name + " has a displacement along an axis it does not fix. Aborting.";
            return CheckBadRegion;
        }
        const std::vector<char> in = RegionVoxels(static_cast<int>(r));
        // A region counts as holding voxels only if RegionVoxels marks at least one entry with 1.
        if (std::find(in.begin(), in.end(), 1) == in.end()) {
            if (Message)
                *Message = std::string(displaced ? "Displaced" : "Fixed") + " region " + name +
                           " holds no voxels of the design. Aborting.";
            return CheckBadRegion;
        }
    }

    // standard specimen: a full bar between two end boxes, one pulled along the bar
    StandardSpecimen = false;
    const CVX_Structure& st = TestObject.Structure;
    // A standard specimen needs exactly two regions, both fully fixed boxes.
    bool standard = regs.size() == 2;
    for (const CVX_FRegion& r : regs)
        standard = standard && r.IsFullyFixed() && r.PrimType() == CPrimitive::PRIM_BOX;
    // The site count uses the declared dimensions, with negatives taken as 0; long long keeps the
    // product from overflowing int.
    const long long sites = static_cast<long long>(std::max(st.X_Voxels, 0)) * std::max(st.Y_Voxels, 0) *
                            std::max(st.Z_Voxels, 0);
    if (standard) {
        // Every declared site must exist in Data and be filled.
        standard = sites > 0 && static_cast<long long>(st.Data.size()) >= sites;
        for (long long i = 0; standard && i < sites; ++i) standard = st.Data[static_cast<size_t>(i)] != 0;
    }
    int axis = 0;
    if (standard) {
        standard = DisplacedRegions.size() == 1;
        if (standard) {
            const Vec3D<>& d = regs[static_cast<size_t>(DisplacedRegions[0])].Displace;
            const int nonZero = (d.x != 0) + (d.y != 0) + (d.z != 0);
            standard = nonZero == 1;
            // A displacement of (0, 0.001, 0) has one non-zero component and gives axis 2.
            axis = d.x != 0 ? 1 : d.y != 0 ? 2 : 3;
        }
    }
    if (standard) {
        const int n = axis == 1 ? st.X_Voxels : axis == 2 ? st.Y_Voxels : st.Z_Voxels;
        for (const CVX_FRegion& r : regs) {
            const Vec3D<> pos = r.Prim->Pos(), size = r.Prim->Size();
            const double p = Component(pos, axis), s = Component(size, axis);
            // Positions and sizes are fractions of the workspace. Along the pull axis each box
            // sits at 0 or beyond 1 - 1/n and is thinner than 1/n, i.e. within one end layer (n =
            // 10: position 0 or above 0.9, size under 0.1); on the other axes it must span 0 to 1.
            standard = standard && (p == 0 || p > 1.0 - 1.0 / n) && s < 1.0 / n;
            for (int other = 1; other <= 3; ++other)
                if (other != axis) standard = standard && Component(pos, other) == 0 && Component(size, other) == 1;
        }
        if (standard) {
            const Vec3D<> W = TestObject.WorkspaceSize();
            TestAxis = axis;
            CrossArea = 1;
            for (int other = 1; other <= 3; ++other)
                if (other != axis) CrossArea *= Component(W, other);
            // With n = 10 layers over 0.01 m the gauge length is 0.009 m; CrossArea is the product
            // of the other two workspace sizes.
            GaugeLength = static_cast<double>(n - 1) / n * Component(W, axis);
        }
    }
    StandardSpecimen = standard;

    // Tested last, so the large-step warning comes only after every other check has passed.
    // Example: D 0.01 m over 5 steps is 0.002 m per step, above a 0.001 m lattice, which gives
    // CheckLargeStep.
    if (TestObject.Lattice.Lattice_Dim < D / NumSteps) {
        if (Message) *Message = kLargeStep;
        return CheckLargeStep;
    }
    return CheckOk;
}

// Replaces the palette with 100 graded materials and gives each filled voxel the one closest to
// the weighted mean modulus of its neighbourhood.
bool CVX_TensileTest::Blend(std::string* Error)
{
    CVX_Object& obj = TestObject;
    const CVX_Structure& st = obj.Structure;
    const int nx = st.X_Voxels, ny = st.Y_Voxels, nz = st.Z_Voxels;
    const long long declared = nx > 0 && ny > 0 && nz > 0 ? static_cast<long long>(nx) * ny * nz : 0;
    // Only sites that are both declared and present in Data are visited.
    const int n = static_cast<int>(std::min<long long>(declared, static_cast<long long>(st.Data.size())));

    // the leaf material of every filled site, and the ones in use
    std::vector<int> leaf(static_cast<size_t>(n), 0);
    std::set<int> used;
    for (int i = 0; i < n; ++i) {
        if (st.Data[static_cast<size_t>(i)] == 0) continue;
        const int m = obj.ResolveLeafMaterial(i);
        // A site whose material is 0 or outside the palette keeps leaf 0; it takes no part in the
        // blend and is written back as 0 at the end.
        if (m >= 1 && m < static_cast<int>(obj.Palette.size())) {
            leaf[static_cast<size_t>(i)] = m;
            used.insert(m);
        }
    }
    if (used.size() > 2) {
        if (Error) *Error += kBlendLimit;
        return false;
    }
    // With no usable material, returns before the palette is changed.
    if (used.empty()) return true;  // nothing to blend; the import reports the empty design
    // On equal moduli the first (lowest) index is kept; with one material, stiff and soft are the
    // same.
    int stiff = *used.begin(), soft = *used.begin();
    for (int m : used) {
        if (obj.Palette[static_cast<size_t>(m)].Elastic_Mod > obj.Palette[static_cast<size_t>(stiff)].Elastic_Mod)
            stiff = m;
        if (obj.Palette[static_cast<size_t>(m)].Elastic_Mod < obj.Palette[static_cast<size_t>(soft)].Elastic_Mod)
            soft = m;
    }
    const CVX_Material S = obj.Palette[static_cast<size_t>(stiff)], W = obj.Palette[static_cast<size_t>(soft)];
    const double Emax = S.Elastic_Mod, Emin = W.Elastic_Mod;

    // Graded materials: modulus, Poisson ratio, density and colour run from
    // the softest to the stiffest; the rest of the mechanical description
    // (model, failure, friction, expansion) is the stiffest's, so every
    // blended voxel has a mass and a valid bond.
    std::vector<CVX_Material> graded;
    graded.reserve(100);
    for (int i = 0; i < 100; ++i) {
        // t runs from 0 to 1 in 99 steps: GM0 carries the softest values, GM99 the stiffest.
        const double t = i / 99.0;
        CVX_Material m = S;
        m.SetMatType(CVX_Material::BASIC);
        m.Name = "GM" + std::to_string(i);
        m.Elastic_Mod = Emin + (Emax - Emin) * t;
        m.Poissons_Ratio = W.Poissons_Ratio + (S.Poissons_Ratio - W.Poissons_Ratio) * t;
        m.Density = W.Density + (S.Density - W.Density) * t;
        m.SetColor(static_cast<float>(W.Red + (S.Red - W.Red) * t), static_cast<float>(W.Green + (S.Green - W.Green) * t),
                   static_cast<float>(W.Blue + (S.Blue - W.Blue) * t), 1.0f);
        graded.push_back(std::move(m));
    }

    // Weighted mean modulus over the mixing box of every voxel.
    const CVX_Lattice& lat = obj.Lattice;
    const double a = lat.Lattice_Dim;
    const Vec3D<> r = MixRadius;
    // Reaches beyond the grid visit nothing more; bounded in double, so a
    // huge distance never overflows the conversion.
    auto reach = [a](double Radius, int Sites) {
        // With a = 0.001 and a radius of 0.0025, the reach is int(3.5) = 3 sites, capped at the
        // grid size.
        return static_cast<int>(std::min(Radius / a + 1, static_cast<double>(std::max(Sites, 0))));
    };
    const int rx = reach(r.x, nx), ry = reach(r.y, ny), rz = reach(r.z, nz);
    // The voxel's own weight is 1 plus the largest a/(a+r): with r = a on every axis that is 1.5.
    const double selfW = std::max({a / (a + r.x), a / (a + r.y), a / (a + r.z)}) + 1;
    const double pitch[3] = {lat.X_Dim_Adj * a, lat.Y_Dim_Adj * a, lat.Z_Dim_Adj * a};
    const double reach2[3] = {(a + r.x) * (a + r.x), (a + r.y) * (a + r.y), (a + r.z) * (a + r.z)};
    const bool axisOn[3] = {r.x != 0, r.y != 0, r.z != 0};
    std::vector<unsigned char> value(static_cast<size_t>(n), 0);
    for (int i = 0; i < n; ++i) {
        const int mi = leaf[static_cast<size_t>(i)];
        if (mi == 0) continue;  // empty, or resolves to nothing
        const Vec3D<int> c = obj.IndexToXYZ(i);
        double sw = selfW, swe = selfW * obj.Palette[static_cast<size_t>(mi)].Elastic_Mod;
        for (int z = std::max(0, c.z - rz); z <= std::min(nz - 1, c.z + rz); ++z)
            for (int y = std::max(0, c.y - ry); y <= std::min(ny - 1, c.y + ry); ++y)
                for (int x = std::max(0, c.x - rx); x <= std::min(nx - 1, c.x + rx); ++x) {
                    if (x == c.x && y == c.y && z == c.z) continue;
                    const int j = obj.IndexOf(x, y, z);
                    if (j < 0 || j >= n || leaf[static_cast<size_t>(j)] == 0) continue;
                    const int d[3] = {x - c.x, y - c.y, z - c.z};
                    double s = 0;
                    for (int k = 0; k < 3; ++k)
                        if (axisOn[k]) s += (d[k] * pitch[k]) * (d[k] * pitch[k]) / reach2[k];
                    // s is the squared offset scaled by (a+r)² over the axes that are on; the
                    // weight falls linearly to 0 at s = 1. With pitch a and r = a, one site along
                    // x gives s = 0.25 and w = 0.75.
                    const double w = s <= 1 ? 1 - s : 0;
                    sw += w;
                    swe += w * obj.Palette[static_cast<size_t>(leaf[static_cast<size_t>(j)])].Elastic_Mod;
                }
        // One modulus only: every voxel takes the first graded material (a
        // copy of it) rather than dividing by a zero range.
        int idx = 1;
        // Maps the mean modulus onto palette indices 1 to 100: Emin gives 1 (GM0), Emax gives 100
        // (GM99), and the value is rounded by the + 0.5.
        if (Emax > Emin) idx = static_cast<int>((swe / sw - Emin) / (Emax - Emin) * 99 + 0.5) + 1;
        value[static_cast<size_t>(i)] = static_cast<unsigned char>(std::clamp(idx, 1, 100));
    }

    // Entry 0 is kept, so the graded materials sit at indices 1 to 100, matching value.
    obj.Palette.resize(1);
    for (CVX_Material& m : graded) obj.Palette.push_back(std::move(m));
    // each graded material gets its display entry, so the blended object
    // resolves and draws like any document
    obj.LinkDisplayEntriesToPalette();
    // Only the first n entries of Data are rewritten.
    for (int i = 0; i < n; ++i) obj.Structure.Data[static_cast<size_t>(i)] = value[static_cast<size_t>(i)];
    return true;
}

int CVX_TensileTest::CountFailedBonds() const
{
    int f = 0;
    for (const CVXS_BondInternal& b : InternalBonds) f += b.Failed ? 1 : 0;
    return f;
}

// Returns 0 for a region index out of range or without an environment.
double CVX_TensileTest::PullForce(int Region)
{
    if (!Environment || Region < 0 || Region >= static_cast<int>(Environment->Regions.size())) return 0;
    // What the bonds pull on the region's voxels; the region holds them
    // against it, so it pulls the specimen the other way.
    Vec3D<> held;
    for (size_t v = 0; v < Voxels.size(); ++v) {
        if (!RegionTouchesVoxel(Region, static_cast<int>(v))) continue;
        CVXS_SimVoxel& vx = Voxels[v];
        // Each touching voxel's force is recomputed before LastForce is read.
        vx.ComputeForce();
        held += vx.LastForce - vx.ExternalForce * LoadScale;
    }
    const Vec3D<>& d = Environment->Regions[static_cast<size_t>(Region)].Displace;
    const double l = d.Length();
    // With no displacement the magnitude is returned. Otherwise held (-5, 0, 0) against a
    // displacement of (0.001, 0, 0) gives -(-0.005)/0.001 = 5 N.
    return l == 0 ? held.Length() : -held.Dot(d) / l;
}

// One column group per displaced region, in the same order and width as the rows RunTensileTest
// builds.
std::string CVX_TensileTest::HeaderLine() const
{
    std::string h;
    for (size_t r = 0; r < DisplacedRegions.size(); ++r) {
        h += "Disp (m)\tForce (N)\t";
        if (StandardSpecimen) h += "Strain (%)\tStress (MPa)\tModulus (MPa)\t";
    }
    return h + "\n";
}

std::string CVX_TensileTest::CsvHeader() const
{
    std::string h;
    for (size_t r = 0; r < DisplacedRegions.size(); ++r) {
        if (!h.empty()) h += ",";
        h += "disp_m,force_n";
        if (StandardSpecimen) h += ",strain_percent,stress_mpa,modulus_mpa";
    }
    return h + "\n";
}

std::string CVX_TensileTest::FormatRow(const std::vector<double>& Row) const
{
    std::string s;
    // A NaN, such as the first load step's modulus, leaves an empty cell.
    for (double v : Row) s += (std::isnan(v) ? std::string() : Text(v)) + "\t";
    return s + "\n";
}

std::string CVX_TensileTest::FormatCsvRow(const std::vector<double>& Row) const
{
    std::string s;
    for (size_t i = 0; i < Row.size(); ++i) {
        if (i) s += ",";
        if (std::isnan(Row[i])) continue;
        std::ostringstream os;
        // 17 significant digits are enough to read back the same double.
        os << std::setprecision(17) << Row[i];
        s += os.str();
    }
    return s + "\n";
}

// Settles with bond failure off until the stop condition holds, then takes one step with failure
// on, and repeats while that step breaks new bonds. Returns false on cancel, on a failed step or
// when MaxRelaxSteps is reached; the last two also set the message and request a cancel.
bool CVX_TensileTest::Relax(int LoadStep, bool* ThresholdKnown, double* LastMotion, int* StepsTaken)
{
    (void)LoadStep;
    int& steps = *StepsTaken;
    std::string msg;
    auto step = [&]() {
        // The BeforeStep callback's result replaces StatRequests before every step.
        if (BeforeStep) StatRequests = BeforeStep();
        if (!Step(&msg)) return false;
        if (AfterStep) AfterStep();
        return true;
    };
    auto failed = [&]() {
        SetMessage("Tensile test failed. \n \n" + msg);
        RequestCancel();
        return false;
    };
    int before = 0;
    do {
        before = CountFailedBonds();
        SetFeature(FeatFailure, false);
        while (!StopConditionMet()) {
            if (Cancelled()) return false;
            // Steps run in batches of 5 between stop checks, so settling can go up to 4 steps past
            // the point of convergence.
            for (int k = 0; k < 5; ++k) {
                if (!step()) return failed();
                ++steps;
            }
            // Until MotionZeroed, each batch records the motion per step; the first batch after it
            // divides that motion by the divisor, e.g. 1e-6 / 0.2 gives a threshold of 5e-6.
            if (!*ThresholdKnown) {
                if (!MotionZeroed) {
                    *LastMotion = MaxVoxelVelocity * Dt;
                } else if (*LastMotion > 0) {
                    // the first kinetic-energy peak sets the scale of motion
                    ConvThreshold = StopConditionValue = *LastMotion / ThresholdDivisor;
                    *ThresholdKnown = true;
                }
            }
            // steps grows in fives, so this runs at every multiple of 100.
            if (steps % 100 == 0) {
                std::string t = kPerforming;
                if (*ThresholdKnown)
                    t += "\nStep " + Short(steps) + ", Convergence threshold " + Short(ConvThreshold);
                else
                    t += "\nDetermining convergence threshold.";
                const std::string notConverging =
                    "\nSimulation not converging.\nConsider retrying with a larger threshold. (Currently " +
                    Short(MotionHistory[0] * 1000) + ")";
                if (steps > 20000) t += notConverging;
                SetMessage(t);
                // Tested only at multiples of 100, so a limit of 250 stops the run at 300 steps.
                if (MaxRelaxSteps > 0 && steps >= MaxRelaxSteps) {
                    // substr(1) drops the leading newline of the status line.
                    msg = notConverging.substr(1) + "\n";
                    return failed();
                }
            }
        }
        SetFeature(FeatFailure, true);
        if (!step()) return failed();
        ++steps;
    } while (CountFailedBonds() != before);
    return true;
}

// Writes the results through CSafeSave. Load step s applies (s+1)/NumSteps of each displacement,
// relaxes, and records one row in the file and in Rows, with its step count in RelaxSteps.
bool CVX_TensileTest::RunTensileTest(std::string* pMessage)
{
    Testing = true;
    Rows.clear();
    RelaxSteps.clear();
    CompletedSteps = 0;
    auto finish = [&](bool ok, const std::string& note) {
        SetMessage(note);
        if (pMessage) *pMessage = note;
        Testing = false;
        return ok;
    };

    // Fills DisplacedRegions and the specimen data when CheckSetUp has not run yet.
    if (DisplacedRegions.empty()) CheckSetUp();
    CSafeSave file(ResultPath);
    std::string openError;
    // An empty ResultPath is refused without calling Open.
    if (ResultPath.empty() || !file.Open(&openError)) {
        // the file and the system's reason below the test's own message
        while (!openError.empty() && openError.back() == '\n') openError.pop_back();
        return finish(false, "Could not open file. Aborting." + (openError.empty() ? std::string() : "\n" + openError));
    }
    auto write = [&file](const std::string& s) { return file.Write(s); };
    bool written = write(HeaderLine());

    // With AutoThreshold the threshold starts at zero until Relax learns it; once learned, it is
    // kept for the remaining load steps.
    bool thresholdKnown = !AutoThreshold;
    if (AutoThreshold) ConvThreshold = StopConditionValue = 0;
    double lastMotion = 0;
    double prevStrain = 0, prevStress = 0;
    bool ended = false;
    std::string endNote;
    for (int s = 0; s < NumSteps; ++s) {
        SetMessage(kPerforming);
        // NumSteps 4 gives scales 0.25, 0.5, 0.75 and 1.
        const double scale = static_cast<double>(s + 1) / NumSteps;
        LoadScale = scale;
        ResetHistories();
        int steps = 0;
        if (!Relax(s, &thresholdKnown, &lastMotion, &steps)) {
            ended = true;
            endNote = Message();
            break;
        }

        std::vector<double> row;
        for (int r : DisplacedRegions) {
            const double d = Environment->Regions[static_cast<size_t>(r)].Displace.Length();
            // The nominal applied displacement, not a measured one.
            const double disp = (s + 1) * d / NumSteps;
            const double force = PullForce(r);
            row.push_back(disp);
            row.push_back(force);
            if (StandardSpecimen) {
                // Strain is a fraction and stress is in Pa; the row stores percent and MPa. The
                // modulus is the secant slope between consecutive load steps, NaN for the first.
                const double strain = disp / GaugeLength, stress = force / CrossArea;
                row.push_back(strain * 100);
                row.push_back(stress / 1e6);
                row.push_back(s == 0 ? std::numeric_limits<double>::quiet_NaN()
                                     : (stress - prevStress) / (strain - prevStrain) / 1e6);
                prevStrain = strain;
                prevStress = stress;
            }
        }
        // Once a write fails, later writes are skipped, but the test keeps running.
        written = written && write(FormatRow(row));
        Rows.push_back(row);
        RelaxSteps.push_back(steps);
        CompletedSteps = s + 1;
        {
            std::lock_guard<std::mutex> lk(ProgressLock);
            Progress = s + 1;
        }
        if (OnLoadStep) OnLoadStep(s, steps);
    }

    // The rows recorded so far are kept whatever ended the test: an
    // unrelaxed load step would only add a meaningless row.
    if (!written || !file.Commit(nullptr))
        return finish(false, "Could not write the result file " + ResultPath + ": " + file.Why() + ".");
    // A test that ran every load step returns true with an empty note.
    if (!ended) return finish(true, "");
    // Relax's failure text is kept as is; any other early end counts as a cancel.
    std::string note = endNote.rfind("Tensile test failed.", 0) == 0 ? endNote : "Tensile test cancelled.\n";
    if (!note.empty() && note.back() != '\n') note += "\n";
    note += "\nThe results of the first " + std::to_string(CompletedSteps) + " of " + std::to_string(NumSteps) +
            " load steps were saved to " + ResultPath + ".";
    return finish(false, note);
}
