// Core rules for logical and, logical or, the exclusive or of booleans and the conditional
// expression: absorbing and neutral constants, repeated operands, a value against its negation, and
// conditionals whose arms agree, whose condition is constant or whose arms are booleans.
//
// Both operands of a logical operator are evaluated (as the interpreter runs them), so no rule drops
// an operand with effects, whichever side it stands on.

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

constexpr const char* kPath = "krav_xform/peephole/rules_logical";

[[gnu::always_inline]] inline Expr* operand(Expr* aExpr, int aIndex) {
    return Expr::cast(aExpr->inData(aIndex));
}

bool isNonZeroConstOperand(Expr* aExpr) {
    const QuasiNumericConst* k =
        QuasiNumericConst::cast(Core::const_node_const(PeepholeTools::skipValueUnchangingCasts(aExpr)));
    return k && !k->isZero();
}

// aOperand is the logical negation of a value equal to aValue.
bool isNegationOf(Expr* aOperand, Expr* aValue) {
    return LogicalNotExpr::isa(aOperand) && operand(aOperand, 0) &&
           equalExprsSurely(operand(aOperand, 0), aValue);
}

// The logical or of aA and aB (or the and), of aOld's type where that is no boolean.
Expr* logicalOf(PHC_Env* aEnv, int aOp, Expr* aA, Expr* aB) {
    return aOp == CORE_LOGICAL_OR ? aEnv->nf()->logicalOrExpr(aA, aB) : aEnv->nf()->logicalAndExpr(aA, aB);
}

} // namespace

Expr* and_false(PHC_Env* aEnv, Expr* aExpr) {
    Expr* a = operand(aExpr, 0);
    Expr* b = operand(aExpr, 1);
    if (!a || !b || !hasConstOperand(aExpr) || cg_type_is_any_matrix(aExpr->type()) ||
        !QuasiNumericType::isa(aExpr->type()))
        return nullptr;
    // The other operand goes with the zero: it may have no effects (0 & f() must still call f).
    Expr* z = nullptr;
    if (PeepholeTools::isFalseOrZero(a) && !b->hasSideEffects())
        z = a;
    else if (PeepholeTools::isFalseOrZero(b) && !a->hasSideEffects())
        z = b;
    if (!z)
        return nullptr;
    Expr* made = typedConstExpr(aEnv, aExpr->type(), 0.0);
    if (!made)
        return nullptr;
    deriveTag(made, z);
    PeepholeTools::deleteDeep(aExpr);
    return made;
}

Expr* and_true(PHC_Env* aEnv, Expr* aExpr) {
    for (int i = 0; i < 2; ++i) {
        Expr* c = operand(aExpr, i);
        Expr* x = operand(aExpr, 1 - i);
        if (!c || !x || !isNonZeroConstOperand(c))
            continue;
        if (ExprTools::isMatrixFromContext(x) || !PeepholeTools::isBoolExpr(x))
            continue;
        PeepholeTools::deleteShallow(aExpr);
        PeepholeTools::deleteDeep(c);
        return castToOldType(aEnv, aExpr, x);
    }
    return nullptr;
}

Expr* and_or_self(PHC_Env* aEnv, Expr* aExpr) {
    Expr* a = operand(aExpr, 0);
    Expr* b = operand(aExpr, 1);
    if (!a || !b || !PeepholeTools::isBoolExpr(a) || cg_expr_has_side_effects(a) ||
        ExprTools::isMatrixFromContext(a) || !equalExprsSurely(a, b))
        return nullptr;
    PeepholeTools::deleteShallow(aExpr);
    PeepholeTools::deleteDeep(b);
    return castToOldType(aEnv, aExpr, a);
}

Expr* or_false(PHC_Env* aEnv, Expr* aExpr) {
    for (int i = 0; i < 2; ++i) {
        Expr* z = operand(aExpr, i);
        Expr* x = operand(aExpr, 1 - i);
        if (!z || !x || !PeepholeTools::isFalseOrZero(z))
            continue;
        if (ExprTools::isMatrixFromContext(x) || !PeepholeTools::isBoolExpr(x))
            continue;
        PeepholeTools::deleteShallow(aExpr);
        PeepholeTools::deleteDeep(z);
        return castToOldType(aEnv, aExpr, x);
    }
    return nullptr;
}

