// The per-function aliased-variable set: which uses of a variable let its address escape.

#include "usedef_fixture.hpp"

#include "krav_xform/analysis/alias.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/obj/scope.hpp"

namespace analysistest {
namespace {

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
    FcnBuilder b(ctx->rootScope(), "p");
    Var* ptr = b.createInput(types.pointerType(types.doubleType()), "ptr");
    Fcn* g = b.create();
    g->setCfg(Cfg::create(ctx));
    VarExpr* v = g->cfg()->create<VarExpr>(CORE_VAR);
    v->setVar(ptr);
    ExprStmt* s = g->cfg()->create<ExprStmt>(CORE_EXPR_STMT);
    s->setExpr(node(CORE_DEREF, {v}, g->cfg()));
    g->cfg()->appendStmt(s);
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

} // namespace
} // namespace analysistest
