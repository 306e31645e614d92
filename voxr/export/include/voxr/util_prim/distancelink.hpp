#pragma once
// A link to another object in 32 bits: its distance from the object that holds it, in 8-byte units.
// Objects mostly lie in one pool; a target beyond that reach (or not 8-byte aligned) is kFar in the link
// and its address is kept in a table the holder names, keyed by the link's address.

#include <climits>
#include <cstdint>

namespace CG::distancelink {

inline constexpr std::int32_t kFar = INT32_MIN;

// The target of a link that is not kFar, from the holder aFrom.
template <class T>
T* target(const void* aFrom, std::int32_t aLink) {
    return reinterpret_cast<T*>(reinterpret_cast<std::intptr_t>(aFrom) + std::intptr_t(aLink) * 8);
}

// The link from aFrom to aTo (0 for none) into aUnits, or false where aTo is beyond reach.
inline bool inReach(const void* aFrom, const void* aTo, std::int32_t& aUnits) {
    const std::intptr_t d = reinterpret_cast<std::intptr_t>(aTo) - reinterpret_cast<std::intptr_t>(aFrom);
    const std::intptr_t units = d >> 3;
    if (!aTo) {
        aUnits = 0;
        return true;
    }
    if ((d & 7) == 0 && units > INT32_MIN && units <= INT32_MAX) {
        aUnits = static_cast<std::int32_t>(units);
        return true;
    }
    return false;
}

// The target of a far link, from the table aFar; null if the table has none.
template <class T, class Map>
T* farTarget(const Map& aFar, const std::int32_t* aLink) {
    const auto it = aFar.find(aLink);
    return it != aFar.end() ? it->second : nullptr;
}

// Sets aLink, held by aFrom, to aTo where the quick way would not: the link was far, or aTo is beyond
// reach. aFar is the holder's table of far links.
template <class T, class Map>
void setSlow(Map& aFar, const void* aFrom, std::int32_t& aLink, const T* aTo) {
    if (aLink == kFar)
        aFar.erase(&aLink);
    std::int32_t units;
    if (inReach(aFrom, aTo, units)) {
        aLink = units;
    } else {
        aLink = kFar;
        aFar[&aLink] = const_cast<T*>(aTo);
    }
}

} // namespace CG::distancelink
