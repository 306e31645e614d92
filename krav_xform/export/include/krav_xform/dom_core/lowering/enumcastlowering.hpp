#pragma once
// Saturating casts into enumerations. The target set of such a cast is a list of member values, not an
// interval, so LowerEnumCasts routes the operand through one generated function per enumeration,
// "safe_cast_to_<name>", which returns its argument when it is a member value and the default member's
// value otherwise; the non-member path can carry an unsafe-enumeration marker that EnumCheckLowering
// (enumchecklowering.hpp) later removes or turns into a check.

#include <string>

#include "krav_xform/xform/transform.hpp"
#include "voxr/base/ptrset.hpp"

namespace CG {

class Scope;

namespace transform {

class LowerEnumCasts : public ::CG::ScopeTransform {
  public:
    // aSkipUnsafeMark true: the generated functions carry no marker on their non-member path.
    explicit LowerEnumCasts(bool aSkipUnsafeMark) : fSkipUnsafeMark(aSkipUnsafeMark) {}
    bool isRequiredTransform(TransformClientType) const override { return true; }
    std::string name() const override { return "LowerEnumCasts"; }
    // The functions the last run generated, one per enumeration (null before the first run).
    PtrBag_struct* collectGenFcns() const { return fGenFcns; }

  protected:
    void processScope(Scope* aScope) const override;

  private:
    bool fSkipUnsafeMark;
    mutable PtrBag_struct* fGenFcns = nullptr;
};

} // namespace transform

// The bag (in aScope's pool) of the functions generated for aScope.
PtrBag_struct* cg_lower_enum_casts_scope(Scope* aScope, bool aSkipUnsafeMark);

} // namespace CG
