#pragma once
// Unordered sets: a hash map whose entries hold the element as both key and value, so a set shares the
// map's storage, hashing, growth and fail-fast iteration unchanged. Elements iterate in slot order.

#include <new>

#include "voxr/base/mempool.hpp"
#include "voxr/util_prim/comparator.hpp"
#include "voxr/util_prim/map/map.hpp"
#include "voxr/util_prim/map/mapiterator.hpp"

namespace CG {

template <class T, class C> class Set : public Map<T, T, C> {
    using Base = Map<T, T, C>;

  public:
    explicit Set(MemPool* aPool, int aLog2Size = 5) : Base(aPool, aLog2Size) {}
    // In aOther's pool with aOther's current size exponent, elements in aOther's order.
    Set(const Set& aOther) : Base(aOther) {}

    using Base::put;
    // True when the element was absent.
    bool put(T aElement) { return Base::put(aElement, aElement); }
    bool contains(const T& aElement) const { return this->containsKey(aElement); }

    MapLoop<T, T, MapLoopYield::Key> elements() const { return this->keys(); }
};

// The set of IR objects (or integers, or value keys with an identity comparator) compared by identity.
template <class T> class IdSet : public Set<T, IdComparator<T>> {
    using Base = Set<T, IdComparator<T>>;

  public:
    explicit IdSet(MemPool* aPool, int aLog2Size = 5) : Base(aPool, aLog2Size) {}
    IdSet(const IdSet& aOther) : Base(aOther) {}

    // A new set from this set's pool, with the default size exponent whatever this one's is, holding the
    // same elements in this set's order. The caller owns it and gives it back with the pool delete.
    virtual IdSet* clone() const {
        IdSet* copy = new (mempool_alloc_fast(this->pool(), sizeof(IdSet))) IdSet(this->pool());
        for (ConstMapIterator<T, T> it(this); it.hasCurrent(); it.advance()) {
            const T element = it.currentKey();
            copy->put(element, element);
        }
        return copy;
    }
};

// Puts every element of aA that aB lacks into aC, in aA's slot order; aA and aB stay as they are.
template <class T, class C> void addDifference(const Set<T, C>& aA, const Set<T, C>& aB, Set<T, C>& aC) {
    for (ConstMapIterator<T, T> it(&aA); it.hasCurrent(); it.advance()) {
        const T element = it.currentKey();
        if (!aB.contains(element))
            aC.put(element, element);
    }
}

} // namespace CG
