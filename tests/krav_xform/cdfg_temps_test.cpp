// Output temporaries and the entries that build graphs for a scope: what the flags and the caller's
// lists change, the undo, the write-back of whole matrices, and that the entries return one graph per
// function not excluded and leave no virtual assignment behind.
#include <gtest/gtest.h>

#include <string>

#include "krav_xform/dom_core/service/service.hpp"
#include "krav_xform/dom_core/utility/cdfg.hpp"
#include "krav_xform/driver/driver.hpp"
#include "krav_xform/driver/transform.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/util_prim/poolowned.hpp"
#include "voxr/var/var.hpp"

namespace {

using namespace CG;

struct CdfgTemps : ::testing::Test {
    CG_Ctx* ctx = cg_ctx_create();
    MemPool* pool = mempool_create("cdfg temps test");
    tyxoTest::IrScope scope;
    ~CdfgTemps() override {
        mempool_destroy(pool);
        cg_ctx_destroy(ctx);
    }
    Fcn* parse(const std::string& aText, const char* aFcn = "f") {
        scope = tyxoTest::TextScope::parse(ctx, aText);
        return scope.findFcn(aFcn);
    }
    // The body of a function's text, after output temporaries with the given flags.
    std::string withTemps(Fcn* aFcn, bool aLoopDefs, bool aScalarize,
                          IdLinkedList<Var*>* aOutputs = nullptr) {
        CDFG g(aFcn, nullptr, false, aLoopDefs, aScalarize, nullptr, aOutputs);
        g.runUseDefAnalysis();
        g.generateOutputTemp();
        return emitTyxoFcn(aFcn);
    }
    static int count(const std::string& aText, const std::string& aPiece) {
        int n = 0;
        for (std::size_t at = aText.find(aPiece); at != std::string::npos; at = aText.find(aPiece, at + 1))
            ++n;
        return n;
    }
    static bool hasVirtualAssign(Fcn* aFcn) {
        for (Node* n = aFcn->cfg()->firstNode(); n; n = n->next())
            if (VirtualAssignExpr::isa(n) && !n->markedForDeletion())
                return true;
        return false;
    }
};

const char* kLoopWrite = R"(scope s {
  fcn f(in n: int32, in c: bool, out y: int32) {
    local i: int32;
    if (c) {
      for (i = 0 : 1 : n) {
        y = i;
      }
    }
  }
})";

// A write inside a loop body gets a temporary only when the flag asks for it.
TEST_F(CdfgTemps, LoopWritesFollowTheFlag) {
    EXPECT_EQ(count(withTemps(parse(kLoopWrite), false, false), "y_temp"), 0);
    const std::string on = withTemps(parse(kLoopWrite), true, false);
    EXPECT_EQ(count(on, "local y_temp: int32 [temp];"), 1) << on;
    EXPECT_NE(on.find("y = y_temp;\n  }"), std::string::npos) << on;
}

// With a list of outputs, only the listed variables are targets: a global written twice is left alone.
TEST_F(CdfgTemps, OutputListReplacesTheInterfaceTest) {
    const char* text = R"(scope s {
  global g: int32 = 1;
  fcn f(in a: int32, in c: bool, out y: int32) {
    if (c) {
      g = a;
      y = a;
    }
    g = g + 1;
    y = y + 2;
  }
})";
    Fcn* f = parse(text);
    const std::string all = withTemps(f, false, false);
    EXPECT_EQ(count(all, "local g_temp"), 1) << all;
    EXPECT_EQ(count(all, "local y_temp"), 1) << all;

    f = parse(text);
    IdLinkedList<Var*> outputs(pool);
    outputs.append(f->outputVar(0));
    const std::string listed = withTemps(f, false, false, &outputs);
    EXPECT_EQ(count(listed, "g_temp"), 0) << listed;
    EXPECT_EQ(count(listed, "local y_temp"), 1) << listed;
}

// The undo points every reference back, takes the write-backs and the temporaries away.
TEST_F(CdfgTemps, RemoveGeneratedTempsRestoresTheFunction) {
    const char* text = R"(scope s {
  global g: int32 = 1;
  fcn f(in a: int32, in c: bool, out y: int32) {
    if (c) {
      y = a;
      g = a;
    } else {
      y = 2;
    }
    g = g + y;
  }
})";
    Fcn* f = parse(text);
    const std::string before = emitTyxoFcn(f);
    CDFG g(f, nullptr, false, false, false, nullptr, nullptr);
    g.runUseDefAnalysis();
    g.generateOutputTemp();
    const std::string temps = emitTyxoFcn(f);
    ASSERT_EQ(g.tempToOutputVar()->size(), 2) << temps;
    for (auto it = g.tempToOutputVar()->iterator(); it.hasCurrent(); it.advance()) {
        EXPECT_TRUE(g.isTempOutput(it.currentKey()));
        EXPECT_TRUE(it.currentKey()->isTemp());
    }
    EXPECT_FALSE(g.isTempOutput(f->outputVar(0)));
    EXPECT_EQ(g.tempAssignStmts()->size(), 2);
    EXPECT_EQ(g.tempInitStmts()->size(), 1) << "only the global keeps an incoming value";
    g.removeGeneratedTempsFromCfg();
    EXPECT_EQ(emitTyxoFcn(f), before) << temps;
    EXPECT_EQ(f->localScope()->size(), 0);
}

