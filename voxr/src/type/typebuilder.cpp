#include "voxr/type/typebuilder.hpp"

#include "voxr/base/ctx.hpp"
#include "voxr/factory/typefactory.hpp"

namespace CG {

namespace {
template <class T> T* poolArray(MemPool* aPool, int aCount) {
    return static_cast<T*>(mempool_alloc_fast(aPool, sizeof(T) * static_cast<unsigned>(aCount > 0 ? aCount : 1)));
}

// Doubles a pool array when it is full (the old block stays with the pool).
template <class T> void growIfFull(MemPool* aPool, T*& aArray, int aNum, int& aCap) {
    if (aNum < aCap)
        return;
    const int cap = aCap ? 2 * aCap : 4;
    T* a = poolArray<T>(aPool, cap);
    for (int i = 0; i < aNum; ++i)
        a[i] = aArray[i];
    aArray = a;
    aCap = cap;
}
} // namespace

Type* BasicTypeBuilder::create() {
    if (fMade)
        return fResult;
    fMade = true;
    Type* t = make();
    if (t) {
        TypeFactory f(fCtx, fScope);
        t = f.withQualifiers(t, fQualifiers);
        if (fFlags)
            t->setFlags(fFlags);
    }
    fResult = t;
    return t;
}

void BasicTypeBuilder::setReadOnly(bool aOn) {
    fQualifiers = aOn ? (fQualifiers | Type::kReadOnly) : (fQualifiers & ~Type::kReadOnly);
}
void BasicTypeBuilder::setVolatile(bool aOn) {
    fQualifiers = aOn ? (fQualifiers | Type::kVolatile) : (fQualifiers & ~Type::kVolatile);
}

void BasicTypeBuilder::copyAll(const Type* aType) {
    if (!aType)
        return;
    fFlags = aType->flags();
    fQualifiers = aType->qualifiers();
    fScope = aType->scope();
}

void NamedTypeBuilder::setName(const char* aName) {
    fName = aName ? ctx()->cgString(aName) : nullptr;
}

Type* BasicTypeBuilderAdaptor::make() {
    return fInner ? fInner->create() : nullptr;
}

void AggregateTypeBuilder::addField(const char* aName, TypeBuilder* aBuilder, int aBitWidth, int aAlignment,
                                    bool aPadding) {
    growIfFull(fPool, fFields, fNumFields, fCapacity);
    AggregateTypeFieldBuilder& f = fFields[fNumFields++];
    f.fName = aName;
    f.fBuilder = aBuilder;
    f.fBitWidth = aBitWidth;
    f.fAlignment = aAlignment;
    f.fPadding = aPadding;
    f.fVisibility = Visibility::Public;
}

void AggregateTypeBuilder::setTag(const char* aTag) {
    fTag = aTag ? ctx()->cgString(aTag) : nullptr;
}

Type* AggregateTypeBuilder::make() {
    AggregateTypeField* fields = poolArray<AggregateTypeField>(fPool, fNumFields);
    int n = 0;
    for (int i = 0; i < fNumFields; ++i) {
        Type* t = fFields[i].fBuilder ? fFields[i].fBuilder->create() : nullptr;
        if (!t)
            continue; // an eliminated field goes
        AggregateTypeField& f = fields[n++];
        f = AggregateTypeField();
        f.fName = fFields[i].fName;
        f.fType = t;
        f.fBitWidth = fFields[i].fBitWidth;
        f.fAlignment = fFields[i].fAlignment;
        f.fPadding = fFields[i].fPadding;
        f.fVisibility = fFields[i].fVisibility;
    }
    return makeAggregate(fields, n);
}

Type* StructTypeBuilder::makeAggregate(const AggregateTypeField* aFields, int aNumFields) {
    return TypeFactory(ctx(), scope()).structType(name(), aFields, aNumFields, tag());
}
Type* UnionTypeBuilder::makeAggregate(const AggregateTypeField* aFields, int aNumFields) {
    return TypeFactory(ctx(), scope()).unionType(name(), aFields, aNumFields, tag());
}
Type* ClassTypeBuilder::makeAggregate(const AggregateTypeField* aFields, int aNumFields) {
    return TypeFactory(ctx(), scope()).classType(name(), aFields, aNumFields, tag());
}

void FcnTypeBuilder::add(TypeBuilder*** aList, int* aNum, int* aCap, TypeBuilder* aBuilder) {
    growIfFull(fPool, *aList, *aNum, *aCap);
    (*aList)[(*aNum)++] = aBuilder;
}
void FcnTypeBuilder::addInput(TypeBuilder* aBuilder) {
    add(&fInputs, &fNumInputs, &fInCap, aBuilder);
}
void FcnTypeBuilder::addOutput(TypeBuilder* aBuilder) {
    add(&fOutputs, &fNumOutputs, &fOutCap, aBuilder);
}

Type* FcnTypeBuilder::make() {
    Type** in = poolArray<Type*>(fPool, fNumInputs);
    Type** out = poolArray<Type*>(fPool, fNumOutputs);
    int ni = 0, no = 0;
    for (int i = 0; i < fNumInputs; ++i)
        if (Type* t = fInputs[i] ? fInputs[i]->create() : nullptr)
            in[ni++] = t;
    for (int j = 0; j < fNumOutputs; ++j)
        if (Type* t = fOutputs[j] ? fOutputs[j]->create() : nullptr)
            out[no++] = t;
    return TypeFactory(ctx(), scope()).fcnType(in, ni, out, no, fVariadic, name());
}

Type* MethodTypeBuilder::make() {
    ClassType* cls = ClassType::cast(fClass ? fClass->create() : nullptr);
    FcnType* sig = FcnType::cast(fSignature.create());
    if (!cls || !sig)
        return nullptr;
    return TypeFactory(ctx(), scope()).methodType(cls, sig, fKind, name());
}

void MatrixTypeBuilder::setDims(const Size64* aDims, const SymbolicSize* const* aSymDims, int aNumDims) {
    fNumDims = aNumDims;
    fDims = poolArray<Size64>(fPool, aNumDims);
    for (int i = 0; i < aNumDims; ++i)
        fDims[i] = aDims ? aDims[i] : Size64::unknown();
    fSymDims = nullptr;
    if (aSymDims) {
        fSymDims = poolArray<const SymbolicSize*>(fPool, aNumDims);
        for (int i = 0; i < aNumDims; ++i)
            fSymDims[i] = aSymDims[i];
    }
}

Type* MatrixTypeBuilder::make() {
    Type* base = fBase ? fBase->create() : nullptr;
    if (!base)
        return nullptr;
    TypeFactory f(ctx(), scope());
    if (fSymDims)
        return f.matrixType(base, fSymDims, fNumDims, fColMajor, name());
    return f.matrixType(base, fDims, fNumDims, fColMajor, name());
}

void DynamicMatrixTypeBuilder::setVariableDims(const bool* aVariable, int aNumDims) {
    fVariable = poolArray<bool>(fPool, aNumDims);
    for (int i = 0; i < aNumDims; ++i)
        fVariable[i] = aVariable ? aVariable[i] : true;
}

Type* DynamicMatrixTypeBuilder::make() {
    Type* base = fBase ? fBase->create() : nullptr;
    if (!base)
        return nullptr;
    if (!fVariable)
        setVariableDims(nullptr, fNumDims);
    return TypeFactory(ctx(), scope()).dynamicMatrixType(base, fDims, fVariable, fNumDims, fColMajor, name());
}

Type* PointerTypeBuilder::make() {
    Type* base = fBase ? fBase->create() : nullptr;
    if (!base)
        return nullptr;
    TypeFactory f(ctx(), scope());
    if (fQyArray)
        return f.qyArrayType();
    if (fReference)
        return f.referenceType(base, name());
    return f.pointerType(base, name());
}

Type* ComplexTypeBuilder::make() {
    Type* base = fBase ? fBase->create() : nullptr;
    return base ? TypeFactory(ctx(), scope()).complexType(base, name()) : nullptr;
}

} // namespace CG
