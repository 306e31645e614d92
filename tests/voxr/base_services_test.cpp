// Pools, assertion reports, the exception and the other shared services of the IR library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <random>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/exception.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/base/primes.hpp"

#include "../../voxr/src/base/ctxinternals.hpp"
#include "../../voxr/src/base/mempoolhome.hpp"

namespace {

struct PoolTest : ::testing::Test {
    MemPool* pool = mempool_create("test");
    ~PoolTest() override { mempool_destroy(pool); }
};

TEST_F(PoolTest, BlocksAreAlignedWritableAndFindTheirPool) {
    MemPool* other = mempool_create("other");
    std::vector<void*> blocks;
    for (unsigned long long bytes : {1ull, 7ull, 8ull, 16ull, 17ull, 100ull, 1024ull, 1025ull, 70000ull}) {
        void* b = mempool_alloc_fast(pool, bytes);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b) % 16, 0u) << bytes;
        std::memset(b, 0xab, bytes);
        EXPECT_EQ(mempool_of(b), pool);
        blocks.push_back(b);
    }
    void* b = mempool_alloc_fast(other, 24);
    EXPECT_EQ(mempool_of(b), other);
    // Writing every block fully must not have damaged any neighbour's header.
    for (void* x : blocks)
        EXPECT_EQ(mempool_of(x), pool);
    mempool_destroy(other);
}

TEST_F(PoolTest, RecycledSmallBlockIsReusedAndAccountingFollows) {
    void* a = mempool_alloc_fast(pool, 40);
    void* b = mempool_alloc_fast(pool, 5000);
    EXPECT_EQ(mempool_live_blocks(pool), 2u);
    EXPECT_GE(mempool_total(pool), 5040u);
    mempool_recycle(a);
    mempool_recycle(b);
    EXPECT_EQ(mempool_live_blocks(pool), 0u);
    EXPECT_EQ(mempool_total(pool), 0u);
    EXPECT_GE(mempool_peak(pool), 5040u);
    EXPECT_EQ(mempool_alloc_fast(pool, 33), a); // same size class, first on its free list
}

// A block's bytes hold at least what was asked for; the pool holds at least every block it handed out.
TEST_F(PoolTest, BlockBytesCoverTheRequestAndThePoolHoldsThemAll) {
    const unsigned long long sizes[] = {1, 15, 16, 17, 100, 1023, 1024, 1025, 70000};
    unsigned long long sum = 0;
    for (unsigned long long bytes : sizes) {
        void* b = mempool_alloc_fast(pool, bytes);
        EXPECT_GE(mempool_block_bytes(b), bytes) << bytes;
        sum += mempool_block_bytes(b);
    }
    EXPECT_GE(mempool_held_bytes(pool), sum);
    EXPECT_GE(sum, mempool_total(pool));
    EXPECT_EQ(mempool_block_bytes(nullptr), 0u);
    mempool_reset(pool);
    EXPECT_EQ(mempool_held_bytes(pool), 0u);
}

// A pool that holds little takes little from the system (there is a pool for every function's graph),
// and one that holds much takes it in few large chunks.
TEST_F(PoolTest, HeldBytesFollowWhatThePoolHolds) {
    struct Case {
        unsigned long long fBytes;
        int fCount;
    };
    const Case cases[] = {{16, 1}, {100, 3}, {1024, 1}, {48, 40}, {160, 10000}, {1000, 500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fBytes * 1000 + static_cast<unsigned long long>(c.fCount));
        MemPool* p = mempool_create("held");
        unsigned long long blocks = 0;
        for (int i = 0; i < c.fCount; ++i) {
            void* b = mempool_alloc_fast(p, c.fBytes);
            std::memset(b, 0xab, c.fBytes);
            blocks += mempool_block_bytes(b);
        }
        EXPECT_GE(mempool_held_bytes(p), blocks);
        EXPECT_LE(mempool_held_bytes(p), 2 * blocks + 4096) << "at most twice what is in use, and a little";
        mempool_destroy(p);
    }
}

// As a pool grows block by block, the room it has taken and not carved yet stays a fraction of what it
// holds: the graph of a small function ends a little past some chunk, and the one after it stood idle.
TEST_F(PoolTest, HeldBytesStayNearWhatThePoolHoldsAsItGrows) {
    struct Case {
        bool fSized;
        unsigned long long fBytes;
    };
    const Case cases[] = {{true, 72}, {true, 80}, {false, 16}, {false, 100}, {false, 48}, {true, 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fBytes);
        MemPool* p = mempool_create("growing");
        unsigned long long blocks = 0;
        while (blocks < (256u << 10)) {
            void* b = c.fSized ? mempool_alloc_sized(p, c.fBytes) : mempool_alloc_fast(p, c.fBytes);
            blocks += c.fSized ? mempool_sized_block_bytes(c.fBytes) : mempool_block_bytes(b);
            const unsigned long long held = mempool_held_bytes(p);
            ASSERT_LE(held, blocks + blocks / 2 + 2048) << "at " << blocks << " bytes in blocks";
        }
        mempool_destroy(p);
    }
}

TEST_F(PoolTest, NullRecycleIsIgnored) {
    mempool_recycle(nullptr);
    EXPECT_EQ(mempool_live_blocks(pool), 0u);
}

TEST_F(PoolTest, AllOnesRequestFailsLoudlyInsteadOfReturningAShortBlock) {
    CG::AssertionRecorder rec;
    EXPECT_THROW(mempool_alloc_fast(pool, ~0ull), std::bad_alloc);
    EXPECT_EQ(rec.size(), 1u);
    EXPECT_EQ(mempool_live_blocks(pool), 0u);
}

TEST_F(PoolTest, DoubleRecycleIsReportedNotCorrupting) {
    CG::AssertionRecorder rec;
    void* a = mempool_alloc_fast(pool, 64);
    mempool_recycle(a);
    mempool_recycle(a);
    EXPECT_EQ(rec.size(), 1u);
    void* x = mempool_alloc_fast(pool, 64);
    void* y = mempool_alloc_fast(pool, 64);
    EXPECT_NE(x, y); // the free list holds the block once
}

// Sized blocks (nodes, edges) have no header and share the chunks with ordinary blocks: neither kind
// may overlap the other or leave an ordinary block misaligned, and the accounting counts each as it is.
TEST_F(PoolTest, SizedBlocksShareChunksWithOrdinaryOnes) {
    struct Case {
        bool fSized;
        unsigned long long fBytes;
    };
    const Case cases[] = {{true, 8},   {false, 16},  {true, 24},   {true, 120},   {false, 1},   {true, 112},
                          {false, 40}, {true, 17},   {true, 1024}, {false, 100},  {true, 1500}, {true, 48},
                          {false, 8},  {true, 1000}, {true, 8},    {false, 70000}};
    struct Made {
        Case fCase;
        char* fBlock;
    };
    std::vector<Made> made;
    unsigned long long used = 0;
    for (int round = 0; round < 40; ++round)
        for (const Case& c : cases) {
            char* b = static_cast<char*>(c.fSized ? mempool_alloc_sized(pool, c.fBytes)
                                                  : mempool_alloc_fast(pool, c.fBytes));
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b) % (c.fSized ? 8 : 16), 0u) << c.fBytes;
            std::memset(b, static_cast<int>(made.size() & 0x7f), c.fBytes);
            used += c.fSized ? mempool_sized_block_bytes(c.fBytes) : mempool_block_bytes(b);
            made.push_back({c, b});
        }
    EXPECT_EQ(mempool_used_bytes(pool), used);
    EXPECT_GE(mempool_held_bytes(pool), used);
    for (std::size_t i = 0; i < made.size(); ++i) {
        const Made& m = made[i];
        const auto fill = static_cast<char>(i & 0x7f);
        for (unsigned long long k = 0; k < m.fCase.fBytes; ++k)
            ASSERT_EQ(m.fBlock[k], fill) << "block " << i << " overwritten at " << k;
        if (!m.fCase.fSized) {
            EXPECT_EQ(mempool_of(m.fBlock), pool) << "header of block " << i;
        }
    }
    CG::AssertionRecorder rec;
    for (const Made& m : made)
        if (m.fCase.fSized)
            mempool_recycle_sized(pool, m.fBlock, m.fCase.fBytes);
        else
            mempool_recycle(m.fBlock);
    EXPECT_EQ(rec.size(), 0u);
    EXPECT_EQ(mempool_live_blocks(pool), 0u);
    EXPECT_EQ(mempool_total(pool), 0u);
    EXPECT_EQ(mempool_used_bytes(pool), 0u);
}

// A pool's counts of blocks are 32 bits in its record and carry into its rare part: crossing that edge
// either way, by ordinary, large and sized blocks, leaves the counts and the used bytes exact.
TEST(PoolCounts, CarryPastThirtyTwoBitsBothWays) {
    struct Case {
        const char* fWhat;
        unsigned long long fLive, fHeaded;
    };
    const Case cases[] = {
        {"below the edge", (1ull << 32) - 2, (1ull << 32) - 2},
        {"on the edge", 1ull << 32, 1ull << 32},
        {"far above", (5ull << 32) + 1, 3ull << 32},
        {"only the live count crosses", (1ull << 32) - 1, 7},
        {"only the count of headed blocks crosses", (3ull << 32) + 5, (1ull << 32) - 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fWhat);
        MemPool* p = mempool_create("counts");
        mempool_preset_counts_for_test(p, c.fLive, c.fHeaded);
        std::vector<void*> ordinary;
        std::vector<void*> sized;
        for (unsigned long long n : {16ull, 24ull, 5000ull, 200000ull})
            ordinary.push_back(mempool_alloc_fast(p, n));
        for (int i = 0; i < 3; ++i)
            sized.push_back(mempool_alloc_sized(p, 40));
        unsigned long long bytes = 0;
        for (void* b : ordinary)
            bytes += mempool_block_bytes(b);
        EXPECT_EQ(mempool_live_blocks(p), c.fLive + 7);
        EXPECT_EQ(mempool_used_bytes(p), c.fHeaded * 16 + bytes + 3 * mempool_sized_block_bytes(40));
        for (void* b : ordinary)
            mempool_recycle(b);
        for (void* b : sized)
            mempool_recycle_sized(p, b, 40);
        EXPECT_EQ(mempool_live_blocks(p), c.fLive);
        EXPECT_EQ(mempool_used_bytes(p), c.fHeaded * 16);
        mempool_reset(p);
        EXPECT_EQ(mempool_live_blocks(p), 0u);
        EXPECT_EQ(mempool_used_bytes(p), 0u);
        mempool_destroy(p);
    }
}

