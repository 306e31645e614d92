/*
 * Builds and edits a numeric type description: signedness, word length, scaling and a mode. The
 * setters here first turn a boolean into an unsigned 8-bit type, so an edit lands on an ordinary
 * integer. Equality compares the scaling fields exactly, so one scaling written in two ways is
 * equal only after normalizeScaling.
 */
#include "fxp/datatypeprop.hpp"

#include <cmath>

fxpDataTypeProp fxpDataTypeProp::doubleDataType() {
    fxpDataTypeProp p(true, 64, 0);
    p.fMode = FXP_DT_DOUBLE;
    return p;
}

fxpDataTypeProp fxpDataTypeProp::singleDataType() {
    fxpDataTypeProp p(true, 32, 0);
    p.fMode = FXP_DT_SINGLE;
    return p;
}

fxpDataTypeProp fxpDataTypeProp::booleanDataType() {
    fxpDataTypeProp p(false, 1, 0);
    p.fMode = FXP_DT_BOOLEAN;
    return p;
}

// The mode outranks the stored flag: a boolean is unsigned and a floating type signed, whatever
// fIsSigned holds.
bool fxpDataTypeProp::isSigned() const {
    if (fMode == FXP_DT_BOOLEAN) {
        return false;
    }
    if (isFloat()) {
        return true;
    }
    return fIsSigned;
}

void fxpDataTypeProp::changeIfBooleanToUint8() {
    if (fMode == FXP_DT_BOOLEAN) {
        *this = fxpDataTypeProp(false, 8, 0);
    }
}

void fxpDataTypeProp::setIsSigned(bool aIsSigned) {
    changeIfBooleanToUint8();
    fIsSigned = aIsSigned;
}

void fxpDataTypeProp::setWordLength(int aWordLength) {
    changeIfBooleanToUint8();
    fWordLength = aWordLength;
}

void fxpDataTypeProp::setFixedExponent(int aFixedExponent) {
    changeIfBooleanToUint8();
    fFixedExponent = aFixedExponent;
}

void fxpDataTypeProp::setScaling(double aSlopeAdjustmentFactor, int aFixedExponent, double aBias) {
    changeIfBooleanToUint8();
    fSlopeAdjustmentFactor = aSlopeAdjustmentFactor;
    fFixedExponent = aFixedExponent;
    fBias = aBias;
}

// Moves the slope into [1, 2) and the rest into the exponent, leaving their product unchanged.
// Slope 3 with exponent 0 gives frac 0.75 and e 2, so slope 1.5 and exponent 1. A zero, negative
// or non-finite slope is left alone.
void fxpDataTypeProp::normalizeScaling() {
    if (!std::isfinite(fSlopeAdjustmentFactor) || fSlopeAdjustmentFactor <= 0.0) {
        return;
    }
    int e = 0;
    const double frac = std::frexp(fSlopeAdjustmentFactor, &e); // [0.5, 1)
    fSlopeAdjustmentFactor = frac * 2.0;
    fFixedExponent += e - 1;
}

bool fxpDataTypeProp::isEqualIgnoreMode(const fxpDataTypeProp& aOther) const {
    return fIsSigned == aOther.fIsSigned && fWordLength == aOther.fWordLength &&
           fFixedExponent == aOther.fFixedExponent &&
           fSlopeAdjustmentFactor == aOther.fSlopeAdjustmentFactor && fBias == aOther.fBias;
}

bool fxpDataTypeProp::operator==(const fxpDataTypeProp& aOther) const {
    return fMode == aOther.fMode && isEqualIgnoreMode(aOther);
}
