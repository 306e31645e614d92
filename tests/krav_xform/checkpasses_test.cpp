// The small passes over checks and assertions, where the text cannot show it: the pass-through tags
// and the tag category that ConvertDesignRangeCheck registers, and the graph edits both passes count.

#include <gtest/gtest.h>

#include <string>

#include "krav_xform/dom_core/service/service.hpp"
#include "krav_xform/driver/driver.hpp"
#include "krav_xform/xform/checkpasses.hpp"
#include "krav_xform/xform/lowermatrixrangecheckinstrumentation.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/base/hashtable.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/const/const.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/type/type.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/tag/irtags.hpp"

namespace {

using namespace CG;

// The destructor demands that no assertion is left in the recorder, so a test that provokes one on
// purpose must clear it before it ends. The check runs before the context is destroyed. The
// recorder is declared after the context and therefore does not see assertions raised while that
// is created.
struct CheckPasses : ::testing::Test {
    CG_Ctx* ctx = cg_ctx_create();
    Scope* scope = nullptr;
    AssertionRecorder asserts;
    ~CheckPasses() override {
        EXPECT_TRUE(asserts.empty());
        cg_ctx_destroy(ctx);
    }
    // Wraps the body in a function with input x and output r and keeps the parsed scope in the
    // fixture. The closing brace is appended directly, so the body has to end with a line break.
    Fcn* parse(const std::string& aBody) {
        scope = tyxoTest::TextScope::parse(ctx, "scope p {\n  fcn f(in x: double, out r: double) {\n" + aBody +
                                                    "  }\n}\n")
                    .scope();
        return tyxoTest::IrScope(scope).findFcn("f");
    }
    int count(Fcn* aFcn, bool (*aWhich)(const Node*)) const {
        int n = 0;
        // Nodes marked for deletion can still be in the list and must not be counted.
        for (Node* node = aFcn->cfg()->firstNode(); node; node = node->next())
            n += !node->markedForDeletion() && aWhich(node);
        return n;
    }
};

bool isRangeCheck(const Node* aNode) { return DesignRangeCheckExpr::isa(aNode); }
// Both effects of the pass are required, the tag and the side-effect mark. The kind test comes
// first because the cast result is used without a null check.
bool isTaggedRangeCheck(const Node* aNode) {
    return DesignRangeCheckExpr::isa(aNode) && CheckNodePassThroughTag::hasTag(aNode) &&
           DesignRangeCheckExpr::cast(aNode)->isMarkedHasSideEffects();
}
bool isTagged(const Node* aNode) { return CheckNodePassThroughTag::hasTag(aNode); }

TEST_F(CheckPasses, DesignRangeChecksGetOneTagEachAndOtherChecksNone) {
    // Three design-range checks (kind 9), two of them nested in each other, and one not-NaN check
    // (kind 3).
    Fcn* f = parse("    r = CORE_CHECK<double, kind=9, min=0.0, max=1.0>(x) + CORE_CHECK<double, kind=3>(x);\n"
                   "    r = CORE_CHECK<double, kind=9>(CORE_CHECK<double, kind=9, max=2.0>(r));\n");
    ASSERT_FALSE(CheckNodePassThroughTag::categoryIsRegistered(ctx));
    transform::ConvertDesignRangeCheck pass;
    const std::string before = tyxoTest::IrFcn(f).tyxo();
    // The counter of graph edits is compared as well as the printed text, so that a change to the
    // graph which the pass fails to count is noticed.
    const auto edits = f->cfg()->modCount();
    pass.apply(f, DefaultServices());
    EXPECT_GT(f->cfg()->modCount(), edits);
    ASSERT_TRUE(CheckNodePassThroughTag::categoryIsRegistered(ctx));
    EXPECT_EQ(count(f, isRangeCheck), 3);
    EXPECT_EQ(count(f, isTaggedRangeCheck), 3);
    EXPECT_EQ(count(f, isTagged), 3); // the not-NaN check has none
    // A second run must find the tags already there: the number stays at 3 and does not grow to 6.
    pass.apply(f, DefaultServices());
    EXPECT_EQ(CheckNodePassThroughTag::numberOfTags(ctx), 3);
    EXPECT_NE(tyxoTest::IrFcn(f).tyxo(), before);
}

TEST_F(CheckPasses, WithoutDesignRangeChecksOnlyTheCategoryIsRegistered) {
    Fcn* f = parse("    r = CORE_CHECK<double, kind=3>(x) * 2.0;\n");
    const std::string before = tyxoTest::IrFcn(f).tyxo();
    const auto edits = f->cfg()->modCount();
    transform::ConvertDesignRangeCheck().apply(f, DefaultServices());
    // The category is registered even though there is nothing to tag, while the edit counter and
    // the text stay as they were.
    EXPECT_TRUE(CheckNodePassThroughTag::categoryIsRegistered(ctx));
    EXPECT_EQ(CheckNodePassThroughTag::numberOfTags(ctx), 0);
    EXPECT_EQ(f->cfg()->modCount(), edits);
    EXPECT_EQ(tyxoTest::IrFcn(f).tyxo(), before);
}

TEST_F(CheckPasses, TheSideEffectMarkIsCopiedWithTheCheck) {
    Fcn* f = parse("    r = CORE_CHECK<double, kind=9, min=0.0, max=1.0, derived=1>(x);\n");
    transform::ConvertDesignRangeCheck().apply(f, DefaultServices());
    for (Node* n = f->cfg()->firstNode(); n; n = n->next())
        if (DesignRangeCheckExpr* c = DesignRangeCheckExpr::cast(n)) {
            // The mark was set by the pass and not by the parsed text, so the copy can have it
            // only if cloning carries it over along with the derived flag and the bounds.
            DesignRangeCheckExpr* copy = DesignRangeCheckExpr::cast(c->clone());
            ASSERT_NE(copy, nullptr);
            EXPECT_TRUE(copy->isMarkedHasSideEffects());
            EXPECT_TRUE(copy->isDerived());
            EXPECT_EQ(copy->getMaxValue(), 1.0);
            return;
        }
    // Reached only if the loop found no check at all; without this failure the test would pass
    // with nothing tested.
    ADD_FAILURE() << "no design-range check";
}

} // namespace

