// The pool's spin-then-sleep hand-over of jobs to its workers.
#include "core/parallel/ThreadPool.h"

#include <chrono>

namespace {

// How long an idle thread polls before it sleeps: longer than the serial
// work between the passes of a step, far shorter than a frame.
constexpr std::chrono::microseconds kSpin(100);

// Polls Ready until it holds or the spin time is up.
template <class F>
bool SpinUntil(F Ready)
{
    const auto end = std::chrono::steady_clock::now() + kSpin;
    for (;;) {
        for (int k = 0; k < 64; ++k) {
            if (Ready()) return true;
            CThreadPool::Pause();
        }
        if (std::chrono::steady_clock::now() > end) return Ready();
        // let another thread of an oversubscribed machine have the core
        std::this_thread::yield();
    }
}

}  // namespace

CThreadPool::CThreadPool(int Threads)
{
    const int n = Threads < 1 ? 1 : Threads;
    Workers.reserve(static_cast<size_t>(n - 1));
    for (int p = 1; p < n; ++p) Workers.emplace_back(&CThreadPool::WorkerLoop, this, p);
}

CThreadPool::~CThreadPool()
{
    {
        std::lock_guard<std::mutex> l(Lock);
        CurJob = nullptr;
        Generation.fetch_add(1, std::memory_order_release);
    }
    Wake.notify_all();
    for (std::thread& t : Workers) t.join();
}

void CThreadPool::Run(Job F, void* Context, int Parts)
{
    if (Parts > Threads()) Parts = Threads();
    if (Parts <= 1 || Workers.empty()) {
        if (Parts >= 1) F(Context, 0, 1);
        return;
    }
    CurJob = F;
    CurContext = Context;
    CurParts = Parts;
    // every worker answers, with or without a part
    Pending.store(static_cast<int>(Workers.size()), std::memory_order_relaxed);
    Generation.fetch_add(1, std::memory_order_release);
    {
        // a worker that found no job under the lock is waiting by now
        std::lock_guard<std::mutex> l(Lock);
    }
    Wake.notify_all();
    F(Context, 0, Parts);
    auto finished = [this] { return Pending.load(std::memory_order_acquire) == 0; };
    if (!SpinUntil(finished)) {
        std::unique_lock<std::mutex> l(Lock);
        Done.wait(l, finished);
    }
}

void CThreadPool::WorkerLoop(int Part)
{
    uint64_t seen = 0;
    for (;;) {
        auto fresh = [this, &seen] { return Generation.load(std::memory_order_acquire) != seen; };
        if (!SpinUntil(fresh)) {
            std::unique_lock<std::mutex> l(Lock);
            Wake.wait(l, fresh);
        }
        seen = Generation.load(std::memory_order_acquire);
        const Job f = CurJob;
        if (!f) return;  // only the destructor clears the job
        if (Part < CurParts) f(CurContext, Part, CurParts);
        if (Pending.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            std::lock_guard<std::mutex> l(Lock);
            Done.notify_one();
        }
    }
}
