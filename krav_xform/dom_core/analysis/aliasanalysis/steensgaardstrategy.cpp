// The unification-based points-to strategy: a union-find forest of classes of alias types, each
// class pointing to at most one other class.

#include "krav_xform/analysis/aliasanalysis/steensgaardstrategy.hpp"

#include <map>
#include <set>
#include <utility>
#include <vector>

#include "krav_xform/analysis/aliasanalysis/aliasanalysis.hpp"
#include "voxr/base/assert.hpp"

namespace CG {

namespace {
// Solves points-to constraints by merging classes: when a pointer class would get a second pointee
// class, the two pointees become one, and so on down the chain. The apply methods each handle one
// form of assignment, look up the classes involved through getPointee and pass any change to
// addPointsTo, which relies on join. Parent and pointee links go stale as classes merge, so every
// comparison is made between roots returned by find. The strategy creates the nodes, answers alias
// queries by comparing pointee roots, and dumps each class as a cluster.
constexpr const char* kPath = "dom_core/analysis/aliasanalysis/steensgaardstrategy";

SteensgaardNodePtr unify(const PointsToNodePtr& aNode) {
    return boost::static_pointer_cast<PointsToNodeSteensgaard>(aNode);
}
} // namespace

SteensgaardNodePtr PointsToNodeSteensgaard::createNode(const AliasTypePtr& aType) {
    SteensgaardNodePtr node(new PointsToNodeSteensgaard(aType));
    node->fSelf = node;
    // A node that is its own parent is a root. Parent and pointee links are weak, so this makes no
    // ownership cycle, but it also means that something else, such as the strategy's node map,
    // must keep the nodes alive.
    node->fParent = node;
    node->fRank = 0;
    return node;
}

PointsToNodeSteensgaard::~PointsToNodeSteensgaard() {
    fPointsTo.reset();
    fParent.reset();
    fSelf.reset();
}

// Null in gives null out, which lets callers pass on a missing pointee unchecked. For a chain a,
// b, c with c the root, it returns c and leaves both a and b pointing straight at c.
SteensgaardNodePtr PointsToNodeSteensgaard::find(const SteensgaardNodePtr& aNode) {
    if (!aNode)
        return aNode;
    // Two sweeps instead of recursion: find the root, then point the whole path at it.
    SteensgaardNodePtr root = aNode;
    for (SteensgaardNodePtr up = root->fParent.lock(); up && up != root; up = root->fParent.lock())
        root = up;
    for (SteensgaardNodePtr n = aNode; n != root;) {
        // Read before the parent is overwritten, or the rest of the path would be lost.
        SteensgaardNodePtr next = n->fParent.lock();
        n->fParent = root;
        n = next;
    }
    return root;
}

// Takes two different roots; join rules out equal ones. The lower rank goes below the higher, so
// ranks 1 and 2 give a root still of rank 2, while two of rank 1 give one of rank 2. That keeps
// the trees shallow. Pointees are left to the caller.
SteensgaardNodePtr PointsToNodeSteensgaard::link(const SteensgaardNodePtr& aRootA,
                                                 const SteensgaardNodePtr& aRootB) {
    if (aRootA->fRank <= aRootB->fRank) {
        aRootA->fParent = aRootB;
        if (aRootA->fRank == aRootB->fRank)
            ++aRootB->fRank;
        return aRootB;
    }
    aRootB->fParent = aRootA;
    return aRootA;
}

SteensgaardNodePtr PointsToNodeSteensgaard::getPointee(const SteensgaardNodePtr& aNode) {
    SteensgaardNodePtr root = find(aNode);
    if (!root)
        return root;
    // Only the root's pointee link counts. The class it names may have been merged under another
    // root since it was stored, hence the second find.
    SteensgaardNodePtr to = root->fPointsTo.lock();
    return to ? find(to) : to;
}

SteensgaardNodePtr PointsToNodeSteensgaard::join(const SteensgaardNodePtr& aA, const SteensgaardNodePtr& aB) {
    // Each merge may make two pointee classes merge in turn: a chain, followed without recursion. It
    // ends since every step but the last merges two classes.
    SteensgaardNodePtr first;
    SteensgaardNodePtr a = aA;
    SteensgaardNodePtr b = aB;
    while (a && b) {
        const SteensgaardNodePtr ra = find(a);
        const SteensgaardNodePtr rb = find(b);
        // Already one class: the chain has closed, perhaps on a cycle of pointees, and there is
        // nothing more to merge.
        if (ra == rb) {
            if (!first)
                first = ra;
            break;
        }
        // Both pointees are read before link, because afterwards only the surviving root's link is
        // consulted and the other would be forgotten.
        const SteensgaardNodePtr pa = getPointee(ra);
        const SteensgaardNodePtr pb = getPointee(rb);
        const SteensgaardNodePtr r = link(ra, rb);
        // Either pointee will do: if both exist, the next turn merges them; if one is missing, the
        // other is kept and the loop ends.
        r->fPointsTo = pa ? pa : pb;
        if (!first)
            first = r;
        a = pa;
        b = pb;
    }
    // Later turns may have merged the first class again, so its root is looked up afresh.
    return find(first);
}

void PointsToNodeSteensgaard::addPointsTo(const PointsToNodePtr& aNode) {
    const SteensgaardNodePtr y = unify(aNode);
    const SteensgaardNodePtr r1 = find(self());
    const SteensgaardNodePtr p = getPointee(r1);
    // The first pointee is just recorded. Any later one is joined with it, which keeps the rule of
    // at most one pointee class for each class.
    if (!p) {
        r1->fPointsTo = find(y);
        return;
    }
    const SteensgaardNodePtr merged = join(y, p);
    // The join may have put this class under another root, as when a class points to itself. Then
    // r1's link is no longer read, and join has already set that of the new root.
    if (r1->isRoot())
        r1->fPointsTo = merged;
}

bool PointsToNodeSteensgaard::pointsTo(const PointsToNodePtr& aNode) const {
    if (!aNode)
        return false;
    const SteensgaardNodePtr pointee = getPointee(self());
    return pointee && pointee == find(unify(aNode));
}

// For x = y, with this node as x: x's pointee class is merged with y's. As in the other apply
// methods, true means that something changed, and false that the fact already held or a needed
// pointee does not exist yet. A constraint met too early therefore takes effect only if it is
// applied again later.
bool PointsToNodeSteensgaard::applyCopy(const PointsToNodePtr& aNode) {
    const SteensgaardNodePtr q = getPointee(unify(aNode));
    if (!q || pointsTo(q))
        return false;
    addPointsTo(q);
    return true;
}

// For *x = y: the class x points to, not x itself, gets y's pointee.
bool PointsToNodeSteensgaard::applyStore(const PointsToNodePtr& aNode) {
    const SteensgaardNodePtr p = getPointee(self());
    const SteensgaardNodePtr q = getPointee(unify(aNode));
    if (!p || !q || p->pointsTo(q))
        return false;
    p->addPointsTo(q);
    return true;
}

// For x = *y: two steps down from y, and either one may be missing.
bool PointsToNodeSteensgaard::applyLoad(const PointsToNodePtr& aNode) {
    const SteensgaardNodePtr q1 = getPointee(unify(aNode));
    const SteensgaardNodePtr q2 = q1 ? getPointee(q1) : q1;
    if (!q2 || pointsTo(q2))
        return false;
    addPointsTo(q2);
    return true;
}

// For *x = *y: two steps down from y, one down from x.
bool PointsToNodeSteensgaard::applyLoadStore(const PointsToNodePtr& aNode) {
    const SteensgaardNodePtr q1 = getPointee(unify(aNode));
    const SteensgaardNodePtr q2 = q1 ? getPointee(q1) : q1;
    const SteensgaardNodePtr p = getPointee(self());
    if (!q2 || !p || p->pointsTo(q2))
        return false;
    p->addPointsTo(q2);
    return true;
}

// For *x = &y: aNode itself becomes the pointee, so its own pointee is not looked up as in
// applyStore.
bool PointsToNodeSteensgaard::applyStoreAddress(const PointsToNodePtr& aNode) {
    const SteensgaardNodePtr p = getPointee(self());
    if (!p || p->pointsTo(aNode))
        return false;
    p->addPointsTo(aNode);
    return true;
}

// Both sides of each constraint get a node for their base type, whatever the dereference level.
// Bases that already have a node keep it, and with it the merges made so far.
void SteensgaardStrategy::initialize(AliasAnalysisImpl& aImpl) {
    for (const auto& [left, rights] : aImpl.constraints())
        for (const AliasTypePtr& right : rights)
            for (const AliasTypePtr& base : {left->getBase(), right->getBase()})
                if (!hasNode(base))
                    setNode(base, PointsToNodeSteensgaard::createNode(base));
}

// Merging makes this coarse. With p pointing to a and q to b, the copies r = p and r = q first
// give r the pointee a, then join b with a, so p and q alias although neither was copied to the
// other.
bool SteensgaardStrategy::areAliases(const AliasTypePtr& aType1, const AliasTypePtr& aType2) const {
    if (!aType1 || !aType2 || !aType1->isPointer() || !aType2->isPointer())
        return false;
    const PointsToNodePtr node1 = getNode(aType1);
    const PointsToNodePtr node2 = getNode(aType2);
    if (!node1) {
        // A dummy type may lack a node; for other pointers that is reported. Either way the answer
        // is no alias.
        if (!aType1->isDummyType())
            client_assertion_failed(kPath, 45, "aType1->isDummyType()");
        return false;
    }
    if (!node2) {
        if (!aType2->isDummyType())
            client_assertion_failed(kPath, 50, "aType2->isDummyType()");
        return false;
    }
    return PointsToNodeSteensgaard::getPointee(unify(node1)) == PointsToNodeSteensgaard::getPointee(unify(node2));
}

void SteensgaardStrategy::dumpDot(std::string aPrefix) {
    SteensgaardDotDumper dumper(aPrefix);
    dumper.dump(getNodes());
}

SteensgaardDotDumper::SteensgaardDotDumper(std::string aPrefix)
    : DotDumper(dotFileName(aPrefix, "steensgaard.dot")) {}

void SteensgaardDotDumper::writeNodeStyle() {
    writeLine("color=lightgreen,");
    writeLine("style=filled,");
}

void SteensgaardDotDumper::writeClusterHeader(const AliasType& aRootType) {
    writeLine("subgraph cluster_" + aRootType.getLabel() + " {");
}

void SteensgaardDotDumper::writeGraph(const PointsToNodeMap& aNodes) {
    if (aNodes.empty())
        return;
    // Classes by the address of their root, members by address.
    std::map<PointsToNodeSteensgaard*, std::set<PointsToNodeSteensgaard*>> classes;
    std::vector<SteensgaardNodePtr> roots; // keeps the roots alive while they are keys
    for (const auto& entry : aNodes) {
        SteensgaardNodePtr root = PointsToNodeSteensgaard::find(unify(entry.second));
        roots.push_back(root);
        classes[root.get()].insert(static_cast<PointsToNodeSteensgaard*>(entry.second.get()));
    }
    writeLine("bgcolor=blue");
    for (const auto& [root, members] : classes) {
        writeClusterHeader(*root->getAliasType());
        for (PointsToNodeSteensgaard* m : members)
            writeNode(*m->getAliasType());
        writeLine("}");
    }
    for (const auto& entry : classes) {
        // The lookup may shorten parent paths but never changes a root, so the keys of classes
        // stay valid. One edge per class is enough, as all its members share the pointee.
        const SteensgaardNodePtr pointee = PointsToNodeSteensgaard::getPointee(entry.first->self());
        if (pointee)
            writeEdge(*entry.first->getAliasType(), *pointee->getAliasType());
    }
}

} // namespace CG
