// Comparison, logic, bit, shift and set operations of the interval value, with the exclusions and
// classification tests that conditions such as isnan(x) or x >= 0 narrow with.

#include "krav_xform/analysis/cg_range.hpp"

#include "cg_range_detail.hpp"

#include "voxr/math/kernels.hpp"

#include <cmath>
#include <cstdint>

namespace CG {

using namespace RangeDetail;

namespace {

// Truth values: the integral singletons 0 and 1 (made where used, so that no interval depends on the
// order of static initialisation).
Range falseValue() {
    return Range(0.0);
}
Range trueValue() {
    return Range(1.0);
}

// C truth: a zero of either sign is false, NaN is true.
bool mayBeZero(const Range& aA) {
    return containsAnyZero(aA);
}
bool isOnlyZero(const Range& aA) {
    // NaN counts as true, so a range that may hold it is not surely false. The == tests take zeros
    // of both signs, so [-0.0, 0.0] passes.
    return !aA.contains_nan() && aA.getmin() == 0.0 && aA.getmax() == 0.0;
}

// An integer that a 32-bit unsigned operation takes exactly.
bool fitsUint32(double aV) {
    // The range test comes first so that the conversion to a 64-bit integer is defined, and a NaN
    // already fails it. The round trip then rejects fractions: 2.5 becomes 2, and 2.0 differs from
    // 2.5.
    return aV >= 0.0 && aV <= 4294967295.0 &&
           aV == static_cast<double>(static_cast<std::uint32_t>(static_cast<std::int64_t>(aV)));
}

enum class BitOp { And, Or, Xor };

} // namespace

// --- sets ---------------------------------------------------------------------------------------

Range Range::r_union(const Range& aA, const Range& aB) {
    // Two intervals with their bounds in order and no uninitialised marker: none of the cases below.
    if (!aA.fUninit && !aB.fUninit && !below(aA.fMax, aA.fMin) && !below(aB.fMax, aB.fMin)) {
        const double lo = szMin(aA.fMin, aB.fMin), hi = szMax(aA.fMax, aB.fMax);
        const bool nan = aA.fNaN || aB.fNaN, integral = aA.fIntegral && aB.fIntegral;
        // -0.0 < 0.0 is false, so a pair of zeros goes through the constructor just as a single
        // point does.
        if (!(lo < hi))
            return Range(lo, hi, nan, integral); // a point: the constructor settles a zero's sign
        // The bounds are operands' bounds, whole where both are integral: what the constructor checks
        // holds already.
        Range r;
        r.fMin = lo, r.fMax = hi, r.fNaN = nan, r.fIntegral = integral, r.fUninit = false;
        return r;
    }
    // Bottom is tested before uninitialised, so the union of the two is uninitialised. Either one
    // gives way to an operand that holds values.
    if (aA.is_bottom())
        return aB;
    if (aB.is_bottom())
        return aA;
    if (aA.is_uninit())
        return aB;
    if (aB.is_uninit())
        return aA;
    // An operand that is NaN only adds the flag and no bounds: joined with [1, 2] it gives [1, 2]
    // with NaN allowed and the integral flag dropped.
    if (aA.is_nan())
        return Range(aB.fMin, aB.fMax, true, false);
    if (aB.is_nan())
        return Range(aA.fMin, aA.fMax, true, false);
    return Range(szMin(aA.fMin, aB.fMin), szMax(aA.fMax, aB.fMax), aA.fNaN || aB.fNaN,
                 aA.fIntegral && aB.fIntegral);
}

Range Range::r_intersect(const Range& aA, const Range& aB) {
    // The tighter bound wins on both sides: [0, 5] and [3, 9] give [3, 5]. NaN survives if both
    // allow it, while one integral operand is enough to make the result integral. Disjoint
    // operands hand the constructor crossed bounds, 3 and 1 for [0, 1] and [3, 4].
    if (!aA.fUninit && !aB.fUninit && !below(aA.fMax, aA.fMin) && !below(aB.fMax, aB.fMin))
        return Range(szMax(aA.fMin, aB.fMin), szMin(aA.fMax, aB.fMax), aA.fNaN && aB.fNaN,
                     aA.fIntegral || aB.fIntegral);
    if (aA.is_bottom() || aB.is_bottom())
        return bottom();
    // Unlike in the union, an uninitialised operand wins here over one that holds values.
    if (aA.is_uninit() || aB.is_uninit())
        return uninit();
    if (aA.is_nan())
        return aB.fNaN ? aA : bottom();
    if (aB.is_nan())
        return aA.fNaN ? aB : bottom();
    return Range(szMax(aA.fMin, aB.fMin), szMin(aA.fMax, aB.fMax), aA.fNaN && aB.fNaN,
                 aA.fIntegral || aB.fIntegral);
}

Range Range::r_restrict_bounds(const Range& aA, double aLo, double aHi) {
    // r_intersect keeps NaN only where both sides have it, so the new range carries the operand's
    // own flags; otherwise narrowing the bounds would also drop NaN.
    return r_intersect(Range(aLo, aHi, aA.fNaN, aA.fIntegral), aA);
}

Range Range::r_restrict_bounds(const Range& aA, const Range& aLo, const Range& aHi) {
    // With limits that are ranges themselves the loosest ends count: limits [1, 2] and [5, 7]
    // restrict to [1, 7].
    return r_restrict_bounds(aA, aLo.fMin, aHi.fMax);
}

// --- exclusions and classification --------------------------------------------------------------

Range Range::r_exclude_nan(const Range& aA) {
    if (unaryPrelude(aA))
        return aA;
    if (aA.is_nan())
        return bottom();
    return Range(aA.fMin, aA.fMax, false, aA.fIntegral);
}

Range Range::r_exclude_neg(const Range& aA) {
    // The half line is built without NaN, so the intersection removes NaN too. [-5, 3] becomes [0,
    // 3], and a lower bound of -0.0 is raised to +0.0 by szMax.
    return r_intersect(Range(0.0, kInf, false, false), aA);
}

Range Range::r_exclude_flp(const Range& aA) {
    if (unaryPrelude(aA))
        return aA;
    if (aA.is_nan())
        return bottom();
    if (aA.is_singleton())
        return value_is_integral(aA.fMin) ? Range(aA.fMin) : bottom();
    // Rounding inwards keeps just the whole values: [0.5, 2.7] becomes [1, 2]. With no whole value
    // between the bounds they cross, as 1 and 0 do for [0.2, 0.8].
    return Range(Math::ceil(aA.fMin), Math::floor(aA.fMax), false, true);
}

Range Range::r_isnan(const Range& aA) {
    if (unaryPrelude(aA))
        return aA;
    if (aA.is_nan())
        return trueValue();
    return aA.fNaN ? boolean() : falseValue();
}

Range Range::r_isinf(const Range& aA) {
    if (unaryPrelude(aA))
        return aA;
    if (aA.is_exactly(kInf) || aA.is_exactly(-kInf))
        return trueValue();
    return aA.is_finite() ? falseValue() : boolean();
}

Range Range::r_isfinite(const Range& aA) {
    if (unaryPrelude(aA))
        return aA;
    // Only the true answer is ever proved here. A range that is exactly an infinity still answers
    // with both truth values.
    return aA.is_finite() ? trueValue() : boolean();
}

// --- relations (the plain order of doubles: -0.0 >= +0.0 holds) ---------------------------------

Range Range::r_lt(const Range& aA, const Range& aB) {
    Range out;
    if (shortPrelude(aA, aB, out))
        return out;
    if (aA.is_nan() || aB.is_nan())
        return falseValue();
    // The largest left value is below the smallest right one, so numbers compare true; a possible
    // NaN on either side could still make the comparison false.
    if (aB.fMin > aA.fMax)
        return aA.fNaN || aB.fNaN ? boolean() : trueValue();
    // No NaN test is needed here, because a comparison with NaN is false as well: [3, 4] < [1, 3]
    // is false either way.
    if (aA.fMin >= aB.fMax)
        return falseValue();
    return boolean();
}

// This is not written as the negation of r_lt, because both relations are false once an operand is
// NaN.
Range Range::r_ge(const Range& aA, const Range& aB) {
    Range out;
    if (shortPrelude(aA, aB, out))
        return out;
    if (aA.is_nan() || aB.is_nan())
        return falseValue();
    if (aA.fMin >= aB.fMax)
        return aA.fNaN || aB.fNaN ? boolean() : trueValue();
    if (aB.fMin > aA.fMax)
        return falseValue();
    return boolean();
}

Range Range::r_gt(const Range& aA, const Range& aB) {
    return r_lt(aB, aA);
}

Range Range::r_le(const Range& aA, const Range& aB) {
    return r_ge(aB, aA);
}

Range Range::r_eq(const Range& aA, const Range& aB) {
    Range out;
    if (shortPrelude(aA, aB, out))
        return out;
    const Range common = r_intersect(aA, aB);
    if (common.contains_no_value()) {
        // No value in common in the signed-zero order; only zeros of opposite signs compare equal.
        if ((aA.fMin != 0.0 && aA.fMax != 0.0) || (aB.fMin != 0.0 && aB.fMax != 0.0))
            return falseValue();
        // Both operands have a zero bound at this point, so two points without a common value are
        // zeros of opposite signs, which compare equal. Wider ranges such as [-1, -0.0] and [0.0,
        // 2] may or may not meet.
        if (aA.fMin == aA.fMax && aB.fMin == aB.fMax && !aA.fNaN && !aB.fNaN)
            return trueValue();
        return boolean();
    }
    // Two single values with a common value are the same value. NaN is kept out because it does
    // not equal itself.
    if (aA.is_singleton() && aB.is_singleton() && !aA.is_nan())
        return trueValue();
    return boolean();
}

Range Range::r_ne(const Range& aA, const Range& aB) {
    // Since r_eq answers false for operands known to be unequal, a plain negation suffices, and it
    // passes bottom and uninitialised through.
    return r_not(r_eq(aA, aB));
}

// --- logic --------------------------------------------------------------------------------------

Range Range::r_not(const Range& aA) {
    if (unaryPrelude(aA))
        return aA;
    if (!mayBeZero(aA))
        return falseValue();
    return isOnlyZero(aA) ? trueValue() : boolean();
}

Range Range::r_and(const Range& aA, const Range& aB) {
    Range out;
    if (shortPrelude(aA, aB, out))
        return out;
    // One operand that is surely zero settles the result, whatever the other holds.
    if (isOnlyZero(aA) || isOnlyZero(aB))
        return falseValue();
    if (!mayBeZero(aA) && !mayBeZero(aB))
        return trueValue();
    return boolean();
}

Range Range::r_or(const Range& aA, const Range& aB) {
    Range out;
    if (shortPrelude(aA, aB, out))
        return out;
    if (!mayBeZero(aA) || !mayBeZero(aB))
        return trueValue();
    return isOnlyZero(aA) && isOnlyZero(aB) ? falseValue() : boolean();
}

// --- bits -----------------------------------------------------------------------------------------

static Range bitOp(const Range& aA, const Range& aB, BitOp aOp) {
    Range out;
    if (shortPrelude(aA, aB, out))
        return out;
    // Negative or fractional operands get no estimate, since the bounds below hold for
    // non-negative integers.
    if (!(aA.is_integral() && aB.is_integral() && aA.getmin() >= 0.0 && aB.getmin() >= 0.0))
        return Range::unknown();
    // This settles maxima that are both 0, for which the logarithm below would be -Inf.
    if (aA.is_exactly(0.0) && aB.is_exactly(0.0))
        return falseValue();
    if (aA.is_singleton() && aB.is_singleton() && fitsUint32(aA.singleton()) && fitsUint32(aB.singleton())) {
        const auto x = static_cast<std::uint32_t>(static_cast<std::int64_t>(aA.singleton()));
        const auto y = static_cast<std::uint32_t>(static_cast<std::int64_t>(aB.singleton()));
        const std::uint32_t r = aOp == BitOp::And ? (x & y) : aOp == BitOp::Or ? (x | y) : (x ^ y);
        return Range(static_cast<double>(r));
    }
    // The aim is an all-ones value that covers the larger maximum. For 5, k is 3, p is 8 and ones
    // is 15. The doubling matters at powers of two: for 8, k is 3 again, and 2^3 - 1 = 7 would be
    // too small.
    const double m = aA.getmax() > aB.getmax() ? aA.getmax() : aB.getmax();
    const double k = Math::ceil(Math::log(m) / Math::log(2.0));
    const double p = Math::pow(2.0, k > 0.0 ? k : 0.0);
    const double ones = 2.0 * p - 1.0;
    // + 0.0: a bound of -0 (a cast of -0.0) is the integer 0, and [0, -0] holds nothing in the
    // signed-zero order.
    const double minHi = (aA.getmax() < aB.getmax() ? aA.getmax() : aB.getmax()) + 0.0;
    switch (aOp) {
    case BitOp::And:
        // Clearing bits cannot exceed the smaller operand: [0, 5] and [0, 3] give [0, 3].
        return Range(0.0, minHi, false, true);
    case BitOp::Or: {
        // x | y is at most x + y, so the smaller of the two estimates is taken: for maxima 5 and 2
        // the sum 7 beats ones, which is 15.
        const double sum = aA.getmax() + aB.getmax();
        return Range(aA.getmin() < aB.getmin() ? aA.getmin() : aB.getmin(), ones < sum ? ones : sum, false,
                     true);
    }
    case BitOp::Xor:
        break;
    }
    return Range(0.0, ones, false, true);
}

Range Range::r_bit_and(const Range& aA, const Range& aB) {
    return bitOp(aA, aB, BitOp::And);
}

Range Range::r_bit_or(const Range& aA, const Range& aB) {
    return bitOp(aA, aB, BitOp::Or);
}

Range Range::r_bit_xor(const Range& aA, const Range& aB) {
    return bitOp(aA, aB, BitOp::Xor);
}

// --- shifts: a count n stands for the factor or divisor 2^n ---------------------------------------

Range Range::r_shift_left(const Range& aA, const Range& aCount) {
    Range out;
    if (shortPrelude(aA, aCount, out))
        return out;
    if (aCount.fMin < 0.0)
        return unknown();
    // A count of [1, 3] becomes the factor [2, 8], and the multiplication does the rest.
    return r_times(aA, Range(Math::pow(2.0, aCount.fMin), Math::pow(2.0, aCount.fMax), false, true));
}

Range Range::r_shift_right(const Range& aA, const Range& aCount) {
    Range out;
    if (shortPrelude(aA, aCount, out))
        return out;
    if (aCount.fMin < 0.0)
        return unknown();
    return r_shift_right_kernel(aA,
                                Range(Math::pow(2.0, aCount.fMin), Math::pow(2.0, aCount.fMax), false, true));
}

Range Range::r_shift_right_log(const Range& aA, const Range& aCount) {
    Range out;
    if (shortPrelude(aA, aCount, out))
        return out;
    // Filling with zeros agrees with the flooring division only for non-negative values, so
    // negative ones get no estimate.
    if (aA.fMin < 0.0)
        return unknown();
    return r_shift_right(aA, aCount);
}

Range Range::r_shift_right_kernel(const Range& aA, const Range& aDivisor) {
    Range out;
    if (shortPrelude(aA, aDivisor, out))
        return out;
    if (aA.is_nan() || aDivisor.is_nan())
        return nan();
    if (aDivisor.contains(0.0))
        return unknown();
    if (aDivisor.is_exactly(1.0))
        return aA;
    // The extremes lie at the corners, but which ones depends on the dividend's sign: [-8, 8] over
    // [2, 4] gives -4, -2, 4 and 2, hence [-4, 4]. The floor rounds downwards for negative values
    // too, so -7 over 2 gives -4.
    const double q[4] = {Math::floor(aA.fMin / aDivisor.fMin), Math::floor(aA.fMin / aDivisor.fMax),
                         Math::floor(aA.fMax / aDivisor.fMin), Math::floor(aA.fMax / aDivisor.fMax)};
    double lo = q[0];
    double hi = q[0];
    for (int i = 1; i < 4; ++i) {
        // szMin and szMax skip a NaN, so a single Inf / Inf corner does not spoil the others.
        lo = szMin(lo, q[i]);
        hi = szMax(hi, q[i]);
    }
    // All four quotients NaN (infinite bounds over an infinite divisor): the divide's repair.
    if (std::isnan(lo))
        lo = -kInf;
    if (std::isnan(hi))
        hi = kInf;
    return Range(lo, hi, aA.fNaN || aDivisor.fNaN, true);
}

} // namespace CG
