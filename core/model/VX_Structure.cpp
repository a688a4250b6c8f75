// CVX_Structure (see VX_Structure.h): allocation within memory, resizing that
// keeps voxels, and the layer encoders and decoders of the Structure element.

#include "core/model/VX_Structure.h"

#include <QByteArray>
#include <QString>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <cstring>
#include <new>
#include <unistd.h>

#include "core/model/XmlTree.h"

namespace {

const char* const kNoMemory = "Insufficient memory. Reduce model size.";
const char* const kBadLayer = "Voxel layer data not present or does not match expected size.";

// Bytes one voxel costs: the value and, with a link map, one list of
// Neighbors ints (the colour map comes later, if at all).
size_t BytesPerVoxel(int Neighbors)
{
    size_t b = 1;
    if (Neighbors > 0) b += sizeof(std::vector<int>) + 16 + sizeof(int) * static_cast<size_t>(Neighbors);
    return b;
}

// Zero-filling a vector touches every page, so an allocation larger than the
// memory the system can still give ends in the kernel killing the process
// rather than in bad_alloc. Refuse those up front. Small structures (the
// blocks of structure materials, most designs) skip the check.
bool FitsInMemory(size_t Bytes)
{
    if (Bytes < (size_t(64) << 20)) return true;
    // MemAvailable counts reclaimable cache, which free pages alone do not.
    if (FILE* f = std::fopen("/proc/meminfo", "r")) {
        char line[256];
        unsigned long long kb = 0;
        bool found = false;
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) {
                found = true;
                break;
            }
        std::fclose(f);
        if (found) return Bytes / 1024 < kb;
    }
    long pages = sysconf(_SC_PHYS_PAGES);
    long size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || size <= 0) return true;  // unknown: rely on bad_alloc
    return Bytes / static_cast<size_t>(size) < static_cast<size_t>(pages);
}

// The current element's CDATA sections joined (a writer splits a section
// wherever "]]>" would end it early), else its text ("" when neither).
std::string CurrentText(CXmlTree& Xml)
{
    if (Xml.ElementStack.isEmpty()) return std::string();
    QString cdata, text;
    bool hasCData = false;
    for (QDomNode n = Xml.ElementStack.last().firstChild(); !n.isNull(); n = n.nextSibling()) {
        if (n.isCDATASection()) {
            cdata += n.toCDATASection().data();
            hasCData = true;
        } else if (n.isText()) {
            text += n.toText().data();
        }
    }
    return (hasCData ? cdata : text).toStdString();
}

// Whether the structure element's layers can possibly hold Count bytes each:
// there are Z of them and none is too short for its encoding. Checked
// before the array is allocated, so a header that promises a huge grid
// without the data for it costs nothing.
bool LayersCanHold(CXmlTree& Xml, const std::string& Compression, int Z, long long Count)
{
    QDomElement data = Xml.ElementStack.last().firstChildElement("Data");
    if (data.isNull()) return false;
    int n = 0;
    for (QDomElement l = data.firstChildElement("Layer"); !l.isNull() && n < Z; l = l.nextSiblingElement("Layer")) {
        long long chars = 0;
        for (QDomNode c = l.firstChild(); !c.isNull(); c = c.nextSibling())
            if (c.isText() || c.isCDATASection()) chars += c.nodeValue().size();
        long long most;  // the most bytes this many characters can decode to
        if (Compression == "ASCII_READABLE" || Compression == "RAW_DATA")
            most = chars;
        else if (Compression == "ZLIB" || Compression == "QT_ZLIB")
            most = chars / 4 * 3 * 1100 + 1100;  // deflate packs at most about 1032:1
        else
            most = (chars + 3) / 4 * 3;
        if (most < Count) return false;
        n++;
    }
    return n == Z;
}

// Inflates a zlib stream into exactly Expected bytes; a stream that is longer,
// shorter or corrupt fails without writing past the buffer.
bool InflateExact(const unsigned char* Src, size_t SrcLen, int Expected, std::vector<unsigned char>* Out)
{
    Out->assign(static_cast<size_t>(Expected), 0);
    uLongf destLen = static_cast<uLongf>(Expected);
    // zlib wants a non-null destination even for zero bytes.
    unsigned char dummy = 0;
    Bytef* dest = Expected > 0 ? Out->data() : &dummy;
    int rc = uncompress(dest, &destLen, Src, static_cast<uLong>(SrcLen));
    return rc == Z_OK && destLen == static_cast<uLongf>(Expected);
}

}  // namespace

