#pragma once
// A set of IR objects keyed by value (hashCode / hashEquals), in pool memory: open addressing with
// linear probing, doubled when half full. It is what makes types and symbolic sizes unique per
// context; it never removes, and it goes with its pool.

#include <cstddef>

#include "voxr/base/mempool.hpp"
#include "voxr/obj/obj.hpp"

namespace CG {

class ObjTable {
  public:
    explicit ObjTable(MemPool* aPool) : fPool(aPool) { allocate(64); }

    // The object equal to aProbe, or null.
    CG_Obj* find(const CG_Obj* aProbe) const {
        const std::size_t mask = fCapacity - 1;
        for (std::size_t i = aProbe->hashCode() & mask;; i = (i + 1) & mask) {
            CG_Obj* o = fSlots[i];
            if (!o)
                return nullptr;
            if (o->hashCode() == aProbe->hashCode() && aProbe->hashEquals(o))
                return o;
        }
    }
    void insert(CG_Obj* aObj) {
        if ((fSize + 1) * 2 > fCapacity)
            grow();
        place(fSlots, fCapacity, aObj);
        ++fSize;
    }
    std::size_t size() const { return fSize; }

  private:
    void allocate(std::size_t aCapacity) {
        fSlots = static_cast<CG_Obj**>(mempool_alloc_fast(fPool, aCapacity * sizeof(CG_Obj*)));
        for (std::size_t i = 0; i < aCapacity; ++i)
            fSlots[i] = nullptr;
        fCapacity = aCapacity;
    }
    static void place(CG_Obj** aSlots, std::size_t aCapacity, CG_Obj* aObj) {
        const std::size_t mask = aCapacity - 1;
        std::size_t i = aObj->hashCode() & mask;
        while (aSlots[i])
            i = (i + 1) & mask;
        aSlots[i] = aObj;
    }
    void grow() {
        CG_Obj** old = fSlots;
        const std::size_t oldCapacity = fCapacity;
        allocate(oldCapacity * 2);
        for (std::size_t i = 0; i < oldCapacity; ++i)
            if (old[i])
                place(fSlots, fCapacity, old[i]);
        mempool_recycle(old);
    }

    MemPool* fPool;
    CG_Obj** fSlots = nullptr;
    std::size_t fCapacity = 0;
    std::size_t fSize = 0;
};

} // namespace CG
