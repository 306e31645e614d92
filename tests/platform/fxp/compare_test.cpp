// Comparisons across types, the value tests, fit and range tests and the special values.

#include "reference.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

using namespace fxptest;
using FXP::Bool3;
using FXP::DataType;
using FXP::DataValue;
using FXP::MathMode;

TEST(FxpCompare, ExactAcrossScalingsAndWordLengths) {
    // Real values q1*2^e1 and q2*2^e2 compared exactly, also where doubles could not tell them apart.
    struct Side {
        int fBits;
        bool fSigned;
        int fExp;
    };
    // The list mixes signs, lengths and exponents, so a comparison may have to align binary points
    // far apart: between exponents 2 and -60 the shift is 62 bits.
    const Side sides[] = {{8, true, 0}, {33, false, -3}, {65, true, 2}, {128, true, -60}, {1, false, 0}};
    for (const Side& l : sides) {
        for (const Side& r : sides) {
            const DataType tl = DataType::fixptT(l.fSigned, l.fBits, l.fExp);
            const DataType tr = DataType::fixptT(r.fSigned, r.fBits, r.fExp);
            for (const BigInt& a : edgeStoredValues(l.fBits, l.fSigned)) {
                for (const BigInt& b : edgeStoredValues(r.fBits, r.fSigned)) {
                    // Shifting both sides to the smaller exponent keeps them whole, and neither
                    // shift count is negative. For exponents 0 and -3, stored 1 becomes 8 and
                    // stored 8 stays 8, so the two values are equal.
                    const int m = std::min(l.fExp, r.fExp);
                    const BigInt x = a << (l.fExp - m);
                    const BigInt y = b << (r.fExp - m);
                    const int expected = x < y ? -1 : (x > y ? 1 : 0);
                    const DataValue va = makeStored(tl, a);
                    const DataValue vb = makeStored(tr, b);
                    SCOPED_TRACE(testing::Message()
                                 << tl.toString() << " " << a << " vs " << tr.toString() << " " << b);
                    // compare gives the sign, and the predicates below must each agree with it.
                    // Checking them separately catches one that goes its own way, for instance
                    // through a conversion to double.
                    ASSERT_EQ(va.compare(vb), expected);
                    ASSERT_EQ(va.isEqual(vb), expected == 0);
                    ASSERT_EQ(va.isLessThan(vb), expected < 0);
                    ASSERT_EQ(va.isLessThanOrEqual(vb), expected <= 0);
                    ASSERT_EQ(va.isGreaterThan(vb), expected > 0);
                    ASSERT_EQ(va.isGreaterThanOrEqual(vb), expected >= 0);
                    ASSERT_EQ(FXP::DataValueComparator::equal(va, vb), expected == 0);
                }
            }
        }
    }
    // 2^100 + 1 and 2^100 are the same double but different values.
    const DataType t = DataType::signedT(128);
    const DataValue big = makeStored(t, twoTo(100) + 1);
    const DataValue bigger = makeStored(t, twoTo(100));
    EXPECT_EQ(big.toDouble(), bigger.toDouble());
    EXPECT_TRUE(bigger < big);
}

// Two notions of equality live side by side. The predicates follow IEEE rules, where NaN is
// neither equal to, less than nor greater than anything. compare and DataValueComparator give NaN
// a fixed place, which ordering and lookup need.
TEST(FxpCompare, NaNIsUnorderedButComparesEqualToItself) {
    const DataType d = DataType::doubleT();
    // A double type keeps the NaN, whereas a fixed-point target would turn it into zero.
    const DataValue nan = DataValue::fromDouble(d, std::nan(""), MathMode());
    const DataValue one = DataValue::fromDouble(d, 1.0, MathMode());
    const DataValue inf = DataValue::fromDouble(d, HUGE_VAL, MathMode());
    EXPECT_FALSE(nan.isEqual(nan));
    EXPECT_FALSE(nan.isLessThan(one));
    EXPECT_FALSE(nan.isGreaterThanOrEqual(one));
    EXPECT_TRUE(FXP::DataValueComparator::equal(nan, nan));
    EXPECT_TRUE(one.isEqual(one, nullptr));
    // NaN ranks above infinity in compare, so it has a definite position at the top of the order.
    EXPECT_EQ(nan.compare(inf), 1);
    EXPECT_EQ(one.compare(inf), -1);
    EXPECT_TRUE(inf > DataValue::finiteMax(d));
    EXPECT_TRUE(nan.isNaN());
    // NaN also fails the value tests: not being zero does not make it an ordinary number.
    EXPECT_FALSE(nan.isZero());
    EXPECT_FALSE(nan.isInteger());
}

