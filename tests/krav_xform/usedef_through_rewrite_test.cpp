// The chains a peephole rewrite keeps for the next pass: kept only where the rewrite leaves every
// variable read and written as before (some reads gone), and then exactly what a new build gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "krav_xform/analysis/usedef.hpp"
#include "krav_xform/dom_core/analysis/analysismanager.hpp"
#include "krav_xform/dom_core/utility/cg_usedef_through_rewrite.hpp"
#include "krav_xform/peephole/peepholecore.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/print/prettyprinter.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/tools/operandwalk.hpp"

#include "chainlines.hpp"
#include "keptchains_fixture.hpp"

namespace {

using namespace CG;
using analysis::AnalysisManager;

using UseDefThroughRewriteTest = keptchains::KeptChainsTest;

// g is called, never rewritten.
const char* const kCallee = "  fcn g(in a: int32, out r: int32) {\n    r = a + 1;\n  }\n";

TEST_F(UseDefThroughRewriteTest, KeptOnlyThroughRewritesOfPlainReadsAndThenAsBuilt) {
    const keptchains::KeptCase cases[] = {
        {"identities keep every read", "    y = (a + 0) * 1;\n    z = y - 0;\n", true},
        {"reads that cancel go", "    y = (a - a) + b;\n    z = y;\n    y = a;\n", true},
        {"sums rebuilt across statements", "    y = (a + 3) + (b + 5);\n    z = (y - 3) - 5;\n", true},
        {"nothing rewritten", "    y = a + b;\n    z = y;\n", true},
        {"a loop index and its body",
         "    z = 0;\n    for (y = 0 : 1 : 9) {\n      z = (z + 0) * (a - a + 1);\n    }\n", true},
        {"a call in a rewritten statement", "    y = g(a) + 0;\n    z = b;\n", false},
        {"a call in a statement left alone", "    y = g(a);\n    z = b + 0;\n", true},
        // The ways through the graph stay until the next pass bypasses the test.
        {"a test made constant", "    if ((a & 0) != 0) {\n      y = b;\n    } else {\n      y = a;\n    }\n    z = b;\n",
         true},
        {"an element read that cancels",
         "    local m: matrix<int32, 4>;\n    *matref<ptr<int32>>(&m, 2) = a;\n"
         "    y = *matref<ptr<int32>>(&m, 2) - *matref<ptr<int32>>(&m, 2);\n    z = b;\n",
         false},
        {"an address through an inner pointer sum",
         "    local m: matrix<int32, 4>;\n    local p: ptr<int32>;\n    *matref<ptr<int32>>(&m, 0) = a;\n"
         "    p = matref<ptr<int32>>(&m, 0);\n    y = *CORE_POINTER_ADD<ptr<int32>>(CORE_POINTER_ADD<ptr<int32>>(p, 0), b);\n"
         "    z = y;\n",
         false},
    };
    for (const keptchains::KeptCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = keptchains::paddedScope(
            kCallee, "f(in a: int32, in b: int32, out y: int32, out z: int32)", "", c.body);
        tyxoTest::IrScope scope = tyxoTest::TextScope::parse(fCtx, text);
        Fcn* f = scope.findFcn("f");
        ASSERT_NE(f, nullptr);
        AnalysisManager m(fCtx);
        UseDef* before = handOver(m, f);
        ASSERT_EQ(AnalysisManager::useDefAtHand(f).get(), before);
        const std::uint64_t count = f->cfg()->modCount();
        cg_peephole_core_fcn(f);
        const bool kept = !AnalysisManager::useDefAtHand(f).isNull();
        EXPECT_EQ(kept, c.kept);
        if (std::string(c.name) != "nothing rewritten") {
            EXPECT_NE(f->cfg()->modCount(), count); // the rewrite did edit
        }
        if (kept)
            expectAsBuilt(f, before, chainlines::chainsOf);
        m.fcnEnd(f);
    }
}

// An address taken as a value, made a plain read by a rewrite, leaves its variable unaliased: a new
// build analyses it, so the chains from before cannot stand for that build. The walk's notes of the
// operands before the rewrite are what tells: the tree after it is all plain.
TEST_F(UseDefThroughRewriteTest, AnAddressMadeAReadIsNotKept) {
    tyxoTest::IrScope scope = tyxoTest::TextScope::parse(
        fCtx, "scope p {\n  fcn f(in a: int32, in b: int32, out y: int32, out z: int32) {\n" +
                  keptchains::padding("    z = b;\n") +
                  "    y = *CORE_POINTER_ADD<ptr<int32>>(&a, 0);\n    z = a;\n  }\n}\n");
    Fcn* f = scope.findFcn("f");
    ASSERT_NE(f, nullptr);
    AnalysisManager m(fCtx);
    handOver(m, f);
    Stmt* s = f->cfg()->end()->pred(0)->pred(0);
    UseDefThroughRewrite chains(f);
    ASSERT_TRUE(chains.active());
    chains.beginStmt();
    for (int i = 0; i < s->numInData(); ++i)
        walkOperandTree(s->inData(i), [&](Node* aNode) {
            chains.noteOperand(aNode);
            return true;
        });
    // *(&a + 0) -> *&a, that is a.
    Node* deref = s->inData(0)->inData(1);
    ASSERT_TRUE(DerefExpr::isa(deref));
    Node* sum = deref->inData(0);
    ASSERT_EQ(sum->op(), CORE_POINTER_ADD);
    Node* address = sum->inData(0);
    ASSERT_TRUE(VarExpr::isa(address));
    deref->setInData(0, address);
    NodeTools::markForDeletionRecursively(sum);
    ASSERT_TRUE(UseDefThroughRewrite::plainPlace(address));
    chains.endStmt(s, true);
    chains.beforeCompaction();
    f->cfg()->makeCompact();
    chains.afterCompaction();
    EXPECT_TRUE(AnalysisManager::useDefAtHand(f).isNull());
    m.fcnEnd(f);
}

// Outside a manager, or with nothing at hand, the rewrite follows nothing and costs nothing.
TEST_F(UseDefThroughRewriteTest, NothingAtHandNothingFollowed) {
    tyxoTest::IrScope scope = tyxoTest::TextScope::parse(
        fCtx, "scope p {\n  fcn f(in a: int32, out y: int32) {\n    y = a + 0;\n  }\n}\n");
    Fcn* f = scope.findFcn("f");
    ASSERT_NE(f, nullptr);
    {
        UseDefThroughRewrite chains(f);
        EXPECT_FALSE(chains.active());
    }
    AnalysisManager m(fCtx);
    m.fcnBegin(f);
    UseDefThroughRewrite chains(f);
    EXPECT_FALSE(chains.active());
    m.fcnEnd(f);
}

// The places of a plain read or a root store, and a few that are not.
TEST_F(UseDefThroughRewriteTest, PlainPlaces) {
    tyxoTest::IrScope scope = tyxoTest::TextScope::parse(
        fCtx, std::string("scope p {\n") + kCallee +
                  "  fcn f(in a: int32, out y: int32) {\n    local q: ptr<int32>;\n    y = a + 1;\n    q = &a;\n"
                  "    y = g(a);\n  }\n}\n");
    Fcn* f = scope.findFcn("f");
    ASSERT_NE(f, nullptr);
    Stmt* s1 = f->cfg()->start()->succ(0);
    Stmt* s2 = s1->succ(0);
    Stmt* s3 = s2->succ(0);
    Node* store = s1->inData(0);
    EXPECT_TRUE(UseDefThroughRewrite::plainPlace(store));              // y = ...
    EXPECT_TRUE(UseDefThroughRewrite::plainPlace(store->inData(0)));   // the target y
    Node* sum = store->inData(1);
    EXPECT_TRUE(UseDefThroughRewrite::plainPlace(sum));                 // a + 1
    EXPECT_TRUE(UseDefThroughRewrite::plainPlace(sum->inData(0)));      // the read of a
    EXPECT_TRUE(UseDefThroughRewrite::plainPlace(sum->inData(0)->inData(0)));
    Node* address = s2->inData(0)->inData(1);                          // &a as a value
    ASSERT_TRUE(VarExpr::isa(address));
    EXPECT_FALSE(UseDefThroughRewrite::plainPlace(address));
    EXPECT_FALSE(UseDefThroughRewrite::plainPlace(s3->inData(0)->inData(1))); // the call
}

} // namespace
