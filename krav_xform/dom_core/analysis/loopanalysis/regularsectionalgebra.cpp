// Combining regular sections: containment, intersection, strong union (which may only lose elements),
// weak union (which may only add elements), and expansion over loops. Every step works down the two
// component chains and subscript by subscript on the items, with index forms kept on the stack.
#include <algorithm>
#include <cstdlib>

#include "krav_xform/analysis/indexingitemutils.hpp"
#include "krav_xform/analysis/loopdesc.hpp"
#include "krav_xform/analysis/subscripttriplet.hpp"
#include "krav_xform/dom_core/analysis/loopanalysis/regularsectionbuilderimpl.hpp"
#include "voxr/base/assert.hpp"

namespace CG::analysis {

using RegularSectionAnalysis::StrongUnionApprox;
using RegularSectionAnalysis::StrongUnionExact;
using RegularSectionAnalysis::StrongUnionFlavor;

namespace {
constexpr const char* kFile = "dom_core/analysis/loopanalysis/regularsectionbuilder";

// Leaves aValue untouched when the form is not a constant, so callers must test the result before
// reading it.
bool constantOf(const IndexInfo& aII, std::int64_t& aValue) {
    if (!aII.isSimpleConstant())
        return false;
    aValue = aII.getAddedConstant().value();
    return true;
}

// Copies the three forms into the pool, which lets callers compute them as locals on the stack.
IndexingItem* vectorItem(MemPool* aPool, const IndexInfo& aLB, const IndexInfo& aST, const IndexInfo& aUB) {
    return new (aPool) IndexingItem(aPool, new (aPool) IndexInfo(aLB), new (aPool) IndexInfo(aST),
                                    new (aPool) IndexInfo(aUB));
}

IndexingItem* inscrutableScalar(MemPool* aPool) { return IndexingItem::inscrutableIndexingItem(aPool); }

// One inscrutable scalar per subscript of aLike.
void fillInscrutable(MatSubComponent* aInto, const MatSubComponent* aLike) {
    for (int d = 0; d < aLike->indices().size(); ++d)
        aInto->indices().addScalar(d, IndexInfo::inscrutable());
}

// A new subscript component on aLike's expression, with aNext after it and, when asked, aLike's
// flattened flag; its items are set by the caller.
MatSubComponent* matSubLike(const MatSubComponent* aLike, AccessComponent* aNext, bool aFlattened, MemPool* aPool) {
    auto* r = new (aPool) MatSubComponent(aLike->matSubExpr(), aPool);
    r->setNextComponent(aNext, aPool);
    if (aFlattened && aLike->flattened())
        r->setFlattened();
    return r;
}

// A new member component on aLike's expression with no field selected.
StructMemberComponent* structLike(const StructMemberComponent* aLike, bool aInscrutable, MemPool* aPool) {
    auto* r = new (aPool) StructMemberComponent(aLike->structMemberExpr(), aPool);
    r->clearFields(aPool);
    r->setInscrutable(aInscrutable);
    return r;
}

// Reports a null operand under aLine and a type mismatch under aLine + 1, so a caller should leave
// both numbers free. On false the caller picks its own fallback.
bool checkTypes(const AccessComponent* aComp1, const AccessComponent* aComp2, int aLine) {
    if (!(aComp1 && aComp2)) {
        client_assertion_failed(kFile, aLine, "aComp1 && aComp2");
        return false;
    }
    if (aComp1->type() != aComp2->type()) {
        client_assertion_failed(kFile, aLine + 1, "aComp1->type() == aComp2->type()");
        return false;
    }
    return true;
}

bool sameVar(const RegularSection& aA, const RegularSection& aB, const char* aText, int aLine) {
    if (aA.accessDesc()->baseVar() == aB.accessDesc()->baseVar())
        return true;
    client_assertion_failed(kFile, aLine, aText);
    return false;
}

// Two sorted unit-stride ranges that overlap or are adjacent, or one inside the other.
bool unitStrideUnionIsExact(const SubscriptTriplet& aT1, const SubscriptTriplet& aT2, ToolKit& aKit,
                            const MathModes& aModes) {
    // Works on copies because normalizing rewrites the triplets, and the caller still needs the
    // original bounds and direction. Only differences of bounds have to be constant, so ranges
    // with symbolic ends can be compared.
    SubscriptTriplet t1 = aT1;
    SubscriptTriplet t2 = aT2;
    normalizeTriplet(t1, aKit, aModes);
    normalizeTriplet(t2, aKit, aModes);
    IndexInfo dlInfo = IndexInfo::subValue(t1.fLB, t2.fLB);
    IndexInfo duInfo = IndexInfo::subValue(t1.fUB, t2.fUB);
    std::int64_t dl, du;
    if (!constantOf(dlInfo, dl)) {
        client_assertion_failed(kFile, 900, "lb1MinusLb2.isSimpleConstant()");
        return false;
    }
    if (!constantOf(duInfo, du)) {
        client_assertion_failed(kFile, 901, "ub1MinusUb2.isSimpleConstant()");
        return false;
    }
    // Opposite signs mean nesting: 3:5 against 1:9 gives dl = 2 and du = -4, so the first lies
    // inside the second. Equal starts are caught here as well, whatever the ends are.
    if ((dl >= 0 && du <= 0) || (dl <= 0 && du >= 0))
        return true;
    // One range now starts and ends before the other, and the gap is the end of the earlier minus
    // the start of the later. 1:5 and 6:9 give 5 - 6 = -1, which is adjacent and exact. 1:5 and
    // 7:9 give -2, and a hull would wrongly add 6.
    IndexInfo gap = dl <= 0 ? IndexInfo::subValue(t1.fUB, t2.fLB) : IndexInfo::subValue(t2.fUB, t1.fLB);
    std::int64_t g;
    return constantOf(gap, g) && g >= -1;
}

// Two stride-2 progressions shifted by one element fill one of stride 1.
bool interleavedUnionIsExact(const SubscriptTriplet& aT1, const SubscriptTriplet& aT2, std::int64_t& aStride) {
    // Both ends must be shifted by the same single element. 1:9:2 and 2:10:2 differ by -1 at both
    // ends and together fill 1:10:1. A shift of 0 or 2 is turned down, and aStride changes only on
    // success.
    IndexInfo dl = IndexInfo::subValue(aT1.fLB, aT2.fLB);
    IndexInfo du = IndexInfo::subValue(aT1.fUB, aT2.fUB);
    std::int64_t c;
    if (!dl.equal(du) || !constantOf(dl, c) || (c != 1 && c != -1))
        return false;
    aStride = aStride > 0 ? 1 : -1;
    return true;
}
} // namespace

// ---------------------------------------------------------------- containment and intersection

bool RegularSectionBuilderImpl::contains(const RegularSection& aA, const RegularSection& aB) {
    // A section with no component, or whose components cover everything, contains whatever is
    // asked. Otherwise aA contains aB exactly when intersecting them gives aB back: 1:10 with 3:5
    // gives 3:5, so it does. The intersection is a temporary, and it also raises the intersect
    // counter.
    ++fNumContainOps;
    AccessComponent* top = aA.accessDesc()->getTopComponent();
    if (!top || componentCovers(top))
        return true;
    RegularSection* i = intersect(aA, aB);
    bool inside = equal(*i, aB);
    poolDelete(i);
    return inside;
}

// A missing component chain means the whole variable. If both sides lack one, the result has none
// either; if one side does, intersectComponents() returns a copy of the other.
RegularSection* RegularSectionBuilderImpl::intersect(const RegularSection& aA, const RegularSection& aB) {
    ++fNumIntersectOps;
    AccessDesc* d = newDesc(fPool, aA);
    sameVar(aA, aB, "ad1->baseVar() == ad2->baseVar()", 700);
    AccessComponent* t1 = aA.accessDesc()->getTopComponent();
    AccessComponent* t2 = aB.accessDesc()->getTopComponent();
    if (t1 || t2)
        d->setTopComponent(intersectComponents(t1, t2), fPool);
    return makeSection(d);
}

AccessComponent* RegularSectionBuilderImpl::intersectComponents(const AccessComponent* aComp1,
                                                                const AccessComponent* aComp2) {
    if (!aComp1 && !aComp2) {
        client_assertion_failed(kFile, 720, "aComp1 || aComp2");
        return nullptr;
    }
    // A chain that ends places no further restriction, so the result is what the longer chain
    // says.
    if (!aComp1 || !aComp2)
        return (aComp1 ? aComp1 : aComp2)->clone(fPool);
    if (aComp1->type() != aComp2->type()) {
        client_assertion_failed(kFile, 724, "!aComp2 || !aComp1 || aComp1->type() == aComp2->type()");
        return aComp1->clone(fPool);
    }
    if (aComp1->type() == MatSubComponentType) {
        const MatSubComponent* c1 = aComp1->castToMatSubComponent();
        const MatSubComponent* c2 = aComp2->castToMatSubComponent();
        AccessComponent* n1 = c1->getNextComponent();
        AccessComponent* n2 = c2->getNextComponent();
        // The case of two ended chains is handled here, because the recursive call treats two null
        // components as an error.
        AccessComponent* next = n1 || n2 ? intersectComponents(n1, n2) : nullptr;
        // Subscripts can be paired only when both sides are readable and have the same number of
        // them. Otherwise all items of the result become inscrutable and the flattened flag is not
        // carried over.
        bool precise = !c1->inscrutable() && !c2->inscrutable() && c1->indices().size() == c2->indices().size();
        MatSubComponent* r = matSubLike(c1, next, precise, fPool);
        if (precise) {
            MathModes modes = componentModes(c1);
            for (int d = 0; d < c1->indices().size(); ++d)
                r->indices().set(d, intersectIndexingItems(c1->indices().get(d), c2->indices().get(d), *fToolKit,
                                                           modes));
        } else {
            fillInscrutable(r, c1);
            r->setInscrutable(c1->inscrutable() || c2->inscrutable());
        }
        return r;
    }
    const StructMemberComponent* c1 = aComp1->castToStructMemberComponent();
    const StructMemberComponent* c2 = aComp2->castToStructMemberComponent();
    int n1 = c1->fieldComponents().size();
    int n2 = c2->fieldComponents().size();
    // Differing field counts make the result inscrutable, because the positions beyond the shorter
    // list cannot be paired.
    StructMemberComponent* r = structLike(c1, c1->inscrutable() || c2->inscrutable() || n1 != n2, fPool);
    for (int i = 0; i < std::min(n1, n2); ++i) {
        // A field is in the intersection only if both sides select it. Once selected, a null
        // component stands for the whole field, which is why two nulls are passed on as null.
        if (!c1->fields().get(i) || !c2->fields().get(i))
            continue;
        AccessComponent* f1 = c1->fieldComponents().get(i);
        AccessComponent* f2 = c2->fieldComponents().get(i);
        r->addFieldComponent(i, f1 || f2 ? intersectComponents(f1, f2) : nullptr);
    }
    return r;
}

// ---------------------------------------------------------------- strong union

RegularSection* RegularSectionBuilderImpl::strongUnion(const RegularSection& aA, const RegularSection& aB,
                                                       StrongUnionFlavor& aFlavor) {
    // Tries the cheap exact answers first: if one section contains the other, the larger one is
    // the union. After that the result is built by components when at most one subscript differs
    // along the chain, and otherwise falls back to the intersection, which both operands hold. The
    // caller owns the new section.
    ++fNumStrongUnionOps;
    // Starts as exact; the steps further down only ever lower it to approximate.
    aFlavor = StrongUnionExact;
    sameVar(aA, aB, "a1->baseVar() == a2->baseVar()", 760);
    if (contains(aA, aB))
        return copyConstructSection(aA);
    if (contains(aB, aA))
        return copyConstructSection(aB);
    // Both chains are expected to exist here, as contains() has already answered true for a
    // section without one.
    AccessComponent* t1 = aA.accessDesc()->getTopComponent();
    AccessComponent* t2 = aB.accessDesc()->getTopComponent();
    if (!(t1 && t2)) {
        client_assertion_failed(kFile, 766, "tc1 && tc2");
        return intersect(aA, aB);
    }
    // More than one differing subscript: no regular section is the union, so take what both hold.
    if (!canStrongUnion(t1, t2)) {
        aFlavor = StrongUnionApprox;
        return intersect(aA, aB);
    }
    AccessDesc* d = newDesc(fPool, aA);
    d->setTopComponent(strongUnionComponents(t1, t2, aFlavor), fPool);
    return makeSection(d);
}

// Decides whether a component-wise union can avoid claiming elements that neither side has. (1:5,
// 3) and (6:9, 3) differ in one subscript and join to (1:9, 3). With (6:9, 4) as the second,
// joining both subscripts would give (1:9, 3:4), which includes (1, 4) although neither section
// holds it.
bool RegularSectionBuilderImpl::canStrongUnion(const AccessComponent* aComp1, const AccessComponent* aComp2) {
    if (aComp1->type() != aComp2->type()) {
        client_assertion_failed(kFile, 780, "aComp1->type() == aComp2->type()");
        return false;
    }
    if (aComp1->type() == MatSubComponentType) {
        const MatSubComponent* c1 = aComp1->castToMatSubComponent();
        const MatSubComponent* c2 = aComp2->castToMatSubComponent();
        int n1 = c1->indices().size();
        int n2 = c2->indices().size();
        int differ = 0;
        if (n1 == n2) {
            for (int d = 0; d < n1; ++d) {
                IndexingItem* a = c1->indices().get(d);
                IndexingItem* b = c2->indices().get(d);
                // A missing item counts as a difference, since nothing shows that the two agree.
                if (!a || !b || !a->equal(*b))
                    ++differ;
            }
        } else {
            // With different ranks there is no pairing by position. They count as equal only if
            // both cover everything; otherwise the larger rank is used as the number of
            // differences.
            differ = componentCoversMatSub(c1) && componentCoversMatSub(c2) ? 0 : std::max(n1, n2);
        }
        if (differ > 1)
            return false;
        AccessComponent* x = c1->getNextComponent();
        AccessComponent* y = c2->getNextComponent();
        // The one permitted difference is used up at this component, so the rest of the two chains
        // has to be equal or absent on both sides.
        if (differ == 1)
            return (!x && !y) || (x && y && x->equal(*y, true));
        // No difference so far, so it may still lie further down. If one chain ends here, that
        // side holds the whole element and the union is simply that.
        return x && y ? canStrongUnion(x, y) : true;
    }
    const StructMemberComponent* c1 = aComp1->castToStructMemberComponent();
    const StructMemberComponent* c2 = aComp2->castToStructMemberComponent();
    if (c1->fieldComponents().size() != c2->fieldComponents().size())
        return false;
    for (int i = 0; i < c1->fieldComponents().size(); ++i) {
        AccessComponent* f1 = c1->fieldComponents().get(i);
        AccessComponent* f2 = c2->fieldComponents().get(i);
        // Fields occupy separate parts of the structure, so each may have its own differing
        // subscript. A field selected on one side only, or held whole by one, cannot prevent the
        // union.
        if (c1->fields().get(i) && c2->fields().get(i) && f1 && f2 && !canStrongUnion(f1, f2))
            return false;
    }
    return true;
}

AccessComponent* RegularSectionBuilderImpl::strongUnionComponents(const AccessComponent* aComp1,
                                                                  const AccessComponent* aComp2,
                                                                  StrongUnionFlavor& aFlavor) {
    if (!checkTypes(aComp1, aComp2, 800))
        return aComp1 ? aComp1->clone(fPool) : nullptr;
    if (aComp1->type() == MatSubComponentType) {
        const MatSubComponent* c1 = aComp1->castToMatSubComponent();
        const MatSubComponent* c2 = aComp2->castToMatSubComponent();
        AccessComponent* n1 = c1->getNextComponent();
        AccessComponent* n2 = c2->getNextComponent();
        // If either chain ends, that side holds the whole element, and so does the union.
        AccessComponent* next = n1 && n2 ? strongUnionComponents(n1, n2, aFlavor) : nullptr;
        MatSubComponent* r = matSubLike(c1, next, true, fPool);
        if (!c1->inscrutable() && !c2->inscrutable() && c1->indices().size() == c2->indices().size()) {
            MathModes modes = componentModes(c1);
            for (int d = 0; d < c1->indices().size(); ++d)
                r->indices().set(d, strongUnionItems(c1->indices().get(d), c2->indices().get(d), modes, aFlavor));
        } else {
            // Without paired subscripts the result is marked approximate. When both sides cover
            // everything, the first side's items are copied, as they already describe the full
            // range; otherwise the items become inscrutable.
            aFlavor = StrongUnionApprox;
            if (componentCoversMatSub(c1) && componentCoversMatSub(c2)) {
                for (int d = 0; d < c1->indices().size(); ++d)
                    r->indices().set(d, c1->indices().get(d)->clone(fPool));
            } else {
                fillInscrutable(r, c1);
                r->setInscrutable(c1->inscrutable() || c2->inscrutable());
            }
        }
        return r;
    }
    const StructMemberComponent* c1 = aComp1->castToStructMemberComponent();
    const StructMemberComponent* c2 = aComp2->castToStructMemberComponent();
    StructMemberComponent* r = structLike(c1, c1->inscrutable() || c2->inscrutable(), fPool);
    for (int i = 0; i < c1->fieldComponents().size(); ++i) {
        bool a1 = c1->fields().get(i);
        // The loop runs over the first side's fields, so the index has to be checked against the
        // second side, which may have fewer.
        bool a2 = i < c2->fields().size() && c2->fields().get(i);
        if (!a1 && !a2)
            continue;
        AccessComponent* f1 = c1->fieldComponents().get(i);
        AccessComponent* f2 = a2 ? c2->fieldComponents().get(i) : nullptr;
        AccessComponent* sub = nullptr;
        // For a field on both sides, a null component on either means the whole field, and the
        // result stays null. A field on one side only is copied from there, again with null
        // meaning the whole field.
        if (a1 && a2)
            sub = f1 && f2 ? strongUnionComponents(f1, f2, aFlavor) : nullptr;
        else if (AccessComponent* only = a1 ? f1 : f2)
            sub = only->clone(fPool);
        r->addFieldComponent(i, sub);
    }
    return r;
}

IndexingItem* RegularSectionBuilderImpl::strongUnionItems(const IndexingItem* aI1, const IndexingItem* aI2,
                                                          const MathModes& aModes, StrongUnionFlavor& aFlavor) {
    SubscriptTriplet t1(*aI1, fPool);
    SubscriptTriplet t2(*aI2, fPool);
    std::int64_t s;
    // Merging is attempted only for equal constant strides. Among these, 1, 2 and their negatives
    // have an exactness test; a stride such as 3 goes straight to the fallback at the end.
    if (t1.fST.equal(t2.fST) && constantOf(t1.fST, s)) {
        // The hull follows the direction of the stride. Going up, it takes the smaller start and
        // the larger end; going down the roles swap, so 9:5:-1 and 4:1:-1 give 9:1:-1.
        bool up = s > 0;
        IndexInfo lower = IndexInfo::minMaxValue(t1.fLB, t2.fLB, !up);
        IndexInfo upper = IndexInfo::minMaxValue(t1.fUB, t2.fUB, up);
        if (!lower.isInscrutable() && !upper.isInscrutable()) {
            bool exact = false;
            if (s == 2 || s == -2)
                exact = interleavedUnionIsExact(t1, t2, s);
            else if (s == 1 || s == -1)
                exact = unitStrideUnionIsExact(t1, t2, *fToolKit, aModes);
            // The stride written here may differ from that of the operands:
            // interleavedUnionIsExact() turns 2 into 1 and -2 into -1 when the two progressions
            // fill each other's holes.
            if (exact)
                return vectorItem(fPool, lower, IndexInfo(s), upper);
        }
    }
    // What the first operand holds is surely in the union.
    aFlavor = StrongUnionApprox;
    return vectorItem(fPool, t1.fLB, t1.fST, t1.fUB);
}

// ---------------------------------------------------------------- weak union

RegularSection* RegularSectionBuilderImpl::weakUnion(const RegularSection& aA, const RegularSection& aB) {
    // If either section has no component chain it stands for the whole variable. The result is
    // then left without one too, which holds both operands.
    ++fNumWeakUnionOps;
    AccessDesc* d = newDesc(fPool, aA);
    sameVar(aA, aB, "a1->baseVar() == a2->baseVar()", 840);
    AccessComponent* t1 = aA.accessDesc()->getTopComponent();
    AccessComponent* t2 = aB.accessDesc()->getTopComponent();
    if (t1 && t2)
        d->setTopComponent(weakUnionComponents(t1, t2), fPool);
    return makeSection(d);
}

AccessComponent* RegularSectionBuilderImpl::weakUnionComponents(const AccessComponent* aComp1,
                                                                const AccessComponent* aComp2) {
    if (!checkTypes(aComp1, aComp2, 850))
        return nullptr; // the whole variable, which holds both
    if (aComp1->type() == MatSubComponentType) {
        const MatSubComponent* c1 = aComp1->castToMatSubComponent();
        const MatSubComponent* c2 = aComp2->castToMatSubComponent();
        AccessComponent* n1 = c1->getNextComponent();
        AccessComponent* n2 = c2->getNextComponent();
        // An ended chain holds the whole element, so the result must end here as well; keeping the
        // longer chain would lose elements.
        AccessComponent* next = n1 && n2 ? weakUnionComponents(n1, n2) : nullptr;
        MatSubComponent* r = matSubLike(c1, next, true, fPool);
        if (!c1->inscrutable() && !c2->inscrutable() && c1->indices().size() == c2->indices().size()) {
            for (int d = 0; d < c1->indices().size(); ++d)
                r->indices().set(d, weakUnionItems(c1->indices().get(d), c2->indices().get(d)));
        } else {
            // Unpaired subscripts become inscrutable, one for each subscript of the first side, so
            // that no particular range is claimed.
            fillInscrutable(r, c1);
        }
        return r;
    }
    const StructMemberComponent* c1 = aComp1->castToStructMemberComponent();
    const StructMemberComponent* c2 = aComp2->castToStructMemberComponent();
    StructMemberComponent* r = structLike(c1, c1->inscrutable() || c2->inscrutable(), fPool);
    for (int i = 0; i < c1->fieldComponents().size(); ++i) {
        bool a1 = c1->fields().get(i);
        bool a2 = i < c2->fields().size() && c2->fields().get(i);
        AccessComponent* s1 = c1->fieldComponents().get(i);
        AccessComponent* s2 = i < c2->fieldComponents().size() ? c2->fieldComponents().get(i) : nullptr;
        AccessComponent* sub = nullptr;
        // Two components are joined. With only one present it is copied, provided the other side
        // does not select the field: a selected field with a null component is held whole, and
        // copying the narrower side would lose elements.
        if (s1 && s2)
            sub = weakUnionComponents(s1, s2);
        else if (s2 && !a1)
            sub = s2->clone(fPool);
        else if (s1 && !a2)
            sub = s1->clone(fPool);
        // A field selected on neither side gets no entry, so a component built for it has to be
        // given back to the pool.
        if (a1 || a2)
            r->addFieldComponent(i, sub);
        else
            poolDelete(sub);
    }
    return r;
}

// Takes the hull of two items with the same constant stride. 1:9:4 and 1:17:4 start together and
// keep the stride, giving 1:17:4. 1:9:4 and 3:11:4 do not, and become 1:11:1, which adds elements
// but loses none.
IndexingItem* RegularSectionBuilderImpl::weakUnionItems(const IndexingItem* aI1, const IndexingItem* aI2) {
    SubscriptTriplet t1(*aI1, fPool);
    SubscriptTriplet t2(*aI2, fPool);
    std::int64_t s;
    if (t1.fST.equal(t2.fST) && constantOf(t1.fST, s)) {
        // Different starts of a stride beyond 1 join into a unit-stride hull.
        if (!t1.fLB.equal(t2.fLB) && s != 1 && s != -1)
            s = s > 0 ? 1 : -1;
        // The direction is read from the original stride. It decides which start and which end are
        // the outer ones, as in strongUnionItems().
        bool up = !t1.fST.getAddedConstant().lessThanOrEqual(0);
        IndexInfo lower = IndexInfo::minMaxValue(t1.fLB, t2.fLB, !up);
        IndexInfo upper = IndexInfo::minMaxValue(t1.fUB, t2.fUB, up);
        return vectorItem(fPool, lower, IndexInfo(s), upper);
    }
    // Strides that differ or are not constant give no common progression, so all three parts are
    // left inscrutable.
    IndexInfo any = IndexInfo::inscrutable();
    return vectorItem(fPool, any, any, any);
}

// ---------------------------------------------------------------- expansion over loops

RegularSection* RegularSectionBuilderImpl::expand(const RegularSection& aSection, ForLoopDesc* aLoop) {
    // Replaces the index of one loop by the range it runs through, giving the elements touched by
    // all its iterations. A section without components already stands for the whole variable and
    // needs no rewriting.
    ++fNumExpandOps;
    AccessDesc* d = newDesc(fPool, aSection);
    if (AccessComponent* top = aSection.accessDesc()->getTopComponent()) {
        IdMap<int, int> counts(fPool);
        // Counts, per loop level, the subscripts that use that index. This is done once for the
        // whole section before the walk, because expandIndexingItem() sees one item at a time and
        // could not tell that another subscript uses the same index.
        aSection.accessDesc()->getMivInfo(counts);
        d->setTopComponent(expandComponent(top, aLoop, counts), fPool);
    }
    return makeSection(d);
}

AccessComponent* RegularSectionBuilderImpl::expandComponent(const AccessComponent* aComp, ForLoopDesc* aLoop,
                                                            IdMap<int, int>& aCounts) {
    if (!aComp) {
        client_assertion_failed(kFile, 950, "aComp");
        return nullptr;
    }
    if (aComp->type() == MatSubComponentType) {
        const MatSubComponent* c = aComp->castToMatSubComponent();
        if (!c->matSubExpr()) {
            client_assertion_failed(kFile, 955, "aComp->matSubExpr()");
            return c->clone(fPool);
        }
        // The rest of the chain is expanded with the same counts, so a loop index shared between
        // an outer and a later subscript component is still recognized.
        AccessComponent* next = c->getNextComponent() ? expandComponent(c->getNextComponent(), aLoop, aCounts) : nullptr;
        MatSubComponent* r = matSubLike(c, next, true, fPool);
        r->setInscrutable(c->inscrutable());
        MathModes modes = componentModes(c);
        for (int d = 0; d < c->indices().size(); ++d)
            r->indices().set(d, expandIndexingItem(c->indices().get(d), aLoop, aCounts, modes));
        return r;
    }
    const StructMemberComponent* c = aComp->castToStructMemberComponent();
    StructMemberComponent* r = structLike(c, c->inscrutable(), fPool);
    for (int i = 0; i < c->fields().size(); ++i) {
        if (!c->fields().get(i))
            continue;
        AccessComponent* fc = c->fieldComponents().get(i);
        // A selected field without a component is held whole and stays so; calling
        // expandComponent() with null would be reported as an error.
        r->addFieldComponent(i, fc ? expandComponent(fc, aLoop, aCounts) : nullptr);
    }
    return r;
}

IndexingItem* RegularSectionBuilderImpl::expandIndexingItem(const IndexingItem* aItem, ForLoopDesc* aLoop,
                                                            IdMap<int, int>& aCounts, const MathModes& aModes) {
    if (!aItem)
        return inscrutableScalar(fPool);
    // Index forms refer to loops by nesting level, so the depth kept by LoopDesc must agree with
    // the levels in the subscripts. With a stale depth, the wrong index or none at all would be
    // expanded.
    unsigned level = aLoop->depth();
    if (aItem->isInscrutable() || !aItem->refersToLoopIndVarAtLevel(level))
        return aItem->clone(fPool);
    // One loop index in two subscripts at once walks a diagonal, which no progression per subscript says.
    int count = 0;
    aCounts.get(static_cast<int>(level), count);
    // For a subscript pair (i, i) with i from 1 to 10, ten elements are touched, while expanding
    // each subscript on its own would claim all 100 of 1:10, 1:10.
    if (count > 1)
        return inscrutableScalar(fPool);
    // An inscrutable form names no loop level, so the item is affine here.
    auto at = [&](const IndexInfo& aInfo, int aWhich) {
        IndexInfo out(aInfo);
        substituteLoopBound(aInfo, out, aWhich, aLoop, *fToolKit, aModes);
        return out;
    };
    // A scalar becomes the progression of its values: 2*i+1 with i from 1 to 10 by 1 stands for
    // 3:21:2.
    if (aItem->type() == ScalarIndexingItem) {
        const IndexInfo& x = *aItem->getScalarIndexInfo();
        return vectorItem(fPool, at(x, LoopBoundLower), at(x, LoopBoundStride), at(x, LoopBoundLast));
    }
    const IndexInfo& lb = *aItem->getVectorIndexInfoLB();
    const IndexInfo& st = *aItem->getVectorIndexInfoST();
    const IndexInfo& ub = *aItem->getVectorIndexInfoUB();
    std::int64_t c = ub.getCoefficient(level);
    // The range has to move as a block. If the stride depends on the index, or the two ends move
    // at different rates as in i:2*i, its shape changes from one iteration to the next and one
    // triplet cannot describe the result.
    if (st.getCoefficient(level) != 0 || lb.getCoefficient(level) != c)
        return inscrutableScalar(fPool);
    std::int64_t s, loopStep;
    // A zero stride is turned away here also because the shift is divided by it below.
    if (!constantOf(st, s) || s == 0)
        return inscrutableScalar(fPool);
    // The progressions of successive iterations must stay on one lattice of the stride, move the way the
    // stride runs, and touch or overlap: the shift per iteration is c times the loop's step.
    IndexInfo extentInfo = s > 0 ? IndexInfo::subValue(ub, lb) : IndexInfo::subValue(lb, ub);
    std::int64_t e;
    // The step and the extent must be known numbers. The ends may stay symbolic as long as their
    // difference is constant, so i:i+3 has extent 3.
    if (!constantOf(*aLoop->getSTInfo(), loopStep) || loopStep == 0 || !constantOf(extentInfo, e))
        return inscrutableScalar(fPool);
    std::int64_t shift;
    // Take i:i+3 with stride 1. A loop step of 4 shifts by 4, and 3 >= 4 - 1 holds: 1:4 is
    // followed by 5:8 without a hole. A step of 5 fails, since 1:4 and 6:9 leave out 5. The
    // overflow test comes first, as the later conditions use the shift.
    if (__builtin_mul_overflow(c, loopStep, &shift) || shift % s != 0 || (shift > 0) != (s > 0) ||
        e < std::llabs(shift) - std::llabs(s))
        return inscrutableScalar(fPool);
    // The start comes from the first iteration and the end from the last, with the stride
    // unchanged. For i:i+3 and i from 1 to 9 by 2 that is 1:12:1.
    return vectorItem(fPool, at(lb, LoopBoundLower), st, at(ub, LoopBoundLast));
}

// Expands child for loops before aLoop itself. With j from i to i+3 inside i from 1 to 10,
// subscript j first becomes i:i+3 and then 1:13. In the opposite order the outer step would find
// no i to replace, and i would be left in the result.
RegularSection* RegularSectionBuilderImpl::expandAll(const RegularSection& aSection, LoopDesc* aLoop) {
    if (!aLoop) {
        client_assertion_failed(kFile, 1000, "aLoop");
        return copySection(aSection);
    }
    const RegularSection* cur = &aSection;
    // Frees each intermediate section once its successor exists. The section passed in belongs to
    // the caller and is left alone, which the comparison with &aSection ensures.
    auto advanceTo = [&](RegularSection* aNext) {
        if (cur != &aSection)
            poolDelete(const_cast<RegularSection*>(cur));
        cur = aNext;
    };
    for (auto it = aLoop->childLoops().iterator(); it.hasCurrent(); it.advance())
        if (it.current()->loopType() == ForLoopType)
            advanceTo(expandAll(*cur, it.current()));
    // A while loop has no index to substitute, so when aLoop is one, only its child for loops
    // contribute.
    if (aLoop->loopType() == ForLoopType)
        advanceTo(expand(*cur, aLoop->castToForLoopDesc()));
    // The caller owns what comes back, whatever was expanded.
    if (cur == &aSection)
        return copySection(aSection);
    return const_cast<RegularSection*>(cur);
}

} // namespace CG::analysis
