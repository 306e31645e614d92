// SSA over the region tree on functions written as IR text: the use-def snapshot (single definitions,
// uses, persistent uses, dead definitions in cascade, the DOT dump), the definition dump, refusals that
// leave the function as it was, names of versions and of zero-initialised variables, the scope driver,
// and the way out of SSA form.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <unistd.h>

#include "krav_xform/analysis/modref.hpp"
#include "krav_xform/dom_core/lowering/ssa.hpp"
// The walks are the library's own, not exported.
#include "../../krav_xform/dom_core/lowering/ssawalk.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/cfg/pst.hpp"
#include "voxr/factory/constructionfacade.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/util_prim/poolowned.hpp"
#include "voxr/var/var.hpp"

namespace {

using namespace CG;

const char kScope[] = R"(scope s {
  global g: int32 = 3;
  fcn bump(in a: int32, out r: int32) {
    g = g + a;
    r = g;
  }
  fcn two(in a: int32, out b: int32, out c: int32) {
    b = a;
    c = a + 1;
  }
  fcn twice(in a: int32, out y: int32) {
    local x: int32;
    x = 1;
    x = 2;
    y = x + a;
  }
  fcn bothOuts(in a: int32, out y: int32) {
    local x: int32;
    call two(a) -> (x, x);
    y = x;
  }
  fcn global1(in a: int32, out y: int32) {
    g = a;
    y = g + g;
  }
  fcn readOnly(out y: int32) {
    local u: int32;
    y = u;
  }
  fcn fan(in a: int32, out y: int32) {
    local s: int32;
    local t1: int32;
    local t2: int32;
    local t3: int32;
    s = a;
    t1 = s + 1;
    t2 = s * s;
    t3 = s - 2;
    y = t3;
  }
  fcn chain(in a: int32, in b: int32, out y: int32) {
    local t1: int32;
    local t2: int32;
    t1 = a + b;
    t2 = t1 * 2;
    y = a;
  }
  fcn branch(in c: int32, out y: int32) {
    local x: int32;
    x = 1;
    if (c > 0) {
      x = 2;
    }
    y = x;
  }
  fcn ptr(in c: int32, out y: int32) {
    local x: int32;
    local p: ptr<int32>;
    p = &x;
    *p = c;
    y = x;
  }
  fcn calls(in c: int32, out y: int32) {
    g = g + 1;
    y = bump(c);
    y = y + g;
  }
  fcn empty() {
  }
})";

struct SSATest : ::testing::Test {
    CG_Ctx* ctx = cg_ctx_create();
    Scope* scope = nullptr;
    MemPool* pool = nullptr;
    Ref<ModRefInfo> modRef;
    IdSet<Fcn*>* fcns = nullptr;

    SSATest() {
        scope = tyxoTest::TextScope::parse(ctx, kScope).scope();
        pool = cg_pool_create(ctx);
        modRef = getModRefInfo(scope, pool);
        fcns = new (pool) IdSet<Fcn*>(pool);
        for (Symbol* s = scope->head(); s; s = s->next())
            if (Fcn* f = Fcn::cast(s))
                fcns->put(f);
    }
    ~SSATest() override {
        poolDelete(fcns);
        modRef = Ref<ModRefInfo>();
        cg_pool_destroy(ctx, pool);
        cg_ctx_destroy(ctx);
    }
    Fcn* fcn(const char* aName) { return tyxoTest::IrScope(scope).findFcn(aName); }
    SSA* makeSSA(Fcn* aFcn, bool aSuffix = true) {
        return new (pool) SSA(pool, aFcn->cfg(), scope, modRef.get(), fcns, aSuffix);
    }
    static Var* local(Fcn* aFcn, const char* aName) {
        return Var::cast(aFcn->localScope()->findByName(aName, CG_VAR));
    }
    static Var* var(Fcn* aFcn, const char* aName) {
        if (Var* v = local(aFcn, aName))
            return v;
        for (int i = 0; i < aFcn->numInputs(); ++i)
            if (std::string(aFcn->inputVar(i)->name()) == aName)
                return aFcn->inputVar(i);
        for (int i = 0; i < aFcn->numOutputs(); ++i)
            if (std::string(aFcn->outputVar(i)->name()) == aName)
                return aFcn->outputVar(i);
        return nullptr;
    }
    // The reads of a variable in the graph.
    static std::vector<DerefExpr*> reads(Fcn* aFcn, Var* aVar) {
        std::vector<DerefExpr*> out;
        for (Node* n = aFcn->cfg()->firstNode(); n; n = n->next())
            if (DerefExpr* d = DerefExpr::cast(n); d && !d->markedForDeletion() && VarExpr::isa(d->inData(0)) &&
                                                   VarExpr::cast(d->inData(0))->var() == aVar)
                out.push_back(d);
        return out;
    }
    static std::string readFile(const std::string& aPath) {
        std::string text;
        if (std::FILE* f = std::fopen(aPath.c_str(), "r")) {
            char buf[4096];
            for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
                text.append(buf, n);
            std::fclose(f);
        }
        return text;
    }
    std::string tempPath(const char* aName) const {
        return ::testing::TempDir() + "ssa_test_" + std::to_string(::getpid()) + "_" + aName;
    }
};