// A pool's owner (its tally and its cache) is set in either order, changed, and taken away: each way
// the tally sums its pools' bytes and the cache receives what the pool gives back.
TEST(PoolOwner, TallyAndCacheSetInAnyOrderAndChanged) {
    if (kMempoolSanitized)
        GTEST_SKIP() << "sanitized builds keep nothing";
    enum Step { Tally1, Tally2, NoTally, Cache, BothTally1AndCache };
    const std::vector<std::vector<Step>> orders = {
        {Tally1},         {Cache},          {Tally1, Cache}, {Cache, Tally1},
        {Tally1, Tally2}, {Cache, Tally1, Tally2}, {Tally1, Cache, NoTally},
        {BothTally1AndCache}, {Tally2, BothTally1AndCache}, {BothTally1AndCache, Tally2}, {BothTally1AndCache, NoTally},
    };
    for (const auto& order : orders) {
        SCOPED_TRACE(::testing::PrintToString(order));
        MemPoolTally t1, t2;
        MemPoolCache* cache = mempool_cache_create(64ull << 20);
        // A second pool of the same owner, made first, so that the pair is found again.
        MemPool* other = mempool_create("other");
        MemPool* p = mempool_create("p");
        MemPoolTally* tally = nullptr;
        bool cached = false;
        void* early = mempool_alloc_fast(other, 100);
        for (Step s : order) {
            MemPool* both[] = {other, p};
            for (MemPool* q : both) {
                if (s == Cache)
                    mempool_set_cache(q, cache);
                else if (s == BothTally1AndCache)
                    mempool_set_tally_and_cache(q, &t1, cache);
                else
                    mempool_set_tally(q, s == Tally1 ? &t1 : s == Tally2 ? &t2 : nullptr);
            }
            if (s == Cache || s == BothTally1AndCache)
                cached = true;
            if (s != Cache)
                tally = s == Tally1 || s == BothTally1AndCache ? &t1 : s == Tally2 ? &t2 : nullptr;
        }
        void* x = mempool_alloc_fast(p, 3000);
        EXPECT_EQ(mempool_tally(p), tally);
        EXPECT_EQ(mempool_tally(other), tally);
        for (MemPoolTally* t : {&t1, &t2})
            EXPECT_EQ(t->total, t == tally ? 3008u + 112u : 0u); // rounded to 16
        mempool_recycle(x);
        mempool_recycle(early);
        mempool_destroy(p);
        if (tally)
            EXPECT_EQ(tally->total, 0u);
        EXPECT_EQ(mempool_cache_bytes(cache) > 0, cached);
        mempool_destroy(other);
        mempool_cache_destroy(cache);
    }
}

// The records pools keep of their context's tally and cache go with the context: a long run makes
// contexts at ever new addresses. A context made after, at an address given back, counts its own pools.
TEST(PoolOwner, RecordsOfAContextGoWithIt) {
    enum Order { AsMade, Reversed, Interleaved };
    for (Order order : {AsMade, Reversed, Interleaved}) {
        SCOPED_TRACE(order);
        const std::size_t before = mempool_owner_records_for_test();
        std::vector<CG_Ctx*> ctxs;
        for (int i = 0; i < 40; ++i) {
            CG_Ctx* c = cg_ctx_create();
            mempool_alloc_fast(cg_graph_pool_create(c, "graph", 1), 40);
            mempool_alloc_fast(cg_pool_create_(c, "plain", 2), 40);
            ctxs.push_back(c);
            if (order == Interleaved && i % 3 == 2) {
                cg_ctx_destroy(ctxs[i - 1]);
                ctxs[i - 1] = nullptr;
            }
        }
        EXPECT_GT(mempool_owner_records_for_test(), before);
        if (order == Reversed)
            std::reverse(ctxs.begin(), ctxs.end());
        for (CG_Ctx*& c : ctxs) {
            cg_ctx_destroy(c);
            c = nullptr;
            // Each new one likely takes an address just given back.
            CG_Ctx* again = cg_ctx_create();
            MemPool* p = cg_pool_create_(again, "again", 3);
            MemPool* g = cg_graph_pool_create(again, "again graph", 4);
            unsigned long long start = 0;
            cg_ctx_pool_stats(again, &start, nullptr);
            mempool_alloc_fast(p, 1000);
            mempool_alloc_sized(g, 40);
            unsigned long long total = 0;
            cg_ctx_pool_stats(again, &total, nullptr);
            ASSERT_EQ(total - start, 1008u + 40u);
            ASSERT_EQ(cg_pool_ctx(p), again);
            ASSERT_EQ(cg_pool_ctx(g), again);
            cg_ctx_destroy(again);
        }
        EXPECT_EQ(mempool_owner_records_for_test(), before);
    }
}

// Pools made at many places, more than are remembered per thread, and made again elsewhere, are labelled
// with the place each was made at.
TEST(PoolHome, LabelsNameThePlaceEachPoolWasMadeAt) {
    CG_Ctx* ctx = cg_ctx_create();
    const char* files[] = {"alpha.cpp", "beta.cpp", "gamma.cpp"};
    std::vector<MemPool*> pools;
    std::vector<std::string> want;
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 60; ++i) {
            const char* file = files[i % 3];
            const int line = 10 + i % 37;
            pools.push_back(i % 2 ? cg_graph_pool_create(ctx, file, line) : mempool_create_at(file, line));
            want.push_back(std::string(file) + ":" + std::to_string(line));
        }
    for (std::size_t i = 0; i < pools.size(); ++i)
        EXPECT_EQ(mempool_label(pools[i]), want[i]) << i;
    // Given back and made again at another place, a graph's record takes the new label.
    cg_pool_destroy(ctx, pools[1]);
    MemPool* again = cg_graph_pool_create(ctx, "delta.cpp", 99);
    EXPECT_STREQ(mempool_label(again), "delta.cpp:99");
    cg_pool_destroy(ctx, again);
    for (std::size_t i = 0; i < pools.size(); ++i)
        if (i % 2 == 0)
            mempool_destroy(pools[i]);
        else if (i != 1)
            cg_pool_destroy(ctx, pools[i]);
    cg_ctx_destroy(ctx);
}

// A sized block comes back for a request of its rounded size only, and never as an ordinary block
// (whose header would land in the block before it).
TEST_F(PoolTest, RecycledSizedBlockServesItsOwnSizeOnly) {
    void* a = mempool_alloc_sized(pool, 120);
    void* guard = mempool_alloc_sized(pool, 120);
    std::memset(guard, 0x5a, 120);
    mempool_recycle_sized(pool, a, 120);
    EXPECT_NE(mempool_alloc_fast(pool, 104), a);
    EXPECT_NE(mempool_alloc_sized(pool, 128), a);
    EXPECT_NE(mempool_alloc_sized(pool, 112), a);
    EXPECT_EQ(mempool_alloc_sized(pool, 113), a);
    for (int k = 0; k < 120; ++k)
        ASSERT_EQ(static_cast<unsigned char*>(guard)[k], 0x5a);
}

// Some sized classes keep their free lists in the pool's record and the others in a table made at the
// first such block given back: every class, on either side of that split and in a graph's roomy pool as
// in a plain one, gets back its own blocks only, sees a second give-back, and forgets its list with a
// reset.
TEST(PoolSizedClasses, EachClassKeepsItsOwnFreeListThroughReset) {
    for (bool roomy : {false, true}) {
        SCOPED_TRACE(roomy);
        CG_Ctx* ctx = cg_ctx_create();
        MemPool* p = roomy ? cg_graph_pool_create(ctx, "graph", 1) : mempool_create("plain");
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            std::vector<void*> freed;
            for (unsigned long long n = 16; n <= 256; n += 8) {
                void* b = mempool_alloc_sized(p, n);
                std::memset(mempool_alloc_sized(p, n), 0x5a, n); // a live neighbour of the same class
                std::memset(b, 0xa5, n);
                mempool_recycle_sized(p, b, n);
                freed.push_back(b);
            }
            const unsigned long long live = mempool_live_blocks(p);
            CG::AssertionRecorder rec;
            for (std::size_t i = 0; i < freed.size(); ++i)
                mempool_recycle_sized(p, freed[i], 16 + 8 * i);
            EXPECT_EQ(rec.size(), freed.size()) << "each second give-back is seen";
            EXPECT_EQ(mempool_live_blocks(p), live);
            // From the largest class down, so that a block of a neighbouring class that came back for the
            // wrong request would still be on its list.
            for (std::size_t i = freed.size(); i-- > 0;) {
                const unsigned long long n = 16 + 8 * i;
                SCOPED_TRACE(n);
                EXPECT_EQ(mempool_alloc_sized(p, n - 7), freed[i]) << "its own class, rounded up";
                EXPECT_EQ(mempool_live_blocks(p), live + freed.size() - i);
            }
            mempool_recycle_sized(p, freed[0], 16);
            mempool_recycle_sized(p, freed[5], 56);
            mempool_reset(p);
            EXPECT_EQ(mempool_live_blocks(p), 0u);
            EXPECT_EQ(mempool_total(p), 0u);
            // A list kept through the reset would hand out a block that the pool carves again.
            std::vector<std::pair<std::uintptr_t, unsigned long long>> blocks;
            for (int i = 0; i < 64; ++i)
                for (unsigned long long n : {16ull, 56ull}) {
                    void* b = mempool_alloc_sized(p, n);
                    std::memset(b, 0, n);
                    blocks.emplace_back(reinterpret_cast<std::uintptr_t>(b), n);
                }
            std::sort(blocks.begin(), blocks.end());
            for (std::size_t i = 1; i < blocks.size(); ++i)
                ASSERT_GE(blocks[i].first, blocks[i - 1].first + blocks[i - 1].second) << "blocks overlap";
            mempool_reset(p);
        }
        if (roomy)
            cg_pool_destroy(ctx, p);
        else
            mempool_destroy(p);
        cg_ctx_destroy(ctx);
    }
}

