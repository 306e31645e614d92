// The range value factory: the representation of each kind of type, the shared and cached unknown,
// bottom and uninitialised values, values from type templates and constants, and the shape checks.
// Every test ends with the factory destroyed and every record given back to the pool.

#include "krav_xform/analysis/range/rangevaluefactory.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"

namespace {

using namespace CG;
using namespace CG::analysis::range;

// Checks how the factory chooses a representation for a type and when two values share a record.
// Most tests run a table of types or constants through one factory method and compare the printed
// value; sharing is checked by comparing records. The fixture builds a fresh context, pool and
// factory for each test, so cached values cannot carry over from one test to the next. Assertions
// raised inside the factory go to the recorder, where a test either requires a certain text or
// requires that there be none. A handle still alive when the fixture is torn down would show up as
// a record left in the pool, so handles stay local to the test body.
class RangeValueFactoryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ctx = cg_ctx_create();
        pool = mempool_create("factory_test");
        factory = std::make_unique<RangeValueFactory>(pool);
        types = std::make_unique<TypeFactory>(ctx);
    }
    void TearDown() override {
        // The factory holds on to its cached unknown, bottom and uninit values, so the pool can
        // only be empty once it is gone.
        factory.reset();
        EXPECT_EQ(0u, mempool_live_blocks(pool)) << "records left in the pool";
        mempool_destroy(pool);
        types.reset();
        cg_ctx_destroy(ctx);
    }
    // Fails the test once per recorded assertion and then empties the recorder. Tests call it just
    // before provoking an error, so that the text they look for can only come from that error.
    void expectNoReports() {
        for (const auto& r : rec.reports())
            ADD_FAILURE() << "assertion: " << r.text;
        rec.clear();
    }
    // One dimension of each sort: fixed at 3, variable up to 100, and variable without a bound.
    // From this type alone their sizes are 3..3, 0..100 and 0..2147483647.
    DynamicMatrixType* dyn3() {
        const Size64 b[3] = {3, 100, Size64::unknown()};
        // The first flag is false, so the bound 3 is the exact size and not just an upper limit.
        const bool v[3] = {false, true, true};
        return types->dynamicMatrixType(types->doubleType(), b, v, 3);
    }

    CG_Ctx* ctx = nullptr;
    MemPool* pool = nullptr;
    std::unique_ptr<RangeValueFactory> factory;
    std::unique_ptr<TypeFactory> types;
    AssertionRecorder rec;
};

// This decides which matrices keep a range for each element. The result is the element count for a
// small matrix of numbers, complex numbers or one-field structs, and NOT_VAL_MATRIX for the
// others.
TEST_F(RangeValueFactoryTest, ValMatrixSize) {
    TypeFactory& t = *types;
    Type* s1 = t.structType("S1", {{"x", t.doubleType()}});
    Type* s2 = t.structType("S2", {{"x", t.doubleType()}, {"y", t.doubleType()}});
    struct Case {
        const char* name;
        StaticMatrixType* type;
        int size;
    };
    // 2 times 5 is 10 and still counts, 3 times 4 is 12 and does not. An empty matrix gives 0, a
    // real size that must not be confused with the marker. Two struct elements with two fields
    // each, or two pointers, are refused despite the small count.
    const Case cases[] = {
        {"2x5 double", t.matrixType(t.doubleType(), {2, 5}), 10},
        {"3x4 double", t.matrixType(t.doubleType(), {3, 4}), RangeValueFactory::NOT_VAL_MATRIX},
        {"0x0 double", t.matrixType(t.doubleType(), {0, 0}), 0},
        {"complex", t.matrixType(t.complexType(t.singleType()), {3}), 3},
        {"one-field struct", t.matrixType(s1, {1, 4}), 4},
        {"two-field struct", t.matrixType(s2, {1, 2}), RangeValueFactory::NOT_VAL_MATRIX},
        {"pointers", t.matrixType(t.pointerType(t.doubleType()), {2}), RangeValueFactory::NOT_VAL_MATRIX},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.size, RangeValueFactory::getValMatrixSize(c.type)) << c.name;
}

