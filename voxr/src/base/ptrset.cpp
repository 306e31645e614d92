/*
 * Builds pointer containers on pools: a set, a bag that is a growing array, a bag with a set
 * beside it that refuses duplicates, and a plain growing array. The two arrays share growFor for
 * room and getChecked for reads by index. The bag with a set asks the set first and appends only
 * what was new, so its indices follow the order of first insertion. Each container's destroy
 * function gives back its arrays as well as its record.
 */
#include "voxr/base/ptrset.hpp"

#include <cstring>

#include "voxr/base/assert.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/util_prim/map/set.hpp"
#include "voxr/util_prim/poolowned.hpp"

struct PtrSet {
    explicit PtrSet(MemPool* aPool) : fSet(aPool) {}
    CG::IdSet<const void*> fSet;
};

namespace {
constexpr const char* kPtrSetPath = "voxr/export/include/voxr/base/ptrset";

// Grows a pointer array to hold one more element (doubling).
void** growFor(MemPool* aPool, void** aArray, int aSize, int* aCapacity) {
    if (aSize < *aCapacity)
        return aArray;
    // The steps are 0 to 8 to 16 to 32; an array made with room for one also goes to 8 at its
    // first growth.
    const int next = *aCapacity < 4 ? 8 : *aCapacity * 2;
    auto** bigger =
        static_cast<void**>(mempool_alloc_fast(aPool, sizeof(void*) * static_cast<unsigned>(next)));
    // An empty bag has a null array, which memcpy must not be given even for no bytes.
    if (aSize)
        std::memcpy(bigger, aArray, sizeof(void*) * static_cast<unsigned>(aSize));
    mempool_recycle(aArray);
    *aCapacity = next;
    return bigger;
}

// An index out of range is reported and gives null, which a caller cannot tell from a stored null.
void* getChecked(void** aArray, int aSize, int aIndex) {
    if (aIndex < 0 || aIndex >= aSize) {
        client_assertion_failed(kPtrSetPath, __LINE__, "aIndex >= 0 && aIndex < size");
        return nullptr;
    }
    return aArray[aIndex];
}
} // namespace

PtrSet* cg_set_create(MemPool* aPool) {
    return new (aPool) PtrSet(aPool);
}

PtrSet* cg_set_create_from_set(MemPool* aPool, const PtrSet* aSource) {
    PtrSet* s = cg_set_create(aPool);
    if (aSource)
        for (const void* e : aSource->fSet.elements())
            s->fSet.put(e);
    return s;
}

bool cg_set_insert(PtrSet* aSet, const void* aElement) {
    return aSet->fSet.put(aElement);
}
bool cg_set_delete(PtrSet* aSet, const void* aElement) {
    return aSet->fSet.remove(aElement);
}
bool cg_set_is_member(const PtrSet* aSet, const void* aElement) {
    return aSet && aSet->fSet.contains(aElement);
}
bool cg_set_is_empty(const PtrSet* aSet) {
    return !aSet || aSet->fSet.isEmpty();
}
int cg_set_size(const PtrSet* aSet) {
    return aSet ? aSet->fSet.size() : 0;
}

void cg_set_for_each(const PtrSet* aSet, void (*aVisit)(const void*, void*), void* aData) {
    if (aSet)
        for (const void* e : aSet->fSet.elements())
            aVisit(e, aData);
}

void cg_set_destroy(PtrSet* aSet) {
    CG::poolDelete(aSet);
}

PtrBag_struct* ptr_bag_create(MemPool* aPool) {
    return new (aPool) PtrBag_struct{aPool, 0, 0, nullptr, nullptr};
}

void ptr_bag_insert(PtrBag_struct* aBag, void* aElement) {
    // The array may move here, so a pointer to it taken before an insert must not be used after.
    aBag->array = growFor(aBag->pool, aBag->array, aBag->size, &aBag->capacity);
    aBag->array[aBag->size++] = aElement;
}

int ptr_bag_size(const PtrBag_struct* aBag) {
    return aBag ? aBag->size : 0;
}
void* ptr_bag_get(const PtrBag_struct* aBag, int aIndex) {
    return getChecked(aBag->array, aBag->size, aIndex);
}

void ptr_bag_destroy(PtrBag_struct* aBag) {
    if (!aBag)
        return;
    mempool_recycle(aBag->array);
    if (aBag->members)
        cg_set_destroy(aBag->members);
    // The record goes last, as its array and members are read from it above.
    mempool_recycle(aBag);
}

PtrBag_struct* ptrx_set_create(MemPool* aPool) {
    PtrBag_struct* b = ptr_bag_create(aPool);
    b->members = cg_set_create(aPool);
    return b;
}

bool ptrx_set_insert(PtrBag_struct* aSet, void* aElement) {
    // A bag from ptr_bag_create has no set yet; it gets one at its first insert here.
    if (!aSet->members)
        aSet->members = cg_set_create_from_set(aSet->pool, nullptr);
    if (!cg_set_insert(aSet->members, aElement))
        return false;
    ptr_bag_insert(aSet, aElement);
    return true;
}

bool ptrx_set_is_member(const PtrBag_struct* aSet, const void* aElement) {
    return aSet && cg_set_is_member(aSet->members, aElement);
}
int ptrx_set_size(const PtrBag_struct* aSet) {
    return ptr_bag_size(aSet);
}
void* ptrx_set_get(const PtrBag_struct* aSet, int aIndex) {
    return ptr_bag_get(aSet, aIndex);
}
void ptrx_set_destroy(PtrBag_struct* aSet) {
    ptr_bag_destroy(aSet);
}

PtrXarray_struct* ptr_xarray_create(int aCapacity, MemPool* aPool) {
    // A capacity of zero or less becomes 1, so the block asked for is not empty and growFor starts
    // from a true capacity.
    const int cap = aCapacity > 0 ? aCapacity : 1;
    auto** a = static_cast<void**>(mempool_alloc_fast(aPool, sizeof(void*) * static_cast<unsigned>(cap)));
    return new (aPool) PtrXarray_struct{aPool, 0, cap, a};
}

void ptr_xarray_append(PtrXarray_struct* aArray, void* aElement) {
    aArray->array = growFor(aArray->pool, aArray->array, aArray->size, &aArray->capacity);
    aArray->array[aArray->size++] = aElement;
}

int ptr_xarray_size(const PtrXarray_struct* aArray) {
    return aArray ? aArray->size : 0;
}
void* ptr_xarray_get(const PtrXarray_struct* aArray, int aIndex) {
    return getChecked(aArray->array, aArray->size, aIndex);
}

void ptr_xarray_destroy(PtrXarray_struct* aArray) {
    if (!aArray)
        return;
    mempool_recycle(aArray->array);
    mempool_recycle(aArray);
}