namespace {

// The range-check lowering is not a pass the driver knows, under its class name or its own name.
TEST(MatrixRangeCheckLowering, NameAndDriver) {
    CG::transform::LowerMatrixRangeCheckInstrumentation pass(10);
    EXPECT_EQ(pass.name(), "KPVCGMatrixRangeCheckLowering");
    // The constructor argument comes back as the minimum range length.
    EXPECT_EQ(pass.minRangeLength(), 10u);
    EXPECT_FALSE(pass.isRequiredTransform(CG::ScopeTransform::DefaultClient));
    CG::driver::Driver driver;
    for (const char* n : {"LowerMatrixRangeCheckInstrumentation", "KPVCGMatrixRangeCheckLowering"}) {
        EXPECT_FALSE(driver.addFcnTransform(n, nullptr)) << n;
        EXPECT_FALSE(driver.addScopeTransform(n, nullptr)) << n;
    }
}

} // namespace

namespace {

using namespace CG;

// A retyped constant is the one the constant table gives for its value and new type, and a body of a
// nested scope counts as well.
TEST_F(CheckPasses, InferredConstantsBecomeDoublesFoundInTheTable) {
    scope = tyxoTest::TextScope::parse(ctx, "scope p {\n  scope q {\n  fcn f(in x: double, out r: double) {\n"
                                            "    r = x + cast<double>(const<inferred>(0.375));\n  }\n  }\n}\n")
                .scope();
    // The lookup starts at the outer scope p and has to find the function inside the nested scope
    // q.
    Fcn* f = tyxoTest::IrScope(scope).findFcn("f");
    Const* inferred = nullptr;
    for (Node* n = f->cfg()->firstNode(); n; n = n->next())
        if (ConstExpr* c = ConstExpr::cast(n); c && InferredType::isa(c->value()->type()))
            inferred = c->value();
    ASSERT_NE(inferred, nullptr);
    // Before the pass the constant is numeric but not yet a double, so the checks after it show a
    // real change.
    EXPECT_TRUE(NumericConst::isa(inferred));
    EXPECT_FALSE(DoubleConst::isa(inferred));
    const auto edits = f->cfg()->modCount();
    transform::RemoveInferredConsts().apply(scope, DefaultServices());
    EXPECT_GT(f->cfg()->modCount(), edits);
    // The pointer taken before the pass is used again on purpose: the constant is retyped in
    // place, so nodes that refer to it keep the same object.
    ASSERT_TRUE(DoubleConst::isa(inferred));
    // 0.375 is 3/8 and exact in binary, so comparing for equality is sound.
    EXPECT_EQ(DoubleConst::cast(inferred)->toDouble(), 0.375);
    EXPECT_TRUE(ctx->constTable()->contains(inferred));
    // A lookup by value and new type must return this very object and not a second double 0.375. A
    // lookup under the old inferred type must no longer lead to it, or two keys would share one
    // constant.
    EXPECT_EQ(ConstFactory(ctx).doubleConst(0.375), inferred);
    EXPECT_NE(ConstFactory(ctx).inferredConst(0.375), inferred);
}

// The type of a constant changes only from inferred to double.
TEST_F(CheckPasses, OnlyAnInferredConstantTakesTheDoubleType) {
    ConstFactory consts(ctx);
    TypeFactory types(ctx);
    Const* i = consts.signedInt32Const(3);
    // The refused change raises the assertion and leaves the constant an integer constant.
    i->setType(types.doubleType());
    EXPECT_TRUE(asserts.contains("aType->kind() == kind()"));
    asserts.clear();
    EXPECT_TRUE(IntegerConst::isa(i));
    Const* inferred = consts.inferredConst(1.5);
    // Coming from the inferred type is not enough: int32 as the target is refused too, and the
    // constant keeps its inferred type.
    inferred->setType(types.sint32T());
    EXPECT_TRUE(asserts.contains("aType->kind() == kind()"));
    asserts.clear();
    EXPECT_TRUE(InferredType::isa(inferred->type()));
}

} // namespace
