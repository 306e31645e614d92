#pragma once
// Interpreter values. A value is typed by a CGI::Type and keeps its bytes exactly as machine memory
// holds them: scalars in the fixed-point library's compact form, aggregates as byte blocks laid out by
// their type. Storing to and loading from machine memory are byte copies. Values are placed in pools
// and never freed one by one; failures throw CGI::Meltdown.

#include <cstddef>
#include <cstdint>

#include "fxp/datatype.hpp"
#include "fxp/datavalue.hpp"
#include "krav_xform/core_interp/cgi_object.hpp"
#include "krav_xform/core_interp/cgi_type.hpp"
#include "qy/qyarray.hpp"

struct CG_Ctx;
namespace CG {
class Const;
}

namespace CGI {

class QyArrayPool;

class Const : public Object {
  public:
    ~Const() override = default;
    virtual Type* type() const = 0;
    virtual void store(void* aDst) const = 0;
    virtual void load(const void* aSrc) = 0;
    virtual void copy(Const* aDst) const = 0;
    // A new host array holding the value; owned by aPool when given, else by the caller.
    virtual qyArray_tag* to_qy(QyArrayPool* aPool) const = 0;
    virtual bool from_qy(qyArray_tag* aArray) = 0;
    virtual bool is_atomic() const { return false; }

    std::uint64_t size() const { return type()->size(); }
    bool is_complex() const;
    bool is_matrix() const { return type()->kind() == Type::MATRIX; }
    bool is_qy_array() const { return type()->kind() == Type::QYARRAY; }
    // The type is a matrix of one dimension, or of two whose first is 1.
    bool is_char_row() const;

    static bool equal(const Const* aLeft, const Const* aRight);
    static void recycle(MemPool* aPool, Const* aValue);

    // A value of aType over machine bytes (matrices and structs share them when *aShare is set).
    static Const* from_bytes(MemPool* aPool, Type* aType, void* aBytes, const bool* aShare);
    // A value of aType holding the value of an IR constant.
    static Const* from_ir(MemPool* aPool, Type* aType, const CG::Const* aConst);
    // The IR string a string or char value spells, or null.
    const char* as_ir_string(CG_Ctx* aCtx) const;
};

class AtomicConst final : public Const {
  public:
    AtomicConst(MemPool* aPool, Type* aType);
    AtomicConst(MemPool* aPool, Type* aType, double aValue);
    AtomicConst(MemPool* aPool, Type* aType, const void* aBytes);
    AtomicConst(MemPool* aPool, Type* aType, const FXP::DataValue& aValue);
    // fData may point into the object itself.
    AtomicConst(const AtomicConst&) = delete;
    AtomicConst& operator=(const AtomicConst&) = delete;

    Type* type() const override { return fType; }
    void store(void* aDst) const override;
    void load(const void* aSrc) override;
    void copy(Const* aDst) const override;
    qyArray_tag* to_qy(QyArrayPool* aPool) const override;
    bool from_qy(qyArray_tag* aArray) override;
    bool is_atomic() const override { return true; }
    virtual FXP::DataType fxp_type() const { return atomicType()->fxpType(); }
    virtual FXP::DataValue fxp_value() const { return FXP::DataValue::fromCompact(fxp_type(), fData); }

    AtomicType* atomicType() const { return static_cast<AtomicType*>(fType); }
    bool set_double(double aValue);
    bool set_fxp_value(const FXP::DataValue& aValue);
    bool set_bytes(const void* aBytes);
    double to_double() const { return fxp_value().toDouble(); }
    void* data() const { return fData; }
    // The bytes are a block of their own (not kept inside the object) and go back to the pool with it.
    bool has_data_block() const { return fData && fData != fInline; }

  private:
    // Most scalars fit inside the object: one pool block per value instead of two.
    static constexpr std::uint64_t kInlineBytes = 16;
    Type* fType;
    std::uint8_t* fData;
    alignas(8) std::uint8_t fInline[kInlineBytes];
};

class ComplexConst final : public Const {
  public:
    ComplexConst(MemPool* aPool, Type* aType);
    ComplexConst(MemPool* aPool, Type* aType, double aReal, double aImag);
    ComplexConst(MemPool* aPool, Type* aType, const void* aBytes);
    ComplexConst(MemPool* aPool, Type* aType, const FXP::DataValue& aReal, const FXP::DataValue& aImag);

    Type* type() const override { return fType; }
    void store(void* aDst) const override;
    void load(const void* aSrc) override;
    void copy(Const* aDst) const override;
    qyArray_tag* to_qy(QyArrayPool* aPool) const override;
    bool from_qy(qyArray_tag* aArray) override;
    virtual MemPool* pool() const { return fPool; }
    virtual FXP::DataType fxp_type() const { return elementType()->fxpType(); }

