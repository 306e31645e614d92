#include "voxr/base/hashtable.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "voxr/obj/obj.hpp"

namespace CG {

// Open addressing with linear probing over a power-of-two array of slots, each holding the object, 32
// bits of the hash code it went in under and the order in which it went in; a removal shifts the later
// slots of its run back, so a search stops at the first empty slot. Equal objects are told apart by that
// order: the one that went in last is found first. (A slot is two words: the constants of a large model
// are counted in millions.)
struct HashTable::Impl {
    struct Slot {
        std::uint32_t key;
        std::uint32_t order;
        CG_Obj* obj; // null: empty
    };
    static_assert(sizeof(Slot) == 16);
    std::vector<Slot> slots;
    std::size_t count = 0;
    std::uint32_t nextOrder = 0;

    // The codes need not spread their low bits: the mix in home takes the high ones of the product.
    static std::uint32_t keyOf(std::size_t aCode) {
        const auto c = static_cast<std::uint64_t>(aCode);
        return static_cast<std::uint32_t>(c ^ (c >> 32));
    }
    std::size_t mask() const { return slots.size() - 1; }
    std::size_t home(std::uint32_t aKey) const {
        return static_cast<std::size_t>((static_cast<std::uint64_t>(aKey) * 0x9E3779B97F4A7C15ull) >> 32) & mask();
    }
    // The next order; when they run out, the objects in take 0 .. count-1 in the order they have.
    std::uint32_t takeOrder() {
        if (nextOrder == UINT32_MAX) {
            std::vector<Slot*> in;
            for (Slot& s : slots)
                if (s.obj)
                    in.push_back(&s);
            std::sort(in.begin(), in.end(), [](const Slot* a, const Slot* b) { return a->order < b->order; });
            nextOrder = 0;
            for (Slot* s : in)
                s->order = nextOrder++;
        }
        return nextOrder++;
    }
    // The slot of aObj under aKey, or -1.
    long long slotOf(std::uint32_t aKey, const CG_Obj* aObj) const {
        if (slots.empty())
            return -1;
        for (std::size_t i = home(aKey);; i = (i + 1) & mask()) {
            const Slot& s = slots[i];
            if (!s.obj)
                return -1;
            if (s.obj == aObj && s.key == aKey)
                return static_cast<long long>(i);
        }
    }
    void place(const Slot& aSlot) {
        std::size_t i = home(aSlot.key);
        while (slots[i].obj)
            i = (i + 1) & mask();
        slots[i] = aSlot;
    }
    void grow() {
        std::vector<Slot> old(slots.empty() ? 16 : 2 * slots.size(), Slot{0, 0, nullptr});
        old.swap(slots); // the old slots go to old, the empty ones of the new size stay
        for (const Slot& s : old)
            if (s.obj)
                place(s);
    }
    void erase(std::size_t aSlot) {
        // Backward shift: every later slot of the run that may sit at or before the hole moves into it.
        std::size_t hole = aSlot;
        for (std::size_t i = (hole + 1) & mask(); slots[i].obj; i = (i + 1) & mask()) {
            const std::size_t h = home(slots[i].key);
            // Whether h lies cyclically in (hole, i]: then the entry may not move before its home.
            const bool stays = hole <= i ? (hole < h && h <= i) : (hole < h || h <= i);
            if (!stays) {
                slots[hole] = slots[i];
                hole = i;
            }
        }
        slots[hole] = Slot{0, 0, nullptr};
        --count;
    }
};

HashTable::HashTable() : fImpl(new Impl) {}
HashTable::~HashTable() {
    delete fImpl;
}

CG_Obj* HashTable::find(const CG_Obj* aProbe) const {
    if (!aProbe || fImpl->slots.empty())
        return nullptr;
    const std::uint32_t key = Impl::keyOf(aProbe->hashCode());
    CG_Obj* equal = nullptr;
    std::uint32_t equalOrder = 0;
    const std::size_t mask = fImpl->mask();
    for (std::size_t i = fImpl->home(key);; i = (i + 1) & mask) {
        const Impl::Slot& s = fImpl->slots[i];
        if (!s.obj)
            break;
        if (s.key != key)
            continue;
        if (s.obj == aProbe)
            return s.obj;
        if ((!equal || s.order > equalOrder) && aProbe->hashEquals(s.obj))
            equal = s.obj, equalOrder = s.order;
    }
    return equal;
}

bool HashTable::insert(CG_Obj* aObj) {
    if (!aObj || contains(aObj))
        return false;
    // At most half full, so that runs stay short.
    if (2 * (fImpl->count + 1) > fImpl->slots.size())
        fImpl->grow();
    const std::uint32_t order = fImpl->takeOrder();
    fImpl->place(Impl::Slot{Impl::keyOf(aObj->hashCode()), order, aObj});
    ++fImpl->count;
    return true;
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
    fImpl->slots.clear();
    fImpl->count = 0;
}

} // namespace CG
