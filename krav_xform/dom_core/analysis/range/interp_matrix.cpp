// Matrix-shaped expressions in the node interpreter: subscripted reads and their linear element index,
// expansion, concatenation, transposition, colon vectors, size vectors and reshapes. Element positions
// are only ever looked at through the factory; temporary arrays come from the analysis' pool.

#include <algorithm>
#include <cstdint>
#include <limits>

#include "krav_xform/dom_core/analysis/range/interp.hpp"
#include "interp_detail.hpp"
#include "qy/colonop.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/type/type.hpp"

namespace CG::analysis::range {

using InterpDetail::require;

namespace {

// Turns expressions that build or index matrices into range values: one part bounds the elements,
// the other bounds the size of each dimension when the result type is dynamic. Operand ranges come
// in through inputRange or exprRange, and the results are built by the shared factory. Static
// results may keep per-element values, so the code drops to the united or base range where
// positions are lost. A type that breaks an expectation is reported through require, and most such
// paths then answer with the factory's unknown value. subscriptValue relies on linearIndexRange
// for scalar reads, and vectorRange on colonCountRange for its length.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Peels a single pointer level, so a matrix reached through a pointer is indexed by the type it
// points to.
Type* pointeeOrSelf(Type* aType) {
    PointerType* p = PointerType::cast(aType);
    return p ? p->base() : aType;
}

} // namespace

// Sums subscript times stride, with the fastest-varying dimension first. For a column-major 3x4
// matrix with i in [0,2] and j in [1,3] this gives 1*[0,2] + 3*[1,3] = [3,11]. The subscripts
// enter as they are, with no base subtracted, so they are taken as zero-based.
Range Interp::linearIndexRange(MatrixSubExpr* aSub) {
    StaticMatrixType* m = StaticMatrixType::cast(pointeeOrSelf(aSub->matrix()->type()));
    // Strides need extents fixed by the type, so other matrices get no index range.
    if (!m)
        return Range::unknown();
    const int n = aSub->numDimensions();
    // Either one linear subscript or one per dimension; a count in between has no stride rule
    // here.
    if (n != 1 && n != m->numDimensions())
        return Range::unknown();
    RangeArray subs(fPool, n);
    for (int i = 0; i < n; ++i) {
        Expr* s = aSub->subscript(i);
        if (!s || MatrixType::isa(s->type()))
            return Range::unknown();
        const Range r = fFactory->baseRangeValue(exprRange(s)).getRange();
        // A range that may hold fractions cannot name an element position.
        if (!r.is_integral())
            return Range::unknown();
        subs.set(i, r);
    }
    Range acc(0.0);
    std::int64_t stride = 1;
    for (int j = 0; j < n; ++j) {
        // Column-major storage varies the first subscript fastest, row-major the last. The
        // row-major 3x4 case with the same subscripts visits j first with stride 1 and then i with
        // stride 4, giving [1,3] + 4*[0,2] = [1,11].
        const int d = m->isColumnMajor() ? j : n - 1 - j;
        acc = acc + Range(static_cast<double>(stride)) * subs.get(d);
        // The extent of the slowest dimension is never needed, so it may be unknown. With a single
        // linear subscript no extent is read at all.
        if (j < n - 1) {
            const Size64 e = m->dimensionSize(d);
            if (!e.isKnown() || e.toInt64() > std::numeric_limits<std::int32_t>::max())
                return Range(-1.0);
            stride *= e.toInt64();
        }
    }
    return acc;
}

namespace {

// m[i] of a matrix whose elements are dynamic matrices reads one element, not a selection by an index
// vector. Element values of such matrices are not kept apart, so the element may be any matrix.
bool isElementOfMatrixOfMatrices(MatrixSubExpr* aSub, Type* aType) {
    Type* m = aSub->matrix()->type();
    if (PointerType* p = PointerType::cast(m))
        m = p->base();
    // Types are compared by identity: the element type must be the very type the subscript yields.
    MatrixType* mt = MatrixType::cast(m);
    if (!mt || mt->base() != aType)
        return false;
    // One matrix-typed subscript is enough to make this a selection of several elements.
    for (int i = 0; i < aSub->numDimensions(); ++i)
        if (MatrixType::isa(aSub->subscript(i)->type()))
            return false;
    return true;
}

} // namespace

// A scalar result looks up the element range at the linear index. A matrix result gives up
// positions and takes the base range for its elements, so what remains to work out for a dynamic
// result is its sizes.
RangeValue Interp::subscriptValue(MatrixSubExpr* aSub, Type* aType, const RangeValue& aMatrix) {
    MatrixType* t = MatrixType::cast(aType);
    if (!t)
        return fFactory->getRangeValue(aMatrix, linearIndexRange(aSub));
    if (StaticMatrixType::isa(t))
        return fFactory->baseRangeValue(aMatrix);
    DynamicMatrixType* dt = DynamicMatrixType::cast(t);
    const int numSubs = aSub->numDimensions();
    // Has to come before the single-subscript case, which expects a matrix-typed index and would
    // report a scalar one as a broken precondition.
    if (isElementOfMatrixOfMatrices(aSub, aType))
        return fFactory->getUnknown(aType);
    // With one index matrix the result takes its shape from the index, not from the indexed
    // matrix, which is why both must have the same number of dimensions.
    if (numSubs == 1) {
        Expr* s = aSub->subscript(0);
        MatrixType* st = MatrixType::cast(s->type());
        if (!require(st != nullptr, __LINE__, "MatrixType::isa(aExpr->subscript(0)->type())") ||
            !require(st->numDimensions() == dt->numDimensions(), __LINE__,
                     "MatrixType::cast(aExpr->subscript(0)->type())->numDimensions() == "
                     "mResultType->numDimensions()"))
            return fFactory->getUnknown(aType);
        RangeValue idx = exprRange(s);
        // The index's own dimension ranges serve directly as the result's sizes.
        if (idx.isDimMatrix())
            return fFactory->createDynamicMatrix(fFactory->baseRangeValue(aMatrix), idx);
        // A statically sized index vector: the sizes are its extents.
        RangeArray sizes(fPool, dt->numDimensions());
        for (int i = 0; i < dt->numDimensions(); ++i)
            sizes.set(i, Range(st->dimensionSize(i).toDouble()));
        return fFactory->createDynamicMatrix(dt, fFactory->baseRangeValue(aMatrix), sizes);
    }
    // The first k subscripts each size one result dimension; those after them do not contribute.
    // Subscripts of a scalar and a static 1x4 matrix give sizes 1 and 4.
    const int k = dt->numDimensions();
    if (!require(k <= numSubs, __LINE__, "nDims <= aExpr->numDimensions()"))
        return fFactory->getUnknown(aType);
    RangeArray sizes(fPool, k);
    for (int i = 0; i < k; ++i) {
        Expr* s = aSub->subscript(i);
        Range size(1.0);
        if (StaticMatrixType* st = StaticMatrixType::cast(s->type())) {
            size = Range(st->numElements().toDouble());
        } else if (DynamicMatrixType::isa(s->type())) {
            // A dynamic index selects as many elements as it holds, so its dimension ranges are
            // multiplied together. Without recorded dimensions the loop does not run and the size
            // falls back to zero or more.
            RangeValue v = exprRange(s);
            RangeValueFactory::assertDimMatrix(v);
            for (int j = 0; v.isDimMatrix() && j < v.getNumberOfDimensions(); ++j)
                size = Range::r_times(size, v.getDimensionRange(j));
            if (!v.isDimMatrix())
                size = Range(0.0, kInf, false, true);
        }
        sizes.set(i, size);
    }
    return fFactory->createDynamicMatrix(dt, fFactory->baseRangeValue(aMatrix), sizes);
}

// Input 0 supplies the value that fills the result, so its base range bounds the elements whatever
// the shape. The sizes of a dynamic result come from the dimensions expression, which is read
// after the static expansion form has been turned away.
RangeValue Interp::expandRange(Expr* aExpr) {
    RangeValue v = inputRange(aExpr, 0);
    Type* t = aExpr->type();
    if (!require(MatrixType::isa(t), __LINE__, "MatrixType::isa(t)"))
        return fFactory->getUnknown(t);
    if (DynamicMatrixType* dt = DynamicMatrixType::cast(t)) {
        if (MatrixStaticExpandExpr::isa(aExpr))
            return fFactory->getUnknown(t);
        return fFactory->createDynamicMatrix(dt, fFactory->baseRangeValue(v),
                                             exprRange(MatrixExpandExpr::cast(aExpr)->dimensionsExpr()));
    }
    return fFactory->createStaticMatrix(StaticMatrixType::cast(t), fFactory->baseRangeValue(v));
}

// For a dynamic result the sizes add up along the joined dimension and are intersected along the
// others, which relies on the operands agreeing there. Joining [2,4]x[1,3] and [3,6]x[2,2] along
// dimension 1 gives [3,4] for dimension 0 and 0 + [1,3] + [2,2] = [3,5] for dimension 1.
RangeValue Interp::catRange(Expr* aExpr) {
    Type* t = aExpr->type();
    const int numChildren = aExpr->numInData();
    if (!require(MatrixType::isa(t), __LINE__, "MatrixType::isa(t)") ||
        !require(numChildren > 0, __LINE__, "numChildren > 0"))
        return fFactory->getUnknown(t);
    if (DynamicMatrixType* dt = DynamicMatrixType::cast(t)) {
        const int d = AbstractMatrixCatExpr::cast(aExpr)->dimension();
        const int k = dt->numDimensions();
        RangeArray sizes(fPool, k);
        // These are the neutral starting values: zero for the sum, and every non-negative integer
        // for the intersections.
        for (int j = 0; j < k; ++j)
            sizes.set(j, j == d ? Range(0.0) : Range(0.0, kInf, false, true));
        RangeValue base;
        for (int c = 0; c < numChildren; ++c) {
            RangeValue v = inputRange(aExpr, c);
            RangeValue b = fFactory->baseRangeValue(v);
            // The first operand replaces the default-constructed base rather than being united
            // with it.
            base = c == 0 ? b : fFactory->r_union_with_dims(base, b);
            for (int j = 0; j < k; ++j) {
                const Range r = fFactory->getDimSizeRange(aExpr->inDataType(c), v, j);
                sizes.set(j, j == d ? Range::r_plus(r, sizes.get(j)) : Range::r_intersect(r, sizes.get(j)));
            }
        }
        return fFactory->createDynamicMatrix(dt, base, sizes);
    }
    StaticMatrixType* st = StaticMatrixType::cast(t);
    if (!require(st != nullptr, __LINE__, "StaticMatrixType::isa(t)"))
        return fFactory->getUnknown(t);
    // Element values can be laid one after another for a horizontal or a vector concatenation. A
    // dynamic operand cancels this below, because its type does not fix where the next operand's
    // elements start.
    bool elementwise = MatrixHCatExpr::isa(aExpr) || ExprTools::isVectorCat(aExpr);
    RangeValueArray parts(fPool, numChildren);
    TypeArray types(fPool, numChildren);
    for (int c = 0; c < numChildren; ++c) {
        Type* ct = aExpr->inDataType(c);
        parts.set(c, fFactory->fitInType(inputRange(aExpr, c), ct));
        types.set(c, ct);
        if (DynamicMatrixType::isa(ct))
            elementwise = false;
    }
    return fFactory->r_static_cat(parts, types, st, elementwise);
}

// A dynamic result swaps the two size ranges, with a one-dimensional operand standing for a
// column: a vector of n elements becomes 1 by n.
RangeValue Interp::transposeRange(Expr* aExpr) {
    RangeValue v = inputRange(aExpr, 0);
    Type* t = aExpr->type();
    if (!require(MatrixType::isa(t), __LINE__, "MatrixType::isa(t)"))
        return fFactory->getUnknown(t);
    if (DynamicMatrixType* dt = DynamicMatrixType::cast(t)) {
        MatrixType* in = DynamicMatrixType::cast(aExpr->inDataType(0));
        if (!require(in != nullptr, __LINE__, "DynamicMatrixType::isa(tIn)"))
            return fFactory->getUnknown(t);
        const int p = dt->numDimensions();
        const int q = in->numDimensions();
        if (!require(p == 2 || p == 1, __LINE__, "nDimsOut==2 || nDimsOut==1") ||
            !require(q == 2 || q == 1, __LINE__, "nDimsIn ==2 || nDimsIn==1") ||
            !require(v.isDimMatrix(), __LINE__, "aRangeValue.isDimMatrix()"))
            return fFactory->getUnknown(t);
        RangeArray sizes(fPool, p);
        if (p == 1) {
            // A two-dimensional input that turns into a one-dimensional result leaves its length
            // in dimension 1.
            sizes.set(0, v.getDimensionRange(q == 1 ? 0 : 1));
        } else {
            sizes.set(0, q == 1 ? Range(1.0) : v.getDimensionRange(1));
            sizes.set(1, v.getDimensionRange(0));
        }
        return fFactory->createDynamicMatrix(dt, fFactory->baseRangeValue(v), sizes);
    }
    // Transposing a vector keeps the linear order of its elements, so per-element values stay
    // valid. In other matrices elements move, and one united range has to cover them all.
    if (StaticMatrixType::cast(t)->isVector())
        return v;
    return fFactory->uniteRangeValue(v);
}

// Bounds the number of elements in start:step:end by evaluating the count at the extreme corners.
// Start [1,3], step [1,2] and end [5,10] give at least 2 elements (3, 5) and at most 10 (1 to 10).
Range Interp::colonCountRange(const Range& aStart, const Range& aEnd, const Range& aStep, int aClass) {
    const qyClassID cls = static_cast<qyClassID>(aClass);
    auto size = [cls](double aFrom, double aBy, double aTo) { return qyColonop_size(aFrom, aBy, aTo, cls); };
    const double a0 = aStart.getmin(), a1 = aStart.getmax();
    const double b0 = aEnd.getmin(), b1 = aEnd.getmax();
    const double s0 = aStep.getmin(), s1 = aStep.getmax();
    double lo = 0.0;
    double hi = 0.0;
    if (s0 > 0) {
        lo = size(a1, s1, b0);
        hi = size(a0, s0, b1);
    } else if (s1 < 0) {
        // Going down, the corners swap: the shortest run starts lowest, ends highest and takes the
        // step farthest from zero.
        lo = size(a0, s0, b1);
        hi = size(a1, s1, b0);
    } else {
        // Here the step may be zero or of either sign. An integral step is at least 1 in magnitude
        // when nonzero, so steps of -1 and 1 bound the count; a fractional one could come
        // arbitrarily close to zero. The lower bound stays 0, as a zero step yields no elements.
        if (!aStep.is_integral())
            return Range::unknown();
        const double down = s0 == 0 ? 0.0 : size(a1, -1.0, b0);
        const double up = s1 == 0 ? 0.0 : size(a0, 1.0, b1);
        hi = std::max(down, up);
    }
    return Range(lo, hi, false, true);
}

RangeValue Interp::vectorRange(Expr* aExpr) {
    VectorExpr* e = VectorExpr::cast(aExpr);
    Type* t = aExpr->type();
    RangeValue a = exprRange(e->start());
    RangeValue s = exprRange(e->step());
    RangeValue b = exprRange(e->end());
    // Tested before the union, which would otherwise build element values from the remaining
    // operands alone.
    if (a.isBottom() || s.isBottom() || b.isBottom())
        return fFactory->getBottom(t);
    // The elements lie between start and end, so the union bounds them; the step matters only for
    // integrality and finiteness, which the next two tests weaken.
    RangeValue elem = fFactory->r_union(a, b);
    if (!s.isIntegral())
        elem = fFactory->r_non_integral(elem);
    if (!s.isFinite())
        elem = fFactory->r_non_finite(elem);
    if (DynamicMatrixType* dt = DynamicMatrixType::cast(t)) {
        Range count = Range::unknown();
        // A fixed first dimension already gives the length, and the operands need not be examined.
        if (!dt->isVariableDimension(0)) {
            count = Range(dt->upperBound(0).toDouble());
        } else {
            RangeValueFactory::assertPrim(a);
            RangeValueFactory::assertPrim(s);
            RangeValueFactory::assertPrim(b);
            Range step = s.getUnitedRange();
            const bool stepNotFinite = !step.is_finite();
            // NaN is taken out of the step for the corner arithmetic and put back into the count
            // afterwards. A step with no value left keeps the count unknown.
            step = Range(step.getmin(), step.getmax(), false, step.is_integral());
            if (a.isPrim() && b.isPrim() && !step.contains_no_value()) {
                const int cls = SingleType::isa(e->start()->type()) ? qySINGLE_CLASS : qyDOUBLE_CLASS;
                const Range c = colonCountRange(a.getRange(), b.getRange(), step, cls);
                count = Range(c.getmin(), c.getmax(), c.contains_nan() || stepNotFinite, c.is_integral());
            }
        }
        RangeArray sizes(fPool, dt->numDimensions());
        for (int i = 0; i < sizes.size(); ++i)
            sizes.set(i, i == 0 ? count : Range(1.0));
        return fFactory->createDynamicMatrix(dt, fFactory->baseRangeValue(elem), sizes);
    }
    // A loop's index vector made by the node factory is typed as one element.
    require(!MatrixType::isa(t) || StaticMatrixType::isa(t) || UntypedType::isa(t), __LINE__,
            "StaticMatrixType::isa(t) || UntypedType::isa(t)");
    // The single range stands for the whole sequence of values, not for one position in it.
    return fFactory->uniteRangeValue(elem);
}

// Element i of the result is the extent of dimension i, and positions past the operand's last
// dimension are 1. A static 3x4 operand with a three-element result gives 3, 4, 1.
RangeValue Interp::dimsValRange(Expr* aExpr) {
    StaticMatrixType* t = StaticMatrixType::cast(aExpr->type());
    if (!require(t != nullptr, __LINE__, "mt"))
        return fFactory->getUnknown(aExpr->type());
    RangeValue v = inputRange(aExpr, 0);
    MatrixType* a = MatrixType::cast(aExpr->inDataType(0));
    if (!require(a != nullptr, __LINE__, "argType"))
        return fFactory->getUnknown(t);
    const int n = t->numElements().toInt();
    RangeValueArray elems(fPool, n > 0 ? n : 0);
    const bool dynamic = DynamicMatrixType::isa(a);
    if (!dynamic && !require(StaticMatrixType::isa(a), __LINE__, "smt"))
        return fFactory->getUnknown(t);
    for (int i = 0; i < elems.size(); ++i) {
        Range r(1.0);
        if (i < a->numDimensions()) {
            if (dynamic) {
                r = v.isDimMatrix() ? v.getDimensionRange(i) : Range(0.0, kInf, false, true);
            } else if (a->dimensionSize(i).isKnown()) {
                r = Range(a->dimensionSize(i).toDouble());
            } else {
                // An extent the static type leaves unknown is still bounded by the index type,
                // with its negative half cut off.
                Range idx = Range::from_type(TypeFactory(aExpr->ctx()).indexType());
                r = Range::r_restrict_bounds(idx, 0.0, idx.getmax());
            }
        }
        elems.set(i, fFactory->createPrim(r));
    }
    return fFactory->createStaticMatrix(t, elems);
}

// Reshaping keeps the linear order of the elements, so a static source passes its value through
// with per-element ranges intact. A dynamic source offers just its base range to a static result.
RangeValue Interp::reshapeValRange(Expr* aExpr) {
    MatrixReshapeValExpr* e = MatrixReshapeValExpr::cast(aExpr);
    Type* t = aExpr->type();
    if (!require(MatrixType::isa(t), __LINE__, "MatrixType::isa(t)"))
        return fFactory->getUnknown(t);
    RangeValue v = exprRange(e->matrix());
    if (DynamicMatrixType* dt = DynamicMatrixType::cast(t))
        return fFactory->createDynamicMatrix(dt, fFactory->baseRangeValue(v), exprRange(e->dimensionsExpr()));
    if (StaticMatrixType::isa(e->matrix()->type()))
        return v;
    return fFactory->createStaticMatrix(StaticMatrixType::cast(t), fFactory->baseRangeValue(v));
}

} // namespace CG::analysis::range
