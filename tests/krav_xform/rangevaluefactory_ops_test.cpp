// Operations of the range value factory on structured values: the lifted interval operations with
// broadcast and widening, element and field reads and writes, casts between shapes, restriction to
// types, bounds, saturation and design ranges. Every test ends with every record back in the pool.

#include "krav_xform/analysis/range/rangevaluefactory.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/type/type.hpp"

namespace {

using namespace CG;
using namespace CG::analysis::range;

// Builds small range values by hand, runs one factory operation on each, and compares the printed
// result with an expected string. The fixture's short helpers make the four shapes seen here: a
// basic range, a value matrix that lists its elements, a dimension matrix with size ranges and one
// element range, and a struct. Where sharing matters, a test compares the record behind two
// handles instead of the text. Failed assertions in the factory are collected by a recorder: tests
// of wrong input look for the condition's text and clear it, the others check that nothing was
// recorded. Handles are locals of the test body, so they are gone before the teardown counts the
// pool's live blocks.
constexpr double kInf = std::numeric_limits<double>::infinity();

// The third argument of Range admits NaN and the fourth limits the range to whole numbers, so I(1,
// 2) prints as int{1, 2}.
Range I(double aLo, double aHi) {
    return Range(aLo, aHi, false, true);
}
// Same bounds without the whole-number limit: D(0, 1) prints as [0, 1] and also covers 0.5.
Range D(double aLo, double aHi) {
    return Range(aLo, aHi, false, false);
}

class RangeOps : public ::testing::Test {
  protected:
    // The pool must exist before the factory and the context before the type factory, since each
    // is passed to the other's constructor.
    void SetUp() override {
        ctx = cg_ctx_create();
        pool = mempool_create("range_ops_test");
        f = std::make_unique<RangeValueFactory>(pool);
        t = std::make_unique<TypeFactory>(ctx);
    }
    // The order matters: the factory keeps shared values, so it must go before the count or its
    // own records would be taken for leaks. The count in turn has to come before the pool is
    // destroyed.
    void TearDown() override {
        f.reset();
        // An EXPECT, not an ASSERT: a leak is reported, but the pool and the context are still
        // released.
        EXPECT_EQ(0u, mempool_live_blocks(pool)) << "records left in the pool";
        mempool_destroy(pool);
        t.reset();
        cg_ctx_destroy(ctx);
    }
    // Turns each recorded assertion into a test failure. Tests that provoke assertions must clear
    // them first, or this check fails on them.
    void expectNoReports() {
        for (const auto& r : rec.reports())
            ADD_FAILURE() << "assertion: " << r.text;
        // Cleared so that a second call in the same test reports only what happened since the
        // first.
        rec.clear();
    }
    RangeValue P(const Range& aR) { return f->createPrim(aR); }
    // A value matrix of the given basic elements (a 1-by-n double matrix).
    RangeValue V(std::vector<Range> aElems) {
        RangeValueArray a(pool, static_cast<int>(aElems.size()));
        for (int i = 0; i < a.size(); ++i)
            a.set(i, P(aElems[i]));
        // Give at most ten ranges. A double matrix of more elements has no value matrix form, and
        // createStaticMatrix would unite the elements into a single basic range.
        return f->createStaticMatrix(t->matrixType(t->doubleType(), {1, static_cast<long long>(aElems.size())}), a);
    }
    // An empty value matrix whose empty element is aElem.
    RangeValue E(const Range& aElem) {
        // A matrix type of size 0 gives a value matrix with no elements, whose empty element
        // starts as bottom. matrixExpand then puts aElem in that place, and baseRangeValue can
        // read it back.
        RangeValue shape = f->createFromType(t->matrixType(t->doubleType(), {0}));
        return f->matrixExpand(P(aElem), shape);
    }
    // Every dimension is variable and has no upper bound, so the type itself contributes no size
    // limits to a cast. Without aBase the elements are doubles.
    DynamicMatrixType* dyn(int aDims, Type* aBase = nullptr) {
        std::vector<Size64> b(aDims, Size64::unknown());
        // A plain bool array, because std::vector<bool> packs its bits and has no bool pointer to
        // pass on.
        std::unique_ptr<bool[]> v(new bool[aDims]);
        for (int i = 0; i < aDims; ++i)
            v[i] = true;
        return t->dynamicMatrixType(aBase ? aBase : t->doubleType(), b.data(), v.get(), aDims);
    }
    // A dimension matrix with the given size ranges and element range.
    RangeValue M(std::vector<Range> aDims, const Range& aElem) {
        RangeArray d(pool, static_cast<int>(aDims.size()));
        for (int i = 0; i < d.size(); ++i)
            d.set(i, aDims[i]);
        // This overload takes no type, so the sizes are kept as given, even a range such as -2 to
        // 9, which RestrictToTypes needs.
        return f->createDynamicMatrix(P(aElem), d);
    }
    StructType* st2() { return t->structType("S", {{"a", t->doubleType()}, {"b", t->unsignedInt8Type()}}); }
    // Both fields start from their types and are then replaced. The setter returns a new value and
    // leaves its argument alone, hence the reassignment. Nothing is cut to the field's type: I(0,
    // 300) stays whole in the uint8 field, which the restriction test relies on.
    RangeValue S(const Range& aA, const Range& aB) {
        RangeValue s = f->createFromType(st2());
        s = f->setStructRangeValue(s, 0, P(aA));
        return f->setStructRangeValue(s, 1, P(aB));
    }

