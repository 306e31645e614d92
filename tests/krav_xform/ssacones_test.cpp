// Input cones of SSA variables (chains, globals, control by enclosing conditions, loop phis, a stop
// predicate) and the older scope entry points with their variable maps.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "kq/console.hpp"
#include "krav_xform/analysis/modref.hpp"
#include "krav_xform/dom_core/lowering/ssa.hpp"
#include "krav_xform/dom_core/lowering/ssainputcone.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/bitvector.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/cfg/pst.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/util_prim/poolowned.hpp"
#include "voxr/var/var.hpp"

namespace {

using namespace CG;

// The tests address SSA versions by name, so the assignments here fix the numbers they expect: in
// loop, x = 5 gives x_v0, the phi at the loop's head x_v1 and the sum in the body x_v2. An
// assignment added in front of another one can shift the suffixes. A parameter that is only read
// keeps its plain name, such as p or k.
const char kScope[] = R"(scope s {
  global g: int32 = 3;
  fcn chain(in p: int32, out y: int32) {
    local a: int32;
    local b: int32;
    a = p + 1;
    b = a * 2;
    y = b;
  }
  fcn global1(in p: int32, out y: int32) {
    local a: int32;
    a = g + p;
    g = a * 2;
    y = g;
  }
  fcn guarded(in c: int32, in d: int32, in p: int32, out y: int32) {
    local a: int32;
    local t: int32;
    t = c + d;
    a = 0;
    if (t > 0) {
      if (d > 2) {
        a = p;
      }
    }
    y = a;
  }
  fcn loop(in k: int32, in n: int32, out y: int32) {
    local x: int32;
    local i: int32;
    x = 5;
    for (i = 0 : 1 : n) {
      x = x + k;
    }
    y = x;
  }
})";

// Holds everything one test needs. ssa, pst and cones stay null until analyse runs, and it is
// meant to run once per test, since it overwrites the pointers without releasing what they held.
struct ConeTest : ::testing::Test {
    CG_Ctx* ctx = cg_ctx_create();
    Scope* scope = nullptr;
    MemPool* pool = nullptr;
    Ref<ModRefInfo> modRef;
    IdSet<Fcn*>* fcns = nullptr;
    SSA* ssa = nullptr;
    Pst* pst = nullptr;
    SSAInputConeAnalyzer* cones = nullptr;
    Fcn* f = nullptr;

    ConeTest() {
        scope = tyxoTest::TextScope::parse(ctx, kScope).scope();
        pool = cg_pool_create(ctx);
        modRef = getModRefInfo(scope, pool);
        fcns = new (pool) IdSet<Fcn*>(pool);
        // The symbol list also holds the global g; the cast gives null for it, so the set gets
        // functions only.
        for (Symbol* s = scope->head(); s; s = s->next())
            if (Fcn* fn = Fcn::cast(s))
                fcns->put(fn);
    }
    // Tears down in reverse order of dependence: the cones were built on the use-def information
    // of ssa, so they go first. The pool's objects and the reference to the mod/ref information
    // are let go before the pool, and the context goes last.
    ~ConeTest() override {
        delete cones;
        poolDelete(pst);
        poolDelete(ssa);
        poolDelete(fcns);
        modRef = Ref<ModRefInfo>();
        cg_pool_destroy(ctx, pool);
        cg_ctx_destroy(ctx);
    }
    // The function in SSA form with the cones of its whole body.
    void analyse(const char* aName, SSAInputConeAnalyzer::StopPred* aStop = nullptr) {
        // ASSERT_TRUE leaves the enclosing function with a plain return, so this helper has to
        // return void. The tests reach the results through the fixture's members instead.
        f = tyxoTest::IrScope(scope).findFcn(aName);
        ssa = new (pool) SSA(pool, f->cfg(), scope, modRef.get(), fcns, true);
        // This has to come before the region tree and the analyzer are made, because both are to
        // see the function in SSA form.
        ssa->preSSA(nullptr, nullptr);
        ASSERT_TRUE(ssa->success());
        pst = new (pool) Pst(f->cfg(), pool);
        cones = new SSAInputConeAnalyzer(ssa->getUseDef());
        // The predicate has to be in place before doit, which builds the cones; null means that
        // nothing cuts them short.
        cones->setStopPred(aStop);
        // Starting at the root region puts every condition of the body inside the analysed region,
        // so the conditions around a definition count as its inputs.
        cones->doit(pst->root());
    }
    // Each SSA version is a variable with a name of its own, so "a_v0" finds exactly that version.
    // Only variables the analyzer has numbered are searched, and the result is null when none of
    // them matches.
    Var* var(const std::string& aName) const {
        for (int i = 0; i < cones->numVars(); ++i)
            if (Var* v = cones->getVar(i); v && v->name() && aName == v->name())
                return v;
        return nullptr;
    }
    // The names in a variable's cone; "-" when it has none.
    std::set<std::string> cone(const std::string& aName) const {
        // A missing cone and an empty one are different answers: null becomes {"-"}, while a
        // variable with an empty bit vector gives {}.
        BitVector* bv = cones->getDefs(var(aName));
        if (!bv)
            return {"-"};
        std::set<std::string> out;
        // Bit i stands for the variable with index i, so getVar turns the bits back into names.
        bv->forEachSetBit([&](int i) { out.insert(cones->getVar(i)->name()); });
        return out;
    }
};

