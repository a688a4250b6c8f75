// The VTK XML writer the analyses export through: a hexahedral grid (.vtu)
// with its data arrays, and the .pvd collection that names a time series.

#ifndef KUBRIX_VTUWRITER_H
#define KUBRIX_VTUWRITER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// How the arrays of a VTK XML file are stored: binary in the appended
// section, as raw bytes or as base64 text, each array compressed with zlib
// when Compress is set.
struct CVtuOptions {
    enum Encoding { Raw, Base64 };
    Encoding Encode = Raw;
    bool Compress = false;
    int Level = 1;  // zlib compression level, 1 (fastest) to 9 (smallest)

    // "raw" or "base64", and back; false for any other name.
    static const char* EncodingName(Encoding E);
    static bool ParseEncoding(const std::string& Name, Encoding* Out);
};

// One named data array: Tuples tuples of Components values of one type,
// kept as the bytes the file stores (host byte order), or a list of strings.
struct CVtuArray {
    enum Type { Float32, Float64, Int32, Int64, UInt8, String };
    std::string Name;
    Type DataType = Float32;
    int Components = 1;
    size_t Tuples = 0;
    std::vector<unsigned char> Bytes;
    std::vector<std::string> Strings;

    static const char* TypeName(Type T);
    static size_t TypeSize(Type T);
};

// An unstructured grid of hexahedra as a VTK XML (.vtu) file: points, cells
// given by their eight corners in VTK's order (bottom face counter-clockwise
// seen from above, then the top face above it), point, cell and field data.
class CVtuGrid {
public:
    std::vector<float> Points;           // x y z per point
    std::vector<int64_t> Connectivity;   // 8 point indices per hexahedron
    std::vector<CVtuArray> PointData, CellData, FieldData;

    size_t NumPoints() const { return Points.size() / 3; }
    size_t NumCells() const { return Connectivity.size() / 8; }

    // Adds an array of Components values per point or cell (Values holds
    // Components x tuples values) and returns it.
    CVtuArray& AddCellFloats(const std::string& Name, int Components, const std::vector<float>& Values);
    CVtuArray& AddCellDoubles(const std::string& Name, int Components, const std::vector<double>& Values);
    CVtuArray& AddCellInts(const std::string& Name, const std::vector<int32_t>& Values);
    CVtuArray& AddCellBytes(const std::string& Name, const std::vector<uint8_t>& Values);
    CVtuArray& AddPointFloats(const std::string& Name, int Components, const std::vector<float>& Values);
    CVtuArray& AddFieldStrings(const std::string& Name, const std::vector<std::string>& Values);
    CVtuArray& AddFieldDoubles(const std::string& Name, const std::vector<double>& Values);

    // The array ParaView shows first among the cell and point data.
    std::string ActiveCellScalars, ActiveCellVectors, ActivePointVectors;

    // Writes the file atomically (the previous file survives a failed write).
    // False with a message when it cannot be written.
    bool Write(const std::string& Path, const CVtuOptions& Options, std::string* Error = nullptr) const;
};

// A ParaView collection (.pvd) naming one file per time value; file names
// are written as given (relative to the collection's folder).
bool WritePvd(const std::string& Path, const std::vector<std::pair<double, std::string>>& Files,
              std::string* Error = nullptr);

#endif
