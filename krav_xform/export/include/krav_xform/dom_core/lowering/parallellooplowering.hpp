#pragma once
// LowerParallelLoop ("ParallelLoopLowering"): turns every parallel loop of a scope into a plain counted
// loop inside literal text that carries the OpenMP directives and the C code around them: thread
// count, private and firstprivate lists, if clause, error capture, gather regions and the thread-local
// stack of generated code. A loop it may not lower (a use of a pointer to an exported type outside the
// allowed members) stops it with a CG::analysis::ParallelStatus of kind 8 before the scope changes.

#include <string>

#include "krav_xform/dom_core/lowering/runtimeapi.hpp"
#include "krav_xform/xform/transform.hpp"

namespace CG::transform {

class LowerParallelLoop : public ::CG::ScopeTransform {
  public:
    // aCheckExported: every use of a pointer to an exported type in a loop must be a member the loop
    // classifies; aUseSetjmp: errors are captured with setjmp instead of try/catch; aRegionEntry: the
    // parallel regions are entered through the run time, whose stack argument gives the thread-local
    // storage. aStackType is the type of the functions' run-time stack input (may be null); aNestLock,
    // when given, guards the gather regions of unordered loops.
    LowerParallelLoop(bool aCheckExported, bool aUseSetjmp, bool aRegionEntry, Type* aStackType, Var* aNestLock,
                      lowering::LibzubrtAPI& aZubrt, lowering::LibompAPI& aOmp)
        : fCheckExported(aCheckExported), fUseSetjmp(aUseSetjmp), fRegionEntry(aRegionEntry), fStackType(aStackType),
          fNestLock(aNestLock), fZubrt(aZubrt), fOmp(aOmp) {}
    std::string name() const override { return "ParallelLoopLowering"; }
    void processScope(Scope* aScope) const override;

  private:
    bool fCheckExported;
    bool fUseSetjmp;
    bool fRegionEntry;
    Type* fStackType;
    Var* fNestLock;
    lowering::LibzubrtAPI& fZubrt;
    lowering::LibompAPI& fOmp;
};

} // namespace CG::transform
