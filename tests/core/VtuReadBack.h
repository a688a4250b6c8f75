#ifndef KUBRIX_TESTS_VTUREADBACK_H
#define KUBRIX_TESTS_VTUREADBACK_H

// Reads a .vtu or .pvd file back through VTK's own reader (Debian's
// python3-vtk9, run as a child process by tests/data/vtu_dump.py); a test
// without the module is skipped.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <string>

namespace {

const char* const kPython = "/usr/bin/python3";

// The dump of a .vtu or .pvd file, or why there is none: Skip is set when
// VTK's Python module is missing.
struct Dump {
    QJsonObject Root;
    bool Skip = false;
    std::string Error;
};

inline Dump ReadBack(const QString& Path)
{
    Dump d;
    QProcess p;
    p.start(kPython, {QString(KUBRIX_TEST_DATA) + "/vtu_dump.py", Path});
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit) {
        d.Skip = !QFile::exists(kPython);
        d.Error = "the reader did not run";
        return d;
    }
    if (p.exitCode() == 3) {
        d.Skip = true;
        return d;
    }
    if (p.exitCode() != 0) {
        d.Error = p.readAllStandardError().toStdString();
        return d;
    }
    d.Root = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    return d;
}

#define READ_BACK(var, path)                                                          \
    const Dump var = ReadBack(path);                                                  \
    if (var.Skip) GTEST_SKIP() << "VTK's Python module (python3-vtk9) is not installed"; \
    ASSERT_TRUE(var.Error.empty()) << var.Error

}  // namespace

#endif
