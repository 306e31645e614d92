// The reaching-uses engine's solvers: the work list (a set per statement), the work list over blocks
// (a set per chain of statements) and each variable alone (only its own sets, edges taken as it goes).
// Large functions switch from the first to the others, so all must report the same edges in the same
// order, since the chains list them so.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <tuple>
#include <vector>

#include "krav_xform/dom_core/analysis/reachinguses.hpp"
#include "krav_xform/dom_core/optimization/cg_core_constant_fold.hpp"
#include "tyxo/tyxo.hpp"
#include "usedef_fixture.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/edge.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/var/var.hpp"

namespace {

using namespace CG;

const char kScope[] = R"(scope s {
  fcn k(in p: ptr<int32>) {
    *p = *p + 1;
  }
  fcn g(in p: ptr<int32>, out r: int32) {
    *p = *p + 1;
    r = *p;
  }
  fcn branches(in c: int32, out y: int32) {
    local a: int32;
    local b: int32;
    a = c;
    if (c > 0) {
      a = a + 1;
      b = a;
    } else {
      if (c < -3) {
        b = 2;
      }
    }
    y = a + b;
  }
  fcn nest(in n: int32, out y: int32) {
    local i: int32;
    local j: int32;
    local s: int32;
    local t: int32;
    s = 0;
    for (i = 0 : 1 : 3) {
      t = s;
      for (j = 0 : 1 : 2) {
        if (j > i) {
          s = s + t * j;
        }
        t = t + 1;
      }
      while (t > n) {
        t = t - 2;
        s = s + 1;
      }
    }
    y = s + t;
  }
  fcn loops(in n: int32, out y: int32) {
    local a: int32;
    local w: int32;
    a = n;
    w = 0;
    loop {
      a = a * 2;
    } while (a < 100) {
      w = w + a;
      if (w > 7) {
        a = a + w;
      }
    }
    y = a + w;
  }
  fcn fields(in c: int32, out y: int32) {
    local p: struct N {a: struct S {x: int32, y: int32}, b: int32};
    local q: struct S {x: int32, y: int32};
    *&p->a->x = c;
    *&p->b = 2;
    if (c > 1) {
      *&p->a->y = p.a.x;
      q = p.a;
    } else {
      *&q->x = p.b;
    }
    *&p->a = q;
    y = p.a.x + q.y + p.b;
  }
  fcn elements(in c: int32, out y: int32) {
    local m: matrix<int32, 3> = (1, 2, 3);
    local w: matrix<int32, 3>;
    local i: int32;
    for (i = 0 : 1 : 2) {
      *matref<ptr<int32>>(&m, i) = matval<int32>(m, 0) + c;
    }
    *matref<ptr<int32>>(&m, 1) = c;
    w = m;
    *matref<ptr<int32>>(&w, 2) = matval<int32>(m, 1);
    y = matval<int32>(w, 1) + matval<int32>(m, 2);
  }
  fcn partial(in c: int32, in n: int32, out y: int32) {
    local a: int32;
    local b: int32;
    local d: int32;
    local i: int32;
    y = 0;
    if (c > 0) {
      a = c;
    }
    if (c > n) {
      y = 1;
    }
    for (i = 0 : 1 : 3) {
      y = y + b;
      b = i + n;
    }
    d = a + 1;
    if (d > n) {
      d = d + 2;
      if (c > 2) {
        d = d * 3;
      }
    }
    y = y + a + b + d;
  }
  fcn escapes(in c: int32, out y: int32) {
    local a: int32;
    local b: int32;
    a = c;
    b = a;
    k(&a);
    if (c > 0) {
      k(&b);
    }
    y = g(&a) + a + b;
  }
  fcn escapesInLoop(in c: int32, out y: int32) {
    local i: int32;
    local v: int32;
    i = c;
    v = c;
    while (i < 3) {
      v = g(&v) + v;
      i = i + v;
    }
    y = v;
  }
  fcn aliased(in c: int32, out y: int32) {
    local a: int32;
    local b: int32;
    local p: ptr<int32>;
    a = c;
    while (a < 10) {
      b = a;
      p = &a;
      *p = b + 1;
    }
    y = a + b;
  }
}
)";

// The edges in the order the engine reports them: (def-def edge, one end, the other, variable).
struct Recorder : DefChainsBase {
    using Edge = std::tuple<bool, Node*, Node*, Var*>;
    std::vector<Edge> edges;
    Recorder(MemPool* aPool, Fcn* aFcn, UseDefParams* aParams)
        : DefChainsBase(aPool, aFcn, aParams, nullptr, nullptr) {}
    void addUseDefEdge(Node* aUse, Node* aDef, Var* aVar) override { edges.emplace_back(false, aUse, aDef, aVar); }
    void addDefDefEdge(Node* aLater, Node* aEarlier, Var* aVar) override {
        edges.emplace_back(true, aLater, aEarlier, aVar);
    }
    void takeDefDefSets(DefDefSets&& aSets) override {
        sets = std::move(aSets);
        ++handed;
    }
    DefDefSets sets;
    int handed = 0;
};

// A nest of aDepth loops on one counter, each level with aPerLevel statements that read and write two
// variables before and after its inner loop: every level's writes reach the reads of every level
// inside it, so the edges and the whole definitions' earlier ones run to many thousands (more than a
// solver's tables take in one block of the pool).
std::string wideNestText(int aDepth, int aPerLevel) {
    std::string text = "scope t {\n  fcn f(in a: uint32, in b: uint32, out r: uint32) {\n    local k: uint32;\n"
                       "    local m: uint32;\n    k = 0u32;\n    m = a;\n    r = b;\n";
    auto level = [&](int aDepthAt) {
        for (int s = 0; s < aPerLevel; ++s)
            text += s % 2 ? "    r = r + m;\n" : "    m = m + k + " + std::to_string(aDepthAt) + "u32;\n";
    };
    for (int d = 0; d < aDepth; ++d) {
        level(d);
        text += "    while (k < 20u32) {\n";
    }
    text += "    k = k + 1u32;\n";
    for (int d = aDepth; d-- > 0;) {
        text += "    }\n";
        level(d);
    }
    text += "  }\n}\n";
    return text;
}

