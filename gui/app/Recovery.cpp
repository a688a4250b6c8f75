// CRecoveryCopy (see Recovery.h): the writer thread, the per-process lock
// files and the handling of leftover copies.

#include "gui/app/Recovery.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cmath>
#include <map>

#include "core/environment/VX_Environment.h"
#include "core/model/SafeSave.h"
#include "core/model/VX_Object.h"
#include "core/sim/VX_Sim.h"

const char* CRecoveryCopy::IntervalKey = "Recovery/IntervalMinutes";

namespace {

// This process's name among the copies: its id and when it started, so a
// process id used again after a restart names other files.
QString Owner()
{
    static const QString owner = QString("%1.%2")
                                     .arg(QCoreApplication::applicationPid())
                                     .arg(QDateTime::currentMSecsSinceEpoch());
    return owner;
}

// The lock this process holds while it lives.
void HoldProcessLock()
{
    static std::unique_ptr<QLockFile> lock;
    if (lock) return;
    lock.reset(new QLockFile(CRecoveryCopy::Folder() + "/" + Owner() + ".lock"));
    lock->setStaleLockTime(0);
    lock->tryLock(0);
}

QByteArray InfoJson(const CRecoveryCopy::Info& About)
{
    return QJsonDocument(QJsonObject{{"name", About.Name},
                                     {"path", About.Path},
                                     {"bcx", About.BcxPath},
                                     {"bcs_modified", About.BCsModified},
                                     {"time", About.Time.toString(Qt::ISODateWithMs)}})
        .toJson();
}

// What a copy's .json says; the copy's own name and time when it is missing
// or unreadable.
CRecoveryCopy::Info ReadInfo(const QString& InfoPath, const QString& CopyPath)
{
    CRecoveryCopy::Info about;
    about.Name = "Untitled";
    about.Time = QFileInfo(CopyPath).lastModified();
    QFile f(InfoPath);
    if (!f.open(QIODevice::ReadOnly)) return about;
    const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    if (o.value("name").isString() && !o.value("name").toString().isEmpty()) about.Name = o.value("name").toString();
    about.Path = o.value("path").toString();
    about.BcxPath = o.value("bcx").toString();
    about.BCsModified = o.value("bcs_modified").toBool();
    const QDateTime t = QDateTime::fromString(o.value("time").toString(), Qt::ISODateWithMs);
    if (t.isValid()) about.Time = t;
    return about;
}

}  // namespace

struct CRecoveryCopy::Snapshot {
    std::unique_ptr<CVX_Object> Obj;
    std::unique_ptr<CVX_Environment> Env;
    QByteArray Info;
};

CRecoveryCopy::CRecoveryCopy(QObject* Parent) : QObject(Parent)
{
    static std::atomic<int> windows{0};
    HoldProcessLock();
    Base = Folder() + "/" + Owner() + "-" + QString::number(++windows);
    connect(&Worker, &Thread::CallFunc, this, [this](QString*) { Run(); }, Qt::DirectConnection);
    Worker.Execute(false);
}

CRecoveryCopy::~CRecoveryCopy()
{
    {
        std::lock_guard<std::mutex> lk(Lock);
        Stop = true;
    }
    Wake.notify_all();
    Worker.wait();
}

double CRecoveryCopy::IntervalMinutes()
{
    bool ok = false;
    const double m = QSettings().value(IntervalKey, 2).toDouble(&ok);
    return ok && m >= 0 && std::isfinite(m) ? m : 2;
}

QString CRecoveryCopy::Folder()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/recovery";
    QDir().mkpath(dir);
    return dir;
}

void CRecoveryCopy::Write(const CVX_Object& Obj, const CVX_Environment& Env, const Info& About)
{
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<Snapshot> s(new Snapshot);
    s->Obj.reset(new CVX_Object(Obj));
    s->Env.reset(new CVX_Environment(Env));
    s->Env->pObj = s->Obj.get();
    s->Info = InfoJson(About);
    CopyMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    {
        std::lock_guard<std::mutex> lk(Lock);
        Pending = std::move(s);  // a copy not yet written is replaced by the newer one
    }
    Wake.notify_all();
}

void CRecoveryCopy::Remove()
{
    {
        std::lock_guard<std::mutex> lk(Lock);
        Pending.reset();
        RemoveAsked = true;
    }
    Wake.notify_all();
}

bool CRecoveryCopy::WaitIdle(int Milliseconds)
{
    std::unique_lock<std::mutex> lk(Lock);
    return Wake.wait_for(lk, std::chrono::milliseconds(Milliseconds),
                         [this] { return !Busy && !Pending && !RemoveAsked; });
}

bool CRecoveryCopy::LastWriteSucceeded()
{
    std::lock_guard<std::mutex> lk(Lock);
    return LastOk;
}

