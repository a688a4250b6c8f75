#include "core/mesh/Mesh.h"
#include "core/parallel/RunParts.h"
#include "core/parallel/ThreadCount.h"

#include "core/model/SafeSave.h"
#include "core/model/XmlTree.h"

#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <numeric>
#include <thread>

namespace {

const CColor StlGrey(0.5, 0.5, 0.5, 1.0);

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

// Whitespace-separated tokens of an in-memory file.
class CTokenizer {
public:
    CTokenizer(const char* Begin, const char* End) : Pos(Begin), Stop(End) {}

    bool Next(const char** TokBegin, const char** TokEnd)
    {
        SkipSpace();
        if (Pos == Stop) return false;
        *TokBegin = Pos;
        while (Pos != Stop && !IsSpace(*Pos)) ++Pos;
        *TokEnd = Pos;
        return true;
    }
    bool Skip()
    {
        const char *b, *e;
        return Next(&b, &e);
    }
    // Consumes the next token only when all of it is a number, so a failed
    // read leaves the position where it was (as a stream extraction does).
    bool Number(float* Value)
    {
        SkipSpace();
        const char* b = Pos;
        const char* e = b;
        while (e != Stop && !IsSpace(*e)) ++e;
        if (b == e) return false;
        const char* nb = (*b == '+' && e - b > 1 && b[1] != '-' && b[1] != '+') ? b + 1 : b;
        float v = 0.0f;
        // from_chars ignores the locale, which a GUI process may have changed.
        std::from_chars_result r = std::from_chars(nb, e, v);
        if (r.ec != std::errc() || r.ptr != e) return false;
        *Value = v;
        Pos = e;
        return true;
    }

private:
    static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
    void SkipSpace()
    {
        while (Pos != Stop && IsSpace(*Pos)) ++Pos;
    }
    const char* Pos;
    const char* Stop;
};

// Threads for a job of Items items: one for small jobs, where starting a
// thread would cost more than it saves.
int ThreadsFor(size_t Items)
{
    return ThreadsForJob(static_cast<double>(Items), 65536.0, 8);
}

// First item of part p when Count items are split into Parts parts.
size_t PartBegin(size_t Count, int p, int Parts)
{
    return static_cast<size_t>(static_cast<unsigned long long>(Count) * static_cast<unsigned>(p) /
                               static_cast<unsigned>(Parts));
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

} // namespace

// ---------------------------------------------------------------- value

CMesh::CMesh(const CMesh& m)
    : Facets(m.Facets), Vertices(m.Vertices), Lines(m.Lines), BoundsMin(m.BoundsMin), BoundsMax(m.BoundsMax),
      DrawSmooth(m.DrawSmooth)
{
}

CMesh::CMesh(CMesh&& m) noexcept
    : Facets(std::move(m.Facets)), Vertices(std::move(m.Vertices)), Lines(std::move(m.Lines)),
      BoundsMin(m.BoundsMin), BoundsMax(m.BoundsMax), DrawSmooth(m.DrawSmooth)
{
    m.InvalidateCache();
}

CMesh& CMesh::operator=(const CMesh& m)
{
    if (this != &m) {
        Facets = m.Facets;
        Vertices = m.Vertices;
        Lines = m.Lines;
        DrawSmooth = m.DrawSmooth;
        BoundsMin = m.BoundsMin;
        BoundsMax = m.BoundsMax;
    }
    InvalidateCache();
    return *this;
}

CMesh& CMesh::operator=(CMesh&& m) noexcept
{
    if (this != &m) {
        Facets = std::move(m.Facets);
        Vertices = std::move(m.Vertices);
        Lines = std::move(m.Lines);
        DrawSmooth = m.DrawSmooth;
        BoundsMin = m.BoundsMin;
        BoundsMax = m.BoundsMax;
        m.InvalidateCache();
    }
    InvalidateCache();
    return *this;
}

void CMesh::InvalidateCache()
{
    SliceFacets.clear();
    Crossings.clear();
    SliceZCached = false;
    CrossingsYCached = false;
    WeldGrid.Clear();
}

void CMesh::Clear()
{
    // swap with empty lists to give the memory back, not just the elements
    std::vector<CFacet>().swap(Facets);
    std::vector<CVertex>().swap(Vertices);
    std::vector<CLine>().swap(Lines);
    InvalidateCache();
    std::vector<int32_t>().swap(SliceFacets);
    std::vector<double>().swap(Crossings);
}

bool CMesh::FacetValid(const CFacet& f) const
{
    const int64_t n = static_cast<int64_t>(Vertices.size());
    return f.Vi[0] >= 0 && f.Vi[0] < n && f.Vi[1] >= 0 && f.Vi[1] < n && f.Vi[2] >= 0 && f.Vi[2] < n;
}

// ---------------------------------------------------------------- building

int32_t CMesh::FindOrAddVertex(const Vec3D<>& p, const CColor& c)
{
    WeldGrid.Sync(Vertices);
    const int32_t i = WeldGrid.FindOrAdd(p, WeldTolerance, static_cast<int32_t>(Vertices.size()));
    if (i >= 0) return i;
    CVertex v;
    v.Position = p;
    v.Color = c;
    Vertices.push_back(v);
    return static_cast<int32_t>(Vertices.size() - 1);
}

void CMesh::AddFacet(const Vec3D<>& p1, const Vec3D<>& p2, const Vec3D<>& p3, const CColor& c1, const CColor& c2,
                     const CColor& c3)
{
    CFacet f;
    f.Vi[0] = FindOrAddVertex(p1, c1);
    f.Vi[1] = FindOrAddVertex(p2, c2);
    f.Vi[2] = FindOrAddVertex(p3, c3);
    Facets.push_back(f);
    // only the inside-test cache: the weld grid already holds the new vertices
    SliceFacets.clear();
    Crossings.clear();
    SliceZCached = false;
    CrossingsYCached = false;
}

void CMesh::AddFacet(const Vec3D<>& p1, const Vec3D<>& p2, const Vec3D<>& p3)
{
    AddFacet(p1, p2, p3, StlGrey, StlGrey, StlGrey);
}

void CMesh::CalcFaceNormals() { FaceNormals(0, Facets.size()); }

void CMesh::FaceNormals(size_t Begin, size_t End)
{
    for (size_t i = Begin; i < End; ++i) {
        CFacet& f = Facets[i];
        if (!FacetValid(f)) continue;
        Vec3D<> p0 = Vertices[static_cast<size_t>(f.Vi[0])].DrawnPosition();
        Vec3D<> p1 = Vertices[static_cast<size_t>(f.Vi[1])].DrawnPosition();
        Vec3D<> p2 = Vertices[static_cast<size_t>(f.Vi[2])].DrawnPosition();
        f.Normal = (p1 - p0).Cross(p2 - p0).Normalize();
    }
}

void CMesh::CalcVertNormals()
{
    for (CVertex& v : Vertices) v.Normal = Vec3D<>();
    for (const CFacet& f : Facets) {
        if (!FacetValid(f)) continue;
        for (int c = 0; c < 3; ++c) Vertices[static_cast<size_t>(f.Vi[c])].Normal += f.Normal;
    }
    for (CVertex& v : Vertices) v.Normal.Normalize();
}

void CMesh::UpdateBoundingBox()
{
    if (Vertices.empty()) return;
    BoundsMin = BoundsMax = Vertices[0].Position;
    for (const CVertex& v : Vertices) {
        const Vec3D<>& p = v.Position;
        if (p.x < BoundsMin.x) BoundsMin.x = p.x;
        if (p.y < BoundsMin.y) BoundsMin.y = p.y;
        if (p.z < BoundsMin.z) BoundsMin.z = p.z;
        if (p.x > BoundsMax.x) BoundsMax.x = p.x;
        if (p.y > BoundsMax.y) BoundsMax.y = p.y;
        if (p.z > BoundsMax.z) BoundsMax.z = p.z;
    }
}

// ---------------------------------------------------------------- transforms

namespace {
template <typename F>
void ApplyToAll(std::vector<CVertex>& Vertices, std::vector<CFacet>& Facets, F Turn)
{
    for (CVertex& v : Vertices) {
        Turn(v.Position);
        Turn(v.Normal);
    }
    for (CFacet& f : Facets) Turn(f.Normal);
}
} // namespace

void CMesh::RotateX(double Angle)
{
    const double c = std::cos(Angle), s = std::sin(Angle);
    ApplyToAll(Vertices, Facets, [c, s](Vec3D<>& v) {
        double y = v.y * c + v.z * s, z = v.z * c - v.y * s;
        v.y = y;
        v.z = z;
    });
    UpdateBoundingBox();
    InvalidateCache();
}

void CMesh::RotateY(double Angle)
{
    const double c = std::cos(Angle), s = std::sin(Angle);
    ApplyToAll(Vertices, Facets, [c, s](Vec3D<>& v) {
        double x = v.x * c + v.z * s, z = v.z * c - v.x * s;
        v.x = x;
        v.z = z;
    });
    UpdateBoundingBox();
    InvalidateCache();
}

void CMesh::RotateZ(double Angle)
{
    const double c = std::cos(Angle), s = std::sin(Angle);
    ApplyToAll(Vertices, Facets, [c, s](Vec3D<>& v) {
        double x = v.x * c - v.y * s, y = v.x * s + v.y * c;
        v.x = x;
        v.y = y;
    });
    UpdateBoundingBox();
    InvalidateCache();
}

void CMesh::Scale(const Vec3D<>& s)
{
    // A zero factor would flatten the mesh irreversibly; it is taken as "no scale".
    if (s.x == 0.0 || s.y == 0.0 || s.z == 0.0) return;
    for (CVertex& v : Vertices) {
        v.Position.x *= s.x;
        v.Position.y *= s.y;
        v.Position.z *= s.z;
    }
    UpdateBoundingBox();
    InvalidateCache();
}

void CMesh::Translate(const Vec3D<>& d)
{
    for (CVertex& v : Vertices) v.Position += d;
    UpdateBoundingBox();
    InvalidateCache();
}

// ---------------------------------------------------------------- welding

void CMesh::WeldClose(float Distance)
{
    const double dist = static_cast<double>(Distance);
    const size_t n = Vertices.size();
    std::vector<int32_t> parent(n);
    std::iota(parent.begin(), parent.end(), 0);
    std::vector<double> weight(n, 1.0);

    // Path halving only shortens links; every vertex keeps the same root, so
    // the merge order and positions are those of plain parent following.
    auto root = [&parent](int32_t x) {
        while (parent[static_cast<size_t>(x)] != x) {
            parent[static_cast<size_t>(x)] = parent[static_cast<size_t>(parent[static_cast<size_t>(x)])];
            x = parent[static_cast<size_t>(x)];
        }
        return x;
    };

    for (const CFacet& f : Facets) {
        if (!FacetValid(f)) continue;
        for (int e = 0; e < 3; ++e) {
            int32_t a = root(f.Vi[e]);
            int32_t b = root(f.Vi[(e + 1) % 3]);
            if (a == b) continue;
            Vec3D<>& pa = Vertices[static_cast<size_t>(a)].Position;
            const Vec3D<>& pb = Vertices[static_cast<size_t>(b)].Position;
            if (!((pa - pb).Length() < dist)) continue;
            double wa = weight[static_cast<size_t>(a)], wb = weight[static_cast<size_t>(b)];
            pa = (pa * wa + pb * wb) / (wa + wb);
            weight[static_cast<size_t>(a)] = wa + wb;
            parent[static_cast<size_t>(b)] = a;
        }
    }

    std::vector<int32_t> newIndex(n, -1);
    std::vector<CVertex> kept;
    for (size_t i = 0; i < n; ++i) {
        if (parent[i] != static_cast<int32_t>(i)) continue;
        newIndex[i] = static_cast<int32_t>(kept.size());
        kept.push_back(Vertices[i]);
    }
    std::vector<CFacet> facets;
    facets.reserve(Facets.size());
    for (const CFacet& f : Facets) {
        if (!FacetValid(f)) continue;
        CFacet g = f;
        for (int c = 0; c < 3; ++c) g.Vi[c] = newIndex[static_cast<size_t>(root(f.Vi[c]))];
        if (g.Vi[0] == g.Vi[1] || g.Vi[1] == g.Vi[2] || g.Vi[2] == g.Vi[0]) continue;
        facets.push_back(g);
    }
    // Lines follow their ends so that they never point past the shorter list.
    for (CLine& l : Lines)
        for (int c = 0; c < 2; ++c)
            if (l.Vi[c] >= 0 && static_cast<size_t>(l.Vi[c]) < n) l.Vi[c] = newIndex[static_cast<size_t>(root(l.Vi[c]))];

    Vertices.swap(kept);
    Facets.swap(facets);
    CalcVertNormals();
    InvalidateCache();
}

bool CMesh::IsClosed() const
{
    const size_t nf = Facets.size(), nv = Vertices.size();
    if (nf == 0) return false;
    const int parts = ThreadsFor(nf);
    // Edges are bucketed by their lower end (a counting sort), so only the
    // few upper ends of one vertex are ever sorted together. Each part counts
    // and then places the edges of its own run of facets.
    std::vector<std::vector<size_t>> at(static_cast<size_t>(parts));
    std::vector<char> fine(static_cast<size_t>(parts), 1);
    RunParts(parts, [&](int p, int n) {
        std::vector<size_t>& count = at[static_cast<size_t>(p)];
        count.assign(nv, 0);
        for (size_t i = PartBegin(nf, p, n), e = PartBegin(nf, p + 1, n); i < e; ++i) {
            const CFacet& f = Facets[i];
            if (!FacetValid(f)) {
                fine[static_cast<size_t>(p)] = 0;
                return;
            }
            for (int k = 0; k < 3; ++k) ++count[static_cast<size_t>(std::min(f.Vi[k], f.Vi[(k + 1) % 3]))];
        }
    });
    if (std::find(fine.begin(), fine.end(), 0) != fine.end()) return false;
    // Bucket v holds the edges of part 0, then of part 1 and so on.
    std::vector<size_t> start(nv + 1);
    size_t sum = 0;
    for (size_t v = 0; v < nv; ++v) {
        start[v] = sum;
        for (std::vector<size_t>& count : at) {
            const size_t c = count[v];
            count[v] = sum;
            sum += c;
        }
    }
    start[nv] = sum;
    std::vector<int32_t> upper(sum);
    RunParts(parts, [&](int p, int n) {
        std::vector<size_t>& next = at[static_cast<size_t>(p)];
        for (size_t i = PartBegin(nf, p, n), e = PartBegin(nf, p + 1, n); i < e; ++i)
            for (int k = 0; k < 3; ++k) {
                const auto ab = std::minmax(Facets[i].Vi[k], Facets[i].Vi[(k + 1) % 3]);
                upper[next[static_cast<size_t>(ab.first)]++] = ab.second;
            }
    });
    RunParts(parts, [&](int p, int n) {
        for (size_t v = PartBegin(nv, p, n), ve = PartBegin(nv, p + 1, n); v < ve; ++v) {
            int32_t* b = upper.data() + start[v];
            int32_t* e = upper.data() + start[v + 1];
            std::sort(b, e);
            // runs of exactly two equal upper ends
            for (int32_t* i = b; i < e; i += 2)
                if (e - i < 2 || i[0] != i[1] || (e - i > 2 && i[2] == i[0])) {
                    fine[static_cast<size_t>(p)] = 0;
                    return;
                }
        }
    });
    return std::find(fine.begin(), fine.end(), 0) == fine.end();
}

// ---------------------------------------------------------------- inside test

bool CMesh::IsInside(const Vec3D<>& p)
{
    const bool rowCached = CrossingsYCached && SliceZCached && p.y == CrossingsY && p.z == SliceZ;
    if (!rowCached) {
        if (!(SliceZCached && SliceZ == p.z)) {
            SliceFacets.clear();
            for (size_t i = 0; i < Facets.size(); ++i) {
                const CFacet& f = Facets[i];
                if (!FacetValid(f)) continue;
                bool below = false, above = false;
                for (int c = 0; c < 3; ++c) {
                    double z = Vertices[static_cast<size_t>(f.Vi[c])].Position.z;
                    below = below || z < p.z;
                    above = above || z > p.z;
                }
                if (below && above) SliceFacets.push_back(static_cast<int32_t>(i));
            }
            SliceZ = p.z;
            SliceZCached = true;
        }
        Crossings.clear();
        CrossingsY = p.y;
        CrossingsYCached = true;
        // (x, side): the side is the sign of the facet normal's x component
        std::vector<std::pair<double, int>> hits;
        for (int32_t fi : SliceFacets) {
            const CFacet& f = Facets[static_cast<size_t>(fi)];
            const Vec3D<>& p0 = Vertices[static_cast<size_t>(f.Vi[0])].Position;
            const Vec3D<>& p1 = Vertices[static_cast<size_t>(f.Vi[1])].Position;
            const Vec3D<>& p2 = Vertices[static_cast<size_t>(f.Vi[2])].Position;
            if (p0.y > p.y && p1.y > p.y && p2.y > p.y) continue;
            if (p0.y < p.y && p1.y < p.y && p2.y < p.y) continue;
            Vec3D<> nrm = (p1 - p0).Cross(p2 - p0).Normalize();
            if (!(std::fabs(nrm.x) >= 1e-5)) continue;
            // The line is parallel to x, so it meets the triangle exactly when
            // (y, z) lies in the triangle's shadow on the yz plane; edges and
            // corners count.
            double e0 = (p1.y - p0.y) * (p.z - p0.z) - (p1.z - p0.z) * (p.y - p0.y);
            double e1 = (p2.y - p1.y) * (p.z - p1.z) - (p2.z - p1.z) * (p.y - p1.y);
            double e2 = (p0.y - p2.y) * (p.z - p2.z) - (p0.z - p2.z) * (p.y - p2.y);
            bool in = (e0 >= 0 && e1 >= 0 && e2 >= 0) || (e0 <= 0 && e1 <= 0 && e2 <= 0);
            if (!in) continue;
            double x = p0.x - (nrm.y * (p.y - p0.y) + nrm.z * (p.z - p0.z)) / nrm.x;
            hits.emplace_back(x, nrm.x > 0 ? 1 : -1);
        }
        std::sort(hits.begin(), hits.end());
        // A line through an edge or a vertex meets every facet around it at the
        // same x. Counting each would make a point on a face diagonal of a
        // cube "outside"; such a group is one crossing when its facets face
        // the same way along x, and none when the line only grazes the surface.
        for (size_t i = 0; i < hits.size();) {
            size_t j = i;
            int side = 0;
            for (; j < hits.size() && hits[j].first - hits[i].first <=
                                          1e-9 * (std::fabs(hits[i].first) + std::fabs(hits[j].first)) + 1e-15;
                 ++j)
                side += hits[j].second;
            if (j - i == 1 || side != 0) Crossings.push_back(hits[i].first);
            i = j;
        }
    }
    size_t count = static_cast<size_t>(std::upper_bound(Crossings.begin(), Crossings.end(), p.x) - Crossings.begin());
    return (count % 2) == 1;
}

// ---------------------------------------------------------------- STL

bool CMesh::LoadSTL(const std::string& Path, std::string* Error)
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
        ok = binary ? LoadBinarySTL(Path, Error) : LoadAsciiSTL(Path, Error);
    } catch (const std::bad_alloc&) {
        // no half-built mesh: facets could name vertices not yet made
        Clear();
        AppendError(Error, "Insufficient memory. Reduce model size.\n");
        return false;
    }
    UpdateBoundingBox();
    return ok;
}