struct ReachingUsesSolvers : ::testing::Test {
    CG_Ctx* ctx = cg_ctx_create();
    MemPool* pool = cg_pool_create(ctx);
    Scope* scope = tyxoTest::TextScope::parse(ctx, kScope).scope();
    ~ReachingUsesSolvers() override {
        cg_pool_destroy(ctx, pool);
        cg_ctx_destroy(ctx);
    }
    std::vector<Recorder::Edge> edges(Fcn* aFcn, UseDefParams& aParams, reachinguses::ReachingUses::Solver aSolver,
                                      const std::vector<EdgeDef>& aEdgeDefs = {}) {
        Recorder sink(pool, aFcn, &aParams);
        reachinguses::ReachingUses engine(pool, aFcn, &aParams, sink.varIndex(), nullptr);
        engine.setSolver(aSolver);
        engine.setEdgeDefs(aEdgeDefs.data(), aEdgeDefs.size());
        engine.run(&sink);
        return sink.edges;
    }
    // The solve as the engine picks it: its edges, and whether it gave up the work list and the blocks.
    struct Picked {
        std::vector<Recorder::Edge> edges;
        bool workListGaveUp, blocksGaveUp;
    };
    Picked solvedAsPicked(Fcn* aFcn, UseDefParams& aParams) {
        Recorder sink(pool, aFcn, &aParams);
        reachinguses::ReachingUses engine(pool, aFcn, &aParams, sink.varIndex(), nullptr);
        engine.run(&sink);
        return {sink.edges, engine.workListGaveUp(), engine.blocksGaveUp()};
    }
    // In each mode the automatic choice leaves the work list and the blocks, and the solve by variable
    // reports the work list's edges (more than aMoreThan of them).
    void expectByVariableAfterBoth(Fcn* aFcn, std::initializer_list<UseDefParams::Mode> aModes, std::size_t aMoreThan) {
        for (UseDefParams::Mode mode : aModes) {
            SCOPED_TRACE("mode " + std::to_string(mode));
            UseDefParams params(UseDefParams::UseDefAndDefUseChains | UseDefParams::DefDefChains, mode);
            const auto byWorkList = edges(aFcn, params, reachinguses::ReachingUses::Solver::WorkList);
            const Picked picked = solvedAsPicked(aFcn, params);
            EXPECT_TRUE(picked.workListGaveUp);
            EXPECT_TRUE(picked.blocksGaveUp);
            EXPECT_GT(byWorkList.size(), aMoreThan);
            EXPECT_EQ(picked.edges, byWorkList);
        }
    }
};

TEST_F(ReachingUsesSolvers, EverySolverReportsTheWorkListsEdgesInItsOrder) {
    using Solver = reachinguses::ReachingUses::Solver;
    // partial: the start's value of a reaches the read after the branch that defines it, b's the
    // read before its definition in the loop, and d's first definition dominates its others.
    const char* fcns[] = {"branches", "nest", "loops", "fields", "elements", "partial", "escapes", "escapesInLoop", "wide"};
    Fcn* wide = tyxoTest::IrScope(tyxoTest::TextScope::parse(ctx, wideNestText(12, 60)).scope()).findFcn("f");
    const auto& modes = analysistest::kUseDefModes;
    const analysistest::NamedChains chainKinds[] = {
        {"use-def and def-use", UseDefParams::UseDefAndDefUseChains},
        {"def-def", UseDefParams::DefDefChains},
        {"every kind", analysistest::kEveryChainKind}};
    for (const char* name : fcns) {
        Fcn* f = std::string(name) == "wide" ? wide : tyxoTest::IrScope(scope).findFcn(name);
        ASSERT_NE(f, nullptr) << name;
        for (const auto& mode : modes)
            for (const auto& kind : chainKinds) {
                SCOPED_TRACE(std::string(name) + ", " + mode.name + ", " + kind.name);
                UseDefParams params(kind.chains, mode.mode);
                const auto byWorkList = edges(f, params, Solver::WorkList);
                EXPECT_FALSE(byWorkList.empty());
                EXPECT_EQ(edges(f, params, Solver::ByBlocks), byWorkList);
                // The sets of the blocks on cycles go too: a loop's are reached again, and the solve
                // with every set kept must give the same.
                reachinguses::ReachingUses::setReleaseEverySet(true);
                EXPECT_EQ(edges(f, params, Solver::ByBlocks), byWorkList);
                reachinguses::ReachingUses::setReleaseEverySet(false);
                EXPECT_EQ(edges(f, params, Solver::ByVariable), byWorkList);
            }
    }
}

// Definitions on edges take positions of their own, with the edges' ends for their only neighbours: the
// blocks and the solve by variable must take them as the work list does. Every edge carries one of each
// local, so that edges carry several and back edges some.
TEST_F(ReachingUsesSolvers, EverySolverTakesDefinitionsOnEdgesAsTheWorkListDoes) {
    using Solver = reachinguses::ReachingUses::Solver;
    const char* fcns[] = {"branches", "nest", "loops", "fields", "partial", "escapesInLoop"};
    for (const char* name : fcns) {
        Fcn* f = tyxoTest::IrScope(scope).findFcn(name);
        ASSERT_NE(f, nullptr) << name;
        std::vector<EdgeDef> defs;
        for (Node* n = f->cfg()->firstNode(); n; n = n->next())
            if (n->isStmt())
                for (int port = 0; port < static_cast<Stmt*>(n)->numOutEdges(); ++port)
                    for (Symbol* sym = f->localScope()->head(); sym; sym = sym->next())
                        if (Var* v = Var::cast(sym)) {
                            VarExpr* key = f->cfg()->create<VarExpr>(CORE_VAR);
                            key->setVar(v);
                            defs.push_back(EdgeDef{static_cast<Stmt*>(n), port, v, key});
                        }
        ASSERT_FALSE(defs.empty()) << name;
        for (const auto& mode : analysistest::kUseDefModes) {
            SCOPED_TRACE(std::string(name) + ", " + mode.name);
            UseDefParams params(analysistest::kEveryChainKind, mode.mode);
            const auto byWorkList = edges(f, params, Solver::WorkList, defs);
            const Node* firstKey = defs.front().key;
            const Node* lastKey = defs.back().key;
            EXPECT_TRUE(std::any_of(byWorkList.begin(), byWorkList.end(), [&](const Recorder::Edge& aE) {
                return std::get<1>(aE)->serial() >= firstKey->serial() && std::get<1>(aE)->serial() <= lastKey->serial();
            }));
            EXPECT_EQ(edges(f, params, Solver::ByBlocks, defs), byWorkList);
            EXPECT_EQ(edges(f, params, Solver::ByVariable, defs), byWorkList);
        }
    }
}

