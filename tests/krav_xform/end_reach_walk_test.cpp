// The walk that weighs branch folds: whether every statement it reaches still reaches the end, what it
// reaches through a switch's later ports, which statements it finds on a cycle, and the same answers
// from scratch that was given back in between.
#include <gtest/gtest.h>

#include <string>

#include "krav_xform/dom_core/utility/cg_stmt_cycles.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"

namespace {

using namespace CG;

// A switch before a loop (off every cycle) and one in the loop's body (on it), each with three ports;
// the statements after port 2 are reached through that port alone.
const char* const kText = "scope p {\n  fcn f(in x: int32, out y: int32) {\n    local c: int32;\n    c = x;\n"
                          "    switch (x) {\n    case 1: {\n      y = 1;\n    }\n    case 2: {\n      y = 2;\n    }\n"
                          "    default: {\n      y = 3;\n    }\n    }\n    while (c < 9) {\n      switch (c) {\n"
                          "      case 0: {\n        c = c + 2;\n      }\n      case 1: {\n        c = c + 1;\n      }\n"
                          "      default: {\n        c = c + 3;\n      }\n      }\n    }\n  }\n}\n";

struct EndReach : ::testing::Test {
    CG_Ctx* ctx = cg_ctx_create();
    ~EndReach() override { cg_ctx_destroy(ctx); }
};

TEST_F(EndReach, TheWalkReachesEveryPortAndFindsTheCycles) {
    tyxoTest::IrScope s = tyxoTest::TextScope::parse(ctx, kText);
    Fcn* f = s.findFcn("f");
    ASSERT_NE(f, nullptr);
    Cfg* cfg = f->cfg();
    SwitchStmt* before = nullptr;
    SwitchStmt* inLoop = nullptr;
    IfStmt* loopTest = nullptr;
    int stmts = 0;
    for (Node* n = cfg->firstNode(); n; n = n->next()) {
        if (Stmt::isa(n))
            ++stmts;
        if (SwitchStmt* w = SwitchStmt::cast(n))
            (before ? inLoop : before) = w;
        if (IfStmt* i = IfStmt::cast(n))
            loopTest = i;
    }
    ASSERT_NE(inLoop, nullptr);
    ASSERT_NE(loopTest, nullptr);
    ASSERT_EQ(before->numOutEdges(), 3);
    ASSERT_EQ(inLoop->numOutEdges(), 3);

    struct Case {
        const char* name;
        Stmt* fold;   // the branch that takes one port only (none: null)
        int port;     // that port
        bool answer;  // every reached statement still reaches the end
        int reached;  // statements reached, -1 for all
    };
    const int stay = loopTest->trueEdge()->srcOutIndex();
    const Case cases[] = {
        {"as it is", nullptr, 0, true, -1},
        {"the first switch takes its last port", before, 2, true, stmts - 2},
        {"the loop's switch takes its first port", inLoop, 0, true, stmts - 2},
        {"the loop test always goes round", loopTest, stay, false, 0},
    };
    EndReachWalk walk;
    for (int round = 0; round < 2; ++round)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (round ? ", scratch given back" : ""));
            int reached = 0;
            auto chosen = [&](const Stmt* aStmt) { return aStmt == c.fold ? c.port : -1; };
            auto visit = [&](Stmt*, int) { ++reached; };
            const bool answer = everyReachedStmtReachesEnd(cfg, chosen, visit, walk);
            EXPECT_EQ(answer, c.answer);
            if (!answer)
                continue;
            EXPECT_EQ(reached, c.reached < 0 ? stmts : c.reached);
            EXPECT_FALSE(walk.onCycle(before));
            EXPECT_TRUE(walk.onCycle(inLoop));
            EXPECT_TRUE(walk.onCycle(loopTest));
            EXPECT_FALSE(walk.onCycle(cfg->start()));
            if (round) {
                walk.giveBackPast(0);
                EXPECT_FALSE(walk.onCycle(inLoop));
            }
        }
}

} // namespace
