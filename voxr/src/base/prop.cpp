/*
 * Keeps a named map from pointers to pointers in a pool; apart from creation, the functions accept
 * a null property and then do nothing or give null or 0.
 */
#include "voxr/base/prop.hpp"

#include "voxr/base/mempool.hpp"
#include "voxr/base/string.hpp"
#include "voxr/util_prim/map/map.hpp"
#include "voxr/util_prim/poolowned.hpp"

struct CG_Prop {
    CG_Prop(MemPool* aPool, const char* aName) : fName(aName), fMap(aPool) {}
    const char* fName;
    CG::IdMap<const void*, void*> fMap;
};

CG_Prop* cg_prop_create_1_to_n_ptr_map(CG_Ctx* aCtx, MemPool* aPool, const char* aName) {
    // Without a context the caller's own pointer is kept as the name, so that text must outlive
    // the property.
    return new (aPool) CG_Prop(aPool, aCtx && aName ? cg_string_create(aCtx, aName) : aName);
}

void* cg_prop_find_entry(const CG_Prop* aProp, const void* aKey) {
    return aProp ? aProp->fMap.get(aKey) : nullptr;
}

void cg_prop_insert_entry(CG_Prop* aProp, const void* aKey, void* aValue) {
    if (aProp)
        aProp->fMap.put(aKey, aValue);
}

int cg_prop_num_entries(const CG_Prop* aProp) {
    return aProp ? aProp->fMap.size() : 0;
}

const char* cg_prop_name(const CG_Prop* aProp) {
    return aProp ? aProp->fName : nullptr;
}

void cg_prop_destroy(CG_Prop* aProp) {
    if (aProp)
        CG::poolDelete(aProp);
}
