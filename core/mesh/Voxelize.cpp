// VoxelizeMesh, MarkTriangles and FillInterior (see Voxelize.h): triangle
// tests limited to each triangle's box, and the row-crossing interior fill.

#include "core/mesh/Voxelize.h"

#include "core/mesh/TriBoxOverlap.h"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <new>
#include <stdexcept>

namespace {

void AppendError(std::string* Error, const std::string& Message)
{
    if (Error) *Error += Message;
}

// Candidate cells along one axis: from floor((lo − h) / p) − 1 up to (not
// including) ceil((hi − h) / p) + 1, clamped to the grid. The bounds are
// computed in single precision and clamped before any integer conversion,
// so huge coordinates cannot overflow it. False when nothing is left.
bool CandidateRange(float Lo, float Hi, float Half, float Pitch, uint32_t Dim, uint32_t* From, uint32_t* To)
{
    float lo = std::floor((Lo - Half) / Pitch) - 1.0f;
    float hi = std::ceil((Hi - Half) / Pitch) + 1.0f;
    if (lo < 0.0f) lo = 0.0f;
    const double from = static_cast<double>(lo);
    const double to = std::min(static_cast<double>(hi), static_cast<double>(Dim));
    if (!(from < to)) return false;
    *From = static_cast<uint32_t>(from);
    *To = static_cast<uint32_t>(to);
    return *From < *To;
}

// The cells of [From, To) whose slab along the axis the triangle's extent
// reaches. It is the same single-precision comparison TriBoxOverlap makes
// on this axis, so dropping the other cells cannot change a result; it only
// spares the full test for rows and slabs it would reject anyway.
void SlabsTouched(const float Tri[3][3], int Axis, float Pitch, float Half, uint32_t From, uint32_t To,
                  std::vector<uint32_t>* Out)
{
    Out->clear();
    for (uint32_t i = From; i < To; ++i) {
        const float c = (static_cast<float>(i) + 0.5f) * Pitch;
        const float d0 = Tri[0][Axis] - c, d1 = Tri[1][Axis] - c, d2 = Tri[2][Axis] - c;
        const float lo = std::min(d0, std::min(d1, d2));
        const float hi = std::max(d0, std::max(d1, d2));
        if (lo > Half || hi < -Half) continue;
        Out->push_back(i);
    }
}

}  // namespace

bool VoxelizeMesh(CVoxelizeGrid& Grid, const float* Positions, uint32_t NumVertices, const uint32_t Dims[3],
                  const float Pitch[3], std::string* Error)
{
    Grid.GridValues.clear();
    for (int a = 0; a < 3; ++a) {
        if (!(Pitch[a] > 0.0f) || !std::isfinite(Pitch[a])) {
            AppendError(Error, "The lattice dimension and the pitch factors must be greater than 0.\n");
            return false;
        }
    }
    for (int a = 0; a < 3; ++a) {
        Grid.GridDims[a] = Dims[a];
        Grid.Pitch[a] = Pitch[a];
        Grid.HalfPitch[a] = Pitch[a] / 2.0f;
    }
    const uint64_t nx = Dims[0], ny = Dims[1], nz = Dims[2];
    try {
        const uint64_t n = nx * ny * nz;  // each factor < 2^32: a zero or huge product is caught below
        if ((ny != 0 && nz != 0 && nx > UINT64_MAX / ny / nz) || n > Grid.GridValues.max_size())
            throw std::length_error("grid");
        Grid.GridValues.assign(static_cast<size_t>(n), 0);
    } catch (const std::exception&) {
        Grid.GridValues = std::vector<int32_t>();
        AppendError(Error, "Insufficient memory. Reduce model size.\n");
        return false;
    }
    MarkTriangles(Grid, Positions, NumVertices);
    return true;
}

