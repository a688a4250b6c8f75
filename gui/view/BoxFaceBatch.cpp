// CBoxFaceBatch (see BoxFaceBatch.h): face walking, plane merging, streaming
// of windows too large to keep, and the per-context buffers.

#include "gui/view/BoxFaceBatch.h"

#include <GL/gl.h>

#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>

namespace {

// The faces of the unit cube in the order, and with the corner order, of the
// cube display list, so both paths split every quad into the same triangles
// (bits of a face mask in this order: +z, -z, +x, -x, +y, -y).
struct FaceDef {
    float N[3];
    signed char C[4][3];
};
constexpr FaceDef CubeFaces[6] = {
    {{0, 0, 1}, {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}}},
    {{0, 0, -1}, {{-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}, {1, -1, -1}}},
    {{1, 0, 0}, {{1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}}},
    {{-1, 0, 0}, {{-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}}},
    {{0, 1, 0}, {{-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}, {1, 1, -1}}},
    {{0, -1, 0}, {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}}},
};

constexpr size_t FloatsPerVertex = 10;  // GL_C4F_N3F_V3F
// At most about 90 MB of vertices and indices; beyond that the faces are
// not kept but made again each frame, piece by piece, so memory stays
// bounded.
constexpr size_t MaxCachedFaces = size_t(1) << 19;
constexpr size_t StreamFaces = size_t(1) << 13;
// Corners are shared through a table of two lattice planes per side; wider
// windows than this (about 12 MB of table) draw every face with its own
// corners.
constexpr size_t MaxSharedPlane = size_t(1) << 18;

double Axis(const Vec3D<>& v, int k) { return k == 0 ? v.x : k == 1 ? v.y : v.z; }

Vec3D<> Abs(const Vec3D<>& v) { return Vec3D<>(std::abs(v.x), std::abs(v.y), std::abs(v.z)); }
Vec3D<> Min(const Vec3D<>& a, const Vec3D<>& b)
{
    return Vec3D<>(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z));
}
Vec3D<> Max(const Vec3D<>& a, const Vec3D<>& b)
{
    return Vec3D<>(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z));
}

bool SameLattice(const CVX_Lattice& a, const CVX_Lattice& b)
{
    return a.Lattice_Dim == b.Lattice_Dim && a.X_Dim_Adj == b.X_Dim_Adj && a.Y_Dim_Adj == b.Y_Dim_Adj &&
           a.Z_Dim_Adj == b.Z_Dim_Adj && a.X_Line_Offset == b.X_Line_Offset &&
           a.Y_Line_Offset == b.Y_Line_Offset && a.X_Layer_Offset == b.X_Layer_Offset &&
           a.Y_Layer_Offset == b.Y_Layer_Offset;
}

}  // namespace

bool CBoxFaceBatch::Matches(const Input& In) const
{
    const CVX_Structure& S = *In.Structure;
    if (S.X_Voxels != Dims[0] || S.Y_Voxels != Dims[1] || S.Z_Voxels != Dims[2]) return false;
    if (!SameLattice(*In.Lattice, Lat) || !(In.Size == In_.Size)) return false;
    if (!std::equal(In.Lo, In.Lo + 3, In_.Lo) || !std::equal(In.Hi, In.Hi + 3, In_.Hi)) return false;
    if (In.HideShared != In_.HideShared || In.OwnColors != In_.OwnColors) return false;
    if (In.ValueColor != In_.ValueColor || In.Opaque != In_.Opaque) return false;
    if (S.Data != Data) return false;
    // Only the colours of voxels that show a face reach the picture.
    for (size_t k = 0; k < ShownIndex.size(); k++) {
        const size_t i = static_cast<size_t>(ShownIndex[k]);
        if (S.ColorR[i] != ShownRGB[3 * k] || S.ColorG[i] != ShownRGB[3 * k + 1] ||
            S.ColorB[i] != ShownRGB[3 * k + 2])
            return false;
    }
    return true;
}

