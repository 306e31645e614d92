// The fixed-point range tests on a table of types and constants at the edges of their ranges: integers
// of both signs, fixed point with a fraction, booleans, doubles, scaled doubles (never exact) and word
// lengths either side of 128 bits; anything that is no quasi-numeric pair answers false.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "fxp/datatype.hpp"
#include "fxp/datavalue.hpp"
#include "fxp/mathmode.hpp"
#include "krav_xform/dom_core/utility/fxprangetests.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/factory/typefactory.hpp"

namespace {

using namespace CG;

// Type and value are stored as functions, so the FXP objects are built when a row's test runs and
// not while the static table is initialised.
struct RangeCase {
    const char* what;
    std::function<FXP::DataType()> type;   // the type asked about
    std::function<FXP::DataValue()> value; // the constant's value (in a type wide enough)
    // The two answers are separate questions. Both are false where a value lies within the limits
    // but has no exact image, as 0.5 in int32; no row sets both.
    bool outOfRange;
    bool representable;
};

// An unscaled 64-bit integer stores the value itself, so numbers just past a narrow type's limit,
// such as -129, arrive unchanged.
FXP::DataValue i64(std::int64_t aValue) {
    return FXP::DataValue::fromStoredInteger(FXP::DataType::signedT(64), aValue);
}
// The fractions in the fixed-point rows are sums of powers of two, which a double holds exactly,
// so no rounding happens before the question is asked.
FXP::DataValue dbl(double aValue) {
    return FXP::DataValue::fromDouble(FXP::DataType::doubleT(), aValue, FXP::MathMode());
}
// A signed 16-bit type with exponent -4 has steps of 1/16 = 0.0625 and a maximum of 32767/16 =
// 2047.9375. So 2048 is one step too far, while 0.03125 is in range but falls between two steps.
// The value -5 is in range at 128 and at 129 bits, yet only the 128-bit type counts as
// representing it.
const RangeCase kCases[] = {
    {"int8 max", [] { return FXP::DataType::signedT(8); }, [] { return i64(127); }, false, true},
    {"int8 max+1", [] { return FXP::DataType::signedT(8); }, [] { return i64(128); }, true, false},
    {"int8 min", [] { return FXP::DataType::signedT(8); }, [] { return i64(-128); }, false, true},
    {"int8 min-1", [] { return FXP::DataType::signedT(8); }, [] { return i64(-129); }, true, false},
    {"uint8 -1", [] { return FXP::DataType::unsignedT(8); }, [] { return i64(-1); }, true, false},
    {"uint8 max", [] { return FXP::DataType::unsignedT(8); }, [] { return i64(255); }, false, true},
    {"int32 max+1", [] { return FXP::DataType::signedT(32); }, [] { return i64(2147483648LL); }, true, false},
    {"int32 min", [] { return FXP::DataType::signedT(32); }, [] { return i64(-2147483648LL); }, false, true},
    {"int32 half", [] { return FXP::DataType::signedT(32); }, [] { return dbl(0.5); }, false, false},
    {"fixpt step", [] { return FXP::DataType::fixptT(true, 16, -4); }, [] { return dbl(0.0625); }, false,
     true},
    {"fixpt half step", [] { return FXP::DataType::fixptT(true, 16, -4); }, [] { return dbl(0.03125); },
     false, false},
    {"fixpt max", [] { return FXP::DataType::fixptT(true, 16, -4); }, [] { return dbl(2047.9375); }, false,
     true},
    {"fixpt max+step", [] { return FXP::DataType::fixptT(true, 16, -4); }, [] { return dbl(2048.0); }, true,
     false},
    {"bool 1", [] { return FXP::DataType::booleanT(); }, [] { return i64(1); }, false, true},
    {"bool 2", [] { return FXP::DataType::booleanT(); }, [] { return i64(2); }, true, false},
    {"double huge", [] { return FXP::DataType::doubleT(); }, [] { return dbl(1e300); }, false, true},
    {"scaled double", [] { return FXP::DataType::scaledDoubleT(true, 16, -4, 1.0, 0.0); },
     [] { return dbl(1.0); }, false, false},
    {"128 bits", [] { return FXP::DataType::signedT(128); }, [] { return i64(-5); }, false, true},
    {"129 bits", [] { return FXP::DataType::signedT(129); }, [] { return i64(-5); }, false, false},
    {"128 bits min-1", [] { return FXP::DataType::signedT(128); },
     [] { return FXP::DataValue::minValueForContainer(129, true); }, true, false},
};

// Each row gets its own context. The factories are locals of the test body, so they are gone
// before the destructor releases the context they were built on.
class FxpRangeTests : public ::testing::TestWithParam<RangeCase> {
  protected:
    CG_Ctx* ctx = cg_ctx_create();
    ~FxpRangeTests() override { cg_ctx_destroy(ctx); }
};

TEST_P(FxpRangeTests, Table) {
    TypeFactory types(ctx);
    ConstFactory consts(ctx);
    const RangeCase& c = GetParam();
    const FXP::DataValue v = c.value();
    QuasiNumericType* t = types.quasiNumericType(c.type());
    // The constant is made in the value's own type, not in the type asked about, so a value that
    // does not fit reaches the checks unaltered.
    QuasiNumericConst* k = consts.quasiNumericConst(types.quasiNumericType(v.dataType()), v);
    // Null arguments answer false, so without these stops a failed construction would let rows
    // that expect false pass for the wrong reason.
    ASSERT_NE(t, nullptr);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(isConstOutOfTypeRange(t, k), c.outOfRange);
    EXPECT_EQ(isConstRepresentableInType(t, k), c.representable);
    // The remaining two checks take the raw value instead of a constant node and must agree with
    // the answer for the constant.
    EXPECT_EQ(fitsInFxpType(c.type(), v), c.representable);
    EXPECT_EQ(fitsInQuasiNumericType(t, v), c.representable);
}

// Test names may hold only letters, digits and underscores and must be unique, so labels must
// differ in more than punctuation: "max+1" and "max-1" would both become max_1.
INSTANTIATE_TEST_SUITE_P(Edges, FxpRangeTests, ::testing::ValuesIn(kCases), [](const auto& aInfo) {
    std::string n;
    for (const char* p = aInfo.param.what; *p; ++p)
        n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n;
});

// Null or non-quasi-numeric arguments answer false in every test.
TEST(FxpRangeTestsArgs, NoQuasiNumericPairIsFalse) {
    CG_Ctx* ctx = cg_ctx_create();
    {
        // The inner block ends the factories' lives before the context is destroyed.
        TypeFactory types(ctx);
        ConstFactory consts(ctx);
        Type* i8 = types.integerType(8, true);
        Const* big = consts.integerConst(types.integerType(32, true), 1000);
        Type* ptr = types.pointerType(i8);
        Const* str = consts.stringConst("x");
        // This pair is valid and answers true, as 1000 exceeds 127. Each pair below spoils one
        // side of it, so a false there comes from the spoiled argument.
        EXPECT_TRUE(isConstOutOfTypeRange(i8, big));
        for (auto [t, k] : {std::pair<Type*, Const*>{nullptr, big}, {i8, nullptr}, {ptr, big}, {i8, str}}) {
            EXPECT_FALSE(isConstOutOfTypeRange(t, k));
            EXPECT_FALSE(isConstRepresentableInType(t, k));
        }
        EXPECT_FALSE(fitsInQuasiNumericType(nullptr, i64(1)));
        EXPECT_FALSE(fitsInQuasiNumericType(ptr, i64(1)));
        // The same value with a usable type answers true, which shows that the two false results
        // above come from the type.
        EXPECT_TRUE(fitsInQuasiNumericType(i8, i64(1)));
    }
    cg_ctx_destroy(ctx);
}

} // namespace
