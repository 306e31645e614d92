/*
 * Attaches tags to IR objects and keeps track of them per context. Categories get a process-wide
 * entry with a fixed index, and each context's TagRegistry uses that index to find its own pool,
 * object map and list for the category. A tag hangs on a TagList link that sits in its object's
 * list and, for generic tags, also in the category's list and map, so attach and drop must keep
 * these in step. Handler tags have a kind instead of a category and are managed through the
 * TagHandler registered for that kind. Deriving or copying an object runs through carryTags, which
 * decides tag by tag what follows.
 */
#include "voxr/tag/tag.hpp"

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "voxr/util_prim/map/map.hpp"

#include "tagregistry.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"

namespace CG {

namespace {
constexpr const char* kTagPath = "voxr/export/include/voxr/tag/tag";

struct KindText {
    int code;
    const char* text;
};
// Filled by including tagkind.def with CG_TAG_KIND defined to keep just the code and the text, so
// a new kind is added there and not here.
constexpr KindText kKindTexts[] = {
#define CG_TAG_KIND(name, code, text) {code, text},
#include "voxr/tag/tagkind.def"
};

// Category entries of the process, keyed by name; entries never move, so pointers to them stay valid.
struct CategoryTable {
    std::deque<TagCategoryEntry> entries;
    // Owns the characters that the name pointers of the entries refer to. A deque leaves its
    // elements in place on push_back, so those pointers survive growth.
    std::deque<std::string> names;
    // Holds the named categories only; private entries are left out and so cannot be reached by
    // name.
    std::unordered_map<std::string, TagCategoryEntry*> byName;
    std::vector<TagCategoryEntry*> freePrivate; // released private entries, reused first
};
CategoryTable& categoryTable() {
    // Built on the first call, so static initializers elsewhere can already ask for categories.
    static CategoryTable sTable;
    return sTable;
}

// The context an object's tags live in: that of its first tag, else the object's own.
CG_Ctx* tagCtxOf(const CG_Obj* aObj) {
    if (!aObj)
        return nullptr;
    if (const TagList* l = aObj->tag())
        return l->fCtx;
    return aObj->ctx();
}

Tag* cloneInto(const Tag* aTag, MemPool* aPool) {
    return aTag->clone(aPool);
}
} // namespace

// ---- Tag ------------------------------------------------------------------------------------------

Tag::~Tag() = default;

// Linear search over the table; a code that is not in it gives null.
const char* Tag::kindName(int aKind) {
    for (const KindText& k : kKindTexts)
        if (k.code == aKind)
            return k.text;
    return nullptr;
}

void Tag::destroy(Tag* aTag) {
    if (!aTag)
        return;
    poolDelete(aTag);
}

GenericTag::~GenericTag() = default;

// ---- registry of a context ------------------------------------------------------------------------

TagRegistry::TagRegistry(CG_Ctx* aCtx)
    : fCtx(aCtx), fLinkPool(mempool_create("tag links")), fHandlerTagPool(mempool_create("handler tags")),
      fEmptyMap(new (fLinkPool) IdMap<const CG_Obj*, GenericTag*>(fLinkPool)) {}

TagRegistry::~TagRegistry() {
    // Objects of the context go with their pools; only the tags' own destructors are owed here.
    for (Category* c : fCategories) {
        // Slots stay null for indexes that this context skipped when the vector grew.
        if (!c)
            continue;
        for (TagList* l = c->first; l; l = l->fCatNext)
            l->fTag->~Tag();
        mempool_destroy(c->pool);
        delete c;
    }
    // Has to come after the loop, because the category lists walked there consist of links from
    // this pool.
    mempool_destroy(fLinkPool);
    mempool_destroy(fHandlerTagPool);
}

// A non-null result does not mean the category is usable: after unregisterCategory the object
// remains with registered false and a null pool and map. Callers that create tags have to test
// registered as well.
TagRegistry::Category* TagRegistry::category(const TagCategoryEntry* aEntry) const {
    if (!aEntry || aEntry->index >= static_cast<int>(fCategories.size()))
        return nullptr;
    return fCategories[aEntry->index];
}

// May be called repeatedly: on a category already registered it only replaces the behavior and
// keeps pool, map and tags. After an unregister it sets up a fresh pool and map in the same
// Category object.
void TagRegistry::registerCategory(const TagCategoryEntry* aEntry, BehaviorOnDerivedFrom aBehavior) {
    // Indexes are shared by the whole process, so a context can meet them with gaps: index 5 on a
    // vector of size 3 grows it to 6 and leaves slots 3 and 4 null.
    if (aEntry->index >= static_cast<int>(fCategories.size()))
        fCategories.resize(aEntry->index + 1, nullptr);
    // The reference points into the vector, so it may only be taken once the resize is done.
    Category*& c = fCategories[aEntry->index];
    if (!c)
        c = new Category;
    if (!c->registered) {
        c->registered = true;
        c->pool = mempool_create(aEntry->name);
        c->byObj = new (c->pool) IdMap<const CG_Obj*, GenericTag*>(c->pool);
    }
    c->behavior = aBehavior;
}

void TagRegistry::clearCategory(const TagCategoryEntry* aEntry) {
    Category* c = category(aEntry);
    if (!c)
        return;
    // Ends because drop moves c->first on to the next link each time.
    while (c->first)
        drop(c->first);
}

void TagRegistry::unregisterCategory(const TagCategoryEntry* aEntry) {
    Category* c = category(aEntry);
    if (!c || !c->registered)
        return;
    // The tags must go while pool and map still exist, since drop removes the object from byObj
    // and runs the tag's destructor.
    clearCategory(aEntry);
    mempool_destroy(c->pool); // the map goes with it
    c->pool = nullptr;
    c->byObj = nullptr;
    c->registered = false;
}

// Puts the link at the front of the object's list but at the end of the category's list, so an
// object shows its newest tag first and a category its oldest. A category passed here must be
// registered in this context, because its list and map are used without a check.
TagList* TagRegistry::attach(CG_Obj* aObj, const TagCategoryEntry* aEntry, int aKind, Tag* aTag) {
    auto* l = static_cast<TagList*>(mempool_alloc_fast(fLinkPool, sizeof(TagList)));
    l->fCtx = fCtx;
    l->fCategory = aEntry;
    l->fKind = aKind;
    l->fTag = aTag;
    l->fObj = aObj;
    l->fNext = aObj->tag();
    l->fCatPrev = l->fCatNext = nullptr;
    *aObj->tagPointer() = l;
    if (aEntry) {
        Category* c = category(aEntry);
        l->fCatPrev = c->last;
        if (c->last)
            c->last->fCatNext = l;
        else
            c->first = l;
        c->last = l;
        c->byObj->put(aObj, static_cast<GenericTag*>(aTag));
    }
    return l;
}

void TagRegistry::drop(TagList* aLink) {
    CG_Obj* obj = const_cast<CG_Obj*>(aLink->fObj);
    // Walks the addresses of the next pointers, so removing the head of the list needs no case of
    // its own.
    for (TagList** p = obj->tagPointer(); *p; p = &(*p)->fNext)
        if (*p == aLink) {
            *p = aLink->fNext;
            break;
        }
    if (aLink->fCategory) {
        // Without a neighbour, the category's own end pointer is updated instead. Dropping B from
        // A, B, C joins A and C; dropping a sole link sets first and last to null.
        Category* c = category(aLink->fCategory);
        (aLink->fCatPrev ? aLink->fCatPrev->fCatNext : c->first) = aLink->fCatNext;
        (aLink->fCatNext ? aLink->fCatNext->fCatPrev : c->last) = aLink->fCatPrev;
        c->byObj->remove(obj);
    }
    // The tag goes before the link, as the link is what holds the pointer to it.
    Tag::destroy(aLink->fTag);
    mempool_recycle(aLink);
}

// With an entry, only the category decides and aKind is ignored. Without one, only links that have
// no category are compared by kind, so a generic tag is never returned for a handler's kind.
TagList* TagRegistry::findLink(const CG_Obj* aObj, const TagCategoryEntry* aEntry, int aKind) {
    if (!aObj)
        return nullptr;
    for (TagList* l = aObj->tag(); l; l = l->fNext)
        if (aEntry ? l->fCategory == aEntry : (!l->fCategory && l->fKind == aKind))
            return l;
    return nullptr;
}

// The object must have at least one tag, since the context is read from the first link. Handlers
// are told first, while the tags are still attached; a handler must not drop its tag in destroyed,
// because the loop reads the link's fNext afterwards.
void TagRegistry::dropAll(CG_Obj* aObj) {
    CG_Ctx* ctx = aObj->tag()->fCtx;
    for (const TagList* l = aObj->tag(); l; l = l->fNext)
        if (!l->fCategory)
            if (TagHandler* h = ctx->handlerRegistry()->handler(l->fKind))
                h->destroyed(aObj);
    while (TagList* l = aObj->tag())
        ctx->tagRegistry().drop(l);
}

// ---- generic tags ---------------------------------------------------------------------------------

const GenericTag::CategoryHashEntry* GenericTag::getHashedCategory(const char* aName) {
    // A null name shares the category of the empty name. A new entry takes the current table size
    // as its index, so named and private categories together are numbered 0, 1, 2 and so on
    // without gaps.
    CategoryTable& t = categoryTable();
    const std::string key = aName ? aName : "";
    auto it = t.byName.find(key);
    if (it != t.byName.end())
        return it->second;
    // The name is stored first because the entry keeps a pointer to the stored copy, not to the
    // caller's string.
    t.names.push_back(key);
    t.entries.push_back({t.names.back().c_str(), static_cast<int>(t.entries.size()), nullptr, false});
    TagCategoryEntry* e = &t.entries.back();
    t.byName.emplace(key, e);
    return e;
}

const GenericTag::CategoryHashEntry* GenericTag::acquirePrivateCategory() {
    CategoryTable& t = categoryTable();
    if (!t.freePrivate.empty()) {
        // A reused entry keeps its name and index, so contexts find it in the same slot as before.
        TagCategoryEntry* e = t.freePrivate.back();
        t.freePrivate.pop_back();
        return e;
    }
    // A key no type name can take.
    t.names.push_back("<private category " + std::to_string(t.entries.size()) + ">");
    t.entries.push_back({t.names.back().c_str(), static_cast<int>(t.entries.size()), nullptr, true});
    return &t.entries.back();
}

void GenericTag::registerPrivateCategory(CG_Ctx* aCtx, const CategoryHashEntry* aEntry,
                                         const GenericTag* aPrototype) {
    auto* entry = const_cast<TagCategoryEntry*>(aEntry);
    // Set without a condition, unlike in registerCategory, because a reused entry belongs to a new
    // owner with its own prototype.
    entry->prototype = aPrototype;
    aCtx->tagRegistry().registerCategory(entry, TAG_NOT_DERIVED);
}

// Unregistering destroys the tags in aCtx before the entry becomes available again; otherwise the
// next owner of the same index would find them. Release an entry once only, as a second release
// would list it twice and hand it to two owners.
void GenericTag::releasePrivateCategory(CG_Ctx* aCtx, const CategoryHashEntry* aEntry) {
    if (!aEntry)
        return;
    if (aCtx)
        aCtx->tagRegistry().unregisterCategory(aEntry);
    auto* entry = const_cast<TagCategoryEntry*>(aEntry);
    entry->prototype = nullptr;
    categoryTable().freePrivate.push_back(entry);
}

void GenericTag::registerCategory(CG_Ctx* aCtx, const GenericTag* aPrototype,
                                  BehaviorOnDerivedFrom aBehavior) {
    if (!aCtx || !aPrototype) {
        client_assertion_failed(kTagPath, __LINE__, "aCtx && aPrototype");
        return;
    }
    auto* entry = const_cast<TagCategoryEntry*>(aPrototype->category());
    // The first prototype registered serves the whole process, and getOrCreateTag clones it in any
    // context, so it must outlive those uses.
    if (!entry->prototype)
        entry->prototype = aPrototype;
    aCtx->tagRegistry().registerCategory(entry, aBehavior);
}

void GenericTag::unregisterCategory(CG_Ctx* aCtx, const CategoryHashEntry* aEntry) {
    if (aCtx)
        aCtx->tagRegistry().unregisterCategory(aEntry);
}

bool GenericTag::categoryIsRegistered(const CG_Ctx* aCtx, const CategoryHashEntry* aEntry) {
    const TagRegistry::Category* c = aCtx ? aCtx->tagRegistry().category(aEntry) : nullptr;
    return c && c->registered;
}

GenericTag* GenericTag::getTag(const CategoryHashEntry* aEntry, const CG_Obj* aObj) {
    // Searches the object's own links and needs no check for registration, since unregistering a
    // category has already dropped its tags.
    const TagList* l = aEntry ? TagRegistry::findLink(aObj, aEntry, GENERIC_DATA) : nullptr;
    return l ? static_cast<GenericTag*>(l->fTag) : nullptr;
}

GenericTag* GenericTag::getTagIfReg(const CategoryHashEntry* aEntry, const CG_Obj* aObj) {
    if (!aObj || !categoryIsRegistered(tagCtxOf(aObj), aEntry))
        return nullptr;
    return getTag(aEntry, aObj);
}

// Finds the tag or clones the prototype onto the object, registering the category in the context
// if needed. aCreated is cleared first, so it is also valid when null is returned.
GenericTag* GenericTag::getOrCreateTag(const CategoryHashEntry* aEntry, const CG_Obj* aObj, bool* aCreated) {
    if (aCreated)
        *aCreated = false;
    if (!aObj || !aEntry)
        return nullptr;
    if (GenericTag* t = getTag(aEntry, aObj))
        return t;
    CG_Ctx* ctx = tagCtxOf(aObj);
    if (!ctx) {
        client_assertion_failed(kTagPath, __LINE__, "aObj->ctx()");
        return nullptr;
    }
    TagRegistry& reg = ctx->tagRegistry();
    TagRegistry::Category* c = reg.category(aEntry);
    if (!c || !c->registered) {
        // A category known to the process is registered here on first use.
        if (!aEntry->prototype) {
            client_assertion_failed(kTagPath, __LINE__, "categoryIsRegistered(ctx, aEntry)");
            return nullptr;
        }
        // The entry does not record a behavior, so a category registered this way is not carried
        // along on derivation. One that needs TAG_CLONED has to be registered explicitly in each
        // context.
        reg.registerCategory(aEntry, TAG_NOT_DERIVED);
        c = reg.category(aEntry);
    }
    // Cloned into the category's pool, so that the tag's memory is released together with the
    // category.
    auto* t = static_cast<GenericTag*>(aEntry->prototype->clone(c->pool));
    reg.attach(const_cast<CG_Obj*>(aObj), aEntry, GENERIC_DATA, t);
    if (aCreated)
        *aCreated = true;
    return t;
}

GenericTag* GenericTag::getTagWithPossiblyDanglingPointer(const CategoryHashEntry* aEntry, const CG_Obj* aObj,
                                                          const CG_Ctx* aCtx) {
    // aObj serves only as a key into the map and its links are not read, which is why the caller
    // has to supply the context.
    const TagRegistry::Category* c = aCtx ? aCtx->tagRegistry().category(aEntry) : nullptr;
    return c && c->byObj ? c->byObj->get(aObj) : nullptr;
}

void GenericTag::clearTag(const CategoryHashEntry* aEntry, const CG_Obj* aObj) {
    // Uses the registry of the link's own context, the one that attached the tag.
    if (TagList* l = aEntry ? TagRegistry::findLink(aObj, aEntry, GENERIC_DATA) : nullptr)
        l->fCtx->tagRegistry().drop(l);
}

void GenericTag::clearCategory(CG_Ctx* aCtx, const CategoryHashEntry* aEntry) {
    if (aCtx)
        aCtx->tagRegistry().clearCategory(aEntry);
}

int GenericTag::numberOfTags(const CG_Ctx* aCtx, const CategoryHashEntry* aEntry) {
    const TagRegistry::Category* c = aCtx ? aCtx->tagRegistry().category(aEntry) : nullptr;
    return c && c->byObj ? c->byObj->size() : 0;
}

MapIterator<const CG_Obj*, GenericTag*> GenericTag::iterator(const CG_Ctx* aCtx,
                                                             const CategoryHashEntry* aEntry) {
    const TagRegistry::Category* c = aCtx ? aCtx->tagRegistry().category(aEntry) : nullptr;
    // An unregistered category is walked as an empty map, so loops over the iterator need no
    // special case.
    if (!c || !c->byObj)
        return MapIterator<const CG_Obj*, GenericTag*>(aCtx ? aCtx->tagRegistry().emptyMap() : nullptr);
    return MapIterator<const CG_Obj*, GenericTag*>(c->byObj);
}

MemPool* GenericTag::getPool(const CG_Ctx* aCtx, const CategoryHashEntry* aEntry) {
    const TagRegistry::Category* c = aCtx ? aCtx->tagRegistry().category(aEntry) : nullptr;
    return c ? c->pool : nullptr;
}

// Copies at most aMax pairs, oldest first, and returns how many were written. With 5 tags and aMax
// 3 it returns 3, so a result equal to aMax may mean that more exist. The arrays let a caller drop
// tags while going through them.
int GenericTag::tagSnapshot(const CG_Ctx* aCtx, const CategoryHashEntry* aEntry, const CG_Obj** aObjs,
                            GenericTag** aTags, int aMax) {
    const TagRegistry::Category* c = aCtx ? aCtx->tagRegistry().category(aEntry) : nullptr;
    int n = 0;
    for (const TagList* l = c ? c->first : nullptr; l && n < aMax; l = l->fCatNext, ++n) {
        aObjs[n] = l->fObj;
        aTags[n] = static_cast<GenericTag*>(l->fTag);
    }
    return n;
}

// ---- handlers -------------------------------------------------------------------------------------

TagHandler::~TagHandler() = default;

// Default derivation: clones the old tag unless the new object has no context or already has a tag
// of this kind, which then wins.
void TagHandler::derived(CG_Obj* aNew, const CG_Obj* aOld) {
    const TagList* old = TagRegistry::findLink(aOld, nullptr, kind());
    CG_Ctx* ctx = aNew ? aNew->ctx() : nullptr;
    if (!old || !ctx || TagRegistry::findLink(aNew, nullptr, kind()))
        return;
    putTag(aNew, cloneInto(old->fTag, ctx->tagRegistry().handlerTagPool()));
}

// Takes over aTag and destroys it if there is no context to attach it in. A tag of the same kind
// is replaced, and a null aTag just removes it. Do not pass the tag already attached, since it is
// dropped before the attach.
void TagHandler::putTag(CG_Obj* aObj, Tag* aTag) {
    CG_Ctx* ctx = tagCtxOf(aObj);
    if (!ctx) {
        client_assertion_failed(kTagPath, __LINE__, "aObj->ctx()");
        Tag::destroy(aTag);
        return;
    }
    TagRegistry& reg = ctx->tagRegistry();
    if (TagList* l = TagRegistry::findLink(aObj, nullptr, kind()))
        reg.drop(l);
    if (!aTag)
        return;
    reg.attach(aObj, nullptr, kind(), aTag);
}

TagHandlerRegistry::~TagHandlerRegistry() {
    for (TagHandler* h : fHandlers)
        if (h)
            h->terminated(fCtx);
}

// One handler per kind, with kinds from 0 to kMaxKind - 1; a null handler becomes -1 and fails the
// same range test. Registering the same handler again succeeds without a second registered() call.
bool TagHandlerRegistry::registerHandler(TagHandler* aHandler) {
    const int k = aHandler ? aHandler->kind() : -1;
    if (k < 0 || k >= kMaxKind || (fHandlers[k] && fHandlers[k] != aHandler)) {
        client_assertion_failed(kTagPath, __LINE__, "no other handler registered for the kind");
        return false;
    }
    if (!fHandlers[k]) {
        // The slot and the compact list are updated before the callback, so the handler already
        // finds itself registered there.
        fHandlers[k] = aHandler;
        rebuildRegistered();
        aHandler->registered(fCtx);
    }
    return true;
}

// Packs the occupied slots in order of kind, so handlers of kinds 2 and 7 end up at positions 0
// and 1 and cg_obj_created_in need not step over empty slots.
void TagHandlerRegistry::rebuildRegistered() {
    fNumRegistered = 0;
    for (TagHandler* h : fHandlers)
        if (h)
            fRegistered[fNumRegistered++] = h;
}

void TagHandlerRegistry::unregisterHandler(TagHandler* aHandler) {
    const int k = aHandler ? aHandler->kind() : -1;
    // Does nothing for a handler that does not hold the slot of its kind.
    if (k >= 0 && k < kMaxKind && fHandlers[k] == aHandler) {
        fHandlers[k] = nullptr;
        rebuildRegistered();
        aHandler->unregistered(fCtx);
    }
}

} // namespace CG

