/*
 * Gives a test a tiny file system it can fill or make read-only, so that writes run into no-space
 * and read-only failures. The constructor mounts it, or records in Why why it could not. Fill,
 * MakeReadOnly and File work under Path, and Contents snapshots what is there so a test can
 * compare before and after.
 */
#ifndef KUBRIX_TESTS_SMALLFILESYSTEM_H
#define KUBRIX_TESTS_SMALLFILESYSTEM_H

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

// A 64 KB tmpfs at Dir/small, unmounted when done.
class SmallFileSystem {
public:
    explicit SmallFileSystem(const QTemporaryDir& Dir) : Path(Dir.filePath("small"))
    {
        // Without root nothing is created or mounted: Why is set and Mounted stays false.
        if (geteuid() != 0) {
            Why = "mounting a small file system needs root";
            return;
        }
        QDir().mkpath(Path);
        if (::mount("tmpfs", QFile::encodeName(Path).constData(), "tmpfs", 0, "size=64k") != 0)
            Why = std::string("could not mount a tmpfs: ") + std::strerror(errno);
        else
            Mounted = true;
    }
    ~SmallFileSystem()
    {
        // A lazy detach lets the unmount go through even while a file there is still open.
        if (Mounted) ::umount2(QFile::encodeName(Path).constData(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    // Fills every free block.
    void Fill() const
    {
        FILE* f = std::fopen(QFile::encodeName(Path + "/filler").constData(), "wb");
        ASSERT_NE(f, nullptr);
        const std::vector<char> block(4096, 'x');
        // Writes 4 KB blocks until one comes up short, which shows the 64 KB is used up.
        while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
        }
        std::fclose(f);
    }
    void MakeReadOnly() const
    {
        // Remounts in place as read-only, passing the size option again.
        ASSERT_EQ(::mount(nullptr, QFile::encodeName(Path).constData(), nullptr, MS_REMOUNT | MS_RDONLY, "size=64k"), 0)
            << std::strerror(errno);
    }
    QString File(const QString& Name) const { return Path + "/" + Name; }
    // Name -> bytes of every file there.
    std::map<QString, QByteArray> Contents() const
    {
        std::map<QString, QByteArray> out;
        for (const QString& n : QDir(Path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            if (n != "filler") {
                QFile f(File(n));
                out[n] = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
            } else {
                // The filler is listed with no bytes, so its size, which depends on the free
                // space, never enters a comparison.
                out[n] = QByteArray();
            }
        return out;
    }

    QString Path;
    std::string Why;
    bool Mounted = false;
};

#endif
