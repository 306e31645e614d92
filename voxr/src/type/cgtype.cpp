#include "voxr/type/cgtype.hpp"

#include <cstring>

#include "voxr/base/ctx.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/type/typetools.hpp"

using namespace CG;

Type* cg_ctx_type(CG_Ctx* aCtx, int aIndex) {
    TypeFactory f(aCtx);
    if (aIndex >= 24 && aIndex <= 33)
        aIndex -= 22;
    switch (aIndex) {
    case 1:
        return f.voidType();
    case 2:
        return f.singleType();
    case 3:
        return f.doubleType();
    case 4:
    case 5:
    case 6:
    case 7:
        return f.integerType(8 << (aIndex - 4), true);
    case 8:
    case 9:
    case 10:
    case 11:
        return f.integerType(8 << (aIndex - 8), false);
    case 12:
        return f.boolType();
    case 13:
        return f.charType();
    case 14:
        return f.stringType();
    case 19:
        return f.targetIntType();
    case 20:
        return f.targetUintType();
    case 23:
        return f.qyArrayType();
    default:
        return nullptr;
    }
}

int cg_ctx_type_index(CG_Ctx* aCtx, const Type* aType) {
    if (!aType)
        return 0;
    for (int i = 1; i <= 23; ++i)
        if (cg_ctx_type(aCtx, i) == aType)
            return i;
    return 0;
}

bool cg_type_is_bool(const Type* aType) {
    return BoolType::isa(aType);
}
bool cg_type_is_double(const Type* aType) {
    return DoubleType::isa(aType);
}
bool cg_type_is_single(const Type* aType) {
    return SingleType::isa(aType);
}
bool cg_type_is_real(const Type* aType) {
    return TypeTools::isFloatType(aType);
}
bool cg_type_is_integral(const Type* aType) {
    if (IntegerType::isa(aType) || JrkIntegerType::isa(aType))
        return true;
    const FixptType* f = FixptType::cast(aType);
    return f && f->isIntegral();
}
bool cg_type_is_integral_or_boolean(const Type* aType) {
    return cg_type_is_integral(aType) || BoolType::isa(aType);
}
bool cg_type_is_numeric(const Type* aType) {
    return NumericType::isa(aType);
}
bool cg_type_is_scalar(const Type* aType) {
    return ScalarType::isa(aType);
}
bool cg_type_is_enum(const Type* aType) {
    return EnumType::isa(aType);
}
bool cg_type_is_fixed_point(const Type* aType) {
    return FixptType::isa(aType);
}
bool cg_type_contains_fixed_point_type(const Type* aType) {
    if (!aType)
        return false;
    if (FixptType::isa(aType))
        return true;
    if (const MatrixType* m = MatrixType::cast(aType))
        return cg_type_contains_fixed_point_type(m->base());
    if (const ComplexType* c = ComplexType::cast(aType))
        return cg_type_contains_fixed_point_type(c->base());
    if (const AggregateType* a = AggregateType::cast(aType))
        for (int i = 0; i < a->numFields(); ++i)
            if (cg_type_contains_fixed_point_type(a->fieldType(i)))
                return true;
    return false;
}
bool cg_type_is_unknown(const Type* aType) {
    return UnknownType::isa(aType);
}
bool cg_type_is_void(const Type* aType) {
    return VoidType::isa(aType);
}
bool cg_type_is_pointer(const Type* aType) {
    return PointerType::isa(aType);
}
bool cg_type_is_function(const Type* aType) {
    return FcnType::isa(aType);
}
bool cg_type_is_named(const Type* aType) {
    return aType && aType->isNamed();
}
bool cg_type_is_any_matrix(const Type* aType) {
    return MatrixType::isa(aType);
}
bool cg_type_is_matrix(const Type* aType) {
    return StaticMatrixType::isa(aType);
}
bool cg_type_is_qyarray(const Type* aType) {
    return PointerType::isanQyArrayType(aType);
}
bool cg_type_is_complex_hi(const Type* aType) {
    return ComplexType::isa(aType);
}
bool cg_type_is_complex_lo(const Type* aType) {
    const StructType* s = StructType::cast(aType);
    if (!s || s->numFields() != 2 || !s->fieldName(0) || !s->fieldName(1))
        return false;
    return std::strcmp(s->fieldName(0), "re") == 0 && std::strcmp(s->fieldName(1), "im") == 0 &&
           s->fieldType(0) == s->fieldType(1) && QuasiNumericType::isa(s->fieldType(0));
}
StructType* cg_type_complex_lower(const Type* aType) {
    const ComplexType* c = ComplexType::cast(aType);
    if (!c || !c->base() || !QuasiNumericType::isa(c->base()))
        return nullptr;
    TypeFactory f(c->ctx());
    Type* b = c->base()->unqualified();
    return f.structType(nullptr, {{"re", b}, {"im", b}});
}
bool cg_type_is_complex_any(const Type* aType) {
    return ComplexType::isa(aType);
}
bool cg_type_is_signed(const Type* aType) {
    return aType && aType->isSigned();
}
bool cg_type_is_multi_word_emul_type(const Type* aType) {
    return aType && aType->isMultiWordType();
}

