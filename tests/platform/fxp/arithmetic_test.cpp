// Add, subtract, multiply, divide and negate at the edges of word lengths 1 to 128, every rounding and
// both overflow modes, against exact integer arithmetic done here.

#include "reference.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace fxptest;
using FXP::DataType;
using FXP::DataValue;
using FXP::MathControl;
using FXP::MathMode;

namespace {

enum class Op { Add, Minus, Mul, Div };

const char* opName(Op aOp) {
    switch (aOp) {
    case Op::Add:
        return "add";
    case Op::Minus:
        return "minus";
    case Op::Mul:
        return "mul";
    case Op::Div:
        return "div";
    }
    return "?";
}

// What one operation should store and log. For a zero divisor, reference() fills in only the flag
// and the stored value, so the overflow and saturation flags in fFit keep their initial state.
struct Expected {
    Fitted fFit;
    bool fDivideByZero = false;
};

// Operands are stored integers a, b of binary-point types with exponents ea, eb; the result type has
// exponent er. Real values are a*2^ea and b*2^eb; the ideal stored result is the exact result / 2^er.
Expected reference(Op aOp, const BigInt& aA, int aEa, const BigInt& aB, int aEb, int aBits, bool aSigned,
                   int aEr, fxpModeRounding_tag aRounding, bool aSaturate, fxpModeRounding_tag aDivSimplest) {
    // Bring everything to the common exponent m = min(ea, eb, er) and beyond, as num/den.
    BigInt num;
    BigInt den;
    // Taking the smallest exponent keeps both operand shifts at zero or more, so no bits are lost
    // before the rounding. With exponents -1, 0 and result 0, m is -1: a=3 stays 3 and b=1 becomes
    // 2, so a sum is 5 over a denominator of 2, which is 1.5 + 1 = 2.5.
    const int m = std::min({aEa, aEb, aEr});
    const BigInt a = aA << (aEa - m); // value a * 2^m
    const BigInt b = aB << (aEb - m);
    Expected e;
    switch (aOp) {
    case Op::Add:
        num = a + b; // * 2^m
        den = twoTo(aEr - m);
        break;
    case Op::Minus:
        num = a - b;
        den = twoTo(aEr - m);
        break;
    case Op::Mul:
        // a*b*2^(2m) / 2^er
        num = a * b;
        den = BigInt(1);
        // The product carries 2^m twice. Shift counts must not be negative, so the sign of the
        // remaining exponent decides whether the numerator or the denominator grows. With m=-1 and
        // result exponent 0, a=3 and b=1 give 3 * 2 = 6 over 4, which is 1.5.
        if (2 * m - aEr >= 0) {
            num <<= (2 * m - aEr);
        } else {
            den = twoTo(aEr - 2 * m);
        }
        break;
    case Op::Div:
        // Returning here keeps a zero denominator away from roundQuotient. The sign of the
        // dividend picks the end of the range, whether the mode wraps or saturates, and 0/0 gives
        // 0.
        if (b == 0) {
            e.fDivideByZero = true;
            e.fFit.fStored = a == 0 ? BigInt(0) : (a > 0 ? highest(aBits, aSigned) : lowest(aBits, aSigned));
            return e;
        }
        // (a / b) / 2^er
        num = a;
        // Both operands are scaled by the same 2^m, which cancels in the quotient, so only the
        // result exponent is left to apply. The denominator is negative when b is, and
        // roundQuotient has to cope with that.
        den = b;
        if (aEr >= 0) {
            den <<= aEr;
        } else {
            num <<= -aEr;
        }
        break;
    }
    // In a division the simplest rounding depends on the target, so the caller says what it stands
    // for. Other operations pass the mode on unchanged.
    const fxpModeRounding_tag r =
        (aOp == Op::Div && aRounding == FXP_ROUND_SIMPLEST) ? aDivSimplest : aRounding;
    // Rounding comes before the range check because it can push a value out of range: 127.5
    // rounded up is 128, which no longer fits a signed 8-bit word.
    e.fFit = fitInto(roundQuotient(num, den, r), aBits, aSigned, aSaturate);
    return e;
}

// The result type is the first argument of each call and the right-hand operand the second; the
// left-hand operand is the object itself.
DataValue apply(Op aOp, const DataValue& aA, const DataValue& aB, const DataType& aT, MathControl& aControl) {
    switch (aOp) {
    case Op::Add:
        return aA.add(aT, aB, aControl);
    case Op::Minus:
        return aA.minus(aT, aB, aControl);
    case Op::Mul:
        return aA.multiplyBy(aT, aB, aControl);
    case Op::Div:
        return aA.divideBy(aT, aB, aControl);
    }
    return DataValue();
}

struct Shape {
    int fEa;
    int fEb;
    int fEr;
};

} // namespace

