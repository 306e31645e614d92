#include "voxr/type/type.hpp"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>

#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/deepstack.hpp"
#include "voxr/factory/typefactory.hpp"

namespace CG {

namespace {

struct KindRow {
    const char* cls;
    const char* shape;
};
constexpr KindRow kRows[] = {
    {nullptr, nullptr},
#define CG_TYPE_KIND(name, code, cls, parent, shape) {#cls, shape},
#include "voxr/type/typekind.def"
};
static_assert(sizeof kRows / sizeof kRows[0] == TypeKind::Last + 1, "type kinds are 1..Last without gaps");

std::size_t mix(std::size_t aSeed, std::size_t aValue) {
    return aSeed ^ (aValue + 0x9e3779b97f4a7c15ull + (aSeed << 6) + (aSeed >> 2));
}
std::size_t ptrHash(const void* aPtr) {
    return std::hash<const void*>()(aPtr);
}

// Integer containers in bytes: 1, 2, 4, 8, then 8 per 64 bits.
Size64 containerBytes(int aBits) {
    if (aBits <= 8)
        return 1;
    if (aBits <= 16)
        return 2;
    if (aBits <= 32)
        return 4;
    return 8 * ((aBits + 63) / 64);
}

} // namespace

} // namespace CG

const char* cg_type_kind_shape_text(int aKind) {
    return aKind >= 1 && aKind <= CG::TypeKind::Last ? CG::kRows[aKind].shape : nullptr;
}
const char* cg_type_kind_class_name(int aKind) {
    return aKind >= 1 && aKind <= CG::TypeKind::Last ? CG::kRows[aKind].cls : nullptr;
}

