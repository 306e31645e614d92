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

bool BitVector::or1(const BitVector* aOther) {
    if (!aOther)
        return false;
    const int n = numWords() < aOther->numWords() ? numWords() : aOther->numWords();
    bool changed = false;
    Word* w = words();
    for (int i = 0; i < n; ++i) {
        Word add = aOther->words()[i];
        if (i == numWords() - 1 && fSize % kWordBits)
            add &= (Word(1) << (fSize % kWordBits)) - 1; // bits beyond this width stay clear
        const Word next = w[i] | add;
        changed |= next != w[i];
        w[i] = next;
    }
    return changed;
}

bool BitVector::and1(const BitVector* aOther) {
    const int theirs = aOther ? aOther->numWords() : 0;
    bool changed = false;
    Word* w = words();
    for (int i = 0; i < numWords(); ++i) {
        const Word next = i < theirs ? w[i] & aOther->words()[i] : 0;
        changed |= next != w[i];
        w[i] = next;
    }
    return changed;
}

void BitVector::copy(const BitVector* aSource) {
    nclear_bits();
    or1(aSource);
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
