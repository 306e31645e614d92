// Range value records and their handle: sharing, cloning, the lattice predicates, comparisons,
// summaries and the printed form.

#include "krav_xform/analysis/range/rangevalue.hpp"

#include "voxr/base/mempool.hpp"
#include "voxr/base/stringbuffer.hpp"

#include <cmath>
#include <limits>

namespace CG::analysis::range {

using RangeValueDetail::kSourcePath;

namespace {

// Pool memory comes uninitialized. The slots are nulled so that the destructors can tell a filled
// slot, whose record they release, from one never set.
template <class T> T** newSlots(MemPool* aPool, int aCount) {
    T** slots = static_cast<T**>(mempool_alloc_fast(aPool, sizeof(T*) * static_cast<unsigned>(aCount)));
    for (int i = 0; i < aCount; ++i)
        slots[i] = nullptr;
    return slots;
}

// Numbers, structures and value matrices can be compared with each other's elements, but not with
// a matrix described by its dimensions. The mismatch is reported and false becomes the
// comparison's answer.
bool notDim(const RangeValueRecBase* aOther) {
    if (aOther->isDimMatrix()) {
        client_assertion_failed(kSourcePath, __LINE__, "!other->isDimMatrix()");
        return false;
    }
    return true;
}

// The three relations walk structures and matrices in the same way, so the walkers take the
// relation as an argument and hand it down to each nested record.
enum class Cmp { Contains, Equals, ValueContains };

// Dispatches back to the virtual methods, so a nested field or element picks the comparison of its
// own kind.
bool compare(const RangeValueRecBase* aThis, RangeValueRecBase* aOther, Cmp aCmp) {
    switch (aCmp) {
    case Cmp::Contains:
        return aThis->contains(aOther);
    case Cmp::Equals:
        return aThis->equals(aOther);
    case Cmp::ValueContains:
        break;
    }
    return aThis->valueContains(aOther);
}

// A scalar (number or structure) against a value matrix: against every element, or the empty one.
bool scalarAgainstMatrix(const RangeValueRecBase* aThis, RangeValueRecValMatrix* aOther, Cmp aCmp) {
    if (aOther->getNumberOfElements() == 0)
        return compare(aThis, aOther->getEmptyElement(), aCmp);
    // All elements must pass: the number [0, 10] contains a matrix of [1, 2] and [5, 9], but not
    // one of [1, 2] and [5, 12].
    for (int i = 0; i < aOther->getNumberOfElements(); ++i)
        if (!compare(aThis, aOther->getElement(i), aCmp))
            return false;
    return true;
}

} // namespace

void RangeValueRecBase::destroy(RangeValueRecBase* aRec) {
    // Its last reference dropped (release, inline): the destructor of its kind, then its block (as big as the kind).
    MemPool* pool = aRec->fPool;
    // The kind, like the pool, has to be read before the destructor ends the record. The size must
    // match the one the block was allocated with, as the block carries no header to tell it.
    const std::size_t bytes = aRec->isPrim() ? sizeof(RangeValueRecPrim) : aRec->isStruct() ? sizeof(RangeValueRecStruct)
                              : aRec->isValMatrix() ? sizeof(RangeValueRecValMatrix) : sizeof(RangeValueRecDimMatrix);
    aRec->~RangeValueRecBase(), mempool_recycle_sized(pool, aRec, bytes);
}
// ---------------------------------------------------------------------------------- scalars

void RangeValueRecScalar::setValue(RangeValueRecScalar* aSrc) {
    // Overwrites this record in place with the contents of another of the same kind, so every
    // handle on this record sees the new value.
    if (isPrim()) {
        toPrim()->setRange(aSrc->toPrim()->getRange());
        return;
    }
    RangeValueRecStruct* s = toStruct();
    RangeValueRecStruct* src = aSrc->toStruct();
    if (!(s->getNumberOfFields() == src->getNumberOfFields())) {
        client_assertion_failed(kSourcePath, __LINE__, "s->getNumberOfFields() == src->getNumberOfFields()");
        return;
    }
    // A structure without fields has nothing but its flag to copy; the loop below would leave the
    // flag stale.
    if (s->getNumberOfFields() == 0) {
        s->fBottom = src->isBottom();
        return;
    }
    for (int i = 0; i < s->getNumberOfFields(); ++i)
        s->setField(i, src->getField(i));
}

// A number has no nested records, so the shallow clone is already a full copy.
RangeValueRecBase* RangeValueRecPrim::shallowClone() const {
    return new (pool()) RangeValueRecPrim(pool(), fRange);
}

// A matrix on the other side is compared element by element; a structure is a kind mismatch,
// reported and answered with false.
bool RangeValueRecPrim::contains(RangeValueRecBase* aOther) const {
    if (!notDim(aOther))
        return false;
    if (aOther->isValMatrix())
        return scalarAgainstMatrix(this, aOther->toValMatrix(), Cmp::Contains);
    if (!aOther->isPrim()) {
        client_assertion_failed(kSourcePath, __LINE__, "other->isPrim()");
        return false;
    }
    return fRange.contains(aOther->toPrim()->getRange());
}

bool RangeValueRecPrim::equals(RangeValueRecBase* aOther) const {
    if (!notDim(aOther))
        return false;
    if (aOther->isValMatrix())
        return scalarAgainstMatrix(this, aOther->toValMatrix(), Cmp::Equals);
    if (!aOther->isPrim()) {
        client_assertion_failed(kSourcePath, __LINE__, "other->isPrim()");
        return false;
    }
    return fRange.equals(aOther->toPrim()->getRange());
}

// A number has no dimensions to leave out, so containment of the value is plain containment.
bool RangeValueRecPrim::valueContains(RangeValueRecBase* aOther) const {
    return contains(aOther);
}

void RangeValueRecPrim::toString(CG::StringBuffer& aBuffer) const {
    fRange.toString(aBuffer);
}

// With a positive count the slots are still null and must all be filled through setField before
// the record is queried, since isBottom and the comparisons read the fields without a null test. A
// count of zero or less gives a bottom structure without fields.
RangeValueRecStruct::RangeValueRecStruct(MemPool* aPool, int aNumFields)
    : RangeValueRecScalar(aPool, false), fNumFields(aNumFields > 0 ? aNumFields : 0) {
    if (fNumFields > 0)
        fFields = newSlots<RangeValueRecBase>(aPool, fNumFields);
    else
        fBottom = true;
}

// The structure whose fields are not tracked: the flag alone tells bottom (true) from unknown
// (false), as getOtherRange reads it.
RangeValueRecStruct::RangeValueRecStruct(MemPool* aPool, bool aIsBottom)
    : RangeValueRecScalar(aPool, false), fNumFields(0), fBottom(aIsBottom) {}

// Gives up this structure's reference on each field; a field shared with a clone lives on until
// its last holder lets go.
RangeValueRecStruct::~RangeValueRecStruct() {
    if (!fFields)
        return;
    for (int i = 0; i < fNumFields; ++i)
        if (fFields[i])
            release(fFields[i]);
    mempool_recycle(fFields);
}

// The clone gets its own slots but shares the field records, so replacing a field in one leaves
// the other alone, while altering a shared field record shows in both.
RangeValueRecBase* RangeValueRecStruct::shallowClone() const {
    // The flag has to be passed on here, because the constructor taking a count would turn an
    // unknown structure into bottom.
    if (fNumFields == 0)
        return new (pool()) RangeValueRecStruct(pool(), fBottom);
    RangeValueRecStruct* c = new (pool()) RangeValueRecStruct(pool(), fNumFields);
    for (int i = 0; i < fNumFields; ++i)
        c->setField(i, fFields[i]);
    return c;
}

// One field with a value is enough to make the whole structure not bottom: a bottom field beside
// [1, 2] gives false.
bool RangeValueRecStruct::isBottom() const {
    if (fNumFields == 0)
        return fBottom;
    for (int i = 0; i < fNumFields; ++i)
        if (!fFields[i]->isBottom())
            return false;
    return true;
}

bool RangeValueRecStruct::containsNoValue() const {
    for (int i = 0; i < fNumFields; ++i)
        if (!fFields[i]->containsNoValue())
            return false;
    return true;
}

// Shared by the three relations of structures. Both sides must have the same number of fields; the
// fields are then compared pairwise, and the first that fails decides.
static bool structCompare(const RangeValueRecStruct* aThis, RangeValueRecBase* aOther, Cmp aCmp) {
    if (!notDim(aOther))
        return false;
    if (aOther->isValMatrix())
        return scalarAgainstMatrix(aThis, aOther->toValMatrix(), aCmp);
    if (!aOther->isStruct()) {
        client_assertion_failed(kSourcePath, __LINE__, "other->isStruct()");
        return false;
    }
    RangeValueRecStruct* o = aOther->toStruct();
    const int n = aThis->getNumberOfFields();
    if (!(o->getNumberOfFields() == n)) {
        client_assertion_failed(kSourcePath, __LINE__, "other->toStruct()->getNumberOfFields() == n");
        return false;
    }
    // Without fields the flags decide. For containment an unknown structure contains either kind,
    // while a bottom one contains only bottom: bottom against unknown gives false.
    if (n == 0) {
        if (aCmp == Cmp::Equals)
            return aThis->isBottom() == o->isBottom();
        return !aThis->isBottom() || o->isBottom();
    }
    for (int i = 0; i < n; ++i)
        if (!compare(aThis->getField(i), o->getField(i), aCmp))
            return false;
    return true;
}

bool RangeValueRecStruct::equals(RangeValueRecBase* aOther) const {
    return structCompare(this, aOther, Cmp::Equals);
}
bool RangeValueRecStruct::contains(RangeValueRecBase* aOther) const {
    return structCompare(this, aOther, Cmp::Contains);
}
bool RangeValueRecStruct::valueContains(RangeValueRecBase* aOther) const {
    return structCompare(this, aOther, Cmp::ValueContains);
}

// Two fields print as S: {#0:a,#1:b}, with each field in its own printed form.
void RangeValueRecStruct::toString(CG::StringBuffer& aBuffer) const {
    aBuffer.append("S: {");
    for (int i = 0; i < fNumFields; ++i) {
        if (i > 0)
            aBuffer.append(",");
        aBuffer.appendFormat("#%d:", i);
        fFields[i]->toString(aBuffer);
    }
    aBuffer.append("}");
}

// ------------------------------------------------------------------------------ value matrices

RangeValueRecValMatrix::RangeValueRecValMatrix(MemPool* aPool, int aNumElements)
    : RangeValueRecBase(aPool, false, false, false), fNumElements(aNumElements > 0 ? aNumElements : 0),
      fElements(newSlots<RangeValueRecScalar>(aPool, fNumElements > 0 ? fNumElements : 1)) {}

// Mirrors the constructor, which allots one slot even for a matrix without elements; that slot
// holds the empty element and has to be released too.
RangeValueRecValMatrix::~RangeValueRecValMatrix() {
    const int slots = fNumElements > 0 ? fNumElements : 1;
    for (int i = 0; i < slots; ++i)
        if (fElements[i])
            release(fElements[i]);
    mempool_recycle(fElements);
}

// Copies the slots but shares the element records. The slot count again includes the empty
// element, without which a cloned empty matrix could not be compared.
RangeValueRecBase* RangeValueRecValMatrix::shallowClone() const {
    RangeValueRecValMatrix* c = new (pool()) RangeValueRecValMatrix(pool(), fNumElements);
    const int slots = fNumElements > 0 ? fNumElements : 1;
    for (int i = 0; i < slots; ++i)
        c->store(c->fElements[i], fElements[i]);
    return c;
}

bool RangeValueRecValMatrix::isBottom() const {
    // A matrix without elements is a known value rather than a missing one. The loop would find no
    // counterexample and answer true, so the case is settled first.
    if (fNumElements == 0)
        return false;
    for (int i = 0; i < fNumElements; ++i)
        if (!fElements[i]->isBottom())
            return false;
    return true;
}

bool RangeValueRecValMatrix::containsNoValue() const {
    // As in isBottom, being empty is itself a value, so the answer is false before the loop can
    // say otherwise.
    if (fNumElements == 0)
        return false;
    for (int i = 0; i < fNumElements; ++i)
        if (!fElements[i]->containsNoValue())
            return false;
    return true;
}

// Shared by the three relations of value matrices: against a scalar each element is compared with
// it, against another value matrix the elements are compared in pairs.
static bool valMatrixCompare(const RangeValueRecValMatrix* aThis, RangeValueRecBase* aOther, Cmp aCmp) {
    if (!notDim(aOther))
        return false;
    const int n = aThis->getNumberOfElements();
    // The empty element speaks for a matrix without elements. If the other side is an empty matrix
    // as well, scalarAgainstMatrix takes its empty element in turn.
    if (n == 0)
        return compare(aThis->getEmptyElement(), aOther, aCmp);
    if (aOther->isScalar()) {
        // A scalar stands for every element, so a matrix of [3, 3] and [3, 3] equals the number
        // [3, 3], and a single differing element makes it false.
        for (int i = 0; i < n; ++i)
            if (!compare(aThis->getElement(i), aOther, aCmp))
                return false;
        return true;
    }
    if (!aOther->isValMatrix()) {
        client_assertion_failed(kSourcePath, __LINE__, "other->isValMatrix()");
        return false;
    }
    RangeValueRecValMatrix* vm = aOther->toValMatrix();
    // Elements are paired by position, which makes sense only for equal counts; a difference is
    // reported and answered with false.
    if (!(vm->getNumberOfElements() == n)) {
        client_assertion_failed(kSourcePath, __LINE__, "vm->getNumberOfElements() == fNumElements");
        return false;
    }
    for (int i = 0; i < n; ++i)
        if (!compare(aThis->getElement(i), vm->getElement(i), aCmp))
            return false;
    return true;
}

bool RangeValueRecValMatrix::equals(RangeValueRecBase* aOther) const {
    return valMatrixCompare(this, aOther, Cmp::Equals);
}
bool RangeValueRecValMatrix::contains(RangeValueRecBase* aOther) const {
    return valMatrixCompare(this, aOther, Cmp::Contains);
}
bool RangeValueRecValMatrix::valueContains(RangeValueRecBase* aOther) const {
    return valMatrixCompare(this, aOther, Cmp::ValueContains);
}

// Two elements print as V: {[0]=a,[1]=b}; a matrix without elements prints as V: {}, without its
// empty element.
void RangeValueRecValMatrix::toString(CG::StringBuffer& aBuffer) const {
    aBuffer.append("V: {");
    for (int i = 0; i < fNumElements; ++i) {
        if (i > 0)
            aBuffer.append(",");
        aBuffer.appendFormat("[%d]=", i);
        fElements[i]->toString(aBuffer);
    }
    aBuffer.append("}");
}

// -------------------------------------------------------------------------- dimension matrices

RangeValueRecDimMatrix::RangeValueRecDimMatrix(MemPool* aPool, int aNumDimensions)
    : RangeValueRecBase(aPool, false, true, false), fDimensions(aPool, aNumDimensions, CG::Range()) {}

RangeValueRecDimMatrix::RangeValueRecDimMatrix(MemPool* aPool, const RangeArray& aDimensions)
    : RangeValueRecBase(aPool, false, true, false), fDimensions(aPool, aDimensions.size()) {
    for (int i = 0; i < aDimensions.size(); ++i)
        fDimensions.set(i, aDimensions.get(i));
}

// The value may never have been set, so it is released only when present.
RangeValueRecDimMatrix::~RangeValueRecDimMatrix() {
    if (fValue)
        release(fValue);
}

// The dimensions are copied into an array of the clone's own, while the value record is shared.
RangeValueRecBase* RangeValueRecDimMatrix::shallowClone() const {
    RangeValueRecDimMatrix* c = new (pool()) RangeValueRecDimMatrix(pool(), fDimensions);
    c->setValue(fValue);
    return c;
}

// Answers true or unknown but never false. One dimension with a maximum of zero suffices: [0, 0] x
// [3, 3] is empty for certain, while [0, 5] x [3, 3] may or may not be.
CG::Bool3 RangeValueRecDimMatrix::isEmptyMatrix() const {
    for (int i = 0; i < fDimensions.size(); ++i) {
        const CG::Range& d = fDimensions.get(i);
        // A dimension without a value says nothing about the size, so its maximum is not
        // consulted.
        if (!d.contains_no_value() && d.getmax() == 0.0)
            return CG::Bool3::True();
    }
    return CG::Bool3::Unknown();
}

// Needs every dimension and the value to be bottom; a single known dimension makes the answer
// false. The value must have been set by then.
bool RangeValueRecDimMatrix::isBottom() const {
    for (int i = 0; i < fDimensions.size(); ++i)
        if (!fDimensions.get(i).is_bottom())
            return false;
    return fValue->isBottom();
}

bool RangeValueRecDimMatrix::containsNoValue() const {
    for (int i = 0; i < fDimensions.size(); ++i)
        if (!fDimensions.get(i).contains_no_value())
            return false;
    return fValue->containsNoValue();
}

// Checks the other side before it is read as a dimension matrix. The number of dimensions matters
// only to callers that compare sizes, so valueContains turns that test off.
static RangeValueRecDimMatrix* otherDim(const RangeValueRecDimMatrix* aThis, RangeValueRecBase* aOther,
                                        bool aSameDims) {
    if (!aOther->isDimMatrix()) {
        client_assertion_failed(kSourcePath, __LINE__, "other->isDimMatrix()");
        return nullptr;
    }
    RangeValueRecDimMatrix* dm = aOther->toDimMatrix();
    if (aSameDims && !(aThis->getNumberOfDimensions() == dm->getNumberOfDimensions())) {
        client_assertion_failed(kSourcePath, __LINE__,
                                "getNumberOfDimensions() == dm->getNumberOfDimensions()");
        return nullptr;
    }
    return dm;
}

// Both the sizes and the value must be covered: [0, 10] x [1, 1] = [0, 5] contains [2, 3] x [1, 1]
// = [1, 2], but not the same sizes with the value [1, 6].
bool RangeValueRecDimMatrix::contains(RangeValueRecBase* aOther) const {
    RangeValueRecDimMatrix* dm = otherDim(this, aOther, true);
    if (!dm)
        return false;
    for (int i = 0; i < fDimensions.size(); ++i)
        if (!fDimensions.get(i).contains(dm->getDimensionRange(i)))
            return false;
    return fValue->contains(dm->getValue());
}

bool RangeValueRecDimMatrix::equals(RangeValueRecBase* aOther) const {
    RangeValueRecDimMatrix* dm = otherDim(this, aOther, true);
    if (!dm)
        return false;
    for (int i = 0; i < fDimensions.size(); ++i)
        if (!fDimensions.get(i).equals(dm->getDimensionRange(i)))
            return false;
    return fValue->equals(dm->getValue());
}

// Leaves the sizes out, so matrices of different shape, even with different numbers of dimensions,
// can be compared by their values.
bool RangeValueRecDimMatrix::valueContains(RangeValueRecBase* aOther) const {
    RangeValueRecDimMatrix* dm = otherDim(this, aOther, false);
    return dm && fValue->valueContains(dm->getValue());
}

// A matrix of two dimensions prints as D: a x b = v.
void RangeValueRecDimMatrix::toString(CG::StringBuffer& aBuffer) const {
    aBuffer.append("D: ");
    for (int i = 0; i < fDimensions.size(); ++i) {
        if (i > 0)
            aBuffer.append(" x ");
        fDimensions.get(i).toString(aBuffer);
    }
    aBuffer.append(" = ");
    fValue->toString(aBuffer);
}

// ---------------------------------------------------------------------------------- the handle

// A handle on a record (the factory's): inline in the header, as the other handle operations.




bool RangeValue::check() const {
    // Reports an empty handle and returns false, on which most accessors below fall back to a
    // neutral answer such as 0, unknown or another empty handle.
    if (fRec == nullptr) {
        client_assertion_failed(kSourcePath, __LINE__, "fRec != 0");
        return false;
    }
    return true;
}

// The record as a number, a structure or a dimension matrix; null (after the kind check has reported)
// when it is of another kind, so that nothing reads it through the wrong type.
static RangeValueRecPrim* asPrim(RangeValueRecBase* aRec) {
    if (!aRec->isPrim()) {
        (void)aRec->toPrim();
        return nullptr;
    }
    return aRec->toPrim();
}
static RangeValueRecStruct* asStruct(RangeValueRecBase* aRec) {
    if (!aRec->isStruct()) {
        (void)aRec->toStruct();
        return nullptr;
    }
    return aRec->toStruct();
}
static RangeValueRecDimMatrix* asDim(RangeValueRecBase* aRec) {
    if (!aRec->isDimMatrix()) {
        (void)aRec->toDimMatrix();
        return nullptr;
    }
    return aRec->toDimMatrix();
}

RangeValue RangeValue::shallowClone() const {
    return check() ? RangeValue(fRec->shallowClone()) : RangeValue();
}

// Only a value matrix tracks its elements separately. A dimension matrix keeps one value for all
// its elements, so it counts as 1 whatever its size.
int RangeValue::getNumberOfValues() const {
    if (!check())
        return 0;
    return fRec->isValMatrix() ? fRec->toValMatrix()->getNumberOfElements() : 1;
}

int RangeValue::getNumberOfDimensions() const {
    RangeValueRecDimMatrix* d = check() ? asDim(fRec) : nullptr;
    return d ? d->getNumberOfDimensions() : 0;
}

// Returns a reference into the record, so the handle must hold a dimension matrix, and the
// reference is good only while that record lives.
const RangeArray& RangeValue::getDimensions() const {
    check();
    return fRec->toDimMatrix()->getDimensions();
}

CG::Range RangeValue::getDimensionRange(int aIndex) const {
    RangeValueRecDimMatrix* d = check() ? asDim(fRec) : nullptr;
    return d ? d->getDimensionRange(aIndex) : CG::Range::unknown();
}

// Looks through a matrix to the structure inside: the first element speaks for a value matrix, the
// common value for a dimension matrix. A matrix without elements gives 0.
int RangeValue::getNumberOfFields() const {
    if (!check())
        return 0;
    const RangeValueRecBase* r = fRec;
    if (fRec->isValMatrix()) {
        RangeValueRecValMatrix* vm = fRec->toValMatrix();
        if (vm->getNumberOfElements() == 0)
            return 0;
        r = vm->getElement(0);
    } else if (fRec->isDimMatrix()) {
        r = fRec->toDimMatrix()->getValue();
    }
    if (!r->isStruct()) {
        client_assertion_failed(kSourcePath, __LINE__, "r->isStruct()");
        return 0;
    }
    return r->toStruct()->getNumberOfFields();
}

// The index matters only for a value matrix. A dimension matrix returns its one value for any
// index, and a scalar returns itself, so callers can loop up to getNumberOfValues over any kind.
RangeValue RangeValue::getRangeValue(int aIndex) const {
    if (!check())
        return RangeValue();
    if (fRec->isValMatrix())
        return RangeValue(fRec->toValMatrix()->getElement(aIndex));
    if (fRec->isMatrix()) {
        if (!fRec->isDimMatrix())
            client_assertion_failed(kSourcePath, __LINE__, "fRec->isDimMatrix()");
        return RangeValue(fRec->toDimMatrix()->getValue());
    }
    return *this;
}

RangeValue RangeValue::getStructRangeValue(int aField) const {
    if (!check())
        return RangeValue();
    RangeValueRecStruct* s = asStruct(fRec);
    return s ? RangeValue(s->getField(aField)) : RangeValue();
}

// For a scalar the element index is ignored; otherwise the element is fetched first and the field
// is then taken from it.
RangeValue RangeValue::getStructRangeValue(int aIndex, int aField) const {
    if (!check())
        return RangeValue();
    if (fRec->isScalar())
        return getStructRangeValue(aField);
    return getRangeValue(aIndex).getStructRangeValue(aField);
}

bool RangeValue::isBottomOther() const {
    return check() && fRec->isBottom();
}

bool RangeValue::containsNoValue() const {
    return check() && fRec->containsNoValue();
}

CG::Bool3 RangeValue::isEmptyMatrix() const {
    return check() ? fRec->isEmptyMatrix() : CG::Bool3::Unknown();
}

// Unlike the accessors, the containment tests do not report an empty handle: it contains nothing
// and is contained in nothing, not even in another empty one.
bool RangeValue::containsOther(const RangeValue& aOther) const {
    return fRec && aOther.fRec && fRec->contains(aOther.fRec);
}

bool RangeValue::valueContains(const RangeValue& aOther) const {
    return fRec && aOther.fRec && fRec->valueContains(aOther.fRec);
}

bool RangeValue::equalsOther(const RangeValue& aOther) const {
    // Two empty handles are equal, an empty and a filled one are not; neither case is reported.
    if (!fRec)
        return !aOther.fRec;
    return aOther.fRec && fRec->equals(aOther.fRec);
}

// This and the three tests that follow apply to numbers alone. Another kind is reported through
// asPrim and answered with false, so a false answer does not prove the opposite property.
bool RangeValue::containsNan() const {
    RangeValueRecPrim* p = check() ? asPrim(fRec) : nullptr;
    return p && p->getRange().contains_nan();
}
bool RangeValue::isIntegral() const {
    RangeValueRecPrim* p = check() ? asPrim(fRec) : nullptr;
    return p && p->getRange().is_integral();
}
bool RangeValue::isFinite() const {
    RangeValueRecPrim* p = check() ? asPrim(fRec) : nullptr;
    return p && p->getRange().is_finite();
}
bool RangeValue::isSingleton() const {
    RangeValueRecPrim* p = check() ? asPrim(fRec) : nullptr;
    return p && p->getRange().is_singleton();
}

CG::Range RangeValue::getOtherRange() const {
    if (!check())
        return CG::Range::unknown();
    // A structure without fields still maps onto a plain range, bottom or unknown by its flag. One
    // with fields has no single range, so asking for it is reported.
    if (fRec->isStruct()) {
        RangeValueRecStruct* s = fRec->toStruct();
        if (!(s->getNumberOfFields() == 0)) {
            client_assertion_failed(kSourcePath, __LINE__, "getNumberOfFields() == 0");
            return CG::Range::unknown();
        }
        return s->isBottom() ? CG::Range::bottom() : CG::Range::unknown();
    }
    RangeValueRecPrim* p = asPrim(fRec);
    return p ? p->getRange() : CG::Range::unknown();
}

// A structure has no numeric range of its own, so unknown is the answer that covers whatever its
// fields hold.
static CG::Range unitedOfScalar(const RangeValueRecBase* aRec) {
    return aRec->isPrim() ? aRec->toPrim()->getRange() : CG::Range::unknown();
}

// One range covering all values of the record: elements [1, 2] and [5, 6] give [1, 6]. A value
// matrix without elements gives bottom, the start of the union, and a single structure among the
// elements makes the result unknown.
CG::Range RangeValue::getOtherUnitedRange() const {
    if (fRec->isDimMatrix())
        return unitedOfScalar(fRec->toDimMatrix()->getValue());
    if (fRec->isValMatrix()) {
        RangeValueRecValMatrix* vm = fRec->toValMatrix();
        CG::Range r = CG::Range::bottom();
        for (int i = 0; i < vm->getNumberOfElements(); ++i) {
            if (vm->getElement(i)->isStruct())
                return CG::Range::unknown();
            r = CG::Range::r_union(r, vm->getElement(i)->toPrim()->getRange());
        }
        return r;
    }
    return unitedOfScalar(fRec);
}

// Adds up the precision of the parts, going down through elements and fields. An empty handle
// gives 0.
double RangeValue::getPrecision() const {
    if (!check())
        return 0.0;
    double sum = 0.0;
    if (fRec->isPrim()) {
        sum = CG::Range::getPrecision(fRec->toPrim()->getRange());
    } else if (fRec->isValMatrix()) {
        for (int i = 0; i < getNumberOfValues(); ++i)
            sum += getRangeValue(i).getPrecision();
    } else if (fRec->isDimMatrix()) {
        // For a dimension matrix only the sizes are counted; the precision of its value does not
        // enter the sum.
        const RangeArray& dims = fRec->toDimMatrix()->getDimensions();
        for (int i = 0; i < dims.size(); ++i)
            sum += CG::Range::getPrecision(dims.get(i));
    } else {
        if (!fRec->isStruct()) {
            client_assertion_failed(kSourcePath, __LINE__, "isStruct()");
            return 0.0;
        }
        RangeValueRecStruct* s = fRec->toStruct();
        for (int f = 0; f < s->getNumberOfFields(); ++f)
            sum += getStructRangeValue(f).getPrecision();
    }
    // Adding infinities of opposite sign gives NaN, which compares false with everything. NaN and
    // minus infinity are both turned into plus infinity, so that callers can compare the result.
    if (std::isnan(sum) || sum == -std::numeric_limits<double>::infinity())
        return std::numeric_limits<double>::infinity();
    return sum;
}

// An empty handle appends nothing, so the string form below is then empty.
void RangeValue::toString(CG::StringBuffer& aBuffer) const {
    if (fRec)
        fRec->toString(aBuffer);
}

std::string RangeValue::toString() const {
    CG::StringBuffer buffer;
    toString(buffer);
    return buffer.c_str();
}

// A record's block has no header: it takes the record's bytes alone (16 fewer than a block with one).
void* RangeValueRecBase::operator new(std::size_t aBytes, MemPool* aPool) noexcept {
    // The operator is declared noexcept, so an exception leaving it would end the program. It
    // returns null instead, and a new expression then skips the constructor and yields null
    // itself.
    try {
        return mempool_alloc_sized(aPool, aBytes);
    } catch (...) {
        return nullptr;
    }
}

} // namespace CG::analysis::range
