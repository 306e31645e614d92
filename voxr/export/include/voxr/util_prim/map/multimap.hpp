#pragma once
// A map from a key to the growable array of all values put for it, in the order they were put. The
// multimap owns those arrays: they come from its pool and go back to it with the multimap.

#include "voxr/base/mempool.hpp"
#include "voxr/util_prim/array/growablearray.hpp"
#include "voxr/util_prim/comparator.hpp"
#include "voxr/util_prim/map/map.hpp"
#include "voxr/util_prim/map/mapiterator.hpp"
#include "voxr/util_prim/poolowned.hpp"

namespace CG {

template <class K, class V, class KCmp = IdComparator<K>,
          class ValueArray = GrowableArray<V, IdComparator<V>, 1>>
class MultiMap {
  public:
    using KeyMap = Map<K, ValueArray*, KCmp>;

    MultiMap(MemPool* aPool, int aLog2Size) : fPool(aPool), fMap(aPool, aLog2Size), fEmptyArray(aPool) {}
    MultiMap(const MultiMap&) = delete;
    MultiMap& operator=(const MultiMap&) = delete;

    virtual ~MultiMap() {
        for (ConstMapIterator<K, ValueArray*> it(&fMap); it.hasCurrent(); it.advance())
            poolDelete(it.currentValue());
        fMap.removeAll();
    }

    // Adds aValue after the values already put for aKey (a value put twice is kept twice).
    bool put(K aKey, V aValue) {
        ValueArray* values = nullptr;
        if (!fMap.get(aKey, values) || !values) {
            values = new (mempool_alloc_fast(fPool, sizeof(ValueArray))) ValueArray(fPool);
            fMap.put(aKey, values);
        }
        values->append(aValue);
        return true;
    }

    // The values of aKey, or null when none was put.
    ValueArray* get(const K& aKey) const { return fMap.get(aKey); }

    // Clients walk the keys, each with its array, in the key map's order.
    const KeyMap& map() const { return fMap; }
    ConstMapIterator<K, ValueArray*> iterator() const { return ConstMapIterator<K, ValueArray*>(&fMap); }
    int size() const { return fMap.size(); }
    bool isEmpty() const { return fMap.isEmpty(); }
    MemPool* pool() const { return fPool; }

  private:
    MemPool* fPool;
    KeyMap fMap;
    // Made and destroyed with the multimap; put never adds to it.
    ValueArray fEmptyArray;
};

} // namespace CG
