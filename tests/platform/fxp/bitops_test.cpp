// Bitwise operations, shifts and logical operations on stored integers at the edges of each word length.

#include "reference.hpp"

#include <gtest/gtest.h>

using namespace fxptest;
using FXP::DataType;
using FXP::DataValue;

namespace {

// Gives the two's complement bits of a stored integer as a non-negative number. The remainder
// takes the sign of the dividend, so a negative one is moved up by 2^n: in 8 bits, -5 stays -5
// after the remainder and becomes 251.
BigInt pattern(const BigInt& aStored, int aBits) {
    BigInt p = aStored % twoTo(aBits);
    return p < 0 ? BigInt(p + twoTo(aBits)) : p;
}

// The inverse of pattern(): in a signed type, patterns above the highest value stand for
// negatives, so 251 in 8 bits goes back to -5, while an unsigned type keeps 251. The input must
// already be below 2^aBits.
BigInt fromPattern(const BigInt& aPattern, int aBits, bool aSigned) {
    return aSigned && aPattern > highest(aBits, true) ? BigInt(aPattern - twoTo(aBits)) : aPattern;
}

} // namespace

TEST(FxpBitOps, NotAndOrXorAtTheEdges) {
    for (int w : kEdgeWordLengths) {
        for (bool s : {true, false}) {
            // The fraction bits must make no difference, since these operations work on the stored
            // integer and not on the real value.
            const DataType t = DataType::fixptT(s, w, -3);
            const auto values = edgeStoredValues(w, s);
            for (const BigInt& a : values) {
                const DataValue va = makeStored(t, a);
                // Subtracting from all ones flips every bit: for 5 in 8 bits, 255 - 5 is 250,
                // which a signed type reads as -6.
                EXPECT_EQ(storedOf(va.fixptBitwiseNot()), fromPattern(twoTo(w) - 1 - pattern(a, w), w, s));
                for (const BigInt& b : values) {
                    const DataValue vb = makeStored(t, b);
                    const BigInt pa = pattern(a, w);
                    const BigInt pb = pattern(b, w);
                    SCOPED_TRACE(testing::Message() << "w=" << w << " s=" << s << " a=" << a << " b=" << b);
                    EXPECT_EQ(storedOf(va.fixptBitwiseOr(vb)), fromPattern(pa | pb, w, s));
                    EXPECT_EQ(storedOf(va.fixptBitwiseAnd(vb)), fromPattern(pa & pb, w, s));
                    EXPECT_EQ(storedOf(va.fixptBitwiseXor(vb)), fromPattern(pa ^ pb, w, s));
                    EXPECT_EQ(va.fixptBitwiseOr(vb).dataType(), t);
                }
            }
        }
    }
}

TEST(FxpBitOps, ShiftsKeepTheWordLength) {
    for (int w : kEdgeWordLengths) {
        for (bool s : {true, false}) {
            const DataType t = DataType::intT(s, w);
            for (const BigInt& a : edgeStoredValues(w, s)) {
                const DataValue v = makeStored(t, a);
                // The counts reach the word length and go past it, where a plain C++ shift of a
                // 64-bit word could be undefined; here the result has to be well defined.
                for (int n : {0, 1, w - 1, w, w + 5}) {
                    if (n < 0) {
                        continue;
                    }
                    SCOPED_TRACE(testing::Message() << "w=" << w << " s=" << s << " a=" << a << " n=" << n);
                    const BigInt pa = pattern(a, w);
                    // Bits pushed past the word length are dropped: 129 shifted left by one in 8
                    // bits is 258, which leaves 2. From n = w on, nothing remains.
                    const BigInt left = n >= w ? BigInt(0) : pattern(pa << n, w);
                    EXPECT_EQ(storedOf(v.fixptShiftLeft(n)), fromPattern(left, w, s));
                    // Arithmetic: floor division by 2^n.
                    BigInt arith = a >> 0;
                    // Division truncates toward zero, so an odd negative value is lowered by one
                    // first to get the floor: -5 goes to -3, -2, -1 and then stays at -1. After w
                    // halvings the value is 0 or -1 and no longer changes, so capping the count
                    // loses nothing.
                    for (int i = 0; i < std::min(n, w + 1); ++i) {
                        arith = (arith - (arith < 0 && arith % 2 != 0 ? 1 : 0)) / 2;
                    }
                    EXPECT_EQ(storedOf(v.fixptShiftRightArith(n)), arith);
                    // Zeros come in from the left, so for a signed 8-bit -1 and n=1 the pattern
                    // 255 becomes 127, where the arithmetic shift keeps -1.
                    const BigInt logical = n >= w ? BigInt(0) : BigInt(pa >> n);
                    EXPECT_EQ(storedOf(v.fixptShiftRightLogical(n)), fromPattern(logical, w, s));
                }
            }
        }
    }
    // A negative count and a floating-point operand are both rejected with an exception.
    EXPECT_THROW(DataValue::fromStoredInteger(DataType::signedT(8), 1).fixptShiftLeft(-1), FXP::Exception);
    EXPECT_THROW(DataValue::fromDouble(DataType::doubleT(), 2.0, FXP::MathMode()).fixptShiftLeft(1),
                 FXP::Exception);
}

