#pragma once

#include "fxp/hwwordlengths.hpp"
#include "fxp/mathmode.hpp"

#include <cstdint>
#include <string>

namespace FXP {

// Facts of the target that change results: the integer word lengths and how a signed integer division
// rounds (0 unknown, 1 toward zero, 2 floor), which is what "simplest" rounding means for a division.
class TargetProperties {
  public:
    TargetProperties() = default;

    int bitsPerChar() const { return fBitsPerChar; }
    int bitsPerShort() const { return fBitsPerShort; }
    int bitsPerInt() const { return fBitsPerInt; }
    int bitsPerLong() const { return fBitsPerLong; }
    int bitsPerLongLong() const { return fBitsPerLongLong; }
    int signedDivRounding() const { return fSignedDivRounding; }
    bool shiftRightIsArithmetic() const { return fShiftRightIsArithmetic; }

    void setBitsPerChar(int aBits) { fBitsPerChar = aBits; }
    void setBitsPerShort(int aBits) { fBitsPerShort = aBits; }
    void setBitsPerInt(int aBits) { fBitsPerInt = aBits; }
    void setBitsPerLong(int aBits) { fBitsPerLong = aBits; }
    void setBitsPerLongLong(int aBits) { fBitsPerLongLong = aBits; }
    void setSignedDivRounding(int aRounding) { fSignedDivRounding = aRounding; }
    void setShiftRightIsArithmetic(bool aArithmetic) { fShiftRightIsArithmetic = aArithmetic; }

    HWIntegerWordLengths hwWordLengths() const {
        return HWIntegerWordLengths(MicroIntegerWordLengths(fBitsPerChar, fBitsPerShort, fBitsPerInt,
                                                            fBitsPerLong, fBitsPerLongLong));
    }

    // Floor when the target's signed division floors, otherwise toward zero.
    fxpModeRounding_tag resolveSimplestForDivision() const;

    bool operator==(const TargetProperties& aOther) const = default;

  private:
    int fBitsPerChar = 8;
    int fBitsPerShort = 16;
    int fBitsPerInt = 32;
    int fBitsPerLong = 32;
    int fBitsPerLongLong = 64;
    int fSignedDivRounding = 1;
    bool fShiftRightIsArithmetic = true;
};

// Counts of the events of a math control since its logs were last cleared.
struct MathEvents {
    std::uint64_t fOverflows = 0;
    std::uint64_t fSaturations = 0;
    std::uint64_t fDivideByZeros = 0;

    bool any() const { return fOverflows != 0 || fSaturations != 0 || fDivideByZeros != 0; }
    bool operator==(const MathEvents& aOther) const = default;
};

// Told of each event as it happens, while the operation that caused it is still running, so that a
// logger can find out where it happened. The defaults ignore the event (the control has counted it);
// an override may throw, and the throw leaves the operation.
class MathLogger {
  public:
    virtual ~MathLogger();
    // A result did not fit its type and was wrapped.
    virtual void logOverflow();
    // A result did not fit its type and was saturated.
    virtual void logSaturation();
    // A fixed-point division by zero.
    virtual void logDivideByZero();
};

} // namespace FXP

// The computation context of fixed-point decisions: the name of the block it serves, the client (the
// target properties the IR side hands in; none means the defaults), and the overflow log of the control
// it belongs to.
class fxpBlockProperties {
  public:
    fxpBlockProperties() = default;

    void setBlockName(const std::string& aName) { fBlockName = aName; }
    const std::string& blockName() const { return fBlockName; }
    void setFxpClientProp(const FXP::TargetProperties* aClient) { fClient = aClient; }
    // Keeps a copy of aTarget as the client properties (used when no client pointer is set).
    void setOwnTargetProperties(const FXP::TargetProperties& aTarget) {
        fOwnTarget = aTarget;
        fHasOwnTarget = true;
    }
    const FXP::TargetProperties* getFxpClientPropBase() const {
        return fClient ? fClient : (fHasOwnTarget ? &fOwnTarget : nullptr);
    }
    const FXP::TargetProperties* getFxpCoreClientInterface() const { return getFxpClientPropBase(); }
    void fxpBlockProp_SetSlopeDivCheck(const char* aRuleName, int aLevel);
    const std::string& slopeDivCheckRule() const { return fSlopeDivCheckRule; }
    int slopeDivCheckLevel() const { return fSlopeDivCheckLevel; }

    FXP::MathEvents& events() { return fEvents; }
    const FXP::MathEvents& events() const { return fEvents; }
    // Number of overflow and saturation events logged and not yet cleared.
    std::uint64_t FixPt_ReportOverflow() const { return fEvents.fOverflows + fEvents.fSaturations; }

  private:
    std::string fBlockName;
    const FXP::TargetProperties* fClient = nullptr;
    FXP::TargetProperties fOwnTarget;
    bool fHasOwnTarget = false;
    std::string fSlopeDivCheckRule;
    int fSlopeDivCheckLevel = 0;
    FXP::MathEvents fEvents;
};

namespace FXP {

// The context of value operations that log: target properties, the current math mode and the logger.
// One per interpreter machine. Copying copies the logger pointer; the logger stays owned by the caller.
class MathControl {
  public:
    MathControl() = default;
    MathControl(const TargetProperties& aTarget, const MathMode& aMode, MathLogger* aLogger = nullptr)
        : fTarget(aTarget), fMode(aMode), fLogger(aLogger) {}

    void setTargetProperties(const TargetProperties& aTarget) { fTarget = aTarget; }
    const TargetProperties& targetProperties() const { return fTarget; }
    void setMathLogger(MathLogger* aLogger) { fLogger = aLogger; }
    MathLogger* mathLogger() const { return fLogger; }
    void setMathMode(const MathMode& aMode) { fMode = aMode; }
    const MathMode& mathMode() const { return fMode; }

    fxpBlockProperties& blockProperties() { return fBlock; }
    const MathEvents& logs() const { return fBlock.events(); }
    void clearOverflowLogs() { fBlock.events() = MathEvents(); }
    // The events logged since the last clear or report; the logs are cleared. The logger has already
    // been told of each one as it happened.
    MathEvents reportMathEvents();

    // Called by the value operations: count the event, then tell the logger.
    void noteOverflow();
    void noteSaturation();
    void noteDivideByZero();

  private:
    TargetProperties fTarget;
    MathMode fMode;
    MathLogger* fLogger = nullptr;
    fxpBlockProperties fBlock;
};

} // namespace FXP