void CBoxFaceBatch::Update(const Input& In)
{
    const bool same = Built && Matches(In);
    In_ = In;
    In_.Opaque[0] = 0;  // an empty neighbour never closes a face
    if (same) return;
    const CVX_Structure& S = *In.Structure;
    Dims[0] = S.X_Voxels, Dims[1] = S.Y_Voxels, Dims[2] = S.Z_Voxels;
    Lat = *In.Lattice;
    Build();
}

void CBoxFaceBatch::VoxelColor(size_t i, int Value, float* Rgba) const
{
    const CVX_Structure& S = *In_.Structure;
    if (In_.OwnColors) {
        // As glColor3f(r / 255, ...) of the per-voxel path: opaque.
        Rgba[0] = S.ColorR[i] / 255.0f, Rgba[1] = S.ColorG[i] / 255.0f, Rgba[2] = S.ColorB[i] / 255.0f;
        Rgba[3] = 1;
    } else {
        std::copy(In_.ValueColor[static_cast<size_t>(Value)].begin(), In_.ValueColor[static_cast<size_t>(Value)].end(),
                  Rgba);
    }
}

namespace {

// Whether the boxes of the window fill their cells exactly, without offsets;
// then Plane holds, per axis, the coordinate of each lattice plane of the
// window, which every corner on that plane takes.
bool GridPlanes(const CBoxFaceBatch::Input& In, std::vector<float> Plane[3])
{
    const CVX_Lattice& L = *In.Lattice;
    const double pitch[3] = {L.X_Dim_Adj * L.Lattice_Dim, L.Y_Dim_Adj * L.Lattice_Dim, L.Z_Dim_Adj * L.Lattice_Dim};
    if (!(In.HideShared && In.Size.x == pitch[0] && In.Size.y == pitch[1] && In.Size.z == pitch[2])) return false;
    const Vec3D<> half = In.Size / 2.0;
    for (int k = 0; k < 3; k++) {
        // Without offsets a centre coordinate depends on its own axis only.
        const auto centre = [&](int c) {
            int p[3] = {0, 0, 0};
            p[k] = c;
            return Axis(L.VoxelPosition(p[0], p[1], p[2], true), k);
        };
        Plane[k].clear();
        for (int c = In.Lo[k]; c <= In.Hi[k]; c++) Plane[k].push_back(static_cast<float>(centre(c) - Axis(half, k)));
        Plane[k].push_back(static_cast<float>(centre(In.Hi[k]) + Axis(half, k)));
    }
    return true;
}

}  // namespace

// Turns faces into vertices and indices. Where the boxes fill their cells
// exactly, a corner's coordinates come from the lattice plane it lies on, the
// same floats for every face that touches it, and faces of one side and one
// colour share the vertex of a corner: no crack can open between them and
// the vertex is lit once. Otherwise every face has its own corners, placed
// as the per-voxel cube places them.
class CBoxFaceBatch::Writer {
public:
    explicit Writer(const Input& In) : In_(In), Half(In.Size / 2.0)
    {
        OnGrid = GridPlanes(In, Plane);
        if (!OnGrid) return;
        NX = static_cast<size_t>(In.Hi[0] - In.Lo[0] + 2);
        NY = static_cast<size_t>(In.Hi[1] - In.Lo[1] + 2);
        if (NX * NY > MaxSharedPlane) return;
        Slots.assign(12 * NX * NY, None);
    }

