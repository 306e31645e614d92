// Mod-ref analysis on scopes written as IR text: the categories of globals (read, written, killed,
// upwards exposed) on if/else and loops, the parameter flags of each access and call, recursion
// iterated to a fixpoint, and the store-address and effect flags written into the functions.
#include <gtest/gtest.h>

#include <string>

#include "krav_xform/analysis/modref.hpp"
#include "krav_xform/dom_core/analysis/modref/modrefinfo.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctevent.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/exception.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/fcn/effects.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/var/var.hpp"

namespace {

using namespace CG;

// Each test gets its own context and memory pool. The record in info is destroyed by an explicit
// destructor call rather than by delete, so it has to go first, while the pool still exists; the
// context goes last.
struct ModRef : ::testing::Test {
    CG_Ctx* ctx = cg_ctx_create();
    MemPool* pool = mempool_create("modref-test");
    Scope* scope = nullptr;
    ModRefInfo* info = nullptr;
    ~ModRef() override {
        // info stays null when a test fills no record, or when it has already destroyed the record
        // and reset the pointer itself.
        if (info)
            info->~ModRefInfo();
        mempool_destroy(pool);
        cg_ctx_destroy(ctx);
    }
    void analyse(const std::string& aText) {
        scope = tyxoTest::TextScope::parse(ctx, aText).scope();
        // Overwrites info without destroying an earlier record, so a test that analyses more than
        // once must destroy the old one and null the pointer in between.
        info = computeModRefAnalysis(scope, pool, nullptr);
    }
    // Runs the analysis itself over every function of the scope, for the number of walks it made.
    int analyseCountingWalks(const std::string& aText) {
        scope = tyxoTest::TextScope::parse(ctx, aText).scope();
        GrowableArray<Fcn*>* fcns = collectScopeFunctions(scope, pool);
        // The record is placed in pool memory, which lets the fixture's destructor treat it like
        // the one computeModRefAnalysis returns.
        info = new (mempool_alloc_fast(pool, sizeof(ModRefInfo))) ModRefInfo(ctx, pool);
        int walks = 0;
        {
            // Constructing the analysis runs it to the end, so the walk count can be read straight
            // away. The inner block ends its life before the function list it was given is
            // destroyed.
            ModRefAnalysis analysis(pool, scope, fcns, info);
            walks = analysis.numWalks();
        }
        fcns->~GrowableArray();
        return walks;
    }
    Fcn* fcn(const char* aName) const { return tyxoTest::IrScope(scope).findFcn(aName); }
    // The cast is unchecked: aName has to name a variable of the scope, not a function.
    Var* global(const char* aName) const { return static_cast<Var*>(scope->findByName(aName)); }
    // The categories of global aVar in aFcn's record.
    unsigned long long cats(const char* aFcn, const char* aVar) const {
        return info->lookup(fcn(aFcn))->getGlobals()->mask(global(aVar));
    }
    // aIndex counts from 0 in parameter order, so for f(in a, in q, ...) index 1 is q.
    ParamModRefInfo* param(const char* aFcn, int aIndex) const {
        return info->lookup(fcn(aFcn))->getParameterInfo(aIndex).get();
    }
};

constexpr unsigned long long UE = UpwardsExposed, K = Kill, W = Write, R = Read;

// Kill needs a write on every path before any exposed read; UpwardsExposed needs one path on which
// a read sees the value from before the call. In oneBranch the path with c <= 0 reaches h = g
// without a write, so g is exposed and not killed. The constant bounds 0 : 1 : 9 prove that loop's
// body runs, while 1 : 1 : 0 proves nothing of the kind for emptyLoop, whose write still counts as
// W.
TEST_F(ModRef, GlobalCategoriesOnBranchesAndLoops) {
    analyse(R"(scope s {
  global g: int32;
  global h: int32;
  fcn both(in c: int32) {
    if (c > 0) { g = 1; } else { g = 2; }
    h = g;
  }
  fcn oneBranch(in c: int32) {
    if (c > 0) { g = 1; }
    h = g;
  }
  fcn readFirst(out y: int32) {
    y = g;
    g = 1;
  }
  fcn writeFirst(out y: int32) {
    g = 1;
    y = g;
  }
  fcn loop() {
    local i: int32;
    for (i = 0 : 1 : 9) { g = 1; }
    h = g;
  }
  fcn emptyLoop() {
    local i: int32;
    for (i = 1 : 1 : 0) { g = 1; }
    h = g;
  }
})");
    // The masks are compared for equality, so a surplus category fails as well as a missing one.
    // In readFirst g is written on the sole path, yet K is absent because the read comes before
    // the write.
    struct Row {
        const char* fFcn;
        const char* fVar;
        unsigned long long fCats;
    } rows[] = {
        {"both", "g", K | W | R},       {"both", "h", K | W},           {"oneBranch", "g", UE | W | R},
        {"readFirst", "g", UE | W | R}, {"writeFirst", "g", K | W | R}, {"loop", "g", K | W | R},
        {"emptyLoop", "g", UE | W | R},
    };
    for (const Row& r : rows)
        EXPECT_EQ(cats(r.fFcn, r.fVar), r.fCats) << r.fFcn << " " << r.fVar;
    EXPECT_TRUE(info->lookup(fcn("both"))->hasSideEffect());
}

