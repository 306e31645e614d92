#pragma once
// Questions about the scaling between two fixed-point types that the design checks ask: whether one type
// holds every value of another, the best-precision exponent of a value, and whether the net slope of a
// conversion can be computed by a small rational approximation.

#include "fxp/datatypeprop.hpp"
#include "fxp/mathcontrol.hpp"

// Every value of aSub is exactly a value of aSuper. False where that cannot be told.
bool fxpDataTypeSupersetsDataType(const fxpDataTypeProp& aSuper, const fxpDataTypeProp& aSub);

// The fixed exponent that represents aValue most precisely in a type of aType's signedness, word
// length and slope adjustment factor: the smallest exponent at which aValue, rounded to nearest, still
// fits. 0 for zero and for a value that is not finite.
int fxpBestPrecisionExponent(double aValue, const fxpDataTypeProp& aType);

// The target hardware a fixed-point decision is planned for, in the form block properties take it
// (fxpBlockProperties::setOwnTargetProperties).
class fxpProdHardware {
  public:
    // A microprocessor of these char, short, int and long word lengths (long long as long).
    static fxpProdHardware createMicroDevice(int aChar, int aShort, int aInt, int aLong);
    // How its integer division rounds: 0 towards zero, 1 floor, 2 not known.
    void setHWIntDivRndMode(int aMode) { fDivRounding = aMode; }
    int hwIntDivRndMode() const { return fDivRounding; }
    FXP::TargetProperties targetProperties() const;

  private:
    int fChar = 8, fShort = 16, fInt = 32, fLong = 32;
    int fDivRounding = 0;
};

// Whether converting from aU to aY needs its net slope (slope of aU over slope of aY) computed as a
// multiplication by aNum over aDen, and such integers exist: the net slope is not a power of two (a
// shift does it), both types are fixed point with the same bias, the slope-division check is on, and a
// continued-fraction convergent of at most aMaxTerms terms whose numerator and denominator fit the work
// types (aNumType, aDenType: signed and of their word length, or of the client target's widest integer
// when that is smaller) is within the precision of aY (relative error at most 2^-wordLength(aY)). On success
// aNum and aDen hold the two integers, and the work types their word lengths; else they are left alone.
bool fxpCanComputeNetSlopeViaRationalApprox(const fxpBlockProperties& aProps, const fxpDataTypeProp& aY,
                                            const fxpDataTypeProp& aU, fxpDataTypeProp& aNumType, double& aNum,
                                            fxpDataTypeProp& aDenType, double& aDen, int aMaxTerms);
