#pragma once
// CG::TypeFactory: the one way to make IR types. A factory is a cheap handle on a context (and an
// optional scope, which becomes the declared scope of the named types it makes). Every type is unique
// per context: a request for a type that exists already returns the existing object, so building a
// type twice gives the same pointer, and all types go with the context's type pool.
//
// Names and field names may be any text; they are interned in the context.

#include <cstdint>
#include <initializer_list>

#include "fxp/datatype.hpp"
#include "voxr/type/type.hpp"

namespace CG {

class Scope;

class TypeFactory {
  public:
    explicit TypeFactory(CG_Ctx* aCtx, Scope* aScope = nullptr) : fCtx(aCtx), fScope(aScope) {}

    CG_Ctx* ctx() const { return fCtx; }
    Scope* scope() const { return fScope; }
    void setScope(Scope* aScope) { fScope = aScope; }

    // Scalars.
    BoolType* boolType(const char* aName = nullptr);
    CharType* charType(const char* aName = nullptr);
    DoubleType* doubleType(const char* aName = nullptr);
    SingleType* singleType(const char* aName = nullptr);
    IntegerType* integerType(int aNumBits, bool aSigned, const char* aName = nullptr);
    IntegerType* signedInt8Type() { return integerType(8, true); }
    IntegerType* unsignedInt8Type() { return integerType(8, false); }
    IntegerType* signedInt16Type() { return integerType(16, true); }
    IntegerType* unsignedInt16Type() { return integerType(16, false); }
    IntegerType* signedInt32Type() { return integerType(32, true); }
    IntegerType* unsignedInt32Type() { return integerType(32, false); }
    IntegerType* signedInt64Type() { return integerType(64, true); }
    IntegerType* unsignedInt64Type() { return integerType(64, false); }
    IntegerType* sint8T() { return signedInt8Type(); }
    IntegerType* uint8T() { return unsignedInt8Type(); }
    IntegerType* sint16T() { return signedInt16Type(); }
    IntegerType* uint16T() { return unsignedInt16Type(); }
    IntegerType* sint32T() { return signedInt32Type(); }
    IntegerType* uint32T() { return unsignedInt32Type(); }
    IntegerType* sint64T() { return signedInt64Type(); }
    IntegerType* uint64T() { return unsignedInt64Type(); }
    // Integers of the target's nominal ("int") and largest widths.
    IntegerType* targetIntType();
    IntegerType* targetUintType();
    IntegerType* targetUlargestIntType();
    IntegerType* targetLargestIntType();
    // The type of indexes and sizes of the IR: the target's int.
    IntegerType* indexType() { return targetIntType(); }
    JrkIntegerType* jrkIntegerType(int aNumBits, const char* aName = nullptr);
    FixptType* fixptType(const FXP::DataType& aType, const char* aName = nullptr);
    FixptType* fixptType(bool aSigned, int aWordLength, double aSlopeAdjustment, int aExponent, double aBias,
                         bool aScaledDouble, const char* aName = nullptr);
    // Binary-point scaling with aFractionLength bits after the point.
    FixptType* fixptTypeBinptScaling(bool aSigned, int aWordLength, int aFractionLength,
                                     const char* aName = nullptr);
    // Integer-valued types are made as integer types: a fixed-point data type of trivial scaling
    // gives a FixptType all the same (callers ask for integers explicitly).
    QuasiNumericType* quasiNumericType(const FXP::DataType& aType);
    InferredType* inferredType(const char* aName = nullptr);
    GpuType* gpuType(const char* aName);
    StringType* stringType(const char* aName = nullptr);
    VoidType* voidType(const char* aName = nullptr);
    UntypedType* untypedType(const char* aName = nullptr);
    ErrorType* errorType(const char* aName = nullptr);
    UnknownType* unknownType(const char* aName, bool aIsSizeT = false, bool aIsPtrDiffT = false);
    UnknownType* sizeTType() { return unknownType("size_t", true, false); }
    UnknownType* ptrDiffTType() { return unknownType("ptrdiff_t", false, true); }
    ComplexType* complexType(Type* aBase, const char* aName = nullptr);

    // Addresses. The two flags of pointerType qualify the pointer itself (read-only, volatile).
    PointerType* pointerType(Type* aBase, const char* aName = nullptr, bool aReadOnly = false,
                             bool aVolatile = false);
    ReferenceType* referenceType(Type* aBase, const char* aName = nullptr);
    // The handle of a host array: a pointer to void marked as host array.
    PointerType* qyArrayType(bool aReadOnly = false);

    // Qualifiers.
    Type* makeReadOnly(Type* aType);
    Type* makeVolatile(Type* aType);
    Type* withQualifiers(Type* aType, std::uint8_t aQualifiers);
    Type* stripQualifiersHelper(Type* aType) { return withQualifiers(aType, 0); }
    // The same type under another name (null: unnamed), in the factory's scope.
    Type* renamed(Type* aType, const char* aName);

