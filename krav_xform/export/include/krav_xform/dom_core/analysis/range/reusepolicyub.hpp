#pragma once
// The reuse policy for the lowering of unknown matrix upper bounds: separate instances only for calls
// whose results feed a size of a dynamic matrix (directly, or through the outputs of a caller that is
// itself analysed in such a context), up to a limit per function; every other call of a function
// shares one weak instance. Before the analysis two dependency finders classify every function and
// call site: what the sizes depend on, and what the outputs depend on.

#include "krav_xform/analysis/range/reusepolicy.hpp"
#include "voxr/util_prim/map/map.hpp"
#include "voxr/util_prim/map/set.hpp"

namespace CG::analysis::range {

class Env;
class RangeValue;

class ReusePolicyUB : public ReusePolicy {
  public:
    struct FunctionInfo {
        explicit FunctionInfo(MemPool* aPool, unsigned int aMaxNumInstances, bool aSizeDependsOnInputs)
            : fPool(aPool), fMaxNumInstances(aMaxNumInstances), fSizeDependsOnInputs(aSizeDependsOnInputs),
              fSizeCallSites(aPool), fOutputCalls(aPool), fWeakInstances(aPool) {}
        unsigned int getMaxNumInstances() const { return fMaxNumInstances; }

        MemPool* fPool;
        unsigned int fMaxNumInstances;
        bool fSizeDependsOnInputs;
        // Calls of this function whose results feed a size in their caller.
        CG::IdSet<CG::AbstractCallExpr*> fSizeCallSites;
        // Calls in this function whose results reach its outputs.
        CG::IdSet<CG::AbstractCallExpr*> fOutputCalls;
        // Live instances made for calls that are not size-relevant, and the entry instances.
        CG::IdSet<Instance*> fWeakInstances;
    };

    ReusePolicyUB(MemPool* aPool, CG::Array<CG::Const*>* aFunctions, unsigned int aInstanceLimit);
    ~ReusePolicyUB() override;

    void setGlobalAnalysis(GlobalAnalysisImpl* aGlobalAnalysis) override;
    void instanceCreated(CG::Fcn* aFcn, CG::AbstractCallExpr* aCall, Instance* aIns) override;
    void instanceRemoved(Instance* aIns) override;
    bool allowWidening(Instance*) override { return false; }
    bool propagateOutputs(Instance*) override { return false; }
    Instance* selectInstance(CG::IdSet<Instance*>* aCandidates, Env* aEnv, CG::Fcn* aFcn,
                             CG::AbstractCallExpr* aCall) override;

    FunctionInfo* getFunctionInfo(CG::Fcn* aFcn) const { return fFunctionInfos.get(aFcn); }
    bool calleeSizeDependsOnInputs(CG::AbstractCallExpr* aCall) const;
    bool isSizeRelevantCall(CG::Fcn* aCallee, CG::AbstractCallExpr* aCall);

    // The per-function limit for an instance setting and a graph complexity.
    static unsigned int maxNumInstances(unsigned int aInstanceLimit, int aComplexity);
    // Whether each input is a bounded or an unbounded size in both environments alike.
    static bool haveSameBoundedness(const Env* aA, const Env* aB);
    // The precision a candidate loses for a call: its outputs' widths, and how much both sides' inputs
    // would widen if united.
    static double envDistance(const Env* aCandidate, const Env* aCall);
    static double precisionGrowth(double aFrom, double aTo);

  private:
    void buildFunctionInfo(CG::Fcn* aFcn);
    FunctionInfo* infoOf(CG::Fcn* aFcn);
    Instance* chooseClosestInstance(CG::IdSet<Instance*>* aCandidates, Env* aEnv, FunctionInfo* aInfo);

    MemPool* fPool;
    CG::Array<CG::Const*>* fFunctions;
    unsigned int fInstanceLimit;
    CG::IdMap<CG::Fcn*, FunctionInfo*> fFunctionInfos;
};

} // namespace CG::analysis::range
