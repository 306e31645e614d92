// The points-to analysis of a scope: alias types and their manager, constraint gathering from IR text,
// the inclusion-based strategy on tables of constraints, and the analysis object's runs and dumps.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include <unistd.h>

#include "kq/debuglog.hpp"
#include "kq/registry.hpp"
#include "krav_xform/analysis/aliasanalysis/aliasanalysis.hpp"
#include "krav_xform/analysis/aliasanalysis/andersenstrategy.hpp"
#include "krav_xform/dom_core/utility/cg_core2classic.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/iterator/orderedcfgnodeiterator.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/type/type.hpp"
#include "voxr/var/var.hpp"
#include "alias_fixture.hpp"

namespace {

using namespace CG;
using aliastest::AliasText;
using aliastest::AndersenTable;
using aliastest::kVars;
using aliastest::StrategyCase;


// ---- alias type names, keys and interning

const char* const kDecls = "scope s {\n"
                           "  global G: int32;\n"
                           "  fcn mk(out r: ptr<int32>);\n"
                           "  fcn f(in p: ptr<int32>, in pp: ptr<ptr<int32>>, in ppp: ptr<ptr<ptr<int32>>>,\n"
                           "        in i: int32, out n: int32) {\n"
                           "    local a: int32;\n"
                           "    local q: ptr<int32>;\n"
                           "    local A: matrix<int32, 4, 4>;\n"
                           "    local S: struct T {x: int32, m: matrix<int32, 5>};\n";

TEST_F(AliasText, NamesOfTheLocationsThatExpressionsDenote) {
    struct Case {
        const char* stmt;
        int side;
        const char* name;
        const char* reasons; // catch-all kinds recorded, as digits
    };
    const Case cases[] = {
        {"q = &a;", 1, "a", ""},
        {"q = p;", 1, "@p", ""},
        {"q = *pp;", 1, "@@pp", ""},
        {"q = p;", 0, "q", ""},
        {"*matref<ptr<int32>>(&A, 1, 2) = 3;", 0, "A[1 2]", ""},
        {"n = matval<int32>(A, 1, 2);", 1, "@A[1 2]", ""},
        {"*matref<ptr<int32>>(&A, 2.9, 1) = 3;", 0, "A[2 1]", ""},
        {"*matref<ptr<int32>>(&A, 1.5f, 0) = 3;", 0, "A[1 0]", ""},
        {"*matref<ptr<int32>>(&A, i, 2) = 3;", 0, "A", ""},
        {"*&S->x = 3;", 0, "S.x", ""},
        {"n = S.x;", 1, "@S.x", ""},
        {"n = matval<int32>(S.m, 3);", 1, "@S.m[3]", ""},
        {"q = mk();", 1, "UnknownFunctionReturn", "0"},
        {"n = a + 1;", 1, "Unknown", "2"},
        {"q = cast<ptr<int32>>(p);", 1, "@p", ""},
        // Deeper than two dereferences: the General catch-all, and no broken-invariant report.
        {"q = ***ppp;", 1, "Unknown", "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stmt);
        parse(std::string(kDecls) + "    " + c.stmt + "\n  }\n}\n");
        AliasTypeManager manager(0, 1);
        AliasType::UnknownSet reasons;
        AssertionRecorder recorder;
        AliasTypePtr t = manager.getAliasType(assignSide(fcn("f"), 0, c.side), reasons);
        EXPECT_TRUE(recorder.empty());
        EXPECT_EQ(t->getName(), c.name);
        std::string got;
        for (AliasType::Unknown k : reasons)
            got += std::to_string(static_cast<unsigned>(k));
        EXPECT_EQ(got, c.reasons);
        cg_scope_destroy(fScope);
    }
}

TEST_F(AliasText, KeysTextsAndCollapsedAggregates) {
    parse(std::string(kDecls) + "    *matref<ptr<int32>>(&A, 1, 2) = 3;\n    n = matval<int32>(S.m, 3);\n"
                                "    *&S->x = 1;\n    *matref<ptr<int32>>(&A, 1, 2) = 4;\n  }\n}\n");
    Fcn* f = fcn("f");
    AliasTypeManager precise(0, 1);
    auto* a12 = dynamic_cast<AliasTypeAggregate*>(precise.getAliasType(assignSide(f, 0, 0)).get());
    ASSERT_NE(a12, nullptr);
    ASSERT_EQ(a12->elements().size(), 1u);
    EXPECT_EQ(a12->elements()[0]->getKey(), "_2_1");
    EXPECT_EQ(a12->elements()[0]->getText(), "[1 2]");
    EXPECT_EQ(a12->getVar(), var("A", f));
    EXPECT_TRUE(a12->isValid());
    // The same constant access again is the same object.
    EXPECT_EQ(precise.getAliasType(assignSide(f, 0, 0)), precise.getAliasType(assignSide(f, 3, 0)));
    AliasTypePtr sm3 = precise.getAliasType(assignSide(f, 1, 1))->getBase();
    auto* path = dynamic_cast<AliasTypeAggregate*>(sm3.get());
    ASSERT_NE(path, nullptr);
    std::string key;
    for (const AggregateElementPtr& e : path->elements())
        key += e->getKey();
    EXPECT_EQ(key, "_3_m");

    AliasTypeManager collapsed(1, 1);
    EXPECT_EQ(collapsed.getAliasType(assignSide(f, 0, 0)), collapsed.getAliasType(var("A", f)));
    EXPECT_EQ(collapsed.getAliasType(assignSide(f, 2, 0)), collapsed.getAliasType(var("S", f)));
    EXPECT_EQ(collapsed.getAliasType(assignSide(f, 1, 1))->getName(), "@S");
}

TEST_F(AliasText, InterningIdentityAndCatchAlls) {
    parse(std::string(kDecls) + "    q = *pp;\n  }\n}\n");
    Fcn* f = fcn("f");
    AliasTypeManager manager(0, 1);
    Var* p = var("p", f);
    AliasTypePtr first = manager.getAliasType(p);
    EXPECT_EQ(first, manager.getAliasType(p));
    EXPECT_EQ(manager.getAliasType(assignSide(f, 0, 1)), manager.getAliasType(assignSide(f, 0, 1)));
    EXPECT_EQ(manager.getAliasType(assignSide(f, 0, 1))->getDerefLevel(), 2u);
    EXPECT_EQ(manager.getAliasType(assignSide(f, 0, 1))->getBase(), manager.getAliasType(var("pp", f)));
    EXPECT_EQ(manager.getDerefType(first, 1), manager.getDerefType(first, 1));
    EXPECT_NE(manager.getDerefType(first, 1), manager.getDerefType(first, 2));
    manager.clear();
    EXPECT_NE(first, manager.getAliasType(p));

    AliasTypePtr b1 = AliasTypeManager::getBottom();
    AliasTypePtr b2 = AliasTypeManager::getBottom();
    EXPECT_NE(b1, b2);
    EXPECT_TRUE(b1->isBottom() && b2->isBottom());
    EXPECT_EQ(b1->getBase(), b1);
    EXPECT_EQ(b1->getName(), "Bottom");

    AliasTypePtr general = AliasTypeManager::getUnknown(AliasType::Unknown::General);
    AliasTypePtr strct = AliasTypeManager::getUnknown(AliasType::Unknown::Struct);
    EXPECT_NE(general, strct);
    EXPECT_NE(dynamic_cast<AliasTypeUnknownStruct*>(strct.get()), nullptr);
    EXPECT_EQ(strct->getName(), "UnknownStruct");
    EXPECT_EQ(general, AliasTypeManager::getUnknown(AliasType::Unknown::General));
    EXPECT_TRUE(general->isShared() && general->isDummyType());
    // A catch-all goes with its last holder: the slot keeps nothing alive.
    boost::weak_ptr<AliasType> watch = strct;
    strct.reset();
    EXPECT_TRUE(watch.expired());
    {
        AssertionRecorder recorder;
        AliasTypePtr odd = AliasTypeManager::getUnknown(static_cast<AliasType::Unknown>(7));
        EXPECT_TRUE(recorder.contains("aUnknownType == AliasType::Unknown::Struct"));
        EXPECT_NE(dynamic_cast<AliasTypeUnknownStruct*>(odd.get()), nullptr);
    }

    // Names of variable types without a variable and without a name.
    EXPECT_EQ(manager.getAliasType(static_cast<Var*>(nullptr))->getName(), "NULL");
    Var* unnamed = cg_var_create(fScope, var("a", f)->type(), nullptr);
    EXPECT_EQ(manager.getAliasType(unnamed)->getName(), "unnamed");
    EXPECT_TRUE(manager.getAliasType(var("G"))->isGlobal());
    EXPECT_FALSE(manager.getAliasType(p)->isGlobal());
    EXPECT_EQ(manager.getDerefType(manager.getAliasType(p), 2)->getName(), "@@p");
    // The label is the object's address, the same on every call.
    EXPECT_EQ(first->getLabel(), first->getLabel());
    EXPECT_NE(first->getLabel(), manager.getAliasType(p)->getLabel());
}

TEST_F(AliasText, PointerValuedTypes) {
    parse("scope s { fcn f() {\n"
          "  local mm: matrix<matrix<ptr<int32>, 2>, 3>;\n"
          "  local md: matrix<double, 3>;\n"
          "  local pm: ptr<matrix<int32, 3>>;\n"
          "} }");
    Fcn* f = fcn("f");
    AliasTypeManager manager(0, 1);
    EXPECT_TRUE(manager.getAliasType(var("mm", f))->isPointer());
    EXPECT_FALSE(manager.getAliasType(var("md", f))->isPointer());
    EXPECT_TRUE(manager.getAliasType(var("pm", f))->isPointer());
}

TEST_F(AliasText, SafeVariableTypesNoticeAFreedVariable) {
    parse("scope s { global g: int32; global h: int32; }");
    AliasTypeManager safe(0, 0);
    AliasTypeManager unsafe(0, 1);
    Var* g = var("g");
    Type* type = g->type();
    AliasTypePtr st = safe.getAliasType(g);
    AliasTypePtr ut = unsafe.getAliasType(g);
    EXPECT_NE(dynamic_cast<AliasTypeVarSafe*>(st.get()), nullptr);
    EXPECT_NE(dynamic_cast<AliasTypeVarUnsafe*>(ut.get()), nullptr);
    EXPECT_EQ(st->getVar(), g);
    EXPECT_TRUE(st->isValid());
    g->scope()->destroySymbol(g);
    EXPECT_EQ(st->getVar(), nullptr);
    EXPECT_FALSE(st->isValid());
    // New variables, possibly at the old address, are not the freed one.
    std::vector<Var*> fresh;
    for (int i = 0; i < 8; ++i)
        fresh.push_back(cg_var_create(fScope, type, "g2"));
    EXPECT_EQ(st->getVar(), nullptr);
    for (Var* v : fresh) {
        AliasTypePtr t = safe.getAliasType(v);
        EXPECT_EQ(t->getVar(), v);
        EXPECT_NE(t, st);
    }
}

// ---- gathering

struct GatherCase {
    const char* name;
    const char* body; // statements of f, after the declarations below
    int mode;
    int algorithm;
    bool ok;
    std::vector<std::string> constraints;
    const char* kinds; // unknown kinds met, as digits
};

const char* const kGatherDecls =
    "scope s {\n"
    "  global G: int32;\n"
    "  global GP: ptr<int32>;\n"
    "  fcn take(in a: ptr<int32>, in k: int32);\n"
    "  fcn two(in k: int32, out r: ptr<int32>, out m: int32);\n"
    "  fcn mk(out r: ptr<int32>);\n"
    "  fcn f(in pp: ptr<ptr<int32>>, in ppp: ptr<ptr<ptr<int32>>>, in pppp: ptr<ptr<ptr<ptr<int32>>>>) {\n"
    "    local x: int32;\n"
    "    local y: int32;\n"
    "    local p: ptr<int32>;\n"
    "    local q: ptr<int32>;\n";

TEST_F(AliasText, GatheringGivesTheConstraintsOfAssignmentsAndCalls) {
    const std::vector<std::string> none;
    const GatherCase cases[] = {
        {"address", "p = &x;", 1, 2, true, {"p <- x"}, ""},
        {"integers", "x = y;", 1, 2, true, none, ""},
        {"copy", "q = p;", 1, 2, true, {"q <- @p"}, ""},
        {"load", "q = *pp;", 1, 2, true, {"q <- @@pp"}, ""},
        {"store", "*pp = p;", 1, 2, true, {"@pp <- @p"}, ""},
        {"store through a loaded pointer", "**ppp = p;", 1, 2, false, none, ""},
        {"store through two loaded pointers", "***pppp = p;", 1, 2, false, none, "2"},
        {"matching formals", "take(&x, 1);", 1, 2, true, {"a <- x"}, ""},
        {"call result", "q = mk();", 1, 2, true, {"q <- UnknownFunctionReturn"}, "0"},
        {"multi-output call", "call two(1) -> (p, x);", 1, 2, true, {"p <- UnknownFunctionReturn"}, "0"},
        {"global address, mode 0",
         "p = &G; q = mk();",
         0,
         2,
         true,
         {"p <- G", "p <- UnknownFunctionReturn", "q <- UnknownFunctionReturn"},
         "0"},
        {"global address, mode 1",
         "p = &G; q = mk();",
         1,
         2,
         true,
         {"p <- G", "q <- UnknownFunctionReturn"},
         "0"},
        {"global pointer value, mode 0",
         "p = GP; q = mk();",
         0,
         2,
         true,
         {"p <- @GP", "q <- UnknownFunctionReturn"},
         "0"},
        {"global address without unknowns, mode 0", "p = &G;", 0, 2, true, {"p <- G"}, ""},
        {"bottoms, algorithm 0",
         "p = &x;",
         1,
         0,
         true,
         {"GP <- Bottom", "a <- Bottom", "p <- Bottom", "p <- x", "pp <- Bottom", "ppp <- Bottom",
          "pppp <- Bottom", "q <- Bottom", "r <- Bottom", "r <- Bottom"},
         ""},
    };
    // Every algorithm but 2 gives each pointer its bottom, those of the pointing-to DAG beside 2 too.
    std::vector<GatherCase> all(std::begin(cases), std::end(cases));
    for (int algorithm : {1, 3, 5}) {
        GatherCase c = all.back();
        c.algorithm = algorithm;
        all.push_back(c);
    }
    for (const GatherCase& c : all) {
        SCOPED_TRACE(std::string(c.name) + ", algorithm " + std::to_string(c.algorithm));
        parse(std::string(kGatherDecls) + "    " + c.body + "\n  }\n}\n");
        {
            boost::shared_ptr<AliasTypeManager> manager(new AliasTypeManager(0, 1));
            AliasAnalysisImpl impl(fScope->pool(), fScope, manager);
            impl.setMode(c.mode);
            const bool ok = impl.gatherConstraints(c.algorithm);
            EXPECT_EQ(ok, c.ok);
            if (c.ok) {
                EXPECT_EQ(rendered(impl.constraints()), c.constraints);
            }
            // Every pointer has a bottom of its own.
            std::set<const AliasType*> bottoms;
            int numBottoms = 0;
            for (const auto& entry : impl.constraints())
                for (const AliasTypePtr& right : entry.second)
                    if (right->isBottom())
                        bottoms.insert(right.get()), ++numBottoms;
            EXPECT_EQ(static_cast<int>(bottoms.size()), numBottoms);
            std::string kinds;
            for (AliasType::Unknown k : impl.unknownKinds())
                kinds += std::to_string(static_cast<unsigned>(k));
            EXPECT_EQ(kinds, c.kinds);
        } // the analysis goes before its scope
        cg_scope_destroy(fScope);
    }
}

TEST_F(AliasText, CallsWithMismatchingFormalsOrNoKnownCalleeAddNothing) {
    parse(std::string(kGatherDecls) + "    take(&x, 1);\n    take(&y, 2);\n  }\n}\n");
    Fcn* f = fcn("f");
    std::vector<AbstractCallExpr*> calls;
    for (OrderedCfgNodeIterator<AbstractCallExpr> it(f->cfg()); it.hasCurrent(); it.advance())
        calls.push_back(it.current());
    ASSERT_EQ(calls.size(), 2u);
    // One call gets a third input, the other loses its callee.
    calls[0]->appendInData(calls[0]->input(1)->clone());
    calls[1]->setInData(0, f->cfg()->create<NullExpr>(CORE_NULL));
    boost::shared_ptr<AliasTypeManager> manager(new AliasTypeManager(0, 1));
    AliasAnalysisImpl impl(fScope->pool(), fScope, manager);
    EXPECT_TRUE(impl.gatherConstraints(2));
    EXPECT_TRUE(impl.constraints().empty());
}

// ---- the inclusion-based strategy on tables of constraints

// Constraints written as "l=&r", "l=r", "l=*r", "*l=&r", "*l=r", "*l=*r" over the globals of kVars.

TEST_F(AndersenTable, PointsToSetsAndQueries) {
    const StrategyCase cases[] = {
        {"empty", {}, {}, {}, {}},
        {"two addresses of one variable",
         {"p=&a", "q=&a"},
         {"p->a", "q->a"},
         {"p~p", "p~q", "q~q"},
         {"p", "q"}},
        {"addresses of two variables", {"p=&a", "q=&b"}, {"p->a", "q->b"}, {"p~p", "q~q"}, {}},
        {"copy", {"q=p", "p=&a"}, {"p->a", "q->a"}, {"p~p", "p~q", "q~q"}, {"p", "q"}},
        {"cycle of copies", {"p=q", "q=p", "p=&a"}, {"p->a", "q->a"}, {"p~p", "p~q", "q~q"}, {"p", "q"}},
        {"store and load",
         {"p=&a", "*p=&b", "r=*p"},
         {"p->a", "a->b", "r->b"},
         {"p~p", "r~r", "r~a", "a~a"},
         {"r", "a"}},
        {"store of a value",
         {"p=&a", "q=&b", "*p=q"},
         {"p->a", "q->b", "a->b"},
         {"p~p", "q~q", "q~a", "a~a"},
         {"q", "a"}},
        {"load and store",
         {"p=&a", "q=&b", "b=&n", "*p=*q"},
         {"p->a", "q->b", "b->n", "a->n"},
         {"p~p", "q~q", "a~b", "a~a", "b~b"},
         {"a", "b"}},
    };
    for (const StrategyCase& c : cases) {
        SCOPED_TRACE(c.name);
        parse(kVars);
        {
            fManager->clear();
            AndersenStrategy strategy;
            checkCase(c, strategy);
        } // the analysis goes before its scope
        cg_scope_destroy(fScope);
    }
}

TEST_F(AndersenTable, LevelsOutsideTheRulesAndMissingNodes) {
    parse(kVars);
    AliasAnalysisImpl impl(fScope->pool(), fScope, fManager);
    impl.addConstraint(typeOf("p", 2), typeOf("a", 0));
    impl.addConstraint(typeOf("q", 0), fManager->getDerefType(typeOf("r", 0), 3));
    AndersenStrategy strategy;
    AssertionRecorder recorder;
    strategy.initialize(impl);
    strategy.PointerAnalysisStrategy::solve(impl);
    EXPECT_EQ(recorder.size(), 2u);
    EXPECT_TRUE(recorder.contains("dom_core/analysis/aliasanalysis/pointeranalysisstrategy", 134, "0"));
    EXPECT_EQ(strategy.lastSolvePasses(), 1);
    recorder.clear();
    strategy.run(impl);
    EXPECT_EQ(recorder.size(), 2u);
    EXPECT_EQ(strategy.lastSolveApplications(), 0);
    EXPECT_FALSE(strategy.isPointingTo(typeOf("p", 0), typeOf("a", 0)));
    // No node: no answer but false, and no report.
    recorder.clear();
    EXPECT_FALSE(strategy.isPointingTo(typeOf("b", 0), typeOf("a", 0)));
    EXPECT_FALSE(strategy.isPointingTo(typeOf("p", 0), typeOf("b", 0)));
    EXPECT_FALSE(strategy.areAliases(typeOf("b", 0), typeOf("p", 0)));
    EXPECT_FALSE(strategy.hasAlias(typeOf("b", 0)));
    EXPECT_TRUE(recorder.empty());
    // Catch-alls and bottoms never get constraints of their own.
    impl.addConstraint(AliasTypeManager::getUnknown(AliasType::Unknown::General), typeOf("a", 0));
    impl.addConstraint(AliasTypeManager::getBottom(), typeOf("a", 0));
    EXPECT_EQ(impl.constraints().size(), 2u);
}

// The work-list solve must end where the passes of the base solver end.
TEST_F(AndersenTable, WorkListAndPassesGiveTheSameSets) {
    parse("scope s { global p: ptr<int32>; }");
    Type* ptr = var("p")->type();
    std::vector<Var*> vars;
    for (int i = 0; i < 10; ++i)
        vars.push_back(cg_var_create(fScope, ptr, ("v" + std::to_string(i)).c_str()));
    unsigned seed = 12345;
    auto next = [&](unsigned aBound) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % aBound;
    };
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        fManager->clear();
        AliasAnalysisImpl impl(fScope->pool(), fScope, fManager);
        const unsigned count = 1 + next(25);
        for (unsigned k = 0; k < count; ++k) {
            AliasTypePtr l = fManager->getAliasType(vars[next(10)]);
            AliasTypePtr r = fManager->getAliasType(vars[next(10)]);
            const unsigned dl = next(2);
            const unsigned dr = next(3);
            impl.addConstraint(dl ? fManager->getDerefType(l, dl) : l,
                               dr ? fManager->getDerefType(r, dr) : r);
        }
        AndersenStrategy passes;
        passes.initialize(impl);
        passes.PointerAnalysisStrategy::solve(impl);
        AndersenStrategy worklist;
        worklist.run(impl);
        for (Var* a : vars) {
            for (Var* b : vars)
                EXPECT_EQ(passes.isPointingTo(fManager->getAliasType(a), fManager->getAliasType(b)),
                          worklist.isPointingTo(fManager->getAliasType(a), fManager->getAliasType(b)));
            // The inclusion strategy lists its set; the base asks of every node: the same pointees.
            std::vector<AliasTypePtr> listed, asked;
            worklist.collectPointees(fManager->getAliasType(a), listed);
            worklist.PointerAnalysisStrategy::collectPointees(fManager->getAliasType(a), asked);
            std::sort(listed.begin(), listed.end());
            std::sort(asked.begin(), asked.end());
            EXPECT_EQ(listed, asked);
        }
    }
}

