#pragma once
// Maps and sets keyed by live IR objects. An entry is a tag of the map's own category on the key
// object, so it goes when the key object is destroyed, and a lookup never reads the key object (a
// destroyed key simply finds nothing). Each map has a category of its own, made on the first insertion
// and unregistered (values destroyed) with the map. A map must go before its context.

#include <utility>
#include <vector>

#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/tag/tag.hpp"

namespace CG {

// A printer that prints nothing.
template <class V> struct NoPrettyPrinter {
    static void print(StringBuffer& /*aOut*/, const V& /*aValue*/) {}
};

namespace LiveObjMapPriv {
inline constexpr const char* kPath = "voxr/export/include/voxr/tag/liveobjmap";
// The name shown for a map's entries.
inline const char* getTagName(const char* aMapName) {
    return aMapName ? aMapName : "LiveObjMap";
}
// The key under which a map's category is known (the category's registry name).
inline const char* getCategoryNameKey(const TagCategoryEntry* aEntry) {
    return aEntry ? aEntry->name : nullptr;
}
} // namespace LiveObjMapPriv

template <class K, class V, class P = NoPrettyPrinter<V>> class LiveObjMap {
  public:
    // One entry: the value on its key object.
    class LiveObjMapImplTag : public GenericTagCategory<LiveObjMapImplTag, 1> {
      public:
        LiveObjMapImplTag() = default;
        LiveObjMapImplTag(const LiveObjMapImplTag& aOther)
            : GenericTagCategory<LiveObjMapImplTag, 1>(aOther), fValue(aOther.fValue), fName(aOther.fName) {}
        Tag* clone(MemPool* aPool) const override { return new (aPool) LiveObjMapImplTag(*this); }
        // The map holds the category; an entry cannot tell it.
        const TagCategoryEntry* category() const override {
            client_assertion_failed(LiveObjMapPriv::kPath, 60,
                                    "category() is not supported by the LiveObjMapImplTag class.");
            return nullptr;
        }
        StringBuffer toPrettyPrintString() const override {
            StringBuffer b(LiveObjMapPriv::getTagName(fName));
            b.append(": ");
            P::print(b, fValue);
            return b;
        }

        V fValue{};
        const char* fName = nullptr;
    };

    explicit LiveObjMap(CG_Ctx* aCtx, const char* aName = nullptr) : fCtx(aCtx), fName(aName) {}
    ~LiveObjMap() { GenericTag::releasePrivateCategory(fCtx, fEntry); }
    LiveObjMap(const LiveObjMap&) = delete;
    LiveObjMap& operator=(const LiveObjMap&) = delete;

    CG_Ctx* ctx() const { return fCtx; }
    const char* name() const { return fName; }
    // False until the first insertion made the map's category.
    bool hasStorage() const { return fEntry != nullptr; }

    // The value of aKey, or the value type's empty value.
    V get(K aKey) const {
        const LiveObjMapImplTag* t = find(aKey);
        return t ? t->fValue : V{};
    }
    bool contains(K aKey) const { return find(aKey) != nullptr; }
    // The stored value of aKey, to change in place; null when aKey has none.
    V* lookupValue(K aKey) {
        const LiveObjMapImplTag* t = find(aKey);
        return t ? &const_cast<LiveObjMapImplTag*>(t)->fValue : nullptr;
    }
    // Sets (or replaces) the value of aKey.
    void set(K aKey, V aValue) {
        if (!aKey)
            return;
        ensureStorage();
        auto* t = static_cast<LiveObjMapImplTag*>(GenericTag::getOrCreateTag(fEntry, aKey, nullptr));
        if (t)
            t->fValue = std::move(aValue);
    }
    void put(K aKey, V aValue) { set(aKey, std::move(aValue)); }
    // True when aKey had an entry.
    bool remove(K aKey) {
        if (!find(aKey))
            return false;
        GenericTag::clearTag(fEntry, aKey);
        return true;
    }
    int size() const { return fEntry ? GenericTag::numberOfTags(fCtx, fEntry) : 0; }
    bool isEmpty() const { return size() == 0; }
    void clear() {
        if (fEntry)
            GenericTag::clearCategory(fCtx, fEntry);
    }

    // Walks (key, value) pairs in the map's order; fail-fast like every map iterator.
    class MapIterator {
      public:
        explicit MapIterator(const LiveObjMap* aMap)
            : fIt(GenericTag::iterator(aMap->fCtx, aMap->fEntry)), fEmpty(!aMap->fEntry) {}
        bool hasCurrent() const { return fIt.hasCurrent(); }
        K currentKey() const {
            if (!hasCurrent()) {
                client_assertion_failed(LiveObjMapPriv::kPath, 210, "getting currentKey on an empty map.");
                return K{};
            }
            return static_cast<K>(const_cast<CG_Obj*>(fIt.currentKey()));
        }
        V currentValue() const {
            if (!hasCurrent()) {
                client_assertion_failed(LiveObjMapPriv::kPath, 204, "getting currentValue on an empty map.");
                return V{};
            }
            return static_cast<const LiveObjMapImplTag*>(fIt.currentValue())->fValue;
        }
        void advance() {
            if (fEmpty || !hasCurrent()) {
                client_assertion_failed(LiveObjMapPriv::kPath, 198, "advancing on an empty map.");
                return;
            }
            fIt.advance();
        }

      private:
        CG::MapIterator<const CG_Obj*, GenericTag*> fIt;
        bool fEmpty;
    };

    // Walks the keys the map had when the walk began, skipping those gone since; the map may change
    // during the walk.
    class SafeMapIterator {
      public:
        explicit SafeMapIterator(const LiveObjMap* aMap) : fMap(aMap) {
            for (MapIterator it(aMap); it.hasCurrent(); it.advance())
                fKeys.push_back(it.currentKey());
            skipGone();
        }
        bool hasCurrent() const { return fIndex < fKeys.size(); }
        K currentKey() const {
            if (!hasCurrent()) {
                client_assertion_failed(LiveObjMapPriv::kPath, 210, "getting currentKey on an empty map.");
                return K{};
            }
            return fKeys[fIndex];
        }
        V currentValue() const {
            if (!hasCurrent()) {
                client_assertion_failed(LiveObjMapPriv::kPath, 204, "getting currentValue on an empty map.");
                return V{};
            }
            return fMap->get(fKeys[fIndex]);
        }
        void advance() {
            if (!hasCurrent()) {
                client_assertion_failed(LiveObjMapPriv::kPath, 198, "advancing on an empty map.");
                return;
            }
            ++fIndex;
            skipGone();
        }

      private:
        void skipGone() {
            while (fIndex < fKeys.size() && !fMap->contains(fKeys[fIndex]))
                ++fIndex;
        }
        const LiveObjMap* fMap;
        std::vector<K> fKeys;
        std::size_t fIndex = 0;
    };

    MapIterator iterator() const { return MapIterator(this); }
    SafeMapIterator safeIterator() const { return SafeMapIterator(this); }

  protected:
    // Never reads aKey: a destroyed key is looked up by address only.
    const LiveObjMapImplTag* find(K aKey) const {
        if (!fEntry || !aKey)
            return nullptr;
        return static_cast<const LiveObjMapImplTag*>(
            GenericTag::getTagWithPossiblyDanglingPointer(fEntry, aKey, fCtx));
    }
    void ensureStorage() {
        if (fEntry)
            return;
        fEntry = GenericTag::acquirePrivateCategory();
        fPrototype.fName = fName;
        GenericTag::registerPrivateCategory(fCtx, fEntry, &fPrototype);
    }

  private:
    CG_Ctx* fCtx;
    const char* fName;
    const TagCategoryEntry* fEntry = nullptr;
    LiveObjMapImplTag fPrototype;
};

// A set of live IR objects: membership is the presence of the set's tag on the object.
template <class T, class P = NoPrettyPrinter<bool>> class LiveObjSet : public LiveObjMap<T, bool, P> {
    using Base = LiveObjMap<T, bool, P>;

  public:
    explicit LiveObjSet(CG_Ctx* aCtx, const char* aName = nullptr) : Base(aCtx, aName) {}
    // True when aElement was not a member.
    bool insert(T aElement) {
        if (!aElement || this->contains(aElement))
            return false;
        this->set(aElement, true);
        return true;
    }
};

} // namespace CG
