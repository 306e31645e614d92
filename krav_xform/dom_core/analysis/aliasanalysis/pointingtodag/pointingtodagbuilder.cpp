// One build of the pointing-to DAG from the constraints of an alias analysis.

#include <vector>

#include "krav_xform/analysis/aliasanalysis/aliasanalysis.hpp"
#include "krav_xform/analysis/aliasanalysis/aliastypemanager.hpp"
#include "krav_xform/analysis/aliasanalysis/pointingtodagstrategy.hpp"
#include "voxr/base/assert.hpp"

namespace CG {

namespace {
constexpr const char* kPath = "dom_core/analysis/aliasanalysis/pointingtodag/pointingtodagbuilder";

AliasTypePtr unknownLocation() {
    return AliasTypeManager::getUnknown(AliasType::Unknown::General);
}
} // namespace

PointingToDAG::Node* PointingToDAGBuilder::rootOf(const AliasTypePtr& aPointer) {
    PointingToDAG::Node* n = fDag->getPointingToNode(aPointer);
    if (!n) {
        n = fDag->createNode();
        fDag->setPointingToNode(aPointer, n);
    }
    return n;
}

void PointingToDAGBuilder::build(AliasAnalysisImpl& aAnalysis) {
    fDag->removeInvalidTypes();
    fDag->rerootPointers();
    // The pairs are listed once: the constraints do not change during a build.
    struct Pair {
        std::uint32_t left;
        std::uint32_t right;
        AliasTypePtr x;
        AliasTypePtr y;
    };
    std::vector<Pair> pairs;
    for (const auto& [k, rights] : aAnalysis.constraints())
        for (const AliasTypePtr& e : rights)
            pairs.push_back({k->getDerefLevel(), e->getDerefLevel(), k->getBase(), e->getBase()});
    // A pass that gives no pointer a pointee it lacked is the last: the count then tells every
    // constraint held through the whole pass. The unknown location counts too, or a pass whose only
    // progress is pointers reaching it would end the loop before that reaches further copies.
    std::uint64_t stored = 0;
    fPasses = 0;
    for (int k = 0;; ++k) {
        ++fPasses;
        for (const Pair& p : pairs)
            if (k == 0 || p.left != 0 || p.right != 0)
                applyConstraint(p.left, p.right, p.x, p.y);
        simplify();
        const std::uint64_t count = pointeeCount();
        if (count == stored)
            break;
        stored = count;
    }
    fDag->compactPointingToNodes();
    fDag->indexPointers();
    fDag->collectGarbage();
}

std::uint64_t PointingToDAGBuilder::pointeeCount() {
    // The checksum of CheckSumComputingVisitor per pointer, with one more for reaching the unknown
    // location, walked by marks.
    const AliasTypePtr unknown = unknownLocation();
    std::uint64_t sum = 0;
    for (const auto& entry : fDag->pointingToNodes()) {
        bool sawUnknown = false;
        sum += fDag->countReachableTypes(entry.second, unknown, sawUnknown) + (sawUnknown ? 1 : 0);
    }
    return sum;
}

bool PointingToDAGBuilder::applyConstraint(std::uint32_t aLhsLevel, std::uint32_t aRhsLevel,
                                           const AliasTypePtr& aLeft, const AliasTypePtr& aRight) {
    if (aLhsLevel > 1 || aRhsLevel > 2) {
        client_assertion_failed(kPath, 19, "(aLhsLevel == 0 || aLhsLevel == 1) && (aRhsLevel >=0 && aRhsLevel <=2)");
        return false;
    }
    switch (aLhsLevel * 3 + aRhsLevel) {
    case 0:
        addAddressOf(aLeft, aRight);
        break;
    case 1:
        addCopy(aLeft, aRight);
        break;
    case 2:
        addLoad(aLeft, aRight);
        break;
    case 3:
        addStoreAddress(aLeft, aRight);
        break;
    case 4:
        addStore(aLeft, aRight);
        break;
    default:
        addLoadStore(aLeft, aRight);
        break;
    }
    return true;
}

void PointingToDAGBuilder::addAddressOf(const AliasTypePtr& aX, const AliasTypePtr& aY) {
    PointingToDAG::Node* n = rootOf(aX);
    if (PointingToDAG::Node* m = fDag->getContainingNode(aY)) {
        // y moves into a node of its own below both its old holder and x's root.
        PointingToDAG::Node* p = fDag->createNode();
        fDag->addPointee(aY, p);
        m->removeAliasType(aY);
        fDag->addEdge(m, p);
        fDag->addEdge(n, p);
        return;
    }
    fDag->addPointee(aY, n);
}

void PointingToDAGBuilder::addCopy(const AliasTypePtr& aX, const AliasTypePtr& aY) {
    if (aX == aY)
        return;
    PointingToDAG::Node* ny = fDag->getPointingToNode(aY);
    if (!ny) {
        ny = fDag->createNode();
        ny->addAliasType(unknownLocation());
    }
    PointingToDAG::Node* nx = rootOf(aX);
    if (ny->getAliasTypes().empty() && ny->getChildNodes().size() == 1 &&
        fDag->isReachable(nx, *ny->getChildNodes().begin()))
        return;
    // y keeps what it saw through a new root; x now reaches it too. What later joins y's new root
    // reaches x only when the constraint is applied again, hence the passes.
    PointingToDAG::Node* m = fDag->createNode();
    fDag->addEdge(m, ny);
    fDag->setPointingToNode(aY, m);
    fDag->addEdge(nx, ny);
}

void PointingToDAGBuilder::addLoad(const AliasTypePtr& aX, const AliasTypePtr& aY) {
    AliasTypeSet pointees = fStrategy->getPointees(aY);
    if (pointees.empty()) {
        AliasTypePtr d = AliasTypeManager::getBottom();
        pointees.insert(d);
        addAddressOf(aY, d);
    }
    for (const AliasTypePtr& t : pointees)
        addCopy(aX, t);
}

void PointingToDAGBuilder::addStoreAddress(const AliasTypePtr& aX, const AliasTypePtr& aY) {
    const AliasTypeSet pointees = fStrategy->getPointees(aX);
    if (!pointees.empty()) {
        for (const AliasTypePtr& t : pointees)
            addAddressOf(t, aY);
        return;
    }
    AliasTypePtr d = AliasTypeManager::getBottom();
    addAddressOf(aX, d);
    addAddressOf(d, aY);
}

void PointingToDAGBuilder::addStore(const AliasTypePtr& aX, const AliasTypePtr& aY) {
    // *x = x is no copy of x onto itself: what x points to comes to point where x does.
    AliasTypeSet pointees = fStrategy->getPointees(aX);
    // x's dummy first: for *x = x it goes into the root that y's node is then taken from.
    if (pointees.empty()) {
        AliasTypePtr d = AliasTypeManager::getBottom();
        pointees.insert(d);
        addAddressOf(aX, d);
    }
    PointingToDAG::Node* ny = fDag->getPointingToNode(aY);
    if (!ny) {
        ny = fDag->createNode();
        ny->addAliasType(AliasTypeManager::getBottom());
    }
    PointingToDAG::Node* m = fDag->createNode();
    fDag->addEdge(m, ny);
    fDag->setPointingToNode(aY, m);
    for (const AliasTypePtr& t : pointees)
        if (t != aY)
            fDag->addEdge(rootOf(t), ny);
}

void PointingToDAGBuilder::addLoadStore(const AliasTypePtr& aX, const AliasTypePtr& aY) {
    AliasTypeSet pointees = fStrategy->getPointees(aX);
    if (pointees.empty()) {
        AliasTypePtr d = AliasTypeManager::getBottom();
        pointees.insert(d);
        addAddressOf(aX, d);
    }
    for (const AliasTypePtr& t : pointees)
        addLoad(t, aY);
}

void PointingToDAGBuilder::simplify() {
    for (bool merged = true; merged;) {
        DAGSimplifyingVisitor visitor(fDag);
        fDag->visitAll(visitor, false);
        merged = visitor.mergeEquivalentNodes();
    }
}

} // namespace CG
