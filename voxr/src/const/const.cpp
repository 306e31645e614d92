/*
 * Gives constants their identity, their stored value and their forms as Value objects and text.
 * computeHash folds kind, type, name, scope and the subclass's valueHash into fHash; hashEquals
 * then decides whether two constants in the context's table are the same one, leaving the payload
 * to sameValue. Scalars keep a small value as one word plus a number into a process-wide table of
 * packed data types, and otherwise own a DataValue in the constant pool. Names, scopes and
 * composite parts are compared by address, so equal ones must already share one pointer.
 */
#include "voxr/const/const.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>

#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/hashtable.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/type/type.hpp"

namespace CG {

// A scalar constant with its value in the record takes a 112-byte block of the constant pool.
static_assert(sizeof(QuasiNumericConst) <= 96, "scalar constant record");

namespace {
constexpr const char* kConstPath = "voxr/export/include/voxr/const/const";

std::size_t mix(std::size_t aSeed, std::size_t aValue) {
    return aSeed ^ (aValue + 0x9e3779b97f4a7c15ull + (aSeed << 6) + (aSeed >> 2));
}

// Constants of one type are the same object only for the very same stored value: a NaN constant is
// one constant (its bit pattern is its value), though no NaN is the same number as another.
bool identicalValues(const FXP::DataValue& aA, const FXP::DataValue& aB) {
    if (!(aA.dataType() == aB.dataType()))
        return false;
    // Bits rather than numbers also keep +0.0 and -0.0 apart, which a numeric comparison would
    // call equal.
    if (aA.dataType().isFloat())
        return std::bit_cast<std::uint64_t>(aA.toDouble()) == std::bit_cast<std::uint64_t>(aB.toDouble());
    // One type, one stored integer: the same number without the exact comparison, which the interning
    // of every equal constant would otherwise pay.
    if (aA.dataType().hasStoredInteger() && aA.getFatVal().fBits == aB.getFatVal().fBits)
        return true;
    return aA.compare(aB) == 0;
}

std::size_t valueBitsHash(const FXP::DataValue& aValue) {
    if (aValue.dataType().isFloat())
        return std::hash<std::uint64_t>()(std::bit_cast<std::uint64_t>(aValue.toDouble()));
    // The limbs up to the last one not zero: most values fill one, and the rest would cost a mix each.
    const FXP::FatVal f = aValue.getFatVal();
    std::size_t n = f.fBits.size();
    // A zero value leaves no limbs and hashes to 0; the value 5 leaves one and hashes to mix(0,
    // 5). QuasiNumericConst::valueHash must give the same results for a value kept as a word.
    while (n > 0 && f.fBits[n - 1] == 0)
        --n;
    std::size_t h = 0;
    for (std::size_t i = 0; i < n; ++i)
        h = mix(h, static_cast<std::size_t>(f.fBits[i]));
    return h;
}
} // namespace

// ---------------------------------------------------------------- Const

Const::Const(CG_Ctx* aCtx, Type* aType, const char* aName, Scope* aScope, bool aUserNamed)
    : Symbol(CG_CONST, aName, aCtx), fCtx(aCtx), fType(aType), fDeclScope(aScope),
      fKind(static_cast<std::int8_t>(aType ? aType->kind() : TypeKind::Invalid)),
      fUserNamed(aUserNamed && aName) {}

// Carries fHash over, so the copy that ConstFactory::intern makes of its probe needs no second
// computeHash. Symbol is built afresh from the name, which is why the private flag is set by hand.
Const::Const(const Const& aOther)
    : Symbol(CG_CONST, aOther.name(), aOther.fCtx), fCtx(aOther.fCtx), fType(aOther.fType), fDeclScope(aOther.fDeclScope),
      fHash(aOther.fHash), fKind(aOther.fKind), fUserNamed(aOther.fUserNamed) {
    setIsPrivate(aOther.isPrivate());
}

bool Const::hashEquals(const CG_Obj* aOther) const {
    const Const* o = Const::cast(aOther);
    if (!o)
        return false;
    if (o == this)
        return true;
    // The user-named and private flags count here but are not in the hash: constants that differ
    // only in them collide and are told apart by this test. The kind is compared before sameValue,
    // whose overrides cast without checking.
    return o->fKind == fKind && o->fType == fType && o->name() == name() && o->fDeclScope == fDeclScope &&
           o->fUserNamed == fUserNamed && o->isPrivate() == isPrivate() && sameValue(o);
}

// Type, name and scope go in by address, so the hash holds only within one process and goes stale
// when one of these fields changes.
void Const::computeHash() {
    std::size_t h = static_cast<std::size_t>(fKind);
    h = mix(h, std::hash<const void*>()(fType));
    h = mix(h, std::hash<const void*>()(name()));
    h = mix(h, std::hash<const void*>()(fDeclScope));
    // Folds the upper half into the lower, so all 64 bits of the mix bear on the 32 that are kept.
    const auto full = static_cast<std::uint64_t>(mix(h, valueHash()));
    fHash = static_cast<std::uint32_t>(full ^ (full >> 32));
}

void Const::setType(Type* aType) {
    // The one change of kind allowed. It needs no new object, since ConstFactory::inferredConst
    // already builds a DoubleConst under the inferred type.
    if (aType && fKind == TypeKind::Inferred && DoubleType::isa(aType)) {
        fType = aType, fKind = static_cast<std::int8_t>(TypeKind::Double);
        cg_obj_note_shared_edit(this);
        return;
    }
    if (!aType || aType->kind() != fKind) {
        client_assertion_failed(kConstPath, __LINE__, "aType->kind() == kind()");
        return;
    }
    if (fType != aType)
        fType = aType, cg_obj_note_shared_edit(this);
}

// Pairs with rehash: a change to a field that computeHash reads belongs between the two calls, so
// that the table files the constant under its new hash.
void Const::unhash() {
    fCtx->constTable()->remove(this);
}

void Const::rehash() {
    computeHash();
    fCtx->constTable()->insert(this);
}

MemPool* Const::pool() const {
    // A function with a body is made bare in its context's pool or with its pool's word (see IsPoolWorded).
    // The flag is read as a Fcn: the function's own destructor frees its io array through here.
    if (CoreFcn::isa(this))
        return static_cast<const Fcn*>(this)->poolIsCtxs() ? fCtx->pool0() : poolWordedPool(this);
    return mempool_of(this);
}

// The default is an empty Ref, meaning no value form; the matrix and struct versions test for it
// before they set an element.
Ref<Value> Const::value(MemPool*) const {
    return Ref<Value>();
}

// Looser than hashEquals: types may match by structure instead of address, names and scopes can be
// left out, and the user-named and private flags play no part.
bool Const::equals(const Const* aOther, bool aIgnoreNames, bool aIgnoreScopes) const {
    if (aOther == this)
        return true;
    // Must come before sameValue, which casts aOther to this constant's own class.
    if (!aOther || aOther->fKind != fKind)
        return false;
    if (!aIgnoreNames && aOther->name() != name())
        return false;
    if (!aIgnoreScopes && aOther->fDeclScope != fDeclScope)
        return false;
    if (aOther->fType != fType &&
        !(fType && fType->equals(aOther->fType, false, aIgnoreScopes, aIgnoreNames)))
        return false;
    return sameValue(aOther);
}

std::string Const::toString() const {
    return name() ? name() : "<const>";
}

// ---------------------------------------------------------------- scalars

QuasiNumericConst::QuasiNumericConst(CG_Ctx* aCtx, QuasiNumericType* aType, const FXP::DataValue& aValue,
                                     const char* aName, Scope* aScope, bool aUserNamed)
    : ScalarConst(aCtx, aType, aName, aScope, aUserNamed) {
    keep(aValue);
}
// A wide value is copied into a block of its own, because each destructor recycles the block it
// points to; a word and its type number are simply copied.
QuasiNumericConst::QuasiNumericConst(const QuasiNumericConst& aOther) : ScalarConst(aOther) {
    if (aOther.fWide)
        keep(*aOther.fValue.fWide);
    else
        fValueType = aOther.fValueType, fValue.fWord = aOther.fValue.fWord;
}
QuasiNumericConst::~QuasiNumericConst() {
    if (fWide)
        mempool_recycle(fValue.fWide);
}
// Packed data types by number; a constant's fValueType is an index into this. Entries are appended
// and then left unchanged, so a number stays good once given out.
std::atomic<std::uint64_t> gPackedValueTypes[256];

namespace {
// Counts the filled entries. Readers look only below it, so raising it is what makes a new entry
// visible.
std::atomic<unsigned> gNumPackedValueTypes{0};
std::mutex gPackedValueTypesTaking;
} // namespace

// Finds the number of a packed type, adding the type if it is new. Returns false only when the
// table is full, and then leaves aNumber alone.
bool numberPackedValueType(std::uint64_t aPacked, std::uint8_t& aNumber) {
    auto find = [&](unsigned aCount) {
        for (unsigned i = 0; i < aCount; ++i)
            if (gPackedValueTypes[i].load(std::memory_order_relaxed) == aPacked) {
                aNumber = static_cast<std::uint8_t>(i);
                return true;
            }
        return false;
    };
    // The common case takes no lock: the acquire here pairs with the release store below, so each
    // entry under the count read is already written.
    if (find(gNumPackedValueTypes.load(std::memory_order_acquire)))
        return true;
    std::lock_guard<std::mutex> taking(gPackedValueTypesTaking);
    const unsigned n = gNumPackedValueTypes.load(std::memory_order_relaxed);
    // Another thread may have added the type between the first search and the lock; without this
    // second look it could get two numbers.
    if (find(n))
        return true;
    // A number must fit the eight bits of fValueType, so 0 to 255 are all there are.
    if (n == 256)
        return false;
    gPackedValueTypes[n].store(aPacked, std::memory_order_relaxed);
    // Raised only after the entry is stored; the other order would let a reader see a slot that is
    // not yet filled.
    gNumPackedValueTypes.store(n + 1, std::memory_order_release);
    aNumber = static_cast<std::uint8_t>(n);
    return true;
}

void QuasiNumericConst::keep(const FXP::DataValue& aValue) {
    std::uint64_t packed = 0;
    // All three must hold for the word form: the value fits one word, its type packs, and the type
    // gets a number. A full type table therefore costs memory, not correctness.
    if (FXP::DataValue::isOneWord(aValue.dataType()) && aValue.dataType().pack(packed) &&
        numberPackedValueType(packed, fValueType)) {
        fValue.fWord = aValue.oneWord();
        return;
    }
    // Each constant holds its own copy (a probe's goes with the probe).
    fValue.fWide = new (ctx()->constPool()) FXP::DataValue(aValue);
    fWide = true;
}

bool QuasiNumericConst::sameValue(const Const* aOther) const {
    const QuasiNumericConst* o = static_cast<const QuasiNumericConst*>(aOther);
    // Same type number and same word settle it without building a DataValue. A miss is not yet a
    // no, as one side may be wide, so the full comparison follows.
    if (!fWide && !o->fWide && fValueType == o->fValueType && fValue.fWord == o->fValue.fWord)
        return true;
    return identicalValues(fxpValue(), o->fxpValue());
}
std::size_t QuasiNumericConst::valueHash() const {
    // A one-word stored integer hashes as its limbs (the word cut to its length, the rest zero)
    // without the value being made: every constant interned asks this.
    if (!fWide) {
        const FXP::DataType t = FXP::DataType::fromPacked(packedValueType(fValueType));
        if (!t.isFloat()) {
            std::uint64_t w = fValue.fWord;
            // Drops the sign extension: a signed 8-bit -1 kept as all ones becomes 0xFF. A 64-bit
            // length skips the mask, since shifting by 64 is undefined.
            if (t.wordLength() < 64)
                w &= (std::uint64_t(1) << t.wordLength()) - 1;
            // Zero gives 0 and anything else a single mix, just as valueBitsHash does with no
            // limbs or with one.
            return w ? mix(0, static_cast<std::size_t>(w)) : 0;
        }
    }
    return valueBitsHash(fxpValue());
}
Ref<Value> QuasiNumericConst::value(MemPool* aPool) const {
    return ValueFactory(ctx(), aPool).quasiNumericValue(quasiNumericType(), fxpValue());
}
// True for whole numbers from 0 to 4294967295; -1 and 2.5 both fail.
bool QuasiNumericConst::fitsInHostUnsignedInt() const {
    const FXP::DataValue v = fxpValue();
    return v.isInteger() && v.fitsIn(FXP::DataType::unsignedT(32));
}
std::string QuasiNumericConst::toString() const {
    if (BoolConst::isa(this))
        return isZero() ? "false" : "true";
    return fxpValue().toString();
}

Ref<Value> EnumConst::value(MemPool* aPool) const {
    return Ref<Value>(aPool, new (aPool) EnumValue(type(), fOrdinal));
}
std::string EnumConst::toString() const {
    // An element without a name prints as its number.
    const char* n = elementName();
    return n ? n : std::to_string(elementValue());
}

Ref<Value> PointerConst::value(MemPool* aPool) const {
    return Ref<Value>(aPool, new (aPool) PointerValue(type(), fAddress));
}
std::string PointerConst::toString() const {
    return fAddress ? std::to_string(fAddress) : "NULL";
}

bool ComplexConst::sameValue(const Const* aOther) const {
    const ComplexConst* o = static_cast<const ComplexConst*>(aOther);
    // Both parts must be identical in stored form, so with floating parts a -0.0 differs from a
    // 0.0 here too.
    return identicalValues(fReal, o->fReal) && identicalValues(fImag, o->fImag);
}
std::size_t ComplexConst::valueHash() const {
    return mix(valueBitsHash(fReal), valueBitsHash(fImag));
}
Ref<Value> ComplexConst::value(MemPool* aPool) const {
    return Ref<Value>(aPool, new (aPool) ComplexValue(type(), fReal, fImag));
}
std::string ComplexConst::toString() const {
    // The sign moves into the separator: parts that print as 3 and -2 give "3 - 2i", with the
    // minus cut from the second text.
    return fReal.toString() + (fImag.isNegative() ? " - " : " + ") +
           (fImag.isNegative() ? fImag.toString().substr(1) : fImag.toString()) + "i";
}

// Hashes the address, not the characters. That works because ConstFactory::stringConst passes the
// text through cgString, which gives equal texts one pointer.
std::size_t StringConst::valueHash() const {
    return std::hash<const void*>()(fText);
}
Ref<Value> StringConst::value(MemPool* aPool) const {
    return Ref<Value>(aPool, new (aPool) StringValue(static_cast<StringType*>(type()), fText));
}

// ---------------------------------------------------------------- composites

bool CompositeConstBase::sameParts(const CompositeConstBase& aOther) const {
    if (aOther.fNumParts != fNumParts)
        return false;
    // Parts are compared by address, and their order counts. Interned parts with equal values are
    // the same object, so no deep comparison is needed.
    for (int i = 0; i < fNumParts; ++i)
        if (aOther.fParts[i] != fParts[i])
            return false;
    return true;
}
std::size_t CompositeConstBase::partsHash() const {
    std::size_t h = static_cast<std::size_t>(fNumParts);
    for (int i = 0; i < fNumParts; ++i)
        h = mix(h, std::hash<const void*>()(fParts[i]));
    return h;
}
// Replaces the part array with one in aPool, so the constant no longer depends on the array it was
// built from. Only the pointers are copied. The extra slot keeps the request above zero bytes when
// there are no parts.
void CompositeConstBase::persistParts(MemPool* aPool) {
    auto* p = static_cast<Const**>(mempool_alloc_fast(aPool, sizeof(Const*) * (fNumParts + 1)));
    for (int i = 0; i < fNumParts; ++i)
        p[i] = fParts[i];
    fParts = p;
}

double StaticMatrixConst::elementDoubleValue(int aIndex) const {
    const QuasiNumericConst* q = QuasiNumericConst::cast(element(aIndex));
    // An element that is not quasi-numeric, such as a complex one, gives NaN.
    return q ? q->fxpValue().toDouble() : std::nan("");
}
Ref<Value> StaticMatrixConst::value(MemPool* aPool) const {
    StaticMatrixValue* m = ValueFactory(ctx(), aPool).matrixValueCG(type());
    // Stops at the shorter of the two counts. An element with no value form is skipped and stays
    // as matrixValueCG made it.
    for (int i = 0; i < numElements() && i < m->numElements().toInt64(); ++i) {
        Ref<Value> e = element(i)->value(aPool);
        if (e)
            m->setElement(i, *e);
    }
    return Ref<Value>(aPool, m);
}
std::string StaticMatrixConst::toString() const {
    std::string s = "[";
    for (int i = 0; i < numElements(); ++i)
        s += (i ? ", " : "") + element(i)->toString();
    return s + "]";
}

Ref<Value> StructConst::value(MemPool* aPool) const {
    StructValue* v = ValueFactory(ctx(), aPool).structValueCG(type());
    // Works as for matrices: bounded by both field counts, with fields that have no value form
    // left untouched.
    for (int i = 0; i < numFields() && i < v->numFields(); ++i) {
        Ref<Value> f = field(i)->value(aPool);
        if (f)
            v->setField(i, *f);
    }
    return Ref<Value>(aPool, v);
}
std::string StructConst::toString() const {
    std::string s = "{";
    for (int i = 0; i < numFields(); ++i)
        s += (i ? ", " : "") + field(i)->toString();
    return s + "}";
}

const char* MethodConst::owningClassName() const {
    ClassType* c = type() ? type()->owningClass() : nullptr;
    return c ? c->name() : nullptr;
}

} // namespace CG