TEST(FxpCompare, ValueTests) {
    // The quantum is 0.25, so the numbers used below are stored exactly and the floor mode does
    // not alter them.
    const DataType q = DataType::fixptT(true, 16, -2);
    const MathMode m = MathMode::floorWrap();
    const DataValue v = DataValue::fromDouble(q, 6.0, m);
    EXPECT_TRUE(v.isInteger());
    EXPECT_TRUE(v.isEvenInteger());
    EXPECT_FALSE(v.isPower2());
    EXPECT_FALSE(DataValue::fromDouble(q, 6.25, m).isInteger());
    EXPECT_FALSE(DataValue::fromDouble(q, -3.0, m).isEvenInteger());
    EXPECT_TRUE(DataValue::fromDouble(q, 0.25, m).isPower2());
    // 0.25 is stored as 1, so the answer has to include the exponent of the type: 0 + (-2) = -2.
    EXPECT_EQ(DataValue::fromDouble(q, 0.25, m).log2Value(), -2);
    EXPECT_EQ(DataValue::fromDouble(q, 6.0, m).floorLog2Value(), 2);
    // The logarithm of 0.75 is about -0.415, and flooring takes it down to -1. Truncation would
    // give 0, which belongs to values from 1 up.
    EXPECT_EQ(DataValue::fromDouble(q, 0.75, m).floorLog2Value(), -1);
    // log2Value insists on an exact power of two and throws for 6, where floorLog2Value answers 2.
    // Zero has no logarithm, so even the floor form throws for it.
    EXPECT_THROW(DataValue::fromDouble(q, 6.0, m).log2Value(), FXP::Exception);
    EXPECT_THROW(DataValue::zero(q).floorLog2Value(), FXP::Exception);
    EXPECT_TRUE(DataValue::fromDouble(q, -0.25, m).isNegative());
    EXPECT_TRUE(DataValue::fromDouble(q, 0.25, m).isLargeThanZero());
    EXPECT_EQ(DataValue::fromDouble(q, -0.25, m).compareToZero(), -1);
    EXPECT_EQ(DataValue::zero(q).compareToZero(), 0);
    // A biased type's zero stored integer is not the number zero.
    const DataType biased = DataType::fixptT(false, 8, 1.0, 0, 10.0);
    // Stored 0 stands for 0 + 10 = 10, so a test that looked at the bits alone would be wrong.
    EXPECT_FALSE(DataValue::fromStoredInteger(biased, 0).isZero());
    // Unsigned, the type covers 10 to 265 and misses zero. Signed, stored -10 gives exactly zero.
    // With a bias of 0.5 the values lie halfway between integers, so zero is skipped even though
    // it is inside the range.
    EXPECT_FALSE(biased.canRepresentZero());
    EXPECT_TRUE(DataType::fixptT(true, 8, 1.0, 0, 10.0).canRepresentZero());
    EXPECT_FALSE(DataType::fixptT(true, 8, 1.0, 0, 0.5).canRepresentZero());
}

