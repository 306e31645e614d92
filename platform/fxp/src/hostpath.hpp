#pragma once

// The host-integer path of the value operations (hostpath.cpp).

#include "exact.hpp"
#include "fxp/mathcontrol.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace FXP::detail {

enum class ArithOp { Add, Minus, Mul, Div };

// The binary-point cases are inline (the common ones, and cheap); scaled types go through
// hostpath.cpp.
using I128 = __int128;
using U128 = unsigned __int128;

inline I128 storedOf(const DataValue& aValue) {
    const DataType& t = aValue.dataType();
    const std::uint64_t bits = ValueAccess::lowLimb(aValue);
    if (!t.isSigned()) {
        return static_cast<I128>(bits);
    }
    const int unused = 64 - t.wordLength();
    return static_cast<std::int64_t>(bits << unused) >> unused;
}

inline fxpModeRounding_tag resolvedRounding(const MathMode& aMode, MathControl* aControl, bool aIsDivision) {
    const fxpModeRounding_tag rounding = aMode.rounding();
    if (rounding != FXP_ROUND_SIMPLEST) {
        return rounding;
    }
    return aIsDivision
               ? (aControl != nullptr ? aControl->targetProperties() : TargetProperties()).resolveSimplestForDivision()
               : FXP_ROUND_FLOOR;
}

// Rounds given the floor quotient, whether the remainder is zero, how it compares with half the divisor,
// and the sign of the dividend.
inline I128 roundFromFloor(I128 aFloor, bool aExact, int aHalf, bool aNegative, fxpModeRounding_tag aRounding) {
    if (aExact) {
        return aFloor;
    }
    switch (aRounding) {
    case FXP_ROUND_CEIL:
        return aFloor + 1;
    case FXP_ROUND_ZERO:
        return aNegative ? aFloor + 1 : aFloor;
    case FXP_ROUND_NEAR:
        return aHalf >= 0 ? aFloor + 1 : aFloor;
    case FXP_ROUND_NEAR_QZ:
        if (aHalf == 0) {
            return aNegative ? aFloor : aFloor + 1;
        }
        return aHalf > 0 ? aFloor + 1 : aFloor;
    case FXP_ROUND_CONV:
        if (aHalf == 0) {
            return (aFloor & 1) != 0 ? aFloor + 1 : aFloor;
        }
        return aHalf > 0 ? aFloor + 1 : aFloor;
    default: // floor
        return aFloor;
    }
}

// Saturates or wraps the rounded stored integer aQ into aType, stores it in aOut and tells aControl.
inline void store(const DataType& aType, I128 aQ, const MathMode& aMode, MathControl* aControl, DataValue& aOut) {
    const int w = aType.wordLength();
    const bool isSigned = aType.isSigned();
    const std::uint64_t mask = w == 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << w) - 1;
    const I128 lo = isSigned ? -static_cast<I128>(mask >> 1) - 1 : 0;
    const I128 hi = isSigned ? static_cast<I128>(mask >> 1) : static_cast<I128>(mask);
    enum { None, Overflowed, Saturated } event = None;
    if (aQ < lo || aQ > hi) {
        if (aMode.saturates()) {
            aQ = aQ < lo ? lo : hi;
            event = Saturated;
        } else {
            event = Overflowed; // the pattern below keeps the low word-length bits
        }
    }
    ValueAccess::setLowLimb(aOut, aType, static_cast<std::uint64_t>(static_cast<U128>(aQ)) & mask);
    if (aControl != nullptr) {
        if (event == Overflowed) {
            aControl->noteOverflow();
        } else if (event == Saturated) {
            aControl->noteSaturation();
        }
    }
}

// aNum / 2^aShift (aShift in 1..124) rounded.
inline I128 roundShift(I128 aNum, int aShift, fxpModeRounding_tag aRounding) {
    const I128 q = aNum >> aShift; // arithmetic: floor
    const U128 rem = static_cast<U128>(aNum) & ((static_cast<U128>(1) << aShift) - 1);
    const U128 half = static_cast<U128>(1) << (aShift - 1);
    return roundFromFloor(q, rem == 0, rem < half ? -1 : (rem > half ? 1 : 0), aNum < 0, aRounding);
}

