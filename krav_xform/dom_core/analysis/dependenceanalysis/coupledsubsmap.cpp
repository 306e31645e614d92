// Classes of coupled subscript positions: positions joined by a chain of loop levels that each occur
// in two or more of them. Union by size with path compression keeps every query nearly constant.
#include <cstdio>

#include "krav_xform/analysis/subscriptrefmap.hpp"
#include "voxr/base/assert.hpp"

namespace CG::analysis {

namespace {
constexpr const char* kFile = "dom_core/analysis/dependenceanalysis/coupledsubsmap";
}

// The map owns its nodes: build() makes one per position from the pool, and they are handed back
// here.
CoupledSubsMap::~CoupledSubsMap() {
    for (DisjointSet<int>* n : values())
        poolDelete(n);
}

// Joins the positions of a level to the first valid one among them, so classes that share a
// position merge across levels. With level 1 in positions 0 and 1 and level 2 in positions 1 and
// 3, the result is one class of 0, 1 and 3. A position that shares no level with another gets no
// node.
void CoupledSubsMap::build(const SubscriptRefMap& aRefs) {
    for (auto it = aRefs.levelMapIterator(); it.hasCurrent(); it.advance()) {
        SubscriptRefMap::PositionSet* pset = it.currentValue();
        if (!pset) {
            client_assertion_failed(kFile, 40, "pset");
            continue;
        }
        if (pset->size() < 2)
            continue;
        DisjointSet<int>* anchor = nullptr;
        for (int subsPos : pset->elements()) {
            if (!(subsPos >= 0)) {
                client_assertion_failed(kFile, 48, "subsPos >= 0");
                continue;
            }
            DisjointSet<int>* node = nullptr;
            if (!get(subsPos, node) || !node) {
                node = new (pool()) DisjointSet<int>(subsPos);
                put(subsPos, node);
            }
            if (!anchor)
                anchor = node;
            else
                DisjointSet<int>::unite(anchor, node);
        }
    }
}

// The number stands for the whole class, so two coupled positions belong together exactly when
// their answers are equal; -1 means the position is coupled with no other.
int CoupledSubsMap::representative(int aSubsPos) {
    DisjointSet<int>* node = nullptr;
    if (!get(aSubsPos, node) || !node)
        return -1;
    return node->find()->value();
}

// The result includes aSubsPos itself. An uncoupled position is reported and yields an empty set,
// so ask representative() first.
std::set<int> CoupledSubsMap::members(int aSubsPos) {
    std::set<int> out;
    DisjointSet<int>* node = nullptr;
    if (!get(aSubsPos, node) || !node) {
        client_assertion_failed(kFile, 80, "sg");
        return out;
    }
    DisjointSet<int>* root = node->find();
    for (auto& e : entries())
        if (e.fValue && e.fValue->find() == root)
            out.insert(e.fKey);
    return out;
}

// The set drops the repeated roots of a class and leaves the answer in ascending order.
std::vector<int> CoupledSubsMap::representatives() {
    std::set<int> roots;
    for (DisjointSet<int>* n : values())
        if (n)
            roots.insert(n->find()->value());
    return std::vector<int>(roots.begin(), roots.end());
}

std::string CoupledSubsMap::toString() {
    StringBuffer b;
    for (int r : representatives()) {
        b.appendFormat("%d: ", r);
        for (int m : members(r))
            if (m != r)
                b.appendFormat(" %d", m);
        b.append("\n");
    }
    return b.asString();
}

void CoupledSubsMap::dump() { std::fputs(toString().c_str(), stderr); }

} // namespace CG::analysis