TEST_F(PoolTest, SizedDoubleRecycleIsReportedAndReuseIsNot) {
    CG::AssertionRecorder rec;
    void* a = mempool_alloc_sized(pool, 48);
    mempool_recycle_sized(pool, a, 48);
    mempool_recycle_sized(pool, a, 48);
    EXPECT_EQ(rec.size(), 1u);
    EXPECT_EQ(mempool_live_blocks(pool), 0u);
    void* x = mempool_alloc_sized(pool, 48);
    void* y = mempool_alloc_sized(pool, 48);
    EXPECT_NE(x, y); // the free list holds the block once
    // Handed out again, the block is live: giving it back is no double recycle.
    EXPECT_EQ(x, a);
    mempool_recycle_sized(pool, x, 48);
    mempool_recycle_sized(pool, y, 48);
    EXPECT_EQ(rec.size(), 1u);
    mempool_recycle_sized(pool, nullptr, 48);
    EXPECT_EQ(rec.size(), 1u);
}

TEST_F(PoolTest, ResetGivesBackEverythingAndPoolStaysUsable) {
    for (int i = 0; i < 1000; ++i)
        mempool_alloc_fast(pool, static_cast<unsigned long long>(i % 2000 + 1));
    mempool_reset(pool);
    EXPECT_EQ(mempool_total(pool), 0u);
    EXPECT_EQ(mempool_live_blocks(pool), 0u);
    void* b = mempool_alloc_fast(pool, 10);
    EXPECT_EQ(mempool_of(b), pool);
}

// A pool's record shares its home with its first blocks, through every way a pool is emptied and used
// again: blocks written to their last byte, from the first in the home to those in the chunks after
// it, leave the record whole (label, accounting, list, owner), and an emptied pool holds its home
// again, with room for the same blocks.
TEST(PoolHome, BlocksBesideTheRecordLeaveItWholeThroughResetAndRevival) {
    enum How { Reset, Retire, Fresh };
    for (How how : {Fresh, Reset, Retire}) {
        SCOPED_TRACE(how);
        CG_Ctx* ctx = cg_ctx_create();
        MemPool* p = cg_graph_pool_create(ctx, "home", 7);
        const unsigned long long home = mempool_held_bytes(p);
        EXPECT_GE(home, 1024u) << "a small function's graph fits";
        for (int round = 0; round < 2; ++round) {
            std::vector<std::pair<unsigned char*, unsigned long long>> blocks;
            unsigned long long total = 0;
            // Sized blocks of a graph, given back now and then, and ordinary ones, well past the home.
            for (int i = 0; i < 300; ++i) {
                const unsigned long long n = 8 + (i * 37) % 200;
                const bool sized = i % 3 != 0;
                auto* b = static_cast<unsigned char*>(sized ? mempool_alloc_sized(p, n) : mempool_alloc_fast(p, n));
                std::memset(b, 0xff, n);
                if (sized && i % 7 == 0) {
                    mempool_recycle_sized(p, b, n);
                    continue;
                }
                total += sized ? mempool_sized_block_bytes(n) : (n + 15) / 16 * 16;
                blocks.emplace_back(sized ? nullptr : b, n);
            }
            EXPECT_STREQ(mempool_label(p), "home:7");
            EXPECT_EQ(mempool_total(p), total);
            EXPECT_EQ(mempool_live_blocks(p), blocks.size());
            EXPECT_EQ(cg_pool_ctx(p), ctx);
            unsigned long long tally = 0;
            cg_ctx_pool_stats(ctx, &tally, nullptr);
            EXPECT_GE(tally, total);
            int listed = 0;
            for (MemPool* l = cg_ctx_first_pool(ctx); l; l = mempool_list_next(cg_ctx_first_pool(ctx), l))
                listed += l == p;
            EXPECT_EQ(listed, 1);
            for (const auto& [b, n] : blocks)
                if (b) {
                    ASSERT_EQ(mempool_of(b), p);
                }
            if (how == Reset) {
                mempool_reset(p);
            } else if (how == Retire) {
                cg_pool_destroy(ctx, p);
                EXPECT_NE(cg_pool_create_(ctx, "plain", 8), p) << "a plain pool takes no roomy record";
                MemPool* q = cg_graph_pool_create(ctx, "home", 7);
                ASSERT_EQ(q, p) << "the record is taken again";
            } else {
                break;
            }
            EXPECT_EQ(mempool_total(p), 0u);
            EXPECT_EQ(mempool_held_bytes(p), home);
        }
        cg_ctx_destroy(ctx);
    }
}

// A graph's record is its home's first block, without a header: its pool is found from its address
// alone, so only a fresh roomy home with room for it may give it.
TEST(PoolHome, TheFirstBlockOfAFreshHomeFindsItsPoolAndAnyOtherAskIsRefused) {
    enum How { Fresh, Reset, Revived };
    for (How how : {Fresh, Reset, Revived}) {
        SCOPED_TRACE(how);
        CG_Ctx* ctx = cg_ctx_create();
        MemPool* p = cg_graph_pool_create(ctx, "home", 9);
        if (how != Fresh) {
            mempool_alloc_sized(p, 40);
            mempool_alloc_fast(p, 3000);
            if (how == Reset) {
                mempool_reset(p);
            } else {
                cg_pool_destroy(ctx, p);
                ASSERT_EQ(cg_graph_pool_create(ctx, "home", 9), p);
            }
        }
        auto* first = static_cast<unsigned char*>(mempool_alloc_home_first(p, 120));
        EXPECT_EQ(first, reinterpret_cast<unsigned char*>(p) + mempool_record_bytes());
        EXPECT_EQ(mempool_of_home_first(first), p);
        EXPECT_EQ(mempool_total(p), mempool_sized_block_bytes(120));
        EXPECT_EQ(mempool_live_blocks(p), 1u);
        std::memset(first, 0xab, 120);
        // Blocks after it leave it whole, and still know their pool.
        auto* next = static_cast<unsigned char*>(mempool_alloc_fast(p, 24));
        std::memset(next, 0, 24);
        EXPECT_EQ(mempool_of(next), p);
        auto* sized = static_cast<unsigned char*>(mempool_alloc_sized(p, 48));
        std::memset(sized, 0, 48);
        EXPECT_GE(sized, first + 120);
        EXPECT_EQ(std::count(first, first + 120, 0xab), 120);
        cg_ctx_destroy(ctx);
    }

    struct Refused {
        const char* what;
        bool roomy;
        std::size_t room; // asked of the home
        bool carvedBefore;
        std::size_t bytes;
    };
    const Refused refused[] = {
        {"a plain pool", false, 0, false, 64},
        {"a block carved before", true, 0, true, 64},
        {"a block carved and given back before", true, 0, true, 16},
        {"more than a sized block", true, 0, false, 300},
        {"more than the room", true, 32, false, 64},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.what);
        CG_Ctx* ctx = cg_ctx_create();
        MemPool* p = r.roomy ? cg_graph_pool_create(ctx, "home", 9, r.room) : cg_pool_create_(ctx, "plain", 9);
        if (r.carvedBefore) {
            void* b = mempool_alloc_sized(p, 16);
            if (r.bytes == 16)
                mempool_recycle_sized(p, b, 16);
        }
        const unsigned long long before = mempool_total(p);
        CG::AssertionRecorder rec;
        EXPECT_THROW(mempool_alloc_home_first(p, r.bytes), std::bad_alloc);
        EXPECT_EQ(rec.size(), 1u);
        EXPECT_EQ(mempool_total(p), before);
        cg_ctx_destroy(ctx);
    }
}

// A pool of a small function's graph takes no memory but its home, and a growing one takes no more
// allocations from the system than a plain pool's chunks of 1 KiB, 1 KiB, 1 KiB, 1 KiB, 2 KiB, 2 KiB,
// 4 KiB ... with its record beside them (the home and its first chunk hold what the first two do).
TEST(PoolHome, ASmallGraphLivesInTheHomeAndALargerPoolInAsFewChunksAsBefore) {
    const std::size_t steps[] = {1024, 1024, 1024, 1024, 2048, 2048, 4096, 4096, 8192, 8192};
    auto heldBefore = [&](unsigned long long aUsed, int aChunks) {
        unsigned long long held = 0;
        for (int k = 0; k < aChunks; ++k)
            held += k < int(std::size(steps)) ? steps[k] : 16384;
        return held >= aUsed + 16ull * aChunks;
    };
    CG_Ctx* ctx = cg_ctx_create();
    for (unsigned long long target : {600ull, 1100ull, 1200ull, 3000ull, 10000ull, 40000ull, 200000ull}) {
        SCOPED_TRACE(target);
        MemPool* p = cg_graph_pool_create(ctx, "graph", 1);
        const unsigned long long home = mempool_held_bytes(p);
        unsigned long long used = 0;
        int allocations = 0;
        unsigned long long held = mempool_held_bytes(p);
        while (used < target) {
            // The blocks of a graph: statements, expressions and edges.
            const unsigned long long n = used % 5 == 0 ? 24 : used % 3 == 0 ? 56 : 48;
            std::memset(mempool_alloc_sized(p, n), 1, n);
            used += mempool_sized_block_bytes(n);
            if (mempool_held_bytes(p) != held) {
                ++allocations;
                held = mempool_held_bytes(p);
            }
        }
        if (target <= 1200) {
            EXPECT_EQ(held, home) << "the home alone";
        }
        // As many allocations as before could not have held the blocks in one fewer.
        EXPECT_FALSE(allocations >= 1 && heldBefore(used, allocations - 1)) << allocations + 1 << " allocations";
        cg_pool_destroy(ctx, p);
    }
    cg_ctx_destroy(ctx);
}