// Runs every pair of edge values through each operation, rounding, overflow mode and exponent
// shape, and compares the type, the stored integer and the logged events with reference().
// Operands and result share word length and signedness here; mixed types have their own test
// below.
TEST(FxpArithmetic, EdgesOfEveryWordLengthRoundingAndOverflowMode) {
    // Result exponents 0 (no rounding for add/minus/mul) and 2 (quarters: ties and non-ties).
    const Shape shapes[] = {{0, 0, 0}, {0, 0, 2}, {-1, 0, 0}};
    int checked = 0;
    for (int w : kEdgeWordLengths) {
        for (bool s : {true, false}) {
            const auto values = edgeStoredValues(w, s);
            // The third shape gives the operands different exponents, so they have to be aligned:
            // a=1 and b=0 add up to one half, which needs rounding even though the result exponent
            // is 0.
            for (const Shape& shape : shapes) {
                const DataType ta = DataType::fixptT(s, w, shape.fEa);
                const DataType tb = DataType::fixptT(s, w, shape.fEb);
                const DataType tr = DataType::fixptT(s, w, shape.fEr);
                for (Op op : {Op::Add, Op::Minus, Op::Mul, Op::Div}) {
                    for (fxpModeRounding_tag rnd : kAllRoundings) {
                        for (bool sat : {false, true}) {
                            // A fresh logger and control for each operation and mode let the
                            // totals after the two value loops be compared from zero.
                            CountingLogger logger;
                            MathControl control(
                                FXP::TargetProperties(),
                                MathMode(rnd, sat ? FXP_OVERFLOW_SATURATE : FXP_OVERFLOW_WRAP), &logger);
                            for (const BigInt& a : values) {
                                for (const BigInt& b : values) {
                                    // The last argument, rounding toward zero, is how the default
                                    // TargetProperties divide when the mode is simplest. It must
                                    // change if the control above is given another target.
                                    const Expected e = reference(op, a, shape.fEa, b, shape.fEb, w, s,
                                                                 shape.fEr, rnd, sat, FXP_ROUND_ZERO);
                                    // The counters in the control add up over all pairs, so the
                                    // events of one operation are the difference between two
                                    // snapshots. Plain auto makes a copy, which the next operation
                                    // cannot alter.
                                    const auto before = control.logs();
                                    const DataValue r =
                                        apply(op, makeStored(ta, a), makeStored(tb, b), tr, control);
                                    const auto after = control.logs();
                                    SCOPED_TRACE(testing::Message()
                                                 << opName(op) << " w=" << w << " s=" << s << " a=" << a
                                                 << " b=" << b << " ea=" << shape.fEa << " eb=" << shape.fEb
                                                 << " er=" << shape.fEr << " rnd=" << rnd << " sat=" << sat);
                                    ASSERT_EQ(r.dataType(), tr);
                                    ASSERT_EQ(storedOf(r), e.fFit.fStored);
                                    // An out-of-range result counts once, as an overflow when it
                                    // wraps or as a saturation when it is clamped. A zero divisor
                                    // counts as neither, even though it yields an end of the
                                    // range.
                                    ASSERT_EQ(after.fOverflows - before.fOverflows,
                                              e.fFit.fOverflowed ? 1u : 0u);
                                    ASSERT_EQ(after.fSaturations - before.fSaturations,
                                              e.fFit.fSaturated ? 1u : 0u);
                                    ASSERT_EQ(after.fDivideByZeros - before.fDivideByZeros,
                                              e.fDivideByZero ? 1u : 0u);
                                    ++checked;
                                }
                            }
                            // The logger is told of events separately from the control's own
                            // counters, and both tallies have to agree once all pairs are done.
                            EXPECT_EQ(static_cast<std::uint64_t>(logger.fOverflows),
                                      control.logs().fOverflows);
                            EXPECT_EQ(static_cast<std::uint64_t>(logger.fSaturations),
                                      control.logs().fSaturations);
                            EXPECT_EQ(static_cast<std::uint64_t>(logger.fDivideByZeros),
                                      control.logs().fDivideByZeros);
                        }
                    }
                }
            }
        }
    }
    // Guards against a pass in which empty tables let the loops check next to nothing.
    EXPECT_GT(checked, 10000);
}

