#include "voxr/factory/typefactory.hpp"

#include <climits>
#include <cstdint>

#include "../base/ctxinternals.hpp"
#include "objtable.hpp"
#include "scratcharray.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/tag/tag.hpp"

namespace CG {

namespace {

constexpr const char* kFactoryPath = "voxr/export/include/voxr/factory/typefactory";

ObjTable& typeTable(CG_Ctx* aCtx) {
    CtxInternals& in = aCtx->internals();
    if (!in.typeTable)
        in.typeTable = new (aCtx->typePool()) ObjTable(aCtx->typePool());
    return *in.typeTable;
}

ObjTable& sizeTable(CG_Ctx* aCtx) {
    CtxInternals& in = aCtx->internals();
    if (!in.symbolicSizeTable)
        in.symbolicSizeTable = new (aCtx->typePool()) ObjTable(aCtx->typePool());
    return *in.symbolicSizeTable;
}

} // namespace

template <class T> T* TypeFactory::intern(T& aProbe) {
    aProbe.computeHash();
    ObjTable& table = typeTable(fCtx);
    if (CG_Obj* found = table.find(&aProbe))
        return static_cast<T*>(found);
    MemPool* pool = fCtx->typePool();
    T* t = new (pool) T(aProbe);
    t->persist(pool);
    table.insert(t);
    cg_obj_created(t);
    return t;
}

const char* TypeFactory::str(const char* aText) const {
    return aText ? fCtx->cgString(aText) : nullptr;
}

#define CG_MAKE(cls, ...)                                                                                    \
    do {                                                                                                     \
        cls probe(fCtx, __VA_ARGS__);                                                                        \
        return intern(probe);                                                                                \
    } while (0)

BoolType* TypeFactory::boolType(const char* aName) {
    CG_MAKE(BoolType, str(aName), aName ? fScope : nullptr, 0);
}
CharType* TypeFactory::charType(const char* aName) {
    CG_MAKE(CharType, str(aName), aName ? fScope : nullptr, 0);
}
DoubleType* TypeFactory::doubleType(const char* aName) {
    CG_MAKE(DoubleType, str(aName), aName ? fScope : nullptr, 0);
}
SingleType* TypeFactory::singleType(const char* aName) {
    CG_MAKE(SingleType, str(aName), aName ? fScope : nullptr, 0);
}
IntegerType* TypeFactory::integerType(int aNumBits, bool aSigned, const char* aName) {
    if (aNumBits <= 0 || aNumBits > FXP::kMaxWordLength) {
        client_assertion_failed(kFactoryPath, __LINE__, "aNumBits > 0 && aNumBits <= FXP::kMaxWordLength");
        aNumBits = aNumBits <= 0 ? 1 : FXP::kMaxWordLength;
    }
    CG_MAKE(IntegerType, aNumBits, aSigned, str(aName), aName ? fScope : nullptr, 0);
}
IntegerType* TypeFactory::targetIntType() {
    return integerType(fCtx->getCurrentHWWordLengths().getBitsPerNominalInteger(), true);
}
IntegerType* TypeFactory::targetUintType() {
    return integerType(fCtx->getCurrentHWWordLengths().getBitsPerNominalInteger(), false);
}
IntegerType* TypeFactory::targetUlargestIntType() {
    return integerType(fCtx->getCurrentHWWordLengths().getBitsPerLargestInteger(), false);
}
IntegerType* TypeFactory::targetLargestIntType() {
    return integerType(fCtx->getCurrentHWWordLengths().getBitsPerLargestInteger(), true);
}
JrkIntegerType* TypeFactory::jrkIntegerType(int aNumBits, const char* aName) {
    CG_MAKE(JrkIntegerType, aNumBits, str(aName), aName ? fScope : nullptr, 0);
}
FixptType* TypeFactory::fixptType(const FXP::DataType& aType, const char* aName) {
    // Floating and boolean data types have classes of their own (see quasiNumericType).
    if (aType.isFloat() || aType.isBoolean()) {
        client_assertion_failed(kFactoryPath, __LINE__, "!aType.isFloat() && !aType.isBoolean()");
        return nullptr;
    }
    CG_MAKE(FixptType, aType, str(aName), aName ? fScope : nullptr, 0);
}
FixptType* TypeFactory::fixptType(bool aSigned, int aWordLength, double aSlopeAdjustment, int aExponent,
                                  double aBias, bool aScaledDouble, const char* aName) {
    const FXP::DataType t =
        aScaledDouble ? FXP::DataType::scaledDoubleT(aSigned, aWordLength, aExponent, aSlopeAdjustment, aBias)
                      : FXP::DataType::fixptT(aSigned, aWordLength, aSlopeAdjustment, aExponent, aBias);
    return fixptType(t, aName);
}
FixptType* TypeFactory::fixptTypeBinptScaling(bool aSigned, int aWordLength, int aFractionLength,
                                              const char* aName) {
    return fixptType(FXP::DataType::fixptT(aSigned, aWordLength, -aFractionLength), aName);
}
QuasiNumericType* TypeFactory::quasiNumericType(const FXP::DataType& aType) {
    if (aType.isDouble())
        return doubleType();
    if (aType.isSingle())
        return singleType();
    if (aType.isBoolean())
        return boolType();
    return fixptType(aType);
}
InferredType* TypeFactory::inferredType(const char* aName) {
    CG_MAKE(InferredType, str(aName), aName ? fScope : nullptr, 0);
}
GpuType* TypeFactory::gpuType(const char* aName) {
    CG_MAKE(GpuType, str(aName), aName ? fScope : nullptr, 0);
}
StringType* TypeFactory::stringType(const char* aName) {
    CG_MAKE(StringType, str(aName), aName ? fScope : nullptr, 0);
}
VoidType* TypeFactory::voidType(const char* aName) {
    CG_MAKE(VoidType, str(aName), aName ? fScope : nullptr, 0);
}
UntypedType* TypeFactory::untypedType(const char* aName) {
    CG_MAKE(UntypedType, str(aName), aName ? fScope : nullptr, 0);
}
ErrorType* TypeFactory::errorType(const char* aName) {
    CG_MAKE(ErrorType, str(aName), aName ? fScope : nullptr, 0);
}
UnknownType* TypeFactory::unknownType(const char* aName, bool aIsSizeT, bool aIsPtrDiffT) {
    // Unknown types are known by name alone: they belong to no scope.
    CG_MAKE(UnknownType, aIsSizeT, aIsPtrDiffT, str(aName), nullptr, 0);
}
ComplexType* TypeFactory::complexType(Type* aBase, const char* aName) {
    CG_MAKE(ComplexType, aBase, str(aName), aName ? fScope : nullptr, 0);
}

PointerType* TypeFactory::pointerType(Type* aBase, const char* aName, bool aReadOnly, bool aVolatile) {
    const std::uint8_t q = (aReadOnly ? Type::kReadOnly : 0) | (aVolatile ? Type::kVolatile : 0);
    CG_MAKE(PointerType, aBase, false, str(aName), aName ? fScope : nullptr, q);
}
ReferenceType* TypeFactory::referenceType(Type* aBase, const char* aName) {
    CG_MAKE(ReferenceType, aBase, str(aName), aName ? fScope : nullptr, 0);
}
PointerType* TypeFactory::qyArrayType(bool aReadOnly) {
    CG_MAKE(PointerType, voidType(), true, nullptr, nullptr, aReadOnly ? Type::kReadOnly : 0);
}

Type* TypeFactory::withQualifiers(Type* aType, std::uint8_t aQualifiers) {
    if (!aType || aType->qualifiers() == aQualifiers)
        return aType;
    return aType->rebuild(*this, aType->name(), aType->scope(), aQualifiers);
}
Type* TypeFactory::makeReadOnly(Type* aType) {
    return aType ? withQualifiers(aType, aType->qualifiers() | Type::kReadOnly) : nullptr;
}
Type* TypeFactory::makeVolatile(Type* aType) {
    return aType ? withQualifiers(aType, aType->qualifiers() | Type::kVolatile) : nullptr;
}
Type* TypeFactory::renamed(Type* aType, const char* aName) {
    if (!aType)
        return nullptr;
    return aType->rebuild(*this, str(aName), aName ? fScope : nullptr, aType->qualifiers());
}

StaticMatrixType* TypeFactory::matrixType(Type* aBase, const Size64* aDims, int aNumDims, bool aColMajor,
                                          const char* aName) {
    CG_MAKE(StaticMatrixType, aBase, aDims, nullptr, aNumDims, aColMajor, str(aName),
            aName ? fScope : nullptr, 0);
}

StaticMatrixType* TypeFactory::matrixType(Type* aBase, const SymbolicSize* const* aDims, int aNumDims,
                                          bool aColMajor, const char* aName) {
    // Constant symbolic sizes are plain sizes: both spellings give one type.
    ScratchArray<Size64> dims(fCtx->pool0(), aNumDims);
    bool anyNamed = false;
    for (int i = 0; i < aNumDims; ++i) {
        dims[i] = aDims[i] ? aDims[i]->value() : Size64::unknown();
        anyNamed = anyNamed || (aDims[i] && !aDims[i]->isConstant());
    }
    CG_MAKE(StaticMatrixType, aBase, dims.data(), anyNamed ? aDims : nullptr, aNumDims, aColMajor, str(aName),
            aName ? fScope : nullptr, 0);
}

StaticMatrixType* TypeFactory::matrixTypeNewBase(const StaticMatrixType* aMatrix, Type* aBase) {
    ScratchArray<Size64> dims(fCtx->pool0(), aMatrix->numDimensions());
    for (int i = 0; i < aMatrix->numDimensions(); ++i)
        dims[i] = aMatrix->dimensionSize(i);
    CG_MAKE(StaticMatrixType, aBase, dims.data(), aMatrix->symbolicDimensions(), aMatrix->numDimensions(),
            aMatrix->isColumnMajor(), nullptr, nullptr, 0);
}

StaticMatrixType* TypeFactory::vectorType(Type* aElement, Size64 aLength, bool aColMajor, const char* aName) {
    const Size64 dims[2] = {aColMajor ? aLength : Size64(1), aColMajor ? Size64(1) : aLength};
    return matrixType(aElement, dims, 2, aColMajor, aName);
}

DynamicMatrixType* TypeFactory::dynamicMatrixType(Type* aBase, const Size64* aBounds, const bool* aVariable,
                                                  int aNumDims, bool aColMajor, const char* aName) {
    CG_MAKE(DynamicMatrixType, aBase, aBounds, aVariable, aNumDims, aColMajor, str(aName),
            aName ? fScope : nullptr, 0);
}

DynamicMatrixType* TypeFactory::dynamicMatrixType(Type* aBase, const Size64* aBounds, const bool* aVariable,
                                                  int aNumDims, bool aColMajor, const char* aName,
                                                  const bool* aAssumed) {
    CG_MAKE(DynamicMatrixType, aBase, aBounds, aVariable, aNumDims, aColMajor, str(aName),
            aName ? fScope : nullptr, 0, aAssumed);
}

namespace {
using FieldArray = ScratchArray<AggregateTypeField>;
// Only a class keeps its fields' visibilities: the fields of other aggregates are public.
void internFields(CG_Ctx* aCtx, const AggregateTypeField* aFields, FieldArray& aOut, bool aKeepVisibility = false) {
    for (std::size_t i = 0; i < aOut.size(); ++i) {
        aOut[i] = aFields[i];
        aOut[i].fName = aCtx->cgString(aFields[i].fName);
        if (!aKeepVisibility)
            aOut[i].fVisibility = Visibility::Public;
    }
}
} // namespace

StructType* TypeFactory::structType(const char* aName, const AggregateTypeField* aFields, int aNumFields,
                                    const char* aTag) {
    FieldArray f(fCtx->pool0(), aNumFields);
    internFields(fCtx, aFields, f);
    CG_MAKE(StructType, TypeKind::Struct, f.data(), aNumFields, str(aTag), str(aName),
            aName ? fScope : nullptr, 0);
}
StructType* TypeFactory::lowerMultiWordIntegerType(int aNumBits, bool aSigned) {
    if (aNumBits <= 0 || aNumBits > FXP::kMaxWordLength) {
        client_assertion_failed(kFactoryPath, __LINE__, "aNumBits > 0 && aNumBits <= FXP::kMaxWordLength");
        aNumBits = aNumBits <= 0 ? 1 : FXP::kMaxWordLength;
    }
    IntegerType* word = targetUlargestIntType();
    const int numWords = (aNumBits - 1) / word->numBits() + 1;
    AggregateTypeField chunks;
    chunks.fName = fCtx->cgString("chunks");
    chunks.fType = vectorType(word, Size64(numWords));
    // Unnamed and of no scope, so every scope of the context shares it.
    CG_MAKE(StructType, TypeKind::Struct, &chunks, 1, nullptr, nullptr, nullptr, 0, aNumBits, aSigned);
}

IntegerType* TypeFactory::raiseLoweredMultiWordToIntegerType(const Type* aType) {
    const StructType* s = StructType::cast(aType);
    if (!s || !s->isLoweredMultiWord())
        return nullptr;
    IntegerType* i = integerType(s->loweredMultiWordBits(), s->loweredMultiWordSigned());
    return static_cast<IntegerType*>(withQualifiers(i, s->qualifiers()));
}

UnionType* TypeFactory::unionType(const char* aName, const AggregateTypeField* aFields, int aNumFields,
                                  const char* aTag) {
    FieldArray f(fCtx->pool0(), aNumFields);
    internFields(fCtx, aFields, f);
    CG_MAKE(UnionType, TypeKind::Union, f.data(), aNumFields, str(aTag), str(aName), aName ? fScope : nullptr,
            0);
}
ClassType* TypeFactory::classType(const char* aName, const AggregateTypeField* aFields, int aNumFields,
                                  const char* aTag) {
    FieldArray f(fCtx->pool0(), aNumFields);
    internFields(fCtx, aFields, f, true);
    CG_MAKE(ClassType, TypeKind::Class, f.data(), aNumFields, str(aTag), str(aName), aName ? fScope : nullptr,
            0);
}

Type* TypeFactory::containerType(Type* aType, const void*) {
    int bits = 0;
    bool isSigned = false;
    if (IntegerType* i = IntegerType::cast(aType)) {
        bits = i->numBits();
        isSigned = i->isSigned();
    } else if (FixptType* x = FixptType::cast(aType)) {
        bits = x->numBits();
        isSigned = x->isSigned();
    } else {
        return nullptr;
    }
    int c = 8;
    while (c < bits && c < 64)
        c *= 2;
    if (c < bits)
        c = (bits + 63) / 64 * 64;
    if (IntegerType::isa(aType) && c == bits)
        return aType;
    return integerType(c > FXP::kMaxWordLength ? FXP::kMaxWordLength : c, isSigned);
}

EnumType* TypeFactory::enumType(const char* aName, const EnumElement* aElements, int aNumElements,
                                int aDefault, IntegerType* aBase, bool aSized) {
    ScratchArray<EnumElement> e(fCtx->pool0(), aNumElements);
    for (int i = 0; i < aNumElements; ++i)
        e[i] = {fCtx->cgString(aElements[i].fName), aElements[i].fValue};
    if (aNumElements > 0 && (aDefault < 0 || aDefault >= aNumElements)) {
        client_assertion_failed(kFactoryPath, __LINE__, "aDefault >= 0 && aDefault < aNumElements");
        aDefault = 0;
    }
    CG_MAKE(EnumType, e.data(), aNumElements, aDefault, aBase ? aBase : targetIntType(), aSized && aBase, str(aName),
            aName ? fScope : nullptr, 0);
}

FcnType* TypeFactory::fcnType(Type* const* aInputs, int aNumInputs, Type* const* aOutputs, int aNumOutputs,
                              bool aVariadic, const char* aName) {
    ScratchArray<Type*> t(fCtx->pool0(), aNumInputs + aNumOutputs);
    for (int i = 0; i < aNumInputs; ++i)
        t[i] = aInputs[i];
    for (int j = 0; j < aNumOutputs; ++j)
        t[aNumInputs + j] = aOutputs[j];
    CG_MAKE(FcnType, t.data(), aNumInputs, aNumOutputs, aVariadic, str(aName), aName ? fScope : nullptr, 0);
}

MethodType* TypeFactory::methodType(ClassType* aClass, FcnType* aSignature, MethodKind aKind,
                                    const char* aName) {
    CG_MAKE(MethodType, aClass, aSignature, aKind, str(aName), aName ? fScope : nullptr, 0);
}

#undef CG_MAKE

// ---------------------------------------------------------------- symbolic sizes

const SymbolicSize* SymbolicSizeFactory::size64(Size64 aValue) const {
    SymbolicSize probe(fCtx, aValue, nullptr, aValue);
    ObjTable& t = sizeTable(fCtx);
    if (CG_Obj* o = t.find(&probe))
        return static_cast<const SymbolicSize*>(o);
    auto* s = new (fCtx->typePool()) SymbolicSize(fCtx, aValue, nullptr, aValue);
    t.insert(s);
    return s;
}

const SymbolicSize* SymbolicSizeFactory::named(const char* aName, Size64 aUpperBound) const {
    const char* name = fCtx->cgString(aName ? aName : "");
    SymbolicSize probe(fCtx, Size64::unknown(), name, aUpperBound);
    ObjTable& t = sizeTable(fCtx);
    if (CG_Obj* o = t.find(&probe))
        return static_cast<const SymbolicSize*>(o);
    auto* s = new (fCtx->typePool()) SymbolicSize(fCtx, Size64::unknown(), name, aUpperBound);
    t.insert(s);
    return s;
}

std::size_t SymbolicSize::hashCode() const {
    return std::hash<const void*>()(fName) * 31 + static_cast<std::size_t>(fValue.toInt64()) * 7 +
           static_cast<std::size_t>(fUpperBound.toInt64());
}
bool SymbolicSize::hashEquals(const CG_Obj* aOther) const {
    const SymbolicSize* o = cast(aOther);
    return o && o->fName == fName && o->fValue == fValue && o->fUpperBound == fUpperBound;
}

// ---------------------------------------------------------------- rebuilds
// ---------------------------------------------------------------- rebuilds

#define CG_REBUILD(cls, ...)                                                                                 \
    Type* cls::rebuild(TypeFactory& aFactory, const char* aName, Scope* aScope, std::uint8_t aQual) const {  \
        cls probe(ctx(), __VA_ARGS__ aName, aScope, aQual);                                                  \
        return aFactory.intern(probe);                                                                       \
    }
CG_REBUILD(BoolType)
CG_REBUILD(CharType)
CG_REBUILD(DoubleType)
CG_REBUILD(SingleType)
CG_REBUILD(IntegerType, fNumBits, isSigned(), )
CG_REBUILD(JrkIntegerType, fNumBits, )
CG_REBUILD(FixptType, fDataType, )
CG_REBUILD(InferredType)
CG_REBUILD(PointerType, base(), fQyArray, )
CG_REBUILD(ReferenceType, base(), )
CG_REBUILD(GpuType)
CG_REBUILD(UnionType, TypeKind::Union, fFields, fNumFields, fTag, )
CG_REBUILD(ClassType, TypeKind::Class, fFields, fNumFields, fTag, )
CG_REBUILD(StaticMatrixType, fBase, fDims, fSymDims, fNumDims, fColMajor, )
CG_REBUILD(ComplexType, fBase, )
Type* DynamicMatrixType::rebuild(TypeFactory& aFactory, const char* aName, Scope* aScope, std::uint8_t aQual) const {
    DynamicMatrixType probe(ctx(), fBase, fDims, fVariable, fNumDims, fColMajor, aName, aScope, aQual, fAssumed);
    return aFactory.intern(probe);
}
CG_REBUILD(EnumType, fElements, fNumElements, fDefault, fBase, fSized, )
CG_REBUILD(FcnType, fTypes, fNumInputs, fNumOutputs, fVariadic, )
CG_REBUILD(MethodType, fClass, fSignature, fMethodKind, )
CG_REBUILD(UnknownType, fIsSizeT, fIsPtrDiffT, )
CG_REBUILD(StringType)
CG_REBUILD(VoidType)
CG_REBUILD(UntypedType)
CG_REBUILD(ErrorType)
#undef CG_REBUILD

Type* StructType::rebuild(TypeFactory& aFactory, const char* aName, Scope* aScope, std::uint8_t aQual) const {
    StructType probe(ctx(), TypeKind::Struct, fFields, fNumFields, fTag, aName, aScope, aQual, fMultiWordBits,
                     fMultiWordSigned);
    return aFactory.intern(probe);
}

// ---------------------------------------------------------------- Size64

int Size64::toInt() const {
    if (fValue < INT32_MIN || fValue > INT32_MAX)
        client_assertion_failed("voxr/export/include/voxr/base/size64", 0,
                                "fValue >= INT_MIN && fValue <= INT_MAX");
    return static_cast<int>(fValue);
}

int Size64::assertKnownI() const {
    if (isUnknown())
        client_assertion_failed("voxr/export/include/voxr/base/size64", 0, "isKnown()");
    return static_cast<int>(fValue);
}

} // namespace CG
