// The interval value of range analysis: representation, normalisation, predicates and printing.
// The transfer functions are in cg_range_arith.cpp and cg_range_ops.cpp.

#include "krav_xform/analysis/cg_range.hpp"

#include "cg_range_detail.hpp"

#include "voxr/base/assert.hpp"
#include "voxr/base/stringbuffer.hpp"
#include "voxr/math/fpbits.hpp"
#include "voxr/math/kernels.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace CG {

using namespace RangeDetail;

// Bounds are ordered by isLt and not by the built-in <, because ranges keep -0.0 and +0.0 apart:
// r_divide, for one, tells a divisor that holds +0.0 from one whose zero is -0.0.
bool Range::is_lt(double aA, double aB) {
    return RangeDetail::isLt(aA, aB);
}

// Infinities have to count as whole here: bottom is marked integral while its bounds are +Inf and
// -Inf, and assertValid puts both through this test.
bool Range::value_is_integral(double aValue) {
    return isWhole(aValue);
}

// A NaN argument is accepted, unlike in init: setAttrs sees two NaN bounds and stores the NaN-only
// shape, whatever the integral flag says.
void Range::initSingle(double aValue) {
    setAttrs(aValue, aValue, false, value_is_integral(aValue), false);
    assertValid();
}

// A possible NaN is announced through aNaN, not through a bound. Reversed bounds are accepted and
// give bottom, or the NaN-only range when aNaN is set.
void Range::init(double aMin, double aMax, bool aNaN, bool aIntegral) {
    if (std::isnan(aMin) || std::isnan(aMax))
        client_assertion_failed(kPath, __LINE__, "!vrell_scalar::IsNaN(aMin) && !vrell_scalar::IsNaN(aMax)");
    setAttrs(aMin, aMax, aNaN, aIntegral, false);
    assertValid();
}

Range::Range(double aMin, double aMax, bool aNaN, bool aIntegral, bool aUninit) {
    setAttrs(aMin, aMax, aNaN, aIntegral, aUninit);
    assertValid();
}

Range::Range(creal_T aValue) : Range(r_union(Range(aValue.re), Range(aValue.im))) {}

// The named values are made once: they are asked for on every visit of the analyses.
Range Range::bottom() {
    static const Range r(kInf, -kInf, false, true, false);
    return r;
}
Range Range::uninit() {
    static const Range r(kInf, -kInf, false, true, true);
    return r;
}
Range Range::nan() {
    // The NaN bounds are not stored: setAttrs turns them into +Inf and -Inf with the NaN flag set.
    static const Range r(kNaN, kNaN, false, false, false);
    return r;
}
Range Range::unknown() {
    static const Range r(-kInf, kInf, true, false);
    return r;
}
Range Range::boolean() {
    static const Range r(0.0, 1.0, false, true, false);
    return r;
}

// Brings its arguments to one of the stored shapes: an interval in order, or the bounds +Inf and
// -Inf for an empty or NaN-only range. The NaN tests come first because bounds that are NaN have
// no place in the order test further down.
void Range::setAttrs(double aMin, double aMax, bool aNaN, bool aIntegral, bool aUninit) {
    if (std::isnan(aMin) && std::isnan(aMax)) {
        fMin = kInf;
        fMax = -kInf;
        fNaN = true;
        fIntegral = false;
        fUninit = false;
        return;
    }
    // A side that is not known opens to infinity and admits NaN: (NaN, 5) is stored as [-Inf, 5]
    // with the NaN flag set.
    if (std::isnan(aMin)) {
        aMin = -kInf;
        aNaN = true;
    }
    if (std::isnan(aMax)) {
        aMax = kInf;
        aNaN = true;
    }
    // Reversed bounds such as (3, 1) hold no number. Without NaN the result is bottom or uninit,
    // both marked integral; with NaN it is the NaN-only range, and aUninit is dropped.
    if (isLt(aMax, aMin)) {
        fMin = kInf;
        fMax = -kInf;
        fNaN = aNaN;
        fIntegral = !aNaN;
        fUninit = !aNaN && aUninit;
        return;
    }
    // Bounds move outward so that no value is lost: (0.5, 2.2) marked integral is stored as [0,
    // 3].
    if (aIntegral) {
        if (!isWhole(aMin))
            aMin = Math::floor(aMin);
        if (!isWhole(aMax))
            aMax = Math::ceil(aMax);
    }
    fMin = aMin;
    fMax = aMax;
    fNaN = aNaN;
    fIntegral = aIntegral;
    // An interval that holds numbers cannot be uninitialised, so aUninit has no effect on this
    // path.
    fUninit = false;
}