TEST_F(SSATest, UseDefOfVariablesDefinedOnceTwiceOrNever) {
    struct Case {
        const char* fcn;
        const char* var;
        bool inSSA;
        bool hasDef;
        int uses;
    };
    const Case cases[] = {
        {"twice", "x", false, false, 0},  // two assignments
        {"bothOuts", "x", false, false, 0}, // two outputs of one call
        {"global1", "y", true, true, 0},
        {"readOnly", "u", true, false, 1}, // read, never defined
        {"chain", "t1", true, true, 1},
        {"chain", "t2", true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fcn) + " " + c.var);
        Fcn* f = fcn(c.fcn);
        SSAUseDef ud(f->cfg());
        ud.doit();
        Var* v = var(f, c.var);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(ud.isInSSAForm(v), c.inSSA);
        EXPECT_EQ(ud.getDef(v) != nullptr, c.hasDef);
        EXPECT_EQ(ud.getNumUses(v), c.uses);
        int walked = 0;
        for (SSAUseDef::UseIterator it = ud.getUseIterator(v); it.hasCurrent(); it.advance())
            ++walked;
        EXPECT_EQ(walked, c.uses);
    }
}

TEST_F(SSATest, ReadsOfAGlobalArePersistent) {
    Fcn* f = fcn("global1");
    SSAUseDef ud(f->cfg());
    ud.doit();
    Var* g = Var::cast(scope->findByName("g", CG_VAR));
    std::vector<DerefExpr*> rs = reads(f, g);
    ASSERT_EQ(rs.size(), 2u);
    Stmt* assign = ud.getDef(g);
    ASSERT_NE(assign, nullptr);
    EXPECT_EQ(ud.getNumUses(g), 2);
    for (DerefExpr* d : rs) {
        EXPECT_TRUE(ud.isPersistentUse(d));
        EXPECT_EQ(ud.getDef(d), f->cfg()->start());
        EXPECT_EQ(ud.getPersistentDef(d), assign);
    }
}

// The same text read again gives a graph whose nodes have the same serials: its reads are no uses of
// this graph, and a use taken off here is not found again.
TEST_F(SSATest, UsesAreThoseOfTheirOwnGraph) {
    Fcn* f = fcn("global1");
    SSAUseDef ud(f->cfg());
    ud.doit();
    Var* g = Var::cast(scope->findByName("g", CG_VAR));
    Scope* twin = tyxoTest::TextScope::parse(ctx, kScope).scope();
    Fcn* f2 = tyxoTest::IrScope(twin).findFcn("global1");
    ASSERT_NE(f2, nullptr);
    std::vector<DerefExpr*> here = reads(f, g);
    std::vector<DerefExpr*> there = reads(f2, Var::cast(twin->findByName("g", CG_VAR)));
    ASSERT_EQ(here.size(), there.size());
    for (size_t i = 0; i < here.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(here[i]->serial(), there[i]->serial());
        EXPECT_TRUE(ud.isPersistentUse(here[i]));
        EXPECT_FALSE(ud.isPersistentUse(there[i]));
        EXPECT_EQ(ud.getDef(there[i]), nullptr);
    }
    cg_scope_destroy(twin);
}

TEST_F(SSATest, DeadDefinitionsGoInCascade) {
    Fcn* f = fcn("chain");
    SSAUseDef ud(f->cfg());
    ud.doit();
    Var* t1 = local(f, "t1");
    Var* t2 = local(f, "t2");
    std::list<Var*> first = *ud.getDeadDefs();
    // The outputs are defined and not read inside the function either; locals and outputs alike.
    EXPECT_EQ(std::count(first.begin(), first.end(), t2), 1);
    EXPECT_EQ(std::count(first.begin(), first.end(), t1), 0);
    // Asked again: the same list, not a doubled one.
    EXPECT_EQ(*ud.getDeadDefs(), first);
    ud.deadDefDeleted(t2);
    EXPECT_EQ(ud.getDef(t2), nullptr);
    EXPECT_EQ(ud.getNumUses(t1), 0);
    std::list<Var*>* second = ud.getDeadDefs();
    EXPECT_EQ(std::count(second->begin(), second->end(), t1), 1);
    EXPECT_EQ(std::count(second->begin(), second->end(), t2), 0);
    // A graph without definitions has no dead ones.
    SSAUseDef none(fcn("empty")->cfg());
    none.doit();
    EXPECT_TRUE(none.getDeadDefs()->empty());
}

