#pragma once

namespace CG {

struct Primes {
    // The smallest prime greater than aN (37 for 32); the largest 32-bit prime when none fits.
    static int nextPrime(int aN);
};

// The bucket that every map without a table of its own points at: it holds the end-of-chain marker.
struct MapDummyBucket {
    static const int MAP_DUMMY_BUCKET;
};

// Reference count block of CG::Ref handles: the count, then a word that is non-zero when the block
// itself is not owned by the handle.
struct RefCount {
    int fCount;
    int fNotOwned;
    // Shared by every null handle; never incremented, decremented or recycled.
    static RefCount sharedInvalidCount;
};

} // namespace CG
