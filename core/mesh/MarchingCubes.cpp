// Marching cubes (see MarchingCubes.h): the tables, the extraction of each
// slab of layers and the joining of the slabs, and CMesh::MarchingCubes.
#include "core/mesh/MarchingCubes.h"

#include "core/mesh/Array3D.h"
#include "core/mesh/Mesh.h"
#include "core/parallel/RunParts.h"
#include "core/parallel/ThreadCount.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <system_error>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

const int CornerPos[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
const int EdgeCorners[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
// Faces as corner cycles with their outward normals.
const int FaceCorners[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4}, {3, 2, 6, 7}, {0, 3, 7, 4}, {1, 2, 6, 5}};
const int FaceNormal[6][3] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}};

int EdgeOf(int a, int b)
{
    for (int e = 0; e < 12; ++e)
        if ((EdgeCorners[e][0] == a && EdgeCorners[e][1] == b) || (EdgeCorners[e][0] == b && EdgeCorners[e][1] == a))
            return e;
    return -1;
}

// Twice the edge midpoint, so that everything stays in integers.
void Mid2(int e, int out[3])
{
    for (int k = 0; k < 3; ++k) out[k] = CornerPos[EdgeCorners[e][0]][k] + CornerPos[EdgeCorners[e][1]][k];
}

// The tables are derived rather than typed in:
// 1. On every face the iso-line joins the cut edges. Where a face is
//    ambiguous (two diagonal corners below), the below corners are cut off
//    singly, i.e. material meets across the face. The rule looks at the face
//    alone, so the two cubes sharing a face always agree and surfaces close.
// 2. Each face segment is directed so that, seen from outside the cube, the
//    below side lies to its left; the segments then chain into loops whose
//    triangles face the below (empty) side.
// 3. Each loop, started at its lowest edge number s0..sL-1, is fanned from
//    sL-2 and every triangle is listed from its last corner; loops are taken
//    in order of their lowest edge. This gives the familiar rows, e.g. row 1
//    (0, 8, 3), row 3 (1, 8, 3, 9, 8, 1) and row 254 (0, 3, 8).
CMarchingCubesTables BuildTables()
{
    CMarchingCubesTables t;
    for (int cfg = 0; cfg < 256; ++cfg) {
        auto below = [cfg](int c) { return ((cfg >> c) & 1) != 0; };
        int edges = 0;
        for (int e = 0; e < 12; ++e)
            if (below(EdgeCorners[e][0]) != below(EdgeCorners[e][1])) edges |= 1 << e;
        t.EdgeTable[cfg] = edges;

        int next[12];
        std::fill(next, next + 12, -1);
        for (int f = 0; f < 6; ++f) {
            const int* cyc = FaceCorners[f];
            int segs[2][3]; // from edge, to edge, a below corner on the cut-off side
            int nseg = 0;
            int cut[4], ncut = 0;
            for (int i = 0; i < 4; ++i)
                if (below(cyc[i]) != below(cyc[(i + 1) % 4])) cut[ncut++] = EdgeOf(cyc[i], cyc[(i + 1) % 4]);
            if (ncut == 2) {
                int bc = -1;
                for (int i = 0; i < 4 && bc < 0; ++i)
                    if (below(cyc[i])) bc = cyc[i];
                segs[nseg][0] = cut[0];
                segs[nseg][1] = cut[1];
                segs[nseg][2] = bc;
                ++nseg;
            } else if (ncut == 4) {
                for (int i = 0; i < 4; ++i)
                    if (below(cyc[i])) {
                        segs[nseg][0] = EdgeOf(cyc[(i + 3) % 4], cyc[i]);
                        segs[nseg][1] = EdgeOf(cyc[i], cyc[(i + 1) % 4]);
                        segs[nseg][2] = cyc[i];
                        ++nseg;
                    }
            }
            for (int s = 0; s < nseg; ++s) {
                int a = segs[s][0], b = segs[s][1];
                int A[3], B[3];
                Mid2(a, A);
                Mid2(b, B);
                int d[3], w[3];
                for (int k = 0; k < 3; ++k) {
                    d[k] = B[k] - A[k];
                    w[k] = 2 * CornerPos[segs[s][2]][k] - A[k];
                }
                int cr[3] = {d[1] * w[2] - d[2] * w[1], d[2] * w[0] - d[0] * w[2], d[0] * w[1] - d[1] * w[0]};
                int dot = cr[0] * FaceNormal[f][0] + cr[1] * FaceNormal[f][1] + cr[2] * FaceNormal[f][2];
                if (dot < 0) std::swap(a, b);
                next[a] = b;
            }
        }

        int n = 0;
        bool seen[12] = {false};
        for (int s = 0; s < 12; ++s) {
            if (next[s] < 0 || seen[s]) continue;
            int loop[12], len = 0;
            for (int e = s; !seen[e]; e = next[e]) {
                seen[e] = true;
                loop[len++] = e;
            }
            const int apex = loop[len - 2];
            for (int i = 0; i + 2 < len; ++i) {
                t.TriTable[cfg][n++] = loop[i % len];
                t.TriTable[cfg][n++] = apex;
                t.TriTable[cfg][n++] = loop[(len - 1 + i) % len];
            }
        }
        std::fill(t.TriTable[cfg] + n, t.TriTable[cfg] + 16, -1);
    }
    return t;
}

} // namespace

