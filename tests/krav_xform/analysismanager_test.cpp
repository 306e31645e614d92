// The analysis manager's cache: what is answered again, what is rebuilt after an edit, which
// parameters a cached use-def covers, and the events of the cache hits.

#include "usedef_fixture.hpp"

#include "krav_xform/dom_core/analysis/analysismanager.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctevent.hpp"
#include "voxr/const/const.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/obj/scope.hpp"

#include <algorithm>
#include <functional>
#include <vector>

namespace analysistest {
namespace {

using CG::analysis::AnalysisManager;

struct Manager : FcnFixture {
    CompileTimeEventLog& log = CompileTimeEventLog::instance();
    Manager() {
        assign(ref(a, "a1"), read(x, "x1"));
        assign(ref(y, "y2"), read(a, "a2"));
        log.reset();
        log.setRecording(true);
    }
    ~Manager() override { log.setRecording(false); }
    long long hits(int aEvent) const { return log.count(aEvent); }
    // A shared edit: a local of aOther made and destroyed, noted as its own locals' edit or not.
    std::function<void(AnalysisManager&)> otherLocalGoes(Fcn* aOther, bool aNoted) {
        return [this, aOther, aNoted](AnalysisManager&) {
            const std::uint64_t before = ctx->sharedEdits();
            aOther->createLocalVar(types.doubleType(), "t")->destroy();
            if (aNoted)
                AnalysisManager::noteEditsOfOwnLocals(aOther, ctx->sharedEdits() - before);
        };
    }
};

TEST_F(Manager, CachedAnalysesAreReturnedUntilTheGraphChanges) {
    AnalysisManager m(ctx);
    m.fcnBegin(fcn);
    UseDefParams p;
    Ref<UseDef> first = m.requestUseDef(p);
    Ref<UseDef> second = AnalysisManager::getUseDef(fcn, cfg->pool(), p);
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(m.cacheHits(), 1u);
    EXPECT_EQ(hits(CT_EVENT_USE_DEF_CACHE_HIT), 1);

    Ref<Alias> alias1 = m.requestAlias(Alias::DefaultOptions);
    Ref<Alias> alias2 = m.requestAlias(Alias::DefaultOptions);
    EXPECT_EQ(alias1.get(), alias2.get());
    // Building the use-def asked for the alias information already, so both requests hit.
    EXPECT_EQ(hits(CT_EVENT_ALIAS_CACHE_HIT), 2);
    Ref<Pst> pst1 = m.requestPst(Pst::PST_MAXIMAL_BLOCKS);
    Ref<Pst> pst2 = m.requestPst(Pst::PST_MAXIMAL_BLOCKS);
    EXPECT_EQ(pst1.get(), pst2.get());
    EXPECT_EQ(hits(CT_EVENT_PST_CACHE_HIT), 1);

    // Any edit makes the next request rebuild; the old analysis lives on in the caller's reference.
    assign(ref(y, "y3"), num());
    Ref<Alias> alias3 = m.requestAlias(Alias::DefaultOptions);
    EXPECT_NE(alias3.get(), alias1.get());
    Ref<UseDef> third = m.requestUseDef(p);
    EXPECT_NE(third.get(), first.get());
    EXPECT_TRUE(first->defs(cfg->end()).hasCurrent());
    // Seven requests of the test and the three alias requests of the use-def builds.
    EXPECT_EQ(m.cacheHits(), 5u);
    EXPECT_EQ(m.totalRequests(), 10u);
    m.fcnEnd(fcn);
}

// A pass done with the chains or the region tree before its edits gives the manager's up: the next
// request builds again; the other kinds and other functions' stay.
TEST_F(Manager, AReleaseDropsOnlyThatKindOfTheCurrentFunction) {
    Fcn* other = makeFcn("g");
    AnalysisManager m(ctx);
    m.fcnBegin(fcn);
    UseDefParams p;
    UseDef* chains = m.requestUseDef(p).get();
    Pst* tree = m.requestPst(Pst::PST_MAXIMAL_BLOCKS).get();
    Alias* alias = m.requestAlias(Alias::DefaultOptions).get();
    AnalysisManager::releasePst(other); // not current: nothing happens
    EXPECT_EQ(m.requestPst(Pst::PST_MAXIMAL_BLOCKS).get(), tree);
    log.reset();
    AnalysisManager::releasePst(fcn);
    m.requestPst(Pst::PST_MAXIMAL_BLOCKS);
    EXPECT_EQ(hits(CT_EVENT_PST_CACHE_HIT), 0);
    EXPECT_EQ(m.requestUseDef(p).get(), chains);
    AnalysisManager::releaseUseDef(fcn);
    log.reset();
    m.requestUseDef(p);
    EXPECT_EQ(hits(CT_EVENT_USE_DEF_CACHE_HIT), 0);
    EXPECT_EQ(m.requestAlias(Alias::DefaultOptions).get(), alias);
    m.fcnEnd(fcn);
}

// A run that keeps the manager between passes releases what an edit outdated at once, while the IR the
// analysis points into is still there, and keeps what is still current for the next pass.
TEST_F(Manager, DropStaleReleasesOnlyResultsOfAnOlderGraph) {
    AnalysisManager m(ctx);
    m.fcnBegin(fcn);
    UseDefParams p;
    Ref<UseDef> useDef = m.requestUseDef(p);
    Ref<Alias> alias = m.requestAlias(Alias::DefaultOptions);
    EXPECT_EQ(useDef.useCount(), 2);
    m.dropStale();
    EXPECT_EQ(useDef.useCount(), 2);
    EXPECT_EQ(m.requestUseDef(p).get(), useDef.get());
    EXPECT_EQ(m.currentFcn(), fcn);

    assign(ref(y, "y3"), num());
    m.dropStale();
    EXPECT_EQ(useDef.useCount(), 1);
    EXPECT_EQ(alias.useCount(), 1);
    EXPECT_EQ(m.currentFcn(), fcn);
    Ref<UseDef> rebuilt = m.requestUseDef(p);
    EXPECT_NE(rebuilt.get(), useDef.get());
    m.fcnEnd(fcn);
}

// Each in-place edit of something an analysis reads makes the next request rebuild; a flag no
// analysis reads does not.
TEST_F(Manager, EveryInPlaceEditMakesTheNextRequestRebuild) {
    ConstFactory consts(ctx);
    Fcn* callee = makeFcn("g");
    VarExpr* target = nullptr;
    ConstExpr* value = nullptr;
    Expr* deref = nullptr;
    ExprStmt* callStmt = nullptr;
    // Fresh statements for each row: y4 = 1; a5 = *x6; g(a7).
    auto build = [&] {
        target = ref(y, "y4");
        value = ConstExpr::cast(num());
        value->setValue(consts.doubleConst(1.0));
        assign(target, value);
        deref = read(x, "x6");
        assign(ref(a, "a5"), deref);
        callStmt = stmt(call(callee, {read(a, "a7")}));
        cfg->appendStmt(callStmt);
    };
    using Edit = std::function<void()>;
    struct Row {
        const char* what;
        Edit edit;
        bool rebuilds = true;
        Edit setUp = [] {};
    } rows[] = {
        {"nothing", [] {}, false},
        {"VarExpr::setVar", [&] { target->setVar(a); }},
        {"ConstExpr::setValue", [&] { value->setValue(consts.doubleConst(2.0)); }},
        {"Expr::setType", [&] { deref->setType(types.singleType()); }},
        {"Expr::setMathModes", [&] { deref->setOverflowMode(deref->overflowMode() == OverflowWrap ? OverflowSaturate : OverflowWrap); }},
        {"Node::setInData", [&] { deref->setInData(0, ref(a, "a8")); }},
        {"Node::setAux", [&] { deref->setAux(0, &rows); }},
        {"deletion mark set", [&] { callStmt->setFlags(Node::kMarkedForDeletion); }},
        {"deletion mark cleared", [&] { callStmt->clearFlags(Node::kMarkedForDeletion); }, true,
         [&] { callStmt->markForDeletion(); }},
        {"other flag", [&] { callStmt->setFlags(0x1000); }, false},
        {"Var::setType", [&] { a->setType(types.singleType()); }},
        {"Var::setInitialValue", [&] { a->setInitialValue(consts.doubleConst(3.0)); }},
        {"Var::setAliasFlag", [&] { x->setAliasFlag(true); }},
        {"Var::setReadOnly", [&] { a->setReadOnly(true); }},
        {"Var::setAlignment", [&] { a->setAlignment(16); }},
        {"Var::move", [&] { a->move(ctx->rootScope()); }},
        {"callee attribute", [&] { callee->setStoreAddr(true); }},
        {"callee effects", [&] { callee->setEffectsMemento(callee->effectsMemento() ^ 1u); }},
        {"Symbol attribute", [&] { callee->setIsStatic(!callee->isStatic()); }},
        {"Symbol::setName", [&] { x->setName("x_renamed"); }},
        {"Scope::setIsLocalScope", [&] { fcn->localScope()->setIsLocalScope(!fcn->localScope()->isLocalScope()); }},
        {"edge redirected", [&] { cfg->removeStmt(callStmt); }},
        {"Cfg form mark", [&] { cfg->setInSsaForm(!cfg->inSsaForm()); }},
    };
    for (Row& r : rows) {
        SCOPED_TRACE(r.what);
        build();
        r.setUp();
        AnalysisManager m(ctx);
        m.fcnBegin(fcn);
        UseDefParams p;
        Ref<UseDef> before = m.requestUseDef(p);
        Ref<Alias> aliasBefore = m.requestAlias(Alias::DefaultOptions);
        r.edit();
        EXPECT_EQ(m.requestUseDef(p).get() != before.get(), r.rebuilds);
        EXPECT_EQ(m.requestAlias(Alias::DefaultOptions).get() != aliasBefore.get(), r.rebuilds);
        m.fcnEnd(fcn);
    }
}

// The stale chains of the reported fault: after setVar the new use-def names the new variable.
TEST_F(Manager, ChainsFollowAVariableChangedInPlace) {
    VarExpr* v = ref(x, "x3");
    assign(ref(y, "y3"), node(CORE_DEREF, {v}));
    AnalysisManager m(ctx);
    m.fcnBegin(fcn);
    UseDefParams p;
    auto readsOf = [&](const UseDef& aUseDef) {
        std::set<std::string> vars;
        for (const Triple& t : chains(aUseDef, 1))
            if (std::get<0>(t) == "x3")
                vars.insert(std::get<2>(t));
        return vars;
    };
    EXPECT_EQ(readsOf(*m.requestUseDef(p)), std::set<std::string>{"x"});
    v->setVar(a);
    EXPECT_EQ(readsOf(*m.requestUseDef(p)), std::set<std::string>{"a"});
    m.fcnEnd(fcn);
}

TEST_F(Manager, AStaleAnalysisIsDroppedByARequestOfAnotherKind) {
    AnalysisManager m(ctx);
    m.fcnBegin(fcn);
    UseDefParams p;
    Ref<UseDef> ud = m.requestUseDef(p);
    EXPECT_EQ(ud.useCount(), 2);
    cfg->touch();
    m.requestAlias(Alias::DefaultOptions);
    EXPECT_EQ(ud.useCount(), 1) << "the container let go of the stale use-def";
}

// A region tree or an alias result that a request builds over a large graph has a pool of its own,
// alive while a handle on the result is, also after the manager has dropped it for a newer one; once
// the last handle has gone, the pool goes back to the context. Over a small graph they stay in the
// manager's pool.
TEST_F(Manager, ATreeKeepsItsPoolUntilItsLastHandleGoes) {
    {
        AnalysisManager m(ctx);
        m.fcnBegin(fcn);
        EXPECT_EQ(m.requestPst(Pst::PST_MAXIMAL_BLOCKS).pool(), m.pool());
        m.fcnEnd(fcn);
    }
    while (mempool_held_bytes(cfg->pool()) < (2u << 20))
        assign(ref(a, "a"), read(x, "r"));
    const int before = cg_ctx_num_pools(ctx);
    {
        AnalysisManager m(ctx);
        m.fcnBegin(fcn);
        Ref<Pst> first = m.requestPst(Pst::PST_MAXIMAL_BLOCKS);
        Ref<Alias> alias = m.requestAlias(Alias::DefaultOptions);
        EXPECT_EQ(cg_pool_ctx(first.pool()), ctx);
        EXPECT_NE(first.pool(), m.pool());
        EXPECT_NE(alias.pool(), first.pool());
        assign(ref(y, "y3"), num());
        Ref<Pst> second = m.requestPst(Pst::PST_MAXIMAL_BLOCKS);
        ASSERT_NE(second.get(), first.get());
        EXPECT_EQ(cg_pool_ctx(first.pool()), ctx) << "a dropped tree still held lost its pool";
        EXPECT_NE(first->root(), nullptr);
        EXPECT_NE(second->root(), nullptr);
        const int holding = cg_ctx_num_pools(ctx);
        first.reset();
        m.dropStale();
        EXPECT_EQ(cg_ctx_num_pools(ctx), holding - 1) << "the dropped tree's pool stayed";
        second.reset();
        m.fcnEnd(fcn);
        EXPECT_EQ(alias.useCount(), 1);
        alias.reset();
        m.fcnBegin(fcn);
        m.fcnEnd(fcn);
    }
    EXPECT_EQ(cg_ctx_num_pools(ctx), before);
}

TEST_F(Manager, UseDefParametersCoveredByTheCachedOne) {
    struct Row {
        int cachedChains, cachedMode, cachedThreshold;
        int chains, mode, threshold;
        bool ignoreAliases;
        bool hit;
    } rows[] = {
        {3, 1, 1024, 1, 0, 1024, false, true},  {3, 0, 1024, 3, 1, 1024, false, false},
        {1, 0, 1024, 3, 0, 1024, false, false}, {3, 0, 1024, 3, 0, 2048, false, false},
        {3, 0, 1024, 3, 0, 1024, true, true},   {3, 0, 2048, 3, 0, 1024, false, true},
        {3, 2, 1024, 3, 0, 1024, false, false},
        // Def-def sets leave whole definitions without lists: no answer for one who wants the lists.
        {3 | 4 | 16, 2, 1024, 3 | 4, 2, 1024, false, false}, {3 | 4 | 16, 2, 1024, 3 | 4 | 16, 2, 1024, false, true},
        {3 | 4 | 16, 2, 1024, 3, 2, 1024, false, true},      {3 | 4, 2, 1024, 3 | 4, 2, 1024, false, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.cachedChains << "/" << r.cachedMode << " vs " << r.chains << "/"
                                        << r.mode << " threshold " << r.threshold);
        AnalysisManager m(ctx);
        m.fcnBegin(fcn);
        UseDefParams cached(r.cachedChains, UseDefParams::Mode(r.cachedMode), r.cachedThreshold);
        Ref<UseDef> first = m.requestUseDef(cached);
        UseDefParams asked(r.chains, UseDefParams::Mode(r.mode), r.threshold, r.ignoreAliases);
        Ref<UseDef> second = m.requestUseDef(asked);
        EXPECT_EQ(first.get() == second.get(), r.hit);
        EXPECT_EQ(hits(CT_EVENT_USE_DEF_CACHE_HIT), r.hit ? 1 : 0);
        log.reset();
    }
}

// Chains of another mode replace the cached ones; those go before the new ones are built, so the two
// are in memory at once only while a caller still holds the old. The same pair of requests is made
// twice, the second time with the first result held: only then may the high-water mark of the
// context's pools rise by that result.
TEST_F(Manager, AResultThatDoesNotAnswerGoesBeforeItsReplacementIsBuilt) {
    for (int i = 0; i < 400; ++i)
        assign(ref(a, "a"), read(i % 2 ? a : x, "r"));
    unsigned long long total = 0, before = 0, once = 0, held = 0;
    cg_ctx_pool_stats(ctx, &total, &before);
    UseDefParams wholeVars(UseDefParams::UseDefChains, UseDefParams::WholeVarMode);
    UseDefParams paths(UseDefParams::UseDefChains | UseDefParams::DefUseChains, UseDefParams::AccessPathMode);
    unsigned long long size = 0;
    {
        AnalysisManager m(ctx);
        m.fcnBegin(fcn);
        cg_ctx_pool_stats(ctx, &total, nullptr);
        const unsigned long long empty = total;
        m.requestUseDef(wholeVars);
        cg_ctx_pool_stats(ctx, &total, nullptr);
        size = total - empty;
        m.requestUseDef(paths);
        cg_ctx_pool_stats(ctx, &total, &once);
        m.fcnEnd(fcn);
    }
    {
        AnalysisManager m(ctx);
        m.fcnBegin(fcn);
        Ref<UseDef> first = m.requestUseDef(wholeVars);
        Ref<UseDef> second = m.requestUseDef(paths);
        EXPECT_NE(first.get(), second.get());
        cg_ctx_pool_stats(ctx, &total, &held);
        m.fcnEnd(fcn);
    }
    ASSERT_GT(size, 0u);
    EXPECT_GT(held, once + size / 2) << "the cached chains were still there while their replacement was built";
}

TEST_F(Manager, OtherAliasOptionsOrPstFlavorReplaceTheCachedOne) {
    AnalysisManager m(ctx);
    m.fcnBegin(fcn);
    Ref<Alias> a0 = m.requestAlias(Alias::DefaultOptions);
    Ref<Alias> a1 = m.requestAlias(Alias::NonLocalVarsAliased);
    EXPECT_NE(a0.get(), a1.get());
    Ref<Pst> p0 = m.requestPst(Pst::PST_MAXIMAL_BLOCKS);
    Ref<Pst> p1 = m.requestPst(Pst::PST_SINGLE_STMT_BLOCKS);
    EXPECT_NE(p0.get(), p1.get());
    EXPECT_EQ(m.cacheHits(), 0u);
}

TEST_F(Manager, TheCurrentFunctionDecidesWhatStays) {
    Fcn* other = makeFcn("g");
    Fcn* proto = makeFcn("proto");
    proto->setCfg(nullptr);
    AnalysisManager m(ctx);
    m.fcnBegin(fcn);
    Ref<Alias> first = m.requestAlias(Alias::DefaultOptions);
    m.fcnBegin(fcn);
    EXPECT_EQ(m.requestAlias(Alias::DefaultOptions).get(), first.get());
    m.fcnBegin(other);
    EXPECT_EQ(m.currentFcn(), other);
    EXPECT_EQ(first.useCount(), 1);
    m.fcnBegin(proto);
    EXPECT_EQ(m.currentFcn(), nullptr);
    EXPECT_TRUE(m.requestAlias(Alias::DefaultOptions).isNull());
}

TEST_F(Manager, WithoutARegisteredManagerNothingIsCached) {
    CG_Ctx* otherCtx = cg_ctx_create();
    auto* unrelated = new AnalysisManager(otherCtx);
    MemPool* pool = cg_pool_create(ctx);
    {
        Ref<Alias> a1 = AnalysisManager::getAlias(fcn, pool, Alias::DefaultOptions);
        Ref<Alias> a2 = AnalysisManager::getAlias(fcn, pool, Alias::DefaultOptions);
        EXPECT_NE(a1.get(), a2.get());
        UseDefParams p;
        Ref<UseDef> ud = AnalysisManager::getUseDef(fcn, pool, p);
        EXPECT_TRUE(ud->defs(cfg->end()).hasCurrent());
    }
    EXPECT_EQ(unrelated->totalRequests(), 0u);
    cg_pool_destroy(ctx, pool);
    delete unrelated;
    cg_ctx_destroy(otherCtx);
}

// Chains a pass hands over for a function that is not current are the function's use-def once it is
// current, for requests they answer, while its graph is as they describe it; else the request builds.
// Chains of a graph this size take less than half its memory.
void growGraph(Manager& aTest) {
    for (int i = 0; i < 400; ++i)
        aTest.assign(aTest.ref(aTest.a, "a"), aTest.read(aTest.x, "x"));
}

TEST_F(Manager, HandedOverChainsServeOnlyTheGraphTheyDescribe) {
    growGraph(*this);
    Fcn* other = makeFcn("g");
    using Mode = UseDefParams::Mode;
    struct Case {
        const char* name;
        std::function<void(AnalysisManager&)> between;
        Mode handed;
        Mode asked;
        bool taken;
    };
    const Case cases[] = {
        {"unchanged", [](AnalysisManager&) {}, UseDefParams::AccessPathMode, UseDefParams::AccessPathMode, true},
        {"by access path, asked by whole variable", [](AnalysisManager&) {}, UseDefParams::AccessPathMode,
         UseDefParams::WholeVarMode, true},
        {"by whole variable, asked by access path", [](AnalysisManager&) {}, UseDefParams::WholeVarMode,
         UseDefParams::AccessPathMode, false},
        {"graph edited", [this](AnalysisManager&) { assign(ref(y, "y3"), num()); }, UseDefParams::AccessPathMode,
         UseDefParams::AccessPathMode, false},
        {"a shared edit", otherLocalGoes(other, false), UseDefParams::AccessPathMode, UseDefParams::AccessPathMode, false},
        {"another function's locals went", otherLocalGoes(other, true), UseDefParams::AccessPathMode,
         UseDefParams::AccessPathMode, true},
        {"dropped", [](AnalysisManager& m) { m.dropHandOvers(); }, UseDefParams::AccessPathMode,
         UseDefParams::AccessPathMode, false},
        {"its function ended", [this](AnalysisManager& m) { m.fcnEnd(fcn); }, UseDefParams::AccessPathMode,
         UseDefParams::AccessPathMode, false},
        {"another function was current", [other](AnalysisManager& m) { m.fcnBegin(other); },
         UseDefParams::AccessPathMode, UseDefParams::AccessPathMode, true},
        // A pass that only read them leaves them for the next one, which reaches the function after
        // the pass went on to others.
        {"taken by a pass that edited nothing", [this, other](AnalysisManager& m) {
             m.fcnBegin(fcn);
             m.fcnBegin(other);
         },
         UseDefParams::AccessPathMode, UseDefParams::AccessPathMode, true},
        {"taken by a pass that edited the graph", [this, other](AnalysisManager& m) {
             m.fcnBegin(fcn);
             assign(ref(y, "y3"), num());
             m.fcnBegin(other);
         },
         UseDefParams::AccessPathMode, UseDefParams::AccessPathMode, false},
        // One that is done with them before its edits gives them up at once (dead code elimination).
        {"released by a pass that was done with them", [this, other](AnalysisManager& m) {
             m.fcnBegin(fcn);
             AnalysisManager::releaseUseDef(fcn);
             m.fcnBegin(other);
         },
         UseDefParams::AccessPathMode, UseDefParams::AccessPathMode, false},
        // The release is the current function's only: chains waiting for another stay.
        {"released for another function", [other](AnalysisManager& m) {
             m.fcnBegin(other);
             AnalysisManager::releaseUseDef(other);
         },
         UseDefParams::AccessPathMode, UseDefParams::AccessPathMode, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AnalysisManager m(ctx);
        EXPECT_EQ(AnalysisManager::handOverPool(fcn), nullptr);
        m.setTakesHandOvers(true);
        MemPool* pool = AnalysisManager::handOverPool(fcn);
        ASSERT_EQ(pool, m.pool());
        Ref<UseDef> chains(pool, new (pool) UseDef(fcn, UseDefParams::UseDefChains, UseDefParams::WholeVarMode));
        chains->doit();
        UseDef* handed = chains.get();
        AnalysisManager::handOverUseDef(fcn, std::move(chains),
                                        UseDefParams(UseDefParams::UseDefChains, c.handed, 1024, false));
        EXPECT_EQ(m.handOverCount(), 1u);
        c.between(m);
        m.fcnBegin(fcn);
        EXPECT_EQ(m.handOverCount(), 0u);
        UseDefParams asked(UseDefParams::UseDefChains, c.asked, 1024, false);
        log.reset();
        Ref<UseDef> got = AnalysisManager::getUseDef(fcn, cfg->pool(), asked);
        // (A build may reuse the address of chains that were dropped.)
        EXPECT_EQ(hits(CT_EVENT_USE_DEF_CACHE_HIT), c.taken ? 1 : 0);
        if (c.taken) {
            EXPECT_EQ(got.get(), handed);
        }
        EXPECT_TRUE(got->defs(cfg->end()).hasCurrent());
        m.fcnEnd(fcn);
    }
}

// A note that a pass left the graph with nothing to take away holds until the graph or a shared object
// is edited (other functions' unused locals aside), for the settings it was noted with, over other
// functions' passes, until the hand-overs are dropped; without a manager that takes hand-overs none is
// kept.
TEST_F(Manager, SettledNotesHoldOnlyForTheGraphTheyWereNotedAt) {
    Fcn* other = makeFcn("g");
    struct Case {
        const char* name;
        std::function<void(AnalysisManager&)> between;
        unsigned askedKey;
        bool holds;
    };
    const Case cases[] = {
        {"unchanged", [](AnalysisManager&) {}, 7, true},
        {"other settings", [](AnalysisManager&) {}, 8, false},
        {"graph edited", [this](AnalysisManager&) { assign(ref(y, "y3"), num()); }, 7, false},
        {"a shared edit", otherLocalGoes(other, false), 7, false},
        {"another function's locals went", otherLocalGoes(other, true), 7, true},
        {"other functions' passes", [this, other](AnalysisManager& m) {
             m.fcnEnd(fcn);
             m.fcnBegin(other);
             m.fcnEnd(other);
         },
         7, true},
        {"dropped", [](AnalysisManager& m) { m.dropHandOvers(); }, 7, false},
        {"noted again after an edit", [this](AnalysisManager&) {
             assign(ref(y, "y3"), num());
             AnalysisManager::noteSettled(fcn, 7);
         },
         7, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AnalysisManager m(ctx);
        AnalysisManager::noteSettled(fcn, 7);
        EXPECT_FALSE(AnalysisManager::settledSince(fcn, 7));
        m.setTakesHandOvers(true);
        m.fcnBegin(fcn);
        AnalysisManager::noteSettled(fcn, 7);
        c.between(m);
        EXPECT_EQ(AnalysisManager::settledSince(fcn, c.askedKey), c.holds);
        EXPECT_FALSE(AnalysisManager::settledSince(other, 7));
        m.fcnEnd(fcn);
    }
}

// Only chains that were handed over wait for a function's next pass: those a request built go with the
// function, as before (they would add to what the run holds at once).
TEST_F(Manager, ChainsARequestBuiltDoNotWaitForTheNextPass) {
    growGraph(*this);
    Fcn* other = makeFcn("g");
    AnalysisManager m(ctx);
    m.setTakesHandOvers(true);
    m.fcnBegin(fcn);
    UseDefParams p(UseDefParams::UseDefChains, UseDefParams::AccessPathMode, 1024, false);
    ASSERT_FALSE(AnalysisManager::getUseDef(fcn, cfg->pool(), p).isNull());
    EXPECT_FALSE(AnalysisManager::useDefAtHand(fcn).isNull());
    m.fcnBegin(other);
    EXPECT_EQ(m.handOverCount(), 0u);
    m.fcnBegin(fcn);
    EXPECT_TRUE(AnalysisManager::useDefAtHand(fcn).isNull());
    m.fcnEnd(fcn);
}

// The last pass of a run takes what the passes before it handed over, the chains of the function
// current as it starts among them, but hands nothing on: no pool to build them in, and neither chains
// handed over nor those it read wait for a pass after it. The next run's passes hand over again.
TEST_F(Manager, TheLastPassTakesHandOversAndHandsNothingOn) {
    growGraph(*this);
    Fcn* other = makeFcn("g");
    UseDefParams p(UseDefParams::UseDefChains, UseDefParams::WholeVarMode, 1024, false);
    auto handOver = [&](Fcn* aFcn) {
        MemPool* pool = AnalysisManager::handOverPool(aFcn);
        if (!pool)
            return static_cast<UseDef*>(nullptr);
        Ref<UseDef> chains(pool, new (pool) UseDef(aFcn, UseDefParams::UseDefChains, UseDefParams::WholeVarMode));
        chains->doit();
        UseDef* handed = chains.get();
        AnalysisManager::handOverUseDef(aFcn, std::move(chains), p);
        return handed;
    };
    struct Case {
        const char* name;
        Fcn* currentBefore; // the function the pass before the last ends with
        Fcn* firstOfLast;   // the last pass's first function
    };
    const Case cases[] = {
        {"handed over while another function was current", other, fcn},
        {"handed to the function current as the last pass starts, which comes later", fcn, other},
        {"handed to the function current as the last pass starts with it", fcn, fcn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AnalysisManager m(ctx);
        m.setTakesHandOvers(true);
        m.fcnBegin(c.currentBefore);
        UseDef* handed = handOver(fcn);
        ASSERT_NE(handed, nullptr);
        m.setPassFollows(false);
        m.fcnBegin(c.firstOfLast);
        m.fcnBegin(fcn);
        log.reset();
        EXPECT_EQ(m.requestUseDef(p).get(), handed);
        EXPECT_EQ(hits(CT_EVENT_USE_DEF_CACHE_HIT), 1);
        EXPECT_EQ(AnalysisManager::handOverPool(fcn), nullptr);
        EXPECT_EQ(AnalysisManager::handOverPool(other), nullptr);
        // Read and not edited: the chains still describe the graph, but no pass comes for them.
        m.fcnBegin(other);
        m.fcnBegin(fcn);
        EXPECT_EQ(m.handOverCount(), 0u);
        EXPECT_TRUE(AnalysisManager::useDefAtHand(fcn).isNull());
        m.setPassFollows(true);
        m.fcnBegin(other);
        EXPECT_NE(handOver(fcn), nullptr);
        EXPECT_EQ(m.handOverCount(), 1u);
        m.fcnEnd(fcn);
    }
}

// Handed to the current function, the chains are its cached use-def at once.
TEST_F(Manager, ChainsHandedOverForTheCurrentFunctionAreCached) {
    growGraph(*this);
    AnalysisManager m(ctx);
    m.setTakesHandOvers(true);
    m.fcnBegin(fcn);
    MemPool* pool = AnalysisManager::handOverPool(fcn);
    Ref<UseDef> chains(pool, new (pool) UseDef(fcn, UseDefParams::UseDefChains, UseDefParams::WholeVarMode));
    chains->doit();
    UseDef* handed = chains.get();
    UseDefParams p(UseDefParams::UseDefChains, UseDefParams::WholeVarMode, 1024, false);
    AnalysisManager::handOverUseDef(fcn, std::move(chains), p);
    EXPECT_EQ(m.handOverCount(), 0u);
    EXPECT_EQ(m.requestUseDef(p).get(), handed);
    EXPECT_EQ(hits(CT_EVENT_USE_DEF_CACHE_HIT), 1);
    m.setTakesHandOvers(false);
    EXPECT_EQ(AnalysisManager::handOverPool(fcn), nullptr);
}

// Chains held with defs lists only answer a reader of both ways that asks for their completion, where
// they answer it but for the uses lists (mode, threshold) and are not packed; the uses lists are then a
// new build's and the held parameters say so, also once a keeper hands them back with the parameters it
// was given. Asked for nothing, a request of both ways builds (a reader may take the order of a build).
TEST_F(Manager, ChainsHeldOneWayAreCompletedForAReaderOfBoth) {
    growGraph(*this);
    using Mode = UseDefParams::Mode;
    const int one = UseDefParams::UseDefChains, both = UseDefParams::UseDefAndDefUseChains;
    struct Row {
        const char* name;
        int heldChains;
        Mode heldMode;
        int heldThreshold;
        bool packed;
        int askedChains;
        Mode askedMode;
        bool sameChains; // the held ones answer
        bool completed;  // with uses lists made from them
    } rows[] = {
        {"both ways asked", one, UseDefParams::AccessPathMode, 1024, false, both, UseDefParams::AccessPathMode, true, true},
        {"by whole variable asked", one, UseDefParams::AccessPathMode, 1024, false, both, UseDefParams::WholeVarMode,
         true, true},
        {"by access path asked of whole variables", one, UseDefParams::WholeVarMode, 1024, false, both,
         UseDefParams::AccessPathMode, false, false},
        {"a lower threshold", one, UseDefParams::AccessPathMode, 512, false, both, UseDefParams::AccessPathMode, false,
         false},
        {"packed", one, UseDefParams::AccessPathMode, 1024, true, both, UseDefParams::AccessPathMode, false, false},
        {"one way asked", one, UseDefParams::AccessPathMode, 1024, false, one, UseDefParams::AccessPathMode, true, false},
        {"uses only asked", one, UseDefParams::AccessPathMode, 1024, false, UseDefParams::DefUseChains,
         UseDefParams::AccessPathMode, true, true},
    };
    auto usesOf = [](const UseDef& aUd, Node* aDef) {
        std::vector<Node*> out;
        for (UseDef::NodeIterator it = aUd.uses(aDef); it.hasCurrent(); it.advance())
            out.push_back(it.current());
        std::sort(out.begin(), out.end());
        return out;
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        AnalysisManager m(ctx);
        m.fcnBegin(fcn);
        const UseDefParams heldParams(r.heldChains, r.heldMode, r.heldThreshold, false);
        Ref<UseDef> held(m.pool(), new (m.pool()) UseDef(fcn, r.heldChains, r.heldMode));
        if (r.packed)
            held->packBuilds();
        held->doit();
        ASSERT_EQ(held->isPacked(), r.packed);
        UseDef* heldOnes = held.get();
        AnalysisManager::keepUseDef(fcn, std::move(held), heldParams);
        UseDefParams asked(r.askedChains, r.askedMode, 1024, false);
        log.reset();
        EXPECT_EQ(AnalysisManager::completeUseDefFor(fcn, asked), r.completed);
        Ref<UseDef> got = m.requestUseDef(asked);
        // (A build may reuse the address of chains that were dropped.)
        EXPECT_EQ(hits(CT_EVENT_USE_DEF_CACHE_HIT), r.sameChains ? 1 : 0);
        if (r.sameChains)
            EXPECT_EQ(got.get(), heldOnes);
        EXPECT_EQ((got->chainsMode() & UseDefParams::DefUseChains) != 0, r.completed || (r.askedChains & 2) != 0);
        const UseDefParams* now = AnalysisManager::useDefParamsAtHand(fcn);
        ASSERT_NE(now, nullptr);
        EXPECT_TRUE(AnalysisManager::useDefCovers(*now, asked));
        if (!r.completed) {
            m.fcnEnd(fcn);
            continue;
        }
        UseDef fresh(fcn, both, r.heldMode);
        fresh.doit();
        std::size_t edges = 0;
        for (Node* n = cfg->firstNode(); n; n = n->next()) {
            EXPECT_EQ(usesOf(*got, n), usesOf(fresh, n));
            edges += usesOf(*got, n).size();
        }
        EXPECT_GT(edges, 0u);
        // Kept again by a pass that was given them with the parameters of one way.
        AnalysisManager::keepUseDef(fcn, got, heldParams);
        ASSERT_NE(AnalysisManager::useDefParamsAtHand(fcn), nullptr);
        EXPECT_TRUE(AnalysisManager::useDefCovers(*AnalysisManager::useDefParamsAtHand(fcn), asked));
        log.reset();
        EXPECT_EQ(m.requestUseDef(asked).get(), heldOnes);
        EXPECT_EQ(hits(CT_EVENT_USE_DEF_CACHE_HIT), 1);
        m.fcnEnd(fcn);
    }
}

// Chains that take more than half of their graph's memory are not kept for a later pass.
TEST_F(Manager, ChainsLargerThanHalfTheirGraphAreNotKept) {
    AnalysisManager m(ctx);
    m.setTakesHandOvers(true);
    MemPool* pool = AnalysisManager::handOverPool(fcn);
    Ref<UseDef> chains(pool, new (pool) UseDef(fcn, UseDefParams::UseDefChains, UseDefParams::WholeVarMode));
    chains->doit();
    ASSERT_GT(mempool_held_bytes(chains->pool()), mempool_held_bytes(cfg->pool()) / 2);
    AnalysisManager::handOverUseDef(fcn, std::move(chains),
                                    UseDefParams(UseDefParams::UseDefChains, UseDefParams::WholeVarMode, 1024, false));
    EXPECT_EQ(m.handOverCount(), 0u);
}

TEST_F(Manager, RegistrationAndLimits) {
    AnalysisManager first(ctx);
    {
        AnalysisManager second(ctx);
        EXPECT_FALSE(second.installedInCtx());
    }
    EXPECT_EQ(ctx->fAnalysisManager, &first);
    EXPECT_EQ(first.getDisableLimit(), 18446744073709551615ull);
    first.setDisableLimit(7);
    EXPECT_EQ(first.getDisableLimit(), 7u);
    first.resetDisableLimit();
    EXPECT_EQ(first.getDisableLimit(), 18446744073709551615ull);
}

TEST_F(Manager, NullArgumentsAreReported) {
    AssertionRecorder rec;
    UseDefParams p;
    EXPECT_TRUE(AnalysisManager::getUseDef(nullptr, nullptr, p).isNull());
    ASSERT_EQ(rec.size(), 2u);
    EXPECT_EQ(rec.reports()[0].text, "aFcn");
    EXPECT_EQ(rec.reports()[0].line, 648);
    EXPECT_EQ(rec.reports()[1].text, "aPool");
    EXPECT_EQ(rec.reports()[1].file, "dom_core/analysis/analysismanager");
}

} // namespace
} // namespace analysistest
