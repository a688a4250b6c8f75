// The table of file formats and the lookups over it. Each row names the
// functions of the format's own file; nothing here reads or writes a byte.
#include "core/formats/Formats.h"

#include <QFileInfo>
#include <QString>
#include <new>

#include "core/environment/VX_Environment.h"
#include "core/mesh/AmfExport.h"
#include "core/mesh/Mesh.h"
#include "core/mesh/StlFormat.h"
#include "core/model/VX_Object.h"
#include "core/sim/DeformMesh.h"
#include "core/sim/VX_Sim.h"

namespace {

// A writer that runs out of memory building what it writes fails with the
// one line, and the previous file stays: the exception must not reach the
// window's event loop.
template <class Write>
bool Guarded(std::string* E, Write W)
{
    // Only std::bad_alloc is caught, so any other exception still leaves the writer. The message
    // is appended to whatever E already holds, and a null E just drops it.
    try {
        return W();
    } catch (const std::bad_alloc&) {
        if (E) *E += "Insufficient memory. Reduce model size.\n";
        return false;
    }
}

// The design readers and writers, as the table's plain function pointers.
bool OpenDesign(CVX_Object& O, const std::string& P, std::string* E)
{
    // Both the kbx and the tsl rows read through this one function.
    return O.OpenFile(P, E);
}
bool ImportFav(CVX_Object& O, const std::string& P, std::string* E)
{
    return O.ImportFAVFile(P, E);
}
bool SaveKbx(const CVX_Object& O, const std::string& P, const CDesignWrite& H, std::string* E)
{
    // The three native design writers take their voxel encoding from How.Compression. The export
    // writers further down ignore How.
    return Guarded(E, [&] { return O.SaveKBXFile(P, H.Compression, E); });
}
bool SaveTsl(const CVX_Object& O, const std::string& P, const CDesignWrite& H, std::string* E)
{
    return Guarded(E, [&] { return O.SaveTSLFile(P, H.Compression, E); });
}
bool SaveFav(const CVX_Object& O, const std::string& P, const CDesignWrite& H, std::string* E)
{
    return Guarded(E, [&] { return O.SaveFAVFile(P, H.Compression, E); });
}
bool SaveAmf(const CVX_Object& O, const std::string& P, const CDesignWrite&, std::string* E)
{
    return Guarded(E, [&] { return WriteAMFFile(O, P, E); });
}
bool SaveKv6(const CVX_Object& O, const std::string& P, const CDesignWrite&, std::string* E)
{
    return Guarded(E, [&] { return O.WriteKV6(P, E); });
}
bool SaveXyz(const CVX_Object& O, const std::string& P, const CDesignWrite&, std::string* E)
{
    return Guarded(E, [&] { return O.WriteXYZ(P, E); });
}
bool SavePal(const CVX_Object& O, const std::string& P, const CDesignWrite&, std::string* E)
{
    return Guarded(E, [&] { return O.SavePalette(P, E); });
}
bool LoadPal(CVX_Object& O, const std::string& P, std::string* E)
{
    return O.LoadPalette(P, E);
}
// one binary STL file a material
bool SaveMaterialStl(const CVX_Object& O, const std::string& P, const CDesignWrite& H, std::string* E)
{
    // A fresh CDeformMesh is made for each call. How.Written collects the names of the files
    // written, and How.MetresPerUnit sets the coordinate unit.
    return Guarded(E, [&] { return CDeformMesh().ExportSTL(P, O, false, E, H.Written, nullptr, H.MetresPerUnit); });
}
bool LoadStl(CMesh& M, const std::string& P, std::string* E)
{
    return ReadStl(P, &M, E);
}
bool SaveStl(const CMesh& M, const std::string& P, std::string* E)
{
    return WriteStl(M, P, true, false, E);
}
bool LoadBcx(CVX_Environment& Env, const std::string& P, std::string* E)
{
    return Env.LoadBCX(P, E);
}
bool SaveBcx(const CVX_Environment& Env, const std::string& P, std::string* E)
{
    return Env.SaveBCX(P, E);
}
bool LoadTsa(CVX_Sim& S, const std::string& P, std::string* E)
{
    return S.ReadTSAFile(P, E);
}
// Of all the readers and writers here, only the writers are wrapped by Guarded. A reader that runs
// out of memory lets the exception through.
bool SaveTsa(CVX_Sim& S, const std::string& P, std::string* E)
{
    return Guarded(E, [&] { return S.WriteTSAFile(P, E); });
}

// Rows are made by kind so each names only the functions it has.
CFileFormat Row(std::vector<std::string> Ext, FileContent Holds, const char* Open, const char* Save)
{
    // Value-initialising the row leaves every function pointer null. Each row then sets only the
    // functions its format supports, and callers test a pointer before calling it.
    CFileFormat f{};
    f.Extensions = std::move(Ext);
    f.Holds = Holds;
    f.OpenFilter = Open;
    f.SaveFilter = Save;
    return f;
}

// The order of the rows is the order the type lists print in. No extension appears in two rows, so
// FindFormat finds at most one row for any extension.
std::vector<CFileFormat> MakeTable()
{
    std::vector<CFileFormat> t;
    t.push_back(Row({"kbx"}, FileContent::Design, "Kubrix Files (*.kbx)", "Kubrix Files (*.kbx)"));
    t.back().ReadDesign = OpenDesign;
    t.back().WriteDesign = SaveKbx;
    // the document reader tells the two apart by their root element
    t.push_back(Row({"tsl"}, FileContent::Design, "Tessela Files (*.tsl)", nullptr));
    t.back().ReadDesign = OpenDesign;
    t.back().WriteDesign = SaveTsl;
    t.push_back(Row({"fav", "xml"}, FileContent::Design, "Fab Voxel Files (*.fav *.xml)",
                    "Fab-Able Voxel Files (*.fav)"));
    t.back().ReadDesign = ImportFav;
    t.back().WriteDesign = SaveFav;
    // Export rows have no reader and no OpenFilter, so they are offered only when saving.
    t.push_back(Row({"amf"}, FileContent::Export, nullptr, "Additive Manufacturing Files (*.amf)"));
    t.back().WriteDesign = SaveAmf;
    t.push_back(Row({"kv6"}, FileContent::Export, nullptr, "kv6 files (*.kv6)"));
    t.back().WriteDesign = SaveKv6;
    // the centres of the filled voxels
    t.push_back(Row({"txt"}, FileContent::Export, nullptr, "TXT Files (*.txt)"));
    t.back().WriteDesign = SaveXyz;
    t.push_back(Row({"tsp", "pal"}, FileContent::Palette, "Tessela Palette Files (*.tsp *.pal)",
                    "Tessela Palette Files (*.tsp)"));
    t.back().ReadPalette = LoadPal;
    // The palette row writes through WriteDesign but reads through ReadPalette, not ReadDesign. So
    // ".tsp" counts as a writable design type but not as a readable one.
    t.back().WriteDesign = SavePal;
    t.push_back(
        Row({"stl"}, FileContent::Mesh, "Polygon mesh file (*.stl)", "Stereolithography Files (*.stl)"));
    t.back().ReadMesh = LoadStl;
    t.back().WriteMesh = SaveStl;
    // STL carries two mesh functions for a CMesh plus a design writer, so a design can be saved as
    // STL while STL is read only as a mesh.
    t.back().WriteDesign = SaveMaterialStl;
    t.push_back(Row({"bcx"}, FileContent::Conditions, "Kubrix Boundary Condition Files (*.bcx)",
                    "Kubrix Boundary Condition Files (*.bcx)"));
    t.back().ReadConditions = LoadBcx;
    t.back().WriteConditions = SaveBcx;
    t.push_back(Row({"tsa", "dazuv"}, FileContent::Analysis, "Tessela Analysis Files (*.tsa *.dazuv)",
                    "Tessela Analysis Files (*.tsa)"));
    t.back().ReadAnalysis = LoadTsa;
    t.back().WriteAnalysis = SaveTsa;
    return t;
}

// The extensions designs are read from (all of a format's), or written to
// (its first), as ".a, .b or .c".
std::string DesignTypes(bool Reading)
{
    std::vector<std::string> ext;
    for (const CFileFormat& f : FileFormats()) {
        if (Reading && f.ReadDesign) ext.insert(ext.end(), f.Extensions.begin(), f.Extensions.end());
        // Writing offers only a format's first extension. With this table that gives ".kbx, .tsl,
        // .fav, .amf, .kv6, .txt, .tsp or .stl".
        if (!Reading && f.WriteDesign) ext.push_back(f.Extensions.front());
    }
    std::string s;
    for (size_t i = 0; i < ext.size(); ++i) {
        // Each item but the first is preceded by a separator, and the last by " or ". So two items
        // give ".a or .b", one gives ".a", and none gives an empty string.
        if (i > 0) s += i + 1 == ext.size() ? " or " : ", ";
        s += "." + ext[i];
    }
    return s;
}

}  // namespace

