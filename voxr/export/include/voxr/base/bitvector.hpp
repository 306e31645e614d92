#pragma once
// Fixed-width bit vectors in a pool: one block holds the header and the bits.

#include <cstddef>
#include <cstdint>

struct MemPool;

namespace CG {

class BitVector {
  public:
    int size() const { return fSize; }
    // Out-of-range bits are reported; reading one gives false.
    void set_bit(int aBit) {
        if (aBit >= 0 && aBit < fSize)
            words()[aBit / kWordBits] |= Word(1) << (aBit % kWordBits);
        else
            (void)inRange(aBit);
    }
    void clear_bit(int aBit) {
        if (aBit >= 0 && aBit < fSize)
            words()[aBit / kWordBits] &= ~(Word(1) << (aBit % kWordBits));
        else
            (void)inRange(aBit);
    }
    bool bit_is_set(int aBit) const {
        if (aBit >= 0 && aBit < fSize)
            return (words()[aBit / kWordBits] >> (aBit % kWordBits)) & 1;
        return inRange(aBit);
    }
    // this |= aOther, this &= aOther over the common width; true when this changed.
    bool or1(const BitVector* aOther);
    bool and1(const BitVector* aOther);
    // Takes aSource's bits (over the common width, the rest cleared); a null source empties this.
    void copy(const BitVector* aSource);
    // Clears every bit.
    void nclear_bits();
    int count() const;
    bool isEmpty() const;
    bool equals(const BitVector* aOther) const;
    // The bits as words of 64, the lowest bit first; the bits past size() are clear.
    int wordCount() const { return numWords(); }
    const std::uint64_t* wordData() const { return words(); }
    std::uint64_t* wordData() { return words(); }
    // Calls aVisit with each set bit, ascending; a word at a time.
    template <class F> void forEachSetBit(F aVisit) const {
        const Word* w = words();
        for (int i = 0, n = numWords(); i < n; ++i)
            for (Word bits = w[i]; bits; bits &= bits - 1)
                aVisit(i * kWordBits + __builtin_ctzll(bits));
    }

  private:
    friend BitVector* createBitVector(int, MemPool*);
    using Word = std::uint64_t;
    static constexpr int kWordBits = 64;
    int numWords() const { return (fSize + kWordBits - 1) / kWordBits; }
    Word* words() { return reinterpret_cast<Word*>(this + 1); }
    const Word* words() const { return reinterpret_cast<const Word*>(this + 1); }
    bool inRange(int aBit) const;

    int fSize;
    int fPad;
};
static_assert(sizeof(BitVector) % 8 == 0);

// A vector of aBits cleared bits in aPool.
BitVector* createBitVector(int aBits, MemPool* aPool);
void destroyBitVector(BitVector* aVector);

} // namespace CG