Expr* or_true(PHC_Env* aEnv, Expr* aExpr) {
    Expr* a = operand(aExpr, 0);
    Expr* b = operand(aExpr, 1);
    if (!a || !b || cg_type_is_any_matrix(aExpr->type()) || !QuasiNumericType::isa(aExpr->type()))
        return nullptr;
    Expr* c = nullptr;
    if (isNonZeroConst(a) && !cg_expr_has_side_effects(b))
        c = a;
    else if (isNonZeroConst(b) && !cg_expr_has_side_effects(a))
        c = b;
    if (!c)
        return nullptr;
    Expr* made = typedConstExpr(aEnv, aExpr->type(), 1.0);
    if (!made)
        return nullptr;
    deriveTag(made, c);
    PeepholeTools::deleteDeep(aExpr);
    return made;
}

Expr* xor_true(PHC_Env* aEnv, Expr* aExpr) {
    Expr* a = operand(aExpr, 0);
    Expr* b = operand(aExpr, 1);
    if (!a || !b || cg_type_is_any_matrix(aExpr->type()) || !BoolType::isa(aExpr->type()) ||
        !BoolType::isa(a->type()) || !BoolType::isa(b->type()))
        return nullptr;
    Expr* one = nullptr;
    Expr* x = nullptr;
    if (PeepholeTools::isSpecificInt(a, 1))
        one = a, x = b;
    else if (PeepholeTools::isSpecificInt(b, 1))
        one = b, x = a;
    else
        return nullptr;
    Expr* neg = aEnv->nf()->logicalNotExpr(x);
    neg->setType(aExpr->type());
    deriveTag(neg, one);
    deriveTag(neg, aExpr);
    PeepholeTools::deleteDeep(one);
    PeepholeTools::deleteShallow(aExpr);
    return neg;
}

Expr* xor_false(PHC_Env* aEnv, Expr* aExpr) {
    Expr* a = operand(aExpr, 0);
    Expr* b = operand(aExpr, 1);
    if (!a || !b || cg_type_is_any_matrix(aExpr->type()) || !BoolType::isa(aExpr->type()))
        return nullptr;
    Expr* zero = nullptr;
    Expr* x = nullptr;
    if (PeepholeTools::isSpecificInt(a, 0))
        zero = a, x = b;
    else if (PeepholeTools::isSpecificInt(b, 0))
        zero = b, x = a;
    else
        return nullptr;
    Expr* r = x->type() == aExpr->type() ? x : aEnv->nf()->castExpr(x, aExpr->type());
    deriveTag(r, zero);
    deriveTag(r, aExpr);
    PeepholeTools::deleteDeep(zero);
    PeepholeTools::deleteShallow(aExpr);
    return r;
}

// A logical and/or with a constant operand. What the constant decides:
//   k && x, x && k, k not 0: x as a truth value; 0 && x, x && 0: false when x has no effects;
//   k || x, x || k, k not 0: true when x has no effects; 0 || x, x || 0: x as a truth value.
// x as a truth value is x itself when x is boolean; otherwise the rule does not apply.
bool SimplifyLogicalAndOrTransform::matches(Expr* aExpr) const {
    ruleAssert(LogicalOrExpr::isa(aExpr) || LogicalAndExpr::isa(aExpr), kPath, __LINE__,
               "LogicalOrExpr::isa(aExpr)||LogicalAndExpr::isa(aExpr)");
    fConstExpr = fOtherExpr = nullptr;
    if (cg_type_is_any_matrix(aExpr->type()) || !QuasiNumericType::isa(aExpr->type()))
        return false;
    for (int i = 0; i < 2; ++i) {
        Expr* c = operand(aExpr, i);
        Expr* x = operand(aExpr, 1 - i);
        if (!c || !x ||
            !QuasiNumericConst::isa(Core::const_node_const(PeepholeTools::skipValueUnchangingCasts(c))))
            continue;
        if (ExprTools::isMatrixFromContext(x) || !QuasiNumericType::isa(x->type()))
            continue;
        const bool decides = LogicalAndExpr::isa(aExpr) == PeepholeTools::isFalseOrZero(c);
        // The constant decides the value: the other operand goes, which it may only when it has no
        // effects. Otherwise the value is the other operand's, which must be a truth value already.
        if (decides ? cg_expr_has_side_effects(x) : !PeepholeTools::isBoolExpr(x))
            continue;
        fConstExpr = c;
        fOtherExpr = x;
        return true;
    }
    return false;
}

