#pragma once
// Helpers on doubles shared by the interval sources: the signed-zero order and the bound combinators.

#include "krav_xform/analysis/cg_range.hpp"

#include <cmath>
#include <limits>

namespace CG::RangeDetail {

inline constexpr const char* kPath = "dom_core/analysis/cg_range";
inline constexpr double kInf = std::numeric_limits<double>::infinity();
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// a < b, with -0.0 below +0.0.
inline bool isLt(double aA, double aB) {
    if (aA < aB)
        return true;
    return aA == 0.0 && aB == 0.0 && std::signbit(aA) && !std::signbit(aB);
}

// The same double: equal, and of the same sign when both are zeros.
inline bool identical(double aA, double aB) {
    return aA == aB && (aA != 0.0 || std::signbit(aA) == std::signbit(aB));
}

// floor(x) == x, without the rounding: a double of magnitude 2^52 or more (an infinity too) has no
// fraction, and below that the conversion to a 64-bit integer drops exactly the fraction.
inline bool isWhole(double aX) {
    if (!(std::fabs(aX) < 4503599627370496.0))
        return !std::isnan(aX);
    return static_cast<double>(static_cast<long long>(aX)) == aX;
}

inline bool isPlusZero(double aX) {
    return aX == 0.0 && !std::signbit(aX);
}
inline bool isMinusZero(double aX) {
    return aX == 0.0 && std::signbit(aX);
}

// The larger of two bounds in the signed-zero order; a NaN is skipped unless both are.
inline double szMax(double aA, double aB) {
    if (aA == 0.0 && aB == 0.0)
        return std::signbit(aA) && std::signbit(aB) ? -0.0 : 0.0;
    return (aA >= aB || std::isnan(aB)) ? aA : aB;
}

// The smaller of two bounds in the signed-zero order; a NaN is skipped unless both are.
inline double szMin(double aA, double aB) {
    if (aA == 0.0 && aB == 0.0)
        return !std::signbit(aA) && !std::signbit(aB) ? 0.0 : -0.0;
    return (aB >= aA || std::isnan(aB)) ? aA : aB;
}

// The preludes of the transfer functions. Short: either operand bottom gives bottom, then either
// uninitialised gives uninitialised. Full: then either NaN only gives NaN only. Unary: a bottom or
// uninitialised operand is the result.
inline bool shortPrelude(const Range& aA, const Range& aB, Range& aOut) {
    if (aA.is_bottom() || aB.is_bottom()) {
        aOut = Range::bottom();
        return true;
    }
    if (aA.is_uninit() || aB.is_uninit()) {
        aOut = Range::uninit();
        return true;
    }
    return false;
}

inline bool fullPrelude(const Range& aA, const Range& aB, Range& aOut) {
    if (shortPrelude(aA, aB, aOut))
        return true;
    if (aA.is_nan() || aB.is_nan()) {
        aOut = Range::nan();
        return true;
    }
    return false;
}

inline bool unaryPrelude(const Range& aA) {
    return aA.is_bottom() || aA.is_uninit();
}

// A zero of either sign lies in the range: C truth, division and 0 * Inf treat -0.0 as +0.0.
inline bool containsAnyZero(const Range& aA) {
    return aA.contains(0.0) || aA.contains(-0.0);
}

} // namespace CG::RangeDetail