// Uses that go with a deleted definition leave the counts, the use walk and the DOT dump alike; the
// others stay, in the order they were found.
TEST_F(SSATest, UsesGoWithDeletedDefinitions) {
    struct Case {
        std::vector<const char*> deleted;
        int usesOfS;
    };
    const Case cases[] = {
        {{}, 4},
        {{"t1"}, 3},
        {{"t2"}, 2}, // both reads of one statement
        {{"t3", "t1"}, 2},
        {{"t2", "t2"}, 2}, // the second time there is no definition any more
        {{"t1", "t2", "t3"}, 0},
    };
    Fcn* f = fcn("fan");
    Var* s = local(f, "s");
    for (const Case& c : cases) {
        std::string trace;
        for (const char* d : c.deleted)
            trace += std::string(d) + " ";
        SCOPED_TRACE(trace);
        SSAUseDef ud(f->cfg());
        ud.doit();
        std::set<Stmt*> gone;
        for (const char* d : c.deleted) {
            if (Stmt* def = ud.getDef(local(f, d)))
                gone.insert(def);
            ud.deadDefDeleted(local(f, d));
        }
        EXPECT_EQ(ud.getNumUses(s), c.usesOfS);
        std::vector<DerefExpr*> walked;
        for (SSAUseDef::UseIterator it = ud.getUseIterator(s); it.hasCurrent(); it.advance())
            walked.push_back(it.current());
        ASSERT_EQ(static_cast<int>(walked.size()), c.usesOfS);
        // The reads left, in the order of the statements that hold them.
        std::vector<DerefExpr*> expected;
        for (DerefExpr* d : reads(f, s))
            if (!gone.count(d->root()))
                expected.push_back(d);
        EXPECT_EQ(walked, expected);
        std::list<Var*> deadDefs = *ud.getDeadDefs();
        EXPECT_EQ(std::count(deadDefs.begin(), deadDefs.end(), s) == 1, c.usesOfS == 0);
        // One DOT line per use still counted.
        int counted = ud.getNumUses(var(f, "a"));
        for (const char* v : {"s", "t1", "t2", "t3"})
            counted += ud.getNumUses(local(f, v));
        const std::string path = tempPath("fan.dot");
        ASSERT_TRUE(ud.dumpUseDefDot(path.c_str()));
        const std::string text = readFile(path);
        std::remove(path.c_str());
        int lines = 0;
        for (size_t at = text.find("stmt_"); at != std::string::npos; at = text.find("\nstmt_", at + 1))
            ++lines;
        EXPECT_EQ(lines, counted);
    }
}

// What a use-def answers, variable by variable (the function's own and the globals it names), with its
// uses in order and the dead definitions.
std::string describeUseDef(const SSAUseDef& aUd, Fcn* aFcn, Scope* aScope) {
    std::vector<Var*> vars;
    for (Scope* sc : {aFcn->localScope(), aFcn->ioScope(), aScope})
        for (Symbol* v = sc ? sc->head() : nullptr; v; v = v->next())
            if (Var* x = Var::cast(v))
                vars.push_back(x);
    std::string out;
    for (Var* v : vars) {
        out += std::string(v->name()) + (aUd.isInSSAForm(v) ? " ssa" : " multi") +
               (aUd.getDef(v) ? " def" : " nodef") + " uses " + std::to_string(aUd.getNumUses(v)) + ":";
        for (SSAUseDef::UseIterator it = aUd.getUseIterator(v); it.hasCurrent(); it.advance())
            out += " " + std::to_string(it.current()->serial()) + (aUd.isPersistentUse(it.current()) ? "p" : "");
        out += "\n";
    }
    std::vector<Var*> dead;
    aUd.deadDefs(dead);
    out += "dead:";
    for (Var* v : dead)
        out += std::string(" ") + v->name();
    return out;
}

