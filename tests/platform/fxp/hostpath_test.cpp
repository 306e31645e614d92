// The host-integer path against the exact path, on random operands, types and modes: the same value and
// the same events (or the same order, the same sign) wherever the host path answers, and the public
// operations give what the exact path gives.

#include "../../../platform/fxp/src/hostpath.hpp"

#include "fxp/fxp.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>

using FXP::DataType;
using FXP::DataValue;
using FXP::MathControl;
using FXP::MathMode;
using FXP::detail::ArithOp;

namespace {

// Source of operands, types and modes for the randomized tests. The seed is fixed, so a test that
// makes its own Random replays the same cases from run to run. Each draw advances the one
// generator, so adding, removing or reordering a call changes the cases after it.
struct Random {
    std::mt19937_64 fGen{20261231};
    std::uint64_t bits() { return fGen(); }
    // Gives 0 to aBound - 1 by remainder. aBound must be positive: 0 would divide by zero, and a
    // negative bound would turn into a huge unsigned one.
    int below(int aBound) { return static_cast<int>(fGen() % static_cast<std::uint64_t>(aBound)); }
    bool chance(int aPercent) { return below(100) < aPercent; }

    // Oversamples the edges: one draw in six gives 1 or 2 bits, one in six gives 62 to 64, and the
    // rest fall anywhere from 1 to 64. A uniform draw would seldom reach either end.
    int wordLength() {
        switch (below(6)) {
        case 0:
            return 1 + below(2);
        case 1:
            return 62 + below(3);
        default:
            return 1 + below(64);
        }
    }
    // Nine draws in ten stay within -20 to 20. The tenth ranges from -200 to 200, so that aligning
    // two operands can need far more than 64 bits.
    int exponent() { return chance(90) ? below(41) - 20 : below(401) - 200; }
    // Mostly multiples of 1/8 (above aMin), sometimes a full 53-bit mantissa.
    double dyadicNumber(double aMin, double aMax) {
        // Both ends are left out. From 0.5 to 4.0 there are 28 steps of 1/8, so below(27) adds 1
        // to 27 steps and the result runs from 0.625 to 3.875. The span must cover at least two
        // steps, or below would get a bound of 0.
        if (chance(80)) {
            return aMin + static_cast<double>(1 + below(static_cast<int>((aMax - aMin) * 8) - 1)) / 8;
        }
        // The shift keeps 53 random bits and the forced lowest bit makes the numerator odd, so the
        // fraction lies strictly between 0 and 1 and cannot be written with fewer bits.
        return aMin + (aMax - aMin) * std::ldexp(static_cast<double>((bits() >> 11) | 1), -53);
    }
    // aResult only keeps this draw from being boolean. A result can still be boolean where a test
    // reuses the left operand's type for it.
    DataType type(bool aResult) {
        if (!aResult && chance(3)) {
            return DataType::booleanT();
        }
        const bool isSigned = chance(50);
        const int w = wordLength();
        const int e = exponent();
        const double slope = chance(60) ? 1.0 : dyadicNumber(0.5, 4.0);
        double bias = 0.0;
        if (chance(35)) {
            bias = dyadicNumber(-8.0, 8.0);
        }
        // The two factories take slope and exponent in opposite order. An int and a double convert
        // to each other silently, so a swapped pair would compile and build a different type.
        if (chance(10)) {
            return DataType::scaledDoubleT(isSigned, w, e, slope, bias);
        }
        return DataType::fixptT(isSigned, w, slope, e, bias);
    }
    // Five cases in eight replace the random bits with a chosen pattern: zero, the two extremes,
    // one or minus one, or a number below 256. Overflow and rounding edges come up far more often
    // this way than with uniform bits.
    DataValue value(const DataType& aType) {
        const int w = aType.wordLength();
        const bool s = aType.isSigned();
        // Shifting a 64-bit word by 64 is undefined, so the full width gets its own mask. A width
        // of 8 gives 0xff.
        const std::uint64_t mask = w == 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << w) - 1;
        std::uint64_t pattern = bits();
        switch (below(8)) {
        case 0:
            pattern = 0;
            break;
        case 1:
            pattern = s ? std::uint64_t(1) << (w - 1) : 0; // minimum
            break;
        case 2:
            pattern = s ? (std::uint64_t(1) << (w - 1)) - 1 : mask; // maximum
            break;
        case 3:
            pattern = s && chance(50) ? ~std::uint64_t(0) : 1; // -1 or 1
            break;
        case 4:
            pattern = bits() & 0xff;
            break;
        default:
            break;
        }
        if (s && pattern >> 63) {
            pattern |= ~mask; // sign-extended for fromStoredBits
        }
        return DataValue::fromStoredBits(aType, &pattern, 1);
    }
    // Casts the drawn numbers straight to the tags, so it relies on the roundings being numbered 0
    // to 6 and the overflows 0 and 1. A tag added past those ranges is not drawn until the bounds
    // grow.
    MathMode mode() {
        return MathMode(static_cast<fxpModeRounding_tag>(below(7)), static_cast<fxpModeOverflow_tag>(below(2)));
    }
};