bool CFileFormat::Has(const std::string& Ext) const
{
    // The comparison is exact and case-sensitive, so callers must pass the lower-case extension,
    // as FileExtension returns it.
    for (const std::string& e : Extensions)
        if (e == Ext) return true;
    return false;
}

std::string CFileFormat::Patterns() const
{
    std::string s;
    // The first pattern has no leading space. For {"tsa", "dazuv"} this gives "*.tsa *.dazuv".
    for (const std::string& e : Extensions) s += (s.empty() ? "*." : " *.") + e;
    return s;
}

const std::vector<CFileFormat>& FileFormats()
{
    // The table is built once, on the first call, and then lives until exit. Pointers into it from
    // FindFormat and WrittenFormat therefore never dangle.
    static const std::vector<CFileFormat> table = MakeTable();
    return table;
}

const CFileFormat* FindFormat(const std::string& Ext)
{
    for (const CFileFormat& f : FileFormats())
        if (f.Has(Ext)) return &f;
    return nullptr;
}

const CFileFormat* WrittenFormat(const std::string& Ext)
{
    const CFileFormat* f = FindFormat(Ext);
    // An extension that is read but not written gives null. For example "xml" finds the fav row,
    // but that row's first extension is "fav".
    return f && f->Extensions.front() == Ext ? f : nullptr;
}

