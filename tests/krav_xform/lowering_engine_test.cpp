// The lowering engine on scopes written as IR text: each symbol is decided once, variables and
// functions are retyped in place, constants replaced and pruned, eliminated io variables moved to the
// junk scope, root-scope symbols kept, and the bodies of every function of the tree follow.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "krav_xform/dom_core/lowering/typedscopelowering.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/var/var.hpp"

namespace {

using namespace CG;

// Counts the decisions it is asked for and can refuse symbols.
class CountingLowering : public TypedScopeLowering {
  public:
    using TypedScopeLowering::TypedScopeLowering;
    std::map<Symbol*, int> fAsked;
    std::map<Fcn*, Fcn*> fBodies;
    const char* fFrozenName = nullptr;

    bool legalToLower(Symbol* aSym) override {
        if (fFrozenName && aSym->name() && std::string(aSym->name()) == fFrozenName)
            return false;
        return TypedScopeLowering::legalToLower(aSym);
    }

  protected:
    bool lowerVar(Var* aVar, Var** aOut) override {
        ++fAsked[aVar];
        return TypedScopeLowering::lowerVar(aVar, aOut);
    }
    bool lowerConst(Const* aConst, Const** aOut) override {
        ++fAsked[aConst];
        return TypedScopeLowering::lowerConst(aConst, aOut);
    }
    bool lowerFcnCfg(Fcn* aFcn, Fcn* aLowered) override {
        fBodies[aFcn] = aLowered;
        return TypedScopeLowering::lowerFcnCfg(aFcn, aLowered);
    }
};

struct LoweringEngine : ::testing::Test {
    CG_Ctx* ctx = cg_ctx_create();
    TypeFactory types{ctx};
    IdMap<Type*, Type*>* mapping = nullptr;
    MemPool* scratch = cg_pool_create(ctx);
    ShrinkValueLowering numbers; // the widened constants convert their numbers
    ~LoweringEngine() override {
        cg_pool_destroy(ctx, scratch);
        cg_ctx_destroy(ctx);
    }

    void SetUp() override {
        mapping = new (scratch) IdMap<Type*, Type*>(scratch);
        mapping->put(types.sint16T(), types.sint32T()); // int16 widens
        mapping->put(types.sint8T(), nullptr);          // int8 goes
    }
    tyxoTest::IrScope parse(const std::string& aText) { return tyxoTest::TextScope::parse(ctx, aText); }
    static Var* var(Scope* aScope, const char* aName) {
        return Var::cast(aScope->treeFindByName(aName, CG_VAR));
    }
};

const char kText[] = R"(scope s {
  global g: int16 = 5;
  global k: int16;
  fcn f(in a: int16, in d: int8, out b: int16) {
    local t: int16;
    t = a + 5i16;
    b = t + g;
    b = b + t;
  }
  scope inner {
    global n: int16;
    fcn h(in a: int16, out b: int16) {
      b = a + 5i16;
    }
  }
}
)";