std::string describe(const DataValue& aValue) {
    return aValue.dataType().toString() + " " + aValue.storedIntegerString();
}

// Compares the type first, because equal stored bits mean the same value only within one type,
// then the bits, then the logged events. Passing one control for both sides makes the event check
// pass trivially, which callers use when only the value matters. The ASSERT macros return from
// this helper alone; the calling test goes on unless it checks HasFatalFailure.
void expectSame(const DataValue& aHost, const DataValue& aExact, const MathControl& aHostControl,
                const MathControl& aExactControl, const std::string& aCase) {
    ASSERT_TRUE(aHost.dataType() == aExact.dataType()) << aCase;
    ASSERT_EQ(aHost.getFatVal().fBits, aExact.getFatVal().fBits)
        << aCase << ": host " << aHost.storedIntegerString() << ", exact " << aExact.storedIntegerString();
    ASSERT_EQ(aHostControl.logs(), aExactControl.logs()) << aCase;
}

TEST(FxpHostPath, AgreesWithTheExactPathOnRandomCases) {
    Random rnd;
    const char* const names[] = {"+", "-", "*", "/"};
    int taken = 0;
    int total = 0;
    for (int i = 0; i < 60000; ++i) {
        const auto op = static_cast<ArithOp>(rnd.below(4));
        const DataType lt = rnd.type(false);
        // Equal types for both operands, or for operand and result, are rare in independent draws,
        // so they are forced in a share of the cases.
        const DataType rt = rnd.chance(30) ? lt : rnd.type(false);
        const DataType ot = rnd.chance(20) ? lt : rnd.type(true);
        const DataValue l = rnd.value(lt);
        const DataValue r = rnd.value(rt);
        const MathMode mode = rnd.mode();
        FXP::TargetProperties target;
        // Both controls are built from this target, so the two paths round signed quotients by the
        // same setting.
        target.setSignedDivRounding(1 + rnd.below(2));
        MathControl hostControl(target, mode);
        MathControl exactControl(target, mode);
        // One case in five runs without a control. The exact path then gets none either, both logs
        // stay as constructed, and the comparison still holds.
        MathControl* hc = rnd.chance(80) ? &hostControl : nullptr;
        std::ostringstream what;
        what << describe(l) << " " << names[static_cast<int>(op)] << " " << describe(r) << " into "
             << ot.toString() << " mode " << mode.code();
        ++total;
        DataValue host;
        // A false return means the host path declined, which is no failure: the case is then
        // checked only through the public operation.
        if (FXP::detail::hostBinary(op, l, r, ot, mode, hc, host)) {
            ++taken;
            const DataValue exact =
                FXP::detail::exactBinary(op, l, r, ot, mode, hc ? &exactControl : nullptr);
            expectSame(host, exact, hostControl, exactControl, what.str());
        }
        // The public operation, whichever path it takes, gives the exact result.
        MathControl publicControl(target, mode);
        // Fresh controls are needed here, since the first pair may already hold events from the
        // direct comparison.
        MathControl referenceControl(target, mode);
        const DataValue exact = FXP::detail::exactBinary(op, l, r, ot, mode, &referenceControl);
        const DataValue viaApi = op == ArithOp::Add     ? l.add(ot, r, publicControl)
                                 : op == ArithOp::Minus ? l.minus(ot, r, publicControl)
                                 : op == ArithOp::Mul   ? l.multiplyBy(ot, r, publicControl)
                                                        : l.divideBy(ot, r, publicControl);
        expectSame(viaApi, exact, publicControl, referenceControl, what.str() + " (public)");

        // Conversions of the left operand.
        MathControl hostCast(target, mode);
        MathControl exactCast(target, mode);
        DataValue cast;
        if (FXP::detail::hostConvert(l, ot, mode, &hostCast, cast)) {
            // exactCast is passed by reference, so the events exactConvert logs while the
            // arguments are evaluated are in place when the helper reads them.
            expectSame(cast, FXP::detail::exactConvert(l, ot, mode, &exactCast), hostCast, exactCast,
                       describe(l) + " cast to " + ot.toString());
        }
        const DataValue viaConvert = l.convert(ot, mode);
        // This overload of convert takes only a mode and has no control to log to, so hostCast
        // stands on both sides and just type and bits are compared.
        expectSame(viaConvert, FXP::detail::exactConvert(l, ot, mode, nullptr), hostCast, hostCast,
                   describe(l) + " converted to " + ot.toString());
        // Order and signs.
        int order = 2;
        if (FXP::detail::hostCompare(l, r, order)) {
            ASSERT_EQ(order, FXP::detail::exactCompare(l, r)) << describe(l) << " <=> " << describe(r);
        }
        ASSERT_EQ(l.compare(r), FXP::detail::exactCompare(l, r)) << describe(l) << " <=> " << describe(r);
        int sign = 2;
        if (FXP::detail::hostSign(l, sign)) {
            // The sign is that of the real value, not of the stored integer: with a bias of 0.5 a
            // stored 0 is positive. Comparing with a double zero brings slope and bias into the
            // reference answer.
            const DataValue zero = DataValue::fromDouble(DataType::doubleT(), 0.0, MathMode());
            ASSERT_EQ(sign, FXP::detail::exactCompare(l, zero)) << describe(l);
        }
        // A failure inside expectSame does not leave this loop by itself. Stopping here keeps one
        // defect from being reported for thousands of further cases.
        if (HasFatalFailure()) {
            return;
        }
    }
    // Most cases fit; those that do not (wide exponents, long mantissas) went the exact way above.
    EXPECT_GT(taken, total / 2);
    // At least one case must be declined, or the public operations would never have been tried on
    // operands the host path refuses.
    EXPECT_LT(taken, total);
}