void CVX_Structure::Clear()
{
    ColorR.clear(); ColorR.shrink_to_fit();
    ColorG.clear(); ColorG.shrink_to_fit();
    ColorB.clear(); ColorB.shrink_to_fit();
    Data.clear(); Data.shrink_to_fit();
    Links.clear(); Links.shrink_to_fit();
    NeighborCount = 0;
    X_Voxels = Y_Voxels = Z_Voxels = 0;
    NumVoxels = 0;
    Allocated = false;
}

bool CVX_Structure::Allocate(int n, int Neighbors, std::string* Error)
{
    int X = X_Voxels, Y = Y_Voxels, Z = Z_Voxels;
    Clear();
    X_Voxels = X; Y_Voxels = Y; Z_Voxels = Z;
    ColorModeName = "none";
    if (n <= 0) return n == 0;
    size_t per = BytesPerVoxel(Neighbors);
    if (static_cast<size_t>(n) > SIZE_MAX / per || !FitsInMemory(static_cast<size_t>(n) * per)) {
        if (Error) *Error += kNoMemory;
        return false;
    }
    try {
        Data.assign(static_cast<size_t>(n), 0);
        if (Neighbors > 0) Links.assign(static_cast<size_t>(n), std::vector<int>(static_cast<size_t>(Neighbors), 0));
    } catch (const std::bad_alloc&) {
        Clear();
        if (Error) *Error += kNoMemory;
        return false;
    }
    NumVoxels = n;
    Allocated = true;
    return true;
}

bool CVX_Structure::Resize(int X, int Y, int Z, int Neighbors, std::string* Error)
{
    DataName.clear();
    long long n = static_cast<long long>(X) * Y;
    if (X < 0 || Y < 0 || Z < 0 || n > INT_MAX || n * Z > INT_MAX) {
        Clear();
        if (Error) *Error += kNoMemory;
        return false;
    }
    X_Voxels = X; Y_Voxels = Y; Z_Voxels = Z;
    if (!Allocate(static_cast<int>(n * Z), Neighbors, Error)) {
        X_Voxels = Y_Voxels = Z_Voxels = 0;
        return false;
    }
    return true;
}

bool CVX_Structure::ResizeKeep(int X, int Y, int Z, std::string* Error)
{
    CVX_Structure old;
    std::swap(old.Data, Data);
    std::swap(old.ColorR, ColorR);
    std::swap(old.ColorG, ColorG);
    std::swap(old.ColorB, ColorB);
    std::swap(old.Links, Links);
    old.X_Voxels = X_Voxels; old.Y_Voxels = Y_Voxels; old.Z_Voxels = Z_Voxels;
    old.NumVoxels = NumVoxels;
    int neighbors = NeighborCount;
    std::string colorMode = ColorModeName;
    // Refused: keep the design as it was rather than lose it.
    auto restore = [&] {
        std::swap(old.Data, Data);
        std::swap(old.ColorR, ColorR);
        std::swap(old.ColorG, ColorG);
        std::swap(old.ColorB, ColorB);
        std::swap(old.Links, Links);
        X_Voxels = old.X_Voxels; Y_Voxels = old.Y_Voxels; Z_Voxels = old.Z_Voxels;
        NumVoxels = old.NumVoxels;
        Allocated = NumVoxels > 0;
        NeighborCount = neighbors;
        ColorModeName = colorMode;
    };
    if (!Resize(X, Y, Z, neighbors, Error)) {
        restore();
        return false;
    }
    NeighborCount = neighbors;
    ColorModeName = colorMode;
    if (old.Data.empty()) return true;
    const bool colors = old.HasColors();
    if (colors && !EnsureColors()) {
        restore();
        if (Error) *Error += kNoMemory;
        return false;
    }
    int cx = std::min(X, old.X_Voxels), cy = std::min(Y, old.Y_Voxels), cz = std::min(Z, old.Z_Voxels);
    bool links = neighbors > 0 && !old.Links.empty();
    for (int z = 0; z < cz; z++)
        for (int y = 0; y < cy; y++)
            for (int x = 0; x < cx; x++) {
                int from = x + old.X_Voxels * (y + old.Y_Voxels * z);
                if (old.Data[from] == 0) continue;
                int to = x + X * (y + Y * z);
                Data[to] = old.Data[from];
                if (colors) {
                    ColorR[to] = old.ColorR[from];
                    ColorG[to] = old.ColorG[from];
                    ColorB[to] = old.ColorB[from];
                }
                if (links) Links[to] = old.Links[from];
            }
    return true;
}

