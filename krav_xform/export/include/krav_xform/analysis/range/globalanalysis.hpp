#pragma once
// The whole-program range analysis as passes see it: one analysis per calling context of each
// function reachable from the entry functions, answers per function as the union over its contexts,
// and the queries only a whole-program analysis answers (input and output ranges of a function over
// all its callers, global variables, whether a call was served by reusing an earlier analysis).
//
// Construct with a reuse policy from ReusePolicyFactory (built in the same pool; the analysis owns
// it), call computeRanges() once, query, optionally cleanCfgInfo() (the function's constraint
// assignments go and getCfgInfo is no longer allowed; the range queries keep working), destroy.

#include "krav_xform/analysis/callgraph.hpp"
#include "krav_xform/analysis/range/clientnodeinterp.hpp"
#include "krav_xform/analysis/range/rangeanalysis.hpp"
#include "krav_xform/analysis/range/reusepolicy.hpp"
#include "voxr/util_prim/array/array.hpp"
#include "voxr/util_prim/map/map.hpp"
#include "voxr/var/varfilter.hpp"

struct MemPool;

namespace CG {
class AbstractCallExpr;
class Fcn;
} // namespace CG

namespace CG::analysis::range {

class GlobalAnalysisImpl;
class LocalAnalysisCfgInfo;
class RangeValueFactory;

class GlobalAnalysis : public RangeAnalysis {
  public:
    // Null filters take every function with a body and the functions' own variables; a null client
    // is the default one.
    GlobalAnalysis(MemPool* aPool, ReusePolicy* aPolicy, CG::Array<CG::Fcn*>* aEntryFcns, CG::FcnFilter* aFcnFilter,
                   CG::VarFilter* aVarFilter, ClientNodeInterp* aClient);
    ~GlobalAnalysis() override;
    GlobalAnalysis(const GlobalAnalysis&) = delete;
    GlobalAnalysis& operator=(const GlobalAnalysis&) = delete;

    void computeRanges() override;
    RangeValue exprValueRangeCached(CG::Expr* aExpr) override;
    RangeValue useRangeOfDef(CG::VarExpr* aDef) override;
    RangeValue varRange(CG::Var* aVar) override;
    CG::Range exprRangeCached(CG::Node* aNode) override;
    CG::Bool3 nodeOverflows(CG::Node* aNode) override;

    RangeValue exprRange(CG::Node* aNode);
    RangeValue exprLValueRangeCached(CG::Expr* aExpr);
    RangeValue useRange(CG::Node* aNode);
    RangeValue defRange(CG::Node* aNode);
    RangeValue inputVarRange(CG::Var* aVar);
    RangeValue outputVarRange(CG::Var* aVar);
    CG::IdMap<CG::Var*, RangeValue>* getGlobalVariables();
    void initGlobalVarRange(CG::Var* aVar, RangeValue& aValue);
    RangeValueFactory* getRangeValueFactory();
    LocalAnalysisCfgInfo* getCfgInfo(CG::Fcn* aFcn);
    void cleanCfgInfo();
    bool isAnalyzableFcn(CG::Fcn* aFcn);
    bool isClientNode(CG::Node* aNode);
    bool isObtainedFromReuse(CG::AbstractCallExpr* aCall);
    GlobalAnalysisImpl* impl() const { return fImpl; }

  protected:
    void setEntryFcns(CG::Array<CG::Fcn*>* aEntryFcns);

  private:
    MemPool* fPool;
    GlobalAnalysisImpl* fImpl = nullptr;
};

} // namespace CG::analysis::range
