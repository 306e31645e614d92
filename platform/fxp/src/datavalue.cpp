/*
 * Builds, converts, computes with and compares values held either as a double or as a stored
 * integer in 64-bit limbs, scaled by a data type. Conversion and arithmetic try a 64-bit short
 * path, then a host-integer path, and last an exact path that reads operands as rationals with
 * ValueAccess::real and rounds in ValueAccess::make. That last step also saturates or wraps and
 * reports to an optional MathControl. Bitwise and shift operations skip the real value and work on
 * the stored integer. Ordering places NaN above everything, and the relational predicates filter
 * NaN out before using it.
 */
#include "fxp/datavalue.hpp"

#include "exact.hpp"
#include "hostpath.hpp"
#include "fxp/exception.hpp"
#include "fxp/mathcontrol.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace FXP {

using namespace detail;

namespace detail {

// Up to 64 bits, a signed value sits in its limb already sign-extended, so a cast is enough. Wider
// values hold the bare two's-complement pattern: when the top bit is set, 2^w is subtracted, so 65
// one-bits read 2^65 - 1 and become -1.
Int ValueAccess::stored(const DataValue& aValue) {
    const DataType& t = aValue.fType;
    if (t.wordLength() <= 64) {
        return t.isSigned() ? Int(static_cast<std::int64_t>(aValue.fBits[0])) : Int(aValue.fBits[0]);
    }
    const int limbs = (t.wordLength() + 63) / 64;
    Int p = intOfLimbs(aValue.fBits.data(), limbs);
    if (t.isSigned() && bit_test(p, static_cast<unsigned>(t.wordLength() - 1))) {
        p -= pow2(static_cast<unsigned>(t.wordLength()));
    }
    return p;
}

// Keeps the low word-length bits and drops the rest without saturating or reporting, so callers
// that care about range must check it first. The remainder takes the sign of aStored, hence the
// correction: -3 in 8 bits stays -3 after the modulo and becomes the pattern 253.
void ValueAccess::setStored(DataValue& aValue, const Int& aStored) {
    const int w = aValue.fType.wordLength();
    Int p = aStored % pow2(static_cast<unsigned>(w));
    if (p.sign() < 0) {
        p += pow2(static_cast<unsigned>(w));
    }
    // Clearing comes first because a zero skips limbsOfInt and must still overwrite what the limbs
    // held before.
    std::fill_n(aValue.fBits.begin(), (w + 63) / 64, std::uint64_t(0));
    if (p != 0) {
        limbsOfInt(p, aValue.fBits.data(), (w + 63) / 64);
    }
    // Turns the pattern into the one-word form that stored() expects, so a signed 8-bit 253 is
    // kept as the 64-bit word for -3.
    if (w <= 64) {
        aValue.fBits[0] = wordOfPattern(aValue.fType, aValue.fBits[0]);
    }
}

// A stored integer is finite by nature, so the class of the result can be other than Finite only
// for a floating value.
Real ValueAccess::real(const DataValue& aValue) {
    if (aValue.fType.isFloat()) {
        return realOfDouble(aValue.fDouble);
    }
    Real v;
    v.r = realOfStored(aValue.fType, stored(aValue));
    return v;
}

// The one place where an exact real becomes a value of aType on the exact path. Floating targets
// take special classes over directly and round finite values; neither case reports to aControl.
// Fixed-point targets round first and check the range afterwards, because rounding itself can push
// a value past the end.
DataValue ValueAccess::make(const DataType& aType, const Real& aReal, const MathMode& aMode,
                            MathControl* aControl, bool aIsDivision) {
    aMode.validate();
    DataValue out;
    out.fType = aType;
    if (aType.isFloat()) {
        switch (aReal.cls) {
        case Cls::NaN:
            out.fDouble = std::numeric_limits<double>::quiet_NaN();
            break;
        case Cls::PosInf:
            out.fDouble = HUGE_VAL;
            break;
        case Cls::NegInf:
            out.fDouble = -HUGE_VAL;
            break;
        case Cls::Finite:
            out.fDouble = aType.isDouble() ? ratToDouble(aReal.r) : ratToSingle(aReal.r);
            break;
        }
        return out;
    }
    // A boolean asks only whether the value differs from zero, so 0.25, NaN and both infinities
    // become 1, with no rounding and no overflow event.
    if (aType.isBoolean()) {
        const bool truth = aReal.cls != Cls::Finite || sign(aReal.r) != 0;
        setStored(out, Int(truth ? 1 : 0));
        return out;
    }
    const int w = aType.wordLength();
    const bool isSigned = aType.isSigned();
    enum { None, Overflowed, Saturated } event = None;
    Int q;
    // NaN takes stored integer 0 and raises no event. In a type with a bias that stored integer
    // stands for the bias, not for real zero.
    if (aReal.cls == Cls::NaN) {
        q = 0;
    } else if (aReal.cls != Cls::Finite) {
        // No wrap of an infinity exists: it takes the nearer end of the range either way.
        q = aReal.cls == Cls::PosInf ? maxStored(w, isSigned) : minStored(w, isSigned);
        event = aMode.saturates() ? Saturated : Overflowed;
    } else {
        fxpModeRounding_tag rounding = aMode.rounding();
        // The simplest rounding has to be replaced by a concrete one before roundRat. Division
        // asks the target properties, with default ones when there is no control; other operations
        // take floor.
        if (rounding == FXP_ROUND_SIMPLEST) {
            rounding = aIsDivision ? (aControl != nullptr ? aControl->targetProperties() : TargetProperties())
                                         .resolveSimplestForDivision()
                                   : FXP_ROUND_FLOOR;
        }
        q = roundRat(idealStored(aType, aReal.r), rounding);
        const Int lo = minStored(w, isSigned);
        const Int hi = maxStored(w, isSigned);
        // With a signed 8-bit target, q = 200 becomes 127 when the mode saturates and -56 (200 -
        // 256) when it wraps. At most one of the two events is noted per call.
        if (q < lo || q > hi) {
            if (aMode.saturates()) {
                q = q < lo ? lo : hi;
                event = Saturated;
            } else {
                q = wrapStored(q, w, isSigned);
                event = Overflowed;
            }
        }
    }
    setStored(out, q);
    if (aControl != nullptr) {
        if (event == Overflowed) {
            aControl->noteOverflow();
        } else if (event == Saturated) {
            aControl->noteSaturation();
        }
    }
    return out;
}

} // namespace detail