// A context that drops its functions' graphs and makes no new ones keeps a few of their homes whole for
// the next graphs and, past those, a few bytes a graph; each given back again is still reported, and
// the graphs made after take the kept records first and then addresses the system hands out again.
TEST(PoolHome, DestroyedGraphsLeaveTheContextLittleAndAreReportedWhenGivenBackAgain) {
    CG::AssertionRecorder rec;
    CG_Ctx* ctx = cg_ctx_create();
    unsigned long long ownTotal = 0; // the context's own pools
    cg_ctx_pool_stats(ctx, &ownTotal, nullptr);
    auto makeGraphs = [&](int aCount) {
        std::vector<MemPool*> pools;
        for (int i = 0; i < aCount; ++i) {
            MemPool* p = cg_graph_pool_create(ctx, "graph", i);
            // Some past the home, into a chunk.
            for (int k = 0; k < (i % 4 == 0 ? 40 : 10); ++k)
                std::memset(mempool_alloc_sized(p, 48), 1, 48);
            pools.push_back(p);
        }
        return pools;
    };
    auto destroyAll = [&](const std::vector<MemPool*>& aPools) {
        for (MemPool* p : aPools)
            cg_pool_destroy(ctx, p);
    };
    destroyAll(makeGraphs(2000));
    const unsigned long long atFew = cg_ctx_retired_bytes(ctx);
    std::vector<MemPool*> many = makeGraphs(20000);
    destroyAll(many);
    const unsigned long long atMany = cg_ctx_retired_bytes(ctx);
    EXPECT_EQ(rec.size(), 0u);
    EXPECT_EQ(cg_ctx_num_pools(ctx), 0);
    EXPECT_LE(atMany, atFew + 18000ull * 40) << "a few bytes for each graph past the first ones";
    unsigned long long total = 0;
    cg_ctx_pool_stats(ctx, &total, nullptr);
    EXPECT_EQ(total, ownTotal) << "their blocks left the tally";

    destroyAll(many);
    EXPECT_EQ(rec.size(), many.size()) << "every one given back again is reported";
    EXPECT_EQ(cg_ctx_num_pools(ctx), 0);

    // New graphs: fresh and empty, each given back once without a report, and again with one.
    const std::vector<MemPool*> again = makeGraphs(5000);
    EXPECT_EQ(cg_ctx_num_pools(ctx), 5000);
    EXPECT_EQ(std::set<MemPool*>(again.begin(), again.end()).size(), again.size());
    for (int i = 0; i < int(again.size()); ++i) {
        ASSERT_EQ(cg_pool_ctx(again[i]), ctx);
        ASSERT_EQ(mempool_live_blocks(again[i]), i % 4 == 0 ? 40u : 10u);
    }
    EXPECT_STREQ(mempool_label(again[3]), "graph:3");
    rec.clear();
    destroyAll(again);
    EXPECT_EQ(rec.size(), 0u);
    destroyAll(again);
    EXPECT_EQ(rec.size(), again.size());
    cg_ctx_destroy(ctx);
}

// A graph's home holds the room asked for and no more than a step beyond it (no request: the largest);
// blocks up to that room stay in the home; a retired home is taken again only for the same room, and
// the context keeps no more retired homes of all rooms than its bound.
TEST(PoolHome, AHomeHasTheRoomAskedForAndIsTakenAgainOnlyForTheSameRoom) {
    CG_Ctx* ctx = cg_ctx_create();
    const std::size_t largest = mempool_home_room(cg_graph_pool_create(ctx, "graph", 0));
    EXPECT_GE(largest, 1024u);
    const std::size_t asks[] = {1, 100, 384, 700, largest - 1, largest, largest + 1, 100000};
    std::vector<MemPool*> made;
    for (std::size_t ask : asks) {
        SCOPED_TRACE(ask);
        MemPool* p = cg_graph_pool_create(ctx, "graph", 1, ask);
        const std::size_t room = mempool_home_room(p);
        EXPECT_EQ(room, mempool_roomy_room(ask));
        if (ask <= largest) {
            EXPECT_GE(room, ask);
            EXPECT_LT(room, ask + kRoomStep);
        } else {
            EXPECT_EQ(room, largest);
        }
        EXPECT_EQ(mempool_held_bytes(p), room);
        // Nodes of 48 bytes up to the room asked for: no chunk.
        for (std::size_t used = 0; used + mempool_sized_block_bytes(48) <= std::min(ask, largest);
             used += mempool_sized_block_bytes(48))
            std::memset(mempool_alloc_sized(p, 48), 1, 48);
        EXPECT_EQ(mempool_held_bytes(p), room) << "the blocks asked for fit in the home";
        made.push_back(p);
    }
    // Given back in the other order, taken again by room: each takes the record of its own room.
    for (auto it = made.rbegin(); it != made.rend(); ++it)
        cg_pool_destroy(ctx, *it);
    for (std::size_t k = 0; k < std::size(asks); ++k) {
        SCOPED_TRACE(asks[k]);
        MemPool* q = cg_graph_pool_create(ctx, "graph", 2, asks[k]);
        EXPECT_EQ(mempool_home_room(q), mempool_roomy_room(asks[k]));
        const bool sameAsBefore = std::count_if(std::begin(asks), std::end(asks), [&](std::size_t a) {
                                      return mempool_roomy_room(a) == mempool_roomy_room(asks[k]);
                                  }) == 1;
        if (sameAsBefore) {
            EXPECT_EQ(q, made[k]) << "the retired record of that room";
        }
        EXPECT_EQ(mempool_total(q), 0u);
    }
    cg_ctx_destroy(ctx);

    // Retired homes of many rooms: no more kept than the bound, whatever their rooms.
    ctx = cg_ctx_create();
    std::vector<MemPool*> many;
    for (int i = 0; i < 4 * int(CG::CtxInternals::kKeptRoomyPools); ++i)
        many.push_back(cg_graph_pool_create(ctx, "graph", i, 1 + (i * 97) % largest));
    for (MemPool* p : many)
        cg_pool_destroy(ctx, p);
    EXPECT_LE(cg_ctx_retired_bytes(ctx), CG::CtxInternals::kKeptRoomyPools * (mempool_record_bytes() + largest) +
                                             many.size() * 40)
        << "the bound holds over all rooms";
    cg_ctx_destroy(ctx);
}

// The context's set of addresses it let go against a plain set, over runs of neighbouring addresses
// that collide and are taken out from the middle of their runs.
TEST(PoolAddressSet, AgreesWithASetThroughInsertionsAndRemovals) {
    CG::PoolAddressSet set;
    std::set<const MemPool*> plain;
    std::mt19937 random(29);
    auto address = [](unsigned aIndex) { return reinterpret_cast<const MemPool*>(std::uintptr_t(0x10000) + 16u * aIndex); };
    for (unsigned range : {40u, 3000u}) {
        for (int step = 0; step < 60000; ++step) {
            const MemPool* p = address(random() % range);
            if (random() % 3 == 0) {
                set.erase(p);
                plain.erase(p);
            } else {
                set.insert(p);
                plain.insert(p);
            }
            if (step % 997 == 0) {
                for (unsigned i = 0; i < range + 5; ++i) {
                    ASSERT_EQ(set.contains(address(i)), plain.count(address(i)) == 1) << step << " " << i;
                }
            }
            ASSERT_EQ(set.size(), plain.size());
        }
        for (const MemPool* p : std::set<const MemPool*>(plain)) {
            set.erase(p);
            plain.erase(p);
        }
        EXPECT_EQ(set.size(), 0u);
        EXPECT_FALSE(set.contains(address(0)));
    }
}

constexpr bool kSanitized = kMempoolSanitized;

// A context's plain pool given back keeps its first chunk in its retired record, and the next pool made
// from the record starts in it: no chunk from the cache, the kept memory as before. Pools given back
// many at once keep no more chunks than the context's bound; every record, with a chunk or not, serves
// a pool again whose blocks are its own, and all of it leaves the tally.
TEST(PoolRetired, APlainPoolsFirstChunkServesTheNextPoolWithinTheContextsBound) {
    CG_Ctx* ctx = cg_ctx_create();
    unsigned long long ownTotal = 0;
    cg_ctx_pool_stats(ctx, &ownTotal, nullptr);
    MemPool* p = cg_pool_create(ctx);
    std::memset(mempool_alloc_fast(p, 64), 1, 64);
    const unsigned long long first = mempool_held_bytes(p);
    EXPECT_GT(first, 0u);
    const unsigned long long kept = cg_ctx_kept_bytes(ctx);
    cg_pool_destroy(ctx, p);
    unsigned long long total = 0;
    cg_ctx_pool_stats(ctx, &total, nullptr);
    EXPECT_EQ(total, ownTotal);
    MemPool* q = cg_pool_create(ctx);
    EXPECT_EQ(q, p) << "the retired record";
    EXPECT_EQ(cg_pool_ctx(q), ctx);
    EXPECT_EQ(mempool_total(q), 0u);
    if (!kSanitized) {
        EXPECT_EQ(mempool_held_bytes(q), first) << "its first chunk";
        std::memset(mempool_alloc_fast(q, 64), 2, 64);
        EXPECT_EQ(mempool_held_bytes(q), first) << "the block lies in the kept chunk";
        EXPECT_EQ(cg_ctx_kept_bytes(ctx), kept) << "nothing taken from the cache";
    }
    cg_pool_destroy(ctx, q);

    // Many given back at once: the bound holds; made again, each pool holds only its own blocks.
    const int n = 4 * int(CG::CtxInternals::kKeptChunkBytes / 1024);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        std::vector<MemPool*> pools;
        for (int i = 0; i < n; ++i) {
            MemPool* r = cg_pool_create(ctx);
            for (int k = 0; k <= i % 3; ++k)
                std::memset(mempool_alloc_fast(r, 32 + 200 * k), i & 0xff, 32 + 200 * k);
            pools.push_back(r);
        }
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(mempool_live_blocks(pools[i]), unsigned(i % 3 + 1));
        for (MemPool* r : pools)
            cg_pool_destroy(ctx, r);
        EXPECT_EQ(cg_ctx_num_pools(ctx), 0);
        cg_ctx_pool_stats(ctx, &total, nullptr);
        EXPECT_EQ(total, ownTotal) << "their blocks left the tally";
        EXPECT_LE(cg_ctx_retired_bytes(ctx), CG::CtxInternals::kKeptChunkBytes +
                                                 (n + 1) * (mempool_record_bytes() + 2 * sizeof(MemPool*)))
            << "no more chunks kept than the bound";
    }
    cg_ctx_destroy(ctx);
}

