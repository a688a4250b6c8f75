// WriteAMFFile (see AmfExport.h): walks the exposed sides, shares corners by
// a fine grid key and streams the AMF text through CSafeSave.

#include "core/mesh/AmfExport.h"

#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>
#include <unordered_map>
#include <vector>

#include "core/model/SafeSave.h"
#include "core/model/VX_Object.h"

namespace {

// Sides in the order +z, -z, +x, -x, +y, -y: the step to the neighbour and
// the four corners (signs of the half pitches), counter-clockwise seen from
// outside. Each side is the triangles (0, 1, 2) and (2, 3, 0).
struct Side {
    // The unit step from a voxel to the neighbour across this side.
    int dx, dy, dz;
    // The four corners as signs that multiply the per-axis half pitches.
    int c[4][3];
};
const Side kSides[6] = {
    {0, 0, 1, {{1, 1, 1}, {-1, 1, 1}, {-1, -1, 1}, {1, -1, 1}}},
    {0, 0, -1, {{1, 1, -1}, {1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}}},
    {1, 0, 0, {{1, 1, 1}, {1, -1, 1}, {1, -1, -1}, {1, 1, -1}}},
    {-1, 0, 0, {{-1, 1, 1}, {-1, 1, -1}, {-1, -1, -1}, {-1, -1, 1}}},
    {0, 1, 0, {{1, 1, 1}, {1, 1, -1}, {-1, 1, -1}, {-1, 1, 1}}},
    {0, -1, 0, {{1, -1, 1}, {-1, -1, 1}, {-1, -1, -1}, {1, -1, -1}}},
};

// Corners are shared by up to eight voxels that compute them from their own
// centres; a key on a grid far finer than a voxel makes those roundings one
// vertex without merging distinct corners.
struct CornerKey {
    long long x, y, z;
    bool operator==(const CornerKey& o) const { return x == o.x && y == o.y && z == o.z; }
};
struct CornerHash {
    size_t operator()(const CornerKey& k) const
    {
        // Each coordinate is mixed in turn into one 64-bit value, so keys that differ in any
        // coordinate spread across the buckets.
        uint64_t h = static_cast<uint64_t>(k.x) * 0x9E3779B97F4A7C15ull;
        h ^= static_cast<uint64_t>(k.y) + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
        h ^= static_cast<uint64_t>(k.z) + 0x94D049BB133111EBull + (h << 6) + (h >> 2);
        return static_cast<size_t>(h);
    }
};

struct Face {
    // Indices into the shared vertex list, in kSides corner order.
    uint32_t Corner[4];
    // The voxel's index in the structure's data, used later to find its RGB colour.
    int32_t Voxel;
};

std::string Escape(const std::string& Text)
{
    std::string s;
    for (char c : Text) {
        switch (c) {
        case '&': s += "&amp;"; break;
        case '<': s += "&lt;"; break;
        case '>': s += "&gt;"; break;
        case '"': s += "&quot;"; break;
        default:
            // Control characters cannot stand in XML 1.0 text.
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n') s += ' ';
            else s += c;
        }
    }
    return s;
}

// Text output in large blocks straight to the file.
class Output {
public:
    // The extra 4096 bytes leave room for the string that pushes the buffer past one block, so the
    // buffer does not grow before its flush.
    explicit Output(CSafeSave& F) : File(F) { Buffer.reserve(kBlock + 4096); }
    Output& operator<<(const char* s)
    {
        Buffer += s;
        return Flush();
    }
    Output& operator<<(const std::string& s)
    {
        Buffer += s;
        return Flush();
    }
    Output& operator<<(long long v)
    {
        char b[32];
        std::snprintf(b, sizeof b, "%lld", v);
        return *this << b;
    }
    // Nine significant digits: corners of a large design in millimetres stay
    // distinct, where six digits would merge neighbours.
    Output& operator<<(double v)
    {
        char b[40];
        std::snprintf(b, sizeof b, "%.9g", v);
        return *this << b;
    }
    bool Finish()
    {
        Write();
        return Ok;
    }

private:
    static const size_t kBlock = size_t(1) << 20;
    CSafeSave& File;
    std::string Buffer;
    bool Ok = true;
    Output& Flush()
    {
        // Writes happen only once the buffer reaches 1 MiB (kBlock), so most appends only copy
        // into memory.
        if (Buffer.size() >= kBlock) Write();
        return *this;
    }
    void Write()
    {
        // After the first failed write, Ok stays false and later buffers are discarded instead of
        // written.
        if (Ok && !Buffer.empty())
            Ok = File.Write(Buffer);
        Buffer.clear();
    }
};

void Color(Output& Out, double R, double G, double B, double A)
{
    Out << "<color><r>" << R << "</r><g>" << G << "</g><b>" << B << "</b><a>" << A << "</a></color>";
}

}  // namespace

