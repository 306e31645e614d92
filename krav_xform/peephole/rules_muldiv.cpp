// Core rules for products, quotients and remainders by 1, -1, 0 and powers of two.
//
// x * 1, x / 1 -> x; x * -1, x / -1 -> -x; x * 0 -> 0; x % 1 -> 0 on integers; and, offered only by
// its own factory, x * 2^k -> x << k. Each tests everything before its first edit.

#include <cmath>

#include "krav_xform/peephole/peepholeutil.hpp"
#include "rules_families.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/core.hpp"
#include "voxr/const/const.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/factory/nodefactory.hpp"
#include "voxr/tag/sourcelocation.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/type/cgtype.hpp"
#include "voxr/type/type.hpp"

namespace CG::peephole {

namespace {

constexpr const char* kPath = "krav_xform/peephole/rules_muldiv";

// A fixed-point factor of 1 is an identity only when its type has no bias and a power-of-two slope:
// otherwise the stored integer of "1" is no unit of the product's scale.
bool isPow2ScaledFactorType(const Type* aType) {
    const FixptType* f = FixptType::cast(aType);
    if (!f)
        return true;
    if (f->bias() != 0.0)
        return false;
    int exp = 0;
    return std::frexp(std::ldexp(f->slopeAdjustmentFactor(), f->exponent()), &exp) == 0.5;
}

// -x of aOld's type and math modes, tagged as aOld. Shared by the products and quotients by -1.
Expr* negationOf(PHC_Env* aEnv, Expr* aOld, Expr* aOperand) {
    Expr* neg = aEnv->nf()->unaryMinusExpr(aOperand);
    neg->setType(aOld->type());
    neg->setMathModes(aOld->mathModes());
    deriveTag(neg, aOld);
    return neg;
}

} // namespace

Expr* typedConstExpr(PHC_Env* aEnv, Type* aType, double aValue) {
    QuasiNumericType* t = QuasiNumericType::cast(aType);
    ruleAssert(t != nullptr, kPath, __LINE__, "QuasiNumericType::isa(aType)");
    const FXP::DataValue v = FXP::DataValue::fromDouble(t->fxpType(), aValue, FXP::MathMode::nearSaturate());
    // A type may not hold the value (0 of a fixed-point type whose bias is off its slope's grid).
    if (v.toDouble() != aValue)
        return nullptr;
    return aEnv->nf()->constExpr(
        aEnv->cf()->quasiNumericConst(t, v, nullptr, ConstFactory::defaultMathMode()));
}

Expr* constantInPlaceOf(PHC_Env* aEnv, Expr* aExpr, double aValue) {
    Expr* made = typedConstExpr(aEnv, aExpr->type(), aValue);
    if (!made)
        return nullptr;
    deriveTag(made, aExpr);
    deriveTag(made, Expr::cast(aExpr->inData(0)));
    deriveTag(made, Expr::cast(aExpr->inData(1)));
    PeepholeTools::deleteDeep(aExpr);
    return made;
}

Expr* times_one(PHC_Env* aEnv, Expr* aExpr) {
    if (!hasConstOperand(aExpr))
        return nullptr;
    for (int i = 0; i < 2; ++i) {
        Expr* c = Expr::cast(aExpr->inData(i));
        Expr* x = Expr::cast(aExpr->inData(1 - i));
        if (!c || !x || !PeepholeTools::isSpecificInt(c, 1))
            continue;
        if (!isPow2ScaledFactorType(c->type()))
            continue;
        if (!isPow2ScaledType(x) || !isPow2ScaledType(aExpr) || ExprTools::isMatrixFromContext(x))
            continue;
        PeepholeTools::deleteShallow(aExpr);
        PeepholeTools::deleteDeep(c);
        return castToOldType(aEnv, aExpr, x);
    }
    return nullptr;
}

// x * -1 with a constant -1 (either side) -> -x.
bool TimesNegOneExprTransform::matches(Expr* aExpr) const {
    if (!MultiplyExpr::isa(aExpr) || !hasConstOperand(aExpr))
        return false;
    const auto pair = operands(aExpr);
    return pair.first != nullptr && pair.second != nullptr;
}

std::pair<Expr*, Expr*> TimesNegOneExprTransform::operands(Expr* aExpr) {
    for (int i = 0; i < 2; ++i) {
        Expr* c = Expr::cast(aExpr->inData(i));
        Expr* x = Expr::cast(aExpr->inData(1 - i));
        if (c && x && ConstExpr::isa(PeepholeTools::skipValueUnchangingCasts(c)) &&
            PeepholeTools::isSpecificInt(c, -1))
            return {c, x};
    }
    return {nullptr, nullptr};
}

Expr* TimesNegOneExprTransform::processExprWithEnv(Expr* aExpr, PHC_Env* aEnv) const {
    const auto pair = operands(aExpr);
    ruleAssert(pair.first != nullptr, kPath, __LINE__, "pair.first!=nullptr");
    ruleAssert(pair.second != nullptr, kPath, __LINE__, "pair.second!=nullptr");
    PeepholeTools::deleteShallow(aExpr);
    PeepholeTools::deleteDeep(pair.first);
    return negationOf(aEnv, aExpr, pair.second);
}

Expr* times_negone(PHC_Env* aEnv, Expr* aExpr) {
    return runRuleClass<TimesNegOneExprTransform>(aEnv, aExpr);
}

Expr* times_zero(PHC_Env* aEnv, Expr* aExpr) {
    NumericType* t = NumericType::cast(aExpr->type());
    if (!t || !hasConstOperand(aExpr))
        return nullptr;
    const FXP::DataType dt = t->fxpType();
    // x * 0 of a floating x is a NaN for an infinite or NaN x.
    if (dt.isFloat() && cg_c_target_supports_nonfinites(aEnv->ctx()))
        return nullptr;
    if (!dt.canRepresentZero())
        return nullptr;
    for (int i = 0; i < 2; ++i) {
        Expr* z = Expr::cast(aExpr->inData(i));
        Expr* x = Expr::cast(aExpr->inData(1 - i));
        if (!z || !x || !PeepholeTools::isSpecificInt(z, 0) || isZeroBiasException(z->type()))
            continue;
        if (cg_expr_has_side_effects(x))
            continue;
        PeepholeTools::deleteDeep(aExpr);
        const FXP::DataValue zero = FXP::DataValue::fromDouble(dt, 0.0, FXP::MathMode::nearSaturate());
        Const* k = aEnv->cf()->quasiNumericConst(t, zero, nullptr, ConstFactory::defaultMathMode());
        Expr* made = aEnv->nf()->constExpr(k);
        deriveTag(made, z);
        return made;
    }
    return nullptr;
}

Expr* times_pow2(PHC_Env* aEnv, Expr* aExpr) {
    if (cg_type_is_any_matrix(aExpr->type()) || cg_node_overflow_mode(aExpr) != 0 ||
        aExpr->flagsTest(Node::kOverflowCheck))
        return nullptr;
    // The shift works on the stored word: a product of another scale is no shift of it.
    if (!cg_type_is_integral(aExpr->type()))
        return nullptr;
    for (int i = 0; i < 2; ++i) {
        Expr* c = Expr::cast(aExpr->inData(i));
        Expr* x = Expr::cast(aExpr->inData(1 - i));
        if (!c || !x)
            continue;
        const int v = constHostIntValue(c);
        if (v < 0 || !cg_type_is_integral(c->type()))
            continue;
        const int k = exactLog2(static_cast<double>(v));
        if (k < 0)
            continue;
        if (c->type()->isSigned() && aEnv->ctx()->settings().shiftRaising)
            continue;
        // A shift by the whole width (or more) is no product: x * 65536 of a 16-bit x stays.
        if (!cg_type_is_integral(x->type()) || k >= cg_type_nbits(x->type()) ||
            k >= cg_type_nbits(aExpr->type()))
            continue;
        Expr* count = aEnv->nf()->constExpr(
            cg_const_create_numeric_from_double(aEnv->ctx(), NumericType::cast(c->type()), k));
        deriveTag(count, x);
        Expr* shift = aEnv->nf()->binaryExpr(CORE_SHIFT_LEFT, x, count, aExpr->type());
        shift->setType(aExpr->type());
        deriveTag(shift, c);
        deriveTag(shift, aExpr);
        PeepholeTools::deleteDeep(c);
        PeepholeTools::deleteShallow(aExpr);
        return shift;
    }
    return nullptr;
}

Expr* div_one(PHC_Env* aEnv, Expr* aExpr) {
    Expr* a = Expr::cast(aExpr->inData(0));
    Expr* b = Expr::cast(aExpr->inData(1));
    if (!a || !b || !PeepholeTools::isSpecificInt(b, 1))
        return nullptr;
    if (!isPow2ScaledType(b) || !isPow2ScaledType(a) || !isPow2ScaledType(aExpr) ||
        ExprTools::isMatrixFromContext(a))
        return nullptr;
    PeepholeTools::deleteShallow(aExpr);
    PeepholeTools::deleteDeep(b);
    return castToOldType(aEnv, aExpr, a);
}

// x / -1 with the integer -1 as divisor -> -x.
bool DivNegOneExprTransform::matches(Expr* aExpr) const {
    if (!DivideExpr::isa(aExpr))
        return false;
    Expr* a = Expr::cast(aExpr->inData(0));
    Expr* b = Expr::cast(aExpr->inData(1));
    if (!a || !b || ExprTools::isMatrixFromContext(a))
        return false;
    Expr* k = PeepholeTools::skipValueUnchangingCasts(b);
    return ConstExpr::isa(k) && cg_type_is_integral(k->type()) && PeepholeTools::isSpecificInt(b, -1);
}

Expr* DivNegOneExprTransform::processExprWithEnv(Expr* aExpr, PHC_Env* aEnv) const {
    Expr* a = Expr::cast(aExpr->inData(0));
    PeepholeTools::deleteShallow(aExpr);
    PeepholeTools::deleteDeep(Expr::cast(aExpr->inData(1)));
    return negationOf(aEnv, aExpr, a);
}

Expr* div_negone(PHC_Env* aEnv, Expr* aExpr) {
    return runRuleClass<DivNegOneExprTransform>(aEnv, aExpr);
}

Expr* mod_one(PHC_Env* aEnv, Expr* aExpr) {
    IntegerType* t = IntegerType::cast(aExpr->type());
    Expr* a = Expr::cast(aExpr->inData(0));
    Expr* b = Expr::cast(aExpr->inData(1));
    if (!t || !a || !b || !PeepholeTools::isSpecificInt(b, 1))
        return nullptr;
    if (ExprTools::isMatrixFromContext(a) || cg_expr_has_side_effects(a))
        return nullptr;
    Expr* made = aEnv->nf()->constExpr(aEnv->cf()->integerConst(t, 0));
    deriveTag(made, aExpr);
    PeepholeTools::deleteDeep(aExpr);
    return made;
}

} // namespace CG::peephole
