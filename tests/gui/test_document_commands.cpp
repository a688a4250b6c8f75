/*
 * Drives the document's file commands (open, save, save as, import, export and palette) through
 * the DialogAnswers fixture: paths queued in Answers are handed to the file dialogs in order, each
 * request is recorded in Asked, and warnings collect in Warnings. Each test starts from a new
 * document made in SetUp and works in the fixture's directory Dir, reached through Path. When no
 * answer is queued, the command behaves as if its dialog were cancelled. The checks cover what was
 * asked (captions, filters, the save flag and the start directory), which files appear, and which
 * document state survives a cancel or a failed read or write.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include "DialogAnswers.h"
#include "gui/model/QVX_Object.h"

namespace {

class Commands : public DialogAnswers {
protected:
    QVX_Object Doc;

    void SetUp() override
    {
        DialogAnswers::SetUp();
        // Every test starts from a new, empty document made after the fixture's own set-up.
        Doc.New();
    }
};

}  // namespace

TEST_F(Commands, SaveAsksOnceThenWritesSilently)
{
    Answers << Path("a.kbx");
    QString name;
    // The name passed out is the base name of the chosen file, without its directory or extension.
    EXPECT_TRUE(Doc.Save(4, false, &name));
    EXPECT_EQ(Asked.size(), 1);
    EXPECT_EQ(Asked[0].Caption, "Save KBX");
    EXPECT_EQ(Asked[0].Filter, "Kubrix Files (*.kbx)");
    EXPECT_TRUE(Asked[0].Save);
    EXPECT_EQ(name, "a");
    EXPECT_EQ(Doc.FileName, Path("a.kbx").toStdString());

    Doc.SetVoxelValue(3, 1);
    // FileName is now known, so SaveZLib writes there without asking again.
    EXPECT_TRUE(Doc.SaveZLib());
    EXPECT_EQ(Asked.size(), 1);  // no second question

    // Open leaves FileName empty, so the next Save asks again
    Answers << Path("a.kbx");
    QString opened;
    EXPECT_TRUE(Doc.Open(&opened));
    EXPECT_EQ(opened, "a");
    EXPECT_TRUE(Doc.FileName.empty());
    EXPECT_EQ(Doc.VoxelValue(3), 1);
    EXPECT_EQ(Asked.last().Caption, "Open KBX");
    EXPECT_EQ(Asked.last().Filter, "Kubrix Files (*.kbx);;Tessela Files (*.tsl)");
    Answers << Path("b.kbx");
    // FileName was left empty by Open, so this is the third question in the test.
    EXPECT_TRUE(Doc.Save());
    EXPECT_EQ(Asked.size(), 3);
    EXPECT_TRUE(QFile::exists(Path("b.kbx")));
    EXPECT_TRUE(Warnings.isEmpty()) << Warnings.join("; ").toStdString();
}

TEST_F(Commands, CancelChangesNothing)
{
    Answers << Path("keep.kbx");
    // A first save gives the document a file name, so the test can check that the cancels below
    // keep it.
    ASSERT_TRUE(Doc.Save());
    const std::string before = Doc.FileName;
    Doc.SetVoxelValue(0, 1);

    QString name = "unchanged";
    // No answer is queued, so the dialog counts as cancelled and the name passed in stays as it
    // was.
    EXPECT_FALSE(Doc.SaveAsZLib(&name));  // cancelled
    EXPECT_EQ(Doc.FileName, before);
    EXPECT_EQ(name, "unchanged");
    EXPECT_FALSE(Doc.Open());
    EXPECT_FALSE(Doc.ImportFAV());
    EXPECT_EQ(Doc.VoxelValue(0), 1);  // the document survived both cancels
    EXPECT_FALSE(Doc.ExportXYZ());
    EXPECT_TRUE(Warnings.isEmpty());
    // Only the first save wrote anything; none of the cancelled commands left a file.
    EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files), QStringList{"keep.kbx"});
}

TEST_F(Commands, ExportsAlwaysAskAndKeepTheDocumentPath)
{
    Answers << Path("doc.kbx");
    ASSERT_TRUE(Doc.Save());
    Doc.SetVoxelValue(0, 1);
    // The five answers are taken in order by the five export calls below.
    Answers << Path("out.fav") << Path("out.amf") << Path("out.txt") << Path("out.kv6") << Path("pal.tsp");
    EXPECT_TRUE(Doc.ExportFAV());
    EXPECT_TRUE(Doc.SaveAMF());
    EXPECT_TRUE(Doc.ExportXYZ());
    EXPECT_TRUE(Doc.ExportKV6());
    EXPECT_TRUE(Doc.SavePal());
    for (const char* f : {"out.fav", "out.amf", "out.txt", "out.kv6", "pal.tsp"})
        EXPECT_TRUE(QFile::exists(Path(f))) << f;
    // Exports write elsewhere but leave the document's own path alone.
    EXPECT_EQ(Doc.FileName, Path("doc.kbx").toStdString());
    QStringList captions;
    for (const auto& r : Asked) captions << r.Caption;
    EXPECT_EQ(captions, (QStringList{"Save KBX", "Save FAV", "Save AMF", "Export XYZ Coordinates", "Export KV6",
                                     "Save Palette"}));
    // every dialog starts in the directory chosen last
    for (int i = 1; i < Asked.size(); i++) EXPECT_EQ(Asked[i].Dir, Dir.path());
    EXPECT_EQ(QVX_Object::CurrentDir(), Dir.path());

    // palette back in, and a FAV import
    Answers << Path("pal.tsp") << Path("out.fav");
    EXPECT_TRUE(Doc.OpenPal());
    QString name;
    EXPECT_TRUE(Doc.ImportFAV(&name));
    EXPECT_EQ(name, "out");
    // Voxel 0 is read back from out.fav.
    EXPECT_EQ(Doc.VoxelValue(0), 1);
}

TEST_F(Commands, FailuresAreReportedAndKeepWork)
{
    // a file that is not a document: warning, current document kept
    QFile bad(Path("bad.kbx"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not xml at all");
    bad.close();
    Doc.SetVoxelValue(5, 1);
    Answers << Path("bad.kbx");
    EXPECT_FALSE(Doc.Open());
    EXPECT_EQ(Doc.VoxelValue(5), 1);
    // The failed open adds exactly one warning.
    ASSERT_EQ(Warnings.size(), 1);

    // a file read only in part (its first layer is short) replaces nothing
    // either, whichever command reads it
    QFile part(Path("part.fav"));
    ASSERT_TRUE(part.open(QIODevice::WriteOnly));
    part.write("<fav><object><grid><dimension><x>2</x><y>2</y><z>2</z></dimension></grid><structure>"
               "<voxel_map compression=\"none\" bit_per_voxel=\"8\"><layer>0101</layer>"
               "<layer>010101010101</layer></voxel_map></structure></object></fav>");
    part.close();
    const int x = Doc.Structure.X_Voxels;
    // One answer for each of the two commands that read the file.
    Answers << Path("part.fav") << Path("part.fav");
    QString name = "kept";
    EXPECT_FALSE(Doc.ImportFAV(&name));
    EXPECT_FALSE(Doc.Open(&name));
    EXPECT_EQ(name, "kept");
    EXPECT_EQ(Doc.Structure.X_Voxels, x);
    EXPECT_EQ(Doc.VoxelValue(5), 1);
    // Each failed read adds one warning, so 1 + 2 = 3; Warnings[1] comes from ImportFAV.
    ASSERT_EQ(Warnings.size(), 3);
    EXPECT_TRUE(Warnings[1].contains("layer")) << Warnings[1].toStdString();
    // Trimmed back to the first warning, so the counts below go on from 1.
    Warnings = Warnings.mid(0, 1);

    // saving where the file cannot be written: warning, FileName unchanged
    ASSERT_TRUE(QDir(Dir.path()).mkdir("taken.kbx"));
    Answers << Path("taken.kbx");
    EXPECT_FALSE(Doc.Save());
    // The document was never saved in this test, so FileName stays as empty as New left it.
    EXPECT_TRUE(Doc.FileName.empty());
    EXPECT_EQ(Warnings.size(), 2);

    // the coordinate export's own message
    Answers << Path("no/such/dir/x.txt");
    EXPECT_FALSE(Doc.ExportXYZ());
    ASSERT_EQ(Warnings.size(), 3);
    EXPECT_EQ(Warnings.last(), "File read error: Could not open file. Aborting.\nCould not write " + Path("no/such/dir/x.txt") +
                                   ": No such file or directory.");
}

TEST_F(Commands, OpenReadsTslTrees)
{
    Doc.SetVoxelValue(2, 1);
    // The file is written directly, without a dialog, and the document is then cleared so that
    // Open must read the voxel back.
    ASSERT_TRUE(Doc.SaveTSLFile(Path("t.tsl").toStdString(), 4));
    Doc.New();
    Answers << Path("t.tsl");
    ASSERT_TRUE(Doc.Open());
    EXPECT_EQ(Doc.VoxelValue(2), 1);
    EXPECT_EQ(Doc.ResolveLeafMaterial(2), 1);
}
