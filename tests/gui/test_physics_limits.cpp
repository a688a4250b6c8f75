// The physics panel never hands a running simulation a time step or a
// velocity limit of 0, which would stop it where it stands.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <functional>
#include <QThread>
#include <QtTest/QTest>

#include "WindowAnswers.h"
#include "gui/sim/Dlg_Physics.h"

namespace {

class PhysicsLimits : public WindowAnswers {};

bool WaitFor(const std::function<bool()>& Done, int Ms = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!Done()) {
        if (t.elapsed() > Ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

}  // namespace

TEST_F(PhysicsLimits, ZeroTimeStepAndVelocityLimitAreNotTaken)
{
    Kubrix w;
    w.resize(1000, 700);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    Answers << KUBRIX_TEST_DATA "/../../examples/drop.tsa";
    w.ImportTSA();
    w.ui.actionPhysics->trigger();
    ASSERT_TRUE(w.Sim.LoopActive());
    Dlg_Physics& p = *w.PhysicsDlg;
    p.UseMaxVelLimitCheckChanged(true);
    p.StopSelectChanged(0);  // no stop condition: the run must keep going

    const std::function<void()> zeroes[] = {
        [&] { p.ui.dtSlider->setValue(0); },
        [&] { p.ui.dtEdit->setText("0"); p.dtEditChanged(); },
        [&] { p.ui.dtEdit->setText("-1"); p.dtEditChanged(); },
        [&] { p.ui.dtEdit->setText("nan"); p.dtEditChanged(); },
        [&] { p.ui.MaxVelLimitSlider->setValue(0); },
    };
    for (size_t i = 0; i < std::size(zeroes); ++i) {
        SCOPED_TRACE(i);
        zeroes[i]();
        // the loop takes the change at its next step; the run goes on
        double dtFrac = 0, limit = 0, t0 = 0, t1 = 0;
        w.Sim.RunOnLoop([&] { t0 = w.Sim.SimTime; }, true);
        ASSERT_TRUE(WaitFor([&] {
            w.Sim.RunOnLoop([&] { t1 = w.Sim.SimTime; dtFrac = w.Sim.DtFrac; limit = w.Sim.MaxVoxVelLimit; }, true);
            return t1 > t0;
        }));
        EXPECT_GT(dtFrac, 0);
        EXPECT_GT(limit, 0);
    }
    // a small time step is a choice, not a mistake: taken as typed
    p.ui.dtEdit->setText("0.001");
    p.dtEditChanged();
    double dtFrac = 0;
    ASSERT_TRUE(WaitFor([&] {
        w.Sim.RunOnLoop([&] { dtFrac = w.Sim.DtFrac; }, true);
        return dtFrac == 0.001;
    }));
    w.Sim.EndSim();
}
