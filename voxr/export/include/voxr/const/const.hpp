#pragma once
// IR constants. A constant has a type and a value; its kind is its type's kind, fixed when it is
// made (a constant cannot change kind). Constants made by CG::ConstFactory are unique per context
// (equal type, value, name and scope give the same object) and live in the context's constant pool;
// they stand in no scope's symbol list (scope() is the scope they were made for). Functions are
// constants too (kind 9, see voxr/fcn/fcn.hpp); they live in their scope like other symbols.
//
// Class tree:
//   Const ← FcnOrMethodConst ← {Fcn ← {CoreFcn, CorePrototype, IntrinsicOrLibraryFcn ← {IntrinsicFcn,
//   LibraryFcn}},
//                               MethodConst}
//         ← MatrixConst ← StaticMatrixConst
//         ← ScalarConst ← {EnumConst, PointerConst ← QyArrayConst,
//                          QuasiNumericConst ← {BoolConst, CharConst,
//                                               NumericConst ← {Double, Fixpt, Integer, Single, JrkInteger}}}
//         ← {StringConst, StructConst, ComplexConst}

#include <atomic>
#include <cstdint>
#include <string>

#include "fxp/datavalue.hpp"
#include "voxr/base/ref.hpp"
#include "voxr/const/value.hpp"
#include "voxr/obj/symbol.hpp"
#include "voxr/type/type.hpp"

namespace CG {

class ConstFactory;
class Fcn;

// Constant kinds: a constant's kind is its type's kind, so these are type-kind codes.
namespace ConstKind {
enum : int {
#define CG_CONST_KIND(name, kind, cls) name = kind,
#include "voxr/const/constkind.def"
};
} // namespace ConstKind

// Kinds of function constants.
enum FcnKind : int {
    CoreFcnKind = 0,           // a function with a body in this IR
    HostPrototypeKind = 1,     // a prototype the host lowers
    ExternalPrototypeKind = 2, // a prototype of an external (C) function
    IntrinsicFcnKind = 3,
    LibraryFcnKind = 4,
};

class Const : public Symbol {
  public:
    // Attributes given when a constant is made: whether its name is the user's, and whether it is
    // private to its scope.
    struct Predicate {
        Predicate(bool aUserNamed = true, bool aPrivate = false)
            : fUserNamed(aUserNamed), fPrivate(aPrivate) {}
        bool fUserNamed;
        bool fPrivate;
    };
    static constexpr bool IGNORE_NAMES = true;
    static constexpr bool IGNORE_SCOPES = true;

    ~Const() override = default;

    CG_Ctx* ctx() const override { return fCtx; }
    const char* getTopClassName() const override { return "CG::Const"; }
    std::size_t hashCode() const override { return fHash; }
    bool hashEquals(const CG_Obj* aOther) const override;

    // The kind of the constant's type (fixed when made).
    int kind() const { return fKind; }
    Type* type() const { return fType; }
    // Takes another type of the same kind (a constant of the inferred type also the double type); a
    // type of another kind is reported and refused. The constant table finds a constant by its type:
    // take it out before (unhash) and put it back after (rehash).
    void setType(Type* aType);
    void unhash();
    void rehash();
    Scope* scope() const { return fDeclScope; }
    // Declares the constant for another scope. Its hash follows the scope: it must be out of the
    // context's constant table meanwhile.
    void setDeclScope(Scope* aScope) {
        fDeclScope = aScope;
        computeHash();
    }
    bool isNamed() const { return name() != nullptr; }
    bool isUserNamed() const { return fUserNamed; }
    MemPool* pool() const;

    // The constant's value as a value object in aPool; null for constants without a value form.
    virtual Ref<Value> value(MemPool* aPool) const;
    // Same type and value (and name and scope unless ignored).
    bool equals(const Const* aOther, bool aIgnoreNames = false, bool aIgnoreScopes = false) const;
    virtual std::string toString() const;

