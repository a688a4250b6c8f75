// CVtuGrid::Write and WritePvd (see VtuWriter.h): the appended binary or
// base64 arrays, optionally zlib-compressed, written through CSafeSave.

#include "core/model/VtuWriter.h"

#include "core/model/SafeSave.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <zlib.h>

// Writes an unstructured grid of hexahedral cells as a VTK XML file with every array in the
// appended section, and a PVD collection that lists such files by time. Callers fill the grid
// through the Add methods, which copy each vector's bytes into a CVtuArray. Write first checks
// every point and cell array and every connectivity index against the grid. It then builds one
// Payload per array, in the order field, point, cell, points, connectivity, offsets, types, and
// computes each block's offset from its encoded size. Last, it writes the XML header, streams the
// blocks in that same order through CSafeSave, and commits.
const char* CVtuOptions::EncodingName(Encoding E) { return E == Base64 ? "base64" : "raw"; }

// Out is left untouched when Name is neither "raw" nor "base64", and the result is then false.
bool CVtuOptions::ParseEncoding(const std::string& Name, Encoding* Out)
{
    if (Name == "raw") *Out = Raw;
    else if (Name == "base64") *Out = Base64;
    else return false;
    return true;
}

// The name written in a DataArray's type attribute; a value outside the enum falls back to
// "UInt8".
const char* CVtuArray::TypeName(Type T)
{
    switch (T) {
    case Float32: return "Float32";
    case Float64: return "Float64";
    case Int32: return "Int32";
    case Int64: return "Int64";
    case UInt8: return "UInt8";
    case String: return "String";
    }
    return "UInt8";
}

// Bytes per component, used by Write to check that an array holds exactly Tuples x Components x
// this many bytes; strings count one byte per character.
size_t CVtuArray::TypeSize(Type T)
{
    switch (T) {
    case Float32:
    case Int32: return 4;
    case Float64:
    case Int64: return 8;
    case UInt8:
    case String: return 1;
    }
    return 1;
}

namespace {

// Components below 1 count as 1, and a trailing partial tuple is dropped: 10 floats with 3
// components give 3 tuples and 36 bytes. The returned reference points into List, so a later
// addition to the same list can invalidate it.
template <class T>
CVtuArray& AddArray(std::vector<CVtuArray>& List, const std::string& Name, CVtuArray::Type Type, int Components,
                    const std::vector<T>& Values)
{
    List.emplace_back();
    CVtuArray& a = List.back();
    a.Name = Name;
    a.DataType = Type;
    a.Components = std::max(1, Components);
    a.Tuples = Values.size() / static_cast<size_t>(a.Components);
    const size_t bytes = a.Tuples * static_cast<size_t>(a.Components) * sizeof(T);
    a.Bytes.resize(bytes);
    if (bytes) std::memcpy(a.Bytes.data(), Values.data(), bytes);
    return a;
}

}  // namespace

// The adders differ only in target list and VTK type; Write later requires cell arrays to have
// NumCells() tuples and point arrays NumPoints() tuples, while field arrays are not checked.
CVtuArray& CVtuGrid::AddCellFloats(const std::string& Name, int Components, const std::vector<float>& Values)
{
    return AddArray(CellData, Name, CVtuArray::Float32, Components, Values);
}
CVtuArray& CVtuGrid::AddCellDoubles(const std::string& Name, int Components, const std::vector<double>& Values)
{
    return AddArray(CellData, Name, CVtuArray::Float64, Components, Values);
}
CVtuArray& CVtuGrid::AddCellInts(const std::string& Name, const std::vector<int32_t>& Values)
{
    return AddArray(CellData, Name, CVtuArray::Int32, 1, Values);
}
CVtuArray& CVtuGrid::AddCellBytes(const std::string& Name, const std::vector<uint8_t>& Values)
{
    return AddArray(CellData, Name, CVtuArray::UInt8, 1, Values);
}
CVtuArray& CVtuGrid::AddPointFloats(const std::string& Name, int Components, const std::vector<float>& Values)
{
    return AddArray(PointData, Name, CVtuArray::Float32, Components, Values);
}
CVtuArray& CVtuGrid::AddFieldDoubles(const std::string& Name, const std::vector<double>& Values)
{
    return AddArray(FieldData, Name, CVtuArray::Float64, 1, Values);
}
// String arrays keep the strings and leave Bytes empty; Write joins them into null-terminated
// bytes, so the tuple count is the string count.
CVtuArray& CVtuGrid::AddFieldStrings(const std::string& Name, const std::vector<std::string>& Values)
{
    FieldData.emplace_back();
    CVtuArray& a = FieldData.back();
    a.Name = Name;
    a.DataType = CVtuArray::String;
    a.Tuples = Values.size();
    a.Strings = Values;
    return a;
}

