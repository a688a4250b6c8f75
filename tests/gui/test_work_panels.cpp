// The 3D brush, the workspace panel and the info panels.
#include <gtest/gtest.h>

#include <QDoubleSpinBox>
#include <QLabel>
#include <QSignalSpy>
#include <QSpinBox>
#include <QUndoStack>

#include "core/mesh/ImportedMesh.h"
#include "gui/view/Dlg_3DBrush.h"
#include "gui/view/Dlg_VoxInfo.h"
#include "gui/view/Dlg_Workspace.h"
#include "gui/view/QDM_Edit.h"

namespace {

// A 10 x 10 x 10 document of 1 m voxels with two materials.
class WorkPanel : public ::testing::Test {
protected:
    // A fresh fixture is built for each test, so each test's undo stack starts empty, as the
    // counts asserted below rely on.
    CQDM_Edit Doc;
    void SetUp() override
    {
        Doc.InitDocument(1.0, 10, 10, 10);
        // The added material's display entry maps value 2; the check below expects three entries,
        // and the brush's combo index 2 is what paints value 2.
        Doc.AddDisplayEntry(Doc.Palette[Doc.AddMaterial("Two")].Name, 2, 0.1, 0.2, 0.3);
        ASSERT_EQ(Doc.DisplayEntries.size(), 3u);
    }
};

}  // namespace

TEST_F(WorkPanel, TheBrushFillsVoxelsWhoseCentresAreInside)
{
    Dlg_3DBrush brush(&Doc);
    brush.SetUndoStack(Doc.UndoStack, nullptr);
    brush.UpdateUI();
    ASSERT_EQ(brush.ui.MaterialCombo->currentIndex(), 1);
    brush.ui.MaterialCombo->setCurrentIndex(2);

    // the default box is a tenth of the workspace: one voxel centre inside
    brush.ApplyBrush();
    // Voxel 0 is the only one filled, with value 2 from the third combo entry.
    EXPECT_EQ(Doc.FilledVoxelCount(), 1);
    EXPECT_EQ(Doc.VoxelValue(Doc.IndexOf(0, 0, 0)), 2);

    // a sphere of radius 3 about the centre; no voxel centre lies on it
    brush.Brush.CreateSphere(Vec3D<>(0.5, 0.5, 0.5), 0.3);
    brush.ApplyBrush();
    int inside = 0;
    for (int i = 0; i < Doc.NumVoxels(); i++) {
        const Vec3D<> d = Doc.VoxelPosition(i) - Vec3D<>(5, 5, 5);
        const bool in = d.x * d.x + d.y * d.y + d.z * d.z < 9;
        inside += in;
        if (in) {
            EXPECT_EQ(Doc.VoxelValue(i), 2) << i;
        } else if (i != 0) {
            EXPECT_EQ(Doc.VoxelValue(i), 0) << i;
        }
    }
    ASSERT_GT(inside, 8);  // more than the eight voxels around the centre
    EXPECT_EQ(Doc.FilledVoxelCount(), inside + 1);
    // Each ApplyBrush is a single undo step, however many voxels it changes.
    ASSERT_EQ(Doc.UndoStack->count(), 2);

    // material 0 erases, again as one step
    brush.ui.MaterialCombo->setCurrentIndex(0);
    brush.ApplyBrush();
    EXPECT_EQ(Doc.FilledVoxelCount(), 1);
    // Undo reverses the erase first, then the sphere fill, each as one step.
    Doc.UndoStack->undo();
    EXPECT_EQ(Doc.FilledVoxelCount(), inside + 1);
    Doc.UndoStack->undo();
    EXPECT_EQ(Doc.FilledVoxelCount(), 1);
}

TEST_F(WorkPanel, ResizingKeepsTheVoxelsThatFitAsOneStep)
{
    Dlg_Workspace ws(&Doc);
    ws.SetUndoStack(Doc.UndoStack, [&] { ws.UpdateUI(); });
    QSignalSpy dims(&ws, &Dlg_Workspace::WSDimChanged);
    // Writing to Structure directly pushes no undo step, so the count checked after the resize
    // comes only from the spin box.
    Doc.Structure.SetValue(Doc.IndexOf(2, 3, 4), 1);
    Doc.Structure.SetValue(Doc.IndexOf(9, 0, 0), 2);
    EXPECT_EQ(ws.ui.XVoxSpin->maximum(), 999);

    // Shrinking x to 5 drops (9,0,0) but keeps (2,3,4), emitting WSDimChanged once.
    ws.ui.XVoxSpin->setValue(5);
    EXPECT_EQ(Doc.Structure.X_Voxels, 5);
    EXPECT_EQ(Doc.VoxelValue(Doc.IndexOf(2, 3, 4)), 1);
    EXPECT_EQ(Doc.FilledVoxelCount(), 1);
    EXPECT_EQ(dims.count(), 1);
    EXPECT_EQ(Doc.UndoStack->count(), 1);

    ws.ui.ZVoxSpin->setValue(0);  // an empty structure along z
    EXPECT_EQ(Doc.NumVoxels(), 0);
    // Two undos restore the 10 x 10 x 10 size and both voxels, including the one the shrink
    // dropped; the callback passed to SetUndoStack refreshes the spin box.
    Doc.UndoStack->undo();
    Doc.UndoStack->undo();
    EXPECT_EQ(ws.ui.XVoxSpin->value(), 10);
    EXPECT_EQ(Doc.NumVoxels(), 1000);
    EXPECT_EQ(Doc.VoxelValue(Doc.IndexOf(9, 0, 0)), 2);
    EXPECT_EQ(Doc.VoxelValue(Doc.IndexOf(2, 3, 4)), 1);
}

