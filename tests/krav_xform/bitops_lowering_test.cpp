// Bit-operation lowering for C where IR text cannot show it: the width limit of a concatenation (an
// assertion, the expression left as it was), the types bit operations refuse, and a predicate that
// leaves functions out.
#include <gtest/gtest.h>

#include <string>

#include "krav_xform/dom_core/lowering/lowerbitops.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/fcn/fcn.hpp"

namespace {

using namespace CG;

// Parses the body of a function, runs the bit-operation lowering over the scope around it and
// searches the printed result for expected text. The fixture owns the context that the parser and
// the lowering work in, and lowered() joins the steps: wrap the body in a scope, parse, lower,
// print. It prints the function named f, so each body has to define one. One test pairs bodies
// with the assertion they raise, the other swaps the predicate.
struct BitOpsLowering : ::testing::Test {
    CG_Ctx* ctx = cg_ctx_create();
    ~BitOpsLowering() override { cg_ctx_destroy(ctx); }
    std::string lowered(const std::string& aBody, const transform::NeedsBitOpsLowered& aPredicate =
                                                      transform::NeedsBitOpsLowered::shared()) {
        tyxoTest::IrScope text = tyxoTest::TextScope::parse(ctx, "scope s {\n" + aBody + "\n}");
        cg_lower_bit_ops_for_c_scope(text.scope(), aPredicate);
        return tyxoTest::IrFcn(text.findFcn("f")).tyxo();
    }
};

TEST_F(BitOpsLowering, AssertionsOfWidthsAndTypes) {
    struct Case {
        const char* name;
        const char* body;
        const char* assertion; // empty: none
        const char* kept;      // text the result still holds
    };
    // The widths sit right at the limits: 64 + 64 = 128 bits fit, 64 + 65 = 129 are one too many.
    // The slice from 8 down to 5 has the 4 bits its result type wants, so only index 8 is wrong,
    // the last bit of a uint8 being 7.
    const Case cases[] = {
            {"128 bits fit", "fcn f(in a: uint64, in b: uint64, out r: uint128) { r = CORE_CONCAT<uint128>(a, b); }",
             "", "cast<uint128>(a) << 64 | cast<uint128>(b)"},
            {"129 bits do not", "fcn f(in a: uint64, in b: uint65, out r: uint128) { r = CORE_CONCAT<uint128>(a, b); }",
             "Concat output cannot be more than 128 bits", "CORE_CONCAT<uint128>(a, b)"},
            {"double slice", "fcn f(in a: double, out r: uint4) { r = slice<uint4>(a, 3u8, 0u8); }",
             "Internal Error: Cannot handle Double type on BitOp Node", "slice<uint4>(a, 3u8, 0u8)"},
            {"boolean result", "fcn f(in a: uint8, out r: bool) { r = CORE_XOR_REDUCE<bool>(a); }",
             "Internal Error: Cannot handle Boolean type on BitOp Node", "CORE_XOR_REDUCE<bool>(a)"},
            {"left index past the operand", "fcn f(in a: uint8, out r: uint4) { r = slice<uint4>(a, 8u8, 5u8); }",
             "Internal Error: invalid slice left index", "slice<uint4>(a, 8u8, 5u8)"},
            {"indices the wrong way round", "fcn f(in a: uint8, out r: uint4) { r = slice<uint4>(a, 2u8, 5u8); }",
             "Internal Error: left index should be great right index", "slice<uint4>(a, 2u8, 5u8)"},
            {"rotation by a real amount", "fcn f(in a: uint8, in s: double, out r: uint8) { r = rotate_left<uint8>(a, s); }",
             "IntegerType::isa(rhs->type())", "rotate_left<uint8>(a, s)"},
    };
    for (const Case& c : cases) {
        // Made anew for each case and before the lowering runs, so a report from one case cannot
        // count for the next.
        AssertionRecorder rec;
        const std::string out = lowered(c.body);
        if (*c.assertion)
            EXPECT_TRUE(rec.contains(c.assertion)) << c.name;
        else
            EXPECT_TRUE(rec.empty()) << c.name << ": " << (rec.empty() ? "" : rec.reports()[0].text);
        // Checked with and without an assertion: a refused expression must still be there in its
        // source form.
        EXPECT_NE(out.find(c.kept), std::string::npos) << c.name << "\n" << out;
    }
}

TEST_F(BitOpsLowering, APredicateLeavesFunctionsOut) {
    struct OnlyG : transform::NeedsBitOpsLowered {
        bool hasBitOps(Fcn* aFcn) const override { return std::string(aFcn->name()) == "g"; }
    } onlyG;
    // The function is f and the predicate accepts only g, so the rotation has to survive.
    const std::string out = lowered("fcn f(in a: uint8, out r: uint8) { r = rotate_left<uint8>(a, 1); }", onlyG);
    EXPECT_NE(out.find("rotate_left<uint8>(a, 1)"), std::string::npos) << out;
    // The same body under the default predicate is rewritten: rotating 8 bits left by 1 pairs a
    // shift by 1 with one by 8 - 1 = 7.
    EXPECT_NE(lowered("fcn f(in a: uint8, out r: uint8) { r = rotate_left<uint8>(a, 1); }").find("a << 1 | a >>> 7"),
              std::string::npos);
}

} // namespace
