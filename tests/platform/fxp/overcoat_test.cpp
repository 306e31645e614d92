// The library's relational type selection: what it writes and when it refuses.

#include <gtest/gtest.h>

#include "fxp/overcoat.hpp"

namespace {

TEST(SelectRelopDataType, RefusalLeavesTheResultAndReportsThroughTheIndicator) {
    fxpBlockProperties block;
    OvercoatOptions options;
    const fxpDataTypeProp a(true, 16, 1.25, 0, 0.0);
    const fxpDataTypeProp b(true, 16, 0);
    // Filled with an unlikely type beforehand, so any write during a refused call shows up in the
    // comparison below.
    fxpDataTypeProp result(false, 7, 3);
    int error = 0;
    fxpSelectRelopDataType(&block, &result, &a, &b, &options, &error);
    EXPECT_NE(error, 0);
    EXPECT_EQ(result, fxpDataTypeProp(false, 7, 3));

    // Cleared again because a nonzero value left by the first refusal would hide a missing report
    // from the second.
    error = 0;
    fxpSelectRelopDataType(&block, &result, nullptr, &b, &options, &error);
    EXPECT_NE(error, 0);
    fxpSelectRelopDataType(&block, &result, &a, &b, &options, nullptr); // nowhere to report: no-op
}

TEST(SelectRelopDataType, BooleansCompareAsUnsignedBytesAndOptionsApply) {
    fxpBlockProperties block; // no client: the default target
    const fxpDataTypeProp flag = fxpDataTypeProp::booleanDataType();
    const fxpDataTypeProp s4(true, 4, 0);
    fxpDataTypeProp result;
    int error = 0;
    OvercoatOptions plain;
    fxpSelectRelopDataType(&block, &result, &flag, &s4, &plain, &error);
    EXPECT_EQ(error, 0);
    // Unsigned bytes reach 255, which takes nine bits once the sign needed for s4 is added.
    EXPECT_EQ(result, fxpDataTypeProp(true, 9, 0));

    OvercoatOptions intHw;
    intHw.setMinSizeIsInt(true);
    intHw.setShrinkSizeToHW(true);
    fxpSelectRelopDataType(&block, &result, &flag, &s4, &intHw, &error);
    EXPECT_EQ(error, 0);
    // The nine bits are raised to the int size, 32 on the default target.
    EXPECT_EQ(result, fxpDataTypeProp(true, 32, 0));

    // A client target of 16-bit ints.
    FXP::TargetProperties small;
    // Only the int size changes, so the same operands and options must now give 16 bits.
    small.setBitsPerInt(16);
    block.setFxpClientProp(&small);
    fxpSelectRelopDataType(&block, &result, &flag, &s4, &intHw, &error);
    EXPECT_EQ(result, fxpDataTypeProp(true, 16, 0));
}

} // namespace