    void Add(Arrays& Out, int x, int y, int z, const float* Rgba, unsigned Mask)
    {
        const int cell[3] = {x, y, z};
        Vec3D<> c;
        if (!OnGrid) c = In_.Lattice->VoxelPosition(x, y, z, true);
        if (!Slots.empty()) EnterLayer(z);
        for (int f = 0; f < 6; f++) {
            if (!(Mask & (1u << f))) continue;
            const FaceDef& face = CubeFaces[f];
            for (const auto& corner : face.C) {
                float p[3];
                size_t g[3];
                for (int k = 0; k < 3; k++) {
                    g[k] = static_cast<size_t>(cell[k] - In_.Lo[k] + (corner[k] > 0));
                    p[k] = OnGrid ? Plane[k][g[k]] : static_cast<float>(Axis(c, k) + corner[k] * Axis(Half, k));
                }
                std::uint32_t* slot = nullptr;
                if (!Slots.empty()) {
                    slot = &Slots[(2 * static_cast<size_t>(f) + (g[2] & 1)) * NX * NY + g[0] + NX * g[1]];
                    if (*slot != None && *slot >= Base) {
                        const std::uint32_t v = *slot - Base;
                        if (std::equal(Rgba, Rgba + 4, Out.V.begin() + FloatsPerVertex * v)) {
                            Out.I.push_back(v);
                            continue;
                        }
                    }
                }
                const auto v = static_cast<std::uint32_t>(Out.V.size() / FloatsPerVertex);
                Out.V.insert(Out.V.end(), Rgba, Rgba + 4);
                Out.V.insert(Out.V.end(), face.N, face.N + 3);
                Out.V.insert(Out.V.end(), p, p + 3);
                Out.I.push_back(v);
                if (slot) *slot = Base + v;
            }
        }
    }

    // Out is about to be emptied: none of its vertices can be shared any more.
    void Forget(const Arrays& Out)
    {
        Base += static_cast<std::uint32_t>(Out.V.size() / FloatsPerVertex);
        if (Base > (std::uint32_t(1) << 31)) {
            std::fill(Slots.begin(), Slots.end(), None);
            Base = 0;
        }
    }

private:
    static constexpr std::uint32_t None = ~std::uint32_t(0);

    // Voxels come layer by layer; a layer's faces touch its lower and upper
    // lattice planes, and the upper one of the layer before is its lower one.
    void EnterLayer(int z)
    {
        if (z == Layer) return;
        const size_t plane = NX * NY;
        for (size_t f = 0; f < 6; f++) {
            if (z == Layer + 1) {
                const size_t upper = static_cast<size_t>(z + 1 - In_.Lo[2]) & 1;
                std::fill_n(Slots.begin() + static_cast<std::ptrdiff_t>((2 * f + upper) * plane), plane, None);
            } else {
                std::fill_n(Slots.begin() + static_cast<std::ptrdiff_t>(2 * f * plane), 2 * plane, None);
            }
        }
        Layer = z;
    }

    const Input& In_;
    Vec3D<> Half;
    bool OnGrid = false;
    std::vector<float> Plane[3];  // coordinate of each lattice plane of the window, per axis
    size_t NX = 0, NY = 0;        // corners of a plane along x and y
    std::vector<std::uint32_t> Slots;  // per side and plane parity, the vertex at each corner
    int Layer = INT_MIN;
    std::uint32_t Base = 0;       // vertices handed out before the current arrays
};

// Faces of opaque boxes that fill their cells, merged per lattice plane and
// side into rectangles of one colour: a flat side of a block becomes a few
// large polygons instead of a pair of triangles per voxel. Each rectangle is
// a fan from its centre to every lattice corner on its rim, so wherever it
// meets another face, both have an edge between the same two corners: no
// vertex lies on another polygon's edge, and no crack can open there. Only
// for opaque boxes, where the order of faces does not change the picture.
class CBoxFaceBatch::Merger {
public:
    // Whether the faces of this window can be merged.
    static bool Fits(const Input& In)
    {
        std::vector<float> planes[3];
        if (!GridPlanes(In, planes)) return false;
        size_t n[3];
        for (int k = 0; k < 3; k++) n[k] = static_cast<size_t>(In.Hi[k] - In.Lo[k] + 2);
        return n[0] * n[1] <= MaxSharedPlane && n[1] * n[2] <= MaxSharedPlane && n[0] * n[2] <= MaxSharedPlane;
    }

    explicit Merger(const Input& In) : In_(In)
    {
        GridPlanes(In, Plane);
        for (int k = 0; k < 3; k++) N[k] = In.Hi[k] - In.Lo[k] + 1;
        Planes = static_cast<size_t>(std::max({N[0], N[1], N[2]})) + 1;
        Buckets.resize(6 * Planes);
    }

