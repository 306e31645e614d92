// The walk that weighs branch folds: whether every statement it reaches still reaches the end, what it
// reaches through a switch's later ports, which statements it finds on a cycle, and the same answers
// from scratch that was given back in between.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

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

// Loops in loops, straight runs inside and after them, a loop that never ends, branches that leave a
// loop from its middle, a counted loop and a switch: every branch folded to each of its ports in turn
// must give the answers a plain search gives, and so must every two of them at once for the walk that
// does without the cycles (with what it reached and the merges among it).
const char* const kShapes = "scope q {\n  fcn g(in x: int32, out y: int32) {\n    local c: int32;\n    local d: int32;\n"
                            "    local i: int32;\n    c = x;\n    d = 0;\n    y = 0;\n"
                            "    while (c < 9) {\n      c = c + 1;\n      d = d + c;\n      y = y + d;\n"
                            "      while (d > 3) {\n        d = d - 1;\n        y = y + 1;\n        if (y > 7) {\n"
                            "          d = 0;\n          c = 100;\n        }\n        y = y - 1;\n      }\n"
                            "      y = y + 2;\n      c = c + 1;\n    }\n    for (i = 0 : 1 : 3) {\n      y = y + i;\n"
                            "      switch (y) {\n      case 1: {\n        y = 2;\n        y = 3;\n      }\n      default: {\n"
                            "        y = 4;\n      }\n      }\n      y = y + 1;\n    }\n    if (x > 2) {\n"
                            "      while (x > 0) {\n        y = y + 1;\n        y = y + 2;\n      }\n    } else {\n"
                            "      y = 5;\n      y = 6;\n    }\n    y = y + 7;\n    y = y + 8;\n  }\n}\n";

TEST_F(EndReach, EveryFoldGivesTheAnswersOfAPlainSearch) {
    for (const char* text : {kText, kShapes}) {
        tyxoTest::IrScope s = tyxoTest::TextScope::parse(ctx, text);
        Fcn* f = s.findFcn(text == kText ? "f" : "g");
        ASSERT_NE(f, nullptr);
        Cfg* cfg = f->cfg();
        std::vector<Stmt*> stmts;
        for (Node* n = cfg->firstNode(); n; n = n->next())
            if (Stmt* st = Stmt::cast(n))
                stmts.push_back(st);
        // A set of folds: each branch of it takes only its port.
        using Folds = std::vector<std::pair<Stmt*, int>>;
        auto portOf = [](const Folds& aFolds, const Stmt* aStmt) {
            for (const auto& fold : aFolds)
                if (fold.first == aStmt)
                    return fold.second;
            return -1;
        };
        // The statements aFrom leads to in one step under aFolds.
        auto next = [&](Stmt* aFrom, const Folds& aFolds) {
            std::vector<Stmt*> out;
            const int only = portOf(aFolds, aFrom);
            for (int i = 0; i < aFrom->numOutEdges(); ++i)
                if (Edge* e = aFrom->outEdge(i); e && e->dst() && (only < 0 || i == only))
                    out.push_back(e->dst());
            return out;
        };
        // Whether aTo is reached from the statements one step after aFrom.
        auto leadsTo = [&](Stmt* aFrom, Stmt* aTo, const Folds& aFolds) {
            std::vector<Stmt*> work = next(aFrom, aFolds), seen;
            while (!work.empty()) {
                Stmt* t = work.back();
                work.pop_back();
                if (t == aTo)
                    return true;
                if (std::find(seen.begin(), seen.end(), t) != seen.end())
                    continue;
                seen.push_back(t);
                for (Stmt* u : next(t, aFolds))
                    work.push_back(u);
            }
            return false;
        };
        std::vector<std::pair<Stmt*, int>> single;
        for (Stmt* st : stmts)
            if (st->numOutEdges() > 1)
                for (int port = 0; port < st->numOutEdges(); ++port)
                    single.emplace_back(st, port);
        ASSERT_GE(single.size(), 8u);
        // No fold, each fold alone, and each pair of folds of two branches (the plain walk only, which
        // folds only what a branch fold can: an if or a switch).
        auto isBranch = [](const Stmt* aStmt) { return aStmt->op() == CORE_IF || aStmt->op() == CORE_SWITCH; };
        std::vector<Folds> sets = {{}};
        for (const auto& fold : single)
            sets.push_back({fold});
        const std::size_t singles = sets.size();
        for (std::size_t i = 0; i < single.size(); ++i)
            for (std::size_t j = i + 1; j < single.size(); ++j)
                if (single[i].first != single[j].first && isBranch(single[i].first) && isBranch(single[j].first))
                    sets.push_back({single[i], single[j]});
        ASSERT_GT(sets.size(), singles + 8);
        EndReachWalk walk;
        std::vector<std::pair<Stmt*, int>> work;
        int refused = 0;
        for (std::size_t k = 0; k < sets.size(); ++k) {
            const Folds& folds = sets[k];
            std::string name = folds.empty() ? "no fold" : "folds";
            for (const auto& fold : folds)
                name += " " + std::to_string(fold.first->serial()) + ":" + std::to_string(fold.second);
            SCOPED_TRACE(name);
            std::vector<Stmt*> reached = {cfg->start()};
            for (Stmt* st : stmts)
                if (st != cfg->start() && leadsTo(cfg->start(), st, folds))
                    reached.push_back(st);
            bool expected = true;
            for (Stmt* st : reached)
                expected = expected && (st == cfg->end() || leadsTo(st, cfg->end(), folds));

            Folds sorted = folds;
            std::sort(sorted.begin(), sorted.end());
            std::vector<Stmt*> merges;
            unsigned seen = 0;
            const bool branches = std::all_of(folds.begin(), folds.end(), [&](const auto& aFold) { return isBranch(aFold.first); });
            const bool plain = branches && everyReachedStmtReachesEndPlain(cfg, sorted.data(), sorted.size(),
                                                                           NC_MergeStmt, &merges, &seen, work);
            if (branches)
                EXPECT_EQ(plain, expected) << "the plain walk";
            if (plain) {
                int merged = 0;
                for (Stmt* st : stmts) {
                    const bool isReached = std::find(reached.begin(), reached.end(), st) != reached.end();
                    EXPECT_EQ(Cfg::stamped(st, seen), isReached) << "serial " << st->serial();
                    merged += isReached && st->nodeClass() == NC_MergeStmt;
                    if (st->nodeClass() != NC_MergeStmt)
                        EXPECT_EQ(std::count(merges.begin(), merges.end(), st), 0) << "serial " << st->serial();
                    else
                        EXPECT_EQ(std::count(merges.begin(), merges.end(), st), isReached ? 1 : 0)
                            << "serial " << st->serial();
                }
                EXPECT_GT(merged, 0);
            }
            if (k >= singles)
                continue;

            std::vector<Stmt*> reachedByWalk;
            auto chosen = [&](const Stmt* aStmt) { return portOf(folds, aStmt); };
            auto visit = [&](Stmt* aStmt, int) { reachedByWalk.push_back(aStmt); };
            const bool answer = everyReachedStmtReachesEnd(cfg, chosen, visit, walk);
            EXPECT_EQ(answer, expected);
            if (!answer) {
                ++refused;
                continue;
            }
            EXPECT_EQ(reachedByWalk.size(), reached.size());
            for (Stmt* st : reached)
                EXPECT_EQ(walk.onCycle(st), leadsTo(st, st, folds)) << "serial " << st->serial();
        }
        // Some folds close a loop for good.
        EXPECT_GT(refused, 0);
    }
}

} // namespace