// The worker: a removal asked for comes before the write asked after it.
void CRecoveryCopy::Run()
{
    std::unique_lock<std::mutex> lk(Lock);
    for (;;) {
        Wake.wait(lk, [this] { return Stop || Pending || RemoveAsked; });
        if (RemoveAsked) {
            RemoveAsked = false;
            Busy = true;
            lk.unlock();
            QFile::remove(Base + ".tsa");
            QFile::remove(Base + ".json");
            lk.lock();
            Busy = false;
            LastOk = false;
            Wake.notify_all();
            continue;
        }
        if (Stop) break;
        std::unique_ptr<Snapshot> s = std::move(Pending);
        Busy = true;
        lk.unlock();
        std::string err;
        CVX_Sim sim;
        sim.Environment = s->Env.get();
        bool ok = sim.WriteTSAFile((Base + ".tsa").toStdString(), &err);
        ok = ok && SaveWholeFile((Base + ".json").toStdString(), s->Info.constData(),
                                 static_cast<size_t>(s->Info.size()), &err);
        s.reset();
        const QString error = ok ? QString() : QString::fromStdString(err).trimmed();
        QMetaObject::invokeMethod(this, [this, error] { emit Written(error); }, Qt::QueuedConnection);
        lk.lock();
        Busy = false;
        LastOk = ok;
        Wake.notify_all();
    }
}

std::vector<CRecoveryCopy::Leftover> CRecoveryCopy::Leftovers()
{
    const QString dir = Folder();
    static const QRegularExpression name("^(\\d+\\.\\d+)-\\d+\\.tsa$");
    std::map<QString, std::shared_ptr<void>> owners;  // the ones that are gone, locked here
    std::vector<Leftover> out;
    const QFileInfoList files = QDir(dir).entryInfoList(QStringList() << "*.tsa", QDir::Files, QDir::Time | QDir::Reversed);
    for (const QFileInfo& fi : files) {
        const QRegularExpressionMatch m = name.match(fi.fileName());
        if (!m.hasMatch() || m.captured(1) == Owner()) continue;
        const QString owner = m.captured(1);
        if (!owners.count(owner)) {
            const QString lockPath = dir + "/" + owner + ".lock";
            const bool locked = QFileInfo::exists(lockPath);
            std::shared_ptr<QLockFile> lock = std::make_shared<QLockFile>(lockPath);
            lock->setStaleLockTime(0);
            // Held: its process is running (or another instance is offering
            // the copy). QLockFile takes over the lock of a process that is
            // gone, also when its id now names another program; without a
            // lock file the process id alone says whether it runs.
            const pid_t pid = static_cast<pid_t>(owner.section('.', 0, 0).toLongLong());
            const bool running = !locked && pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
            owners[owner] = !running && lock->tryLock(0) ? lock : nullptr;
        }
        if (!owners[owner]) continue;
        Leftover l;
        l.CopyPath = fi.absoluteFilePath();
        l.InfoPath = dir + "/" + fi.completeBaseName() + ".json";
        l.About = ReadInfo(l.InfoPath, l.CopyPath);
        l.Hold = owners[owner];
        out.push_back(l);
    }
    // the lock of a process that is gone and left no copy is only clutter:
    // taken over, it goes with its QLockFile; a running one's is left alone
    static const QRegularExpression lockName("^(\\d+\\.\\d+)\\.lock$");
    for (const QString& n : QDir(dir).entryList(QStringList() << "*.lock", QDir::Files)) {
        const QRegularExpressionMatch m = lockName.match(n);
        if (!m.hasMatch() || m.captured(1) == Owner() || owners.count(m.captured(1)) ||
            !QDir(dir).entryList(QStringList() << m.captured(1) + "-*.tsa", QDir::Files).isEmpty())
            continue;
        QLockFile stale(dir + "/" + n);
        stale.setStaleLockTime(0);
        stale.tryLock(0);
    }
    return out;
}

bool CRecoveryCopy::Read(const Leftover& L, CVX_Object& Obj, CVX_Environment& Env, std::string* Error)
{
    Env.pObj = &Obj;
    CVX_Sim sim;
    sim.Environment = &Env;
    if (!sim.ReadTSAFile(L.CopyPath.toStdString(), Error)) return false;
    if (!Obj.Structure.Allocated) {
        if (Error) *Error += "The copy holds no voxels.\n";
        return false;
    }
    return true;
}

void CRecoveryCopy::Discard(const Leftover& L)
{
    QFile::remove(L.CopyPath);
    QFile::remove(L.InfoPath);
}

QString CRecoveryCopy::SetAside(const Leftover& L)
{
    const QString dir = Folder() + "/unreadable";
    QDir().mkpath(dir);
    // never over an earlier one
    const QString base = dir + "/" + QFileInfo(L.CopyPath).completeBaseName();
    QString stem = base;
    for (int n = 2; QFileInfo::exists(stem + ".tsa") || QFileInfo::exists(stem + ".json"); ++n)
        stem = base + "-" + QString::number(n);
    if (!QFile::rename(L.CopyPath, stem + ".tsa")) return L.CopyPath;
    QFile::rename(L.InfoPath, stem + ".json");
    return stem + ".tsa";
}