    AtomicType* elementType() const {
        return static_cast<AtomicType*>(static_cast<ComplexType*>(fType)->baseType());
    }
    std::uint64_t elementSize() const { return elementType()->size(); }
    bool set_real(double aValue);
    bool set_imag(double aValue);
    bool set_real_fxp_value(const FXP::DataValue& aValue);
    bool set_imag_fxp_value(const FXP::DataValue& aValue);
    bool set_real_bytes(const void* aBytes);
    bool set_imag_bytes(const void* aBytes);
    FXP::DataValue real_fxp_value() const { return FXP::DataValue::fromCompact(fxp_type(), fReal); }
    FXP::DataValue imag_fxp_value() const { return FXP::DataValue::fromCompact(fxp_type(), fImag); }
    double real_double() const { return real_fxp_value().toDouble(); }
    double imag_double() const { return imag_fxp_value().toDouble(); }
    // Builds an atomic value of the part in aOut's storage.
    AtomicConst* real_const(AtomicConst* aOut) const;
    AtomicConst* imag_const(AtomicConst* aOut) const;
    void* real_data() const { return fReal; }
    void* imag_data() const { return fImag; }

  private:
    MemPool* fPool;
    Type* fType;
    std::uint8_t* fReal;
    std::uint8_t* fImag;
};

// A value kept as one byte block laid out by its type (matrices, structs, cells). The block is the
// pool's (zeroed, or a copy of given bytes) or machine memory the value shares; store and load copy it.
class BlockConst : public Const {
  public:
    Type* type() const override { return fType; }
    void store(void* aDst) const override;
    void load(const void* aSrc) override;

    MemPool* pool() const { return fPool; }
    void* data() const { return fData; }

  protected:
    BlockConst(MemPool* aPool, Type* aType);
    BlockConst(MemPool* aPool, Type* aType, const void* aBytes);
    BlockConst(MemPool* aPool, Type* aType, void* aBytes, bool aShare);
    // Moves as many bytes as both blocks hold into aDst.
    void copyPrefix(BlockConst* aDst) const;

    MemPool* fPool;
    Type* fType;
    std::uint8_t* fData;
};

class MatrixConst final : public BlockConst {
  public:
    MatrixConst(MemPool* aPool, Type* aType) : BlockConst(aPool, aType) {}
    MatrixConst(MemPool* aPool, Type* aType, const void* aBytes) : BlockConst(aPool, aType, aBytes) {}
    MatrixConst(bool aShare, MemPool* aPool, Type* aType, void* aBytes)
        : BlockConst(aPool, aType, aBytes, aShare) {}

    void copy(Const* aDst) const override;
    qyArray_tag* to_qy(QyArrayPool* aPool) const override;
    bool from_qy(qyArray_tag* aArray) override;

    MatrixType* matrixType() const { return static_cast<MatrixType*>(fType); }
    Type* elementType() const { return matrixType()->baseType(); }
    std::uint64_t numel() const { return matrixType()->numElements(); }

    void* element_address(std::uint64_t aLinearIndex) const;
    void* element_address_subs(const std::size_t* aSubscripts) const;
    void* element_address(std::size_t aRow, std::size_t aColumn) const;
    void get_element(Const* aOut, std::uint64_t aLinearIndex) const {
        aOut->load(element_address(aLinearIndex));
    }
    void get_element_subs(Const* aOut, const std::size_t* aSubscripts) const {
        aOut->load(element_address_subs(aSubscripts));
    }
    void get_element(Const* aOut, std::size_t aRow, std::size_t aColumn) const {
        aOut->load(element_address(aRow, aColumn));
    }
    void set_element(std::uint64_t aLinearIndex, const Const* aValue) {
        aValue->store(element_address(aLinearIndex));
    }
    void set_element_subs(const std::size_t* aSubscripts, const Const* aValue) {
        aValue->store(element_address_subs(aSubscripts));
    }
    void set_element_bytes(std::uint64_t aLinearIndex, const void* aBytes);
    void get_struct_field(Const* aOut, std::uint64_t aElement, std::int64_t aField) const;
    MatrixConst* view_as(MemPool* aPool, Type* aType) const;
};

class StructConst : public BlockConst {
  public:
    StructConst(MemPool* aPool, Type* aType) : BlockConst(aPool, aType) {}
    StructConst(MemPool* aPool, Type* aType, void* aBytes, bool aShare)
        : BlockConst(aPool, aType, aBytes, aShare) {}

    void copy(Const* aDst) const override;
    qyArray_tag* to_qy(QyArrayPool* aPool) const override;
    bool from_qy(qyArray_tag* aArray) override;

