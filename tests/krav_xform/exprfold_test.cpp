// Expression folding through its entries: the pass count (none is copy propagation alone, a pass runs
// only after one that changed something), the sets and predicates of the caller, calls that take a
// variable by address with and without mod-ref records, the reasons recorded on uses, the hook read by
// every affordability test, the transforms' members; and the predicates the heuristic stands on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "kq/registry.hpp"
#include "krav_xform/analysis/alias.hpp"
#include "krav_xform/core_interp/cgi_interp.hpp"
#include "krav_xform/dom_core/analysis/analysismanager.hpp"
#include "krav_xform/dom_core/analysis/modref/modrefmanager.hpp"
#include "krav_xform/dom_core/optimization/cg_copy_propagation.hpp"
#include "krav_xform/dom_core/optimization/cg_dead_code_elimination.hpp"
#include "krav_xform/dom_core/optimization/cg_expression_folding.hpp"
#include "krav_xform/dom_core/optimization/disablefoldtag.hpp"
#include "krav_xform/dom_core/service/service.hpp"
#include "krav_xform/dom_core/service/transformtracetag.hpp"
#include "krav_xform/featureflags.hpp"
#include "krav_xform/testing/tyxotester.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctevent.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/ptrset.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/cfg/pst.hpp"
#include "voxr/fcn/effects.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/type/type.hpp"
#include "voxr/var/var.hpp"

#include "stmtlines.hpp"

namespace {

using namespace CG;

using stmtlines::statements;

using Lines = std::vector<std::string>;

// Every reason recorded on an occurrence of aVar still in the graph, in node order.
Lines reasons(Fcn* aFcn, const char* aVar) {
    Lines out;
    for (Node* n = aFcn->cfg()->firstNode(); n; n = n->next()) {
        const VarExpr* v = VarExpr::cast(n);
        const ExpressionFoldingTraceTag* tag = ExpressionFoldingTraceTag::getTagIfReg(n);
        if (v && tag && v->var() && v->var()->name() && std::string(v->var()->name()) == aVar)
            out.insert(out.end(), tag->messages().begin(), tag->messages().end());
    }
    return out;
}

bool holds(const Lines& aLines, const std::string& aLine) {
    return std::find(aLines.begin(), aLines.end(), aLine) != aLines.end();
}

// The chains and the alias result a later request gets for aFcn are those of a new build.
void expectChainsAsBuilt(Fcn* aFcn, const UseDef& aLater, const UseDefParams& aParams, ManagedCGPool& aPool) {
    UseDef fresh(aFcn, Ref<UseDefParams>(aPool, new (aPool.pool()) UseDefParams(aParams)));
    fresh.doit();
    // Compared as sets of nodes (a list kept over edits need not be in a build's order); the nodes of the
    // kept lists are not read, as one that went would be freed.
    auto sorted = [](UseDef::NodeIterator aIt) {
        std::vector<Node*> out;
        for (; aIt.hasCurrent(); aIt.advance())
            out.push_back(aIt.current());
        std::sort(out.begin(), out.end());
        return out;
    };
    int reads = 0;
    for (Node* n = aFcn->cfg()->firstNode(); n; n = n->next()) {
        EXPECT_EQ(sorted(aLater.defs(n)), sorted(fresh.defs(n))) << "defs of a " << opName(n->op());
        EXPECT_EQ(sorted(aLater.uses(n)), sorted(fresh.uses(n))) << "uses of a " << opName(n->op());
        if (VarExpr* v = VarExpr::cast(n)) {
            EXPECT_EQ(aLater.analyzed(v->var()), fresh.analyzed(v->var())) << v->var()->name();
            reads += fresh.defs(n).hasCurrent() ? 1 : 0;
        }
    }
    EXPECT_GT(reads, 0);
    Ref<Alias> alias = analysis::AnalysisManager::getAlias(aFcn, aPool, Alias::DefaultOptions);
    Alias freshAlias(aPool, aFcn, Alias::DefaultOptions);
    ASSERT_FALSE(alias.isNull());
    for (Node* n = aFcn->cfg()->firstNode(); n; n = n->next()) {
        if (VarExpr* v = VarExpr::cast(n)) {
            EXPECT_EQ(alias->mayBeAliased(v->var()), freshAlias.mayBeAliased(v->var())) << v->var()->name();
        }
    }
}

const char* const kProgram = R"(scope p {
  global g: int32;
  fcn keeps(in a: ptr<int32> [readonly], out r: int32) {
    r = *a + 1;
  }
  fcn writes(in a: ptr<int32> [readonly], out r: int32) {
    g = *a;
    r = 0;
  }
  fcn copies(in y: int32, out r: int32) {
    local x: int32;
    local z: int32;
    x = y;
    z = x + 1;
    r = z;
  }
  fcn product(in x: int32, in z: int32, out y: int32) {
    local t: int32;
    t = x * z;
    y = t + t;
  }
  fcn twice(in x: int32, out y: int32) {
    local t: int32;
    t = x + 3;
    y = t + t;
  }
  fcn chain(in x: int32, out y: int32) {
    local t: int32;
    local u: int32;
    t = x + 3;
    u = t + 5;
    y = u + 1;
  }
  fcn byref(in x: int32, out y: int32, out z: int32) {
    local t: int32;
    local u: int32;
    t = x;
    u = x;
    y = keeps(&t);
    z = writes(&u);
  }
  fcn inloop(in x: int32, out y: int32) {
    local t: int32;
    local i: int32;
    t = x + 1;
    y = 0;
    for (i = 0 : 1 : 9) {
      y = y + t;
    }
  }
  fcn body(in x: int32, out y: int32) {
    local t: int32;
    local i: int32;
    y = 0;
    for (i = 0 : 1 : 9) {
      t = y + 1;
      y = t;
    }
  }
})";

struct ExprFold : ::testing::Test {
    CG_Ctx* ctx = cg_ctx_create();
    tyxoTest::IrScope s = tyxoTest::TextScope::parse(ctx, kProgram);
    ManagedCGPool pool{ctx};
    ~ExprFold() override {
        destroyModRefManager(ctx);
        if (ExpressionFoldingTraceTag::categoryIsRegistered(ctx))
            ExpressionFoldingTraceTag::unregisterCategory(ctx);
    }
    Fcn* fcn(const char* aName) { return s.findFcn(aName); }
    Var* local(Fcn* aFcn, const char* aName) { return cg_var(aFcn->localScope()->findByName(aName)); }
    void traceOn() { ExpressionFoldingTraceTag::registerCategory(ctx); }
    int fold(Fcn* aFcn, int aPasses, bool aMulti = true, PtrSet* aAlways = nullptr, PtrSet* aNever = nullptr,
             transform::ExpressionFoldingPredicate* aPredicate = nullptr) {
        return cg_general_expression_folding(aFcn, aPredicate, aAlways, aNever, aNever, aPasses, nullptr, aMulti);
    }
};

