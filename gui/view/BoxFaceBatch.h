// CBoxFaceBatch, the batched drawing of box voxels: only the faces that can
// be seen, kept in buffer objects and rebuilt only when its inputs change.

#ifndef KUBRIX_BOX_FACE_BATCH_H
#define KUBRIX_BOX_FACE_BATCH_H

#include <QObject>

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "core/model/VX_Lattice.h"
#include "core/model/VX_Structure.h"
#include "core/model/Vec3D.h"

// The box voxels of a window of the structure as one indexed array of the
// faces that can be seen, drawn with one call per tile instead of one cube
// per voxel. A face two opaque full boxes of the window share is left out:
// only faces between a filled cell and an empty one (or a translucent one,
// which shows what is behind it, or the edge of the window) are drawn.
// The faces come in the order and with the corner order the per-voxel cubes
// draw them, so blending and rasterisation give the same picture; corners on
// one lattice plane are one vertex, bit for bit, so neighbouring faces meet
// without cracks and each corner is lit once. Where every box is opaque and
// fills its cell, order does not matter, and the faces of each plane are
// merged into rectangles of one colour (see Merger).
//
// The arrays are kept between frames, in a buffer object of every GL context
// that draws them, and rebuilt only when something that
// decides them changed. Changes are found by comparing the inputs themselves
// (voxel values, the colour of every voxel shown, the colour table, the
// window and the geometry), never by relying on editors to report them, so
// no edit path can leave a stale picture.
class CBoxFaceBatch {
public:
    using ColorTable = std::array<std::array<float, 4>, 256>;

    CBoxFaceBatch() = default;
    ~CBoxFaceBatch();
    CBoxFaceBatch(const CBoxFaceBatch&) = delete;
    CBoxFaceBatch& operator=(const CBoxFaceBatch&) = delete;

    struct Input {
        const CVX_Structure* Structure = nullptr;
        const CVX_Lattice* Lattice = nullptr;
        Vec3D<> Size;              // edge lengths of a drawn box
        int Lo[3] = {}, Hi[3] = {};  // inclusive window, within the structure
        bool HideShared = false;   // opaque neighbours close faces off (full boxes, no offsets)
        bool OwnColors = false;    // each voxel's own RGB, opaque; else ValueColor by value
        ColorTable ValueColor{};
        std::array<unsigned char, 256> Opaque{};
    };

    // Makes the batch match In, rebuilding it only when In changed.
    void Update(const Input& In);
    // Draws the faces in the current GL frame; called once per tile between
    // Update and any change of the inputs.
    void Draw();

    long long Faces() const { return FaceCount; }
    int Corners() const { return CornerCount; }  // vertices lit per drawing
    long long ShownVoxels() const { return Shown; }    // voxels with at least one face
    long long FilledVoxels() const { return Filled; }  // non-empty voxels of the window
    int Builds() const { return BuildCount; }
    int Uploads() const { return UploadCount; }  // arrays copied into a buffer object
    bool LastDrawCulled() const { return Culled; }  // back faces were left to the GL to drop

private:
    class Writer;
    class Merger;
    struct Arrays {
        std::vector<float> V;          // colour, normal, position per vertex
        std::vector<std::uint32_t> I;  // four corners per face, or three per triangle
        bool Triangles = false;
        void Clear() { V.clear(), I.clear(), Triangles = false; }
    };

    bool Matches(const Input& In) const;
    void MarkOpaque();
    template <typename OnVoxel>
    void Walk(OnVoxel&& Visit);
    void Build();
    static void DrawArrays(const Arrays& A);
    bool DrawBuffers();
    bool SeenFromOutside() const;
    void VoxelColor(size_t i, int Value, float* Rgba) const;

    Input In_;
    int Dims[3] = {};                 // structure size and lattice the batch was built for
    CVX_Lattice Lat;
    std::vector<unsigned char> Data;  // the voxel values the batch was built from
    std::vector<unsigned char> Flags; // per voxel: an opaque box of the window (kept only while streaming)
    std::vector<int> ShownIndex;      // voxels whose own colours the batch depends on
    std::vector<int> ShownRGB;        // and those colours
    Arrays Kept;
    bool Built = false;
    bool Streaming = false;           // too large to keep: rebuilt in pieces every frame
    Arrays Scratch;
    bool AllOpaque = false;           // every voxel of the window is an opaque box
    Vec3D<> Extent[2];                // a box around everything drawn
    bool Culled = false;
    // six faces for each of up to 2^31 voxels: wider than an int
    long long FaceCount = 0, Shown = 0, Filled = 0;
    int CornerCount = 0, BuildCount = 0, UploadCount = 0;
    // The kept arrays in each context that drew them, as of which build.
    struct Buffers {
        unsigned Vertices = 0, Indices = 0;
        int Build = -1;
    };
    std::map<const void*, Buffers> ContextBuffers;
    QObject Receiver;  // ends the watch on contexts with the batch
    float LastColor[4] = {0, 0, 0, 1};
};

#endif
