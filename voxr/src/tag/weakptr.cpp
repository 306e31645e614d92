/*
 * Numbers an object on first request and later checks whether an address still carries that
 * number, by map lookup instead of reading the object.
 */
#include "voxr/tag/weakptr.hpp"

#include "voxr/base/ctx.hpp"

namespace CG {

// Starts at 1, leaving negative values to mean that no id was given.
long long WeakPtrPriv::getNewUniqueId() {
    static long long sNext = 0;
    return ++sNext;
}

long long WeakPtrTag::idOf(const CG_Obj* aObj) {
    if (!aObj || !aObj->ctx())
        return -1;
    ensureCategoryRegistered(aObj->ctx());
    WeakPtrTag* t = getOrCreateTag(aObj);
    if (!t)
        return -1;
    if (t->fId < 0)
        t->fId = WeakPtrPriv::getNewUniqueId();
    return t->fId;
}

bool WeakPtrTag::carries(const CG_Obj* aObj, const CG_Ctx* aCtx, long long aId) {
    if (!aObj || !aCtx || aId < 0 || !categoryIsRegistered(aCtx))
        return false;
    auto* t = static_cast<const WeakPtrTag*>(GenericTag::getTagWithPossiblyDanglingPointer(getCategory(), aObj, aCtx));
    return t && t->fId == aId;
}

} // namespace CG
