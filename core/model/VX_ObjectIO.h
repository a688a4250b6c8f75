#ifndef KUBRIX_VX_OBJECTIO_H
#define KUBRIX_VX_OBJECTIO_H

// What the document formats of the voxel object (one file each: TSL tree,
// palette files, FAV, KBX, KV6, coordinate list) share. Internal to them.

#include <cstdlib>
#include <string>
#include <vector>

#include "core/model/XmlTree.h"

namespace VxIO {

inline const char* const kTslVersion = "0.94";
inline const char* const kNewerVersion =
    "Attempting to open newer version of TSL file. Results may be unpredictable.\nUpgrade to newest version of Tessela.";
inline const char* const kLayerSize = "Voxel layer data not present or does not match expected size.";
inline const int kMaxPaletteRecords = 256;
// Link lists larger than this are not a lattice neighbourhood; refusing them
// keeps a hostile header from sizing a huge allocation.
inline const int kMaxNeighbors = 64;

inline bool IsNewer(const std::string& Version, double Current = 0.94)
{
    return !Version.empty() && std::atof(Version.c_str()) > Current;
}
// FAV trees carry their own version number (we write 1.0), so comparing it
// with the TSL version would warn on every file we wrote ourselves.
inline const double kFavVersion = 1.0;

// Text of the current element (CDATA or plain text children alike).
inline std::string CurrentText(CXmlTree& X)
{
    if (!X.HasCurrent()) return "";
    return X.ElementStack.last().text().toStdString();
}

// Reads up to Max numbers from successive same-named children of the current
// element, leaving the cursor where it was.
inline void ReadNumberList(CXmlTree& X, const std::string& Tag, int Max, std::vector<double>* Out)
{
    Out->clear();
    int n = 0;
    while (n < Max && X.FindElement(Tag)) {
        double v = 0;
        X.ParseNumber(Tag, CurrentText(X), &v);
        Out->push_back(v);
        if (++n == Max) X.UpElement();
    }
}

// A number that is not finite refuses the document, whatever else was read.
inline bool ReadDocument(const CXmlTree& X, bool Read, std::string* Error) { return X.NumbersOk(Error) && Read; }

template <typename T>
inline void LoadOr(CXmlTree& X, const std::string& Tag, T* Value, T Default)
{
    if (!X.FindLoadElement(Tag, Value)) *Value = Default;
}

inline int HexVal(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

inline void AppendHex2(std::string& s, int v)
{
    static const char* d = "0123456789abcdef";
    v &= 0xff;
    s += d[v >> 4];
    s += d[v & 15];
}

// Parses Path into X, adding the parser's message to Error on failure.
inline bool LoadTree(CXmlTree& X, const std::string& Path, std::string* Error)
{
    std::string err;
    if (!X.LoadFile(Path, &err)) {
        if (Error) *Error += err;
        return false;
    }
    return true;
}

}  // namespace VxIO

#endif