Expr* SimplifyLogicalAndOrTransform::processExprWithEnv(Expr* aExpr, PHC_Env* aEnv) const {
    const bool decides = LogicalAndExpr::isa(aExpr) == PeepholeTools::isFalseOrZero(fConstExpr);
    if (decides) {
        Expr* made = typedConstExpr(aEnv, aExpr->type(), LogicalAndExpr::isa(aExpr) ? 0.0 : 1.0);
        if (!made)
            return nullptr;
        deriveTag(made, fConstExpr);
        PeepholeTools::deleteDeep(aExpr);
        return made;
    }
    PeepholeTools::deleteShallow(aExpr);
    PeepholeTools::deleteDeep(fConstExpr);
    return castToOldType(aEnv, aExpr, fOtherExpr);
}

Expr* simplify_logical_and_or(PHC_Env* aEnv, Expr* aExpr) {
    return runRuleClass<SimplifyLogicalAndOrTransform>(aEnv, aExpr);
}

// x || !x -> true, x && !x -> false (either order), x free of effects.
bool AndOrNotSelfExprTransform::matches(Expr* aExpr) const {
    if (!LogicalOrExpr::isa(aExpr) && !LogicalAndExpr::isa(aExpr))
        return false;
    Expr* a = operand(aExpr, 0);
    Expr* b = operand(aExpr, 1);
    if (!a || !b || cg_type_is_any_matrix(aExpr->type()) || !QuasiNumericType::isa(aExpr->type()))
        return false;
    if (cg_expr_has_side_effects(a) || cg_expr_has_side_effects(b))
        return false;
    return isNegationOf(b, a) || isNegationOf(a, b);
}

Expr* AndOrNotSelfExprTransform::processExprWithEnv(Expr* aExpr, PHC_Env* aEnv) const {
    Expr* made = typedConstExpr(aEnv, aExpr->type(), LogicalOrExpr::isa(aExpr) ? 1.0 : 0.0);
    if (!made)
        return nullptr;
    deriveTag(made, aExpr);
    PeepholeTools::deleteDeep(aExpr);
    return made;
}

Expr* and_or_not_self(PHC_Env* aEnv, Expr* aExpr) {
    return runRuleClass<AndOrNotSelfExprTransform>(aEnv, aExpr);
}

// a || (!a && b) -> a || b, and !a || (a && b) -> !a || b: where the right side is reached, a is
// false, so its negation there holds. a is evaluated twice before, once after: it may have no effects.
bool OrAndNotExprTransform::matches(Expr* aExpr) const {
    if (!LogicalOrExpr::isa(aExpr))
        return false;
    Expr* a = operand(aExpr, 0);
    Expr* r = operand(aExpr, 1);
    if (!a || !LogicalAndExpr::isa(r) || !operand(r, 0) || !operand(r, 1) || cg_expr_has_side_effects(a))
        return false;
    if (cg_type_is_any_matrix(aExpr->type()) || cg_type_is_any_matrix(r->type()))
        return false;
    Expr* l = operand(r, 0);
    return isNegationOf(l, a) || isNegationOf(a, l);
}

