#pragma once
// What the factory's source files share: the path their reports name, the report helper and the
// reading of integer constants.

#include <cstdint>

#include "voxr/base/assert.hpp"
#include "voxr/const/const.hpp"
#include "voxr/type/type.hpp"

namespace CG::analysis::range::FactoryDetail {

inline constexpr const char* kPath = "dom_core/analysis/range/rangevaluefactory";

// Reports a broken precondition and answers whether it held, so that callers can go on soundly.
inline bool require(bool aCondition, int aLine, const char* aText) {
    if (!aCondition)
        client_assertion_failed(kPath, aLine, aText);
    return aCondition;
}

// The number of an integer-valued constant of its own type read off its stored word, when that word is
// exactly a double (magnitude below 2^53); false for any other constant.
// aOwnType() gives the fixed-point type of the constant's type (asked only when the rest holds).
template <class OwnType>
inline bool storedIntegerValueOf(const QuasiNumericConst* aConst, double& aOut, OwnType&& aOwnType) {
    const FXP::DataValue v = aConst->fxpValue();
    const FXP::DataType& t = v.dataType();
    constexpr std::uint8_t kPlain = FXP::DataType::kHostStored | FXP::DataType::kBinaryPoint;
    if (t.isFloat() || (t.shape() & kPlain) != kPlain || t.fixedExponent() != 0 || !(t == aOwnType()))
        return false;
    constexpr std::uint64_t kExact = std::uint64_t(1) << 53;
    const std::uint64_t w = v.oneWord();
    if (t.isSigned()) {
        const std::int64_t s = static_cast<std::int64_t>(w);
        if (s <= -static_cast<std::int64_t>(kExact) || s >= static_cast<std::int64_t>(kExact))
            return false;
        aOut = static_cast<double>(s);
    } else {
        if (w >= kExact)
            return false;
        aOut = static_cast<double>(w);
    }
    return true;
}

inline bool storedIntegerValue(const QuasiNumericConst* aConst, double& aOut) {
    return storedIntegerValueOf(aConst, aOut, [&]() { return aConst->quasiNumericType()->fxpType(); });
}

} // namespace CG::analysis::range::FactoryDetail
