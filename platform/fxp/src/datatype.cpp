/*
 * Builds checked data type descriptions, converts them to and from property objects, and decides
 * whether one type holds every value of another. Fixed-point and scaled-double types pass through
 * set, which validates word length and scaling; the other kinds start from the default double and
 * adjust its fields. fShape caches facts derived from kind, word length, slope factor and bias, so
 * a change to one of these needs settleShape again unless the facts stay the same. Containment is
 * computed with exact integers and rationals, and Unknown marks what the tests for floating
 * targets cannot settle.
 */
#include "fxp/datatype.hpp"

#include "exact.hpp"
#include "fxp/exception.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace FXP {

using namespace detail;

// For double, single and boolean only the mode of aProp is read; its word length and scaling are
// ignored. The two scaled kinds are validated by set, so this constructor can throw for bad
// scaling as well as for an unknown mode.
DataType::DataType(const fxpDataTypeProp& aProp) {
    switch (aProp.getMode()) {
    case FXP_DT_DOUBLE:
        *this = doubleT();
        return;
    case FXP_DT_SINGLE:
        *this = singleT();
        return;
    case FXP_DT_BOOLEAN:
        *this = booleanT();
        return;
    case FXP_DT_FIXPT:
    case FXP_DT_SCALED_DOUBLE:
        set(aProp.getMode(), aProp.isSigned(), aProp.getWordLength(), aProp.getFixedExponent(),
            aProp.getSlopeAdjustmentFactor(), aProp.getBias());
        return;
    }
    throwError(MsgId::BadDataType, "unknown data type kind " + std::to_string(aProp.getMode()));
}

// The width flags are nested and stay off for double and single: 62 bits sets both kHostStored and
// kNarrowStored, 64 bits sets only kHostStored, and 65 bits sets neither.
void DataType::settleShape() {
    const bool stored = fKind != FXP_DT_DOUBLE && fKind != FXP_DT_SINGLE;
    fShape = static_cast<std::uint8_t>((stored && fWordLength <= 64 ? kHostStored : 0) |
                                       (fSlopeAdjustmentFactor == 1.0 && fBias == 0.0 ? kBinaryPoint : 0) |
                                       (fKind == FXP_DT_BOOLEAN ? kBooleanShape : 0) |
                                       (stored && fWordLength <= 62 ? kNarrowStored : 0));
}

void DataType::set(fxpDataTypeMode aKind, bool aIsSigned, int aWordLength, int aFixedExponent,
                   double aSlopeAdjustmentFactor, double aBias) {
    // Checked before they are stored: the fields are narrower than the arguments.
    if (aWordLength < 1 || aWordLength > kMaxWordLength) {
        throwError(MsgId::BadWordLength, "word length " + std::to_string(aWordLength) + " outside 1.." +
                                             std::to_string(kMaxWordLength));
    }
    if (std::abs(aFixedExponent) > kMaxFixedExponentMagnitude) {
        throwError(MsgId::BadScaling, "fixed exponent " + std::to_string(aFixedExponent) + " out of range");
    }
    // Zero must be refused as well as negative values: other methods divide by the slope and rely
    // on stored integers growing with the real value.
    if (!std::isfinite(aSlopeAdjustmentFactor) || aSlopeAdjustmentFactor <= 0.0) {
        throwError(MsgId::BadScaling, "slope adjustment factor must be finite and positive");
    }
    if (!std::isfinite(aBias)) {
        throwError(MsgId::BadScaling, "bias must be finite");
    }
    // No field is assigned before this point, so a refused request leaves the object as it was.
    fKind = static_cast<std::uint8_t>(aKind);
    fIsSigned = aIsSigned;
    fWordLength = static_cast<std::int16_t>(aWordLength);
    fFixedExponent = static_cast<std::int16_t>(aFixedExponent);
    // The factor is kept as given, not normalized: factor 2 with exponent 0 and factor 1 with
    // exponent 1 describe the same slope, yet operator== tells them apart.
    fSlopeAdjustmentFactor = aSlopeAdjustmentFactor;
    fBias = aBias;
    settleShape();
}

DataType DataType::doubleT() {
    return DataType();
}

DataType DataType::singleT() {
    DataType t;
    t.fKind = static_cast<std::uint8_t>(FXP_DT_SINGLE);
    t.fWordLength = 32;
    t.settleShape();
    return t;
}

DataType DataType::booleanT() {
    DataType t;
    t.fKind = static_cast<std::uint8_t>(FXP_DT_BOOLEAN);
    t.fIsSigned = false;
    t.fWordLength = 1;
    t.settleShape();
    return t;
}

DataType DataType::intT(bool aIsSigned, int aBits) {
    return fixptT(aIsSigned, aBits, 1.0, 0, 0.0);
}

