// The analyses: linear FEA, the physics simulation and the tensile test.
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <limits>

#include "PyCommon.h"
#include "core/fea/FeaVtk.h"
#include "core/fea/VX_FEA.h"
#include "core/parallel/ThreadCount.h"
#include "core/sim/HeadlessRun.h"
#include "core/sim/VX_Sim.h"
#include "core/sim/VX_TensileTest.h"

namespace {

// Copies a vector into a new length-3 NumPy array in x, y, z order.
py::array_t<double> Array3(const Vec3D<>& v)
{
    py::array_t<double> a(3);
    double* p = a.mutable_data();
    p[0] = v.x;
    p[1] = v.y;
    p[2] = v.z;
    return a;
}

// ---------------------------------------------------------------------- FEA

struct FeaResult {
    // Row k of Indices gives the lattice (x, y, z) of analysed node k and matches row k of
    // Displacements and Rotations.
    py::array_t<int> Indices;
    py::array_t<double> Displacements, Rotations, RegionDisplacements, RegionReactions;
    double MaxDisplacement = 0, MaxReaction = 0;
    // The component tuples are filled from MaxDispX/Y/Z and MaxReactionX/Y/Z of the finished
    // analysis.
    py::tuple MaxDisplacementXYZ, MaxReactionXYZ;
    int Voxels = 0, Dofs = 0, Iterations = 0;
    double Residual = 0;
    std::string Solver, SolverKind, Summary;
};

// The analysis and its private copies of design and conditions: the solve
// removes voxels not connected to a support from its object.
struct FeaRun {
    CVX_Object Obj;
    CVX_Environment Env;
    CVX_FEA Fea;
};

// Solver and encoding names are checked before any work, so a bad name costs no solve; the design
// and conditions passed in are copied and never modified.
FeaResult RunFea(const PyDesign& D, const PyConditions& C, const std::string& SolverName, const std::string& VtuPath,
                 const std::string& VtuEncoding, bool VtuCompress)
{
    CVX_FEA::Solver solver;
    if (!CVX_FEA::ParseSolver(SolverName, &solver))
        ThrowValue("unknown solver '" + SolverName + "' (expected auto, cholmod, cg or petsc)");
    CVtuOptions vtu;
    vtu.Compress = VtuCompress;
    if (!CVtuOptions::ParseEncoding(VtuEncoding, &vtu.Encode))
        ThrowValue("unknown VTK encoding '" + VtuEncoding + "' (expected raw or base64)");
    // The run is heap-allocated and owned by one pointer, so Obj keeps its address for as long as
    // Env.pObj points at it.
    auto run = std::make_unique<FeaRun>();
    run->Obj = D.Obj;
    run->Env = C.Env;
    // The copied environment still points at the conditions' own object; redirecting it makes the
    // solve act on the private copy.
    run->Env.pObj = &run->Obj;
    run->Fea.SolverChoice = solver;
    std::string msg;
    bool ok = false;
    // Import and Solve short-circuit, so Solve runs only after a successful import; the second
    // lambda, which calls Fea.Cancel, is the cancel action given to RunInterruptible.
    RunInterruptible([&] { ok = run->Fea.ImportModel(&run->Env, &msg) && run->Fea.Solve(&msg); },
                     [&] { run->Fea.Cancel(); });
    if (!ok) ThrowRuntime(Clean(msg, "the analysis failed"));
    // the file is written while the analysis is still at hand: the result
    // keeps only arrays, not the solver's state
    std::string err;
    if (!VtuPath.empty() && !WriteFeaVtu(run->Fea, VtuPath, vtu, &err)) ThrowFile(VtuPath, Clean(err, "could not write"));

    const CVX_FEA& f = run->Fea;
    FeaResult r;
    const size_t n = static_cast<size_t>(f.NumNodes());
    r.Indices = py::array_t<int>({n, size_t(3)});
    auto idx = r.Indices.mutable_unchecked<2>();
    // VoxIndex maps each lattice site to its node number, negative for sites left out; nodeSite
    // inverts it. For VoxIndex {-1, 0, -1, 1}, nodeSite becomes {1, 3}. Node numbers outside
    // 0..n-1 are ignored.
    std::vector<int> nodeSite(n, -1);
    for (size_t site = 0; site < f.VoxIndex.size(); ++site) {
        const int node = f.VoxIndex[site];
        if (node >= 0 && static_cast<size_t>(node) < n) nodeSite[static_cast<size_t>(node)] = static_cast<int>(site);
    }
    for (size_t k = 0; k < n; ++k) {
        const Vec3D<int> c = run->Obj.IndexToXYZ(nodeSite[k]);
        idx(k, 0) = c.x;
        idx(k, 1) = c.y;
        idx(k, 2) = c.z;
    }
    // X holds six values per node, three translations then three rotations, so node 2's z rotation
    // is X[6*2+5], X[17].
    auto dof = [&f](size_t k, int d) { return f.X[6 * k + static_cast<size_t>(d)]; };
    r.Displacements = Rows3(n, [&](size_t k) { return Vec3D<>(dof(k, 0), dof(k, 1), dof(k, 2)); });
    r.Rotations = Rows3(n, [&](size_t k) { return Vec3D<>(dof(k, 3), dof(k, 4), dof(k, 5)); });
    // One row per region in each array, as RegionAverageDisplacements and RegionReactions return
    // them.
    const std::vector<Vec3D<>> avg = f.RegionAverageDisplacements(), react = f.RegionReactions();
    r.RegionDisplacements = Rows3(avg.size(), [&](size_t k) { return avg[k]; });
    r.RegionReactions = Rows3(react.size(), [&](size_t k) { return react[k]; });
    r.MaxDisplacement = f.MaxDisp;
    r.MaxDisplacementXYZ = py::make_tuple(double(f.MaxDispX), double(f.MaxDispY), double(f.MaxDispZ));
    r.MaxReaction = f.MaxReaction;
    r.MaxReactionXYZ = py::make_tuple(double(f.MaxReactionX), double(f.MaxReactionY), double(f.MaxReactionZ));
    r.Voxels = f.NumNodes();
    r.Dofs = f.NumDOF;
    r.Iterations = f.SolverIterations;
    r.Residual = f.SolverResidual;
    r.Solver = f.SolverUsed;
    r.SolverKind = CVX_FEA::SolverName(f.SolverKind);
    // The summary joins the model information with the solver's own summary line.
    r.Summary = f.InfoString() + "Solved with " + f.SolverSummary() + ".\n";
    return r;
}

// --------------------------------------------------------------- simulation

const char* const kStops[] = {"none", "steps", "time", "temperature_cycles", "constant_energy", "kinetic_floor",
                              "motion_floor"};

// Keeps the object, environment and simulator in one struct so Env.pObj and Sim.Environment can
// point at members of the same instance; copying is deleted because a copy's pointers would still
// lead into the original.
struct PySim {
    CVX_Object Obj;
    CVX_Environment Env;
    CVX_Sim Sim;
    // Each Python-facing accessor below, and Advance while it steps with the GIL released, holds a
    // BusyGuard on this flag.
    std::atomic<bool> Busy{false};
    std::string Notes;
    // 0 records nothing; a positive value records a row after each step whose StepCount is a
    // multiple of it.
    int TraceEvery = 0;
    std::vector<double> Trace;  // rows of kTraceColumns
    static constexpr int kTraceColumns = 8;

