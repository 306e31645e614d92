#include "voxr/const/value.hpp"

#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/util_prim/poolowned.hpp"

namespace CG {

namespace {
constexpr const char* kValuePath = "voxr/export/include/voxr/const/value";

FXP::DataValue fromBits(const FXP::DataType& aType, std::uint64_t aBits) {
    return FXP::DataValue::fromStoredBits(aType, &aBits, 1);
}

Value** copyAll(MemPool* aPool, Value* const* aFrom, int aNum) {
    auto** v = static_cast<Value**>(mempool_alloc_fast(aPool, sizeof(Value*) * (aNum + 1)));
    for (int i = 0; i < aNum; ++i)
        v[i] = aFrom[i] ? aFrom[i]->copy(aPool) : nullptr;
    return v;
}

void destroyAll(Value** aValues, int aNum) {
    if (!aValues)
        return;
    for (int i = 0; i < aNum; ++i)
        poolDelete(aValues[i]);
    mempool_recycle(aValues);
}
} // namespace

void QuasiNumericValue::setFxpValue(const FXP::DataValue& aValue) {
    fValue = aValue.convert(static_cast<QuasiNumericType*>(type())->fxpType(), FXP::MathMode());
    fDeterminate = true;
}
Value* QuasiNumericValue::copy(MemPool* aPool) const {
    return new (aPool) QuasiNumericValue(*this);
}
void QuasiNumericValue::blindCopy(const Value& aFrom) {
    const auto& o = static_cast<const QuasiNumericValue&>(aFrom);
    fValue = o.fValue;
    fDeterminate = o.fDeterminate;
}

BoolValue::BoolValue(BoolType* aType, bool aValue)
    : QuasiNumericValue(aType, fromBits(FXP::DataType::booleanT(), aValue ? 1 : 0)) {}
void BoolValue::fromBool(bool aValue) {
    setFxpValue(fromBits(FXP::DataType::booleanT(), aValue ? 1 : 0));
}

IntegerValue::IntegerValue(IntegerType* aType, std::int64_t aValue)
    : QuasiNumericValue(aType, fromBits(aType->fxpType(), static_cast<std::uint64_t>(aValue))) {}

std::int64_t IntegerValue::toSignedInt64() const {
    return static_cast<std::int64_t>(toUnsignedInt64());
}

std::uint64_t IntegerValue::toUnsignedInt64() const {
    const FXP::FatVal f = toFxpValue().getFatVal();
    std::uint64_t low = f.fBits[0];
    const int w = f.fWordLength;
    if (w < 64) {
        const std::uint64_t mask = (std::uint64_t(1) << w) - 1;
        low &= mask;
        if (f.fIsSigned && w > 0 && ((low >> (w - 1)) & 1u))
            low |= ~mask; // sign extension: the two's complement of the negative value
    }
    return low;
}

void IntegerValue::set(std::int64_t aValue) {
    blindCopy(IntegerValue(static_cast<IntegerType*>(type()), aValue));
}

std::int64_t EnumValue::elementValue() const {
    const EnumType* t = static_cast<const EnumType*>(type());
    return fOrdinal >= 0 && fOrdinal < t->numElements() ? t->elementValue(fOrdinal) : 0;
}

void ComplexValue::blindCopy(const Value& aFrom) {
    const auto& o = static_cast<const ComplexValue&>(aFrom);
    fReal = o.fReal;
    fImag = o.fImag;
}

StaticMatrixValue::~StaticMatrixValue() {
    destroyAll(fElements, fNumElements);
}
bool StaticMatrixValue::isAllEqual() const {
    for (int i = 1; i < fNumElements; ++i) {
        const auto* a = QuasiNumericValue::cast(fElements[0]);
        const auto* b = QuasiNumericValue::cast(fElements[i]);
        if (!a || !b || a->toFxpValue().compare(b->toFxpValue()) != 0)
            return false;
    }
    return true;
}
Value* StaticMatrixValue::copy(MemPool* aPool) const {
    return new (aPool) StaticMatrixValue(static_cast<StaticMatrixType*>(type()),
                                         copyAll(aPool, fElements, fNumElements), fNumElements);
}
void StaticMatrixValue::blindCopy(const Value& aFrom) {
    const auto& o = static_cast<const StaticMatrixValue&>(aFrom);
    for (int i = 0; i < fNumElements && i < o.fNumElements; ++i)
        fElements[i]->blindCopy(*o.fElements[i]);
}

StructValue::~StructValue() {
    destroyAll(fFields, numFields());
}
Value* StructValue::copy(MemPool* aPool) const {
    return new (aPool) StructValue(static_cast<AggregateType*>(type()), copyAll(aPool, fFields, numFields()));
}
void StructValue::blindCopy(const Value& aFrom) {
    const auto& o = static_cast<const StructValue&>(aFrom);
    for (int i = 0; i < numFields(); ++i)
        if (fFields[i] && o.fFields[i])
            fFields[i]->blindCopy(*o.fFields[i]);
}

// ---------------------------------------------------------------- ValueFactory

Value* ValueFactory::value(Type* aType) const {
    if (!aType)
        return nullptr;
    if (BoolType* b = BoolType::cast(aType))
        return new (fPool) BoolValue(b, false);
    if (IntegerType* i = IntegerType::cast(aType))
        return new (fPool) IntegerValue(i, std::int64_t(0));
    if (QuasiNumericType* q = QuasiNumericType::cast(aType))
        return new (fPool) QuasiNumericValue(q, FXP::DataValue::zero(q->fxpType()), false);
    if (EnumType* e = EnumType::cast(aType))
        return new (fPool) EnumValue(e, e->defaultElement());
    if (AddressType::isa(aType))
        return new (fPool) PointerValue(aType, 0);
    if (StringType* s = StringType::cast(aType))
        return new (fPool) StringValue(s, fCtx->emptyString());
    if (ComplexType* c = ComplexType::cast(aType)) {
        QuasiNumericType* base = QuasiNumericType::cast(c->base());
        const FXP::DataValue zero = base ? FXP::DataValue::zero(base->fxpType()) : FXP::DataValue();
        return new (fPool) ComplexValue(c, zero, zero);
    }
    if (StaticMatrixType* m = StaticMatrixType::cast(aType))
        return matrixValueCG(m);
    if (AggregateType* a = AggregateType::cast(aType))
        return structValueCG(a);
    return nullptr;
}

Ref<Value> ValueFactory::boolValue(bool aValue) const {
    return Ref<Value>(fPool, new (fPool) BoolValue(TypeFactory(fCtx).boolType(), aValue));
}
Ref<Value> ValueFactory::signedIntValue(std::int64_t aValue, int aNumBits) const {
    return Ref<Value>(fPool, new (fPool) IntegerValue(TypeFactory(fCtx).integerType(aNumBits, true), aValue));
}
Ref<Value> ValueFactory::unsignedIntValue(std::uint64_t aValue, int aNumBits) const {
    return Ref<Value>(fPool, new (fPool) IntegerValue(TypeFactory(fCtx).integerType(aNumBits, false),
                                                      static_cast<std::int64_t>(aValue)));
}
Ref<Value> ValueFactory::doubleValue(double aValue) const {
    return quasiNumericValue(TypeFactory(fCtx).doubleType(),
                             FXP::DataValue::fromDouble(FXP::DataType::doubleT(), aValue, FXP::MathMode()));
}
Ref<Value> ValueFactory::quasiNumericValue(QuasiNumericType* aType, const FXP::DataValue& aValue) const {
    Value* v = value(aType);
    static_cast<QuasiNumericValue*>(v)->setFxpValue(aValue);
    return Ref<Value>(fPool, v);
}
Ref<Value> ValueFactory::stringValue(const char* aText) const {
    return Ref<Value>(
        fPool, new (fPool) StringValue(TypeFactory(fCtx).stringType(), fCtx->cgString(aText ? aText : "")));
}
Ref<Value> ValueFactory::nullPointerValue(PointerType* aType) const {
    return Ref<Value>(fPool, new (fPool) PointerValue(aType, 0));
}

StaticMatrixValue* ValueFactory::matrixValueCG(StaticMatrixType* aType) const {
    const Size64 n = aType->numElements();
    int count = 0;
    if (!n.isKnown() || n.toInt64() > (1 << 30))
        client_assertion_failed(kValuePath, __LINE__, "aType->numElements().isKnown()");
    else
        count = static_cast<int>(n.toInt64());
    auto** e = static_cast<Value**>(mempool_alloc_fast(fPool, sizeof(Value*) * (count + 1)));
    for (int i = 0; i < count; ++i)
        e[i] = value(aType->base());
    return new (fPool) StaticMatrixValue(aType, e, count);
}

StructValue* ValueFactory::structValueCG(AggregateType* aType) const {
    const int n = aType->numFields();
    auto** f = static_cast<Value**>(mempool_alloc_fast(fPool, sizeof(Value*) * (n + 1)));
    for (int i = 0; i < n; ++i)
        f[i] = value(aType->fieldType(i));
    return new (fPool) StructValue(aType, f);
}

} // namespace CG
