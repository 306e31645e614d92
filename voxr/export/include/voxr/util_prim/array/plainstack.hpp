#pragma once
// A stack of plain values in pool memory for walks: it doubles without clearing the new room, and a push
// or a pop checks nothing but the room.

#include <cstddef>
#include <cstring>

#include "voxr/base/mempool.hpp"
#include "voxr/util_prim/array/array.hpp"

namespace CG {

template <class T> class PlainStack {
  public:
    // aFirst: the room of the first block, taken at the first push, or at once when aTakeNow (as a
    // growable array takes its first block, for a caller that keeps the pool's layout as it was).
    explicit PlainStack(MemPool* aPool, int aFirst = 64, bool aTakeNow = false) : fPool(aPool), fFirst(aFirst) {
        if (aTakeNow)
            regrow(aFirst);
    }
    ~PlainStack() { mempool_recycle(fData); }
    PlainStack(const PlainStack&) = delete;
    PlainStack& operator=(const PlainStack&) = delete;

    bool isEmpty() const { return fSize == 0; }
    int size() const { return fSize; }
    T& top() { return fData[fSize - 1]; }
    T& at(int aIndex) { return fData[aIndex]; }
    void push(const T& aValue) {
        if (fSize == fCapacity)
            regrow(fCapacity ? 2 * fCapacity : fFirst);
        fData[fSize++] = aValue;
    }
    void pop() { --fSize; }
    // Gives the block back; the stack is empty and grows again from its first room.
    void releaseStorage() {
        mempool_recycle(fData);
        fData = nullptr;
        fSize = fCapacity = 0;
    }

  private:
    // Out of line, so that a push inlines to its check and store.
    [[gnu::noinline]] void regrow(int aCapacity) {
        T* data = static_cast<T*>(mempool_alloc_fast(fPool, ArrayDetail::bytesFor<T>(aCapacity)));
        if (fSize)
            std::memcpy(static_cast<void*>(data), fData, static_cast<std::size_t>(fSize) * sizeof(T));
        mempool_recycle(fData);
        fData = data;
        fCapacity = aCapacity;
    }

    MemPool* fPool;
    T* fData = nullptr;
    int fSize = 0;
    int fCapacity = 0;
    int fFirst;
};

} // namespace CG