// ---- the analysis object

// Records what the analysis asks of its strategy.
class RecordingStrategy : public PointerAnalysisStrategy {
  public:
    explicit RecordingStrategy(std::vector<std::string>* aLog) : fLog(aLog) {}
    void initialize(AliasAnalysisImpl&) override { fLog->push_back("initialize"); }
    void solve(AliasAnalysisImpl&) override { fLog->push_back("solve"); }
    void dumpDot(std::string aPrefix) override { fLog->push_back("dumpDot " + aPrefix); }
    bool areAliases(const AliasTypePtr&, const AliasTypePtr&) const override { return false; }
    std::vector<std::string>* fLog;
};

std::vector<std::string>* gStrategyLog = nullptr;
boost::shared_ptr<PointerAnalysisStrategy> makeSteensgaardProbe() {
    gStrategyLog->push_back("steensgaard");
    return boost::shared_ptr<PointerAnalysisStrategy>(new RecordingStrategy(gStrategyLog));
}
boost::shared_ptr<PointerAnalysisStrategy> makeDagProbe() {
    gStrategyLog->push_back("dag");
    return boost::shared_ptr<PointerAnalysisStrategy>(new RecordingStrategy(gStrategyLog));
}

const char* const kProgram = "scope s {\n"
                             "  global G: int32;\n"
                             "  fcn proto(in a: ptr<int32>);\n"
                             "  fcn f(out r: int32) {\n"
                             "    local x: int32;\n"
                             "    local p: ptr<int32>;\n"
                             "    local q: ptr<int32>;\n"
                             "    p = &x;\n"
                             "    q = p;\n"
                             "    r = *q;\n"
                             "  }\n"
                             "  fcn g(in k: int32, out r: int32) {\n"
                             "    r = k + 1;\n"
                             "  }\n"
                             "}\n";

