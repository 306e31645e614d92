#pragma once
// The auxiliary words and the tags of a graph's nodes, kept beside the nodes: few nodes have any. The table and the
// words live in the graph's pool and go with it (a context releases its graphs by their pools).

#include "voxr/cfg/cfg.hpp"
#include "voxr/util_prim/map/map.hpp"

namespace CG {

struct NodeAuxWords {
    void** fWords = nullptr;
    int fCount = 0;
};

struct NodeAuxTable {
    explicit NodeAuxTable(MemPool* aPool) : fByNode(aPool), fTagsByNode(aPool) {}
    IdMap<const Node*, NodeAuxWords> fByNode;
    // Each node's tag word, a sized block of the pool (so that its address holds while the table grows).
    IdMap<const Node*, TagList**> fTagsByNode;
};

} // namespace CG
