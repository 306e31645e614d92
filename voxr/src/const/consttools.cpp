#include "voxr/const/consttools.hpp"

#include <optional>

#include "voxr/base/ctx.hpp"
#include "voxr/factory/constfactory.hpp"

namespace CG {

namespace {
// The exact number of a quasi-numeric constant; none for other constants.
std::optional<FXP::DataValue> numberOf(const Const* aConst) {
    const QuasiNumericConst* q = QuasiNumericConst::cast(aConst);
    return q ? std::optional<FXP::DataValue>(q->fxpValue()) : std::nullopt;
}

bool sameNumber(const FXP::DataValue& aA, const FXP::DataValue& aB) {
    if (aA.isNaN() || aB.isNaN())
        return false;
    return aA.compare(aB) == 0;
}
} // namespace

bool ConstTools::representsSameNumber(const Const* aA, const Const* aB) {
    if (!aA || !aB)
        return false;
    const std::optional<FXP::DataValue> a = numberOf(aA);
    const std::optional<FXP::DataValue> b = numberOf(aB);
    if (a && b)
        return sameNumber(*a, *b);
    // A complex number against a complex or real one: both parts.
    const ComplexConst* ca = ComplexConst::cast(aA);
    const ComplexConst* cb = ComplexConst::cast(aB);
    if (!ca && !cb)
        return false;
    const FXP::DataValue zero;
    const FXP::DataValue& ra = ca ? ca->realFxpValue() : (a ? *a : zero);
    const FXP::DataValue& ia = ca ? ca->imagFxpValue() : zero;
    const FXP::DataValue& rb = cb ? cb->realFxpValue() : (b ? *b : zero);
    const FXP::DataValue& ib = cb ? cb->imagFxpValue() : zero;
    if ((!ca && !a) || (!cb && !b))
        return false;
    return sameNumber(ra, rb) && sameNumber(ia, ib);
}

bool ConstTools::representsSameNumber(const Const* aA, std::int64_t aValue) {
    const std::optional<FXP::DataValue> a = numberOf(aA);
    if (!a)
        return false;
    // An integer of at most 64 bits is its one word, the stored integer (sign-extended when signed):
    // the rules ask this of nearly every constant they meet, and the exact comparison costs a
    // thousand times more.
    const FXP::DataType& t = a->dataType();
    if (t.isTrivialFixpt() && t.wordLength() <= 64) {
        const std::uint64_t w = a->oneWord();
        return t.isSigned() ? static_cast<std::int64_t>(w) == aValue
                            : aValue >= 0 && w == static_cast<std::uint64_t>(aValue);
    }
    return sameNumber(*a, FXP::DataValue::fromInt64(FXP::DataType::signedT(64), aValue, FXP::MathMode()));
}

bool ConstTools::fitsInTypePrecisely(const Const* aConst, const Type* aType) {
    const std::optional<FXP::DataValue> a = numberOf(aConst);
    const QuasiNumericType* q = QuasiNumericType::cast(aType);
    if (!a || !q || InferredType::isa(q))
        return false;
    if (a->isNaN() || a->isInf())
        return q->fxpType().isFloat();
    return a->fitsIn(q->fxpType());
}

Const* ConstTools::convertPrecise(const Const* aConst, QuasiNumericType* aType) {
    if (!fitsInTypePrecisely(aConst, aType))
        return nullptr;
    return ConstFactory(aConst->ctx()).quasiNumericConst(aType, *numberOf(aConst));
}

Const* ConstTools::convertImprecise(const Const* aConst, QuasiNumericType* aType) {
    const std::optional<FXP::DataValue> a = numberOf(aConst);
    if (!a || !aType)
        return nullptr;
    return ConstFactory(aConst->ctx()).quasiNumericConst(aType, *a, nullptr, ConstFactory::defaultMathMode());
}

std::uint64_t ConstTools::toUint64(const Const* aConst) {
    if (const IntegerConst* i = IntegerConst::cast(aConst))
        return i->value().toUnsignedInt64();
    const std::optional<FXP::DataValue> a = numberOf(aConst);
    if (!a || !a->isInteger())
        return 0;
    return static_cast<std::uint64_t>(a->toInt64());
}

Const* ConstTools::retypeConst(const Const* aConst, Type* aType) {
    const QuasiNumericConst* q = QuasiNumericConst::cast(aConst);
    QuasiNumericType* t = QuasiNumericType::cast(aType);
    if (!q || !t || t->kind() != q->kind())
        return nullptr;
    return ConstFactory(aConst->ctx()).quasiNumericConst(t, q->fxpValue());
}

Const* ConstTools::nativeToConstHelper(CG_Ctx* aCtx, const FXP::DataValue& aValue) {
    TypeFactory tf(aCtx);
    const FXP::DataType& d = aValue.dataType();
    QuasiNumericType* t = nullptr;
    if (d.isTrueFixpt() && d.isTrivialFixpt())
        t = tf.integerType(d.wordLength(), d.isSigned());
    else
        t = tf.quasiNumericType(d);
    return ConstFactory(aCtx).quasiNumericConst(t, aValue);
}

Const* ConstTools::nativeToConstBool(CG_Ctx* aCtx, bool aValue) {
    return ConstFactory(aCtx).boolConst(aValue);
}

} // namespace CG
