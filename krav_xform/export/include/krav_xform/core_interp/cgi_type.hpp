#pragma once
// Interpreter types: what the machine knows of a value's type — its kind, the bytes a value occupies in
// machine memory, how a scalar is read from those bytes, its range and its host-array class. Every IR
// type that reaches the interpreter is mapped once to one of these (by the importer), and the object
// is shared by instructions, functions and values. Types are placed in a pool and live with it.

#include <cstddef>
#include <cstdint>

#include "fxp/datatype.hpp"
#include "fxp/datavalue.hpp"
#include "fxp/mathmode.hpp"
#include "qy/qyarray.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/base/size64.hpp"
#include "voxr/util_prim/array/growablearray.hpp"

struct CG_Ctx;
namespace CG {
class Type;
class Const;
} // namespace CG

namespace CGI {

// The kinds, with their codes and the tokens of the text forms: CGI_TYPE_KIND(enumerator, code, token,
// class).
#define CGI_TYPE_KINDS(X)                                                                                    \
    X(UNKNOWN, 0, "?", UnknownType)                                                                          \
    X(VOID, 1, "v", VoidType)                                                                                \
    X(BOOL, 2, "b", BoolType)                                                                                \
    X(CHAR, 3, "char", CharType)                                                                             \
    X(INT, 4, "i", IntType)                                                                                  \
    X(FIXPT, 5, "fixpt", FixptType)                                                                          \
    X(SINGLE, 6, "s", SingleType)                                                                            \
    X(DOUBLE, 7, "d", DoubleType)                                                                            \
    X(COMPLEX, 8, "c", ComplexType)                                                                          \
    X(MATRIX, 9, "m", MatrixType)                                                                            \
    X(POINTER, 10, "p", PointerType)                                                                         \
    X(QYARRAY, 11, "qy", QyArrayType)                                                                        \
    X(FCN, 12, "fcn", FcnType)                                                                               \
    X(STRUCT, 13, "struct", StructType)                                                                      \
    X(STRING, 14, "string", StringType)                                                                      \
    X(ENUM, 15, "enum", EnumType)                                                                            \
    X(CELL, 16, "cell", CellType)

class Type {
  public:
    enum Kind : std::uint8_t {
#define CGI_KIND_ENUM(e, code, token, cls) e = code,
        CGI_TYPE_KINDS(CGI_KIND_ENUM)
#undef CGI_KIND_ENUM
    };
    // The token of a kind ("d", "struct" ...); null for a code that is not a kind.
    static const char* kindToken(int aKind);

    virtual bool needsConversion() const = 0;
    // The host class of a value of the type; *aNumWords receives the host words per element.
    virtual int qyClass(int* aNumWords) const;
    virtual qyArray_tag* createQyArray(int aNumDims, std::size_t* aDims, int aNumWords, int aClass,
                                       bool aComplex) const;
    virtual qyArray_tag* createQyArray() const;
    virtual ~Type() = default;

    Kind kind() const {
        return fKind;
    }
    std::uint64_t size() const {
        return fSize;
    }
    static bool equals(const Type* aA, const Type* aB);

    bool isAtomic() const {
        return (fKind >= BOOL && fKind <= DOUBLE) || fKind == ENUM;
    }
    bool isIntegral() const {
        return fKind >= BOOL && fKind <= FIXPT;
    }
    bool isInt() const {
        return fKind == INT;
    }
    bool isFixpt() const {
        return fKind == FIXPT;
    }
    bool isMatrix() const {
        return fKind == MATRIX;
    }
    bool isStruct() const {
        return fKind == STRUCT;
    }
    bool isCell() const {
        return fKind == CELL;
    }
    bool isQyArray() const {
        return fKind == QYARRAY;
    }
    bool isComplex() const {
        return fKind == COMPLEX;
    }
    bool isPointer() const {
        return fKind == POINTER;
    }
    bool isComplexOrComplexMatrix() const;

  protected:
    Type(Kind aKind, std::uint64_t aSize) : fKind(aKind), fSize(aSize) {}
    Type(const Type&) = delete;
    Type& operator=(const Type&) = delete;

    Kind fKind;
    std::uint64_t fSize;
};

class UnknownType final : public Type {
  public:
    UnknownType() : Type(UNKNOWN, 0) {}
    bool needsConversion() const override { return true; }
};

class VoidType final : public Type {
  public:
    VoidType() : Type(VOID, 0) {}
    bool needsConversion() const override { return false; }
};

class FcnType final : public Type {
  public:
    FcnType() : Type(FCN, 0) {}
    bool needsConversion() const override { return true; }
};

// A scalar read through the fixed-point library: its bytes are the library's compact form.
class AtomicType : public Type {
  public:
    virtual FXP::DataType fxpType() const = 0;
    virtual double minValue() const = 0;
    virtual double maxValue() const = 0;
    virtual bool isRepresentable(double aValue) const = 0;
    virtual FXP::DataValue load(const void* aSrc) const = 0;

