// The cast oracle's decisions, the division meaning of simplest rounding, the bit-operation container
// and stored-integer quantization.

#include "reference.hpp"

#include <gtest/gtest.h>

using FXP::Bool3;
using FXP::DataType;
using FXP::DataValue;
using FXP::MathMode;
using FXPCORE::CastOracle;

namespace {

// One cast with the answers expected from the oracle. The overflow and precision answers have
// three states, since some casts cannot be decided from the types alone.
struct OracleRow {
    const char* fName;
    fxpDataTypeProp fIn;
    fxpDataTypeProp fOut;
    fxpModeRounding_tag fRounding;
    bool fBinPt;
    Bool3 fCanOverflow;
    Bool3 fCanLosePrecision;
    bool fRoundingLikeSimplest;
};

fxpDataTypeProp dbl() {
    return fxpDataTypeProp::doubleDataType();
}

} // namespace

// Checks the oracle on pairs of types, where each stored value of the input counts as possible.
TEST(FxpCastOracle, DecisionsForTypes) {
    // "slope" is exact because 1.5 * q equals 3q * 2^-1, while "bias" loses its 0.5 in an integer
    // type. In "round up max", 32767 / 16 = 2047.94 goes up to 2048, past the 12-bit maximum of
    // 2047; floor stops at 2047 and fits. "wide to double" is Unknown because some 64-bit integers
    // need more than 53 significant bits and others do not.
    const OracleRow rows[] = {
        {"widen", {true, 8, 0}, {true, 16, 0}, FXP_ROUND_NEAR, true, Bool3::False, Bool3::False, true},
        {"narrow", {true, 16, 0}, {true, 8, 0}, FXP_ROUND_NEAR, true, Bool3::True, Bool3::False, true},
        {"drop fraction",
         {true, 16, -4},
         {true, 16, 0},
         FXP_ROUND_NEAR,
         true,
         Bool3::False,
         Bool3::True,
         false},
        {"drop fraction floor",
         {true, 16, -4},
         {true, 16, 0},
         FXP_ROUND_FLOOR,
         true,
         Bool3::False,
         Bool3::True,
         true},
        {"unsigned toward zero",
         {false, 16, -4},
         {false, 16, 0},
         FXP_ROUND_ZERO,
         true,
         Bool3::False,
         Bool3::True,
         true},
        {"signed toward zero",
         {true, 16, -4},
         {true, 16, 0},
         FXP_ROUND_ZERO,
         true,
         Bool3::False,
         Bool3::True,
         false},
        // Rounding up the maximum of a 4-fraction-bit type into its integer part overflows.
        {"round up max",
         {true, 16, -4},
         {true, 12, 0},
         FXP_ROUND_CEIL,
         true,
         Bool3::True,
         Bool3::True,
         false},
        {"round down max",
         {true, 16, -4},
         {true, 12, 0},
         FXP_ROUND_FLOOR,
         true,
         Bool3::False,
         Bool3::True,
         true},
        {"slope",
         {true, 8, 1.5, 0, 0.0},
         {true, 16, -1},
         FXP_ROUND_NEAR,
         false,
         Bool3::False,
         Bool3::False,
         true},
        {"bias",
         {true, 8, 1.0, 0, 0.5},
         {true, 16, 0},
         FXP_ROUND_NEAR,
         false,
         Bool3::False,
         Bool3::True,
         false},
        {"double in", dbl(), {true, 32, 0}, FXP_ROUND_NEAR, false, Bool3::True, Bool3::True, false},
        {"double out", {true, 32, 0}, dbl(), FXP_ROUND_NEAR, false, Bool3::False, Bool3::False, true},
        {"wide to double", {true, 64, 0}, dbl(), FXP_ROUND_NEAR, false, Bool3::False, Bool3::Unknown, false},
        {"double to single", dbl(), fxpDataTypeProp::singleDataType(), FXP_ROUND_NEAR, false, Bool3::True,
         Bool3::True, false},
    };
    for (const OracleRow& r : rows) {
        // The null first argument means no target properties are given, so the decisions rest on
        // the types and modes alone.
        const CastOracle o(nullptr, r.fIn, r.fOut, r.fRounding, FXP_OVERFLOW_SATURATE);
        EXPECT_EQ(o.isBinPtCast(), r.fBinPt) << r.fName;
        EXPECT_EQ(o.CanOverflow(), r.fCanOverflow) << r.fName;
        EXPECT_EQ(o.CanLosePrecision(), r.fCanLosePrecision) << r.fName;
        EXPECT_EQ(o.isRoundingEquivalentToSimplest(), r.fRoundingLikeSimplest) << r.fName;
        // For these rows the oracle offers no split plan, and it must then give a diagnostic text
        // in its place.
        EXPECT_FALSE(o.getSplitCastInfo().fPlan.has_value()) << r.fName;
        EXPECT_FALSE(o.getSplitCastInfo().fDiagnostic.empty());
    }
}

