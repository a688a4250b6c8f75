// Document formats of the voxel object: the TSL tree, palette files, FAV,
// KBX, KV6 and the coordinate list.
#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "model/VX_Object.h"
#include "model/XmlTree.h"

namespace {

const char* kTslVersion = "0.94";
// Appended to the caller's error text rather than returned as a failure: ReadTSL and ReadFAV add
// it and then go on reading the document.
const char* kNewerVersion =
    "Attempting to open newer version of TSL file. Results may be unpredictable.\nUpgrade to newest version of Tessela.";
// ReadFavStructure appends this both when the layer texts are too short before allocation and when
// a single layer has the wrong length.
const char* kLayerSize = "Voxel layer data not present or does not match expected size.";
// Caps both the palette and the FAV display entry list. Each check uses >= before adding, so a
// list never grows past 256 entries, counting those already present.
const int kMaxPaletteRecords = 256;
// Link lists larger than this are not a lattice neighbourhood; refusing them
// keeps a hostile header from sizing a huge allocation.
const int kMaxNeighbors = 64;

// atof parses only the leading number, so "0.95" is newer than 0.94 and "0.94" is not. An empty
// version never warns, and a non-numeric one parses as 0, which never warns either.
bool IsNewer(const std::string& Version, double Current = 0.94)
{
    return !Version.empty() && std::atof(Version.c_str()) > Current;
}
// FAV trees carry their own version number (we write 1.0), so comparing it
// with the TSL version would warn on every file we wrote ourselves.
const double kFavVersion = 1.0;

// Text of the current element (CDATA or plain text children alike).
std::string CurrentText(CXmlTree& X)
{
    // Returns empty text when the tree has no current element, so callers can treat an absent
    // element like an empty string.
    if (!X.HasCurrent()) return "";
    return X.ElementStack.last().text().toStdString();
}

// Reads up to Max numbers from successive same-named children of the current
// element, leaving the cursor where it was.
void ReadNumberList(CXmlTree& X, const std::string& Tag, int Max, std::vector<double>* Out)
{
    // Out is cleared first, so after the call it holds only the values found by this read.
    Out->clear();
    int n = 0;
    // The cap is tested before each search. With Max 3 and five Strain children, exactly three
    // values are read and the fourth element is never entered.
    while (n < Max && X.FindElement(Tag)) {
        double v = 0;
        X.ParseNumber(Tag, CurrentText(X), &v);
        Out->push_back(v);
        // When the cap ends the loop, rather than a failed search, the cursor still sits inside
        // the last element read. This steps back out so the cursor ends at the parent, as the
        // header comment promises.
        if (++n == Max) X.UpElement();
    }
}

// A number that is not finite refuses the document, whatever else was read.
bool ReadDocument(const CXmlTree& X, bool Read, std::string* Error) { return X.NumbersOk(Error) && Read; }

template <typename T>
void LoadOr(CXmlTree& X, const std::string& Tag, T* Value, T Default)
{
    // When the element is absent, Value takes Default. Every field read through LoadOr therefore
    // ends with a defined value instead of whatever an earlier document left.
    if (!X.FindLoadElement(Tag, Value)) *Value = Default;
}

// Maps one hex digit of either case to 0 to 15. Any other character yields 0, so "g" reads exactly
// like "0".
int HexVal(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

void AppendHex2(std::string& s, int v)
{
    static const char* d = "0123456789abcdef";
    // Only the low byte is kept, so 200 appends "c8" and 300 appends "2c". The output is always
    // two lowercase digits, which is what the 8-bit FAV readers count on per voxel.
    v &= 0xff;
    s += d[v >> 4];
    s += d[v & 15];
}

}  // namespace

// ---------------------------------------------------------------- TSL tree

void CVX_Object::WriteLatticeXML(CXmlTree& X) const
{
    // Writes the eight lattice numbers under names that ReadLatticeXML reads back one for one.
    X.NewElement("Lattice");
    X.Element("Lattice_Dim", Lattice.Lattice_Dim);
    X.Element("X_Dim_Adj", Lattice.X_Dim_Adj);
    X.Element("Y_Dim_Adj", Lattice.Y_Dim_Adj);
    X.Element("Z_Dim_Adj", Lattice.Z_Dim_Adj);
    X.Element("X_Line_Offset", Lattice.X_Line_Offset);
    X.Element("Y_Line_Offset", Lattice.Y_Line_Offset);
    X.Element("X_Layer_Offset", Lattice.X_Layer_Offset);
    X.Element("Y_Layer_Offset", Lattice.Y_Layer_Offset);
    X.UpElement();
}

void CVX_Object::ReadLatticeXML(CXmlTree& X)
{
    // The cursor must already be inside the Lattice element. A missing child falls back to 0.001
    // for the pitch, 1 for each dimension adjustment and 0 for each offset.
    LoadOr(X, "Lattice_Dim", &Lattice.Lattice_Dim, 0.001);
    LoadOr(X, "X_Dim_Adj", &Lattice.X_Dim_Adj, 1.0);
    LoadOr(X, "Y_Dim_Adj", &Lattice.Y_Dim_Adj, 1.0);
    LoadOr(X, "Z_Dim_Adj", &Lattice.Z_Dim_Adj, 1.0);
    LoadOr(X, "X_Line_Offset", &Lattice.X_Line_Offset, 0.0);
    LoadOr(X, "Y_Line_Offset", &Lattice.Y_Line_Offset, 0.0);
    LoadOr(X, "X_Layer_Offset", &Lattice.X_Layer_Offset, 0.0);
    LoadOr(X, "Y_Layer_Offset", &Lattice.Y_Layer_Offset, 0.0);
}

void CVX_Object::WriteVoxelXML(CXmlTree& X) const
{
    X.NewElement("Voxel");
    // A file-based voxel stores only its file name. Any other shape is stored by name, and every
    // shape other than SPHERE and CYLINDER is written as BOX.
    if (Voxel.Shape == CVX_Voxel::FROM_FILE) {
        X.Element("File", Voxel.FileName);
    } else {
        const char* name = Voxel.Shape == CVX_Voxel::SPHERE     ? "SPHERE"
                           : Voxel.Shape == CVX_Voxel::CYLINDER ? "CYLINDER"
                                                                : "BOX";
        X.Element("Vox_Name", std::string(name));
    }
    X.Element("X_Squeeze", Voxel.X_Squeeze);
    X.Element("Y_Squeeze", Voxel.Y_Squeeze);
    X.Element("Z_Squeeze", Voxel.Z_Squeeze);
    X.UpElement();
}

void CVX_Object::ReadVoxelXML(CXmlTree& X)
{
    std::string s;
    // A File child wins over Vox_Name. With neither present, s stays empty and the shape becomes
    // BOX, which matches how the writer names that shape.
    if (X.FindLoadElement("File", &s)) {
        Voxel.Shape = CVX_Voxel::FROM_FILE;
        Voxel.FileName = s;
    } else {
        s.clear();
        X.FindLoadElement("Vox_Name", &s);
        Voxel.Shape = s == "SPHERE" ? CVX_Voxel::SPHERE : s == "CYLINDER" ? CVX_Voxel::CYLINDER : CVX_Voxel::BOX;
    }
    LoadOr(X, "X_Squeeze", &Voxel.X_Squeeze, 1.0);
    LoadOr(X, "Y_Squeeze", &Voxel.Y_Squeeze, 1.0);
    LoadOr(X, "Z_Squeeze", &Voxel.Z_Squeeze, 1.0);
}

void CVX_Object::WritePalette(CXmlTree& X, int Compression, std::string* Error) const
{
    // Record 0 is never written. Each Material's ID attribute is its palette index, so the first
    // one written has ID 1 and the IDs run without gaps.
    X.NewElement("Palette");
    for (size_t i = 1; i < Palette.size(); i++) {
        const CVX_Material& M = Palette[i];
        X.NewElement("Material");
        X.SetAttribute("ID", static_cast<int>(i));
        X.Element("MatType", M.MatType);
        X.Element("Name", M.Name);
        X.NewElement("Display");
        X.Element("Red", M.Red);
        X.Element("Green", M.Green);
        X.Element("Blue", M.Blue);
        X.Element("Alpha", M.Alpha);
        X.UpElement();
        // Which children follow depends on MatType: BASIC writes mechanical data, STRUCTURE writes
        // a nested structure and its placement, DITHER writes the random indices, and any other
        // type writes only its name and colour.
        switch (M.MatType) {
        case CVX_Material::BASIC: {
            X.NewElement("Mechanical");
            X.Element("MatModel", M.MatModel);
            // The curve is written only for the data model. NumDataPts is the strain count, and
            // the stress list is written at its own length, so it is not tied to that count.
            if (M.MatModel == CVX_Material::MDL_DATA) {
                X.NewElement("SSData");
                X.Element("NumDataPts", static_cast<int>(M.StrainData.size()));
                X.NewElement("StrainData");
                for (double v : M.StrainData) X.Element("Strain", v);
                X.UpElement();
                X.NewElement("StressData");
                for (double v : M.StressData) X.Element("Stress", v);
                X.UpElement();
                X.UpElement();
            }
            X.Element("Elastic_Mod", M.Elastic_Mod);
            X.Element("Plastic_Mod", M.Plastic_Mod);
            X.Element("Yield_Stress", M.Yield_Stress);
            X.Element("FailModel", M.FailModel);
            X.Element("Fail_Stress", M.Fail_Stress);
            X.Element("Fail_Strain", M.Fail_Strain);
            X.Element("Density", M.Density);
            X.Element("Poissons_Ratio", M.Poissons_Ratio);
            X.Element("CTE", M.CTE);
            X.Element("MaterialTempPhase", M.MaterialTempPhase);
            X.Element("uStatic", M.uStatic);
            X.Element("uDynamic", M.uDynamic);
            X.UpElement();
            break;
        }
        case CVX_Material::STRUCTURE:
            // Compression and Error pass through to the nested structure's writer. A STRUCTURE
            // record without a structure writes only its offsets and rotation.
            if (M.Structure) M.Structure->WriteTSL(X, Compression, Error);
            X.Element("X_Offset", M.X_Offset);
            X.Element("Y_Offset", M.Y_Offset);
            X.Element("Z_Offset", M.Z_Offset);
            X.Element("StructRotateAxis", M.StructRotateAxis);
            X.Element("StructRotateAmount", M.StructRotateAmount);
            break;
        case CVX_Material::DITHER:
            X.Element("RandIndex1", M.RandIndex1);
            X.Element("RandIndex2", M.RandIndex2);
            X.Element("PercIndex1", M.PercIndex1);
            break;
        default:
            break;
        }
        X.UpElement();
    }
    X.UpElement();
}

// One Material element into the working record W, which keeps whatever the
// element does not mention.
void CVX_Object::ReadMaterialXML(CXmlTree& X, CVX_Material& W, const std::string& Version, std::string* Error)
{
    // Only the curve lists are emptied, so a BASIC record without SSData does not inherit the
    // previous material's curve.
    W.StressData.clear();
    W.StrainData.clear();

    int type = 0;
    // With no MatType, the type is guessed from a telltale child, tried in order: Structure, then
    // RandIndex1, then TSL or DMF. Each successful probe steps back out, so the cursor stays on
    // the Material element. If nothing matches, type stays 0.
    if (!X.FindLoadElement("MatType", &type)) {
        if (X.FindElement("Structure")) {
            X.UpElement();
            type = CVX_Material::STRUCTURE;
        } else if (X.FindElement("RandIndex1")) {
            X.UpElement();
            type = CVX_Material::DITHER;
        } else if (X.FindElement("TSL") || X.FindElement("DMF")) {
            X.UpElement();
            type = CVX_Material::EXTERNAL;
        }
    }
    // Any type outside 0 to 3, for example 7, is treated as BASIC, so the switch below always
    // takes a known branch.
    if (type < 0 || type > 3) type = CVX_Material::BASIC;
    W.MatType = type;

    LoadOr(X, "Name", &W.Name, std::string("Default"));
    if (X.FindElement("Display")) {
        LoadOr(X, "Red", &W.Red, 0.5f);
        LoadOr(X, "Green", &W.Green, 0.5f);
        LoadOr(X, "Blue", &W.Blue, 0.5f);
        LoadOr(X, "Alpha", &W.Alpha, 1.0f);
        X.UpElement();
    }

    switch (type) {
    case CVX_Material::STRUCTURE:
        LoadOr(X, "Name", &W.Name, std::string());
        LoadOr(X, "X_Offset", &W.X_Offset, 0);
        LoadOr(X, "Y_Offset", &W.Y_Offset, 0);
        LoadOr(X, "Z_Offset", &W.Z_Offset, 0);
        LoadOr(X, "StructRotateAxis", &W.StructRotateAxis, 0);
        LoadOr(X, "StructRotateAmount", &W.StructRotateAmount, 0);
        // A nested structure is created only when the element is present. It is read with the
        // parent document's version, and its messages go into the same Error text.
        if (X.FindElement("Structure")) {
            W.Structure = std::make_unique<CVX_Structure>();
            W.Structure->ReadTSL(X, Version, Error);
        }
        break;
    case CVX_Material::EXTERNAL: {
        std::string file;
        X.FindLoadElement("File", &file);
        // An EXTERNAL record keeps only its name and colour. The referenced file is never loaded;
        // it is only named in the message.
        if (Error)
            *Error += "External TSL/DMF references are deprecated. Please manually import" + file +
                      " to the palette.\n";
        break;
    }
    case CVX_Material::DITHER:
        LoadOr(X, "RandIndex1", &W.RandIndex1, 0);
        LoadOr(X, "RandIndex2", &W.RandIndex2, 0);
        LoadOr(X, "PercIndex1", &W.PercIndex1, 0.0);
        break;
    default:
        // Reached for BASIC records and for any type clamped to BASIC above. Without a Mechanical
        // element, the record keeps the previous material's mechanical values.
        if (X.FindElement("Mechanical")) {
            LoadOr(X, "MatModel", &W.MatModel, 0);
            // A MatModel outside 0 to 3 becomes 0.
            if (W.MatModel < 0 || W.MatModel > 3) W.MatModel = 0;
            if (X.FindElement("SSData")) {
                int n = 0;
                // n stays 0 when NumDataPts is absent, and then neither list is read.
                X.FindLoadElement("NumDataPts", &n);
                // The count only caps the lists: they never hold more entries
                // than the file has elements.
                if (n > 0) {
                    if (X.FindElement("StrainData")) {
                        ReadNumberList(X, "Strain", n, &W.StrainData);
                        X.UpElement();
                    }
                    if (X.FindElement("StressData")) {
                        ReadNumberList(X, "Stress", n, &W.StressData);
                        X.UpElement();
                    }
                }
                X.UpElement();
            }
            LoadOr(X, "Elastic_Mod", &W.Elastic_Mod, 0.0);
            LoadOr(X, "Plastic_Mod", &W.Plastic_Mod, 0.0);
            LoadOr(X, "Yield_Stress", &W.Yield_Stress, 0.0);
            LoadOr(X, "Fail_Stress", &W.Fail_Stress, 0.0);
            LoadOr(X, "Fail_Strain", &W.Fail_Strain, 0.0);
            LoadOr(X, "Density", &W.Density, 0.0);
            LoadOr(X, "Poissons_Ratio", &W.Poissons_Ratio, 0.0);
            LoadOr(X, "CTE", &W.CTE, 0.0);
            LoadOr(X, "MaterialTempPhase", &W.MaterialTempPhase, 0.0);
            LoadOr(X, "uStatic", &W.uStatic, 0.0);
            LoadOr(X, "uDynamic", &W.uDynamic, 0.0);
            // Fail_Stress and Fail_Strain must already be loaded here. A file without FailModel
            // gets 1 when only a failure strain is given (Fail_Stress 0, Fail_Strain 0.05), and 0
            // otherwise.
            if (!X.FindLoadElement("FailModel", &W.FailModel))
                W.FailModel = (W.Fail_Stress == 0 && W.Fail_Strain != 0) ? 1 : 0;
            // Validation runs only for the data model, and only after both lists have been read.
            if (W.MatModel == CVX_Material::MDL_DATA) W.ValidateSSData();
            X.UpElement();
        }
        break;
    }
}

// Returns false only when there is no Palette element. A palette with no materials still counts as
// read.
bool CVX_Object::ReadPalette(CXmlTree& X, const std::string& Version, std::string* Error, bool MaterialsOnly)
{
    // The palette is either the current element (a palette file) or a child.
    bool entered = false;
    if (X.CurrentTag() != "Palette") {
        if (!X.FindElement("Palette")) return false;
        entered = true;
    }
    // The size before the reset is kept so the code below can tell whether the file brought fewer
    // records than the document had.
    size_t before = Palette.size();
    if (MaterialsOnly)
        ResetMaterials();
    else
        ResetPalette();

    CVX_Material work;
    bool full = false;
    while (X.FindElement("Material")) {
        // Past the cap, further Material elements are still stepped through by FindElement but not
        // read. The message is added only once.
        if (static_cast<int>(Palette.size()) >= kMaxPaletteRecords) {
            if (!full && Error) *Error += "Maximum number of materials reached!\n";
            full = true;
            continue;
        }
        // work is filled in place and then copied into the palette by push_back. The next material
        // starts from these values, which is what ReadMaterialXML relies on.
        ReadMaterialXML(X, work, Version, Error);
        Palette.push_back(work);
    }
    // Steps out only if this call entered the Palette element, so the root of a palette file stays
    // current.
    if (entered) X.UpElement();

    // Voxels may hold values for records the file did not bring back. m is the largest voxel
    // value, and AddMaterial is called until Palette.size() exceeds m or reaches the cap. For
    // example, with m 7 and 4 records, the loop runs while the size is 7 or less.
    if (Palette.size() < before) {
        int m = 0;
        for (int i = 0; i < Structure.NumVoxels; i++) m = std::max(m, static_cast<int>(Structure.Data[i]));
        while (m >= static_cast<int>(Palette.size()) && static_cast<int>(Palette.size()) < kMaxPaletteRecords)
            AddMaterial("AutoGenerated");
    }
    return true;
}

void CVX_Object::LinkDisplayEntriesToPalette()
{
    // All three FAV-side lists are cut back to entry 0. Then each palette record i from 1 adds one
    // display entry with its name, index and colour, and the entry just appended gets the record's
    // alpha and MatIndex i. Display entry i and record i therefore correspond one to one.
    DisplayEntries.resize(1);
    FavMaterials.resize(1);
    FavGeometries.resize(1);
    for (size_t i = 1; i < Palette.size(); i++) {
        const CVX_Material& M = Palette[i];
        AddDisplayEntry(M.Name, static_cast<int>(i), M.Red, M.Green, M.Blue);
        DisplayEntries.back().A = M.Alpha;
        DisplayEntries.back().MatIndex = static_cast<int>(i);
    }
}

void CVX_Object::WriteTSL(CXmlTree& X, int Compression, std::string* Error) const
{
    // Writes the lattice, voxel shape, palette and structure as children of the TSL root, in that
    // order. Each writer steps back up to the root before the next one starts.
    X.NewElement("TSL");
    X.SetAttribute("Version", std::string(kTslVersion));
    WriteLatticeXML(X);
    WriteVoxelXML(X);
    WritePalette(X, Compression, Error);
    Structure.WriteTSL(X, Compression, Error);
    X.UpElement();
}

bool CVX_Object::ReadTSL(CXmlTree& X, bool PaletteOnly, std::string* Error)
{
    // The document is cleared before anything is read, so a failed read still leaves it emptied. A
    // newer version only adds a warning.
    Clear();
    std::string version;
    X.GetAttribute("Version", &version);
    if (IsNewer(version) && Error) *Error += kNewerVersion;

    // With PaletteOnly, the lattice, voxel shape and structure are skipped and only the palette is
    // taken from the file.
    if (!PaletteOnly) {
        // The pitch gets 0.001 before the element is searched for, so a TSL without a Lattice
        // element still has a usable pitch. Missing children inside the element use the same
        // default through ReadLatticeXML.
        Lattice.Lattice_Dim = 0.001;
        if (X.FindElement("Lattice")) {
            ReadLatticeXML(X);
            X.UpElement();
        }
        Voxel.Shape = CVX_Voxel::BOX;
        if (X.FindElement("Voxel")) {
            ReadVoxelXML(X);
            X.UpElement();
        }
    }
    // ReadPalette's result is ignored, so a TSL without a Palette element still loads. Only the
    // structure's reader decides ok.
    ReadPalette(X, version, Error);
    bool ok = true;
    if (!PaletteOnly && X.FindElement("Structure")) ok = Structure.ReadTSL(X, version, Error);
    // Voxel values mean display entries: give every record its entry so the
    // design resolves to its materials.
    LinkDisplayEntriesToPalette();
    return ok;
}

// ---------------------------------------------------------------- palette files

bool CVX_Object::SavePalette(const std::string& Path, std::string* Error) const
{
    CXmlTree X;
    // The Palette element becomes the root of the saved tree, which is the case ReadPalette
    // handles when the current tag is Palette. Nested structures are written with ZLIB
    // compression.
    WritePalette(X, CVX_Structure::ZLIB, Error);
    return X.SaveFile(Path, Error);
}

bool CVX_Object::LoadPalette(const std::string& Path, std::string* Error, bool LinkEntries)
{
    CXmlTree X;
    if (!X.LoadFile(Path, Error)) return false;
    // A palette file carries no version, so an empty string reaches the material and nested
    // structure readers. The load fails when the root neither is nor contains a Palette element.
    if (!ReadDocument(X, ReadPalette(X, "", Error), Error)) return false;
    // The display entries are rebuilt from the new records only when LinkEntries is set; otherwise
    // they are left as they were.
    if (LinkEntries) LinkDisplayEntriesToPalette();
    return true;
}

// ---------------------------------------------------------------- FAV

void CVX_Object::WriteFAV(CXmlTree& X, int /*Compression*/) const
{
    // The Compression argument is ignored here: voxel layers are always written as uncompressed
    // hex.
    X.NewElement("fav");
    X.SetAttribute("version", std::string("1.0"));

    // The metadata element is written only when some field is non-empty, and then all three
    // children are written, empty ones included.
    if (!MetaTitle.empty() || !MetaAuthor.empty() || !MetaLicense.empty()) {
        X.NewElement("metadata");
        X.Element("title", MetaTitle);
        X.Element("author", MetaAuthor);
        X.Element("license", MetaLicense);
        X.UpElement();
    }

    X.NewElement("palette");
    std::string lastShape;
    for (const CVX_FavGeometry& G : FavGeometries) {
        // Entries with Id 0 are skipped in the geometry, material and display lists alike. That id
        // is the placeholder kept at index 0 by LinkDisplayEntriesToPalette.
        if (G.Id == 0) continue;
        X.NewElement("geometry");
        X.SetAttribute("id", G.Id);
        X.SetAttribute("name", G.Name);
        // Known shapes are written by fixed name and any other by its stored ShapeName, so an
        // unrecognised shape read from a file is written back unchanged.
        if (G.Shape == CVX_FavGeometry::CUBE)
            lastShape = "cube";
        else if (G.Shape == CVX_FavGeometry::SPHERE)
            lastShape = "sphere";
        else if (G.Shape == CVX_FavGeometry::USER_DEFINED)
            lastShape = "user_defined";
        else
            lastShape = G.ShapeName;
        X.Element("shape", lastShape);
        X.NewElement("scale");
        X.Element("x", G.ScaleX);
        X.Element("y", G.ScaleY);
        X.Element("z", G.ScaleZ);
        X.UpElement();
        X.UpElement();
    }
    for (const CVX_FavMaterialInfo& M : FavMaterials) {
        if (M.Id == 0) continue;
        X.NewElement("material");
        X.SetAttribute("id", M.Id);
        X.SetAttribute("name", M.Name);
        if (!M.MaterialName.empty()) X.Element("material_name", M.MaterialName);
        if (!M.IsoId.empty() || !M.IsoName.empty()) {
            X.NewElement("iso_standard");
            X.Element("iso_id", M.IsoId);
            X.Element("iso_name", M.IsoName);
            X.UpElement();
        }
        if (!M.Manufacturer.empty() || !M.ProductName.empty() || !M.Url.empty()) {
            X.NewElement("product_info");
            X.Element("manufacturer", M.Manufacturer, true);
            X.Element("product_name", M.ProductName, true);
            X.Element("url", M.Url, true);
            X.UpElement();
        }
        X.UpElement();
    }
    X.UpElement();  // palette

    for (const CVX_DisplayEntry& D : DisplayEntries) {
        if (D.Id == 0) continue;
        X.NewElement("voxel");
        X.SetAttribute("id", D.Id);
        if (!D.Name.empty()) X.SetAttribute("name", D.Name);
        X.NewElement("geometry_info");
        X.Element("id", D.GeometryId);
        X.UpElement();
        for (const CVX_MaterialInfoRef& R : D.MaterialInfo) {
            X.NewElement("material_info");
            X.Element("id", R.Id);
            X.Element("ratio", R.Ratio);
            X.UpElement();
        }
        X.NewElement("display");
        // Channels from 0 to 1 are scaled to 0 to 255 and truncated: 0.5 becomes 127 and 1.0
        // becomes 255. ReadFAV divides by 255, so 0.5 comes back as about 0.498.
        X.Element("r", static_cast<int>(D.R * 255));
        X.Element("g", static_cast<int>(D.G * 255));
        X.Element("b", static_cast<int>(D.B * 255));
        X.Element("a", static_cast<int>(D.A * 255));
        X.UpElement();
        // Extra child other readers ignore: the linked property record.
        X.Element("MatIndex", D.MatIndex);
        X.UpElement();
    }

    const CVX_Structure& S = Structure;
    X.NewElement("object");
    // An empty object id or name falls back to the fixed values shown, so both attributes are
    // always present.
    X.SetAttribute("id", S.ObjectId.empty() ? std::string("1") : S.ObjectId);
    X.SetAttribute("name", S.ObjectName.empty() ? std::string("test fav") : S.ObjectName);
    X.NewElement("grid");
    X.NewElement("dimension");
    X.Element("x", S.X_Voxels);
    X.Element("y", S.Y_Voxels);
    X.Element("z", S.Z_Voxels);
    X.UpElement();
    X.NewElement("origin");
    X.Element("x", S.Origin.x);
    X.Element("y", S.Origin.y);
    X.Element("z", S.Origin.z);
    X.UpElement();
    // The voxel pitch along each axis in metres, so the design keeps its size.
    X.NewElement("unit");
    // For example, a Lattice_Dim of 0.001 with Y_Dim_Adj 2 writes y as 0.002. ReadFAV turns these
    // pitches back into a pitch along x plus factors y/x and z/x.
    X.Element("x", Lattice.Lattice_Dim * Lattice.X_Dim_Adj);
    X.Element("y", Lattice.Lattice_Dim * Lattice.Y_Dim_Adj);
    X.Element("z", Lattice.Lattice_Dim * Lattice.Z_Dim_Adj);
    X.UpElement();
    X.UpElement();  // grid

    X.NewElement("structure");
    // Each z slice holds X*Y voxels, written as 2*layer hex characters. A 4 by 3 grid gives 24
    // characters per layer element.
    const int layer = S.X_Voxels * S.Y_Voxels;
    X.NewElement("voxel_map");
    X.SetAttribute("compression", std::string("none"));
    X.SetAttribute("bit_per_voxel", 8);
    std::string text;
    // When the structure is not allocated, no layer is written. ReadFavStructure then reports a
    // size error for any grid holding at least one voxel.
    for (int z = 0; z < S.Z_Voxels && S.Allocated; z++) {
        text.clear();
        text.reserve(2 * layer);
        for (int i = z * layer; i < (z + 1) * layer; i++) AppendHex2(text, S.Data[i]);
        X.Element("layer", text, true);
    }
    X.UpElement();
    // A colour map is written only in RGB mode. It holds six hex characters per non-empty voxel,
    // with empty voxels skipped, so its length depends on the voxel map.
    if (S.ColorModeName == "RGB" && S.Allocated) {
        X.NewElement("color_map");
        X.SetAttribute("color_mode", std::string("RGB"));
        for (int z = 0; z < S.Z_Voxels; z++) {
            text.clear();
            for (int i = z * layer; i < (z + 1) * layer; i++) {
                if (S.Data[i] == 0) continue;
                AppendHex2(text, S.ColorR[i]);
                AppendHex2(text, S.ColorG[i]);
                AppendHex2(text, S.ColorB[i]);
            }
            X.Element("layer", text, true);
        }
        X.UpElement();
    }
    // Each non-empty voxel gets NeighborCount bytes. Where Links is missing the voxel or the slot,
    // 0 is written, so every layer keeps the same stride per voxel.
    if (S.NeighborCount > 0 && S.Allocated) {
        X.NewElement("link_map");
        X.SetAttribute("compression", std::string("none"));
        X.SetAttribute("neighbors", S.NeighborCount);
        for (int z = 0; z < S.Z_Voxels; z++) {
            text.clear();
            for (int i = z * layer; i < (z + 1) * layer; i++) {
                if (S.Data[i] == 0) continue;
                for (int k = 0; k < S.NeighborCount; k++)
                    AppendHex2(text, i < static_cast<int>(S.Links.size()) &&
                                             k < static_cast<int>(S.Links[i].size())
                                         ? S.Links[i][k]
                                         : 0);
            }
            X.Element("layer", text, true);
        }
        X.UpElement();
    }
    X.UpElement();  // structure
    X.UpElement();  // object
    X.UpElement();  // fav
}

bool CVX_Object::ReadFAV(CXmlTree& X, bool PaletteOnly, std::string* Error, std::vector<bool>* HadMatIndex)
{
    // Reading starts from an empty document with the default palette. Display entries read here
    // are therefore checked against default records unless a caller, such as ReadKBX, reads a
    // palette afterwards.
    Clear();
    LoadDefaultPalette();
    // HadMatIndex receives one flag for each display entry that is kept, in the order the entries
    // are stored.
    if (HadMatIndex) HadMatIndex->clear();

    std::string version;
    X.GetAttribute("version", &version);
    if (IsNewer(version, kFavVersion) && Error) *Error += kNewerVersion;

    if (X.FindElement("metadata")) {
        X.FindLoadElement("title", &MetaTitle);
        X.FindLoadElement("author", &MetaAuthor);
        X.FindLoadElement("license", &MetaLicense);
        X.UpElement();
    }

    if (X.FindElement("palette")) {
        // Geometries and then materials are read as repeated loops. Shape names other than cube
        // and sphere are kept only in ShapeName.
        while (X.FindElement("geometry")) {
            CVX_FavGeometry G;
            X.GetAttribute("id", &G.Id);
            X.GetAttribute("name", &G.Name);
            std::string shape;
            if (X.FindLoadElement("shape", &shape)) {
                G.ShapeName = shape;
                if (shape == "cube") G.Shape = CVX_FavGeometry::CUBE;
                else if (shape == "sphere") G.Shape = CVX_FavGeometry::SPHERE;
            }
            if (X.FindElement("scale")) {
                X.FindLoadElement("x", &G.ScaleX);
                X.FindLoadElement("y", &G.ScaleY);
                X.FindLoadElement("z", &G.ScaleZ);
                X.UpElement();
            }
            FavGeometries.push_back(G);
        }
        while (X.FindElement("material")) {
            CVX_FavMaterialInfo M;
            X.GetAttribute("id", &M.Id);
            X.GetAttribute("name", &M.Name);
            X.FindLoadElement("material_name", &M.MaterialName);
            if (X.FindElement("iso_standard")) {
                X.FindLoadElement("iso_id", &M.IsoId);
                X.FindLoadElement("iso_name", &M.IsoName);
                X.UpElement();
            }
            if (X.FindElement("product_info")) {
                X.FindLoadElement("manufacturer", &M.Manufacturer, false, true);
                X.FindLoadElement("product_name", &M.ProductName, false, true);
                X.FindLoadElement("url", &M.Url, false, true);
                X.UpElement();
            }
            FavMaterials.push_back(M);
        }
        X.UpElement();
    }

    while (X.FindElement("voxel")) {
        // Once 256 display entries exist, further voxel elements are stepped over. No HadMatIndex
        // flag is pushed for them, so the flags stay aligned with the stored entries.
        if (DisplayEntries.size() >= static_cast<size_t>(kMaxPaletteRecords)) continue;
        CVX_DisplayEntry D;
        X.GetAttribute("id", &D.Id);
        X.GetAttribute("name", &D.Name);
        if (X.FindElement("geometry_info")) {
            X.FindLoadElement("id", &D.GeometryId);
            X.UpElement();
        }
        while (X.FindElement("material_info")) {
            CVX_MaterialInfoRef R;
            X.FindLoadElement("id", &R.Id);
            X.FindLoadElement("ratio", &R.Ratio);
            // More than 256 material_info references per voxel are read but dropped.
            // NumMaterialInfo counts only the ones kept.
            if (D.MaterialInfo.size() < 256) D.MaterialInfo.push_back(R);
        }
        D.NumMaterialInfo = static_cast<int>(D.MaterialInfo.size());
        // The default of 1 is set before loading, so an entry without a stored link points at
        // record 1. had records whether the file supplied the link.
        D.MatIndex = 1;
        bool had = X.FindLoadElement("MatIndex", &D.MatIndex);
        if (HadMatIndex) HadMatIndex->push_back(had);
        if (X.FindElement("display")) {
            int r = 0, g = 0, b = 0, a = 0;
            X.FindLoadElement("r", &r);
            X.FindLoadElement("g", &g);
            X.FindLoadElement("b", &b);
            X.FindLoadElement("a", &a);
            D.R = r / 255.0f;
            D.G = g / 255.0f;
            D.B = b / 255.0f;
            D.A = a / 255.0f;
            X.UpElement();
        } else {
            // Without a display element, ids 1 to 6 take the table's colours in order (id 2 gets
            // green, 0 1 0), and other ids take std::rand colours that differ from load to load.
            // Alpha is 1 either way.
            static const float fixed[6][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1}};
            if (D.Id >= 1 && D.Id <= 6) {
                D.R = fixed[D.Id - 1][0];
                D.G = fixed[D.Id - 1][1];
                D.B = fixed[D.Id - 1][2];
            } else {
                D.B = (std::rand() % 256) / 255.0f;
                D.G = (std::rand() % 256) / 255.0f;
                D.R = (std::rand() % 256) / 255.0f;
            }
            D.A = 1;
        }
        DisplayEntries.push_back(D);
    }

