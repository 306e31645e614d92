#pragma once
// The one maker of range values of an analysis: values from IR types (everything, nothing, the
// uninitialised marker, or the type's own range), from parts and from constants. The unknown, bottom
// and uninitialised values of struct and dynamic matrix types are built once per type and shared; every
// scalar shares one of three records.
//
// It also lifts the interval operations to structured values (field by field, element by element, a
// scalar broadcast over a matrix), reads and writes parts of values, and casts, fits and restricts
// values to types and bounds. Operands are never changed: results are new records or shallow clones.

#include <bit>
#include <cmath>
#include <cstdint>

#include "fxp/datatype.hpp"
#include "krav_xform/analysis/range/rangevalue.hpp"

#include "voxr/util_prim/map/map.hpp"
#include "voxr/util_prim/pair.hpp"

namespace CG {
class Type;
class QuasiNumericType;
class Const;
class Value;
class StaticMatrixType;
class DynamicMatrixType;
class Range;
} // namespace CG

namespace CG::analysis::range {

using RangeValueArray = CG::Array<RangeValue, CG::IdComparator<RangeValue>, 1>;
using TypeArray = CG::Array<CG::Type*, CG::IdComparator<CG::Type*>, 1>;

// The interval operations the factory lifts to range values, each applied throughout its operands.
#define KRAV_RANGE_LIFTED_UNARY(X)                                                                         \
    X(r_abs) X(r_ceil) X(r_cos) X(r_exclude_flp) X(r_exclude_nan) X(r_exclude_neg) X(r_exp) X(r_fix)       \
    X(r_floor) X(r_isfinite) X(r_isinf) X(r_isnan) X(r_log) X(r_log10) X(r_not) X(r_round) X(r_sign)       \
    X(r_sin) X(r_sqrt) X(r_uminus)
// Binary ones intersect the size ranges of two dynamically sized matrices.
#define KRAV_RANGE_LIFTED_BINARY(X)                                                                        \
    X(r_and) X(r_bit_and) X(r_bit_or) X(r_bit_xor) X(r_complex_divide) X(r_complex_times) X(r_copysign)    \
    X(r_divide) X(r_eq) X(r_fmod) X(r_ge) X(r_gt) X(r_hypot) X(r_ldexp) X(r_le) X(r_lt) X(r_max) X(r_min) \
    X(r_minus) X(r_mod) X(r_ne) X(r_or) X(r_plus) X(r_pow) X(r_rem) X(r_shift_left) X(r_shift_right)     \
    X(r_shift_right_kernel) X(r_shift_right_log) X(r_times) X(r_union)

class RangeValueFactory {
  public:
    // Static matrices of more elements than this are held as one record for all elements.
    static constexpr int NOT_VAL_MATRIX = 11;

    explicit RangeValueFactory(MemPool* aPool);
    ~RangeValueFactory();
    // Never copied: a copy would share the three basic records without owning references to them.
    RangeValueFactory(const RangeValueFactory&) = delete;
    RangeValueFactory& operator=(const RangeValueFactory&) = delete;

    MemPool* getPool() const { return fPool; }

    RangeValue createFromType(CG::Type* aType);
    RangeValue createFromType(CG::Type* aType, const CG::Range& aRange);
    RangeValue createFromTypeShallow(CG::Type* aType);
    RangeValue createPrim(const CG::Range& aRange);
    RangeValue createStruct(CG::Type* aType);
    RangeValue createStaticMatrix(CG::StaticMatrixType* aType, const RangeValue& aElement);
    RangeValue createStaticMatrix(CG::StaticMatrixType* aType, const CG::Range& aElement);
    RangeValue createStaticMatrix(CG::StaticMatrixType* aType, const RangeValueArray& aElements);
    RangeValue createDynamicMatrix(const RangeValue& aElement, const RangeValue& aSizeTemplate);
    RangeValue createDynamicMatrix(const CG::Range& aElement, const RangeValue& aSizeTemplate);
    RangeValue createDynamicMatrix(const RangeValue& aElement, const RangeArray& aDims);
    RangeValue createDynamicMatrix(CG::DynamicMatrixType* aType, const RangeValue& aElement,
                                   const RangeValue& aSizes);
    RangeValue createDynamicMatrix(CG::DynamicMatrixType* aType, const RangeValue& aElement,
                                   const RangeArray& aDims);
    RangeValue createDynamicMatrix(CG::DynamicMatrixType* aType, const CG::Range& aElement,
                                   const RangeValue& aSizes);
    RangeValue createDynamicMatrix(CG::DynamicMatrixType* aType, const CG::Range& aElement,
                                   const RangeArray& aDims);

