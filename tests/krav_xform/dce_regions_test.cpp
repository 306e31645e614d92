// Dead code elimination over the structure of a function: what follows a call that never returns, dead
// regions in and out of SSA form, the range of a loop, calls to functions without visible effects,
// and the simple-if clean-up the pass runs first.
#include <gtest/gtest.h>

#include <string>

#include "krav_xform/dom_core/optimization/cg_dead_code_elimination.hpp"
#include "krav_xform/dom_core/optimization/eliminatesimpleifsimpl.hpp"
#include "krav_xform/dom_core/service/service.hpp"
#include "krav_xform/testing/tyxotester.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/fcn/effects.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"

namespace {

using namespace CG;

// Callees: stop never returns, e is a prototype (every effect assumed), quiet has no effect at all.
const char* const kCallees = "  fcn stop(in a: int32, out r: int32);\n  fcn e(in a: int32, out r: int32);\n"
                             "  fcn quiet(in a: int32, out r: int32);\n  fcn quietp(in a: ptr<int32>, out r: int32);\n"
                             "  fcn quietr(in a: ptr<int32> [readonly], out r: int32);\n";

std::string textOfF(Fcn* aFcn) {
    const std::string text = emitTyxoFcn(aFcn);
    const std::string::size_type from = text.find("  fcn f(");
    return text.substr(from, text.find("\n  }\n", from) + 5 - from);
}

struct PassRun {
    std::string text;  // f after the pass, header included
    int count = 0;     // what the pass returned
    int reports = 0;   // assertion reports during the run
    unsigned long long graphBytes = 0; // the graph's pool before the run
};

// Runs the pass on f of aBody (with the callees above) and prints f back.
PassRun runOn(const std::string& aParams, const std::string& aBody, bool aSsa = false, bool aTransform = false) {
    CG_Ctx* ctx = cg_ctx_create();
    PassRun r;
    {
        tyxoTest::IrScope s = tyxoTest::TextScope::parse(
            ctx, std::string("scope p {\n") + kCallees + "  fcn f(" + aParams + ") {\n" + aBody + "  }\n}\n");
        s.findFcn("stop")->setNoReturn(true);
        for (const char* quiet : {"quiet", "quietp", "quietr"})
            s.findFcn(quiet)->setEffectsMemento(EffectTools::generateMemento(0, Effect::NEVER));
        Fcn* f = s.findFcn("f");
        f->cfg()->setInSsaForm(aSsa);
        r.graphBytes = mempool_held_bytes(f->cfg()->pool());
        AssertionRecorder asserts;
        if (aTransform) {
            transform::DeadCodeElimination dce;
            DefaultServices services;
            dce.apply(f, services);
        } else {
            r.count = cg_dead_code_elimination(f, true, 1024, nullptr, nullptr);
        }
        r.reports = static_cast<int>(asserts.size());
        r.text = textOfF(f);
    }
    cg_ctx_destroy(ctx);
    return r;
}

std::string fcn(const std::string& aParams, const std::string& aBody) {
    return "  fcn f(" + aParams + ") {\n" + aBody + "  }\n";
}

struct Case {
    const char* name;
    const char* params;
    const char* body;
    const char* expected; // body after the pass
};

// Nothing after a call that never returns stays, live or not: the rest of its block, the regions after
// it in the same chain, and the statements before the end.
const Case kNoReturn[] = {
    {"RestOfTheFunction", "in x: int32, out y: int32",
     "    e(x);\n    stop(x);\n    y = 2;\n    if (x > 0) {\n      y = 3;\n    }\n    e(y);\n    y = 4;\n",
     "    e(x);\n    stop(x);\n"},
    {"LastStatement", "in x: int32, out y: int32", "    y = x;\n    stop(x);\n", "    stop(x);\n"},
    {"InsideABranch", "in x: int32, out y: int32",
     "    y = 1;\n    if (x > 0) {\n      stop(x);\n      y = 2;\n      if (x > 5) {\n        e(x);\n      }\n"
     "    }\n    y = y + 1;\n",
     "    y = 1;\n    if (x > 0) {\n      stop(x);\n    }\n    y = y + 1;\n"},
    // The call sits between dead code in a branch: the branch's chain keeps it.
    {"BetweenDeadCodeInABranch", "in x: int32, out y: int32",
     "    local a: int32;\n    if (x > 0) {\n      a = 1;\n      if (x > 5) {\n        a = 2;\n      }\n      stop(x);\n"
     "      a = 4;\n      if (x > 6) {\n        a = 5;\n      }\n      a = 6;\n    }\n    y = x;\n",
     "    if (x > 0) {\n      stop(x);\n    }\n    y = x;\n"},
    {"InsideALoopBody", "in x: int32, out y: int32",
     "    local i: int32;\n    y = 0;\n    for (i = 0 : 1 : x) {\n      stop(i);\n      y = y + i;\n    }\n",
     "    local i: int32;\n    y = 0;\n    for (i = 0 : 1 : x) {\n      stop(i);\n    }\n"},
    // The store of the call's value is dead (overwritten below); the call alone stays.
    {"CallInsideAnExpression", "in x: int32, out y: int32", "    y = stop(x) + 1;\n    e(x);\n    y = 3;\n",
     "    stop(x);\n"},
};

TEST(DeadCodeEliminationNoReturn, NothingAfterTheCallStays) {
    for (const Case& c : kNoReturn) {
        SCOPED_TRACE(c.name);
        const PassRun r = runOn(c.params, c.body);
        EXPECT_EQ(r.text, fcn(c.params, c.expected));
        EXPECT_EQ(r.reports, 0);
    }
}

// Each truncated statement and each region after the call counts.
TEST(DeadCodeEliminationNoReturn, CountsStatementsAndRegions) {
    const PassRun r = runOn("in x: int32, out y: int32", "    stop(x);\n    e(x);\n    if (x > 0) {\n      e(x);\n    }\n");
    EXPECT_EQ(r.text, fcn("in x: int32, out y: int32", "    stop(x);\n"));
    EXPECT_GE(r.count, 3);
}

const Case kRegions[] = {
    // The then-chain is dead; its boundary comments come back where it was, in order.
    {"DeadChainKeepsBoundaryComments", "in x: int32, out y: int32",
     "    local a: int32;\n    y = 0;\n    if (x > 0) {\n      comment \"first\";\n      a = 1;\n      if (x > 5) {\n"
     "        a = 2;\n      }\n      comment \"last\";\n    } else {\n      y = 2;\n    }\n",
     "    y = 0;\n    if (x > 0) {\n      comment \"first\";\n      comment \"last\";\n    } else {\n      y = 2;\n"
     "    }\n"},
    // A dead block of comments only is no dead code.
    {"CommentOnlyBlockStays", "in x: int32, out y: int32",
     "    y = 0;\n    if (x > 1) {\n      y = 1;\n    }\n    comment \"c\";\n    if (x > 2) {\n      y = 2;\n    }\n",
     "    y = 0;\n    if (x > 1) {\n      y = 1;\n    }\n    comment \"c\";\n    if (x > 2) {\n      y = 2;\n    }\n"},
    // A live store deep inside keeps every region around it.
    {"LiveStatementKeepsItsAncestors", "in x: int32, out y: int32",
     "    local a: int32;\n    y = 0;\n    if (x > 0) {\n      a = 1;\n      if (x > 5) {\n        y = 2;\n      }\n"
     "    }\n",
     "    y = 0;\n    if (x > 0) {\n      if (x > 5) {\n        y = 2;\n      }\n    }\n"},
    // Computing the range makes the loop's entry live, not its body: the call stays, the loop goes.
    {"RangeCallOutlivesTheLoop", "in x: int32, out y: int32",
     "    local i: int32;\n    local b: int32;\n    for (i = 0 : 1 : e(x) % 8) {\n      b = b + i;\n    }\n    y = x;\n",
     "    e(x);\n    y = x;\n"},
    // An end the index may never pass (the int32 maximum) may keep the loop going for ever: it stays.
    {"LoopThatMayNotEndStays", "in x: int32, out y: int32",
     "    local i: int32;\n    local b: int32;\n    for (i = 0 : 1 : e(x)) {\n      b = b + i;\n    }\n    y = x;\n",
     "    local i: int32;\n    for (i = 0 : 1 : e(x)) {\n    }\n    y = x;\n"},
    // The same loop whose index is read afterwards stays whole.
    {"RangeCallWithLiveIndexKeepsTheLoop", "in x: int32, out y: int32",
     "    local i: int32;\n    for (i = 0 : 1 : e(x)) {\n    }\n    y = i;\n",
     "    local i: int32;\n    for (i = 0 : 1 : e(x)) {\n    }\n    y = i;\n"},
    // No branch is dead, only blocks: each goes whole, in an arm as between two ifs.
    {"DeadBlocksBesideLiveBranches", "in x: int32, out y: int32",
     "    local a: int32;\n    if (x > 0) {\n      y = 1;\n    }\n    a = 1;\n    a = a + 1;\n    if (x > 1) {\n"
     "      a = 3;\n    } else {\n      y = 2;\n    }\n",
     "    if (x > 0) {\n      y = 1;\n    }\n    if (x > 1) {\n    } else {\n      y = 2;\n    }\n"},
    // A callee without any effect is not called for a value nobody reads; one with effects is.
    {"CallWithoutEffectsGoes", "in x: int32, out y: int32", "    local a: int32;\n    a = quiet(x);\n    y = x;\n",
     "    y = x;\n"},
    // A pointer input that refers to a variable the analysis does not follow keeps the call.
    {"PointerToUnanalyzedVarKeepsTheCall", "in x: int32, out y: int32",
     "    local a: int32 [aliased];\n    local b: int32;\n    b = quietp(&a);\n    y = x;\n",
     "    local a: int32 [aliased];\n    quietp(&a);\n    y = x;\n"},
    // ... unless the callee declares that parameter read-only.
    {"ReadOnlyPointerParameterLetsTheCallGo", "in x: int32, out y: int32",
     "    local a: int32 [aliased];\n    local b: int32;\n    b = quietr(&a);\n    y = x;\n", "    y = x;\n"},
};

TEST(DeadCodeEliminationRegions, WhatThePassLeaves) {
    for (const Case& c : kRegions) {
        SCOPED_TRACE(c.name);
        const PassRun r = runOn(c.params, c.body);
        EXPECT_EQ(r.text, fcn(c.params, c.expected));
        EXPECT_EQ(r.reports, 0);
    }
}

// What the pass returns counts each dead statement of a block that keeps a live one, each region taken
// out whole (its statements not one by one) and each variable: the statements of a block with no live
// one go with their region, not before the region tree is built.
struct CountCase {
    const char* name;
    const char* body;
    int count;
};
const CountCase kCounts[] = {
    {"DeadLoopOfAComment", "    local i: int32;\n    y = x;\n    for (i = 0 : 1 : 3) {\n      comment \"c\";\n    }\n", 2},
    {"DeadIfOfComments",
     "    y = x;\n    if (x > 2) {\n      comment \"a\";\n    } else {\n      comment \"b\";\n    }\n", 1},
    {"DeadArmOfALiveIf", "    local a: int32;\n    if (x > 0) {\n      a = 1;\n      a = a + 1;\n    } else {\n      y = 2;\n    }\n", 2},
    {"DeadBesideLive", "    local a: int32;\n    a = 1;\n    y = x;\n    a = 2;\n", 3},
    // Two blocks of two statements and one, no branch dead, and the local.
    {"DeadBlocksBesideLiveBranches",
     "    local a: int32;\n    if (x > 0) {\n      y = 1;\n    }\n    a = 1;\n    a = a + 1;\n    if (x > 1) {\n"
     "      a = 3;\n    } else {\n      y = 2;\n    }\n",
     3},
    // The same with a comment in the first block: its block goes whole, the comment back in its place.
    {"DeadBlockWithACommentBesideLiveBranches",
     "    local a: int32;\n    if (x > 0) {\n      y = 1;\n    }\n    a = 1;\n    comment \"c\";\n    a = a + 1;\n"
     "    if (x > 1) {\n      a = 3;\n    } else {\n      y = 2;\n    }\n",
     3},
    {"DeadBlockInADeadIf",
     "    local a: int32;\n    y = x;\n    if (x > 0) {\n      a = 1;\n      a = a + 1;\n    }\n", 2},
    // Nothing but dead ifs in an arm that stays: the arm goes as one region. Bypassed branch by
    // branch (as where no region can go), each if would count.
    {"DeadIfsMakeAWholeArm",
     "    if (x > 0) {\n      if (x > 2) {\n        comment \"a\";\n      }\n      if (x > 3) {\n"
     "        comment \"b\";\n      }\n    } else {\n      y = 2;\n    }\n",
     1},
};

TEST(DeadCodeEliminationRegions, CountsWhatGoes) {
    for (const CountCase& c : kCounts) {
        SCOPED_TRACE(c.name);
        const PassRun r = runOn("in x: int32, out y: int32", c.body);
        EXPECT_EQ(r.count, c.count);
        EXPECT_EQ(r.reports, 0);
    }
}

// A large function (a graph of some megabytes) lists what goes and builds its region tree otherwise:
// the same cases behind a live if of many calls leave the same and count the same.
std::string behindLiveCalls(const std::string& aBody) {
    constexpr int kCalls = 30000;
    std::string pad = "    if (x > 100) {\n";
    for (int i = 0; i < kCalls; ++i)
        pad += "      e(x);\n";
    pad += "    }\n";
    std::string::size_type at = 0;
    while (aBody.compare(at, 10, "    local ") == 0)
        at = aBody.find('\n', at) + 1;
    return aBody.substr(0, at) + pad + aBody.substr(at);
}

TEST(DeadCodeEliminationRegions, LargeFunctionLeavesAndCountsTheSame) {
    constexpr unsigned long long kLarge = 6ull << 20;
    for (const Case& c : kRegions) {
        SCOPED_TRACE(c.name);
        const PassRun r = runOn(c.params, behindLiveCalls(c.body));
        ASSERT_GT(r.graphBytes, kLarge);
        EXPECT_TRUE(r.text == fcn(c.params, behindLiveCalls(c.expected)));
        EXPECT_EQ(r.reports, 0);
    }
    for (const CountCase& c : kCounts) {
        SCOPED_TRACE(c.name);
        const PassRun r = runOn("in x: int32, out y: int32", behindLiveCalls(c.body));
        EXPECT_EQ(r.count, c.count);
        EXPECT_EQ(r.reports, 0);
    }
}

// In SSA form an if region whose merge feeds a live phi stays, though nothing in it is live; out of
// SSA form the same region goes.
TEST(DeadCodeEliminationRegions, BranchFeedingALivePhiStaysInSsaForm) {
    const char* params = "in x: int32, out y: int32";
    const char* body = "    local a: int32;\n    local c: int32;\n    if (x > 0) {\n      a = 1;\n    }\n"
                       "    c = CORE_SSA_PHI<int32>(x, x);\n    y = c;\n";
    const PassRun ssa = runOn(params, body, true);
    EXPECT_NE(ssa.text.find("if (x > 0)"), std::string::npos) << ssa.text;
    EXPECT_EQ(ssa.text.find("a = 1;"), std::string::npos) << ssa.text;
    const PassRun plain = runOn(params, body, false);
    EXPECT_EQ(plain.text.find("if (x > 0)"), std::string::npos) << plain.text;
}

// The transform runs the simple-if clean-up first: constant conditions take their branch, loops over an
// empty range go, and what is left is cleaned as usual.
TEST(DeadCodeEliminationRegions, TransformRunsSimpleIfsFirst) {
    const char* params = "in x: int32, out y: int32";
    const PassRun r = runOn(params,
                        "    local i: int32;\n    y = 0;\n    if (1) {\n      y = y + 1;\n    } else {\n      y = y + 2;\n"
                        "    }\n    if (cast<int8>(0)) {\n      y = y + 3;\n    } else {\n      y = y + 4;\n    }\n"
                        "    for (i = 3 : 1 : 1) {\n      y = y + 5;\n    }\n",
                        false, true);
    EXPECT_EQ(r.text, fcn(params, "    y = 0;\n    y = y + 1;\n    y = y + 4;\n"));
}

// The transform reads each counted loop's bounds in its simple-if walk and the marking takes that
// answer: a dead loop goes only where it surely ends, also after the walk bypassed an if or took out a
// loop that never runs.
const Case kEndingLoops[] = {
    {"LoopThatEndsGoes", "in x: int32, out y: int32",
     "    local i: int32;\n    local b: int32;\n    b = 0;\n    for (i = 1 : 1 : 3) {\n      b = b + i;\n    }\n    y = x;\n",
     "    y = x;\n"},
    {"StepOfZeroStays", "in x: int32, out y: int32",
     "    local i: int32;\n    local b: int32;\n    b = 0;\n    for (i = 1 : 0 : 3) {\n      b = b + i;\n    }\n    y = x;\n",
     "    local i: int32;\n    for (i = 1 : 0 : 3) {\n    }\n    y = x;\n"},
    {"EndTheIndexMayNotPassStays", "in x: int32, out y: int32",
     "    local i: int32;\n    local b: int32;\n    b = 0;\n    for (i = 0 : 1 : x) {\n      b = b + i;\n    }\n    y = x;\n",
     "    local i: int32;\n    for (i = 0 : 1 : x) {\n    }\n    y = x;\n"},
    {"LoopOverElementsGoes", "in x: int32, in m: matrix<int32, 3>, out y: int32",
     "    local i: int32;\n    local b: int32;\n    b = 0;\n    for (&i, m) {\n      b = b + i;\n    }\n    y = x;\n",
     "    y = x;\n"},
    {"EndsAfterABypassAndAnEmptyLoop", "in x: int32, out y: int32",
     "    local i: int32;\n    local b: int32;\n    b = 0;\n    if (1) {\n      y = x;\n    } else {\n      y = 0;\n    }\n"
     "    for (i = 3 : 1 : 1) {\n      b = b + 1;\n    }\n    for (i = 1 : 1 : 3) {\n      b = b + i;\n    }\n",
     "    y = x;\n"},
    {"MayNotEndAfterABypass", "in x: int32, out y: int32",
     "    local i: int32;\n    local b: int32;\n    b = 0;\n    if (0) {\n      y = 0;\n    } else {\n      y = x;\n    }\n"
     "    for (i = 1 : 0 : 3) {\n      b = b + i;\n    }\n",
     "    local i: int32;\n    y = x;\n    for (i = 1 : 0 : 3) {\n    }\n"},
};

TEST(DeadCodeEliminationRegions, TransformTakesTheWalksLoopEnds) {
    for (const Case& c : kEndingLoops) {
        SCOPED_TRACE(c.name);
        const PassRun r = runOn(c.params, c.body, false, true);
        EXPECT_EQ(r.text, fcn(c.params, c.expected));
        EXPECT_EQ(r.reports, 0);
    }
}

struct SimpleIfCase {
    const char* name;
    const char* body;
    const char* expected;
};

const SimpleIfCase kSimpleIfs[] = {
    {"TrueConstantTakesThen", "    if (2) {\n      y = 1;\n    } else {\n      y = 2;\n    }\n", "    y = 1;\n"},
    {"ZeroTakesElse", "    if (0) {\n      y = 1;\n    } else {\n      y = 2;\n    }\n", "    y = 2;\n"},
    {"ZeroWithoutElse", "    y = 0;\n    if (0) {\n      y = 1;\n    }\n", "    y = 0;\n"},
    {"VariableConditionStays", "    if (x) {\n      y = 1;\n    }\n", "    if (x) {\n      y = 1;\n    }\n"},
    // Entering the loop still sets the index.
    {"EmptyRangeGoes", "    local i: int32;\n    y = 0;\n    for (i = 5 : 1 : 4) {\n      y = i;\n    }\n",
     "    local i: int32;\n    y = 0;\n    i = 5;\n"},
    {"NonEmptyRangeStays", "    local i: int32;\n    for (i = 5 : 1 : 5) {\n      y = i;\n    }\n",
     "    local i: int32;\n    for (i = 5 : 1 : 5) {\n      y = i;\n    }\n"},
    // A constant test that would keep a loop going for ever stays; one that leaves it goes.
    {"LoopThatNeverEndsStays", "    local i: int32;\n    i = 0;\n    while (1) {\n      i = i + 1;\n    }\n    y = i;\n",
     "    local i: int32;\n    i = 0;\n    while (1) {\n      i = i + 1;\n    }\n    y = i;\n"},
    {"LoopNeverEnteredGoes", "    local i: int32;\n    i = 0;\n    while (0) {\n      i = i + 1;\n    }\n    y = i;\n",
     "    local i: int32;\n    i = 0;\n    y = i;\n"},
    {"UnknownRangeStays", "    local i: int32;\n    for (i = 5 : 1 : x) {\n      y = i;\n    }\n",
     "    local i: int32;\n    for (i = 5 : 1 : x) {\n      y = i;\n    }\n"},
};

TEST(EliminateSimpleIfs, ConstantIfsAndEmptyLoops) {
    for (const SimpleIfCase& c : kSimpleIfs) {
        SCOPED_TRACE(c.name);
        CG_Ctx* ctx = cg_ctx_create();
        {
            tyxoTest::IrScope s = tyxoTest::TextScope::parse(
                ctx, std::string("scope p {\n  fcn f(in x: int32, out y: int32) {\n") + c.body + "  }\n}\n");
            EliminateSimpleIfsImpl(s.findFcn("f")).run();
            EXPECT_EQ(textOfF(s.findFcn("f")), fcn("in x: int32, out y: int32", c.expected));
        }
        cg_ctx_destroy(ctx);
    }
    cg_eliminate_simple_ifs(nullptr); // nothing to do, nothing to report
}

// Many constant ifs at once, among ones that would keep a loop going for ever: each of the others takes
// the arm its constant chooses, whatever the ifs' serials (their ports are looked up by serial), and the
// loops' tests stay. With a loop every second, fifth or seventh if.
TEST(EliminateSimpleIfs, ManyConstantIfsAmongOnesThatMustStay) {
    for (int loopEvery : {2, 5, 7}) {
        SCOPED_TRACE(loopEvery);
        std::string body = "    local i: int32;\n    i = 0;\n    y = 0;\n", expected = body;
        for (int k = 0; k < 60; ++k) {
            if (k % loopEvery == 0) {
                const std::string loop = "    while (1) {\n      i = i + " + std::to_string(k) + ";\n    }\n";
                body += loop;
                expected += loop;
            }
            const bool taken = k % 3 != 0;
            body += "    if (" + std::to_string(taken ? k + 1 : 0) + ") {\n      y = y + " + std::to_string(k) +
                    ";\n    } else {\n      y = y - " + std::to_string(k) + ";\n    }\n";
            expected += "    y = y " + std::string(taken ? "+ " : "- ") + std::to_string(k) + ";\n";
        }
        body += "    y = y + i;\n";
        expected += "    y = y + i;\n";
        CG_Ctx* ctx = cg_ctx_create();
        {
            tyxoTest::IrScope s = tyxoTest::TextScope::parse(
                ctx, std::string("scope p {\n  fcn f(in x: int32, out y: int32) {\n") + body + "  }\n}\n");
            EliminateSimpleIfsImpl(s.findFcn("f")).run();
            EXPECT_EQ(textOfF(s.findFcn("f")), fcn("in x: int32, out y: int32", expected));
        }
        cg_ctx_destroy(ctx);
    }
}

// In SSA form the loop's entry is the index's one definition: an empty loop stays rather than gain a
// second store beside it.
TEST(EliminateSimpleIfs, EmptyLoopStaysInSsaForm) {
    CG_Ctx* ctx = cg_ctx_create();
    {
        const char* body = "    local i: int32;\n    y = 0;\n    for (i = 5 : 1 : 4) {\n      y = i;\n    }\n";
        tyxoTest::IrScope s = tyxoTest::TextScope::parse(
            ctx, std::string("scope p {\n  fcn f(in x: int32, out y: int32) {\n") + body + "  }\n}\n");
        Fcn* f = s.findFcn("f");
        f->cfg()->setInSsaForm(true);
        EliminateSimpleIfsImpl(f).run();
        EXPECT_EQ(textOfF(f), fcn("in x: int32, out y: int32", body));
    }
    cg_ctx_destroy(ctx);
}

// The cases above that can run compute what they computed before.
TEST(DeadCodeEliminationRegions, PassKeepsTheResult) {
    transform::DeadCodeElimination dce;
    for (const Case& c : kRegions) {
        if (std::string(c.body).find("e(") != std::string::npos || std::string(c.body).find("quiet") != std::string::npos)
            continue; // prototypes cannot be run
        SCOPED_TRACE(c.name);
        TyxoTester tester(&dce, std::string("scope s {\n  fcn f(") + c.params + ") {\n" + c.body + "  }\n}\n",
                          TyxoTester::Options(nullptr));
        EXPECT_TRUE(tester.transformIsSound()) << tester.mismatchInput() << "\n" << tester.after().tyxo();
    }
}

} // namespace

