#pragma once
// ExecTimeProfiling: brackets call statements with timing probes. Every expression statement holding a
// call the predicate accepts gets a call of the start function with the call's section identifier just
// before it and a call of the end function with the same identifier just after it. The predicate also
// names the two functions; their prototypes (one unsigned 32-bit input, no output) are declared in the
// function's scope. Shared functions are left alone.

#include <cstdint>
#include <string>

#include "krav_xform/xform/passpredicates.hpp"
#include "krav_xform/xform/transform.hpp"

namespace CG::transform {

class ExecTimeProfiling : public ::CG::FcnTransform {
  public:
    using Predicate = ExecTimeProfilingPredicate;

    ExecTimeProfiling() : fPredicate(&Predicate::shared()) {}
    // Keeps the address: aPredicate must outlive the pass.
    explicit ExecTimeProfiling(const Predicate& aPredicate) : fPredicate(&aPredicate) {}
    ExecTimeProfiling(const ExecTimeProfiling&) = default;

    std::string name() const override { return "ExecTimeProfiling"; }
    const Predicate& predicate() const { return *fPredicate; }

  protected:
    void processFcn(Fcn* aFcn) const override;

  private:
    const Predicate* fPredicate;
};

} // namespace CG::transform