const CMarchingCubesTables& MarchingCubesTables()
{
    static const CMarchingCubesTables tables = BuildTables();
    return tables;
}

namespace {

// A surface vertex before it becomes a CVertex: position and colour.
struct SurfaceVertex {
    Vec3D<> Position;
    double R, G, B;
};

// The cube layers [K0, K1) of the padded lattice (layer k lies between the
// lattice planes k and k + 1) and what they produce. Vertices are numbered in
// lattice order: the x and y edges of plane K0, then for every layer its z
// edges followed by the x and y edges of the plane above it. The last plane's
// x and y edges are the first vertices of the next slab, so the slabs'
// vertex lists join end to end and the result is the same for any split.
struct Slab {
    int K0 = 0, K1 = 0;
    std::vector<SurfaceVertex> Verts; // own vertices, then those of plane K1
    size_t Own = 0;                   // vertices not shared with the next slab
    std::vector<int32_t> Tris;        // local vertex numbers, three per facet
    size_t LastLayerTris = 0;         // where layer K1 - 1 starts in Tris
    size_t VertexBase = 0, FacetBase = 0;
};

// One lattice plane: the below-the-level flag of every point (rows padded to
// whole 8-byte words with the padding's flag), and per row whether it is all
// below (1), all above (0) or mixed (2).
struct Plane {
    int K = 0;
    std::vector<uint8_t> Below;
    std::vector<uint8_t> RowState;
    const float* Direct = nullptr; // the source plane when it is sampled as is
    std::vector<float> Values;     // combined samples otherwise (padded)
    std::vector<int32_t> Winner;   // strongest field per point, for colours
};

inline uint64_t Load8(const uint8_t* p)
{
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

inline int LowestByte(uint64_t w)
{
    return __builtin_ctzll(w) >> 3;
}

void FlagBelow(const float* in, size_t n, float iso, uint8_t* out)
{
    size_t i = 0;
#ifdef __SSE2__
    const __m128 level = _mm_set1_ps(iso);
    const __m128i one = _mm_set1_epi8(1);
    for (; i + 16 <= n; i += 16) {
        const __m128i a = _mm_castps_si128(_mm_cmplt_ps(_mm_loadu_ps(in + i), level));
        const __m128i b = _mm_castps_si128(_mm_cmplt_ps(_mm_loadu_ps(in + i + 4), level));
        const __m128i c = _mm_castps_si128(_mm_cmplt_ps(_mm_loadu_ps(in + i + 8), level));
        const __m128i d = _mm_castps_si128(_mm_cmplt_ps(_mm_loadu_ps(in + i + 12), level));
        const __m128i bytes = _mm_packs_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_and_si128(bytes, one));
    }
#endif
    for (; i < n; ++i) out[i] = iso > in[i] ? 1 : 0;
}

class CSurfaceExtractor {
public:
    CSurfaceExtractor(const std::vector<const CArray3Df*>& Grids, bool SumMode, const std::vector<CColor>* Colors,
                      float Iso, float Size)
        : Grids(Grids), SumMode(SumMode), Colors(Colors), Iso(Iso), Size(Size), Nx(Grids[0]->XSize()),
          Ny(Grids[0]->YSize()), Nz(Grids[0]->ZSize()), NX(Nx + 2), NY(Ny + 2),
          Stride(((static_cast<size_t>(NX) + 7) & ~static_cast<size_t>(7)) + 8),
          Colored(Colors && !Colors->empty()), PerCellColour(Colored && Grids.size() > 1),
          DirectSamples(Grids.size() == 1 && SumMode), PadBelow(Iso > 0.0f ? 1 : 0)
    {
    }