bool WriteAMFFile(const CVX_Object& Obj, const std::string& Path, std::string* Error)
{
    const CVX_Structure& S = Obj.Structure;
    const CVX_Lattice& L = Obj.Lattice;
    const int X = S.X_Voxels, Y = S.Y_Voxels, Z = S.Z_Voxels;
    // The design is meshed only if the structure is allocated and its data covers the full X×Y×Z
    // grid. Otherwise the loops below stop at once, and the file has no materials and an empty
    // mesh.
    const bool whole = S.Allocated && static_cast<long long>(X) * Y * Z == static_cast<long long>(S.Data.size());
    // Triangles get per-voxel colours only in RGB mode, and only when there is a red value for
    // every voxel.
    const bool colored = S.ColorModeName == "RGB" && S.ColorR.size() == S.Data.size();
    // Positions are multiplied by 1000 to match the unit="millimeter" the file declares.
    const double mm = 1000.0;
    // These are the half pitches per axis. For a Lattice_Dim of 0.001 with adjustments of 1, each
    // is 0.0005.
    const double h[3] = {0.5 * L.Lattice_Dim * L.X_Dim_Adj, 0.5 * L.Lattice_Dim * L.Y_Dim_Adj,
                         0.5 * L.Lattice_Dim * L.Z_Dim_Adj};
    // The key grid step is a millionth of the smallest half pitch, 5e-10 in that example. A zero,
    // negative, NaN or infinite result falls back to 1e-12.
    double q = std::min(h[0], std::min(h[1], h[2])) * 1e-6;
    if (!(q > 0) || !std::isfinite(q)) q = 1e-12;

    // Faces are grouped by voxel value, one list per value from 0 to 255, so each material becomes
    // one volume.
    std::vector<std::vector<Face>> faces(256);
    std::vector<Vec3D<>> vertices;
    // The mesh is built completely before the file is opened. A memory failure here therefore
    // returns before anything is written.
    try {
        std::unordered_map<CornerKey, uint32_t, CornerHash> corners;
        for (int z = 0; z < Z && whole; z++)
            for (int y = 0; y < Y; y++)
                for (int x = 0; x < X; x++) {
                    // The index runs x fastest, then y, then z. With X=4 and Y=3, voxel (1,2,0) is
                    // 1+4·2 = 9.
                    const int i = x + X * (y + Y * z);
                    const int v = S.Data[static_cast<size_t>(i)];
                    if (v == 0) continue;
                    const Vec3D<> c = L.VoxelPosition(x, y, z, true);
                    for (const Side& s : kSides) {
                        const int n = S.IndexOf(x + s.dx, y + s.dy, z + s.dz);
                        // A side is skipped only when the neighbour exists and holds the same
                        // value. Sides at the edge of the structure, or next to another material
                        // or empty space, become faces. Two touching materials each emit their own
                        // copy of the shared face.
                        if (n >= 0 && S.Data[static_cast<size_t>(n)] == v) continue;
                        Face f;
                        f.Voxel = i;
                        for (int k = 0; k < 4; k++) {
                            const Vec3D<> p(c.x + s.c[k][0] * h[0], c.y + s.c[k][1] * h[1], c.z + s.c[k][2] * h[2]);
                            const CornerKey key{std::llround(p.x / q), std::llround(p.y / q), std::llround(p.z / q)};
                            // emplace keeps an existing key's index. A new key receives
                            // vertices.size(), which no older entry can equal, so that test tells
                            // a new corner from a shared one.
                            auto it = corners.emplace(key, static_cast<uint32_t>(vertices.size())).first;
                            if (it->second == vertices.size()) vertices.push_back(p * mm);
                            f.Corner[k] = it->second;
                        }
                        faces[static_cast<size_t>(v)].push_back(f);
                    }
                }
    } catch (const std::bad_alloc&) {
        if (Error) *Error += "Insufficient memory. Reduce model size.\n";
        return false;
    }

    CSafeSave file(Path);
    if (!file.Open(Error)) return false;
    Output out(file);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<amf unit=\"millimeter\" version=\"1.2\">\n";
    // Material entries are written only for values that got faces. Value 0 never does, since empty
    // voxels are skipped.
    for (int v = 1; v < 256; v++) {
        if (faces[static_cast<size_t>(v)].empty()) continue;
        // The display entry that gives the value its meaning (the first with
        // that identifier, as everywhere else).
        const CVX_DisplayEntry* d = nullptr;
        for (const CVX_DisplayEntry& e : Obj.DisplayEntries)
            if (e.Id == v) {
                d = &e;
                break;
            }
        out << "  <material id=\"" << static_cast<long long>(v) << "\">\n    <metadata type=\"name\">"
            << Escape(d ? d->Name : "Material " + std::to_string(v)) << "</metadata>\n    ";
        // A value with no display entry is named "Material N" and coloured opaque mid-grey.
        if (d)
            Color(out, d->R, d->G, d->B, d->A);
        else
            Color(out, 0.5, 0.5, 0.5, 1);
        out << "\n  </material>\n";
    }
    out << "  <object id=\"1\" unit=\"millimeter\">\n    <mesh>\n      <vertices>\n";
    for (const Vec3D<>& p : vertices)
        out << "        <vertex><coordinates><x>" << p.x << "</x><y>" << p.y << "</y><z>" << p.z
            << "</z></coordinates></vertex>\n";
    out << "      </vertices>\n";
    static const int kTriangles[2][3] = {{0, 1, 2}, {2, 3, 0}};
    // Volumes follow the same ascending value order as the materials, and each volume points at
    // the material with its own value.
    for (int v = 1; v < 256; v++) {
        const std::vector<Face>& list = faces[static_cast<size_t>(v)];
        if (list.empty()) continue;
        out << "      <volume materialid=\"" << static_cast<long long>(v) << "\">\n";
        for (const Face& f : list)
            for (const auto& t : kTriangles) {
                out << "        <triangle><v1>" << static_cast<long long>(f.Corner[t[0]]) << "</v1><v2>"
                    << static_cast<long long>(f.Corner[t[1]]) << "</v2><v3>" << static_cast<long long>(f.Corner[t[2]])
                    << "</v3>";
                if (colored) {
                    const size_t i = static_cast<size_t>(f.Voxel);
                    const double r = S.ColorR[i] / 255.0, g = S.ColorG[i] / 255.0, b = S.ColorB[i] / 255.0;
                    // A channel outside 0 to 255 leaves the triangle without a colour, so it takes
                    // the colour of its volume's material.
                    if (r >= 0 && r <= 1 && g >= 0 && g <= 1 && b >= 0 && b <= 1) Color(out, r, g, b, 1);
                }
                out << "</triangle>\n";
            }
        out << "      </volume>\n";
    }
    out << "    </mesh>\n  </object>\n</amf>\n";
    // This writes whatever is still in the buffer. CSafeSave's Commit then reports the result.
    out.Finish();
    return file.Commit(Error);
}