// Each input is used in exactly one way, so a flag that turns up on the wrong parameter shows at
// once.
TEST_F(ModRef, ParameterFlagsOfEachAccess) {
    analyse(R"(scope s {
  fcn f(in a: int32, in q: ptr<int32>, in r: ptr<int32>, in e: ptr<int32>, out y: int32, out z: ptr<int32>) {
    y = a;
    *q = 1;
    y = *r;
    z = e;
  }
})");
    ParamModRefInfo* a = param("f", 0);
    EXPECT_TRUE(a->getReads() && a->getUpwardsExposed());
    EXPECT_FALSE(a->getWrites() || a->getKill() || a->getAddressEscapes());
    // For a pointer, the memory flags and the kill speak of what it points to: *q = 1 writes that
    // memory on the sole path and never reads it.
    ParamModRefInfo* q = param("f", 1);
    EXPECT_TRUE(q->getWritesMemory() && q->getKill());
    EXPECT_FALSE(q->getReadsMemory() || q->getAddressEscapes());
    ParamModRefInfo* r = param("f", 2);
    EXPECT_TRUE(r->getReadsMemory() && r->getUpwardsExposed());
    EXPECT_FALSE(r->getWritesMemory() || r->getKill());
    ParamModRefInfo* e = param("f", 3);
    // z = e hands the pointer itself out through an output, which counts as an escape although e
    // is never dereferenced.
    EXPECT_TRUE(e->getAddressEscapes());
    Fcn* f = fcn("f");
    EXPECT_TRUE(f->hasStoreAddr());
    // These two statuses come from y = *r and *q = 1.
    EXPECT_EQ(EffectTools::status(f, Effect::ReadsThroughParam), Effect::THROUGH_PARAM);
    EXPECT_EQ(EffectTools::status(f, Effect::WritesThroughParam), Effect::THROUGH_PARAM);
}

// The caller stands before its callees in the text, so their facts have to reach it whatever the
// order of definition.
TEST_F(ModRef, CallsPassTheCalleesFactsToTheCaller) {
    analyse(R"(scope s {
  global g: int32;
  fcn caller(in q: ptr<int32>, in k: ptr<int32>, out y: int32) {
    setter(q);
    keep(k);
    y = reader(1);
  }
  fcn setter(in p: ptr<int32>) {
    *p = 1;
    g = 2;
  }
  fcn keep(in p: ptr<int32>, out r: ptr<int32>) {
    r = p;
  }
  fcn reader(in a: int32, out b: int32) {
    b = g + a;
  }
})");
    ParamModRefInfo* q = param("caller", 0);
    EXPECT_TRUE(q->getWritesMemory());
    // setter writes *p unconditionally and caller calls it unconditionally, so the kill carries
    // over to q.
    EXPECT_TRUE(q->getKill());
    EXPECT_FALSE(q->getAddressEscapes());
    ParamModRefInfo* k = param("caller", 1);
    EXPECT_TRUE(k->getAddressEscapes());
    // caller stores no address in its own body; the flag comes from keep, which copies its pointer
    // to an output. setter stores plain integers and stays without it.
    EXPECT_TRUE(fcn("caller")->hasStoreAddr());
    EXPECT_FALSE(fcn("setter")->hasStoreAddr());
    // g is written by setter (killed there) before reader reads it: killed in the caller, not exposed.
    EXPECT_EQ(cats("caller", "g"), K | W | R);
    EXPECT_EQ(cats("reader", "g"), UE | R);
    EXPECT_TRUE(info->lookup(fcn("caller"))->hasSideEffect());
    EXPECT_FALSE(info->lookup(fcn("reader"))->hasSideEffect());
}

