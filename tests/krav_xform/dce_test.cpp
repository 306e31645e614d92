// Dead code elimination on functions written as IR text: what stays (effects, loops without an index,
// kept variables), what goes (dead stores, branches, loops and locals), the split of an input whose
// incoming value is never read, and that the function still computes what it computed.
#include <gtest/gtest.h>

#include <string>

#include "krav_xform/dom_core/optimization/cg_dead_code_elimination.hpp"
#include "krav_xform/testing/tyxotester.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/prof.hpp"
#include "voxr/base/ptrset.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/var/var.hpp"

namespace {

using namespace CG;

// Only g has a body. e is a bare prototype, so the pass must assume that calling it has effects
// and cannot drop a call to it, even where the result is unused.
const char* const kCallees = "  fcn e(in a: int32, out r: int32);\n  fcn g(in a: int32, out r: int32) {\n    r = a;\n  }\n";

// The parameters and body are pasted in as they are, so callers supply local declarations,
// indentation and the final newline themselves. f comes after the callees, and afterPass finds it
// again by its header.
std::string program(const std::string& aParams, const std::string& aBody) {
    return std::string("scope p {\n") + kCallees + "  fcn f(" + aParams + ") {\n" + aBody + "  }\n}\n";
}

// The text of f after the pass, header included.
std::string afterPass(const std::string& aText, PtrSet* (*aKeep)(Fcn*, MemPool*) = nullptr, int* aCount = nullptr) {
    // The inner block below fixes the order of teardown: the pool and the parsed scope are gone
    // before the context is destroyed. The result lives outside that block, as a string of its
    // own.
    CG_Ctx* ctx = cg_ctx_create();
    std::string out;
    {
        tyxoTest::IrScope s = tyxoTest::TextScope::parse(ctx, aText);
        Fcn* f = s.findFcn("f");
        ManagedCGPool pool(ctx);
        // The keep set can only be built after parsing, because it holds variables of this very f.
        // That is why callers pass a function and not a finished set.
        PtrSet* keep = aKeep ? aKeep(f, pool) : nullptr;
        const int n = cg_dead_code_elimination(f, true, 1024, nullptr, keep);
        if (aCount)
            *aCount = n;
        // The set was made in the pool, so it is destroyed while the pool is still alive.
        if (keep)
            cg_set_destroy(keep);
        out = emitTyxoFcn(f);
        const std::string::size_type from = out.find("  fcn f(");
        // The first closing brace indented by exactly two spaces ends f, since blocks nested in it
        // close with four or more. The 5 is the length of the searched text (newline, two spaces,
        // brace, newline), so the result keeps its last newline, as the expected texts do.
        out = out.substr(from, out.find("\n  }\n", from) + 5 - from);
    }
    cg_ctx_destroy(ctx);
    return out;
}

struct DceCase {
    const char* name;
    const char* params;
    const char* body;
    const char* expected; // the function as printed after the pass
};

// In DeadIndexedLoopGoes, b is read only by its own update and the index runs 1, 2, 3, so the loop
// surely ends; it goes together with b = 0 and both locals. In InputWrittenBeforeEveryReadIsSplit,
// the 2 overwrites z before the read, so a new local z_1 takes over the store and the read, while
// z stays in the header because the signature must not change.
const DceCase kCases[] = {
    {"DeadStoreOfEffectfulCallKeepsTheCall", "in x: int32, out y: int32",
     "    local a: int32;\n    a = e(x);\n    y = x;\n",
     "  fcn f(in x: int32, out y: int32) {\n    e(x);\n    y = x;\n  }\n"},
    {"DeadBranchAndLocalsGo", "in x: int32, out y: int32",
     "    local a: int32;\n    local b: int32;\n    if (x > 0) {\n      a = 1;\n    } else {\n      a = 2;\n    }\n"
     "    y = x;\n",
     "  fcn f(in x: int32, out y: int32) {\n    y = x;\n  }\n"},
    {"BranchFeedingALiveStoreStays", "in x: int32, out y: int32",
     "    local a: int32;\n    a = 0;\n    if (x > 0) {\n      a = 1;\n    }\n    y = a;\n",
     "  fcn f(in x: int32, out y: int32) {\n    local a: int32;\n    a = 0;\n    if (x > 0) {\n      a = 1;\n"
     "    }\n    y = a;\n  }\n"},
    {"DeadIndexedLoopGoes", "in x: int32, out y: int32",
     "    local i: int32;\n    local b: int32;\n    b = 0;\n    for (i = 1 : 1 : 3) {\n      b = b + i;\n    }\n"
     "    y = x;\n",
     "  fcn f(in x: int32, out y: int32) {\n    y = x;\n  }\n"},
    {"InputWrittenBeforeEveryReadIsSplit", "in x: int32, in z: int32, out y: int32",
     "    z = 2;\n    y = z + x;\n",
     "  fcn f(in x: int32, in z: int32, out y: int32) {\n    local z_1: int32;\n    z_1 = 2;\n    y = z_1 + x;\n  }\n"},
    {"UnreadInputStays", "in x: int32, in z: int32, out y: int32", "    y = x;\n",
     "  fcn f(in x: int32, in z: int32, out y: int32) {\n    y = x;\n  }\n"},
    {"CommentsStay", "in x: int32, out y: int32", "    comment \"a\";\n    y = x;\n",
     "  fcn f(in x: int32, out y: int32) {\n    comment \"a\";\n    y = x;\n  }\n"},
    {"OnlyCommentsStay", "in x: int32, out y: int32", "    comment \"a\";\n    comment \"b\";\n",
     "  fcn f(in x: int32, out y: int32) {\n    comment \"a\";\n    comment \"b\";\n  }\n"},
};

TEST(DeadCodeElimination, WhatThePassLeaves) {
    for (const DceCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // The whole function is compared, header and declarations included, so a leftover local or
        // a renamed variable fails the case as surely as a leftover statement.
        EXPECT_EQ(afterPass(program(c.params, c.body)), c.expected);
    }
}

// Here the sum reaches y through t, which makes the update live and with it the loop that repeats
// it, unlike the dead indexed loop in the table above.
TEST(DeadCodeElimination, LoopFeedingALiveStoreStays) {
    const std::string text = program("in n: int32, out y: int32",
                                     "    local i: int32;\n    local t: int32;\n    t = 0;\n    for (i = 1 : 1 : n) {\n"
                                     "      t = t + i;\n    }\n    y = t;\n");
    const std::string out = afterPass(text);
    EXPECT_NE(out.find("for (i = 1 : 1 : n)"), std::string::npos) << out;
    EXPECT_NE(out.find("t = t + i;"), std::string::npos) << out;
}

TEST(DeadCodeElimination, KeptVariableSurvives) {
    const std::string text = program("in x: int32, out y: int32", "    local a: int32;\n    a = x;\n    y = x;\n");
    // Starting at -1 shows that the 0 checked below was really written by the pass.
    int count = -1;
    const std::string out = afterPass(
        text,
        [](Fcn* aFcn, MemPool* aPool) {
            PtrSet* keep = cg_set_create(aPool);
            // a is the only local of f, so the head of the local scope is a.
            cg_set_insert(keep, aFcn->localScope()->head());
            return keep;
        },
        &count);
    EXPECT_NE(out.find("local a: int32;"), std::string::npos) << out;
    EXPECT_NE(out.find("a = x;"), std::string::npos) << out;
    // Without the set, the dead store and its local would both go and be counted.
    EXPECT_EQ(count, 0);
}

// An input in the keep-variable set keeps its incoming value: it is not split, though written first.
TEST(DeadCodeElimination, KeptInputIsNotSplit) {
    const std::string out = afterPass(program("in x: int32, in z: int32, out y: int32", "    z = 2;\n    y = z + x;\n"),
                                      [](Fcn* aFcn, MemPool* aPool) {
                                          PtrSet* keep = cg_set_create(aPool);
                                          // Inputs are numbered from 0, so 1 is z. The same body
                                          // without the set is split into z_1 in the table above.
                                          cg_set_insert(keep, aFcn->inputVar(1));
                                          return keep;
                                      });
    EXPECT_EQ(out, "  fcn f(in x: int32, in z: int32, out y: int32) {\n    z = 2;\n    y = z + x;\n  }\n");
}

// A node in the keep-node set survives though nothing reads what it computes.
TEST(DeadCodeElimination, KeptNodeSurvives) {
    CG_Ctx* ctx = cg_ctx_create();
    {
        tyxoTest::IrScope s = tyxoTest::TextScope::parse(
            ctx, program("in x: int32, out y: int32", "    local a: int32;\n    local b: int32;\n    if (x > 0) {\n"
                                                        "      a = x;\n      b = x;\n    }\n    y = x;\n"));
        Fcn* f = s.findFcn("f");
        ManagedCGPool pool(ctx);
        IdSet<Node*> keep(pool);
        // Picks the assignment whose target, data input 0, is the variable a. The isa tests come
        // first so that the cast is only made on a variable expression.
        for (Node* n = f->cfg()->firstNode(); n; n = n->next())
            if (AssignExpr::isa(n) && VarExpr::isa(n->inData(0)) && VarExpr::cast(n->inData(0))->var()->name() == std::string("a"))
                keep.put(n);
        // Guards the search itself: had it matched nothing, the pass would run with an empty set
        // and the test would check something else.
        ASSERT_EQ(keep.size(), 1);
        cg_dead_code_elimination(f, true, 1024, &keep, nullptr);
        const std::string out = emitTyxoFcn(f);
        EXPECT_NE(out.find("a = x;"), std::string::npos) << out;
        // Keeping a node also keeps the branch that decides whether it runs, but not its
        // neighbour: b = x in the same arm still goes.
        EXPECT_NE(out.find("if (x > 0)"), std::string::npos) << out;
        EXPECT_EQ(out.find("b = x;"), std::string::npos) << out;
    }
    cg_ctx_destroy(ctx);
}

TEST(DeadCodeElimination, FunctionWithoutGraphIsSkipped) {
    CG_Ctx* ctx = cg_ctx_create();
    {
        tyxoTest::IrScope s = tyxoTest::TextScope::parse(ctx, program("in x: int32, out y: int32", "    y = x;\n"));
        EXPECT_EQ(cg_dead_code_elimination(s.findFcn("e"), true, 1024, nullptr, nullptr), 0);
    }
    cg_ctx_destroy(ctx);
}

// The scope entry cleans every function; with profiling on, the run is recorded with its count.
TEST(DeadCodeElimination, ScopeEntryAndProfile) {
    CG_Ctx* ctx = cg_ctx_create();
    // The profile records are shared by the whole process, so they are cleared before the run and
    // again at the end, to keep the counts of other tests out.
    Prof::reset();
    Prof::setEnabled(true);
    {
        tyxoTest::IrScope s = tyxoTest::TextScope::parse(
            ctx, "scope p {\n  fcn f(in x: int32, out y: int32) {\n    local a: int32;\n    a = x;\n    y = x;\n  }\n"
                 "  fcn h(in x: int32, out y: int32) {\n    local b: int32;\n    y = x;\n  }\n}\n");
        cg_dead_code_elimination_scope(s.scope(), true, 1024, nullptr);
        EXPECT_EQ(s.findFcn("f")->localScope()->size(), 0);
        EXPECT_EQ(s.findFcn("h")->localScope()->size(), 0);
    }
    Prof::setEnabled(false);
    const Prof::Record* r = Prof::find("cg_dead_code_elimination");
    ASSERT_NE(r, nullptr);
    // One call for each of f and h. Each loses at least its unused local, hence a count of 2 or
    // more, and the scope's record must carry the sum of both.
    EXPECT_EQ(r->calls, 2);
    EXPECT_GE(r->count, 2);
    const Prof::Record* scope = Prof::find("cg_dead_code_elimination_scope");
    ASSERT_NE(scope, nullptr);
    EXPECT_EQ(scope->count, r->count);
    Prof::reset();
    cg_ctx_destroy(ctx);
}

// Profiling off records nothing, and the count does not depend on it.
TEST(DeadCodeElimination, CountIsTheSameWithProfilingOff) {
    const std::string text = program("in x: int32, out y: int32",
                                     "    local a: int32;\n    a = x;\n    if (x > 0) {\n      a = 2;\n    }\n    y = x;\n");
    Prof::reset();
    // Two different start values, so the comparison below cannot succeed by both being left unset.
    int off = -1, on = -2;
    afterPass(text, nullptr, &off);
    EXPECT_EQ(Prof::find("cg_dead_code_elimination"), nullptr);
    Prof::setEnabled(true);
    afterPass(text, nullptr, &on);
    Prof::setEnabled(false);
    EXPECT_NE(Prof::find("cg_dead_code_elimination"), nullptr);
    EXPECT_EQ(off, on);
    // Rules out a trivial match of 0 with 0.
    EXPECT_GT(off, 0);
    Prof::reset();
}

// A loop that may not end stays when it lies in the statements before another loop's test, inside a
// third loop: no while loop holds it there, and the outermost loop's cycle holds both of its ways on.
// (The text of such a head reads but has no printed form, so this is checked on the graph.)
TEST(DeadCodeElimination, ALoopThatMayNotEndInAnotherLoopsHeadStays) {
    // Nothing changes c after it is set to 0, so the innermost loop, once entered, never leaves c
    // < 3. Its body is empty and no live value depends on it; only the doubt about its end keeps
    // it, and the two loops around it.
    const std::string text = program("in a: int32, out y: int32",
                                     "    local i: int32;\n    local c: int32;\n    local k: int32;\n    y = a;\n"
                                     "    c = 0;\n    i = 0;\n    while (i < 2) {\n      k = 0;\n      loop {\n"
                                     "        while (c < 3) {\n        }\n        k = k + 1;\n      } while (k < 2) {\n"
                                     "      }\n      i = i + 1;\n    }\n");
    CG_Ctx* ctx = cg_ctx_create();
    {
        tyxoTest::IrScope s = tyxoTest::TextScope::parse(ctx, text);
        Fcn* f = s.findFcn("f");
        // Each loop's test is an if node in the graph. Nodes marked for deletion are not counted,
        // so a test the pass has dropped counts as gone even if it is still listed.
        auto loopTests = [f] {
            int n = 0;
            for (Node* node = f->cfg()->firstNode(); node; node = node->next())
                n += IfStmt::isa(node) && !node->markedForDeletion();
            return n;
        };
        // Confirms that the text gave exactly three tests, for i, k and c, before the pass runs.
        ASSERT_EQ(loopTests(), 3);
        cg_dead_code_elimination(f, true, 1024, nullptr, nullptr);
        EXPECT_EQ(loopTests(), 3);
    }
    cg_ctx_destroy(ctx);
}

// Every case computes what it computed before, on every combination of candidate inputs.
TEST(DeadCodeEliminationSoundness, PassKeepsTheResult) {
    transform::DeadCodeElimination dce;
    for (const DceCase& c : kCases) {
        SCOPED_TRACE(c.name);
        TyxoTester tester(&dce, std::string("scope s {\n  fcn g(in a: int32, out r: int32) {\n    r = a;\n  }\n  fcn f(") +
                                    c.params + ") {\n" + c.body + "  }\n}\n",
                          TyxoTester::Options(nullptr));
        // Only the first case, which calls e, is skipped; no other body in the table contains this
        // text.
        if (std::string(c.body).find("e(") != std::string::npos)
            continue; // a prototype cannot be run
        EXPECT_TRUE(tester.transformIsSound()) << tester.mismatchInput() << "\n" << tester.after().tyxo();
    }
}

} // namespace