namespace {

void requireStored(const DataValue& aValue, const char* aWhat) {
    if (!aValue.dataType().hasStoredInteger()) {
        throwError(MsgId::BadOperand, std::string(aWhat) + " needs a value with a stored integer, not " +
                                          aValue.dataType().toString());
    }
}

void requireBits(int aBits) {
    if (aBits < 1 || aBits > kMaxWordLength) {
        throwError(MsgId::BadWordLength,
                   "word length " + std::to_string(aBits) + " outside 1.." + std::to_string(kMaxWordLength));
    }
}

// Wraps aStored into the type through setStored. Callers for which lost bits would be an error,
// such as fromStoredInteger, check the range beforehand.
DataValue withStored(const DataType& aType, const Int& aStored) {
    DataValue v = DataValue::zero(aType);
    ValueAccess::setStored(v, aStored);
    return v;
}

using Op = ArithOp;

double ieee(Op aOp, double aLeft, double aRight) {
    switch (aOp) {
    case Op::Add:
        return aLeft + aRight;
    case Op::Minus:
        return aLeft - aRight;
    case Op::Mul:
        return aLeft * aRight;
    case Op::Div:
        return aLeft / aRight;
    }
    return 0.0;
}

// Overload resolution picks this one only because binary() casts both operands to float; the
// single result is then computed in float arithmetic rather than in double.
float ieee(Op aOp, float aLeft, float aRight) {
    switch (aOp) {
    case Op::Add:
        return aLeft + aRight;
    case Op::Minus:
        return aLeft - aRight;
    case Op::Mul:
        return aLeft * aRight;
    case Op::Div:
        return aLeft / aRight;
    }
    return 0.0f;
}

// A short-path result that leaves aType: saturated or wrapped, and told.
[[gnu::noinline]] DataValue narrowOutOfRange(std::int64_t aQ, const DataType& aType, const MathMode& aMode,
                                             MathControl* aControl) {
    return ValueAccess::withLowLimb(aType, fitNarrow(aQ, aType, aMode, aControl));
}

// A floating result converts both operands to the result type first and then does one IEEE
// operation. On that branch aMode is checked but does not steer the rounding, and aControl
// receives nothing, so a division by zero shows up only as an infinity or NaN.
DataValue binary(Op aOp, const DataValue& aLeft, const DataValue& aRight, const DataType& aType,
                 const MathMode& aMode, MathControl* aControl) {
    if (!aMode.isValid()) {
        aMode.validate();
    }
    DataValue out; // one result object, so that it is built in the caller's place
    if (aType.isFloat()) {
        const DataValue l = aLeft.convert(aType, MathMode::nearSaturate());
        const DataValue r = aRight.convert(aType, MathMode::nearSaturate());
        out = DataValue::zero(aType);
        if (aType.isDouble()) {
            ValueAccess::number(out) = ieee(aOp, ValueAccess::number(l), ValueAccess::number(r));
        } else {
            ValueAccess::number(out) = ieee(aOp, static_cast<float>(ValueAccess::number(l)),
                                            static_cast<float>(ValueAccess::number(r)));
        }
        return out;
    }
    // The host path is tried here too because uminus calls this function directly, without passing
    // through arithRest. Exact rational arithmetic is the fallback when the host path declines.
    if (!hostBinary(aOp, aLeft, aRight, aType, aMode, aControl, out)) {
        out = exactBinary(aOp, aLeft, aRight, aType, aMode, aControl);
    }
    return out;
}

} // namespace

// Works on exact rationals, so the only rounding happens in the final make(): 1/3 stays a true
// third until it meets the result type.
DataValue detail::exactBinary(ArithOp aOp, const DataValue& aLeft, const DataValue& aRight, const DataType& aType,
                              const MathMode& aMode, MathControl* aControl) {
    const Real l = ValueAccess::real(aLeft);
    const Real r = ValueAccess::real(aRight);
    if (l.cls != Cls::Finite || r.cls != Cls::Finite) {
        // Only a floating operand can be special; IEEE arithmetic tells what the result is.
        const double d = ieee(aOp, aLeft.toDouble(), aRight.toDouble());
        return ValueAccess::make(aType, realOfDouble(d), aMode, aControl, aOp == Op::Div);
    }
    Real result;
    switch (aOp) {
    case Op::Add:
        result.r = add(l.r, r.r);
        break;
    case Op::Minus:
        result.r = sub(l.r, r.r);
        break;
    case Op::Mul:
        result.r = mul(l.r, r.r);
        break;
    case Op::Div:
        // A rational cannot have a zero denominator, so this case is settled before div(). A
        // positive numerator gives the type's maximum, a negative one its minimum, and 0/0 gives
        // zero. make() gets a null control so that the event is noted as a division by zero and
        // not also as an overflow.
        if (sign(r.r) == 0) {
            const int s = sign(l.r);
            DataValue out = s == 0 ? ValueAccess::make(aType, Real{}, aMode, nullptr, true)
                                   : (s > 0 ? DataValue::max(aType) : DataValue::min(aType));
            // The minimum of a boolean is 0, which would make a negative numerator false. Using
            // the numerator's own truth gives 1 for -5/0 and 0 for 0/0.
            if (aType.isBoolean()) {
                out = ValueAccess::make(aType, l, aMode, nullptr, true);
            }
            if (aControl != nullptr) {
                aControl->noteDivideByZero();
            }
            return out;
        }
        result.r = div(l.r, r.r);
        break;
    }
    return ValueAccess::make(aType, result, aMode, aControl, aOp == Op::Div);
}

