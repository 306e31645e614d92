// Phase 4 of the parallel-for engine: the dependence test between iterations (ZIV, strong, weak-zero
// and weak-crossing SIV, GCD with interval bounds, dimension by dimension), the stricter rule of
// parfor mode that every variable is accessed in one shape, and the hoisting of loop bounds.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "krav_xform/analysis/parallelfor.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/const/const.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/type/type.hpp"
#include "voxr/util_prim/poolowned.hpp"

namespace CG::analysis {

namespace {
constexpr const char* kPath = "dom_core/analysis/parallelloopanalysis/parallelfordependence";
// Verdicts of subscriptsMayDepend. mayConflict reacts to kIndependent alone, so kDependent and
// kMayDepend both count against the loop, and any doubt has to end in kMayDepend.
constexpr int kIndependent = 0;
constexpr int kDependent = 1;
constexpr int kMayDepend = 2;

// A loop bound or step that counts: a numeric constant with an integer value.
bool boundValue(Expr* aExpr, long long& aValue) {
    ConstExpr* c = ConstExpr::cast(aExpr);
    QuasiNumericConst* q = c ? QuasiNumericConst::cast(c->value()) : nullptr;
    if (!q)
        return false;
    const double d = q->toDoubleDeprecated();
    // The negated comparison also turns away NaN and infinity. Below 9.0e15 a double holds
    // integers exactly, so the cast loses nothing; aValue stays untouched on failure.
    if (!(std::fabs(d) < 9.0e15) || d != std::floor(d))
        return false;
    aValue = static_cast<long long>(d);
    return true;
}

// Values kept to this range can be multiplied pairwise in long long without overflow, which the
// dependence arithmetic relies on.
bool fits32(long long aValue) {
    return aValue >= INT32_MIN && aValue <= INT32_MAX;
}

// Whether the quotient of two integers is an integer (aDen not 0).
bool divides(long long aNum, long long aDen) {
    // The sign of either side does not matter: -8 % 4 is 0, -6 % 4 is -2.
    return aNum % aDen == 0;
}

long long gcd64(long long aA, long long aB) {
    // Euclid's algorithm: (4, 6) goes to (6, 4), (4, 2), (2, 0) and yields 2. The caller passes
    // absolute values, so the result is positive.
    while (aB != 0) {
        const long long t = aA % aB;
        aA = aB;
        aB = t;
    }
    return aA;
}

// The loop-invariant terms of two subscripts are the same (a missing map counts as empty, zero
// coefficients as absent).
bool sameInvariantTerms(IdMap<Var*, int>* aA, IdMap<Var*, int>* aB) {
    auto covered = [](IdMap<Var*, int>* aFrom, IdMap<Var*, int>* aIn) {
        if (!aFrom)
            return true;
        for (auto& e : aFrom->entries())
            if (e.fValue != 0 && (!aIn || aIn->get(e.fKey) != e.fValue))
                return false;
        return true;
    };
    // One direction is not enough: {n:1} is covered by {n:1, m:2}, and only the reverse check
    // finds the extra m.
    return covered(aA, aB) && covered(aB, aA);
}
// The first index of the sorted aPositions holding a position after aPosition.
int firstAfter(GrowableArray<int>* aPositions, int aPosition) {
    // Upper-bound binary search: for positions 1, 4, 7 and aPosition 4 it returns 2, the slot of
    // 7. A missing array gives 0, so callers still have to test the pointer before reading from
    // it.
    int lo = 0, hi = aPositions ? aPositions->size() : 0;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (aPositions->get(mid) <= aPosition)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}
} // namespace

void ParallelFor::pruneAccesses() {
    // Keys are collected first and removed in a second pass, so the map does not change while it
    // is being iterated.
    GrowableArray<AccessDesc*> gone(fPool);
    for (auto& e : fAccessLoopMap.entries())
        if (e.fKey->fVar && (isIndexOfChain(e.fKey->fVar) || fPrivateVars.contains(e.fKey->fVar)))
            gone.append(e.fKey);
    for (AccessDesc* a : gone)
        fAccessLoopMap.remove(a);
}

// Numbers the accesses in map order and rebuilds the position lists per variable. It has to run
// after pruneAccesses, or the positions would include accesses that were dropped.
void ParallelFor::orderAccesses(bool aSubscriptedOnly) {
    fOrdered.clear();
    for (IdMap<Var*, GrowableArray<int>*>* byVar : {&fPositionsByVar, &fWritePositionsByVar}) {
        // The lists of an earlier run are freed before the maps drop their pointers to them.
        for (GrowableArray<int>* p : byVar->values())
            poolDelete(p);
        byVar->removeAll();
    }
    for (AccessDesc* a : fAccessLoopMap.keys()) {
        // Appended before the skip below, so fOrdered holds accesses without subscripts too; they
        // are merely absent from the position lists.
        const int at = fOrdered.append(a);
        // An access without subscripts conflicts with none in the dependence test.
        if (aSubscriptedOnly && !a->fComponents)
            continue;
        // Every position of the variable, and apart its writes (a read meets only writes).
        for (IdMap<Var*, GrowableArray<int>*>* byVar : {&fPositionsByVar, &fWritePositionsByVar}) {
            if (byVar == &fWritePositionsByVar && !a->fIsWrite)
                continue;
            GrowableArray<int>* positions = byVar->get(a->fVar);
            if (!positions) {
                positions = new (fPool) GrowableArray<int>(fPool);
                byVar->put(a->fVar, positions);
            }
            // Positions grow from access to access, so each list is sorted, as the binary search
            // in firstAfter requires.
            positions->append(at);
        }
    }
}

// Tests each write on its own, then each access against the later ones of the same variable. A
// pair is thus met once, from its earlier member.
void ParallelFor::checkDependences() {
    pruneAccesses();
    orderAccesses(true);
    for (int p = 0; p < fOrdered.size(); ++p) {
        AccessDesc* a = fOrdered.get(p);
        if (a->fIsWrite)
            checkWriteConflicts(a);
        checkAccessPairs(a, p);
    }
}

void ParallelFor::checkWriteConflicts(AccessDesc* aAccess) {
    // A write such as A(i+j) can conflict with itself: i=1, j=2 and i=2, j=1 both reach element 3.
    // The pair test never compares an access with itself, so this case is caught here.
    if (hasCoupledSubscripts(aAccess))
        throwStatus(ParallelStatus(ParallelStatus::PARALLEL_DEPENDENCE, aAccess->fExpr));
}

void ParallelFor::checkAccessPairs(AccessDesc* aAccess, int aPosition) {
    if (!aAccess->fComponents)
        return;
    // Accesses of other variables never conflict: only the later positions of this one are tested,
    // in the map's order.
    GrowableArray<int>* positions =
        (aAccess->fIsWrite ? fPositionsByVar : fWritePositionsByVar).get(aAccess->fVar);
    // A write looks through all later accesses of the variable, a read through later writes only;
    // two reads never form a pair.
    for (int k = firstAfter(positions, aPosition); positions && k < positions->size(); ++k) {
        const int q = positions->get(k);
        AccessDesc* b = fOrdered.get(q);
        // The cheap comparisons come first, so the subscript analysis in mayConflict runs only for
        // pairs with equal id strings.
        if ((aAccess->fIsWrite || b->fIsWrite) && aAccess->fIdString.asString() == b->fIdString.asString() &&
            mayConflict(aAccess, b))
            throwStatus(ParallelStatus(ParallelStatus::PARALLEL_DEPENDENCE, b->fExpr));
    }
}

// Slot d of the coefficients belongs to the loop at depth d, and slot 0 is the constant. With
// depth 2, {3, 1, 2} uses two indices and gives true, {3, 1, 0} gives false.
bool ParallelFor::usesSeveralIndices(GrowableArray<int>* aCoeffs, LoopDesc* aLoop) {
    if (!aCoeffs || !aLoop || aLoop->fDepth < 1)
        return false;
    int used = 0;
    for (int d = 1; d <= aLoop->fDepth && d < aCoeffs->size(); ++d) {
        if (aCoeffs->get(d) == 0)
            continue;
        LoopDesc* at = aLoop;
        while (at && at->fDepth != d)
            at = at->fParent;
        if (at && at->fIndexVar)
            ++used;
    }
    return used >= 2;
}

// The component list is a run of series: a separator carrying fSeriesSize, then that many
// subscripts. The answer is true only if there is at least one subscript and all of them mix
// indices; in A(i+j, j) the plain j is enough for false.
bool ParallelFor::hasCoupledSubscripts(AccessDesc* aAccess) {
    if (!aAccess->fComponents)
        return false;
    LoopDesc* loop = fAccessLoopMap.get(aAccess);
    GrowableArray<SubscriptDesc*>& list = *aAccess->fComponents;
    bool any = false;
    for (int i = 0; i < list.size();) {
        SubscriptDesc* sep = list.get(i);
        if (!sep || sep->fSeriesSize == -1) {
            client_assertion_failed(kPath, __LINE__, "serieASize != -1");
            return false;
        }
        for (int k = 1; k <= sep->fSeriesSize && i + k < list.size(); ++k) {
            SubscriptDesc* s = list.get(i + k);
            if (!s || !usesSeveralIndices(s->fCoefficients, loop))
                return false;
            any = true;
        }
        // The extra 1 steps over the separator itself.
        i += sep->fSeriesSize + 1;
    }
    return any;
}

// Walks both component lists in step, series by series. Two elements differ as soon as one
// dimension differs, so a single independent subscript pair settles the question; whatever cannot
// be matched up counts as a conflict.
bool ParallelFor::mayConflict(AccessDesc* aA, AccessDesc* aB) {
    if (!aA->fComponents || !aB->fComponents)
        return false;
    GrowableArray<SubscriptDesc*>& la = *aA->fComponents;
    GrowableArray<SubscriptDesc*>& lb = *aB->fComponents;
    LoopDesc* loopA = fAccessLoopMap.get(aA);
    LoopDesc* loopB = fAccessLoopMap.get(aB);
    auto allZero = [](SubscriptDesc* aSub) {
        // Missing coefficients mean an unknown subscript, not a zero one, so it must not be
        // trimmed.
        if (!aSub || !aSub->fCoefficients)
            return false;
        for (int c : *aSub->fCoefficients)
            if (c != 0)
                return false;
        return true;
    };
    int iA = 0, iB = 0;
    while (iA < la.size()) {
        if (iB >= lb.size())
            return true;
        SubscriptDesc* sepA = la.get(iA);
        SubscriptDesc* sepB = lb.get(iB);
        if (!sepA || !sepB || sepA->fSeriesSize == -1 || sepB->fSeriesSize == -1) {
            client_assertion_failed(kPath, __LINE__, "serieASize != -1 && serieBSize != -1");
            return true;
        }
        const int sizeA = sepA->fSeriesSize, sizeB = sepB->fSeriesSize;
        ++iA, ++iB;
        int nA = sizeA, nB = sizeB;
        // Trailing subscripts of constant 0 in the longer series stand for dimensions of size 1.
        while (nA > nB && iA + nA - 1 < la.size() && allZero(la.get(iA + nA - 1)))
            --nA;
        while (nB > nA && iB + nB - 1 < lb.size() && allZero(lb.get(iB + nB - 1)))
            --nB;
        if (nA <= 0 || nB <= 0) {
            client_assertion_failed(kPath, __LINE__, "serieASize > 0 && serieBSize > 0");
            return true;
        }
        // Series of different length after trimming have no dimension-by-dimension match, so a
        // conflict is assumed.
        if (nA != nB)
            return true;
        for (int k = 0; k < nA; ++k)
            if (iA + k < la.size() && iB + k < lb.size() &&
                subscriptsMayDepend(la.get(iA + k), lb.get(iB + k), loopA, loopB) == kIndependent)
                return false;
        // Advances by the full sizes, not the trimmed ones: a series of 3 trimmed to 2 still
        // occupies three entries before the next separator.
        iA += sizeA;
        iB += sizeB;
    }
    return true;
}

// Lifts the deeper loop to the depth of the other, climbs both together to the innermost loop they
// share, then goes outward to the one whose index is aVar. Null means no shared loop has that
// index.
ParallelFor::LoopDesc* ParallelFor::findCommonLoop(LoopDesc* aLoopA, LoopDesc* aLoopB, Var* aVar) {
    LoopDesc* a = aLoopA;
    LoopDesc* b = aLoopB;
    if (a != b) {
        while (a && b && a->fDepth > b->fDepth)
            a = a->fParent;
        while (a && b && b->fDepth > a->fDepth)
            b = b->fParent;
        while (a && b && a != b)
            a = a->fParent, b = b->fParent;
        if (!a || !b)
            return nullptr;
    }
    for (LoopDesc* l = a; l; l = l->fParent)
        if (l->fIndexVar == aVar)
            return l;
    return nullptr;
}

// Compares a0 + cA*i with b0 + cB*i' for two iterations of one loop. The coefficients choose the
// test: equal, one zero, opposite, or the general case.
int ParallelFor::subscriptsMayDepend(SubscriptDesc* aA, SubscriptDesc* aB, LoopDesc* aLoopA, LoopDesc* aLoopB) {
    GrowableArray<int>* ca = aA ? aA->fCoefficients : nullptr;
    GrowableArray<int>* cb = aB ? aB->fCoefficients : nullptr;
    if (!ca || !cb || ca->size() < 1 || cb->size() < 1)
        return kMayDepend;
    // The one index a side uses, with its coefficient; a second index makes it unanalysable.
    auto scan = [](GrowableArray<int>* aC, LoopDesc* aLoop, Var*& aV, long long& aCoeff, bool& aAny) {
        // aAny is kept apart from aV because a nonzero coefficient may belong to a loop without an
        // index variable, which leaves aV null.
        aV = nullptr, aCoeff = 0, aAny = false;
        const int depth = aLoop ? aLoop->fDepth : 0;
        for (int d = 1; d <= depth && d < aC->size(); ++d) {
            if (aC->get(d) == 0)
                continue;
            if (aAny)
                return false;
            aAny = true;
            LoopDesc* at = aLoop;
            while (at && at->fDepth != d)
                at = at->fParent;
            aV = at ? at->fIndexVar : nullptr;
            aCoeff = aC->get(d);
        }
        return true;
    };
    Var* vA = nullptr;
    Var* vB = nullptr;
    long long cA = 0, cB = 0;
    bool anyA = false, anyB = false;
    if (!scan(ca, aLoopA, vA, cA, anyA) || !scan(cb, aLoopB, vB, cB, anyB))
        return kMayDepend;
    // Loop-invariant terms that differ leave the distance unknown.
    if (!sameInvariantTerms(aA->fRdOnlyCoefficients, aB->fRdOnlyCoefficients))
        return kMayDepend;
    // Equal invariant terms cancel, so A(i+n) against A(i+n+1) is judged by the constants 0 and 1
    // alone.
    long long a0 = ca->get(0), b0 = cb->get(0);
    // Without any index the constants decide: A(3) and A(3) meet, A(3) and A(4) never do.
    if (!anyA && !anyB)
        return a0 == b0 ? kDependent : kIndependent;
    if (!vA && !vB) {
        client_assertion_failed(kPath, __LINE__, "ZIV condition not caught inside subscript dependence analysis.\n");
        return kMayDepend;
    }
    if (vA && vB && vA != vB)
        return kMayDepend;
    // If only one side uses an index, its own loop chain is searched, since the other access may
    // lie outside that loop.
    Var* v = vA ? vA : vB;
    LoopDesc* loop = vA && vB ? findCommonLoop(aLoopA, aLoopB, v) : vA ? findCommonLoop(aLoopA, aLoopA, v)
                                                                        : findCommonLoop(aLoopB, aLoopB, v);
    if (!loop)
        return kMayDepend;
    if (!vA)
        cA = 0;
    if (!vB)
        cB = 0;
    // The bounds are read once per loop and kept in its LoopDesc. The end is read only when the
    // start is known, so a known end implies a known start.
    if (!loop->fBoundsRead) {
        AbstractForEntryStmt* fs = loop->fForLoopStmt;
        loop->fBoundsRead = true;
        loop->fStepKnown = boundValue(fs->indexStep(), loop->fStep);
        loop->fStartKnown = boundValue(fs->indexStart(), loop->fStart);
        loop->fEndKnown = loop->fStartKnown && boundValue(fs->indexEnd(), loop->fEnd);
    }
    const long long step = loop->fStep, start = loop->fStart, end = loop->fEnd;
    const bool stepKnown = loop->fStepKnown, startKnown = loop->fStartKnown, endKnown = loop->fEndKnown;
    const bool bounds = startKnown && endKnown;
    // Has to precede the normalisation, whose products fit in 64 bits only for 32-bit factors.
    if ((stepKnown && !fits32(step)) || (startKnown && !fits32(start)) || (endKnown && !fits32(end)))
        return kMayDepend;
    // Without known bounds both stay 0 as mere placeholders, so the tests below check bounds
    // before they use lo or hi.
    long long lo = 0, hi = 0;
    if (bounds) {
        // Start and end are swapped for a loop that counts down.
        lo = start < end ? start : end;
        hi = start < end ? end : start;
    }
    // All of it must stay within 32 bits; a value outside leaves the answer open.
    bool normalised = false;
    // Rewrites the index as lo + step*n. For i = 3:2:9 and subscript i, a0 becomes 3, cA becomes 2
    // and n runs from 0 to 3.
    if (stepKnown && step > 1) {
        normalised = true;
        if (bounds) {
            a0 += lo * cA;
            b0 += lo * cB;
            hi = (hi - lo) / step;
            lo = 0;
        }
        cA *= step;
        cB *= step;
    }
    if (!fits32(a0) || !fits32(b0) || !fits32(cA) || !fits32(cB) || !fits32(lo) || !fits32(hi) || !fits32(hi - lo) ||
        !fits32(step))
        return kMayDepend;
    // Identical subscripts meet only at equal index values. For the top loop's index that is the
    // same iteration, hence no conflict; an inner index takes the same values again in other outer
    // iterations.
    if (a0 == b0 && cA == cB)
        return v == fTopLoop->fIndexVar ? kIndependent : kDependent;
    if (cA == cB) {
        // Strong SIV: the same element is met d iterations apart.
        const long long num = a0 - b0;
        if (!fits32(num))
            return kMayDepend;
        if (normalised) {
            // cA already contains the step here. With step 2, A(i) and A(i+1) give num -1 and cA
            // 2, so they never meet.
            if (!divides(num, cA))
                return kIndependent;
        } else if (stepKnown && step != 0) {
            // Reached for a step of 1 or a negative one, which was not multiplied into cA; a step
            // of 0 would make the divisor 0.
            if (!divides(num, cA * step))
                return kIndependent;
        }
        if (!bounds)
            return kMayDepend;
        const double d = static_cast<double>(num) / static_cast<double>(cA);
        // Over 1..10 the span is 9: A(i) and A(i+10) are 10 apart and independent, A(i) and A(i+1)
        // may depend.
        return std::fabs(d) > static_cast<double>(hi - lo) ? kIndependent : kMayDepend;
    }
    if (cA == 0 || cB == 0) {
        // Weak-zero SIV: only the iteration x meets the fixed element.
        const long long num = b0 - a0, den = cA - cB;
        if (den == 0) {
            client_assertion_failed(kPath, __LINE__, "ZIV condition not caught during dependence analysis.\n");
            return kMayDepend;
        }
        if (!fits32(num) || !divides(num, den))
            return kIndependent;
        if (!bounds)
            return kMayDepend;
        const long long x = num / den;
        return x < lo || x > hi ? kIndependent : kMayDepend;
    }
    if (cA == -cB) {
        // Weak-crossing SIV: the two meet around x.
        const long long num = b0 - a0, den = 2 * cA;
        if (!fits32(num) || !divides(2 * num, den))
            return kIndependent;
        if (!bounds)
            return kMayDepend;
        // A double, because x may lie halfway between two iterations.
        const double x = static_cast<double>(num) / static_cast<double>(den);
        return x < static_cast<double>(lo) || x > static_cast<double>(hi) ? kIndependent : kMayDepend;
    }
    // cA*i - cB*i' = num has integer solutions only if the gcd divides num. A(2*i) against
    // A(4*i+1) has gcd 2 and num 1, so it is independent.
    const long long g = gcd64(std::llabs(cA), std::llabs(cB));
    const long long num = b0 - a0;
    if (!fits32(num) || !divides(num, g))
        return kIndependent;
    if (!bounds)
        return kMayDepend;
    // The sign of the coefficient tells which bound gives the extreme. Over 1..10, 2*i spans 2..20
    // and 3*i+40 spans 43..70; the ranges are disjoint, so the two are independent.
    const long long aMax = cA > 0 ? cA * hi + a0 : cA * lo + a0;
    const long long aMin = cA > 0 ? cA * lo + a0 : cA * hi + a0;
    const long long bMax = cB > 0 ? cB * hi + b0 : cB * lo + b0;
    const long long bMin = cB > 0 ? cB * lo + b0 : cB * hi + b0;
    if (!fits32(aMax) || !fits32(aMin) || !fits32(bMax) || !fits32(bMin))
        return kMayDepend;
    return aMax < bMin || bMax < aMin ? kIndependent : kMayDepend;
}

// ---- parfor mode

void ParallelFor::checkParforAccesses() {
    pruneAccesses();
    // Accesses without subscripts are listed as well, because a use of the whole variable must
    // also be compared with the sliced ones.
    orderAccesses(false);
    for (int p = 0; p < fOrdered.size(); ++p) {
        AccessDesc* a = fOrdered.get(p);
        if (a->fIsWrite)
            checkSlicedWrite(a);
        checkParforPairs(a, p);
    }
}

// Same pairing as checkAccessPairs, but the pair fails when sameAccess says the two differ, with
// no look at whether their elements could meet. The status names the variable and points to the
// earlier access.
void ParallelFor::checkParforPairs(AccessDesc* aAccess, int aPosition) {
    GrowableArray<int>* positions =
        (aAccess->fIsWrite ? fPositionsByVar : fWritePositionsByVar).get(aAccess->fVar);
    for (int k = firstAfter(positions, aPosition); positions && k < positions->size(); ++k) {
        const int q = positions->get(k);
        AccessDesc* b = fOrdered.get(q);
        if ((aAccess->fIsWrite || b->fIsWrite) && aAccess->fIdString.asString() == b->fIdString.asString() &&
            !sameAccess(aAccess, b))
            throwStatus(ParallelStatus(ParallelStatus::PARALLEL_UNCLASSIFIED_VAR, varName(aAccess->fVar),
                                       aAccess->fExpr));
    }
}

// Checks the form of one write: at most one loop index per subscript, at most one invariant
// variable, and no struct variable. A write without subscripts passes through unchecked.
void ParallelFor::checkSlicedWrite(AccessDesc* aAccess) {
    if (!aAccess) {
        client_assertion_failed(kPath, __LINE__, "aDesc != 0");
        return;
    }
    if (!aAccess->fComponents)
        return;
    // The code below relies on fail not returning: r is dereferenced right after its null check.
    auto fail = [&] {
        throwStatus(
            ParallelStatus(ParallelStatus::PARALLEL_UNCLASSIFIED_VAR, varName(aAccess->fVar), aAccess->fExpr));
    };
    if (aAccess->fVar && StructType::cast(aAccess->fVar->type()))
        fail();
    LoopDesc* loop = fAccessLoopMap.get(aAccess);
    const int depth = loop ? loop->fDepth : 0;
    int count = 0;
    for (SubscriptDesc* r : *aAccess->fComponents) {
        if (!r)
            fail();
        if (r->isSeparator()) {
            count = 0;
            continue;
        }
        if (r->fCoefficients) {
            int nonZero = 0;
            for (int d = 1; d <= depth && d < r->fCoefficients->size(); ++d) {
                const int c = r->fCoefficients->get(d);
                if (c == 0)
                    continue;
                // The outermost index may also run backwards: A(-i) passes, A(2*i) fails, and an
                // inner index is accepted with coefficient 1 only.
                if (++nonZero > 1 || (d == 1 ? (c != 1 && c != -1) : c != 1))
                    fail();
            }
            if (r->fCoefficients->size() > 1 && r->fCoefficients->get(1) == 1)
                ++count;
        } else if (r->vectorStart() == -1) {
            // A subscript without coefficients is accepted only if it has a vector start other
            // than -1.
            fail();
        }
        if (r->fRdOnlyCoefficients) {
            // A(i+n) passes; A(i+n+m) fails on the second variable and A(i+2*n) on the
            // coefficient.
            int vars = 0;
            for (auto& e : r->fRdOnlyCoefficients->entries())
                if (++vars > 1 || e.fValue != 1)
                    fail();
        }
    }
    // Catches the loop index in two dimensions, as in A(i, i), which counts 2.
    if (count >= 2)
        fail();
}

// ---- bounds

void ParallelFor::makeLoopBoundsInvariant() {
    // Needs a range vector to rewrite and a function to supply unused names; otherwise the loop is
    // left as it is.
    VectorExpr* range = VectorExpr::cast(fForStmt->indexVectorExpr());
    if (!range || !fFcn)
        return;
    // The end in slot 2, then the start in slot 0; each becomes a variable assigned before the loop.
    const struct {
        int fSlot;
        const char* fName;
    } bounds[] = {{2, "ub_loop"}, {0, "lb_loop"}};
    for (const auto& b : bounds) {
        Expr* e = Expr::cast(range->inData(b.fSlot));
        // A constant bound is already invariant and needs no variable.
        if (!e || ConstExpr::isa(e))
            continue;
        Var* v = fVarFactory.createVar(e->type(), fFcn->unusedVarName(b.fName));
        // The assignment gets a clone because the original expression is marked for deletion
        // below.
        Expr* init = fNodeFactory.cloneExpr(e);
        ExprStmt* s = fNodeFactory.exprStmt(fNodeFactory.assignExpr(fNodeFactory.varExpr(v), init));
        // On the entry edge the assignment runs before the loop, so the bound is evaluated ahead
        // of the iterations.
        fForStmt->cfg()->insertStmt(fForStmt->loopEntryEdge(), s);
        range->setInData(b.fSlot, fNodeFactory.derefExpr(fNodeFactory.varExpr(v)));
        // Marked only after the slot holds the read of the new variable, so the range no longer
        // refers to the old expression.
        e->markForDeletion();
    }
}

} // namespace CG::analysis
