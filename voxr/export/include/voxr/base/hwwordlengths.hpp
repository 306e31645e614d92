#pragma once
// Integer word lengths of a target's hardware (bits of char, short, int, long, long long).

namespace CG {

class HWIntegerWordLengths {
  public:
    // The default target: 8/16/32/32/64.
    HWIntegerWordLengths() = default;
    HWIntegerWordLengths(int aChar, int aShort, int aInt, int aLong, int aLongLong)
        : fChar(aChar), fShort(aShort), fInt(aInt), fLong(aLong), fLongLong(aLongLong) {}

    int charBits() const { return fChar; }
    int shortBits() const { return fShort; }
    int intBits() const { return fInt; }
    int longBits() const { return fLong; }
    int longLongBits() const { return fLongLong; }

    int getBitsPerSmallestInteger() const { return fChar; }
    int getBitsPerLargestInteger() const { return fLongLong > fLong ? fLongLong : fLong; }
    int getBitsPerNominalInteger() const { return fInt; }
    bool isHWBuiltInWordLength(int aBits) const {
        return aBits == fChar || aBits == fShort || aBits == fInt || aBits == fLong || aBits == fLongLong;
    }
    // The word length of the container for aBits: the smallest built-in length that holds it, or a
    // whole number of largest integers beyond that. aContainerKind is accepted for the callers' form.
    int getContainerWordLength(int aBits, int aContainerKind = 1) const;
    bool isMultiWord(int aBits) const { return aBits > getBitsPerLargestInteger(); }
    bool isWordLengthEmulated(int aBits) const { return !isHWBuiltInWordLength(aBits); }

    bool operator==(const HWIntegerWordLengths&) const = default;

  private:
    int fChar = 8;
    int fShort = 16;
    int fInt = 32;
    int fLong = 32;
    int fLongLong = 64;
};

} // namespace CG
