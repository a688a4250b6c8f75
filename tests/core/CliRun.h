#ifndef KUBRIX_TESTS_CLIRUN_H
#define KUBRIX_TESTS_CLIRUN_H

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// What one run of kubrix-cli returned: exit code (-1 for a crash), stdout
// and stderr.
struct CliRun {
    int Code;
    QString Out, Err;
};

// The environment of this process without what MPI put there when a test
// solved with PETSc in this process: a child that inherited it would join
// this process's MPI job instead of starting its own.
inline QProcessEnvironment ChildEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& k : env.keys())
        if (k.startsWith("OMPI_") || k.startsWith("PMIX_") || k.startsWith("ORTE_") || k.startsWith("OPAL_"))
            env.remove(k);
    return env;
}

inline CliRun Cli(const QStringList& Args)
{
    QProcess p;
    p.setProcessEnvironment(ChildEnvironment());
    p.start(KUBRIX_CLI, Args);
    p.waitForFinished(120000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

#endif