void Range::assertValid() const {
    // The common shape first: bounds in order (neither NaN), not uninitialised, whole when integral.
    if (!fUninit && fMin <= fMax && !isLt(fMax, fMin) && (!fIntegral || (isWhole(fMin) && isWhole(fMax))))
        return;
    // Bottom, uninit and NaN-only share these bounds and differ just in their flags: integral for
    // bottom, integral and uninit for uninit, NaN without integral for NaN-only. The tests below
    // reject other mixes.
    const bool emptyShape = fMin == kInf && fMax == -kInf;
    if (std::isnan(fMin) || std::isnan(fMax))
        client_assertion_failed(kPath, __LINE__, "!vrell_scalar::IsNaN(fMin) && !vrell_scalar::IsNaN(fMax)");
    if (fIntegral && !(value_is_integral(fMin) && value_is_integral(fMax)))
        client_assertion_failed(kPath, __LINE__,
                                "!fIntegral || (value_is_integral(fMin) && value_is_integral(fMax))");
    if (fUninit && !(emptyShape && !fNaN && fIntegral))
        client_assertion_failed(
            kPath, __LINE__,
            "!fUninit || (vrell_scalar::IsPlusInf(fMin) && vrell_scalar::IsMinusInf(fMax) && "
            "!fNaN && fIntegral)");
    if (isLt(fMax, fMin) && !emptyShape)
        client_assertion_failed(
            kPath, __LINE__,
            "!is_lt(fMax, fMin) || (vrell_scalar::IsPlusInf(fMin) && vrell_scalar::IsMinusInf(fMax))");
    if (emptyShape && !fNaN && !fIntegral)
        client_assertion_failed(
            kPath, __LINE__,
            "!(vrell_scalar::IsPlusInf(fMin) && vrell_scalar::IsMinusInf(fMax) && !fNaN) || "
            "(vrell_scalar::IsPlusInf(fMin) && vrell_scalar::IsMinusInf(fMax) && !fNaN && "
            "fIntegral)");
    if (emptyShape && fNaN && fIntegral)
        client_assertion_failed(
            kPath, __LINE__,
            "!(vrell_scalar::IsPlusInf(fMin) && vrell_scalar::IsMinusInf(fMax) && fNaN) || "
            "(vrell_scalar::IsPlusInf(fMin) && vrell_scalar::IsMinusInf(fMax) && fNaN && "
            "!fIntegral)");
}

// The reported line is a literal and not __LINE__, so the message stays the same when this code
// moves. The two reporters below do likewise.
void Range::reportBottomNotIntegral() {
    client_assertion_failed(kPath, 139, "fIntegral");
}

void Range::reportNanShape() {
    client_assertion_failed(kPath, 146, "!fIntegral && !fUninit");
}

void Range::reportUninitShape() {
    client_assertion_failed(kPath, 152, "is_lt(fMax, fMin) && !fNaN");
}

// The integral flag is not consulted: a whole-valued range over all numbers with NaN counts as
// unknown too, and toString prints it as such.
bool Range::is_unknown() const {
    return fMin == -kInf && fMax == kInf && fNaN;
}

// is_singleton is inline in the header: it is asked of the range of every node ShrinkCfg may fold.



double Range::singleton() const {
    if (!is_singleton())
        client_assertion_failed(kPath, __LINE__, "is_singleton()");
    // The flag has to be asked first, since a NaN-only range has +Inf in fMin.
    return fNaN ? Math::kDoubleNaN : fMin;
}

bool Range::is_exactly(double aValue) const {
    if (!is_singleton())
        return false;
    if (is_nan())
        return std::isnan(aValue);
    return identical(aValue, fMin);
}

