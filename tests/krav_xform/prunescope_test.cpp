// Scope pruning through its controls: the pass keeps the count of its last run and leaves a given
// control to its caller, every run ends in exactly one finalize, and the control for the C target holds
// a lowered sized enumeration's canonical constants back while their storage type stays (neither stands
// in a scope's list here, so a run never offers them: the control is asked directly).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "krav_xform/dom_core/lowering/enumlowering.hpp"
#include "krav_xform/dom_core/optimization/prunescope.hpp"
#include "krav_xform/dom_core/service/service.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/const/const.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/tools/enumtypetools.hpp"
#include "voxr/var/var.hpp"

namespace {

using namespace CG;

struct PruneScopeTest : ::testing::Test {
    CG_Ctx* ctx = cg_ctx_create();
    ~PruneScopeTest() override { cg_ctx_destroy(ctx); }

};

// Prunes through a standard control and records what the run asked of it.
struct Recording : StdPruneScopeControl {
    explicit Recording(CG_Ctx* aCtx) : StdPruneScopeControl(aCtx, true) {}
    void pruneUnusedSymbol(Symbol* aSym) override {
        pruned.push_back(aSym->name() ? aSym->name() : "");
        StdPruneScopeControl::pruneUnusedSymbol(aSym);
    }
    void finalize() override {
        ++finalized;
        StdPruneScopeControl::finalize();
    }
    std::vector<std::string> pruned;
    int finalized = 0;
};

const char* kText = R"(scope s {
  global used: int32;
  global unused: int32;
  fcn f(in x: int32, out y: int32) {
    local dead: int32;
    y = x + used;
  }
})";

TEST_F(PruneScopeTest, ThePassCountsItsLastRunAndLeavesTheControlToItsCaller) {
    struct Case {
        const char* text;
        std::vector<std::string> pruned;
    };
    const Case cases[] = {
        {kText, {"unused", "dead"}},
        {"scope s {\n}", {}}, // nothing to prune: finalize all the same
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        tyxoTest::IrScope text = tyxoTest::TextScope::parse(ctx, c.text);
        Recording control(ctx);
        transform::PruneScope pass(&control);
        pass.apply(text.scope(), DefaultServices());
        EXPECT_EQ(control.pruned, c.pruned);
        EXPECT_EQ(control.finalized, 1);
        EXPECT_EQ(pass.numberOfPrunedSymbols(), static_cast<int>(c.pruned.size()));
        // A second run finds nothing left; the count is that of the last run.
        pass.apply(text.scope(), DefaultServices());
        EXPECT_EQ(pass.numberOfPrunedSymbols(), 0);
        EXPECT_EQ(control.finalized, 2);
    }
}

TEST_F(PruneScopeTest, TheFlagOfThePassDecidesForVariables) {
    for (bool vars : {false, true}) {
        SCOPED_TRACE(vars);
        tyxoTest::IrScope text = tyxoTest::TextScope::parse(ctx, kText);
        transform::PruneScope pass(vars);
        EXPECT_EQ(pass.name(), "PruneScope");
        pass.apply(text.scope(), DefaultServices());
        EXPECT_EQ(pass.numberOfPrunedSymbols(), vars ? 2 : 0);
        EXPECT_EQ(text.scope()->findByName("unused", CG_VAR) == nullptr, vars);
        EXPECT_NE(text.scope()->findByName("used", CG_VAR), nullptr);
        EXPECT_NE(text.findFcn("f"), nullptr);
    }
}

TEST_F(PruneScopeTest, TheCTargetControlHoldsCanonicalConstantsBackWhileTheirTypeStays) {
    tyxoTest::IrScope text = tyxoTest::TextScope::parse(ctx, R"(scope s {
  global unused: int32;
  fcn f(in x: int32, out y: int32) {
    local z: enum Sz : int8 {Lo = 1, Hi = 2};
    z = const<enum Sz : int8 {Lo = 1, Hi = 2}>(Hi);
    y = x;
  }
})");
    Fcn* f = text.findFcn("f");
    cg_lower_enums_scope(text.scope(), transform::LowerEnums::KeepFieldNames);
    Const* hi = nullptr;
    for (Node* n = f->cfg()->firstNode(); n; n = n->next())
        if (ConstExpr* c = ConstExpr::cast(n); c && !n->markedForDeletion() && !Fcn::isa(c->value()))
            if (EnumTypeTools::isCanonicalSizedEnumConst(c->value()))
                hi = c->value();
    ASSERT_NE(hi, nullptr);
    Scope* home = hi->scope();
    DomCPruneScopeControl control(ctx, true);
    // Other symbols go as the standard control decides.
    EXPECT_EQ(pruneScope(&control, text.scope()), 1);
    EXPECT_EQ(text.scope()->findByName("unused", CG_VAR), nullptr);
    EXPECT_NE(text.findFcn("f"), nullptr);
    // A canonical constant is held back; its storage type was not pruned, so it stays where it was.
    control.pruneUnusedSymbol(hi);
    control.finalize();
    EXPECT_EQ(hi->scope(), home);
    EXPECT_TRUE(EnumTypeTools::isCanonicalSizedEnumConst(hi));
    // The control serves the next run afresh.
    EXPECT_EQ(pruneScope(&control, text.scope()), 0);
}

TEST(EnumTypeToolsTest, LoweredTypesAndCanonicalConstantsAreKnownByTheirTags) {
    CG_Ctx* ctx = cg_ctx_create();
    {
        tyxoTest::IrScope text = tyxoTest::TextScope::parse(ctx, R"(scope s {
  global c: enum Color {Red = 0, Green = 1};
  global z: enum Sz : int8 {Lo = 1, Hi = 2};
})");
        Var* c = Var::cast(text.scope()->findByName("c", CG_VAR));
        Var* z = Var::cast(text.scope()->findByName("z", CG_VAR));
        EXPECT_FALSE(EnumTypeTools::isLoweredEnumType(c->type()));
        cg_lower_enums_scope(text.scope(), transform::LowerEnums::KeepFieldNames);
        EXPECT_TRUE(EnumTypeTools::isLoweredEnumType(c->type()));
        EXPECT_TRUE(EnumTypeTools::isLoweredEnumType(z->type()));
        EXPECT_FALSE(EnumTypeTools::isLoweredEnumType(nullptr));
        EXPECT_FALSE(EnumTypeTools::isCanonicalSizedEnumConst(nullptr));
    }
    cg_ctx_destroy(ctx);
}

} // namespace
