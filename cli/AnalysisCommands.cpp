// fea, convert to an analysis document, and simulate.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <sstream>
#include <utility>

#include "cli/CliCommon.h"
#include "cli/OutputStage.h"
#include "core/environment/VX_Environment.h"
#include "core/fea/FeaVtk.h"
#include "core/fea/VX_FEA.h"
#include "core/mesh/StlFormat.h"
#include "core/model/SafeSave.h"
#include "core/model/VX_Object.h"
#include "core/model/VtuWriter.h"
#include "core/model/XmlTree.h"
#include "core/parallel/ThreadCount.h"
#include "core/sim/DeformMesh.h"
#include "core/sim/HeadlessRun.h"
#include "core/sim/SimVtk.h"
#include "core/sim/VX_Sim.h"

namespace {

// Reads DOC (.kbx or .tsl) into Obj and, when Bcx is given, its boundary
// conditions into Env, which is bound to Obj.
bool ReadAnalysisInput(const std::string& Doc, const std::string& Bcx, CVX_Object& Obj, CVX_Environment& Env,
                       std::string* Error)
{
    const std::string ext = Ext(Doc);
    if (ext != "kbx" && ext != "tsl") {
        *Error = "unsupported input type '" + ext + "' (expected .kbx or .tsl)";
        return false;
    }
    if (!ReadDocument(Doc, Obj, Error)) return false;
    Env.pObj = &Obj;
    std::string err;
    if (!Bcx.empty() && !Env.LoadBCX(Bcx, &err)) {
        *Error = Bcx + ": " + (err.empty() ? std::string("could not read the boundary conditions") : err);
        return false;
    }
    return true;
}

// --vtu-encoding raw|base64 and --vtu-compress zlib|none.
bool ParseVtuOptions(const CliArgs& A, CVtuOptions* Out, std::string* Error)
{
    // an option that would change nothing is a mistake to say, not to pass over
    if (!A.Options.count("--vtu"))
        for (const char* o : {"--vtu-every", "--vtu-encoding", "--vtu-compress"})
            if (A.Options.count(o)) {
                *Error = std::string(o) + " applies only with --vtu";
                return false;
            }
    if (A.Options.count("--vtu-encoding") && !CVtuOptions::ParseEncoding(A.Option("--vtu-encoding"), &Out->Encode)) {
        *Error = "--vtu-encoding: '" + A.Option("--vtu-encoding") + "' is not raw or base64";
        return false;
    }
    const std::string c = A.Options.count("--vtu-compress") ? A.Option("--vtu-compress") : "none";
    if (c != "zlib" && c != "none") {
        *Error = "--vtu-compress: '" + c + "' is not zlib or none";
        return false;
    }
    Out->Compress = c == "zlib";
    return true;
}

QJsonArray Triple(double x, double y, double z) { return QJsonArray{x, y, z}; }

QJsonObject MaxObject(float m, float x, float y, float z)
{
    return QJsonObject{{"magnitude", m}, {"x", x}, {"y", y}, {"z", z}};
}

}  // namespace

namespace {

// Ranks of the job this process was started in by an MPI launcher (mpirun,
// mpiexec, srun), from the launcher's environment; 1 when started alone.
int LaunchedRanks()
{
    for (const char* name : {"OMPI_COMM_WORLD_SIZE", "PMI_SIZE", "SLURM_STEP_NUM_TASKS"}) {
        const char* v = std::getenv(name);
        if (v && std::atoi(v) > 1) return std::atoi(v);
    }
    return 1;
}

// This process's rank in such a job, 0 when started alone.
int LaunchedRank()
{
    for (const char* name : {"OMPI_COMM_WORLD_RANK", "PMI_RANK", "SLURM_PROCID"}) {
        const char* v = std::getenv(name);
        if (v) return std::atoi(v);
    }
    return 0;
}

// Ends MPI and PETSc however the command returns (a launcher counts a rank
// that exits without ending MPI as failed).
struct ParallelScope {
    ~ParallelScope() { CVX_FEA::EndParallel(); }
};

}  // namespace

