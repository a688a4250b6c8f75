// Designs, their palettes and boundary conditions, and the document formats.
#include <QFileInfo>
#include <QRegularExpression>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "PyCommon.h"
#include "core/formats/Formats.h"
#include "core/mesh/ObjectMesh.h"

namespace {

// ---------------------------------------------------------------- materials

const char* const kKinds[] = {"basic", "structure", "external", "dither"};
// The position of each name is the number a material stores: Lookup returns it for SetMatModel,
// and the getters index back into these arrays. A stored number outside 0 to 3 reads as the first
// name of its array.
const char* const kModels[] = {"linear", "linear_fail", "bilinear", "data"};

// A palette entry of a design, read and changed in place.
struct MaterialRef {
    // A shared pointer to the design, so a Material object handed to Python keeps its design alive
    // for as long as the object exists.
    DesignPtr D;
    // Only M() checks this index, on every access, rather than once when the reference is made.
    int Index;
    CVX_Material& M() const
    {
        // Entry 0 is never reachable as a material; the usable range is 1 to size − 1. For
        // example, a palette of size 3 accepts 1 and 2 and refuses 0 and 3.
        if (Index < 1 || Index >= static_cast<int>(D->Obj.Palette.size()))
            ThrowValue("the palette has no material " + std::to_string(Index) + " (its materials are 1 to " +
                       std::to_string(D->Obj.Palette.size() - 1) + ")");
        // Callers call M() again for each access instead of holding on to the returned reference,
        // so each access repeats the range check.
        return D->Obj.Palette[static_cast<size_t>(Index)];
    }
};

double Poisson(double v)
{
    // the range in which the material's stiffness stays positive
    if (!std::isfinite(v) || v <= -1 || v >= 0.5) ThrowValue("poisson must be a number in (-1, 0.5)");
    return v;
}

std::array<float, 4> Colour(const std::vector<double>& c)
{
    // Only the lengths 3 and 4 are accepted; a list of any other length is refused before any
    // component is looked at.
    if (c.size() != 3 && c.size() != 4) ThrowValue("color must be (r, g, b) or (r, g, b, a)");
    // Alpha starts at 1, so a three-component colour is opaque. For example, (0.2, 0.4, 0.6)
    // becomes {0.2, 0.4, 0.6, 1}.
    std::array<float, 4> out{1, 1, 1, 1};
    for (size_t i = 0; i < c.size(); ++i) {
        if (!std::isfinite(c[i]) || c[i] < 0 || c[i] > 1) ThrowValue("color components must be numbers in [0, 1]");
        out[i] = static_cast<float>(c[i]);
    }
    return out;
}

// Returns the position of the first exact, case-sensitive match in Names. On a miss, the message
// lists every accepted name in order. For example, Lookup("dof", "w", kDofNames, 6) reports "dof
// 'w' is not one of x, y, z, rx, ry, rz".
int Lookup(const char* What, const std::string& Name, const char* const* Names, int Count)
{
    for (int i = 0; i < Count; ++i)
        if (Name == Names[i]) return i;
    std::string all;
    for (int i = 0; i < Count; ++i) all += (i ? ", " : "") + std::string(Names[i]);
    ThrowValue(std::string(What) + " '" + Name + "' is not one of " + all);
}

// Sets one property by its Python name, checked; the names are those of
// add_material's keywords.
void SetPropertyChecked(CVX_Material& m, const std::string& Key, const py::handle& v, const CVX_Object& Obj);

// Wraps the checked setter so that a pybind11 cast failure, such as a string given for modulus, is
// reported through ThrowValue with the key and the value's repr, like the range errors.
void SetProperty(CVX_Material& m, const std::string& Key, const py::handle& v, const CVX_Object& Obj)
{
    // a value of the wrong type is a bad argument like any other
    try {
        SetPropertyChecked(m, Key, v, Obj);
    } catch (const py::cast_error&) {
        ThrowValue(Key + " cannot be " + py::repr(v).cast<std::string>());
    }
}

// Dispatches on the Python name. The num lambda casts only when a numeric branch calls it, so the
// non-numeric keys never try a double cast. Each value passes its own check before it is assigned,
// so a refused value leaves that field as it was.
void SetPropertyChecked(CVX_Material& m, const std::string& Key, const py::handle& v, const CVX_Object& Obj)
{
    auto num = [&v]() { return v.cast<double>(); };
    if (Key == "modulus")
        m.Elastic_Mod = Positive("modulus", num());
    else if (Key == "poisson")
        m.Poissons_Ratio = Poisson(num());
    else if (Key == "density")
        m.Density = Positive("density", num());
    else if (Key == "cte")
        m.CTE = Finite("cte", num());
    else if (Key == "temp_phase")
        m.MaterialTempPhase = Finite("temp_phase", num());
    else if (Key == "static_friction")
        m.uStatic = NonNegative("static_friction", num());
    else if (Key == "dynamic_friction")
        m.uDynamic = NonNegative("dynamic_friction", num());
    else if (Key == "yield_stress")
        m.Yield_Stress = NonNegative("yield_stress", num());
    else if (Key == "plastic_modulus")
        m.Plastic_Mod = NonNegative("plastic_modulus", num());
    else if (Key == "failure_stress")
        m.Fail_Stress = NonNegative("failure_stress", num());
    else if (Key == "failure_strain")
        m.Fail_Strain = NonNegative("failure_strain", num());
    else if (Key == "failure_model") {
        const std::string s = v.cast<std::string>();
        if (s != "stress" && s != "strain") ThrowValue("failure_model '" + s + "' is not one of stress, strain");
        // The failure model is stored as a flag that is true for "strain" and false for "stress".
        m.FailModel = s == "strain";
    } else if (Key == "model") {
        const int k = Lookup("model", v.cast<std::string>(), kModels, 4);
        // The data model needs at least two points already in StressData. The table must therefore
        // be set through the Material's stress_strain property before model is set to 'data';
        // otherwise the model is left unchanged.
        if (k == CVX_Material::MDL_DATA && m.StressData.size() < 2)
            ThrowValue("model 'data' needs a stress-strain table: set stress_strain first");
        m.SetMatModel(k);
    } else if (Key == "color") {
        const std::array<float, 4> c = Colour(v.cast<std::vector<double>>());
        m.SetColor(c[0], c[1], c[2], c[3]);
    } else if (Key == "name") {
        const std::string s = v.cast<std::string>();
        // An empty name and a name of a single space are both refused.
        if (s.empty() || s == " ") ThrowValue("a material needs a name");
        m.Name = s;
    } else if (Key == "components") {
        // The pair is checked against the palette as it is at the time of the call. When a dither
        // is being added it is not yet in the palette, so it cannot name itself. For example, with
        // a palette of size 3 only 1 and 2 pass.
        const auto c = v.cast<std::pair<int, int>>();
        const int n = static_cast<int>(Obj.Palette.size());
        for (int k : {c.first, c.second})
            if (k < 1 || k >= n) ThrowValue("components must be materials of the palette (1 to " + std::to_string(n - 1) + ")");
        m.RandIndex1 = c.first;
        m.RandIndex2 = c.second;
    } else if (Key == "share") {
        const double s = num();
        // NaN fails isfinite, and both ends of [0, 1] are allowed.
        if (!std::isfinite(s) || s < 0 || s > 1) ThrowValue("share must be a number in [0, 1]");
        // Only PercIndex1 is stored; per add_dither's description, it is the share of voxels given
        // to the first component.
        m.PercIndex1 = s;
    } else {
        ThrowValue("unknown material property '" + Key + "'");
    }
}

// The read side of SetPropertyChecked, using the same keys. A stored model number outside 0 to 3
// reads as "linear", and an unknown key raises the same error as on assignment.
py::object GetProperty(const CVX_Material& m, const std::string& Key)
{
    if (Key == "modulus") return py::float_(m.Elastic_Mod);
    if (Key == "poisson") return py::float_(m.Poissons_Ratio);
    if (Key == "density") return py::float_(m.Density);
    if (Key == "cte") return py::float_(m.CTE);
    if (Key == "temp_phase") return py::float_(m.MaterialTempPhase);
    if (Key == "static_friction") return py::float_(m.uStatic);
    if (Key == "dynamic_friction") return py::float_(m.uDynamic);
    if (Key == "yield_stress") return py::float_(m.Yield_Stress);
    if (Key == "plastic_modulus") return py::float_(m.Plastic_Mod);
    if (Key == "failure_stress") return py::float_(m.Fail_Stress);
    if (Key == "failure_strain") return py::float_(m.Fail_Strain);
    if (Key == "failure_model") return py::str(m.FailModel ? "strain" : "stress");
    if (Key == "model") return py::str(m.MatModel >= 0 && m.MatModel < 4 ? kModels[m.MatModel] : "linear");
    // Always four values, alpha included, even when the colour was set with three.
    if (Key == "color") return py::make_tuple(m.Red, m.Green, m.Blue, m.Alpha);
    if (Key == "name") return py::str(m.Name);
    if (Key == "components") return py::make_tuple(m.RandIndex1, m.RandIndex2);
    if (Key == "share") return py::float_(m.PercIndex1);
    ThrowValue("unknown material property '" + Key + "'");
}

// The fifteen properties bound on every material. components and share are left out because
// BindDesign binds them separately, for dither materials only.
const char* const kBasicProperties[] = {"modulus",        "poisson",         "density",        "cte",
                                        "temp_phase",     "static_friction", "dynamic_friction", "yield_stress",
                                        "plastic_modulus", "failure_stress", "failure_strain", "failure_model",
                                        "model",          "color",           "name"};

// Gives record Index a display entry of the same number, so that voxel
// value Index means it, unless that number already means something else.
void LinkEntry(CVX_Object& Obj, int Index)
{
    // Voxel values are uint8, so a material above 255 gets no display entry and no voxel value can
    // mean it.
    if (Index > 255) return;
    // When a display entry already uses this number, that entry keeps it and nothing is added. For
    // example, adding record 3 while an entry with Id 3 exists leaves voxel value 3 meaning the
    // older entry.
    for (const CVX_DisplayEntry& d : Obj.DisplayEntries)
        if (d.Id == Index) return;
    const CVX_Material& m = Obj.Palette[static_cast<size_t>(Index)];
    // The entry takes the material's name and RGB as they are at this moment.
    Obj.AddDisplayEntry(m.Name, Index, m.Red, m.Green, m.Blue);
}

// The keywords are applied to the local copy m, in the order the kwargs hold them, before m enters
// the palette. A refused keyword therefore throws while the design is still unchanged. The palette
// index is returned.
int AddMaterial(PyDesign& D, CVX_Material m, bool Basic, const py::kwargs& Props)
{
    for (auto item : Props) SetProperty(m, item.first.cast<std::string>(), item.second, D.Obj);
    std::string err;
    const int i = D.Obj.AddMaterial(m, Basic, &err);
    // A negative index from the object's AddMaterial means the material was refused, with err
    // carrying the reason.
    if (i < 0) ThrowValue(Clean(err, "the material could not be added"));
    // Runs after the add so that voxel value i can refer to the new material whenever LinkEntry
    // allows it.
    LinkEntry(D.Obj, i);
    return i;
}

// The starting values for a basic material: 1e6 Pa modulus, Poisson 0.35, 1000 kg/m3 density, and
// friction of 1 static and 0.5 dynamic. Every other field keeps CVX_Material's default. Keywords
// given to add_material override any of these.
CVX_Material DefaultBasic(const std::string& Name)
{
    CVX_Material m;
    m.Name = Name;
    m.Elastic_Mod = 1e6;
    m.Poissons_Ratio = 0.35;
    m.Density = 1000;
    m.uStatic = 1;
    m.uDynamic = 0.5;
    return m;
}

// ------------------------------------------------------------------ voxels

// The voxel values the palette gives a meaning: 0 (empty) and every display
// entry's identifier.
std::array<bool, 256> ValidValues(const CVX_Object& Obj)
{
    // Every value starts invalid except 0. Display entry ids outside 0 to 255 are skipped because
    // no uint8 voxel can hold them.
    std::array<bool, 256> ok{};
    ok[0] = true;
    for (const CVX_DisplayEntry& d : Obj.DisplayEntries)
        if (d.Id >= 0 && d.Id <= 255) ok[static_cast<size_t>(d.Id)] = true;
    return ok;
}

// A copy: x fastest in the structure is Fortran order of an (X, Y, Z) array.
py::array GetVoxels(const CVX_Object& Obj)
{
    // The structure stores x fastest, then y, then z, so its bytes copy straight into a
    // Fortran-ordered array. For example, voxel (1, 2, 0) of a 4×3×2 structure is at offset 1 +
    // 4·(2 + 3·0) = 9.
    const CVX_Structure& s = Obj.Structure;
    py::array_t<uint8_t, py::array::f_style> a(
        {size_t(s.X_Voxels), size_t(s.Y_Voxels), size_t(s.Z_Voxels)});
    // Copies Data.size() bytes, and only when the structure has data.
    if (!s.Data.empty()) std::memcpy(a.mutable_data(), s.Data.data(), s.Data.size());
    return std::move(a);
}

// Every check runs before anything is changed, so a refused array, whether for its dtype, rank,
// size or any value, leaves the design's voxels exactly as they were.
void SetVoxels(CVX_Object& Obj, const py::handle& In)
{
    if (!py::isinstance<py::array>(In)) ThrowValue("voxels must be a NumPy array of dtype uint8");
    py::array a = py::reinterpret_borrow<py::array>(In);
    // by kind and size: a uint8 dtype need not be NumPy's own object (metadata, a byte order mark)
    if (a.dtype().kind() != 'u' || a.dtype().itemsize() != 1)
        ThrowValue("voxels must have dtype uint8, not " + py::str(a.dtype()).cast<std::string>());
    // Only rank 3 is accepted, and its axes are read as X, Y, Z in that order.
    if (a.ndim() != 3) ThrowValue("voxels must be an array of rank 3 (X, Y, Z), not of rank " + std::to_string(a.ndim()));
    const long long X = a.shape(0), Y = a.shape(1), Z = a.shape(2);
    if (X < 1 || Y < 1 || Z < 1) ThrowValue("voxels must have at least one voxel along each axis");
    // The product is limited to 2^31 − 1 so the int conversions passed to Resize below stay in
    // range.
    if (X * Y * Z > 0x7fffffffLL) ThrowValue("voxels has too many voxels for a design");
    // Unchecked access follows the array's strides, so C-ordered arrays, Fortran-ordered arrays
    // and strided views are all read correctly.
    auto r = a.unchecked<uint8_t, 3>();
    const std::array<bool, 256> ok = ValidValues(Obj);
    // Scans in the same z, y, x order as the write below, so the error names the first bad voxel
    // in storage order.
    for (py::ssize_t z = 0; z < Z; ++z)
        for (py::ssize_t y = 0; y < Y; ++y)
            for (py::ssize_t x = 0; x < X; ++x)
                if (!ok[r(x, y, z)])
                    ThrowValue("voxels[" + std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(z) +
                               "] = " + std::to_string(r(x, y, z)) + " is not an entry of the palette");
    CVX_Structure& s = Obj.Structure;
    // The structure is resized only when the shape differs; an array of the same shape is written
    // over the existing data in place.
    if (s.X_Voxels != X || s.Y_Voxels != Y || s.Z_Voxels != Z) {
        // resized apart: a refused size (memory) leaves the design's voxels as they were
        CVX_Structure resized = s;
        std::string err;
        if (!resized.Resize(int(X), int(Y), int(Z), 0, &err))
            ThrowValue(Clean(err, "the design cannot hold that many voxels"));
        s = std::move(resized);
    }
    // The write follows the x-fastest layout that GetVoxels relies on.
    unsigned char* d = s.Data.data();
    for (py::ssize_t z = 0; z < Z; ++z)
        for (py::ssize_t y = 0; y < Y; ++y)
            for (py::ssize_t x = 0; x < X; ++x) *d++ = r(x, y, z);
}

// --------------------------------------------------------------- documents

DesignPtr OpenDesign(const std::string& Path)
{
    // The format is chosen by the file's extension alone, and it must offer a design reader.
    const std::string ext = FileExtension(Path);
    const CFileFormat* format = FindFormat(ext);
    if (!format || !format->ReadDesign)
        ThrowValue("unsupported document type '" + ext + "' (expected " + ReadableDesignTypes() + ")");
    // The file is checked for existence before any reading, so a missing path gives a file error
    // and not a read error.
    if (!QFileInfo(QString::fromStdString(Path)).isFile()) ThrowFile(Path, "cannot open " + Path);
    // The new design is filled by the reader and returned only when the reader succeeds.
    auto d = std::make_shared<PyDesign>();
    std::string err;
    if (!format->ReadDesign(d->Obj, Path, &err)) ThrowFile(Path, Path + ": " + Clean(err, "could not read the document"));
    return d;
}

void SaveDesign(const PyDesign& D, const std::string& Path)
{
    const std::string ext = FileExtension(Path);
    // Writing looks up its format with WrittenFormat, a different lookup from the FindFormat used
    // for reading.
    const CFileFormat* format = WrittenFormat(ext);
    if (!format || !format->WriteDesign)
        ThrowValue("unsupported output type '" + ext + "' (expected " + WritableDesignTypes() + ")");
    std::string err;
    const bool ok = format->WriteDesign(D.Obj, Path, CDesignWrite(), &err);
    if (!ok) {
        // A failed write is raised directly as Python's OSError, with err or the fallback text as
        // the message.
        PyErr_SetString(PyExc_OSError, Clean(err, "could not write " + Path).c_str());
        throw py::error_already_set();
    }
}

DesignPtr Voxelize(const std::string& Path, const std::string& Unit, double Lattice, bool Fill)
{
    double metres = 1;
    // The unit name gives the mesh's scale in metres through the metres variable.
    if (!MeshUnitByName(Unit, &metres)) ThrowValue("unit '" + Unit + "' is not m, cm, mm or in");
    // Zero is allowed and, per the message, means one mesh unit; negative numbers, NaN and
    // infinities are refused.
    if (!std::isfinite(Lattice) || Lattice < 0) ThrowValue("lattice must be a positive number (0: one mesh unit)");
    if (!QFileInfo(QString::fromStdString(Path)).isFile()) ThrowFile(Path, Path + ": no such file");
    auto d = std::make_shared<PyDesign>();
    std::string err, note;
    // The mesh is imported first, at the given scale and lattice, and then voxelized into the same
    // object; a failure at either step throws before any design is returned.
    if (!ImportMeshFile(d->Obj, Path, &err, metres, Lattice))
        ThrowFile(Path, Path + ": " + Clean(err, "could not import the mesh"));
    if (!VoxelizeImportedMesh(d->Obj, &err, Fill, &note)) ThrowRuntime(Clean(err, "could not voxelize " + Path));
    // A note from voxelizing becomes a UserWarning. When warnings are turned into errors,
    // PyErr_WarnEx returns non-zero and that Python exception is raised from here.
    if (!note.empty() && PyErr_WarnEx(PyExc_UserWarning, Clean(note, "").c_str(), 1) != 0) throw py::error_already_set();
    return d;
}

// The order of steps matters. The object and palette are reset, the lattice and box voxel shape
// are set, and then the materials are added as entries 1, 2 and so on. The voxels are checked
// last, against the display entries those materials created. For example, two material dicts make
// 0, 1 and 2 the valid voxel values.
DesignPtr NewDesign(double Lattice, const py::object& Voxels, const py::object& Materials)
{
    auto d = std::make_shared<PyDesign>();
    CVX_Object& o = d->Obj;
    o.Clear();
    o.ResetPalette();
    o.Lattice.Clear();
    o.Lattice.Lattice_Dim = Positive("lattice_dim", Lattice);
    o.Voxel.Shape = CVX_Voxel::BOX;
    if (Materials.is_none()) {
        AddMaterial(*d, DefaultBasic("Default"), true, py::kwargs());
    } else {
        // Iterating a non-iterable Materials raises pybind11's own error. Each item must be a
        // dict.
        for (py::handle h : Materials) {
            if (!py::isinstance<py::dict>(h)) ThrowValue("materials must be a list of dicts of material properties");
            py::dict props = py::reinterpret_borrow<py::dict>(h);
            if (!props.contains("name")) ThrowValue("every material needs a name");
            // The name is used for DefaultBasic and is also applied again from props, so it passes
            // the name check. The other keys override the defaults.
            AddMaterial(*d, DefaultBasic(props["name"].cast<std::string>()), true, py::kwargs(props));
        }
    }
    SetVoxels(o, Voxels);
    return d;
}

// ------------------------------------------------------------------ shapes

// A region's shape in workspace fractions, as the files store it.
struct PyShape {
    // Pos and Size hold workspace fractions for box and cylinder; for a sphere, Pos is the centre
    // and Size stays zero.
    int Type = CPrimitive::PRIM_BOX;
    Vec3D<> Pos, Size;
    double Radius = 0;
};

Vec3D<> Workspace(const py::object& Design)
{
    // Casting a Python object that is not a Design raises pybind11's cast error.
    const Vec3D<> w = Design.cast<PyDesign&>().Obj.WorkspaceSize();
    // All three sides must be positive because MakeShape divides by them.
    if (!(w.x > 0 && w.y > 0 && w.z > 0)) ThrowValue("the design has an empty workspace");
    return w;
}

// Without a design, the numbers are stored as given, as fractions. With a design, they are read as
// metres and divided by that design's workspace. For example, with a workspace of (0.1, 0.2, 0.1)
// m, a position of (0.05, 0.1, 0) m becomes (0.5, 0.5, 0), and a radius of 0.02 m becomes 0.02 /
// 0.2 = 0.1.
PyShape MakeShape(int Type, const std::array<double, 3>& Pos, const std::array<double, 3>& Size, double Radius,
                  const py::object& Design)
{
    PyShape s;
    s.Type = Type;
    s.Pos = FiniteVec("position", Pos);
    s.Size = FiniteVec("size", Size);
    s.Radius = NonNegative("radius", Radius);
    if (!Design.is_none()) {  // metres of that design's workspace
        const Vec3D<> w = Workspace(Design);
        s.Pos = Vec3D<>(s.Pos.x / w.x, s.Pos.y / w.y, s.Pos.z / w.z);
        s.Size = Vec3D<>(s.Size.x / w.x, s.Size.y / w.y, s.Size.z / w.z);
        s.Radius /= std::max(w.x, std::max(w.y, w.z));
    }
    return s;
}

void ApplyShape(CVX_FRegion& r, const PyShape& s)
{
    // Any type other than sphere or cylinder builds a box. A sphere uses only Pos and Radius.
    if (s.Type == CPrimitive::PRIM_SPHERE)
        r.CreateSphere(s.Pos, s.Radius);
    else if (s.Type == CPrimitive::PRIM_CYLINDER)
        r.CreateCylinder(s.Pos, s.Size, s.Radius);
    else
        r.CreateBox(s.Pos, s.Size);
}

// The position of each name is its bit number: x is 1, y is 2, z is 4, rx is 8, ry is 16 and rz is
// 32, so all six together make 63.
const char* const kDofNames[] = {"x", "y", "z", "rx", "ry", "rz"};

uint8_t ParseDof(const py::object& Dof)
{
    // A string is read as names; anything else is cast to an integer bit mask.
    if (py::isinstance<py::str>(Dof)) {
        const std::string s = Dof.cast<std::string>();
        if (s == "all") return CVX_FRegion::DOF_ALL;
        // names separated by commas or spaces: "x,y,z" or "z rx"
        uint8_t bits = 0;
        QString q = QString::fromStdString(s);
        // Commas and runs of whitespace both separate names, and empty pieces are dropped. For
        // example, "z rx" gives 4 | 8 = 12, and "x,,y" gives 3. A repeated name sets the same bit
        // again, which does nothing more.
        for (const QString& part : q.split(QRegularExpression("[,\\s]+"), Qt::SkipEmptyParts)) {
            bits |= static_cast<uint8_t>(1 << Lookup("dof", part.toStdString(), kDofNames, 6));
        }
        // A string made only of separators, or an empty string, yields no bits and is refused.
        if (!bits) ThrowValue("dof names no degree of freedom");
        return bits;
    }
    const long v = Dof.cast<long>();
    // The integer form is accepted only in 1 to 63, the range of the six bits.
    if (v < 1 || v > 63) ThrowValue("dof must be 'all', names such as 'x,y,z', or bits 1 to 63");
    return static_cast<uint8_t>(v);
}

py::dict RegionDict(const CVX_FRegion& r)
{
    py::dict d;
    auto t = [](const Vec3D<>& v) { return py::make_tuple(v.x, v.y, v.z); };
    // Regions are reported only as fixed or forced, by IsFixed.
    d["kind"] = r.IsFixed() ? "fixed" : "forced";
    const int type = r.PrimType();
    // This can also report "mesh" or "none", shapes that the Python Shape constructors never make
    // but a region read from a file may have.
    d["shape"] = type == CPrimitive::PRIM_BOX      ? "box"
                 : type == CPrimitive::PRIM_SPHERE ? "sphere"
                 : type == CPrimitive::PRIM_CYLINDER ? "cylinder"
                 : type == CPrimitive::PRIM_MESH   ? "mesh"
                                                   : "none";
    // position, size and radius appear only when the region has a primitive. The other keys are
    // always present, whatever the kind.
    if (r.Prim) {
        d["position"] = t(r.Prim->Pos());
        d["size"] = t(r.Prim->Size());
        d["radius"] = r.Prim->Radius;
    }
    // dof is reported as the integer bit mask, in the same numbering as kDofNames.
    d["dof"] = static_cast<int>(r.DofFixed);
    d["force"] = t(r.Force);
    d["torque"] = t(r.Torque);
    d["displacement"] = t(r.Displace);
    d["rotation"] = t(r.AngDisplace);
    return d;
}

std::shared_ptr<PyConditions> OpenConditions(const std::string& Path)
{
    // The same pattern as OpenDesign: the format is chosen by extension, the file must exist, and
    // the object is returned only when the read succeeds.
    const CFileFormat* format = FindFormat(FileExtension(Path));
    if (!format || !format->ReadConditions)
        ThrowValue("unsupported boundary-condition type '" + FileExtension(Path) + "' (expected .bcx)");
    if (!QFileInfo(QString::fromStdString(Path)).isFile()) ThrowFile(Path, "cannot open " + Path);
    auto c = std::make_shared<PyConditions>();
    std::string err;
    if (!format->ReadConditions(c->Env, Path, &err)) ThrowFile(Path, Path + ": " + Clean(err, "could not read the boundary conditions"));
    return c;
}

}  // namespace

