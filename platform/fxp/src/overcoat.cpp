#include "fxp/overcoat.hpp"

#include <algorithm>

#include "fxp/datatype.hpp"

void fxpSelectRelopDataType(fxpBlockProperties* aBlock, fxpDataTypeProp* aResult, const fxpDataTypeProp* aA,
                            const fxpDataTypeProp* aB, const OvercoatOptions* aOptions, int* aError) {
    if (!aError)
        return;
    if (!aResult || !aA || !aB || !aOptions) {
        *aError = 1;
        return;
    }
    fxpDataTypeProp a = *aA;
    fxpDataTypeProp b = *aB;
    a.changeIfBooleanToUint8();
    b.changeIfBooleanToUint8();

    if (a.isFloat() || b.isFloat()) {
        const bool anyDouble = a.getMode() == FXP_DT_DOUBLE || b.getMode() == FXP_DT_DOUBLE;
        *aResult = anyDouble ? fxpDataTypeProp::doubleDataType() : fxpDataTypeProp::singleDataType();
        return;
    }
    // One binary-point scale cannot cover two different slopes or biases exactly.
    if (a.getSlopeAdjustmentFactor() != b.getSlopeAdjustmentFactor() || a.getBias() != b.getBias() ||
        a.getWordLength() <= 0 || b.getWordLength() <= 0) {
        *aError = 1;
        return;
    }

    const bool isSigned = a.isSigned() || b.isSigned();
    const long long exponent = std::min(a.getFixedExponent(), b.getFixedExponent());
    auto bitsFor = [&](const fxpDataTypeProp& x) {
        return static_cast<long long>(x.getWordLength()) + (x.getFixedExponent() - exponent) +
               (isSigned && !x.isSigned() ? 1 : 0);
    };
    long long wordLength = std::max(bitsFor(a), bitsFor(b));

    const FXP::TargetProperties fallbackTarget;
    const FXP::TargetProperties* target = aBlock ? aBlock->getFxpClientPropBase() : nullptr;
    if (!target)
        target = &fallbackTarget;
    const HWIntegerWordLengths hw = target->hwWordLengths();
    if (aOptions->minSizeIsInt())
        wordLength = std::max<long long>(wordLength, hw.getBitsPerNominalInteger());
    if (aOptions->shrinkSizeToHW()) {
        if (wordLength > hw.getBitsPerLargestInteger()) {
            *aError = 1;
            return;
        }
        wordLength = hw.getContainerWordLength(static_cast<int>(wordLength), HW_CONTAINER_SINGLE_WORD);
    }
    if (wordLength > FXP::kMaxWordLength) {
        *aError = 1;
        return;
    }

    fxpDataTypeProp r(isSigned, static_cast<int>(wordLength), a.getSlopeAdjustmentFactor(),
                      static_cast<int>(exponent), a.getBias());
    if (a.isScaledDouble() || b.isScaledDouble())
        r.setMode(FXP_DT_SCALED_DOUBLE);
    *aResult = r;
}