TEST(FxpCompare, FitsInAValueAndHostInt) {
    const MathMode m = MathMode::floorWrap();
    const DataType i32 = DataType::signedT(32);
    // This type covers -32 to 31.75 in steps of 0.25. 1.75 is stored 7; 1.8 would be 7.2 and fails
    // on precision; 32 would be 128 and fails on range, while -32 is the minimum, stored -128.
    const DataType q = DataType::fixptT(true, 8, -2);
    EXPECT_TRUE(DataValue::fromDouble(DataType::doubleT(), 1.75, m).fitsIn(q));
    EXPECT_FALSE(DataValue::fromDouble(DataType::doubleT(), 1.8, m).fitsIn(q));  // precision
    EXPECT_FALSE(DataValue::fromDouble(DataType::doubleT(), 32.0, m).fitsIn(q)); // range
    EXPECT_TRUE(DataValue::fromDouble(DataType::doubleT(), -32.0, m).fitsIn(q));
    EXPECT_FALSE(DataValue::fromDouble(DataType::doubleT(), HUGE_VAL, m).fitsIn(q));
    // 0.1 as a double is already rounded, and that rounded number fits a double but has too many
    // bits for a single. 0.5 is one bit and fits both.
    EXPECT_TRUE(DataValue::fromDouble(DataType::doubleT(), 0.1, m).fitsIn(DataType::doubleT()));
    EXPECT_FALSE(DataValue::fromDouble(DataType::doubleT(), 0.1, m).fitsIn(DataType::singleT()));
    EXPECT_TRUE(DataValue::fromDouble(DataType::doubleT(), 0.5, m).fitsIn(DataType::singleT()));
    // The value decides, not the type that carries it: a 64-bit type holding 2147483647 fits a
    // 32-bit host integer, and one more does not.
    const DataValue max32 = makeStored(DataType::signedT(64), highest(32, true));
    EXPECT_TRUE(max32.fitsInHostInt());
    EXPECT_EQ(max32.toHostInt(), 2147483647);
    EXPECT_FALSE(makeStored(DataType::signedT(64), highest(32, true) + 1).fitsInHostInt());
    EXPECT_FALSE(DataValue::fromDouble(q, 0.5, m).fitsInHostInt());
    // The conversion throws for a value that does not fit instead of rounding 0.5.
    EXPECT_THROW(DataValue::fromDouble(q, 0.5, m).toHostInt(), FXP::Exception);
    // The target's bias is removed first: -7 - (-10) = 3, which fits in 8 bits.
    EXPECT_TRUE(DataValue::fromStoredInteger(i32, -7).fitsIn(DataType::fixptT(true, 8, 1.0, 0, -10.0)));
}

// Asks whether a whole type fits, so a single value that does not is enough for False between
// fixed-point types.
TEST(FxpCompare, TypeFitsInType) {
    struct Row {
        DataType fFrom;
        DataType fTo;
        Bool3 fExpected;
    };
    // Slope 1.5 into exponent -1 triples the stored integer: -128 becomes -384, which fits 10 bits
    // but not 9. Bias 1 shifts the signed 8-bit range to -127..128, so it needs 9 bits. A single
    // has 24 significant bits, hence True for signed 25 bits and Unknown for 26. Exponent -1100
    // lies below the smallest double, 2^-1074, so that is Unknown too.
    const Row rows[] = {
        {DataType::signedT(8), DataType::signedT(16), Bool3::True},
        {DataType::signedT(16), DataType::signedT(8), Bool3::False},
        {DataType::unsignedT(8), DataType::signedT(8), Bool3::False},
        {DataType::unsignedT(8), DataType::signedT(9), Bool3::True},
        {DataType::signedT(8), DataType::unsignedT(64), Bool3::False},
        {DataType::fixptT(true, 8, -2), DataType::fixptT(true, 16, -4), Bool3::True},
        {DataType::fixptT(true, 8, -2), DataType::fixptT(true, 16, 0), Bool3::False},
        {DataType::fixptT(true, 8, 0), DataType::fixptT(true, 8, 1.0, 0, 1.0), Bool3::False},
        {DataType::fixptT(true, 8, 1.0, 0, 1.0), DataType::fixptT(true, 9, 1.0, 0, 0.0), Bool3::True},
        {DataType::fixptT(true, 8, 1.5, 0, 0.0), DataType::fixptT(true, 10, 1.0, -1, 0.0), Bool3::True},
        {DataType::fixptT(true, 8, 1.5, 0, 0.0), DataType::fixptT(true, 9, 1.0, -1, 0.0), Bool3::False},
        {DataType::signedT(26), DataType::singleT(), Bool3::Unknown},
        {DataType::fixptT(false, 8, -1100), DataType::doubleT(), Bool3::Unknown},
        {DataType::booleanT(), DataType::unsignedT(1), Bool3::True},
        {DataType::unsignedT(1), DataType::booleanT(), Bool3::True},
        {DataType::unsignedT(2), DataType::booleanT(), Bool3::False},
        {DataType::signedT(32), DataType::doubleT(), Bool3::True},
        {DataType::signedT(53), DataType::doubleT(), Bool3::True},
        {DataType::signedT(64), DataType::doubleT(), Bool3::Unknown},
        {DataType::signedT(25), DataType::singleT(), Bool3::True},
        {DataType::singleT(), DataType::doubleT(), Bool3::True},
        {DataType::doubleT(), DataType::singleT(), Bool3::False},
        {DataType::doubleT(), DataType::signedT(128), Bool3::False},
    };
    for (const Row& r : rows) {
        // The order of the arguments matters: unsigned 8 bits fit signed 9, but signed 8 bits do
        // not fit even unsigned 64, because of the negative values.
        EXPECT_EQ(DataType::fitsIn(r.fFrom, r.fTo), r.fExpected)
            << r.fFrom.toString() << " in " << r.fTo.toString();
    }
}

