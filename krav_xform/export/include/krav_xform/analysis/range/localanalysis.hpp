#pragma once
// The range analysis of one function on its own: every input starts with the full range of its
// type. A pass constructs it, calls computeRanges() once, asks, and destroys it. While it exists
// before computeRanges() ends, the function carries constraint assignments on some edges; afterwards
// the function is as it was.

#include "krav_xform/analysis/range/rangeanalysis.hpp"

struct MemPool;
struct CG_Ctx;

namespace CG {
class Const;
} // namespace CG

namespace CG::analysis::range {

class LocalAnalysisCfgInfo;
class LocalAnalysisImpl;
class RangeValueFactory;

class LocalAnalysis : public RangeAnalysis {
  public:
    LocalAnalysis(CG::Const* aFcn, bool aNoSaturation);
    ~LocalAnalysis() override;
    LocalAnalysis(const LocalAnalysis&) = delete;
    LocalAnalysis& operator=(const LocalAnalysis&) = delete;

    void computeRanges() override;
    RangeValue exprValueRangeCached(CG::Expr* aExpr) override;
    RangeValue useRangeOfDef(CG::VarExpr* aDef) override;
    RangeValue varRange(CG::Var* aVar) override;
    CG::Range exprRangeCached(CG::Node* aNode) override;
    CG::Bool3 nodeOverflows(CG::Node* aNode) override;
    void treeEdited(CG::Node* aConsumer) override;
    // Before computeRanges: the cached queries take the values the iteration's last evaluations gave
    // where nothing they read changed since, instead of evaluating those nodes again. For a caller
    // that reports its edits with treeEdited.
    void keepLastEvaluations();

    RangeValue varRangeValue(CG::Var* aVar);
    CG::Range defRange(CG::Node* aDef, CG::Var* aDefVar);
    CG::Range useRange(CG::Node* aUse);
    RangeValue useRangeValue(CG::Node* aUse);
    RangeValue defRangeValue(CG::Node* aDef, CG::Var* aDefVar);
    // Writes the function with its ranges to a file; false when it cannot be written.
    bool pp_ez(const char* aFileName);
    LocalAnalysisImpl* impl() const { return fImpl; }

  private:
    CG_Ctx* fCtx;
    MemPool* fPool;
    LocalAnalysisCfgInfo* fCfgInfo = nullptr;
    RangeValueFactory* fFactory = nullptr;
    LocalAnalysisImpl* fImpl = nullptr;
};

} // namespace CG::analysis::range
