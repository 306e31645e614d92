// The per-function aliased-variable set: which uses of a variable let its address escape.

#include "usedef_fixture.hpp"

#include <functional>
#include <optional>

#include "krav_xform/analysis/alias.hpp"
#include "krav_xform/dom_core/analysis/analysismanager.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/obj/scope.hpp"

namespace analysistest {
namespace {

// A function "p" whose one statement reads through its pointer input `ptr`, with an output `r` when asked.
Fcn* readThroughPointerInput(FcnFixture& f, bool aWithOutput, Var** aPtr = nullptr) {
    FcnBuilder b(f.ctx->rootScope(), "p");
    Var* ptr = b.createInput(f.types.pointerType(f.types.doubleType()), "ptr");
    if (aWithOutput)
        b.createOutput(f.types.doubleType(), "r");
    Fcn* g = b.create();
    g->setCfg(Cfg::create(f.ctx));
    VarExpr* v = g->cfg()->create<VarExpr>(CORE_VAR);
    v->setVar(ptr);
    ExprStmt* s = g->cfg()->create<ExprStmt>(CORE_EXPR_STMT);
    s->setExpr(f.node(CORE_DEREF, {v}, g->cfg()));
    g->cfg()->appendStmt(s);
    if (aPtr)
        *aPtr = ptr;
    return g;
}

struct AliasSet : FcnFixture {
    bool aliased(Var* aVar, Alias::Options aOptions = Alias::DefaultOptions) {
        Alias alias(cfg->pool(), fcn, aOptions);
        return alias.mayBeAliased(aVar);
    }
};

TEST_F(AliasSet, ReadsAndWrittenDestinationsDoNotAlias) {
    assign(ref(a, "a1"), read(a, "a2"));
    EXPECT_FALSE(aliased(a));
}

TEST_F(AliasSet, AnAddressPassedToACalleeThatStoresAddresses) {
    Fcn* keeper = makeFcn("keep");
    Fcn* reader = makeFcn("peek");
    keeper->setStoreAddr(true);
    cfg->appendStmt(stmt(call(reader, {ref(a, "a0")})));
    EXPECT_FALSE(aliased(a));
    cfg->appendStmt(stmt(call(keeper, {ref(a, "a1")})));
    EXPECT_TRUE(aliased(a));
}

TEST_F(AliasSet, AnUnknownCalleeMayKeepTheAddress) {
    CallExpr* c = cfg->create<CallExpr>(CORE_CALL);
    c->setInData(0, read(x, "fp"));
    c->setInData(1, ref(a, "a0"));
    cfg->appendStmt(stmt(c));
    EXPECT_TRUE(aliased(a));
}

TEST_F(AliasSet, AddressesClimbThroughMemberReferences) {
    // a.f = 1: the address lands at the written destination.
    assign(node(CORE_MEMBER_REF, {ref(a, "a1")}), num());
    EXPECT_FALSE(aliased(a));
    // y = &a.f: the address is the assigned value.
    assign(ref(y, "y1"), node(CORE_MEMBER_REF, {ref(a, "a2")}));
    EXPECT_TRUE(aliased(a));
}

TEST_F(AliasSet, PointerIoVariablesUnlessMarkedSafe) {
    Var* ptr = nullptr;
    Fcn* g = readThroughPointerInput(*this, false, &ptr);
    {
        Alias alias(g->cfg()->pool(), g, Alias::DefaultOptions);
        EXPECT_TRUE(alias.mayBeAliased(ptr));
        alias.markVarAliasSafe(a); // not an io pointer: nothing happens
        EXPECT_FALSE(a->isAliasSafe());
        alias.markVarAliasSafe(ptr);
    }
    Alias again(g->cfg()->pool(), g, Alias::DefaultOptions);
    EXPECT_FALSE(again.mayBeAliased(ptr));
}

TEST_F(AliasSet, ForcedVariablesStayAliasedAndNonLocalsWithOption1) {
    Var* global = cg_var_create(ctx->rootScope(), types.doubleType(), "g");
    assign(ref(a, "a1"), num());
    EXPECT_FALSE(aliased(global));
    EXPECT_TRUE(aliased(global, Alias::NonLocalVarsAliased));
    {
        Alias alias(cfg->pool(), fcn, Alias::DefaultOptions);
        alias.forceVarToBeAliased(a);
        EXPECT_TRUE(alias.mayBeAliased(a));
        EXPECT_EQ(alias.dumpToString(), " a");
    }
    EXPECT_TRUE(aliased(a)) << "the flag carries the decision to later sets";
    Alias empty(cfg->pool(), static_cast<Scope*>(nullptr));
    EXPECT_EQ(empty.dumpToString(), "");
}

// A pointer the caller set may hold the address of the variable the caller binds to an output, so
// the outputs of a function that uses one may be aliased; a pointer marked alias-safe, or none,
// leaves them alone. Inputs are the function's own copies.
TEST(AliasOutputs, OutputsBehindAPointerTheCallerSet) {
    struct Case {
        const char* fDecls; // before the function
        const char* fParams;
        const char* fBody;
        bool fOutputAliased;
    } cases[] = {
        {"", "in a: int32, in p: ptr<int32>, out r: int32", "r = a;\n*p = 1;\n", true},
        {"", "in a: int32, in p: ptr<int32> [alias_safe], out r: int32", "r = a;\n*p = 1;\n", false},
        {"", "in a: int32, in p: ptr<int32>, out r: int32", "r = a;\n", false}, // p unused
        {"", "in a: int32, out r: int32, out p: ptr<int32>", "r = *p;\n", true},
        {"global gp: ptr<int32>;\n", "in a: int32, out r: int32", "r = a;\n*gp = 1;\n", true},
        {"", "in a: int32, out r: int32", "r = a;\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fParams) + ": " + c.fBody);
        CG_Ctx* ctx = cg_ctx_create();
        {
            Fcn* f = tyxoTest::TextScope::parse(ctx, std::string("scope s {\n") + c.fDecls + "fcn f(" + c.fParams +
                                                         ") {\n" + c.fBody + "}\n}\n")
                         .findFcn("f");
            ASSERT_NE(f, nullptr);
            Alias alias(f->cfg()->pool(), f, Alias::DefaultOptions);
            EXPECT_EQ(alias.mayBeAliased(f->outputVar(0)), c.fOutputAliased);
            EXPECT_FALSE(alias.mayBeAliased(f->inputVar(0)));
        }
        cg_ctx_destroy(ctx);
    }
}


// The set gathered on the order's walk over the node list is the set the alias's own walk finds: the
// same variables in the same order, for every node the list holds (statements never placed, marked
// nodes, expressions without a statement, a graph with nothing between start and end).
struct AliasFromListWalk : FcnFixture {
    Fcn* keeper = nullptr;
    Var* p = nullptr; // an input pointer
    AliasFromListWalk() {
        keeper = makeFcn("keep");
        keeper->setStoreAddr(true);
    }
    std::string walked(Fcn* aFcn) {
        struct Feed final : StmtListVisitor {
            AliasedVarsWalk& fWalk;
            explicit Feed(AliasedVarsWalk& aWalk) : fWalk(aWalk) {}
            void visitListed(Stmt*, int) override {}
            bool wantsVarExprs() const override { return true; }
            void visitVarExpr(Node* aNode) override { fWalk.see(aNode); }
        };
        MemPool* pool = aFcn->cfg()->pool();
        AliasedVarsWalk walk(pool, aFcn);
        Feed feed(walk);
        int* posOf = nullptr;
        int numListed = 0;
        Array<Stmt*>* order = aFcn->cfg()->topologicalFromList(pool, feed, &posOf, &numListed, nullptr);
        EXPECT_NE(order, nullptr);
        if (order)
            poolDelete(order);
        if (posOf)
            mempool_recycle(posOf);
        Alias alias(pool, aFcn, Alias::DefaultOptions, walk);
        return alias.dumpToString();
    }
    std::string own(Fcn* aFcn) { return Alias(aFcn->cfg()->pool(), aFcn, Alias::DefaultOptions).dumpToString(); }
    // keep(&aVar) in a statement of its own, placed or not.
    ExprStmt* escape(Var* aVar, const char* aName, bool aPlaced) {
        ExprStmt* s = stmt(call(keeper, {ref(aVar, aName)}));
        if (aPlaced)
            cfg->appendStmt(s);
        return s;
    }
};

TEST_F(AliasFromListWalk, TheSameSetAsTheAliasOwnWalk) {
    Var* b = fcn->createLocalVar(types.doubleType(), "b");
    Var* c = fcn->createLocalVar(types.doubleType(), "c");
    Var* d = fcn->createLocalVar(types.doubleType(), "d");
    struct Step {
        const char* fWhat;
        std::function<void()> fEdit;
        const char* fSet; // what both walks find after the step
    } steps[] = {
        {"only an unplaced statement: nothing between start and end", [&] { escape(a, "a0", false); }, ""},
        {"a plain assignment placed", [&] { assign(ref(b, "b1"), read(b, "b2")); }, " a"},
        {"an address assigned", [&] { assign(ref(y, "y1"), ref(c, "c1")); }, " a c"},
        {"an address kept by a call, placed", [&] { escape(b, "b3", true); }, " a c b"},
        {"an address under a marked expression",
         [&] {
             VarExpr* m = ref(d, "d1");
             assign(ref(y, "y2"), m);
             m->markForDeletion();
         },
         " a c b"},
        {"an expression without a statement", [&] { node(CORE_ASSIGN, {ref(y, "y3"), ref(d, "d2")}); }, " a c b"},
        {"the same variable again", [&] { escape(c, "c2", false); }, " a c b"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.fWhat);
        step.fEdit();
        EXPECT_EQ(own(fcn), step.fSet);
        EXPECT_EQ(walked(fcn), own(fcn));
    }
}

TEST_F(AliasFromListWalk, OutputsBehindAPointerTheCallerSet) {
    Fcn* g = readThroughPointerInput(*this, true);
    EXPECT_EQ(own(g), " ptr r");
    EXPECT_EQ(walked(g), own(g));
}

// Use-def takes its aliased set from its own walk over the list: a variable whose address escapes only
// in a statement never placed is left out, with or without an analysis manager, and the manager then
// holds that set for the next request.
TEST_F(AliasFromListWalk, UseDefLeavesOutWhatTheListWalkFoundAliased) {
    assign(ref(a, "a1"), num());
    assign(ref(y, "y1"), read(a, "a2"));
    escape(a, "a3", false);
    for (bool managed : {false, true}) {
        SCOPED_TRACE(managed ? "managed" : "alone");
        std::optional<analysis::AnalysisManager> manager;
        if (managed) {
            manager.emplace(ctx);
            manager->fcnBegin(fcn);
            EXPECT_FALSE(analysis::AnalysisManager::aliasAtHand(fcn, Alias::DefaultOptions));
        }
        UseDef ud(fcn, 3, UseDefParams::WholeVarMode);
        ud.doit();
        EXPECT_FALSE(ud.analyzed(a));
        EXPECT_TRUE(ud.analyzed(y));
        if (managed) {
            EXPECT_TRUE(analysis::AnalysisManager::aliasAtHand(fcn, Alias::DefaultOptions));
            EXPECT_EQ(analysis::AnalysisManager::getAlias(fcn, cfg->pool(), Alias::DefaultOptions)->dumpToString(),
                      own(fcn));
            manager->fcnEnd(fcn);
        }
    }
}

} // namespace
} // namespace analysistest