    // Returns before the object element is read, so the lattice and the structure stay as Clear
    // left them. The shape is forced to an unsqueezed box.
    if (PaletteOnly) {
        Voxel.Shape = CVX_Voxel::BOX;
        Voxel.X_Squeeze = Voxel.Y_Squeeze = Voxel.Z_Squeeze = 1;
        return true;
    }

    bool ok = true;
    if (X.FindElement("object")) {
        X.GetAttribute("id", &Structure.ObjectId);
        X.GetAttribute("name", &Structure.ObjectName);
        int dx = 1, dy = 1, dz = 1;
        Vec3D<> origin;
        if (X.FindElement("grid")) {
            // The pitch and offsets are reset before the unit is read, so a grid without a unit
            // yields pitch 1 and zero offsets. The dimension adjustments are set only inside the
            // unit branch.
            Lattice.Lattice_Dim = 1;
            Lattice.X_Line_Offset = Lattice.Y_Line_Offset = 0;
            Lattice.X_Layer_Offset = Lattice.Y_Layer_Offset = 0;
            if (X.FindElement("unit")) {
                // The pitch along x becomes the lattice dimension, the other
                // axes pitch factors relative to it. A file that wrote plain
                // factors (a unit lattice) reads as it always did.
                double u[3];
                LoadOr(X, "x", &u[0], 1.0);
                LoadOr(X, "y", &u[1], 1.0);
                LoadOr(X, "z", &u[2], 1.0);
                for (double& v : u)
                    if (!(v > 0) || !std::isfinite(v)) v = 1.0;
                // For example, a unit of 0.002, 0.004, 0.001 gives Lattice_Dim 0.002, Y_Dim_Adj 2
                // and Z_Dim_Adj 0.5. Every entry has already been forced positive and finite, so
                // the divisions cannot be by zero.
                Lattice.Lattice_Dim = u[0];
                Lattice.X_Dim_Adj = 1.0;
                Lattice.Y_Dim_Adj = u[1] / u[0];
                Lattice.Z_Dim_Adj = u[2] / u[0];
                X.UpElement();
            }
            if (X.FindElement("dimension")) {
                // Each missing dimension counts as 1, the same value used when the grid element
                // itself is absent.
                LoadOr(X, "x", &dx, 1);
                LoadOr(X, "y", &dy, 1);
                LoadOr(X, "z", &dz, 1);
                X.UpElement();
            }
            if (X.FindElement("origin")) {
                X.FindLoadElement("x", &origin.x);
                X.FindLoadElement("y", &origin.y);
                X.FindLoadElement("z", &origin.z);
                X.UpElement();
            }
            X.UpElement();
        }
        // Called with the cursor on the object element. The dimensions come from the header, and
        // the layer texts decide whether they are accepted.
        ok = ReadFavStructure(X, dx, dy, dz, Error);
        // The origin is assigned only after the structure has been read.
        Structure.Origin = origin;
        X.UpElement();  // object
    }

