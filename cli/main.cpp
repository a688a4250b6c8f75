// kubrix-cli: the headless command-line tool. It links the core only, so it
// runs without a display.
#include <QCoreApplication>
#include <QFile>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/BcxInfo.h"
#include "environment/VX_Environment.h"
#include "environment/VX_Environment.h"
#include "fea/VX_FEA.h"
#include "mesh/ObjectMesh.h"
#include "model/VX_Object.h"
#include "sim/DeformMesh.h"
#include "sim/VX_Sim.h"

namespace {

const char* kUsage =
    "Usage: kubrix-cli COMMAND [ARGS]\n"
    "\n"
    "Commands:\n"
    "  info FILE          print the document information of a .kbx, .tsl or .fav/.xml file,\n"
    "                     or one line per region of a .bcx boundary-condition file\n"
    "  convert IN OUT     read IN (.kbx, .tsl, .fav/.xml) and write OUT by its extension:\n"
    "                     .kbx, .tsl, .fav, .amf, .kv6, .txt (coordinate list), .tsp (palette),\n"
    "                     .stl (one file per material, OUT_<material>.stl)\n"
    "  voxelize MESH OUT.kbx [--lattice METRES]\n"
    "                     import a mesh (any format Assimp reads), voxelize its shell and save;\n"
    "                     --lattice sets the voxel size and fits the voxel counts to the mesh\n"
    "  smooth IN OUT.stl  write the smooth (marching-cubes) surface of a document's voxels\n"
    "  convert DOC OUT.tsa [--bcx BC.bcx]\n"
    "                     write an analysis document: DOC (.kbx or .tsl), the boundary conditions\n"
    "                     of BC.bcx (none when absent) and the default simulator settings\n"
    "  simulate IN.tsa [--steps N] [--csv OUT.csv] [--every K] [--json OUT.json]\n"
    "                     run the physics simulation of an analysis document until its stop\n"
    "                     condition is met or N steps (default 10000) have run; --csv writes a row\n"
    "                     every K steps (default 1) and after the last, --json the final state\n"
    "  --help             show this help and exit\n"
    "  --version          print the version and exit\n";

std::string Ext(const std::string& Path) { return QFileInfo(QString::fromStdString(Path)).suffix().toLower().toStdString(); }

// One line on stderr: the first line of the message, or the fallback.
int Fail(const std::string& Message)
{
    std::string line = Message;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    std::replace(line.begin(), line.end(), '\n', ' ');
    std::fprintf(stderr, "kubrix-cli: %s\n", line.c_str());
    return 1;
}

bool ReadDocument(const std::string& Path, CVX_Object& Obj, std::string* Error)
{
    const std::string ext = Ext(Path);
    if (ext != "kbx" && ext != "tsl" && ext != "fav" && ext != "xml") {
        *Error = "unsupported input type '" + ext + "' (expected .kbx, .tsl, .fav or .xml)";
        return false;
    }
    if (!QFileInfo::exists(QString::fromStdString(Path))) {
        *Error = "cannot open " + Path;
        return false;
    }
    std::string err;
    bool ok = ext == "fav" || ext == "xml" ? Obj.ImportFAVFile(Path, &err) : Obj.OpenFile(Path, &err);
    if (!ok) {
        *Error = Path + ": " + (err.empty() ? std::string("could not read the document") : err);
        return false;
    }
    return true;
}

int Info(const std::string& Path)
{
    std::string err;
    if (Ext(Path) == "bcx") {
        std::string text;
        if (!BcxInfo(Path, &text, &err))
            return Fail(Path + ": " + (err.empty() ? std::string("could not read the file") : err));
        std::fputs(text.c_str(), stdout);
        return 0;
    }
    CVX_Object obj;
    if (!ReadDocument(Path, obj, &err)) return Fail(err);
    std::ostringstream os;
    os << obj.DocumentInfo();
    os << "Dimensions: " << obj.Structure.X_Voxels << " x " << obj.Structure.Y_Voxels << " x "
       << obj.Structure.Z_Voxels << "\n";
    os << "Lattice_Dim: " << std::setprecision(6) << obj.Lattice.Lattice_Dim << "\n";
    std::fputs(os.str().c_str(), stdout);
    return 0;
}

// Prints the name of every file written: they are derived from OUT.
bool ExportMaterialSTL(const CVX_Object& Obj, const std::string& Out, std::string* Error)
{
    std::vector<std::string> written;
    const bool ok = CDeformMesh().ExportSTL(Out, Obj, false, Error, &written);
    for (const std::string& w : written) std::printf("%s\n", w.c_str());
    return ok;
}

int Voxelize(const std::vector<std::string>& Args)
{
    std::string mesh, out, lattice;
    for (size_t i = 1; i < Args.size(); ++i) {
        if (Args[i] == "--lattice") {
            if (++i == Args.size()) return Fail("--lattice needs a value in metres");
            lattice = Args[i];
        } else if (mesh.empty()) {
            mesh = Args[i];
        } else if (out.empty()) {
            out = Args[i];
        } else {
            return Fail("usage: kubrix-cli voxelize MESH OUT.kbx [--lattice METRES]");
        }
    }
    if (out.empty()) return Fail("usage: kubrix-cli voxelize MESH OUT.kbx [--lattice METRES]");
    CVX_Object obj;
    std::string err;
    if (!ImportMeshFile(obj, mesh, &err)) return Fail(mesh + ": " + (err.empty() ? "could not import the mesh" : err));
    if (!lattice.empty()) {
        bool number = false;
        const double dim = QString::fromStdString(lattice).toDouble(&number);
        if (!number) return Fail("--lattice: '" + lattice + "' is not a number");
        obj.Lattice.Lattice_Dim = dim;
        if (!FitLatticeToMesh(obj, &err)) return Fail(err);
    }
    if (!VoxelizeImportedMesh(obj, &err)) return Fail(err.empty() ? "could not voxelize " + mesh : err);
    if (!obj.SaveKBXFile(out, CVX_Structure::ZLIB, &err)) return Fail(err.empty() ? "could not write " + out : err);
    return 0;
}

int Smooth(const std::string& In, const std::string& Out)
{
    CVX_Object obj;
    std::string err;
    if (!ReadDocument(In, obj, &err)) return Fail(err);
    CMesh mesh;
    if (!MakeSmoothMesh(obj, &mesh, &err)) return Fail(err);
    if (!mesh.SaveSTL(Out, true, false, &err)) return Fail(err.empty() ? "could not write " + Out : err);
    return 0;
}

int Convert(const std::string& In, const std::string& Out)
{
    CVX_Object obj;
    std::string err;
    if (!ReadDocument(In, obj, &err)) return Fail(err);
    const std::string ext = Ext(Out);
    std::string werr;
    bool ok;
    if (ext == "kbx")
        ok = obj.SaveKBXFile(Out, CVX_Structure::ZLIB, &werr);
    else if (ext == "tsl")
        ok = obj.SaveTSLFile(Out, CVX_Structure::ZLIB, &werr);
    else if (ext == "fav")
        ok = obj.SaveFAVFile(Out, CVX_Structure::ZLIB, &werr);
    else if (ext == "amf")
        ok = obj.SaveAMFFile(Out, &werr);
    else if (ext == "kv6")
        ok = obj.WriteKV6(Out, &werr);
    else if (ext == "txt")
        ok = obj.WriteXYZ(Out, &werr);
    else if (ext == "tsp")
        ok = obj.SavePalette(Out, &werr);
    else if (ext == "stl")
        ok = ExportMaterialSTL(obj, Out, &werr);
    else
        return Fail("unsupported output type '" + ext + "' (expected .kbx, .tsl, .fav, .amf, .kv6, .txt, .tsp or .stl)");
    if (!ok) return Fail(werr.empty() ? "could not write " + Out : werr);
    return 0;
}

QJsonArray Triple(double x, double y, double z) { return QJsonArray{x, y, z}; }

QJsonObject MaxObject(float m, float x, float y, float z)
{
    return QJsonObject{{"magnitude", m}, {"x", x}, {"y", y}, {"z", z}};
}

int Fea(const std::vector<std::string>& Args)
{
    const char* usage = "usage: kubrix-cli fea DOC --bcx BC.bcx [--json OUT.json]";
    std::string doc, bcx, json;
    for (size_t i = 1; i < Args.size(); ++i) {
        if (Args[i] == "--bcx" || Args[i] == "--json") {
            if (i + 1 == Args.size()) return Fail(Args[i] + " needs a file name");
            (Args[i] == "--bcx" ? bcx : json) = Args[i + 1];
            ++i;
        } else if (doc.empty()) {
            doc = Args[i];
        } else {
            return Fail(usage);
        }
    }
    if (doc.empty() || bcx.empty()) return Fail(usage);
    const std::string ext = Ext(doc);
    if (ext != "kbx" && ext != "tsl") return Fail("unsupported input type '" + ext + "' (expected .kbx or .tsl)");

    CVX_Object obj;
    std::string err;
    if (!ReadDocument(doc, obj, &err)) return Fail(err);
    CVX_Environment env;
    env.pObj = &obj;
    if (!env.LoadBCX(bcx, &err)) return Fail(bcx + ": " + (err.empty() ? std::string("could not read the file") : err));

    // The same sequence as the GUI, on this process's own copy of the object.
    CVX_FEA fea;
    std::string msg;
    if (!fea.ImportModel(&env, &msg) || !fea.Solve(&msg)) return Fail(msg);
    fea.ViewMode = 0;
    std::fputs(fea.InfoString().c_str(), stdout);

    if (!json.empty()) {
        QJsonArray regions;
        const std::vector<Vec3D<>> avg = fea.RegionAverageDisplacements();
        for (size_t i = 0; i < avg.size(); ++i)
            regions.append(QJsonObject{{"index", static_cast<int>(i)}, {"average_displacement", Triple(avg[i].x, avg[i].y, avg[i].z)}});
        const QJsonObject root{
            {"voxels", fea.NumNodes()},
            {"dofs", fea.NumDOF},
            {"solver", QString::fromStdString(fea.SolverUsed)},
            {"max_displacement", MaxObject(fea.MaxDisp, fea.MaxDispX, fea.MaxDispY, fea.MaxDispZ)},
            {"max_reaction", MaxObject(fea.MaxReaction, fea.MaxReactionX, fea.MaxReactionY, fea.MaxReactionZ)},
            {"regions", regions}};
        QFile f(QString::fromStdString(json));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(QJsonDocument(root).toJson()) < 0)
            return Fail("could not write " + json);
    }
    return 0;
}