// A large function's work list finds the run of each kill in a table by sorted number, made from the runs,
// instead of through the kill's occurrence: forced on the small functions, every kill must take the run
// its occurrence names (an access path's own, not its variable's), so the edges must be those found
// without the table and those of the solve by variable, which never makes it.
TEST_F(ReachingUsesSolvers, KillsFoundByNumberTakeTheRunsOfTheirOccurrences) {
    using Solver = reachinguses::ReachingUses::Solver;
    struct Reset {
        ~Reset() { reachinguses::ReachingUses::setRunsByNumber(false); }
    } reset;
    const char* fcns[] = {"branches", "nest", "loops", "fields", "elements", "partial", "escapes", "escapesInLoop"};
    const analysistest::NamedChains chainKinds[] = {
        {"use-def and def-use", UseDefParams::UseDefAndDefUseChains},
        {"every kind", analysistest::kEveryChainKind}};
    for (const char* name : fcns) {
        Fcn* f = tyxoTest::IrScope(scope).findFcn(name);
        ASSERT_NE(f, nullptr) << name;
        for (const auto& mode : analysistest::kUseDefModes)
            for (const auto& kind : chainKinds) {
                SCOPED_TRACE(std::string(name) + ", " + mode.name + ", " + kind.name);
                UseDefParams params(kind.chains, mode.mode);
                reachinguses::ReachingUses::setRunsByNumber(false);
                const auto throughOccurrences = edges(f, params, Solver::WorkList);
                EXPECT_FALSE(throughOccurrences.empty());
                reachinguses::ReachingUses::setRunsByNumber(true);
                EXPECT_EQ(edges(f, params, Solver::WorkList), throughOccurrences);
                EXPECT_EQ(edges(f, params, Solver::ByVariable), throughOccurrences);
            }
    }
}

// With def-def sets, every solver hands the whole definitions' earlier definitions as intervals of their
// order, once: each one's set must name what its list would, last first, and the other edges must be
// those without sets, in their order. The deep nest's whole definitions are reached by every level
// around them (the case the sets are for). Unless told to hand the sets always, only the solve by
// variable (which deep nests take) hands them, and only where they stand for many edges; elsewhere each
// list must be the one without sets.
TEST_F(ReachingUsesSolvers, DefDefSetsNameWhatTheListsWould) {
    using Solver = reachinguses::ReachingUses::Solver;
    struct Reset {
        ~Reset() { reachinguses::ReachingUses::setDefDefSetsAlways(false); }
    } reset;
    std::string deep = "scope t {\n  fcn f(in a: uint32, in b: uint32, out r: uint32) {\n    local k: uint32;\n"
                       "    k = 0u32;\n    r = a;\n";
    for (int d = 0; d < 48; ++d)
        deep += "    while (k < 20u32) {\n";
    deep += "    k = k + 1u32;\n";
    for (int d = 0; d < 48; ++d)
        deep += "    }\n    r = k + b;\n";
    deep += "  }\n}\n";
    Fcn* nest = tyxoTest::IrScope(tyxoTest::TextScope::parse(ctx, deep).scope()).findFcn("f");
    ASSERT_NE(nest, nullptr);
    Fcn* wide = tyxoTest::IrScope(tyxoTest::TextScope::parse(ctx, wideNestText(32, 48)).scope()).findFcn("f");
    ASSERT_NE(wide, nullptr);
    std::vector<Fcn*> fcns{nest, wide};
    for (const char* name : {"branches", "nest", "loops", "fields", "elements", "partial", "escapes", "escapesInLoop"})
        fcns.push_back(tyxoTest::IrScope(scope).findFcn(name));
    bool sawLongSet = false;
    for (Fcn* f : fcns) {
        ASSERT_NE(f, nullptr);
        for (UseDefParams::Mode mode :
             {UseDefParams::WholeVarMode, UseDefParams::KillingDefMode, UseDefParams::AccessPathMode})
            for (Solver solver : {Solver::WorkList, Solver::ByBlocks, Solver::ByVariable}) {
                SCOPED_TRACE(std::string(f->name()) + ", mode " + std::to_string(mode) + ", solver " +
                             std::to_string(static_cast<int>(solver)));
                const int chains = UseDefParams::UseDefAndDefUseChains | UseDefParams::DefDefChains;
                UseDefParams plain(chains, mode), withSets(chains | UseDefParams::DefDefSets, mode);
                const auto lists = edges(f, plain, solver);
                reachinguses::ReachingUses::setDefDefSetsAlways(false);
                Recorder few(pool, f, &withSets);
                {
                    reachinguses::ReachingUses engine(pool, f, &withSets, few.varIndex(), nullptr);
                    engine.setSolver(solver);
                    engine.run(&few);
                }
                if (f == nest && solver == Solver::ByVariable && mode != UseDefParams::AccessPathMode) {
                    EXPECT_EQ(few.handed, 1);
                } else {
                    // The same edges, each key's in the same order.
                    EXPECT_EQ(few.handed, 0);
                    auto byKey = [](std::vector<Recorder::Edge> aEdges) {
                        std::stable_sort(aEdges.begin(), aEdges.end(), [](const auto& aX, const auto& aY) {
                            return std::make_tuple(std::get<0>(aX), std::get<1>(aX), std::get<3>(aX)) <
                                   std::make_tuple(std::get<0>(aY), std::get<1>(aY), std::get<3>(aY));
                        });
                        return aEdges;
                    };
                    EXPECT_EQ(byKey(few.edges), byKey(lists));
                }
                reachinguses::ReachingUses::setDefDefSetsAlways(true);
                Recorder sink(pool, f, &withSets);
                reachinguses::ReachingUses engine(pool, f, &withSets, sink.varIndex(), nullptr);
                engine.setSolver(solver);
                engine.run(&sink);
                if (mode == UseDefParams::AccessPathMode) {
                    // A part's definitions reach the wholes around it: lists for all there.
                    EXPECT_EQ(sink.handed, 0);
                    EXPECT_EQ(sink.edges, lists);
                    continue;
                }
                ASSERT_EQ(sink.handed, 1);
                const DefDefSets& sets = sink.sets;
                ASSERT_EQ(sets.spanStart.size(), sets.earlier.size() + 1);
                std::vector<bool> inSet(lists.size(), false);
                for (std::size_t p = 0; p < sets.later.size(); ++p) {
                    std::vector<Node*> expected;
                    for (std::size_t e = lists.size(); e-- > 0;)
                        if (std::get<0>(lists[e]) && std::get<1>(lists[e]) == sets.later[p]) {
                            expected.push_back(std::get<2>(lists[e]));
                            inSet[e] = true;
                        }
                    const std::vector<Node*> got = sets.earlierOf(static_cast<unsigned>(p));
                    sawLongSet = sawLongSet || got.size() > 10;
                    EXPECT_EQ(got, expected) << "whole definition " << p;
                }
                std::vector<Recorder::Edge> rest;
                for (std::size_t e = 0; e < lists.size(); ++e)
                    if (!inSet[e])
                        rest.push_back(lists[e]);
                EXPECT_EQ(sink.edges, rest);
            }
    }
    EXPECT_TRUE(sawLongSet);
}