namespace {

// NaN counts as true, in line with how make() fills a boolean. Callers look only at the sign of
// the result, 0 or 1.
Real truthOf(const DataValue& aValue) {
    const bool t = aValue.isNaN() || !aValue.isZero();
    return realOfInt(Int(t ? 1 : 0));
}

// The 1 is a real value, not a stored integer, so it passes through the type's scaling and may
// saturate: an unsigned 8-bit type with exponent -8 would need 256 and gets 255.
DataValue truthValue(const DataType& aType, bool aTruth) {
    return ValueAccess::make(aType, realOfInt(Int(aTruth ? 1 : 0)), MathMode::nearSaturate(), nullptr, false);
}

// Stored integer of aValue as a non-negative aBits-bit pattern.
Int patternOf(const Int& aStored, int aBits) {
    return wrapStored(aStored, aBits, false);
}

// Class order for compare: -inf < finite < +inf < NaN.
int rank(Cls aCls) {
    switch (aCls) {
    case Cls::NegInf:
        return 0;
    case Cls::Finite:
        return 1;
    case Cls::PosInf:
        return 2;
    case Cls::NaN:
        return 3;
    }
    return 3;
}

// The rationals are compared only when both sides are finite (rank 1). Two values of the same
// special class are equal, so NaN equals NaN here.
int totalCompare(const Real& aLeft, const Real& aRight) {
    const int lr = rank(aLeft.cls);
    const int rr = rank(aRight.cls);
    if (lr != rr) {
        return lr < rr ? -1 : 1;
    }
    return lr == 1 ? compare(aLeft.r, aRight.r) : 0;
}

} // namespace


DataValue DataValue::zero(const DataType& aType) {
    DataValue v;
    v.fType = aType;
    if (aType.wordLength() > 64 && aType.hasStoredInteger()) {
        std::fill_n(v.fBits.begin(), (aType.wordLength() + 63) / 64, std::uint64_t(0));
    }
    // With a bias, stored integer 0 means the bias. For slope 1 and bias 10, a signed 8-bit type
    // stores -10 and reaches real 0, while an unsigned one saturates at stored 0 and yields 10.
    // Callers must therefore not assume that the result is exactly zero.
    if (aType.hasStoredInteger() && !aType.isBoolean() && aType.bias() != 0.0) {
        // Nearest representable value to zero.
        return ValueAccess::make(aType, Real{}, MathMode::nearSaturate(), nullptr, false);
    }
    return v;
}

// The exact real of a double has no sign of zero and no NaN pattern; a floating value keeps the ones it
// was given (a single's NaN as the float it converts to).
DataValue DataValue::keepZeroSign(DataValue aValue, double aFrom) {
    if (!aValue.fType.isFloat())
        return aValue;
    if (aFrom == 0.0 && std::signbit(aFrom))
        aValue.fDouble = -0.0;
    else if (std::isnan(aFrom))
        aValue.fDouble = aValue.fType.isDouble() ? aFrom : static_cast<double>(static_cast<float>(aFrom));
    return aValue;
}

// Rounding and overflow follow aMode, but with no control nothing is reported. The overload taking
// a MathControl uses that control's mode and tells it about overflow or saturation.
DataValue DataValue::fromDouble(const DataType& aType, double aValue, const MathMode& aMode) {
    return keepZeroSign(ValueAccess::make(aType, realOfDouble(aValue), aMode, nullptr, false), aValue);
}

DataValue DataValue::fromDouble(const DataType& aType, double aValue, MathControl& aControl) {
    return keepZeroSign(ValueAccess::make(aType, realOfDouble(aValue), aControl.mathMode(), &aControl, false),
                        aValue);
}

DataValue DataValue::fromDouble(const DataType& aType, double aValue, const MathMode& aMode, int) {
    return fromDouble(aType, aValue, aMode);
}

// For a type with exponent -2, an input of 5.0 gives stored integer 5 and so the real value 1.25.
// A floating type has no stored integer, and there the input is taken as the real value itself.
DataValue DataValue::fxpQuantizeStoredInteger(double aStoredInteger, fxpDataTypeProp& aType, int,
                                              const MathMode& aMode) {
    const DataType t(aType);
    if (!t.hasStoredInteger()) {
        return fromDouble(t, aStoredInteger, aMode);
    }
    // The double is a stored integer: quantize it in the nominally scaled type, then give it t's scaling.
    return fromDouble(t.nominallyScaledType(), aStoredInteger, aMode).rescale(t);
}

DataValue DataValue::fromInt64(const DataType& aType, std::int64_t aValue, const MathMode& aMode) {
    return ValueAccess::make(aType, realOfInt(Int(aValue)), aMode, nullptr, false);
}

// Rejects what does not fit instead of wrapping it: 300 for an unsigned 8-bit type throws, where
// setStored alone would leave 44.
DataValue DataValue::fromStoredInteger(const DataType& aType, std::int64_t aStoredInteger) {
    if (!aType.hasStoredInteger()) {
        throwError(MsgId::BadOperand, "a floating type has no stored integer");
    }
    const Int q(aStoredInteger);
    if (q < minStored(aType.wordLength(), aType.isSigned()) ||
        q > maxStored(aType.wordLength(), aType.isSigned())) {
        throwError(MsgId::BadOperand, "stored integer " + q.str() + " does not fit " + aType.toString());
    }
    return withStored(aType, q);
}

// Limbs come least significant first. Too few limbs are extended by the top bit of the last one
// given, and no limbs at all give a zero pattern.
DataValue DataValue::fromStoredBits(const DataType& aType, const std::uint64_t* aLimbs, int aNumLimbs) {
    if (!aType.hasStoredInteger()) {
        throwError(MsgId::BadOperand, "a floating type has no stored integer");
    }
    const int w = aType.wordLength();
    if (w <= 64 && aNumLimbs > 0 && aType.bias() == 0.0) {
        // One limb: its low word-length bits are what setStored keeps of the sign-extended pattern.
        return ValueAccess::withLowLimb(aType, ValueAccess::wordOfPattern(aType, aLimbs[0]));
    }
    std::array<std::uint64_t, kMaxLimbs> bits{};
    // A single limb of all ones read into a 128-bit type fills the second limb with ones as well,
    // giving -1 if signed and 2^128 - 1 if unsigned.
    const std::uint64_t fill = aNumLimbs > 0 && (aLimbs[aNumLimbs - 1] >> 63) != 0 ? ~std::uint64_t(0) : 0;
    for (int i = 0; i < kMaxLimbs; ++i) {
        bits[static_cast<std::size_t>(i)] = i < aNumLimbs ? aLimbs[i] : fill;
    }
    const Int p = intOfLimbs(bits.data(), kMaxLimbs);
    return withStored(aType, p); // setStored keeps the low word-length bits
}

