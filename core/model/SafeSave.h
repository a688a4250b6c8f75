// CSafeSave: how the system writes its files, through a temporary file
// renamed over the target only when every byte reached the disk.

#ifndef KUBRIX_MODEL_SAFESAVE_H
#define KUBRIX_MODEL_SAFESAVE_H

#include <QByteArray>
#include <QSaveFile>
#include <string>

// A file written through a temporary file beside it, renamed over the target
// only when every write, the final flush and the sync to disk succeeded. On
// any failure the temporary file is removed, the previous file is left as it
// was, and the error names the file and the reason ("No space left on
// device"). QSaveFile alone misses a failure of the last flush (the tail of
// a small file still in its buffer) and renames a cut file over the old one.
class CSafeSave {
public:
    explicit CSafeSave(const std::string& Path);
    ~CSafeSave();
    CSafeSave(const CSafeSave&) = delete;
    CSafeSave& operator=(const CSafeSave&) = delete;

    bool Open(std::string* Error);
    // False once any write has failed; later writes are skipped.
    bool Write(const char* Data, size_t Size);
    bool Write(const std::string& Text) { return Write(Text.data(), Text.size()); }
    bool Write(const QByteArray& Bytes) { return Write(Bytes.constData(), static_cast<size_t>(Bytes.size())); }
    // Gives up: nothing replaces the target.
    void Cancel();
    // Flushes, syncs and renames; appends "Could not write PATH: REASON.\n"
    // to Error on failure.
    bool Commit(std::string* Error);
    bool Failed() const { return !Reason.empty(); }
    // why it failed, in the system's words ("No space left on device")
    const std::string& Why() const { return Reason; }
    const std::string& Path() const { return Target; }

private:
    void Fail(const QString& Why);
    std::string Target;
    QSaveFile File;
    std::string Reason;
    bool Done = false;
};

// The whole of Bytes written to Path through a CSafeSave.
bool SaveWholeFile(const std::string& Path, const char* Data, size_t Size, std::string* Error);
inline bool SaveWholeFile(const std::string& Path, const std::string& Text, std::string* Error)
{
    return SaveWholeFile(Path, Text.data(), Text.size(), Error);
}

#endif