// No pass: only the copies are propagated, and nothing counts.
TEST_F(ExprFold, NoPassIsCopyPropagationOnly) {
    Fcn* f = fcn("copies");
    EXPECT_EQ(fold(f, 0), 0);
    EXPECT_EQ(statements(f), (Lines{"x = y;", "z = y + 1;", "r = z;"}));
    EXPECT_GT(fold(f, 1), 0);
    EXPECT_EQ(statements(f), (Lines{"r = y + 1;"}));
}

// A second pass runs only after a first that folded or removed something: its reasons carry its index.
TEST_F(ExprFold, ASecondPassFollowsOnlyAChange) {
    traceOn();
    Fcn* still = fcn("product");
    EXPECT_EQ(fold(still, 5), 0);
    EXPECT_EQ(reasons(still, "t"), (Lines{"0: Folding to here is not desirable according to heuristic",
                                         "0: Folding to here is not desirable according to heuristic"}));
    // Pass 0 folds the sum into the loop, pass 1 finds nothing more to do and ends the run.
    Fcn* moving = fcn("inloop");
    EXPECT_GT(fold(moving, 5), 0);
    const Lines y = reasons(moving, "y");
    EXPECT_TRUE(holds(y, "0: Unable to fold here because multiple defs reach this use"));
    EXPECT_TRUE(holds(y, "1: Unable to fold here because multiple defs reach this use"));
    EXPECT_FALSE(holds(y, "2: Unable to fold here because multiple defs reach this use"));
}

// Several uses: a cheap sum is copied only while folding multiple uses is allowed; the members of the
// always-fold set are folded whatever it costs.
TEST_F(ExprFold, MultiUseAndTheAlwaysFoldSet) {
    traceOn();
    Fcn* single = fcn("twice");
    EXPECT_EQ(fold(single, 5, false), 0);
    EXPECT_TRUE(holds(reasons(single, "t"), "0: Folding to here is not desirable because heuristic mode is SINGLE_USE_ONLY"));
    EXPECT_GT(fold(single, 5, true), 0);
    EXPECT_EQ(statements(single), (Lines{"y = x + 3 + (x + 3);"}));

    Fcn* product = fcn("product");
    PtrSet* always = cg_set_create(pool);
    for (Node* n = product->cfg()->firstNode(); n; n = n->next())
        if (AssignExpr::isa(n) && n->inData(1) && n->inData(1)->op() == CORE_MUL)
            cg_set_insert(always, n);
    ASSERT_FALSE(cg_set_is_empty(always));
    EXPECT_GT(fold(product, 5, true, always), 0);
    EXPECT_EQ(statements(product), (Lines{"y = x * z + x * z;"}));
}

// Never-fold variables keep their reads; a duplication predicate can refuse the variables of a copy.
TEST_F(ExprFold, CallerSetsAndPredicates) {
    traceOn();
    Fcn* f = fcn("chain");
    PtrSet* never = cg_set_create(pool);
    cg_set_insert(never, local(f, "u"));
    fold(f, 5, true, nullptr, never);
    EXPECT_EQ(statements(f), (Lines{"u = x + 3 + 5;", "y = u + 1;"}));
    EXPECT_TRUE(holds(reasons(f, "u"),
                      "0: Caller forbids folding into this use because it is a \"never fold var\""));

    struct NoX : transform::ExpressionFoldingPredicate {
        bool isDuplicationOfVarExprAffordable(const VarExpr* aExpr) const override {
            return !aExpr->var() || std::string(aExpr->var()->name()) != "x";
        }
    } noX;
    transform::ExpressionFoldingPredicate plain;
    EXPECT_TRUE(plain.isDuplicationOfVarExprAffordable(nullptr));
    Fcn* t = fcn("twice");
    fold(t, 5, true, nullptr, nullptr, &noX);
    EXPECT_EQ(statements(t), (Lines{"t = x + 3;", "y = t + t;"}));
}

// With mod-ref records, a variable passed by address to a callee that writes globals keeps its
// variable; one that only reads through it gets the copy's source instead.
TEST_F(ExprFold, PassByReferenceToACalleeThatWritesGlobals) {
    createModRefManager(ctx);
    traceOn();
    Fcn* f = fcn("byref");
    fold(f, 5);
    EXPECT_EQ(statements(f), (Lines{"u = x;", "y = keeps(&x);", "z = writes(&u);"}));
    EXPECT_TRUE(holds(reasons(f, "u"), "0: Expr is consumed by pass-by-ref arg and writtenGlobal call"));
}

// Without them, a callee whose effects are not known may change state: nothing is folded into its call.
TEST_F(ExprFold, PassByReferenceWithoutModRefRecords) {
    traceOn();
    Fcn* f = fcn("byref");
    fold(f, 5);
    EXPECT_EQ(statements(f), (Lines{"t = x;", "u = x;", "y = keeps(&t);", "z = writes(&u);"}));
    EXPECT_TRUE(holds(reasons(f, "t"), "0: Folding target has side-effects"));
}

// The reason on a use that is folded goes with it: the walk alone shows it.
TEST_F(ExprFold, TheWalkRecordsWhyItFolds) {
    traceOn();
    Fcn* f = fcn("body");
    ExpressionFolding folder(f, 0);
    ASSERT_TRUE(folder.walk());
    EXPECT_EQ(folder.numDeferredFolds(), 1);
    EXPECT_TRUE(holds(reasons(f, "t"), "0: Folding to here is desirable because reaching def will not be duplicated"));
    EXPECT_EQ(folder.applyDeferredFolds(), 1);
    f->cfg()->makeCompact();
    EXPECT_EQ(statements(f), (Lines{"y = 0;", "for (i = 0 : 1 : 9) {", "t = y + 1;", "y = y + 1;"}));
}

// After a pass that folds, the chains and the region tree a later request gets under the run's manager
// are those of the graph as it is then, whether they were carried over from before the folds or built
// again.
TEST_F(ExprFold, ChainsAfterThePassAreTheGraphs) {
    for (const char* name : {"chain", "twice", "inloop", "body", "copies", "byref", "product"}) {
        SCOPED_TRACE(name);
        Fcn* f = fcn(name);
        analysis::AnalysisManager manager(ctx);
        manager.fcnBegin(f);

        int folds = 0;
        {
            ExpressionFolding folder(f, 0);
            folds = folder.run(nullptr, nullptr, nullptr, nullptr);
        }
        UseDefParams params(UseDefParams::UseDefChains, UseDefParams::AccessPathMode, 1024, false);
        Ref<UseDef> kept = analysis::AnalysisManager::getUseDef(f, pool, params);
        UseDef fresh(f, Ref<UseDefParams>(pool, new (pool.pool()) UseDefParams(params)));
        fresh.doit();
        ASSERT_FALSE(kept.isNull());
        EXPECT_NE(kept.get(), &fresh);
        int uses = 0;
        for (Node* n = f->cfg()->firstNode(); n; n = n->next()) {
            std::vector<Node*> a, b;
            for (UseDef::NodeIterator it = kept->defs(n); it.hasCurrent(); it.advance())
                a.push_back(it.current());
            for (UseDef::NodeIterator it = fresh.defs(n); it.hasCurrent(); it.advance())
                b.push_back(it.current());
            std::sort(a.begin(), a.end());
            std::sort(b.begin(), b.end());
            EXPECT_EQ(a, b) << "defs of a " << opName(n->op());
            uses += VarExpr::isa(n) && !b.empty() ? 1 : 0;
        }
        EXPECT_GT(uses, 0);
        if (std::string(name) == "chain") {
            EXPECT_GT(folds, 0);
        }
        // So is the region tree: every statement in a region at the depth a new tree gives it.
        Ref<Pst> tree = analysis::AnalysisManager::getPst(f, pool, Pst::PST_MAXIMAL_BLOCKS);
        Pst freshTree(f, pool, Pst::PST_MAXIMAL_BLOCKS);
        ASSERT_FALSE(tree.isNull());
        for (Node* n = f->cfg()->firstNode(); n; n = n->next()) {
            if (!n->isStmt())
                continue;
            ASSERT_NE(freshTree.enclosingRegion(n), nullptr);
            ASSERT_NE(tree->enclosingRegion(n), nullptr) << opName(n->op());
            EXPECT_EQ(Pst::getTreeDepth(tree->enclosingRegion(n)), Pst::getTreeDepth(freshTree.enclosingRegion(n)));
        }
        manager.fcnEnd(f);
    }
}