// p may point to any global, so an access through it is recorded for all globals at once instead
// of by name.
TEST_F(ModRef, AccessesThroughAGlobalPointerCoverAllGlobals) {
    analyse(R"(scope s {
  global p: ptr<int32>;
  global g: int32;
  fcn store() {
    *p = 1;
  }
  fcn load(out y: int32) {
    y = *p;
  }
})");
    GlobalVarSet* stored = info->lookup(fcn("store"))->getGlobals().get();
    EXPECT_TRUE(stored->containsAllInCategory(Write));
    EXPECT_FALSE(stored->containsAllInCategory(Read));
    // g is not named in store; the answer comes from the mark that covers all globals.
    EXPECT_TRUE(stored->containsVarInCategory(global("g"), Write));
    // The store reads p itself: p must stay live before a call of store.
    EXPECT_EQ(cats("store", "p"), R | UE);
    GlobalVarSet* loaded = info->lookup(fcn("load"))->getGlobals().get();
    EXPECT_TRUE(loaded->containsAllInCategory(Read));
    // Nothing in load is written before the read, so every global is exposed as well as read.
    EXPECT_TRUE(loaded->containsAllInCategory(UpwardsExposed));
    EXPECT_FALSE(loaded->containsAllInCategory(Write));
    EXPECT_TRUE(loaded->containsVarInCategory(global("g"), UpwardsExposed));
}

TEST_F(ModRef, RecursionIteratesToAFixpoint) {
    const int walks = analyseCountingWalks(R"(scope s {
  global g: int32;
  fcn a(in n: int32) {
    if (n > 0) { b(n - 1); }
  }
  fcn b(in n: int32) {
    a(n);
    g = n;
  }
  fcn self(in n: int32, out y: int32) {
    if (n > 0) { y = self(n - 1); } else { y = g; }
  }
})");
    // a learns of b's write of g only after b was walked, so a is walked again, and b after it.
    EXPECT_EQ(cats("a", "g"), W);
    // a calls b under a condition and so gets W without K, while b reaches g = n on its sole path
    // and kills g.
    EXPECT_EQ(cats("b", "g"), K | W);
    EXPECT_EQ(cats("self", "g"), UE | R);
    EXPECT_TRUE(info->lookup(fcn("a"))->hasSideEffect());
    // Three functions need at least three walks, so a fourth proves that one was repeated. The
    // upper limit catches an iteration that goes on after the records have stopped growing.
    EXPECT_GT(walks, 3);
    EXPECT_LE(walks, 8);
}

