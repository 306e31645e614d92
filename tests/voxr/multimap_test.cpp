// Multi-maps: every value put for a key, in order, in arrays the multimap owns.
#include <gtest/gtest.h>

#include <vector>

#include "voxr/base/mempool.hpp"
#include "voxr/util_prim/map/multimap.hpp"
#include "voxr/util_prim/poolowned.hpp"

namespace {

// Checks which values a multimap returns for a key, how a key's array grows, and whether the pool
// gets its blocks back. Each test has its own pool and 64 longs whose addresses serve as keys;
// their contents are never read. Maps must be gone before the fixture's destructor destroys the
// pool they allocate from.
struct MultiMapTest : ::testing::Test {
    MemPool* pool = mempool_create("multimap-test");
    std::vector<long> objs = std::vector<long>(64);
    ~MultiMapTest() override { mempool_destroy(pool); }
    long* obj(int i) { return &objs[static_cast<size_t>(i)]; }
};

using Multi = CG::MultiMap<long*, int>;

std::vector<int> valuesOf(CG::GrowableArray<int>* aArray) {
    std::vector<int> out;
    // A null array, as get returns for a key never put, yields an empty vector.
    for (int i = 0; aArray && i < aArray->size(); ++i)
        out.push_back(aArray->get(i));
    return out;
}

TEST_F(MultiMapTest, ValuesKeepTheirOrderAndDuplicates) {
    Multi m(pool, 5);
    EXPECT_TRUE(m.put(obj(1), 10));
    EXPECT_TRUE(m.put(obj(2), 20));
    EXPECT_TRUE(m.put(obj(1), 11));
    EXPECT_TRUE(m.put(obj(1), 10));
    EXPECT_EQ(valuesOf(m.get(obj(1))), (std::vector<int>{10, 11, 10}));
    EXPECT_EQ(valuesOf(m.get(obj(2))), (std::vector<int>{20}));
    EXPECT_EQ(m.get(obj(3)), nullptr);

    std::vector<long*> keys;
    for (auto it = m.iterator(); it.hasCurrent(); it.advance()) {
        keys.push_back(it.currentKey());
        EXPECT_GT(it.currentValue()->size(), 0);
    }
    // Putting obj(1) again adds no second visit, and keys come in the order first put.
    EXPECT_EQ(keys, (std::vector<long*>{obj(1), obj(2)}));
}

TEST_F(MultiMapTest, ArraysStartWithRoomForEightAndDouble) {
    Multi m(pool, 5);
    m.put(obj(0), 0);
    EXPECT_EQ(m.get(obj(0))->capacity(), 8);
    for (int i = 1; i < 8; ++i)
        m.put(obj(0), i);
    EXPECT_EQ(m.get(obj(0))->capacity(), 8);
    m.put(obj(0), 8);
    EXPECT_EQ(m.get(obj(0))->capacity(), 16);
    EXPECT_EQ(m.get(obj(0))->size(), 9);
}

TEST_F(MultiMapTest, DestructionGivesEveryBlockBack) {
    ASSERT_EQ(mempool_live_blocks(pool), 0u);
    {
        Multi unused(pool, 5);
        EXPECT_EQ(mempool_live_blocks(pool), 1u); // the empty array's storage only
    }
    EXPECT_EQ(mempool_live_blocks(pool), 0u);

    auto* m = new (pool) Multi(pool, 5);
    // Key k gets k % 10 + 1 values, so k = 8 stores nine and outgrows the initial eight. The size
    // below counts the 40 keys, not the 220 values.
    for (int k = 0; k < 40; ++k)
        for (int v = 0; v <= k % 10; ++v)
            m->put(obj(k), v);
    EXPECT_EQ(m->size(), 40);
    CG::poolDelete(m);
    EXPECT_EQ(mempool_live_blocks(pool), 0u);
}

} // namespace
