#pragma once

// Exact arithmetic behind the values: unbounded integers and dyadic or general rationals.

#include "fxp/datavalue.hpp"

#include <boost/multiprecision/cpp_int.hpp>

namespace FXP::detail {

using Int = boost::multiprecision::cpp_int;

// num / den with den > 0, not necessarily reduced.
struct Rat {
    Int num;
    Int den = 1;
};

enum class Cls { Finite, PosInf, NegInf, NaN };

// A real value, or one of the IEEE specials.
struct Real {
    Cls cls = Cls::Finite;
    Rat r;
};

Int pow2(unsigned aExponent);
// Little-endian 64-bit limbs, read as a non-negative number / written from one (the low aCount limbs).
Int intOfLimbs(const std::uint64_t* aLimbs, int aCount);
void limbsOfInt(const Int& aNonNegative, std::uint64_t* aLimbs, int aCount);
unsigned msb(const Int& aPositive);               // index of the highest set bit
Rat dyadic(const Int& aMantissa, long aExponent); // aMantissa * 2^aExponent
Rat ratOfFiniteDouble(double aValue);
Real realOfDouble(double aValue);
Real realOfInt(const Int& aValue);

int sign(const Rat& aValue);
int compare(const Rat& aLeft, const Rat& aRight);
Rat add(const Rat& aLeft, const Rat& aRight);
Rat sub(const Rat& aLeft, const Rat& aRight);
Rat mul(const Rat& aLeft, const Rat& aRight);
Rat div(const Rat& aLeft, const Rat& aRight); // aRight non-zero
Rat neg(const Rat& aValue);
bool isIntegral(const Rat& aValue);

Int floorDiv(const Int& aNum, const Int& aDen); // aDen > 0
// Rounds with one of the modes zero, nearest, ceiling, floor, round, convergent (simplest is resolved by
// the caller).
Int roundRat(const Rat& aValue, fxpModeRounding_tag aRounding);
// floor(log2(aValue)) of a positive value.
long floorLog2(const Rat& aPositive);

// Nearest IEEE double or single (ties to even, with subnormals and overflow to infinity).
double ratToDouble(const Rat& aValue);
double ratToSingle(const Rat& aValue);

// Ranges of stored integers.
Int minStored(int aWordLength, bool aIsSigned);
Int maxStored(int aWordLength, bool aIsSigned);
Int wrapStored(const Int& aValue, int aWordLength, bool aIsSigned);

// Slope adjustment factor and bias of a type as dyadic rationals; the real value of a stored integer
// and the (unrounded) stored integer of a real value.
Rat realOfStored(const DataType& aType, const Int& aStored);
Rat idealStored(const DataType& aType, const Rat& aReal);

std::string decimalString(const Rat& aDyadic); // den must be a power of two

struct ValueAccess {
    static Int stored(const DataValue& aValue);
    static void setStored(DataValue& aValue, const Int& aStored); // wraps to the word length
    static double& number(DataValue& aValue) { return aValue.fDouble; }
    static double number(const DataValue& aValue) { return aValue.fDouble; }
    static DataType& type(DataValue& aValue) { return aValue.fType; }
    // The stored integer of a value of at most 64 bits as a 64-bit word (two's complement when signed);
    // a value of aType holding aWord, which must be one of aType's stored integers in that form.
    static std::uint64_t lowLimb(const DataValue& aValue) { return aValue.fBits[0]; }
    static void setLowLimb(DataValue& aValue, const DataType& aType, std::uint64_t aWord) {
        aValue.fType = aType;
        aValue.fBits[0] = aWord;
    }
    static DataValue withLowLimb(const DataType& aType, std::uint64_t aWord) {
        DataValue v;
        v.fType = aType;
        v.fBits[0] = aWord;
        return v;
    }
    // The word of the low aType.wordLength() bits of aPattern (at most 64 bits).
    static std::uint64_t wordOfPattern(const DataType& aType, std::uint64_t aPattern) {
        const int unused = 64 - aType.wordLength();
        return aType.isSigned() ? static_cast<std::uint64_t>(static_cast<std::int64_t>(aPattern << unused) >> unused)
                                : (aPattern << unused) >> unused;
    }
    static Real real(const DataValue& aValue);
    // The value of aType nearest to aReal under aMode; events go to aControl when given.
    static DataValue make(const DataType& aType, const Real& aReal, const MathMode& aMode,
                          MathControl* aControl, bool aIsDivision);
};

} // namespace FXP::detail