    static bool isa(const CG_Obj* aObj) { return aObj && aObj->id() == CG_CONST; }
    static Const* cast(CG_Obj* aObj) { return isa(aObj) ? static_cast<Const*>(aObj) : nullptr; }
    static const Const* cast(const CG_Obj* aObj) {
        return isa(aObj) ? static_cast<const Const*>(aObj) : nullptr;
    }

  protected:
    friend class ConstFactory;
    Const(CG_Ctx* aCtx, Type* aType, const char* aName, Scope* aScope, bool aUserNamed);
    // A probe is copied into the constant pool by the factory; constants are never copied otherwise.
    Const(const Const& aOther);
    Const& operator=(const Const&) = delete;

    // The class's own part of equality (the type is already the same object).
    virtual bool sameValue(const Const* aOther) const = 0;
    virtual std::size_t valueHash() const = 0;
    virtual void persist(MemPool* /*aPool*/) {}
    void computeHash();

  private:
    CG_Ctx* fCtx;
    Type* fType;
    Scope* fDeclScope;
    // The code folded to the 32 bits the constant table keeps of it (it folds a code so), which leaves
    // a derived class room for small fields before its first word.
    std::uint32_t fHash = 0;
    std::int8_t fKind;
    bool fUserNamed;
};

// The packed types (see FXP::DataType::pack) of the one-word values that constants hold, by a number
// of one byte: few types are in use, and a constant keeps the number instead of the word. Numbers are
// taken for good and never change, so a number read once stays valid on any thread.
extern std::atomic<std::uint64_t> gPackedValueTypes[256];
inline std::uint64_t packedValueType(std::uint8_t aNumber) {
    return gPackedValueTypes[aNumber].load(std::memory_order_relaxed);
}
// The number of aPacked, taken when it is new; false when every number is taken.
bool numberPackedValueType(std::uint64_t aPacked, std::uint8_t& aNumber);

#define CG_CONST_CLASS(cls, test)                                                                            \
    static bool isa(const CG_Obj* aObj) {                                                                    \
        if (!Const::isa(aObj))                                                                               \
            return false;                                                                                    \
        [[maybe_unused]] const Const* c = static_cast<const Const*>(aObj);                                   \
        [[maybe_unused]] const int k = c->kind();                                                            \
        return test;                                                                                         \
    }                                                                                                        \
    static cls* cast(CG_Obj* aObj) {                                                                         \
        return isa(aObj) ? static_cast<cls*>(aObj) : nullptr;                                                \
    }                                                                                                        \
    static const cls* cast(const CG_Obj* aObj) {                                                             \
        return isa(aObj) ? static_cast<const cls*>(aObj) : nullptr;                                          \
    }

// A constant of the inferred type holds a double value (it reads as double until its type is known).
inline constexpr bool constKindIsNumeric(int k) {
    return k == TypeKind::Double || k == TypeKind::Fixpt || k == TypeKind::SignedInteger ||
           k == TypeKind::UnsignedInteger || k == TypeKind::Single || k == TypeKind::JrkInteger ||
           k == TypeKind::Inferred;
}
inline constexpr bool constKindIsQuasiNumeric(int k) {
    return constKindIsNumeric(k) || k == TypeKind::Bool || k == TypeKind::Char;
}

// ---------------------------------------------------------------- scalars

class ScalarConst : public Const {
  public:
    CG_CONST_CLASS(ScalarConst, constKindIsQuasiNumeric(k) || k == TypeKind::Enum || k == TypeKind::Pointer)
  protected:
    using Const::Const;
};

// A constant of a quasi-numeric type: its value is exact, in the fixed-point layer's form. Most values
// are one word (see FXP::DataValue::isOneWord) of a type that packs into one word, and stay in the
// constant; another lives beside it in the context's constant pool.
class QuasiNumericConst : public ScalarConst {
  public:
    CG_CONST_CLASS(QuasiNumericConst, constKindIsQuasiNumeric(k))
    QuasiNumericType* quasiNumericType() const { return static_cast<QuasiNumericType*>(type()); }
    FXP::DataValue fxpValue() const {
        return fWide ? *fValue.fWide
                     : FXP::DataValue::fromOneWord(FXP::DataType::fromPacked(packedValueType(fValueType)), fValue.fWord);
    }
    FXP::DataType fxpType() const {
        return fWide ? fValue.fWide->dataType() : FXP::DataType::fromPacked(packedValueType(fValueType));
    }
    // A value of one word as fxpValue makes it again: its type's packed form and the word; false for
    // a wide value.
    bool oneWordValue(std::uint64_t& aPackedType, std::uint64_t& aWord) const {
        if (fWide)
            return false;
        aPackedType = packedValueType(fValueType);
        aWord = fValue.fWord;
        return true;
    }
    FXP::DataValue value() const { return fxpValue(); }
    Ref<Value> value(MemPool* aPool) const override;
    bool fitsInDouble() const { return fxpValue().fitsInDouble() == FXP::Bool3::True; }
    bool fitsInHostInt() const { return fxpValue().fitsInHostInt(); }
    bool fitsInHostUnsignedInt() const;
    int toHostInt() const { return fxpValue().toHostInt(); }
    double toDoubleDeprecated() const { return fxpValue().toDouble(); }
    bool isZero() const { return fxpValue().isZero(); }
    // Same number (NaN is equal to nothing).
    bool isEqual(const QuasiNumericConst* aOther) const { return aOther && fxpValue().isEqual(aOther->fxpValue()); }
    bool fitsIn(const QuasiNumericType* aType) const { return aType && fxpValue().fitsIn(aType->fxpType()); }
    std::string toString() const override;
    ~QuasiNumericConst() override;