    int Layers() const { return Nz + 1; }
    void Extract(Slab& s) const;
    void WriteOut(const Slab& s, const Slab* previous, CMesh& m, double* shortest2) const;

private:
    void FillPlane(int k, Plane& p) const;
    float ValueAt(const Plane& p, int i, int j) const
    {
        if (p.Direct) return i >= 1 && i <= Nx && j >= 1 && j <= Ny ? p.Direct[static_cast<size_t>(j - 1) * static_cast<size_t>(Nx) + static_cast<size_t>(i - 1)] : 0.0f;
        return p.Values.empty() ? 0.0f : p.Values[Point(i, j)];
    }
    size_t Point(int i, int j) const { return static_cast<size_t>(j) * static_cast<size_t>(NX) + static_cast<size_t>(i); }
    void ColourAt(const Plane& p, int i, int j, double c[3]) const;
    int32_t AddVertex(Slab& s, const Plane& pa, int ia, int ja, const Plane& pb, int ib, int jb) const;
    void AddPlaneEdges(Slab& s, const Plane& p, int32_t* xEdge, int32_t* yEdge) const;
    void AddZEdges(Slab& s, const Plane& lo, const Plane& hi, int32_t* zEdge) const;
    void Polygonise(Slab& s, const Plane& lo, const Plane& hi, int32_t* const edgeSlots[5]) const;