TEST_F(LoweringEngine, EachSymbolIsDecidedOnceAndBodiesFollowThroughTheWholeTree) {
    tyxoTest::IrScope text = parse(kText);
    Scope* s = text.scope();
    Fcn* f = text.findFcn("f");
    Fcn* h = text.findFcn("h");
    Var* t = var(f->localScope(), "t");
    Var* d = var(f->ioScope(), "d");
    Const* five = var(s, "g")->initialValue();
    TrivialTypeLowering tl(ctx, mapping);
    CountingLowering low(ctx, nullptr, s, &tl, &numbers);
    low.lower();
    // t is read three times and decided once; the constant 5 of g and of the bodies is one constant.
    EXPECT_EQ(low.fAsked[t], 1);
    EXPECT_EQ(low.fAsked[five], 1);
    EXPECT_EQ(t->type(), types.sint32T());
    Symbol* r = nullptr;
    EXPECT_TRUE(low.replacement(t, &r));
    EXPECT_EQ(r, t); // retyped in place: replaced by itself
    EXPECT_EQ(f->type()->inputType(0), types.sint32T());
    EXPECT_EQ(f->type()->numInputs(), 1); // d went with its type
    // The eliminated input waits in the junk scope under the io scope.
    EXPECT_TRUE(low.wasEliminated(d));
    EXPECT_TRUE(low.replacement(d, &r));
    EXPECT_EQ(r, nullptr);
    ASSERT_NE(d->scope(), nullptr);
    EXPECT_STREQ(d->scope()->name(), "JunkScope LoweringHelper");
    EXPECT_EQ(d->scope()->parent(), f->ioScope());
    // Both functions' bodies were handed over, the nested one too, each as its own lowered function.
    EXPECT_EQ(low.fBodies[f], f);
    EXPECT_EQ(low.fBodies[h], h);
    low.lowerScopeFcnsTrivial();
    low.prune();
    for (Fcn* fn : {f, h})
        for (Node* n = fn->cfg()->firstNode(); n; n = n->next())
            if (ConstExpr* c = ConstExpr::cast(n)) {
                EXPECT_EQ(c->value()->type(), types.sint32T()) << fn->name();
            }
    EXPECT_EQ(var(s, "g")->initialValue()->type(), types.sint32T());
    EXPECT_EQ(t->scope(), f->localScope()); // retyped variables are never pruned
}

TEST_F(LoweringEngine, ANamedConstantOfANestedScopeIsPrunedAndItsUsersFollow) {
    tyxoTest::IrScope text = parse(kText);
    Scope* inner = text.findSubScope("inner").scope();
    Var* n = var(inner, "n");
    ConstFactory cf(ctx, inner);
    Const* seven = cf.integerConst(types.sint16T(), 7, "seven");
    n->setInitialValue(seven);
    TrivialTypeLowering tl(ctx, mapping);
    CountingLowering low(ctx, nullptr, text.scope(), &tl, &numbers);
    low.lower();
    Const* now = n->initialValue();
    ASSERT_NE(now, seven);
    EXPECT_EQ(now->type(), types.sint32T());
    EXPECT_STREQ(now->name(), "seven");
    EXPECT_TRUE(low.alreadyLowered(seven));
    low.prune();
    EXPECT_FALSE(low.alreadyLowered(seven)); // deleted, and no longer known
    EXPECT_EQ(n->initialValue(), now);
    EXPECT_EQ(ConstFactory(ctx, inner).integerConst(types.sint32T(), 7, "seven"), now);
}

TEST_F(LoweringEngine, RootScopeSymbolsAreRetypedButNeverDeleted) {
    Scope* root = cg_ctx_root_scope(ctx);
    Var* v = VarFactory(ctx, root).createVar(types.sint16T(), ctx->cgString("rootVar"));
    Var* gone = VarFactory(ctx, root).createVar(types.sint8T(), ctx->cgString("rootGone"));
    TrivialTypeLowering tl(ctx, mapping);
    CountingLowering low(ctx, nullptr, root, &tl, &numbers);
    low.lower();
    low.prune();
    EXPECT_EQ(v->type(), types.sint32T());
    EXPECT_EQ(v->scope(), root);
    EXPECT_TRUE(low.wasEliminated(gone));
    EXPECT_EQ(gone->scope(), root); // eliminated, but a root scope keeps its symbols
}

TEST_F(LoweringEngine, NothingToLowerChangesNothing) {
    tyxoTest::IrScope text = parse(R"(scope s {
  global g: int32 = 5;
  fcn f(in a: int32, out b: int32) {
    b = a + g;
  }
})");
    Fcn* f = text.findFcn("f");
    const std::string before = emitTyxo(text.scope());
    TrivialTypeLowering tl(ctx, mapping);
    CountingLowering low(ctx, nullptr, text.scope(), &tl, &numbers);
    low.lower();
    EXPECT_EQ(low.fBodies[f], f);
    EXPECT_FALSE(low.wasChanged(f));
    EXPECT_TRUE(low.alreadyLowered(f)); // visited and frozen
    low.prune();
    EXPECT_EQ(emitTyxo(text.scope()), before);
    EXPECT_TRUE(tl.isIdentitySoFar());
}

