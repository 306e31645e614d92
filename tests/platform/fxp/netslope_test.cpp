// Scaling questions between two types: supersets, best-precision exponents and net slopes by ratios.

#include <cmath>

#include <gtest/gtest.h>

#include "fxp/netslope.hpp"

namespace {

// A superset must cover the other type's range and also hit each of its steps. s16 with exponent
// -4 reaches about 2048 in steps of 1/16, so it holds s8 with exponent -2, which ends at 31.75 in
// steps of 1/4. A slope of 1.5 fails on steps alone.
TEST(Supersets, WholeRangeAndEveryStep) {
    struct Case {
        fxpDataTypeProp super, sub;
        bool expected;
    } cases[] = {
        {fxpDataTypeProp(true, 32, 0), fxpDataTypeProp(true, 16, 0), true},
        {fxpDataTypeProp(true, 16, 0), fxpDataTypeProp(true, 16, 0), true},
        {fxpDataTypeProp(true, 16, 0), fxpDataTypeProp(false, 16, 0), false}, // 65535 does not fit
        {fxpDataTypeProp(false, 16, 0), fxpDataTypeProp(true, 16, 0), false}, // nor does -1
        {fxpDataTypeProp(true, 17, 0), fxpDataTypeProp(false, 16, 0), true},
        {fxpDataTypeProp(true, 16, -4), fxpDataTypeProp(true, 8, -2), true},
        {fxpDataTypeProp(true, 16, -2), fxpDataTypeProp(true, 8, -4), false}, // a finer step is lost
        {fxpDataTypeProp(true, 16, 1.5, -4, 0.0), fxpDataTypeProp(true, 16, -4), false},
        {fxpDataTypeProp(true, 16, 0), fxpDataTypeProp(true, 0, 0), false}, // not a type: no answer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.super.getWordLength()) + " over " + std::to_string(c.sub.getWordLength()));
        EXPECT_EQ(fxpDataTypeSupersetsDataType(c.super, c.sub), c.expected);
    }
}

TEST(BestPrecisionExponent, TheSmallestExponentThatHoldsTheValue) {
    const fxpDataTypeProp s33(true, 33, 1.0, 0, 0.0), u8(false, 8, 0), s8(true, 8, 0);
    struct Case {
        double value;
        fxpDataTypeProp type;
        int expected;
    } cases[] = {
        {1.0, s33, -31},  {1.5, s33, -31},   {0.75, s33, -32}, {2.0, s33, -30},
        {255.0, u8, 0},   {256.0, u8, 1},    {1.0, u8, -7},    {127.0, s8, 0},
        {-128.0, s8, 0},  {-129.0, s8, 1},   {0.0, s8, 0},     {NAN, s8, 0},
        {255.9, u8, 1}, // rounds to 256: the next exponent holds it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(fxpBestPrecisionExponent(c.value, c.type), c.expected);
    }
}

// The expected ratio is that of the slope adjustment factors, without the powers of two: 1.25 at
// exponent -2 against exponent -4 gives 5/4, not 5.
TEST(NetSlope, RatiosOfSmallIntegersWithinTheResultsPrecision) {
    fxpBlockProperties props;
    props.fxpBlockProp_SetSlopeDivCheck("fixptdtrules", 2);
    props.setOwnTargetProperties(fxpProdHardware::createMicroDevice(8, 16, 32, 64).targetProperties());
    const fxpDataTypeProp y(true, 16, -4);
    struct Case {
        fxpDataTypeProp u;
        bool expected;
        double num, den;
    } cases[] = {
        {fxpDataTypeProp(true, 16, 1.5, -4, 0.0), true, 3, 2},
        {fxpDataTypeProp(true, 16, 1.25, -2, 0.0), true, 5, 4},
        {fxpDataTypeProp(true, 16, -8), false, 0, 0},               // a power of two: a shift
        {fxpDataTypeProp(true, 16, 1.5, -4, 3.0), false, 0, 0},     // the biases differ
        {fxpDataTypeProp(true, 16, 1.0 + 1.0 / 4099, 0, 0.0), true, 4100, 4099},
        {fxpDataTypeProp(true, 16, std::sqrt(2.0), 0, 0.0), false, 0, 0}, // four terms are not close enough
        {fxpDataTypeProp(true, 16, 1.0 + 1.0 / 40000, 0, 0.0), false, 0, 0}, // 40001 does not fit 16 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.u.getSlopeAdjustmentFactor());
        fxpDataTypeProp w1(true, 16, 1.0, 0, 0.0), w2(true, 16, 1.0, 0, 0.0);
        // Reset for each row, so a ratio left by an earlier row cannot satisfy a later one.
        // Refused rows expect both to still read 0.
        double num = 0, den = 0;
        EXPECT_EQ(fxpCanComputeNetSlopeViaRationalApprox(props, y, c.u, w1, num, w2, den, 4), c.expected);
        EXPECT_EQ(num, c.num);
        EXPECT_EQ(den, c.den);
    }
    // With the slope-division check off nothing is computed by a ratio.
    fxpBlockProperties off;
    fxpDataTypeProp w1(true, 16, 1.0, 0, 0.0), w2(true, 16, 1.0, 0, 0.0);
    double num = 0, den = 0;
    EXPECT_FALSE(fxpCanComputeNetSlopeViaRationalApprox(off, y, fxpDataTypeProp(true, 16, 1.5, -4, 0.0), w1, num, w2,
                                                        den, 4));
}

TEST(ProdHardware, DivisionRoundingInTheTargetsNumbering) {
    // The two numberings are shifted against each other: hardware modes 0, 1 and 2 become settings
    // 1, 2 and 0. Passing the mode through unchanged would fail on each pair.
    for (auto [hw, setting] : {std::pair{0, 1}, {1, 2}, {2, 0}}) {
        fxpProdHardware d = fxpProdHardware::createMicroDevice(8, 16, 32, 64);
        d.setHWIntDivRndMode(hw);
        EXPECT_EQ(d.targetProperties().signedDivRounding(), setting);
        // The largest integer size must survive the change of division rounding; 64 is the last
        // length given to createMicroDevice.
        EXPECT_EQ(d.targetProperties().hwWordLengths().getBitsPerLargestInteger(), 64);
    }
}

} // namespace
