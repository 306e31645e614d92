// Maps keyed by two objects: the summed hash and member-wise equality.
#include <gtest/gtest.h>

#include <cstdint>

#include "voxr/base/mempool.hpp"
#include "voxr/util_prim/comparator.hpp"
#include "voxr/util_prim/map/pairmap.hpp"
#include "voxr/util_prim/pair.hpp"

namespace {

using Key = CG::Pair<int*, long*>;
using KeyCmp = CG::PairComparator<int*, long*>;

int* ip(std::uintptr_t aAddress) {
    return reinterpret_cast<int*>(aAddress);
}
long* lp(std::uintptr_t aAddress) {
    return reinterpret_cast<long*>(aAddress);
}

struct PairMapTest : ::testing::Test {
    MemPool* pool = mempool_create("pairmap-test");
    ~PairMapTest() override { mempool_destroy(pool); }
};

TEST(PairComparatorTest, HashIsTheWrappingSumOfTheRawLowHalves) {
    EXPECT_EQ((CG::PairComparator<int*, long*>::hash(Key(ip(0x100000010), lp(0x20)))), 0x30u);
    EXPECT_EQ((CG::PairComparator<unsigned, unsigned>::hash({0xFFFFFFFFu, 2u})), 1u);
    EXPECT_EQ((CG::IdComparator<Key>::hash(Key(ip(0x18), lp(0x8)))),
              (CG::PairComparator<int*, long*>::hash(Key(ip(0x18), lp(0x8)))));
    EXPECT_TRUE((CG::IdComparator<Key>::equals(Key(ip(8), lp(16)), Key(ip(8), lp(16)))));
    EXPECT_FALSE((CG::IdComparator<Key>::equals(Key(ip(8), lp(16)), Key(ip(8), lp(24)))));
}

TEST_F(PairMapTest, PairsWithEqualSumsAreStillDifferentKeys) {
    CG::PairMap<int*, long*, int> m(pool);
    const Key a(ip(0x10), lp(0x30)), b(ip(0x30), lp(0x10)), c(ip(0x20), lp(0x20));
    ASSERT_EQ(KeyCmp::hash(a), KeyCmp::hash(b));
    EXPECT_TRUE(m.put(a, 1));
    EXPECT_TRUE(m.put(b, 2));
    EXPECT_TRUE(m.put(c, 3));
    EXPECT_FALSE(m.put(Key(ip(0x10), lp(0x30)), 4));
    EXPECT_EQ(m.size(), 3);
    EXPECT_EQ(m.get(a), 4);
    EXPECT_EQ(m.get(b), 2);
    EXPECT_EQ(m.get(Key(ip(0x10), lp(0x10))), 0);
    EXPECT_TRUE(m.remove(b));
    EXPECT_FALSE(m.containsKey(b));
    EXPECT_EQ(m.get(c), 3);
    EXPECT_FALSE(m.remove(b));
}

TEST_F(PairMapTest, PairValuedMapAndIteration) {
    CG::IdMap<long*, CG::Pair<int, int>> widths(pool);
    long v = 0;
    widths.put(&v, CG::Pair<int, int>(2, 64));
    EXPECT_EQ(widths.get(&v), (CG::Pair<int, int>(2, 64)));
    EXPECT_EQ(widths.get(nullptr), (CG::Pair<int, int>()));

    CG::PairMap<int*, long*, int> m(pool);
    for (int i = 1; i <= 40; ++i)
        m.put(Key(ip(8u * i), lp(8u * (41 - i))), i); // equal sums throughout: one long chain
    int expected = 1;
    for (auto it = m.iterator(); it.hasCurrent(); it.advance())
        EXPECT_EQ(it.currentValue(), expected++);
    EXPECT_EQ(expected, 41);
    CG::PairMap<int*, long*, int> copy(m);
    EXPECT_EQ(copy.get(Key(ip(8u * 7), lp(8u * 34))), 7);
}

} // namespace
