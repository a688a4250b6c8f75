// Starting the runner, and the progress dialog that polls it while it runs.
#include "gui/common/Thread.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QProgressDialog>
#include <memory>
#include <sstream>

Thread::Thread()
{
    disconnect(this, nullptr, this, nullptr);
}

Thread::Thread(QString* Arg, bool ShowElapsedIn) : pArg(Arg), ShowElapsed(ShowElapsedIn)
{
    disconnect(this, nullptr, this, nullptr);
}

void Thread::run()
{
    emit CallFunc(pArg);
}

// Polls the worker every 50 ms until it ends. With no dialog, the GUI handles no events in the
// meantime, since only the dialog branch calls processEvents.
void Thread::Execute(bool Wait)
{
    // Wall-clock time: clock() counts CPU time of all threads here.
    QElapsedTimer timer;
    timer.start();
    LastElapsedText.clear();
    LastCancelled = false;

    std::unique_ptr<QProgressDialog> dlg;
    if (ShowProgress) {
        // Over the window that started the operation (centred on it, and
        // kept above it), not at a corner of the screen.
        QWidget* parent = DialogParent ? DialogParent : QApplication::activeWindow();
        dlg = std::make_unique<QProgressDialog>(parent);
        if (!Title.isEmpty()) dlg->setWindowTitle(Title);
        dlg->setWindowModality(Qt::ApplicationModal);
        dlg->setMinimumDuration(0);
        dlg->setAutoClose(false);
        dlg->setAutoReset(false);
    }
    // The cancel flag is cleared before the start, so a flag left from an earlier run does not
    // stop this one.
    if (pCancel) *pCancel = false;

    start(QThread::InheritPriority);
    if (dlg) dlg->show();

    // With nothing to wait for, the worker runs on, LastElapsedText stays empty and LastCancelled
    // stays false.
    if (!(ShowProgress || ShowElapsed || Wait)) return;

    while (isRunning()) {
        if (dlg) {
            QString label;
            int maxV = 0, v = 0;
            {
                // The lock is taken only when the owner gave one; an empty unique_lock holds
                // nothing.
                std::unique_lock<std::mutex> lk;
                if (pLock) lk = std::unique_lock<std::mutex>(*pLock);
                if (pMessage) label = QString::fromStdString(*pMessage);
                if (pMaxProgress) maxV = *pMaxProgress;
                if (pProgress) v = *pProgress;
            }
            dlg->setLabelText(label);
            // With no pMaxProgress the range is 0 to 0, which QProgressDialog shows as a busy
            // indicator.
            dlg->setRange(0, maxV);
            dlg->setValue(v);
            QCoreApplication::processEvents();
            // On Cancel the worker is told through pCancel, under the lock, and is still waited
            // for to the end. No elapsed time is reported for a cancelled run.
            if (dlg->wasCanceled()) {
                if (pCancel) {
                    std::unique_lock<std::mutex> lk;
                    if (pLock) lk = std::unique_lock<std::mutex>(*pLock);
                    *pCancel = true;
                }
                wait();
                LastCancelled = true;
                return;
            }
        }
        wait(50);
    }
    wait();

    std::ostringstream os;
    // elapsed() counts milliseconds, so 2500 ms gives "Elapsed time: 2.5 Sec".
    os << "Elapsed time: " << timer.elapsed() / 1000.0 << " Sec";
    LastElapsedText = QString::fromStdString(os.str());
    if (ShowElapsed) {
        // The dialog is closed before the message box appears.
        dlg.reset();
        QMessageBox::warning(nullptr, "Warning", LastElapsedText, QMessageBox::Ok);
    }
}