    RangeValue getUnknown(CG::Type* aType);
    RangeValue getBottom(CG::Type* aType);
    RangeValue getUninit(CG::Type* aType);
    RangeValue getBasicRange(CG::Type* aType, const CG::Range& aRange,
                             CG::IdMap<CG::Type*, RangeValue>& aCache, RangeValueRecBase* aPrim);
    RangeValue getRangeValueWithTypeTemplate(const CG::Range& aValue, const CG::Range& aDimTemplate,
                                             CG::Type* aType);

    RangeValue r_const(CG::Const* aConst);
    RangeValue r_const(CG::Type* aType, CG::Value* aValue);

    void verifyCorrectType(const RangeValue& aValue, CG::Type* aType);
    static void check_dynamic_matrix(CG::Type* aType, const RangeValue& aValue);
    static void assertPrim(const RangeValue& aRangeValue);
    static void assertValMatrix(const RangeValue& aRangeValue);
    static void assertDimMatrix(const RangeValue& aRangeValue);
    static bool typesProduceCompatibleRangeValues(CG::Type* aA, CG::Type* aB);

    // The element count of a static matrix type, or NOT_VAL_MATRIX.
    static int getValMatrixSize(CG::StaticMatrixType* aType);

    using UnaryOp = CG::Range (*)(const CG::Range&);
    using BinaryOp = CG::Range (*)(const CG::Range&, const CG::Range&);

    // --- lifted operations ------------------------------------------------------------------------
#define KRAV_DECLARE_UNARY(name) RangeValue name(const RangeValue& aA);
#define KRAV_DECLARE_BINARY(name) RangeValue name(const RangeValue& aA, const RangeValue& aB);
    KRAV_RANGE_LIFTED_UNARY(KRAV_DECLARE_UNARY)
    KRAV_RANGE_LIFTED_BINARY(KRAV_DECLARE_BINARY)
#undef KRAV_DECLARE_UNARY
#undef KRAV_DECLARE_BINARY
    RangeValue r_intersect(const RangeValue& aA, const RangeValue& aB);
    // The join of two values, size ranges joined too (r_union intersects them).
    RangeValue r_union_with_dims(const RangeValue& aA, const RangeValue& aB);
    // r_union_with_dims(aPrev, aNew) for a definition's value, on a first visit bottom: the union of two
    // numbers, the first bottom, is the second (the first where they are equal), as the general path gives.
    RangeValue r_union_onto(const RangeValue& aPrev, const RangeValue& aNew) {
        RangeValueRecBase* a = aPrev.record();
        RangeValueRecBase* b = aNew.record();
        if (a && b && a->isPrim() && b->isPrim() && aPrev.isBottom())
            return aNew.equals(aPrev) ? aPrev : aNew;
        return r_union_with_dims(aPrev, aNew);
    }
    RangeValue r_bit_not(const RangeValue& aA);
    RangeValue r_non_finite(const RangeValue& aA);
    RangeValue r_non_integral(const RangeValue& aA);
    // Widening of an old value by the current one; aWidenDims widens the size ranges too.
    RangeValue expand(const RangeValue& aOld, const RangeValue& aCurrent, bool aWidenDims);
    RangeValue r_matrix_multiply(const RangeValue& aA, const RangeValue& aB, CG::Type* aResultType);
    RangeValue r_static_cat(const RangeValueArray& aParts, const TypeArray& aPartTypes,
                            CG::StaticMatrixType* aType, bool aElementwise);
    // One scalar value for all elements of a value matrix of more than one element.
    RangeValue uniteRangeValue(const RangeValue& aValue);