    void Add(int x, int y, int z, const float* Rgba, unsigned Mask)
    {
        const int c[3] = {x - In_.Lo[0], y - In_.Lo[1], z - In_.Lo[2]};
        for (int f = 0; f < 6; f++) {
            if (!(Mask & (1u << f))) continue;
            const Side& d = Sides[f];
            Rec r;
            r.A = c[d.A], r.B = c[d.B];
            std::copy(Rgba, Rgba + 4, r.Rgba);
            Buckets[static_cast<size_t>(f) * Planes + static_cast<size_t>(c[d.N] + (f % 2 == 0))].push_back(r);
        }
    }

    void Finish(Arrays& Out)
    {
        size_t cells = 0, corners = 0;
        for (const Side& d : Sides) {
            cells = std::max(cells, static_cast<size_t>(N[d.A]) * static_cast<size_t>(N[d.B]));
            corners = std::max(corners, static_cast<size_t>(N[d.A] + 1) * static_cast<size_t>(N[d.B] + 1));
        }
        Cell.assign(cells, -1);
        Corner.assign(corners, 0);
        Stamp.assign(corners, 0);
        unsigned stamp = 0;
        for (int f = 0; f < 6; f++)
            for (size_t p = 0; p < Planes; p++) {
                std::vector<Rec>& recs = Buckets[static_cast<size_t>(f) * Planes + p];
                if (recs.empty()) continue;
                Bucket(Out, f, static_cast<int>(p), recs, ++stamp);
                std::vector<Rec>().swap(recs);
            }
    }

private:
    struct Rec {
        int A, B;
        float Rgba[4];
        bool Used = false;
    };
    // Per side: the axis of the normal and the two axes of the plane, the
    // rows of a plane running along A; Flip when A x B points against the
    // outward normal, so corners listed counter-clockwise in (A, B) turn
    // the other way seen from outside.
    struct Side {
        int N, A, B;
        bool Flip;
    };
    static constexpr Side Sides[6] = {{2, 0, 1, false}, {2, 0, 1, true},  {0, 1, 2, false},
                                      {0, 1, 2, true},  {1, 0, 2, true},  {1, 0, 2, false}};

    static bool SameColor(const Rec& a, const Rec& b) { return std::equal(a.Rgba, a.Rgba + 4, b.Rgba); }

    // The rectangles of one plane of one side, grown from the faces in rows
    // (the voxel order), first along a row, then row by row.
    void Bucket(Arrays& Out, int f, int p, std::vector<Rec>& recs, unsigned stamp)
    {
        const Side& d = Sides[f];
        const int na = N[d.A], nb = N[d.B];
        const auto at = [&](int a, int b) { return static_cast<size_t>(a) + static_cast<size_t>(na) * b; };
        for (size_t k = 0; k < recs.size(); k++) Cell[at(recs[k].A, recs[k].B)] = static_cast<int>(k);
        const auto joins = [&](int a, int b, const Rec& r) {
            const int k = Cell[at(a, b)];
            return k >= 0 && !recs[static_cast<size_t>(k)].Used && SameColor(recs[static_cast<size_t>(k)], r);
        };
        for (Rec& r : recs) {
            if (r.Used) continue;
            int a1 = r.A + 1, b1 = r.B + 1;
            while (a1 < na && joins(a1, r.B, r)) a1++;
            for (bool full = true; full && b1 < nb; b1 += full) {
                for (int a = r.A; a < a1 && full; a++) full = joins(a, b1, r);
            }
            for (int b = r.B; b < b1; b++)
                for (int a = r.A; a < a1; a++) recs[static_cast<size_t>(Cell[at(a, b)])].Used = true;
            Rectangle(Out, f, p, r.A, a1, r.B, b1, r.Rgba, stamp);
        }
        for (const Rec& r : recs) Cell[at(r.A, r.B)] = -1;
    }