// Sums, differences and products of binary points take a 64-bit short path up to 62 bits: on random
// word lengths around that bound (either side), signs, extremes, result scales and modes it gives the
// exact path's value and events, sums and differences of one binary point always take it, and where it
// declines it tells nothing.
TEST(FxpHostPath, NarrowSumsAndProductsAgreeWithTheExactPath) {
    Random rnd;
    const char* const names[] = {"+", "-", "*", "/"};
    // Indexed by the operation's number, so it relies on sum, difference and product being 0, 1
    // and 2, as the draw of op below does.
    int taken[3] = {0, 0, 0};
    int compared = 0;
    for (int i = 0; i < 60000; ++i) {
        const auto op = static_cast<ArithOp>(rnd.below(3));
        const int e = rnd.below(9) - 4;
        auto type = [&](int aExponent) {
            // Four draws in ten give 58 to 64 bits, on both sides of the 62-bit limit; three give
            // 1 to 32 and three 1 to 64.
            const int w = rnd.chance(40) ? 58 + rnd.below(7) : rnd.chance(50) ? 1 + rnd.below(32) : 1 + rnd.below(64);
            return DataType::fixptT(rnd.chance(50), w, aExponent);
        };
        const DataType lt = type(e);
        // Sums need both operands on one exponent, so the right type reuses e. Only a product
        // draws its own exponent, from -4 to 4.
        const DataType rt = rnd.chance(30) ? lt : type(op == ArithOp::Mul ? rnd.below(9) - 4 : e);
        // A product's result scale lies up to 8 binary places either side of e, which exercises
        // scaling both up and down. For sums, one case in twenty moves the result to e + 1, which
        // the short path must refuse.
        const int oe = op == ArithOp::Mul ? e + rnd.below(17) - 8 : rnd.chance(5) ? e + 1 : e;
        const DataType ot = rnd.chance(30) && oe == e ? lt : type(oe);
        const DataValue l = rnd.value(lt);
        const DataValue r = rnd.value(rt);
        const MathMode mode = rnd.mode();
        MathControl shortControl(FXP::TargetProperties(), mode);
        MathControl exactControl(FXP::TargetProperties(), mode);
        // Computed once and used twice, as the reference for the short path and for the public
        // operation. Its control must therefore not be passed to another call in this pass.
        const DataValue exact = FXP::detail::exactBinary(op, l, r, ot, mode, &exactControl);
        const std::string what = describe(l) + " " + names[static_cast<int>(op)] + " " + describe(r) + " into " +
                                 ot.toString() + " mode " + std::to_string(mode.code());
        std::uint64_t word = 0;
        // The short path returns a raw word, not a value. The word has meaning only when the call
        // returns true, and withLowLimb then pairs it with the result type.
        const bool took = FXP::detail::narrowArith(op, l, r, ot, mode, &shortControl, word);
        if (op != ArithOp::Mul) {
            // The full acceptance rule for sums and differences. Both operands already have
            // exponent e, so only the result's exponent is tested. At 62 bits two unsigned maxima
            // add up to 2^63 - 2, which still fits a signed 64-bit integer. The check works both
            // ways: declining a case that qualifies fails as well.
            const bool holds = ot.wordLength() <= 62 && lt.wordLength() <= 62 && rt.wordLength() <= 62 &&
                               ot.fixedExponent() == e;
            ASSERT_EQ(took, holds) << what;
        }
        if (took) {
            ++taken[static_cast<int>(op)];
            expectSame(FXP::detail::ValueAccess::withLowLimb(ot, word), exact, shortControl, exactControl, what);
        } else {
            // A declined call must leave the log empty. A caller that then takes the exact path
            // with the same control would otherwise report events twice, or events that never
            // happened.
            ASSERT_EQ(shortControl.logs(), FXP::MathEvents{}) << what;
        }
        MathControl publicControl(FXP::TargetProperties(), mode);
        const DataValue viaApi = op == ArithOp::Add     ? l.add(ot, r, publicControl)
                                 : op == ArithOp::Minus ? l.minus(ot, r, publicControl)
                                                        : l.multiplyBy(ot, r, publicControl);
        expectSame(viaApi, exact, publicControl, exactControl, what + " (public)");
        int order = 2;
        if (FXP::detail::narrowCompare(l, r, order)) {
            ++compared;
            ASSERT_EQ(order, FXP::detail::exactCompare(l, r)) << describe(l) << " <=> " << describe(r);
        }
    }
    // These floors keep the test from passing emptily. If the short path began to decline nearly
    // everything, each comparison above would be skipped without a failure.
    EXPECT_GT(compared, 20000);
    EXPECT_GT(taken[0], 5000);
    EXPECT_GT(taken[1], 5000);
    EXPECT_GT(taken[2], 3000);
}

