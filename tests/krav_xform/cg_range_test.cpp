// The interval value: shapes, predicates, printing and every transfer function, one table per group,
// with -0.0, NaN, infinities, integral and uninitialised operands.

#include "krav_xform/analysis/cg_range.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "voxr/base/assert.hpp"
#include "voxr/math/fpbits.hpp"
#include "voxr/math/kernels.hpp"

using CG::Range;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// An integral range. The constructor rounds fractional bounds outward, so I(2.5, 3.5) would be
// int{2, 4} and still enclose what was asked for.
Range I(double aLo, double aHi, bool aNaN = false) {
    return Range(aLo, aHi, aNaN, true);
}
// A range of real values. Whole bounds do not make it integral, so F(0, 0) and I(0, 0) differ
// under equals, and a table must pick the right helper for its expected value.
Range F(double aLo, double aHi, bool aNaN = false) {
    return Range(aLo, aHi, aNaN, false);
}

// Definite answers of the relations and logic functions. Both are integral, as a whole number
// given to the one-argument constructor is; an undecided answer is Range::boolean(), int{0, 1}.
const Range kFalse(0.0);
const Range kTrue(1.0);

// Each argument is evaluated once into a local, and the loop wrapper makes the macro one statement
// after an if. The comparison is equals, so the sign of zero, the NaN flag and the integral flag
// all have to match.
#define EXPECT_RANGE(aExpected, aActual)                                                                     \
    do {                                                                                                     \
        const Range e_ = (aExpected);                                                                        \
        const Range a_ = (aActual);                                                                          \
        EXPECT_TRUE(e_.equals(a_)) << "expected " << e_.toString() << ", got " << a_.toString();             \
    } while (0)

// Every test runs with an assertion recorder, so that a broken invariant shows as a failure here.
class RangeTest : public ::testing::Test {
  protected:
    // Tests that provoke a report open a recorder of their own inside the body. That one has to
    // take the report, since anything left in fRec at the end becomes a failure.
    void TearDown() override {
        for (const auto& r : fRec.reports())
            ADD_FAILURE() << "assertion: " << r.text;
    }
    CG::AssertionRecorder fRec;
};

// ---------------------------------------------------------------------------------- values

