#pragma once
// The scalar abstract value of range analysis: a closed interval of doubles with three flags (NaN
// possible, every value integral, uninitialised marker), and its transfer functions. Range analysis
// orders -0.0 below +0.0, so "contains 0.0" means that +0.0 lies in the interval.
//
// A plain value type: copied freely, every operation pure and allocation-free but printing. Scalar
// math on bounds goes through the IR library's kernels, so that a bound agrees bit for bit with a value
// the interpreter folds.

#include <cstddef>
#include <string>

#include "voxr/base/values.hpp"

namespace CG {

class StringBuffer;
class Type;
class Const;
class Value;

// A complex double, real part first.
struct creal_T {
    double re;
    double im;
};

struct RangeTypeRestriction;

class Range {
  public:
    Range() = default;
    Range(const Range&) = default;
    Range& operator=(const Range&) = default;
    // Inline for a number (NaN out of line): the analyses make one for every constant and bound.
    explicit Range(double aValue) {
        if (aValue == aValue) {
            fMin = aValue;
            fMax = aValue;
            fNaN = false;
            fIntegral = wholeBound(aValue);
            fUninit = false;
            return;
        }
        initSingle(aValue);
    }
    // Inline for the common shape (bounds in order, whole when integral); the rest out of line.
    Range(double aMin, double aMax, bool aNaN, bool aIntegral) {
        if ((aMin < aMax || (aMin == aMax && aMin != 0.0)) &&
            (!aIntegral || (wholeBound(aMin) && wholeBound(aMax)))) {
            fMin = aMin;
            fMax = aMax;
            fNaN = aNaN;
            fIntegral = aIntegral;
            fUninit = false;
            return;
        }
        init(aMin, aMax, aNaN, aIntegral);
    }
    explicit Range(creal_T aValue);

    static Range bottom();
    static Range uninit();
    static Range nan();
    static Range unknown();
    static Range boolean();

    double getmin() const { return fMin; }
    double getmax() const { return fMax; }
    bool contains_nan() const { return fNaN; }
    bool is_integral() const { return fIntegral; }
    // Inline: asked for every value on every visit. The shapes that break an invariant report it.
    bool is_bottom() const {
        const bool r = below(fMax, fMin) && !fNaN && !fUninit;
        if (r && !fIntegral)
            reportBottomNotIntegral();
        return r;
    }
    bool is_nan() const {
        const bool r = below(fMax, fMin) && fNaN;
        if (r && (fIntegral || fUninit))
            reportNanShape();
        return r;
    }
    bool is_uninit() const {
        if (fUninit && !(below(fMax, fMin) && !fNaN))
            reportUninitShape();
        return fUninit;
    }
    bool is_unknown() const;
    bool contains_no_value() const { return is_bottom() || is_uninit(); }
    bool is_singleton() const { return (!fNaN && sameDouble(fMin, fMax)) || is_nan(); }
    double singleton() const;
    bool is_exactly(double aValue) const;
    bool is_finite() const;
    bool contains(double aValue) const;
    // Inline for two intervals with their bounds in order and no uninitialised marker (neither is then
    // bottom, NaN alone or uninitialised, and the bounds and flags decide); the rest out of line.
    [[gnu::always_inline]] bool contains(const Range& aRange) const {
        if (!fUninit && !aRange.fUninit && !below(fMax, fMin) && !below(aRange.fMax, aRange.fMin))
            return !below(aRange.fMin, fMin) && !below(fMax, aRange.fMax) && (fNaN || !aRange.fNaN) &&
                   (!fIntegral || aRange.fIntegral);
        return containsShaped(aRange);
    }
    bool contains_inf() const;
    bool equals(const Range& aRange) const {
        return sameDouble(fMax, aRange.fMax) && sameDouble(fMin, aRange.fMin) && fNaN == aRange.fNaN &&
               fIntegral == aRange.fIntegral && fUninit == aRange.fUninit;
    }
    bool operator==(const Range& aRange) const { return equals(aRange); }
    static double getPrecision(const Range& aRange);

    void toString(StringBuffer& aBuffer) const;
    std::string toString() const;
    size_t to_string(char* aDst, size_t aDstLen) const;

    // Orders and tests on doubles shared by the transfer functions.
    static bool is_lt(double aA, double aB);
    static bool value_is_integral(double aValue);

    Range operator+(const Range& aRange) const { return r_plus(*this, aRange); }
    Range operator*(const Range& aRange) const { return r_times(*this, aRange); }

    // --- arithmetic -----------------------------------------------------------------------------
    static Range r_plus(const Range& aA, const Range& aB);
    static Range r_minus(const Range& aA, const Range& aB);
    static Range r_times(const Range& aA, const Range& aB);
    static Range r_divide(const Range& aA, const Range& aB);
    static Range r_uminus(const Range& aA);
    static Range r_abs(const Range& aA);
    static Range r_sign(const Range& aA);
    static Range r_mod(const Range& aA, const Range& aB);
    static Range r_rem(const Range& aA, const Range& aB);
    static Range r_fmod(const Range& aA, const Range& aB);
    static Range r_pow(const Range& aBase, const Range& aExp);
    static Range r_sqrt(const Range& aA);
    static Range r_exp(const Range& aA);
    static Range r_log(const Range& aA);
    static Range r_log10(const Range& aA);
    static Range r_hypot(const Range& aA, const Range& aB);
    static Range r_ldexp(const Range& aMant, const Range& aExp);
    static Range r_sin(const Range& aA);
    static Range r_cos(const Range& aA);
    static Range r_complex_times(const Range& aA, const Range& aB);
    static Range r_complex_divide(const Range& aA, const Range& aB);
    static Range r_copysign(const Range& aMag, const Range& aSign);
    static Range r_ceil(const Range& aA);
    static Range r_floor(const Range& aA);
    static Range r_fix(const Range& aA);
    static Range r_round(const Range& aA);
    static Range r_min(const Range& aA, const Range& aB);
    static Range r_max(const Range& aA, const Range& aB);

