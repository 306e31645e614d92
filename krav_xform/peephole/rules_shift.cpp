// Core rules for the shifts: by 0 and of 0, two constant shifts in a row, shifts by the operand's
// width or more, and right shifts that move every bit that may be set out of the value.

#include "krav_xform/peephole/peepholeutil.hpp"
#include "rules_families.hpp"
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

[[gnu::always_inline]] inline Expr* operand(Expr* aExpr, int aIndex) {
    return Expr::cast(aExpr->inData(aIndex));
}

// a op n with an integer constant n of at least a's width, a of the shift's own integer type.
bool isExcessiveShift(Expr* aExpr) {
    Expr* a = operand(aExpr, 0);
    Expr* n = operand(aExpr, 1);
    if (!a || !n || aExpr->breakpointOnOverflow() || cg_type_is_any_matrix(aExpr->type()))
        return false;
    IntegerType* ta = IntegerType::cast(a->type());
    if (!ta || !IntegerType::isa(n->type()) || !IntegerType::isa(aExpr->type()) || !ta->equals(aExpr->type()))
        return false;
    const IntegerConst* k = IntegerConst::cast(Core::const_node_const(n));
    // Effects last: looking for them walks the whole tree.
    return k && k->toInt() >= ta->numBits() && !aExpr->hasSideEffects();
}

// The constant 0 of aExpr's type in aExpr's place; aExpr goes with its operands.
Expr* zeroFor(PHC_Env* aEnv, Expr* aExpr) {
    return constantInPlaceOf(aEnv, aExpr, 0.0);
}

} // namespace

Expr* shift_zero(PHC_Env* aEnv, Expr* aExpr) {
    Expr* a = operand(aExpr, 0);
    Expr* n = operand(aExpr, 1);
    if (!a || !n)
        return nullptr;
    if (PeepholeTools::isSpecificInt(n, 0) && !ExprTools::isMatrixFromContext(a)) {
        PeepholeTools::deleteShallow(aExpr);
        PeepholeTools::deleteDeep(n);
        return castToOldType(aEnv, aExpr, a);
    }
    // 0 shifted is 0 whatever the count, but a count with effects must still run.
    if (!cg_type_is_any_matrix(aExpr->type()) && QuasiNumericType::isa(aExpr->type()) &&
        PeepholeTools::isSpecificInt(a, 0) && !cg_expr_has_side_effects(n)) {
        Expr* made = typedConstExpr(aEnv, aExpr->type(), 0.0);
        if (!made)
            return nullptr;
        deriveTag(made, a);
        PeepholeTools::deleteDeep(aExpr);
        return made;
    }
    return nullptr;
}

Expr* shift_shift_const(PHC_Env* aEnv, Expr* aExpr) {
    Expr* i = operand(aExpr, 0);
    ConstExpr* c2 = ConstExpr::cast(aExpr->inData(1));
    if (!i || !c2 || cg_type_is_any_matrix(aExpr->type()))
        return nullptr;
    IntegerType* t = IntegerType::cast(aExpr->type());
    IntegerType* tc = IntegerType::cast(c2->type());
    if (!t || !tc || i->op() != aExpr->op())
        return nullptr;
    Expr* x = operand(i, 0);
    ConstExpr* c1 = ConstExpr::cast(i->inData(1));
    if (!x || !c1 || !i->type() || !i->type()->equals(t) || !x->type() || !x->type()->equals(t))
        return nullptr;
    if (!c1->type() || !c1->type()->equals(tc))
        return nullptr;
    const QuasiNumericConst* k2 = QuasiNumericConst::cast(c2->value());
    const QuasiNumericConst* k1 = QuasiNumericConst::cast(c1->value());
    if (!k1 || !k2)
        return nullptr;
    const FXP::DataValue v = k2->fxpValue();
    const FXP::DataValue v2 = k1->fxpValue();
    // A negative count is the program's error, not the rule's: it stays for the run to report.
    if (!v.isInteger() || !v2.isInteger() || v.isNegative() || v2.isNegative())
        return nullptr;
    const FXP::DataValue s = v.add(FXP::DataType::signedT(64), v2, ConstFactory::defaultMathMode());
    if (!s.isLessThan(FXP::DataValue::fromInt64(FXP::DataType::signedT(32), t->numBits(),
                                                FXP::MathMode::nearSaturate())))
        return nullptr;
    c2->setValue(aEnv->cf()->numericConst(tc, s.toDouble()));
    aExpr->setInData(0, x);
    c2->derivedFrom(c1);
    aExpr->derivedFrom(i);
    PeepholeTools::deleteDeep(c1);
    PeepholeTools::deleteShallow(i);
    return aExpr;
}

