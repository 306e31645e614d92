#pragma once
// The analysis manager of krav-opt's pass runs: registered in the context for the run, as the
// transform scheduler does, so that a pass gets the analyses an earlier pass left of the same function
// while its graph's modification count allows. The passes run one after the other over the whole scope,
// so the manager keeps each function's results while the pass goes on to the next function.

#include <cstddef>

#include "krav_xform/dom_core/analysis/analysismanager.hpp"
#include "krav_xform/dom_core/service/service.hpp"

namespace kravopt {

class AnalysisService : public CG::Service {
  public:
    // Results of up to this many functions stay for the next pass; the others are built again.
    static constexpr std::size_t kKeptFcns = 1024;

    explicit AnalysisService(CG_Ctx* aCtx) : fManager(aCtx) { fManager.keepOtherFcns(kKeptFcns); }

    // A function pass makes its function current (a different one drops what was held); afterwards what
    // its edits made stale is released at once, while the IR it read is still there.
    void prepass(const CG::Fcn* aFcn, const CG::FcnTransform* aTransform) const override;
    void postpass(const CG::Fcn* aFcn, const CG::FcnTransform* aTransform) const override;
    // A scope pass may add, delete or edit any function: nothing is held across it.
    void prepass(const CG::Scope* aScope, const CG::ScopeTransform* aTransform) const override;
    void postpass(const CG::Scope* aScope, const CG::ScopeTransform* aTransform) const override;

    CG::analysis::AnalysisManager& manager() const { return fManager; }

  private:
    mutable CG::analysis::AnalysisManager fManager;
};

} // namespace kravopt