bool CVX_Structure::EnsureColors()
{
    if (HasColors() || Data.empty()) return !Data.empty();
    const size_t n = Data.size();
    if (!FitsInMemory(3 * n)) return false;
    try {
        ColorR.assign(n, 0);
        ColorG.assign(n, 0);
        ColorB.assign(n, 0);
    } catch (const std::bad_alloc&) {
        ColorR.clear(); ColorR.shrink_to_fit();
        ColorG.clear(); ColorG.shrink_to_fit();
        ColorB.clear(); ColorB.shrink_to_fit();
        return false;
    }
    return true;
}

int CVX_Structure::IndexOf(int x, int y, int z) const
{
    if (x < 0 || x >= X_Voxels || y < 0 || y >= Y_Voxels || z < 0 || z >= Z_Voxels) return -1;
    return x + X_Voxels * (y + Y_Voxels * z);
}

void CVX_Structure::IndexToXYZ(int i, int* x, int* y, int* z) const
{
    long long layer = static_cast<long long>(X_Voxels) * Y_Voxels;
    if (i < 0 || i > layer * Z_Voxels || layer <= 0) {
        *x = *y = *z = -1;
        return;
    }
    int zz = static_cast<int>(static_cast<double>(i) / static_cast<double>(layer));
    int yy = static_cast<int>(static_cast<double>(i - layer * zz) / X_Voxels);
    *z = zz;
    *y = yy;
    *x = static_cast<int>(i - static_cast<long long>(X_Voxels) * (static_cast<long long>(Y_Voxels) * zz + yy));
}

Vec3D<int> CVX_Structure::IndexToXYZ(int i) const
{
    Vec3D<int> v;
    IndexToXYZ(i, &v.x, &v.y, &v.z);
    return v;
}

int CVX_Structure::GetValue(int i) const
{
    if (i < 0 || i >= static_cast<int>(Data.size())) return 0;
    return Data[static_cast<size_t>(i)];
}

bool CVX_Structure::SetValue(int i, int v)
{
    if (i < 0 || i >= static_cast<int>(Data.size()) || v < 0 || v > 255) return false;
    Data[static_cast<size_t>(i)] = static_cast<unsigned char>(v);
    return true;
}

void CVX_Structure::ReplaceValue(int From, int To, bool Shift)
{
    for (unsigned char& d : Data) {
        int v = d;
        if (v == From) v = To;
        if (Shift && v > From) v--;
        d = static_cast<unsigned char>(v);
    }
}

bool CVX_Structure::Contains(int v) const
{
    if (v < 0 || v > 255) return false;
    return std::find(Data.begin(), Data.end(), static_cast<unsigned char>(v)) != Data.end();
}

std::string CVX_Structure::CompressionName(int Compression)
{
    switch (Compression) {
    case RAW_DATA: return "RAW_DATA";
    case ASCII_READABLE: return "ASCII_READABLE";
    case QT_ZLIB: return "QT_ZLIB";
    case ZLIB: return "ZLIB";
    default: return "BASE64";
    }
}

std::string CVX_Structure::EncodeLayer(const unsigned char* Bytes, int Count, int Compression)
{
    if (Count < 0) Count = 0;
    const char* src = reinterpret_cast<const char*>(Bytes);
    switch (Compression) {
    case RAW_DATA: return std::string();
    case ASCII_READABLE: {
        // The character '0' + value, as UTF-8 because that is how the XML
        // helper passes text: values up to 79 stay one byte.
        std::string s;
        s.reserve(static_cast<size_t>(Count));
        for (int i = 0; i < Count; i++) {
            unsigned c = 48u + Bytes[i];
            if (c < 0x80) {
                s.push_back(static_cast<char>(c));
            } else {
                s.push_back(static_cast<char>(0xC0 | (c >> 6)));
                s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
            }
        }
        return s;
    }
    case QT_ZLIB:
        return qCompress(QByteArray::fromRawData(src, Count)).toBase64().toStdString();
    case ZLIB: {
        size_t n = static_cast<size_t>(Count);
        // 2n + 10 always holds deflate's output except for tiny inputs, where
        // the stream header alone exceeds it.
        uLongf destLen = static_cast<uLongf>(std::max<size_t>(2 * n + 10, compressBound(static_cast<uLong>(n))));
        std::vector<unsigned char> buf(destLen);
        unsigned char dummy = 0;
        const Bytef* in = n > 0 ? Bytes : &dummy;
        if (compress(buf.data(), &destLen, in, static_cast<uLong>(n)) != Z_OK) return std::string();
        return QByteArray::fromRawData(reinterpret_cast<const char*>(buf.data()), static_cast<int>(destLen))
            .toBase64()
            .toStdString();
    }
    default:
        return QByteArray::fromRawData(src, Count).toBase64().toStdString();
    }
}

