#pragma once
// The IR types. Every type has a kind (a signed 6-bit code, see typekind.def) and belongs to a
// context. Types are made by CG::TypeFactory and are unique per context: asking twice for the same
// type (same kind, name, owning scope, qualifiers and components) gives the same object, so strict type
// equality is identity. Types live in the context's type pool and go with the context; they are not
// entries of any scope's symbol list (scope() is the scope they were declared for).
//
// Class tree (the super-type chains of the type visitors):
//   Type ← AggregateType ← {StructType, UnionType, ClassType}
//        ← MatrixType ← {StaticMatrixType, DynamicMatrixType}
//        ← ScalarType ← QuasiNumericType ← {BoolType, CharType,
//                                            NumericType ← {Double, Fixpt, Integer, Single, JrkInteger,
//                                            Inferred}}
//                     ← AddressType ← {PointerType, ReferenceType}
//                     ← GpuType
//        ← {ComplexType, EnumType, ErrorType, FcnType, MethodType, StringType, UnknownType, UntypedType,
//        VoidType}

#include <cstdint>
#include <string>

#include "fxp/datatype.hpp"
#include "fxp/datavalue.hpp"
#include "voxr/base/size64.hpp"
#include "voxr/obj/symbol.hpp"
#include "voxr/type/symbolicsize.hpp"

