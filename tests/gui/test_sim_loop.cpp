// The simulation loop on its thread: run, pause, resume, reset, end, stop
// conditions and texts.
#include <QFile>
#include <QImage>

#include "SimLoopRig.h"
#include "gui/sim/Dlg_VideoCapture.h"

using SimLoop = SimLoopRig;

TEST_F(SimLoop, RunsPausesResumesWithTheSameStepCountAndEnds)
{
    Sim.RequestBeginSim();
    ASSERT_TRUE(WaitFor([&] { return Steps() > 50; }));

    Sim.SimPauseToggle();  // returns once the loop is idle
    ASSERT_TRUE(Sim.PauseAck);
    const int paused = Sim.StepCount;
    const double t = Sim.SimTime;
    QThread::msleep(30);
    QCoreApplication::processEvents();
    EXPECT_EQ(Sim.StepCount, paused);
    EXPECT_EQ(Sim.SimTime, t);

    Sim.SimPauseToggle();
    ASSERT_TRUE(WaitFor([&] { return Steps() > paused + 20; }));
    // resumed, not restarted: simulated time went on from where it stood
    EXPECT_GT(OnLoop<double>([this] { return Sim.SimTime; }), t);

    Sim.EndSim();
    EXPECT_FALSE(Sim.LoopActive());
    EXPECT_FALSE(Sim.Running);
    EXPECT_FALSE(Sim.SimThread.isRunning());
}

TEST_F(SimLoop, ResetRunsBetweenStepsAndTheRunGoesOnFromZero)
{
    Sim.RequestBeginSim();
    ASSERT_TRUE(WaitFor([&] { return Steps() > 300; }));
    Sim.SimPauseToggle();
    Sim.ResetSim();  // while paused: done on the loop thread before it returns
    EXPECT_EQ(Sim.StepCount, 0);
    EXPECT_EQ(Sim.SimTime, 0.0);
    for (const CVXS_SimVoxel& v : Sim.Voxels) ASSERT_EQ(v.Pos, v.StartPos);

    Sim.SimPauseToggle();
    ASSERT_TRUE(WaitFor([&] { return Steps() > 300; }));
    const int before = Steps();
    Sim.ResetSim();  // while stepping
    EXPECT_LT(Steps(), before);
    EXPECT_TRUE(Sim.LoopActive());
}

TEST_F(SimLoop, PauseReturnsWhenTheLoopHasAlreadyEnded)
{
    Sim.ChangeSettings([](CSimSettings& s) {
        s.StopConditionType = CVX_Sim::StopTimeSteps;
        s.StopConditionValue = 10;
    });
    QString last;
    QObject::connect(&Sim, &QVX_Sim::UpdateText, &Sim, [&last](const QString& t) { last = t; });
    Sim.RequestBeginSim();
    ASSERT_TRUE(WaitFor([&] { return !Sim.LoopActive(); }));
    Sim.SimPauseToggle();  // nothing acknowledges: must return anyway
    EXPECT_TRUE(Sim.Paused);
    EXPECT_EQ(Sim.StepCount, 10);
    // the stop condition is the run's normal end: said in the final text,
    // with no warning
    ASSERT_TRUE(WaitFor([&] { return last.contains("Simulation stopped."); }));
    EXPECT_TRUE(last.contains("Simulation stop condition reached.\nSimulation stopped.")) << last.toStdString();
    EXPECT_TRUE(last.startsWith("Time ")) << last.toStdString();
    EXPECT_TRUE(Warnings.isEmpty()) << Warnings.join("; ").toStdString();
}

TEST_F(SimLoop, AnEmptyObjectEndsAtOnceWithAWarning)
{
    Obj.InitDocument(0.01, 2, 2, 2);
    Env.Regions.clear();
    Sim.RequestBeginSim();
    ASSERT_TRUE(WaitFor([&] { return !Warnings.isEmpty(); }));
    EXPECT_TRUE(Warnings.first().startsWith("Simulation Error: ")) << Warnings.first().toStdString();
    EXPECT_TRUE(Warnings.first().contains("No voxels in object"));
    EXPECT_FALSE(Sim.LoopActive());
}

// Settings edited while the loop runs reach it between steps; the GUI sees
// its own edit at once.
TEST_F(SimLoop, SettingsChangedDuringARunReachTheLoop)
{
    Sim.RequestBeginSim();
    ASSERT_TRUE(WaitFor([&] { return Steps() > 10; }));
    Sim.ChangeSettings([](CSimSettings& s) { s.DtFrac = 0.5; });
    EXPECT_EQ(Sim.Settings().DtFrac, 0.5);
    EXPECT_EQ(OnLoop<double>([this] { return Sim.DtFrac; }), 0.5);
    // equilibrium mode takes over the damping on the loop; the panel's view
    // of the settings follows
    Sim.SetFeatureSafe(CVX_Sim::FeatEquilibrium, true);
    EXPECT_EQ(OnLoop<double>([this] { return Sim.SlowDampingZ; }), 0.0);
    EXPECT_EQ(Sim.Settings().SlowDampingZ, 0.0);
    Sim.EndSim();
    EXPECT_TRUE(Sim.IsFeatureEnabled(CVX_Sim::FeatEquilibrium));
}