TEST(FxpArithmetic, MixedOperandTypesIntoANarrowerResult) {
    // int16 operands, signed 8-bit result with 3 fraction bits; mixed signedness.
    const DataType a16 = DataType::signedT(16);
    const DataType u16 = DataType::unsignedT(16);
    const DataType r = DataType::fixptT(true, 8, -3);
    for (fxpModeRounding_tag rnd : kAllRoundings) {
        for (bool sat : {false, true}) {
            MathControl control(FXP::TargetProperties(),
                                MathMode(rnd, sat ? FXP_OVERFLOW_SATURATE : FXP_OVERFLOW_WRAP));
            // The operands are integers and the result has three fraction bits, so sums,
            // differences and products are exact and only the range matters. For 15 + 7 the stored
            // value would be 22 * 8 = 176, which wraps to -80 or saturates at 127.
            for (int a : {-32768, -5, -1, 0, 3, 15, 32767}) {
                for (int b : {0, 1, 2, 3, 7, 65535}) {
                    const DataValue va = makeStored(a16, a);
                    const DataValue vb = makeStored(u16, b);
                    SCOPED_TRACE(testing::Message() << a << " op " << b << " rnd=" << rnd << " sat=" << sat);
                    // result stored = value * 8
                    EXPECT_EQ(storedOf(va.add(r, vb, control)),
                              fitInto(BigInt(8 * (a + b)), 8, true, sat).fStored);
                    EXPECT_EQ(storedOf(va.minus(r, vb, control)),
                              fitInto(BigInt(8 * (a - b)), 8, true, sat).fStored);
                    // Starting with a BigInt keeps the product out of int arithmetic: 8 * 32767 *
                    // 65535 is 17179082760, far beyond 32 bits. The sums above stay small enough
                    // for int.
                    EXPECT_EQ(storedOf(va.multiplyBy(r, vb, control)),
                              fitInto(BigInt(8) * a * b, 8, true, sat).fStored);
                    if (b != 0) {
                        // Division is the one operation here that rounds. For -5 / 3 the exact
                        // stored value is -40/3, about -13.33, which gives -13 toward zero and -14
                        // with floor.
                        const fxpModeRounding_tag dr = rnd == FXP_ROUND_SIMPLEST ? FXP_ROUND_ZERO : rnd;
                        EXPECT_EQ(storedOf(va.divideBy(r, vb, control)),
                                  fitInto(roundQuotient(BigInt(8 * a), BigInt(b), dr), 8, true, sat).fStored);
                    }
                }
            }
        }
    }
}

TEST(FxpArithmetic, Int8HundredPlusHundredWrapsOrSaturatesAndLogs) {
    const DataType i8 = DataType::signedT(8);
    const DataValue h = DataValue::fromStoredInteger(i8, 100);
    CountingLogger logger;
    MathControl control(FXP::TargetProperties(), MathMode::floorWrap(), &logger);
    // 100 + 100 is 200, and 200 - 256 is -56.
    EXPECT_EQ(h.add(i8, h, control).storedIntegerString(), "-56");
    EXPECT_EQ(logger.fOverflows, 1);
    // Changing the mode keeps the counters, so the earlier overflow is still there beside the new
    // saturation.
    control.setMathMode(MathMode::nearSaturate());
    EXPECT_EQ(h.add(i8, h, control).storedIntegerString(), "127");
    EXPECT_EQ(logger.fSaturations, 1);
    EXPECT_EQ(control.logs().fOverflows, 1u);
    EXPECT_EQ(control.blockProperties().FixPt_ReportOverflow(), 2u);
    // Reporting hands back the collected events and clears them, so the checks on logs() that
    // expect counts must come before it.
    const FXP::MathEvents reported = control.reportMathEvents();
    EXPECT_EQ(reported.fOverflows, 1u);
    EXPECT_EQ(reported.fSaturations, 1u);
    EXPECT_FALSE(control.logs().any());
}

