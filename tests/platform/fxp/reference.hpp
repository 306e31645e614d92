#pragma once

// Exact reference arithmetic for the fixed-point tests, written apart from the layer it checks.

#include "fxp/fxp.hpp"

#include <boost/multiprecision/cpp_int.hpp>

#include <vector>

namespace fxptest {

using BigInt = boost::multiprecision::cpp_int;

inline BigInt twoTo(int aExponent) {
    return BigInt(1) << aExponent;
}

inline BigInt lowest(int aBits, bool aSigned) {
    return aSigned ? BigInt(-twoTo(aBits - 1)) : BigInt(0);
}
inline BigInt highest(int aBits, bool aSigned) {
    return twoTo(aSigned ? aBits - 1 : aBits) - 1;
}

// A value of a binary-point type made from its stored integer, any width.
inline FXP::DataValue makeStored(const FXP::DataType& aType, const BigInt& aStored) {
    BigInt pattern = aStored;
    if (pattern < 0) {
        pattern += twoTo(FXP::kMaxWordLength);
    }
    std::vector<std::uint64_t> limbs(FXP::kMaxLimbs, 0);
    for (auto& limb : limbs) {
        limb = static_cast<std::uint64_t>(pattern & BigInt(~std::uint64_t(0)));
        pattern >>= 64;
    }
    return FXP::DataValue::fromStoredBits(aType, limbs.data(), FXP::kMaxLimbs);
}

inline BigInt storedOf(const FXP::DataValue& aValue) {
    return BigInt(aValue.storedIntegerString());
}

// aNum / 2^aShift (aShift may be negative) rounded to an integer the way the rounding mode says.
// Simplest means floor here; division callers resolve it themselves.
inline BigInt roundQuotient(const BigInt& aNum, const BigInt& aDen, fxpModeRounding_tag aMode) {
    // Work with a positive denominator.
    BigInt n = aDen < 0 ? BigInt(-aNum) : aNum;
    BigInt d = aDen < 0 ? BigInt(-aDen) : aDen;
    BigInt fl = n / d;
    if ((n % d != 0) && n < 0) {
        fl -= 1;
    }
    const bool exact = fl * d == n;
    BigInt ce = exact ? fl : BigInt(fl + 1);
    // Compare the fraction (n - fl*d)/d with one half.
    const BigInt twiceRem = 2 * (n - fl * d);
    const bool tie = twiceRem == d;
    const bool above = twiceRem > d;
    switch (aMode) {
    case FXP_ROUND_FLOOR:
    case FXP_ROUND_SIMPLEST:
        return fl;
    case FXP_ROUND_CEIL:
        return ce;
    case FXP_ROUND_ZERO:
        return n < 0 ? ce : fl;
    case FXP_ROUND_NEAR:
        return exact ? fl : (tie || above ? ce : fl);
    case FXP_ROUND_NEAR_QZ:
        return exact ? fl : (tie ? (n < 0 ? fl : ce) : (above ? ce : fl));
    case FXP_ROUND_CONV:
        return exact ? fl : (tie ? ((fl % 2 == 0) ? fl : ce) : (above ? ce : fl));
    }
    return fl;
}

struct Fitted {
    BigInt fStored;
    bool fOverflowed = false; // wrapped
    bool fSaturated = false;
};

inline Fitted fitInto(const BigInt& aIdeal, int aBits, bool aSigned, bool aSaturate) {
    Fitted f;
    const BigInt lo = lowest(aBits, aSigned);
    const BigInt hi = highest(aBits, aSigned);
    if (aIdeal >= lo && aIdeal <= hi) {
        f.fStored = aIdeal;
        return f;
    }
    if (aSaturate) {
        f.fStored = aIdeal < lo ? lo : hi;
        f.fSaturated = true;
        return f;
    }
    const BigInt m = twoTo(aBits);
    BigInt r = aIdeal % m;
    if (r < 0) {
        r += m;
    }
    if (aSigned && r > hi) {
        r -= m;
    }
    f.fStored = r;
    f.fOverflowed = true;
    return f;
}

// Counts what a math control tells its logger.
class CountingLogger : public FXP::MathLogger {
  public:
    void logOverflow() override { ++fOverflows; }
    void logSaturation() override { ++fSaturations; }
    void logDivideByZero() override { ++fDivideByZeros; }
    int fOverflows = 0;
    int fSaturations = 0;
    int fDivideByZeros = 0;
};

inline const fxpModeRounding_tag kAllRoundings[] = {FXP_ROUND_ZERO,  FXP_ROUND_NEAR,     FXP_ROUND_CEIL,
                                                    FXP_ROUND_FLOOR, FXP_ROUND_SIMPLEST, FXP_ROUND_NEAR_QZ,
                                                    FXP_ROUND_CONV};

inline const int kEdgeWordLengths[] = {1, 8, 32, 33, 64, 65, 128};

// min, max, -1, 0, 1, min + 1, max - 1 where the type has them.
inline std::vector<BigInt> edgeStoredValues(int aBits, bool aSigned) {
    std::vector<BigInt> v;
    const BigInt lo = lowest(aBits, aSigned);
    const BigInt hi = highest(aBits, aSigned);
    for (const BigInt& c : {lo, hi, BigInt(-1), BigInt(0), BigInt(1), BigInt(lo + 1), BigInt(hi - 1)}) {
        if (c >= lo && c <= hi && std::find(v.begin(), v.end(), c) == v.end()) {
            v.push_back(c);
        }
    }
    return v;
}

} // namespace fxptest
