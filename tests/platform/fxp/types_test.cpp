// Data type descriptions and checked types, math modes, the math control and its loggers, and the
// refusal of bad requests.

#include "reference.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace fxptest;
using FXP::DataType;
using FXP::DataValue;
using FXP::MathControl;
using FXP::MathMode;

TEST(FxpDataTypeProp, DefaultsKindsAndBooleanSetters) {
    const fxpDataTypeProp d;
    EXPECT_EQ(d.getMode(), FXP_DT_FIXPT);
    EXPECT_TRUE(d.isSigned());
    EXPECT_EQ(d.getWordLength(), 16);
    EXPECT_EQ(d.getFixedExponent(), 0);
    EXPECT_EQ(d.getSlopeAdjustmentFactor(), 1.0);
    EXPECT_EQ(d.getBias(), 0.0);
    EXPECT_TRUE(d.isTriviallyScaled());
    // A NaN slope compares unequal to 1.0, so a description that carries one must not pass for
    // trivially scaled.
    EXPECT_FALSE(fxpDataTypeProp(true, 8, std::nan(""), 0, 0.0).isTriviallyScaled());
    EXPECT_TRUE(fxpDataTypeProp::doubleDataType().isFloat());
    EXPECT_TRUE(fxpDataTypeProp::singleDataType().isSigned());
    EXPECT_FALSE(fxpDataTypeProp::booleanDataType().isSigned());
    EXPECT_TRUE(fxpDataTypeProp::booleanDataType().isFixptOrBoolean());

    fxpDataTypeProp b = fxpDataTypeProp::booleanDataType();
    b.setIsSigned(true); // a boolean first becomes an unsigned 8-bit integer
    EXPECT_EQ(b.getMode(), FXP_DT_FIXPT);
    EXPECT_EQ(b.getWordLength(), 8);
    EXPECT_TRUE(b.isSigned());

    fxpDataTypeProp s(true, 16, 6.0, -3, 0.0);
    // Normalizing brings the slope into [1, 2) and moves the rest into the exponent without
    // changing the product: 6.0 * 2^-3 = 0.75 = 1.5 * 2^-1.
    s.normalizeScaling();
    EXPECT_EQ(s.getSlopeAdjustmentFactor(), 1.5);
    EXPECT_EQ(s.getFixedExponent(), -1);
    EXPECT_TRUE(s.isEqualIgnoreMode(fxpDataTypeProp(true, 16, 1.5, -1, 0.0)));
    // The copy differs from s in its mode alone, so the two comparisons below must disagree.
    fxpDataTypeProp sd = s;
    sd.setMode(FXP_DT_SCALED_DOUBLE);
    EXPECT_TRUE(sd.isEqualIgnoreMode(s));
    EXPECT_FALSE(sd == s);
}

TEST(FxpDataType, ConstructionAndQueries) {
    const DataType q = DataType::fixptT(false, 12, -4);
    EXPECT_EQ(q.kind(), FXP_DT_FIXPT);
    EXPECT_TRUE(q.isTrueFixpt());
    EXPECT_TRUE(q.isFxpBinaryPoint());
    EXPECT_FALSE(q.isTrivialFixpt());
    EXPECT_TRUE(DataType::signedT(8).isTrivialFixpt());
    // The nominal type keeps the sign and the 12 bits and drops the exponent -4. For the scaled
    // double below it also keeps the kind.
    EXPECT_EQ(q.nominallyScaledType(), DataType::unsignedT(12));
    const DataType sd = DataType::scaledDoubleT(true, 16, -2, 1.25, 0.5);
    EXPECT_EQ(sd.kind(), FXP_DT_SCALED_DOUBLE);
    EXPECT_FALSE(sd.isTrueFixpt());
    EXPECT_EQ(sd.slopeAdjustmentFactor(), 1.25);
    EXPECT_EQ(sd.bias(), 0.5);
    EXPECT_EQ(sd.nominallyScaledType().kind(), FXP_DT_SCALED_DOUBLE);
    EXPECT_TRUE(DataType::doubleT().isFloat());
    EXPECT_EQ(DataType::doubleT().kind(), FXP_DT_DOUBLE);
    EXPECT_EQ(DataType::singleT().kind(), FXP_DT_SINGLE);
    EXPECT_EQ(DataType::booleanT().wordLength(), 1);
    // Through a description and back.
    for (const DataType& t : {q, sd, DataType::doubleT(), DataType::singleT(), DataType::booleanT()}) {
        EXPECT_EQ(DataType(t.toProp()), t) << t.toString();
    }
}