// Quotients and casts of binary points take the 64-bit short path up to 62 bits: on random word lengths
// around that bound, scalings that put the dividend, the divisor or the cast value right at or past 62
// bits, signs, extremes, zero divisors and every mode (the simplest rounding of a quotient by either
// signed-division rounding of the target) they give the exact path's value and events, and where they
// decline they tell nothing.
TEST(FxpHostPath, NarrowQuotientsAndCastsAgreeWithTheExactPath) {
    Random rnd;
    int quotients = 0;
    int casts = 0;
    int saturatedOrWrapped = 0;
    for (int i = 0; i < 60000; ++i) {
        auto type = [&](int aExponent) {
            const int w = rnd.chance(40) ? 58 + rnd.below(7) : rnd.chance(50) ? 1 + rnd.below(32) : 1 + rnd.below(64);
            return DataType::fixptT(rnd.chance(50), w, aExponent);
        };
        // Exponent gaps of up to 70 reach both sides of the 62-bit bound.
        auto exponent = [&]() { return rnd.chance(70) ? rnd.below(17) - 8 : rnd.below(141) - 70; };
        const DataType lt = type(exponent());
        const DataType rt = rnd.chance(20) ? lt : type(exponent());
        const DataType ot = rnd.chance(20) ? lt : type(exponent());
        const DataValue l = rnd.value(lt);
        const DataValue r = rnd.value(rt);
        const MathMode mode = rnd.mode();
        FXP::TargetProperties target;
        target.setSignedDivRounding(1 + rnd.below(2));
        const std::string what = describe(l) + " / " + describe(r) + " into " + ot.toString() + " mode " +
                                 std::to_string(mode.code());

        MathControl shortControl(target, mode);
        MathControl exactControl(target, mode);
        const DataValue exact = FXP::detail::exactBinary(ArithOp::Div, l, r, ot, mode, &exactControl);
        // Shared by the quotient and the cast below. That is sound because it is read only after a
        // call that returned true.
        std::uint64_t word = 0;
        if (FXP::detail::narrowArith(ArithOp::Div, l, r, ot, mode, &shortControl, word)) {
            ++quotients;
            // Counts the accepted quotients that logged some event, so the last check of this test
            // can show that the event comparison had more than empty logs to work on.
            saturatedOrWrapped += exactControl.logs() != FXP::MathEvents{} ? 1 : 0;
            expectSame(FXP::detail::ValueAccess::withLowLimb(ot, word), exact, shortControl, exactControl, what);
        } else {
            ASSERT_EQ(shortControl.logs(), FXP::MathEvents{}) << what;
        }
        MathControl publicControl(target, mode);
        // The right operand is zero in a good share of the draws, so this also holds the public
        // division to the exact path's result and events for a zero divisor.
        expectSame(l.divideBy(ot, r, publicControl), exact, publicControl, exactControl, what + " (public)");

        const std::string cast = describe(l) + " cast to " + ot.toString() + " mode " + std::to_string(mode.code());
        MathControl shortCast(target, mode);
        MathControl exactCast(target, mode);
        const DataValue exactValue = FXP::detail::exactConvert(l, ot, mode, &exactCast);
        if (FXP::detail::narrowConvert(l, ot, mode, &shortCast, word)) {
            ++casts;
            expectSame(FXP::detail::ValueAccess::withLowLimb(ot, word), exactValue, shortCast, exactCast, cast);
        } else {
            ASSERT_EQ(shortCast.logs(), FXP::MathEvents{}) << cast;
        }
        MathControl publicCast(target, mode);
        expectSame(l.convert(ot, publicCast), exactValue, publicCast, exactCast, cast + " (public)");
        // The mode-only overload logs nowhere, so publicCast is given for both sides and only the
        // value is checked.
        expectSame(l.convert(ot, mode), FXP::detail::exactConvert(l, ot, mode, nullptr), publicCast, publicCast,
                   cast + " (public, no control)");
        if (HasFatalFailure()) {
            return;
        }
    }
    EXPECT_GT(quotients, 15000);
    EXPECT_GT(casts, 15000);
    EXPECT_GT(saturatedOrWrapped, 1000);
}