// One room serves the use-defs of a scope's functions one after another and they answer as each would
// alone, also after clean-up on the last one; a room held by a live use-def is not taken by another.
TEST_F(SSATest, SharedUseDefRoomAnswersAsEachAlone) {
    auto room = std::make_shared<SSAUseDef::Room>(ctx);
    const char* names[] = {"fan", "twice", "global1", "chain", "bothOuts", "fan", "readOnly"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        Fcn* f = fcn(name);
        SSAUseDef alone(f->cfg());
        alone.doit();
        SSAUseDef shared(f->cfg(), room);
        // Before its first build it knows nothing of the last function's variables.
        EXPECT_EQ(shared.getNumUses(local(f, "s")), 0);
        shared.doit();
        EXPECT_EQ(describeUseDef(shared, f, scope), describeUseDef(alone, f, scope));
        if (Var* t2 = local(f, "t2")) {
            alone.deadDefDeleted(t2);
            shared.deadDefDeleted(t2);
            EXPECT_EQ(describeUseDef(shared, f, scope), describeUseDef(alone, f, scope));
        }
    }
    Fcn* fan = fcn("fan");
    Fcn* chain = fcn("chain");
    SSAUseDef first(fan->cfg(), room);
    first.doit();
    const std::string before = describeUseDef(first, fan, scope);
    {
        SSAUseDef second(chain->cfg(), room);
        second.doit();
        SSAUseDef alone(chain->cfg());
        alone.doit();
        EXPECT_EQ(describeUseDef(second, chain, scope), describeUseDef(alone, chain, scope));
    }
    EXPECT_EQ(describeUseDef(first, fan, scope), before);
}

TEST_F(SSATest, CopyStatementsAreRecognised) {
    Fcn* f = fcn("calls");
    SSA* ssa = makeSSA(f);
    ssa->preSSA(nullptr, nullptr);
    ASSERT_TRUE(ssa->success());
    SSAUseDef* ud = ssa->getUseDef();
    Var* g = Var::cast(scope->findByName("g", CG_VAR));
    int copies = 0;
    for (Node* n = f->cfg()->firstNode(); n; n = n->next())
        if (Stmt* s = Stmt::cast(n); s && !s->markedForDeletion() && ud->isCopyStmt(s, g, nullptr)) {
            ++copies;
            std::pair<Var*, Var*> c = ud->getCopy(s);
            EXPECT_EQ(c.first, g);
            EXPECT_NE(c.second, nullptr);
        }
    EXPECT_GE(copies, 2); // before the call and before the end
    EXPECT_EQ(ud->getCopy(f->cfg()->start()).first, nullptr);
    poolDelete(ssa);
}

TEST_F(SSATest, DotDumpIsExact) {
    Fcn* f = fcn("chain");
    SSAUseDef ud(f->cfg());
    ud.doit();
    // Expected: one line per use in variable order, from the definition to the reading statement.
    std::map<Var*, std::vector<DerefExpr*>> byVar;
    std::string expected = "digraph S {\n";
    Var* a = var(f, "a");
    Var* b = var(f, "b");
    Var* t1 = local(f, "t1");
    std::multimap<Var*, DerefExpr*> uses;
    for (Var* v : {a, b, t1})
        for (SSAUseDef::UseIterator it = ud.getUseIterator(v); it.hasCurrent(); it.advance())
            uses.emplace(v, it.current());
    for (const auto& [v, d] : uses) {
        char line[128];
        std::snprintf(line, sizeof line, "stmt_%p -> stmt_%p\n", static_cast<void*>(ud.getDef(v)),
                      static_cast<void*>(d->root()));
        expected += line;
    }
    expected += "}\n";
    const std::string path = tempPath("usedef.dot");
    ASSERT_TRUE(ud.dumpUseDefDot(path.c_str()));
    EXPECT_EQ(readFile(path), expected);
    std::remove(path.c_str());
    // A file that cannot be opened: false, and nothing written anywhere.
    EXPECT_FALSE(ud.dumpUseDefDot("/nonexistent-dir/usedef.dot"));
    EXPECT_FALSE(ud.dumpUseDefDot(static_cast<const char*>(nullptr)));
}

