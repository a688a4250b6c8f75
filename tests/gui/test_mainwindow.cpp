/*
 * Tests check the main window as it is built: its title, object and application names, start mode
 * and icon. They also check that the four drawing tools are exclusive and which form actions are
 * hidden, disabled or left out of every menu. The order of the menus and tool bars, the shortcuts
 * and the loading of the icon images are checked last. InAnyMenu and Titles turn the widgets'
 * action lists into values that compare with literal expectations.
 */
#include <gtest/gtest.h>

#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QtTest/QTest>

#include "gui/app/Kubrix.h"

namespace {

// Every menu (recursively) that lists the action.
bool InAnyMenu(QMainWindow& w, QAction* a)
{
    // findChildren also returns submenus such as Import and Export, so an action placed only in a
    // submenu still counts.
    for (QMenu* m : w.findChildren<QMenu*>())
        if (m->actions().contains(a)) return true;
    return false;
}

QStringList Titles(const QList<QAction*>& acts)
{
    QStringList t;
    // as shown: the mnemonic marks are no part of the title
    for (QAction* a : acts) t << (a->isSeparator() ? "|" : QString(a->text()).remove('&'));
    return t;
}

}  // namespace

TEST(MainWindow, TitleNamesAndSize)
{
    Kubrix w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // the form's own title, before the window names its first document
    QMainWindow bare;
    Ui::TesselaClass form;
    form.setupUi(&bare);
    EXPECT_EQ(bare.windowTitle(), "Kubrix");
    EXPECT_EQ(w.windowTitle(), "Untitled - Kubrix");
    EXPECT_EQ(w.objectName(), "TesselaClass");
    EXPECT_EQ(QCoreApplication::applicationName(), "Kubrix");
    // Only that some organization name is set is checked, not its value.
    EXPECT_FALSE(QCoreApplication::organizationName().isEmpty());
    EXPECT_EQ(w.CurMode, MODE_VIEW);
    EXPECT_FALSE(w.windowIcon().isNull());
}

TEST(MainWindow, DrawingToolsAreExclusiveWithPencilFirst)
{
    Kubrix w;
    EXPECT_TRUE(w.DrawToolGroup->isExclusive());
    EXPECT_EQ(w.DrawToolGroup->actions().size(), 4);
    EXPECT_TRUE(w.ui.actionPencil->isChecked());
    // Pencil starts checked. Because the group is exclusive, triggering Circle must uncheck it.
    w.ui.actionCircle->trigger();
    EXPECT_TRUE(w.ui.actionCircle->isChecked());
    EXPECT_FALSE(w.ui.actionPencil->isChecked());
    EXPECT_EQ(w.DrawToolGroup->checkedAction(), w.ui.actionCircle);
}

TEST(MainWindow, HiddenDisabledAndMenulessActions)
{
    Kubrix w;
    // These actions exist in the form, but no menu or submenu lists them.
    for (QAction* a : {w.ui.actionASCII_TSL, w.ui.actionBASE64_TSL, w.ui.actionDMU_Out})
        EXPECT_FALSE(InAnyMenu(w, a)) << a->objectName().toStdString();
    EXPECT_FALSE(w.ui.actionOBJ_IN->isEnabled());
    EXPECT_FALSE(w.ui.actionOBJ_IN->isVisible());
    // the form hides the analysis-document actions; the window offers them
    for (QAction* a : {w.ui.actionTSA_IN, w.ui.actionTSA_OUT}) {
        EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
        EXPECT_TRUE(a->isVisible()) << a->objectName().toStdString();
    }
    // the form hides Solve; the window shows it, the only way to the analysis
    EXPECT_TRUE(w.ui.actionSolve->isVisible());
    EXPECT_TRUE(w.ui.menuAnalyze->actions().contains(w.ui.actionSolve));
    EXPECT_TRUE(w.ui.DialogToolbar->actions().contains(w.ui.actionSolve));
    EXPECT_TRUE(w.ui.actionSolve->isCheckable());
    // Benchmark still appears in the Analyze titles below, because actions() returns hidden
    // actions as well.
    EXPECT_FALSE(w.ui.actionBenchmark->isVisible());
    EXPECT_TRUE(w.ui.actionShow_Triad->isChecked());
}

TEST(MainWindow, MenusToolBarsAndShortcuts)
{
    Kubrix w;
    EXPECT_EQ(Titles(w.menuBar()->actions()),
              (QStringList{"File", "Edit", "View", "Tools", "Analyze"}));
    // Joined into one string, so a failure prints the whole menu at once.
    EXPECT_EQ(Titles(w.ui.menuFile->actions()).join(","),
              "New,Open,Recent Files,|,Save,Save As,|,Import,Export,|,Quit");
    EXPECT_EQ(Titles(w.ui.menuAnalyze->actions()),
              (QStringList{"Boundary Conditions", "Solve", "|", "Tensile Test", "Physics Sandbox", "Benchmark"}));
    EXPECT_EQ(Titles(w.ui.DialogToolbar->actions()).join(","),
              "Palette,Workspace,Edit Voxels,3D Brush,Info,Reference View,Boundary Conditions,Solve,"
              "Physics Sandbox,Tensile Test");
    EXPECT_EQ(w.toolBarArea(w.ui.DrawingtoolBar), Qt::LeftToolBarArea);
    EXPECT_EQ(w.ui.FileToolBar->iconSize(), QSize(16, 16));

    struct Sc { QAction* a; const char* key; };
    // Each expected key sequence is built from its portable text and compared with the action's
    // primary shortcut.
    const Sc shortcuts[] = {{w.ui.actionNew, "Ctrl+N"}, {w.ui.actionSave_As, "Ctrl+Shift+S"},
                            {w.ui.actionBack, "Alt+7"}, {w.ui.actionLayer_Back, "-"},
                            {w.ui.actionLayer_Forward, "+"}, {w.ui.actionEdit_Voxels, "E"},
                            {w.QuitAction, "Ctrl+Q"}};
    for (const Sc& s : shortcuts)
        EXPECT_EQ(s.a->shortcut(), QKeySequence(s.key)) << s.a->objectName().toStdString();
    // Redo has two shortcuts, so shortcuts() is searched; shortcut() would give only the first.
    EXPECT_TRUE(w.RedoAction->shortcuts().contains(QKeySequence("Ctrl+Y")));
    EXPECT_TRUE(w.RedoAction->shortcuts().contains(QKeySequence("Ctrl+Shift+Z")));
    // the images themselves load, not only the icon names
    for (QAction* a : {w.ui.actionPencil, w.ui.actionPaint_Bucket, w.ui.actionNew, w.ui.actionTensile})
        EXPECT_FALSE(a->icon().pixmap(16, 16).isNull()) << a->objectName().toStdString();
    EXPECT_FALSE(w.windowIcon().pixmap(32, 32).isNull());
}