    // The KBX writer puts Voxel beside fav, not inside it, and ReadKBX reads Voxel again after
    // this call returns.
    if (X.FindElement("Voxel")) {
        ReadVoxelXML(X);
        X.UpElement();
    } else {
        Voxel.Shape = CVX_Voxel::BOX;
        Voxel.X_Squeeze = Voxel.Y_Squeeze = Voxel.Z_Squeeze = 1;
    }
    // Standing alone, a FAV document has no property records of its own: a
    // stored link past the default palette would leave its voxels without a
    // material (no weight, no analysis), so it goes to record 1 as the links
    // of other FAV files do. The KBX reader links after its palette is read.
    if (!HadMatIndex)
        for (CVX_DisplayEntry& D : DisplayEntries)
            if (D.Id != 0 && (D.MatIndex < 0 || D.MatIndex >= static_cast<int>(Palette.size())))
                D.MatIndex = Palette.size() > 1 ? 1 : 0;
    // A file that carried a colour map sets ColorMode to 0; otherwise ColorMode is left untouched
    // here.
    if (Structure.HasColorMap) ColorMode = 0;
    return ok;
}

// The structure element of a FAV object: voxel map, colour map, link map.
bool CVX_Object::ReadFavStructure(CXmlTree& X, int dx, int dy, int dz, std::string* Error)
{
    // Without a structure element, the grid is still sized from the header, with no links, and the
    // read fails.
    if (!X.FindElement("structure")) {
        Structure.Resize(dx, dy, dz, 0, Error);
        if (Error) *Error += "error: no voxel data here\n";
        return false;
    }
    int neighbors = 0;
    if (X.FindElement("link_map")) {
        // Only the neighbors attribute of the link map is used here. The link bytes themselves are
        // not loaded by this reader.
        X.GetAttribute("neighbors", &neighbors);
        X.UpElement();
    }
    // A count outside 0 to 64 becomes 0 with a message, and reading goes on.
    if (neighbors < 0 || neighbors > kMaxNeighbors) {
        if (Error) *Error += "Unsupported link map neighbour count.\n";
        neighbors = 0;
    }

    bool ok = true;
    if (!X.FindElement("voxel_map")) {
        if (Error) *Error += "error: no voxel data here\n";
        Structure.Resize(dx, dy, dz, neighbors, Error);
        Structure.NeighborCount = neighbors;
        // The voxel_map element was not entered, so this single step leaves the structure element.
        X.UpElement();
        return false;
    }
    std::string compression;
    int bits = 8;
    X.GetAttribute("compression", &compression);
    X.GetAttribute("bit_per_voxel", &bits);
    // The encoding depends on the attributes: uncompressed 4-bit uses one hex digit per voxel,
    // uncompressed 8-bit uses two, and any other combination is copied as raw text with one
    // character per voxel.
    const bool hex4 = compression == "none" && bits == 4;
    const bool hex8 = compression == "none" && bits == 8;

    // Every layer must give X*Y values, so the layer texts bound the size
    // before anything is allocated: a header alone cannot ask for gigabytes.
    std::vector<std::string> layers;
    long long totalChars = 0;
    // At most dz layers are collected, and extra layer elements are never entered. Reaching dz
    // steps back out, as in ReadNumberList.
    while (static_cast<int>(layers.size()) < dz && X.FindElement("layer")) {
        layers.push_back(CurrentText(X));
        totalChars += static_cast<long long>(layers.back().size());
        if (static_cast<int>(layers.size()) == dz) X.UpElement();
    }
    // For 10 by 10 by 2 in 8-bit hex, need is 200. With 400 characters, 200 > 201 is false and the
    // read passes; with 396, 200 > 199 rejects it. Integer division and the +1 make this a loose
    // bound, and exact lengths are checked per layer below.
    long long need = static_cast<long long>(dx) * dy * dz;
    long long perValue = hex8 ? 2 : 1;
    // A dimension of 0 is an empty workspace, which the writers store too.
    if (dx < 0 || dy < 0 || dz < 0 || need > totalChars / perValue + 1) {
        if (Error) *Error += kLayerSize;
        X.UpElement();  // voxel_map
        X.UpElement();  // structure
        // On this failure the structure is cleared and both elements are left.
        Structure.Clear();
        return false;
    }
    // If Resize fails, the cursor steps out of voxel_map and structure and the read fails.
    if (!Structure.Resize(dx, dy, dz, neighbors, Error)) {
        X.UpElement();
        X.UpElement();
        return false;
    }
    Structure.NeighborCount = neighbors;

    const int layerSize = dx * dy;
    for (int z = 0; z < dz && ok; z++) {
        // A layer the file did not supply reads as empty, so it fails the length check below.
        const std::string& t = z < static_cast<int>(layers.size()) ? layers[z] : std::string();
        unsigned char* dst = Structure.Data.data() + static_cast<size_t>(z) * layerSize;
        if (hex4) {
            // Each layer must match exactly: X*Y characters, or twice that for 8-bit hex. A 3 by 2
            // grid in 8-bit hex needs 12 characters, and "0a" reads as 10.
            if (static_cast<int>(t.size()) != layerSize) { ok = false; break; }
            for (int i = 0; i < layerSize; i++) dst[i] = static_cast<unsigned char>(HexVal(t[i]));
        } else if (hex8) {
            if (static_cast<long long>(t.size()) != 2LL * layerSize) { ok = false; break; }
            for (int i = 0; i < layerSize; i++)
                dst[i] = static_cast<unsigned char>(HexVal(t[2 * i]) * 16 + HexVal(t[2 * i + 1]));
        } else {
            if (static_cast<int>(t.size()) != layerSize) { ok = false; break; }
            std::memcpy(dst, t.data(), layerSize);
        }
    }
    X.UpElement();  // voxel_map
    // Layers before the bad one stay loaded. Unlike the size failure above, the structure is not
    // cleared here.
    if (!ok) {
        if (Error) *Error += kLayerSize;
        X.UpElement();  // structure
        return false;
    }

    if (X.FindElement("color_map")) {
        // HasColorMap is set for any colour mode, but colours are parsed only for RGB.
        Structure.HasColorMap = true;
        X.GetAttribute("color_mode", &Structure.ColorModeName);
        const bool rgb = Structure.ColorModeName == "RGB";
        int z = 0;
        while (X.FindElement("layer")) {
            if (z < dz && rgb) {
                std::string t = CurrentText(X);
                size_t pos = 0;
                int base = z * layerSize;
                // Colours are consumed six hex characters per non-empty voxel, in layer order.
                // Parsing stops when the text runs short, so later voxels keep the colours Resize
                // gave them. Layers past dz are stepped over.
                for (int i = base; i < base + layerSize && pos + 6 <= t.size(); i++) {
                    if (Structure.Data[i] == 0) continue;
                    Structure.ColorR[i] = HexVal(t[pos]) * 16 + HexVal(t[pos + 1]);
                    Structure.ColorG[i] = HexVal(t[pos + 2]) * 16 + HexVal(t[pos + 3]);
                    Structure.ColorB[i] = HexVal(t[pos + 4]) * 16 + HexVal(t[pos + 5]);
                    pos += 6;
                }
            }
            z++;
        }
        X.UpElement();
    }
    X.UpElement();  // structure
    return true;
}

