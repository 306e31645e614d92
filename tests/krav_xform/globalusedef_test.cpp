// Global use-def summaries on scopes written as IR text: what each function defines, always
// defines, uses and first writes only partly; and the chains of a caller built with the summaries,
// which reach through and are killed by calls as the callees' summaries say.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "krav_xform/analysis/globalusedef.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/print/prettyprinter.hpp"
#include "voxr/var/var.hpp"

namespace {

using namespace CG;
using Names = std::set<std::string>;

const char kScope[] = R"(scope s {
  global g: int32 = 0;
  global h: int32 = 0;
  global st: struct S {x: int32, y: int32};
  global m: matrix<int32, 2>;
  fcn ext(in a: int32);
  fcn extv(in a: int32, out r: int32);
  fcn setG(in a: int32, out r: int32) {
    g = a;
    r = a;
  }
  fcn twice(in a: int32, out r: int32) {
    r = a * 2;
  }
  fcn oneArm(in c: bool) {
    if (c) {
      g = 1;
    }
  }
  fcn bothArms(in c: bool) {
    if (c) {
      g = 1;
    } else {
      g = 2;
    }
    h = g;
  }
  fcn reads(out y: int32) {
    y = g;
  }
  fcn writesThenReads(out y: int32) {
    g = 3;
    y = g;
  }
  fcn field() {
    *&st->x = 1;
    *matref<ptr<int32>>(&m, 1) = 2;
    st = st;
  }
  fcn wholeFirst() {
    st = st;
    *&st->x = 1;
  }
  fcn callsField() {
    field();
  }
  fcn writesBeforeCall() {
    m = m;
    field();
  }
  fcn self(in n: int32) {
    if (n > 0) {
      g = n;
      self(n - 1);
    }
  }
  fcn callsSelf() {
    self(2);
  }
  fcn callsExt() {
    ext(1);
  }
}
)";

struct GlobalUseDefTest : ::testing::Test {
    CG_Ctx* ctx = cg_ctx_create();
    ~GlobalUseDefTest() override { cg_ctx_destroy(ctx); }

    static Names names(GlobalUseDef::GlobalsIterator aIt) {
        Names out;
        for (; aIt.hasCurrent(); aIt.advance())
            out.insert(aIt.current()->name());
        return out;
    }
    // Global use-def chains of a function f(in c: bool, out y: int32) { aBody } added to the scope's text,
    // handed to aCheck with its scope, in a context of its own.
    template <class F> static void withChainsOfF(const std::string& aBody, F aCheck) {
        CG_Ctx* local = cg_ctx_create();
        {
            std::string text = kScope;
            text.insert(text.rfind('}'), "  fcn f(in c: bool, out y: int32) { " + aBody + " }\n");
            Scope* scope = tyxoTest::TextScope::parse(local, text).scope();
            GlobalUseDefParams params(local, true, 3, UseDefParams::WholeVarMode, UseDefParams::WholeVarMode);
            params.doGlobalUseDef(scope);
            Fcn* f = tyxoTest::IrScope(scope).findFcn("f");
            UseDef ud(f, Ref<UseDefParams>::unowned(&params));
            ud.doit();
            aCheck(ud, f, scope);
        }
        cg_ctx_destroy(local);
    }
    // The defs chains of aFcn about aVar, as "use statement <- definition statement".
    static Names defsOf(UseDef& aUseDef, Fcn* aFcn, const char* aVar) {
        PrettyPrinter printer(aFcn->ctx(), false);
        auto text = [&](Node* aNode) { return printer.stmtText(aNode->rootStmt()); };
        Names out;
        for (Node* n = aFcn->cfg()->firstNode(); n; n = n->next())
            for (UseDef::NodeIterator it = aUseDef.defs(n); it.hasCurrent(); it.advance())
                if (std::string(it.currentVar()->name()) == aVar)
                    out.insert(text(n) + " <- " + text(it.current()));
        return out;
    }
};

struct SummaryCase {
    const char* fcn;
    Names defined, alwaysDefined, used, firstWritePartial;
};

