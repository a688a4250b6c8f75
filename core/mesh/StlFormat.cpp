// STL files, binary and ASCII: the reader beside the writer. A binary file
// is read in parts on several threads; the corners are welded once, in order,
// so the mesh never depends on the number of threads.
#include "core/mesh/StlFormat.h"

#include "core/mesh/Mesh.h"
#include "core/mesh/PartSplit.h"
#include "core/parallel/RunParts.h"
#include "core/mesh/Tokenizer.h"
#include "core/model/SafeSave.h"

#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace {

void AppendError(std::string* Error, const std::string& Message)
{
    if (Error) *Error += Message;
}

// Little-endian helpers, independent of the host byte order.
uint32_t ReadU32(const unsigned char* b)
{
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
           (static_cast<uint32_t>(b[3]) << 24);
}
void PutU32(unsigned char* b, uint32_t u)
{
    b[0] = static_cast<unsigned char>(u);
    b[1] = static_cast<unsigned char>(u >> 8);
    b[2] = static_cast<unsigned char>(u >> 16);
    b[3] = static_cast<unsigned char>(u >> 24);
}
void PutF32(unsigned char* b, double v)
{
    float f = static_cast<float>(v);
    uint32_t u;
    std::memcpy(&u, &f, 4);
    PutU32(b, u);
}

// File size by seeking; -1 when unknown.
long long FileSize(FILE* f)
{
    if (std::fseek(f, 0, SEEK_END) != 0) return -1;
    long long size = std::ftell(f);
    if (std::fseek(f, 0, SEEK_SET) != 0) return -1;
    return size;
}

// "%13e", formatted without the C locale so a decimal comma never appears.
void AppendSci(std::string* Out, double v)
{
    char buf[64];
    std::to_chars_result r = std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::scientific, 6);
    size_t n = static_cast<size_t>(r.ptr - buf);
    if (n < 13) Out->append(13 - n, ' ');
    Out->append(buf, n);
}

// Empties the mesh and opens the file for reading; null (with a message) when
// it cannot be opened.
FILE* StartLoad(const std::string& Path, CMesh* Mesh, std::string* Error)
{
    Mesh->Facets.clear();
    Mesh->Vertices.clear();
    Mesh->Lines.clear();
    Mesh->InvalidateCache();
    FILE* f = std::fopen(Path.c_str(), "rb");
    if (!f) AppendError(Error, "Could not open STL file " + Path + "\n");
    return f;
}

bool ReadBinary(const std::string& Path, CMesh* Mesh, std::string* Error)
{
    FILE* f = StartLoad(Path, Mesh, Error);
    if (!f) return false;
    long long size = FileSize(f);
    unsigned char head[84];
    const bool haveHead = size >= 84 && std::fread(head, 1, 84, f) == 84;
    std::fclose(f);
    if (!haveHead) {
        AppendError(Error, "STL file " + Path + " is too short for a binary STL header.\n");
        return false;
    }
    const uint64_t count = ReadU32(head + 80);
    // The header alone never decides how much is read or allocated: only
    // records that the file can hold are attempted.
    const uint64_t fits = static_cast<uint64_t>(size - 84) / 50;
    const size_t want = static_cast<size_t>(std::min(count, fits));
    const int threads = ThreadsFor(want);

    // Each part reads its own run of records and keeps the corners of the
    // finite facets as coordinate bit patterns, nine per facet.
    struct Part {
        std::vector<uint32_t> Corners;
        size_t Records = 0; // records wanted
        size_t Read = 0;    // records read
        bool NonFinite = false;
        bool Unreadable = false; // its run could not be opened or reached
    };
    std::vector<Part> parts(static_cast<size_t>(threads));
    RunParts(threads, [&](int p, int n) {
        Part& part = parts[static_cast<size_t>(p)];
        const size_t first = PartBegin(want, p, n);
        part.Records = PartBegin(want, p + 1, n) - first;
        if (part.Records == 0) return;
        part.Corners.reserve(9 * part.Records);
        constexpr size_t Chunk = 1 << 14;
        std::vector<unsigned char> buf(50 * std::min(Chunk, part.Records));
        // closed however the part ends
        struct Closer {
            void operator()(FILE* f) const { std::fclose(f); }
        };
        std::unique_ptr<FILE, Closer> in(std::fopen(Path.c_str(), "rb"));
        const unsigned long long offset = 84 + 50 * static_cast<unsigned long long>(first);
        if (!in || offset > static_cast<unsigned long long>(LONG_MAX) ||
            std::fseek(in.get(), static_cast<long>(offset), SEEK_SET) != 0) {
            part.Unreadable = true;
            return;
        }
        while (part.Read < part.Records) {
            const size_t batch = std::min(Chunk, part.Records - part.Read);
            const size_t got = std::fread(buf.data(), 50, batch, in.get());
            for (size_t r = 0; r < got; ++r) {
                const unsigned char* rec = buf.data() + 50 * r + 12;
                uint32_t w[9];
                bool finite = true;
                for (int i = 0; i < 9; ++i) {
                    w[i] = ReadU32(rec + 4 * i);
                    finite = finite && (w[i] & 0x7FFFFFFFu) < 0x7F800000u;
                }
                if (!finite) {
                    part.NonFinite = true; // such a facet has no place in space; keep the rest
                    continue;
                }
                part.Corners.insert(part.Corners.end(), w, w + 9);
            }
            part.Read += got;
            if (got < batch) break;
        }
    });

    // The records read without a gap from the start count; a part that came
    // up short ends them.
    uint64_t done = 0;
    size_t used = 0;
    bool nonFinite = false, unreadable = false;
    for (const Part& part : parts) {
        ++used;
        done += part.Read;
        nonFinite = nonFinite || part.NonFinite;
        unreadable = unreadable || part.Unreadable;
        if (part.Read < part.Records) break;
    }
    parts.resize(used);
    std::vector<const std::vector<uint32_t>*> runs;
    for (const Part& part : parts) runs.push_back(&part.Corners);
    Mesh->SetFromCorners(runs);

    bool ok = true;
    if (unreadable) {
        AppendError(Error, "Could not read STL file " + Path + " after " + std::to_string(done) + " of " +
                               std::to_string(count) + " facets.\n");
        ok = false;
    } else if (done < count) {
        AppendError(Error, "STL file " + Path + " ends after " + std::to_string(done) + " of " +
                               std::to_string(count) + " facets.\n");
        ok = false;
    }
    if (nonFinite) {
        AppendError(Error, "STL file " + Path + " has facets with invalid coordinates; they were skipped.\n");
        ok = false;
    }
    return ok;
}

