// Affine index forms: the arithmetic table (sums, differences, products by constants, min/max, rounded
// division and remainder) and the cases that must become inscrutable instead of a wrapped number.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "voxr/base/mempool.hpp"
#include "voxr/tools/indexinfo.hpp"
#include "voxr/util_prim/poolowned.hpp"

namespace {

using namespace CG;

const IndexInfo I = IndexInfo::indVar(1);
const IndexInfo J = IndexInfo::indVar(2);
IndexInfo c(std::int64_t v) { return IndexInfo(v); }
MathModes modes(RoundingMode aR) {
    MathModes m;
    m.fRounding = aR;
    return m;
}

// One row of the table. fMake is a callable so that the arithmetic runs inside the test and not
// while the table is being initialised. fText also decides the expected isAffine: exactly
// "inscrutable" means false, anything else true.
struct Form {
    const char* fName;
    std::function<IndexInfo()> fMake;
    std::string fText;
    bool fSimple;
    bool fSymbolic;
};

// Floor rounding takes -7 / 2 = -3.5 down to -4, so the remainder is -7 - (-4 * 2) = 1; rounding
// to zero gives -3 and -1. A floor remainder takes the sign of the divisor: 7 by -2 gives 7 - (-4
// * -2) = -1. The maximum of i1 + 2 and i1 is known because they differ by a constant, while i1
// and i2 can't be ordered. INT64_MIN / -1 and 0 - INT64_MIN would both be 2^63, one more than an
// int64 holds. Terms print by level, whatever the operand order, with the constant last.
const Form kForms[] = {
    {"SumOfIndexAndConstant", [] { return IndexInfo::addValue(I, c(1)); }, "i1 + 1", false, false},
    {"DifferenceCancelsTheIndex",
     [] { return IndexInfo::subValue(IndexInfo::addValue(I, c(1)), I); }, "1", true, true},
    {"TwoLevels", [] { return IndexInfo::addValue(IndexInfo::mulValue(c(2), I), IndexInfo::mulValue(J, c(-3))); },
     "2*i1 - 3*i2", false, false},
    {"ProductByZeroIsZero", [] { return IndexInfo::mulValue(I, c(0)); }, "0", true, true},
    {"ProductOfIndicesIsNotAffine", [] { return IndexInfo::mulValue(I, J); }, "inscrutable", false, false},
    {"NegativeConstant", [] { return IndexInfo::subValue(c(0), IndexInfo::addValue(I, c(5))); }, "-i1 - 5", false,
     false},
    {"MinOfConstants", [] { return IndexInfo::minMaxValue(c(3), c(-2), false); }, "-2", true, true},
    {"MaxOfOffsetForms", [] { return IndexInfo::minMaxValue(IndexInfo::addValue(I, c(2)), I, true); }, "i1 + 2",
     false, false},
    {"MinOfUnrelatedFormsIsUnknown", [] { return IndexInfo::minMaxValue(I, J, false); }, "inscrutable", false,
     false},
    {"FloorDivNegative", [] { return IndexInfo::divValue(c(-7), c(2), modes(RoundFloor)); }, "-4", true, true},
    {"FloorModNegative", [] { return IndexInfo::modValue(c(-7), c(2), modes(RoundFloor)); }, "1", true, true},
    {"FloorModNegativeDivisor", [] { return IndexInfo::modValue(c(7), c(-2), modes(RoundFloor)); }, "-1", true,
     true},
    {"ZeroDivNegative", [] { return IndexInfo::divValue(c(-7), c(2), modes(RoundZero)); }, "-3", true, true},
    {"ZeroModNegative", [] { return IndexInfo::modValue(c(-7), c(2), modes(RoundZero)); }, "-1", true, true},
    {"CeilDiv", [] { return IndexInfo::divValue(c(7), c(2), modes(RoundCeiling)); }, "4", true, true},
    {"DivByZero", [] { return IndexInfo::divValue(c(7), c(0), modes(RoundFloor)); }, "inscrutable", false, false},
    {"DivOfIndex", [] { return IndexInfo::divValue(I, c(2), modes(RoundFloor)); }, "inscrutable", false, false},
    {"DivMinByMinusOne", [] { return IndexInfo::divValue(c(INT64_MIN), c(-1), modes(RoundFloor)); },
     "inscrutable", false, false},
    {"NearestDivIsNotModelled", [] { return IndexInfo::divValue(c(7), c(2), modes(RoundNearest)); },
     "inscrutable", false, false},
    {"ConstantOverflow", [] { return IndexInfo::addValue(c(INT64_MAX), c(1)); }, "inscrutable", false, false},
    {"CoefficientOverflow", [] { return IndexInfo::mulValue(IndexInfo::indVar(1, INT64_MAX), c(2)); },
     "inscrutable", false, false},
    {"NegatingTheMinimum", [] { return IndexInfo::subValue(c(0), c(INT64_MIN)); }, "inscrutable", false, false},
    {"InscrutableAbsorbs", [] { return IndexInfo::addValue(IndexInfo::inscrutable(), c(1)); }, "inscrutable",
     false, false},
    {"DeepLevel", [] { return IndexInfo::addValue(IndexInfo::indVar(7, 4), I); }, "i1 + 4*i7", false, false},
};

class IndexForms : public ::testing::TestWithParam<Form> {};

TEST_P(IndexForms, TextAndKind) {
    const Form& f = GetParam();
    IndexInfo ii = f.fMake();
    EXPECT_EQ(ii.toString(), f.fText);
    EXPECT_EQ(ii.isSimpleConstant(), f.fSimple);
    EXPECT_EQ(ii.isSymbolicConstant(), f.fSymbolic);
    EXPECT_EQ(ii.isAffine(), f.fText != "inscrutable");
}

// The names become part of the test names, so each fName must be unique and made of letters and
// digits only.
INSTANTIATE_TEST_SUITE_P(Table, IndexForms, ::testing::ValuesIn(kForms),
                         [](const auto& aInfo) { return std::string(aInfo.param.fName); });

TEST(IndexInfo, ConstantValuesCompareOnlyWhenRepresentable) {
    IndExprConstVal one(1);
    IndExprConstVal bad = IndExprConstVal::add(IndExprConstVal(INT64_MAX), one);
    EXPECT_FALSE(bad.isRepresentable());
    // Both directions answer false, so a false lessThan doesn't imply greater or equal unless both
    // values are representable.
    EXPECT_FALSE(bad.lessThan(one));
    EXPECT_FALSE(one.lessThan(bad));
    EXPECT_FALSE(bad.lessThanOrEqual(INT64_MAX));
    EXPECT_FALSE(bad.isZero());
    EXPECT_TRUE(IndExprConstVal(0).isZero());
    EXPECT_TRUE(one.lessThanOrEqual(1));
    // A form given an unrepresentable constant is no number at all.
    EXPECT_TRUE(IndexInfo(bad).isInscrutable());
}

TEST(IndexInfo, EqualityAndCoefficients) {
    IndexInfo a = IndexInfo::addValue(IndexInfo::mulValue(I, c(2)), c(3));
    // Reaches 2*i1 + 3 by another route, 3 + (i1 + i1), so equality must depend on the collected
    // coefficients and not on how the form was built.
    IndexInfo b = IndexInfo::addValue(c(3), IndexInfo::addValue(I, I));
    EXPECT_TRUE(a.equal(b));
    EXPECT_EQ(a.getCoefficient(1), 2);
    EXPECT_EQ(a.getCoefficient(2), 0);
    EXPECT_EQ(a.numCoefficients(), 1u);
    // Zeroing removes the term instead of keeping one with coefficient 0: the count drops to 0 and
    // the plain constant 3 is left.
    a.zeroCoefficient(1);
    EXPECT_TRUE(a.isSimpleConstant());
    EXPECT_EQ(a.numCoefficients(), 0u);
    // Two unknown values can't be shown to be the same, so inscrutable equals nothing, not even
    // another inscrutable.
    EXPECT_FALSE(IndexInfo::inscrutable().equal(IndexInfo::inscrutable()));
    // Copies of a deep form are independent.
    IndexInfo deep = IndexInfo::indVar(9, 5);
    IndexInfo copy(deep);
    deep.setCoefficient(9, 1);
    EXPECT_EQ(copy.getCoefficient(9), 5);
}

TEST(IndexInfo, PoolResultsAndItems) {
    MemPool* pool = mempool_create("indexinfo");
    {
        // This block must close before the live count at the end, since the pointers and arrays in
        // it give their blocks back only when destroyed.
        ToolKit kit(nullptr, pool);
        MathModes m;
        PoolOwnedPtr<IndexInfo> d;
        // The result comes from the pool and belongs to the caller; the owning pointer returns it
        // when the block ends.
        d.reset(IndexInfo::sub(c(10), c(1), kit, m));
        EXPECT_EQ(d->toString(), "9");
        PoolOwnedPtr<IndexInfo> q;
        q.reset(IndexInfo::uminus(I, kit, m));
        EXPECT_EQ(q->toString(), "-i1");

        IndexingItemArray arr(pool);
        // The array takes over the items handed to it: nothing here deletes them, yet the pool
        // must end with no live blocks.
        arr.addScalar(new (pool) IndexInfo(I));
        // The three forms keep their order in the text, [1 : 2 : i2 + 4]. Only the last one uses
        // an index, which is enough for hasIndVars.
        arr.add(new (pool) IndexingItem(pool, new (pool) IndexInfo(1), new (pool) IndexInfo(2),
                                        new (pool) IndexInfo(IndexInfo::addValue(J, c(4)))));
        arr.add(IndexingItem::inscrutableIndexingItem(pool));
        ASSERT_EQ(arr.size(), 3);
        EXPECT_EQ(arr.get(0)->toString(), "i1");
        EXPECT_TRUE(arr.get(0)->refersToLoopIndVarAtLevel(1));
        EXPECT_FALSE(arr.get(0)->refersToLoopIndVarAtLevel(2));
        EXPECT_EQ(arr.get(1)->toString(), "[1 : 2 : i2 + 4]");
        EXPECT_TRUE(arr.get(1)->hasIndVars());
        EXPECT_TRUE(arr.get(2)->isInscrutable());
        // An inscrutable item is unequal even to itself, so equal can't serve as an identity test.
        EXPECT_FALSE(arr.get(2)->equal(*arr.get(2)));
        IndexingItem* copy = arr.get(1)->clone(pool);
        EXPECT_TRUE(copy->equal(*arr.get(1)));
        // A clone belongs to whoever asked for it and is not part of the array, so it has to be
        // freed by hand.
        poolDelete(copy);
        // Index 3 is one past the last of three items and yields null instead of failing.
        EXPECT_EQ(arr.get(3), nullptr);
    }
    {
        // An item put again for a node replaces the one held, which goes back to the pool.
        IndexingItemMap map(pool);
        int nodes[2] = {0, 0};
        // Only the addresses serve as keys. No node lives there, so nothing may look inside these
        // pointers.
        const Node* key = reinterpret_cast<const Node*>(&nodes[0]);
        const Node* other = reinterpret_cast<const Node*>(&nodes[1]);
        map.put(key, IndexingItem::inscrutableIndexingItem(pool));
        map.put(key, new (pool) IndexingItem(pool, new (pool) IndexInfo(3)));
        map.copyMapping(key, other);
        // The mapping copied is the one from the second put, the constant 3, not the inscrutable
        // item it replaced.
        EXPECT_EQ(map.get(other)->toString(), "3");
        IndexingItemArray slots(pool, 2);
        slots.addScalar(1, IndexInfo(4));
        // Writing at index 3 stretches the size to 4. Slots that were not written stay null, so
        // code walking such an array must expect gaps, as the copy below does.
        slots.addVector(3, IndexInfo(1), IndexInfo(1), IndexInfo(5));
        ASSERT_EQ(slots.size(), 4);
        EXPECT_EQ(slots.get(0), nullptr);
        IndexingItemArray copy(slots, pool);
        EXPECT_EQ(copy.get(1)->toString(), "4");
        EXPECT_EQ(copy.get(3)->toString(), "[1 : 1 : 5]");
        slots.addScalar(1, IndexInfo(6)); // the item it replaces is freed
        EXPECT_EQ(slots.get(1)->toString(), "6");
    }
    // Everything made above went back to the pool.
    EXPECT_EQ(mempool_live_blocks(pool), 0u);
    mempool_destroy(pool);
}

// The MIV count: each subscript adds one to every level its index uses, once however many of a
// vector's bounds use it; constant and inscrutable subscripts count nothing.
TEST(IndexInfo, MivLevelCountsOneASubscript) {
    MemPool* pool = mempool_create("indexinfo");
    {
        IndexingItemArray arr(pool);
        arr.addScalar(new (pool) IndexInfo(IndexInfo::addValue(I, J)));
        arr.add(new (pool) IndexingItem(pool, new (pool) IndexInfo(I), new (pool) IndexInfo(1),
                                        new (pool) IndexInfo(IndexInfo::addValue(I, c(4)))));
        arr.addScalar(new (pool) IndexInfo(c(7)));
        arr.add(IndexingItem::inscrutableIndexingItem(pool));
        arr.addScalar(new (pool) IndexInfo(IndexInfo::indVar(3, 2)));
        IdMap<int, int> miv(pool);
        miv.put(3, 4); // counts already there are added to
        for (int k = 0; k < arr.size(); ++k)
            arr.get(k)->updateMivLevelMap(miv, pool);
        // Level 1 is used by i1 + i2 and by the vector, whose start and end both use it but count
        // once: 2. Level 2 is used by the first subscript only: 1. Level 3 starts at 4 and gains
        // one from 2*i3, whatever its coefficient: 5.
        EXPECT_EQ(miv.size(), 3);
        EXPECT_EQ(miv.get(1), 2);
        EXPECT_EQ(miv.get(2), 1);
        EXPECT_EQ(miv.get(3), 5);
    }
    EXPECT_EQ(mempool_live_blocks(pool), 0u);
    mempool_destroy(pool);
}

} // namespace