// ---------------------------------------------------------------- KBX

void CVX_Object::WriteKBX(CXmlTree& X, int Compression, std::string* Error) const
{
    // The KBX root holds the whole FAV tree, followed by the Palette, Lattice and Voxel elements
    // as siblings of fav.
    X.NewElement("KBX");
    X.SetAttribute("version", std::string("0.1"));
    WriteFAV(X, Compression);
    WritePalette(X, Compression, Error);
    // Lattice and voxel shape: FAV has no place for them.
    WriteLatticeXML(X);
    WriteVoxelXML(X);
    X.UpElement();
}

bool CVX_Object::ReadKBX(CXmlTree& X, std::string* Error)
{
    // Steps into fav when it is present. Otherwise ReadFAV reads the KBX element's own children.
    bool inFav = X.FindElement("fav");
    std::vector<bool> hadMatIndex;
    bool ok = ReadFAV(X, false, Error, &hadMatIndex);
    if (inFav) X.UpElement();
    // The materials are reset before the KBX palette is read with MaterialsOnly, which resets them
    // again and loads the stored records.
    ResetMaterials();
    ReadPalette(X, "", Error, true);

    // The Lattice and Voxel read here replace whatever ReadFAV derived from the unit or set by
    // default.
    if (X.FindElement("Lattice")) {
        ReadLatticeXML(X);
        X.UpElement();
    }
    if (X.FindElement("Voxel")) {
        ReadVoxelXML(X);
        X.UpElement();
    }

    // Link each display entry to its property record: the stored link when
    // the file has one, else record i for identifier i, else record 1.
    const int n = static_cast<int>(Palette.size());
    for (size_t k = 1; k < DisplayEntries.size(); k++) {
        CVX_DisplayEntry& D = DisplayEntries[k];
        // Flag k-1 belongs to entry k, because entry 0 has no flag. A stored link is kept only
        // when it names an existing record.
        bool had = k - 1 < hadMatIndex.size() && hadMatIndex[k - 1];
        if (had && D.MatIndex >= 0 && D.MatIndex < n) continue;
        // For example, with 5 records: an entry with no link and Id 3 gets record 3, an entry with
        // Id 9 gets record 1, and with only record 0 every unlinked entry gets 0.
        D.MatIndex = (D.Id >= 1 && D.Id < n) ? D.Id : (n > 1 ? 1 : 0);
    }
    return ok;
}

