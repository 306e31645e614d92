#pragma once
// A hash map keyed by two objects. Clients build the pair on the stack and pass it by value.

#include "voxr/base/mempool.hpp"
#include "voxr/util_prim/comparator.hpp"
#include "voxr/util_prim/map/map.hpp"
#include "voxr/util_prim/pair.hpp"

namespace CG {

template <class A, class B, class V> class PairMap : public Map<Pair<A, B>, V, PairComparator<A, B>> {
    using Base = Map<Pair<A, B>, V, PairComparator<A, B>>;

  public:
    explicit PairMap(MemPool* aPool, int aLog2Size = 5) : Base(aPool, aLog2Size) {}
    PairMap(const PairMap& aOther) : Base(aOther) {}
};

} // namespace CG
