// The dependence analyzer: one query record per pair of references, the walk over their subscript
// positions and the records handed out.

#include "krav_xform/analysis/dependenceanalyzer.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "krav_xform/dom_core/analysis/dependenceanalysis/dependenceanalyzerimpl.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/stringbuffer.hpp"
#include "voxr/cfg/node.hpp"

namespace CG::analysis {

namespace {
constexpr const char* kFile = "dom_core/analysis/dependenceanalysis/dependenceanalyzer";

using DIList = LinkedList<DependenceInfo*, DummyComparatorDIList>;

// The distinct loop levels of one position; nests are shallow, so a short array does.
class LevelSet {
  public:
    // False for a form that is not affine.
    bool addInfo(const IndexInfo* aInfo) {
        // A missing form adds no level and is no failure here; addItem() checks separately for the
        // forms it cannot do without.
        if (!aInfo)
            return true;
        if (!aInfo->isAffine())
            return false;
        // Coefficients are numbered from 1, by loop level. A zero coefficient does not count: 2*i
        // + 0*j + 3, with i at level 1 and j at level 2, adds level 1 only.
        for (unsigned k = 1; k <= aInfo->numCoefficients(); ++k)
            if (aInfo->getCoefficient(k) != 0)
                add(k);
        return true;
    }
    bool addItem(const IndexingItem* aItem) {
        // An absent item adds nothing, so a pair with one empty side is classified by the other
        // side alone.
        if (!aItem)
            return true;
        if (aItem->type() == VectorIndexingItem) {
            // A stride that moves with a loop index is not a range this analysis reads.
            LevelSet stride;
            // Collected in a set of its own, so that the stride's levels never mix with those of
            // the bounds. A range needs all three forms present, and addInfo() accepts null, hence
            // the extra pointer tests.
            if (!stride.addInfo(aItem->getVectorIndexInfoST()) || !aItem->getVectorIndexInfoST() || stride.size() != 0)
                return false;
            return addInfo(aItem->getVectorIndexInfoLB()) && aItem->getVectorIndexInfoLB() &&
                   addInfo(aItem->getVectorIndexInfoUB()) && aItem->getVectorIndexInfoUB();
        }
        return aItem->getScalarIndexInfo() && addInfo(aItem->getScalarIndexInfo());
    }
    unsigned size() const { return fCount; }