// aNum / aDen (aDen > 0) rounded, in 64-bit division where both fit.
inline I128 roundDivide(I128 aNum, I128 aDen, fxpModeRounding_tag aRounding) {
    I128 q;
    I128 rem;
    if (aNum >= INT64_MIN && aNum <= INT64_MAX && aDen <= INT64_MAX) {
        const auto n = static_cast<std::int64_t>(aNum);
        const auto d = static_cast<std::int64_t>(aDen);
        q = n / d;
        rem = n % d;
    } else {
        q = aNum / aDen;
        rem = aNum % aDen;
    }
    if (rem < 0) {
        q -= 1;
        rem += aDen;
    }
    const I128 twice = rem * 2;
    return roundFromFloor(q, rem == 0, twice < aDen ? -1 : (twice > aDen ? 1 : 0), aNum < 0, aRounding);
}

// Operands and result with only a binary point (slope 1, bias 0): shifts, and one 64-bit division for a
// quotient. The word lengths bound every intermediate, so the checks are on them alone; false (nothing
// done) where they do not suffice.
inline bool binaryPoint(ArithOp aOp, const DataValue& aLeft, const DataValue& aRight, const DataType& aType,
                 const MathMode& aMode, MathControl* aControl, DataValue& aOut) {
    const DataType& lt = aLeft.dataType();
    const DataType& rt = aRight.dataType();
    const I128 l = storedOf(aLeft);
    const I128 r = storedOf(aRight);
    const int wl = lt.wordLength() + (lt.isSigned() ? 0 : 1); // bits of the magnitude, plus a sign
    const int wr = rt.wordLength() + (rt.isSigned() ? 0 : 1);
    I128 num;
    int bits; // num's magnitude stays below 2^bits
    int exp;  // value = num * 2^exp
    switch (aOp) {
    case ArithOp::Add:
    case ArithOp::Minus: {
        exp = std::min(lt.fixedExponent(), rt.fixedExponent());
        const int dl = lt.fixedExponent() - exp;
        const int dr = rt.fixedExponent() - exp;
        if (dl + wl > 123 || dr + wr > 123) {
            return false;
        }
        const I128 a = static_cast<I128>(static_cast<U128>(l) << dl);
        const I128 b = static_cast<I128>(static_cast<U128>(r) << dr);
        num = aOp == ArithOp::Add ? a + b : a - b;
        bits = std::max(dl + wl, dr + wr) + 1;
        break;
    }
    case ArithOp::Mul:
        if (wl + wr > 124) {
            return false;
        }
        num = l * r;
        bits = wl + wr;
        exp = lt.fixedExponent() + rt.fixedExponent();
        break;
    case ArithOp::Div: {
        if (r == 0) {
            return false; // the exact path reports the division by zero
        }
        // quotient = l / r * 2^(El - Er - Eo)
        const int d = lt.fixedExponent() - rt.fixedExponent() - aType.fixedExponent();
        I128 n = r < 0 ? -l : l;
        I128 den = r < 0 ? -r : r;
        if (d >= 0) {
            if (wl + d > 124) {
                return false;
            }
            n = static_cast<I128>(static_cast<U128>(n) << d);
        } else {
            if (wr - d > 124) {
                return false;
            }
            den = static_cast<I128>(static_cast<U128>(den) << -d);
        }
        store(aType, roundDivide(n, den, resolvedRounding(aMode, aControl, true)), aMode, aControl, aOut);
        return true;
    }
    default:
        return false;
    }
    const int shift = exp - aType.fixedExponent();
    I128 q = num;
    if (shift > 0) {
        if (bits + shift > 125) {
            return false;
        }
        q = static_cast<I128>(static_cast<U128>(num) << shift);
    } else if (shift < 0) {
        if (-shift > 124) {
            return false;
        }
        q = roundShift(num, -shift, resolvedRounding(aMode, aControl, false));
    }
    store(aType, q, aMode, aControl, aOut);
    return true;
}

// The cases with a slope adjustment or a bias, exactly as the exact path computes them; false when a
// step would leave 128 bits.
bool scaledBinary(ArithOp aOp, const DataValue& aLeft, const DataValue& aRight, const DataType& aType,
                  const MathMode& aMode, MathControl* aControl, DataValue& aOut);
bool scaledConvert(const DataValue& aValue, const DataType& aType, const MathMode& aMode, MathControl* aControl,
                   DataValue& aOut);

