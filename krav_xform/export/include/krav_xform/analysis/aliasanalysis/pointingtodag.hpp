#pragma once
// The pointing-to DAG: the points-to graph of the pointing-to-DAG strategy. Its nodes are sets of alias
// types; an edge from a parent to a child says that whatever points to the parent also points to
// everything in the child. Every pointer owns one node, its pointing-to node, and its pointees are the
// alias types of that node and of every node below it: pointers that share a node below them may point
// to the same locations, so alias questions are reachability questions.
//
// Walks are breadth-first over an explicit queue and visited set; a visitor sees each node once per
// walk and may stop it. The visitors: the do-nothing base, a search for a set of targets, the checksum
// of what a walk reaches, and the simplifying sweep (empty nodes, single-parent nodes, redundant
// edges, nodes with the same parents).

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "krav_xform/analysis/aliasanalysis/pointeranalysisstrategy.hpp"

namespace CG {

class PointingToDAGVisitor;

class PointingToDAGNode {
  public:
    using NodeSet = std::unordered_set<PointingToDAGNode*>;

    PointingToDAGNode() = default;
    PointingToDAGNode(const PointingToDAGNode&) = delete;
    PointingToDAGNode& operator=(const PointingToDAGNode&) = delete;

    AliasTypeSet& getAliasTypes() { return fAliasTypes; }
    const AliasTypeSet& getAliasTypes() const { return fAliasTypes; }
    NodeSet& getParentNodes() { return fParentNodes; }
    const NodeSet& getParentNodes() const { return fParentNodes; }
    NodeSet& getChildNodes() { return fChildNodes; }
    const NodeSet& getChildNodes() const { return fChildNodes; }

    // Each returns whether the set changed.
    bool addAliasType(const AliasTypePtr& aType) { return fAliasTypes.insert(aType).second; }
    bool removeAliasType(const AliasTypePtr& aType) { return fAliasTypes.erase(aType) != 0; }
    bool addChild(PointingToDAGNode* aNode) { return fChildNodes.insert(aNode).second; }
    bool addParent(PointingToDAGNode* aNode) { return fParentNodes.insert(aNode).second; }
    bool removeChild(PointingToDAGNode* aNode) { return fChildNodes.erase(aNode) != 0; }
    bool removeParent(PointingToDAGNode* aNode) { return fParentNodes.erase(aNode) != 0; }

  private:
    friend class PointingToDAG;
    AliasTypeSet fAliasTypes;
    NodeSet fParentNodes;
    NodeSet fChildNodes;
    // The walk that last reached the node (the DAG's own leaf walks, which need no visitor).
    std::uint64_t fWalk = 0;
};

class PointingToDAG {
  public:
    enum class Direction { Children, Parents };
    using Node = PointingToDAGNode;
    using NodeSet = PointingToDAGNode::NodeSet;
    using PointerMap = std::unordered_map<AliasTypePtr, Node*, AliasTypePtrHash>;

    PointingToDAG() = default;
    PointingToDAG(const PointingToDAG&) = delete;
    PointingToDAG& operator=(const PointingToDAG&) = delete;
    ~PointingToDAG();

    Node* createNode();
    Node* getPointingToNode(const AliasTypePtr& aPointer) const;
    void setPointingToNode(const AliasTypePtr& aPointer, Node* aNode) { fPointingToNodes[aPointer] = aNode; }
    void erasePointer(const AliasTypePtr& aPointer) { fPointingToNodes.erase(aPointer); }
    Node* getContainingNode(const AliasTypePtr& aType) const;
    // aType joins aNode, which becomes its containing node; a previous holder keeps it.
    bool addPointee(const AliasTypePtr& aType, Node* aNode);
    bool addEdge(Node* aFrom, Node* aTo);
    bool removeEdge(Node* aFrom, Node* aTo);
    // aTo is aFrom or below it.
    bool isReachable(Node* aFrom, Node* aTo);
    // The breadth-first walk every visitor runs on; aVisited may come in non-empty. The OR of the
    // visitor's answers.
    bool traverse(PointingToDAGVisitor& aVisitor, Node* aStart, NodeSet& aVisited, Direction aDirection);
    // A walk from the pointing-to node of every pointer; with aFreshVisitedPerRoot a node below k
    // pointers is visited k times, else once.
    bool visitAll(PointingToDAGVisitor& aVisitor, bool aFreshVisitedPerRoot);
    // Takes aNode out of the graph; with aRelink its parents gain its children. Its own sets stay.
    void detachNode(Node* aNode, bool aRelink);
    // The alias types of aStart and of every node below it.
    AliasTypeSet reachableTypes(Node* aStart);
    // Adds the pointers whose pointing-to node aNode was at the end of the last build.
    void getPointersOf(Node* aNode, AliasTypeSet& aOut) const;
    // Writes <prefix>pointingToDAG.dot.
    void dumpDot(const std::string& aPrefix);