    const std::vector<const CArray3Df*>& Grids;
    const bool SumMode;
    const std::vector<CColor>* Colors;
    const float Iso, Size;
    const int Nx, Ny, Nz; // samples
    const int NX, NY;     // lattice points per padded plane row and column
    const size_t Stride;  // bytes per row of flags
    const bool Colored, PerCellColour, DirectSamples;
    const uint8_t PadBelow;
};

void CSurfaceExtractor::FillPlane(int k, Plane& p) const
{
    p.K = k;
    p.Below.resize(Stride * static_cast<size_t>(NY));
    p.RowState.resize(static_cast<size_t>(NY));
    const bool inside = k >= 1 && k <= Nz;
    p.Direct = nullptr;
    if (DirectSamples) {
        if (inside) p.Direct = Grids[0]->Data() + static_cast<size_t>(k - 1) * static_cast<size_t>(Nx) * static_cast<size_t>(Ny);
    } else {
        p.Values.assign(static_cast<size_t>(NX) * static_cast<size_t>(NY), 0.0f);
        if (PerCellColour) p.Winner.assign(p.Values.size(), -1);
    }
    for (int j = 0; j < NY; ++j) {
        uint8_t* row = p.Below.data() + Stride * static_cast<size_t>(j);
        std::memset(row, PadBelow, Stride);
        if (inside && j >= 1 && j <= Ny) {
            if (p.Direct) {
                FlagBelow(p.Direct + static_cast<size_t>(j - 1) * static_cast<size_t>(Nx), static_cast<size_t>(Nx), Iso,
                          row + 1);
            } else {
                float* out = p.Values.data() + Point(1, j);
                for (int i = 0; i < Nx; ++i) {
                    double m = -9e9, sum = 0.0;
                    int winner = -1;
                    for (size_t g = 0; g < Grids.size(); ++g) {
                        const float* v = Grids[g] ? Grids[g]->At(i, j - 1, k - 1) : nullptr;
                        if (!v) continue; // a smaller grid has no sample here
                        sum += *v;
                        if (*v > m) {
                            m = *v;
                            winner = static_cast<int>(g);
                        }
                    }
                    if (PerCellColour) p.Winner[Point(i + 1, j)] = winner;
                    out[i] = static_cast<float>(SumMode ? sum : m);
                }
                FlagBelow(out, static_cast<size_t>(Nx), Iso, row + 1);
            }
        }
        uint64_t any = 0, all = ~uint64_t(0);
        for (size_t b = 0; b < Stride; b += 8) {
            const uint64_t w = Load8(row + b);
            any |= w;
            all &= w;
        }
        p.RowState[static_cast<size_t>(j)] = any == 0 ? 0 : all == 0x0101010101010101ull ? 1 : 2;
    }
}

// Colour of a lattice point: the padding is black. Channels pass through
// float as they always have.
void CSurfaceExtractor::ColourAt(const Plane& p, int i, int j, double c[3]) const
{
    c[0] = c[1] = c[2] = 0.0;
    if (!Colored || i < 1 || j < 1 || p.K < 1 || i > Nx || j > Ny || p.K > Nz) return;
    const int w = PerCellColour ? p.Winner[Point(i, j)] : 0;
    if (w < 0 || static_cast<size_t>(w) >= Colors->size()) return;
    const CColor& col = (*Colors)[static_cast<size_t>(w)];
    c[0] = static_cast<float>(col.r);
    c[1] = static_cast<float>(col.g);
    c[2] = static_cast<float>(col.b);
}

// The vertex on the edge from lattice point a to b (b one step above a).
int32_t CSurfaceExtractor::AddVertex(Slab& s, const Plane& pa, int ia, int ja, const Plane& pb, int ib, int jb) const
{
    const double size = Size, iso = Iso;
    const Vec3D<> p1((ia - 0.5) * size, (ja - 0.5) * size, (pa.K - 0.5) * size);
    const Vec3D<> p2((ib - 0.5) * size, (jb - 0.5) * size, (pb.K - 0.5) * size);
    const double w1 = ValueAt(pa, ia, ja), w2 = ValueAt(pb, ib, jb);
    // The vertex snaps to an end sampled at the level (a), or lies between.
    const bool atB = std::fabs(iso - w2) < 1e-5 && !(std::fabs(iso - w1) < 1e-5);
    const bool atA = !atB && (std::fabs(iso - w1) < 1e-5 || std::fabs(w1 - w2) < 1e-5);
    double mu = 0.0;
    if (!atA && !atB) {
        mu = (iso - w1) / (w2 - w1);
        if (std::isnan(mu)) mu = 0.5; // a NaN or infinite sample: the middle of the edge
    }
    SurfaceVertex v;
    v.Position = atB ? p2 : atA ? p1 : p1 + (p2 - p1) * mu;
    double c1[3] = {0.0, 0.0, 0.0};
    if (Colored) {
        ColourAt(atB ? pb : pa, atB ? ib : ia, atB ? jb : ja, c1);
        if (!atA && !atB) {
            double c2[3];
            ColourAt(pb, ib, jb, c2);
            for (int c = 0; c < 3; ++c) c1[c] += mu * (c2[c] - c1[c]);
        }
    }
    v.R = c1[0];
    v.G = c1[1];
    v.B = c1[2];
    s.Verts.push_back(v);
    return static_cast<int32_t>(s.Verts.size() - 1);
}

// Vertices of the cut x and y edges of plane p, row by row.
void CSurfaceExtractor::AddPlaneEdges(Slab& s, const Plane& p, int32_t* xEdge, int32_t* yEdge) const
{
    for (int j = 0; j < NY; ++j) {
        const uint8_t* row = p.Below.data() + Stride * static_cast<size_t>(j);
        const uint8_t state = p.RowState[static_cast<size_t>(j)];
        if (state == 2)
            for (size_t b = 0; b + 8 < Stride; b += 8)
                for (uint64_t cut = Load8(row + b) ^ Load8(row + b + 1); cut; cut &= cut - 1) {
                    const int i = static_cast<int>(b) + LowestByte(cut);
                    xEdge[Point(i, j)] = AddVertex(s, p, i, j, p, i + 1, j);
                }
        if (j + 1 == NY || (state != 2 && state == p.RowState[static_cast<size_t>(j) + 1])) continue;
        const uint8_t* up = row + Stride;
        for (size_t b = 0; b < Stride; b += 8)
            for (uint64_t cut = Load8(row + b) ^ Load8(up + b); cut; cut &= cut - 1) {
                const int i = static_cast<int>(b) + LowestByte(cut);
                yEdge[Point(i, j)] = AddVertex(s, p, i, j, p, i, j + 1);
            }
    }
}

void CSurfaceExtractor::AddZEdges(Slab& s, const Plane& lo, const Plane& hi, int32_t* zEdge) const
{
    for (int j = 0; j < NY; ++j) {
        const uint8_t state = lo.RowState[static_cast<size_t>(j)];
        if (state != 2 && state == hi.RowState[static_cast<size_t>(j)]) continue;
        const uint8_t* a = lo.Below.data() + Stride * static_cast<size_t>(j);
        const uint8_t* b = hi.Below.data() + Stride * static_cast<size_t>(j);
        for (size_t w = 0; w < Stride; w += 8)
            for (uint64_t cut = Load8(a + w) ^ Load8(b + w); cut; cut &= cut - 1) {
                const int i = static_cast<int>(w) + LowestByte(cut);
                zEdge[Point(i, j)] = AddVertex(s, lo, i, j, hi, i, j);
            }
    }
}

// Triangles of the cubes between planes lo and hi, in lattice order. Cubes
// are classified eight at a time from the bytes of their corner rows.
void CSurfaceExtractor::Polygonise(Slab& s, const Plane& lo, const Plane& hi, int32_t* const edgeSlots[5]) const
{
    // Where each cube edge keeps its vertex: the slot array (x and y edges
    // of the lower plane, of the upper plane, z edges) and the offset from
    // the cube's lower corner.
    static const int EdgeArray[12] = {0, 1, 0, 1, 2, 3, 2, 3, 4, 4, 4, 4};
    const size_t nx = static_cast<size_t>(NX);
    const size_t edgeOffset[12] = {0, 1, nx, 0, 0, 1, nx, 0, 0, 1, nx + 1, nx};
    const CMarchingCubesTables& t = MarchingCubesTables();
    for (int j = 0; j + 1 < NY; ++j) {
        const size_t sj = static_cast<size_t>(j);
        const uint8_t st = lo.RowState[sj];
        if (st != 2 && st == lo.RowState[sj + 1] && st == hi.RowState[sj] && st == hi.RowState[sj + 1]) continue;
        const uint8_t* b0 = lo.Below.data() + Stride * sj;
        const uint8_t* b1 = b0 + Stride;
        const uint8_t* t0 = hi.Below.data() + Stride * sj;
        const uint8_t* t1 = t0 + Stride;
        for (size_t w = 0; w + 8 < Stride; w += 8) {
            const uint64_t c0 = Load8(b0 + w), c1 = Load8(b0 + w + 1), c2 = Load8(b1 + w + 1), c3 = Load8(b1 + w);
            const uint64_t c4 = Load8(t0 + w), c5 = Load8(t0 + w + 1), c6 = Load8(t1 + w + 1), c7 = Load8(t1 + w);
            uint64_t mixed = (c0 ^ c1) | (c0 ^ c2) | (c0 ^ c3) | (c0 ^ c4) | (c0 ^ c5) | (c0 ^ c6) | (c0 ^ c7);
            if (!mixed) continue;
            const uint64_t cfgs =
                c0 | (c1 << 1) | (c2 << 2) | (c3 << 3) | (c4 << 4) | (c5 << 5) | (c6 << 6) | (c7 << 7);
            for (; mixed; mixed &= mixed - 1) {
                const int byte = LowestByte(mixed);
                const int i = static_cast<int>(w) + byte;
                if (i + 1 >= NX) break;
                const int cfg = static_cast<int>((cfgs >> (8 * byte)) & 0xFF);
                const size_t base = Point(i, j);
                for (const int* e = t.TriTable[cfg]; *e >= 0; ++e)
                    s.Tris.push_back(edgeSlots[EdgeArray[*e]][base + edgeOffset[*e]]);
            }
        }
    }
}

void CSurfaceExtractor::Extract(Slab& s) const
{
    Plane planes[2];
    const size_t points = static_cast<size_t>(NX) * static_cast<size_t>(NY);
    // Written only where an edge is cut, and read only there.
    std::vector<int32_t> xEdge[2] = {std::vector<int32_t>(points), std::vector<int32_t>(points)};
    std::vector<int32_t> yEdge[2] = {std::vector<int32_t>(points), std::vector<int32_t>(points)};
    std::vector<int32_t> zEdge(points);
    FillPlane(s.K0, planes[0]);
    AddPlaneEdges(s, planes[0], xEdge[0].data(), yEdge[0].data());
    for (int k = s.K0; k < s.K1; ++k) {
        FillPlane(k + 1, planes[1]);
        AddZEdges(s, planes[0], planes[1], zEdge.data());
        if (k + 1 == s.K1) s.Own = s.Verts.size();
        AddPlaneEdges(s, planes[1], xEdge[1].data(), yEdge[1].data());
        if (k + 1 == s.K1) s.LastLayerTris = s.Tris.size();
        int32_t* const slots[5] = {xEdge[0].data(), yEdge[0].data(), xEdge[1].data(), yEdge[1].data(), zEdge.data()};
        Polygonise(s, planes[0], planes[1], slots);
        std::swap(planes[0], planes[1]);
        std::swap(xEdge[0], xEdge[1]);
        std::swap(yEdge[0], yEdge[1]);
    }
    if (s.K1 == Layers()) s.Own = s.Verts.size(); // the top plane has no slab above
}

// Fills the slab's part of the mesh: its own vertices, its facets with their
// normals, and its vertices' normals summed over their facets in mesh order
// (the facets of the layer below the slab come first, from the slab below).
void CSurfaceExtractor::WriteOut(const Slab& s, const Slab* previous, CMesh& m, double* shortest2) const
{
    // Summed in a compact list, so that each CVertex is written once, in order.
    std::vector<Vec3D<>> normals(s.Own);
    auto normalOf = [](const Slab& from, const int32_t* tri) {
        const Vec3D<>& p0 = from.Verts[static_cast<size_t>(tri[0])].Position;
        const Vec3D<>& p1 = from.Verts[static_cast<size_t>(tri[1])].Position;
        const Vec3D<>& p2 = from.Verts[static_cast<size_t>(tri[2])].Position;
        return (p1 - p0).Cross(p2 - p0).Normalize();
    };
    if (previous)
        for (size_t t = previous->LastLayerTris; t < previous->Tris.size(); t += 3) {
            const Vec3D<> n = normalOf(*previous, &previous->Tris[t]);
            for (int c = 0; c < 3; ++c) {
                // the previous slab's numbers run on into this slab's
                const size_t g = previous->VertexBase + static_cast<size_t>(previous->Tris[t + static_cast<size_t>(c)]);
                if (g >= s.VertexBase && g - s.VertexBase < s.Own) normals[g - s.VertexBase] += n;
            }
        }
    const int32_t base = static_cast<int32_t>(s.VertexBase);
    double shortest = std::numeric_limits<double>::infinity();
    for (size_t t = 0; t < s.Tris.size(); t += 3) {
        CFacet& f = m.Facets[s.FacetBase + t / 3];
        const int32_t* tri = &s.Tris[t];
        const Vec3D<>& p0 = s.Verts[static_cast<size_t>(tri[0])].Position;
        const Vec3D<>& p1 = s.Verts[static_cast<size_t>(tri[1])].Position;
        const Vec3D<>& p2 = s.Verts[static_cast<size_t>(tri[2])].Position;
        shortest = std::min({shortest, (p1 - p0).Length2(), (p2 - p1).Length2(), (p0 - p2).Length2()});
        f.Normal = normalOf(s, tri);
        for (int c = 0; c < 3; ++c) {
            f.Vi[c] = base + tri[c];
            if (static_cast<size_t>(tri[c]) < s.Own) normals[static_cast<size_t>(tri[c])] += f.Normal;
        }
    }
    for (size_t v = 0; v < s.Own; ++v) {
        const SurfaceVertex& sv = s.Verts[v];
        CVertex& out = m.Vertices[s.VertexBase + v];
        out.Position = sv.Position;
        out.Color = CColor(sv.R, sv.G, sv.B, 1.0);
        out.Normal = normals[v].Normalize();
    }
    *shortest2 = shortest;
}

} // namespace

