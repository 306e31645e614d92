/*
 * Answers, before any value is converted, whether a cast between two data types can overflow, can
 * lose precision, or rounds just as the simplest mode would. The input is described by its type or
 * by an explicit range. For a stored-integer output, input values become exact rationals, are
 * mapped to the output's stored integers and are judged there, so floating-point error cannot tip
 * a verdict. The rounding question builds on the precision one and answers false when equivalence
 * is not established.
 */
#include "fxp/castoracle.hpp"

#include "exact.hpp"

#include <cmath>

using namespace FXP::detail;
using FXP::Bool3;
using FXP::DataType;

namespace FXPCORE {

// Without a client the default target decides; its signed division truncates, so the result is
// toward zero.
fxpModeRounding_tag resolveSimplestForDivision(ClientInterface aClient) {
    return (aClient != nullptr ? *aClient : FXP::TargetProperties()).resolveSimplestForDivision();
}

Range::Range(ClientInterface aClient, double aLow, double aHigh, const DataType& aType, bool aIsInteger)
    : fClient(aClient), fLow(aLow), fHigh(aHigh), fType(aType), fIsInteger(aIsInteger) {}

CastOracle::CastOracle(ClientInterface aClient, const fxpDataTypeProp& aIn, const fxpDataTypeProp& aOut,
                       fxpModeRounding_tag aRounding, fxpModeOverflow_tag aOverflow)
    : fClient(aClient), fIn(aIn), fOut(aOut), fRounding(aRounding), fOverflow(aOverflow) {}

CastOracle::CastOracle(ClientInterface aClient, const Range& aIn, const fxpDataTypeProp& aOut,
                       fxpModeRounding_tag aRounding, fxpModeOverflow_tag aOverflow)
    : fClient(aClient), fIn(aIn.dataType()), fOut(aOut), fRange(aIn), fRounding(aRounding),
      fOverflow(aOverflow) {}

SplitCastInfo CastOracle::getSplitCastInfo() const {
    SplitCastInfo info;
    info.fDiagnostic = "The cast is done in one step.";
    return info;
}

// The fixed exponents may differ: with equal slope factor and bias the cast is a shift of the
// stored integer, such as 4 bits right from exponent -8 to -4, plus rounding and overflow
// handling.
bool CastOracle::isBinPtCast() const {
    const bool stored =
        fIn.hasStoredInteger() && !fIn.isBoolean() && fOut.hasStoredInteger() && !fOut.isBoolean();
    return stored && fIn.slopeAdjustmentFactor() == fOut.slopeAdjustmentFactor() && fIn.bias() == fOut.bias();
}

namespace {

struct Bounds {
    bool fKnown = false; // finite bounds
    Rat fLow;
    Rat fHigh;
};

// A range replaces the limits of the type altogether, and an infinite, NaN or reversed one gives
// unknown bounds instead of falling back on the type. Without a range, a signed 8-bit input with
// exponent -4 gives -8 to 7.9375.
Bounds inputBounds(const DataType& aIn, const std::optional<Range>& aRange) {
    Bounds b;
    if (aRange) {
        if (!std::isfinite(aRange->low()) || !std::isfinite(aRange->high()) ||
            aRange->low() > aRange->high()) {
            return b;
        }
        b.fKnown = true;
        b.fLow = ratOfFiniteDouble(aRange->low());
        b.fHigh = ratOfFiniteDouble(aRange->high());
        return b;
    }
    if (aIn.isFloat()) {
        return b;
    }
    b.fKnown = true;
    b.fLow = realOfStored(aIn, minStored(aIn.wordLength(), aIn.isSigned()));
    b.fHigh = realOfStored(aIn, maxStored(aIn.wordLength(), aIn.isSigned()));
    return b;
}

fxpModeRounding_tag castRounding(fxpModeRounding_tag aRounding) {
    return aRounding == FXP_ROUND_SIMPLEST ? FXP_ROUND_FLOOR : aRounding;
}

} // namespace

Bool3 CastOracle::CanOverflow() const {
    if (fOut.isBoolean()) {
        return Bool3::False;
    }
    const Bounds b = inputBounds(fIn, fRange);
    if (!b.fKnown) {
        if (fRange) {
            return Bool3::Unknown;
        }
        // A floating input: every finite and infinite value can arrive.
        if (fOut.isFloat()) {
            return fIn.isDouble() && fOut.isSingle() ? Bool3::True : Bool3::False;
        }
        return Bool3::True;
    }
    const Bool3 yes = fRange ? Bool3::Unknown : Bool3::True; // a range may not reach its bounds
    // Overflow to a floating type means that a bound turns infinite when converted: 1e39 does so
    // in single but not in double.
    if (fOut.isFloat()) {
        const auto toOut = [&](const Rat& aValue) {
            return fOut.isDouble() ? ratToDouble(aValue) : ratToSingle(aValue);
        };
        return std::isinf(toOut(b.fLow)) || std::isinf(toOut(b.fHigh)) ? yes : Bool3::False;
    }
    if (fRounding > FXP_ROUND_CONV) {
        return Bool3::Unknown;
    }
    const fxpModeRounding_tag r = castRounding(fRounding);
    // Bounds are rounded before the comparison because the mode can decide it: 127.5 into a signed
    // 8-bit integer overflows as 128 with nearest but fits as 127 with floor. Rounding and a
    // positive slope keep order, so the two ends stand for all values between them.
    const Int lo = roundRat(idealStored(fOut, b.fLow), r);
    const Int hi = roundRat(idealStored(fOut, b.fHigh), r);
    const bool inside = lo >= minStored(fOut.wordLength(), fOut.isSigned()) &&
                        hi <= maxStored(fOut.wordLength(), fOut.isSigned());
    return inside ? Bool3::False : yes;
}

Bool3 CastOracle::CanLosePrecision() const {
    if (fOut.isFloat()) {
        if (fIn.isFloat()) {
            return fIn.isDouble() && fOut.isSingle() ? Bool3::True : Bool3::False;
        }
        // The type alone decides here, even when a range was given: a signed 32-bit input limited
        // to 0..10 still gives Unknown for single.
        const Bool3 fits = DataType::fitsIn(fIn, fOut);
        return fits == Bool3::True ? Bool3::False : (fits == Bool3::False ? Bool3::True : Bool3::Unknown);
    }
    if (fOut.isBoolean()) {
        if (fIn.isFloat()) {
            return Bool3::True;
        }
        return DataType::fitsIn(fIn, fOut) == Bool3::True ? Bool3::False : Bool3::True;
    }
    // Every value the input can hold is the image of one step: integers for an integer range, else the
    // input type's quantum. The step and the image of zero must land on whole stored integers.
    Rat zero;
    Rat step;
    // An integer range overrides the input type's own step, so even a floating input can count as
    // exact.
    if (fRange && fRange->isInteger()) {
        zero = Rat{};
        step = Rat{Int(1)};
    } else if (fIn.isFloat()) {
        return Bool3::True;
    } else {
        zero = realOfStored(fIn, Int(0));
        step = sub(realOfStored(fIn, Int(1)), zero);
    }
    // The output's limits play no part here; they belong to CanOverflow. From exponent -4 to -2
    // one input step is a quarter of a stored integer, so precision is lost; from 0 to -2 it is 4,
    // so none is.
    const Rat q0 = idealStored(fOut, zero);
    const Rat q1 = idealStored(fOut, add(zero, step));
    const bool exact = isIntegral(q0) && isIntegral(sub(q1, q0));
    return exact ? Bool3::False : Bool3::True;
}

bool CastOracle::isRoundingEquivalentToSimplest() const {
    if (fRounding == FXP_ROUND_FLOOR || fRounding == FXP_ROUND_SIMPLEST) {
        return true;
    }
    // With nothing to round, the modes agree. Unknown does not count as exact and falls through to
    // the checks below.
    if (CanLosePrecision() == Bool3::False) {
        return true;
    }
    if (fRounding == FXP_ROUND_ZERO) {
        // Toward zero is floor where the value rounded cannot be negative. That value is the input after
        // the output's bias and slope, ideal stored integer of the output: an output bias can take a
        // non-negative input below zero (and lift a negative one above it).
        const Bounds b = inputBounds(fIn, fRange);
        if (!b.fKnown) {
            return false;
        }
        if (!fOut.hasStoredInteger() || fOut.isBoolean()) {
            return sign(b.fLow) >= 0;
        }
        // With output slope 1 and bias 10, an input of 5.5 has the ideal stored value -4.5, which
        // floor takes to -5 and toward zero to -4.
        return sign(idealStored(fOut, b.fLow).num) >= 0; // the stored integer grows with the value
    }
    return false;
}

} // namespace FXPCORE

void getBitOpOperationType(const fxpDataTypeProp& aC0, const fxpDataTypeProp& aC1, const fxpDataTypeProp& aCY,
                           fxpBlockProperties*, fxpDataTypeProp& aOp) {
    // The widest of the three lengths is used, but signedness comes from the output alone and
    // scaling is dropped: unsigned 8-bit and signed 16-bit operands with an unsigned 8-bit output
    // give an unsigned 16-bit integer.
    const int w = std::max({aC0.getWordLength(), aC1.getWordLength(), aCY.getWordLength()});
    aOp = fxpDataTypeProp(aCY.isSigned(), w, 1.0, 0, 0.0);
}
