#pragma once
// The three simple reuse policies; they choose only among the candidates (Equal keeps an index of
// them by their inputs).

#include <cstdint>
#include <unordered_map>
#include <vector>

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
    void instanceRemoved(Instance* aIns) override;
    Instance* selectInstance(CG::IdSet<Instance*>* aCandidates, Env* aEnv, CG::Fcn* aFcn,
                             CG::AbstractCallExpr* aCall) override;

  private:
    // Instances are found by a hash of their inputs when every input is a plain number (an equal
    // environment hashes alike); the others are compared one by one. A function's instances multiply
    // with the call contexts, so a search through all of them at every call site grows with their
    // square.
    struct Place {
        std::uint64_t fKey;
        bool fHashed;
    };
    void catchUp();
    void unlink(Instance* aIns, const Place& aPlace);
    std::size_t fLogSeen = 0;
    std::unordered_map<std::uint64_t, std::vector<Instance*>> fByInputs;
    std::unordered_map<CG::Fcn*, std::vector<Instance*>> fOthers;
    std::unordered_map<Instance*, Place> fPlaces;
};

class ReusePolicyContain : public ReusePolicy {
  public:
    Instance* selectInstance(CG::IdSet<Instance*>* aCandidates, Env* aEnv, CG::Fcn* aFcn,
                             CG::AbstractCallExpr* aCall) override;
};

} // namespace CG::analysis::range