Type* cg_type_pointer_base(const Type* aType) {
    const AddressType* a = AddressType::cast(aType);
    return a ? a->base() : nullptr;
}
Type* cg_type_matrix_base_type(const Type* aType) {
    const MatrixType* m = MatrixType::cast(aType);
    return m ? m->base() : nullptr;
}
int cg_type_matrix_ndims(const Type* aType) {
    const MatrixType* m = MatrixType::cast(aType);
    return m ? m->numDimensions() : 0;
}
long long cg_type_matrix_length(const Type* aType) {
    const MatrixType* m = MatrixType::cast(aType);
    return m ? m->numElements().toInt64() : 0;
}
Type* cg_type_complex_base_any(const Type* aType) {
    const ComplexType* c = ComplexType::cast(aType);
    return c ? c->base() : nullptr;
}
int cg_type_function_ninput_args(const Type* aType) {
    const FcnType* f = FcnType::cast(aType);
    return f ? f->numInputs() : 0;
}
int cg_type_nbits(const Type* aType) {
    const QuasiNumericType* q = QuasiNumericType::cast(aType);
    return q && !InferredType::isa(aType) ? q->fxpType().wordLength() : 0;
}
double cg_type_fixed_point_bias(const Type* aType) {
    const FixptType* f = FixptType::cast(aType);
    return f ? f->bias() : 0.0;
}
Type* cg_type_plain_type(const Type* aType) {
    return aType ? aType->unqualified() : nullptr;
}

IntegerType* cg_type_numeric(CG_Ctx* aCtx, bool aSigned, int aBits) {
    return TypeFactory(aCtx).integerType(aBits, aSigned);
}
PointerType* cg_type_pointer_create(CG_Ctx* aCtx, const char* aName, Scope* aScope, Type* aBase) {
    return TypeFactory(aCtx, aScope).pointerType(aBase, aName);
}
Type* cg_type_set_name(Type* aType, const char* aName) {
    if (!aType)
        return nullptr;
    return TypeFactory(aType->ctx(), aType->scope()).renamed(aType, aName);
}
bool cg_type_equals_type(const Type* aA, const Type* aB) {
    return aA == aB || (aA && aA->equals(aB));
}
bool cg_type_equals_type_structural(const Type* aA, const Type* aB) {
    return TypeTools::isEqual(aA, aB);
}

bool cg_type_leq(const Type* aA, const Type* aB) {
    if (!aA || !aB)
        return false;
    if (aA->equals(aB, false, false, true, false, true))
        return true;
    const auto* a = QuasiNumericType::cast(aA);
    const auto* b = QuasiNumericType::cast(aB);
    if (!a || !b)
        return false;
    const FXP::DataType ta = a->fxpType();
    const FXP::DataType tb = b->fxpType();
    if (ta.isFloat())
        return tb.isDouble() || (tb.isSingle() && ta.isSingle());
    if (!ta.hasStoredInteger() || (!ta.isBoolean() && !ta.isFxpBinaryPoint()))
        return false;
    // Stored integers of ta's word length, scaled by 2^exponent.
    const int bits = ta.wordLength() - (ta.isSigned() ? 1 : 0);
    if (tb.isFloat()) {
        const int mantissa = tb.isDouble() ? 53 : 24;
        return bits <= mantissa;
    }
    if (!tb.isBoolean() && !tb.isFxpBinaryPoint())
        return false;
    const int ea = ta.isBoolean() ? 0 : ta.fixedExponent();
    const int eb = tb.isBoolean() ? 0 : tb.fixedExponent();
    if (ea < eb)
        return false;
    return b->contains(a->min()) && b->contains(a->max());
}
