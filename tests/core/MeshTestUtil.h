/*
 * Mesh tests share these helpers. MakeBox builds a closed box and BinaryStl builds raw STL bytes
 * to use as inputs. IsClosedOriented, SameMesh and SignedVolume judge a mesh that a reader or
 * writer produced. TempFile gives each test a path of its own and deletes the file when the object
 * goes out of scope.
 */
#ifndef KUBRIX_MESHTESTUTIL_H
#define KUBRIX_MESHTESTUTIL_H

#include "core/mesh/Mesh.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace meshtest {

// Axis-aligned box of 12 outward-facing facets.
inline CMesh MakeBox(const Vec3D<>& lo, const Vec3D<>& hi)
{
    Vec3D<> c[8];
    // Bit 0 of the index picks x, bit 1 picks y and bit 2 picks z from hi or lo, so c[5] is (hi.x,
    // lo.y, hi.z).
    for (int i = 0; i < 8; ++i) c[i] = Vec3D<>(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z);
    static const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    CMesh m;
    // Each quad is split along its q[0]-q[2] diagonal into two triangles that keep the quad's
    // winding; the first quad, the z = lo face, winds 0, 2, 3 to the normal (0, 0, -1), which
    // points outward.
    for (const auto& q : quads) {
        m.AddFacet(c[q[0]], c[q[1]], c[q[2]]);
        m.AddFacet(c[q[0]], c[q[2]], c[q[3]]);
    }
    m.CalcFaceNormals();
    m.UpdateBoundingBox();
    return m;
}

// A unique path in the temporary directory, removed when the object dies.
class TempFile {
public:
    explicit TempFile(const std::string& Suffix)
    {
        static int counter = 0;
        // The process id keeps parallel test processes apart and the counter keeps the files of
        // one process apart; nothing is created on disk before Write.
        Path = "/tmp/kubrix_test_" + std::to_string(getpid()) + "_" + std::to_string(counter++) + Suffix;
    }
    ~TempFile() { std::remove(Path.c_str()); }
    void Write(const std::string& Bytes) const
    {
        std::ofstream f(Path, std::ios::binary);
        f.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
    }
    std::string Read() const
    {
        std::ifstream f(Path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    std::string Path;
};

inline void PutU32(std::string* s, uint32_t u)
{
    for (int i = 0; i < 4; ++i) s->push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}
inline void PutF32(std::string* s, float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    PutU32(s, u);
}

// Binary STL bytes: header text padded to 80, the count, then the triangles.
inline std::string BinaryStl(const std::string& Header, uint32_t Count, const std::vector<std::vector<float>>& Tris)
{
    std::string s = Header;
    s.resize(80, ' ');
    // Count is written as given, not taken from Tris, so the header can claim more or fewer
    // triangles than follow; each triangle adds 50 bytes: a zero normal, nine coordinates and two
    // attribute bytes.
    PutU32(&s, Count);
    for (const auto& t : Tris) {
        for (int i = 0; i < 3; ++i) PutF32(&s, 0.0f);
        for (int i = 0; i < 9; ++i) PutF32(&s, t[static_cast<size_t>(i)]);
        s.push_back('\0');
        s.push_back('\0');
    }
    return s;
}

// Closed and consistently oriented: every directed edge a->b is matched by
// as many b->a.
inline bool IsClosedOriented(const CMesh& m)
{
    std::map<std::pair<int, int>, int> count;
    for (const CFacet& f : m.Facets)
        for (int e = 0; e < 3; ++e) {
            int a = f.Vi[e], b = f.Vi[(e + 1) % 3];
            // An edge walked a->b by one facet and b->a by its neighbour cancels to zero in both
            // entries, while an edge with only one facet leaves non-zero entries. Keys are vertex
            // indices, so unwelded copies of a point count as different vertices.
            count[{a, b}] += 1;
            count[{b, a}] -= 1;
        }
    for (const auto& kv : count)
        if (kv.second != 0) return false;
    return true;
}

// The same mesh to the last bit: vertices and facets in the same order with
// the same numbers (a zero's sign and a NaN's bits included).
inline testing::AssertionResult SameMesh(const CMesh& a, const CMesh& b)
{
    // Comparing bytes rather than using == makes -0.0 differ from 0.0 and lets two NaNs match only
    // when their bits are equal.
    auto same = [](const Vec3D<>& p, const Vec3D<>& q) { return std::memcmp(&p, &q, sizeof(Vec3D<>)) == 0; };
    if (a.Vertices.size() != b.Vertices.size() || a.Facets.size() != b.Facets.size())
        return testing::AssertionFailure() << a.Vertices.size() << " vertices and " << a.Facets.size()
                                           << " facets, not " << b.Vertices.size() << " and " << b.Facets.size();
    for (size_t v = 0; v < a.Vertices.size(); ++v) {
        const CVertex &p = a.Vertices[v], &q = b.Vertices[v];
        if (!same(p.Position, q.Position) || !same(p.Normal, q.Normal) || !same(p.DrawOffset, q.DrawOffset) ||
            !(p.Color == q.Color))
            return testing::AssertionFailure() << "vertex " << v << " differs";
    }
    for (size_t f = 0; f < a.Facets.size(); ++f) {
        const CFacet &p = a.Facets[f], &q = b.Facets[f];
        if (std::memcmp(p.Vi, q.Vi, sizeof(p.Vi)) != 0 || !same(p.Normal, q.Normal) ||
            !(p.Color == q.Color) || p.Name != q.Name)
            return testing::AssertionFailure() << "facet " << f << " differs";
    }
    return testing::AssertionSuccess();
}

// Enclosed volume by the divergence theorem; positive when facets face outward.
inline double SignedVolume(const CMesh& m)
{
    double v = 0;
    for (const CFacet& f : m.Facets) {
        const Vec3D<>& a = m.Vertices[static_cast<size_t>(f.Vi[0])].Position;
        const Vec3D<>& b = m.Vertices[static_cast<size_t>(f.Vi[1])].Position;
        const Vec3D<>& c = m.Vertices[static_cast<size_t>(f.Vi[2])].Position;
        // Each facet adds the signed volume of its tetrahedron with the origin; for a closed mesh
        // the sum does not depend on the origin, and MakeBox from (0,0,0) to (1,1,1) gives 1.
        v += a.Dot(b.Cross(c)) / 6.0;
    }
    return v;
}

} // namespace meshtest

#endif