TEST(FxpDataType, BadRequestsAreRefused) {
    EXPECT_THROW(DataType::signedT(0), FXP::Exception);
    EXPECT_THROW(DataType::unsignedT(-3), FXP::Exception);
    EXPECT_THROW(DataType::signedT(FXP::kMaxWordLength + 1), FXP::Exception);
    // The longest word length is itself allowed; the line above shows that one bit more is
    // refused.
    EXPECT_NO_THROW(DataType::signedT(FXP::kMaxWordLength));
    // A slope must be positive and finite, and a bias finite: zero, negative and NaN slopes and an
    // infinite bias are each refused.
    EXPECT_THROW(DataType::fixptT(true, 8, 0.0, 0, 0.0), FXP::Exception);
    EXPECT_THROW(DataType::fixptT(true, 8, -1.0, 0, 0.0), FXP::Exception);
    EXPECT_THROW(DataType::fixptT(true, 8, std::nan(""), 0, 0.0), FXP::Exception);
    EXPECT_THROW(DataType::fixptT(true, 8, 1.0, 0, HUGE_VAL), FXP::Exception);
    EXPECT_THROW(DataType::fixptT(true, 8, 1 << 20), FXP::Exception);
    // Word length 99 is fine, as the next line shows with exponent 999, so it is the exponent
    // 999999 that is refused here.
    EXPECT_THROW(DataType(fxpDataTypeProp(false, 99, 999999)), FXP::Exception);
    EXPECT_NO_THROW(DataType(fxpDataTypeProp(false, 99, 999)));
    // The default description is valid, so the mode set on the next line is the one reason for the
    // refusal.
    fxpDataTypeProp bad;
    bad.setMode(static_cast<fxpDataTypeMode>(9));
    EXPECT_THROW(DataType{bad}, FXP::Exception);
    // EXPECT_THROW shows the exception's type only. This second call reads the identifier and
    // leans on the first check of the test for the fact that signedT(0) throws.
    try {
        DataType::signedT(0);
    } catch (const FXP::Exception& e) {
        EXPECT_STREQ(e.msgId(), FXP::MsgId::BadWordLength);
    }
    EXPECT_THROW(DataValue::minValueForContainer(0, true), FXP::Exception);
    EXPECT_THROW(DataValue::power2MinusOne(FXP::kMaxWordLength + 1), FXP::Exception);
    // A signed 8-bit integer holds -128 to 127, so 128 is the first value past the top. A stored
    // integer is refused there, neither wrapped nor saturated.
    EXPECT_THROW(DataValue::fromStoredInteger(DataType::signedT(8), 128), FXP::Exception);
    // A floating type has no stored integer, so even the harmless value 1 is refused.
    EXPECT_THROW(DataValue::fromStoredInteger(DataType::doubleT(), 1), FXP::Exception);
    EXPECT_THROW(DataValue::fromCompact(DataType::signedT(8), nullptr), FXP::Exception);
    EXPECT_THROW(DataValue::zero(DataType::signedT(8)).getBitRegion(0, 0), FXP::Exception);
}