int Fea(const std::vector<std::string>& Args)
{
    const char* usage = "usage: kubrix-cli fea DOC --bcx BC.bcx [--solver auto|cholmod|cg|petsc] [--json OUT.json] "
                        "[--vtu OUT.vtu] [--vtu-encoding raw|base64] [--vtu-compress zlib|none]";
    CliArgs a;
    std::string err;
    if (!ParseArgs(Args, {"--bcx", "--json", "--solver", "--vtu", "--vtu-encoding", "--vtu-compress"}, 1, &a, &err))
        return Fail(err);
    const std::string bcx = a.Option("--bcx"), json = a.Option("--json"), vtu = a.Option("--vtu");
    if (a.Positional.size() != 1 || bcx.empty()) return Fail(usage);
    CVtuOptions vtuOptions;
    if (!ParseVtuOptions(a, &vtuOptions, &err)) return Fail(err);
    CVX_FEA::Solver solver = CVX_FEA::Solver::Auto;
    if (a.Options.count("--solver") && !CVX_FEA::ParseSolver(a.Option("--solver"), &solver))
        return Fail("unknown solver '" + CXmlTree::Shortened(a.Option("--solver")) + "' (expected auto, cholmod, cg or petsc)");

    // Under an MPI launcher every rank runs this command: all of them form
    // the model, each assembles its own rows, and rank 0 alone reports.
    const bool launched = LaunchedRanks() > 1;
    if (launched && (solver == CVX_FEA::Solver::Cholmod || solver == CVX_FEA::Solver::CG))
        return LaunchedRank() != 0 ? 1 : Fail(std::string("--solver ") + CVX_FEA::SolverName(solver) +
                    " runs in one process: use --solver petsc under an MPI launcher");
    ParallelScope scope;
    if (solver == CVX_FEA::Solver::Petsc || launched) {
        if (!CVX_FEA::InitParallel(&err)) return Fail(err);
    }
    const bool reporter = CVX_FEA::ParallelRank() == 0;
    auto fail = [&](const std::string& m) { return reporter ? Fail(m) : 1; };

    CVX_Object obj;
    CVX_Environment env;
    // The same sequence as the GUI, on this process's own copy of the object.
    CVX_FEA fea;
    fea.SolverChoice = solver;
    std::string msg;
    const bool ready = ReadAnalysisInput(a.Positional[0], bcx, obj, env, &msg) && fea.ImportModel(&env, &msg);
    // A rank that cannot go on ends the job: the others would wait for it in
    // the solve.
    if (!CVX_FEA::AgreeParallel(ready, &msg)) return fail(msg);
    if (!fea.Solve(&msg)) return fail(msg);
    fea.ViewMode = 0;
    if (!reporter) return 0;

    // every output is staged and moved into place once all are written
    COutputStage stage;
    if (!json.empty()) {
        QJsonArray regions;
        const std::vector<Vec3D<>> avg = fea.RegionAverageDisplacements(), react = fea.RegionReactions();
        // reaction: the supports' force on the structure, as simulate reports it
        for (size_t i = 0; i < avg.size(); ++i)
            regions.append(QJsonObject{{"index", static_cast<int>(i)},
                                       {"average_displacement", Triple(avg[i].x, avg[i].y, avg[i].z)},
                                       {"reaction", Triple(react[i].x, react[i].y, react[i].z)}});
        QJsonObject root{
            {"voxels", fea.NumNodes()},
            {"dofs", fea.NumDOF},
            {"solver", QString::fromStdString(fea.SolverUsed)},
            {"solver_kind", CVX_FEA::SolverName(fea.SolverKind)},
            {"iterations", fea.SolverIterations},
            {"residual", fea.SolverResidual},
            {"ranks", CVX_FEA::ParallelSize()},
            {"max_displacement", MaxObject(fea.MaxDisp, fea.MaxDispX, fea.MaxDispY, fea.MaxDispZ)},
            {"max_reaction", MaxObject(fea.MaxReaction, fea.MaxReactionX, fea.MaxReactionY, fea.MaxReactionZ)},
            {"regions", regions}};
        // what the choice among the solvers was based on, when it was made
        const CVX_FEA::SolverPrediction& p = fea.Prediction;
        if (p.Dofs > 0)
            root["prediction"] = QJsonObject{{"factor_bytes", p.FactorBytes},       {"factor_entries", p.FactorEntries},
                                             {"factor_flops", p.Flops},             {"memory_limit_bytes", p.MemoryLimit},
                                             {"direct_seconds", p.DirectSeconds}, {"iterative_seconds", p.IterativeSeconds},
                                             {"analysis_seconds", p.AnalysisSeconds}};
        const std::string text = QJsonDocument(root).toJson().toStdString();
        if (!stage.Write(json, [&](const std::string& to, std::string* e) { return WriteTextFile(to, text, e); }, &err))
            return Fail(err);
    }
    if (!vtu.empty() &&
        !stage.Write(vtu, [&](const std::string& to, std::string* e) { return WriteFeaVtu(fea, to, vtuOptions, e); }, &err))
        return Fail(err);
    if (!stage.Commit(&err)) return Fail(err);
    // printed last, so a failed write leaves stdout empty
    std::fputs((fea.InfoString() + "Solved with " + fea.SolverSummary() + ".\n").c_str(), stdout);
    return 0;
}


