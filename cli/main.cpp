// kubrix-cli: the headless command-line tool. It links the core only, so it
// runs without a display. One file per group of commands; this one
// dispatches.
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "cli/CliCommon.h"
#include "core/model/XmlTree.h"

namespace {

// Printed in full to stderr when no arguments are given (exit 2) and to stdout for a top-level
// --help (exit 0). Dispatch uses only the first word, so both convert forms listed here reach the
// same Convert handler, which has to tell them apart by its own arguments.
const char* kUsage =
    "Usage: kubrix-cli COMMAND [ARGS]\n"
    "\n"
    "Commands:\n"
    "  info FILE          print the document information of a .kbx, .tsl or .fav/.xml file,\n"
    "                     one line per region of a .bcx boundary-condition file, or for a mesh\n"
    "                     (.stl or any format the import reads) its facets, welded vertices,\n"
    "                     bounding box and size, and whether it is closed\n"
    "  convert IN OUT [--unit m|cm|mm|in]\n"
    "                     read IN (.kbx, .tsl, .fav/.xml) and write OUT by its extension:\n"
    "                     .kbx, .tsl, .fav, .amf, .kv6, .txt (coordinate list), .tsp (palette),\n"
    "                     .stl (one file per material, OUT_<material>.stl, coordinates in the\n"
    "                     --unit given, default m)\n"
    "  voxelize MESH OUT.kbx [--lattice METRES] [--unit m|cm|mm|in] [--fill]\n"
    "                     import a mesh (any format Assimp reads), voxelize its shell and save;\n"
    "                     --unit gives the unit of the mesh coordinates (default m), --lattice\n"
    "                     the voxel size (default one mesh unit), --fill fills a closed mesh\n"
    "  smooth IN OUT.stl  write the smooth (marching-cubes) surface of a document's voxels\n"
    "  convert DOC OUT.tsa [--bcx BC.bcx]\n"
    "                     write an analysis document: DOC (.kbx or .tsl), the boundary conditions\n"
    "                     of BC.bcx (none when absent) and the default simulator settings\n"
    "  simulate IN.tsa [--steps N] [--csv OUT.csv] [--every K] [--json OUT.json]\n"
    "           [--stl OUT.stl] [--smooth-stl OUT.stl]\n"
    "                     run the physics simulation of an analysis document until its stop\n"
    "                     condition is met or N steps (default 10000) have run; --csv writes a row\n"
    "                     every K steps (default 1) and after the last, --json the final state;\n"
    "                     --stl writes the deformed voxels per material (OUT_<material>.stl),\n"
    "                     --smooth-stl the deformed smooth surface, --vtu a VTK time series\n"
    "  fea DOC --bcx BC.bcx [--solver auto|cholmod|cg|petsc] [--json OUT.json]\n"
    "                     linear static analysis of DOC (.kbx or .tsl) under the boundary\n"
    "                     conditions of BC.bcx; prints the result text, --json the maxima,\n"
    "                     --vtu OUT.vtu the results as a VTK unstructured grid;\n"
    "                     runs across ranks with --solver petsc under mpirun or srun\n"
    "  tensile DOC --bcx BC.bcx --out RESULT.txt [--steps N] [--preset fast|balanced|accurate]\n"
    "          [--threshold MM] [--mix X,Y,Z] [--csv RESULT.csv] [--force]\n"
    "                     tensile test of DOC (.kbx or .tsl) in N load steps (default 10) up to\n"
    "                     the displacements of BC.bcx; writes the result table, --csv the same\n"
    "                     as CSV; --threshold (mm/step) replaces the preset (default balanced),\n"
    "                     --mix blends two materials over X,Y,Z mm; --force accepts load steps\n"
    "                     larger than a voxel\n"
    "  sweep SWEEP.csv --out RESULTS.csv [--jobs N] [--resume]\n"
    "                     run every case (simulate, fea or tensile, with overrides) of a table,\n"
    "                     N at a time (default one per core) or across the ranks of an MPI job,\n"
    "                     one result row per case as it finishes; --resume skips done cases\n"
    "  --help             show this help and exit; COMMAND --help shows the help of a command\n"
    "  --version          print the version and exit\n";

// The help of one command: `kubrix-cli CMD --help`.
struct CommandHelp {
    // Compared exactly with the command word. Only commands that have an entry here get
    // per-command help; any other word goes straight on to dispatch.
    const char* Name;
    // Printed as is to stdout. The exit-status sentence is appended by main, so it is not repeated
    // in each entry.
    const char* Text;
};

// Searched in order by main before dispatch. The words --sweep-cases and --import-mesh have no
// entry, so a --help after them is not intercepted and reaches their handlers unchanged.
const CommandHelp kCommandHelp[] = {
    {"info",
     "Usage: kubrix-cli info FILE\n"
     "\n"
     "Prints the document information of a .kbx, .tsl, .fav or .xml file: voxel count per material,\n"
     "size, volume, weight, surface area, dimensions and lattice. For a .bcx file, prints one line per\n"
     "boundary-condition region. For a mesh (.stl or any other format the import reads), prints the\n"
     "facets, the vertices after welding coincident corners, the bounding box and its size, and whether\n"
     "the surface is closed (every edge shared by exactly two facets).\n"},
    {"convert",
     "Usage: kubrix-cli convert IN OUT [--unit m|cm|mm|in]\n"
     "       kubrix-cli convert DOC OUT.tsa [--bcx BC.bcx]\n"
     "\n"
     "Reads IN (.kbx, .tsl, .fav or .xml) and writes OUT in the format of its extension: .kbx, .tsl,\n"
     ".fav, .amf, .kv6, .txt (coordinate list), .tsp (palette) or .stl (one file per material,\n"
     "OUT_<material>.stl, each name printed). A .tsa output is an analysis document: DOC, the\n"
     "boundary conditions of BC.bcx (none without --bcx) and the default simulator settings.\n"
     "  --unit U        unit of the coordinates of .stl output: m (default), cm, mm or in;\n"
     "                  slicers read STL files in mm\n"},
    {"voxelize",
     "Usage: kubrix-cli voxelize MESH OUT.kbx [--lattice METRES] [--unit m|cm|mm|in] [--fill]\n"
     "\n"
     "Imports a triangle mesh (.stl or any format Assimp reads), voxelizes it and saves the document.\n"
     "  --unit U        unit of the mesh coordinates (default m)\n"
     "  --lattice D     voxel size in metres (default one mesh unit)\n"
     "  --fill          fill the inside of a closed mesh; without it only the shell is voxelized\n"},
    {"smooth",
     "Usage: kubrix-cli smooth IN OUT.stl\n"
     "\n"
     "Writes the smooth (marching-cubes) surface of the voxels of document IN as a binary STL.\n"},
    {"fea",
     "Usage: kubrix-cli fea DOC --bcx BC.bcx [--solver auto|cholmod|cg|petsc] [--json OUT.json]\n"
     "\n"
     "Linear static analysis of DOC (.kbx or .tsl) under the boundary conditions of BC.bcx. Prints the\n"
     "result text (maximum displacement, average displacement of every region, in mm) and the solver\n"
     "used with its iterations and relative residual.\n"
     "  --solver S      cholmod: sparse Cholesky factorisation; cg: conjugate gradients with an\n"
     "                  incomplete-Cholesky preconditioner; petsc: conjugate gradients with algebraic\n"
     "                  multigrid (PETSc), also across the ranks of an MPI job:\n"
     "                    mpirun -n 4 kubrix-cli fea DOC --bcx BC.bcx --solver petsc\n"
     "                  auto (default): the factorisation when its predicted factor fits in memory\n"
     "                  and is faster, otherwise petsc\n"
     "  --json F        also write voxels, dofs, solver, solver_kind, iterations, residual, ranks,\n"
     "                  max_displacement, max_reaction and per region its average displacement and\n"
     "                  reaction, in SI units\n"
     "  --vtu F         the results as a VTK unstructured grid (.vtu, for ParaView): a hexahedron\n"
     "                  per voxel with material, displacement, rotation, force, strain and reaction\n"
     "                  as cell data, the corner displacements as point data\n"
     "  --vtu-encoding raw|base64  how the binary arrays are stored (default raw)\n"
     "  --vtu-compress zlib|none   compress the arrays (default none)\n"},
    {"simulate",
     "Usage: kubrix-cli simulate IN.tsa [--steps N] [--csv OUT.csv] [--every K] [--json OUT.json]\n"
     "                          [--stl OUT.stl] [--smooth-stl OUT.stl]\n"
     "\n"
     "Runs the physics simulation of an analysis document until its stop condition is met or N steps\n"
     "(default 10000) have run, then prints steps, simulated time, time step, kinetic energy and\n"
     "centre of mass.\n"
     "  --csv F         a row every K steps and after the last: step,time,com_x,com_y,com_z,\n"
     "                  kinetic_energy,strain_energy,max_velocity (SI units)\n"
     "  --every K       rows of the CSV every K steps (default 1)\n"
     "  --json F        the final state: steps, time, dt, kinetic_energy, com, and per region its\n"
     "                  displacement and reaction\n"
     "  --stl F         the deformed voxels per material, F_<material>.stl\n"
     "  --smooth-stl F  the deformed smooth surface\n"
     "  --vtu OUT       a VTK time series: OUT.pvd and OUT_<step>.vtu for the start, every K steps\n"
     "                  and the last step, written as the run goes\n"
     "  --vtu-every K   steps between recorded states (default 100)\n"
     "  --vtu-encoding raw|base64, --vtu-compress zlib|none  as for fea\n"
     "  --threads N     threads the step and the meshing run on, 1 to 256 (default one per\n"
     "                  hardware thread); the results are the same for any N\n"},
    {"tensile",
     "Usage: kubrix-cli tensile DOC --bcx BC.bcx --out RESULT.txt [--steps N]\n"
     "                         [--preset fast|balanced|accurate] [--threshold MM] [--mix X,Y,Z]\n"
     "                         [--csv RESULT.csv] [--force]\n"
     "\n"
     "Tensile test of DOC (.kbx or .tsl): the displacements of BC.bcx applied in N load steps\n"
     "(default 10), the model settled after each. RESULT.txt is a tab-separated table with per\n"
     "displaced region Disp (m) and Force (N), and for a standard specimen also Strain (%),\n"
     "Stress (MPa) and Modulus (MPa). A line per load step goes to stderr once the test has\n"
     "succeeded.\n"
     "  --csv F         the same table as CSV: disp_m,force_n[,strain_percent,stress_mpa,modulus_mpa]\n"
     "  --preset P      how closely each load step settles (default balanced)\n"
     "  --threshold MM  settling threshold in mm per step, instead of the preset\n"
     "  --mix X,Y,Z     blend the materials over X, Y, Z mm at their interfaces\n"
     "  --force         accept load steps larger than a voxel\n"},
    {"sweep",
     "Usage: kubrix-cli sweep SWEEP.csv --out RESULTS.csv [--jobs N] [--resume]\n"
     "\n"
     "Runs every case of SWEEP.csv, each in its own single-threaded process. Columns: name, analysis\n"
     "(simulate, fea or tensile), document (.tsa, or .kbx/.tsl), bcx, steps, and overrides sim:SETTING,\n"
     "env:SETTING, material:MATERIAL:PROPERTY (an override that names nothing is refused before any case\n"
     "runs). RESULTS.csv gets one row per case as it finishes: name, analysis, status (ok or failed),\n"
     "message, wall_s and the figures; sorted in the table's order at the end.\n"
     "  --jobs N        cases at once (default one per core; under mpirun or srun, per rank, default 1)\n"
     "  --resume        keep the rows of an existing RESULTS.csv and run only the other cases; without\n"
     "                  it an existing RESULTS.csv is refused\n"},
};

// Drops Qt's debug, info and warning output; a fatal message still ends
// the program as Qt would.
void QuietQtMessages(QtMsgType Type, const QMessageLogContext&, const QString& Message)
{
    // Every type except QtFatalMsg returns here with no output. This covers critical messages as
    // well as debug, info and warning.
    if (Type != QtFatalMsg) return;
    // The prefix keeps a fatal message in the same one-line stderr form as this tool's own
    // failures.
    std::fprintf(stderr, "kubrix-cli: %s\n", Message.toLocal8Bit().constData());
    // A handler for a fatal message must not return. abort ends the process at once, without
    // running destructors, including that of the QCoreApplication in main.
    std::abort();
}

}  // namespace

