// KBX, the document of New, Open and Save: a FAV tree, the property records
// and the lattice; and the opening of any document by its root element.
#include <cmath>
#include <sstream>
#include <utility>

#include "core/model/VX_Object.h"
#include "core/model/VX_ObjectIO.h"
#include "core/model/XmlTree.h"

using namespace VxIO;

void CVX_Object::WriteKBX(CXmlTree& X, int Compression, std::string* Error) const
{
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
    bool inFav = X.FindElement("fav");
    std::vector<bool> hadMatIndex;
    bool ok = ReadFAV(X, false, Error, &hadMatIndex);
    if (inFav) X.UpElement();
    ResetMaterials();
    ReadPalette(X, "", Error, true);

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
        bool had = k - 1 < hadMatIndex.size() && hadMatIndex[k - 1];
        if (had && D.MatIndex >= 0 && D.MatIndex < n) continue;
        D.MatIndex = (D.Id >= 1 && D.Id < n) ? D.Id : (n > 1 ? 1 : 0);
    }
    return ok;
}


bool CVX_Object::SaveKBXFile(const std::string& Path, int Compression, std::string* Error) const
{
    CXmlTree X;
    WriteKBX(X, Compression, Error);
    return X.SaveFile(Path, Error);
}


bool CVX_Object::OpenFile(const std::string& Path, std::string* Error)
{
    CXmlTree X;
    // Parse first: a file that is not XML leaves the document as it was.
    if (!LoadTree(X, Path, Error)) return false;
    std::string root = X.CurrentTag();
    if (root == "TSL") return ReadDocument(X, ReadTSL(X, false, Error), Error) && LatticeSound(Error);
    if (root == "fav") return ReadDocument(X, ReadFAV(X, false, Error), Error) && LatticeSound(Error);
    if (root == "KBX") return ReadDocument(X, ReadKBX(X, Error), Error) && LatticeSound(Error);
    if (Error) *Error += "Unrecognised document: root element " + root + ".\n";
    return false;
}

bool CVX_Object::LatticeSound(std::string* Error) const
{
    if (Structure.X_Voxels <= 0 || Structure.Y_Voxels <= 0 || Structure.Z_Voxels <= 0) return true;
    const std::pair<const char*, double> values[] = {{"Lattice_Dim", Lattice.Lattice_Dim},
                                                     {"X_Dim_Adj", Lattice.X_Dim_Adj},
                                                     {"Y_Dim_Adj", Lattice.Y_Dim_Adj},
                                                     {"Z_Dim_Adj", Lattice.Z_Dim_Adj}};
    for (const auto& v : values) {
        if (v.second > 0 && std::isfinite(v.second)) continue;
        if (Error) {
            std::ostringstream os;
            os << v.first << " " << v.second
               << " is out of range: the lattice dimension and the pitch factors must be greater than 0.\n";
            *Error += os.str();
        }
        return false;
    }
    return true;
}
