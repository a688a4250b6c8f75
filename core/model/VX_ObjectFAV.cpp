// The FAV interchange format: palette records, voxel definitions and the voxel,
// colour and link maps of one object.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/model/VX_Object.h"
#include "core/model/VX_ObjectIO.h"
#include "core/model/XmlTree.h"

using namespace VxIO;

// Builds the whole FAV tree from the document. The Compression argument is not used: every map is
// written as uncompressed hex text. Each NewElement is paired with an UpElement, so the cursor
// ends where it started.
void CVX_Object::WriteFAV(CXmlTree& X, int /*Compression*/) const
{
    X.NewElement("fav");
    X.SetAttribute("version", std::string("1.0"));

    // The metadata element appears only when at least one of the three texts is set, and then all
    // three children are written, empty ones included.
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
        // Records with identifier 0 are never written, here or for material infos and display
        // entries below.
        if (G.Id == 0) continue;
        X.NewElement("geometry");
        X.SetAttribute("id", G.Id);
        X.SetAttribute("name", G.Name);
        // Known shapes write their fixed keyword. Any other shape writes the ShapeName it was read
        // with, so a shape keyword this program does not know survives a read and a write.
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
        // The iso_standard and product_info groups are written only when one of their fields is
        // set. ReadFAV treats both groups as optional.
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

    // Each display entry becomes one voxel definition: its geometry identifier, its material_info
    // references, its colour and its linked property record.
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
        // Channels are stored as whole numbers from 0 to 255 and truncated. A channel of 0.5 gives
        // static_cast<int>(127.5) = 127, which reads back as 127/255 ≈ 0.498.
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
    // An empty object identifier or name falls back to "1" or "test fav", so the object element
    // always carries both attributes.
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
    // Example: Lattice_Dim 0.001 with Y_Dim_Adj 2 writes x 0.001 and y 0.002. ReadFAV divides y by
    // x again and recovers the factor 2.
    X.Element("x", Lattice.Lattice_Dim * Lattice.X_Dim_Adj);
    X.Element("y", Lattice.Lattice_Dim * Lattice.Y_Dim_Adj);
    X.Element("z", Lattice.Lattice_Dim * Lattice.Z_Dim_Adj);
    X.UpElement();
    X.UpElement();  // grid

    X.NewElement("structure");
    // With i = x + X*(y + Y*z), slice z is the contiguous index range [z*layer, (z+1)*layer). That
    // is why each layer is one run of Data.
    const int layer = S.X_Voxels * S.Y_Voxels;
    X.NewElement("voxel_map");
    X.SetAttribute("compression", std::string("none"));
    X.SetAttribute("bit_per_voxel", 8);
    std::string text;
    // There is one layer element per z slice, with two hex digits per voxel value. Without
    // allocated data the voxel_map element is written with no layers.
    for (int z = 0; z < S.Z_Voxels && S.Allocated; z++) {
        text.clear();
        text.reserve(2 * layer);
        for (int i = z * layer; i < (z + 1) * layer; i++) AppendHex2(text, S.Data[i]);
        X.Element("layer", text, true);
    }
    X.UpElement();
    // Colours are written only for filled voxels (value nonzero), six hex digits each, so an empty
    // slice gives an empty layer text. The reader relies on this, since it consumes no text for
    // empty voxels.
    if (S.ColorModeName == "RGB" && S.Allocated && S.HasColors()) {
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
    // Every filled voxel takes exactly 2*NeighborCount hex digits. Where its link list is absent
    // or short, the missing entries are written as 0.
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

// Replaces the document. It is cleared and given the default palette before anything is read, so
// the earlier content is gone whatever the result. Palette records and voxel definitions are kept
// even when the structure read fails and false is returned.
bool CVX_Object::ReadFAV(CXmlTree& X, bool PaletteOnly, std::string* Error, std::vector<bool>* HadMatIndex)
{
    Clear();
    LoadDefaultPalette();
    // When given, HadMatIndex receives one flag per voxel definition read, telling whether it
    // carried a MatIndex child. A non-null pointer also skips the relinking of out-of-range links
    // at the end.
    if (HadMatIndex) HadMatIndex->clear();

    std::string version;
    X.GetAttribute("version", &version);
    // A newer version only adds a warning to Error; reading goes on.
    if (IsNewer(version, kFavVersion) && Error) *Error += std::string(kNewerVersion) + "\n";

    if (X.FindElement("metadata")) {
        X.FindLoadElement("title", &MetaTitle);
        X.FindLoadElement("author", &MetaAuthor);
        X.FindLoadElement("license", &MetaLicense);
        X.UpElement();
    }

    if (X.FindElement("palette")) {
        while (X.FindElement("geometry")) {
            CVX_FavGeometry G;
            X.GetAttribute("id", &G.Id);
            X.GetAttribute("name", &G.Name);
            std::string shape;
            if (X.FindLoadElement("shape", &shape)) {
                G.ShapeName = shape;
                // Only "cube" and "sphere" set Shape. Every shape text is also kept in ShapeName.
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
        // Once kMaxPaletteRecords definitions are held, further voxel elements add nothing.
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
            // Each definition keeps at most 256 material_info references; the surplus is dropped.
            if (D.MaterialInfo.size() < 256) D.MaterialInfo.push_back(R);
        }
        D.NumMaterialInfo = static_cast<int>(D.MaterialInfo.size());
        // Without a MatIndex child, the entry links to property record 1, and had records which of
        // the two cases applied.
        D.MatIndex = 1;
        bool had = X.FindLoadElement("MatIndex", &D.MatIndex);
        if (HadMatIndex) HadMatIndex->push_back(had);
        if (X.FindElement("display")) {
            int r = 0, g = 0, b = 0, a = 0;
            X.FindLoadElement("r", &r);
            X.FindLoadElement("g", &g);
            X.FindLoadElement("b", &b);
            X.FindLoadElement("a", &a);
            // Channels return to the range 0..1. For example, 255 gives 1.0 and 128 gives about
            // 0.502.
            D.R = r / 255.0f;
            D.G = g / 255.0f;
            D.B = b / 255.0f;
            D.A = a / 255.0f;
            X.UpElement();
        } else {
            // Without a display element, identifiers 1 to 6 get fixed pure colours. Other
            // identifiers get a colour from std::rand, which can differ between reads of the same
            // file. Alpha is always 1 on this path.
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

    // A palette-only read stops here with a box voxel of unit squeeze. The lattice and the voxel
    // array stay as Clear left them.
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
            // The grid resets the lattice dimension to 1 and the offsets to 0. Without a unit
            // element the pitch factors keep whatever Clear gave them.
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
                // Zero, negative, NaN or infinite pitches become 1; the !(v > 0) test also catches
                // NaN. Example: x 0.002, y 0.004, z 0.002 gives Lattice_Dim 0.002, Y_Dim_Adj 2 and
                // Z_Dim_Adj 1.
                for (double& v : u)
                    if (!(v > 0) || !std::isfinite(v)) v = 1.0;
                Lattice.Lattice_Dim = u[0];
                Lattice.X_Dim_Adj = 1.0;
                Lattice.Y_Dim_Adj = u[1] / u[0];
                Lattice.Z_Dim_Adj = u[2] / u[0];
                X.UpElement();
            }
            if (X.FindElement("dimension")) {
                // A size that is not a whole number refuses the document
                // rather than reading as some other size.
                if (!X.FindLoadInteger("x", &dx, 0)) dx = 1;
                // An axis whose value FindLoadInteger does not deliver counts as 1. The
                // NumberFault check below is what refuses the document.
                if (!X.FindLoadInteger("y", &dy, 0)) dy = 1;
                if (!X.FindLoadInteger("z", &dz, 0)) dz = 1;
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
        // Because of the short circuit, a recorded number fault skips ReadFavStructure entirely.
        // The origin is stored either way.
        ok = X.NumberFault().empty() && ReadFavStructure(X, dx, dy, dz, Error);
        Structure.Origin = origin;
        X.UpElement();  // object
    }

    // A capitalised Voxel element, if present, carries this program's voxel shape. Otherwise the
    // shape is a box with unit squeeze, as on the palette-only path.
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
    // A colour map in the file switches the view to colour mode (0).
    if (Structure.HasColorMap) ColorMode = 0;
    return ok;
}

// The structure element of a FAV object: voxel map, colour map, link map.
bool CVX_Object::ReadFavStructure(CXmlTree& X, int dx, int dy, int dz, std::string* Error)
{
    // Every path pairs each FindElement with an UpElement, so the cursor returns to the object
    // level. Without a structure element the workspace is still sized dx by dy by dz, with no
    // neighbours, but the read fails.
    if (!X.FindElement("structure")) {
        Structure.Resize(dx, dy, dz, 0, Error);
        if (Error) *Error += "error: no voxel data here\n";
        return false;
    }
    int neighbors = 0;
    // The link_map element is looked up first for its neighbour count, because the Resize calls
    // below need it.
    if (X.FindElement("link_map")) {
        X.GetAttribute("neighbors", &neighbors);
        X.UpElement();
    }
    // A count outside 0..kMaxNeighbors is reported and read as 0.
    if (neighbors < 0 || neighbors > kMaxNeighbors) {
        if (Error) *Error += "Unsupported link map neighbour count.\n";
        neighbors = 0;
    }

    bool ok = true;
    if (!X.FindElement("voxel_map")) {
        if (Error) *Error += "error: no voxel data here\n";
        Structure.Resize(dx, dy, dz, neighbors, Error);
        Structure.NeighborCount = neighbors;
        X.UpElement();
        return false;
    }
    std::string compression;
    int bits = 8;
    X.GetAttribute("compression", &compression);
    X.GetAttribute("bit_per_voxel", &bits);
    // Uncompressed text at 4 bits per voxel uses one hex digit per value, and at 8 bits two. Any
    // other combination of compression and bit width is read as raw bytes, one character per
    // voxel.
    const bool hex4 = compression == "none" && bits == 4;
    const bool hex8 = compression == "none" && bits == 8;

    // Every layer must give X*Y values, so the layer texts bound the size
    // before anything is allocated: a header alone cannot ask for gigabytes.
    std::vector<std::string> layers;
    long long totalChars = 0;
    // At most dz layer texts are collected; any layer elements after those are not looked at.
    while (static_cast<int>(layers.size()) < dz && X.FindElement("layer")) {
        layers.push_back(CurrentText(X));
        totalChars += static_cast<long long>(layers.back().size());
        if (static_cast<int>(layers.size()) == dz) X.UpElement();
    }
    long long need = static_cast<long long>(dx) * dy * dz;
    long long perValue = hex8 ? 2 : 1;
    // A dimension of 0 is an empty workspace, which the writers store too.
    if (dx < 0 || dy < 0 || dz < 0 || need > totalChars / perValue + 1) {
        if (Error) *Error += kLayerSize;
        X.UpElement();  // voxel_map
        X.UpElement();  // structure
        Structure.Clear();
        return false;
    }
    // A failed Resize ends the read. Only the cursor is moved back out of voxel_map and structure
    // here.
    if (!Structure.Resize(dx, dy, dz, neighbors, Error)) {
        X.UpElement();
        X.UpElement();
        return false;
    }
    Structure.NeighborCount = neighbors;

    const int layerSize = dx * dy;
    // Each layer must hold exactly X*Y values. For a 4×3 slice at 8 bits that is 24 characters,
    // and the pair "1F" gives 1*16 + 15 = 31. A missing, short or long layer stops the loop, and
    // the layers already decoded stay in the array.
    for (int z = 0; z < dz && ok; z++) {
        const std::string& t = z < static_cast<int>(layers.size()) ? layers[z] : std::string();
        unsigned char* dst = Structure.Data.data() + static_cast<size_t>(z) * layerSize;
        if (hex4) {
            if (static_cast<int>(t.size()) != layerSize) { ok = false; break; }
            for (int i = 0; i < layerSize; i++) dst[i] = static_cast<unsigned char>(HexVal(t[i]));
        } else if (hex8) {
            if (static_cast<long long>(t.size()) != 2LL * layerSize) { ok = false; break; }
            for (int i = 0; i < layerSize; i++)
                dst[i] = static_cast<unsigned char>(HexVal(t[2 * i]) * 16 + HexVal(t[2 * i + 1]));
        } else {
            if (static_cast<int>(t.size()) != layerSize) { ok = false; break; }
            if (layerSize > 0) std::memcpy(dst, t.data(), layerSize);
        }
    }
    X.UpElement();  // voxel_map
    if (!ok) {
        if (Error) *Error += kLayerSize;
        X.UpElement();  // structure
        return false;
    }

    // Any color_map element marks HasColorMap, which switches ReadFAV to the colour view. Only the
    // RGB mode is decoded, into colour arrays that EnsureColors provides.
    if (X.FindElement("color_map")) {
        Structure.HasColorMap = true;
        X.GetAttribute("color_mode", &Structure.ColorModeName);
        const bool rgb = Structure.ColorModeName == "RGB";
        if (rgb && !Structure.Data.empty() && !Structure.EnsureColors()) {
            if (Error) *Error += "Insufficient memory. Reduce model size.";
            X.UpElement();  // color_map
            X.UpElement();  // structure
            return false;
        }
        int z = 0;
        while (X.FindElement("layer")) {
            if (z < dz && rgb) {
                std::string t = CurrentText(X);
                size_t pos = 0;
                int base = z * layerSize;
                // As the writer produced it, each filled voxel consumes six hex digits and empty
                // voxels consume none. A text that runs short leaves the remaining colours unset.
                // Layers past dz are counted but skipped.
                for (int i = base; i < base + layerSize && pos + 6 <= t.size(); i++) {
                    if (Structure.Data[i] == 0) continue;
                    Structure.ColorR[i] = static_cast<unsigned char>(HexVal(t[pos]) * 16 + HexVal(t[pos + 1]));
                    Structure.ColorG[i] = static_cast<unsigned char>(HexVal(t[pos + 2]) * 16 + HexVal(t[pos + 3]));
                    Structure.ColorB[i] = static_cast<unsigned char>(HexVal(t[pos + 4]) * 16 + HexVal(t[pos + 5]));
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


bool CVX_Object::SaveFAVFile(const std::string& Path, int Compression, std::string* Error) const
{
    // The tree is built in memory first, so the file is touched only by SaveFile.
    CXmlTree X;
    WriteFAV(X, Compression);
    return X.SaveFile(Path, Error);
}


// Accepts a KBX or FAV root and refuses any other with a message naming it. Success needs the
// read, ReadDocument and LatticeSound all to pass. The && order means LatticeSound runs only after
// a successful read.
bool CVX_Object::ImportFAVFile(const std::string& Path, std::string* Error)
{
    CXmlTree X;
    if (!LoadTree(X, Path, Error)) return false;
    const std::string root = X.CurrentTag();
    if (root == "KBX") return ReadDocument(X, ReadKBX(X, Error), Error) && LatticeSound(Error);
    if (root == "fav") return ReadDocument(X, ReadFAV(X, false, Error), Error) && LatticeSound(Error);
    if (Error) *Error += "Unrecognised document: root element " + root + ".\n";
    return false;
}
