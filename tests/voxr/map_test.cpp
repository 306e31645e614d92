// The pool hash map: allocation and growth, slot reuse, ordering, copying and the lifetime of keys and
// values that have destructors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "voxr/base/assert.hpp"
#include "voxr/base/exception.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/base/primes.hpp"
#include "voxr/util_prim/comparator.hpp"
#include "voxr/util_prim/map/map.hpp"

namespace {

struct Obj {
    long fPad;
};

struct MapTest : ::testing::Test {
    MemPool* pool = mempool_create("map-test");
    std::vector<Obj> objs = std::vector<Obj>(4096);
    ~MapTest() override { mempool_destroy(pool); }

    Obj* key(int i) { return &objs[static_cast<size_t>(i)]; }

    template <class M> std::vector<int> walkValues(M& aMap) {
        std::vector<int> out;
        for (auto it = aMap.iterator(); it.hasCurrent(); it.advance())
            out.push_back(it.currentValue());
        return out;
    }
};

using ObjMap = CG::IdMap<Obj*, int>;

TEST_F(MapTest, NewMapAnswersAsEmptyAndAllocatesNothing) {
    ObjMap m(pool);
    int out = 7;
    EXPECT_EQ(m.size(), 0);
    EXPECT_TRUE(m.isEmpty());
    EXPECT_FALSE(m.containsKey(key(0)));
    EXPECT_EQ(m.get(key(0)), 0);
    EXPECT_FALSE(m.get(key(0), out));
    EXPECT_EQ(out, 7);
    EXPECT_EQ(m.getEntry(key(0)), nullptr);
    EXPECT_FALSE(m.remove(key(0)));
    EXPECT_FALSE(m.iterator().hasCurrent());
    EXPECT_EQ(m.pool(), pool);
    EXPECT_EQ(m.numBuckets(), 1);
    EXPECT_EQ(m.entriesCapacity(), 32);
    EXPECT_EQ(m.getModificationCounter(), 0);

    m.removeAll();
    EXPECT_FALSE(m.isAllocated());
    EXPECT_EQ(m.getModificationCounter(), 1);
    EXPECT_EQ(mempool_live_blocks(pool), 0u);
}

TEST_F(MapTest, FirstPutAllocatesPrimeBucketsAndTheSlotArray) {
    ObjMap m(pool);
    EXPECT_TRUE(m.put(key(0), 10));
    EXPECT_EQ(m.numBuckets(), CG::Primes::nextPrime(32));
    EXPECT_EQ(m.numBuckets(), 37);
    EXPECT_EQ(m.entriesCapacity(), 32);
    EXPECT_EQ(m.getModificationCounter(), 1);
    EXPECT_EQ(mempool_live_blocks(pool), 2u);

    CG::IdMap<Obj*, int> big(pool, 8);
    big.put(key(0), 1);
    EXPECT_EQ(big.numBuckets(), CG::Primes::nextPrime(256));
    EXPECT_EQ(big.entriesCapacity(), 256);
}

// A map reserved for N entries takes all N without regrowing (its table is made once, at the first
// put), iterates them in insertion order, and a reserve that comes too late, or asks for no more than the
// map has room for, changes nothing.
TEST_F(MapTest, ReservedMapTakesItsEntriesWithoutRegrowing) {
    struct Case {
        int reserve;
        int fill;
        int putsBefore; // puts made before the reserve
        int log2;       // the size exponent afterwards
    } cases[] = {
        {0, 10, 0, 5},       {24, 24, 0, 5},   {25, 25, 0, 6},  {1000, 1000, 0, 11},
        {3000, 3000, 0, 12}, {3072, 3072, 0, 12}, {3073, 3073, 0, 13}, {1000, 29, 1, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "reserve " << c.reserve << " fill " << c.fill);
        ObjMap m(pool);
        for (int i = 0; i < c.putsBefore; ++i)
            m.put(key(i), i);
        m.reserve(c.reserve);
        const int buckets = c.putsBefore ? m.numBuckets() : CG::Primes::nextPrime(1 << m.log2Size());
        std::vector<int> order;
        for (int i = 0; i < c.fill; ++i) {
            const int k = (i * 11) % c.fill; // every key once, out of order
            order.push_back(k);
            m.put(key(k), k);
            if (i < c.fill - 1 || c.putsBefore == 0) {
                EXPECT_EQ(m.numBuckets(), buckets);
            }
        }
        EXPECT_EQ(m.log2Size(), c.log2);
        EXPECT_EQ(m.size(), c.fill);
        EXPECT_EQ(walkValues(m), order);
        for (int k = 0; k < c.fill; ++k)
            EXPECT_EQ(m.get(key(k)), k);
    }
}

// growTo on a map that has its table: filling it to the size asked for regrows it no more, and every
// step (the puts and removals before, the fill after, removals and puts after that) leaves the same
// iteration order and lookups as the same steps without growTo. A table with free slots is left as it is.
TEST_F(MapTest, GrownMapKeepsTheOrderOfOneGrownPutByPut) {
    struct Case {
        int putsBefore;
        int removedBefore; // of the first keys, after the puts
        int growTo;
        int fill; // keys put after growTo
        int removedAfter;
        bool grows; // whether growTo made a table of its own
    } cases[] = {
        {10, 0, 1000, 990, 0, true},  {10, 0, 1000, 990, 50, true}, {30, 0, 20, 10, 0, false},
        {10, 3, 1000, 990, 0, false}, {10, 0, 3072, 3062, 7, true}, {0, 0, 500, 500, 0, true},
        {27, 0, 28, 1, 0, true},      {10, 0, 0, 5, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "before " << c.putsBefore << " growTo " << c.growTo);
        ObjMap grown(pool), plain(pool);
        auto both = [&](auto aStep) {
            aStep(grown);
            aStep(plain);
        };
        int next = 0;
        for (; next < c.putsBefore; ++next)
            both([&](ObjMap& m) { m.put(key(next), next); });
        for (int i = 0; i < c.removedBefore; ++i)
            both([&](ObjMap& m) { m.remove(key(i)); });
        const int bucketsBefore = grown.numBuckets();
        grown.growTo(c.growTo);
        EXPECT_EQ(grown.numBuckets() != bucketsBefore && c.putsBefore > 0, c.grows && c.putsBefore > 0);
        const int buckets = c.putsBefore ? grown.numBuckets() : CG::Primes::nextPrime(1 << grown.log2Size());
        for (int i = 0; i < c.fill; ++i, ++next) {
            both([&](ObjMap& m) { m.put(key(next), next); });
            if (c.grows) {
                EXPECT_EQ(grown.numBuckets(), buckets);
            }
        }
        for (int i = 0; i < c.removedAfter; ++i)
            both([&](ObjMap& m) { m.remove(key(next - 1 - 3 * i)); });
        for (int i = 0; i < c.removedAfter + 40; ++i, ++next)
            both([&](ObjMap& m) { m.put(key(next), next); });
        EXPECT_EQ(walkValues(grown), walkValues(plain));
        EXPECT_EQ(grown.size(), plain.size());
        for (int k = 0; k < next; ++k)
            EXPECT_EQ(grown.get(key(k)), plain.get(key(k)));
    }
}

TEST_F(MapTest, PutOfPresentKeyReplacesWithoutCountingAModification) {
    ObjMap m(pool);
    m.put(key(1), 10);
    int old = 0;
    EXPECT_FALSE(m.put(key(1), 20, &old));
    EXPECT_EQ(old, 10);
    EXPECT_FALSE(m.put(key(1), 30));
    EXPECT_EQ(m.get(key(1)), 30);
    EXPECT_EQ(m.size(), 1);
    EXPECT_EQ(m.getModificationCounter(), 1);
}

// With 37 buckets, the put that finds 28 entries regrows first (4 * 28 >= 3 * 37), new key or not.
TEST_F(MapTest, PutFindingTwentyEightEntriesRegrowsFirst) {
    for (bool newKey : {true, false}) {
        SCOPED_TRACE(newKey);
        ObjMap m(pool);
        for (int i = 0; i < 28; ++i)
            m.put(key(i), i);
        EXPECT_EQ(m.numBuckets(), 37);
        const int before = m.getModificationCounter();
        EXPECT_EQ(m.put(newKey ? key(100) : key(5), 500), newKey);
        EXPECT_EQ(m.numBuckets(), CG::Primes::nextPrime(64));
        EXPECT_EQ(m.log2Size(), 6);
        // The regrowth re-puts every entry, which counts as changes even for a replacing put.
        EXPECT_EQ(m.getModificationCounter(), before + 28 + (newKey ? 1 : 0));
        EXPECT_EQ(m.size(), newKey ? 29 : 28);
        for (int i = 0; i < 28; ++i)
            EXPECT_EQ(m.get(key(i)), i == 5 && !newKey ? 500 : i);
    }
}

TEST_F(MapTest, IterationFollowsInsertionOrderThroughRegrowthAndSlotDoubling) {
    std::vector<int> order(3000);
    for (int i = 0; i < 3000; ++i)
        order[static_cast<size_t>(i)] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(42));