  protected:
    QuasiNumericConst(CG_Ctx* aCtx, QuasiNumericType* aType, const FXP::DataValue& aValue, const char* aName,
                      Scope* aScope, bool aUserNamed);
    QuasiNumericConst(const QuasiNumericConst& aOther);
    // A value of one word, as keep stores it: its packed type's number and the word.
    QuasiNumericConst(CG_Ctx* aCtx, QuasiNumericType* aType, std::uint8_t aPackedTypeNumber, std::uint64_t aWord,
                      const char* aName, Scope* aScope, bool aUserNamed)
        : ScalarConst(aCtx, aType, aName, aScope, aUserNamed), fValueType(aPackedTypeNumber) {
        fValue.fWord = aWord;
    }
    bool sameValue(const Const* aOther) const override;
    std::size_t valueHash() const override;

  private:
    void keep(const FXP::DataValue& aValue);

    bool fWide = false;        // first: it takes the room Const leaves
    std::uint8_t fValueType;   // of a one-word value, its packed type's number (see packedValueType)
    union {
        std::uint64_t fWord;
        FXP::DataValue* fWide;
    } fValue;
};

class NumericConst : public QuasiNumericConst {
  public:
    CG_CONST_CLASS(NumericConst, constKindIsNumeric(k))

  protected:
    using QuasiNumericConst::QuasiNumericConst;
};

#define CG_QN_CONST(cls, base, typeCls, test)                                                                \
  public:                                                                                                    \
    CG_CONST_CLASS(cls, test)                                                                                \
    typeCls* type() const {                                                                                  \
        return static_cast<typeCls*>(Const::type());                                                         \
    }                                                                                                        \
                                                                                                             \
  protected:                                                                                                 \
    friend class ConstFactory;                                                                               \
    cls(CG_Ctx* aCtx, typeCls* aType, const FXP::DataValue& aValue, const char* aName, Scope* aScope,        \
        bool aUserNamed)                                                                                     \
        : base(aCtx, aType, aValue, aName, aScope, aUserNamed) {}

class BoolConst final : public QuasiNumericConst {
    CG_QN_CONST(BoolConst, QuasiNumericConst, BoolType, k == TypeKind::Bool)
  public:
    bool isTrue() const { return !fxpValue().isZero(); }
    bool isFalse() const { return fxpValue().isZero(); }
};

class CharConst final : public QuasiNumericConst {
    CG_QN_CONST(CharConst, QuasiNumericConst, CharType, k == TypeKind::Char)
  public:
    signed char toChar() const { return static_cast<signed char>(fxpValue().toInt64()); }
};

// Also the class of a constant of the inferred type (which DoubleConst::isa tests false until the
// constant takes the double type).
class DoubleConst final : public NumericConst {
    CG_QN_CONST(DoubleConst, NumericConst, DoubleType, k == TypeKind::Double)
    DoubleConst(CG_Ctx* aCtx, InferredType* aType, const FXP::DataValue& aValue, const char* aName, Scope* aScope,
                bool aUserNamed)
        : NumericConst(aCtx, aType, aValue, aName, aScope, aUserNamed) {}

