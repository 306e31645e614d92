#pragma once
// Walks of the program structure tree that stop at the regions of kind T. Every region is visited;
// the walk is computed one step per advance. Depth first visits a region before everything below it
// and, of two siblings, the later one (with its subtree) first; breadth first goes level by level,
// each level in child order. Null children are skipped.

#include "voxr/cfg/pst.hpp"
#include "voxr/util_prim/array/growablearray.hpp"
#include "voxr/util_prim/linked_list.hpp"
#include "voxr/util_prim/poolowned.hpp"

namespace CG {

template <class T> class PstDepthFirstIterator {
  public:
    PstDepthFirstIterator(MemPool* aPool, Region* aStart)
        : fPool(aPool), fStack(new (aPool) GrowableArray<Region*>(aPool)), fCurrent(nullptr) {
        fStack->append(aStart);
        advance();
    }
    PstDepthFirstIterator(MemPool* aPool, Pst* aPst) : PstDepthFirstIterator(aPool, aPst->root()) {}
    ~PstDepthFirstIterator() { poolDelete(fStack); }
    PstDepthFirstIterator(const PstDepthFirstIterator&) = delete;
    PstDepthFirstIterator& operator=(const PstDepthFirstIterator&) = delete;

    bool hasCurrent() const { return fCurrent != nullptr; }
    T* current() const { return fCurrent; }

    void advance() {
        fCurrent = nullptr;
        while (!fStack->isEmpty()) {
            Region* r = fStack->get(fStack->size() - 1);
            fStack->removeAt(fStack->size() - 1);
            if (!r)
                continue;
            RegionChildIterator* it = r->childIterator();
            for (; it->hasCurrent(); it->advance())
                fStack->append(it->current());
            poolDelete(it);
            if (T::isa(r)) {
                fCurrent = T::cast(r);
                return;
            }
        }
    }

    MemPool* fPool;
    GrowableArray<Region*>* fStack;
    T* fCurrent;
};

template <class T> class PstBreadthFirstIterator {
  public:
    // The queue never compares its elements.
    struct DummyComparator {
        static unsigned int hash(Region* const&) { return 0; }
        static bool equals(Region* const&, Region* const&) { return false; }
    };

    PstBreadthFirstIterator(MemPool* aPool, Region* aStart)
        : fPool(aPool), fQueue(new (aPool) LinkedList<Region*, DummyComparator>(aPool)), fCurrent(nullptr) {
        fQueue->append(aStart);
        advance();
    }
    PstBreadthFirstIterator(MemPool* aPool, Pst* aPst) : PstBreadthFirstIterator(aPool, aPst->root()) {}
    ~PstBreadthFirstIterator() { poolDelete(fQueue); }
    PstBreadthFirstIterator(const PstBreadthFirstIterator&) = delete;
    PstBreadthFirstIterator& operator=(const PstBreadthFirstIterator&) = delete;

    bool hasCurrent() const { return fCurrent != nullptr; }
    T* current() const { return fCurrent; }

    void advance() {
        fCurrent = nullptr;
        while (!fQueue->isEmpty()) {
            Region* r = fQueue->removeFirst();
            if (!r)
                continue;
            RegionChildIterator* it = r->childIterator();
            for (; it->hasCurrent(); it->advance())
                fQueue->append(it->current());
            poolDelete(it);
            if (T::isa(r)) {
                fCurrent = T::cast(r);
                return;
            }
        }
    }

    MemPool* fPool;
    LinkedList<Region*, DummyComparator>* fQueue;
    T* fCurrent;
};

} // namespace CG