// A plain pool that took up to the largest chunk leaves its largest chunk in its record, one that took
// more its first chunk: a chunk of its own, no more than it took. The pool made from the record and
// used alike starts in that chunk, so it holds no more than the first did, and what fitted in one
// chunk takes nothing more from the cache or the system.
TEST(PoolRetired, APoolKeepsItsLargestChunkUpToTheLargestChunkSize) {
    if (kSanitized)
        GTEST_SKIP() << "the sanitized pools keep nothing";
    struct Case {
        const char* name;
        int blocks; // of 200 bytes
        bool large; // past the largest chunk
    };
    const Case cases[] = {
        {"one block", 1, false},   {"one chunk", 4, false},
        {"two chunks", 6, false},  {"several chunks", 30, false},
        {"just below the largest chunk", 70, false}, {"past the largest chunk", 120, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CG_Ctx* ctx = cg_ctx_create();
        MemPool* p = cg_pool_create(ctx);
        std::memset(mempool_alloc_fast(p, 200), 1, 200);
        const unsigned long long firstChunk = mempool_held_bytes(p);
        for (int i = 1; i < c.blocks; ++i)
            std::memset(mempool_alloc_fast(p, 200), 1, 200);
        const unsigned long long took = mempool_held_bytes(p);
        cg_pool_destroy(ctx, p);
        MemPool* q = cg_pool_create(ctx);
        ASSERT_EQ(q, p) << "the retired record";
        const unsigned long long kept = mempool_held_bytes(q);
        EXPECT_EQ(mempool_total(q), 0u);
        EXPECT_EQ(mempool_live_blocks(q), 0u);
        if (c.large) {
            EXPECT_EQ(kept, firstChunk);
        } else {
            EXPECT_GE(kept, firstChunk);
            EXPECT_LE(kept, took);
            EXPECT_GE(6 * kept, took) << "its largest chunk";
        }
        const unsigned long long cached = cg_ctx_kept_bytes(ctx);
        for (int i = 0; i < c.blocks; ++i)
            std::memset(mempool_alloc_fast(q, 200), 2, 200);
        if (!c.large) {
            EXPECT_LE(mempool_held_bytes(q), took) << "no more than the first";
        }
        if (took == firstChunk) {
            EXPECT_EQ(mempool_held_bytes(q), kept) << "no chunk more";
            EXPECT_EQ(cg_ctx_kept_bytes(ctx), cached) << "nothing taken from the cache";
        }
        cg_pool_destroy(ctx, q);
        EXPECT_EQ(cg_ctx_num_pools(ctx), 0);
        cg_ctx_destroy(ctx);
    }
}

// A destroyed pool's memory serves the next pool of the same cache: a block of the same size step, or
// of a step up to twice the request's, comes back at the same place; a shorter one never serves (it
// would be short), nor one far larger, and neither is left idle in the cache beside the new block: it
// goes back before the new one is made. What is kept stays within the bound and out of the pools'
// accounting.
TEST(PoolCache, MemoryOfADestroyedPoolServesTheNextOne) {
    if (kSanitized)
        GTEST_SKIP() << "sanitized builds keep nothing";
    struct Case {
        unsigned long long first, second;
        bool sameBlock;
    };
    const Case cases[] = {
        {5000, 5000, true},     // the same request
        {5000, 5060, true},     // longer within the same step
        {5000, 4700, true},     // shorter within the same step
        {5000, 9000, false},    // a step above: a longer block is needed
        {200000, 197000, true}, // a large one, shorter within the step
        {200000, 120000, true}, // a few steps shorter, within twice the request
        {200000, 90000, false}, // more than twice the request
        {100, 100, true},       // a small block: its chunk is kept and carved again
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second));
        MemPoolCache* cache = mempool_cache_create(64ull << 20);
        MemPool* a = mempool_create("a");
        mempool_set_cache(a, cache);
        void* x = mempool_alloc_fast(a, c.first);
        std::memset(x, 1, c.first);
        const unsigned long long xBytes = mempool_block_bytes(x);
        mempool_destroy(a);
        EXPECT_GT(mempool_cache_bytes(cache), c.first);
        MemPool* b = mempool_create("b");
        mempool_set_cache(b, cache);
        void* y = mempool_alloc_fast(b, c.second);
        std::memset(y, 2, c.second); // the whole request is the block's
        EXPECT_GE(mempool_block_bytes(y), c.second + 16);
        if (c.sameBlock) {
            EXPECT_EQ(x, y);
            EXPECT_EQ(mempool_block_bytes(y), xBytes) << "the kept block as it was made";
        } else {
            // The allocator may grow the given-back block in place: the address says nothing here.
            EXPECT_EQ(mempool_cache_bytes(cache), 0u) << "the kept block went back first";
        }
        if (c.first > 1024 && c.sameBlock) {
            EXPECT_EQ(mempool_cache_bytes(cache), 0u);
        }
        EXPECT_EQ(mempool_total(b), (c.second + 15) / 16 * 16);
        EXPECT_EQ(mempool_of(y), b);
        mempool_recycle(y); // a large block goes back to the cache at once
        if (c.second > 1024) {
            EXPECT_GT(mempool_cache_bytes(cache), c.second);
        }
        mempool_destroy(b);
        mempool_cache_destroy(cache);
    }
}

// A kept chunk still holds the free marks of the sized blocks recycled in it: a block carved there
// again is live, and giving it back is no double recycle.
TEST(PoolCache, SizedBlockCarvedOverAFreedOneIsLive) {
    if (kSanitized)
        GTEST_SKIP() << "sanitized builds keep nothing";
    MemPoolCache* cache = mempool_cache_create(64ull << 20);
    MemPool* a = mempool_create("a");
    mempool_set_cache(a, cache);
    void* x = mempool_alloc_sized(a, 96);
    mempool_recycle_sized(a, x, 96);
    mempool_destroy(a);
    MemPool* b = mempool_create("b");
    mempool_set_cache(b, cache);
    void* y = mempool_alloc_sized(b, 96);
    EXPECT_EQ(x, y);
    CG::AssertionRecorder rec;
    mempool_recycle_sized(b, y, 96);
    EXPECT_EQ(rec.size(), 0u);
    EXPECT_EQ(mempool_live_blocks(b), 0u);
    mempool_destroy(b);
    mempool_cache_destroy(cache);
}

// A pool that has grown large maps chunks of a huge page each: its blocks stay writable and its own,
// the mapped bytes are part of what it holds, and neither a reset pool nor another pool of the same cache
// starts out on huge chunks (a small pool would hold 2 MiB for a few blocks).
TEST(PoolCache, ALargePoolTakesHugeChunksAndGivesThemBack) {
    constexpr unsigned long long kHuge = 2ull << 20;
    constexpr unsigned long long kBlock = 1000;
    MemPoolCache* cache = mempool_cache_create(32ull << 20);
    MemPool* big = mempool_create("big");
    mempool_set_cache(big, cache);
    std::vector<unsigned char*> blocks;
    while (mempool_held_bytes(big) < (100ull << 20)) {
        auto* b = static_cast<unsigned char*>(mempool_alloc_fast(big, kBlock));
        std::memset(b, static_cast<int>(blocks.size() & 0xff), kBlock);
        blocks.push_back(b);
    }
    const unsigned long long mapped = mempool_mapped_bytes(big);
    if (kSanitized) {
        EXPECT_EQ(mapped, 0u) << "sanitized builds map nothing of their own";
    } else {
        EXPECT_GT(mapped, 0u);
        EXPECT_EQ(mapped % kHuge, 0u);
        EXPECT_LT(mapped, mempool_held_bytes(big)) << "the first chunks are small ones";
    }
    for (std::size_t i = 0; i < blocks.size(); i += 97) {
        ASSERT_EQ(blocks[i][0], i & 0xff) << i;
        ASSERT_EQ(blocks[i][kBlock - 1], i & 0xff) << i;
        ASSERT_EQ(mempool_of(blocks[i]), big);
    }
    EXPECT_EQ(mempool_used_bytes(big), blocks.size() * (kBlock + 16 + 8)); // header and rounding to 16
    mempool_reset(big);
    EXPECT_EQ(mempool_mapped_bytes(big), 0u);
    void* again = mempool_alloc_fast(big, 64);
    std::memset(again, 3, 64);
    EXPECT_EQ(mempool_mapped_bytes(big), 0u) << "a reset pool starts small again";
    mempool_destroy(big);
    MemPool* small = mempool_create("small");
    mempool_set_cache(small, cache);
    for (int i = 0; i < 100; ++i)
        std::memset(mempool_alloc_fast(small, kBlock), 4, kBlock);
    EXPECT_EQ(mempool_mapped_bytes(small), 0u);
    EXPECT_LT(mempool_held_bytes(small), kHuge);
    mempool_destroy(small);
    mempool_cache_destroy(cache);
}

