#include "view/BoxFaceBatch.h"

#include <GL/gl.h>

#include <algorithm>

namespace {

// The faces of the unit cube in the order, and with the corner order, of the
// cube display list, so both paths split every quad into the same triangles.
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
constexpr size_t FloatsPerFace = 4 * FloatsPerVertex;
// About 80 MB of vertices; beyond that the faces are not kept but made
// again each frame, piece by piece, so memory stays bounded.
constexpr size_t MaxCachedFaces = size_t(1) << 19;
constexpr size_t StreamFaces = size_t(1) << 13;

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
    // Only the colours of voxels that show a face, or gave one up to an
    // equally coloured neighbour, reach the picture.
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

// Per-voxel bits of the window: an opaque box; three opaque boxes in a row
// along x, y, z centred on it; the 3 x 3 square of opaque boxes across x, y,
// z centred on it.
enum : unsigned char { OPAQUE = 1, RUN_X = 2, RUN_Y = 4, RUN_Z = 8, SHUT_X = 16, SHUT_Y = 32, SHUT_Z = 64 };

}  // namespace

// A face two opaque boxes share is left out only when no face that can be
// seen touches it, even at a corner: the 3 x 3 squares across the face's axis
// around both boxes are opaque. Where a hidden face meets a visible one, the
// view's polygon offset (which pushes steep faces back by about a pixel of
// their depth slope) lets the hidden face win a line of pixels along the
// seam, and per-voxel cubes draw those faces; keeping them keeps the picture.
void CBoxFaceBatch::MarkClosedFaces()
{
    const CVX_Structure& S = *In_.Structure;
    const size_t X = static_cast<size_t>(S.X_Voxels), XY = X * static_cast<size_t>(S.Y_Voxels);
    Flags.assign(S.Data.size(), 0);
    if (!In_.HideShared) return;
    const int *lo = In_.Lo, *hi = In_.Hi;
    const unsigned char* d = S.Data.data();
    unsigned char* f = Flags.data();
    const auto index = [&](int x, int y, int z) {
        return static_cast<size_t>(x) + X * static_cast<size_t>(y) + XY * static_cast<size_t>(z);
    };
    // Bits of a cell, 0 outside the window: what lies beyond is not drawn here.
    const auto at = [&](int x, int y, int z) -> unsigned {
        if (x < lo[0] || x > hi[0] || y < lo[1] || y > hi[1] || z < lo[2] || z > hi[2]) return 0;
        return f[index(x, y, z)];
    };
    const auto forWindow = [&](auto&& Visit) {
        for (int z = lo[2]; z <= hi[2]; z++)
            for (int y = lo[1]; y <= hi[1]; y++)
                for (int x = lo[0]; x <= hi[0]; x++) Visit(x, y, z, f[index(x, y, z)]);
    };
    forWindow([&](int x, int y, int z, unsigned char& b) {
        if (In_.Opaque[d[index(x, y, z)]]) b = OPAQUE;
    });
    forWindow([&](int x, int y, int z, unsigned char& b) {
        if (!(b & OPAQUE)) return;
        if (at(x - 1, y, z) & at(x + 1, y, z) & OPAQUE) b |= RUN_X;
        if (at(x, y - 1, z) & at(x, y + 1, z) & OPAQUE) b |= RUN_Y;
        if (at(x, y, z - 1) & at(x, y, z + 1) & OPAQUE) b |= RUN_Z;
    });
    forWindow([&](int x, int y, int z, unsigned char& b) {
        if (at(x, y, z - 1) & b & at(x, y, z + 1) & RUN_Y) b |= SHUT_X;
        if (at(x, y, z - 1) & b & at(x, y, z + 1) & RUN_X) b |= SHUT_Y;
        if (at(x, y - 1, z) & b & at(x, y + 1, z) & RUN_X) b |= SHUT_Z;
    });
}