// ---- object side ----------------------------------------------------------------------------------

CG::Tag* CG_Obj::tag(int aKind) const {
    // Finds handler tags only; generic tags are reached through their category.
    const CG::TagList* l = CG::TagRegistry::findLink(this, nullptr, aKind);
    return l ? l->fTag : nullptr;
}

namespace {
// Clones aFrom's tags onto aTo. Generic tags follow when aAll or their category asks for it; handler
// tags go through their handler when one is registered (derivation) or are cloned (copy).
void carryTags(CG_Obj* aTo, const CG_Obj* aFrom, bool aAll) {
    if (!aFrom || aFrom == aTo || !aFrom->tag())
        return;
    CG_Ctx* ctx = aFrom->tag()->fCtx;
    // A target without a context of its own is accepted, and its links then carry the source's
    // context.
    if (aTo->ctx() && aTo->ctx() != ctx)
        return; // tags never cross contexts
    CG::TagRegistry& reg = ctx->tagRegistry();
    for (const CG::TagList* l = aFrom->tag(); l; l = l->fNext) {
        if (l->fCategory) {
            CG::TagRegistry::Category* c = reg.category(l->fCategory);
            // A tag the target already has is kept, and private categories are never carried, not
            // even by a copy.
            if (!c->registered || l->fCategory->isPrivate || (!aAll && c->behavior != CG::TAG_CLONED) ||
                CG::TagRegistry::findLink(aTo, l->fCategory, l->fKind))
                continue;
            reg.attach(aTo, l->fCategory, l->fKind, l->fTag->clone(c->pool));
        } else if (CG::TagHandler* h = ctx->handlerRegistry()->handler(l->fKind)) {
            // Used for copies as well as derivation. Without a handler, a tag of this kind follows
            // only when aAll is set.
            h->derived(aTo, aFrom);
        } else if (aAll && !CG::TagRegistry::findLink(aTo, nullptr, l->fKind)) {
            reg.attach(aTo, nullptr, l->fKind, l->fTag->clone(reg.handlerTagPool()));
        }
    }
}
} // namespace