TEST(FxpBitOps, OtherOperandIsTakenAsTwosComplement) {
    const DataType u8 = DataType::unsignedT(8);
    const DataType i16 = DataType::signedT(16);
    // -1 in 16 bits is all ones: masking an unsigned byte with it keeps the byte.
    const DataValue byte = DataValue::fromStoredInteger(u8, 0xa5);
    EXPECT_EQ(byte.fixptBitwiseAnd(DataValue::fromStoredInteger(i16, -1)).storedIntegerString(), "165");
    // The result has the type of the left operand: 0xa5 ^ 0x1ff is 0x15a, and only the low byte
    // 0x5a, which is 90, is kept.
    EXPECT_EQ(byte.fixptBitwiseXor(DataValue::fromStoredInteger(i16, 0x1ff)).storedIntegerString(), "90");
}

TEST(FxpBitOps, LogicalOperationsGiveOneOrZeroInTheOwnType) {
    const DataType q = DataType::fixptT(true, 8, -2);
    const DataValue zero = DataValue::zero(q);
    const DataValue quarter = DataValue::fromStoredInteger(q, 1);
    EXPECT_EQ(quarter.fixptLogicalNot().toDouble(), 0.0);
    // One means the real value 1.0, which with two fraction bits is the stored integer 4.
    EXPECT_EQ(zero.fixptLogicalNot().toDouble(), 1.0);
    EXPECT_EQ(zero.fixptLogicalNot().dataType(), q);
    EXPECT_EQ(quarter.fixptLogicalAnd(zero).toDouble(), 0.0);
    EXPECT_EQ(quarter.fixptLogicalOr(zero).toDouble(), 1.0);
    // NaN is not equal to zero, so it counts as true and its negation is 0.
    const DataValue nan = DataValue::fromDouble(DataType::doubleT(), std::nan(""), FXP::MathMode());
    EXPECT_EQ(nan.fixptLogicalNot().toDouble(), 0.0);
}

TEST(FxpBitOps, BitRegionsAndNormalize) {
    const DataType t = DataType::signedT(130);
    const BigInt q = -(twoTo(100) + 5);
    const DataValue v = makeStored(t, q);
    for (int start : {0, 3, 64, 99, 125}) {
        for (int width : {1, 8, 64, 70}) {
            // A region may run past the word: start 125 with width 70 ends at bit 194 of a 130-bit
            // value. Widening the pattern to 256 bits first supplies copies of the sign bit for
            // those positions.
            const BigInt expected = pattern(BigInt(pattern(q, 256) >> start), width);
            EXPECT_EQ(storedOf(v.getBitRegion(start, width)), expected) << start << " " << width;
            EXPECT_EQ(v.getBitRegion(start, width).dataType(), DataType::unsignedT(width));
        }
    }
    // The result is how far the value can be shifted left before it overflows: 100 has its top bit
    // at 6 and may move it up to 30, so 24. Negative values count repeated sign bits, and unsigned
    // ones may use the top bit too.
    EXPECT_EQ(DataValue::fromStoredInteger(DataType::signedT(32), 100).normalize(), 24);
    EXPECT_EQ(DataValue::fromStoredInteger(DataType::signedT(32), -1).normalize(), 31);
    EXPECT_EQ(DataValue::fromStoredInteger(DataType::signedT(32), -128).normalize(), 24);
    EXPECT_EQ(DataValue::fromStoredInteger(DataType::unsignedT(32), 255).normalize(), 24);
    EXPECT_EQ(makeStored(DataType::signedT(128), highest(128, true)).normalize(), 0);
}

// A value from its stored bits keeps the low word-length bits of the sign-extended limbs, one limb
// or several.
TEST(FxpBitOps, StoredBitsKeepTheLowWordLengthBits) {
    const std::vector<std::vector<std::uint64_t>> inputs = {{0},
                                                            {1},
                                                            {~std::uint64_t(0)},
                                                            {std::uint64_t(1) << 63},
                                                            {0x0123456789abcdefull},
                                                            {0xfedcba9876543210ull, 0},
                                                            {0x5ull, ~std::uint64_t(0)},
                                                            {~std::uint64_t(0), 0x7ull}};
    for (int w : kEdgeWordLengths) {
        for (bool s : {true, false}) {
            const DataType t = DataType::fixptT(s, w, 0);
            for (const auto& limbs : inputs) {
                // Limbs are stored lowest first, so the number is built from the last one down. If
                // its top bit is set the whole is negative: {5, all ones} stands for 5 - 2^64, and
                // a single limb of all ones is -1, which fills a wider word with ones.
                BigInt in = 0;
                for (std::size_t i = limbs.size(); i-- > 0;)
                    in = (in << 64) | BigInt(limbs[i]);
                if (limbs.back() >> 63)
                    in -= twoTo(64 * static_cast<int>(limbs.size()));
                const DataValue v =
                    DataValue::fromStoredBits(t, limbs.data(), static_cast<int>(limbs.size()));
                EXPECT_EQ(storedOf(v), fromPattern(pattern(in, w), w, s))
                    << w << (s ? " signed " : " unsigned ") << in;
            }
        }
    }
}