// The oracle's "rounds like simplest" against the layer's own casts: whenever it says so, every stored
// integer of the input casts to the same value under the mode as under simplest rounding, with either
// overflow handling. Biased and sloped outputs included (u1 into s4 with bias 0.5: 0 gives 0.5 toward
// zero, -0.5 under floor).
TEST(FxpCastOracle, RoundingLikeSimplestAgreesWithTheCasts) {
    // The words are at most 6 bits, so the input loop can visit each stored value, 64 at the most,
    // for each pair of types. The mix of signs, slopes and biases gives outputs whose stored
    // quotient can be negative even when the input is not.
    const fxpDataTypeProp types[] = {
        {false, 1, 0},           {true, 4, 0},           {false, 4, -2},          {true, 5, -2},
        {true, 4, 1.0, 0, 0.5},  {false, 3, 0.75, 0, 0}, {true, 4, 1.0, 1, -1.5}, {false, 4, 1.0, -1, 0.5},
        {true, 4, 1.0, -1, -2.25}, {false, 5, 1.25, -1, 3.0}, {true, 6, 1.0, 2, 0.0},
    };
    const fxpModeRounding_tag roundings[] = {FXP_ROUND_ZERO, FXP_ROUND_NEAR, FXP_ROUND_CEIL, FXP_ROUND_FLOOR,
                                             FXP_ROUND_SIMPLEST, FXP_ROUND_NEAR_QZ, FXP_ROUND_CONV};
    // Counts the positive answers, so that the test cannot pass merely because the oracle claimed
    // nothing.
    int claimed = 0;
    for (const fxpDataTypeProp& in : types) {
        const DataType inType(in);
        for (const fxpDataTypeProp& out : types) {
            const DataType outType(out);
            for (fxpModeRounding_tag r : roundings) {
                for (fxpModeOverflow_tag o : {FXP_OVERFLOW_WRAP, FXP_OVERFLOW_SATURATE}) {
                    // The check runs one way. A positive answer promises equal results and is
                    // tested; a negative answer promises nothing, so it is skipped.
                    if (!CastOracle(nullptr, in, out, r, o).isRoundingEquivalentToSimplest()) {
                        continue;
                    }
                    ++claimed;
                    // The bounds are those of the stored integer, not of the real value: a signed
                    // 5-bit type runs from -16 to 15, an unsigned 1-bit type from 0 to 1. The
                    // shifts stay far below 63 with these word lengths.
                    const std::int64_t lo = inType.isSigned() ? -(std::int64_t(1) << (in.getWordLength() - 1)) : 0;
                    const std::int64_t hi = (std::int64_t(1) << (in.getWordLength() - (inType.isSigned() ? 1 : 0))) - 1;
                    for (std::int64_t q = lo; q <= hi; ++q) {
                        const DataValue v = DataValue::fromStoredInteger(inType, q);
                        const DataValue a = v.convert(outType, MathMode(r, o));
                        // The overflow handling is the same in both casts, so a difference can
                        // come from the rounding alone. Both results have the same type, which
                        // makes comparing stored integers enough.
                        const DataValue b = v.convert(outType, MathMode(FXP_ROUND_SIMPLEST, o));
                        ASSERT_EQ(a.storedIntegerString(), b.storedIntegerString())
                            << inType.toString() << " -> " << outType.toString() << " rounding " << r
                            << " overflow " << o << " input " << v.toString();
                    }
                }
            }
        }
    }
    // The eleven types give 121 pairs, and with seven roundings and two overflow modes 1,694
    // questions, of which more than 100 must be answered yes.
    EXPECT_GT(claimed, 100);
    // The reported case, and a bias that lifts every input above zero.
    EXPECT_FALSE(CastOracle(nullptr, {false, 1, 0}, {true, 4, 1.0, 0, 0.5}, FXP_ROUND_ZERO, FXP_OVERFLOW_WRAP)
                     .isRoundingEquivalentToSimplest());
    // The input runs from -4 to 3.5. Removing the bias of -8 and dividing by 2^-2 gives stored
    // values from (-4 + 8) * 4 = 16 to (3.5 + 8) * 4 = 46. None is negative, so rounding toward
    // zero and flooring cannot differ.
    EXPECT_TRUE(CastOracle(nullptr, {true, 4, -1}, {true, 8, 1.0, -2, -8.0}, FXP_ROUND_ZERO, FXP_OVERFLOW_WRAP)
                    .isRoundingEquivalentToSimplest());
}

