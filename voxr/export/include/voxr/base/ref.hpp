#pragma once
// CG::Ref<T>: a counted handle to an object in a pool. The handle is three words: the pool, the
// object and the count block. The last handle to go destroys the object (virtual destructor, then
// its memory back to the pool) and gives the count block back unless the block is not its own.
// Empty and non-owning handles share RefCount::sharedInvalidCount, which is never touched.

#include <utility>

#include "voxr/base/mempool.hpp"
#include "voxr/base/refcount.hpp"
#include "voxr/util_prim/poolowned.hpp"

namespace CG {

template <class T> class Ref {
  public:
    Ref() = default;
    // Takes ownership of aObj, which lives in aPool; the count block comes from aPool too.
    Ref(MemPool* aPool, T* aObj) : fPool(aPool), fObj(aObj) {
        if (aObj) {
            fCount = new (aPool) RefCount{1, 0};
        }
    }
    // Takes ownership of aObj with a count block that lives elsewhere (inside the object, say).
    Ref(MemPool* aPool, T* aObj, RefCount* aEmbeddedCount)
        : fPool(aPool), fObj(aObj), fCount(aEmbeddedCount) {
        fCount->fCount = 1;
        fCount->fNotOwned = 1;
    }
    // A handle that only points: copies and releases never destroy aObj.
    static Ref unowned(T* aObj) {
        Ref r;
        r.fObj = aObj;
        return r;
    }
    // Makes a T in aPool and owns it.
    template <class... A> static Ref make(MemPool* aPool, A&&... aArgs) {
        return Ref(aPool, new (aPool) T(std::forward<A>(aArgs)...));
    }

    Ref(const Ref& aOther) : fPool(aOther.fPool), fObj(aOther.fObj), fCount(aOther.fCount) { retain(); }
    Ref(Ref&& aOther) noexcept : fPool(aOther.fPool), fObj(aOther.fObj), fCount(aOther.fCount) {
        aOther.fPool = nullptr;
        aOther.fObj = nullptr;
        aOther.fCount = &RefCount::sharedInvalidCount;
    }
    template <class U>
    Ref(const Ref<U>& aOther) : fPool(aOther.fPool), fObj(aOther.fObj), fCount(aOther.fCount) {
        retain();
    }
    Ref& operator=(Ref aOther) noexcept {
        std::swap(fPool, aOther.fPool);
        std::swap(fObj, aOther.fObj);
        std::swap(fCount, aOther.fCount);
        return *this;
    }
    ~Ref() { release(); }

    T* get() const { return fObj; }
    T* operator->() const { return fObj; }
    T& operator*() const { return *fObj; }
    explicit operator bool() const { return fObj != nullptr; }
    bool isNull() const { return fObj == nullptr; }
    MemPool* pool() const { return fPool; }
    // Handles alive on the object (0 for empty and non-owning handles).
    int useCount() const { return fCount == &RefCount::sharedInvalidCount ? 0 : fCount->fCount; }
    void reset() { Ref().swap(*this); }
    void swap(Ref& aOther) noexcept {
        std::swap(fPool, aOther.fPool);
        std::swap(fObj, aOther.fObj);
        std::swap(fCount, aOther.fCount);
    }
    bool operator==(const Ref& aOther) const { return fObj == aOther.fObj; }

  private:
    template <class U> friend class Ref;
    bool owns() const { return fCount && fCount != &RefCount::sharedInvalidCount; }
    void retain() {
        if (owns())
            ++fCount->fCount;
    }
    void release() {
        if (!owns() || --fCount->fCount != 0)
            return;
        if (fCount->fNotOwned == 0)
            mempool_recycle(fCount);
        fCount = &RefCount::sharedInvalidCount;
        T* obj = fObj;
        fObj = nullptr;
        poolDelete(obj);
    }

    MemPool* fPool = nullptr;
    T* fObj = nullptr;
    RefCount* fCount = &RefCount::sharedInvalidCount;
};

} // namespace CG