// Integers take containers of 1, 2 or 4 bytes and beyond that whole 8-byte limbs, so 33 bits need
// 8 bytes and 65 bits need 16. fromCompact and toCompact both rely on this size, so the three must
// change together.
std::size_t DataValue::sizeofCompact(const DataType& aType) {
    switch (aType.kind()) {
    case FXP_DT_DOUBLE:
    case FXP_DT_SCALED_DOUBLE:
        return 8;
    case FXP_DT_SINGLE:
        return 4;
    default:
        break;
    }
    const int w = aType.wordLength();
    if (w <= 8) {
        return 1;
    }
    if (w <= 16) {
        return 2;
    }
    if (w <= 32) {
        return 4;
    }
    return 8 * static_cast<std::size_t>((w + 63) / 64);
}

// aBytes must point at sizeofCompact(aType) readable bytes; only null is checked. memcpy is used
// so that the source needs no particular alignment.
DataValue DataValue::fromCompact(const DataType& aType, const void* aBytes) {
    if (aBytes == nullptr) {
        throwError(MsgId::BadOperand, "no bytes to read a value from");
    }
    DataValue v;
    v.fType = aType;
    if (aType.isDouble()) {
        std::memcpy(&v.fDouble, aBytes, 8);
        return v;
    }
    if (aType.isSingle()) {
        float f = 0.0f;
        std::memcpy(&f, aBytes, 4);
        v.fDouble = f;
        return v;
    }
    // A scaled double carries the stored integer, not the real value, in its 8 bytes. It is
    // rounded to the nearest integer, and a NaN or infinity reads as 0.
    if (aType.isScaledDouble()) {
        double d = 0.0;
        std::memcpy(&d, aBytes, 8);
        const Int q = std::isfinite(d) ? roundRat(ratOfFiniteDouble(d), FXP_ROUND_NEAR) : Int(0);
        ValueAccess::setStored(v, q);
        return v;
    }
    // Padding above the word length is ignored because setStored reduces the pattern. The byte
    // 0xFD read as a signed 4-bit type keeps 1101, which is -3.
    const std::size_t n = sizeofCompact(aType);
    std::array<std::uint64_t, kMaxLimbs> bits{};
    std::memcpy(bits.data(), aBytes, n); // little-endian host
    const Int p = intOfLimbs(bits.data(), static_cast<int>((n + 7) / 8));
    ValueAccess::setStored(v, p);
    return v;
}

// Returns the number of bytes written, at most aSize. A buffer that is too small receives the
// leading bytes of the container, so callers should compare the result with sizeofCompact. Null or
// zero size writes nothing and returns 0.
std::size_t DataValue::toCompact(void* aBytes, std::size_t aSize) const {
    const std::size_t n = std::min(sizeofCompact(fType), aSize);
    if (aBytes == nullptr || n == 0) {
        return 0;
    }
    if (fType.isDouble()) {
        std::memcpy(aBytes, &fDouble, n);
        return n;
    }
    if (fType.isSingle()) {
        const float f = static_cast<float>(fDouble);
        std::memcpy(aBytes, &f, n);
        return n;
    }
    // The stored integer goes out as a double, so one that needs more than 53 significant bits is
    // rounded and will not read back unchanged.
    if (fType.isScaledDouble()) {
        Rat q;
        q.num = ValueAccess::stored(*this);
        const double d = ratToDouble(q);
        std::memcpy(aBytes, &d, n);
        return n;
    }
    const int w = fType.wordLength();
    std::array<std::uint64_t, kMaxLimbs> bits{};
    std::copy_n(fBits.begin(), (w + 63) / 64, bits.begin());
    // Limbs of a wide value hold only its own bits. For a negative 100-bit value in a 128-bit
    // container, bits 100 to 127 are set here, so the bytes also read correctly as a plain 128-bit
    // signed integer.
    if (fType.isSigned() && ValueAccess::stored(*this).sign() < 0) {
        // Extend the sign over the rest of the container.
        const std::size_t container = sizeofCompact(fType) * 8;
        for (std::size_t b = static_cast<std::size_t>(w); b < container; ++b) {
            bits[b / 64] |= std::uint64_t(1) << (b % 64);
        }
    }
    std::memcpy(aBytes, bits.data(), n);
    return n;
}

DataValue DataValue::power2(int aExponent) {
    // 1 with the binary point moved: exactly 2^aExponent.
    return withStored(DataType::fixptT(false, 1, aExponent), Int(1));
}

// Unlike the overload without a type, the result may be inexact: it rounds to nearest and
// saturates, so 2^8 in an unsigned 8-bit type gives 255.
DataValue DataValue::power2(const DataType& aType, int aExponent) {
    Real v;
    v.r = dyadic(Int(1), aExponent);
    return ValueAccess::make(aType, v, MathMode::nearSaturate(), nullptr, false);
}

// Zero bits is answered separately because a word length must be at least 1; the result is then a
// one-bit 0. Three bits give 7.
DataValue DataValue::power2MinusOne(int aBits) {
    if (aBits == 0) {
        return withStored(DataType::unsignedT(1), Int(0));
    }
    requireBits(aBits);
    return withStored(DataType::unsignedT(aBits), pow2(static_cast<unsigned>(aBits)) - 1);
}

DataValue DataValue::minValueForContainer(int aBits, bool aIsSigned) {
    requireBits(aBits);
    return withStored(DataType::intT(aIsSigned, aBits), minStored(aBits, aIsSigned));
}

DataValue DataValue::maxValueForContainer(int aBits, bool aIsSigned) {
    requireBits(aBits);
    return withStored(DataType::intT(aIsSigned, aBits), maxStored(aBits, aIsSigned));
}

DataValue DataValue::limitValueForContainer(int aBits, bool aIsSigned, bool aNegative) {
    return aNegative ? minValueForContainer(aBits, aIsSigned) : maxValueForContainer(aBits, aIsSigned);
}