TEST_F(AliasText, DoitChoosesTheStrategyByAlgorithm) {
    struct Case {
        int algorithm;
        PointsToStrategyKind kind;
        const char* made;
    };
    const Case cases[] = {{1, PointsToStrategyKind::Steensgaard, "steensgaard"},
                          {3, PointsToStrategyKind::Steensgaard, "steensgaard"},
                          {2, PointsToStrategyKind::PointingToDAG, "dag"},
                          {5, PointsToStrategyKind::PointingToDAG, "dag"},
                          {-1, PointsToStrategyKind::PointingToDAG, "dag"}};
    std::vector<std::string> log;
    gStrategyLog = &log;
    auto oldS =
        AliasAnalysisImpl::registerStrategyFactory(PointsToStrategyKind::Steensgaard, &makeSteensgaardProbe);
    auto oldD =
        AliasAnalysisImpl::registerStrategyFactory(PointsToStrategyKind::PointingToDAG, &makeDagProbe);
    parse(kProgram);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.algorithm);
        EXPECT_EQ(AliasAnalysisImpl::strategyKindOf(c.algorithm), c.kind);
        log.clear();
        AliasAnalysis aa(fScope);
        EXPECT_TRUE(aa.doit(AliasAnalysis::KeepUnknownsApart,
                            static_cast<AliasAnalysis::Algorithm>(c.algorithm), AliasAnalysis::NoDebugInfo,
                            "x"));
        EXPECT_EQ(log, (std::vector<std::string>{c.made, "initialize", "solve"}));
        EXPECT_TRUE(aa.impl().pointsToTable().empty());
    }
    AliasAnalysisImpl::registerStrategyFactory(PointsToStrategyKind::Steensgaard, oldS);
    AliasAnalysisImpl::registerStrategyFactory(PointsToStrategyKind::PointingToDAG, oldD);
    gStrategyLog = nullptr;
    EXPECT_EQ(AliasAnalysisImpl::strategyKindOf(0), PointsToStrategyKind::Andersen);
    AliasAnalysis aa(fScope);
    ASSERT_TRUE(
        aa.doit(AliasAnalysis::KeepUnknownsApart, AliasAnalysis::Andersen, AliasAnalysis::NoDebugInfo, ""));
    EXPECT_NE(dynamic_cast<AndersenStrategy*>(aa.impl().strategy().get()), nullptr);
}