bool MarchingCubesSurface(CMesh& Out, const std::vector<const CArray3Df*>& Grids, bool SumMode,
                          const std::vector<CColor>* Colors, float Iso, float Size, int Threads, std::string* Error)
{
    Out.Clear();
    if (Grids.empty() || !Grids[0]) {
        if (Error) *Error += "No field to extract a surface from.\n";
        return false;
    }
    if (!(Size > 0.0f) || !std::isfinite(Size) || !std::isfinite(Iso)) {
        if (Error) *Error += "The surface needs a positive voxel size and a finite iso level.\n";
        return false;
    }
    const int nx = Grids[0]->XSize(), ny = Grids[0]->YSize(), nz = Grids[0]->ZSize();
    // Keeps lattice and vertex numbers far from overflowing.
    if (nx >= (1 << 21) - 2 || ny >= (1 << 21) - 2 || nz >= (1 << 21) - 2) {
        if (Error) *Error += "Insufficient memory. Reduce model size.\n";
        return false;
    }
    try {
        const CSurfaceExtractor extractor(Grids, SumMode, Colors, Iso, Size);
        const double cubes = (nx + 1.0) * (ny + 1.0) * (nz + 1.0);
        size_t n = 1;
        if (Threads > 0) n = static_cast<size_t>(Threads);
        else n = static_cast<size_t>(ThreadsForJob(cubes, 262144.0, 64));
        n = std::min({n, static_cast<size_t>(extractor.Layers()), size_t(64)});

        std::vector<Slab> slabs(n);
        for (size_t s = 0; s < n; ++s) {
            slabs[s].K0 = static_cast<int>(static_cast<size_t>(extractor.Layers()) * s / n);
            slabs[s].K1 = static_cast<int>(static_cast<size_t>(extractor.Layers()) * (s + 1) / n);
        }
        const int parts = static_cast<int>(n);
        RunParts(parts, [&](int s, int) { extractor.Extract(slabs[static_cast<size_t>(s)]); });
        size_t vertices = 0, facets = 0;
        for (Slab& s : slabs) {
            s.VertexBase = vertices;
            s.FacetBase = facets;
            vertices += s.Own;
            facets += s.Tris.size() / 3;
        }
        if (vertices > static_cast<size_t>(std::numeric_limits<int32_t>::max())) throw std::bad_alloc();
        // The two lists are filled (and their pages first touched) side by side.
        RunParts(std::min(parts, 2), [&](int p, int k) {
            if (p == 0) Out.Vertices.resize(vertices);
            if (p == 1 || k == 1) Out.Facets.resize(facets);
        });
        std::vector<double> shortest(n);
        RunParts(parts, [&](int p, int) {
            const size_t s = static_cast<size_t>(p);
            extractor.WriteOut(slabs[s], s ? &slabs[s - 1] : nullptr, Out, &shortest[s]);
        });

        // Vertices snapped onto a lattice point or lying close together only
        // occur where samples sit near the iso level; only then do they need
        // merging (and their collapsed facets removing).
        const double weldDist = static_cast<double>(Size * 0.5f);
        if (*std::min_element(shortest.begin(), shortest.end()) < weldDist * weldDist) {
            Out.WeldClose(Size * 0.5f);
            Out.CalcFaceNormals();
            Out.CalcVertNormals();
        }
    } catch (const std::bad_alloc&) {
        Out.Clear();
        if (Error) *Error += "Insufficient memory. Reduce model size.\n";
        return false;
    }
    return true;
}

bool CMesh::MarchingCubes(const CArray3Df& Grid, float Iso, float Size, std::string* Error)
{
    const std::vector<CColor> grey(1, CColor(0.5, 0.5, 0.5, 1.0));
    return MarchingCubes(std::vector<const CArray3Df*>(1, &Grid), true, &grey, Iso, Size, Error);
}

bool CMesh::MarchingCubes(const std::vector<const CArray3Df*>& Grids, bool SumMode, const std::vector<CColor>* Colors,
                          float Iso, float Size, std::string* Error)
{
    return MarchingCubesSurface(*this, Grids, SumMode, Colors, Iso, Size, 0, Error);
}