namespace {

// Three arms of two ifs meet at one merge: the structure tree holds an unstructured region there. The
// live store after it keeps the region; its dead stores and the branches go, one count each.
TEST(DeadCodeEliminationRegions, UnstructuredRegionWithLiveCodeStays) {
    CG_Ctx* ctx = cg_ctx_create();
    {
        tyxoTest::IrScope s = tyxoTest::TextScope::parse(
            ctx, "scope p {\n  fcn f(in x: int32, out y: int32) {\n    local a: int32;\n    if (x > 0) {\n      a = 1;\n"
                 "    } else {\n      if (x > 5) {\n        a = 3;\n      } else {\n        a = 2;\n      }\n    }\n"
                 "    y = x;\n  }\n}\n");
        Fcn* f = s.findFcn("f");
        Cfg* cfg = f->cfg();
        IfStmt* outer = IfStmt::cast(cfg->start()->succ());
        ASSERT_NE(outer, nullptr);
        IfStmt* inner = IfStmt::cast(outer->falseSucc());
        ASSERT_NE(inner, nullptr);
        Stmt* a1 = outer->trueSucc();
        Stmt* a3 = inner->trueSucc();
        Stmt* a2 = inner->falseSucc();
        Stmt* outerMerge = a1->succ();
        const int port = a1->succInPort();
        MergeStmt* m = cfg->createMerge(3);
        cfg->redirectDst(a1->outEdge(0), m, 0);
        cfg->redirectDst(a3->outEdge(0), m, 1);
        cfg->redirectDst(a2->outEdge(0), m, 2);
        cfg->connect(m, 0, outerMerge, port);
        cfg->makeCompact();
        cfg->removeUselessMerges();
        cfg->makeCompact();
        AssertionRecorder asserts;
        const int removed = cg_dead_code_elimination(f, true, 1024, nullptr, nullptr);
        EXPECT_TRUE(asserts.empty());
        EXPECT_EQ(textOfF(f), fcn("in x: int32, out y: int32", "    y = x;\n"));
        EXPECT_EQ(removed, 5) << "three stores, the outer branch (the inner one goes with it), one local";
    }
    cg_ctx_destroy(ctx);
}

} // namespace