std::string FileExtension(const std::string& Path)
{
    // The suffix is the text after the last dot, lowered, so "a.tar.GZ" gives "gz". A name without
    // a dot gives "", which no row holds.
    return QFileInfo(QString::fromStdString(Path)).suffix().toLower().toStdString();
}

std::string ReadableDesignTypes()
{
    return DesignTypes(true);
}

std::string WritableDesignTypes()
{
    return DesignTypes(false);
}

std::string DocumentOpenFilter()
{
    // Each FindFormat result is dereferenced without a check, which relies on the kbx, tsl and tsa
    // rows being in the table.
    const CFileFormat &kbx = *FindFormat("kbx"), &tsl = *FindFormat("tsl"), &tsa = *FindFormat("tsa");
    // Qt separates dialog filters with ";;". The result is "Kubrix Documents (*.kbx *.tsl *.tsa
    // *.dazuv);;Kubrix Files (*.kbx);;Tessela Files (*.tsl);;Analysis Files (*.tsa *.dazuv)".
    return "Kubrix Documents (" + kbx.Patterns() + " " + tsl.Patterns() + " " + tsa.Patterns() + ");;" +
           kbx.OpenFilter + ";;" + tsl.OpenFilter + ";;Analysis Files (" + tsa.Patterns() + ")";
}
