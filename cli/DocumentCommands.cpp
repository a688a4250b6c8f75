// info and convert: documents in, documents and exports out.
#include <cstdio>
#include <iomanip>
#include <sstream>

#include "cli/BcxInfo.h"
#include "cli/CliCommon.h"
#include "cli/OutputStage.h"
#include "core/formats/Formats.h"
#include "core/mesh/ObjectMesh.h"
#include "core/model/VX_Object.h"

// Info takes exactly one path and no options. A format that reads conditions wins first, then one
// that reads designs. Anything else, including an unknown extension, goes to MeshInfo.
int Info(const std::vector<std::string>& Args)
{
    if (Args.size() != 2) return Fail("usage: kubrix-cli info FILE");
    const std::string& path = Args[1];
    std::string err;
    const CFileFormat* format = FindFormat(Ext(path));
    if (format && format->ReadConditions) {
        std::string text;
        if (!BcxInfo(path, &text, &err))
            return Fail(path + ": " + (err.empty() ? std::string("could not read the file") : err));
        std::fputs(text.c_str(), stdout);
        return 0;
    }
    if (!format || !format->ReadDesign) return MeshInfo(path);
    CVX_Object obj;
    if (!ReadDocument(path, obj, &err)) return Fail(err);
    std::ostringstream os;
    // The voxel dimensions and the lattice dimension follow the document's own info text, and
    // setprecision(6) applies only to Lattice_Dim.
    os << obj.DocumentInfo();
    os << "Dimensions: " << obj.Structure.X_Voxels << " x " << obj.Structure.Y_Voxels << " x "
       << obj.Structure.Z_Voxels << "\n";
    os << "Lattice_Dim: " << std::setprecision(6) << obj.Lattice.Lattice_Dim << "\n";
    std::fputs(os.str().c_str(), stdout);
    return 0;
}

// The arguments are parsed here only to choose a route. ConvertTSA parses Args again with only
// --bcx known, so "--unit" on an analysis output fails there as an unknown option.
int Convert(const std::vector<std::string>& Args)
{
    // an analysis document takes its own path (with --bcx)
    CliArgs a;
    std::string err;
    if (!ParseArgs(Args, {"--unit", "--bcx"}, 2, &a, &err)) return Fail(err);
    const std::string ext = a.Positional.size() == 2 ? Ext(a.Positional[1]) : std::string();
    const CFileFormat* format = WrittenFormat(ext);
    // ConvertTSA is used when the count of positionals is wrong (so its usage is printed), when
    // the output format writes analyses, or when --bcx is given. For example, "convert a.kbx
    // out.stl --bcx b.bcx" goes there and fails because out.stl is not .tsa.
    if (a.Positional.size() != 2 || (format && format->WriteAnalysis) || !a.Option("--bcx").empty())
        return ConvertTSA(Args);
    const std::string &in = a.Positional[0], &out = a.Positional[1];
    if (!format || !format->WriteDesign)
        return Fail("unsupported output type '" + ext + "' (expected " + WritableDesignTypes() + ")");
    // the unit of the coordinates an STL file holds (metres unless told)
    double metres = 1.0;
    const std::string unit = a.Option("--unit");
    // Both unit checks run before the input is read, so a bad option fails without any reading.
    if (!unit.empty() && ext != "stl") return Fail("--unit applies to .stl output only");
    if (!unit.empty() && !MeshUnitByName(unit, &metres)) return Fail("--unit: '" + unit + "' is not m, cm, mm or in");
    CVX_Object obj;
    if (!ReadDocument(in, obj, &err)) return Fail(err);
    // every file of the output is staged and moved into place together
    COutputStage stage;
    // The writer gets the staged path, not OUT, and the files appear under OUT only on Commit.
    const std::string to = stage.Stage(out, &err);
    if (to.empty()) return Fail(err);
    std::vector<std::string> written;
    CDesignWrite how;
    how.MetresPerUnit = metres;
    how.Written = &written;
    if (!format->WriteDesign(obj, to, how, &err)) {
        const std::string m = stage.Unstaged(err);
        // Unstaged turns staged names in the message back into OUT. An empty message becomes
        // "could not write OUT", and a message that never names OUT gets it as a prefix.
        return Fail(m.empty() ? "could not write " + out : m.find(out) == std::string::npos ? out + ": " + m : m);
    }
    if (!stage.Commit(&err)) return Fail(err);
    // the name of every file written: they are derived from OUT
    for (const std::string& w : written) std::printf("%s\n", stage.Unstaged(w).c_str());
    return 0;
}
