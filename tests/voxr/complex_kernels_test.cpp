// The complex math kernels: their special cases, the NaN recovery of products, the ordering used by
// Max and Min, and agreement with std::complex away from the special cases.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <random>

#include "voxr/math/complexkernels.hpp"
#include "voxr/math/fpbits.hpp"
#include "voxr/math/kernels.hpp"

namespace {

namespace M = CG::Math;

// Kernels that write through two output pointers are wrapped by call, which returns both parts as
// one value for the checking macros. EXPECT_Z demands identical bits, so signed zeros count, while
// EXPECT_Z_NEAR allows a tolerance where rounding is expected. Typed tests repeat the special
// cases for float and double, and one of them compares random points with std::complex. Kernels
// with more operands, such as the product and the power, are called directly with a local pair.
template <class T> struct Z { T re, im; };

// Besides naming the signature, this type lets call<T>(M::complexSqrt, ...) pick the right
// instantiation from the template's bare name, so T must be given explicitly.
template <class T> using Kernel1 = void (*)(T, T, T*, T*);

template <class T> Z<T> call(Kernel1<T> aKernel, T aRe, T aIm) {
    // An output the kernel never writes stays at -7777 and fails the comparison, where a zero
    // start could pass by accident.
    Z<T> z{T(-7777), T(-7777)};
    aKernel(aRe, aIm, &z.re, &z.im);
    return z;
}

// Any two NaNs match whatever their payload. Everything else is compared by bits, so +0 and -0
// differ, unlike with ==.
template <class T> bool same(T a, T b) {
    return (std::isnan(a) && std::isnan(b)) || M::bitsOfT(a) == M::bitsOfT(b);
}

// The actual value is evaluated once, the expected parts again when a failure is printed. The cast
// lets rows write plain integers, but an integer 0 means +0; a negative zero has to be written
// T(-0.0).
#define EXPECT_Z(aActual, aRe, aIm)                                                                          \
    do {                                                                                                     \
        const auto z_ = (aActual);                                                                           \
        EXPECT_TRUE(same(z_.re, static_cast<decltype(z_.re)>(aRe)))                                          \
            << "re " << z_.re << " expected " << (aRe);                                                      \
        EXPECT_TRUE(same(z_.im, static_cast<decltype(z_.im)>(aIm)))                                          \
            << "im " << z_.im << " expected " << (aIm);                                                      \
    } while (false)

// A NaN result fails here, but the sign of a zero is not noticed; use EXPECT_Z where it matters.
#define EXPECT_Z_NEAR(aActual, aRe, aIm, aTol)                                                               \
    do {                                                                                                     \
        const auto z_ = (aActual);                                                                           \
        EXPECT_NEAR(z_.re, aRe, aTol);                                                                       \
        EXPECT_NEAR(z_.im, aIm, aTol);                                                                       \
    } while (false)

template <class T> struct ComplexKernels : ::testing::Test {
    static constexpr T inf = std::numeric_limits<T>::infinity();
    static constexpr T nan = std::numeric_limits<T>::quiet_NaN();
    static constexpr T pi = T(3.141592653589793);
    // Roughly 17 float epsilons or 45 double epsilons; tests with longer calculations multiply it.
    static constexpr T tol = sizeof(T) == 4 ? T(2e-6) : T(1e-14);
};
using Precisions = ::testing::Types<float, double>;
// This must precede the typed tests, each of which then runs once per listed type.
TYPED_TEST_SUITE(ComplexKernels, Precisions);

TYPED_TEST(ComplexKernels, Sqrt) {
    using T = TypeParam;
    EXPECT_Z(call<T>(M::complexSqrt, -4, 0), 0, 2);
    EXPECT_Z(call<T>(M::complexSqrt, -4, T(-0.0)), T(-0.0), 2); // a negative zero keeps the imaginary part 2
    EXPECT_Z(call<T>(M::complexSqrt, 4, 0), 2, 0);
    // A NaN real part leaves the zero imaginary part alone, while a NaN imaginary part, in the
    // next check, spoils both.
    EXPECT_Z(call<T>(M::complexSqrt, TestFixture::nan, 0), TestFixture::nan, 0);
    EXPECT_Z(call<T>(M::complexSqrt, 1, TestFixture::nan), TestFixture::nan, TestFixture::nan);
    EXPECT_Z(call<T>(M::complexSqrt, 0, 2), 1, 1);
    EXPECT_Z(call<T>(M::complexSqrt, 3, 4), 2, 1);
    // (1-2i)^2 = -3-4i: the root keeps a non-negative real part and its imaginary part takes the
    // sign of the input's.
    EXPECT_Z(call<T>(M::complexSqrt, -3, -4), 1, -2);
    // Moduli that overflow or fall below the normals go through the scaled half-modulus root.
    const T big = std::numeric_limits<T>::max();
    const Z<T> h = call<T>(M::complexSqrt, big, big);
    EXPECT_TRUE(std::isfinite(h.re) && std::isfinite(h.im));
    // For x = y = big the real part is sqrt(big) * sqrt((sqrt(2)+1)/2), about 1.0987 * sqrt(big).
    // Dividing by sqrt(big) leaves a number near 1 to compare.
    EXPECT_NEAR(h.re / std::sqrt(big), std::sqrt((std::sqrt(T(2)) + 1) / 2), T(1e-5));
    // 64 times the smallest denormal is still below the normal range, where squaring a part would
    // give zero.
    const T tiny = std::numeric_limits<T>::denorm_min() * 64;
    const Z<T> t = call<T>(M::complexSqrt, -tiny, tiny);
    EXPECT_GT(t.re, T(0));
    // With a negative real part the imaginary part of the root is the larger: about 1.10 against
    // 0.46 in units of sqrt(tiny).
    EXPECT_GT(t.im, t.re);
}

TYPED_TEST(ComplexKernels, HalfModulusRootDoesNotOverflow) {
    using T = TypeParam;
    const T big = std::numeric_limits<T>::max();
    const T r = M::halfModulusRoot(big, big);
    EXPECT_TRUE(std::isfinite(r));
    EXPECT_NEAR(r / std::sqrt(big), std::sqrt((std::sqrt(T(2)) + 1) / 2), T(1e-5));
    // sqrt((5+3)/2) = 2. The next check expects the same for -3, so the first argument counts by
    // its magnitude.
    EXPECT_NEAR(M::halfModulusRoot(T(3), T(4)), T(2), TestFixture::tol);
    EXPECT_NEAR(M::halfModulusRoot(T(-3), T(4)), T(2), TestFixture::tol);
}

TYPED_TEST(ComplexKernels, ExpAndLog) {
    using T = TypeParam;
    const T inf = TestFixture::inf, nan = TestFixture::nan, pi = TestFixture::pi;
    // cos(2) is negative, so multiplying it by e^-inf = 0 would give -0; the bitwise check insists
    // on +0.
    EXPECT_Z(call<T>(M::complexExp, -inf, 2), 0, 0);
    EXPECT_Z(call<T>(M::complexExp, -inf, nan), nan, nan);
    EXPECT_Z(call<T>(M::complexExp, 1, 0), M::exp(T(1)), 0);
    // On the negative real axis the sign of the zero imaginary part chooses between pi and -pi, as
    // the next check shows.
    EXPECT_Z(call<T>(M::complexLog, -1, 0), 0, pi);
    EXPECT_Z(call<T>(M::complexLog, -1, T(-0.0)), 0, -pi);
    EXPECT_Z(call<T>(M::complexLog, 1, 0), 0, 0);
    // An infinite modulus of finite parts still gives a finite real part.
    const T big = std::numeric_limits<T>::max() / 2;
    const Z<T> l = call<T>(M::complexLog, big, big);
    EXPECT_TRUE(std::isfinite(l.re));
    // The reference adds two logarithms, so it never forms a large product itself. The tolerance
    // is relative, since the result is about 88 for float.
    EXPECT_NEAR(l.re, std::log(big) + std::log(std::sqrt(T(2))), T(1e-4) * l.re);
    EXPECT_NEAR(l.im, pi / 4, TestFixture::tol);
}

TEST(ComplexKernelsDouble, ExpBeyondTheRealOverflowStaysFinite) {
    double re, im;
    // The real part is e^710 * cos(1), about 2.234e308 * 0.540 = 1.207e308, which still fits. The
    // imaginary part is not checked: with sin(1) near 0.841 it would be about 1.88e308, above the
    // largest double.
    M::complexExp(710.0, 1.0, &re, &im); // exp(710) alone overflows
    EXPECT_TRUE(std::isfinite(re));
    EXPECT_NEAR(re / 1.207e308, 1.0, 1e-3);
    float fre, fim;
    M::complexExp(89.0f, 1.0f, &fre, &fim);
    EXPECT_TRUE(std::isfinite(fre));
}

TYPED_TEST(ComplexKernels, Pow) {
    using T = TypeParam;
    const T tol = TestFixture::tol * 10;
    // A negative base with a non-integer exponent takes the complex way (principal value).
    EXPECT_Z_NEAR(([] {
                      // The principal cube root of -8 is 2e^(i pi/3) = 1 + i sqrt(3), not -2. The
                      // lambda is wrapped in parentheses because its commas would otherwise split
                      // the macro's arguments.
                      Z<T> z;
                      M::complexPow(T(-8), T(0), T(1) / T(3), T(0), &z.re, &z.im);
                      return z;
                  }()),
                  T(1), std::sqrt(T(3)), tol);
    Z<T> z;
    M::complexPow(T(-2), T(0), T(3), T(0), &z.re, &z.im);
    // An exact -8 with a +0 imaginary part is required; rounding left over from a logarithm and an
    // exponential would fail.
    EXPECT_Z(z, -8, 0);
    // A zero exponent gives exactly 1 for these bases, 0 included.
    for (T re : {T(0), T(-3), T(2.5)})
        for (T im : {T(0), T(1), T(-4)}) {
            M::complexPow(re, im, T(0), T(0), &z.re, &z.im);
            EXPECT_Z(z, 1, 0);
        }
    M::complexPow(T(1), T(1), T(-2), T(0), &z.re, &z.im); // (1+i)^-2 = 1/(2i)
    EXPECT_Z_NEAR(z, T(0), T(-0.5), tol);
    // (1+2i)^2 = -3+4i, and times 1+2i that is -11-2i. Such small integers are exact in float, so
    // the bitwise check can hold.
    M::complexPow(T(1), T(2), T(3), T(0), &z.re, &z.im); // repeated squaring: (1+2i)^3 = -11 - 2i
    EXPECT_Z(z, -11, -2);
    M::complexPow(T(4), T(0), T(0.5), T(0), &z.re, &z.im);
    EXPECT_Z(z, 2, 0);
    M::complexPow(T(0), T(1), T(0), T(1), &z.re, &z.im); // i^i = e^(-pi/2)
    EXPECT_Z_NEAR(z, std::exp(-TestFixture::pi / 2), T(0), tol);
    M::complexPow(T(0), T(1), T(2.5), T(0), &z.re, &z.im); // i^2.5 = e^(i 5pi/4)
    EXPECT_Z_NEAR(z, -std::sqrt(T(0.5)), -std::sqrt(T(0.5)), tol);
}

TYPED_TEST(ComplexKernels, InverseCircularOnAndOffTheRealSegment) {
    using T = TypeParam;
    // Between -1 and 1 with a zero imaginary part, the results must equal the real kernels bit for
    // bit, with +0 as imaginary part.
    for (T x : {T(-1), T(-0.5), T(0), T(0.25), T(1)}) {
        EXPECT_Z(call<T>(M::complexAcos, x, 0), M::acos(x), 0);
        EXPECT_Z(call<T>(M::complexAsin, x, 0), M::asin(x), 0);
        EXPECT_Z(call<T>(M::complexAtan, x, 0), M::atan(x), 0);
        EXPECT_Z(call<T>(M::complexAtan, x, T(-0.0)), M::atan(x), 0); // +0 for either zero
    }
    // Off the segment: acos(2) = i acosh(2) with the branch this system uses, asin(2) = pi/2 - that.
    const T acosh2 = T(1.3169578969248166);
    // The imaginary part is positive here, whereas std::acos gives a negative one for 2 with a +0
    // imaginary part. Don't take std::acos as the reference on this cut.
    EXPECT_Z_NEAR(call<T>(M::complexAcos, 2, 0), T(0), acosh2, TestFixture::tol * 4);
    const Z<T> as = call<T>(M::complexAsin, 2, 0);
    EXPECT_NEAR(as.re, TestFixture::pi / 2, TestFixture::tol * 4);
    // Taking the absolute value leaves the sign of the imaginary part open.
    EXPECT_NEAR(std::fabs(as.im), acosh2, TestFixture::tol * 4);
}

TYPED_TEST(ComplexKernels, AtanhSpecialCases) {
    using T = TypeParam;
    const T nan = TestFixture::nan;
    EXPECT_Z(call<T>(M::complexAtanh, T(0.5), 0), M::atanh(T(0.5)), 0);
    EXPECT_Z(call<T>(M::complexAtanh, nan, 1), nan, nan);
    EXPECT_Z(call<T>(M::complexAtanh, 1, nan), nan, nan);
    // Huge arguments: real part 1/z's, imaginary part pi/2 with the sign of y.
    const Z<T> h = call<T>(M::complexAtanh, T(1e30), T(-1e30));
    // 1/z = (1+i)/2e30 for this z, so the real part is 5e-31 and scaling by 2e30 gives 1. Squaring
    // 1e30 would overflow a float.
    EXPECT_NEAR(h.re * T(2e30), T(1), T(1e-5));
    EXPECT_NEAR(h.im, -TestFixture::pi / 2, TestFixture::tol);
    // |x| == 1 uses its own formula.
    const std::complex<T> ref = std::atanh(std::complex<T>(T(-1), T(0.5)));
    EXPECT_Z_NEAR(call<T>(M::complexAtanh, -1, T(0.5)), ref.real(), ref.imag(), TestFixture::tol * 4);
}

TYPED_TEST(ComplexKernels, AgreeWithStdComplexAwayFromSpecialCases) {
    using T = TypeParam;
    struct K {
        const char* name;
        Kernel1<T> kernel;
        // Plain function pointers suffice because the lambdas in the table capture nothing.
        std::complex<T> (*ref)(const std::complex<T>&);
    };
    const K kernels[] = {
        {"sqrt", M::complexSqrt<T>, [](const std::complex<T>& z) { return std::sqrt(z); }},
        {"exp", M::complexExp<T>, [](const std::complex<T>& z) { return std::exp(z); }},
        {"log", M::complexLog<T>, [](const std::complex<T>& z) { return std::log(z); }},
        {"acos", M::complexAcos<T>, [](const std::complex<T>& z) { return std::acos(z); }},
        {"asin", M::complexAsin<T>, [](const std::complex<T>& z) { return std::asin(z); }},
        {"atan", M::complexAtan<T>, [](const std::complex<T>& z) { return std::atan(z); }},
        {"atanh", M::complexAtanh<T>, [](const std::complex<T>& z) { return std::atanh(z); }},
        {"cos", M::complexCos<T>, [](const std::complex<T>& z) { return std::cos(z); }},
        {"cosh", M::complexCosh<T>, [](const std::complex<T>& z) { return std::cosh(z); }},
        {"sin", M::complexSin<T>, [](const std::complex<T>& z) { return std::sin(z); }},
        {"sinh", M::complexSinh<T>, [](const std::complex<T>& z) { return std::sinh(z); }},
        {"tan", M::complexTan<T>, [](const std::complex<T>& z) { return std::tan(z); }},
        {"tanh", M::complexTanh<T>, [](const std::complex<T>& z) { return std::tanh(z); }},
    };
    // The fixed seed repeats the same engine sequence on every run. The generator is shared by the
    // rows, so adding or moving a kernel changes the points that later ones receive.
    std::mt19937 rng(11);
    std::uniform_real_distribution<T> part(T(-3), T(3));
    const T tol = sizeof(T) == 4 ? T(2e-5) : T(1e-12);
    for (const K& k : kernels)
        for (int i = 0; i < 300; ++i) {
            // Two declarators are evaluated left to right, so re is drawn first; as two arguments
            // of one call the order would be unspecified.
            const T re = part(rng), im = part(rng);
            const std::complex<T> ref = k.ref(std::complex<T>(re, im));
            const Z<T> z = call<T>(k.kernel, re, im);
            // The tolerance is absolute for results up to modulus 1 and relative above, which
            // allows for growth such as cosh(3), about 10, or tan close to a pole.
            const T scale = std::max(T(1), std::abs(ref));
            ASSERT_NEAR(z.re, ref.real(), tol * scale) << k.name << "(" << re << ", " << im << ")";
            ASSERT_NEAR(z.im, ref.imag(), tol * scale) << k.name << "(" << re << ", " << im << ")";
        }
}

TYPED_TEST(ComplexKernels, TanAndTanhBranches) {
    using T = TypeParam;
    // tan(i) = i tanh(1), and the imaginary part must match the real kernel bit for bit. Two
    // checks further on, tanh(i) = i tan(1) is the mirror case.
    EXPECT_Z(call<T>(M::complexTan, 0, 1), 0, M::tanh(T(1))); // p = 0
    EXPECT_Z(call<T>(M::complexTanh, 1, 0), M::tanh(T(1)), 0);
    EXPECT_Z(call<T>(M::complexTanh, 0, 1), 0, M::tan(T(1)));
    // |p| > 1 and |p| == 1
    const std::complex<T> ref = std::tan(std::complex<T>(T(1.5), T(2)));
    EXPECT_Z_NEAR(call<T>(M::complexTan, T(1.5), T(2)), ref.real(), ref.imag(), TestFixture::tol * 10);
    const Z<T> big = call<T>(M::complexTan, T(1), T(40));
    // tan(x+iy) tends to i as y grows; at y = 40 the gap is around 2e^-80, far below the
    // tolerance.
    EXPECT_NEAR(big.im, T(1), TestFixture::tol);
}

TYPED_TEST(ComplexKernels, SignAndRound) {
    using T = TypeParam;
    EXPECT_Z_NEAR(call<T>(M::complexSign, 3, 4), T(0.6), T(0.8), TestFixture::tol);
    EXPECT_Z(call<T>(M::complexSign, 0, 0), 0, 0);
    // A negative zero input must come out as +0, which the bitwise comparison can tell apart.
    EXPECT_Z(call<T>(M::complexSign, T(-0.0), 0), 0, 0);
    EXPECT_Z(call<T>(M::complexSign, -5, 0), -1, 0);
    EXPECT_Z(call<T>(M::complexSign, TestFixture::nan, 0), TestFixture::nan, 0);
    const T big = std::numeric_limits<T>::max();
    // The modulus, max * sqrt(2), overflows, so a plain division by it would give 0 instead of
    // sqrt(0.5).
    EXPECT_Z_NEAR(call<T>(M::complexSign, big, big), std::sqrt(T(0.5)), std::sqrt(T(0.5)), TestFixture::tol);
    // Halves go away from zero: 2.5 becomes 3 and, below, -2.5 becomes -3, not the even 2.
    // Rounding -0.3 keeps its sign and gives -0.
    EXPECT_Z(call<T>(M::complexRound, T(2.5), T(-0.3)), 3, T(-0.0));
    EXPECT_Z(call<T>(M::complexRound, T(-2.5), T(0.5)), -3, 1);
}

TYPED_TEST(ComplexKernels, ProductRecoversFromNaN) {
    using T = TypeParam;
    const T inf = TestFixture::inf;
    Z<T> z;
    M::complexMul(inf, inf, T(1), T(0), &z.re, &z.im); // naive: inf*1 - inf*0 is NaN
    EXPECT_Z(z, inf, inf);
    M::complexMul(inf, T(0), T(0), T(1), &z.re, &z.im); // inf * i
    EXPECT_TRUE(std::isinf(z.im));
    // The plain formula gives inf*0 - 0*1, a NaN, for the real part. The check asks only that it
    // not be NaN and leaves its value open.
    EXPECT_FALSE(std::isnan(z.re));
    M::complexMul(T(2), T(3), T(4), T(5), &z.re, &z.im);
    // An ordinary product must not be disturbed by the recovery: 8-15 = -7 and 10+12 = 22.
    EXPECT_Z(z, -7, 22);
    M::complexMul(T(2), T(0), T(4), T(0), &z.re, &z.im);
    EXPECT_Z(z, 8, 0);
}

TYPED_TEST(ComplexKernels, Reciprocal) {
    using T = TypeParam;
    EXPECT_Z(call<T>(M::complexReciprocal, 2, 0), T(0.5), 0);
    EXPECT_Z(call<T>(M::complexReciprocal, 0, 2), 0, T(-0.5));
    EXPECT_Z(call<T>(M::complexReciprocal, 1, 1), T(0.5), T(-0.5));
    // 1/(-2+2i) = (-2-2i)/8. Eighths and quarters are exact in binary, so bits can be compared.
    EXPECT_Z(call<T>(M::complexReciprocal, -2, 2), T(-0.25), T(-0.25));
    // (3-4i)/25 has no exact binary form, hence the tolerance. This check and the next swap which
    // part is larger.
    EXPECT_Z_NEAR(call<T>(M::complexReciprocal, 3, 4), T(0.12), T(-0.16), TestFixture::tol);
    EXPECT_Z_NEAR(call<T>(M::complexReciprocal, 4, 3), T(0.16), T(-0.12), TestFixture::tol);
}

TYPED_TEST(ComplexKernels, OrderingOfMaxAndMin) {
    using T = TypeParam;
    const T nan = TestFixture::nan;
    auto max = [](T a, T b, T c, T d) {
        Z<T> z;
        M::complexMax(a, b, c, d, &z.re, &z.im);
        return z;
    };
    auto min = [](T a, T b, T c, T d) {
        Z<T> z;
        M::complexMin(a, b, c, d, &z.re, &z.im);
        return z;
    };
    EXPECT_Z(max(1, 1, 3, 0), 3, 0);
    EXPECT_Z(min(1, 1, 3, 0), 1, 1);
    // Equal moduli are decided by the tie-break, in either order of the operands.
    EXPECT_Z(max(3, 4, -5, 0), 3, 4);
    // Both moduli are 5. The phase of -5 is pi, larger than that of 3+4i, yet -5 ranks lower, so
    // phase alone does not settle this tie.
    EXPECT_Z(max(-5, 0, 3, 4), 3, 4);
    EXPECT_Z(min(3, 4, -5, 0), -5, 0);
    EXPECT_Z(min(-5, 0, 3, 4), -5, 0);
    // Same parts, swapped: the phase decides.
    EXPECT_Z(max(3, 4, 4, 3), 3, 4);
    // The phase of 3+4i is about 0.93 and that of 4+3i about 0.64, so 3+4i is the greater in
    // either position.
    EXPECT_Z(max(4, 3, 3, 4), 3, 4);
    // A NaN modulus: the other operand wins; equal operands give the first.
    EXPECT_Z(max(nan, 0, 1, 0), 1, 0);
    EXPECT_Z(max(1, 0, nan, 0), 1, 0);
    EXPECT_Z(min(nan, 0, 1, 0), 1, 0);
    // The two zeros compare equal, and the -0 in the result shows that the first operand was
    // returned.
    EXPECT_Z(max(T(-0.0), 0, 0, 0), T(-0.0), 0);
    // Both comparisons are strict: a value is neither less nor greater than itself.
    EXPECT_FALSE(M::complexLess(T(1), T(2), T(1), T(2)));
    EXPECT_FALSE(M::complexGreater(T(1), T(2), T(1), T(2)));
    // Infinite moduli compare on halved parts.
    const T inf = TestFixture::inf;
    // Exactly one direction must hold, so the finite parts still separate two infinite moduli;
    // which of them is the smaller is left open.
    EXPECT_TRUE(M::complexLess(inf, T(1), inf, T(2)) != M::complexLess(inf, T(2), inf, T(1)));
}

} // namespace
