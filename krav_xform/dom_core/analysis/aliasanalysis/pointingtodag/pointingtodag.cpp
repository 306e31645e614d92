// The pointing-to DAG: nodes, edges, walks, and the pointer index.

#include "krav_xform/analysis/aliasanalysis/pointingtodag.hpp"

#include <deque>

namespace CG {

PointingToDAG::~PointingToDAG() {
    clear();
}

// The three maps hold raw pointers to nodes owned by fNodes, so they have to be emptied together
// with it. Node pointers handed out earlier are invalid afterwards.
void PointingToDAG::clear() {
    fPointingToNodes.clear();
    fPointersOfNode.clear();
    fContainingNodes.clear();
    fNodes.clear();
}

// The DAG owns the node. Each one is allocated separately, so the returned pointer stays valid
// while fNodes grows, until clear.
PointingToDAG::Node* PointingToDAG::createNode() {
    fNodes.push_back(std::make_unique<Node>());
    return fNodes.back().get();
}

PointingToDAG::Node* PointingToDAG::getPointingToNode(const AliasTypePtr& aPointer) const {
    auto it = fPointingToNodes.find(aPointer);
    return it == fPointingToNodes.end() ? nullptr : it->second;
}

PointingToDAG::Node* PointingToDAG::getContainingNode(const AliasTypePtr& aType) const {
    auto it = fContainingNodes.find(aType);
    return it == fContainingNodes.end() ? nullptr : it->second;
}

// The containing entry is overwritten even if the type was in another node before; that node's own
// type set is not touched. The result speaks only of aNode's set.
bool PointingToDAG::addPointee(const AliasTypePtr& aType, Node* aNode) {
    const bool added = aNode->addAliasType(aType);
    fContainingNodes[aType] = aNode;
    return added;
}

// Both ends record the edge and must stay in step. The two calls are made separately, as joining
// them with || would skip the second whenever the first changed something.
bool PointingToDAG::addEdge(Node* aFrom, Node* aTo) {
    const bool child = aFrom->addChild(aTo);
    const bool parent = aTo->addParent(aFrom);
    return child || parent;
}

bool PointingToDAG::removeEdge(Node* aFrom, Node* aTo) {
    const bool child = aFrom->removeChild(aTo);
    const bool parent = aTo->removeParent(aFrom);
    return child || parent;
}

// Visits aStart and everything below it, breadth first, until aVisit returns true. Each walk has a
// new number, so marks from earlier walks lapse without being cleared. The queue is a shared
// member, so aVisit must not start another walk of this kind.
template <class F> bool PointingToDAG::walkBelow(Node* aStart, F&& aVisit) {
    if (!aStart)
        return false;
    const std::uint64_t walk = ++fWalks;
    fWalkQueue.clear();
    fWalkQueue.push_back(aStart);
    aStart->fWalk = walk;
    // Goes by index because push_back may move the queue's storage.
    for (std::size_t head = 0; head < fWalkQueue.size(); ++head) {
        Node* n = fWalkQueue[head];
        if (aVisit(n))
            return true;
        for (Node* c : n->getChildNodes())
            if (c->fWalk != walk) {
                // Marked when queued, not when visited, so a node with two parents enters the
                // queue once.
                c->fWalk = walk;
                fWalkQueue.push_back(c);
            }
    }
    return false;
}

bool PointingToDAG::isReachable(Node* aFrom, Node* aTo) {
    // The search of a NodeSearchVisitor for {aTo}, by marks instead of a visited set.
    return walkBelow(aFrom, [aTo](Node* aNode) { return aNode == aTo; });
}

// Nodes already in aVisited are skipped, and the search does not go on from them, so a caller can
// carry the set from one walk to the next.
bool PointingToDAG::traverse(PointingToDAGVisitor& aVisitor, Node* aStart, NodeSet& aVisited,
                             Direction aDirection) {
    bool result = false;
    if (!aStart)
        return result;
    std::deque<Node*> queue{aStart};
    while (!queue.empty()) {
        Node* n = queue.front();
        queue.pop_front();
        if (!aVisited.insert(n).second)
            continue;
        // Neighbours are queued before the visit, so the visitor may change this node's edges
        // without disturbing the walk.
        const NodeSet& next = aDirection == Direction::Children ? n->getChildNodes() : n->getParentNodes();
        queue.insert(queue.end(), next.begin(), next.end());
        result = aVisitor.visit(n) || result;
        if (!aVisitor.shouldContinue())
            break;
    }
    return result;
}

// With a fresh set per root, a node below two roots is visited once for each; otherwise once in
// all. When a visitor asks to stop, only the current root's walk ends, and the next root is still
// started.
bool PointingToDAG::visitAll(PointingToDAGVisitor& aVisitor, bool aFreshVisitedPerRoot) {
    bool result = false;
    NodeSet visited;
    // A visitor may re-point nothing here, but the roots are listed first so a walk never meets a map
    // that changed under it.
    std::vector<Node*> roots;
    roots.reserve(fPointingToNodes.size());
    for (const auto& entry : fPointingToNodes)
        roots.push_back(entry.second);
    for (Node* root : roots) {
        if (aFreshVisitedPerRoot)
            visited.clear();
        result = traverse(aVisitor, root, visited, Direction::Children) || result;
    }
    return result;
}

// Removes aNode from its neighbours' sets but leaves its own sets and the map entries as they are.
// With aRelink each parent is joined to each child, so two parents and two children give four
// edges and reachability past the node is kept.
void PointingToDAG::detachNode(Node* aNode, bool aRelink) {
    for (Node* parent : aNode->getParentNodes())
        parent->removeChild(aNode);
    for (Node* child : aNode->getChildNodes()) {
        child->removeParent(aNode);
        if (aRelink)
            for (Node* parent : aNode->getParentNodes())
                addEdge(parent, child);
    }
}

// The types of aStart are included. Returning false from the visit keeps the walk going to the
// end.
AliasTypeSet PointingToDAG::reachableTypes(Node* aStart) {
    AliasTypeSet out;
    walkBelow(aStart, [&out](Node* aNode) {
        out.insert(aNode->getAliasTypes().begin(), aNode->getAliasTypes().end());
        return false;
    });
    return out;
}

// Adds to aOut without clearing it. The answer comes from the index, so it is as current as the
// last indexPointers call.
void PointingToDAG::getPointersOf(Node* aNode, AliasTypeSet& aOut) const {
    auto it = fPointersOfNode.find(aNode);
    if (it != fPointersOfNode.end())
        aOut.insert(it->second.begin(), it->second.end());
}

// Rebuilds the inverse of fPointingToNodes: if p and q both map to node n, n gets {p, q}. It must
// be run again after that map changes.
void PointingToDAG::indexPointers() {
    fPointersOfNode.clear();
    for (const auto& [pointer, node] : fPointingToNodes)
        fPointersOfNode[node].insert(pointer);
}

} // namespace CG
