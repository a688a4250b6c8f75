// Palette files: the TSL Palette element alone.
#include "core/model/VX_Object.h"
#include "core/model/VX_ObjectIO.h"
#include "core/model/XmlTree.h"

using namespace VxIO;

bool CVX_Object::SavePalette(const std::string& Path, std::string* Error) const
{
    CXmlTree X;
    // The palette is always written with ZLIB, whatever encoding the caller uses elsewhere; this
    // setting reaches only the structures that structure materials carry.
    WritePalette(X, CVX_Structure::ZLIB, Error);
    return X.SaveFile(Path, Error);
}

bool CVX_Object::LoadPalette(const std::string& Path, std::string* Error, bool LinkEntries)
{
    CXmlTree X;
    if (!X.LoadFile(Path, Error)) return false;
    // A parse failure or a number that is not finite refuses the file; only then are display
    // entries rebuilt from the records.
    if (!ReadDocument(X, ReadPalette(X, "", Error), Error)) return false;
    if (LinkEntries) LinkDisplayEntriesToPalette();
    return true;
}