TEST_F(RangeValueFactoryTest, SharedSpecialValues) {
    TypeFactory& t = *types;
    // The record that the checks below compare with: one unknown number serves many types.
    RangeValue dbl = factory->getUnknown(t.doubleType());
    // Twelve elements are too many to keep apart, so the matrix is one number and shares the
    // record of the scalar. The same goes for an int8, as its unknown is not cut to -128..127.
    EXPECT_EQ(dbl.record(), factory->getUnknown(t.matrixType(t.doubleType(), {3, 4})).record());
    EXPECT_EQ(dbl.record(), factory->getUnknown(t.sint8T()).record());
    RangeValue v10 = factory->getUnknown(t.matrixType(t.doubleType(), {2, 5}));
    // An ASSERT, because the loop reads elements that only a value matrix has.
    ASSERT_TRUE(v10.isValMatrix());
    EXPECT_EQ(10, v10.getNumberOfValues());
    // The matrix is a record of its own, but its ten elements all refer to the single unknown
    // number.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(dbl.record(), v10.getRangeValue(i).record());

    Type* s = t.structType("S", {{"a", t.sint32T()}, {"b", t.doubleType()}});
    RangeValue u1 = factory->getUnknown(s);
    // Asking again for the same struct type must give the cached value, not an equal copy.
    EXPECT_EQ(u1.record(), factory->getUnknown(s).record());
    EXPECT_EQ("S: {#0:unknown,#1:unknown}", u1.toString());
    EXPECT_EQ("S: {#0:bottom,#1:bottom}", factory->getBottom(s).toString());
    EXPECT_EQ("S: {#0:uninit,#1:uninit}", factory->getUninit(s).toString());

    DynamicMatrixType* d = dyn3();
    EXPECT_EQ("D: bottom x bottom x bottom = bottom", factory->getBottom(d).toString());
    // The sizes are unknown as well, although the type fixes the first at 3. A value made by
    // createFromType would carry 3..3 there.
    EXPECT_EQ("D: unknown x unknown x unknown = unknown", factory->getUnknown(d).toString());
    EXPECT_EQ(factory->getBottom(d).record(), factory->getBottom(d).record());

    // A struct without fields has no field that could show its state, yet bottom must still be
    // told apart from unknown and uninit.
    Type* empty = t.structType("E", {});
    EXPECT_FALSE(factory->getUnknown(empty).isBottom());
    EXPECT_FALSE(factory->getUninit(empty).isBottom());
    EXPECT_TRUE(factory->getBottom(empty).isBottom());
    expectNoReports();
}

