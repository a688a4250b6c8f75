// The physics panel records the sandbox as a VTK series while it runs.
#include <QCheckBox>
#include <QJsonArray>
#include <QSpinBox>
#include <QtTest/QTest>

#include "../core/VtuReadBack.h"
#include "SimLoopRig.h"
#include "gui/sim/Dlg_Physics.h"

namespace {

class PhysicsVtkSeries : public SimLoopRig {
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
        Sim.EndSim();
        Panel.reset();
        SimLoopRig::TearDown();
    }
};

}  // namespace

// Checked before the run: the imported state and every tenth step go to the
// series, each file listed with its time; unchecked, the run goes on and the
// series ends.
TEST_F(PhysicsVtkSeries, RecordsEveryKStepsUntilUnchecked)
{
    Panel->VtkEverySpin->setValue(10);
    Answers << Path("sandbox.pvd");
    Panel->VtkSeriesCheck->click();
    ASSERT_EQ(Asked.size(), 1);
    EXPECT_TRUE(Sim.VtkSeriesActive());
    EXPECT_TRUE(Panel->VtkSeriesCheck->isChecked());
    EXPECT_FALSE(Panel->VtkEverySpin->isEnabled());

    Sim.RequestBeginSim();
    ASSERT_TRUE(WaitFor([&] { return Steps() > 35; }));
    Panel->VtkSeriesCheck->click();
    EXPECT_FALSE(Sim.VtkSeriesActive());
    const int stoppedAt = Steps();
    ASSERT_TRUE(WaitFor([&] { return Steps() > stoppedAt + 25; }));
    Sim.EndSim();
    EXPECT_TRUE(Warnings.isEmpty()) << Warnings.join("\n").toStdString();

    READ_BACK(d, Path("sandbox.pvd"));
    const QJsonArray sets = d.Root["datasets"].toArray();
    ASSERT_GE(sets.size(), 4);
    double lastTime = -1;
    for (int k = 0; k < sets.size(); ++k) {
        const QJsonObject s = sets[k].toObject();
        const QJsonObject field = s["data"].toObject()["field"].toObject();
        const int step = static_cast<int>(field["Step"].toObject()["values"].toArray()[0].toDouble());
        EXPECT_EQ(step, 10 * k);
        EXPECT_LE(step, stoppedAt);
        EXPECT_EQ(field["TimeValue"].toObject()["values"].toArray()[0].toDouble(), s["timestep"].toDouble());
        EXPECT_GT(s["timestep"].toDouble(), lastTime);
        lastTime = s["timestep"].toDouble();
        EXPECT_EQ(s["data"].toObject()["cells"].toArray().size(), static_cast<int>(Sim.Voxels.size()));
    }
}

// A series that cannot be written ends with a warning, and the box clears.
TEST_F(PhysicsVtkSeries, AnUnwritableSeriesStopsWithAWarning)
{
    Sim.RequestBeginSim();
    ASSERT_TRUE(WaitFor([&] { return Steps() > 5; }));
    Panel->VtkEverySpin->setValue(5);
    Answers << Path("no/such/folder/run.pvd");
    Panel->VtkSeriesCheck->click();
    ASSERT_TRUE(WaitFor([&] { return !Warnings.isEmpty(); }));
    EXPECT_TRUE(Warnings[0].contains("Could not")) << Warnings[0].toStdString();
    EXPECT_FALSE(Sim.VtkSeriesActive());
    EXPECT_FALSE(Panel->VtkSeriesCheck->isChecked());
    EXPECT_TRUE(Sim.LoopActive());  // the run itself goes on
}

// A reset starts the run again at step 0: the series ends there rather than
// write over its own files, and the collection keeps the states before it.
// The end of the run ends a series too.
TEST_F(PhysicsVtkSeries, AResetEndsTheSeries)
{
    Panel->VtkEverySpin->setValue(5);
    Sim.RequestBeginSim();
    ASSERT_TRUE(WaitFor([&] { return Steps() > 2; }));
    Answers << Path("reset.pvd");
    Panel->VtkSeriesCheck->click();
    ASSERT_TRUE(Sim.VtkSeriesActive());
    const int from = Steps();
    ASSERT_TRUE(WaitFor([&] { return Steps() > from + 16; }));
    Panel->ui.ResetButton->click();
    EXPECT_FALSE(Sim.VtkSeriesActive());
    EXPECT_FALSE(Panel->VtkSeriesCheck->isChecked());
    ASSERT_TRUE(WaitFor([&] { return Steps() > 16; }));  // past the recorded steps again
    // a series begun again ends with the run
    Answers << Path("again.pvd");
    Panel->VtkSeriesCheck->click();
    ASSERT_TRUE(Sim.VtkSeriesActive());
    Sim.EndSim();
    EXPECT_FALSE(Sim.VtkSeriesActive());
    EXPECT_TRUE(Warnings.isEmpty()) << Warnings.join("\n").toStdString();

    READ_BACK(d, Path("reset.pvd"));
    const QJsonArray sets = d.Root["datasets"].toArray();
    ASSERT_GE(sets.size(), 3);
    for (int k = 1; k < sets.size(); ++k) {
        EXPECT_GT(sets[k].toObject()["timestep"].toDouble(), sets[k - 1].toObject()["timestep"].toDouble());
        EXPECT_NE(sets[k].toObject()["file"].toString(), sets[k - 1].toObject()["file"].toString());
    }
}