void BindDesign(py::module_& m)
{
    py::class_<MaterialRef> mat(m, "Material",
                                "A palette entry of a design. Changing a property changes the design; every value "
                                "is checked.");
    // One property per basic name. The lambdas capture the pointer to the static name string, and
    // each access goes back through M(), so it repeats the index check.
    for (const char* key : kBasicProperties)
        mat.def_property(
            key, [key](const MaterialRef& r) { return GetProperty(r.M(), key); },
            [key](const MaterialRef& r, py::object v) { SetProperty(r.M(), key, v, r.D->Obj); });
    for (const char* key : {"components", "share"})
        mat.def_property(
            key,
            [key](const MaterialRef& r) {
                // For a material that is not a dither, these properties read as None instead of
                // the stored fields.
                if (r.M().MatType != CVX_Material::DITHER) return py::object(py::none());
                return GetProperty(r.M(), key);
            },
            [key](const MaterialRef& r, py::object v) {
                // For a material that is not a dither, assignment is refused and nothing is
                // stored.
                if (r.M().MatType != CVX_Material::DITHER) ThrowValue(std::string(key) + " belongs to dither materials");
                SetProperty(r.M(), key, v, r.D->Obj);
            });
    mat.def_property_readonly("index", [](const MaterialRef& r) { return r.Index; })
        .def_property_readonly("kind",
                               [](const MaterialRef& r) {
                                   const int t = r.M().MatType;
                                   // A MatType outside 0 to 3 reads as "basic".
                                   return std::string(t >= 0 && t < 4 ? kKinds[t] : "basic");
                               })
        .def_property(
            "stress_strain",
            [](const MaterialRef& r) { return py::make_tuple(r.M().StrainData, r.M().StressData); },
            [](const MaterialRef& r, std::pair<std::vector<double>, std::vector<double>> t) {
                std::string err;
                // SetSSData checks the pair of lists and reports any problem in err; the two lists
                // are (strains, stresses), in that order.
                if (!r.M().SetSSData(t.first, t.second, &err)) ThrowValue(Clean(err, "the stress-strain table is invalid"));
            },
            "(strains, stresses) of the data model")
        .def("__repr__", [](const MaterialRef& r) {
            // The repr shows the index and the current name, read through M().
            return "<kubrix.Material " + std::to_string(r.Index) + " '" + r.M().Name + "'>";
        });

    // DesignPtr is the holder type, so the design objects Python sees are the same shared objects
    // that MaterialRef keeps in D.
    py::class_<PyDesign, DesignPtr>(m, "Design", "A voxel design: lattice, voxel array and palette.")
        .def(py::init(&NewDesign), py::arg("lattice_dim"), py::arg("voxels"), py::arg("materials") = py::none(),
             "A design of voxels of lattice_dim metres from a uint8 array of shape (X, Y, Z) of palette entries "
             "(0 empty). materials: dicts of add_material's keywords, entries 1, 2, ... in order; by default one "
             "material 'Default'.")
        .def_static("open", &OpenDesign, py::arg("path"), "Opens a .kbx, .tsl, .fav or .xml document.")
        .def("save", &SaveDesign, py::arg("path"),
             "Writes the design as .kbx, .tsl, .fav, .amf, .kv6, .txt, .tsp (the palette) or .stl (one file per "
             "material), by the extension; a failed write keeps any previous file.")
        .def("copy", [](const PyDesign& d) { return std::make_shared<PyDesign>(d); })
        .def_property(
            "voxels", [](const PyDesign& d) { return GetVoxels(d.Obj); },
            [](PyDesign& d, py::object v) { SetVoxels(d.Obj, v); },
            "A copy of the voxel values as a uint8 array (X, Y, Z); assigning checks dtype, rank and that every "
            "value is an entry of the palette.")
        .def_property_readonly("shape",
                               [](const PyDesign& d) {
                                   // Returned as (X, Y, Z), the same axis order the voxels array
                                   // uses.
                                   const CVX_Structure& s = d.Obj.Structure;
                                   return py::make_tuple(s.X_Voxels, s.Y_Voxels, s.Z_Voxels);
                               })
        .def_property(
            "lattice_dim", [](const PyDesign& d) { return d.Obj.Lattice.Lattice_Dim; },
            [](PyDesign& d, double v) { d.Obj.Lattice.Lattice_Dim = Positive("lattice_dim", v); }, "metres")
        .def_property_readonly("size",
                               [](const PyDesign& d) {
                                   // The workspace size in metres, as Workspace uses it for
                                   // converting shapes.
                                   const Vec3D<> w = d.Obj.WorkspaceSize();
                                   return py::make_tuple(w.x, w.y, w.z);
                               },
                               "the workspace, metres")
        .def_property_readonly("voxel_count", [](const PyDesign& d) { return d.Obj.FilledVoxelCount(); })
        .def_property_readonly("mass", [](const PyDesign& d) { return d.Obj.Mass(); }, "kilograms")
        .def(
            "counts",
            [](const PyDesign& d) {
                py::dict out;
                // Every palette index from 1 up gets a key, dithers included, even when its count
                // is zero.
                for (int i = 1; i < static_cast<int>(d.Obj.Palette.size()); ++i)
                    out[py::int_(i)] = d.Obj.CountVoxelsOf(i, true);
                return out;
            },
            "Voxels per basic material (palette index), compounds resolved.")
        .def("info", [](const PyDesign& d) { return d.Obj.DocumentInfo(); }, "The document information text.")
        .def_property_readonly("materials",
                               [](const DesignPtr& d) {
                                   std::vector<MaterialRef> out;
                                   // Each reference shares ownership of the design, so the list
                                   // stays usable even after the Python design object is dropped.
                                   for (int i = 1; i < static_cast<int>(d->Obj.Palette.size()); ++i) out.push_back({d, i});
                                   return out;
                               })
        .def(
            "material",
            [](const DesignPtr& d, int i) {
                // M() is called only for its range check, so a bad index raises here and not at
                // the first property access.
                MaterialRef r{d, i};
                r.M();
                return r;
            },
            py::arg("index"))
        .def(
            "add_material",
            [](const DesignPtr& d, const std::string& name, py::kwargs props) {
                // The material starts from DefaultBasic's values, and the keywords are then
                // checked and applied before it is added as a basic material.
                return MaterialRef{d, AddMaterial(*d, DefaultBasic(name), true, props)};
            },
            py::arg("name"),
            "Adds a basic material; keywords: modulus (Pa), poisson, density (kg/m3), cte (1/degC), temp_phase, "
            "static_friction, dynamic_friction, yield_stress, plastic_modulus, failure_stress (Pa), failure_strain, "
            "failure_model ('stress'|'strain'), model ('linear'|'linear_fail'|'bilinear'|'data'), color.")
        .def(
            "add_dither",
            [](const DesignPtr& d, const std::string& name, int first, int second, double share,
               std::vector<double> color) {
                // The dither starts from CVX_Material's defaults with only its name and type set;
                // its type is set before AddMaterial so the new entry is a dither.
                CVX_Material dither;
                dither.Name = name;
                dither.SetMatType(CVX_Material::DITHER);
                py::kwargs k;
                // The arguments go through the same checked setters as keywords, so first and
                // second must already be palette entries and share must lie in [0, 1].
                k["components"] = py::make_tuple(first, second);
                k["share"] = share;
                k["color"] = color;
                // false is passed where add_material passes true for a basic material.
                return MaterialRef{d, AddMaterial(*d, dither, false, k)};
            },
            py::arg("name"), py::arg("first"), py::arg("second"), py::arg("share") = 0.5,
            py::arg("color") = std::vector<double>{0.5, 0.5, 0.5},
            "Adds a compound material that places first at a share of the voxels and second elsewhere.")
        .def("__repr__", [](const PyDesign& d) {
            // The repr shows the X×Y×Z size and the filled voxel count.
            const CVX_Structure& s = d.Obj.Structure;
            return "<kubrix.Design " + std::to_string(s.X_Voxels) + "x" + std::to_string(s.Y_Voxels) + "x" +
                   std::to_string(s.Z_Voxels) + ", " + std::to_string(d.Obj.FilledVoxelCount()) + " voxels>";
        });

    // Defaults: metres, a lattice of one mesh unit, and no filling.
    m.def("voxelize", &Voxelize, py::arg("path"), py::arg("unit") = "m", py::arg("lattice") = 0.0,
          py::arg("fill") = false,
          "A design from a mesh file: coordinates in unit ('m', 'cm', 'mm', 'in'), voxels of lattice metres "
          "(0: one mesh unit), the inside filled when fill and the mesh is closed.");

    py::class_<PyShape>(m, "Shape", "A region's shape, in fractions of the workspace.")
        .def_property_readonly("kind",
                               [](const PyShape& s) {
                                   // Only box, sphere and cylinder are named, matching
                                   // ApplyShape's three cases.
                                   return std::string(s.Type == CPrimitive::PRIM_SPHERE     ? "sphere"
                                                      : s.Type == CPrimitive::PRIM_CYLINDER ? "cylinder"
                                                                                            : "box");
                               })
        .def_property_readonly("position", [](const PyShape& s) { return py::make_tuple(s.Pos.x, s.Pos.y, s.Pos.z); })
        .def_property_readonly("size", [](const PyShape& s) { return py::make_tuple(s.Size.x, s.Size.y, s.Size.z); })
        .def_property_readonly("radius", [](const PyShape& s) { return s.Radius; });
    m.def(
        "box",
        [](std::array<double, 3> p, std::array<double, 3> s, py::object d) {
            // A box has no radius, so it is fixed at 0.
            return MakeShape(CPrimitive::PRIM_BOX, p, s, 0, d);
        },
        py::arg("position"), py::arg("size"), py::arg("design") = py::none(),
        "A box from its minimum corner: fractions of the workspace, or metres of design's workspace when given.");
    m.def(
        "sphere",
        [](std::array<double, 3> c, double r, py::object d) {
            // A sphere has no size, so it is given (0, 0, 0); Pos holds the centre.
            return MakeShape(CPrimitive::PRIM_SPHERE, c, {0, 0, 0}, r, d);
        },
        py::arg("centre"), py::arg("radius"), py::arg("design") = py::none(),
        "A sphere; the radius is a fraction of the largest workspace side (or metres with design).");
    m.def(
        "cylinder",
        [](std::array<double, 3> p, std::array<double, 3> s, double r, py::object d) {
            // A cylinder takes both size and radius, and its axis follows size as the docstring
            // describes.
            return MakeShape(CPrimitive::PRIM_CYLINDER, p, s, r, d);
        },
        py::arg("position"), py::arg("size"), py::arg("radius"), py::arg("design") = py::none(),
        "A cylinder from position along the first non-zero component of size.");

    // Held by shared pointer, so copy and open both return new, independent objects.
    py::class_<PyConditions, std::shared_ptr<PyConditions>>(m, "Conditions",
                                                            "Boundary conditions: regions, gravity, floor, temperature.")
        .def(py::init([]() { return std::make_shared<PyConditions>(); }))
        .def_static("open", &OpenConditions, py::arg("path"), "Reads a .bcx file.")
        .def(
            "save",
            [](const PyConditions& c, const std::string& path) {
                std::string err;
                // SaveBCX reports failure in err, which is raised as Python's OSError, as in
                // SaveDesign.
                if (!c.Env.SaveBCX(path, &err)) {
                    PyErr_SetString(PyExc_OSError, Clean(err, "could not write " + path).c_str());
                    throw py::error_already_set();
                }
            },
            py::arg("path"), "Writes a .bcx file; a failed write keeps any previous file.")
        .def("copy", [](const PyConditions& c) { return std::make_shared<PyConditions>(c); })
        .def(
            "fix",
            [](PyConditions& c, const PyShape& s, py::object dof, std::array<double, 3> disp, std::array<double, 3> rot) {
                // The dof mask and prescribed displacement and rotation are each checked before
                // the region joins the list, so a bad argument adds nothing.
                CVX_FRegion r;
                r.DofFixed = ParseDof(dof);
                r.Displace = FiniteVec("displacement", disp);
                r.AngDisplace = FiniteVec("rotation", rot);
                ApplyShape(r, s);
                // Fixed regions are given an opaque black colour, as forced regions are.
                r.SetColor(0, 0, 0, 1);
                c.Env.Regions.push_back(std::move(r));
                // The index returned is the region's current position in the list; it drops by one
                // whenever remove_region removes an earlier region.
                return static_cast<int>(c.Env.Regions.size()) - 1;
            },
            py::arg("shape"), py::arg("dof") = "all", py::arg("displacement") = std::array<double, 3>{0, 0, 0},
            py::arg("rotation") = std::array<double, 3>{0, 0, 0},
            "Adds a fixed region: the degrees of freedom dof ('all', or names from x, y, z, rx, ry, rz) held at the "
            "prescribed displacement (m) and rotation (rad). Returns its index.")
        .def(
            "force",
            [](PyConditions& c, const PyShape& s, std::array<double, 3> f, std::array<double, 3> t) {
                // Only force and torque are set; DofFixed keeps CVX_FRegion's default.
                CVX_FRegion r;
                r.Force = FiniteVec("force", f);
                r.Torque = FiniteVec("torque", t);
                ApplyShape(r, s);
                r.SetColor(0, 0, 0, 1);
                c.Env.Regions.push_back(std::move(r));
                return static_cast<int>(c.Env.Regions.size()) - 1;
            },
            py::arg("shape"), py::arg("force") = std::array<double, 3>{0, 0, 0},
            py::arg("torque") = std::array<double, 3>{0, 0, 0},
            "Adds a forced region applying force (N) and torque (N m), shared by the voxels it touches.")
        .def_property_readonly("regions",
                               [](const PyConditions& c) {
                                   // Builds fresh dicts, so changing them does not change the
                                   // regions.
                                   py::list l;
                                   for (const CVX_FRegion& r : c.Env.Regions) l.append(RegionDict(r));
                                   return l;
                               })
        .def(
            "remove_region",
            [](PyConditions& c, int i) {
                // Only 0 to size − 1 is accepted; negative indices are not counted from the end as
                // Python lists count them.
                if (i < 0 || i >= static_cast<int>(c.Env.Regions.size())) throw py::index_error("no region " + std::to_string(i));
                c.Env.Regions.erase(c.Env.Regions.begin() + i);
            },
            py::arg("index"))
        .def(
            "touching",
            [](const PyConditions& c, const PyDesign& d) {
                // Both the design and the conditions are copied, so pointing pObj at the local
                // object changes neither the caller's conditions nor its design.
                CVX_Object o = d.Obj;
                CVX_Environment e = c.Env;
                e.pObj = &o;
                std::vector<int> n;
                // The counts come back in region order, one per region, matching the indices fix
                // and force return.
                for (int i = 0; i < static_cast<int>(e.Regions.size()); ++i) n.push_back(e.GetNumTouching(i));
                return n;
            },
            py::arg("design"), "The number of voxels of design each region touches.")
        .def_property(
            "gravity_enabled", [](const PyConditions& c) { return c.Env.GravEnabled; },
            [](PyConditions& c, bool v) { c.Env.GravEnabled = v; })
        .def_property(
            "gravity", [](const PyConditions& c) { return c.Env.GravAcc; },
            [](PyConditions& c, double v) { c.Env.GravAcc = Finite("gravity", v); }, "m/s^2 along z (-9.81)")
        .def_property(
            "floor", [](const PyConditions& c) { return c.Env.FloorEnabled; },
            [](PyConditions& c, bool v) { c.Env.FloorEnabled = v; })
        .def_property(
            "temperature_enabled", [](const PyConditions& c) { return c.Env.TempEnabled; },
            [](PyConditions& c, bool v) { c.Env.TempEnabled = v; })
        .def_property(
            "temperature_varies", [](const PyConditions& c) { return c.Env.VaryTempEnabled; },
            [](PyConditions& c, bool v) { c.Env.VaryTempEnabled = v; })
        .def_property(
            "temperature_base", [](const PyConditions& c) { return c.Env.TempBase; },
            [](PyConditions& c, double v) { c.Env.TempBase = Finite("temperature_base", v); }, "degC")
        .def_property(
            "temperature_amplitude", [](const PyConditions& c) { return c.Env.TempAmplitude; },
            [](PyConditions& c, double v) { c.Env.TempAmplitude = Finite("temperature_amplitude", v); }, "degC")
        .def_property(
            "temperature_period", [](const PyConditions& c) { return c.Env.TempPeriod; },
            [](PyConditions& c, double v) { c.Env.TempPeriod = Positive("temperature_period", v); }, "s");
}
