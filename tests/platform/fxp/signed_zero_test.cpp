// Floating values keep the sign of zero: -0.0 and +0.0 are different values (1/x tells them apart),
// though they compare equal as numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fxp/fxp.hpp"

namespace {

TEST(FloatingZero, SignSurvivesConstructionNegationAndConversion) {
    for (const FXP::DataType& t : {FXP::DataType::doubleT(), FXP::DataType::singleT()}) {
        const FXP::MathMode mode;
        const FXP::DataValue neg = FXP::DataValue::fromDouble(t, -0.0, mode);
        const FXP::DataValue pos = FXP::DataValue::fromDouble(t, 0.0, mode);
        EXPECT_TRUE(std::signbit(neg.toDouble()));
        EXPECT_FALSE(std::signbit(pos.toDouble()));
        EXPECT_TRUE(neg.isZero());
        EXPECT_TRUE(neg.isEqual(pos));
        // Negation has to flip the sign bit. Computed as 0 - x it would give +0.0 for x = +0.0 in
        // the usual rounding, and this check would fail.
        EXPECT_TRUE(std::signbit(pos.uminus(t, mode).toDouble()));
        EXPECT_TRUE(std::signbit(neg.convert(FXP::DataType::doubleT(), mode).toDouble()));
        // 0.0 * -1.0 is -0.0 by the IEEE rules: the product takes its sign from the operands even
        // when its magnitude is zero.
        EXPECT_TRUE(std::signbit(pos.multiplyBy(t, FXP::DataValue::fromDouble(t, -1.0, mode), mode).toDouble()));
    }
}

TEST(FloatingNaN, SignOfNaNSurvivesConstructionAndConversion) {
    const FXP::MathMode mode;
    const double negNaN = -std::numeric_limits<double>::quiet_NaN();
    for (const FXP::DataType& t : {FXP::DataType::doubleT(), FXP::DataType::singleT()}) {
        // A NaN is unequal to everything, itself included, so isnan and signbit stand in for a
        // comparison of values.
        const FXP::DataValue v = FXP::DataValue::fromDouble(t, negNaN, mode);
        EXPECT_TRUE(std::isnan(v.toDouble()));
        EXPECT_TRUE(std::signbit(v.toDouble()));
        EXPECT_TRUE(std::signbit(v.convert(FXP::DataType::singleT(), mode).toDouble()));
        EXPECT_TRUE(std::signbit(v.convert(FXP::DataType::doubleT(), mode).toDouble()));
    }
}

} // namespace