    // Only default construction wires these pointers; NewSim re-sets Env.pObj after assigning the
    // conditions, because that assignment overwrites it.
    PySim()
    {
        Env.pObj = &Obj;
        Sim.Environment = &Env;
    }
    PySim(const PySim&) = delete;
    PySim& operator=(const PySim&) = delete;

    // Appends one row: step count, time, centre of mass x, y, z, kinetic energy, strain energy and
    // largest voxel velocity. The trace property reads the columns by these positions.
    void Record()
    {
        const CVX_Sim& s = Sim;
        const double row[kTraceColumns] = {double(s.StepCount), s.SimTime, s.CoM.x,           s.CoM.y,
                                           s.CoM.z,             s.TotalKE, s.TotalStrainEnergy, s.MaxVoxelVelocity};
        Trace.insert(Trace.end(), row, row + kTraceColumns);
    }
};

// Parallel arrays: name i switches feature flag i. ApplySetting and Settings both loop over
// exactly 5 entries.
const char* const kFlagNames[] = {"self_collision", "plasticity", "failure", "volume_effects", "equilibrium"};
const uint32_t kFlags[] = {CVX_Sim::FeatSelfCollision, CVX_Sim::FeatPlasticity, CVX_Sim::FeatFailure,
                           CVX_Sim::FeatVolumeEffects, CVX_Sim::FeatEquilibrium};

// Returns the position of Name in Names, e.g. "time" among the stop names gives 2; otherwise it
// throws with every choice listed. The function ends without a return, so ThrowValue must not
// return.
int Index(const char* What, const std::string& Name, const char* const* Names, int Count)
{
    for (int i = 0; i < Count; ++i)
        if (Name == Names[i]) return i;
    std::string all;
    for (int i = 0; i < Count; ++i) all += (i ? ", " : "") + std::string(Names[i]);
    ThrowValue(std::string(What) + " '" + Name + "' is not one of " + all);
}

// Checks one setting, and with Apply sets it.
void ApplySetting(CVX_Sim& s, const std::string& Key, const py::handle& v, bool Apply)
{
    // Feature flags are matched first and return before any other key is compared.
    for (int i = 0; i < 5; ++i)
        if (Key == kFlagNames[i]) {
            // only a change: switching equilibrium mode on saves the damping it replaces
            const bool on = v.cast<bool>();
            if (Apply && on != s.IsFeatureEnabled(kFlags[i])) s.SetFeature(kFlags[i], on);
            return;
        }
    // The negated test also refuses NaN: 0, 1.5 and NaN are refused, while 1 is accepted.
    if (Key == "dt_fraction") {
        const double d = v.cast<double>();
        if (!(d > 0 && d <= 1)) ThrowValue("dt_fraction must be a number in (0, 1]");
        if (Apply) s.DtFrac = d;
    } else if (Key == "bond_damping") {
        const double d = NonNegative("bond_damping", v.cast<double>());
        if (Apply) s.BondDampingZ = d;
    } else if (Key == "collision_damping") {
        const double d = NonNegative("collision_damping", v.cast<double>());
        if (Apply) s.ColDampingZ = d;
    } else if (Key == "slow_damping") {
        const double d = NonNegative("slow_damping", v.cast<double>());
        if (Apply) s.SlowDampingZ = d;
    } else if (Key == "collision_horizon") {
        const double d = Positive("collision_horizon", v.cast<double>());
        if (Apply) s.CollisionHorizon = d;
    } else if (Key == "max_velocity") {
        // a limit in voxel sizes per step, or None for none
        if (v.is_none()) {
            // None only switches the limit feature off; MaxVoxVelLimit keeps its last value.
            if (Apply) s.SetFeature(CVX_Sim::FeatMaxVelLimit, false);
        } else {
            const double d = Positive("max_velocity", v.cast<double>());
            if (Apply) {
                s.MaxVoxVelLimit = d;
                s.SetFeature(CVX_Sim::FeatMaxVelLimit, true);
            }
        }
    } else if (Key == "stop") {
        // The stop is stored as its position in kStops, so "kinetic_floor" becomes 5.
        const int t = Index("stop", v.cast<std::string>(), kStops, 7);
        if (Apply) s.StopConditionType = t;
    } else if (Key == "stop_value") {
        const double d = NonNegative("stop_value", v.cast<double>());
        if (Apply) s.StopConditionValue = d;
    } else
        ThrowValue("unknown simulator setting '" + Key + "'");
}

// Uses the same keys ApplySetting accepts, with max_velocity None while the limit feature is off.
py::dict Settings(const CVX_Sim& s)
{
    py::dict d;
    for (int i = 0; i < 5; ++i) d[kFlagNames[i]] = s.IsFeatureEnabled(kFlags[i]);
    d["dt_fraction"] = s.DtFrac;
    d["bond_damping"] = s.BondDampingZ;
    d["collision_damping"] = s.ColDampingZ;
    d["slow_damping"] = s.SlowDampingZ;
    d["collision_horizon"] = s.CollisionHorizon;
    d["max_velocity"] = s.IsFeatureEnabled(CVX_Sim::FeatMaxVelLimit) ? py::object(py::float_(s.MaxVoxVelLimit))
                                                                      : py::object(py::none());
    const int t = s.StopConditionType;
    // A stop type outside 0..6 is reported as "none".
    d["stop"] = t >= 0 && t < 7 ? kStops[t] : "none";
    d["stop_value"] = s.StopConditionValue;
    return d;
}

// 0 (the default: the module's count, one per hardware thread unless set)
// or a count a machine can start.
int ThreadCount(int n)
{
    // Only validates; n is returned unchanged and 0 is kept as is.
    if (n < 0 || n > 1024) ThrowValue("threads must be 0 (one per hardware thread) to 1024");
    return n;
}

// A path that is not a regular file is refused as a file error before any simulator is built.
std::unique_ptr<PySim> OpenSim(const std::string& Path, int Threads)
{
    if (!QFileInfo(QString::fromStdString(Path)).isFile()) ThrowFile(Path, "cannot open " + Path);
    auto s = std::make_unique<PySim>();
    s->Sim.SetThreadCount(ThreadCount(Threads));
    std::string msg;
    bool readFailed = false;
    // readFailed separates a document that could not be read (a file error) from one that was read
    // but failed to import.
    if (!OpenHeadlessRun(s->Sim, Path, &msg, &readFailed)) {
        if (readFailed) ThrowFile(Path, Clean(msg, "could not read " + Path));
        ThrowRuntime(Clean(msg, "the import failed"));
    }
    // Messages from a successful import are kept and shown through the notes property.
    s->Notes = Clean(msg, "");
    return s;
}

// Every setting is checked before any is applied: a refused call changes
// nothing.
void ApplySettings(CVX_Sim& Sim, const py::kwargs& Settings)
{
    // Two passes: the first, with apply false, checks every key and value; the second applies
    // them. So with configure(dt_fraction=0.5, bond_damping=-1), bond_damping is refused in the
    // first pass and dt_fraction is never set. A value of the wrong type becomes a ValueError
    // naming the key and the value's repr.
    for (bool apply : {false, true})
        for (auto item : Settings) {
            const std::string key = item.first.cast<std::string>();
            try {
                ApplySetting(Sim, key, item.second, apply);
            } catch (const py::cast_error&) {
                ThrowValue(key + " cannot be " + py::repr(item.second).cast<std::string>());
            }
        }
    std::string msg;
    // CheckSettings judges the settings together, after both passes have run.
    if (!Sim.CheckSettings(&msg)) ThrowValue(Clean(msg, "a simulator setting is out of range"));
}

// The order matters: the copies are made and Env.pObj is redirected first, and the thread count
// and settings are set before the import.
std::unique_ptr<PySim> NewSim(const PyDesign& D, const PyConditions& C, int Threads, const py::kwargs& Settings)
{
    auto s = std::make_unique<PySim>();
    s->Obj = D.Obj;
    s->Env = C.Env;
    s->Env.pObj = &s->Obj;
    s->Sim.SetThreadCount(ThreadCount(Threads));
    ApplySettings(s->Sim, Settings);
    std::string msg;
    if (!s->Sim.ImportModel(nullptr, nullptr, &msg)) ThrowRuntime(Clean(msg, "the import failed"));
    s->Notes = Clean(msg, "");
    PrepareHeadlessRun(s->Sim);
    return s;
}

// Steps until Steps are done, the simulated time reaches Until or (with
// UseStop) the stop condition is met, with the GIL released. Every 50 ms
// the GIL is taken back to look for signals: Ctrl+C ends the run between
// two steps, so the simulation stays usable. Returns whether the stop
// condition ended it.
bool Advance(PySim& s, long long Steps, double Until, bool UseStop)
{
    BusyGuard busy(s.Busy, "the simulation");
    bool stopped = false, interrupted = false;
    std::string failure;
    {
        py::gil_scoped_release release;
        using Clock = std::chrono::steady_clock;
        Clock::time_point lastCheck = Clock::now();
        CVX_Sim& sim = s.Sim;
        // Both limits are tested before each step, so a call made with SimTime already at Until
        // takes no step; with Until infinite only Steps limits the loop.
        for (long long n = 0; n < Steps && sim.SimTime < Until; ++n) {
            std::string msg;
            // A failed step or a non-finite state ends the loop before tracing, so that state is
            // never recorded; the steps already taken remain.
            if (!sim.Step(&msg) || !HeadlessStateFinite(sim)) {
                failure = Clean(msg, "Simulation Diverged. Please reduce forces or accelerations.");
                break;
            }
            // The test uses the simulation's own StepCount, not this call's n: with TraceEvery 10,
            // rows come at steps 10, 20, 30 whatever sizes the calls had.
            if (s.TraceEvery > 0 && sim.StepCount % s.TraceEvery == 0) s.Record();
            if (UseStop && sim.StopConditionMet()) {
                stopped = true;
                break;
            }
            const Clock::time_point now = Clock::now();
            // PyErr_CheckSignals needs the GIL, so it is taken only for the check, at most about
            // every 50 ms, and released again when the block ends.
            if (now - lastCheck > std::chrono::milliseconds(50)) {
                lastCheck = now;
                py::gil_scoped_acquire acquire;
                if (PyErr_CheckSignals() != 0) {
                    interrupted = true;
                    break;
                }
            }
        }
    }
    // By now the release scope has ended and the GIL is held again; the exception carries the
    // error PyErr_CheckSignals set.
    if (interrupted) throw py::error_already_set();
    if (!failure.empty()) ThrowRuntime(failure);
    return stopped;
}

// -------------------------------------------------------------- tensile test

struct TensileResult {
    // Python objects rather than arrays, so strain, stress and modulus can be None for
    // non-standard specimens.
    py::object Displacement, Force, Strain, Stress, Modulus, Table;
    std::vector<std::string> Columns;
    std::vector<int> RelaxSteps;
    bool StandardSpecimen = false;
};

// Private copies, as in FeaRun, with Env.pObj pointed at this Obj.
struct TensileRun {
    CVX_Object Obj;
    CVX_Environment Env;
    CVX_TensileTest Test;
};

// Every argument is checked, and the result path is probed, before the object is copied and the
// test is set up, so bad input fails without running anything.
TensileResult RunTensile(const PyDesign& D, const PyConditions& C, int Steps, py::object Threshold,
                         const std::string& Preset, std::array<double, 3> Mix, bool Force, int MaxRelax,
                         const std::string& ResultPath)
{
    if (Steps < 1) ThrowValue("steps must be a positive integer");
    if (MaxRelax < 0) ThrowValue("max_relax_steps must be 0 (no limit) or positive");
    double divisor = 0;
    if (!CVX_TensileTest::PresetDivisor(Preset, &divisor))
        ThrowValue("preset '" + Preset + "' is not one of " + CVX_TensileTest::PresetNames());
    const bool autoThreshold = Threshold.is_none();
    // With threshold None the test gets 1e-7 together with AutoThreshold set; a given threshold
    // must be positive.
    const double threshold = autoThreshold ? 1e-7 : Positive("threshold", Threshold.cast<double>());
    const Vec3D<> mix = FiniteVec("mix", Mix);
    if (mix.x < 0 || mix.y < 0 || mix.z < 0) ThrowValue("mix must hold three non-negative distances");
    if (!ResultPath.empty()) {
        // a result file that cannot be written is a file error, found before the run; the probe
        // leaves any file already there as it is
        QSaveFile probe(QString::fromStdString(ResultPath));
        if (!probe.open(QIODevice::WriteOnly))
            ThrowFile(ResultPath, "cannot write " + ResultPath + ": " + probe.errorString().toStdString());
        // cancelWriting drops the temporary file, so the probe writes nothing.
        probe.cancelWriting();
    }

    auto run = std::make_unique<TensileRun>();
    run->Obj = D.Obj;
    run->Env = C.Env;
    run->Env.pObj = &run->Obj;
    CVX_TensileTest& test = run->Test;
    test.AutoThreshold = autoThreshold;
    test.MaxRelaxSteps = MaxRelax;
    test.ThresholdDivisor = divisor;
    std::string msg;
    if (!test.SetUpTest(run->Env, false, Steps, threshold, mix, 0, 0, &msg))
        ThrowRuntime(Clean(msg, "the test could not be set up"));
    // A refused set-up always fails; CheckLargeStep fails only without force=True.
    const CVX_TensileTest::SetUpCheck check = test.CheckSetUp(&msg);
    if (CVX_TensileTest::Refused(check)) ThrowRuntime(Clean(msg, "the test cannot be set up"));
    if (check == CVX_TensileTest::CheckLargeStep && !Force)
        ThrowRuntime("Displacement steps are larger than the voxel size. This may cause instability. "
                     "Pass force=True to continue.");
    // The temporary folder lives until this function returns and is removed with its file then;
    // the results are read from test.Rows, not from the file.
    QTemporaryDir tmp;
    test.ResultPath = ResultPath.empty() ? QDir(tmp.path()).filePath("tensile.txt").toStdString() : ResultPath;
    // The folder is checked only when its path is actually used.
    if (ResultPath.empty() && !tmp.isValid()) ThrowFile(tmp.path().toStdString(), "cannot make a temporary folder");
    bool ok = false;
    msg.clear();
    RunInterruptible([&] { ok = test.RunTensileTest(&msg); }, [&] { test.RequestCancel(); });
    if (!ok) ThrowRuntime(Clean(msg, "the tensile test failed"));

    TensileResult r;
    r.StandardSpecimen = test.StandardSpecimen;
    r.RelaxSteps = test.RelaxSteps;
    const std::string header = test.CsvHeader();
    // The header is split on commas with empty pieces dropped, so "Disp,Force,\n" gives two
    // columns.
    for (const QString& c : QString::fromStdString(header).trimmed().split(','))
        if (!c.isEmpty()) r.Columns.push_back(c.toStdString());
    const size_t rows = test.Rows.size(), cols = r.Columns.size();
    py::array_t<double> table({rows, cols});
    auto t = table.mutable_unchecked<2>();
    for (size_t i = 0; i < rows; ++i)
        for (size_t j = 0; j < cols; ++j)
            t(i, j) = j < test.Rows[i].size() ? test.Rows[i][j] : std::numeric_limits<double>::quiet_NaN();
    // Copies column j into a new 1-D array, or gives None when the header has fewer than j + 1
    // columns.
    auto column = [&](size_t j) -> py::object {
        if (j >= cols) return py::none();
        py::array_t<double> a(rows);
        for (size_t i = 0; i < rows; ++i) a.mutable_data()[i] = t(i, j);
        return std::move(a);
    };
    // the first displaced region's columns
    r.Displacement = column(0);
    r.Force = column(1);
    // Strain, stress and modulus are read from columns 2 to 4 only for a standard specimen and are
    // None otherwise.
    r.Strain = test.StandardSpecimen ? column(2) : py::none();
    r.Stress = test.StandardSpecimen ? column(3) : py::none();
    r.Modulus = test.StandardSpecimen ? column(4) : py::none();
    r.Table = table;
    return r;
}

}  // namespace

