// Arithmetic transfer functions of the interval value. Bounds are the kernels' results on the bounds,
// computed once in double precision and never widened by a rounding step: a folded constant computed
// by the interpreter with the same kernels lands on a bound exactly.

#include "krav_xform/analysis/cg_range.hpp"

#include "cg_range_detail.hpp"

#include "voxr/base/assert.hpp"
#include "voxr/math/kernels.hpp"

#include <cmath>

namespace CG {

using namespace RangeDetail;

namespace {

// False for -0.0 and for NaN. Callers use it where the sign bit matters, not just the numeric
// value.
bool atLeastPlusZero(double aX) {
    return aX > 0.0 || isPlusZero(aX);
}

// Bounds in order and finite, not uninitialised (a NaN beside them allowed): no prelude case holds
// for it, no infinity meets another in a sum, and a sum of such bounds is no NaN.
bool finiteInterval(double aMin, double aMax, bool aUninit) {
    return !aUninit && std::isfinite(aMin) && std::isfinite(aMax) && aMin <= aMax &&
           !(isPlusZero(aMin) && isMinusZero(aMax));
}

} // namespace

Range Range::r_plus(const Range& aA, const Range& aB) {
    // Most operands of the analyses are finite intervals: their sum is the bounds' sums.
    if (finiteInterval(aA.fMin, aA.fMax, aA.fUninit) && finiteInterval(aB.fMin, aB.fMax, aB.fUninit))
        return Range(aA.fMin + aB.fMin, aA.fMax + aB.fMax, aA.fNaN || aB.fNaN, aA.fIntegral && aB.fIntegral);
    Range out;
    if (fullPrelude(aA, aB, out))
        return out;
    const double lo = aA.fMin + aB.fMin;
    const double hi = aA.fMax + aB.fMax;
    // Bounds alone do not show that NaN is possible: [-Inf, 0] + [0, Inf] has the clean bounds
    // [-Inf, Inf], yet -Inf + Inf can occur inside.
    const bool nan = aA.fNaN || aB.fNaN || (aA.contains(kInf) && aB.contains(-kInf)) ||
                     (aA.contains(-kInf) && aB.contains(kInf));
    // A NaN bound takes the infinity that the remaining pairs give. For [0, Inf] + [-Inf, -Inf]
    // the low sum is -Inf and the high sum is NaN, so both bounds become -Inf, with the NaN flag
    // set for Inf + -Inf.
    return Range(fixNanAsInfinity(lo, hi == -kInf), fixNanAsInfinity(hi, lo == -kInf), nan,
                 aA.fIntegral && aB.fIntegral);
}

// Each bound is paired with the opposite bound of the subtrahend: [1, 2] - [0, 5] is [1 - 5, 2 -
// 0], or [-4, 2]. Here NaN comes from infinities of the same sign.
Range Range::r_minus(const Range& aA, const Range& aB) {
    if (finiteInterval(aA.fMin, aA.fMax, aA.fUninit) && finiteInterval(aB.fMin, aB.fMax, aB.fUninit))
        return Range(aA.fMin - aB.fMax, aA.fMax - aB.fMin, aA.fNaN || aB.fNaN, aA.fIntegral && aB.fIntegral);
    Range out;
    if (fullPrelude(aA, aB, out))
        return out;
    const double lo = aA.fMin - aB.fMax;
    const double hi = aA.fMax - aB.fMin;
    const bool nan = aA.fNaN || aB.fNaN || (aA.contains(kInf) && aB.contains(kInf)) ||
                     (aA.contains(-kInf) && aB.contains(-kInf));
    return Range(fixNanAsInfinity(lo, hi == -kInf), fixNanAsInfinity(hi, lo == -kInf), nan,
                 aA.fIntegral && aB.fIntegral);
}

Range Range::r_times(const Range& aA, const Range& aB) {
    Range out;
    if (fullPrelude(aA, aB, out))
        return out;
    // A product over two intervals has its extremes at the corners, but the signs decide which
    // ones: [-2, 3] * [-5, 4] gives 12, -15, -8 and 10, hence [-15, 12].
    const double p[4] = {aA.fMax * aB.fMax, aA.fMax * aB.fMin, aA.fMin * aB.fMax, aA.fMin * aB.fMin};
    double hi = p[0];
    double lo = p[0];
    for (int i = 1; i < 4; ++i) {
        hi = szMax(hi, p[i]);
        lo = szMin(lo, p[i]);
    }
    // With [0, 0] * [-Inf, Inf] each corner is 0 * Inf, yet finite factors inside still give zero.
    // Left as NaN, the two bounds would make setAttrs store a NaN-only range and lose that zero.
    if (std::isnan(hi) && std::isnan(lo))
        lo = hi = 0.0;
    const bool nan = aA.fNaN || aB.fNaN || (containsAnyZero(aA) && aB.contains_inf()) ||
                     (containsAnyZero(aB) && aA.contains_inf());
    return Range(lo, hi, nan, aA.fIntegral && aB.fIntegral);
}

Range Range::r_divide(const Range& aA, const Range& aB) {
    Range out;
    if (fullPrelude(aA, aB, out))
        return out;
    // A divisor whose only zero is -0.0 divides through to signed infinities.
    if (aB.contains(0.0))
        return unknown();
    // Returning the dividend keeps its integral flag, which the general path drops: a whole-valued
    // [0, 10] stays integral over 1, but over 2 it becomes a plain [0, 5].
    if (aB.is_exactly(1.0))
        return aA;
    const double q[4] = {aA.fMax / aB.fMax, aA.fMin / aB.fMax, aA.fMax / aB.fMin, aA.fMin / aB.fMin};
    double hi = q[0];
    double lo = q[0];
    bool anyNaN = std::isnan(q[0]);
    for (int i = 1; i < 4; ++i) {
        hi = szMax(hi, q[i]);
        lo = szMin(lo, q[i]);
        // The flag is gathered separately because the bounds alone need not show that one corner,
        // such as Inf / Inf, was NaN.
        anyNaN = anyNaN || std::isnan(q[i]);
    }
    if (std::isnan(hi))
        hi = kInf;
    if (std::isnan(lo))
        lo = -kInf;
    return Range(lo, hi, aA.fNaN || aB.fNaN || anyNaN, false);
}

Range Range::r_uminus(const Range& aA) {
    if (unaryPrelude(aA))
        return aA;
    // Negation reverses the order, so the bounds swap: [-1, 3] becomes [-3, 1]. Zeros change sign
    // as well, and [+0.0, 3] becomes [-3, -0.0].
    return Range(-aA.fMax, -aA.fMin, aA.fNaN, aA.fIntegral);
}

Range Range::r_abs(const Range& aA) {
    if (unaryPrelude(aA))
        return aA;
    const double l = std::fabs(aA.fMin);
    const double h = std::fabs(aA.fMax);
    // A range around zero reaches down to 0 and up to the larger magnitude: [-3, 2] gives [0, 3].
    if (aA.contains(0.0))
        return Range(0.0, l > h ? l : h, aA.fNaN, aA.fIntegral);
    if (atLeastPlusZero(aA.fMin))
        return aA;
    // What is left lies below +0.0, where the magnitudes come in reverse order: [-5, -2] gives [2,
    // 5].
    return Range(l < h ? l : h, l > h ? l : h, aA.fNaN, aA.fIntegral);
}

Range Range::r_sign(const Range& aA) {
    if (unaryPrelude(aA))
        return aA;
    if (aA.fMax < 0.0)
        return Range(-1.0, -1.0, aA.fNaN, true);
    // Any range that is not strictly on one side of zero gets the full result, so [0, 5] also
    // gives [-1, 1], wider than its signs 0 and 1 need.
    if (!(aA.fMin > 0.0))
        return Range(-1.0, 1.0, aA.fNaN, true);
    return Range(1.0, 1.0, aA.fNaN, true);
}

// The magnitude alone decides the NaN and integral flags of the result; the sign operand just
// selects which side of zero it lies on, with -0.0 counting as negative.
Range Range::r_copysign(const Range& aMag, const Range& aSign) {
    Range out;
    if (shortPrelude(aMag, aSign, out))
        return out;
    const Range m = r_abs(aMag);
    // A NaN sign operand carries a sign bit of its own (the kernels' NaN is negative): either sign.
    const bool eitherSign = aSign.fNaN;
    if (!eitherSign && atLeastPlusZero(aSign.fMin))
        return Range(m.fMin, m.fMax, aMag.fNaN, aMag.fIntegral);
    // Both signs are possible, and one interval has to span the gap between them: a magnitude of
    // [2, 3] gives [-3, 3].
    if (eitherSign || atLeastPlusZero(aSign.fMax))
        return Range(-m.fMax, m.fMax, aMag.fNaN, aMag.fIntegral);
    return Range(-m.fMax, -m.fMin, aMag.fNaN, aMag.fIntegral);
}

// The IR's max and min skip a NaN operand (the result is the other one; NaN only when both are NaN)
// and, between zeros of either sign, give the first operand.
static Range minMax(const Range& aA, const Range& aB, bool aMax) {
    Range out = Range::bottom();
    if (aA.is_bottom() || aB.is_bottom())
        return out;
    if (aA.is_uninit() || aB.is_uninit())
        return Range::uninit();
    if (aA.is_nan())
        return aB;
    if (aB.is_nan())
        return aA;
    // Both operations grow with each operand, so the bounds combine pairwise: max of [1, 5] and
    // [3, 4] is [3, 5].
    double lo = aMax ? szMax(aA.getmin(), aB.getmin()) : szMin(aA.getmin(), aB.getmin());
    double hi = aMax ? szMax(aA.getmax(), aB.getmax()) : szMin(aA.getmax(), aB.getmax());
    // As zeros tie in favour of the first operand, max can return -0.0 although +0.0 is also
    // present, and min the reverse. The bound is moved to take in that result.
    if (aMax && isPlusZero(lo) && (aA.contains(-0.0) || aB.contains(-0.0)))
        lo = -0.0;
    if (!aMax && isMinusZero(hi) && (aA.contains(0.0) || aB.contains(0.0)))
        hi = 0.0;
    const bool integral = aA.is_integral() && aB.is_integral();
    out = Range(lo, hi, aA.contains_nan() && aB.contains_nan(), integral);
    // Where one operand is NaN the result is the other one, whatever it is.
    if (aA.contains_nan())
        out = Range::r_union(out, Range(aB.getmin(), aB.getmax(), false, aB.is_integral()));
    // For min of [5, 9] and [1, 2] with NaN, the numbers give [1, 2]; the NaN case returns the
    // first operand, so the result grows to [1, 9].
    if (aB.contains_nan())
        out = Range::r_union(out, Range(aA.getmin(), aA.getmax(), false, aA.is_integral()));
    return out;
}

Range Range::r_min(const Range& aA, const Range& aB) {
    return minMax(aA, aB, false);
}

Range Range::r_max(const Range& aA, const Range& aB) {
    return minMax(aA, aB, true);
}

// No interval is worked out: whatever the prelude does not settle becomes unknown.
Range Range::r_mod(const Range& aA, const Range& aB) {
    Range out;
    if (shortPrelude(aA, aB, out))
        return out;
    return unknown();
}

Range Range::r_rem(const Range& aA, const Range& aB) {
    Range out;
    if (fullPrelude(aA, aB, out))
        return out;
    const double a = std::fmax(std::fabs(aA.fMin), std::fabs(aA.fMax));
    const double b = std::fmax(std::fabs(aB.fMin), std::fabs(aB.fMax));
    // A remainder is no larger in magnitude than the dividend or the divisor, so the smaller of
    // the two limits bounds it: [-7, 10] by [3, 4] has limits 10 and 4 and gives [-4, 4].
    const double m = a < b ? a : b;
    double lo;
    double hi;
    // The remainder takes the sign of the dividend, so a dividend on one side of zero keeps the
    // result there: [-7, -1] by [3, 4] gives [-4, 0].
    if (aA.fMax <= 0.0) {
        lo = -m;
        hi = 0.0;
    } else if (aA.fMin >= 0.0) {
        // rem(-0.0, y) is -0.0.
        lo = aA.contains(-0.0) ? -0.0 : 0.0;
        hi = m;
    } else {
        lo = -m;
        hi = m;
    }
    // The union serves to ask both operands at once about finiteness and the integral flag; its
    // bounds are not used for the result. An infinity or NaN in either operand, or a zero divisor,
    // sets the NaN flag.
    const Range u = r_union(aA, aB);
    const bool nan = !u.is_finite() || containsAnyZero(aB);
    return Range(lo, hi, nan, u.fIntegral);
}

Range Range::r_fmod(const Range& aA, const Range& aB) {
    return r_rem(aA, aB);
}

Range Range::r_pow(const Range& aBase, const Range& aExp) {
    Range out;
    if (fullPrelude(aBase, aExp, out))
        return out;
    // A negative base can give NaN for fractional exponents, and the corners would not show it. A
    // lower bound of -0.0 is turned away as well.
    if (aBase.fMin < 0.0 || isMinusZero(aBase.fMin))
        return unknown();
    // For a base from +0.0 up the extremes are at the corners, though the power falls with the
    // exponent below 1 and rises above it: [0.5, 2] to [1, 3] gives 0.5, 0.125, 2 and 8, hence
    // [0.125, 8].
    const double p[4] = {Math::pow(aBase.fMin, aExp.fMin), Math::pow(aBase.fMin, aExp.fMax),
                         Math::pow(aBase.fMax, aExp.fMin), Math::pow(aBase.fMax, aExp.fMax)};
    double lo = p[0];
    double hi = p[0];
    bool anyNaN = std::isnan(p[0]);
    for (int i = 1; i < 4; ++i) {
        lo = szMin(lo, p[i]);
        hi = szMax(hi, p[i]);
        anyNaN = anyNaN || std::isnan(p[i]);
    }
    if (std::isnan(lo))
        lo = -kInf;
    if (std::isnan(hi))
        hi = kInf;
    // The kernel gives NaN for 1 to an infinite power.
    const bool nan = aBase.fNaN || aExp.fNaN || anyNaN || (aBase.contains(1.0) && aExp.contains_inf());
    // Whole operands are not enough for a whole result, since 2 to the power -1 is 0.5; the
    // exponent must not go below +0.0 either.
    return Range(lo, hi, nan, aBase.fIntegral && aExp.fIntegral && atLeastPlusZero(aExp.fMin));
}

Range Range::r_sqrt(const Range& aA) {
    if (unaryPrelude(aA))
        return aA;
    if (aA.is_nan())
        return aA;
    // A range that is partly negative is given up as a whole: [-1, 4] becomes unknown, not [0, 2]
    // with NaN.
    if (aA.fMin < 0.0 || isMinusZero(aA.fMin))
        return unknown();
    // The square-root kernel itself, not pow(x, 0.5), which may differ from it in the last place.
    return Range(Math::sqrt(aA.fMin), Math::sqrt(aA.fMax), aA.fNaN, false);
}

Range Range::r_exp(const Range& aA) {
    if (unaryPrelude(aA))
        return aA;
    // The exponential rises throughout, so its values at the two bounds are the bounds of the
    // result.
    return Range(Math::exp(aA.fMin), Math::exp(aA.fMax), aA.fNaN, false);
}

// Shared by both logarithms, which rise throughout and differ just in the kernel passed in. The
// empty and NaN-only shapes must leave first, because their reversed bounds would trip the
// assertion.
static Range logOf(const Range& aA, double (*aLog)(double)) {
    if (aA.is_bottom() || aA.is_uninit() || aA.is_nan())
        return aA;
    if (!(aA.getmin() <= aA.getmax()))
        client_assertion_failed(kPath, 253, "dmin <= dmax"); // the number it has always been reported with
    if (aA.getmin() > 0.0 || isPlusZero(aA.getmin()))
        return Range(aLog(aA.getmin()), aLog(aA.getmax()), aA.contains_nan(), false);
    return Range::unknown();
}

Range Range::r_log(const Range& aA) {
    return logOf(aA, static_cast<double (*)(double)>(&Math::log));
}

Range Range::r_log10(const Range& aA) {
    return logOf(aA, static_cast<double (*)(double)>(&Math::log10));
}

Range Range::r_hypot(const Range& aA, const Range& aB) {
    Range out;
    if (fullPrelude(aA, aB, out))
        return out;
    // The result grows with the magnitudes, not with the signed values, so the signs go first:
    // [-3, 1] and [4, 4] become [0, 3] and [4, 4], which gives [4, 5].
    const Range a = r_abs(aA);
    const Range b = r_abs(aB);
    return Range(Math::hypot(a.fMin, b.fMin), Math::hypot(a.fMax, b.fMax), aA.fNaN || aB.fNaN, false);
}

Range Range::r_ldexp(const Range& aMant, const Range& aExp) {
    Range out;
    if (fullPrelude(aMant, aExp, out))
        return out;
    // The interpreter truncates the exponent to an integer before scaling.
    const Range e = r_fix(aExp);
    const double e1 = Math::pow(2.0, e.fMin);
    const double e2 = Math::pow(2.0, e.fMax);
    // Scaling is done as a product with a range of powers of two: [3, 3] with exponents [-1, 2]
    // has the factor [0.5, 4] and gives [1.5, 12]. A negative exponent makes the factor
    // fractional, so the factor is not marked integral then.
    const Range factor(e1 < e2 ? e1 : e2, e1 < e2 ? e2 : e1, aExp.fNaN,
                       aExp.fIntegral && atLeastPlusZero(aExp.fMin) && !aExp.fNaN);
    return r_times(aMant, factor);
}

static Range sinCos(const Range& aA, double (*aFn)(double)) {
    if (aA.is_bottom() || aA.is_uninit())
        return aA;
    // The sine and cosine of an infinity are NaN. Bottom and uninit have to be handled before
    // this, because is_finite answers true for them.
    if (!aA.is_finite())
        return Range::unknown();
    if (!aA.is_singleton())
        return Range(-1.0, 1.0, false, false);
    // A single value goes through the kernel itself, which allows the call to fold to a constant.
    // Wider ranges get [-1, 1] without looking at where they lie in the period.
    return Range(aFn(aA.singleton()));
}

Range Range::r_sin(const Range& aA) {
    return sinCos(aA, static_cast<double (*)(double)>(&Math::sin));
}

Range Range::r_cos(const Range& aA) {
    return sinCos(aA, static_cast<double (*)(double)>(&Math::cos));
}

// Each operand range covers both parts of its complex value, so t covers every partial product.
// The real part is a difference of two such products and the imaginary part a sum: [1, 2] and [3,
// 4] give t = [3, 8], then [-5, 5] and [6, 16], together [-5, 16].
Range Range::r_complex_times(const Range& aA, const Range& aB) {
    const Range t = r_times(aA, aB);
    return r_union(r_minus(t, t), r_plus(t, t));
}

// The operands are not looked at, so even bottom gives the full interval with NaN.
Range Range::r_complex_divide(const Range&, const Range&) {
    return Range(-kInf, kInf, true, false);
}

Range Range::r_ceil(const Range& aA) {
    if (unaryPrelude(aA))
        return aA;
    // Rounding keeps the order of values, so the bounds can be rounded on their own: [0.2, 2.5]
    // becomes [1, 3].
    return Range(Math::ceil(aA.fMin), Math::ceil(aA.fMax), aA.fNaN, true);
}

Range Range::r_floor(const Range& aA) {
    if (unaryPrelude(aA))
        return aA;
    return Range(Math::floor(aA.fMin), Math::floor(aA.fMax), aA.fNaN, true);
}

Range Range::r_fix(const Range& aA) {
    if (unaryPrelude(aA))
        return aA;
    auto trunc = [](double x) { return x < 0.0 ? Math::ceil(x) : Math::floor(x); };
    // Truncation goes towards zero, up for negative values and down for the others: [-2.7, 2.7]
    // becomes [-2, 2]. Unlike in r_ceil and r_floor, a range that contains an infinity is not
    // marked integral; r_round follows the same rule.
    return Range(trunc(aA.fMin), trunc(aA.fMax), aA.fNaN, !aA.contains_inf());
}

Range Range::r_round(const Range& aA) {
    if (unaryPrelude(aA))
        return aA;
    return Range(Math::round(aA.fMin), Math::round(aA.fMax), aA.fNaN, !aA.contains_inf());
}

} // namespace CG
