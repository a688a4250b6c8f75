// voxelize and smooth: between triangle meshes and voxels.
#include <QString>

#include "cli/CliCommon.h"
#include "mesh/Mesh.h"
#include "mesh/ObjectMesh.h"
#include "model/VX_Object.h"

int Voxelize(const std::vector<std::string>& Args)
{
    const char* usage = "usage: kubrix-cli voxelize MESH OUT.kbx [--lattice METRES]";
    CliArgs a;
    std::string err;
    if (!ParseArgs(Args, {"--lattice"}, 2, &a, &err)) return Fail(err);
    if (a.Positional.size() != 2) return Fail(usage);
    const std::string &mesh = a.Positional[0], &out = a.Positional[1], lattice = a.Option("--lattice");

    CVX_Object obj;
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

int Smooth(const std::vector<std::string>& Args)
{
    if (Args.size() != 3) return Fail("usage: kubrix-cli smooth IN OUT.stl");
    const std::string &in = Args[1], &out = Args[2];
    CVX_Object obj;
    std::string err;
    if (!ReadDocument(in, obj, &err)) return Fail(err);
    CMesh mesh;
    if (!MakeSmoothMesh(obj, &mesh, &err)) return Fail(err);
    if (!mesh.SaveSTL(out, true, false, &err)) return Fail(err.empty() ? "could not write " + out : err);
    return 0;
}
