// info and convert: documents in, documents and exports out.
#include <cstdio>
#include <iomanip>
#include <sstream>

#include "cli/BcxInfo.h"
#include "cli/CliCommon.h"
#include "mesh/AmfExport.h"
#include "model/VX_Object.h"
#include "sim/DeformMesh.h"

namespace {

// Prints the name of every file written: they are derived from OUT. A
// failed export prints nothing here; its one line goes to stderr.
bool ExportMaterialSTL(const CVX_Object& Obj, const std::string& Out, std::string* Error)
{
    std::vector<std::string> written;
    const bool ok = CDeformMesh().ExportSTL(Out, Obj, false, Error, &written);
    if (ok)
        for (const std::string& w : written) std::printf("%s\n", w.c_str());
    return ok;
}

}  // namespace

int Info(const std::vector<std::string>& Args)
{
    if (Args.size() != 2) return Fail("usage: kubrix-cli info FILE");
    const std::string& path = Args[1];
    std::string err;
    if (Ext(path) == "bcx") {
        std::string text;
        if (!BcxInfo(path, &text, &err))
            return Fail(path + ": " + (err.empty() ? std::string("could not read the file") : err));
        std::fputs(text.c_str(), stdout);
        return 0;
    }
    const std::string ext = Ext(path);
    if (ext != "kbx" && ext != "tsl" && ext != "fav" && ext != "xml") return MeshInfo(path);
    CVX_Object obj;
    if (!ReadDocument(path, obj, &err)) return Fail(err);
    std::ostringstream os;
    os << obj.DocumentInfo();
    os << "Dimensions: " << obj.Structure.X_Voxels << " x " << obj.Structure.Y_Voxels << " x "
       << obj.Structure.Z_Voxels << "\n";
    os << "Lattice_Dim: " << std::setprecision(6) << obj.Lattice.Lattice_Dim << "\n";
    std::fputs(os.str().c_str(), stdout);
    return 0;
}

int Convert(const std::vector<std::string>& Args)
{
    // an analysis document takes its own path (with --bcx)
    if (Args.size() != 3 || Ext(Args[2]) == "tsa") return ConvertTSA(Args);
    const std::string &in = Args[1], &out = Args[2];
    CVX_Object obj;
    std::string err;
    if (!ReadDocument(in, obj, &err)) return Fail(err);
    const std::string ext = Ext(out);
    bool ok;
    if (ext == "kbx")
        ok = obj.SaveKBXFile(out, CVX_Structure::ZLIB, &err);
    else if (ext == "tsl")
        ok = obj.SaveTSLFile(out, CVX_Structure::ZLIB, &err);
    else if (ext == "fav")
        ok = obj.SaveFAVFile(out, CVX_Structure::ZLIB, &err);
    else if (ext == "amf")
        ok = WriteAMFFile(obj, out, &err);
    else if (ext == "kv6")
        ok = obj.WriteKV6(out, &err);
    else if (ext == "txt")
        ok = obj.WriteXYZ(out, &err);
    else if (ext == "tsp")
        ok = obj.SavePalette(out, &err);
    else if (ext == "stl")
        ok = ExportMaterialSTL(obj, out, &err);
    else
        return Fail("unsupported output type '" + ext + "' (expected .kbx, .tsl, .fav, .amf, .kv6, .txt, .tsp or .stl)");
    if (!ok) return Fail(err.empty() ? "could not write " + out : err.find(out) == std::string::npos ? out + ": " + err : err);
    return 0;
}
