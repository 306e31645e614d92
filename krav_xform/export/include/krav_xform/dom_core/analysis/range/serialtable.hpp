#pragma once
// Entries for the nodes of one graph, found through the node's serial. Serials are unique within a
// graph and never reused, so a node made later at the address of a freed one finds no entry of the
// freed node, and a node of another graph finds none at all: an entry lives as long as its key as
// far as lookups can tell, at the cost of one array read.

#include <algorithm>
#include <cstddef>
#include <vector>

#include "voxr/cfg/node.hpp"

namespace CG::analysis::range {

template <class T> class SerialTable {
  public:
    explicit SerialTable(const CG::Cfg* aCfg = nullptr) : fCfg(aCfg) {}

    // The entry of aNode; null for a node of another graph and for one beyond the table.
    const T* find(const CG::Node* aNode) const {
        if (!aNode || aNode->cfg() != fCfg || aNode->serial() >= fItems.size())
            return nullptr;
        return &fItems[aNode->serial()];
    }
    T* find(const CG::Node* aNode) {
        return const_cast<T*>(static_cast<const SerialTable*>(this)->find(aNode));
    }
    // The entry of aNode, made (value-initialised) when the table does not reach it yet; null for a
    // node of another graph.
    T* findOrMake(const CG::Node* aNode) {
        if (!aNode || aNode->cfg() != fCfg)
            return nullptr;
        if (aNode->serial() >= fItems.size())
            fItems.resize(std::max<std::size_t>(aNode->serial() + 1, 2 * fItems.size()), T());
        return &fItems[aNode->serial()];
    }

    // Room for the nodes with serials below aBound, made at once instead of by doubling.
    void reserve(std::size_t aBound) {
        if (aBound > fItems.size())
            fItems.resize(aBound, T());
    }

  private:
    const CG::Cfg* fCfg;
    std::vector<T> fItems;
};

} // namespace CG::analysis::range
