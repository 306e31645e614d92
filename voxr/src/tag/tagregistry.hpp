#pragma once
// The tag registry of one context (private to the IR library).

#include <vector>

#include "voxr/tag/tag.hpp"

namespace CG {

class TagRegistry {
  public:
    explicit TagRegistry(CG_Ctx* aCtx);
    ~TagRegistry();
    TagRegistry(const TagRegistry&) = delete;
    TagRegistry& operator=(const TagRegistry&) = delete;

    struct Category {
        bool registered = false;
        BehaviorOnDerivedFrom behavior = TAG_NOT_DERIVED;
        MemPool* pool = nullptr;
        IdMap<const CG_Obj*, GenericTag*>* byObj = nullptr; // in the category's pool
        TagList* first = nullptr;
        TagList* last = nullptr;
    };

    Category* category(const TagCategoryEntry* aEntry) const; // null when never registered here
    void registerCategory(const TagCategoryEntry* aEntry, BehaviorOnDerivedFrom aBehavior);
    void unregisterCategory(const TagCategoryEntry* aEntry);
    void clearCategory(const TagCategoryEntry* aEntry);

    // Attaches aTag to aObj (which has none of that category or kind) and returns its link.
    TagList* attach(CG_Obj* aObj, const TagCategoryEntry* aEntry, int aKind, Tag* aTag);
    // Unlinks and destroys one tag.
    void drop(TagList* aLink);
    MemPool* handlerTagPool() const { return fHandlerTagPool; }
    // A map that stays empty, walked for categories that are not registered.
    IdMap<const CG_Obj*, GenericTag*>* emptyMap() const { return fEmptyMap; }

    static TagList* findLink(const CG_Obj* aObj, const TagCategoryEntry* aEntry, int aKind);
    // Drops every tag of an object that is going away.
    static void dropAll(CG_Obj* aObj);

  private:
    CG_Ctx* fCtx;
    MemPool* fLinkPool;
    MemPool* fHandlerTagPool;
    IdMap<const CG_Obj*, GenericTag*>* fEmptyMap;
    mutable std::vector<Category*> fCategories; // by entry index
};

} // namespace CG
