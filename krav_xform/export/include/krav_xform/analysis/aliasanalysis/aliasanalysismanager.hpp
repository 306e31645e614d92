#pragma once
// CG::AliasAnalysisManager: one whole-scope points-to result per context. It runs the alias analysis
// with the pointing-to-DAG strategy over the context's scope, records each analysed function's graph
// modification count, and writes the result into the variables' alias-safe flags. update recomputes
// only when an analysed function's count moved or a function with a core graph appeared; while
// nothing changed it costs one lookup per function. Callers query the strategy (the DAG) with alias
// types named by the manager's type manager.
//
// A run that cannot gather the constraints (a classic or chained graph, a store through a loaded
// pointer) leaves no result: hasResult is false, the flags this manager set are withdrawn, and update
// tries again once the IR changed.

#include <cstdint>
#include <string>

#include <boost/shared_ptr.hpp>

#include "krav_xform/analysis/aliasanalysis/aliasanalysis.hpp"
#include "krav_xform/analysis/aliasanalysis/pointingtodagstrategy.hpp"
#include "voxr/base/ref.hpp"
#include "voxr/tag/liveobjmap.hpp"

struct CG_Ctx;

namespace CG {

class Fcn;
class Scope;
class Var;
class VarExpr;

class AliasAnalysisManager {
  public:
    // Runs the first analysis over the context's scope at once.
    static AliasAnalysisManager* createAliasAnalysisManager(CG_Ctx* aCtx);
    // The owner of the context takes the manager out of its slot and destroys it.
    static void destroyAliasAnalysisManager(CG_Ctx* aCtx);

    AliasAnalysisManager(const AliasAnalysisManager&) = default;
    AliasAnalysisManager& operator=(const AliasAnalysisManager&) = default;
    ~AliasAnalysisManager();

    void update(Scope* aScope);
    boost::shared_ptr<PointingToDAGStrategy> getStrategy() const { return fStrategy; }
    boost::shared_ptr<AliasTypeManager> getAliasTypeManager() const { return fAliasTypeManager; }
    // Writes <prefix>pointingToDAG.dot.
    void dumpDot(std::string aPrefix);

    // The last run gathered its constraints; without that the strategy answers nothing useful.
    bool hasResult() const { return fHasResult; }
    // Full analyses run (the first one included).
    int numComputations() const { return fComputations; }

  private:
    explicit AliasAnalysisManager(CG_Ctx* aCtx);

    bool isResultValidForScope(Scope* aScope);
    void recompute(Scope* aScope);
    void updateAliasSafeFlags(Scope* aScope);
    bool isAddressTakenVarArgumentForUnAnalyzedFcn(VarExpr* aVarExpr);
    void withdrawAliasSafeFlags();
    std::uint64_t editStamp() const;

    CG_Ctx* fCtx;
    Ref<AnalyzedFcnsMap> fAnalyzedFcns;
    boost::shared_ptr<PointingToDAGStrategy> fStrategy;
    boost::shared_ptr<AliasTypeManager> fAliasTypeManager;
    // The variables whose alias-safe flag this manager turned on, so a failed run can take them back.
    Ref<LiveObjMap<Var*, unsigned long long>> fMadeSafe;
    bool fHasResult = false;
    // The context's edit counts when a run failed: no retry while they stand still.
    std::uint64_t fFailedStamp = 0;
    int fComputations = 0;
};

} // namespace CG
