/*
 * Pairs a node with a slot number and asks the node for the slot at each dereference, without
 * keeping a copy of the operand. The index goes to the node as it is, so a loop has to stop by
 * comparing with end().
 */
#pragma once
// CG::GenericPieceIterator: the in-data slots of one node, by index (a piece may be empty).

#include "voxr/base/assert.hpp"
#include "voxr/cfg/node.hpp"

namespace CG {

class GenericPieceIterator {
  public:
    explicit GenericPieceIterator(Node* aContainer) : fContainer(aContainer), fIndex(0) {
        if (!aContainer)
            client_assertion_failed("voxr/export/include/voxr/iterator/genericpieceiterator", 39,
                                    "A nullptr was passed as the container to GenericPieceIterator");
    }
    GenericPieceIterator(Node* aContainer, int aIndex) : fContainer(aContainer), fIndex(aIndex) {}
    // For a node with three slots the end index is 3, and pieces are read at 0 to 2. A null
    // container gives 0, which equals a fresh iterator on null, so such a loop runs zero times.
    static GenericPieceIterator end(Node* aContainer) {
        return GenericPieceIterator(aContainer, aContainer ? aContainer->numInData() : 0);
    }

    Node* piece() const { return fContainer ? fContainer->inData(fIndex) : nullptr; }
    Node* operator*() const { return piece(); }
    int index() const { return fIndex; }
    Node* container() const { return fContainer; }
    GenericPieceIterator& operator++() {
        ++fIndex;
        return *this;
    }
    bool operator==(const GenericPieceIterator& aOther) const {
        return fContainer == aOther.fContainer && fIndex == aOther.fIndex;
    }

  private:
    Node* fContainer;
    int fIndex;
};

} // namespace CG
