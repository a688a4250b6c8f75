#ifndef KUBRIX_TESTS_CLIRUN_H
#define KUBRIX_TESTS_CLIRUN_H

#include <QProcess>
#include <QString>
#include <QStringList>

// What one run of kubrix-cli returned: exit code (-1 for a crash), stdout
// and stderr.
struct CliRun {
    int Code;
    QString Out, Err;
};

inline CliRun Cli(const QStringList& Args)
{
    QProcess p;
    p.start(KUBRIX_CLI, Args);
    p.waitForFinished(120000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

#endif