// The start of f(a) -> r: aLocals, then aNumVars locals v0.. each set from a.
std::string manyVarsStart(int aNumVars, const std::string& aLocals) {
    std::string text = "scope t {\n  fcn f(in a: int32, out r: int32) {\n" + aLocals;
    for (int v = 0; v < aNumVars; ++v)
        text += "    local v" + std::to_string(v) + ": int32;\n";
    for (int v = 0; v < aNumVars; ++v)
        text += "    v" + std::to_string(v) + " = a + " + std::to_string(v) + ";\n";
    return text;
}

// A hundred variables live along a long straight line: the work list's sets would take far more than its
// budget, so the automatic choice leaves it partway for the blocks, which report what the work list
// solved to the end reports. The loop at the end is what the work list reaches last.
TEST_F(ReachingUsesSolvers, AWorkListPastItsBudgetLeavesItsEdgesToTheBlocks) {
    using Solver = reachinguses::ReachingUses::Solver;
    const int numVars = 100, numStmts = 8000;
    std::string text = manyVarsStart(numVars, "    local s: int32;\n    local i: int32;\n");
    text += "    for (i = 0 : 1 : 9) {\n      s = s + v7;\n      v7 = s - i;\n    }\n";
    for (int k = 0; k < numStmts; ++k)
        text += "    s = v" + std::to_string(k % numVars) + " + " + std::to_string(k % 5) + ";\n";
    text += "    for (i = 0 : 1 : 9) {\n      s = s + v3;\n      v3 = s - i;\n    }\n";
    text += "    r = s + v3 + v7;\n  }\n}\n";
    Fcn* f = tyxoTest::IrScope(tyxoTest::TextScope::parse(ctx, text).scope()).findFcn("f");
    ASSERT_NE(f, nullptr);
    UseDefParams params(UseDefParams::UseDefAndDefUseChains | UseDefParams::DefDefChains,
                        UseDefParams::KillingDefMode);
    const auto byWorkList = edges(f, params, Solver::WorkList);
    Recorder sink(pool, f, &params);
    reachinguses::ReachingUses engine(pool, f, &params, sink.varIndex(), nullptr);
    engine.run(&sink);
    EXPECT_TRUE(engine.workListGaveUp());
    EXPECT_GT(byWorkList.size(), std::size_t(numStmts));
    EXPECT_EQ(sink.edges, byWorkList);
}

// Loops each inside the last whose bodies are the inner loop alone: the back edges are short, so both
// span counts let the work list and the blocks start, and both give up early, on the visits they
// project. What the solve by variable reports after the blocks' sets and noted reaches are dropped must
// be the work list's edges, in every mode.
TEST_F(ReachingUsesSolvers, ALadderOfLoopsGoesByVariableWithTheWorkListsEdges) {
    Fcn* f = tyxoTest::IrScope(tyxoTest::TextScope::parse(ctx, wideNestText(1100, 0)).scope()).findFcn("f");
    ASSERT_NE(f, nullptr);
    expectByVariableAfterBoth(
        f, {UseDefParams::WholeVarMode, UseDefParams::KillingDefMode, UseDefParams::AccessPathMode}, 1100);
}

// A long run of branches with many variables live across all of it: each block's set holds about an
// interval a variable, past the blocks' room from their first visits on, so the blocks leave on the
// room they project (as the work list does) with their sets and noted reaches dropped, and what the
// solve by variable then reports must be the work list's edges, in every mode.
TEST_F(ReachingUsesSolvers, BranchesUnderManyLiveVariablesGoByVariableWithTheWorkListsEdges) {
    const int numVars = 80, numIfs = 2500;
    std::string text = manyVarsStart(numVars, "    local s: int32;\n");
    text += "    s = a;\n";
    for (int k = 0; k < numIfs; ++k)
        text += "    if (a > " + std::to_string(k % 7) + ") {\n      s = s + v" + std::to_string(k % numVars) + ";\n    }\n";
    text += "    r = s";
    for (int v = 0; v < numVars; ++v)
        text += " + v" + std::to_string(v);
    text += ";\n  }\n}\n";
    Fcn* f = tyxoTest::IrScope(tyxoTest::TextScope::parse(ctx, text).scope()).findFcn("f");
    ASSERT_NE(f, nullptr);
    expectByVariableAfterBoth(f, {UseDefParams::WholeVarMode, UseDefParams::KillingDefMode}, 2 * numIfs);
}

// The lists of occurrences by position are filled a window of positions at a time where a few variables
// span a large function: each position's numbers must come out as one pass in descending order puts them
// (the start's kills of every variable share position 0, so their order shows in the edges' order), with
// none lost or taken twice at a window's edge. Forced on the small functions with windows of a few
// positions, and on a long straight line of four variables by the automatic choice, against one window.
TEST_F(ReachingUsesSolvers, ListsFilledAWindowAtATimeGiveTheEdgesOfOnePass) {
    using Solver = reachinguses::ReachingUses::Solver;
    struct Reset {
        ~Reset() { reachinguses::ReachingUses::setListWindow(0); }
    } reset;
    std::string text = "scope t {\n  fcn f(in a: int32, out r: int32) {\n";
    for (int v = 0; v < 4; ++v)
        text += "    local v" + std::to_string(v) + ": int32;\n";
    for (int k = 0; k < 13000; ++k)
        text += "    v" + std::to_string(k % 4) + " = v" + std::to_string((k + 1) % 4) + " + v" +
                std::to_string((k + 2) % 4) + (k % 7 ? "" : " + a") + ";\n";
    text += "    r = v0 + v1;\n  }\n}\n";
    Fcn* longLine = tyxoTest::IrScope(tyxoTest::TextScope::parse(ctx, text).scope()).findFcn("f");
    ASSERT_NE(longLine, nullptr);
    // The windows, 0 for the automatic choice: on the small functions that is one pass as it was.
    constexpr unsigned kOneWindow = 1u << 30;
    const struct {
        Fcn* fcn;
        unsigned reference;
        std::vector<unsigned> windows;
    } cases[] = {
        {tyxoTest::IrScope(scope).findFcn("branches"), 0, {1, 2, 3, kOneWindow}},
        {tyxoTest::IrScope(scope).findFcn("nest"), 0, {1, 2, 5}},
        {tyxoTest::IrScope(scope).findFcn("loops"), 0, {1, 3}},
        {tyxoTest::IrScope(scope).findFcn("partial"), 0, {1, 2, 4}},
        {tyxoTest::IrScope(scope).findFcn("escapesInLoop"), 0, {1, 2}},
        {longLine, kOneWindow, {0, 1, 4095, 4097}},
    };
    for (const auto& c : cases) {
        ASSERT_NE(c.fcn, nullptr);
        for (UseDefParams::Mode mode : {UseDefParams::WholeVarMode, UseDefParams::KillingDefMode})
            for (int chains : {int(UseDefParams::UseDefAndDefUseChains), UseDefParams::UseDefAndDefUseChains |
                                                                        UseDefParams::DefDefChains})
                for (Solver solver : {Solver::WorkList, Solver::ByBlocks}) {
                    UseDefParams params(chains, mode);
                    reachinguses::ReachingUses::setListWindow(c.reference);
                    const auto onePass = edges(c.fcn, params, solver);
                    EXPECT_FALSE(onePass.empty());
                    for (unsigned w : c.windows) {
                        SCOPED_TRACE(std::string(c.fcn->name()) + ", mode " + std::to_string(mode) + ", chains " +
                                     std::to_string(chains) + ", solver " +
                                     std::to_string(static_cast<int>(solver)) + ", window " + std::to_string(w));
                        reachinguses::ReachingUses::setListWindow(w);
                        EXPECT_EQ(edges(c.fcn, params, solver), onePass);
                    }
                }
    }
}

