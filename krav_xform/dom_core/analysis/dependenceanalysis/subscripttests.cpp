// Subscript tests of one position of a pair of references: ZIV, the SIV family (strong, weak-zero,
// weak-crossing, a level the two do not share) and MIV, which only marks. A test either proves the
// references independent or writes the direction entries of the levels it involves. Conclusions come
// only from simple constants: a symbolic or unrepresentable form never proves anything.

#include "krav_xform/analysis/indexingitemutils.hpp"
#include "krav_xform/analysis/subscripttriplet.hpp"
#include "krav_xform/dom_core/analysis/dependenceanalysis/dependenceanalyzerimpl.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/util_prim/poolowned.hpp"

namespace CG::analysis {

namespace {
constexpr const char* kFile = "dom_core/analysis/dependenceanalysis/subscripttests";

bool isConstBelowZero(const IndexInfo& aInfo) {
    return aInfo.isSimpleConstant() && aInfo.getAddedConstant().lessThan(0);
}
bool isConstZero(const IndexInfo& aInfo) { return aInfo.isSimpleConstant() && aInfo.getAddedConstant().isZero(); }
bool isConstOne(const IndexInfo& aInfo) {
    return aInfo.isSimpleConstant() && aInfo.getAddedConstant().equal(IndExprConstVal(1));
}

// The common counted loop at aLevel with a constant non-zero step and both bounds; null (after a
// report) otherwise.
ForLoopDesc* constantStepLoop(PairInfo& aPair, unsigned aLevel) {
    ForLoopDesc* loop = aPair.getForLoopAtLevel(aLevel, BothAccesses);
    if (!loop) {
        client_assertion_failed(kFile, 40, "loop");
        return nullptr;
    }
    IndexInfo* iST = loop->getSTInfo();
    if (!(iST && iST->isSimpleConstant())) {
        client_assertion_failed(kFile, 45, "iST && iST->isSimpleConstant()");
        return nullptr;
    }
    if (iST->getAddedConstant().isZero()) {
        client_assertion_failed(kFile, 49, "! stcon.isZero()");
        return nullptr;
    }
    if (!(loop->getLBInfo() && loop->getUBInfo())) {
        client_assertion_failed(kFile, 53, "iLB && iUB");
        return nullptr;
    }
    return loop;
}

// Whether the common loop at aLevel steps by a number. A step known only at run time is an input
// like any other: the level then allows any order, it is no broken condition.
bool hasConstantStep(PairInfo& aPair, unsigned aLevel) {
    IndexInfo* iST = aPair.stepAtLevel(aLevel);
    return iST && iST->isSimpleConstant();
}

// A non-unit step admits only index values a whole number of steps away from the first one.
bool isIterationValue(PairInfo& aPair, const IndexInfo& aX, unsigned aLevel) {
    ForLoopDesc* loop = constantStepLoop(aPair, aLevel);
    if (!loop)
        return true;
    return isDivisible(IndexInfo::subValue(aX, *loop->getLBInfo()), *loop->getSTInfo(), aPair.mathModes());
}
} // namespace

bool isDivisible(const IndexInfo& aA, const IndexInfo& aB, const MathModes& aModes) {
    if (isConstOne(aB))
        return true;
    if (isConstZero(aA))
        return true;
    MathModes modes = aModes;
    IndexInfo q = IndexInfo::divValue(aA, aB, modes);
    if (isConstZero(q))
        return false; // with floor rounding aA lies strictly between 0 and aB
    IndexInfo r = IndexInfo::modValue(aA, aB, modes);
    if (!r.isSimpleConstant())
        return true;
    return r.getAddedConstant().isZero();
}

IndexInfo loopSpan(PairInfo& aPair, unsigned aLevel) {
    ForLoopDesc* loop = constantStepLoop(aPair, aLevel);
    if (!loop)
        return IndexInfo::inscrutable();
    if (loop->getSTInfo()->getAddedConstant().lessThan(0))
        return IndexInfo::subValue(*loop->getLBInfo(), *loop->getUBInfo());
    return IndexInfo::subValue(*loop->getUBInfo(), *loop->getLBInfo());
}

bool isInLoopRange(PairInfo& aPair, const IndexInfo& aX, unsigned aLevel, bool& aAtLB, bool& aAtUB) {
    ForLoopDesc* loop = constantStepLoop(aPair, aLevel);
    if (!loop)
        return true;
    const bool down = loop->getSTInfo()->getAddedConstant().lessThan(0);
    const IndexInfo& lo = down ? *loop->getUBInfo() : *loop->getLBInfo();
    const IndexInfo& hi = down ? *loop->getLBInfo() : *loop->getUBInfo();
    if (isConstBelowZero(IndexInfo::subValue(aX, lo)))
        return false;
    if (isConstBelowZero(IndexInfo::subValue(hi, aX)))
        return false;
    if (isConstZero(IndexInfo::subValue(aX, *loop->getLBInfo())))
        aAtLB = true;
    if (isConstZero(IndexInfo::subValue(aX, *loop->getUBInfo())))
        aAtUB = true;
    return true;
}

void setDirectionsFromDistance(PairInfo& aPair, unsigned aLevel, const IndexInfo& aDistance) {
    IndexInfo* iST = aPair.stepAtLevel(aLevel);
    if (!iST) {
        client_assertion_failed(kFile, 120, "iST");
        aPair.markLevel(aLevel);
        return;
    }
    if (!aDistance.isSimpleConstant() || !iST->isSimpleConstant()) {
        aPair.setDirections(aLevel, DIR_ALL, DIR_ALL);
        return;
    }
    // Earlier means earlier in execution: on a loop that counts down the larger index comes first.
    IndExprConstVal d = aDistance.getAddedConstant();
    if (iST->getAddedConstant().lessThan(0))
        d = IndExprConstVal::neg(d);
    if (!d.isRepresentable())
        aPair.setDirections(aLevel, DIR_ALL, DIR_ALL);
    else if (d.isZero())
        aPair.setDirections(aLevel, DIR_EQ, DIR_EQ);
    else if (d.lessThan(0))
        aPair.setDirections(aLevel, DIR_GT, DIR_LT);
    else
        aPair.setDirections(aLevel, DIR_LT, DIR_GT);
}

bool zivTest(DependenceAnalyzerImpl& aDA, PairInfo& aPair, int aPos) {
    IndexingItem* item1 = aPair.item1(aPos);
    IndexingItem* item2 = aPair.item2(aPos);
    if (!item1 || !item2)
        return false;
    SubscriptTriplet t1(*item1, aPair.pool());
    SubscriptTriplet t2(*item2, aPair.pool());
    normalizeTriplet(t1, aDA.toolKit(), aPair.mathModes());
    normalizeTriplet(t2, aDA.toolKit(), aPair.mathModes());
    // Only the hull of each range counts: interleaved progressions are not told apart.
    IndexInfo lo = IndexInfo::minMaxValue(t1.fLB, t2.fLB, true);
    IndexInfo hi = IndexInfo::minMaxValue(t1.fUB, t2.fUB, false);
    return isConstBelowZero(IndexInfo::subValue(hi, lo));
}

bool sivTest(DependenceAnalyzerImpl& aDA, PairInfo& aPair, int aPos) {
    IndexingItem* item1 = aPair.item1(aPos);
    IndexingItem* item2 = aPair.item2(aPos);
    const unsigned level = aPair.firstLevelOfPosition(aPos);
    if (!level) {
        aPair.markAllLevels();
        return false;
    }
    // A range that moves with the loop is not compared element by element.
    if ((item1 && item1->type() == VectorIndexingItem && item1->refersToLoopIndVarAtLevel(level)) ||
        (item2 && item2->type() == VectorIndexingItem && item2->refersToLoopIndVarAtLevel(level))) {
        aPair.markLevel(level);
        return false;
    }
    if (!((!item1 || !item1->isInscrutable()) && (!item2 || !item2->isInscrutable()))) {
        client_assertion_failed(kFile, 170, "(!item1 || !item1->isInscrutable()) && (!item2 || !item2->isInscrutable())");
        aPair.markAllLevels();
        return false;
    }
    const IndexInfo* ii1 = item1 ? item1->getScalarIndexInfo() : nullptr;
    const IndexInfo* ii2 = item2 ? item2->getScalarIndexInfo() : nullptr;
    if (level > aPair.depth() && (!aDA.loopFusionLevel() || level != aDA.loopFusionLevel()))
        return nonCommonLevelSivTest(aDA, aPair, level, ii1, ii2);
    IndexInfo* iST = aPair.stepAtLevel(level);
    if (!iST) {
        client_assertion_failed(kFile, 180, "iST");
        aPair.markLevel(level);
        return false;
    }
    if (isConstZero(*iST))
        return true; // the loop never moves on from its first index value
    const bool has1 = ii1 && ii1->getCoefficient(level) != 0;
    const bool has2 = ii2 && ii2->getCoefficient(level) != 0;
    if (!(has1 || has2)) {
        client_assertion_failed(kFile, 189, "ii1HasIndVar || ii2HasIndVar");
        aPair.markLevel(level);
        return false;
    }
    if (!((!ii1 || ii1->isAffine()) && (!ii2 || ii2->isAffine()))) {
        client_assertion_failed(kFile, 194, "(!ii1 || ii1->isAffine()) && (!ii2 || ii2->isAffine())");
        aPair.markLevel(level);
        return false;
    }
    if (ii1 && ii2 && has1 && has2) {
        const std::int64_t c1 = ii1->getCoefficient(level);
        const std::int64_t c2 = ii2->getCoefficient(level);
        if (c1 == c2)
            return strongSivTest(aDA, aPair, level, ii1, ii2);
        if (IndExprConstVal(c1).equal(IndExprConstVal::neg(IndExprConstVal(c2))))
            return weakCrossingSivTest(aDA, aPair, level, ii1, ii2);
        aPair.markLevel(level);
        return false;
    }
    return weakZeroSivTest(aDA, aPair, level, ii1, ii2);
}

bool strongSivTest(DependenceAnalyzerImpl&, PairInfo& aPair, unsigned aLevel, const IndexInfo* aII1,
                   const IndexInfo* aII2) {
    const std::int64_t coeff = aII1 ? aII1->getCoefficient(aLevel) : 0;
    if (!coeff || !aII2) {
        client_assertion_failed(kFile, 215, "coeff");
        aPair.markLevel(aLevel);
        return false;
    }
    if (coeff != aII2->getCoefficient(aLevel)) {
        client_assertion_failed(kFile, 220, "coeff == aII2->getCoefficient(aLevel)");
        aPair.markLevel(aLevel);
        return false;
    }
    IndexInfo* iST = aPair.stepAtLevel(aLevel);
    if (!iST) {
        client_assertion_failed(kFile, 226, "iST");
        aPair.markLevel(aLevel);
        return false;
    }
    IndexInfo del = IndexInfo::subValue(*aII1, *aII2);
    if (del.hasIndVars()) {
        client_assertion_failed(kFile, 232, "!del.hasIndVars()");
        aPair.markLevel(aLevel);
        return false;
    }
    const IndexInfo c(coeff);
    if (!iST->isSimpleConstant()) {
        setDirectionsFromDistance(aPair, aLevel, IndexInfo());
        return false;
    }
    if (!isDivisible(del, IndexInfo::mulValue(*iST, c), aPair.mathModes()))
        return true;
    // The second reference's index value minus the first's, for the same element.
    const IndexInfo x = IndexInfo::divValue(del, c, aPair.mathModes());
    const IndexInfo s = loopSpan(aPair, aLevel);
    if (isConstBelowZero(IndexInfo::subValue(s, x)) || isConstBelowZero(IndexInfo::addValue(s, x)))
        return true; // further apart than the loop runs
    setDirectionsFromDistance(aPair, aLevel, x);
    return false;
}

bool weakZeroSivTest(DependenceAnalyzerImpl&, PairInfo& aPair, unsigned aLevel, const IndexInfo* aII1,
                     const IndexInfo* aII2) {
    if (!aII1 || !aII2) {
        aPair.setDirections(aLevel, DIR_ALL, DIR_ALL);
        return false;
    }
    const std::int64_t coeff1 = aII1->getCoefficient(aLevel);
    const std::int64_t coeff2 = aII2->getCoefficient(aLevel);
    if (!((!coeff1 && coeff2) || (coeff1 && !coeff2))) {
        client_assertion_failed(kFile, 262, "(!coeff1 && coeff2) || (coeff1 && !coeff2)");
        aPair.markLevel(aLevel);
        return false;
    }
    const bool firstVaries = coeff1 != 0;
    IndexInfo v(firstVaries ? *aII1 : *aII2);
    IndexInfo w(firstVaries ? *aII2 : *aII1);
    v.zeroCoefficient(aLevel);
    w.zeroCoefficient(aLevel);
    IndexInfo del = IndexInfo::subValue(w, v);
    if (del.hasIndVars()) {
        client_assertion_failed(kFile, 273, "!del.hasIndVars()");
        aPair.markLevel(aLevel);
        return false;
    }
    if (!hasConstantStep(aPair, aLevel)) {
        aPair.markLevel(aLevel);
        return false;
    }
    const IndexInfo c(firstVaries ? coeff1 : coeff2);
    // The meeting value must be a whole index value, and one the loop reaches from its first value.
    if (!isDivisible(del, c, aPair.mathModes()))
        return true;
    const IndexInfo x = IndexInfo::divValue(del, c, aPair.mathModes());
    if (!isIterationValue(aPair, x, aLevel))
        return true;
    bool atLB = false, atUB = false;
    if (!isInLoopRange(aPair, x, aLevel, atLB, atUB))
        return true;
    // At the first iteration every other instance of the fixed reference comes later, at the last one
    // every other instance comes earlier; the "=" part stays forward.
    if (atLB)
        aPair.setDirections(aLevel, firstVaries ? DIR_LE : DIR_EQ, firstVaries ? DIR_GT : DIR_LT);
    else if (atUB)
        aPair.setDirections(aLevel, firstVaries ? DIR_EQ : DIR_LE, firstVaries ? DIR_LT : DIR_GT);
    else
        aPair.setDirections(aLevel, DIR_LE, DIR_LT);
    return false;
}

bool weakCrossingSivTest(DependenceAnalyzerImpl&, PairInfo& aPair, unsigned aLevel, const IndexInfo* aII1,
                         const IndexInfo* aII2) {
    const std::int64_t coeff1 = aII1 ? aII1->getCoefficient(aLevel) : 0;
    const std::int64_t coeff2 = aII2 ? aII2->getCoefficient(aLevel) : 0;
    if (!(coeff1 && coeff2 && IndExprConstVal(coeff1).equal(IndExprConstVal::neg(IndExprConstVal(coeff2))))) {
        client_assertion_failed(kFile, 306, "coeff1 && coeff2 && coeff1 == -coeff2");
        aPair.markLevel(aLevel);
        return false;
    }
    IndexInfo z1(*aII1);
    IndexInfo z2(*aII2);
    z1.zeroCoefficient(aLevel);
    z2.zeroCoefficient(aLevel);
    IndexInfo del = IndexInfo::subValue(z2, z1);
    if (del.hasIndVars()) {
        client_assertion_failed(kFile, 316, "!del.hasIndVars()");
        aPair.markLevel(aLevel);
        return false;
    }
    ForLoopDesc* loop = hasConstantStep(aPair, aLevel) ? constantStepLoop(aPair, aLevel) : nullptr;
    if (!loop) {
        aPair.markLevel(aLevel);
        return false;
    }
    const IndexInfo c(coeff1);
    const IndexInfo two(2);
    // c*i1 + e1 = -c*i2 + e2 gives i1 + i2 = del / c; both are first value plus whole steps, so their
    // sum is twice the first value plus whole steps.
    if (!isDivisible(del, c, aPair.mathModes()))
        return true;
    const IndexInfo sum = IndexInfo::divValue(del, c, aPair.mathModes());
    const IndexInfo twiceFirst = IndexInfo::mulValue(two, *loop->getLBInfo());
    if (!isDivisible(IndexInfo::subValue(sum, twiceFirst), *loop->getSTInfo(), aPair.mathModes()))
        return true;
    const bool integral = isDivisible(del, IndexInfo::mulValue(two, c), aPair.mathModes());
    const IndexInfo x = IndexInfo::divValue(del, IndexInfo::mulValue(two, c), aPair.mathModes());
    bool atLB = false, atUB = false;
    if (!isInLoopRange(aPair, x, aLevel, atLB, atUB) &&
        !isInLoopRange(aPair, IndexInfo::subValue(IndexInfo(), x), aLevel, atLB, atUB))
        return true;
    // Crossing at the first or the last index value: the two meet only in that one iteration.
    if ((atLB || atUB) && integral)
        aPair.setDirections(aLevel, DIR_EQ, DIR_GT);
    else
        aPair.setDirections(aLevel, DIR_ALL, DIR_ALL);
    return false;
}

bool nonCommonLevelSivTest(DependenceAnalyzerImpl& aDA, PairInfo& aPair, unsigned aLevel, const IndexInfo* aII1,
                           const IndexInfo* aII2) {
    // A reference in no loop at all is asked about beside one in a loop: its subscript is fixed.
    ForLoopDesc* loop1 = aPair.inLoop(FirstAccess) ? aPair.getForLoopAtLevel(aLevel, FirstAccess) : nullptr;
    ForLoopDesc* loop2 = aPair.inLoop(SecondAccess) ? aPair.getForLoopAtLevel(aLevel, SecondAccess) : nullptr;
    unsigned markLevel = aLevel;
    if (!aDA.loopFusionLevel())
        markLevel = aLevel < aPair.depth() ? aLevel : aPair.depth(); // the innermost common loop
    auto mark = [&] {
        if (markLevel)
            aPair.markLevel(markLevel);
        return false;
    };
    if (!aII1 || !aII2 || (!loop1 && aII1->getCoefficient(aLevel)) || (!loop2 && aII2->getCoefficient(aLevel)))
        return mark();
    MemPool* pool = aPair.pool();
    ToolKit& kit = aDA.toolKit();
    // The range each subscript covers over its own loop at the level.
    auto rangeOver = [&](const IndexInfo& aII, ForLoopDesc* aLoop) -> IndexingItem* {
        // A subscript fixed over the loop covers its one value, read with stride 1 as triplets are.
        if (aII.getCoefficient(aLevel) == 0)
            return new (pool) IndexingItem(pool, new (pool) IndexInfo(aII), new (pool) IndexInfo(1),
                                           new (pool) IndexInfo(aII));
        if (aLoop->depth() != aLevel || !aLoop->getLBInfo() || !aLoop->getSTInfo() || !aLoop->getUBInfo())
            return nullptr;
        IndexInfo* bound[3];
        for (int which = 0; which < 3; ++which) {
            bound[which] = new (pool) IndexInfo(aII);
            substituteLoopBound(aII, *bound[which], which, aLoop, kit, aPair.mathModes());
        }
        return new (pool) IndexingItem(pool, bound[0], bound[1], bound[2]);
    };
    PoolOwnedPtr<IndexingItem> range1;
    PoolOwnedPtr<IndexingItem> range2;
    range1.reset(rangeOver(*aII1, loop1));
    range2.reset(rangeOver(*aII2, loop2));
    if (!range1 || !range2)
        return mark();
    PoolOwnedPtr<IndexingItem> r;
    r.reset(intersectIndexingItems(range1.get(), range2.get(), kit, aPair.mathModes()));
    if (r && isIndexingItemEmpty(r.get(), kit, aPair.mathModes()))
        return true;
    return mark();
}

bool mivTest(DependenceAnalyzerImpl&, PairInfo& aPair, int aPos) {
    SubscriptRefMap::PositionSet* levels = aPair.subsRefMap().levelsOfPosition(static_cast<unsigned>(aPos));
    if (!levels) {
        client_assertion_failed(kFile, 400, "levels");
        aPair.markAllLevels();
        return false;
    }
    // Several index variables in one subscript are not analysed further.
    for (int level : levels->elements())
        if (level > 0 && static_cast<unsigned>(level) <= aPair.depth())
            aPair.markLevel(static_cast<unsigned>(level));
    return false;
}

} // namespace CG::analysis