  protected:
    using Type::Type;
    // The library's fit test of a double (made a double value, round to nearest, saturate).
    bool fitsFxpType(double aValue) const;
    FXP::DataValue loadCompact(const void* aSrc, const char* aNullText) const;
};

class BoolType final : public AtomicType {
  public:
    BoolType();
    bool needsConversion() const override { return false; }
    FXP::DataType fxpType() const override { return FXP::DataType::booleanT(); }
    double minValue() const override { return 0.0; }
    double maxValue() const override { return 1.0; }
    bool isRepresentable(double aValue) const override { return aValue == 0.0 || aValue == 1.0; }
    FXP::DataValue load(const void* aSrc) const override {
        return loadCompact(aSrc, "BoolType tried to load NULL");
    }
};

class CharType final : public AtomicType {
  public:
    CharType();
    bool needsConversion() const override { return false; }
    FXP::DataType fxpType() const override;
    double minValue() const override;
    double maxValue() const override;
    bool isRepresentable(double aValue) const override { return fitsFxpType(aValue); }
    FXP::DataValue load(const void* aSrc) const override {
        return loadCompact(aSrc, "CharType tried to load NULL");
    }
};

class IntType final : public AtomicType {
  public:
    IntType(int aNumBits, bool aIsSigned);
    bool needsConversion() const override { return false; }
    int qyClass(int* aNumWords) const override;
    FXP::DataType fxpType() const override { return FXP::DataType::intT(fIsSigned, fNumBits); }
    double minValue() const override;
    double maxValue() const override;
    bool isRepresentable(double aValue) const override { return fitsFxpType(aValue); }
    FXP::DataValue load(const void* aSrc) const override {
        return loadCompact(aSrc, "IntType tried to load NULL");
    }
    int numBits() const { return fNumBits; }
    bool isSigned() const { return fIsSigned; }
    static bool supportedWordLength(int aBits) { return aBits <= 128; }

  private:
    std::int32_t fNumBits;
    bool fIsSigned;
};

class FixptType final : public AtomicType {
  public:
    FixptType(bool aIsSigned, int aWordLength, double aSlope, double aBias, int aFixedExponent,
              bool aIsScaledDouble);
    bool needsConversion() const override { return true; }
    FXP::DataType fxpType() const override { return fDataType; }
    double minValue() const override;
    double maxValue() const override;
    bool isRepresentable(double aValue) const override { return fitsFxpType(aValue); }
    FXP::DataValue load(const void* aSrc) const override {
        return loadCompact(aSrc, "FixptType tried to load NULL");
    }
    bool isSigned() const { return fDataType.isSigned(); }
    int wordLength() const { return fDataType.wordLength(); }
    double slope() const { return fDataType.slopeAdjustmentFactor(); }
    int fixedExponent() const { return fDataType.fixedExponent(); }
    double bias() const { return fDataType.bias(); }
    bool isScaledDouble() const { return fDataType.isScaledDouble(); }
    // aValue cast to this type under aMode, as a double; Meltdown when the result is no double.
    double toDouble(double aValue, FXP::MathMode aMode) const;

  private:
    FXP::DataType fDataType;
};

class SingleType final : public AtomicType {
  public:
    SingleType();
    bool needsConversion() const override { return false; }
    FXP::DataType fxpType() const override { return FXP::DataType::singleT(); }
    double minValue() const override;
    double maxValue() const override;
    bool isRepresentable(double) const override { return true; }
    FXP::DataValue load(const void* aSrc) const override {
        return loadCompact(aSrc, "SingleType tried to load NULL");
    }
};

class DoubleType final : public AtomicType {
  public:
    DoubleType();
    bool needsConversion() const override { return false; }
    FXP::DataType fxpType() const override { return FXP::DataType::doubleT(); }
    double minValue() const override;
    double maxValue() const override;
    bool isRepresentable(double) const override { return true; }
    FXP::DataValue load(const void* aSrc) const override {
        return loadCompact(aSrc, "DoubleType tried to load NULL");
    }
};

// Values are element ordinals held as signed 32-bit integers.
class EnumType final : public AtomicType {
  public:
    explicit EnumType(CG::Type* aIrEnum);
    bool needsConversion() const override { return false; }
    FXP::DataType fxpType() const override { return FXP::DataType::signedT(32); }
    double minValue() const override;
    double maxValue() const override;
    bool isRepresentable(double aValue) const override { return fitsFxpType(aValue); }
    FXP::DataValue load(const void* aSrc) const override {
        return loadCompact(aSrc, "EnumType tried to load NULL");
    }
    CG::Type* enumType() const { return fEnumType; }
    // The value of the element a cell of this type names (cells hold the element's ordinal); false
    // when aOrdinal names no element.
    bool elementValue(const FXP::DataValue& aOrdinal, std::int64_t& aValue) const;