// The dead code elimination between the passes hands the next pass the chains it was given, with what
// it took away out of them, where its removals leave them those of a new build: dead statements,
// regions and loops, a call taken out of a dead assignment. It builds them again where a removal may
// change which variables are analysed (the last place a variable's address was taken goes) or an input
// is split. Either way, a later request gets the chains and the alias result of the graph as it is then.
TEST_F(ExprFold, ChainsAfterTheDeadCodeEliminationAreTheGraphs) {
    const char* const program = R"(scope d {
  global g: int32;
  fcn side(in a: int32, out r: int32) {
    g = a;
    r = a;
  }
  fcn deadstmts(in x: int32, out y: int32) {
    local u: int32;
    local v: int32;
    u = x;
    v = u + 1;
    u = x + 2;
    v = x * 3;
    y = u + v;
  }
  fcn deadif(in x: int32, out y: int32) {
    local t: int32;
    t = x;
    if (x > 0) {
      t = x + 1;
    } else {
      t = x - 1;
    }
    t = 7;
    y = t + x;
  }
  fcn deadloop(in x: int32, out y: int32) {
    local t: int32;
    local i: int32;
    t = x;
    for (i = 0 : 1 : 9) {
      t = t + i;
    }
    y = x + 1;
  }
  fcn rescued(in x: int32, out y: int32) {
    local t: int32;
    local u: int32;
    u = x + 1;
    t = side(u) + 1;
    y = u;
  }
  fcn addressed(in x: int32, out y: int32) {
    local t: int32;
    local p: ptr<int32>;
    t = x;
    p = &t;
    t = t + 1;
    y = t;
  }
  fcn unread(in a: int32, in b: int32, out y: int32) {
    local t: int32;
    t = 5;
    t = b;
    a = b + 1;
    y = a + t;
  }
})";
    struct Case {
        const char* fcn;
        bool kept;
    };
    // A graph compact as parsed (and as a folding pass leaves it): the compaction then frees what the
    // removals cut off without deciding every node, and the chains lose it by the same list. And one
    // edited since (its form set again), which the whole compaction takes.
    for (bool compact : {true, false})
    for (const Case& c : {Case{"deadstmts", true}, Case{"deadif", true}, Case{"deadloop", true},
                          Case{"rescued", true}, Case{"addressed", false}, Case{"unread", false}}) {
        SCOPED_TRACE(std::string(c.fcn) + (compact ? " compact" : ""));
        tyxoTest::IrScope d = tyxoTest::TextScope::parse(ctx, program);
        Fcn* f = d.findFcn(c.fcn);
        ASSERT_NE(f, nullptr);
        if (!compact)
            f->cfg()->markChained(f->cfg()->isChained());
        ASSERT_EQ(f->cfg()->compactionMark() != Cfg::kNoCompactionMark, compact);
        analysis::AnalysisManager manager(ctx);
        manager.fcnBegin(f);
        // What a folding pass leaves for the elimination: chains both ways.
        UseDefParams params(UseDefParams::UseDefAndDefUseChains, UseDefParams::AccessPathMode, 1024, false);
        ASSERT_FALSE(analysis::AnalysisManager::getUseDef(f, pool, params).isNull());
        // And the region tree the pass asked for, which follows the removal of plain statements.
        ASSERT_FALSE(analysis::AnalysisManager::getPst(f, pool, Pst::PST_MAXIMAL_BLOCKS).isNull());
        EXPECT_GT(cg_dead_code_elimination_keeping_chains(f, true, 1024, nullptr), 0);
        {
            Ref<Pst> tree = analysis::AnalysisManager::getPst(f, pool, Pst::PST_MAXIMAL_BLOCKS);
            Pst freshTree(f, pool, Pst::PST_MAXIMAL_BLOCKS);
            ASSERT_FALSE(tree.isNull());
            EXPECT_EQ(tree->numRegions(), freshTree.numRegions());
            for (Node* n = f->cfg()->firstNode(); n; n = n->next())
                if (n->isStmt()) {
                    ASSERT_NE(tree->enclosingRegion(n), nullptr) << opName(n->op());
                    EXPECT_EQ(tree->enclosingRegion(n)->kind(), freshTree.enclosingRegion(n)->kind());
                    EXPECT_EQ(tree->enclosingRegion(n)->exitStmt(), freshTree.enclosingRegion(n)->exitStmt());
                    EXPECT_EQ(Pst::getTreeDepth(tree->enclosingRegion(n)),
                              Pst::getTreeDepth(freshTree.enclosingRegion(n)));
                }
        }
        // What the removals cut off went with the compaction, and nothing else is left to free.
        EXPECT_FALSE(f->cfg()->hasGarbage());
        const std::uint64_t hits = manager.cacheHits();
        Ref<UseDef> later = analysis::AnalysisManager::getUseDef(f, pool, params);
        ASSERT_FALSE(later.isNull());
        EXPECT_EQ(manager.cacheHits() == hits + 1, c.kept);
        // The alias result a later request gets is that of the graph as it is, carried or not.
        expectChainsAsBuilt(f, *later, params, pool);
        manager.fcnEnd(f);
    }
}