namespace CG {

// ---------------------------------------------------------------- Type

bool Type::hashEquals(const CG_Obj* aOther) const {
    const Type* o = Type::cast(aOther);
    if (!o)
        return false;
    if (o == this)
        return true;
    if (o->fKind != fKind || o->fQualifiers != fQualifiers || o->name() != name() ||
        o->fDeclScope != fDeclScope)
        return false;
    TypeEqualsOptions key;
    key.dontIgnoreEnums = true;
    key.identityComponents = true;
    return equalsBody(o, key);
}

void Type::computeHash() {
    std::size_t h = static_cast<std::size_t>(fKind);
    h = mix(h, fQualifiers);
    h = mix(h, ptrHash(name()));
    h = mix(h, ptrHash(fDeclScope));
    h = mix(h, hashBody());
    fHash = h;
}

Type* Type::unqualified() const {
    if (fQualifiers == 0 && !name())
        return const_cast<Type*>(this);
    TypeFactory f(fCtx);
    return rebuild(f, nullptr, nullptr, 0);
}

bool Type::equals(const Type* aOther, bool aDontIgnoreEnums, bool aIgnoreScopes, bool aIgnoreNames,
                  bool aIgnoreDims, bool aIgnoreQualifiers, bool aIgnoreStructTags) const {
    TypeEqualsOptions o;
    o.dontIgnoreEnums = aDontIgnoreEnums;
    o.ignoreScopes = aIgnoreScopes;
    o.ignoreNames = aIgnoreNames;
    o.ignoreDims = aIgnoreDims;
    o.ignoreQualifiers = aIgnoreQualifiers;
    o.ignoreStructTags = aIgnoreStructTags;
    return equals(aOther, o);
}

bool Type::equals(const Type* aOther, const TypeEqualsOptions& aOptions) const {
    if (aOther == this)
        return true;
    if (!aOther || aOther->fKind != fKind)
        return false;
    if (!aOptions.ignoreQualifiers && aOther->fQualifiers != fQualifiers)
        return false;
    if (!aOptions.ignoreNames && aOther->name() != name())
        return false;
    if (!aOptions.ignoreScopes && aOther->fDeclScope != fDeclScope)
        return false;
    return equalsBody(aOther, aOptions);
}

bool Type::componentEquals(const Type* aA, const Type* aB, const TypeEqualsOptions& aOptions) {
    if (aOptions.identityComponents)
        return aA == aB;
    if (!aA || !aB)
        return aA == aB;
    return aA->equals(aB, aOptions);
}

bool Type::equalsBody(const Type*, const TypeEqualsOptions&) const {
    return true;
}

std::string Type::toString() const {
    std::string s;
    if (isReadOnly())
        s += "const ";
    if (isVolatile())
        s += "volatile ";
    if (name())
        return s + name();
    const char* shape = cg_type_kind_shape_text(fKind);
    std::string text = shape ? shape : "TYPE(" + std::to_string(fKind) + ")";
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s + text;
}

bool Type::isBooleanType() const {
    return fKind == TypeKind::Bool;
}

bool Type::containsFloatingType() const {
    switch (fKind) {
    case TypeKind::Double:
    case TypeKind::Single:
        return true;
    case TypeKind::Complex:
        return static_cast<const ComplexType*>(this)->base()->containsFloatingType();
    case TypeKind::StaticMatrix:
    case TypeKind::DynamicMatrix:
        return static_cast<const MatrixType*>(this)->base()->containsFloatingType();
    default:
        if (const AggregateType* a = AggregateType::cast(this)) {
            for (int i = 0; i < a->numFields(); ++i)
                if (a->fieldType(i)->containsFloatingType())
                    return true;
        }
        return false;
    }
}

bool Type::containsComplexType() const {
    if (fKind == TypeKind::Complex)
        return true;
    if (const MatrixType* m = MatrixType::cast(this))
        return m->base()->containsComplexType();
    if (const AggregateType* a = AggregateType::cast(this)) {
        for (int i = 0; i < a->numFields(); ++i)
            if (a->fieldType(i)->containsComplexType())
                return true;
    }
    return false;
}

bool Type::isMultiWordType() const {
    int bits = 0;
    if (const IntegerType* i = IntegerType::cast(this))
        bits = i->numBits();
    else if (const FixptType* f = FixptType::cast(this))
        bits = f->numBits();
    else
        return false;
    return fCtx && fCtx->getCurrentHWWordLengths().isMultiWord(bits);
}

// ---------------------------------------------------------------- groups

Size64 QuasiNumericType::compileTimeSize() const {
    const FXP::DataType t = fxpType();
    if (t.isDouble() || t.isScaledDouble())
        return 8;
    if (t.isSingle())
        return 4;
    if (t.isBoolean())
        return 1;
    return containerBytes(t.wordLength());
}

FXP::DataValue NumericType::fromDouble(double aValue) const {
    return FXP::DataValue::fromDouble(fxpType(), aValue, FXP::MathMode());
}

bool AddressType::equalsBody(const Type* aOther, const TypeEqualsOptions& aOptions) const {
    return componentEquals(fBase, static_cast<const AddressType*>(aOther)->fBase, aOptions);
}
std::size_t AddressType::hashBody() const {
    return ptrHash(fBase);
}

int AggregateType::fieldIndex(const char* aName) const {
    if (!aName)
        return -1;
    for (int i = 0; i < fNumFields; ++i)
        if (fFields[i].fName == aName || (fFields[i].fName && std::strcmp(fFields[i].fName, aName) == 0))
            return i;
    return -1;
}

Size64 AggregateType::compileTimeSize() const {
    // Natural layout: each field at the next multiple of its alignment (its size, up to 8).
    Size64 offset = 0;
    std::int64_t maxAlign = 1;
    for (int i = 0; i < fNumFields; ++i) {
        const Size64 s = fFields[i].fType->compileTimeSize();
        if (!s.isKnown())
            return Size64::unknown();
        std::int64_t a =
            fFields[i].fAlignment > 0 ? fFields[i].fAlignment : (s.toInt64() >= 8 ? 8 : s.toInt64());
        if (a <= 0)
            a = 1;
        if ((a & (a - 1)) != 0)
            a = 8;
        maxAlign = a > maxAlign ? a : maxAlign;
        offset = Size64((offset.toInt64() + a - 1) / a * a) + s;
    }
    return Size64((offset.toInt64() + maxAlign - 1) / maxAlign * maxAlign);
}

} // namespace CG

