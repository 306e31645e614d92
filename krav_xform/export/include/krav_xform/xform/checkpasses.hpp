#pragma once
// Small passes over checks, assertions and constants that do their work themselves.
//
// ConvertDesignRangeCheck  every design-range check of a function is kept as an effect of its own and
//                          lets its value through (pass-through tag); nothing else changes.
// RemoveOqAssert           each call of "oqAssert" gives way to its first argument; a call without one
//                          goes with its statement.
// RemoveInferredConsts     constants of the inferred type become double constants, found again in the
//                          constant table under their new type.

#include <string>

#include "krav_xform/xform/transform.hpp"

namespace CG::transform {

class ConvertDesignRangeCheck : public ::CG::FcnTransform {
  public:
    std::string name() const override { return "ConvertDesignRangeCheck"; }

  protected:
    void processFcn(Fcn* aFcn) const override;
};

class RemoveOqAssert : public ::CG::FcnTransform {
  public:
    std::string name() const override { return "RemoveOqAssert"; }

  protected:
    void processFcn(Fcn* aFcn) const override;
};

// The constants of the scope tree: those its scopes list and those its functions' bodies use.
class RemoveInferredConsts : public ::CG::ScopeTransform {
  public:
    std::string name() const override { return "RemoveInferredConsts"; }

  protected:
    void processScope(Scope* aScope) const override;
};

} // namespace CG::transform