    // The vertex at lattice corner (a, b) of plane p, shared within the plane.
    std::uint32_t CornerVertex(Arrays& Out, int f, int p, int a, int b, const float* Rgba, unsigned stamp)
    {
        const Side& d = Sides[f];
        const size_t slot = static_cast<size_t>(a) + static_cast<size_t>(N[d.A] + 1) * static_cast<size_t>(b);
        if (Stamp[slot] == stamp) {
            const std::uint32_t v = Corner[slot];
            if (std::equal(Rgba, Rgba + 4, Out.V.begin() + static_cast<std::ptrdiff_t>(FloatsPerVertex * v))) return v;
        }
        float pos[3];
        pos[d.N] = Plane[d.N][static_cast<size_t>(p)];
        pos[d.A] = Plane[d.A][static_cast<size_t>(a)];
        pos[d.B] = Plane[d.B][static_cast<size_t>(b)];
        const std::uint32_t v = Append(Out, f, pos, Rgba);
        Stamp[slot] = stamp;
        Corner[slot] = v;
        return v;
    }

    static std::uint32_t Append(Arrays& Out, int f, const float* Pos, const float* Rgba)
    {
        const auto v = static_cast<std::uint32_t>(Out.V.size() / FloatsPerVertex);
        Out.V.insert(Out.V.end(), Rgba, Rgba + 4);
        Out.V.insert(Out.V.end(), CubeFaces[f].N, CubeFaces[f].N + 3);
        Out.V.insert(Out.V.end(), Pos, Pos + 3);
        return v;
    }

    void Rectangle(Arrays& Out, int f, int p, int a0, int a1, int b0, int b1, const float* Rgba, unsigned stamp)
    {
        const Side& d = Sides[f];
        const int w = a1 - a0, h = b1 - b0;
        Rim.clear();
        if (w * h <= w + h) {
            // A strip gains nothing from a fan: a pair of triangles per cell.
            for (int b = b0; b < b1; b++)
                for (int a = a0; a < a1; a++) {
                    std::uint32_t q[4] = {CornerVertex(Out, f, p, a, b, Rgba, stamp),
                                          CornerVertex(Out, f, p, a + 1, b, Rgba, stamp),
                                          CornerVertex(Out, f, p, a + 1, b + 1, Rgba, stamp),
                                          CornerVertex(Out, f, p, a, b + 1, Rgba, stamp)};
                    if (d.Flip) std::swap(q[1], q[3]);
                    Out.I.insert(Out.I.end(), {q[0], q[1], q[2], q[0], q[2], q[3]});
                }
            return;
        }
        // The rim counter-clockwise in (A, B), one lattice corner after another.
        for (int a = a0; a < a1; a++) Rim.push_back(CornerVertex(Out, f, p, a, b0, Rgba, stamp));
        for (int b = b0; b < b1; b++) Rim.push_back(CornerVertex(Out, f, p, a1, b, Rgba, stamp));
        for (int a = a1; a > a0; a--) Rim.push_back(CornerVertex(Out, f, p, a, b1, Rgba, stamp));
        for (int b = b1; b > b0; b--) Rim.push_back(CornerVertex(Out, f, p, a0, b, Rgba, stamp));
        if (d.Flip) std::reverse(Rim.begin(), Rim.end());
        float centre[3];
        centre[d.N] = Plane[d.N][static_cast<size_t>(p)];
        centre[d.A] = 0.5f * (Plane[d.A][static_cast<size_t>(a0)] + Plane[d.A][static_cast<size_t>(a1)]);
        centre[d.B] = 0.5f * (Plane[d.B][static_cast<size_t>(b0)] + Plane[d.B][static_cast<size_t>(b1)]);
        const std::uint32_t c = Append(Out, f, centre, Rgba);
        for (size_t k = 0; k < Rim.size(); k++) Out.I.insert(Out.I.end(), {c, Rim[k], Rim[(k + 1) % Rim.size()]});
    }

    const Input& In_;
    std::vector<float> Plane[3];
    int N[3] = {};
    size_t Planes = 0;
    std::vector<std::vector<Rec>> Buckets;  // faces per side and plane
    std::vector<int> Cell;                  // face of each cell of the current plane, or -1
    std::vector<std::uint32_t> Corner;      // vertex of each lattice corner of the current plane
    std::vector<unsigned> Stamp;            // which plane Corner's entry is of
    std::vector<std::uint32_t> Rim;
};