TEST(FxpCompare, RangesOfTypesAndContainers) {
    for (int w : kEdgeWordLengths) {
        for (bool s : {true, false}) {
            // The exponent of -1 halves the real limits but must not move the stored ones, so the
            // type's limits and the container's limits can be checked against the same numbers.
            const DataType t = DataType::fixptT(s, w, -1);
            EXPECT_EQ(storedOf(DataValue::finiteMin(t)), lowest(w, s));
            EXPECT_EQ(storedOf(DataValue::finiteMax(t)), highest(w, s));
            EXPECT_EQ(storedOf(DataValue::min(t)), lowest(w, s));
            EXPECT_EQ(storedOf(DataValue::minValueForContainer(w, s)), lowest(w, s));
            EXPECT_EQ(storedOf(DataValue::maxValueForContainer(w, s)), highest(w, s));
            EXPECT_EQ(storedOf(DataValue::limitValueForContainer(w, s, true)), lowest(w, s));
            EXPECT_EQ(storedOf(DataValue::limitValueForContainer(w, s, false)), highest(w, s));
            // The result has w ones, so it equals the unsigned maximum whichever sign the loop is
            // at.
            EXPECT_EQ(storedOf(DataValue::power2MinusOne(w)), twoTo(w) - 1);
        }
    }
    EXPECT_EQ(DataValue::finiteMax(DataType::doubleT()).toDouble(), DBL_MAX);
    EXPECT_EQ(DataValue::finiteMin(DataType::singleT()).toDouble(), -static_cast<double>(FLT_MAX));
    // For floating types max and finiteMax differ: max is infinity, finiteMax the largest finite
    // number. For fixed-point types the limits are finite anyway, which is why min and finiteMin
    // agree above.
    EXPECT_TRUE(DataValue::max(DataType::doubleT()).isInf());
    EXPECT_EQ(DataValue::power2(-3).toDouble(), 0.125);
    EXPECT_EQ(DataValue::power2(200).compare(makeStored(DataType::unsignedT(201), twoTo(200))), 0);
    // 2^10 = 1024 does not fit a signed 8-bit type, and the result is the maximum, 127, not the
    // wrapped low bits, which would be 0.
    EXPECT_EQ(DataValue::power2(DataType::signedT(8), 10).storedIntegerString(), "127");
    // The smallest case: 2^0 - 1 is 0, a word with no ones at all.
    EXPECT_EQ(DataValue::power2MinusOne(0).toDouble(), 0.0);
}

TEST(FxpCompare, ExactDecimalText) {
    // The value is -2^127, with 39 digits. Printing through a double would get about 17 of them
    // right.
    EXPECT_EQ(makeStored(DataType::signedT(128), lowest(128, true)).toString(),
              "-170141183460469231731687303715884105728");
    // -13 * 2^-3 is -1.625. A binary fraction ends after as many decimals as it has fraction bits,
    // so the text can be exact.
    EXPECT_EQ(DataValue::fromStoredInteger(DataType::fixptT(true, 8, -3), -13).toString(), "-1.625");
    EXPECT_EQ(DataValue::fromStoredInteger(DataType::fixptT(false, 8, 2), 3).toString(), "12");
    EXPECT_EQ(DataValue::fromStoredInteger(DataType::fixptT(true, 8, -3), 1).toString(), "0.125");
    EXPECT_EQ(DataValue::fromDouble(DataType::doubleT(), -HUGE_VAL, MathMode()).toString(), "-Inf");
    // Written out in full, 2^-16000 would take 16,000 decimals, so the text has to be bounded for
    // extreme exponents.
    EXPECT_LE(DataValue::power2(-16000).toString().size(), 4096u);
}
