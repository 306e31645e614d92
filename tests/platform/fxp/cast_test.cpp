// Casts between fixed-point types, to and from double and single, and the compact byte form.

#include "reference.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <new>

using namespace fxptest;
using FXP::DataType;
using FXP::DataValue;
using FXP::MathControl;
using FXP::MathMode;

// The expected array must follow the order of kAllRoundings, because the two are paired by index
// k. The fifth mode has no column of its own: it is expected to match floor, so r.fFloor appears
// twice.
TEST(FxpCast, DoubleToInt8UnderEveryRounding) {
    struct Row {
        double fIn;
        int fZero, fNear, fCeil, fFloor, fRound, fConv;
    };
    // Ties are what separate the three nearest modes. For -2.5, fNear goes up to -2, fRound goes
    // away from zero to -3 and fConv goes to the even -2; for 2.5 they give 3, 3 and 2. The last
    // three rows are not ties, so there the three agree: -2.25 gives -2 in each.
    const Row rows[] = {
        {-2.5, -2, -2, -2, -3, -3, -2},  {-1.5, -1, -1, -1, -2, -2, -2}, {-0.5, 0, 0, 0, -1, -1, 0},
        {0.5, 0, 1, 1, 0, 1, 0},         {1.5, 1, 2, 2, 1, 2, 2},        {2.5, 2, 3, 3, 2, 3, 2},
        {-2.25, -2, -2, -2, -3, -2, -2}, {2.75, 2, 3, 3, 2, 3, 3},       {-2.75, -2, -3, -2, -3, -3, -3},
    };
    const DataType i8 = DataType::signedT(8);
    for (const Row& r : rows) {
        const int expected[] = {r.fZero, r.fNear, r.fCeil, r.fFloor, r.fFloor, r.fRound, r.fConv};
        for (int k = 0; k < 7; ++k) {
            // Wrapping has no effect on the results, since each row rounds to a number well inside
            // -128..127. Only the rounding is under test.
            const MathMode m(kAllRoundings[k], FXP_OVERFLOW_WRAP);
            EXPECT_EQ(DataValue::fromDouble(i8, r.fIn, m).storedIntegerString(), std::to_string(expected[k]))
                << r.fIn << " rounding " << kAllRoundings[k];
        }
    }
}

// One control and one logger serve the whole test, so the counters accumulate and the order of the
// checks matters.
TEST(FxpCast, DoubleOutOfRangeSaturatesOrWraps) {
    const DataType u8 = DataType::unsignedT(8);
    CountingLogger logger;
    MathControl control(FXP::TargetProperties(), MathMode::nearSaturate(), &logger);
    EXPECT_EQ(DataValue::fromDouble(u8, 300.0, control).storedIntegerString(), "255");
    EXPECT_EQ(logger.fSaturations, 1);
    // Changing the mode on the live control must affect later conversions while the logger stays
    // attached. 300 now keeps its low eight bits, 300 - 256 = 44, and -1 becomes -1 + 256 = 255.
    control.setMathMode(MathMode::floorWrap());
    EXPECT_EQ(DataValue::fromDouble(u8, 300.0, control).storedIntegerString(), "44");
    EXPECT_EQ(DataValue::fromDouble(u8, -1.0, control).storedIntegerString(), "255");
    // Two means the wrapped 300 and the wrapped -1. The earlier saturated 300 must not be counted
    // here as well, or the total would be 3. Infinity and NaN come after this check, so what they
    // log does not enter it.
    EXPECT_EQ(logger.fOverflows, 2);
    // Infinities take the end of the range in both modes; NaN gives zero.
    EXPECT_EQ(DataValue::fromDouble(u8, -HUGE_VAL, control).storedIntegerString(), "0");
    EXPECT_EQ(DataValue::fromDouble(u8, std::nan(""), control).storedIntegerString(), "0");
}

