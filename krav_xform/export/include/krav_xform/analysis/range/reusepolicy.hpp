#pragma once
// Reuse policies of the whole-program range analysis: when a call site is reached, the policy says
// which existing instance of the callee may serve it, or none (a new instance is analysed for the
// call's argument ranges). The analysis owns the policy handed to it; ReusePolicyFactory builds every
// policy in the pool the analysis uses.
//
//   Always   one instance per function for all its callers
//   Equal    one instance per distinct set of argument ranges
//   Contain  any instance whose argument ranges include the call's
//   UB       separate instances only for calls whose results set sizes of dynamic matrices, up to a
//            limit per function; every other call of a function shares one instance

#include "voxr/util_prim/array/array.hpp"
#include "voxr/util_prim/map/set.hpp"

struct MemPool;

namespace CG {
class Const;
class Fcn;
class AbstractCallExpr;
} // namespace CG

namespace CG::analysis::range {

class Env;
class GlobalAnalysisImpl;
class Instance;

class ReusePolicy {
  public:
    ReusePolicy() = default;
    ReusePolicy(const ReusePolicy&) = delete;
    ReusePolicy& operator=(const ReusePolicy&) = delete;
    virtual ~ReusePolicy() = default;

    virtual void setGlobalAnalysis(GlobalAnalysisImpl* aGlobalAnalysis) { fGlobalAnalysis = aGlobalAnalysis; }
    // aCall is null for an entry instance.
    virtual void instanceCreated(CG::Fcn*, CG::AbstractCallExpr*, Instance*) {}
    virtual void instanceRemoved(Instance*) {}
    // Whether merging a call's ranges into a reused instance may widen them.
    virtual bool allowWidening(Instance*) { return false; }
    // Whether the other callers of a re-analysed instance hear that its outputs changed.
    virtual bool propagateOutputs(Instance*) { return true; }
    // Chooses among the function's live instances (a non-empty set); null for none.
    virtual Instance* selectInstance(CG::IdSet<Instance*>* aCandidates, Env* aEnv, CG::Fcn* aFcn,
                                     CG::AbstractCallExpr* aCall) = 0;

    // The instance in progress for a recursive call, else selectInstance over the function's live
    // instances, else null.
    Instance* findInstance(CG::Fcn* aFcn, Env* aEnv, CG::AbstractCallExpr* aCall);

  protected:
    GlobalAnalysisImpl* fGlobalAnalysis = nullptr;
};

class ReusePolicyFactory {
  public:
    static ReusePolicy* reusePolicyAlways(MemPool* aPool);
    static ReusePolicy* reusePolicyEqual(MemPool* aPool);
    static ReusePolicy* reusePolicyContain(MemPool* aPool);
    // aFunctions: the program's functions, callers before callees (CallGraph::topological); not
    // owned, kept for the analysis. aInstanceLimit 0 allows one instance per function; otherwise it is
    // the least per-function limit.
    static ReusePolicy* reusePolicyUB(MemPool* aPool, CG::Array<CG::Const*>* aFunctions, unsigned int aInstanceLimit);
};

} // namespace CG::analysis::range