void CVX_Structure::Base64Decode(const std::string& Text, std::vector<unsigned char>* Out)
{
    static const struct Table {
        signed char v[256];
        Table()
        {
            std::memset(v, -1, sizeof v);
            const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
            for (int i = 0; i < 64; i++) v[static_cast<unsigned char>(a[i])] = static_cast<signed char>(i);
        }
    } table;
    // Sized once for the longest possible result and trimmed at the end:
    // appending byte by byte costs more than the decoding itself.
    Out->resize(Text.size() / 4 * 3 + 3);
    unsigned char* o = Out->data();
    unsigned acc = 0;
    int k = 0;
    for (char ch : Text) {
        int d = table.v[static_cast<unsigned char>(ch)];
        if (d < 0) break;  // '=' or anything outside the alphabet ends the data
        acc = (acc << 6) | static_cast<unsigned>(d);
        if (++k == 4) {
            *o++ = static_cast<unsigned char>(acc >> 16);
            *o++ = static_cast<unsigned char>(acc >> 8);
            *o++ = static_cast<unsigned char>(acc);
            acc = 0;
            k = 0;
        }
    }
    // A trailing group of k characters carries k - 1 bytes.
    if (k == 2) {
        *o++ = static_cast<unsigned char>(acc >> 4);
    } else if (k == 3) {
        *o++ = static_cast<unsigned char>(acc >> 10);
        *o++ = static_cast<unsigned char>(acc >> 2);
    }
    Out->resize(static_cast<size_t>(o - Out->data()));
}

bool CVX_Structure::DecodeLayer(const std::string& Text, const std::string& Name, int Expected,
                                std::vector<unsigned char>* Out)
{
    if (Expected < 0) return false;
    if (Name == "QT_ZLIB") {
        std::vector<unsigned char> raw;
        Base64Decode(Text, &raw);
        // Qt's form is a big-endian length and a zlib stream. A true layer
        // announces X*Y; inflating ourselves into exactly that many bytes
        // keeps a lying or hostile stream from growing without bound.
        if (raw.size() < 4) return false;
        unsigned long announced = (static_cast<unsigned long>(raw[0]) << 24) | (raw[1] << 16) | (raw[2] << 8) | raw[3];
        if (announced != static_cast<unsigned long>(Expected)) return false;
        return InflateExact(raw.data() + 4, raw.size() - 4, Expected, Out);
    }
    if (Name == "ZLIB") {
        std::vector<unsigned char> raw;
        Base64Decode(Text, &raw);
        return InflateExact(raw.data(), raw.size(), Expected, Out);
    }
    if (Name == "ASCII_READABLE") {
        QString s = QString::fromStdString(Text);
        if (s.size() != Expected) return false;
        Out->resize(static_cast<size_t>(Expected));
        const QChar* c = s.constData();
        for (int i = 0; i < Expected; i++) (*Out)[static_cast<size_t>(i)] = static_cast<unsigned char>(c[i].unicode() - '0');
        return true;
    }
    if (Name == "RAW_DATA") {
        QByteArray b = QString::fromStdString(Text).toLatin1();
        if (b.size() != Expected) return false;
        Out->assign(b.constBegin(), b.constEnd());
        return true;
    }
    Base64Decode(Text, Out);
    return Out->size() == static_cast<size_t>(Expected);
}

namespace {

// A layer's text as CDATA sections: "]]>" would close a section early, so the
// text is cut between "]]" and ">" into consecutive sections.
void LayerElement(CXmlTree& Xml, const std::string& Text)
{
    Xml.NewElement("Layer");
    size_t from = 0;
    for (size_t at = Text.find("]]>"); at != std::string::npos; at = Text.find("]]>", at + 1)) {
        Xml.ElementStack.last().appendChild(
            Xml.Doc.createCDATASection(QString::fromStdString(Text.substr(from, at + 2 - from))));
        from = at + 2;
    }
    Xml.ElementStack.last().appendChild(Xml.Doc.createCDATASection(QString::fromStdString(Text.substr(from))));
    Xml.UpElement();
}

}  // namespace

bool CVX_Structure::AsciiCanHold() const
{
    return std::none_of(Data.begin(), Data.end(), [](unsigned char v) { return v > kMaxAsciiValue; });
}