// The elimination after a folding pass, on a graph the run before left with nothing dead, decides from
// the definitions whose reads the folds replaced: a definition that lost its last read goes, and so does
// what only it read. Where a branch or a loop may lose what depended on it, or a call would go, it runs
// whole. Either way the result is the whole run's on the same graph.
TEST_F(ExprFold, EliminationAfterFoldsIsTheWholeRuns) {
    const char* const program = R"(scope a {
  fcn pure(in a: int32, out r: int32) {
    r = a + 1;
  }
  fcn chain(in x: int32, out y: int32) {
    local a: int32;
    local b: int32;
    local c: int32;
    a = x + 1;
    b = a * 2;
    c = b - 3;
    y = x;
  }
  fcn shared(in x: int32, out y: int32) {
    local a: int32;
    local b: int32;
    a = x + 1;
    b = a * 2;
    y = a;
  }
  fcn arm(in x: int32, out y: int32) {
    local t: int32;
    y = x;
    if (x > 0) {
      t = x + 1;
    }
  }
  fcn body(in x: int32, out y: int32) {
    local t: int32;
    local i: int32;
    y = x;
    for (i = 0 : 1 : 9) {
      t = x + i;
    }
  }
  global g: int32;
  fcn cycle(in x: int32, out y: int32) {
    local a: int32;
    local b: int32;
    local c: int32;
    local i: int32;
    b = 0;
    for (i = 0 : 1 : 9) {
      a = b + 1;
      b = a * 2;
      g = i;
    }
    c = b;
    y = x;
  }
  fcn calls(in x: int32, out y: int32) {
    local t: int32;
    t = pure(x);
    y = x;
  }
  fcn effect(in a: int32, out r: int32) {
    g = a;
    r = a;
  }
  fcn gap(in x: int32, out y: int32) {
    local t: int32;
    local c: int32;
    y = x;
    if (x > 0) {
      y = 1;
    }
    t = x + 1;
    c = t;
    if (x > 2) {
      y = 2;
    }
  }
  fcn inner(in x: int32, out y: int32) {
    local t: int32;
    local c: int32;
    y = x;
    if (x > 0) {
      t = x + 1;
      c = t;
    } else {
      y = 3;
    }
  }
  fcn held(in x: int32, out y: int32) {
    local t: int32;
    local c: int32;
    local u: int32;
    t = x + 1;
    u = effect(t) + 1;
    c = t;
    y = u;
  }
  fcn paths(in x: int32, out y: int32) {
    local a: int32;
    local t: int32;
    local u: int32;
    a = x + 1;
    t = a + 2;
    u = a * 3;
    y = u;
  }
})";
    struct Case {
        const char* fcn;
        const char* folded; // the variable whose definition lost its read
        Lines after;
        const char* askedFirst = nullptr; // a definition asked about before it
    };
    const Case cases[] = {
        {"chain", "c", {"y = x;"}},           // c, then b, then a
        {"shared", "b", {"a = x + 1;", "y = a;"}}, // a keeps its other read
        // a and b read each other around the loop: nothing else reads them once c went
        {"cycle", "c", {"global g: int32;", "for (i = 0 : 1 : 9) {", "g = i;", "y = x;"}},
        {"arm", "t", {"y = x;"}},             // the branch goes too: the whole run
        {"body", "t", {"y = x;"}},            // so does the loop
        {"calls", "t", {"pure(x);", "y = x;"}}, // the call stays on its own: the whole run
        // A block between two ifs, on every way through, may be emptied; one in an arm whose branch
        // may go may not (the whole run)
        {"gap", "c", {"y = x;", "if (x > 0) {", "y = 1;", "if (x > 2) {", "y = 2;"}},
        {"inner", "c", {"y = x;", "if (x > 0) {", "} else {", "y = 3;"}},
        // t stays for the call that writes g, deeper in a statement
        {"held", "c", {"t = x + 1;", "u = effect(t) + 1;", "y = u;"}},
        // a is found live through u, not through t, which the walk from a met first: t still goes
        {"paths", "t", {"a = x + 1;", "u = a * 3;", "y = u;"}, "a"},
    };
    auto definitionOf = [](Fcn* aFcn, const char* aVar) -> Node* {
        for (Node* n = aFcn->cfg()->firstNode(); n; n = n->next())
            if (AssignExpr* a = AssignExpr::cast(n))
                if (VarExpr* v = VarExpr::cast(a->inData(0)); v && std::string(v->var()->name()) == aVar)
                    return a->rootStmt();
        return nullptr;
    };
    // The region tree a folding pass leaves at hand tells which blocks depend on no branch.
    for (const Case& c : cases) {
        for (const bool tree : {false, true}) {
            SCOPED_TRACE(std::string(c.fcn) + (tree ? ", a region tree at hand" : ""));
            tyxoTest::IrScope a = tyxoTest::TextScope::parse(ctx, program);
            tyxoTest::IrScope whole = tyxoTest::TextScope::parse(ctx, program);
            Fcn* f = a.findFcn(c.fcn);
            Fcn* w = whole.findFcn(c.fcn);
            ASSERT_NE(f, nullptr);
            Node* def = definitionOf(f, c.folded);
            ASSERT_NE(def, nullptr);
            int removed = 0;
            {
                analysis::AnalysisManager manager(ctx);
                manager.fcnBegin(f);
                // The chains a folding pass leaves: both ways.
                UseDefParams params(UseDefParams::UseDefAndDefUseChains, UseDefParams::AccessPathMode, 1024, false);
                ASSERT_FALSE(analysis::AnalysisManager::getUseDef(f, pool, params).isNull());
                if (tree)
                    ASSERT_FALSE(analysis::AnalysisManager::getPst(f, pool, Pst::PST_MAXIMAL_BLOCKS).isNull());
                CountedLoopEnds ends;
                ends.fSettled = true;
                std::vector<Node*> folded{def};
                // The last is asked about first.
                if (c.askedFirst)
                    folded.push_back(definitionOf(f, c.askedFirst));
                removed = cg_dead_code_elimination_after_folds(f, true, 1024, nullptr, &ends, folded);
                manager.fcnEnd(f);
            }
            int wholeRemoved = 0;
            {
                analysis::AnalysisManager manager(ctx);
                manager.fcnBegin(w);
                wholeRemoved = cg_dead_code_elimination_keeping_chains(w, true, 1024, nullptr);
                manager.fcnEnd(w);
            }
            EXPECT_EQ(statements(f), c.after);
            EXPECT_EQ(statements(f), statements(w));
            EXPECT_EQ(removed, wholeRemoved);
            EXPECT_FALSE(f->cfg()->hasGarbage());
        }
    }
}

// A dead code elimination run of its own notes, with a manager that keeps results over passes, that it
// left nothing dead; the folding after it then decides its first elimination from what the copy
// propagation and the first pass took reads from. The result is that of the whole runs; an edit in
// between (here one that leaves a definition without its read) makes the note stale; a copy propagated
// into a call by address leaves the first elimination to the whole run.
// Copies the folding's copy propagation replaces, then folds.
const char* const kCopiesFcn = R"(  fcn copies(in x: int32, out y: int32) {
    local t: int32;
    local u: int32;
    local v: int32;
    t = x;
    u = t + 2;
    v = u;
    y = v + t;
  }
)";