TEST_F(GlobalUseDefTest, SummariesOfEachFunction) {
    Scope* scope = tyxoTest::TextScope::parse(ctx, kScope).scope();
    GlobalUseDefParams params(ctx, true, UseDefParams::UseDefAndDefUseChains, UseDefParams::WholeVarMode,
                              UseDefParams::WholeVarMode);
    params.doGlobalUseDef(scope);
    GlobalUseDef* summary = params.getGlobalUseDef();
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(summary->getScope(), scope);
    // self calls itself: the graph is recursive, and self has no summary.
    EXPECT_FALSE(summary->success());
    const Names all = {"g", "h", "st", "m"};
    const SummaryCase cases[] = {
        // A write on one branch: defined, but the value on entry may survive.
        {"oneArm", {"g"}, {}, {}, {}},
        // Complete writes on every path; h's write reads g's new value only.
        {"bothArms", {"g", "h"}, {"g", "h"}, {}, {}},
        {"reads", {}, {}, {"g"}, {}},
        {"writesThenReads", {"g"}, {"g"}, {}, {}},
        // Fields and constant-indexed elements written first; the copy of st reads st as well.
        {"field", {"st", "m"}, {"st"}, {"st"}, {"st", "m"}},
        {"wholeFirst", {"st"}, {"st"}, {"st"}, {}},
        // The callee's partial first writes are the caller's when the call writes first.
        {"callsField", {"st", "m"}, {"st"}, {"st"}, {"st", "m"}},
        {"writesBeforeCall", {"st", "m"}, {"st", "m"}, {"st", "m"}, {"st"}},
        // Calls of functions without summary may read and write every global and define none for sure.
        {"callsSelf", all, {}, all, all},
        {"callsExt", all, {}, all, all},
        {"self", {}, {}, {}, {}},
        {"ext", {}, {}, {}, {}},
    };
    for (const SummaryCase& c : cases) {
        SCOPED_TRACE(c.fcn);
        Fcn* f = tyxoTest::IrScope(scope).findFcn(c.fcn);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(names(summary->getDefinedGlobals(f)), c.defined);
        EXPECT_EQ(names(summary->getAlwaysDefinedGlobals(f)), c.alwaysDefined);
        EXPECT_EQ(names(summary->getUsedGlobals(f)), c.used);
        EXPECT_EQ(names(summary->getGlobalsWhoseFirstWriteIsPartial(f)), c.firstWritePartial);
        for (const std::string& v : all) {
            Var* var = Var::cast(cg_scope_find_by_name(scope, v.c_str(), Scope::kAnyKind));
            EXPECT_EQ(summary->isAlwaysDefinedGlobal(f, var), c.alwaysDefined.count(v) != 0) << v;
        }
    }
    EXPECT_TRUE(summary->hasSummary(tyxoTest::IrScope(scope).findFcn("oneArm")));
    EXPECT_FALSE(summary->hasSummary(tyxoTest::IrScope(scope).findFcn("self")));
    EXPECT_TRUE(names(summary->getDefinedGlobals(nullptr)).empty());
    EXPECT_TRUE(names(summary->getUsedGlobals(nullptr)).empty());
    EXPECT_FALSE(summary->isAlwaysDefinedGlobal(nullptr, nullptr));
}

TEST_F(GlobalUseDefTest, WithoutRecursionTheSummaryHolds) {
    Scope* scope = tyxoTest::TextScope::parse(ctx, R"(scope s {
  global g: int32 = 0;
  fcn a() { g = 1; }
  fcn b() { a(); }
})").scope();
    GlobalUseDefParams params(ctx, true, 3, UseDefParams::WholeVarMode, UseDefParams::WholeVarMode);
    EXPECT_EQ(params.getGlobalUseDef(), nullptr);
    params.doGlobalUseDef(scope);
    GlobalUseDef* summary = params.getGlobalUseDef();
    EXPECT_TRUE(summary->success());
    EXPECT_EQ(names(summary->getAlwaysDefinedGlobals(tyxoTest::IrScope(scope).findFcn("b"))), Names{"g"});
    // The local modes are in force again once the summary is done.
    EXPECT_EQ(params.getChainsMode(), 3);
    // A second summary replaces the first.
    params.doGlobalUseDef(scope);
    EXPECT_NE(params.getGlobalUseDef(), nullptr);
    EXPECT_EQ(names(params.getGlobalUseDef()->getDefinedGlobals(tyxoTest::IrScope(scope).findFcn("a"))),
              Names{"g"});
}

TEST_F(GlobalUseDefTest, MutualRecursionLeavesBothWithoutSummary) {
    Scope* scope = tyxoTest::TextScope::parse(ctx, R"(scope s {
  global g: int32 = 0;
  fcn a(in n: int32) { if (n > 0) { g = n; b(n - 1); } }
  fcn b(in n: int32) { a(n); }
  fcn leaf() { g = 2; }
})").scope();
    GlobalUseDefParams params(ctx, true, 3, UseDefParams::WholeVarMode, UseDefParams::WholeVarMode);
    params.doGlobalUseDef(scope);
    GlobalUseDef* summary = params.getGlobalUseDef();
    EXPECT_FALSE(summary->success());
    for (const char* name : {"a", "b"}) {
        Fcn* f = tyxoTest::IrScope(scope).findFcn(name);
        EXPECT_FALSE(summary->hasSummary(f)) << name;
        EXPECT_TRUE(names(summary->getDefinedGlobals(f)).empty()) << name;
    }
    // Functions off the cycle keep theirs.
    EXPECT_EQ(names(summary->getAlwaysDefinedGlobals(tyxoTest::IrScope(scope).findFcn("leaf"))), Names{"g"});
}