TEST_F(SSATest, DefinitionDumpIsExact) {
    const char* header = "         Region             Type             Orig            Entry             Exit\n";
    {
        SSA* ssa = makeSSA(fcn("empty"));
        ssa->preSSA(nullptr, nullptr);
        const std::string path = tempPath("defs0.ssa");
        ASSERT_TRUE(ssa->printDefs(path.c_str()));
        EXPECT_EQ(readFile(path), header);
        std::remove(path.c_str());
        EXPECT_FALSE(ssa->printDefs("/nonexistent-dir/RegionVarDefs.ssa"));
        poolDelete(ssa);
    }
    SSA* ssa = makeSSA(fcn("branch"));
    ssa->preSSA(nullptr, nullptr);
    ASSERT_TRUE(ssa->success());
    const std::string path = tempPath("defs1.ssa");
    ASSERT_TRUE(ssa->printDefs(path.c_str()));
    const std::string text = readFile(path);
    std::remove(path.c_str());
    // The root chain: x enters without a version and leaves as the phi's, y leaves as its last one.
    char rootX[256], rootY[256];
    std::snprintf(rootX, sizeof rootX, "%15p  %15s  %15s  %15s  %15s\n", static_cast<void*>(ssa->pst()->root()),
                  "Chain", "x", "", "x_v2");
    std::snprintf(rootY, sizeof rootY, "%15p  %15s  %15s  %15s  %15s\n", static_cast<void*>(ssa->pst()->root()),
                  "Chain", "y", "", "y_v0");
    EXPECT_EQ(text.rfind(header, 0), 0u);
    EXPECT_NE(text.find(std::string(header) + rootX + rootY), std::string::npos) << text;
    poolDelete(ssa);
}

TEST_F(SSATest, RefusalsLeaveTheFunctionAsItWas) {
    Fcn* f = fcn("ptr");
    const std::string before = tyxoTest::IrFcn(f).tyxo();
    const std::uint64_t count = f->cfg()->modCount();
    SSA* ssa = makeSSA(f);
    ssa->setAllOrNothing(true);
    EXPECT_FALSE(ssa->sanityCheck());
    ssa->preSSA(nullptr, nullptr);
    EXPECT_FALSE(ssa->success());
    EXPECT_EQ(tyxoTest::IrFcn(f).tyxo(), before);
    EXPECT_EQ(f->cfg()->modCount(), count);
    poolDelete(ssa);
    // Without all-or-nothing the pointer and what it points to are simply left alone.
    ssa = makeSSA(f);
    ssa->preSSA(nullptr, nullptr);
    EXPECT_TRUE(ssa->success());
    const std::string after = tyxoTest::IrFcn(f).tyxo();
    EXPECT_NE(after.find("*p = c;"), std::string::npos) << after;
    EXPECT_NE(after.find("= x;"), std::string::npos) << after;
    poolDelete(ssa);
}

TEST_F(SSATest, VersionsAndZeroInitialisedVariablesAreNamed) {
    struct Case {
        bool suffix;
        std::set<std::string> names;
    };
    for (const Case& c : {Case{true, {"x_v0", "x_v1", "x_v2"}}, Case{false, {"x"}}}) {
        SCOPED_TRACE(c.suffix);
        Scope* sc = tyxoTest::TextScope::parse(ctx, R"(scope v {
  fcn branch(in c: int32, out y: int32) {
    local x: int32;
    x = 1;
    if (c > 0) {
      x = 2;
    }
    y = x;
  }
})").scope();
        Fcn* f = tyxoTest::IrScope(sc).findFcn("branch");
        SSA* ssa = new (pool) SSA(pool, f->cfg(), sc, nullptr, nullptr, c.suffix);
        ssa->preSSA(nullptr, nullptr);
        ASSERT_TRUE(ssa->success());
        Var* x = local(f, "x");
        IdSet<Var*>* versions = nullptr;
        ASSERT_TRUE(ssa->getVarMapping()->get(x, versions));
        std::set<std::string> names;
        for (ConstMapIterator<Var*, Var*> it(versions); it.hasCurrent(); it.advance()) {
            names.insert(it.currentKey()->name());
            EXPECT_TRUE(it.currentKey()->isTemp());
            EXPECT_NE(ssa->getDef(it.currentKey()), nullptr);
        }
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(versions->size(), 3);
        poolDelete(ssa);
    }
    // A map taken before the renaming is the one filled: it holds every version, in the order made.
    {
        Scope* sc = tyxoTest::TextScope::parse(ctx, R"(scope w {
  fcn loop(in n: int32, out y: int32) {
    local x: int32;
    local k: int32;
    x = 1;
    for (k = 0 : 1 : 3) {
      x = x + n;
    }
    y = x;
  }
})").scope();
        Fcn* f = tyxoTest::IrScope(sc).findFcn("loop");
        SSA* ssa = new (pool) SSA(pool, f->cfg(), sc, nullptr, nullptr, true);
        IdMap<Var*, IdSet<Var*>*>* early = ssa->getVarMapping();
        ssa->preSSA(nullptr, nullptr);
        ASSERT_TRUE(ssa->success());
        EXPECT_EQ(ssa->getVarMapping(), early);
        IdSet<Var*>* versions = nullptr;
        ASSERT_TRUE(early->get(local(f, "x"), versions));
        std::vector<std::string> order;
        for (ConstMapIterator<Var*, Var*> it(versions); it.hasCurrent(); it.advance())
            order.push_back(it.currentKey()->name());
        EXPECT_EQ(order, (std::vector<std::string>{"x_v0", "x_v1", "x_v2"}));
        poolDelete(ssa);
    }
    // A read no definition reaches: a variable of the read one's name, or "tinit" for one without.
    Fcn* f = fcn("empty");
    CoreConstructionFacade facade(f);
    Var* unnamed = f->createLocalVar(facade.typeFactory().signedInt32Type(), "");
    Var* named = f->createLocalVar(facade.typeFactory().signedInt32Type(), "w");
    // Into a global, so that the statement is not dead.
    Var* sink = Var::cast(scope->findByName("g", CG_VAR));
    facade.assignS(sink, facade.addE(facade.derefE(unnamed), facade.derefE(named)));
    SSA* ssa = new (pool) SSA(pool, f->cfg(), scope, nullptr, nullptr, false);
    ssa->preSSA(nullptr, nullptr);
    ASSERT_TRUE(ssa->success());
    std::set<std::string> inits;
    for (Node* n = f->cfg()->start()->succ(0); n && ExprStmt::isa(n); n = Stmt::cast(n)->succ(0)) {
        AssignExpr* a = AssignExpr::cast(ExprStmt::cast(n)->expr());
        if (a && ConstExpr::isa(a->inData(1)))
            inits.insert(VarExpr::cast(a->inData(0))->var()->name());
    }
    EXPECT_EQ(inits, (std::set<std::string>{"tinit", "w"}));
    poolDelete(ssa);
}

