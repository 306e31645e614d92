#pragma once
// Local dead code elimination: statements without effects whose operands have none go, one statement
// at a time; operands that must stay are kept as expression statements in front. The enhanced forms
// also walk straight-line code backwards and drop stores that are overwritten before any read.

#include <string>

#include "krav_xform/xform/transform.hpp"
#include "voxr/base/ptrset.hpp"
#include "voxr/util_prim/map/set.hpp"

namespace CG {

class Const;
class Node;

// Returns the number of statements removed.
int cg_local_dead_code_elimination(Const* aFcn, PtrSet* aKeepVars, IdSet<Node*>* aKeepNodes);
struct ListedStmts;
// The same, the first sweep going over aListed's statements (when valid) instead of the node list.
int cg_local_dead_code_elimination(Const* aFcn, PtrSet* aKeepVars, IdSet<Node*>* aKeepNodes,
                                   const ListedStmts* aListed);
int cg_local_dead_code_elimination(Const* aFcn);
int cg_local_dead_code_elimination_enhanced_fcn(Const* aFcn);
int cg_local_dead_code_elimination_kpvcg_fcn(Const* aFcn, PtrSet* aKeepVars);

class Stmt;
class Var;
// Whether the expression statement aStmt stores into aVar (all of it or a part, through element and
// field references): as the target of an assignment or virtual assignment, as an argument passed by
// address to a call, or as an output of a multi-output call.
bool stmtWritesVar(Stmt* aStmt, Var* aVar);

namespace transform {

class LocalDeadCodeElimination : public ::CG::FcnTransform {
  public:
    explicit LocalDeadCodeElimination(bool aEnhanced = true) : fEnhanced(aEnhanced), fProtectVars(false) {}
    // The protected-variable form, also for a null set.
    explicit LocalDeadCodeElimination(PtrSet* aKeepVars)
        : fKeepVars(aKeepVars), fEnhanced(false), fProtectVars(true) {}
    std::string name() const override { return "LocalDeadCodeElimination"; }
    bool isRequiredTransform(TransformClientType) const override { return true; }

  protected:
    void processFcn(Fcn* aFcn) const override;

  private:
    PtrSet* fKeepVars = nullptr;
    bool fEnhanced : 1;
    bool fProtectVars : 1;
};

} // namespace transform
} // namespace CG