// For a floating type this is the lowest finite number, while min() gives negative infinity. For a
// type with a stored integer the two agree. finiteMax() and max() differ in the same way.
DataValue DataValue::finiteMin(const DataType& aType) {
    if (aType.isFloat()) {
        DataValue v = zero(aType);
        v.fDouble = aType.isDouble() ? -DBL_MAX : -static_cast<double>(FLT_MAX);
        return v;
    }
    return withStored(aType, minStored(aType.wordLength(), aType.isSigned()));
}

DataValue DataValue::finiteMax(const DataType& aType) {
    if (aType.isFloat()) {
        DataValue v = zero(aType);
        v.fDouble = aType.isDouble() ? DBL_MAX : static_cast<double>(FLT_MAX);
        return v;
    }
    return withStored(aType, maxStored(aType.wordLength(), aType.isSigned()));
}

DataValue DataValue::min(const DataType& aType) {
    if (aType.isFloat()) {
        DataValue v = zero(aType);
        v.fDouble = -HUGE_VAL;
        return v;
    }
    return finiteMin(aType);
}

DataValue DataValue::max(const DataType& aType) {
    if (aType.isFloat()) {
        DataValue v = zero(aType);
        v.fDouble = HUGE_VAL;
        return v;
    }
    return finiteMax(aType);
}

// Takes over when the short path in convert() declines. An invalid mode skips the host path and
// goes on to make(), which validates it before doing anything else.
DataValue DataValue::convertRest(const DataType& aType, const MathMode& aMode, MathControl* aControl) const {
    DataValue out;
    if (aMode.isValid() && hostConvert(*this, aType, aMode, aControl, out)) {
        return out;
    }
    // Only a floating source can carry a negative zero or a NaN to keep. For other sources the 1.0
    // is a neutral argument that makes keepZeroSign return the value unchanged.
    return keepZeroSign(ValueAccess::make(aType, ValueAccess::real(*this), aMode, aControl, false),
                        fType.isFloat() ? fDouble : 1.0);
}

// The short path yields a 64-bit candidate q not yet fitted to the type. If it fits, it is stored
// directly; otherwise it is saturated or wrapped out of line, which keeps the common case small.
DataValue DataValue::convert(const DataType& aType, const MathMode& aMode) const {
    if (std::int64_t q; narrowConvertValue(*this, aType, aMode, nullptr, q)) [[likely]] {
        if (narrowFits(q, aType)) [[likely]] {
            return ValueAccess::withLowLimb(aType, static_cast<std::uint64_t>(q));
        }
        return narrowOutOfRange(q, aType, aMode, nullptr);
    }
    return convertRest(aType, aMode, nullptr);
}

DataValue DataValue::convert(const DataType& aType, MathControl& aControl) const {
    if (std::int64_t q; narrowConvertValue(*this, aType, aControl.mathMode(), &aControl, q)) [[likely]] {
        if (narrowFits(q, aType)) [[likely]] {
            return ValueAccess::withLowLimb(aType, static_cast<std::uint64_t>(q));
        }
        return narrowOutOfRange(q, aType, aControl.mathMode(), &aControl);
    }
    return convertRest(aType, aControl.mathMode(), &aControl);
}

// Goes straight to the exact path, without the short or host path and without keepZeroSign.
DataValue detail::exactConvert(const DataValue& aValue, const DataType& aType, const MathMode& aMode,
                               MathControl* aControl) {
    return ValueAccess::make(aType, ValueAccess::real(aValue), aMode, aControl, false);
}

// Keeps the stored integer and changes what it means: stored 5 is 5 with exponent 0 and 1.25 with
// exponent -2. Use convert() to keep the real value instead. Moving to a narrower type drops high
// bits with no saturation.
DataValue DataValue::rescale(const DataType& aType) const {
    requireStored(*this, "rescale");
    if (!aType.hasStoredInteger()) {
        throwError(MsgId::BadOperand, "rescale into a floating type " + aType.toString());
    }
    return withStored(aType, ValueAccess::stored(*this));
}

DataValue DataValue::nominallyScaledValue() const {
    if (!fType.hasStoredInteger()) {
        return *this;
    }
    return rescale(fType.nominallyScaledType());
}

// Correct to double precision only: a fixed-point value with more than 53 significant bits is
// rounded, so compare() is the exact way to order two values.
double DataValue::toDouble() const {
    if (fType.isFloat()) {
        return fDouble;
    }
    return ratToDouble(ValueAccess::real(*this).r);
}

DataValue DataValue::getBitRegion(int aStart, int aWidth) const {
    requireStored(*this, "getBitRegion");
    requireBits(aWidth);
    if (aStart < 0) {
        throwError(MsgId::BadOperand, "negative start of a bit region");
    }
    // Floor division acts as an arithmetic shift, so positions beyond the word read as copies of
    // the sign. For signed 8-bit -3 (11111101), start 1 and width 3 give floor(-3/2) = -2, whose
    // low three bits are 110, or 6.
    const Int shifted = floorDiv(ValueAccess::stored(*this), pow2(static_cast<unsigned>(aStart)));
    return withStored(DataType::unsignedT(aWidth), patternOf(shifted, aWidth));
}

// Counts how far the stored integer can shift left before it overflows. In signed 8 bits, 5 uses
// three bits and gives 8 - 1 - 3 = 4.
int DataValue::normalize() const {
    requireStored(*this, "normalize");
    const Int q = ValueAccess::stored(*this);
    const int w = fType.wordLength();
    const int signBit = fType.isSigned() ? 1 : 0;
    // The complement -q - 1 makes negative values need the right number of bits: -8 becomes 7,
    // three bits, and can also shift by 4, reaching exactly -128.
    const Int magnitude = q.sign() < 0 ? Int(-q - 1) : q;
    const int bits = magnitude == 0 ? 0 : static_cast<int>(msb(magnitude)) + 1;
    return w - signBit - bits;
}