// ---------------------------------------------------------------- files

namespace {
bool LoadTree(CXmlTree& X, const std::string& Path, std::string* Error)
{
    std::string err;
    // The parse error is gathered locally and then appended, so earlier text in Error is kept.
    if (!X.LoadFile(Path, &err)) {
        if (Error) *Error += err;
        return false;
    }
    return true;
}
}  // namespace

bool CVX_Object::SaveKBXFile(const std::string& Path, int Compression, std::string* Error) const
{
    // Error collects text from both the writers and the saver, but only SaveFile's result decides
    // success.
    CXmlTree X;
    WriteKBX(X, Compression, Error);
    return X.SaveFile(Path, Error);
}

bool CVX_Object::SaveTSLFile(const std::string& Path, int Compression, std::string* Error) const
{
    CXmlTree X;
    WriteTSL(X, Compression, Error);
    return X.SaveFile(Path, Error);
}

bool CVX_Object::SaveFAVFile(const std::string& Path, int Compression, std::string* Error) const
{
    CXmlTree X;
    WriteFAV(X, Compression);
    return X.SaveFile(Path, Error);
}

bool CVX_Object::OpenFile(const std::string& Path, std::string* Error)
{
    CXmlTree X;
    // Parse first: a file that is not XML leaves the document as it was.
    if (!LoadTree(X, Path, Error)) return false;
    // The root tag picks the reader. Each reader clears the document first, so after a successful
    // parse a failed read leaves it emptied or only partly loaded.
    std::string root = X.CurrentTag();
    if (root == "TSL") return ReadDocument(X, ReadTSL(X, false, Error), Error);
    if (root == "fav") return ReadDocument(X, ReadFAV(X, false, Error), Error);
    if (root == "KBX") return ReadDocument(X, ReadKBX(X, Error), Error);
    if (Error) *Error += "Unrecognised document: root element " + root + ".\n";
    return false;
}

