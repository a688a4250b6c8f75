// The TSL tree of the voxel object: lattice, voxel shape, palette and structure.
#include <algorithm>
#include <memory>

#include "core/model/VX_Object.h"
#include "core/model/VX_ObjectIO.h"
#include "core/model/XmlTree.h"

using namespace VxIO;

void CVX_Object::WriteLatticeXML(CXmlTree& X) const
{
    // The eight lattice fields are written as children of a new Lattice element, and the cursor
    // then returns to the parent.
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
    // Each missing field takes a default: 0.001 for the dimension, 1 for the pitch factors and 0
    // for the offsets. The caller must already have entered the Lattice element.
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
    // FROM_FILE stores only the file name. Other shapes store a name, and any shape other than
    // SPHERE or CYLINDER is written as BOX.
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
    // A File child wins over Vox_Name, and a missing or unknown Vox_Name reads as BOX.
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
    X.NewElement("Palette");
    // Record 0 is never written. On reading, records are appended in document order rather than
    // placed by their ID.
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
        // What follows Display depends on the type: BASIC adds a Mechanical block, STRUCTURE its
        // nested structure with offsets and rotation, DITHER its indices. Any other type writes
        // only its name and display colour.
        switch (M.MatType) {
        case CVX_Material::BASIC: {
            X.NewElement("Mechanical");
            X.Element("MatModel", M.MatModel);
            // Stress-strain points are written only for MDL_DATA, and NumDataPts is the length of
            // the strain list.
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
            // A STRUCTURE record without a structure still writes its offsets and rotation.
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
    // W is reused for every record of the palette, so its lists are emptied here. Fields that a
    // branch below leaves unread carry the previous record's values.
    W.StressData.clear();
    W.StrainData.clear();

    int type = 0;
    // Without MatType the type is inferred from which child is present: Structure, RandIndex1,
    // then TSL or DMF. Each probe steps back up after it finds its element, and nothing found
    // leaves 0.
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
    // Any type outside 0..3 reads as BASIC.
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
        // A STRUCTURE record with no Name ends up with an empty name rather than "Default".
        LoadOr(X, "Name", &W.Name, std::string());
        LoadOr(X, "X_Offset", &W.X_Offset, 0);
        LoadOr(X, "Y_Offset", &W.Y_Offset, 0);
        LoadOr(X, "Z_Offset", &W.Z_Offset, 0);
        LoadOr(X, "StructRotateAxis", &W.StructRotateAxis, 0);
        LoadOr(X, "StructRotateAmount", &W.StructRotateAmount, 0);
        if (X.FindElement("Structure")) {
            W.Structure = std::make_unique<CVX_Structure>();
            // The nested read leaves the Structure element itself however it ends, so no UpElement
            // follows.
            W.Structure->ReadTSL(X, Version, Error);
        }
        break;
    case CVX_Material::EXTERNAL: {
        std::string file;
        X.FindLoadElement("File", &file);
        // The record is kept with whatever else was read; the referenced file is not loaded.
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
        if (X.FindElement("Mechanical")) {
            LoadOr(X, "MatModel", &W.MatModel, 0);
            // A material model outside 0..3 falls back to 0.
            if (W.MatModel < 0 || W.MatModel > 3) W.MatModel = 0;
            if (X.FindElement("SSData")) {
                int n = 0;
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
            // FailModel, when absent, is inferred from the failure values loaded just above. For
            // example, Fail_Stress 0 with Fail_Strain 0.2 gives 1, and anything else gives 0.
            if (!X.FindLoadElement("FailModel", &W.FailModel))
                W.FailModel = (W.Fail_Stress == 0 && W.Fail_Strain != 0) ? 1 : 0;
            // Validation runs only after both lists have been read.
            if (W.MatModel == CVX_Material::MDL_DATA) W.ValidateSSData();
            X.UpElement();
        }
        break;
    }
}

bool CVX_Object::ReadPalette(CXmlTree& X, const std::string& Version, std::string* Error, bool MaterialsOnly)
{
    // The palette is either the current element (a palette file) or a child.
    bool entered = false;
    // The cursor is either already on the Palette element or on its parent; only in the second
    // case is there an element to leave afterwards.
    if (X.CurrentTag() != "Palette") {
        if (!X.FindElement("Palette")) return false;
        entered = true;
    }
    // The size is taken before the reset so that a palette which shrinks can be detected below.
    size_t before = Palette.size();
    if (MaterialsOnly)
        ResetMaterials();
    else
        ResetPalette();

    CVX_Material work;
    bool full = false;
    while (X.FindElement("Material")) {
        // Once 256 records exist, further Material elements are skipped and the limit is reported
        // only once.
        if (static_cast<int>(Palette.size()) >= kMaxPaletteRecords) {
            if (!full && Error) *Error += "Maximum number of materials reached!\n";
            full = true;
            continue;
        }
        ReadMaterialXML(X, work, Version, Error);
        Palette.push_back(work);
    }
    if (entered) X.UpElement();

    if (Palette.size() < before) {
        int m = 0;
        for (int i = 0; i < Structure.NumVoxels; i++) m = std::max(m, static_cast<int>(Structure.Data[i]));
        while (m >= static_cast<int>(Palette.size()) && static_cast<int>(Palette.size()) < kMaxPaletteRecords)
            AddMaterial("AutoGenerated");
    }
    // Only a missing Palette element returns false; a palette with no Material elements still
    // succeeds.
    return true;
}

void CVX_Object::LinkDisplayEntriesToPalette()
{
    // Display entries, FAV materials and FAV geometries are cut back to their first element.
    // Record i then gets one entry with identifier i, its colour, its alpha and MatIndex i.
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
    X.NewElement("TSL");
    // Elements are written in the order lattice, voxel, palette, structure, matching the reads in
    // ReadTSL.
    X.SetAttribute("Version", std::string(kTslVersion));
    WriteLatticeXML(X);
    WriteVoxelXML(X);
    WritePalette(X, Compression, Error);
    Structure.WriteTSL(X, Compression, Error);
    X.UpElement();
}

bool CVX_Object::ReadTSL(CXmlTree& X, bool PaletteOnly, std::string* Error)
{
    Clear();
    std::string version;
    X.GetAttribute("Version", &version);
    // A newer version only adds a warning; reading goes on with the fields known here.
    if (IsNewer(version) && Error) *Error += std::string(kNewerVersion) + "\n";

    if (!PaletteOnly) {
        // The dimension and the BOX shape are set first, so a file lacking either element still
        // gets those values.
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
    // The palette is read even when PaletteOnly is set; only the lattice, voxel and structure are
    // skipped.
    ReadPalette(X, version, Error);
    bool ok = true;
    // The result reflects only the structure read, so a missing Palette element does not refuse
    // the file.
    if (!PaletteOnly && X.FindElement("Structure")) ok = Structure.ReadTSL(X, version, Error);
    // Voxel values mean display entries: give every record its entry so the
    // design resolves to its materials.
    LinkDisplayEntriesToPalette();
    return ok;
}


bool CVX_Object::SaveTSLFile(const std::string& Path, int Compression, std::string* Error) const
{
    CXmlTree X;
    WriteTSL(X, Compression, Error);
    return X.SaveFile(Path, Error);
}
