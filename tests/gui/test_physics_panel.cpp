// The physics panel's mappings and refresh, the trace plot and the video
// capture dialog.
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTextStream>
#include <QtTest/QTest>
#include <cmath>

#include "SimLoopRig.h"
#include "gui/sim/Dlg_Physics.h"
#include "gui/sim/Dlg_VideoCapture.h"
#include "gui/sim/QSimplePlot.h"

TEST(PhysicsPanelMapping, SlidersAndValuesMapBothWays)
{
    // slider position -> value, and the value back to the position
    struct Case {
        const char* Name;
        std::function<double(int)> Value;
        std::function<int(double)> Pos;
        int Slider;
        double Expected;
    } cases[] = {
        {"dt", Dlg_Physics::DtFromSlider, Dlg_Physics::DtSliderPos, 450, 0.9},
        {"bond", Dlg_Physics::BondDampFromSlider, Dlg_Physics::BondDampSliderPos, 5, 0.1},
        {"ground 50", Dlg_Physics::GndDampFromSlider, Dlg_Physics::GndDampSliderPos, 50, 0.001},
        {"ground 0", Dlg_Physics::GndDampFromSlider, Dlg_Physics::GndDampSliderPos, 0, 0.0},
        {"ground 100", Dlg_Physics::GndDampFromSlider, Dlg_Physics::GndDampSliderPos, 100, 0.1},
        {"collision", Dlg_Physics::ColDampFromSlider, Dlg_Physics::ColDampSliderPos, 50, 1.0},
        {"velocity", Dlg_Physics::MaxVelFromSlider, Dlg_Physics::MaxVelSliderPos, 40, 0.1},
    };
    for (const Case& c : cases) {
        // The value must match to 1e-15, while the position must come back as exactly the same
        // integer.
        EXPECT_NEAR(c.Value(c.Slider), c.Expected, 1e-15) << c.Name;
        EXPECT_EQ(c.Pos(c.Expected), c.Slider) << c.Name;
    }
    // positions round to the nearest step, halves upwards
    EXPECT_EQ(Dlg_Physics::DtSliderPos(0.901), 451);
    EXPECT_EQ(Dlg_Physics::BondDampSliderPos(0.11), 6);  // 5.5
    EXPECT_EQ(Dlg_Physics::BondDampSliderPos(0.109), 5);
}

TEST(PhysicsPanelMapping, StopUnitsAndPlotStatistics)
{
    // Index 0 is the "None" stop condition, so its unit is empty.
    const char* units[] = {"", "#", "Sec", "#", "Avg mJ/Vox/500 ts", "Avg mJ/Vox/500 ts", "Max mm/timestep"};
    for (int t = 0; t < 7; ++t) EXPECT_EQ(Dlg_Physics::StopUnits(t), units[t]) << t;
    // The second argument holds the plot's earlier statistic bits. With 7 passed in, each variable
    // index yields its own bits.
    const char bits[] = {2, 7, 8, 16, 24, 4};  // 1 (angle) keeps what it had
    for (int v = 0; v < 6; ++v) EXPECT_EQ(Dlg_Physics::PlotStatsFor(v, 7), bits[v]) << v;
    // An index past the known variables returns the bits passed in unchanged.
    EXPECT_EQ(Dlg_Physics::PlotStatsFor(9, 5), 5);
}

// The panel is built on the rig's simulator, so its controls write straight into Sim and Env.
class PhysicsPanel : public SimLoopRig {
protected:
    std::unique_ptr<Dlg_Physics> Panel;
    void SetUp() override
    {
        SimLoopRig::SetUp();
        Panel = std::make_unique<Dlg_Physics>(&Sim);
        Panel->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Panel.get()));
    }
    void TearDown() override
    {
        // Ending the run before the panel is destroyed keeps a direct connection from the loop
        // from calling into a deleted panel.
        Sim.EndSim();
        Panel.reset();
        SimLoopRig::TearDown();
    }
};

