// The inclusion-based points-to strategy: each alias type keeps its own set of possible pointees.

#include "krav_xform/analysis/aliasanalysis/andersenstrategy.hpp"

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "krav_xform/analysis/aliasanalysis/aliasanalysis.hpp"

namespace CG {

namespace {
// The cast is unchecked. It relies on initialize having filled the node map with
// PointsToNodeAndersen objects and nothing else.
PointsToNodeAndersen* andersen(const PointsToNodePtr& aNode) {
    return static_cast<PointsToNodeAndersen*>(aNode.get());
}
} // namespace

PointsToNodeAndersen::~PointsToNodeAndersen() {
    fPointsToSet.clear();
}

// The set holds weak references, so nodes that point to each other in a cycle do not keep one
// another alive; the strategy's node map holds the strong ones.
void PointsToNodeAndersen::addPointsTo(const PointsToNodePtr& aNode) {
    fPointsToSet.insert(boost::weak_ptr<PointsToNode>(aNode));
}

// Null counts as not pointed to, so isPointingTo can hand over the result of getNode without
// testing it first.
bool PointsToNodeAndersen::pointsTo(const PointsToNodePtr& aNode) const {
    return aNode && fPointsToSet.count(boost::weak_ptr<PointsToNode>(aNode)) != 0;
}

// Returns a copy made of strong references, leaving out pointees that have expired. The rules loop
// over this copy, so they may add to the set it came from while looping.
PointsToNodeAndersen::NodeSet PointsToNodeAndersen::getPointsToSet() const {
    NodeSet out;
    for (const boost::weak_ptr<PointsToNode>& w : fPointsToSet)
        if (PointsToNodePtr n = w.lock())
            out.insert(out.end(), n);
    return out;
}

// Reports whether the set really grew. Both solvers stop on that answer, so a pointee already
// present must not count as a change.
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

// Handles *x = y: if x points to {a, b} and y to {c}, both a and b gain c. The set of x itself
// changes only if x is among its own pointees.
bool PointsToNodeAndersen::applyStore(const PointsToNodePtr& aNode) {
    bool changed = false;
    // Taken once before the loop, because one of the pointees written below may be aNode itself.
    const NodeSet from = andersen(aNode)->getPointsToSet();
    for (const PointsToNodePtr& s : getPointsToSet())
        changed = andersen(s)->addAll(from) || changed;
    return changed;
}

// Handles x = *y: with y pointing to {a, b}, a to {c} and b to {d}, x gains c and d. The call
// stands left of the || so that an earlier change never short-circuits a later addition.
bool PointsToNodeAndersen::applyLoad(const PointsToNodePtr& aNode) {
    bool changed = false;
    for (const PointsToNodePtr& s : andersen(aNode)->getPointsToSet())
        changed = addAll(andersen(s)->getPointsToSet()) || changed;
    return changed;
}

// Handles *x = *y: everything the pointees of y point to is added to every pointee of x. The
// targets are fixed before the loops, so a pointee that x gains on the way is left for a later
// application.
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

// Handles *x = &y: the node itself, not its set, becomes a pointee of everything x points to.
bool PointsToNodeAndersen::applyStoreAddress(const PointsToNodePtr& aNode) {
    bool changed = false;
    for (const PointsToNodePtr& s : getPointsToSet())
        if (!s->pointsTo(aNode)) {
            s->addPointsTo(aNode);
            changed = true;
        }
    return changed;
}

// Makes one node for the base of each side of each constraint. Dereferenced forms share the node
// of their base, since the level is kept in the constraint; the hasNode test keeps a base that
// occurs in several constraints from losing its first node.
void AndersenStrategy::initialize(AliasAnalysisImpl& aImpl) {
    for (const auto& [left, rights] : aImpl.constraints())
        for (const AliasTypePtr& right : rights)
            for (const AliasTypePtr& base : {left->getBase(), right->getBase()})
                if (!hasNode(base))
                    setNode(base, PointsToNodePtr(new PointsToNodeAndersen(base)));
}

namespace {
// One constraint between two nodes, by its pair of dereference levels.
struct Rule {
    PointsToNodePtr left;
    PointsToNodePtr right;
    // With 0 the rule writes the left node's own set; with 1 it writes the sets of the left node's
    // pointees.
    std::uint32_t dl;
    // With 0 the rule takes the right node itself, with 1 its set, with 2 the sets of its
    // pointees.
    std::uint32_t dr;
};
} // namespace

// Works from a list of pending rules instead of repeating whole passes. It ends because the sets
// only grow and there are finitely many nodes to put in them.
void AndersenStrategy::solve(AliasAnalysisImpl& aImpl) {
    // Nodes get dense numbers; a rule is listed under every node whose set it reads, and is queued again
    // when one of those sets grows. Loads also read the sets of the pointees they pass through: they
    // are listed under those as they meet them.
    std::unordered_map<const PointsToNode*, int> number;
    std::vector<PointsToNodeAndersen*> nodes;
    auto numberOf = [&](const PointsToNodePtr& aNode) {
        auto [it, fresh] = number.try_emplace(aNode.get(), static_cast<int>(nodes.size()));
        if (fresh)
            nodes.push_back(andersen(aNode));
        return it->second;
    };
    // Every node must have its number before readers is sized below. Pointees are nodes of this
    // same map, so later numberOf calls find an existing number and the index stays in range.
    for (const auto& entry : getNodes())
        numberOf(entry.second);

    std::vector<Rule> rules;
    for (const auto& [left, rights] : aImpl.constraints())
        for (const AliasTypePtr& right : rights) {
            Rule r{getNode(left->getBase()), getNode(right->getBase()), left->getDerefLevel(),
                   right->getDerefLevel()};
            if (!r.left || !r.right)
                continue;
            // An unsupported pair never enters the queue, so it is handed on once rather than each
            // time a set grows.
            if (!hasRule(r.dl, r.dr)) {
                applyConstraint(left, right); // reports the pair
                continue;
            }
            rules.push_back(std::move(r));
        }

    std::vector<std::vector<int>> readers(nodes.size());
    std::unordered_set<std::uint64_t> listed;
    // Node and rule are packed into one key to keep a rule from being listed twice under a node:
    // node 2 with rule 5 gives 0x200000005.
    auto listUnder = [&](int aNode, int aRule) {
        if (listed.insert(static_cast<std::uint64_t>(aNode) << 32 | static_cast<std::uint32_t>(aRule)).second)
            readers[aNode].push_back(aRule);
    };
    std::vector<int> queue;
    std::vector<char> queued(rules.size(), 1);
    // The queue is popped from its back, so filling it from the last rule down makes rule 0 run
    // first.
    for (int i = static_cast<int>(rules.size()); i-- > 0;) {
        const Rule& r = rules[i];
        // A store reads the left set to find its targets, while at level 0 the left set is only
        // written. A plain x = &y reads no set, is listed nowhere and so runs once.
        if (r.dl == 1)
            listUnder(numberOf(r.left), i);
        if (r.dr >= 1)
            listUnder(numberOf(r.right), i);
        queue.push_back(i);
    }

    fApplications = 0;
    std::vector<std::pair<int, std::size_t>> written;
    while (!queue.empty()) {
        const int i = queue.back();
        queue.pop_back();
        // Cleared before the rule is applied, so a rule that grows a set it reads itself, such as
        // x = *x, can be queued again.
        queued[i] = 0;
        const Rule& r = rules[i];
        PointsToNodeAndersen* left = andersen(r.left);
        // Records the size of each set the rule may write before it runs. As sets never shrink
        // while solving, a different size afterwards is enough to show growth.
        written.clear();
        if (r.dl == 0) {
            written.emplace_back(numberOf(r.left), left->numPointees());
        } else {
            for (const PointsToNodePtr& s : left->getPointsToSet())
                written.emplace_back(numberOf(s), andersen(s)->numPointees());
        }
        ++fApplications;
        applyRule(*left, r.right, r.dl, r.dr);
        // Must come before the growth check below: if this application also grew one of these
        // pointees, the rule has to be among its readers already to be queued again.
        if (r.dr == 2)
            for (const PointsToNodePtr& s : andersen(r.right)->getPointsToSet())
                listUnder(numberOf(s), i);
        for (const auto& [n, before] : written)
            if (nodes[n]->numPointees() != before)
                for (int reader : readers[n])
                    if (!queued[reader]) {
                        queued[reader] = 1;
                        queue.push_back(reader);
                    }
    }
}

// Two pointers are aliases when they share at least one pointee: p with {a, b} and q with {b, c}
// match on b. A second pointer without a node makes isPointingTo answer false.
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

// Reads the stored set directly, where the base version tests every node of the map. Pointees are
// appended; what aOut already holds stays.
void AndersenStrategy::collectPointees(const AliasTypePtr& aFrom, std::vector<AliasTypePtr>& aOut) const {
    if (const PointsToNodePtr node = getNode(aFrom))
        for (const PointsToNodePtr& m : andersen(node)->getPointsToSet())
            aOut.push_back(m->getAliasType());
}

void AndersenStrategy::dumpDot(std::string aPrefix) {
    AndersenDotDumper dumper(aPrefix);
    dumper.dump(getNodes());
}

AndersenDotDumper::AndersenDotDumper(std::string aPrefix) : DotDumper(dotFileName(aPrefix, "andersen.dot")) {}

// Both lines end in a comma because writeNode puts the label attribute right after them, inside
// the same brackets.
void AndersenDotDumper::writeNodeStyle() {
    writeLine("color=lightblue,");
    writeLine("style=filled,");
}

// Nodes are written before edges and from the map, so a type that points to nothing and is not
// pointed to still appears with its style.
void AndersenDotDumper::writeGraph(const PointsToNodeMap& aNodes) {
    for (const auto& entry : aNodes)
        writeNode(*entry.first);
    for (const auto& [type, node] : aNodes)
        for (const PointsToNodePtr& m : andersen(node)->getPointsToSet())
            writeEdge(*type, *m->getAliasType());
}

} // namespace CG