void CVX_Structure::WriteTSL(CXmlTree& Xml, int Compression, std::string* Error) const
{
    // Documents are Latin-1: '0' + value is a character only up to 207.
    // Rather than write values that come back different, the structure is
    // written in the lossless default encoding.
    if (Compression == ASCII_READABLE && !AsciiCanHold()) {
        Compression = ZLIB;
        if (Error)
            *Error += "Voxel values above " + std::to_string(kMaxAsciiValue) +
                      " cannot be written as ASCII_READABLE: the structure was written as ZLIB instead.\n";
    }
    Xml.NewElement("Structure");
    Xml.SetAttribute("Compression", CompressionName(Compression));
    Xml.Element("X_Voxels", X_Voxels);
    Xml.Element("Y_Voxels", Y_Voxels);
    Xml.Element("Z_Voxels", Z_Voxels);
    if (Compression == RAW_DATA && Error)
        *Error += "Raw data version of TSL is deprecated. Please select another type.";
    Xml.NewElement("Data");
    const long long layer = static_cast<long long>(X_Voxels) * Y_Voxels;
    const bool whole = Allocated && layer * Z_Voxels == static_cast<long long>(Data.size());
    std::vector<unsigned char> zeros;
    for (int z = 0; z < Z_Voxels; z++) {
        const unsigned char* p = nullptr;
        if (whole) {
            p = Data.data() + layer * z;
        } else {
            // Dimensions without data write zero layers of the right size.
            zeros.assign(static_cast<size_t>(layer), 0);
            p = zeros.data();
        }
        LayerElement(Xml, EncodeLayer(p, static_cast<int>(layer), Compression));
    }
    Xml.UpElement();
    Xml.UpElement();
}

bool CVX_Structure::ReadTSL(CXmlTree& Xml, const std::string& Version, std::string* Error)
{
    // Leave the Structure element however the read ends.
    const int depth = Xml.ElementStack.size() > 0 ? Xml.ElementStack.size() - 1 : 0;
    auto leave = [&Xml, depth](bool ok) {
        while (Xml.ElementStack.size() > depth) Xml.UpElement();
        return ok;
    };
    // Names the version when the layers of a document of another version
    // than ours cannot be read, so the user knows why.
    auto fail = [&](const char* Message) {
        if (Error) {
            *Error += Message;
            if (!Version.empty() && Version != "0.93" && Version != "0.94")
                *Error += " (TSL version " + Version + ")";
        }
        return leave(false);
    };

    std::string compression;
    Xml.GetAttribute("Compression", &compression);
    int X = 1, Y = 1, Z = 1;
    Xml.FindLoadInteger("X_Voxels", &X, 0);
    Xml.FindLoadInteger("Y_Voxels", &Y, 0);
    Xml.FindLoadInteger("Z_Voxels", &Z, 0);
    // a size that is not a count is reported as such by the caller
    if (!Xml.NumberFault().empty()) return leave(false);

    if (Version == "0.92") {
        if (!Resize(X, Y, Z, 0, Error)) return leave(false);
        // One string of raw character codes for the whole array.
        std::string text;
        Xml.FindLoadElement("Data", &text);
        QString s = QString::fromStdString(text);
        int n = 0;
        for (int c = 0; c < s.size() && n < NumVoxels; c++) {
            ushort u = s[c].unicode();
            if (u == '\n' || u == '\r') continue;
            Data[static_cast<size_t>(n++)] = static_cast<unsigned char>(u);
        }
        return leave(true);
    }

    // Every other version stores layers; those newer than ours are read
    // with the encodings we know, and fail on any other.
    static const char* const known[] = {"", "RAW_DATA", "ASCII_READABLE", "QT_ZLIB", "BASE64", "ZLIB"};
    const bool newer = !Version.empty() && std::atof(Version.c_str()) > 0.94;
    if (newer && std::find(std::begin(known), std::end(known), compression) == std::end(known))
        return fail(("Unknown voxel layer encoding " + compression + ".").c_str());

    const long long layer = static_cast<long long>(X) * Y;
    if (X < 0 || Y < 0 || Z < 0 || layer > INT_MAX || layer * Z > INT_MAX) {
        Clear();
        if (Error) *Error += kNoMemory;
        return leave(false);
    }
    if (layer * Z > 0 && !LayersCanHold(Xml, compression, Z, layer)) {
        Clear();
        return fail(kBadLayer);
    }
    if (!Resize(X, Y, Z, 0, Error)) return leave(false);
    if (NumVoxels == 0) return leave(true);
    if (!Xml.FindElement("Data")) return fail(kBadLayer);
    std::vector<unsigned char> buf;
    for (int z = 0; z < Z; z++) {
        if (!Xml.FindElement("Layer") || Xml.NameStack.last() != "Layer" ||
            !DecodeLayer(CurrentText(Xml), compression, static_cast<int>(layer), &buf))
            return fail(kBadLayer);
        std::memcpy(Data.data() + static_cast<size_t>(layer) * z, buf.data(), static_cast<size_t>(layer));
    }
    return leave(true);
}