// convert DOC OUT.tsa [--bcx BC.bcx]
int ConvertTSA(const std::vector<std::string>& Args)
{
    const char* usage = "usage: kubrix-cli convert DOC OUT.tsa [--bcx BC.bcx]";
    std::string doc, out, bcx;
    for (size_t i = 1; i < Args.size(); ++i) {
        if (Args[i] == "--bcx") {
            if (++i == Args.size()) return Fail("--bcx needs a file");
            bcx = Args[i];
        } else if (doc.empty()) {
            doc = Args[i];
        } else if (out.empty()) {
            out = Args[i];
        } else {
            return Fail(usage);
        }
    }
    if (out.empty() || Ext(out) != "tsa") return Fail(usage);
    const std::string ext = Ext(doc);
    if (ext != "kbx" && ext != "tsl") return Fail("unsupported input type '" + ext + "' (expected .kbx or .tsl)");
    CVX_Object obj;
    std::string err;
    if (!ReadDocument(doc, obj, &err)) return Fail(err);
    CVX_Environment env;
    env.pObj = &obj;
    if (!bcx.empty() && !env.LoadBCX(bcx, &err))
        return Fail(bcx + ": " + (err.empty() ? std::string("could not read the boundary conditions") : err));
    CVX_Sim sim;
    sim.Environment = &env;
    std::string werr;
    if (!sim.WriteTSAFile(out, &werr)) return Fail(werr.empty() ? "could not write " + out : werr);
    return 0;
}