CG::Size64 cg_type_struct_member_offset_i(const CG::Type* aType, int aIndex) {
    using namespace CG;
    const AggregateType* agg = AggregateType::cast(aType);
    if (!agg || aIndex < 0 || aIndex >= agg->numFields())
        return Size64::unknown();
    if (UnionType::isa(agg))
        return 0;
    // The same walk as compileTimeSize, stopped at the field.
    std::int64_t offset = 0;
    for (int i = 0; i <= aIndex; ++i) {
        const Size64 s = agg->fieldType(i)->compileTimeSize();
        if (!s.isKnown())
            return Size64::unknown();
        std::int64_t a = agg->field(i).fAlignment > 0 ? agg->field(i).fAlignment : (s.toInt64() >= 8 ? 8 : s.toInt64());
        if (a <= 0)
            a = 1;
        if ((a & (a - 1)) != 0)
            a = 8;
        offset = (offset + a - 1) / a * a;
        if (i == aIndex)
            return offset;
        offset += s.toInt64();
    }
    return Size64::unknown();
}

namespace CG {

std::string AggregateType::toString() const {
    KRAV_ON_DEEP_STACK(toString());
    std::string s = Type::toString();
    if (name())
        return s;
    s += " {";
    for (int i = 0; i < fNumFields; ++i) {
        s += i ? "; " : " ";
        s += fFields[i].fType->toString();
        s += ' ';
        s += fFields[i].fName ? fFields[i].fName : "";
    }
    return s + " }";
}

bool AggregateType::equalsBody(const Type* aOther, const TypeEqualsOptions& aOptions) const {
    const AggregateType* o = static_cast<const AggregateType*>(aOther);
    if (o->fNumFields != fNumFields)
        return false;
    if (!aOptions.ignoreStructTags && o->fTag != fTag)
        return false;
    for (int i = 0; i < fNumFields; ++i) {
        const AggregateTypeField& a = fFields[i];
        const AggregateTypeField& b = o->fFields[i];
        if (a.fName != b.fName || a.fBitWidth != b.fBitWidth || a.fAlignment != b.fAlignment ||
            a.fPadding != b.fPadding || a.fVisibility != b.fVisibility ||
            !componentEquals(a.fType, b.fType, aOptions))
            return false;
    }
    return true;
}

std::size_t AggregateType::hashBody() const {
    std::size_t h = ptrHash(fTag);
    for (int i = 0; i < fNumFields; ++i) {
        h = mix(mix(h, ptrHash(fFields[i].fName)), ptrHash(fFields[i].fType));
        if (fFields[i].fVisibility != Visibility::Public) // public fields hash as before
            h = mix(h, static_cast<std::size_t>(fFields[i].fVisibility));
    }
    return h;
}

void AggregateType::persist(MemPool* aPool) {
    auto* f = static_cast<AggregateTypeField*>(
        mempool_alloc_fast(aPool, sizeof(AggregateTypeField) * (fNumFields + 1)));
    for (int i = 0; i < fNumFields; ++i)
        f[i] = fFields[i];
    fFields = f;
}

Size64 MatrixType::numElements() const {
    Size64 n = 1;
    for (int i = 0; i < fNumDims; ++i)
        n = n * fDims[i];
    return n;
}

bool MatrixType::sameShape(const MatrixType* aOther) const {
    if (!aOther || aOther->fNumDims != fNumDims)
        return false;
    for (int i = 0; i < fNumDims; ++i)
        if (!(aOther->fDims[i] == fDims[i]))
            return false;
    return true;
}

bool MatrixType::equalsBody(const Type* aOther, const TypeEqualsOptions& aOptions) const {
    const MatrixType* o = static_cast<const MatrixType*>(aOther);
    if (!componentEquals(fBase, o->fBase, aOptions))
        return false;
    if (aOptions.ignoreDims)
        return true;
    return o->fColMajor == fColMajor && sameShape(o);
}

std::size_t MatrixType::hashBody() const {
    std::size_t h = mix(ptrHash(fBase), fColMajor);
    for (int i = 0; i < fNumDims; ++i)
        h = mix(h, static_cast<std::size_t>(fDims[i].toInt64()));
    return h;
}

void MatrixType::persist(MemPool* aPool) {
    auto* d = static_cast<Size64*>(mempool_alloc_fast(aPool, sizeof(Size64) * (fNumDims + 1)));
    for (int i = 0; i < fNumDims; ++i)
        d[i] = fDims[i];
    fDims = d;
}

// ---------------------------------------------------------------- leaves

bool IntegerType::equalsBody(const Type* aOther, const TypeEqualsOptions&) const {
    return static_cast<const IntegerType*>(aOther)->fNumBits == fNumBits;
}
bool JrkIntegerType::equalsBody(const Type* aOther, const TypeEqualsOptions&) const {
    return static_cast<const JrkIntegerType*>(aOther)->fNumBits == fNumBits;
}
bool FixptType::equalsBody(const Type* aOther, const TypeEqualsOptions&) const {
    return static_cast<const FixptType*>(aOther)->fDataType == fDataType;
}
std::size_t FixptType::hashBody() const {
    std::size_t h = mix(static_cast<std::size_t>(fDataType.kind()), fDataType.isSigned());
    h = mix(h, static_cast<std::size_t>(fDataType.wordLength()));
    h = mix(h, static_cast<std::size_t>(fDataType.fixedExponent() + 100000));
    h = mix(h, std::hash<double>()(fDataType.slopeAdjustmentFactor()));
    return mix(h, std::hash<double>()(fDataType.bias()));
}

std::string FixptType::createStdName() const {
    std::string s = isSigned() ? "sfix" : "ufix";
    if (isScaledDouble())
        s = isSigned() ? "sflt" : "uflt";
    s += std::to_string(numBits());
    if (slopeAdjustmentFactor() != 1.0) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "_S%g", slopeAdjustmentFactor());
        s += buf;
    }
    if (exponent() < 0)
        s += "_En" + std::to_string(-exponent());
    else if (exponent() > 0)
        s += "_E" + std::to_string(exponent());
    if (bias() != 0.0) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "_B%g", bias());
        s += buf;
    }
    return s;
}

