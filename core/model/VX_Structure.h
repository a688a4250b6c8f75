// The byte voxel array of a document with its FAV colour and link maps, and
// its Structure element's layer encodings (raw, ASCII, base64, zlib).

#ifndef KUBRIX_VX_STRUCTURE_H
#define KUBRIX_VX_STRUCTURE_H

#include <string>
#include <vector>

#include "core/model/Vec3D.h"

class CXmlTree;

// A box of X x Y x Z one-byte voxel values, x fastest, then y, then z
// (i = x + X*(y + Y*z)), plus the per-voxel colour and link maps of the FAV
// format. Owns all its arrays; copies are deep.
//
// The colour map (one byte per channel, 0-255) exists only once something
// gives voxels their own colour (painting, a FAV colour map): an empty or
// sparse workspace costs one byte per site, not thirteen. Readers test
// HasColors(); writers call EnsureColors() first.
class CVX_Structure {
public:
    // Layer encodings of the Structure element, by the number callers pass.
    enum { RAW_DATA = 0, ASCII_READABLE = 1, QT_ZLIB = 2, BASE64 = 3, ZLIB = 4 };

    std::vector<unsigned char> ColorR, ColorG, ColorB;
    std::string ObjectId, ObjectName;
    std::string DataName;
    std::vector<unsigned char> Data;
    std::vector<std::vector<int>> Links;
    int NeighborCount = 0;
    std::string ColorModeName = "none";
    bool HasColorMap = false;
    int X_Voxels = 0, Y_Voxels = 0, Z_Voxels = 0;
    Vec3D<> Origin;
    int NumVoxels = 0;
    bool Allocated = false;

    // Frees everything and, for n > 0, allocates n zero values (and n link
    // lists of Neighbors zeros when Neighbors > 0); no colour map.
    // A failed allocation leaves the structure empty and returns false.
    bool Allocate(int n, int Neighbors = 0, std::string* Error = nullptr);
    // New dimensions, every value 0. Dimensions that are negative or whose
    // product does not fit an int are refused: the structure stays empty and
    // the result is false.
    bool Resize(int X, int Y, int Z, int Neighbors = 0, std::string* Error = nullptr);
    // New dimensions keeping every voxel (value, colour, links) whose
    // coordinates still fit.
    bool ResizeKeep(int X, int Y, int Z, std::string* Error = nullptr);
    void Clear();

    // Whether every voxel has its own colour.
    bool HasColors() const
    {
        return ColorR.size() == Data.size() && ColorG.size() == Data.size() && ColorB.size() == Data.size() &&
               !Data.empty();
    }
    // Makes the colour map (all black) when there is none; false when memory
    // runs out, the structure unchanged.
    bool EnsureColors();

    int IndexOf(int x, int y, int z) const;
    void IndexToXYZ(int i, int* x, int* y, int* z) const;
    Vec3D<int> IndexToXYZ(int i) const;
    int GetValue(int i) const;
    bool SetValue(int i, int v);
    void ReplaceValue(int From, int To, bool Shift);
    bool Contains(int v) const;

    // The largest value ASCII_READABLE can carry in a Latin-1 document.
    static const int kMaxAsciiValue = 207;
    bool AsciiCanHold() const;

    // The Structure element of a TSL tree. Writing ASCII_READABLE with a
    // value it cannot carry writes ZLIB instead and says so in Error.
    // ReadTSL expects the Structure element to be the current one and leaves
    // it, whatever the outcome; missing or too short layers fail before the
    // array is allocated. Layers are read for every version but "0.92".
    void WriteTSL(CXmlTree& Xml, int Compression, std::string* Error = nullptr) const;
    bool ReadTSL(CXmlTree& Xml, const std::string& Version, std::string* Error = nullptr);

    // One layer to and from its text; DecodeLayer gives false unless the
    // text yields exactly Expected bytes.
    static std::string CompressionName(int Compression);
    static std::string EncodeLayer(const unsigned char* Bytes, int Count, int Compression);
    static bool DecodeLayer(const std::string& Text, const std::string& CompressionName, int Expected,
                            std::vector<unsigned char>* Out);
    // Base64 that stops at the first '=' or character outside the alphabet.
    static void Base64Decode(const std::string& Text, std::vector<unsigned char>* Out);
};

#endif