TEST_F(LoweringEngine, AnIllegalSymbolIsFrozen) {
    tyxoTest::IrScope text = parse(kText);
    Var* g = var(text.scope(), "g");
    TrivialTypeLowering tl(ctx, mapping);
    CountingLowering low(ctx, nullptr, text.scope(), &tl, &numbers);
    low.fFrozenName = "g";
    low.lower();
    EXPECT_TRUE(low.alreadyLowered(g));
    EXPECT_FALSE(low.wasChanged(g));
    Symbol* r = nullptr;
    EXPECT_FALSE(low.replacement(g, &r));
    EXPECT_EQ(r, g);
    EXPECT_EQ(g->type(), types.sint16T());
}

TEST_F(LoweringEngine, LoweringTwiceIsRefused) {
    tyxoTest::IrScope text = parse(kText);
    TrivialTypeLowering tl(ctx, mapping);
    CountingLowering low(ctx, nullptr, text.scope(), &tl, &numbers);
    low.lower();
    AssertionRecorder rec;
    low.lower();
    EXPECT_TRUE(rec.contains("dom_core/lowering/typedscopeloweringimpl", 151, "replacements()->isEmpty()"));
}

TEST_F(LoweringEngine, PruningConstantsOnlyKeepsEliminatedVariables) {
    tyxoTest::IrScope text = parse(kText);
    Fcn* f = text.findFcn("f");
    Var* d = var(f->ioScope(), "d");
    Scope* inner = text.findSubScope("inner").scope();
    Const* seven = ConstFactory(ctx, inner).integerConst(types.sint16T(), 7, "seven");
    var(inner, "n")->setInitialValue(seven);
    TrivialTypeLowering tl(ctx, mapping);
    CountingLowering low(ctx, nullptr, text.scope(), &tl, &numbers);
    low.lower();
    low.pruneConstants();
    EXPECT_FALSE(low.alreadyLowered(seven));
    EXPECT_TRUE(low.wasEliminated(d)); // still known: only constants were pruned
}

TEST_F(LoweringEngine, AChainedBodyIsNotRewritten) {
    tyxoTest::IrScope text = parse(kText);
    Fcn* f = text.findFcn("f");
    Fcn* h = text.findFcn("h");
    f->cfg()->markChained();
    TrivialTypeLowering tl(ctx, mapping);
    CountingLowering low(ctx, nullptr, text.scope(), &tl, &numbers);
    low.lower();
    EXPECT_EQ(low.fBodies.count(f), 0u);
    EXPECT_EQ(low.fBodies.count(h), 1u);
    EXPECT_EQ(f->type()->inputType(0), types.sint32T()); // its interface is lowered all the same
}

TEST_F(LoweringEngine, AFunctionLoweringAccumulatesAcrossFunctions) {
    tyxoTest::IrScope text = parse(kText);
    Fcn* f = text.findFcn("f");
    Fcn* h = text.findFcn("h");
    Var* g = var(text.scope(), "g");
    TypedFcnLowering low(ctx, std::make_unique<TrivialTypeLowering>(ctx, mapping), std::make_unique<ShrinkValueLowering>());
    TypedFcnLowering copy = low; // shares the replacement map
    low.processFcn(f);
    copy.processFcn(h);
    EXPECT_TRUE(copy.wasChanged(g)); // lowered once, through f's body
    EXPECT_EQ(g->type(), types.sint32T());
    EXPECT_EQ(h->type()->inputType(0), types.sint32T());
    EXPECT_TRUE(low.wasChanged(h));
}

} // namespace
