#pragma once
// C-style questions and accessors over IR types, thin forms of the type classes' own members, and the
// context's predefined types. A null type answers false (and null, 0).
//
// Two numberings exist and are kept apart: Type::kind() is the class code of a type (1 bool ... 26
// reference); cg_ctx_type(ctx, n) and cg_ctx_type_index(type) use the numbering of the context's
// predefined types (1 void, 2 single, 3 double, 4..7 int8..int64, 8..11 uint8..uint64, 12 logical,
// 13 char, 14 string, 19/20 the signed/unsigned index types, 23 the host-array pointer, 24..33 the
// numeric types of 2..11 once more).

#include "voxr/type/type.hpp"

CG::Type* cg_ctx_type(CG_Ctx* aCtx, int aIndex);
// The smallest predefined index whose type is aType, or 0.
int cg_ctx_type_index(CG_Ctx* aCtx, const CG::Type* aType);

bool cg_type_is_bool(const CG::Type* aType);
bool cg_type_is_double(const CG::Type* aType);
bool cg_type_is_single(const CG::Type* aType);
// Double or single.
bool cg_type_is_real(const CG::Type* aType);
// Integer types, template-language integers and fixed-point types of trivial scaling.
bool cg_type_is_integral(const CG::Type* aType);
bool cg_type_is_integral_or_boolean(const CG::Type* aType);
bool cg_type_is_numeric(const CG::Type* aType);
bool cg_type_is_scalar(const CG::Type* aType);
bool cg_type_is_enum(const CG::Type* aType);
bool cg_type_is_fixed_point(const CG::Type* aType);
bool cg_type_contains_fixed_point_type(const CG::Type* aType);
bool cg_type_is_unknown(const CG::Type* aType);
bool cg_type_is_void(const CG::Type* aType);
bool cg_type_is_pointer(const CG::Type* aType);
bool cg_type_is_function(const CG::Type* aType);
bool cg_type_is_named(const CG::Type* aType);
// Static or dynamic matrix; cg_type_is_matrix is the static one.
bool cg_type_is_any_matrix(const CG::Type* aType);
bool cg_type_is_matrix(const CG::Type* aType);
bool cg_type_is_qyarray(const CG::Type* aType);
bool cg_type_is_complex_hi(const CG::Type* aType);
bool cg_type_is_complex_any(const CG::Type* aType);
// The low-level form of a complex number: a struct of the fields "re" and "im" of one scalar type.
bool cg_type_is_complex_lo(const CG::Type* aType);
// The low-level struct of a high-level complex type (unnamed, unqualified, of the base without its
// qualifiers); null for other types and for complex types of a base that is not a scalar number.
CG::StructType* cg_type_complex_lower(const CG::Type* aType);
bool cg_type_is_signed(const CG::Type* aType);
bool cg_type_is_multi_word_emul_type(const CG::Type* aType);

CG::Type* cg_type_pointer_base(const CG::Type* aType);
CG::Type* cg_type_matrix_base_type(const CG::Type* aType);
int cg_type_matrix_ndims(const CG::Type* aType);
// Number of elements; -1 when unknown.
long long cg_type_matrix_length(const CG::Type* aType);
CG::Type* cg_type_complex_base_any(const CG::Type* aType);
int cg_type_function_ninput_args(const CG::Type* aType);
// Bits of an integer or fixed-point type (1 for bool, 8 for char, 32 single, 64 double); 0 otherwise.
int cg_type_nbits(const CG::Type* aType);
double cg_type_fixed_point_bias(const CG::Type* aType);
// The type without qualifiers and name.
CG::Type* cg_type_plain_type(const CG::Type* aType);

CG::IntegerType* cg_type_numeric(CG_Ctx* aCtx, bool aSigned, int aBits);
CG::PointerType* cg_type_pointer_create(CG_Ctx* aCtx, const char* aName, CG::Scope* aScope, CG::Type* aBase);
// The type under the name aName (a type is unique per name, so this is another object unless the
// type has that name already).
CG::Type* cg_type_set_name(CG::Type* aType, const char* aName);
bool cg_type_equals_type(const CG::Type* aA, const CG::Type* aB);
// Every value of aA is exactly a value of aB (quasi-numeric types; otherwise only equal types, names
// and qualifiers aside).
bool cg_type_leq(const CG::Type* aA, const CG::Type* aB);
// Names and scopes ignored.
bool cg_type_equals_type_structural(const CG::Type* aA, const CG::Type* aB);