bool PointerType::equalsBody(const Type* aOther, const TypeEqualsOptions& aOptions) const {
    return static_cast<const PointerType*>(aOther)->fQyArray == fQyArray &&
           AddressType::equalsBody(aOther, aOptions);
}

std::string PointerType::toString() const {
    KRAV_ON_DEEP_STACK(toString());
    if (name())
        return Type::toString();
    if (fQyArray)
        return "qyArray";
    return (base() ? base()->toString() : std::string("void")) + " *" + (isReadOnly() ? " const" : "");
}

bool GpuType::equalsBody(const Type* aOther, const TypeEqualsOptions&) const {
    return aOther->name() == name(); // the name is what a GPU type is
}

bool StructType::isLoweredCell() const {
    return numFields() == 2 && fieldName(0) && std::strcmp(fieldName(0), "_size") == 0;
}

bool StructType::equalsBody(const Type* aOther, const TypeEqualsOptions& aOptions) const {
    const StructType* o = static_cast<const StructType*>(aOther);
    return o->fMultiWordBits == fMultiWordBits && o->fMultiWordSigned == fMultiWordSigned &&
           AggregateType::equalsBody(aOther, aOptions);
}

std::size_t StructType::hashBody() const {
    return AggregateType::hashBody() * 31 + static_cast<std::size_t>(fMultiWordBits) * 2 +
           (fMultiWordSigned ? 1 : 0);
}

Size64 UnionType::compileTimeSize() const {
    std::int64_t m = 0;
    for (int i = 0; i < numFields(); ++i) {
        const Size64 s = fieldType(i)->compileTimeSize();
        if (!s.isKnown())
            return Size64::unknown();
        m = s.toInt64() > m ? s.toInt64() : m;
    }
    return m;
}

bool StaticMatrixType::isVector() const {
    int nonOne = 0;
    for (int i = 0; i < fNumDims; ++i)
        if (!(fDims[i] == Size64(1)))
            ++nonOne;
    return fNumDims <= 2 && nonOne <= 1;
}

Size64 StaticMatrixType::compileTimeSize() const {
    return numElements() * fBase->compileTimeSize();
}

std::string StaticMatrixType::toString() const {
    KRAV_ON_DEEP_STACK(toString());
    if (name())
        return Type::toString();
    std::string s = fBase->toString();
    for (int i = 0; i < fNumDims; ++i) {
        const SymbolicSize* sym = symbolicDimension(i);
        if (sym && !sym->isConstant())
            s += std::string("[") + sym->name() + "]";
        else
            s += "[" + (fDims[i].isKnown() ? std::to_string(fDims[i].toInt64()) : std::string("?")) + "]";
    }
    return s;
}

