// Single-subscript helpers: an index at a loop's bounds (loops read from IR text), intersections and
// emptiness of subscripts.
#include <gtest/gtest.h>

#include <string>

#include "krav_xform/analysis/indexingitemutils.hpp"
#include "krav_xform/analysis/loopanalyzer.hpp"
#include "krav_xform/analysis/loopdesc.hpp"
#include "krav_xform/analysis/usedef.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/fcn/fcn.hpp"

namespace {

using namespace CG;
using namespace CG::analysis;

// Holds one analysed loop at a time, plus a pool from which the tests build subscripts by hand.
struct ItemUtils : ::testing::Test {
    CG_Ctx* ctx = cg_ctx_create();
    MemPool* pool = mempool_create("items");
    // The kit is initialised from pool, so pool has to be declared before it.
    ToolKit kit{nullptr, pool};
    MathModes modes;
    UseDef* ud = nullptr;
    LoopAnalyzer* la = nullptr;
    ~ItemUtils() override {
        // The loop analyzer was built on the use-def chains, so it goes first; the pool and the
        // context follow once nothing built on them is left.
        delete la;
        delete ud;
        mempool_destroy(pool);
        cg_ctx_destroy(ctx);
    }

    // The one loop "for (i = <aHeader>)" of a small function.
    ForLoopDesc* loop(const std::string& aHeader) {
        // Each call discards the previous analysis, so a descriptor from an earlier call must not
        // be used afterwards.
        delete la;
        delete ud;
        std::string text = "scope s {\n  fcn f(in n: int32, out y: int32) {\n    local i: int32;\n"
                           "    for (i = " +
                           aHeader + ") { y = i; }\n  }\n}\n";
        Fcn* f = tyxoTest::TextScope::parse(ctx, text).findFcn("f");
        EXPECT_NE(f, nullptr);
        ud = new UseDef(f, 3, UseDefParams::WholeVarMode);
        // The order matters: the chains must be computed before the analyzer receives them, and
        // the loops must be found before the first one can be fetched for its references.
        ud->doit();
        la = new LoopAnalyzer(f, nullptr, ud, nullptr);
        la->analyzeLoops();
        la->analyzeReferences(la->loops().first()->value());
        // The cast holds because the generated function contains a single loop, and it is a for
        // loop.
        return static_cast<ForLoopDesc*>(la->loops().first()->value());
    }
    std::string substitute(const IndexInfo& aSrc, int aWhich, ForLoopDesc* aLoop) {
        // The destination has to start as an equal copy of the source; substituteLoopBound asserts
        // this.
        IndexInfo dst(aSrc);
        substituteLoopBound(aSrc, dst, aWhich, aLoop, kit, modes);
        return dst.toString();
    }
    IndexingItem* range(const IndexInfo& aLB, const IndexInfo& aST, const IndexInfo& aUB) {
        // The item and its three parts are allocated from the pool, and the tests release the item
        // with poolDelete.
        return new (pool) IndexingItem(pool, new (pool) IndexInfo(aLB), new (pool) IndexInfo(aST),
                                       new (pool) IndexInfo(aUB));
    }
    IndexingItem* scalar(const IndexInfo& aIndex) { return new (pool) IndexingItem(pool, new (pool) IndexInfo(aIndex)); }
    static IndexInfo plus(const IndexInfo& aA, std::int64_t aC) { return IndexInfo::addValue(aA, IndexInfo(aC)); }
};

// For 2*i + 1 over 1 : 3 : 11, i takes 1, 4, 7 and 10. The lower bound gives 2*1 + 1 = 3 and the
// last value 2*10 + 1 = 21, not 23 from the written limit. The stride is 2*3 = 6, as the constant
// cancels between iterations.
TEST_F(ItemUtils, SubstituteLoopBound) {
    const IndexInfo twoIPlusOne = plus(IndexInfo::indVar(1, 2), 1);
    struct Case {
        const char* header;
        const char* lower;
        const char* stride;
        const char* last;
    };
    const Case cases[] = {
        {"1 : 3 : 10", "3", "6", "21"},   // last value 10
        {"1 : 3 : 11", "3", "6", "21"},   // still 10
        {"10 : -3 : 0", "21", "-6", "3"}, // last value 1
        {"0 : 1 : 9", "1", "2", "19"},
        {"9 : -1 : 0", "19", "-2", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        ForLoopDesc* l = loop(c.header);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(substitute(twoIPlusOne, LoopBoundLower, l), c.lower);
        EXPECT_EQ(substitute(twoIPlusOne, LoopBoundStride, l), c.stride);
        EXPECT_EQ(substitute(twoIPlusOne, LoopBoundLast, l), c.last);
    }
}

// With the unknown step n, the limit 9 is used, giving 3*9 + 2 = 29.
TEST_F(ItemUtils, SubstituteKeepsOtherLevelsAndUsesBoundOfSymbolicStep) {
    ForLoopDesc* l = loop("0 : n : 9");
    ASSERT_NE(l, nullptr);
    // A step that is not a number: the upper bound stands for the last value.
    EXPECT_EQ(substitute(plus(IndexInfo::indVar(1, 3), 2), LoopBoundLast, l), "29");
    // Only the term of the loop's own level is replaced: i1 becomes 5 and 4*i2 stays.
    IndexInfo twoLevels = IndexInfo::addValue(IndexInfo::indVar(1), IndexInfo::indVar(2, 4));
    EXPECT_EQ(substitute(twoLevels, LoopBoundLower, loop("5 : 1 : 7")), "4*i2 + 5");
}

// Each call breaks one precondition, and the recorder is cleared in between so that a message
// cannot satisfy a later check.
TEST_F(ItemUtils, SubstitutePreconditionsAreReported) {
    ForLoopDesc* l = loop("0 : 1 : 9");
    AssertionRecorder rec;
    // The loop is at level 1, where an index built on level 2 alone has coefficient 0.
    IndexInfo otherLevel = IndexInfo::indVar(2);
    IndexInfo dst(otherLevel);
    substituteLoopBound(otherLevel, dst, LoopBoundLower, l, kit, modes);
    EXPECT_TRUE(rec.contains("coeff != 0"));
    rec.clear();
    IndexInfo constant(4);
    IndexInfo dst2(constant);
    substituteLoopBound(constant, dst2, LoopBoundLower, l, kit, modes);
    EXPECT_TRUE(rec.contains("aSrcII.hasIndVars()"));
    rec.clear();
    IndexInfo i1 = IndexInfo::indVar(1);
    IndexInfo notACopy(3);
    substituteLoopBound(i1, notACopy, LoopBoundLower, l, kit, modes);
    EXPECT_TRUE(rec.contains("aDstII.equal(aSrcII)"));
    rec.clear();
    IndexInfo dst3(i1);
    // Seven is not one of the bound selectors; besides the assertion, the destination must become
    // inscrutable so that no stale index is used.
    substituteLoopBound(i1, dst3, 7, l, kit, modes);
    EXPECT_TRUE(rec.contains("0"));
    EXPECT_TRUE(dst3.isInscrutable());
}

// Ranges with equal strides and matching phase meet at the later start and the earlier end; for a
// stride of -1, 10 down to 1 and 6 down to 0 give 6 down to 1. Starts 1 and 2 with stride 2 never
// coincide, and differing strides are not worked out; both come back inscrutable.
TEST_F(ItemUtils, Intersections) {
    const IndexInfo i = IndexInfo::indVar(1);
    struct Case {
        IndexingItem* a;
        IndexingItem* b;
        const char* result; // "" for an inscrutable item
    };
    const Case cases[] = {
        {range(IndexInfo(1), IndexInfo(1), IndexInfo(10)), range(IndexInfo(5), IndexInfo(1), IndexInfo(20)), "5:1:10"},
        {range(IndexInfo(1), IndexInfo(2), IndexInfo(9)), range(IndexInfo(2), IndexInfo(2), IndexInfo(10)), ""},
        {range(IndexInfo(1), IndexInfo(2), IndexInfo(9)), range(IndexInfo(1), IndexInfo(2), IndexInfo(15)), "1:2:9"},
        {range(IndexInfo(10), IndexInfo(-1), IndexInfo(1)), range(IndexInfo(6), IndexInfo(-1), IndexInfo(0)), "6:-1:1"},
        {range(IndexInfo(1), IndexInfo(1), IndexInfo(3)), range(IndexInfo(1), IndexInfo(2), IndexInfo(3)), ""},
        // Disjoint ranges give an exact empty progression, not an unknown one.
        {range(IndexInfo(1), IndexInfo(1), IndexInfo(3)), range(IndexInfo(7), IndexInfo(1), IndexInfo(9)), "7:1:3"},
        {scalar(i), scalar(plus(i, 1)), ""},
        {scalar(i), scalar(i), "i1:1:i1"},
        {scalar(i), IndexingItem::inscrutableIndexingItem(pool), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a->toString() + " & " + c.b->toString());
        IndexingItem* r = intersectIndexingItems(c.a, c.b, kit, modes);
        ASSERT_NE(r, nullptr);
        if (*c.result == 0) {
            EXPECT_TRUE(r->isInscrutable());
        } else {
            // Even two equal scalars intersect to a range, here i1:1:i1. The type is asserted
            // first because the vector getters are used next.
            ASSERT_EQ(r->type(), VectorIndexingItem);
            EXPECT_EQ(r->getVectorIndexInfoLB()->toString() + ":" + r->getVectorIndexInfoST()->toString() + ":" +
                          r->getVectorIndexInfoUB()->toString(),
                      c.result);
        }
        // Result and operands are released separately, so the intersection must be an item of its
        // own and never one of its inputs.
        poolDelete(r);
        poolDelete(c.a);
        poolDelete(c.b);
    }
}

// True means proven empty; anything undecided answers false. From n + 5 up to n + 3 is empty for
// every n because the difference is -2, whereas n up to i3 is unknown. A zero or symbolic stride
// gives no direction and also answers false. Equal bounds, as in 4:1:4, still hold one element.
TEST_F(ItemUtils, Emptiness) {
    const IndexInfo n = IndexInfo::indVar(2); // stands for a value fixed in the inner loop
    struct Case {
        IndexingItem* item;
        bool empty;
    };
    const Case cases[] = {
        {range(IndexInfo(5), IndexInfo(1), IndexInfo(3)), true},
        {range(IndexInfo(3), IndexInfo(1), IndexInfo(5)), false},
        {range(IndexInfo(3), IndexInfo(-1), IndexInfo(5)), true},
        {range(IndexInfo(5), IndexInfo(-1), IndexInfo(3)), false},
        {range(plus(n, 5), IndexInfo(1), plus(n, 3)), true},
        {range(n, IndexInfo(1), IndexInfo::indVar(3)), false},
        {range(IndexInfo(5), IndexInfo(0), IndexInfo(3)), false},
        {range(IndexInfo(5), IndexInfo::indVar(1), IndexInfo(3)), false},
        {range(IndexInfo(4), IndexInfo(1), IndexInfo(4)), false},
        {scalar(IndexInfo(7)), false},
        {IndexingItem::inscrutableIndexingItem(pool), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item->toString());
        EXPECT_EQ(isIndexingItemEmpty(c.item, kit, modes), c.empty);
        poolDelete(c.item);
    }
}

} // namespace
