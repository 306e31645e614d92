// Range values adapted to types and bounds: casts between matrix shapes and struct layouts, a scalar
// given a matrix shape, the restriction to a type with its overflow verdict, and limits from bounds,
// saturation and design ranges.

#include "krav_xform/analysis/range/rangevaluefactory.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "rangevaluefactory_detail.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/type/type.hpp"

namespace CG::analysis::range {

using FactoryDetail::require;

namespace {

// Fits range values to types and to numeric limits. The cast walks source and destination type
// together, peeling matrix layers and matching struct fields until it reaches single elements. The
// restriction walks the value's shape the same way down to single numbers, where it applies the
// facts known for the type and joins the verdicts of the parts on the way back up. Those facts are
// looked up through two slots for recent types and a cache behind them, state that the restriction
// calls share. Changes go into new records or shallow clones, so the values passed in stay as they
// were.
constexpr double kInf = std::numeric_limits<double>::infinity();

// The size passes through an unsigned 64-bit integer before it becomes a double, so a negative
// size would count as a huge extent: -1 becomes about 1.8e19, not a negative dimension.
double extentOf(const MatrixType* aType, int aDim) {
    return static_cast<double>(static_cast<std::uint64_t>(aType->dimensionSize(aDim).toInt64()));
}

} // namespace

// ------------------------------------------------------------------------------------ casts

RangeValue RangeValueFactory::mightyCast(Type* aDstType, Type* aSrcType, const RangeValue& aValue) {
    // The source type picks the branch: dynamic matrix, static matrix, struct, then number. The
    // matrix branches recurse on the base types, and the recursion ends at the tail, which hands a
    // number back unchanged. A cast from one number type to another therefore does not narrow the
    // range; that is the work of restrict.
    if (aValue.isInvalid())
        return aValue;
    if (DynamicMatrixType* src = DynamicMatrixType::cast(aSrcType)) {
        DynamicMatrixType* dstType = DynamicMatrixType::cast(aDstType);
        if (!require(dstType != nullptr, __LINE__, "CG::DynamicMatrixType::isa(aDstType)"))
            return getUnknown(aDstType);
        // The type says dynamic matrix, so the value must carry dimension ranges. Without them
        // there is nothing to copy the sizes from, and the result falls back to unknown.
        if (!aValue.isDimMatrix()) {
            client_assertion_failed(RangeValueDetail::kHeaderPath, __LINE__, "isMatrix() && isDimMatrix()");
            return getUnknown(aDstType);
        }
        RangeValue dst(createRecFromType(dstType));
        RangeValueRecDimMatrix* d = dst.record()->toDimMatrix();
        // Dimensions are paired by position and a missing one counts as 1. A source of [0,4] by 3
        // cast to three dimensions gives [0,4] by 3 by 1; cast to one dimension it keeps [0,4] and
        // drops the rest.
        const int m = std::min(d->getNumberOfDimensions(), aValue.getNumberOfDimensions());
        for (int i = 0; i < d->getNumberOfDimensions(); ++i)
            d->setDimensionRange(i, i < m ? aValue.getDimensionRange(i) : Range(1.0));
        // A value with dimension ranges holds one range for all its elements, so casting the value
        // at index 0 covers the whole matrix.
        RangeValue e = mightyCast(dstType->base(), src->base(), aValue.getRangeValue(0));
        d->setValue(e.record()->toScalar());
        return dst;
    }
    if (StaticMatrixType* src = StaticMatrixType::cast(aSrcType)) {
        MatrixType* dstType = MatrixType::cast(aDstType);
        if (!require(dstType != nullptr, __LINE__, "CG::MatrixType::isa(aDstType)"))
            return getUnknown(aDstType);
        // The record built for the destination type decides what follows: a slot for each element,
        // one value with dimension ranges, or a single scalar.
        RangeValue dst(createRecFromType(dstType));
        RangeValueRecBase* d = dst.record();
        if (d->isValMatrix()) {
            RangeValueRecValMatrix* vm = d->toValMatrix();
            if (!aValue.isValMatrix()) {
                // The source has no separate elements to pair with the slots. Its joined value is
                // cast once and the same record goes into every slot.
                RangeValue e = mightyCast(dstType->base(), src->base(), baseRangeValue(aValue));
                for (int i = 0; i < vm->getNumberOfElements(); ++i)
                    vm->setElement(i, e.record()->toScalar());
                return dst;
            }
            // Elements are paired by position, so the two counts must agree. A mismatch would read
            // past one side or leave slots unset, hence the whole result becomes unknown.
            if (!require(vm->getNumberOfElements() == aValue.getNumberOfValues(), __LINE__,
                         "valDst->getNumberOfElements() == src->getNumberOfElements()"))
                return getUnknown(aDstType);
            for (int i = 0; i < vm->getNumberOfElements(); ++i)
                vm->setElement(
                    i, mightyCast(dstType->base(), src->base(), aValue.getRangeValue(i)).record()->toScalar());
            return dst;
        }
        if (d->isMatrix()) {
            if (!require(d->isDimMatrix(), __LINE__, "dst->isDimMatrix()"))
                return getUnknown(aDstType);
            RangeValueRecDimMatrix* dm = d->toDimMatrix();
            // The sizes come from the static source type, not from the value, and each is exact. A
            // 2 by 3 source cast to a dynamic type of three dimensions gets the extents 2, 3 and
            // 1.
            const int m = std::min(dm->getNumberOfDimensions(), src->numDimensions());
            for (int i = 0; i < dm->getNumberOfDimensions(); ++i)
                dm->setDimensionRange(i, i < m ? Range(extentOf(src, i)) : Range(1.0));
            RangeValue e = mightyCast(dstType->base(), src->base(), baseRangeValue(aValue));
            dm->setValue(e.record()->toScalar());
            return dst;
        }
        // The destination is held as one scalar that stands for all elements, so the source
        // elements are joined before the cast.
        return mightyCast(dstType->base(), src->base(), baseRangeValue(aValue));
    }
    if (StructType* src = StructType::cast(aSrcType)) {
        if (DynamicMatrixType* dstType = DynamicMatrixType::cast(aDstType)) {
            // A struct cast to a dynamic matrix becomes its single element: the struct is first
            // cast to the matrix's base type, then every dimension is set to exactly 1.
            RangeValue w = mightyCast(dstType->base(), aSrcType, aValue);
            RangeValue dst(createRecFromType(dstType));
            RangeValueRecDimMatrix* d = dst.record()->toDimMatrix();
            for (int i = 0; i < d->getNumberOfDimensions(); ++i)
                d->setDimensionRange(i, Range(1.0));
            d->setValue(w.record()->toScalar());
            return dst;
        }
        StructType* dstType = StructType::cast(aDstType);
        // Past this point fields are matched one by one, which needs a struct on both sides and a
        // value that really holds fields.
        if (!dstType || !aValue.isStruct())
            return getUnknown(aDstType);
        const int n = dstType->numFields();
        // A field the source has no namesake for may hold anything: bottom would let a branch on it
        // look unreachable.
        if (n == 0)
            return RangeValue(createRecStruct(aValue.isBottom()));
        RangeValueRecStruct* out = createRecStruct(n);
        RangeValue held(out);
        for (int i = 0; i < n; ++i) {
            Type* ft = dstType->fieldType(i);
            // Fields are matched by name, not by position. Casting {a, b} to {b, c} converts b,
            // makes c unknown over its whole type and drops a. The test against the value's own
            // field count guards the read when the value holds fewer fields than its type names.
            const int j = src->fieldIndex(dstType->field(i).name());
            RangeValue f = j >= 0 && j < aValue.getNumberOfFields()
                               ? mightyCast(ft, src->fieldType(j), aValue.getStructRangeValue(j))
                               : getUnknown(ft);
            out->setField(i, f.record());
        }
        return held;
    }
    if (DynamicMatrixType* dstType = DynamicMatrixType::cast(aDstType)) {
        // A number cast to a dynamic matrix is a matrix with one element: 5 becomes the value 5
        // with every dimension exactly 1.
        RangeValue e = mightyCast(dstType->base(), aSrcType, aValue);
        RangeValue dst(createRecFromType(dstType));
        RangeValueRecDimMatrix* d = dst.record()->toDimMatrix();
        for (int i = 0; i < d->getNumberOfDimensions(); ++i)
            d->setDimensionRange(i, Range(1.0));
        d->setValue(e.record()->toScalar());
        return dst;
    }
    if (!require(!StructType::isa(aDstType), __LINE__, "!CG::StructType::isa(aDstType)"))
        return getUnknown(aDstType);
    // A number cast to a static matrix type also ends here and stays a scalar. Giving it the
    // matrix shape is a separate step, done by fitInType.
    return aValue;
}

// Gives a value the shape its type asks for. For a static matrix type a scalar is spread over the
// matrix, while a value that is already held by element is returned as it is, without comparing
// its element count with the type.
RangeValue RangeValueFactory::fitInType(const RangeValue& aRange, Type* aType) {
    if (StaticMatrixType* t = StaticMatrixType::cast(aType)) {
        if (aRange.isInvalid()) {
            client_assertion_failed(RangeValueDetail::kHeaderPath, __LINE__, "fRec != 0");
            return getUnknown(aType);
        }
        if (!require(!aRange.isDimMatrix(), __LINE__, "!aRange.isDimMatrix()"))
            return getUnknown(aType);
        return aRange.isScalar() ? createStaticMatrix(t, aRange) : aRange;
    }
    // For other types this is a check without effect on the result: a mismatch between matrix type
    // and matrix value is reported, and the value is returned either way.
    require(aRange.isInvalid() || MatrixType::isa(aType) == aRange.record()->isMatrix(), __LINE__,
            "MatrixType::isa(aType) == aRange.fRec->isMatrix()");
    return aRange;
}

// Spreads a scalar over the shape of another value, as when [2,5] meets a matrix of three elements
// and becomes three elements of [2,5]. An invalid or scalar shape asks for no spreading, so the
// value is returned itself.
RangeValue RangeValueFactory::matrixExpand(const RangeValue& aValue, const RangeValue& aShape) {
    if (!require(aValue.isScalar(), __LINE__, "aValue.isScalar()"))
        return aValue;
    if (aShape.isInvalid() || aShape.isScalar())
        return aValue;
    // The clone supplies the dimension ranges or the number of elements; its old contents are then
    // overwritten. Writing into the shape's own record would change every value that shares it.
    RangeValue held(aShape.record()->shallowClone());
    RangeValueRecScalar* e = aValue.record()->toScalar();
    if (held.isDimMatrix()) {
        held.record()->toDimMatrix()->setValue(e);
        return held;
    }
    RangeValueRecValMatrix* m = held.record()->toValMatrix();
    // An empty matrix has no slot to write to. The value goes into the empty element, which is
    // where baseRangeValue looks when there are no elements.
    if (m->getNumberOfElements() == 0)
        m->setEmptyElement(e);
    for (int i = 0; i < m->getNumberOfElements(); ++i)
        m->setElement(i, e);
    return held;
}

// ------------------------------------------------------------------------------ restriction

Pair<Bool3, RangeValue> RangeValueFactory::restrict(const RangeValue& aValue, Type* aType, bool aSaturate) {
    // The pointer flag starts clear here; the longer form sets it when it steps from a pointer
    // type to its pointee.
    return restrict(aValue, aType, aSaturate, false);
}

// Returns the verdict and the restricted value. The order of the tests matters: shortcuts for
// recent types first, then pointer types peeled to their pointee, then matrices and structs taken
// apart, and a single number last. A value that breaks a precondition comes back unchanged with an
// unknown verdict.
Pair<Bool3, RangeValue> RangeValueFactory::restrict(const RangeValue& aValue, Type* aType, bool aSaturate,
                                                    bool aFromPointerType) {
    using Result = Pair<Bool3, RangeValue>;
    if (!aFromPointerType && keepsInLastRestrictType(aValue, aType))
        return Result(Bool3::False(), aValue);
    // A number restricted to the type of the last number restricted: the facts are at hand, and no
    // other rule applies to a number (the last type is never a pointer type).
    const RangeTypeRestriction* held = aFromPointerType ? nullptr : heldRestrictionFacts(aType);
    if (RangeValueRecBase* rec = aValue.record(); held && rec && rec->isPrim()) {
        const Range before = static_cast<RangeValueRecPrim*>(rec)->getRange();
        // Bottom and uninit hold no number that could overflow, so they pass unchanged with a
        // negative verdict.
        if (before.is_bottom() || before.is_uninit())
            return Result(Bool3::False(), aValue);
        // Range::restrict changes the range it is called on, so it works on a copy. The untouched
        // range is needed afterwards to see whether anything changed; if not, the old value is
        // returned and no new record is built.
        Range g = before;
        const Bool3 verdict = g.restrict(*held, aSaturate);
        return Result(verdict, g.equals(before) ? aValue : createPrim(g));
    }
    // A void pointee sets no limits, so a value behind a void pointer passes as it is.
    if (aFromPointerType && VoidType::isa(aType))
        return Result(Bool3::False(), aValue);
    if (PointerType* p = PointerType::cast(aType))
        return restrict(aValue, p->base(), aSaturate, true);
    if (aValue.isInvalid())
        return Result(Bool3::Unknown(), aValue);
    // A static matrix of matrices is held as the value of any one of its elements.
    if (StaticMatrixType* t = StaticMatrixType::cast(aType); t && MatrixType::isa(t->base()))
        return restrict(aValue, t->base(), aSaturate, aFromPointerType);
    // Behind a pointer the type may be that of one element and not of a matrix, and is then
    // applied to each element directly. Without a pointer the type must be a static matrix.
    if (aValue.isValMatrix()) {
        Type* et = aType;
        if (StaticMatrixType* t = StaticMatrixType::cast(aType))
            et = t->base();
        else if (!require(aFromPointerType, __LINE__, "fromPointerType"))
            return Result(Bool3::Unknown(), aValue);
        RangeValue held(aValue.record()->shallowClone());
        RangeValueRecValMatrix* m = held.record()->toValMatrix();
        Bool3 verdict = Bool3::False();
        for (int i = 0; i < m->getNumberOfElements(); ++i) {
            // Each element goes through the short form, which clears the pointer flag. The first
            // number leaves its facts in the last slot, so the following numbers of the same type
            // can take the shortcut at the top.
            Result r = restrict(RangeValue(m->getElement(i)), et, aSaturate);
            m->setElement(i, r.second().record()->toScalar());
            verdict = verdict.or3(r.first());
        }
        return Result(verdict, held);
    }
    if (aValue.isDimMatrix()) {
        RangeValue held(aValue.record()->shallowClone());
        RangeValueRecDimMatrix* m = held.record()->toDimMatrix();
        DynamicMatrixType* t = DynamicMatrixType::cast(aType);
        // A dynamic matrix type restricts both the elements and the sizes. A pointer to the
        // element type says nothing about sizes, so that case is left to the end of this branch,
        // where the value alone is restricted.
        if (!aFromPointerType || t) {
            if (!require(t != nullptr, __LINE__, "DynamicMatrixType::isa(t)"))
                return Result(Bool3::Unknown(), aValue);
            Result r = restrict(RangeValue(m->getValue()), t->base(), aSaturate);
            m->setValue(r.second().record()->toScalar());
            for (int i = 0; i < m->getNumberOfDimensions(); ++i) {
                // A size is a whole number and not negative, whatever the incoming range claims.
                Range d = Range::r_intersect(m->getDimensionRange(i), Range(0.0, kInf, false, true));
                if (i < t->numDimensions() && t->upperBound(i).isKnown()) {
                    const double u = t->upperBound(i).toDouble();
                    // A known upper bound caps a variable dimension and fixes any other. With a
                    // bound of 8, a size of [3,12] becomes [3,8] if the dimension is variable and
                    // exactly 8 if it is not.
                    d = Range::r_intersect(d, t->isVariableDimension(i) ? Range(0.0, u, false, true) : Range(u));
                }
                m->setDimensionRange(i, d);
            }
            // The verdict speaks of the element values. Cutting a dimension range does not count
            // as overflow.
            return Result(r.first(), held);
        }
        Result r = restrict(RangeValue(m->getValue()), aType, aSaturate);
        m->setValue(r.second().record()->toScalar());
        return Result(r.first(), held);
    }
    if (aValue.isStruct()) {
        // A struct can stand for all elements of a matrix, so a matrix type is peeled to its base
        // before the fields are compared.
        if (MatrixType* t = MatrixType::cast(aType))
            return restrict(aValue, t->base(), aSaturate);
        StructType* st = StructType::cast(aType);
        // Fields are paired by position here, unlike in mightyCast, so the counts have to agree.
        if (!require(st != nullptr, __LINE__, "StructType::isa(t)") ||
            !require(st->numFields() == aValue.getNumberOfFields(), __LINE__,
                     "st->numFields() == r.getNumberOfFields()"))
            return Result(Bool3::Unknown(), aValue);
        RangeValue held(aValue.record()->shallowClone());
        RangeValueRecStruct* s = held.record()->toStruct();
        Bool3 verdict = Bool3::False();
        for (int i = 0; i < s->getNumberOfFields(); ++i) {
            Result r = restrict(RangeValue(s->getField(i)), st->fieldType(i), aSaturate);
            verdict = verdict.or3(r.first());
            s->setField(i, r.second().record());
        }
        return Result(verdict, held);
    }
    if (!require(aValue.isPrim(), __LINE__, "r.isPrim()"))
        return Result(Bool3::Unknown(), aValue);
    Range g = aValue.getRange();
    if (g.is_bottom() || g.is_uninit())
        return Result(Bool3::False(), aValue);
    const Bool3 verdict = g.restrict(restrictionFacts(aType), aSaturate);
    return Result(verdict, g.equals(aValue.getRange()) ? aValue : createPrim(g));
}

RangeTypeRestriction RangeValueFactory::restrictionFacts(Type* aType) {
    // The facts are copied out, not passed on by reference. The held pointer may lead into the
    // slot for the type before the last, and holdRestrictionFacts overwrites that slot before it
    // reads the facts given to it.
    RangeTypeRestriction facts;
    if (const RangeTypeRestriction* held = heldRestrictionFacts(aType)) {
        facts = *held;
    } else if (!aType || !fRestrictCache.get(aType, facts)) {
        // Computed when neither the slots nor the cache know the type. A null type is computed
        // afresh on each call and never stored.
        facts = Range::type_restriction(aType);
        if (aType)
            fRestrictCache.put(aType, facts);
    }
    // The facts asked for become the last ones; the last ones may stay as the ones before.
    if (aType) {
        holdRestrictionFacts(aType, facts);
    }
    return facts;
}

Range RangeValueFactory::typeRange(Type* aType) {
    if (!aType)
        return Range::unknown();
    const RangeTypeRestriction facts = restrictionFacts(aType);
    // A type whose numbers the range cannot represent gives unknown, so callers don't mistake the
    // stored range for a true limit.
    return facts.fRepresentable ? facts.fRange : Range::unknown();
}

// ------------------------------------------------------------------------------ bounds

RangeValue RangeValueFactory::r_restrict_bounds(const RangeValue& aValue, const RangeValue& aLo,
                                                const RangeValue& aHi) {
    // Limits every number in the value to the given bounds and leaves dimension ranges alone.
    // Structs are not accepted: they are reported and returned unchanged.
    if (!require(!aValue.isInvalid(), __LINE__, "!r.isInvalid()"))
        return aValue;
    // Bounds given by element are joined into one range before use, so all elements see the same
    // limits. Lower bounds of 1 and 3 act as the single lower bound [1,3].
    const Range lo = uniteRangeValue(aLo).getRange();
    const Range hi = uniteRangeValue(aHi).getRange();
    auto limit = [&](const Range& aR) { return Range::r_restrict_bounds(aR, lo, hi); };
    if (aValue.isDimMatrix()) {
        RangeValue v = aValue.getRangeValue(0);
        if (!v.isPrim()) {
            client_assertion_failed(RangeValueDetail::kHeaderPath, __LINE__, "isPrim() && isScalar()");
            return aValue;
        }
        return RangeValue(createRecDimMatrix(createPrim(limit(v.getRange())), aValue.getDimensions()));
    }
    if (aValue.isValMatrix()) {
        const int n = aValue.getNumberOfValues();
        // The unknown value is a filler for building the record; the loop below replaces it in
        // every slot.
        RangeValue held(createRecValMatrix(n, RangeValue(fUnknownPrim)));
        RangeValueRecValMatrix* m = held.record()->toValMatrix();
        for (int i = 0; i < n; ++i)
            m->setElement(i, createRecPrim(limit(aValue.getRangeValue(i).getRange())));
        return held;
    }
    if (!require(aValue.isPrim(), __LINE__, "r.isPrim()"))
        return aValue;
    return createPrim(limit(aValue.getRange()));
}

RangeValue RangeValueFactory::r_restrict_bounds(const RangeValue& aValue, double aLo, double aHi) {
    return r_restrict_bounds(aValue, createPrim(Range(aLo)), createPrim(Range(aHi)));
}

RangeValue RangeValueFactory::r_saturate(const RangeValue& aValue, const RangeValue& aLo, const RangeValue& aHi) {
    // The lower limit is applied first, so the upper one wins if they cross. [0,20] with limits 2
    // and 10 becomes [2,20] and then [2,10]; 5 with a lower limit of 10 and an upper limit of 3
    // becomes 10 and then 3.
    RangeValue low = x_binary(aValue, aLo, &Range::r_max, &Range::r_intersect);
    return x_binary(low, aHi, &Range::r_min, &Range::r_intersect);
}

// Clips every number to the design minimum and maximum. NaN stays possible if the caller asks for
// that and the incoming range already allowed it.
RangeValue RangeValueFactory::r_design_range_check(const RangeValue& aValue, double aMin, double aMax,
                                                   bool aKeepNaN) {
    if (!require(!aValue.isInvalid(), __LINE__, "!r.isInvalid()"))
        return aValue;
    auto checked = [&](const Range& aR, bool aNaN) {
        const Range d = Range::r_restrict_bounds(aR, aMin, aMax);
        // The range is rebuilt to set the NaN flag outright, whatever flag the clipping left,
        // while the bounds and the integral flag are those of the clipped range.
        return Range(d.getmin(), d.getmax(), aNaN, d.is_integral());
    };
    if (aValue.isDimMatrix()) {
        RangeValue v = aValue.getRangeValue(0);
        if (!v.isPrim()) {
            client_assertion_failed(RangeValueDetail::kHeaderPath, __LINE__, "isPrim() && isScalar()");
            return aValue;
        }
        const Range g = v.getRange();
        return RangeValue(
            createRecDimMatrix(createPrim(checked(g, aKeepNaN && g.contains_nan())), aValue.getDimensions()));
    }
    if (aValue.isValMatrix()) {
        const int n = aValue.getNumberOfValues();
        RangeValue held(createRecValMatrix(n, RangeValue(fUnknownPrim)));
        RangeValueRecValMatrix* m = held.record()->toValMatrix();
        for (int i = 0; i < n; ++i) {
            RangeValue e = aValue.getRangeValue(i);
            m->setElement(i, createRecPrim(checked(e.getRange(), aKeepNaN && e.containsNan())));
        }
        return held;
    }
    // One minimum and maximum can't describe a struct of mixed fields, so the result is unknown
    // with the same fields.
    if (aValue.isStruct())
        return makeUnknown(aValue);
    if (!require(aValue.isPrim(), __LINE__, "r.isPrim()"))
        return aValue;
    return createPrim(checked(aValue.getRange(), aKeepNaN && aValue.containsNan()));
}

void RangeValueFactory::holdRestrictionFacts(Type* aType, const RangeTypeRestriction& aFacts) {
    // A repeated type must not move into the slot before, or both slots would hold the same type
    // and the other one would be lost. Asking for A, B and A again leaves A as the last and B as
    // the one before.
    if (aType == fLastRestrictType)
        return;
    // Only a type whose restriction of a number goes straight to its facts may be found as the one
    // before: a pointer restricts to its pointee, a static matrix of matrices to its rows.
    StaticMatrixType* m = StaticMatrixType::cast(fLastRestrictType);
    if (fLastRestrictType && !PointerType::isa(fLastRestrictType) && !(m && MatrixType::isa(m->base()))) {
        // The old last entry moves before it is overwritten below. If its type does not qualify,
        // the slot before keeps what it had.
        fPrevRestrictType = fLastRestrictType;
        fPrevRestrictFacts = fLastRestrictFacts;
    }
    fLastRestrictType = aType;
    fLastRestrictFacts = aFacts;
}

} // namespace CG::analysis::range