// A node names its variable or constant, which live in chunks from the heap, by a link of +-16 GiB: the
// blocks of huge chunks must lie that near the heap, or every such link of a large graph goes into the
// graph's table of far links. Also after chunks were given back and mapped again.
TEST(PoolCache, HugeChunksLieWithinANodeLinksReachOfTheHeap) {
    if (kSanitized)
        GTEST_SKIP() << "sanitized builds map nothing of their own";
    constexpr long long kReach = 16ll << 30;
    std::unique_ptr<char[]> onHeap(new char[64]);
    const auto heap = reinterpret_cast<long long>(onHeap.get());
    for (int round = 0; round < 3; ++round) {
        MemPool* big = mempool_create("big");
        mempool_expect_bytes(big, 64ull << 20);
        for (int i = 0; i < 20000; ++i) {
            void* node = mempool_alloc_sized(big, 40);
            std::memset(node, 1, 40);
            const long long d = reinterpret_cast<long long>(node) - heap;
            ASSERT_LT(d < 0 ? -d : d, kReach) << "round " << round << " block " << i;
        }
        EXPECT_GT(mempool_mapped_bytes(big), 0u) << "the blocks came from huge chunks";
        mempool_destroy(big);
    }
}

// A pool that says it will be large takes huge chunks from its first block and carves its blocks above
// 1 KiB from them too; what it gives back stays in the cache past the cache's bound, so that the next
// such pool gets the same memory (faulted in already) instead of new memory. One that expects little
// stays as any pool.
TEST(PoolCache, APoolThatExpectsToBeLargeHandsItsMemoryToTheNextOne) {
    constexpr unsigned long long kHuge = 2ull << 20;
    // Small, medium (carved from the chunks), large from the allocator and large mapped at once.
    const unsigned long long sizes[] = {100, 1500, 5000, 100000, 300000, 3000000};
    struct Run {
        std::vector<unsigned char*> blocks;
        unsigned long long rounded = 0;
    };
    auto fill = [&](MemPool* aPool, Run& aRun, int aMark) {
        for (int round = 0; round < 40; ++round)
            for (unsigned long long n : sizes) {
                auto* b = static_cast<unsigned char*>(mempool_alloc_fast(aPool, n));
                std::memset(b, aMark, n);
                aRun.blocks.push_back(b);
                aRun.rounded += (n + 15) / 16 * 16;
            }
    };
    auto check = [&](MemPool* aPool, const Run& aRun, int aMark) {
        for (std::size_t i = 0; i < aRun.blocks.size(); ++i) {
            const unsigned long long n = sizes[i % std::size(sizes)];
            ASSERT_EQ(aRun.blocks[i][0], aMark) << i;
            ASSERT_EQ(aRun.blocks[i][n - 1], aMark) << i;
            ASSERT_EQ(mempool_of(aRun.blocks[i]), aPool) << i;
            ASSERT_GE(mempool_block_bytes(aRun.blocks[i]), n + 16) << i;
        }
        EXPECT_EQ(mempool_total(aPool), aRun.rounded);
        EXPECT_EQ(mempool_live_blocks(aPool), aRun.blocks.size());
        EXPECT_LE(mempool_used_bytes(aPool), mempool_held_bytes(aPool));
    };

    MemPoolCache* cache = mempool_cache_create(1ull << 20);
    MemPool* a = mempool_create("a");
    mempool_set_cache(a, cache);
    mempool_expect_bytes(a, 64ull << 20);
    void* tiny = mempool_alloc_fast(a, 16);
    EXPECT_EQ(mempool_mapped_bytes(a), kSanitized ? 0 : kHuge) << "huge from the first chunk";
    mempool_recycle(tiny);
    Run first;
    fill(a, first, 1);
    check(a, first, 1);
    // A block given back serves the next request of its size, and a second give-back is reported.
    unsigned char* medium = first.blocks[2];
    mempool_recycle(medium);
    // Under the sanitizers the block really goes back to the allocator: a second give-back would
    // read freed memory, which is what the allocator's own check reports there.
    if (!kSanitized) {
        CG::AssertionRecorder rec;
        mempool_recycle(medium);
        EXPECT_EQ(rec.size(), 1u);
    }
    auto* again = static_cast<unsigned char*>(mempool_alloc_fast(a, 5000));
    if (!kSanitized) {
        EXPECT_EQ(again, medium);
    }
    std::memset(again, 1, 5000);
    first.blocks[2] = again;
    check(a, first, 1);
    const unsigned long long held = mempool_held_bytes(a);
    mempool_destroy(a);
    if (kSanitized) {
        EXPECT_EQ(mempool_cache_bytes(cache), 0u);
    } else {
        EXPECT_GE(mempool_cache_bytes(cache), held) << "kept past the cache's bound";
    }

    MemPool* b = mempool_create("b");
    mempool_set_cache(b, cache);
    mempool_expect_bytes(b, 64ull << 20);
    Run second;
    fill(b, second, 2);
    check(b, second, 2);
    if (!kSanitized) {
        EXPECT_EQ(mempool_held_bytes(b), held) << "the same memory again";
        EXPECT_LE(mempool_cache_bytes(cache), 1ull << 20);
    }
    mempool_destroy(b);

    MemPool* small = mempool_create("small");
    mempool_set_cache(small, cache);
    mempool_expect_bytes(small, 1ull << 20);
    for (int i = 0; i < 100; ++i)
        std::memset(mempool_alloc_fast(small, 1500), 3, 1500);
    EXPECT_EQ(mempool_mapped_bytes(small), 0u);
    EXPECT_LT(mempool_held_bytes(small), kHuge);
    mempool_destroy(small);
    mempool_cache_destroy(cache);
}

// A pool that says how much of it may be kept (an analysis, the size of its graph) hands its chunks of
// every size and its large blocks to the next such pool past the cache's bound, and no more than it
// said: a build over a large function run again then finds its memory faulted in already.
TEST(PoolCache, APoolThatSaysHowMuchMayBeKeptHandsThatMuchToTheNext) {
    if (kSanitized)
        GTEST_SKIP() << "sanitized builds keep nothing";
    auto fill = [](MemPool* aPool) {
        for (int i = 0; i < 4000; ++i)
            std::memset(mempool_alloc_fast(aPool, 500), 1, 500);
        for (int i = 0; i < 4; ++i)
            std::memset(mempool_alloc_fast(aPool, 300000), 2, 300000);
    };
    MemPoolCache* cache = mempool_cache_create(64 * 1024);
    MemPool* a = mempool_create("a");
    mempool_set_cache(a, cache);
    mempool_keep_up_to(a, 16ull << 20);
    fill(a);
    const unsigned long long held = mempool_held_bytes(a);
    mempool_destroy(a);
    EXPECT_EQ(mempool_cache_bytes(cache), held) << "all of it kept, past the bound";

    MemPool* b = mempool_create("b");
    mempool_set_cache(b, cache);
    mempool_keep_up_to(b, 16ull << 20);
    fill(b);
    EXPECT_EQ(mempool_held_bytes(b), held);
    EXPECT_EQ(mempool_cache_bytes(cache), 0u) << "the same memory again";
    mempool_destroy(b);
    mempool_cache_destroy(cache);

    // Only as much as it said.
    cache = mempool_cache_create(64 * 1024);
    MemPool* c = mempool_create("c");
    mempool_set_cache(c, cache);
    mempool_keep_up_to(c, held / 2);
    fill(c);
    mempool_destroy(c);
    EXPECT_GT(mempool_cache_bytes(cache), held / 4);
    EXPECT_LE(mempool_cache_bytes(cache), held / 2 + 64 * 1024);
    mempool_cache_destroy(cache);
}

// A request the kept blocks cannot serve takes kept memory of other sizes back to the system first,
// so that what one analysis gave back serves the next one's blocks instead of lying idle beside them.
// A block the pool will map itself only has use for mapped memory: a block of the allocator's heap
// stays kept for a request of the allocator.
TEST(PoolCache, AMissGivesBackKeptMemoryOfOtherSizesFirst) {
    if (kSanitized)
        GTEST_SKIP() << "sanitized builds keep nothing";
    MemPoolCache* cache = mempool_cache_create(64ull << 20);
    MemPool* a = mempool_create("a");
    mempool_set_cache(a, cache);
    mempool_expect_bytes(a, 64ull << 20);
    void* mapped = mempool_alloc_fast(a, 3000000); // mapped by the pool
    void* plain = mempool_alloc_fast(a, 300000);   // from the allocator
    std::memset(mapped, 1, 3000000);
    std::memset(plain, 1, 300000);
    EXPECT_GT(mempool_mapped_bytes(a), 3000000u);
    const unsigned long long plainBytes = mempool_block_bytes(plain);
    mempool_destroy(a);
    EXPECT_GT(mempool_cache_bytes(cache), 3300000u);

    MemPool* b = mempool_create("b");
    mempool_set_cache(b, cache);
    mempool_expect_bytes(b, 64ull << 20);
    std::memset(mempool_alloc_fast(b, 8000000), 2, 8000000);
    EXPECT_EQ(mempool_cache_bytes(cache), plainBytes) << "the mapped block went, the plain one stays";

    MemPool* c = mempool_create("c");
    mempool_set_cache(c, cache);
    void* small = mempool_alloc_fast(c, 50000);
    std::memset(small, 3, 50000);
    EXPECT_EQ(mempool_cache_bytes(cache), 0u) << "the plain block went before the new one was made";
    mempool_recycle(small);
    EXPECT_GT(mempool_cache_bytes(cache), 50000u);
    mempool_destroy(c);
    mempool_destroy(b);
    EXPECT_GT(mempool_cache_bytes(cache), 8000000u);
    mempool_cache_destroy(cache);
}

// With no large block kept, a miss for one gives back chunks that grown pools left, of the largest chunk
// size only, and no more than it needs: a small function's pool still finds its first chunk.
TEST(PoolCache, AMissForALargeBlockGivesBackGrownPoolsChunks) {
    if (kSanitized)
        GTEST_SKIP() << "sanitized builds keep nothing";
    MemPoolCache* cache = mempool_cache_create(64ull << 20);
    MemPool* a = mempool_create("a");
    mempool_set_cache(a, cache);
    for (int i = 0; i < 20000; ++i) // some 2 MB of small blocks: chunks of every size, most of the largest
        std::memset(mempool_alloc_fast(a, 100), 1, 100);
    mempool_destroy(a);
    const unsigned long long kept = mempool_cache_bytes(cache);
    EXPECT_GT(kept, 2000000u);

    MemPool* b = mempool_create("b");
    mempool_set_cache(b, cache);
    constexpr unsigned long long kLarge = 200000;
    std::memset(mempool_alloc_fast(b, kLarge), 2, kLarge);
    const unsigned long long given = kept - mempool_cache_bytes(cache);
    EXPECT_GE(given, kLarge) << "chunks went back before the block was made";
    EXPECT_LT(given, kLarge + kLarge / 8 + 16 * 1024) << "a chunk past the block made at most";

    MemPool* c = mempool_create("c");
    mempool_set_cache(c, cache);
    mempool_alloc_fast(c, 100);
    EXPECT_EQ(mempool_cache_bytes(cache), kept - given - 1024) << "a first chunk was still kept";
    mempool_destroy(c);
    mempool_destroy(b);
    mempool_cache_destroy(cache);
}

