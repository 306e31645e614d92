#pragma once
// The engine of the whole-program range analysis: one local analysis per instance (a function in one
// calling context), linked by call sites in the instance graph. Entry functions start with the full
// ranges of their input types; a call to an analysable function finds or creates the callee instance
// (the reuse policy decides), merges the call's argument ranges into its inputs, analyses it and
// hands its outputs back. A work list repeats instances until inputs, outputs and global variables
// stop changing; unreachable instances are dropped; every instance is narrowed once; a function's
// results are then the union over its instances.

#include <vector>

#include "krav_xform/analysis/callgraph.hpp"
#include "krav_xform/analysis/range/clientnodeinterp.hpp"
#include "krav_xform/analysis/range/rangevaluefactory.hpp"
#include "krav_xform/dom_core/analysis/range/instance.hpp"
#include "voxr/base/values.hpp"
#include "voxr/util_prim/array/array.hpp"
#include "voxr/util_prim/array/growablearray.hpp"
#include "voxr/util_prim/linked_list.hpp"
#include "voxr/util_prim/map/map.hpp"
#include "voxr/util_prim/map/multimap.hpp"
#include "voxr/util_prim/map/set.hpp"
#include "voxr/util_prim/poolowned.hpp"
#include "voxr/var/varfilter.hpp"

namespace CG {
class Type;
class Node;
class Expr;
class VarExpr;
class Var;
} // namespace CG

namespace CG::analysis::range {

class Env;
class LocalAnalysisCfgInfo;
class ReusePolicy;

// First in, first out, each instance at most once.
class InstanceWorkList {
  public:
    explicit InstanceWorkList(MemPool* aPool);
    ~InstanceWorkList();
    InstanceWorkList(const InstanceWorkList&) = delete;
    InstanceWorkList& operator=(const InstanceWorkList&) = delete;

    // Appends the instance unless it is null or on the list already.
    void push(Instance* aIns);
    // The head, or null when the list is empty.
    Instance* pop();
    bool contains(Instance* aIns) const { return fMembers->contains(aIns); }
    int size() const { return fCount; }

  private:
    struct Cell {
        Instance* fElement;
        Cell* fNext;
    };
    MemPool* fPool;
    CG::IdSet<Instance*>* fMembers;
    Cell* fHead = nullptr;
    Cell* fTail = nullptr;
    int fCount = 0;
};

class GlobalAnalysisImpl {
  public:
    // A merged answer with what it was for: the key's serial for a node (a node made later at a freed
    // node's address has another, so it does not take the freed node's answer), 0 for other keys.
    struct CachedRange {
        RangeValue fValue;
        unsigned fSerial = 0;
    };
    template <class K> using RangeCache = CG::IdMap<CG::Fcn*, CG::IdMap<K, CachedRange>*>;

    GlobalAnalysisImpl(MemPool* aPool, ReusePolicy* aPolicy, CG::FcnFilter* aFcnFilter, CG::VarFilter* aVarFilter,
                       ClientNodeInterp* aClient, CG::Array<CG::Fcn*>* aEntryFcns);
    ~GlobalAnalysisImpl();
    GlobalAnalysisImpl(const GlobalAnalysisImpl&) = delete;
    GlobalAnalysisImpl& operator=(const GlobalAnalysisImpl&) = delete;

    void setEntryFcns(CG::Array<CG::Fcn*>* aEntryFcns) { fEntryFcns = aEntryFcns; }
    void computeRanges();

    // Call-site callbacks of the local analyses.
    Env* computeCalleeRange(CG::AbstractCallExpr* aCall, Env* aCallEnv);
    Env* narrowCallee(CG::AbstractCallExpr* aCall);
    RangeValue globalVarRange(CG::Var* aVar);
    void joinGlobalVarRange(CG::Var* aVar, const RangeValue& aValue);
    void initGlobalVarRange(CG::Var* aVar, RangeValue& aValue);
    CG::IdMap<CG::Var*, RangeValue>* getGlobalVariables() { return &fGlobalVarRanges; }

    RangeValueFactory* getRangeValueFactory() const { return fFactory; }
    CG::VarFilter* getVarFilter() const { return fVarFilter; }
    MemPool* getPool() const { return fPool; }
    bool isAnalyzableFcn(CG::Fcn* aFcn) const;
    bool isClientNode(CG::Node* aNode) const;
    LocalAnalysisCfgInfo* getCfgInfo(CG::Fcn* aFcn) const;
    LocalAnalysisCfgInfo* getOrCreateCfgInfo(CG::Fcn* aFcn);
    bool isObtainedFromReuse(CG::AbstractCallExpr* aCall) const;
    void cleanCfgInfo();

