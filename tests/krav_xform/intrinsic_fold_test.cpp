// The ConstantFold transform on intrinsic calls: the constant it puts in a call's place is the math
// kernel's value bit for bit (signs of zeros and of NaNs included), in the call's own precision; calls
// it must not fold stay.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "krav_xform/dom_core/optimization/cg_core_constant_fold.hpp"
#include "krav_xform/dom_core/service/service.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/core.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/const/const.hpp"
#include "voxr/const/consttools.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/math/kernels.hpp"

namespace {

using namespace CG;
namespace M = CG::Math;

// Comparing bits is stricter than ==, which takes -0.0 and 0.0 as equal and never finds a NaN
// equal to itself.
std::uint64_t bitsOf(double aX) {
    std::uint64_t b;
    std::memcpy(&b, &aX, sizeof b);
    return b;
}
// The 32-bit pattern is widened with zeros, so one table column can hold expectations for both
// precisions.
std::uint64_t bitsOf(float aX) {
    std::uint32_t b;
    std::memcpy(&b, &aX, sizeof b);
    return b;
}

struct IntrinsicFold : ::testing::Test {
    CG_Ctx* ctx = cg_ctx_create();
    ~IntrinsicFold() override { cg_ctx_destroy(ctx); }

    // f(in x: T, out y: T) { y = <aExpr>; } folded by the transform.
    Fcn* folded(const std::string& aType, const std::string& aExpr, void (*aEdit)(Fcn*) = nullptr) {
        // Each call parses a fresh copy of the function into the same context. Callers go on using
        // the returned Fcn after s is gone, until the fixture destroys ctx.
        tyxoTest::IrScope s = tyxoTest::TextScope::parse(
            ctx, "scope p {\n  fcn f(in x: " + aType + ", out y: " + aType + ") {\n    y = " + aExpr + ";\n  }\n}\n");
        Fcn* f = s.findFcn("f");
        // The edit has to come between parsing and folding, so that the transform sees the changed
        // call.
        if (aEdit)
            aEdit(f);
        transform::ConstantFold fold;
        DefaultServices services;
        fold.apply(f, services);
        return f;
    }
    // The value assigned to y, when it is a constant.
    static Const* assigned(Fcn* aFcn) {
        // Nodes marked for deletion can still be in the list after the transform, so they are
        // passed over. The first live assignment decides: if its value is not a constant the
        // result is null, and no later assignment is tried.
        for (Node* n = aFcn->cfg()->firstNode(); n; n = n->next())
            if (n->op() == CORE_ASSIGN && !n->markedForDeletion()) {
                Node* v = n->inData(1);
                return v && v->op() == CORE_CONST ? Core::const_node_const(v) : nullptr;
            }
        return nullptr;
    }
    // Lets a test tell a call that was kept from one that merely did not end up as a constant in
    // y.
    static Node* firstCall(Fcn* aFcn) {
        for (Node* n = aFcn->cfg()->firstNode(); n; n = n->next())
            if (n->op() == CORE_CALL && !n->markedForDeletion())
                return n;
        return nullptr;
    }
};

// Each folded constant has the call's type and the kernel's bits.
TEST_F(IntrinsicFold, TheConstantIsTheKernelsValueBitForBit) {
    struct Case {
        const char* type;
        const char* expr;
        // Either the kernel's own result or a fixed pattern. For example, ldexp(3.0f, -150) is 1.5
        // times 2^-149, the smallest single; the tie goes to the even neighbour, hence 2.
        // ldexp(1.0f, 128) overflows to infinity, 0x7F800000. mod(0.3, 0.1) must be exactly 0
        // although neither number is exact in binary. getnan() has its sign bit set, and copysign
        // with 1.0 clears it.
        std::uint64_t bits;
    } cases[] = {
        {"double", "sqrt(2.0)", bitsOf(M::sqrt(2.0))},
        {"double", "sqrt(-0.0)", 0},
        {"double", "ceil(-0.5)", 0x8000000000000000ull},
        {"double", "fix(-0.5)", 0x8000000000000000ull},
        {"double", "round(-0.3)", 0x8000000000000000ull},
        {"double", "sign(-0.0)", 0},
        {"double", "max(-0.0, 0.0)", 0x8000000000000000ull},
        {"double", "getnan()", 0xFFF8000000000000ull},
        {"double", "copysign(getnan(), 1.0)", 0x7FF8000000000000ull},
        {"double", "sin(1.0e6)", bitsOf(M::sin(1e6))},
        {"double", "pow(2.0, 0.5)", bitsOf(M::pow(2.0, 0.5))},
        {"double", "exp(log(10.0))", bitsOf(M::exp(M::log(10.0)))},
        {"double", "mod(0.3, 0.1)", 0},
        {"double", "rem(5.0, getinf())", 0xFFF8000000000000ull},
        {"single", "sqrt(2.0f)", bitsOf(M::sqrtf(2.0f))},
        {"single", "sin(1.0e6f)", bitsOf(M::sinf(1e6f))},
        {"single", "exp(1.0f)", bitsOf(M::expf(1.0f))},
        {"single", "atan2(1.0f, 3.0f)", bitsOf(M::atan2f(1.0f, 3.0f))},
        {"single", "ldexp(3.0f, -150)", 0x00000002ull},
        {"single", "ldexp(1.0f, 128)", 0x7F800000ull},
        {"single", "floor(-0.5f)", bitsOf(-1.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.expr);
        Fcn* f = folded(c.type, c.expr);
        Const* k = assigned(f);
        ASSERT_NE(k, nullptr) << emitTyxoFcn(f);
        auto* q = static_cast<QuasiNumericConst*>(k);
        ASSERT_TRUE(QuasiNumericConst::isa(k));
        // The type is checked before the value, because reading the constant as a native number
        // could hide that it was folded in the wrong precision.
        if (std::string(c.type) == "double") {
            ASSERT_TRUE(DoubleType::isa(k->type()));
            EXPECT_EQ(bitsOf(ConstTools::constToNative<double>(q)), c.bits);
        } else {
            ASSERT_TRUE(SingleType::isa(k->type()));
            EXPECT_EQ(bitsOf(ConstTools::constToNative<float>(q)), c.bits);
        }
    }
}

// Without operands the text makes getnan double; at single precision it folds to the single NaN.
TEST_F(IntrinsicFold, ASinglePrecisionCallWithoutOperandsFoldsInSinglePrecision) {
    Fcn* f = folded("single", "getnan()", [](Fcn* aFcn) {
        for (Node* n = aFcn->cfg()->firstNode(); n; n = n->next())
            if (n->op() == CORE_CALL) {
                Type* single = TypeFactory(aFcn->ctx()).singleType();
                // Input 0 of a call is the callee. The callee and the call's own type are changed
                // together, so that the two agree on single precision.
                static_cast<ConstExpr*>(n->inData(0))
                    ->setValue(IntrinsicFcn::lookup(aFcn->ctx(), Intrinsic::GetNaN, single));
                static_cast<Expr*>(n)->setType(single);
            }
    });
    Const* k = assigned(f);
    ASSERT_NE(k, nullptr) << emitTyxoFcn(f);
    ASSERT_TRUE(SingleType::isa(k->type()));
    // The single-precision NaN also has its sign bit set, like the double pattern
    // 0xFFF8000000000000 in the table above.
    EXPECT_EQ(bitsOf(ConstTools::constToNative<float>(static_cast<QuasiNumericConst*>(k))), 0xFFC00000ull);
}

// What stays a call: a non-constant operand, frexp, a value its integer type cannot hold, and a
// math intrinsic whose effects someone has widened.
TEST_F(IntrinsicFold, CallsThatStay) {
    // In the int8 row the operand is constant, but abs(-128) would be 128 and int8 ends at 127, so
    // there is no constant to put in the call's place.
    struct Case {
        const char* type;
        const char* expr;
    } cases[] = {
        {"double", "sqrt(x)"},
        {"double", "max(x, 3.0)"},
        {"int8", "abs(const<int8>(-128))"},
        {"int32", "rem(7, 0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expr);
        Fcn* f = folded(c.type, c.expr);
        EXPECT_EQ(assigned(f), nullptr) << emitTyxoFcn(f);
        // A null from assigned() could also mean that the assignment itself vanished; finding the
        // call shows that it was left in place.
        EXPECT_NE(firstCall(f), nullptr);
    }

    // Written out in full because folded() declares no local, and frexp needs the address of an
    // int32 for its second result.
    tyxoTest::IrScope s = tyxoTest::TextScope::parse(
        ctx, "scope q {\n  fcn g(in x: double, out y: double) {\n    local e: int32;\n    y = frexp(8.0, &e);\n"
             "  }\n}\n");
    Fcn* g = s.findFcn("g");
    transform::ConstantFold fold;
    DefaultServices services;
    fold.apply(g, services);
    EXPECT_EQ(assigned(g), nullptr);
    // The text shows the call with both operands unchanged, including the address it writes
    // through.
    EXPECT_NE(emitTyxoFcn(g).find("frexp(8.0, &e)"), std::string::npos);

    Fcn* widened = folded("double", "sqrt(4.0)", [](Fcn* aFcn) {
        // The lookup has to give the same Fcn that the parsed call refers to, or the widened
        // effect would not reach it. sqrt(4.0) has a constant operand like the sqrt(2.0) that
        // folds above, so the effect alone makes the difference. The change lasts as long as this
        // test's context.
        Fcn* sqrtFcn = IntrinsicFcn::lookup(aFcn->ctx(), Intrinsic::Sqrt, TypeFactory(aFcn->ctx()).doubleType());
        EffectTools::setReadsGlobalData(sqrtFcn);
    });
    EXPECT_EQ(assigned(widened), nullptr);
}

} // namespace