namespace {

// Text for an XML attribute value.
std::string Escape(const std::string& Text)
{
    std::string s;
    s.reserve(Text.size());
    // Apostrophes pass unchanged, which holds only because every attribute written here is
    // double-quoted; a tab or newline in a name becomes a space.
    for (char c : Text) {
        switch (c) {
        case '&': s += "&amp;"; break;
        case '<': s += "&lt;"; break;
        case '>': s += "&gt;"; break;
        case '"': s += "&quot;"; break;
        default:
            // control characters cannot stand in XML 1.0
            s += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
        }
    }
    return s;
}

// The header of every appended block: one unsigned 64-bit count, in the
// file's (the host's) byte order.
using Header = uint64_t;
constexpr size_t kBlockSize = 32768;  // uncompressed bytes per zlib block, as VTK's own writer uses

// Every started group of three bytes gives four characters, padding included: an 8-byte header
// plus 10 data bytes is 18 bytes, so 24 characters. Plain base64 offsets come from this before
// anything is encoded.
size_t Base64Length(size_t Bytes) { return (Bytes + 2) / 3 * 4; }

// One array of the appended section: its bytes, and, once compressed, the
// exact text or bytes the file holds for it.
struct Payload {
    std::string Tag;  // the DataArray element without its offset and closing
    const unsigned char* Data = nullptr;
    size_t Size = 0;
    std::vector<unsigned char> Own;  // bytes made for the file (strings, cell offsets)
    QByteArray Encoded;              // compressed (and base64) form, when compression is on
    size_t EncodedSize = 0;
};

std::string ArrayTag(const std::string& Name, const char* Type, int Components, size_t Tuples)
{
    std::string t = "<DataArray type=\"" + std::string(Type) + "\"";
    if (!Name.empty()) t += " Name=\"" + Escape(Name) + "\"";
    if (Components > 1) t += " NumberOfComponents=\"" + std::to_string(Components) + "\"";
    t += " NumberOfTuples=\"" + std::to_string(Tuples) + "\" format=\"appended\"";
    return t;
}

// zlib blocks as VTK reads them: the header (block count, block size, size
// of a partial last block or 0, compressed size of every block) and the
// compressed blocks; in base64 the header and the blocks are two encodings.
bool Compress(Payload& P, const CVtuOptions& O)
{
    // The block count rounds up: a size of 70000 gives 3 blocks (32768, 32768, 4464) and head[2] =
    // 4464, while an exact multiple gives head[2] = 0, meaning a full last block. An empty array
    // gives no blocks and a three-word header.
    const size_t blocks = (P.Size + kBlockSize - 1) / kBlockSize;
    std::vector<Header> head(3 + blocks);
    head[0] = blocks;
    head[1] = kBlockSize;
    head[2] = P.Size % kBlockSize;
    QByteArray data;
    // One buffer sized for the worst case of a full block serves every block, since no block
    // exceeds kBlockSize.
    const uLong bound = compressBound(static_cast<uLong>(kBlockSize));
    std::vector<unsigned char> out(bound);
    for (size_t b = 0; b < blocks; ++b) {
        const size_t at = b * kBlockSize, n = std::min(kBlockSize, P.Size - at);
        uLongf len = bound;
        if (compress2(out.data(), &len, P.Data + at, static_cast<uLong>(n), O.Level) != Z_OK) return false;
        head[3 + b] = len;
        data.append(reinterpret_cast<const char*>(out.data()), static_cast<int>(len));
    }
    const QByteArray h(reinterpret_cast<const char*>(head.data()), static_cast<int>(head.size() * sizeof(Header)));
    // In base64 mode the header and the data are encoded separately, so each carries its own
    // padding.
    P.Encoded = O.Encode == CVtuOptions::Base64 ? h.toBase64() + data.toBase64() : h + data;
    return true;
}

class Output {
public:
    explicit Output(CSafeSave& F) : File(F) {}
    void Put(const char* Data, size_t Size)
    {
        // Writes in chunks of at most 1 GiB; once a write fails, Ok stays false and every later
        // Put writes nothing.
        while (Ok && Size > 0) {
            const qint64 n = static_cast<qint64>(std::min<size_t>(Size, size_t(1) << 30));
            Ok = File.Write(Data, static_cast<size_t>(n));
            Data += n;
            Size -= static_cast<size_t>(n);
        }
    }
    void Put(const std::string& s) { Put(s.data(), s.size()); }
    void Put(const QByteArray& b) { Put(b.constData(), static_cast<size_t>(b.size())); }
    bool Ok = true;

private:
    CSafeSave& File;
};

// An uncompressed block: the byte count and the bytes; in base64 one
// encoding of both, made in pieces of a multiple of three bytes.
void PutPlain(Output& Out, const Payload& P, const CVtuOptions& O)
{
    // The count always leads the block; Header is 8 bytes, matching header_type="UInt64" in the
    // file.
    const Header h = P.Size;
    if (O.Encode == CVtuOptions::Raw) {
        Out.Put(reinterpret_cast<const char*>(&h), sizeof h);
        if (P.Size) Out.Put(reinterpret_cast<const char*>(P.Data), P.Size);
        return;
    }
    // 786432 bytes, a multiple of three. The first piece holds the header plus piece - 8 data
    // bytes, later pieces a full piece each, so every piece but the last ends on a three-byte
    // boundary and the joined texts equal one encoding of header and data, of the length
    // Base64Length predicted.
    const size_t piece = 3 * (size_t(1) << 18);
    QByteArray buf;
    buf.reserve(static_cast<int>(piece));
    buf.append(reinterpret_cast<const char*>(&h), sizeof h);
    size_t at = 0;
    // The loop runs at least once even for an empty array, because buf starts out holding the
    // header.
    while (at < P.Size || !buf.isEmpty()) {
        const size_t n = std::min(P.Size - at, piece - static_cast<size_t>(buf.size()));
        buf.append(reinterpret_cast<const char*>(P.Data) + at, static_cast<int>(n));
        at += n;
        Out.Put(buf.toBase64());
        buf.clear();
    }
}

}  // namespace

