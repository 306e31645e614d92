#pragma once
// Nodes into the order of their serials (creation order, the list's when it is kept so). What an edit
// round collects spreads over the whole graph and its serials are dense there, so a radix sort on the
// serial's distance from the lowest takes a few linear passes where a comparison sort took n log n.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace CG {

template <class T> void sortBySerial(T** aNodes, std::size_t aCount) {
    auto bySerial = [](const T* aA, const T* aB) { return aA->serial() < aB->serial(); };
    if (aCount < 512) {
        std::sort(aNodes, aNodes + aCount, bySerial);
        return;
    }
    // The serials are read once, into the pairs sorted: the nodes lie all over memory.
    struct Keyed {
        unsigned key;
        T* node;
    };
    std::vector<Keyed> keyed(aCount), other(aCount);
    unsigned lo = ~0u, hi = 0;
    for (std::size_t i = 0; i < aCount; ++i) {
        const unsigned serial = aNodes[i]->serial();
        keyed[i] = Keyed{serial, aNodes[i]};
        lo = std::min(lo, serial);
        hi = std::max(hi, serial);
    }
    const unsigned span = hi - lo;
    constexpr unsigned kBits = 11;
    constexpr unsigned kBuckets = 1u << kBits;
    std::vector<std::size_t> start(kBuckets + 1);
    Keyed* from = keyed.data();
    Keyed* to = other.data();
    for (unsigned shift = 0; shift == 0 || (shift < 32 && (span >> shift) != 0); shift += kBits) {
        std::fill(start.begin(), start.end(), 0);
        for (std::size_t i = 0; i < aCount; ++i)
            ++start[((from[i].key - lo) >> shift & (kBuckets - 1)) + 1];
        for (unsigned b = 0; b < kBuckets; ++b)
            start[b + 1] += start[b];
        for (std::size_t i = 0; i < aCount; ++i)
            to[start[(from[i].key - lo) >> shift & (kBuckets - 1)]++] = from[i];
        std::swap(from, to);
    }
    for (std::size_t i = 0; i < aCount; ++i)
        aNodes[i] = from[i].node;
}

} // namespace CG
