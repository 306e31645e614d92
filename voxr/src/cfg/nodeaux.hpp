#pragma once
// The auxiliary words of a graph's nodes, kept beside the nodes: few nodes have any.

#include <unordered_map>

#include "voxr/cfg/cfg.hpp"

namespace CG {

struct NodeAuxWords {
    void** fWords = nullptr; // from the graph's pool
    int fCount = 0;
};

struct NodeAuxTable {
    std::unordered_map<const Node*, NodeAuxWords> fByNode;
};

} // namespace CG
