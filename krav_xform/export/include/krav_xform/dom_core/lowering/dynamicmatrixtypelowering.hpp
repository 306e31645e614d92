#pragma once
// Dynamic matrix type lowering: every dynamically sized matrix of a scope (and every pointer to one,
// and every struct or matrix that nests one) is split into companions of fixed-size types: a data array
// sized for the largest number of elements, a size vector and, for composites, a record of the sizes of
// the nested matrices. Signatures are expanded the same way, bodies are rewritten onto the companions,
// the split variables are handed to an optional callback and destroyed, and the unused types pruned.

#include <string>

#include "krav_xform/dom_core/lowering/typelowering.hpp"
#include "krav_xform/xform/transform.hpp"
#include "voxr/util_prim/map/map.hpp"

namespace CG {

class Scope;
class Var;

namespace DynamicMatrixLowering {
// A dynamic matrix, or a pointer (any number of levels) to one.
bool typeIsDynamicMatrixReference(const Type* aType);
// Below its pointers, a struct with a field that is dynamic (a dynamic matrix, a pointer to one or a
// composite itself), or a matrix whose elements are dynamic. A dynamic matrix of numbers is not one.
bool typeIsDynamicMatrixCompositeReference(const Type* aType);
inline bool typeIsDynamic(const Type* aType) {
    return typeIsDynamicMatrixReference(aType) || typeIsDynamicMatrixCompositeReference(aType);
}
// The dynamic matrix below the pointer levels of aType, or null.
DynamicMatrixType* getDynamicMatrixTypeFromReference(Type* aType);
// Below one pointer level, a struct of exactly the fields "self" and "elems".
bool isSelfElemsStruct(const Type* aType);
// A one-dimensional, non-empty static matrix (below pointer levels, which are kept) as a vector of
// unknown length, the form array parameters take; any other type is returned as it is.
Type* toUnboundedVectorType(Type* aType);
} // namespace DynamicMatrixLowering

// The data of a dynamic matrix: one dimension of its largest number of elements, of lowered elements.
class DynamicDataTypeLowering : public TypeLowering {
  public:
    DynamicDataTypeLowering(CG_Ctx* aCtx, MemPool* aPool, std::unique_ptr<LoweredTypesMap> aMap);

  protected:
    TypeBuilder* lowerPrimitive(Type* aType) override;
};

// The size vector of a dynamic matrix: an index below two dimensions, else a vector of one index per
// dimension.
class DynamicMatrixSizeTypeLowering : public TypeLowering {
  public:
    DynamicMatrixSizeTypeLowering(CG_Ctx* aCtx, MemPool* aPool, std::unique_ptr<LoweredTypesMap> aMap);

  protected:
    TypeBuilder* lowerPrimitive(Type* aType) override;
};

// The full sizes of a type: for a dynamic matrix its size vector, paired with the full sizes of its
// elements ({self, elems}) when those hold something dynamic; for a struct a record of the full sizes
// of its dynamic fields; null for anything else.
class FullSizeTypeLowering : public TypeLowering {
  public:
    FullSizeTypeLowering(CG_Ctx* aCtx, MemPool* aPool, std::unique_ptr<LoweredTypesMap> aMap);

  protected:
    TypeBuilder* lowerPrimitive(Type* aType) override;
};

// The sizes of what a composite nests: a matrix of the full sizes of its elements, or a struct's full
// sizes.
class DynamicElemsSizeTypeLowering : public TypeLowering {
  public:
    DynamicElemsSizeTypeLowering(CG_Ctx* aCtx, MemPool* aPool, const IdMap<Type*, Type*>* aKnown);
    ~DynamicElemsSizeTypeLowering() override;

  protected:
    TypeBuilder* lowerPrimitive(Type* aType) override;

  private:
    FullSizeTypeLowering fFullSize;
};

// Function types with every dynamic input and output expanded in place into its data, then its size
// vector and its elements sizes (those it has).
class DynamicMatrixFcnTypeLowering : public TypeLowering {
  public:
    DynamicMatrixFcnTypeLowering(CG_Ctx* aCtx, MemPool* aPool);
    ~DynamicMatrixFcnTypeLowering() override;
    virtual TypeBuilder* lowerFcnType(FcnType* aType);

  protected:
    TypeBuilder* lowerPrimitive(Type* aType) override;

  private:
    DynamicDataTypeLowering fDataTypeLowering;
    DynamicMatrixSizeTypeLowering fSizeTypeLowering;
    DynamicElemsSizeTypeLowering fElemsSizeTypeLowering;
};

namespace transform {

class DynamicMatrixTypeLowering : public ::CG::ScopeTransform {
  public:
    // Called once for each removed variable with its companions (null where it has none).
    using Callback = void (*)(void* aData, Var* aSource, Var* aDataVar, Var* aSizesVar, Var* aElemsSizesVar,
                              Var* aAllocatedSizeVar);
    DynamicMatrixTypeLowering(Callback aCallback = nullptr, void* aCallbackData = nullptr,
                              IdMap<Type*, Type*>* aKnownTypes = nullptr)
        : fCallback(aCallback), fCallbackData(aCallbackData), fKnownTypes(aKnownTypes) {}
    bool isRequiredTransform(TransformClientType) const override { return true; }
    std::string name() const override { return "DynamicMatrixTypeLowering"; }

  protected:
    void processScope(Scope* aScope) const override;

  private:
    Callback fCallback;
    void* fCallbackData;
    IdMap<Type*, Type*>* fKnownTypes; // seeds the size lowerings; never written
};

} // namespace transform

void cg_dynamic_matrix_type_lowering_scope(Scope* aScope, transform::DynamicMatrixTypeLowering::Callback aCallback,
                                           void* aCallbackData, IdMap<Type*, Type*>* aKnownTypes);

} // namespace CG
