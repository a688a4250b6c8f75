// The triangle mesh's geometry: building, welding, normals, transforms and
// the inside test. Its files are read and written elsewhere (StlFormat.cpp,
// MeshXml.cpp).
#include "core/mesh/Mesh.h"
#include "core/mesh/PartSplit.h"
#include "core/parallel/RunParts.h"
#include "core/parallel/ThreadCount.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <numeric>

namespace {

const CColor StlGrey(0.5, 0.5, 0.5, 1.0);

} // namespace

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
        CalcFaceNormals(b, e);
    });
}

void CMesh::CalcFaceNormals() { CalcFaceNormals(0, Facets.size()); }

void CMesh::CalcFaceNormals(size_t Begin, size_t End)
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
