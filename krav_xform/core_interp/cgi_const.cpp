// Interpreter values: construction, machine-memory transfer, copies, equality, release, element and
// field access, and values made from machine bytes and from IR constants.
#include "krav_xform/core_interp/cgi_const.hpp"

#include <cstring>

#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/string.hpp"
#include "voxr/const/const.hpp"
#include "voxr/type/type.hpp"

namespace CGI {

namespace {

std::uint8_t* allocBytes(MemPool* aPool, std::uint64_t aSize) {
    if (aSize == 0)
        return nullptr;
    return static_cast<std::uint8_t*>(mempool_alloc_fast(aPool, aSize));
}

std::uint8_t* allocZeroBytes(MemPool* aPool, std::uint64_t aSize) {
    std::uint8_t* p = allocBytes(aPool, aSize);
    if (p)
        std::memset(p, 0, aSize);
    return p;
}

void encode(const FXP::DataValue& aValue, void* aDst, std::uint64_t aSize) {
    if (aSize)
        aValue.toCompact(aDst, aSize);
}

void moveBytes(void* aDst, const void* aSrc, std::uint64_t aSize) {
    if (aDst != aSrc && aSize)
        std::memmove(aDst, aSrc, aSize);
}

} // namespace

// ---------------------------------------------------------------- common

bool Const::is_complex() const {
    const Type* t = type();
    if (t->kind() == Type::COMPLEX)
        return true;
    return t->kind() == Type::MATRIX &&
           static_cast<const MatrixType*>(t)->baseType()->kind() == Type::COMPLEX;
}

bool Const::is_char_row() const {
    const Type* t = type();
    if (t->kind() != Type::MATRIX)
        return false;
    const MatrixType* m = static_cast<const MatrixType*>(t);
    return m->numDims() == 1 || (m->numDims() == 2 && m->dims()[0] == 1);
}

bool Const::equal(const Const* aLeft, const Const* aRight) {
    if (!Type::equals(aLeft->type(), aRight->type()))
        return false;
    switch (aLeft->type()->kind()) {
    case Type::UNKNOWN:
        meltdown("Unknown type.");
    case Type::ENUM: {
        // Cells hold the element's ordinal; two elements of one value are one value (as for '==').
        auto* t = static_cast<const EnumType*>(aLeft->type());
        std::int64_t l = 0, r = 0;
        if (t->elementValue(static_cast<const AtomicConst*>(aLeft)->fxp_value(), l) &&
            t->elementValue(static_cast<const AtomicConst*>(aRight)->fxp_value(), r))
            return l == r;
        [[fallthrough]];
    }
    case Type::BOOL:
    case Type::CHAR:
    case Type::INT:
    case Type::FIXPT:
    case Type::SINGLE:
    case Type::DOUBLE:
        return static_cast<const AtomicConst*>(aLeft)->fxp_value().isEqual(
            static_cast<const AtomicConst*>(aRight)->fxp_value(),
            static_cast<const fxpBlockProperties*>(nullptr));
    case Type::COMPLEX: {
        auto l = static_cast<const ComplexConst*>(aLeft);
        auto r = static_cast<const ComplexConst*>(aRight);
        return l->real_fxp_value().isEqual(r->real_fxp_value(),
                                           static_cast<const fxpBlockProperties*>(nullptr)) &&
               l->imag_fxp_value().isEqual(r->imag_fxp_value(),
                                           static_cast<const fxpBlockProperties*>(nullptr));
    }
    case Type::MATRIX:
    case Type::STRUCT:
    case Type::CELL: {
        auto l = static_cast<const BlockConst*>(aLeft);
        auto r = static_cast<const BlockConst*>(aRight);
        return l->size() == 0 || std::memcmp(l->data(), r->data(), l->size()) == 0;
    }
    case Type::POINTER:
        return static_cast<const PointerConst*>(aLeft)->addr() ==
               static_cast<const PointerConst*>(aRight)->addr();
    case Type::STRING:
        return static_cast<const StringConst*>(aLeft)->str() ==
               static_cast<const StringConst*>(aRight)->str();
    case Type::QYARRAY:
        // The reference only: the arrays belong to their pool.
        return static_cast<const QyArrayConst*>(aLeft)->array() ==
               static_cast<const QyArrayConst*>(aRight)->array();
    default:
        meltdown("Unexpected types.");
    }
}

void Const::recycle(MemPool*, Const* aValue) {
    switch (aValue->type()->kind()) {
    case Type::UNKNOWN:
        meltdown("Unknown type.");
    case Type::BOOL:
    case Type::CHAR:
    case Type::INT:
    case Type::FIXPT:
    case Type::SINGLE:
    case Type::DOUBLE:
    case Type::ENUM:
        if (static_cast<AtomicConst*>(aValue)->has_data_block())
            mempool_recycle(static_cast<AtomicConst*>(aValue)->data());
        break;
    case Type::COMPLEX: {
        auto c = static_cast<ComplexConst*>(aValue);
        if (c->real_data())
            mempool_recycle(c->real_data());
        if (c->imag_data())
            mempool_recycle(c->imag_data());
        break;
    }
    case Type::MATRIX:
        if (void* d = static_cast<MatrixConst*>(aValue)->data())
            mempool_recycle(d);
        break;
    case Type::POINTER:
    case Type::STRING:
    case Type::QYARRAY:
        // Only the object: what it refers to is released by its owner.
        break;
    default:
        meltdown("Unexpected types.");
    }
    aValue->~Const();
    mempool_recycle(aValue);
}

// ---------------------------------------------------------------- atomic values

AtomicConst::AtomicConst(MemPool* aPool, Type* aType) : fType(aType), fData(nullptr) {
    if (!aType->isAtomic())
        meltdown("Type passed not AtomicType.");
    const std::uint64_t n = aType->size();
    fData = n <= kInlineBytes ? (n ? fInline : nullptr) : allocBytes(aPool, n);
}

AtomicConst::AtomicConst(MemPool* aPool, Type* aType, double aValue) : AtomicConst(aPool, aType) {
    if (!set_double(aValue))
        meltdown("Bad initial value.");
}

AtomicConst::AtomicConst(MemPool* aPool, Type* aType, const void* aBytes) : AtomicConst(aPool, aType) {
    encode(atomicType()->load(aBytes), fData, fType->size());
}

AtomicConst::AtomicConst(MemPool* aPool, Type* aType, const FXP::DataValue& aValue)
    : AtomicConst(aPool, aType) {
    encode(aValue, fData, fType->size());
}

void AtomicConst::store(void* aDst) const {
    moveBytes(aDst, fData, fType->size());
}

void AtomicConst::load(const void* aSrc) {
    moveBytes(fData, aSrc, fType->size());
}

void AtomicConst::copy(Const* aDst) const {
    if (!aDst->is_atomic())
        meltdown("Mismatching constants for copy");
    AtomicConst* d = static_cast<AtomicConst*>(aDst);
    // The destination's size: callers pass values of one type; never write past the destination.
    const std::uint64_t n = d->fType->size() < fType->size() ? d->fType->size() : fType->size();
    moveBytes(d->fData, fData, n);
}

bool AtomicConst::set_double(double aValue) {
    if (!atomicType()->isRepresentable(aValue))
        return false;
    encode(FXP::DataValue::fromDouble(fxp_type(), aValue, FXP::MathMode::nearSaturate()), fData,
           fType->size());
    return true;
}

bool AtomicConst::set_fxp_value(const FXP::DataValue& aValue) {
    encode(aValue, fData, fType->size());
    return true;
}

bool AtomicConst::set_bytes(const void* aBytes) {
    moveBytes(fData, aBytes, fType->size());
    return true;
}

// ---------------------------------------------------------------- complex values

ComplexConst::ComplexConst(MemPool* aPool, Type* aType) : fPool(aPool), fType(aType) {
    const std::uint64_t n = elementSize();
    fReal = allocBytes(aPool, n);
    fImag = allocBytes(aPool, n);
}

ComplexConst::ComplexConst(MemPool* aPool, Type* aType, double aReal, double aImag)
    : ComplexConst(aPool, aType) {
    if (!set_real(aReal))
        meltdown("Bad initial real value.");
    if (!set_imag(aImag))
        meltdown("Bad initial imag value.");
}

ComplexConst::ComplexConst(MemPool* aPool, Type* aType, const void* aBytes) : ComplexConst(aPool, aType) {
    load(aBytes);
}

ComplexConst::ComplexConst(MemPool* aPool, Type* aType, const FXP::DataValue& aReal,
                           const FXP::DataValue& aImag)
    : ComplexConst(aPool, aType) {
    set_real_fxp_value(aReal);
    set_imag_fxp_value(aImag);
}

void ComplexConst::store(void* aDst) const {
    const std::uint64_t n = elementSize();
    moveBytes(aDst, fReal, n);
    moveBytes(static_cast<std::uint8_t*>(aDst) + n, fImag, n);
}

void ComplexConst::load(const void* aSrc) {
    const std::uint64_t n = elementSize();
    const FXP::DataValue re = elementType()->load(aSrc);
    const FXP::DataValue im = elementType()->load(static_cast<const std::uint8_t*>(aSrc) + n);
    encode(re, fReal, n);
    encode(im, fImag, n);
}

void ComplexConst::copy(Const* aDst) const {
    ComplexConst* d = dynamic_cast<ComplexConst*>(aDst);
    if (!d)
        meltdown("Mismatching constants for copy");
    const std::uint64_t n = d->elementSize();
    moveBytes(d->fReal, fReal, n);
    moveBytes(d->fImag, fImag, n);
}

bool ComplexConst::set_real(double aValue) {
    if (!elementType()->isRepresentable(aValue))
        return false;
    encode(FXP::DataValue::fromDouble(fxp_type(), aValue, FXP::MathMode::nearSaturate()), fReal,
           elementSize());
    return true;
}

bool ComplexConst::set_imag(double aValue) {
    if (!elementType()->isRepresentable(aValue))
        return false;
    encode(FXP::DataValue::fromDouble(fxp_type(), aValue, FXP::MathMode::nearSaturate()), fImag,
           elementSize());
    return true;
}

bool ComplexConst::set_real_fxp_value(const FXP::DataValue& aValue) {
    encode(aValue, fReal, elementSize());
    return true;
}

bool ComplexConst::set_imag_fxp_value(const FXP::DataValue& aValue) {
    encode(aValue, fImag, elementSize());
    return true;
}

bool ComplexConst::set_real_bytes(const void* aBytes) {
    moveBytes(fReal, aBytes, elementSize());
    return true;
}

bool ComplexConst::set_imag_bytes(const void* aBytes) {
    moveBytes(fImag, aBytes, elementSize());
    return true;
}

AtomicConst* ComplexConst::real_const(AtomicConst* aOut) const {
    return new (aOut) AtomicConst(pool(), elementType(), static_cast<const void*>(fReal));
}

AtomicConst* ComplexConst::imag_const(AtomicConst* aOut) const {
    return new (aOut) AtomicConst(pool(), elementType(), static_cast<const void*>(fImag));
}

// ---------------------------------------------------------------- byte blocks

BlockConst::BlockConst(MemPool* aPool, Type* aType)
    : fPool(aPool), fType(aType), fData(allocZeroBytes(aPool, aType->size())) {}

BlockConst::BlockConst(MemPool* aPool, Type* aType, const void* aBytes)
    : fPool(aPool), fType(aType), fData(allocBytes(aPool, aType->size())) {
    moveBytes(fData, aBytes, aType->size());
}

BlockConst::BlockConst(MemPool* aPool, Type* aType, void* aBytes, bool aShare)
    : fPool(aPool), fType(aType),
      fData(aShare ? static_cast<std::uint8_t*>(aBytes) : allocBytes(aPool, aType->size())) {
    if (!aShare)
        moveBytes(fData, aBytes, aType->size());
}

void BlockConst::store(void* aDst) const {
    moveBytes(aDst, fData, fType->size());
}

void BlockConst::load(const void* aSrc) {
    moveBytes(fData, aSrc, fType->size());
}

void BlockConst::copyPrefix(BlockConst* aDst) const {
    const std::uint64_t n = aDst->size() < size() ? aDst->size() : size();
    moveBytes(aDst->fData, fData, n);
}

// ---------------------------------------------------------------- matrices

void MatrixConst::copy(Const* aDst) const {
    if (aDst->type()->kind() != Type::MATRIX)
        meltdown("Mismatching constants for copy");
    // Never write past the destination's bytes.
    copyPrefix(static_cast<MatrixConst*>(aDst));
}

void* MatrixConst::element_address(std::uint64_t aLinearIndex) const {
    if (aLinearIndex >= numel())
        meltdown("Out of bounds.");
    return fData + aLinearIndex * elementType()->size();
}

void* MatrixConst::element_address_subs(const std::size_t* aSubscripts) const {
    return element_address(matrixType()->linearIndex(aSubscripts));
}

void* MatrixConst::element_address(std::size_t aRow, std::size_t aColumn) const {
    const std::size_t s[2] = {aRow, aColumn};
    if (matrixType()->numDims() < 2) {
        if (aColumn != 0)
            meltdown("Index is out of bounds accessing matrix.");
        return element_address(static_cast<std::uint64_t>(aRow));
    }
    return element_address_subs(s);
}

void MatrixConst::set_element_bytes(std::uint64_t aLinearIndex, const void* aBytes) {
    moveBytes(element_address(aLinearIndex), aBytes, elementType()->size());
}

void MatrixConst::get_struct_field(Const* aOut, std::uint64_t aElement, std::int64_t aField) const {
    if (aElement >= numel())
        meltdown("Out of bounds.");
    const Type* e = elementType();
    const StructType* st = static_cast<const StructType*>(e);
    if (aField < INT32_MIN || aField > INT32_MAX) {
        client_assertion_failed("core_interp/cgi_const", __LINE__, "aField fits int32");
        return;
    }
    if (aField < 0 || aField >= st->numFields()) {
        client_assertion_failed("core_interp/cgi_const", __LINE__, "aField < numFields()");
        return;
    }
    aOut->load(fData + aElement * e->size() + st->fieldOffset(static_cast<int>(aField)));
}

MatrixConst* MatrixConst::view_as(MemPool* aPool, Type* aType) const {
    return poolNew<MatrixConst>(aPool, true, aPool, aType, static_cast<void*>(fData));
}

// ---------------------------------------------------------------- structs and cells

void StructConst::copy(Const* aDst) const {
    if (!Type::equals(aDst->type(), fType))
        meltdown("Type mismatch.");
    copyPrefix(static_cast<StructConst*>(aDst));
}

void CellConst::copy(Const* aDst) const {
    const Type::Kind k = aDst->type()->kind();
    if (k != Type::CELL && k != Type::STRUCT)
        meltdown("Type mismatch.");
    // A struct destination may be smaller than the cell: move no more than it holds.
    copyPrefix(static_cast<StructConst*>(aDst));
}

void* StructConst::field_address(int aField) const {
    return fData + field_offset(aField);
}

std::uint64_t StructConst::field_offset(int aField) const {
    if (aField < 0 || aField >= structType()->numFields())
        meltdown("Out of bounds.");
    return structType()->fieldOffset(aField);
}

// ---------------------------------------------------------------- references

void PointerConst::copy(Const* aDst) const {
    if (aDst->type()->kind() != Type::POINTER)
        meltdown("Mismatching constants for copy");
    static_cast<PointerConst*>(aDst)->fAddr = fAddr;
}

Const* PointerConst::deref(MemPool* aPool) const {
    const bool share = true;
    return Const::from_bytes(aPool, pointeeType(), fAddr, &share);
}

// Zeroed, as fresh variables are.
void PointerConst::alloc_target(MemPool* aPool) {
    const std::uint64_t n = pointeeType()->size();
    fAddr = n ? mempool_alloc_fast(aPool, n) : nullptr;
    if (fAddr)
        std::memset(fAddr, 0, n);
}

void PointerConst::free_target(MemPool*) {
    if (fAddr) {
        mempool_recycle(fAddr);
        fAddr = nullptr;
    }
}

void StringConst::copy(Const* aDst) const {
    if (aDst->type()->kind() != Type::STRING)
        meltdown("Mismatching constants for copy");
    static_cast<StringConst*>(aDst)->fStr = fStr;
}

void QyArrayConst::load(const void* aSrc) {
    qyArray_tag* a = qyArrayType()->load(aSrc);
    if (!qyArrayType()->accepts(a))
        meltdown("Bad value.");
    fArray = a;
}

void QyArrayConst::copy(Const* aDst) const {
    if (aDst->type()->kind() != Type::QYARRAY)
        meltdown("Mismatching constants for copy");
    static_cast<QyArrayConst*>(aDst)->set_array(fArray);
}

bool QyArrayConst::set_array(qyArray_tag* aArray) {
    if (!qyArrayType()->accepts(aArray))
        return false;
    fArray = aArray;
    return true;
}

// ---------------------------------------------------------------- the factory

namespace {
// Places a T in aPool; when its constructor throws, the memory goes back to the pool first.
template <class T, class... A> Const* makeInPool(MemPool* aPool, A&&... aArgs) {
    void* p = mempool_alloc_fast(aPool, sizeof(T));
    if (!p)
        return nullptr;
    try {
        return new (p) T(std::forward<A>(aArgs)...);
    } catch (...) {
        mempool_recycle(p);
        throw;
    }
}
} // namespace

Const* ConstFactory::makeAtomicConst(MemPool* aPool, Type* aType) {
    return makeInPool<AtomicConst>(aPool, aPool, aType);
}
Const* ConstFactory::makeComplexConst(MemPool* aPool, Type* aType) {
    return makeInPool<ComplexConst>(aPool, aPool, aType);
}
Const* ConstFactory::makeMatrixConst(MemPool* aPool, Type* aType) {
    return makeInPool<MatrixConst>(aPool, aPool, aType);
}
Const* ConstFactory::makePointerConst(MemPool* aPool, Type* aType) {
    return makeInPool<PointerConst>(aPool, aType, nullptr);
}
Const* ConstFactory::makeQyArrayConst(MemPool* aPool, Type* aType) {
    return makeInPool<QyArrayConst>(aPool, aType, nullptr);
}
Const* ConstFactory::makeStringConst(MemPool* aPool, Type* aType) {
    return makeInPool<StringConst>(aPool, aType, nullptr);
}
Const* ConstFactory::makeStructConst(MemPool* aPool, Type* aType) {
    static_cast<StructType*>(aType)->lock(); // a struct with values is complete
    return makeInPool<StructConst>(aPool, aPool, aType);
}
Const* ConstFactory::makeCellConst(MemPool* aPool, Type* aType) {
    static_cast<StructType*>(aType)->lock();
    return makeInPool<CellConst>(aPool, aPool, aType);
}

Const* ConstFactory::makeConst(MemPool* aPool, Type* aType) {
    const signed char kind = static_cast<signed char>(aType->kind());
    switch (kind) {
    case Type::UNKNOWN:
    case Type::VOID:
    case Type::FCN:
        return nullptr;
    case Type::BOOL:
    case Type::CHAR:
    case Type::INT:
    case Type::FIXPT:
    case Type::SINGLE:
    case Type::DOUBLE:
    case Type::ENUM:
        return makeAtomicConst(aPool, aType);
    case Type::COMPLEX:
        return makeComplexConst(aPool, aType);
    case Type::MATRIX:
        return makeMatrixConst(aPool, aType);
    case Type::POINTER:
        return makePointerConst(aPool, aType);
    case Type::QYARRAY:
        return makeQyArrayConst(aPool, aType);
    case Type::STRUCT:
        return makeStructConst(aPool, aType);
    case Type::STRING:
        return makeStringConst(aPool, aType);
    case Type::CELL:
        return makeCellConst(aPool, aType);
    case 17:
        client_assertion_failed("krav_xform/core_interp/cgi_const_factory", __LINE__, "0");
        return nullptr;
    default:
        client_assertion_failed("krav_xform/core_interp/cgi_const_factory", __LINE__, "0");
        return nullptr;
    }
}

void ConstFactory::releaseConst(MemPool* aPool, Const* aConst) {
    if (!aConst)
        return;
    Const::recycle(aPool, aConst);
}

// ---------------------------------------------------------------- values from bytes and IR

Const* Const::from_bytes(MemPool* aPool, Type* aType, void* aBytes, const bool* aShare) {
    const bool share = aShare && *aShare;
    switch (aType->kind()) {
    case Type::BOOL:
    case Type::CHAR:
    case Type::INT:
    case Type::FIXPT:
    case Type::SINGLE:
    case Type::DOUBLE:
    case Type::ENUM:
        return poolNew<AtomicConst>(aPool, aPool, aType, static_cast<const void*>(aBytes));
    case Type::COMPLEX:
        return poolNew<ComplexConst>(aPool, aPool, aType, static_cast<const void*>(aBytes));
    case Type::MATRIX:
        return poolNew<MatrixConst>(aPool, share, aPool, aType, aBytes);
    case Type::STRUCT:
        return poolNew<StructConst>(aPool, aPool, aType, aBytes, share);
    case Type::CELL:
        return poolNew<CellConst>(aPool, aPool, aType, aBytes, false);
    case Type::POINTER:
        return poolNew<PointerConst>(aPool, aType, PointerType::loadWord(aBytes));
    case Type::STRING:
        return poolNew<StringConst>(aPool, aType, static_cast<const char*>(PointerType::loadWord(aBytes)));
    case Type::QYARRAY:
        return poolNew<QyArrayConst>(aPool, aType, static_cast<qyArray_tag*>(PointerType::loadWord(aBytes)));
    case Type::UNKNOWN:
        meltdown("Unknown type.");
    default:
        meltdown("Unexpected case.");
    }
}

namespace {

// Writes the value of an IR constant at aDst in the layout of aType (the byte form machine memory
// uses). The IR keeps composite constants as trees of parts, so aggregates are laid out part by part.
void writeIrConst(MemPool* aPool, Type* aType, const CG::Const* aConst, std::uint8_t* aDst) {
    switch (aType->kind()) {
    case Type::BOOL:
    case Type::CHAR:
    case Type::INT:
    case Type::FIXPT:
    case Type::SINGLE:
    case Type::DOUBLE: {
        const CG::QuasiNumericConst* q = CG::QuasiNumericConst::cast(aConst);
        if (!q)
            meltdown("Unexpected case.");
        encode(q->fxpValue(), aDst, aType->size());
        return;
    }
    case Type::ENUM: {
        const CG::EnumConst* e = CG::EnumConst::cast(aConst);
        if (!e)
            meltdown("Unexpected case.");
        encode(FXP::DataValue::fromInt64(FXP::DataType::signedT(32), e->ordinal(),
                                         FXP::MathMode::nearSaturate()),
               aDst, aType->size());
        return;
    }
    case Type::COMPLEX: {
        const CG::ComplexConst* c = CG::ComplexConst::cast(aConst);
        if (!c)
            meltdown("Unexpected case.");
        const std::uint64_t n = static_cast<ComplexType*>(aType)->baseType()->size();
        encode(c->realFxpValue(), aDst, n);
        encode(c->imagFxpValue(), aDst + n, n);
        return;
    }
    case Type::MATRIX: {
        const CG::StaticMatrixConst* m = CG::StaticMatrixConst::cast(aConst);
        if (!m)
            meltdown("Dynamic matrices are not supported.");
        MatrixType* mt = static_cast<MatrixType*>(aType);
        const std::uint64_t es = mt->baseType()->size();
        const std::uint64_t n = mt->numElements();
        for (std::uint64_t k = 0; k < n && k < static_cast<std::uint64_t>(m->numElements()); ++k)
            writeIrConst(aPool, mt->baseType(), m->element(static_cast<int>(k)), aDst + k * es);
        return;
    }
    case Type::STRUCT:
    case Type::CELL: {
        const CG::StructConst* s = CG::StructConst::cast(aConst);
        if (!s)
            meltdown("Unexpected case.");
        StructType* st = static_cast<StructType*>(aType);
        const int n = st->numFields();
        for (int i = 0; i < n && i < s->numFields(); ++i)
            writeIrConst(aPool, st->fieldType(i), s->field(i), aDst + st->fieldOffset(i));
        return;
    }
    case Type::POINTER:
    case Type::QYARRAY: {
        const CG::PointerConst* p = CG::PointerConst::cast(aConst);
        PointerType::storeWord(aDst, p ? reinterpret_cast<void*>(p->address()) : nullptr);
        return;
    }
    case Type::STRING: {
        const CG::StringConst* s = CG::StringConst::cast(aConst);
        PointerType::storeWord(aDst, s ? s->text() : nullptr);
        return;
    }
    case Type::UNKNOWN:
        meltdown("Unknown type.");
    default:
        meltdown("Unexpected case.");
    }
}

} // namespace

Const* Const::from_ir(MemPool* aPool, Type* aType, const CG::Const* aConst) {
    switch (aType->kind()) {
    case Type::BOOL:
    case Type::CHAR:
    case Type::INT:
    case Type::FIXPT:
    case Type::SINGLE:
    case Type::DOUBLE: {
        const CG::QuasiNumericConst* q = CG::QuasiNumericConst::cast(aConst);
        if (!q)
            meltdown("Unexpected case.");
        return poolNew<AtomicConst>(aPool, aPool, aType, q->fxpValue());
    }
    case Type::COMPLEX: {
        const CG::ComplexConst* c = CG::ComplexConst::cast(aConst);
        if (!c)
            meltdown("Unexpected case.");
        return poolNew<ComplexConst>(aPool, aPool, aType, c->realFxpValue(), c->imagFxpValue());
    }
    case Type::MATRIX: {
        if (!CG::StaticMatrixConst::isa(aConst))
            meltdown("Dynamic matrices are not supported.");
        MatrixConst* m = poolNew<MatrixConst>(aPool, aPool, aType);
        if (m)
            writeIrConst(aPool, aType, aConst, static_cast<std::uint8_t*>(m->data()));
        return m;
    }
    case Type::STRUCT: {
        StructConst* s = poolNew<StructConst>(aPool, aPool, aType);
        if (s)
            writeIrConst(aPool, aType, aConst, static_cast<std::uint8_t*>(s->data()));
        return s;
    }
    case Type::CELL: {
        CellConst* s = poolNew<CellConst>(aPool, aPool, aType);
        if (s)
            writeIrConst(aPool, aType, aConst, static_cast<std::uint8_t*>(s->data()));
        return s;
    }
    case Type::ENUM:
    case Type::POINTER:
    case Type::STRING:
    case Type::QYARRAY: {
        std::uint8_t bytes[16] = {};
        writeIrConst(aPool, aType, aConst, bytes);
        const bool share = false;
        return from_bytes(aPool, aType, bytes, &share);
    }
    case Type::UNKNOWN:
        meltdown("Unknown type.");
    default:
        meltdown("Unexpected case.");
    }
}

const char* Const::as_ir_string(CG_Ctx* aCtx) const {
    const Type* t = type();
    if (!is_atomic()) {
        if (t->kind() == Type::STRING)
            return static_cast<const StringConst*>(this)->str();
        if (is_char_row() && static_cast<const MatrixType*>(t)->baseType()->kind() == Type::CHAR) {
            const MatrixConst* m = static_cast<const MatrixConst*>(this);
            const std::uint64_t n = m->numel();
            MemPool* pool = cg_ctx_pool(aCtx);
            char* buffer = static_cast<char*>(mempool_alloc_fast(pool, n + 1));
            if (n)
                std::memcpy(buffer, m->data(), n);
            buffer[n] = '\0';
            const char* s = cg_string_create(aCtx, buffer);
            mempool_recycle(buffer);
            return s;
        }
        return nullptr;
    }
    if (t->kind() != Type::CHAR)
        return nullptr;
    const long long v = static_cast<long long>(static_cast<const AtomicConst*>(this)->to_double());
    const char text[2] = {static_cast<char>(v & 0xff), '\0'};
    return cg_string_create(aCtx, text);
}

} // namespace CGI
