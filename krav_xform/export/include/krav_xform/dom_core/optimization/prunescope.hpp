#pragma once
// Scope pruning: the symbols of a scope tree that nothing live refers to, directly or through other
// symbols, are handed to a control, which decides what is a root, what may go and what going means.
// The standard control moves each pruned symbol into a junk scope of its own and destroys it at the end.

#include <string>

#include "krav_xform/xform/transform.hpp"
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

// The control for the C target: the canonical constants of a lowered sized enumeration are held back
// until the end of the run and pruned only when their enumeration's storage type is pruned too, since
// the type's declaration in C writes them.
class DomCPruneScopeControl : public PruneScopeControl {
  public:
    DomCPruneScopeControl(CG_Ctx* aCtx, bool aPruneVars);
    DomCPruneScopeControl(const DomCPruneScopeControl&) = delete;
    DomCPruneScopeControl& operator=(const DomCPruneScopeControl&) = delete;
    ~DomCPruneScopeControl() override;
    bool isRoot(Symbol* aSym) override;
    bool mayBePruned(Symbol* aSym) override;
    void pruneUnusedSymbol(Symbol* aSym) override;
    void finalize() override;

  private:
    struct Impl;
    Impl* fImpl;
};

// One run with aControl (not deleted); the number of symbols pruned.
int pruneScope(PruneScopeControl* aControl, Scope* aScope);
// One run with a standard control on aScope's context.
int pruneScope(Scope* aScope, bool aPruneVars);
// Types only (functions that are exported or intrinsic, and symbols of a root scope, are roots).
int pruneOnlyTypes(Scope* aScope);
// The unused types of aScope, as lowerings call it after replacing types.
int pruneScopeTypes(Scope* aScope);

namespace transform {

// Scope pruning as a pass: with a control given (the caller keeps it), a run with that control; else a
// run with a standard control that prunes variables too when aPruneVars is set.
class PruneScope : public ::CG::ScopeTransform {
  public:
    explicit PruneScope(PruneScopeControl* aControl) : fControl(aControl) {}
    explicit PruneScope(bool aPruneVars = false) : fPruneVars(aPruneVars) {}
    std::string name() const override { return "PruneScope"; }
    // The count of the last run.
    int numberOfPrunedSymbols() const { return fCount; }

  protected:
    void processScope(Scope* aScope) const override;

  private:
    PruneScopeControl* fControl = nullptr;
    bool fPruneVars = false;
    mutable int fCount = 0;
};

} // namespace transform

} // namespace CG
