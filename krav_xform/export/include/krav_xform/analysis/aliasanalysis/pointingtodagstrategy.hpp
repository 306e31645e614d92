#pragma once
// CG::PointingToDAGStrategy: the points-to strategy of the alias analysis manager. Solving rebuilds its
// pointing-to DAG in place from the analysis's constraints; the queries are reachability questions
// in the DAG. It also tells the manager which variables of a function share memory through pointers.
//
// CG::PointingToDAGBuilder does one build: drop locations whose variable is gone, give every pointer a
// fresh root above what it reached, apply the constraints in passes until a pass adds no pointee to
// any pointer, compact the roots, index them. The passes end: the sum over pointers of their distinct
// pointees only grows, and a pass that leaves it unchanged is the last, so there are at most one more
// passes than that sum can grow (pointers times locations, the locations being the constraints' own,
// the unknown location and at most one dummy per pointer and rule kind).

#include <cstdint>

#include "krav_xform/analysis/aliasanalysis/pointingtodag.hpp"

namespace CG {

class GlobalVarSet;
class PointingToDAGStrategy;

class PointingToDAGBuilder {
  public:
    PointingToDAGBuilder(PointingToDAG* aDag, PointingToDAGStrategy* aStrategy)
        : fDag(aDag), fStrategy(aStrategy) {}

    void build(AliasAnalysisImpl& aAnalysis);
    // Asserts the levels, then the rule of the pair.
    bool applyConstraint(std::uint32_t aLhsLevel, std::uint32_t aRhsLevel, const AliasTypePtr& aLeft,
                         const AliasTypePtr& aRight);
    void addAddressOf(const AliasTypePtr& aX, const AliasTypePtr& aY);   // x = &y
    void addCopy(const AliasTypePtr& aX, const AliasTypePtr& aY);        // x = y
    void addLoad(const AliasTypePtr& aX, const AliasTypePtr& aY);        // x = *y
    void addStoreAddress(const AliasTypePtr& aX, const AliasTypePtr& aY); // *x = &y
    void addStore(const AliasTypePtr& aX, const AliasTypePtr& aY);       // *x = y
    void addLoadStore(const AliasTypePtr& aX, const AliasTypePtr& aY);   // *x = *y
    // Simplification sweeps until one merges nothing.
    void simplify();
    // Over every pointer: its distinct pointees, the unknown location included.
    std::uint64_t pointeeCount();

    int passes() const { return fPasses; }

  private:
    PointingToDAG::Node* rootOf(const AliasTypePtr& aPointer);

    PointingToDAG* fDag;
    PointingToDAGStrategy* fStrategy;
    int fPasses = 0;
};

class PointingToDAGStrategy : public PointerAnalysisStrategy {
  public:
    // Writes <prefix>pointingToDAG.dot.
    void dumpDot(std::string aPrefix) override;
    void solve(AliasAnalysisImpl& aImpl) override;
    bool isPointingTo(const AliasTypePtr& aPointer, const AliasTypePtr& aPointee) const override;
    bool areAliases(const AliasTypePtr& aType1, const AliasTypePtr& aType2) const override;
    bool hasAlias(const AliasTypePtr& aType) const override;
    void collectPointees(const AliasTypePtr& aFrom, std::vector<AliasTypePtr>& aOut) const override;

    AliasTypeSet getPointees(const AliasTypePtr& aPointer) const;
    // Clears the alias-safe flag of the variables of aFcnTypes (the alias types of one function's
    // variable expressions) that share memory through pointers: two of them reaching one node, or one
    // reaching another of them, a global the function touches (aGlobals), or a location nobody can
    // name.
    void markAliasUnsafePointers(const AliasTypeSet& aFcnTypes, const GlobalVarSet* aGlobals);

    PointingToDAG& getDAG() { return fDag; }
    const PointingToDAG& getDAG() const { return fDag; }
    int lastBuildPasses() const { return fLastBuildPasses; }

  private:
    // The queries do not change the graph; the walks only need a non-const handle.
    PointingToDAG& dag() const { return const_cast<PointingToDAG&>(fDag); }

    PointingToDAG fDag;
    int fLastBuildPasses = 0;
};

} // namespace CG
