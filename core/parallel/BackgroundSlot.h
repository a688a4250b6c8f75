// A library call that cannot be interrupted, on a thread of its own, so that
// its caller can stop waiting for it when the user cancels.
#ifndef KUBRIX_BACKGROUND_SLOT_H
#define KUBRIX_BACKGROUND_SLOT_H

#include <memory>
#include <mutex>
#include <thread>

// The job last started on a thread of its own. A cancelled one may still be
// winding down when the next starts or when the program ends: whoever takes
// the slot waits for it first, and the slot's end joins the thread, so the
// job never outlives what it works on.
template <class T>
struct BackgroundSlot {
    std::mutex Lock;
    std::shared_ptr<T> Job;
    std::thread Thread;
    ~BackgroundSlot()
    {
        if (Thread.joinable()) Thread.join();
    }
};

#endif
