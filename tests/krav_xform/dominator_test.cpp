// Reverse post-order and dominators of the statements of IR text: branches, loops, a statement the
// start does not reach; and the post-dominators dead code elimination builds on the same code.
#include <gtest/gtest.h>

#include <string>

#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/dominator.hpp"
#include "voxr/cfg/edge.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/print/prettyprinter.hpp"

namespace {

using namespace CG;

// Each test gets its own context and pool. The orders and dominator trees take their memory from
// the pool, which is given back before the context.
struct DomFixture : ::testing::Test {
    CG_Ctx* ctx = cg_ctx_create();
    MemPool* pool = mempool_create("dominator test");
    ~DomFixture() override {
        mempool_destroy(pool);
        cg_ctx_destroy(ctx);
    }
    Fcn* parse(const std::string& aBody) {
        // The body is spliced into a function that declares x, n, y and i, so test bodies can use
        // these names without declaring them.
        std::string text = "scope s {\n  fcn f(in x: int32, in n: int32, out y: int32) {\n    local i: int32;\n" +
                           aBody + "\n  }\n}\n";
        return tyxoTest::TextScope::parse(ctx, text).findFcn("f");
    }
    std::string text(const Stmt* aStmt) {
        if (!aStmt)
            return "-";
        if (StartStmt::isa(aStmt))
            return "start";
        if (EndStmt::isa(aStmt))
            return "end";
        // A loop entry also passes the merge test, so it is excluded here and printed with its own
        // text.
        if (MergeStmt::isa(aStmt) && !AbstractForEntryStmt::isa(aStmt))
            return "merge";
        PrettyPrinter p(ctx, false);
        return p.stmtText(const_cast<Stmt*>(aStmt));
    }
    // "stmt <- idom" for each statement in reverse post-order.
    std::string tree(Fcn* aFcn) {
        ReversePostOrder rpo(aFcn->cfg(), pool);
        Dominator dom(rpo);
        std::string out;
        for (int k = 0; k < rpo.size(); ++k) {
            // position() must be the inverse of get(): the statement at index k answers k.
            EXPECT_EQ(rpo.position(rpo.get(k)), k);
            out += text(rpo.get(k)) + " <- " + text(dom.immediateDominator(rpo.get(k))) + "\n";
        }
        return out;
    }
};

TEST_F(DomFixture, BranchJoinIsDominatedByTheTest) {
    Fcn* f = parse("    if (x > 0) { y = 1; } else { y = 2; }\n    y = y + 1;");
    const std::string t = tree(f);
    // Both arms and the merge hang directly under the test. Neither arm dominates the merge,
    // because the other arm leads there too.
    EXPECT_NE(t.find("y = 1 <- if (@x > 0)"), std::string::npos) << t;
    EXPECT_NE(t.find("y = 2 <- if (@x > 0)"), std::string::npos) << t;
    EXPECT_NE(t.find("merge <- if (@x > 0)"), std::string::npos) << t;
    EXPECT_NE(t.find("y = (@y + 1) <- merge"), std::string::npos) << t;
    // The first line belongs to the start statement. It has no immediate dominator, and text()
    // prints the null as "-".
    EXPECT_EQ(t.substr(0, t.find('\n')), "start <- -");
}

TEST_F(DomFixture, LoopBodyIsDominatedByTheExitTestAndTheStartDominatesAll) {
    Fcn* f = parse("    for (i = 0 : 1 : n) { y = y + i; }\n    y = y * 2;");
    ReversePostOrder rpo(f->cfg(), pool);
    Dominator dom(rpo);
    Stmt* start = f->cfg()->start();
    AbstractForEntryStmt* entry = nullptr;
    for (int k = 0; k < rpo.size(); ++k) {
        EXPECT_TRUE(dom.dominates(start, rpo.get(k)));
        EXPECT_TRUE(dom.dominates(rpo.get(k), rpo.get(k)));
        if (!entry)
            entry = AbstractForEntryStmt::cast(rpo.get(k));
    }
    ASSERT_NE(entry, nullptr);
    // Successor 0 of the entry is the exit test, which every round passes before the body, so the
    // chain is entry, exit, body.
    Stmt* exit = entry->succ(0);
    Stmt* body = entry->bodyEntryEdge()->dst();
    EXPECT_EQ(dom.immediateDominator(exit), entry);
    EXPECT_EQ(dom.immediateDominator(body), exit);
    EXPECT_TRUE(dom.dominates(entry, body));
    EXPECT_FALSE(dom.dominates(body, entry));
    // The loop may run zero times, so what follows it can be reached without the body.
    EXPECT_FALSE(dom.dominates(body, entry->loopSucc()));
}

TEST_F(DomFixture, StatementsTheStartDoesNotReachHaveNoPosition) {
    Fcn* f = parse("    y = 1;");
    Cfg* cfg = f->cfg();
    // A statement made but never placed on an edge.
    Stmt* loose = cfg->create<CommentStmt>(CORE_COMMENT);
    // The loose statement belongs to the graph and so has a vertex number, but no path from the
    // start gives it a position.
    ReversePostOrder rpo(cfg, pool);
    Dominator dom(rpo);
    EXPECT_EQ(rpo.position(loose), -1);
    EXPECT_NE(rpo.vertex(loose), -1);
    EXPECT_EQ(dom.immediateDominator(loose), nullptr);
    EXPECT_FALSE(dom.dominates(cfg->start(), loose));
    EXPECT_EQ(rpo.size(), 3); // start, y = 1, end
}

TEST(GraphDominators, PostDominatorsOfADiamondFollowTheReverseGraph) {
    // 0 -> 1, 0 -> 2, 1 -> 3, 2 -> 3; 3 is the exit.
    const int succStart[] = {0, 2, 3, 4, 4};
    const int succ[] = {1, 2, 3, 3};
    // The edges of vertex v lie in the slots from start[v] up to, not including, start[v + 1].
    // Vertex 3 has predecessor slots 2 and 3, holding 1 and 2, and no successors (4 to 4).
    const int predStart[] = {0, 0, 1, 2, 4};
    const int pred[] = {0, 0, 1, 2};
    const IndexGraph g{4, succStart, succ, predStart, pred};
    MemPool* pool = mempool_create("graph dominators");
    int order[4], idom[4];
    // With true the walk follows predecessors from the exit 3, which turns the dominators into
    // post-dominators.
    int reached = graphPostOrder(g, 3, true, pool, order);
    ASSERT_EQ(reached, 4);
    graphImmediateDominators(g, 3, true, order, reached, pool, idom);
    EXPECT_EQ(idom[0], 3);
    EXPECT_EQ(idom[1], 3);
    EXPECT_EQ(idom[2], 3);
    // The root is its own immediate dominator in this array, unlike Dominator, which answers null
    // for the start.
    EXPECT_EQ(idom[3], 3);
    reached = graphPostOrder(g, 0, false, pool, order);
    graphImmediateDominators(g, 0, false, order, reached, pool, idom);
    EXPECT_EQ(idom[1], 0);
    EXPECT_EQ(idom[3], 0);
    // From 1 only 1 and 3 are reached.
    reached = graphPostOrder(g, 1, false, pool, order);
    EXPECT_EQ(reached, 2);
    graphImmediateDominators(g, 1, false, order, reached, pool, idom);
    // An unreached vertex is marked -1. Vertex 2 is unreached as well, so its edge into 3 does not
    // count and 1 alone dominates 3.
    EXPECT_EQ(idom[0], -1);
    EXPECT_EQ(idom[3], 1);
    mempool_destroy(pool);
}

} // namespace
