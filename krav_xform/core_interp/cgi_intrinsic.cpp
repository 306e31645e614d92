// The intrinsic evaluator: the precision and the form of a c_call come from the types involved, the
// values from the IR library's math function objects.
#include "krav_xform/core_interp/cgi_intrinsic.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "krav_xform/core_interp/cgi_const.hpp"
#include "krav_xform/core_interp/cgi_error.hpp"
#include "krav_xform/core_interp/cgi_instr.hpp"
#include "krav_xform/core_interp/cgi_machine.hpp"
#include "krav_xform/core_interp/cgi_object.hpp"
#include "krav_xform/core_interp/cgi_type.hpp"
#include "voxr/base/assert.hpp"

namespace CGI {

namespace {

constexpr const char* kPath = "krav_xform/core_interp/cgi_intrinsic";

using IE = InterpError;
using CGI_Intr = CG::Intrinsic;

// Interpreter intrinsic number -> IR intrinsic code.
struct IntrinsicPair {
    // Interpreter-side number, the key under which the constructor files this row in the map.
    IntrinsicFunction fFunction;
    CG::Intrinsic::IntrinsicEnum fIntrinsic;
};
// The constructor copies these rows into the lookup map. A number without a row makes
// lookupIntrinsic throw, so a new intrinsic needs its row here before evaluate can reach it.
constexpr IntrinsicPair kIntrinsicTable[] = {
    {1, CGI_Intr::Abs},       {2, CGI_Intr::Acos},      {3, CGI_Intr::Asin},         {4, CGI_Intr::Atan},
    {5, CGI_Intr::Cos},       {6, CGI_Intr::Sin},       {7, CGI_Intr::Tan},          {8, CGI_Intr::Cosh},
    {9, CGI_Intr::Sinh},      {10, CGI_Intr::Tanh},     {11, CGI_Intr::Sqrt},        {12, CGI_Intr::Ceil},
    {13, CGI_Intr::Floor},    {14, CGI_Intr::Log},      {15, CGI_Intr::Log10},       {16, CGI_Intr::Exp},
    {17, CGI_Intr::Pow},      {18, CGI_Intr::Fmod},     {19, CGI_Intr::Atan2},       {20, CGI_Intr::Ldexp},
    {21, CGI_Intr::Frexp},    {22, CGI_Intr::IsNaN},    {23, CGI_Intr::IsInf},       {24, CGI_Intr::Max},
    {25, CGI_Intr::Min},      {26, CGI_Intr::Rem},      {27, CGI_Intr::Saturate},    {28, CGI_Intr::CopySign},
    {29, CGI_Intr::Fix},      {30, CGI_Intr::IsFinite}, {31, CGI_Intr::MuMod},       {32, CGI_Intr::Sign},
    {33, CGI_Intr::Hypot},    {34, CGI_Intr::GetNaN},   {35, CGI_Intr::GetInf},      {36, CGI_Intr::GetMinusInf},
    {37, CGI_Intr::Round},    {38, CGI_Intr::Labs},
};

// Slot 0 of a call holds the function leaf, so argument i of the intrinsic sits at index i,
// counted from 1. No bounds check here: callers compare with numInputs first or rely on the form
// of the call.
const Instr& operand(const Instr& aInstr, int aIndex) {
    return aInstr.operandSlots()[aIndex];
}

[[noreturn]] void unsupported(const Instr& aCall) {
    throw makeUnsupportedTypeError(IE::Unsupported, aCall.node());
}

// Callers use the pointer without testing it, because a null or non-atomic value ends here in the
// unsupported-type error, reported at the node of the call.
AtomicConst* atomicOf(Const* aValue, const Instr& aCall) {
    if (!aValue || !aValue->is_atomic())
        unsupported(aCall);
    return static_cast<AtomicConst*>(aValue);
}

// Stores aValue (already widened to double) into an atomic result; a rejected value overflows.
void storeOutcome(AtomicConst* aResult, double aValue, const Instr& aCall) {
    if (!aResult->set_double(aValue))
        throw makeBuiltinOverflowError(IE::ValueError, aCall.node());
}

// In these two forms the second argument is no ordinary input: Ldexp reads an exponent from it,
// Frexp writes one through it. evalReal therefore keeps it out of the argument list.
bool isExponentForm(CG::Intrinsic aIntrinsic) {
    return aIntrinsic == CGI_Intr::Frexp || aIntrinsic == CGI_Intr::Ldexp;
}

// Argument lists come from the pool and go back to it after the call.
template <class T> CG::Array<T>* newArgs(MemPool* aPool, int aSize) {
    // The array object itself lies in pool memory through placement new, so it must go back
    // through releaseArgs and never through delete.
    return new (mempool_alloc_fast(aPool, sizeof(CG::Array<T>))) CG::Array<T>(aPool, aSize);
}

template <class T> void releaseArgs(CG::Array<T>* aArgs) {
    // The destructor has to run before the block is recycled, since it still works on the object
    // stored there.
    aArgs->~Array();
    mempool_recycle(aArgs);
}

// Gives the argument lists back however the call ends.
template <class T> struct ArgsGuard {
    // Real parts, or the whole arguments in a real-valued call.
    CG::Array<T>* fA;
    // Imaginary parts; null in a real-valued call, which the destructor allows for.
    CG::Array<T>* fB;
    // Operand evaluation, the math call and the storing of the result can all throw. Holding the
    // lists in this guard returns them to the pool on those paths as well as on normal return.
    ~ArgsGuard() {
        if (fB)
            releaseArgs(fB);
        if (fA)
            releaseArgs(fA);
    }
};

// Integers wider than a double's significand would lose their low bits on the way through double;
// the operations whose integer value is exact are computed on the integers themselves.
bool isExactOnIntegers(CG::Intrinsic aIntrinsic) {
    // Operations outside this list, such as Pow or Sqrt, go through double even when their
    // operands are wide integers. A case added here also needs its own arithmetic in evalWideInt,
    // whose default branch hands back the first operand unchanged.
    switch (aIntrinsic.value()) {
    case CGI_Intr::Abs:
    case CGI_Intr::Labs:
    case CGI_Intr::Max:
    case CGI_Intr::Min:
    case CGI_Intr::Saturate:
    case CGI_Intr::Sign:
    case CGI_Intr::Rem:
    case CGI_Intr::MuMod:
    case CGI_Intr::Fix:
    case CGI_Intr::Round:
    case CGI_Intr::Floor:
    case CGI_Intr::Ceil:
        return true;
    default:
        return false;
    }
}

// Answers whether the type is an integer of at most 64 bits. aWide is set but never cleared, so
// one flag can gather the answer over the result and all operands: for int32 followed by int64
// both calls yield true and the flag ends up true.
bool isWideInt(const Type* aType, bool* aWide) {
    if (!aType || aType->kind() != Type::INT)
        return false;
    const int bits = static_cast<const IntType*>(aType)->numBits();
    if (bits > 64)
        return false;
    // A double represents integers exactly up to 2^53; 9007199254740993, which is 2^53 + 1, is the
    // first it cannot hold.
    if (bits > 53)
        *aWide = true;
    return true;
}

// Yields the mathematical value in 128 bits, so signed and unsigned 64-bit operands can be mixed
// without wrapping. With 8 bits and the byte 0xF0, a signed type gives -16 and an unsigned one
// 240. The type must be an integer of at most 64 bits, as isWideInt has established.
__int128 readInt(const AtomicConst* aValue) {
    const auto* t = static_cast<const IntType*>(aValue->type());
    std::uint64_t raw = 0;
    // The length is capped by the type's size, so a narrow value is not read past its storage; the
    // remaining bytes of raw stay zero.
    std::memcpy(&raw, aValue->data(), std::min<std::size_t>(sizeof raw, aValue->type()->size()));
    const int bits = t->numBits();
    // Bits above the declared width are cleared. The test for 64 is needed because shifting a
    // 64-bit value by 64 is undefined.
    if (bits < 64)
        raw &= (std::uint64_t(1) << bits) - 1;
    // Copies the sign bit into the upper bits of a narrow signed value. At 64 bits the cast to
    // int64_t below does this job.
    if (t->isSigned() && bits < 64 && (raw >> (bits - 1)) & 1u)
        raw |= ~((std::uint64_t(1) << bits) - 1);
    return t->isSigned() ? static_cast<__int128>(static_cast<std::int64_t>(raw)) : static_cast<__int128>(raw);
}

// False when the value is outside the type.
bool writeInt(AtomicConst* aValue, __int128 aX) {
    const auto* t = static_cast<const IntType*>(aValue->type());
    const int bits = t->numBits();
    // For 8 bits the bounds are -128 to 127 signed and 0 to 255 unsigned. They are computed in 128
    // bits because 2^64 - 1, the top of an unsigned 64-bit type, needs a shift by 64.
    const __int128 lo = t->isSigned() ? -(static_cast<__int128>(1) << (bits - 1)) : 0;
    const __int128 hi = t->isSigned() ? (static_cast<__int128>(1) << (bits - 1)) - 1
                                      : (static_cast<__int128>(1) << bits) - 1;
    // The test comes before any write, so a rejected value leaves aValue as it was.
    if (aX < lo || aX > hi)
        return false;
    const std::uint64_t raw = static_cast<std::uint64_t>(aX);
    unsigned char bytes[16] = {};
    std::memcpy(bytes, &raw, sizeof raw);
    // Storage wider than eight bytes needs the sign carried into its upper half; for non-negative
    // values the zero fill is already right.
    if (aX < 0 && aValue->type()->size() > sizeof raw)
        std::memset(bytes + sizeof raw, 0xff, sizeof bytes - sizeof raw);
    aValue->set_bytes(bytes);
    return true;
}

} // namespace

// The helper objects are allocated from aPool and owned by the evaluator; the pool and the machine
// are borrowed and have to outlive it.
IntrinsicEvaluator::IntrinsicEvaluator(MemPool* aPool, Machine* aMachine)
    : fPool(aPool), fMachine(aMachine), fConstFactory(poolNew<ConstFactory>(aPool)),
      fSingle(poolNew<SingleDispatcher>(aPool, aPool)), fDouble(poolNew<DoubleDispatcher>(aPool, aPool)),
      m_intrinsicEnumMap(poolNew<CG::IdMap<IntrinsicFunction, CG::Intrinsic>>(aPool, aPool)) {
    for (const IntrinsicPair& p : kIntrinsicTable)
        m_intrinsicEnumMap->put(p.fFunction, CG::Intrinsic(p.fIntrinsic));
}

// Pool objects get no automatic destruction, so each one is destructed by hand and then recycled.
IntrinsicEvaluator::~IntrinsicEvaluator() {
    fConstFactory->~ConstFactory();
    mempool_recycle(fConstFactory);
    fConstFactory = nullptr;
    fSingle->~SingleDispatcher();
    mempool_recycle(fSingle);
    fSingle = nullptr;
    fDouble->~DoubleDispatcher();
    mempool_recycle(fDouble);
    fDouble = nullptr;
    m_intrinsicEnumMap->~IdMap();
    mempool_recycle(m_intrinsicEnumMap);
    m_intrinsicEnumMap = nullptr;
}

CG::Intrinsic IntrinsicEvaluator::lookupIntrinsic(IntrinsicFunction aFunction) const {
    if (m_intrinsicEnumMap == nullptr)
        client_assertion_failed(kPath, __LINE__, "m_intrinsicEnumMap != 0");
    CG::Intrinsic found;
    // get fills found and reports whether the number is known. The map is tested once more so that
    // a null map also ends in this throw if the assertion handler returns.
    if (!m_intrinsicEnumMap || !m_intrinsicEnumMap->get(aFunction, found))
        throw makeInvalidCFunctionError(IE::InvalidProgram, nullptr);
    return found;
}

// Entry point for a c_call. Operand 0 must be a function leaf, which supplies the intrinsic
// number; a type then selects real or complex evaluation and its precision, and the selected
// evaluator fetches the arguments through fMachine->eval. Malformed calls are rejected before any
// argument is evaluated.
Const* IntrinsicEvaluator::evaluate(const Instr& aCall) {
    if (fMachine == nullptr)
        client_assertion_failed(kPath, __LINE__, "fMachine != 0");
    if (aCall.numInputs() < 1)
        throw makeInvalidCallError(IE::InvalidCall, aCall.node());
    const Instr& leaf = operand(aCall, 0);
    if (leaf.rawOpcode() != I_FUNCTION || !leaf.word0())
        throw makeInvalidCallError(IE::InvalidCall, aCall.node());
    const IntrinsicFunction function = static_cast<const Function*>(leaf.word0())->intrinsic();

    // A struct result decides by itself, so a square root of a real argument with a complex result
    // takes the complex path. Otherwise the first argument decides: a test on a SINGLE with a BOOL
    // result runs in single precision, and a magnitude of a struct stays complex. Without
    // arguments the result type is used.
    Type* deciding = aCall.type();
    if (aCall.numInputs() > 1 && !(deciding && deciding->kind() == Type::STRUCT))
        deciding = operand(aCall, 1).type();
    if (!deciding)
        unsupported(aCall);

    Const* (IntrinsicEvaluator::*evaluator)(CG::Intrinsic, const Instr&) = nullptr;
    switch (deciding->kind()) {
    case Type::BOOL:
    case Type::INT:
    case Type::DOUBLE:
        evaluator = &IntrinsicEvaluator::evalDouble;
        break;
    case Type::SINGLE:
        evaluator = &IntrinsicEvaluator::evalSingle;
        break;
    case Type::STRUCT: {
        // A struct stands for a complex number here, and its first field alone sets the precision.
        // A missing field counts as UNKNOWN and is refused.
        Type* part = static_cast<StructType*>(deciding)->fieldType(0);
        const int partKind = part ? part->kind() : Type::UNKNOWN;
        if (partKind == Type::SINGLE)
            evaluator = &IntrinsicEvaluator::evalComplexSingle;
        else if (partKind == Type::DOUBLE)
            evaluator = &IntrinsicEvaluator::evalComplexDouble;
        else
            unsupported(aCall);
        break;
    }
    default:
        unsupported(aCall);
    }
    // The number is looked up after the type has been accepted, so a call with both an unsupported
    // type and an unknown number reports the type.
    return (this->*evaluator)(lookupIntrinsic(function), aCall);
}

// Handles BOOL, INT and DOUBLE. The integer path is tried first when it could differ from double
// arithmetic; everything else, including what evalWideInt declines, goes through evalReal.
Const* IntrinsicEvaluator::evalDouble(CG::Intrinsic aIntrinsic, const Instr& aCall) {
    if (isExactOnIntegers(aIntrinsic)) {
        bool wide = false;
        // The result and every argument must be integers of at most 64 bits, and at least one of
        // them wider than 53. A call on int32 alone leaves wide false and uses double, which holds
        // such values exactly.
        bool ints = isWideInt(aCall.type(), &wide) && aCall.numInputs() > 1;
        for (unsigned i = 1; ints && i < aCall.numInputs(); ++i)
            ints = isWideInt(operand(aCall, static_cast<int>(i)).type(), &wide);
        // Null means declined, not failed. evalReal then evaluates the operands again from the
        // start.
        if (ints && wide)
            if (Const* exact = evalWideInt(aIntrinsic, aCall))
                return exact;
    }
    return evalReal<double>(aIntrinsic, aCall);
}

// Works in 128-bit integers and checks the range only when storing. The absolute value of the
// smallest int64 becomes 2^63 without overflow in r, and writeInt then rejects it for an int64
// result, which raises the overflow error.
Const* IntrinsicEvaluator::evalWideInt(CG::Intrinsic aIntrinsic, const Instr& aCall) {
    const int n = static_cast<int>(aCall.numInputs()) - 1;
    if (n < 1 || n > 3)
        return nullptr;
    __int128 x[3] = {0, 0, 0};
    for (int i = 0; i < n; ++i)
        x[i] = readInt(atomicOf(fMachine->eval(operand(aCall, i + 1)), aCall));
    auto maxOf = [](__int128 a, __int128 b) { return a >= b ? a : b; };
    auto minOf = [](__int128 a, __int128 b) { return b >= a ? a : b; };
    __int128 r = x[0];
    switch (aIntrinsic.value()) {
    case CGI_Intr::Abs:
    case CGI_Intr::Labs:
        r = x[0] < 0 ? -x[0] : x[0];
        break;
    case CGI_Intr::Max:
        r = maxOf(x[0], x[1]);
        break;
    case CGI_Intr::Min:
        r = minOf(x[0], x[1]);
        break;
    // The operands are value, lower bound, upper bound: 300 with bounds 0 and 255 gives max 300,
    // then min 255.
    case CGI_Intr::Saturate:
        r = minOf(maxOf(x[0], x[1]), x[2]);
        break;
    case CGI_Intr::Sign:
        r = x[0] < 0 ? -1 : (x[0] > 0 ? 1 : 0);
        break;
    // The remainder takes the sign of the dividend, as C++ % does: -7 and 3 give -1.
    case CGI_Intr::Rem:
        if (x[1] == 0)
            return nullptr; // NaN: the double path stores it
        r = x[0] % x[1];
        break;
    // The result takes the sign of the divisor: -7 and 3 give -1, corrected to 2, while 7 and -3
    // give 1, corrected to -2. A zero divisor leaves r at its initial value, the first operand.
    case CGI_Intr::MuMod:
        if (x[1] != 0) {
            r = x[0] % x[1];
            if (r != 0 && ((r < 0) != (x[1] < 0)))
                r += x[1];
        }
        break;
    default: // Fix, Round, Floor, Ceil: integers are their own rounding
        break;
    }
    Const* result = fConstFactory->make(fMachine->runPool(), aCall.type());
    if (!result)
        unsupported(aCall);
    if (!writeInt(atomicOf(result, aCall), r))
        throw makeBuiltinOverflowError(IE::ValueError, aCall.node());
    return result;
}
Const* IntrinsicEvaluator::evalSingle(CG::Intrinsic aIntrinsic, const Instr& aCall) {
    return evalReal<float>(aIntrinsic, aCall);
}
Const* IntrinsicEvaluator::evalComplexDouble(CG::Intrinsic aIntrinsic, const Instr& aCall) {
    return evalComplex<double>(aIntrinsic, aCall);
}
Const* IntrinsicEvaluator::evalComplexSingle(CG::Intrinsic aIntrinsic, const Instr& aCall) {
    return evalComplex<float>(aIntrinsic, aCall);
}

// These specializations let evalReal and evalComplex be written once for both precisions. They
// stand ahead of the two templates because a specialization must be declared before a use that
// would instantiate the general form.
template <> float IntrinsicEvaluator::call<float>(CG::Intrinsic aIntrinsic, CG::Array<float>* aArgs) {
    return callSingle(aIntrinsic, aArgs);
}
template <> double IntrinsicEvaluator::call<double>(CG::Intrinsic aIntrinsic, CG::Array<double>* aArgs) {
    return callDouble(aIntrinsic, aArgs);
}
template <>
float IntrinsicEvaluator::callWithExponent<float>(CG::Intrinsic aIntrinsic, CG::Array<float>* aArgs, int* aExp) {
    return callSingleWithExponent(aIntrinsic, aArgs, aExp);
}
template <>
double IntrinsicEvaluator::callWithExponent<double>(CG::Intrinsic aIntrinsic, CG::Array<double>* aArgs,
                                                    int* aExp) {
    return callDoubleWithExponent(aIntrinsic, aArgs, aExp);
}
template <>
void IntrinsicEvaluator::callComplex<float>(CG::Intrinsic aIntrinsic, float* aRe, float* aIm,
                                            CG::Array<float>* aReArgs, CG::Array<float>* aImArgs) {
    callSingleComplex(aIntrinsic, aRe, aIm, aReArgs, aImArgs);
}
template <>
void IntrinsicEvaluator::callComplex<double>(CG::Intrinsic aIntrinsic, double* aRe, double* aIm,
                                             CG::Array<double>* aReArgs, CG::Array<double>* aImArgs) {
    callDoubleComplex(aIntrinsic, aRe, aIm, aReArgs, aImArgs);
}

// Arguments of whatever atomic type are read as double and narrowed to T, the function runs in T,
// and the outcome is widened again for storing. With T as float the result therefore has single
// precision even if the call's type is DOUBLE.
template <class T> Const* IntrinsicEvaluator::evalReal(CG::Intrinsic aIntrinsic, const Instr& aCall) {
    const bool exponentForm = isExponentForm(aIntrinsic);
    // The function leaf is not an argument, and the exponent operand is handled apart: a Ldexp
    // call with three inputs has n = 1.
    int n = static_cast<int>(aCall.numInputs()) - (exponentForm ? 2 : 1);
    if (n < 0)
        n = 0;
    ArgsGuard<T> guard{newArgs<T>(fPool, n), nullptr};
    for (int i = 1; i <= n; ++i)
        guard.fA->set(i - 1, static_cast<T>(atomicOf(fMachine->eval(operand(aCall, i)), aCall)->to_double()));

    int exponent = 0;
    // The exponent may arrive as a floating-point value and loses its fraction toward zero: 2.9
    // becomes 2 and -2.9 becomes -2.
    if (aIntrinsic == CGI_Intr::Ldexp)
        exponent = static_cast<int>(std::trunc(atomicOf(fMachine->eval(operand(aCall, 2)), aCall)->to_double()));

    const T outcome =
        exponentForm ? callWithExponent<T>(aIntrinsic, guard.fA, &exponent) : call<T>(aIntrinsic, guard.fA);

    Type* resultType = aCall.type();
    Const* result = resultType ? fConstFactory->make(fMachine->runPool(), resultType) : nullptr;
    if (!result)
        unsupported(aCall);
    const double wide = static_cast<double>(outcome);
    switch (resultType->kind()) {
    case Type::BOOL:
        // Any nonzero outcome, NaN included, is stored as 1, so a boolean holds just 0 or 1.
        storeOutcome(atomicOf(result, aCall), wide != 0.0 ? 1.0 : 0.0, aCall);
        break;
    case Type::INT:
    case Type::SINGLE:
    case Type::DOUBLE:
        storeOutcome(atomicOf(result, aCall), wide, aCall);
        break;
    default:
        unsupported(aCall);
    }

    // Frexp has two results. The fraction is already in result; the exponent goes to memory
    // through the pointer in operand 2, and comes last so that an unsupported result type throws
    // before that memory is touched.
    if (aIntrinsic == CGI_Intr::Frexp) {
        Const* p = fMachine->eval(operand(aCall, 2));
        if (!p || p->type()->kind() != Type::POINTER)
            throw makeExpectedPointerError(IE::Unsupported, aCall.node());
        PointerConst* pointer = static_cast<PointerConst*>(p);
        Const* pointee = pointer->deref(fMachine->runPool());
        // The pointee object provides the exponent's type. Setting it changes the object; the
        // store below writes it to the address the program passed.
        AtomicConst* exponentValue = atomicOf(pointee, aCall);
        (void)exponentValue->set_double(static_cast<double>(exponent));
        exponentValue->store(pointer->addr());
    }
    return result;
}

// Real and imaginary parts travel in two parallel lists with the same index. Results of atomic
// type keep the real part alone; a struct result receives both.
template <class T> Const* IntrinsicEvaluator::evalComplex(CG::Intrinsic aIntrinsic, const Instr& aCall) {
    int n = static_cast<int>(aCall.numInputs()) - 1;
    if (n < 0)
        n = 0;
    ArgsGuard<T> guard{newArgs<T>(fPool, n), newArgs<T>(fPool, n)};
    MemPool* pool = fMachine->runPool();
    // The first argument fixes the form for the whole call. After a struct, a non-struct argument
    // is refused; after a non-struct, atomicOf refuses a struct. Real and complex arguments thus
    // cannot be mixed.
    const bool structArgs = n > 0 && operand(aCall, 1).type() && operand(aCall, 1).type()->kind() == Type::STRUCT;
    for (int i = 1; i <= n; ++i) {
        Const* value = fMachine->eval(operand(aCall, i));
        if (structArgs) {
            if (!value || value->type()->kind() != Type::STRUCT)
                unsupported(aCall);
            StructConst* z = static_cast<StructConst*>(value);
            Const* part = fConstFactory->make(pool, z->structType()->fieldType(0));
            if (!part)
                unsupported(aCall);
            // One scratch value serves both fields, so the real part must be read out before
            // get_field overwrites it with the imaginary part.
            AtomicConst* scratch = atomicOf(part, aCall);
            z->get_field(scratch, 0);
            guard.fA->set(i - 1, static_cast<T>(scratch->to_double()));
            z->get_field(scratch, 1);
            guard.fB->set(i - 1, static_cast<T>(scratch->to_double()));
        } else {
            guard.fA->set(i - 1, static_cast<T>(atomicOf(value, aCall)->to_double()));
            // A real argument enters as x + 0i, so -4 is passed as the pair -4 and 0.
            guard.fB->set(i - 1, T(0));
        }
    }

    T re = 0;
    T im = 0;
    callComplex<T>(aIntrinsic, &re, &im, guard.fA, guard.fB);

    Type* resultType = aCall.type();
    Const* result = resultType ? fConstFactory->make(pool, resultType) : nullptr;
    if (!result)
        unsupported(aCall);
    switch (resultType->kind()) {
    case Type::BOOL:
        storeOutcome(atomicOf(result, aCall), static_cast<double>(re) != 0.0 ? 1.0 : 0.0, aCall);
        break;
    case Type::INT:
    case Type::SINGLE:
    case Type::DOUBLE:
        storeOutcome(atomicOf(result, aCall), static_cast<double>(re), aCall);
        break;
    case Type::STRUCT: {
        StructConst* z = static_cast<StructConst*>(result);
        Const* made = fConstFactory->make(pool, z->structType()->fieldType(0));
        if (!made)
            unsupported(aCall);
        // The same object carries both parts in turn. Field 0 has to be set before part is
        // overwritten with im, and each part passes its own overflow check.
        AtomicConst* part = atomicOf(made, aCall);
        storeOutcome(part, static_cast<double>(re), aCall);
        z->set_field(0, part);
        storeOutcome(part, static_cast<double>(im), aCall);
        z->set_field(1, part);
        break;
    }
    default:
        unsupported(aCall);
    }
    return result;
}

} // namespace CGI
