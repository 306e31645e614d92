// The overcoat comparison: a value widened to a multi-word type only to meet a constant of that type
// is compared in its own type against the constant narrowed to it. Boolean guards decide the
// comparison where the constant lies outside the value's range, and the narrowing rounds towards the
// side that keeps the outcome for a constant between two neighbouring values:
//   widen(x) == k   exact(k) && x == narrow(k)
//   widen(x) <  k   (max < k) || x < ceil(k)               saturating
//   widen(x) <= k   (max < k) || ((min <= k) && x <= floor(k))
//   widen(x) >  k   (min > k) || x > floor(k)              saturating
//   widen(x) >= k   (min > k) || ((max >= k) && x >= ceil(k))
// and != as the negation of ==. A constant on the left mirrors the operator first.

#include "krav_xform/dom_core/optimization/cg_core_constant_fold.hpp"
#include "krav_xform/dom_core/utility/fxptypeutil.hpp"
#include "krav_xform/peephole/peepholeutil.hpp"
#include "rules_families.hpp"
#include "voxr/cfg/core.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/const/const.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/factory/nodefactory.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/tag/sourcelocation.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/type/cgtype.hpp"
#include "voxr/type/type.hpp"
#include "voxr/type/typetools.hpp"

namespace CG::peephole {

namespace {

constexpr const char* kPath = "krav_xform/peephole/rules_cast_overcoat";
// Cleared on the narrowing cast of the constant.
constexpr std::uint32_t kNarrowedConstFlag = 0x1000;

[[gnu::always_inline]] inline Expr* operand(Expr* aExpr, int aIndex) {
    return Expr::cast(aExpr->inData(aIndex));
}

bool sameType(const Type* aA, const Type* aB) {
    return aA && aB && (aA == aB || aA->equals(aB, true));
}

struct OvercoatSides {
    CastExpr* fCast = nullptr;
    ConstExpr* fConst = nullptr;
    bool fSwapped = false;
};

bool findSides(Expr* aCompare, OvercoatSides& aSides) {
    Expr* a = operand(aCompare, 0);
    Expr* b = operand(aCompare, 1);
    if (!a || !b)
        return false;
    if (CastExpr::isa(a) && ConstExpr::isa(b) && !ExprTools::isMatrixFromContext(b)) {
        aSides = {CastExpr::cast(a), ConstExpr::cast(b), false};
        return true;
    }
    if (CastExpr::isa(b) && ConstExpr::isa(a) && !ExprTools::isMatrixFromContext(a)) {
        aSides = {CastExpr::cast(b), ConstExpr::cast(a), true};
        return true;
    }
    return false;
}

int mirrored(int aOp) {
    switch (aOp) {
    case CORE_LT:
        return CORE_GT;
    case CORE_GT:
        return CORE_LT;
    case CORE_LE:
        return CORE_GE;
    case CORE_GE:
        return CORE_LE;
    default:
        return aOp;
    }
}

void setOvercoatCastModes(Expr* aCast, int aOp) {
    switch (aOp) {
    case CORE_EQ:
        aCast->setOverflowMode(OverflowWrap);
        aCast->setRndMode(RoundSimplest);
        break;
    case CORE_LT:
        aCast->setOverflowMode(OverflowSaturate);
        aCast->setRndMode(RoundCeiling);
        break;
    case CORE_GT:
        aCast->setOverflowMode(OverflowSaturate);
        aCast->setRndMode(RoundFloor);
        break;
    // Inside the value's range (the guards settle the rest): x <= k exactly when x <= floor(k), and
    // x >= k exactly when x >= ceil(k).
    case CORE_LE:
        aCast->setOverflowMode(OverflowWrap);
        aCast->setRndMode(RoundFloor);
        break;
    case CORE_GE:
        aCast->setOverflowMode(OverflowWrap);
        aCast->setRndMode(RoundCeiling);
        break;
    default:
        ruleAssert(false, kPath, __LINE__, "false");
    }
}

Expr* makeRelationalExpr(PHC_Env* aEnv, int aOp, Expr* aLhs, Expr* aRhs, Type* aType) {
    switch (aOp) {
    case CORE_EQ:
    case CORE_LT:
    case CORE_LE:
    case CORE_GT:
    case CORE_GE: {
        Expr* made = aEnv->nf()->binaryExpr(aOp, aLhs, aRhs, aType);
        made->setType(aType);
        return made;
    }
    default:
        ruleAssert(false, kPath, __LINE__, "false");
        return nullptr;
    }
}

bool constElementPassesBound(const FXP::DataType& aType, int aOp, const FXP::DataValue& aValue,
                             bool aUseMin) {
    const FXP::DataValue lo = FXP::DataValue::min(aType);
    const FXP::DataValue hi = FXP::DataValue::max(aType);
    const FXP::DataValue& bound = aUseMin ? lo : hi;
    switch (aOp) {
    case CORE_EQ:
        return lo.isLessThanOrEqual(aValue) && hi.isGreaterThanOrEqual(aValue) && aValue.fitsIn(aType);
    case CORE_LT:
        return bound.isLessThan(aValue);
    case CORE_LE:
        return bound.isLessThanOrEqual(aValue);
    case CORE_GT:
        return bound.isGreaterThan(aValue);
    case CORE_GE:
        return bound.isGreaterThanOrEqual(aValue);
    default:
        ruleAssert(false, kPath, __LINE__, "false");
        return false;
    }
}

// The guards of a scalar constant are boolean constants: the outcome they fix, or none when the
// narrowed comparison decides.
enum class Guard { Open, True, False };

Guard guardOf(const FXP::DataType& aType, int aOp, const FXP::DataValue& aValue) {
    switch (aOp) {
    case CORE_EQ:
        return constElementPassesBound(aType, CORE_EQ, aValue, false) ? Guard::Open : Guard::False;
    case CORE_LT:
        return constElementPassesBound(aType, CORE_LT, aValue, false) ? Guard::True : Guard::Open;
    case CORE_LE:
        if (constElementPassesBound(aType, CORE_LT, aValue, false))
            return Guard::True;
        return constElementPassesBound(aType, CORE_LE, aValue, true) ? Guard::Open : Guard::False;
    case CORE_GT:
        return constElementPassesBound(aType, CORE_GT, aValue, true) ? Guard::True : Guard::Open;
    case CORE_GE:
        if (constElementPassesBound(aType, CORE_GT, aValue, true))
            return Guard::True;
        return constElementPassesBound(aType, CORE_GE, aValue, false) ? Guard::Open : Guard::False;
    default:
        ruleAssert(false, kPath, __LINE__, "false");
        return Guard::Open;
    }
}

} // namespace

bool relopOvercoatCastApplies(PHC_Env* aEnv, Expr* aCompare) {
    OvercoatSides sides;
    if (!findSides(aCompare, sides))
        return false;
    Expr* x = sides.fCast->expr();
    if (!x)
        return false;
    Type* w = TypeTools::scalarBase(sides.fCast->type());
    Type* xt = TypeTools::scalarBase(x->type());
    Type* c = TypeTools::scalarBase(sides.fConst->type());
    if (!w || !sameType(c, w) || !w->isMultiWordType() || !xt)
        return false;
    // Matrix constants would need guards of boolean matrices: only scalars here.
    if (MatrixType::isa(sides.fConst->type()) || MatrixType::isa(sides.fCast->type()) ||
        MatrixType::isa(x->type()))
        return false;
    if (!QuasiNumericType::isa(c) || !QuasiNumericType::isa(xt))
        return false;
    if (!QuasiNumericConst::isa(sides.fConst->value()))
        return false;
    const FXP::DataType fc = QuasiNumericType::cast(c)->fxpType();
    const FXP::DataType fx = QuasiNumericType::cast(xt)->fxpType();
    // A boolean takes every value but zero as true: no narrowing of a constant to it keeps an order.
    if (fc.isScaledDouble() || fx.isScaledDouble() || fx.isFloat() || fc.isFloat() || fx.isBoolean() ||
        fc.isBoolean())
        return false;
    // The widening must keep every value of x, or the comparison in x's type is another one.
    if (!TypeTools::typeFitsInType(xt, w))
        return false;
    bool failed = false;
    const FXP::DataType ideal = FxpTypeUtil::selectRelopIdealOvercoatType(fc, fx, aEnv->ctx(), failed);
    if (failed)
        return false;
    // The type factory makes a fixed-point type of every data type, an integer one too: the data types
    // decide.
    return ideal == fc;
}

// The comparison of aX with the constant narrowed to aX's type; the guards are left to the caller.
Expr* buildOvercoatFreeCompare(PHC_Env* aEnv, Expr* aX, ConstExpr* aK, Expr* aCompare, int aOp) {
    Type* tx = TypeTools::scalarBase(aX->type());
    if (!QuasiNumericType::isa(tx))
        return nullptr;
    CastExpr* kc = aEnv->nf()->castExpr(aK, TypeTools::replaceBase(aK->type(), tx));
    deriveTag(kc, aK);
    setOvercoatCastModes(kc, aOp);
    kc->clearFlags(kNarrowedConstFlag);
    Expr* c = makeRelationalExpr(aEnv, aOp, aX, kc, aCompare->type());
    deriveTag(c, aK);
    deriveTag(c, aCompare);
    aEnv->constantFold()->cf_expr(c, 1);
    return c;
}

Expr* relop_remove_overcoat_cast(PHC_Env* aEnv, Expr* aExpr) {
    if (!RelationalExpr::isa(aExpr) || !relopOvercoatCastApplies(aEnv, aExpr))
        return nullptr;
    OvercoatSides sides;
    findSides(aExpr, sides);
    Expr* x = sides.fCast->expr();
    int op = aExpr->op();
    const bool negate = op == CORE_NE;
    if (negate)
        op = CORE_EQ;
    if (sides.fSwapped)
        op = mirrored(op);
    const FXP::DataValue k = QuasiNumericConst::cast(sides.fConst->value())->fxpValue();
    const FXP::DataType ft = QuasiNumericType::cast(TypeTools::scalarBase(x->type()))->fxpType();
    const Guard guard = guardOf(ft, op, k);
    if (guard != Guard::Open) {
        // The guards decide; the value is still needed for its effects.
        if (cg_expr_has_side_effects(x))
            return nullptr;
        return constantInPlaceOf(aEnv, aExpr, (guard == Guard::True) != negate ? 1.0 : 0.0);
    }
    Expr* e = buildOvercoatFreeCompare(aEnv, x, sides.fConst, aExpr, op);
    if (!e)
        return nullptr;
    if (negate) {
        Expr* made = aEnv->nf()->unaryExpr(CORE_LOGICAL_NOT, e, aExpr->type());
        made->setType(aExpr->type());
        deriveTag(made, e);
        e = made;
    }
    PeepholeTools::deleteShallow(sides.fCast);
    PeepholeTools::deleteShallow(aExpr);
    return e;
}

} // namespace CG::peephole
