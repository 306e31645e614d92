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

bool scaledBinary(ArithOp aOp, const DataValue& aLeft, const DataValue& aRight, const DataType& aType,
                  const MathMode& aMode, MathControl* aControl, DataValue& aOut) {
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

bool scaledConvert(const DataValue& aValue, const DataType& aType, const MathMode& aMode, MathControl* aControl,
                   DataValue& aOut) {
    Dyadic v;
    return realOf(aValue, v) && fit(aType, v, 1, aMode, aControl, false, aOut);
}

bool hostSign(const DataValue& aValue, int& aSign) {
    if ((aValue.dataType().shape() & DataType::kHostStored) == 0) {
        return false;
    }
    Dyadic v;
    if (!realOf(aValue, v)) {
        return false;
    }
    aSign = v.fMant < 0 ? -1 : (v.fMant > 0 ? 1 : 0);
    return true;
}

bool hostCompare(const DataValue& aLeft, const DataValue& aRight, int& aOrder) {
    if ((aLeft.dataType().shape() & aRight.dataType().shape() & DataType::kHostStored) == 0) {
        return false;
    }
    Dyadic l;
    Dyadic r;
    if (!realOf(aLeft, l) || !realOf(aRight, r)) {
        return false;
    }
    r.fMant = -r.fMant;
    Dyadic d;
    if (!addDyadic(l, r, d)) {
        return false;
    }
    aOrder = d.fMant < 0 ? -1 : (d.fMant > 0 ? 1 : 0);
    return true;
}

} // namespace FXP::detail
