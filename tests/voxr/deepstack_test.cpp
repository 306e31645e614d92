#include "voxr/base/deepstack.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace {

// A frame of about a kilobyte per level, so that the depths below need several segments.
long sumDown(long aDepth) {
    volatile char pad[1024];
    std::memset(const_cast<char*>(pad), static_cast<int>(aDepth & 0x7f), sizeof pad);
    if (aDepth == 0)
        return 0;
    long below = KRAV::withDeepStack([&] { return sumDown(aDepth - 1); });
    return below + pad[aDepth % sizeof pad] + 1;
}

void throwAt(long aDepth) {
    volatile char pad[512];
    pad[0] = 1;
    if (aDepth == 0)
        throw std::runtime_error("bottom");
    KRAV::withDeepStack([&] { throwAt(aDepth - 1); });
    (void)pad[0];
}

long& deepRef(long* aCell, long aDepth) {
    volatile char pad[512];
    pad[0] = 1;
    if (aDepth == 0)
        return *aCell;
    long& r = KRAV::withDeepStack([&]() -> long& { return deepRef(aCell, aDepth - 1); });
    return pad[0] ? r : *aCell;
}

} // namespace

TEST(DeepStack, RecursionFarPastTheHostStackReturnsItsValue) {
    // 10^5 levels of a kilobyte: about 100 MB of frames, far past an 8 MB thread stack.
    for (long depth : {0L, 1L, 1000L, 100000L}) {
        long expect = 0;
        for (long d = 1; d <= depth; ++d)
            expect += (d & 0x7f) + 1;
        EXPECT_EQ(sumDown(depth), expect) << depth;
    }
}

TEST(DeepStack, AnExceptionFromTheBottomReachesTheTop) {
    for (long depth : {10L, 100000L}) {
        try {
            throwAt(depth);
            ADD_FAILURE() << "nothing thrown at depth " << depth;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "bottom");
        }
    }
    // Segments are reused after an unwind: the next deep walk still works.
    EXPECT_GT(sumDown(50000), 0);
}

TEST(DeepStack, AReferenceResultRefersToTheSameObject) {
    long cell = 41;
    long& r = deepRef(&cell, 50000);
    ++r;
    EXPECT_EQ(cell, 42);
}