TEST_F(ExprFold, FirstEliminationAfterASettledRunIsTheWholeRuns) {
    const std::string program = std::string(R"(scope s {
  fcn keeps(in a: ptr<int32> [readonly], out r: int32) {
    r = *a + 1;
  }
)") + kCopiesFcn + R"(  fcn folds(in x: int32, out y: int32) {
    local t: int32;
    local u: int32;
    local w: int32;
    t = x + 3;
    u = t + 5;
    w = x - 1;
    y = u + w;
  }
  fcn edited(in x: int32, out y: int32) {
    local t: int32;
    local c: int32;
    c = x - 2;
    t = x + 1;
    y = t + c;
  }
  fcn byref(in x: int32, out y: int32) {
    local t: int32;
    local u: int32;
    t = x;
    u = 4;
    u = 5;
    y = keeps(&t) + u;
  }
})";
    // Between the two passes: the read of c in y = t + c becomes a constant, c = x - 2 loses its read.
    auto dropReadOfC = [](Fcn* aFcn) {
        for (Node* n = aFcn->cfg()->firstNode(); n; n = n->next()) {
            VarExpr* v = VarExpr::cast(n);
            if (!v || n->markedForDeletion() || std::string(v->var()->name()) != "c" || !DerefExpr::isa(n->outData()))
                continue;
            Node* read = n->outData();
            Node* add = read->outData();
            const int slot = read->outDataDstIndex();
            Node* one = nullptr;
            for (Node* k = aFcn->cfg()->firstNode(); k && !one; k = k->next())
                if (ConstExpr::isa(k) && !k->markedForDeletion())
                    one = k;
            add->setInData(slot, Expr::cast(one)->clone());
            NodeTools::markForDeletionRecursively(read);
            return;
        }
        FAIL() << "no read of c";
    };
    struct Case {
        const char* fcn;
        bool edit;
        bool noted; // the note holds when the folding starts
    };
    const Case cases[] = {{"copies", false, true}, {"folds", false, true}, {"edited", true, false},
                          {"byref", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fcn);
        Lines got[2];
        int removed[2] = {0, 0};
        for (const bool keeps : {true, false}) {
            tyxoTest::IrScope s = tyxoTest::TextScope::parse(ctx, program);
            Fcn* f = s.findFcn(c.fcn);
            ASSERT_NE(f, nullptr);
            analysis::AnalysisManager manager(ctx);
            manager.setTakesHandOvers(keeps);
            manager.fcnBegin(f);
            cg_dead_code_elimination(f, true, 1024, nullptr, nullptr);
            manager.fcnEnd(f);
            if (c.edit)
                dropReadOfC(f);
            EXPECT_EQ(cg_dead_code_elimination_left_settled(f, true, 1024, nullptr), keeps && c.noted);
            manager.fcnBegin(f);
            removed[keeps] = cg_general_expression_folding(f, nullptr, nullptr, nullptr, nullptr, 2, nullptr, false);
            manager.fcnEnd(f);
            got[keeps] = statements(f);
            EXPECT_FALSE(f->cfg()->hasGarbage());
        }
        EXPECT_EQ(got[true], got[false]);
        EXPECT_EQ(removed[true], removed[false]);
    }
}

// Chains at hand one way, as the constant folding leaves them (built by whole variable, answering by
// access path where no field is accessed), serve the whole folding after an elimination that left
// nothing dead: the copy propagation takes them completed both ways and every later step takes what the
// one before kept, none builds chains again. The result is that of a run that builds its own.
TEST_F(ExprFold, ChainsAtHandOneWayServeEveryStep) {
    const std::string program = std::string("scope s {\n") + kCopiesFcn + R"(  fcn inloop(in x: int32, in n: int32, out y: int32) {
    local i: int32;
    local t: int32;
    local u: int32;
    y = 0;
    i = 0;
    while (i < n) {
      t = x;
      u = t + i;
      y = y + u;
      i = i + 1;
    }
  }
})";
    CompileTimeEventLog& log = CompileTimeEventLog::instance();
    for (const char* name : {"copies", "inloop"}) {
        SCOPED_TRACE(name);
        Lines got[2];
        for (const bool handed : {true, false}) {
            tyxoTest::IrScope s = tyxoTest::TextScope::parse(ctx, program);
            Fcn* f = s.findFcn(name);
            ASSERT_NE(f, nullptr);
            analysis::AnalysisManager manager(ctx);
            manager.setTakesHandOvers(true);
            manager.fcnBegin(f);
            cg_dead_code_elimination(f, true, 1024, nullptr, nullptr);
            ASSERT_TRUE(cg_dead_code_elimination_left_settled(f, true, 1024, nullptr));
            analysis::AnalysisManager::releaseUseDef(f);
            if (handed) {
                MemPool* keep = manager.pool();
                Ref<UseDef> chains(keep, new (keep) UseDef(f, UseDefParams::UseDefChains, UseDefParams::WholeVarMode));
                chains->doit();
                analysis::AnalysisManager::keepUseDef(
                    f, chains, UseDefParams(UseDefParams::UseDefChains, UseDefParams::AccessPathMode, 1024, false));
            }
            log.reset();
            log.setRecording(true);
            EXPECT_GT(cg_general_expression_folding(f, nullptr, nullptr, nullptr, nullptr, 2, nullptr, false), 0);
            log.setRecording(false);
            if (handed) {
                EXPECT_EQ(log.count(CT_EVENT_USE_DEF), 0);
            }
            manager.fcnEnd(f);
            got[handed] = statements(f);
        }
        EXPECT_EQ(got[true], got[false]);
    }
}

// The copy propagation before the first pass builds the chains that pass asks for where that changes
// none of its decisions (no field is accessed), and hands them on with its replacements in them: a read
// of the source takes the definitions the copy's read of it has. With fields it builds its own kind, and
// the pass builds again. Either way, a later request gets the chains of the graph as it is then.
TEST_F(ExprFold, ChainsAfterTheCopyPropagationAreTheGraphs) {
    const char* const program = R"(scope c {
  fcn straight(in x: int32, out y: int32) {
    local t: int32;
    t = x;
    y = t + 1;
  }
  fcn chained(in x: int32, out y: int32) {
    local t: int32;
    local u: int32;
    t = x;
    u = t;
    y = u + t;
  }
  fcn branches(in x: int32, in c: int32, out y: int32) {
    local t: int32;
    x = x + c;
    t = x;
    if (c > 0) {
      y = t + 1;
    } else {
      y = t - 1;
    }
  }
  fcn loop(in x: int32, out y: int32) {
    local t: int32;
    local s: int32;
    local i: int32;
    s = 0;
    t = x;
    for (i = 0 : 1 : 9) {
      s = s + t;
    }
    y = s + t;
  }
  fcn fields(in x: int32, out y: int32) {
    local t: int32;
    local s: struct S {a: int32, b: int32};
    s = const<struct S {a: int32, b: int32}>(1, 2);
    t = x;
    y = s.a + t;
  }
})";
    tyxoTest::IrScope c = tyxoTest::TextScope::parse(ctx, program);
    struct Case {
        const char* fcn;
        bool kept;
    };
    for (const Case& k : {Case{"straight", true}, Case{"chained", true}, Case{"branches", true},
                          Case{"loop", true}, Case{"fields", false}}) {
        SCOPED_TRACE(k.fcn);
        Fcn* f = c.findFcn(k.fcn);
        ASSERT_NE(f, nullptr);
        analysis::AnalysisManager manager(ctx);
        manager.fcnBegin(f);
        EXPECT_GT(cg_copy_propagation_keeping_chains(f, nullptr, nullptr), 0);
        const std::uint64_t hits = manager.cacheHits();
        UseDefParams params(UseDefParams::UseDefAndDefUseChains, UseDefParams::AccessPathMode, 1024, false);
        Ref<UseDef> later = analysis::AnalysisManager::getUseDef(f, pool, params);
        ASSERT_FALSE(later.isNull());
        EXPECT_EQ(manager.cacheHits() == hits + 1, k.kept);
        expectChainsAsBuilt(f, *later, params, pool);
        manager.fcnEnd(f);
    }
}