TEST(FxpArithmetic, UnaryMinusOfTheMinimum) {
    for (int w : kEdgeWordLengths) {
        // A signed one-bit word holds only -1 and 0, so the last check in the loop, which negates
        // -1 to 1, could not hold.
        if (w == 1) {
            continue;
        }
        const DataType t = DataType::signedT(w);
        const DataValue lo = makeStored(t, lowest(w, true));
        MathControl wrap(FXP::TargetProperties(), MathMode::floorWrap());
        MathControl sat(FXP::TargetProperties(), MathMode::floorSaturate());
        // The minimum has no positive counterpart: in 8 bits, -(-128) is 128, which wraps back to
        // -128 or saturates at 127.
        EXPECT_EQ(storedOf(lo.uminus(t, wrap)), lowest(w, true)) << w;
        EXPECT_EQ(wrap.logs().fOverflows, 1u);
        EXPECT_EQ(storedOf(lo.uminus(t, sat)), highest(w, true)) << w;
        EXPECT_EQ(sat.logs().fSaturations, 1u);
        EXPECT_EQ(storedOf(makeStored(t, BigInt(-1)).uminus(t, sat)), 1);
    }
    // Negating into an unsigned type: -1 saturates to 0, wraps to all ones.
    const DataType u8 = DataType::unsignedT(8);
    EXPECT_EQ(DataValue::fromStoredInteger(u8, 1).uminus(u8, MathMode::floorWrap()).storedIntegerString(),
              "255");
    EXPECT_EQ(DataValue::fromStoredInteger(u8, 1).uminus(u8, MathMode::floorSaturate()).storedIntegerString(),
              "0");
}

TEST(FxpArithmetic, DivisionByZeroIsLoggedAndGivesTheEndOfTheRange) {
    const DataType t = DataType::fixptT(true, 16, -4);
    const DataValue zero = DataValue::zero(t);
    CountingLogger logger;
    MathControl control(FXP::TargetProperties(), MathMode::floorWrap(), &logger);
    // The mode is wrap, yet the quotient still goes to the end of the range on the dividend's
    // side.
    EXPECT_EQ(DataValue::fromStoredInteger(t, 5).divideBy(t, zero, control).storedIntegerString(), "32767");
    EXPECT_EQ(DataValue::fromStoredInteger(t, -5).divideBy(t, zero, control).storedIntegerString(), "-32768");
    EXPECT_EQ(zero.divideBy(t, zero, control).storedIntegerString(), "0");
    EXPECT_EQ(logger.fDivideByZeros, 3);
    EXPECT_EQ(logger.fOverflows + logger.fSaturations, 0);
    // Floating types divide as IEEE does and log nothing.
    const DataType d = DataType::doubleT();
    const DataValue one = DataValue::fromDouble(d, 1.0, control);
    EXPECT_TRUE(one.divideBy(d, DataValue::zero(d), control).isInf());
    EXPECT_TRUE(DataValue::zero(d).divideBy(d, DataValue::zero(d), control).isNaN());
    EXPECT_EQ(logger.fDivideByZeros, 3);
}

TEST(FxpArithmetic, SimplestDivisionRoundsAsTheTargetDivides) {
    const DataType t = DataType::signedT(16);
    const DataValue a = DataValue::fromStoredInteger(t, -7);
    const DataValue b = DataValue::fromStoredInteger(t, 2);
    FXP::TargetProperties target;
    MathControl control(target, MathMode(FXP_ROUND_SIMPLEST, FXP_OVERFLOW_WRAP));
    EXPECT_EQ(a.divideBy(t, b, control).storedIntegerString(), "-3"); // toward zero
    // The changed target is handed to the control again before the next division; -7 / 2 is -3.5,
    // which separates rounding toward zero from floor.
    target.setSignedDivRounding(2);
    control.setTargetProperties(target);
    EXPECT_EQ(a.divideBy(t, b, control).storedIntegerString(), "-4"); // floor
    // Simplest outside a division is floor.
    const DataType half = DataType::fixptT(true, 16, 1);
    EXPECT_EQ(a.add(half, DataValue::zero(t), control).storedIntegerString(), "-4");
}

