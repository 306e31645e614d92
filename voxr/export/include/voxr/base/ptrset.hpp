#pragma once
// Pointer containers in the older C style, all in a pool:
//  - PtrSet: an unordered set of pointers (cg_set_*);
//  - PtrBag_struct: a bag of pointers in insertion order (ptr_bag_*), or, through ptrx_set_*, the same
//    without duplicates;
//  - PtrXarray_struct: a growable array of pointers whose elements are read as array[i].

struct MemPool;
struct PtrSet;

PtrSet* cg_set_create(MemPool* aPool);
// A new set in aPool with the elements of aSource (null gives an empty set).
PtrSet* cg_set_create_from_set(MemPool* aPool, const PtrSet* aSource);
// True when aElement was not in yet.
bool cg_set_insert(PtrSet* aSet, const void* aElement);
// True when aElement was in.
bool cg_set_delete(PtrSet* aSet, const void* aElement);
// A null set has no members.
bool cg_set_is_member(const PtrSet* aSet, const void* aElement);
bool cg_set_is_empty(const PtrSet* aSet);
int cg_set_size(const PtrSet* aSet);
// Calls aVisit(element, aData) for each element, in insertion order.
void cg_set_for_each(const PtrSet* aSet, void (*aVisit)(const void* aElement, void* aData), void* aData);
void cg_set_destroy(PtrSet* aSet);

struct PtrBag_struct {
    MemPool* pool;
    int size;
    int capacity;
    void** array;
    PtrSet* members; // for ptrx_set_* bags: the elements, to keep them unique
};

PtrBag_struct* ptr_bag_create(MemPool* aPool);
void ptr_bag_insert(PtrBag_struct* aBag, void* aElement);
int ptr_bag_size(const PtrBag_struct* aBag);
// Element aIndex in insertion order; out of range is reported and gives null.
void* ptr_bag_get(const PtrBag_struct* aBag, int aIndex);
void ptr_bag_destroy(PtrBag_struct* aBag);

PtrBag_struct* ptrx_set_create(MemPool* aPool);
// Adds aElement unless it is in already; true when added.
bool ptrx_set_insert(PtrBag_struct* aSet, void* aElement);
bool ptrx_set_is_member(const PtrBag_struct* aSet, const void* aElement);
int ptrx_set_size(const PtrBag_struct* aSet);
void* ptrx_set_get(const PtrBag_struct* aSet, int aIndex);
void ptrx_set_destroy(PtrBag_struct* aSet);

struct PtrXarray_struct {
    MemPool* pool;
    int size;
    int capacity;
    void** array;
};

PtrXarray_struct* ptr_xarray_create(int aCapacity, MemPool* aPool);
void ptr_xarray_append(PtrXarray_struct* aArray, void* aElement);
int ptr_xarray_size(const PtrXarray_struct* aArray);
void* ptr_xarray_get(const PtrXarray_struct* aArray, int aIndex);
void ptr_xarray_destroy(PtrXarray_struct* aArray);
