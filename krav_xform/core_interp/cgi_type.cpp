/*
 * Implements the interpreter's types: the size and range of their values, how these lie in memory,
 * and which host array class carries them. A type works out its size while it is built, and a
 * matrix or complex type starts from the size of its base, so the base must be complete first.
 * Towards the host, qyClass picks a class and word count from which createQyArray makes an array;
 * typeFromQyArray goes the other way. Structs and cells grow through addField until they are
 * locked, which the field queries do. Bad input ends in meltdown, while broken internal
 * assumptions go to client_assertion_failed, followed by a fallback.
 */
#include "krav_xform/core_interp/cgi_type.hpp"

#include <cmath>
#include <cstring>
#include <limits>

#include "fl/except.hpp"
#include "krav_xform/core_interp/cgi_object.hpp"
#include "krav_xform/featureflags.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/string.hpp"
#include "voxr/type/cgtype.hpp"
#include "voxr/type/type.hpp"

namespace CGI {

namespace {
constexpr const char* kTypeFile = "core_interp/cgi_type";

std::uint64_t compactSize(const FXP::DataType& aType) {
    return FXP::DataValue::sizeofCompact(aType);
}
} // namespace

// The cases are generated from the CGI_TYPE_KINDS table, so a kind added there gets its token here
// as well. A code outside the table gives nullptr.
const char* Type::kindToken(int aKind) {
    switch (aKind) {
#define CGI_KIND_TOKEN(e, code, token, cls)                                                                  \
    case code:                                                                                               \
        return token;
        CGI_TYPE_KINDS(CGI_KIND_TOKEN)
#undef CGI_KIND_TOKEN
    default:
        return nullptr;
    }
}

// ---------------------------------------------------------------- host classes

int Type::qyClass(int* aNumWords) const {
    // The word count is optional for the caller. One word per element is the rule; wide integers
    // are the exception, in IntType.
    if (aNumWords)
        *aNumWords = 1;
    switch (fKind) {
    case VOID:
        return qyVOID_CLASS;
    case BOOL:
        return qyLOGICAL_CLASS;
    case CHAR:
        return qyCHAR_CLASS;
    case SINGLE:
        return qySINGLE_CLASS;
    case DOUBLE:
        return qyDOUBLE_CLASS;
    case STRUCT:
        return qySTRUCT_CLASS;
    // Kinds with no class of their own end here unless their subclass overrides this, and
    // createQyArray then refuses them.
    default:
        return qyUNKNOWN_CLASS;
    }
}

int IntType::qyClass(int* aNumWords) const {
    if (aNumWords)
        *aNumWords = 1;
    int w = fNumBits;
    const bool standard = w == 8 || w == 16 || w == 32 || w == 64 || w == 96 || w == 128;
    // Odd widths have a host class only while the feature is on, and then take the next wider
    // standard one: 20 bits become 32, and 65 become 96. With the feature off they fall through to
    // the unknown class.
    if (!standard && kqGetFeatureValueFcn(KQFEAT_OutputNonStandardInteger) != 0) {
        for (int candidate : {8, 16, 32, 64, 96, 128})
            if (candidate > w) {
                w = candidate;
                break;
            }
    }
    switch (w) {
    case 8:
        return fIsSigned ? qyINT8_CLASS : qyUINT8_CLASS;
    case 16:
        return fIsSigned ? qyINT16_CLASS : qyUINT16_CLASS;
    case 32:
        return fIsSigned ? qyINT32_CLASS : qyUINT32_CLASS;
    case 64:
        return fIsSigned ? qyINT64_CLASS : qyUINT64_CLASS;
    case 96:
    case 128:
        // Wide integers travel as pairs of unsigned 64-bit words.
        if (aNumWords)
            *aNumWords = 2;
        // The class is unsigned even for a signed type, because each word is just a part of the
        // value; the sign has to be taken from the type.
        return qyUINT64_CLASS;
    default:
        return qyUNKNOWN_CLASS;
    }
}

int StructType::qyClass(int* aNumWords) const {
    return Type::qyClass(aNumWords);
}

qyArray_tag* Type::createQyArray(int aNumDims, std::size_t* aDims, int aNumWords, int aClass,
                                 bool aComplex) const {
    if (aClass == qyUNKNOWN_CLASS)
        meltdown("Unknown class.");
    // Elements of several words stretch the first dimension: a 3 x 4 matrix of 128-bit integers
    // becomes a 6 x 4 array of 64-bit words. The caller's array is changed only for the duration
    // of the call and is put back on both the normal and the throwing path.
    aDims[0] *= static_cast<std::size_t>(aNumWords);
    qyArray_tag* a = nullptr;
    try {
        a = qyCreateNumericArray(static_cast<qySize>(aNumDims), aDims, static_cast<qyClassID>(aClass),
                                 aComplex ? qyCOMPLEX : qyREAL);
    } catch (...) {
        aDims[0] /= static_cast<std::size_t>(aNumWords);
        throw;
    }
    aDims[0] /= static_cast<std::size_t>(aNumWords);
    return a;
}

qyArray_tag* Type::createQyArray() const {
    int words = 1;
    const int cls = qyClass(&words);
    // A scalar is a 1 x 1 array to the host, or 2 x 1 for an integer that needs two words.
    std::size_t dims[2] = {1, 1};
    return createQyArray(2, dims, words, cls, fKind == COMPLEX);
}

qyArray_tag* MatrixType::createQyArray(int aNumDims, std::size_t* aDims, int aNumWords, int aClass,
                                       bool aComplex) const {
    // Struct elements need their field names at creation, which the numeric path cannot supply.
    // The cast below relies on the class being the struct one only when the base type is a
    // StructType.
    if (aClass != qySTRUCT_CLASS)
        return Type::createQyArray(aNumDims, aDims, aNumWords, aClass, aComplex);
    const StructType* st = static_cast<const StructType*>(fBaseType);
    const int n = st->numFields();
    std::vector<const char*> names(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        names[static_cast<std::size_t>(i)] = cg_string_toascii(st->fieldName(i));
    return qyCreateStructArray(static_cast<qySize>(aNumDims), aDims, n, names.data());
}

qyArray_tag* MatrixType::createQyArray() const {
    int words = 1;
    const int cls = qyClass(&words);
    // A local copy in the host's size type, which the callee may scale for a while. A matrix type
    // without dimensions is given as 1 x 1.
    std::vector<std::size_t> dims(static_cast<std::size_t>(fNumDims > 0 ? fNumDims : 2), 1);
    for (int i = 0; i < fNumDims; ++i)
        dims[static_cast<std::size_t>(i)] = fDims[i];
    return createQyArray(static_cast<int>(dims.size()), dims.data(), words, cls,
                         fBaseType->isComplexOrComplexMatrix());
}

// ---------------------------------------------------------------- kind tests and equality

bool Type::isComplexOrComplexMatrix() const {
    // Looks through nested matrices down to the element type, but not through pointers: a pointer
    // to complex is not complex.
    const Type* t = this;
    while (t->fKind == MATRIX)
        t = static_cast<const MatrixType*>(t)->baseType();
    return t->fKind == COMPLEX;
}

// Structural equality. Complex and pointer types continue the loop with their bases, while
// matrices, structs and cells recurse into their parts. Neither argument may be null.
bool Type::equals(const Type* aA, const Type* aB) {
    while (true) {
        if (aA->fKind != aB->fKind)
            return false;
        switch (aA->fKind) {
        case VOID:
        case BOOL:
        case CHAR:
        case SINGLE:
        case DOUBLE:
        case QYARRAY:
        case FCN:
        case STRING:
            return true;
        case UNKNOWN:
            // An unknown type equals nothing, not even itself, so equality is not reflexive for
            // this kind.
            return false;
        case INT: {
            auto a = static_cast<const IntType*>(aA);
            auto b = static_cast<const IntType*>(aB);
            return a->numBits() == b->numBits() && a->isSigned() == b->isSigned();
        }
        case FIXPT:
            return static_cast<const FixptType*>(aA)->fxpType() ==
                   static_cast<const FixptType*>(aB)->fxpType();
        case COMPLEX:
            aA = static_cast<const ComplexType*>(aA)->baseType();
            aB = static_cast<const ComplexType*>(aB)->baseType();
            continue;
        case POINTER:
            aA = static_cast<const PointerType*>(aA)->baseType();
            aB = static_cast<const PointerType*>(aB)->baseType();
            continue;
        case MATRIX: {
            auto a = static_cast<const MatrixType*>(aA);
            auto b = static_cast<const MatrixType*>(aB);
            // Storage order and the number of dimensions count as well: 2 x 3 differs from 2 x 3 x
            // 1, although both hold six elements.
            if (!equals(a->baseType(), b->baseType()) || a->isColumnMajor() != b->isColumnMajor() ||
                a->numDims() != b->numDims())
                return false;
            for (int i = 0; i < a->numDims(); ++i)
                if (a->dims()[i] != b->dims()[i])
                    return false;
            return true;
        }
        case ENUM:
            return cg_type_equals_type(static_cast<const EnumType*>(aA)->enumType(),
                                       static_cast<const EnumType*>(aB)->enumType());
        case STRUCT:
        case CELL: {
            auto a = static_cast<const StructType*>(aA);
            auto b = static_cast<const StructType*>(aB);
            const int n = a->numFields();
            if (n != b->numFields())
                return false;
            // Names are compared as pointers, which works only if equal names share one string.
            // The order of fields matters too.
            for (int i = 0; i < n; ++i)
                if (a->fieldName(i) != b->fieldName(i) || !equals(a->fieldType(i), b->fieldType(i)))
                    return false;
            if (aA->fKind == STRUCT)
                return true;
            // Cells with the same fields can still differ in shape, such as 1 x 4 against 2 x 2.
            auto& da = static_cast<const CellType*>(aA)->fCellDims;
            auto& db = static_cast<const CellType*>(aB)->fCellDims;
            if (da.size() != db.size())
                return false;
            for (int i = 0; i < da.size(); ++i)
                if (!(da[i] == db[i]))
                    return false;
            return true;
        }
        default:
            client_assertion_failed(kTypeFile, __LINE__, "0");
            return false;
        }
    }
}

// ---------------------------------------------------------------- atomic types

bool AtomicType::fitsFxpType(double aValue) const {
    const FXP::DataValue v =
        FXP::DataValue::fromDouble(FXP::DataType::doubleT(), aValue, FXP::MathMode::nearSaturate());
    return v.fitsIn(fxpType());
}

FXP::DataValue AtomicType::loadCompact(const void* aSrc, const char* aNullText) const {
    // The text comes from the caller so that the message can tell which type was being loaded.
    if (!aSrc)
        meltdown(aNullText);
    return FXP::DataValue::fromCompact(fxpType(), aSrc);
}

BoolType::BoolType() : AtomicType(BOOL, compactSize(FXP::DataType::booleanT())) {}

CharType::CharType() : AtomicType(CHAR, 0) {
    // The size depends on fxpType(), so the base class starts with 0 and the real size is set once
    // the object's own members exist. IntType and FixptType do the same.
    fSize = compactSize(fxpType());
}

FXP::DataType CharType::fxpType() const {
    // The IR's char: a signed 8-bit integer (CG::CharType::fxpType()).
    return FXP::DataType::signedT(8);
}

double CharType::minValue() const {
    // Computed on the first call and then kept, since the range is the same for all objects of
    // this class.
    static const double sMin = FXP::DataValue::finiteMin(FXP::DataType::signedT(8)).toDouble();
    return sMin;
}

double CharType::maxValue() const {
    static const double sMax = FXP::DataValue::finiteMax(FXP::DataType::signedT(8)).toDouble();
    return sMax;
}

IntType::IntType(int aNumBits, bool aIsSigned)
    : AtomicType(INT, 0), fNumBits(aNumBits), fIsSigned(aIsSigned) {
    if (!supportedWordLength(aNumBits)) {
        client_assertion_failed(kTypeFile, __LINE__, "supportedWordLength(nBits)");
        // Falls back to a width with a defined layout before the size is computed from it below.
        fNumBits = 128;
    }
    fSize = compactSize(fxpType());
}

double IntType::minValue() const {
    return FXP::DataValue::finiteMin(fxpType()).toDouble();
}

double IntType::maxValue() const {
    return FXP::DataValue::finiteMax(fxpType()).toDouble();
}

FixptType::FixptType(bool aIsSigned, int aWordLength, double aSlope, double aBias, int aFixedExponent,
                     bool aIsScaledDouble)
    : AtomicType(FIXPT, 0),
      fDataType(aIsScaledDouble
                    ? FXP::DataType::scaledDoubleT(aIsSigned, aWordLength, aFixedExponent, aSlope, aBias)
                    : FXP::DataType::fixptT(aIsSigned, aWordLength, aSlope, aFixedExponent, aBias)) {
    // Written as a negated comparison so that a NaN slope is caught along with zero and negative
    // ones.
    if (!(slope() > 0))
        client_assertion_failed(kTypeFile, __LINE__, "slope() > 0");
    fSize = compactSize(fDataType);
}

// Converts the value into the fixed-point type under the given mode and back, which yields the
// value the type would really hold. Only a result known for certain to fit a double is returned; a
// doubtful one is refused like a negative one.
double FixptType::toDouble(double aValue, FXP::MathMode aMode) const {
    try {
        const FXP::DataValue d =
            FXP::DataValue::fromDouble(FXP::DataType::doubleT(), aValue, FXP::MathMode::nearSaturate());
        const FXP::DataValue c = d.convert(fDataType, aMode);
        if (c.fitsInDouble() != FXP::Bool3::True)
            meltdown("Result of cast is not representable in double.");
        return c.toDouble();
    } catch (const fl::except::IMsgIDException&) {
        meltdown("Rounding mode is not supported.  Failed to cast value to double.");
    }
}

double FixptType::minValue() const {
    // The largest finite double of either sign is pushed through the saturating conversion and
    // lands on the end of the type's range. An unsigned 32-bit type with slope 1 and bias 0 gives
    // 0 here and 4294967295 in maxValue.
    return toDouble(-1.7976931348623157e308, FXP::MathMode::nearSaturate());
}

double FixptType::maxValue() const {
    return toDouble(1.7976931348623157e308, FXP::MathMode::nearSaturate());
}

SingleType::SingleType() : AtomicType(SINGLE, compactSize(FXP::DataType::singleT())) {}
double SingleType::minValue() const {
    // The range is infinite, not bounded by the largest finite number, so that infinities count as
    // inside it. DoubleType does the same.
    return -std::numeric_limits<double>::infinity();
}
double SingleType::maxValue() const {
    return std::numeric_limits<double>::infinity();
}

DoubleType::DoubleType() : AtomicType(DOUBLE, compactSize(FXP::DataType::doubleT())) {}
double DoubleType::minValue() const {
    return -std::numeric_limits<double>::infinity();
}
double DoubleType::maxValue() const {
    return std::numeric_limits<double>::infinity();
}

EnumType::EnumType(CG::Type* aIrEnum)
    : AtomicType(ENUM, compactSize(FXP::DataType::signedT(32))), fEnumType(aIrEnum) {}
double EnumType::minValue() const {
    // The limits are those of the type used for storage, not those of the declared elements.
    return FXP::DataValue::finiteMin(fxpType()).toDouble();
}
double EnumType::maxValue() const {
    return FXP::DataValue::finiteMax(fxpType()).toDouble();
}
// Maps a zero-based ordinal to the value of that element: with three elements, 0 to 2 are
// accepted. On false, aValue is left untouched.
bool EnumType::elementValue(const FXP::DataValue& aOrdinal, std::int64_t& aValue) const {
    const CG::EnumType* e = CG::EnumType::cast(fEnumType);
    if (!e || !aOrdinal.fitsInHostInt())
        return false;
    const int i = aOrdinal.toHostInt();
    if (i < 0 || i >= e->numElements())
        return false;
    aValue = e->elementValue(i);
    return true;
}

// ---------------------------------------------------------------- references

ComplexType::ComplexType(Type* aBase) : Type(COMPLEX, 2 * aBase->size()), fBaseType(aBase) {}

// Stores the pointer itself, not what it points to. Copying bytes means aDst needs no pointer
// alignment; loadWord is the exact inverse.
void PointerType::storeWord(void* aDst, const void* aWord) {
    std::memcpy(aDst, &aWord, sizeof(void*));
}

void* PointerType::loadWord(const void* aSrc) {
    void* w;
    std::memcpy(&w, aSrc, sizeof(void*));
    return w;
}

qyArray_tag* QyArrayType::load(const void* aSrc) const {
    // Tests the address of the slot; the word found inside it may still be null and is returned as
    // it is. StringType::load works the same way.
    if (!aSrc)
        meltdown("QyArrayType tried to load NULL");
    return static_cast<qyArray_tag*>(PointerType::loadWord(aSrc));
}

void StringType::store(void* aDst, const char* aStr) const {
    // No characters are copied, so the string has to outlive the slot.
    PointerType::storeWord(aDst, aStr);
}

const char* StringType::load(const void* aSrc) const {
    if (!aSrc)
        meltdown("StringType tried to load NULL");
    return static_cast<const char*>(PointerType::loadWord(aSrc));
}

// ---------------------------------------------------------------- matrices

MatrixType::MatrixType(MemPool* aPool, Type* aBase, bool aColumnMajor, int aNumDims, const std::size_t* aDims)
    : Type(MATRIX, 0), fPool(aPool), fBaseType(aBase), fColumnMajor(aColumnMajor), fNumDims(aNumDims),
      fDims(nullptr), fNumElements(1) {
    if (aNumDims > 0) {
        // The type keeps its own copy of the dimensions, so the caller's array may go away after
        // construction. The destructor hands the copy back to the pool.
        fDims = static_cast<std::uint64_t*>(mempool_alloc_fast(aPool, sizeof(std::uint64_t) * aNumDims));
        for (int i = 0; i < aNumDims; ++i)
            fDims[i] = aDims[i];
    }
    // Size64 arithmetic: an overflowing product is unknown.
    std::int64_t n = 1;
    for (int i = 0; i < aNumDims; ++i) {
        std::int64_t next;
        // Rejects a dimension beyond the signed range, a product that overflows, and a product
        // that happens to equal the value reserved for unknown sizes. Dimensions are multiplied in
        // order, so 2^32 x 2^32 x 0 fails before the zero is seen. With no dimensions the count
        // stays 1.
        if (aDims[i] > static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max()) ||
            __builtin_mul_overflow(n, static_cast<std::int64_t>(aDims[i]), &next) ||
            next == CG::Size64::kUnknownValue)
            meltdown("Size of the matrix type exceeds maximum representable value.");
        n = next;
    }
    fNumElements = static_cast<std::uint64_t>(n);
    const std::uint64_t base = aBase->size();
    // Six elements of 4 bytes make 24. A base of size 0 gives a matrix of size 0.
    if (base != 0 && __builtin_mul_overflow(fNumElements, base, &fSize))
        meltdown("Size of the matrix type exceeds maximum representable value.");
    if (base == 0)
        fSize = 0;
}

MatrixType::~MatrixType() {
    if (fDims)
        mempool_recycle(fDims);
}

std::uint64_t MatrixType::dim(int aIndex) const {
    if (aIndex < 0)
        meltdown("Invalid dimension");
    // Dimensions past the last one count as 1, so a 2 x 3 matrix can be asked for its third.
    if (aIndex >= fNumDims)
        return 1;
    return fDims[aIndex];
}

// At most one dimension may exceed 1: 1 x 5 x 1 is a vector, as are 1 x 1 and 0 x 5, but 2 x 3 is
// not.
bool MatrixType::isVector() const {
    if (fNumDims < 2)
        return true;
    int above = 0;
    for (int i = 0; i < fNumDims; ++i)
        if (fDims[i] > 1)
            ++above;
    return above <= 1;
}

// Gives the position in elements, not bytes, and needs one subscript per dimension. The fastest
// dimension is visited first: the first for column-major, the last for row-major. In a 2 x 3
// matrix, (0, 1) is element 2 in column-major order and element 1 in row-major order.
std::uint64_t MatrixType::linearIndex(const std::size_t* aSubscripts) const {
    std::uint64_t index = 0;
    std::uint64_t stride = 1;
    for (int k = 0; k < fNumDims; ++k) {
        const int d = fColumnMajor ? k : fNumDims - 1 - k;
        // Each subscript is checked on its own, because a wrong pair can still add up to a
        // position inside the matrix.
        if (aSubscripts[d] >= fDims[d])
            meltdown("Index is out of bounds accessing matrix.");
        index += aSubscripts[d] * stride;
        stride *= fDims[d];
    }
    return index;
}

// ---------------------------------------------------------------- structs and cells

StructType::StructType(CG::Type* aIrStruct, MemPool* aPool, unsigned aFieldCapacity)
    : StructType(STRUCT, aIrStruct, aPool, aFieldCapacity) {}

StructType::StructType(Kind aKind, CG::Type* aIrStruct, MemPool* aPool, unsigned aFieldCapacity)
    : Type(aKind, 0), fPool(aPool), fFields(aPool), fType(aIrStruct) {
    // The capacity only reserves room; the fields themselves arrive through addField.
    fFields.reserve(static_cast<int>(aFieldCapacity));
    recomputeSize();
}

// The size is taken from the IR type, which knows the padding, and not summed over the fields. If
// the IR type is missing or its size unknown, fSize keeps its earlier value.
void StructType::recomputeSize() {
    if (!fType) {
        client_assertion_failed(kTypeFile, __LINE__, "fType != 0");
        return;
    }
    const CG::Size64 sz = fType->compileTimeSize();
    if (sz.isUnknown()) {
        client_assertion_failed(kTypeFile, __LINE__, "!sz.isUnknown()");
        return;
    }
    fSize = sz.toUint64();
}

int StructType::numFields() const {
    // Asking about fields locks the type, so a count, index or field type once given out cannot be
    // changed by a later addField.
    lock();
    return fFields.size();
}

const char* StructType::fieldName(int aIndex) const {
    lock();
    if (!(0 <= aIndex && aIndex < fFields.size())) {
        client_assertion_failed(kTypeFile, __LINE__, "0 <= aIndex && aIndex < fFields->size()");
        return nullptr;
    }
    return fFields[aIndex].fName;
}

Type* StructType::fieldType(int aIndex) const {
    lock();
    if (!(0 <= aIndex && aIndex < fFields.size())) {
        client_assertion_failed(kTypeFile, __LINE__, "0 <= aIndex && aIndex < fFields->size()");
        return nullptr;
    }
    return fFields[aIndex].fType;
}

// An unknown name gives nullptr and raises no assertion, unlike an index out of range.
Type* StructType::fieldType(const char* aName) const {
    const int i = fieldIndex(aName);
    return i < 0 ? nullptr : fFields[i].fType;
}

int StructType::fieldIndex(const char* aName) const {
    lock();
    // Compares pointers, not characters: the same name held in a different string is not found.
    for (int i = 0; i < fFields.size(); ++i)
        if (fFields[i].fName == aName)
            return i;
    return -1;
}

std::uint64_t StructType::fieldOffset(int aFieldIndex) const {
    if (!(0 <= aFieldIndex && aFieldIndex < fFields.size())) {
        client_assertion_failed(kTypeFile, __LINE__, "0 <= aFieldIndex && aFieldIndex < fFields->size()");
        return 0;
    }
    // The offset comes from the IR struct, so fields must be added in the order in which they are
    // declared there.
    return cg_type_struct_member_offset_i(fType, aFieldIndex).toUint64();
}

void StructType::addField(const char* aName, Type* aType) {
    // A field that comes too late is dropped, leaving the type as its users have already seen it.
    if (fLocked) {
        client_assertion_failed(kTypeFile, __LINE__, "StructType is locked and cannot be changed!");
        return;
    }
    fFields.append(Field{aName, aType});
    recomputeSize();
}

CellType::CellType(CG::Type* aIrStruct, const CG::GrowableArray<CG::Size64>& aDims, MemPool* aPool)
    : StructType(CELL, aIrStruct, aPool,
                 CG::AggregateType::cast(aIrStruct) ? CG::AggregateType::cast(aIrStruct)->numFields() : 0),
      fCellDims(aPool) {
    // The constructor records the shape only; the type of each cell still has to be added as a
    // field, in cell order.
    for (int i = 0; i < aDims.size(); ++i)
        fCellDims.append(aDims[i]);
}

std::uint64_t CellType::cellOffset(int aCellIndex) const {
    if (!(0 <= aCellIndex && aCellIndex < numCells())) {
        client_assertion_failed(kTypeFile, __LINE__, "0 <= aCellIndex && aCellIndex < numCells()");
        return 0;
    }
    lock();
    // Cell k is stored as field k, so its offset is simply that field's offset.
    return fieldOffset(aCellIndex);
}

Type* CellType::cellType(int aCellIndex) const {
    return fieldType(aCellIndex);
}

// The first subscript varies fastest: in a 2 x 3 cell, (1, 2) gives 1 + 2 * 2 = 5. A single
// subscript is therefore already a linear index. Ranges are left to the caller.
std::uint64_t CellType::cellIndex(const std::size_t* aSubscripts, int aNumSubscripts) const {
    std::uint64_t index = 0;
    std::uint64_t stride = 1;
    for (int k = 0; k < aNumSubscripts; ++k) {
        index += aSubscripts[k] * stride;
        // Subscripts beyond the stored dimensions leave the stride alone, so a trailing 0 does no
        // harm.
        if (k < fCellDims.size())
            stride *= fCellDims[k].toUint64();
    }
    return index;
}

// ---------------------------------------------------------------- free functions

FXP::DataType fixptContainerType(const AtomicType* aType) {
    const FXP::DataType d = aType->fxpType();
    if (!d.isTrueFixpt())
        meltdown("Unsupported type for fixpt container");
    // Rounds the word length up to a storage width and keeps the sign: 17 bits go into 32, and 65
    // into 64 * 2 = 128. At 129 bits the result is 192, which is refused below.
    const int w = d.wordLength();
    int width;
    if (w <= 8)
        width = 8;
    else if (w <= 16)
        width = 16;
    else if (w <= 32)
        width = 32;
    else if (w <= 64)
        width = 64;
    else
        width = 64 * ((w + 63) / 64);
    if (width > 128)
        meltdown("Unsupported integer size for fixpt container");
    return FXP::DataType::intT(d.isSigned(), width);
}

// A struct counts as a cell when it has exactly two fields and the first is called "_size". The
// text is compared here because a literal does not share its address with the stored name.
bool isCellStruct(const CG::Type* aIrType) {
    const CG::StructType* st = CG::StructType::cast(aIrType);
    return st && st->numFields() == 2 && st->fieldName(0) &&
           std::strcmp(cg_string_toascii(st->fieldName(0)), "_size") == 0;
}

// Looks at the element class alone; complexity and shape are added by typeFromQyArray. Classes
// without a scalar counterpart, such as structs, give nullptr, which callers must expect.
Type* scalarTypeFromQyArray(MemPool* aPool, const qyArray_tag* aArray) {
    switch (aArray->classID()) {
    case qyLOGICAL_CLASS:
        return poolNew<BoolType>(aPool);
    case qyCHAR_CLASS:
        return poolNew<CharType>(aPool);
    case qyDOUBLE_CLASS:
        return poolNew<DoubleType>(aPool);
    case qySINGLE_CLASS:
        return poolNew<SingleType>(aPool);
    case qyINT8_CLASS:
        return poolNew<IntType>(aPool, 8, true);
    case qyUINT8_CLASS:
        return poolNew<IntType>(aPool, 8, false);
    case qyINT16_CLASS:
        return poolNew<IntType>(aPool, 16, true);
    case qyUINT16_CLASS:
        return poolNew<IntType>(aPool, 16, false);
    case qyINT32_CLASS:
        return poolNew<IntType>(aPool, 32, true);
    case qyUINT32_CLASS:
        return poolNew<IntType>(aPool, 32, false);
    case qyINT64_CLASS:
        return poolNew<IntType>(aPool, 64, true);
    case qyUINT64_CLASS:
        return poolNew<IntType>(aPool, 64, false);
    default:
        return nullptr;
    }
}

// Builds from the inside out: element, then complex, then matrix. A 2 x 3 complex double array
// becomes a matrix of complex of double, while a scalar array stays without a matrix around it.
Type* typeFromQyArray(MemPool* aPool, const qyArray_tag* aArray) {
    Type* e = scalarTypeFromQyArray(aPool, aArray);
    if (!e)
        return nullptr;
    if (aArray->isComplex()) {
        if (!e->isAtomic())
            return nullptr;
        e = poolNew<ComplexType>(aPool, e);
    }
    if (qyIsScalar(aArray))
        return e;
    const qySize n = aArray->get_number_of_dimensions();
    // MatrixType counts dimensions in an int, so a larger number is turned away before the cast.
    if (n > static_cast<qySize>(std::numeric_limits<std::int32_t>::max()))
        return nullptr;
    // The flag marks column-major order, the host's own layout, so linearIndex agrees with the
    // order of the array's data.
    return poolNew<MatrixType>(aPool, aPool, e, true, static_cast<int>(n), aArray->get_dimensions());
}

} // namespace CGI