    // What the reuse policies read.
    CG::GrowableArray<Instance*>* getInstanceStack() const { return fInstanceStack; }
    // The innermost instance of the function on the instance stack, or null: what a search of the
    // stack from the top finds, without the search.
    Instance* innermostActive(CG::Fcn* aFcn) const { return fInnermostActive.get(aFcn); }
    // The live instances of the function; null when it never had one.
    CG::IdSet<Instance*>* getInstances(CG::Fcn* aFcn) const { return fInstancesOfFcn->get(aFcn); }
    // Every instance made, and every instance whose inputs a call merged into, in that order (one may
    // come more than once): a policy that finds instances by their inputs catches up from it.
    const std::vector<Instance*>& inputsLog() const { return fInputsLog; }
    int numInstances() const;

    // Merged results (over the live instances of the function of the key), cached per function.
    RangeValue defRange(CG::Node* aNode);
    RangeValue useRange(CG::Node* aNode);
    RangeValue useRangeOfDef(CG::VarExpr* aDef);
    RangeValue exprRange(CG::Node* aNode);
    RangeValue exprValueRangeCached(CG::Expr* aExpr);
    RangeValue varRange(CG::Var* aVar);
    RangeValue inputVarRange(CG::Var* aVar);
    RangeValue outputVarRange(CG::Var* aVar);
    RangeValue exprLValueRangeCached(CG::Expr* aExpr);
    CG::Bool3 nodeOverflows(CG::Node* aNode);

    // Files a new instance among its function's instances and its global variables' readers.
    void registerInstance(Instance* aIns);

  private:
    Instance* createInstance(CG::Fcn* aFcn, Env* aCallEnv);
    void processInstance(Instance* aIns, CG::AbstractCallExpr* aCall);
    void propagateToCallers(Instance* aIns, CG::AbstractCallExpr* aCall);
    void notifyGlobalReaders(CG::Var* aVar);
    Instance* findOrCreateInstance(CG::AbstractCallExpr* aCall, Env* aCallEnv, bool& aCreated);
    void narrowInstance(Instance* aIns);
    void pushStack(Instance* aIns);
    // The popped instance; null when the stack is empty.
    Instance* popStack();
    void removeGarbageInstances();
    void destroyInstance(Instance* aIns, bool aUnregister);
    void deleteAllInstances();
    void completeAnalysis();
    template <class K, class F>
    RangeValue mergedQuery(RangeCache<K>* aCache, K aKey, CG::Type* aBottomType, CG::Fcn* aFcn, F aValueOf);
    template <class K> void deleteRangeCache(RangeCache<K>*& aCache);

    CG::IdMap<CG::Fcn*, CG::IdSet<Instance*>*>* fInstancesOfFcn = nullptr;
    CG::GrowableArray<Instance*>* fInstanceStack = nullptr;
    MemPool* fPool;
    RangeValueFactory* fFactory = nullptr;
    CG::FcnFilter* fFcnFilter;
    CG::VarFilter* fVarFilter;
    CG::Array<CG::Fcn*>* fEntryFcns;
    CG::PoolOwnedPtr<ReusePolicy> fReusePolicy;
    ClientNodeInterp* fClientNodeInterp;
    RangeCache<CG::VarExpr*>* fDefRanges = nullptr;
    RangeCache<CG::VarExpr*>* fUseRanges = nullptr;
    RangeCache<CG::VarExpr*>* fUseRangesOfDef = nullptr;
    RangeCache<CG::Var*>* fInputVarRanges = nullptr;
    RangeCache<CG::Var*>* fOutputVarRanges = nullptr;
    RangeCache<CG::Var*>* fVarRanges = nullptr;
    RangeCache<CG::Node*>* fExprRanges = nullptr;
    RangeCache<CG::Expr*>* fExprLValueRanges = nullptr;
    InstanceGraph* fInstanceGraph = nullptr;
    InstanceWorkList* fWorkList = nullptr;
    CG::IdMap<CG::Fcn*, LocalAnalysisCfgInfo*>* fCfgInfos = nullptr;
    CG::IdMap<CG::Var*, RangeValue> fGlobalVarRanges;
    CG::MultiMap<CG::Var*, Instance*> fGlobalReaders;
    CG::IdMap<CG::AbstractCallExpr*, bool> fCallReused;
    CG::IdMap<CG::Fcn*, Instance*> fInnermostActive;
    std::vector<Instance*> fInputsLog;
};

} // namespace CG::analysis::range