// Every rounding mode on every remainder near a tie: stored integers -9..9 of an s8 with 0..3 fraction
// bits, products by small integers, casts and quotients into fewer fraction bits, on the short path and
// the exact one; and the scalings at the 62-bit bound, where the short path must still take the case
// or hand it on.
TEST(FxpHostPath, NarrowRoundingOfTiesAndTheScalingBound) {
    const fxpModeRounding_tag roundings[] = {FXP_ROUND_ZERO,  FXP_ROUND_NEAR,     FXP_ROUND_CEIL, FXP_ROUND_FLOOR,
                                             FXP_ROUND_SIMPLEST, FXP_ROUND_NEAR_QZ, FXP_ROUND_CONV};
    for (const fxpModeRounding_tag rounding : roundings) {
        // Overflow plays no part here: the largest result is 4.5 * 3 = 13.5, well inside eight
        // signed bits, so a difference can come only from rounding.
        const MathMode mode(rounding, FXP_OVERFLOW_WRAP);
        for (int fraction = 1; fraction <= 3; ++fraction) {
            const DataType from = DataType::fixptT(true, 8, -fraction);
            const DataType to = DataType::fixptT(true, 8, 0);
            // The range covers ties of both signs. With one fraction bit q = 5 is 2.5, and with
            // three q = -4 is -0.5. The product adds others: 2/4 * 3 = 1.5. So does the quotient:
            // 4/2 / -4 = -0.5.
            for (int q = -9; q <= 9; ++q) {
                const DataValue v = DataValue::fromStoredInteger(from, q);
                const std::string what = describe(v) + " mode " + std::to_string(mode.code());
                std::uint64_t word = 0;
                // Serves as the control for both sides of the three comparisons below, while the
                // exact calls get none, so only type and bits are compared.
                MathControl none(FXP::TargetProperties(), mode);
                ASSERT_TRUE(FXP::detail::narrowConvert(v, to, mode, &none, word)) << what;
                expectSame(FXP::detail::ValueAccess::withLowLimb(to, word),
                           FXP::detail::exactConvert(v, to, mode, nullptr), none, none, what + " cast");
                const DataValue three = DataValue::fromStoredInteger(DataType::signedT(8), 3);
                ASSERT_TRUE(FXP::detail::narrowArith(ArithOp::Mul, v, three, to, mode, &none, word)) << what;
                expectSame(FXP::detail::ValueAccess::withLowLimb(to, word),
                           FXP::detail::exactBinary(ArithOp::Mul, v, three, to, mode, nullptr), none, none,
                           what + " * 3");
                const DataValue four = DataValue::fromStoredInteger(DataType::signedT(8), -4);
                ASSERT_TRUE(FXP::detail::narrowArith(ArithOp::Div, v, four, to, mode, &none, word)) << what;
                expectSame(FXP::detail::ValueAccess::withLowLimb(to, word),
                           FXP::detail::exactBinary(ArithOp::Div, v, four, to, mode, nullptr), none, none,
                           what + " / -4");
            }
        }
    }
    struct Row {
        const char* what;
        bool isSigned;
        int width, fromExponent, toExponent;
        bool taken; // by the short cast
    };
    // The rows fit one rule: scaling down may drop at most 62 bits, and scaling up may leave at
    // most 62 bits besides the sign. s62 has 61 such bits, so up 1 gives 62 and is taken; u62 up 1
    // gives 63 and is not. Likewise s2 has one, so up 61 passes and up 62 does not. The s63 row is
    // declined for its width alone.
    const Row rows[] = {
        {"s62 down 62", true, 62, 0, 62, true},       {"s62 down 63", true, 62, 0, 63, false},
        {"u61 up 1", false, 61, 1, 0, true},          {"u62 up 1", false, 62, 1, 0, false},
        {"s62 up 1", true, 62, 1, 0, true},           {"s2 up 61", true, 2, 61, 0, true},
        {"s2 up 62", true, 2, 62, 0, false},          {"u1 up 61", false, 1, 61, 0, true},
        {"s63 same scale", true, 63, 0, 0, false},
    };
    for (const Row& row : rows) {
        const DataType from = DataType::fixptT(row.isSigned, row.width, row.fromExponent);
        // The target is signed and at least 62 bits wide, so the upscaled extremes can overflow
        // it. The u61 maximum times two is 2^62 - 2, above the s62 maximum of 2^61 - 1, which
        // brings the saturation and wrap events into the comparison.
        const DataType to = DataType::fixptT(true, std::max(row.width, 62), row.toExponent);
        for (const MathMode mode : {MathMode::nearSaturate(), MathMode(FXP_ROUND_CONV, FXP_OVERFLOW_WRAP)}) {
            // Zero is included because acceptance must follow from the types alone: a declined row
            // has to decline zero too, though zero would fit at any scale.
            const DataValue extremes[] = {DataValue::finiteMin(from), DataValue::finiteMax(from),
                                          DataValue::zero(from)};
            for (const DataValue& v : extremes) {
                MathControl shortControl(FXP::TargetProperties(), mode);
                MathControl exactControl(FXP::TargetProperties(), mode);
                std::uint64_t word = 0;
                const std::string what = std::string(row.what) + ": " + describe(v);
                ASSERT_EQ(FXP::detail::narrowConvert(v, to, mode, &shortControl, word), row.taken)
                    << what;
                const DataValue exact = FXP::detail::exactConvert(v, to, mode, &exactControl);
                if (row.taken) {
                    expectSame(FXP::detail::ValueAccess::withLowLimb(to, word), exact, shortControl, exactControl, what);
                }
                MathControl publicControl(FXP::TargetProperties(), mode);
                expectSame(v.convert(to, publicControl), exact, publicControl, exactControl, what + " (public)");
            }
        }
    }
}