// Empties the mesh and opens the file for reading; null (with a message) when
// it cannot be opened.
FILE* CMesh::StartLoad(const std::string& Path, std::string* Error)
{
    Facets.clear();
    Vertices.clear();
    Lines.clear();
    InvalidateCache();
    FILE* f = std::fopen(Path.c_str(), "rb");
    if (!f) AppendError(Error, "Could not open STL file " + Path + "\n");
    return f;
}

void CMesh::SetFromCorners(const std::vector<const std::vector<uint32_t>*>& Runs)
{
    // Corner c counts through the runs in order.
    std::vector<size_t> runStart(Runs.size(), 0);
    for (size_t r = 1; r < Runs.size(); ++r) runStart[r] = runStart[r - 1] + Runs[r - 1]->size() / 3;
    const size_t nf = Runs.empty() ? 0 : (runStart.back() + Runs.back()->size() / 3) / 3;
    auto corner = [&](size_t Corner) {
        size_t r = Runs.size() - 1;
        while (runStart[r] > Corner) --r;
        float v[3];
        std::memcpy(v, Runs[r]->data() + 3 * (Corner - runStart[r]), sizeof(v));
        return Vec3D<>(v[0], v[1], v[2]);
    };

    // The weld is one sequence; the lists are built beside it and after it
    // in parts.
    const int threads = ThreadsFor(nf);
    CExactCornerWeld weld;
    std::vector<int32_t> index(3 * nf);
    RunParts(threads > 1 ? 2 : 1, [&](int p, int n) {
        if (p == 0) {
            weld.Reserve(nf / 2 + 3);
            for (size_t r = 0; r < Runs.size(); ++r)
                weld.Weld(Runs[r]->data(), Runs[r]->size() / 3, index.data() + runStart[r], runStart[r]);
        }
        if (p == 1 || n == 1) Facets.assign(nf, CFacet());
    });
    Vertices.assign(weld.First.size(), CVertex());
    RunParts(threads, [&](int p, int n) {
        for (size_t v = PartBegin(Vertices.size(), p, n), e = PartBegin(Vertices.size(), p + 1, n); v < e; ++v) {
            Vertices[v].Position = corner(weld.First[v]);
            Vertices[v].Color = StlGrey;
        }
    });
    // each part's facets take their corners, then their normals, in one visit
    RunParts(threads, [&](int p, int n) {
        const size_t b = PartBegin(nf, p, n), e = PartBegin(nf, p + 1, n);
        for (size_t i = b; i < e; ++i)
            for (int c = 0; c < 3; ++c) Facets[i].Vi[c] = index[3 * i + static_cast<size_t>(c)];
        FaceNormals(b, e);
    });
}