TEST(FxpArithmetic, ScaledAndBiasedTypesComputeOnRealValues) {
    // real = 1.25 * 2^-2 * Q + 3
    const DataType sb = DataType::fixptT(true, 16, 1.25, -2, 3.0);
    const DataValue a = DataValue::fromStoredInteger(sb, 8);  // 1.25*2 + 3 = 5.5
    const DataValue b = DataValue::fromStoredInteger(sb, -4); // -1.25 + 3 = 1.75
    EXPECT_DOUBLE_EQ(a.toDouble(), 5.5);
    EXPECT_DOUBLE_EQ(b.toDouble(), 1.75);
    // Eight fraction bits make the stored result the real value times 256. The sum 7.25 and the
    // product 9.625 give whole numbers, 1856 and 2464, so the rounding mode plays no part in them.
    const DataType q = DataType::fixptT(true, 32, -8);
    const MathMode mode = MathMode::floorWrap();
    EXPECT_EQ(a.add(q, b, mode).storedIntegerString(), std::to_string(static_cast<int>(7.25 * 256)));
    EXPECT_EQ(a.multiplyBy(q, b, mode).storedIntegerString(),
              std::to_string(static_cast<int>(5.5 * 1.75 * 256)));
    // 5.5 / 1.75 = 22/7, not a dyadic number: floor and ceiling differ by one quantum.
    const BigInt expectFloor = roundQuotient(BigInt(22 * 256), BigInt(7), FXP_ROUND_FLOOR);
    EXPECT_EQ(storedOf(a.divideBy(q, b, mode)), expectFloor);
    EXPECT_EQ(storedOf(a.divideBy(q, b, MathMode::ceilSaturate())), expectFloor + 1);
    // Back into the biased type: 5.5 - 1.75 = 3.75 -> Q = (3.75 - 3) / 0.3125 = 2.4
    EXPECT_EQ(a.minus(sb, b, MathMode(FXP_ROUND_NEAR, FXP_OVERFLOW_WRAP)).storedIntegerString(), "2");
    EXPECT_EQ(a.minus(sb, b, MathMode::ceilSaturate()).storedIntegerString(), "3");
}

TEST(FxpArithmetic, FloatingResultsUseIeeeArithmeticOfTheResultType) {
    const DataType d = DataType::doubleT();
    const DataType f = DataType::singleT();
    const MathMode m = MathMode::nearSaturate();
    const DataValue a = DataValue::fromDouble(d, 0.1, m);
    const DataValue b = DataValue::fromDouble(d, 0.2, m);
    EXPECT_EQ(a.add(d, b, m).toDouble(), 0.1 + 0.2);
    // The expected value rounds 0.1 and 0.2 to float first and then adds in float, which is not
    // the same as rounding the double sum.
    EXPECT_EQ(a.add(f, b, m).toDouble(), static_cast<double>(0.1f + 0.2f));
    EXPECT_EQ(a.divideBy(d, b, m).toDouble(), 0.1 / 0.2);
    // A fixed-point result of double operands is exact and rounded once.
    const DataType fx = DataType::fixptT(true, 64, -60);
    const DataValue sum = a.add(fx, b, MathMode(FXP_ROUND_FLOOR, FXP_OVERFLOW_WRAP));
    // As doubles, 0.1 and 0.2 share the significand 0x1999999999999a, with exponents -56 and -55.
    // Moving them to exponent -60 multiplies by 2^4 and 2^5. The exact sum needs 54 significant
    // bits, one more than a double holds, so adding in double first would give another result.
    EXPECT_EQ(storedOf(sum),
              (BigInt(0x1999999999999aLL) * twoTo(60 - 56) + BigInt(0x1999999999999aLL) * twoTo(60 - 55)) >>
                  0);
}

TEST(FxpArithmetic, SpecialFloatingOperandsIntoFixedPoint) {
    const DataType d = DataType::doubleT();
    const DataType i8 = DataType::signedT(8);
    const MathMode m = MathMode::nearSaturate();
    const DataValue inf = DataValue::fromDouble(d, HUGE_VAL, m);
    const DataValue nan = DataValue::fromDouble(d, std::nan(""), m);
    const DataValue one = DataValue::fromDouble(d, 1.0, m);
    CountingLogger logger;
    MathControl control(FXP::TargetProperties(), m, &logger);
    // Infinity is clamped to the end of the range on its side and logged as a saturation. NaN has
    // no nearest integer and becomes 0, and 1 divided by infinity is an ordinary 0.
    EXPECT_EQ(inf.add(i8, one, control).storedIntegerString(), "127");
    EXPECT_EQ(logger.fSaturations, 1);
    EXPECT_EQ(nan.add(i8, one, control).storedIntegerString(), "0");
    EXPECT_EQ(one.divideBy(i8, inf, control).storedIntegerString(), "0");
    EXPECT_EQ(inf.uminus(i8, control).storedIntegerString(), "-128");
}