constexpr CBoxFaceBatch::Merger::Side CBoxFaceBatch::Merger::Sides[6];

// Per voxel of the window, whether it is an opaque box that closes the faces
// of its neighbours off.
void CBoxFaceBatch::MarkOpaque()
{
    const CVX_Structure& S = *In_.Structure;
    Flags.assign(S.Data.size(), 0);
    AllOpaque = true;
    const size_t X = static_cast<size_t>(S.X_Voxels), XY = X * static_cast<size_t>(S.Y_Voxels);
    const int *lo = In_.Lo, *hi = In_.Hi;
    for (int z = lo[2]; z <= hi[2]; z++)
        for (int y = lo[1]; y <= hi[1]; y++) {
            const size_t row = X * static_cast<size_t>(y) + XY * static_cast<size_t>(z);
            for (int x = lo[0]; x <= hi[0]; x++) {
                const unsigned char v = S.Data[row + x];
                AllOpaque = AllOpaque && (v == 0 || In_.Opaque[v]);
                if (In_.HideShared) Flags[row + x] = In_.Opaque[v];
            }
        }
}

template <typename OnVoxel>
void CBoxFaceBatch::Walk(OnVoxel&& Visit)
{
    const CVX_Structure& S = *In_.Structure;
    const size_t X = static_cast<size_t>(S.X_Voxels), XY = X * static_cast<size_t>(S.Y_Voxels);
    const unsigned char* d = S.Data.data();
    const unsigned char* f = Flags.data();
    const int *lo = In_.Lo, *hi = In_.Hi;
    Filled = Shown = FaceCount = 0;
    for (int z = lo[2]; z <= hi[2]; z++)
        for (int y = lo[1]; y <= hi[1]; y++)
            for (int x = lo[0]; x <= hi[0]; x++) {
                const size_t i = static_cast<size_t>(x) + X * static_cast<size_t>(y) + XY * static_cast<size_t>(z);
                const int v = d[i];
                if (v == 0) continue;
                Filled++;
                // Bits in the order of CubeFaces: +z, -z, +x, -x, +y, -y.
                // A translucent box keeps all its faces, and so does an
                // opaque one towards it: each shows through the other.
                unsigned mask = 63;
                if (f[i]) {
                    if (z < hi[2] && f[i + XY]) mask &= ~1u;
                    if (z > lo[2] && f[i - XY]) mask &= ~2u;
                    if (x < hi[0] && f[i + 1]) mask &= ~4u;
                    if (x > lo[0] && f[i - 1]) mask &= ~8u;
                    if (y < hi[1] && f[i + X]) mask &= ~16u;
                    if (y > lo[1] && f[i - X]) mask &= ~32u;
                }
                if (mask == 0) continue;
                Shown++;
                for (unsigned m = mask; m; m &= m - 1) FaceCount++;
                Visit(i, x, y, z, v, mask);
            }
}

