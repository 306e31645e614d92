// The interval operations lifted to range values: one engine for unary and one for binary operations,
// each a single walk over its operands that builds records for the result only, with the interval
// operation passed as a plain function pointer. A scalar meets every element of a matrix it is
// combined with. Widening, the matrix product, static concatenation and the union of elements are
// built on the same engines.

#include "krav_xform/analysis/range/rangevaluefactory.hpp"

#include <cstdint>
#include <limits>

#include "rangevaluefactory_detail.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/type/type.hpp"

namespace CG::analysis::range {

using FactoryDetail::require;

namespace {

// Applies operations on single ranges to whole range values. The unary and the binary engine
// recurse through structs and matrices to single numbers, call the function passed in and rebuild
// the same shape around the results; the binary one takes a second function for dimension ranges.
// Reading parts by an index range joins every element the index may hit, and writing parts
// replaces an element when the index is exact and joins old and new when it is not. Results are
// new records, clones or one of the operands, since records are shared between values.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Keeps the bounds but admits NaN and gives up the claim that the numbers are whole.
Range makeNonFinite(const Range& aR) {
    return Range(aR.getmin(), aR.getmax(), true, false);
}

// Differs from the function above in leaving the NaN flag as it was.
Range makeNonIntegral(const Range& aR) {
    return Range(aR.getmin(), aR.getmax(), aR.contains_nan(), false);
}

// A bound that moved outwards since the old value jumps to infinity; one that stayed or moved inwards
// takes the current value.
Range widenRange(const Range& aOld, const Range& aCurrent) {
    // With an old range of [0,10], a current [0,12] widens to [0,inf] while a current [2,8] stays
    // [2,8]. Once a bound is infinite it can't move outwards again, which lets repeated passes
    // settle. The infinite points take the integral flag of the current range, so that the union
    // does not lose it.
    Range result = aCurrent;
    if (aOld.getmin() > aCurrent.getmin())
        result = Range::r_union(result, Range(-kInf, -kInf, false, aCurrent.is_integral()));
    if (aCurrent.getmax() > aOld.getmax())
        result = Range::r_union(result, Range(kInf, kInf, false, aCurrent.is_integral()));
    return result;
}

// Stands in as the dimension operation when sizes should follow the current value without
// widening.
Range takeSecondRange(const Range&, const Range& aCurrent) {
    return aCurrent;
}

// The size of a static extent as the range analysis counts it.
double extentOf(const MatrixType* aType, int aDim) {
    return static_cast<double>(static_cast<std::uint64_t>(aType->dimensionSize(aDim).toInt64()));
}

} // namespace

// ------------------------------------------------------------------------------------ engines

RangeValue RangeValueFactory::x_unary(const RangeValue& aR, UnaryOp aOp) {
    // The result has the shape of the operand, and each struct field or matrix element is visited
    // by recursion. An invalid operand is reported and returned.
    if (!require(!aR.isInvalid(), __LINE__, "!r.isInvalid()"))
        return aR;
    RangeValueRecBase* rec = aR.record();
    if (rec->isPrim())
        return createPrim(aOp(rec->toPrim()->getRange()));
    if (rec->isStruct()) {
        RangeValueRecStruct* s = rec->toStruct();
        const int n = s->getNumberOfFields();
        // A struct without fields has no range to transform. The operation is run on the struct's
        // own range just to learn whether the outcome is bottom, which is all the new record
        // keeps.
        if (n == 0)
            return RangeValue(createRecStruct(aOp(aR.getRange()).is_bottom()));
        RangeValueRecStruct* r = createRecStruct(n);
        RangeValue held(r);
        for (int i = 0; i < n; ++i)
            r->setField(i, x_unary(RangeValue(s->getField(i)), aOp).record());
        return held;
    }
    if (rec->isDimMatrix()) {
        RangeValueRecDimMatrix* d = rec->toDimMatrix();
        // A unary operation works element by element, so the sizes carry over untouched.
        return RangeValue(createRecDimMatrix(x_unary(RangeValue(d->getValue()), aOp), d->getDimensions()));
    }
    if (!require(rec->isValMatrix(), __LINE__, "r.isValMatrix()"))
        return aR;
    RangeValueRecValMatrix* m = rec->toValMatrix();
    const int n = m->getNumberOfElements();
    RangeValueRecValMatrix* r = new (fPool) RangeValueRecValMatrix(fPool, n);
    RangeValue held(r);
    if (n == 0) {
        // There are no elements to visit. The empty element is handed on so that baseRangeValue
        // still finds a value in the result.
        r->setEmptyElement(m->getEmptyElement());
        return held;
    }
    for (int i = 0; i < n; ++i)
        r->setElement(i, x_unary(RangeValue(m->getElement(i)), aOp).record()->toScalar());
    return held;
}

// Accepts two numbers, two structs, two values with dimension ranges, or a matrix held by element
// with a scalar or a matrix of the same count. Other pairs are reported and give unknown in the
// shape of the first operand. If one operand is invalid, the other is returned.
RangeValue RangeValueFactory::x_binary(const RangeValue& aR1, const RangeValue& aR2, BinaryOp aValueOp,
                                       BinaryOp aDimOp) {
    RangeValueRecBase* a = aR1.record();
    RangeValueRecBase* b = aR2.record();
    if (!require(a && b, __LINE__, "!r.isInvalid()"))
        return a ? aR1 : aR2;
    if (a->isPrim() && b->isPrim()) {
        // Values are immutable: a result equal to an operand shares its record.
        const Range& ra = a->toPrim()->getRange();
        const Range& rb = b->toPrim()->getRange();
        const Range r = aValueOp(ra, rb);
        // A union of [0,9] and [2,5] equals the first operand, so that one is returned without a
        // new record.
        if (r.equals(ra))
            return aR1;
        if (r.equals(rb))
            return aR2;
        return createPrim(r);
    }
    if (a->isStruct() && b->isStruct()) {
        RangeValueRecStruct* sa = a->toStruct();
        RangeValueRecStruct* sb = b->toStruct();
        const int n = sa->getNumberOfFields();
        // Fields are paired by position, so both structs need the same number of them.
        if (!require(n == sb->getNumberOfFields(), __LINE__, "r1.getNumberOfFields() == r2.getNumberOfFields()"))
            return makeUnknown(aR1);
        if (n == 0)
            return RangeValue(createRecStruct(aValueOp(aR1.getRange(), aR2.getRange()).is_bottom()));
        RangeValueRecStruct* r = createRecStruct(n);
        RangeValue held(r);
        for (int i = 0; i < n; ++i)
            r->setField(
                i, x_binary(RangeValue(sa->getField(i)), RangeValue(sb->getField(i)), aValueOp, aDimOp).record());
        return held;
    }
    if (a->isDimMatrix() && b->isDimMatrix())
        return x_binary_dm_dm(aR1, aR2, aValueOp, aDimOp);
    // Two numbers and two structs were dealt with above, so two scalars at this point are a number
    // against a struct, which has no meaning here. The chain stops at the first rule that fails,
    // so one report is made.
    const bool ok = require(!a->isDimMatrix(), __LINE__, "!r1.isDimMatrix()") &&
                    require(!b->isDimMatrix(), __LINE__, "!r2.isDimMatrix()") &&
                    require(!a->isScalar() || !b->isScalar(), __LINE__, "!r1.isScalar() || !r2.isScalar()") &&
                    require(a->isScalar() || b->isScalar() || aR1.getNumberOfValues() == aR2.getNumberOfValues(),
                            __LINE__, "r1.isScalar() || r2.isScalar() || r1.getNumberOfValues() == r2.getNumberOfValues()");
    if (!ok)
        return makeUnknown(aR1);
    // At least one operand is held by element by now, and it gives the count; the other is a
    // scalar or has the same count.
    const int n = a->isValMatrix() ? aR1.getNumberOfValues() : aR2.getNumberOfValues();
    RangeValueRecValMatrix* r = new (fPool) RangeValueRecValMatrix(fPool, n);
    RangeValue held(r);
    if (n == 0) {
        // With no elements the operation still runs once on the base values, and its result
        // becomes the empty element.
        RangeValue e = x_binary(baseRangeValue(aR1), baseRangeValue(aR2), aValueOp, aDimOp);
        r->setEmptyElement(e.record()->toScalar());
        return held;
    }
    for (int i = 0; i < n; ++i) {
        // A scalar answers every index with itself. The scalar 2 combined by r_max with the
        // elements 1 and 4 gives 2 and 4.
        RangeValue e = x_binary(aR1.getRangeValue(i), aR2.getRangeValue(i), aValueOp, aDimOp);
        r->setElement(i, e.record()->toScalar());
    }
    return held;
}

// Combines the one value each matrix holds for its elements with the value operation, and each
// pair of sizes with the dimension operation. Both must have the same number of dimensions;
// otherwise the result is unknown in the shape of the first.
RangeValue RangeValueFactory::x_binary_dm_dm(const RangeValue& aR1, const RangeValue& aR2, BinaryOp aValueOp,
                                             BinaryOp aDimOp) {
    if (!require(aR1.isDimMatrix(), __LINE__, "r1.isDimMatrix()") ||
        !require(aR2.isDimMatrix(), __LINE__, "r2.isDimMatrix()"))
        return aR1;
    RangeValueRecDimMatrix* a = aR1.record()->toDimMatrix();
    RangeValueRecDimMatrix* b = aR2.record()->toDimMatrix();
    const int n = a->getNumberOfDimensions();
    if (!require(n == b->getNumberOfDimensions(), __LINE__,
                 "r1.getNumberOfDimensions() == r2.getNumberOfDimensions()"))
        return makeUnknown(aR1);
    RangeValue v = x_binary(RangeValue(a->getValue()), RangeValue(b->getValue()), aValueOp, aDimOp);
    RangeValueRecDimMatrix* r = new (fPool) RangeValueRecDimMatrix(fPool, n);
    RangeValue held(r);
    r->setValue(v.record()->toScalar());
    for (int i = 0; i < n; ++i)
        r->setDimensionRange(i, aDimOp(a->getDimensionRange(i), b->getDimensionRange(i)));
    return held;
}

// ------------------------------------------------------------------------------ lifted operations

#define KRAV_DEFINE_UNARY(name)                                                                            \
    RangeValue RangeValueFactory::name(const RangeValue& aA) {                                             \
        return x_unary(aA, &Range::name);                                                                  \
    }
// Operands combined element by element have the same size, so the true size lies in both ranges
// and the intersection is kept: sizes of [1,4] and 3 leave exactly 3.
#define KRAV_DEFINE_BINARY(name)                                                                           \
    RangeValue RangeValueFactory::name(const RangeValue& aA, const RangeValue& aB) {                       \
        return x_binary(aA, aB, &Range::name, &Range::r_intersect);                                        \
    }
// The two lists name the operations. Each name becomes a method that passes the Range function of
// the same name to an engine, so an operation added to a list needs a Range function of that name.
KRAV_RANGE_LIFTED_UNARY(KRAV_DEFINE_UNARY)
KRAV_RANGE_LIFTED_BINARY(KRAV_DEFINE_BINARY)
#undef KRAV_DEFINE_UNARY
#undef KRAV_DEFINE_BINARY

RangeValue RangeValueFactory::r_intersect(const RangeValue& aA, const RangeValue& aB) {
    return x_binary(aA, aB, &Range::r_intersect, &Range::r_intersect);
}

RangeValue RangeValueFactory::r_union_with_dims(const RangeValue& aA, const RangeValue& aB) {
    // For values of which either may be the real one, such as two parts or two elements. Sizes are
    // joined too: 2 and 5 give [2,5], where an intersection would leave no size at all.
    return x_binary(aA, aB, &Range::r_union, &Range::r_union);
}

RangeValue RangeValueFactory::r_bit_not(const RangeValue& aA) {
    // No bounds are worked out for this operation. Every number becomes unknown, while fields,
    // elements and sizes stay in place.
    return makeUnknown(aA);
}

RangeValue RangeValueFactory::r_non_finite(const RangeValue& aA) {
    return x_unary(aA, &makeNonFinite);
}

RangeValue RangeValueFactory::r_non_integral(const RangeValue& aA) {
    return x_unary(aA, &makeNonIntegral);
}

RangeValue RangeValueFactory::expand(const RangeValue& aOld, const RangeValue& aCurrent, bool aWidenDims) {
    // The order of the operands matters: the old value comes first, since widening compares the
    // current bounds against it. Sizes either widen in the same way or take the current range.
    return x_binary(aOld, aCurrent, &widenRange, aWidenDims ? &widenRange : &takeSecondRange);
}

// Works out the sizes of a product and leaves its elements unknown. A result type that is not a
// dynamic matrix has no sizes to work out and is unknown altogether.
RangeValue RangeValueFactory::r_matrix_multiply(const RangeValue& aA, const RangeValue& aB, Type* aResultType) {
    DynamicMatrixType* t = DynamicMatrixType::cast(aResultType);
    if (!t)
        return getUnknown(aResultType);
    const int nDims = t->numDimensions();
    if (!require(nDims == 1 || nDims == 2, __LINE__, "nDims == 1 || nDims == 2"))
        return getUnknown(aResultType);
    RangeArray sizes(fPool, nDims);
    // Rows come from the left operand and columns from the right one, unless the result type fixes
    // them. [1,4] by 3 times 3 by [2,5] gives [1,4] by [2,5]. A result with one dimension takes
    // just the first size.
    sizes.set(0, t->isVariableDimension(0) ? aA.getDimensionRange(0) : Range(extentOf(t, 0)));
    if (nDims == 2)
        sizes.set(1, t->isVariableDimension(1) ? aB.getDimensionRange(1) : Range(extentOf(t, 1)));
    return createDynamicMatrix(t, Range::unknown(), sizes);
}

RangeValue RangeValueFactory::r_static_cat(const RangeValueArray& aParts, const TypeArray& aPartTypes,
                                           StaticMatrixType* aType, bool aElementwise) {
    // The value built for the result type shows whether elements are kept apart. If it is a
    // scalar, or the caller does not want the parts laid out by element, the parts are joined into
    // one value at the end.
    RangeValue model = createFromType(aType);
    if (!model.isScalar() && aElementwise) {
        if (!require(model.isValMatrix(), __LINE__, "modelR.isValMatrix()"))
            return getUnknown(aType);
        const int nElements = aType->numElements().toInt();
        if (nElements == 0)
            return getBottom(aType);
        RangeValueRecValMatrix* m = model.record()->toValMatrix();
        // Counts slots across all parts, so each part starts where the one before ended. A part of
        // two elements followed by a number fills slots 0 and 1, then slot 2.
        int idx = 0;
        for (int j = 0; j < aParts.size(); ++j) {
            const RangeValue& part = aParts.get(j);
            if (!require(!part.isDimMatrix(), __LINE__, "!childRange.isDimMatrix()"))
                return getUnknown(aType);
            StaticMatrixType* pt = StaticMatrixType::cast(aPartTypes.get(j));
            // A part that is not a static matrix fills one slot.
            const int count = pt ? pt->numElements().toInt() : 1;
            // The second condition keeps the writes inside the result, whatever the part types add
            // up to.
            for (int k = 0; k < count && idx < nElements; ++k, ++idx)
                m->setElement(idx, part.getRangeValue(k).record()->toScalar());
        }
        // Parts that are too short would leave trailing slots with the value they were created
        // with, so the whole result becomes unknown.
        if (!require(idx == nElements, __LINE__, "idx == nElements"))
            return getUnknown(aType);
        return model;
    }
    if (aParts.size() == 0)
        return getBottom(aType);
    // Each part is first reduced to one scalar, so parts of different sizes can be joined.
    RangeValue acc = baseRangeValue(aParts.get(0));
    for (int j = 1; j < aParts.size(); ++j)
        acc = r_union_with_dims(acc, baseRangeValue(aParts.get(j)));
    return acc;
}

RangeValue RangeValueFactory::uniteRangeValue(const RangeValue& aValue) {
    // Unlike baseRangeValue, this leaves a matrix with dimension ranges whole, sizes included, and
    // accepts an invalid value without a report.
    if (aValue.isInvalid() || aValue.isScalar() || aValue.isDimMatrix())
        return aValue;
    if (!require(aValue.isValMatrix(), __LINE__, "x.isValMatrix()"))
        return aValue;
    const int n = aValue.getNumberOfValues();
    // With no element there is nothing to join, and with one the value is returned in its matrix
    // form, not as a bare element.
    if (n <= 1)
        return aValue;
    RangeValue acc = aValue.getRangeValue(0);
    for (int i = 1; i < n; ++i)
        acc = r_union_with_dims(acc, aValue.getRangeValue(i));
    return acc;
}

// ------------------------------------------------------------------------------ parts of values

RangeValue RangeValueFactory::baseRangeValue(const RangeValue& aValue) {
    // Reduces a value to one scalar that covers all its elements: a scalar is returned itself, a
    // matrix with dimension ranges gives its shared value, and separate elements are joined. The
    // elements 1, 4 and 2 give [1,4].
    if (aValue.isInvalid()) {
        client_assertion_failed(RangeValueDetail::kHeaderPath, __LINE__, "fRec != 0");
        return aValue;
    }
    RangeValueRecBase* r = aValue.record();
    if (r->isScalar())
        return aValue;
    if (r->isDimMatrix())
        return RangeValue(r->toDimMatrix()->getValue());
    if (!require(r->isValMatrix(), __LINE__, "x.isValMatrix()"))
        return aValue;
    RangeValueRecValMatrix* m = r->toValMatrix();
    const int n = m->getNumberOfElements();
    // An empty matrix keeps one value aside for this case, so callers get a scalar and need no
    // test for emptiness.
    if (n == 0)
        return RangeValue(m->getEmptyElement());
    RangeValue acc(m->getElement(0));
    for (int i = 1; i < n; ++i)
        acc = r_union_with_dims(acc, RangeValue(m->getElement(i)));
    return acc;
}

RangeValue RangeValueFactory::getRangeValue(const RangeValue& aValue, int aIndex) {
    return aValue.getRangeValue(aIndex);
}

// Reads through an index that is known as a range, counting elements from 0. The result covers
// every element the index may name.
RangeValue RangeValueFactory::getRangeValue(const RangeValue& aValue, const Range& aIndex) {
    // An index that cannot exist reads nothing, so the result is bottom, in the shape of one
    // element.
    if (aIndex.is_bottom())
        return makeBottom(baseRangeValue(aValue));
    if (aIndex.is_uninit())
        return makeUninit(baseRangeValue(aValue));
    // Nothing can be singled out when the elements are not held apart or the index is not known to
    // be whole, so all of them are joined.
    if (!aValue.isValMatrix() || aIndex.is_unknown() || !aIndex.is_integral())
        return baseRangeValue(aValue);
    const int n = aValue.getNumberOfValues();
    if (n == 0)
        return createPrim(Range::bottom());
    // Left invalid to mark that no element has been hit. Starting from a number would add values
    // to the union that no element holds.
    RangeValue acc;
    for (int k = 0; k < n; ++k) {
        // An index of [1,2] on four elements joins the elements 1 and 2 and skips 0 and 3.
        if (!aIndex.contains(static_cast<double>(k)))
            continue;
        acc = acc.isInvalid() ? aValue.getRangeValue(k) : r_union_with_dims(acc, aValue.getRangeValue(k));
    }
    // An index wholly outside the matrix, such as 7 with three elements, reads nothing and gives
    // bottom.
    return acc.isInvalid() ? baseRangeValue(makeBottom(aValue)) : acc;
}

RangeValue RangeValueFactory::getStructRangeValue(const RangeValue& aValue, int aField) {
    return aValue.getStructRangeValue(aField);
}

RangeValue RangeValueFactory::getStructRangeValue(const RangeValue& aValue, int aIndex, int aField) {
    return aValue.getStructRangeValue(aIndex, aField);
}

// Follows the same steps as the read of whole elements by an index range, but picks one field.
RangeValue RangeValueFactory::getStructRangeValue(const RangeValue& aValue, const Range& aIndex, int aField) {
    if (!require(aField >= 0, __LINE__, "aFieldIndex >= 0"))
        return RangeValue();
    if (aIndex.is_bottom())
        return makeBottom(baseRangeValue(aValue)).getStructRangeValue(aField);
    if (aIndex.is_uninit())
        return makeUninit(baseRangeValue(aValue)).getStructRangeValue(aField);
    if (!aValue.isValMatrix() || aIndex.is_unknown() || !aIndex.is_integral())
        return baseRangeValue(aValue).getStructRangeValue(aField);
    const int n = aValue.getNumberOfValues();
    if (n == 0)
        return createPrim(Range::bottom());
    RangeValue acc;
    for (int k = 0; k < n; ++k) {
        if (!aIndex.contains(static_cast<double>(k)))
            continue;
        // Just the chosen field is joined, so the other fields of the selected structs are neither
        // joined nor copied.
        RangeValue f = aValue.getStructRangeValue(k, aField);
        acc = acc.isInvalid() ? f : r_union_with_dims(acc, f);
    }
    // When no element is hit, the field comes back unknown, which covers whatever a read could
    // give.
    return acc.isInvalid() ? baseRangeValue(makeUnknown(aValue)).getStructRangeValue(aField) : acc;
}

// Writes one element at a known index. A scalar and a matrix with dimension ranges stand for many
// elements at once, so the old value stays possible and is joined with the new one; a matrix held
// by element gets the slot replaced.
RangeValue RangeValueFactory::setRangeValue(const RangeValue& aValue, int aIndex, const RangeValue& aElement) {
    if (aValue.isScalar())
        return r_union_with_dims(aElement, aValue);
    if (aValue.isDimMatrix()) {
        RangeValueRecDimMatrix* d = aValue.record()->toDimMatrix();
        return RangeValue(
            createRecDimMatrix(r_union_with_dims(aElement, RangeValue(d->getValue())), d->getDimensions()));
    }
    if (!require(aValue.isValMatrix(), __LINE__, "x.isValMatrix()"))
        return aValue;
    // An element that is a matrix itself: the value is a matrix of matrices, held as any one element.
    if (aElement.record() && !aElement.record()->isScalar())
        return r_union_with_dims(aElement, aValue);
    // An index outside the matrix names no slot, so the value is returned unchanged.
    if (aIndex < 0 || aIndex >= aValue.getNumberOfValues())
        return aValue;
    RangeValueRecScalar* e = aElement.record() ? aElement.record()->toScalar() : nullptr;
    if (!e)
        return aValue;
    // The record may be shared, so the write goes to a clone. Writing 9 at index 1 of the elements
    // 1, 2, 3 gives 1, 9, 3 and leaves the original as it was.
    RangeValue held(aValue.record()->shallowClone());
    held.record()->toValMatrix()->setElement(aIndex, e);
    return held;
}

RangeValue RangeValueFactory::setRangeValue(const RangeValue& aValue, const Range& aIndex,
                                            const RangeValue& aElement) {
    // The old value is read back through the index, so an index that is bottom contributes bottom
    // and not the old contents.
    if (aValue.isScalar())
        return r_union_with_dims(getRangeValue(aValue, aIndex), baseRangeValue(aElement));
    if (aValue.isDimMatrix()) {
        RangeValueRecDimMatrix* d = aValue.record()->toDimMatrix();
        RangeValue v = r_union_with_dims(getRangeValue(aValue, aIndex), baseRangeValue(aElement));
        return RangeValue(createRecDimMatrix(v, d->getDimensions()));
    }
    if (!require(aValue.isValMatrix(), __LINE__, "x.isValMatrix()"))
        return aValue;
    // An index with a single whole value names one slot, so its old contents can be replaced. This
    // precision would be lost in the loop below.
    if (aIndex.is_singleton() && aIndex.is_integral())
        return setRangeValue(aValue, static_cast<int>(aIndex.singleton()), aElement);
    RangeValue b = baseRangeValue(aElement);
    RangeValue held(aValue.record()->shallowClone());
    RangeValueRecValMatrix* m = held.record()->toValMatrix();
    // Any of the matching slots may be the one written, and the others keep their old contents, so
    // each is joined with the new value. Writing 9 through the index [0,1] into 1, 2, 3 gives
    // [1,9], [2,9] and 3.
    for (int k = 0; k < m->getNumberOfElements(); ++k)
        if (aIndex.contains(static_cast<double>(k)))
            m->setElement(k, r_union_with_dims(RangeValue(m->getElement(k)), b).record()->toScalar());
    return held;
}

// Replaces one field outright in a clone. The value must be a struct, and the field number must be
// one of its own.
RangeValue RangeValueFactory::setStructRangeValue(const RangeValue& aValue, int aField,
                                                  const RangeValue& aFieldValue) {
    if (!require(aValue.isStruct(), __LINE__, "x.isStruct()"))
        return aValue;
    RangeValue held(aValue.record()->shallowClone());
    held.record()->toStruct()->setField(aField, aFieldValue.record());
    return held;
}

// Field f of the elements an index selects. Elements and scalars that stand for several elements get
// the field joined with the new value; the one element an integral singleton names gets it replaced.
RangeValue RangeValueFactory::setStructRangeValue(const RangeValue& aValue, const Range& aIndex, int aField,
                                                  const RangeValue& aFieldValue) {
    RangeValue b = baseRangeValue(aFieldValue);
    // Joins the new value into the field and keeps the old one possible. An element that is not a
    // struct, or has no fields, is reported and returned unchanged.
    auto weak = [&](const RangeValue& aElement) -> RangeValue {
        if (!require(aElement.isStruct(), __LINE__, "isStruct() && isScalar()") ||
            !require(aElement.getNumberOfFields() > 0, __LINE__, "fNumFields > 0"))
            return aElement;
        return setStructRangeValue(aElement, aField, r_union_with_dims(aElement.getStructRangeValue(aField), b));
    };
    // The scalar stands for all elements, so the index cannot narrow the write and the join is
    // used.
    if (aValue.isScalar())
        return weak(aValue);
    if (aValue.isDimMatrix()) {
        RangeValueRecDimMatrix* d = aValue.record()->toDimMatrix();
        return RangeValue(createRecDimMatrix(weak(RangeValue(d->getValue())), d->getDimensions()));
    }
    if (!require(aValue.isValMatrix(), __LINE__, "x.isValMatrix()"))
        return aValue;
    RangeValue held(aValue.record()->shallowClone());
    RangeValueRecValMatrix* m = held.record()->toValMatrix();
    // An exact index allows replacement, as in setRangeValue. The loop still tests each slot, so
    // an exact index outside the matrix changes nothing.
    const bool strong = aIndex.is_singleton() && aIndex.is_integral();
    for (int k = 0; k < m->getNumberOfElements(); ++k) {
        if (!aIndex.contains(static_cast<double>(k)))
            continue;
        RangeValue e(m->getElement(k));
        // A replaced field takes the new value as given, while the join works with its base value,
        // reduced to a scalar.
        RangeValue u = strong && e.isStruct() ? setStructRangeValue(e, aField, aFieldValue) : weak(e);
        m->setElement(k, u.record()->toScalar());
    }
    return held;
}

// Rebuilds the shape of a value with the given range in place of every number, leaving dimension
// ranges alone. The value must have a record, as it is read at once without a test.
RangeValue RangeValueFactory::withValue(const RangeValue& aValue, const Range& aRange) {
    RangeValueRecBase* r = aValue.record();
    if (r->isPrim()) {
        // Bottom, uninit and unknown have ready records in the factory, which are shared instead
        // of building new ones.
        if (aRange.is_bottom())
            return RangeValue(fBottomPrim);
        if (aRange.is_uninit())
            return RangeValue(fUninitPrim);
        if (aRange.is_unknown())
            return RangeValue(fUnknownPrim);
        return createPrim(aRange);
    }
    if (r->isStruct()) {
        RangeValueRecStruct* s = r->toStruct();
        const int n = s->getNumberOfFields();
        if (n == 0)
            return RangeValue(createRecStruct(true));
        RangeValueRecStruct* out = createRecStruct(n);
        RangeValue held(out);
        for (int i = 0; i < n; ++i)
            out->setField(i, withValue(RangeValue(s->getField(i)), aRange).record());
        return held;
    }
    if (r->isDimMatrix()) {
        RangeValueRecDimMatrix* d = r->toDimMatrix();
        return RangeValue(createRecDimMatrix(withValue(RangeValue(d->getValue()), aRange), d->getDimensions()));
    }
    if (!require(r->isValMatrix(), __LINE__, "aRV.isValMatrix()"))
        return aValue;
    RangeValueRecValMatrix* m = r->toValMatrix();
    const int n = m->getNumberOfElements();
    if (n == 0) {
        // The clone keeps the matrix empty, and the new range goes to the empty element, the one
        // value such a matrix holds.
        RangeValue held(m->shallowClone());
        held.record()->toValMatrix()->setEmptyElement(
            withValue(RangeValue(m->getEmptyElement()), aRange).record()->toScalar());
        return held;
    }
    // Since every number gets the same range, the first element is rebuilt once and used for all
    // slots. This relies on all elements having the same structure.
    return RangeValue(createRecValMatrix(n, withValue(RangeValue(m->getElement(0)), aRange)));
}

RangeValue RangeValueFactory::makeBottom(const RangeValue& aValue) {
    return withValue(aValue, Range::bottom());
}

RangeValue RangeValueFactory::makeUninit(const RangeValue& aValue) {
    return withValue(aValue, Range::uninit());
}

RangeValue RangeValueFactory::makeUnknown(const RangeValue& aValue) {
    return withValue(aValue, Range::unknown());
}

// Gives the size of one dimension, counted from 0. A dimension past the end of a matrix type
// counts as 1, so dimension 2 of a 3 by 4 matrix has size 1.
Range RangeValueFactory::getDimSizeRange(Type* aType, const RangeValue& aValue, int aDim) {
    if (MatrixType* t = MatrixType::cast(aType)) {
        if (aDim >= t->numDimensions())
            return Range(1.0);
        if (DynamicMatrixType::isa(t)) {
            // The type of a dynamic matrix does not settle the size, so it is read from the value.
            // If the value has no dimension ranges, any whole size from 0 upwards remains
            // possible.
            if (!require(aValue.isDimMatrix(), __LINE__, "aRangeValue.isDimMatrix()"))
                return Range(0.0, kInf, false, true);
            return aValue.getDimensionRange(aDim);
        }
        if (!require(StaticMatrixType::isa(t), __LINE__, "StaticMatrixType::isa(aType)"))
            return Range(0.0, kInf, false, true);
        return Range(t->dimensionSize(aDim).toDouble());
    }
    // A type that is not a matrix has size 1 in every dimension. A value that is not a scalar is
    // reported, but the answer stays the same.
    require(aValue.isScalar(), __LINE__, "aRangeValue.isScalar()");
    return Range(1.0);
}

} // namespace CG::analysis::range