TEST_F(AliasText, DumpsFollowTheDebugInfo) {
    parse(kProgram);
    struct Case {
        int debugInfo;
        bool classic;
        std::vector<std::string> log;
        bool ok;
    };
    const Case cases[] = {
        {0, false, {"initialize", "solve", "dumpDot pre_"}, true},
        {2, false, {"initialize", "solve", "dumpDot pre_"}, true},
        {1, false, {"initialize", "solve"}, true},
        {0, true, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.debugInfo);
        if (c.classic)
            cg_core2classic(fcn("g"));
        std::vector<std::string> log;
        boost::shared_ptr<PointerAnalysisStrategy> probe(new RecordingStrategy(&log));
        AliasAnalysis aa(fScope);
        EXPECT_EQ(aa.doit(probe, static_cast<AliasAnalysis::DebugInfo>(c.debugInfo), "pre_"), c.ok);
        EXPECT_EQ(log, c.log);
        EXPECT_EQ(aa.impl().strategy() == probe, c.ok);
        EXPECT_EQ(aa.impl().mode(), 1);
        EXPECT_EQ(aa.getAnalyzedFcns()->contains(fcn("f")), true);
        EXPECT_EQ(aa.getAnalyzedFcns()->contains(fcn("g")), c.ok);
        EXPECT_FALSE(aa.getAnalyzedFcns()->contains(fcn("proto")));
        // The strategy form gathers as algorithm 2: no bottoms.
        for (const auto& entry : aa.impl().constraints())
            for (const AliasTypePtr& right : entry.second)
                EXPECT_FALSE(right->isBottom());
    }
}

