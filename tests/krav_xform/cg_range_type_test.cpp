// Intervals of IR types and constants: representability, type ranges, restriction with its overflow
// verdict for each kind of type, and the range of constants.

#include "krav_xform/analysis/cg_range.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/const/const.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/type/cgtype.hpp"

namespace {

using namespace CG;

// Stands for a missing bound in the expected intervals, for example the upper end of a
// single-precision range whose bound is too large for that type.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Builds an expected interval that is marked as integral; F below builds the same with the mark
// cleared. The mark is separate from the bounds, so the choice between the two helpers is part of
// what a case expects.
Range I(double aLo, double aHi, bool aNaN = false) {
    return Range(aLo, aHi, aNaN, true);
}
Range F(double aLo, double aHi, bool aNaN = false) {
    return Range(aLo, aHi, aNaN, false);
}

// Gives the verdict as a word, so that a failed comparison prints something readable. A value that
// is neither true nor false falls through to "Unknown".
const char* verdictText(Bool3 aV) {
    return aV.isTrue() ? "True" : aV.isFalse() ? "False" : "Unknown";
}

// Each test gets its own context. The recorder is a member, so it exists before SetUp runs and
// also catches assertions raised while the context is created.
class RangeTypeTest : public ::testing::Test {
  protected:
    void SetUp() override { ctx = cg_ctx_create(); }
    void TearDown() override {
        // Any recorded assertion fails the test, even when its expectations held. The reports are
        // read before the context is destroyed, so assertions raised by the destruction itself are
        // not reported here.
        for (const auto& r : rec.reports())
            ADD_FAILURE() << "assertion: " << r.text;
        cg_ctx_destroy(ctx);
    }
    CG_Ctx* ctx = nullptr;
    AssertionRecorder rec;
};

TEST_F(RangeTypeTest, Representability) {
    TypeFactory f(ctx);
    const EnumElement e[2] = {{"Red", 1}, {"Green", 4}};
    struct Case {
        const char* name;
        Type* type;
        bool representable;
    };
    // For signed integers the limit lies between 52 and 53 bits. Width alone does not decide: the
    // enumeration holds just 1 and 4 and is still refused, and so is a 16-bit fixed-point type
    // with fraction bits. Matrix and complex types take the answer of their element type. A true
    // answer does not promise finite bounds, since string is accepted here and has an unknown
    // range in FromType.
    const Case cases[] = {
        {"int8", f.sint8T(), true},
        {"uint8", f.uint8T(), true},
        {"int32", f.sint32T(), true},
        {"int52", f.integerType(52, true), true},
        {"int53", f.integerType(53, true), false},
        {"int64", f.sint64T(), false},
        {"uint64", f.uint64T(), false},
        {"jrk int 32", f.jrkIntegerType(32), true},
        {"jrk int 64", f.jrkIntegerType(64), false},
        {"enum", f.enumType("Color", e, 2, 1), false},
        {"fixpt fractional", f.fixptTypeBinptScaling(true, 16, 3), false},
        {"fixpt integral", f.fixptTypeBinptScaling(true, 16, 0), true},
        {"fixpt integral 60 bits", f.fixptTypeBinptScaling(true, 60, 0), false},
        {"double", f.doubleType(), true},
        {"single", f.singleType(), true},
        {"bool", f.boolType(), true},
        {"matrix of int64", f.matrixType(f.sint64T(), {2, 3}), false},
        {"matrix of int8", f.matrixType(f.sint8T(), {2, 3}), true},
        {"complex int64", f.complexType(f.sint64T()), false},
        {"matrix of complex enum-free", f.matrixType(f.complexType(f.sint16T()), {2}), true},
        {"string", f.stringType(), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.representable, Range::is_type_representable(c.type)) << c.name;
}

TEST_F(RangeTypeTest, FromType) {
    TypeFactory f(ctx);
    struct Case {
        const char* name;
        Type* type;
        Range expected;
    };
    // A type that is not representable, such as int64, gives the unknown range and not a rounded
    // one. Matrix and complex types give the range of one element. The unsigned 10-bit fixed-point
    // type without fraction bits ends at 2^10 - 1 = 1023.
    const Case cases[] = {
        {"int64 unknown", f.sint64T(), Range::unknown()},
        {"int8", f.sint8T(), I(-128, 127)},
        {"uint8", f.uint8T(), I(0, 255)},
        {"bool", f.boolType(), I(0, 1)},
        {"double", f.doubleType(), Range::unknown()},
        {"single", f.singleType(), Range::unknown()},
        {"fixpt integral", f.fixptTypeBinptScaling(false, 10, 0), I(0, 1023)},
        {"matrix of uint8", f.matrixType(f.uint8T(), {4}), I(0, 255)},
        {"complex int8", f.complexType(f.sint8T()), I(-128, 127)},
        {"string", f.stringType(), Range::unknown()},
    };
    for (const Case& c : cases) {
        const Range got = Range::from_type(c.type);
        EXPECT_TRUE(c.expected.equals(got))
            << c.name << ": expected " << c.expected.toString() << ", got " << got.toString();
    }
}

TEST_F(RangeTypeTest, RestrictPerTypeKind) {
    TypeFactory f(ctx);
    // 0.1 has no exact single-precision value; the nearest is about 0.1000000015. These two bounds
    // are the single-precision neighbours directly below and above that nearest value, so the
    // expected interval is wider than plain rounding would give. Bounds that are exact, such as 1
    // and 2, stay as they are.
    const double p01lo = 0.099999994039535522;
    const double p01hi = 0.10000000894069672;
    struct Case {
        const char* name;
        Range value;
        Type* type;
        bool saturate;
        // True means that the whole interval lies outside the type, False that no overflow is
        // reported, and Unknown that it may happen. For uint8, 300..400 gives True, 0..300 gives
        // Unknown and 1..2 gives False.
        Bool3 verdict;
        Range expected;
    };
    // Saturation matters once everything overflows: 300..400 in uint8 becomes 255..255 with it and
    // the full 0..255 without it. Scalar integers round fractions outward, 0.5..2.5 to 0..3.
    // Matrix and fixed-point types fall back to their full range, so -1..5 in three unsigned bits
    // gives 0..7 and not 0..5. A possible NaN also costs int8 its lower bound of 0. Single
    // precision reports no overflow even where a bound becomes infinite.
    const Case cases[] = {
        {"uint8 saturated", I(0, 300), f.uint8T(), true, Bool3::Unknown(), I(0, 255)},
        {"uint8 not saturated", I(0, 300), f.uint8T(), false, Bool3::Unknown(), I(0, 255)},
        {"uint8 above saturated", I(300, 400), f.uint8T(), true, Bool3::True(), I(255, 255)},
        {"uint8 below saturated", I(-9, -1), f.uint8T(), true, Bool3::True(), I(0, 0)},
        {"uint8 above", I(300, 400), f.uint8T(), false, Bool3::True(), I(0, 255)},
        {"uint8 inside", I(1, 2), f.uint8T(), true, Bool3::False(), I(1, 2)},
        {"int32 non-integral", F(0.5, 2.5), f.sint32T(), false, Bool3::Unknown(), I(0, 3)},
        {"int32 -0", I(-0.0, 3), f.sint32T(), false, Bool3::False(), I(0, 3)},
        {"int8 NaN saturated", F(0, 300, true), f.sint8T(), true, Bool3::Unknown(), I(-128, 127)},
        {"int64 unknown", I(1, 2), f.sint64T(), false, Bool3::Unknown(), Range::unknown()},
        {"bottom", Range::bottom(), f.uint8T(), true, Bool3::False(), Range::bottom()},
        {"uninit", Range::uninit(), f.uint8T(), true, Bool3::False(), Range::uninit()},
        {"single 0.1", Range(0.1), f.singleType(), false, Bool3::False(), F(p01lo, p01hi)},
        {"single exact", F(1, 2), f.singleType(), false, Bool3::False(), F(1, 2)},
        {"single too large", F(1, 1e39), f.singleType(), false, Bool3::False(), F(1, kInf)},
        {"single past the largest", F(-3.4028235e38, 3.4028235e38), f.singleType(), false, Bool3::False(),
         F(-kInf, kInf)},
        {"single nan", Range::nan(), f.singleType(), false, Bool3::False(), Range::nan()},
        {"double infinite", F(-kInf, 5), f.doubleType(), false, Bool3::False(), F(-kInf, 5)},
        {"double inside", F(-1, 5), f.doubleType(), false, Bool3::False(), F(-1, 5)},
        {"bool", I(0, 5), f.boolType(), true, Bool3::Unknown(), I(0, 1)},
        {"fixpt integral", I(-1, 5), f.fixptTypeBinptScaling(false, 3, 0), true, Bool3::Unknown(), I(0, 7)},
        {"fixpt fractional", I(1, 2), f.fixptTypeBinptScaling(true, 16, 3), false, Bool3::Unknown(),
         Range::unknown()},
        {"matrix of uint8 not saturated", I(0, 300), f.matrixType(f.uint8T(), {3}), true, Bool3::Unknown(),
         I(0, 255)},
        {"matrix of uint8 keeps fractions", F(0.5, 2.5), f.matrixType(f.uint8T(), {3}), true,
         Bool3::Unknown(), I(0, 255)},
    };
    for (const Case& c : cases) {
        // The restriction changes the interval in place, so it works on a copy and leaves the
        // table entry intact for the second run below.
        Range v = c.value;
        const Bool3 got = v.restrict(c.type, c.saturate);
        // One side is made a std::string so that the characters are compared; two plain C strings
        // would be compared by address.
        EXPECT_EQ(verdictText(c.verdict), std::string(verdictText(got))) << c.name;
        EXPECT_TRUE(c.expected.equals(v))
            << c.name << ": expected " << c.expected.toString() << ", got " << v.toString();
        // The type read once ahead gives the same verdict and value (the analysis caches it per type).
        Range w = c.value;
        // This run needs a fresh copy, because the first one is already narrowed: 300..400
        // saturated to 255..255 would now lie inside uint8 and give False in place of True.
        const Bool3 got2 = w.restrict(Range::type_restriction(c.type), c.saturate);
        EXPECT_EQ(verdictText(c.verdict), std::string(verdictText(got2))) << c.name << " (facts)";
        EXPECT_TRUE(c.expected.equals(w))
            << c.name << " (facts): expected " << c.expected.toString() << ", got " << w.toString();
    }
}

TEST_F(RangeTypeTest, Constants) {
    TypeFactory t(ctx);
    ConstFactory f(ctx);
    Const* empty = f.matrixConst(t.matrixType(t.doubleType(), {0}), nullptr, 0);
    Const* elems[3] = {f.doubleConst(1.5), f.doubleConst(-2), f.doubleConst(7)};
    Const* matrix = f.matrixConst(t.matrixType(t.doubleType(), {3}), elems, 3);
    FcnBuilder b(ctx->rootScope(), "g");
    Fcn* fcn = b.create();
    struct Case {
        const char* name;
        Const* c;
        Range expected;
    };
    // A matrix covers all its elements, so 1.5, -2 and 7 give -2..7, not integral because of the
    // 1.5. With no elements nothing is covered and the result is bottom. A complex constant covers
    // its real and imaginary parts, 3 and 4, as one interval. A function is a constant too, but
    // has no numeric value and gives the unknown range.
    const Case cases[] = {
        {"empty matrix", empty, Range::bottom()},
        {"matrix", matrix, F(-2, 7)},
        {"complex 3+4i", f.complexConst(t.complexType(t.doubleType()), 3.0, 4.0), I(3, 4)},
        {"function", fcn, Range::unknown()},
        {"int", f.signedInt32Const(-5), Range(-5.0)},
        {"double", f.doubleConst(2.5), Range(2.5)},
        {"-0.0", f.doubleConst(-0.0), Range(-0.0)},
        {"bool", f.boolConst(true), Range(1.0)},
    };
    for (const Case& c : cases) {
        ASSERT_NE(nullptr, c.c) << c.name;
        const Range got = Range::r_const(c.c);
        EXPECT_TRUE(c.expected.equals(got))
            << c.name << ": expected " << c.expected.toString() << ", got " << got.toString();
    }
}

} // namespace

// The integer and floating types take a short way to their range; it must be the fixed-point layer's.
TEST_F(RangeTypeTest, FromTypeAgreesWithTheTypeBounds) {
    TypeFactory f(ctx);
    std::vector<QuasiNumericType*> all = {f.doubleType(), f.singleType(), f.boolType()};
    // Stops at 52 bits because a signed integer of 53 bits is no longer representable, so its
    // range could not be expected to match the bounds of the type.
    for (int n = 1; n <= 52; ++n) {
        all.push_back(f.integerType(n, true));
        all.push_back(f.integerType(n, false));
    }
    for (QuasiNumericType* t : all) {
        const Range r = Range::from_type(t);
        EXPECT_EQ(t->minToDouble(), r.getmin()) << t->toString();
        EXPECT_EQ(t->maxToDouble(), r.getmax()) << t->toString();
        EXPECT_EQ(cg_type_is_real(t), r.contains_nan()) << t->toString();
        // Bool is asked for separately, as its range 0..1 must carry the integral mark as well.
        EXPECT_EQ(cg_type_is_integral(t) || cg_type_is_bool(t), r.is_integral()) << t->toString();
    }
}
