// voxelize and smooth: between triangle meshes and voxels.
#include <QFileInfo>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "cli/CliCommon.h"
#include "cli/OutputStage.h"
#include "core/formats/Formats.h"
#include "core/mesh/ImportedMesh.h"
#include "core/mesh/Mesh.h"
#include "core/mesh/ObjectMesh.h"
#include "core/mesh/StlFormat.h"
#include "core/model/VX_Object.h"
#include "core/model/XmlTree.h"

// Reads MESH in the given unit, voxelizes it at the lattice, and saves through an output stage, so
// OUT.kbx appears only once the whole save has succeeded.
int Voxelize(const std::vector<std::string>& Args)
{
    const char* usage = "usage: kubrix-cli voxelize MESH OUT.kbx [--lattice METRES] [--unit m|cm|mm|in] [--fill]";
    // --fill is a switch: give it a value of its own so the shared parser
    // (which expects one after every option) takes it.
    std::vector<std::string> args;
    // --fill is taken out before parsing, so every argument left over that is an option carries a
    // value; each occurrence sets the same flag.
    bool fill = false;
    for (const std::string& a : Args) {
        if (a == "--fill")
            fill = true;
        else
            args.push_back(a);
    }
    CliArgs a;
    std::string err;
    if (!ParseArgs(args, {"--lattice", "--unit"}, 2, &a, &err)) return Fail(err);
    if (a.Positional.size() != 2) return Fail(usage);
    const std::string &mesh = a.Positional[0], &out = a.Positional[1], lattice = a.Option("--lattice"),
                      unit = a.Option("--unit");

    // One mesh unit in metres: with no --unit the mesh is read as metres, and MeshUnitByName
    // replaces this for m, cm, mm or in.
    double metres = 1.0;
    if (!unit.empty() && !MeshUnitByName(unit, &metres)) return Fail("--unit: '" + CXmlTree::Shortened(unit) + "' is not m, cm, mm or in");
    double dim = 0;  // one mesh unit
    if (!lattice.empty()) {
        bool number = false;
        dim = QString::fromStdString(lattice).toDouble(&number);
        // The negated comparison also rejects NaN, which fails every comparison, and isfinite
        // rejects infinity: "0", "-2" and "abc" all fail here, while "0.001" passes.
        if (!number || !(dim > 0) || !std::isfinite(dim)) return Fail("--lattice: '" + CXmlTree::Shortened(lattice) + "' is not a positive number");
    }

    // The grid is sized once, for the lattice it is voxelized at.
    CVX_Object obj;
    if (!ImportMeshFile(obj, mesh, &err, metres, dim))
        return Fail(mesh + ": " + (err.empty() ? "could not import the mesh" : err));
    std::string note;
    // Voxelizing can succeed with a note for the user; it is held back until the output is
    // committed, so a failed write prints only the error.
    if (!VoxelizeImportedMesh(obj, &err, fill, &note)) return Fail(err.empty() ? "could not voxelize " + mesh : err);
    COutputStage stage;
    const std::string to = stage.Stage(out, &err);
    if (to.empty()) return Fail(err);
    // Unstaged turns any stage-folder path in the message back into the folder OUT was given in.
    if (!obj.SaveKBXFile(to, CVX_Structure::ZLIB, &err))
        return Fail(stage.Unstaged(err.empty() ? "could not write " + out : err));
    if (!stage.Commit(&err)) return Fail(err);
    if (!note.empty()) std::fprintf(stderr, "kubrix-cli: %s", note.c_str());
    return 0;
}

int Smooth(const std::vector<std::string>& Args)
{
    // Args[0] is the command itself, so IN and OUT are Args[1] and Args[2]; no options are
    // accepted.
    if (Args.size() != 3) return Fail("usage: kubrix-cli smooth IN OUT.stl");
    const std::string &in = Args[1], &out = Args[2];
    CVX_Object obj;
    std::string err;
    if (!ReadDocument(in, obj, &err)) return Fail(err);
    CMesh mesh;
    if (!MakeSmoothMesh(obj, &mesh, &err)) return Fail(err);
    COutputStage stage;
    const std::string to = stage.Stage(out, &err);
    if (to.empty()) return Fail(err);
    if (!WriteStl(mesh, to, true, false, &err)) return Fail(stage.Unstaged(err.empty() ? "could not write " + out : err));
    if (!stage.Commit(&err)) return Fail(err);
    return 0;
}

int MeshInfo(const std::string& Path)
{
    CMesh mesh;
    std::string err;
    const CFileFormat* format = FindFormat(Ext(Path));
    // A format with its own mesh reader reads the file directly; any other extension goes through
    // the importer below.
    if (format && format->ReadMesh) {
        if (!format->ReadMesh(mesh, Path, &err)) return Fail(Path + ": " + (err.empty() ? "could not read the mesh" : err));
    } else {
        // other formats come through the importer; corners are welded as STL ones are
        if (!QFileInfo(QString::fromStdString(Path)).isFile()) return Fail(Path + ": no such file");
        CImportedMesh imported;
        if (!LoadMeshFile(Path, &imported, &err)) return Fail(Path + ": " + (err.empty() ? "could not read the mesh" : err));
        for (const CImportedSubMesh& part : imported.Parts)
            for (uint32_t t = 0; t < part.NumTriangles(); ++t) {
                // Each part holds nine floats per triangle, the x, y and z of its three corners,
                // so triangle t starts at float 9t; t is widened before the multiply.
                const float* p = part.Positions.data() + 9 * static_cast<size_t>(t);
                mesh.AddFacet(Vec3D<>(p[0], p[1], p[2]), Vec3D<>(p[3], p[4], p[5]), Vec3D<>(p[6], p[7], p[8]));
            }
        // The facets were added one at a time, so the bounds read below are refreshed here.
        mesh.UpdateBoundingBox();
    }
    // An empty mesh is refused before any bounds are printed.
    if (mesh.Facets.empty()) return Fail("No triangles in " + Path);
    const bool closed = mesh.IsClosed();
    const Vec3D<> lo = mesh.BoundsMin, hi = mesh.BoundsMax;
    std::printf("Facets: %zu\n", mesh.Facets.size());
    std::printf("Welded vertices: %zu\n", mesh.Vertices.size());
    std::printf("Bounding box: %.9g %.9g %.9g to %.9g %.9g %.9g\n", lo.x, lo.y, lo.z, hi.x, hi.y, hi.z);
    // The extent along each axis: lo.x -1 and hi.x 2 give 3.
    std::printf("Size: %.9g x %.9g x %.9g\n", hi.x - lo.x, hi.y - lo.y, hi.z - lo.z);
    std::printf("Closed: %s\n", closed ? "yes" : "no");
    return 0;
}