// Functions of a scope that share their versioned names get the names each would get alone: the same
// base names come back in every function, and versions taken by zero-initialised variables or by the
// index of a second loop leave gaps in the shared list. Every name is the context's own string.
TEST_F(SSATest, SharedVersionNamesNameAsEachFunctionAlone) {
    const char* text = R"(scope n {
  fcn first(in c: int32, out y: int32) {
    local x: int32;
    local k: int32;
    x = 1;
    if (c > 0) {
      x = 2;
    }
    for (k = 0 : 1 : 2) {
      x = x + k;
    }
    y = x;
  }
  fcn second(in c: int32, out y: int32) {
    local x: int32;
    local k: int32;
    y = x;
    for (k = 0 : 1 : 2) {
      x = c;
    }
    for (k = 0 : 1 : 2) {
      y = y + k;
    }
    if (c > 1) {
      x = 3;
    }
    y = y + x;
  }
  fcn third(in c: int32, out y: int32) {
    local x: int32;
    x = c;
    x = x + 1;
    y = x;
  }
})";
    auto run = [&](bool aShared) {
        Scope* sc = tyxoTest::TextScope::parse(ctx, text).scope();
        SSAVersionNames names;
        std::string out;
        for (const char* name : {"first", "second", "third", "first"}) {
            Fcn* f = tyxoTest::IrScope(sc).findFcn(name);
            if (f->cfg()->inSsaForm())
                continue;
            SSA* ssa = new (pool) SSA(pool, f->cfg(), sc, nullptr, nullptr, true);
            if (aShared)
                ssa->setVersionNames(&names);
            ssa->preSSA(nullptr, nullptr);
            EXPECT_TRUE(ssa->success()) << name;
            f->cfg()->setInSsaForm(true);
            for (Symbol* v = f->localScope()->head(); v; v = v->next()) {
                if (!v->name())
                    continue;
                EXPECT_EQ(v->name(), ctx->cgString(v->name())) << name;
                EXPECT_EQ(f->localScope()->findByName(v->name(), CG_VAR), v) << v->name();
            }
            out += emitTyxoFcn(f);
            poolDelete(ssa);
        }
        return out;
    };
    const std::string alone = run(false);
    EXPECT_NE(alone.find("x_v0"), std::string::npos);
    EXPECT_EQ(run(true), alone);
}

TEST_F(SSATest, AGivenDontTouchSetStillCopiesAroundCalls) {
    Fcn* f = fcn("calls");
    IdSet<Var*> dontTouch(pool);
    dontTouch.put(var(f, "c"));
    SSA* ssa = makeSSA(f);
    ssa->preSSA(nullptr, &dontTouch);
    ASSERT_TRUE(ssa->success());
    const std::string text = tyxoTest::IrFcn(f).tyxo();
    // The callee reads g: the current version goes into g before the call; it writes g: what it left
    // gets a version after it.
    EXPECT_NE(text.find("g = g_v0;\n    y_v0 = bump(c);\n    g_v1 = g;"), std::string::npos) << text;
    poolDelete(ssa);
}

