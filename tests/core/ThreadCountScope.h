// Sets the process-wide thread count for one block of a test and puts the
// default back after it, so no other test runs on a count it did not ask for.
#ifndef KUBRIX_THREADCOUNTSCOPE_H
#define KUBRIX_THREADCOUNTSCOPE_H

#include "core/parallel/ThreadCount.h"

struct ThreadCountScope {
    explicit ThreadCountScope(int Threads) { SetParallelThreads(Threads); }
    ~ThreadCountScope() { SetParallelThreads(0); }
    ThreadCountScope(const ThreadCountScope&) = delete;
    ThreadCountScope& operator=(const ThreadCountScope&) = delete;
};

#endif