// A nest of while loops on one counter: a work list by position or by block would walk the inner loops
// again for every round of the outer ones, so the automatic choice leaves both before they start and
// solves each variable alone, which must report what the work list solved to the end reports.
TEST_F(ReachingUsesSolvers, ADeepNestGoesByVariableWithTheWorkListsEdges) {
    using Solver = reachinguses::ReachingUses::Solver;
    const int depth = reachinguses::ReachingUses::kSpanCountFrom / 2 + 8;
    std::string text = "scope t {\n  fcn f(in a: uint32, in b: uint32, out r: uint32) {\n    local k: uint32;\n"
                       "    k = 0u32;\n    r = a;\n";
    for (int d = 0; d < depth; ++d)
        text += "    while (k < " + std::to_string(depth) + "u32) {\n";
    text += "    k = k + 1u32;\n";
    for (int d = 0; d < depth; ++d)
        text += "    }\n    r = k + b;\n";
    text += "  }\n}\n";
    Fcn* f = tyxoTest::IrScope(tyxoTest::TextScope::parse(ctx, text).scope()).findFcn("f");
    ASSERT_NE(f, nullptr);
    for (UseDefParams::Mode mode : {UseDefParams::WholeVarMode, UseDefParams::AccessPathMode}) {
        SCOPED_TRACE(mode == UseDefParams::WholeVarMode ? "whole variables" : "access paths");
        UseDefParams params(UseDefParams::UseDefAndDefUseChains | UseDefParams::DefDefChains, mode);
        const auto byWorkList = edges(f, params, Solver::WorkList);
        const Picked picked = solvedAsPicked(f, params);
        EXPECT_TRUE(picked.workListGaveUp);
        EXPECT_GT(byWorkList.size(), std::size_t(4 * depth));
        EXPECT_EQ(picked.edges, byWorkList);
    }
}

// The chains skip the search for older copies where the engine says no edge repeats: every solver,
// mode and chain kind must then report each edge once. A read after an address that escapes in a
// loop is reached twice, along the back edge and past the escape.
TEST_F(ReachingUsesSolvers, AnEdgeRepeatsOnlyWhereTheEngineSaysItMay) {
    using Solver = reachinguses::ReachingUses::Solver;
    bool sawRepeat = false;
    for (const char* name : {"branches", "nest", "loops", "fields", "elements", "partial", "escapes", "escapesInLoop"}) {
        Fcn* f = tyxoTest::IrScope(scope).findFcn(name);
        ASSERT_NE(f, nullptr) << name;
        for (UseDefParams::Mode mode : {UseDefParams::WholeVarMode, UseDefParams::AccessPathMode, UseDefParams::KillingDefMode})
            for (int chains : {3, 4, 15})
                for (Solver solver : {Solver::WorkList, Solver::ByBlocks, Solver::ByVariable}) {
                    SCOPED_TRACE(std::string(name) + ", mode " + std::to_string(mode) + ", chains " +
                                 std::to_string(chains) + ", solver " + std::to_string(static_cast<int>(solver)));
                    UseDefParams params(chains, mode);
                    Recorder sink(pool, f, &params);
                    reachinguses::ReachingUses engine(pool, f, &params, sink.varIndex(), nullptr);
                    engine.setSolver(solver);
                    engine.run(&sink);
                    std::vector<Recorder::Edge> sorted = sink.edges;
                    std::sort(sorted.begin(), sorted.end());
                    const bool repeats = std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
                    sawRepeat = sawRepeat || repeats;
                    if (repeats) {
                        EXPECT_TRUE(engine.mayRepeatEdges());
                    }
                }
    }
    EXPECT_TRUE(sawRepeat);
}

