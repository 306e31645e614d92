#pragma once
// Fixed-point and integer types to the integer containers that store them; every struct is rebuilt with
// its fields lowered.

#include "krav_xform/dom_core/lowering/typelowering.hpp"

namespace CG {

enum fxpTypeLoweringLimitation {
    FXP_LOWER_ALL_TYPES = 0,
    // Containers wider than 128 bits are left as they are.
    FXP_LOWER_UP_TO_128_BITS = 1,
};

class FixptTypeLowering : public TypeLowering {
  public:
    FixptTypeLowering(CG_Ctx* aCtx, MemPool* aPool, fxpTypeLoweringLimitation aLimitation);
    ~FixptTypeLowering() override = default;

  protected:
    TypeBuilder* lowerPrimitive(Type* aType) override;

  private:
    bool fitsLimitation(const Type* aContainer) const;
    fxpTypeLoweringLimitation fLimitation;
};

} // namespace CG