// With b = a * 2 and a = p + 1, the cone of b_v0 is b_v0 itself, then a_v0, then p. A cone
// normally includes its own variable, but p has no definition in the body, so its cone is empty
// and not {p}.
TEST_F(ConeTest, ChainsStopAtParameters) {
    analyse("chain");
    EXPECT_EQ(cone("b_v0"), (std::set<std::string>{"b_v0", "a_v0", "p"}));
    EXPECT_EQ(cone("a_v0"), (std::set<std::string>{"a_v0", "p"}));
    EXPECT_EQ(cone("p"), std::set<std::string>{});
    EXPECT_TRUE(cones->isInUseDefChain(var("b_v0"), var("p")));
    // The chain runs from a use back to its definitions only: b_v0 is computed from a_v0, never
    // the other way round.
    EXPECT_FALSE(cones->isInUseDefChain(var("a_v0"), var("b_v0")));
}

TEST_F(ConeTest, AGlobalContributesItselfOnly) {
    analyse("global1");
    // g is written in the function (its copy back at the end), yet a read of it stops the cone.
    const std::set<std::string> a = cone("a_v0");
    // The whole set is compared, not just membership, so anything drawn in from the later write g
    // = a * 2 would fail here.
    EXPECT_EQ(a, (std::set<std::string>{"a_v0", "g", "p"}));
    // Asks only that g has a cone at all; what is in it is left open.
    EXPECT_NE(cone("g"), std::set<std::string>{"-"});
}

TEST_F(ConeTest, EnclosingConditionsInsideTheRegionCount) {
    analyse("guarded");
    // p arrives as the assigned value, t_v0 through the outer condition and d through the inner
    // one. c occurs nowhere but in t = c + d, so finding it shows that the inputs of a condition
    // are followed too, not just the variable it tests. Other names may be in the cone as well.
    const std::set<std::string> a = cone("a_v1");
    for (const char* v : {"a_v1", "p", "t_v0", "c", "d"})
        EXPECT_TRUE(a.count(v)) << v;
}

TEST_F(ConeTest, LoopPhisCloseOverTheCycle) {
    analyse("loop");
    // x_v1 is the phi of the loop's head, x_v2 its value from the body.
    for (const char* name : {"x_v1", "x_v2"}) {
        // x_v1 merges x_v0 and x_v2, and x_v2 is x_v1 + k, so each of the two has to appear in the
        // other's cone. n never flows into x; it comes in only through the loop's bound, which
        // decides whether the body runs.
        const std::set<std::string> c = cone(name);
        for (const char* v : {"x_v0", "x_v1", "x_v2", "k", "n"})
            EXPECT_TRUE(c.count(v)) << name << " " << v;
    }
    // Guards the numbering the loop above relies on: if x_v1 were no longer the phi, the names
    // there would mean other definitions.
    Stmt* phi = cones->getDef(var("x_v1"));
    EXPECT_TRUE(SSA::isPhiStmt(phi));
}

