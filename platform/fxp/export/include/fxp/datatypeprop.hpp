#pragma once

#include <cstdint>

// Kinds of a fixed-point data type description. Integers are fixed point with slope 1 and bias 0.
enum fxpDataTypeMode : std::uint32_t {
    FXP_DT_FIXPT = 0,
    FXP_DT_SCALED_DOUBLE = 1,
    FXP_DT_DOUBLE = 2,
    FXP_DT_SINGLE = 3,
    FXP_DT_BOOLEAN = 4
};

// A plain description of a data type: kind, signedness, word length and scaling
// (real value = slopeAdjustmentFactor * 2^fixedExponent * storedInteger + bias). It is not checked here;
// FXP::DataType checks it when a value is made from it. Setters first turn a boolean into an unsigned
// 8-bit integer, since a boolean has no other word length or scaling.
class fxpDataTypeProp {
  public:
    fxpDataTypeProp() = default; // signed 16-bit integer
    fxpDataTypeProp(bool aIsSigned, int aWordLength, int aFixedExponent)
        : fIsSigned(aIsSigned), fWordLength(aWordLength), fFixedExponent(aFixedExponent) {}
    fxpDataTypeProp(bool aIsSigned, int aWordLength, double aSlopeAdjustmentFactor, int aFixedExponent,
                    double aBias)
        : fIsSigned(aIsSigned), fWordLength(aWordLength), fFixedExponent(aFixedExponent),
          fSlopeAdjustmentFactor(aSlopeAdjustmentFactor), fBias(aBias) {}

    static fxpDataTypeProp doubleDataType();
    static fxpDataTypeProp singleDataType();
    static fxpDataTypeProp booleanDataType();

    fxpDataTypeMode getMode() const { return fMode; }
    void setMode(fxpDataTypeMode aMode) { fMode = aMode; }
    bool isFloat() const { return fMode == FXP_DT_DOUBLE || fMode == FXP_DT_SINGLE; }
    bool isScaledDouble() const { return fMode == FXP_DT_SCALED_DOUBLE; }
    bool isBoolean() const { return fMode == FXP_DT_BOOLEAN; }
    bool isFixptOrBoolean() const { return fMode == FXP_DT_FIXPT || fMode == FXP_DT_BOOLEAN; }
    // False for a boolean, true for a floating type.
    bool isSigned() const;
    bool getSignedness() const { return isSigned(); }
    int getWordLength() const { return fWordLength; }
    unsigned getUWordLength() const { return fWordLength < 0 ? 0u : static_cast<unsigned>(fWordLength); }
    int getFixedExponent() const { return fFixedExponent; }
    double getSlopeAdjustmentFactor() const { return fSlopeAdjustmentFactor; }
    double getBias() const { return fBias; }
    // saf exactly 1 and bias exactly 0 (a NaN is not trivial).
    bool isTriviallyScaled() const { return fSlopeAdjustmentFactor == 1.0 && fBias == 0.0; }

    void setIsSigned(bool aIsSigned);
    void setWordLength(int aWordLength);
    void setFixedExponent(int aFixedExponent);
    void setScaling(double aSlopeAdjustmentFactor, int aFixedExponent, double aBias);
    // Moves powers of two out of the slope adjustment factor into the exponent so that it lies in [1, 2).
    void normalizeScaling();
    void changeIfBooleanToUint8();

    // Equal signedness, word length and scaling, whatever the kinds.
    bool isEqualIgnoreMode(const fxpDataTypeProp& aOther) const;
    bool operator==(const fxpDataTypeProp& aOther) const;

  private:
    fxpDataTypeMode fMode = FXP_DT_FIXPT;
    bool fIsSigned = true;
    int fWordLength = 16;
    int fFixedExponent = 0;
    double fSlopeAdjustmentFactor = 1.0;
    double fBias = 0.0;
};
