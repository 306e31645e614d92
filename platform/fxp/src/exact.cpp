/*
 * Carries values through unbounded integer fractions, so rounding is put off until a result is
 * turned back into an integer or a floating value. Doubles and stored integers become num/den
 * pairs; add, mul and div combine them without reducing, and roundRat or ratToBinary ends the
 * chain. Denominators stay positive throughout, because compare, floorDiv and roundRat read signs
 * from the numerator alone. The functions share no state.
 */
#include "exact.hpp"

#include "fxp/exception.hpp"

#include <array>
#include <cfloat>
#include <cmath>
#include <limits>

namespace FXP::detail {

Int pow2(unsigned aExponent) {
    Int x = 1;
    x <<= aExponent;
    return x;
}

Int intOfLimbs(const std::uint64_t* aLimbs, int aCount) {
    Int x = 0;
    // The top limb goes in first, so each shift makes room for the next: limbs {1, 2} give 2 *
    // 2^64 + 1.
    for (int i = aCount - 1; i >= 0; --i) {
        x <<= 64;
        x += Int(aLimbs[i]);
    }
    return x;
}

void limbsOfInt(const Int& aNonNegative, std::uint64_t* aLimbs, int aCount) {
    Int x = aNonNegative;
    for (int i = 0; i < aCount; ++i) {
        aLimbs[i] = static_cast<std::uint64_t>(x & std::numeric_limits<std::uint64_t>::max());
        x >>= 64;
    }
}

unsigned msb(const Int& aPositive) {
    return boost::multiprecision::msb(aPositive);
}

Rat dyadic(const Int& aMantissa, long aExponent) {
    Rat r;
    if (aExponent >= 0) {
        r.num = aMantissa << static_cast<unsigned>(aExponent);
    } else {
        r.num = aMantissa;
        r.den = pow2(static_cast<unsigned>(-aExponent));
    }
    return r;
}

Rat ratOfFiniteDouble(double aValue) {
    // Negative zero also lands here, so its sign is lost.
    if (aValue == 0.0) {
        return Rat{};
    }
    int e = 0;
    const double frac = std::frexp(aValue, &e); // |frac| in [0.5, 1)
    // A double has at most 53 significant bits, so scaling the fraction by 2^53 leaves an integer
    // and the cast loses nothing. frexp normalizes subnormals too. For 0.75, e is 0 and the result
    // is (0.75 * 2^53) * 2^-53.
    const auto mant = static_cast<long long>(std::ldexp(frac, 53));
    return dyadic(Int(mant), static_cast<long>(e) - 53);
}

Real realOfDouble(double aValue) {
    Real v;
    if (std::isnan(aValue)) {
        v.cls = Cls::NaN;
    } else if (std::isinf(aValue)) {
        v.cls = aValue > 0 ? Cls::PosInf : Cls::NegInf;
    } else {
        v.r = ratOfFiniteDouble(aValue);
    }
    return v;
}

Real realOfInt(const Int& aValue) {
    Real v;
    v.r.num = aValue;
    return v;
}

int sign(const Rat& aValue) {
    return aValue.num.sign();
}

int compare(const Rat& aLeft, const Rat& aRight) {
    // Cross-multiplying keeps the order because both denominators are positive, and it needs no
    // common or reduced form.
    const Int l = aLeft.num * aRight.den;
    const Int r = aRight.num * aLeft.den;
    return l < r ? -1 : (l > r ? 1 : 0);
}

Rat add(const Rat& aLeft, const Rat& aRight) {
    // Equal denominators are kept, which stops them growing in long sums: 1/4 + 1/4 gives 2/4.
    if (aLeft.den == aRight.den) {
        return Rat{aLeft.num + aRight.num, aLeft.den};
    }
    return Rat{aLeft.num * aRight.den + aRight.num * aLeft.den, aLeft.den * aRight.den};
}

Rat sub(const Rat& aLeft, const Rat& aRight) {
    return add(aLeft, neg(aRight));
}

Rat mul(const Rat& aLeft, const Rat& aRight) {
    return Rat{aLeft.num * aRight.num, aLeft.den * aRight.den};
}

Rat div(const Rat& aLeft, const Rat& aRight) {
    Rat r{aLeft.num * aRight.den, aLeft.den * aRight.num};
    // A negative divisor leaves the denominator negative; the sign moves to the numerator to keep
    // den > 0.
    if (r.den < 0) {
        r.num = -r.num;
        r.den = -r.den;
    }
    return r;
}

Rat neg(const Rat& aValue) {
    return Rat{-aValue.num, aValue.den};
}

bool isIntegral(const Rat& aValue) {
    return aValue.den == 1 || aValue.num % aValue.den == 0;
}

Int floorDiv(const Int& aNum, const Int& aDen) {
    Int q = aNum / aDen; // truncates
    // Truncation already floors non-negative quotients; an inexact negative one is one too high:
    // -7 / 2 truncates to -3, and the floor is -4.
    if (aNum % aDen != 0 && aNum.sign() < 0) {
        --q;
    }
    return q;
}

// Takes the floor q, then chooses between q and q + 1 from the remainder. For -5/2, q is -3 and
// rem is 1, a tie: nearest gives -2, nearest-QZ gives -3 (away from zero), and convergent gives -2
// because -3 is odd.
Int roundRat(const Rat& aValue, fxpModeRounding_tag aRounding) {
    if (aValue.den == 1) {
        return aValue.num;
    }
    const Int q = floorDiv(aValue.num, aValue.den);
    const Int rem = aValue.num - q * aValue.den; // 0 <= rem < den
    if (rem == 0) {
        return q;
    }
    const Int twice = rem * 2;
    const int half = twice < aValue.den ? -1 : (twice > aValue.den ? 1 : 0); // below, above or at the tie
    switch (aRounding) {
    case FXP_ROUND_FLOOR:
        return q;
    case FXP_ROUND_CEIL:
        return q + 1;
    case FXP_ROUND_ZERO:
        return aValue.num.sign() < 0 ? q + 1 : q;
    case FXP_ROUND_NEAR:
        return half >= 0 ? q + 1 : q;
    case FXP_ROUND_NEAR_QZ:
        if (half == 0) {
            return aValue.num.sign() < 0 ? q : q + 1;
        }
        return half > 0 ? q + 1 : q;
    case FXP_ROUND_CONV:
        if (half == 0) {
            return bit_test(q, 0) ? q + 1 : q;
        }
        return half > 0 ? q + 1 : q;
    default:
        // Whole values return before the switch, so an unresolved mode throws here just for values
        // that need rounding.
        throwError(MsgId::UnsupportedRoundingMode, "rounding mode not resolved");
    }
}

long floorLog2(const Rat& aPositive) {
    // The difference of the top bit positions is either right or one too high; the comparison
    // below settles which. For 5/7 it is 0, but 5 < 7, so the result is -1.
    long e = static_cast<long>(msb(aPositive.num)) - static_cast<long>(msb(aPositive.den));
    // 2^e <= num/den unless the leading bits of den are larger.
    const Int l = e >= 0 ? aPositive.num : aPositive.num << static_cast<unsigned>(-e);
    const Int r = e >= 0 ? aPositive.den << static_cast<unsigned>(e) : aPositive.den;
    if (l < r) {
        --e;
    }
    return e;
}

namespace {

// Nearest binary floating value with aPrecision bits, smallest quantum 2^aMinQuantum, overflowing at
// 2^aMaxExponent.
double ratToBinary(const Rat& aValue, int aPrecision, long aMinQuantum, long aMaxExponent) {
    const int s = sign(aValue);
    if (s == 0) {
        return 0.0;
    }
    const Rat mag{s < 0 ? Int(-aValue.num) : aValue.num, aValue.den};
    const long e = floorLog2(mag);
    if (e >= aMaxExponent) {
        return s < 0 ? -HUGE_VAL : HUGE_VAL;
    }
    // q is the exponent of the last bit kept. Near zero it is held at aMinQuantum, so subnormals
    // keep fewer bits. For 0.1 as a double, e is -4 and q is -56.
    const long q = std::max(e - (aPrecision - 1), aMinQuantum);
    Rat scaled = mag;
    if (q >= 0) {
        scaled.den <<= static_cast<unsigned>(q);
    } else {
        scaled.num <<= static_cast<unsigned>(-q);
    }
    const Int m = roundRat(scaled, FXP_ROUND_CONV);
    // m <= 2^aPrecision, exact in a double.
    const double r = std::ldexp(m.convert_to<double>(), static_cast<int>(q));
    // Rounding can carry up to the overflow limit after the earlier test on e. A value just below
    // 2^128 rounds to m = 2^24 with q = 104 as a single; the double r is still finite, so the
    // exponent is tested as well. msb needs a non-zero m.
    if (std::isinf(r) || (m != 0 && static_cast<long>(msb(m)) + q >= aMaxExponent)) {
        return s < 0 ? -HUGE_VAL : HUGE_VAL;
    }
    return s < 0 ? -r : r;
}

} // namespace

double ratToDouble(const Rat& aValue) {
    return ratToBinary(aValue, 53, -1074, 1024);
}

double ratToSingle(const Rat& aValue) {
    return ratToBinary(aValue, 24, -149, 128);
}

Int minStored(int aWordLength, bool aIsSigned) {
    return aIsSigned ? Int(-pow2(static_cast<unsigned>(aWordLength - 1))) : Int(0);
}

Int maxStored(int aWordLength, bool aIsSigned) {
    return pow2(static_cast<unsigned>(aIsSigned ? aWordLength - 1 : aWordLength)) - 1;
}

Int wrapStored(const Int& aValue, int aWordLength, bool aIsSigned) {
    const Int m = pow2(static_cast<unsigned>(aWordLength));
    // The remainder takes the sign of aValue, so it is first moved into 0..m-1, then the upper
    // half is mapped to negatives when signed. With 8 signed bits, 200 becomes -56.
    Int r = aValue % m;
    if (r.sign() < 0) {
        r += m;
    }
    if (aIsSigned && bit_test(r, static_cast<unsigned>(aWordLength - 1))) {
        r -= m;
    }
    return r;
}

Rat realOfStored(const DataType& aType, const Int& aStored) {
    // With slope adjustment 1 and no bias, the value is just the stored integer scaled by a power
    // of two, so the general products are skipped.
    if (aType.slopeAdjustmentFactor() == 1.0 && aType.bias() == 0.0) {
        return dyadic(aStored, aType.fixedExponent());
    }
    const Rat saf = ratOfFiniteDouble(aType.slopeAdjustmentFactor());
    Rat v = mul(saf, dyadic(aStored, aType.fixedExponent()));
    if (aType.bias() != 0.0) {
        v = add(v, ratOfFiniteDouble(aType.bias()));
    }
    return v;
}

Rat idealStored(const DataType& aType, const Rat& aReal) {
    if (aType.slopeAdjustmentFactor() == 1.0 && aType.bias() == 0.0) {
        Rat v = aReal;
        const int e = aType.fixedExponent();
        // Dividing by 2^e shifts whichever side keeps both parts integers. For 5/2 and e = -3 the
        // result is 40/2, a stored integer of 20.
        if (e > 0) {
            v.den <<= static_cast<unsigned>(e);
        } else if (e < 0) {
            v.num <<= static_cast<unsigned>(-e);
        }
        return v;
    }
    Rat v = aReal;
    if (aType.bias() != 0.0) {
        v = sub(v, ratOfFiniteDouble(aType.bias()));
    }
    const Rat slope =
        mul(ratOfFiniteDouble(aType.slopeAdjustmentFactor()), dyadic(Int(1), aType.fixedExponent()));
    // Inverts realOfStored without rounding. The quotient may no longer be dyadic: an adjustment
    // of 1.25 puts a factor 5 in the denominator.
    return div(v, slope);
}

std::string decimalString(const Rat& aDyadic) {
    Rat v = aDyadic;
    const bool negative = v.num.sign() < 0;
    if (negative) {
        v.num = -v.num;
    }
    unsigned k = 0;
    while (v.den > 1) {
        // Halving both sides is exact while the numerator is even, and stopping at an odd one
        // leaves no trailing zero decimals. Zero shrinks to den = 1.
        if (bit_test(v.num, 0)) {
            break;
        }
        v.num >>= 1;
        v.den >>= 1;
    }
    if (v.den > 1) {
        k = msb(v.den); // den = 2^k
    }
    Int digits = v.num;
    // Since 1 / 2^k = 5^k / 10^k, multiplying by 5^k gives the decimal digits with k of them after
    // the point. 3/8 becomes 375, then 0.375.
    for (unsigned i = 0; i < k; ++i) {
        digits *= 5;
    }
    std::string s = digits.str();
    if (k > 0) {
        // Pads so that at least one digit stands before the point.
        if (s.size() <= k) {
            s.insert(0, k - s.size() + 1, '0');
        }
        s.insert(s.size() - k, ".");
    }
    if (negative) {
        s.insert(0, "-");
    }
    if (s.size() > 4096) {
        s.resize(4096);
    }
    return s;
}

} // namespace FXP::detail
