/*
 * These tests check the main window's document and view state: the default document and title,
 * Save As, New, Open, and imports that are cancelled or fail. They also cover the large-document
 * graphics prompt, the standard view actions, the View menu toggles, and drawing one voxel.
 * WindowAnswers stands in for the user: Answers queues file names, Reply picks the message-box
 * button, and Questions and Warnings record what was shown. Titles read "name - Kubrix", with
 * "Untitled" for a document that has no file.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QtTest/QTest>

#include "WindowAnswers.h"
#include "gui/app/Kubrix.h"
#include "gui/view/QOpenGL.h"

using Window = WindowAnswers;

TEST_F(Window, StartsWithTheDefaultDocumentInTheCentralView)
{
    Kubrix w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_EQ(w.windowTitle(), "Untitled - Kubrix");
    EXPECT_EQ(w.CurMode, MODE_VIEW);
    EXPECT_EQ(w.VoxObj.Structure.X_Voxels, 10);
    EXPECT_EQ(w.VoxObj.Lattice.Lattice_Dim, 1.0);
    ASSERT_NE(w.pGLWindow, nullptr);
    // The GL view must be the first widget in the central layout.
    EXPECT_EQ(w.centralWidget()->layout()->indexOf(w.pGLWindow), 0);
    EXPECT_TRUE(w.ui.actionGraphics_Enabled->isChecked());
    // The layer actions are off at start because section view is off; ViewMenuToggles shows them
    // following SectionView.
    EXPECT_FALSE(w.ui.actionLayer_Back->isEnabled());
    EXPECT_FALSE(w.ui.actionLayer_Forward->isEnabled());
}

TEST_F(Window, OpenSaveAsAndCancelledImport)
{
    Kubrix w;
    // Voxel 7 is a marker: the saved file keeps it, New clears it, and opening the file brings it
    // back.
    w.VoxObj.SetVoxelValue(7, 1);
    // The name is queued before SaveAsZLib so its dialog receives it. The title then shows the
    // base name without ".kbx".
    Answers << Path("part.kbx");
    w.SaveAsZLib();
    EXPECT_EQ(w.windowTitle(), "part - Kubrix");

    w.New();
    EXPECT_EQ(w.windowTitle(), "Untitled - Kubrix");
    EXPECT_EQ(w.VoxObj.VoxelValue(7), 0);
    Answers << Path("part.kbx");
    w.OpenTSL();
    EXPECT_EQ(w.windowTitle(), "part - Kubrix");
    EXPECT_EQ(w.VoxObj.VoxelValue(7), 1);

    // Cancel in Import FAV keeps the open document and its title
    w.ImportFAV();
    // Neither the voxels nor the title may change.
    EXPECT_EQ(w.VoxObj.VoxelValue(7), 1);
    EXPECT_EQ(w.windowTitle(), "part - Kubrix");

    // so does a file that reads only in part (its first layer is short)
    QFile bad(Path("short.fav"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("<fav><object><grid><dimension><x>2</x><y>2</y><z>2</z></dimension></grid><structure>"
              "<voxel_map compression=\"none\" bit_per_voxel=\"8\"><layer>0101</layer>"
              "<layer>010101010101</layer></voxel_map></structure></object></fav>");
    bad.close();
    Answers << Path("short.fav");
    w.ImportFAV();
    // Opening the same partial file directly must also fail and return false.
    EXPECT_FALSE(w.OpenPath(Path("short.fav")));
    EXPECT_EQ(w.VoxObj.Structure.X_Voxels, 10);
    EXPECT_EQ(w.VoxObj.VoxelValue(7), 1);
    EXPECT_EQ(w.windowTitle(), "part - Kubrix");
    // The test expects one warning for each failed read, from ImportFAV and from OpenPath.
    EXPECT_EQ(Warnings.size(), 2);
}

TEST_F(Window, LargeDocumentsOfferToDisableGraphics)
{
    // The prompt threshold is 1,000,000 filled voxels. At 999,999 nothing is asked and graphics
    // stay on. At 1,000,000 the question is asked: Yes turns graphics off and No keeps them on.
    struct Case { int filled; QMessageBox::StandardButton reply; bool asked; bool enabled; };
    const Case cases[] = {{999999, QMessageBox::Yes, false, true},
                          {1000000, QMessageBox::Yes, true, false},
                          {1000000, QMessageBox::No, true, true}};
    Kubrix w;
    // 100 x 100 x 101 gives 1,010,000 voxels, enough room for every case's filled count.
    w.VoxObj.InitDocument(0.001, 100, 100, 101);
    for (const Case& c : cases) {
        // The data is written directly, filling exactly the first c.filled voxels.
        for (int i = 0; i < w.VoxObj.NumVoxels(); i++) w.VoxObj.Structure.Data[i] = i < c.filled ? 1 : 0;
        Questions.clear();
        Reply = c.reply;
        // The cases share one window, so the No case starts with graphics off from the Yes case
        // before it and still expects them on afterwards.
        w.CheckNumVox();
        EXPECT_EQ(!Questions.isEmpty(), c.asked) << c.filled;
        if (c.asked) {
            EXPECT_EQ(Questions[0], "Disable Graphics?");
        }
        EXPECT_EQ(w.GraphicsEnabled, c.enabled);
        EXPECT_EQ(w.ui.actionGraphics_Enabled->isChecked(), c.enabled);
    }
}

TEST_F(Window, StandardViewsSetTheEditorAxis)
{
    Kubrix w;
    struct Case { QAction* action; int axis; bool flipped; int view; };
    // Top and bottom set axis 3, left and right axis 2, and front and back axis 1. Bottom, left
    // and back also flip the view, and CurView runs from 0 to 5 in this order.
    const Case cases[] = {{w.ui.actionTop, 3, false, 0},   {w.ui.actionBottom, 3, true, 1},
                          {w.ui.actionLeft, 2, true, 2},   {w.ui.actionRight, 2, false, 3},
                          {w.ui.actionFront, 1, false, 4}, {w.ui.actionBack, 1, true, 5}};
    for (const Case& c : cases) {
        c.action->trigger();
        EXPECT_EQ(w.VoxObj.CurAxis, c.axis) << c.view;
        EXPECT_EQ(w.VoxObj.ViewFlipped, c.flipped) << c.view;
        EXPECT_EQ(w.pGLWindow->CurView, c.view);
    }
    w.ui.actionPerspective->trigger();
    EXPECT_EQ(w.pGLWindow->CurView, 6);
    // The last case, Back, left CurAxis at 1, so reading 1 after Perspective shows the axis was
    // not touched.
    EXPECT_EQ(w.VoxObj.CurAxis, 1);  // perspective leaves the editor alone
}

TEST_F(Window, ViewMenuToggles)
{
    Kubrix w;
    w.ui.actionSection_View->trigger();
    EXPECT_TRUE(w.VoxObj.SectionView);
    // Turning section view on enables both layer actions, and turning it off disables them again.
    EXPECT_TRUE(w.ui.actionLayer_Back->isEnabled());
    EXPECT_TRUE(w.ui.actionLayer_Forward->isEnabled());
    w.ui.actionSection_View->trigger();
    EXPECT_FALSE(w.VoxObj.SectionView);
    EXPECT_FALSE(w.ui.actionLayer_Forward->isEnabled());

    w.ui.actionColor_View->trigger();
    EXPECT_EQ(w.VoxObj.ColorMode, 0);
    // Colour and material view are exclusive: checking one unchecks the other.
    EXPECT_FALSE(w.ui.actionMaterial_View->isChecked());
    w.ui.actionMaterial_View->trigger();
    EXPECT_EQ(w.VoxObj.ColorMode, 1);
    EXPECT_FALSE(w.ui.actionColor_View->isChecked());

    w.ui.actionView_Tiled->trigger();
    EXPECT_TRUE(w.VoxObj.Tiled);
    w.ui.actionGraphics_Enabled->trigger();
    EXPECT_FALSE(w.GraphicsEnabled);
    EXPECT_EQ(w.VoxObj.ColorMode, 0);  // graphics toggles go back to colour view
    w.ui.actionShow_Triad->trigger();
    EXPECT_FALSE(w.pGLWindow->AxesVisible);
    w.ui.actionLarge_Mode->trigger();
    EXPECT_TRUE(w.pGLWindow->FastMode);
}

TEST_F(Window, DrawsTheDocumentInMaterialView)
{
    Kubrix w;
    w.resize(600, 500);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.VoxObj.InitDocument(0.001, 1, 1, 1);
    // A one-voxel document whose display entry 1 is pure red; voxel value 1 selects that entry in
    // material view.
    CVX_DisplayEntry& d = w.VoxObj.DisplayEntries[1];  // material view shows the entry's colour
    d.R = 1;
    d.G = d.B = 0;
    w.VoxObj.SetVoxelValue(0, 1);
    w.SetMaterialView();
    // Zooming to extents makes the single voxel cover the centre pixel sampled below.
    w.ZoomExtAll();
    w.pGLWindow->updateGL();
    QImage img = w.pGLWindow->grabFrameBuffer();
    QColor c = img.pixelColor(img.width() / 2, img.height() / 2);
    EXPECT_GT(c.red(), 100);
    EXPECT_LT(c.green(), 60);
    EXPECT_LT(c.blue(), 60);

    // graphics disabled: nothing drawn, the centre shows the background
    w.EnableGraphics(false);
    w.pGLWindow->updateGL();
    QColor off = w.pGLWindow->grabFrameBuffer().pixelColor(img.width() / 2, img.height() / 2);
    // The centre pixel must no longer match the red read before graphics were turned off.
    EXPECT_NE(off, c);
}