  public:
    double toDouble() const { return fxpValue().toDouble(); }
};

class SingleConst final : public NumericConst {
    CG_QN_CONST(SingleConst, NumericConst, SingleType, k == TypeKind::Single)
  public:
    float toFloat() const { return static_cast<float>(fxpValue().toDouble()); }
};

class IntegerConst final : public NumericConst {
    CG_QN_CONST(IntegerConst, NumericConst, IntegerType,
                k == TypeKind::SignedInteger || k == TypeKind::UnsignedInteger)
  public:
    // The value with its signed and unsigned 64-bit readings.
    IntegerValue value() const { return IntegerValue(type(), fxpValue()); }
    Ref<Value> value(MemPool* aPool) const override { return QuasiNumericConst::value(aPool); }
    std::int64_t toInt() const { return value().toSignedInt64(); }

  protected:
    // An unnamed integer of one word (see ConstFactory::newIntegerConst).
    IntegerConst(CG_Ctx* aCtx, IntegerType* aType, std::uint8_t aPackedTypeNumber, std::uint64_t aWord)
        : NumericConst(aCtx, aType, aPackedTypeNumber, aWord, nullptr, nullptr, false) {}
};

class FixptConst final : public NumericConst {
    CG_QN_CONST(FixptConst, NumericConst, FixptType, k == TypeKind::Fixpt)
};

class JrkIntegerConst final : public NumericConst {
    CG_QN_CONST(JrkIntegerConst, NumericConst, JrkIntegerType, k == TypeKind::JrkInteger)
  public:
    std::int64_t toInt() const { return fxpValue().toInt64(); }
};
#undef CG_QN_CONST

class EnumConst final : public ScalarConst {
  public:
    CG_CONST_CLASS(EnumConst, k == TypeKind::Enum)
    EnumType* type() const { return static_cast<EnumType*>(Const::type()); }
    int ordinal() const { return fOrdinal; }
    std::int64_t elementValue() const { return type()->elementValue(fOrdinal); }
    const char* elementName() const { return type()->elementName(fOrdinal); }
    Ref<Value> value(MemPool* aPool) const override;
    std::string toString() const override;

  protected:
    friend class ConstFactory;
    EnumConst(CG_Ctx* aCtx, EnumType* aType, int aOrdinal, const char* aName, Scope* aScope, bool aUserNamed)
        : ScalarConst(aCtx, aType, aName, aScope, aUserNamed), fOrdinal(aOrdinal) {}
    bool sameValue(const Const* aOther) const override {
        return static_cast<const EnumConst*>(aOther)->fOrdinal == fOrdinal;
    }
    std::size_t valueHash() const override { return static_cast<std::size_t>(fOrdinal); }

  private:
    int fOrdinal;
};

// A pointer constant: an address, 0 for the null pointer.
class PointerConst : public ScalarConst {
  public:
    CG_CONST_CLASS(PointerConst, k == TypeKind::Pointer)
    PointerType* type() const { return static_cast<PointerType*>(Const::type()); }
    bool isNull() const { return fAddress == 0; }
    std::uint64_t address() const { return fAddress; }
    Ref<Value> value(MemPool* aPool) const override;
    std::string toString() const override;