TEST_F(PhysicsPanel, ControlsWriteTheSettingsAndRefreshingNeverWritesBack)
{
    Panel->ui.GNDDampSlider->setValue(50);
    EXPECT_DOUBLE_EQ(Sim.SlowDampingZ, 0.001);
    Panel->ui.dtSlider->setValue(450);
    EXPECT_DOUBLE_EQ(Sim.DtFrac, 0.9);

    // values off the slider grid survive a refresh untouched
    Sim.SlowDampingZ = 0.0012;
    // These values fall between slider positions, so a refresh must move only the controls, never
    // the stored settings.
    Sim.DtFrac = 0.9013;
    Sim.BondDampingZ = 0.123;
    Panel->UpdateUI();
    // 0.0012 shows at the nearest position, 52, while the stored 0.0012 stays as it was.
    EXPECT_EQ(Panel->ui.GNDDampSlider->value(), 52);
    EXPECT_EQ(Sim.SlowDampingZ, 0.0012);
    EXPECT_EQ(Sim.DtFrac, 0.9013);
    EXPECT_EQ(Sim.BondDampingZ, 0.123);
    // The edit shows three decimals, so 0.9013 reads "0.901".
    EXPECT_EQ(Panel->ui.dtEdit->text(), "0.901");

    // stop condition: its unit, and no value edit for "None"
    Panel->StopSelectChanged(1);
    EXPECT_EQ(Sim.StopConditionType, 1);
    EXPECT_EQ(Panel->ui.StopUnitsLabel->text(), "#");
    EXPECT_TRUE(Panel->ui.StopValueEdit->isEnabled());
    Panel->StopSelectChanged(0);
    EXPECT_FALSE(Panel->ui.StopValueEdit->isEnabled());
    // A negative stop value is clamped to 0 rather than taken.
    Panel->ui.StopValueEdit->setText("-3");
    Panel->StopValueEditChanged();
    EXPECT_EQ(Sim.StopConditionValue, 0.0);

    // gravity: the edit shows the magnitude, the environment points down
    Panel->ui.GravEdit->setText("9.81");
    Panel->GravEditChanged();
    EXPECT_DOUBLE_EQ(Env.GravAcc, -9.81);
    // The edit holds the magnitude 9.81, the environment stores -9.81, and the slider moves to
    // 1000.
    EXPECT_EQ(Panel->ui.GravSlider->value(), 1000);
    // temperature: slider 35 is 10 degrees above the base
    Panel->ui.TempSlider->setValue(35);
    // The edit shows the slider's 35, while the environment keeps only the 10 above a base of 25.
    EXPECT_DOUBLE_EQ(Env.TempAmplitude, 10);
    EXPECT_EQ(Panel->ui.TempEdit->text(), "35");
}

TEST_F(PhysicsPanel, EquilibriumModeDisablesTheDampingItManages)
{
    // Turning on equilibrium greys out the bond damping, ground damping and velocity limit
    // controls. Turning it off enables them again.
    Panel->UseEquilibriumCheckChanged(true);
    EXPECT_TRUE(Sim.IsFeatureEnabled(CVX_Sim::FeatEquilibrium));
    EXPECT_FALSE(Panel->ui.BondDampSlider->isEnabled());
    EXPECT_FALSE(Panel->ui.GNDDampEdit->isEnabled());
    EXPECT_FALSE(Panel->ui.MaxVelLimitSlider->isEnabled());
    Panel->UseEquilibriumCheckChanged(false);
    EXPECT_TRUE(Panel->ui.BondDampSlider->isEnabled());
}

TEST_F(PhysicsPanel, LogEveryStepAddsOnePointPerStep)
{
    Sim.LogEachStep = true;
    // The run stops by itself after 40 steps, so the wait below ends.
    Sim.ChangeSettings([](CSimSettings& s) {
        s.StopConditionType = CVX_Sim::StopTimeSteps;
        s.StopConditionValue = 40;
    });
    // Direct connections make the loop call the panel within each step, so every step's point is
    // added without a queued event.
    QObject::connect(&Sim, &QVX_Sim::IsPlotVisible, Panel.get(), &Dlg_Physics::IsPlotVisible, Qt::DirectConnection);
    QObject::connect(&Sim, &QVX_Sim::ReqAddPlotPoint, Panel.get(), &Dlg_Physics::AddPlotPoint, Qt::DirectConnection);
    Panel->UpdatePlot();  // notes that the plot is shown
    Panel->VarComboChanged(2);
    Sim.RequestBeginSim();
    ASSERT_TRUE(WaitFor([&] { return !Sim.LoopActive(); }));
    const auto pts = Panel->Plot->Points();
    // Logging every step gives exactly one point per step taken.
    ASSERT_EQ(static_cast<int>(pts.size()), Sim.StepCount);
    for (size_t i = 1; i < pts.size(); ++i) EXPECT_GT(pts[i].first, pts[i - 1].first);
    // The last point carries the final simulation time.
    EXPECT_DOUBLE_EQ(pts.back().first, Sim.SimTime);

    // another variable, direction or voxel empties the plot
    Panel->DirComboChanged(1);
    // Changing the direction clears the trace, since the old points measured something else.
    EXPECT_TRUE(Panel->Plot->Points().empty());
}

