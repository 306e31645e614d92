#pragma once
// Tags: small objects attached to IR objects to remember something about them between steps.
//
// Every tag lives in its context: an object's tag word heads the list of its tags, and the context's
// tag registry keeps, per tag category, the map from object to tag. Two families share this:
//  - generic tags (kind GENERIC_DATA), one per object and category. A category is named by its tag
//    class (CG::GenericTagCategory<T,N>); it is registered per context and its tags live in a pool of
//    the category, made by cloning the category's prototype.
//  - handler tags of a fixed kind (source locations, ...), one per object and kind, managed by the
//    tag handler registered for that kind.
// The IR drops an object's tags when the object is destroyed; tag destructors run then.

#include <typeinfo>

#include "voxr/base/mempool.hpp"
#include "voxr/base/stringbuffer.hpp"
#include "voxr/obj/obj.hpp"
#include "voxr/util_prim/map/map.hpp"
#include "voxr/util_prim/poolowned.hpp"

namespace CG {

class GenericTag;
class TagRegistry;
struct TagCategoryEntry;

class Tag {
  public:
    enum Kind {
#define CG_TAG_KIND(name, code, text) name = code,
#include "voxr/tag/tagkind.def"
    };
    static const char* kindName(int aKind); // null for an unknown kind

    Tag() = default;
    Tag(const Tag&) = default;
    Tag& operator=(const Tag&) = default;

    virtual Kind kind() const = 0;
    virtual ~Tag();
    virtual StringBuffer toPrettyPrintString() const {
        return StringBuffer();
    }
    // A copy of this tag in aPool.
    virtual Tag* clone(MemPool* aPool) const = 0;
    // The generic category of the tag; null for handler tags.
    virtual const TagCategoryEntry* category() const {
        return nullptr;
    }

    // Runs the destructor and gives the memory back to its pool.
    static void destroy(Tag* aTag);
};

// What a category does with an object's tag when another object is derived from it.
enum BehaviorOnDerivedFrom {
    TAG_NOT_DERIVED = 0, // the new object starts without a tag of the category
    TAG_CLONED = 1,      // the new object gets a clone of the old object's tag
};

// The process-wide identity of a category: one entry per category name, kept until unload.
struct TagCategoryEntry {
    const char* name;            // the key the entry was hashed from
    int index;                   // slot of the category in every context's registry
    const GenericTag* prototype; // set by the first registration anywhere
    bool isPrivate;              // held by one live-object map; its tags never follow copies
};

template <class K, class V, class P> class LiveObjMap;

// One tag of one object: a link of the object's chain (headed by its tag word) and, for generic tags,
// of its category's chain (kept in creation order).
class TagList {
  public:
    Tag* tag() const { return fTag; }
    TagList* next() const { return fNext; }
    int kind() const { return fKind; }
    const TagCategoryEntry* category() const { return fCategory; }
    const CG_Obj* obj() const { return fObj; }

    // The registry's links (read them through the accessors).
    CG_Ctx* fCtx;
    const TagCategoryEntry* fCategory; // null for handler tags
    int fKind;
    Tag* fTag;
    const CG_Obj* fObj;
    TagList* fNext;    // next tag of the object
    TagList* fCatPrev; // neighbours in the category's chain
    TagList* fCatNext;
};

class GenericTag : public Tag {
  public:
    using CategoryHashEntry = TagCategoryEntry;

    Kind kind() const override { return GENERIC_DATA; }
    ~GenericTag() override;

  protected:
    GenericTag() = default;
    GenericTag(const GenericTag&) = default;
    GenericTag& operator=(const GenericTag&) = default;

    // The registry's interface, used by the typed categories.
    static const CategoryHashEntry* getHashedCategory(const char* aName);
    static void registerCategory(CG_Ctx* aCtx, const GenericTag* aPrototype, BehaviorOnDerivedFrom aBehavior);
    static void unregisterCategory(CG_Ctx* aCtx, const CategoryHashEntry* aEntry);
    static bool categoryIsRegistered(const CG_Ctx* aCtx, const CategoryHashEntry* aEntry);
    static GenericTag* getTag(const CategoryHashEntry* aEntry, const CG_Obj* aObj);
    static GenericTag* getTagIfReg(const CategoryHashEntry* aEntry, const CG_Obj* aObj);
    static GenericTag* getOrCreateTag(const CategoryHashEntry* aEntry, const CG_Obj* aObj,
                                      bool* aCreated = nullptr);
    // The tag the registry holds for aObj without reading aObj (it may be gone).
    static GenericTag* getTagWithPossiblyDanglingPointer(const CategoryHashEntry* aEntry, const CG_Obj* aObj,
                                                         const CG_Ctx* aCtx);
    static void clearTag(const CategoryHashEntry* aEntry, const CG_Obj* aObj);
    static void clearCategory(CG_Ctx* aCtx, const CategoryHashEntry* aEntry);
    static int numberOfTags(const CG_Ctx* aCtx, const CategoryHashEntry* aEntry);
    // Walks the (object, tag) pairs of the category in the order of the category's map (the order the
    // tags were made, a removed tag's slot taken by a later one); an unregistered category walks empty.
    static MapIterator<const CG_Obj*, GenericTag*> iterator(const CG_Ctx* aCtx,
                                                            const CategoryHashEntry* aEntry);
    static MemPool* getPool(const CG_Ctx* aCtx, const CategoryHashEntry* aEntry);
    // Calls aVisit(object, tag) for each tag of the category, in the order the tags were made.
    template <class F>
    static void forEachTag(const CG_Ctx* aCtx, const CategoryHashEntry* aEntry, F&& aVisit);

