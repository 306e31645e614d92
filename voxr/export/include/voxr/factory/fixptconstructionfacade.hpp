#pragma once
// What the fixed-point library needs to know of a context when it is asked to choose types.

#include "fxp/mathcontrol.hpp"

struct CG_Ctx;

namespace CG {

class FixptConstructionFacade {
  public:
    // The target's integer sizes as the fixed-point library describes them.
    static FXP::TargetProperties targetProperties(const CG_Ctx* aCtx);
    // Names the block aBlockPath (null counts as "") and gives it the context's target properties.
    static void initializeFixptBlockProperties(fxpBlockProperties* aBlock, const char* aBlockPath,
                                               const CG_Ctx* aCtx);
};

} // namespace CG