TEST_F(PhysicsPanel, PlotWindowFollowsThePlotInterval)
{
    for (float interval : {0.0f, 10.0f, 1e-9f}) {
        Sim.PlotInterval = interval;
        Panel->UpdatePlot();
        // An interval of 0 gives 5000 points and 10 gives 500. A tiny interval would ask for far
        // more points, so it is capped at MaxMaxPoints.
        const int expected = interval == 0.0f ? 5000 : interval == 10.0f ? 500 : QSimplePlot::MaxMaxPoints;
        EXPECT_EQ(Panel->Plot->GetMaxPoints(), expected) << interval;
    }
}

TEST(SimplePlot, KeepsTheNewestPointsAndTheirRanges)
{
    QSimplePlot plot;
    plot.SetMaxPoints(500);
    // There are 501 points, so the first one, at x 0 with the outlier y of -100, must be dropped.
    for (int i = 0; i < 501; ++i) plot.AddPoint(i * 0.5, i == 0 ? -100.0 : std::sin(i * 0.1));
    const auto pts = plot.Points();
    ASSERT_EQ(pts.size(), 500u);
    EXPECT_EQ(pts.front().first, 0.5);
    double x0, x1, y0, y1;
    plot.Ranges(&x0, &x1, &y0, &y1);
    EXPECT_EQ(x0, 0.5);  // starts at the second point
    // The newest x is 500 × 0.5 = 250.
    EXPECT_EQ(x1, 250.0);
    // With -100 gone, the minimum is recomputed from the sine values alone.
    EXPECT_GT(y0, -1.01);  // the dropped minimum was found again
    EXPECT_LT(y1, 1.01);

    // a window of zero keeps a line, not nothing
    plot.SetMaxPoints(0);
    // A zero window is raised to MinMaxPoints and the stored points are trimmed to that count.
    EXPECT_EQ(plot.Points().size(), static_cast<size_t>(QSimplePlot::MinMaxPoints));
    plot.Clear();
    EXPECT_TRUE(plot.Points().empty());
    plot.Ranges(&x0, &x1, &y0, &y1);
    // After Clear every range is zero, so their sum is exactly 0.
    EXPECT_EQ(x0 + x1 + y0 + y1, 0.0);
}

TEST(SimplePlot, PaintsOnePointAndAConstantWithoutDividingByZero)
{
    QSimplePlot plot;
    plot.resize(200, 120);
    // A single point has no x or y span. The second point adds x span but still no y span, and
    // both renders must survive this.
    plot.AddPoint(1.0, 2.0);
    QImage img(plot.size(), QImage::Format_RGB32);
    plot.render(&img);
    plot.AddPoint(2.0, 2.0);
    plot.render(&img);
    // the plot area is grey 240 right of the left margin
    EXPECT_EQ(img.pixelColor(150, 100), QColor(240, 240, 240));
}

