#include "fxp/netslope.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "fxp/datatype.hpp"
#include "fxp/exception.hpp"

namespace {

std::optional<FXP::DataType> checked(const fxpDataTypeProp& aProp) {
    try {
        return FXP::DataType(aProp);
    } catch (const FXP::Exception&) {
        return std::nullopt;
    }
}

// Bits a signed integer needs to hold aValue (>= 0).
int signedBits(double aValue) {
    int bits = 1;
    while (bits < 64 && std::ldexp(1.0, bits - 1) - 1.0 < aValue)
        ++bits;
    return bits;
}

} // namespace

bool fxpDataTypeSupersetsDataType(const fxpDataTypeProp& aSuper, const fxpDataTypeProp& aSub) {
    const auto sup = checked(aSuper), sub = checked(aSub);
    return sup && sub && FXP::DataType::fitsIn(*sub, *sup) == FXP::Bool3::True;
}

int fxpBestPrecisionExponent(double aValue, const fxpDataTypeProp& aType) {
    const double saf = aType.getSlopeAdjustmentFactor();
    const int wl = aType.getWordLength();
    if (aValue == 0.0 || !std::isfinite(aValue) || !(saf > 0.0) || wl < 1 || wl > 1024)
        return 0;
    const bool sgn = aType.isSigned();
    if (sgn && wl < 2)
        return 0;
    const double mag = std::fabs(aValue) / saf;
    // The largest stored magnitude: a negative value of a signed type may use the extra step.
    const int valueBits = sgn ? wl - 1 : wl;
    const double maxStored = std::ldexp(1.0, valueBits) - (sgn && aValue < 0 ? 0.0 : 1.0);
    // One below the exponent that puts the top bit in place: the most negative value may fit there.
    int e = std::ilogb(mag) - valueBits;
    // Rounding may carry the top bit over; the next exponent then holds it.
    while (std::nearbyint(std::ldexp(mag, -e)) > maxStored)
        ++e;
    return e;
}

fxpProdHardware fxpProdHardware::createMicroDevice(int aChar, int aShort, int aInt, int aLong) {
    fxpProdHardware hw;
    hw.fChar = aChar;
    hw.fShort = aShort;
    hw.fInt = aInt;
    hw.fLong = aLong;
    return hw;
}

FXP::TargetProperties fxpProdHardware::targetProperties() const {
    FXP::TargetProperties t;
    t.setBitsPerChar(fChar);
    t.setBitsPerShort(fShort);
    t.setBitsPerInt(fInt);
    t.setBitsPerLong(fLong);
    t.setBitsPerLongLong(fLong);
    // The targets' numbering: 1 towards zero, 2 floor, 0 not known.
    t.setSignedDivRounding(fDivRounding == 0 ? 1 : fDivRounding == 1 ? 2 : 0);
    return t;
}

bool fxpCanComputeNetSlopeViaRationalApprox(const fxpBlockProperties& aProps, const fxpDataTypeProp& aY,
                                            const fxpDataTypeProp& aU, fxpDataTypeProp& aNumType, double& aNum,
                                            fxpDataTypeProp& aDenType, double& aDen, int aMaxTerms) {
    if (aProps.slopeDivCheckLevel() <= 0 || aMaxTerms <= 0)
        return false;
    if (aY.getMode() != FXP_DT_FIXPT || aU.getMode() != FXP_DT_FIXPT || aY.getBias() != aU.getBias())
        return false;
    const auto y = checked(aY), u = checked(aU);
    if (!y || !u)
        return false;
    // Net slope = (Fu / Fy) * 2^(Eu - Ey); the power of two is a shift, the factor is what is left.
    int shift = 0;
    const double factor = std::frexp(u->slopeAdjustmentFactor() / y->slopeAdjustmentFactor(), &shift);
    if (factor == 0.5)
        return false; // a power of two
    const double x = 2.0 * factor; // in (1, 2)
    int numBits = aNumType.getWordLength(), denBits = aDenType.getWordLength();
    if (const FXP::TargetProperties* target = aProps.getFxpClientPropBase()) {
        const int largest = target->hwWordLengths().getBitsPerLargestInteger();
        numBits = std::min(numBits, largest);
        denBits = std::min(denBits, largest);
    }
    if (numBits < 2 || denBits < 2 || numBits > 63 || denBits > 63)
        return false;
    const double numMax = std::ldexp(1.0, numBits - 1) - 1.0, denMax = std::ldexp(1.0, denBits - 1) - 1.0;
    const double tolerance = x * std::ldexp(1.0, -y->wordLength());
    // Convergents h/k of the continued fraction of x.
    double h0 = 1, h1 = 0, k0 = 0, k1 = 1, rest = x;
    for (int term = 0; term < aMaxTerms; ++term) {
        const double a = std::floor(rest);
        const double h = a * h0 + h1, k = a * k0 + k1;
        if (h > numMax || k > denMax)
            return false;
        if (std::fabs(h / k - x) <= tolerance) {
            aNum = h;
            aDen = k;
            aNumType.setWordLength(signedBits(h));
            aDenType.setWordLength(signedBits(k));
            return true;
        }
        const double frac = rest - a;
        if (frac <= 0.0)
            return false;
        rest = 1.0 / frac;
        h1 = h0;
        h0 = h;
        k1 = k0;
        k0 = k;
    }
    return false;
}
