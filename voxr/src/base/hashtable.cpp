#include "voxr/base/hashtable.hpp"

#include <unordered_map>

#include "voxr/obj/obj.hpp"

namespace CG {

struct HashTable::Impl {
    std::unordered_multimap<std::size_t, CG_Obj*> entries;
};

HashTable::HashTable() : fImpl(new Impl) {}
HashTable::~HashTable() {
    delete fImpl;
}

CG_Obj* HashTable::find(const CG_Obj* aProbe) const {
    if (!aProbe)
        return nullptr;
    auto [lo, hi] = fImpl->entries.equal_range(aProbe->hashCode());
    CG_Obj* equal = nullptr;
    for (auto it = lo; it != hi; ++it) {
        if (it->second == aProbe)
            return it->second;
        if (!equal && aProbe->hashEquals(it->second))
            equal = it->second;
    }
    return equal;
}

bool HashTable::insert(CG_Obj* aObj) {
    if (!aObj || contains(aObj))
        return false;
    fImpl->entries.emplace(aObj->hashCode(), aObj);
    return true;
}

bool HashTable::remove(const CG_Obj* aObj) {
    if (!aObj)
        return false;
    auto [lo, hi] = fImpl->entries.equal_range(aObj->hashCode());
    for (auto it = lo; it != hi; ++it)
        if (it->second == aObj) {
            fImpl->entries.erase(it);
            return true;
        }
    return false;
}

bool HashTable::contains(const CG_Obj* aObj) const {
    if (!aObj)
        return false;
    auto [lo, hi] = fImpl->entries.equal_range(aObj->hashCode());
    for (auto it = lo; it != hi; ++it)
        if (it->second == aObj)
            return true;
    return false;
}

std::size_t HashTable::size() const {
    return fImpl->entries.size();
}
void HashTable::clear() {
    fImpl->entries.clear();
}

} // namespace CG