  protected:
    friend class ConstFactory;
    PointerConst(CG_Ctx* aCtx, PointerType* aType, std::uint64_t aAddress, const char* aName, Scope* aScope,
                 bool aUserNamed)
        : ScalarConst(aCtx, aType, aName, aScope, aUserNamed), fAddress(aAddress) {}
    bool sameValue(const Const* aOther) const override {
        return static_cast<const PointerConst*>(aOther)->fAddress == fAddress;
    }
    std::size_t valueHash() const override { return static_cast<std::size_t>(fAddress); }

  private:
    std::uint64_t fAddress;
};

// A host-array handle: a pointer constant of the host-array pointer type.
class QyArrayConst final : public PointerConst {
  public:
    CG_CONST_CLASS(QyArrayConst, k == TypeKind::Pointer && PointerType::isanQyArrayType(c->type()))
    void* toQyArray() const { return reinterpret_cast<void*>(address()); }

  protected:
    friend class ConstFactory;
    using PointerConst::PointerConst;
};

// ---------------------------------------------------------------- the rest

class ComplexConst final : public Const {
  public:
    CG_CONST_CLASS(ComplexConst, k == TypeKind::Complex)
    ComplexType* type() const { return static_cast<ComplexType*>(Const::type()); }
    const FXP::DataValue& realFxpValue() const { return fReal; }
    const FXP::DataValue& imagFxpValue() const { return fImag; }
    Ref<Value> value(MemPool* aPool) const override;
    std::string toString() const override;

  protected:
    friend class ConstFactory;
    ComplexConst(CG_Ctx* aCtx, ComplexType* aType, const FXP::DataValue& aReal, const FXP::DataValue& aImag,
                 const char* aName, Scope* aScope, bool aUserNamed)
        : Const(aCtx, aType, aName, aScope, aUserNamed), fReal(aReal), fImag(aImag) {}
    bool sameValue(const Const* aOther) const override;
    std::size_t valueHash() const override;

  private:
    FXP::DataValue fReal;
    FXP::DataValue fImag;
};

class StringConst final : public Const {
  public:
    CG_CONST_CLASS(StringConst, k == TypeKind::String)
    const char* text() const { return fText; }
    Ref<Value> value(MemPool* aPool) const override;
    std::string toString() const override { return std::string("\"") + (fText ? fText : "") + "\""; }

  protected:
    friend class ConstFactory;
    StringConst(CG_Ctx* aCtx, StringType* aType, const char* aText, const char* aName, Scope* aScope,
                bool aUserNamed)
        : Const(aCtx, aType, aName, aScope, aUserNamed), fText(aText) {}
    bool sameValue(const Const* aOther) const override {
        return static_cast<const StringConst*>(aOther)->fText == fText;
    }
    std::size_t valueHash() const override;

  private:
    const char* fText; // interned
};

// Constants made of element constants (matrices in storage order, structures field by field).
class CompositeConstBase {
  public:
    int numParts() const { return fNumParts; }
    Const* part(int aIndex) const { return fParts[aIndex]; }

  protected:
    CompositeConstBase(Const* const* aParts, int aNum) : fParts(aParts), fNumParts(aNum) {}
    bool sameParts(const CompositeConstBase& aOther) const;
    std::size_t partsHash() const;
    void persistParts(MemPool* aPool);
    Const* const* fParts;
    int fNumParts;
};

class MatrixConst : public Const, public CompositeConstBase {
  public:
    CG_CONST_CLASS(MatrixConst, k == TypeKind::StaticMatrix)
    int numElements() const { return numParts(); }
    Const* element(int aIndex) const { return part(aIndex); }