    // Categories held by one object each (live-object maps): acquired unnamed, registered in one
    // context with the holder's prototype, released for reuse when the holder goes.
    static const CategoryHashEntry* acquirePrivateCategory();
    static void registerPrivateCategory(CG_Ctx* aCtx, const CategoryHashEntry* aEntry,
                                        const GenericTag* aPrototype);
    static void releasePrivateCategory(CG_Ctx* aCtx, const CategoryHashEntry* aEntry);

  private:
    template <class K, class V, class P> friend class LiveObjMap;
    static int tagSnapshot(const CG_Ctx* aCtx, const CategoryHashEntry* aEntry, const CG_Obj** aObjs,
                           GenericTag** aTags, int aMax);
};

// The typed face of one category: T is the tag class itself (T derives from GenericTagCategory<T,N>).
template <class T, int N = 0> class GenericTagCategory : public GenericTag {
  public:
    GenericTagCategory() = default;
    GenericTagCategory(const GenericTagCategory&) : GenericTag() {}
    GenericTagCategory& operator=(const GenericTagCategory&) { return *this; }
    ~GenericTagCategory() override = default;

    const CategoryHashEntry* category() const override { return getCategory(); }
    Tag* clone(MemPool* aPool) const override = 0;

    // The category entry, the same pointer in every source file; looked up on first use.
    static const CategoryHashEntry* getCategory() {
        if (!sEntry)
            sEntry = GenericTag::getHashedCategory(typeid(T).name());
        return sEntry;
    }
    static void registerCategory(CG_Ctx* aCtx) {
        GenericTag::registerCategory(aCtx, &prototype(), TAG_NOT_DERIVED);
    }
    static void unregisterCategory(CG_Ctx* aCtx) { GenericTag::unregisterCategory(aCtx, getCategory()); }
    static bool categoryIsRegistered(const CG_Ctx* aCtx) {
        return GenericTag::categoryIsRegistered(aCtx, getCategory());
    }
    static void ensureCategoryRegistered(CG_Ctx* aCtx) {
        if (!categoryIsRegistered(aCtx))
            registerCategory(aCtx);
    }
    static T* getTag(const CG_Obj* aObj) { return static_cast<T*>(GenericTag::getTag(getCategory(), aObj)); }
    static T* getTagIfReg(const CG_Obj* aObj) {
        return static_cast<T*>(GenericTag::getTagIfReg(getCategory(), aObj));
    }
    static T* getOrCreateTag(const CG_Obj* aObj) {
        return static_cast<T*>(GenericTag::getOrCreateTag(getCategory(), aObj, nullptr));
    }
    static bool hasTag(const CG_Obj* aObj) { return GenericTag::getTag(getCategory(), aObj) != nullptr; }
    static void clearTag(const CG_Obj* aObj) { GenericTag::clearTag(getCategory(), aObj); }
    static void clearAllTags(CG_Ctx* aCtx) { GenericTag::clearCategory(aCtx, getCategory()); }
    static int numberOfTags(const CG_Ctx* aCtx) { return GenericTag::numberOfTags(aCtx, getCategory()); }
    static MapIterator<const CG_Obj*, GenericTag*> iterator(const CG_Ctx* aCtx) {
        return GenericTag::iterator(aCtx, getCategory());
    }
    template <class F> static void forEachTag(const CG_Ctx* aCtx, F&& aVisit) {
        GenericTag::forEachTag(aCtx, getCategory(), [&](const CG_Obj* aObj, GenericTag* aTag) {
            aVisit(aObj, static_cast<T*>(aTag));
        });
    }

  protected:
    static MemPool* getPool(const CG_Ctx* aCtx) { return GenericTag::getPool(aCtx, getCategory()); }
    // Allocates a copy of aTag in aPool: the usual body of clone.
    static T* cloneInPool(MemPool* aPool, const T& aTag) { return new (aPool) T(aTag); }

  private:
    static const T& prototype() {
        static const T sPrototype; // built by the first registration, kept until unload
        return sPrototype;
    }
    static inline const CategoryHashEntry* sEntry = nullptr;
};

// A tag that only says "yes" about an object; Marker names the question.
template <class Marker, int N = 0>
class GenericBoolTag : public GenericTagCategory<GenericBoolTag<Marker, N>, N> {
    using Base = GenericTagCategory<GenericBoolTag<Marker, N>, N>;

