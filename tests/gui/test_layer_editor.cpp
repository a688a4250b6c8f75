/*
 * Tests drive the voxel layer editor as the view would, with points in metres. PickVoxel maps each
 * point onto the current layer, and a press, drag and release marks voxels in Highlighted. The
 * release writes those voxels in one undoable change and emits one ModelChanged. The fixture gives
 * every test a 10 x 10 x 10 document of 1 mm voxels in section view, and answers GetCurMaterial
 * from Mat.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QUndoStack>

#include "gui/view/QDM_Edit.h"

namespace {

// A 10 x 10 x 10 document of 1 mm voxels, edited from the top at layer 0,
// with the owner answering material Mat.
class Editor : public ::testing::Test {
protected:
    CQDM_Edit Ed;
    int Mat = 1;

    void SetUp() override
    {
        Ed.InitDocument(0.001, 10, 10, 10);
        // The editor asks for the material by pointer, so a test changes what is painted just by
        // assigning Mat, as EraseAndColours does with 0.
        QObject::connect(&Ed, &CQDM_Edit::GetCurMaterial, [this](int* m) { *m = Mat; });
        Ed.SetSectionView(true);
    }
    // Centre of voxel (x, y) of the current z layer, in metres.
    Vec3D<> At(double x, double y) const { return Ed.VoxelPosition(Ed.IndexOf(int(x), int(y), Ed.CurLayer)); }
    int Filled() const { return Ed.FilledVoxelCount(); }
    // Ctrl is passed only to the press, since the tests that use it decide the fill's extent at
    // the press.
    void Stroke(Vec3D<> a, Vec3D<> b, bool ctrl = false)
    {
        Ed.LMouseDown(a, ctrl);
        Ed.LMouseDownMove(b);
        Ed.LMouseUp(b);
    }
};

}  // namespace

TEST_F(Editor, PickVoxelMapsPointsOntoTheLayer)
{
    EXPECT_EQ(Ed.PickVoxel(At(3, 4)), Ed.IndexOf(3, 4, 0));
    Vec3D<> p = At(3, 4);
    p.z = 0.0077;  // the out-of-plane coordinate does not matter
    EXPECT_EQ(Ed.PickVoxel(p), Ed.IndexOf(3, 4, 0));
    // With 1 mm voxels and 10 columns, x spans 0 to 0.010 m, so -0.001 and 0.011 both fall outside
    // the grid and give -1.
    EXPECT_EQ(Ed.PickVoxel(Vec3D<>(-0.001, 0.002, 0)), -1);
    EXPECT_EQ(Ed.PickVoxel(Vec3D<>(0.011, 0.002, 0)), -1);
    Ed.CurLayer = 6;
    // z comes from CurLayer, not from the point, so the same x, y picks layer 6 once CurLayer is
    // 6.
    EXPECT_EQ(Ed.PickVoxel(At(9, 0)), Ed.IndexOf(9, 0, 6));
}

TEST_F(Editor, ToolsMarkAndReleasePaints)
{
    struct Case { int tool; Vec3D<> a, b; int marked; };
    // Rectangle (2,2) to (4,3) covers x 2..4 and y 2..3, so 3 x 2 = 6. The circle's 5 x 5 box
    // holds 25 voxels; leaving out its 4 corners gives 21.
    const Case cases[] = {
        {0, At(1, 1), At(1, 1), 1},  // pencil
        {1, At(2, 2), At(4, 3), 6},  // rectangle 3 x 2
        {1, At(5, 5) + Vec3D<>(0.0002, 0, 0), At(5, 5), 1},  // both corners in one voxel
        {2, At(0, 0), At(4, 4), 21},  // circle snapped to a 5 x 5 block: 21 voxels inside
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh document, so Filled counts only that case's voxels; the
        // section view is set again after InitDocument, as SetUp does.
        Ed.InitDocument(0.001, 10, 10, 10);
        Ed.SetSectionView(true);
        Ed.CurTool = c.tool;
        Ed.LMouseDown(c.a, false);
        Ed.LMouseDownMove(c.b);
        // The marks are counted during the drag. The release must then fill exactly that many
        // voxels, signal once and clear the marks.
        EXPECT_EQ(static_cast<int>(Ed.Highlighted.size()), c.marked) << c.tool;
        QSignalSpy changed(&Ed, &CQDM_Edit::ModelChanged);
        Ed.LMouseUp(c.b);
        EXPECT_EQ(Filled(), c.marked) << c.tool;
        EXPECT_EQ(changed.count(), 1);
        EXPECT_TRUE(Ed.Highlighted.empty());
    }
}

TEST_F(Editor, PressOutsideOrEscapeWritesNothing)
{
    QSignalSpy changed(&Ed, &CQDM_Edit::ModelChanged);
    for (int tool : {0, 3}) {
        Ed.CurTool = tool;
        // (-1, -1, 0) m lies far outside the 10 mm grid, so neither the pencil (0) nor the bucket
        // (3) picks a voxel.
        Stroke(Vec3D<>(-1, -1, 0), Vec3D<>(-1, -1, 0));
    }
    Ed.CurTool = 1;
    Ed.LMouseDown(At(0, 0), false);
    Ed.LMouseDownMove(At(5, 5));
    Ed.PressedEscape();
    Ed.LMouseUp(At(5, 5));
    EXPECT_EQ(Filled(), 0);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(Ed.UndoStack->count(), 0);
}

TEST_F(Editor, EraseAndColours)
{
    // Colour channels are stored as bytes, so green 0.5 becomes 127 (0.5 x 255 = 127.5).
    Ed.Palette[1].SetColor(1, 0.5f, 0, 1);
    Stroke(At(2, 2), At(2, 2));
    const int i = Ed.IndexOf(2, 2, 0);
    EXPECT_EQ(Ed.VoxelValue(i), 1);
    EXPECT_EQ(Ed.Structure.ColorR[i], 255);
    EXPECT_EQ(Ed.Structure.ColorG[i], 127);
    // Painting with material 0 empties the voxel.
    Mat = 0;
    Stroke(At(2, 2), At(2, 2));
    EXPECT_EQ(Ed.VoxelValue(i), 0);
}

TEST_F(Editor, BucketFillsTheLayerOrIn3DWithCtrl)
{
    // a wall splits the layer into x < 5 and x > 5
    for (int y = 0; y < 10; y++) Ed.SetVoxelValue(Ed.IndexOf(5, y, 0), 1);
    // The wall at x = 5 on layer 0 leaves x 0..4 by y 0..9, 50 voxels, on the clicked side. With
    // Ctrl the fill passes over the wall through layers 1 to 9: 1000 voxels less the 10 of the
    // wall gives 990.
    Ed.CurTool = 3;
    Ed.LMouseDown(At(1, 1), false);
    EXPECT_EQ(Ed.Highlighted.size(), 50u);
    Ed.PressedEscape();
    Ed.LMouseDown(At(1, 1), true);  // Ctrl: through the empty 3D space around the wall
    EXPECT_EQ(Ed.Highlighted.size(), 990u);
    Ed.PressedEscape();
}

TEST_F(Editor, HoverFollowsTheCursorWithoutRedundantRedraws)
{
    // A redraw is asked only when the hovered voxel changes; a 0.0001 m shift stays inside voxel
    // (3,3).
    QSignalSpy redraw(&Ed, &CQDM_Edit::UpdateGLWindows);
    Ed.HoverMove(At(3, 3));
    EXPECT_EQ(redraw.count(), 1);
    Ed.HoverMove(At(3, 3) + Vec3D<>(0.0001, 0, 0));  // same voxel
    EXPECT_EQ(redraw.count(), 1);
    Ed.HoverMove(At(4, 3));
    EXPECT_EQ(redraw.count(), 2);
    ASSERT_EQ(Ed.Highlighted.size(), 1u);
    EXPECT_EQ(Ed.Highlighted[0], Ed.IndexOf(4, 3, 0));
}

TEST_F(Editor, LayersClampAndFollowViews)
{
    Ed.CurLayer = 9;
    // At the last layer (9) going forward, and at layer 0 going back, the layer stays put.
    Ed.LayerForward();
    EXPECT_EQ(Ed.CurLayer, 9);
    Ed.CurLayer = 0;
    Ed.LayerBack();
    EXPECT_EQ(Ed.CurLayer, 0);
    Ed.InitDocument(0.001, 10, 10, 4);
    Ed.SetV2DFront();
    Ed.CurLayer = 7;
    // With four z layers, returning to the top view clamps CurLayer 7 to the last z layer, 3.
    Ed.SetV2DTop();
    EXPECT_EQ(Ed.CurLayer, 3);  // only four z layers
}

TEST_F(Editor, StrokesCutAndPasteAreUndoable)
{
    Ed.CurTool = 1;
    // Rectangle (0,0) to (2,2) fills 3 x 3 = 9 voxels as a single undo command.
    Stroke(At(0, 0), At(2, 2));
    EXPECT_EQ(Filled(), 9);
    EXPECT_EQ(Ed.UndoStack->count(), 1);
    Ed.UndoStack->undo();
    EXPECT_EQ(Filled(), 0);
    Ed.UndoStack->redo();
    EXPECT_EQ(Filled(), 9);

    CVX_Structure clip;
    // The layer copy takes layer 0's x and y size. Pasting at layer 5 adds the same 9 voxels,
    // making 18; undoing the paste leaves the stroke's 9.
    Ed.CopyLayer(&clip);
    EXPECT_EQ(clip.X_Voxels, 10);
    EXPECT_EQ(clip.Y_Voxels, 10);
    Ed.CurLayer = 5;
    Ed.PasteLayerUndoable(&clip, "Paste");
    EXPECT_EQ(Filled(), 18);
    EXPECT_EQ(Ed.VoxelValue(Ed.IndexOf(2, 2, 5)), 1);
    Ed.UndoStack->undo();
    EXPECT_EQ(Filled(), 9);
}