  protected:
    MatrixConst(CG_Ctx* aCtx, MatrixType* aType, Const* const* aElements, int aNum, const char* aName,
                Scope* aScope, bool aUserNamed)
        : Const(aCtx, aType, aName, aScope, aUserNamed), CompositeConstBase(aElements, aNum) {}
    bool sameValue(const Const* aOther) const override {
        return sameParts(*static_cast<const MatrixConst*>(aOther));
    }
    std::size_t valueHash() const override { return partsHash(); }
    void persist(MemPool* aPool) override { persistParts(aPool); }
};

class StaticMatrixConst final : public MatrixConst {
  public:
    CG_CONST_CLASS(StaticMatrixConst, k == TypeKind::StaticMatrix)
    StaticMatrixType* type() const { return static_cast<StaticMatrixType*>(Const::type()); }
    // Element aIndex as a double (quasi-numeric elements); NaN otherwise.
    double elementDoubleValue(int aIndex) const;
    Ref<Value> value(MemPool* aPool) const override;
    std::string toString() const override;

  protected:
    friend class ConstFactory;
    using MatrixConst::MatrixConst;
};

class StructConst final : public Const, public CompositeConstBase {
  public:
    CG_CONST_CLASS(StructConst, k == TypeKind::Struct)
    StructType* type() const { return static_cast<StructType*>(Const::type()); }
    int numFields() const { return numParts(); }
    Const* field(int aIndex) const { return part(aIndex); }
    Ref<Value> value(MemPool* aPool) const override;
    std::string toString() const override;

  protected:
    friend class ConstFactory;
    StructConst(CG_Ctx* aCtx, StructType* aType, Const* const* aFields, int aNum, const char* aName,
                Scope* aScope, bool aUserNamed)
        : Const(aCtx, aType, aName, aScope, aUserNamed), CompositeConstBase(aFields, aNum) {}
    bool sameValue(const Const* aOther) const override {
        return sameParts(*static_cast<const StructConst*>(aOther));
    }
    std::size_t valueHash() const override { return partsHash(); }
    void persist(MemPool* aPool) override { persistParts(aPool); }
};

// ---------------------------------------------------------------- functions and methods

// Function and method constants: they have identity, never a value, and are never shared.
class FcnOrMethodConst : public Const {
  public:
    CG_CONST_CLASS(FcnOrMethodConst, k == TypeKind::Fcn || k == TypeKind::Method)

  protected:
    using Const::Const;
    bool sameValue(const Const* aOther) const override { return aOther == this; }
    std::size_t valueHash() const override { return reinterpret_cast<std::size_t>(this); }
};

// A method of a class: its class's name, its own name and whether it is static.
class MethodConst final : public FcnOrMethodConst {
  public:
    CG_CONST_CLASS(MethodConst, k == TypeKind::Method)
    MethodType* type() const { return static_cast<MethodType*>(Const::type()); }
    bool isStatic() const { return fStatic; }
    const char* owningClassName() const;
    const char* methodName() const { return name(); }
    // The scope of the method's parameters, "this" first (null until one is given).
    Scope* ioScope() const { return fIoScope; }
    void setIoScope(Scope* aScope) { fIoScope = aScope; }

  protected:
    friend class ConstFactory;
    MethodConst(CG_Ctx* aCtx, MethodType* aType, bool aStatic, const char* aName, Scope* aScope)
        : FcnOrMethodConst(aCtx, aType, aName, aScope, true), fStatic(aStatic) {}

  private:
    bool fStatic;
    Scope* fIoScope = nullptr;
};

#undef CG_CONST_CLASS

} // namespace CG

// C-style access.
// The class a constant kind selects ("IntegerConst", "Fcn" ...); null for kinds without one.
const char* cg_const_kind_class_name(int aKind);
bool cg_const_is_function(const CG_Obj* aObj);
// The constant out of / back into its context's constant table (around a change of its type).
inline void cg_const_unhash(CG::Const* aConst) {
    aConst->unhash();
}
inline void cg_const_rehash(CG::Const* aConst) {
    aConst->rehash();
}
CG::Const* cg_const(CG_Obj* aObj);
const char* cg_const_name(const CG::Const* aConst);
// -1, 0, 1 by value for quasi-numeric constants (a NaN is greater than every number); 2 when the
// constants cannot be compared.
int cg_const_compare_values(const CG::Const* aA, const CG::Const* aB);
