// The process-wide thread count.
#include "core/parallel/ThreadCount.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

// 0: one per hardware thread. Atomic since a front end may set it while
// another thread starts work.
std::atomic<int> Setting{0};

}  // namespace

int HardwareThreads()
{
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? static_cast<int>(n) : 1;
}

void SetParallelThreads(int Threads)
{
    Setting.store(Threads > 0 ? Threads : 0, std::memory_order_relaxed);
}

int ParallelThreads()
{
    const int n = Setting.load(std::memory_order_relaxed);
    return n > 0 ? n : HardwareThreads();
}

int ThreadsForJob(double Items, double MinItems, int Cap)
{
    if (Items < MinItems) return 1;
    return std::max(1, std::min(ParallelThreads(), Cap));
}
