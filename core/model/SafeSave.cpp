// CSafeSave and SaveWholeFile (see SafeSave.h): the checks of the final
// flush and sync that QSaveFile leaves out, and the system's own reasons.

#include "core/model/SafeSave.h"

#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <unistd.h>

CSafeSave::CSafeSave(const std::string& Path) : Target(Path), File(QString::fromStdString(Path)) {}

CSafeSave::~CSafeSave()
{
    // never renamed by accident: an uncommitted file is dropped
    if (File.isOpen()) {
        File.cancelWriting();
        File.commit();
    }
}

void CSafeSave::Fail(const QString& Why)
{
    if (Reason.empty()) Reason = Why.isEmpty() ? std::string("unknown error") : Why.toStdString();
}

bool CSafeSave::Open(std::string* Error)
{
    if (Target.empty()) {
        if (Error) *Error += "No file name given.\n";
        return false;
    }
    if (File.open(QIODevice::WriteOnly)) return true;
    // the system's reason when it has one: Qt's own words ("Existing file
    // ... is not writable") hide a read-only file system
    const QByteArray target = QFile::encodeName(File.fileName());
    const QByteArray dir = QFile::encodeName(QFileInfo(File.fileName()).absolutePath());
    if (::access(target.constData(), W_OK) != 0 && errno != ENOENT)
        Fail(QString::fromLocal8Bit(std::strerror(errno)));
    else if (::access(dir.constData(), W_OK) != 0)
        Fail(QString::fromLocal8Bit(std::strerror(errno)));
    else
        Fail(File.errorString());
    Done = true;
    if (Error) *Error += "Could not write " + Target + ": " + Reason + ".\n";
    return false;
}

bool CSafeSave::Write(const char* Data, size_t Size)
{
    if (Failed() || !File.isOpen()) return false;
    if (Size == 0) return true;
    if (File.write(Data, static_cast<qint64>(Size)) != static_cast<qint64>(Size)) {
        Fail(File.errorString());
        return false;
    }
    return true;
}

void CSafeSave::Cancel()
{
    if (!File.isOpen()) return;
    File.cancelWriting();
    File.commit();
    Done = true;
}

bool CSafeSave::Commit(std::string* Error)
{
    if (!File.isOpen()) {
        if (!Done) Fail("the file was not opened");
        else if (Reason.empty()) Fail("the save was cancelled");
        if (Error) *Error += "Could not write " + Target + ": " + Reason + ".\n";
        return false;
    }
    // the buffered tail and the kernel's delayed allocation are where a full
    // disk shows: both are checked before the rename
    if (!Failed() && !File.flush()) Fail(File.errorString());
    if (!Failed() && ::fsync(File.handle()) != 0 && errno != EINVAL && errno != EROFS)
        Fail(QString::fromLocal8Bit(std::strerror(errno)));
    if (Failed()) {
        File.cancelWriting();
        File.commit();  // removes the temporary file
    } else if (!File.commit()) {
        Fail(File.errorString());
    }
    Done = true;
    if (Failed()) {
        if (Error) *Error += "Could not write " + Target + ": " + Reason + ".\n";
        return false;
    }
    return true;
}

bool SaveWholeFile(const std::string& Path, const char* Data, size_t Size, std::string* Error)
{
    CSafeSave f(Path);
    if (!f.Open(Error)) return false;
    f.Write(Data, Size);
    return f.Commit(Error);
}
