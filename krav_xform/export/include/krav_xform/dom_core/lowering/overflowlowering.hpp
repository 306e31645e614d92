#pragma once
// Overflow lowering: operations the front end flagged for run-time overflow or division-by-zero checks
// (Node::kOverflowCheck, Node::kDivByZeroCheck) become calls of small generated utilities that perform
// the operation and execute the IR's overflow or division-by-zero statement when the result is wrong.
// A utility is made once per operation, types and mode, named from them, and found again by name in
// the utility scope (across functions and runs). A width analysis first drops the overflow flag of
// operations that cannot overflow.

#include <string>

#include "krav_xform/xform/transform.hpp"
#include "voxr/base/ptrset.hpp"

namespace CG {

class Scope;

namespace transform {

class OverflowLowering : public ::CG::ScopeTransform {
  public:
    // aUtilityScope: where utilities are looked up and made; aPrefix, aSuffix: the first and last
    // parts of their names (null: empty); aDropOverflowChecks: overflow flags are removed instead of
    // lowered (division-by-zero checks are still lowered).
    OverflowLowering(Scope* aUtilityScope, const char* aPrefix, const char* aSuffix, bool aDropOverflowChecks)
        : fUtilityScope(aUtilityScope), fPrefix(aPrefix), fSuffix(aSuffix), fDropOverflowChecks(aDropOverflowChecks) {}
    std::string name() const override { return "OverflowLowering"; }
    // The utilities the last run created, in creation order (null before the first run).
    PtrBag_struct* getGeneratedFunctions() const { return fGenerated; }
    static bool isOverflowNodedef(unsigned aOp);

  protected:
    void processScope(Scope* aScope) const override;

  private:
    Scope* fUtilityScope;
    const char* fPrefix;
    const char* fSuffix;
    bool fDropOverflowChecks;
    mutable PtrBag_struct* fGenerated = nullptr;
};

} // namespace transform

bool cg_ov_is_overflow_nodedef(unsigned aOp);
// A null utility scope makes the utilities in aScope. Returns the bag of created utilities (in aScope's
// pool).
PtrBag_struct* cg_ov_lower_scope_core(Scope* aScope, Scope* aUtilityScope, const char* aPrefix,
                                      const char* aSuffix, bool aDropOverflowChecks);

} // namespace CG
