// Analysis documents through File > Import and Export > Simulation: the
// document's own file is never written in their name, nor theirs in its.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMenu>
#include <QUndoStack>

#include "WindowAnswers.h"
#include "gui/environment/Dlg_BCs.h"
#include "gui/view/Dlg_Workspace.h"
#include "tests/core/MeshTestUtil.h"
#include "core/mesh/StlFormat.h"

namespace {

const QDir kExamples(KUBRIX_TEST_DATA "/../../examples");

class AnalysisDocuments : public WindowAnswers {
protected:
    QByteArray Contents(const QString& File)
    {
        QFile f(File);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // An example design copied where the test may write, opened in w.
    QString OpenCopy(Kubrix& w, const QString& Base)
    {
        const QString doc = Path(Base + ".kbx");
        EXPECT_TRUE(QFile::copy(kExamples.filePath(Base + ".kbx"), doc));
        EXPECT_TRUE(w.OpenPath(doc));
        return doc;
    }
};

}  // namespace

// An analysis imported over a design is opened as File > Open opens it: the
// mesh imported before is dropped, Save asks for a name instead of writing
// over the design that was open, and Recent Files lists the analysis.
TEST_F(AnalysisDocuments, ImportedAnalysisReplacesTheDocument)
{
    Kubrix w;
    const QString doc = OpenCopy(w, "cantilever");
    const QByteArray before = Contents(doc);
    const QString stl = Path("box.stl");
    ASSERT_TRUE(WriteStl(meshtest::MakeBox(Vec3D<>(0, 0, 0), Vec3D<>(4, 3, 2)), stl.toStdString(), false));
    Answers << stl;
    w.ui.actionSTL_IN->trigger();
    ASSERT_TRUE(w.ui.actionVoxelize->isEnabled());
    EXPECT_TRUE(w.WorkspaceDlg->ui.VoxelizeButton->isEnabled());

    Answers << kExamples.filePath("drop.tsa");
    w.ui.actionTSA_IN->trigger();
    ASSERT_EQ(w.windowTitle(), "drop - Kubrix");
    EXPECT_FALSE(w.ui.actionVoxelize->isEnabled());
    EXPECT_FALSE(w.WorkspaceDlg->ui.VoxelizeButton->isEnabled()) << "the panel's button is no dead control";
    w.VoxObj.SetVoxelValue(0, 1);

    Asked.clear();
    w.ui.actionSave->trigger();  // no name given: the dialog is cancelled
    ASSERT_EQ(Asked.size(), 1);
    EXPECT_EQ(Asked[0].Caption, "Save KBX");
    EXPECT_EQ(Contents(doc), before);
    ASSERT_FALSE(w.RecentMenu->actions().isEmpty());
    EXPECT_EQ(w.RecentMenu->actions()[0]->text(), "drop.tsa");
}

// Export > Simulation writes a copy: the window goes on naming the design,
// whose edits stay unsaved.
TEST_F(AnalysisDocuments, ExportedAnalysisLeavesTheDocumentItsName)
{
    Kubrix w;
    OpenCopy(w, "cantilever");
    w.VoxObj.SetVoxelValue(0, 1);
    w.VoxObj.UndoStack->resetClean();
    Answers << Path("run");
    w.ui.actionTSA_OUT->trigger();
    ASSERT_TRUE(QFile::exists(Path("run.tsa")));
    EXPECT_EQ(w.windowTitle(), "cantilever* - Kubrix");
}

// An action shown disabled says in its tool tip what it waits for.
TEST_F(AnalysisDocuments, DisabledActionsSayWhatTheyNeed)
{
    Kubrix w;
    for (int mode : {MODE_VIEW, MODE_EDIT}) {
        w.EnterMode(mode);
        for (QAction* a : w.findChildren<QAction*>()) {
            if (a->isSeparator() || !a->isVisible() || a->isEnabled() || a->menu() || a->objectName().isEmpty())
                continue;
            // Undo and Redo name the step they would take, when there is one
            if (a == w.UndoAction || a == w.RedoAction) continue;
            EXPECT_NE(a->toolTip(), a->iconText()) << mode << ": " << a->objectName().toStdString();
        }
    }
}