  private:
    CG::Type* fEnumType;
};

class ComplexType final : public Type {
  public:
    explicit ComplexType(Type* aBase);
    bool needsConversion() const override { return fBaseType->needsConversion(); }
    int qyClass(int* aNumWords) const override { return fBaseType->qyClass(aNumWords); }
    Type* baseType() const { return fBaseType; }

  private:
    Type* fBaseType;
};

class PointerType final : public Type {
  public:
    explicit PointerType(Type* aPointee) : Type(POINTER, 8), fBaseType(aPointee) {}
    bool needsConversion() const override { return fBaseType->needsConversion(); }
    Type* baseType() const { return fBaseType; }
    // Pointer words in machine memory.
    static void storeWord(void* aDst, const void* aWord);
    static void* loadWord(const void* aSrc);

  private:
    Type* fBaseType;
};

class QyArrayType final : public Type {
  public:
    QyArrayType() : Type(QYARRAY, 8) {}
    bool needsConversion() const override { return false; }
    virtual bool accepts(qyArray_tag*) const { return true; }
    qyArray_tag* load(const void* aSrc) const;
};

class StringType final : public Type {
  public:
    StringType() : Type(STRING, 8) {}
    bool needsConversion() const override { return false; }
    virtual void store(void* aDst, const char* aStr) const;
    virtual const char* load(const void* aSrc) const;
};

class MatrixType final : public Type {
  public:
    MatrixType(MemPool* aPool, Type* aBase, bool aColumnMajor, int aNumDims, const std::size_t* aDims);
    ~MatrixType() override;
    bool needsConversion() const override { return fBaseType->needsConversion(); }
    int qyClass(int* aNumWords) const override { return fBaseType->qyClass(aNumWords); }
    qyArray_tag* createQyArray(int aNumDims, std::size_t* aDims, int aNumWords, int aClass,
                               bool aComplex) const override;
    qyArray_tag* createQyArray() const override;

    Type* baseType() const { return fBaseType; }
    int numDims() const { return fNumDims; }
    std::uint64_t dim(int aIndex) const;
    const std::uint64_t* dims() const { return fDims; }
    std::uint64_t numElements() const { return fNumElements; }
    bool isColumnMajor() const { return fColumnMajor; }
    bool isVector() const;
    std::uint64_t linearIndex(const std::size_t* aSubscripts) const;

  private:
    MemPool* fPool;
    Type* fBaseType;
    bool fColumnMajor;
    std::int32_t fNumDims;
    std::uint64_t* fDims;
    std::uint64_t fNumElements;
};

class StructType : public Type {
  public:
    struct Field {
        const char* fName; // the IR's interned name
        Type* fType;
    };
    StructType(CG::Type* aIrStruct, MemPool* aPool, unsigned aFieldCapacity);
    bool needsConversion() const override { return false; }
    int qyClass(int* aNumWords) const override;

    // Queries of the field list lock the type.
    int numFields() const;
    const char* fieldName(int aIndex) const;
    Type* fieldType(int aIndex) const;
    Type* fieldType(const char* aName) const;
    int fieldIndex(const char* aName) const;
    std::uint64_t fieldOffset(int aFieldIndex) const;
    void addField(const char* aName, Type* aType);
    CG::Type* irType() const { return fType; }
    bool isLocked() const { return fLocked; }
    // No field may be added once a value of the type exists.
    void lock() const { fLocked = true; }

  protected:
    StructType(Kind aKind, CG::Type* aIrStruct, MemPool* aPool, unsigned aFieldCapacity);
    int fieldCount() const { return fFields.size(); }
    const Field& field(int aIndex) const { return fFields[aIndex]; }

  private:
    void recomputeSize();

    MemPool* fPool;
    mutable bool fLocked = false;
    CG::GrowableArray<Field> fFields;
    CG::Type* fType;

    friend bool Type::equals(const Type*, const Type*);
};

// Cell i is field i of the IR struct type; the extents say how the cells are arranged.
class CellType final : public StructType {
  public:
    CellType(CG::Type* aIrStruct, const CG::GrowableArray<CG::Size64>& aDims, MemPool* aPool);
    int numCells() const { return fieldCount(); }
    std::uint64_t cellOffset(int aCellIndex) const;
    Type* cellType(int aCellIndex) const;
    std::uint64_t cellIndex(const std::size_t* aSubscripts, int aNumSubscripts) const;
    const CG::GrowableArray<CG::Size64>& cellDims() const { return fCellDims; }

  private:
    CG::GrowableArray<CG::Size64> fCellDims;

    friend bool Type::equals(const Type*, const Type*);
};

// The integer type the machine hands a fixed-point value out as.
FXP::DataType fixptContainerType(const AtomicType* aType);
// An IR struct that stands for a cell array: two members, the first named "_size".
bool isCellStruct(const CG::Type* aIrType);
// Types of host arrays: the scalar of the array's class (null for classes without one), and the shape.
Type* scalarTypeFromQyArray(MemPool* aPool, const qyArray_tag* aArray);
Type* typeFromQyArray(MemPool* aPool, const qyArray_tag* aArray);

} // namespace CGI