DataType DataType::fixptT(bool aIsSigned, int aWordLength, int aFixedExponent) {
    return fixptT(aIsSigned, aWordLength, 1.0, aFixedExponent, 0.0);
}

DataType DataType::fixptT(bool aIsSigned, int aWordLength, double aSlopeAdjustmentFactor, int aFixedExponent,
                          double aBias) {
    DataType t;
    t.set(FXP_DT_FIXPT, aIsSigned, aWordLength, aFixedExponent, aSlopeAdjustmentFactor, aBias);
    return t;
}

DataType DataType::scaledDoubleT(bool aIsSigned, int aWordLength, int aFixedExponent,
                                 double aSlopeAdjustmentFactor, double aBias) {
    DataType t = fixptT(aIsSigned, aWordLength, aSlopeAdjustmentFactor, aFixedExponent, aBias);
    // The shape needs no refresh after this change, because settleShape treats fixed-point and
    // scaled-double kinds alike.
    t.fKind = FXP_DT_SCALED_DOUBLE;
    return t;
}

bool DataType::isTrivialFixpt() const {
    return fKind == FXP_DT_FIXPT && fSlopeAdjustmentFactor == 1.0 && fBias == 0.0 && fFixedExponent == 0;
}

bool DataType::isFxpBinaryPoint() const {
    return (fKind == FXP_DT_FIXPT || fKind == FXP_DT_SCALED_DOUBLE) && fSlopeAdjustmentFactor == 1.0 &&
           fBias == 0.0;
}

// With a zero bias the stored integer 0 is the value zero, and it lies in every stored range.
// Otherwise the stored integer for zero must be whole and in range: unsigned 8 bits with slope 1
// can hold zero at bias -10 (stored 10) but not at bias 10 (stored -10).
bool DataType::canRepresentZero() const {
    if (!hasStoredInteger() || isBoolean() || fBias == 0.0) {
        return true;
    }
    const Rat q = idealStored(*this, Rat{});
    if (!isIntegral(q)) {
        return false;
    }
    const Int stored = q.num / q.den;
    return stored >= minStored(fWordLength, fIsSigned) && stored <= maxStored(fWordLength, fIsSigned);
}

// Keeps kind, signedness and word length, so the result describes the raw stored integer. The
// shape is settled again because dropping a slope factor or bias turns on the binary-point flag.
DataType DataType::nominallyScaledType() const {
    if (!hasStoredInteger() || isBoolean()) {
        return *this;
    }
    DataType t = *this;
    t.fFixedExponent = 0;
    t.fSlopeAdjustmentFactor = 1.0;
    t.fBias = 0.0;
    t.settleShape();
    return t;
}

fxpDataTypeProp DataType::toProp() const {
    switch (fKind) {
    case FXP_DT_DOUBLE:
        return fxpDataTypeProp::doubleDataType();
    case FXP_DT_SINGLE:
        return fxpDataTypeProp::singleDataType();
    case FXP_DT_BOOLEAN:
        return fxpDataTypeProp::booleanDataType();
    default:
        break;
    }
    fxpDataTypeProp p(fIsSigned, fWordLength, fSlopeAdjustmentFactor, fFixedExponent, fBias);
    // Carries a scaled double's kind across, so that converting the property object back yields
    // the same kind.
    p.setMode(kind());
    return p;
}

namespace {

// Every value of a stored-integer type exact in a binary floating type of aPrecision bits?
Bool3 storedFitsBinary(const DataType& aFrom, int aPrecision, long aMinQuantum, long aMaxExponent) {
    if (aFrom.isBoolean()) {
        return Bool3::True;
    }
    if (aFrom.bias() != 0.0) {
        return Bool3::Unknown;
    }
    // value = safMantissa * Q * 2^(safExponent + E)
    Rat saf = ratOfFiniteDouble(aFrom.slopeAdjustmentFactor());
    Int m = saf.num;
    long e = aFrom.fixedExponent();
    if (saf.den > 1) {
        e -= static_cast<long>(msb(saf.den));
    }
    // Moves trailing zeros of the factor into the exponent so that m counts only significant bits.
    // Factor 1.5 with exponent 0 ends as m = 3 and e = -1. The loop ends because set admits only
    // positive factors, so some bit of m is set.
    while (!bit_test(m, 0)) {
        m >>= 1;
        ++e;
    }
    // The sign bit is left out because the one value of larger magnitude, the negative minimum, is
    // a power of two and needs a single significant bit.
    const long magnitudeBits = aFrom.isSigned() ? aFrom.wordLength() - 1 : aFrom.wordLength();
    // m * Q has at most bits(m) + bits(Q) significant bits, and just bits(Q) when m is 1.
    const long mantissaBits = (m == 1 ? 0 : static_cast<long>(msb(m)) + 1) + magnitudeBits;
    const bool precisionOk = mantissaBits <= aPrecision;
    const bool rangeOk = e >= aMinQuantum && e + mantissaBits <= aMaxExponent;
    return precisionOk && rangeOk ? Bool3::True : Bool3::Unknown;
}

} // namespace