TEST_F(AliasText, AStoreThroughALoadedPointerFailsTheRunAndInstallsNoStrategy) {
    parse("scope s {\n"
          "  fcn ok(out r: int32) { local x: int32; local p: ptr<int32>; p = &x; r = *p; }\n"
          "  fcn bad(in ppp: ptr<ptr<ptr<int32>>>, in p: ptr<int32>) { **ppp = p; }\n"
          "}\n");
    AliasAnalysis aa(fScope);
    EXPECT_FALSE(
        aa.doit(AliasAnalysis::ConnectUnknowns, AliasAnalysis::Andersen, AliasAnalysis::DumpDot, "never_"));
    EXPECT_FALSE(aa.impl().strategy());
    EXPECT_TRUE(aa.impl().pointsToTable().empty());
    // The function before the failing one was gathered and recorded; the failing one was not.
    EXPECT_TRUE(aa.getAnalyzedFcns()->contains(fcn("ok")));
    EXPECT_FALSE(aa.getAnalyzedFcns()->contains(fcn("bad")));
    EXPECT_FALSE(std::filesystem::exists(DotDumper::dotFileName("never_", "andersen.dot")));
    // Without a solved strategy the queries answer "maybe".
    EXPECT_TRUE(aa.areAliases(var("p", fcn("ok")), var("x", fcn("ok"))));
}

