// The one table of the file formats: which extensions hold what, which
// functions read and write them, and the filter each file dialog shows. The
// window, the command line and the Python module all choose through it, so
// they agree on what a file name means.
#ifndef KUBRIX_FORMATS_H
#define KUBRIX_FORMATS_H

#include <string>
#include <vector>

#include "core/model/VX_Structure.h"

class CMesh;
class CVX_Environment;
class CVX_Object;
class CVX_Sim;

// What a file of the format holds.
enum class FileContent {
    Design,      // a voxel design the document reads and writes
    Palette,     // the materials of a design
    Mesh,        // a triangle mesh (imported, or a design exported as one)
    Conditions,  // the boundary conditions of a design
    Analysis,    // a design with its conditions and simulator settings
    Export,      // a design written for other programs, never read back
};

// How a design is written where the format leaves a choice.
struct CDesignWrite {
    int Compression = CVX_Structure::ZLIB;        // the encoding of the voxel data
    double MetresPerUnit = 1.0;                   // STL: the unit of the coordinates
    std::vector<std::string>* Written = nullptr;  // STL: receives every file written
};

struct CFileFormat {
    // Lower case, without the dot; the first is the one written, the others
    // are read as the same format.
    std::vector<std::string> Extensions;
    FileContent Holds;
    // The file dialogs' filters; null where no dialog asks for the format.
    const char* OpenFilter;
    const char* SaveFilter;
    // Null where the format is not read or written that way. Every function
    // appends its messages to Error and reports success.
    bool (*ReadDesign)(CVX_Object& Obj, const std::string& Path, std::string* Error);
    bool (*WriteDesign)(const CVX_Object& Obj, const std::string& Path, const CDesignWrite& How,
                        std::string* Error);
    bool (*ReadPalette)(CVX_Object& Obj, const std::string& Path, std::string* Error);
    bool (*ReadMesh)(CMesh& Mesh, const std::string& Path, std::string* Error);
    bool (*WriteMesh)(const CMesh& Mesh, const std::string& Path, std::string* Error);
    bool (*ReadConditions)(CVX_Environment& Env, const std::string& Path, std::string* Error);
    bool (*WriteConditions)(const CVX_Environment& Env, const std::string& Path, std::string* Error);
    // The simulator reads into its Environment and that environment's object.
    bool (*ReadAnalysis)(CVX_Sim& Sim, const std::string& Path, std::string* Error);
    bool (*WriteAnalysis)(CVX_Sim& Sim, const std::string& Path, std::string* Error);

    bool Has(const std::string& Ext) const;
    // "*.tsa *.dazuv": the patterns of every extension.
    std::string Patterns() const;
};

// Every format, in the order the messages list them.
const std::vector<CFileFormat>& FileFormats();

// The format of an extension (lower case, no dot), or null.
const CFileFormat* FindFormat(const std::string& Ext);

// The format written under the extension (its first one), or null: the
// others are read only.
const CFileFormat* WrittenFormat(const std::string& Ext);

// Lower-case extension of a path, without the dot.
std::string FileExtension(const std::string& Path);

// The extensions a design is read from, ".kbx, .tsl, .fav or .xml", and
// written to (the first of each format), for the messages that refuse others.
std::string ReadableDesignTypes();
std::string WritableDesignTypes();

// The window's filter for opening any document: designs and analyses
// together, then each kind alone.
std::string DocumentOpenFilter();

#endif