// Here the input is an interval with a type, which lets the oracle answer more sharply than the
// type alone would: a signed 32-bit input limited to 0..100 cannot overflow 8 unsigned bits.
TEST(FxpCastOracle, DecisionsForRanges) {
    const DataType i32 = DataType::signedT(32);
    const FXPCORE::Range small(nullptr, 0.0, 100.0, i32, true);
    const CastOracle toU8(nullptr, small, fxpDataTypeProp(false, 8, 0), FXP_ROUND_NEAR,
                          FXP_OVERFLOW_SATURATE);
    EXPECT_EQ(toU8.CanOverflow(), Bool3::False);
    EXPECT_EQ(toU8.CanLosePrecision(), Bool3::False);
    EXPECT_TRUE(toU8.isRoundingEquivalentToSimplest());
    // The bounds exceed a signed 7-bit type, but a range need not reach its bounds.
    const CastOracle toS7(nullptr, small, fxpDataTypeProp(true, 7, 0), FXP_ROUND_NEAR, FXP_OVERFLOW_SATURATE);
    // The signed 7-bit maximum is 63. With a type as input the same shortfall gives True, as in
    // the "narrow" row above, because a type does reach its extremes.
    EXPECT_EQ(toS7.CanOverflow(), Bool3::Unknown);
    // Integers lose precision in a type whose quantum is 2.
    const CastOracle toE1(nullptr, small, fxpDataTypeProp(true, 16, 1), FXP_ROUND_NEAR,
                          FXP_OVERFLOW_SATURATE);
    // Stored integers count in steps of 2, so an odd value such as 1 would need a stored 0.5.
    EXPECT_EQ(toE1.CanLosePrecision(), Bool3::True);
    // A fractional bound that rounds past the top.
    const FXPCORE::Range frac(nullptr, 0.0, 255.6, DataType::fixptT(false, 16, -4), false);
    // Rounding decides the answer: to nearest, 255.6 becomes 256, one past the 8-bit maximum,
    // while floor gives 255 and fits.
    EXPECT_EQ(CastOracle(nullptr, frac, fxpDataTypeProp(false, 8, 0), FXP_ROUND_NEAR, FXP_OVERFLOW_SATURATE)
                  .CanOverflow(),
              Bool3::Unknown);
    EXPECT_EQ(CastOracle(nullptr, frac, fxpDataTypeProp(false, 8, 0), FXP_ROUND_FLOOR, FXP_OVERFLOW_SATURATE)
                  .CanOverflow(),
              Bool3::False);
    // An infinite bound is treated like a finite one that is too large: overflow is possible but
    // not certain.
    const FXPCORE::Range unbounded(nullptr, 0.0, HUGE_VAL, DataType::doubleT(), false);
    EXPECT_EQ(CastOracle(nullptr, unbounded, fxpDataTypeProp(false, 8, 0), FXP_ROUND_FLOOR, FXP_OVERFLOW_WRAP)
                  .CanOverflow(),
              Bool3::Unknown);
}

TEST(FxpCastOracle, SimplestDivisionAndBitOperationContainer) {
    // Without target properties the division is taken to round toward zero, as integer division
    // does in C++.
    EXPECT_EQ(FXPCORE::resolveSimplestForDivision(nullptr), FXP_ROUND_ZERO);
    FXP::TargetProperties flooring;
    flooring.setSignedDivRounding(2);
    EXPECT_EQ(FXPCORE::resolveSimplestForDivision(&flooring), FXP_ROUND_FLOOR);
    fxpBlockProperties bp;
    bp.setFxpClientProp(&flooring);
    // The same setting must also be found when the properties are reached through the block
    // properties, not just when passed directly.
    EXPECT_EQ(FXPCORE::resolveSimplestForDivision(bp.getFxpCoreClientInterface()), FXP_ROUND_FLOOR);

    fxpDataTypeProp op;
    // The result comes back through op. It has the longest of the three word lengths, 16, and is
    // signed although the 16-bit type is not. The exponents -2 and 3 leave no trace, since the
    // container has slope 1, exponent 0 and bias 0.
    getBitOpOperationType(fxpDataTypeProp(true, 8, -2), fxpDataTypeProp(false, 16, 0),
                          fxpDataTypeProp(true, 12, 3), &bp, op);
    EXPECT_EQ(op, fxpDataTypeProp(true, 16, 1.0, 0, 0.0));
}

TEST(FxpQuantize, StoredIntegerFromADouble) {
    fxpDataTypeProp p(true, 16, -3);
    // The double is taken as the stored integer itself, not as a real value to be scaled. -128
    // therefore stays -128 and stands for -16 with exponent -3; scaling it would have stored
    // -1024.
    const DataValue m = DataValue::fxpQuantizeStoredInteger(
        DataValue::minValueForContainer(8, true).toDouble(), p, 1, MathMode::nearSaturate());
    EXPECT_EQ(m.storedIntegerString(), "-128");
    EXPECT_EQ(m.dataType(), DataType(p));
    // The type is passed as a variable that could be written to, so this makes sure the call
    // leaves it as it was.
    EXPECT_EQ(p, fxpDataTypeProp(true, 16, -3));
    // Rounding and overflow still apply to the stored integer: 2.5 gives 3 to nearest and 2 under
    // floor, and 1e6 saturates at the 16-bit maximum of 32767.
    EXPECT_EQ(DataValue::fxpQuantizeStoredInteger(2.5, p, 0, MathMode::nearSaturate()).storedIntegerString(),
              "3");
    EXPECT_EQ(DataValue::fxpQuantizeStoredInteger(2.5, p, 0, MathMode::floorWrap()).storedIntegerString(),
              "2");
    EXPECT_EQ(DataValue::fxpQuantizeStoredInteger(1e6, p, 0, MathMode::nearSaturate()).storedIntegerString(),
              "32767");
    EXPECT_EQ(DataValue::fromDouble(DataType::doubleT(), 0.0, MathMode::nearSaturate(), 1).toDouble(), 0.0);
}
