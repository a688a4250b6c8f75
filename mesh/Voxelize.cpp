#include "mesh/Voxelize.h"

#include "mesh/TriBoxOverlap.h"

#include <algorithm>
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
    if (!Positions || Grid.GridValues.empty()) return true;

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
    return true;
}
