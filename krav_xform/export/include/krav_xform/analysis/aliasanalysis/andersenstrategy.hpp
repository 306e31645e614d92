#pragma once
// CG::AndersenStrategy: inclusion-based points-to sets. Every alias type of a constraint gets a node
// with its own set of possible pointees; the constraints are applied until no set grows.

#include <set>

#include <boost/smart_ptr/owner_less.hpp>
#include <boost/weak_ptr.hpp>

#include "krav_xform/analysis/aliasanalysis/pointeranalysisstrategy.hpp"

namespace CG {

class PointsToNodeAndersen : public PointsToNode {
  public:
    using NodeSet = std::set<PointsToNodePtr, boost::owner_less<PointsToNodePtr>>;

    explicit PointsToNodeAndersen(AliasTypePtr aType) : PointsToNode(std::move(aType)) {}
    ~PointsToNodeAndersen() override;

    void addPointsTo(const PointsToNodePtr& aNode) override;
    bool pointsTo(const PointsToNodePtr& aNode) const override;
    bool applyCopy(const PointsToNodePtr& aNode) override;
    bool applyStore(const PointsToNodePtr& aNode) override;
    bool applyLoad(const PointsToNodePtr& aNode) override;
    bool applyLoadStore(const PointsToNodePtr& aNode) override;
    bool applyStoreAddress(const PointsToNodePtr& aNode) override;

    // A snapshot of the pointees, in the set's order.
    NodeSet getPointsToSet() const;
    std::size_t numPointees() const { return fPointsToSet.size(); }

  private:
    // Adds every node of aFrom that the set lacks.
    bool addAll(const NodeSet& aFrom);
    // The strategy's map owns the nodes: the set only refers to them.
    std::set<boost::weak_ptr<PointsToNode>, boost::owner_less<boost::weak_ptr<PointsToNode>>> fPointsToSet;
};

class AndersenStrategy : public PointerAnalysisStrategy {
  public:
    void initialize(AliasAnalysisImpl& aImpl) override;
    // The least sets that satisfy every constraint, as the base's passes give them, but each
    // constraint is applied again only when a set that it reads has grown.
    void solve(AliasAnalysisImpl& aImpl) override;
    // Rule applications of the last solve.
    long long lastSolveApplications() const { return fApplications; }
    // Writes <prefix>andersen.dot.
    void dumpDot(std::string aPrefix) override;
    bool areAliases(const AliasTypePtr& aType1, const AliasTypePtr& aType2) const override;
    // The node's own set.
    void collectPointees(const AliasTypePtr& aFrom, std::vector<AliasTypePtr>& aOut) const override;

  private:
    long long fApplications = 0;
};

class AndersenDotDumper : public DotDumper {
  public:
    explicit AndersenDotDumper(std::string aPrefix);
    void writeGraph(const PointsToNodeMap& aNodes) override;
    void writeNodeStyle() override;
};

} // namespace CG
