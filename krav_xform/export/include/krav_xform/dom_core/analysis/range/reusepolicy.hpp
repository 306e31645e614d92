#pragma once
// The three simple reuse policies; they choose only among the candidates and keep no state.

#include "krav_xform/analysis/range/reusepolicy.hpp"

namespace CG::analysis::range {

class ReusePolicyAlways : public ReusePolicy {
  public:
    // One instance takes every caller's inputs: a call fed by an earlier call's output (w(w(0)))
    // grows them each round, so they widen after a few updates, or the analysis never ends.
    bool allowWidening(Instance*) override { return true; }
    Instance* selectInstance(CG::IdSet<Instance*>* aCandidates, Env* aEnv, CG::Fcn* aFcn,
                             CG::AbstractCallExpr* aCall) override;
};

class ReusePolicyEqual : public ReusePolicy {
  public:
    Instance* selectInstance(CG::IdSet<Instance*>* aCandidates, Env* aEnv, CG::Fcn* aFcn,
                             CG::AbstractCallExpr* aCall) override;
};

class ReusePolicyContain : public ReusePolicy {
  public:
    Instance* selectInstance(CG::IdSet<Instance*>* aCandidates, Env* aEnv, CG::Fcn* aFcn,
                             CG::AbstractCallExpr* aCall) override;
};

} // namespace CG::analysis::range
