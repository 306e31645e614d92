#pragma once
// Comparators of the hash containers. A comparator is a class with two static members:
//
//     static unsigned int hash(const T& aKey);             // any 32-bit value; the map takes it modulo
//     static bool equals(const T& aStored, const T& aKey);  // the map's only notion of key equality
//
// CG::IdComparator<T> compares by identity: pointers by address, integers and enumerations by value,
// CG::Pair keys member by member. A value class used as a key (a port, an intrinsic) specialises
// CG::IdComparator for itself in its own header:
//
//     template <> struct CG::IdComparator<CG::OutPort> {
//         static unsigned int hash(const OutPort& aKey) { return aKey.hashCode(); }
//         static bool equals(const OutPort& aA, const OutPort& aB) { return aA == aB; }
//     };

#include <cstdint>
#include <type_traits>

#include "voxr/util_prim/pair.hpp"

namespace CG {

namespace comparator_detail {

template <class T>
inline constexpr bool kRawKey = std::is_pointer_v<T> || std::is_integral_v<T> || std::is_enum_v<T>;

// The low 32 bits of a pointer's address or an integer's value, unshifted.
template <class T> inline unsigned int rawLow32(const T& aValue) {
    static_assert(kRawKey<T>, "only pointers, integers and enumerations have raw bits to hash");
    if constexpr (std::is_pointer_v<T>)
        return static_cast<unsigned int>(reinterpret_cast<std::uintptr_t>(aValue));
    else if constexpr (std::is_enum_v<T>)
        return static_cast<unsigned int>(static_cast<std::underlying_type_t<T>>(aValue));
    else
        return static_cast<unsigned int>(aValue);
}

} // namespace comparator_detail

// Integers and enumerations: the value's low 32 bits (all of them for 32-bit keys).
template <class T> struct IdComparator {
    static unsigned int hash(const T& aKey) {
        static_assert(std::is_integral_v<T> || std::is_enum_v<T>,
                      "no identity comparator for this key type: specialise CG::IdComparator in its header");
        return comparator_detail::rawLow32(aKey);
    }
    static bool equals(const T& aA, const T& aB) { return aA == aB; }
};

// Pointers by address. Objects are at least 8-byte aligned, so the low three bits carry nothing; the high
// half is folded in so that addresses far apart in a 64-bit space still spread.
template <class T> struct IdComparator<T*> {
    static unsigned int hash(T* aKey) {
        const std::uint64_t p = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(aKey)) >> 3;
        return static_cast<unsigned int>(p) ^ static_cast<unsigned int>(p >> 32);
    }
    static bool equals(T* aA, T* aB) { return aA == aB; }
};

// Pairs: the wrapping sum of the members' raw low 32 bits (two loads and an add, no per-member hash);
// equal when both members are.
template <class A, class B> struct PairComparator {
    static unsigned int hash(const Pair<A, B>& aKey) {
        return comparator_detail::rawLow32(aKey.fFirst) + comparator_detail::rawLow32(aKey.fSecond);
    }
    static bool equals(const Pair<A, B>& aA, const Pair<A, B>& aB) {
        return aA.fFirst == aB.fFirst && aA.fSecond == aB.fSecond;
    }
};

template <class A, class B> struct IdComparator<Pair<A, B>> : PairComparator<A, B> {};

} // namespace CG
