#pragma once
// Objects that live in a pool: made with the pool form of new, destroyed with poolDelete (destructor,
// then the block back to its pool), never with the global delete. PoolOwnedPtr holds one such object
// and destroys it when it owns it.

#include <cstddef>
#include <new>
#include <type_traits>

#include "voxr/base/mempool.hpp"

struct CG_Obj;

namespace CG {

// Objects a scope of many small functions holds several of for each function (its variables and
// scopes) take a sized block with one word before the object for their pool: 8 bytes beside them
// where a block's header takes 16. Nearly all of them live in their context's own pool, which they
// find through the context they know anyway: those are made bare, without the word, and a bit of
// theirs says so (poolIsCtxs()). IsPoolWorded says which classes are made so (specialised beside
// each); MayBePoolWorded which pointers may point at such an object, so that poolDelete asks.
template <class T> struct IsPoolWorded : std::false_type {};
template <class T> struct MayBePoolWorded : IsPoolWorded<T> {};

// A block of aBytes for such an object: bare when aBare, else with the word before it.
inline void* poolWordedNew(MemPool* aPool, std::size_t aBytes, bool aBare = false) {
    if (aBare)
        return mempool_alloc_sized(aPool, aBytes);
    auto** word = static_cast<MemPool**>(mempool_alloc_sized(aPool, aBytes + sizeof(MemPool*)));
    *word = aPool;
    return word + 1;
}
// The word of an object made with it.
inline MemPool* poolWordedPool(const void* aObject) {
    return static_cast<MemPool* const*>(aObject)[-1];
}
// Destroys aObject and gives its block back when it is one made so; false (nothing done) otherwise.
bool poolDeleteWorded(const CG_Obj* aObject);

// Destroys *aObject and gives its block back. For a polymorphic class the most derived destructor runs
// and the block is found from the most derived object, wherever the base lies in it.
template <class T> inline void poolDelete(T* aObject) {
    if (!aObject)
        return;
    if constexpr (MayBePoolWorded<std::remove_cv_t<T>>::value)
        if (poolDeleteWorded(aObject))
            return;
    const void* block;
    if constexpr (std::is_polymorphic_v<T>)
        block = dynamic_cast<const void*>(aObject);
    else
        block = aObject;
    aObject->~T();
    mempool_recycle(block);
}

template <class T> struct PoolDeleter {
    void operator()(T* aObject) const { poolDelete(aObject); }
};

// Holds one pool object; with ownership 1 it destroys the object on reset and on destruction, with any
// other ownership it only refers to it.
template <class T> class PoolOwnedPtr {
  public:
    PoolOwnedPtr() = default;
    PoolOwnedPtr(PoolOwnedPtr const&) = delete;
    PoolOwnedPtr& operator=(PoolOwnedPtr const&) = delete;

    ~PoolOwnedPtr() {
        if (fOwnership == 1 && fPtr)
            poolDelete(fPtr);
        // A destroyed holder reads as null and owning. Stores at the end of a lifetime count as dead to
        // the optimiser, hence the volatile writes.
        const_cast<T* volatile&>(fPtr) = nullptr;
        const_cast<volatile int&>(fOwnership) = 1;
    }

    T* get() const { return fPtr; }
    T* operator->() const { return fPtr; }
    T& operator*() const { return *fPtr; }
    explicit operator bool() const { return fPtr != nullptr; }
    int ownership() const { return fOwnership; }

    void reset(T* aPtr) { reset(aPtr, 1); }

    // Resetting to the object already held changes nothing, the ownership word included.
    void reset(T* aPtr, int aOwnership) {
        if (aPtr && aPtr == fPtr)
            return;
        if (fOwnership == 1 && fPtr)
            poolDelete(fPtr);
        fPtr = aPtr;
        fOwnership = aOwnership;
    }

  private:
    T* fPtr = nullptr;
    int fOwnership = 1;
};

} // namespace CG
