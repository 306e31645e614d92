// Range value records and their handle: sharing and releasing, shallow clones, the kind tests and
// conversions, the lattice predicates, comparisons, summaries and printed forms of every shape. Each
// test ends with every record given back to the pool.

#include "krav_xform/analysis/range/rangevalue.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "voxr/base/assert.hpp"
#include "voxr/base/mempool.hpp"

namespace {

using namespace CG::analysis::range;
using CG::Range;

constexpr double kInf = std::numeric_limits<double>::infinity();

// Interval with the integral flag set: it prints as int{lo, hi}, where the same bounds from F
// print as [lo, hi].
Range I(double aLo, double aHi) {
    return Range(aLo, aHi, false, true);
}
Range F(double aLo, double aHi) {
    return Range(aLo, aHi, false, false);
}

// Every record of a test lives in the fixture's pool. The handles are locals of the test body, so
// they are destroyed before TearDown runs and its counts must then be zero. A handle kept in a
// fixture member would outlive those checks.
class RangeValueTest : public ::testing::Test {
  protected:
    void SetUp() override { pool = mempool_create("rangevalue_test"); }
    void TearDown() override {
        EXPECT_EQ(0u, mempool_live_blocks(pool)) << "records left in the pool";
        // A record goes back with the bytes of its kind: another size would leave the pool's count off.
        EXPECT_EQ(0u, mempool_total(pool)) << "bytes given back differ from the bytes taken";
        // The pool goes last because both checks above still read it.
        mempool_destroy(pool);
    }
    // Turns each recorded assertion into a test failure, then empties the recorder. Tests call it
    // just before they break a precondition on purpose, so that the report they look for next can
    // only come from that call.
    void expectNoReports() {
        for (const auto& r : rec.reports())
            ADD_FAILURE() << "assertion: " << r.text;
        rec.clear();
    }

    // Gives a bare record that no handle or container counts yet. The caller must put it into one
    // of them, or nothing gives it back and TearDown finds a live block.
    RangeValueRecPrim* prim(const Range& aRange) { return new (pool) RangeValueRecPrim(pool, aRange); }
    RangeValue num(const Range& aRange) { return RangeValue::ofRecord(prim(aRange)); }
    // The cast to int chooses the constructor that takes a field count. Passing a bool instead
    // makes a structure without fields whose bottom flag is that bool, so the argument's type
    // matters here.
    RangeValue strct(std::initializer_list<Range> aFields) {
        auto* s = new (pool) RangeValueRecStruct(pool, static_cast<int>(aFields.size()));
        int i = 0;
        for (const Range& r : aFields)
            s->setField(i++, prim(r));
        return RangeValue::ofRecord(s);
    }
    RangeValue vmat(std::initializer_list<Range> aElements) {
        auto* m = new (pool) RangeValueRecValMatrix(pool, static_cast<int>(aElements.size()));
        int i = 0;
        for (const Range& r : aElements)
            m->setElement(i++, prim(r));
        // A matrix without elements has no element record to describe it, so it gets a separate
        // empty element, here bottom. The matrix itself still does not count as bottom.
        if (aElements.size() == 0)
            m->setEmptyElement(prim(Range::bottom()));
        return RangeValue::ofRecord(m);
    }
    // One value record stands for all elements, however large the dimensions are. The dimension
    // ranges are plain Range values, not counted records.
    RangeValue dmat(std::initializer_list<Range> aDims, const Range& aValue) {
        auto* d = new (pool) RangeValueRecDimMatrix(pool, static_cast<int>(aDims.size()));
        int i = 0;
        for (const Range& r : aDims)
            d->setDimensionRange(i++, r);
        d->setValue(prim(aValue));
        return RangeValue::ofRecord(d);
    }