// A record that grows sends its callers back to the worklist: the callers walked already are walked
// again, those not walked yet once. The walks depend on the order of the functions (top and side call
// each other, top calls mid twice, leaf calls itself).
TEST_F(ModRef, GrownRecordsRewalkTheirCallers) {
    struct Case {
        const char* order[4];
        int walks;
    };
    // Four functions make four walks the minimum: 10 means six repeats, 6 means two. The counts
    // are exact, so a change in how the worklist is ordered shows up here even if the categories
    // stay right.
    const Case cases[] = {
        {{"top", "mid", "leaf", "side"}, 10},
        {{"leaf", "mid", "top", "side"}, 6}, // the callees first: only the cycles again
        {{"side", "top", "leaf", "mid"}, 9},
        {{"mid", "side", "top", "leaf"}, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order[0]);
        std::string text = "scope s {\n  global g: int32;\n";
        for (const char* name : c.order) {
            const std::string n = name;
            text += "  fcn " + n + "(in a: int32) {\n";
            if (n == "top")
                text += "    mid(a);\n    side(a);\n    mid(a + 1);\n";
            else if (n == "mid")
                text += "    leaf(a);\n";
            else if (n == "leaf")
                text += "    if (a > 50) { leaf(a - 1); }\n    g = a;\n";
            else
                text += "    if (a > 100) { top(a - 1); }\n";
            text += "  }\n";
        }
        text += "}";
        EXPECT_EQ(analyseCountingWalks(text), c.walks);
        // Whatever the order, the write in leaf must reach every function: mid through leaf, top
        // through mid, side through top. The mask leaves out the other categories, since side
        // reaches the write just under a condition.
        for (const char* n : {"top", "mid", "leaf", "side"})
            EXPECT_EQ(cats(n, "g") & W, W) << n;
        // The next round overwrites info, so the record is destroyed here; the null keeps the
        // fixture from destroying it a second time.
        info->~ModRefInfo();
        info = nullptr;
    }
}

TEST_F(ModRef, SideEffectFlagsAreWrittenOnlyForTheGivenFunctions) {
    scope = tyxoTest::TextScope::parse(ctx, R"(scope s {
  global g: int32;
  fcn pure(in a: int32, out y: int32) {
    y = a + 1;
  }
  fcn writer() {
    g = 1;
  }
  fcn other(in a: int32, out y: int32) {
    y = a;
  }
})")
                .scope();
    // Taken before the update, since other is left off the list and must keep exactly these flags.
    // It is as free of effects as pure, so the list alone tells them apart.
    const unsigned before = fcn("other")->effectsMemento();
    GrowableArray<Fcn*> only(pool);
    only.setAndGrow(0, fcn("pure"));
    only.setAndGrow(1, fcn("writer"));
    updateSideEffectFlagsBasedOnModRef(scope, &only);
    EXPECT_EQ(fcn("pure")->effectsMemento(),
              EffectTools::generateMemento(Effect::kAllEffects, Effect::NEVER));
    EXPECT_NE(EffectTools::status(fcn("writer"), Effect::WritesGlobalData), Effect::NEVER);
    EXPECT_EQ(fcn("other")->effectsMemento(), before);
}

// The functionless scope just supplies two variables; the sets are filled by hand.
TEST_F(ModRef, GlobalSetMembershipByCategory) {
    analyse("scope s { global g: int32; global h: int32; }");
    Var* g = global("g");
    Var* h = global("h");
    GlobalVarSet set(ctx);
    set.add(g, Kill | Write);
    // fAll gives the categories marked as covering all globals, on top of g's own Kill | Write. A
    // query matches if one of its categories does: h is in Read | Write through Read alone.
    struct Row {
        unsigned fAll;
        const Var* fVar;
        unsigned fCategory;
        bool fIn;
    } rows[] = {
        {0, g, Write, true},
        {0, g, Read, false},
        {0, h, Any, false},
        {0, nullptr, Any, false},
        {UpwardsExposed, g, UpwardsExposed, false}, // killed first
        {UpwardsExposed, h, UpwardsExposed, true},
        {Read, h, Read | Write, true},
    };
    for (const Row& r : rows) {
        GlobalVarSet s(ctx);
        s.add(g, Kill | Write);
        s.setContainsAllInCategory(r.fAll);
        EXPECT_EQ(s.containsVarInCategory(r.fVar, r.fCategory), r.fIn) << r.fAll << " " << r.fCategory;
    }
    // An iterator is good just as long as the set is unchanged: adding h makes the next advance
    // throw.
    auto it = set.fastIterator();
    ASSERT_TRUE(it.hasCurrent());
    set.add(h, Read);
    EXPECT_THROW(it.advance(), KRAV_Exception);
}