Expr* OrAndNotExprTransform::processExprWithEnv(Expr* aExpr, PHC_Env* aEnv) const {
    ruleAssert(LogicalOrExpr::isa(aExpr), kPath, __LINE__, "aLogOrExpr != nullptr");
    Expr* a = operand(aExpr, 0);
    Expr* r = operand(aExpr, 1);
    Expr* b = operand(r, 1);
    PeepholeTools::deleteDeep(operand(r, 0));
    PeepholeTools::deleteShallow(r);
    PeepholeTools::deleteShallow(aExpr);
    Expr* made = logicalOf(aEnv, CORE_LOGICAL_OR, a, b);
    made->setType(aExpr->type());
    deriveTag(made, aExpr);
    return made;
}

Expr* or_and_not_expr(PHC_Env* aEnv, Expr* aExpr) {
    return runRuleClass<OrAndNotExprTransform>(aEnv, aExpr);
}

// (a && b) || !a -> !a || b, and (!a && b) || a -> a || b: when a holds, the value is b's; when not,
// true. a is evaluated twice before, once after: it may have no effects.
bool AndOrNotExprTransform::matches(Expr* aExpr) const {
    if (!LogicalOrExpr::isa(aExpr))
        return false;
    Expr* l = operand(aExpr, 0);
    Expr* n = operand(aExpr, 1);
    if (!n || !LogicalAndExpr::isa(l) || !operand(l, 0) || !operand(l, 1))
        return false;
    if (cg_type_is_any_matrix(aExpr->type()) || cg_type_is_any_matrix(l->type()))
        return false;
    Expr* a = operand(l, 0);
    if (cg_expr_has_side_effects(a) || cg_expr_has_side_effects(n))
        return false;
    return isNegationOf(n, a) || isNegationOf(a, n);
}

Expr* AndOrNotExprTransform::processExprWithEnv(Expr* aExpr, PHC_Env* aEnv) const {
    ruleAssert(LogicalOrExpr::isa(aExpr), kPath, __LINE__, "logOrExpr != nullptr");
    Expr* l = operand(aExpr, 0);
    Expr* n = operand(aExpr, 1);
    Expr* b = operand(l, 1);
    PeepholeTools::deleteDeep(operand(l, 0));
    PeepholeTools::deleteShallow(l);
    PeepholeTools::deleteShallow(aExpr);
    Expr* made = logicalOf(aEnv, CORE_LOGICAL_OR, n, b);
    made->setType(aExpr->type());
    deriveTag(made, aExpr);
    return made;
}

Expr* and_or_not_expr(PHC_Env* aEnv, Expr* aExpr) {
    return runRuleClass<AndOrNotExprTransform>(aEnv, aExpr);
}

// A conditional on a constant is the arm the constant selects; the other arm never runs.
bool SimplifyCondExprTransform::matches(Expr* aExpr) const {
    const ConditionalExpr* e = ConditionalExpr::cast(aExpr);
    if (!e || !e->condition() || !e->trueExpr() || !e->falseExpr())
        return false;
    const QuasiNumericConst* k = QuasiNumericConst::cast(
        Core::const_node_const(PeepholeTools::skipValueUnchangingCasts(e->condition())));
    if (!k)
        return false;
    Expr* arm = k->isZero() ? e->falseExpr() : e->trueExpr();
    return !ExprTools::isMatrixFromContext(arm) &&
           CG::MatrixType::isa(arm->type()) == CG::MatrixType::isa(aExpr->type());
}

Expr* SimplifyCondExprTransform::processExprWithEnv(Expr* aExpr, PHC_Env* aEnv) const {
    ConditionalExpr* e = ConditionalExpr::cast(aExpr);
    const bool taken = !PeepholeTools::isFalseOrZero(e->condition());
    Expr* arm = taken ? e->trueExpr() : e->falseExpr();
    PeepholeTools::deleteDeep(e->condition());
    PeepholeTools::deleteDeep(taken ? e->falseExpr() : e->trueExpr());
    PeepholeTools::deleteShallow(aExpr);
    return castToOldType(aEnv, aExpr, arm);
}

Expr* simplify_cond_expr(PHC_Env* aEnv, Expr* aExpr) {
    SimplifyCondExprTransform rule;
    if (!rule.matches(aExpr))
        return nullptr;
    Expr* r = rule.processExprWithEnv(aExpr, aEnv);
    if (r && CastExpr::isa(r)) {
        CastExpr* cast = CastExpr::cast(r);
        if (Expr* inner = cast->expr())
            cast->setExpr(cg_peephole_core_fixpoint(aEnv, inner));
    }
    return r;
}

