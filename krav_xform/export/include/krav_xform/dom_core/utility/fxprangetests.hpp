#pragma once
// Whether a constant lies in the range of a fixed-point type, and whether a value is exactly one of
// the type's values. Scaled doubles and words of 129 bits or more are never taken as exact: the
// callers' folding does not reach them.

#include "fxp/datatype.hpp"
#include "fxp/datavalue.hpp"
#include "voxr/const/const.hpp"
#include "voxr/type/type.hpp"

namespace CG {

inline constexpr int kMaxExactFxpWordLength = 128;

// Beyond the type's maximum or below its minimum; false for anything that is no quasi-numeric pair.
inline bool isConstOutOfTypeRange(Type* aType, Const* aConst) {
    QuasiNumericType* t = QuasiNumericType::cast(aType);
    QuasiNumericConst* c = QuasiNumericConst::cast(aConst);
    if (!t || !c)
        return false;
    const FXP::DataType dt = t->fxpType();
    const FXP::DataValue& v = c->fxpValue();
    return v.isGreaterThan(FXP::DataValue::max(dt)) || v.isLessThan(FXP::DataValue::min(dt));
}

// Within [minimum, maximum] of the type and exactly one of its values.
inline bool fitsInFxpType(FXP::DataType const& aType, FXP::DataValue const& aValue) {
    if (aType.isScaledDouble() || aType.wordLength() > kMaxExactFxpWordLength)
        return false;
    return !aValue.isGreaterThan(FXP::DataValue::max(aType)) &&
           !aValue.isLessThan(FXP::DataValue::min(aType)) && aValue.fitsIn(aType);
}

inline bool isConstRepresentableInType(Type* aType, Const* aConst) {
    QuasiNumericType* t = QuasiNumericType::cast(aType);
    QuasiNumericConst* c = QuasiNumericConst::cast(aConst);
    return t && c && fitsInFxpType(t->fxpType(), c->fxpValue());
}

inline bool fitsInQuasiNumericType(Type* aType, FXP::DataValue const& aValue) {
    QuasiNumericType* t = QuasiNumericType::cast(aType);
    return t && fitsInFxpType(t->fxpType(), aValue);
}

} // namespace CG
