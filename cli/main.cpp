// kubrix-cli: the headless command-line tool. It links the core only, so it
// runs without a display. One file per group of commands; this one
// dispatches.
#include <QCoreApplication>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/CliCommon.h"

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
    "                     --smooth-stl the deformed smooth surface\n"
    "  fea DOC --bcx BC.bcx [--json OUT.json]\n"
    "                     linear static analysis of DOC (.kbx or .tsl) under the boundary\n"
    "                     conditions of BC.bcx; prints the result text, --json the maxima\n"
    "  tensile DOC --bcx BC.bcx --out RESULT.txt [--steps N] [--preset fast|balanced|accurate]\n"
    "          [--threshold MM] [--mix X,Y,Z] [--csv RESULT.csv] [--force]\n"
    "                     tensile test of DOC (.kbx or .tsl) in N load steps (default 10) up to\n"
    "                     the displacements of BC.bcx; writes the result table, --csv the same\n"
    "                     as CSV; --threshold (mm/step) replaces the preset (default balanced),\n"
    "                     --mix blends two materials over X,Y,Z mm; --force accepts load steps\n"
    "                     larger than a voxel\n"
    "  --help             show this help and exit\n"
    "  --version          print the version and exit\n";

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
    if (cmd == "info") return Info(args);
    if (cmd == "convert") return Convert(args);
    if (cmd == "voxelize") return Voxelize(args);
    if (cmd == "smooth") return Smooth(args);
    if (cmd == "fea") return Fea(args);
    if (cmd == "simulate") return Simulate(args);
    if (cmd == "tensile") return Tensile(args);
    return Fail("unknown command '" + cmd + "' (try --help)");
}
