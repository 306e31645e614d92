#pragma once
// The analysis manager of krav-opt's pass runs: registered in the context for the run, as the
// transform scheduler does, so that a pass gets the analyses an earlier pass left of the same function
// while its graph's modification count allows. As in the scheduler, the manager holds the results of one
// function: a pass that goes on to the next function drops them, so they are reused between passes on a
// scope of one function.

#include "krav_xform/dom_core/analysis/analysismanager.hpp"
#include "krav_xform/dom_core/service/service.hpp"

namespace kravopt {

class AnalysisService : public CG::Service {
  public:
    // The manager takes the chains a pass hands over: every pass of the scope as a whole drops them first.
    explicit AnalysisService(CG_Ctx* aCtx);

    // A function pass makes its function current (a different one drops what was held); afterwards what
    // its edits made stale is released at once, while the IR it read is still there.
    void prepass(const CG::Fcn* aFcn, const CG::FcnTransform* aTransform) const override;
    void postpass(const CG::Fcn* aFcn, const CG::FcnTransform* aTransform) const override;
    // A scope pass may add, delete or edit any function: nothing is held across it but what it handed
    // over itself.
    void prepass(const CG::Scope* aScope, const CG::ScopeTransform* aTransform) const override;
    void postpass(const CG::Scope* aScope, const CG::ScopeTransform* aTransform) const override;

    CG::analysis::AnalysisManager& manager() const { return fManager; }

  private:
    mutable CG::analysis::AnalysisManager fManager;
};

} // namespace kravopt