struct ChainCase {
    const char* name;
    const char* body; // of f, which has the input c and the output y
    Names defsOfG;
};

TEST_F(GlobalUseDefTest, ChainsThroughCallsFollowTheSummaries) {
    const ChainCase cases[] = {
        {"a write on one branch of the callee: the value before the call still reaches",
         "g = 5; oneArm(c); y = g;",
         {"y = @g <- g = 5", "y = @g <- oneArm(@c)", "end <- g = 5", "end <- oneArm(@c)"}},
        {"a complete write on every path of the callee kills",
         "g = 5; bothArms(c); y = g;",
         {"y = @g <- bothArms(@c)", "end <- bothArms(@c)"}},
        {"a callee that reads the global is reached by the write before the call",
         "g = 5; reads(); y = 0;",
         {"reads() <- g = 5", "end <- g = 5"}},
        {"a recursive callee may read and write the global",
         "g = 5; self(3); g = 6; y = g;",
         {"self(3) <- g = 5", "y = @g <- g = 6", "end <- g = 6"}},
        {"a prototype may read and write the global",
         "g = 5; ext(1); y = g;",
         {"ext(1) <- g = 5", "y = @g <- g = 5", "y = @g <- ext(1)", "end <- g = 5", "end <- ext(1)"}},
    };
    for (const ChainCase& c : cases) {
        SCOPED_TRACE(c.name);
        withChainsOfF(c.body, [&](UseDef& ud, Fcn* f, Scope* scope) {
            EXPECT_EQ(defsOf(ud, f, "g"), c.defsOfG);
            // Every global of the scope is analysed, also where f does not name it.
            EXPECT_TRUE(ud.getGlobalVars() && ud.getGlobalVars()->contains(
                                                  Var::cast(cg_scope_find_by_name(scope, "h", Scope::kAnyKind))));
        });
    }
}

struct InStatementCase {
    const char* name;
    const char* body; // of f; g = 5 comes before it
    Names defsOfRead; // of the read of g in it
};

// A callee's write happens in the middle of the statement that calls it: a read evaluated after the
// call is reached by the call, one evaluated before it (an argument included) only by what came first.
TEST_F(GlobalUseDefTest, CallsWriteBeforeTheStatementsLaterReads) {
    const InStatementCase cases[] = {
        {"a read after the call", "y = setG(3) + g;", {"g = 5", "y = (setG(3) + @g)"}},
        {"a read before the call", "y = g + setG(3);", {"g = 5"}},
        {"an argument of the call", "y = setG(g);", {"g = 5"}},
        {"a read after a prototype's call", "y = extv(1) + g;", {"g = 5", "y = (extv(1) + @g)"}},
        {"a read after a call that writes no global", "y = twice(3) + g;", {"g = 5"}},
    };
    for (const InStatementCase& c : cases) {
        SCOPED_TRACE(c.name);
        withChainsOfF(std::string("g = 5; ") + c.body, [&](UseDef& ud, Fcn* f, Scope*) {
            PrettyPrinter printer(f->ctx(), false);
            Names defs;
            int reads = 0;
            for (Node* n = f->cfg()->firstNode(); n; n = n->next()) {
                VarExpr* ve = VarExpr::cast(n);
                if (!ve || std::string(ve->var()->name()) != "g" || AssignExpr::isa(ve->outData()))
                    continue;
                ++reads;
                for (UseDef::NodeIterator it = ud.defs(n); it.hasCurrent(); it.advance())
                    defs.insert(printer.stmtText(it.current()->rootStmt()));
            }
            EXPECT_EQ(reads, 1);
            EXPECT_EQ(defs, c.defsOfRead);
        });
    }
}

