// The host-integer path of the value operations: operands and results whose stored integers fit 64 bits
// are computed in 128-bit integers, exactly as the rational path would, or not at all. Every step that
// could leave 128 bits gives up, and the caller takes the exact path.

#include "hostpath.hpp"

#include "fxp/mathcontrol.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace FXP::detail {

namespace {

using I128 = __int128;
using U128 = unsigned __int128;

// A dyadic rational: fMant * 2^fExp.
struct Dyadic {
    I128 fMant = 0;
    int fExp = 0;
};

int bitLength(I128 aValue) {
    const U128 m = aValue < 0 ? -static_cast<U128>(aValue) : static_cast<U128>(aValue);
    const auto hi = static_cast<std::uint64_t>(m >> 64);
    const auto lo = static_cast<std::uint64_t>(m);
    return hi != 0 ? 128 - __builtin_clzll(hi) : (lo != 0 ? 64 - __builtin_clzll(lo) : 0);
}

// Kept below 2^125 in magnitude, so that sums, doubled remainders and the like stay in range.
constexpr int kMaxBits = 125;

bool shiftLeft(I128& aValue, int aShift) {
    if (aValue == 0) {
        return true;
    }
    if (aShift < 0 || bitLength(aValue) + aShift > kMaxBits) {
        return false;
    }
    aValue = static_cast<I128>(static_cast<U128>(aValue) << aShift);
    return true;
}

bool multiply(I128 aLeft, I128 aRight, I128& aOut) {
    if (bitLength(aLeft) + bitLength(aRight) > kMaxBits) {
        return false;
    }
    aOut = aLeft * aRight;
    return true;
}

bool addDyadic(const Dyadic& aLeft, const Dyadic& aRight, Dyadic& aOut) {
    if (aRight.fMant == 0) {
        aOut = aLeft;
        return true;
    }
    if (aLeft.fMant == 0) {
        aOut = aRight;
        return true;
    }
    Dyadic l = aLeft;
    Dyadic r = aRight;
    if (l.fExp > r.fExp) {
        if (!shiftLeft(l.fMant, l.fExp - r.fExp)) {
            return false;
        }
        l.fExp = r.fExp;
    } else if (r.fExp > l.fExp) {
        if (!shiftLeft(r.fMant, r.fExp - l.fExp)) {
            return false;
        }
        r.fExp = l.fExp;
    }
    aOut.fMant = l.fMant + r.fMant; // both below 2^125: no overflow
    aOut.fExp = l.fExp;
    return bitLength(aOut.fMant) <= kMaxBits;
}

// A finite double as a dyadic with an odd mantissa (or zero).
Dyadic dyadicOfDouble(double aValue) {
    Dyadic d;
    if (aValue == 0.0) {
        return d;
    }
    int e = 0;
    const double f = std::frexp(aValue, &e);
    auto m = static_cast<std::int64_t>(std::ldexp(f, 53));
    e -= 53;
    const int tz = __builtin_ctzll(static_cast<std::uint64_t>(m < 0 ? -m : m));
    m >>= tz;
    d.fMant = m;
    d.fExp = e + tz;
    return d;
}

// real = fSlope * stored + fBias, the slope a positive dyadic.
struct Scaling {
    Dyadic fSlope;
    Dyadic fBias;
};

Scaling scalingOf(const DataType& aType) {
    Scaling s;
    if (aType.slopeAdjustmentFactor() == 1.0) {
        s.fSlope.fMant = 1;
        s.fSlope.fExp = aType.fixedExponent();
    } else {
        s.fSlope = dyadicOfDouble(aType.slopeAdjustmentFactor());
        s.fSlope.fExp += aType.fixedExponent();
    }
    if (aType.bias() != 0.0) {
        s.fBias = dyadicOfDouble(aType.bias());
    }
    return s;
}

bool fitsHost(const DataType& aType) {
    return aType.hasStoredInteger() && aType.wordLength() <= 64;
}

bool isBinaryPoint(const DataType& aType) {
    return aType.slopeAdjustmentFactor() == 1.0 && aType.bias() == 0.0;
}

I128 storedOf(const DataValue& aValue) {
    const DataType& t = aValue.dataType();
    const std::uint64_t bits = ValueAccess::lowLimb(aValue);
    if (!t.isSigned()) {
        return static_cast<I128>(bits);
    }
    const int unused = 64 - t.wordLength();
    return static_cast<std::int64_t>(bits << unused) >> unused;
}

// The real value of a stored-integer value of at most 64 bits.
bool realOf(const DataValue& aValue, Dyadic& aOut) {
    const DataType& t = aValue.dataType();
    const I128 stored = storedOf(aValue);
    const Scaling s = scalingOf(t);
    Dyadic v;
    if (!multiply(stored, s.fSlope.fMant, v.fMant)) {
        return false;
    }
    v.fExp = s.fSlope.fExp;
    return addDyadic(v, s.fBias, aOut);
}

fxpModeRounding_tag resolvedRounding(const MathMode& aMode, MathControl* aControl, bool aIsDivision) {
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
I128 roundFromFloor(I128 aFloor, bool aExact, int aHalf, bool aNegative, fxpModeRounding_tag aRounding) {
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
void store(const DataType& aType, I128 aQ, const MathMode& aMode, MathControl* aControl, DataValue& aOut) {
    const int w = aType.wordLength();
    const bool isSigned = aType.isSigned();
    const I128 lo = isSigned ? -(static_cast<I128>(1) << (w - 1)) : 0;
    const I128 hi = (static_cast<I128>(1) << (isSigned ? w - 1 : w)) - 1;
    enum { None, Overflowed, Saturated } event = None;
    if (aQ < lo || aQ > hi) {
        if (aMode.saturates()) {
            aQ = aQ < lo ? lo : hi;
            event = Saturated;
        } else {
            event = Overflowed; // the pattern below keeps the low word-length bits
        }
    }
    const std::uint64_t mask = w == 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << w) - 1;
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
I128 roundShift(I128 aNum, int aShift, fxpModeRounding_tag aRounding) {
    const I128 q = aNum >> aShift; // arithmetic: floor
    const U128 rem = static_cast<U128>(aNum) & ((static_cast<U128>(1) << aShift) - 1);
    const U128 half = static_cast<U128>(1) << (aShift - 1);
    return roundFromFloor(q, rem == 0, rem < half ? -1 : (rem > half ? 1 : 0), aNum < 0, aRounding);
}

// aNum / aDen (aDen > 0) rounded, in 64-bit division where both fit.
I128 roundDivide(I128 aNum, I128 aDen, fxpModeRounding_tag aRounding) {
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
bool binaryPoint(ArithOp aOp, const DataValue& aLeft, const DataValue& aRight, const DataType& aType,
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

// The value of aType nearest to aNum * 2^aExp / aDen (aDen > 0) under aMode, as the exact path makes it.
bool fit(const DataType& aType, Dyadic aNum, I128 aDen, const MathMode& aMode, MathControl* aControl,
         bool aIsDivision, DataValue& aOut) {
    const Scaling s = scalingOf(aType);
    // ideal stored = (value - bias) / slope
    if (s.fBias.fMant != 0) {
        Dyadic bias = s.fBias;
        if (!multiply(bias.fMant, aDen, bias.fMant)) {
            return false;
        }
        bias.fMant = -bias.fMant;
        if (!addDyadic(aNum, bias, aNum)) {
            return false;
        }
    }
    I128 num = aNum.fMant;
    I128 den = aDen;
    if (!multiply(den, s.fSlope.fMant, den)) {
        return false;
    }
    const int e = aNum.fExp - s.fSlope.fExp;
    if (!(e >= 0 ? shiftLeft(num, e) : shiftLeft(den, -e))) {
        return false;
    }
    if (num == 0) {
        den = 1;
    }
    const fxpModeRounding_tag rounding = resolvedRounding(aMode, aControl, aIsDivision);
    store(aType, den == 1 ? num : roundDivide(num, den, rounding), aMode, aControl, aOut);
    return true;
}

} // namespace

bool hostBinary(ArithOp aOp, const DataValue& aLeft, const DataValue& aRight, const DataType& aType,
                const MathMode& aMode, MathControl* aControl, DataValue& aOut) {
    if (!fitsHost(aType) || aType.isBoolean() || !fitsHost(aLeft.dataType()) || !fitsHost(aRight.dataType())) {
        return false;
    }
    if (isBinaryPoint(aType) && isBinaryPoint(aLeft.dataType()) && isBinaryPoint(aRight.dataType()) &&
        binaryPoint(aOp, aLeft, aRight, aType, aMode, aControl, aOut)) {
        return true;
    }
    Dyadic l;
    Dyadic r;
    if (!realOf(aLeft, l) || !realOf(aRight, r)) {
        return false;
    }
    Dyadic v;
    I128 den = 1;
    switch (aOp) {
    case ArithOp::Add:
        if (!addDyadic(l, r, v)) {
            return false;
        }
        break;
    case ArithOp::Minus:
        r.fMant = -r.fMant;
        if (!addDyadic(l, r, v)) {
            return false;
        }
        break;
    case ArithOp::Mul:
        if (!multiply(l.fMant, r.fMant, v.fMant)) {
            return false;
        }
        v.fExp = l.fExp + r.fExp;
        break;
    case ArithOp::Div:
        if (r.fMant == 0) {
            return false; // the exact path reports the division by zero
        }
        v.fMant = r.fMant < 0 ? -l.fMant : l.fMant;
        v.fExp = l.fExp - r.fExp;
        den = r.fMant < 0 ? -r.fMant : r.fMant;
        break;
    }
    return fit(aType, v, den, aMode, aControl, aOp == ArithOp::Div, aOut);
}

bool hostConvert(const DataValue& aValue, const DataType& aType, const MathMode& aMode, MathControl* aControl,
                 DataValue& aOut) {
    if (!fitsHost(aType) || aType.isBoolean() || !fitsHost(aValue.dataType())) {
        return false;
    }
    Dyadic v;
    return realOf(aValue, v) && fit(aType, v, 1, aMode, aControl, false, aOut);
}

} // namespace FXP::detail
