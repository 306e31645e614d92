// Core rules that the IR-text tests cannot reach through the PeepholeCore walk: the product by a power
// of two, offered only by its own transform, and what the walk is told of a rewrite in place.
#include <gtest/gtest.h>

#include <string>

#include "krav_xform/peephole/peepholecore.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"

namespace CG::peephole {
Expr* times_pow2(PHC_Env* aEnv, Expr* aExpr);
} // namespace CG::peephole

namespace {

using namespace CG;

struct PeepholeFamilies : ::testing::Test {
    CG_Ctx* ctx = cg_ctx_create();
    ~PeepholeFamilies() override { cg_ctx_destroy(ctx); }

    // f with the parameters aParams and the one statement y = aRhs.
    Fcn* parse(const std::string& aParams, const std::string& aRhs) {
        const std::string text = "scope p {\n  fcn k(in a: int32, out r: bool) {\n    r = a > 3;\n  }\n"
                                 "  fcn f(" +
                                 aParams + ") {\n    y = " + aRhs + ";\n  }\n}\n";
        return tyxoTest::TextScope::parse(ctx, text).findFcn("f");
    }
    static Expr* firstOf(Fcn* aFcn, int aOp) {
        for (Node* n = aFcn->cfg()->firstNode(); n; n = n->next())
            if (n->op() == aOp && !n->markedForDeletion())
                return Expr::cast(n);
        return nullptr;
    }
};

// x * 2^k -> x << k only where the shift is that product: an integral constant a host int holds, a
// wrapping product without an overflow check, and k below the width (a shift by the whole width is
// no product of the word).
TEST_F(PeepholeFamilies, TimesPow2TakesOnlyShiftsWithinTheWord) {
    struct Case {
        const char* params;
        const char* rhs;
        bool fires;
        int count;
    };
    const Case cases[] = {
        {"in x: int32, out y: int32", "x * 8", true, 3},
        {"in x: int32, out y: int32", "8 * x", true, 3},
        {"in x: int32, out y: int32", "x * 1", true, 0},
        {"in x: int32, out y: int32", "x * 6", false, 0},
        {"in x: int32, out y: int32", "x * 1073741824", true, 30},
        {"in x: int16, out y: int16", "x * 65536", false, 0},
        {"in x: int16, out y: int16", "x * 16384", true, 14},
        {"in x: uint16, out y: uint16", "x * 32768u16", true, 15},
        {"in x: int64, out y: int64", "x * 4294967296i64", false, 0},
        {"in x: int32, out y: int32", "CORE_MUL<int32, sat>(x, 8)", false, 0},
        {"in x: int32, out y: int32", "CORE_MUL<int32, ovf_check=1>(x, 8)", false, 0},
        {"in x: double, out y: double", "x * 8.0", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rhs);
        Fcn* f = parse(c.params, c.rhs);
        ASSERT_NE(f, nullptr);
        Expr* mul = firstOf(f, CORE_MUL);
        ASSERT_NE(mul, nullptr);
        PHC_Env env(f);
        Expr* r = peephole::times_pow2(&env, mul);
        ASSERT_EQ(r != nullptr, c.fires);
        if (!r)
            continue;
        ASSERT_EQ(r->op(), CORE_SHIFT_LEFT);
        EXPECT_TRUE(r->type()->equals(mul->type()));
        const ConstExpr* k = ConstExpr::cast(r->inData(1));
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(QuasiNumericConst::cast(k->value())->toHostInt(), c.count);
        EXPECT_TRUE(mul->markedForDeletion());
    }
}

// A signed constant is no shift when the context raises shifts on its own; an unsigned one still is.
TEST_F(PeepholeFamilies, TimesPow2LeavesSignedConstantsToShiftRaising) {
    ctx->settings().shiftRaising = true;
    Fcn* f = parse("in x: uint32, out y: uint32", "x * 8u32");
    PHC_Env env(f);
    EXPECT_NE(peephole::times_pow2(&env, firstOf(f, CORE_MUL)), nullptr);
    Fcn* g = parse("in x: int32, out y: int32", "x * 8");
    PHC_Env envG(g);
    EXPECT_EQ(peephole::times_pow2(&envG, firstOf(g, CORE_MUL)), nullptr);
}

// A boolean with effects masked by an even constant: the mask becomes 0 in place and the call stays;
// the walk counts that rewrite (a rule that changed the IR and said nothing would leave callers
// believing it unchanged).
TEST_F(PeepholeFamilies, BitAndOfEffectfulBooleanReportsItsChange) {
    Fcn* f = parse("in x: int32, out y: int32", "cast<int32>(k(x)) & 2");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(cg_peephole_core_fcn(f), 1);
    EXPECT_NE(emitTyxoFcn(f).find("y = cast<int32>(k(x)) & 0;"), std::string::npos) << emitTyxoFcn(f);
    // Nothing left to do: a second walk changes nothing and says so.
    EXPECT_EQ(cg_peephole_core_fcn(f), 0);
}

} // namespace