TEST_F(ConeTest, AStopPredicateCutsTheCone) {
    // Answers true for an assignment whose right side is a product, which in chain is b = a * 2
    // alone. The casts give null for other kinds of statement or expression, and those answer
    // false.
    struct StopAtProducts : SSAInputConeAnalyzer::StopPred {
        bool shouldStop(Stmt* aStmt) const override {
            ExprStmt* s = ExprStmt::cast(aStmt);
            AssignExpr* a = s ? AssignExpr::cast(s->expr()) : nullptr;
            return a && MultiplyExpr::isa(a->inData(1));
        }
    } stop;
    analyse("chain", &stop);
    // The definition of b_v0 is the stopped statement itself, so its cone is empty and lacks even
    // b_v0. For y = b the walk starts one step later: it records b_v0 as an input, then stops
    // there and never reaches a_v0.
    EXPECT_EQ(cone("b_v0"), std::set<std::string>{});
    EXPECT_EQ(cone("y_v0").count("a_v0"), 0u);
    EXPECT_EQ(cone("y_v0").count("b_v0"), 1u);
}

TEST_F(ConeTest, AVariableNeverMentionedHasNoNumberAndNoCone) {
    analyse("chain");
    // This x belongs to loop, while only chain was analysed, so the analyzer has never met it.
    Var* other = Var::cast(tyxoTest::IrScope(scope).findFcn("loop")->localScope()->findByName("x", CG_VAR));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(cones->getVarIndex(other), -1);
    EXPECT_EQ(cones->getDefs(other), nullptr);
    // The vector needs one bit per numbered variable, as copyUseDefChain writes in the analyzer's
    // indices. For a variable without an index it must add nothing.
    BitVector* bv = createBitVector(cones->numVars(), pool);
    cones->copyUseDefChain(other, bv);
    EXPECT_TRUE(bv->isEmpty());
    destroyBitVector(bv);
}

// The scope entry points: the variable map, its upkeep and the client's lists.
struct LegacyTest : ConeTest {
    // Maps a variable of the source to the list of the versions made from it.
    SSA::SSAVarMap* map = nullptr;
    LegacyTest() { map = new (pool) SSA::SSAVarMap(pool); }
    // Runs before the base destructor, so the pool is still there. The lists are separate pool
    // objects and are deleted while the map can still be walked.
    ~LegacyTest() override {
        for (ConstMapIterator<Var*, IdLinkedList<Var*>*> it(map); it.hasCurrent(); it.advance())
            poolDelete(it.currentValue());
        poolDelete(map);
    }
    // Compares by pointer, so two variables of the same name count as different ones.
    static int count(IdLinkedList<Var*>* aList, Var* aVar) {
        int n = 0;
        for (LinkedListIterator<Var*, IdComparator<Var*>> it(*aList, false); it.hasCurrent(); it.advance())
            n += it.current() == aVar;
        return n;
    }
};

TEST_F(LegacyTest, EachVersionIsListedOnceAndTheInitialisationFunctionIsLeftAlone) {
    Fcn* chain = tyxoTest::IrScope(scope).findFcn("chain");
    const std::string before = emitTyxoFcn(chain);
    // chain is passed as the initialisation function, so its printed text must come out unchanged,
    // while loop is converted.
    SSA::cg_perform_ssa(pool, scope, nullptr, chain, map, true, false);
    EXPECT_EQ(emitTyxoFcn(chain), before);
    Fcn* loop = tyxoTest::IrScope(scope).findFcn("loop");
    Var* x = Var::cast(loop->localScope()->findByName("x", CG_VAR));
    IdLinkedList<Var*>* xs = nullptr;
    ASSERT_TRUE(map->get(x, xs));
    EXPECT_GE(xs->size(), 1);
    for (LinkedListIterator<Var*, IdComparator<Var*>> it(*xs, false); it.hasCurrent(); it.advance())
        EXPECT_EQ(count(xs, it.current()), 1);
    // The call goes into SSA form and out again: the versions remain as ordinary variables, and
    // the map is what still ties them to x.
    EXPECT_FALSE(loop->cfg()->inSsaForm());
}