// On a graph compact before, a pass frees what its folds let go without a walk of the graph, and the
// copy propagation before the passes the reads it replaced: the reads replaced, the checks taken out of
// the copies and the operands those held. Nothing is left for a compaction to free, and the chains a
// later request gets (carried over the folds, without the reads that went) are the graph's.
TEST_F(ExprFold, FoldsLeaveNothingToFree) {
    const char* const program = R"(scope g {
  fcn plain(in x: int32, out y: int32) {
    local t: int32;
    t = x + 1;
    y = t * 2;
  }
  fcn checked(in x: int32, out y: int32) {
    local t: int32;
    t = CORE_CHECK<int32, lo=0, hi=10>(x + 3) + 1;
    y = t * 2;
  }
  fcn chain(in x: int32, out y: int32) {
    local t: int32;
    local u: int32;
    t = x + 1;
    u = t - 2;
    y = u * 3 + t;
  }
  fcn copied(in x: int32, out y: int32) {
    local t: int32;
    local u: int32;
    t = x;
    u = t;
    y = u * 3 + t;
  }
})";
    tyxoTest::IrScope g = tyxoTest::TextScope::parse(ctx, program);
    struct Case {
        const char* fcn;
        bool copies;
        bool folds;
    };
    for (const Case& c : {Case{"plain", false, true}, Case{"checked", false, true}, Case{"chain", false, true},
                          Case{"copied", true, false}}) {
        SCOPED_TRACE(c.fcn);
        Fcn* f = g.findFcn(c.fcn);
        ASSERT_NE(f, nullptr);
        f->cfg()->makeCompact();
        ASSERT_NE(f->cfg()->compactionMark(), Cfg::kNoCompactionMark);
        analysis::AnalysisManager manager(ctx);
        manager.fcnBegin(f);
        EXPECT_EQ(cg_copy_propagation_keeping_chains(f, nullptr, nullptr) > 0, c.copies);
        EXPECT_FALSE(f->cfg()->hasGarbage()) << tyxoTest::IrFcn(f).tyxo();
        ManagedCGPool sets(ctx);
        ExpressionFolding folder(f, 0);
        EXPECT_EQ(folder.run(nullptr, cg_set_create(sets.pool()), cg_set_create(sets.pool()), nullptr) > 0, c.folds);
        EXPECT_FALSE(f->cfg()->hasGarbage()) << tyxoTest::IrFcn(f).tyxo();
        UseDefParams params(UseDefParams::UseDefAndDefUseChains, UseDefParams::AccessPathMode, 1024, false);
        Ref<UseDef> later = analysis::AnalysisManager::getUseDef(f, pool, params);
        ASSERT_FALSE(later.isNull());
        expectChainsAsBuilt(f, *later, params, pool);
        manager.fcnEnd(f);
    }
}

// Every affordability test reads the hook anew (a use whose answer is known from another use of the
// definition too); with it off, nothing else changes for a sum of constants.
TEST_F(ExprFold, AffordabilityReadsTheHookEachTime) {
    const std::uint64_t before = KQFEAT_ExprFoldSymbolicSizeExpr->useCount();
    fold(fcn("twice"), 5);
    // The first use tests the sum and its two operands, the second finds the answer.
    EXPECT_GE(KQFEAT_ExprFoldSymbolicSizeExpr->useCount(), before + 4);
    kq::ScopedValue off(*KQFEAT_ExprFoldSymbolicSizeExpr, 0);
    Fcn* p = fcn("chain");
    fold(p, 5);
    EXPECT_EQ(statements(p), (Lines{"y = x + 3 + 5 + 1;"}));
}

// Copy propagation's tags against folding are gone once folding is done.
TEST_F(ExprFold, DisableFoldTagsAreClearedAtTheEnd) {
    Fcn* f = fcn("product");
    for (Node* n = f->cfg()->firstNode(); n; n = n->next())
        if (VarExpr* v = VarExpr::cast(n))
            setDisableFoldTag(v);
    fold(f, 1);
    for (Node* n = f->cfg()->firstNode(); n; n = n->next()) {
        if (VarExpr* v = VarExpr::cast(n)) {
            EXPECT_FALSE(hasDisableFoldTag(v));
        }
    }
}

// A long sum read twice is affordable; the tests walk it without a host stack frame per operand, and
// the second read finds the first one's answer. 10^6 terms with KRAV_DEEP_FULL=1 in the environment.
TEST_F(ExprFold, LongDefinitionReadTwice) {
    const int n = std::getenv("KRAV_DEEP_FULL") ? 1000000 : 100000;
    std::string text = "scope q {\n  fcn deep(in x: int32, out y: int32) {\n    local t: int32;\n    t = x";
    for (int i = 0; i < n; ++i)
        text += " + 1";
    text += ";\n    y = t + t;\n  }\n}\n";
    tyxoTest::IrScope deep = tyxoTest::TextScope::parse(ctx, text);
    Fcn* f = deep.findFcn("deep");
    EXPECT_GT(fold(f, 1), 0);
    int adds = 0;
    for (Node* node = f->cfg()->firstNode(); node; node = node->next())
        adds += AddExpr::isa(node) ? 1 : 0;
    EXPECT_EQ(adds, 2 * n + 1);
}

