// Fixed and growable pool arrays: growth, checked access, removal and the pool memory they hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "voxr/base/assert.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/util_prim/array/array.hpp"
#include "voxr/util_prim/array/growablearray.hpp"

namespace {

constexpr const char* kIndexCheck = "aIndex>=0 && aIndex<fSize";
constexpr const char* kGrowablePath = "voxr/export/include/voxr/util_prim/array/growablearray";

struct ArrayTest : ::testing::Test {
    MemPool* pool = mempool_create("arrays");
    ~ArrayTest() override { mempool_destroy(pool); }

    template <class T, class C, int N> static std::vector<T> elements(CG::Array<T, C, N> const& a) {
        std::vector<T> out;
        for (auto it = a.iterator(); it.hasCurrent(); it.advance())
            out.push_back(it.current());
        return out;
    }

    static void fill(CG::GrowableArray<char>& a, const std::string& s) {
        for (char c : s)
            a.append(c);
    }
};

using Chars = std::vector<char>;

TEST_F(ArrayTest, FixedArrayInitialisesCopiesAndReverses) {
    CG::Array<int> zeros(pool, 3);
    EXPECT_EQ(elements(zeros), (std::vector<int>{0, 0, 0}));

    CG::Array<int> a(pool, 4, 7);
    a.set(1, 1);
    a[2] = 2;
    CG::Array<int> copy(a);
    a.set(0, 99);
    EXPECT_EQ(copy.pool(), pool);
    EXPECT_EQ(elements(copy), (std::vector<int>{7, 1, 2, 7}));

    copy.reverse();
    EXPECT_EQ(elements(copy), (std::vector<int>{7, 2, 1, 7}));
    CG::Array<int> three(pool, 3);
    three.set(0, 1), three.set(1, 2), three.set(2, 3);
    three.reverse();
    EXPECT_EQ(elements(three), (std::vector<int>{3, 2, 1}));
}

TEST_F(ArrayTest, EmptyAndSingleArraysAreUnchangedByReverse) {
    CG::Array<int> none(pool, 0);
    none.reverse();
    EXPECT_EQ(none.size(), 0);
    CG::Array<int> one(pool, 1, 5);
    one.reverse();
    EXPECT_EQ(elements(one), (std::vector<int>{5}));
}

TEST_F(ArrayTest, OutOfRangeAccessIsReportedAndTouchesNoElement) {
    CG::Array<int> a(pool, 2, 4);
    CG::AssertionRecorder rec;
    for (int bad : {-1, 2, 1000}) {
        rec.clear();
        EXPECT_EQ(a.get(bad), 0) << bad;
        a.set(bad, 9);
        ASSERT_EQ(rec.size(), 2u) << bad;
        EXPECT_EQ(rec.reports()[0], (CG::AssertionReport{"", 0, kIndexCheck}));
    }
    EXPECT_EQ(elements(a), (std::vector<int>{4, 4}));

    CG::Array<int> none(pool, 0);
    rec.clear();
    none.get(0);
    EXPECT_TRUE(rec.contains(kIndexCheck));
}

TEST_F(ArrayTest, ArraysGiveTheirBlocksBack) {
    {
        CG::Array<std::string> a(pool, 5, "x");
        CG::Array<std::string> b(a);
        CG::GrowableArray<std::string> g(pool);
        for (int i = 0; i < 20; ++i)
            g.append(std::to_string(i));
        CG::GrowableArray<std::string> h(g);
        EXPECT_EQ(h.get(19), "19");
        EXPECT_EQ(mempool_live_blocks(pool), 4u);
    }
    EXPECT_EQ(mempool_live_blocks(pool), 0u);
}

TEST_F(ArrayTest, GrowableCapacityDoublesFromEightAndKeepsOrder) {
    CG::GrowableArray<int> a(pool);
    EXPECT_EQ(a.size(), 0);
    EXPECT_EQ(a.capacity(), 8);
    EXPECT_EQ(mempool_live_blocks(pool), 1u); // the buffer exists before the first element

    std::vector<int> capacities;
    for (int i = 0; i < 33; ++i) {
        EXPECT_EQ(a.append(i * 10), i);
        capacities.push_back(a.capacity());
    }
    EXPECT_EQ(capacities[7], 8);
    EXPECT_EQ(capacities[8], 16);
    EXPECT_EQ(capacities[16], 32);
    EXPECT_EQ(capacities[32], 64);
    for (int i = 0; i < 33; ++i)
        EXPECT_EQ(a.get(i), i * 10);
    EXPECT_EQ(mempool_live_blocks(pool), 1u); // old buffers went back
}

TEST_F(ArrayTest, ReserveReachesThePowerOfTwoAtOrAbove) {
    CG::GrowableArray<int> a(pool);
    a.reserve(100);
    EXPECT_EQ(a.capacity(), 128);
    a.reserve(128);
    a.reserve(-1);
    EXPECT_EQ(a.capacity(), 128);
    EXPECT_EQ(a.size(), 0);
}

TEST_F(ArrayTest, ClearKeepsTheBufferForReuse) {
    CG::GrowableArray<int> a(pool);
    for (int i = 0; i < 12; ++i)
        a.append(i);
    a.clear();
    EXPECT_EQ(a.size(), 0);
    EXPECT_EQ(a.capacity(), 16);
    EXPECT_EQ(a.append(42), 0);
    EXPECT_EQ(a.get(0), 42);
}

// A released array holds no block, and every way of growing it again starts from a fresh one.
TEST_F(ArrayTest, ReleasedStorageGoesBackAndTheArrayGrowsAgain) {
    struct Case {
        const char* name;
        void (*grow)(CG::GrowableArray<std::string>&);
        int size;
        int capacity;
    };
    const Case cases[] = {
        {"append", [](CG::GrowableArray<std::string>& a) { a.append("a"); }, 1, 8},
        {"insertAt", [](CG::GrowableArray<std::string>& a) { a.insertAt(0, "a"); }, 1, 8},
        {"setAndGrow", [](CG::GrowableArray<std::string>& a) { a.setAndGrow(9, "a"); }, 10, 16},
        {"reserve", [](CG::GrowableArray<std::string>& a) { a.reserve(3); }, 0, 8},
        {"nothing", [](CG::GrowableArray<std::string>&) {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            CG::GrowableArray<std::string> a(pool);
            for (int i = 0; i < 40; ++i)
                a.append(std::string(40, 'x')); // no short-string buffer: a leaked element would show
            a.releaseStorage();
            EXPECT_EQ(a.size(), 0);
            EXPECT_EQ(a.capacity(), 0);
            EXPECT_EQ(mempool_live_blocks(pool), 0u);
            a.releaseStorage(); // twice is harmless
            c.grow(a);
            EXPECT_EQ(a.size(), c.size);
            EXPECT_EQ(a.capacity(), c.capacity);
            for (int i = 0; i + 1 < a.size(); ++i)
                EXPECT_EQ(a.get(i), "") << i;
            if (a.size() > 0) {
                EXPECT_EQ(a.get(a.size() - 1), "a");
            }
        }
        EXPECT_EQ(mempool_live_blocks(pool), 0u);
    }
}

// An array given a capacity of its own holds no block at 0; growing exactly keeps the elements and
// takes no more than asked, and appends go on doubling from there.
TEST_F(ArrayTest, GivenCapacityAndExactGrowth) {
    struct Case {
        int capacity;
        int blocksAtStart;
        int exact; // reserveExactly after two appends
        int capacityAfterExact;
        int capacityAfterFill; // after appends up to exact + 1 elements
    };
    const Case cases[] = {
        {0, 0, 3, 3, 6},  // from nothing to one, doubled to two, exactly three, doubled to six
        {1, 1, 5, 5, 10}, // grows from one: the second append doubles to two
        {2, 1, 2, 2, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        {
            CG::GrowableArray<std::string> a(pool, c.capacity);
            EXPECT_EQ(a.size(), 0);
            EXPECT_EQ(a.capacity(), c.capacity);
            EXPECT_EQ(mempool_live_blocks(pool), static_cast<unsigned long long>(c.blocksAtStart));
            if (c.capacity == 0)
                a.reserveExactly(1); // as the region tree grows its arrays from nothing
            a.append(std::string(40, 'a'));
            a.append(std::string(40, 'b'));
            a.reserveExactly(c.exact);
            EXPECT_EQ(a.capacity(), c.capacityAfterExact);
            a.reserveExactly(1); // never shrinks
            EXPECT_EQ(a.capacity(), c.capacityAfterExact);
            while (a.size() < c.exact + 1)
                a.append(std::string(40, 'c'));
            EXPECT_EQ(a.capacity(), c.capacityAfterFill);
            EXPECT_EQ(a.get(0), std::string(40, 'a'));
            EXPECT_EQ(a.get(1), std::string(40, 'b'));
            EXPECT_EQ(mempool_live_blocks(pool), 1u); // the buffers grown out of went back
        }
        EXPECT_EQ(mempool_live_blocks(pool), 0u);
    }
}

// The slots between the old size and the index must not leak what an earlier use left there.
TEST_F(ArrayTest, SetAndGrowValueInitialisesTheGap) {
    CG::GrowableArray<int*> a(pool);
    int x = 0;
    EXPECT_EQ(a.append(&x), 0);
    for (int i = 1; i < 8; ++i)
        a.append(&x);
    a.clear();
    a.setAndGrow(5, &x);
    EXPECT_EQ(a.size(), 6);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(a.get(i), nullptr) << i;
    EXPECT_EQ(a.get(5), &x);

    a.setAndGrow(2, nullptr); // inside the array: only a store
    EXPECT_EQ(a.size(), 6);
    a.setAndGrow(40, &x);
    EXPECT_EQ(a.size(), 41);
    EXPECT_EQ(a.capacity(), 64);
    EXPECT_EQ(a.get(39), nullptr);
    EXPECT_EQ(a.get(5), &x);
}

// A table sized once: growing takes exactly the slots asked for, and every slot it adds reads as new,
// whether it lay within the capacity (where a cleared use left values) or in a new buffer; what was
// there before stays, and it never shrinks.
TEST_F(ArrayTest, ResizeExactlyTakesNoMoreThanAskedAndClearsWhatItAdds) {
    struct Step {
        int resizeTo;
        int size;
        int capacity;
    };
    const Step steps[] = {
        {5, 5, 8},    // within the first buffer, over the stale slots
        {37, 37, 37}, // a buffer of exactly that many
        {3, 37, 37},  // never shrinks
        {38, 38, 38},
    };
    CG::GrowableArray<int*> a(pool);
    int x = 0;
    for (int i = 0; i < 8; ++i)
        a.append(&x);
    a.clear();
    int kept = 0; // slots written after the steps before: they must stay
    for (const Step& st : steps) {
        SCOPED_TRACE(st.resizeTo);
        a.resizeExactly(st.resizeTo);
        EXPECT_EQ(a.size(), st.size);
        EXPECT_EQ(a.capacity(), st.capacity);
        for (int i = 0; i < a.size(); ++i)
            EXPECT_EQ(a.get(i), i < kept ? &x : nullptr) << i;
        kept = a.size() / 2;
        for (int i = 0; i < kept; ++i)
            a.set(i, &x);
    }
    a.append(&x); // appends double from the exact capacity
    EXPECT_EQ(a.capacity(), 76);
    EXPECT_EQ(mempool_live_blocks(pool), 1u);
}

TEST_F(ArrayTest, SetAndGrowRejectsANegativeIndex) {
    CG::GrowableArray<int> a(pool);
    CG::AssertionRecorder rec;
    a.setAndGrow(-1, 3);
    EXPECT_TRUE(rec.contains(kIndexCheck));
    EXPECT_EQ(a.size(), 0);
}

TEST_F(ArrayTest, RemoveAtKeepsTheRestInOrder) {
    struct Case {
        int index;
        Chars expected;
    };
    for (const Case& c : {Case{0, {'b', 'c'}}, Case{1, {'a', 'c'}}, Case{2, {'a', 'b'}}}) {
        CG::GrowableArray<char> a(pool);
        fill(a, "abc");
        a.removeAt(c.index);
        EXPECT_EQ(elements(a), c.expected) << c.index;
    }
}

TEST_F(ArrayTest, RemoveAtPastTheEndIsReportedAndRemovesNothing) {
    CG::GrowableArray<char> a(pool);
    fill(a, "abc");
    CG::AssertionRecorder rec;
    a.removeAt(3);
    a.removeAt(-1);
    EXPECT_EQ(rec.size(), 2u);
    EXPECT_TRUE(rec.contains(kIndexCheck));
    EXPECT_EQ(elements(a), (Chars{'a', 'b', 'c'}));
}

TEST_F(ArrayTest, RemoveRange) {
    struct Case {
        int start, n;
        Chars expected;
    };
    const Case cases[] = {
        {1, 2, {'a', 'd', 'e'}},
        {0, 1, {'b', 'c', 'd', 'e'}},
        {3, 2, {'a', 'b', 'c'}},
        {3, 5, {'a', 'b', 'c'}}, // reaches past the end: cut back to the start
        {0, 5, {}},
        {1, 0, {'a', 'b', 'c', 'd', 'e'}},
        {7, 1, {'a', 'b', 'c', 'd', 'e'}}, // starts past the end
    };
    for (const Case& c : cases) {
        CG::GrowableArray<char> a(pool);
        fill(a, "abcde");
        a.removeRange(c.start, c.n);
        EXPECT_EQ(elements(a), c.expected) << c.start << "," << c.n;
        EXPECT_EQ(a.capacity(), 8);
    }
}

TEST_F(ArrayTest, RemoveRangeRejectsBadArguments) {
    for (auto [start, n] : {std::pair{-1, 2}, std::pair{1, -1}}) {
        CG::GrowableArray<char> a(pool);
        fill(a, "abcde");
        CG::AssertionRecorder rec;
        a.removeRange(start, n);
        ASSERT_EQ(rec.size(), 1u);
        EXPECT_EQ(rec.reports()[0], (CG::AssertionReport{kGrowablePath, 121, "aN>0 && aStartIndex>=0"}));
        EXPECT_EQ(elements(a), (Chars{'a', 'b', 'c', 'd', 'e'}));
    }
}

TEST_F(ArrayTest, GrowableReverseAndIteratorStopAtTheSize) {
    CG::GrowableArray<char> a(pool);
    fill(a, "abcd");
    a.removeAt(3);
    a.reverse();
    EXPECT_EQ(elements(a), (Chars{'c', 'b', 'a'}));
    std::string seen;
    for (char c : a)
        seen += c;
    EXPECT_EQ(seen, "cba");
}

} // namespace
