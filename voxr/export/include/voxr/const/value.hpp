#pragma once
// IR values: the contents of a variable or constant of a type, as the interpreter and the constant
// folder hold them. A value lives in a pool (made by CG::ValueFactory, held by CG::Ref<Value>); the
// values inside a matrix or structure value belong to it and go with it.

#include <cstdint>

#include "fxp/datavalue.hpp"
#include "voxr/base/ref.hpp"
#include "voxr/base/size64.hpp"
#include "voxr/type/type.hpp"

namespace CG {

class Value {
  public:
    enum Kind { ScalarKind = 1, MatrixKind = 2, AggregateKind = 3 };

    virtual ~Value() = default;
    Kind valueKind() const { return fKind; }
    Type* type() const { return fType; }
    // A deep copy in aPool.
    virtual Value* copy(MemPool* aPool) const = 0;
    // Takes aFrom's contents without looking at types; aFrom must have this value's shape.
    virtual void blindCopy(const Value& aFrom) = 0;

  protected:
    Value(Kind aKind, Type* aType) : fKind(aKind), fType(aType) {}
    Value(const Value&) = default;
    Value& operator=(const Value&) = default;

  private:
    Kind fKind;
    Type* fType;
};

class ScalarValue : public Value {
  public:
    static bool isa(const Value* aValue) { return aValue && aValue->valueKind() == ScalarKind; }

  protected:
    explicit ScalarValue(Type* aType) : Value(ScalarKind, aType) {}
};

// A number of a quasi-numeric type, held exactly by the fixed-point layer. A value made empty holds
// no number until one is set.
class QuasiNumericValue : public ScalarValue {
  public:
    QuasiNumericValue(QuasiNumericType* aType, const FXP::DataValue& aValue, bool aDeterminate = true)
        : ScalarValue(aType), fValue(aValue), fDeterminate(aDeterminate) {}
    static bool isa(const Value* aValue) {
        return ScalarValue::isa(aValue) && QuasiNumericType::isa(aValue->type());
    }
    static QuasiNumericValue* cast(Value* aValue) {
        return isa(aValue) ? static_cast<QuasiNumericValue*>(aValue) : nullptr;
    }

    const FXP::DataValue& toFxpValue() const { return fValue; }
    // aValue converted to the value's type (nearest, saturating).
    void setFxpValue(const FXP::DataValue& aValue);
    bool holdsDeterminateNumber() const { return fDeterminate; }
    double toDouble() const { return fValue.toDouble(); }

    Value* copy(MemPool* aPool) const override;
    void blindCopy(const Value& aFrom) override;

  private:
    FXP::DataValue fValue;
    bool fDeterminate;
};

class BoolValue : public QuasiNumericValue {
  public:
    BoolValue(BoolType* aType, bool aValue);
    static bool isa(const Value* aValue) { return ScalarValue::isa(aValue) && BoolType::isa(aValue->type()); }
    bool isTrue() const { return !toFxpValue().isZero(); }
    void fromBool(bool aValue);
    Value* copy(MemPool* aPool) const override { return new (aPool) BoolValue(*this); }
};

// An integer value; readable as signed or unsigned 64 bits whatever the type's sign.
class IntegerValue : public QuasiNumericValue {
  public:
    IntegerValue(IntegerType* aType, std::int64_t aValue);
    IntegerValue(IntegerType* aType, const FXP::DataValue& aValue) : QuasiNumericValue(aType, aValue) {}
    static bool isa(const Value* aValue) {
        return ScalarValue::isa(aValue) && IntegerType::isa(aValue->type());
    }
    // The low 64 bits of the value, two's complement.
    std::int64_t toSignedInt64() const;
    std::uint64_t toUnsignedInt64() const;
    std::int64_t toInt() const { return toSignedInt64(); }
    // Whether the value is within the host int's range.
    bool fitsInt() const { return toFxpValue().fitsInHostInt(); }
    void set(std::int64_t aValue);
    Value* copy(MemPool* aPool) const override { return new (aPool) IntegerValue(*this); }
};

class EnumValue : public ScalarValue {
  public:
    EnumValue(EnumType* aType, int aOrdinal) : ScalarValue(aType), fOrdinal(aOrdinal) {}
    static bool isa(const Value* aValue) { return ScalarValue::isa(aValue) && EnumType::isa(aValue->type()); }
    int toInt() const { return fOrdinal; }
    void set(int aOrdinal) { fOrdinal = aOrdinal; }
    std::int64_t elementValue() const;
    Value* copy(MemPool* aPool) const override { return new (aPool) EnumValue(*this); }
    void blindCopy(const Value& aFrom) override { fOrdinal = static_cast<const EnumValue&>(aFrom).fOrdinal; }

  private:
    int fOrdinal;
};

// A pointer value: an address (0 is the null pointer) or a host-array handle.
class PointerValue : public ScalarValue {
  public:
    PointerValue(Type* aType, std::uint64_t aAddress = 0) : ScalarValue(aType), fAddress(aAddress) {}
    static bool isa(const Value* aValue) {
        return ScalarValue::isa(aValue) && AddressType::isa(aValue->type());
    }
    bool isNull() const { return fAddress == 0; }
    std::uint64_t address() const { return fAddress; }
    void setAddress(std::uint64_t aAddress) { fAddress = aAddress; }
    Value* copy(MemPool* aPool) const override { return new (aPool) PointerValue(*this); }
    void blindCopy(const Value& aFrom) override {
        fAddress = static_cast<const PointerValue&>(aFrom).fAddress;
    }