void MarkTriangles(CVoxelizeGrid& Grid, const float* Positions, uint32_t NumVertices)
{
    if (!Positions || Grid.GridValues.empty()) return;
    const uint32_t* Dims = Grid.GridDims;
    const float* Pitch = Grid.Pitch;
    const uint64_t nx = Dims[0], ny = Dims[1];
    std::vector<uint32_t> cells[3];
    const uint32_t numTriangles = NumVertices / 3;
    for (uint32_t t = 0; t < numTriangles; ++t) {
        const float* v = Positions + 9 * static_cast<size_t>(t);
        float tri[3][3];
        bool finite = true;
        for (int c = 0; c < 3; ++c)
            for (int a = 0; a < 3; ++a) {
                tri[c][a] = v[3 * c + a];
                finite = finite && std::isfinite(tri[c][a]);
            }
        // A non-finite triangle overlaps no box.
        if (!finite) continue;

        bool any = true;
        for (int a = 0; a < 3 && any; ++a) {
            const float lo = std::min(tri[0][a], std::min(tri[1][a], tri[2][a]));
            const float hi = std::max(tri[0][a], std::max(tri[1][a], tri[2][a]));
            uint32_t from = 0, to = 0;
            any = CandidateRange(lo, hi, Grid.HalfPitch[a], Pitch[a], Dims[a], &from, &to);
            if (any) {
                SlabsTouched(tri, a, Pitch[a], Grid.HalfPitch[a], from, to, &cells[a]);
                any = !cells[a].empty();
            }
        }
        if (!any) continue;

        for (uint32_t k : cells[2]) {
            const float cz = (static_cast<float>(k) + 0.5f) * Pitch[2];
            for (uint32_t j : cells[1]) {
                const float cy = (static_cast<float>(j) + 0.5f) * Pitch[1];
                const size_t row = nx * (j + ny * static_cast<size_t>(k));
                for (uint32_t i : cells[0]) {
                    int32_t& value = Grid.GridValues[row + i];
                    if (value) continue;  // already marked; another hit changes nothing
                    const float centre[3] = {(static_cast<float>(i) + 0.5f) * Pitch[0], cy, cz};
                    if (TriBoxOverlap(centre, Grid.HalfPitch, tri)) value = 1;
                }
            }
        }
    }
}

namespace {

// A corner as its exact coordinates, so that triangles that share it agree.
struct Corner {
    uint32_t Bits[3];
    bool operator<(const Corner& o) const { return std::lexicographical_compare(Bits, Bits + 3, o.Bits, o.Bits + 3); }
    bool operator==(const Corner& o) const { return Bits[0] == o.Bits[0] && Bits[1] == o.Bits[1] && Bits[2] == o.Bits[2]; }
};

Corner CornerOf(const float* P)
{
    Corner c;
    for (int a = 0; a < 3; ++a) {
        const float v = P[a] == 0.0f ? 0.0f : P[a];  // -0 and +0 are one point
        std::memcpy(&c.Bits[a], &v, sizeof v);
    }
    return c;
}

bool Finite(const float* T)
{
    for (int k = 0; k < 9; ++k)
        if (!std::isfinite(T[k])) return false;
    return true;
}

// Closed: every edge, taken without direction, is used by an even number of
// triangles (two for a manifold surface). Edges of degenerate corners
// (both ends equal) say nothing and are skipped.
bool IsClosed(const std::vector<CTriangleArray>& Parts)
{
    std::vector<std::pair<Corner, Corner>> edges;
    for (const CTriangleArray& p : Parts) {
        if (!p.Positions) continue;
        for (uint32_t t = 0; t < p.NumVertices / 3; ++t) {
            const float* T = p.Positions + 9 * static_cast<size_t>(t);
            if (!Finite(T)) continue;
            const Corner c[3] = {CornerOf(T), CornerOf(T + 3), CornerOf(T + 6)};
            for (int e = 0; e < 3; ++e) {
                Corner a = c[e], b = c[(e + 1) % 3];
                if (a == b) continue;
                if (b < a) std::swap(a, b);
                edges.emplace_back(a, b);
            }
        }
    }
    std::sort(edges.begin(), edges.end());
    for (size_t i = 0; i < edges.size();) {
        size_t j = i;
        while (j < edges.size() && edges[j] == edges[i]) ++j;
        if ((j - i) % 2) return false;
        i = j;
    }
    return true;
}

struct P2 {
    double u, v;
};

bool Before(const P2& a, const P2& b) { return a.u < b.u || (a.u == b.u && a.v < b.v); }

// Twice the signed area of (p, q, r), positive when r lies left of p -> q.
// Evaluated with the endpoints in a fixed order, so the two triangles that
// share an edge get exactly opposite values and never both (or neither)
// claim a point on it.
double EdgeFunction(P2 p, P2 q, const P2& r, bool* Flipped)
{
    *Flipped = Before(q, p);
    if (*Flipped) std::swap(p, q);
    const double e = (q.u - p.u) * (r.v - p.v) - (q.v - p.v) * (r.u - p.u);
    return *Flipped ? -e : e;
}

// A point on an edge of a counter-clockwise triangle belongs to it when the
// edge runs downward, or horizontally to the right: of two triangles on
// either side of an edge exactly one has it so.
bool Owns(const P2& p, const P2& q) { return q.v < p.v || (q.v == p.v && q.u > p.u); }

}  // namespace