// What a miss gives back is the smallest kept block that covers it, not the largest: a build made again
// asks for its large blocks again, and each large one given back for a small request is missed in turn.
TEST(PoolCache, AMissGivesBackTheSmallestBlockThatCoversIt) {
    if (kSanitized)
        GTEST_SKIP() << "sanitized builds keep nothing";
    MemPoolCache* cache = mempool_cache_create(1ull << 20);
    MemPool* a = mempool_create("a");
    mempool_set_cache(a, cache);
    mempool_keep_up_to(a, 64ull << 20);
    void* big = mempool_alloc_fast(a, 24000000);
    void* medium = mempool_alloc_fast(a, 4000000);
    const unsigned long long bigBytes = mempool_block_bytes(big);
    mempool_destroy(a);
    EXPECT_GT(mempool_cache_bytes(cache), bigBytes);

    MemPool* b = mempool_create("b");
    mempool_set_cache(b, cache);
    mempool_keep_up_to(b, 64ull << 20);
    mempool_alloc_fast(b, 1500000); // no kept block is of its size
    EXPECT_EQ(mempool_cache_bytes(cache), bigBytes) << "the medium block went, the big one stays";
    mempool_alloc_fast(b, 24000000);
    EXPECT_EQ(mempool_cache_bytes(cache), 0u) << "the big one served its size again";
    mempool_destroy(b);
    mempool_cache_destroy(cache);
    (void)medium;
}

// An owner that knows no build follows takes back what was kept past the bound for one, the huge
// chunks and large blocks and chunks of every size alike; what the plain lists keep within the bound
// stays and still serves its size, and the kept memory gone is not counted any more.
TEST(PoolCache, GivingBackWhatWasKeptForTheNextBuildLeavesThePlainLists) {
    if (kSanitized)
        GTEST_SKIP() << "sanitized builds keep nothing";
    struct Case {
        const char* what;
        bool expect; // a pool that said it would be large (huge chunks), else one that said how much may be kept
    };
    for (const Case& k : {Case{"expected large", true}, Case{"keeps up to", false}}) {
        SCOPED_TRACE(k.what);
        MemPoolCache* cache = mempool_cache_create(1ull << 20);
        MemPool* a = mempool_create("a");
        mempool_set_cache(a, cache);
        if (k.expect)
            mempool_expect_bytes(a, 64ull << 20);
        else
            mempool_keep_up_to(a, 64ull << 20);
        std::memset(mempool_alloc_fast(a, 24000000), 1, 24000000);
        for (int i = 0; i < 4000; ++i)
            std::memset(mempool_alloc_fast(a, 1000), 1, 1000);
        // A plain pool's block, kept within the bound.
        MemPool* d = mempool_create("d");
        mempool_set_cache(d, cache);
        void* plain = mempool_alloc_fast(d, 300000);
        const unsigned long long plainBytes = mempool_block_bytes(plain);
        mempool_destroy(d);
        EXPECT_EQ(mempool_cache_bytes(cache), plainBytes);
        mempool_destroy(a);
        EXPECT_GT(mempool_cache_bytes(cache), 24000000u + 4000000u + plainBytes);

        mempool_cache_give_back_extra(cache);
        EXPECT_EQ(mempool_cache_bytes(cache), plainBytes) << "only what the bound keeps stays";
        mempool_cache_give_back_extra(cache);
        EXPECT_EQ(mempool_cache_bytes(cache), plainBytes) << "nothing more to give";

        MemPool* e = mempool_create("e");
        mempool_set_cache(e, cache);
        std::memset(mempool_alloc_fast(e, 300000), 2, 300000);
        EXPECT_EQ(mempool_cache_bytes(cache), 0u) << "the plain block served its size again";
        mempool_keep_up_to(e, 64ull << 20);
        std::memset(mempool_alloc_fast(e, 24000000), 2, 24000000);
        mempool_destroy(e);
        EXPECT_GT(mempool_cache_bytes(cache), 24000000u) << "kept for a build again";
        mempool_cache_destroy(cache);
    }
}

// A pool that says how much may be kept, once such a pool has grown large, gives back nothing kept past
// the bound when it misses, as long as it stays with all that is kept within what such a pool took before
// (and an eighth more): the build made again wants those blocks back. Here the second build first asks
// for a size the first did not, then for the first build's blocks, and each finds its own, where giving
// back the block that covered the first request sent it to the system and its request to a block of the
// next size, and so on. A request past that bound gives kept memory back as any miss does, and so do the
// misses of small builds (a few megabytes).
TEST(PoolCache, APoolThatSaysHowMuchMayBeKeptMissesWithinItsEarlierFootprintWithoutGivingBack) {
    if (kSanitized)
        GTEST_SKIP() << "sanitized builds keep nothing";
    struct Case {
        unsigned long long unit; // the first build's blocks are 1, 2, 4 and 8 units
        bool spared;
    };
    for (const Case& k : {Case{12000000, true}, Case{300000, false}}) {
        SCOPED_TRACE(k.unit);
        MemPoolCache* cache = mempool_cache_create(64 * 1024);
        auto build = [&](MemPool* aPool) {
            for (unsigned long long n : {1, 2, 4, 8})
                mempool_alloc_fast(aPool, n * k.unit);
        };
        MemPool* a = mempool_create("a");
        mempool_set_cache(a, cache);
        mempool_keep_up_to(a, 1ull << 30);
        build(a);
        mempool_destroy(a);
        const unsigned long long kept = mempool_cache_bytes(cache);
        EXPECT_GT(kept, 15 * k.unit);

        MemPool* b = mempool_create("b");
        mempool_set_cache(b, cache);
        mempool_keep_up_to(b, 1ull << 30);
        void* first = mempool_alloc_fast(b, 2 * k.unit / 5); // below half of the smallest: nothing serves it
        if (!k.spared) {
            EXPECT_LT(mempool_cache_bytes(cache), kept) << "a small build gives back";
            mempool_destroy(b);
            mempool_cache_destroy(cache);
            continue;
        }
        EXPECT_EQ(mempool_cache_bytes(cache), kept) << "nothing given back";
        build(b);
        EXPECT_EQ(mempool_cache_bytes(cache), 0u);
        EXPECT_EQ(mempool_held_bytes(b), kept + mempool_block_bytes(first)) << "each block served again";
        mempool_destroy(b);

        MemPool* c = mempool_create("c");
        mempool_set_cache(c, cache);
        mempool_keep_up_to(c, 1ull << 30);
        const unsigned long long before = mempool_cache_bytes(cache);
        mempool_alloc_fast(c, 10 * k.unit); // past what b took
        EXPECT_LE(mempool_cache_bytes(cache) + 10 * k.unit, before) << "kept memory given back for it";
        mempool_destroy(c);
        mempool_cache_destroy(cache);
    }
}

// A large pool's first build misses many small blocks while blocks it gave back lie kept: what one
// miss gave back to the allocator serves the misses after it, where each of them gave back a kept block
// of its own (4 MB for a 40 KB block), which the next build then had to make and fault in again. A small
// pool still gives back at each miss.
TEST(PoolCache, ALargePoolsMissesShareWhatOneOfThemGaveBack) {
    if (kSanitized)
        GTEST_SKIP() << "sanitized builds keep nothing";
    struct Case {
        unsigned long long base; // held through the build besides the blocks given back
        int keptAfter;           // of the four blocks given back, those still kept after the misses
    };
    for (const Case& k : {Case{72ull << 20, 3}, Case{1ull << 20, 0}}) {
        SCOPED_TRACE(k.base);
        MemPoolCache* cache = mempool_cache_create(64 * 1024);
        MemPool* a = mempool_create("a");
        mempool_set_cache(a, cache);
        mempool_keep_up_to(a, 1ull << 30);
        mempool_alloc_fast(a, k.base);
        void* blocks[4];
        for (void*& b : blocks)
            b = mempool_alloc_fast(a, 4000000);
        const unsigned long long blockBytes = mempool_block_bytes(blocks[0]);
        for (void* b : blocks)
            mempool_recycle(b);
        ASSERT_EQ(mempool_cache_bytes(cache), 4 * blockBytes);
        for (int i = 0; i < 8; ++i)
            std::memset(mempool_alloc_fast(a, 40000), 1, 40000);
        EXPECT_EQ(mempool_cache_bytes(cache), k.keptAfter * blockBytes);
        mempool_destroy(a);
        mempool_cache_destroy(cache);
    }
}

// Small pools made and dropped in turn, each taking one large block of its own size (the analyses of
// function after function), find their blocks kept once each size has missed again after a miss gave
// it back: such sizes are spared while the cache keeps little, where each miss once gave back the block
// the next pool wanted, round after round. The first miss still gives back what lies kept.
TEST(PoolCache, SmallPoolsTakingAFewSizesInTurnFindThemKept) {
    if (kSanitized)
        GTEST_SKIP() << "sanitized builds keep nothing";
    MemPoolCache* cache = mempool_cache_create(4ull << 20);
    const unsigned long long sizes[] = {1136, 2560, 32784};
    unsigned long long all = 0, last = 0;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        unsigned long long made = 0;
        for (unsigned long long bytes : sizes) {
            MemPool* p = mempool_create("analysis");
            mempool_set_cache(p, cache);
            void* block = mempool_alloc_fast(p, bytes);
            std::memset(block, 1, bytes);
            made += last = mempool_block_bytes(block);
            mempool_destroy(p);
        }
        if (round == 0) {
            all = made;
            EXPECT_EQ(mempool_cache_bytes(cache), last) << "each miss gave back the block before it";
        } else {
            EXPECT_EQ(made, all);
            EXPECT_EQ(mempool_cache_bytes(cache), all) << "all three kept";
        }
    }
    mempool_cache_destroy(cache);
}

