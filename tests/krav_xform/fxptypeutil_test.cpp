// Overcoat types of relational operators: the built-in size first, the ideal type as fallback.

#include <gtest/gtest.h>

#include "krav_xform/dom_core/utility/fxptypeutil.hpp"
#include "voxr/base/ctx.hpp"

namespace {

using FXP::DataType;

// When no common type exists, expected holds what is still returned; in the row with differing
// slopes that is the first operand's type.
struct OvercoatCase {
    const char* what;
    DataType a, b;
    DataType expected;     // what selectRelopOvercoatType returns
    bool usedFallback;
    bool failed;
};

// The context supplies the target's integer sizes, so a new one for each test keeps a changed
// target from leaking into the others.
class Overcoat : public ::testing::Test {
  protected:
    CG_Ctx* ctx = cg_ctx_create();
    ~Overcoat() override { cg_ctx_destroy(ctx); }
};

// The common type takes the finer exponent and enough bits for both ranges. For exponents -4 and
// -2, the unsigned 16-bit operand needs 16 + 2 bits plus a sign, 19 in all, which rounds up to 32.
// Two 8-bit integers of mixed sign need only 9 bits but still widen to int.
TEST_F(Overcoat, HardwareSizeFirstIdealAsFallback) {
    const OvercoatCase cases[] = {
        {"int8 and uint8 widen to the target's int", DataType::signedT(8), DataType::unsignedT(8),
         DataType::signedT(32), false, false},
        {"finer binary point and sign bit", DataType::fixptT(true, 16, -4), DataType::fixptT(false, 16, -2),
         DataType::fixptT(true, 32, -4), false, false},
        {"rounded up to the next built-in size", DataType::fixptT(true, 8, 0), DataType::fixptT(true, 60, -10),
         DataType::fixptT(true, 64, -10), false, false},
        {"no built-in size holds 65 bits: the ideal type", DataType::signedT(64), DataType::unsignedT(64),
         DataType::signedT(65), true, false},
        {"a floating operand compares in double", DataType::doubleT(), DataType::signedT(16), DataType::doubleT(),
         false, false},
        {"different slopes have no common type", DataType::fixptT(true, 16, 1.5, 0, 0.0),
         DataType::fixptT(true, 16, -3), DataType::fixptT(true, 16, 1.5, 0, 0.0), true, true},
    };
    for (const OvercoatCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Both flags start as the opposite of what is expected, so a call that leaves one
        // unwritten fails the row.
        bool usedFallback = !c.usedFallback;
        bool failed = !c.failed;
        const DataType got = CG::FxpTypeUtil::selectRelopOvercoatType(c.a, c.b, ctx, &usedFallback, &failed);
        EXPECT_EQ(got, c.expected) << got.toString();
        EXPECT_EQ(usedFallback, c.usedFallback);
        EXPECT_EQ(failed, c.failed);
        if (c.usedFallback) {
            // The fallback is exactly the ideal selection.
            bool idealFailed = !c.failed;
            const DataType ideal = CG::FxpTypeUtil::selectRelopIdealOvercoatType(c.a, c.b, ctx, idealFailed);
            EXPECT_EQ(idealFailed, c.failed);
            EXPECT_EQ(ideal, got) << ideal.toString();
        }
    }
}

// Moving the unsigned 39-bit operand to exponent -2 takes 41 bits, and the sign makes 42; the
// ideal selection keeps that odd width.
TEST_F(Overcoat, IdealTypeIsNotRoundedToAHardwareSize) {
    bool failed = true;
    EXPECT_EQ(CG::FxpTypeUtil::selectRelopIdealOvercoatType(DataType::fixptT(true, 40, -2),
                                                            DataType::fixptT(false, 39, 0), ctx, failed),
              DataType::fixptT(true, 42, -2));
    EXPECT_FALSE(failed);
}

TEST_F(Overcoat, SizesComeFromTheContextsTarget) {
    // A 16-bit int and 32-bit long long target.
    ctx->setCurrentHWWordLengths(HWIntegerWordLengths(MicroIntegerWordLengths(8, 16, 16, 32, 32)));
    // Both flags start true, so the first call has to clear usedFallback and the second has to set
    // it again.
    bool usedFallback = true, failed = true;
    EXPECT_EQ(CG::FxpTypeUtil::selectRelopOvercoatType(DataType::signedT(8), DataType::unsignedT(8), ctx,
                                                       &usedFallback, &failed),
              DataType::signedT(16));
    EXPECT_FALSE(usedFallback);
    // Forty bits exceed this target's largest size of 32, so the ideal type is used. Falling back
    // is not failing: failed must end up false.
    EXPECT_EQ(CG::FxpTypeUtil::selectRelopOvercoatType(DataType::signedT(40), DataType::signedT(40), ctx,
                                                       &usedFallback, &failed),
              DataType::signedT(40));
    EXPECT_TRUE(usedFallback);
    EXPECT_FALSE(failed);
}

} // namespace
