#pragma once
// Fail-fast iterators over the hash maps (and the sets and pair maps built on them). An iterator walks
// the map's slot array in ascending order, so it visits entries in the order they took their slots,
// independent of hashing. A change of the map made behind the iterator's back is caught at the next
// advance() or remove(), which throw CG::KRAV_Exception.

#include <type_traits>

#include "voxr/base/assert.hpp"
#include "voxr/base/exception.hpp"

namespace CG {

template <class K, class V> class MapInternal;
template <class K, class V> struct MapEntry;
template <class K, class V> struct MapStorageEntry;

namespace map_detail {
inline constexpr const char* kIteratorFile = "voxr/export/include/voxr/util_prim/map/mapiterator";
inline constexpr const char* kFailFast = "Fail-fast: Map modified for MapIterator";
} // namespace map_detail

template <class K, class V> class ConstMapIterator {
  public:
    explicit ConstMapIterator(const MapInternal<K, V>* aMap)
        : fMap(const_cast<MapInternal<K, V>*>(aMap)),
          fExpectedModifications(aMap ? aMap->fModificationCounter : 0), fIndex(0) {
        if (!aMap) {
            client_assertion_failed(map_detail::kIteratorFile, 36,
                                    "ConstMapIterator requires a non-NULL map pointer");
            return;
        }
        skipFree();
    }

    // A null map (already reported) walks as an empty one.
    bool hasCurrent() const { return fMap && fIndex < fMap->fEntriesUsed; }

    // Outside a live entry (the walk is over, or the entry was just removed through this iterator) these
    // report and return a value-initialised key or value, or null, rather than read a dead slot.
    K currentKey() const {
        if (!onLiveEntry()) {
            reportNoCurrent();
            return K();
        }
        return fMap->fEntries[fIndex].fKey;
    }
    V currentValue() const {
        if (!onLiveEntry()) {
            reportNoCurrent();
            return V();
        }
        return fMap->fEntries[fIndex].fValue;
    }
    MapStorageEntry<K, V>* currentEntry() const {
        if (!onLiveEntry()) {
            reportNoCurrent();
            return nullptr;
        }
        return &fMap->fEntries[fIndex];
    }

    void advance() {
        if (!fMap)
            return;
        checkUnmodified();
        ++fIndex;
        skipFree();
    }

  protected:
    void checkUnmodified() const {
        if (fExpectedModifications != fMap->fModificationCounter)
            KRAV_Exception::throwBasic(map_detail::kFailFast);
    }
    bool onLiveEntry() const { return hasCurrent() && fMap->fEntries[fIndex].fNext >= 0; }
    static void reportNoCurrent() {
        client_assertion_failed(map_detail::kIteratorFile, 52, "ConstMapIterator has no current entry");
    }
    void skipFree() {
        while (fIndex < fMap->fEntriesUsed && fMap->fEntries[fIndex].fNext < 0)
            ++fIndex;
    }

    MapInternal<K, V>* fMap;
    int fExpectedModifications;
    int fIndex;
};

template <class K, class V> class MapIterator : public ConstMapIterator<K, V> {
    using Base = ConstMapIterator<K, V>;

  public:
    explicit MapIterator(MapInternal<K, V>* aMap) : Base(aMap) {}

    // Removes the current entry through the map; the position stays on the now free slot and the next
    // advance() steps past it. This is the one change the iterator itself survives.
    void remove() {
        if (!this->fMap)
            return;
        this->checkUnmodified();
        if (!this->onLiveEntry()) {
            client_assertion_failed(map_detail::kIteratorFile, 84,
                                    "MapIterator::remove requires a current entry");
            return;
        }
        this->fMap->removeFromIterator(this->fMap->fEntries[this->fIndex].fKey);
        this->fExpectedModifications = this->fMap->fModificationCounter;
    }
};

// Range-for over a map or set. A loop position holds a live iterator (the begin position) or null (the
// end position); two positions are equal exactly when both are finished.
enum class MapLoopYield { Key, Value, Entry };

template <class K, class V, MapLoopYield Y> class MapLoopPosition {
  public:
    using value_type = std::conditional_t<Y == MapLoopYield::Key, K,
                                          std::conditional_t<Y == MapLoopYield::Value, V, MapEntry<K, V>>>;
    using reference = std::conditional_t<Y == MapLoopYield::Entry, MapEntry<K, V>&, value_type>;
    using difference_type = int;

    MapLoopPosition() : fIter(nullptr) {}
    explicit MapLoopPosition(ConstMapIterator<K, V>* aIter) : fIter(aIter) {}

    bool finished() const { return !fIter || !fIter->hasCurrent(); }
    bool operator==(const MapLoopPosition& aOther) const { return finished() && aOther.finished(); }
    bool operator!=(const MapLoopPosition& aOther) const { return !(*this == aOther); }

    reference operator*() const {
        if constexpr (Y == MapLoopYield::Key)
            return fIter->currentKey();
        else if constexpr (Y == MapLoopYield::Value)
            return fIter->currentValue();
        else
            return *fIter->currentEntry();
    }
    MapLoopPosition& operator++() {
        fIter->advance();
        return *this;
    }

  private:
    ConstMapIterator<K, V>* fIter;
};

// Holds the iterator that the begin position points at; lives for the whole loop statement.
template <class K, class V, MapLoopYield Y> class MapLoop {
  public:
    explicit MapLoop(const MapInternal<K, V>* aMap) : fIter(aMap) {}
    MapLoop(const MapLoop&) = delete;
    MapLoop& operator=(const MapLoop&) = delete;

    MapLoopPosition<K, V, Y> begin() { return MapLoopPosition<K, V, Y>(&fIter); }
    MapLoopPosition<K, V, Y> end() { return MapLoopPosition<K, V, Y>(); }

  private:
    ConstMapIterator<K, V> fIter;
};

} // namespace CG
