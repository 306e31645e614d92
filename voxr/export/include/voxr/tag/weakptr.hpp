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
    StringBuffer toPrettyPrintString() const override { return StringBuffer("WeakPtr on this Obj.<br>"); }
    long long id() const { return fId; }

    // The id of aObj's tag, made (with the category in aObj's context) on the first call.
    static long long idOf(const CG_Obj* aObj);
    // Whether aObj, which may be gone, carries the tag with aId; aObj is never read.
    static bool carries(const CG_Obj* aObj, const CG_Ctx* aCtx, long long aId);

  private:
    long long fId = -1;
};

// A reference to an IR object of class T (with T::cast from CG_Obj*) that notices when it is freed.
template <class T> class WeakPtr {
  public:
    WeakPtr() = default;
    explicit WeakPtr(T* aObj) : fObj(aObj), fCtx(aObj ? aObj->ctx() : nullptr), fId(WeakPtrTag::idOf(aObj)) {
        if (fId < 0)
            fObj = nullptr, fCtx = nullptr;
    }

    bool isAlive() const { return fObj && WeakPtrTag::carries(fObj, fCtx, fId); }
    bool expired() const { return !isAlive(); }
    // The object while it lives; a stale reference is cleared and gives null.
    T* get() {
        if (isAlive())
            return T::cast(fObj);
        fObj = nullptr, fCtx = nullptr, fId = -1;
        return nullptr;
    }

  private:
    CG_Obj* fObj = nullptr;
    CG_Ctx* fCtx = nullptr;
    long long fId = -1;
};

} // namespace CG