    MemPool* pool = nullptr;
    CG::AssertionRecorder rec;
};

// Handles without a record: comparing, copying and printing them is allowed and reports nothing.
// Two of them are equal, but none contains a number or is contained in one.
TEST_F(RangeValueTest, InvalidHandles) {
    RangeValue a;
    RangeValue b(0);
    EXPECT_TRUE(a.isInvalid());
    EXPECT_TRUE(b.isInvalid());
    RangeValue c(a);
    c = b;
    EXPECT_TRUE(c.isInvalid());
    EXPECT_TRUE(a.equals(b));
    EXPECT_FALSE(a.equals(num(I(1, 2))));
    EXPECT_FALSE(num(I(1, 2)).equals(a));
    EXPECT_FALSE(a.contains(num(I(1, 2))));
    EXPECT_FALSE(num(I(1, 2)).contains(a));
    EXPECT_FALSE(num(I(1, 2)).valueContains(a));
    EXPECT_EQ("", a.toString());
    expectNoReports();
    (void)a.isBottom();
    // Unlike the calls above, isBottom needs a record. The recorder matches the text of the failed
    // condition, and execution goes on after the report.
    EXPECT_TRUE(rec.contains("fRec != 0"));
    rec.clear();
}

// The bare pointer p is kept only to read the count. It must not be used after the inner block,
// where the last handle releases the record.
TEST_F(RangeValueTest, HandlesShareAndRelease) {
    RangeValueRecPrim* p = prim(I(1, 2));
    {
        RangeValue a = RangeValue::ofRecord(p);
        EXPECT_EQ(1, p->getRefCount());
        RangeValue b(a);
        EXPECT_EQ(2, p->getRefCount());
        RangeValue c;
        c = b;
        EXPECT_EQ(3, p->getRefCount());
        // Assigning a handle to itself must leave the count at 3.
        c = c;
        EXPECT_EQ(3, p->getRefCount());
        c = RangeValue();
        EXPECT_EQ(2, p->getRefCount());
    }
    // The last handle gave the record back.
    RangeValue only = num(I(3, 4));
    // Here the handle is the sole owner. An assignment that released the old record before taking
    // the new one would bring the count to 0 and free the record it is about to keep.
    only = only;
    EXPECT_EQ("int{3, 4}", only.toString());
    expectNoReports();
}

// One record may fill several elements of a matrix, and each place counts as an owner of its own.
TEST_F(RangeValueTest, SharedElementReleasedOnce) {
    RangeValueRecPrim* e = prim(F(0, 1));
    {
        auto* m = new (pool) RangeValueRecValMatrix(pool, 2);
        m->setElement(0, e);
        m->setElement(1, e);
        EXPECT_EQ(2, e->getRefCount());
        m->setElement(1, e); // storing the record already there keeps it alive
        EXPECT_EQ(2, e->getRefCount());
        RangeValue h = RangeValue::ofRecord(m);
        RangeValue keep = h.getRangeValue(0);
        EXPECT_EQ(3, e->getRefCount());
        // Dropping the matrix gives back one count for each of its two elements, 3 - 2 = 1, so the
        // record lives on through keep.
        h = RangeValue();
        EXPECT_EQ(1, e->getRefCount());
        EXPECT_EQ("[0, 1]", keep.toString());
    }
    expectNoReports();
}

// A shallow clone gets its own outer record but shares the records one level down. Replacing a
// field in the clone therefore leaves the original as it was, while changing a shared field record
// in place would show in both.
TEST_F(RangeValueTest, ShallowCloneSharesOneLevel) {
    RangeValue s = strct({I(0, 1), F(0.5, 2)});
    RangeValueRecStruct* orig = s.record()->toStruct();
    RangeValueRecBase* f0 = orig->getField(0);
    EXPECT_EQ(1, f0->getRefCount());
    RangeValue c = s.shallowClone();
    RangeValueRecStruct* clone = c.record()->toStruct();
    EXPECT_NE(orig, clone);
    EXPECT_EQ(f0, clone->getField(0));
    EXPECT_EQ(2, f0->getRefCount());
    clone->setField(0, prim(I(7, 7)));
    EXPECT_EQ("S: {#0:int{0, 1},#1:[0.5, 2]}", s.toString());
    EXPECT_EQ("S: {#0:int{7, 7},#1:[0.5, 2]}", c.toString());
    // Replacing the clone's field gave back the clone's count, from 2 to 1. The pointer f0 stays
    // valid because s still owns the record.
    EXPECT_EQ(1, f0->getRefCount());

    RangeValue d = dmat({I(1, 1), I(0, 10)}, Range::unknown());
    RangeValue dc = d.shallowClone();
    EXPECT_EQ(d.record()->toDimMatrix()->getValue(), dc.record()->toDimMatrix()->getValue());
    // The value record is shared but the dimension ranges are not, so this change stays in the
    // clone.
    dc.record()->toDimMatrix()->setDimensionRange(0, I(2, 2));
    EXPECT_EQ("D: int{1, 1} x int{0, 10} = unknown", d.toString());
    EXPECT_EQ("D: int{2, 2} x int{0, 10} = unknown", dc.toString());

    RangeValue e = vmat({});
    RangeValue ec = e.shallowClone();
    EXPECT_EQ(e.record()->toValMatrix()->getEmptyElement(), ec.record()->toValMatrix()->getEmptyElement());

    // With no fields there is nothing to derive bottom from, so the clone has to carry the flag
    // over.
    RangeValue nf = RangeValue::ofRecord(new (pool) RangeValueRecStruct(pool, false));
    EXPECT_FALSE(nf.shallowClone().isBottom());
    expectNoReports();
}

// Structure queries for each shape, first those that are allowed and then calls that break a
// precondition, each of which must report its condition.
TEST_F(RangeValueTest, KindsAndStructure) {
    RangeValue n = num(I(1, 2));
    RangeValue s = strct({I(0, 1), F(0.5, 2)});
    RangeValue v = vmat({F(0, 1), F(5, 7)});
    RangeValue e = vmat({});
    RangeValue d = dmat({I(1, 1), I(0, 10)}, Range::unknown());
    struct Case {
        const char* name;
        RangeValue value;
        bool prim, strct, scalar, val, dim;
        int values;
    };
    // A structure counts as scalar and as one value whatever its number of fields. A dim matrix
    // also has one value, since a single record serves all its elements, while a value matrix
    // counts its elements and so can have 0.
    const Case cases[] = {
        {"number", n, true, false, true, false, false, 1},
        {"struct", s, false, true, true, false, false, 1},
        {"value matrix", v, false, false, false, true, false, 2},
        {"empty matrix", e, false, false, false, true, false, 0},
        {"dim matrix", d, false, false, false, false, true, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.prim, c.value.isPrim()) << c.name;
        EXPECT_EQ(c.strct, c.value.isStruct()) << c.name;
        EXPECT_EQ(c.scalar, c.value.isScalar()) << c.name;
        EXPECT_EQ(c.val, c.value.isValMatrix()) << c.name;
        EXPECT_EQ(c.dim, c.value.isDimMatrix()) << c.name;
        EXPECT_EQ(c.values, c.value.getNumberOfValues()) << c.name;
    }
    EXPECT_EQ(2, s.getNumberOfFields());
    // An empty value matrix answers 0 without a report, whereas a plain number asserts further
    // down.
    EXPECT_EQ(0, e.getNumberOfFields());
    EXPECT_EQ(2, d.getNumberOfDimensions());
    EXPECT_TRUE(d.getDimensionRange(1).equals(I(0, 10)));
    // A dim matrix returns its one value for index 5, and the number below likewise returns its
    // own record for index 3.
    EXPECT_EQ("unknown", d.getRangeValue(5).toString());
    EXPECT_EQ(n.record(), n.getRangeValue(3).record());
    EXPECT_EQ("[0.5, 2]", s.getStructRangeValue(1).toString());
    // With two arguments the second selects the field: field 1 is [0.5, 2], field 0 would be
    // int{0, 1}.
    EXPECT_EQ("[0.5, 2]", s.getStructRangeValue(0, 1).toString());
    EXPECT_EQ("[5, 7]", v.getRangeValue(1).toString());
    expectNoReports();

    (void)n.getNumberOfDimensions();
    EXPECT_TRUE(rec.contains("isMatrix() && isDimMatrix()"));
    rec.clear();
    (void)d.containsNan();
    EXPECT_TRUE(rec.contains("isPrim() && isScalar()"));
    rec.clear();
    (void)d.getDimensionRange(2);
    // The matrix has two dimensions, so 2 is the first index out of range.
    EXPECT_TRUE(rec.contains("aIndex>=0 && aIndex<fSize"));
    rec.clear();
    (void)n.getNumberOfFields();
    EXPECT_TRUE(rec.contains("r->isStruct()"));
    rec.clear();
    RangeValue nf = RangeValue::ofRecord(new (pool) RangeValueRecStruct(pool, 0));
    // The flag can be set by hand only while there are no fields; on s, which has two, the same
    // setter reports below.
    nf.record()->toStruct()->setBottom(false);
    EXPECT_FALSE(nf.isBottom());
    expectNoReports();
    s.record()->toStruct()->setBottom(true);
    EXPECT_TRUE(rec.contains("getNumberOfFields() == 0"));
    rec.clear();
}

// Three separate questions. Bottom needs every part to be bottom; no value also accepts uninit
// parts, so {bottom, uninit} has no value but is not bottom; emptiness concerns only the size of a
// matrix.
TEST_F(RangeValueTest, BottomNoValueAndEmptyMatrix) {
    const Range bot = Range::bottom(), un = Range::uninit();
    struct Case {
        const char* name;
        RangeValue value;
        bool bottom, noValue;
        const char* empty;
    };
    auto text = [](CG::Bool3 b) { return b.isTrue() ? "true" : b.isFalse() ? "false" : "unknown"; };
    // For a dim matrix one size that is exactly 0 proves emptiness, so 1 x 0 gives true. Sizes
    // 0..5 x 1 leave it unknown, and so do 2 x 3: these matrices are not expected to answer false.
    const Case cases[] = {
        {"number bottom", num(bot), true, true, "false"},
        {"number uninit", num(un), false, true, "false"},
        {"number", num(I(0, 1)), false, false, "false"},
        {"struct all bottom", strct({bot, bot}), true, true, "false"},
        {"struct one value", strct({bot, I(1, 1)}), false, false, "false"},
        {"struct no value", strct({bot, un}), false, true, "false"},
        {"struct no fields bottom", RangeValue::ofRecord(new (pool) RangeValueRecStruct(pool, 0)), true, true,
         "false"},
        {"struct no fields", RangeValue::ofRecord(new (pool) RangeValueRecStruct(pool, false)), false, true,
         "false"},
        {"empty matrix", vmat({}), false, false, "true"},
        {"matrix bottom", vmat({bot, bot}), true, true, "false"},
        {"matrix", vmat({bot, I(1, 1)}), false, false, "false"},
        {"dim zero size", dmat({I(1, 1), I(0, 0)}, I(1, 2)), false, false, "true"},
        {"dim maybe empty", dmat({I(0, 5), I(1, 1)}, I(1, 2)), false, false, "unknown"},
        {"dim never false", dmat({I(2, 2), I(3, 3)}, I(1, 2)), false, false, "unknown"},
        {"dim bottom", dmat({bot, bot}, bot), true, true, "unknown"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.bottom, c.value.isBottom()) << c.name;
        EXPECT_EQ(c.noValue, c.value.containsNoValue()) << c.name;
        // Both sides are C strings, so the comparison has to be by content, not by pointer.
        EXPECT_STREQ(c.empty, text(c.value.isEmptyMatrix())) << c.name;
    }
    expectNoReports();
}

// Contains and valueContains part only where dimensions differ: {0, 5} does not cover {0, 9}, so
// contains fails, while valueContains looks at the value [0, 1] alone and holds.
TEST_F(RangeValueTest, Comparisons) {
    RangeValue nfBottom = RangeValue::ofRecord(new (pool) RangeValueRecStruct(pool, 0));
    RangeValue nfValue = RangeValue::ofRecord(new (pool) RangeValueRecStruct(pool, false));
    struct Case {
        const char* name;
        RangeValue a, b;
        bool contains, equals, valueContains;
    };
    // A number contains a matrix only if it covers all its elements: [0, 3] covers [1, 2] but not
    // [3, 4]. It contains an empty matrix, but not the other way round. Zero is compared with its
    // sign, so [0, 0] does not contain [-0, -0].
    const Case cases[] = {
        {"numbers", num(F(0, 10)), num(F(1, 2)), true, false, true},
        {"numbers equal", num(I(1, 2)), num(I(1, 2)), true, true, true},
        {"numbers -0", num(F(0, 0)), num(F(-0.0, -0.0)), false, false, false},
        {"number and matrix both", num(F(0, 10)), vmat({F(1, 2), F(3, 4)}), true, false, true},
        {"number and matrix one", num(F(0, 3)), vmat({F(1, 2), F(3, 4)}), false, false, false},
        {"number and empty matrix", num(F(0, 3)), vmat({}), true, false, true},
        {"empty matrix and number", vmat({}), num(F(0, 3)), false, false, false},
        {"matrix and number", vmat({F(0, 5), F(1, 9)}), num(F(1, 2)), true, false, true},
        {"matrices", vmat({F(0, 5), F(1, 9)}), vmat({F(1, 2), F(3, 4)}), true, false, true},
        {"structs", strct({F(0, 5), I(0, 9)}), strct({F(1, 2), I(3, 4)}), true, false, true},
        {"structs equal", strct({F(0, 5), I(0, 9)}), strct({F(0, 5), I(0, 9)}), true, true, true},
        {"no fields value over bottom", nfValue, nfBottom, true, false, true},
        {"no fields bottom over value", nfBottom, nfValue, false, false, false},
        {"dims wider other", dmat({I(0, 5)}, F(0, 1)), dmat({I(0, 9)}, F(0, 1)), false, false, true},
        {"dims", dmat({I(0, 9)}, F(0, 2)), dmat({I(1, 5)}, F(0, 1)), true, false, true},
        {"dims equal", dmat({I(0, 9)}, F(0, 2)), dmat({I(0, 9)}, F(0, 2)), true, true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.contains, c.a.contains(c.b)) << c.name;
        EXPECT_EQ(c.equals, c.a.equals(c.b)) << c.name;
        EXPECT_EQ(c.valueContains, c.a.valueContains(c.b)) << c.name;
    }
    expectNoReports();

    struct Bad {
        const char* name;
        RangeValue a, b;
        const char* text;
    };
    // Pairs whose shapes do not fit together. Contains must both report the named condition and
    // return false, so that a caller running on after the assertion gets the cautious answer.
    const Bad bad[] = {
        {"number with dim", num(F(0, 1)), dmat({I(1, 1)}, F(0, 1)), "!other->isDimMatrix()"},
        {"dim with number", dmat({I(1, 1)}, F(0, 1)), num(F(0, 1)), "other->isDimMatrix()"},
        {"dims of other rank", dmat({I(1, 1)}, F(0, 1)), dmat({I(1, 1), I(1, 1)}, F(0, 1)),
         "getNumberOfDimensions() == dm->getNumberOfDimensions()"},
        {"number with struct", num(F(0, 1)), strct({F(0, 1)}), "other->isPrim()"},
        {"struct with number", strct({F(0, 1)}), num(F(0, 1)), "other->isStruct()"},
        {"structs of other size", strct({F(0, 1)}), strct({F(0, 1), F(0, 1)}),
         "other->toStruct()->getNumberOfFields() == n"},
        {"matrices of other size", vmat({F(0, 1)}), vmat({F(0, 1), F(0, 1)}),
         "vm->getNumberOfElements() == fNumElements"},
    };
    for (const Bad& c : bad) {
        EXPECT_FALSE(c.a.contains(c.b)) << c.name;
        EXPECT_TRUE(rec.contains(c.text)) << c.name;
        // Without clearing, the report of one pair could satisfy the check of a later one.
        rec.clear();
    }
}

TEST_F(RangeValueTest, Summaries) {
    RangeValue nfBottom = RangeValue::ofRecord(new (pool) RangeValueRecStruct(pool, 0));
    RangeValue nfValue = RangeValue::ofRecord(new (pool) RangeValueRecStruct(pool, false));
    // A structure without fields has no interval of its own, so getRange translates its flag:
    // bottom if set, unknown if not.
    EXPECT_TRUE(nfBottom.getRange().is_bottom());
    EXPECT_TRUE(nfValue.getRange().is_unknown());
    EXPECT_TRUE(num(I(1, 2)).getRange().equals(I(1, 2)));
    EXPECT_TRUE(num(I(1, 2)).isIntegral());
    EXPECT_TRUE(num(Range(3.0)).isSingleton());
    EXPECT_TRUE(num(Range::unknown()).containsNan());
    EXPECT_FALSE(num(F(0, kInf)).isFinite());

    struct Case {
        const char* name;
        RangeValue value;
        Range united;
        double precision;
        const char* text;
    };
    // Uniting takes the hull: [0, 1] and [5, 7] give [0, 7], gap included. Precision adds the
    // element widths instead, 1 + 2 = 3, and one infinite width makes it infinite. For a dim
    // matrix it comes from the dimensions: {0, 4} x {1, 1} gives 4, and the value's width of 100
    // does not count.
    const Case cases[] = {
        {"number", num(F(3, 3)), F(3, 3), 0.0, "[3, 3]"},
        {"empty matrix", vmat({}), Range::bottom(), 0.0, "V: {}"},
        {"matrix", vmat({F(0, 1), F(5, 7)}), F(0, 7), 3.0, "V: {[0]=[0, 1],[1]=[5, 7]}"},
        {"struct", strct({F(0, 10), F(-kInf, 0)}), Range::unknown(), kInf, "S: {#0:[0, 10],#1:[-Inf, 0]}"},
        {"struct no fields", nfValue, Range::unknown(), 0.0, "S: {}"},
        {"dims", dmat({I(0, 4), I(1, 1)}, F(0, 100)), F(0, 100), 4.0, "D: int{0, 4} x int{1, 1} = [0, 100]"},
        {"dims unknown value", dmat({I(1, 1), I(0, 10)}, Range::unknown()), Range::unknown(), 10.0,
         "D: int{1, 1} x int{0, 10} = unknown"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.united.equals(c.value.getUnitedRange()))
            << c.name << ": " << c.value.getUnitedRange().toString();
        EXPECT_EQ(c.precision, c.value.getPrecision()) << c.name;
        EXPECT_EQ(c.text, c.value.toString()) << c.name;
    }

    // A matrix holding a structure has no one interval.
    auto* m = new (pool) RangeValueRecValMatrix(pool, 2);
    m->setElement(0, prim(F(0, 1)));
    auto* s = new (pool) RangeValueRecStruct(pool, 1);
    s->setField(0, prim(F(0, 1)));
    // The structure's only field is [0, 1], the same interval as element 0, yet the union is still
    // unknown: a structure is not looked into.
    m->setElement(1, s);
    EXPECT_TRUE(RangeValue::ofRecord(m).getUnitedRange().is_unknown());
    expectNoReports();

    (void)strct({F(0, 1)}).getRange();
    // With one field the flag no longer speaks for the structure, so getRange reports, as it does
    // for a matrix below even when that holds a single number.
    EXPECT_TRUE(rec.contains("getNumberOfFields() == 0"));
    rec.clear();
    (void)vmat({F(0, 1)}).getRange();
    EXPECT_TRUE(rec.contains("isPrim() && isScalar()"));
    rec.clear();
}

} // namespace
