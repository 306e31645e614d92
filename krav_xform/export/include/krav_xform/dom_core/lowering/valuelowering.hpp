#pragma once
// CG::ValueLowering: fills a value of a lowered type from a value of the type it came from. The base
// walks matrices, structs, complex numbers, pointers and enumeration values element by element; a
// subclass decides the leaves its type lowering changed through lowerCustom, which is asked first at
// every level.

#include "voxr/const/value.hpp"

namespace CG {

class ValueLowering {
  public:
    virtual ~ValueLowering() = default;
    // aDst is a value of the lowered type of aSrc's type, made empty by the value factory.
    virtual void lower(const Value* aSrc, Value* aDst);

  protected:
    // True when the subclass filled aDst itself; false for every pair it does not handle.
    virtual bool lowerCustom(const Value* aSrc, Value* aDst) = 0;
    // Matrices, structs, complex numbers and pointers of the same kind on both sides, element by element;
    // false for any other pair.
    bool lowerStructural(const Value* aSrc, Value* aDst);
    void lowerMatrix(const StaticMatrixValue* aSrc, StaticMatrixValue* aDst);
    void lowerStruct(const StructValue* aSrc, StructValue* aDst);
    void lowerComplex(const ComplexValue* aSrc, ComplexValue* aDst);
    void lowerPointer(const PointerValue* aSrc, PointerValue* aDst);
};

// Numbers converted to the narrower numeric types of the type shrinking.
class ShrinkValueLowering : public ValueLowering {
  protected:
    bool lowerCustom(const Value* aSrc, Value* aDst) override;
};

} // namespace CG
