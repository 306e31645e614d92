// Visitors of the pointing-to DAG: search, checksum, and the simplifying sweep.

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

#include "krav_xform/analysis/aliasanalysis/aliastypemanager.hpp"
#include "krav_xform/analysis/aliasanalysis/pointingtodag.hpp"
#include "voxr/base/assert.hpp"

namespace CG {

namespace {
// Holds the work done at each node while the DAG is walked: looking for target nodes, counting
// types, and shrinking the graph. The shrinking visitor removes or folds nodes as it meets them
// and meanwhile sorts nodes into classes by the parents they were seen under. Once the walk is
// over, mergeEquivalentNodes folds each class into one node; simplify repeats walk and merge with
// a new visitor until no merge happens.
constexpr const char* kPath = "dom_core/analysis/aliasanalysis/pointingtodag/pointingtodagvisitor";
}

PointingToDAGVisitor::~PointingToDAGVisitor() = default;

bool PointingToDAGVisitor::visit(PointingToDAGNode* /*aNode*/) {
    return false;
}

bool PointingToDAGVisitor::shouldContinue() {
    return true;
}

bool NodeSearchVisitor::visit(PointingToDAGNode* aNode) {
    if (fTargets->count(aNode) == 0)
        return false;
    fFound = true;
    return true;
}

// Gives two results: whether a target was met, and in aVisited the nodes the walk passed.
// areAliases uses the first call for the nodes alone, with an empty target set that can never
// match.
bool searchFrom(PointingToDAG& aDag, PointingToDAGNode* aStart, const PointingToDAGNode::NodeSet& aTargets,
                PointingToDAGNode::NodeSet& aVisited) {
    NodeSearchVisitor search(&aDag, &aTargets);
    aDag.traverse(search, aStart, aVisited, PointingToDAG::Direction::Children);
    return search.isFound();
}

CheckSumComputingVisitor::CheckSumComputingVisitor(PointingToDAG* aDag)
    : PointingToDAGVisitor(aDag), fUnknown(AliasTypeManager::getUnknown(AliasType::Unknown::General)) {}

bool CheckSumComputingVisitor::visit(PointingToDAGNode* aNode) {
    const AliasTypeSet& types = aNode->getAliasTypes();
    const bool unknown = types.count(fUnknown) != 0;
    // The unknown location is kept out of the sum and noted in a flag instead: a node with a, b
    // and the unknown location adds 2 and sets fSawUnknown.
    fCheckSum += types.size() - (unknown ? 1 : 0);
    fSawUnknown = fSawUnknown || unknown;
    return false;
}

DAGSimplifyingVisitor::~DAGSimplifyingVisitor() {
    fNodeToValueMap.clear();
    fValueToNodesMap.clear();
}

bool DAGSimplifyingVisitor::visit(PointingToDAGNode* aNode) {
    // Must come first: the steps below may detach aNode, and its children would then miss being
    // classed under it.
    refineChildValues(aNode);
    // An empty node without parents stays, since it can be the root the builder made for a pointer
    // that reaches several shared nodes.
    if (aNode->getAliasTypes().empty() && !aNode->getParentNodes().empty()) {
        removeNode(aNode);
        return true;
    }
    if (absorbIntoSingleParent(aNode))
        return true;
    return removeRedundantEdges(aNode);
}

// Splits classes by parent. Children that shared an old value share a new one, and siblings not
// under this parent keep the old, so equal values mean the same visited parents. With 5 as the
// next value, unvalued children a and b both get 5; a later parent of a alone moves a to 6 and
// leaves b at 5.
void DAGSimplifyingVisitor::refineChildValues(PointingToDAGNode* aNode) {
    constexpr std::int32_t kNone = -1;
    std::unordered_map<std::int32_t, std::int32_t> renamed;
    for (PointingToDAGNode* child : aNode->getChildNodes()) {
        auto known = fNodeToValueMap.find(child);
        const std::int32_t old = known == fNodeToValueMap.end() ? kNone : known->second;
        auto [slot, fresh] = renamed.try_emplace(old, fNextValue);
        if (fresh)
            ++fNextValue;
        const std::int32_t value = slot->second;
        fNodeToValueMap[child] = value;
        if (old != kNone)
            fValueToNodesMap[old].erase(child);
        fValueToNodesMap[value].insert(child);
    }
}

void DAGSimplifyingVisitor::removeNode(PointingToDAGNode* aNode) {
    fDag->detachNode(aNode, true);
    // removeNode expects a value, which a node gets when one of its parents is visited, so parents
    // have to be visited before their children.
    auto it = fNodeToValueMap.find(aNode);
    if (it == fNodeToValueMap.end()) {
        client_assertion_failed(kPath, 54, "fNodeToValueMap.find(aNode) != fNodeToValueMap.end()");
        return;
    }
    fValueToNodesMap[it->second].erase(aNode);
    fNodeToValueMap.erase(it);
}

bool DAGSimplifyingVisitor::absorbIntoSingleParent(PointingToDAGNode* aNode) {
    if (aNode->getParentNodes().size() != 1)
        return false;
    // Whatever reaches the parent already reached aNode, so moving the types up gives it no new
    // pointees.
    PointingToDAGNode* parent = *aNode->getParentNodes().begin();
    for (const AliasTypePtr& t : aNode->getAliasTypes())
        fDag->addPointee(t, parent);
    removeNode(aNode);
    return true;
}

bool DAGSimplifyingVisitor::removeRedundantEdges(PointingToDAGNode* aNode) {
    // A copy, because removing and adding edges below changes the child set itself.
    const std::vector<PointingToDAGNode*> children(aNode->getChildNodes().begin(), aNode->getChildNodes().end());
    if (children.size() < 2)
        return false;
    std::vector<PointingToDAGNode*> redundant;
    for (PointingToDAGNode* c : children) {
        // An edge is redundant if the child stays reachable without it: with A to B, B to C and A
        // to C, the edge A to C goes. Each edge is put back before the next test, and the
        // redundant ones can go together because in an acyclic graph the longer paths that replace
        // them remain.
        fDag->removeEdge(aNode, c);
        if (fDag->isReachable(aNode, c))
            redundant.push_back(c);
        fDag->addEdge(aNode, c);
    }
    for (PointingToDAGNode* c : redundant)
        fDag->removeEdge(aNode, c);
    return !redundant.empty();
}

bool DAGSimplifyingVisitor::mergeEquivalentNodes() {
    bool merged = false;
    for (auto& entry : fValueToNodesMap) {
        const std::vector<PointingToDAGNode*> nodes(entry.second.begin(), entry.second.end());
        // Refinement leaves empty and single-member classes behind; they have nothing to merge.
        if (nodes.size() < 2)
            continue;
        PointingToDAGNode* rep = nodes.front();
        for (std::size_t i = 1; i < nodes.size(); ++i) {
            PointingToDAGNode* m = nodes[i];
            for (const AliasTypePtr& t : m->getAliasTypes())
                fDag->addPointee(t, rep);
            for (PointingToDAGNode* c : m->getChildNodes())
                fDag->addEdge(rep, c);
            // The class was made from the parents at each visit; an edge the sweep moved since may leave
            // m with a parent rep lacks, which must keep reaching m's types.
            for (PointingToDAGNode* p : m->getParentNodes())
                if (!rep->getParentNodes().count(p) && p != rep && !fDag->isReachable(rep, p))
                    fDag->addEdge(p, rep);
            // Comes last, since the loops above still read the edges of m. The reachability test
            // there keeps a new parent edge from closing a cycle.
            fDag->detachNode(m, false);
            merged = true;
        }
    }
    return merged;
}

} // namespace CG
