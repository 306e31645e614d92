#pragma once
// The common type in which a relational operator compares two fixed-point operands of different types.

#include "fxp/datatypeprop.hpp"
#include "fxp/mathcontrol.hpp"

// How the common type is chosen.
class OvercoatOptions {
  public:
    OvercoatOptions() = default;
    // Never narrower than the target's int.
    void setMinSizeIsInt(bool aOn) { fMinSizeIsInt = aOn; }
    bool minSizeIsInt() const { return fMinSizeIsInt; }
    // Round the word length up to a built-in integer of the target; fails when none holds it.
    void setShrinkSizeToHW(bool aOn) { fShrinkSizeToHW = aOn; }
    bool shrinkSizeToHW() const { return fShrinkSizeToHW; }

  private:
    bool fMinSizeIsInt = false;
    bool fShrinkSizeToHW = false;
};

// Writes into aResult a type that represents every value of aA and of aB exactly, and leaves *aError
// at 0; on failure sets *aError nonzero and leaves aResult as it was. Floating operands give a floating
// type (double when either is double). Fixed-point operands must share slope adjustment and bias: the
// common type has the finer binary point, is signed when either is, and is wide enough for both. The
// target's sizes come from the block's client properties (the default target without them).
void fxpSelectRelopDataType(fxpBlockProperties* aBlock, fxpDataTypeProp* aResult, const fxpDataTypeProp* aA,
                            const fxpDataTypeProp* aB, const OvercoatOptions* aOptions, int* aError);
