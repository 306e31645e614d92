// Core rules for casts and checks: a cast to its operand's own type goes, a cast of a cast loses the
// inner one where that one cannot change the value; math modes a cast cannot need are relaxed; an
// integer check of an integer goes; an integer cast of a double sum of a widened integer and a
// constant becomes an integer sum; a reshaping cast of a dereference moves onto the pointer.
//
// The interpreter's cast is the measure: simplest rounding of a cast is floor there, whatever the
// operand's type, so no rule trades it for another rounding.

#include "krav_xform/analysis/cg_range.hpp"
#include "krav_xform/peephole/peepholeutil.hpp"
#include "voxr/cfg/core.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/const/const.hpp"
#include "voxr/const/consttools.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/factory/fixptconstructionfacade.hpp"
#include "voxr/factory/nodefactory.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/tag/sourcelocation.hpp"
#include "voxr/type/cgtype.hpp"
#include "voxr/type/type.hpp"
#include "voxr/type/typetools.hpp"

#include "fxp/castoracle.hpp"
#include "fxp/mathcontrol.hpp"

#include <cmath>
#include <optional>

namespace CG::peephole {

namespace {

constexpr const char* kPath = "krav_xform/peephole/rules_cast";

[[gnu::always_inline]] inline Expr* operand(Expr* aExpr, int aIndex) {
    return Expr::cast(aExpr->inData(aIndex));
}

// Strict type equality: an enumeration is not its storage type.
bool sameType(const Type* aA, const Type* aB) {
    return aA && aB && (aA == aB || aA->equals(aB, true));
}

std::optional<FXP::DataType> fxpOf(Type* aType) {
    Type* s = aType ? TypeTools::scalarBase(aType) : nullptr;
    if (!s || !QuasiNumericType::isa(s))
        return std::nullopt;
    return QuasiNumericType::cast(s)->fxpType();
}

// A definite yes of the fixed-point library; scaled doubles never fit.
bool dataTypeFitsIn(const FXP::DataType& aA, const FXP::DataType& aB) {
    if (aA.isScaledDouble() || aB.isScaledDouble())
        return false;
    try {
        return FXP::DataType::fitsIn(aA, aB) == FXP::Bool3::True;
    } catch (...) {
        return false;
    }
}

bool isSaturatingExpr(const Expr* aExpr) {
    return aExpr->mathModes().fOverflow == OverflowSaturate;
}

bool isDirectedRounding(RoundingMode aMode) {
    return aMode == RoundZero || aMode == RoundCeiling || aMode == RoundFloor || aMode == RoundSimplest;
}

// A cast rounds simplest as it rounds floor.
RoundingMode castRounding(RoundingMode aMode) {
    return aMode == RoundSimplest ? RoundFloor : aMode;
}

// The outer cast takes the inner cast's operand; the inner cast goes.
Expr* dropInnerCast(CastExpr* aOuter) {
    CastExpr* inner = CastExpr::cast(aOuter->expr());
    Expr* x = inner->expr();
    aOuter->setExpr(x);
    PeepholeTools::deleteShallow(inner);
    return aOuter;
}

// The matrix type, or null.
MatrixType* matrixOf(Type* aType) {
    return MatrixType::cast(aType);
}

} // namespace

// ---- redundant_cast

Expr* redundant_cast(PHC_Env* aEnv, Expr* aExpr) {
    (void)aEnv;
    CastExpr* outer = CastExpr::cast(aExpr);
    if (!outer)
        client_assertion_failed(kPath, __LINE__, "outerCast != 0");
    Expr* inner = outer ? outer->expr() : nullptr;
    if (!inner)
        return nullptr;
    Type* to = outer->type();
    Type* ti = inner->type();
    if (sameType(to, ti)) {
        PeepholeTools::deleteShallow(outer);
        return inner;
    }
    CastExpr* innerCast = CastExpr::cast(inner);
    Expr* x = innerCast ? innerCast->expr() : nullptr;
    if (!x)
        return nullptr;
    Type* tx = x->type();
    if (PointerType::isa(to) && PointerType::isa(ti))
        return dropInnerCast(outer);

    MatrixType* wo = matrixOf(to);
    MatrixType* wi = matrixOf(ti);
    MatrixType* wx = matrixOf(tx);
    if (wo && wi) {
        if (!wx) {
            if (PointerType::isa(tx) && sameType(wo->base(), wi->base()))
                return dropInnerCast(outer);
            return nullptr;
        }
        if (sameType(wi->base(), wx->base()))
            return sameType(wo->base(), wi->base()) ? dropInnerCast(outer) : nullptr;
        if (sameType(wo->base(), wi->base()))
            return nullptr;
    }
    // Element conversions through matrices only where no cast of the chain also reshapes: a single
    // cast that converts and reshapes at once is another operation.
    if (wo || wi || wx) {
        if (!(wo && wi && wx) || !wo->sameShape(wi) || !wi->sameShape(wx) ||
            wo->isColumnMajor() != wi->isColumnMajor() || wi->isColumnMajor() != wx->isColumnMajor())
            return nullptr;
    }

    Type* so = TypeTools::scalarBase(to);
    if (!so || BoolType::isa(so))
        return nullptr;
    const std::optional<FXP::DataType> fo = fxpOf(to);
    const std::optional<FXP::DataType> fi = fxpOf(ti);
    if (!fo || !fi)
        return nullptr;

    // Two saturating casts of one directed rounding: the outer one alone gives the same value, but a NaN
    // becomes each one's stored 0, its bias: where x may be one, neither may have a bias.
    const std::optional<FXP::DataType> fx = fxpOf(tx);
    const bool mayBeNaN = fx && (fx->isFloat() || fx->isScaledDouble());
    if (!fo->isFloat() && !fi->isFloat() && dataTypeFitsIn(*fo, *fi) && isSaturatingExpr(outer) &&
        isSaturatingExpr(innerCast) && (!mayBeNaN || (fo->bias() == 0.0 && fi->bias() == 0.0))) {
        const MathModes& mo = outer->mathModes();
        const MathModes& mi = innerCast->mathModes();
        if (isDirectedRounding(mo.fRounding) && castRounding(mo.fRounding) == castRounding(mi.fRounding) &&
            mo.fBreakOnOverflow == mi.fBreakOnOverflow) {
            outer->setMathModes(mi);
            return dropInnerCast(outer);
        }
    }
    // The inner cast keeps every value of x.
    if (!fx || !dataTypeFitsIn(*fx, *fi))
        return nullptr;
    if (fo->isSingle() && fi->isDouble())
        return dropInnerCast(outer);
    if (!fo->isFloat() && fx->wordLength() != fi->wordLength() &&
        ((fo->isTrueFixpt() && !fo->isFxpBinaryPoint()) || (fi->isTrueFixpt() && !fi->isFxpBinaryPoint())))
        return nullptr;
    return dropInnerCast(outer);
}
// ---- reducemathmodes

namespace {

std::optional<FXPCORE::Range> fxpRangeOfOperand(fxpBlockProperties& aProps, Type* aOperandType,
                                                const Range& aRange) {
    const EnumType* e = EnumType::cast(aOperandType);
    if (!e && (aRange.contains_nan() || aRange.is_bottom() || aRange.is_uninit() || aRange.contains_inf()))
        return std::nullopt;
    const std::optional<FXP::DataType> t = TypeTools::optionalFxpDataType(aOperandType);
    if (!t)
        return std::nullopt;
    double lo = aRange.getmin();
    double hi = aRange.getmax();
    // Integer-valued only for an operand whose values are whole numbers anyway or that the analysis
    // marks so as a number: a fixed-point range counts its values in steps of its own quantum.
    bool integer = aRange.is_integral() && (cg_type_is_integral(aOperandType) || t->isFloat());
    if (e) {
        if (e->numElements() < 1)
            return std::nullopt;
        lo = static_cast<double>(e->minElementValue());
        hi = static_cast<double>(e->maxElementValue());
        integer = true;
    }
    if (!std::isfinite(lo) || !std::isfinite(hi) || lo > hi)
        return std::nullopt;
    return FXPCORE::Range(aProps.getFxpCoreClientInterface(), lo, hi, *t, integer);
}

fxpModeOverflow_tag fxpOverflowOf(const MathModes& aModes) {
    return aModes.saturates() ? FXP_OVERFLOW_SATURATE : FXP_OVERFLOW_WRAP;
}

} // namespace

bool reduceCastMathModes(CastExpr* aCast, const Range& aRange, MathModes& aModes) {
    Type* to = aCast->type();
    if (EnumType::isa(to))
        return false;
    const MathModes current = aCast->mathModes();
    const bool directed = current.fRounding == RoundFloor || current.fRounding == RoundSimplest;
    if (directed && current.fOverflow != OverflowSaturate && !current.fBreakOnOverflow &&
        !current.fBreakOnDivByZero)
        return false;
    if (current.fRounding > RoundConvergent)
        return false;
    fxpBlockProperties props;
    FixptConstructionFacade::initializeFixptBlockProperties(&props, "", aCast->ctx());
    Expr* x = aCast->expr();
    Type* from = x ? x->type() : nullptr;
    if (!from)
        return false;
    const std::optional<FXPCORE::Range> r = fxpRangeOfOperand(props, from, aRange);
    if (!r)
        return false;
    const std::optional<FXP::DataType> out = TypeTools::optionalFxpDataType(to);
    if (!out)
        return false;
    const FXPCORE::CastOracle oracle(props.getFxpCoreClientInterface(), *r, out->toProp(),
                                     static_cast<fxpModeRounding_tag>(current.fRounding),
                                     fxpOverflowOf(current));
    if (!oracle.isBinPtCast())
        return false;
    MathModes m = current;
    bool changed = false;
    const bool roundingFree = m.fRounding == RoundFloor || m.fRounding == RoundSimplest;
    if (!roundingFree && oracle.isRoundingEquivalentToSimplest()) {
        m.fRounding = RoundSimplest;
        changed = true;
    }
    if (oracle.CanOverflow() == FXP::Bool3::False && m.fOverflow == OverflowSaturate) {
        m.fOverflow = OverflowWrap;
        m.fBreakOnOverflow = false;
        changed = true;
    }
    if (m.fRounding != RoundFloor && m.fRounding != RoundSimplest &&
        oracle.CanLosePrecision() == FXP::Bool3::False) {
        m.fRounding = RoundSimplest;
        changed = true;
    }
    aModes.fRounding = m.fRounding;
    aModes.fOverflow = m.fOverflow;
    aModes.fBreakOnOverflow = m.fBreakOnOverflow;
    return changed;
}

Expr* reducemathmodes(PHC_Env* aEnv, Expr* aExpr) {
    if (!aExpr)
        client_assertion_failed(kPath, __LINE__, "aExpr != 0");
    CastExpr* cast = CastExpr::cast(aExpr);
    if (!cast || !cast->expr())
        return nullptr;
    // Most casts have nothing to relax: no range is asked for them.
    const MathModes& current = cast->mathModes();
    if ((current.fRounding == RoundFloor || current.fRounding == RoundSimplest) &&
        current.fOverflow != OverflowSaturate && !current.fBreakOnOverflow && !current.fBreakOnDivByZero)
        return nullptr;
    const Range range = aEnv->getRange(cast->expr());
    MathModes modes = cast->mathModes();
    if (!reduceCastMathModes(cast, range, modes))
        return nullptr;
    cast->setMathModes(modes);
    return cast;
}

// ---- rounding_cast_of_binop

Expr* rounding_cast_of_binop(PHC_Env* aEnv, Expr* aExpr) {
    (void)aEnv;
    CastExpr* cast = CastExpr::cast(aExpr);
    if (!cast)
        client_assertion_failed(kPath, __LINE__, "outerCastExpr != 0");
    if (!cast)
        return nullptr;
    const RoundingMode rounding = cast->mathModes().fRounding;
    if (rounding == RoundSimplest || rounding == RoundFloor)
        return nullptr;
    Type* tc = cast->type();
    if (!IntegerType::isa(tc))
        return nullptr;
    Expr* b = cast->expr();
    if (!b || !(AddExpr::isa(b) || MinusExpr::isa(b) || MultiplyExpr::isa(b)))
        return nullptr;
    Type* tb = b->type();
    if (!DoubleType::isa(tb) || !TypeTools::typeFitsInType(tc, tb))
        return nullptr;
    for (int i = 0; i < 2; ++i) {
        Expr* o = operand(b, i);
        CastExpr* k = CastExpr::cast(o);
        if (!k || !sameType(o->type(), tb) || !k->expr() || !sameType(k->expr()->type(), tc))
            return nullptr;
    }
    // A sum, difference or product of two such integers is a whole number in double: no rounding.
    cast->setRndMode(RoundSimplest);
    return cast;
}

// ---- int_check_of_cast

Expr* int_check_of_cast(PHC_Env* aEnv, Expr* aExpr) {
    (void)aEnv;
    CheckExpr* check = CheckExpr::cast(aExpr);
    if (!check || cg_node_check_enum(check) != CG_CHECK_INTEGER || check->isMarkedHasSideEffects())
        return nullptr;
    Expr* x = check->expr();
    if (!x || check->numInData() != 1)
        return nullptr;
    // A check takes its operand's type, so the integer is seen through its conversion to the
    // checked floating type.
    BitRange r = exprBitRange(x);
    if (!r.isInteger && CastExpr::isa(x) && sameType(x->type(), check->type()))
        if (Expr* i = operand(x, 0))
            r = exprBitRange(i);
    if (!r.isInteger)
        return nullptr;
    Type* t = check->type();
    int limit = -1;
    if (DoubleType::isa(t))
        limit = 53;
    else if (SingleType::isa(t))
        limit = 24;
    if (limit < 0 || r.msb > limit)
        return nullptr;
    PeepholeTools::deleteShallow(check);
    return x;
}

// ---- plus_cval_with_casts

namespace {

// The cast's value ends in an index: through sums, differences and products only.
bool feedsIndexing(Expr* aExpr) {
    for (Node* n = aExpr->outData(); n; n = n->outData()) {
        if (!Expr::isa(n))
            return false;
        if (MatrixSubExpr::isa(n))
            return true;
        if (!(AddExpr::isa(n) || MinusExpr::isa(n) || MultiplyExpr::isa(n)))
            return false;
    }
    return false;
}

} // namespace

Expr* plus_cval_with_casts(PHC_Env* aEnv, Expr* aExpr) {
    CastExpr* cast = CastExpr::cast(aExpr);
    if (!cast)
        client_assertion_failed(kPath, __LINE__, "outerCastExpr != 0");
    if (!cast || !PeepholeTools::wrapsSimplyOnOverflow(cast))
        return nullptr;
    IntegerType* tc = IntegerType::cast(cast->type());
    if (!tc)
        return nullptr;
    Expr* a = cast->expr();
    if (!a || !AddExpr::isa(a))
        return nullptr;
    Type* td = a->type();
    if (!DoubleType::isa(td) || !TypeTools::typeFitsInType(tc, td))
        return nullptr;
    Expr* a0 = operand(a, 0);
    Expr* a1 = operand(a, 1);
    if (!a0 || !a1 || !sameType(a0->type(), td) || !sameType(a1->type(), td))
        return nullptr;
    CastExpr* k = CastExpr::cast(a0);
    Expr* v = a1;
    if (!k) {
        k = CastExpr::cast(a1);
        v = a0;
    }
    if (!k || !k->expr() || !sameType(k->expr()->type(), tc))
        return nullptr;
    Expr* x = k->expr();
    ConstExpr* vc = ConstExpr::cast(v);
    if (!vc)
        return nullptr;
    Const* made = nullptr;
    if (feedsIndexing(cast)) {
        const QuasiNumericConst* q = QuasiNumericConst::cast(vc->value());
        if (!q || !ConstTools::fitsInTypePrecisely(q, tc))
            return nullptr;
        const QuasiNumericConst* p = QuasiNumericConst::cast(ConstTools::convertPrecise(q, tc));
        if (!p)
            return nullptr;
        made = aEnv->cf()->integerConst(tc, p->fxpValue().toInt64());
    } else {
        if (!PeepholeTools::isSpecificInt(v, 1))
            return nullptr;
        made = aEnv->cf()->integerConst(tc, 1);
    }
    // The sum of two integers below 2^53 in magnitude is exact in double: wrapping it into the cast's
    // type is the integer sum under the cast's wrapping modes.
    vc->setValue(made);
    vc->setType(tc);
    a->setInData(0, x);
    a->setInData(1, vc);
    a->setType(tc);
    a->setMathModes(cast->mathModes());
    deriveTag(a, k);
    deriveTag(vc, cast);
    PeepholeTools::deleteShallow(k);
    PeepholeTools::deleteShallow(cast);
    return a;
}

// ---- reshape_cast

Expr* reshape_cast(PHC_Env* aEnv, Expr* aExpr) {
    CastExpr* cast = CastExpr::cast(aExpr);
    DerefExpr* d = cast ? DerefExpr::cast(cast->expr()) : nullptr;
    if (!d || !d->expr())
        return nullptr;
    Type* tc = cast->type();
    if (!StaticMatrixType::isa(d->type()) || !StaticMatrixType::isa(tc) || !cast->isReshaping())
        return nullptr;
    Expr* p = d->expr();
    if (!PointerType::isa(p->type()))
        return nullptr;
    cast->setExpr(p);
    PeepholeTools::deleteShallow(d);
    cast->setType(aEnv->tf()->pointerType(tc, nullptr, false, false));
    Expr* r = cg_peephole_core_fixpoint(aEnv, cast);
    Expr* made = aEnv->nf()->derefExpr(r, tc);
    deriveTag(made, cast);
    return made;
}

} // namespace CG::peephole
