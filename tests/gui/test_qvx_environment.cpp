/*
 * Tests the environment's save and open commands for boundary conditions, with the file dialogs
 * answered from the queued Answers and each request recorded in Asked with its caption, filter,
 * folder and whether it saves. The fixture counts BCsChanged emissions in Changed, so each test
 * can check when the regions were replaced. A save followed by an open into a second environment
 * carries the regions across. Cancelled dialogs, a truncated file and a path whose folders do not
 * exist leave the regions as they were and add a warning that names the file.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include "DialogAnswers.h"
#include "gui/environment/QVX_Environment.h"
#include "gui/model/QVX_Object.h"

namespace {

class EnvCommands : public DialogAnswers {
protected:
    QVX_Environment Env;
    int Changed = 0;

    void SetUp() override
    {
        DialogAnswers::SetUp();
        // Connected in SetUp, so each test's count starts at zero.
        QObject::connect(&Env, &QVX_Environment::BCsChanged, [this] { Changed++; });
    }
};

}  // namespace

TEST_F(EnvCommands, SaveAndOpen)
{
    Env.AddFixedRegion({0, 0, 0}, {0.25, 1, 1});
    Env.AddForcedRegion({0.5, 0, 0}, {0.5, 1, 1}, {0, 0, -1});
    const QString path = Dir.filePath("a.bcx");
    Answers << path;
    Env.SaveBCs();
    ASSERT_EQ(Asked.size(), 1);
    EXPECT_TRUE(Asked[0].Save);
    EXPECT_EQ(Asked[0].Caption, "Save Boundary Conditions");
    EXPECT_EQ(Asked[0].Filter, "Kubrix Boundary Condition Files (*.bcx)");
    // The folder of a chosen file becomes the starting folder of the next dialog, as the open
    // below checks.
    EXPECT_EQ(QVX_Object::CurrentDir(), Dir.path());
    EXPECT_TRUE(Warnings.isEmpty());
    EXPECT_EQ(Changed, 0);

    // A separate environment, so the regions it ends up with can only come from the file.
    QVX_Environment other;
    int otherChanged = 0;
    QObject::connect(&other, &QVX_Environment::BCsChanged, [&] { otherChanged++; });
    Answers << path;
    other.OpenBCs();
    ASSERT_EQ(Asked.size(), 2);
    EXPECT_FALSE(Asked[1].Save);
    EXPECT_EQ(Asked[1].Caption, "Open Boundary Conditions");
    EXPECT_EQ(Asked[1].Filter, "Kubrix Boundary Condition Files (*.bcx)");
    EXPECT_EQ(Asked[1].Dir, Dir.path());
    EXPECT_EQ(otherChanged, 1);
    ASSERT_EQ(other.Regions.size(), 2u);
    EXPECT_EQ(other.Regions[1].Force, Vec3D<>(0, 0, -1));
}

TEST_F(EnvCommands, CancelAndFailures)
{
    Env.AddFixedRegion({0, 0, 0}, {0.25, 1, 1});
    // No answer is queued, so both dialogs come back empty and neither command touches the regions
    // or the current folder.
    Env.OpenBCs();  // cancelled
    Env.SaveBCs();  // cancelled
    EXPECT_EQ(Changed, 0);
    EXPECT_EQ(Env.Regions.size(), 1u);
    EXPECT_TRUE(QVX_Object::CurrentDir().isEmpty());

    QFile bad(Dir.filePath("bad.bcx"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // Opening tags that are never closed, so reading the file fails.
    bad.write("<Environment><Boundary_Conditions>");
    bad.close();
    Answers << bad.fileName();
    Env.OpenBCs();
    EXPECT_EQ(Env.Regions.size(), 1u);  // unchanged, and the file named in the message
    ASSERT_EQ(Warnings.size(), 1);
    EXPECT_TRUE(Warnings[0].startsWith("Warning: Could not open " + bad.fileName())) << Warnings[0].toStdString();
    EXPECT_TRUE(Env.FilePath.isEmpty());

    // Its parent folders do not exist, so the write fails and SaveBCs returns false.
    const QString unwritable = Dir.filePath("no/such/dir/a.bcx");
    Answers << unwritable;
    EXPECT_FALSE(Env.SaveBCs());
    ASSERT_EQ(Warnings.size(), 2);
    EXPECT_TRUE(Warnings[1].startsWith("Warning: Could not save " + unwritable)) << Warnings[1].toStdString();
}