// The short order of two binary points scales the one with the larger exponent; past 64 bits of
// scaling the sign of a nonzero value decides, and a zero still compares by the other's sign.
TEST(FxpHostPath, NarrowOrderAcrossDistantExponents) {
    struct Row {
        int leftExponent, rightExponent;
        std::int64_t left, right;
    };
    // Gaps of 64 and more matter because shifting a 64-bit word that far is undefined. In the
    // first row 1 * 2^70 beats 2^61 - 1 by sign alone, while a left zero against 5 or -5 must be
    // ordered by the right side. Small gaps are here too: 16 * 2^-2 and 2 * 2^1 are both 4 and
    // compare equal.
    const Row rows[] = {
        {70, 0, 1, (std::int64_t(1) << 61) - 1}, {70, 0, -1, -(std::int64_t(1) << 61)},
        {70, 0, 0, 5},   {70, 0, 0, -5},  {159, 0, 0, 3}, {0, 159, -4, 0}, {-159, 0, 2, -1},  {0, 70, 3, 1},   {0, 70, 3, -1},  {0, 70, -3, 0},
        {64, 0, 1, (std::int64_t(1) << 61) - 1}, {65, 0, -1, 7}, {-64, 0, std::int64_t(1) << 60, 1},
        {-65, 0, std::int64_t(1) << 60, 1}, {-70, -6, 5, 0}, {3, 3, -2, -2}, {-2, 1, 16, 2},
        {70, 0, (std::int64_t(1) << 61) - 1, -1}, {0, -70, (std::int64_t(1) << 61) - 1, 1},
        {-70, 0, 1, (std::int64_t(1) << 61) - 1}, {0, 70, -1, -(std::int64_t(1) << 61)},
    };
    for (const Row& row : rows) {
        // The table's limits are those of 62 signed bits, -2^61 to 2^61 - 1, so wider row values
        // would not fit this type.
        const DataValue l = DataValue::fromStoredInteger(DataType::fixptT(true, 62, row.leftExponent), row.left);
        const DataValue r = DataValue::fromStoredInteger(DataType::fixptT(true, 62, row.rightExponent), row.right);
        int order = 2;
        // Unlike arithmetic and casts, the short order has to answer at these widths however far
        // apart the exponents are.
        ASSERT_TRUE(FXP::detail::narrowCompare(l, r, order)) << describe(l) << " <=> " << describe(r);
        EXPECT_EQ(order, FXP::detail::exactCompare(l, r)) << describe(l) << " <=> " << describe(r);
    }
}