  private:
    std::uint64_t fAddress;
};

class StringValue : public ScalarValue {
  public:
    StringValue(StringType* aType, const char* aText) : ScalarValue(aType), fText(aText) {}
    static bool isa(const Value* aValue) {
        return ScalarValue::isa(aValue) && StringType::isa(aValue->type());
    }
    const char* toString() const { return fText; }
    // aText must be a string of the type's context.
    void setString(const char* aText) { fText = aText; }
    Value* copy(MemPool* aPool) const override { return new (aPool) StringValue(*this); }
    void blindCopy(const Value& aFrom) override { fText = static_cast<const StringValue&>(aFrom).fText; }

  private:
    const char* fText;
};

class ComplexValue : public ScalarValue {
  public:
    ComplexValue(ComplexType* aType, const FXP::DataValue& aReal, const FXP::DataValue& aImag)
        : ScalarValue(aType), fReal(aReal), fImag(aImag) {}
    static bool isa(const Value* aValue) {
        return ScalarValue::isa(aValue) && ComplexType::isa(aValue->type());
    }
    const FXP::DataValue& real() const { return fReal; }
    const FXP::DataValue& imag() const { return fImag; }
    void setReal(const FXP::DataValue& aValue) { fReal = aValue; }
    void setImag(const FXP::DataValue& aValue) { fImag = aValue; }
    Value* copy(MemPool* aPool) const override { return new (aPool) ComplexValue(*this); }
    void blindCopy(const Value& aFrom) override;

  private:
    FXP::DataValue fReal;
    FXP::DataValue fImag;
};

// Elements in linear (storage) order; each element is a value of the base type, owned here.
class StaticMatrixValue : public Value {
  public:
    StaticMatrixValue(StaticMatrixType* aType, Value** aElements, int aNumElements)
        : Value(MatrixKind, aType), fElements(aElements), fNumElements(aNumElements) {}
    ~StaticMatrixValue() override;
    static bool isa(const Value* aValue) { return aValue && aValue->valueKind() == MatrixKind; }
    Size64 numElements() const { return fNumElements; }
    Value* element(int aIndex) const { return fElements[aIndex]; }
    // Copies aValue's contents into element aIndex.
    void setElement(int aIndex, const Value& aValue) { fElements[aIndex]->blindCopy(aValue); }
    // Every element holds the same number (quasi-numeric elements only).
    bool isAllEqual() const;
    Value* copy(MemPool* aPool) const override;
    void blindCopy(const Value& aFrom) override;

  private:
    Value** fElements;
    int fNumElements;
};

class StructValue : public Value {
  public:
    StructValue(AggregateType* aType, Value** aFields) : Value(AggregateKind, aType), fFields(aFields) {}
    ~StructValue() override;
    static bool isa(const Value* aValue) { return aValue && aValue->valueKind() == AggregateKind; }
    int numFields() const { return static_cast<AggregateType*>(type())->numFields(); }
    Value* field(int aIndex) const { return fFields[aIndex]; }
    void setField(int aIndex, const Value& aValue) { fFields[aIndex]->blindCopy(aValue); }
    Value* copy(MemPool* aPool) const override;
    void blindCopy(const Value& aFrom) override;

  private:
    Value** fFields;
};

// Makes values in a pool.
class ValueFactory {
  public:
    ValueFactory(CG_Ctx* aCtx, MemPool* aPool) : fCtx(aCtx), fPool(aPool) {}

    // A value of aType holding zero (quasi-numeric values: marked not determinate); null for types
    // without values (void, functions ...).
    Value* value(Type* aType) const;
    Ref<Value> valueRef(Type* aType) const { return Ref<Value>(fPool, value(aType)); }
    Ref<Value> boolValue(bool aValue) const;
    Ref<Value> signedIntValue(std::int64_t aValue, int aNumBits = 64) const;
    Ref<Value> unsignedIntValue(std::uint64_t aValue, int aNumBits = 64) const;
    Ref<Value> doubleValue(double aValue) const;
    Ref<Value> quasiNumericValue(QuasiNumericType* aType, const FXP::DataValue& aValue) const;
    Ref<Value> stringValue(const char* aText) const;
    Ref<Value> nullPointerValue(PointerType* aType) const;
    StaticMatrixValue* matrixValueCG(StaticMatrixType* aType) const;
    Ref<Value> matrixValueCGRef(StaticMatrixType* aType) const {
        return Ref<Value>(fPool, matrixValueCG(aType));
    }
    StructValue* structValueCG(AggregateType* aType) const;
    Ref<Value> structValueCGRef(AggregateType* aType) const {
        return Ref<Value>(fPool, structValueCG(aType));
    }

    MemPool* pool() const { return fPool; }

  private:
    CG_Ctx* fCtx;
    MemPool* fPool;
};

} // namespace CG
