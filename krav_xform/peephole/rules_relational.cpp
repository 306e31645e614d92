// Core rules for comparisons, the negation of a comparison and the boolean cast of one: outcomes that
// the operands' types or values fix, comparisons of a value with itself, of a boolean with 0 or 1,
// of a shifted value with 0, and of singles widened to double.
//
// No rule drops an operand with effects: an outcome fixed by the types still needs the operands run.

#include <cmath>

#include "krav_xform/dom_core/optimization/cg_core_constant_fold.hpp"
#include "krav_xform/peephole/peepholeutil.hpp"
#include "rules_families.hpp"
#include "voxr/cfg/core.hpp"
#include "voxr/const/const.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/factory/nodefactory.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/tag/sourcelocation.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/type/cgtype.hpp"
#include "voxr/type/type.hpp"

namespace CG::peephole {

namespace {

constexpr const char* kPath = "krav_xform/peephole/rules_relational";

[[gnu::always_inline]] inline Expr* operand(Expr* aExpr, int aIndex) {
    return Expr::cast(aExpr->inData(aIndex));
}

Expr* stripped(Expr* aExpr) {
    return aExpr ? PeepholeTools::skipValueUnchangingCasts(aExpr) : nullptr;
}

// Where the constant aExpr stands against aType's range: aAbove asks for its maximum, else its minimum;
// aStrict for beyond it, else also at it. An integer constant against an integer type is compared in
// host numbers (the exact bounds are built anew each time).
bool constBeyondTypeBound(Expr* aExpr, Type* aType, bool aAbove, bool aStrict) {
    const QuasiNumericType* t = QuasiNumericType::cast(aType);
    const QuasiNumericConst* k =
        t ? QuasiNumericConst::cast(PeepholeTools::getSameValueConst(aExpr)) : nullptr;
    if (!k)
        return false;
    if (__int128 n, lo, hi; smallIntegerOf(k, n) && smallIntegerBounds(aType, lo, hi)) {
        if (aAbove)
            return aStrict ? hi < n : hi <= n;
        return aStrict ? n < lo : n <= lo;
    }
    const FXP::DataValue v = k->fxpValue();
    if (aAbove)
        return aStrict ? t->max().isLessThan(v) : t->max().isLessThanOrEqual(v);
    return aStrict ? v.isLessThan(t->min()) : v.isLessThanOrEqual(t->min());
}
bool constAboveTypeMax(Expr* aExpr, Type* aType) {
    return constBeyondTypeBound(aExpr, aType, true, true);
}
bool constAtOrAboveTypeMax(Expr* aExpr, Type* aType) {
    return constBeyondTypeBound(aExpr, aType, true, false);
}
bool constBelowTypeMin(Expr* aExpr, Type* aType) {
    return constBeyondTypeBound(aExpr, aType, false, true);
}
bool constAtOrBelowTypeMin(Expr* aExpr, Type* aType) {
    return constBeyondTypeBound(aExpr, aType, false, false);
}

bool isComparison(const Node* aNode) {
    return aNode && aNode->op() >= CORE_EQ && aNode->op() <= CORE_GE;
}

// The comparison decided: the constant aResult of its type.
Expr* decided(PHC_Env* aEnv, Expr* aExpr, bool aResult) {
    return constantInPlaceOf(aEnv, aExpr, aResult ? 1.0 : 0.0);
}

// !aKept of the comparison's type, in place of the comparison; aDropped goes.
Expr* logicalNotOfOperand(PHC_Env* aEnv, Expr* aCompare, Expr* aKept, Expr* aDropped) {
    Expr* made = aEnv->nf()->unaryExpr(CORE_LOGICAL_NOT, aKept, aCompare->type());
    made->setType(aCompare->type());
    deriveTag(made, aCompare);
    deriveTag(made, aKept);
    deriveTag(made, aDropped);
    PeepholeTools::deleteShallow(aCompare);
    PeepholeTools::deleteDeep(aDropped);
    return made;
}

// x == x, x <= x, x >= x hold, x != x, x < x, x > x do not; for a floating x only x < x and x > x are
// decided (a NaN is unequal to itself).
Expr* relopSameOperands(PHC_Env* aEnv, Expr* aExpr, bool aResult) {
    Expr* a = operand(aExpr, 0);
    Expr* b = operand(aExpr, 1);
    if (!a || !b || !mayHaveEqualOperands(aExpr) || !QuasiNumericType::isa(aExpr->type()))
        return nullptr;
    // The comparison of the trees first: it fails at once on most, the search for effects walks them.
    if (!ExprTools::calculatesSameValue(a, b) || cg_expr_has_side_effects(a) || cg_expr_has_side_effects(b))
        return nullptr;
    if (!isFiniteOnlyType(aExpr->type()) || !isFiniteOnlyType(a->type())) {
        const bool strict = aExpr->op() == CORE_LT || aExpr->op() == CORE_GT;
        if (!strict || aResult)
            return nullptr;
    }
    return decided(aEnv, aExpr, aResult);
}

bool bothIntegralOrBoolean(Type* aA, Type* aB) {
    return cg_type_is_integral_or_boolean(aA) && cg_type_is_integral_or_boolean(aB);
}

} // namespace

Expr* relop_eqneq_const(PHC_Env* aEnv, Expr* aExpr) {
    if (cg_type_is_any_matrix(aExpr->type()))
        return nullptr;
    Node* consumer = aExpr->outData();
    if (!consumer)
        return nullptr;
    // Only a comparison of constants can fold; the folder is not asked about the others.
    if (!ConstExpr::isa(stripped(operand(aExpr, 0))) || !ConstExpr::isa(stripped(operand(aExpr, 1))))
        return nullptr;
    const int i = consumer->inDataIndex(aExpr);
    if (i < 0)
        return nullptr;
    const int op = aExpr->op();
    aEnv->constantFold()->cf_expr(consumer, i);
    // The folder may put its constant in the comparison's own place: the same node, another op.
    Node* now = consumer->inData(i);
    return now != aExpr || now->op() != op ? Expr::cast(now) : nullptr;
}

Expr* relop_eq(PHC_Env* aEnv, Expr* aExpr) {
    return relopSameOperands(aEnv, aExpr, true);
}

Expr* relop_ne(PHC_Env* aEnv, Expr* aExpr) {
    return relopSameOperands(aEnv, aExpr, false);
}

Expr* relop_eq_and_neq(PHC_Env* aEnv, Expr* aExpr) {
    if (cg_type_is_any_matrix(aExpr->type()))
        return nullptr;
    const bool isNEQ = aExpr->op() == CORE_NE;
    ruleAssert(isNEQ || aExpr->op() == CORE_EQ, kPath, __LINE__, "isNEQ || node->op() == CG_NODEDEF_EQ");
    // Each outcome below reads a constant operand.
    if (!hasConstOperand(aExpr))
        return nullptr;
    Expr* a = stripped(operand(aExpr, 0));
    Expr* b = stripped(operand(aExpr, 1));
    if (!a || !b)
        return nullptr;
    // b == 1, b != 0 are b; b == 0, b != 1 are !b.
    Expr* k = nullptr;
    Expr* x = nullptr;
    bool one = false;
    for (Expr* c : {a, b})
        for (int v = 0; v < 2 && !k; ++v)
            if (PeepholeTools::isSpecificInt(c, v))
                k = c, x = c == a ? b : a, one = v == 1;
    if (k && BoolType::isa(x->type())) {
        PeepholeTools::deleteShallow(aExpr);
        PeepholeTools::deleteDeep(k);
        if (one != isNEQ)
            return castToOldType(aEnv, aExpr, x);
        Expr* neg = aEnv->nf()->logicalNotExpr(x);
        neg->setType(x->type());
        deriveTag(neg, aExpr);
        return castToOldType(aEnv, aExpr, neg);
    }
    // A constant outside the range of the other operand's type: never equal.
    if (!QuasiNumericType::isa(a->type()) || !QuasiNumericType::isa(b->type()) ||
        !QuasiNumericType::isa(aExpr->type()))
        return nullptr;
    if (!constAboveTypeMax(a, b->type()) && !constBelowTypeMin(a, b->type()) &&
        !constAboveTypeMax(b, a->type()) && !constBelowTypeMin(b, a->type()))
        return nullptr;
    if (cg_expr_has_side_effects(a) || cg_expr_has_side_effects(b))
        return nullptr;
    return decided(aEnv, aExpr, isNEQ);
}

Expr* relop_ne_redundant(PHC_Env* aEnv, Expr* aExpr) {
    (void)aEnv;
    if (!BoolType::isa(aExpr->type()))
        return nullptr;
    Expr* a = operand(aExpr, 0);
    Expr* b = operand(aExpr, 1);
    if (!a || !b)
        return nullptr;
    Expr* zero = nullptr;
    Expr* x = nullptr;
    if (PeepholeTools::isFalseOrZero(a))
        zero = a, x = b;
    else if (PeepholeTools::isFalseOrZero(b))
        zero = b, x = a;
    else
        return nullptr;
    while ((CastExpr::isa(x) || StripExpr::isa(x)) && IntegerType::isa(x->type()) && operand(x, 0))
        x = operand(x, 0);
    if (!BoolType::isa(x->type()))
        return nullptr;
    PeepholeTools::deleteShallow(zero);
    PeepholeTools::deleteShallow(aExpr);
    return x;
}

Expr* relop_gt_and_lt(PHC_Env* aEnv, Expr* aExpr) {
    // Each outcome below reads a constant operand.
    if (!hasConstOperand(aExpr) || cg_type_is_any_matrix(aExpr->type()) || !QuasiNumericType::isa(aExpr->type()))
        return nullptr;
    const bool greater = aExpr->op() == CORE_GT;
    Expr* p = operand(aExpr, greater ? 0 : 1);
    Expr* q = operand(aExpr, greater ? 1 : 0);
    Expr* ps = stripped(p);
    Expr* qs = stripped(q);
    if (!ps || !qs || !bothIntegralOrBoolean(ps->type(), qs->type()))
        return nullptr;
    Type* tp = ps->type();
    Type* tq = qs->type();
    // An outcome the ranges fix, where neither operand has effects (those are looked for only then).
    auto pure = [&] { return !cg_expr_has_side_effects(p) && !cg_expr_has_side_effects(q); };
    if ((constAtOrAboveTypeMax(qs, tp) || constAtOrBelowTypeMin(ps, tq)) && pure())
        return decided(aEnv, aExpr, false);
    if ((constAboveTypeMax(ps, tq) || constBelowTypeMin(qs, tp)) && pure())
        return decided(aEnv, aExpr, true);
    if (!BoolType::isa(tp) || !BoolType::isa(tq))
        return nullptr;
    // p > false is p; true > q is !q.
    if (PeepholeTools::isSpecificInt(qs, 0)) {
        deriveTag(p, aExpr);
        deriveTag(p, q);
        PeepholeTools::deleteShallow(aExpr);
        PeepholeTools::deleteDeep(q);
        return castToOldType(aEnv, aExpr, p);
    }
    if (PeepholeTools::isSpecificInt(ps, 1))
        return logicalNotOfOperand(aEnv, aExpr, q, p);
    return nullptr;
}

Expr* relop_gte_and_lte(PHC_Env* aEnv, Expr* aExpr) {
    // Each outcome below reads a constant operand.
    if (!hasConstOperand(aExpr) || cg_type_is_any_matrix(aExpr->type()))
        return nullptr;
    const bool greater = aExpr->op() == CORE_GE;
    Expr* p = operand(aExpr, greater ? 0 : 1);
    Expr* q = operand(aExpr, greater ? 1 : 0);
    Expr* ps = stripped(p);
    Expr* qs = stripped(q);
    if (!ps || !qs || !bothIntegralOrBoolean(ps->type(), qs->type()) ||
        !cg_type_is_integral_or_boolean(aExpr->type()))
        return nullptr;
    Type* tp = ps->type();
    Type* tq = qs->type();
    auto pure = [&] { return !cg_expr_has_side_effects(p) && !cg_expr_has_side_effects(q); };
    if ((constAtOrAboveTypeMax(ps, tq) || constAtOrBelowTypeMin(qs, tp)) && pure())
        return decided(aEnv, aExpr, true);
    if ((constBelowTypeMin(ps, tq) || constAboveTypeMax(qs, tp)) && pure())
        return decided(aEnv, aExpr, false);
    if (!BoolType::isa(tp) || !BoolType::isa(tq))
        return nullptr;
    // p >= true is p; false >= q is !q.
    if (PeepholeTools::isSpecificInt(q, 1)) {
        PeepholeTools::deleteShallow(aExpr);
        PeepholeTools::deleteDeep(q);
        return castToOldType(aEnv, aExpr, p);
    }
    if (PeepholeTools::isSpecificInt(ps, 0))
        return logicalNotOfOperand(aEnv, aExpr, q, p);
    return nullptr;
}

Expr* andy_relop(PHC_Env* aEnv, Expr* aExpr) {
    (void)aEnv;
    if ((!ShiftLeftExpr::isa(aExpr->inData(0)) && !ShiftLeftExpr::isa(aExpr->inData(1))) ||
        cg_type_is_any_matrix(aExpr->type()))
        return nullptr;
    for (int i = 0; i < 2; ++i) {
        Expr* z = operand(aExpr, i);
        Expr* s = operand(aExpr, 1 - i);
        if (!z || !s || !cg_type_is_integral(z->type()) || !PeepholeTools::isSpecificInt(z, 0) ||
            !ShiftLeftExpr::isa(s))
            continue;
        Expr* x = operand(s, 0);
        Expr* count = operand(s, 1);
        if (!x || !count)
            continue;
        const int k = constHostIntValue(count);
        const BitRange rx = exprBitRange(x);
        const BitRange rs = typeBitRange(s->type());
        // No bit of x may leave the shift's word: then x << k compares with 0 as x does.
        if (k < 0 || !rx.isInteger || !rs.isInteger || rs.msb < rx.msb + k)
            continue;
        aExpr->setInData(1 - i, x);
        PeepholeTools::deleteDeep(count);
        PeepholeTools::deleteShallow(s);
        return aExpr;
    }
    return nullptr;
}

Expr* relop_double_to_single(PHC_Env* aEnv, Expr* aExpr) {
    Expr* ops[2] = {operand(aExpr, 0), operand(aExpr, 1)};
    for (Expr* o : ops) {
        if (!o || !DoubleType::isa(o->type()))
            return nullptr;
        if (CastExpr::isa(o) && operand(o, 0) && SingleType::isa(operand(o, 0)->type()))
            continue;
        const QuasiNumericConst* k = QuasiNumericConst::cast(Core::const_node_const(o));
        if (!k)
            return nullptr;
        const double d = k->fxpValue().toDouble();
        if (!(static_cast<double>(static_cast<float>(d)) == d) && !std::isnan(d))
            return nullptr;
        if (std::isnan(d) || std::isinf(d))
            return nullptr;
    }
    // Two constants are the folder's business.
    if (!CastExpr::isa(ops[0]) && !CastExpr::isa(ops[1]))
        return nullptr;
    for (int i = 0; i < 2; ++i) {
        Expr* o = ops[i];
        if (CastExpr::isa(o)) {
            aExpr->setInData(i, operand(o, 0));
            PeepholeTools::deleteShallow(o);
        } else {
            ConstExpr* c = ConstExpr::cast(o);
            const double d = QuasiNumericConst::cast(c->value())->fxpValue().toDouble();
            c->setValue(aEnv->cf()->singleConst(static_cast<float>(d)));
            c->setType(aEnv->tf()->singleType());
        }
    }
    return aExpr;
}

Expr* logical_not_to_equals(PHC_Env* aEnv, Expr* aExpr) {
    if (cg_type_is_any_matrix(aExpr->type()))
        return nullptr;
    Expr* r = Expr::cast(aExpr->inData(0));
    if (!isComparison(r) || !operand(r, 0) || !operand(r, 1) || !BoolType::isa(operand(r, 0)->type()) ||
        !BoolType::isa(operand(r, 1)->type()))
        return nullptr;
    Expr* a = operand(r, 0);
    Expr* b = operand(r, 1);
    NodeFactory* nf = aEnv->nf();
    Expr* made = nullptr;
    switch (r->op()) {
    case CORE_EQ:
        made = nf->notEqualExpr(a, b);
        break;
    case CORE_NE:
        made = nf->equalExpr(a, b);
        break;
    case CORE_LT:
        made = nf->greaterThanEqualExpr(a, b);
        break;
    case CORE_LE:
        made = nf->greaterThanExpr(a, b);
        break;
    case CORE_GT:
        made = nf->lessThanEqualExpr(a, b);
        break;
    case CORE_GE:
        made = nf->lessThanExpr(a, b);
        break;
    default:
        client_assertion_failed(kPath, __LINE__, "This operator is not allowed");
        return nullptr;
    }
    deriveTag(made, aExpr);
    deriveTag(made, r);
    PeepholeTools::deleteShallow(r);
    PeepholeTools::deleteShallow(aExpr);
    return castToOldType(aEnv, aExpr, made);
}

Expr* relop_to_bool_cast(PHC_Env* aEnv, Expr* aExpr) {
    (void)aEnv;
    if (!CastExpr::isa(aExpr) || !cg_type_is_bool(aExpr->type()))
        return nullptr;
    Expr* x = operand(aExpr, 0);
    if (!x || !(RelationalExpr::isa(x) || LogicalAndExpr::isa(x) || LogicalOrExpr::isa(x) ||
                LogicalNotExpr::isa(x)))
        return nullptr;
    x->setType(aExpr->type());
    PeepholeTools::deleteShallow(aExpr);
    return x;
}

} // namespace CG::peephole