// convert DOC OUT.tsa [--bcx BC.bcx]
int ConvertTSA(const std::vector<std::string>& Args)
{
    const char* usage = "usage: kubrix-cli convert DOC OUT.tsa [--bcx BC.bcx]";
    CliArgs a;
    std::string err;
    if (!ParseArgs(Args, {"--bcx"}, 2, &a, &err)) return Fail(err);
    if (a.Positional.size() != 2 || Ext(a.Positional[1]) != "tsa") return Fail(usage);
    const std::string& out = a.Positional[1];
    CVX_Object obj;
    CVX_Environment env;
    if (!ReadAnalysisInput(a.Positional[0], a.Option("--bcx"), obj, env, &err)) return Fail(err);
    CVX_Sim sim;
    sim.Environment = &env;
    COutputStage stage;
    if (!stage.Write(out, [&](const std::string& to, std::string* e) { return sim.WriteTSAFile(to, e); }, &err))
        return Fail(err);
    if (!stage.Commit(&err)) return Fail(err);
    return 0;
}

namespace {

// Numbers of the CSV and JSON outputs with every digit; JSON has no
// non-finite numbers, so those become null there.
std::string Num(double v, bool Json = true)
{
    if (Json && !std::isfinite(v)) return "null";
    std::ostringstream os;
    os << std::setprecision(17) << v;
    return os.str();
}

std::string Vec(const Vec3D<>& v) { return "[" + Num(v.x) + ", " + Num(v.y) + ", " + Num(v.z) + "]"; }

// The deformed surfaces of the simulation as it ends: per-material voxel
// files (named as the document export names them) and the smooth skin. Each
// file is written through a temporary file. Out collects the lines to print
// once everything succeeded.
bool WriteDeformedSurfaces(const CVX_Sim& Sim, const std::string& StlPath, const std::string& SmoothPath,
                           std::string* Out, std::string* Error)
{
    std::vector<CVoxelPose> poses;
    CaptureVoxelPoses(Sim, &poses);
    if (!StlPath.empty()) {
        CDeformMesh voxels;
        if (!voxels.BuildVoxelSurface(Sim)) {
            *Error = "no simulated voxels to export";
            return false;
        }
        std::vector<std::string> written;
        if (!voxels.ExportSTL(StlPath, Sim.LocalObject, true, Error, &written, &poses)) return false;
        for (const std::string& w : written) *Out += "Wrote " + w + "\n";
    }
    if (!SmoothPath.empty()) {
        CDeformMesh smooth;
        if (!smooth.BuildSmoothSurface(Sim, nullptr, Error)) return false;
        smooth.UpdatePositions(poses);
        if (!WriteStl(smooth.Mesh, SmoothPath, true, true, Error)) return false;
        *Out += "Wrote " + SmoothPath + "\n";
    }
    return true;
}

}  // namespace