TEST_F(AliasText, InclusionRunFillsThePointsToTableAndAnswersQueries) {
    parse(kProgram);
    Fcn* f = fcn("f");
    AliasAnalysis aa(fScope);
    ASSERT_TRUE(
        aa.doit(AliasAnalysis::ConnectUnknowns, AliasAnalysis::Andersen, AliasAnalysis::NoDebugInfo, ""));
    EXPECT_EQ(aa.impl().mode(), 0);
    EXPECT_EQ(aa.getAnalyzedFcns()->get(f), f->cfg()->modCount());
    std::vector<std::string> table = rendered(aa.impl().pointsToTable());
    EXPECT_EQ(table, (std::vector<std::string>{"p <- x", "q <- x"}));
    Var* p = var("p", f);
    Var* q = var("q", f);
    Var* x = var("x", f);
    EXPECT_TRUE(aa.areAliases(p, q));
    EXPECT_TRUE(aa.isPointingTo(q, x));
    EXPECT_FALSE(aa.isPointingTo(x, q));
    EXPECT_TRUE(aa.hasAlias(p));
    // Expression operands: the assignment q = p has &q on the left and p's value on the right.
    Expr* qAddr = assignSide(f, 1, 0);
    Expr* pValue = assignSide(f, 1, 1);
    const AliasType::UnknownSet before = aa.impl().unknownKinds();
    EXPECT_TRUE(aa.isPointingTo(qAddr, x));
    EXPECT_TRUE(aa.areAliases(qAddr, p));
    EXPECT_TRUE(aa.areAliases(p, qAddr));
    EXPECT_FALSE(aa.areAliases(pValue, qAddr)); // the value of p is a deref type: no node of its own
    EXPECT_TRUE(aa.isPointingTo(p, Expr::cast(assignSide(f, 0, 1))));
    // A query on an expression that falls back to a catch-all records nothing.
    EXPECT_FALSE(aa.hasAlias(Expr::cast(assignSide(fcn("g"), 0, 1))));
    EXPECT_EQ(aa.impl().unknownKinds(), before);
}

