#pragma once
// Dead code elimination over a whole function: after the local clean-up, effects visible outside,
// control structure and stores the analysis cannot see through are live; liveness spreads backwards
// through use-def chains and control dependence, and everything else goes: whole regions of the
// structure tree with nothing live in them (the comments at their ends stay), everything after a call
// that never returns, statements, branches nobody depends on, locals nothing refers to. An input whose
// incoming value is never read hands its uses to a local and keeps an unread parameter in its place.
// The transform first bypasses ifs on a constant and loops over an empty range.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "krav_xform/xform/transform.hpp"
#include "voxr/base/ptrset.hpp"
#include "voxr/util_prim/map/set.hpp"

namespace CG {

class Const;
class Node;
class Pst;
class Scope;
class Stmt;

// Returns the number of removed items; a function without a CFG gives 0.
int cg_dead_code_elimination(Const* aFcn, bool aUseDefMode, int aMatrixThreshold, IdSet<Node*>* aKeepNodes,
                             PtrSet* aKeepVars);
// What the runs found of a function's loops, for a caller that runs it again on the same function,
// editing no loop's entry in between: whether each counted loop surely ends (by its entry's serial, read
// from the loop's bounds), and the branches that decide whether a loop goes round again, good while the
// region tree they were found with is the one the run's manager holds for the graph.
struct CountedLoopEnds {
    std::unordered_map<unsigned, bool> fEnds;
    const Pst* fTree = nullptr;
    std::uint64_t fTreeBuiltAt = 0;
    std::vector<Stmt*> fExitBranches;
    // The last run left nothing dead, in a graph whose later runs may decide from what edits touched
    // (no form with phis, no call that never returns, no statement that rebuilds the chains).
    bool fSettled = false;
};
// The same, for a caller that asks for the chains again after it: when the run's edits leave the chains
// it was given valid once the removed nodes are out of them, the run's manager answers with them. A
// caller that runs it again on the same function, editing no loop's entry in between, may hand each run
// the same aLoopEnds: the bounds of a loop are read once, its exits found once while the tree holds.
int cg_dead_code_elimination_keeping_chains(Const* aFcn, bool aUseDefMode, int aMatrixThreshold, PtrSet* aKeepVars,
                                            CountedLoopEnds* aLoopEnds = nullptr);
// The same after a folding pass that replaced reads of the definitions in aFoldedDefs (their statements)
// and edited nothing else, on a graph the run before it left settled (aLoopEnds->fSettled): only those
// definitions, and what they read, can have lost their last live read. Decided from the chains when
// they are at hand both ways, else by the whole run, with the same result.
// Whether a run of its own (not one between folds) with these settings left aFcn's graph as it is now
// with nothing to take away, as the registered manager noted it; a caller that then only replaced reads
// may set aLoopEnds->fSettled for cg_dead_code_elimination_after_folds.
bool cg_dead_code_elimination_left_settled(Const* aFcn, bool aUseDefMode, int aMatrixThreshold, PtrSet* aKeepVars);
// aDecided, when given, says whether the run was decided from the folds: then it only took statements of
// blocks away (into aRemoved, when given), and the variables they named that nothing refers to any more.
int cg_dead_code_elimination_after_folds(Const* aFcn, bool aUseDefMode, int aMatrixThreshold, PtrSet* aKeepVars,
                                         CountedLoopEnds* aLoopEnds, const std::vector<Node*>& aFoldedDefs,
                                         bool* aDecided = nullptr, std::vector<Stmt*>* aRemoved = nullptr);
void cg_dead_code_elimination_scope(Scope* aScope, bool aUseDefMode, int aMatrixThreshold,
                                    IdSet<Node*>* aKeepNodes);

namespace transform {

class DeadCodeElimination : public ::CG::FcnTransform {
  public:
    DeadCodeElimination(bool aUseDefMode = true, int aMatrixThreshold = 1024, IdSet<Node*>* aKeepNodes = nullptr,
                        PtrSet* aKeepVars = nullptr)
        : fUseDefMode(aUseDefMode), fMatrixThreshold(aMatrixThreshold), fKeepNodes(aKeepNodes),
          fKeepVars(aKeepVars) {}
    std::string name() const override { return "DeadCodeElimination"; }
    bool isRequiredTransform(TransformClientType) const override { return true; }

  protected:
    void processFcn(Fcn* aFcn) const override;

  private:
    bool fUseDefMode;
    int fMatrixThreshold;
    IdSet<Node*>* fKeepNodes;
    PtrSet* fKeepVars;
};

} // namespace transform
} // namespace CG
