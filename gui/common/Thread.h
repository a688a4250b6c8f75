// The background runner: every job the window runs off the GUI thread starts
// here, so that there is one place to see what runs beside the GUI thread.
#ifndef KUBRIX_THREAD_H
#define KUBRIX_THREAD_H

#include <QString>
#include <QThread>
#include <QWidget>
#include <mutex>
#include <string>

// Runs one long operation on a worker thread. run() emits CallFunc(pArg); the
// owner connects it with Qt::DirectConnection to its work slot, which then
// executes on the worker. Execute() starts the thread and optionally shows a
// modal progress dialog fed from the owner's progress variables.
//
// The progress variables belong to the owner. When the owner gives pLock, the
// worker must hold it while writing them and Execute holds it while reading,
// so the label text is never seen half-written.
class Thread : public QThread {
    Q_OBJECT
public:
    Thread();
    Thread(QString* Arg, bool ShowElapsed);

    QString* pArg = nullptr;
    bool* pCancel = nullptr;
    int* pProgress = nullptr;
    int* pMaxProgress = nullptr;
    std::string* pMessage = nullptr;
    bool ShowProgress = false;
    bool ShowElapsed = false;
    std::mutex* pLock = nullptr;
    // The progress dialog's title and the window it is shown over (the
    // active window when none is given).
    QString Title;
    QWidget* DialogParent = nullptr;

    // Starts the worker; see the class comment. Returns when the worker is
    // done unless nothing asks to wait (no dialog, no elapsed time, no Wait).
    void Execute(bool Wait = true);

    // "Elapsed time: ... Sec" of the last waited run ("" otherwise).
    QString LastElapsedText;
    // True when the last run was cancelled from the progress dialog.
    bool LastCancelled = false;

signals:
    void CallFunc(QString* SArg1);

protected:
    void run() override;
};

#endif
