#pragma once
// The transform bases: every pass derives from ScopeTransform (a pass over a scope) or FcnTransform (a
// pass over one function at a time).
//
// apply is the one place where a pass meets its service: the service becomes the pass's current service,
// shouldApplyTransform is asked, and only its answer 0 lets prepass, the pass and postpass run; the
// previous current service comes back afterwards. A pass that runs other passes inside its own run
// applies them under getCurrentService(), so they pass through the same hooks.

#include <string>
#include <vector>

#include "krav_xform/dom_core/service/service.hpp"
#include "voxr/base/values.hpp"
#include "voxr/cfg/op.hpp"
#include "voxr/const/const.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"

namespace CG {

class InvariantSet;
class Expr;

// An operation code of the IR, as the expression passes name the operators they want to see.
using OP = CoreOp;

class ScopeTransform {
  public:
    enum TransformClientType { DefaultClient = 0, OtherClient = 1 };

    ScopeTransform() = default;
    ScopeTransform(const ScopeTransform&) = default;
    ScopeTransform& operator=(const ScopeTransform&) = default;

    virtual bool isRequiredTransform(TransformClientType aClient) const;
    virtual std::string name() const = 0;
    virtual ~ScopeTransform();
    // Invariants that must hold before and after the pass (the invariant checker asks); none here.
    virtual void updatePreconditions(InvariantSet& aSet) const;
    virtual void updatePostconditions(InvariantSet& aSet) const;

    // Runs the pass on aScope under aService (nothing for a null scope).
    void apply(Scope* aScope, const Service& aService) const;
    // Runs processScopeWithService on aRoot and every scope below it, root first, with no scope-level
    // hooks of its own.
    void applyToAll(Scope* aRoot, const Service& aService) const;

  protected:
    virtual void processScope(Scope* aScope) const = 0;
    // A pass that needs the service overrides this one instead of processScope.
    virtual void processScopeWithService(Scope* aScope, const Service& aService) const;

    // The service of the apply in progress. Outside an apply there is none: that is reported, and a
    // service that does nothing is returned.
    const Service& getCurrentService() const;
    void setCurrentServices(const Service* aService) const { fCurrentService = aService; }

  private:
    friend class FcnTransform;
    mutable const Service* fCurrentService = nullptr;
};

class FcnTransform : public ScopeTransform {
  public:
    using ScopeTransform::apply;
    // Runs the pass on aFcn under aService. Nothing for a null function, nor for one without a
    // control-flow graph unless canOperateOnNullCfg(); then no hook is called either.
    void apply(Fcn* aFcn, const Service& aService) const;

  protected:
    // Not to be called: processScopeWithService is the implementation here.
    void processScope(Scope* aScope) const override;
    // Applies the pass to each function of the scope (not of nested scopes), each with its own hooks.
    void processScopeWithService(Scope* aScope, const Service& aService) const override;
    virtual void processFcn(Fcn* aFcn) const = 0;
    virtual bool canOperateOnNullCfg() const;
};

// A pass that rewrites single expressions: for each expression of a function's graph whose operator
// it supports and that it matches, processExpr gives the replacement (null or the expression itself for
// none), which takes the expression's place.
class ExprTransform : public FcnTransform {
  public:
    // Walks a copy of the supported operators.
    class SupportOpIterator : public Iterator<OP> {
      public:
        explicit SupportOpIterator(std::vector<OP> aOps) : fOps(std::move(aOps)) {}
        OP current() const override { return fOps[fPosition]; }
        bool hasCurrent() const override { return fPosition < fOps.size(); }
        void advance() override {
            if (fPosition < fOps.size())
                ++fPosition;
        }

      private:
        std::vector<OP> fOps;
        std::size_t fPosition = 0;
    };

    using FcnTransform::apply;
    // Rewrites aExpr when its operator is supported and matches says yes.
    void apply(Expr* aExpr) const;
    bool isSupportedOp(OP aOp) const;
    SupportOpIterator getSupportedOpsIterator() const { return SupportOpIterator(getSupportedOps()); }

    // Whether the rewrite applies to aExpr; a pass may remember what it matched for processExpr.
    virtual bool matches(Expr* aExpr) const = 0;
    virtual Expr* processExpr(Expr* aExpr) const = 0;
    virtual std::vector<OP> getSupportedOps() const = 0;

  protected:
    // Every expression of the graph, statements in graph order and each statement's operands in
    // post-order (operands before their user); the graph is compacted afterwards. Requires the core,
    // unchained form.
    void processFcn(Fcn* aFcn) const override;
    bool canOperateOnNullCfg() const override;
};

// Calls aVisit(fcn) for each function of aScope in symbol-list order. The successor is taken before a
// function is handed out, so the visit may remove the function it is given. Nested scopes are not
// visited.
template <class F> void forEachFcnOfScope(Scope* aScope, F&& aVisit);

} // namespace CG

template <class F> void CG::forEachFcnOfScope(Scope* aScope, F&& aVisit) {
    if (!aScope)
        return;
    for (Symbol* sym = aScope->head(); sym;) {
        Symbol* next = sym->next();
        if (sym->id() == CG_CONST && cg_const_is_function(sym))
            aVisit(static_cast<Fcn*>(sym));
        sym = next;
    }
}