Expr* cond_expr_same_exprs(PHC_Env* aEnv, Expr* aExpr) {
    (void)aEnv;
    ConditionalExpr* e = ConditionalExpr::cast(aExpr);
    Expr* c = e ? e->condition() : nullptr;
    Expr* a = e ? e->trueExpr() : nullptr;
    Expr* b = e ? e->falseExpr() : nullptr;
    if (!c || !a || !b || cg_expr_has_side_effects(c) || cg_expr_has_side_effects(a) ||
        cg_expr_has_side_effects(b))
        return nullptr;
    if (!ExprTools::calculatesSameValue(a, b) || !a->type() || !a->type()->equals(aExpr->type()))
        return nullptr;
    PeepholeTools::deleteDeep(c);
    PeepholeTools::deleteDeep(b);
    PeepholeTools::deleteShallow(aExpr);
    return a;
}

// c ? a : b with boolean-valued c, a and b, one arm a constant: (c && a) || (!c && b), which the
// logical rules take down to one operator.
bool BooleanConditionalExprTransform::matches(Expr* aExpr) const {
    const ConditionalExpr* e = ConditionalExpr::cast(aExpr);
    if (!e || !e->condition() || !e->trueExpr() || !e->falseExpr())
        return false;
    Expr* c = e->condition();
    Expr* a = e->trueExpr();
    Expr* b = e->falseExpr();
    if (cg_type_is_any_matrix(aExpr->type()) || !QuasiNumericType::isa(aExpr->type()))
        return false;
    for (Expr* x : {c, a, b})
        if (!PeepholeTools::isBoolExpr(x) || cg_type_is_any_matrix(x->type()) ||
            ExprTools::isMatrixFromContext(x))
            return false;
    // The conditional runs one arm, the logical operators both.
    if (cg_expr_has_side_effects(c) || cg_expr_has_side_effects(a) || cg_expr_has_side_effects(b))
        return false;
    return ConstExpr::isa(PeepholeTools::skipValueUnchangingCasts(a)) ||
           ConstExpr::isa(PeepholeTools::skipValueUnchangingCasts(b));
}

Expr* BooleanConditionalExprTransform::processExprWithEnv(Expr* aExpr, PHC_Env* aEnv) const {
    ConditionalExpr* e = ConditionalExpr::cast(aExpr);
    Expr* c = e->condition();
    Expr* a = e->trueExpr();
    Expr* b = e->falseExpr();
    Expr* c2 = aEnv->nf()->cloneExpr(c);
    PeepholeTools::deleteShallow(aExpr);
    Expr* left = aEnv->nf()->logicalAndExpr(c, a);
    Expr* right = aEnv->nf()->logicalAndExpr(aEnv->nf()->logicalNotExpr(c2), b);
    Expr* made = aEnv->nf()->logicalOrExpr(left, right);
    for (Expr* n : {left, right, made})
        deriveTag(n, aExpr);
    return castToOldType(aEnv, aExpr, made);
}

Expr* cond_expr_boolean_exprs(PHC_Env* aEnv, Expr* aExpr) {
    BooleanConditionalExprTransform rule;
    if (!rule.matches(aExpr))
        return nullptr;
    Expr* r = rule.processExprWithEnv(aExpr, aEnv);
    Expr* s = ExprTools::skipCasts(r);
    ruleAssert(LogicalOrExpr::isa(s), kPath, __LINE__, "logOrExpr");
    s->setInData(0, cg_peephole_core_fixpoint(aEnv, operand(s, 0)));
    s->setInData(1, cg_peephole_core_fixpoint(aEnv, operand(s, 1)));
    Expr* s2 = cg_peephole_core_fixpoint(aEnv, s);
    if (r == s)
        return s2;
    r->setInData(0, s2);
    return r;
}

} // namespace CG::peephole
