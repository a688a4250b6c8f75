// CQDM_Edit: the voxel document edited layer by layer, with the drawing of
// the whole object or of the edited layer; the tools are in QDM_EditTools.cpp.
#ifndef KUBRIX_QDM_EDIT_H
#define KUBRIX_QDM_EDIT_H

#include <array>
#include <memory>
#include <vector>

#include "gui/model/QVX_Object.h"
#include "core/model/VX_Structure.h"
#include "core/model/Vec3D.h"

class QUndoStack;
class CBoxFaceBatch;

// The voxel document that can be edited layer by layer: which axis and layer
// are edited, from which side, the section view and the tiled display, and
// the drawing of the whole object (view mode) or of one layer (edit mode).
// The main window owns one as its document; the structure editor another.
class CQDM_Edit : public QVX_Object {
    Q_OBJECT
public:
    explicit CQDM_Edit(QWidget* parent = nullptr);
    ~CQDM_Edit() override;

    bool SectionView = false;  // draw and edit with a section at the current layer
    int CurAxis = 3;           // axis normal to the edited layer: 1 x, 2 y, 3 z
    int CurLayer = 0;          // within [0, count - 1] along CurAxis (-1 when the count is 0)
    bool ViewFlipped = false;  // the layer is seen from its negative side
    bool Tiled = false;        // periodic 3 x 3 x 3 display
    std::vector<int> Highlighted;  // voxels marked by the current tool
    bool MouseDown = false;    // a tool stroke is in progress
    Vec3D<> CurPoint;          // last point received
    Vec3D<> AnchorPoint;       // where the stroke started
    int CurTool = 0;           // 0 pencil, 1 rectangle, 2 circle, 3 bucket

    // LayerCount for DrawVoxels: every layer behind the section, or the current one only.
    static constexpr int ALL_LAYERS = 99999;

    // Voxels drawn, tiles drawn, voxels skipped as hidden, faces of the box
    // batch drawn and tiles of it drawn with back faces dropped by the last
    // DrawVoxels call, summed over the tiles (for tests and benchmarks).
    // Summed over up to 27 tiles of a workspace of up to 2^31 voxels: wider
    // than an int.
    struct DrawStats {
        long long Voxels = 0, Tiles = 0, Hidden = 0, Faces = 0, BackCulled = 0;
    };
    DrawStats LastDrawStats;
    // Skip what cannot be seen: voxels enclosed on all six sides by opaque
    // voxels, and in the box batch the faces two opaque boxes share.
    // DrawVoxels loads no pick names, so this changes no picking. Off only
    // to compare pictures.
    bool CullHidden = true;
    // Box voxels drawn as one cached array of faces outside picking passes;
    // off draws a cube per voxel, only to compare pictures.
    bool BatchBoxes = true;
    // Times the box batch was rebuilt because something it shows changed.
    int BoxBatchBuilds() const;
    // Times the box batch was copied into a GL buffer: once per build and
    // view that draws it.
    int BoxBatchUploads() const;

    // Finished strokes, cuts and pastes, one undoable step each.
    QUndoStack* UndoStack = nullptr;

    // The voxel of the current layer under a point, or -1.
    int PickVoxel(Vec3D<> P) const;
    // The current layer into Clip (in-plane counts by 1), and back.
    void CopyLayer(CVX_Structure* Clip) const;
    void PasteLayer(const CVX_Structure* Clip);
    // PasteLayer as one undoable step named Text.
    void PasteLayerUndoable(const CVX_Structure* Clip, const QString& Text);

    void DrawVoxels(bool FastMode, int LayerCount);
    void DrawSectionPlane(bool FastMode);
    void DrawEditLayer();

    // Turning the section on starts from the bottom z layer seen from above;
    // turning it off keeps the layer.
    void SetSectionView(bool On);
    void ClampLayer();
    // Voxels along CurAxis.
    int AxisCount() const;

signals:
    void UpdateGLWindows();
    void GetCurMaterial(int* MatIndex);
    void GetCurGLSelected(int* CurSel);
    void ModelChanged();

public slots:
    void DrawSceneView(bool FastMode = false);
    void DrawSceneEdit(bool FastMode = false);

    void CtrlMouseRoll(bool Positive);
    void SetV2DTop() { SetV2D(3, false); }
    void SetV2DBottom() { SetV2D(3, true); }
    void SetV2DLeft() { SetV2D(2, true); }
    void SetV2DRight() { SetV2D(2, false); }
    void SetV2DFront() { SetV2D(1, false); }
    void SetV2DBack() { SetV2D(1, true); }
    void LayerBack();
    void LayerForward();

    void HoverMove(Vec3D<> P);
    void LMouseDown(Vec3D<> P, bool IsCtrlDown);
    void LMouseUp(Vec3D<> P);
    void LMouseDownMove(Vec3D<> P);
    void PressedEscape();

    void SetDrawPencil() { CurTool = 0; }
    void SetDrawRectangle() { CurTool = 1; }
    void SetDrawCircle() { CurTool = 2; }
    void SetDrawBucket() { CurTool = 3; }

private:
    int Count(int Axis) const;     // voxels along axis 0, 1, 2
    double Pitch(int Axis) const;  // lattice spacing along axis 0, 1, 2
    void InPlaneAxes(int* u, int* v) const;
    int LayerIndex(int u, int v, int i, int j) const;
    template <typename F>
    void ForEachLayerVoxel(F&& Visit) const;
    void RunTool(bool IsCtrlDown);
    void ToolPencil();
    void ToolRectangle();
    void ToolCircle();
    void ToolBucket(bool IsCtrlDown);
    void EditChanged();

    void SetV2D(int Axis, bool Flipped);
    Vec3D<> AxisUnit() const;
    void DrawVoxelTiles(int LayerCount);
    bool BoxesCloseCells() const;
    std::array<unsigned char, 256> OpaqueValues(const std::array<std::array<float, 4>, 256>& MatColor) const;
    std::vector<unsigned char> HiddenVoxels(const int lo[3], const int hi[3],
                                            const std::array<std::array<float, 4>, 256>& MatColor) const;
    void DrawMeshes() const;
    void MoveLayer(int Step);

    std::unique_ptr<CBoxFaceBatch> BoxBatch;  // made on first use
};

#endif
