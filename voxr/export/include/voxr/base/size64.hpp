#pragma once
// CG::Size64: a 64-bit size that may be unknown. Unknown is all bits set (-1), so a size read from
// a "no size" field (-1) is unknown without conversion. Sums and products with an unknown operand are
// unknown; two unknowns compare equal; an unknown size is never at least a known one.

#include <cstddef>
#include <cstdint>

namespace CG {

class Size64 {
  public:
    static constexpr std::int64_t kUnknownValue = -1;

    constexpr Size64() : fValue(kUnknownValue) {}
    constexpr Size64(std::int64_t aValue) : fValue(aValue) {}
    static constexpr Size64 unknown() { return Size64(); }

    constexpr bool isKnown() const { return fValue != kUnknownValue; }
    constexpr bool isUnknown() const { return fValue == kUnknownValue; }
    // True for unknown too: the raw word is negative.
    constexpr bool isLessThanZero() const { return fValue < 0; }
    constexpr std::int64_t toInt64() const { return fValue; }
    constexpr std::uint64_t toUint64() const { return static_cast<std::uint64_t>(fValue); }
    // Reports a size that does not fit an int (unknown included) and returns the plain conversion.
    int toInt() const;
    double toDouble() const { return static_cast<double>(fValue); }
    std::size_t toSizeT() const { return static_cast<std::size_t>(fValue); }
    // Reports an unknown size; returns the value as int.
    int assertKnownI() const;

    constexpr Size64 operator+(Size64 aOther) const {
        return isKnown() && aOther.isKnown() ? Size64(fValue + aOther.fValue) : unknown();
    }
    constexpr Size64 operator*(Size64 aOther) const {
        return isKnown() && aOther.isKnown() ? Size64(fValue * aOther.fValue) : unknown();
    }
    constexpr bool operator==(const Size64& aOther) const = default;
    // Known sizes compare by value; unknown is never at least a known size, and is at least unknown.
    constexpr bool isAtLeast(Size64 aOther) const {
        if (isUnknown())
            return aOther.isUnknown();
        return aOther.isKnown() && fValue >= aOther.fValue;
    }

  private:
    std::int64_t fValue;
};

} // namespace CG