bool StaticMatrixType::equalsBody(const Type* aOther, const TypeEqualsOptions& aOptions) const {
    if (!MatrixType::equalsBody(aOther, aOptions))
        return false;
    if (aOptions.ignoreDims)
        return true;
    const StaticMatrixType* o = static_cast<const StaticMatrixType*>(aOther);
    for (int i = 0; i < fNumDims; ++i)
        if (symbolicDimension(i) != o->symbolicDimension(i))
            return false;
    return true;
}

std::size_t StaticMatrixType::hashBody() const {
    std::size_t h = MatrixType::hashBody();
    for (int i = 0; fSymDims && i < fNumDims; ++i)
        h = mix(h, ptrHash(fSymDims[i]));
    return h;
}

void StaticMatrixType::persist(MemPool* aPool) {
    MatrixType::persist(aPool);
    if (!fSymDims)
        return;
    auto* d = static_cast<const SymbolicSize**>(mempool_alloc_fast(aPool, sizeof(void*) * (fNumDims + 1)));
    for (int i = 0; i < fNumDims; ++i)
        d[i] = fSymDims[i];
    fSymDims = d;
}

bool DynamicMatrixType::isDynamicDimensions() const {
    for (int i = 0; i < fNumDims; ++i)
        if (fVariable[i])
            return true;
    return false;
}

bool DynamicMatrixType::hasAssumedBounds() const {
    for (int i = 0; i < fNumDims; ++i)
        if (isAssumedBound(i))
            return true;
    return false;
}

std::string DynamicMatrixType::toString() const {
    KRAV_ON_DEEP_STACK(toString());
    if (name())
        return Type::toString();
    std::string s = fBase->toString();
    for (int i = 0; i < fNumDims; ++i)
        s += std::string("[") + (fVariable[i] ? ":" : "") + (isAssumedBound(i) ? "~" : "") +
             (fDims[i].isKnown() ? std::to_string(fDims[i].toInt64()) : std::string("?")) + "]";
    return s;
}

bool DynamicMatrixType::equalsBody(const Type* aOther, const TypeEqualsOptions& aOptions) const {
    if (!MatrixType::equalsBody(aOther, aOptions))
        return false;
    if (aOptions.ignoreDims)
        return true;
    const DynamicMatrixType* o = static_cast<const DynamicMatrixType*>(aOther);
    for (int i = 0; i < fNumDims; ++i)
        if (fVariable[i] != o->fVariable[i] || isAssumedBound(i) != o->isAssumedBound(i))
            return false;
    return true;
}

std::size_t DynamicMatrixType::hashBody() const {
    std::size_t h = MatrixType::hashBody();
    for (int i = 0; i < fNumDims; ++i)
        h = mix(h, fVariable[i] + 2 * isAssumedBound(i));
    return h;
}

void DynamicMatrixType::persist(MemPool* aPool) {
    MatrixType::persist(aPool);
    auto* v = static_cast<bool*>(mempool_alloc_fast(aPool, fNumDims + 1));
    for (int i = 0; i < fNumDims; ++i)
        v[i] = fVariable[i];
    fVariable = v;
    if (!hasAssumedBounds()) {
        fAssumed = nullptr;
        return;
    }
    auto* a = static_cast<bool*>(mempool_alloc_fast(aPool, fNumDims + 1));
    for (int i = 0; i < fNumDims; ++i)
        a[i] = fAssumed[i];
    fAssumed = a;
}

bool ComplexType::equalsBody(const Type* aOther, const TypeEqualsOptions& aOptions) const {
    return componentEquals(fBase, static_cast<const ComplexType*>(aOther)->fBase, aOptions);
}
std::size_t ComplexType::hashBody() const {
    return ptrHash(fBase);
}
std::string ComplexType::toString() const {
    KRAV_ON_DEEP_STACK(toString());
    return name() ? Type::toString() : "complex " + fBase->toString();
}

int EnumType::elementIndexOfValue(std::int64_t aValue) const {
    for (int i = 0; i < fNumElements; ++i)
        if (fElements[i].fValue == aValue)
            return i;
    return -1;
}
std::int64_t EnumType::minElementValue() const {
    std::int64_t m = fNumElements ? fElements[0].fValue : 0;
    for (int i = 1; i < fNumElements; ++i)
        m = fElements[i].fValue < m ? fElements[i].fValue : m;
    return m;
}
std::int64_t EnumType::maxElementValue() const {
    std::int64_t m = fNumElements ? fElements[0].fValue : 0;
    for (int i = 1; i < fNumElements; ++i)
        m = fElements[i].fValue > m ? fElements[i].fValue : m;
    return m;
}