int Simulate(const std::vector<std::string>& Args)
{
    const char* usage = "usage: kubrix-cli simulate IN.tsa [--steps N] [--csv OUT.csv] [--every K] [--json OUT.json] "
                        "[--stl OUT.stl] [--smooth-stl OUT.stl] [--threads N] [--vtu OUT] [--vtu-every K] "
                        "[--vtu-encoding raw|base64] [--vtu-compress zlib|none]";
    CliArgs a;
    std::string err;
    if (!ParseArgs(Args, {"--steps", "--every", "--csv", "--json", "--stl", "--smooth-stl", "--threads", "--vtu",
                          "--vtu-every", "--vtu-encoding", "--vtu-compress"},
                   1, &a, &err))
        return Fail(err);
    if (a.Positional.size() != 1) return Fail(usage);
    const std::string& in = a.Positional[0];
    const std::string csvPath = a.Option("--csv"), jsonPath = a.Option("--json");
    int steps = 10000, every = 1;
    if (a.Options.count("--steps") && !ParseCount("--steps", a.Option("--steps"), &steps, &err)) return Fail(err);
    if (a.Options.count("--every") && !ParseCount("--every", a.Option("--every"), &every, &err)) return Fail(err);
    int threads = 0;  // one per hardware thread; the results do not depend on it
    if (a.Options.count("--threads") && !ParseCount("--threads", a.Option("--threads"), &threads, &err)) return Fail(err);
    const std::string vtuPath = a.Option("--vtu");
    int vtuEvery = 100;
    if (a.Options.count("--vtu-every") && !ParseCount("--vtu-every", a.Option("--vtu-every"), &vtuEvery, &err))
        return Fail(err);
    CVtuOptions vtuOptions;
    if (!ParseVtuOptions(a, &vtuOptions, &err)) return Fail(err);
    // More threads than this only wait on each other at every step.
    const int maxThreads = 256;
    if (threads > maxThreads)
        return Fail("--threads: " + std::to_string(threads) + " is out of range (1 to " + std::to_string(maxThreads) + ")");

    // for the step and for the meshes the run writes
    SetParallelThreads(threads);
    CVX_Object obj;
    CVX_Environment env;
    env.pObj = &obj;
    CVX_Sim sim;
    sim.Environment = &env;
    std::string msg;
    if (!OpenHeadlessRun(sim, in, &msg)) return Fail(msg);
    // printed only once the run has succeeded: a failed command says one line
    // on stderr and nothing else
    std::string out = msg;

    // Every output is staged and moved into place only when the whole run
    // has succeeded: a failed run leaves every earlier output as it was.
    COutputStage stage;
    const std::string stlPath = a.Option("--stl"), smoothPath = a.Option("--smooth-stl");
    std::string csvTo, stlTo, smoothTo;
    for (auto o : {std::make_pair(&csvPath, &csvTo), std::make_pair(&stlPath, &stlTo), std::make_pair(&smoothPath, &smoothTo)})
        if (!o.first->empty() && (*o.second = stage.Stage(*o.first, &err)).empty()) return Fail(err);
    CSafeSave csv(csvTo);
    if (!csvPath.empty()) {
        if (!csv.Open(&err)) return Fail(stage.Unstaged(err));
        csv.Write(std::string("step,time,com_x,com_y,com_z,kinetic_energy,strain_energy,max_velocity\n"));
    }
    int lastRow = -1;
    // A state with a number that is not finite has diverged: it is never
    // written, and the run ends there.
    auto finite = [&sim]() { return HeadlessStateFinite(sim); };
    auto row = [&]() {
        if (csvPath.empty() || lastRow == sim.StepCount || !finite()) return;
        lastRow = sim.StepCount;
        const double v[7] = {sim.SimTime, sim.CoM.x, sim.CoM.y, sim.CoM.z, sim.TotalKE, sim.TotalStrainEnergy,
                             sim.MaxVoxelVelocity};
        std::string line = std::to_string(sim.StepCount);
        for (double x : v) line += "," + Num(x, false);
        line += "\n";
        csv.Write(line);
    };

    // the series is written as the run goes: the start, every K steps, the end
    CSimVtuSeries series;
    auto record = [&]() { return vtuPath.empty() || series.Record(sim, &err); };
    if (!vtuPath.empty()) {
        series.Begin(vtuPath, vtuOptions);
        sim.StatRequests |= CSimVtuSeries::RequiredStats();
    }
    if (!record()) return Fail(err);

    bool stopped = false;
    for (int n = 0; n < steps; ++n) {
        std::string stepMsg;
        const bool stepped = sim.Step(&stepMsg);
        if (!stepped || !finite()) {
            // the finite rows so far are kept beside the outputs, which
            // stay as they were
            if (stepMsg.empty()) stepMsg = "Simulation Diverged. Please reduce forces or accelerations.";
            while (!stepMsg.empty() && stepMsg.back() == '\n') stepMsg.pop_back();
            row();
            if (!csvPath.empty() && csv.Commit(nullptr)) {
                const std::string partial = stage.KeepPartial(csvPath);
                if (!partial.empty()) stepMsg += " The rows before it are in " + partial + ".";
            }
            return Fail(stepMsg);
        }
        if (sim.StepCount % every == 0) row();
        if (sim.StepCount % vtuEvery == 0 && !record()) return Fail(err);
        if (sim.StopConditionMet()) {
            stopped = true;
            break;
        }
    }
    row();
    if (!csvPath.empty() && !csv.Commit(&err)) return Fail(stage.Unstaged(err));
    if (!record()) return Fail(err);

    std::ostringstream os;
    os << std::setprecision(6);
    if (stopped) os << "Stop condition met.\n";
    os << "Steps: " << sim.StepCount << "\n";
    os << "Simulated time: " << sim.SimTime << " s\n";
    os << "Time step: " << sim.Dt << " s\n";
    os << "Kinetic energy: " << sim.TotalKE << " J\n";
    os << "Center of mass: (" << sim.CoM.x << ", " << sim.CoM.y << ", " << sim.CoM.z << ") m\n";
    out += os.str();

    if (!jsonPath.empty()) {
        std::string j = "{\"steps\": " + std::to_string(sim.StepCount) + ", \"time\": " + Num(sim.SimTime) +
                        ", \"dt\": " + Num(sim.Dt) + ", \"kinetic_energy\": " + Num(sim.TotalKE) +
                        ", \"com\": " + Vec(sim.CoM) + ", \"regions\": [";
        for (size_t r = 0; r < env.Regions.size(); ++r) {
            const int ri = static_cast<int>(r);
            if (r) j += ", ";
            j += "{\"index\": " + std::to_string(r) + ", \"displacement\": " + Vec(sim.RegionDisplacement(ri)) +
                 ", \"reaction\": " + Vec(sim.RegionReaction(ri)) + "}";
        }
        j += "]}\n";
        if (!stage.Write(jsonPath, [&](const std::string& to, std::string* e) { return WriteTextFile(to, j, e); }, &err))
            return Fail(err);
    }
    if ((!stlTo.empty() || !smoothTo.empty()) && !WriteDeformedSurfaces(sim, stlTo, smoothTo, &out, &err))
        return Fail(stage.Unstaged(err));
    if (!stage.Commit(&err)) return Fail(err);
    if (!vtuPath.empty())
        out += "Wrote " + series.CollectionPath() + " (" + std::to_string(series.Files().size()) + " steps)\n";
    std::fputs(stage.Unstaged(out).c_str(), stdout);
    return 0;
}