// Saturates or wraps aQ, a stored integer of any value below 2^63 in magnitude, into aType (at most 62
// bits), tells aControl and gives the pattern.
[[gnu::always_inline]] inline std::uint64_t fitNarrow(std::int64_t aQ, const DataType& aType, const MathMode& aMode,
                                                    MathControl* aControl) {
    const std::uint64_t mask = (std::uint64_t(1) << aType.wordLength()) - 1;
    const std::int64_t lo = aType.isSigned() ? -static_cast<std::int64_t>(mask >> 1) - 1 : 0;
    const std::int64_t hi = aType.isSigned() ? static_cast<std::int64_t>(mask >> 1) : static_cast<std::int64_t>(mask);
    if (aQ < lo || aQ > hi) [[unlikely]] {
        if (aMode.saturates()) {
            aQ = aQ < lo ? lo : hi;
            if (aControl != nullptr) {
                aControl->noteSaturation();
            }
        } else if (aControl != nullptr) {
            aControl->noteOverflow();
        }
    }
    return static_cast<std::uint64_t>(aQ) & mask;
}

// The commonest sums, differences and products in 64 bits: operands and result of a binary point and
// of at most 62 bits; a sum or difference of one binary point throughout, a product whose exact value
// and rescaling stay below 2^62. Gives the result's stored-integer pattern, or false (nothing told to
// aControl) where the case is another.
[[gnu::always_inline]] inline bool narrowArith(ArithOp aOp, const DataValue& aLeft, const DataValue& aRight,
                                             const DataType& aType, const MathMode& aMode, MathControl* aControl,
                                             std::uint64_t& aPattern) {
    const DataType& lt = aLeft.dataType();
    const DataType& rt = aRight.dataType();
    constexpr std::uint8_t kWanted = DataType::kHostStored | DataType::kBinaryPoint | DataType::kNarrowStored;
    const std::uint8_t all = aType.shape() & lt.shape() & rt.shape();
    if ((all & kWanted) != kWanted || (aType.shape() & DataType::kBooleanShape) != 0 || !aMode.isValid()) {
        return false;
    }
    // Sign extension of a signed pattern; an unsigned one is its value already.
    auto stored = [](const DataType& aT, std::uint64_t aBits) {
        const int shift = aT.isSigned() ? 64 - aT.wordLength() : 0;
        return static_cast<std::int64_t>(aBits << shift) >> shift;
    };
    if (aOp == ArithOp::Add || aOp == ArithOp::Minus) {
        if (lt.fixedExponent() != aType.fixedExponent() || rt.fixedExponent() != aType.fixedExponent()) {
            return false;
        }
        const std::int64_t l = stored(lt, ValueAccess::lowLimb(aLeft));
        const std::int64_t r = stored(rt, ValueAccess::lowLimb(aRight));
        aPattern = fitNarrow(aOp == ArithOp::Add ? l + r : l - r, aType, aMode, aControl);
        return true;
    }
    if (aOp != ArithOp::Mul) {
        return false;
    }
    // |l| <= 2^(wl-1) signed, < 2^wl unsigned: the product stays below 2^bits.
    const int bits = lt.wordLength() + rt.wordLength() - (lt.isSigned() ? 1 : 0) - (rt.isSigned() ? 1 : 0);
    const int shift = lt.fixedExponent() + rt.fixedExponent() - aType.fixedExponent();
    if (bits > 62 || shift > 62 - bits || shift < -62) {
        return false;
    }
    const std::int64_t p = stored(lt, ValueAccess::lowLimb(aLeft)) * stored(rt, ValueAccess::lowLimb(aRight));
    std::int64_t q = p;
    if (shift > 0) {
        q = static_cast<std::int64_t>(static_cast<std::uint64_t>(p) << shift);
    } else if (shift < 0) {
        const int s = -shift;
        const std::int64_t floor = p >> s;
        const fxpModeRounding_tag rounding = resolvedRounding(aMode, aControl, false);
        if (rounding == FXP_ROUND_FLOOR) {
            q = floor; // the commonest mode needs no remainder
        } else {
            const std::uint64_t rem = static_cast<std::uint64_t>(p) & ((std::uint64_t(1) << s) - 1);
            const std::uint64_t half = std::uint64_t(1) << (s - 1);
            q = static_cast<std::int64_t>(
                roundFromFloor(floor, rem == 0, rem < half ? -1 : (rem > half ? 1 : 0), p < 0, rounding));
        }
    }
    aPattern = fitNarrow(q, aType, aMode, aControl);
    return true;
}