TEST_F(SimLoop, TrackedPointLabelNamesTheSimulatedVoxel)
{
    ASSERT_TRUE(Sim.ImportModel(nullptr));
    int lattice = -1;
    for (size_t i = 0; i < Sim.LatticeToSim.size(); ++i)
        if (Sim.LatticeToSim[i] == 12) lattice = static_cast<int>(i);
    ASSERT_GE(lattice, 0);
    Sim.SelectedVoxel = lattice;
    Vec3D<> p;
    EXPECT_EQ(Sim.TrackedLabel(&p), "Vox 12 (sim)");
    EXPECT_EQ(p, Sim.Voxels[12].Pos);
    const QString text = Sim.StatusText(10, Sim.CoM);
    EXPECT_TRUE(text.contains("Vox 12 (sim) X:")) << text.toStdString();
    EXPECT_TRUE(text.contains("\n\nSize X:1 Y:1 Z:1 mm\nVolume = 1 mm^3")) << text.toStdString();
    // a region's pick name or an empty site tracks the centre of mass
    for (int sel : {-1, 100000003, static_cast<int>(Sim.LatticeToSim.size())}) {
        Sim.SelectedVoxel = sel;
        EXPECT_EQ(Sim.TrackedLabel(nullptr), "CoM ");
    }
}

TEST(SimFramePacing, WholeFractionOfTheFrameInterval)
{
    struct Case {
        double T, Dt;
        int Skip;
        double NewDt;
    } cases[] = {
        {1.0 / 30, 0.001, 34, 1.0 / 1020},  // 30 fps, speed 1, 1 ms steps
        {0.004, 0.001, 5, 0.0008},          // an exact multiple still takes one more step
        {0.001, 0.002, 1, 0.001},           // a step longer than the interval shrinks to it
        {1.0 / 30, 0.0, 1, 0.0},            // no step yet: a frame after every step
    };
    for (const Case& c : cases) {
        double dt = c.Dt;
        int skip = -1;
        QVX_Sim::FramePacing(c.T, &dt, &skip);
        EXPECT_EQ(skip, c.Skip) << c.T << " " << c.Dt;
        EXPECT_NEAR(dt, c.NewDt, 1e-15) << c.T << " " << c.Dt;
    }
}

TEST_F(SimLoop, FramePathsJoinTheFolderWithOneSeparator)
{
    for (const QString& folder : {Dir.path(), Dir.path() + "/"}) {
        Sim.FrameFolder = folder;
        EXPECT_EQ(Sim.FramePath(7), QDir::toNativeSeparators(Dir.path() + "/000007.jpg"));
    }
}

// A frame that did not reach the disk stops the recording with a message
// instead of every later frame being lost silently.
TEST_F(SimLoop, AFrameThatWasNotWrittenStopsTheRecording)
{
    Sim.FrameFolder = Dir.path();
    Sim.Recording = true;
    QString path;
    Sim.AutoSavePath(&path);
    EXPECT_EQ(path, Sim.FramePath(0));
    Sim.AutoSavePath(&path);  // the view never wrote frame 0
    EXPECT_TRUE(path.isEmpty());
    ASSERT_TRUE(WaitFor([&] { return !Warnings.isEmpty(); }));
    EXPECT_TRUE(Warnings.first().startsWith("Video Capture: Could not write the frame"));
    EXPECT_FALSE(Sim.Recording);
}

TEST_F(SimLoop, RecordingIntoAFolderThatCannotBeMadeIsRefused)
{
    QVX_Sim::VideoDialogHook = [](Dlg_VideoCapture& d) {
        d.Folder = "/proc/kubrix-no-such-folder";
        return true;
    };
    Sim.StartRecording();
    QVX_Sim::VideoDialogHook = nullptr;
    EXPECT_FALSE(Sim.Recording);
    EXPECT_FALSE(Sim.LoopActive());
    ASSERT_EQ(Warnings.size(), 1);
    EXPECT_TRUE(Warnings.first().startsWith("Video Capture: Cannot write frames to the folder"));
}

TEST_F(SimLoop, FramesAreAssembledIntoAMovieOrTheFailureIsSaid)
{
    if (QVX_Sim::FfmpegProgram().isEmpty()) GTEST_SKIP() << "ffmpeg is not installed";
    QImage frame(33, 21, QImage::Format_RGB32);  // odd sizes: scaled to even ones
    for (int n = 0; n < 3; ++n) {
        frame.fill(QColor(80 * n, 100, 200));
        Sim.FrameFolder = Dir.path();
        ASSERT_TRUE(frame.save(Sim.FramePath(n), "JPG"));
    }
    EXPECT_EQ(Sim.AssembleFrames(Dir.path(), 3, 30), QString());
    EXPECT_GT(QFileInfo(Dir.filePath("movie.mp4")).size(), 0);

    QVX_Sim::FfmpegHook = [] { return QString("/bin/false"); };
    const QString err = Sim.AssembleFrames(Dir.path(), 3, 30);
    QVX_Sim::FfmpegHook = nullptr;
    EXPECT_TRUE(err.startsWith("ffmpeg could not make the movie")) << err.toStdString();
    EXPECT_TRUE(err.contains("The frames are kept in"));
    EXPECT_TRUE(QFile::exists(Sim.FramePath(2)));
}
