#include "fxp/mathcontrol.hpp"

namespace FXP {

fxpModeRounding_tag TargetProperties::resolveSimplestForDivision() const {
    return fSignedDivRounding == 2 ? FXP_ROUND_FLOOR : FXP_ROUND_ZERO;
}

MathLogger::~MathLogger() = default;
void MathLogger::logOverflow() {}
void MathLogger::logSaturation() {}
void MathLogger::logDivideByZero() {}

MathEvents MathControl::reportMathEvents() {
    const MathEvents events = fBlock.events();
    clearOverflowLogs();
    return events;
}

void MathControl::noteOverflow() {
    ++fBlock.events().fOverflows;
    if (fLogger != nullptr) {
        fLogger->logOverflow();
    }
}

void MathControl::noteSaturation() {
    ++fBlock.events().fSaturations;
    if (fLogger != nullptr) {
        fLogger->logSaturation();
    }
}

void MathControl::noteDivideByZero() {
    ++fBlock.events().fDivideByZeros;
    if (fLogger != nullptr) {
        fLogger->logDivideByZero();
    }
}

} // namespace FXP

void fxpBlockProperties::fxpBlockProp_SetSlopeDivCheck(const char* aRuleName, int aLevel) {
    fSlopeDivCheckRule = aRuleName != nullptr ? aRuleName : "";
    fSlopeDivCheckLevel = aLevel;
}