TEST_F(SSATest, LeavingSSAFormLeavesNoPhi) {
    Fcn* f = fcn("branch");
    SSA* ssa = makeSSA(f);
    ssa->preSSA(nullptr, nullptr);
    f->cfg()->setInSsaForm(true);
    EXPECT_TRUE(SSA::hasSSAExprs(f));
    Stmt* phi = SSA::getFirstPhiFollowingRegion(ssa->pst()->root()->child(1));
    EXPECT_TRUE(SSA::isPhiStmt(phi));
    ssa->postSSA(false);
    EXPECT_FALSE(f->cfg()->inSsaForm());
    EXPECT_FALSE(SSA::hasSSAExprs(f));
    poolDelete(ssa);
}

TEST_F(SSATest, ScopeDriver) {
    ScopeSSA scopeSSA(pool, scope, &cg_ssa_output_vars, fcn("empty"), true);
    // The initialisation function is never put into SSA form.
    EXPECT_EQ(scopeSSA.createSSA(fcn("empty"), ScopeSSA::Partial, nullptr), nullptr);
    SSA* ssa = scopeSSA.createSSA(fcn("branch"), ScopeSSA::AllOrNothing, nullptr);
    ASSERT_NE(ssa, nullptr);
    EXPECT_TRUE(ssa->success());
    EXPECT_TRUE(fcn("branch")->cfg()->inSsaForm());
    {
        AssertionRecorder rec;
        EXPECT_EQ(scopeSSA.createSSA(fcn("branch"), ScopeSSA::Partial, nullptr), nullptr);
        EXPECT_TRUE(rec.contains("!aFcn->cfg()->inSsaForm()"));
    }
    scopeSSA.finishAndDestroySSA(ssa, false);
    EXPECT_FALSE(fcn("branch")->cfg()->inSsaForm());
    // A refused function is still marked, and comes out as it went in.
    const std::string before = tyxoTest::IrFcn(fcn("ptr")).tyxo();
    ssa = scopeSSA.createSSA(fcn("ptr"), ScopeSSA::AllOrNothing, nullptr);
    EXPECT_FALSE(ssa->success());
    EXPECT_TRUE(fcn("ptr")->cfg()->inSsaForm());
    scopeSSA.finishAndDestroySSA(ssa, false);
    EXPECT_EQ(tyxoTest::IrFcn(fcn("ptr")).tyxo(), before);
    // Copies hold the same functions in the same order, in sets of their own.
    ScopeSSA copy(scopeSSA);
    EXPECT_NE(&copy.scopeFcns(), &scopeSSA.scopeFcns());
    std::vector<Fcn*> a, b;
    for (ConstMapIterator<Fcn*, Fcn*> it(&scopeSSA.scopeFcns()); it.hasCurrent(); it.advance())
        a.push_back(it.currentKey());
    for (ConstMapIterator<Fcn*, Fcn*> it(&copy.scopeFcns()); it.hasCurrent(); it.advance())
        b.push_back(it.currentKey());
    EXPECT_EQ(a, b);
    copy = copy;
    copy = scopeSSA;
    EXPECT_EQ(copy.scopeFcns().size(), scopeSSA.scopeFcns().size());
    // The whole scope in and out: only the pointer function is refused under all-or-nothing.
    EXPECT_EQ(ScopeSSA::lower_to_ssa(scope, nullptr, nullptr, true, ScopeSSA::AllOrNothing), 1);
}

} // namespace

