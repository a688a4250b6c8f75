// COutputStage (see OutputStage.h): the locked stage folders, the commit
// list and renames, and the recovery of folders whose process is gone.

#include "cli/OutputStage.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

#include "core/model/SafeSave.h"

namespace {

const char* kPrefix = ".kubrix-stage-";
const char* kNewPrefix = ".kubrix-new-";
const char* kList = "list";

std::string S(const QString& s) { return s.toStdString(); }

// The staged files of one folder, in the order they are renamed.
QStringList StagedFiles(const QString& Folder)
{
    QStringList names = QDir(Folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    names.removeAll(kList);
    return names;
}

// Renames Folder/Name over Dir/Name, keeping the permissions of the file it
// replaces.
bool MoveIntoPlace(const QString& Folder, const QString& Dir, const QString& Name, std::string* Error)
{
    const QString from = Folder + "/" + Name, to = Dir + "/" + Name;
    if (QFileInfo::exists(to)) QFile::setPermissions(from, QFile::permissions(to));
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
        if (Error) *Error = "could not move " + S(to) + " into place: " + std::strerror(errno);
        return false;
    }
    return true;
}

// A test's way to stop this process between two renames of a commit.
void MaybeStopForTest(int Renamed)
{
    const char* v = std::getenv("KUBRIX_TEST_KILL_AFTER_RENAMES");
    if (v && std::atoi(v) == Renamed) std::raise(SIGKILL);
}

// A lock on the folder itself, held while this process lives (the kernel
// drops it when the process dies, however it dies); -1 when another
// process holds it. A lock needs no room on the disk.
int LockFolder(const QString& Folder)
{
    const int fd = ::open(QFile::encodeName(Folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Finishes the commit of a process that died after listing its outputs:
// every folder the list names is emptied into its place and removed. The
// lists are written into every folder before the first move, so a folder
// of the command that is gone or holds no list means the process died
// before it had listed them all: nothing is moved, and the folders go.
void FinishInterrupted(const QString& Folder)
{
    QFile list(Folder + "/" + kList);
    if (!list.open(QIODevice::ReadOnly)) return;
    QStringList folders;
    for (const QByteArray& line : list.readAll().split('\n'))
        if (!line.isEmpty()) folders << QFile::decodeName(line);
    list.close();
    // only stage folders, and only those no running process holds: a list is
    // a file like any other and never names what this may empty or remove
    std::vector<int> held;
    QStringList checked{Folder};
    bool complete = true;
    for (const QString& f : folders) {
        const QFileInfo fi(f);
        if (checked.contains(f) || !fi.fileName().startsWith(kPrefix) || fi.isSymLink()) continue;
        if (!fi.isDir()) {
            complete = false;
            continue;
        }
        const int fd = LockFolder(f);
        if (fd < 0) {
            // another process is at it: left to that one
            for (int h : held) ::close(h);
            return;
        }
        held.push_back(fd);
        checked << f;
        if (!QFileInfo::exists(f + "/" + kList)) complete = false;
    }
    folders = checked;
    QStringList moved;
    for (const QString& f : folders) {
        if (!complete) break;
        const QString dir = QFileInfo(f).absolutePath();
        for (const QString& name : StagedFiles(f)) {
            std::string err;
            if (MoveIntoPlace(f, dir, name, &err))
                moved << dir + "/" + name;
            else
                std::fprintf(stderr, "kubrix-cli: %s\n", err.c_str());
        }
    }
    // every list before any folder, as a commit does
    for (const QString& f : folders) QFile::remove(f + "/" + kList);
    for (const QString& f : folders) QDir(f).removeRecursively();
    for (int fd : held) ::close(fd);
    if (!moved.isEmpty())
        std::fprintf(stderr, "kubrix-cli: finished the outputs of an interrupted earlier run: %s\n",
                     S(moved.join(", ")).c_str());
}

bool OlderThanAMinute(const QString& Path)
{
    return QFileInfo(Path).lastModified().secsTo(QDateTime::currentDateTime()) > 60;
}

// Stage folders in Dir left by processes that are gone.
void RecoverLeftovers(const QString& Dir)
{
    const QDir dir(Dir);
    const QDir::Filters filter = QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot;
    // a folder is made under a name of its own and locked before it is
    // renamed a stage folder: one left under that name never held anything
    // (a link by such a name is not followed: what it points to is not ours)
    for (const QString& name : dir.entryList(QStringList() << QString(kNewPrefix) + "*", filter))
        if (!QFileInfo(Dir + "/" + name).isSymLink() && OlderThanAMinute(Dir + "/" + name))
            QDir(Dir + "/" + name).removeRecursively();
    for (const QString& name : dir.entryList(QStringList() << QString(kPrefix) + "*", filter)) {
        const QString folder = Dir + "/" + name;
        if (QFileInfo(folder).isSymLink()) continue;
        const int fd = LockFolder(folder);
        if (fd < 0) continue;  // its process is running
        if (QFileInfo::exists(folder + "/" + kList))
            FinishInterrupted(folder);
        else
            QDir(folder).removeRecursively();  // a run that never completed
        ::close(fd);
    }
}

}  // namespace

struct COutputStage::Folder {
    QString Dir;   // where the outputs go
    QString Path;  // the stage folder
    int Fd = -1;   // its lock
    ~Folder()
    {
        // removed before the lock is let go: no other process finds it half gone
        if (!Path.isEmpty()) QDir(Path).removeRecursively();
        if (Fd >= 0) ::close(Fd);
    }
};

COutputStage::COutputStage() = default;
COutputStage::~COutputStage() = default;

std::string COutputStage::PartialName(const std::string& Final)
{
    const QString f = QString::fromStdString(Final), suffix = QFileInfo(f).suffix();
    if (suffix.isEmpty()) return Final + ".partial";
    return S(f.left(f.size() - suffix.size() - 1) + ".partial." + suffix);
}

COutputStage::Folder* COutputStage::FolderFor(const std::string& Dir, std::string* Error)
{
    const QString dir = QString::fromStdString(Dir);
    for (const std::unique_ptr<Folder>& f : Folders)
        if (f->Dir == dir) return f.get();
    RecoverLeftovers(dir);
    std::unique_ptr<Folder> f(new Folder);
    f->Dir = dir;
    QTemporaryDir made(dir + "/" + kNewPrefix + "XXXXXX");
    if (!made.isValid()) {
        const QString why = made.errorString();
        if (Error) *Error = why.isEmpty() ? std::string("unknown error") : S(why);
        return nullptr;
    }
    f->Fd = LockFolder(made.path());
    const QString path = dir + "/" + kPrefix + QFileInfo(made.path()).fileName().mid(static_cast<int>(std::strlen(kNewPrefix)));
    if (f->Fd < 0 ||
        std::rename(QFile::encodeName(made.path()).constData(), QFile::encodeName(path).constData()) != 0) {
        if (Error) *Error = std::strerror(errno);
        return nullptr;
    }
    made.setAutoRemove(false);
    f->Path = path;
    Folders.push_back(std::move(f));
    return Folders.back().get();
}

std::string COutputStage::Stage(const std::string& Final, std::string* Error)
{
    const QFileInfo fi(QString::fromStdString(Final));
    const std::string absolute = S(fi.absoluteFilePath());
    if (std::find(Finals.begin(), Finals.end(), absolute) != Finals.end()) {
        if (Error) *Error = Final + " is given for two outputs";
        return std::string();
    }
    std::string why;
    Folder* f = FolderFor(S(fi.absolutePath()), &why);
    if (!f) {
        if (Error) *Error = "cannot write " + Final + ": " + why;
        return std::string();
    }
    Finals.push_back(absolute);
    const std::string name = S(fi.fileName());
    Prefixes.emplace_back(S(f->Path) + "/", Final.substr(0, Final.size() - name.size()));
    return S(f->Path) + "/" + name;
}

bool COutputStage::Write(const std::string& Final,
                         const std::function<bool(const std::string& Path, std::string* Error)>& Writer,
                         std::string* Error)
{
    const std::string to = Stage(Final, Error);
    if (to.empty()) return false;
    std::string err;
    if (Writer(to, &err)) return true;
    if (Error) *Error = Unstaged(err.empty() ? "cannot write " + Final : err);
    return false;
}

bool COutputStage::Commit(std::string* Error)
{
    // what would stop a rename is found before the first one
    for (const std::unique_ptr<Folder>& f : Folders) {
        if (::access(QFile::encodeName(f->Dir).constData(), W_OK) != 0) {
            if (Error) *Error = "cannot write to " + S(f->Dir) + ": " + std::strerror(errno);
            return false;
        }
        for (const QString& name : StagedFiles(f->Path))
            if (QFileInfo(f->Dir + "/" + name).isDir()) {
                if (Error) *Error = Unstaged("cannot write " + S(f->Path + "/" + name) + ": " + std::strerror(EISDIR));
                return false;
            }
    }
    // the list in every folder says that the whole command succeeded
    QByteArray list;
    for (const std::unique_ptr<Folder>& f : Folders) list += QFile::encodeName(f->Path) + '\n';
    for (const std::unique_ptr<Folder>& f : Folders) {
        CSafeSave file(S(f->Path + "/" + kList));
        if (!file.Open(nullptr) || !file.Write(list) || !file.Commit(nullptr)) {
            if (Error) *Error = "cannot write to " + S(f->Dir) + ": " + file.Why();
            return false;
        }
    }
    // Past the first rename there is no way back: a file that cannot be
    // moved (rare after the checks above) is reported, the others still go.
    int renamed = 0;
    bool ok = true;
    for (const std::unique_ptr<Folder>& f : Folders) {
        for (const QString& name : StagedFiles(f->Path)) {
            std::string err;
            if (!MoveIntoPlace(f->Path, f->Dir, name, &err)) {
                if (ok && Error) *Error = err;
                ok = false;
                continue;
            }
            MaybeStopForTest(++renamed);
        }
    }
    for (const std::unique_ptr<Folder>& f : Folders) {
        QFile::remove(f->Path + "/" + kList);
    }
    Folders.clear();
    Finals.clear();
    return ok;
}

std::string COutputStage::Unstaged(const std::string& Text) const
{
    std::string out = Text;
    for (const auto& p : Prefixes)
        for (size_t at = out.find(p.first); at != std::string::npos; at = out.find(p.first, at + p.second.size()))
            out.replace(at, p.first.size(), p.second);
    return out;
}

std::string COutputStage::KeepPartial(const std::string& Final)
{
    const QFileInfo fi(QString::fromStdString(Final));
    for (const std::unique_ptr<Folder>& f : Folders) {
        if (f->Dir != fi.absolutePath()) continue;
        const QString staged = f->Path + "/" + fi.fileName();
        if (!QFileInfo::exists(staged)) return std::string();
        const std::string partial = PartialName(Final);
        const QString to = QFileInfo(QString::fromStdString(partial)).absoluteFilePath();
        if (std::rename(QFile::encodeName(staged).constData(), QFile::encodeName(to).constData()) != 0)
            return std::string();
        return partial;
    }
    return std::string();
}