    CG_Ctx* ctx = nullptr;
    MemPool* pool = nullptr;
    std::unique_ptr<RangeValueFactory> f;
    std::unique_ptr<TypeFactory> t;
    // Collects failed assertions while the test runs; execution goes on after one, so a call with
    // wrong input still returns a value.
    AssertionRecorder rec;
};

// ------------------------------------------------------------------------------ lifted operations

TEST_F(RangeOps, LiftedBroadcastAndShapes) {
    // A basic range is combined with each element in turn: 0 + {1, 2} gives {1, 2} and 10 + {1, 2}
    // gives {11, 12}. The next line checks the same with the operands swapped.
    EXPECT_EQ("V: {[0]=int{1, 2},[1]=int{11, 12}}", f->r_plus(P(I(1, 2)), V({I(0, 0), I(10, 10)})).toString());
    EXPECT_EQ("V: {[0]=int{1, 2},[1]=int{11, 12}}", f->r_plus(V({I(0, 0), I(10, 10)}), P(I(1, 2))).toString());
    // Two value matrices of equal count work element by element: 3 - 1 = 2 and 4 - 5 = -1.
    EXPECT_EQ("V: {[0]=int{2, 2},[1]=int{-1, -1}}", f->r_minus(V({I(3, 3), I(4, 4)}), V({I(1, 1), I(5, 5)})).toString());

    // With no elements to add, the result stays empty and the operation is carried out on the
    // empty elements: 1 + 2 = 3.
    RangeValue sum = f->r_plus(E(I(1, 1)), E(I(2, 2)));
    EXPECT_TRUE(sum.isEmptyMatrix().isTrue());
    EXPECT_EQ("int{3, 3}", f->baseRangeValue(sum).toString());

    RangeValue a = M({I(0, 10)}, D(0, 1));
    RangeValue b = M({I(5, 20)}, D(2, 3));
    // Both operands must have the same real size, so the size ranges are intersected: 0..10 and
    // 5..20 leave 5..10. The elements are added, 0 + 2 up to 1 + 3. A plain union treats sizes the
    // same way and unites only the elements.
    EXPECT_EQ("D: int{5, 10} = [2, 4]", f->r_plus(a, b).toString());
    EXPECT_EQ("D: int{5, 10} = [0, 3]", f->r_union(a, b).toString());
    // This variant unites the sizes too, giving 0..20, as is needed when the two values come from
    // different paths and need not agree in size.
    EXPECT_EQ("D: int{0, 20} = [0, 3]", f->r_union_with_dims(a, b).toString());

    // Structs combine field by field, each keeping its own kind: [1, 2] * 2 is [2, 4], and {3, 4}
    // * 2 stays whole as {6, 8}.
    RangeValue s = f->r_times(S(D(1, 2), I(3, 4)), S(D(2, 2), I(2, 2)));
    EXPECT_EQ("S: {#0:[2, 4],#1:int{6, 8}}", s.toString());
    expectNoReports();
}

// Shapes that cannot be combined must be reported, yet the call must still hand back a usable
// value. The text in each row is the failed condition as the recorder stores it, so changing the
// wording of a condition in the factory means changing it here.
TEST_F(RangeOps, LiftedBrokenShapes) {
    struct Case {
        const char* name;
        RangeValue a, b;
        const char* text;
    };
    // The first two rows swap the operands, because each side has its own check. In the third, a
    // basic range and a struct both count as scalars but are of different kinds, so there is
    // nothing to broadcast. The last two compare 2 elements with 3, and 1 dimension with 2.
    const Case cases[] = {
        {"dimension matrix and basic", M({I(1, 1)}, D(0, 1)), P(I(1, 1)), "!r1.isDimMatrix()"},
        {"basic and dimension matrix", P(I(1, 1)), M({I(1, 1)}, D(0, 1)), "!r2.isDimMatrix()"},
        {"basic and struct", P(I(1, 1)), S(D(0, 0), I(0, 0)), "!r1.isScalar() || !r2.isScalar()"},
        {"element counts", V({I(1, 1), I(2, 2)}), V({I(1, 1), I(2, 2), I(3, 3)}),
         "r1.isScalar() || r2.isScalar() || r1.getNumberOfValues() == r2.getNumberOfValues()"},
        {"dimension counts", M({I(1, 1)}, D(0, 1)), M({I(1, 1), I(2, 2)}, D(0, 1)),
         "r1.getNumberOfDimensions() == r2.getNumberOfDimensions()"},
    };
    for (const Case& c : cases) {
        RangeValue r = f->r_plus(c.a, c.b);
        EXPECT_TRUE(rec.contains(c.text)) << c.name;
        EXPECT_FALSE(r.isInvalid()) << c.name;
        // Without this, a later row could pass on the text left by an earlier one.
        rec.clear();
    }
}

TEST_F(RangeOps, UnaryKeepsSizesAndEmptyElement) {
    // The absolute value of [-3, 1] starts at 0, because the range crosses zero, and ends at 3.
    // The size range 2..7 passes through unchanged.
    EXPECT_EQ("D: int{2, 7} = [0, 3]", f->r_abs(M({I(2, 7)}, D(-3, 1))).toString());
    // Unlike the sum of two empty matrices, a unary operation leaves the empty element as it was:
    // it stays -5 and does not become 5.
    RangeValue e = f->r_abs(E(I(-5, -5)));
    EXPECT_EQ("int{-5, -5}", f->baseRangeValue(e).toString());
    // The result of this operation is unknown at each leaf, but the shape survives: fields,
    // elements and size ranges are still there to be read by index.
    EXPECT_EQ("S: {#0:unknown,#1:unknown}", f->r_bit_not(S(D(1, 2), I(3, 4))).toString());
    EXPECT_EQ("V: {[0]=unknown,[1]=unknown}", f->r_bit_not(V({I(1, 1), I(2, 2)})).toString());
    EXPECT_EQ("D: int{2, 7} = unknown", f->r_bit_not(M({I(2, 7)}, D(-3, 1))).toString());
    // The bounds are not the point here: one operation drops the whole-number property, the other
    // adds NaN.
    EXPECT_FALSE(f->r_non_integral(P(I(1, 2))).isIntegral());
    EXPECT_TRUE(f->r_non_finite(P(I(1, 2))).containsNan());
    expectNoReports();
}

// Widening makes a growing range settle quickly. A bound that moved outward since the old value
// jumps to infinity, while one that stayed or moved inward is taken from the current value.
TEST_F(RangeOps, Widening) {
    struct Case {
        Range old, cur, expect;
    };
    // From {0, 5} to {0, 7} only the upper bound grew, so the result is {0, Inf}; with {-1, 3}
    // only the lower one did. {1, 4} lies inside and is kept. Bottom holds nothing, so any number
    // lies beyond both of its bounds and both are widened.
    const Case cases[] = {
        {I(0, 5), I(0, 7), I(0, kInf)},
        {I(0, 5), I(-1, 3), I(-kInf, 3)},
        {I(0, 5), I(1, 4), I(1, 4)},
        {Range::bottom(), I(0, 1), I(-kInf, kInf)},
        {I(0, 5), I(-1, 6), I(-kInf, kInf)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expect.toString(), f->expand(P(c.old), P(c.cur), false).toString())
            << c.old.toString() << " by " << c.cur.toString();
    RangeValue old = M({I(0, 5)}, I(0, 5));
    RangeValue cur = M({I(0, 7)}, I(0, 7));
    // The last argument decides whether sizes are widened along with the elements. With false the
    // size stays at the current 0..7, with true it goes to infinity as well. The two spaces before
    // Inf belong to the printed form.
    EXPECT_EQ("D: int{0, 7} = int{0,  Inf}", f->expand(old, cur, false).toString());
    EXPECT_EQ("D: int{0,  Inf} = int{0,  Inf}", f->expand(old, cur, true).toString());
    expectNoReports();
}

// A definition's first visit unites its value into bottom without the general path: the result, its
// record (shared with an operand where the general path shares one) and the reports are the same.
TEST_F(RangeOps, UnionOntoAsGeneralUnion) {
    // Reversed infinite bounds make an empty range, here without the whole-number property, so
    // that bottom in this form is tried too.
    const Range nonIntegralBottom(kInf, -kInf, false, false);
    const RangeValue bottom = P(Range::bottom()), other = f->getBottom(t->doubleType());
    struct Case {
        const char* name;
        RangeValue prev, next;
    };
    // Rows with an empty previous value and a basic next one are the first-visit case. The others
    // start from a number, or bring in matrices and structs, where both calls must agree just the
    // same. A row may cause reports, provided that both calls cause the same ones.
    const Case cases[] = {
        {"bottom into a number", bottom, P(I(0, 3))},
        {"bottom into bottom, other record", bottom, other},
        {"bottom into itself", bottom, bottom},
        {"bottom into a double range", bottom, P(D(-1, 2))},
        {"bottom into NaN", bottom, P(Range::nan())},
        {"bottom into uninit", bottom, P(Range::uninit())},
        {"non-integral bottom into a number", P(nonIntegralBottom), P(I(1, 1))},
        {"a number into a wider one", P(I(0, 3)), P(I(-2, 5))},
        {"a number into a narrower one", P(I(0, 3)), P(I(1, 2))},
        {"a number into bottom", P(I(0, 3)), bottom},
        {"bottom into a value matrix", bottom, V({I(0, 0), I(1, 1)})},
        {"bottom into a dimension matrix", bottom, M({I(0, 4)}, I(0, 9))},
        {"two structs", S(I(0, 1), I(2, 3)), S(I(4, 5), I(2, 3))},
    };
    for (const Case& c : cases) {
        const RangeValue general = f->r_union_with_dims(c.prev, c.next);
        // A copy is needed, because the recorder is cleared before the second call so that its
        // reports can be compared on their own.
        const std::vector<AssertionReport> generalReports = rec.reports();
        rec.clear();
        const RangeValue onto = f->r_union_onto(c.prev, c.next);
        EXPECT_EQ(general.toString(), onto.toString()) << c.name;
        // What is compared is whether each result shares the operand's record, not the two
        // results' records: two calls that each make a new value are equally right.
        EXPECT_EQ(general.record() == c.prev.record(), onto.record() == c.prev.record()) << c.name;
        EXPECT_EQ(general.record() == c.next.record(), onto.record() == c.next.record()) << c.name;
        // An ASSERT, because the loop below indexes the second list by the length of the first.
        ASSERT_EQ(generalReports.size(), rec.reports().size()) << c.name;
        for (std::size_t i = 0; i < generalReports.size(); ++i)
            EXPECT_EQ(generalReports[i].text + "@" + std::to_string(generalReports[i].line),
                      rec.reports()[i].text + "@" + std::to_string(rec.reports()[i].line))
                << c.name;
        rec.clear();
    }
}

TEST_F(RangeOps, MatrixProductCatAndUnite) {
    StaticMatrixType* s23 = t->matrixType(t->doubleType(), {2, 3});
    // The elements of a product are not worked out, even for 1 times 1: the result is the unknown
    // value of the result type.
    EXPECT_TRUE(f->r_matrix_multiply(P(I(1, 1)), P(I(1, 1)), s23).equals(f->getUnknown(s23)));
    // Rows come from the left operand, 2..4, and columns from the right one, 5..9. The inner
    // sizes, both 3, drop out.
    RangeValue prod = f->r_matrix_multiply(M({I(2, 4), I(3, 3)}, D(0, 1)), M({I(3, 3), I(5, 9)}, D(0, 1)), dyn(2));
    EXPECT_EQ("D: int{2, 4} x int{5, 9} = unknown", prod.toString());

    StaticMatrixType* s12 = t->matrixType(t->doubleType(), {1, 2});
    StaticMatrixType* s13 = t->matrixType(t->doubleType(), {1, 3});
    RangeValueArray parts(pool, 2);
    parts.set(0, V({I(1, 1), I(2, 2)}));
    parts.set(1, P(I(7, 7)));
    // Entry i is the type of part i, and the two arrays must stay in step: part 0 has two
    // elements, part 1 is a scalar counting as one, together the three of the result type.
    TypeArray types(pool, 2);
    types.set(0, s12);
    types.set(1, t->doubleType());
    // The last argument asks for separate elements. With true the parts are laid out one after the
    // other; with false all are united, here from 1 to 7.
    EXPECT_EQ("V: {[0]=int{1, 1},[1]=int{2, 2},[2]=int{7, 7}}", f->r_static_cat(parts, types, s13, true).toString());
    EXPECT_EQ("int{1, 7}", f->r_static_cat(parts, types, s13, false).toString());
    RangeValueArray none(pool, 0);
    TypeArray noTypes(pool, 0);
    // A union over no parts is bottom, the neutral element of union.
    EXPECT_TRUE(f->r_static_cat(none, noTypes, s13, false).isBottom());

    RangeValue one = V({I(4, 4)});
    // A value matrix of one element comes back as it is, with its record and its shape; there is
    // nothing to unite.
    EXPECT_EQ(one.record(), f->uniteRangeValue(one).record());
    // The union is one interval, so values between the elements, such as 2 or 7, are now covered
    // too.
    EXPECT_EQ("int{1, 9}", f->uniteRangeValue(V({I(1, 1), I(5, 5), I(9, 9)})).toString());
    expectNoReports();
}

// ------------------------------------------------------------------------------ parts of values

TEST_F(RangeOps, ReadByIndexRange) {
    RangeValue v = V({I(1, 1), I(5, 5), I(9, 9)});
    struct Case {
        Range idx;
        const char* expect;
    };
    // Indices count from 0: {1, 2} reads 5 and 9, and {7, 8} lies outside and reads nothing. D(0,
    // 1) is not known to be whole, so all three elements are united, giving {1, 9} and not {1, 5}.
    // An index that is bottom or uninit passes that state on to the result.
    const Case cases[] = {
        {I(1, 2), "int{5, 9}"}, {I(7, 8), "bottom"},  {D(0, 1), "int{1, 9}"},
        {Range::unknown(), "int{1, 9}"}, {Range::bottom(), "bottom"}, {Range::uninit(), "uninit"},
        {I(0, 0), "int{1, 1}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expect, f->getRangeValue(v, c.idx).toString()) << c.idx.toString();
    EXPECT_EQ("bottom", f->getRangeValue(f->createFromType(t->matrixType(t->doubleType(), {0})), I(0, 0)).toString());
    // A dimension matrix keeps one range for all its elements, so the index makes no difference
    // here.
    EXPECT_EQ("[0, 1]", f->getRangeValue(M({I(3, 3)}, D(0, 1)), I(0, 1)).toString());
    expectNoReports();
}

TEST_F(RangeOps, FieldsOfElements) {
    // One field only, on purpose: a small matrix of such structs keeps its elements apart, while a
    // struct with two fields would be held once for the whole matrix.
    StructType* s1 = t->structType("S1", {{"x", t->doubleType()}});
    StaticMatrixType* ms = t->matrixType(s1, {1, 2});
    RangeValue m = f->createFromType(ms);
    RangeValue e0 = f->setStructRangeValue(m.getRangeValue(0), 0, P(I(1, 1)));
    RangeValue e1 = f->setStructRangeValue(m.getRangeValue(1), 0, P(I(3, 3)));
    // Each write returns a new matrix, so the second write has to be applied to the result of the
    // first.
    m = f->setRangeValue(f->setRangeValue(m, 0, e0), 1, e1);
    EXPECT_EQ("int{1, 3}", f->getStructRangeValue(m, I(0, 1), 0).toString());
    EXPECT_EQ("int{3, 3}", f->getStructRangeValue(m, I(1, 1), 0).toString());
    // An index outside gives the field's unknown value, not bottom.
    EXPECT_EQ("unknown", f->getStructRangeValue(m, I(5, 6), 0).toString());
    // An index that holds no value is a different matter from one outside the matrix: no element
    // is read at all, so the result is bottom.
    EXPECT_EQ("bottom", f->getStructRangeValue(m, Range::bottom(), 0).toString());

    // The write may hit either element, so each old value must survive: 1 with 10 gives {1, 10},
    // and 3 with 10 gives {3, 10}.
    RangeValue weak = f->setStructRangeValue(m, I(0, 1), 0, P(I(10, 10)));
    EXPECT_EQ("V: {[0]=S: {#0:int{1, 10}},[1]=S: {#0:int{3, 10}}}", weak.toString());
    // A single whole index names one element for certain, so its old value 3 is replaced and the
    // other is left alone.
    RangeValue strong = f->setStructRangeValue(m, I(1, 1), 0, P(I(10, 10)));
    EXPECT_EQ("V: {[0]=S: {#0:int{1, 1}},[1]=S: {#0:int{10, 10}}}", strong.toString());
    // A struct that stands alone still takes an index range. The index may name several elements,
    // so the field is united, [0, 1] with [4, 5] giving [0, 5], and field 1 is not touched.
    EXPECT_EQ("S: {#0:[0, 5],#1:int{0, 0}}", f->setStructRangeValue(S(D(0, 1), I(0, 0)), I(0, 9), 0, P(D(4, 5))).toString());
    expectNoReports();
}

TEST_F(RangeOps, WritesStrongAndWeak) {
    RangeValue x = V({I(1, 1), I(2, 2), I(3, 3)});
    // Kept to show at the end that no write changed x itself; other handles may share its record.
    const std::string before = x.toString();
    EXPECT_EQ("V: {[0]=int{1, 1},[1]=int{8, 8},[2]=int{3, 3}}", f->setRangeValue(x, 1, P(I(8, 8))).toString());
    // Index 3 is one past the end and -1 is before the start. Neither write changes anything, and
    // the same record comes back instead of a copy.
    EXPECT_EQ(x.record(), f->setRangeValue(x, 3, P(I(8, 8))).record());
    EXPECT_EQ(x.record(), f->setRangeValue(x, -1, P(I(8, 8))).record());
    EXPECT_EQ("V: {[0]=int{1, 1},[1]=int{8, 8},[2]=int{3, 3}}", f->setRangeValue(x, I(1, 1), P(I(8, 8))).toString());
    // With two possible targets, elements 0 and 1 are each united with 8, while element 2 is out
    // of reach and stays exact.
    EXPECT_EQ("V: {[0]=int{1, 8},[1]=int{2, 8},[2]=int{3, 3}}", f->setRangeValue(x, I(0, 1), P(I(8, 8))).toString());
    EXPECT_EQ(before, x.toString());

    // A basic range can stand for a matrix of many elements, so even a fixed index must unite: {1,
    // 2} with 8 gives {1, 8}. The dimension matrices below follow the same rule and keep their
    // sizes.
    EXPECT_EQ("int{1, 8}", f->setRangeValue(P(I(1, 2)), 0, P(I(8, 8))).toString());
    EXPECT_EQ("D: int{4, 4} = [0, 8]", f->setRangeValue(M({I(4, 4)}, D(0, 1)), 2, P(I(8, 8))).toString());
    EXPECT_EQ("D: int{4, 4} = [0, 8]", f->setRangeValue(M({I(4, 4)}, D(0, 1)), I(0, 3), P(I(8, 8))).toString());

    RangeValue s = S(D(1, 2), I(3, 4));
    RangeValue s2 = f->setStructRangeValue(s, 1, P(I(0, 0)));
    EXPECT_EQ("S: {#0:[1, 2],#1:int{3, 4}}", s.toString());
    EXPECT_EQ("S: {#0:[1, 2],#1:int{0, 0}}", s2.toString());
    expectNoReports();
}

// Reduces each shape to one value for its elements: the element itself, the empty element, the
// shared element range, or the union of several.
TEST_F(RangeOps, BaseValueAndSizes) {
    RangeValue one = V({I(4, 4)});
    EXPECT_EQ("int{4, 4}", f->baseRangeValue(one).toString());
    EXPECT_EQ("int{-5, -5}", f->baseRangeValue(E(I(-5, -5))).toString());
    EXPECT_EQ("[0, 1]", f->baseRangeValue(M({I(3, 3)}, D(0, 1))).toString());
    EXPECT_EQ("int{1, 9}", f->baseRangeValue(V({I(1, 1), I(9, 9)})).toString());

    EXPECT_EQ("V: {[0]=unknown,[1]=unknown,[2]=unknown}", f->r_bit_not(V({I(1, 1), D(0, 1), I(3, 3)})).toString());
    RangeValue empty = f->createFromType(t->structType("Empty", {}));
    // With no fields there is nothing to hold an unknown, and a struct without fields made from
    // its type counts as bottom.
    EXPECT_TRUE(f->r_bit_not(empty).isBottom());

    StaticMatrixType* s23 = t->matrixType(t->doubleType(), {2, 3});
    EXPECT_EQ("int{3, 3}", f->getDimSizeRange(s23, f->createFromType(s23), 1).toString());
    // Dimensions count from 0, so dimension 1 of a 2-by-3 matrix is 3. Dimension 2 lies beyond the
    // type and has size 1, as does any dimension of a scalar.
    EXPECT_EQ("int{1, 1}", f->getDimSizeRange(s23, f->createFromType(s23), 2).toString());
    EXPECT_EQ("int{1, 1}", f->getDimSizeRange(t->doubleType(), P(I(0, 0)), 5).toString());
    // For a dynamic type the answer comes from the value, 2..9, since the type gives no bound.
    EXPECT_EQ("int{2, 9}", f->getDimSizeRange(dyn(2), M({I(1, 1), I(2, 9)}, D(0, 1)), 1).toString());
    expectNoReports();
}

// ------------------------------------------------------------------------------ casts

TEST_F(RangeOps, CastsBetweenShapes) {
    // mightyCast takes the target type first, then the source type, then the value. Growing from
    // two dimensions to three adds a size of exactly 1.
    RangeValue d2 = M({I(2, 5), I(0, 7)}, D(0, 1));
    EXPECT_EQ("D: int{2, 5} x int{0, 7} x int{1, 1} = [0, 1]", f->mightyCast(dyn(3), dyn(2), d2).toString());
    RangeValue d3 = M({I(2, 5), I(0, 7), I(3, 3)}, D(0, 1));
    // Going down, the surplus dimension is dropped and its size of 3 is not folded into the
    // others.
    EXPECT_EQ("D: int{2, 5} x int{0, 7} = [0, 1]", f->mightyCast(dyn(2), dyn(3), d3).toString());

    StaticMatrixType* s23 = t->matrixType(t->doubleType(), {2, 3});
    // The fixed sizes 2 and 3 become single-value size ranges, and the separate elements become
    // one element range.
    EXPECT_EQ("D: int{2, 2} x int{3, 3} = [0.5, 1]",
              f->mightyCast(dyn(2), s23, f->createStaticMatrix(s23, D(0.5, 1))).toString());
    EXPECT_EQ("D: int{1, 1} x int{1, 1} = int{4, 4}", f->mightyCast(dyn(2), t->doubleType(), P(I(4, 4))).toString());
    EXPECT_EQ("D: int{1, 1} = S: {#0:[1, 2],#1:int{3, 4}}", f->mightyCast(dyn(1, st2()), st2(), S(D(1, 2), I(3, 4))).toString());

    StaticMatrixType* s12 = t->matrixType(t->doubleType(), {1, 2});
    StaticMatrixType* s21 = t->matrixType(t->doubleType(), {2, 1});
    // 1-by-2 and 2-by-1 both hold two elements, which are carried over in order.
    EXPECT_EQ("V: {[0]=int{1, 1},[1]=int{2, 2}}", f->mightyCast(s21, s12, V({I(1, 1), I(2, 2)})).toString());
    StaticMatrixType* s1x30 = t->matrixType(t->doubleType(), {1, 30});
    // Thirty elements are held as one range, so each of the two target elements gets all of it. In
    // the other direction the two elements are united.
    EXPECT_EQ("V: {[0]=int{1, 2},[1]=int{1, 2}}", f->mightyCast(s12, s1x30, P(I(1, 2))).toString());
    EXPECT_EQ("int{1, 2}", f->mightyCast(s1x30, s12, V({I(1, 1), I(2, 2)})).toString());

    RangeValue p = P(D(-3, 300));
    // A cast changes shape only. -3 to 300 does not fit uint8, yet the same record is returned;
    // cutting to the type's limits is the work of restrict.
    EXPECT_EQ(p.record(), f->mightyCast(t->unsignedInt8Type(), t->doubleType(), p).record());
    expectNoReports();
}

TEST_F(RangeOps, StructCastMatchesFieldsByName) {
    StructType* src = t->structType("A", {{"x", t->doubleType()}, {"y", t->doubleType()}, {"gone", t->doubleType()}});
    // Same names in another order, one field missing and one new. Target field 0 takes y, which is
    // 2, and field 2 takes x, which is 1; the 3 in the dropped field must not show up.
    StructType* dst = t->structType("B", {{"y", t->doubleType()}, {"fresh", t->unsignedInt8Type()}, {"x", t->doubleType()}});
    RangeValue v = f->createFromType(src);
    v = f->setStructRangeValue(v, 0, P(I(1, 1)));
    v = f->setStructRangeValue(v, 1, P(I(2, 2)));
    v = f->setStructRangeValue(v, 2, P(I(3, 3)));
    RangeValue c = f->mightyCast(dst, src, v);
    // The field the source lacks may hold anything: bottom there would make a branch on it dead.
    EXPECT_EQ("S: {#0:int{2, 2},#1:unknown,#2:int{1, 1}}", c.toString());
    // Checked apart from the text, because this is the property that a branch on the field depends
    // on.
    EXPECT_FALSE(c.getStructRangeValue(1).containsNoValue());
    expectNoReports();
}

TEST_F(RangeOps, FitAndExpand) {
    StaticMatrixType* s13 = t->matrixType(t->doubleType(), {1, 3});
    StaticMatrixType* s1x30 = t->matrixType(t->doubleType(), {1, 30});
    // A scalar is repeated for each element when the type keeps elements apart. For 30 elements
    // one range already describes them all, so nothing is repeated.
    EXPECT_EQ("V: {[0]=int{2, 2},[1]=int{2, 2},[2]=int{2, 2}}", f->fitInType(P(I(2, 2)), s13).toString());
    EXPECT_EQ("int{2, 2}", f->fitInType(P(I(2, 2)), s1x30).toString());
    RangeValue m = V({I(1, 1), I(2, 2)});
    EXPECT_EQ(m.record(), f->fitInType(m, t->matrixType(t->doubleType(), {1, 2})).record());
    // A dimension matrix has no fixed element count to fit into a static type, so this must be
    // reported.
    f->fitInType(M({I(1, 1)}, I(0, 0)), s13);
    EXPECT_TRUE(rec.contains("!aRange.isDimMatrix()"));
    rec.clear();

    // Only the shape and the sizes of the second argument are used; its elements, [0, 1], give way
    // to 7.
    EXPECT_EQ("D: int{2, 3} = int{7, 7}", f->matrixExpand(P(I(7, 7)), M({I(2, 3)}, D(0, 1))).toString());
    EXPECT_EQ("V: {[0]=int{7, 7},[1]=int{7, 7}}", f->matrixExpand(P(I(7, 7)), m).toString());
    EXPECT_EQ("int{7, 7}", f->matrixExpand(P(I(7, 7)), P(I(0, 0))).toString());
    // Only a scalar can be spread over a shape, so a matrix as the first argument is an error even
    // when the target is a basic range.
    f->matrixExpand(m, P(I(0, 0)));
    EXPECT_TRUE(rec.contains("aValue.isScalar()"));
    rec.clear();
}

// ------------------------------------------------------------------------------ restriction

TEST_F(RangeOps, RestrictToTypes) {
    // The verdict answers whether the value overflows the type: False when all of it fits, True
    // when none of it does, Unknown when only a part does.
    struct Case {
        const char* name;
        RangeValue value;
        Type* type;
        Bool3 verdict;
        const char* expect;
    };
    StructType* s = st2();
    // 0..300 fits uint8 in part, so it is cut to 0..255. 300..400 has nothing in common with it,
    // and the whole type range is returned instead of bottom. A struct's verdict combines its
    // fields, and one field that cannot fit makes it True. A pointer is judged by what it points
    // to, with void setting no limit.
    const Case cases[] = {
        {"uint8 cut", P(I(0, 300)), t->unsignedInt8Type(), Bool3::Unknown(), "int{0, 255}"},
        {"uint8 fits", P(I(0, 200)), t->unsignedInt8Type(), Bool3::False(), "int{0, 200}"},
        {"uint8 none fits", P(I(300, 400)), t->unsignedInt8Type(), Bool3::True(), "int{0, 255}"},
        {"struct may overflow", S(D(0, 1), I(0, 300)), s, Bool3::Unknown(), "S: {#0:[0, 1],#1:int{0, 255}}"},
        {"struct cannot fit", S(D(0, 1), I(300, 400)), s, Bool3::True(), "S: {#0:[0, 1],#1:int{0, 255}}"},
        {"struct fits", S(D(0, 1), I(1, 2)), s, Bool3::False(), "S: {#0:[0, 1],#1:int{1, 2}}"},
        {"pointer to uint8", P(I(0, 300)), t->pointerType(t->unsignedInt8Type()), Bool3::Unknown(), "int{0, 255}"},
        {"pointer to void", P(I(0, 300)), t->pointerType(t->voidType()), Bool3::False(), "int{0, 300}"},
        {"matrix elements", V({I(0, 1), I(0, 300)}), t->matrixType(t->unsignedInt8Type(), {1, 2}), Bool3::Unknown(),
         "V: {[0]=int{0, 1},[1]=int{0, 255}}"},
        {"invalid", RangeValue(), t->doubleType(), Bool3::Unknown(), ""},
    };
    for (const Case& c : cases) {
        Pair<Bool3, RangeValue> r = f->restrict(c.value, c.type, false);
        EXPECT_EQ(c.verdict, r.first()) << c.name;
        EXPECT_EQ(c.expect, r.second().toString()) << c.name;
    }
    // With the last argument set, the value for a partly fitting range is the same; the verdict is
    // left unchecked here.
    Pair<Bool3, RangeValue> sat = f->restrict(P(I(0, 300)), t->unsignedInt8Type(), true);
    EXPECT_EQ("int{0, 255}", sat.second().toString());

    // The first dimension may grow to 4, the second has no bound. Sizes of -2..9 are therefore cut
    // to 0..4, and -1..3 only loses its negative part. The elements 0..10 fit uint8, which alone
    // decides the verdict.
    const Size64 b[2] = {4, Size64::unknown()};
    const bool v[2] = {true, true};
    DynamicMatrixType* d = t->dynamicMatrixType(t->unsignedInt8Type(), b, v, 2);
    Pair<Bool3, RangeValue> dm = f->restrict(M({I(-2, 9), I(-1, 3)}, I(0, 10)), d, false);
    EXPECT_EQ(Bool3::False(), dm.first()) << "sizes do not count";
    EXPECT_EQ("D: int{0, 4} x int{0, 3} = int{0, 10}", dm.second().toString());
    expectNoReports();
}

TEST_F(RangeOps, BoundsSaturationDesignRange) {
    // Limiting an empty matrix must not give it elements: it stays empty, and its empty element
    // stays bottom.
    RangeValue emptyLimited = f->r_restrict_bounds(f->createFromType(t->matrixType(t->doubleType(), {0})), 1.0, 2.0);
    EXPECT_TRUE(emptyLimited.isEmptyMatrix().isTrue());
    EXPECT_TRUE(f->baseRangeValue(emptyLimited).isBottom());
    EXPECT_EQ("V: {[0]=int{1, 1},[1]=int{2, 4}}", f->r_restrict_bounds(V({I(0, 1), I(2, 9)}), 1.0, 4.0).toString());
    EXPECT_EQ("D: int{3, 3} = [1, 2]", f->r_restrict_bounds(M({I(3, 3)}, D(0, 5)), P(I(1, 1)), P(I(2, 2))).toString());
    // Limits can be ranges themselves. The lower one is 2 or somewhere in 1..3, so only values
    // below 1 are certainly excluded, and 0..9 becomes 1..5.
    EXPECT_EQ("int{1, 5}", f->r_restrict_bounds(P(I(0, 9)), V({I(2, 2), I(1, 3)}), P(I(5, 5))).toString());

    EXPECT_EQ("int{2, 5}", f->r_saturate(P(I(0, 9)), P(I(2, 2)), P(I(5, 5))).toString());
    // Saturation moves a value outside to the nearest limit instead of dropping it: 0 becomes 2
    // and 9 becomes 5.
    EXPECT_EQ("V: {[0]=int{2, 2},[1]=int{5, 5}}", f->r_saturate(V({I(0, 0), I(9, 9)}), P(I(2, 2)), P(I(5, 5))).toString());

    RangeValue m = V({I(0, 9), Range(0.5, 2, true, false)});
    // The last argument says whether NaN survives the check. With true the second element is cut
    // from 0.5 to 1 at the bottom and keeps its NaN; with false no element may contain one.
    EXPECT_EQ("V: {[0]=int{1, 5},[1]=[1, 2, NAN]}", f->r_design_range_check(m, 1, 5, true).toString());
    RangeValue noNan = f->r_design_range_check(m, 1, 5, false);
    EXPECT_FALSE(noNan.getRangeValue(0).containsNan());
    EXPECT_FALSE(noNan.getRangeValue(1).containsNan());
    // The limits are not applied to the fields of a struct; each becomes unknown.
    EXPECT_EQ("S: {#0:unknown,#1:unknown}", f->r_design_range_check(S(D(0, 1), I(0, 0)), 1, 5, true).toString());
    EXPECT_EQ("D: int{2, 2} = [1, 2]", f->r_design_range_check(M({I(2, 2)}, D(0, 2)), 1, 5, true).toString());
    expectNoReports();
}

} // namespace
