#pragma once
// A short-lived array for building IR objects: on the stack up to N elements, from a pool beyond, so
// that making a type or constant does not go to the global heap.

#include <cstddef>
#include <new>

#include "voxr/base/mempool.hpp"

namespace CG {

template <class T, int N = 16> class ScratchArray {
  public:
    ScratchArray(MemPool* aPool, std::size_t aSize) : fSize(aSize) {
        if (aSize > static_cast<std::size_t>(N)) {
            fData = static_cast<T*>(mempool_alloc_fast(aPool, sizeof(T) * aSize));
            for (std::size_t i = 0; i < aSize; ++i)
                new (&fData[i]) T();
        }
    }
    ~ScratchArray() {
        if (fData != fLocal)
            mempool_recycle(fData);
    }
    ScratchArray(const ScratchArray&) = delete;
    ScratchArray& operator=(const ScratchArray&) = delete;

    T* data() { return fData; }
    std::size_t size() const { return fSize; }
    T& operator[](std::size_t aIndex) { return fData[aIndex]; }

  private:
    T fLocal[N];
    T* fData = fLocal;
    std::size_t fSize;
};

} // namespace CG
