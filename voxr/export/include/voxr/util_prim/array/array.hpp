#pragma once
// Fixed-size array whose element buffer lives in a pool. Elements are stored by value in index order;
// the array never owns what pointer elements point to. Every access by index is checked.

#include <new>
#include <type_traits>
#include <utility>

#include "voxr/base/assert.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/util_prim/comparator.hpp"

namespace CG {

template <class T, class C, int N> class ArrayIterator;

namespace ArrayDetail {

inline constexpr const char* kIndexCheck = "aIndex>=0 && aIndex<fSize";

// Byte size of aCount elements; an overflowing size becomes the all-ones request, which the pool refuses
// rather than handing out a short block.
template <class T> unsigned long long bytesFor(long long aCount) {
    unsigned long long bytes = 0;
    if (aCount < 0 || __builtin_mul_overflow(static_cast<unsigned long long>(aCount), sizeof(T), &bytes))
        return ~0ull;
    return bytes;
}

// A buffer of aCount value-initialised elements (null for 0).
template <class T> T* allocateElements(MemPool* aPool, int aCount) {
    if (aCount <= 0)
        return nullptr;
    T* data = static_cast<T*>(mempool_alloc_fast(aPool, bytesFor<T>(aCount)));
    int built = 0;
    try {
        for (; built < aCount; ++built)
            new (data + built) T();
    } catch (...) {
        while (built > 0)
            data[--built].~T();
        mempool_recycle(data);
        throw;
    }
    return data;
}

template <class T> void destroyElements(T* aData, int aCount) {
    if constexpr (!std::is_trivially_destructible_v<T>)
        for (int i = aCount; i > 0; --i)
            aData[i - 1].~T();
}

// What a failed index check hands back, so the caller after a returning report neither reads nor
// writes outside the buffer. Value-initialised again on each use.
template <class T> T& scratchElement() {
    static T sScratch{};
    sScratch = T();
    return sScratch;
}

} // namespace ArrayDetail

template <class T, class C = IdComparator<T>, int N = 1> class Array {
  public:
    Array(MemPool* aPool, int aSize)
        : fPool(aPool), fData(ArrayDetail::allocateElements<T>(aPool, aSize > 0 ? aSize : 0)), fBuffer(fData),
          fSize(aSize > 0 ? aSize : 0) {}

    Array(MemPool* aPool, int aSize, T const& aInit) : Array(aPool, aSize) {
        for (int i = 0; i < fSize; ++i)
            fData[i] = aInit;
    }

    Array(Array const& aOther) : Array(aOther.fPool, aOther.fSize) {
        for (int i = 0; i < fSize; ++i)
            fData[i] = aOther.get(i);
    }

    Array& operator=(Array const&) = delete;

    ~Array() { release(); }

    MemPool* pool() const { return fPool; }
    int size() const { return fSize; }
    bool isEmpty() const { return fSize == 0; }

    T& get(int aIndex) const {
        if (!inRange(aIndex)) {
            client_assertion_failed_internal(ArrayDetail::kIndexCheck);
            return ArrayDetail::scratchElement<T>();
        }
        return fData[aIndex];
    }
    T& operator[](int aIndex) const { return get(aIndex); }

    void set(int aIndex, T aValue) {
        if (!inRange(aIndex)) {
            client_assertion_failed_internal(ArrayDetail::kIndexCheck);
            return;
        }
        fData[aIndex] = std::move(aValue);
    }

    ArrayIterator<T, C, N> iterator() const { return ArrayIterator<T, C, N>(this); }

    // Range-for over the elements in index order.
    T* begin() const { return fData; }
    T* end() const { return fData + fSize; }

    void reverse() {
        for (int i = 0; i < fSize / 2; ++i)
            std::swap(fData[i], fData[fSize - 1 - i]);
    }

  protected:
    // For the growable form, which builds and releases its own buffer.
    struct NoBuffer {};
    Array(MemPool* aPool, NoBuffer) : fPool(aPool), fData(nullptr), fBuffer(nullptr), fSize(0) {}

    bool inRange(int aIndex) const { return aIndex >= 0 && aIndex < fSize; }

    void release() {
        ArrayDetail::destroyElements(fBuffer, fSize);
        mempool_recycle(fBuffer);
        fData = fBuffer = nullptr;
        fSize = 0;
    }

    MemPool* fPool;
    T* fData;
    T* fBuffer; // owns the element block; the same address as fData while the array lives
    // Last, so that the growable form's capacity shares its word: regions and blocks of the region tree
    // hold an array or two each, and a tree holds a region or more per statement.
    int fSize;
};

// Walk over an array in index order.
template <class T, class C = IdComparator<T>, int N = 1> class ArrayIterator {
  public:
    explicit ArrayIterator(Array<T, C, N> const* aArray) : fArray(aArray), fIndex(0) {}

    bool hasCurrent() const { return fIndex < fArray->size(); }
    T& current() const { return fArray->get(fIndex); }
    void advance() { ++fIndex; }
    int index() const { return fIndex; }

  private:
    Array<T, C, N> const* fArray;
    int fIndex;
};

} // namespace CG