bool ParseCount(const std::string& Option, const std::string& Text, int* Value, std::string* Error)
{
    bool ok = false;
    const int v = QString::fromStdString(Text).toInt(&ok);
    if (!ok || v < 1) {
        *Error = Option + ": '" + Text + "' is not a positive integer";
        return false;
    }
    *Value = v;
    return true;
}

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

int Simulate(const std::vector<std::string>& Args)
{
    const char* usage = "usage: kubrix-cli simulate IN.tsa [--steps N] [--csv OUT.csv] [--every K] [--json OUT.json]";
    std::string in, csvPath, jsonPath, err;
    int steps = 10000, every = 1;
    for (size_t i = 1; i < Args.size(); ++i) {
        const std::string& a = Args[i];
        if (a == "--steps" || a == "--every" || a == "--csv" || a == "--json") {
            if (++i == Args.size()) return Fail(a + " needs a value");
            if (a == "--steps" && !ParseCount(a, Args[i], &steps, &err)) return Fail(err);
            if (a == "--every" && !ParseCount(a, Args[i], &every, &err)) return Fail(err);
            if (a == "--csv") csvPath = Args[i];
            if (a == "--json") jsonPath = Args[i];
        } else if (in.empty()) {
            in = a;
        } else {
            return Fail(usage);
        }
    }
    if (in.empty()) return Fail(usage);

    CVX_Object obj;
    CVX_Environment env;
    env.pObj = &obj;
    CVX_Sim sim;
    sim.Environment = &env;
    std::string msg;
    if (!sim.ReadTSAFile(in, &msg)) return Fail(in + ": " + (msg.empty() ? std::string("could not read the file") : msg));
    msg.clear();
    const bool imported = sim.ImportModel(nullptr, nullptr, &msg);
    if (!imported) return Fail(msg.empty() ? "the import failed" : msg);
    std::fputs(msg.c_str(), stdout);
    // the statistics this command reports, and nothing else
    sim.StatRequests = CVX_Sim::StatCoM | CVX_Sim::StatKineticEnergy | CVX_Sim::StatStrainEnergy |
                       CVX_Sim::StatMaxVelocity;
    sim.StartCoM = sim.CenterOfMass();

    QFile csv(QString::fromStdString(csvPath));
    if (!csvPath.empty()) {
        if (!csv.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) return Fail("cannot write " + csvPath);
        csv.write("step,time,com_x,com_y,com_z,kinetic_energy,strain_energy,max_velocity\n");
    }
    int lastRow = -1;
    auto row = [&]() {
        if (csvPath.empty() || lastRow == sim.StepCount) return;
        lastRow = sim.StepCount;
        const double v[7] = {sim.SimTime, sim.CoM.x, sim.CoM.y, sim.CoM.z, sim.TotalKE, sim.TotalStrainEnergy,
                             sim.MaxVoxelVelocity};
        std::string line = std::to_string(sim.StepCount);
        for (double x : v) line += "," + Num(x, false);
        line += "\n";
        csv.write(line.c_str());
    };

    bool stopped = false;
    for (int n = 0; n < steps; ++n) {
        std::string stepMsg;
        if (!sim.Step(&stepMsg)) {
            row();
            return Fail(stepMsg);
        }
        if (sim.StepCount % every == 0) row();
        if (sim.StopConditionMet()) {
            stopped = true;
            break;
        }
    }
    row();
    if (!csvPath.empty() && !csv.flush()) return Fail("cannot write " + csvPath);
    csv.close();

    std::ostringstream os;
    os << std::setprecision(6);
    if (stopped) os << "Stop condition met.\n";
    os << "Steps: " << sim.StepCount << "\n";
    os << "Simulated time: " << sim.SimTime << " s\n";
    os << "Time step: " << sim.Dt << " s\n";
    os << "Kinetic energy: " << sim.TotalKE << " J\n";
    os << "Center of mass: (" << sim.CoM.x << ", " << sim.CoM.y << ", " << sim.CoM.z << ") m\n";
    std::fputs(os.str().c_str(), stdout);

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
        QFile f(QString::fromStdString(jsonPath));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text) ||
            f.write(j.c_str()) != static_cast<qint64>(j.size()))
            return Fail("cannot write " + jsonPath);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Kubrix");
    QCoreApplication::setApplicationName("Kubrix");

    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string& cmd = args[0];
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (cmd == "--version" || cmd == "-v") {
        std::printf("kubrix-cli %s\n", KUBRIX_VERSION);
        return 0;
    }
    if (cmd == "info") {
        if (args.size() != 2) return Fail("usage: kubrix-cli info FILE");
        return Info(args[1]);
    }
    if (cmd == "convert" && (args.size() != 3 || Ext(args[2]) == "tsa")) return ConvertTSA(args);
    if (cmd == "simulate") return Simulate(args);
    if (cmd == "convert") {
        if (args.size() != 3) return Fail("usage: kubrix-cli convert IN OUT");
        return Convert(args[1], args[2]);
    }
    if (cmd == "voxelize") return Voxelize(args);
    if (cmd == "smooth") {
        if (args.size() != 3) return Fail("usage: kubrix-cli smooth IN OUT.stl");
        return Smooth(args[1], args[2]);
    }
    if (cmd == "fea") return Fea(args);
    return Fail("unknown command '" + cmd + "' (try --help)");
}
