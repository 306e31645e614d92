#include "voxr/factory/fixptconstructionfacade.hpp"

#include "voxr/base/ctx.hpp"

namespace CG {

FXP::TargetProperties FixptConstructionFacade::targetProperties(const CG_Ctx* aCtx) {
    FXP::TargetProperties t;
    if (!aCtx)
        return t;
    const MicroIntegerWordLengths& w = aCtx->getCurrentHWWordLengths().lengths();
    t.setBitsPerChar(w.bitsPerChar());
    t.setBitsPerShort(w.bitsPerShort());
    t.setBitsPerInt(w.bitsPerInt());
    t.setBitsPerLong(w.bitsPerLong());
    t.setBitsPerLongLong(w.bitsPerLongLong());
    return t;
}

void FixptConstructionFacade::initializeFixptBlockProperties(fxpBlockProperties* aBlock, const char* aBlockPath,
                                                             const CG_Ctx* aCtx) {
    if (!aBlock)
        return;
    aBlock->setBlockName(aBlockPath ? aBlockPath : "");
    aBlock->setOwnTargetProperties(targetProperties(aCtx));
}

} // namespace CG