FatVal DataValue::getFatVal() const {
    requireStored(*this, "getFatVal");
    FatVal f;
    std::copy_n(fBits.begin(), (fType.wordLength() + 63) / 64, f.fBits.begin());
    // A full 64-bit word needs no mask, and shifting by 64 would be undefined, hence the strict
    // comparison.
    if (fType.wordLength() < 64) {
        f.fBits[0] &= (std::uint64_t(1) << fType.wordLength()) - 1; // the pattern, not the signed word
    }
    f.fWordLength = fType.wordLength();
    f.fIsSigned = fType.isSigned();
    return f;
}

// Only the bits are taken over. This value keeps its own type, whatever word length and signedness
// aFat records, and bits above its word length are dropped.
void DataValue::setFatVal(const FatVal& aFat) {
    requireStored(*this, "setFatVal");
    *this = fromStoredBits(fType, aFat.fBits.data(), kMaxLimbs);
}

std::string DataValue::toString() const {
    if (fType.isFloat()) {
        if (std::isnan(fDouble)) {
            return "NaN";
        }
        if (std::isinf(fDouble)) {
            return fDouble > 0 ? "Inf" : "-Inf";
        }
        char buf[64];
        // Seventeen significant digits are enough for a double to be read back as the same number.
        std::snprintf(buf, sizeof buf, "%.17g", fDouble);
        return buf;
    }
    return decimalString(ValueAccess::real(*this).r);
}

std::string DataValue::storedIntegerString() const {
    requireStored(*this, "storedIntegerString");
    return ValueAccess::stored(*this).str();
}

// fitsInHostInt has already shown that the value is integral and within 32 bits, so the division
// below is exact and the cast loses nothing.
std::int32_t DataValue::toHostInt() const {
    if (!fitsInHostInt()) {
        throwError(MsgId::BadOperand, toString() + " is not a 32-bit integer");
    }
    const Rat r = ValueAccess::real(*this).r;
    return static_cast<std::int32_t>(Int(r.num / r.den));
}

// Works on the real value, not the stored integer. The class is tested before the fraction, and a
// fraction throws rather than being rounded.
std::int64_t DataValue::toInt64() const {
    const Real v = ValueAccess::real(*this);
    if (v.cls != Cls::Finite || !isIntegral(v.r)) {
        throwError(MsgId::BadOperand, toString() + " is not an integer");
    }
    const Int i = v.r.num / v.r.den;
    if (i < Int(std::numeric_limits<std::int64_t>::min()) ||
        i > Int(std::numeric_limits<std::int64_t>::max())) {
        throwError(MsgId::BadOperand, toString() + " does not fit 64 bits");
    }
    return static_cast<std::int64_t>(i);
}

namespace {
// The short path inline, with the operation fixed at compile time; the host-integer path and the rest
// (binary()) out of line, so that the short path needs no frame.
template <Op O>
[[gnu::noinline]] DataValue arithRest(const DataValue& aLeft, const DataValue& aRight, const DataType& aType, const MathMode& aMode,
                    MathControl* aControl) {
    DataValue out;
    // An invalid mode must not reach the host path; binary() receives it instead and has it
    // validated.
    if (!aMode.isValid() || !hostBinary(O, aLeft, aRight, aType, aMode, aControl, out)) {
        out = binary(O, aLeft, aRight, aType, aMode, aControl);
    }
    return out;
}
template <Op O>
[[gnu::always_inline]] inline DataValue arith(const DataValue& aLeft, const DataValue& aRight, const DataType& aType,
                                              const MathMode& aMode, MathControl* aControl) {
    // Unsigned 8-bit 200 + 100 gives q = 300, which does not fit and comes back from the
    // out-of-line call as 255 when saturating or 44 when wrapping.
    if (std::int64_t q; narrowValue(O, aLeft, aRight, aType, aMode, aControl, q)) [[likely]] {
        if (narrowFits(q, aType)) [[likely]] {
            return ValueAccess::withLowLimb(aType, static_cast<std::uint64_t>(q));
        }
        return narrowOutOfRange(q, aType, aMode, aControl);
    }
    return arithRest<O>(aLeft, aRight, aType, aMode, aControl);
}
} // namespace

// In each of these pairs, the overload with a control takes its mode from the control and lets it
// note events; the overload with a bare mode passes null, so overflow and division by zero go
// unreported.
DataValue DataValue::add(const DataType& aResultType, const DataValue& aOther, MathControl& aControl) const {
    return arith<Op::Add>(*this, aOther, aResultType, aControl.mathMode(), &aControl);
}
DataValue DataValue::add(const DataType& aResultType, const DataValue& aOther, const MathMode& aMode) const {
    return arith<Op::Add>(*this, aOther, aResultType, aMode, nullptr);
}
DataValue DataValue::minus(const DataType& aResultType, const DataValue& aOther,
                           MathControl& aControl) const {
    return arith<Op::Minus>(*this, aOther, aResultType, aControl.mathMode(), &aControl);
}
DataValue DataValue::minus(const DataType& aResultType, const DataValue& aOther,
                           const MathMode& aMode) const {
    return arith<Op::Minus>(*this, aOther, aResultType, aMode, nullptr);
}
DataValue DataValue::multiplyBy(const DataType& aResultType, const DataValue& aOther,
                                MathControl& aControl) const {
    return arith<Op::Mul>(*this, aOther, aResultType, aControl.mathMode(), &aControl);
}
DataValue DataValue::multiplyBy(const DataType& aResultType, const DataValue& aOther,
                                const MathMode& aMode) const {
    return arith<Op::Mul>(*this, aOther, aResultType, aMode, nullptr);
}
DataValue DataValue::divideBy(const DataType& aResultType, const DataValue& aOther,
                              MathControl& aControl) const {
    return arith<Op::Div>(*this, aOther, aResultType, aControl.mathMode(), &aControl);
}
DataValue DataValue::divideBy(const DataType& aResultType, const DataValue& aOther,
                              const MathMode& aMode) const {
    return arith<Op::Div>(*this, aOther, aResultType, aMode, nullptr);
}