namespace CG {

class Scope;
class TypeFactory;
class Type;
class ClassType;
class FcnType;

namespace TypeKind {
enum : int {
    Invalid = 0,
#define CG_TYPE_KIND(name, code, cls, parent, shape) name = code,
#include "voxr/type/typekind.def"
    Last = Reference,
};
} // namespace TypeKind

namespace TypeKindDetail {
enum Group { GType, GAggregate, GMatrix, GScalar, GQuasiNumeric, GNumeric, GAddress };
constexpr bool inGroup(Group aChild, Group aGroup) {
    if (aChild == aGroup)
        return true;
    if (aGroup == GQuasiNumeric)
        return aChild == GNumeric;
    if (aGroup == GScalar)
        return aChild == GNumeric || aChild == GQuasiNumeric || aChild == GAddress;
    return false;
}
constexpr std::uint32_t groupMask(Group aGroup) {
    std::uint32_t m = 0;
#define CG_TYPE_KIND(name, code, cls, parent, shape)                                                         \
    if (inGroup(G##parent, aGroup))                                                                          \
        m |= 1u << code;
#include "voxr/type/typekind.def"
    // Classes that are themselves the group's members (Gpu is a direct scalar).
    return m;
}
constexpr bool kindIn(int aKind, Group aGroup) {
    return aKind > 0 && aKind <= TypeKind::Last && (groupMask(aGroup) >> aKind & 1u);
}
} // namespace TypeKindDetail

// Options of Type::equals, in their positional order. All off is strict.
struct TypeEqualsOptions {
    bool dontIgnoreEnums = false;    // also compare enumeration elements (names and values)
    bool ignoreScopes = false;       // declared scopes need not agree
    bool ignoreNames = false;        // type names need not agree (field names always do)
    bool ignoreDims = false;         // matrix dimensions need not agree (base types still do)
    bool ignoreQualifiers = false;   // read-only / volatile need not agree
    bool ignoreStructTags = false;   // aggregate tags need not agree
    bool identityComponents = false; // internal: components by identity (the uniqueness key)
};

class Type : public Symbol {
  public:
    static constexpr bool DONT_IGNORE_ENUMS = true;
    static constexpr bool IGNORE_SCOPES = true;
    static constexpr bool IGNORE_NAMES = true;
    static constexpr bool IGNORE_DIMS = true;
    static constexpr bool IGNORE_QUALIFIERS = true;
    static constexpr bool IGNORE_STRUCT_TAGS = true;
    static constexpr std::uint8_t kReadOnly = 1;
    static constexpr std::uint8_t kVolatile = 2;

    ~Type() override = default;

    CG_Ctx* ctx() const override { return fCtx; }
    const char* getTopClassName() const override { return "CG::Type"; }
    std::size_t hashCode() const override { return fHash; }
    bool hashEquals(const CG_Obj* aOther) const override;

    int kind() const { return fKind; }
    // The scope the type was declared for (null: the context's).
    Scope* scope() const { return fDeclScope; }
    std::size_t hash() const { return fHash; }
    std::uint8_t qualifiers() const { return fQualifiers; }
    bool isReadOnly() const { return fQualifiers & kReadOnly; }
    bool isVolatile() const { return fQualifiers & kVolatile; }
    bool isNamed() const { return name() != nullptr; }
    // The same type without qualifiers and name (itself when it has neither).
    Type* unqualified() const;

    // Structural comparison with the six options (see TypeEqualsOptions); positional as callers pass
    // them, e.g. equals(t, DONT_IGNORE_ENUMS, IGNORE_SCOPES, IGNORE_NAMES).
    bool equals(const Type* aOther, bool aDontIgnoreEnums = false, bool aIgnoreScopes = false,
                bool aIgnoreNames = false, bool aIgnoreDims = false, bool aIgnoreQualifiers = false,
                bool aIgnoreStructTags = false) const;
    bool equals(const Type* aOther, const TypeEqualsOptions& aOptions) const;

    virtual std::string toString() const;
    // Bytes of a value of the type in memory; unknown when it is not known at compile time.
    virtual Size64 compileTimeSize() const { return Size64::unknown(); }
    virtual bool isSigned() const { return false; }
    bool isBooleanType() const;
    bool containsFloatingType() const;
    bool containsComplexType() const;
    bool isMultiWordType() const;

    static bool isa(const CG_Obj* aObj) { return aObj && aObj->id() == CG_TYPE; }
    static Type* cast(CG_Obj* aObj) { return isa(aObj) ? static_cast<Type*>(aObj) : nullptr; }
    static const Type* cast(const CG_Obj* aObj) {
        return isa(aObj) ? static_cast<const Type*>(aObj) : nullptr;
    }

  protected:
    friend class TypeFactory;
    Type(CG_Ctx* aCtx, int aKind, const char* aName = nullptr, Scope* aScope = nullptr,
         std::uint8_t aQual = 0)
        : Symbol(CG_TYPE, aName, aCtx), fCtx(aCtx), fDeclScope(aScope), fKind(static_cast<std::int8_t>(aKind)),
          fQualifiers(aQual) {}
    // The factory copies a probe into the type pool; a type is never copied otherwise.
    Type(const Type& aOther)
        : Symbol(CG_TYPE, aOther.name(), aOther.fCtx), fCtx(aOther.fCtx), fDeclScope(aOther.fDeclScope),
          fHash(aOther.fHash), fKind(aOther.fKind), fQualifiers(aOther.fQualifiers) {}
    Type& operator=(const Type&) = delete;

    // The class's own part of equality and of the uniqueness key.
    virtual bool equalsBody(const Type* aOther, const TypeEqualsOptions& aOptions) const;
    virtual std::size_t hashBody() const { return 0; }
    // This type with another name, declared scope and qualifiers, made unique through the factory.
    virtual Type* rebuild(TypeFactory& aFactory, const char* aName, Scope* aScope,
                          std::uint8_t aQual) const = 0;
    // Moves any component arrays the type points to into aPool (the probe's arrays are the caller's).
    virtual void persist(MemPool* /*aPool*/) {}
    void computeHash();
    static bool componentEquals(const Type* aA, const Type* aB, const TypeEqualsOptions& aOptions);

  private:
    friend struct CtxInternals;
    CG_Ctx* fCtx;
    Scope* fDeclScope;
    std::size_t fHash = 0;
    std::int8_t fKind; // six bits are used
    std::uint8_t fQualifiers;
    // The type's number in its context's table of types held by expressions (0: none yet); expressions
    // keep the number, half the size of a pointer.
    std::uint32_t fIndex = 0;
};

#define CG_TYPE_GROUP_CLASS(cls, base, group)                                                                \
    static bool isa(const CG_Obj* aObj) {                                                                    \
        return Type::isa(aObj) &&                                                                            \
               TypeKindDetail::kindIn(static_cast<const Type*>(aObj)->kind(), TypeKindDetail::group);        \
    }                                                                                                        \
    static cls* cast(CG_Obj* aObj) {                                                                         \
        return isa(aObj) ? static_cast<cls*>(aObj) : nullptr;                                                \
    }                                                                                                        \
    static const cls* cast(const CG_Obj* aObj) {                                                             \
        return isa(aObj) ? static_cast<const cls*>(aObj) : nullptr;                                          \
    }

#define CG_TYPE_LEAF_CLASS(cls, test)                                                                        \
    static bool isa(const CG_Obj* aObj) {                                                                    \
        if (!Type::isa(aObj))                                                                                \
            return false;                                                                                    \
        const int k = static_cast<const Type*>(aObj)->kind();                                                \
        return test;                                                                                         \
    }                                                                                                        \
    static cls* cast(CG_Obj* aObj) {                                                                         \
        return isa(aObj) ? static_cast<cls*>(aObj) : nullptr;                                                \
    }                                                                                                        \
    static const cls* cast(const CG_Obj* aObj) {                                                             \
        return isa(aObj) ? static_cast<const cls*>(aObj) : nullptr;                                          \
    }

// ---------------------------------------------------------------- groups

class ScalarType : public Type {
  public:
    CG_TYPE_GROUP_CLASS(ScalarType, Type, GScalar)
  protected:
    using Type::Type;
};

class QuasiNumericType : public ScalarType {
  public:
    CG_TYPE_GROUP_CLASS(QuasiNumericType, ScalarType, GQuasiNumeric)
    // The fixed-point layer's view of the type.
    virtual FXP::DataType fxpType() const = 0;
    FXP::DataValue min() const { return FXP::DataValue::min(fxpType()); }
    FXP::DataValue max() const { return FXP::DataValue::max(fxpType()); }
    double minToDouble() const { return min().toDouble(); }
    double maxToDouble() const { return max().toDouble(); }
    // Whether the bounds are exactly doubles.
    bool minIsDouble() const { return min().fitsInDouble() == FXP::Bool3::True; }
    bool maxIsDouble() const { return max().fitsInDouble() == FXP::Bool3::True; }
    // Whether aValue is exactly a value of this type.
    bool contains(const FXP::DataValue& aValue) const { return aValue.fitsIn(fxpType()); }
    bool isSigned() const override { return fxpType().isSigned(); }
    Size64 compileTimeSize() const override;

  protected:
    using ScalarType::ScalarType;
};

class NumericType : public QuasiNumericType {
  public:
    CG_TYPE_GROUP_CLASS(NumericType, QuasiNumericType, GNumeric)
    // aValue as a value of this type, rounded to nearest and saturated.
    FXP::DataValue fromDouble(double aValue) const;

  protected:
    using QuasiNumericType::QuasiNumericType;
};

class AddressType : public ScalarType {
  public:
    CG_TYPE_GROUP_CLASS(AddressType, ScalarType, GAddress)
    Type* base() const { return fBase; }
    Type* unqualifiedBase() const { return fBase ? fBase->unqualified() : nullptr; }
    Size64 compileTimeSize() const override { return 8; }

  protected:
    AddressType(CG_Ctx* aCtx, int aKind, Type* aBase, const char* aName, Scope* aScope, std::uint8_t aQual)
        : ScalarType(aCtx, aKind, aName, aScope, aQual), fBase(aBase) {}
    bool equalsBody(const Type* aOther, const TypeEqualsOptions& aOptions) const override;
    std::size_t hashBody() const override;

  private:
    Type* fBase;
};

// Who may reach a member of a class (fields of structs and unions are all public).
enum class Visibility : std::uint8_t { Public = 0, Protected = 1, Private = 2 };

struct AggregateTypeField {
    static constexpr int DEFAULT_BIT_WIDTH = -1;
    static constexpr int DEFAULT_ALIGNMENT = -1;
    const char* fName = nullptr; // interned
    Type* fType = nullptr;
    int fBitWidth = DEFAULT_BIT_WIDTH;
    int fAlignment = DEFAULT_ALIGNMENT;
    bool fPadding = false;
    Visibility fVisibility = Visibility::Public;

    const char* name() const { return fName; }
    Type* type() const { return fType; }
    // Only for fields of an aggregate still being built: a made type is shared and never changes.
    void setType(Type* aType) { fType = aType; }
};

class AggregateType : public Type {
  public:
    CG_TYPE_GROUP_CLASS(AggregateType, Type, GAggregate)
    int numFields() const { return fNumFields; }
    const AggregateTypeField& field(int aIndex) const { return fFields[aIndex]; }
    const char* fieldName(int aIndex) const { return fFields[aIndex].fName; }
    Type* fieldType(int aIndex) const { return fFields[aIndex].fType; }
    bool isFieldPadding(int aIndex) const { return fFields[aIndex].fPadding; }
    Visibility fieldVisibility(int aIndex) const { return fFields[aIndex].fVisibility; }
    // Index of the field of that name (any spelling of it), or -1.
    int fieldIndex(const char* aName) const;
    // The aggregate's tag ("struct tag" of C), or null.
    const char* tag() const { return fTag; }
    Size64 compileTimeSize() const override;
    std::string toString() const override;

  protected:
    AggregateType(CG_Ctx* aCtx, int aKind, const AggregateTypeField* aFields, int aNumFields,
                  const char* aTag, const char* aName, Scope* aScope, std::uint8_t aQual)
        : Type(aCtx, aKind, aName, aScope, aQual), fFields(aFields), fNumFields(aNumFields), fTag(aTag) {}
    bool equalsBody(const Type* aOther, const TypeEqualsOptions& aOptions) const override;
    std::size_t hashBody() const override;
    void persist(MemPool* aPool) override;
    const AggregateTypeField* fFields;
    int fNumFields;
    const char* fTag;
};

class MatrixType : public Type {
  public:
    CG_TYPE_GROUP_CLASS(MatrixType, Type, GMatrix)
    Type* base() const { return fBase; }
    int numDimensions() const { return fNumDims; }
    // Size of dimension aIndex (the upper bound of a dynamic one); unknown when not known.
    Size64 dimensionSize(int aIndex) const { return fDims[aIndex]; }
    // Product of the dimension sizes; unknown when one is.
    Size64 numElements() const;
    bool isColumnMajor() const { return fColMajor; }
    bool isKnownSize() const { return numElements().isKnown(); }
    bool isEmpty() const { return numElements() == Size64(0); }
    int firstIndex() const { return 0; }
    // Same number of dimensions and equal sizes.
    bool sameShape(const MatrixType* aOther) const;

  protected:
    MatrixType(CG_Ctx* aCtx, int aKind, Type* aBase, const Size64* aDims, int aNumDims, bool aColMajor,
               const char* aName, Scope* aScope, std::uint8_t aQual)
        : Type(aCtx, aKind, aName, aScope, aQual), fBase(aBase), fDims(aDims), fNumDims(aNumDims),
          fColMajor(aColMajor) {}
    bool equalsBody(const Type* aOther, const TypeEqualsOptions& aOptions) const override;
    std::size_t hashBody() const override;
    void persist(MemPool* aPool) override;
    Type* fBase;
    const Size64* fDims;
    int fNumDims;
    bool fColMajor;
};

// ---------------------------------------------------------------- quasi-numeric and numeric

class BoolType final : public QuasiNumericType {
  public:
    CG_TYPE_LEAF_CLASS(BoolType, k == TypeKind::Bool)
    FXP::DataType fxpType() const override { return FXP::DataType::booleanT(); }
    Size64 compileTimeSize() const override { return 1; }

  protected:
    friend class TypeFactory;
    BoolType(CG_Ctx* aCtx, const char* aName, Scope* aScope, std::uint8_t aQual)
        : QuasiNumericType(aCtx, TypeKind::Bool, aName, aScope, aQual) {}
    Type* rebuild(TypeFactory& aFactory, const char* aName, Scope* aScope, std::uint8_t aQual) const override;
};

class CharType final : public QuasiNumericType {
  public:
    CG_TYPE_LEAF_CLASS(CharType, k == TypeKind::Char)
    // A signed 8-bit character.
    FXP::DataType fxpType() const override { return FXP::DataType::signedT(8); }

  protected:
    friend class TypeFactory;
    CharType(CG_Ctx* aCtx, const char* aName, Scope* aScope, std::uint8_t aQual)
        : QuasiNumericType(aCtx, TypeKind::Char, aName, aScope, aQual) {}
    Type* rebuild(TypeFactory& aFactory, const char* aName, Scope* aScope, std::uint8_t aQual) const override;
};

class DoubleType final : public NumericType {
  public:
    CG_TYPE_LEAF_CLASS(DoubleType, k == TypeKind::Double)
    FXP::DataType fxpType() const override { return FXP::DataType::doubleT(); }

  protected:
    friend class TypeFactory;
    DoubleType(CG_Ctx* aCtx, const char* aName, Scope* aScope, std::uint8_t aQual)
        : NumericType(aCtx, TypeKind::Double, aName, aScope, aQual) {}
    Type* rebuild(TypeFactory& aFactory, const char* aName, Scope* aScope, std::uint8_t aQual) const override;
};

class SingleType final : public NumericType {
  public:
    CG_TYPE_LEAF_CLASS(SingleType, k == TypeKind::Single)
    FXP::DataType fxpType() const override { return FXP::DataType::singleT(); }

  protected:
    friend class TypeFactory;
    SingleType(CG_Ctx* aCtx, const char* aName, Scope* aScope, std::uint8_t aQual)
        : NumericType(aCtx, TypeKind::Single, aName, aScope, aQual) {}
    Type* rebuild(TypeFactory& aFactory, const char* aName, Scope* aScope, std::uint8_t aQual) const override;
};

// Signed integers have kind 12, unsigned ones kind 20; both are this class.
class IntegerType final : public NumericType {
  public:
    CG_TYPE_LEAF_CLASS(IntegerType, k == TypeKind::SignedInteger || k == TypeKind::UnsignedInteger)
    int numBits() const { return fNumBits; }
    bool isSigned() const override { return kind() == TypeKind::SignedInteger; }
    FXP::DataType fxpType() const override { return FXP::DataType::intT(isSigned(), fNumBits); }

  protected:
    friend class TypeFactory;
    IntegerType(CG_Ctx* aCtx, int aNumBits, bool aSigned, const char* aName, Scope* aScope,
                std::uint8_t aQual)
        : NumericType(aCtx, aSigned ? TypeKind::SignedInteger : TypeKind::UnsignedInteger, aName, aScope,
                      aQual),
          fNumBits(aNumBits) {}
    bool equalsBody(const Type* aOther, const TypeEqualsOptions& aOptions) const override;
    std::size_t hashBody() const override { return static_cast<std::size_t>(fNumBits); }
    Type* rebuild(TypeFactory& aFactory, const char* aName, Scope* aScope, std::uint8_t aQual) const override;

  private:
    int fNumBits;
};

// An integer of the template language; its values are those of a signed integer of numBits.
class JrkIntegerType final : public NumericType {
  public:
    CG_TYPE_LEAF_CLASS(JrkIntegerType, k == TypeKind::JrkInteger)
    int numBits() const { return fNumBits; }
    FXP::DataType fxpType() const override { return FXP::DataType::signedT(fNumBits); }

  protected:
    friend class TypeFactory;
    JrkIntegerType(CG_Ctx* aCtx, int aNumBits, const char* aName, Scope* aScope, std::uint8_t aQual)
        : NumericType(aCtx, TypeKind::JrkInteger, aName, aScope, aQual), fNumBits(aNumBits) {}
    bool equalsBody(const Type* aOther, const TypeEqualsOptions& aOptions) const override;
    std::size_t hashBody() const override { return static_cast<std::size_t>(fNumBits); }
    Type* rebuild(TypeFactory& aFactory, const char* aName, Scope* aScope, std::uint8_t aQual) const override;

  private:
    int fNumBits;
};

class FixptType final : public NumericType {
  public:
    CG_TYPE_LEAF_CLASS(FixptType, k == TypeKind::Fixpt)
    FXP::DataType fxpType() const override { return fDataType; }
    const FXP::DataType& dataType() const { return fDataType; }
    int numBits() const { return fDataType.wordLength(); }
    bool isSigned() const override { return fDataType.isSigned(); }
    double bias() const { return fDataType.bias(); }
    double slopeAdjustmentFactor() const { return fDataType.slopeAdjustmentFactor(); }
    int exponent() const { return fDataType.fixedExponent(); }
    bool isScaledDouble() const { return fDataType.isScaledDouble(); }
    bool hasTrivialScaling() const {
        return slopeAdjustmentFactor() == 1.0 && exponent() == 0 && bias() == 0.0;
    }
    // Trivial scaling: every value is an integer.
    bool isIntegral() const { return hasTrivialScaling() && !isScaledDouble(); }
    // An integer of a word length of C (8, 16, 32, 64).
    bool isStandardInteger() const {
        const int b = numBits();
        return isIntegral() && (b == 8 || b == 16 || b == 32 || b == 64);
    }
    // The conventional name: "sfix16_En3", "ufix8", "sfix32_S1.5_B2" ...
    std::string createStdName() const;
    fxpDataTypeProp getDtprop() const { return fDataType.toProp(); }

  protected:
    friend class TypeFactory;
    FixptType(CG_Ctx* aCtx, const FXP::DataType& aType, const char* aName, Scope* aScope, std::uint8_t aQual)
        : NumericType(aCtx, TypeKind::Fixpt, aName, aScope, aQual), fDataType(aType) {}
    bool equalsBody(const Type* aOther, const TypeEqualsOptions& aOptions) const override;
    std::size_t hashBody() const override;
    Type* rebuild(TypeFactory& aFactory, const char* aName, Scope* aScope, std::uint8_t aQual) const override;

  private:
    FXP::DataType fDataType;
};

// A numeric type still to be inferred; it reads as double meanwhile.
class InferredType final : public NumericType {
  public:
    CG_TYPE_LEAF_CLASS(InferredType, k == TypeKind::Inferred)
    FXP::DataType fxpType() const override { return FXP::DataType::doubleT(); }
    Size64 compileTimeSize() const override { return Size64::unknown(); }

  protected:
    friend class TypeFactory;
    InferredType(CG_Ctx* aCtx, const char* aName, Scope* aScope, std::uint8_t aQual)
        : NumericType(aCtx, TypeKind::Inferred, aName, aScope, aQual) {}
    Type* rebuild(TypeFactory& aFactory, const char* aName, Scope* aScope, std::uint8_t aQual) const override;
};

// ---------------------------------------------------------------- addresses and other scalars

class PointerType final : public AddressType {
  public:
    CG_TYPE_LEAF_CLASS(PointerType, k == TypeKind::Pointer)
    // A pointer to a host array (an opaque handle).
    bool isQyArray() const { return fQyArray; }
    static bool isanQyArrayType(const Type* aType) {
        const PointerType* p = cast(aType);
        return p && p->fQyArray;
    }
    std::string toString() const override;

  protected:
    friend class TypeFactory;
    PointerType(CG_Ctx* aCtx, Type* aBase, bool aQyArray, const char* aName, Scope* aScope,
                std::uint8_t aQual)
        : AddressType(aCtx, TypeKind::Pointer, aBase, aName, aScope, aQual), fQyArray(aQyArray) {}
    bool equalsBody(const Type* aOther, const TypeEqualsOptions& aOptions) const override;
    std::size_t hashBody() const override { return AddressType::hashBody() * 3 + fQyArray; }
    Type* rebuild(TypeFactory& aFactory, const char* aName, Scope* aScope, std::uint8_t aQual) const override;

  private:
    bool fQyArray;
};

class ReferenceType final : public AddressType {
  public:
    CG_TYPE_LEAF_CLASS(ReferenceType, k == TypeKind::Reference)

  protected:
    friend class TypeFactory;
    ReferenceType(CG_Ctx* aCtx, Type* aBase, const char* aName, Scope* aScope, std::uint8_t aQual)
        : AddressType(aCtx, TypeKind::Reference, aBase, aName, aScope, aQual) {}
    Type* rebuild(TypeFactory& aFactory, const char* aName, Scope* aScope, std::uint8_t aQual) const override;
};

class GpuType final : public ScalarType {
  public:
    CG_TYPE_LEAF_CLASS(GpuType, k == TypeKind::Gpu)

  protected:
    friend class TypeFactory;
    GpuType(CG_Ctx* aCtx, const char* aName, Scope* aScope, std::uint8_t aQual)
        : ScalarType(aCtx, TypeKind::Gpu, aName, aScope, aQual) {}
    bool equalsBody(const Type* aOther, const TypeEqualsOptions& aOptions) const override;
    Type* rebuild(TypeFactory& aFactory, const char* aName, Scope* aScope, std::uint8_t aQual) const override;
};

// ---------------------------------------------------------------- aggregates and matrices

class StructType final : public AggregateType {
  public:
    CG_TYPE_LEAF_CLASS(StructType, k == TypeKind::Struct)
    // The lowered form of a cell: exactly two fields, the first "_size".
    bool isLoweredCell() const;
    // A lowered multi-word integer (TypeFactory::lowerMultiWordIntegerType) remembers the integer it
    // stands for; the mark is part of the type, so a struct of the same fields made by hand is not one.
    bool isLoweredMultiWord() const { return fMultiWordBits > 0; }
    int loweredMultiWordBits() const { return fMultiWordBits; }
    bool loweredMultiWordSigned() const { return fMultiWordSigned; }

  protected:
    friend class TypeFactory;
    StructType(CG_Ctx* aCtx, int aKind, const AggregateTypeField* aFields, int aNumFields, const char* aTag,
               const char* aName, Scope* aScope, std::uint8_t aQual, int aMultiWordBits = 0,
               bool aMultiWordSigned = false)
        : AggregateType(aCtx, aKind, aFields, aNumFields, aTag, aName, aScope, aQual),
          fMultiWordBits(aMultiWordBits), fMultiWordSigned(aMultiWordSigned) {}
    bool equalsBody(const Type* aOther, const TypeEqualsOptions& aOptions) const override;
    std::size_t hashBody() const override;
    Type* rebuild(TypeFactory& aFactory, const char* aName, Scope* aScope, std::uint8_t aQual) const override;

  private:
    int fMultiWordBits;
    bool fMultiWordSigned;
};

class UnionType final : public AggregateType {
  public:
    CG_TYPE_LEAF_CLASS(UnionType, k == TypeKind::Union)
    Size64 compileTimeSize() const override;

  protected:
    friend class TypeFactory;
    using AggregateType::AggregateType;
    Type* rebuild(TypeFactory& aFactory, const char* aName, Scope* aScope, std::uint8_t aQual) const override;
};

class ClassType final : public AggregateType {
  public:
    CG_TYPE_LEAF_CLASS(ClassType, k == TypeKind::Class)

  protected:
    friend class TypeFactory;
    using AggregateType::AggregateType;
    Type* rebuild(TypeFactory& aFactory, const char* aName, Scope* aScope, std::uint8_t aQual) const override;
};

class StaticMatrixType final : public MatrixType {
  public:
    CG_TYPE_LEAF_CLASS(StaticMatrixType, k == TypeKind::StaticMatrix)
    // One entry per dimension, or null when every size is a plain number.
    const SymbolicSize* const* symbolicDimensions() const { return fSymDims; }
    const SymbolicSize* symbolicDimension(int aIndex) const { return fSymDims ? fSymDims[aIndex] : nullptr; }
    bool isVector() const;
    Size64 compileTimeSize() const override;
    std::string toString() const override;

  protected:
    friend class TypeFactory;
    StaticMatrixType(CG_Ctx* aCtx, Type* aBase, const Size64* aDims, const SymbolicSize* const* aSymDims,
                     int aNumDims, bool aColMajor, const char* aName, Scope* aScope, std::uint8_t aQual)
        : MatrixType(aCtx, TypeKind::StaticMatrix, aBase, aDims, aNumDims, aColMajor, aName, aScope, aQual),
          fSymDims(aSymDims) {}
    bool equalsBody(const Type* aOther, const TypeEqualsOptions& aOptions) const override;
    std::size_t hashBody() const override;
    void persist(MemPool* aPool) override;
    Type* rebuild(TypeFactory& aFactory, const char* aName, Scope* aScope, std::uint8_t aQual) const override;

  private:
    const SymbolicSize* const* fSymDims;
};

// Sizes are upper bounds (unknown when unbounded); a variable flag per dimension says which may vary.
class DynamicMatrixType final : public MatrixType {
  public:
    CG_TYPE_LEAF_CLASS(DynamicMatrixType, k == TypeKind::DynamicMatrix)
    Size64 upperBound(int aIndex) const { return fDims[aIndex]; }
    bool isVariableDimension(int aIndex) const { return fVariable[aIndex]; }
    bool isDynamicDimensions() const;
    // A bound that an analysis assumed (to treat the matrix as bounded), not one the program gave: no
    // analysis may take it as proven, and nothing checks it at run time.
    bool isAssumedBound(int aIndex) const { return fAssumed && fAssumed[aIndex]; }
    bool hasAssumedBounds() const;
    Size64 maxNumberOfElements() const { return numElements(); }
    std::string toString() const override;

  protected:
    friend class TypeFactory;
    DynamicMatrixType(CG_Ctx* aCtx, Type* aBase, const Size64* aBounds, const bool* aVariable, int aNumDims,
                      bool aColMajor, const char* aName, Scope* aScope, std::uint8_t aQual,
                      const bool* aAssumed = nullptr)
        : MatrixType(aCtx, TypeKind::DynamicMatrix, aBase, aBounds, aNumDims, aColMajor, aName, aScope,
                     aQual),
          fVariable(aVariable), fAssumed(aAssumed) {}
    bool equalsBody(const Type* aOther, const TypeEqualsOptions& aOptions) const override;
    std::size_t hashBody() const override;
    void persist(MemPool* aPool) override;
    Type* rebuild(TypeFactory& aFactory, const char* aName, Scope* aScope, std::uint8_t aQual) const override;

  private:
    const bool* fVariable;
    const bool* fAssumed; // null when no bound is assumed
};

// ---------------------------------------------------------------- the rest

class ComplexType final : public Type {
  public:
    CG_TYPE_LEAF_CLASS(ComplexType, k == TypeKind::Complex)
    Type* base() const { return fBase; }
    Size64 compileTimeSize() const override { return fBase->compileTimeSize() * Size64(2); }
    std::string toString() const override;

  protected:
    friend class TypeFactory;
    ComplexType(CG_Ctx* aCtx, Type* aBase, const char* aName, Scope* aScope, std::uint8_t aQual)
        : Type(aCtx, TypeKind::Complex, aName, aScope, aQual), fBase(aBase) {}
    bool equalsBody(const Type* aOther, const TypeEqualsOptions& aOptions) const override;
    std::size_t hashBody() const override;
    Type* rebuild(TypeFactory& aFactory, const char* aName, Scope* aScope, std::uint8_t aQual) const override;

  private:
    Type* fBase;
};

struct EnumElement {
    const char* fName; // interned
    std::int64_t fValue;
};

class EnumType final : public Type {
  public:
    CG_TYPE_LEAF_CLASS(EnumType, k == TypeKind::Enum)
    int numElements() const { return fNumElements; }
    const EnumElement& element(int aIndex) const { return fElements[aIndex]; }
    std::int64_t elementValue(int aIndex) const { return fElements[aIndex].fValue; }
    const char* elementName(int aIndex) const { return fElements[aIndex].fName; }
    // Ordinal of the element of that value, or -1.
    int elementIndexOfValue(std::int64_t aValue) const;
    std::int64_t minElementValue() const;
    std::int64_t maxElementValue() const;
    int defaultElement() const { return fDefault; }
    // The integer type that holds the values.
    IntegerType* getBaseType() const { return fBase; }
    // Whether the enumeration was declared with its storage type (a sized enumeration): lowering keeps
    // its values in that integer type for good.
    bool isSized() const { return fSized; }
    Size64 compileTimeSize() const override { return fBase ? fBase->compileTimeSize() : Size64::unknown(); }

  protected:
    friend class TypeFactory;
    EnumType(CG_Ctx* aCtx, const EnumElement* aElements, int aNum, int aDefault, IntegerType* aBase,
             bool aSized, const char* aName, Scope* aScope, std::uint8_t aQual)
        : Type(aCtx, TypeKind::Enum, aName, aScope, aQual), fElements(aElements), fNumElements(aNum),
          fDefault(aDefault), fBase(aBase), fSized(aSized) {}
    bool equalsBody(const Type* aOther, const TypeEqualsOptions& aOptions) const override;
    std::size_t hashBody() const override;
    void persist(MemPool* aPool) override;
    Type* rebuild(TypeFactory& aFactory, const char* aName, Scope* aScope, std::uint8_t aQual) const override;

  private:
    const EnumElement* fElements;
    int fNumElements;
    int fDefault;
    IntegerType* fBase;
    bool fSized;
};

// Inputs and outputs of a function, in order.
class FcnType final : public Type {
  public:
    CG_TYPE_LEAF_CLASS(FcnType, k == TypeKind::Fcn)
    using IsVariadicT = bool;
    int numInputs() const { return fNumInputs; }
    int numOutputs() const { return fNumOutputs; }
    Type* inputType(int aIndex) const { return fTypes[aIndex]; }
    Type* outputType(int aIndex) const { return fTypes[fNumInputs + aIndex]; }
    bool isVariadic() const { return fVariadic; }
    std::string toString() const override;

  protected:
    friend class TypeFactory;
    friend class MethodType;
    FcnType(CG_Ctx* aCtx, Type* const* aTypes, int aNumInputs, int aNumOutputs, bool aVariadic,
            const char* aName, Scope* aScope, std::uint8_t aQual)
        : Type(aCtx, TypeKind::Fcn, aName, aScope, aQual), fTypes(aTypes), fNumInputs(aNumInputs),
          fNumOutputs(aNumOutputs), fVariadic(aVariadic) {}
    bool equalsBody(const Type* aOther, const TypeEqualsOptions& aOptions) const override;
    std::size_t hashBody() const override;
    void persist(MemPool* aPool) override;
    Type* rebuild(TypeFactory& aFactory, const char* aName, Scope* aScope, std::uint8_t aQual) const override;

  private:
    Type* const* fTypes; // inputs, then outputs
    int fNumInputs;
    int fNumOutputs;
    bool fVariadic;
};

enum class MethodKind { Ordinary = 0, Static = 1, Constructor = 2, Destructor = 3, Virtual = 4 };

// A method of a class: the class and the signature (not a function type: it has a class of its own).
class MethodType final : public Type {
  public:
    CG_TYPE_LEAF_CLASS(MethodType, k == TypeKind::Method)
    ClassType* owningClass() const { return fClass; }
    FcnType* signature() const { return fSignature; }
    MethodKind methodKind() const { return fMethodKind; }
    int numInputs() const { return fSignature ? fSignature->numInputs() : 0; }
    int numOutputs() const { return fSignature ? fSignature->numOutputs() : 0; }
    Type* inputType(int aIndex) const { return fSignature->inputType(aIndex); }
    Type* outputType(int aIndex) const { return fSignature->outputType(aIndex); }

  protected:
    friend class TypeFactory;
    MethodType(CG_Ctx* aCtx, ClassType* aClass, FcnType* aSignature, MethodKind aKind, const char* aName,
               Scope* aScope, std::uint8_t aQual)
        : Type(aCtx, TypeKind::Method, aName, aScope, aQual), fClass(aClass), fSignature(aSignature),
          fMethodKind(aKind) {}
    bool equalsBody(const Type* aOther, const TypeEqualsOptions& aOptions) const override;
    std::size_t hashBody() const override;
    Type* rebuild(TypeFactory& aFactory, const char* aName, Scope* aScope, std::uint8_t aQual) const override;

  private:
    ClassType* fClass;
    FcnType* fSignature;
    MethodKind fMethodKind;
};

// A type the IR knows only by name ("jmp_buf", "FILE *", "size_t" ...). The name is its identity.
class UnknownType final : public Type {
  public:
    CG_TYPE_LEAF_CLASS(UnknownType, k == TypeKind::Unknown)
    bool isSizeT() const { return fIsSizeT; }
    bool isPtrDiffT() const { return fIsPtrDiffT; }
    Size64 compileTimeSize() const override {
        return fIsSizeT || fIsPtrDiffT ? Size64(8) : Size64::unknown();
    }
    std::string toString() const override;

  protected:
    friend class TypeFactory;
    UnknownType(CG_Ctx* aCtx, bool aSizeT, bool aPtrDiffT, const char* aName, Scope* aScope,
                std::uint8_t aQual)
        : Type(aCtx, TypeKind::Unknown, aName, aScope, aQual), fIsSizeT(aSizeT), fIsPtrDiffT(aPtrDiffT) {}
    bool equalsBody(const Type* aOther, const TypeEqualsOptions& aOptions) const override;
    std::size_t hashBody() const override { return fIsSizeT * 2u + fIsPtrDiffT; }
    Type* rebuild(TypeFactory& aFactory, const char* aName, Scope* aScope, std::uint8_t aQual) const override;

  private:
    bool fIsSizeT;
    bool fIsPtrDiffT;
};

#define CG_TYPE_SIMPLE_CLASS(cls, kindName)                                                                  \
    class cls final : public Type {                                                                          \
      public:                                                                                                \
        CG_TYPE_LEAF_CLASS(cls, k == TypeKind::kindName)                                                     \
      protected:                                                                                             \
        friend class TypeFactory;                                                                            \
        cls(CG_Ctx* aCtx, const char* aName, Scope* aScope, std::uint8_t aQual)                              \
            : Type(aCtx, TypeKind::kindName, aName, aScope, aQual) {}                                        \
        Type* rebuild(TypeFactory& aFactory, const char* aName, Scope* aScope,                               \
                      std::uint8_t aQual) const override;                                                    \
    };
CG_TYPE_SIMPLE_CLASS(StringType, String)
CG_TYPE_SIMPLE_CLASS(VoidType, Void)
CG_TYPE_SIMPLE_CLASS(UntypedType, Untyped)
CG_TYPE_SIMPLE_CLASS(ErrorType, Error)
#undef CG_TYPE_SIMPLE_CLASS

} // namespace CG

// C-style access.
// Name of a kind as the IR's shape texts spell it ("STRUCT", "REFERENCE" ...); null outside 1..26.
const char* cg_type_kind_shape_text(int aKind);
// Class name of a kind ("StructType"); null outside 1..26.
const char* cg_type_kind_class_name(int aKind);
// Byte offset of field aIndex of an aggregate in the natural layout of compileTimeSize (unions: 0);
// unknown when a field before it has no known size or the index is outside the fields.
CG::Size64 cg_type_struct_member_offset_i(const CG::Type* aType, int aIndex);
inline int cg_type_kind(const CG::Type* aType) {
    return aType ? aType->kind() : CG::TypeKind::Invalid;
}
