#ifndef KUBRIX_TESTS_SIMLOOPRIG_H
#define KUBRIX_TESTS_SIMLOOPRIG_H

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <functional>

#include "DialogAnswers.h"
#include "core/environment/VX_Environment.h"
#include "core/model/VX_Object.h"
#include "gui/sim/QVX_Sim.h"

// The cantilever example loaded into a simulator of its own, with the
// dialogs and warnings answered by DialogAnswers.
class SimLoopRig : public DialogAnswers {
protected:
    CVX_Object Obj;
    CVX_Environment Env;
    QVX_Sim Sim;

    void SetUp() override
    {
        DialogAnswers::SetUp();
        Env.pObj = &Obj;
        Sim.Environment = &Env;
        std::string msg;
        ASSERT_TRUE(Sim.ReadTSAFile(KUBRIX_TEST_DATA "/../../examples/cantilever.tsa", &msg)) << msg;
        // a run that goes on until the test ends it (the example settles and stops)
        Sim.StopConditionType = CVX_Sim::StopNone;
    }
    void TearDown() override
    {
        Sim.EndSim();
        DialogAnswers::TearDown();
    }

    // Processes events until Done holds or the time is up.
    static bool WaitFor(const std::function<bool()>& Done, int Ms = 20000)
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
    // A value read on the loop thread between two steps (or directly when
    // no run is going).
    template <class T>
    T OnLoop(const std::function<T()>& Read)
    {
        T v{};
        Sim.RunOnLoop([&] { v = Read(); }, true);
        return v;
    }
    int Steps()
    {
        return OnLoop<int>([this] { return Sim.StepCount; });
    }
};

#endif