bool CBoxFaceBatch::SameColor(size_t i, size_t j) const
{
    const CVX_Structure& S = *In_.Structure;
    if (In_.OwnColors) return S.ColorR[i] == S.ColorR[j] && S.ColorG[i] == S.ColorG[j] && S.ColorB[i] == S.ColorB[j];
    return In_.ValueColor[S.Data[i]] == In_.ValueColor[S.Data[j]];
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
                unsigned mask = 63;
                const unsigned b = f[i];
                if (b & (SHUT_X | SHUT_Y | SHUT_Z)) {
                    // Bits in the order of CubeFaces: +z, -z, +x, -x, +y, -y.
                    if (z < hi[2] && (b & f[i + XY] & SHUT_Z)) mask &= ~1u;
                    if (z > lo[2] && (b & f[i - XY] & SHUT_Z)) mask &= ~2u;
                    if (x < hi[0] && (b & f[i + 1] & SHUT_X)) mask &= ~4u;
                    if (x > lo[0] && (b & f[i - 1] & SHUT_X)) mask &= ~8u;
                    if (y < hi[1] && (b & f[i + X] & SHUT_Y)) mask &= ~16u;
                    if (y > lo[1] && (b & f[i - X] & SHUT_Y)) mask &= ~32u;
                }
                const unsigned kept = mask;
                if (b & OPAQUE) {
                    // Of two coincident faces of equally coloured opaque
                    // boxes, two-sided lighting shades both alike, so the
                    // later one, which wins depth ties, is enough.
                    if ((mask & 1u) && z < hi[2] && (f[i + XY] & OPAQUE) && SameColor(i, i + XY)) mask &= ~1u;
                    if ((mask & 4u) && x < hi[0] && (f[i + 1] & OPAQUE) && SameColor(i, i + 1)) mask &= ~4u;
                    if ((mask & 16u) && y < hi[1] && (f[i + X] & OPAQUE) && SameColor(i, i + X)) mask &= ~16u;
                }
                // A voxel that gave up a face for its colour is visited too:
                // its colour decides the batch as much as a shown voxel's.
                if (kept == 0) continue;
                if (mask != 0) Shown++;
                for (unsigned m = mask; m; m &= m - 1) FaceCount++;
                Visit(i, x, y, z, v, mask);
            }
}

void CBoxFaceBatch::AppendFaces(std::vector<float>& Out, int x, int y, int z, const float* Rgba, unsigned Mask) const
{
    const Vec3D<> c = In_.Lattice->VoxelPosition(x, y, z, true);
    const Vec3D<> h = In_.Size / 2.0;
    for (int f = 0; f < 6; f++) {
        if (!(Mask & (1u << f))) continue;
        const FaceDef& face = CubeFaces[f];
        for (const auto& corner : face.C) {
            Out.insert(Out.end(), Rgba, Rgba + 4);
            Out.insert(Out.end(), face.N, face.N + 3);
            Out.push_back(static_cast<float>(c.x + corner[0] * h.x));
            Out.push_back(static_cast<float>(c.y + corner[1] * h.y));
            Out.push_back(static_cast<float>(c.z + corner[2] * h.z));
        }
    }
}

void CBoxFaceBatch::Build()
{
    Vertices.clear();
    ShownIndex.clear();
    ShownRGB.clear();
    Streaming = false;
    const CVX_Structure& S = *In_.Structure;
    MarkClosedFaces();
    Walk([&](size_t i, int x, int y, int z, int v, unsigned mask) {
        float rgba[4];
        VoxelColor(i, v, rgba);
        if (mask != 0) std::copy(rgba, rgba + 4, LastColor);
        if (Streaming) return;
        if (Vertices.size() >= MaxCachedFaces * FloatsPerFace) {
            Streaming = true;
            return;
        }
        AppendFaces(Vertices, x, y, z, rgba, mask);
        if (In_.OwnColors) {
            ShownIndex.push_back(static_cast<int>(i));
            ShownRGB.insert(ShownRGB.end(), {S.ColorR[i], S.ColorG[i], S.ColorB[i]});
        }
    });
    if (Streaming) {
        // Nothing kept means nothing to compare colours against: a streamed
        // batch reads the colours afresh every frame anyway.
        std::vector<float>().swap(Vertices);
        std::vector<int>().swap(ShownIndex);
        std::vector<int>().swap(ShownRGB);
    }
    Data = S.Data;
    Built = true;
    BuildCount++;
}

void CBoxFaceBatch::DrawQuads(const std::vector<float>& V)
{
    if (V.empty()) return;
    glInterleavedArrays(GL_C4F_N3F_V3F, 0, V.data());
    glDrawArrays(GL_QUADS, 0, static_cast<GLsizei>(V.size() / FloatsPerVertex));
}

void CBoxFaceBatch::Draw()
{
    if (!Built || FaceCount == 0) return;
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    // Unlit, a cube shows its colour unchanged; flat shading keeps the four
    // equal vertex colours of a face from being interpolated, which rounds
    // some pixels a level off.
    glPushAttrib(GL_LIGHTING_BIT);
    if (!glIsEnabled(GL_LIGHTING)) glShadeModel(GL_FLAT);
    if (!Streaming) {
        DrawQuads(Vertices);
    } else {
        Scratch.clear();
        Scratch.reserve((StreamFaces + 6) * FloatsPerFace);
        Walk([&](size_t i, int x, int y, int z, int v, unsigned mask) {
            float rgba[4];
            VoxelColor(i, v, rgba);
            AppendFaces(Scratch, x, y, z, rgba, mask);
            if (Scratch.size() >= StreamFaces * FloatsPerFace) {
                DrawQuads(Scratch);
                Scratch.clear();
            }
        });
        DrawQuads(Scratch);
    }
    glPopAttrib();
    glPopClientAttrib();
    // A colour array leaves the current colour undefined; later drawers that
    // keep the current colour see the last voxel's, as after per-voxel cubes.
    glColor4fv(LastColor);
}