TEST_F(LegacyTest, UpdateKeepsAVariableWhileOneOfItsVersionsIsUsed) {
    SSA::cg_perform_ssa(pool, scope, nullptr, nullptr, map, true, false);
    Fcn* loop = tyxoTest::IrScope(scope).findFcn("loop");
    Var* x = Var::cast(loop->localScope()->findByName("x", CG_VAR));
    IdLinkedList<Var*>* xs = nullptr;
    ASSERT_TRUE(map->get(x, xs));
    // Taken before the stale variable is added, so the upper bound checked below also shows that
    // the update brings in no versions of its own.
    const int versions = xs->size();
    // A version nothing reads or writes any more, beside the used ones.
    Var* stale = loop->createTempVar(x->type(), "stale");
    xs->append(stale);
    SSA::cg_update_ssavarmap(pool, scope, map);
    // The list is fetched again instead of relying on the old pointer across the update.
    ASSERT_TRUE(map->get(x, xs)) << "the variable's versions are still used";
    EXPECT_EQ(count(xs, stale), 0);
    EXPECT_GT(xs->size(), 0);
    EXPECT_LE(xs->size(), versions);
    // No version and not the variable itself: the entry goes.
    Var* gone = loop->createTempVar(x->type(), "gone");
    // Allocated in the pool like the lists the map already holds, because the fixture's destructor
    // would poolDelete it if the entry survived.
    IdLinkedList<Var*>* list = new (pool) IdLinkedList<Var*>(pool);
    list->append(stale);
    map->put(gone, list);
    SSA::cg_update_ssavarmap(pool, scope, map);
    EXPECT_FALSE(map->containsKey(gone));
}

TEST_F(LegacyTest, VersionsShareTheListOfTheirVariable) {
    SSA::cg_perform_ssa(pool, scope, nullptr, nullptr, map, true, false);
    Fcn* loop = tyxoTest::IrScope(scope).findFcn("loop");
    Var* x = Var::cast(loop->localScope()->findByName("x", CG_VAR));
    IdLinkedList<Var*>* xs = nullptr;
    ASSERT_TRUE(map->get(x, xs));
    SSA::VarEnumMap enums(pool);
    IdLinkedList<Const*> values(pool);
    // Only x has a list of constants at first; the call has to carry it over to the versions of x.
    enums.put(x, &values);
    // One version already has a list of its own: it keeps it, with a note.
    Var* own = xs->first()->value();
    IdLinkedList<Const*> ownValues(pool);
    enums.put(own, &ownValues);
    std::string printed;
    // Captures the console text. The old sink is put back before the first assertion, since the
    // lambda refers to the local string and must not outlive it.
    OqConsoleSink old = oqSetConsoleSink([&](const std::string& aText) { printed += aText; });
    IdSet<Var*> used(pool);
    for (LinkedListIterator<Var*, IdComparator<Var*>> it(*xs, false); it.hasCurrent(); it.advance())
        used.put(it.current());
    SSA::cg_in_add_varenum_map(pool, &enums, map, &used);
    oqSetConsoleSink(old);
    EXPECT_NE(printed.find("already in list"), std::string::npos) << printed;
    for (LinkedListIterator<Var*, IdComparator<Var*>> it(*xs, false); it.hasCurrent(); it.advance()) {
        IdLinkedList<Const*>* l = nullptr;
        ASSERT_TRUE(enums.get(it.current(), l));
        // Compares addresses: the versions have to point at the very list of x, not at a copy with
        // equal contents.
        EXPECT_EQ(l, it.current() == own ? &ownValues : &values);
    }
}

TEST_F(LegacyTest, ComparisonsAndConditionsClearTheTemporaryFlag) {
    const char kText[] = R"(scope t {
  fcn f(in a: int32, out y: int32) {
    local c: bool;
    local k: int32;
    local s: int32;
    c = a > 2;
    k = a + 1;
    s = k * 2;
    if (cast<bool>(s)) {
      y = 1;
    }
  }
})";
    // A second scope in the same context; the fixture's own scope plays no part in this test.
    Scope* sc = tyxoTest::TextScope::parse(ctx, kText).scope();
    Fcn* fn = tyxoTest::IrScope(sc).findFcn("f");
    struct Case {
        const char* fName;
        bool fTemp;
    };
    // All three flags are set first, so a cleared one can only come from the call. c holds a
    // comparison and s decides an if, through a cast, so both lose the flag. k merely feeds the
    // arithmetic for s and keeps it.
    for (const Case& c : {Case{"c", false}, Case{"k", true}, Case{"s", false}}) {
        Var* v = Var::cast(fn->localScope()->findByName(c.fName, CG_VAR));
        v->setIsTemp(true);
    }
    SSA::cg_clear_temp_flags_for_unfoldable_vars(fn->cfg());
    for (const Case& c : {Case{"c", false}, Case{"k", true}, Case{"s", false}})
        EXPECT_EQ(Var::cast(fn->localScope()->findByName(c.fName, CG_VAR))->isTemp(), c.fTemp) << c.fName;
}

} // namespace
