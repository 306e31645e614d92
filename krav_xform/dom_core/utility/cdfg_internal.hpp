#pragma once
// What the sources of the control/data-flow graph share: the path its reports name, the structure
// tree it builds, and the lists held as map values.

#include "voxr/base/mempool.hpp"
#include "voxr/cfg/pst.hpp"
#include "voxr/util_prim/linked_list.hpp"
#include "voxr/util_prim/map/map.hpp"

namespace CG::cdfg_detail {

inline constexpr const char* kPath = "dom_core/utility/cdfg";
// Maximal blocks: a straight-line function is one block.
inline constexpr Pst::PstFlavor kPstFlavor = Pst::PST_MAXIMAL_BLOCKS;

// The list of aKey, made empty in aPool when the key has none or a null one.
template <class K, class T>
IdLinkedList<T>* listFor(IdMap<K, IdLinkedList<T>*>& aMap, K aKey, MemPool* aPool) {
    IdLinkedList<T>* list = aMap.get(aKey);
    if (!list) {
        list = new (aPool) IdLinkedList<T>(aPool);
        aMap.put(aKey, list);
    }
    return list;
}

} // namespace CG::cdfg_detail
