// Intervals of IR types and constants, and the restriction of an interval to a type with its overflow
// verdict.

#include "krav_xform/analysis/cg_range.hpp"

#include "cg_range_detail.hpp"

#include "voxr/base/assert.hpp"
#include "voxr/const/const.hpp"
#include "voxr/const/value.hpp"
#include "voxr/math/kernels.hpp"
#include "voxr/type/cgtype.hpp"
#include "voxr/type/type.hpp"

#include <boost/math/special_functions/next.hpp>

#include <cfloat>
#include <cmath>

namespace CG {

using namespace RangeDetail;

namespace {

// Integers wider than 52 bits do not fit a double's significand with room for the sign.
constexpr int kMaxRepresentableBits = 52;

Type* stripWrappers(Type* aType) {
    for (;;) {
        if (MatrixType::isa(aType))
            aType = cg_type_matrix_base_type(aType);
        else if (aType && cg_type_is_complex_any(aType))
            aType = cg_type_complex_base_any(aType);
        else
            return aType;
    }
}

// Integer types of the IR proper and of the template language: both hold exactly numBits bits.
bool isIntegerType(const Type* aType) {
    return IntegerType::isa(aType) || JrkIntegerType::isa(aType);
}

int integerBits(const Type* aType) {
    if (const IntegerType* t = IntegerType::cast(aType))
        return t->numBits();
    return JrkIntegerType::cast(aType)->numBits();
}

// A lower bound as a single: exact, or one single step below the nearest single (past the largest
// finite single, where the step does not exist, -Inf). A bound that rounds to +Inf gives the largest
// finite single: the bound of a range past the top must not fall below the bound of a range reaching less
// far, or a growing range would round to a smaller one.
double singleBelow(double aBound) {
    const float f = static_cast<float>(aBound);
    if (std::isinf(f))
        return f > 0 ? static_cast<double>(FLT_MAX) : -kInf;
    if (static_cast<double>(f) == aBound)
        return f;
    if (f == -FLT_MAX)
        return -kInf;
    return boost::math::float_prior(f);
}

// An upper bound as a single: exact, or one single step above the nearest single.
double singleAbove(double aBound) {
    const float f = static_cast<float>(aBound);
    if (std::isinf(f))
        return f < 0 ? -static_cast<double>(FLT_MAX) : kInf;
    if (static_cast<double>(f) == aBound)
        return f;
    if (f == FLT_MAX)
        return kInf;
    return boost::math::float_next(f);
}

} // namespace

bool Range::is_type_representable(Type* aType) {
    Type* t = stripWrappers(aType);
    if (EnumType::isa(t))
        return false;
    if (const FixptType* f = FixptType::cast(t))
        return f->isIntegral() && f->numBits() <= kMaxRepresentableBits;
    if (isIntegerType(t))
        return integerBits(t) <= kMaxRepresentableBits;
    return true;
}

Range Range::from_type(Type* aType) {
    return is_type_representable(aType) ? from_type_helper(aType) : unknown();
}

Range Range::from_type_helper(Type* aType) {
    Type* t = stripWrappers(aType);
    const QuasiNumericType* q = QuasiNumericType::cast(t);
    if (!q)
        return unknown();
    if (!is_type_representable(t))
        client_assertion_failed(kPath, __LINE__, "is_type_representable(t)");
    // The types every node has, without the fixed-point layer's exact arithmetic: the interpreter
    // restricts each value it computes to its node's type.
    if (DoubleType::isa(t) || SingleType::isa(t))
        return unknown();
    if (const IntegerType* i = IntegerType::cast(t)) {
        const int n = i->numBits();
        if (i->isSigned())
            return Range(-std::ldexp(1.0, n - 1), std::ldexp(1.0, n - 1) - 1.0, false, true);
        return Range(0.0, std::ldexp(1.0, n) - 1.0, false, true);
    }
    const double lo = q->minToDouble();
    const double hi = q->maxToDouble();
    if (FixptType::isa(t))
        return Range(lo, hi, false, true);
    return Range(lo, hi, cg_type_is_real(t), cg_type_is_integral(t) || cg_type_is_bool(t));
}

Range Range::restrict_with_saturation(const Range& aRange, const Range& aTypeRange) {
    if (aRange.is_bottom() || aRange.is_uninit())
        return aRange;
    if (aRange.fIntegral && !aRange.fNaN) {
        if (aTypeRange.fMin > aRange.fMax)
            return Range(aTypeRange.fMin);
        if (aRange.fMin > aTypeRange.fMax)
            return Range(aTypeRange.fMax);
        return r_intersect(aRange, aTypeRange);
    }
    return aTypeRange;
}

RangeTypeRestriction Range::type_restriction(Type* aType) {
    RangeTypeRestriction f;
    f.fRepresentable = is_type_representable(aType);
    if (!f.fRepresentable)
        return f;
    f.fRange = from_type_helper(aType);
    f.fSingle = SingleType::isa(aType);
    f.fInteger = isIntegerType(aType);
    return f;
}

Bool3 Range::restrict(Type* aType, bool aSaturate) {
    if (is_bottom() || is_uninit())
        return Bool3::False();
    return restrict(type_restriction(aType), aSaturate);
}

Bool3 Range::restrict(const RangeTypeRestriction& aFacts, bool aSaturate) {
    if (is_bottom() || is_uninit())
        return Bool3::False();
    if (!aFacts.fRepresentable) {
        *this = unknown();
        return Bool3::Unknown();
    }
    const Range& tRange = aFacts.fRange;
    // Already a value of the type: nothing to round or clamp.
    if (!aFacts.fSingle && (!aFacts.fInteger || (fIntegral && !isMinusZero(fMin) && !isMinusZero(fMax))) &&
        tRange.contains(*this))
        return Bool3::False();
    Bool3 verdict = Bool3::Unknown();
    if (tRange.contains(*this))
        verdict = Bool3::False();
    else if (r_intersect(tRange, *this).contains_no_value())
        verdict = Bool3::True();

    if (aFacts.fSingle && !is_nan()) {
        const Range r(singleBelow(fMin), singleAbove(fMax), fNaN, fIntegral);
        if (!r.contains(*this))
            client_assertion_failed(kPath, __LINE__, "r.contains(*this)");
        *this = r;
        return verdict;
    }
    if (aFacts.fInteger) {
        double lo = Math::floor(fMin);
        double hi = Math::ceil(fMax);
        if (isMinusZero(lo))
            lo = 0.0;
        if (isMinusZero(hi))
            hi = 0.0;
        *this = Range(lo, hi, fNaN, true);
    }
    if (tRange.contains(*this))
        return verdict;
    if (aFacts.fInteger && aSaturate) {
        const Range r = restrict_with_saturation(*this, tRange);
        if (!tRange.contains(r))
            client_assertion_failed(kPath, __LINE__, "tRange.contains(r)");
        *this = r;
    } else {
        *this = tRange;
    }
    return verdict;
}

Range Range::r_const(Const* aConst) {
    if (!aConst || cg_const_is_function(aConst))
        return unknown();
    Ref<Value> value = aConst->value(aConst->pool());
    return r_const(value.get());
}

Range Range::r_const(Value* aValue) {
    if (!aValue)
        return unknown();
    if (QuasiNumericValue* q = QuasiNumericValue::cast(aValue)) {
        if (!q->holdsDeterminateNumber())
            return unknown();
        return Range(q->toFxpValue().toDouble());
    }
    if (ComplexValue::isa(aValue)) {
        const ComplexValue* c = static_cast<const ComplexValue*>(aValue);
        return r_union(Range(c->real().toDouble()), Range(c->imag().toDouble()));
    }
    if (StaticMatrixValue::isa(aValue)) {
        const StaticMatrixValue* m = static_cast<const StaticMatrixValue*>(aValue);
        const Size64 n = m->numElements();
        if (n == Size64(0))
            return bottom();
        Range r = r_const(m->element(0));
        if (n.isKnown())
            for (std::int64_t i = 1; i < n.toInt64(); ++i)
                r = r_union(r, r_const(m->element(static_cast<int>(i))));
        return r;
    }
    return unknown();
}

} // namespace CG
