/*
 * Checks a thread helper that runs a worker function on its own thread. Each test connects a
 * handler to CallFunc, which receives the QString pointer given to the constructor. Through the
 * worker's lock, the thread is given pointers to the cancel flag, progress, maximum and message.
 * Execute either returns at once or waits, and can show a progress dialog whose Cancel sets the
 * worker's flag. The thread reports wall-clock elapsed time as text, or in a message box.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QProgressDialog>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

#include "gui/common/Thread.h"

namespace {

// A worker owner as the analyses are: progress variables under one lock.
struct Worker {
    // Guards Cancel, Progress and Message; this same mutex is handed to the thread through pLock.
    std::mutex Lock;
    bool Cancel = false;
    int Progress = 0, MaxProgress = 100;
    std::string Message = "Initializing...";
    std::atomic<bool> RanOnWorker{false};
    std::atomic<bool> Finished{false};
    std::atomic<int> Steps{0};
    int MaxSteps = 0;  // 0: run until cancelled
    // Recorded when the worker is built on the test thread, so Work can tell whether it runs
    // elsewhere.
    std::thread::id GuiThread = std::this_thread::get_id();

    // Each step reads Cancel and writes progress under the lock, then sleeps 5 ms outside it so
    // the lock is never held while sleeping. Progress wraps as i % 100, staying below MaxProgress.
    void Work(QString* msg)
    {
        RanOnWorker = std::this_thread::get_id() != GuiThread;
        for (int i = 0; MaxSteps == 0 || i < MaxSteps; i++) {
            {
                std::lock_guard<std::mutex> lk(Lock);
                if (Cancel) break;
                Progress = i % 100;
                Message = "Step " + std::to_string(i);
            }
            Steps++;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Writes through the pointer CallFunc passed, which is the string given to the thread's
        // constructor.
        if (msg) *msg = "done";
        Finished = true;
    }
};

void Attach(Thread& t, Worker& w)
{
    QObject::connect(&t, &Thread::CallFunc, [&w](QString* s) { w.Work(s); });
    t.pCancel = &w.Cancel;
    t.pProgress = &w.Progress;
    t.pMaxProgress = &w.MaxProgress;
    t.pMessage = &w.Message;
    t.pLock = &w.Lock;
}

}  // namespace

TEST(Thread, NoDialogNoWaitReturnsAtOnceAndRunsOnWorker)
{
    Worker w;
    w.MaxSteps = 40;  // about 200 ms
    QString arg;
    Thread t(&arg, false);
    // A direct connection runs the handler in the thread that emits CallFunc, so RanOnWorker shows
    // which thread that is.
    QObject::connect(&t, &Thread::CallFunc, &t, [&w](QString* s) { w.Work(s); }, Qt::DirectConnection);
    t.Execute(false);
    EXPECT_FALSE(w.Finished);  // returned before the work ended
    ASSERT_TRUE(t.wait(5000));
    EXPECT_TRUE(w.Finished);
    EXPECT_TRUE(w.RanOnWorker);
    EXPECT_EQ(arg, "done");
    EXPECT_TRUE(t.LastElapsedText.isEmpty());
}

TEST(Thread, WaitReportsWallClockElapsedTime)
{
    Worker w;
    w.MaxSteps = 60;  // sleeps ~300 ms, using almost no CPU
    QString arg;
    Thread t(&arg, false);
    Attach(t, w);
    t.Execute(true);
    EXPECT_TRUE(w.Finished);
    EXPECT_FALSE(t.isRunning());
    ASSERT_TRUE(t.LastElapsedText.startsWith("Elapsed time: "));
    ASSERT_TRUE(t.LastElapsedText.endsWith(" Sec"));
    // mid(14) skips "Elapsed time: " and chopped(4) drops " Sec", leaving only the number.
    double secs = t.LastElapsedText.mid(14).chopped(4).toDouble();
    EXPECT_GE(secs, 0.29);  // a CPU-time clock would report about 0
    EXPECT_LT(secs, 5.0);
}

TEST(Thread, ShowElapsedShowsMessageBox)
{
    Worker w;
    w.MaxSteps = 2;
    Thread t(nullptr, true);
    Attach(t, w);
    QString boxText;
    // Runs inside the message box's own event loop and accepts the box so Execute can return.
    QTimer::singleShot(200, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box) {
            boxText = box->text();
            box->accept();
        }
    });
    t.Execute(false);
    EXPECT_TRUE(boxText.startsWith("Elapsed time: ")) << boxText.toStdString();
}

TEST(Thread, CancelFromProgressDialogStopsWorker)
{
    Worker w;  // runs until cancelled
    Thread t(nullptr, true);
    Attach(t, w);
    t.ShowProgress = true;
    QString label;
    // Fires after about 60 steps of 5 ms; the label then shows the worker's latest message.
    QTimer::singleShot(300, [&] {
        auto* dlg = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        label = dlg->labelText();
        dlg->cancel();
    });
    t.Execute(true);
    EXPECT_TRUE(t.LastCancelled);
    EXPECT_TRUE(w.Finished);
    EXPECT_TRUE(w.Cancel);
    EXPECT_FALSE(t.isRunning());
    EXPECT_TRUE(label.startsWith("Step ")) << label.toStdString();
    EXPECT_TRUE(t.LastElapsedText.isEmpty());  // no elapsed report after cancel
}

TEST(Thread, NullCancelPointerIsNeverTouched)
{
    Worker w;
    w.MaxSteps = 3;
    // Built with no pointers, so the cancel flag, progress and lock are never set. Execute is
    // called twice to show it can run again.
    Thread t;
    QObject::connect(&t, &Thread::CallFunc, [&w](QString* s) { w.Work(s); });
    t.Execute(true);
    EXPECT_TRUE(w.Finished);
    // restartable after it finished
    w.Finished = false;
    t.Execute(true);
    EXPECT_TRUE(w.Finished);
}