Bool3 DataType::fitsIn(const DataType& aFrom, const DataType& aTo) {
    if (aTo.isFloat()) {
        if (aFrom.isFloat()) {
            return aTo.isDouble() || aFrom.isSingle() ? Bool3::True : Bool3::False;
        }
        return aTo.isDouble() ? storedFitsBinary(aFrom, 53, -1074, 1024)
                              : storedFitsBinary(aFrom, 24, -149, 128);
    }
    if (aFrom.isFloat()) {
        return Bool3::False; // infinities and NaN have no stored integer
    }
    if (aTo.isBoolean()) {
        // Only 0 and 1 fit, and every type has at least two values.
        if (aFrom.isBoolean()) {
            return Bool3::True;
        }
        if (aFrom.wordLength() != 1) {
            return Bool3::False;
        }
        // The real values are compared, not the stored ones, so a signed 1-bit type with slope 1
        // and bias 1 passes: its stored -1 and 0 mean 0 and 1.
        const Rat a = realOfStored(aFrom, minStored(1, aFrom.isSigned()));
        const Rat b = realOfStored(aFrom, maxStored(1, aFrom.isSigned()));
        const Rat zero{};
        const Rat unit{Int(1)};
        const bool ok = (compare(a, zero) == 0 && compare(b, unit) == 0) ||
                        (compare(a, unit) == 0 && compare(b, zero) == 0);
        return ok ? Bool3::True : Bool3::False;
    }
    // Q_to = R * Q_from + C must be an integer in range for every Q_from.
    const Rat zero = idealStored(aTo, realOfStored(aFrom, Int(0)));
    const Rat one = idealStored(aTo, realOfStored(aFrom, Int(1)));
    const Rat ratio = sub(one, zero);
    // A fractional ratio means the target's grid is too coarse, and a fractional offset means the
    // grids are shifted: going from exponent 0 to 1 gives a ratio of 1/2, so odd inputs have no
    // stored integer.
    if (!isIntegral(zero) || !isIntegral(ratio)) {
        return Bool3::False;
    }
    const Int c = zero.num / zero.den;
    const Int r = ratio.num / ratio.den; // positive: both slopes are
    // Since r is positive, the two ends bound every value. Unsigned 8 bits at exponent 0 into
    // signed 16 bits at exponent -4 has r = 16, so it spans 0..4080 and fits.
    const Int lo = r * minStored(aFrom.wordLength(), aFrom.isSigned()) + c;
    const Int hi = r * maxStored(aFrom.wordLength(), aFrom.isSigned()) + c;
    const bool inRange = lo >= minStored(aTo.wordLength(), aTo.isSigned()) &&
                         hi <= maxStored(aTo.wordLength(), aTo.isSigned());
    return inRange ? Bool3::True : Bool3::False;
}

// fShape is left out because it follows entirely from fields compared here. Equality is of
// descriptions, not of value sets.
bool DataType::operator==(const DataType& aOther) const {
    return fKind == aOther.fKind && fIsSigned == aOther.fIsSigned && fWordLength == aOther.fWordLength &&
           fFixedExponent == aOther.fFixedExponent &&
           fSlopeAdjustmentFactor == aOther.fSlopeAdjustmentFactor && fBias == aOther.fBias;
}

std::string DataType::toString() const {
    switch (fKind) {
    case FXP_DT_DOUBLE:
        return "double";
    case FXP_DT_SINGLE:
        return "single";
    case FXP_DT_BOOLEAN:
        return "boolean";
    default:
        break;
    }
    std::string s = fKind == FXP_DT_SCALED_DOUBLE ? "sfix" : "fix";
    s += fIsSigned ? "s" : "u";
    s += std::to_string(fWordLength) + "_E" + std::to_string(fFixedExponent);
    if (fSlopeAdjustmentFactor != 1.0 || fBias != 0.0) {
        char buf[64];
        // 17 significant digits identify a double uniquely, so types that differ only slightly in
        // slope factor or bias still get different names. The tail is omitted for pure
        // binary-point scaling, as in fixs16_E-4.
        std::snprintf(buf, sizeof buf, "_F%.17g_B%.17g", fSlopeAdjustmentFactor, fBias);
        s += buf;
    }
    return s;
}

} // namespace FXP