  public:
    GenericBoolTag() = default;
    GenericBoolTag(const GenericBoolTag&) = default;

    Tag* clone(MemPool* aPool) const override { return Base::cloneInPool(aPool, *this); }
    StringBuffer toPrettyPrintString() const override { return StringBuffer(fValue ? "true" : "false"); }

    bool value() const { return fValue; }
    void setValue(bool aValue) { fValue = aValue; }
    // True when the object carries the tag with value true.
    static bool isSet(const CG_Obj* aObj) {
        const GenericBoolTag* t = Base::getTag(aObj);
        return t && t->fValue;
    }
    static void set(const CG_Obj* aObj, bool aValue = true) {
        if (aObj && aObj->ctx()) {
            Base::ensureCategoryRegistered(aObj->ctx());
            if (GenericBoolTag* t = Base::getOrCreateTag(aObj))
                t->fValue = aValue;
        }
    }

  private:
    bool fValue = true;
};

template <class F>
void GenericTag::forEachTag(const CG_Ctx* aCtx, const CategoryHashEntry* aEntry, F&& aVisit) {
    // Visit a snapshot: the visitor may add or clear tags of the category.
    const int n = numberOfTags(aCtx, aEntry);
    if (n <= 0)
        return;
    MemPool* scratch = mempool_create("tag walk");
    auto** objs = static_cast<const CG_Obj**>(mempool_alloc_fast(scratch, sizeof(CG_Obj*) * n));
    auto** tags = static_cast<GenericTag**>(mempool_alloc_fast(scratch, sizeof(GenericTag*) * n));
    const int got = tagSnapshot(aCtx, aEntry, objs, tags, n);
    for (int i = 0; i < got; ++i)
        if (getTagWithPossiblyDanglingPointer(aEntry, objs[i], aCtx) == tags[i])
            aVisit(objs[i], tags[i]);
    mempool_destroy(scratch);
}

// A handler of one tag kind. The context calls it when objects are made (cg_obj_created), derived
// or destroyed; the defaults keep one tag per object and clone it onto derived objects.
class TagHandler {
  public:
    virtual bool handles(int aKind) const { return aKind == kind(); }
    virtual int kind() const = 0;
    virtual Tag* getTag(const CG_Obj* aObj) const { return aObj ? aObj->tag(kind()) : nullptr; }
    // aObj was just made by a factory of the IR.
    virtual void created(CG_Obj* /*aObj*/) {}
    // aObj, which carries a tag of this kind, is being destroyed; its tag goes right after.
    virtual void destroyed(const CG_Obj* /*aObj*/) {}
    // aNew was derived from aOld: by default aNew takes a clone of aOld's tag when it has none.
    virtual void derived(CG_Obj* aNew, const CG_Obj* aOld);
    virtual void registered(CG_Ctx* /*aCtx*/) {}
    virtual void unregistered(CG_Ctx* /*aCtx*/) {}
    // The context is going away.
    virtual void terminated(CG_Ctx* /*aCtx*/) {}
    virtual ~TagHandler();

    // Attaches aTag (allocated in the context's tag pool, cg_ctx_tag_pool) to aObj as its tag of this
    // handler's kind, dropping the tag it had.
    void putTag(CG_Obj* aObj, Tag* aTag);
};

class TagHandlerRegistry {
  public:
    static constexpr int kMaxKind = 32;
    explicit TagHandlerRegistry(CG_Ctx* aCtx) : fCtx(aCtx) {}
    ~TagHandlerRegistry();

    // False (and reported) when another handler has the kind.
    bool registerHandler(TagHandler* aHandler);
    void unregisterHandler(TagHandler* aHandler);
    TagHandler* handler(int aKind) const {
        return aKind >= 0 && aKind < kMaxKind ? fHandlers[aKind] : nullptr;
    }
    // The registered handlers, in ascending kind (object creation visits them all).
    int numRegistered() const { return fNumRegistered; }
    TagHandler* registered(int aIndex) const { return fRegistered[aIndex]; }

  private:
    void rebuildRegistered();
    CG_Ctx* fCtx;
    TagHandler* fHandlers[kMaxKind] = {};
    TagHandler* fRegistered[kMaxKind] = {};
    int fNumRegistered = 0;
};

} // namespace CG

CG::TagHandlerRegistry* cg_ctx_handler_registry(CG_Ctx* aCtx);
bool cg_ctx_register_handler(CG_Ctx* aCtx, CG::TagHandler* aHandler);
void cg_ctx_unregister_handler(CG_Ctx* aCtx, CG::TagHandler* aHandler);
// The pool in which handler tags of the context live.
MemPool* cg_ctx_tag_pool(CG_Ctx* aCtx);
// Factories call this for every IR object they make: the handlers of the object's context see it.
void cg_obj_created(CG_Obj* aObj);
// The same, for a maker that holds the object's context (a graph making a node): the object is not
// asked for it again.
void cg_obj_created_in(CG_Ctx* aCtx, CG_Obj* aObj);