void CBoxFaceBatch::Build()
{
    Kept.Clear();
    ShownIndex.clear();
    ShownRGB.clear();
    Streaming = false;
    const CVX_Structure& S = *In_.Structure;
    MarkOpaque();
    Writer w(In_);
    std::unique_ptr<Merger> merger;
    if (AllOpaque && Merger::Fits(In_)) merger = std::make_unique<Merger>(In_);
    size_t faces = 0;
    Walk([&](size_t i, int x, int y, int z, int v, unsigned mask) {
        float rgba[4];
        VoxelColor(i, v, rgba);
        std::copy(rgba, rgba + 4, LastColor);
        if (Streaming) return;
        if (faces >= MaxCachedFaces) {
            Streaming = true;
            return;
        }
        for (unsigned m = mask; m; m &= m - 1) faces++;
        if (merger)
            merger->Add(x, y, z, rgba, mask);
        else
            w.Add(Kept, x, y, z, rgba, mask);
        if (In_.OwnColors) {
            ShownIndex.push_back(static_cast<int>(i));
            ShownRGB.insert(ShownRGB.end(), {S.ColorR[i], S.ColorG[i], S.ColorB[i]});
        }
    });
    if (merger && !Streaming) {
        merger->Finish(Kept);
        Kept.Triangles = true;
    }
    merger.reset();
    CornerCount = static_cast<int>(Kept.V.size() / FloatsPerVertex);
    // Lattice offsets move a box by less than a pitch.
    const CVX_Lattice& L = *In_.Lattice;
    const Vec3D<> pitch(L.X_Dim_Adj * L.Lattice_Dim, L.Y_Dim_Adj * L.Lattice_Dim, L.Z_Dim_Adj * L.Lattice_Dim);
    const Vec3D<> margin = Abs(In_.Size / 2.0) + Abs(pitch);
    for (int k = 0; k < 8; k++) {
        const Vec3D<> c = L.VoxelPosition(k & 1 ? In_.Hi[0] : In_.Lo[0], k & 2 ? In_.Hi[1] : In_.Lo[1],
                                          k & 4 ? In_.Hi[2] : In_.Lo[2], true);
        Extent[0] = k ? Min(Extent[0], c - margin) : c - margin;
        Extent[1] = k ? Max(Extent[1], c + margin) : c + margin;
    }
    if (Streaming) {
        // Nothing kept means nothing to compare colours against: a streamed
        // batch reads the colours afresh every frame anyway.
        Arrays().V.swap(Kept.V);
        Arrays().I.swap(Kept.I);
        std::vector<int>().swap(ShownIndex);
        std::vector<int>().swap(ShownRGB);
    } else {
        Kept.V.shrink_to_fit();
        Kept.I.shrink_to_fit();
        // only a streamed batch walks the voxels again
        std::vector<unsigned char>().swap(Flags);
    }
    Data = S.Data;
    Built = true;
    BuildCount++;
}

void CBoxFaceBatch::DrawArrays(const Arrays& A)
{
    if (A.I.empty()) return;
    glInterleavedArrays(GL_C4F_N3F_V3F, 0, A.V.data());
    glDrawRangeElements(A.Triangles ? GL_TRIANGLES : GL_QUADS, 0, static_cast<GLuint>(A.V.size() / FloatsPerVertex - 1),
                        static_cast<GLsizei>(A.I.size()), GL_UNSIGNED_INT, A.I.data());
}

CBoxFaceBatch::~CBoxFaceBatch()
{
    // Buffers of a context that is not current go with that context.
    QOpenGLContext* ctx = QOpenGLContext::currentContext();
    const auto it = ContextBuffers.find(ctx);
    if (it == ContextBuffers.end()) return;
    const GLuint names[2] = {it->second.Vertices, it->second.Indices};
    ctx->functions()->glDeleteBuffers(2, names);
}

// Whether the faces turned away from the viewer cannot be seen: the boxes
// are opaque, turned outwards, and all of them lie beyond the near plane of
// the current matrices, so the eye is outside every box and no box is cut
// open. Then each back face lies behind a face of its own box or of the
// neighbour that closed that face off.
bool CBoxFaceBatch::SeenFromOutside() const
{
    if (!AllOpaque || !(In_.Size.x > 0 && In_.Size.y > 0 && In_.Size.z > 0)) return false;
    GLdouble mv[16], p[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, mv);
    glGetDoublev(GL_PROJECTION_MATRIX, p);
    // A mirroring transform would turn the faces' winding round.
    const double det = mv[0] * (mv[5] * mv[10] - mv[9] * mv[6]) - mv[4] * (mv[1] * mv[10] - mv[9] * mv[2]) +
                       mv[8] * (mv[1] * mv[6] - mv[5] * mv[2]);
    if (!(det > 0 && p[0] > 0 && p[5] > 0)) return false;
    for (int k = 0; k < 8; k++) {
        const double v[3] = {(k & 1 ? Extent[1] : Extent[0]).x, (k & 2 ? Extent[1] : Extent[0]).y,
                             (k & 4 ? Extent[1] : Extent[0]).z};
        double e[4];
        for (int r = 0; r < 4; r++) e[r] = mv[r] * v[0] + mv[4 + r] * v[1] + mv[8 + r] * v[2] + mv[12 + r];
        double clip[4];
        for (int r = 0; r < 4; r++) clip[r] = p[r] * e[0] + p[4 + r] * e[1] + p[8 + r] * e[2] + p[12 + r] * e[3];
        if (!(clip[3] > 0 && clip[2] > -clip[3])) return false;
    }
    return true;
}