// aLeft aOp aRight in aType under aMode, with the events told to aControl when given, when the operands
// and the result hold stored integers of at most 64 bits (not a boolean result) and every step fits 128
// bits; false otherwise (aOut and aControl untouched), and for a division by zero.
inline bool hostBinary(ArithOp aOp, const DataValue& aLeft, const DataValue& aRight, const DataType& aType,
                       const MathMode& aMode, MathControl* aControl, DataValue& aOut) {
    const std::uint8_t all = aType.shape() & aLeft.dataType().shape() & aRight.dataType().shape();
    if ((all & DataType::kHostStored) == 0 || (aType.shape() & DataType::kBooleanShape) != 0) {
        return false;
    }
    if ((all & DataType::kBinaryPoint) != 0 && binaryPoint(aOp, aLeft, aRight, aType, aMode, aControl, aOut)) {
        return true;
    }
    return scaledBinary(aOp, aLeft, aRight, aType, aMode, aControl, aOut);
}
// aValue converted to aType on the same terms.
inline bool hostConvert(const DataValue& aValue, const DataType& aType, const MathMode& aMode,
                        MathControl* aControl, DataValue& aOut) {
    const std::uint8_t all = aType.shape() & aValue.dataType().shape();
    if ((all & DataType::kHostStored) == 0 || (aType.shape() & DataType::kBooleanShape) != 0) {
        return false;
    }
    if ((all & DataType::kBinaryPoint) != 0) {
        // value = Q * 2^Ein, stored = value / 2^Eout
        const DataType& from = aValue.dataType();
        const int shift = from.fixedExponent() - aType.fixedExponent();
        const int bits = from.wordLength() + (from.isSigned() ? 0 : 1);
        if (shift <= 124 - bits && shift >= -124) {
            const I128 q = storedOf(aValue);
            store(aType,
                  shift >= 0 ? static_cast<I128>(static_cast<U128>(q) << shift)
                             : roundShift(q, -shift, resolvedRounding(aMode, aControl, false)),
                  aMode, aControl, aOut);
            return true;
        }
    }
    return scaledConvert(aValue, aType, aMode, aControl, aOut);
}

// The order of two values of binary-point types of at most 62 bits (-1, 0, 1); false for other types.
[[gnu::always_inline]] inline bool narrowCompare(const DataValue& aLeft, const DataValue& aRight, int& aOrder) {
    const DataType& lt = aLeft.dataType();
    const DataType& rt = aRight.dataType();
    constexpr std::uint8_t kWanted = DataType::kHostStored | DataType::kBinaryPoint | DataType::kNarrowStored;
    if ((lt.shape() & rt.shape() & kWanted) != kWanted) {
        return false;
    }
    auto stored = [](const DataType& aT, std::uint64_t aBits) {
        const int shift = aT.isSigned() ? 64 - aT.wordLength() : 0;
        return static_cast<std::int64_t>(aBits << shift) >> shift;
    };
    I128 l = stored(lt, ValueAccess::lowLimb(aLeft));
    I128 r = stored(rt, ValueAccess::lowLimb(aRight));
    // l * 2^El against r * 2^Er: the one with the larger exponent is scaled up; beyond 64 bits of
    // scaling a nonzero value outweighs any value of the other (both below 2^62), so its sign decides.
    const int d = lt.fixedExponent() - rt.fixedExponent();
    if (d > 64) {
        if (l != 0) {
            r = 0;
        }
    } else if (d < -64) {
        if (r != 0) {
            l = 0;
        }
    } else if (d > 0) {
        l = static_cast<I128>(static_cast<U128>(l) << d);
    } else if (d < 0) {
        r = static_cast<I128>(static_cast<U128>(r) << -d);
    }
    aOrder = l < r ? -1 : (l > r ? 1 : 0);
    return true;
}

// The sign of aValue's real value, and the order of two real values (-1, 0, 1), for stored integers of
// at most 64 bits; false where a step would leave 128 bits.
bool hostSign(const DataValue& aValue, int& aSign);
bool hostCompare(const DataValue& aLeft, const DataValue& aRight, int& aOrder);

// The same on the exact path, for stored-integer result types.
DataValue exactBinary(ArithOp aOp, const DataValue& aLeft, const DataValue& aRight, const DataType& aType,
                      const MathMode& aMode, MathControl* aControl);
DataValue exactConvert(const DataValue& aValue, const DataType& aType, const MathMode& aMode,
                       MathControl* aControl);
int exactCompare(const DataValue& aLeft, const DataValue& aRight);

} // namespace FXP::detail