    // --- casts, fitting, restriction ----------------------------------------------------------------
    RangeValue mightyCast(CG::Type* aDstType, CG::Type* aSrcType, const RangeValue& aValue);
    RangeValue fitInType(const RangeValue& aRange, CG::Type* aType);
    RangeValue matrixExpand(const RangeValue& aValue, const RangeValue& aShape);
    CG::Pair<CG::Bool3, RangeValue> restrict(const RangeValue& aValue, CG::Type* aType, bool aSaturate);
    // Whether restrict(aValue, aType, any) gives aValue itself with the verdict false, answered only for
    // a number and the last type restricted to (false otherwise): most values already lie in their type.
    bool keepsInLastRestrictType(const RangeValue& aValue, CG::Type* aType) const {
        const RangeValueRecBase* rec = aValue.record();
        if (!rec || !aType || !rec->isPrim())
            return false;
        const RangeTypeRestriction* held = heldRestrictionFacts(aType);
        if (!held)
            return false;
        const RangeTypeRestriction& f = *held;
        if (!f.fRepresentable || f.fSingle)
            return false;
        const CG::Range& r = static_cast<const RangeValueRecPrim*>(rec)->fRange;
        if (f.fInteger && (!r.is_integral() || isMinusZero(r.getmin()) || isMinusZero(r.getmax())))
            return false;
        return f.fRange.contains(r);
    }
    // Range::from_type(aType), from the facts kept per type for restricting.
    CG::Range typeRange(CG::Type* aType);
    RangeValue r_restrict_bounds(const RangeValue& aValue, const RangeValue& aLo, const RangeValue& aHi);
    RangeValue r_restrict_bounds(const RangeValue& aValue, double aLo, double aHi);
    RangeValue r_saturate(const RangeValue& aValue, const RangeValue& aLo, const RangeValue& aHi);
    RangeValue r_design_range_check(const RangeValue& aValue, double aMin, double aMax, bool aKeepNaN);

    // --- parts of values ------------------------------------------------------------------------------
    RangeValue getRangeValue(const RangeValue& aValue, int aIndex);
    RangeValue getRangeValue(const RangeValue& aValue, const CG::Range& aIndex);
    RangeValue getStructRangeValue(const RangeValue& aValue, int aField);
    RangeValue getStructRangeValue(const RangeValue& aValue, int aIndex, int aField);
    RangeValue getStructRangeValue(const RangeValue& aValue, const CG::Range& aIndex, int aField);
    RangeValue setRangeValue(const RangeValue& aValue, int aIndex, const RangeValue& aElement);
    RangeValue setRangeValue(const RangeValue& aValue, const CG::Range& aIndex, const RangeValue& aElement);
    RangeValue setStructRangeValue(const RangeValue& aValue, int aField, const RangeValue& aFieldValue);
    RangeValue setStructRangeValue(const RangeValue& aValue, const CG::Range& aIndex, int aField,
                                   const RangeValue& aFieldValue);
    // One scalar value standing for every element.
    RangeValue baseRangeValue(const RangeValue& aValue);
    CG::Range getDimSizeRange(CG::Type* aType, const RangeValue& aValue, int aDim);

  private:
    RangeValue x_unary(const RangeValue& aR, UnaryOp aOp);
    RangeValue x_binary(const RangeValue& aR1, const RangeValue& aR2, BinaryOp aValueOp, BinaryOp aDimOp);
    RangeValue x_binary_dm_dm(const RangeValue& aR1, const RangeValue& aR2, BinaryOp aValueOp,
                              BinaryOp aDimOp);
    CG::Pair<CG::Bool3, RangeValue> restrict(const RangeValue& aValue, CG::Type* aType, bool aSaturate,
                                             bool aFromPointerType);
    static bool isMinusZero(double aX) { return aX == 0.0 && std::signbit(aX); }
    // aValue's shape with every basic range aRange.
    RangeValue withValue(const RangeValue& aValue, const CG::Range& aRange);
    RangeValue makeUninit(const RangeValue& aValue);
    RangeValue makeUnknown(const RangeValue& aValue);
    RangeValueRecPrim* createRecPrim(const CG::Range& aRange);
    RangeValueRecStruct* createRecStruct(int aNumFields);
    RangeValueRecStruct* createRecStruct(bool aIsBottom);
    RangeValueRecStruct* createRecStruct(CG::Type* aType);
    RangeValueRecValMatrix* createRecValMatrix(int aNumElements, const RangeValue& aElement);
    RangeValueRecDimMatrix* createRecDimMatrix(int aNumDims, RangeValueRecScalar* aElement);
    RangeValueRecDimMatrix* createRecDimMatrix(const RangeValue& aElement, const RangeArray& aDims);
    // The one value a dimension matrix holds for its elements: a matrix element (a dynamic matrix of
    // matrices) is represented by its own element value, a missing one by the unknown number.
    RangeValueRecScalar* elementRecord(RangeValueRecBase* aElement);
    RangeValueRecBase* createRecFromTypeShallow(CG::Type* aType);
    RangeValueRecBase* createRecFromType(CG::Type* aType);
    RangeValueRecBase* withTypeTemplate(const CG::Range& aValue, const CG::Range& aDimTemplate,
                                        CG::Type* aType);
    RangeValue makeBottom(const RangeValue& aValue);
    // The restriction facts of aType (null: of no type), worked out once per type.
    CG::RangeTypeRestriction restrictionFacts(CG::Type* aType);

