#pragma once
// Growable array in pool memory. The buffer is taken at construction (8 elements, unless a capacity is
// given) and doubles when an index past the capacity is needed. Every slot of the buffer holds a live
// element, so slots past the size keep whatever removal or clear left there until they are written again.

#include <climits>
#include <utility>

#include "voxr/util_prim/array/array.hpp"

namespace CG {

namespace ArrayDetail {
inline constexpr const char* kGrowablePath = "voxr/export/include/voxr/util_prim/array/growablearray";
inline constexpr int kRangeCheckLine = 121;
inline constexpr const char* kRangeCheck = "aN>0 && aStartIndex>=0";
inline constexpr int kInitialCapacity = 8;
} // namespace ArrayDetail

template <class T, class C = IdComparator<T>, int N = 1> class GrowableArray : public Array<T, C, N> {
    using Base = Array<T, C, N>;

  public:
    explicit GrowableArray(MemPool* aPool) : Base(aPool, typename Base::NoBuffer{}), fCapacity(0) {
        adopt(ArrayDetail::allocateElements<T>(aPool, ArrayDetail::kInitialCapacity),
              ArrayDetail::kInitialCapacity);
    }

    // A buffer of aCapacity elements, none at 0: for structures made of many arrays that mostly stay
    // small or empty, with reserveExactly.
    GrowableArray(MemPool* aPool, int aCapacity) : Base(aPool, typename Base::NoBuffer{}), fCapacity(0) {
        if (aCapacity > 0)
            adopt(ArrayDetail::allocateElements<T>(aPool, aCapacity), aCapacity);
    }

    // Same pool, capacity and elements as the source.
    GrowableArray(GrowableArray const& aOther) : Base(aOther.fPool, typename Base::NoBuffer{}), fCapacity(0) {
        adopt(ArrayDetail::allocateElements<T>(this->fPool, aOther.fCapacity), aOther.fCapacity);
        for (int i = 0; i < aOther.fSize; ++i)
            this->fData[i] = aOther.fData[i];
        this->fSize = aOther.fSize;
    }

    GrowableArray& operator=(GrowableArray const&) = delete;

    ~GrowableArray() {
        // Releases every slot up to the capacity; the base then finds nothing left to release.
        this->fSize = fCapacity;
        this->release();
    }

    int capacity() const { return fCapacity; }

    // Makes the capacity at least aN: 8 when there is none yet, doubled until it suffices.
    void reserve(int aN) {
        if (aN > fCapacity) [[unlikely]]
            growFor(aN);
    }

    // Makes the capacity at least aN, and exactly aN when it has to grow.
    void reserveExactly(int aN) {
        if (aN > fCapacity)
            regrow(aN);
    }

    int append(T aValue) {
        const int i = this->fSize;
        reserve(i + 1);
        this->fSize = i + 1;
        this->fData[i] = std::move(aValue);
        return i;
    }

  private:
    // Out of line, so that an append inlines to its check and store.
    [[gnu::noinline]] void growFor(int aN) {
        long long target = fCapacity == 0 ? ArrayDetail::kInitialCapacity : fCapacity;
        while (target < aN)
            target *= 2;
        regrow(target > INT_MAX ? INT_MAX : static_cast<int>(target));
    }

  public:
    // Inserts aValue before position aIndex (0..size()); the tail shifts up by one.
    void insertAt(int aIndex, T aValue) {
        if (aIndex < 0 || aIndex > this->fSize) {
            client_assertion_failed_internal(ArrayDetail::kIndexCheck);
            return;
        }
        reserve(this->fSize + 1);
        for (int i = this->fSize; i > aIndex; --i)
            this->fData[i] = std::move(this->fData[i - 1]);
        ++this->fSize;
        this->fData[aIndex] = std::move(aValue);
    }

    // Stores aValue at aIndex, growing the array to reach it. Elements between the old size and aIndex
    // become value-initialised (null pointers, zeros), never stale slots.
    void setAndGrow(int aIndex, T aValue) {
        if (aIndex < 0) {
            client_assertion_failed_internal(ArrayDetail::kIndexCheck);
            return;
        }
        const T* before = this->fBuffer;
        reserve(aIndex + 1);
        if (aIndex >= this->fSize) {
            // A buffer reserve has just taken holds value-initialised slots past the size already.
            if (this->fBuffer == before)
                for (int i = this->fSize; i < aIndex; ++i)
                    this->fData[i] = T();
            this->fSize = aIndex + 1;
        }
        this->fData[aIndex] = std::move(aValue);
    }

    // Makes the size aN (never less than it is), the new elements value-initialised; a buffer it has to
    // take holds exactly aN. For a large table sized once: every slot of a buffer is written when it is
    // taken, so a capacity rounded up to a power of two would be faulted in whole.
    void resizeExactly(int aN) {
        if (aN <= this->fSize)
            return;
        if (aN > fCapacity)
            regrow(aN); // slots past the old size come value-initialised
        else
            for (int i = this->fSize; i < aN; ++i)
                this->fData[i] = T();
        this->fSize = aN;
    }

    // Removes one element; the rest keep their order.
    void removeAt(int aIndex) {
        if (!this->inRange(aIndex)) {
            client_assertion_failed_internal(ArrayDetail::kIndexCheck);
            return;
        }
        T* data = this->fData;
        T saved = std::move(data[aIndex]);
        for (int i = aIndex + 1; i < this->fSize; ++i)
            data[i - 1] = std::move(data[i]);
        data[this->fSize - 1] = std::move(saved);
        --this->fSize;
    }

    // Removes aN elements from aStartIndex; the ones after them move down in order. A range reaching
    // past the end cuts the array back to aStartIndex.
    void removeRange(int aStartIndex, int aN) {
        if (aN == 0)
            return;
        if (!(aN > 0 && aStartIndex >= 0)) {
            client_assertion_failed(ArrayDetail::kGrowablePath, ArrayDetail::kRangeCheckLine,
                                    ArrayDetail::kRangeCheck);
            return;
        }
        long long i = aStartIndex;
        long long j = i + aN;
        for (; j < this->fSize; ++i, ++j)
            std::swap(this->get(static_cast<int>(i)), this->get(static_cast<int>(j)));
        if (i < this->fSize)
            this->fSize = static_cast<int>(i);
    }

    void clear() { this->fSize = 0; }

    // Gives the element block back to the pool (clear() keeps it): for a large array a caller is done
    // with before its other work. The array is empty and grows again from nothing.
    void releaseStorage() {
        this->fSize = fCapacity;
        this->release();
        fCapacity = 0;
    }

  private:
    void regrow(int aCapacity) {
        T* data = ArrayDetail::allocateElements<T>(this->fPool, aCapacity);
        const int keep = this->fSize < aCapacity ? this->fSize : aCapacity;
        for (int i = 0; i < keep; ++i)
            data[i] = std::move(this->fData[i]);
        ArrayDetail::destroyElements(this->fBuffer, fCapacity);
        mempool_recycle(this->fBuffer);
        adopt(data, aCapacity);
    }

    void adopt(T* aData, int aCapacity) {
        this->fData = this->fBuffer = aData;
        fCapacity = aCapacity;
    }

    int fCapacity;
};

} // namespace CG