    // Lists the pointers of each pointing-to node, for getPointersOf (the last step of a build).
    void indexPointers();
    // Forgets everything: for a caller whose alias types are no longer handed out.
    void clear();

    const PointerMap& pointingToNodes() const { return fPointingToNodes; }
    std::size_t numNodes() const { return fNodes.size(); }
    const std::vector<std::unique_ptr<Node>>& nodes() const { return fNodes; }

  private:
    // Breadth-first from aStart over child edges, marking the nodes with a walk number of their own
    // instead of a visited set; aVisit(node) returns true to stop. True when stopped.
    template <class F> bool walkBelow(Node* aStart, F&& aVisit);

    std::uint64_t fWalks = 0;
    std::vector<Node*> fWalkQueue;
    PointerMap fPointingToNodes;
    std::unordered_map<Node*, AliasTypeSet> fPointersOfNode;
    std::unordered_map<AliasTypePtr, Node*, AliasTypePtrHash> fContainingNodes;
    std::vector<std::unique_ptr<Node>> fNodes;
};

class PointingToDAGVisitor {
  public:
    explicit PointingToDAGVisitor(PointingToDAG* aDag) : fDag(aDag) {}
    PointingToDAGVisitor(const PointingToDAGVisitor&) = delete;
    PointingToDAGVisitor& operator=(const PointingToDAGVisitor&) = delete;
    virtual ~PointingToDAGVisitor();
    virtual bool visit(PointingToDAGNode* aNode);
    virtual bool shouldContinue();

  protected:
    PointingToDAG* fDag;
};

// Stops at the first node of the targets.
class NodeSearchVisitor : public PointingToDAGVisitor {
  public:
    NodeSearchVisitor(PointingToDAG* aDag, const PointingToDAGNode::NodeSet* aTargets)
        : PointingToDAGVisitor(aDag), fTargets(aTargets) {}
    bool visit(PointingToDAGNode* aNode) override;
    bool shouldContinue() override { return !fFound; }
    bool isFound() { return !shouldContinue(); }

  private:
    bool fFound = false;
    const PointingToDAGNode::NodeSet* fTargets;
};

// Sums the sizes of the nodes it sees, the unknown location left out, and notes whether it saw the
// unknown location.
class CheckSumComputingVisitor : public PointingToDAGVisitor {
  public:
    explicit CheckSumComputingVisitor(PointingToDAG* aDag);
    bool visit(PointingToDAGNode* aNode) override;
    std::uint64_t getCheckSum() const { return fCheckSum; }
    bool sawUnknown() const { return fSawUnknown; }

  private:
    std::uint64_t fCheckSum = 0;
    bool fSawUnknown = false;
    AliasTypePtr fUnknown;
};

// One sweep of simplification; then mergeEquivalentNodes merges the nodes with the same parents.
class DAGSimplifyingVisitor : public PointingToDAGVisitor {
  public:
    explicit DAGSimplifyingVisitor(PointingToDAG* aDag) : PointingToDAGVisitor(aDag) {}
    ~DAGSimplifyingVisitor() override;
    bool visit(PointingToDAGNode* aNode) override;
    bool mergeEquivalentNodes();

  private:
    void refineChildValues(PointingToDAGNode* aNode);
    void removeNode(PointingToDAGNode* aNode);
    bool absorbIntoSingleParent(PointingToDAGNode* aNode);
    bool removeRedundantEdges(PointingToDAGNode* aNode);

    std::int32_t fNextValue = 0;
    std::unordered_map<PointingToDAGNode*, std::int32_t> fNodeToValueMap;
    std::unordered_map<std::int32_t, PointingToDAGNode::NodeSet> fValueToNodesMap;
};

// Whether some node of aTargets lies at or below aStart; aVisited collects every node reached.
bool searchFrom(PointingToDAG& aDag, PointingToDAGNode* aStart, const PointingToDAGNode::NodeSet& aTargets,
                PointingToDAGNode::NodeSet& aVisited);

class PointingToDAGDotDumper : public DotDumper {
  public:
    explicit PointingToDAGDotDumper(std::string aPrefix);
    void writeHeader() override;
    void dumpDag(PointingToDAG& aDag);

  private:
    void writeBody(PointingToDAG& aDag);
    void writeAliasTypeNode(const AliasType& aType, bool aIsPointer);
    void writeEdge(const AliasType* aSource, PointingToDAGNode* aSourceNode, PointingToDAGNode* aDestination);
    // The node's edge anchor: its first alias type's id, or the node itself when it holds none.
    std::string writeNode(PointingToDAGNode* aNode);
    void writeClusterHeader(PointingToDAGNode* aNode);
    void writeEmptyNode(PointingToDAGNode* aNode);
    void writeChildEdges(PointingToDAGNode* aNode, std::vector<PointingToDAGNode*>& aQueue);
};

} // namespace CG