// The occurrences are recorded while the node list is walked for the order, at each statement's place in
// the list, which in branches and loops is not its position; the walk over a given order records them
// at their positions. Both must give the same numbers, counts and edges in the same order: as parsed
// (the list in the order's positions but for the exit, listed second), and with a statement that nothing
// reaches (its variables first seen in the list) and one marked for deletion.
TEST_F(ReachingUsesSolvers, TheWalkOverTheNodeListRecordsWhatTheWalkOverTheOrderRecords) {
    const char* fcns[] = {"branches", "nest", "loops", "fields", "elements", "partial", "escapes", "aliased"};
    const UseDefParams::Mode modes[] = {UseDefParams::WholeVarMode, UseDefParams::AccessPathMode,
                                        UseDefParams::KillingDefMode};
    const int chainKinds[] = {UseDefParams::UseDefAndDefUseChains, analysistest::kEveryChainKind};
    for (const char* name : fcns) {
        Fcn* f = tyxoTest::IrScope(scope).findFcn(name);
        ASSERT_NE(f, nullptr) << name;
        Cfg* cfg = f->cfg();
        ASSERT_TRUE(cfg->canOrderFromList());
        // As parsed, the list follows the order but for the exit, made with the graph and so listed second.
        Array<Stmt*>* order = cfg->topological(pool);
        auto compare = [&](const char* aState) {
            for (UseDefParams::Mode mode : modes)
                for (int chains : chainKinds) {
                    SCOPED_TRACE(std::string(name) + ", " + aState + ", mode " + std::to_string(mode) + ", chains " +
                                 std::to_string(chains));
                    UseDefParams params(chains, mode);
                    Recorder listed(pool, f, &params);
                    reachinguses::ReachingUses fromList(pool, f, &params, listed.varIndex(), nullptr);
                    fromList.run(&listed);
                    Recorder walked(pool, f, &params);
                    reachinguses::GivenOrder given;
                    given.fStmts = order->begin();
                    given.fSize = static_cast<unsigned>(order->size());
                    reachinguses::ReachingUses overOrder(pool, f, &params, walked.varIndex(), nullptr, given);
                    overOrder.run(&walked);
                    EXPECT_FALSE(walked.edges.empty());
                    EXPECT_EQ(listed.edges, walked.edges);
                    EXPECT_EQ(fromList.numUses(), overOrder.numUses());
                    EXPECT_EQ(fromList.numDefs(), overOrder.numDefs());
                    EXPECT_EQ(fromList.serialFrom(), overOrder.serialFrom());
                    EXPECT_EQ(fromList.numSerials(), overOrder.numSerials());
                    ASSERT_EQ(listed.varIndex()->size(), walked.varIndex()->size());
                    for (Symbol* sym = f->localScope()->head(); sym; sym = sym->next())
                        if (Var* v = Var::cast(sym)) {
                            unsigned a = ~0u, b = ~0u;
                            EXPECT_EQ(listed.varIndex()->get(v, a), walked.varIndex()->get(v, b)) << v->name();
                            EXPECT_EQ(a, b) << v->name();
                        }
                }
        };
        compare("as parsed");
        poolDelete(order);
        // The last assignment done again first (made last, so listed last) and by a statement nothing
        // reaches; the statement after the start marked.
        Array<Stmt*>* before = cfg->topological(pool);
        ASSERT_GT(before->size(), 4);
        ExprStmt* lastAssign = nullptr;
        for (Stmt* s : *before)
            if (ExprStmt* e = ExprStmt::cast(s); e && AssignExpr::isa(e->expr()))
                lastAssign = e;
        ASSERT_NE(lastAssign, nullptr);
        ExprStmt* orphan = cfg->create<ExprStmt>(CORE_EXPR_STMT);
        orphan->setExpr(lastAssign->expr()->clone());
        (*before)[1]->markForDeletion();
        ExprStmt* first = cfg->create<ExprStmt>(CORE_EXPR_STMT);
        first->setExpr(lastAssign->expr()->clone());
        cfg->insertStmt(cfg->startEdge(), first);
        poolDelete(before);
        order = cfg->topological(pool);
        compare("edited");
        poolDelete(order);
    }
}

// A long function of copies, constants, branches and counted loops over a dozen variables, as the
// benchmark's programs are: branches on variables that become constant only as folding goes on, so
// the folds run several rounds, each taking arms, merges and reads away.
std::string foldingRounds(std::uint32_t aSeed, int aStmts) {
    std::uint32_t state = aSeed * 2654435761u + 1;
    auto next = [&](std::uint32_t aBound) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % aBound;
    };
    const int numVars = 12;
    auto var = [&]() { return "v" + std::to_string(next(numVars)); };
    auto operand = [&]() -> std::string {
        switch (next(5)) {
        case 0:
            return "a";
        case 1:
            return "b";
        case 2:
            return std::to_string(next(20)) + "u32";
        default:
            return var();
        }
    };
    const char* ops[] = {"+", "-", "&", "|", "^", "*"};
    std::string text = "scope s {\n  fcn f(in a: uint32, in b: uint32, out r: uint32) {\n";
    for (int i = 0; i < numVars; ++i)
        text += "    local v" + std::to_string(i) + ": uint32;\n";
    text += "    local i0: int32;\n    local i1: int32;\n";
    for (int i = 0; i < numVars; ++i)
        text += "    v" + std::to_string(i) + " = " + (i % 3 ? std::to_string(i) + "u32" : "a") + ";\n";
    int left = aStmts;
    auto block = [&](auto&& aSelf, int aDepth, int aCount) -> void {
        const std::string pad(4 + 2 * aDepth, ' ');
        for (int k = 0; k < aCount && left > 0; ++k, --left) {
            const unsigned what = aDepth < 2 ? next(10) : 0;
            if (what < 6) {
                text += pad + var() + " = " + operand() + " " + ops[next(6)] + " " + operand() + ";\n";
            } else if (what < 9) {
                const bool onInput = next(3) == 0;
                text += pad + "if (" + (onInput ? std::string("a") : var()) + " > " + std::to_string(next(12)) +
                        "u32) {\n";
                aSelf(aSelf, aDepth + 1, 1 + static_cast<int>(next(4)));
                if (next(2)) {
                    text += pad + "} else {\n";
                    aSelf(aSelf, aDepth + 1, 1 + static_cast<int>(next(4)));
                }
                text += pad + "}\n";
            } else {
                text += pad + "for (i" + std::to_string(aDepth) + " = 0 : 1 : " + std::to_string(next(3)) + ") {\n";
                aSelf(aSelf, aDepth + 1, 2 + static_cast<int>(next(4)));
                text += pad + "}\n";
            }
        }
    };
    block(block, 0, aStmts);
    text += "    r = v0 + v1 + v2 + v3 + v4 + v5 + v6 + v7 + v8 + v9 + v10 + v11;\n  }\n}\n";
    return text;
}

// After each round of folding, the sets solved again only where the removals reach must be those a
// solve from scratch gives (the check reports a difference as an assertion).
TEST(ReachingUsesResolve, WhatTheRemovalsLeaveIsSolvedAsFromScratch) {
    reachinguses::ReachingUses::setCheckResolve(true);
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        CG_Ctx* ctx = cg_ctx_create();
        Scope* scope = tyxoTest::TextScope::parse(ctx, foldingRounds(seed, 400)).scope();
        AssertionRecorder assertions;
        EXPECT_GT(core_constant_fold_module_ud(scope, nullptr, true), 0);
        EXPECT_TRUE(assertions.empty()) << (assertions.empty() ? "" : assertions.reports()[0].text);
        cg_ctx_destroy(ctx);
    }
    reachinguses::ReachingUses::setCheckResolve(false);
}


