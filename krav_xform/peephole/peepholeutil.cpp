// Shared tests and the type-keeping replacement of the core rules (see peepholeutil.hpp).
#include "krav_xform/peephole/peepholeutil.hpp"

#include <cmath>

#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/const/const.hpp"
#include "voxr/const/consttools.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/factory/nodefactory.hpp"
#include "voxr/tag/sourcelocation.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/type/cgtype.hpp"
#include "voxr/type/type.hpp"

namespace CG {

namespace {
constexpr const char* kSource = "krav_xform/peephole/peepholeutil";
// Node flag bit 29: nodes that deriveTagUpward walks past.
constexpr std::uint32_t kPassTagUpward = 1u << 29;

bool isFloating(const Type* aType) {
    return DoubleType::isa(aType) || SingleType::isa(aType);
}
} // namespace

// Rounding modes beyond RoundConvergent give no mode, and castToOldType then builds a cast instead
// of folding. The static_cast relies on both enumerations numbering the modes up to that one
// alike. Overflow that does not saturate is taken as wrap.
std::optional<FXP::MathMode> fxpMathModeOf(const MathModes& aModes) {
    if (aModes.fRounding > RoundConvergent)
        return std::nullopt;
    const fxpModeOverflow_tag overflow = aModes.saturates() ? FXP_OVERFLOW_SATURATE : FXP_OVERFLOW_WRAP;
    return FXP::MathMode(static_cast<fxpModeRounding_tag>(aModes.fRounding), overflow);
}

// Gives the constant's tag to the nearest consumer without the pass flag. Nothing happens for
// other expressions or when the chain ends first.
void deriveTagUpward(Expr* aConst) {
    if (!ConstExpr::isa(aConst))
        return;
    Node* n = aConst->outData();
    while (n && (n->flags() & kPassTagUpward))
        n = n->outData();
    if (n)
        deriveTag(n, aConst);
}

// Returns aNew in the type of aOld, by the cheapest way that works: unchanged, as a constant made
// again in the old type, or under a cast. The result is not linked into the graph; that is left to
// the caller.
Expr* castToOldType(PHC_Env* aEnv, Expr* aOld, Expr* aNew) {
    Type* tOld = aOld->type();
    Type* tNew = aNew ? aNew->type() : nullptr;
    if (!tNew)
        client_assertion_failed(kSource, __LINE__, "tNew != 0");
    if (!aNew)
        client_assertion_failed(kSource, __LINE__, "newObj != 0");
    if (cg_type_equals_type(tNew, tOld)) {
        if (ConstExpr::isa(aNew))
            deriveTagUpward(aNew);
        return aNew;
    }
    if (MatrixType::isa(tNew) != MatrixType::isa(tOld))
        client_assertion_failed(kSource, __LINE__, "CG::MatrixType::isa(tNew) == CG::MatrixType::isa(tOld)");
    if (ConstExpr* c = ConstExpr::cast(aNew); c && cg_type_is_numeric(tNew) && cg_type_is_numeric(tOld)) {
        const std::optional<FXP::MathMode> mode = fxpMathModeOf(aOld->mathModes());
        const QuasiNumericConst* q = QuasiNumericConst::cast(c->value());
        // Only an exact fit is folded: with an old type of int8, the int32 constant 5 becomes an
        // int8 constant, while 300 exceeds 127 and goes to the cast below.
        if (mode && q && ConstTools::fitsInTypePrecisely(q, tOld)) {
            Const* k = aEnv->cf()->quasiNumericConst(static_cast<QuasiNumericType*>(tOld), q->fxpValue(),
                                                     nullptr, *mode);
            ConstExpr* made = aEnv->nf()->constExpr(k);
            deriveTag(made, aNew);
            return made;
        }
    }
    CastExpr* cast = aEnv->nf()->castExpr(aNew, tOld);
    // The cast takes over the old expression's modes, so overflow and rounding behave as they did
    // there.
    cast->setMathModes(aOld->mathModes());
    deriveTag(cast, aNew);
    return cast;
}

bool smallIntegerOf(const FXP::DataValue& aValue, __int128& oValue) {
    const FXP::DataType& t = aValue.dataType();
    if (!t.isTrivialFixpt() || t.wordLength() > 64)
        return false;
    const std::uint64_t w = aValue.oneWord();
    // The whole 64-bit word is read, so the sign comes from bit 63 rather than from the top bit of
    // the type's own width.
    oValue = t.isSigned() ? static_cast<__int128>(static_cast<std::int64_t>(w)) : static_cast<__int128>(w);
    return true;
}

// For int8 the bounds are -128 and 127, for uint8 0 and 255. The 128-bit outputs are needed for
// uint64, whose maximum 2^64 - 1 exceeds a signed 64-bit word. On false the outputs are left
// unset.
bool smallIntegerBounds(const Type* aType, __int128& oMin, __int128& oMax) {
    const IntegerType* i = IntegerType::cast(aType);
    const int bits = i ? i->numBits() : 0;
    if (bits < 1 || bits > 64)
        return false;
    if (i->isSigned()) {
        oMax = (static_cast<__int128>(1) << (bits - 1)) - 1;
        oMin = -oMax - 1;
    } else {
        oMax = (static_cast<__int128>(1) << bits) - 1;
        oMin = 0;
    }
    return true;
}

// -1 stands for no usable value, but a constant -1 gives the same answer, so the result is only
// conclusive when it is not negative.
int constHostIntValue(Expr* aExpr) {
    ConstExpr* c = ConstExpr::cast(PeepholeTools::skipValueUnchangingCasts(aExpr));
    const QuasiNumericConst* q = c ? QuasiNumericConst::cast(c->value()) : nullptr;
    if (!q || !cg_type_is_integral(q->type()))
        return -1;
    if (__int128 n; smallIntegerOf(q, n))
        return n >= INT32_MIN && n <= INT32_MAX ? static_cast<int>(n) : -1;
    const FXP::DataValue v = q->fxpValue();
    if (!v.fitsInHostInt())
        return -1;
    return v.toHostInt();
}

bool isFiniteOnlyType(Type* aType) {
    if (!aType)
        return false;
    if (BoolType::isa(aType) || CharType::isa(aType) || FixptType::isa(aType) || IntegerType::isa(aType) ||
        JrkIntegerType::isa(aType))
        return true;
    if (isFloating(aType))
        return !cg_c_target_supports_nonfinites(aType->ctx());
    return false;
}

// Differs from isFiniteOnlyType in also asking the environment's context about floating types, and
// not just the type's own.
bool isFiniteOnlyTypeForTarget(PHC_Env* aEnv, Type* aType) {
    if (isFiniteOnlyType(aType))
        return true;
    return isFloating(aType) && !cg_c_target_supports_nonfinites(aEnv->ctx());
}

bool isSignedType(Type* aType) {
    if (const FixptType* f = FixptType::cast(aType))
        return f->isSigned();
    if (const IntegerType* i = IntegerType::cast(aType))
        return i->isSigned();
    return isFloating(aType);
}

// msb counts the bits that carry magnitude: 7 for int8, where one bit is the sign, and 8 for
// uint8. Callers must look at isInteger first.
BitRange typeBitRange(Type* aType) {
    BitRange r;
    if (!aType || !cg_type_is_integral(aType))
        return r;
    r.isInteger = 1;
    const bool isSigned = isSignedType(aType);
    r.isUnsigned = !isSigned;
    r.msb = cg_type_nbits(aType) - (isSigned ? 1 : 0);
    if (r.msb < 0)
        client_assertion_failed(kSource, __LINE__, "r.msb>=0");
    return r;
}

BitRange exprBitRange(Expr* aExpr) {
    BitRange r = typeBitRange(aExpr->type());
    if (r.isInteger && CastExpr::isa(aExpr)) {
        if (Expr* op = Expr::cast(aExpr->inData(0))) {
            const BitRange o = exprBitRange(op);
            // A widened unsigned value keeps its narrow range: uint8 cast to int32 gives 8
            // unsigned bits instead of 31. Signed operands do not narrow the range, as a negative
            // value fills the upper bits when extended.
            if (o.isInteger && o.isUnsigned && o.msb < r.msb) {
                r.msb = o.msb;
                r.isUnsigned = 1;
            }
        }
    }
    return r;
}

// Null and types other than fixed point count as true.
bool isPow2ScaledType(Expr* aExpr) {
    const FixptType* f = aExpr ? FixptType::cast(aExpr->type()) : nullptr;
    if (!f)
        return true;
    if (f->bias() != 0.0)
        return false;
    int exp = 0;
    // frexp gives a mantissa of exactly 0.5 for powers of two: 1.0 is 0.5 * 2, while 1.25 is 0.625
    // * 2 and fails.
    return std::frexp(f->slopeAdjustmentFactor(), &exp) == 0.5;
}

// False covers unknown values too, so it does not prove a zero.
bool isNonZeroConst(Expr* aExpr) {
    ConstExpr* c = ConstExpr::cast(PeepholeTools::skipValueUnchangingCasts(aExpr));
    const QuasiNumericConst* q = c ? QuasiNumericConst::cast(c->value()) : nullptr;
    return q && !q->isZero();
}

// 8 is 0.5 * 2^4 and gives 3, and 1 gives 0. Zero, negative numbers, fractions and other values
// such as 6 give -1.
int exactLog2(double aValue) {
    int exp = 0;
    const double m = std::frexp(aValue, &exp);
    return m == 0.5 && exp >= 1 ? exp - 1 : -1;
}

bool constOperandsMisfit(BinaryExpr* aExpr) {
    if (aExpr && MatrixType::isa(aExpr->type()))
        return false;
    if (!aExpr)
        client_assertion_failed(kSource, __LINE__, "bExpr");
    if (!aExpr)
        return false;
    ConstExpr* a = ConstExpr::cast(aExpr->lhs());
    ConstExpr* b = ConstExpr::cast(aExpr->rhs());
    const QuasiNumericConst* qa = a ? QuasiNumericConst::cast(a->value()) : nullptr;
    const QuasiNumericConst* qb = b ? QuasiNumericConst::cast(b->value()) : nullptr;
    if (!qa || !qb)
        return false;
    // One direction failing is enough: int8 5 fits int16, but int16 300 does not fit int8, so that
    // pair misfits.
    return !(qa->fxpValue().fitsIn(qb->fxpType()) && qb->fxpValue().fitsIn(qa->fxpType()));
}

bool isZeroBiasException(Type* aType) {
    const FixptType* f = FixptType::cast(aType);
    if (!f)
        return false;
    const double bias = f->bias();
    return bias != 0.0 || std::isnan(bias);
}

// Anything short of a definite yes is false, so false does not mean that the two differ.
bool equalExprsSurely(Expr* aA, Expr* aB) {
    return aA && aB && ExprTools::equalExprs(aA, aB).isTrue();
}

bool smallIntegerOf(const QuasiNumericConst* aConst, __int128& oValue) {
    std::uint64_t packed = 0;
    std::uint64_t w = 0;
    // Reads the packed word where there is one, which avoids building a DataValue; otherwise the
    // overload for data values decides.
    if (!aConst->oneWordValue(packed, w))
        return smallIntegerOf(aConst->fxpValue(), oValue);
    // A packed type has slope 1 and bias 0: trivial where it is fixed point without a binary point.
    const FXP::DataType t = FXP::DataType::fromPacked(packed);
    if (!t.isTrueFixpt() || t.fixedExponent() != 0 || t.wordLength() > 64)
        return false;
    oValue = t.isSigned() ? static_cast<__int128>(static_cast<std::int64_t>(w)) : static_cast<__int128>(w);
    return true;
}

} // namespace CG