TEST_F(WorkPanel, TheLatticeBoxIsInMillimetres)
{
    Dlg_Workspace ws(&Doc);
    ws.SetUndoStack(Doc.UndoStack, [&] { ws.UpdateUI(); });
    EXPECT_GT(ws.ui.LatticeDimSpin->minimum(), 0.0);
    struct Case { double metres, shown; };
    // The spin box shows millimetres rounded: 8.46666e-5 m is 0.0846666 mm, shown as 0.0847, while
    // the document keeps the unrounded metres.
    for (const Case& c : {Case{0.001, 1.0}, Case{0.00025, 0.25}, Case{8.46666e-5, 0.0847}}) {
        Doc.Lattice.Lattice_Dim = c.metres;
        ws.UpdateUI();
        EXPECT_DOUBLE_EQ(ws.ui.LatticeDimSpin->value(), c.shown);
        EXPECT_EQ(Doc.Lattice.Lattice_Dim, c.metres);  // showing rounds nothing back
    }
    EXPECT_EQ(Doc.UndoStack->count(), 0);
    ws.ui.LatticeDimSpin->setValue(2.5);
    EXPECT_DOUBLE_EQ(Doc.Lattice.Lattice_Dim, 0.0025);
    ws.ui.LatticeDimSpin->setValue(0);  // clamped to the minimum, never zero
    EXPECT_GT(Doc.Lattice.Lattice_Dim, 0.0);
    // Both spin edits leave a single undo step, and undoing it returns to the value from before
    // either.
    EXPECT_EQ(Doc.UndoStack->count(), 1);
    Doc.UndoStack->undo();
    EXPECT_DOUBLE_EQ(Doc.Lattice.Lattice_Dim, 8.46666e-5);
    EXPECT_DOUBLE_EQ(ws.ui.LatticeDimSpin->value(), 0.0847);
}

TEST_F(WorkPanel, FittingTheLatticeToAMesh)
{
    Dlg_Workspace ws(&Doc);
    QSignalSpy voxelize(&ws, &Dlg_Workspace::RequestVoxelize);
    QSignalSpy zoom(&ws, &Dlg_Workspace::RequestZoomExtAll);
    // one triangle spanning 10 x 10 x 5 mm
    Doc.ImportedMesh.reset(new CImportedMesh);
    CImportedSubMesh part;
    part.Positions = {0.0f, 0.0f, 0.0f, 0.010f, 0.010f, 0.0f, 0.0f, 0.0f, 0.005f};
    part.Normals.assign(9, 0.0f);
    part.Faces = {0, 1, 2};
    part.NumVertices = 3;
    part.NumFaces = 1;
    Doc.ImportedMesh->Parts.push_back(part);
    Doc.ImportedMesh->Loaded = true;
    Doc.Lattice.Lattice_Dim = 0.001;
    // A filled voxel, so the refit below can be seen to leave the structure empty.
    Doc.Structure.SetValue(0, 1);

    ws.ClickedVoxelize();  // the user's counts stay without the check box
    EXPECT_EQ(Doc.Structure.X_Voxels, 10);
    EXPECT_EQ(Doc.Structure.Z_Voxels, 10);
    EXPECT_EQ(voxelize.count(), 1);

    // With the check box the counts come from the mesh extent over the 1 mm lattice: 0.010 / 0.001
    // = 10 in x and y, 0.005 / 0.001 = 5 in z.
    ws.ui.LatticeFromMeshCheck->click();
    ws.ClickedVoxelize();
    EXPECT_EQ(Doc.Structure.X_Voxels, 10);
    EXPECT_EQ(Doc.Structure.Y_Voxels, 10);
    EXPECT_EQ(Doc.Structure.Z_Voxels, 5);
    EXPECT_EQ(Doc.FilledVoxelCount(), 0);
    EXPECT_EQ(ws.ui.ZVoxSpin->value(), 5);
    // Only the refit asks for a zoom to all; both clicks request voxelizing.
    EXPECT_EQ(zoom.count(), 1);
    EXPECT_EQ(voxelize.count(), 2);

    // the view check boxes follow only the user's clicks
    ws.UpdateUI();
    // UpdateUI resets neither ShowVoxels nor ShowMesh.
    EXPECT_TRUE(Doc.ShowVoxels);
    Doc.ShowMesh = true;
    ws.UpdateUI();
    EXPECT_TRUE(Doc.ShowMesh);
    ws.ui.ViewVoxelCheck->click();
    EXPECT_FALSE(Doc.ShowVoxels);
    // Clearing the mesh releases it and turns its display off.
    ws.ClearMesh();
    EXPECT_FALSE(Doc.ImportedMesh);
    EXPECT_FALSE(Doc.ShowMesh);
}

TEST(InfoPanel, AsksForItsTextOnlyWhenVisible)
{
    Dlg_VoxInfo info;
    int asked = 0;
    // The panel learns the current index through this pointer argument, answered here with 42.
    QObject::connect(&info, &Dlg_VoxInfo::GetCurIndex, [](int* i) { *i = 42; });
    QObject::connect(&info, &Dlg_VoxInfo::GetVoxInfoString, [&](int i, QString* s) {
        asked++;
        *s = QString("voxel %1").arg(i);
    });
    // While hidden, the panel does not ask for the string and leaves the label empty.
    info.UpdateUI();
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(info.ui.InfoLabel->text().isEmpty());
    info.show();
    // Once shown, one update asks once, with the index 42 from GetCurIndex.
    info.UpdateUI();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(info.ui.InfoLabel->text(), "voxel 42");
    EXPECT_EQ(info.ui.TabWidget->tabText(0), "Voxel Info");
    EXPECT_EQ(info.ui.TabWidget->tabText(1), "Mesh Info");
}
