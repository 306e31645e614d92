// Loop depths of the statements of IR text (counted and while loops nested in each other, statements
// the start does not reach), dominance in constant time against the dominator tree, and the control
// dependence dead code elimination reads, on a graph of vertex numbers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/dominator.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/print/prettyprinter.hpp"

namespace {

using namespace CG;

struct LoopDepths : ::testing::Test {
    CG_Ctx* ctx = cg_ctx_create();
    ~LoopDepths() override { cg_ctx_destroy(ctx); }

    Fcn* parse(const std::string& aBody) {
        return tyxoTest::TextScope::parse(ctx, "scope s {\n  fcn f(in x: int32, out y: int32) {\n"
                                               "    local i: int32;\n    local j: int32;\n" +
                                                   aBody + "  }\n}\n")
            .findFcn("f");
    }
    // "first word of the statement:depth" in reverse post-order.
    std::vector<std::string> depths(Fcn* aFcn) {
        LoopDepth d(aFcn->cfg(), ctx->pool0());
        PrettyPrinter p(ctx, false);
        std::vector<std::string> out;
        for (int k = 0; k < d.rpo()->size(); ++k) {
            Stmt* s = d.rpo()->get(k);
            const std::string t = p.stmtText(s);
            out.push_back(t.substr(0, t.find(' ')) + ":" + std::to_string(d.depth(s)));
        }
        return out;
    }
};

TEST_F(LoopDepths, NestedLoopsCountTheirHeaders) {
    Fcn* f = parse("    for (i = 0 : 1 : 3) {\n      y = y + 1;\n      while (y > 10) {\n        y = y - 1;\n"
                   "      }\n    }\n    y = 7;\n");
    // Headers belong to their own loop; the statement after the outer loop is outside both.
    EXPECT_EQ(depths(f), (std::vector<std::string>{"start:0", "for:1", "for_exit:1", "y:1", "merge:2", "if:2",
                                                   "y:2", "y:0", "end:0"}));
}

TEST_F(LoopDepths, SiblingLoopsAndBranchesInsideLoops) {
    Fcn* f =
        parse("    for (i = 0 : 1 : 3) {\n      if (x > 0) {\n        for (j = 0 : 1 : 2) {\n"
              "          y = y + j;\n        }\n      }\n    }\n    for (j = 0 : 1 : 2) {\n      y = 0;\n"
              "    }\n");
    EXPECT_EQ(depths(f),
              (std::vector<std::string>{"start:0", "for:1", "for_exit:1", "if:1", "for:2", "for_exit:2",
                                        "y:2", "merge:1", "for:1", "for_exit:1", "y:1", "end:0"}));
}

TEST_F(LoopDepths, HeaderAndCutOffStatements) {
    Fcn* f = parse("    y = 1;\n    while (y < 5) {\n      y = y + 1;\n    }\n    y = 3;\n");
    Cfg* cfg = f->cfg();
    LoopDepth before(cfg, ctx->pool0());
    Stmt* merge = nullptr;
    for (int k = 0; k < before.rpo()->size() && !merge; ++k)
        merge = MergeStmt::cast(before.rpo()->get(k));
    ASSERT_NE(merge, nullptr);
    Stmt* body = merge->succ(0)->succ(1);
    EXPECT_EQ(before.loopHeader(body), merge);
    EXPECT_EQ(before.loopHeader(merge), merge);
    EXPECT_EQ(before.loopHeader(cfg->end()), nullptr);
    // Without the edge into the end, the end is not reached: depth -1.
    cfg->disconnect(cfg->end()->inEdge(0));
    LoopDepth after(cfg, ctx->pool0());
    EXPECT_EQ(after.depth(cfg->end()), -1);
    EXPECT_EQ(after.depth(body), 1);
}

TEST_F(LoopDepths, DominanceAnswersAgreeWithTheTree) {
    Fcn* f =
        parse("    if (x > 0) {\n      for (i = 0 : 1 : 3) {\n        y = y + 1;\n      }\n    } else {\n"
              "      y = 2;\n    }\n    y = 5;\n");
    // The owned-order form of the dominator gives what walking the immediate dominators up gives.
    Dominator dom(f->cfg());
    const ReversePostOrder& rpo = dom.rpo();
    for (int a = 0; a < rpo.size(); ++a)
        for (int b = 0; b < rpo.size(); ++b) {
            const Stmt* up = rpo.get(b);
            while (up && up != rpo.get(a))
                up = dom.iDom(up);
            EXPECT_EQ(dom.doesDominate(rpo.get(a), rpo.get(b)), up != nullptr) << a << " " << b;
        }
}

TEST(GraphControlDependence, ArmsOfABranchDependOnIt) {
    // 0 -> 1 | 2, 1 -> 3, 2 -> 3, 3 -> 4 | 5, 4 -> 3 (a loop back), 5 is the exit.
    const int succStart[] = {0, 2, 3, 4, 6, 7, 7};
    const int succ[] = {1, 2, 3, 3, 4, 5, 3};
    const int predStart[] = {0, 0, 1, 2, 5, 6, 7};
    const int pred[] = {0, 0, 1, 2, 4, 3, 3};
    const IndexGraph g{6, succStart, succ, predStart, pred};
    MemPool* pool = mempool_create("control dependence");
    int order[6], ipdom[6];
    const int reached = graphPostOrder(g, 5, true, pool, order);
    ASSERT_EQ(reached, 6);
    graphImmediateDominators(g, 5, true, order, reached, pool, ipdom);
    {
        GrowableArray<int> depStart(pool), deps(pool);
        depStart.setAndGrow(6, 0);
        graphControlDependence(g, ipdom, depStart, deps, pool);
        std::vector<std::vector<int>> on(6);
        for (int v = 0; v < 6; ++v)
            for (int i = depStart.get(v); i < depStart.get(v + 1); ++i)
                on[v].push_back(deps.get(i));
        // The arms depend on the first branch; the loop's body and its test on the test itself.
        EXPECT_EQ(on, (std::vector<std::vector<int>>{{}, {0}, {0}, {3}, {3}, {}}));
    }
    mempool_destroy(pool);
}

} // namespace