bool Range::is_finite() const {
    // Ranges without values are finite by definition; their stored bounds are infinite, so the
    // test below would give the opposite answer.
    if (is_bottom() || is_uninit())
        return true;
    if (std::isinf(fMin) || std::isinf(fMax))
        return false;
    return !fNaN;
}

bool Range::contains(double aValue) const {
    if (is_bottom() || is_uninit())
        return false;
    if (is_nan())
        return std::isnan(aValue);
    if (std::isnan(aValue))
        return false;
    // Both ends are inclusive but signed zeros count: [+0.0, 1] does not contain -0.0. An integral
    // [0, 3] does not contain 2.5.
    return !isLt(aValue, fMin) && !isLt(fMax, aValue) && (!fIntegral || value_is_integral(aValue));
}

// The order of the tests sets the ranking of the special shapes: bottom lies in every range,
// uninit in every range but bottom, and NaN-only in itself and in ranges with the NaN flag. Bounds
// are compared last, when both sides are known to be real intervals.
bool Range::containsShaped(const Range& aRange) const {
    if (aRange.is_bottom())
        return true;
    if (aRange.is_uninit())
        return !is_bottom();
    if (is_bottom() || is_uninit())
        return false;
    if (is_nan())
        return aRange.is_nan();
    if (aRange.is_nan())
        return fNaN;
    return !isLt(aRange.fMin, fMin) && !isLt(fMax, aRange.fMax) && (fNaN || !aRange.fNaN) &&
           (!fIntegral || aRange.fIntegral);
}

bool Range::contains_inf() const {
    return contains(kInf) || contains(-kInf);
}


double Range::getPrecision(const Range& aRange) {
    if (aRange.is_bottom() || aRange.is_uninit() || aRange.is_nan())
        return 0.0;
    // Covers [Inf, Inf] as well, where the subtraction below would give NaN.
    if (aRange.fMin == aRange.fMax)
        return 0.0;
    return aRange.fMax - aRange.fMin;
}

// Repairs a bound that came out as NaN from a sum of opposite infinities; the caller picks the
// sign from the other bound.
double Range::fixNanAsInfinity(double aValue, bool aMinusInf) {
    if (!std::isnan(aValue))
        return aValue;
    return aMinusInf ? -kInf : kInf;
}

namespace {

// "%.17g" text of a bound, at most 24 characters.
void boundText(double aValue, char (&aOut)[32]) {
    if (aValue == -kInf)
        std::strcpy(aOut, "-Inf");
    else if (aValue == kInf)
        std::strcpy(aOut, " Inf");
    else
        std::snprintf(aOut, sizeof aOut, "%.17g", aValue);
}

} // namespace

// The special names must be tested before the bounds are printed. NaN-only has no name of its own
// and comes out as "[ Inf, -Inf, NAN]", while boolean() prints as "int{0, 1}".
void Range::toString(StringBuffer& aBuffer) const {
    if (is_uninit()) {
        aBuffer.append("uninit");
        return;
    }
    if (fMin == -kInf && fMax == kInf && fNaN) {
        aBuffer.append("unknown");
        return;
    }
    if (is_bottom()) {
        aBuffer.append("bottom");
        return;
    }
    char lo[32];
    char hi[32];
    boundText(fMin, lo);
    boundText(fMax, hi);
    aBuffer.appendFormat(fIntegral ? "int{%s, %s%s%s}" : "[%s, %s%s%s]", lo, hi, fNaN ? ", NAN" : "", "");
}

std::string Range::toString() const {
    StringBuffer buffer;
    toString(buffer);
    return buffer.c_str();
}

// Returns the length of the full text without the terminator, even where less was copied, so
// aDstLen must be greater than the returned value for a complete copy.
size_t Range::to_string(char* aDst, size_t aDstLen) const {
    const std::string text = toString();
    const size_t len = text.size();
    if (!(len < aDstLen))
        client_assertion_failed(kPath, __LINE__, "len < dstLen");
    if (aDstLen == 0)
        return len;
    // Should the assertion handler return, the text is cut to leave room for the terminator; the
    // test above keeps aDstLen - 1 from wrapping at zero.
    const size_t n = len < aDstLen ? len : aDstLen - 1;
    std::memcpy(aDst, text.data(), n);
    aDst[n] = '\0';
    return len;
}

} // namespace CG