TEST_F(GlobalUseDefTest, LocalsOnlyAfterTheSummaryAndWhenAsked) {
    Scope* scope = tyxoTest::TextScope::parse(ctx, R"(scope s {
  global g: int32 = 0;
  fcn f(out y: int32) { local t: int32; t = g; y = t; }
})").scope();
    Fcn* f = tyxoTest::IrScope(scope).findFcn("f");
    Var* t = Var::cast(cg_scope_find_by_name(f->localScope(), "t", Scope::kAnyKind));
    Var* g = Var::cast(cg_scope_find_by_name(scope, "g", Scope::kAnyKind));
    for (bool acceptLocals : {false, true}) {
        GlobalUseDefParams params(ctx, acceptLocals, 3, UseDefParams::WholeVarMode, UseDefParams::WholeVarMode);
        EXPECT_TRUE(params.accept(t, nullptr));
        EXPECT_FALSE(params.accept(t, f)); // while the summary is computed, globals only
        EXPECT_TRUE(params.accept(g, f));
        params.doGlobalUseDef(scope);
        EXPECT_EQ(params.accept(t, f), acceptLocals);
        UseDef ud(f, Ref<UseDefParams>::unowned(&params));
        ud.doit();
        EXPECT_EQ(ud.analyzed(t), acceptLocals);
        EXPECT_TRUE(ud.analyzed(g));
    }
}


// Which first writes count as writing only part of a global: the set must not depend on the mode,
// and a write of less than the whole variable in any form counts, also behind calls.
TEST_F(GlobalUseDefTest, FirstWritesOfPartOfAGlobal) {
    Scope* scope = tyxoTest::TextScope::parse(ctx, R"(scope s {
  global g: int32 = 0;
  global st: struct S {x: int32, y: int32};
  global nest: struct N {a: struct S {x: int32, y: int32}, b: int32};
  global m: matrix<int32, 2>;
  global m6: matrix<int32, 2, 3>;
  fcn split(in a: int32, out lo: int32, out hi: int32) { lo = a; hi = a; }
  fcn field() { *&st->x = 1; }
  fcn armPartial(in c: bool) { if (c) { *&st->x = 1; } else { st = st; } }
  fcn nested() { *&nest->a->x = 1; }
  fcn varIndex(in i: int32) { *matref<ptr<int32>>(&m, i) = 2; }
  fcn outField() { call split(1) -> (g, *&st->x); }
  fcn outWhole() { call split(1) -> (g, g); }
  fcn castWrite() { *cast<ptr<int16>>(&g) = 1i16; }
  fcn reshapeWrite(in a: matrix<int32, 6>) {
    *CORE_MATRIX_RESHAPE_REF<ptr<matrix<int32, 6>>>(&m6, const<matrix<int32, 1>>(6)) = a;
  }
  fcn setx(in p: ptr<struct S {x: int32, y: int32}>) { *p->x = 1; }
  fcn callsSetx() { setx(&st); }
  fcn setElem(out r: matrix<int32, 2>) { *matref<ptr<int32>>(&r, 0) = 1; }
  fcn callsSetElem() { call setElem() -> (m); }
  fcn loopFirst(in n: int32) { while (n > 0) { *&st->x = 1; n = n - 1; } st = st; }
  fcn callsField() { field(); }
  fcn callsCallsField() { callsField(); }
  fcn callInArm(in c: bool) { if (c) { field(); } else { st = st; } }
  fcn callsOutField() { outField(); }
  fcn wholeThenCall() { st = st; field(); }
})").scope();
    const std::pair<const char*, Names> cases[] = {
        {"field", {"st"}},
        {"armPartial", {"st"}}, // one partial first write on some path is enough
        {"nested", {"nest"}},
        {"varIndex", {"m"}},
        {"outField", {"st"}}, // a call's output into a field
        {"outWhole", {}},
        {"castWrite", {"g"}}, // through a pointer of a narrower type
        {"reshapeWrite", {}}, // the whole matrix under another shape
        {"callsSetx", {"st"}}, // its address handed to a callee that writes through it
        {"callsSetElem", {}},  // an output is copied back whole
        {"loopFirst", {"st"}}, // the loop may run first
        {"callsField", {"st"}},
        {"callsCallsField", {"st"}},
        {"callInArm", {"st"}},
        {"callsOutField", {"st"}},
        {"wholeThenCall", {}},
    };
    for (auto mode : {UseDefParams::WholeVarMode, UseDefParams::AccessPathMode, UseDefParams::KillingDefMode}) {
        SCOPED_TRACE(mode);
        GlobalUseDefParams params(ctx, true, 3, UseDefParams::WholeVarMode, mode);
        params.doGlobalUseDef(scope);
        GlobalUseDef* summary = params.getGlobalUseDef();
        ASSERT_TRUE(summary->success());
        for (const auto& [fcn, partial] : cases) {
            Fcn* f = tyxoTest::IrScope(scope).findFcn(fcn);
            ASSERT_NE(f, nullptr) << fcn;
            EXPECT_EQ(names(summary->getGlobalsWhoseFirstWriteIsPartial(f)), partial) << fcn;
        }
    }
}

} // namespace