bool ReadAscii(const std::string& Path, CMesh* Mesh, std::string* Error)
{
    FILE* f = StartLoad(Path, Mesh, Error);
    if (!f) return false;
    long long size = FileSize(f);
    std::string text;
    if (size > 0) {
        try {
            text.resize(static_cast<size_t>(size));
        } catch (const std::bad_alloc&) {
            std::fclose(f);
            AppendError(Error, "Insufficient memory. Reduce model size.\n");
            return false;
        }
        text.resize(std::fread(&text[0], 1, text.size(), f));
    }
    std::fclose(f);

    size_t eol = text.find('\n');
    if (eol == std::string::npos) return true; // the name line only: no facets
    CTokenizer tok(text.data() + eol + 1, text.data() + text.size());

    // The corners of the finite facets as coordinate bit patterns, nine per
    // facet; welded once all are read.
    std::vector<uint32_t> corners;
    bool ok = true, nonFinite = false;
    while (true) {
        float n[3] = {0.0f, 0.0f, 0.0f};
        // "facet normal nx ny nz"; anything else (endsolid, stray text) is
        // stepped over two tokens at a time from where the numbers stopped.
        if (!tok.Skip() || !tok.Skip()) break;
        if (!tok.Number(&n[0]) || !tok.Number(&n[1]) || !tok.Number(&n[2])) continue;
        tok.Skip(); // outer
        tok.Skip(); // loop
        float v[9] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
        bool vertsOk = true;
        for (int c = 0; c < 3 && vertsOk; ++c)
            vertsOk = tok.Skip() && tok.Number(&v[3 * c]) && tok.Number(&v[3 * c + 1]) && tok.Number(&v[3 * c + 2]);
        if (!vertsOk) {
            AppendError(Error, "STL file " + Path + " has a malformed vertex after facet " +
                                   std::to_string(corners.size() / 9) + ".\n");
            ok = false;
            break;
        }
        if (!tok.Skip() || !tok.Skip()) break; // endloop endfacet
        if (!std::all_of(v, v + 9, [](float x) { return std::isfinite(x); })) {
            nonFinite = true;
            continue;
        }
        uint32_t w[9];
        std::memcpy(w, v, sizeof(w));
        corners.insert(corners.end(), w, w + 9);
    }
    Mesh->SetFromCorners({&corners});
    if (nonFinite) {
        AppendError(Error, "STL file " + Path + " has facets with invalid coordinates; they were skipped.\n");
        ok = false;
    }
    return ok;
}

} // namespace

