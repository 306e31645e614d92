#pragma once

#include "voxr/base/refcount.hpp"

namespace CG {

struct Primes {
    // The smallest prime greater than aN (37 for 32); the largest 32-bit prime when none fits.
    static int nextPrime(int aN);
};

// The bucket that every map without a table of its own points at: it holds the end-of-chain marker.
struct MapDummyBucket {
    static const int MAP_DUMMY_BUCKET;
};

} // namespace CG
