#pragma once
// Scope pruning: the symbols of a scope tree that nothing live refers to, directly or through other
// symbols, are handed to a control, which decides what is a root, what may go and what going means.
// The standard control moves each pruned symbol into a junk scope of its own and destroys it at the end.

#include "voxr/base/ctx.hpp"

namespace CG {

class Scope;
class Symbol;

class PruneScopeControl {
  public:
    PruneScopeControl() = default;
    PruneScopeControl(const PruneScopeControl&) = default;
    PruneScopeControl& operator=(const PruneScopeControl&) = default;
    virtual bool isRoot(Symbol* aSym);
    virtual bool mayBePruned(Symbol* aSym);
    virtual void pruneUnusedSymbol(Symbol* aSym) = 0;
    // Called once at the end of every run, after the last pruneUnusedSymbol.
    virtual void finalize() = 0;
    virtual ~PruneScopeControl() = default;
};

class StdPruneScopeControl : public PruneScopeControl {
  public:
    StdPruneScopeControl(CG_Ctx* aCtx, bool aPruneVars) : fCtx(aCtx), fPruneVars(aPruneVars) {}
    // A copy starts without a junk scope of its own: pruned symbols belong to one control.
    StdPruneScopeControl(const StdPruneScopeControl& aOther)
        : PruneScopeControl(aOther), fCtx(aOther.fCtx), fPruneVars(aOther.fPruneVars) {}
    StdPruneScopeControl& operator=(const StdPruneScopeControl&) = delete;
    ~StdPruneScopeControl() override { cleanup(); }
    bool isRoot(Symbol* aSym) override;
    bool mayBePruned(Symbol* aSym) override;
    void pruneUnusedSymbol(Symbol* aSym) override;
    void finalize() override { cleanup(); }

  private:
    void cleanup();
    CG_Ctx* fCtx;
    Scope* fJunkScope = nullptr;
    bool fPruneVars;
};

// One run with aControl (not deleted); the number of symbols pruned.
int pruneScope(PruneScopeControl* aControl, Scope* aScope);
// One run with a standard control on aScope's context.
int pruneScope(Scope* aScope, bool aPruneVars);
// Types only (functions that are exported or intrinsic, and symbols of a root scope, are roots).
int pruneOnlyTypes(Scope* aScope);
// The unused types of aScope, as lowerings call it after replacing types.
int pruneScopeTypes(Scope* aScope);

} // namespace CG