bool FillInterior(CVoxelizeGrid& Grid, const std::vector<CTriangleArray>& Parts)
{
    if (Grid.GridValues.empty() || !IsClosed(Parts)) return false;
    const uint32_t nx = Grid.GridDims[0], ny = Grid.GridDims[1], nz = Grid.GridDims[2];
    const double px = Grid.Pitch[0], py = Grid.Pitch[1], pz = Grid.Pitch[2];

    // (row, x) of every crossing of a row's line with a triangle; a row is
    // the line through the cell centres of one (y, z).
    std::vector<std::pair<uint64_t, double>> crossings;
    for (const CTriangleArray& part : Parts) {
        if (!part.Positions) continue;
        for (uint32_t t = 0; t < part.NumVertices / 3; ++t) {
            const float* T = part.Positions + 9 * static_cast<size_t>(t);
            if (!Finite(T)) continue;
            P2 a{T[1], T[2]}, b{T[4], T[5]}, c{T[7], T[8]};
            double xa = T[0], xb = T[3], xc = T[6];
            bool flip = false;
            double area = EdgeFunction(a, b, c, &flip);
            if (area == 0) continue;  // parallel to the rows: no crossing
            if (area < 0) {
                std::swap(b, c);
                std::swap(xb, xc);
                area = -area;
            }
            // Rows whose centre line lies within the triangle's y and z extent.
            auto rows = [](double lo, double hi, double pitch, uint32_t n, uint32_t* from, uint32_t* to) {
                const double f = std::ceil(lo / pitch - 0.5), l = std::floor(hi / pitch - 0.5);
                *from = static_cast<uint32_t>(std::max(0.0, f));
                *to = static_cast<uint32_t>(std::min(static_cast<double>(n), std::max(0.0, l + 1)));
                return *from < *to;
            };
            uint32_t j0, j1, k0, k1;
            if (!rows(std::min({a.u, b.u, c.u}), std::max({a.u, b.u, c.u}), py, ny, &j0, &j1) ||
                !rows(std::min({a.v, b.v, c.v}), std::max({a.v, b.v, c.v}), pz, nz, &k0, &k1))
                continue;
            for (uint32_t k = k0; k < k1; ++k)
                for (uint32_t j = j0; j < j1; ++j) {
                    const P2 r{(j + 0.5) * py, (k + 0.5) * pz};
                    const double wa = EdgeFunction(b, c, r, &flip), wb = EdgeFunction(c, a, r, &flip),
                                 wc = EdgeFunction(a, b, r, &flip);
                    if (wa < 0 || wb < 0 || wc < 0) continue;
                    if ((wa == 0 && !Owns(b, c)) || (wb == 0 && !Owns(c, a)) || (wc == 0 && !Owns(a, b))) continue;
                    const double x = (wa * xa + wb * xb + wc * xc) / area;
                    crossings.emplace_back(j + static_cast<uint64_t>(ny) * k, x);
                }
        }
    }
    std::sort(crossings.begin(), crossings.end());

    for (size_t i = 0; i < crossings.size();) {
        size_t j = i;
        while (j < crossings.size() && crossings[j].first == crossings[i].first) ++j;
        // An odd count means the line met the surface where rounding decided
        // twice; guessing which side is inside would fill a whole row wrong.
        if ((j - i) % 2 == 0) {
            const size_t row = static_cast<size_t>(crossings[i].first) * nx;
            for (size_t c = i; c < j; c += 2) {
                const double x0 = crossings[c].second, x1 = crossings[c + 1].second;
                const double f = std::max(0.0, std::floor(x0 / px - 0.5) + 1);
                const double l = std::min(static_cast<double>(nx), std::ceil(x1 / px - 0.5));
                for (double q = f; q < l; q += 1) {
                    const size_t cell = static_cast<size_t>(q);
                    const double centre = (q + 0.5) * px;
                    if (centre > x0 && centre < x1) Grid.GridValues[row + cell] = 1;
                }
            }
        }
        i = j;
    }
    return true;
}
