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
    const std::uint64_t word = ValueAccess::lowLimb(aValue);
    return aValue.dataType().isSigned() ? static_cast<I128>(static_cast<std::int64_t>(word)) : static_cast<I128>(word);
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
template <class T>
inline T roundFromFloor(T aFloor, bool aExact, int aHalf, bool aNegative, fxpModeRounding_tag aRounding) {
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
    ValueAccess::setLowLimb(aOut, aType,
                            ValueAccess::wordOfPattern(aType, static_cast<std::uint64_t>(static_cast<U128>(aQ)) & mask));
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

// The short 64-bit path: operands and results of a binary point and of at most 62 bits, so that every
// stored integer, shifted or rounded as below, stays within 2^62 in magnitude.
inline constexpr std::uint8_t kNarrowShape = DataType::kHostStored | DataType::kBinaryPoint | DataType::kNarrowStored;

// The stored integer of a value of at most 62 bits (its word is the integer itself).
[[gnu::always_inline]] inline std::int64_t narrowStored(const DataValue& aValue) {
    return static_cast<std::int64_t>(ValueAccess::lowLimb(aValue));
}

// A stored integer of aType is at most 2^bits in magnitude.
[[gnu::always_inline]] inline int narrowMagnitudeBits(const DataType& aType) {
    return aType.wordLength() - static_cast<int>(aType.isSigned());
}

// aValue / 2^aShift rounded, for aShift in 1..62 and aValue at most 2^62 in magnitude: the floor of the
// value plus a bias that carries exactly the quotients the rounding moves up.
[[gnu::always_inline]] inline std::int64_t narrowRoundShift(std::int64_t aValue, int aShift,
                                                            fxpModeRounding_tag aRounding) {
    if (aRounding == FXP_ROUND_FLOOR) [[likely]] {
        return aValue >> aShift; // the commonest mode
    }
    const std::int64_t one = std::int64_t(1) << aShift;
    const std::int64_t half = one >> 1;
    const std::int64_t negative = aValue >> 63; // -1 or 0
    std::int64_t bias = 0;
    switch (aRounding) {
    case FXP_ROUND_CEIL:
        bias = one - 1;
        break;
    case FXP_ROUND_ZERO:
        bias = (one - 1) & negative;
        break;
    case FXP_ROUND_NEAR:
        bias = half;
        break;
    case FXP_ROUND_NEAR_QZ: // a tie of a negative value stays down
        bias = half + negative;
        break;
    case FXP_ROUND_CONV: // a tie goes up from an odd floor only
        bias = half - 1 + ((aValue >> aShift) & 1);
        break;
    default: // floor
        break;
    }
    return (aValue + bias) >> aShift;
}

// Is aQ one of the stored integers of aType (at most 62 bits)?
[[gnu::always_inline]] inline bool narrowFits(std::int64_t aQ, const DataType& aType) {
    const int unused = 64 - aType.wordLength();
    const std::uint64_t up = static_cast<std::uint64_t>(aQ) << unused;
    const std::uint64_t back =
        aType.isSigned() ? static_cast<std::uint64_t>(static_cast<std::int64_t>(up) >> unused) : up >> unused;
    return back == static_cast<std::uint64_t>(aQ);
}

// Saturates or wraps aQ, a stored integer of any value below 2^63 in magnitude, into aType (at most 62
// bits), tells aControl and gives the word of the result.
[[gnu::always_inline]] inline std::uint64_t fitNarrow(std::int64_t aQ, const DataType& aType, const MathMode& aMode,
                                                    MathControl* aControl) {
    if (narrowFits(aQ, aType)) [[likely]] {
        return static_cast<std::uint64_t>(aQ);
    }
    if (aMode.saturates()) {
        const std::int64_t hi =
            static_cast<std::int64_t>(((std::uint64_t(1) << aType.wordLength()) - 1) >> static_cast<int>(aType.isSigned()));
        const std::int64_t lo = ~hi & -static_cast<std::int64_t>(aType.isSigned());
        if (aControl != nullptr) {
            aControl->noteSaturation();
        }
        return static_cast<std::uint64_t>(aQ < lo ? lo : hi);
    }
    if (aControl != nullptr) {
        aControl->noteOverflow();
    }
    return ValueAccess::wordOfPattern(aType, static_cast<std::uint64_t>(aQ)); // the low word-length bits
}

// The commonest operations in 64 bits, on operands and a result of kNarrowShape (not a boolean result):
// a sum or difference of one binary point throughout, a product whose exact value and rescaling stay
// within 2^62, a quotient whose scaled dividend and divisor do (not by zero). Gives the result's stored
// integer, rounded and not yet fitted to aType (below 2^63 in magnitude), or false where the case is
// another. Nothing is told to aControl.
[[gnu::always_inline]] inline bool narrowValue(ArithOp aOp, const DataValue& aLeft, const DataValue& aRight,
                                             const DataType& aType, const MathMode& aMode, MathControl* aControl,
                                             std::int64_t& aQ) {
    const DataType& lt = aLeft.dataType();
    const DataType& rt = aRight.dataType();
    const std::uint8_t all = aType.shape() & lt.shape() & rt.shape();
    if ((all & kNarrowShape) != kNarrowShape || (aType.shape() & DataType::kBooleanShape) != 0 || !aMode.isValid()) {
        return false;
    }
    const std::int64_t l = narrowStored(aLeft);
    const std::int64_t r = narrowStored(aRight);
    if (aOp == ArithOp::Add || aOp == ArithOp::Minus) {
        if (lt.fixedExponent() != aType.fixedExponent() || rt.fixedExponent() != aType.fixedExponent()) {
            return false;
        }
        aQ = aOp == ArithOp::Add ? l + r : l - r;
        return true;
    }
    if (aOp == ArithOp::Div) {
        // quotient = l / r * 2^(El - Er - Eo), the power moved onto the dividend or the divisor
        const int d = lt.fixedExponent() - rt.fixedExponent() - aType.fixedExponent();
        if (r == 0 || (d >= 0 ? narrowMagnitudeBits(lt) + d : narrowMagnitudeBits(rt) - d) > 62) {
            return false; // the exact path reports a division by zero
        }
        std::int64_t n = d >= 0 ? static_cast<std::int64_t>(static_cast<std::uint64_t>(l) << d) : l;
        std::int64_t den = d >= 0 ? r : static_cast<std::int64_t>(static_cast<std::uint64_t>(r) << -d);
        if (den < 0) {
            n = -n;
            den = -den;
        }
        std::int64_t q = n / den;
        std::int64_t rem = n % den;
        if (rem < 0) {
            q -= 1;
            rem += den;
        }
        const std::int64_t twice = rem * 2; // below 2^63: den is at most 2^62
        aQ = roundFromFloor(q, rem == 0, twice < den ? -1 : (twice > den ? 1 : 0), n < 0,
                            resolvedRounding(aMode, aControl, true));
        return true;
    }
    // |l| <= 2^(wl-1) signed, < 2^wl unsigned: the product stays within 2^bits.
    const int bits = narrowMagnitudeBits(lt) + narrowMagnitudeBits(rt);
    const int shift = lt.fixedExponent() + rt.fixedExponent() - aType.fixedExponent();
    if (bits > 62 || shift > 62 - bits || shift < -62) {
        return false;
    }
    const std::int64_t p = l * r;
    aQ = p;
    if (shift > 0) {
        aQ = static_cast<std::int64_t>(static_cast<std::uint64_t>(p) << shift);
    } else if (shift < 0) {
        aQ = narrowRoundShift(p, -shift, resolvedRounding(aMode, aControl, false));
    }
    return true;
}

// narrowValue fitted to aType: the result's word (see ValueAccess::lowLimb), the events told to aControl.
// The value operations make the same steps, with the fit of an out-of-range result out of line.
[[gnu::always_inline]] inline bool narrowArith(ArithOp aOp, const DataValue& aLeft, const DataValue& aRight,
                                             const DataType& aType, const MathMode& aMode, MathControl* aControl,
                                             std::uint64_t& aWord) {
    std::int64_t q;
    if (!narrowValue(aOp, aLeft, aRight, aType, aMode, aControl, q)) {
        return false;
    }
    aWord = fitNarrow(q, aType, aMode, aControl);
    return true;
}

// aValue converted to aType in 64 bits, both of kNarrowShape (not a boolean result), where the scaled
// value stays within 2^62: the stored integer, rounded and not yet fitted; false (nothing told) otherwise.
[[gnu::always_inline]] inline bool narrowConvertValue(const DataValue& aValue, const DataType& aType,
                                                    const MathMode& aMode, MathControl* aControl, std::int64_t& aQ) {
    const DataType& from = aValue.dataType();
    if ((from.shape() & aType.shape() & kNarrowShape) != kNarrowShape ||
        (aType.shape() & DataType::kBooleanShape) != 0 || !aMode.isValid()) {
        return false;
    }
    // value = Q * 2^Ein, stored = value / 2^Eout
    const int shift = from.fixedExponent() - aType.fixedExponent();
    aQ = narrowStored(aValue);
    if (shift > 0) {
        if (narrowMagnitudeBits(from) + shift > 62) {
            return false;
        }
        aQ = static_cast<std::int64_t>(static_cast<std::uint64_t>(aQ) << shift);
    } else if (shift < 0) {
        if (shift < -62) {
            return false;
        }
        aQ = narrowRoundShift(aQ, -shift, resolvedRounding(aMode, aControl, false));
    }
    return true;
}

// narrowConvertValue fitted to aType: the result's word, the events told to aControl.
[[gnu::always_inline]] inline bool narrowConvert(const DataValue& aValue, const DataType& aType, const MathMode& aMode,
                                               MathControl* aControl, std::uint64_t& aWord) {
    std::int64_t q;
    if (!narrowConvertValue(aValue, aType, aMode, aControl, q)) {
        return false;
    }
    aWord = fitNarrow(q, aType, aMode, aControl);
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
    if ((lt.shape() & rt.shape() & kNarrowShape) != kNarrowShape) {
        return false;
    }
    I128 l = narrowStored(aLeft);
    I128 r = narrowStored(aRight);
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