TEST_F(RangeTest, ConstructorsNormalise) {
    // Checks construction through the printed text, which shows the bounds, the NaN flag and the
    // integral flag at once.
    struct Case {
        const char* name;
        Range value;
        const char* text;
    };
    // A single value is integral when it is whole, and that includes infinities, -0 and doubles
    // from 2^52 on, which have no fraction bits. Reversed bounds give bottom, or the pure NaN
    // range if the flag is set; -0 orders below +0, so +0 .. -0 is reversed while -0 .. +0 is not.
    // Outward rounding of 2.5 .. 3.5 gives 2 .. 4. A complex value becomes one range over both
    // parts, so 3+4i is int{3, 4}. Numbers print with up to seventeen significant digits, hence
    // 1.0000000000000001e+300.
    const Case cases[] = {
        {"default", Range(), "int{0, 0}"},
        {"NaN", Range(kNaN), "[ Inf, -Inf, NAN]"},
        {"integral 3", Range(3.0), "int{3, 3}"},
        {"2.5", Range(2.5), "[2.5, 2.5]"},
        {"+Inf", Range(kInf), "int{ Inf,  Inf}"},
        {"-Inf", Range(-kInf), "int{-Inf, -Inf}"},
        {"-0", Range(-0.0), "int{-0, -0}"},
        {"-2.5", Range(-2.5), "[-2.5, -2.5]"},
        {"beyond 2^53", Range(1e300), "int{1.0000000000000001e+300, 1.0000000000000001e+300}"},
        {"outward", Range(2.5, 3.5, false, true), "int{2, 4}"},
        {"reversed", Range(3, 2, false, false), "bottom"},
        {"reversed NaN", Range(3, 2, true, false), "[ Inf, -Inf, NAN]"},
        {"+0 .. -0", Range(0.0, -0.0, false, false), "bottom"},
        {"-0 .. +0", Range(-0.0, 0.0, false, false), "[-0, 0]"},
        {"complex 3+4i", Range(CG::creal_T{3, 4}), "int{3, 4}"},
        {"complex 0.5 and NaN", Range(CG::creal_T{0.5, kNaN}), "[0.5, 0.5, NAN]"},
        {"bottom", Range::bottom(), "bottom"},
        {"uninit", Range::uninit(), "uninit"},
        {"nan", Range::nan(), "[ Inf, -Inf, NAN]"},
        {"unknown", Range::unknown(), "unknown"},
        {"unknown integral", I(-kInf, kInf, true), "unknown"},
        {"boolean", Range::boolean(), "int{0, 1}"},
        {"with NaN", F(0.5, 2, true), "[0.5, 2, NAN]"},
        {"integral infinite", I(-kInf, 7), "int{-Inf, 7}"},
        {"precise bound", Range(0.1) + Range(0.2), "[0.30000000000000004, 0.30000000000000004]"},
        {"-0 is whole", Range(-0.0), "int{-0, -0}"},
        {"below 2^52 with a half", Range(4503599627370495.5), "[4503599627370495.5, 4503599627370495.5]"},
        {"2^52", Range(4503599627370496.0), "int{4503599627370496, 4503599627370496}"},
        {"-2^63", Range(-9223372036854775808.0), "int{-9.2233720368547758e+18, -9.2233720368547758e+18}"},
        {"1e300", Range(1e300), "int{1.0000000000000001e+300, 1.0000000000000001e+300}"},
        {"-0.5", Range(-0.5), "[-0.5, -0.5]"},
        {"outward across zero", Range(-0.5, 0.5, false, true), "int{-1, 1}"},
        {"outward near 2^52", Range(4503599627370494.5, 4503599627370495.5, false, true),
         "int{4503599627370494, 4503599627370496}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, c.value.toString()) << c.name;
}

// A NaN bound is reported and then replaced by the infinity on its side, with the NaN flag set.
// Here the lower bound becomes -Inf and 3 stays, so the range still covers whatever the caller may
// have meant.
TEST_F(RangeTest, NaNBoundsAreRefusedThenRepaired) {
    fRec.clear();
    CG::AssertionRecorder rec;
    const Range r(kNaN, 3.0, false, false);
    ASSERT_FALSE(rec.empty());
    EXPECT_EQ("dom_core/analysis/cg_range", rec.reports()[0].file);
    EXPECT_TRUE(rec.contains("!vrell_scalar::IsNaN(aMin) && !vrell_scalar::IsNaN(aMax)"));
    EXPECT_RANGE(F(-kInf, 3, true), r);
}

TEST_F(RangeTest, Predicates) {
    // The expected columns follow the order of the checks in the loop below; a row that swaps two
    // of them would test the wrong predicate.
    struct Case {
        const char* name;
        Range r;
        bool bottom, nan, uninit, unknown, noValue, singleton, finite;
    };
    // Bottom and uninit both hold no value, and both count as finite. The pure NaN range is a
    // singleton, but [5, 5] with the NaN flag is not, because it stands for two possible values.
    // [-0, +0] is no singleton either, as the two zeros are kept apart. A NaN flag or an infinite
    // bound makes a range not finite.
    const Case cases[] = {
        {"bottom", Range::bottom(), true, false, false, false, true, false, true},
        {"uninit", Range::uninit(), false, false, true, false, true, false, true},
        {"nan", Range::nan(), false, true, false, false, false, true, false},
        {"unknown", Range::unknown(), false, false, false, true, false, false, false},
        {"[0,1]", F(0, 1), false, false, false, false, false, false, true},
        {"[0,1] NaN", F(0, 1, true), false, false, false, false, false, false, false},
        {"[0,+Inf]", F(0, kInf), false, false, false, false, false, false, false},
        {"[5,5] NaN", F(5, 5, true), false, false, false, false, false, false, false},
        {"[-0,-0]", F(-0.0, -0.0), false, false, false, false, false, true, true},
        {"[-0,+0]", F(-0.0, 0.0), false, false, false, false, false, false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.bottom, c.r.is_bottom()) << c.name;
        EXPECT_EQ(c.nan, c.r.is_nan()) << c.name;
        EXPECT_EQ(c.uninit, c.r.is_uninit()) << c.name;
        EXPECT_EQ(c.unknown, c.r.is_unknown()) << c.name;
        EXPECT_EQ(c.noValue, c.r.contains_no_value()) << c.name;
        EXPECT_EQ(c.singleton, c.r.is_singleton()) << c.name;
        EXPECT_EQ(c.finite, c.r.is_finite()) << c.name;
    }
    // Compared as bits because a NaN is unequal to itself. is_exactly likewise goes beyond ==: it
    // tells -0 from +0 and lets NaN match NaN.
    EXPECT_EQ(CG::Math::kDoubleNaNBits, CG::Math::bitsOf(Range(kNaN).singleton()));
    EXPECT_TRUE(Range(-0.0).is_exactly(-0.0));
    EXPECT_FALSE(Range(-0.0).is_exactly(0.0));
    EXPECT_TRUE(Range::nan().is_exactly(kNaN));
    EXPECT_TRUE(Range(2.0).is_integral());
    EXPECT_FALSE(Range(2.5).is_integral());
}

// Asking for the single value of [0, 1] breaks a precondition. The value that comes back is
// ignored; the report is what matters.
TEST_F(RangeTest, SingletonOfNonSingletonReports) {
    fRec.clear();
    CG::AssertionRecorder rec;
    (void)F(0, 1).singleton();
    EXPECT_TRUE(rec.contains("is_singleton()"));
}

// Membership of one double. A NaN is found only in the pure NaN range, not in a range that merely
// carries the flag, so unknown answers false for it. The zeros are ordered: +0 lies above [-1,
// -0], and -0 lies below [+0, 1]. An integral range rejects 1.5 even between its bounds, but
// accepts an infinite bound.
TEST_F(RangeTest, ContainsValue) {
    struct Case {
        const char* name;
        Range r;
        double v;
        bool in;
    };
    const Case cases[] = {
        {"unknown NaN", Range::unknown(), kNaN, false},
        {"nan NaN", Range::nan(), kNaN, true},
        {"nan 0", Range::nan(), 0.0, false},
        {"bottom 0", Range::bottom(), 0.0, false},
        {"uninit 0", Range::uninit(), 0.0, false},
        {"[-1,-0] +0", F(-1, -0.0), 0.0, false},
        {"[-1,-0] -0", F(-1, -0.0), -0.0, true},
        {"[+0,1] -0", F(0.0, 1), -0.0, false},
        {"int [0,3] 1.5", I(0, 3), 1.5, false},
        {"int [0,+Inf] Inf", I(0, kInf), kInf, true},
        {"[1,2] NaN flag 1.5", F(1, 2, true), 1.5, true},
        {"[1,2] NaN flag NaN", F(1, 2, true), kNaN, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.in, c.r.contains(c.v)) << c.name;
}

// Inclusion of one range in another. Bottom lies in uninit and uninit lies in the ranges with
// values, but not the other way round. For the rest the outer bounds must enclose the inner ones,
// a NaN flag inside needs one outside, and an integral outer range needs an integral inner one.
// Unlike a NaN passed as a double, the NaN range is contained in unknown.
TEST_F(RangeTest, ContainsRange) {
    struct Case {
        const char* name;
        Range outer, inner;
        bool in;
    };
    const Case cases[] = {
        {"bottom in bottom", Range::bottom(), Range::bottom(), true},
        {"bottom in uninit", Range::uninit(), Range::bottom(), true},
        {"uninit in bottom", Range::bottom(), Range::uninit(), false},
        {"uninit in [0,1]", F(0, 1), Range::uninit(), true},
        {"uninit in nan", Range::nan(), Range::uninit(), true},
        {"[0,1] in uninit", Range::uninit(), F(0, 1), false},
        {"uninit in uninit", Range::uninit(), Range::uninit(), true},
        {"nan in unknown", Range::unknown(), Range::nan(), true},
        {"nan in [0,1]", F(0, 1), Range::nan(), false},
        {"nan in nan", Range::nan(), Range::nan(), true},
        {"[0,1] in nan", Range::nan(), F(0, 1), false},
        {"NaN flag needed", F(0, 5), F(1, 2, true), false},
        {"integral needs integral", I(0, 5), F(1, 2), false},
        {"integral in real", F(0, 5), I(1, 2), true},
        {"-0 lower outside +0", F(0.0, 5), F(-0.0, 5), false},
        {"+0 lower inside -0", F(-0.0, 5), F(0.0, 5), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.in, c.outer.contains(c.inner)) << c.name;
    // The pure NaN range stores reversed infinities as its bounds, and these must not be taken for
    // values it holds.
    EXPECT_TRUE(I(0, kInf).contains_inf());
    EXPECT_FALSE(Range::nan().contains_inf());
}

// equals separates +0 from -0 and integral from real. The precision is the width of the range, 2 -
// 0.5 = 1.5. [Inf, Inf] has width 0, where plain subtraction would give NaN, and the ranges
// without an ordinary interval, NaN and uninit, have width 0 too.
TEST_F(RangeTest, EqualsAndPrecision) {
    EXPECT_FALSE(Range(0.0).equals(Range(-0.0)));
    EXPECT_FALSE(Range(0.0).equals(F(0, 0)));
    EXPECT_TRUE(Range(0.0) == I(0, 0));
    EXPECT_FALSE(Range::bottom() == Range::uninit());
    EXPECT_EQ(0.0, Range::getPrecision(F(kInf, kInf)));
    EXPECT_EQ(kInf, Range::getPrecision(F(-kInf, kInf)));
    EXPECT_EQ(0.0, Range::getPrecision(Range::nan()));
    EXPECT_EQ(0.0, Range::getPrecision(Range::uninit()));
    EXPECT_EQ(1.5, Range::getPrecision(F(0.5, 2)));
}

TEST_F(RangeTest, ToStringIntoBuffer) {
    // int{0, 1} has nine characters, so with the terminator it needs ten bytes and fits in
    // sixteen. The result is the length without the terminator.
    char buf[16];
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(9u, Range::boolean().to_string(buf, sizeof buf));
    EXPECT_STREQ("int{0, 1}", buf);
    fRec.clear();
    CG::AssertionRecorder rec;
    // One byte larger than the size passed below. With nine bytes announced the text does not fit,
    // so it is reported and cut after eight characters, with the terminator at index 8. The return
    // value is still the full length of 9, and the untouched 'x' at index 9 shows that nothing was
    // written past the announced size.
    char small[10];
    std::memset(small, 'x', sizeof small);
    EXPECT_EQ(9u, Range::boolean().to_string(small, 9));
    EXPECT_TRUE(rec.contains("len < dstLen"));
    EXPECT_EQ('\0', small[8]);
    EXPECT_EQ('x', small[9]);
}

// -------------------------------------------------------------------------------- arithmetic

using Bin = Range (*)(const Range&, const Range&);
using Un = Range (*)(const Range&);

// One row for a function of two ranges. The operation is a plain function pointer, so rows for
// different operations can share one table.
struct BinCase {
    const char* name;
    Bin op;
    Range a, b, expected;
};
struct UnCase {
    const char* name;
    Un op;
    Range a, expected;
};

// Runs every row even after a failure and names the row in the message, so one run shows all the
// rows that went wrong. The overload below does the same for functions of one range.
void runTable(const BinCase* aBegin, const BinCase* aEnd) {
    for (const BinCase* c = aBegin; c != aEnd; ++c) {
        const Range got = c->op(c->a, c->b);
        EXPECT_TRUE(c->expected.equals(got))
            << c->name << ": expected " << c->expected.toString() << ", got " << got.toString();
    }
}
void runTable(const UnCase* aBegin, const UnCase* aEnd) {
    for (const UnCase* c = aBegin; c != aEnd; ++c) {
        const Range got = c->op(c->a);
        EXPECT_TRUE(c->expected.equals(got))
            << c->name << ": expected " << c->expected.toString() << ", got " << got.toString();
    }
}

// Results come from the extreme combinations of the bounds. [5, 9] - [1, 2] is [5 - 2, 9 - 1] =
// [3, 8]. [-2, 3] * [-5, 4] has the products 10, -8, -15 and 12, so it is [-15, 12]. [2, 3] to the
// power [0, 2] runs from 2^0 = 1 to 3^2 = 9. hypot of [-3, 3] and 4 starts at 4, since the first
// range contains 0, and ends at 5. [1, 3] scaled by 2^1 to 2^2 is [2, 12].
TEST_F(RangeTest, ArithmeticBinary) {
    // Operands without ordinary values are settled first: bottom wins over uninit, and uninit over
    // NaN. When a rule does not cover the operands, such as a divisor range across zero or a power
    // with a negative or -0 lower base bound, the answer is unknown, which encloses whatever may
    // come out.
    const Range bot = Range::bottom(), un = Range::uninit(), nan = Range::nan(), unk = Range::unknown();
    // The integral flag survives only where the result must be whole: [2, 8] / 2 is real, since 3
    // / 2 is 1.5, but dividing by exactly 1 keeps it. A remainder is bounded by the larger divisor
    // and takes the dividend's side of zero, so [-7, 5] by [2, 3] is [-3, 3]; a possible zero
    // divisor adds NaN. max ignores a NaN operand, so [5, 6] with the flag against [1, 2] can fall
    // back to the second and starts at 1.
    const BinCase cases[] = {
        {"plus Inf+[-Inf,5]", Range::r_plus, F(kInf, kInf), F(-kInf, 5), F(kInf, kInf, true)},
        {"plus ints", Range::r_plus, I(1, 2), I(3, 4), I(4, 6)},
        {"plus mixed", Range::r_plus, I(1, 2), F(3, 4), F(4, 6)},
        {"plus 0.1+0.2", Range::r_plus, Range(0.1), Range(0.2), Range(0.30000000000000004)},
        {"plus bottom first", Range::r_plus, bot, un, bot},
        {"plus uninit", Range::r_plus, un, nan, un},
        {"plus nan", Range::r_plus, nan, I(1, 2), nan},
        {"minus Inf-Inf", Range::r_minus, F(kInf, kInf), F(kInf, kInf), F(kInf, kInf, true)},
        {"minus ints", Range::r_minus, I(5, 9), I(1, 2), I(3, 8)},
        // Finite bounds: a sum past the largest double is an infinity, never a NaN; a NaN beside an
        // operand stays; zeros keep their signs.
        {"plus overflow", Range::r_plus, F(1e308, 1.5e308), F(1e308, 1e308), F(kInf, kInf)},
        {"minus overflow", Range::r_minus, F(-1.5e308, -1e308), F(1e308, 1e308), F(-kInf, -kInf)},
        {"plus NaN beside", Range::r_plus, I(1, 2, true), I(3, 4), I(4, 6, true)},
        {"minus NaN beside", Range::r_minus, I(5, 9), I(1, 2, true), I(3, 8, true)},
        {"plus -0+-0", Range::r_plus, F(-0.0, -0.0), F(-0.0, -0.0), F(-0.0, -0.0)},
        {"minus -0-0", Range::r_minus, F(-0.0, -0.0), F(0, 0), F(-0.0, -0.0)},
        {"minus 0-0", Range::r_minus, F(0, 0), F(0, 0), F(0, 0)},
        {"plus [-0,0]+[-0,-0]", Range::r_plus, F(-0.0, 0), F(-0.0, -0.0), F(-0.0, 0)},
        {"times 0*Inf", Range::r_times, F(0, 0), F(kInf, kInf), F(0, 0, true)},
        {"times -0*Inf", Range::r_times, F(-0.0, -0.0), F(kInf, kInf), F(0, 0, true)},
        {"times signs", Range::r_times, I(-2, 3), I(-5, 4), I(-15, 12)},
        {"times zero signs", Range::r_times, F(-1, -1), F(0, 0), F(-0.0, -0.0)},
        {"divide by [-1,1]", Range::r_divide, F(1, 2), F(-1, 1), unk},
        {"divide by -0", Range::r_divide, F(1, 2), F(-0.0, -0.0), F(-kInf, -kInf)},
        {"divide 0 by -0", Range::r_divide, F(0, 0), F(-0.0, -0.0), F(-kInf, kInf, true)},
        {"divide by 1 keeps", Range::r_divide, I(1, 8), I(1, 1), I(1, 8)},
        {"divide ints", Range::r_divide, I(2, 8), I(2, 2), F(1, 4)},
        {"divide nan", Range::r_divide, nan, I(2, 2), nan},
        {"rem mixed", Range::r_rem, F(-7, 5), F(2, 3), F(-3, 3)},
        {"rem ints", Range::r_rem, I(-7, 5), I(2, 3), I(-3, 3)},
        {"rem by [0,3]", Range::r_rem, F(1, 5), F(0, 3), F(0, 3, true)},
        {"rem by -0 is NaN", Range::r_rem, F(1, 5), F(-0.0, -0.0), F(0, 0, true)},
        {"rem of -0", Range::r_rem, F(-0.0, 5), F(2, 3), F(-0.0, 3)},
        {"rem negative", Range::r_rem, F(-9, -1), F(2, 4), F(-4, 0)},
        {"rem infinite", Range::r_rem, F(1, 5), F(2, kInf), F(0, 5, true)},
        {"fmod by -0 is NaN", Range::r_fmod, F(1, 5), F(-0.0, -0.0), F(0, 0, true)},
        {"mod", Range::r_mod, I(1, 5), I(2, 3), unk},
        {"mod bottom", Range::r_mod, bot, I(2, 3), bot},
        {"mod nan", Range::r_mod, nan, I(2, 3), unk},
        {"pow ints", Range::r_pow, I(2, 3), I(0, 2), I(1, 9)},
        {"pow negative exp", Range::r_pow, I(2, 3), I(-1, 1), F(1.0 / 3.0, 3)},
        {"pow negative base", Range::r_pow, F(-1, 2), F(1, 2), unk},
        {"pow -0 base", Range::r_pow, F(-0.0, 2), F(1, 2), unk},
        {"pow 1^Inf is NaN", Range::r_pow, F(0.5, 2), F(kInf, kInf), F(0, kInf, true)},
        {"hypot", Range::r_hypot, F(-3, 3), F(4, 4), F(4, 5)},
        {"hypot nan", Range::r_hypot, nan, F(4, 4), nan},
        {"ldexp", Range::r_ldexp, I(1, 3), I(1, 2), I(2, 12)},
        {"ldexp truncates", Range::r_ldexp, F(1, 1), F(2.5, 2.5), F(4, 4)},
        {"ldexp negative exp", Range::r_ldexp, I(4, 4), I(-1, -1), F(2, 2)},
        {"copysign positive", Range::r_copysign, F(-3, 2), F(1, 2), F(0, 3)},
        {"copysign either", Range::r_copysign, F(-3, 2), F(-1, 2), F(-3, 3)},
        {"copysign -0", Range::r_copysign, F(1, 3), F(-0.0, -0.0), F(-3, -1)},
        {"copysign +0", Range::r_copysign, F(1, 3), F(0.0, 0.0), F(1, 3)},
        {"copysign NaN sign", Range::r_copysign, F(1, 3), F(1, 2, true), F(-3, 3)},
        {"copysign nan", Range::r_copysign, F(1, 3), nan, F(-3, 3)},
        {"max", Range::r_max, F(1, 5), F(3, 4), F(3, 5)},
        {"min", Range::r_min, F(1, 5), F(3, 4), F(1, 4)},
        {"max ints", Range::r_max, I(1, 5), I(3, 4), I(3, 5)},
        {"max nan skipped", Range::r_max, nan, F(1, 2), F(1, 2)},
        {"min nan skipped", Range::r_min, F(1, 2), nan, F(1, 2)},
        {"max nan nan", Range::r_max, nan, nan, nan},
        {"max NaN flag", Range::r_max, F(5, 6, true), F(1, 2), F(1, 6)},
        {"max NaN flags", Range::r_max, F(5, 6, true), F(1, 2, true), F(1, 6, true)},
        {"max zeros first wins", Range::r_max, F(-0.0, -0.0), F(0, 0), F(-0.0, 0)},
        {"min zeros first wins", Range::r_min, F(0, 0), F(-0.0, -0.0), F(-0.0, 0)},
        {"max bottom", Range::r_max, bot, un, bot},
        {"max uninit", Range::r_max, un, F(1, 2), un},
        {"complex divide", Range::r_complex_divide, I(1, 1), I(1, 1), unk},
        {"complex times", Range::r_complex_times, I(1, 2), I(3, 4), I(-5, 16)},
    };
    // In the complex rows one range covers both the real and the imaginary part. For [1, 2] times
    // [3, 4] the real part ac - bd goes down to 1 * 3 - 2 * 4 = -5 and the imaginary part ad + bc
    // up to 2 * 4 + 2 * 4 = 16, hence [-5, 16].
    runTable(std::begin(cases), std::end(cases));
}

// Functions of one range. Monotone ones map the bounds, as log10 of [1, 100] to [0, 2]; negation
// also swaps them, as [-2, 5] to [-5, 2]. abs of a range across zero starts at 0 and ends at the
// larger magnitude, so [-3, 2] gives [0, 3].
TEST_F(RangeTest, ArithmeticUnary) {
    const Range bot = Range::bottom(), un = Range::uninit(), nan = Range::nan(), unk = Range::unknown();
    // sqrt and log give unknown as soon as the lower bound lies below +0, and -0 counts as below.
    // sin does not follow its bounds: [0, 1] gives the full [-1, 1], and exact zero gives exactly
    // 0. Halves round away from zero, so -2.5 .. 2.5 becomes -3 .. 3, while fix cuts towards zero.
    // Rounding -0.5 up or towards zero keeps the sign and gives -0. The expected sqrt of 2 is
    // taken from the kernel, because the comparison leaves no tolerance.
    const UnCase cases[] = {
        {"uminus", Range::r_uminus, I(-2, 5), I(-5, 2)},
        {"uminus zero", Range::r_uminus, I(0, 0), I(-0.0, -0.0)},
        {"uminus nan", Range::r_uminus, nan, nan},
        {"uminus uninit", Range::r_uminus, un, un},
        {"abs negative", Range::r_abs, F(-3, -1), F(1, 3)},
        {"abs straddle", Range::r_abs, F(-3, 2), F(0, 3)},
        {"abs -0", Range::r_abs, F(-0.0, -0.0), F(0, 0)},
        {"abs nan", Range::r_abs, nan, nan},
        {"abs bottom", Range::r_abs, bot, bot},
        {"sign nan", Range::r_sign, nan, I(-1, -1, true)},
        {"sign positive", Range::r_sign, F(0.5, 2), I(1, 1)},
        {"sign straddle", Range::r_sign, F(-0.5, 2), I(-1, 1)},
        {"sqrt negative", Range::r_sqrt, F(-1, 4), unk},
        {"sqrt -0", Range::r_sqrt, F(-0.0, 4), unk},
        {"sqrt", Range::r_sqrt, F(0, 4), F(0, 2)},
        {"sqrt 2 is the kernel's", Range::r_sqrt, F(2, 2), Range(CG::Math::sqrt(2.0))},
        {"sqrt nan", Range::r_sqrt, nan, nan},
        {"exp", Range::r_exp, F(-kInf, 0), F(0, 1)},
        {"exp nan", Range::r_exp, nan, nan},
        {"log", Range::r_log, F(0, 1), F(-kInf, 0)},
        {"log negative", Range::r_log, F(-1, 1), unk},
        {"log -0", Range::r_log, F(-0.0, 1), unk},
        {"log nan", Range::r_log, nan, nan},
        {"log10", Range::r_log10, F(1, 100), F(0, 2)},
        {"sin", Range::r_sin, F(0, 1), F(-1, 1)},
        {"sin infinite", Range::r_sin, F(0, kInf), unk},
        {"sin zero", Range::r_sin, F(0, 0), I(0, 0)},
        {"cos zero", Range::r_cos, F(0, 0), I(1, 1)},
        {"cos NaN flag", Range::r_cos, F(0, 0, true), unk},
        {"ceil", Range::r_ceil, F(0.5, kInf), I(1, kInf)},
        {"ceil -0.5", Range::r_ceil, F(-0.5, -0.5), I(-0.0, -0.0)},
        {"floor", Range::r_floor, F(-1.5, 2.5, true), I(-2, 2, true)},
        {"floor nan", Range::r_floor, nan, nan},
        {"round infinite", Range::r_round, F(0.5, kInf), F(1, kInf)},
        {"round halves", Range::r_round, F(-2.5, 2.5), I(-3, 3)},
        {"fix", Range::r_fix, F(-2.7, 2.7), I(-2, 2)},
        {"fix -0.5", Range::r_fix, F(-0.5, -0.5), I(-0.0, -0.0)},
    };
    runTable(std::begin(cases), std::end(cases));
}

// --------------------------------------------------------- comparisons, logic, bits, shifts, sets

TEST_F(RangeTest, SetOperations) {
    const Range bot = Range::bottom(), un = Range::uninit(), nan = Range::nan();
    // Joining the NaN range with int{1, 2} loses the integral flag, because the NaN range is not
    // integral. An intersection of disjoint intervals is bottom, or the pure NaN range when both
    // sides carry the flag, and -0 and +0 count as disjoint. When one side is integral the other's
    // bounds move outward: int{0, 10} with [2.5, 3.5] is int{2, 4}.
    const BinCase cases[] = {
        {"union bottom uninit", Range::r_union, bot, un, un},
        {"union uninit bottom", Range::r_union, un, bot, un},
        {"union nan", Range::r_union, nan, I(1, 2), F(1, 2, true)},
        {"union nan nan", Range::r_union, nan, nan, nan},
        {"union zeros", Range::r_union, F(0, 0), F(-0.0, -0.0), F(-0.0, 0)},
        {"union ints", Range::r_union, I(1, 2), I(5, 6), I(1, 6)},
        {"union mixed", Range::r_union, I(1, 2), F(5, 6, true), F(1, 6, true)},
        {"intersect disjoint", Range::r_intersect, F(1, 2), F(3, 4), bot},
        {"intersect disjoint NaN", Range::r_intersect, F(1, 2, true), F(3, 4, true), nan},
        {"intersect zeros", Range::r_intersect, F(-0.0, -0.0), F(0, 0), bot},
        {"intersect outward", Range::r_intersect, I(0, 10), F(2.5, 3.5), I(2, 4)},
        {"intersect bottom uninit", Range::r_intersect, bot, un, bot},
        {"intersect uninit", Range::r_intersect, un, F(0, 1), un},
        {"intersect nan with NaN flag", Range::r_intersect, nan, F(0, 1, true), nan},
        {"intersect nan without", Range::r_intersect, F(0, 1), nan, bot},
    };
    runTable(std::begin(cases), std::end(cases));
    // Restriction cuts with plain bounds, so a NaN in the range is not affected by them: reversed
    // bounds 5 .. 4 leave bottom, but leave the NaN range if the flag was set. The form that takes
    // ranges uses the lowest lower limit and the highest upper limit, here 1 and 7.
    EXPECT_RANGE(F(0, 5), Range::r_restrict_bounds(F(-10, 10), 0, 5));
    EXPECT_RANGE(I(2, 4), Range::r_restrict_bounds(I(0, 10), 2.5, 3.5));
    EXPECT_RANGE(bot, Range::r_restrict_bounds(F(0, 10), 5, 4));
    EXPECT_RANGE(nan, Range::r_restrict_bounds(F(0, 10, true), 5, 4));
    EXPECT_RANGE(F(1, 7), Range::r_restrict_bounds(F(-10, 10), F(1, 3), F(5, 7)));
}

// A union the callers skip must have given its first operand back as it stands, over every pair of
// shapes; the ranges it is claimed for must still include the common ones.
TEST_F(RangeTest, UnionKeepsOnlyWhereTheUnionGivesTheFirstBack) {
    // The shapes mix both zeros, infinite bounds, NaN flags and integral with real ranges, since
    // each of these can make a union differ from its first operand although the bounds enclose the
    // second.
    const Range shapes[] = {Range::bottom(), Range::uninit(), Range::nan(), Range::unknown(), F(0, 0),
                            F(-0.0, -0.0),   F(-0.0, 0),      F(0, 5),      F(-0.0, 5),       I(0, 4294967295.0),
                            I(2, 3),         I(3, 3),         F(2, 3),      F(2, 3, true),    F(-kInf, kInf),
                            F(1, kInf),      I(0, 1e17),      F(0.5, 2.5),  I(-5, 0),         F(1, 2, true)};
    // Counts the pairs for which the shortcut is claimed. A predicate that answered false
    // throughout would pass the loop, and the bound at the end rules that out.
    int kept = 0;
    for (const Range& a : shapes)
        for (const Range& b : shapes)
            if (Range::unionKeeps(a, b)) {
                ++kept;
                EXPECT_TRUE(Range::r_union(a, b).equals(a)) << a.toString() << " with " << b.toString();
            }
    EXPECT_TRUE(Range::unionKeeps(I(0, 4294967295.0), I(2, 3)));
    EXPECT_TRUE(Range::unionKeeps(I(0, 4294967295.0), I(0, 4294967295.0)));
    EXPECT_TRUE(Range::unionKeeps(F(-0.0, 5), F(0, 5)));
    EXPECT_TRUE(Range::unionKeeps(F(2, 3, true), I(2, 2)));
    // Three ways in which enclosing bounds are not enough: [2, 3] would take the integral flag
    // from int{0, 10}, the NaN flag would have to be added to [0, 10], and a lower bound of -0
    // lies below +0.
    EXPECT_FALSE(Range::unionKeeps(I(0, 10), F(2, 3)));
    EXPECT_FALSE(Range::unionKeeps(F(0, 10), F(2, 3, true)));
    EXPECT_FALSE(Range::unionKeeps(F(0, 5), F(-0.0, 5)));
    EXPECT_GT(kept, 20);
}

// Values reaching one point are united in whatever order and grouping the sets hand them over in: the
// union must give the same range field for field either way.
TEST_F(RangeTest, UnionIsTheSameInAnyOrderAndGrouping) {
    // Twenty-two shapes, tried in all triples, which makes 10648 groupings. Besides the mixes of
    // zeros, flags and infinities there are a fractional single value and an integral one with the
    // NaN flag.
    const Range shapes[] = {Range::bottom(), Range::uninit(), Range::nan(), Range::unknown(), F(0, 0),
                            F(-0.0, -0.0),   F(-0.0, 0),      F(0, 5),      F(-0.0, 5),       I(0, 4294967295.0),
                            I(2, 3),         I(3, 3),         F(2, 3),      F(2, 3, true),    F(-kInf, kInf),
                            F(1, kInf),      I(0, 1e17),      F(0.5, 2.5),  I(-5, 0),         F(1, 2, true),
                            Range(2.5),      I(-3, -3, true)};
    // Three laws are checked: a range united with itself is unchanged, swapping two operands
    // changes nothing, and neither does moving the brackets. An integral flag that depended on
    // which operand came first would break the second law, for instance when the NaN range meets
    // int{2, 3}.
    for (const Range& a : shapes) {
        EXPECT_TRUE(Range::r_union(a, a).equals(a)) << a.toString();
        for (const Range& b : shapes) {
            const Range ab = Range::r_union(a, b);
            EXPECT_TRUE(ab.equals(Range::r_union(b, a))) << a.toString() << " with " << b.toString();
            for (const Range& c : shapes)
                EXPECT_TRUE(Range::r_union(ab, c).equals(Range::r_union(a, Range::r_union(b, c))))
                    << a.toString() << ", " << b.toString() << ", " << c.toString();
        }
    }
}

// The exclusions narrow a range to the values that pass a test, and the classifiers answer with
// true, false or the undecided boolean.
TEST_F(RangeTest, ExclusionsAndClassification) {
    const Range bot = Range::bottom(), un = Range::uninit(), nan = Range::nan(), b = Range::boolean();
    // Dropping fractional values rounds inward, the opposite of construction: 0.5 .. 3.7 becomes 1
    // .. 3, and 0.2 .. 0.8 becomes 1 .. 0, which is empty and so bottom. Dropping negatives raises
    // the lower bound to 0 and removes NaN as well. isnan is definite for the pure NaN range or
    // for a range without the flag; with the flag beside real values it stays open. Uninit passes
    // through the exclusions unchanged.
    const UnCase cases[] = {
        {"flp", Range::r_exclude_flp, F(0.5, 3.7), I(1, 3)},
        {"flp empty", Range::r_exclude_flp, F(0.2, 0.8), bot},
        {"flp 2.5", Range::r_exclude_flp, Range(2.5), bot},
        {"flp 2", Range::r_exclude_flp, F(2, 2), I(2, 2)},
        {"flp nan", Range::r_exclude_flp, nan, bot},
        {"flp drops NaN", Range::r_exclude_flp, F(0.5, 3.7, true), I(1, 3)},
        {"flp uninit", Range::r_exclude_flp, un, un},
        {"nan excl", Range::r_exclude_nan, F(1, 2, true), F(1, 2)},
        {"nan excl nan", Range::r_exclude_nan, nan, bot},
        {"nan excl uninit", Range::r_exclude_nan, un, un},
        {"neg", Range::r_exclude_neg, F(-3, 5), F(0, 5)},
        {"neg all negative", Range::r_exclude_neg, F(-3, -1), bot},
        {"neg drops NaN", Range::r_exclude_neg, I(-3, 5, true), I(0, 5)},
        {"neg nan", Range::r_exclude_neg, nan, bot},
        {"neg uninit", Range::r_exclude_neg, un, un},
        {"isnan nan", Range::r_isnan, nan, kTrue},
        {"isnan flag", Range::r_isnan, F(1, 2, true), b},
        {"isnan none", Range::r_isnan, F(1, 2), kFalse},
        {"isnan bottom", Range::r_isnan, bot, bot},
        {"isinf Inf", Range::r_isinf, Range(kInf), kTrue},
        {"isinf -Inf", Range::r_isinf, Range(-kInf), kTrue},
        {"isinf open", Range::r_isinf, F(0, kInf), b},
        {"isinf finite", Range::r_isinf, F(0, 1), kFalse},
        {"isfinite", Range::r_isfinite, F(0, 1), kTrue},
        {"isfinite nan", Range::r_isfinite, nan, b},
        {"isfinite Inf", Range::r_isfinite, Range(kInf), b},
    };
    runTable(std::begin(cases), std::end(cases));
}

// A relation is definite only when each pair of values gives the same answer. [1, 2] < [3, 4] is
// true, and [3, 4] < [1, 3] is false because even 3 < 3 fails.
TEST_F(RangeTest, Relations) {
    const Range bot = Range::bottom(), un = Range::uninit(), nan = Range::nan(), b = Range::boolean();
    // The zeros compare as equal here, although equals on ranges keeps them apart, so [-5, -0] and
    // [0, 3] may meet and the answer stays open. An ordering with the pure NaN range is false, so
    // a NaN flag on either side turns a definite true into the undecided boolean. Some rows state
    // the mirrored relation: 3 .. 4 > 1 .. 2 has to agree with the lt row once the operands are
    // swapped.
    const BinCase cases[] = {
        {"eq zeros", Range::r_eq, F(-0.0, -0.0), F(0, 0), kTrue},
        {"eq -0 edge", Range::r_eq, F(-5, -0.0), F(0, 3), b},
        {"eq disjoint", Range::r_eq, F(1, 2), F(3, 4), kFalse},
        {"eq same", Range::r_eq, Range(5), Range(5), kTrue},
        {"eq nan nan", Range::r_eq, nan, nan, b},
        {"eq overlap", Range::r_eq, F(1, 3), F(2, 4), b},
        {"eq bottom", Range::r_eq, bot, F(1, 2), bot},
        {"ne same", Range::r_ne, Range(5), Range(5), kFalse},
        {"ne disjoint", Range::r_ne, F(1, 2), F(3, 4), kTrue},
        {"lt", Range::r_lt, F(1, 2), F(3, 4), kTrue},
        {"lt NaN flag", Range::r_lt, F(1, 2, true), F(3, 4), b},
        {"lt other NaN flag", Range::r_lt, F(1, 2), F(3, 4, true), b},
        {"lt false", Range::r_lt, F(3, 4), F(1, 3), kFalse},
        {"lt nan", Range::r_lt, nan, F(1, 2), kFalse},
        {"lt nan right", Range::r_lt, F(1, 2), nan, kFalse},
        {"lt -0 +0", Range::r_lt, F(-0.0, -0.0), F(0, 0), kFalse},
        {"lt uninit", Range::r_lt, un, F(1, 2), un},
        {"gt swaps", Range::r_gt, F(3, 4), F(1, 2), kTrue},
        {"le swaps", Range::r_le, F(1, 3), F(3, 4), kTrue},
        {"ge", Range::r_ge, F(3, 4), F(1, 3), kTrue},
        {"ge -0 +0", Range::r_ge, F(-0.0, -0.0), F(0, 0), kTrue},
        {"ge false", Range::r_ge, F(1, 2), F(3, 4), kFalse},
        {"ge nan", Range::r_ge, nan, nan, kFalse},
    };
    runTable(std::begin(cases), std::end(cases));
}

TEST_F(RangeTest, Logic) {
    const Range un = Range::uninit(), nan = Range::nan(), b = Range::boolean();
    // Minus zero as a range of its own. Logic must treat it as zero, although the bounds order it
    // below +0.
    const Range mz = F(-0.0, -0.0);
    // The negation is definite when the range is zero alone, with either sign, or leaves zero out.
    // [0, 5] can be both, so it stays open. NaN counts as true in these functions: the negation of
    // the NaN range is false, but zero with a NaN flag is open again.
    const UnCase unary[] = {
        {"not 0", Range::r_not, Range(0), kTrue},
        {"not [0,5]", Range::r_not, F(0, 5), b},
        {"not [1,5]", Range::r_not, F(1, 5), kFalse},
        {"not -0 is true", Range::r_not, mz, kTrue},
        {"not [-5,-0]", Range::r_not, F(-5, -0.0), b},
        {"not [-0,+0]", Range::r_not, F(-0.0, 0.0), kTrue},
        {"not 0 or NaN", Range::r_not, F(0, 0, true), b},
        {"not nan", Range::r_not, nan, kFalse},
        {"not uninit", Range::r_not, un, un},
    };
    runTable(std::begin(unary), std::end(unary));
    // One operand known to be zero settles an and, and one known to be nonzero settles an or,
    // whatever the other holds. Negative values count as nonzero, so [1, 2] and [-3, -1] give
    // true. Uninit still goes ahead of a true operand.
    const BinCase binary[] = {
        {"and 0", Range::r_and, Range(0), b, kFalse},
        {"and -0 is false", Range::r_and, mz, F(1, 1), kFalse},
        {"and true", Range::r_and, F(1, 2), F(-3, -1), kTrue},
        {"and nan is true", Range::r_and, nan, F(1, 2), kTrue},
        {"and maybe", Range::r_and, F(0, 2), F(1, 2), b},
        {"or true", Range::r_or, F(1, 2), b, kTrue},
        {"or true nan", Range::r_or, F(1, 2), nan, kTrue},
        {"or -0 -0 is false", Range::r_or, mz, mz, kFalse},
        {"or zeros", Range::r_or, Range(0), Range(0), kFalse},
        {"or maybe", Range::r_or, F(0, 1), Range(0), b},
        {"or uninit", Range::r_or, un, F(1, 2), un},
    };
    runTable(std::begin(binary), std::end(binary));
}

// Single values are computed exactly: 12 is 1100 and 10 is 1010 in binary, so and gives 1000 = 8,
// or gives 1110 = 14 and xor gives 0110 = 6. Ranges get an enclosing interval, and negative or
// non-integral operands give unknown.
TEST_F(RangeTest, Bits) {
    const Range unk = Range::unknown(), bot = Range::bottom();
    // An and cannot exceed the smaller upper bound, so 0 .. 12 with 3 .. 100 ends at 12. The or of
    // 1 .. 5 and 2 .. 8 ends at 5 | 8 = 13, and the xor at 15, the four bits that 8 needs. Exact
    // folding stops at 4294967295: with 4294967296 the interval rule applies. Left shifts
    // multiply, 1 * 4 to 3 * 8 for counts 2 .. 3. The arithmetic right shift rounds down, so -7 ..
    // 7 by one is -4 .. 3.
    const BinCase cases[] = {
        {"and 12 10", Range::r_bit_and, Range(12), Range(10), Range(8)},
        {"or 12 10", Range::r_bit_or, Range(12), Range(10), Range(14)},
        {"xor 12 10", Range::r_bit_xor, Range(12), Range(10), Range(6)},
        {"and zeros", Range::r_bit_and, Range(0), Range(0), Range(0)},
        {"and range", Range::r_bit_and, I(0, 12), I(3, 100), I(0, 12)},
        {"or range", Range::r_bit_or, I(1, 5), I(2, 8), I(1, 13)},
        {"xor range", Range::r_bit_xor, I(1, 5), I(2, 8), I(0, 15)},
        {"and wide", Range::r_bit_and, Range(4294967296.0), Range(1), I(0, 1)},
        {"and max 32", Range::r_bit_and, Range(4294967295.0), Range(255), Range(255)},
        {"and Inf singleton", Range::r_bit_and, Range(kInf), Range(1), I(0, 1)},
        {"negative", Range::r_bit_or, I(-1, 5), I(2, 8), unk},
        {"not integral", Range::r_bit_xor, F(1, 5), I(2, 8), unk},
        {"-0 counts as non-negative", Range::r_bit_and, I(-0.0, 3), I(1, 1), I(0, 1)},
        {"and -0 with a range", Range::r_bit_and, I(-0.0, -0.0), I(0, 1), I(0, 0)},
        {"and a range with -0", Range::r_bit_and, I(0, 1), I(-0.0, -0.0), I(0, 0)},
        {"bottom", Range::r_bit_and, bot, I(1, 1), bot},
        {"nan", Range::r_bit_and, Range::nan(), I(1, 1), unk},
        {"shl", Range::r_shift_left, I(1, 3), I(2, 3), I(4, 24)},
        {"shl negative count", Range::r_shift_left, I(1, 3), I(-1, 2), unk},
        {"shl nan count", Range::r_shift_left, I(1, 3), Range::nan(), bot},
        {"shr", Range::r_shift_right, I(-8, 8), Range(1), I(-4, 4)},
        {"shr odd", Range::r_shift_right, I(-7, 7), Range(1), I(-4, 3)},
        {"shr by 0", Range::r_shift_right, I(-7, 7), Range(0), I(-7, 7)},
        {"shr log negative", Range::r_shift_right_log, I(-8, 8), Range(1), unk},
        {"shr log", Range::r_shift_right_log, I(0, 8), Range(2), I(0, 2)},
        {"kernel zero divisor", Range::r_shift_right_kernel, I(1, 8), I(0, 2), unk},
        {"kernel infinite", Range::r_shift_right_kernel, I(-kInf, kInf), I(kInf, kInf), I(-kInf, kInf)},
    };
    runTable(std::begin(cases), std::end(cases));
}

} // namespace
