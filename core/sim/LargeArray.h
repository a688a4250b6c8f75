// LargeArray, the vector the simulation keeps its voxels and bonds in, with an
// allocator that puts large arrays on huge pages.

#ifndef KUBRIX_LARGE_ARRAY_H
#define KUBRIX_LARGE_ARRAY_H

#include <cstddef>
#include <cstdlib>
#include <limits>
#include <new>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

// An allocator for the arrays the simulation step streams through every
// step (voxels, bonds). Arrays of 2 MB and more are placed on 2 MB
// boundaries and the kernel is asked to back them with huge pages: a 40^3
// block's 100 MB on 4 KB pages misses the translation cache every few
// voxels, and that page walking alone cost the step 15-20 %. The advice is
// only advice; without transparent huge pages the memory is ordinary.
// Smaller arrays come from the ordinary heap, aligned for T.
template <class T>
class LargeArrayAllocator {
public:
    using value_type = T;
    static constexpr std::size_t HugePage = std::size_t(2) << 20;

    LargeArrayAllocator() = default;
    template <class U>
    LargeArrayAllocator(const LargeArrayAllocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t n)
    {
        if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
        const std::size_t bytes = n * sizeof(T);
        if (!Huge(bytes)) return static_cast<T*>(::operator new(bytes, std::align_val_t(alignof(T))));
        const std::size_t rounded = Rounded(bytes);
        void* p = nullptr;
        if (posix_memalign(&p, HugePage, rounded) != 0) throw std::bad_alloc();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        madvise(p, rounded, MADV_HUGEPAGE);
#endif
        return static_cast<T*>(p);
    }

    void deallocate(T* p, std::size_t n) noexcept
    {
        if (Huge(n * sizeof(T)))
            std::free(p);
        else
            ::operator delete(p, std::align_val_t(alignof(T)));
    }

private:
    static bool Huge(std::size_t bytes) { return bytes >= HugePage; }
    // whole huge pages, so the last one is not shared with other data
    static std::size_t Rounded(std::size_t bytes)
    {
        return bytes > std::numeric_limits<std::size_t>::max() - HugePage ? bytes
                                                                            : (bytes + HugePage - 1) / HugePage * HugePage;
    }
};

template <class T, class U>
bool operator==(const LargeArrayAllocator<T>&, const LargeArrayAllocator<U>&) noexcept
{
    return true;
}
template <class T, class U>
bool operator!=(const LargeArrayAllocator<T>&, const LargeArrayAllocator<U>&) noexcept
{
    return false;
}

template <class T>
using LargeArray = std::vector<T, LargeArrayAllocator<T>>;

#endif