    // --- comparisons and logic: results are truth values over {0, 1} -----------------------------
    static Range r_eq(const Range& aA, const Range& aB);
    static Range r_ne(const Range& aA, const Range& aB);
    static Range r_lt(const Range& aA, const Range& aB);
    static Range r_le(const Range& aA, const Range& aB);
    static Range r_gt(const Range& aA, const Range& aB);
    static Range r_ge(const Range& aA, const Range& aB);
    static Range r_and(const Range& aA, const Range& aB);
    static Range r_or(const Range& aA, const Range& aB);
    static Range r_not(const Range& aA);

    // --- bits and shifts on non-negative integers -----------------------------------------------
    static Range r_bit_and(const Range& aA, const Range& aB);
    static Range r_bit_or(const Range& aA, const Range& aB);
    static Range r_bit_xor(const Range& aA, const Range& aB);
    static Range r_shift_left(const Range& aA, const Range& aCount);
    static Range r_shift_right(const Range& aA, const Range& aCount);
    static Range r_shift_right_log(const Range& aA, const Range& aCount);
    static Range r_shift_right_kernel(const Range& aA, const Range& aDivisor);

    // --- sets, bounds, exclusions and classification --------------------------------------------
    static Range r_union(const Range& aA, const Range& aB);
    static Range r_intersect(const Range& aA, const Range& aB);
    static Range r_restrict_bounds(const Range& aA, double aLo, double aHi);
    static Range r_restrict_bounds(const Range& aA, const Range& aLo, const Range& aHi);
    static Range r_exclude_flp(const Range& aA);
    static Range r_exclude_nan(const Range& aA);
    static Range r_exclude_neg(const Range& aA);
    static Range r_isfinite(const Range& aA);
    static Range r_isinf(const Range& aA);
    static Range r_isnan(const Range& aA);

    // --- types and constants --------------------------------------------------------------------
    // Whether an interval of doubles describes every value of the type exactly (integers of at most
    // 52 bits, floating point, boolean; not enumerations or wider integers), through matrices and
    // complex types.
    static bool is_type_representable(Type* aType);
    // The range of all values of the type; unknown() when it is not representable.
    static Range from_type(Type* aType);
    // Narrows this value to what a variable of the type holds and returns the overflow verdict (True:
    // every value overflows, Unknown: some may); aSaturate clamps into an integer type's range.
    Bool3 restrict(Type* aType, bool aSaturate);
    // What restricting to a type reads of the type, for callers that restrict to the same types often.
    static RangeTypeRestriction type_restriction(Type* aType);
    // The same as restrict(aType, aSaturate) for aFacts = type_restriction(aType).
    Bool3 restrict(const RangeTypeRestriction& aFacts, bool aSaturate);
    static Range r_const(Const* aConst);
    static Range r_const(Value* aValue);
    // Whether r_union(aA, aB) gives aA back as it stands, so that a caller uniting many ranges into one
    // can skip the union: both initialised with their bounds in order, aB within aA, and aA's bounds
    // and flags what the constructor keeps (a point or an empty interval is left to the union).
    [[gnu::always_inline]] static bool unionKeeps(const Range& aA, const Range& aB) {
        return !aA.fUninit && !aB.fUninit && aA.fMin < aA.fMax && !below(aB.fMax, aB.fMin) &&
               !below(aB.fMin, aA.fMin) && !below(aA.fMax, aB.fMax) && (aA.fNaN || !aB.fNaN) &&
               (!aA.fIntegral || (aB.fIntegral && wholeBound(aA.fMin) && wholeBound(aA.fMax)));
    }

  private:
    // a < b with -0.0 below +0.0; the same double (equal, and of one sign when both are zeros).
    [[gnu::always_inline]] static bool below(double aA, double aB) {
        return aA < aB || (aA == 0.0 && aB == 0.0 && __builtin_signbit(aA) && !__builtin_signbit(aB));
    }
    [[gnu::always_inline]] static bool sameDouble(double aA, double aB) {
        return aA == aB && (aA != 0.0 || __builtin_signbit(aA) == __builtin_signbit(aB));
    }
    // Without a fraction: a double of magnitude 2^52 or more (an infinity too) has none.
    static bool wholeBound(double aX) {
        if (!(__builtin_fabs(aX) < 4503599627370496.0))
            return !__builtin_isnan(aX);
        return static_cast<double>(static_cast<long long>(aX)) == aX;
    }
    void init(double aMin, double aMax, bool aNaN, bool aIntegral);
    void initSingle(double aValue);
    bool containsShaped(const Range& aRange) const;
    static void reportBottomNotIntegral();
    static void reportNanShape();
    static void reportUninitShape();
    static Range from_type_helper(Type* aType);
    static Range restrict_with_saturation(const Range& aRange, const Range& aTypeRange);
    Range(double aMin, double aMax, bool aNaN, bool aIntegral, bool aUninit);
    void setAttrs(double aMin, double aMax, bool aNaN, bool aIntegral, bool aUninit);
    void assertValid() const;
    static double fixNanAsInfinity(double aValue, bool aMinusInf);

    double fMin = 0.0;
    double fMax = 0.0;
    bool fNaN = false;
    bool fIntegral = true;
    bool fUninit = false;
};

// A type as restriction reads it: whether an interval describes it, its kind, and the range of its values.
struct RangeTypeRestriction {
    bool fRepresentable = false;
    bool fSingle = false;
    bool fInteger = false;
    Range fRange;
};

} // namespace CG