void CG_Obj::derivedFrom(const CG_Obj* aFrom) {
    carryTags(this, aFrom, false);
}

void CG_Obj::copy(const CG_Obj* aFrom) {
    if (!aFrom || aFrom == this)
        return;
    copyFlagsFrom(aFrom);
    carryTags(this, aFrom, true);
}

// Unlike copy, leaves the flags of this object as they are.
void CG_Obj::copyTags(const CG_Obj* aFrom) {
    if (aFrom && aFrom != this)
        carryTags(this, aFrom, true);
}

CG::TagHandlerRegistry* cg_ctx_handler_registry(CG_Ctx* aCtx) {
    return aCtx ? aCtx->handlerRegistry() : nullptr;
}
bool cg_ctx_register_handler(CG_Ctx* aCtx, CG::TagHandler* aHandler) {
    return aCtx && aCtx->handlerRegistry()->registerHandler(aHandler);
}
void cg_ctx_unregister_handler(CG_Ctx* aCtx, CG::TagHandler* aHandler) {
    if (aCtx)
        aCtx->handlerRegistry()->unregisterHandler(aHandler);
}
void cg_obj_created(CG_Obj* aObj) {
    cg_obj_created_in(aObj ? aObj->ctx() : nullptr, aObj);
}

// Takes the context separately, so it also serves objects that do not know theirs yet.
void cg_obj_created_in(CG_Ctx* aCtx, CG_Obj* aObj) {
    if (!aCtx || !aObj)
        return;
    const CG::TagHandlerRegistry* reg = aCtx->handlerRegistry();
    for (int i = 0; i < reg->numRegistered(); ++i)
        reg->registered(i)->created(aObj);
}

MemPool* cg_ctx_tag_pool(CG_Ctx* aCtx) {
    return aCtx ? aCtx->tagRegistry().handlerTagPool() : nullptr;
}
