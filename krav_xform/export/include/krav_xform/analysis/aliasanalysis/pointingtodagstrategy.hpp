#pragma once
// CG::PointingToDAGStrategy: the points-to strategy of the alias analysis manager. Solving rebuilds its
// pointing-to DAG in place from the analysis's constraints; the queries are reachability questions
// in the DAG. It also tells the manager which variables of a function share memory through pointers.
//
// CG::PointingToDAGBuilder does one build. It solves the inclusion sets of the constraints by a work
// list over the sets of pointees (each set grows only, and a rule reads only the part of a set it has
// not yet seen), starting from what the last build's pointers reached, so a build costs about the
// size of its answer (the points-to facts) instead of passes over the whole graph. A pointer read through that ends with no
// pointee gets a dummy location, and a copy of a pointer that ends with none gives both the unknown
// location, as the rules say; then the sets are solved again. Then the DAG is laid out afresh: the
// locations reached by the same pointers share one node, a node only one pointer reaches is that
// pointer's own, and a pointer that reaches one shared node alone points at it. So the DAG is
// simplified as it is made, replaces the last one and holds nothing but what the pointers reach. The build ends: a round adds
// to sets only, bounded by pointers times locations (the constraints' own, the unknown location and
// at most one dummy per rule and pointer), and a round that adds no dummy and no unknown is the last.

#include <cstdint>
#include <vector>

#include "krav_xform/analysis/aliasanalysis/pointingtodag.hpp"

namespace CG {

class GlobalVarSet;
class PointingToDAGStrategy;

class PointingToDAGBuilder {
  public:
    PointingToDAGBuilder(PointingToDAG* aDag, PointingToDAGStrategy* aStrategy)
        : fDag(aDag), fStrategy(aStrategy) {}

    void build(AliasAnalysisImpl& aAnalysis);
    // Asserts the levels, then lists the pair for the build's solve. False on levels outside the rules.
    bool applyConstraint(std::uint32_t aLhsLevel, std::uint32_t aRhsLevel, const AliasTypePtr& aLeft,
                         const AliasTypePtr& aRight);
    // Simplification sweeps until one merges nothing, on a DAG built some other way (a build lays
    // its DAG out simplified).
    void simplify();

    // The rounds of the solve: one, and one more after each round that added dummies or the unknown
    // location.
    int passes() const { return fPasses; }
    // The steps of the solve: rules met and pointees offered, new or not.
    std::uint64_t steps() const { return fSteps; }

  private:
    struct Pair {
        std::uint32_t left;
        std::uint32_t right;
        AliasTypePtr x;
        AliasTypePtr y;
    };

    PointingToDAG* fDag;
    PointingToDAGStrategy* fStrategy;
    std::vector<Pair> fPairs;
    int fPasses = 0;
    std::uint64_t fSteps = 0;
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
    std::uint64_t lastBuildSteps() const { return fLastBuildSteps; }

  private:
    // The queries do not change the graph; the walks only need a non-const handle.
    PointingToDAG& dag() const { return const_cast<PointingToDAG&>(fDag); }

    PointingToDAG fDag;
    int fLastBuildPasses = 0;
    std::uint64_t fLastBuildSteps = 0;
};

} // namespace CG
