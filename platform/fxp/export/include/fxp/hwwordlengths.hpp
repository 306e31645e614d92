#pragma once

#include <vector>

// Kinds of container a word length is asked for. This layer gives both the same answer: the next
// built-in word length, or whole multiples of the largest one above it.
enum HWContainerEnum { HW_CONTAINER_ANY = 0, HW_CONTAINER_SINGLE_WORD = 1 };

// The bit counts of char, short, int, long and long long of a machine.
class MicroIntegerWordLengths {
  public:
    MicroIntegerWordLengths() = default; // 8, 16, 32, 32, 64
    MicroIntegerWordLengths(int aChar, int aShort, int aInt, int aLong, int aLongLong)
        : fChar(aChar), fShort(aShort), fInt(aInt), fLong(aLong), fLongLong(aLongLong) {}

    int bitsPerChar() const { return fChar; }
    int bitsPerShort() const { return fShort; }
    int bitsPerInt() const { return fInt; }
    int bitsPerLong() const { return fLong; }
    int bitsPerLongLong() const { return fLongLong; }

    bool operator==(const MicroIntegerWordLengths& aOther) const = default;

  private:
    int fChar = 8;
    int fShort = 16;
    int fInt = 32;
    int fLong = 32;
    int fLongLong = 64;
};

// The integer word lengths a target computes with natively, and what wider or odd widths need.
class HWIntegerWordLengths {
  public:
    using UniqueIterator = std::vector<int>::const_iterator;

    HWIntegerWordLengths() : HWIntegerWordLengths(MicroIntegerWordLengths()) {}
    explicit HWIntegerWordLengths(const MicroIntegerWordLengths& aLengths);

    const MicroIntegerWordLengths& lengths() const { return fLengths; }
    int getBitsPerSmallestInteger() const { return fUnique.front(); }
    int getBitsPerLargestInteger() const { return fLargest; }
    int getBitsPerNominalInteger() const { return fLengths.bitsPerInt(); }

    bool isHWBuiltInWordLength(int aWordLength) const;
    // Wider than the largest built-in integer.
    bool isMultiWord(int aWordLength) const { return aWordLength > fLargest; }
    // Not built in but held in a wider single-word container.
    bool isWordLengthEmulated(int aWordLength) const;
    // The container of a word length: the smallest built-in length that holds it, or the whole number of
    // largest integers that does.
    int getContainerWordLength(int aWordLength, HWContainerEnum aKind) const;
    int getNextLargestSingleWordInteger(int aBits, HWContainerEnum aKind) const {
        return getContainerWordLength(aBits, aKind);
    }

    // The distinct built-in word lengths, in the order char, short, int, long, long long.
    UniqueIterator beginUniqueIterator() const { return fInOrder.begin(); }
    UniqueIterator endUniqueIterator() const { return fInOrder.end(); }

  private:
    MicroIntegerWordLengths fLengths;
    std::vector<int> fInOrder; // distinct, in declaration order
    std::vector<int> fUnique;  // distinct, ascending
    int fLargest = 64;
};