// A floating negation flips the sign (of a zero too); 0 - x would give +0 for +0.
DataValue DataValue::uminus(const DataType& aResultType, MathControl& aControl) const {
    if (aResultType.isFloat()) {
        DataValue v = convert(aResultType, aControl);
        v.fDouble = -v.fDouble;
        return v;
    }
    // The two-bit operand only supplies an exact zero, and the result is fitted to aResultType.
    // Negating -128 into signed 8 bits gives 128, which saturates to 127 or wraps back to -128.
    return binary(Op::Minus, zero(DataType::signedT(2)), *this, aResultType, aControl.mathMode(), &aControl);
}
DataValue DataValue::uminus(const DataType& aResultType, const MathMode& aMode) const {
    if (aResultType.isFloat()) {
        DataValue v = convert(aResultType, aMode);
        v.fDouble = -v.fDouble;
        return v;
    }
    return binary(Op::Minus, zero(DataType::signedT(2)), *this, aResultType, aMode, nullptr);
}

// The answer is a real 0 or 1 in this operand's type, not a boolean, and the other operand's type
// has no influence on it.
DataValue DataValue::fixptLogicalOr(const DataValue& aOther) const {
    return truthValue(fType, sign(truthOf(*this).r) != 0 || sign(truthOf(aOther).r) != 0);
}

DataValue DataValue::fixptLogicalAnd(const DataValue& aOther) const {
    return truthValue(fType, sign(truthOf(*this).r) != 0 && sign(truthOf(aOther).r) != 0);
}

DataValue DataValue::fixptLogicalNot() const {
    return truthValue(fType, sign(truthOf(*this).r) == 0);
}

// Subtracting from all ones flips every bit without a borrow. Stored 5 in 8 bits gives the pattern
// 250, which a signed type reads as -6. Scaling and bias play no part.
DataValue DataValue::fixptBitwiseNot() const {
    requireStored(*this, "fixptBitwiseNot");
    const int w = fType.wordLength();
    const Int p = patternOf(ValueAccess::stored(*this), w);
    return withStored(fType, pow2(static_cast<unsigned>(w)) - 1 - p);
}

// The control is unused, since a complement within the same width cannot overflow.
DataValue DataValue::fixptBitwiseNot(MathControl&) const {
    return fixptBitwiseNot();
}

namespace {

enum class BitOp { Or, And, Xor };

// The left operand fixes both width and result type. The right one is cut or sign-extended to that
// width, so a signed 8-bit -1 against a 16-bit left operand acts as 0xFFFF. Bits are paired by
// position, and differing exponents are not aligned.
DataValue bitwise(BitOp aOp, const DataValue& aLeft, const DataValue& aRight) {
    requireStored(aLeft, "bitwise operation");
    requireStored(aRight, "bitwise operation");
    const int w = aLeft.dataType().wordLength();
    const Int l = patternOf(ValueAccess::stored(aLeft), w);
    const Int r = patternOf(ValueAccess::stored(aRight), w);
    Int p;
    switch (aOp) {
    case BitOp::Or:
        p = l | r;
        break;
    case BitOp::And:
        p = l & r;
        break;
    case BitOp::Xor:
        p = l ^ r;
        break;
    }
    return withStored(aLeft.dataType(), p);
}

void requireShift(int aAmount) {
    if (aAmount < 0) {
        throwError(MsgId::BadOperand, "negative shift amount " + std::to_string(aAmount));
    }
}

} // namespace

DataValue DataValue::fixptBitwiseOr(const DataValue& aOther) const {
    return bitwise(BitOp::Or, *this, aOther);
}
DataValue DataValue::fixptBitwiseAnd(const DataValue& aOther) const {
    return bitwise(BitOp::And, *this, aOther);
}
DataValue DataValue::fixptBitwiseXor(const DataValue& aOther) const {
    return bitwise(BitOp::Xor, *this, aOther);
}

// Bits moved past the top are lost and nothing saturates: signed 8-bit 64 shifted by 1 becomes
// -128. The early return gives 0 without first building a huge integer for a large amount.
DataValue DataValue::fixptShiftLeft(int aAmount) const {
    requireStored(*this, "fixptShiftLeft");
    requireShift(aAmount);
    const int w = fType.wordLength();
    if (aAmount >= w) {
        return withStored(fType, Int(0));
    }
    return withStored(fType, patternOf(ValueAccess::stored(*this), w) << static_cast<unsigned>(aAmount));
}

DataValue DataValue::fixptShiftRightArith(int aAmount) const {
    requireStored(*this, "fixptShiftRightArith");
    requireShift(aAmount);
    // By the full word length the result has already settled at 0 or -1, so clamping changes
    // nothing and bounds the power of two. Rounding is toward negative infinity: -3 shifted by 1
    // gives -2.
    const int s = std::min(aAmount, fType.wordLength());
    return withStored(fType, floorDiv(ValueAccess::stored(*this), pow2(static_cast<unsigned>(s))));
}

// Shifts the unsigned pattern, so zeros enter from the top: signed 8-bit -3 is 253 and becomes
// 126, where the arithmetic shift gives -2.
DataValue DataValue::fixptShiftRightLogical(int aAmount) const {
    requireStored(*this, "fixptShiftRightLogical");
    requireShift(aAmount);
    const int w = fType.wordLength();
    if (aAmount >= w) {
        return withStored(fType, Int(0));
    }
    return withStored(fType, patternOf(ValueAccess::stored(*this), w) >> static_cast<unsigned>(aAmount));
}

bool DataValue::isNaN() const {
    return fType.isFloat() && std::isnan(fDouble);
}
bool DataValue::isInf() const {
    return fType.isFloat() && std::isinf(fDouble);
}

// Like the two sign tests below, asks hostSign first and builds the exact real only if that
// declines. The sign meant is that of the real value, so a bias counts. On the exact path NaN is
// neither zero, negative nor positive.
bool DataValue::isZero() const {
    if (int s = 0; hostSign(*this, s)) {
        return s == 0;
    }
    const Real v = ValueAccess::real(*this);
    return v.cls == Cls::Finite && sign(v.r) == 0;
}

bool DataValue::isNegative() const {
    if (int s = 0; hostSign(*this, s)) {
        return s < 0;
    }
    const Real v = ValueAccess::real(*this);
    return v.cls == Cls::NegInf || (v.cls == Cls::Finite && sign(v.r) < 0);
}

