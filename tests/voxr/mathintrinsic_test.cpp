// Math intrinsic function objects through their dispatcher: the values of every operation's forms at
// the edges that folding depends on, the size and unsupported-form reports, and the factory's
// registration rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <string>

#include "voxr/base/assert.hpp"
#include "voxr/base/intrinsic.hpp"
#include "voxr/base/intrinsicdispatcher.hpp"
#include "voxr/base/mathintrinsic.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/factory/mathfcnfactory.hpp"
#include "voxr/math/fpbits.hpp"

namespace {

using CG::Intrinsic;
namespace M = CG::Math;

// These three are compared with the file of a report, which carries no extension. They tell a
// failed check in a function object from one in the dispatcher or the factory.
const std::string kMathPath = "voxr/export/include/voxr/base/mathintrinsic";
const std::string kDispatcherPath = "voxr/export/include/voxr/base/intrinsicdispatcher";
const std::string kFactoryPath = "voxr/export/include/voxr/factory/mathfcnfactory";

// Any two NaNs count as equal, whatever their sign or payload; everything else must match bit for
// bit, so the sign of a zero matters. Tests that care about the pattern of a NaN compare bitsOfT
// directly.
template <class T> bool same(T a, T b) {
    return (std::isnan(a) && std::isnan(b)) || M::bitsOfT(a) == M::bitsOfT(b);
}

template <class T> struct MathFcnTest : ::testing::Test {
    using List = CG::Array<T, CG::IdComparator<T>, 1>;
    static constexpr T inf = std::numeric_limits<T>::infinity();
    static constexpr T nan = std::numeric_limits<T>::quiet_NaN();

    // Declared before the dispatcher, because members are initialised in this order and the
    // constructor body needs the pool.
    MemPool* pool = mempool_create("mathfcn");
    CG::IntrinsicDispatcher<T, T>* dispatcher = nullptr;

    MathFcnTest() {
        // The dispatcher is built with placement new in memory from the pool, so no delete
        // expression may be used on it; the destructor below takes it down by hand.
        dispatcher = new (mempool_alloc_fast(pool, sizeof(*dispatcher))) CG::IntrinsicDispatcher<T, T>(pool);
    }
    ~MathFcnTest() override {
        // The order matters: the destructor runs while the pool still exists, then the block goes
        // back, and only then is the pool destroyed.
        dispatcher->~IntrinsicDispatcher();
        mempool_recycle(dispatcher);
        mempool_destroy(pool);
    }

    // An argument list in the pool; the test keeps it alive until the fixture goes.
    List* list(std::initializer_list<T> aValues) {
        // The array gets its full size first and is then filled by index. An empty brace list
        // gives an array of size 0, which the tests of the constants rely on. No test destroys
        // these lists one by one.
        List* l = new (mempool_alloc_fast(pool, sizeof(List))) List(pool, static_cast<int>(aValues.size()));
        int i = 0;
        for (T v : aValues)
            l->set(i++, v);
        return l;
    }

    // Each call makes a new list, so a test that measures the pool must build its list beforehand,
    // as SaturateGivesItsTemporariesBack does.
    T real(Intrinsic aI, std::initializer_list<T> aArgs) { return dispatcher->eval(aI, list(aArgs)); }

    struct Pair {
        T re, im;
    };
    // One complex argument per (re, im) pair.
    Pair complex(Intrinsic aI, std::initializer_list<T> aRe, std::initializer_list<T> aIm) {
        // The results start at -999, a value no test expects, so an output the operation leaves
        // unwritten is noticed.
        Pair p{T(-999), T(-999)};
        dispatcher->evalComplex(aI, &p.re, &p.im, list(aRe), list(aIm));
        return p;
    }

    // The pointer goes both ways: Frexp writes the exponent through it and Ldexp reads the power
    // from it.
    T withExponent(Intrinsic aI, T aX, int* aExp) {
        return dispatcher->evalWithExponent(aI, list({aX}), aExp);
    }
};

using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(MathFcnTest, Precisions);

// Works only inside typed tests, since it names TypeParam. The expected value is converted to that
// type, and both arguments are evaluated once before they are compared and printed.
#define EXPECT_SAME(aActual, aExpected)                                                                      \
    do {                                                                                                     \
        const TypeParam a_ = (aActual), e_ = static_cast<TypeParam>(aExpected);                              \
        EXPECT_TRUE(same(a_, e_)) << #aActual << " = " << a_ << ", expected " << e_;                         \
    } while (false)

TYPED_TEST(MathFcnTest, RealFormsAtTheEdges) {
    using T = TypeParam;
    const T inf = TestFixture::inf, nan = TestFixture::nan;
    struct Case {
        Intrinsic op;
        // An initializer_list does not own its values. They last as long as the table because it
        // is initialised in place; a Case built elsewhere and copied in would point at dead
        // values.
        std::initializer_list<T> args;
        // Where the result is itself a call to a kernel, the row only shows that the operation
        // reaches that kernel with its arguments in order. The accuracy of the kernels has its own
        // tests.
        T result;
    };
    // On a tie Max and Min return the first operand, which shows with -0 and +0, and a NaN loses
    // to a number. Saturate takes the maximum with the lower bound, then the minimum with the
    // upper: NaN with 0 and 3 becomes 0, and 1 with crossed bounds 3 and 0 becomes 3, then 0. Abs,
    // Sqrt and Sign turn -0 into +0, while Floor and Fix keep it.
    const Case cases[] = {
        {Intrinsic::Abs, {T(-0.0)}, T(0)},
        {Intrinsic::Abs, {-inf}, inf},
        {Intrinsic::Labs, {T(-2.5)}, T(2.5)},
        {Intrinsic::Sqrt, {T(-0.0)}, T(0)},
        {Intrinsic::Sqrt, {T(9)}, T(3)},
        {Intrinsic::Sign, {T(-0.0)}, T(0)},
        {Intrinsic::Sign, {T(-3)}, T(-1)},
        {Intrinsic::Sign, {T(0.25)}, T(1)},
        {Intrinsic::Floor, {T(-0.0)}, T(-0.0)},
        {Intrinsic::Floor, {T(-0.5)}, T(-1)},
        {Intrinsic::Ceil, {T(-0.5)}, T(-0.0)},
        {Intrinsic::Fix, {T(-0.0)}, T(-0.0)},
        {Intrinsic::Fix, {T(-2.7)}, T(-2)},
        {Intrinsic::Fix, {T(2.7)}, T(2)},
        {Intrinsic::Fix, {T(-0.5)}, T(-0.0)},
        {Intrinsic::Round, {T(2.5)}, T(3)},
        {Intrinsic::Round, {T(-2.5)}, T(-3)},
        {Intrinsic::Round, {T(-0.3)}, T(-0.0)},
        {Intrinsic::Round, {T(-0.4)}, T(-0.0)},
        {Intrinsic::Round, {T(0.5)}, T(1)},
        {Intrinsic::Round, {std::nextafter(T(0.5), T(0))}, T(0)},
        {Intrinsic::Max, {nan, T(1)}, T(1)},
        {Intrinsic::Max, {T(1), nan}, T(1)},
        {Intrinsic::Max, {nan, nan}, nan},
        {Intrinsic::Max, {T(-0.0), T(0)}, T(-0.0)},
        {Intrinsic::Max, {T(0), T(-0.0)}, T(0)},
        {Intrinsic::Max, {T(2), T(3)}, T(3)},
        {Intrinsic::Min, {nan, T(3)}, T(3)},
        {Intrinsic::Min, {T(3), nan}, T(3)},
        {Intrinsic::Min, {T(-0.0), T(0)}, T(-0.0)},
        {Intrinsic::Min, {T(2), T(3)}, T(2)},
        {Intrinsic::Saturate, {T(5), T(0), T(3)}, T(3)},
        {Intrinsic::Saturate, {T(-1), T(0), T(3)}, T(0)},
        {Intrinsic::Saturate, {nan, T(0), T(3)}, T(0)},
        {Intrinsic::Saturate, {T(1), T(3), T(0)}, T(0)},
        {Intrinsic::Saturate, {T(5), T(0), nan}, T(5)},
        {Intrinsic::MuMod, {T(5), T(3)}, T(2)},
        {Intrinsic::MuMod, {T(-5), T(3)}, T(1)},
        {Intrinsic::MuMod, {T(5), T(-3)}, T(-1)},
        {Intrinsic::MuMod, {T(6), T(-3)}, T(-0.0)},
        {Intrinsic::MuMod, {T(5), T(0)}, T(5)},
        {Intrinsic::MuMod, {T(-1), T(3)}, T(2)},
        {Intrinsic::MuMod, {inf, T(3)}, nan},
        {Intrinsic::MuMod, {T(5), inf}, nan},
        {Intrinsic::Rem, {T(5), T(3)}, T(2)},
        {Intrinsic::Rem, {T(-5), T(3)}, T(-2)},
        {Intrinsic::Rem, {T(5), T(-3)}, T(2)},
        {Intrinsic::Rem, {T(-6), T(3)}, T(-0.0)},
        {Intrinsic::Rem, {T(-1), T(3)}, T(-1)},
        {Intrinsic::Rem, {T(5), T(0)}, nan},
        {Intrinsic::Rem, {T(5), inf}, nan},
        {Intrinsic::Fmod, {T(5), inf}, T(5)},
        {Intrinsic::Fmod, {T(5), T(0)}, nan},
        {Intrinsic::Fmod, {T(-7), T(2)}, T(-1)},
        {Intrinsic::CopySign, {T(3), T(-0.0)}, T(-3)},
        {Intrinsic::CopySign, {T(-3), T(2)}, T(3)},
        {Intrinsic::CopySign, {T(2), -nan}, T(-2)},
        {Intrinsic::Atan2, {T(1), T(0)}, M::atan2(T(1), T(0))},
        {Intrinsic::Atan2, {T(0), T(-1)}, M::atan2(T(0), T(-1))},
        {Intrinsic::Hypot, {T(3), T(4)}, T(5)},
        {Intrinsic::Pow, {T(2), T(10)}, M::pow(T(2), T(10))},
        {Intrinsic::IsFinite, {T(1)}, T(1)},
        {Intrinsic::IsFinite, {inf}, T(0)},
        {Intrinsic::IsFinite, {nan}, T(0)},
        {Intrinsic::IsInf, {-inf}, T(1)},
        {Intrinsic::IsInf, {nan}, T(0)},
        {Intrinsic::IsInf, {std::numeric_limits<T>::max()}, T(0)},
        {Intrinsic::IsNaN, {nan}, T(1)},
        {Intrinsic::IsNaN, {inf}, T(0)},
        {Intrinsic::Exp, {T(0)}, T(1)},
        {Intrinsic::Log, {T(1)}, T(0)},
        {Intrinsic::Log10, {T(100)}, M::log10(T(100))},
        {Intrinsic::Cos, {T(0)}, T(1)},
        {Intrinsic::Sin, {T(0.5)}, M::sin(T(0.5))},
        {Intrinsic::Tan, {T(0.5)}, M::tan(T(0.5))},
        {Intrinsic::Cosh, {T(0)}, T(1)},
        {Intrinsic::Sinh, {T(0.5)}, M::sinh(T(0.5))},
        {Intrinsic::Tanh, {T(0.5)}, M::tanh(T(0.5))},
        {Intrinsic::Acos, {T(1)}, T(0)},
        {Intrinsic::Asin, {T(0.5)}, M::asin(T(0.5))},
        {Intrinsic::Atan, {T(0.5)}, M::atan(T(0.5))},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(same(this->real(c.op, c.args), c.result))
            << c.op.name() << " gave " << this->real(c.op, c.args);
}

TYPED_TEST(MathFcnTest, Atan2TakesYFirst) {
    using T = TypeParam;
    // Fixed numbers instead of a kernel call, so exchanged arguments show up here: with x first,
    // (1, 0) would give 0 and (0, -1) would give -pi/2. The tolerance leaves room for the float
    // rounding of pi.
    EXPECT_NEAR(this->real(Intrinsic::Atan2, {T(1), T(0)}), T(1.5707963267948966), T(1e-6));
    EXPECT_NEAR(this->real(Intrinsic::Atan2, {T(0), T(-1)}), T(3.141592653589793), T(1e-6));
}

TEST(MathFcnDouble, RemainderSnapsToZeroForWholeQuotients) {
    MemPool* pool = mempool_create("snap");
    {
        // The inner block ends the dispatcher's life before the pool is destroyed. The other tests
        // that make their own pool are built the same way.
        CG::IntrinsicDispatcher<double> d(pool);
        // Builds a fresh two-element list for each call; the result is returned by value, so the
        // list may end with the call.
        auto run = [&](Intrinsic aI, double a, double b) {
            CG::Array<double> l(pool, 2);
            l.set(0, a);
            l.set(1, b);
            return d.eval(aI, &l);
        };
        // The bare remainders are about 0.1; the quotients are whole within the tolerance.
        EXPECT_NE(M::rem(1.0, 0.1), 0.0);
        // The double 0.1 is slightly more than a tenth, so it fits into 1.0 only nine whole times
        // and leaves 0.09999999999999995. The quotient rounds to 10, and the operation therefore
        // answers 0 where the kernel gives the remainder.
        EXPECT_TRUE(same(run(Intrinsic::Rem, 1.0, 0.1), 0.0));
        EXPECT_TRUE(same(run(Intrinsic::MuMod, 1.0, 0.1), 0.0));
        EXPECT_TRUE(same(run(Intrinsic::MuMod, 0.3, 0.1), 0.0));
        // A snapped zero is positive even for a negative dividend, whereas -6 rem 3 in
        // RealFormsAtTheEdges answers -0.
        EXPECT_TRUE(same(run(Intrinsic::Rem, -0.3, 0.1), 0.0)); // +0, not -0
        // Not whole: the remainder itself.
        EXPECT_TRUE(same(run(Intrinsic::Rem, 1.05, 0.1), M::rem(1.05, 0.1)));
        // A quotient that overflows counts as whole.
        EXPECT_TRUE(same(run(Intrinsic::Rem, 1e308, 1e-300), 0.0));
    }
    mempool_destroy(pool);
}

TYPED_TEST(MathFcnTest, ConstantsIgnoreTheirListAndHaveExactBits) {
    using T = TypeParam;
    using F = M::FpFormat<T>;
    CG::AssertionRecorder rec;
    // An empty list and one of four values must both be accepted, so these operations have no size
    // check; the empty recorder further down confirms it.
    for (auto args : {std::initializer_list<T>{}, std::initializer_list<T>{T(1), T(2), T(3), T(4)}}) {
        // The NaN is the quiet one with the sign bit set. The infinity has all exponent bits set
        // and an empty fraction, and its negative adds only the sign.
        EXPECT_EQ(M::bitsOfT(this->real(Intrinsic::GetNaN, args)), F::kNaNBits);
        EXPECT_EQ(M::bitsOfT(this->real(Intrinsic::GetInf, args)), F::kExpMask);
        EXPECT_EQ(M::bitsOfT(this->real(Intrinsic::GetMinusInf, args)), F::kExpMask | F::kSign);
    }
    EXPECT_TRUE(rec.empty());
    // Feeds the constants back into the predicates, so what one operation makes is recognised by
    // the others.
    const T nan = this->real(Intrinsic::GetNaN, {});
    EXPECT_EQ(this->real(Intrinsic::IsNaN, {nan}), T(1));
    EXPECT_EQ(this->real(Intrinsic::IsFinite, {nan}), T(0));
    EXPECT_EQ(this->real(Intrinsic::IsInf, {this->real(Intrinsic::GetMinusInf, {})}), T(1));
}

TEST(MathFcnFloat, GetNaNBitsAndAbsGoesThroughDouble) {
    MemPool* pool = mempool_create("f");
    {
        CG::IntrinsicDispatcher<float> d(pool);
        CG::Array<float> none(pool, 0);
        EXPECT_EQ(M::bitsOf(d.eval(Intrinsic::GetNaN, &none)), 0xFFC00000u);
        // A signalling NaN comes back quiet, with the sign cleared.
        CG::Array<float> snan(pool, 1, M::floatFromBits(0xFF800001u));
        // Widening 0xFF800001 to double sets the quiet bit, 0x00400000, and Abs then clears the
        // sign. The payload bit 1 survives the way back to float, which gives 0x7FC00001.
        EXPECT_EQ(M::bitsOf(d.eval(Intrinsic::Abs, &snan)), 0x7FC00001u);
    }
    mempool_destroy(pool);
}

TYPED_TEST(MathFcnTest, FrexpAndLdexpUseTheIntegerForm) {
    using T = TypeParam;
    const T inf = TestFixture::inf;
    // A start value other than the expected 4, so the write by Frexp is seen: 8 is 0.5 * 2^4.
    int e = 77;
    EXPECT_SAME(this->withExponent(Intrinsic::Frexp, T(8), &e), 0.5);
    EXPECT_EQ(e, 4);
    EXPECT_SAME(this->withExponent(Intrinsic::Frexp, T(0), &e), 0);
    EXPECT_EQ(e, 0);
    // The call before left 0 here, which is also what an infinity must write. Setting 5 makes that
    // write visible.
    e = 5;
    EXPECT_SAME(this->withExponent(Intrinsic::Frexp, -inf, &e), -inf);
    EXPECT_EQ(e, 0);
    // From here on the variable is an input: 1 * 2^3 is 8, and below -12 * 2^-2 is -3.
    e = 3;
    EXPECT_SAME(this->withExponent(Intrinsic::Ldexp, T(1), &e), 8);
    e = -2;
    EXPECT_SAME(this->withExponent(Intrinsic::Ldexp, T(-12), &e), -3);
}

TEST(MathFcnFloat, FrexpOfTheSmallestSubnormal) {
    MemPool* pool = mempool_create("f");
    {
        CG::IntrinsicDispatcher<float> d(pool);
        // One element holding the smallest subnormal. As 0.5 * 2^e it needs e = -148, one above
        // its own exponent.
        CG::Array<float> l(pool, 1, std::numeric_limits<float>::denorm_min()); // 2^-149
        int e = 0;
        EXPECT_EQ(d.evalWithExponent(Intrinsic::Frexp, &l, &e), 0.5f);
        EXPECT_EQ(e, -148);
    }
    mempool_destroy(pool);
}

// Single-precision frexp and ldexp through the objects, bit for bit: zeros keep their sign, subnormals
// are normalised (frexp) or rounded to nearest, ties to even (ldexp), and exponents past the range
// overflow to infinity or underflow to a zero of the operand's sign.
struct SingleExponentForms : ::testing::Test {
    MemPool* pool = mempool_create("single-exponent");
    CG::IntrinsicDispatcher<float>* d = nullptr;
    // Same set-up as in MathFcnTest: placement new in the pool, so the destructor below must run
    // by hand before the block is recycled and the pool destroyed.
    SingleExponentForms() { d = new (mempool_alloc_fast(pool, sizeof(*d))) CG::IntrinsicDispatcher<float>(pool); }
    ~SingleExponentForms() override {
        d->~IntrinsicDispatcher();
        mempool_recycle(d);
        mempool_destroy(pool);
    }
    // Operand and result pass as bit patterns, so signed zeros and NaN payloads can be compared as
    // plain integers.
    std::uint32_t eval(Intrinsic aI, std::uint32_t aX, int* aExp) {
        CG::Array<float> l(pool, 1, M::floatFromBits(aX));
        return M::bitsOf(d->evalWithExponent(aI, &l, aExp));
    }
};

TEST_F(SingleExponentForms, Frexp) {
    struct Case {
        const char* name;
        std::uint32_t x;
        // The largest subnormal shows how normalising works: (2^23 - 1) * 2^-149 is (1 - 2^-23) *
        // 2^-126, which gives the mantissa 0x3F7FFFFE and the exponent -126. Likewise 3 * 2^-149
        // is 0.75 * 2^-147. A NaN comes back with its sign and payload unchanged.
        std::uint32_t mantissa;
        int exponent;
    } cases[] = {
        {"+0", 0x00000000u, 0x00000000u, 0},
        {"-0", 0x80000000u, 0x80000000u, 0},
        {"1", 0x3F800000u, 0x3F000000u, 1},
        {"-1", 0xBF800000u, 0xBF000000u, 1},
        {"8", 0x41000000u, 0x3F000000u, 4},
        {"0.75 stays", 0x3F400000u, 0x3F400000u, 0},
        {"largest finite", 0x7F7FFFFFu, 0x3F7FFFFFu, 128},
        {"smallest normal", 0x00800000u, 0x3F000000u, -125},
        {"largest subnormal", 0x007FFFFFu, 0x3F7FFFFEu, -126},
        {"subnormal 2^-127", 0x00400000u, 0x3F000000u, -126},
        {"smallest subnormal", 0x00000001u, 0x3F000000u, -148},
        {"negative subnormal", 0x80000003u, 0xBF400000u, -147},
        {"+inf", 0x7F800000u, 0x7F800000u, 0},
        {"-inf", 0xFF800000u, 0xFF800000u, 0},
        {"NaN", 0x7FC00000u, 0x7FC00000u, 0},
        {"negative NaN with payload", 0xFFC00123u, 0xFFC00123u, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int e = 99; // written in every case, zero for the values returned unchanged
        EXPECT_EQ(eval(Intrinsic::Frexp, c.x, &e), c.mantissa);
        EXPECT_EQ(e, c.exponent);
    }
}

TEST_F(SingleExponentForms, Ldexp) {
    // The two extreme exponents. Adding them to the exponent of the operand without a limit would
    // overflow an int, yet the results must be a plain infinity and a plain signed zero.
    const int kMax = std::numeric_limits<int>::max();
    const int kMin = std::numeric_limits<int>::min();
    struct Case {
        const char* name;
        std::uint32_t x;
        int n;
        // For a subnormal operand the exponents add up from -149: with 276 they reach 127, the top
        // power, and with 277 the result overflows. Doubling 0x007FFFFF gives 0x00FFFFFE, which is
        // now a normal number and needs no rounding.
        std::uint32_t result;
    } cases[] = {
        {"1 * 2^3", 0x3F800000u, 3, 0x41000000u},
        {"-12 * 2^-2", 0xC1400000u, -2, 0xC0400000u},
        {"+0 * 2^100", 0x00000000u, 100, 0x00000000u},
        {"-0 * 2^5", 0x80000000u, 5, 0x80000000u},
        {"-0 * 2^-200", 0x80000000u, -200, 0x80000000u},
        {"+inf * 2^-1000", 0x7F800000u, -1000, 0x7F800000u},
        {"-inf * 2^5", 0xFF800000u, 5, 0xFF800000u},
        {"NaN", 0x7FC00000u, 3, 0x7FC00000u},
        // Overflow.
        {"1 * 2^127 is the top power", 0x3F800000u, 127, 0x7F000000u},
        {"1 * 2^128", 0x3F800000u, 128, 0x7F800000u},
        {"-1 * 2^128", 0xBF800000u, 128, 0xFF800000u},
        {"largest finite * 2", 0x7F7FFFFFu, 1, 0x7F800000u},
        {"1 * 2^INT_MAX", 0x3F800000u, kMax, 0x7F800000u},
        {"smallest subnormal * 2^276", 0x00000001u, 276, 0x7F000000u},
        {"smallest subnormal * 2^277", 0x00000001u, 277, 0x7F800000u},
        // Underflow into the subnormals, rounded to nearest with ties to even.
        {"smallest normal / 2", 0x00800000u, -1, 0x00400000u},
        {"1 * 2^-149", 0x3F800000u, -149, 0x00000001u},
        {"1 * 2^-150 ties to 0", 0x3F800000u, -150, 0x00000000u},
        {"-1 * 2^-150 ties to -0", 0xBF800000u, -150, 0x80000000u},
        {"1.5 * 2^-149 ties to 2", 0x3FC00000u, -149, 0x00000002u},
        {"1.25 * 2^-149 rounds down", 0x3FA00000u, -149, 0x00000001u},
        {"1.75 * 2^-149 rounds up", 0x3FE00000u, -149, 0x00000002u},
        {"3 * 2^-150 ties to 2", 0x40400000u, -150, 0x00000002u},
        {"1 * 2^-1000", 0x3F800000u, -1000, 0x00000000u},
        {"-1 * 2^INT_MIN", 0xBF800000u, kMin, 0x80000000u},
        // Subnormal operands scale up exactly.
        {"smallest subnormal * 2^149", 0x00000001u, 149, 0x3F800000u},
        {"smallest subnormal * 2^24", 0x00000001u, 24, 0x01000000u},
        {"largest subnormal * 2", 0x007FFFFFu, 1, 0x00FFFFFEu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The call takes a pointer to a plain int and the table row is const, so it gets a copy,
        // which also allows the check that Ldexp leaves it alone.
        int e = c.n;
        EXPECT_EQ(eval(Intrinsic::Ldexp, c.x, &e), c.result);
        EXPECT_EQ(e, c.n); // read, not written
    }
}

TYPED_TEST(MathFcnTest, ComplexForms) {
    using T = TypeParam;
    const T inf = TestFixture::inf, nan = TestFixture::nan;
    struct Case {
        Intrinsic op;
        // Entry i of re and entry i of im together form argument i, so both lists must have the
        // same length.
        std::initializer_list<T> re, im;
        T outRe, outIm;
    };
    // Abs, Hypot and the predicates answer in the real part and set the imaginary part to 0. Hypot
    // adds squared moduli: for 1+2i and 2+4i that is 5 + 20 = 25, so 5. Floor, Ceil, Fix and Round
    // work on each part alone. Max and Min compare moduli: 1+i has about 1.41 and loses to 3. Sign
    // divides by the modulus, so 3+4i becomes 0.6+0.8i.
    const Case cases[] = {
        {Intrinsic::Abs, {T(3)}, {T(4)}, T(5), T(0)},
        {Intrinsic::Hypot, {T(3), T(0)}, {T(4), T(0)}, T(5), T(0)},
        {Intrinsic::Hypot, {T(1), T(2)}, {T(2), T(4)}, T(5), T(0)},
        {Intrinsic::IsFinite, {T(1)}, {inf}, T(0), T(0)},
        {Intrinsic::IsFinite, {T(1)}, {T(2)}, T(1), T(0)},
        {Intrinsic::IsNaN, {nan}, {T(0)}, T(1), T(0)},
        {Intrinsic::IsNaN, {T(0)}, {T(1)}, T(0), T(0)},
        {Intrinsic::IsInf, {T(0)}, {-inf}, T(1), T(0)},
        {Intrinsic::Atan, {T(0.5)}, {T(-0.0)}, M::atan(T(0.5)), T(0)},
        {Intrinsic::Floor, {T(-0.5)}, {T(2.5)}, T(-1), T(2)},
        {Intrinsic::Ceil, {T(-0.5)}, {T(2.5)}, T(-0.0), T(3)},
        {Intrinsic::Fix, {T(-2.7)}, {T(2.7)}, T(-2), T(2)},
        {Intrinsic::Round, {T(2.5)}, {T(-2.5)}, T(3), T(-3)},
        {Intrinsic::Sqrt, {T(-4)}, {T(0)}, T(0), T(2)},
        {Intrinsic::Sign, {T(3)}, {T(4)}, T(3) / T(5), T(4) / T(5)},
        {Intrinsic::Max, {T(1), T(3)}, {T(1), T(0)}, T(3), T(0)},
        {Intrinsic::Min, {T(1), T(3)}, {T(1), T(0)}, T(1), T(1)},
        {Intrinsic::Pow, {T(-2), T(3)}, {T(0), T(0)}, T(-8), T(0)},
        {Intrinsic::Exp, {T(0)}, {T(0)}, T(1), T(0)},
        {Intrinsic::Log, {T(-1)}, {T(0)}, T(0), T(3.141592653589793)},
        {Intrinsic::Cos, {T(0)}, {T(1)}, M::cosh(T(1)), T(0)},
        {Intrinsic::Sin, {T(0)}, {T(1)}, T(0), M::sinh(T(1))},
        {Intrinsic::Cosh, {T(1)}, {T(0)}, M::cosh(T(1)), T(0)},
        {Intrinsic::Sinh, {T(1)}, {T(0)}, M::sinh(T(1)), T(0)},
        {Intrinsic::Tan, {T(1)}, {T(0)}, M::tan(T(1)), T(0)},
        {Intrinsic::Tanh, {T(1)}, {T(0)}, M::tanh(T(1)), T(0)},
        {Intrinsic::Acos, {T(0.5)}, {T(0)}, M::acos(T(0.5)), T(0)},
        {Intrinsic::Asin, {T(0.5)}, {T(0)}, M::asin(T(0.5)), T(0)},
    };
    for (const Case& c : cases) {
        // Evaluated once per row and compared with same(), so a -0 in either part fails where the
        // table asks for +0.
        const auto p = this->complex(c.op, c.re, c.im);
        EXPECT_TRUE(same(p.re, c.outRe)) << c.op.name() << " re " << p.re;
        EXPECT_TRUE(same(p.im, c.outIm)) << c.op.name() << " im " << p.im;
    }
}

// --- reports -----------------------------------------------------------------------------------------

TYPED_TEST(MathFcnTest, WrongListSizesReportTheFailedCheck) {
    using T = TypeParam;
    struct Case {
        Intrinsic op;
        int realSize, imagSize; // imagSize < 0: the real form
        const char* text;
    };
    // The text is the failed condition itself and names the list that was wrong, so renaming
    // arglist, real_arglist or imag_arglist in the operations breaks these rows.
    const Case cases[] = {
        {Intrinsic::Sin, 2, -1, "arglist->size() == 1"},
        {Intrinsic::Labs, 0, -1, "arglist->size() == 1"},
        {Intrinsic::Pow, 1, -1, "arglist->size() == 2"},
        {Intrinsic::CopySign, 3, -1, "arglist->size() == 2"},
        {Intrinsic::Saturate, 2, -1, "arglist->size() == 3"},
        {Intrinsic::Max, 1, 1, "real_arglist->size() == 2"},
        {Intrinsic::Max, 2, 1, "imag_arglist->size() == 2"},
        {Intrinsic::Exp, 2, 1, "real_arglist->size() == 1"},
        {Intrinsic::Exp, 1, 0, "imag_arglist->size() == 1"},
        {Intrinsic::Exp, 3, 3, "real_arglist->size() == 1"}, // the real list is checked first
    };
    for (const Case& c : cases) {
        CG::AssertionRecorder rec;
        typename TestFixture::List re(this->pool, c.realSize, T(1));
        // The real form has a return value and answers 0 after a failed check. The complex form
        // returns nothing, so its result variables get start values that must survive.
        if (c.imagSize < 0) {
            EXPECT_EQ(this->dispatcher->eval(c.op, &re), T(0));
        } else {
            typename TestFixture::List im(this->pool, c.imagSize, T(1));
            T outRe = T(42), outIm = T(43);
            this->dispatcher->evalComplex(c.op, &outRe, &outIm, &re, &im);
            EXPECT_EQ(outRe, T(42)) << "a failed check must not write the results";
            EXPECT_EQ(outIm, T(43));
        }
        // Exactly one report, even for the row where both lists are wrong: the operation stops at
        // the first failed check.
        ASSERT_EQ(rec.size(), 1u) << c.op.name() << " " << c.text;
        EXPECT_EQ(rec.reports()[0].text, c.text) << c.op.name();
        EXPECT_EQ(rec.reports()[0].file, kMathPath);
        // Only asks for some line number, so the checks may move within their header.
        EXPECT_GT(rec.reports()[0].line, 0);
    }
    // Integer form of frexp and ldexp: exactly one argument.
    CG::AssertionRecorder rec;
    int e = 3;
    // Shared by both calls below. Ldexp is called first, so its report is at index 0 and that of
    // Frexp at index 1.
    typename TestFixture::List two(this->pool, 2, T(1));
    this->dispatcher->evalWithExponent(Intrinsic::Ldexp, &two, &e);
    this->dispatcher->evalWithExponent(Intrinsic::Frexp, &two, &e);
    ASSERT_EQ(rec.size(), 2u);
    EXPECT_EQ(rec.reports()[0].text, "arglist->size() == 1");
    EXPECT_EQ(rec.reports()[1].text, "arglist->size() == 1");
}

TYPED_TEST(MathFcnTest, UnsupportedFormsReportZero) {
    using T = TypeParam;
    // The lists have the length each complex call would need, so a wrong size cannot be the cause
    // of the report.
    typename TestFixture::List one(this->pool, 1, T(1)), two(this->pool, 2, T(1));
    T re = 0, im = 0;
    int e = 1;
    struct Call {
        const char* what;
        std::function<void()> run;
    };
    CG::IntrinsicDispatcher<T>* d = this->dispatcher;
    // The integer form of Saturate gets one argument, not three, and still reports "0", so an
    // unsupported form is refused before any size is looked at.
    const Call calls[] = {
        {"complex Labs", [&] { d->evalComplex(Intrinsic::Labs, &re, &im, &one, &one); }},
        {"complex Log10", [&] { d->evalComplex(Intrinsic::Log10, &re, &im, &one, &one); }},
        {"complex Fmod", [&] { d->evalComplex(Intrinsic::Fmod, &re, &im, &two, &two); }},
        {"complex Rem", [&] { d->evalComplex(Intrinsic::Rem, &re, &im, &two, &two); }},
        {"complex GetNaN", [&] { d->evalComplex(Intrinsic::GetNaN, &re, &im, &one, &one); }},
        {"real Frexp", [&] { d->eval(Intrinsic::Frexp, &one); }},
        {"real Ldexp", [&] { d->eval(Intrinsic::Ldexp, &one); }},
        {"complex Ldexp", [&] { d->evalComplex(Intrinsic::Ldexp, &re, &im, &one, &one); }},
        {"integer Abs", [&] { d->evalWithExponent(Intrinsic::Abs, &one, &e); }},
        {"integer Saturate", [&] { d->evalWithExponent(Intrinsic::Saturate, &one, &e); }},
    };
    for (const Call& c : calls) {
        CG::AssertionRecorder rec;
        c.run();
        ASSERT_EQ(rec.size(), 1u) << c.what;
        // The text is the condition of the failed check, here a literal 0. That tells an
        // unsupported form from a wrong list size, whose text names the list.
        EXPECT_EQ(rec.reports()[0].text, "0") << c.what;
        EXPECT_EQ(rec.reports()[0].file, kMathPath) << c.what;
    }
    EXPECT_EQ(e, 1) << "an unsupported integer form must not touch the exponent";
}

// The base class's integer form reports "0" too.
struct OnlyReal : CG::MathFcn<double> {
    void operator()(double*, double*, ArgList*, ArgList*) override {}
    double operator()(ArgList*) override { return 1.0; }
};

TEST(MathFcnBase, IntegerFormReportsZero) {
    MemPool* pool = mempool_create("base");
    {
        OnlyReal f;
        CG::Array<double> l(pool, 1, 2.0);
        int e = 0;
        CG::AssertionRecorder rec;
        EXPECT_EQ(f.evalWithExponent(&l, &e), 0.0);
        ASSERT_EQ(rec.size(), 1u);
        EXPECT_EQ(rec.reports()[0].text, "0");
        // The inherited eval passes the list on to the overridden real operator, which answers 1
        // whatever the list holds.
        EXPECT_EQ(f.eval(&l), 1.0);
    }
    mempool_destroy(pool);
}

TYPED_TEST(MathFcnTest, SaturateGivesItsTemporariesBack) {
    using T = TypeParam;
    // The list comes from the same pool, so it must be made before the counts are taken.
    typename TestFixture::List* args = this->list({T(5), T(0), T(3)});
    const unsigned long long blocks = mempool_live_blocks(this->pool);
    const unsigned long long bytes = mempool_total(this->pool);
    EXPECT_EQ(this->dispatcher->eval(Intrinsic::Saturate, args), T(3));
    // Saturate may take blocks from the pool while it works, but the number of live blocks and the
    // bytes in use must both be back at their old values once it returns.
    EXPECT_EQ(mempool_live_blocks(this->pool), blocks);
    EXPECT_EQ(mempool_total(this->pool), bytes);
}

// --- dispatcher and factory --------------------------------------------------------------------------

TYPED_TEST(MathFcnTest, EveryIntrinsicWithAnObjectAndOnlyThose) {
    int found = 0;
    CG::AssertionRecorder rec;
    // The upper limit is included on purpose: kCount is one past the last code and must have no
    // object.
    for (int code = 0; code <= Intrinsic::kCount; ++code) {
        const Intrinsic i = Intrinsic::fromCode(code);
        const bool hasObject = this->dispatcher->getMathFcn(i) != nullptr;
        // Six codes below kCount have no object. Giving one of them an object, or adding an
        // intrinsic, means changing this list and the total of 38 below.
        const bool expected = !(code == 1 || code == 3 || code == 5 || code == 12 || code == 38 ||
                                code == 40 || code == Intrinsic::kCount);
        EXPECT_EQ(hasObject, expected) << code;
        found += hasObject;
    }
    EXPECT_EQ(found, 38);
    EXPECT_TRUE(rec.empty()) << "a lookup reports nothing";
}

TYPED_TEST(MathFcnTest, IntrinsicWithoutAnObjectIsReportedByTheDispatcher) {
    using T = TypeParam;
    typename TestFixture::List one(this->pool, 1, T(1));
    // The enumerators are wrapped because the loop needs a brace list of a single type. The last
    // element, a default-made Intrinsic, must be treated like one without an object.
    for (Intrinsic i : {Intrinsic(Intrinsic::Acosh), Intrinsic(Intrinsic::Asinh), Intrinsic(Intrinsic::Atanh),
                        Intrinsic(Intrinsic::Convergent), Intrinsic(Intrinsic::Nearest),
                        Intrinsic(Intrinsic::SinCos), Intrinsic()}) {
        CG::AssertionRecorder rec;
        T re = T(7), im = T(8);
        int e = 0;
        // All three ways in must make the same report, which gives the three reports counted
        // below. The two that return a value answer 0, and the complex one leaves its results as
        // they were.
        EXPECT_EQ(this->dispatcher->eval(i, &one), T(0));
        EXPECT_EQ(this->dispatcher->evalWithExponent(i, &one, &e), T(0));
        this->dispatcher->evalComplex(i, &re, &im, &one, &one);
        EXPECT_EQ(re, T(7));
        ASSERT_EQ(rec.size(), 3u);
        for (const CG::AssertionReport& r : rec.reports()) {
            EXPECT_EQ(r.text, "aMathFcn != 0");
            EXPECT_EQ(r.file, kDispatcherPath);
        }
    }
}

TEST(IntrinsicDispatcher, WithoutAFactoryEveryCallReports) {
    MemPool* pool = mempool_create("nofactory");
    {
        // The null second argument leaves the dispatcher without a factory, while the constructor
        // with only a pool provides one.
        CG::IntrinsicDispatcher<float> d(pool, nullptr);
        CG::Array<float> one(pool, 1, 1.0f);
        CG::AssertionRecorder rec;
        // Here the lookup itself reports, unlike a lookup in a present factory that finds no
        // object.
        EXPECT_EQ(d.getMathFcn(Intrinsic::Abs), nullptr);
        EXPECT_EQ(d.eval(Intrinsic::Abs, &one), 0.0f);
        float re = 0, im = 0;
        d.evalComplex(Intrinsic::Abs, &re, &im, &one, &one);
        // One report per call: after the missing factory is reported, eval and evalComplex do not
        // go on to report a missing function as well.
        ASSERT_EQ(rec.size(), 3u);
        for (const CG::AssertionReport& r : rec.reports()) {
            EXPECT_EQ(r.text, "m_mathFcnFactory != 0");
            EXPECT_EQ(r.file, kDispatcherPath);
        }
    }
    mempool_destroy(pool);
}

TEST(MathFcnFactory, RegistrationRules) {
    MemPool* pool = mempool_create("factory");
    {
        CG::MathFcnFactory<double> factory(pool);
        CG::MathFcn<double>* abs = factory.getMathFcn(Intrinsic::Abs);
        ASSERT_NE(abs, nullptr);
        EXPECT_EQ(factory.map()->size(), 38);
        EXPECT_NE(factory.getMathFcn(Intrinsic::Labs), abs) << "one object per intrinsic";

        // Declared after the factory, so it is destroyed first, while it is still registered for
        // Acosh. The factory's destructor must therefore leave objects it did not make untouched.
        CG::MathFcn_Abs<double> other;
        {
            CG::AssertionRecorder rec;
            factory.registerMathFcn(Intrinsic::Abs, abs); // the same object again: nothing happens
            EXPECT_TRUE(rec.empty());
            factory.registerMathFcn(Intrinsic::Abs, &other); // a second object: refused, the first stays
            ASSERT_EQ(rec.size(), 1u);
            EXPECT_EQ(rec.reports()[0].text, "previous == aMathFcn");
            EXPECT_EQ(rec.reports()[0].file, kFactoryPath);
            EXPECT_EQ(factory.getMathFcn(Intrinsic::Abs), abs);
        }
        {
            CG::AssertionRecorder rec;
            // A null object is refused and leaves no entry behind, so Acosh is still free for the
            // registration at the end.
            factory.registerMathFcn(Intrinsic::Acosh, nullptr);
            ASSERT_EQ(rec.size(), 1u);
            EXPECT_EQ(rec.reports()[0].text, "aMathFcn != 0");
            EXPECT_EQ(rec.reports()[0].file, kFactoryPath);
            EXPECT_EQ(factory.getMathFcn(Intrinsic::Acosh), nullptr);
        }
        // A free intrinsic takes a new object; the factory does not destroy objects it did not make.
        factory.registerMathFcn(Intrinsic::Acosh, &other);
        EXPECT_EQ(factory.getMathFcn(Intrinsic::Acosh), &other);
        // The 38 objects made by the factory plus the one added here. The refused second object
        // for Abs and the null one did not count.
        EXPECT_EQ(factory.map()->size(), 39);
    }
    mempool_destroy(pool);
}

TEST(MathFcnFactory, DestructionGivesEverythingBackToThePool) {
    MemPool* pool = mempool_create("lifetime");
    // Taken before anything is built, so the pool's own bookkeeping, if it counts as live blocks,
    // does not disturb the comparison.
    const unsigned long long before = mempool_live_blocks(pool);
    {
        CG::IntrinsicDispatcher<float> f(pool);
        CG::IntrinsicDispatcher<double> d(pool);
        // Each dispatcher brings 38 function objects of its own, so two of them need more than 76
        // blocks. Without this check the comparison after the block would also hold if nothing had
        // come from the pool.
        EXPECT_GT(mempool_live_blocks(pool), before + 2 * 38);
    }
    // Both dispatchers have ended with the inner block, and everything they took, function objects
    // included, must be back before the pool itself is destroyed.
    EXPECT_EQ(mempool_live_blocks(pool), before);
    EXPECT_EQ(mempool_total(pool), 0u);
    mempool_destroy(pool);
}

} // namespace