// Each conversion is compared with a reference worked out in big integers: scale the stored value
// exactly, round it once under the mode, then fit it into the target word. The stored result and
// the logged events must both agree with it.
TEST(FxpCast, BetweenAnyTwoBinaryPointTypesAtTheEdges) {
    const int exponents[] = {-3, 0, 2};
    // The targets include one bit, a byte, one bit more than 32 and 64, and a full 128 bits, so
    // results land on both sides of the usual machine word sizes.
    const int targetWordLengths[] = {1, 8, 33, 65, 128};
    int checked = 0;
    for (int w : kEdgeWordLengths) {
        for (bool s : {true, false}) {
            for (int e : exponents) {
                const DataType from = DataType::fixptT(s, w, e);
                for (int w2 : targetWordLengths) {
                    for (bool s2 : {true, false}) {
                        for (int e2 : exponents) {
                            const DataType to = DataType::fixptT(s2, w2, e2);
                            for (fxpModeRounding_tag rnd : kAllRoundings) {
                                for (bool sat : {false, true}) {
                                    // The control is shared by the stored values of one type pair
                                    // and mode, so its counts keep growing through the loop below.
                                    // That is why the checks compare differences and not totals.
                                    MathControl control(
                                        FXP::TargetProperties(),
                                        MathMode(rnd, sat ? FXP_OVERFLOW_SATURATE : FXP_OVERFLOW_WRAP));
                                    for (const BigInt& q : edgeStoredValues(w, s)) {
                                        // ideal = q * 2^(e - e2)
                                        const BigInt num = e >= e2 ? BigInt(q << (e - e2)) : q;
                                        // The power of two goes into the numerator or the
                                        // denominator, whichever keeps both whole. From exponent
                                        // -3 to 0, q = 13 becomes 13/8 = 1.625, which floor takes
                                        // to 1 and ceiling to 2. From 2 to -3 it becomes 13 * 32
                                        // over 1, and nothing is left to round.
                                        const BigInt den = e >= e2 ? BigInt(1) : twoTo(e2 - e);
                                        // Rounding must come before fitting, because rounding up
                                        // can itself push a value past the end of the target
                                        // range.
                                        const Fitted f = fitInto(roundQuotient(num, den, rnd), w2, s2, sat);
                                        // The plain auto takes a copy of the counts. A reference
                                        // could follow the control as it logs, and the differences
                                        // below would then be zero.
                                        const auto before = control.logs();
                                        const DataValue v = makeStored(from, q).convert(to, control);
                                        ASSERT_EQ(storedOf(v), f.fStored)
                                            << from.toString() << " -> " << to.toString() << " q=" << q
                                            << " rnd=" << rnd << " sat=" << sat;
                                        // The exact difference is tested, so a conversion that
                                        // reports the same event twice fails just as one that
                                        // reports nothing does. The two counters are checked
                                        // apart, which also catches an event logged under the
                                        // wrong kind.
                                        ASSERT_EQ(control.logs().fOverflows - before.fOverflows,
                                                  f.fOverflowed ? 1u : 0u);
                                        ASSERT_EQ(control.logs().fSaturations - before.fSaturations,
                                                  f.fSaturated ? 1u : 0u);
                                        // A cast without a control computes the same, silently.
                                        ASSERT_EQ(
                                            storedOf(makeStored(from, q).convert(to, control.mathMode())),
                                            f.fStored);
                                        ++checked;
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
    // Guards against the loops running empty, in which case the assertions would pass without
    // testing anything. With seven source word lengths and seven roundings there are 17,640
    // combinations before the loop over q, so the bound asks for about three stored values in
    // each.
    EXPECT_GT(checked, 50000);
}

TEST(FxpCast, WideningAndBackRoundTrips) {
    for (int w : kEdgeWordLengths) {
        for (bool s : {true, false}) {
            const DataType narrow = DataType::fixptT(s, w, -2);
            // Going from exponent -2 to -4 multiplies the stored integer by 4, which takes two
            // bits, and an unsigned source needs one more for the sign. Four extra bits cover
            // both: the unsigned 8-bit 255 becomes 1020, and a signed 12-bit word reaches 2047.
            const DataType wide = DataType::fixptT(true, w + 4, -4);
            for (const BigInt& q : edgeStoredValues(w, s)) {
                const DataValue v = makeStored(narrow, q);
                // Floor and wrap would expose a loss: if the wide type were too short or too
                // coarse, the value would change and the equality below would fail.
                const DataValue there = v.convert(wide, MathMode::floorWrap());
                EXPECT_TRUE(there.isEqual(v));
                // The two bits added on the way out are zeros, so flooring them away on the way
                // back is exact.
                EXPECT_EQ(storedOf(there.convert(narrow, MathMode::floorWrap())), q);
            }
        }
    }
}

TEST(FxpCast, DoubleRoundTripAndNearestDouble) {
    for (int w : kEdgeWordLengths) {
        for (bool s : {true, false}) {
            const DataType t = DataType::intT(s, w);
            for (const BigInt& q : edgeStoredValues(w, s)) {
                const DataValue v = makeStored(t, q);
                const double d = v.toDouble();
                // Reference: the nearest double to q, ties to even, by long double-free reasoning:
                // the value is exact when it has at most 53 significant bits.
                const BigInt mag = q < 0 ? BigInt(-q) : q;
                // Zero is tested first because it has no highest or lowest set bit. The span
                // between the two bits decides exactness, not the size of the number: 2^60 has a
                // span of 0 and is exact, while 2^53 + 1 has a span of 53, needs 54 bits and is
                // not.
                if (mag == 0 || msb(mag) - lsb(mag) < 53) {
                    EXPECT_EQ(BigInt(d), q) << w;
                    // Feeding the double back into the same type closes the loop. Since d equals q
                    // exactly, neither the floor nor the wrap has anything to do.
                    EXPECT_EQ(storedOf(DataValue::fromDouble(t, d, MathMode::floorWrap())), q);
                    EXPECT_EQ(v.fitsInDouble(), FXP::Bool3::True);
                } else {
                    // For values with more than 53 significant bits, fitsInDouble must give a
                    // definite False and not Unknown, since the value itself is at hand.
                    EXPECT_EQ(v.fitsInDouble(), FXP::Bool3::False);
                    // 2^k - 1 for k > 53 rounds up to 2^k.
                    if (q == highest(w, s)) {
                        // A signed word spends one bit on the sign, so its maximum has w - 1 ones.
                        // For signed 64 bits, 2^63 - 1 must come out as 2^63.
                        EXPECT_EQ(d, std::ldexp(1.0, s ? w - 1 : w)) << w;
                    }
                }
            }
        }
    }
    // 0.1 kept exactly as a double value and recovered through a 64-bit fraction type.
    const DataType frac = DataType::fixptT(false, 64, -64);
    // The last mantissa bit of the double nearest 0.1 is worth 2^-56, well above this type's
    // quantum of 2^-64. The stored integer therefore holds the double in full, and floor drops
    // nothing.
    const DataValue tenth = DataValue::fromDouble(frac, 0.1, MathMode::floorWrap());
    EXPECT_EQ(tenth.toDouble(), 0.1);
}

TEST(FxpCast, SingleRoundsOnceFromTheExactValue) {
    const DataType f = DataType::singleT();
    // 1 + 2^-24 + 2^-60: through a double it would tie and round to 1; the single nearest is 1 + 2^-23.
    const DataType t = DataType::fixptT(false, 64, -62);
    // With exponent -62 the three terms stand for 1, 2^-24 and 2^-60. Doubles just above 1 are
    // 2^-52 apart, so a detour through double would lose the last term, the one that breaks the
    // tie.
    const BigInt q = twoTo(62) + twoTo(38) + twoTo(2);
    const DataValue v = makeStored(t, q);
    EXPECT_EQ(v.convert(f, MathMode::nearSaturate()).toDouble(), 1.0 + std::ldexp(1.0, -23));
    EXPECT_EQ(DataValue::fromDouble(f, 0.1, MathMode::nearSaturate()).toDouble(), static_cast<double>(0.1f));
    // Saturation does not clamp a floating target: 1e39 is beyond the largest single, about
    // 3.4e38, and becomes infinity.
    EXPECT_TRUE(DataValue::fromDouble(f, 1e39, MathMode::nearSaturate()).isInf());
    // The smallest positive single is 2^-149, about 1.4e-45. 1e-46 is less than half of it and
    // rounds to zero, while 1.5e-45 on the next line rounds to that smallest value.
    EXPECT_EQ(DataValue::fromDouble(f, 1e-46, MathMode::nearSaturate()).toDouble(), 0.0);
    EXPECT_EQ(DataValue::fromDouble(f, 1.5e-45, MathMode::nearSaturate()).toDouble(),
              static_cast<double>(std::ldexp(1.0f, -149)));
}

// A boolean target asks whether the value differs from zero; it does not round. Under floor an
// integer type would turn 0.25 into 0, but here it must give 1.
TEST(FxpCast, ToBooleanIsNonZero) {
    const DataType b = DataType::booleanT();
    const MathMode m = MathMode::floorWrap();
    EXPECT_EQ(DataValue::fromDouble(b, 0.25, m).storedIntegerString(), "1");
    EXPECT_EQ(DataValue::fromDouble(b, -3.0, m).storedIntegerString(), "1");
    EXPECT_EQ(DataValue::fromDouble(b, 0.0, m).storedIntegerString(), "0");
    EXPECT_EQ(DataValue::fromStoredInteger(b, 1).convert(DataType::signedT(8), m).storedIntegerString(), "1");
}

// Rescaling keeps the bits and changes what they mean, the reverse of convert, which keeps the
// value and changes the bits. Stored -77 is -4.8125 in type a and 1.5 * 4 * -77 - 1 = -463 in type
// b.
TEST(FxpCast, RescaleKeepsTheStoredInteger) {
    const DataType a = DataType::fixptT(true, 16, -4);
    const DataType b = DataType::fixptT(true, 16, 1.5, 2, -1.0);
    const DataValue v = DataValue::fromStoredInteger(a, -77);
    EXPECT_EQ(v.rescale(b).storedIntegerString(), "-77");
    EXPECT_DOUBLE_EQ(v.rescale(b).toDouble(), 1.5 * 4 * -77 - 1.0);
    // The nominal scaling keeps the word length and sign but drops slope and bias, so the real
    // value equals the stored integer.
    EXPECT_EQ(v.nominallyScaledValue().dataType(), DataType::signedT(16));
    EXPECT_EQ(v.nominallyScaledValue().toDouble(), -77.0);
    // Into a narrower word the bits wrap.
    EXPECT_EQ(DataValue::fromStoredInteger(a, 300).rescale(DataType::unsignedT(8)).storedIntegerString(),
              "44");
    // Rescaling needs a stored integer on both sides, so a floating type is refused as target here
    // and as source on the next line.
    EXPECT_THROW(v.rescale(DataType::doubleT()), FXP::Exception);
    EXPECT_THROW(DataValue::fromDouble(DataType::doubleT(), 1.0, MathMode()).rescale(a), FXP::Exception);
}

TEST(FxpCompact, SizesAndExactRoundTripAtEveryWordLength) {
    // Indexed in step with kEdgeWordLengths: a new word length there needs its container size here
    // and a new loop bound.
    const std::size_t sizes[] = {1, 1, 4, 8, 8, 16, 16}; // for kEdgeWordLengths
    for (int i = 0; i < 7; ++i) {
        const int w = kEdgeWordLengths[i];
        for (bool s : {true, false}) {
            const DataType t = DataType::fixptT(s, w, -1);
            ASSERT_EQ(DataValue::sizeofCompact(t), sizes[i]) << w;
            for (const BigInt& q : edgeStoredValues(w, s)) {
                // The eight bytes beyond the longest word leave room for the byte checked after
                // the container, even for the largest size.
                unsigned char bytes[FXP::kMaxWordLength / 8 + 8];
                std::memset(bytes, 0xa5, sizeof bytes);
                // The whole buffer is offered, yet the returned count must be the container size.
                // So the size follows from the type and not from the space available.
                ASSERT_EQ(makeStored(t, q).toCompact(bytes, sizeof bytes), sizes[i]);
                EXPECT_EQ(bytes[sizes[i]], 0xa5) << "wrote past the container";
                EXPECT_EQ(storedOf(DataValue::fromCompact(t, bytes)), q) << w;
            }
        }
    }
    EXPECT_EQ(DataValue::sizeofCompact(DataType::booleanT()), 1u);
    EXPECT_EQ(DataValue::sizeofCompact(DataType::doubleT()), 8u);
    EXPECT_EQ(DataValue::sizeofCompact(DataType::singleT()), 4u);
    // A scaled double is kept as a double, so it takes 8 bytes whatever its nominal word length,
    // 16 here.
    EXPECT_EQ(DataValue::sizeofCompact(DataType::scaledDoubleT(true, 16, -2, 1.0, 0.0)), 8u);
    // 200 bits need 25 bytes, and the container is rounded up to 32, the next power of two.
    EXPECT_EQ(DataValue::sizeofCompact(DataType::signedT(200)), 32u);
}

TEST(FxpCompact, LayoutIsLittleEndianSignExtended) {
    const DataType t = DataType::signedT(33);
    unsigned char bytes[8];
    DataValue::fromStoredInteger(t, -2).toCompact(bytes, 8);
    const unsigned char expected[8] = {0xfe, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    EXPECT_EQ(std::memcmp(bytes, expected, 8), 0);
    // Bits above the word length do not count when reading.
    const unsigned char dirty[8] = {0x05, 0, 0, 0, 0xfe, 0xff, 0, 0x80};
    // The sign bit of a 33-bit word is bit 0 of the fifth byte. That byte is 0xfe, whose bit 0 is
    // clear, so the value is +5 although the bits above it are set.
    EXPECT_EQ(DataValue::fromCompact(t, dirty).storedIntegerString(), "5");
    // A smaller buffer gets the low bytes only.
    unsigned char two[2] = {0, 0};
    // The return value is the number of bytes written, 2, not the 8 of the full container.
    EXPECT_EQ(DataValue::fromStoredInteger(t, 0x1234).toCompact(two, 2), 2u);
    EXPECT_EQ(two[0], 0x34);
    EXPECT_EQ(two[1], 0x12);
    // Floating values are their IEEE bytes.
    double d = 0;
    DataValue::fromDouble(DataType::doubleT(), -0.375, MathMode()).toCompact(&d, 8);
    EXPECT_EQ(d, -0.375);
    float f = 0;
    DataValue::fromDouble(DataType::singleT(), 0.1, MathMode()).toCompact(&f, 4);
    EXPECT_EQ(f, 0.1f);
    EXPECT_EQ(DataValue::fromCompact(DataType::singleT(), &f).toDouble(), static_cast<double>(0.1f));
    const DataType sd = DataType::scaledDoubleT(true, 16, -2, 1.0, 0.0);
    // The bytes of a scaled double hold the stored number and not the real value: -9 is written as
    // -9.0, although with exponent -2 it stands for -2.25.
    DataValue::fromStoredInteger(sd, -9).toCompact(&d, 8);
    EXPECT_EQ(d, -9.0);
    EXPECT_EQ(DataValue::fromCompact(sd, &d).storedIntegerString(), "-9");
}

namespace {

// The limbs of the low aBits bits of aStored.
std::array<std::uint64_t, FXP::kMaxLimbs> patternLimbs(const BigInt& aStored, int aBits) {
    // The remainder takes the sign of the dividend, so a negative input needs one more modulus to
    // become its two's complement pattern. For -2 in 8 bits: -2 % 256 is -2, and adding 256 gives
    // 254, or 0xfe.
    BigInt p = aStored % twoTo(aBits);
    if (p < 0) {
        p += twoTo(aBits);
    }
    std::array<std::uint64_t, FXP::kMaxLimbs> limbs{};
    // Limbs are filled from the lowest up. The loop runs over the full array, so limbs above the
    // word length end up zero, which is the form the test expects.
    for (auto& limb : limbs) {
        limb = static_cast<std::uint64_t>(p & BigInt(~std::uint64_t(0)));
        p >>= 64;
    }
    return limbs;
}

} // namespace

// A value's raw form is the low word-length bits of its stored integer and zeros above, whichever
// operation made it: the short and exact paths, casts, reading bytes, the constructors of limits. Values
// are made over memory full of other bits, which must not show through.
TEST(FxpValueStorage, FatValIsTheLowBitsWhateverMadeTheValue) {
    const MathMode wrap = MathMode::floorWrap();
    // 62 to 65 straddle the edge of one 64-bit limb, where a switch between a short and a long
    // path would show. 130 and 200 bits take three and four limbs.
    for (const int w : {1, 8, 33, 62, 63, 64, 65, 130, 200}) {
        for (const bool s : {true, false}) {
            const DataType t = DataType::fixptT(s, w, -2);
            const DataType wider = DataType::fixptT(true, w + 8, -2);
            const BigInt lo = lowest(w, s);
            const BigInt hi = highest(w, s);
            // The lambdas capture the types and limits of this iteration by reference, so they
            // must run before the iteration ends, as they do in the loop below.
            struct Made {
                const char* how;
                std::function<DataValue()> make;
                BigInt stored;
            };
            // The product's result type has exponent -4, the sum of the operands' exponents of -2.
            // Multiplying by stored 1 therefore leaves the stored integer at hi, with no rounding
            // or overflow.
            const std::vector<Made> cases = {
                {"zero", [&] { return DataValue::zero(t); }, 0},
                {"minimum", [&] { return DataValue::finiteMin(t); }, lo},
                {"maximum", [&] { return DataValue::finiteMax(t); }, hi},
                {"sum that wraps", [&] { return makeStored(t, hi).add(t, makeStored(t, BigInt(1)), wrap); }, lo},
                {"difference", [&] { return makeStored(t, lo).minus(t, makeStored(t, lo), wrap); }, 0},
                {"product", [&] { return makeStored(t, hi).multiplyBy(DataType::fixptT(s, w, -4), makeStored(t, BigInt(1)), wrap); }, hi},
                {"cast down", [&] { return makeStored(wider, BigInt(lo)).convert(t, wrap); }, lo},
                {"negation", [&] { return makeStored(t, BigInt(s ? -1 : 0)).uminus(t, wrap); },
                 BigInt(s ? (w == 1 ? -1 : 1) : 0)}, // -(-1) wraps in one bit
                {"bytes", [&] {
                     unsigned char bytes[FXP::kMaxWordLength / 8 + 8];
                     makeStored(t, lo).toCompact(bytes, sizeof bytes);
                     return DataValue::fromCompact(t, bytes);
                 }, lo},
            };
            for (const Made& c : cases) {
                alignas(DataValue) unsigned char place[sizeof(DataValue)];
                // The pattern must be in place before the value is constructed over it. A
                // constructor that left upper limbs unset would then show 0xa5 bytes instead of
                // zeros.
                std::memset(place, 0xa5, sizeof place);
                const DataValue* v = new (place) DataValue(c.make());
                const std::string what = std::string(c.how) + " in " + t.toString();
                ASSERT_EQ(storedOf(*v), c.stored) << what;
                const FXP::FatVal f = v->getFatVal();
                // The full array is compared, including limbs past the word. Negative values are
                // not sign-extended here, unlike in toCompact: -1 in 33 bits is 0x1ffffffff, so a
                // reader needs fWordLength and fIsSigned to recover the sign.
                EXPECT_EQ(f.fBits, patternLimbs(c.stored, w)) << what;
                EXPECT_EQ(f.fWordLength, w) << what;
                EXPECT_EQ(f.fIsSigned, s) << what;
                // The raw limbs together with the type must be enough to rebuild an equal value.
                EXPECT_EQ(DataValue::fromStoredBits(v->dataType(), f.fBits.data(), FXP::kMaxLimbs).compare(*v), 0) << what;
            }
        }
    }
}
