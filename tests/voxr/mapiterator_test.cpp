// Fail-fast walks over maps: order, removal through the iterator, changes behind its back, and what the
// iterator answers when it has no entry.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "voxr/base/assert.hpp"
#include "voxr/base/exception.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/util_prim/map/map.hpp"
#include "voxr/util_prim/map/mapiterator.hpp"
#include "voxr/util_prim/map/set.hpp"

namespace {

using IntMap = CG::IdMap<int, int>;
// The path is as the reports carry it, without a file extension. The tests below pass it to the
// recorder with fixed line numbers (36, 52, 84), so moving a check inside that header breaks them.
constexpr const char* kIteratorFile = "voxr/export/include/voxr/util_prim/map/mapiterator";

// Each test gets a pool of its own. The maps are locals of the test body, so they are gone before
// the destructor here destroys the pool they were built on.
struct MapIteratorTest : ::testing::Test {
    MemPool* pool = mempool_create("iterator-test");
    ~MapIteratorTest() override { mempool_destroy(pool); }

    static std::vector<int> keysOf(IntMap& aMap) {
        std::vector<int> out;
        for (auto it = aMap.iterator(); it.hasCurrent(); it.advance())
            out.push_back(it.currentKey());
        return out;
    }
};

// Passes only when the step throws this exception type with exactly this message. An exception of
// another type is not caught here and fails the test in gtest itself.
void expectFailFast(const std::function<void()>& aStep) {
    try {
        aStep();
        ADD_FAILURE() << "no exception";
    } catch (const CG::KRAV_Exception& e) {
        EXPECT_STREQ(e.what(), "Fail-fast: Map modified for MapIterator");
    }
}

TEST_F(MapIteratorTest, EmptyMapsHaveNoCurrentEntry) {
    IntMap unallocated(pool);
    EXPECT_FALSE(unallocated.iterator().hasCurrent());
    // Unlike the map above, this one has held an entry, so the iterator must pass over a freed
    // slot to find that nothing is left.
    IntMap emptied(pool);
    emptied.put(1, 1);
    emptied.remove(1);
    EXPECT_FALSE(emptied.iterator().hasCurrent());
}

TEST_F(MapIteratorTest, WalkStartsAtTheFirstOccupiedSlot) {
    IntMap m(pool);
    for (int k : {10, 20, 30, 40})
        m.put(k, k);
    // Frees the two leading slots. The iterator has to skip them while it is being made, so it
    // already stands on 30 before any advance.
    m.remove(10);
    m.remove(20);
    auto it = m.iterator();
    ASSERT_TRUE(it.hasCurrent());
    EXPECT_EQ(it.currentKey(), 30);
    EXPECT_EQ(it.currentEntry()->fValue, 30);
}

TEST_F(MapIteratorTest, RemovingEveryEntryThroughTheIteratorEmptiesTheMap) {
    IntMap m(pool);
    for (int k = 0; k < 50; ++k)
        m.put(k, k);
    int visited = 0;
    // Removing frees the slot under the iterator, and the advance then continues from that slot.
    // Exactly 50 visits show that no entry is skipped or seen twice.
    for (auto it = m.iterator(); it.hasCurrent(); it.advance()) {
        it.remove();
        ++visited;
    }
    EXPECT_EQ(visited, 50);
    EXPECT_TRUE(m.isEmpty());
}

// Each change behind the iterator's back makes the next advance throw; the current entry can still be
// read after the change.
TEST_F(MapIteratorTest, ChangesBehindTheIteratorThrowAtTheNextAdvance) {
    struct Case {
        const char* name;
        int fill;
        std::function<void(IntMap&)> change;
    };
    const std::vector<Case> cases = {
        {"remove of a visited key", 10, [](IntMap& m) { m.remove(0); }},
        {"remove of an unvisited key", 10, [](IntMap& m) { m.remove(7); }},
        {"put of a new key", 10, [](IntMap& m) { m.put(100, 100); }},
        {"swap", 10, [](IntMap& m) { m.swap(3, 33); }},
        {"removeAll", 10, [](IntMap& m) { m.removeAll(); }},
        {"regrowing put of a present key", 28, [](IntMap& m) { m.put(1, 1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IntMap m(pool);
        for (int k = 0; k < c.fill; ++k)
            m.put(k, k);
        auto it = m.iterator();
        // Puts the iterator on key 1, so key 0 counts as visited and key 7 does not.
        it.advance();
        c.change(m);
        CG::AssertionRecorder rec; // after removeAll the current slot is free, which is reported
        (void)it.currentValue();
        expectFailFast([&] { it.advance(); });
    }
}

TEST_F(MapIteratorTest, ReplacingAValueDuringAWalkIsAllowed) {
    IntMap m(pool);
    for (int k = 0; k < 5; ++k)
        m.put(k, k);
    std::vector<int> values;
    for (auto it = m.iterator(); it.hasCurrent(); it.advance()) {
        // A put on a present key is no change to the walk here, and the iterator reads the live
        // entry. For key 3 the put stores 30, the reference adds 1, and currentValue answers 31.
        m.put(it.currentKey(), it.currentValue() * 10);
        m.getValueRef(it.currentKey()) += 1;
        values.push_back(it.currentValue());
    }
    EXPECT_EQ(values, (std::vector<int>{1, 11, 21, 31, 41}));
}

TEST_F(MapIteratorTest, RemovalThroughOneIteratorFailsTheOther) {
    IntMap m(pool);
    for (int k = 0; k < 4; ++k)
        m.put(k, k);
    auto first = m.iterator();
    auto second = m.iterator();
    // The iterator that removes accepts its own change and moves on to key 1. The second one was
    // made before the removal, so both its advance and its remove throw.
    first.remove();
    first.advance();
    EXPECT_EQ(first.currentKey(), 1);
    expectFailFast([&] { second.advance(); });
    expectFailFast([&] { second.remove(); });
}

TEST_F(MapIteratorTest, RefilledMapIsWalkedInTheNewPutOrder) {
    IntMap m(pool);
    for (int k = 0; k < 10; ++k)
        m.put(k, k);
    // After this the map fills from the start again. Key 7 was in the first fill too, but comes
    // second now because only the new puts count.
    m.removeAll();
    for (int k : {42, 7, 19})
        m.put(k, k);
    EXPECT_EQ(keysOf(m), (std::vector<int>{42, 7, 19}));
}

TEST_F(MapIteratorTest, NullMapIsReportedAndWalksAsEmpty) {
    // Must exist before the iterator is made, as the constructor itself makes the report.
    CG::AssertionRecorder rec;
    CG::MapIterator<int, int> it(nullptr);
    EXPECT_TRUE(rec.contains(kIteratorFile, 36, "ConstMapIterator requires a non-NULL map pointer"));
    EXPECT_FALSE(it.hasCurrent());
    it.advance();
    it.remove();
    EXPECT_FALSE(it.hasCurrent());
}

TEST_F(MapIteratorTest, NoCurrentEntryIsReportedAndAnsweredSafely) {
    const std::string text = "ConstMapIterator has no current entry";
    IntMap unallocated(pool); // no slot array at all
    IntMap m(pool);
    m.put(1, 10);
    m.put(2, 20);
    for (IntMap* map : {&unallocated, &m}) {
        CG::AssertionRecorder rec;
        auto it = map->iterator();
        while (it.hasCurrent())
            it.advance();
        EXPECT_EQ(it.currentKey(), 0);
        EXPECT_EQ(it.currentValue(), 0);
        EXPECT_EQ(it.currentEntry(), nullptr);
        // One report for each of the three reads above; hasCurrent and advance at the end of the
        // walk add none.
        EXPECT_EQ(rec.size(), 3u);
        EXPECT_TRUE(rec.contains(kIteratorFile, 52, text));
    }

    // After a removal through the iterator its slot is free until the next advance.
    CG::AssertionRecorder rec;
    // The loop above only read the map, so both entries are still there and the iterator starts on
    // key 1.
    auto it = m.iterator();
    it.remove();
    EXPECT_EQ(it.currentEntry(), nullptr);
    it.remove();
    EXPECT_TRUE(rec.contains(kIteratorFile, 84, "MapIterator::remove requires a current entry"));
    EXPECT_EQ(m.size(), 1);
    it.advance();
    EXPECT_EQ(it.currentKey(), 2);
}

TEST_F(MapIteratorTest, RangeLoopsYieldKeysValuesOrEntries) {
    IntMap m(pool);
    for (int k : {5, 3, 8})
        m.put(k, k * 2);
    std::vector<int> keys, values;
    for (int k : m.keys())
        keys.push_back(k);
    for (int v : m.values())
        values.push_back(v);
    EXPECT_EQ(keys, (std::vector<int>{5, 3, 8}));
    EXPECT_EQ(values, (std::vector<int>{10, 6, 16}));
    // The loop variable refers to the entry in the map, so the write is kept: key 3 holds 6 and
    // ends at 6 + 3 = 9.
    for (auto& e : m.entries())
        e.fValue += e.fKey;
    EXPECT_EQ(m.get(3), 9);

    CG::IdSet<int> s(pool);
    // The second put of 4 adds nothing, and 4 keeps its first place.
    for (int k : {4, 1, 4, 9})
        s.put(k);
    std::vector<int> elements;
    for (int e : s.elements())
        elements.push_back(e);
    EXPECT_EQ(elements, (std::vector<int>{4, 1, 9}));

    IntMap empty(pool);
    for (int k : empty.keys())
        ADD_FAILURE() << k;

    // The first pass puts the new key 105, so the exception comes from the loop's own step to the
    // next key.
    expectFailFast([&] {
        for (int k : m.keys())
            m.put(k + 100, 0);
    });
}

} // namespace
