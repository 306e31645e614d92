#pragma once
// Complex numbers to their low-level form: a complex type becomes the IR library's struct of a real and
// an imaginary member (the base's qualifiers move onto the struct), and a complex value fills that
// struct's fields 0 and 1. Whatever contains complex types is rebuilt around them.

#include "krav_xform/dom_core/lowering/typelowering.hpp"
#include "krav_xform/dom_core/lowering/valuelowering.hpp"

namespace CG {

class ComplexTypeLowering : public TypeLowering {
  public:
    explicit ComplexTypeLowering(CG_Ctx* aCtx);
    ~ComplexTypeLowering() override = default;

  protected:
    TypeBuilder* lowerPrimitive(Type* aType) override;
    // A complex type already in its low-level form.
    virtual bool isLowered(Type* aType);
};

class ComplexValueLowering : public ValueLowering {
  public:
    ComplexValueLowering() = default;
    ComplexValueLowering(const ComplexValueLowering&) = default;
    ComplexValueLowering& operator=(const ComplexValueLowering&) = default;
    ~ComplexValueLowering() override = default;

  protected:
    bool lowerCustom(const Value* aSrc, Value* aDst) override;
};

} // namespace CG