    // Matrices; a size of -1 is unknown.
    StaticMatrixType* matrixType(Type* aBase, const Size64* aDims, int aNumDims, bool aColMajor = true,
                                 const char* aName = nullptr);
    StaticMatrixType* matrixType(Type* aBase, std::initializer_list<Size64> aDims, bool aColMajor = true,
                                 const char* aName = nullptr) {
        return matrixType(aBase, aDims.begin(), static_cast<int>(aDims.size()), aColMajor, aName);
    }
    StaticMatrixType* matrixType(Type* aBase, const SymbolicSize* const* aDims, int aNumDims,
                                 bool aColMajor = true, const char* aName = nullptr);
    // A matrix of aMatrix's shape over aBase.
    StaticMatrixType* matrixTypeNewBase(const StaticMatrixType* aMatrix, Type* aBase);
    // A column (colMajor) or row vector of aLength elements (-1 open).
    StaticMatrixType* vectorType(Type* aElement, Size64 aLength, bool aColMajor = true,
                                 const char* aName = nullptr);
    StaticMatrixType* colMajorVectorType(Type* aElement, Size64 aLength) {
        return vectorType(aElement, aLength);
    }
    DynamicMatrixType* dynamicMatrixType(Type* aBase, const Size64* aBounds, const bool* aVariable,
                                         int aNumDims, bool aColMajor = true, const char* aName = nullptr);
    // The same with bounds marked as assumed (aAssumed[k]: bound k is an analysis's choice, not the
    // program's; null marks none).
    DynamicMatrixType* dynamicMatrixType(Type* aBase, const Size64* aBounds, const bool* aVariable,
                                         int aNumDims, bool aColMajor, const char* aName, const bool* aAssumed);

    // Aggregates: fields are copied; their names are interned here.
    StructType* structType(const char* aName, const AggregateTypeField* aFields, int aNumFields,
                           const char* aTag = nullptr);
    StructType* structType(const char* aName, std::initializer_list<AggregateTypeField> aFields,
                           const char* aTag = nullptr) {
        return structType(aName, aFields.begin(), static_cast<int>(aFields.size()), aTag);
    }
    UnionType* unionType(const char* aName, const AggregateTypeField* aFields, int aNumFields,
                         const char* aTag = nullptr);
    ClassType* classType(const char* aName, const AggregateTypeField* aFields, int aNumFields,
                         const char* aTag = nullptr);
    // Lowered multi-word integers: the struct that stands for an integer of aNumBits (1 .. the fixed-point
    // layer's largest word length) and that signedness once it is held as words. Its one field "chunks"
    // is a column of ceil(aNumBits / B) words of the target's largest unsigned integer (B bits), word 0
    // least significant, the value two's complement over all words; the words are unsigned whatever the
    // signedness, which the struct type remembers. One type per bit count and signedness.
    StructType* lowerMultiWordIntegerType(int aNumBits, bool aSigned);
    // The integer a lowered multi-word struct stands for, with the struct's qualifiers; null for any
    // other type (other structs included, whatever their fields).
    IntegerType* raiseLoweredMultiWordToIntegerType(const Type* aType);

    // The integer type that stores values of a fixed-point or integer type: the smallest of 8, 16, 32
    // and 64 bits (else a multiple of 64) that holds the word length, of the type's signedness. An
    // integer type that is its own container answers itself (name and qualifiers kept); null for types
    // that are neither.
    Type* containerType(Type* aType, const void* aReserved = nullptr);

    // Enumerations; aBase null takes the target's int. aSized (with a base) declares the storage type
    // as part of the enumeration (EnumType::isSized).
    EnumType* enumType(const char* aName, const EnumElement* aElements, int aNumElements, int aDefault = 0,
                       IntegerType* aBase = nullptr, bool aSized = false);

    // Functions: input types then output types.
    FcnType* fcnType(Type* const* aInputs, int aNumInputs, Type* const* aOutputs, int aNumOutputs,
                     bool aVariadic = false, const char* aName = nullptr);
    FcnType* fcnType(std::initializer_list<Type*> aInputs, std::initializer_list<Type*> aOutputs,
                     bool aVariadic = false) {
        return fcnType(aInputs.begin(), static_cast<int>(aInputs.size()), aOutputs.begin(),
                       static_cast<int>(aOutputs.size()), aVariadic);
    }
    // The type of a function whose io scope holds its inputs (the first aNumInputs variables) and then
    // its outputs.
    FcnType* fcnType(const Scope* aIoScope, int aNumInputs, const char* aName = nullptr,
                     bool aVariadic = false);
    MethodType* methodType(ClassType* aClass, FcnType* aSignature, MethodKind aKind = MethodKind::Ordinary,
                           const char* aName = nullptr);

    // Internal: the unique type equal to aProbe (see typefactory.cpp).
    template <class T> T* intern(T& aProbe);

  private:
    friend class Type;
    const char* str(const char* aText) const;
    CG_Ctx* fCtx;
    Scope* fScope;
};

} // namespace CG