TEST_F(AliasText, DestroyingTheAnalysisCompactsTheGraphs) {
    parse(kProgram);
    for (bool run : {false, true}) {
        SCOPED_TRACE(run);
        Cfg* cfg = fcn("g")->cfg();
        Node* dead = cfg->create<ConstExpr>(CORE_CONST);
        dead->markForDeletion();
        auto count = [&] {
            int n = 0;
            for (Node* node = cfg->firstNode(); node; node = node->next())
                ++n;
            return n;
        };
        const int withDead = count();
        {
            AliasAnalysis aa(fScope);
            if (run)
                aa.doit(AliasAnalysis::KeepUnknownsApart, AliasAnalysis::Andersen, AliasAnalysis::NoDebugInfo,
                        "");
            EXPECT_EQ(count(), withDead);
        }
        EXPECT_EQ(count(), withDead - 1);
    }
}

TEST_F(AliasText, FlagsChooseTheTypeManagerSettings) {
    parse(kProgram);
    KqSwitch& precise = kq::switchByKey("AAPreciseVars");
    KqSwitch& safe = kq::switchByKey("AASafeVars");
    struct Case {
        int precise, safe;
        std::uint32_t collapse, unsafe;
    };
    const Case cases[] = {{1, 0, 0, 1}, {0, 0, 1, 1}, {2, 1, 1, 0}, {1, 1, 0, 0}};
    for (const Case& c : cases) {
        kq::ScopedValue p(precise, c.precise);
        kq::ScopedValue s(safe, c.safe);
        const std::uint64_t reads = precise.useCount() + safe.useCount();
        AliasAnalysis aa(fScope);
        EXPECT_EQ(precise.useCount() + safe.useCount(), reads + 2);
        EXPECT_EQ(aa.typeManager()->collapseAggregates(), c.collapse);
        EXPECT_EQ(aa.typeManager()->unsafeVars(), c.unsafe);
    }
    EXPECT_EQ(precise.peekValue(), 1);
    EXPECT_EQ(safe.peekValue(), 0);
    // A given manager is shared, and no flag is read.
    boost::shared_ptr<AliasTypeManager> mine(new AliasTypeManager(1, 0));
    const std::uint64_t reads = precise.useCount() + safe.useCount();
    AliasAnalysis aa(fScope, mine);
    EXPECT_EQ(precise.useCount() + safe.useCount(), reads);
    EXPECT_EQ(aa.typeManager(), mine);
    // One owner per analysis.
    static_assert(!std::is_copy_constructible_v<AliasAnalysis>);
    static_assert(!std::is_copy_assignable_v<AliasAnalysis>);
}

