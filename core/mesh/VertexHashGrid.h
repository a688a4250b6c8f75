// The spatial hashes that weld mesh vertices in expected constant time: a
// grid matching CMesh's tolerance search, and an exact weld of float corners.

#ifndef KUBRIX_VERTEXHASHGRID_H
#define KUBRIX_VERTEXHASHGRID_H

#include "core/model/Vec3D.h"

#include <cstdint>
#include <vector>

class CVertex;

// Spatial hash over vertex positions for welding. It answers "the highest
// index whose position differs from p by less than Tol in every axis", which
// is what a backward linear search over the vertex list would return, in
// expected constant time instead of linear time.
//
// Cells are 2^-20 wide: scaling by a power of two is exact, so the cell of a
// coordinate is computed without rounding and a neighbour cell only needs a
// look when the point lies within the tolerance of a cell border. Tol must be
// well below the cell size. Non-finite positions never match anything (as
// with the linear search) and are not entered.
class CVertexHashGrid {
public:
    // Brings the grid up to date with the list: entries beyond the indexed
    // count are appended; a shorter list than indexed means it was rebuilt,
    // so the grid starts over.
    void Sync(const std::vector<CVertex>& Vertices);
    // Highest matching index, or -1. Call Sync first.
    int32_t Find(const Vec3D<>& p, double Tol) const;
    // Find, and when nothing matches, enters p as vertex NewIndex (the next
    // one the caller appends) and gives -1: one cell lookup instead of two.
    int32_t FindOrAdd(const Vec3D<>& p, double Tol, int32_t NewIndex);
    // Room for Count vertices without regrowing the table.
    void Reserve(size_t Count);
    void Clear();
    // Enters p as vertex Index, which is higher than every index entered.
    void Add(int32_t Index, const Vec3D<>& p) { Insert(Index, p); }

private:
    struct Slot {
        int64_t k[3];
        int32_t Head; // most recent vertex of the cell, -1 marks an empty slot
    };
    static void CellOf(double v, int64_t* Cell, double* Frac);
    size_t SlotOf(const int64_t k[3]) const; // slot holding k, or the empty slot where it goes
    void Insert(int32_t Index, const Vec3D<>& p);
    // Home cell of p and, per axis, the neighbour a match may lie in.
    void Cells(const Vec3D<>& p, double Tol, int64_t cells[3][2], int counts[3]) const;
    int32_t Search(const Vec3D<>& p, double Tol, const int64_t cells[3][2], const int counts[3]) const;
    void Grow();

    std::vector<Slot> Table;
    std::vector<int32_t> Next; // previous vertex in the same cell, -1 ends the chain
    std::vector<Vec3D<>> Pos;  // positions as entered: compact, unlike the vertex list
    size_t Used = 0;
};

// Welding of single-precision corners by CMesh's rule (the newest vertex
// within the welding tolerance in every axis), fast where the coordinates
// allow an exact hash. A coordinate is "separated" when it is zero or at
// least 2^-10 in magnitude: two distinct separated floats lie at least 2^-33
// apart, beyond the tolerance. So a corner whose coordinates are all
// separated can only meet a vertex of separated coordinates by being equal
// to it (+0 and -0 being equal), and these are found by a hash of the bits.
// Vertices with a coordinate closer to zero go into a CVertexHashGrid, which
// is asked only by corners that could lie within the tolerance of such a
// vertex. Coordinates must be finite.
class CExactCornerWeld {
public:
    static bool IsSeparated(uint32_t Bits)
    {
        const uint32_t a = Bits & 0x7FFFFFFFu;
        return a == 0 || a >= 0x3A800000u; // 0x3A800000 is 2^-10
    }
    // Room for Count vertices without regrowing the table.
    void Reserve(size_t Count);
    // Corners holds Count corners of three coordinate bit patterns each,
    // numbered from FirstCorner on. Index[i] becomes the vertex of corner i;
    // a corner with no vertex in reach (of this call and the ones before)
    // makes the next vertex, and its number is recorded in First.
    void Weld(const uint32_t* Corners, size_t Count, int32_t* Index, size_t FirstCorner = 0);
    std::vector<size_t> First; // per vertex, the number of the corner that made it

private:
    struct Slot {
        uint32_t k[3];
        int32_t Vertex; // -1 marks an empty slot
    };
    size_t Home(const uint32_t k[3]) const;
    void Resize(size_t Slots);
    // The slot holding k, or the empty one where it goes, searched from Start.
    size_t Probe(const uint32_t k[3], size_t Start) const;
    // The newest vertex within the tolerance of a corner with a coordinate
    // that is not separated, or -1.
    int32_t FindNear(const uint32_t k[3], const Vec3D<>& p) const;
    // The newest vertex of the grid within the tolerance of p, or -1.
    int32_t FindInNear(const Vec3D<>& p) const;

    std::vector<Slot> Table; // vertices whose coordinates are all separated
    int Shift = 64;          // home slot = top bits of the mixed key
    size_t Exact = 0;        // vertices in Table
    CVertexHashGrid Near;    // the other vertices, numbered among themselves
    std::vector<int32_t> NearVertex; // per entry of Near, its vertex
    bool HaveNear = false;
};

#endif