    ObjMap m(pool);
    for (int i : order)
        EXPECT_TRUE(m.put(key(i), i));
    EXPECT_EQ(m.size(), 3000);
    EXPECT_GT(m.numBuckets(), 4000); // load stays at or below three quarters
    EXPECT_GE(m.entriesCapacity(), 3000);
    EXPECT_EQ(walkValues(m), order);
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ(m.get(key(i)), i);
}

TEST_F(MapTest, RegrowthCompactsLiveEntriesInSlotOrder) {
    ObjMap m(pool);
    for (int i = 0; i < 20; ++i)
        m.put(key(i), i);
    for (int i = 0; i < 20; i += 2)
        m.remove(key(i));
    for (int i = 100; i < 118; ++i) // ten into freed slots, eight into new ones
        m.put(key(i), i);
    ASSERT_EQ(m.size(), 28);
    ASSERT_EQ(m.numBuckets(), 37);
    std::vector<int> expected = walkValues(m);
    m.put(key(200), 200);
    ASSERT_GT(m.numBuckets(), 37);
    expected.push_back(200);
    EXPECT_EQ(walkValues(m), expected);
    EXPECT_EQ(m.entriesUsed(), m.size()); // moved to slots 0 .. size-1
}

TEST_F(MapTest, RemovedSlotsAreReusedMostRecentFirst) {
    ObjMap m(pool);
    for (int i = 0; i < 4; ++i)
        m.put(key(i), i);
    EXPECT_TRUE(m.remove(key(1)));
    EXPECT_FALSE(m.containsKey(key(1)));
    EXPECT_EQ(m.size(), 3);
    m.put(key(10), 10);
    EXPECT_EQ(walkValues(m), (std::vector<int>{0, 10, 2, 3}));

    m.remove(key(0));
    m.remove(key(3));
    m.put(key(11), 11); // takes slot 3, the last one freed
    m.put(key(12), 12); // then slot 0
    EXPECT_EQ(walkValues(m), (std::vector<int>{12, 10, 2, 11}));
    EXPECT_EQ(m.entriesUsed(), 4);
}