// Numbers asked for again may share a record: only one of exactly the same range. Each pair below has
// the same bounds, or bounds that compare equal, and differs in one thing the analysis reads (the sign
// of a zero, a NaN, a fraction, no value yet). Handles keep their records while newer numbers take
// the places of older ones.
TEST_F(RangeValueFactoryTest, ANumberAskedForAgainIsExactlyTheRangeAskedFor) {
    const double inf = std::numeric_limits<double>::infinity();
    // Each row pairs two ranges that a careless comparison could take for one another.
    const struct {
        const char* name;
        Range a, b;
    } pairs[] = {
        {"zero and minus zero", Range(0.0), Range(-0.0)},
        {"from minus zero", Range(-0.0, 4.0, false, true), Range(0.0, 4.0, false, true)},
        {"with a NaN", Range(1.0, 5.0, false, true), Range(1.0, 5.0, true, true)},
        {"with fractions", Range(1.0, 5.0, false, true), Range(1.0, 5.0, false, false)},
        {"no value yet", Range::bottom(), Range::uninit()},
        {"only NaN", Range::unknown(), Range(-inf, inf, true, false)},
    };
    // 0.0 and -0.0 compare equal as doubles, so the signs of both bounds are compared separately.
    auto same = [](const Range& aX, const Range& aY) {
        return aX.equals(aY) && std::signbit(aX.getmin()) == std::signbit(aY.getmin()) &&
               std::signbit(aX.getmax()) == std::signbit(aY.getmax());
    };
    // Holding on to the handles keeps the early records in use while thousands of later requests
    // are made, so one that was overwritten would be noticed.
    std::vector<RangeValue> held;
    for (int round = 0; round < 3; ++round)
        for (const auto& p : pairs) {
            SCOPED_TRACE(p.name);
            // Asking for a, b, a, b puts each range right after the one it might be mixed up with,
            // and the repeats give sharing a chance to happen.
            for (const Range& r : {p.a, p.b, p.a, p.b}) {
                held.push_back(factory->createPrim(r));
                EXPECT_TRUE(same(held.back().getRange(), r)) << held.back().toString();
            }
        }
    // 2000 distinct ranges, {0, 1}, {1, 2} and so on, enough to push older numbers out of their
    // places.
    for (int i = 0; i < 2000; ++i)
        held.push_back(factory->createPrim(Range(static_cast<double>(i), static_cast<double>(i + 1), false, true)));
    // Walks through the handles in the order they were added: 3 rounds of 6 pairs with 4 requests
    // each make 72, and the 2000 follow. The loops must mirror the ones above, or handles are
    // compared with the wrong range.
    std::size_t k = 0;
    for (int round = 0; round < 3; ++round)
        for (const auto& p : pairs)
            for (const Range& r : {p.a, p.b, p.a, p.b})
                EXPECT_TRUE(same(held[k++].getRange(), r)) << p.name;
    for (int i = 0; i < 2000; ++i)
        EXPECT_TRUE(held[k++].getRange().equals(Range(static_cast<double>(i), static_cast<double>(i + 1), false, true)));
    // Released here and not at the end of the scope, so that a report made while records are given
    // back is seen by the check below.
    held.clear();
    expectNoReports();
}

