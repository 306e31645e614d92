// The inclusion-based points-to strategy: each alias type keeps its own set of possible pointees.

#include "krav_xform/analysis/aliasanalysis/andersenstrategy.hpp"

#include "krav_xform/analysis/aliasanalysis/aliasanalysis.hpp"

namespace CG {

namespace {
PointsToNodeAndersen* andersen(const PointsToNodePtr& aNode) {
    return static_cast<PointsToNodeAndersen*>(aNode.get());
}
} // namespace

PointsToNodeAndersen::~PointsToNodeAndersen() {
    fPointsToSet.clear();
}

void PointsToNodeAndersen::addPointsTo(const PointsToNodePtr& aNode) {
    fPointsToSet.insert(boost::weak_ptr<PointsToNode>(aNode));
}

bool PointsToNodeAndersen::pointsTo(const PointsToNodePtr& aNode) const {
    return aNode && fPointsToSet.count(boost::weak_ptr<PointsToNode>(aNode)) != 0;
}

PointsToNodeAndersen::NodeSet PointsToNodeAndersen::getPointsToSet() const {
    NodeSet out;
    for (const boost::weak_ptr<PointsToNode>& w : fPointsToSet)
        if (PointsToNodePtr n = w.lock())
            out.insert(out.end(), n);
    return out;
}

bool PointsToNodeAndersen::addAll(const NodeSet& aFrom) {
    bool changed = false;
    for (const PointsToNodePtr& t : aFrom)
        if (!pointsTo(t)) {
            addPointsTo(t);
            changed = true;
        }
    return changed;
}

// Each rule reads snapshots of the sets, so it never sees its own additions; the next pass does.
bool PointsToNodeAndersen::applyCopy(const PointsToNodePtr& aNode) {
    return addAll(andersen(aNode)->getPointsToSet());
}

bool PointsToNodeAndersen::applyStore(const PointsToNodePtr& aNode) {
    bool changed = false;
    const NodeSet from = andersen(aNode)->getPointsToSet();
    for (const PointsToNodePtr& s : getPointsToSet())
        changed = andersen(s)->addAll(from) || changed;
    return changed;
}

bool PointsToNodeAndersen::applyLoad(const PointsToNodePtr& aNode) {
    bool changed = false;
    for (const PointsToNodePtr& s : andersen(aNode)->getPointsToSet())
        changed = addAll(andersen(s)->getPointsToSet()) || changed;
    return changed;
}

bool PointsToNodeAndersen::applyLoadStore(const PointsToNodePtr& aNode) {
    bool changed = false;
    const NodeSet targets = getPointsToSet();
    for (const PointsToNodePtr& u : andersen(aNode)->getPointsToSet()) {
        const NodeSet from = andersen(u)->getPointsToSet();
        for (const PointsToNodePtr& s : targets)
            changed = andersen(s)->addAll(from) || changed;
    }
    return changed;
}

bool PointsToNodeAndersen::applyStoreAddress(const PointsToNodePtr& aNode) {
    bool changed = false;
    for (const PointsToNodePtr& s : getPointsToSet())
        if (!s->pointsTo(aNode)) {
            s->addPointsTo(aNode);
            changed = true;
        }
    return changed;
}

void AndersenStrategy::initialize(AliasAnalysisImpl& aImpl) {
    for (const auto& [left, rights] : aImpl.constraints())
        for (const AliasTypePtr& right : rights)
            for (const AliasTypePtr& base : {left->getBase(), right->getBase()})
                if (!hasNode(base))
                    setNode(base, PointsToNodePtr(new PointsToNodeAndersen(base)));
}

bool AndersenStrategy::areAliases(const AliasTypePtr& aType1, const AliasTypePtr& aType2) const {
    if (!aType1 || !aType2 || !aType1->isPointer() || !aType2->isPointer())
        return false;
    // A pointer that no constraint mentions points nowhere (a query, not a broken invariant).
    const PointsToNodePtr node1 = getNode(aType1);
    if (!node1)
        return false;
    for (const PointsToNodePtr& t : andersen(node1)->getPointsToSet())
        if (isPointingTo(aType2, t->getAliasType()))
            return true;
    return false;
}

void AndersenStrategy::dumpDot(std::string aPrefix) {
    AndersenDotDumper dumper(aPrefix);
    dumper.dump(getNodes());
}

AndersenDotDumper::AndersenDotDumper(std::string aPrefix) : DotDumper(dotFileName(aPrefix, "andersen.dot")) {}

void AndersenDotDumper::writeNodeStyle() {
    writeLine("color=lightblue,");
    writeLine("style=filled,");
}

void AndersenDotDumper::writeGraph(const PointsToNodeMap& aNodes) {
    for (const auto& entry : aNodes)
        writeNode(*entry.first);
    for (const auto& [type, node] : aNodes)
        for (const PointsToNodePtr& m : andersen(node)->getPointsToSet())
            writeEdge(*type, *m->getAliasType());
}

} // namespace CG