TEST_F(MapTest, RemoveReportsOldValueAndUnlinksFromMidChain) {
    // Integer keys 0, 37 and 74 share bucket 0 of a 37-bucket table.
    CG::IdMap<int, int> m(pool);
    for (int k : {0, 37, 74})
        m.put(k, k + 1);
    int old = 0;
    const int before = m.getModificationCounter();
    EXPECT_TRUE(m.remove(37, &old));
    EXPECT_EQ(old, 38);
    EXPECT_EQ(m.getModificationCounter(), before + 1);
    EXPECT_EQ(m.get(0), 1);
    EXPECT_EQ(m.get(74), 75);
    EXPECT_FALSE(m.remove(37, &old));
    EXPECT_EQ(m.getModificationCounter(), before + 1);
    EXPECT_TRUE(m.remove(0));
    EXPECT_TRUE(m.remove(74));
    EXPECT_TRUE(m.isEmpty());
    m.put(37, 1);
    EXPECT_EQ(m.get(37), 1);
}

TEST_F(MapTest, RemoveAllKeepsTheTableAndRefillsFromSlotZero) {
    ObjMap m(pool);
    for (int i = 0; i < 40; ++i)
        m.put(key(i), i);
    const int buckets = m.numBuckets();
    const int capacity = m.entriesCapacity();
    const auto blocks = mempool_live_blocks(pool);
    const int before = m.getModificationCounter();
    m.removeAll();
    EXPECT_EQ(m.getModificationCounter(), before + 1);
    EXPECT_TRUE(m.isEmpty());
    EXPECT_FALSE(m.containsKey(key(3)));
    EXPECT_FALSE(m.iterator().hasCurrent());
    EXPECT_EQ(m.numBuckets(), buckets);
    EXPECT_EQ(m.entriesCapacity(), capacity);
    EXPECT_EQ(mempool_live_blocks(pool), blocks);

    for (int i : {7, 3, 9})
        m.put(key(i), i);
    EXPECT_EQ(walkValues(m), (std::vector<int>{7, 3, 9}));
}