bool EnumType::equalsBody(const Type* aOther, const TypeEqualsOptions& aOptions) const {
    if (!aOptions.dontIgnoreEnums)
        return true;
    const EnumType* o = static_cast<const EnumType*>(aOther);
    if (o->fNumElements != fNumElements || o->fDefault != fDefault || o->fSized != fSized ||
        !componentEquals(fBase, o->fBase, aOptions))
        return false;
    for (int i = 0; i < fNumElements; ++i)
        if (fElements[i].fName != o->fElements[i].fName || fElements[i].fValue != o->fElements[i].fValue)
            return false;
    return true;
}

std::size_t EnumType::hashBody() const {
    std::size_t h = mix(mix(ptrHash(fBase), static_cast<std::size_t>(fDefault)), fSized);
    for (int i = 0; i < fNumElements; ++i)
        h = mix(mix(h, ptrHash(fElements[i].fName)), static_cast<std::size_t>(fElements[i].fValue));
    return h;
}

void EnumType::persist(MemPool* aPool) {
    auto* e = static_cast<EnumElement*>(mempool_alloc_fast(aPool, sizeof(EnumElement) * (fNumElements + 1)));
    for (int i = 0; i < fNumElements; ++i)
        e[i] = fElements[i];
    fElements = e;
}

bool FcnType::equalsBody(const Type* aOther, const TypeEqualsOptions& aOptions) const {
    const FcnType* o = static_cast<const FcnType*>(aOther);
    if (o->fNumInputs != fNumInputs || o->fNumOutputs != fNumOutputs || o->fVariadic != fVariadic)
        return false;
    for (int i = 0; i < fNumInputs + fNumOutputs; ++i)
        if (!componentEquals(fTypes[i], o->fTypes[i], aOptions))
            return false;
    return true;
}

std::size_t FcnType::hashBody() const {
    std::size_t h =
        mix(static_cast<std::size_t>(fNumInputs), static_cast<std::size_t>(fNumOutputs) * 2 + fVariadic);
    for (int i = 0; i < fNumInputs + fNumOutputs; ++i)
        h = mix(h, ptrHash(fTypes[i]));
    return h;
}

void FcnType::persist(MemPool* aPool) {
    const int n = fNumInputs + fNumOutputs;
    auto* t = static_cast<Type**>(mempool_alloc_fast(aPool, sizeof(Type*) * (n + 1)));
    for (int i = 0; i < n; ++i)
        t[i] = fTypes[i];
    fTypes = t;
}

std::string FcnType::toString() const {
    KRAV_ON_DEEP_STACK(toString());
    if (name())
        return Type::toString();
    std::string s = "(";
    for (int i = 0; i < fNumOutputs; ++i)
        s += (i ? ", " : "") + outputType(i)->toString();
    s += ") fcn(";
    for (int i = 0; i < fNumInputs; ++i)
        s += (i ? ", " : "") + inputType(i)->toString();
    if (fVariadic)
        s += fNumInputs ? ", ..." : "...";
    return s + ")";
}

bool MethodType::equalsBody(const Type* aOther, const TypeEqualsOptions& aOptions) const {
    const MethodType* o = static_cast<const MethodType*>(aOther);
    return o->fMethodKind == fMethodKind && componentEquals(fClass, o->fClass, aOptions) &&
           componentEquals(fSignature, o->fSignature, aOptions);
}
std::size_t MethodType::hashBody() const {
    return mix(mix(ptrHash(fClass), ptrHash(fSignature)), static_cast<std::size_t>(fMethodKind));
}

bool UnknownType::equalsBody(const Type* aOther, const TypeEqualsOptions&) const {
    const UnknownType* o = static_cast<const UnknownType*>(aOther);
    // The name is what an unknown type is: it is compared even when names are ignored.
    return o->name() == name() && o->fIsSizeT == fIsSizeT && o->fIsPtrDiffT == fIsPtrDiffT;
}
std::string UnknownType::toString() const {
    return name() ? Type::toString() : "unknown";
}

} // namespace CG
