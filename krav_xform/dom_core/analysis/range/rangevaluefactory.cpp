// The range value factory: the representation of IR types, values built from types, parts and
// constants, the shared unknown, bottom and uninitialised values, and the shape checks.

#include "krav_xform/analysis/range/rangevaluefactory.hpp"

#include "rangevaluefactory_detail.hpp"

#include "voxr/base/assert.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/base/string.hpp"
#include "voxr/const/const.hpp"
#include "voxr/const/value.hpp"
#include "voxr/type/type.hpp"
#include "voxr/type/typetools.hpp"

namespace CG::analysis::range {

using FactoryDetail::kPath;
using FactoryDetail::require;

namespace {

// Turns one dimension of a dynamic matrix type into a range of sizes. A known bound of 8 gives 0
// to 8 when the dimension is variable and exactly 8 when it is fixed; with no known bound the
// caller's aUnbounded is used as it stands.
Range dimRangeOf(DynamicMatrixType* aType, int aDim, const Range& aUnbounded) {
    const Size64 u = aType->upperBound(aDim);
    if (!u.isKnown())
        return aUnbounded;
    if (aType->isVariableDimension(aDim))
        return Range(0.0, u.toDouble(), false, true);
    return Range(u.toDouble());
}

} // namespace

// The default dimension range runs from 0 to the largest 32-bit signed integer. The three shared
// records are made in the body because createRecPrim allocates from fPool, and each gets a
// reference owned by the factory, so it outlives the handles that come and go around it.
RangeValueFactory::RangeValueFactory(MemPool* aPool)
    : fUnknownPrim(nullptr), fBottomPrim(nullptr), fUninitPrim(nullptr), fPool(aPool),
      fDefaultDimRange(0.0, 2147483647.0, false, true), fUnknownCache(aPool), fBottomCache(aPool),
      fUninitCache(aPool), fConstCache(aPool), fRestrictCache(aPool) {
    fUnknownPrim = createRecPrim(Range::unknown());
    fUnknownPrim->addRef();
    fBottomPrim = createRecPrim(Range::bottom());
    fBottomPrim->addRef();
    fUninitPrim = createRecPrim(Range::uninit());
    fUninitPrim->addRef();
}

// Gives back the references taken by the constructor and by madePrim. Caches and the last-type
// value are members, so they are destroyed after this body and may still hold handles to the same
// records until then.
RangeValueFactory::~RangeValueFactory() {
    dropMadePrims();
    for (RangeValueRecPrim* p : {fUninitPrim, fBottomPrim, fUnknownPrim})
        RangeValueRecBase::release(p);
}

// ------------------------------------------------------------------------------ record makers

RangeValueRecPrim* RangeValueFactory::createRecPrim(const Range& aRange) {
    // The new record comes back without a reference taken here. The caller has to wrap it in a
    // RangeValue, store it in another record or call addRef, as the constructor does.
    return new (fPool) RangeValueRecPrim(fPool, aRange);
}

RangeValueRecStruct* RangeValueFactory::createRecStruct(int aNumFields) {
    return new (fPool) RangeValueRecStruct(fPool, aNumFields);
}

// Overload resolution separates this from the field-count version by argument type alone: an int
// is a number of fields, a bool is the bottom flag. Changing the type of an argument at a call
// site would silently change its meaning.
RangeValueRecStruct* RangeValueFactory::createRecStruct(bool aIsBottom) {
    return new (fPool) RangeValueRecStruct(fPool, aIsBottom);
}

RangeValueRecStruct* RangeValueFactory::createRecStruct(Type* aType) {
    require(StructType::isa(aType), __LINE__, "StructType::isa(aType)");
    return createRecFromType(aType)->toStruct();
}

// Every element points at the same scalar record, so a later change to one element must go through
// setElement and not through the record itself.
RangeValueRecValMatrix* RangeValueFactory::createRecValMatrix(int aNumElements, const RangeValue& aElement) {
    RangeValueRecValMatrix* m = new (fPool) RangeValueRecValMatrix(fPool, aNumElements);
    RangeValueRecScalar* e = aElement.record()->toScalar();
    // With no elements there is nothing to carry the shape of an element, so a bottom value made
    // from aElement is kept in its place.
    if (aNumElements == 0) {
        m->setEmptyElement(makeBottom(aElement).record()->toScalar());
        return m;
    }
    for (int i = 0; i < aNumElements; ++i)
        m->setElement(i, e);
    return m;
}

// Dimensions start at the widest default range; callers that know more from a type narrow them
// afterwards with setDimensionRange.
RangeValueRecDimMatrix* RangeValueFactory::createRecDimMatrix(int aNumDims, RangeValueRecScalar* aElement) {
    require(aNumDims > 0, __LINE__, "nDims > 0");
    RangeValueRecDimMatrix* m = new (fPool) RangeValueRecDimMatrix(fPool, aNumDims);
    for (int i = 0; i < aNumDims; ++i)
        m->setDimensionRange(i, fDefaultDimRange);
    m->setValue(aElement);
    return m;
}

RangeValueRecDimMatrix* RangeValueFactory::createRecDimMatrix(const RangeValue& aElement,
                                                              const RangeArray& aDims) {
    RangeValueRecDimMatrix* m = new (fPool) RangeValueRecDimMatrix(fPool, aDims);
    m->setValue(elementRecord(aElement.record()));
    return m;
}

// Reduces a record of any shape to the one scalar a dynamic matrix can hold. The null test follows
// the unwrapping so that it also covers a matrix whose value is null.
RangeValueRecScalar* RangeValueFactory::elementRecord(RangeValueRecBase* aElement) {
    if (aElement && aElement->isDimMatrix())
        aElement = aElement->toDimMatrix()->getValue();
    if (!aElement)
        return fUnknownPrim;
    // A static matrix element has no single value of its own here: any number.
    return aElement->isScalar() ? aElement->toScalar() : fUnknownPrim;
}

// Decides whether a static matrix is tracked element by element or collapsed into one scalar for
// all its elements. The makers, r_const and verifyCorrectType depend on this answer, so a change
// here alters the record shape for a type everywhere at once.
int RangeValueFactory::getValMatrixSize(StaticMatrixType* aType) {
    Type* b = aType->base();
    // A struct with a single field is judged by that field, with any matrix around the field's
    // type removed first.
    if (StructType* s = StructType::cast(b); s && s->numFields() == 1)
        b = TypeTools::stripMatrix(s->fieldType(0));
    if (!QuasiNumericType::isa(b) && !ComplexType::isa(b))
        return NOT_VAL_MATRIX;
    const int n = aType->numElements().toInt();
    // The unsigned cast tests both ends at once: 0 and 10 pass, 11 fails, and -1 becomes
    // 4294967295 and fails too.
    return static_cast<unsigned>(n) <= 10u ? n : NOT_VAL_MATRIX;
}

// Only the fields of an outermost struct are left unset; matrix elements are built in full. A
// static matrix of 4 integers gives a record with 4 elements, while one of 20 gives a single
// record of the element type, with no matrix record around it.
RangeValueRecBase* RangeValueFactory::createRecFromTypeShallow(Type* aType) {
    if (StructType* s = StructType::cast(aType))
        return createRecStruct(s->numFields());
    if (StaticMatrixType* t = StaticMatrixType::cast(aType)) {
        const int n = getValMatrixSize(t);
        RangeValueRecBase* e = createRecFromType(t->base());
        if (n == NOT_VAL_MATRIX)
            return e;
        // The handle owns the element record during the call. With zero elements nothing else
        // keeps it, so it is released here.
        return createRecValMatrix(n, RangeValue(e));
    }
    if (DynamicMatrixType* t = DynamicMatrixType::cast(aType)) {
        // Held by a handle because elementRecord may keep just an inner part of it, such as the
        // value of a nested matrix; the rest is freed when the handle goes.
        RangeValue e = RangeValue(createRecFromType(t->base()));
        RangeValueRecDimMatrix* m = createRecDimMatrix(t->numDimensions(), elementRecord(e.record()));
        for (int i = 0; i < t->numDimensions(); ++i)
            m->setDimensionRange(i, dimRangeOf(t, i, fDefaultDimRange));
        return m;
    }
    return createRecPrim(Range::from_type(aType));
}

// Builds a new record on each call and fills struct fields recursively. Methods that write into
// the result rely on its being unshared, which createFromType does not promise.
RangeValueRecBase* RangeValueFactory::createRecFromType(Type* aType) {
    RangeValueRecBase* rec = createRecFromTypeShallow(aType);
    if (StructType* s = StructType::cast(aType)) {
        RangeValueRecStruct* r = rec->toStruct();
        for (int i = 0; i < s->numFields(); ++i)
            r->setField(i, createRecFromType(s->fieldType(i)));
    }
    return rec;
}

// ------------------------------------------------------------------------------ from types

RangeValue RangeValueFactory::createFromType(Type* aType) {
    // One-entry shortcut: fromTypeNoted remembers the last type that gave a plain number, and a
    // repeat of that type returns the same record. A null type bypasses it.
    return aType && aType == fLastFromType ? fLastFromTypeValue : fromTypeNoted(aType);
}

// For a struct the fields are still unset, so the caller has to fill them before they are read.
RangeValue RangeValueFactory::createFromTypeShallow(Type* aType) {
    return RangeValue(createRecFromTypeShallow(aType));
}

// The record may be shared with earlier callers that asked for an equal range, so it must not be
// changed in place. Code that needs a private record uses createRecPrim.
RangeValue RangeValueFactory::createPrim(const Range& aRange) {
    return RangeValue(madePrim(aRange));
}

RangeValue RangeValueFactory::createStruct(Type* aType) {
    require(StructType::isa(aType), __LINE__, "StructType::isa(aType)");
    return createFromType(aType);
}

// Gives the numbers inside a type the range aRange, while the dimensions of a dynamic matrix keep
// what the type says about them.
RangeValue RangeValueFactory::createFromType(Type* aType, const Range& aRange) {
    // Taken from createRecFromType and not from the shortcut in createFromType, since setRange
    // below writes into the record and would change other holders of a shared one.
    RangeValue held(createRecFromType(aType));
    RangeValueRecBase* rec = held.record();
    // This also catches a numeric static matrix too large to track by element: 20 integers are one
    // number record, and aRange is set on it directly.
    if (rec->isPrim()) {
        rec->toPrim()->setRange(aRange);
        return held;
    }
    require(rec->isMatrix(), __LINE__, "rvr->isMatrix()");
    if (!rec->isMatrix())
        return held;
    // The range is applied to the element type first, and the resulting scalar is then placed in
    // the matrix record.
    RangeValue e = createFromType(static_cast<MatrixType*>(aType)->base(), aRange);
    if (rec->isDimMatrix()) {
        rec->toDimMatrix()->setValue(e.record()->toScalar());
        return held;
    }
    require(rec->isValMatrix(), __LINE__, "rvr->isValMatrix()");
    RangeValueRecValMatrix* m = rec->toValMatrix();
    for (int i = 0; i < m->getNumberOfElements(); ++i)
        m->setElement(i, e.record()->toScalar());
    return held;
}

RangeValue RangeValueFactory::createStaticMatrix(StaticMatrixType* aType, const RangeValue& aElement) {
    // Elements that are matrices themselves have no scalar value to hold: any value.
    if (MatrixType::isa(aType->base()))
        return getUnknown(aType);
    RangeValue held(createRecFromType(aType));
    RangeValueRecBase* r = held.record();
    RangeValueRecScalar* e = aElement.record()->toScalar();
    // A tracked matrix gets the same scalar in each element; a collapsed one has a single scalar,
    // which takes the value below.
    if (r->isMatrix()) {
        require(r->isValMatrix(), __LINE__, "r->isValMatrix()");
        RangeValueRecValMatrix* m = r->toValMatrix();
        for (int i = 0; i < m->getNumberOfElements(); ++i)
            m->setElement(i, e);
        return held;
    }
    r->toScalar()->setValue(e);
    return held;
}

RangeValue RangeValueFactory::createStaticMatrix(StaticMatrixType* aType, const Range& aElement) {
    return createStaticMatrix(aType, createPrim(aElement));
}

// The number of values must equal the number of elements in the type, and this is checked before
// the cases that do not read the values.
RangeValue RangeValueFactory::createStaticMatrix(StaticMatrixType* aType, const RangeValueArray& aElements) {
    require(aType->numElements().toInt() == aElements.size(), __LINE__,
            "aType->numElements().toInt() == elements.size()");
    if (MatrixType::isa(aType->base()))
        return getUnknown(aType);
    RangeValue held(createRecFromType(aType));
    RangeValueRecBase* r = held.record();
    // Returns before element 0 is read below. The result keeps the ranges derived from the type.
    if (aElements.size() == 0)
        return held;
    if (r->isValMatrix()) {
        RangeValueRecValMatrix* m = r->toValMatrix();
        for (int i = 0; i < m->getNumberOfElements() && i < aElements.size(); ++i)
            m->setElement(i, aElements.get(i).record()->toScalar());
        return held;
    }
    require(r->isScalar(), __LINE__, "r->isScalar()");
    // A collapsed matrix has one scalar for all elements, so it must cover each of them. If twelve
    // elements hold values from 3 to 9, the union has to span 3 to 9, and which element held which
    // value is lost.
    RangeValue acc = aElements.get(0);
    for (int i = 1; i < aElements.size(); ++i)
        acc = r_union_with_dims(acc, aElements.get(i));
    r->toScalar()->setValue(acc.record()->toScalar());
    return held;
}

RangeValue RangeValueFactory::createDynamicMatrix(const RangeValue& aElement,
                                                  const RangeValue& aSizeTemplate) {
    // Without a matrix to copy sizes from, the result falls back to one dimension with the default
    // range.
    if (!(aSizeTemplate.record() && aSizeTemplate.record()->isDimMatrix())) {
        client_assertion_failed(kPath, __LINE__, "sizeTemplate.fRec->isDimMatrix()");
        return RangeValue(createRecDimMatrix(1, elementRecord(aElement.record())));
    }
    // Only the dimensions of the template are used; its element value plays no part.
    return RangeValue(createRecDimMatrix(aElement, aSizeTemplate.record()->toDimMatrix()->getDimensions()));
}

RangeValue RangeValueFactory::createDynamicMatrix(const Range& aElement, const RangeValue& aSizeTemplate) {
    return createDynamicMatrix(createPrim(aElement), aSizeTemplate);
}

RangeValue RangeValueFactory::createDynamicMatrix(const RangeValue& aElement, const RangeArray& aDims) {
    return RangeValue(createRecDimMatrix(aElement, aDims));
}

// Combines what the type allows with what the caller knows. The element must already be scalar
// here, as it is not passed through elementRecord.
RangeValue RangeValueFactory::createDynamicMatrix(DynamicMatrixType* aType, const RangeValue& aElement,
                                                  const RangeValue& aSizes) {
    RangeValue fromType(createRecFromType(aType));
    RangeValue held(fromType.record()->toDimMatrix()->shallowClone());
    RangeValueRecDimMatrix* m = held.record()->toDimMatrix();
    m->setValue(aElement.record()->toScalar());
    // Intersecting means the caller's sizes can narrow the type's bounds but not widen them: a
    // variable dimension bounded by 8 starts as 0 to 8, and a size of 5 to 20 leaves 5 to 8.
    for (int i = 0; i < m->getNumberOfDimensions(); ++i)
        m->setDimensionRange(i,
                             Range::r_intersect(m->getDimensionRange(i), aSizes.getRangeValue(i).getRange()));
    return held;
}

RangeValue RangeValueFactory::createDynamicMatrix(DynamicMatrixType* aType, const RangeValue& aElement,
                                                  const RangeArray& aDims) {
    RangeValue fromType(createRecFromType(aType));
    RangeValue held(fromType.record()->toDimMatrix()->shallowClone());
    RangeValueRecDimMatrix* m = held.record()->toDimMatrix();
    m->setValue(aElement.record()->toScalar());
    // aDims is read once for each dimension of the type, so it needs at least that many entries.
    for (int i = 0; i < m->getNumberOfDimensions(); ++i)
        m->setDimensionRange(i, Range::r_intersect(m->getDimensionRange(i), aDims.get(i)));
    return held;
}

RangeValue RangeValueFactory::createDynamicMatrix(DynamicMatrixType* aType, const Range& aElement,
                                                  const RangeValue& aSizes) {
    return createDynamicMatrix(aType, createPrim(aElement), aSizes);
}

RangeValue RangeValueFactory::createDynamicMatrix(DynamicMatrixType* aType, const Range& aElement,
                                                  const RangeArray& aDims) {
    return createDynamicMatrix(aType, createPrim(aElement), aDims);
}

// ------------------------------------------------------------------ unknown, bottom, uninitialised

RangeValue RangeValueFactory::getBasicRange(Type* aType, const Range& aRange,
                                            CG::IdMap<Type*, RangeValue>& aCache, RangeValueRecBase* aPrim) {
    // fLastScalarType notes only that a type is scalar, not which kind of value was asked for.
    // That lets unknown, bottom and uninitialised requests share it: the answer is whichever aPrim
    // the caller passed.
    if (aType && aType == fLastScalarType)
        return RangeValue(aPrim);
    require(aType != nullptr, __LINE__, "aType != 0");
    if (!aType)
        return RangeValue(aPrim);
    if (DynamicMatrixType* t = DynamicMatrixType::cast(aType)) {
        // Dynamic matrices and structs are cached by type, with a separate cache for each kind of
        // value. The same record goes to later callers, so it must be treated as fixed once it has
        // been put there.
        RangeValue cached;
        if (aCache.get(aType, cached))
            return cached;
        RangeValue e = getBasicRange(t->base(), aRange, aCache, aPrim);
        RangeValueRecDimMatrix* m = createRecDimMatrix(t->numDimensions(), elementRecord(e.record()));
        // Dimensions take aRange as well, so a bottom matrix also has bottom sizes. Bounds known
        // from the type are ignored here, unlike in createRecFromType and withTypeTemplate.
        for (int i = 0; i < t->numDimensions(); ++i)
            m->setDimensionRange(i, aRange);
        RangeValue v(m);
        aCache.put(aType, v);
        return v;
    }
    if (StaticMatrixType* t = StaticMatrixType::cast(aType)) {
        RangeValue e = getBasicRange(t->base(), aRange, aCache, aPrim);
        const int n = getValMatrixSize(t);
        // A collapsed static matrix is represented by its element's value. Neither form is cached
        // at this level, though the element may be.
        return n == NOT_VAL_MATRIX ? e : RangeValue(createRecValMatrix(n, e));
    }
    StructType* s = StructType::cast(aType);
    if (!s) {
        fLastScalarType = aType;
        return RangeValue(aPrim);
    }
    RangeValue cached;
    if (aCache.get(aType, cached))
        return cached;
    RangeValue v;
    if (s->numFields() > 0) {
        RangeValueRecStruct* r = createRecStruct(s->numFields());
        // The handle takes the record before the recursive calls, so it is owned while its fields
        // are being filled.
        v = RangeValue(r);
        for (int i = 0; i < s->numFields(); ++i)
            r->setField(i, getBasicRange(s->fieldType(i), aRange, aCache, aPrim).record());
    } else {
        // A struct without fields has no field value to show that it is bottom, so the record
        // carries a flag instead.
        v = RangeValue(createRecStruct(aRange.is_bottom()));
    }
    aCache.put(aType, v);
    return v;
}

// The range, cache and shared record passed on must be of the same kind. A mismatch would store
// one kind of value under another's cache and return it on later calls.
RangeValue RangeValueFactory::getUnknown(Type* aType) {
    return getBasicRange(aType, Range::unknown(), fUnknownCache, fUnknownPrim);
}

RangeValue RangeValueFactory::getBottom(Type* aType) {
    return getBasicRange(aType, Range::bottom(), fBottomCache, fBottomPrim);
}

RangeValue RangeValueFactory::getUninit(Type* aType) {
    return getBasicRange(aType, Range::uninit(), fUninitCache, fUninitPrim);
}

// Follows the type like createRecFromType, but puts aValue at the leaves and uses aDimTemplate
// just for dimensions with no known bound. A fixed dimension of 8 stays 8 even when aValue is
// unknown.
RangeValueRecBase* RangeValueFactory::withTypeTemplate(const Range& aValue, const Range& aDimTemplate,
                                                       Type* aType) {
    if (StaticMatrixType* t = StaticMatrixType::cast(aType)) {
        RangeValueRecBase* e = withTypeTemplate(aValue, aDimTemplate, t->base());
        const int n = getValMatrixSize(t);
        if (n == NOT_VAL_MATRIX)
            return e;
        return createRecValMatrix(n, RangeValue(e));
    }
    if (DynamicMatrixType* t = DynamicMatrixType::cast(aType)) {
        RangeValue e(withTypeTemplate(aValue, aDimTemplate, t->base()));
        RangeValueRecDimMatrix* m = createRecDimMatrix(t->numDimensions(), elementRecord(e.record()));
        for (int i = 0; i < t->numDimensions(); ++i)
            m->setDimensionRange(i, dimRangeOf(t, i, aDimTemplate));
        return m;
    }
    if (StructType* s = StructType::cast(aType)) {
        RangeValueRecStruct* r = createRecStruct(s->numFields());
        for (int i = 0; i < s->numFields(); ++i)
            r->setField(i, withTypeTemplate(aValue, aDimTemplate, s->fieldType(i)));
        return r;
    }
    // The three special values map to the shared records, which the factory's own references keep
    // alive when temporary handles are dropped. The result may therefore be shared, and callers
    // must not write into it.
    if (aValue.is_bottom())
        return fBottomPrim;
    if (aValue.is_uninit())
        return fUninitPrim;
    if (aValue.is_unknown())
        return fUnknownPrim;
    return createRecPrim(aValue);
}

RangeValue RangeValueFactory::getRangeValueWithTypeTemplate(const Range& aValue, const Range& aDimTemplate,
                                                            Type* aType) {
    require(aType != nullptr, __LINE__, "aType != 0");
    if (!aType)
        return RangeValue(fUnknownPrim);
    return RangeValue(withTypeTemplate(aValue, aDimTemplate, aType));
}

// -------------------------------------------------------------------------------- constants

RangeValue RangeValueFactory::r_const(Const* aConst) {
    // A function constant has no numeric value to read, so it is answered from its type before
    // either numeric path is tried.
    if (cg_const_is_function(aConst))
        return getUnknown(aConst->type());
    // Read off its stored word where that is exactly the number, else from a value object once (kept).
    if (RangeValue word = storedNumber(aConst); !word.isInvalid())
        return word;
    // An invalid value means the constant has not been converted yet. Results of storedNumber are
    // not entered here, since they come from the made records.
    RangeValue cached = fConstCache.get(aConst);
    if (cached.isInvalid())
        fConstCache.put(aConst, cached = constValue(aConst));
    return cached;
}

// Walks type and value together. The record's shape comes from the type, and the type's ranges are
// then overwritten with those of the value; wherever a part cannot be read, the wider range from
// the type remains.
RangeValue RangeValueFactory::r_const(Type* aType, Value* aValue) {
    // A static matrix of matrices is held as any one of its elements: the union of theirs.
    if (StaticMatrixType* t = StaticMatrixType::cast(aType); t && MatrixType::isa(t->base())) {
        const Size64 n = t->numElements();
        // An unknown or zero element count leaves no element 0 to start the union from.
        if (!StaticMatrixValue::isa(aValue) || !n.isKnown() || n.toInt64() <= 0)
            return getUnknown(aType);
        const StaticMatrixValue* v = static_cast<const StaticMatrixValue*>(aValue);
        RangeValue acc = r_const(t->base(), v->element(0));
        for (std::int64_t k = 1; k < n.toInt64(); ++k)
            acc = r_union_with_dims(acc, r_const(t->base(), v->element(static_cast<int>(k))));
        return acc;
    }
    RangeValue held(createRecFromType(aType));
    RangeValueRecBase* rec = held.record();
    // The record is scalar although the type is a matrix, which marks a static matrix collapsed by
    // getValMatrixSize. Twelve elements holding 0 to 11 end as the single range 0 to 11.
    if (rec->isScalar() && MatrixType::isa(aType)) {
        require(StaticMatrixType::isa(aType), __LINE__, "StaticMatrixType::isa(t)");
        MatrixType* t = static_cast<MatrixType*>(aType);
        const Size64 n = t->numElements();
        // With no elements to read, the record keeps the range of the element type.
        if (n.isKnown() && n.toInt64() > 0) {
            require(StaticMatrixValue::isa(aValue), __LINE__, "StaticMatrixValue::isa(v)");
            if (!StaticMatrixValue::isa(aValue))
                return held;
            const StaticMatrixValue* v = static_cast<const StaticMatrixValue*>(aValue);
            RangeValue acc = r_const(t->base(), v->element(0));
            for (std::int64_t k = 1; k < n.toInt64(); ++k)
                acc = r_union_with_dims(acc, r_const(t->base(), v->element(static_cast<int>(k))));
            rec->toScalar()->setValue(acc.record()->toScalar());
        }
        return held;
    }
    if (rec->isValMatrix()) {
        require(StaticMatrixType::isa(aType), __LINE__, "StaticMatrixType::isa(t)");
        RangeValueRecValMatrix* m = rec->toValMatrix();
        const int n = m->getNumberOfElements();
        if (n > 0) {
            require(StaticMatrixValue::isa(aValue), __LINE__, "StaticMatrixValue::isa(v)");
            if (!StaticMatrixValue::isa(aValue))
                return held;
            const StaticMatrixValue* v = static_cast<const StaticMatrixValue*>(aValue);
            Type* base = static_cast<MatrixType*>(aType)->base();
            // Here each element keeps its own value, so position k in the record matches element k
            // of the constant. The loop is short, as tracked matrices have at most 10 elements.
            for (int k = 0; k < n; ++k)
                m->setElement(k, r_const(base, v->element(k)).record()->toScalar());
        }
        return held;
    }
    if (rec->isStruct()) {
        require(StructType::isa(aType), __LINE__, "StructType::isa(t)");
        require(StructValue::isa(aValue), __LINE__, "StructValue::isa(v)");
        if (!StructType::isa(aType) || !StructValue::isa(aValue))
            return held;
        StructType* s = static_cast<StructType*>(aType);
        const StructValue* v = static_cast<const StructValue*>(aValue);
        RangeValueRecStruct* r = rec->toStruct();
        // Fields are matched by index, and each replaces the one createRecFromType put there.
        for (int i = 0; i < s->numFields(); ++i)
            r->setField(i, r_const(s->fieldType(i), v->field(i)).record());
        return held;
    }
    require(rec->isPrim(), __LINE__, "rvr->isPrim()");
    // Writing in place is allowed because this record was made for this call and no other handle
    // has it.
    if (rec->isPrim())
        rec->toPrim()->setRange(Range::r_const(aValue));
    return held;
}

// -------------------------------------------------------------------------------- checks

void RangeValueFactory::verifyCorrectType(const RangeValue& aValue, Type* aType) {
    // Pointers are accepted with a value of any shape, so this test has to come before the final
    // scalar check.
    if (PointerType::isa(aType))
        return;
    if (StaticMatrixType* t = StaticMatrixType::cast(aType)) {
        // Checks that the type is one tracked by element, not that the element counts agree. A
        // scalar is accepted for any static matrix, including a small one.
        if (aValue.isValMatrix()) {
            const int sz = getValMatrixSize(t);
            require(sz != NOT_VAL_MATRIX, __LINE__, "sz != NOT_VAL_MATRIX");
        } else {
            require(aValue.isScalar(), __LINE__, "aValue.isScalar()");
        }
        return;
    }
    if (DynamicMatrixType::isa(aType)) {
        require(aValue.isDimMatrix(), __LINE__, "aValue.isDimMatrix()");
        return;
    }
    if (StructType::isa(aType)) {
        require(aValue.isStruct(), __LINE__, "aValue.isStruct()");
        return;
    }
    require(aValue.isScalar(), __LINE__, "aValue.isScalar()");
}

// The check runs one way: it demands a matrix value for a dynamic matrix type, and passes for
// other types whatever the value is.
void RangeValueFactory::check_dynamic_matrix(Type* aType, const RangeValue& aValue) {
    require(!DynamicMatrixType::isa(aType) || aValue.isDimMatrix(), __LINE__,
            "!DynamicMatrixType::isa(aType) || rv.isDimMatrix()");
}

void RangeValueFactory::assertPrim(const RangeValue& aRangeValue) {
    require(aRangeValue.isPrim(), __LINE__, "aRangeValue.isPrim()");
}

void RangeValueFactory::assertValMatrix(const RangeValue& aRangeValue) {
    require(aRangeValue.isValMatrix(), __LINE__, "aRangeValue.isValMatrix()");
}

void RangeValueFactory::assertDimMatrix(const RangeValue& aRangeValue) {
    require(aRangeValue.isDimMatrix(), __LINE__, "aRangeValue.isDimMatrix()");
}

// Compares two types by structure, not identity. Matrices and pointers are peeled in step by the
// loop, and recursion is used for struct fields alone.
bool RangeValueFactory::typesProduceCompatibleRangeValues(Type* aA, Type* aB) {
    for (;;) {
        if (!aA || !aB)
            return false;
        // Width and signedness are not compared, so numeric types of different sizes count as
        // compatible.
        if (QuasiNumericType::isa(aA) && QuasiNumericType::isa(aB))
            return true;
        if (MatrixType::isa(aA) && MatrixType::isa(aB)) {
            MatrixType* a = static_cast<MatrixType*>(aA);
            MatrixType* b = static_cast<MatrixType*>(aB);
            if (a->numDimensions() != b->numDimensions())
                return false;
            for (int i = 0; i < a->numDimensions(); ++i) {
                const Size64 x = a->dimensionSize(i);
                const Size64 y = b->dimensionSize(i);
                // An unknown size matches anything: 4 against unknown passes, 4 against 8 fails.
                if (x.isKnown() && y.isKnown() && !(x == y))
                    return false;
            }
            aA = a->base();
            aB = b->base();
            continue;
        }
        if (PointerType::isa(aA) && PointerType::isa(aB)) {
            aA = static_cast<AddressType*>(aA)->base();
            aB = static_cast<AddressType*>(aB)->base();
            continue;
        }
        if (StructType::isa(aA) && StructType::isa(aB)) {
            StructType* a = static_cast<StructType*>(aA);
            StructType* b = static_cast<StructType*>(aB);
            if (a->numFields() != b->numFields())
                return false;
            for (int i = 0; i < a->numFields(); ++i) {
                // Fields must agree in order and name as well as in type.
                if (cg_string_cmp(a->field(i).name(), b->field(i).name()) != 0)
                    return false;
                if (!typesProduceCompatibleRangeValues(a->field(i).type(), b->field(i).type()))
                    return false;
            }
            return true;
        }
        // Reached when the two kinds differ or when the pair fits none of the tests above.
        return false;
    }
}

// A small table with one slot per hash value. A range that lands on an occupied slot replaces the
// record there, while handles to the old record keep it alive.
RangeValueRecPrim* RangeValueFactory::madePrim(const Range& aRange) {
    const std::uint64_t lo = std::bit_cast<std::uint64_t>(aRange.getmin());
    const std::uint64_t hi = std::bit_cast<std::uint64_t>(aRange.getmax());
    const std::uint64_t h = (lo * 0x9E3779B97F4A7C15ull) ^ (hi * 0xBF58476D1CE4E5B9ull) ^ aRange.contains_nan();
    // The top bits choose the slot because doubles holding small integers end in long runs of zero
    // bits, and multiplication leaves those low bits zero. The table needs 2 to the power
    // kMadePrimBits slots for each index to be in range.
    RangeValueRecPrim*& slot = fMadePrims[h >> (64 - kMadePrimBits)];
    // Different ranges can share a slot, so the full comparison decides whether the record may be
    // reused.
    if (slot && slot->getRange().equals(aRange))
        return slot;
    RangeValueRecBase::store(slot, createRecPrim(aRange));
    return slot;
}

// Slots are left null, which madePrim treats as empty, so the table can be filled again after this
// call.
void RangeValueFactory::dropMadePrims() {
    for (RangeValueRecPrim*& p : fMadePrims)
        RangeValueRecBase::store(p, static_cast<RangeValueRecPrim*>(nullptr));
}

// A number's record never changes once a handle holds it: the last scalar type's value is shared.
RangeValue RangeValueFactory::fromTypeNoted(Type* aType) {
    RangeValue v(createRecFromType(aType));
    // Struct and matrix records are not noted, as their parts can still be set later. A large
    // numeric static matrix does qualify, because its collapsed record is a plain number.
    if (aType && v.isPrim()) {
        fLastFromType = aType;
        fLastFromTypeValue = v;
    }
    return v;
}

// The general path makes a value object and reads it through an exact rational: an integer of its own
// type whose stored word is exactly a double (below 2^53) gives the same number directly.
RangeValue RangeValueFactory::storedNumber(Const* aConst) {
    double d = 0.0;
    const QuasiNumericConst* q = QuasiNumericConst::cast(aConst);
    // The lambda delays the type lookup until the helper asks for it, and the test of q ahead of
    // the call ensures it is not run with a null q. An invalid result tells r_const to take the
    // slower path.
    auto own = [&]() -> const FXP::DataType& { return ownFxpType(q->quasiNumericType()); };
    return q && FactoryDetail::storedIntegerValueOf(q, d, own) ? createPrim(Range(d)) : RangeValue();
}

// Remembers the answer for one type. The returned reference is to the member itself, so a call
// with another type overwrites what an earlier caller still refers to.
const FXP::DataType& RangeValueFactory::ownFxpType(QuasiNumericType* aType) {
    if (aType != fOwnFxpTypeOf) {
        fOwnFxpType = aType->fxpType();
        fOwnFxpTypeOf = aType;
    }
    return fOwnFxpType;
}

// Makes a record outside the shared table, since r_const keeps the result in fConstCache under the
// constant.
RangeValue RangeValueFactory::constValue(Const* aConst) {
    double d = 0.0;
    const QuasiNumericConst* q = QuasiNumericConst::cast(aConst);
    if (q && FactoryDetail::storedIntegerValue(q, d))
        return RangeValue(createRecPrim(Range(d)));
    // The value object is made in the constant's own pool, and the Ref holds it until r_const has
    // finished reading its parts.
    Ref<Value> value = aConst->value(aConst->pool());
    return r_const(aConst->type(), value.get());
}

} // namespace CG::analysis::range