    RangeValueRecPrim* fUnknownPrim;
    RangeValueRecPrim* fBottomPrim;
    RangeValueRecPrim* fUninitPrim;
    MemPool* fPool;
    CG::Range fDefaultDimRange;
    CG::IdMap<CG::Type*, RangeValue> fUnknownCache;
    CG::IdMap<CG::Type*, RangeValue> fBottomCache;
    CG::IdMap<CG::Type*, RangeValue> fUninitCache;
    // The last scalar type createFromType was asked for and its value: a number's record never
    // changes once a handle holds it, and the values of the function's inputs are asked for again and
    // again (each use the start reaches).
    CG::Type* fLastFromType = nullptr;
    RangeValue fLastFromTypeValue;
    RangeValue fromTypeNoted(CG::Type* aType);
    // The value of a constant that is no function, as r_const(type, value) gives it.
    RangeValue constValue(CG::Const* aConst);
    // That value where the constant's stored word is exactly the number; the invalid handle otherwise.
    RangeValue storedNumber(CG::Const* aConst);
    // Constants read again on every evaluation of their node; their values never change.
    CG::IdMap<CG::Const*, RangeValue> fConstCache;
    // Every node's value is restricted to its type; the type's part of that is worked out once.
    CG::IdMap<CG::Type*, CG::RangeTypeRestriction> fRestrictCache;
    // The last type asked for that is neither a matrix nor a structure, and the last type restricted
    // to with its facts: most nodes of a function have one of a few types, and the same one in a row.
    CG::Type* fLastScalarType = nullptr;
    CG::Type* fLastRestrictType = nullptr;
    CG::RangeTypeRestriction fLastRestrictFacts;
    // The one before the last, kept only for a type whose restriction of a number uses its facts
    // directly (no pointer, no static matrix of matrices): a node of one type between two of another,
    // as a comparison or a constant of its own type, does not send the next node to the table again.
    CG::Type* fPrevRestrictType = nullptr;
    CG::RangeTypeRestriction fPrevRestrictFacts;
    // The facts of aType when one of the two types above; nullptr otherwise (and for no type).
    const CG::RangeTypeRestriction* heldRestrictionFacts(CG::Type* aType) const {
        if (!aType)
            return nullptr;
        return aType == fLastRestrictType ? &fLastRestrictFacts
                                          : aType == fPrevRestrictType ? &fPrevRestrictFacts : nullptr;
    }
    void holdRestrictionFacts(CG::Type* aType, const CG::RangeTypeRestriction& aFacts);
    // Numbers made lately, by the bits of their range: records never change once a handle holds
    // them, so a number asked for again (a type's limits, a constant, a narrowed bound) shares the
    // record instead of making one. Each slot holds a reference.
    static constexpr unsigned kMadePrimBits = 8;
    RangeValueRecPrim* fMadePrims[1u << kMadePrimBits] = {};
    RangeValueRecPrim* madePrim(const CG::Range& aRange);
    void dropMadePrims();
    // The fixed-point type of the last type whose constants were read off their stored word (a type
    // builds it anew when asked; the constants of a function are mostly of a few types).
    const FXP::DataType& ownFxpType(CG::QuasiNumericType* aType);
    CG::QuasiNumericType* fOwnFxpTypeOf = nullptr;
    FXP::DataType fOwnFxpType;
};

} // namespace CG::analysis::range
