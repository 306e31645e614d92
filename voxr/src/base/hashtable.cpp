#include "voxr/base/hashtable.hpp"

#include <cstdint>
#include <memory>

#include "voxr/obj/obj.hpp"

namespace CG {

// Open addressing with linear probing over a power-of-two array of slots, each holding the object and
// 32 bits of the hash code it went in under (in two arrays, so that a probe run reads the codes alone);
// a removal shifts the later slots of its run back, so a search stops at the first empty slot. Equal
// objects are told apart by their place in the run: they went in under one code, so they share a home,
// and one that goes in lands behind those already there; shifting back and growing keep that order, so
// the last one along the run is the one that went in last, which is found first. (Constants of a large
// model are counted in millions: a slot is 12 bytes, and the table fills to three quarters.)
struct HashTable::Impl {
    std::unique_ptr<std::uint32_t[]> keys;
    std::unique_ptr<CG_Obj*[]> objs; // null: empty
    std::size_t size = 0;            // slots
    std::size_t count = 0;

    // The codes need not spread their low bits: the mix in home takes the high ones of the product.
    static std::uint32_t keyOf(std::size_t aCode) {
        const auto c = static_cast<std::uint64_t>(aCode);
        return static_cast<std::uint32_t>(c ^ (c >> 32));
    }
    std::size_t mask() const { return size - 1; }
    std::size_t home(std::uint32_t aKey) const {
        return static_cast<std::size_t>((static_cast<std::uint64_t>(aKey) * 0x9E3779B97F4A7C15ull) >> 32) & mask();
    }
    // The slot of aObj under aKey, or -1.
    long long slotOf(std::uint32_t aKey, const CG_Obj* aObj) const {
        if (!size)
            return -1;
        for (std::size_t i = home(aKey);; i = (i + 1) & mask()) {
            if (!objs[i])
                return -1;
            if (objs[i] == aObj && keys[i] == aKey)
                return static_cast<long long>(i);
        }
    }
    void place(std::uint32_t aKey, CG_Obj* aObj) {
        std::size_t i = home(aKey);
        while (objs[i])
            i = (i + 1) & mask();
        keys[i] = aKey;
        objs[i] = aObj;
    }
    void grow() {
        const std::size_t oldSize = size;
        std::unique_ptr<std::uint32_t[]> oldKeys = std::move(keys);
        std::unique_ptr<CG_Obj*[]> oldObjs = std::move(objs);
        size = oldSize ? 2 * oldSize : 16;
        keys.reset(new std::uint32_t[size]);
        objs.reset(new CG_Obj*[size]());
        if (!oldSize)
            return;
        // From just after an empty slot on, around once: no run is entered in its middle, so equal
        // objects go in again in the order they stood.
        std::size_t first = 0;
        while (oldObjs[first])
            ++first;
        for (std::size_t k = 1; k <= oldSize; ++k) {
            const std::size_t i = (first + k) & (oldSize - 1);
            if (oldObjs[i])
                place(oldKeys[i], oldObjs[i]);
        }
    }
    void erase(std::size_t aSlot) {
        // Backward shift: every later slot of the run that may sit at or before the hole moves into it.
        std::size_t hole = aSlot;
        for (std::size_t i = (hole + 1) & mask(); objs[i]; i = (i + 1) & mask()) {
            const std::size_t h = home(keys[i]);
            // Whether h lies cyclically in (hole, i]: then the entry may not move before its home.
            const bool stays = hole <= i ? (hole < h && h <= i) : (hole < h || h <= i);
            if (!stays) {
                keys[hole] = keys[i];
                objs[hole] = objs[i];
                hole = i;
            }
        }
        objs[hole] = nullptr;
        --count;
    }
};

HashTable::HashTable() : fImpl(new Impl) {}
HashTable::~HashTable() {
    delete fImpl;
}

CG_Obj* HashTable::find(const CG_Obj* aProbe) const {
    if (!aProbe || !fImpl->size)
        return nullptr;
    const std::uint32_t key = Impl::keyOf(aProbe->hashCode());
    CG_Obj* equal = nullptr;
    const std::size_t mask = fImpl->mask();
    const std::uint32_t* keys = fImpl->keys.get();
    CG_Obj* const* objs = fImpl->objs.get();
    for (std::size_t i = fImpl->home(key);; i = (i + 1) & mask) {
        CG_Obj* o = objs[i];
        if (!o)
            break;
        if (keys[i] != key)
            continue;
        if (o == aProbe)
            return o;
        // The later of two equal ones went in later.
        if (aProbe->hashEquals(o))
            equal = o;
    }
    return equal;
}

bool HashTable::insert(CG_Obj* aObj) {
    if (!aObj || contains(aObj))
        return false;
    insertNew(aObj);
    return true;
}

void HashTable::insertNew(CG_Obj* aObj) {
    // At most three quarters full, so that runs stay short (and a slot stays empty).
    if (4 * (fImpl->count + 1) > 3 * fImpl->size)
        fImpl->grow();
    fImpl->place(Impl::keyOf(aObj->hashCode()), aObj);
    ++fImpl->count;
}

bool HashTable::remove(const CG_Obj* aObj) {
    if (!aObj)
        return false;
    const long long slot = fImpl->slotOf(Impl::keyOf(aObj->hashCode()), aObj);
    if (slot < 0)
        return false;
    fImpl->erase(static_cast<std::size_t>(slot));
    return true;
}

bool HashTable::contains(const CG_Obj* aObj) const {
    return aObj && fImpl->slotOf(Impl::keyOf(aObj->hashCode()), aObj) >= 0;
}

std::size_t HashTable::size() const {
    return fImpl->count;
}
void HashTable::clear() {
    fImpl->keys.reset();
    fImpl->objs.reset();
    fImpl->size = 0;
    fImpl->count = 0;
}

} // namespace CG
