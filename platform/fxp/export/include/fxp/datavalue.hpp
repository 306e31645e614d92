#pragma once

#include "fxp/bool3.hpp"
#include "fxp/datatype.hpp"
#include "fxp/mathmode.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

class fxpBlockProperties;

namespace FXP {

class MathControl;
inline constexpr int kMaxLimbs = kMaxWordLength / 64;

namespace detail {
struct ValueAccess;
}

// The raw stored integer of a value: its low word-length bits, little-endian 64-bit limbs.
struct FatVal {
    std::array<std::uint64_t, kMaxLimbs> fBits{};
    int fWordLength = 0;
    bool fIsSigned = false;
};

// An exact value of a data type. Fixed-point, scaled-double and boolean values hold their stored
// integer exactly (any word length up to kMaxWordLength); their real value is
// slopeAdjustmentFactor * 2^fixedExponent * storedInteger + bias, computed exactly. Double and single
// values hold an IEEE number (a single is kept as the double of its float).
//
// Arithmetic computes the exact result of the real values and rounds it once into the result type, with
// the rounding and overflow handling of the math mode (that of the control where a control is given;
// the control also counts overflow, saturation and division by zero and tells its logger). A floating
// result type converts each operand to it first and then computes in IEEE arithmetic. A request this
// layer cannot honour (bad word length, unknown math mode, an operand of the wrong kind) throws
// FXP::Exception.
class DataValue {
  public:
    // Double zero. Only the limbs a word length uses are ever read, so a value is built by writing
    // its type and those limbs: one limb for the stored integers of up to 64 bits.
    DataValue() : fDouble(0.0) {}

    // --- making values
    static DataValue zero(const DataType& aType);
    static DataValue fromDouble(const DataType& aType, double aValue, const MathMode& aMode);
    static DataValue fromDouble(const DataType& aType, double aValue, MathControl& aControl);
    // The trailing-zero choice is accepted for callers that pass one; values are exact either way.
    static DataValue fromDouble(const DataType& aType, double aValue, const MathMode& aMode,
                                int aTrailingZeroChoice);
    // aStoredInteger rounded to an integer under aMode and fitted (saturated or wrapped) to aType's word
    // length, as the stored integer of a value of aType. aType is not changed by this layer.
    static DataValue fxpQuantizeStoredInteger(double aStoredInteger, fxpDataTypeProp& aType,
                                              int aTrailingZeroChoice, const MathMode& aMode);
    static DataValue fromInt64(const DataType& aType, std::int64_t aValue, const MathMode& aMode);
    // The stored integer itself; it must fit the word length.
    static DataValue fromStoredInteger(const DataType& aType, std::int64_t aStoredInteger);
    // The low word-length bits of aLimbs (little-endian, aNumLimbs of them, sign-extended from the last).
    static DataValue fromStoredBits(const DataType& aType, const std::uint64_t* aLimbs, int aNumLimbs);

    // Bytes of a value in machine memory: fixed point and boolean take their integer container (1, 2, 4,
    // 8 bytes, or 8 per 64 bits above 64), little-endian two's complement extended by the sign; scaled
    // doubles and doubles 8 bytes, singles 4.
    static std::size_t sizeofCompact(const DataType& aType);
    static DataValue fromCompact(const DataType& aType, const void* aBytes);
    // Writes at most aSize bytes (the low ones); returns the count written.
    std::size_t toCompact(void* aBytes, std::size_t aSize) const;

    static DataValue power2(int aExponent);                        // 2^aExponent, exactly
    static DataValue power2(const DataType& aType, int aExponent); // 2^aExponent in aType, near-saturate
    static DataValue power2MinusOne(int aBits);                    // 2^aBits - 1 as an unsigned integer
    static DataValue minValueForContainer(int aBits, bool aIsSigned);
    static DataValue maxValueForContainer(int aBits, bool aIsSigned);
    // The container's minimum when aNegative, else its maximum.
    static DataValue limitValueForContainer(int aBits, bool aIsSigned, bool aNegative);
    static DataValue finiteMin(const DataType& aType); // -DBL_MAX, -FLT_MAX for floating types
    static DataValue finiteMax(const DataType& aType);
    static DataValue min(const DataType& aType); // -infinity for floating types
    static DataValue max(const DataType& aType);

    const DataType& dataType() const { return fType; }

    // A floating value, or one whose stored integer has at most 64 bits, is its type and one word (the
    // double's bits, or the stored integer sign-extended when signed): a holder of many values keeps
    // that word instead of the whole value and makes the value again with fromOneWord.
    static bool isOneWord(const DataType& aType) { return aType.isFloat() || aType.wordLength() <= 64; }
    std::uint64_t oneWord() const {
        std::uint64_t w;
        std::memcpy(&w, &fBits[0], sizeof w);
        return w;
    }
    static DataValue fromOneWord(const DataType& aType, std::uint64_t aWord) {
        DataValue v;
        v.fType = aType;
        std::memcpy(&v.fBits[0], &aWord, sizeof aWord);
        return v;
    }

    // --- conversions
    DataValue convert(const DataType& aType, const MathMode& aMode) const;
    DataValue convert(const DataType& aType, MathControl& aControl) const;
    // The same stored integer seen with aType's scaling (wrapped to aType's word length).
    DataValue rescale(const DataType& aType) const;
    // The stored integer as a value of the nominally scaled type.
    DataValue nominallyScaledValue() const;
    double toDouble() const; // nearest double, ties to even
    // Bits aStart .. aStart + aWidth - 1 of the stored integer as an unsigned aWidth-bit integer.
    DataValue getBitRegion(int aStart, int aWidth) const;
    // How many redundant most significant bits the stored integer has (left shifts that keep the value).
    int normalize() const;
    FatVal getFatVal() const;
    void setFatVal(const FatVal& aFat);
    // The exact decimal value, at most 4096 characters.
    std::string toString() const;
    std::string storedIntegerString() const;
    std::int32_t toHostInt() const; // requires fitsInHostInt()
    std::int64_t toInt64() const;   // requires an integer that fits 64 bits

