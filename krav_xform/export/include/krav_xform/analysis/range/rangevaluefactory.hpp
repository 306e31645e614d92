#pragma once
// The one maker of range values of an analysis: values from IR types (everything, nothing, the
// uninitialised marker, or the type's own range), from parts and from constants. The unknown, bottom
// and uninitialised values of struct and dynamic matrix types are built once per type and shared; every
// scalar shares one of three records.

#include "krav_xform/analysis/range/rangevalue.hpp"

#include "voxr/util_prim/map/map.hpp"

namespace CG {
class Type;
class Const;
class Value;
class StaticMatrixType;
class DynamicMatrixType;
} // namespace CG

namespace CG::analysis::range {

using RangeValueArray = CG::Array<RangeValue, CG::IdComparator<RangeValue>, 1>;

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

  private:
    RangeValueRecPrim* createRecPrim(const CG::Range& aRange);
    RangeValueRecStruct* createRecStruct(int aNumFields);
    RangeValueRecStruct* createRecStruct(bool aIsBottom);
    RangeValueRecStruct* createRecStruct(CG::Type* aType);
    RangeValueRecValMatrix* createRecValMatrix(int aNumElements, const RangeValue& aElement);
    RangeValueRecDimMatrix* createRecDimMatrix(int aNumDims, RangeValueRecScalar* aElement);
    RangeValueRecDimMatrix* createRecDimMatrix(const RangeValue& aElement, const RangeArray& aDims);
    RangeValueRecBase* createRecFromTypeShallow(CG::Type* aType);
    RangeValueRecBase* createRecFromType(CG::Type* aType);
    RangeValueRecBase* withTypeTemplate(const CG::Range& aValue, const CG::Range& aDimTemplate,
                                        CG::Type* aType);
    // aRec's shape with every basic range bottom.
    RangeValue makeBottom(const RangeValue& aValue);
    // The join of two values of one shape, size ranges included.
    RangeValue r_union_with_dims(const RangeValue& aA, const RangeValue& aB);

    RangeValueRecPrim* fUnknownPrim;
    RangeValueRecPrim* fBottomPrim;
    RangeValueRecPrim* fUninitPrim;
    MemPool* fPool;
    CG::Range fDefaultDimRange;
    CG::IdMap<CG::Type*, RangeValue> fUnknownCache;
    CG::IdMap<CG::Type*, RangeValue> fBottomCache;
    CG::IdMap<CG::Type*, RangeValue> fUninitCache;
};

} // namespace CG::analysis::range