bool ReadStl(const std::string& Path, CMesh* Mesh, std::string* Error)
{
    // a named pipe or a device would block the read or never end
    const QFileInfo info(QString::fromStdString(Path));
    if (info.exists() && !info.isFile()) {
        AppendError(Error, "Could not open STL file " + Path + ": not a regular file\n");
        return false;
    }
    FILE* f = std::fopen(Path.c_str(), "rb");
    if (!f) {
        AppendError(Error, "Could not open STL file " + Path + "\n");
        return false;
    }
    long long size = FileSize(f);
    unsigned char countBytes[4];
    unsigned char probe[128];
    bool haveCount = false;
    size_t probed = 0;
    if (size >= 0 && std::fseek(f, 80, SEEK_SET) == 0) {
        haveCount = std::fread(countBytes, 1, 4, f) == 4;
        if (haveCount) probed = std::fread(probe, 1, sizeof(probe), f);
    }
    std::fclose(f);

    // Computed in 64 bits: a count near four billion must not wrap around to
    // a size that happens to match.
    bool binary = haveCount && static_cast<unsigned long long>(size) ==
                                   84ull + 50ull * static_cast<unsigned long long>(ReadU32(countBytes));
    for (size_t i = 0; i < probed && !binary; ++i) binary = probe[i] > 127;

    bool ok;
    try {
        ok = binary ? ReadBinary(Path, Mesh, Error) : ReadAscii(Path, Mesh, Error);
    } catch (const std::bad_alloc&) {
        // no half-built mesh: facets could name vertices not yet made
        Mesh->Clear();
        AppendError(Error, "Insufficient memory. Reduce model size.\n");
        return false;
    }
    Mesh->UpdateBoundingBox();
    return ok;
}

bool WriteStl(const CMesh& Mesh, const std::string& Path, bool Binary, bool Displaced, std::string* Error)
{
    // Through a temporary file: a failed write never destroys an earlier file.
    CSafeSave f(Path);
    std::string err;
    if (!f.Open(&err)) {
        AppendError(Error, err);
        return false;
    }
    auto put = [&f](const void* data, size_t n) { return f.Write(static_cast<const char*>(data), n); };
    const std::vector<CFacet>& Facets = Mesh.Facets;
    const std::vector<CVertex>& Vertices = Mesh.Vertices;
    auto corner = [&Vertices, Displaced](int32_t vi) {
        if (vi < 0 || static_cast<size_t>(vi) >= Vertices.size()) return Vec3D<>();
        const CVertex& v = Vertices[static_cast<size_t>(vi)];
        return Displaced ? v.DrawnPosition() : v.Position;
    };
    bool ok = true;
    if (Binary) {
        unsigned char head[84];
        std::memset(head, ' ', 80);
        std::memcpy(head, "DefaultSTL", 10);
        PutU32(head + 80, static_cast<uint32_t>(Facets.size()));
        ok = put(head, 84);
        std::vector<unsigned char> buf;
        buf.reserve(50 * 4096);
        for (size_t i = 0; i < Facets.size() && ok; ++i) {
            const CFacet& fc = Facets[i];
            unsigned char rec[50];
            PutF32(rec, fc.Normal.x);
            PutF32(rec + 4, fc.Normal.y);
            PutF32(rec + 8, fc.Normal.z);
            for (int c = 0; c < 3; ++c) {
                Vec3D<> p = corner(fc.Vi[c]);
                PutF32(rec + 12 + 12 * c, p.x);
                PutF32(rec + 16 + 12 * c, p.y);
                PutF32(rec + 20 + 12 * c, p.z);
            }
            rec[48] = rec[49] = 0;
            buf.insert(buf.end(), rec, rec + 50);
            if (buf.size() >= 50 * 4096 || i + 1 == Facets.size()) {
                ok = put(buf.data(), buf.size());
                buf.clear();
            }
        }
    } else {
        std::string out = "solid prt\n";
        for (size_t i = 0; i < Facets.size() && ok; ++i) {
            const CFacet& fc = Facets[i];
            out += "  facet normal ";
            AppendSci(&out, fc.Normal.x);
            out += ' ';
            AppendSci(&out, fc.Normal.y);
            out += ' ';
            AppendSci(&out, fc.Normal.z);
            out += "\n    outer loop\n";
            for (int c = 0; c < 3; ++c) {
                Vec3D<> p = corner(fc.Vi[c]);
                out += "      vertex  ";
                AppendSci(&out, p.x);
                out += ' ';
                AppendSci(&out, p.y);
                out += ' ';
                AppendSci(&out, p.z);
                out += '\n';
            }
            out += "    endloop\n  endfacet\n";
            if (out.size() > (1u << 20)) {
                ok = put(out.data(), out.size());
                out.clear();
            }
        }
        out += "endsolid vcg\n";
        if (ok) ok = put(out.data(), out.size());
    }
    if (!f.Commit(&err)) {
        AppendError(Error, err);
        return false;
    }
    return true;
}
