// Subscripts read as ranges, and the normal form with a positive constant stride.
#include <gtest/gtest.h>

#include <string>

#include "krav_xform/analysis/subscripttriplet.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/tools/indexinfo.hpp"

namespace {

using namespace CG;
using namespace CG::analysis;

struct Triplets : ::testing::Test {
    // The pool is declared before the tool kit because members are initialized in declaration
    // order and the kit takes the pool.
    MemPool* pool = mempool_create("triplets");
    ToolKit kit{nullptr, pool};
    MathModes modes;
    ~Triplets() override { mempool_destroy(pool); }

    // Copies a form into the pool, since an IndexingItem takes pointers to its forms.
    IndexInfo* form(const IndexInfo& aValue) { return new (pool) IndexInfo(aValue); }
    // Prints lower bound, stride, upper bound, in that order; the stride stands in the middle.
    static std::string text(const SubscriptTriplet& aT) {
        return aT.fLB.toString() + ":" + aT.fST.toString() + ":" + aT.fUB.toString();
    }
};

// A scalar subscript becomes a range whose bounds are equal and whose stride is 1. That is already
// the normal form, so normalizing changes nothing.
TEST_F(Triplets, ScalarReadsAsOnePoint) {
    IndexingItem item(pool, form(IndexInfo::addValue(IndexInfo::indVar(1), IndexInfo(2))));
    SubscriptTriplet t(item, pool);
    EXPECT_EQ(text(t), "i1 + 2:1:i1 + 2");
    EXPECT_EQ(t.fOne.toString(), "1");
    normalizeTriplet(t, kit, modes);
    EXPECT_EQ(text(t), "i1 + 2:1:i1 + 2");
}

TEST_F(Triplets, NormalizeMakesConstantStridePositive) {
    struct Case {
        IndexInfo lb, st, ub;
        const char* read;
        const char* normal;
    };
    // A negative constant stride is negated and the bounds trade places: 10:-2:1 becomes 1:2:10.
    // The symbolic bound in i2:-1:0 moves the same way, because only the stride has to be
    // constant. A stride of 0 has no positive form and is left alone.
    const Case cases[] = {
        {IndexInfo(10), IndexInfo(-2), IndexInfo(1), "10:-2:1", "1:2:10"},
        {IndexInfo(1), IndexInfo(2), IndexInfo(10), "1:2:10", "1:2:10"},
        {IndexInfo(0), IndexInfo(0), IndexInfo(5), "0:0:5", "0:0:5"},
        {IndexInfo::indVar(2), IndexInfo(-1), IndexInfo(0), "i2:-1:0", "0:1:i2"},
        // A stride whose sign is only known at run time stays as it is.
        {IndexInfo(9), IndexInfo::indVar(1, -1), IndexInfo(0), "9:-i1:0", "9:-i1:0"},
        {IndexInfo(9), IndexInfo::inscrutable(), IndexInfo(0), "9:inscrutable:0", "9:inscrutable:0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.read);
        IndexingItem item(pool, form(c.lb), form(c.st), form(c.ub));
        SubscriptTriplet t(item, pool);
        // Checked before normalizing, so that a wrong reading is not blamed on the normal form.
        EXPECT_EQ(text(t), c.read);
        normalizeTriplet(t, kit, modes);
        EXPECT_EQ(text(t), c.normal);
        // The item the triplet was read from is untouched.
        EXPECT_EQ(item.getVectorIndexInfoST()->toString(), c.st.toString());
    }
}

// An item without a form is still readable: both bounds are inscrutable, but the stride is 1 as
// for any scalar.
TEST_F(Triplets, MissingFormReadsAsInscrutable) {
    IndexingItem item(pool, nullptr);
    SubscriptTriplet t(item, pool);
    EXPECT_TRUE(t.fLB.isInscrutable());
    EXPECT_TRUE(t.fUB.isInscrutable());
    EXPECT_EQ(t.fST.toString(), "1");
}

} // namespace
