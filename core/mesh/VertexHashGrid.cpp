// CVertexHashGrid and CExactCornerWeld (see VertexHashGrid.h), the lookups
// behind CMesh's vertex welding.

#include "core/mesh/VertexHashGrid.h"

#include "core/mesh/Mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
constexpr double CellScale = 1048576.0; // 2^20 cells per unit length
constexpr double CellLimit = 4611686018427387904.0; // 2^62, keeps cells in int64

bool Finite(const Vec3D<>& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

size_t HashCell(const int64_t k[3])
{
    uint64_t h = static_cast<uint64_t>(k[0]) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<uint64_t>(k[1]) * 0xC2B2AE3D27D4EB4Full + (h >> 29);
    h ^= static_cast<uint64_t>(k[2]) * 0x165667B19E3779F9ull + (h >> 32);
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 27;
    return static_cast<size_t>(h);
}
} // namespace

void CVertexHashGrid::Clear()
{
    Table.clear();
    Next.clear();
    Pos.clear();
    Used = 0;
}

void CVertexHashGrid::CellOf(double v, int64_t* Cell, double* Frac)
{
    // Clamping is monotone and keeps neighbouring coordinates in the same or
    // adjacent cells, so far-away coordinates only cost speed, not results.
    double q = v * CellScale;
    if (q > CellLimit) q = CellLimit;
    if (q < -CellLimit) q = -CellLimit;
    double f = std::floor(q);
    *Cell = static_cast<int64_t>(f);
    *Frac = q - f;
}

size_t CVertexHashGrid::SlotOf(const int64_t k[3]) const
{
    size_t mask = Table.size() - 1;
    size_t i = HashCell(k) & mask;
    while (Table[i].Head >= 0 && (Table[i].k[0] != k[0] || Table[i].k[1] != k[1] || Table[i].k[2] != k[2]))
        i = (i + 1) & mask;
    return i;
}

void CVertexHashGrid::Grow()
{
    std::vector<Slot> old;
    old.swap(Table);
    Table.assign(old.empty() ? 1024 : old.size() * 2, Slot{{0, 0, 0}, -1});
    for (const Slot& s : old)
        if (s.Head >= 0) Table[SlotOf(s.k)] = s;
}

void CVertexHashGrid::Reserve(size_t Count)
{
    Next.reserve(Count);
    Pos.reserve(Count);
    size_t want = 1024;
    while (want < 2 * (Used + Count)) want *= 2;
    if (want <= Table.size()) return;
    std::vector<Slot> old;
    old.swap(Table);
    Table.assign(want, Slot{{0, 0, 0}, -1});
    for (const Slot& s : old)
        if (s.Head >= 0) Table[SlotOf(s.k)] = s;
}

void CVertexHashGrid::Insert(int32_t Index, const Vec3D<>& p)
{
    if (Next.size() <= static_cast<size_t>(Index)) {
        Next.resize(static_cast<size_t>(Index) + 1, -1);
        Pos.resize(static_cast<size_t>(Index) + 1);
    }
    Next[static_cast<size_t>(Index)] = -1;
    Pos[static_cast<size_t>(Index)] = p;
    if (!Finite(p)) return;
    if ((Used + 1) * 2 > Table.size()) Grow();
    int64_t k[3];
    double frac;
    CellOf(p.x, &k[0], &frac);
    CellOf(p.y, &k[1], &frac);
    CellOf(p.z, &k[2], &frac);
    Slot& s = Table[SlotOf(k)];
    if (s.Head < 0) {
        s.k[0] = k[0];
        s.k[1] = k[1];
        s.k[2] = k[2];
        ++Used;
    } else {
        Next[static_cast<size_t>(Index)] = s.Head;
    }
    s.Head = Index;
}

void CVertexHashGrid::Sync(const std::vector<CVertex>& Vertices)
{
    if (Next.size() > Vertices.size()) Clear();
    for (size_t i = Next.size(); i < Vertices.size(); ++i) Insert(static_cast<int32_t>(i), Vertices[i].Position);
}

void CVertexHashGrid::Cells(const Vec3D<>& p, double Tol, int64_t cells[3][2], int counts[3]) const
{
    // Per axis the home cell and, when p lies within the tolerance (with a
    // generous margin) of a border, the cell across that border.
    const double margin = Tol * CellScale * 4.0 + 1e-9;
    const double v[3] = {p.x, p.y, p.z};
    for (int a = 0; a < 3; ++a) {
        double frac;
        CellOf(v[a], &cells[a][0], &frac);
        counts[a] = 1;
        if (frac < margin) cells[a][counts[a]++] = cells[a][0] - 1;
        else if (frac > 1.0 - margin) cells[a][counts[a]++] = cells[a][0] + 1;
    }
}

