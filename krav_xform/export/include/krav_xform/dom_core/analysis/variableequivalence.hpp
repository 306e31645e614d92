#pragma once
// Which analysable variables of a function certainly hold the same value because of copies: a
// forward must-analysis whose facts are partitions of the variable numbers. A copy puts its
// destination into its source's class; any other mention of a variable takes it out of its class.
//
// Results: for each copy, the numbers of the variables equal to its source just before it (the
// source included, ascending), and the copies whose source and destination were equal already;
// removeRedundantCopies deletes those from the function.

#include "voxr/util_prim/array/array.hpp"
#include "voxr/util_prim/map/map.hpp"
#include "voxr/util_prim/map/set.hpp"

struct MemPool;

namespace CG {
class Expr;
class Fcn;
class SeseStmt;
class Stmt;
} // namespace CG

namespace CG::analysis {

class AnalyzableVarsIndex;
class VariableEquivalenceImpl;

class VariableEquivalence {
  public:
    // Solves at once; aIndex must outlive the object.
    VariableEquivalence(Fcn* aFcn, AnalyzableVarsIndex* aIndex);
    ~VariableEquivalence();
    VariableEquivalence(const VariableEquivalence&) = delete;
    VariableEquivalence& operator=(const VariableEquivalence&) = delete;

    // Solves again over the function as it is now.
    void recompute();
    // Removes the redundant copies from the graph and compacts it (also when there are none).
    void removeRedundantCopies();
    // The variables equal to the copy's source just before the copy aExpr (an assignment or a
    // whole-variable memory copy), or null.
    Array<unsigned int>* getEquivalentIndices(Expr* aExpr) const;
    bool isCopyAssignStmt(Stmt* aStmt) const;
    bool isCompleteMemcpy(Stmt* aStmt) const;
    const IdSet<SeseStmt*>& redundantCopies() const;
    // Every copy's equal variables by copy expression: what a definition by that copy need not
    // interfere with.
    const IdMap<Expr*, Array<unsigned int>*>& copyClasses() const;

  private:
    Fcn* fFcn;
    MemPool* fPool;
    AnalyzableVarsIndex* fIndex;
    VariableEquivalenceImpl* fImpl;
};

} // namespace CG::analysis
