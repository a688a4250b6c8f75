// One-off splitting of a large job (reading or checking a mesh, extracting a
// surface) over threads started for it.
#ifndef KUBRIX_RUN_PARTS_H
#define KUBRIX_RUN_PARTS_H

#include <exception>
#include <thread>
#include <vector>

// Body(Part, Parts) for every part in [0, Parts): part 0 on the calling
// thread, the others on threads of their own (or here, when no thread can
// be started). Parts write disjoint data, so the result never depends on the
// number of parts. An exception of a part is rethrown once all are done.
template <typename F>
inline void RunParts(int Parts, const F& Body)
{
    std::vector<std::exception_ptr> fault(static_cast<size_t>(Parts));
    auto run = [&](int p) {
        try {
            Body(p, Parts);
        } catch (...) {
            fault[static_cast<size_t>(p)] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    for (int p = 1; p < Parts; ++p) {
        try {
            threads.emplace_back(run, p);
        } catch (...) {
            run(p);
        }
    }
    run(0);
    for (std::thread& t : threads) t.join();
    for (const std::exception_ptr& e : fault)
        if (e) std::rethrow_exception(e);
}

#endif