    // --- arithmetic: the result is in aResultType
    DataValue add(const DataType& aResultType, const DataValue& aOther, MathControl& aControl) const;
    DataValue add(const DataType& aResultType, const DataValue& aOther, const MathMode& aMode) const;
    DataValue minus(const DataType& aResultType, const DataValue& aOther, MathControl& aControl) const;
    DataValue minus(const DataType& aResultType, const DataValue& aOther, const MathMode& aMode) const;
    DataValue multiplyBy(const DataType& aResultType, const DataValue& aOther, MathControl& aControl) const;
    DataValue multiplyBy(const DataType& aResultType, const DataValue& aOther, const MathMode& aMode) const;
    // A fixed-point quotient of a zero divisor is 0, the maximum or the minimum of aResultType by the
    // sign of the dividend, and is logged; floating types follow IEEE.
    DataValue divideBy(const DataType& aResultType, const DataValue& aOther, MathControl& aControl) const;
    DataValue divideBy(const DataType& aResultType, const DataValue& aOther, const MathMode& aMode) const;
    DataValue uminus(const DataType& aResultType, MathControl& aControl) const;
    DataValue uminus(const DataType& aResultType, const MathMode& aMode) const;

    // --- logic: results are 1 or 0 in this value's type
    DataValue fixptLogicalOr(const DataValue& aOther) const;
    DataValue fixptLogicalAnd(const DataValue& aOther) const;
    DataValue fixptLogicalNot() const;
    // Bit operations on stored integers, in this value's type (aOther's stored integer is taken as two's
    // complement); shifts keep the word length and drop the bits shifted out.
    DataValue fixptBitwiseNot() const;
    DataValue fixptBitwiseNot(MathControl& aControl) const;
    DataValue fixptBitwiseOr(const DataValue& aOther) const;
    DataValue fixptBitwiseAnd(const DataValue& aOther) const;
    DataValue fixptBitwiseXor(const DataValue& aOther) const;
    DataValue fixptShiftLeft(int aAmount) const;
    DataValue fixptShiftRightArith(int aAmount) const;
    DataValue fixptShiftRightLogical(int aAmount) const;

    // --- tests, on the exact real value
    bool isNaN() const;
    bool isInf() const;
    bool isZero() const;
    bool isNegative() const;
    bool isLargeThanZero() const;
    bool isInteger() const;
    bool isEvenInteger() const;
    bool isPower2() const;      // 2^k for an integer k, of any sign
    int log2Value() const;      // k of a power of two
    int floorLog2Value() const; // of a positive value
    int compareToZero() const;
    // -1, 0, 1; a NaN counts as greater than every number and equal to a NaN.
    int compare(const DataValue& aOther) const;
    // IEEE comparisons: a NaN is unordered.
    bool isEqual(const DataValue& aOther) const;
    bool isEqual(const DataValue& aOther, const fxpBlockProperties* aBlock) const;
    bool isEqual(const DataValue& aOther, MathControl& aControl) const;
    bool isLessThan(const DataValue& aOther) const;
    bool isLessThanOrEqual(const DataValue& aOther) const;
    bool isGreaterThan(const DataValue& aOther) const;
    bool isGreaterThanOrEqual(const DataValue& aOther) const;
    bool isLessThan(const DataValue& aOther, MathControl&) const { return isLessThan(aOther); }
    bool isLessThanOrEqual(const DataValue& aOther, MathControl&) const { return isLessThanOrEqual(aOther); }
    bool isGreaterThan(const DataValue& aOther, MathControl&) const { return isGreaterThan(aOther); }
    bool isGreaterThanOrEqual(const DataValue& aOther, MathControl&) const {
        return isGreaterThanOrEqual(aOther);
    }
    // Exactly representable in aType (within its range, no rounding).
    bool fitsIn(const DataType& aType) const;
    Bool3 fitsInDouble() const;
    bool fitsInHostInt() const; // an integer within the signed 32-bit range

    bool operator==(const DataValue& aOther) const { return isEqual(aOther); }
    bool operator!=(const DataValue& aOther) const { return !isEqual(aOther); }
    bool operator<(const DataValue& aOther) const { return isLessThan(aOther); }
    bool operator<=(const DataValue& aOther) const { return isLessThanOrEqual(aOther); }
    bool operator>(const DataValue& aOther) const { return isGreaterThan(aOther); }
    bool operator>=(const DataValue& aOther) const { return isGreaterThanOrEqual(aOther); }

  private:
    static DataValue keepZeroSign(DataValue aValue, double aFrom);
    // A conversion that the short path does not take.
    [[gnu::noinline]] DataValue convertRest(const DataType& aType, const MathMode& aMode, MathControl* aControl) const;
    friend struct detail::ValueAccess;

    DataType fType;
    // A floating value's number, or the stored integer of the others.
    union {
        double fDouble;
        // Stored integer modulo 2^wordLength in the first (wordLength + 63) / 64 limbs, bits above the
        // word length zero; the limbs after those hold anything. A stored integer of at most 64 bits is
        // kept as the integer itself, sign-extended when signed, so that reading it costs nothing.
        std::array<std::uint64_t, kMaxLimbs> fBits;
    };
};

struct DataValueComparator {
    // Same number (a NaN equals a NaN), whatever the types.
    static bool equal(const DataValue& aLeft, const DataValue& aRight);
};

} // namespace FXP
