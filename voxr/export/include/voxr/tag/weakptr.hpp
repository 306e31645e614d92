#pragma once
// Weak references to IR objects: a tag with an id no other tag had. A reference remembers the object,
// its context and the id; it is live while the object still carries the tag with that id, which a
// destroyed object (or a new object in its place) does not.

#include "voxr/tag/tag.hpp"

namespace CG {

namespace WeakPtrPriv {
// A new id, never handed out before in this process.
long long getNewUniqueId();
} // namespace WeakPtrPriv

class WeakPtrTag : public GenericTagCategory<WeakPtrTag> {
  public:
    WeakPtrTag() = default;
    WeakPtrTag(const WeakPtrTag& aOther) = default;
    Tag* clone(MemPool* aPool) const override { return cloneInPool(aPool, *this); }
    long long id() const { return fId; }

    // The id of aObj's tag, made (with the category in aObj's context) on the first call.
    static long long idOf(const CG_Obj* aObj);
    // Whether aObj, which may be gone, carries the tag with aId; aObj is never read.
    static bool carries(const CG_Obj* aObj, const CG_Ctx* aCtx, long long aId);

  private:
    long long fId = -1;
};

} // namespace CG