// Random functions of branches and counted loops, with out-edges of assignments moved into merges
// before them (a second way into a loop: irreducible cycles) and after them (a way out of a loop
// or past a branch): the solvers agree on the edges and their order.
TEST(ReachingUsesSolversRandom, EverySolverReportsTheWorkListsEdgesOnRandomGraphs) {
    using Solver = reachinguses::ReachingUses::Solver;
    const UseDefParams::Mode modes[] = {UseDefParams::WholeVarMode, UseDefParams::AccessPathMode,
                                        UseDefParams::KillingDefMode};
    const int chainKinds[] = {UseDefParams::UseDefAndDefUseChains, analysistest::kEveryChainKind};
    int backward = 0, forward = 0;
    for (std::uint32_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        CG_Ctx* ctx = cg_ctx_create();
        MemPool* pool = cg_pool_create(ctx);
        Scope* scope = tyxoTest::TextScope::parse(ctx, foldingRounds(seed, 60)).scope();
        Fcn* f = tyxoTest::IrScope(scope).findFcn("f");
        ASSERT_NE(f, nullptr);
        std::uint32_t state = seed * 40503u + 7;
        auto next = [&](std::uint32_t aBound) {
            state = state * 1664525u + 1013904223u;
            return (state >> 8) % aBound;
        };
        for (unsigned move = 0, moves = seed % 4; move < moves; ++move) {
            Array<Stmt*>* order = f->cfg()->topological(pool);
            std::vector<int> assigns, merges;
            for (int i = 0; i < order->size(); ++i) {
                Stmt* st = order->get(i);
                if (ExprStmt* e = ExprStmt::cast(st); e && AssignExpr::isa(e->expr()) && st->outEdge(0))
                    assigns.push_back(i);
                if (MergeStmt::isa(st) && !AbstractForEntryStmt::isa(st))
                    merges.push_back(i);
            }
            if (!assigns.empty() && !merges.empty()) {
                const int from = assigns[next(static_cast<std::uint32_t>(assigns.size()))];
                const int into = merges[next(static_cast<std::uint32_t>(merges.size()))];
                (into < from ? backward : forward)++;
                Stmt* src = order->get(from);
                Stmt* dst = order->get(into);
                Edge* e = src->outEdge(0);
                Stmt* oldDst = e->dst();
                const int oldPort = e->dstInIndex();
                dst->setNumInEdges(dst->numInEdges() + 1);
                f->cfg()->redirectDst(e, dst, dst->numInEdges() - 1);
                if (oldPort == oldDst->numInEdges() - 1)
                    oldDst->setNumInEdges(oldDst->numInEdges() - 1);
            }
            poolDelete(order);
        }
        for (UseDefParams::Mode mode : modes)
            for (int chains : chainKinds) {
                SCOPED_TRACE("mode " + std::to_string(mode) + ", chains " + std::to_string(chains));
                UseDefParams params(chains, mode);
                auto edges = [&](Solver aSolver) {
                    Recorder sink(pool, f, &params);
                    reachinguses::ReachingUses engine(pool, f, &params, sink.varIndex(), nullptr);
                    engine.setSolver(aSolver);
                    engine.run(&sink);
                    return sink.edges;
                };
                const auto byWorkList = edges(Solver::WorkList);
                EXPECT_FALSE(byWorkList.empty());
                EXPECT_EQ(edges(Solver::ByBlocks), byWorkList);
                EXPECT_EQ(edges(Solver::ByVariable), byWorkList);
            }
        cg_pool_destroy(ctx, pool);
        cg_ctx_destroy(ctx);
    }
    EXPECT_GT(backward, 10);
    EXPECT_GT(forward, 10);
}

} // namespace

// The memo by address gives each object of its size a slot of its own wherever the objects lie: packed
// at any alignment, in short runs between other objects, or one to a page over more pages than its
// first table holds; what was written stays until the memo is cleared.
TEST(ReachingUsesAddressMemo, EachObjectKeepsItsOwnValue) {
    constexpr unsigned kBits = 6;
    constexpr std::size_t kSize = std::size_t{1} << kBits;
    struct Layout {
        const char* name;
        std::size_t offset, stride, run, gap, count;
    };
    const Layout layouts[] = {
        {"packed, aligned", 0, kSize, 1, 0, 3000},
        {"packed, off by 16", 16, kSize, 1, 0, 3000},
        {"packed, off by 40", 40, kSize, 1, 0, 3000},
        {"runs of 8 between others", 8, kSize, 8, 200, 3000},
        {"one a page", 24, 4096 + kSize, 1, 0, 700},
    };
    MemPool* pool = mempool_create("address memo");
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.name);
        std::vector<std::uintptr_t> at;
        std::size_t next = l.offset;
        for (std::size_t i = 0; i < l.count; ++i) {
            at.push_back(next);
            next += l.stride + ((i + 1) % l.run == 0 ? l.gap : 0);
        }
        std::vector<unsigned char> room(next + 2 * kSize);
        const std::uintptr_t base = (reinterpret_cast<std::uintptr_t>(room.data()) + kSize - 1) & ~(kSize - 1);
        auto object = [&](std::size_t i) { return reinterpret_cast<const void*>(base + at[i]); };
        reachinguses::AddressMemo<kBits> memo{PoolAllocator<char>(pool)};
        for (int round = 0; round < 2; ++round) {
            memo.clear();
            // Written in an order that jumps between pages, read back in address order.
            for (std::size_t i = 0; i < l.count; ++i) {
                const std::size_t k = (i * 7919) % l.count;
                ASSERT_EQ(memo.at(object(k)), 0u) << "object " << k;
                memo.at(object(k)) = static_cast<unsigned>(k + 1 + round);
            }
            for (std::size_t k = 0; k < l.count; ++k)
                ASSERT_EQ(memo.at(object(k)), k + 1 + round) << "object " << k;
        }
        memo.release();
    }
    mempool_destroy(pool);
}

namespace {

using CG::reachinguses::Interval;
using CG::reachinguses::IntervalArena;
using CG::reachinguses::IntervalSet;

IntervalSet setOf(std::initializer_list<Interval> aIntervals, IntervalArena& aArena) {
    IntervalSet s;
    for (const Interval& iv : aIntervals)
        s.insertRange(iv.from, iv.to, aArena);
    return s;
}

std::vector<std::pair<unsigned, unsigned>> intervalsOf(const IntervalSet& aSet) {
    std::vector<std::pair<unsigned, unsigned>> out;
    for (const Interval& iv : aSet)
        out.emplace_back(iv.from, iv.to);
    return out;
}

// The sets keep sorted, disjoint intervals, no two touching: the union and the comparisons rely on it.
bool wellFormed(const IntervalSet& aSet) {
    for (const Interval* iv = aSet.begin(); iv != aSet.end(); ++iv)
        if (iv->from >= iv->to || (iv != aSet.begin() && iv[-1].to >= iv->from))
            return false;
    return true;
}

} // namespace

