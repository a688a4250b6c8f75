#include <gtest/gtest.h>

#include <cstdint>

#include "core/sim/LargeArray.h"

namespace {

struct alignas(64) Line {
    std::uint64_t Word[8];
};

bool AlignedTo(const void* p, std::size_t a) { return reinterpret_cast<std::uintptr_t>(p) % a == 0; }

}  // namespace

// Growing from small (ordinary heap) to large (huge-page blocks) and back
// keeps every element and each block's alignment; AddressSanitizer would
// report a block freed by the other path than the one that made it.
TEST(LargeArray, KeepsContentAndAlignmentAcrossTheHugePageSize)
{
    const std::size_t perPage = LargeArrayAllocator<Line>::HugePage / sizeof(Line);
    for (std::size_t n : {std::size_t(1), perPage - 1, perPage, 3 * perPage + 7}) {
        LargeArray<Line> a;
        for (std::size_t i = 0; i < n; ++i) a.push_back(Line{{i, i + 1, 0, 0, 0, 0, 0, i * 7}});
        ASSERT_EQ(a.size(), n);
        EXPECT_TRUE(AlignedTo(a.data(), alignof(Line))) << n;
        if (a.capacity() * sizeof(Line) >= LargeArrayAllocator<Line>::HugePage) {
            EXPECT_TRUE(AlignedTo(a.data(), LargeArrayAllocator<Line>::HugePage)) << n;
        }
        LargeArray<Line> b = a;
        a.clear();
        a.shrink_to_fit();
        for (std::size_t i = 0; i < n; ++i) {
            ASSERT_EQ(b[i].Word[0], i);
            ASSERT_EQ(b[i].Word[7], i * 7);
        }
    }
}

TEST(LargeArray, RefusesASizeThatOverflows)
{
    LargeArrayAllocator<Line> alloc;
    EXPECT_THROW(alloc.allocate(static_cast<std::size_t>(-1) / 2), std::bad_array_new_length);
}
