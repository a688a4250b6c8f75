// The core's parallel work: the pool's hand-over of jobs, one-off parts, and
// the one thread-count setting that every user of threads reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ThreadCountScope.h"
#include "core/parallel/RunParts.h"
#include "core/parallel/ThreadCount.h"
#include "core/parallel/ThreadPool.h"
#include "core/sim/VX_Sim.h"

TEST(Parallel, PoolRunsEveryPartOnce)
{
    CThreadPool pool(3);
    ASSERT_EQ(pool.Threads(), 3);
    struct Counts {
        std::vector<int> Part = std::vector<int>(3, 0);
        std::atomic<int> WrongParts{0};
    } c;
    auto job = [](void* ctx, int part, int parts) {
        Counts& k = *static_cast<Counts*>(ctx);
        if (parts < 1 || part < 0 || part >= parts) k.WrongParts++;
        else k.Part[static_cast<size_t>(part)]++;  // each part only by its own thread
    };
    // many short jobs: a lost wake-up would hang here
    for (int k = 0; k < 3000; ++k) pool.Run(job, &c, 1 + k % 3);
    EXPECT_EQ(c.WrongParts.load(), 0);
    EXPECT_EQ(c.Part[0], 3000);
    EXPECT_EQ(c.Part[1], 2000);
    EXPECT_EQ(c.Part[2], 1000);
}

TEST(Parallel, RunPartsRunsEachPartOnItsOwnThreadAndRethrows)
{
    for (int parts : {1, 2, 5}) {
        std::vector<int> ran(static_cast<size_t>(parts), 0);
        std::vector<std::thread::id> on(static_cast<size_t>(parts));
        RunParts(parts, [&](int p, int n) {
            if (n == parts) ran[static_cast<size_t>(p)]++;
            on[static_cast<size_t>(p)] = std::this_thread::get_id();
        });
        EXPECT_EQ(std::count(ran.begin(), ran.end(), 1), parts) << parts;
        EXPECT_EQ(on[0], std::this_thread::get_id()) << parts;
        const std::set<std::thread::id> threads(on.begin(), on.end());
        EXPECT_EQ(threads.size(), static_cast<size_t>(parts)) << parts;
    }
    // the other parts run to their end before the fault comes out
    std::atomic<int> finished{0};
    EXPECT_THROW(RunParts(4,
                          [&](int p, int) {
                              if (p == 2) throw std::runtime_error("part 2");
                              finished++;
                          }),
                 std::runtime_error);
    EXPECT_EQ(finished.load(), 3);
}

// One setting for the process: the simulator and the policy that the STL code
// and surface extraction use read it; 0 or less is one per hardware thread.
TEST(Parallel, TheThreadCountSettingReachesItsReaders)
{
    const int hw = HardwareThreads();
    ASSERT_GE(hw, 1);
    struct Case {
        int Set, Expected;
    };
    const Case cases[] = {{0, hw}, {-3, hw}, {1, 1}, {3, 3}, {12, 12}};
    for (const Case& c : cases) {
        const ThreadCountScope count(c.Set);
        EXPECT_EQ(ParallelThreads(), c.Expected) << c.Set;
        // small jobs stay on one thread; large ones take the setting, up to a cap
        EXPECT_EQ(ThreadsForJob(65535, 65536, 8), 1) << c.Set;
        EXPECT_EQ(ThreadsForJob(65536, 65536, 8), std::min(c.Expected, 8)) << c.Set;
        EXPECT_EQ(ThreadsForJob(1e9, 262144, 64), c.Expected) << c.Set;
        CVX_Sim sim;
        EXPECT_EQ(sim.ThreadCount(), c.Expected) << c.Set;
        sim.SetThreadCount(5);
        EXPECT_EQ(sim.ThreadCount(), 5) << c.Set;
        sim.SetThreadCount(0);
        EXPECT_EQ(sim.ThreadCount(), c.Expected) << c.Set;
    }
    EXPECT_EQ(ParallelThreads(), hw);
}