TEST_F(MapTest, SwapReturnsThePreviousValueAndCountsAModification) {
    ObjMap m(pool);
    EXPECT_EQ(m.swap(key(1), 5), 0); // absent: inserted
    EXPECT_EQ(m.get(key(1)), 5);
    EXPECT_EQ(m.getModificationCounter(), 1);
    EXPECT_EQ(m.swap(key(1), 6), 5);
    EXPECT_EQ(m.get(key(1)), 6);
    EXPECT_EQ(m.getModificationCounter(), 2);
    EXPECT_EQ(m.size(), 1);
}

TEST_F(MapTest, CopyIsIndependentAndKeepsOrderPoolAndExponent) {
    ObjMap m(pool);
    for (int i = 0; i < 100; ++i)
        m.put(key(i), i);
    for (int i = 0; i < 100; i += 3)
        m.remove(key(i));
    m.put(key(500), 500); // into a freed slot
    const auto order = walkValues(m);

    ObjMap copy(m);
    EXPECT_EQ(copy.pool(), pool);
    EXPECT_EQ(copy.log2Size(), m.log2Size());
    EXPECT_EQ(copy.size(), m.size());
    EXPECT_EQ(walkValues(copy), order);

    copy.put(key(1), -1);
    copy.remove(key(2));
    EXPECT_EQ(m.get(key(1)), 1);
    EXPECT_TRUE(m.containsKey(key(2)));

    ObjMap empty(pool);
    ObjMap emptyCopy(empty);
    EXPECT_FALSE(emptyCopy.isAllocated());
}

TEST_F(MapTest, GetValueRefOfPresentKeyWritesThrough) {
    ObjMap m(pool);
    m.put(key(1), 1);
    m.getValueRef(key(1)) += 41;
    EXPECT_EQ(m.get(key(1)), 42);
}

TEST_F(MapTest, GetValueRefOfAbsentKeyIsReportedAndLeavesTheTableAlone) {
    ObjMap m(pool);
    CG::AssertionRecorder rec;
    int& absent = m.getValueRef(key(1)); // unallocated map
    EXPECT_EQ(absent, 0);
    absent = 99;
    m.put(key(2), 2);
    int& again = m.getValueRef(key(1));
    EXPECT_EQ(again, 0); // a fresh dummy each time
    EXPECT_EQ(m.size(), 1);
    EXPECT_EQ(m.get(key(2)), 2);
    EXPECT_EQ(rec.size(), 2u);
    EXPECT_TRUE(rec.contains("voxr/export/include/voxr/util_prim/map/map", 140,
                             "getValueRef requires a key present in the map"));
}

TEST_F(MapTest, IntegerAndWideKeysHashByTheirLowBits) {
    CG::IdMap<int, int> ints(pool);
    for (int k : {-1, 0, 1, -37, 2147483647, -2147483647 - 1})
        EXPECT_TRUE(ints.put(k, k / 2));
    for (int k : {-1, 0, 1, -37, 2147483647, -2147483647 - 1})
        EXPECT_EQ(ints.get(k), k / 2);

    // Same low halves: one bucket, still two keys.
    CG::IdMap<unsigned long long, int> wide(pool);
    wide.put(0x100000005ull, 1);
    wide.put(0x200000005ull, 2);
    EXPECT_EQ(wide.size(), 2);
    EXPECT_EQ(wide.get(0x100000005ull), 1);
    EXPECT_EQ(wide.get(0x200000005ull), 2);
    EXPECT_EQ(wide.get(5ull), 0);
}