// Cases at the edges of the host path, one of each kind of event.
TEST(FxpHostPath, EdgesAndEvents) {
    struct Row {
        const char* what;
        DataType left, right, out;
        std::int64_t l, r;
        ArithOp op;
        MathMode mode;
        // Kept as text because the saturated unsigned result, 2^64 - 1, does not fit the signed
        // integers used for the operands.
        std::string expected; // stored integer of the result
        FXP::MathEvents events;
    } rows[] = {
        {"wrap of s64", DataType::signedT(64), DataType::signedT(64), DataType::signedT(64),
         std::numeric_limits<std::int64_t>::max(), 1, ArithOp::Add, MathMode::floorWrap(),
         "-9223372036854775808", {1, 0, 0}},
        {"saturation of u64", DataType::unsignedT(64), DataType::unsignedT(64), DataType::unsignedT(64), -1, 2,
         ArithOp::Mul, MathMode::floorSaturate(), "18446744073709551615", {0, 1, 0}},
        {"u1 with bias 0.5 toward zero", DataType::unsignedT(1), DataType::unsignedT(1),
         DataType::fixptT(true, 4, 1.0, 0, 0.5), 0, 0, ArithOp::Add, MathMode(FXP_ROUND_ZERO, FXP_OVERFLOW_WRAP),
         "0", {}},
        {"u1 with bias 0.5 floor", DataType::unsignedT(1), DataType::unsignedT(1),
         DataType::fixptT(true, 4, 1.0, 0, 0.5), 0, 0, ArithOp::Add, MathMode::floorWrap(), "-1", {}},
        {"tie to even", DataType::signedT(8), DataType::signedT(8), DataType::signedT(8), 5, 2, ArithOp::Div,
         MathMode(FXP_ROUND_CONV, FXP_OVERFLOW_WRAP), "2", {}},
        {"slope 1.5 product", DataType::fixptT(true, 8, 1.5, 0, 0.0), DataType::signedT(8),
         DataType::fixptT(true, 16, 0.75, 0, 0.0), 3, -3, ArithOp::Mul, MathMode::nearSaturate(), "-18", {}},
    };
    // The biased rows store (0 - 0.5) / 1 = -0.5, which becomes 0 toward zero and -1 by floor. The
    // tie is 5 / 2 = 2.5, rounded to the even 2. In the last row 3 * 1.5 * -3 = -13.5, and
    // dividing by the result slope 0.75 gives exactly -18.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        MathControl control(FXP::TargetProperties(), r.mode);
        DataValue out;
        // The signed operands are handed over as raw bits, so -1 in the unsigned 64-bit row stands
        // for 2^64 - 1. Reading a signed integer through its unsigned counterpart is allowed by
        // the aliasing rules.
        const DataValue l = DataValue::fromStoredBits(r.left, reinterpret_cast<const std::uint64_t*>(&r.l), 1);
        const DataValue rv = DataValue::fromStoredBits(r.right, reinterpret_cast<const std::uint64_t*>(&r.r), 1);
        ASSERT_TRUE(FXP::detail::hostBinary(r.op, l, rv, r.out, r.mode, &control, out));
        EXPECT_EQ(out.storedIntegerString(), r.expected);
        EXPECT_EQ(control.logs(), r.events);
    }
    // What the host path leaves to the exact one.
    DataValue out;
    const DataValue one = DataValue::fromStoredInteger(DataType::signedT(8), 1);
    const DataValue zero = DataValue::fromStoredInteger(DataType::signedT(8), 0);
    EXPECT_FALSE(FXP::detail::hostBinary(ArithOp::Div, one, zero, DataType::signedT(8), MathMode(), nullptr, out));
    // A 65-bit stored integer no longer fits one 64-bit word.
    EXPECT_FALSE(FXP::detail::hostBinary(ArithOp::Add, one, one, DataType::signedT(65), MathMode(), nullptr, out));
    EXPECT_FALSE(FXP::detail::hostBinary(ArithOp::Add, one, one, DataType::booleanT(), MathMode(), nullptr, out));
    EXPECT_FALSE(FXP::detail::hostBinary(ArithOp::Add, one, DataValue::fromDouble(DataType::doubleT(), 1.0, MathMode()),
                                         DataType::signedT(8), MathMode(), nullptr, out));
    // Bringing exponents 0 and -300 to one scale would take a shift of 300 bits.
    EXPECT_FALSE(FXP::detail::hostBinary(ArithOp::Add, one, DataValue::fromStoredInteger(DataType::fixptT(true, 8, -300), 1),
                                         DataType::signedT(8), MathMode(), nullptr, out));
}

} // namespace
