/*
 * Makes constants and sees to it that equal ones are one shared object. Most makers bring the
 * value into the target type, build a probe on the stack and hand it to intern, which returns the
 * match from the context's constant table or stores a copy in the constant pool. newIntegerConst
 * builds in the pool at once to save that copy, and methodConst stays out of the table.
 * createConst0, createConst and createConstFrom choose a maker by type or class, and the first two
 * build composites by recursion. Names pass through str, so that the table can compare them by
 * address.
 */
#include "voxr/factory/constfactory.hpp"

#include <string>

#include "../type/scratcharray.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/hashtable.hpp"
#include "voxr/const/consttools.hpp"
#include "voxr/tag/tag.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"

namespace CG {

namespace {
constexpr const char* kFactoryPath = "voxr/export/include/voxr/factory/constfactory";

FXP::DataValue fromBits(const FXP::DataType& aType, std::uint64_t aBits) {
    return FXP::DataValue::fromStoredBits(aType, &aBits, 1);
}

// An integer type's data type, made once a thread for each width and signedness: the folds intern
// new integers by the ten thousand, and making the data type cost a tenth of each.
constexpr std::uint64_t kMade = std::uint64_t(1) << 63; // above every packed field
// What is known about one width and signedness. A slot lives in a thread-local table, so it is
// filled and read without locks.
struct IntegerSlot {
    std::uint64_t fPacked = 0; // with kMade once made
    // Where a constant of the type keeps one word: the packed type's number and the bits of the word
    // a value leaves unused (fUnused < 0: it does not).
    std::uint8_t fNumber = 0;
    std::int8_t fUnused = -1;
    bool fSigned = false;
};
// The slow path of integerSlot, kept out of line so that the inlined part stays small. On null the
// slot stays unmade and the caller falls back to the type's own fxpType.
[[gnu::noinline]] const IntegerSlot* makeIntegerSlot(IntegerSlot& aSlot, const IntegerType* aType) {
    const FXP::DataType t = aType->fxpType();
    std::uint64_t packed = 0;
    // Bit 63 has to be free, because kMade is stored there; it tells a filled slot from an empty
    // one even if the type packs to 0.
    if (!t.pack(packed) || (packed & kMade))
        return nullptr;
    // If this fails the slot is still made and gives the data type, but fUnused stays -1 and
    // newIntegerConst takes the general constructor.
    if (t.hasStoredInteger() && t.bias() == 0.0 && t.wordLength() >= 1 && t.wordLength() <= 64 &&
        numberPackedValueType(packed, aSlot.fNumber)) {
        // Lies between 0 and 63, as the length is 1 to 64, so it is a valid shift count. A 12-bit
        // type leaves 52 bits unused.
        aSlot.fUnused = static_cast<std::int8_t>(64 - t.wordLength());
        aSlot.fSigned = t.isSigned();
    }
    aSlot.fPacked = packed | kMade;
    return &aSlot;
}
[[gnu::always_inline]] inline const IntegerSlot* integerSlot(const IntegerType* aType) {
    // Indexed by signedness and then width, with width 0 left idle. Nothing else is in the key, so
    // integer types that agree in both must also share one data type.
    static thread_local IntegerSlot made[2][65];
    const int bits = aType->numBits();
    // Checked before indexing; other widths have no slot and go through fxpType each time.
    if (bits < 1 || bits > 64)
        return nullptr;
    IntegerSlot& slot = made[aType->isSigned()][bits];
    return slot.fPacked & kMade ? &slot : makeIntegerSlot(slot, aType); // inline: made but once a width
}
FXP::DataType integerDataType(const IntegerType* aType) {
    const IntegerSlot* slot = integerSlot(aType);
    // kMade is no part of the packed type and must be cleared before unpacking.
    return slot ? FXP::DataType::fromPacked(slot->fPacked & ~kMade) : aType->fxpType();
}
// The word a constant keeps of aValue, as the stored bits of one limb make it: the low word-length
// bits, sign-extended where the type is signed.
std::uint64_t integerWord(const IntegerSlot& aSlot, std::int64_t aValue) {
    // Needs fUnused >= 0. Moving the value to the top drops the bits above the word length: for 8
    // bits the shift is 56, and 300 loses its ninth bit and ends up as 44.
    const std::uint64_t shifted = static_cast<std::uint64_t>(aValue) << aSlot.fUnused;
    // The signed branch shifts arithmetically to copy the sign bit down: 200 in a signed 8-bit
    // type becomes -56, while the unsigned branch keeps 200.
    return aSlot.fSigned ? static_cast<std::uint64_t>(static_cast<std::int64_t>(shifted) >> aSlot.fUnused)
                         : shifted >> aSlot.fUnused;
}
} // namespace
FXP::MathMode ConstFactory::defaultMathMode() {
    return FXP::MathMode::nearSaturate();
}

// Equal names get one pointer, which Const::computeHash and hashEquals rely on. Null stays null
// and means unnamed.
const char* ConstFactory::str(const char* aText) const {
    return aText ? fCtx->cgString(aText) : nullptr;
}

// Turns a probe into the one shared constant with its identity. The probe must be complete,
// private flag included, since both the search and the copy read it.
template <class T> T* ConstFactory::intern(T& aProbe) {
    aProbe.computeHash();
    HashTable* table = fCtx->constTable();
    // The cast rests on hashEquals, which matches only constants of the same kind.
    if (CG_Obj* found = table->find(&aProbe))
        return static_cast<T*>(found);
    MemPool* pool = fCtx->constPool();
    T* c = new (pool) T(aProbe);
    // Comes before the insertion, so that the table does not receive a constant still leaning on
    // memory borrowed by the probe, which ends with this call.
    c->persist(pool);
    table->insertNew(c); // made just now: not in the table
    // Announced only for a new constant; a match found above was announced when it was made.
    cg_obj_created(c);
    return c;
}

// A quasi-numeric constant of the class aType's kind asks for; aValue is already in aType.
#define CG_MAKE_CONST(cls, ...)                                                                              \
    do {                                                                                                     \
        cls probe(fCtx, __VA_ARGS__);                                                                        \
        return intern(probe);                                                                                \
    } while (0)

BoolConst* ConstFactory::boolConst(bool aValue, const char* aName) {
    CG_MAKE_CONST(BoolConst, fTypes.boolType(), fromBits(FXP::DataType::booleanT(), aValue ? 1 : 0),
                  str(aName), scopeFor(aName), aName != nullptr);
}
CharConst* ConstFactory::charConst(signed char aValue, const char* aName) {
    CG_MAKE_CONST(
        CharConst, fTypes.charType(),
        fromBits(FXP::DataType::signedT(8), static_cast<std::uint64_t>(static_cast<std::int64_t>(aValue))),
        str(aName), scopeFor(aName), aName != nullptr);
}
DoubleConst* ConstFactory::doubleConst(double aValue, const char* aName) {
    CG_MAKE_CONST(DoubleConst, fTypes.doubleType(),
                  FXP::DataValue::fromDouble(FXP::DataType::doubleT(), aValue, defaultMathMode()), str(aName),
                  scopeFor(aName), aName != nullptr);
}
Const* ConstFactory::inferredConst(double aValue, InferredType* aType) {
    // A DoubleConst whose kind is Inferred, because the kind comes from the type. It is thus a
    // different constant from doubleConst's of the same number until Const::setType makes it a
    // double. It has neither name nor scope.
    DoubleConst probe(fCtx, aType ? aType : fTypes.inferredType(),
                      FXP::DataValue::fromDouble(FXP::DataType::doubleT(), aValue, defaultMathMode()), nullptr,
                      nullptr, false);
    return intern(probe);
}
SingleConst* ConstFactory::singleConst(float aValue, const char* aName) {
    CG_MAKE_CONST(
        SingleConst, fTypes.singleType(),
        FXP::DataValue::fromDouble(FXP::DataType::singleT(), static_cast<double>(aValue), defaultMathMode()),
        str(aName), scopeFor(aName), aName != nullptr);
}
IntegerConst* ConstFactory::integerConst(IntegerType* aType, std::int64_t aValue, const char* aName) {
    // aValue is taken as stored bits, not converted: 300 in an unsigned 8-bit type wraps to 44,
    // whereas quasiNumericConst would apply its math mode.
    CG_MAKE_CONST(IntegerConst, aType, fromBits(integerDataType(aType), static_cast<std::uint64_t>(aValue)),
                  str(aName), scopeFor(aName), aName != nullptr);
}
// Gives the same result as integerConst without a name, but builds the constant straight in the
// pool. That saves a copy when the integer is new and costs a discarded block when it is not, so
// it suits callers that expect mostly new values.
IntegerConst* ConstFactory::newIntegerConst(IntegerType* aType, std::int64_t aValue) {
    MemPool* pool = fCtx->constPool();
    const IntegerSlot* slot = integerSlot(aType);
    // With a usable slot the constant gets its type number and word directly, and no DataValue is
    // made. Otherwise the value takes the usual way through stored bits.
    auto* c = slot && slot->fUnused >= 0
                  ? new (pool) IntegerConst(fCtx, aType, slot->fNumber, integerWord(*slot, aValue))
                  : new (pool) IntegerConst(fCtx, aType,
                                            fromBits(integerDataType(aType), static_cast<std::uint64_t>(aValue)),
                                            nullptr, nullptr, false);
    if (!c)
        return nullptr;
    c->computeHash();
    HashTable* table = fCtx->constTable();
    if (CG_Obj* found = table->find(c)) {
        // An equal constant exists, so this one is undone. The destructor runs first because it
        // may have a wide value to give back; then the block itself is recycled.
        c->~IntegerConst();
        mempool_recycle(c);
        return static_cast<IntegerConst*>(found);
    }
    c->persist(pool);
    table->insertNew(c);
    cg_obj_created(c);
    return c;
}
IntegerConst* ConstFactory::unsignedIntegerConst(IntegerType* aType, std::uint64_t aValue,
                                                 const char* aName) {
    // Zero-extended: a wider type sees the unsigned number, not its two's complement reading.
    const std::uint64_t limbs[2] = {aValue, 0};
    // With the second limb at 0, the largest 64-bit number stays 18446744073709551615 in a 128-bit
    // type and does not turn into -1.
    CG_MAKE_CONST(IntegerConst, aType, FXP::DataValue::fromStoredBits(aType->fxpType(), limbs, 2), str(aName),
                  scopeFor(aName), aName != nullptr);
}
IntegerConst* ConstFactory::indexConst(int aValue, const char* aName, Const::Predicate aPredicate) {
    IntegerType* t = fTypes.indexType();
    IntegerConst probe(fCtx, t,
                       fromBits(t->fxpType(), static_cast<std::uint64_t>(static_cast<std::int64_t>(aValue))),
                       str(aName), scopeFor(aName), aName && aPredicate.fUserNamed);
    // Set before interning, because hashEquals tells private and public constants apart and the
    // stored copy takes the flag from the probe.
    probe.setIsPrivate(aPredicate.fPrivate);
    return intern(probe);
}
JrkIntegerConst* ConstFactory::jrkIntegerConst(JrkIntegerType* aType, std::int64_t aValue,
                                               const char* aName) {
    // As in integerConst, aValue is the stored bit pattern and is not converted.
    CG_MAKE_CONST(JrkIntegerConst, aType, fromBits(aType->fxpType(), static_cast<std::uint64_t>(aValue)),
                  str(aName), scopeFor(aName), aName != nullptr);
}
FixptConst* ConstFactory::fixptConst(FixptType* aType, double aValue, const char* aName,
                                     const FXP::MathMode& aMode, Const::Predicate aPredicate) {
    // Here aValue is the number itself, not stored bits. It travels as a double and is brought
    // into aType by quasiNumericConst, whose choice by type makes the cast hold.
    return static_cast<FixptConst*>(
        quasiNumericConst(aType, FXP::DataValue::fromDouble(FXP::DataType::doubleT(), aValue, aMode), aName,
                          aMode, aPredicate));
}

QuasiNumericConst* ConstFactory::quasiNumericConst(QuasiNumericType* aType, const FXP::DataValue& aValue,
                                                   const char* aName, const FXP::MathMode& aMode,
                                                   Const::Predicate aPredicate) {
    // An inferred type is refused here; inferredConst is the maker for it.
    if (!aType || InferredType::isa(aType)) {
        client_assertion_failed(kFactoryPath, __LINE__, "aType && !InferredType::isa(aType)");
        return nullptr;
    }
    // Converting before the lookup lets different inputs meet in one constant: with rounding to
    // nearest, 2.9 and 3 in an integer type both end up as the constant 3.
    const FXP::DataValue v = aValue.convert(aType->fxpType(), aMode);
    const char* name = str(aName);
    Scope* scope = scopeFor(aName);
    const bool userNamed = aName && aPredicate.fUserNamed;
// One attempt per class: if aType casts to typeCls, it builds the probe, sets its flag and returns
// from the function. The cases run in order and the first match wins; if none matches, the result
// is null.
#define CG_QN_CASE(cls, typeCls)                                                                             \
    if (typeCls* t = typeCls::cast(aType)) {                                                                 \
        cls probe(fCtx, t, v, name, scope, userNamed);                                                       \
        probe.setIsPrivate(aPredicate.fPrivate);                                                             \
        return intern(probe);                                                                                \
    }
    CG_QN_CASE(BoolConst, BoolType)
    CG_QN_CASE(CharConst, CharType)
    CG_QN_CASE(DoubleConst, DoubleType)
    CG_QN_CASE(SingleConst, SingleType)
    CG_QN_CASE(IntegerConst, IntegerType)
    CG_QN_CASE(FixptConst, FixptType)
    CG_QN_CASE(JrkIntegerConst, JrkIntegerType)
#undef CG_QN_CASE
    return nullptr;
}

QuasiNumericConst* ConstFactory::numericConst(NumericType* aType, double aValue, const char* aName,
                                              const FXP::MathMode& aMode, Const::Predicate aPredicate) {
    return quasiNumericConst(aType, FXP::DataValue::fromDouble(FXP::DataType::doubleT(), aValue, aMode),
                             aName, aMode, aPredicate);
}

EnumConst* ConstFactory::enumConst(EnumType* aType, int aOrdinal, const char* aName) {
    // The ordinal is a position, not the element's value: a type with three elements takes 0, 1
    // and 2.
    if (aOrdinal < 0 || aOrdinal >= aType->numElements()) {
        client_assertion_failed(kFactoryPath, __LINE__, "aOrdinal >= 0 && aOrdinal < aType->numElements()");
        return nullptr;
    }
    CG_MAKE_CONST(EnumConst, aType, aOrdinal, str(aName), scopeFor(aName), aName != nullptr);
}
PointerConst* ConstFactory::pointerConst(PointerType* aType, std::uint64_t aAddress, const char* aName) {
    // Such a type has a constant class of its own, so the address is passed on as a handle.
    // qyArrayConst uses the context's own type, not aType.
    if (aType->isQyArray())
        return qyArrayConst(reinterpret_cast<void*>(aAddress), aName);
    CG_MAKE_CONST(PointerConst, aType, aAddress, str(aName), scopeFor(aName), aName != nullptr);
}
QyArrayConst* ConstFactory::qyArrayConst(void* aHandle, const char* aName) {
    CG_MAKE_CONST(QyArrayConst, fTypes.qyArrayType(), reinterpret_cast<std::uint64_t>(aHandle), str(aName),
                  scopeFor(aName), aName != nullptr);
}
StringConst* ConstFactory::stringConst(const char* aText, const char* aName) {
    // Null text becomes the empty string, so it gives the same constant as "" does.
    CG_MAKE_CONST(StringConst, fTypes.stringType(), fCtx->cgString(aText ? aText : ""), str(aName),
                  scopeFor(aName), aName != nullptr);
}
ComplexConst* ConstFactory::complexConst(ComplexType* aType, const FXP::DataValue& aReal,
                                         const FXP::DataValue& aImag, const char* aName) {
    QuasiNumericType* base = QuasiNumericType::cast(aType->base());
    if (!base) {
        client_assertion_failed(kFactoryPath, __LINE__, "QuasiNumericType::isa(aType->base())");
        return nullptr;
    }
    // Both parts are brought into the base type first, so that equal numbers given in different
    // data types find the same constant.
    CG_MAKE_CONST(ComplexConst, aType, aReal.convert(base->fxpType(), defaultMathMode()),
                  aImag.convert(base->fxpType(), defaultMathMode()), str(aName), scopeFor(aName),
                  aName != nullptr);
}
ComplexConst* ConstFactory::complexConst(ComplexType* aType, double aReal, double aImag, const char* aName) {
    const FXP::DataType d = FXP::DataType::doubleT();
    return complexConst(aType, FXP::DataValue::fromDouble(d, aReal, defaultMathMode()),
                        FXP::DataValue::fromDouble(d, aImag, defaultMathMode()), aName);
}
StaticMatrixConst* ConstFactory::matrixConst(StaticMatrixType* aType, Const* const* aElements,
                                             int aNumElements, const char* aName) {
    // Only the count is checked. That the elements have the matrix's base type is up to the
    // caller.
    if (!(aType->numElements() == Size64(aNumElements))) {
        client_assertion_failed(kFactoryPath, __LINE__, "aType->numElements() == aNumElements");
        return nullptr;
    }
    CG_MAKE_CONST(StaticMatrixConst, aType, aElements, aNumElements, str(aName), scopeFor(aName),
                  aName != nullptr);
}
StructConst* ConstFactory::structConst(StructType* aType, Const* const* aFields, int aNumFields,
                                       const char* aName) {
    // As with matrices, the count is checked but the types of the fields are not.
    if (aType->numFields() != aNumFields) {
        client_assertion_failed(kFactoryPath, __LINE__, "aType->numFields() == aNumFields");
        return nullptr;
    }
    CG_MAKE_CONST(StructConst, aType, aFields, aNumFields, str(aName), scopeFor(aName), aName != nullptr);
}
MethodConst* ConstFactory::methodConst(MethodType* aType, const char* aName, bool aStatic) {
    // Methods have identity: each is a new constant.
    auto* m = new (fCtx->constPool()) MethodConst(fCtx, aType, aStatic, str(aName), fScope);
    // The hash is set but the constant is not entered in the table, so two calls with equal
    // arguments give two objects.
    m->computeHash();
    cg_obj_created(m);
    return m;
}

// Builds the zero of a type, going down through matrices and structs. Null means that the type, or
// some part of it, has no zero here.
Const* ConstFactory::createConst0(Type* aType) {
    if (QuasiNumericType* q = QuasiNumericType::cast(aType))
        return InferredType::isa(q) ? nullptr : quasiNumericConst(q, FXP::DataValue::zero(q->fxpType()));
    if (ComplexType* c = ComplexType::cast(aType)) {
        QuasiNumericType* b = QuasiNumericType::cast(c->base());
        if (!b)
            return nullptr;
        const FXP::DataValue z = FXP::DataValue::zero(b->fxpType());
        return complexConst(c, z, z);
    }
    if (StaticMatrixType* m = StaticMatrixType::cast(aType)) {
        const Size64 n = m->numElements();
        // One zero serves for all elements: constants are shared, so the array just repeats the
        // pointer.
        Const* z = createConst0(m->base());
        // The size must be known before toInt64 sets the length of the array.
        if (!z || !n.isKnown())
            return nullptr;
        ScratchArray<Const*> e(fCtx->pool0(), static_cast<std::size_t>(n.toInt64()));
        for (std::size_t i = 0; i < e.size(); ++i)
            e[i] = z;
        return matrixConst(m, e.data(), static_cast<int>(e.size()));
    }
    if (StructType* s = StructType::cast(aType)) {
        ScratchArray<Const*> f(fCtx->pool0(), s->numFields());
        for (int i = 0; i < s->numFields(); ++i)
            if (!(f[i] = createConst0(s->fieldType(i))))
                return nullptr;
        return structConst(s, f.data(), s->numFields());
    }
    return nullptr;
}

// Turns a Value back into a constant, choosing by its type, which also justifies the unchecked
// casts. aPredicate reaches only quasi-numeric values; the other makers take no predicate.
Const* ConstFactory::createConst(const Value* aValue, const char* aName, Const::Predicate aPredicate) {
    if (!aValue)
        return nullptr;
    Type* t = aValue->type();
    if (QuasiNumericType* q = QuasiNumericType::cast(t))
        return quasiNumericConst(q, static_cast<const QuasiNumericValue*>(aValue)->toFxpValue(), aName,
                                 defaultMathMode(), aPredicate);
    if (EnumType* e = EnumType::cast(t))
        return enumConst(e, static_cast<const EnumValue*>(aValue)->toInt(), aName);
    if (PointerType* p = PointerType::cast(t))
        return pointerConst(p, static_cast<const PointerValue*>(aValue)->address(), aName);
    if (StringType::isa(t))
        return stringConst(static_cast<const StringValue*>(aValue)->toString(), aName);
    if (ComplexType* c = ComplexType::cast(t)) {
        const auto* v = static_cast<const ComplexValue*>(aValue);
        return complexConst(c, v->real(), v->imag(), aName);
    }
    if (StaticMatrixType* m = StaticMatrixType::cast(t)) {
        const auto* v = static_cast<const StaticMatrixValue*>(aValue);
        ScratchArray<Const*> e(fCtx->pool0(), static_cast<std::size_t>(v->numElements().toInt64()));
        for (std::size_t i = 0; i < e.size(); ++i)
            if (!(e[i] = createConst(v->element(static_cast<int>(i)))))
                return nullptr;
        return matrixConst(m, e.data(), static_cast<int>(e.size()), aName);
    }
    if (StructType* s = StructType::cast(t)) {
        const auto* v = static_cast<const StructValue*>(aValue);
        ScratchArray<Const*> f(fCtx->pool0(), v->numFields());
        for (int i = 0; i < v->numFields(); ++i)
            if (!(f[i] = createConst(v->field(i))))
                return nullptr;
        return structConst(s, f.data(), v->numFields(), aName);
    }
    return nullptr;
}

// Gives the value of aConst under a new name, or under none. Parts of matrices and structs are
// reused as they are, being shared constants already.
Const* ConstFactory::createConstFrom(const char* aName, const Const* aConst) {
    if (!aConst)
        return nullptr;
    if (const QuasiNumericConst* q = QuasiNumericConst::cast(aConst))
        return quasiNumericConst(q->quasiNumericType(), q->fxpValue(), aName);
    if (const EnumConst* e = EnumConst::cast(aConst))
        return enumConst(e->type(), e->ordinal(), aName);
    // Tested before PointerConst, because a QyArrayConst is one too, as the return type of
    // pointerConst shows.
    if (const QyArrayConst* h = QyArrayConst::cast(aConst))
        return qyArrayConst(h->toQyArray(), aName);
    if (const PointerConst* p = PointerConst::cast(aConst))
        return pointerConst(p->type(), p->address(), aName);
    if (const StringConst* s = StringConst::cast(aConst))
        return stringConst(s->text(), aName);
    if (const ComplexConst* c = ComplexConst::cast(aConst))
        return complexConst(c->type(), c->realFxpValue(), c->imagFxpValue(), aName);
    if (const StaticMatrixConst* m = StaticMatrixConst::cast(aConst)) {
        ScratchArray<Const*> e(fCtx->pool0(), m->numElements());
        for (int i = 0; i < m->numElements(); ++i)
            e[i] = m->element(i);
        return matrixConst(m->type(), e.data(), m->numElements(), aName);
    }
    if (const StructConst* s = StructConst::cast(aConst)) {
        ScratchArray<Const*> f(fCtx->pool0(), s->numFields());
        for (int i = 0; i < s->numFields(); ++i)
            f[i] = s->field(i);
        return structConst(s->type(), f.data(), s->numFields(), aName);
    }
    // Reached by constants without a plain value, such as functions and methods.
    client_assertion_failed(kFactoryPath, __LINE__, "the constant has a value form");
    return nullptr;
}

#undef CG_MAKE_CONST

// Declares a function with the same signature and effects under a free name. The factory's scope
// is preferred to the function's own; with neither there is nothing to declare it in, and the
// result is null.
Fcn* ConstFactory::createPrototype(const Fcn* aFcn) {
    Scope* scope = fScope ? fScope : aFcn->scope();
    if (!scope)
        return nullptr;
    const std::string base = aFcn->name() ? aFcn->name() : "fcn";
    std::string name = base;
    // Tries names until one is free: for "f" these are f, f_proto, f_proto_1, f_proto_2 and so on.
    // In the function's own scope "f" is normally taken by the function itself.
    for (int n = 0; scope->findByName(name.c_str()); ++n)
        name = base + "_proto" + (n ? "_" + std::to_string(n) : std::string());
    FcnBuilder b(scope, name.c_str(), nullptr, HostPrototypeKind, aFcn->isVariadic(), aFcn->isExternal());
    for (int i = 0; i < aFcn->numIoVars(); ++i) {
        const Var* from = aFcn->ioVar(i);
        // The io variables list the inputs first, so an index below numInputs is an input and the
        // rest are outputs. Keeping this order keeps the signature.
        Var* v = i < aFcn->numInputs() ? b.createInput(from->type(), from->name()) : b.createOutput(from->type(), from->name());
        v->copyPropertiesFrom(from);
        v->copyTags(from);
    }
    b.setEffectsMemento(aFcn->effectsMemento());
    return b.create();
}

} // namespace CG

CG::Const* cg_const_create_numeric_from_double(CG_Ctx* aCtx, CG::NumericType* aType, double aValue) {
    return CG::ConstFactory(aCtx).numericConst(aType, aValue);
}

// Interned constants are shared, so the caller must know that nothing else still holds this one.
// Null is ignored.
void cg_const_destroy(CG::Const* aConst) {
    if (!aConst)
        return;
    // Must come before the deletion, or the table would keep a pointer to freed memory and a later
    // search could run into it.
    aConst->ctx()->constTable()->remove(aConst);
    CG::poolDelete(aConst);
}