// Nothing is folded past a statement with a call that asks for a barrier (w, read twice, stays), whether
// or not the copy propagation before the walks had a copy to propagate: its scan of the nodes tells the
// walks where no such call is.
TEST_F(ExprFold, NothingIsFoldedPastABarrierCall) {
    struct Case {
        const char* fName;
        const char* fBody;
        Lines fAfter;
    };
    const Case cases[] = {
        {"no copy", "t = x + 1; w = wall(v); y = t + w + w;", {"t = x + 1;", "w = wall(v);", "y = t + w + w;"}},
        {"a copy", "u = v; t = x + 1; w = wall(u); y = t + w + w;", {"t = x + 1;", "w = wall(v);", "y = t + w + w;"}},
        {"a barrier call in an argument", "t = x + 1; w = other(wall(v)); y = t + w + w;",
         {"t = x + 1;", "w = other(wall(v));", "y = t + w + w;"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fName);
        const std::string text = std::string("scope b {\n  fcn wall(in a: int32, out r: int32) {\n    r = a;\n  }\n"
                                             "  fcn other(in a: int32, out r: int32) {\n    r = a + 1;\n  }\n"
                                             "  fcn f(in x: int32, in v: int32, out y: int32) {\n"
                                             "    local t: int32;\n    local u: int32;\n    local w: int32;\n"
                                             "    local a: struct S {p: int32, q: int32};\n"
                                             "    local b: struct S {p: int32, q: int32};\n    ") +
                                 c.fBody + "\n  }\n}\n";
        tyxoTest::IrScope scope = tyxoTest::TextScope::parse(ctx, text);
        for (const char* callee : {"wall", "other"})
            EffectTools::clearAllEffects(scope.findFcn(callee));
        scope.findFcn("wall")->setHasMoveBarrier(true);
        Fcn* f = scope.findFcn("f");
        fold(f, 2, false);
        EXPECT_EQ(statements(f), c.fAfter);
    }
}

// A plain value read once goes into that read itself where its definition goes with the elimination
// after the pass (no copy is made); it is copied where the definition stays (a kept variable, a value
// that may trap), where the read lies in a value the pass copies (the copy reads the definition again)
// and where traces are on. A fold into a value that moves is left out (the value goes unfolded, as its
// copy would), and one into the value of such a fold is free again; one into a value folded into several
// reads copies, whatever becomes of each of those folds. The result is the same either way.
TEST_F(ExprFold, ASoleReadTakesTheValueItselfWhereItsDefinitionGoes) {
    struct Case {
        const char* fName;
        const char* fBody;
        bool fKeepT;   // the elimination keeps the stores of t
        bool fTraced;
        bool fMoved;   // the node of t's value ends up in y's statement
        Lines fAfter;
        int fPasses = 2;
        bool fMulti = false; // folding reads of definitions read more than once too
    };
    const Case cases[] = {
        {"plain", "t = x + 3; y = t * 2;", false, false, true, {"y = (x + 3) * 2;"}},
        {"plain, traced", "t = x + 3; y = t * 2;", false, true, false, {"y = (x + 3) * 2;"}},
        {"a kept variable", "t = x + 3; y = t * 2;", true, false, false, {"t = x + 3;", "y = (x + 3) * 2;"}},
        {"a division that may trap", "t = CORE_DIV<int32, zero, brk_div0>(x, v); y = t + 1;", false, false, false,
         {"CORE_DIV<int32, zero, brk_div0>(x, v);", "y = CORE_DIV<int32, zero, brk_div0>(x, v) + 1;"}},
        // u's value moves into y in the first pass with t's read in it, which the second one folds
        {"a read in a moved value", "t = x + 1; u = t * 2; y = u - v;", false, false, true, {"y = (x + 1) * 2 - v;"}},
        {"a read in a moved value, one pass", "t = x + 1; u = t * 2; y = u - v;", false, false, false,
         {"t = x + 1;", "y = t * 2 - v;"}, 1},
        // u's value, copied into y in the first pass, reads t again: t's value moves only in the second
        {"a read in a copied value", "t = x + 1; u = t * 2 + CORE_DIV<int32, zero, brk_div0>(x, v); y = u - v;", false,
         false, true, {"CORE_DIV<int32, zero, brk_div0>(x, v);", "y = (x + 1) * 2 + CORE_DIV<int32, zero, brk_div0>(x, v) - v;"}},
        // The first pass moves w's value into y and leaves the fold of u out; t's value moves into u's
        {"a read in the value of a fold left out", "t = x + 1; u = t * 2; w = u + 3; y = w - v;", false, false, true,
         {"y = (x + 1) * 2 + 3 - v;"}},
        // u's value moves with w's into y (that fold of u is left out) and is copied into y's other read of u
        {"a read in a value read twice", "t = x + 1; u = t + 2; w = u * 3; y = w - u;", false, false, true,
         {"y = (x + 1 + 2) * 3 - (x + 1 + 2);"}, 5, true},
        // b's fold takes a's very read as the address of the member it reads: a's value is copied, and stays
        {"a read another fold takes as an address", "t = x + 3; a = const<struct S {p: int32, q: int32}>(80, 2); b = a; "
         "y = t ^ *&b->p;", false, false, true, {"a = const<struct S {p: int32, q: int32}>(80, 2);", "y = x + 3 ^ *&a->p;"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fName);
        const std::string text = std::string("scope m {\n  fcn f(in x: int32, in v: int32, out y: int32) {\n"
                                             "    local t: int32;\n    local u: int32;\n    local w: int32;\n"
                                             "    local a: struct S {p: int32, q: int32};\n"
                                             "    local b: struct S {p: int32, q: int32};\n    ") +
                                 c.fBody + "\n  }\n}\n";
        tyxoTest::IrScope scope = tyxoTest::TextScope::parse(ctx, text);
        Fcn* f = scope.findFcn("f");
        ASSERT_NE(f, nullptr);
        unsigned value = 0;
        for (Node* n = f->cfg()->firstNode(); n; n = n->next())
            if (AssignExpr* a = AssignExpr::cast(n); a && VarExpr::cast(a->inData(0))->var() == local(f, "t"))
                value = a->inData(1)->serial();
        ASSERT_NE(value, 0u);
        if (c.fTraced)
            traceOn();
        ManagedCGPool sets(ctx);
        PtrSet* keep = cg_set_create(sets.pool());
        if (c.fKeepT)
            cg_set_insert(keep, local(f, "t"));
        cg_general_expression_folding(f, nullptr, nullptr, nullptr, keep, c.fPasses, nullptr, c.fMulti);
        if (c.fTraced)
            ExpressionFoldingTraceTag::unregisterCategory(ctx);
        EXPECT_EQ(statements(f), c.fAfter);
        bool moved = false;
        for (Node* n = f->cfg()->firstNode(); n; n = n->next())
            if (n->serial() == value && !n->markedForDeletion()) {
                const Node* root = n->rootStmt() ? n->rootStmt()->inData(0) : nullptr;
                const VarExpr* target = root && AssignExpr::isa(root) ? VarExpr::cast(root->inData(0)) : nullptr;
                moved = target && target->var() && std::string(target->var()->name()) == "y";
            }
        EXPECT_EQ(moved, c.fMoved);
        EXPECT_FALSE(f->cfg()->hasGarbage());
    }
}

// Folding single uses, the walk decides only the statements that hold a definition's one use where that
// is the use's one definition: a use folds wherever in its statement it is read, and the others stay.
TEST_F(ExprFold, ASingleUseFoldsWhereverItsStatementReadsIt) {
    struct Case {
        const char* fName;
        const char* fBody;
        Lines fAfter;
    };
    const Case cases[] = {
        {"an if's test", "t = x + 3; y = v; if (t > 2) { y = 1; }", {"y = v;", "if (x + 3 > 2) {", "y = 1;"}},
        {"a call's argument", "t = x + 3; y = g(t);", {"y = g(x + 3);"}},
        {"a store's subscript", "t = x + 3; *matref<ptr<int32>>(&A, t) = v; y = matval<int32>(A, 1);",
         {"*matref<ptr<int32>>(&A, x + 3) = v;", "y = matval<int32>(A, 1);"}},
        {"a value read in the loop that defines it", "y = 0; for (i = 0 : 1 : 9) { t = x + i; y = y + t; }",
         {"y = 0;", "for (i = 0 : 1 : 9) {", "y = y + (x + i);"}},
        {"a chain of two", "t = x + 3; u = t * v; y = u - 1;", {"y = (x + 3) * v - 1;"}},
        {"a loop's bound", "t = x + 3; y = 0; for (i = 0 : 1 : t) { y = y + v; }",
         {"t = x + 3;", "y = 0;", "for (i = 0 : 1 : t) {", "y = y + v;"}},
        {"a read in a loop the definition is outside", "t = x + 3; y = 0; for (i = 0 : 1 : 9) { y = y + t; }",
         {"t = x + 3;", "y = 0;", "for (i = 0 : 1 : 9) {", "y = y + t;"}},
        {"a while's test", "t = x + 3; y = v; while (y < t) { y = y + 1; }",
         {"t = x + 3;", "y = v;", "while (y < t) {", "y = y + 1;"}},
        {"a read of two definitions", "t = x + 3; if (v > 0) { t = v; } y = t * 2;",
         {"t = x + 3;", "if (v > 0) {", "t = v;", "y = t * 2;"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fName);
        const std::string text =
            std::string("scope m {\n  fcn g(in a: int32, out r: int32) {\n    r = a + 1;\n  }\n"
                        "  fcn f(in x: int32, in v: int32, out y: int32) {\n    local t: int32;\n    local u: int32;\n"
                        "    local i: int32;\n    local A: matrix<int32, 10>;\n    ") +
            c.fBody + "\n  }\n}\n";
        tyxoTest::IrScope scope = tyxoTest::TextScope::parse(ctx, text);
        Fcn* f = scope.findFcn("f");
        ASSERT_NE(f, nullptr);
        ManagedCGPool sets(ctx);
        PtrSet* keep = cg_set_create(sets.pool());
        cg_general_expression_folding(f, nullptr, nullptr, nullptr, keep, 2, nullptr, false);
        EXPECT_EQ(statements(f), c.fAfter);
    }
}

// The function transform: required for every client, its ticks the engine's results over the last
// scope run, its copies alike; selective folding leaves every variable but temporaries.
TEST_F(ExprFold, Transforms) {
    transform::ExpressionFolding pass;
    EXPECT_EQ(pass.name(), "ExpressionFolding");
    EXPECT_TRUE(pass.isRequiredTransform(ScopeTransform::DefaultClient));
    EXPECT_TRUE(pass.isRequiredTransform(ScopeTransform::OtherClient));
    EXPECT_FALSE(pass.foldingOnlySingleUse());
    pass.apply(fcn("chain"), DefaultServices());
    const int ticks = pass.getTicks();
    EXPECT_GT(ticks, 0);
    transform::ExpressionFolding copy(pass);
    EXPECT_EQ(copy.getTicks(), ticks);
    pass.setFoldingOnlySingleUse(true);
    transform::ExpressionFolding assigned;
    assigned = pass;
    EXPECT_TRUE(assigned.foldingOnlySingleUse());
    // A scope run starts from zero: a second one over what the first left finds nothing.
    assigned.apply(s.scope(), DefaultServices());
    EXPECT_GT(assigned.getTicks(), 0);
    EXPECT_EQ(statements(fcn("twice")), (Lines{"t = x + 3;", "y = t + t;"}));
    assigned.apply(s.scope(), DefaultServices());
    EXPECT_EQ(assigned.getTicks(), 0);

    transform::SelectiveExpressionFolding selective;
    EXPECT_EQ(selective.name(), "SelectiveExpressionFolding");
    EXPECT_FALSE(selective.isRequiredTransform(ScopeTransform::DefaultClient));
    const std::string before = tyxoTest::IrFcn(fcn("copies")).tyxo();
    selective.apply(s.scope(), DefaultServices());
    EXPECT_EQ(tyxoTest::IrFcn(fcn("copies")).tyxo(), before);
}

// The predicates under the heuristic, each on the value of one assignment.
struct PredicateCase {
    const char* target;
    const char* value;
    bool simpleCheck;
    bool plain;
    bool elementwise;
};
const PredicateCase kPredicateCases[] = {
    {"y", "CORE_CHECK<int32, kind=0>(x)", true, true, false},
    {"y", "CORE_CHECK<int32, kind=1>(x)", true, true, false},
    {"y", "CORE_CHECK<int32, kind=2>(x)", false, true, false},
    {"y", "CORE_CHECK<int32, kind=3>(x)", true, true, false},
    {"y", "CORE_CHECK<int32, kind=4>(x)", true, true, false},
    {"y", "CORE_CHECK<int32, kind=5>(x)", false, true, false},
    {"y", "CORE_CHECK<int32, kind=6>(x)", false, true, false},
    {"y", "CORE_CHECK<int32, kind=8>(x)", true, true, false},
    {"y", "CORE_CHECK<int32, kind=9>(x)", false, true, false},
    // An integer sum rounds nothing, whatever its rounding mode; a cast from a double does.
    {"y", "x + 1", false, true, false},
    {"y", "CORE_ADD<int32, simplest>(x, 1)", false, true, false},
    {"y", "cast<int32>(d)", false, false, false},
    {"y", "cast<int32, simplest>(d)", false, true, false},
    {"y", "CORE_ADD<int32, sat>(x, 1)", false, false, false},
    {"y", "CORE_ADD<int32, brk_ovf>(x, 1)", false, false, false},
    {"w", "d * 2.0", false, true, false},
    {"n", "m + m", false, false, true},
    {"n", "-m", false, false, true},
    {"n", "m * 2", false, false, false},
};

TEST(ExprFoldPredicates, SimpleChecksPlainArithmeticElementwise) {
    for (const PredicateCase& c : kPredicateCases) {
        SCOPED_TRACE(c.value);
        CG_Ctx* ctx = cg_ctx_create();
        {
            const std::string text = std::string("scope p {\n  fcn f(in x: int32, in d: double, in m: matrix<int32, 2>, "
                                                 "out y: int32, out w: double, out n: matrix<int32, 2>) {\n    ") +
                                     c.target + " = " + c.value + ";\n  }\n}\n";
            tyxoTest::IrScope s = tyxoTest::TextScope::parse(ctx, text);
            Fcn* f = s.findFcn("f");
            Expr* value = nullptr;
            for (Node* n = f->cfg()->firstNode(); n; n = n->next())
                if (AssignExpr::isa(n))
                    value = Expr::cast(n->inData(1));
            ASSERT_NE(value, nullptr);
            EXPECT_EQ(isSimpleCheckExpr(value), c.simpleCheck);
            EXPECT_EQ(hasPlainArithmetic(value), c.plain);
            EXPECT_EQ(isElementWiseMatrixExpr(value), c.elementwise);
        }
        cg_ctx_destroy(ctx);
    }
}

} // namespace