TEST_F(DialogAnswers, SavedPlotHasOneLinePerPoint)
{
    QSimplePlot plot;
    plot.AddPoint(0.001, 2.5);
    plot.AddPoint(0.002, -1e-7);
    // The queued answer stands in for the file chosen in the save dialog.
    Answers << Path("trace.txt");
    plot.SaveData();
    QFile f(Path("trace.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
    // Each point becomes one "x<tab>y" line in the stream's default number format.
    EXPECT_EQ(QString(f.readAll()), "0.001\t2.5\n0.002\t-1e-07\n");
    ASSERT_EQ(Asked.size(), 1);
    EXPECT_EQ(Asked[0].Caption, "Save trace data");

    // An unwritable path gives one warning and no crash.
    Answers << "/proc/no/trace.txt";
    plot.SaveData();
    ASSERT_EQ(Warnings.size(), 1);
    EXPECT_TRUE(Warnings[0].startsWith("Save trace data: Could not write"));
}

class VideoDialog : public DialogAnswers {};

TEST_F(VideoDialog, SizesAreBoundedAndTheMatchingRadioChecked)
{
    Dlg_VideoCapture d;
    struct Case {
        const char *W, *H;
        int Width, Height;
        QRadioButton* Radio;
    } cases[] = {
        {"5000", "4000", 4096, 3072, nullptr},
        {"800", "600", 800, 600, d.ui.r800x600Radio},
        {"801", "600", 801, 600, nullptr},
        {"1920", "1080", 1920, 1080, d.ui.r1920x1080Radio},
    };
    // Sizes above 4096 × 3072 are clamped. A radio is checked only when the size matches its
    // preset exactly, so 801 × 600 leaves all unchecked.
    for (const Case& c : cases) {
        d.ui.WidthPixEdit->setText(c.W);
        d.WidthPixEditChanged();
        d.ui.HeightPixEdit->setText(c.H);
        d.HeightPixEditChanged();
        EXPECT_EQ(d.WidthPix, c.Width);
        EXPECT_EQ(d.HeightPix, c.Height);
        for (QRadioButton* r : d.ui.ResolutionGroup->findChildren<QRadioButton*>())
            EXPECT_EQ(r->isChecked(), r == c.Radio) << c.W << "x" << c.H;
    }
    d.ui.SimTimeEdit->setText("0");
    d.SimTimeEditChanged();
    // A stop time of 0 is replaced by 1e-4.
    EXPECT_EQ(d.StopTime, 1e-4);
}

TEST_F(VideoDialog, ChoicesPersistAndTheFolderIsJoinedNatively)
{
    {
        // This first dialog writes its choices to QSettings. The second dialog, built after it,
        // must read them back.
        Dlg_VideoCapture d;
        // nothing stored: a folder under the user's pictures
        EXPECT_EQ(d.Folder, Dlg_VideoCapture::DefaultFolder());
        EXPECT_TRUE(d.Folder.endsWith("Kubrix frames"));
        // The hook returns a path with a trailing slash, and the stored folder drops it and uses
        // native separators.
        Dlg_VideoCapture::FolderDialogHook = [this](const QString&) { return Dir.path() + "/frames/"; };
        d.ClickedSelectFolderButton();
        Dlg_VideoCapture::FolderDialogHook = nullptr;
        EXPECT_EQ(d.Folder, QDir::toNativeSeparators(Dir.path() + "/frames"));
        d.Clickedr640x480Radio();
        d.ClickedSimTimeRadio();
        d.ui.OutputFpsEdit->setText("25");
        d.OutputFpsEditChanged();
        d.ui.OutputSpdFctrEdit->setText("0");  // refused: would divide by zero
        d.OutputSpdFctrEditChanged();
        d.ClickedResetSimCheck(true);
        d.ClickedAutoStopCheck(true);
    }
    Dlg_VideoCapture d;
    EXPECT_EQ(d.Folder, QDir::toNativeSeparators(Dir.path() + "/frames"));
    EXPECT_EQ(d.WidthPix, 640);
    EXPECT_EQ(d.HeightPix, 480);
    // After choosing simulation time, VideoSpeed reads back as 1.
    EXPECT_EQ(d.VideoSpeed, 1);
    EXPECT_EQ(d.OutputFps, 25);
    // The refused 0 leaves the speed factor at 1.
    EXPECT_EQ(d.OutputSpeedFactor, 1);
    EXPECT_TRUE(d.ResetSimOnBegin);
    EXPECT_FALSE(d.AutoStop);  // comes from the simulator, not the settings
    EXPECT_TRUE(d.ui.r640x480Radio->isChecked());
    EXPECT_TRUE(d.ui.SimTimeRadio->isChecked());
    EXPECT_EQ(QSettings().value("VideoCapture/WidthPix").toInt(), 640);
}
