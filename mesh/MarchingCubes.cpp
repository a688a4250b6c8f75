#include "mesh/MarchingCubes.h"

#include "mesh/Array3D.h"
#include "mesh/Mesh.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <limits>
#include <new>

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

bool CMesh::MarchingCubes(const CArray3Df& Grid, float Iso, float Size, std::string* Error)
{
    const std::vector<CColor> grey(1, CColor(0.5, 0.5, 0.5, 1.0));
    return MarchingCubes(std::vector<const CArray3Df*>(1, &Grid), true, &grey, Iso, Size, Error);
}

bool CMesh::MarchingCubes(const std::vector<const CArray3Df*>& Grids, bool SumMode, const std::vector<CColor>* Colors,
                          float Iso, float Size, std::string* Error)
{
    Clear();
    if (Grids.empty() || !Grids[0]) {
        if (Error) *Error += "No field to extract a surface from.\n";
        return false;
    }
    if (!(Size > 0.0f) || !std::isfinite(Size) || !std::isfinite(Iso)) {
        if (Error) *Error += "The surface needs a positive voxel size and a finite iso level.\n";
        return false;
    }
    const int nx = Grids[0]->XSize(), ny = Grids[0]->YSize(), nz = Grids[0]->ZSize();
    // Cube keys pack each index into 21 bits.
    if (nx >= (1 << 21) - 2 || ny >= (1 << 21) - 2 || nz >= (1 << 21) - 2) {
        if (Error) *Error += "Insufficient memory. Reduce model size.\n";
        return false;
    }
    const bool colored = Colors && !Colors->empty();
    try {
        CArray3Df V;
        if (!V.Resize(nx + 2, ny + 2, nz + 2, 0.0f, Error)) return false;
        // With several fields a cell takes the colour of its strongest one, so
        // only then is a per-cell record needed; it holds a field index, not
        // three colour channels.
        std::vector<int32_t> winnerOf;
        const bool perCellColour = colored && Grids.size() > 1;
        if (perCellColour) winnerOf.assign(static_cast<size_t>(nx) * ny * nz, -1);

        for (int k = 0; k < nz; ++k)
            for (int j = 0; j < ny; ++j) {
                float* out = V.Data() + V.Index(1, j + 1, k + 1);
                if (Grids.size() == 1 && SumMode) {
                    const float* in = Grids[0]->Data() + Grids[0]->Index(0, j, k);
                    std::copy(in, in + nx, out);
                    continue;
                }
                for (int i = 0; i < nx; ++i) {
                    double m = -9e9, sum = 0.0;
                    int winner = -1;
                    for (size_t g = 0; g < Grids.size(); ++g) {
                        const float* s = Grids[g] ? Grids[g]->At(i, j, k) : nullptr;
                        if (!s) continue; // a smaller grid has no sample here
                        sum += *s;
                        if (*s > m) {
                            m = *s;
                            winner = static_cast<int>(g);
                        }
                    }
                    if (perCellColour) winnerOf[(static_cast<size_t>(k) * ny + j) * nx + i] = winner;
                    out[i] = static_cast<float>(SumMode ? sum : m);
                }
            }

        // Colour of a lattice point of the padded grid: the padding is black.
        // Channels pass through float as they always have.
        auto colourAt = [&](int a, int b, int d) {
            if (!colored || a < 1 || b < 1 || d < 1 || a > nx || b > ny || d > nz) return CColor(0.0, 0.0, 0.0, 1.0);
            const int w = perCellColour ? winnerOf[(static_cast<size_t>(d - 1) * ny + (b - 1)) * nx + (a - 1)] : 0;
            if (w < 0 || static_cast<size_t>(w) >= Colors->size()) return CColor(0.0, 0.0, 0.0, 1.0);
            const CColor& c = (*Colors)[static_cast<size_t>(w)];
            return CColor(static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b), 1.0);
        };

        const double iso = Iso, size = Size;
        const float* v = V.Data();
        // Find the cubes that the surface passes through in memory order (a
        // strided walk over the whole lattice thrashes the cache on large
        // objects), then polygonise them in the order x outermost, y, z
        // innermost, which fixes the order of the output facets.
        const size_t sx = 1, sy = static_cast<size_t>(nx) + 2, sz = sy * (static_cast<size_t>(ny) + 2);
        const size_t cornerOffset[8] = {0, sx, sx + sy, sy, sz, sx + sz, sx + sy + sz, sy + sz};
        std::vector<uint64_t> active;
        for (int k = 0; k <= nz; ++k)
            for (int j = 0; j <= ny; ++j) {
                const float* row = v + V.Index(0, j, k);
                for (int i = 0; i <= nx; ++i) {
                    int below = 0;
                    for (int c = 0; c < 8; ++c) below += iso > row[i + cornerOffset[c]] ? 1 : 0;
                    if (below != 0 && below != 8)
                        active.push_back((static_cast<uint64_t>(i) << 42) | (static_cast<uint64_t>(j) << 21) |
                                         static_cast<uint64_t>(k));
                }
            }
        std::sort(active.begin(), active.end());

        // Edge cache: the vertex of every cut lattice edge is made once and
        // shared by the up to four cubes around it. Cubes come x-slab by
        // x-slab, so two planes of y and z edges (at x = i and i + 1) and
        // the x edges between them are all that is ever needed.
        const size_t plane = static_cast<size_t>(ny + 2) * static_cast<size_t>(nz + 2);
        std::vector<int32_t> lo(2 * plane, -1), hi(2 * plane, -1), across(plane, -1);
        int slab = -2;
        const CMarchingCubesTables& t = MarchingCubesTables();
        Vertices.reserve(active.size());
        Facets.reserve(active.size() * 2);
        double shortest = std::numeric_limits<double>::infinity();
        const double weldDist = static_cast<double>(Size * 0.5f);

        for (uint64_t key : active) {
            const int i = static_cast<int>(key >> 42), j = static_cast<int>((key >> 21) & 0x1FFFFF),
                      k = static_cast<int>(key & 0x1FFFFF);
            if (i != slab) {
                if (i == slab + 1) lo.swap(hi);
                else std::fill(lo.begin(), lo.end(), -1);
                std::fill(hi.begin(), hi.end(), -1);
                std::fill(across.begin(), across.end(), -1);
                slab = i;
            }
            double val[8];
            int index = 0;
            for (int c = 0; c < 8; ++c) {
                val[c] = v[V.Index(i + CornerPos[c][0], j + CornerPos[c][1], k + CornerPos[c][2])];
                if (iso > val[c]) index |= 1 << c;
            }
            int32_t onEdge[12];
            auto vertexOf = [&](int e) -> int32_t {
                const int ca = EdgeCorners[e][0], cb = EdgeCorners[e][1];
                // the edge starts at its lower lattice point and runs along one axis
                const int bx = std::min(CornerPos[ca][0], CornerPos[cb][0]),
                          by = j + std::min(CornerPos[ca][1], CornerPos[cb][1]),
                          bz = k + std::min(CornerPos[ca][2], CornerPos[cb][2]);
                const size_t at = static_cast<size_t>(by) * static_cast<size_t>(nz + 2) + static_cast<size_t>(bz);
                int32_t* slot;
                if (CornerPos[ca][0] != CornerPos[cb][0]) slot = &across[at];
                else slot = &(bx ? hi : lo)[(CornerPos[ca][1] != CornerPos[cb][1] ? 0 : plane) + at];
                if (*slot >= 0) return *slot;
                const int pa[3] = {i + CornerPos[ca][0], j + CornerPos[ca][1], k + CornerPos[ca][2]};
                const int pb[3] = {i + CornerPos[cb][0], j + CornerPos[cb][1], k + CornerPos[cb][2]};
                const Vec3D<> p1((pa[0] - 0.5) * size, (pa[1] - 0.5) * size, (pa[2] - 0.5) * size);
                const Vec3D<> p2((pb[0] - 0.5) * size, (pb[1] - 0.5) * size, (pb[2] - 0.5) * size);
                const double w1 = val[ca], w2 = val[cb];
                CVertex nv;
                if (std::fabs(iso - w2) < 1e-5 && !(std::fabs(iso - w1) < 1e-5)) {
                    nv.Position = p2;
                    nv.Color = colourAt(pb[0], pb[1], pb[2]);
                } else if (std::fabs(iso - w1) < 1e-5 || std::fabs(w1 - w2) < 1e-5) {
                    nv.Position = p1;
                    nv.Color = colourAt(pa[0], pa[1], pa[2]);
                } else {
                    const double mu = (iso - w1) / (w2 - w1);
                    const CColor c1 = colourAt(pa[0], pa[1], pa[2]), c2 = colourAt(pb[0], pb[1], pb[2]);
                    nv.Position = p1 + (p2 - p1) * mu;
                    nv.Color = CColor(c1.r + mu * (c2.r - c1.r), c1.g + mu * (c2.g - c1.g), c1.b + mu * (c2.b - c1.b), 1.0);
                }
                Vertices.push_back(nv);
                *slot = static_cast<int32_t>(Vertices.size() - 1);
                return *slot;
            };
            for (int e = 0; e < 12; ++e) onEdge[e] = -1;
            for (const int* r = t.TriTable[index]; *r >= 0; r += 3) {
                CFacet f;
                for (int c = 0; c < 3; ++c) {
                    if (onEdge[r[c]] < 0) onEdge[r[c]] = vertexOf(r[c]);
                    f.Vi[c] = onEdge[r[c]];
                }
                for (int c = 0; c < 3; ++c) {
                    const double l = (Vertices[static_cast<size_t>(f.Vi[c])].Position -
                                      Vertices[static_cast<size_t>(f.Vi[(c + 1) % 3])].Position)
                                         .Length();
                    if (l < shortest) shortest = l;
                }
                Facets.push_back(f);
            }
        }

        // Vertices snapped onto a lattice point or lying close together only
        // occur where samples sit near the iso level; only then do they need
        // merging (and their collapsed facets removing).
        if (shortest < weldDist) WeldClose(Size * 0.5f);
        CalcFaceNormals();
        CalcVertNormals();
    } catch (const std::bad_alloc&) {
        Clear();
        if (Error) *Error += "Insufficient memory. Reduce model size.\n";
        return false;
    }
    return true;
}