  private:
    void add(unsigned aLevel) {
        // The second bound is needed because fCount may run past the array once more than kMax
        // levels have been added.
        for (unsigned i = 0; i < fCount && i < kMax; ++i)
            if (fLevels[i] == aLevel)
                return;
        if (fCount < kMax)
            fLevels[fCount] = aLevel;
        // Past kMax only "two or more" matters.
        ++fCount;
    }
    static constexpr unsigned kMax = 8;
    unsigned fLevels[kMax] = {};
    unsigned fCount = 0;
};

// A failed item may have left some of its levels in the set, so aOk has to be tested before the
// count means anything.
SubscriptCategory categoryOf(bool aOk, const LevelSet& aLevels) {
    if (!aOk)
        return SUBS_UNK;
    return aLevels.size() == 0 ? SUBS_ZIV : aLevels.size() == 1 ? SUBS_SIV : SUBS_MIV;
}

// The source is the access taken to run first: write then read is DEP_TRUE, read then write is
// DEP_ANTI.
DependenceType typeOf(bool aSourceWrites, bool aSinkWrites) {
    if (aSourceWrites)
        return aSinkWrites ? DEP_OUTPUT : DEP_TRUE;
    return aSinkWrites ? DEP_ANTI : DEP_INPUT;
}
} // namespace

const char* subscriptCategoryText(SubscriptCategory aCategory) {
    switch (aCategory) {
    case SUBS_UNK:
        return "UNK";
    case SUBS_ZIV:
        return "ZIV";
    case SUBS_SIV:
        return "SIV";
    case SUBS_MIV:
        return "MIV";
    }
    return "<illegal>";
}

// Both items feed one set, so the category belongs to the pair and not to either side. Subscripts
// i+1 and i share one level and give SUBS_SIV; i and j are each SUBS_SIV alone, but together they
// hold two levels and give SUBS_MIV.
SubscriptCategory classifySubscriptPair(const IndexingItem* aItem1, const IndexingItem* aItem2) {
    LevelSet levels;
    bool ok = levels.addItem(aItem1) && levels.addItem(aItem2);
    return categoryOf(ok, levels);
}

SubscriptCategory classifySubscript(const IndexingItem* aItem) {
    LevelSet levels;
    bool ok = levels.addItem(aItem);
    return categoryOf(ok, levels);
}

// ---------------------------------------------------------------- analyzer

DependenceAnalyzer::DependenceAnalyzer(LoopAnalyzer& aLoopAnalyzer) {
    // The implementation lives in the loop analyzer's pool and keeps a pointer to the analyzer, so
    // the loop analyzer must outlive this object.
    fImpl.reset(new (aLoopAnalyzer.getPool()) DependenceAnalyzerImpl(&aLoopAnalyzer));
}

DependenceAnalyzer::~DependenceAnalyzer() = default;

// Zero means no fusion is being considered. The level is copied into each pair record when that is
// built, so a change affects later queries only.
void DependenceAnalyzer::setTargetLevelToFuse(unsigned aLevel) { fImpl->setLoopFusionLevel(aLevel); }

// A null result means the two accesses are independent; otherwise the list holds at least one
// record. Callers must test for null before walking it.
DIList* DependenceAnalyzer::getDependenceList(AccessDesc& aAccess1, AccessDesc& aAccess2) {
    return fImpl->getDependenceList(aAccess1, aAccess2);
}

std::string DependenceAnalyzer::toStringDependenceList(DIList& aList) {
    // The qualified name picks the free function; unqualified, it would find this member again.
    return ::CG::analysis::toStringDependenceList(aList);
}

void DependenceAnalyzer::dumpDependenceList(DIList& aList) { ::CG::analysis::dumpDependenceList(aList); }

DIList* DependenceAnalyzerImpl::getDependenceList(AccessDesc& aAccess1, AccessDesc& aAccess2) {
    PairInfo pair(*this, &aAccess1, &aAccess2);
    // When the matrix types disagree, equal positions do not select comparable parts of the
    // storage, so the position tests are skipped and every common level gets every direction.
    if (pair.matTypesInconsistent()) {
        pair.markAllLevels();
        return pair.buildList();
    }
    bool markAll = false;
    for (unsigned p = 0; p < pair.numPositions(); ++p) {
        const int pos = static_cast<int>(p);
        // Coupled positions constrain the same loops together, while the tests below look at one
        // position at a time. Their directions are therefore widened at the end, but a proof of
        // independence from a single position still counts.
        if (pair.coupledSubsMap().representative(pos) != -1)
            markAll = true;
        bool independent = false;
        switch (pair.category(pos)) {
        case SUBS_ZIV:
            independent = zivTest(*this, pair, pos);
            break;
        case SUBS_SIV:
            independent = sivTest(*this, pair, pos);
            break;
        case SUBS_MIV:
            independent = mivTest(*this, pair, pos);
            break;
        case SUBS_UNK:
            markAll = true;
            break;
        default:
            client_assertion_failed(kFile, 140, "catpos == SUBS_UNK");
            markAll = true;
            break;
        }
        // The accesses meet only if they agree in every position, so one position that cannot
        // match settles the pair, even when markAll is already set.
        if (independent)
            return nullptr;
    }
    if (markAll)
        pair.markAllLevels();
    else
        for (unsigned level = 1; level <= pair.depth(); ++level)
            if (!pair.subsRefMap().positionsOfLevel(level))
                pair.markLevel(level); // no subscript moves with this loop: any order
    return pair.buildList();
}

// ---------------------------------------------------------------- pair record

PairInfo::PairInfo(DependenceAnalyzerImpl& aAnalyzer, AccessDesc* aAccess1, AccessDesc* aAccess2)
    : fLoopAnalyzer(aAnalyzer.loopAnalyzer()), fAccess1(aAccess1), fAccess2(aAccess2),
      fSubsRefMap(aAnalyzer.loopAnalyzer()->getPool()), fCoupledSubsMap(aAnalyzer.loopAnalyzer()->getPool()),
      fPool(aAnalyzer.loopAnalyzer()->getPool()), fLoopFusionLevel(aAnalyzer.loopFusionLevel()) {
    init();
}

void PairInfo::init() {
    // Both accesses must be in the reference map before the coupling is built, since a level may
    // join a position through either of them.
    fSubsRefMap.addAccess(fAccess1);
    fSubsRefMap.addAccess(fAccess2);
    fCoupledSubsMap.build(fSubsRefMap);

    unsigned n2 = 0, n1 = 0;
    for (SubscriptPositionIterator it(fAccess2, fPool); it.hasCurrent(); it.next())
        ++n2;
    for (SubscriptPositionIterator it(fAccess1, fPool); it.hasCurrent(); it.next())
        ++n1;
    // The accesses may have different numbers of subscripts; the longer one decides, and its extra
    // positions are classified alone further down.
    fNumPositions = n1 > n2 ? n1 : n2;

    computeDepth();

    const bool w1 = fAccess1->isWrite();
    const bool w2 = fAccess2->isWrite();
    // The forward record runs from the first access to the second, the backward one the other way,
    // hence the swapped arguments. With a write first and a read second, forward is DEP_TRUE and
    // backward is DEP_ANTI.
    fForwardInfo.reset(new (fPool) DependenceInfo(fPool, fDepth, DEP_FORWARD, typeOf(w1, w2)));
    fBackwardInfo.reset(new (fPool) DependenceInfo(fPool, fDepth, DEP_BACKWARD, typeOf(w2, w1)));
    // Every entry is written before a record is handed out; start from "any" all the same.
    for (unsigned k = 0; k < fDepth; ++k) {
        fForwardInfo->directionVector().set(static_cast<int>(k), DIR_ALL);
        fBackwardInfo->directionVector().set(static_cast<int>(k), DIR_ALL);
    }

    fItems1.reset(new (fPool) IndexingItemArray(fPool, static_cast<int>(fNumPositions)));
    fItems2.reset(new (fPool) IndexingItemArray(fPool, static_cast<int>(fNumPositions)));
    fCategories.reset(new (fPool) CategoryArray(fPool));
    // This reserves room without setting the length, which is why the loop below grows the array
    // as positions arrive.
    fCategories->reserve(static_cast<int>(fNumPositions));

    SubscriptPositionIterator it1(fAccess1, fPool);
    SubscriptPositionIterator it2(fAccess2, fPool);
    // Walks both accesses in step until the longer one ends. While both have a position, the first
    // iterator's number names the slot for both items.
    while (it1.hasCurrent() || it2.hasCurrent()) {
        int pos = -1;
        SubscriptCategory cat = SUBS_UNK;
        if (it1.hasCurrent()) {
            pos = it1.position();
            copyItem(*fItems1, pos, it1.currentIndexingItem());
            if (it2.hasCurrent()) {
                AccessComponent* c1 = it1.currentComponent();
                AccessComponent* c2 = it2.currentComponent();
                // Only two matrix subscripts can be compared by type. One inconsistent pair marks
                // the whole record, and getDependenceList() then runs no position test.
                if (c1->type() == MatSubComponentType && c2->type() == MatSubComponentType &&
                    !c1->castToMatSubComponent()->matTypesConsistent(*c2->castToMatSubComponent()))
                    fMatTypesInconsistent = true;
                copyItem(*fItems2, pos, it2.currentIndexingItem());
                cat = classifySubscriptPair(fItems1->get(pos), fItems2->get(pos));
            } else {
                cat = classifySubscript(fItems1->get(pos));
            }
        } else {
            pos = it2.position();
            copyItem(*fItems2, pos, it2.currentIndexingItem());
            cat = classifySubscript(fItems2->get(pos));
        }
        if (pos == -1) {
            client_assertion_failed(kFile, 230, "pos != -1");
        } else {
            if (pos >= fCategories->size())
                fCategories->setAndGrow(pos, SUBS_UNK);
            fCategories->set(pos, cat);
        }
        it1.next();
        it2.next();
    }
}

// Stores a clone made in this record's pool, so a slot does not share the iterator's item. A slot
// is filled at most once, and a null item leaves it empty, which classification reads as adding no
// level.
void PairInfo::copyItem(IndexingItemArray& aDstArray, int aSlot, IndexingItem* aItem) {
    if (aDstArray.get(aSlot)) {
        client_assertion_failed(kFile, 250, "! aDstArray.get(aSlot)");
        return;
    }
    if (aItem && aSlot >= 0 && aSlot < aDstArray.size())
        aDstArray.set(aSlot, aItem->clone(fPool));
}

// A position outside the table answers SUBS_UNK, which makes getDependenceList() assume every
// direction.
SubscriptCategory PairInfo::category(int aPos) const {
    return aPos >= 0 && aPos < fCategories->size() ? fCategories->get(aPos) : SUBS_UNK;
}

// Null when the access has no expression, no root statement or no enclosing loop; computeDepth()
// counts that as depth 0.
LoopDesc* PairInfo::innermostLoop(AccessDesc* aAccess) {
    Expr* e = aAccess ? aAccess->accessExpr() : nullptr;
    Stmt* s = e ? e->rootStmt() : nullptr;
    return s ? fLoopAnalyzer->getLoopDescriptor(s) : nullptr;
}

// Finds how many outer loops the two accesses share. If the first sits in loops A, B, C and the
// second in A, D, the climb compares D with B, then A with A, and the depth is 1. With fusion
// level 2 it stops at D and the depth is 2.
void PairInfo::computeDepth() {
    LoopDesc* l1 = innermostLoop(fAccess1);
    LoopDesc* l2 = innermostLoop(fAccess2);
    const unsigned access1Depth = l1 ? l1->depth() : 0;
    const unsigned access2Depth = l2 ? l2->depth() : 0;
    if (!(fLoopFusionLevel == 0 || (access1Depth >= fLoopFusionLevel && access2Depth >= fLoopFusionLevel)))
        client_assertion_failed(kFile, 280,
                                "fLoopFusionLevel == 0 || (access1Depth >= fLoopFusionLevel && access2Depth >= "
                                "fLoopFusionLevel)");
    fDepth = 0;
    if (!access1Depth || !access2Depth)
        return;
    // Both chains climb by depth, so a loop of the second's chain is one of the first's exactly when
    // the first's ancestor at that depth is it.
    LoopDesc* p1 = l1;
    for (LoopDesc* l = l2; l; l = l->parentLoop()) {
        // Tested before loop identity, because the two loops at the fusion level are still
        // distinct and are to be treated as one.
        if (fLoopFusionLevel && l->depth() == fLoopFusionLevel) {
            fDepth = fLoopFusionLevel;
            return;
        }
        while (p1 && p1->depth() > l->depth())
            p1 = p1->parentLoop();
        if (p1 == l) {
            fDepth = l->depth();
            return;
        }
    }
}

// Levels count from 1 and vector entries from 0, so level 2 is entry 1. The backward direction is
// not derived from the forward one; the caller must pass a matching pair.
void PairInfo::setDirections(unsigned aLevel, DependenceDirection aForward, DependenceDirection aBackward) {
    if (!aLevel || aLevel > fDepth) {
        client_assertion_failed(kFile, 310, "aLevel && aLevel <= depth()");
        return;
    }
    fForwardInfo->directionVector().set(static_cast<int>(aLevel - 1), aForward);
    fBackwardInfo->directionVector().set(static_cast<int>(aLevel - 1), aBackward);
}

void PairInfo::markLevel(unsigned aLevel) {
    if (!aLevel) {
        client_assertion_failed(kFile, 320, "aLevel");
        return;
    }
    // A loop deeper than the common nest has no entry in the direction vectors, so there is
    // nothing to mark. Only a level outside the fusion level is reported, since that one should
    // have been common.
    if (aLevel > fDepth) {
        if (aLevel < fLoopFusionLevel)
            client_assertion_failed(kFile, 325, "aLevel <= depth()");
        return;
    }
    setDirections(aLevel, DIR_ALL, DIR_ALL);
}

void PairInfo::markAllLevels() {
    for (unsigned level = 1; level <= fDepth; ++level)
        setDirections(level, DIR_ALL, DIR_ALL);
}

// Climbs outwards from the innermost loop, so aLevel must not be deeper than that loop.
// BothAccesses goes through the first access. Null also comes back, without a report, when the
// loop found is not a for loop.
ForLoopDesc* PairInfo::getForLoopAtLevel(unsigned aLevel, WhichAccess aWhich) {
    if (!(aWhich != BothAccesses || aLevel <= fDepth))
        client_assertion_failed(kFile, 340, "aWhich != BothAccesses || aLevel <= aPairInfo.depth()");
    LoopDesc* loop = innermostLoop(aWhich == SecondAccess ? fAccess2 : fAccess1);
    if (!loop) {
        client_assertion_failed(kFile, 344, "enclosing");
        return nullptr;
    }
    unsigned d = loop->depth();
    if (!d) {
        client_assertion_failed(kFile, 348, "currentDepth");
        return nullptr;
    }
    for (; d > aLevel; --d) {
        loop = loop->parentLoop();
        if (!loop) {
            client_assertion_failed(kFile, 353, "enclosing");
            return nullptr;
        }
    }
    return loop->loopType() == ForLoopType ? loop->castToForLoopDesc() : nullptr;
}

// Expects a for loop at this common level; any other kind is reported and gives null, so callers
// need to check the result.
IndexInfo* PairInfo::stepAtLevel(unsigned aLevel) {
    if (!(aLevel && aLevel <= fDepth)) {
        client_assertion_failed(kFile, 362, "aLevel && aLevel <= aPairInfo.depth()");
        return nullptr;
    }
    ForLoopDesc* loop = getForLoopAtLevel(aLevel, BothAccesses);
    if (!loop) {
        client_assertion_failed(kFile, 367, "loop");
        return nullptr;
    }
    return loop->getSTInfo();
}

// Returns the first key the iterator offers, which is unambiguous only for a position with a
// single level. Zero signals failure, as levels start at 1.
unsigned PairInfo::firstLevelOfPosition(int aPos) {
    SubscriptRefMap::PositionSet* levels = fSubsRefMap.levelsOfPosition(static_cast<unsigned>(aPos));
    if (!levels) {
        client_assertion_failed(kFile, 376, "levels");
        return 0;
    }
    ConstMapIterator<int, int> it(levels);
    if (!it.hasCurrent()) {
        client_assertion_failed(kFile, 381, "it.hasCurrent()");
        return 0;
    }
    int ilevel = it.currentKey();
    if (!(ilevel > 0)) {
        client_assertion_failed(kFile, 386, "ilevel > 0");
        return 0;
    }
    return static_cast<unsigned>(ilevel);
}

// Chooses which of the two records to hand out. A record whose carried level has direction DIR_GT
// is dropped, because it would run against its own order.
DIList* PairInfo::buildList() {
    auto keepForward = [&] {
        unsigned l = fForwardInfo->loopCarriedLevel();
        return !(l && fForwardInfo->directionVector().get(static_cast<int>(l - 1)) == DIR_GT);
    };
    auto keepBackward = [&] {
        // Unlike the forward test, this one requires a carried level: a dependence carried by no
        // loop is reported once, as forward.
        unsigned l = fBackwardInfo->loopCarriedLevel();
        return l && fBackwardInfo->directionVector().get(static_cast<int>(l - 1)) != DIR_GT;
    };
    // Each record keeps only its own part of a relation over several levels, so some combinations
    // leave neither; the pair is not independent, so it depends in every direction.
    if (!keepForward() && !keepBackward())
        markAllLevels();
    // The list and the copies in it come from the loop analyzer's pool and are separate from this
    // record's own two, so they stay usable after the PairInfo is gone, for as long as the pool
    // lives.
    auto* dl = new (fPool) DIList(fPool);
    if (keepForward())
        dl->append(new (fPool) DependenceInfo(*fForwardInfo));
    if (keepBackward())
        dl->append(new (fPool) DependenceInfo(*fBackwardInfo));
    if (!(dl->size() > 0))
        client_assertion_failed(kFile, 410, "dl->size() > 0");
    return dl;
}

std::string PairInfo::toString() {
    StringBuffer b;
    b.appendFormat("Depth: %u\n", fDepth);
    b.append("A1:\n");
    fAccess1->toStringBuf(b, 2, false);
    b.append("A2:\n");
    fAccess2->toStringBuf(b, 2, false);
    b.append("positions { ");
    for (unsigned p = 0; p < fNumPositions; ++p)
        b.appendFormat("%d:%s ", static_cast<int>(p), subscriptCategoryText(category(static_cast<int>(p))));
    b.append("}\n");
    b.appendFormat("subsRefMap:\n%s", fSubsRefMap.toString().c_str());
    b.appendFormat("coupledSubsMap:\n%s", fCoupledSubsMap.toString().c_str());
    b.append("current state of dependence info:\n");
    b.appendFormat("fwd %s", fForwardInfo->toString().c_str());
    b.appendFormat("bwd %s", fBackwardInfo->toString().c_str());
    return b.asString();
}

void PairInfo::dump() { std::fputs(toString().c_str(), stderr); }

// The copy comes from strdup, so the caller must release it with free().
char* PairInfo::toCString() { return strdup(toString().c_str()); }

} // namespace CG::analysis