// The low byte of a code is the rounding and the high byte the overflow handling. Code 4 is
// therefore rounding 4 with overflow 0, which is wrap, and 0x0203 is rounding 3 with overflow 2.
TEST(FxpMathMode, LayoutCodesAndValidation) {
    const MathMode def;
    EXPECT_EQ(def, MathMode::nearSaturate()); // both bytes 1
    EXPECT_EQ(def.code(), 0x0101);
    EXPECT_EQ(MathMode::fromCode(4).rounding(), FXP_ROUND_SIMPLEST);
    EXPECT_EQ(MathMode::fromCode(4).overflow(), FXP_OVERFLOW_WRAP);
    EXPECT_EQ(MathMode::floorWrap().code(), 3);
    EXPECT_EQ(MathMode::fromCode(MathMode::ceilSaturate().code()), MathMode::ceilSaturate());
    EXPECT_TRUE(MathMode::floorSaturate().saturates());

    // An unknown rounding or overflow value is refused by the operation that meets it.
    const DataType i8 = DataType::signedT(8);
    const DataValue one = DataValue::fromStoredInteger(i8, 1);
    // fromCode builds a mode from a bad code without throwing; isValid is the way to ask before an
    // operation refuses it.
    const MathMode badRounding = MathMode::fromCode(7);
    const MathMode badOverflow = MathMode::fromCode(0x0203);
    EXPECT_FALSE(badRounding.isValid());
    EXPECT_THROW(one.add(i8, one, badRounding), FXP::Exception);
    // The value 1 converts to double exactly and can't overflow, yet the bad overflow byte is
    // refused: the mode is checked whether or not the operation needs it.
    EXPECT_THROW(one.convert(DataType::doubleT(), badOverflow), FXP::Exception);
    EXPECT_THROW(DataValue::fromDouble(i8, 1.0, badRounding), FXP::Exception);
    // The control accepts the bad mode as well; the refusal comes from the multiplication that
    // reads it.
    MathControl control(FXP::TargetProperties(), badOverflow);
    EXPECT_THROW(one.multiplyBy(i8, one, control), FXP::Exception);
    try {
        one.add(i8, one, badRounding);
    } catch (const FXP::Exception& e) {
        EXPECT_STREQ(e.msgId(), FXP::MsgId::UnsupportedRoundingMode);
    }
}

namespace {

// Overrides the overflow notice alone, so saturation and division by zero still reach the base
// class.
class ThrowingLogger : public FXP::MathLogger {
  public:
    void logOverflow() override { FXP::throwOverflowDetected(); }
};

} // namespace

TEST(FxpMathControl, ALoggerMayThrowThroughTheOperation) {
    ThrowingLogger logger;
    const DataType i8 = DataType::signedT(8);
    MathControl control(FXP::TargetProperties(), MathMode::floorWrap(), &logger);
    // 100 + 100 = 200 doesn't fit in signed 8 bits, whose top is 127. Wrapping gives 200 - 256 =
    // -56 and saturating gives 127, so one operand serves each mode below.
    const DataValue big = DataValue::fromStoredInteger(i8, 100);
    try {
        big.add(i8, big, control);
        FAIL() << "no throw";
    } catch (const FXP::Exception& e) {
        EXPECT_STREQ(e.msgId(), FXP::MsgId::OverflowDetected);
    }
    EXPECT_EQ(control.logs().fOverflows, 1u); // counted before the logger was told
    // The default logger hears saturation and division by zero and lets them pass.
    control.setMathMode(MathMode::nearSaturate());
    EXPECT_EQ(big.add(i8, big, control).storedIntegerString(), "127");
    // A positive dividend over zero saturates to the top of the output type, here 127.
    EXPECT_EQ(big.divideBy(i8, DataValue::zero(i8), control).storedIntegerString(), "127");
    // No logger at all.
    control.setMathLogger(nullptr);
    control.setMathMode(MathMode::floorWrap());
    EXPECT_EQ(big.add(i8, big, control).storedIntegerString(), "-56");
    // The control counts even with no logger attached, and its count has run on since the first
    // add: one overflow that threw and one that wrapped quietly.
    EXPECT_EQ(control.logs().fOverflows, 2u);
    control.clearOverflowLogs();
    EXPECT_FALSE(control.logs().any());
}

