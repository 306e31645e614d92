#pragma once
// CG::SteensgaardStrategy: unification-based points-to classes. Alias types fall into equivalence
// classes kept in a union-find forest, and each class points to at most one class: whenever a class
// would come to point to a second one, the two pointee classes merge. Fast and coarse.

#include <boost/weak_ptr.hpp>

#include "krav_xform/analysis/aliasanalysis/pointeranalysisstrategy.hpp"

namespace CG {

class PointsToNodeSteensgaard;
using SteensgaardNodePtr = boost::shared_ptr<PointsToNodeSteensgaard>;

class PointsToNodeSteensgaard : public PointsToNode {
  public:
    // A node that is the root of a class of its own.
    static SteensgaardNodePtr createNode(const AliasTypePtr& aType);
    ~PointsToNodeSteensgaard() override;

    // The root of the node's class; shortens the path on the way.
    static SteensgaardNodePtr find(const SteensgaardNodePtr& aNode);
    // Puts one of two roots under the other (the lower rank goes under; on equal ranks the first).
    static SteensgaardNodePtr link(const SteensgaardNodePtr& aRootA, const SteensgaardNodePtr& aRootB);
    // The root of the class the node's class points to, or none.
    static SteensgaardNodePtr getPointee(const SteensgaardNodePtr& aNode);
    // Merges the classes of a and b, and then their pointee classes, and so on.
    static SteensgaardNodePtr join(const SteensgaardNodePtr& aA, const SteensgaardNodePtr& aB);

    void addPointsTo(const PointsToNodePtr& aNode) override;
    bool pointsTo(const PointsToNodePtr& aNode) const override;
    bool applyCopy(const PointsToNodePtr& aNode) override;
    bool applyStore(const PointsToNodePtr& aNode) override;
    bool applyLoad(const PointsToNodePtr& aNode) override;
    bool applyLoadStore(const PointsToNodePtr& aNode) override;
    bool applyStoreAddress(const PointsToNodePtr& aNode) override;

    int rank() const { return fRank; }
    bool isRoot() const { return fParent.lock().get() == this; }
    SteensgaardNodePtr self() const { return fSelf.lock(); }

  private:
    explicit PointsToNodeSteensgaard(AliasTypePtr aType) : PointsToNode(std::move(aType)) {}

    // The strategy's map owns the nodes; the forest only refers to them.
    boost::weak_ptr<PointsToNodeSteensgaard> fSelf;
    boost::weak_ptr<PointsToNodeSteensgaard> fParent;
    int fRank = 0;
    boost::weak_ptr<PointsToNodeSteensgaard> fPointsTo;
};

class SteensgaardStrategy : public PointerAnalysisStrategy {
  public:
    void initialize(AliasAnalysisImpl& aImpl) override;
    // Writes <prefix>steensgaard.dot.
    void dumpDot(std::string aPrefix) override;
    bool areAliases(const AliasTypePtr& aType1, const AliasTypePtr& aType2) const override;
};

class SteensgaardDotDumper : public DotDumper {
  public:
    explicit SteensgaardDotDumper(std::string aPrefix);
    void writeGraph(const PointsToNodeMap& aNodes) override;
    void writeNodeStyle() override;
    void writeClusterHeader(const AliasType& aRootType);
};

} // namespace CG
