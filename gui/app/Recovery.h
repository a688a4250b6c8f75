// CRecoveryCopy, the background recovery copies of unsaved documents and the
// offer of copies left by a process that died.

#ifndef KUBRIX_APP_RECOVERY_H
#define KUBRIX_APP_RECOVERY_H

#include <QDateTime>
#include <QObject>
#include <QString>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gui/common/Thread.h"

class CVX_Object;
class CVX_Environment;

// Recovery copies of documents with unsaved changes, in the folder
// "recovery" of the user's application data. Each window writes one copy,
// <pid>-<window>.tsa (the document with its boundary conditions, as an
// analysis document) beside <pid>-<window>.json (its name, where it came
// from and when the copy was taken). Each process holds <pid>.lock while it
// lives: copies whose process no longer holds its lock were left by a
// process that died, and only those are offered; a reused process id does
// not fool the lock.
class CRecoveryCopy : public QObject {
    Q_OBJECT
public:
    // What the copy says about the document.
    struct Info {
        QString Name;       // the document's name, as the title shows it
        QString Path;       // the file it was opened from or saved to
        QString BcxPath;    // the boundary conditions' file
        bool BCsModified = false;
        QDateTime Time;     // when the copy was taken
    };

    explicit CRecoveryCopy(QObject* Parent = nullptr);
    ~CRecoveryCopy() override;

    // Minutes between copies from the settings ("Recovery/IntervalMinutes",
    // default 2; 0 = no copies).
    static double IntervalMinutes();
    static const char* IntervalKey;
    // The folder of the copies (created when needed).
    static QString Folder();

    // Takes a copy of the document and its environment now, on the calling
    // thread, and writes it on this copy's own thread.
    void Write(const CVX_Object& Obj, const CVX_Environment& Env, const Info& About);
    // Removes this window's copy (after any write under way).
    void Remove();
    // Waits until the writes asked for so far are done; false on timeout.
    bool WaitIdle(int Milliseconds);
    // Whether the last write finished in full (false before any write).
    bool LastWriteSucceeded();
    QString CopyPath() const { return Base + ".tsa"; }
    // Milliseconds the last Write spent copying on the calling thread.
    double LastCopyMilliseconds() const { return CopyMs; }

    // A copy left by a process that is gone, locked for this process until
    // the entry is destroyed (so no other instance offers it meanwhile).
    struct Leftover {
        QString CopyPath, InfoPath;
        Info About;
        std::shared_ptr<void> Hold;  // the dead process's lock, taken over
    };
    // (The lock files of processes that are gone and left no copy go.)
    static std::vector<Leftover> Leftovers();
    // Reads a leftover copy into Obj and Env (Env bound to Obj).
    static bool Read(const Leftover& L, CVX_Object& Obj, CVX_Environment& Env, std::string* Error);
    // Deletes a leftover's files.
    static void Discard(const Leftover& L);
    // Moves an unreadable leftover's files into the folder "unreadable";
    // returns where the copy went.
    static QString SetAside(const Leftover& L);

signals:
    // A write finished (on the GUI thread); Error is empty on success.
    void Written(const QString& Error);

private:
    struct Snapshot;
    void Run();
    QString Base;  // folder/<pid>-<window>
    std::mutex Lock;
    std::condition_variable Wake;
    std::unique_ptr<Snapshot> Pending;
    bool RemoveAsked = false, Busy = false, Stop = false, LastOk = false;
    double CopyMs = 0;
    Thread Worker;  // runs Run() until Stop
};

#endif
