// Single-subscript helpers: bounds substitution, intersection and emptiness of subscripts.

#include "krav_xform/analysis/indexingitemutils.hpp"

#include "krav_xform/analysis/loopdesc.hpp"
#include "krav_xform/analysis/subscripttriplet.hpp"
#include "voxr/base/assert.hpp"

namespace CG::analysis {

namespace {

bool loopStepIsNotUnit(ForLoopDesc* aLoop) {
    const IndexInfo& st = *aLoop->getSTInfo();
    if (!st.isSimpleConstant())
        return false;
    const IndExprConstVal& c = st.getAddedConstant();
    return !c.equal(IndExprConstVal(1)) && !c.equal(IndExprConstVal(-1));
}

bool hasInvariantOffset(const IndexingItem& aItem, MemPool* aPool) {
    SubscriptTriplet t(aItem, aPool);
    auto offset = [](const IndexInfo& aInfo) { return aInfo.getLoopInvExpr() || !aInfo.getAddedConstant().isZero(); };
    return offset(t.fLB) || offset(t.fUB);
}

bool itemsDifferWithOffsets(const IndexingItem& aI1, const IndexingItem& aI2, MemPool* aPool) {
    if (aI1.equal(aI2))
        return false;
    return (aI1.hasIndVars() && hasInvariantOffset(aI1, aPool)) || (aI2.hasIndVars() && hasInvariantOffset(aI2, aPool));
}

bool intersectionIsImprecise(const IndexingItem& aI1, const IndexingItem& aI2, MemPool* aPool) {
    if (aI1.isInscrutable() || aI2.isInscrutable())
        return true;
    SubscriptTriplet t1(aI1, aPool);
    SubscriptTriplet t2(aI2, aPool);
    if (!t1.fST.equal(t2.fST) || !t1.fST.isSimpleConstant())
        return true;
    const IndExprConstVal& c = t1.fST.getAddedConstant();
    // Two progressions with a stride beyond 1 and different starts share no progression of that stride
    // from a start known here.
    if (t1.fLB.equal(t2.fLB) || c.equal(IndExprConstVal(1)) || c.equal(IndExprConstVal(-1)))
        return itemsDifferWithOffsets(aI1, aI2, aPool);
    return true;
}

} // namespace

void substituteLoopBound(const IndexInfo& aSrcII, IndexInfo& aDstII, int aWhich, ForLoopDesc* aLoop, ToolKit&,
                         const MathModes& aModes) {
    if (!aDstII.equal(aSrcII))
        client_assertion_failed_internal("aDstII.equal(aSrcII)");
    if (aSrcII.isInscrutable())
        client_assertion_failed_internal("!aSrcII.isInscrutable()");
    unsigned level = aLoop->depth();
    if (!aSrcII.hasIndVars())
        client_assertion_failed_internal("aSrcII.hasIndVars()");
    std::int64_t coeff = aSrcII.getCoefficient(level);
    if (coeff == 0)
        client_assertion_failed_internal("coeff != 0");
    IndexInfo c(coeff);
    if (aWhich == LoopBoundStride) {
        aDstII = IndexInfo::mulValue(c, *aLoop->getSTInfo());
        return;
    }
    IndexInfo bound;
    if (aWhich == LoopBoundLower)
        bound = *aLoop->getLBInfo();
    else if (aWhich == LoopBoundLast) {
        const IndexInfo& lb = *aLoop->getLBInfo();
        const IndexInfo& ub = *aLoop->getUBInfo();
        bound = ub;
        if (loopStepIsNotUnit(aLoop)) {
            const IndexInfo& st = *aLoop->getSTInfo();
            if (!st.isSimpleConstant())
                client_assertion_failed_internal("aLoop->getSTInfo()->isSimpleConstant()");
            // The last value the index reaches, which a step beyond 1 may leave short of the bound.
            if (!st.getAddedConstant().lessThanOrEqual(0))
                bound = IndexInfo::subValue(ub, IndexInfo::modValue(IndexInfo::subValue(ub, lb), st, aModes));
            else
                bound = IndexInfo::addValue(
                    ub, IndexInfo::modValue(IndexInfo::subValue(lb, ub), IndexInfo::subValue(IndexInfo(), st), aModes));
        }
    } else {
        client_assertion_failed_internal("0");
        aDstII = IndexInfo::inscrutable();
        return;
    }
    IndexInfo rest(aSrcII);
    rest.zeroCoefficient(level);
    aDstII = IndexInfo::addValue(IndexInfo::mulValue(c, bound), rest);
}

IndexingItem* intersectIndexingItems(IndexingItem* aI1, IndexingItem* aI2, ToolKit& aKit, const MathModes&) {
    MemPool* pool = aKit.pool();
    if (intersectionIsImprecise(*aI1, *aI2, pool))
        return IndexingItem::inscrutableIndexingItem(pool);
    SubscriptTriplet t1(*aI1, pool);
    SubscriptTriplet t2(*aI2, pool);
    bool up = !t1.fST.getAddedConstant().lessThanOrEqual(0);
    // An empty result (lower beyond upper) stays an exact empty progression.
    IndexInfo lower = IndexInfo::minMaxValue(t1.fLB, t2.fLB, up);
    IndexInfo upper = IndexInfo::minMaxValue(t1.fUB, t2.fUB, !up);
    return new (pool)
        IndexingItem(pool, new (pool) IndexInfo(lower), new (pool) IndexInfo(t1.fST), new (pool) IndexInfo(upper));
}

bool isIndexingItemEmpty(IndexingItem* aItem, ToolKit& aKit, const MathModes&) {
    if (aItem->isInscrutable())
        return false;
    SubscriptTriplet t(*aItem, aKit.pool());
    if (!t.fST.isSimpleConstant() || t.fST.getAddedConstant().isZero() || t.fLB.equal(t.fUB))
        return false;
    bool positive = !t.fST.getAddedConstant().lessThanOrEqual(0);
    auto emptyBetween = [positive](const IndExprConstVal& aLo, const IndExprConstVal& aHi) {
        return positive ? aHi.lessThan(aLo) : aLo.lessThan(aHi);
    };
    if (t.fLB.isSimpleConstant() && t.fUB.isSimpleConstant())
        return emptyBetween(t.fLB.getAddedConstant(), t.fUB.getAddedConstant());
    const IndExprConstVal& cl = t.fLB.getAddedConstant();
    const IndExprConstVal& cu = t.fUB.getAddedConstant();
    IndexInfo bl = IndexInfo::subValue(t.fLB, IndexInfo(cl));
    IndexInfo bu = IndexInfo::subValue(t.fUB, IndexInfo(cu));
    return bl.equal(bu) && emptyBetween(cl, cu);
}

} // namespace CG::analysis