// Registers the result types, the analysis functions, the thread setters and the Simulation class
// on the module.
void BindAnalyses(py::module_& m)
{
    py::class_<FeaResult>(m, "FeaResult", "The results of a linear analysis, in SI units.")
        .def_readonly("indices", &FeaResult::Indices, "(N, 3) lattice indices of the analysed voxels")
        .def_readonly("displacements", &FeaResult::Displacements, "(N, 3) metres")
        .def_readonly("rotations", &FeaResult::Rotations, "(N, 3) radians")
        .def_readonly("max_displacement", &FeaResult::MaxDisplacement)
        .def_readonly("max_displacement_components", &FeaResult::MaxDisplacementXYZ)
        .def_readonly("max_reaction", &FeaResult::MaxReaction)
        .def_readonly("max_reaction_components", &FeaResult::MaxReactionXYZ)
        .def_readonly("region_displacements", &FeaResult::RegionDisplacements,
                      "(R, 3) average displacement of the voxels each region touches")
        .def_readonly("region_reactions", &FeaResult::RegionReactions,
                      "(R, 3) force each region's supports exert on the structure")
        .def_readonly("voxels", &FeaResult::Voxels)
        .def_readonly("dofs", &FeaResult::Dofs)
        .def_readonly("solver", &FeaResult::Solver)
        .def_readonly("solver_kind", &FeaResult::SolverKind)
        .def_readonly("iterations", &FeaResult::Iterations)
        .def_readonly("residual", &FeaResult::Residual)
        .def_readonly("summary", &FeaResult::Summary);
    m.def("fea", &RunFea, py::arg("design"), py::arg("conditions"), py::arg("solver") = "auto", py::arg("vtu") = "",
          py::arg("vtu_encoding") = "raw", py::arg("vtu_compress") = false,
          "The linear static analysis of design under conditions; solver 'auto', 'cholmod', 'cg' or 'petsc'. "
          "With vtu a path, the results are also written there as a VTK unstructured grid (.vtu), "
          "as kubrix-cli fea --vtu writes them.");

    m.def("threads", &ParallelThreads,
          "Threads the module's parallel work runs on: the steps of simulations and tensile tests made with "
          "threads=0, and the meshing (reading STL files, extracting surfaces).");
    // The value is validated through ThreadCount before it is passed on.
    m.def(
        "set_threads", [](int n) { SetParallelThreads(ThreadCount(n)); }, py::arg("n"),
        "Sets threads(): 0 for one per hardware thread (the default), else 1 to 1024. Results do not "
        "depend on it.");

    py::class_<PySim>(m, "Simulation", "A physics simulation, set up once and stepped.")
        .def(py::init(&NewSim), py::arg("design"), py::arg("conditions"), py::arg("threads") = 0,
             "Keywords: dt_fraction, bond_damping, collision_damping, slow_damping, collision_horizon, max_velocity "
             "(None: no limit), self_collision, plasticity, failure, volume_effects, equilibrium, stop ('none', "
             "'steps', 'time', 'temperature_cycles', 'constant_energy', 'kinetic_floor', 'motion_floor'), "
             "stop_value.")
        .def_static("open", &OpenSim, py::arg("path"), py::arg("threads") = 0,
                    "The simulation of an analysis document (.tsa), set up as kubrix-cli simulate sets it up.")
        .def(
            "step",
            [](PySim& s, long long n) {
                // n = 0 takes no step; the stop condition is never consulted here.
                if (n < 0) ThrowValue("n must not be negative");
                Advance(s, n, std::numeric_limits<double>::infinity(), false);
            },
            py::arg("n") = 1, "Takes n steps (the stop condition is not looked at).")
        .def(
            "run",
            [](PySim& s, py::object steps, py::object time, bool stop) {
                // None means no step limit, given as the largest long long.
                const long long n = steps.is_none() ? std::numeric_limits<long long>::max() : steps.cast<long long>();
                if (n < 0) ThrowValue("steps must not be negative");
                double until = std::numeric_limits<double>::infinity();
                // time is relative to now: at 0.2 s simulated, time=0.1 runs until 0.3 s.
                if (!time.is_none()) until = s.Sim.SimTime + NonNegative("time", time.cast<double>());
                // A run with no steps, no time and either stop=False or no stop condition set
                // would have no bound, so it is refused.
                if (steps.is_none() && time.is_none() && (!stop || s.Sim.StopConditionType == CVX_Sim::StopNone))
                    ThrowValue("the run needs steps, a time or a stop condition");
                return Advance(s, n, until, stop);
            },
            py::arg("steps") = py::none(), py::arg("time") = py::none(), py::arg("stop") = true,
            "Steps until steps are taken, time seconds have been simulated or (with stop) the stop condition is "
            "met, whichever comes first; True when the stop condition ended it.")
        .def_property(
            "threads", [](PySim& s) {
            BusyGuard busy(s.Busy, "the simulation");
            return s.Sim.ThreadCount();
        },
            [](PySim& s, int n) {
                BusyGuard busy(s.Busy, "the simulation");
                s.Sim.SetThreadCount(ThreadCount(n));
            },
            "threads a step runs on (0: kubrix.threads()); results do not depend on it")
        .def_property_readonly("settings", [](PySim& s) { BusyGuard b(s.Busy, "the simulation"); return Settings(s.Sim); })
        .def(
            "configure",
            [](PySim& s, py::kwargs settings) {
                BusyGuard busy(s.Busy, "the simulation");
                ApplySettings(s.Sim, settings);
            },
            "Changes settings between steps (the keywords of the constructor); they hold from the next step.")
        .def_property_readonly("notes", [](PySim& s) {
            BusyGuard busy(s.Busy, "the simulation");
            return s.Notes;
        }, "what the import reported")
        .def(
            "record",
            [](PySim& s, int every) {
                if (every < 0) ThrowValue("every must not be negative");
                BusyGuard busy(s.Busy, "the simulation");
                // Changing the interval keeps the rows already recorded; clear_trace removes them.
                s.TraceEvery = every;
            },
            py::arg("every"), "Records the trace every that many steps (0 stops recording).")
        .def_property_readonly(
            "trace",
            [](PySim& s) {
                BusyGuard busy(s.Busy, "the simulation");
                // Rows are read as whole groups of kTraceColumns values from the flat trace.
                const size_t rows = s.Trace.size() / PySim::kTraceColumns;
                auto col = [&](int j) {
                    py::array_t<double> a(rows);
                    for (size_t i = 0; i < rows; ++i) a.mutable_data()[i] = s.Trace[i * PySim::kTraceColumns + size_t(j)];
                    return a;
                };
                py::dict d;
                py::array_t<long long> steps(rows);
                // The step column was stored as a double and is cast back to an integer.
                for (size_t i = 0; i < rows; ++i) steps.mutable_data()[i] = static_cast<long long>(s.Trace[i * PySim::kTraceColumns]);
                d["step"] = steps;
                d["time"] = col(1);
                d["com"] = Rows3(rows, [&](size_t i) {
                    const double* r = &s.Trace[i * PySim::kTraceColumns];
                    return Vec3D<>(r[2], r[3], r[4]);
                });
                d["kinetic_energy"] = col(5);
                d["strain_energy"] = col(6);
                d["max_velocity"] = col(7);
                return d;
            },
            "The recorded rows: step, time, com (K, 3), kinetic_energy, strain_energy, max_velocity.")
        .def("clear_trace",
             [](PySim& s) {
                 BusyGuard busy(s.Busy, "the simulation");
                 s.Trace.clear();
             })
        .def_property_readonly("voxel_count", [](PySim& s) {
            BusyGuard busy(s.Busy, "the simulation");
            return static_cast<int>(s.Sim.Voxels.size());
        })
        .def_property_readonly("indices",
                               [](PySim& s) {
                                   BusyGuard busy(s.Busy, "the simulation");
                                   const size_t n = s.Sim.Voxels.size();
                                   py::array_t<int> a({n, size_t(3)});
                                   auto r = a.mutable_unchecked<2>();
                                   for (size_t i = 0; i < n; ++i) {
                                       // SimToLattice maps the simulator's voxel order to lattice
                                       // sites, which IndexToXYZ turns into x, y, z.
                                       const Vec3D<int> c = s.Sim.LocalObject.IndexToXYZ(s.Sim.SimToLattice[i]);
                                       r(i, 0) = c.x;
                                       r(i, 1) = c.y;
                                       r(i, 2) = c.z;
                                   }
                                   return a;
                               },
                               "(N, 3) lattice indices of the simulated voxels, in the order of the state arrays")
        .def_property_readonly("positions",
                               [](PySim& s) {
                                   BusyGuard busy(s.Busy, "the simulation");
                                   return Rows3(s.Sim.Voxels.size(), [&](size_t i) { return s.Sim.Voxels[i].Pos; });
                               },
                               "(N, 3) metres")
        .def_property_readonly("displacements",
                               [](PySim& s) {
                                   BusyGuard busy(s.Busy, "the simulation");
                                   return Rows3(s.Sim.Voxels.size(), [&](size_t i) {
                                       // Measured from each voxel's StartPos, the position it had
                                       // when the simulation was set up.
                                       return s.Sim.Voxels[i].Pos - s.Sim.Voxels[i].StartPos;
                                   });
                               },
                               "(N, 3) metres from the start")
        .def_property_readonly("velocities",
                               [](PySim& s) {
                                   BusyGuard busy(s.Busy, "the simulation");
                                   return Rows3(s.Sim.Voxels.size(), [&](size_t i) { return s.Sim.Voxels[i].Velocity(); });
                               },
                               "(N, 3) m/s")
        .def_property_readonly("orientations",
                               [](PySim& s) {
                                   BusyGuard busy(s.Busy, "the simulation");
                                   const size_t n = s.Sim.Voxels.size();
                                   py::array_t<double> a({n, size_t(4)});
                                   auto r = a.mutable_unchecked<2>();
                                   for (size_t i = 0; i < n; ++i) {
                                       const Quaternion& q = s.Sim.Voxels[i].Orientation;
                                       r(i, 0) = q.w;
                                       r(i, 1) = q.x;
                                       r(i, 2) = q.y;
                                       r(i, 3) = q.z;
                                   }
                                   return a;
                               },
                               "(N, 4) unit quaternions w, x, y, z")
        .def_property_readonly("center_of_mass",
                               [](PySim& s) {
                                   BusyGuard busy(s.Busy, "the simulation");
                                   // Before any step the start centre of mass is reported instead
                                   // of CoM.
                                   return Array3(s.Sim.StepCount > 0 ? s.Sim.CoM : s.Sim.StartCoM);
                               })
        .def_property_readonly("start_center_of_mass", [](PySim& s) {
            BusyGuard busy(s.Busy, "the simulation");
            return Array3(s.Sim.StartCoM);
        })
        .def_property_readonly("kinetic_energy", [](PySim& s) {
            BusyGuard busy(s.Busy, "the simulation");
            return s.Sim.TotalKE;
        }, "J")
        .def_property_readonly("strain_energy", [](PySim& s) {
            BusyGuard busy(s.Busy, "the simulation");
            return s.Sim.TotalStrainEnergy;
        }, "J")
        .def_property_readonly("max_velocity", [](PySim& s) {
            BusyGuard busy(s.Busy, "the simulation");
            return s.Sim.MaxVoxelVelocity;
        }, "m/s")
        .def_property_readonly("time", [](PySim& s) {
            BusyGuard busy(s.Busy, "the simulation");
            return s.Sim.SimTime;
        }, "s")
        .def_property_readonly("dt", [](PySim& s) {
            BusyGuard busy(s.Busy, "the simulation");
            return s.Sim.Dt;
        }, "the last step, s")
        .def_property_readonly("steps", [](PySim& s) {
            BusyGuard busy(s.Busy, "the simulation");
            return s.Sim.StepCount;
        })
        .def_property_readonly("stopped", [](PySim& s) {
            BusyGuard busy(s.Busy, "the simulation");
            return s.Sim.StopConditionMet();
        })
        .def(
            "region_displacement",
            [](PySim& s, int i) {
                BusyGuard busy(s.Busy, "the simulation");
                // Region indices are checked against the environment's region list and refused
                // with an IndexError.
                if (i < 0 || i >= static_cast<int>(s.Env.Regions.size())) throw py::index_error("no region " + std::to_string(i));
                return Array3(s.Sim.RegionDisplacement(i));
            },
            py::arg("index"))
        .def(
            "region_reaction",
            [](PySim& s, int i) {
                BusyGuard busy(s.Busy, "the simulation");
                if (i < 0 || i >= static_cast<int>(s.Env.Regions.size())) throw py::index_error("no region " + std::to_string(i));
                return Array3(s.Sim.RegionReaction(i));
            },
            py::arg("index"))
        .def_property_readonly("region_count", [](PySim& s) {
            BusyGuard busy(s.Busy, "the simulation");
            return static_cast<int>(s.Env.Regions.size());
        })
        .def_property_readonly("design",
                               [](PySim& s) {
                                   BusyGuard busy(s.Busy, "the simulation");
                                   // Returns a new PyDesign holding a copy of the object, so
                                   // changes to it do not reach this simulation.
                                   auto d = std::make_shared<PyDesign>();
                                   d->Obj = s.Obj;
                                   return d;
                               })
        .def_property_readonly("conditions",
                               [](PySim& s) {
                                   BusyGuard busy(s.Busy, "the simulation");
                                   auto c = std::make_shared<PyConditions>();
                                   c->Env = s.Env;
                                   // The copy's object pointer is cleared so it does not point
                                   // into this simulation's object.
                                   c->Env.pObj = nullptr;
                                   return c;
                               })
        .def(
            "save",
            [](PySim& s, const std::string& path) {
                BusyGuard busy(s.Busy, "the simulation");
                std::string err;
                if (!s.Sim.WriteTSAFile(path, &err)) {
                    // The error is raised as an OSError carrying the message from WriteTSAFile.
                    PyErr_SetString(PyExc_OSError, Clean(err, "could not write " + path).c_str());
                    throw py::error_already_set();
                }
            },
            py::arg("path"), "Writes the set-up as an analysis document (.tsa).");

    py::class_<TensileResult>(m, "TensileResult", "The result table of a tensile test, one row per load step.")
        .def_readonly("displacement", &TensileResult::Displacement, "m, of the first displaced region")
        .def_readonly("force", &TensileResult::Force, "N")
        .def_readonly("strain", &TensileResult::Strain, "% (standard specimens; else None)")
        .def_readonly("stress", &TensileResult::Stress, "MPa (standard specimens; else None)")
        .def_readonly("modulus", &TensileResult::Modulus, "MPa, NaN on the first row (standard specimens; else None)")
        .def_readonly("table", &TensileResult::Table, "every column, as the CSV output has them")
        .def_readonly("columns", &TensileResult::Columns)
        .def_readonly("relax_steps", &TensileResult::RelaxSteps)
        .def_readonly("standard_specimen", &TensileResult::StandardSpecimen);
    // The defaults give 10 load steps, an automatic threshold with the "balanced" preset, no
    // mixing and at most 200000 relaxation steps.
    m.def("tensile", &RunTensile, py::arg("design"), py::arg("conditions"), py::arg("steps") = 10,
          py::arg("threshold") = py::none(), py::arg("preset") = "balanced",
          py::arg("mix") = std::array<double, 3>{0, 0, 0}, py::arg("force") = false,
          py::arg("max_relax_steps") = 200000, py::arg("result_path") = "",
          "The tensile test of design under conditions in steps load steps; threshold (mm per step) or a preset "
          "('fast', 'balanced', 'accurate') ends each step's relaxation; mix blends the materials over (x, y, z) "
          "metres; force runs a set-up with load steps larger than a voxel.");
}
