#pragma once
// A standard allocator over a MemPool: the scratch vectors of an analysis then take their memory from
// the analysis's pool, which the context's cache hands to the next build of the same size already
// faulted in, instead of from the system each time.

#include <cstddef>
#include <type_traits>
#include <vector>

#include "voxr/base/mempool.hpp"

namespace CG {

template <class T> class PoolAllocator {
  public:
    using value_type = T;
    // Containers that swap or move keep the pool their blocks came from.
    using propagate_on_container_copy_assignment = std::true_type;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;
    using is_always_equal = std::false_type;

    explicit PoolAllocator(MemPool* aPool) noexcept : fPool(aPool) {}
    template <class U> PoolAllocator(const PoolAllocator<U>& aOther) noexcept : fPool(aOther.pool()) {}

    T* allocate(std::size_t aCount) {
        return static_cast<T*>(mempool_alloc_fast(fPool, static_cast<unsigned long long>(aCount) * sizeof(T)));
    }
    void deallocate(T* aBlock, std::size_t) noexcept { mempool_recycle(aBlock); }

    MemPool* pool() const noexcept { return fPool; }
    template <class U> bool operator==(const PoolAllocator<U>& aOther) const noexcept {
        return fPool == aOther.pool();
    }
    template <class U> bool operator!=(const PoolAllocator<U>& aOther) const noexcept {
        return fPool != aOther.pool();
    }

  private:
    MemPool* fPool;
};

template <class T> using PoolVector = std::vector<T, PoolAllocator<T>>;

} // namespace CG
