#ifndef KUBRIX_BOX_FACE_BATCH_H
#define KUBRIX_BOX_FACE_BATCH_H

#include <array>
#include <vector>

#include "model/VX_Lattice.h"
#include "model/VX_Structure.h"
#include "model/Vec3D.h"

// The box voxels of a window of the structure as one array of the faces that
// can be seen, drawn with one call per tile instead of one cube per voxel.
// Only faces two opaque full boxes of the window share can be left out (a
// translucent voxel shows the faces it shares, even with opaque ones), and of
// those only the ones no visible face touches (see MarkClosedFaces); of two
// coincident faces of equally coloured opaque boxes one is enough.
// The faces come in the order and with the corner order the per-voxel cubes
// draw them, so blending and rasterisation give the same picture.
//
// The array is kept between frames and rebuilt only when something that
// decides it changed. Changes are found by comparing the inputs themselves
// (voxel values, the colour of every voxel shown, the colour table, the
// window and the geometry), never by relying on editors to report them, so
// no edit path can leave a stale picture.
class CBoxFaceBatch {
public:
    using ColorTable = std::array<std::array<float, 4>, 256>;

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

    int Faces() const { return FaceCount; }
    int ShownVoxels() const { return Shown; }    // voxels with at least one face
    int FilledVoxels() const { return Filled; }  // non-empty voxels of the window
    int Builds() const { return BuildCount; }

private:
    bool Matches(const Input& In) const;
    void MarkClosedFaces();
    void Build();
    template <typename OnVoxel>
    void Walk(OnVoxel&& Visit);
    void AppendFaces(std::vector<float>& Out, int x, int y, int z, const float* Rgba, unsigned Mask) const;
    static void DrawQuads(const std::vector<float>& V);
    void VoxelColor(size_t i, int Value, float* Rgba) const;
    bool SameColor(size_t i, size_t j) const;

    Input In_;
    int Dims[3] = {};                 // structure size and lattice the batch was built for
    CVX_Lattice Lat;
    std::vector<unsigned char> Data;  // the voxel values the batch was built from
    std::vector<unsigned char> Flags; // per voxel, what closes its faces off
    std::vector<int> ShownIndex;      // voxels whose own colours the batch depends on
    std::vector<int> ShownRGB;        // and those colours
    std::vector<float> Vertices;      // colour, normal, position per vertex; 4 per face
    bool Built = false;
    bool Streaming = false;           // too large to keep: rebuilt in pieces every frame
    std::vector<float> Scratch;
    int FaceCount = 0, Shown = 0, Filled = 0, BuildCount = 0;
    float LastColor[4] = {0, 0, 0, 1};
};

#endif
