/*
 * Finds the next prime above a number by trial division, and defines one map constant.
 */
#include "voxr/base/primes.hpp"

#include <climits>

namespace CG {

namespace {
bool isPrime(long long aN) {
    if (aN < 2)
        return false;
    if (aN % 2 == 0)
        return aN == 2;
    for (long long d = 3; d * d <= aN; d += 2)
        if (aN % d == 0)
            return false;
    return true;
}
} // namespace

int Primes::nextPrime(int aN) {
    // Counted in long long, as aN + 1 would overflow an int at INT_MAX. From 8 the answer is 11.
    for (long long c = static_cast<long long>(aN) + 1; c < INT_MAX; ++c)
        if (isPrime(c))
            return static_cast<int>(c);
    return INT_MAX; // 2^31-1 is prime
}

const int MapDummyBucket::MAP_DUMMY_BUCKET = 0x7FFFFFFE;

} // namespace CG