// Unlike getUnknown, createFromType uses what the type says: integer limits, 0..1 for a boolean,
// and the size bounds of a dynamic matrix.
TEST_F(RangeValueFactoryTest, CreateFromTypePerKind) {
    TypeFactory& t = *types;
    Type* s1 = t.structType("S1", {{"x", t.doubleType()}});
    Type* s2 = t.structType("S2", {{"i", t.uint8T()}, {"b", t.boolType()}});
    struct Case {
        const char* name;
        Type* type;
        const char* text;
    };
    // A 1-by-2 matrix lists its elements, while 4-by-4 has 16 and becomes a single range. The
    // 5-by-5 matrix of two-field structs becomes one struct that stands for all 25 elements. An
    // unbounded dimension gets the largest 32-bit signed integer as its upper size.
    const Case cases[] = {
        {"uint8", t.uint8T(), "int{0, 255}"},
        {"double", t.doubleType(), "unknown"},
        {"struct", s2, "S: {#0:int{0, 255},#1:int{0, 1}}"},
        {"empty struct", t.structType("E", {}), "S: {}"},
        {"small matrix", t.matrixType(t.sint8T(), {1, 2}), "V: {[0]=int{-128, 127},[1]=int{-128, 127}}"},
        {"empty matrix", t.matrixType(t.doubleType(), {0, 0}), "V: {}"},
        {"large matrix", t.matrixType(t.uint8T(), {4, 4}), "int{0, 255}"},
        {"one-field struct matrix", t.matrixType(s1, {1, 2}), "V: {[0]=S: {#0:unknown},[1]=S: {#0:unknown}}"},
        {"two-field struct matrix", t.matrixType(s2, {5, 5}), "S: {#0:int{0, 255},#1:int{0, 1}}"},
        {"dynamic", dyn3(), "D: int{3, 3} x int{0, 100} x int{0, 2147483647} = unknown"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, factory->createFromType(c.type).toString()) << c.name;

    RangeValue e = factory->createFromType(t.matrixType(t.doubleType(), {0, 0}));
    // No element exists yet, so the empty element holds no value. This is what a later write or
    // expansion starts from.
    EXPECT_TRUE(e.record()->toValMatrix()->getEmptyElement()->isBottom());
    // Made this way, a struct without fields counts as bottom, whereas getUnknown gives one for
    // the same type that does not.
    EXPECT_TRUE(factory->createFromType(t.structType("E", {})).isBottom());
    // A fresh value, not a shared one.
    EXPECT_NE(factory->createFromType(s2).record(), factory->createFromType(s2).record());
    EXPECT_EQ(
        "V: {[0]=[0.5, 2],[1]=[0.5, 2]}",
        factory->createFromType(t.matrixType(t.doubleType(), {2}), Range(0.5, 2, false, false)).toString());
    // A range passed along replaces that of the elements only; the sizes still come from the type.
    EXPECT_EQ("D: int{3, 3} x int{0, 100} x int{0, 2147483647} = int{1, 2}",
              factory->createFromType(dyn3(), Range(1, 2, false, true)).toString());
    expectNoReports();
}

// The value fills the elements or fields, while the template provides the size of a dimension that
// the type leaves open.
TEST_F(RangeValueFactoryTest, TypeTemplates) {
    TypeFactory& t = *types;
    const Range tmpl(0, 7, false, true);
    struct Case {
        const char* name;
        Range value;
        Type* type;
        const char* text;
    };
    // In the first row only the third size becomes 0..7. The fixed 3 and the bound 100 come from
    // the type and are not narrowed, even though 100 lies above the template.
    const Case cases[] = {
        {"dynamic", Range(1, 2, false, false), dyn3(), "D: int{3, 3} x int{0, 100} x int{0, 7} = [1, 2]"},
        {"bottom shared", Range::bottom(), t.doubleType(), "bottom"},
        {"struct", Range(5.0), t.structType("S", {{"a", t.sint32T()}}), "S: {#0:int{5, 5}}"},
        {"empty struct", Range(5.0), t.structType("E", {}), "S: {}"},
        {"small matrix", Range(5.0), t.matrixType(t.doubleType(), {2}), "V: {[0]=int{5, 5},[1]=int{5, 5}}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, factory->getRangeValueWithTypeTemplate(c.value, tmpl, c.type).toString()) << c.name;
    // The text alone could not tell a copy from the shared bottom, so the records are compared.
    EXPECT_EQ(factory->getBottom(t.doubleType()).record(),
              factory->getRangeValueWithTypeTemplate(Range::bottom(), tmpl, t.doubleType()).record());
    // With no field to take the 5, the result holds no value and counts as bottom.
    EXPECT_TRUE(factory->getRangeValueWithTypeTemplate(Range(5.0), tmpl, t.structType("E", {})).isBottom());
    expectNoReports();
}

TEST_F(RangeValueFactoryTest, StaticAndDynamicMatrices) {
    TypeFactory& t = *types;
    StaticMatrixType* small = t.matrixType(t.doubleType(), {2});
    StaticMatrixType* large = t.matrixType(t.doubleType(), {20});
    // One range for a whole matrix: two elements are each given it, while for twenty it is stored
    // once.
    EXPECT_EQ("V: {[0]=int{1, 1},[1]=int{1, 1}}", factory->createStaticMatrix(small, Range(1.0)).toString());
    EXPECT_EQ("int{1, 1}", factory->createStaticMatrix(large, Range(1.0)).toString());

    RangeValueArray parts(pool, 2);
    parts.set(0, factory->createPrim(Range(1.0)));
    parts.set(1, factory->createPrim(Range(4.0)));
    EXPECT_EQ("V: {[0]=int{1, 1},[1]=int{4, 4}}", factory->createStaticMatrix(small, parts).toString());
    StaticMatrixType* big2 = t.matrixType(t.doubleType(), {2, 6});
    RangeValueArray many(pool, 12);
    for (int i = 0; i < 12; ++i)
        many.set(i, factory->createPrim(Range(static_cast<double>(i))));
    // 2 by 6 makes 12 elements, too many to keep apart, so the values 0 to 11 are united into one
    // range.
    EXPECT_EQ("int{0, 11}", factory->createStaticMatrix(big2, many).toString());
    expectNoReports();
    (void)factory->createStaticMatrix(large, parts);
    // Two parts were handed over for a type of 20 elements. The counts must match even where the
    // result would be united into a single range.
    EXPECT_TRUE(rec.contains("aType->numElements().toInt() == elements.size()"));
    rec.clear();

    DynamicMatrixType* d = dyn3();
    RangeArray dims(pool, 3);
    dims.set(0, Range(0, 9, false, true));
    dims.set(1, Range(5, 500, false, true));
    dims.set(2, Range(1.0));
    // Sizes given with a type are cut to what it allows: 0..9 becomes the fixed 3, 5..500 ends at
    // 100, and 1 is kept in the open dimension.
    EXPECT_EQ("D: int{3, 3} x int{5, 100} x int{1, 1} = [0, 1]",
              factory->createDynamicMatrix(d, Range(0, 1, false, false), dims).toString());
    // Without a type the same sizes are taken as they are, so 0..9 and 5..500 stay whole.
    RangeValue sizes = factory->createDynamicMatrix(factory->createPrim(Range(2.0)), dims);
    EXPECT_EQ("D: int{0, 9} x int{5, 500} x int{1, 1} = int{2, 2}", sizes.toString());
    // An existing dimension matrix can lend its sizes to a new one; its elements, 2, are replaced
    // by 3.
    EXPECT_EQ("D: int{0, 9} x int{5, 500} x int{1, 1} = int{3, 3}",
              factory->createDynamicMatrix(Range(3.0), sizes).toString());
    RangeValue sizeVector =
        factory->createStaticMatrix(t.matrixType(t.doubleType(), {3}), Range(2, 4, false, true));
    // Sizes can also come as a value matrix with one element per dimension. Each is 2..4, but the
    // type fixes the first at 3.
    EXPECT_EQ("D: int{3, 3} x int{2, 4} x int{2, 4} = int{7, 7}",
              factory->createDynamicMatrix(d, Range(7.0), sizeVector).toString());
    expectNoReports();
    (void)factory->createDynamicMatrix(Range(3.0), factory->createPrim(Range(1.0)));
    // A plain number has no sizes to lend, so using one as the template must be reported.
    EXPECT_TRUE(rec.contains("sizeTemplate.fRec->isDimMatrix()"));
    rec.clear();
}

TEST_F(RangeValueFactoryTest, Constants) {
    TypeFactory& t = *types;
    ConstFactory c(ctx);
    std::vector<Const*> twenty;
    // 0, 0.5, 1 and so on up to 9.5, so the union is not limited to whole numbers.
    for (int i = 0; i < 20; ++i)
        twenty.push_back(c.doubleConst(i * 0.5));
    Const* vec20 = c.matrixConst(t.matrixType(t.doubleType(), {1, 20}), twenty.data(), 20);
    Const* two[2] = {c.doubleConst(-1), c.doubleConst(3)};
    Const* vec2 = c.matrixConst(t.matrixType(t.doubleType(), {2}), two, 2);
    // A function can stand where a constant is expected, and nothing numeric is known of it; the
    // last row needs a real one for this.
    FcnBuilder b(ctx->rootScope(), "g");
    Fcn* fcn = b.create();
    struct Case {
        const char* name;
        Const* c;
        const char* text;
    };
    // Twenty elements are united into one range, two stay separate. The complex 3 + 4i gives a
    // single range covering both parts, 3 and 4.
    const Case cases[] = {
        {"vector of 20", vec20, "[0, 9.5]"},
        {"vector of 2", vec2, "V: {[0]=int{-1, -1},[1]=int{3, 3}}"},
        {"complex", c.complexConst(t.complexType(t.doubleType()), 3.0, 4.0), "int{3, 4}"},
        {"int", c.signedInt32Const(7), "int{7, 7}"},
        {"function", fcn, "unknown"},
    };
    for (const Case& k : cases) {
        // Stops at once if a constant could not be made, because r_const would be handed a null
        // pointer.
        ASSERT_NE(nullptr, k.c) << k.name;
        EXPECT_EQ(k.text, factory->r_const(k.c).toString()) << k.name;
    }
    expectNoReports();
}

// Integer constants are read off their stored word where that is exactly a double: the value must be
// the one the exact reading gives, at the edges of the word and of the doubles' exact integers too.
TEST_F(RangeValueFactoryTest, IntegerConstantsAsTheExactReadingGivesThem) {
    TypeFactory& t = *types;
    ConstFactory c(ctx);
    // 2 to the power of 53: up to here each integer is exactly a double, and 2^53 + 1 is the first
    // that is not.
    const std::int64_t exact = std::int64_t(1) << 53;
    struct Case {
        const char* name;
        Const* c;
    };
    // The rows go to the ends of each word size and to both sides of 2^53, for positive and
    // negative numbers. The scaled ones matter because their stored word is not the value itself:
    // -2.5 is no integer. Rows 0 and 12 are used by position below, so add new ones at the end.
    const Case cases[] = {
        {"int8 -1", c.integerConst(t.signedInt8Type(), -1)},
        {"int8 min", c.integerConst(t.signedInt8Type(), -128)},
        {"uint8 max", c.unsignedIntegerConst(t.unsignedInt8Type(), 255)},
        {"int32 min", c.signedInt32Const(std::numeric_limits<std::int32_t>::min())},
        {"uint32 max", c.unsignedInt32Const(std::numeric_limits<std::uint32_t>::max())},
        {"int64 below 2^53", c.integerConst(t.signedInt64Type(), exact - 1)},
        {"int64 2^53", c.integerConst(t.signedInt64Type(), exact)},
        {"int64 above 2^53", c.integerConst(t.signedInt64Type(), exact + 1)},
        {"int64 above -2^53", c.integerConst(t.signedInt64Type(), 1 - exact)},
        {"int64 -2^53 - 1", c.integerConst(t.signedInt64Type(), -exact - 1)},
        {"int64 min", c.integerConst(t.signedInt64Type(), std::numeric_limits<std::int64_t>::min())},
        {"uint64 2^53 + 1", c.unsignedIntegerConst(t.unsignedInt64Type(), std::uint64_t(exact) + 1)},
        {"uint64 max", c.unsignedIntegerConst(t.unsignedInt64Type(), ~std::uint64_t(0))},
        {"bool", c.boolConst(true)},
        {"fixpt of a binary point", c.fixptConst(t.fixptTypeBinptScaling(true, 16, 4), -2.5)},
        {"fixpt of a slope", c.fixptConst(t.fixptType(true, 16, 1.5, -2, 0.0, false), 3.0)},
    };
    for (const Case& k : cases) {
        ASSERT_NE(nullptr, k.c) << k.name;
        const Range r = factory->r_const(k.c).getRange();
        // Range::r_const is the reference here. For a number such as 2^53 + 1 the two must agree
        // on the result, whichever neighbouring double that is.
        EXPECT_TRUE(r.equals(Range::r_const(k.c))) << k.name << ": " << r.toString();
        // A constant is one value, so rounding must not spread it into an interval.
        EXPECT_TRUE(r.is_singleton()) << k.name;
    }
    // Fixed numbers guard against both readings being wrong in the same way. A signed byte of -1
    // must not come out as 255.
    EXPECT_TRUE(factory->r_const(cases[0].c).getRange().equals(Range(-1.0)));
    // The largest 64-bit unsigned number, 2^64 - 1, is no double; the nearest one is 2^64, which
    // is the number written here.
    EXPECT_TRUE(factory->r_const(cases[12].c).getRange().equals(Range(18446744073709551616.0)));
    expectNoReports();
}

TEST_F(RangeValueFactoryTest, Checks) {
    TypeFactory& t = *types;
    RangeValue small = factory->createFromType(t.matrixType(t.doubleType(), {2}));
    RangeValue num = factory->createPrim(Range(1.0));
    // A number is the right form for 11 elements, one more than a value matrix can have, and also
    // for a pointer.
    factory->verifyCorrectType(num, t.matrixType(t.doubleType(), {11}));
    factory->verifyCorrectType(num, t.pointerType(t.doubleType()));
    factory->verifyCorrectType(factory->createFromType(dyn3()), dyn3());
    RangeValueFactory::check_dynamic_matrix(t.doubleType(), num);
    RangeValueFactory::assertPrim(num);
    RangeValueFactory::assertValMatrix(small);
    expectNoReports();

    // The call is wrapped in a function object so that it runs inside the loop, after the recorder
    // was emptied, and not while the table is built.
    struct Bad {
        const char* name;
        std::function<void()> run;
        const char* text;
    };
    // The lambdas use locals by reference, which works because they run before the test body ends.
    // Each gives one method the wrong shape or type, and the text is the condition expected to
    // fail.
    const Bad bad[] = {
        {"value matrix of 11", [&] { factory->verifyCorrectType(small, t.matrixType(t.doubleType(), {11})); },
         "sz != NOT_VAL_MATRIX"},
        {"dynamic", [&] { factory->verifyCorrectType(num, dyn3()); }, "aValue.isDimMatrix()"},
        {"struct",
         [&] {
             factory->verifyCorrectType(num, t.structType("S", {{"a", t.sint32T()}}));
         },
         "aValue.isStruct()"},
        {"scalar", [&] { factory->verifyCorrectType(small, t.doubleType()); }, "aValue.isScalar()"},
        {"check dynamic", [&] { RangeValueFactory::check_dynamic_matrix(dyn3(), num); },
         "!DynamicMatrixType::isa(aType) || rv.isDimMatrix()"},
        {"assert dim", [&] { RangeValueFactory::assertDimMatrix(num); }, "aRangeValue.isDimMatrix()"},
        {"null type", [&] { (void)factory->getUnknown(nullptr); }, "aType != 0"},
        {"struct expected", [&] { (void)factory->createStruct(t.doubleType()); }, "StructType::isa(aType)"},
    };
    for (const Bad& c : bad) {
        // The call goes on after the failed assertion and must return normally, even for a null
        // type, or the remaining rows would never run.
        c.run();
        EXPECT_TRUE(rec.contains(c.text)) << c.name;
        rec.clear();
    }
}

// Tells whether values of two types have the same shape, so that one can stand in for the other.
// Number types do not matter for this, but sizes and field names do.
TEST_F(RangeValueFactoryTest, CompatibleTypes) {
    TypeFactory& t = *types;
    // A first size of exactly 2 and an open second one, which a 2-by-5 matrix can match.
    const Size64 b[2] = {2, Size64::unknown()};
    const bool v[2] = {false, true};
    struct Case {
        const char* name;
        Type* a;
        Type* b;
        bool compatible;
    };
    // 2-by-3 and 3-by-2 both hold six elements but still differ, as do a scalar and a 1-by-1
    // matrix. Structs are compared by field names, y against z failing, while the names of the
    // structs themselves, A and B, are ignored. A null type matches nothing here and must not
    // crash.
    const Case cases[] = {
        {"numbers", t.doubleType(), t.uint8T(), true},
        {"2x3 and 3x2", t.matrixType(t.doubleType(), {2, 3}), t.matrixType(t.doubleType(), {3, 2}), false},
        {"unknown size", t.dynamicMatrixType(t.doubleType(), b, v, 2), t.matrixType(t.sint8T(), {2, 5}),
         true},
        {"scalar and 1x1", t.doubleType(), t.matrixType(t.doubleType(), {1, 1}), false},
        {"pointers", t.pointerType(t.doubleType()), t.pointerType(t.sint8T()), true},
        {"field names", t.structType("A", {{"x", t.doubleType()}, {"y", t.doubleType()}}),
         t.structType("B", {{"x", t.doubleType()}, {"z", t.doubleType()}}), false},
        {"same structs", t.structType("A", {{"x", t.doubleType()}}), t.structType("B", {{"x", t.sint8T()}}),
         true},
        {"null", nullptr, t.doubleType(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.compatible, RangeValueFactory::typesProduceCompatibleRangeValues(c.a, c.b)) << c.name;
}

} // namespace