    StructType* structType() const { return static_cast<StructType*>(fType); }
    void get_field(Const* aOut, int aField) const { aOut->load(field_address(aField)); }
    void get_field(Const* aOut, const char* aName) const { get_field(aOut, structType()->fieldIndex(aName)); }
    void set_field(int aField, const Const* aValue) { aValue->store(field_address(aField)); }
    void set_field(const char* aName, const Const* aValue) {
        set_field(structType()->fieldIndex(aName), aValue);
    }
    void* field_address(int aField) const;
    std::uint64_t field_offset(int aField) const;
    void load_at(Const* aOut, std::uint64_t aOffset) const { aOut->load(fData + aOffset); }
};

class CellConst final : public StructConst {
  public:
    using StructConst::StructConst;
    void copy(Const* aDst) const override;
    qyArray_tag* to_qy(QyArrayPool* aPool) const override;
    CellType* cellType() const { return static_cast<CellType*>(fType); }
};

class PointerConst final : public Const {
  public:
    PointerConst() : fType(nullptr), fAddr(nullptr) {}
    PointerConst(Type* aType, void* aAddr) : fType(aType), fAddr(aAddr) {}

    Type* type() const override { return fType; }
    void store(void* aDst) const override { PointerType::storeWord(aDst, fAddr); }
    void load(const void* aSrc) override { fAddr = PointerType::loadWord(aSrc); }
    void copy(Const* aDst) const override;
    qyArray_tag* to_qy(QyArrayPool* aPool) const override;
    bool from_qy(qyArray_tag*) override { return false; }

    void setType(Type* aType) { fType = aType; }
    PointerType* pointerType() const { return static_cast<PointerType*>(fType); }
    Type* pointeeType() const { return pointerType()->baseType(); }
    void* addr() const { return fAddr; }
    void set_addr(void* aAddr) { fAddr = aAddr; }
    // A constant of the IR (a null pointer literal, say), not the cell of a variable.
    bool is_literal() const { return fLiteral; }
    void set_literal() { fLiteral = true; }
    // A value of the pointee type over the pointed-to memory (aggregates share it).
    Const* deref(MemPool* aPool) const;
    void alloc_target(MemPool* aPool);
    void free_target(MemPool* aPool);

  private:
    Type* fType;
    void* fAddr;
    bool fLiteral = false;
};

class StringConst final : public Const {
  public:
    StringConst(Type* aType, const char* aStr) : fType(aType), fStr(aStr) {}
    Type* type() const override { return fType; }
    void store(void* aDst) const override { static_cast<StringType*>(fType)->store(aDst, fStr); }
    void load(const void* aSrc) override { fStr = static_cast<StringType*>(fType)->load(aSrc); }
    void copy(Const* aDst) const override;
    qyArray_tag* to_qy(QyArrayPool* aPool) const override;
    bool from_qy(qyArray_tag*) override { return false; }
    const char* str() const { return fStr; }

  private:
    Type* fType;
    const char* fStr;
};

class QyArrayConst final : public Const {
  public:
    QyArrayConst(Type* aType, qyArray_tag* aArray) : fType(aType), fArray(aArray) {}
    Type* type() const override { return fType; }
    void store(void* aDst) const override { PointerType::storeWord(aDst, fArray); }
    void load(const void* aSrc) override;
    void copy(Const* aDst) const override;
    qyArray_tag* to_qy(QyArrayPool*) const override { return fArray; }
    bool from_qy(qyArray_tag* aArray) override { return set_array(aArray); }
    qyArray_tag* array() const { return fArray; }
    bool set_array(qyArray_tag* aArray);
    QyArrayType* qyArrayType() const { return static_cast<QyArrayType*>(fType); }

  private:
    Type* fType;
    qyArray_tag* fArray;
};

// Fresh values by the kind of their type (no state of its own).
class ConstFactory {
  public:
    virtual ~ConstFactory() = default;
    // Null for unknown, void and function types, and when the pool gives no memory.
    Const* make(MemPool* aPool, Type* aType) const { return makeConst(aPool, aType); }
    static Const* makeConst(MemPool* aPool, Type* aType);
    static Const* makeAtomicConst(MemPool* aPool, Type* aType);
    static Const* makeComplexConst(MemPool* aPool, Type* aType);
    static Const* makeMatrixConst(MemPool* aPool, Type* aType);
    static Const* makePointerConst(MemPool* aPool, Type* aType);
    static Const* makeQyArrayConst(MemPool* aPool, Type* aType);
    static Const* makeStringConst(MemPool* aPool, Type* aType);
    static Const* makeStructConst(MemPool* aPool, Type* aType);
    static Const* makeCellConst(MemPool* aPool, Type* aType);
    // Runs the constant's destructor and gives its value buffers and itself back to their pool.
    static void releaseConst(MemPool* aPool, Const* aConst);
};

} // namespace CGI