int32_t CVertexHashGrid::Search(const Vec3D<>& p, double Tol, const int64_t cells[3][2], const int counts[3]) const
{
    int32_t best = -1;
    for (int i = 0; i < counts[0]; ++i)
        for (int j = 0; j < counts[1]; ++j)
            for (int l = 0; l < counts[2]; ++l) {
                const int64_t k[3] = {cells[0][i], cells[1][j], cells[2][l]};
                const Slot& s = Table[SlotOf(k)];
                // Chains run from the newest vertex down, so the first match is
                // the newest of this cell and anything at or below best is moot.
                for (int32_t c = s.Head; c > best; c = Next[static_cast<size_t>(c)]) {
                    const Vec3D<>& q = Pos[static_cast<size_t>(c)];
                    if (std::fabs(q.x - p.x) < Tol && std::fabs(q.y - p.y) < Tol && std::fabs(q.z - p.z) < Tol) {
                        best = c;
                        break;
                    }
                }
            }
    return best;
}

int32_t CVertexHashGrid::Find(const Vec3D<>& p, double Tol) const
{
    if (Table.empty() || !Finite(p)) return -1;
    int64_t cells[3][2];
    int counts[3];
    Cells(p, Tol, cells, counts);
    return Search(p, Tol, cells, counts);
}

int32_t CVertexHashGrid::FindOrAdd(const Vec3D<>& p, double Tol, int32_t NewIndex)
{
    if (!Finite(p)) {
        Insert(NewIndex, p); // keeps the count in step; never matched
        return -1;
    }
    if ((Used + 1) * 2 > Table.size()) Grow();
    int64_t cells[3][2];
    int counts[3];
    Cells(p, Tol, cells, counts);
    if (counts[0] * counts[1] * counts[2] > 1) {
        const int32_t found = Search(p, Tol, cells, counts);
        if (found >= 0) return found;
        Insert(NewIndex, p);
        return -1;
    }
    // the common case: only the home cell can hold a match
    const int64_t k[3] = {cells[0][0], cells[1][0], cells[2][0]};
    Slot& s = Table[SlotOf(k)];
    for (int32_t c = s.Head; c >= 0; c = Next[static_cast<size_t>(c)]) {
        const Vec3D<>& q = Pos[static_cast<size_t>(c)];
        if (std::fabs(q.x - p.x) < Tol && std::fabs(q.y - p.y) < Tol && std::fabs(q.z - p.z) < Tol) return c;
    }
    if (Next.size() <= static_cast<size_t>(NewIndex)) {
        Next.resize(static_cast<size_t>(NewIndex) + 1, -1);
        Pos.resize(static_cast<size_t>(NewIndex) + 1);
    }
    Pos[static_cast<size_t>(NewIndex)] = p;
    if (s.Head < 0) {
        s.k[0] = k[0];
        s.k[1] = k[1];
        s.k[2] = k[2];
        ++Used;
        Next[static_cast<size_t>(NewIndex)] = -1;
    } else {
        Next[static_cast<size_t>(NewIndex)] = s.Head;
    }
    s.Head = NewIndex;
    return -1;
}

// ---------------------------------------------------------------- exact

namespace {
// -0 and +0 are one coordinate.
inline uint32_t Canonical(uint32_t Bits) { return Bits == 0x80000000u ? 0u : Bits; }

constexpr uint32_t TwoToMinus10 = 0x3A800000u;
// Distinct separated floats lie at least 2^-33 apart.
static_assert(CMesh::WeldTolerance < 1.16415321826934814453125e-10, "the tolerance must stay below 2^-33");

double Value(uint32_t Bits)
{
    float f;
    std::memcpy(&f, &Bits, 4);
    return static_cast<double>(f);
}

// The separated coordinate within the tolerance of Bits, if any: Bits itself
// when separated, else zero or 2^-10 of the same sign, the only separated
// values that close to a smaller magnitude.
bool SeparatedNeighbour(uint32_t Bits, uint32_t* Out)
{
    if (CExactCornerWeld::IsSeparated(Bits)) {
        *Out = Canonical(Bits);
        return true;
    }
    const double v = Value(Bits);
    if (std::fabs(v) < CMesh::WeldTolerance) {
        *Out = 0;
        return true;
    }
    const uint32_t edge = (Bits & 0x80000000u) | TwoToMinus10;
    if (std::fabs(Value(edge) - v) < CMesh::WeldTolerance) {
        *Out = edge;
        return true;
    }
    return false;
}

// Whether a separated coordinate can lie within the tolerance of one that is
// not: only zero and 2^-10 in magnitude can.
inline bool BordersNear(uint32_t Bits)
{
    const uint32_t a = Bits & 0x7FFFFFFFu;
    return a == 0 || a == TwoToMinus10;
}
} // namespace