Expr* shift_left_excessive(PHC_Env* aEnv, Expr* aExpr) {
    return isExcessiveShift(aExpr) ? zeroFor(aEnv, aExpr) : nullptr;
}

Expr* shift_right_arith_excessive(PHC_Env* aEnv, Expr* aExpr) {
    if (!isExcessiveShift(aExpr))
        return nullptr;
    Expr* a = operand(aExpr, 0);
    Expr* n = operand(aExpr, 1);
    if (!a->type()->isSigned())
        return zeroFor(aEnv, aExpr);
    // Every bit of a signed value shifted out leaves its sign in every bit: the shift by width - 1.
    IntegerType* tn = IntegerType::cast(n->type());
    Expr* count =
        aEnv->nf()->constExpr(aEnv->cf()->integerConst(tn, IntegerType::cast(a->type())->numBits() - 1));
    deriveTag(count, n);
    Expr* shift = aEnv->nf()->shiftRightArithExpr(a, count);
    shift->setType(aExpr->type());
    shift->setMathModes(aExpr->mathModes());
    deriveTag(shift, aExpr);
    PeepholeTools::deleteDeep(n);
    PeepholeTools::deleteShallow(aExpr);
    return shift;
}

Expr* shift_right_log_excessive(PHC_Env* aEnv, Expr* aExpr) {
    return isExcessiveShift(aExpr) ? zeroFor(aEnv, aExpr) : nullptr;
}

Expr* shift_right_to_zero(PHC_Env* aEnv, Expr* aExpr, int aLogical) {
    Expr* a = operand(aExpr, 0);
    Expr* n = operand(aExpr, 1);
    // The 0 takes the place of both operands: a call or a trap in either must still happen.
    if (!a || !n || cg_type_is_any_matrix(aExpr->type()) || !cg_type_is_numeric(aExpr->type()))
        return nullptr;
    const BitRange r = exprBitRange(a);
    const int k = constHostIntValue(n);
    if (!r.isInteger || k < 0 || r.msb >= k || !(aLogical == 1 || r.isUnsigned) ||
        cg_expr_has_side_effects(aExpr))
        return nullptr;
    return zeroFor(aEnv, aExpr);
}

// b >>> n of booleans: b when n is 0, else 0; that is b && !n, of the shift's type.
bool ShiftRightBooleanExprTransform::matches(Expr* aExpr) const {
    if (aExpr->op() != CORE_SHIFT_RIGHT_LOGICAL || cg_type_is_any_matrix(aExpr->type()))
        return false;
    Expr* a = operand(aExpr, 0);
    Expr* n = operand(aExpr, 1);
    if (!a || !n || !QuasiNumericType::isa(aExpr->type()))
        return false;
    // The and skips its right operand after a false left one.
    if (cg_expr_has_side_effects(n))
        return false;
    return BoolType::isa(PeepholeTools::skipValueUnchangingCasts(a)->type()) &&
           BoolType::isa(PeepholeTools::skipValueUnchangingCasts(n)->type());
}

Expr* ShiftRightBooleanExprTransform::processExprWithEnv(Expr* aExpr, PHC_Env* aEnv) const {
    Expr* a = PeepholeTools::skipValueUnchangingCasts(operand(aExpr, 0));
    Expr* n = PeepholeTools::skipValueUnchangingCasts(operand(aExpr, 1));
    PeepholeTools::deleteShallow(aExpr);
    Expr* notN = aEnv->nf()->logicalNotExpr(n);
    Expr* made = aEnv->nf()->logicalAndExpr(a, notN);
    deriveTag(notN, aExpr);
    deriveTag(made, aExpr);
    return castToOldType(aEnv, aExpr, made);
}

Expr* shift_right_log_boolean(PHC_Env* aEnv, Expr* aExpr) {
    return runRuleClass<ShiftRightBooleanExprTransform>(aEnv, aExpr);
}

} // namespace CG::peephole
