// Jobs of several MPI ranks in which one rank fails end at once with one report.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>

#include "CliRun.h"

#if defined(KUBRIX_HAVE_PETSC) && defined(KUBRIX_MPIEXEC)
// An MPI job of two ranks in which one cannot read its document, or runs
// out of memory in the solve while the other waits for it: the job ends at
// once with one line naming the rank that failed, whichever rank it was.
// (-q keeps the launcher's own report away.)
TEST(FEASolvers, AnyRankFailingEndsTheJob)
{
    const QString ex = QString(KUBRIX_EXAMPLES) + "/";
    const QStringList good = {"fea", ex + "cantilever.kbx", "--bcx", ex + "cantilever.bcx", "--solver", "petsc"};
    QStringList bad = good;
    bad[1] = ex + "missing.kbx";
    const struct {
        QStringList Rank0, Rank1;
        const char* Line;
        const char* OutOfMemoryRank;  // the rank made to fail there, if any
    } cases[] = {
        {good, bad, "kubrix-cli: rank 1: cannot open ", nullptr},
        {bad, good, "kubrix-cli: cannot open ", nullptr},
        {good, good, "kubrix-cli: rank 1: Insufficient memory. Reduce model size.\n", "1"},
        {good, good, "kubrix-cli: Insufficient memory. Reduce model size.\n", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Line);
        QProcess p;
        QProcessEnvironment env = ChildEnvironment();
        env.insert("OMPI_ALLOW_RUN_AS_ROOT", "1");
        env.insert("OMPI_ALLOW_RUN_AS_ROOT_CONFIRM", "1");
        if (c.OutOfMemoryRank) env.insert("KUBRIX_TEST_OUT_OF_MEMORY_RANK", c.OutOfMemoryRank);
        p.setProcessEnvironment(env);
        QElapsedTimer t;
        t.start();
        p.start(KUBRIX_MPIEXEC, QStringList{"-q", "--oversubscribe", "-n", "1", KUBRIX_CLI} + c.Rank0 +
                                    QStringList{":", "-n", "1", KUBRIX_CLI} + c.Rank1);
        ASSERT_TRUE(p.waitForFinished(60000)) << "the job hangs";
        const QString out = QString::fromUtf8(p.readAllStandardOutput()), err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_NE(p.exitCode(), 0);
        EXPECT_TRUE(out.isEmpty()) << out.toStdString();
        EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
        EXPECT_TRUE(err.startsWith(c.Line)) << err.toStdString();
    }
}
#endif