TEST(PoolCache, KeepsNoMoreThanItsBound) {
    MemPoolCache* cache = mempool_cache_create(300000);
    MemPool* a = mempool_create("a");
    mempool_set_cache(a, cache);
    for (int i = 0; i < 40; ++i)
        mempool_alloc_fast(a, 50000);
    for (int i = 0; i < 1000; ++i)
        mempool_alloc_fast(a, 500);
    mempool_destroy(a);
    EXPECT_LE(mempool_cache_bytes(cache), 300000u);
    if (!kSanitized) {
        EXPECT_GT(mempool_cache_bytes(cache), 0u);
    }
    mempool_cache_destroy(cache);
}

// A block of more than a mebibyte goes back to the system when its pool goes, unless the pool said
// how much may be kept: kept, it lay idle beside the heap the same pass took outside the pools.
TEST(PoolCache, KeepsBlocksOfMoreThanAMebibyteOnlyForAPoolThatSaidSo) {
    if (kSanitized)
        GTEST_SKIP() << "sanitized builds keep nothing";
    struct Case {
        unsigned long long bytes;
        bool said; // mempool_keep_up_to
        bool kept;
    };
    const Case cases[] = {
        {900000, false, true},   // within a mebibyte: the plain lists keep it
        {1100000, false, false}, // past it: back to the system
        {4000000, false, false},
        {1100000, true, true}, // the pool said it may be kept
        {4000000, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bytes) + (c.said ? " said" : ""));
        MemPoolCache* cache = mempool_cache_create(64ull << 20);
        MemPool* a = mempool_create("a");
        mempool_set_cache(a, cache);
        if (c.said)
            mempool_keep_up_to(a, 16ull << 20);
        std::memset(mempool_alloc_fast(a, c.bytes), 1, c.bytes);
        mempool_destroy(a);
        if (c.kept) {
            EXPECT_GT(mempool_cache_bytes(cache), c.bytes);
        } else {
            EXPECT_EQ(mempool_cache_bytes(cache), 0u);
        }
        // A block given back while its pool lives goes the same way.
        MemPool* b = mempool_create("b");
        mempool_set_cache(b, cache);
        if (c.said)
            mempool_keep_up_to(b, 16ull << 20);
        void* x = mempool_alloc_fast(b, c.bytes);
        std::memset(x, 2, c.bytes);
        EXPECT_EQ(mempool_cache_bytes(cache), 0u);
        mempool_recycle(x);
        if (c.kept) {
            EXPECT_GT(mempool_cache_bytes(cache), c.bytes);
        } else {
            EXPECT_EQ(mempool_cache_bytes(cache), 0u);
        }
        mempool_destroy(b);
        mempool_cache_destroy(cache);
    }
}

// A pool that holds blocks already keeps the way it was made: its large blocks were made to their
// exact size and could not serve a request of their step later.
TEST(PoolCache, APoolWithBlocksTakesNoCache) {
    MemPoolCache* cache = mempool_cache_create(64ull << 20);
    MemPool* a = mempool_create("a");
    mempool_alloc_fast(a, 5000);
    mempool_set_cache(a, cache);
    mempool_destroy(a);
    EXPECT_EQ(mempool_cache_bytes(cache), 0u);
    mempool_cache_destroy(cache);
}

void throwingHandler(const char*, int, const char* aText) { throw std::runtime_error(aText); }

TEST(Assertions, RecorderSeesPathLineAndTextAndRestoresPreviousHandler) {
    CG::AssertionHandler before = CG::assertionHandler();
    {
        CG::AssertionRecorder outer;
        {
            CG::AssertionRecorder inner;
            client_assertion_failed("voxr/some/header", 36, "cond");
            client_assertion_failed_internal("aIndex>=0 && aIndex<fSize");
            ASSERT_EQ(inner.size(), 2u);
            EXPECT_EQ(inner.reports()[0], (CG::AssertionReport{"voxr/some/header", 36, "cond"}));
            EXPECT_EQ(inner.reports()[1], (CG::AssertionReport{"", 0, "aIndex>=0 && aIndex<fSize"}));
            EXPECT_TRUE(inner.contains("voxr/some/header", 36, "cond"));
            EXPECT_FALSE(inner.contains("voxr/some/header", 37, "cond"));
        }
        client_assertion_failed("f", 1, "outer");
        EXPECT_EQ(outer.size(), 1u);
    }
    EXPECT_EQ(CG::assertionHandler(), before);
}

TEST(Assertions, ReplaceableHandler) {
    CG::AssertionHandler previous = CG::setAssertionHandler(&throwingHandler);
    EXPECT_THROW(client_assertion_failed("f", 2, "boom"), std::runtime_error);
    CG::setAssertionHandler(previous);
}

TEST(Assertions, DefaultHandlerAborts) {
    EXPECT_DEATH(client_assertion_failed("voxr/x", 9, "must not hold"), "voxr/x:9: must not hold");
}

TEST(KravException, ThrowBasicCarriesTheText) {
    try {
        CG::KRAV_Exception::throwBasic("Fail-fast: Map modified for MapIterator");
        FAIL();
    } catch (const CG::KRAV_Exception& e) {
        EXPECT_STREQ(e.what(), "Fail-fast: Map modified for MapIterator");
    }
}

TEST(Primes, NextPrime) {
    struct Case {
        int in, out;
    } cases[] = {{1, 2}, {2, 3}, {32, 37}, {64, 67}, {1024, 1031}, {1 << 20, 1048583}, {2147483646, 2147483647}};
    for (auto c : cases)
        EXPECT_EQ(CG::Primes::nextPrime(c.in), c.out) << c.in;
}

TEST(SharedMarkers, Values) {
    EXPECT_EQ(CG::MapDummyBucket::MAP_DUMMY_BUCKET, 0x7FFFFFFE);
    EXPECT_EQ(CG::RefCount::sharedInvalidCount.fCount, 0);
}

TEST(Context, OwnsItsPoolsAndManagedPoolGivesItsBack) {
    CG_Ctx* ctx = cg_ctx_create();
    EXPECT_NE(cg_ctx_pool(ctx), nullptr);
    {
        CG::ManagedCGPool managed(ctx);
        EXPECT_EQ(cg_ctx_num_pools(ctx), 1);
        mempool_alloc_fast(managed.pool(), 10);
        MemPool* replacement = cg_pool_create(ctx);
        EXPECT_EQ(cg_ctx_num_pools(ctx), 2);
        managed.replacePool(replacement);
        EXPECT_EQ(managed.pool(), replacement);
        EXPECT_EQ(cg_ctx_num_pools(ctx), 1);
    }
    EXPECT_EQ(cg_ctx_num_pools(ctx), 0);
    // A pool left behind is released with the context (the sanitizer build checks the leak).
    mempool_alloc_fast(cg_pool_create_(ctx, "leftover", 1), 100);
    cg_ctx_destroy(ctx);
}

// A pool given back a second time, or one of the context's own, is reported and changes nothing; the
// next pool made is new and empty (but for the first chunk its record kept), listed once.
TEST(Context, APoolGivenBackTwiceOrOneOfItsOwnIsReported) {
    CG::AssertionRecorder rec;
    CG_Ctx* ctx = cg_ctx_create();
    MemPool* p = cg_pool_create_(ctx, "first", 4);
    mempool_alloc_fast(p, 100);
    // The record of a plain pool that took more than the largest chunk keeps its first chunk alone
    // (none under the sanitizers): the others must go back with the blocks.
    const unsigned long long firstChunk = kSanitized ? 0 : mempool_held_bytes(p);
    for (int i = 0; i < 40; ++i)
        mempool_alloc_fast(p, 600);
    if (!kSanitized) {
        EXPECT_GT(mempool_held_bytes(p), firstChunk) << "a second chunk";
    }
    cg_pool_destroy(ctx, p);
    EXPECT_EQ(cg_ctx_num_pools(ctx), 0);
    EXPECT_EQ(rec.size(), 0u);
    cg_pool_destroy(ctx, p);
    EXPECT_EQ(rec.size(), 1u);
    for (MemPool* own : {cg_ctx_pool(ctx), ctx->typePool(), ctx->constPool()})
        cg_pool_destroy(ctx, own);
    EXPECT_EQ(rec.size(), 4u);
    EXPECT_EQ(cg_ctx_num_pools(ctx), 0);
    MemPool* q = cg_pool_create_(ctx, "again", 5);
    EXPECT_STREQ(mempool_label(q), "again:5");
    EXPECT_EQ(mempool_total(q), 0u);
    EXPECT_EQ(mempool_live_blocks(q), 0u);
    EXPECT_EQ(mempool_held_bytes(q), firstChunk) << "only the first chunk its record kept";
    EXPECT_EQ(cg_pool_ctx(q), ctx);
    mempool_alloc_fast(q, 200);
    EXPECT_EQ(cg_ctx_num_pools(ctx), 1);
    int listed = 0;
    for (MemPool* l = cg_ctx_first_pool(ctx); l; l = mempool_list_next(cg_ctx_first_pool(ctx), l))
        listed += l == q;
    EXPECT_EQ(listed, 1);
    cg_ctx_destroy(ctx); // with q
}

TEST(Context, ForeignPoolIsReported) {
    CG::AssertionRecorder rec;
    CG_Ctx* a = cg_ctx_create();
    CG_Ctx* b = cg_ctx_create();
    MemPool* p = cg_pool_create(a);
    cg_pool_destroy(b, p);
    EXPECT_EQ(rec.size(), 1u);
    EXPECT_EQ(cg_ctx_num_pools(a), 1);
    cg_ctx_destroy(a);
    cg_ctx_destroy(b);
}

} // namespace