TEST_F(AliasText, DotFilesGoWhereTheCallerOrTheDebugLogSays) {
    parse(kProgram);
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("krav_aa_dot_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "log");
    auto lines = [](const fs::path& aFile) {
        std::ifstream in(aFile);
        std::vector<std::string> out;
        for (std::string l; std::getline(in, l);)
            out.push_back(l);
        return out;
    };
    {
        AliasAnalysis aa(fScope);
        ASSERT_TRUE(aa.doit(AliasAnalysis::KeepUnknownsApart, AliasAnalysis::Andersen, AliasAnalysis::DumpDot,
                            (dir / "run..1_").string()));
        const std::vector<std::string> text = lines(dir / "run__1_andersen.dot");
        ASSERT_GE(text.size(), 2u);
        EXPECT_EQ(text.front(), "digraph G {");
        EXPECT_EQ(text.back(), "}");
        // Node blocks of five lines for every node, then one edge per points-to fact.
        const std::size_t nodes = aa.impl().strategy()->getNodes().size();
        std::size_t edges = 0;
        for (const auto& entry : aa.impl().strategy()->getNodes())
            edges += static_cast<PointsToNodeAndersen*>(entry.second.get())->numPointees();
        EXPECT_EQ(text.size(), 2 + 5 * nodes + edges);
        EXPECT_EQ(text[2], "color=lightblue,");
        EXPECT_EQ(text[3], "style=filled,");
        const AliasTypePtr p = aa.typeManager()->getAliasType(var("p", fcn("f")));
        const AliasTypePtr x = aa.typeManager()->getAliasType(var("x", fcn("f")));
        const std::string edge = "\"" + p->getLabel() + "\" ->\"" + x->getLabel() + "\";";
        EXPECT_NE(std::find(text.begin(), text.end(), edge), text.end());
        EXPECT_NE(std::find(text.begin(), text.end(), "label = \"p\""), text.end());
    }
    {
        kqsv::debug::DebugLog& log = kqsv::debug::DebugLog::instance();
        const std::string saved = log.state() ? log.logDirectory() : std::string();
        log.setLogDirectory((dir / "log").string());
        AliasAnalysis aa(fScope);
        ASSERT_TRUE(aa.doit(AliasAnalysis::KeepUnknownsApart, AliasAnalysis::Andersen, AliasAnalysis::DumpDot,
                            "a..b"));
        log.setLogDirectory(saved);
        EXPECT_TRUE(fs::exists(dir / "log" / "a__bandersen.dot"));
    }
    {
        // A directory that is not there: the dump is skipped, and said so.
        AliasAnalysis aa(fScope);
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(aa.doit(AliasAnalysis::KeepUnknownsApart, AliasAnalysis::Andersen, AliasAnalysis::DumpDot,
                            (dir / "missing" / "x_").string()));
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(
            err.find("open failed on " + (dir / "missing" / "x_andersen.dot").string() + "; dump skipped"),
            std::string::npos)
            << err;
    }
    fs::remove_all(dir);
}

} // namespace