size_t CExactCornerWeld::Home(const uint32_t k[3]) const
{
    uint64_t h = ((static_cast<uint64_t>(k[0]) << 32) | k[1]) * 0x9E3779B97F4A7C15ull;
    h ^= (static_cast<uint64_t>(k[2]) + (h >> 31)) * 0xC2B2AE3D27D4EB4Full;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return Shift >= 64 ? 0 : static_cast<size_t>(h >> Shift);
}

size_t CExactCornerWeld::Probe(const uint32_t k[3], size_t Start) const
{
    const size_t mask = Table.size() - 1;
    size_t s = Start;
    while (Table[s].Vertex >= 0 && (Table[s].k[0] != k[0] || Table[s].k[1] != k[1] || Table[s].k[2] != k[2]))
        s = (s + 1) & mask;
    return s;
}

void CExactCornerWeld::Resize(size_t Slots)
{
    std::vector<Slot> old;
    old.swap(Table);
    Table.assign(Slots, Slot{{0, 0, 0}, -1});
    Shift = 64;
    for (size_t s = Slots; s > 1; s >>= 1) --Shift;
    for (const Slot& s : old)
        if (s.Vertex >= 0) Table[Probe(s.k, Home(s.k))] = s;
}

void CExactCornerWeld::Reserve(size_t Count)
{
    First.reserve(Count);
    size_t want = 1024;
    while (want < 2 * Count) want *= 2;
    if (want > Table.size()) Resize(want);
}

int32_t CExactCornerWeld::FindNear(const uint32_t k[3], const Vec3D<>& p) const
{
    // A vertex of separated coordinates in reach has, on every axis, the
    // separated coordinate in reach of the corner's.
    int32_t best = -1;
    uint32_t n[3];
    if (SeparatedNeighbour(k[0], &n[0]) && SeparatedNeighbour(k[1], &n[1]) && SeparatedNeighbour(k[2], &n[2])) {
        const Slot& s = Table[Probe(n, Home(n))];
        if (s.Vertex >= 0) best = s.Vertex;
    }
    if (HaveNear) best = std::max(best, FindInNear(p));
    return best;
}

int32_t CExactCornerWeld::FindInNear(const Vec3D<>& p) const
{
    // Entries are numbered in vertex order, so the newest entry is the
    // newest vertex.
    const int32_t e = Near.Find(p, CMesh::WeldTolerance);
    return e < 0 ? -1 : NearVertex[static_cast<size_t>(e)];
}

void CExactCornerWeld::Weld(const uint32_t* Corners, size_t Count, int32_t* Index, size_t FirstCorner)
{
    // Corners are taken in batches: the home slots of a batch are computed
    // and fetched first, so their cache misses overlap instead of queueing.
    constexpr size_t Batch = 16;
    size_t home[Batch];
    for (size_t base = 0; base < Count; base += Batch) {
        const size_t n = std::min(Batch, Count - base);
        // at most half full, so probes stay short
        if (2 * (Exact + n) > Table.size()) Resize(std::max<size_t>(1024, 2 * Table.size()));
        for (size_t i = 0; i < n; ++i) {
            const uint32_t* c = Corners + 3 * (base + i);
            const uint32_t k[3] = {Canonical(c[0]), Canonical(c[1]), Canonical(c[2])};
            home[i] = Home(k);
            __builtin_prefetch(&Table[home[i]]);
        }
        for (size_t i = 0; i < n; ++i) {
            const uint32_t* c = Corners + 3 * (base + i);
            const uint32_t k[3] = {Canonical(c[0]), Canonical(c[1]), Canonical(c[2])};
            const bool separated = IsSeparated(k[0]) && IsSeparated(k[1]) && IsSeparated(k[2]);
            size_t s = 0;
            int32_t found;
            if (separated) {
                s = Probe(k, home[i]);
                found = Table[s].Vertex;
                if (HaveNear && (BordersNear(k[0]) || BordersNear(k[1]) || BordersNear(k[2])))
                    found = std::max(found, FindInNear(Vec3D<>(Value(c[0]), Value(c[1]), Value(c[2]))));
            } else {
                found = FindNear(k, Vec3D<>(Value(c[0]), Value(c[1]), Value(c[2])));
            }
            if (found < 0) {
                found = static_cast<int32_t>(First.size());
                First.push_back(FirstCorner + base + i);
                if (separated) {
                    Slot& slot = Table[s];
                    slot.k[0] = k[0];
                    slot.k[1] = k[1];
                    slot.k[2] = k[2];
                    slot.Vertex = found;
                    ++Exact;
                } else {
                    // numbered among the grid's own entries: a grid sized by
                    // the vertex count would cost memory for every vertex
                    Near.Add(static_cast<int32_t>(NearVertex.size()), Vec3D<>(Value(c[0]), Value(c[1]), Value(c[2])));
                    NearVertex.push_back(found);
                    HaveNear = true;
                }
            }
            Index[base + i] = found;
        }
    }
}
