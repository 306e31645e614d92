#pragma once
// Verification checks over whole matrices become checks over one element. A check of the
// auto-verifier kind with sub-kind 7 or 8 holds an element-wise arithmetic tree over matrix operands;
// every matrix operand becomes its element at a free index variable: a local that nothing assigns,
// whose admissible values a design-range check states at its first use. A verifier that takes the free
// variable as any value of its range so checks every element. Operands over the same index range share
// one variable within a function. A check with an operand that cannot be lowered stays as it was.

#include <string>

#include "krav_xform/xform/transform.hpp"

namespace CG::transform {

class LowerMatrixRangeCheckInstrumentation : public ::CG::FcnTransform {
  public:
    // Index ranges of fewer than aMinRangeLength elements are not lowered.
    explicit LowerMatrixRangeCheckInstrumentation(unsigned aMinRangeLength) : fMinRangeLength(aMinRangeLength) {}
    std::string name() const override { return "KPVCGMatrixRangeCheckLowering"; }
    unsigned minRangeLength() const { return fMinRangeLength; }

  protected:
    void processFcn(Fcn* aFcn) const override;

  private:
    unsigned fMinRangeLength;
};

} // namespace CG::transform
