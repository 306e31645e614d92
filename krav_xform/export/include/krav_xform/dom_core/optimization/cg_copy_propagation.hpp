#pragma once
// Copy propagation: a read of x whose only reaching definition is a copy x = y, still available at the
// read, becomes a read of y. Chains collapse (after x = y; z = x a read of z reads y); the copies stay
// for dead code elimination to take. Reads whose copy also reaches them alongside a write the use-def
// chains cannot see exactly (inside a call, through a member) are tagged against later folding instead.

#include <string>
#include <vector>

#include "krav_xform/xform/transform.hpp"
#include "voxr/base/ptrset.hpp"

namespace CG {

class Fcn;
class Node;
class Scope;
class VarExprPredicate;
struct AvailableExpressionsCarry;

// Returns the number of reads replaced. Copies into a variable of aExcluded are never used; with a
// predicate, only the uses it accepts are replaced. A function without a graph gives 0.
int cg_copy_propagation(Fcn* aFcn, PtrSet* aExcluded, VarExprPredicate* aPredicate);
// The same, for a caller that asks for use-def chains both ways by access path next (the expression
// folding): under a registered manager, the chains are built that way where that changes no decision,
// kept through the replacements, and left to the manager at the graph's new modification count.
// aReadFrom, when given, gets the definitions whose reads were replaced, and fPlain stays true when
// every replaced read was one by value and no statement went: then nothing else lost a read.
struct CopyReadsReplaced {
    std::vector<Node*> fDefs;
    bool fPlain = true;
};
// aCarry, when given, takes what the availability analysis found, for the caller's next one.
int cg_copy_propagation_keeping_chains(Fcn* aFcn, PtrSet* aExcluded, VarExprPredicate* aPredicate,
                                       CopyReadsReplaced* aReadFrom = nullptr,
                                       AvailableExpressionsCarry* aCarry = nullptr);
// Every function of the scope, in scope order; the sum of their counts.
int cg_copy_propagation_scope(Scope* aScope);
// The driver's entry: propagates copies in the function, leaving the copies into aExcluded alone.
void copyPropagateFcn(Fcn* aFcn, PtrSet* aExcluded, void* aUnused);

namespace transform {

class CopyPropagation : public ::CG::FcnTransform {
  public:
    explicit CopyPropagation(PtrSet* aExcluded = nullptr) : fExcluded(aExcluded) {}
    std::string name() const override { return "CopyPropagation"; }

  protected:
    void processFcn(Fcn* aFcn) const override;

  private:
    PtrSet* fExcluded;
};

} // namespace transform
} // namespace CG