enum class Colour { Red = 3, Green = -2 };

TEST(ComparatorTest, IdentityHashes) {
    const std::uintptr_t p = 0x123456789ABCDEF8ull;
    const std::uint64_t s = p >> 3;
    EXPECT_EQ(CG::IdComparator<Obj*>::hash(reinterpret_cast<Obj*>(p)),
              static_cast<unsigned>(s) ^ static_cast<unsigned>(s >> 32));
    EXPECT_EQ(CG::IdComparator<const char*>::hash(reinterpret_cast<const char*>(0x40)), 8u);
    EXPECT_EQ(CG::IdComparator<int>::hash(-1), 0xFFFFFFFFu);
    EXPECT_EQ(CG::IdComparator<unsigned>::hash(7u), 7u);
    EXPECT_EQ(CG::IdComparator<unsigned long long>::hash(0xABCD00000011ull), 0x11u);
    EXPECT_EQ(CG::IdComparator<Colour>::hash(Colour::Green), 0xFFFFFFFEu);
    EXPECT_TRUE(CG::IdComparator<Colour>::equals(Colour::Red, Colour::Red));
    EXPECT_FALSE(CG::IdComparator<Obj*>::equals(reinterpret_cast<Obj*>(8), reinterpret_cast<Obj*>(16)));
}

// Counts live instances, so a leaked or doubly destroyed key or value shows.
struct Tracked {
    static int sLive;
    int fId = 0;
    Tracked() { ++sLive; }
    explicit Tracked(int aId) : fId(aId) { ++sLive; }
    Tracked(const Tracked& aOther) : fId(aOther.fId) { ++sLive; }
    Tracked& operator=(const Tracked&) = default;
    ~Tracked() { --sLive; }
    bool operator==(const Tracked& aOther) const { return fId == aOther.fId; }
};
int Tracked::sLive = 0;

struct TrackedComparator {
    static unsigned int hash(const Tracked& aKey) { return static_cast<unsigned int>(aKey.fId); }
    static bool equals(const Tracked& aA, const Tracked& aB) { return aA == aB; }
};

TEST_F(MapTest, KeysAndValuesWithDestructorsAreReleasedExactlyOnce) {
    ASSERT_EQ(Tracked::sLive, 0);
    {
        CG::Map<Tracked, Tracked, TrackedComparator> m(pool);
        for (int i = 0; i < 30; ++i)
            m.put(Tracked(i), Tracked(i * 10));
        EXPECT_EQ(Tracked::sLive, 60);

        m.put(Tracked(3), Tracked(333)); // replace
        EXPECT_EQ(Tracked::sLive, 60);
        EXPECT_EQ(m.get(Tracked(3)).fId, 333);

        Tracked old;
        EXPECT_TRUE(m.remove(Tracked(4), &old));
        EXPECT_EQ(old.fId, 40);
        EXPECT_EQ(Tracked::sLive, 58 + 1); // the removed key and value go at once; `old` is ours
        m.put(Tracked(1000), Tracked(1));  // reuses the freed slot
        EXPECT_EQ(Tracked::sLive, 61);
        EXPECT_EQ(m.swap(Tracked(1000), Tracked(2)).fId, 1);
        EXPECT_EQ(Tracked::sLive, 61);

        // Regrowth (past 28 of 37 buckets) and slot doubling (past 32, then 64) move entries.
        for (int i = 30; i < 100; ++i)
            m.put(Tracked(i), Tracked(i));
        EXPECT_EQ(Tracked::sLive, 1 + 2 * m.size());
        {
            CG::Map<Tracked, Tracked, TrackedComparator> copy(m);
            EXPECT_EQ(Tracked::sLive, 1 + 4 * m.size());
        }
        EXPECT_EQ(Tracked::sLive, 1 + 2 * m.size());

        for (auto it = m.iterator(); it.hasCurrent(); it.advance())
            if (it.currentKey().fId % 2)
                it.remove();
        EXPECT_EQ(Tracked::sLive, 1 + 2 * m.size());
        m.removeAll();
        EXPECT_EQ(Tracked::sLive, 1);
        m.put(Tracked(1), Tracked(1));
        m.put(Tracked(2), Tracked(2));
        EXPECT_EQ(Tracked::sLive, 5);
    }
    EXPECT_EQ(Tracked::sLive, 0);
}