// Draws the kept arrays from buffer objects of the current context, copying
// them there after each build; false when the context has no buffer objects.
// Copied once, the arrays need not cross into the GL again every frame.
bool CBoxFaceBatch::DrawBuffers()
{
    QOpenGLContext* ctx = QOpenGLContext::currentContext();
    if (!ctx || !ctx->functions()->hasOpenGLFeature(QOpenGLFunctions::Buffers)) return false;
    QOpenGLFunctions* gl = ctx->functions();
    auto it = ContextBuffers.find(ctx);
    if (it == ContextBuffers.end()) {
        Buffers b;
        GLuint names[2] = {0, 0};
        gl->glGenBuffers(2, names);
        if (!names[0] || !names[1]) return false;
        b.Vertices = names[0], b.Indices = names[1];
        it = ContextBuffers.emplace(ctx, b).first;
        // A new context may later get the same address.
        QObject::connect(ctx, &QOpenGLContext::aboutToBeDestroyed, &Receiver,
                         [this, ctx] { ContextBuffers.erase(ctx); });
    }
    Buffers& b = it->second;
    gl->glBindBuffer(GL_ARRAY_BUFFER, b.Vertices);
    gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, b.Indices);
    if (b.Build != BuildCount) {
        gl->glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(Kept.V.size() * sizeof(float)), Kept.V.data(),
                         GL_STATIC_DRAW);
        gl->glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(Kept.I.size() * sizeof(std::uint32_t)),
                         Kept.I.data(), GL_STATIC_DRAW);
        b.Build = BuildCount;
        UploadCount++;
    }
    glInterleavedArrays(GL_C4F_N3F_V3F, 0, nullptr);
    glDrawRangeElements(Kept.Triangles ? GL_TRIANGLES : GL_QUADS, 0,
                        static_cast<GLuint>(Kept.V.size() / FloatsPerVertex - 1),
                        static_cast<GLsizei>(Kept.I.size()), GL_UNSIGNED_INT, nullptr);
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    return true;
}

void CBoxFaceBatch::Draw()
{
    if (!Built || FaceCount == 0) return;
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    // Unlit, a cube shows its colour unchanged; flat shading keeps the four
    // equal vertex colours of a face from being interpolated, which rounds
    // some pixels a level off.
    glPushAttrib(GL_LIGHTING_BIT | GL_POLYGON_BIT);
    if (!glIsEnabled(GL_LIGHTING)) glShadeModel(GL_FLAT);
    // Half the faces of a closed surface face away; dropped before they are
    // rasterised, they cost little.
    Culled = SeenFromOutside();
    if (Culled) {
        glFrontFace(GL_CCW);
        glCullFace(GL_BACK);
        glEnable(GL_CULL_FACE);
    }
    if (!Streaming) {
        if (!DrawBuffers()) DrawArrays(Kept);
    } else {
        Scratch.Clear();
        Writer w(In_);
        int corners = 0;
        Walk([&](size_t i, int x, int y, int z, int v, unsigned mask) {
            float rgba[4];
            VoxelColor(i, v, rgba);
            w.Add(Scratch, x, y, z, rgba, mask);
            if (Scratch.I.size() >= 4 * StreamFaces) {
                DrawArrays(Scratch);
                corners += static_cast<int>(Scratch.V.size() / FloatsPerVertex);
                w.Forget(Scratch);
                Scratch.Clear();
            }
        });
        DrawArrays(Scratch);
        CornerCount = corners + static_cast<int>(Scratch.V.size() / FloatsPerVertex);
    }
    glPopAttrib();
    glPopClientAttrib();
    // A colour array leaves the current colour undefined; later drawers that
    // keep the current colour see the last voxel's, as after per-voxel cubes.
    glColor4fv(LastColor);
}