// A part of a set, a variable's numbers, is copied out and put back in place of the old one: the
// intervals that cross or touch the part's ends are cut there and joined again, and nothing outside
// the part changes.
TEST(ReachingUsesIntervalSet, APartIsCopiedOutAndReplacedInPlace) {
    using Pairs = std::vector<std::pair<unsigned, unsigned>>;
    struct Case {
        const char* name;
        std::initializer_list<Interval> set;
        unsigned from, to;
        std::initializer_list<Interval> part;
        Pairs copied, replaced;
    };
    const Case cases[] = {
        {"empty set", {}, 10, 20, {{12, 14}}, {}, {{12, 14}}},
        {"part emptied", {{2, 4}, {12, 14}, {30, 31}}, 10, 20, {}, {{12, 14}}, {{2, 4}, {30, 31}}},
        {"crossing both ends", {{5, 25}}, 10, 20, {{12, 14}}, {{10, 20}}, {{5, 10}, {12, 14}, {20, 25}}},
        {"joined at the low end", {{5, 10}}, 10, 20, {{10, 12}}, {}, {{5, 12}}},
        {"joined at the high end", {{20, 25}}, 10, 20, {{15, 20}}, {}, {{15, 25}}},
        {"joined at both ends", {{5, 10}, {20, 25}}, 10, 20, {{10, 20}}, {}, {{5, 25}}},
        {"cut at both ends", {{5, 25}}, 10, 20, {}, {{10, 20}}, {{5, 10}, {20, 25}}},
        {"more intervals than before", {{8, 22}}, 10, 20, {{10, 11}, {13, 14}, {16, 17}, {19, 20}},
         {{10, 20}}, {{8, 11}, {13, 14}, {16, 17}, {19, 22}}},
        {"fewer intervals than before", {{0, 1}, {10, 11}, {13, 14}, {16, 17}, {19, 20}, {40, 41}}, 10, 20,
         {{11, 19}}, {{10, 11}, {13, 14}, {16, 17}, {19, 20}}, {{0, 1}, {11, 19}, {40, 41}}},
        {"part at the set's start", {{10, 12}, {30, 31}}, 10, 20, {{14, 15}}, {{10, 12}}, {{14, 15}, {30, 31}}},
    };
    MemPool* pool = mempool_create("interval parts");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IntervalArena arena(pool);
        IntervalSet set = setOf(c.set, arena);
        IntervalSet part = setOf(c.part, arena);
        IntervalSet copied;
        copied.assignPart(set, c.from, c.to, arena);
        EXPECT_EQ(intervalsOf(copied), c.copied);
        // Compared and replaced where the part's span stands, without a search of its own.
        IntervalSet hinted;
        hinted.assign(set, arena);
        const auto [b, e] = hinted.partSpan(c.from, c.to);
        EXPECT_TRUE(copied.samePart(b, e, c.from, c.to));
        EXPECT_EQ(part.samePart(b, e, c.from, c.to), intervalsOf(part) == c.copied);
        hinted.replacePart(c.from, c.to, part, arena, b);
        EXPECT_EQ(intervalsOf(hinted), c.replaced);
        set.replacePart(c.from, c.to, part, arena);
        EXPECT_EQ(intervalsOf(set), c.replaced);
        EXPECT_TRUE(wellFormed(set));
    }
    // Against a set of numbers, on random sets and parts.
    std::uint32_t state = 12345;
    auto next = [&](unsigned aBound) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % aBound;
    };
    for (int round = 0; round < 2000; ++round) {
        IntervalArena arena(pool);
        std::vector<bool> model(64, false), partModel(64, false);
        IntervalSet set, part;
        for (unsigned k = 0; k < 64; ++k)
            if (next(3) == 0) {
                model[k] = true;
                set.insert(k, arena);
            }
        const unsigned from = next(60), to = from + 1 + next(64 - from);
        for (unsigned k = from; k < to; ++k)
            if (next(2) == 0) {
                partModel[k] = true;
                part.insert(k, arena);
            }
        IntervalSet copied;
        copied.assignPart(set, from, to, arena);
        IntervalSet hinted;
        hinted.assign(set, arena);
        const auto [b, e] = hinted.partSpan(from, to);
        bool partSame = true;
        for (unsigned k = from; k < to; ++k)
            partSame = partSame && model[k] == partModel[k];
        ASSERT_TRUE(copied.samePart(b, e, from, to)) << "round " << round;
        ASSERT_EQ(part.samePart(b, e, from, to), partSame) << "round " << round;
        // The part read where it stands in another set, whose numbers outside [from, to) are cut off,
        // and the set's own span found from a hint, right or wrong.
        IntervalSet source;
        for (unsigned k = 0; k < 64; ++k)
            if (k >= from && k < to ? static_cast<bool>(partModel[k]) : next(2) == 0)
                source.insert(k, arena);
        const auto [sb, se] = source.partSpan(from, to);
        const unsigned hint = next(static_cast<unsigned>(set.numIntervals()) + 2);
        ASSERT_TRUE(hinted.partSpan(from, to, hint) == hinted.partSpan(from, to)) << "round " << round;
        ASSERT_EQ(IntervalSet::sameSpans(b, e, sb, se, from, to), partSame) << "round " << round;
        IntervalSet spanned;
        spanned.assign(set, arena);
        const unsigned at = spanned.replaceSpan(from, to, sb, se, arena, spanned.partSpan(from, to).first);
        hinted.replacePart(from, to, part, arena, b);
        set.replacePart(from, to, part, arena);
        ASSERT_TRUE(wellFormed(set) && wellFormed(copied)) << "round " << round;
        ASSERT_EQ(intervalsOf(hinted), intervalsOf(set)) << "round " << round;
        ASSERT_EQ(intervalsOf(spanned), intervalsOf(set)) << "round " << round;
        // What replaceSpan says of the part's place is where a search finds it.
        const auto [nb, ne] = spanned.partSpan(from, to);
        ASSERT_TRUE(IntervalSet::sameSpans(spanned.begin() + at, spanned.begin() + at + (se - sb), nb, ne, from, to))
            << "round " << round;
        std::vector<bool> got(64, false), gotCopied(64, false);
        for (const Interval& iv : set)
            for (unsigned k = iv.from; k < iv.to; ++k)
                got[k] = true;
        for (const Interval& iv : copied)
            for (unsigned k = iv.from; k < iv.to; ++k)
                gotCopied[k] = true;
        for (unsigned k = 0; k < 64; ++k) {
            const bool inPart = k >= from && k < to;
            ASSERT_EQ(gotCopied[k], inPart && model[k]) << "round " << round << ", number " << k;
            ASSERT_EQ(got[k], inPart ? static_cast<bool>(partModel[k]) : static_cast<bool>(model[k]))
                << "round " << round << ", number " << k;
        }
    }
    mempool_destroy(pool);
}
