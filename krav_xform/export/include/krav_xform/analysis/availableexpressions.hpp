#pragma once
// CG::AvailableExpressionsIterator: which assignments of a function still hold at each statement.
//
// The analysis is computed once, when the iterator is made, for the function as it is then. Walk it
// with reset / hasCurrent / currentStmt / advance; current() is the set of candidates (bit = index of
// the candidate assignment) that hold on entry to the current statement on every path.
#include <string>

#include "krav_xform/analysis/alias.hpp"
#include "krav_xform/analysis/modref.hpp"
#include "voxr/base/bitvector.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/ref.hpp"
#include "voxr/util_prim/array/array.hpp"

namespace CG {

class Fcn;
class Stmt;
class Node;
class AvailableExpressions;

class AvailableExpressionsIterator {
  public:
    explicit AvailableExpressionsIterator(Fcn* aFcn);
    ~AvailableExpressionsIterator();
    AvailableExpressionsIterator(const AvailableExpressionsIterator&) = delete;
    AvailableExpressionsIterator& operator=(const AvailableExpressionsIterator&) = delete;

    bool hasCurrent() const;
    Stmt* currentStmt() const;
    void reset();
    void advance();

    // The candidates available on entry to the current statement.
    const BitVector* current() const { return fCurrent; }
    int numExprs() const;
    // The candidate of bit aIndex: an assignment expression or an initialization statement.
    Node* expr(int aIndex) const;
    bool isAvailable(int aIndex) const { return fCurrent && fCurrent->bit_is_set(aIndex); }

    Alias& aliasInfo() const;
    Ref<ModRefInfo> passModRefInfo() const;
    std::string toString() const;

  private:
    ManagedCGPool fPool;
    Fcn* fFcn;
    AvailableExpressions* fAnalysis;
    bool fOwnsAnalysis = true;
    Array<Stmt*>* fTopo;
    int fIndex = 0;
    BitVector* fCurrent = nullptr;
    bool fOwnsCurrent = true;
};

} // namespace CG
