#pragma once
// Subscript positions of references, for testing two references subscript by subscript.
//
// A reference is read as one flat sequence of positions over its components in walking order: one
// per subscript of a matrix subscript (a flattened one still takes one per dimension of its matrix,
// the missing ones holding the constant 0) and one per member selection, whose index is the number of
// the selected field. The reference map records which loop levels occur in which positions; positions
// that share a level are coupled, and the coupled map groups them into classes.

#include <set>
#include <string>
#include <vector>

#include "krav_xform/analysis/loopanalysisutils.hpp"
#include "voxr/util_prim/map/mapiterator.hpp"
#include "voxr/util_prim/map/set.hpp"

namespace CG::analysis {

class SubscriptPositionIterator {
  public:
    SubscriptPositionIterator(AccessDesc* aAccess, MemPool* aPool);
    ~SubscriptPositionIterator() = default;
    SubscriptPositionIterator(const SubscriptPositionIterator&) = delete;
    SubscriptPositionIterator& operator=(const SubscriptPositionIterator&) = delete;

    bool hasCurrent() const { return fComponents && fComponentIndex < fComponents->size(); }
    AccessComponent* currentComponent() const { return hasCurrent() ? fComponents->get(fComponentIndex) : nullptr; }
    // Valid until the next move.
    IndexingItem* currentIndexingItem() const;
    int position() const;
    int subscriptIndex() const;
    void next();
    void reset();

  private:
    void makeItem();
    PoolOwnedPtr<AccessComponentArray> fComponents;
    PoolOwnedPtr<IndexingItem> fIndexingItem;
    MemPool* fPool;
    int fComponentIndex = 0;
    int fSubscriptIndex = 0;
    int fPosition = 0;
};

class SubscriptRefMap {
  public:
    using PositionSet = IdSet<int>;
    using SetMap = IdMap<unsigned, PositionSet*>;

    explicit SubscriptRefMap(MemPool* aPool) : fLevelMap(aPool), fPositionMap(aPool), fPool(aPool) {}
    ~SubscriptRefMap();
    SubscriptRefMap(const SubscriptRefMap&) = delete;
    SubscriptRefMap& operator=(const SubscriptRefMap&) = delete;

    void addAccess(AccessDesc* aAccess);
    void addIndexingItem(IndexingItem* aItem, unsigned aPosition);
    void addIndexInfo(IndexInfo* aInfo, unsigned aPosition);
    // Whether aPosition was new for aLevel.
    bool add(unsigned aLevel, unsigned aPosition);
    PositionSet* positionsOfLevel(unsigned aLevel) const;
    PositionSet* levelsOfPosition(unsigned aPosition) const;
    ConstMapIterator<unsigned, PositionSet*> levelMapIterator() const { return ConstMapIterator<unsigned, PositionSet*>(&fLevelMap); }
    ConstMapIterator<unsigned, PositionSet*> positionMapIterator() const {
        return ConstMapIterator<unsigned, PositionSet*>(&fPositionMap);
    }
    // "L<level>:  <position> ..." lines by ascending level, then "P<position>:  L<level> ..." lines.
    std::string toString() const;
    void dump() const;

  private:
    SetMap fLevelMap;
    SetMap fPositionMap;
    MemPool* fPool;
};

// A union-find node; a root is its own parent.
template <class T> class DisjointSet {
  public:
    explicit DisjointSet(T aValue) : fParent(this), fValue(aValue) {}
    T value() const { return fValue; }
    int size() const { return fSize; }
    // The root, with every node on the way made to point at it.
    DisjointSet* find() {
        DisjointSet* root = this;
        while (root->fParent != root)
            root = root->fParent;
        for (DisjointSet* n = this; n != root;) {
            DisjointSet* up = n->fParent;
            n->fParent = root;
            n = up;
        }
        return root;
    }
    // Union by size; on equal sizes the root of the smaller value stays the root.
    static void unite(DisjointSet* aA, DisjointSet* aB) {
        DisjointSet* rb = aB->find();
        DisjointSet* ra = aA->find();
        if (ra == rb)
            return;
        DisjointSet* root;
        DisjointSet* child;
        if (rb->fSize < ra->fSize || (rb->fSize == ra->fSize && !(rb->fValue < ra->fValue)))
            root = ra, child = rb;
        else
            root = rb, child = ra;
        child->fParent = root;
        root->fSize += child->fSize;
    }

  private:
    DisjointSet* fParent;
    T fValue;
    int fSize = 1;
};

// Subscript position -> its node; only positions coupled with another have one.
class CoupledSubsMap : public IdMap<int, DisjointSet<int>*> {
  public:
    explicit CoupledSubsMap(MemPool* aPool) : IdMap<int, DisjointSet<int>*>(aPool) {}
    ~CoupledSubsMap() override;
    void build(const SubscriptRefMap& aRefs);
    // -1 for a position without a node.
    int representative(int aSubsPos);
    std::set<int> members(int aSubsPos);
    std::vector<int> representatives();
    // One line per class: "<representative>:  <member> ..." with the other members ascending.
    std::string toString();
    void dump();
};

} // namespace CG::analysis