// A value whose copy removes an entry of the map being copied, as a misbehaving client would.
struct Meddler {
    static CG::IdMap<Obj*, Meddler>* sVictim;
    static Obj* sKey;
    int fV = 0;
    Meddler() = default;
    explicit Meddler(int aV) : fV(aV) {}
    Meddler(const Meddler& aOther) : fV(aOther.fV) {
        if (auto* victim = sVictim) {
            sVictim = nullptr;
            victim->remove(sKey);
        }
    }
    Meddler& operator=(const Meddler&) = default;
};
CG::IdMap<Obj*, Meddler>* Meddler::sVictim = nullptr;
Obj* Meddler::sKey = nullptr;

TEST_F(MapTest, CopyOfAMapChangedDuringTheCopyThrows) {
    CG::IdMap<Obj*, Meddler> m(pool);
    for (int i = 0; i < 3; ++i)
        m.put(key(i), Meddler(i));
    Meddler::sVictim = &m;
    Meddler::sKey = key(2);
    try {
        CG::IdMap<Obj*, Meddler> copy(m);
        FAIL() << "no exception";
    } catch (const CG::KRAV_Exception& e) {
        EXPECT_STREQ(e.what(), "Fail-fast: Map modified for MapIterator");
    }
    Meddler::sVictim = nullptr;
    EXPECT_EQ(m.size(), 2);
}

} // namespace

namespace {

// A table in a block of the caller's: the map answers as one that reserved the same count, through
// removals and regrowth, and never gives the block back; what it made after regrowing it does give back.
TEST_F(MapTest, AdoptedTableAnswersAsAReservedOneAndIsLeftToItsOwner) {
    struct Case {
        int count; // adopted for
        int fill;  // keys put
        int removed;
    } cases[] = {{1, 1, 0}, {1, 40, 0}, {24, 24, 5}, {25, 300, 20}, {100, 100, 0}, {3, 1000, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "count " << c.count << " fill " << c.fill);
        const unsigned long long liveBefore = mempool_live_blocks(pool);
        void* block = mempool_alloc_fast(pool, ObjMap::storageBytes(2, c.count));
        MemPool* other = mempool_create("map-test-plain"); // the plain map's blocks are not counted
        {
            ObjMap adopted(pool, 2), plain(other, 2);
            adopted.adoptStorage(block, c.count);
            plain.reserve(c.count);
            EXPECT_EQ(adopted.log2Size(), plain.log2Size());
            EXPECT_EQ(mempool_live_blocks(pool), liveBefore + 1);
            auto both = [&](auto aStep) {
                aStep(adopted);
                aStep(plain);
            };
            for (int i = 0; i < c.fill; ++i) {
                const int k = (i * 7) % c.fill;
                both([&](ObjMap& m) { m.put(key(k), k); });
            }
            if (c.fill <= c.count) {
                EXPECT_EQ(mempool_live_blocks(pool), liveBefore + 1); // nothing of its own yet
            }
            for (int i = 0; i < c.removed; ++i)
                both([&](ObjMap& m) { m.remove(key(3 * i)); });
            for (int i = 0; i < c.removed / 2; ++i)
                both([&](ObjMap& m) { m.put(key(3 * i), -i); });
            EXPECT_EQ(walkValues(adopted), walkValues(plain));
            EXPECT_EQ(adopted.numBuckets(), plain.numBuckets());
            for (int k = 0; k < c.fill; ++k)
                EXPECT_EQ(adopted.get(key(k)), plain.get(key(k)));
        }
        EXPECT_EQ(mempool_live_blocks(pool), liveBefore + 1); // only the caller's block is left
        mempool_destroy(other);
        mempool_recycle(block);
        EXPECT_EQ(mempool_live_blocks(pool), liveBefore);
    }
}

} // namespace