namespace {
// What SSA removes from a compact graph goes at once: the graph is compact again without a compaction's
// walk, and nothing is left for one to free; element updates leave their nodes to a compaction.
TEST(SSACompaction, NothingIsLeftForACompactionToFree) {
    const char* text = R"(scope s {
  global g: int32 = 3;
  fcn bump(in a: int32, out r: int32) {
    g = g + a;
    r = g;
  }
  fcn branch(in c: int32, out y: int32) {
    local x: int32;
    x = 1;
    if (c > 0) {
      x = 2;
    }
    y = x;
  }
  fcn loops(in n: int32, out y: int32) {
    local i: int32;
    local t: int32;
    y = 0;
    for (i = 0 : 1 : 3) {
      y = y + i;
    }
    for (i = 1 : 1 : 2) {
      y = y + i * n;
    }
    t = 0;
    while (t < n) {
      t = t + 1;
      y = y + t;
    }
    y = y + i;
  }
  fcn calls(in c: int32, out y: int32) {
    g = g + 1;
    y = bump(c);
    y = y + g;
  }
  fcn dead(in a: int32, in b: int32, out y: int32) {
    local t1: int32;
    local t2: int32;
    t1 = a + b;
    t2 = t1 * 2;
    y = a;
  }
  fcn mat(in k: int32, out y: int32) {
    local m: matrix<int32, 4>;
    local i: int32;
    for (i = 0 : 1 : 3) {
      *matref<ptr<int32>>(&m, i) = i * k;
    }
    y = matval<int32>(m, 2);
  }
})";
    for (const char* name : {"branch", "loops", "calls", "dead", "mat"}) {
        SCOPED_TRACE(name);
        CG_Ctx* ctx = cg_ctx_create();
        Scope* scope = tyxoTest::TextScope::parse(ctx, text).scope();
        MemPool* pool = cg_pool_create(ctx);
        {
            ScopeSSA scopeSSA(pool, scope, &cg_ssa_output_vars, nullptr, true);
            Fcn* f = tyxoTest::IrScope(scope).findFcn(name);
            f->cfg()->makeCompact();
            const int before = f->cfg()->numNodes();
            IdSet<Fcn*> fcns(scopeSSA.scopeFcns());
            SSA* ssa = new (pool) SSA(pool, f->cfg(), scope, scopeSSA.modRefInfo(), &fcns, true);
            ssa->preSSA(nullptr, nullptr);
            ASSERT_TRUE(ssa->success());
            EXPECT_NE(f->cfg()->numNodes(), before);
            EXPECT_NE(f->cfg()->compactionMark(), Cfg::kNoCompactionMark);
            EXPECT_FALSE(f->cfg()->hasGarbage());
            ssa->postSSA(false);
            EXPECT_FALSE(f->cfg()->hasGarbage());
            poolDelete(ssa);
        }
        cg_pool_destroy(ctx, pool);
        cg_ctx_destroy(ctx);
    }
}
// The region walk that renaming, the structure check and promotion share: each region before its
// children, the children in their order (promotion's candidates and their moves follow it), and a
// visitor that answers false ends it there.
TEST(SSAWalk, RegionsComeBeforeTheirChildrenInTheirOrder) {
    const char* text = R"(scope s {
  fcn f(in c: int32, in n: int32, out y: int32) {
    local i: int32;
    local t: int32;
    y = 0;
    if (c > 0) {
      y = 1;
      if (c > 2) {
        y = 2;
      } else {
        y = 3;
      }
    } else {
      for (i = 0 : 1 : 3) {
        y = y + i;
      }
    }
    t = 0;
    while (t < n) {
      t = t + 1;
      if (t > 5) {
        y = y + t;
      }
    }
    for (i = 1 : 1 : 2) {
      y = y + i * n;
    }
  }
})";
    CG_Ctx* ctx = cg_ctx_create();
    Scope* scope = tyxoTest::TextScope::parse(ctx, text).scope();
    MemPool* pool = cg_pool_create(ctx);
    {
        Pst pst(tyxoTest::IrScope(scope).findFcn("f"), pool);
        ASSERT_NE(pst.root(), nullptr);
        std::vector<Region*> expected;
        // A region may leave a child's place empty (a loop test with nothing before it).
        auto preOrder = [&](auto& aSelf, Region* aRegion) -> void {
            if (!aRegion)
                return;
            expected.push_back(aRegion);
            for (int i = 0; i < aRegion->numChildren(); ++i)
                aSelf(aSelf, aRegion->child(i));
        };
        preOrder(preOrder, pst.root());
        ASSERT_GT(expected.size(), 8u);

        std::vector<Region*> seen;
        EXPECT_TRUE(ssawalk::forEachRegion(pst.root(), [&](Region* r) { seen.push_back(r); }));
        EXPECT_EQ(seen, expected);

        for (size_t stop : {size_t(1), size_t(4), expected.size()}) {
            SCOPED_TRACE(stop);
            seen.clear();
            const bool walked = ssawalk::forEachRegion(pst.root(), [&](Region* r) {
                seen.push_back(r);
                return seen.size() < stop;
            });
            EXPECT_EQ(walked, false);
            EXPECT_EQ(seen, std::vector<Region*>(expected.begin(), expected.begin() + stop));
        }
        // A subtree alone: its root and what lies below it.
        Region* sub = pst.root()->child(0);
        seen.clear();
        ssawalk::forEachRegion(sub, [&](Region* r) { seen.push_back(r); });
        expected.clear();
        preOrder(preOrder, sub);
        EXPECT_EQ(seen, expected);
    }
    cg_pool_destroy(ctx, pool);
    cg_ctx_destroy(ctx);
}
} // namespace