const char* cg_const_kind_class_name(int aKind) {
    switch (aKind) {
// Each entry of constkind.def expands to one case that returns its class name as text, so a kind
// added there is covered here too.
#define CG_CONST_KIND(name, kind, cls)                                                                       \
    case kind:                                                                                               \
        return #cls;
#include "voxr/const/constkind.def"
    default:
        return nullptr;
    }
}

bool cg_const_is_function(const CG_Obj* aObj) {
    // Asked of the object itself, not its kind: a constant of function type need not be a function.
    return CG::Fcn::isa(aObj) && dynamic_cast<const CG::Fcn*>(aObj) != nullptr;
}
CG::Const* cg_const(CG_Obj* aObj) {
    return CG::Const::cast(aObj);
}
const char* cg_const_name(const CG::Const* aConst) {
    return aConst ? aConst->name() : nullptr;
}
int cg_const_compare_values(const CG::Const* aA, const CG::Const* aB) {
    const CG::QuasiNumericConst* a = CG::QuasiNumericConst::cast(aA);
    const CG::QuasiNumericConst* b = CG::QuasiNumericConst::cast(aB);
    // 2 means that the two cannot be compared, so callers must test for it before they read the
    // result as an order.
    if (!a || !b)
        return 2;
    return a->fxpValue().compare(b->fxpValue());
}