TEST_F(ModRef, AScopeWithoutBodiesGivesNoRecords) {
    // The log is shared by the whole process, so the test compares the count with an earlier one
    // and puts the recording switch back.
    CompileTimeEventLog& log = CompileTimeEventLog::instance();
    const bool recording = log.recording();
    log.setRecording(true);
    const long long before = log.count(4);
    analyse("scope s { fcn p(in a: int32); }");
    EXPECT_EQ(log.count(4), before + 1);
    log.setRecording(recording);
    EXPECT_EQ(info->size(), 0);
    EXPECT_FALSE(fcn("p")->hasStoreAddr());
    // A lookup of a function without a record answers the unknown function's record.
    Ref<FunctionModRefInfo> unknown = info->lookup(fcn("p"));
    EXPECT_TRUE(unknown->getParameterInfo(0)->getUpwardsExposed());
    EXPECT_TRUE(unknown->hasProgramEffect());
}

TEST_F(ModRef, ReadOnlyPointerPassedByAddressEscapesReadOnly) {
    scope = tyxoTest::TextScope::parse(ctx, R"(scope s {
  fcn f(in p: ptr<int32>) {
    g(&p);
  }
  fcn g(in pp: ptr<ptr<int32>>);
})")
                .scope();
    Var* p = fcn("f")->inputVar(0);
    // The mark cannot be written in the text, so it is set between parsing and analysis, which is
    // why analyse() is not used here.
    p->setReadOnly(true);
    info = computeModRefAnalysis(scope, pool, nullptr);
    EXPECT_TRUE(param("f", 0)->getAddressEscapesReadOnly());
    EXPECT_FALSE(param("f", 0)->getAddressEscapes());
}

// A while loop built by hand (the text has no while loops): merge and test after "i = <start>".
TEST_F(ModRef, AWriteInAWhileLoopKillsOnlyWhenTheLoopIsProvablyEntered) {
    scope = tyxoTest::TextScope::parse(ctx, R"(scope s {
  global g: int32;
  fcn entered(out y: int32) {
    local i: int32;
    i = 0;
    y = g;
  }
  fcn skipped(out y: int32) {
    local i: int32;
    i = 5;
    y = g;
  }
})")
                .scope();
    ConstFactory consts(ctx);
    for (const char* name : {"entered", "skipped"}) {
        Fcn* f = fcn(name);
        Cfg* cfg = f->cfg();
        Var* i = static_cast<Var*>(f->localScope()->findByName("i"));
        // Builds a new node on each call, so no node ends up under two parents.
        auto var = [&](Var* aVar) {
            VarExpr* v = cfg->create<VarExpr>(CORE_VAR);
            v->setVar(aVar);
            return v;
        };
        auto num = [&](int aValue) {
            ConstExpr* c = cfg->create<ConstExpr>(CORE_CONST);
            c->setValue(consts.signedInt32Const(aValue));
            return c;
        };
        // A read of i is a dereference of its variable node, while the store to g below takes the
        // bare variable node as its target.
        Expr* read = Expr::cast(cfg->createNode(CORE_DEREF));
        read->setInData(0, var(i));
        Expr* cond = Expr::cast(cfg->createNode(CORE_LT));
        cond->setInData(0, read);
        cond->setInData(1, num(3));
        // The first statement after start is the assignment to i. Putting the loop on its outgoing
        // edge places it between that assignment and y = g.
        Stmt* init = cfg->start()->succ(0);
        IfStmt* test = cfg->insertWhile(init->outEdge(0), cond);
        Expr* store = Expr::cast(cfg->createNode(CORE_ASSIGN));
        store->setInData(0, var(global("g")));
        store->setInData(1, num(1));
        ExprStmt* body = cfg->create<ExprStmt>(CORE_EXPR_STMT);
        body->setExpr(store);
        // The true port leads into the loop, so the store runs once per passed test. The body
        // never changes i, which is harmless as the graph is analysed and not run.
        cfg->insertStmt(test->outEdge(IfStmt::kTruePort), body);
    }
    info = computeModRefAnalysis(scope, pool, nullptr);
    EXPECT_EQ(cats("entered", "g"), K | W | R);
    EXPECT_EQ(cats("skipped", "g"), UE | W | R);
}

} // namespace