bool CVtuGrid::Write(const std::string& Path, const CVtuOptions& Options, std::string* Error) const
{
    auto fail = [&](const std::string& m) {
        // Messages are appended to Error, not put in place of its text.
        if (Error) *Error += m;
        return false;
    };
    const size_t nPoints = NumPoints(), nCells = NumCells();
    // All checks come before the file is opened, so a mismatch never leaves a partial file behind.
    for (const std::vector<CVtuArray>* list : {&PointData, &CellData})
        for (const CVtuArray& a : *list)
            if (a.Tuples != (list == &PointData ? nPoints : nCells) ||
                a.Bytes.size() != a.Tuples * static_cast<size_t>(a.Components) * CVtuArray::TypeSize(a.DataType))
                return fail("Array " + a.Name + " does not match the grid.\n");
    for (int64_t c : Connectivity)
        if (c < 0 || static_cast<uint64_t>(c) >= nPoints) return fail("A cell names a point that does not exist.\n");

    try {
        // Point indices and cell offsets fit 32 bits on any grid the
        // program makes; 64 bits only where they must.
        const bool wide = nPoints > static_cast<size_t>(std::numeric_limits<int32_t>::max()) ||
                          Connectivity.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max());
        const char* indexType = wide ? "Int64" : "Int32";

        std::vector<Payload> field, point, cell, pts(1), cells(3);
        auto fromArray = [](const CVtuArray& a) {
            Payload p;
            p.Tag = ArrayTag(a.Name, CVtuArray::TypeName(a.DataType), a.Components, a.Tuples);
            if (a.DataType == CVtuArray::String) {
                for (const std::string& s : a.Strings) {
                    p.Own.insert(p.Own.end(), s.begin(), s.end());
                    p.Own.push_back(0);
                }
                p.Data = p.Own.data();
                p.Size = p.Own.size();
            } else {
                p.Data = a.Bytes.data();
                p.Size = a.Bytes.size();
            }
            return p;
        };
        for (const CVtuArray& a : FieldData) field.push_back(fromArray(a));
        for (const CVtuArray& a : PointData) point.push_back(fromArray(a));
        for (const CVtuArray& a : CellData) cell.push_back(fromArray(a));

        pts[0].Tag = ArrayTag("Points", "Float32", 3, nPoints);
        pts[0].Data = reinterpret_cast<const unsigned char*>(Points.data());
        // The byte count comes from the Points vector itself, three floats per point.
        pts[0].Size = Points.size() * sizeof(float);

        cells[0].Tag = ArrayTag("connectivity", indexType, 1, Connectivity.size());
        cells[1].Tag = ArrayTag("offsets", indexType, 1, nCells);
        cells[2].Tag = ArrayTag("types", "UInt8", 1, nCells);
        auto indices = [&](Payload& p, size_t n, auto value) {
            if (wide) {
                p.Own.resize(n * 8);
                for (size_t i = 0; i < n; ++i) {
                    const int64_t v = value(i);
                    std::memcpy(&p.Own[8 * i], &v, 8);
                }
            } else {
                p.Own.resize(n * 4);
                for (size_t i = 0; i < n; ++i) {
                    const int32_t v = static_cast<int32_t>(value(i));
                    std::memcpy(&p.Own[4 * i], &v, 4);
                }
            }
            p.Data = p.Own.data();
            p.Size = p.Own.size();
        };
        indices(cells[0], Connectivity.size(), [&](size_t i) { return Connectivity[i]; });
        // Each offset marks the end of a cell's entries in connectivity: cell 0 ends at 8, cell 1
        // at 16, so every cell is taken as eight connectivity entries.
        indices(cells[1], nCells, [](size_t i) { return static_cast<int64_t>(8 * (i + 1)); });
        // Every cell gets the same type byte, so all cells are hexahedra.
        cells[2].Own.assign(nCells, 12);  // VTK_HEXAHEDRON
        cells[2].Data = cells[2].Own.data();
        cells[2].Size = nCells;

        // Offsets follow from the sizes: compressed arrays are compressed
        // first, plain ones have a size known in advance.
        size_t offset = 0;
        // Offsets count bytes from just after the underscore that opens the appended data. This
        // loop, the XML sections and the writing loop below all use the order field, point, cell,
        // points, cells; changing one without the others shifts every later offset.
        for (std::vector<Payload>* list : {&field, &point, &cell, &pts, &cells})
            for (Payload& p : *list) {
                if (Options.Compress) {
                    if (!Compress(p, Options)) return fail("Could not compress the data of " + Path + ".\n");
                    p.EncodedSize = static_cast<size_t>(p.Encoded.size());
                } else {
                    // A plain Float32 array of 100 values takes 8 + 400 = 408 bytes in raw mode,
                    // or 544 characters in base64.
                    p.EncodedSize = Options.Encode == CVtuOptions::Base64 ? Base64Length(sizeof(Header) + p.Size)
                                                                          : sizeof(Header) + p.Size;
                }
                p.Tag += " offset=\"" + std::to_string(offset) + "\"/>\n";
                offset += p.EncodedSize;
            }

        std::string xml = "<?xml version=\"1.0\"?>\n<VTKFile type=\"UnstructuredGrid\" version=\"1.0\" byte_order=\"";
        xml += Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? "LittleEndian" : "BigEndian";
        xml += "\" header_type=\"UInt64\"";
        // Without this attribute, readers treat the blocks as uncompressed.
        if (Options.Compress) xml += " compressor=\"vtkZLibDataCompressor\"";
        xml += ">\n  <UnstructuredGrid>\n";
        if (!field.empty()) {
            xml += "    <FieldData>\n";
            for (const Payload& p : field) xml += "      " + p.Tag;
            xml += "    </FieldData>\n";
        }
        xml += "    <Piece NumberOfPoints=\"" + std::to_string(nPoints) + "\" NumberOfCells=\"" +
               std::to_string(nCells) + "\">\n";
        auto section = [&](const char* Name, const std::vector<Payload>& List, const std::string& Scalars,
                           const std::string& Vectors) {
            xml += "      <" + std::string(Name);
            if (!Scalars.empty()) xml += " Scalars=\"" + Escape(Scalars) + "\"";
            if (!Vectors.empty()) xml += " Vectors=\"" + Escape(Vectors) + "\"";
            xml += ">\n";
            for (const Payload& p : List) xml += "        " + p.Tag;
            xml += "      </" + std::string(Name) + ">\n";
        };
        section("PointData", point, std::string(), ActivePointVectors);
        section("CellData", cell, ActiveCellScalars, ActiveCellVectors);
        section("Points", pts, std::string(), std::string());
        section("Cells", cells, std::string(), std::string());
        xml += "    </Piece>\n  </UnstructuredGrid>\n  <AppendedData encoding=\"";
        xml += CVtuOptions::EncodingName(Options.Encode);
        // The underscore marks the start of the appended data; the offsets above count from the
        // byte that follows it.
        xml += "\">\n   _";

        CSafeSave file(Path);
        // Nothing is written when the file cannot be opened; Open fills Error.
        if (!file.Open(Error)) return false;
        Output out(file);
        out.Put(xml);
        for (std::vector<Payload>* list : {&field, &point, &cell, &pts, &cells})
            for (Payload& p : *list) {
                if (Options.Compress) {
                    out.Put(p.Encoded);
                    // Dropping each compressed payload once written lowers peak memory, since all
                    // of them were built before the file was opened.
                    p.Encoded = QByteArray();  // released as it goes
                } else {
                    PutPlain(out, p, Options);
                }
            }
        out.Put(std::string("\n  </AppendedData>\n</VTKFile>\n"));
        // The result of the whole write is that of Commit.
        return file.Commit(Error);
    } catch (const std::bad_alloc&) {
        // Any allocation failure inside the try block ends here, before Commit, with the message
        // added to Error.
        return fail("Insufficient memory. Reduce model size.\n");
    }
}

// One DataSet per pair, time first and the file name escaped; part is always 0, and the document
// is saved in one call.
bool WritePvd(const std::string& Path, const std::vector<std::pair<double, std::string>>& Files, std::string* Error)
{
    std::string xml = "<?xml version=\"1.0\"?>\n<VTKFile type=\"Collection\" version=\"1.0\" byte_order=\"";
    xml += Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? "LittleEndian" : "BigEndian";
    xml += "\">\n  <Collection>\n";
    char t[40];
    for (const auto& f : Files) {
        // every digit, so two steps never share a time
        std::snprintf(t, sizeof t, "%.17g", f.first);
        xml += "    <DataSet timestep=\"" + std::string(t) + "\" part=\"0\" file=\"" + Escape(f.second) + "\"/>\n";
    }
    xml += "  </Collection>\n</VTKFile>\n";
    return SaveWholeFile(Path, xml, Error);
}
