#pragma once
// CG::TypedNodeIterator<T>: the nodes of kind T in the order of a graph's node list.

#include "voxr/cfg/cfg.hpp"

namespace CG {

template <class T> class TypedNodeIterator {
  public:
    explicit TypedNodeIterator(Cfg* aCfg) : fCurrent(nullptr), fCfg(aCfg) {
        if (aCfg)
            fCurrent = search(aCfg->firstNode());
    }

    bool hasCurrent() const { return fCurrent != nullptr; }
    T* current() const { return fCurrent; }
    // The first T at or after aNode.
    void seek(Node* aNode) { fCurrent = search(aNode); }
    void advance() { fCurrent = fCurrent ? search(fCurrent->next()) : nullptr; }
    // Like advance, but passes over nodes marked for deletion.
    void advanceSkippingDeleted() {
        advance();
        while (fCurrent && fCurrent->markedForDeletion())
            fCurrent = search(fCurrent->next());
    }
    TypedNodeIterator& operator++() {
        advance();
        return *this;
    }

  private:
    static T* search(Node* aFrom) {
        for (Node* n = aFrom; n; n = n->next())
            if (T::isa(n))
                return T::cast(n);
        return nullptr;
    }

    T* fCurrent;
    Cfg* fCfg;
};

} // namespace CG
