#pragma once
// The pool hash map keyed by IR objects, integers and small value keys.
//
// Entries live in one contiguous slot array and are chained into buckets by slot index, so growth
// copies slots without touching the keys' hashes, and removed slots go on a free list and are reused
// without pool traffic. An empty map allocates nothing: it points at the shared end-of-chain bucket
// until the first put. The bucket count is a prime and grows (never shrinks) once the map holds three
// entries per four buckets. Iteration follows slot order, which is insertion order where no slot was
// reused, and survives regrowth.
//
// Keys and values with a destructor (reference-counted handles, by-value records) are constructed into
// a slot when it is taken and destroyed when it is given up, so a removed entry releases what it held
// at once. Trivially copyable keys and values are stored and moved as raw bytes.

#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "voxr/base/assert.hpp"
#include "voxr/base/exception.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/base/primes.hpp"
#include "voxr/util_prim/comparator.hpp"
#include "voxr/util_prim/map/mapiterator.hpp"

namespace CG {

// What clients see of an entry.
template <class K, class V> struct MapEntry {
    K fKey;
    V fValue;
};

// An entry in its slot. fNext >= 0 (a slot index or kMapEnd) marks an occupied slot on a bucket chain;
// a negative fNext marks a free slot and holds the complement of the next free slot (or of kMapEnd).
template <class K, class V> struct MapStorageEntry : MapEntry<K, V> { int fNext; };

inline constexpr int kMapEnd = 0x7FFFFFFE;

// The storage and the operations that need no comparator; the iterators work on this.
template <class K, class V> class MapInternal {
  public:
    using Entry = MapStorageEntry<K, V>;

    MapInternal(const MapInternal&) = delete;
    MapInternal& operator=(const MapInternal&) = delete;

    virtual void removeFromIterator(K aKey) = 0;

    virtual ~MapInternal() {
        destroyLive(fEntries, fEntriesUsed);
        if (fBorrowed)
            return;
        if (fBucketStorage)
            mempool_recycle(fBucketStorage);
        mempool_recycle(fEntries);
    }

    int size() const { return fSize; }
    bool isEmpty() const { return fSize == 0; }
    MemPool* pool() const { return fPool; }
    int getModificationCounter() const { return fModificationCounter; }

    // The table's shape, for callers that tune or check the growth.
    int numBuckets() const { return fNumBuckets; }
    int entriesCapacity() const { return fEntriesCapacity; }
    int entriesUsed() const { return fEntriesUsed; }
    int log2Size() const { return fLog2Size; }
    bool isAllocated() const { return fNumAllocatedBuckets != 0; }

    // Sizes the first table for aCount entries, so that filling the map to that size never regrows it.
    // Only a map that has not made its table yet changes; the order of iteration does not depend on it.
    void reserve(int aCount) {
        if (isAllocated() || aCount <= 0)
            return;
        while (fLog2Size < 30 && 3 * (1LL << fLog2Size) < 4LL * aCount)
            ++fLog2Size;
        fEntriesCapacity = 1 << fLog2Size;
    }

    // Bytes of the first table for aCount entries of a map made with the size exponent aLog2Size, as
    // adoptStorage takes it.
    static unsigned long long storageBytes(int aLog2Size, int aCount) {
        const int log2 = log2For(aLog2Size, aCount);
        return entriesOffset(Primes::nextPrime(1 << log2)) + sizeof(Entry) * (1ull << log2);
    }
    // The first table for aCount entries in aBlock, of storageBytes(aCount) bytes and aligned as the
    // pool aligns, which the caller owns: an object made in one block with its map's table touches one
    // block instead of three. The map never gives the block back, and a regrowth leaves it behind.
    void adoptStorage(void* aBlock, int aCount) {
        if (isAllocated() || !aBlock)
            return;
        fLog2Size = log2For(fLog2Size, aCount);
        fEntriesCapacity = 1 << fLog2Size;
        const int n = Primes::nextPrime(1 << fLog2Size);
        fBucketStorage = static_cast<int*>(aBlock);
        fBuckets = fBucketStorage;
        fNumBuckets = n;
        fNumAllocatedBuckets = n;
        fEntries = reinterpret_cast<Entry*>(static_cast<char*>(aBlock) + entriesOffset(n));
        fEntriesUsed = 0;
        fBorrowed = true;
        reinit();
    }

    // Empties the map; both arrays and the bucket count stay.
    void removeAll() {
        modify();
        reinit();
    }

  protected:
    MapInternal(MemPool* aPool, int aLog2Size)
        : fNumBuckets(1), fBuckets(const_cast<int*>(&MapDummyBucket::MAP_DUMMY_BUCKET)), fEntries(nullptr),
          fEntriesUsed(0), fEntriesCapacity(1 << aLog2Size), fPool(aPool), fNumAllocatedBuckets(0), fSize(0),
          fFreeList(0), fModificationCounter(0), fLog2Size(aLog2Size), fBucketStorage(nullptr) {}

    // Raw bytes suffice to store and move slots; otherwise slots are built and torn down one by one.
    static constexpr bool kRawSlots = std::is_trivially_copyable_v<K> && std::is_trivially_copyable_v<V>;
    static constexpr bool kDestroySlots =
        !(std::is_trivially_destructible_v<K> && std::is_trivially_destructible_v<V>);

    void modify() { ++fModificationCounter; }

    static int log2For(int aLog2Size, int aCount) {
        int log2 = aLog2Size;
        while (log2 < 30 && 3 * (1LL << log2) < 4LL * aCount)
            ++log2;
        return log2;
    }
    static unsigned long long entriesOffset(int aNumBuckets) {
        const unsigned long long a = alignof(Entry);
        return (sizeof(int) * static_cast<unsigned long long>(aNumBuckets) + a - 1) / a * a;
    }

    // Every bucket empty, every used slot on the free list in ascending order, size 0.
    void reinit() {
        for (int b = 0; b < fNumAllocatedBuckets; ++b)
            fBuckets[b] = kMapEnd;
        destroyLive(fEntries, fEntriesUsed);
        if (fEntriesUsed == 0) {
            fFreeList = kMapEnd;
        } else {
            for (int i = 0; i + 1 < fEntriesUsed; ++i)
                fEntries[i].fNext = ~(i + 1);
            fEntries[fEntriesUsed - 1].fNext = ~kMapEnd;
            fFreeList = 0;
        }
        fSize = 0;
    }

    int getBucketIndex(unsigned int aHash) const {
        return static_cast<int>(aHash % static_cast<unsigned int>(fNumBuckets));
    }

    template <class T> T* allocArray(int aCount) {
        const unsigned long long count = static_cast<unsigned long long>(aCount);
        const unsigned long long bytes = count > ULLONG_MAX / sizeof(T) ? ULLONG_MAX : count * sizeof(T);
        return static_cast<T*>(mempool_alloc_fast(fPool, bytes));
    }

    // Builds an entry in a slot that holds no live key or value.
    static void construct(Entry& aSlot, K&& aKey, V&& aValue) {
        std::construct_at(std::addressof(aSlot.fKey), std::move(aKey));
        std::construct_at(std::addressof(aSlot.fValue), std::move(aValue));
    }
    static void destroy(Entry& aSlot) {
        if constexpr (kDestroySlots) {
            std::destroy_at(std::addressof(aSlot.fKey));
            std::destroy_at(std::addressof(aSlot.fValue));
        }
    }
    // Destroys the key and value of each occupied slot below aUsed; free slots hold none.
    static void destroyLive(Entry* aEntries, int aUsed) {
        if constexpr (kDestroySlots) {
            for (int i = 0; i < aUsed; ++i)
                if (aEntries[i].fNext >= 0)
                    destroy(aEntries[i]);
        }
    }

    // A slot for a new entry: the head of the free list, else the next never-used slot (doubling the
    // slot array when it is full).
    int takeSlot() {
        if (fFreeList != kMapEnd) {
            const int slot = fFreeList;
            fFreeList = ~fEntries[slot].fNext;
            return slot;
        }
        if (fEntriesUsed == fEntriesCapacity)
            growSlots();
        return fEntriesUsed++;
    }

    void growSlots() {
        const int capacity = fEntriesCapacity * 2;
        Entry* entries = allocArray<Entry>(capacity);
        if constexpr (kRawSlots) {
            if (fEntriesUsed > 0)
                std::memcpy(static_cast<void*>(entries), fEntries, sizeof(Entry) * fEntriesUsed);
        } else {
            for (int i = 0; i < fEntriesUsed; ++i) {
                entries[i].fNext = fEntries[i].fNext;
                if (fEntries[i].fNext >= 0) {
                    construct(entries[i], std::move(fEntries[i].fKey), std::move(fEntries[i].fValue));
                    destroy(fEntries[i]);
                }
            }
        }
        if (fBorrowed) {
            // The buckets leave the owner's block too, so that the map owns both arrays again.
            int* buckets = allocArray<int>(fNumAllocatedBuckets);
            std::memcpy(buckets, fBucketStorage, sizeof(int) * fNumAllocatedBuckets);
            fBucketStorage = buckets;
            fBuckets = buckets;
            fBorrowed = false;
        } else {
            mempool_recycle(fEntries);
        }
        fEntries = entries;
        fEntriesCapacity = capacity;
    }

    int fNumBuckets;
    int* fBuckets;
    Entry* fEntries;
    int fEntriesUsed;
    int fEntriesCapacity;
    MemPool* fPool;
    int fNumAllocatedBuckets;
    int fSize;
    int fFreeList;
    int fModificationCounter;
    int fLog2Size;
    bool fBorrowed = false; // both arrays lie in a block of the owner's (adoptStorage)
    int* fBucketStorage;

    template <class, class> friend class ConstMapIterator;
    template <class, class> friend class MapIterator;
};

template <class K, class V, class C> class Map : public MapInternal<K, V> {
    using Base = MapInternal<K, V>;

  public:
    using Entry = MapStorageEntry<K, V>;
    using Comparator = C;

    explicit Map(MemPool* aPool, int aLog2Size = 5) : Base(aPool, aLog2Size) {}

    // A new map in aOther's pool with aOther's current size exponent, filled in aOther's slot order.
    Map(const Map& aOther) : Base(aOther.fPool, aOther.fLog2Size) {
        // advance() throws should aOther change under the copy.
        for (ConstMapIterator<K, V> it(&aOther); it.hasCurrent(); it.advance()) {
            const Entry* e = it.currentEntry();
            put(e->fKey, e->fValue);
        }
    }
    Map& operator=(const Map&) = delete;

    void removeFromIterator(K aKey) override { remove(aKey); }

    bool containsKey(const K& aKey) const { return findEntry(aKey) != nullptr; }

    // The value, or a value-initialised V when the key is absent.
    V get(const K& aKey) const {
        const Entry* e = findEntry(aKey);
        return e ? e->fValue : V();
    }
    bool get(const K& aKey, V& aOut) const {
        const Entry* e = findEntry(aKey);
        if (!e)
            return false;
        aOut = e->fValue;
        return true;
    }
    MapEntry<K, V>* getEntry(const K& aKey) { return const_cast<Entry*>(findEntry(aKey)); }
    const MapEntry<K, V>* getEntry(const K& aKey) const { return findEntry(aKey); }

    // The stored value of a present key. An absent key is reported and answered with a fresh
    // value-initialised dummy, so the caller never writes into the table's memory.
    V& getValueRef(const K& aKey) {
        if (Entry* e = const_cast<Entry*>(findEntry(aKey)))
            return e->fValue;
        client_assertion_failed("voxr/export/include/voxr/util_prim/map/map", 140,
                                "getValueRef requires a key present in the map");
        static V sAbsent;
        sAbsent = V();
        return sAbsent;
    }

    MapIterator<K, V> iterator() { return MapIterator<K, V>(this); }
    MapLoop<K, V, MapLoopYield::Key> keys() const { return MapLoop<K, V, MapLoopYield::Key>(this); }
    MapLoop<K, V, MapLoopYield::Value> values() const { return MapLoop<K, V, MapLoopYield::Value>(this); }
    MapLoop<K, V, MapLoopYield::Entry> entries() { return MapLoop<K, V, MapLoopYield::Entry>(this); }

    bool put(K aKey, V aValue) { return put(std::move(aKey), std::move(aValue), nullptr); }

    // True when the key was new. Otherwise the value is replaced (the old one first stored in
    // *aOldValue when asked) and no modification is counted, unless the put regrew the table.
    bool put(K aKey, V aValue, V* aOldValue) {
        // Tested before the search: the first put allocates, and a replacing put may regrow.
        if (4 * this->fSize >= 3 * this->fNumAllocatedBuckets)
            rehash();
        int index, previous, bucket;
        if (Entry* e = findEntryEx(aKey, &index, &previous, &bucket)) {
            if (aOldValue)
                *aOldValue = e->fValue;
            e->fValue = std::move(aValue);
            return false;
        }
        this->modify();
        const int slot = this->takeSlot();
        Entry& s = this->fEntries[slot];
        this->construct(s, std::move(aKey), std::move(aValue));
        s.fNext = kMapEnd;
        link(slot, previous, bucket);
        ++this->fSize;
        return true;
    }

    // Stores the value and returns the previous one (a value-initialised V when the key was new). Counts
    // a modification either way.
    V swap(K aKey, V aValue) {
        if (Entry* e = const_cast<Entry*>(findEntry(aKey))) {
            V old = std::move(e->fValue);
            e->fValue = std::move(aValue);
            this->modify();
            return old;
        }
        put(std::move(aKey), std::move(aValue));
        return V();
    }

    // Room for aCount entries, so that filling the map to that size does not regrow it; for a map that
    // already has a table too. The order of iteration stays as growing one put at a time would leave
    // it: a table with free slots (which regrowth would close up early) is left as it is.
    void growTo(int aCount) {
        if (!this->isAllocated()) {
            this->reserve(aCount);
            return;
        }
        if (aCount <= 0 || this->fSize != this->fEntriesUsed ||
            4LL * aCount < 3LL * this->fNumAllocatedBuckets)
            return;
        int log2 = this->fLog2Size;
        while (log2 < 30 && 3 * (1LL << log2) < 4LL * aCount)
            ++log2;
        // The regrowth below moves the entries into a fresh slot array of this capacity.
        if (this->fEntriesCapacity < (1 << log2))
            this->fEntriesCapacity = 1 << log2;
        this->fLog2Size = log2 - 1;
        rehash();
    }

    bool remove(const K& aKey) { return remove(aKey, nullptr); }

    bool remove(const K& aKey, V* aOldValue) {
        int index, previous, bucket;
        Entry* e = findEntryEx(aKey, &index, &previous, &bucket);
        if (!e)
            return false;
        if (aOldValue)
            *aOldValue = e->fValue;
        if (previous == kMapEnd)
            this->fBuckets[bucket] = e->fNext;
        else
            this->fEntries[previous].fNext = e->fNext;
        this->destroy(*e);
        e->fNext = ~this->fFreeList;
        this->fFreeList = index;
        --this->fSize;
        this->modify();
        return true;
    }

  protected:
    const Entry* findEntry(const K& aKey) const {
        const Entry* entries = this->fEntries;
        for (int i = this->fBuckets[this->getBucketIndex(C::hash(aKey))]; i != kMapEnd; i = entries[i].fNext)
            if (C::equals(entries[i].fKey, aKey))
                return &entries[i];
        return nullptr;
    }

    // Always stores the bucket. On a hit stores the entry's slot and its predecessor on the chain (kMapEnd
    // when it heads the bucket) and returns it; on a miss stores the chain's last slot (kMapEnd for an
    // empty bucket) and returns null.
    Entry* findEntryEx(const K& aKey, int* aIndex, int* aPrevious, int* aBucket) {
        const int bucket = this->getBucketIndex(C::hash(aKey));
        *aBucket = bucket;
        int previous = kMapEnd;
        for (int i = this->fBuckets[bucket]; i != kMapEnd; i = this->fEntries[i].fNext) {
            if (C::equals(this->fEntries[i].fKey, aKey)) {
                *aIndex = i;
                *aPrevious = previous;
                return &this->fEntries[i];
            }
            previous = i;
        }
        *aPrevious = previous;
        return nullptr;
    }

  private:
    // Appends a slot to the chain of aBucket whose last slot is aLast.
    void link(int aSlot, int aLast, int aBucket) {
        if (aLast == kMapEnd)
            this->fBuckets[aBucket] = aSlot;
        else
            this->fEntries[aLast].fNext = aSlot;
    }

    void allocBuckets() {
        const int n = Primes::nextPrime(1 << this->fLog2Size);
        this->fBucketStorage = this->template allocArray<int>(n);
        this->fBuckets = this->fBucketStorage;
        this->fNumBuckets = n;
        this->fNumAllocatedBuckets = n;
    }

    // The first table, or a table twice as large with the live entries moved, in slot order, to slots 0
    // to size-1 of a fresh slot array of the same capacity.
    void rehash() {
        if (this->fNumAllocatedBuckets == 0) {
            allocBuckets();
            this->fEntries = this->template allocArray<Entry>(this->fEntriesCapacity);
            this->reinit();
            return;
        }
        ++this->fLog2Size;
        int* oldBuckets = this->fBucketStorage;
        Entry* oldEntries = this->fEntries;
        const int oldUsed = this->fEntriesUsed;
        allocBuckets();
        this->fEntries = this->template allocArray<Entry>(this->fEntriesCapacity);
        this->fEntriesUsed = 0;
        this->reinit();
        // The keys are known distinct, so each goes straight to the tail of its chain; one modification
        // is counted per entry, as a put would.
        for (int i = 0; i < oldUsed; ++i) {
            Entry& old = oldEntries[i];
            if (old.fNext < 0)
                continue;
            const int slot = this->fEntriesUsed++;
            Entry& s = this->fEntries[slot];
            if constexpr (Base::kRawSlots)
                std::memcpy(static_cast<void*>(&s), &old, sizeof(Entry));
            else
                this->construct(s, std::move(old.fKey), std::move(old.fValue));
            s.fNext = kMapEnd;
            const int bucket = this->getBucketIndex(C::hash(s.fKey));
            int last = kMapEnd;
            for (int j = this->fBuckets[bucket]; j != kMapEnd; j = this->fEntries[j].fNext)
                last = j;
            link(slot, last, bucket);
            ++this->fSize;
            this->modify();
        }
        this->destroyLive(oldEntries, oldUsed);
        if (this->fBorrowed) {
            this->fBorrowed = false;
            return;
        }
        mempool_recycle(oldEntries);
        mempool_recycle(oldBuckets);
    }
};

template <class K, class V, class E = MapStorageEntry<K, V>> class IdMap : public Map<K, V, IdComparator<K>> {
    static_assert(std::is_same_v<E, MapStorageEntry<K, V>>, "an IdMap stores MapStorageEntry slots");
    using Base = Map<K, V, IdComparator<K>>;

  public:
    explicit IdMap(MemPool* aPool) : Base(aPool, 5) {}
    IdMap(MemPool* aPool, int aLog2Size) : Base(aPool, aLog2Size) {}
    IdMap(const IdMap& aOther) : Base(aOther) {}
};

} // namespace CG