bool CMesh::LoadBinarySTL(const std::string& Path, std::string* Error)
{
    FILE* f = StartLoad(Path, Error);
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
    SetFromCorners(runs);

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

bool CMesh::LoadAsciiSTL(const std::string& Path, std::string* Error)
{
    FILE* f = StartLoad(Path, Error);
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
    SetFromCorners({&corners});
    if (nonFinite) {
        AppendError(Error, "STL file " + Path + " has facets with invalid coordinates; they were skipped.\n");
        ok = false;
    }
    return ok;
}

bool CMesh::SaveSTL(const std::string& Path, bool Binary, bool Displaced, std::string* Error) const
{
    // Through a temporary file: a failed write never destroys an earlier file.
    CSafeSave f(Path);
    std::string err;
    if (!f.Open(&err)) {
        AppendError(Error, err);
        return false;
    }
    auto put = [&f](const void* data, size_t n) { return f.Write(static_cast<const char*>(data), n); };
    auto corner = [this, Displaced](int32_t vi) {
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

// ---------------------------------------------------------------- XML

void CMesh::WriteXML(CXmlTree* pXML, bool MeshOnly) const
{
    const Vec3D<> zero;
    pXML->NewElement("CMesh");
    pXML->Element("DrawSmooth", DrawSmooth ? 1 : 0);

    pXML->NewElement("Vertices");
    for (const CVertex& v : Vertices) {
        pXML->NewElement("Vertex");
        pXML->Element("Vx", v.Position.x);
        pXML->Element("Vy", v.Position.y);
        pXML->Element("Vz", v.Position.z);
        if (!MeshOnly) {
            if (v.Normal != zero) {
                pXML->Element("Nx", v.Normal.x);
                pXML->Element("Ny", v.Normal.y);
                pXML->Element("Nz", v.Normal.z);
            }
            pXML->Element("R", v.Color.r);
            pXML->Element("G", v.Color.g);
            pXML->Element("B", v.Color.b);
            pXML->Element("A", v.Color.a);
            if (v.DrawOffset != zero) {
                pXML->Element("DOx", v.DrawOffset.x);
                pXML->Element("DOy", v.DrawOffset.y);
                pXML->Element("DOz", v.DrawOffset.z);
            }
        }
        pXML->UpElement();
    }
    pXML->UpElement();

    pXML->NewElement("Facets");
    for (const CFacet& f : Facets) {
        pXML->NewElement("Facet");
        pXML->Element("V0", static_cast<int>(f.Vi[0]));
        pXML->Element("V1", static_cast<int>(f.Vi[1]));
        pXML->Element("V2", static_cast<int>(f.Vi[2]));
        if (!MeshOnly) {
            if (f.Normal != zero) {
                pXML->Element("Nx", f.Normal.x);
                pXML->Element("Ny", f.Normal.y);
                pXML->Element("Nz", f.Normal.z);
            }
            pXML->Element("R", f.Color.r);
            pXML->Element("G", f.Color.g);
            pXML->Element("B", f.Color.b);
            pXML->Element("A", f.Color.a);
            pXML->Element("Name", static_cast<int>(f.Name));
        }
        pXML->UpElement();
    }
    pXML->UpElement();

    pXML->NewElement("Lines");
    for (const CLine& l : Lines) {
        pXML->NewElement("Line");
        pXML->Element("V0", static_cast<int>(l.Vi[0]));
        pXML->Element("V1", static_cast<int>(l.Vi[1]));
        pXML->UpElement();
    }
    pXML->UpElement();

    pXML->UpElement();
}

bool CMesh::ReadXML(CXmlTree* pXML, std::string* Error)
{
    Facets.clear();
    Vertices.clear();
    Lines.clear();
    InvalidateCache();

    DrawSmooth = false;
    pXML->FindLoadElement("DrawSmooth", &DrawSmooth);

    if (pXML->FindElement("Vertices")) {
        while (pXML->FindElement("Vertex")) {
            CVertex v;
            pXML->FindLoadElement("Vx", &v.Position.x);
            pXML->FindLoadElement("Vy", &v.Position.y);
            pXML->FindLoadElement("Vz", &v.Position.z);
            pXML->FindLoadElement("Nx", &v.Normal.x);
            pXML->FindLoadElement("Ny", &v.Normal.y);
            pXML->FindLoadElement("Nz", &v.Normal.z);
            pXML->FindLoadElement("R", &v.Color.r);
            pXML->FindLoadElement("G", &v.Color.g);
            pXML->FindLoadElement("B", &v.Color.b);
            pXML->FindLoadElement("A", &v.Color.a);
            pXML->FindLoadElement("DOx", &v.DrawOffset.x);
            pXML->FindLoadElement("DOy", &v.DrawOffset.y);
            pXML->FindLoadElement("DOz", &v.DrawOffset.z);
            Vertices.push_back(v);
        }
        pXML->UpElement();
    }

    // Indices are checked against the vertex list: a facet naming a missing
    // vertex would make every later pass read past the end.
    size_t dropped = 0;
    const int64_t nv = static_cast<int64_t>(Vertices.size());
    if (pXML->FindElement("Facets")) {
        while (pXML->FindElement("Facet")) {
            CFacet f;
            int v[3] = {0, 0, 0};
            pXML->FindLoadElement("V0", &v[0]);
            pXML->FindLoadElement("V1", &v[1]);
            pXML->FindLoadElement("V2", &v[2]);
            f.Vi[0] = v[0];
            f.Vi[1] = v[1];
            f.Vi[2] = v[2];
            pXML->FindLoadElement("Nx", &f.Normal.x);
            pXML->FindLoadElement("Ny", &f.Normal.y);
            pXML->FindLoadElement("Nz", &f.Normal.z);
            pXML->FindLoadElement("R", &f.Color.r);
            pXML->FindLoadElement("G", &f.Color.g);
            pXML->FindLoadElement("B", &f.Color.b);
            pXML->FindLoadElement("A", &f.Color.a);
            int name = -1;
            pXML->FindLoadElement("Name", &name);
            f.Name = name;
            if (FacetValid(f)) Facets.push_back(f);
            else ++dropped;
        }
        pXML->UpElement();
    }
    if (pXML->FindElement("Lines")) {
        while (pXML->FindElement("Line")) {
            int v[2] = {0, 0};
            pXML->FindLoadElement("V0", &v[0]);
            pXML->FindLoadElement("V1", &v[1]);
            if (v[0] >= 0 && v[0] < nv && v[1] >= 0 && v[1] < nv) Lines.emplace_back(v[0], v[1]);
            else ++dropped;
        }
        pXML->UpElement();
    }

    UpdateBoundingBox();
    CalcFaceNormals();
    CalcVertNormals();
    if (dropped > 0) {
        AppendError(Error, "Mesh: " + std::to_string(dropped) + " facets or lines refer to missing vertices and were dropped.\n");
        return false;
    }
    return true;
}