TEST(FxpMathControl, TargetPropertiesDefaults) {
    const FXP::TargetProperties t;
    EXPECT_EQ(t.bitsPerChar(), 8);
    EXPECT_EQ(t.bitsPerShort(), 16);
    EXPECT_EQ(t.bitsPerInt(), 32);
    EXPECT_EQ(t.bitsPerLong(), 32);
    EXPECT_EQ(t.bitsPerLongLong(), 64);
    // Division resolves Simplest toward zero, while roundQuotient in the reference treats it as
    // floor. Expected quotients must resolve the mode first: -7 / 2 is -3 toward zero but -4 by
    // floor.
    EXPECT_EQ(t.resolveSimplestForDivision(), FXP_ROUND_ZERO);
    fxpBlockProperties bp;
    bp.fxpBlockProp_SetSlopeDivCheck("fixptdtrules", 2);
    EXPECT_EQ(bp.slopeDivCheckLevel(), 2);
    EXPECT_EQ(bp.FixPt_ReportOverflow(), 0u);
}

// A length is emulated when it fits a built-in integer but matches none, as 12 does inside 16.
// Past the longest built-in, 64, it is multi-word instead, which is why 65 is not emulated.
TEST(FxpHWWordLengths, BuiltInEmulatedMultiWordAndContainers) {
    const HWIntegerWordLengths hw; // 8, 16, 32, 32, 64
    EXPECT_EQ(hw.getBitsPerSmallestInteger(), 8);
    EXPECT_EQ(hw.getBitsPerLargestInteger(), 64);
    EXPECT_EQ(hw.getBitsPerNominalInteger(), 32);
    EXPECT_TRUE(hw.isHWBuiltInWordLength(16));
    EXPECT_FALSE(hw.isHWBuiltInWordLength(12));
    EXPECT_TRUE(hw.isWordLengthEmulated(12));
    EXPECT_FALSE(hw.isWordLengthEmulated(32));
    EXPECT_FALSE(hw.isWordLengthEmulated(65));
    EXPECT_TRUE(hw.isMultiWord(65));
    EXPECT_FALSE(hw.isMultiWord(64));
    // Pairs of a wanted length and its container. Up to 64 bits the container is the smallest
    // built-in that holds the length, so 9 goes to 16; beyond that it is the next multiple of 64,
    // so 129 goes to 192.
    const int containers[][2] = {{1, 8},   {8, 8},   {9, 16},   {17, 32},
                                 {33, 64}, {64, 64}, {65, 128}, {129, 192}};
    for (const auto& c : containers) {
        EXPECT_EQ(hw.getContainerWordLength(c[0], HW_CONTAINER_ANY), c[1]) << c[0];
        // Both queries must agree on the whole table, the multi-word rows included, though they
        // are asked with different container kinds.
        EXPECT_EQ(hw.getNextLargestSingleWordInteger(c[0], HW_CONTAINER_SINGLE_WORD), c[1]) << c[0];
    }
    // Distinct lengths in declaration order: long repeats int and is listed once.
    const std::vector<int> unique(hw.beginUniqueIterator(), hw.endUniqueIterator());
    EXPECT_EQ(unique, (std::vector<int>{8, 16, 32, 64}));
    // A target whose long is 64 bits and whose char is 16.
    const HWIntegerWordLengths dsp(MicroIntegerWordLengths(16, 16, 32, 64, 64));
    EXPECT_EQ(dsp.getBitsPerSmallestInteger(), 16);
    // The smallest integer of this target has 16 bits, so 8 bits need a 16-bit container where the
    // default target gives 8.
    EXPECT_EQ(dsp.getContainerWordLength(8, HW_CONTAINER_ANY), 16);
    EXPECT_EQ(FXP::TargetProperties().hwWordLengths().lengths(), MicroIntegerWordLengths());
}

TEST(FxpErrors, BadRequestIsAMessageIdentifiedException) {
    try {
        // The exception is caught by the general interface in fl::except, so code that knows
        // nothing of FXP can still read the component, the identifier and the arguments.
        FXP::DataType::signedT(0);
        FAIL() << "no exception";
    } catch (const fl::except::IMsgIDException& e) {
        EXPECT_EQ(e.getMsgID().component(), "FXP");
        EXPECT_EQ(e.getMsgID().id(), "badWordLength");
        ASSERT_EQ(e.getMsgID().arguments().size(), 1u);
        // The text is searched for the identifier and its opening bracket only, which leaves the
        // wording after it free to change.
        EXPECT_NE(std::string(e.what()).find("FXP:badWordLength("), std::string::npos) << e.what();
    }
}
