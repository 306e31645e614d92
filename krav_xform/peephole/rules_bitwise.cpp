// Core rules for bitwise or, exclusive or and and: two constants folded, a constant moved to the
// right, constants of a chain brought together, booleans combined by the logical operator, and a
// boolean masked with an integer constant.

#include <cmath>
#include <cstdint>

#include "krav_xform/peephole/peepholeutil.hpp"
#include "rules_families.hpp"
#include "voxr/cfg/core.hpp"
#include "voxr/const/const.hpp"
#include "voxr/const/consttools.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/factory/nodefactory.hpp"
#include "voxr/tag/sourcelocation.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/type/cgtype.hpp"
#include "voxr/type/type.hpp"

namespace CG::peephole {

namespace {

constexpr const char* kPath = "krav_xform/peephole/rules_bitwise";

[[gnu::always_inline]] inline Expr* operand(Expr* aExpr, int aIndex) {
    return Expr::cast(aExpr->inData(aIndex));
}

// The value of an integer constant of a quasi-numeric type as a 64-bit word, exactly.
bool exactInt64(const QuasiNumericConst* aConst, std::int64_t& aOut) {
    const FXP::DataValue v = aConst->fxpValue();
    if (!v.isInteger() || !v.fitsIn(FXP::DataType::signedT(64)))
        return false;
    aOut = v.toInt64();
    return true;
}

// a op b of two constant expressions, when the rule folds them: constants of one integer or
// fixed-point type whose values fit each other's types and are integers of 64 bits, a result that
// fits the type. aConst receives the folded constant (when aEnv is given).
bool foldConstants(PHC_Env* aEnv, int aOp, ConstExpr* aA, ConstExpr* aB, Const** aConst) {
    if (!aA || !aB || !aA->type() || !aB->type() || !aA->type()->equals(aB->type()))
        return false;
    const QuasiNumericConst* ka = QuasiNumericConst::cast(aA->value());
    const QuasiNumericConst* kb = QuasiNumericConst::cast(aB->value());
    if (!ka || !kb || !(IntegerType::isa(aA->type()) || FixptType::isa(aA->type())))
        return false;
    const FXP::DataType ta = ka->fxpType();
    const FXP::DataType tb = kb->fxpType();
    if (!ka->fxpValue().fitsIn(tb) || !kb->fxpValue().fitsIn(ta))
        return false;
    // Exact words: a 64-bit constant rounded to a double would fold another number.
    std::int64_t i1 = 0, i2 = 0;
    if (!exactInt64(ka, i1) || !exactInt64(kb, i2))
        return false;
    std::int64_t r = 0;
    switch (aOp) {
    case CORE_BIT_AND:
        r = i2 & i1;
        break;
    case CORE_BIT_OR:
        r = i2 | i1;
        break;
    case CORE_BIT_XOR:
        r = i2 ^ i1;
        break;
    default:
        return false;
    }
    const FXP::DataValue R =
        FXP::DataValue::fromInt64(FXP::DataType::signedT(64), r, FXP::MathMode::nearSaturate());
    if (!R.fitsIn(ta))
        return false;
    if (aEnv) {
        if (IntegerType* it = IntegerType::cast(aA->type()))
            *aConst = aEnv->cf()->integerConst(it, r);
        else
            *aConst = aEnv->cf()->quasiNumericConst(FixptType::cast(aA->type()), R, nullptr,
                                                    ConstFactory::defaultMathMode());
    }
    return true;
}

} // namespace

Expr* constantfold_binop(PHC_Env* aEnv, Expr* aExpr) {
    if (cg_type_is_any_matrix(aExpr->type()))
        return nullptr;
    ruleAssert(BinaryExpr::isa(aExpr), kPath, __LINE__, "CG::BinaryExpr::isa(e)");
    ConstExpr* a = ConstExpr::cast(aExpr->inData(0));
    ConstExpr* b = ConstExpr::cast(aExpr->inData(1));
    if (!a || !b)
        return nullptr;
    Const* k = nullptr;
    if (!foldConstants(aEnv, aExpr->op(), a, b, &k))
        return nullptr;
    Expr* made = aEnv->nf()->constExpr(k);
    deriveTag(made, a->value());
    deriveTag(made, b->value());
    deriveTag(made, aExpr);
    return made;
}

Expr* commutative_binop(PHC_Env* aEnv, Expr* aExpr) {
    (void)aEnv;
    ruleAssert(BinaryExpr::isa(aExpr), kPath, __LINE__, "Pattern applies only to binary expressions");
    Expr* a = operand(aExpr, 0);
    Expr* b = operand(aExpr, 1);
    if (!a || !b || ConstExpr::isa(b) || !ConstExpr::isa(a))
        return nullptr;
    aExpr->setInData(0, b);
    aExpr->setInData(1, a);
    return aExpr;
}

Expr* associative_binop(PHC_Env* aEnv, Expr* aExpr) {
    ruleAssert(BinaryExpr::isa(aExpr), kPath, __LINE__, "CG::BinaryExpr::isa(e)");
    Expr* l = operand(aExpr, 0);
    Expr* c2 = operand(aExpr, 1);
    if (!l || !c2 || l->op() != aExpr->op() || !ConstExpr::isa(c2))
        return nullptr;
    if (ExprTools::isMatrixFromContext(c2) || ExprTools::isMatrixFromContext(l))
        return nullptr;
    ruleAssert(BinaryExpr::isa(l), kPath, __LINE__, "CG::BinaryExpr::isa(lhs)");
    Expr* x = operand(l, 0);
    Expr* c1 = operand(l, 1);
    if (!x || !c1 || !ConstExpr::isa(c1) || ExprTools::isMatrixFromContext(c1) ||
        ExprTools::isMatrixFromContext(x))
        return nullptr;
    // Regrouping holds within one word: an inner operation of another type is left alone.
    if (!l->type() || !l->type()->equals(aExpr->type()))
        return nullptr;
    // Only for a pair that folds: constants that stay apart would move round the chain (with the
    // constant operand moved right) without end.
    if (ConstExpr::isa(x) ||
        !foldConstants(nullptr, aExpr->op(), ConstExpr::cast(c2), ConstExpr::cast(c1), nullptr))
        return nullptr;
    l->setInData(0, c2);
    aExpr->setInData(0, x);
    aExpr->setInData(1, l);
    aExpr->setInData(1, cg_peephole_core_fixpoint(aEnv, l));
    return aExpr;
}

Expr* bin_op_to_relational(PHC_Env* aEnv, Expr* aExpr) {
    Expr* a = operand(aExpr, 0);
    Expr* b = operand(aExpr, 1);
    if (!a || !b || cg_type_is_any_matrix(aExpr->type()) || !BoolType::isa(a->type()) ||
        !BoolType::isa(b->type()))
        return nullptr;
    // The logical operator may skip its right operand, the bitwise one never does.
    if (cg_expr_has_side_effects(b))
        return nullptr;
    Expr* made = nullptr;
    if (aExpr->op() == CORE_BIT_AND) {
        made = aEnv->nf()->logicalAndExpr(a, b);
    } else {
        ruleAssert(aExpr->op() == CORE_BIT_OR, kPath, __LINE__, "node->op() == CG_NODEDEF_BIT_OR");
        made = aEnv->nf()->logicalOrExpr(a, b);
    }
    deriveTag(made, aExpr);
    PeepholeTools::deleteShallow(aExpr);
    return made;
}

Expr* bitand_constant(PHC_Env* aEnv, Expr* aExpr) {
    Expr* a = operand(aExpr, 0);
    ConstExpr* c = ConstExpr::cast(aExpr->inData(1));
    if (!a || !c)
        return nullptr;
    Expr* b = CastExpr::isa(a) && IntegerType::isa(a->type()) ? operand(a, 0) : a;
    if (!b || !BoolType::isa(b->type()))
        return nullptr;
    const QuasiNumericConst* k = QuasiNumericConst::cast(c->value());
    const Type* kt = k ? k->type() : nullptr;
    if (!k || !(IntegerType::isa(kt) || CharType::isa(kt) || BoolType::isa(kt)))
        return nullptr;
    Type* t = aExpr->type();
    ruleAssert(ScalarType::isa(t), kPath, __LINE__, "ScalarType::isa(tOut)");
    if (!QuasiNumericType::isa(t))
        return nullptr;
    const std::uint64_t n = ConstTools::toUint64(k);
    // Only bit 0 of a boolean can be set.
    if (n & 1) {
        PeepholeTools::deleteShallow(aExpr);
        PeepholeTools::deleteDeep(c);
        return castToOldType(aEnv, aExpr, a);
    }
    if (!cg_expr_has_side_effects(a)) {
        Expr* made = typedConstExpr(aEnv, t, 0.0);
        if (!made)
            return nullptr;
        deriveTag(made, a);
        PeepholeTools::deleteDeep(aExpr);
        return made;
    }
    if (n == 0)
        return nullptr;
    // The masked value is 0 but its operand must still run: the mask becomes 0, a change the
    // caller is told of.
    c->setValue(aEnv->cf()->createConst0(k->type()));
    return aExpr;
}

} // namespace CG::peephole