// After the scope entry, dead code elimination may have taken the initialisation of a temporary away
// (the global is written on every path before it is read): the undo still finds what it made.
TEST_F(CdfgTemps, UndoAfterTheScopeEntry) {
    const char* text = R"(scope s {
  global g: int32 = 1;
  fcn f(in a: int32, in c: bool, out y: int32) {
    if (c) {
      g = a;
    } else {
      g = 2;
    }
    g = g + 1;
    y = g;
  }
})";
    Fcn* f = parse(text);
    const std::string before = emitTyxoFcn(f);
    IdSet<CDFG*>* graphs =
        cg_construct_CDFG(pool, scope.scope(), nullptr, false, false, false, nullptr, nullptr, nullptr);
    const std::string temps = emitTyxoFcn(f);
    ASSERT_EQ(count(temps, "local g_temp"), 1) << temps;
    EXPECT_EQ(count(temps, "g_temp = g;"), 0) << temps;
    for (ConstMapIterator<CDFG*, CDFG*> it(graphs); it.hasCurrent(); it.advance())
        it.currentKey()->removeGeneratedTempsFromCfg();
    EXPECT_EQ(emitTyxoFcn(f), before) << temps;
    cg_destroy_CDFG(graphs);
}

// A whole-matrix write-back stays whole when no element reference is in the function, even with the
// flag; an address handed away keeps its variable from being renamed.
TEST_F(CdfgTemps, MatrixWriteBackAndEscapingAddresses) {
    const std::string whole = withTemps(parse(R"(scope s {
  fcn f(in a: matrix<int32, 1, 4>, in b: matrix<int32, 1, 4>, in c: bool, out m: matrix<int32, 1, 4>) {
    if (c) {
      m = a;
    } else {
      m = b;
    }
  }
})"),
                                        false, true);
    EXPECT_EQ(count(whole, "m = m_temp;"), 1) << whole;

    const std::string escaping = withTemps(parse(R"(scope s {
  fcn k(in p: ptr<int32>) {
    *p = 3;
  }
  fcn f(in a: int32, in c: bool, out y: int32) {
    if (c) {
      y = a;
    }
    y = y + 1;
    k(&y);
  }
})"),
                                           false, false);
    EXPECT_EQ(count(escaping, "y_temp"), 0) << escaping;
}

const char* kThree = R"(scope s {
  fcn proto(in a: int32, out y: int32);
  fcn f(in a: int32, in c: bool, out y: int32) {
    local dead: int32;
    dead = a + 1;
    if (c) {
      y = a;
    } else {
      y = 1;
    }
    y = y * 2;
  }
  fcn g(in a: int32, out y: int32) {
    y = a;
  }
  fcn h(in a: int32, in c: bool, out y: int32) {
    if (c) {
      y = a;
    }
  }
  fcn full(in n: int32, in k: int32, out y: int32) {
    local i: int32;
    local m: matrix<int32, 4>;
    for (i = 0 : 1 : 3) {
      *matref<ptr<int32>>(&m, i) = n + i;
    }
    y = matval<int32>(m, k & 3);
  }
})";

// One graph per function with a body that is not excluded; temporaries and dead code elimination only
// on the first entry; no virtual assignment is left either way.
TEST_F(CdfgTemps, ScopeEntries) {
    AssertionRecorder reports;
    Fcn* f = parse(kThree);
    Fcn* h = scope.findFcn("h");
    IdSet<Fcn*> excluded(pool);
    excluded.put(h);
    const std::string hBefore = emitTyxoFcn(h);
    IdSet<CDFG*>* graphs =
        cg_construct_CDFG(pool, scope.scope(), nullptr, false, false, false, nullptr, nullptr, &excluded);
    ASSERT_EQ(graphs->size(), 3);
    for (ConstMapIterator<CDFG*, CDFG*> it(graphs); it.hasCurrent(); it.advance()) {
        EXPECT_NE(it.currentKey()->fcn(), h);
        EXPECT_FALSE(hasVirtualAssign(it.currentKey()->fcn()));
    }
    const std::string fText = emitTyxoFcn(f);
    EXPECT_EQ(count(fText, "dead"), 0) << fText;
    EXPECT_EQ(count(fText, "y = y_temp;"), 1) << fText;
    EXPECT_EQ(emitTyxoFcn(h), hBefore);
    cg_destroy_CDFG(graphs);

    f = parse(kThree);
    const std::string before = emitTyxoFcn(f);
    graphs = cg_construct_CDFG_without_temps(pool, scope.scope(), nullptr, false, false, false, nullptr,
                                             nullptr, nullptr);
    EXPECT_EQ(graphs->size(), 4);
    EXPECT_EQ(emitTyxoFcn(f), before);
    cg_destroy_CDFG(graphs);
    EXPECT_TRUE(reports.empty()) << reports.reports()[0].text;

    // The whole-matrix write of full is one the insertion marks: the bracket has work to undo.
    Fcn* full = parse(kThree, "full");
    driver::Driver insert;
    ASSERT_TRUE(insert.addScopeTransform("InsertVirtualAssignments", nullptr));
    driver::ScopeTarget target(scope.scope());
    insert.execute(target, DefaultServices());
    EXPECT_TRUE(hasVirtualAssign(full));

    EXPECT_EQ(cg_construct_Cdfg(pool, scope.findFcn("proto"), nullptr, false, false, false, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(reports.size(), 1u);

    IdSet<CDFG*>* none =
        cg_construct_CDFG(pool, nullptr, nullptr, false, false, false, nullptr, nullptr, nullptr);
    EXPECT_TRUE(none->isEmpty());
    cg_destroy_CDFG(none);
}

} // namespace
