// The scalar math kernels: exact kernels in both precisions, the special-value rules around the
// double-precision library routines, and the single-precision kernels' constants, thresholds and
// accuracy.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <random>

#include "voxr/math/fpbits.hpp"
#include "voxr/math/kernels.hpp"

namespace {

namespace M = CG::Math;

constexpr float kFInf = INFINITY;
constexpr double kDInf = INFINITY;
const float kFNaN = std::nanf("");
const double kDNaN = std::nan("");

// Bit-exact comparison: tells -0 from +0; any two NaNs are equal.
template <class T>::testing::AssertionResult sameValue(T aActual, T aExpected) {
    // NaNs are settled first because their bit patterns may differ in sign and payload. All other
    // values must match in every bit, so -0 against +0 fails although the two compare equal with
    // ==.
    if (std::isnan(aActual) && std::isnan(aExpected))
        return ::testing::AssertionSuccess();
    if (M::bitsOf(aActual) == M::bitsOf(aExpected))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << std::hexfloat << aActual << " != expected " << aExpected;
}

// Distance in units in the last place of the correctly rounded float of aRef.
double ulpError(float aValue, double aRef) {
    // The rounded reference only fixes the size of one unit: for 1.0 the unit is 2^(0-23). The
    // distance itself is taken from the unrounded reference, so even a correctly rounded normal
    // result can score up to 0.5. Below the normal range the unit is smaller than the real spacing
    // of floats, which makes the measure stricter there.
    const float r = static_cast<float>(aRef);
    // Zero has no exponent to take a unit from. The result must then be zero as well, of either
    // sign; anything else scores 1e9, far above every bound used here.
    if (r == 0.0f)
        return aValue == 0.0f ? 0.0 : 1e9;
    return std::fabs(static_cast<double>(aValue) - aRef) / std::ldexp(1.0, std::ilogb(r) - 23);
}

// --- exact kernels, both precisions ----------------------------------------------------------------

template <class T> struct ExactKernels : ::testing::Test {};
using Precisions = ::testing::Types<float, double>;
// Every TYPED_TEST of this suite runs once for float and once for double, so the expected values
// are built with T(...) or from numeric_limits.
TYPED_TEST_SUITE(ExactKernels, Precisions);

TYPED_TEST(ExactKernels, FloorCeilRoundKeepSignedZerosAndSpecialValues) {
    using T = TypeParam;
    const T inf = std::numeric_limits<T>::infinity();
    struct Case {
        T x, floor, ceil, round;
    };
    // Ties go away from zero: 2.5 gives 3 and -0.5 gives -1. A negative argument that ends at zero
    // keeps its sign, so round(-0.4) and ceil(-0.5) are -0. In float, 8388607.5 is 2^23 - 0.5, the
    // largest value that still has a fraction.
    const Case cases[] = {
        {T(-0.5), T(-1), T(-0.0), T(-1)},
        {T(0.5), T(0), T(1), T(1)},
        {T(-0.4), T(-1), T(-0.0), T(-0.0)},
        {T(2.5), T(2), T(3), T(3)},
        {T(-2.5), T(-3), T(-2), T(-3)},
        {T(-0.0), T(-0.0), T(-0.0), T(-0.0)},
        {T(0.0), T(0), T(0), T(0)},
        {T(-2.7), T(-3), T(-2), T(-3)},
        {T(1.5), T(1), T(2), T(2)},
        {T(-1), T(-1), T(-1), T(-1)},
        {inf, inf, inf, inf},
        {-inf, -inf, -inf, -inf},
        {T(8388607.5), T(8388607), T(8388608), T(8388608)},
    };
    // sameValue is needed rather than EXPECT_EQ, which would accept +0 where the table asks for
    // -0.
    for (const Case& c : cases) {
        EXPECT_TRUE(sameValue(M::floor(c.x), c.floor)) << c.x;
        EXPECT_TRUE(sameValue(M::ceil(c.x), c.ceil)) << c.x;
        EXPECT_TRUE(sameValue(M::round(c.x), c.round)) << c.x;
    }
    const T nan = std::numeric_limits<T>::quiet_NaN();
    EXPECT_TRUE(std::isnan(M::floor(nan)));
    EXPECT_TRUE(std::isnan(M::ceil(-nan)));
    EXPECT_TRUE(std::isnan(M::round(nan)));
    // Already integral at and beyond 2^mantissa bits: returned unchanged.
    const T big = std::ldexp(T(1), std::numeric_limits<T>::digits - 1) + T(1);
    // In float the value is 2^23 + 1 = 8388609, an odd number. Adding 0.5 to it would be a tie and
    // round to the even 8388610, so a round built on that sum would change a number that is
    // already whole.
    EXPECT_TRUE(sameValue(M::round(big), big));
    EXPECT_TRUE(sameValue(M::floor(-big), -big));
}

TYPED_TEST(ExactKernels, RoundNeverRoundsTwice) {
    using T = TypeParam;
    // The largest value below one half, and the value below 1.5: adding 0.5 in floating point would
    // round them up.
    const T belowHalf = std::nextafter(T(0.5), T(0));
    // In float the argument is 0.5 - 2^-25. Its sum with 0.5 is 1 - 2^-25, halfway between 1 -
    // 2^-24 and 1, and the tie goes to 1, so taking the floor of the sum would answer 1 instead of
    // 0.
    EXPECT_TRUE(sameValue(M::round(belowHalf), T(0)));
    EXPECT_TRUE(sameValue(M::round(-belowHalf), T(-0.0)));
    EXPECT_TRUE(sameValue(M::round(std::nextafter(T(1.5), T(0))), T(1)));
}

TYPED_TEST(ExactKernels, RemTruncatesWithTheSignOfTheDividend) {
    using T = TypeParam;
    const T inf = std::numeric_limits<T>::infinity();
    struct Case {
        T x, y, r;
    };
    // The quotient is cut towards zero: -5 / 3 becomes -1, which leaves -5 + 3 = -2. The sign of
    // the divisor plays no part, and a zero remainder takes the sign of the dividend, so -3 rem 3
    // is -0.
    const Case cases[] = {{5, 3, 2}, {-5, 3, -2}, {5, -3, 2}, {-3, 3, T(-0.0)}, {-6, 3, T(-0.0)},
                          {1, 3, 1}, {-1, 3, -1}, {6, 4, 2},  {T(0.0), 3, 0},   {T(-0.0), 3, T(-0.0)}};
    for (const Case& c : cases)
        EXPECT_TRUE(sameValue(M::rem(c.x, c.y), c.r)) << c.x << " rem " << c.y;
    for (T y : {T(0.0), T(-0.0)})
        EXPECT_TRUE(std::isnan(M::rem(T(5), y)));
    EXPECT_TRUE(std::isnan(M::rem(T(5), inf))); // unlike fmod
    EXPECT_TRUE(std::isnan(M::rem(inf, T(3))));
    // The NaN it makes is the quiet NaN with the sign bit set.
    EXPECT_EQ(M::bitsOfT(M::rem(T(5), T(0))), M::FpFormat<T>::kNaNBits);
}

TYPED_TEST(ExactKernels, MumodTakesTheSignOfTheDivisor) {
    using T = TypeParam;
    const T inf = std::numeric_limits<T>::infinity();
    struct Case {
        T x, y, r;
    };
    // The quotient is rounded down: -5 / 3 becomes -2 and leaves -5 + 6 = 1, and 5 / -3 becomes -2
    // and leaves 5 - 6 = -1. A zero divisor returns the dividend. If a nonzero dividend divides
    // evenly, the zero takes the sign of the divisor, so 3 mod -3 is -0; a zero dividend keeps its
    // own sign, so +0 mod -3 is +0.
    const Case cases[] = {{5, 3, 2},
                          {-5, 3, 1},
                          {5, -3, -1},
                          {-5, -3, -2},
                          {5, 0, 5},
                          {5, T(-0.0), 5},
                          {T(-0.0), 3, T(-0.0)},
                          {3, -3, T(-0.0)},
                          {-3, 3, T(0.0)},
                          {6, -3, T(-0.0)},
                          {-1, 3, 2},
                          {1, -3, -2},
                          {T(0.0), -3, T(0.0)},
                          {-6, 3, T(0.0)}};
    for (const Case& c : cases)
        EXPECT_TRUE(sameValue(M::mumod(c.x, c.y), c.r)) << c.x << " mod " << c.y;
    EXPECT_TRUE(std::isnan(M::mumod(T(5), inf)));
    EXPECT_TRUE(std::isnan(M::mumod(-inf, T(3))));
    EXPECT_EQ(M::bitsOfT(M::mumod(T(5), inf)), M::FpFormat<T>::kNaNBits);
}

TYPED_TEST(ExactKernels, RemainderIsExactForAnyMagnitudes) {
    using T = TypeParam;
    // fmod is exact by IEEE, so both must agree bit for bit wherever both are defined; the operands
    // span normal and subnormal magnitudes and exponent distances up to the whole range.
    std::mt19937_64 rng(7);
    // For float this runs from -149, the exponent of the smallest subnormal, to 127, that of the
    // largest finite values. Two independent draws can therefore lie up to 276 binary places
    // apart.
    std::uniform_int_distribution<int> expDist(std::numeric_limits<T>::min_exponent -
                                                   std::numeric_limits<T>::digits,
                                               std::numeric_limits<T>::max_exponent - 1);
    std::uniform_real_distribution<T> mant(T(1), T(2));
    for (int i = 0; i < 20000; ++i) {
        T x = std::ldexp(mant(rng), expDist(rng));
        T y = std::ldexp(mant(rng), expDist(rng));
        if (rng() & 1)
            x = -x;
        if (rng() & 1)
            y = -y;
        // Zeros and infinities follow rules of their own, which the tables above pin down, and rem
        // and fmod differ for an infinite divisor. An infinity could only come from a mantissa
        // drawn as 2 at the top exponent.
        if (x == T(0) || y == T(0) || std::isinf(x) || std::isinf(y))
            continue;
        // This truncated remainder also yields the expected mumod. For x = -5 and y = 3 it is -2,
        // the signs differ, and -2 + 3 = 1. A zero is handled apart because it must take the sign
        // of y and must not have y added.
        const T f = std::fmod(x, y);
        ASSERT_TRUE(sameValue(M::rem(x, y), f)) << std::hexfloat << x << " rem " << y;
        // mumod differs from the truncated remainder only by adding y when the signs differ.
        const T expected =
            f == T(0) ? std::copysign(T(0), y) : (std::signbit(x) == std::signbit(y) ? f : f + y);
        ASSERT_TRUE(sameValue(M::mumod(x, y), expected)) << std::hexfloat << x << " mod " << y;
    }
}

TYPED_TEST(ExactKernels, FrexpSplitsIntoMantissaAndExponent) {
    using T = TypeParam;
    const T inf = std::numeric_limits<T>::infinity();
    struct Case {
        T x, m;
        int e;
    };
    const T minSub = std::numeric_limits<T>::denorm_min();
    // The smallest subnormal is 2^(min_exponent - digits). Written as 0.5 * 2^e it needs an
    // exponent one higher, hence the + 1: -125 - 24 + 1 = -148 for float. Three times that value
    // is 0.75 * 2^-147, which gives the last row its minSubExp + 1.
    const int minSubExp = std::numeric_limits<T>::min_exponent - std::numeric_limits<T>::digits + 1;
    const Case cases[] = {{8, T(0.5), 4},
                          {T(-3), T(-0.75), 2},
                          {T(0.0), T(0.0), 0},
                          {T(-0.0), T(-0.0), 0},
                          {inf, inf, 0},
                          {-inf, -inf, 0},
                          {T(1), T(0.5), 1},
                          {T(0.5), T(0.5), 0},
                          {minSub, T(0.5), minSubExp},
                          {-minSub * 3, T(-0.75), minSubExp + 1}};
    for (const Case& c : cases) {
        // A start value that no row expects, so a kernel that leaves the exponent unwritten is
        // noticed. Zeros and infinities must write 0.
        int e = 12345;
        EXPECT_TRUE(sameValue(M::frexp(c.x, &e), c.m)) << c.x;
        EXPECT_EQ(e, c.e) << c.x;
    }
    int e = 99;
    EXPECT_TRUE(std::isnan(M::frexp(std::numeric_limits<T>::quiet_NaN(), &e)));
    EXPECT_EQ(e, 0);
}

TEST(ExactKernels, FrexpOfTheSmallestSubnormals) {
    int e = 0;
    // Literal exponents, independent of the numeric_limits arithmetic in the test above: 2^-1074
    // is 0.5 * 2^-1073 and 2^-149 is 0.5 * 2^-148.
    EXPECT_EQ(M::frexp(std::numeric_limits<double>::denorm_min(), &e), 0.5);
    EXPECT_EQ(e, -1073);
    EXPECT_EQ(M::frexpf(std::numeric_limits<float>::denorm_min(), &e), 0.5f);
    EXPECT_EQ(e, -148);
}

TYPED_TEST(ExactKernels, ScalbnOverflowsAndUnderflowsLikeIeee) {
    using T = TypeParam;
    const T inf = std::numeric_limits<T>::infinity();
    const T minSub = std::numeric_limits<T>::denorm_min();
    // The exponent of the smallest subnormal itself, -149 for float, without the + 1 that frexp
    // needs.
    const int minSubExp = std::numeric_limits<T>::min_exponent - std::numeric_limits<T>::digits;
    struct Case {
        T x;
        int n;
        T r;
    };
    // Results below the normal range must be rounded once, to nearest with ties to even. The
    // INT_MAX and INT_MIN rows would give wrong results if the exponent sum wrapped around. Zeros
    // and infinities come back unchanged whatever the exponent.
    const Case cases[] = {
        {T(1), 3, T(8)},
        {T(-1.5), 10, T(-1536)},
        {T(1), minSubExp, minSub},
        {T(1), minSubExp - 1, T(0)},       // exactly half the smallest subnormal: ties to even
        {T(3), minSubExp - 1, minSub * 2}, // 1.5 units rounds to 2
        {T(-1), minSubExp - 2, T(-0.0)},
        {minSub, -minSubExp, T(1)}, // a subnormal argument is normalised first
        {std::numeric_limits<T>::max(), 1, inf},
        {T(-1), INT_MAX, -inf},
        {T(1), INT_MIN, T(0)},
        {T(-0.0), 5, T(-0.0)},
        {inf, -5000, inf},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(sameValue(M::scalbn(c.x, c.n), c.r)) << c.x << " * 2^" << c.n;
    EXPECT_TRUE(std::isnan(M::scalbn(std::numeric_limits<T>::quiet_NaN(), 3)));
}

// --- double precision: the rules around the library routines ----------------------------------------

TEST(DoubleKernels, PowPrologue) {
    EXPECT_EQ(M::pow(2.0, 2.0), 4.0);
    // This and the next four lines differ from C's pow. There a zero exponent or a base of 1 gives
    // 1 even against a NaN, and so does -1 to an infinite power; here all of them give NaN.
    EXPECT_TRUE(std::isnan(M::pow(kDNaN, 1.0)));
    EXPECT_TRUE(std::isnan(M::pow(kDNaN, 0.0)));
    EXPECT_TRUE(std::isnan(M::pow(1.0, kDNaN)));
    EXPECT_TRUE(std::isnan(M::pow(-1.0, kDInf)));
    EXPECT_TRUE(std::isnan(M::pow(1.0, -kDInf)));
    EXPECT_EQ(M::pow(0.0, -1.0), kDInf);
    EXPECT_EQ(M::pow(7.0, 0.0), 1.0);
    // Compared exactly, so the result must equal a plain division bit for bit; the next line asks
    // the same of a square root.
    EXPECT_EQ(M::pow(3.0, -1.0), 1.0 / 3.0);
    EXPECT_EQ(M::pow(2.0, 0.5), std::sqrt(2.0));
}

TEST(DoubleKernels, Atan2OfTwoZerosIsPlusZero) {
    EXPECT_EQ(M::atan2(0.0, -1.0), 3.141592653589793);
    EXPECT_EQ(M::atan2(1.0, 0.0), 1.5707963267948966);
    // C answers pi or -pi when the second argument is -0, and otherwise a zero with the sign of y.
    // Here all four combinations give +0.
    for (double y : {0.0, -0.0})
        for (double x : {0.0, -0.0})
            EXPECT_TRUE(sameValue(M::atan2(y, x), 0.0)) << y << ", " << x;
}

TEST(DoubleKernels, HypotSpecialValues) {
    // C's hypot lets an infinity win over a NaN. Here the NaN wins, in either position.
    EXPECT_TRUE(std::isnan(M::hypot(kDInf, kDNaN)));
    EXPECT_TRUE(std::isnan(M::hypot(kDNaN, kDInf)));
    EXPECT_TRUE(std::isnan(M::hypot(kDNaN, 0.0)));
    EXPECT_EQ(M::hypot(-3.0, 0.0), 3.0);
    EXPECT_EQ(M::hypot(-kDInf, -0.0), kDInf);
    EXPECT_EQ(M::hypot(3.0, 4.0), 5.0);
}

TEST(DoubleKernels, SincosIsSinAndCosBitForBit) {
    // The arguments run from signed zeros to near the top of the double range, so small and huge
    // arguments are both covered. sincos must not differ from the separate calls in even the last
    // bit.
    for (double x :
         {0.0, -0.0, 0.5, -1.0, 3.141592653589793, 1e5, 823550.0 * 1.5707963267948966, 1e22, 1.7e308}) {
        double s, c;
        M::sincos(x, &s, &c);
        EXPECT_TRUE(sameValue(s, M::sin(x))) << x;
        EXPECT_TRUE(sameValue(c, M::cos(x))) << x;
    }
}

// --- single precision: circular and inverse circular -------------------------------------------------

TEST(FloatTrigKernels, EdgeValuesAndConstants) {
    // The float nearest to pi lies about 8.74e-8 above it, so its sine is a small negative number
    // and not zero. Getting all bits right means reducing with more digits of pi than a float
    // holds.
    const float floatPi = M::floatFromBits(0x40490FDBu);
    EXPECT_EQ(M::bitsOf(M::sinf(floatPi)), 0xB3BBBD2Eu); // -8.742278e-8, the sine of that float
    EXPECT_EQ(M::cosf(0.0f), 1.0f);
    EXPECT_TRUE(sameValue(M::tanf(0.0f), 0.0f));
    EXPECT_TRUE(sameValue(M::tanf(-0.0f), -0.0f));

    struct Bits {
        const char* what;
        float value;
        std::uint32_t bits;
    };
    // Two zeros give +0, as in the double kernel, while y = -0 with x = -1 keeps its sign and
    // gives -pi. Opposite infinities count as a diagonal: (inf, -inf) is 3/4 pi and (-inf, inf) is
    // -1/4 pi.
    const Bits bits[] = {
        {"atan2f(0, -1)", M::atan2f(0.0f, -1.0f), 0x40490FDBu},
        {"atan2f(-0, -0)", M::atan2f(-0.0f, -0.0f), 0x00000000u},
        {"atan2f(0, -0)", M::atan2f(0.0f, -0.0f), 0x00000000u},
        {"atan2f(-0, -1)", M::atan2f(-0.0f, -1.0f), 0xC0490FDBu},
        {"atan2f(1, 0)", M::atan2f(1.0f, 0.0f), 0x3FC90FDBu},
        {"atan2f(inf, -inf)", M::atan2f(kFInf, -kFInf), 0x4016CBE4u},
        {"atan2f(-inf, inf)", M::atan2f(-kFInf, kFInf), 0xBF490FDBu},
        {"atan2f(-1, inf)", M::atan2f(-1.0f, kFInf), 0x80000000u},
        {"asinf(1)", M::asinf(1.0f), 0x3FC90FDBu},
        {"asinf(-1)", M::asinf(-1.0f), 0xBFC90FDBu},
        {"acosf(-1)", M::acosf(-1.0f), 0x40490FDBu},
        {"acosf(1)", M::acosf(1.0f), 0x00000000u},
        {"acosf(1e-30)", M::acosf(1e-30f), 0x3FC90FDBu},
        {"atanf(inf)", M::atanf(kFInf), 0x3FC90FDBu},
        {"atanf(-1e30)", M::atanf(-1e30f), 0xBFC90FDBu},
        {"atanhf(1)", M::atanhf(1.0f), 0x7F800000u},
        {"atanhf(-1)", M::atanhf(-1.0f), 0xFF800000u},
    };
    for (const Bits& b : bits)
        EXPECT_EQ(M::bitsOf(b.value), b.bits) << b.what;

    // For arguments this small the next term of the series is far below one unit, so the argument
    // itself is the correctly rounded result.
    EXPECT_EQ(M::atanf(1e-10f), 1e-10f);
    EXPECT_EQ(M::asinhf(-1e-10f), -1e-10f);
    // The pattern is compared, not just the fact of being NaN: an argument outside the domain, an
    // infinity and a NaN passed in must all end in the same bits.
    for (float nan : {M::asinf(1.5f), M::acosf(-2.0f), M::atanhf(2.0f), M::sinf(kFInf), M::cosf(-kFInf),
                      M::tanf(kFNaN), M::atanf(kFNaN)})
        EXPECT_EQ(M::bitsOf(nan), M::kFloatNaNBits);
}

TEST(FloatTrigKernels, HugeArgumentsGoThroughTheMultiWordReduction) {
    // The references are the double library's results rounded to float: with a correct reduction
    // the single kernels stay within an ulp of them.
    for (float x : {1e6f, -1e6f, 1e10f, 1e20f, -1e20f, 3.0e38f, 201.0f, 823550.0f, 12345.678f}) {
        // Neighbouring floats near 1e20 are about 8.8e12 apart, far more than a full period, so a
        // reduction in plain float arithmetic would leave nothing useful. Widening x to double for
        // the reference is exact, so both sides see the same argument.
        float s, c;
        M::sincosf(x, &s, &c);
        EXPECT_TRUE(sameValue(s, M::sinf(x))) << x;
        EXPECT_TRUE(sameValue(c, M::cosf(x))) << x;
        EXPECT_LE(ulpError(M::sinf(x), std::sin(static_cast<double>(x))), 1.0) << x;
        EXPECT_LE(ulpError(M::cosf(x), std::cos(static_cast<double>(x))), 1.0) << x;
        EXPECT_LE(ulpError(M::tanf(x), std::tan(static_cast<double>(x))), 1.5) << x;
    }
}

// --- single precision: exponential, logarithm, power, hyperbolic ---------------------------------------

TEST(FloatExpKernels, ThresholdsAndSpecialValues) {
    // The logarithm of the largest float, about 88.722839, lies between this argument and the
    // next, so the pair pins the overflow threshold to neighbouring floats.
    EXPECT_TRUE(std::isfinite(M::expf(88.72283f)));
    EXPECT_EQ(M::expf(88.72284f), kFInf);
    // The exponential here is just under the smallest subnormal, 2^-149, and the kernel already
    // answers zero. At -103 it must still answer a subnormal.
    EXPECT_TRUE(sameValue(M::expf(-103.28f), 0.0f));
    EXPECT_TRUE(sameValue(M::expf(-kFInf), 0.0f));
    EXPECT_EQ(M::expf(kFInf), kFInf);
    EXPECT_EQ(M::expf(0.0f), 1.0f);
    EXPECT_GT(M::expf(-103.0f), 0.0f); // gradual underflow, not flushed

    EXPECT_EQ(M::expm1f(-kFInf), -1.0f);
    // Computing expf(x) - 1 would give 0 here, because 1 + 1e-30 rounds to 1. At -20 the
    // exponential, about 2e-9, is too small to move the result away from -1.
    EXPECT_EQ(M::expm1f(1e-30f), 1e-30f);
    EXPECT_EQ(M::expm1f(-20.0f), -1.0f);
    EXPECT_EQ(M::expm1f(kFInf), kFInf);

    EXPECT_EQ(M::logf(0.0f), -kFInf);
    EXPECT_EQ(M::log10f(-0.0f), -kFInf);
    EXPECT_EQ(M::bitsOf(M::logf(-1.0f)), M::kFloatNaNBits);
    EXPECT_EQ(M::bitsOf(M::log10f(-1.0f)), M::kFloatNaNBits);
    EXPECT_TRUE(sameValue(M::logf(1.0f), 0.0f));
    EXPECT_EQ(M::log10f(1000.0f), 3.0f);
    EXPECT_EQ(M::logf(kFInf), kFInf);

    EXPECT_EQ(M::log1pf(-1.0f), -kFInf);
    EXPECT_EQ(M::bitsOf(M::log1pf(-2.0f)), M::kFloatNaNBits);
    EXPECT_EQ(M::log1pf(1e-30f), 1e-30f);

    // Half of e^100 is about 1.3e43, above the largest float, so the result is an infinity with
    // the sign of the argument.
    EXPECT_EQ(M::sinhf(100.0f), kFInf);
    EXPECT_EQ(M::sinhf(-100.0f), -kFInf);
    EXPECT_EQ(M::coshf(0.0f), 1.0f);
    EXPECT_EQ(M::tanhf(-kFInf), -1.0f);
    EXPECT_EQ(M::tanhf(30.0f), 1.0f);
    EXPECT_TRUE(std::isnan(M::tanhf(kFNaN)));
}

TEST(FloatExpKernels, Hypotf) {
    EXPECT_TRUE(std::isnan(M::hypotf(kFInf, kFNaN)));
    EXPECT_TRUE(std::isnan(M::hypotf(kFNaN, 1.0f)));
    EXPECT_EQ(M::hypotf(3.0f, 4.0f), 5.0f);
    EXPECT_EQ(M::hypotf(-3.0f, 0.0f), 3.0f);
    EXPECT_TRUE(sameValue(M::hypotf(0.0f, -0.0f), 0.0f));
    EXPECT_EQ(M::hypotf(kFInf, 1.0f), kFInf);
    // Scaled, so neither overflows nor loses the subnormals.
    EXPECT_LE(ulpError(M::hypotf(1e30f, 1e30f), std::hypot(1e30, 1e30)), 1.0);
    // Squaring 3e-39 directly in float would give zero. The reference starts from the float
    // arguments, since rounding to a subnormal float already shifts them noticeably.
    EXPECT_LE(ulpError(M::hypotf(3e-39f, 4e-39f), std::hypot(3e-39f, 4e-39f)), 1.0);
    EXPECT_LE(ulpError(M::hypotf(3e-30f, 4e-30f), std::hypot(3e-30f, 4e-30f)), 1.0);
}

TEST(FloatExpKernels, Powf) {
    struct Case {
        float x, y, r;
    };
    // An overflow is negative only for a negative base with an odd exponent: (-2)^129 is -inf. The
    // same rule decides the sign for -0 and -inf, and 2.5 counts as not odd. 2^-150 is half the
    // smallest subnormal and ties to 0. As in the double kernel, a NaN operand wins even over a
    // zero exponent or a base of 1.
    const Case cases[] = {{-2, 3, -8},          {2, 128, kFInf},     {-2, 129, -kFInf}, {2, -150, 0},
                          {0, -2, kFInf},       {-0.0f, -3, -kFInf}, {-0.0f, 3, -0.0f}, {4, 0.5f, 2},
                          {2, 10, 1024},        {-1, kFInf, kFNaN},  {0.5f, kFInf, 0},  {2, -kFInf, 0},
                          {kFNaN, 0, kFNaN},    {1, kFNaN, kFNaN},   {-8, 3, -512},     {-kFInf, 3, -kFInf},
                          {-kFInf, 2.5f, kFInf}};
    for (const Case& c : cases)
        EXPECT_TRUE(sameValue(M::powf(c.x, c.y), c.r)) << c.x << " ^ " << c.y;
    // The float 1/3 is not a whole number, so a negative base gives NaN and not the real cube root
    // -2.
    EXPECT_EQ(M::bitsOf(M::powf(-8.0f, 1.0f / 3.0f)), M::kFloatNaNBits);
    // The base is one float step above 1. Its logarithm, about 1.2e-7, times 1e30 is far beyond
    // the overflow threshold; taking the base for exactly 1 would answer 1. The next line checks
    // the underflow side.
    EXPECT_EQ(M::powf(1.0000001f, 1e30f), kFInf);
    EXPECT_TRUE(sameValue(M::powf(0.9999999f, 1e30f), 0.0f));
    EXPECT_TRUE(std::isnan(M::powf(1.0f, kFNaN)));
}

// Each kernel stays within its error bound of the double library over a spread of arguments. A wrong
// constant, threshold or reduction shows up here as a large error.
TEST(FloatKernels, AccuracyAgainstTheDoubleLibrary) {
    struct Kernel {
        const char* name;
        float (*f)(float);
        double (*ref)(double);
        float lo, hi, bound;
    };
    // The ranges keep to arguments where a bound in units makes sense: tanf stays inside its
    // poles, logf above zero, log1pf above -1, and expf between -87 and 88, where the results are
    // normal and finite.
    const Kernel kernels[] = {
        {"sinf", M::sinf, ::sin, -100, 100, 1},         {"cosf", M::cosf, ::cos, -100, 100, 1},
        {"tanf", M::tanf, ::tan, -1.5f, 1.5f, 1},       {"asinf", M::asinf, ::asin, -1, 1, 1},
        {"acosf", M::acosf, ::acos, -1, 1, 1},          {"atanf", M::atanf, ::atan, -50, 50, 1},
        {"expf", M::expf, ::exp, -87, 88, 1},           {"expm1f", M::expm1f, ::expm1, -10, 10, 1},
        {"logf", M::logf, ::log, 1e-6f, 1e6f, 1},       {"log10f", M::log10f, ::log10, 1e-6f, 1e6f, 2},
        {"log1pf", M::log1pf, ::log1p, -0.99f, 50, 1},  {"sinhf", M::sinhf, ::sinh, -20, 20, 2},
        {"coshf", M::coshf, ::cosh, -20, 20, 2},        {"tanhf", M::tanhf, ::tanh, -10, 10, 2.5f},
        {"asinhf", M::asinhf, ::asinh, -1e4f, 1e4f, 2}, {"atanhf", M::atanhf, ::atanh, -0.999f, 0.999f, 2},
    };
    // A fixed seed gives the same arguments on every run, so a failure can be repeated.
    std::mt19937 rng(3);
    for (const Kernel& k : kernels) {
        std::uniform_real_distribution<float> dist(k.lo, k.hi);
        double worst = 0;
        for (int i = 0; i < 4000; ++i) {
            const float x = dist(rng);
            worst = std::max(worst, ulpError(k.f(x), k.ref(x)));
        }
        EXPECT_LE(worst, k.bound) << k.name;
    }
    // The bases are positive, so every exponent is allowed, and the powers stay between about
    // 1e-20 and 1e20, well inside the float range.
    std::uniform_real_distribution<float> bx(0.01f, 10), by(-10, 10);
    double worst = 0;
    for (int i = 0; i < 4000; ++i) {
        const float x = bx(rng), y = by(rng);
        worst = std::max(worst, ulpError(M::powf(x, y), std::pow(static_cast<double>(x), y)));
        // Subtracting 5 gives the second argument both signs, so all four quadrants are reached.
        // The kernel gets the float difference, which may be rounded for small x, while the
        // reference uses the double one; the shared bound of 3 has to cover that too.
        worst = std::max(worst, ulpError(M::atan2f(y, x - 5), std::atan2(static_cast<double>(y), x - 5.0)));
        worst = std::max(worst, ulpError(M::hypotf(x, y), std::hypot(static_cast<double>(x), y)));
    }
    EXPECT_LE(worst, 3.0) << "powf, atan2f, hypotf";
}

} // namespace
