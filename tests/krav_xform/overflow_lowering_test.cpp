// Overflow lowering through its pass object: utility names with a prefix and a suffix, the bag of the
// utilities a run creates (none when a later run finds them by name), dropped checks, operations
// without a utility, and the operation table.
#include <gtest/gtest.h>

#include <string>

#include "krav_xform/dom_core/lowering/overflowlowering.hpp"
#include "krav_xform/dom_core/service/service.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/op.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"

namespace {

using namespace CG;

const char* const kText = R"(scope s {
  fcn f(in a: int32, in b: int32, in w: int128, out y: int32) {
    y = CORE_ADD<int32, ovf_check=1>(a, b);
    y = cast<int32>(cast<int8, ovf_check=1>(a));
    y = cast<int32, ovf_check=1>(cast<int8>(a));
    y = cast<int32>(CORE_MUL<int128, ovf_check=1>(w, w));
  }
  fcn g(in a: int32, out y: int32) {
    y = CORE_ADD<int32, ovf_check=1>(a, a);
  }
})";

struct Overflow : ::testing::Test {
    CG_Ctx* ctx = cg_ctx_create();
    ~Overflow() override { cg_ctx_destroy(ctx); }
    static std::string names(PtrBag_struct* aBag) {
        std::string s;
        for (int i = 0; aBag && i < ptr_bag_size(aBag); ++i)
            s += std::string(i ? " " : "") + static_cast<Fcn*>(ptr_bag_get(aBag, i))->name();
        return s;
    }
};

TEST_F(Overflow, NamesBagsAndRuns) {
    tyxoTest::IrScope text = tyxoTest::TextScope::parse(ctx, kText);
    transform::OverflowLowering pass(text.scope(), "p", "q", false);
    EXPECT_EQ(pass.getGeneratedFunctions(), nullptr);
    pass.apply(text.scope(), DefaultServices());
    // One addition utility for both functions; the 128-bit product has no wider integer and keeps its
    // check; the widening cast needs none.
    EXPECT_EQ(names(pass.getGeneratedFunctions()), "p_s32_add__q p_s8_s32_q");
    const std::string f = tyxoTest::IrFcn(text.findFcn("f")).tyxo();
    EXPECT_NE(f.find("y = p_s32_add__q(a, b);"), std::string::npos) << f;
    EXPECT_NE(f.find("CORE_MUL<int128, ovf_check=1>(w, w)"), std::string::npos) << f;
    EXPECT_NE(f.find("y = cast<int32>(cast<int8>(a));"), std::string::npos) << f;
    EXPECT_NE(tyxoTest::IrFcn(text.findFcn("g")).tyxo().find("p_s32_add__q(a, a)"), std::string::npos);

    // A new text in the same utility scope: the utilities are found by name, none is made.
    tyxoTest::IrScope more = tyxoTest::TextScope::parse(ctx, "scope t { fcn h(in a: int32, out y: int32) { y = CORE_ADD<int32, ovf_check=1>(a, 1); } }");
    pass.apply(more.scope(), DefaultServices());
    EXPECT_EQ(ptr_bag_size(pass.getGeneratedFunctions()), 0);
    EXPECT_NE(tyxoTest::IrFcn(more.findFcn("h")).tyxo().find("p_s32_add__q(a, 1)"), std::string::npos);
}

TEST_F(Overflow, DroppedChecksLeaveDivisionByZero) {
    tyxoTest::IrScope text = tyxoTest::TextScope::parse(ctx, R"(scope s {
  fcn f(in a: int32, in b: int32, out y: int32) {
    y = CORE_ADD<int32, ovf_check=1>(a, b) + CORE_DIV<int32, ovf_check=1, div0_check=1>(a, b);
  }
})");
    PtrBag_struct* bag = cg_ov_lower_scope_core(text.scope(), nullptr, nullptr, nullptr, true);
    EXPECT_EQ(names(bag), "_s32d_div__");
    EXPECT_NE(tyxoTest::IrFcn(text.findFcn("f")).tyxo().find("y = a + b + _s32d_div__(a, b);"), std::string::npos)
            << tyxoTest::IrFcn(text.findFcn("f")).tyxo();
}

TEST_F(Overflow, TheOperationsOfOverflowChecks) {
    int n = 0;
    for (unsigned op = 1000; op < 1200; ++op)
        n += transform::OverflowLowering::isOverflowNodedef(op);
    EXPECT_EQ(n, 18);
    for (int op : {CORE_SHIFT_LEFT, CORE_ADD, CORE_CAST, CORE_POST_DECR, CORE_SHIFT_LEFT_ASSIGN})
        EXPECT_TRUE(transform::OverflowLowering::isOverflowNodedef(op)) << op;
    for (int op : {CORE_BIT_AND, CORE_SHIFT_RIGHT, CORE_BIT_OR_ASSIGN})
        EXPECT_FALSE(transform::OverflowLowering::isOverflowNodedef(op)) << op;
}

} // namespace
