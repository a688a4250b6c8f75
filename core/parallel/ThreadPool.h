// The worker pool the simulation step runs its parts on.
#ifndef KUBRIX_THREAD_POOL_H
#define KUBRIX_THREAD_POOL_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

// A few persistent workers for work that comes in rapid rounds, such as the
// simulation step. Run hands one job to all of them and to the caller at once
// and returns when every part is done. A step lasts a millisecond or so, so
// idle workers spin briefly before they sleep: the next job usually follows
// within microseconds. Nothing is allocated per job.
class CThreadPool {
public:
    using Job = void (*)(void* Context, int Part, int Parts);

    // Threads counts the caller: Threads - 1 workers are started.
    explicit CThreadPool(int Threads);
    ~CThreadPool();
    CThreadPool(const CThreadPool&) = delete;
    CThreadPool& operator=(const CThreadPool&) = delete;

    int Threads() const { return static_cast<int>(Workers.size()) + 1; }
    // F(Context, p, Parts) for every p in [0, Parts), Parts <= Threads(); part
    // 0 runs on the calling thread. Not reentrant, and one caller at a time.
    void Run(Job F, void* Context, int Parts);

    // A hint to the processor inside a spin-wait.
    static void Pause()
    {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#else
        std::this_thread::yield();
#endif
    }

private:
    void WorkerLoop(int Part);

    std::vector<std::thread> Workers;
    std::mutex Lock;
    std::condition_variable Wake, Done;
    // Bumped (release) for each job once CurJob, CurContext and CurParts are
    // set; workers pick those up after seeing it (acquire).
    std::atomic<uint64_t> Generation{0};
    std::atomic<int> Pending{0};
    Job CurJob = nullptr;
    void* CurContext = nullptr;
    int CurParts = 0;
};

#endif