bool CVX_Object::ImportFAVFile(const std::string& Path, std::string* Error)
{
    CXmlTree X;
    if (!LoadTree(X, Path, Error)) return false;
    // Follows the same dispatch as OpenFile, except that a TSL root is refused.
    const std::string root = X.CurrentTag();
    if (root == "KBX") return ReadDocument(X, ReadKBX(X, Error), Error);
    if (root == "fav") return ReadDocument(X, ReadFAV(X, false, Error), Error);
    if (Error) *Error += "Unrecognised document: root element " + root + ".\n";
    return false;
}

// ---------------------------------------------------------------- KV6

bool CVX_Object::WriteKV6(const std::string& Path, std::string* Error) const
{
    const CVX_Structure& S = Structure;
    const int NX = S.X_Voxels, NY = S.Y_Voxels, NZ = S.Z_Voxels;
    // A grid larger than 255 on any axis is refused before anything is built or written.
    if (NX > 255 || NY > 255 || NZ > 255) {
        if (Error) *Error += "KV6 holds at most 255 voxels along each axis.\n";
        return false;
    }
    // Both helpers write little-endian, lowest byte first.
    auto put32 = [](QByteArray& b, int32_t v) {
        for (int k = 0; k < 4; k++) b.append(static_cast<char>((static_cast<uint32_t>(v) >> (8 * k)) & 0xff));
    };
    auto put16 = [](QByteArray& b, uint16_t v) {
        b.append(static_cast<char>(v & 0xff));
        b.append(static_cast<char>(v >> 8));
    };
    // A cell outside the grid (IndexOf below 0) counts as open, so faces on the grid boundary are
    // marked visible.
    auto open = [&](int x, int y, int z) {
        int n = S.IndexOf(x, y, z);
        return n < 0 || S.Data[n] == 0;
    };

    QByteArray voxels;
    std::vector<int32_t> xlen(std::max(NX, 0), 0);
    std::vector<uint16_t> ylen(static_cast<size_t>(std::max(NX, 0)) * std::max(NY, 0), 0);
    int32_t numvoxs = 0;
    // Columns are visited in x-then-y order, each from the top z downward. The stored height is
    // NZ-1-z, so with NZ 10, z 9 becomes height 0.
    for (int x = 0; x < NX; x++)
        for (int y = 0; y < NY; y++)
            for (int z = NZ - 1; z >= 0; z--) {
                int i = S.IndexOf(x, y, z);
                if (S.Data[i] == 0) continue;
                // Record 0 is the empty material whatever a user named the
                // others: a voxel resolving to it has nothing to show.
                int m = ResolveLeafMaterial(i);
                // A voxel whose resolved record is 0 or lies past the palette writes no bytes and
                // is not counted, so numvoxs, xlen and ylen all stay consistent.
                if (m <= 0 || m >= static_cast<int>(Palette.size())) continue;
                const CVX_Material& M = Palette[m];
                // Each record is 8 bytes: blue, green and red scaled by 255 and truncated, then
                // the constant 128, the 16-bit height, the visibility mask and 255.
                voxels.append(static_cast<char>(static_cast<int>(M.Blue * 255) & 0xff));
                voxels.append(static_cast<char>(static_cast<int>(M.Green * 255) & 0xff));
                voxels.append(static_cast<char>(static_cast<int>(M.Red * 255) & 0xff));
                voxels.append(static_cast<char>(128));
                put16(voxels, static_cast<uint16_t>(NZ - 1 - z));
                // Each open neighbour sets one bit: 1 for -x, 2 for +x, 4 for -y, 8 for +y, 16 for
                // z+1 and 32 for z-1. A lone voxel gets 63.
                int vis = (open(x - 1, y, z) ? 1 : 0) | (open(x + 1, y, z) ? 2 : 0) | (open(x, y - 1, z) ? 4 : 0) |
                          (open(x, y + 1, z) ? 8 : 0) | (open(x, y, z + 1) ? 16 : 0) | (open(x, y, z - 1) ? 32 : 0);
                voxels.append(static_cast<char>(vis));
                voxels.append(static_cast<char>(255));
                numvoxs++;
                // xlen counts the voxels in each x slab and ylen those in each column at index
                // x*NY+y. Each of the two lists sums to numvoxs.
                xlen[x]++;
                ylen[static_cast<size_t>(x) * NY + y]++;
            }

    // The header is the magic text, the three dimensions, three zero words and the voxel count.
    // The voxel records, xlen and ylen follow.
    QByteArray out("Kvxl");
    put32(out, NX);
    put32(out, NY);
    put32(out, NZ);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put32(out, numvoxs);
    out.append(voxels);
    for (int32_t v : xlen) put32(out, v);
    for (uint16_t v : ylen) put16(out, v);

    QSaveFile f(QString::fromStdString(Path));
    // QSaveFile replaces the target only on commit. A failed open, write or commit leaves any
    // existing file in place and returns false.
    if (!f.open(QIODevice::WriteOnly) || f.write(out) != out.size() || !f.commit()) {
        if (Error) *Error += "Could not write " + Path + ".\n";
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- coordinate list

bool CVX_Object::WriteXYZ(const std::string& Path, std::string* Error) const
{
    std::ostringstream os;
    // Each line gives the raw voxel value, which is not resolved to a record as it is for KV6,
    // followed by the voxel's position.
    os << "MatIndex\tX (m)\tY (m)\tZ (m)\n";
    for (int i = 0; i < Structure.NumVoxels; i++) {
        int v = Structure.Data[i];
        if (v == 0) continue;
        Vec3D<> p = VoxelPosition(i, true);
        os << v << "\t" << p.x << "\t" << p.y << "\t" << p.z << "\n";
    }
    const std::string s = os.str();
    QSaveFile f(QString::fromStdString(Path));
    // Text mode lets the platform translate the line endings.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Text) ||
        f.write(s.data(), static_cast<qint64>(s.size())) != static_cast<qint64>(s.size()) || !f.commit()) {
        if (Error) *Error += "Could not open file. Aborting.\n";
        return false;
    }
    return true;
}
