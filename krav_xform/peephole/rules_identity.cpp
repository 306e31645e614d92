// Identity and self-cancelling rules: x + 0, x | 0, x ^ 0, x - 0, (p + 0) + i; x - x, x | x, x & x, x ^ x.
#include "krav_xform/peephole/peepholeutil.hpp"

#include "voxr/cfg/core.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/const/const.hpp"
#include "voxr/const/consttools.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/factory/nodefactory.hpp"
#include "voxr/tag/sourcelocation.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/type/cgtype.hpp"
#include "voxr/type/type.hpp"
#include "voxr/type/typetools.hpp"

#include <cmath>

namespace CG::peephole {

namespace {

// A zero that is an identity element: a zero constant whose type has no bias. Most operands are no
// constant, which the first test tells at once.
bool isIdentityZero(Expr* aZ) {
    return constUnderCasts(aZ) && PeepholeTools::isSpecificInt(aZ, 0) && !isZeroBiasException(aZ->type());
}

// Whether values of aType (or its elements) may be a negative zero.
bool holdsSignedZeros(Type* aType) {
    Type* t = TypeTools::scalarBase(aType);
    return DoubleType::isa(t) || SingleType::isa(t);
}

bool isNegativeZero(Expr* aZ) {
    const QuasiNumericConst* q = QuasiNumericConst::cast(PeepholeTools::getSameValueConst(aZ));
    return q && std::signbit(q->fxpValue().toDouble());
}

// On floating values -0.0 + 0.0 is +0.0: only x + (-0.0) and x - (+0.0) give x for every x.
bool keepsSignOfZero(Expr* aX, Expr* aZ, bool aSubtracted) {
    return !holdsSignedZeros(aX->type()) || isNegativeZero(aZ) != aSubtracted;
}

[[gnu::always_inline]] inline Expr* operand(Expr* aExpr, int aIndex) {
    return Expr::cast(aExpr->inData(aIndex));
}

// A constant expression of aType holding aValue, with the tags of aFrom... in order.
Expr* makeConst(PHC_Env* aEnv, Type* aType, double aValue, std::initializer_list<const Expr*> aFrom) {
    NumericType* t = NumericType::cast(aType);
    Const* k = t ? cg_const_create_numeric_from_double(aEnv->ctx(), t, aValue) : nullptr;
    if (!k)
        return nullptr;
    ConstExpr* made = aEnv->nf()->constExpr(k);
    for (const Expr* from : aFrom)
        deriveTag(made, from);
    return made;
}

} // namespace

Expr* bin_op_ident_zero(PHC_Env* aEnv, Expr* aExpr) {
    BinaryExpr* b = BinaryExpr::cast(aExpr);
    if (!b || !b->lhs() || !b->rhs())
        return nullptr;
    for (int i = 0; i < 2; ++i) {
        Expr* z = operand(aExpr, i);
        Expr* x = operand(aExpr, 1 - i);
        if (!isIdentityZero(z) || constOperandsMisfit(b) || ExprTools::isMatrixFromContext(x))
            continue;
        if (AddExpr::isa(aExpr) && !keepsSignOfZero(x, z, false))
            continue;
        PeepholeTools::deleteShallow(aExpr);
        PeepholeTools::deleteDeep(z);
        return castToOldType(aEnv, aExpr, x);
    }
    return nullptr;
}

Expr* bin_op_ident_2nd_zero(PHC_Env* aEnv, Expr* aExpr) {
    Expr* p = operand(aExpr, 0);
    if (!p || p->op() != CORE_POINTER_ADD)
        return nullptr;
    Expr* z = operand(p, 1);
    Expr* base = operand(p, 0);
    if (!z || !base || !PeepholeTools::isSpecificInt(z, 0))
        return nullptr;
    PeepholeTools::deleteShallow(p);
    PeepholeTools::deleteDeep(z);
    aExpr->setInData(0, castToOldType(aEnv, p, base));
    return aExpr;
}

Expr* minus_zero(PHC_Env* aEnv, Expr* aExpr) {
    Expr* x = operand(aExpr, 0);
    Expr* z = operand(aExpr, 1);
    if (!x || !isIdentityZero(z) || ExprTools::isMatrixFromContext(x) || !keepsSignOfZero(x, z, true))
        return nullptr;
    Expr* r = castToOldType(aEnv, aExpr, x);
    PeepholeTools::deleteShallow(aExpr);
    PeepholeTools::deleteDeep(z);
    return r;
}

Expr* bin_op_zero_self(PHC_Env* aEnv, Expr* aExpr) {
    Expr* a = operand(aExpr, 0);
    Expr* b = operand(aExpr, 1);
    if (!a || !b || !mayHaveEqualOperands(aExpr) || MatrixType::isa(aExpr->type()))
        return nullptr;
    if (!isFiniteOnlyTypeForTarget(aEnv, a->type()) || !isFiniteOnlyTypeForTarget(aEnv, aExpr->type()))
        return nullptr;
    if (!equalExprsSurely(a, b) || cg_expr_has_side_effects(a))
        return nullptr;
    // The difference is an exact 0, rounded into e's type: only where the type holds 0 itself.
    NumericType* t = NumericType::cast(aExpr->type());
    Const* zero = t ? cg_const_create_numeric_from_double(aEnv->ctx(), t, 0.0) : nullptr;
    if (!zero || !ConstTools::representsSameNumber(zero, std::int64_t(0)))
        return nullptr;
    Expr* r = makeConst(aEnv, aExpr->type(), 0.0, {aExpr, a, b});
    if (!r)
        return nullptr;
    PeepholeTools::deleteDeep(aExpr);
    return r;
}

Expr* bin_op_ident_self(PHC_Env* aEnv, Expr* aExpr) {
    Expr* a = operand(aExpr, 0);
    Expr* b = operand(aExpr, 1);
    if (!a || !b || !mayHaveEqualOperands(aExpr) || !isFiniteOnlyType(a->type()) ||
        !isFiniteOnlyType(aExpr->type()))
        return nullptr;
    if (ExprTools::isMatrixFromContext(a) || !equalExprsSurely(a, b) || cg_expr_has_side_effects(a))
        return nullptr;
    PeepholeTools::deleteShallow(aExpr);
    PeepholeTools::deleteDeep(b);
    return castToOldType(aEnv, aExpr, a);
}

Expr* bit_op_zero_self(PHC_Env* aEnv, Expr* aExpr) {
    Expr* a = operand(aExpr, 0);
    Expr* b = operand(aExpr, 1);
    if (!a || !b || !mayHaveEqualOperands(aExpr) || MatrixType::isa(aExpr->type()))
        return nullptr;
    if (!isFiniteOnlyType(a->type()) || !isFiniteOnlyType(aExpr->type()))
        return nullptr;
    if (!equalExprsSurely(a, b) || cg_expr_has_side_effects(a))
        return nullptr;
    // A stored 0 is the bias's real-world value.
    const double value =
        cg_type_is_fixed_point(aExpr->type()) ? cg_type_fixed_point_bias(aExpr->type()) : 0.0;
    Expr* r = makeConst(aEnv, aExpr->type(), value, {a, b, aExpr});
    if (!r)
        return nullptr;
    PeepholeTools::deleteDeep(aExpr);
    return r;
}

} // namespace CG::peephole