int main(int argc, char** argv)
{
    // A core (non-GUI) application object is created before anything else, so the Qt classes the
    // commands use have one. The argument vector copied below is taken from the raw argv.
    QCoreApplication app(argc, argv);
    // Qt's settings and standard-path lookups are keyed on the organization and application names
    // set here and on the next line.
    QCoreApplication::setOrganizationName("Kubrix");
    QCoreApplication::setApplicationName("Kubrix");

    // Leaves out the program name, so args[0] is the command word. Every handler receives this
    // whole vector, command word included.
    std::vector<std::string> args(argv + 1, argv + argc);
    // With no command there is nothing to run. The usage goes to stderr with status 2, which is
    // distinct from the status 1 of a failed command.
    if (args.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // A reference into args. It stays valid because args lives until main returns and is not
    // modified.
    const std::string& cmd = args[0];
    // Recognised only as the first argument. The bare word help is accepted as well as the option
    // forms.
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (cmd == "--version" || cmd == "-v") {
        // KUBRIX_VERSION is substituted through %s, so it must expand to a C string.
        std::printf("kubrix-cli %s\n", KUBRIX_VERSION);
        return 0;
    }
    // A --help or -h anywhere after a listed command wins over everything else, before any
    // argument is parsed or checked. For example, kubrix-cli fea missing.kbx --help prints the fea
    // help and exits 0 without opening the file.
    for (const CommandHelp& h : kCommandHelp) {
        if (cmd != h.Name) continue;
        for (size_t i = 1; i < args.size(); ++i)
            if (args[i] == "--help" || args[i] == "-h") {
                std::fputs(h.Text, stdout);
                // Appended to every command's help text, after a blank line. This gives the status
                // rule once, in place of repeating it in each entry.
                std::puts("\nExit status: 0 on success; 1 on failure, with one line on stderr.");
                return 0;
            }
    }
    // Qt's own warnings (an unknown encoding named by a document, say) are
    // not this tool's output: stderr carries one line of ours on failure.
    qInstallMessageHandler(QuietQtMessages);
    // Memory may run out anywhere in a command: that is its one line too.
    try {
        // Each handler's return value becomes the process exit status directly.
        if (cmd == "info") return Info(args);
        if (cmd == "convert") return Convert(args);
        if (cmd == "voxelize") return Voxelize(args);
        if (cmd == "smooth") return Smooth(args);
        if (cmd == "fea") return Fea(args);
        if (cmd == "simulate") return Simulate(args);
        if (cmd == "tensile") return Tensile(args);
        if (cmd == "sweep") return Sweep(args);
        // This word and the next are reached only by their exact spelling. Neither appears in
        // kUsage or kCommandHelp.
        if (cmd == "--sweep-cases") return SweepCaseChild(args);
        if (cmd == "--import-mesh") return ImportMeshChild(args);
    } catch (const std::bad_alloc&) {
        // A std::bad_alloc thrown anywhere inside a handler becomes the single failure line. Other
        // exception types are not caught here.
        return Fail("Insufficient memory. Reduce model size.");
    }
    // Reached only when no command word matched. The word is passed through CXmlTree::Shortened
    // before it is quoted in the message.
    return Fail("unknown command '" + CXmlTree::Shortened(cmd) + "' (try --help)");
}
