#include "voxr/base/bitvector.hpp"

#include <bit>
#include <cstring>
#include <new>

#include "voxr/base/assert.hpp"
#include "voxr/base/mempool.hpp"

namespace CG {

namespace {
constexpr const char* kBitVectorPath = "voxr/export/include/voxr/base/bitvector";
}

BitVector* createBitVector(int aBits, MemPool* aPool) {
    if (aBits < 0) {
        client_assertion_failed(kBitVectorPath, __LINE__, "aBits >= 0");
        aBits = 0;
    }
    const std::size_t words = (static_cast<std::size_t>(aBits) + 63) / 64;
    void* block = mempool_alloc_fast(aPool, sizeof(BitVector) + words * sizeof(std::uint64_t));
    auto* v = static_cast<BitVector*>(block);
    v->fSize = aBits;
    v->fPad = 0;
    std::memset(v->words(), 0, words * sizeof(std::uint64_t));
    return v;
}

void destroyBitVector(BitVector* aVector) {
    mempool_recycle(aVector);
}

bool BitVector::inRange(int aBit) const {
    if (aBit >= 0 && aBit < fSize)
        return true;
    client_assertion_failed(kBitVectorPath, __LINE__, "aBit >= 0 && aBit < size()");
    return false;
}

// The loops keep the word counts in locals and gather the change in one word, so that they compile to
// straight passes over the words; these are the inner loops of the bit-vector data-flow solvers.
bool BitVector::or1(const BitVector* aOther) {
    if (!aOther)
        return false;
    const int mine = numWords();
    const int n = mine < aOther->numWords() ? mine : aOther->numWords();
    // Bits beyond this width stay clear: the last word of this takes only its own bits.
    const int whole = n == mine && fSize % kWordBits ? n - 1 : n;
    Word* w = words();
    const Word* o = aOther->words();
    Word changed = 0;
    for (int i = 0; i < whole; ++i) {
        const Word next = w[i] | o[i];
        changed |= next ^ w[i];
        w[i] = next;
    }
    if (whole < n) {
        const Word next = w[whole] | (o[whole] & ((Word(1) << (fSize % kWordBits)) - 1));
        changed |= next ^ w[whole];
        w[whole] = next;
    }
    return changed != 0;
}

bool BitVector::and1(const BitVector* aOther) {
    const int mine = numWords();
    const int theirs = aOther ? aOther->numWords() : 0;
    const int n = mine < theirs ? mine : theirs;
    Word* w = words();
    Word changed = 0;
    if (n > 0) {
        const Word* o = aOther->words();
        for (int i = 0; i < n; ++i) {
            const Word next = w[i] & o[i];
            changed |= next ^ w[i];
            w[i] = next;
        }
    }
    for (int i = n; i < mine; ++i) {
        changed |= w[i];
        w[i] = 0;
    }
    return changed != 0;
}

void BitVector::copy(const BitVector* aSource) {
    // Copying a vector onto itself empties it, as clearing and then adding its own bits would.
    const int mine = numWords();
    const int n = aSource && aSource != this ? (mine < aSource->numWords() ? mine : aSource->numWords()) : 0;
    Word* w = words();
    if (n > 0)
        std::memcpy(w, aSource->words(), n * sizeof(Word));
    if (n < mine)
        std::memset(w + n, 0, (mine - n) * sizeof(Word));
    else if (fSize % kWordBits)
        w[mine - 1] &= (Word(1) << (fSize % kWordBits)) - 1;
}

void BitVector::nclear_bits() {
    std::memset(words(), 0, numWords() * sizeof(Word));
}

int BitVector::count() const {
    int n = 0;
    for (int i = 0; i < numWords(); ++i)
        n += std::popcount(words()[i]);
    return n;
}

bool BitVector::isEmpty() const {
    for (int i = 0; i < numWords(); ++i)
        if (words()[i])
            return false;
    return true;
}

bool BitVector::equals(const BitVector* aOther) const {
    return aOther && aOther->fSize == fSize &&
           std::memcmp(words(), aOther->words(), numWords() * sizeof(Word)) == 0;
}

} // namespace CG