bool DataValue::isLargeThanZero() const {
    if (int s = 0; hostSign(*this, s)) {
        return s > 0;
    }
    const Real v = ValueAccess::real(*this);
    return v.cls == Cls::PosInf || (v.cls == Cls::Finite && sign(v.r) > 0);
}

bool DataValue::isInteger() const {
    const Real v = ValueAccess::real(*this);
    return v.cls == Cls::Finite && isIntegral(v.r);
}

bool DataValue::isEvenInteger() const {
    const Real v = ValueAccess::real(*this);
    // The parity bit is read from the magnitude, so negative values work: -4 tests 4 and is even.
    // Zero is even too.
    return v.cls == Cls::Finite && isIntegral(v.r) && !bit_test(Int(abs(v.r.num / v.r.den)), 0);
}

namespace {

// k with aValue = 2^k, or false.
bool exactLog2(const Real& aValue, long& aExponent) {
    if (aValue.cls != Cls::Finite || sign(aValue.r) <= 0) {
        return false;
    }
    const long e = floorLog2(aValue.r);
    const Rat p = dyadic(Int(1), e);
    if (compare(p, aValue.r) != 0) {
        return false;
    }
    aExponent = e;
    return true;
}

} // namespace

bool DataValue::isPower2() const {
    long e = 0;
    return exactLog2(ValueAccess::real(*this), e);
}

int DataValue::log2Value() const {
    long e = 0;
    if (!exactLog2(ValueAccess::real(*this), e)) {
        throwError(MsgId::BadOperand, toString() + " is not a power of two");
    }
    return static_cast<int>(e);
}

// Accepts any positive finite value, not just powers of two: 6 gives 2 and 0.3 gives -2. Zero,
// negatives, NaN and infinities throw.
int DataValue::floorLog2Value() const {
    const Real v = ValueAccess::real(*this);
    if (v.cls != Cls::Finite || sign(v.r) <= 0) {
        throwError(MsgId::BadOperand, "floorLog2Value of " + toString());
    }
    return static_cast<int>(floorLog2(v.r));
}

// NaN answers 1, which matches compare(), where NaN ranks above every number.
int DataValue::compareToZero() const {
    if (isNaN()) {
        return 1;
    }
    return isNegative() ? -1 : (isZero() ? 0 : 1);
}

// A total order that suits sorting: NaN is greater than positive infinity and equal to another
// NaN. Both quick paths fill order only as an answer when they return true; otherwise the exact
// rationals decide.
int DataValue::compare(const DataValue& aOther) const {
    if (int order = 0; narrowCompare(*this, aOther, order) || hostCompare(*this, aOther, order)) {
        return order;
    }
    return exactCompare(*this, aOther);
}

int detail::exactCompare(const DataValue& aLeft, const DataValue& aRight) {
    return totalCompare(ValueAccess::real(aLeft), ValueAccess::real(aRight));
}

// Follows the IEEE rule that NaN is unequal to everything, itself included, so NaN is excluded
// before compare() can call two of them equal. The extra argument of the next two overloads has no
// effect.
bool DataValue::isEqual(const DataValue& aOther) const {
    return !isNaN() && !aOther.isNaN() && compare(aOther) == 0;
}
bool DataValue::isEqual(const DataValue& aOther, const fxpBlockProperties*) const {
    return isEqual(aOther);
}
bool DataValue::isEqual(const DataValue& aOther, MathControl&) const {
    return isEqual(aOther);
}
// With a NaN on either side this and the three relations below are all false, so negating one of
// them is not the same as testing the opposite.
bool DataValue::isLessThan(const DataValue& aOther) const {
    return !isNaN() && !aOther.isNaN() && compare(aOther) < 0;
}
bool DataValue::isLessThanOrEqual(const DataValue& aOther) const {
    return !isNaN() && !aOther.isNaN() && compare(aOther) <= 0;
}
bool DataValue::isGreaterThan(const DataValue& aOther) const {
    return !isNaN() && !aOther.isNaN() && compare(aOther) > 0;
}
bool DataValue::isGreaterThanOrEqual(const DataValue& aOther) const {
    return !isNaN() && !aOther.isNaN() && compare(aOther) >= 0;
}

// Asks whether the value can be held exactly, with no rounding or saturation. NaN and infinities
// fit any floating type and no other.
bool DataValue::fitsIn(const DataType& aType) const {
    const Real v = ValueAccess::real(*this);
    if (aType.isFloat()) {
        if (v.cls != Cls::Finite) {
            return true;
        }
        // Rounds to the target and compares back: the double nearest 0.1 does not fit a single.
        // The finite test must come first, since an overflow to infinity has no rational to
        // compare.
        const double d = aType.isDouble() ? ratToDouble(v.r) : ratToSingle(v.r);
        return std::isfinite(d) && detail::compare(ratOfFiniteDouble(d), v.r) == 0;
    }
    if (v.cls != Cls::Finite) {
        return false;
    }
    // Stricter than conversion, which turns any nonzero value into 1: here only exactly 0 or 1
    // fits.
    if (aType.isBoolean()) {
        return sign(v.r) == 0 || detail::compare(v.r, Rat{Int(1)}) == 0;
    }
    // With exponent -2, 1.25 needs stored integer 5 and fits if the range allows, while 1.3 would
    // need 5.2 and does not.
    const Rat q = idealStored(aType, v.r);
    if (!isIntegral(q)) {
        return false;
    }
    const Int stored = q.num / q.den;
    return stored >= minStored(aType.wordLength(), aType.isSigned()) &&
           stored <= maxStored(aType.wordLength(), aType.isSigned());
}

Bool3 DataValue::fitsInDouble() const {
    return fitsIn(DataType::doubleT()) ? Bool3::True : Bool3::False;
}

bool DataValue::fitsInHostInt() const {
    return fitsIn(DataType::signedT(32));
}

// Uses compare() rather than isEqual(), so a NaN equals itself, and values of different types are
// equal when their real values are.
bool DataValueComparator::equal(const DataValue& aLeft, const DataValue& aRight) {
    return aLeft.compare(aRight) == 0;
}

} // namespace FXP
