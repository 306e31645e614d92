#pragma once
// Bit operations C has no operator for. LowerBitOpsForC rewrites slices, concatenations, rotations and
// reductions into shifts, masks, bitwise logic and comparisons of integers, in every function a
// predicate selects; LowerBitOpsForHDL keeps them (hardware code prints them as they are) but folds a
// slice of a constant at constant indices into a constant.

#include <string>

#include "krav_xform/xform/passpredicates.hpp"
#include "krav_xform/xform/transform.hpp"

namespace CG {

class Scope;
class Fcn;

namespace transform {

class LowerBitOpsForC : public ::CG::ScopeTransform {
  public:
    LowerBitOpsForC() : fPredicate(&NeedsBitOpsLowered::shared()) {}
    // aPredicate must outlive the transform.
    explicit LowerBitOpsForC(const NeedsBitOpsLowered& aPredicate) : fPredicate(&aPredicate) {}
    LowerBitOpsForC(const LowerBitOpsForC&) = default;
    LowerBitOpsForC& operator=(const LowerBitOpsForC&) = delete;
    bool isRequiredTransform(TransformClientType) const override { return true; }
    std::string name() const override { return "LowerBitOpsForC"; }

  protected:
    void processScope(Scope* aScope) const override;

  private:
    const NeedsBitOpsLowered* fPredicate;
};

class LowerBitOpsForHDL : public ::CG::ScopeTransform {
  public:
    LowerBitOpsForHDL() = default;
    bool isRequiredTransform(TransformClientType) const override { return true; }
    std::string name() const override { return "LowerBitOpsForHDL"; }

  protected:
    void processScope(Scope* aScope) const override;
};

} // namespace transform

void cg_lower_bit_ops_for_c_scope(Scope* aScope, const transform::NeedsBitOpsLowered& aPredicate);
void cg_lower_bit_ops_for_hdl_scope(Scope* aScope);

} // namespace CG
