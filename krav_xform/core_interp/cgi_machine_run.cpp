// The run loop and the evaluator: statements, operators, checks, casts, calls, matrices, structs,
// pointers, assignment, the conditional value and cells. Every scalar computation goes through the
// fixed-point library in the result's data type under the executing instruction's math mode.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fl/except.hpp"
#include "fxp/exception.hpp"
#include "krav_xform/core_interp/cgi_error.hpp"
#include "krav_xform/core_interp/cgi_fastcode.hpp"
#include "krav_xform/core_interp/cgi_fiobject.hpp"
#include "krav_xform/core_interp/cgi_function.hpp"
#include "krav_xform/core_interp/cgi_intrinsic.hpp"
#include "krav_xform/core_interp/cgi_machine.hpp"
#include "krav_xform/core_interp/cgi_qyarraypool.hpp"
#include "krav_xform/core_interp/cgi_smallint.hpp"
#include "krav_xform/core_interp/cgi_varenv.hpp"
#include "krav_xform/featureflags.hpp"
#include "qy/zorv.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/deepstack.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/factory/constructionfacade.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/type/type.hpp"

namespace CGI {

namespace {

// An opcode word holds the operation in its low byte and these flags above it. The evaluator
// strips the low byte with 0xff and rejects a word that has a higher bit other than these two, so
// a new flag has to be admitted in eval and dispatch as well.
constexpr unsigned kC = kInstrComplexFlag;
constexpr unsigned kM = kInstrMatrixFlag;
constexpr unsigned kMC = kInstrComplexFlag | kInstrMatrixFlag;

using IE = InterpError;

const Instr& operand(const Instr& aInstr, int aIndex) {
    return aInstr.operandSlots()[aIndex];
}

// Hands back the raw first word of a label operand as a jump address, with no test of its own. The
// run loop checks the address against the bounds and alignment of the body before it executes
// anything there.
void* labelTarget(const Instr& aLabel) {
    return aLabel.word0();
}

// Used for error texts, so an opcode without a mnemonic still gives something readable: opcode 250
// gives "#250". The 32 bytes are ample, because a sign, ten digits, the mark and the terminator
// need 13 at most.
std::string mnemonicOrNumber(const Instr& aInstr) {
    const char* m = aInstr.mnemonic();
    if (m)
        return m;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "#%d", static_cast<int>(aInstr.rawOpcode()));
    return buffer;
}

// Being declared noreturn lets the switch cases of dispatch and the element functions end in this
// call with neither a break nor a return after it.
[[noreturn]] void invalidInstruction(const Instr& aInstr) {
    throw makeInvalidInstructionError(IE::InvalidInstruction, aInstr.node(), mnemonicOrNumber(aInstr));
}

[[noreturn]] void notImplemented(const Instr& aInstr, const std::string& aWhat) {
    throw makeNotImplementedError(IE::NotImplemented, aInstr.node(), aWhat);
}

// Narrows a value to a scalar and treats null like a wrong type, so callers may pass the result of
// eval straight in. No instruction is at hand here, which is why the error carries no node;
// matrixOf and pointerOf take the instruction and do report one.
AtomicConst* atomic(Const* aValue) {
    if (!aValue || !aValue->is_atomic())
        throw makeUnsupportedTypeError(IE::Unsupported, nullptr);
    return static_cast<AtomicConst*>(aValue);
}

ComplexConst* complexOf(Const* aValue) {
    if (!aValue || aValue->type()->kind() != Type::COMPLEX)
        throw makeUnsupportedTypeError(IE::Unsupported, nullptr);
    return static_cast<ComplexConst*>(aValue);
}

MatrixConst* matrixOf(Const* aValue, const Instr& aInstr) {
    if (!aValue || aValue->type()->kind() != Type::MATRIX)
        throw makeUnsupportedTypeError(IE::Unsupported, aInstr.node());
    return static_cast<MatrixConst*>(aValue);
}

PointerConst* pointerOf(Const* aValue, const Instr& aInstr) {
    if (!aValue || aValue->type()->kind() != Type::POINTER)
        throw makeExpectedPointerError(IE::Unsupported, aInstr.node());
    return static_cast<PointerConst*>(aValue);
}

// Separates the results whose bits the fixed-point library can work on from floating and boolean
// results. binElement sends the bitwise, shift and remainder operators of the latter through host
// doubles.
bool isFxpInt(const Type* aType) {
    return aType->kind() == Type::INT || aType->kind() == Type::FIXPT;
}

// Keeps sign, word length and fixed exponent and drops the slope adjustment and the bias. A type
// with slope 1.5 * 2^-3 and bias 10 becomes one with plain scaling 2^-3 and the same number of
// bits, which is what bitwise and shift operators need.
FXP::DataType trivialOf(const FXP::DataType& aType) {
    if (aType.isFloat() || aType.isBoolean())
        return aType;
    return FXP::DataType::fixptT(aType.isSigned(), aType.wordLength(), aType.fixedExponent());
}

// The counterpart of trivialOf for a value. With an adjustment factor of 1 and no bias there is
// nothing to remove, so such values, floating values and booleans pass through unchanged.
FXP::DataValue nominal(const FXP::DataValue& aValue) {
    const FXP::DataType& t = aValue.dataType();
    if (t.isFloat() || t.isBoolean() || (t.slopeAdjustmentFactor() == 1.0 && t.bias() == 0.0))
        return aValue;
    return aValue.nominallyScaledValue();
}

// The exact 32-bit integer a double holds.
std::int32_t exactDoubleToInt32(double aValue) {
    // The range is tested before the cast because converting an out-of-range double to an integer
    // is undefined. Both limits are exclusive, so -2147483648 and 2147483647 pass, and the negated
    // form also turns NaN away. A fraction such as 2.5 gets through here and fails the comparison
    // after the cast.
    if (!(aValue > -2147483649.0 && aValue < 2147483648.0))
        throw makeInvalidDoubleToIntCastError(IE::ValueError, nullptr);
    const std::int32_t i = static_cast<std::int32_t>(aValue);
    if (static_cast<double>(i) != aValue)
        throw makeInvalidDoubleToIntCastError(IE::ValueError, nullptr);
    return i;
}

// The 32-bit word of a double's magnitude; a negative value gives the two's complement.
std::uint32_t exactDoubleMagnitudeToWord(double aValue) {
    // Works on the magnitude so that the full unsigned range is accepted, then negates the word
    // modulo 2^32. For -5 the magnitude word is 5 and ~5 + 1 gives 0xfffffffb. NaN, fractions and
    // magnitudes of 2^32 or more raise the error.
    const double m = std::fabs(aValue);
    if (!(m < 4294967296.0))
        throw makeInvalidDoubleToIntCastError(IE::ValueError, nullptr);
    const std::uint32_t w = static_cast<std::uint32_t>(m);
    if (static_cast<double>(w) != m)
        throw makeInvalidDoubleToIntCastError(IE::ValueError, nullptr);
    return aValue < 0 ? ~w + 1u : w;
}

// Integer remainder with the sign of the dividend; a zero divisor leaves the dividend.
FXP::DataValue fxpMod(const FXP::DataValue& aA, const FXP::DataValue& aB, const FXP::DataType& aType,
                      const FXP::MathMode& aMode) {
    // Takes the remainder with fmod on doubles and converts it to the result type under the given
    // mode. -7 and 3 give -1, because fmod keeps the sign of the dividend.
    const double a = aA.toDouble();
    const double b = aB.toDouble();
    // This case has to come first, since fmod with a zero divisor gives NaN, which has no meaning
    // in an integer type.
    if (b == 0.0)
        return aA.convert(aType, aMode);
    return FXP::DataValue::fromDouble(aType, std::fmod(a, b), aMode);
}

// Accepts null because enumRule passes a null second operand for unary operations.
bool enumKind(const Const* aValue) {
    return aValue && aValue->type()->kind() == Type::ENUM;
}

// Relies on the six comparison opcodes being consecutive, with I_EQ first and I_GE last. An opcode
// inserted between them would be taken for a comparison.
bool isCompareOp(unsigned aOp) {
    return aOp >= I_EQ && aOp <= I_GE;
}

std::int32_t enumElementValue(const AtomicConst* aValue) {
    // The stored value of an enumeration is looked up in its type to get the value of the element,
    // and comparisons use that result. A stored value for which the type has no element is an
    // error, not a default.
    std::int64_t v = 0;
    if (!static_cast<EnumType*>(aValue->type())->elementValue(aValue->fxp_value(), v))
        throw makeInvalidEnumIndexError(IE::ValueError, nullptr);
    return static_cast<std::int32_t>(v);
}

// I_GE is the default branch, so callers must have established with isCompareOp that the operation
// is a comparison. Inequality is the negation of isEqual, which keeps the two consistent for each
// pair of operands.
bool compareValues(unsigned aOp, const FXP::DataValue& aA, const FXP::DataValue& aB, FXP::MathControl& aCtl) {
    switch (aOp) {
    case I_EQ:
        return aA.isEqual(aB, aCtl);
    case I_NE:
        return !aA.isEqual(aB, aCtl);
    case I_LT:
        return aA.isLessThan(aB, aCtl);
    case I_LE:
        return aA.isLessThanOrEqual(aB, aCtl);
    case I_GT:
        return aA.isGreaterThan(aB, aCtl);
    default:
        return aA.isGreaterThanOrEqual(aB, aCtl);
    }
}

// Writes the bits directly into the storage of the scalar. Only an address and a size are passed,
// so no conversion can happen here: the value must already be in the data type of the target, or
// its bits would be read back as something else.
void setCompact(AtomicConst* aOut, const FXP::DataValue& aValue) {
    aValue.toCompact(aOut->data(), aOut->type()->size());
}

// Subscript vectors with the odometer's carry entry.
struct Odometer {
    // One entry for each dimension plus a last one that receives the carry out of the highest
    // dimension. That last entry becoming nonzero is what ends the walk.
    std::vector<std::size_t> fIdx;
    const MatrixType* fType;
    // A dimension of extent zero sets the carry entry at once, so an empty matrix is finished
    // before its first position is visited.
    explicit Odometer(const MatrixType* aType) : fIdx(aType->numDims() + 1, 0), fType(aType) {
        for (int i = 0; i < aType->numDims(); ++i)
            if (aType->dim(i) == 0)
                fIdx[aType->numDims()] = 1;
    }
    bool done() const { return fIdx.back() != 0; }
    void next() {
        const int n = fType->numDims();
        // The first subscript runs fastest. For a 2 by 3 matrix the entries go 0,0 then 1,0 then
        // 0,1 and so on; after 1,2 the carry passes through both dimensions and leaves 0,0 with
        // the last entry at 1.
        ++fIdx[0];
        for (int i = 0; i < n && fIdx[i] >= fType->dim(i); ++i) {
            fIdx[i] = 0;
            ++fIdx[i + 1];
        }
        if (n == 0)
            fIdx[0] = 0, fIdx[1] = 1;
    }
};

// Host-arithmetic paths for the common scalar types: integers of at most 32 bits and doubles. They
// give what the fixed-point library gives for these types (exact results, then wrap or saturation by
// the instruction's overflow mode, with the same events) without its multi-word arithmetic.
using HostInt::containerBytes;
using HostInt::readSmallInt;
using HostInt::smallInt;
using HostInt::SmallInt;
using HostInt::Wide;
using HostInt::wrapInto;

// Stores an exact host result in a small integer type. A value outside the range is clamped or
// wrapped by the overflow mode and the matching event is noted: 300 in a signed 8-bit type becomes
// 127 when saturating and 44 when wrapping. The event must be noted here, because results computed
// on the host never pass through the library that would record it.
void writeSmallInt(AtomicConst* aValue, const SmallInt& aType, Wide aV, FXP::MathControl& aCtl) {
    const Wide lo = HostInt::lowest(aType);
    const Wide hi = HostInt::highest(aType);
    if (aV < lo || aV > hi) {
        if (aCtl.mathMode().saturates()) {
            aV = aV < lo ? lo : hi;
            aCtl.noteSaturation();
        } else {
            aV = wrapInto(aV, aType);
            aCtl.noteOverflow();
        }
    }
    // Conversion to unsigned keeps the two's complement pattern, so the narrower casts below
    // simply take its low bytes; -1 stored in one byte is 0xff.
    const std::uint64_t u = static_cast<std::uint64_t>(aV);
    void* p = aValue->data();
    // The width written is that of the container, not the number of bits of the type, so the whole
    // container is filled. Copying from a variable of exactly that width gives the right bytes in
    // either byte order and needs no alignment.
    switch (containerBytes(aType.fBits)) {
    case 1: {
        const std::uint8_t v = static_cast<std::uint8_t>(u);
        std::memcpy(p, &v, 1);
        break;
    }
    case 2: {
        const std::uint16_t v = static_cast<std::uint16_t>(u);
        std::memcpy(p, &v, 2);
        break;
    }
    case 4: {
        const std::uint32_t v = static_cast<std::uint32_t>(u);
        std::memcpy(p, &v, 4);
        break;
    }
    default:
        std::memcpy(p, &u, 8);
        break;
    }
}

bool isDouble(const Type* aType) {
    return aType->kind() == Type::DOUBLE;
}

double readDouble(const AtomicConst* aValue) {
    double d;
    // Copied with memcpy because the storage is raw bytes; reading it through a double pointer
    // would assume a type and an alignment that nothing here guarantees.
    std::memcpy(&d, aValue->data(), 8);
    return d;
}

void writeDouble(AtomicConst* aValue, double aD) {
    std::memcpy(aValue->data(), &aD, 8);
}

// Writes only to a boolean of one byte. For any other result type it returns false and leaves the
// target alone, so that fastBinary reports failure and the general path stores the result.
bool writeBool(AtomicConst* aValue, bool aOn) {
    if (aValue->type()->kind() != Type::BOOL || aValue->type()->size() != 1)
        return false;
    *static_cast<std::uint8_t*>(aValue->data()) = aOn ? 1 : 0;
    return true;
}

// Comparison by host operators. fastBinary keeps NaN operands away from it, and I_GE is the
// default branch, so only comparison opcodes may come in.
bool hostCompare(unsigned aOp, double aA, double aB) {
    switch (aOp) {
    case I_EQ:
        return aA == aB;
    case I_NE:
        return aA != aB;
    case I_LT:
        return aA < aB;
    case I_LE:
        return aA <= aB;
    case I_GT:
        return aA > aB;
    default:
        return aA >= aB;
    }
}

// True when the fast path computed the result.
bool fastBinary(unsigned aOp, AtomicConst* aR, AtomicConst* aA, AtomicConst* aB, FXP::MathControl& aCtl) {
    // Returning false means that nothing was written to the result and no event was noted, so
    // binElement can go on and compute the operation through the library. Only two small integers
    // or two doubles are handled; a mixed pair always falls through.
    SmallInt ta, tb, tr;
    if (smallInt(aA->type(), ta) && smallInt(aB->type(), tb)) {
        const Wide a = readSmallInt(aA, ta);
        const Wide b = readSmallInt(aB, tb);
        // Comparisons are settled before the result type is examined as a small integer, because
        // their result is a boolean and the arithmetic path would refuse it.
        if (isCompareOp(aOp))
            return writeBool(aR, HostInt::compare(aOp, a, b));
        if (!smallInt(aR->type(), tr))
            return false;
        Wide r;
        if (!HostInt::arithmetic(aOp, a, ta, b, tb, tr, r))
            return false;
        // The arithmetic delivers an exact value; range handling and the overflow events are left
        // entirely to writeSmallInt.
        writeSmallInt(aR, tr, r, aCtl);
        return true;
    }
    if (isDouble(aA->type()) && isDouble(aB->type())) {
        const double a = readDouble(aA);
        const double b = readDouble(aB);
        // A NaN on either side gives false, which hands the comparison to the library instead of
        // deciding here what an unordered pair means.
        if (isCompareOp(aOp))
            return !std::isnan(a) && !std::isnan(b) && writeBool(aR, hostCompare(aOp, a, b));
        if (!isDouble(aR->type()))
            return false;
        // Only addition, subtraction and multiplication are done on the host. Division and the
        // remaining operators have rules of their own, such as the zero divisor test, and are left
        // to binElement.
        switch (aOp) {
        case I_ADD:
            writeDouble(aR, a + b);
            return true;
        case I_MINUS:
            writeDouble(aR, a - b);
            return true;
        case I_MUL:
            writeDouble(aR, a * b);
            return true;
        default:
            return false;
        }
    }
    return false;
}

// The return value says whether the type was understood; the answer itself is in aZero, which is
// untouched when the function returns false. The caller must then ask the library, as the I_IF
// case in the run loop does.
bool fastIsZero(const AtomicConst* aValue, bool& aZero) {
    const Type* t = aValue->type();
    SmallInt ti;
    if (smallInt(t, ti)) {
        aZero = readSmallInt(aValue, ti) == 0;
        return true;
    }
    if (t->kind() == Type::BOOL && t->size() == 1) {
        aZero = *static_cast<const std::uint8_t*>(aValue->data()) == 0;
        return true;
    }
    if (isDouble(t)) {
        // Negative zero compares equal to 0.0 and so counts as zero, while NaN does not and so
        // counts as true in a condition.
        aZero = readDouble(aValue) == 0.0;
        return true;
    }
    return false;
}

} // namespace

// ---------------------------------------------------------------- run loop

void Machine::run(std::int32_t aNum, Instr* aCode) {
    // Code given directly has no decoded forms, so each of its statements goes through the general
    // evaluator. Only function bodies run with decoded statements.
    runCode(aNum, aCode, nullptr);
}

void Machine::runFunction(Function* aFunction) {
    // A body without decoded code is passed on with a null table and runs in the general
    // evaluator. The decoded table is indexed like the instructions, which is why both come from
    // the same function.
    const Fast::Code* fast = fastCodeFor(aFunction);
    runCode(static_cast<std::int32_t>(aFunction->code_size()), aFunction->code(),
            fast ? fast->fStmts : nullptr);
}

const Fast::Code* Machine::fastCodeFor(const Function* aFunction) {
    // The pool and the map are created on first use, so a machine that never runs a function body
    // does not pay for them.
    if (!fFastPool) {
        fFastPool = cg_pool_create_(fCtx, "cgi_machine_fast", __LINE__);
        fFastCodes = poolNew<CG::IdMap<const Function*, const Fast::Code*>>(fFastPool, fFastPool);
    }
    // A cached entry counts only while the address and the size of the code still match, so a
    // function whose body has been replaced is decoded again. A null entry is no hit either, and
    // decoding is then tried once more. The new entry takes the place of the old one in the map.
    const Fast::Code* c = nullptr;
    if (fFastCodes->get(aFunction, c) && c && c->fInstrs == aFunction->code() &&
        c->fSize == aFunction->code_size())
        return c;
    c = Fast::decode(fFastPool, aFunction->code(), aFunction->code_size());
    fFastCodes->put(aFunction, c);
    return c;
}

// aFast, when given, holds a decoded form for some statements. A decoded statement allocates
// nothing, so the memory test after it can only fail when something before it allocated since the
// last test; `unchecked` tracks exactly that and the test runs then.
void Machine::runCode(std::int32_t aNum, Instr* aCode, const Fast::Stmt* const* aFast) {
    endRun(true);
    // Set after a switch or a call, which allocate but postpone their memory test, and cleared by
    // each endStatement. A goto allocates nothing and leaves it as it is.
    bool unchecked = false;
    // A jump target must be an instruction of this body: inside it and on an instruction's start (a
    // label the sanity check found misaligned would otherwise run the bytes it points at).
    // The index of the current instruction is kept beside it: the next one in sequence is only
    // tested against the end, a jump's target is divided once for both tests.
    const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(aCode);
    // A negative count becomes zero. Converted directly to unsigned it would be a huge bound, and
    // each address above the start would seem to lie inside the body.
    const std::uintptr_t num = static_cast<std::uintptr_t>(aNum > 0 ? aNum : 0);
    std::uintptr_t at = 0;
    // Sets the current index as a side effect and tells whether the address is a proper
    // instruction. An address before the body wraps to a very large offset and fails the bound. An
    // address 4 bytes into the third instruction divides to index 2, but 2 * sizeof(Instr) is not
    // the offset, so it fails as well.
    auto locate = [&](const Instr* aPc) {
        const std::uintptr_t off = reinterpret_cast<std::uintptr_t>(aPc) - base;
        at = off / sizeof(Instr);
        return at < num && at * sizeof(Instr) == off;
    };
    Instr* pc = aCode;
    // Also catches an empty body: with a count of zero even the first instruction is out of
    // bounds.
    if (!locate(pc))
        throw makePCOutOfBoundsError(IE::ProgramCounterOutOfBounds, this);
    for (;;) {
        const Fast::Stmt* fs = aFast ? aFast[at] : nullptr;
        // A decoded statement runs here and returns the next instruction, or null to leave the
        // statement to the general evaluator. A null return must have no effects, because the same
        // statement is tried again at the top of this loop after a decoded run ends, and is then
        // evaluated in full.
        const Instr* next = fs ? fs->fFn(fs) : nullptr;
        if (next) {
            if (unchecked) {
                endStatement();
                unchecked = false;
            }
            // A run of decoded statements: nothing they do changes the current instruction, the
            // interruption check or the limit, so the statements counted before a check is due are
            // known (what countStatement would count without one).
            const FXP::MathMode* mode = fCurrentInstr ? &fCurrentInstr->mathMode() : nullptr;
            // The number of statements that may be counted by a bare increment before the next
            // full countStatement is due.
            std::uint32_t plain = plainCounts();
            for (;;) {
                // The state the general evaluator leaves after a statement.
                fMathControl.setMathMode(mode ? *mode : fs->fMode);
                pc = const_cast<Instr*>(next);
                // While the allowance lasts only the counter moves. When it is used up,
                // countStatement performs its complete check once and the allowance is read again.
                // With an allowance of 3, the fourth statement is the one that does the full
                // check.
                if (plain) {
                    --plain;
                    ++fInstructionCount;
                } else {
                    countStatement();
                    plain = plainCounts();
                }
                // For the next instruction in sequence the index is stepped and compared with the
                // end, which avoids the division in locate. A jump goes through locate. Either way
                // the index agrees with pc afterwards, which the table lookup below depends on.
                // Running past the last instruction without a return is an error.
                if (pc == aCode + at + 1 ? ++at >= num : !locate(pc))
                    throw makePCOutOfBoundsError(IE::ProgramCounterOutOfBounds, this);
                fs = aFast[at];
                if (!fs || !(next = fs->fFn(fs)))
                    break;
            }
            // Goes back without reaching the countStatement at the bottom, because the statements
            // of the run have already been counted one by one.
            continue;
        } else {
            const Instr& instr = *pc;
            const unsigned op = instr.opcode();
            switch (op) {
            case I_ABORT: {
                // The first word may hold a message text; when it is null the name of the opcode
                // stands in for it.
                const char* text = static_cast<const char*>(instr.word0());
                throw makeIAbortError(IE::InvalidProgram, instr.node(), text ? text : "I_ABORT");
            }
            case I_RETURN:
                return;
            case I_IF: {
                // Common scalar types are tested directly on their bytes; the library is asked
                // only when fastIsZero does not know the type.
                AtomicConst* c = atomic(eval(operand(instr, 0)));
                bool zero;
                if (!fastIsZero(c, zero))
                    zero = c->fxp_value().isZero();
                // Operand 1 is the target for a zero condition and operand 2 the one for a nonzero
                // condition. This is the reverse of eval_log_cond, where operand 1 is the value
                // for a nonzero condition.
                pc = static_cast<Instr*>(labelTarget(operand(instr, zero ? 1 : 2)));
                endStatement();
                unchecked = false;
                break;
            }
            case I_SWITCH:
                pc = switchTarget(instr);
                unchecked = true;
                break;
            case I_GOTO:
                pc = static_cast<Instr*>(labelTarget(operand(instr, 0)));
                break;
            case I_CALL_NO_OUTPUT:
            case I_QZ_CALL_NO_OUTPUT:
                // A call without output is executed directly and not through eval, since it has no
                // value to return. Its memory test is deferred with the flag below.
                exec_call(instr);
                ++pc;
                unchecked = true;
                break;
            default:
                eval(instr);
                endStatement();
                unchecked = false;
                ++pc;
                break;
            }
        }
        countStatement();
        // The same step as in the decoded run: sequential flow is compared with the end only, and
        // a branch target is fully located before it becomes current.
        if (pc == aCode + at + 1 ? ++at >= num : !locate(pc))
            throw makePCOutOfBoundsError(IE::ProgramCounterOutOfBounds, this);
    }
}

// The values of a statement are dead once it has run. The memory limit is tested every time; the
// run pool is emptied once it holds more than a little, since emptying it gives its storage back to
// the system and the next statement would only ask for it again.
void Machine::endStatement() {
    // The test comes before the pool is emptied, so it sees what the statement really used. After
    // this call no value from the run pool may be used any longer; whatever has to last must
    // already be in the storage of a variable.
    checkMemory();
    if (mempool_total(fRunPool) > kRunPoolSlack)
        mempool_reset(fRunPool);
}

Instr* Machine::switchTarget(const Instr& aInstr) {
    // Operand 0 is the selector, operand 1 the default label, and pairs of value and label follow
    // from operand 2. With 6 operands the pairs are 2,3 and 4,5. The bound k - 1 guarantees that
    // each value has a label behind it, so an unpaired last operand is ignored.
    const int k = static_cast<int>(aInstr.numInputs());
    Const* sel = eval(operand(aInstr, 0));
    for (int i = 2; i < k - 1; i += 2) {
        Const* v = eval(operand(aInstr, i));
        // The first equal value wins, and the case values after it are not evaluated.
        if (Const::equal(v, sel))
            return static_cast<Instr*>(labelTarget(operand(aInstr, i + 1)));
    }
    return static_cast<Instr*>(labelTarget(operand(aInstr, 1)));
}

Const* Machine::evalTopLevel(MemPool* aPool, const Instr& aInstr) {
    replaceRunPool(aPool);
    // A failed evaluation leaves its instruction current for the error report; a new one starts clean.
    fCurrentInstr = nullptr;
    Const* v = eval(aInstr);
    // The pool is not emptied here, because the value returned may live in the pool the caller
    // supplied.
    checkMemory();
    return v;
}

Const* Machine::eval(const Instr& aInstr) {
    // A constant cannot fail: skip the bookkeeping, leaving the state as the full path would.
    const unsigned word = aInstr.opcode();
    // Only the complex and matrix flags are tolerated on this short path. A constant with any
    // other bit set goes on to dispatch, which reports it as invalid.
    if ((word & 0xffu) == I_CONST && (word & ~0xffu & ~kMC) == 0) {
        // With an instruction already current its math mode is in force, and the full path would
        // finish by restoring exactly that mode. Only at the outermost level does the mode of the
        // constant remain set.
        if (!fCurrentInstr)
            fMathControl.setMathMode(aInstr.mathMode());
        return static_cast<Const*>(aInstr.word0());
    }
    KRAV_ON_DEEP_STACK(eval(aInstr));
    // Kept on the host stack, so nested evaluations form a chain that unwinds by itself. There is
    // deliberately no restoring on an exception: the failing instruction stays current for the
    // error report.
    const Instr* previous = fCurrentInstr;
    fCurrentInstr = &aInstr;
    fMathControl.setMathMode(aInstr.mathMode());
    Const* v = dispatch(aInstr);
    fCurrentInstr = previous;
    // Evaluating an operand has set the mode of that operand. Without this the outer instruction
    // would carry out its own arithmetic under the rounding and overflow rules of its last
    // operand.
    if (previous)
        fMathControl.setMathMode(previous->mathMode());
    return v;
}

Const* Machine::dispatch(const Instr& aInstr) {
    const unsigned word = aInstr.opcode();
    const unsigned op = word & 0xffu;
    const unsigned flags = word & ~0xffu;
    if (op == I_CONST && (flags & ~kMC) == 0)
        return static_cast<Const*>(aInstr.word0());
    // Past this point the flags can only be one of four combinations and the operation is a known
    // one, so the cases below need to distinguish nothing else.
    if ((flags & ~kMC) != 0 || op >= kNumOpcodes)
        invalidInstruction(aInstr);
    // Builds the name for a refusal. It must only be called with flags set, since anything that is
    // neither plain complex nor plain matrix is labelled _MC.
    auto tagged = [&](const char* aBase) {
        std::string s = aBase;
        s += flags == kC ? "_C" : flags == kM ? "_M" : "_MC";
        return s;
    };
    switch (op) {
    // These are leaves that other instructions read through their first word: a callee, a type or
    // a jump target. They have no value, so arriving here means that one was used as an
    // expression.
    case I_FUNCTION:
    case I_TYPE:
    case I_LABEL:
        if (flags == 0)
            throw makeTryingToEvaluateError(IE::InvalidInstruction, aInstr.node(),
                                            op == I_FUNCTION ? "I_FUNCTION"
                                            : op == I_TYPE   ? "I_TYPE"
                                                             : "I_LABEL");
        invalidInstruction(aInstr);
    case I_OV_DIAG:
        if (flags == kC || flags == kM)
            notImplemented(aInstr, flags == kC ? "I_OV_DIAG<C>" : "I_OV_DIAG<M>");
        if (flags != 0)
            invalidInstruction(aInstr);
        (void)fMathControl.blockProperties().FixPt_ReportOverflow();
        // Only reports the events collected so far. It returns null because it yields no value,
        // which is one reason why users of eval test for null.
        fMathControl.reportMathEvents();
        return nullptr;
    case I_CHECK:
        if (flags == kC || flags == kMC)
            notImplemented(aInstr, flags == kC ? "I_CHECK<C>" : "I_CHECK<MC>");
        return eval_check(aInstr);
    case I_DEREF:
        return eval_deref(aInstr);
    case I_CAST:
        if (flags == 0)
            return eval_cast(aInstr);
        if (flags == kC)
            return eval_cast_complex(aInstr);
        return eval_cast_matrix(aInstr);
    case I_FIXPT_STRIP:
        return eval_fixpt_strip(aInstr);
    case I_CALL:
        // A matrix call whose callee is wrapped in a static expansion is applied to each element.
        // Without that wrapper the callee takes and returns whole values, even if those are
        // matrices.
        if (aInstr.isMatrix() && aInstr.numInputs() > 0 &&
            operand(aInstr, 0).rawOpcode() == I_MATRIX_STATIC_EXPAND)
            return eval_elementwise_call(aInstr, false);
        return eval_call(aInstr);
    case I_ASSIGN:
        return eval_assign(aInstr);
    case I_LOG_OR:
    case I_LOG_AND:
    case I_LOG_NOT:
    case I_BIT_OR:
    case I_BIT_XOR:
    case I_BIT_AND: {
        // Indexed by distance from I_LOG_OR, so the table must follow the numeric order of the six
        // opcodes.
        static const char* const names[] = {"I_LOG_OR", "I_LOG_AND", "I_LOG_NOT",
                                            "I_BIT_OR", "I_BIT_XOR", "I_BIT_AND"};
        if (flags == kC || flags == kMC)
            notImplemented(aInstr, tagged(names[op - I_LOG_OR]));
        if (op == I_LOG_NOT)
            return flags ? eval_elementwise_unary(aInstr) : eval_unary(aInstr);
        return flags ? eval_elementwise_binop(aInstr) : eval_binop(aInstr);
    }
    case I_BIT_NOT:
        if (flags == kMC)
            notImplemented(aInstr, "I_BIT_NOT_MC");
        if (flags == kC)
            notImplemented(aInstr, "I_BIT_NOT_C");
        return flags ? eval_elementwise_unary(aInstr) : eval_unary(aInstr);
    case I_EQ:
    case I_NE:
    case I_LT:
    case I_LE:
    case I_GT:
    case I_GE:
    case I_ADD:
    case I_MINUS:
    case I_MUL:
        // Complex scalars need no branch of their own, because binElement recognises complex
        // operands from their types; only the matrix flag changes the path.
        return (flags & kM) ? eval_elementwise_binop(aInstr) : eval_binop(aInstr);
    case I_SHIFT_LEFT:
    case I_SHIFT_RIGHT_LOG:
    case I_SHIFT_RIGHT_ARITH: {
        // The empty entry stands at the position of I_SHIFT_RIGHT, which lies between the left
        // shift and the logical right shift and is refused in a case of its own. The hole keeps
        // the index right and is never read.
        static const char* const names[] = {"I_SHIFT_LEFT", nullptr, "I_SHIFT_RIGHT_LOG",
                                            "I_SHIFT_RIGHT_ARITH"};
        if (flags)
            notImplemented(aInstr, tagged(names[op - I_SHIFT_LEFT]));
        return eval_binop(aInstr);
    }
    case I_SHIFT_RIGHT:
        notImplemented(aInstr, flags ? tagged("I_SHIFT_RIGHT") : std::string("I_SHIFT_RIGHT"));
    case I_DIV:
    case I_MOD:
        if (flags == kC || flags == kMC)
            notImplemented(aInstr, tagged(op == I_DIV ? "I_DIV" : "I_MOD"));
        return flags ? eval_elementwise_binop(aInstr) : eval_binop(aInstr);
    case I_UMINUS:
        return (flags & kM) ? eval_elementwise_unary(aInstr) : eval_unary(aInstr);
    case I_MATRIX_REF1:
    case I_MATRIX_REF:
        return eval_matrix_ref(aInstr);
    case I_MATRIX_VAL1:
    case I_MATRIX_VAL:
        return eval_matrix_val(aInstr);
    case I_MATRIX_HCAT:
    case I_MATRIX_VCAT:
        if (!(flags & kM))
            invalidInstruction(aInstr);
        return eval_matrix_cat(aInstr, op == I_MATRIX_HCAT ? 1 : 0);
    case I_MATRIX_TRANSPOSE:
        if (!(flags & kM))
            invalidInstruction(aInstr);
        return eval_matrix_transpose(aInstr);
    case I_MATRIX_MUL:
        if (flags == 0)
            invalidInstruction(aInstr);
        // A word without flags was refused just above, and eval_matrix_mul relies on that: a
        // result that is not a matrix must be a complex scalar.
        return eval_matrix_mul(aInstr);
    case I_MATRIX_VECTOR:
        if (flags != kM)
            invalidInstruction(aInstr);
        return eval_matrix_vector(aInstr);
    case I_MATRIX_STATIC_EXPAND:
        if (!(flags & kM))
            invalidInstruction(aInstr);
        return eval_static_expand(aInstr);
    case I_MATRIX_ALL:
    case I_MATRIX_ANY:
        if (flags)
            invalidInstruction(aInstr);
        return eval_matrix_all_any(aInstr, op == I_MATRIX_ALL);
    case I_COMPLEX:
    case I_CONJUGATE:
        if (!(flags & kC))
            invalidInstruction(aInstr);
        if (op == I_COMPLEX)
            return flags == kMC ? eval_elementwise_binop(aInstr) : eval_binop(aInstr);
        return flags == kMC ? eval_elementwise_unary(aInstr) : eval_unary(aInstr);
    case I_RE:
    case I_IM:
        // The flags describe the result, and a real or imaginary part is real. A complex flag on
        // either operation is therefore rejected, although the operand itself is complex.
        if (flags == kC || flags == kMC) {
            if (op == I_RE)
                notImplemented(aInstr, tagged("I_RE"));
            invalidInstruction(aInstr);
        }
        return flags ? eval_elementwise_unary(aInstr) : eval_unary(aInstr);
    case I_QZ_CALL:
        return eval_qz_call(aInstr);
    case I_C_CALL:
        if (flags == kC || flags == kMC)
            notImplemented(aInstr, "COMPLEX_I_C_CALL");
        if (flags == kM) {
            if (aInstr.numInputs() > 0 && operand(aInstr, 0).rawOpcode() == I_MATRIX_STATIC_EXPAND)
                return eval_elementwise_call(aInstr, true);
            notImplemented(aInstr, "NON_ELEMENTWISE_MATRIX_C_CALL");
        }
        return intrinsics()->evaluate(aInstr);
    case I_LOG_COND:
    case I_STRUCT_VALUE:
        if (flags)
            throw makeMatrixComplexNotSupportedError(IE::InvalidInstruction, aInstr.node(),
                                                     op == I_LOG_COND ? "I_LOG_COND" : "I_STRUCT_VALUE");
        return op == I_LOG_COND ? eval_log_cond(aInstr) : eval_struct_value(aInstr);
    case I_MEMBER_VAL:
    case I_MEMBER_REF:
        return eval_member(aInstr, op == I_MEMBER_REF);
    case I_VASSIGN:
        if (flags)
            invalidInstruction(aInstr);
        return eval_vassign(aInstr);
    case I_CELL_ARRAY:
    case I_CELL:
    case I_CELL_EMPTY:
    case I_CELL_HCAT:
    case I_CELL_VCAT:
    case I_CELL_VAL:
    case I_CELL_REF:
    case I_CELL_TO_MATRIX:
        return eval_cell(aInstr);
    default:
        invalidInstruction(aInstr);
    }
}

// ---------------------------------------------------------------- operators

void Machine::enumRule(const Instr& aInstr, const Const* aA, const Const* aB, const Const* aResult) {
    // Enumerations take part in no arithmetic. The one binary use allowed is comparing two
    // enumerations with a boolean result, and the one unary use is a cast. The rule is applied per
    // element, so matrices of enumerations are covered too.
    const unsigned op = aInstr.rawOpcode();
    if (!enumKind(aA) && !enumKind(aB) && !enumKind(aResult))
        return;
    // A null second operand marks a unary operation.
    if (!aB) {
        if (op != I_CAST)
            notImplemented(aInstr, "'enum unary op'");
        return;
    }
    if (isCompareOp(op) && enumKind(aA) && enumKind(aB) && aResult->type()->kind() == Type::BOOL)
        return;
    notImplemented(aInstr, "'enum binary op'");
}

void Machine::binElement(const Instr& aInstr, Const* aResult, Const* aA, Const* aB) {
    const unsigned op = aInstr.rawOpcode();
    enumRule(aInstr, aA, aB, aResult);
    FXP::MathControl& ctl = fMathControl;
    // One complex participant is enough to take this branch; a real operand is then treated as
    // complex with a zero imaginary part.
    if (aResult->type()->kind() == Type::COMPLEX || aA->type()->kind() == Type::COMPLEX ||
        aB->type()->kind() == Type::COMPLEX) {
        auto re = [](Const* c) {
            return c->type()->kind() == Type::COMPLEX ? static_cast<ComplexConst*>(c)->real_fxp_value()
                                                      : atomic(c)->fxp_value();
        };
        auto im = [](Const* c) {
            return c->type()->kind() == Type::COMPLEX ? static_cast<ComplexConst*>(c)->imag_fxp_value()
                                                      : FXP::DataValue::zero(atomic(c)->fxp_type());
        };
        try {
            if (isCompareOp(op)) {
                bool r;
                if (op == I_EQ || op == I_NE) {
                    // Equality needs both parts equal, and inequality is its negation: 1+2i and
                    // 1+3i are unequal because of the imaginary parts alone.
                    r = re(aA).isEqual(re(aB), ctl) && im(aA).isEqual(im(aB), ctl);
                    if (op == I_NE)
                        r = !r;
                } else {
                    // Ordering looks at the real parts only, so 1+5i is less than 2+0i.
                    r = compareValues(op, re(aA), re(aB), ctl);
                }
                atomic(aResult)->set_double(r ? 1.0 : 0.0);
                return;
            }
            ComplexConst* r = complexOf(aResult);
            const FXP::DataType T = r->fxp_type();
            switch (op) {
            case I_ADD:
                r->set_real_fxp_value(re(aA).add(T, re(aB), ctl));
                r->set_imag_fxp_value(im(aA).add(T, im(aB), ctl));
                return;
            case I_MINUS:
                r->set_real_fxp_value(re(aA).minus(T, re(aB), ctl));
                r->set_imag_fxp_value(im(aA).minus(T, im(aB), ctl));
                return;
            case I_MUL: {
                // With one real factor two products are enough. Treating it as complex would add
                // two products with zero and two more additions, each going through the library
                // with its own rounding.
                if (aA->is_atomic() || aB->is_atomic()) {
                    Const* s = aA->is_atomic() ? aA : aB;
                    Const* z = aA->is_atomic() ? aB : aA;
                    const FXP::DataValue k = atomic(s)->fxp_value();
                    r->set_real_fxp_value(re(z).multiplyBy(T, k, ctl));
                    r->set_imag_fxp_value(im(z).multiplyBy(T, k, ctl));
                    return;
                }
                // The four partial products are formed in the element type of the first operand,
                // and only their difference and sum are formed in the result type. The order of
                // the operands can therefore matter for rounding and overflow. For (1+2i)(3+4i)
                // they are 3, 8, 6 and 4, giving 3 - 8 = -5 and 6 + 4 = 10.
                const FXP::DataType U = complexOf(aA)->fxp_type();
                const FXP::DataValue rr = re(aA).multiplyBy(U, re(aB), ctl);
                const FXP::DataValue ii = im(aA).multiplyBy(U, im(aB), ctl);
                const FXP::DataValue ir = im(aA).multiplyBy(U, re(aB), ctl);
                const FXP::DataValue ri = re(aA).multiplyBy(U, im(aB), ctl);
                r->set_real_fxp_value(rr.minus(T, ii, ctl));
                r->set_imag_fxp_value(ir.add(T, ri, ctl));
                return;
            }
            case I_COMPLEX:
                // The two real operands become the parts of the result, each converted to its
                // element type under the current mode.
                r->set_real_fxp_value(atomic(aA)->fxp_value().convert(T, ctl));
                r->set_imag_fxp_value(atomic(aB)->fxp_value().convert(T, ctl));
                return;
            default:
                invalidInstruction(aInstr);
            }
        } catch (const fl::except::IMsgIDException&) {
            // Exceptions of the fixed-point library do not leave the evaluator as they are; they
            // are turned into an error of the interpreter.
            throw makeUnsupportedRoundingModeError(IE::UnsupportedRoundingMode, nullptr);
        }
    }

    AtomicConst* r = atomic(aResult);
    AtomicConst* a = atomic(aA);
    AtomicConst* b = atomic(aB);
    // On false nothing has been written, so the general computation below starts from unchanged
    // operands and an unchanged result.
    if (fastBinary(op, r, a, b, ctl))
        return;
    if (isCompareOp(op)) {
        bool c;
        // Looking at one operand suffices, because enumRule has already ensured that both are
        // enumerations. They are compared by element value as signed 32-bit integers, not by their
        // stored representation.
        if (enumKind(a)) {
            const FXP::DataType s32 = FXP::DataType::signedT(32);
            const FXP::MathMode near = FXP::MathMode::nearSaturate();
            c = compareValues(op, FXP::DataValue::fromDouble(s32, enumElementValue(a), near),
                              FXP::DataValue::fromDouble(s32, enumElementValue(b), near), ctl);
        } else {
            c = compareValues(op, a->fxp_value(), b->fxp_value(), ctl);
        }
        r->set_double(c ? 1.0 : 0.0);
        return;
    }
    const FXP::DataType T = r->fxp_type();
    const bool fxpInt = isFxpInt(r->type());
    const FXP::DataValue va = a->fxp_value();
    const FXP::DataValue vb = b->fxp_value();
    const FXP::MathMode floorWrap = FXP::MathMode::floorWrap();

    // Bitwise, shift and remainder on floating and boolean results work on host doubles.
    if (!fxpInt && (op == I_BIT_OR || op == I_BIT_AND || op == I_BIT_XOR || op == I_SHIFT_LEFT ||
                    op == I_SHIFT_RIGHT_LOG || op == I_SHIFT_RIGHT_ARITH || op == I_MOD)) {
        // The bitwise cases turn both doubles into 32-bit words and read the result as unsigned:
        // -1 or 0 gives 0xffffffff, stored as 4294967295.
        const double x = a->to_double();
        const double y = b->to_double();
        double out = 0.0;
        switch (op) {
        case I_BIT_OR:
            out = static_cast<double>(exactDoubleMagnitudeToWord(x) | exactDoubleMagnitudeToWord(y));
            break;
        case I_BIT_AND:
            out = static_cast<double>(exactDoubleMagnitudeToWord(x) & exactDoubleMagnitudeToWord(y));
            break;
        case I_BIT_XOR:
            out = static_cast<double>(exactDoubleMagnitudeToWord(x) ^ exactDoubleMagnitudeToWord(y));
            break;
        case I_SHIFT_LEFT:
            // The shift scales by a power of two without going through a 32-bit word, so it is not
            // limited to that width: 3 shifted by 2 is 12, and a negative amount divides.
            out = std::ldexp(x, exactDoubleToInt32(y));
            break;
        case I_SHIFT_RIGHT_LOG: {
            // Only the low five bits of the amount count, which keeps the shift below the word
            // width, where it is defined. An amount of 33 shifts by 1.
            const std::uint32_t s = exactDoubleMagnitudeToWord(y) & 31u;
            out = static_cast<double>(exactDoubleMagnitudeToWord(x) >> s);
            break;
        }
        case I_SHIFT_RIGHT_ARITH: {
            const std::uint32_t s = exactDoubleMagnitudeToWord(y) & 31u;
            std::uint32_t w = exactDoubleMagnitudeToWord(x);
            // The sign bit is remembered before the unsigned shift clears it, and the vacated high
            // bits are then filled with ones. For -8 shifted by 1, 0xfffffff8 becomes 0x7ffffffc,
            // the fill adds 0x80000000, and 0xfffffffc is read as -4.
            const bool top = (w & 0x80000000u) != 0;
            w >>= s;
            if (top && s > 0)
                w |= ~(0xffffffffu >> s);
            out = x < 0 ? static_cast<double>(static_cast<std::int32_t>(w)) : static_cast<double>(w);
            break;
        }
        default: { // I_MOD
            if (!(std::trunc(x) == x && std::trunc(y) == y && std::fabs(x) < 9.2e18 && std::fabs(y) < 9.2e18))
                throw makeDivisionByZeroError(IE::DivideByZero, nullptr);
            // The test above admits only whole numbers of magnitude below 9.2e18, so both
            // conversions to 64 bits are defined; NaN and infinity do not get this far.
            const std::int64_t ix = static_cast<std::int64_t>(x);
            const std::int64_t iy = static_cast<std::int64_t>(y);
            // A zero divisor returns the dividend, and a divisor of -1 is answered with 0
            // directly. Otherwise the host remainder keeps the sign of the dividend, so -7 and 3
            // give -1.
            out = static_cast<double>(iy == 0 ? ix : (iy == -1 ? 0 : ix % iy));
            break;
        }
        }
        if (!r->set_double(out))
            throw makeUnsupportedRoundingModeError(IE::UnsupportedRoundingMode, nullptr);
        return;
    }

    try {
        FXP::DataValue out;
        switch (op) {
        case I_ADD:
            out = va.add(T, vb, ctl);
            break;
        case I_MINUS:
            out = va.minus(T, vb, ctl);
            break;
        case I_MUL:
            out = va.multiplyBy(T, vb, ctl);
            break;
        case I_DIV:
            // Only results that are not floating treat a zero divisor as an error, and a feature
            // value can lift that. Floating results go to the library, which has a representation
            // for the quotient.
            if (vb.isZero() && !T.isFloat()) {
                if (!kqGetFeatureValueFcn(KQFEAT_FixedPointTestAllowDivByZero))
                    throw makeDivisionByZeroError(IE::DivideByZero, nullptr);
            }
            out = va.divideBy(T, vb, ctl);
            break;
        case I_LOG_OR:
            out = va.convert(T, ctl).fixptLogicalOr(vb.convert(T, ctl)).convert(T, ctl);
            break;
        case I_LOG_AND:
            out = va.convert(T, ctl).fixptLogicalAnd(vb.convert(T, ctl)).convert(T, ctl);
            break;
        case I_BIT_OR:
        case I_BIT_AND:
        case I_BIT_XOR: {
            // The operators work on bits, so both operands are first brought to the same plain
            // scaling and width. The fixed floor and wrap mode simply drops excess bits, where the
            // mode of the instruction might round or saturate and so change the pattern.
            const FXP::DataType R = trivialOf(T);
            const FXP::DataValue x = nominal(va).convert(R, floorWrap);
            const FXP::DataValue y = nominal(vb).convert(R, floorWrap);
            out = (op == I_BIT_OR    ? x.fixptBitwiseOr(y)
                   : op == I_BIT_AND ? x.fixptBitwiseAnd(y)
                                     : x.fixptBitwiseXor(y))
                      .convert(R, floorWrap);
            break;
        }
        case I_SHIFT_LEFT:
        case I_SHIFT_RIGHT_LOG:
        case I_SHIFT_RIGHT_ARITH: {
            // The amount must fit 32 bits and be whole before it is taken as a host integer;
            // otherwise the conversion would change it without notice.
            if (!vb.fitsIn(FXP::DataType::signedT(32)))
                throw makeInvalidShiftAmountError(IE::Unsupported, nullptr);
            if (!vb.isInteger())
                throw makeInvalidDoubleToIntCastError(IE::ValueError, nullptr);
            const int amount = vb.toHostInt();
            const FXP::DataType R = trivialOf(T);
            const FXP::DataValue x = nominal(va);
            if (op == I_SHIFT_LEFT) {
                // A left shift is done in the result type, so bits pushed beyond its width are
                // lost.
                out = x.convert(R, floorWrap).fixptShiftLeft(amount);
            } else if (op == I_SHIFT_RIGHT_ARITH) {
                // A right shift is done in the operand's own type and converted afterwards, so
                // high bits of a wider operand can still move down into the result. For 0x0180 in
                // 16 bits shifted by 1 into 8 bits this gives 0xc0; converting first would leave
                // 0x80 and give 0x40.
                out = x.fixptShiftRightArith(amount).convert(R, floorWrap);
            } else {
                FXP::DataValue u = x;
                const FXP::DataType& xt = x.dataType();
                // A logical shift must bring in zeros, so a signed operand is first read as
                // unsigned of the same width. In 8 bits, -8 becomes 248, and a shift by 1 gives
                // 124.
                if (xt.isSigned())
                    u = x.convert(FXP::DataType::fixptT(false, xt.wordLength(), xt.fixedExponent()),
                                  floorWrap);
                out = u.fixptShiftRightLogical(amount).convert(R, floorWrap);
            }
            // The plain type has the word length of the result type, so the bits go directly into
            // place. Storing through set_fxp_value would bring the slope and bias of the result
            // type back into play.
            setCompact(r, out.convert(R, floorWrap));
            return;
        }
        case I_MOD:
            if (!va.isInteger() || !vb.isInteger())
                throw makeUnsupportedTypeError(IE::Unsupported, nullptr);
            out = fxpMod(va, vb, T, ctl.mathMode());
            break;
        default:
            invalidInstruction(aInstr);
        }
        r->set_fxp_value(out);
    } catch (const fl::except::IMsgIDException&) {
        throw makeUnsupportedRoundingModeError(IE::UnsupportedRoundingMode, nullptr);
    }
}

void Machine::unaryElement(const Instr& aInstr, Const* aResult, Const* aA) {
    const unsigned op = aInstr.rawOpcode();
    enumRule(aInstr, aA, nullptr, aResult);
    FXP::MathControl& ctl = fMathControl;
    try {
        if (op == I_RE || op == I_IM) {
            // The part is written without conversion, so the result type must be the element type
            // of the complex operand.
            ComplexConst* z = complexOf(aA);
            setCompact(atomic(aResult), op == I_RE ? z->real_fxp_value() : z->imag_fxp_value());
            return;
        }
        if (aResult->type()->kind() == Type::COMPLEX) {
            ComplexConst* r = static_cast<ComplexConst*>(aResult);
            const FXP::DataType T = r->fxp_type();
            FXP::DataValue re, im;
            if (aA->type()->kind() == Type::COMPLEX) {
                re = static_cast<ComplexConst*>(aA)->real_fxp_value();
                im = static_cast<ComplexConst*>(aA)->imag_fxp_value();
            } else {
                // A real operand gets an imaginary part of zero, already in the element type of
                // the result.
                re = atomic(aA)->fxp_value();
                im = FXP::DataValue::zero(T);
            }
            if (op == I_UMINUS) {
                r->set_real_fxp_value(re.uminus(T, ctl));
                r->set_imag_fxp_value(im.uminus(T, ctl));
            } else if (op == I_CONJUGATE) {
                // Only the imaginary part is negated, so the real part sees no arithmetic and can
                // raise no event.
                r->set_real_fxp_value(re);
                r->set_imag_fxp_value(im.uminus(T, ctl));
            } else {
                invalidInstruction(aInstr);
            }
            return;
        }
        AtomicConst* r = atomic(aResult);
        const FXP::DataType T = r->fxp_type();
        const FXP::DataValue v = atomic(aA)->fxp_value();
        FXP::DataValue out;
        switch (op) {
        case I_UMINUS:
            out = v.uminus(T, ctl);
            break;
        case I_LOG_NOT:
            out = v.convert(T, ctl).fixptLogicalNot();
            break;
        case I_BIT_NOT:
            out = v.convert(T, FXP::MathMode::floorWrap()).fixptBitwiseNot(ctl);
            break;
        default:
            invalidInstruction(aInstr);
        }
        // The logical and bitwise operators may deliver their own data type, and setCompact
        // converts nothing. This conversion puts the bits into the form of the result first.
        setCompact(r, out.convert(T, FXP::MathMode::floorWrap()));
    } catch (const fl::except::IMsgIDException&) {
        throw makeUnsupportedRoundingModeError(IE::UnsupportedRoundingMode, nullptr);
    }
}

Const* Machine::eval_binop(const Instr& aInstr) {
    Const* a = eval(operand(aInstr, 0));
    Const* b = eval(operand(aInstr, 1));
    Type* t = aInstr.type();
    // Scalars are the common case and have a direct allocation. The result is a new value in
    // either case, so the operands are never modified.
    Const* r = t->isAtomic() ? makeAtomic(t) : makeConst(t);
    if (!a || !b)
        throw makeUnexpectedNullError(IE::Unsupported, aInstr.node());
    binElement(aInstr, r, a, b);
    return r;
}

Const* Machine::eval_unary(const Instr& aInstr) {
    Const* a = eval(operand(aInstr, 0));
    Const* r = makeConst(aInstr.type());
    // An operand can be null when it comes from something without a value, for example a host call
    // that returned no array or a check of unknown kind.
    if (!a)
        throw makeUnexpectedNullError(IE::Unsupported, aInstr.node());
    unaryElement(aInstr, r, a);
    return r;
}

namespace {
// Element k of an operand in a scratch scalar; a scalar operand stands for every element.
Const* elementOf(Const* aOperand, Const* aScratch, std::uint64_t aK) {
    // For a matrix the returned value is the scratch itself and holds only until the next call
    // with the same scratch. A scalar is returned as it is and its scratch is not touched, which
    // is why that scratch may be null.
    if (aOperand->type()->kind() != Type::MATRIX)
        return aOperand;
    static_cast<MatrixConst*>(aOperand)->get_element(aScratch, aK);
    return aScratch;
}
} // namespace

Const* Machine::eval_elementwise_binop(const Instr& aInstr) {
    MatrixConst* r = matrixOf(makeConst(aInstr.type()), aInstr);
    Const* a = eval(operand(aInstr, 0));
    Const* b = eval(operand(aInstr, 1));
    if (!a || !b)
        throw makeUnexpectedNullError(IE::Unsupported, aInstr.node());
    // Each operand gets a scratch of its own. With a shared one, fetching the element of the
    // second operand would overwrite that of the first before the operation ran.
    auto scratchFor = [&](Const* c) {
        return c->type()->kind() == Type::MATRIX ? makeConst(static_cast<MatrixConst*>(c)->elementType())
                                                 : nullptr;
    };
    Const* sa = scratchFor(a);
    Const* sb = scratchFor(b);
    Const* sr = makeConst(r->elementType());
    // The count comes from the result, so a matrix operand has to have as many elements as the
    // result; a scalar operand is repeated.
    const std::uint64_t n = r->numel();
    for (std::uint64_t k = 0; k < n; ++k) {
        binElement(aInstr, sr, elementOf(a, sa, k), elementOf(b, sb, k));
        r->set_element(k, sr);
    }
    return r;
}

Const* Machine::eval_elementwise_unary(const Instr& aInstr) {
    MatrixConst* r = matrixOf(makeConst(aInstr.type()), aInstr);
    Const* a = eval(operand(aInstr, 0));
    if (!a)
        throw makeUnexpectedNullError(IE::Unsupported, aInstr.node());
    Const* sa =
        a->type()->kind() == Type::MATRIX ? makeConst(static_cast<MatrixConst*>(a)->elementType()) : nullptr;
    Const* sr = makeConst(r->elementType());
    const std::uint64_t n = r->numel();
    for (std::uint64_t k = 0; k < n; ++k) {
        // The same scalar result is reused for each element, which works because set_element puts
        // it into the matrix before the next round.
        unaryElement(aInstr, sr, elementOf(a, sa, k));
        r->set_element(k, sr);
    }
    return r;
}

// ---------------------------------------------------------------- checks, casts, fixed-point strip

Const* Machine::eval_check(const Instr& aInstr) {
    // Operand 0 selects the check: 0 tests a range, with the bounds in operands 1 and 2 and the
    // value in 3; 1 tests for a whole number, 2 for not NaN and 3 for not negative, each with its
    // value in operand 1. Any other kind evaluates nothing more and gives null.
    const int kind = static_cast<int>(atomic(eval(operand(aInstr, 0)))->to_double());
    const bool matrix = aInstr.isMatrix();
    Const* lo = nullptr;
    Const* hi = nullptr;
    Const* v = nullptr;
    if (kind == 0) {
        lo = eval(operand(aInstr, 1));
        hi = eval(operand(aInstr, 2));
        v = eval(operand(aInstr, 3));
    } else if (kind >= 1 && kind <= 3) {
        v = eval(operand(aInstr, 1));
    } else {
        return nullptr;
    }
    CG::Node* node = aInstr.node();
    auto test = [&](AtomicConst* x) {
        FXP::DataValue value = x->fxp_value();
        switch (kind) {
        case 0: {
            if (x->type()->kind() == Type::ENUM) {
                // Bounds are integers, so an enumeration is converted for the comparison. Such
                // conversions are otherwise governed by the flag, which is raised for this one
                // call and put back before a failure is thrown.
                const bool saved = fAllowEnumConversion;
                fAllowEnumConversion = true;
                IntType s32(32, true);
                const bool ok = convertValue(&s32, x->type(), value);
                fAllowEnumConversion = saved;
                if (!ok)
                    throw makeIntegerCheckError(IE::IntegerCheckFailed, node);
            }
            // Both bounds are inclusive: with bounds 1 and 4, the values 1 and 4 pass and 5 fails.
            if (value.isLessThan(atomic(lo)->fxp_value()) || value.isGreaterThan(atomic(hi)->fxp_value()))
                throw makeBoundsCheckError(IE::BoundsCheckFailed, node);
            break;
        }
        case 1:
            if (!value.isInteger())
                throw makeIntegerCheckError(IE::IntegerCheckFailed, node);
            break;
        case 2:
            if (value.isNaN())
                throw makeNotNaNCheckError(IE::NotNaNCheckFailed, matrix ? node : machineErrorNode(this));
            break;
        default:
            if (value.compareToZero() < 0)
                throw makeNonNegativeCheckError(IE::NonNegativeCheckFailed,
                                                matrix ? node : machineErrorNode(this));
            break;
        }
    };
    // A matrix passes when each element does, so an empty one passes without a test. The first
    // failing element raises the error.
    if (matrix && v && v->type()->kind() == Type::MATRIX) {
        MatrixConst* m = static_cast<MatrixConst*>(v);
        Const* s = makeConst(m->elementType());
        for (std::uint64_t k = 0; k < m->numel(); ++k) {
            m->get_element(s, k);
            test(atomic(s));
        }
    } else {
        test(atomic(v));
    }
    // The checked value is passed on unchanged, so a check can be wrapped around an operand.
    return v;
}

namespace {
// The integer that a struct (or the element struct of a matrix) stands for when its IR type is a lowered
// multi-word integer; null for any other type.
const CG::IntegerType* loweredMultiWordInteger(const Type* aType) {
    // The element type of a matrix is examined in its place, so one test serves both the scalar
    // and the matrix. The answer is null, not an error, because callers use it as a question.
    if (aType->kind() == Type::MATRIX)
        aType = static_cast<const MatrixType*>(aType)->baseType();
    if (aType->kind() != Type::STRUCT)
        return nullptr;
    CG::Type* ir = static_cast<const StructType*>(aType)->irType();
    if (!CG::CoreAnalysisFacade::isLoweredMultiWord(ir))
        return nullptr;
    return CG::TypeFactory(ir->ctx(), ir->scope()).raiseLoweredMultiWordToIntegerType(ir);
}

// The integer of type aType held in the words of a lowered multi-word struct (word 0 least significant,
// two's complement over all words). False when the struct does not hold enough unsigned words.
bool multiWordValue(Machine& aMachine, const StructConst* aStruct, const FXP::DataType& aType,
                    FXP::DataValue& aOut) {
    // The accepted shape is a struct with one field that is a matrix of unsigned integer words of
    // at most 64 bits, holding at least as many bits as the target. Four 32-bit words can supply
    // 128 bits; three cannot. Anything else returns false and the caller decides on the error.
    const StructType* st = aStruct->structType();
    if (st->numFields() != 1 || st->fieldType(0)->kind() != Type::MATRIX)
        return false;
    auto* wordsT = static_cast<MatrixType*>(st->fieldType(0));
    if (wordsT->baseType()->kind() != Type::INT)
        return false;
    auto* wordT = static_cast<IntType*>(wordsT->baseType());
    const int b = wordT->numBits();
    const int wl = aType.wordLength();
    if (b > 64 || wordT->isSigned() ||
        wordsT->numElements() * static_cast<std::uint64_t>(b) < static_cast<std::uint64_t>(wl))
        return false;
    auto* words = static_cast<MatrixConst*>(aMachine.makeConst(wordsT));
    auto* word = static_cast<AtomicConst*>(aMachine.makeConst(wordT));
    if (!words || !word)
        return false;
    aStruct->get_field(words, 0);
    // Rounds up to 64-bit limbs, so 65 bits take two. The vector has one spare limb, because a
    // word that straddles the end of the last limb writes its upper part to the next one.
    const int numLimbs = (wl + 63) / 64;
    std::vector<std::uint64_t> limbs(static_cast<std::size_t>(numLimbs) + 1, 0);
    // Stops as soon as the target width is covered and ignores further words; for 96 bits in
    // 32-bit words it reads three.
    for (std::uint64_t i = 0; i * b < static_cast<std::uint64_t>(wl); ++i) {
        words->get_element(word, i);
        unsigned char bytes[8] = {};
        word->fxp_value().toCompact(bytes, sizeof bytes);
        std::uint64_t u = 0;
        for (int j = 0; j < 8; ++j)
            u |= static_cast<std::uint64_t>(bytes[j]) << (8 * j);
        // Clears bits above the width of the word, which would otherwise be merged into its
        // neighbour. A full 64-bit word is left out because shifting 1 by 64 is undefined.
        if (b < 64)
            u &= (std::uint64_t{1} << b) - 1;
        const std::uint64_t bit = i * b;
        limbs[bit / 64] |= u << (bit % 64);
        // A word may cross a limb boundary when its width does not divide 64. With 24-bit words
        // the third starts at bit 48; its low 16 bits stay in limb 0, and the shift by 64 - 48 =
        // 16 moves the other 8 into limb 1. At bit offset 0 the condition cannot hold, so the
        // shift stays below 64.
        if (bit % 64 + b > 64)
            limbs[bit / 64 + 1] |= u >> (64 - bit % 64);
    }
    aOut = FXP::DataValue::fromStoredBits(aType, limbs.data(), numLimbs);
    return true;
}
} // namespace

Const* Machine::eval_cast(const Instr& aInstr) {
    Const* v = eval(operand(aInstr, 0));
    Const* r = makeConst(aInstr.type());
    if (!v)
        throw makeUnexpectedNullError(IE::Unsupported, aInstr.node());
    const Type::Kind rk = r->type()->kind();
    const Type::Kind vk = v->type()->kind();
    // A cell and a struct may be exchanged for each other as a whole, without a conversion field
    // by field.
    if ((rk == Type::CELL && vk == Type::STRUCT) || (rk == Type::STRUCT && vk == Type::CELL)) {
        v->copy(r);
        return r;
    }
    if (rk == Type::QYARRAY) {
        // Arrays created for the host are registered in this pool, so without one no conversion to
        // a host array can be made.
        if (!fQyArrayPool)
            throw makeFailedToConvertQyArrayError(IE::Unsupported, nullptr);
        // The hook is read each time a value that needs no conversion gets here.
        const bool asObject =
            v->type()->needsConversion() || (kqGetFeatureValueFcn(KQFEAT_OutputMultiWordAsFi) != 0 &&
                                             loweredMultiWordInteger(v->type()) != nullptr);
        static_cast<QyArrayConst*>(r)->set_array(asObject ? exportFixedPointObject(aInstr, v)
                                                          : v->to_qy(fQyArrayPool));
        return r;
    }
    // Only the address is carried over. The pointee type of the result comes from the instruction
    // and is not compared with the old one.
    if (vk == Type::POINTER && rk == Type::POINTER) {
        static_cast<PointerConst*>(r)->set_addr(static_cast<PointerConst*>(v)->addr());
        return r;
    }
    if (vk == Type::QYARRAY) {
        qyArray_tag* a = static_cast<QyArrayConst*>(v)->array();
        bool ok = false;
        try {
            // Host data is outside data: a scalar is read from an array only when it has an element.
            ok = a && (rk == Type::MATRIX || a->numberOfElements() >= 1) && r->from_qy(a);
        } catch (const Meltdown&) {
            // A failure reported by exception and one reported by a false return end in the same
            // error, which then carries the node of the cast.
            ok = false;
        }
        if (!ok)
            throw makeFailedToConvertQyArrayError(IE::Unsupported, aInstr.node());
        return r;
    }
    // The cases above have dealt with all the aggregate and host conversions supported here; what
    // remains must be scalar on both sides.
    if (!v->is_atomic() || !r->is_atomic())
        throw makeUnsupportedConversionError(IE::Unsupported, aInstr.node());
    // convertValue rewrites the value in place for the target type, and storing it is a second
    // step that can refuse as well. Either refusal is reported as an out-of-range cast.
    FXP::DataValue value = static_cast<AtomicConst*>(v)->fxp_value();
    if (!convertValue(r->type(), v->type(), value) || !static_cast<AtomicConst*>(r)->set_fxp_value(value))
        throw makeOutOfRangeCastError(IE::ValueError, aInstr.node());
    return r;
}

qyArray_tag* Machine::exportFixedPointObject(const Instr& aInstr, Const* aValue) {
    // The value is exported in two halves that are joined at the end: a host array of plain
    // integers, and the numeric type and math rules that say how to read them. The type is
    // unwrapped from matrix to complex to element first, as each layer has to be rebuilt around
    // the integer type.
    Type* vt = aValue->type();
    MatrixType* mt = vt->kind() == Type::MATRIX ? static_cast<MatrixType*>(vt) : nullptr;
    Type* st = mt ? mt->baseType() : vt;
    const bool complex = st->kind() == Type::COMPLEX;
    Type* et = complex ? static_cast<ComplexType*>(st)->baseType() : st;
    // A lowered multi-word struct is read as the integer it stands for.
    const CG::IntegerType* raised = et->kind() == Type::STRUCT ? loweredMultiWordInteger(et) : nullptr;
    if (et->kind() != Type::FIXPT && !raised)
        throw makeUnsupportedTypeError(IE::Unsupported, aInstr.node());
    // Wider integers have no container here, and the host object holds at most 128 bits.
    if (raised && raised->numBits() > 128)
        throw makeUnsupportedTypeError(IE::Unsupported, aInstr.node());
    const FXP::DataType source = raised ? FXP::DataType::intT(raised->isSigned(), raised->numBits())
                                        : static_cast<AtomicType*>(et)->fxpType();
    // Gives the numeric value of one element, either directly from a scalar or, for a lowered
    // multi-word struct, assembled from its words.
    auto valueOf = [&](Const* aScalar) {
        if (!raised)
            return static_cast<AtomicConst*>(aScalar)->fxp_value();
        FXP::DataValue v;
        if (!multiWordValue(*this, static_cast<StructConst*>(aScalar), source, v))
            throw makeUnsupportedTypeError(IE::Unsupported, aInstr.node());
        return v;
    };

    // The integer form: the stored integers in an integer type of the container's width; a scaled
    // double goes as it is.
    Const* ints = aValue;
    if (!source.isScaledDouble()) {
        const FXP::DataType container =
            raised ? fixptContainerType(poolNew<IntType>(fRunPool, raised->numBits(), raised->isSigned()))
                   : fixptContainerType(static_cast<AtomicType*>(et));
        auto* it = poolNew<IntType>(fRunPool, container.wordLength(), container.isSigned());
        Type* ist = complex ? static_cast<Type*>(poolNew<ComplexType>(fRunPool, it)) : it;
        Type* ivt = ist;
        // The integer matrix takes the dimensions and the element order of the source, so element
        // k of one corresponds to element k of the other.
        if (mt) {
            std::vector<std::size_t> dims(mt->dims(), mt->dims() + mt->numDims());
            ivt =
                poolNew<MatrixType>(fRunPool, fRunPool, ist, mt->isColumnMajor(), mt->numDims(), dims.data());
        }
        ints = makeConst(ivt);
        if (!ints)
            throw makeUnsupportedTypeError(IE::Unsupported, aInstr.node());
        const FXP::DataType target = it->fxpType();
        auto move = [&](const FXP::DataValue& aFrom) {
            FXP::DataValue out;
            rescaleValue(out, target, source, aFrom);
            return out;
        };
        auto moveScalar = [&](Const* aFrom, Const* aTo) {
            // The two parts of a complex element are moved separately through the same rescaling.
            if (complex) {
                auto* from = static_cast<ComplexConst*>(aFrom);
                auto* to = static_cast<ComplexConst*>(aTo);
                to->set_real_fxp_value(move(from->real_fxp_value()));
                to->set_imag_fxp_value(move(from->imag_fxp_value()));
            } else {
                setCompact(static_cast<AtomicConst*>(aTo), move(valueOf(aFrom)));
            }
        };
        if (mt) {
            auto* from = static_cast<MatrixConst*>(aValue);
            auto* to = static_cast<MatrixConst*>(ints);
            // One scratch for each side is enough, since each element is fetched, moved and stored
            // before the next.
            Const* a = makeConst(st);
            Const* b = makeConst(ist);
            for (std::uint64_t k = 0; k < from->numel(); ++k) {
                from->get_element(a, k);
                moveScalar(a, b);
                to->set_element(k, b);
            }
        } else {
            moveScalar(aValue, ints);
        }
    }
    qyArray_tag* intArray = ints->to_qy(fQyArrayPool);

    // The numeric type and fimath come from the environment, for the operand of the cast.
    CG::CastExpr* cast = CG::CastExpr::cast(aInstr.node());
    void* math = nullptr;
    void* numericType = nullptr;
    bool local = false;
    bool callerDeletes = false;
    const bool described =
        fVarEnv && cast &&
        fVarEnv->fiattributes(cast->inData(0), &math, &numericType, &local, &callerDeletes);
    // Frees the two descriptions on each way out, including the exceptions below, but only when
    // the environment said that the caller owns them. It is set up before the validity test so
    // that a half-filled answer is released too; deleting null does nothing.
    struct Release {
        void*& fMath;
        void*& fType;
        const bool& fDelete;
        ~Release() {
            if (fDelete) {
                delete static_cast<fimath*>(fMath);
                delete static_cast<EmbeddedTypeSystem::NumericType*>(fType);
            }
        }
    } release{math, numericType, callerDeletes};
    // Without a description from the environment the integers have no meaning as fixed-point
    // values, so this is an error and not an export of bare integers.
    if (!described || !math || !numericType)
        throw makeFailedToConvertToQyArrayError(IE::Unsupported, this);
    qyArray_tag* object = nullptr;
    try {
        fi value(*static_cast<EmbeddedTypeSystem::NumericType*>(numericType), *static_cast<fimath*>(math));
        value.setComplex(complex);
        value.setDrevantIntArray(intArray);
        value.setFimathIsLocal(local);
        object = value.convertToInternalTesselArray();
    } catch (const FiError&) {
        throw makeUnsupportedTypeError(IE::Unsupported, aInstr.node());
    }
    zorvMakeArrayPersistent(object);
    // The pool receives the finished object only, after the steps that can throw, so a failed
    // conversion registers nothing.
    fQyArrayPool->add(object);
    return object;
}

Const* Machine::eval_cast_complex(const Instr& aInstr) {
    // A host array is turned into a value of the target type first, so the code below deals with
    // interpreter values only.
    Const* v = fromQyArrayValue(eval(operand(aInstr, 0)), aInstr.type(), aInstr);
    ComplexConst* r = complexOf(makeConst(aInstr.type()));
    FXP::DataValue re, im;
    Type* source;
    if (v->type()->kind() == Type::COMPLEX) {
        ComplexConst* z = static_cast<ComplexConst*>(v);
        re = z->real_fxp_value();
        im = z->imag_fxp_value();
        source = z->elementType();
    } else {
        AtomicConst* a = atomic(v);
        re = a->fxp_value();
        // A real value gets a zero imaginary part in its own type; both parts then take the same
        // conversion path from the same source type.
        im = FXP::DataValue::zero(a->fxp_type());
        source = a->type();
    }
    // The parts are converted and stored one after the other, and the first failure stops the
    // chain. The result may be half filled at that point, but the error keeps it from being
    // returned.
    Type* target = r->elementType();
    if (!convertValue(target, source, re) || !r->set_real_fxp_value(re) ||
        !convertValue(target, source, im) || !r->set_imag_fxp_value(im))
        throw makeOutOfRangeCastError(IE::ValueError, aInstr.node());
    return r;
}

Const* Machine::eval_cast_matrix(const Instr& aInstr) {
    Const* v = fromQyArrayValue(eval(operand(aInstr, 0)), aInstr.type(), aInstr);
    MatrixType* rt = static_cast<MatrixType*>(aInstr.type());
    if (v->type()->kind() != Type::MATRIX)
        throw makeUnsupportedTypeError(IE::Unsupported, aInstr.node());
    MatrixConst* m = static_cast<MatrixConst*>(v);
    // With equal element types only the matrix type differs, so a view under the new type replaces
    // the conversion of each element.
    if (Type::equals(m->elementType(), rt->baseType()))
        return m->view_as(fRunPool, rt);
    MatrixConst* r = matrixOf(makeConst(rt), aInstr);
    const bool complex = aInstr.isComplex();
    Type* se = m->elementType();
    Type* te = rt->baseType();
    // Without the complex flag the loop below treats both elements as scalars without looking at
    // them again, so this has to be established first.
    if (!complex && (!se->isAtomic() || !te->isAtomic()))
        throw makeUnsupportedTypeError(IE::Unsupported, aInstr.node());
    Const* s = makeConst(se);
    Const* t = makeConst(te);
    const std::uint64_t n = r->numel();
    for (std::uint64_t k = 0; k < n; ++k) {
        m->get_element(s, k);
        bool ok;
        if (!complex) {
            FXP::DataValue value = static_cast<AtomicConst*>(s)->fxp_value();
            ok = convertValue(te, se, value) && static_cast<AtomicConst*>(t)->set_fxp_value(value);
        } else {
            ComplexConst* z = complexOf(t);
            Type* tb = z->elementType();
            FXP::DataValue re, im;
            Type* sb;
            if (s->type()->kind() == Type::COMPLEX) {
                re = static_cast<ComplexConst*>(s)->real_fxp_value();
                im = static_cast<ComplexConst*>(s)->imag_fxp_value();
                sb = static_cast<ComplexConst*>(s)->elementType();
            } else {
                re = atomic(s)->fxp_value();
                im = FXP::DataValue::zero(atomic(s)->fxp_type());
                sb = s->type();
            }
            // The parts are converted and stored in the same order as in eval_cast_complex. The
            // scratch values are overwritten in each round.
            ok = convertValue(tb, sb, re) && z->set_real_fxp_value(re) && convertValue(tb, sb, im) &&
                 z->set_imag_fxp_value(im);
        }
        if (!ok)
            throw makeOutOfRangeCastError(IE::ValueError, this);
        r->set_element(k, t);
    }
    return r;
}

Const* Machine::eval_fixpt_strip(const Instr& aInstr) {
    Const* v = eval(operand(aInstr, 0));
    Const* r = makeConst(aInstr.type());
    // Uses reinterpretValue where a cast uses convertValue, and so has no out-of-range result to
    // report. Complex values are handled part by part with the element types of both sides.
    auto strip = [&](Const* aOut, Const* aIn) {
        if (aIn->type()->kind() == Type::COMPLEX) {
            ComplexConst* zi = static_cast<ComplexConst*>(aIn);
            ComplexConst* zo = complexOf(aOut);
            FXP::DataValue re, im;
            reinterpretValue(re, zo->elementType(), zi->elementType(), zi->real_fxp_value());
            reinterpretValue(im, zo->elementType(), zi->elementType(), zi->imag_fxp_value());
            zo->set_real_fxp_value(re);
            zo->set_imag_fxp_value(im);
            return;
        }
        if (!aIn->is_atomic())
            throw makeUnsupportedConversionError(IE::Unsupported, aInstr.node());
        FXP::DataValue out;
        reinterpretValue(out, aOut->type(), aIn->type(), static_cast<AtomicConst*>(aIn)->fxp_value());
        setCompact(atomic(aOut), out);
    };
    if (aInstr.isMatrix()) {
        MatrixConst* m = matrixOf(v, aInstr);
        MatrixConst* rm = matrixOf(r, aInstr);
        // The elements are paired by linear position, so only the counts must agree, not the
        // shapes.
        if (m->numel() != rm->numel())
            client_assertion_failed("krav_xform/core_interp/cgi_machine", __LINE__,
                                    "I_FIXPT_STRIP: Matrices are of different sizes!");
        Const* s = makeConst(m->elementType());
        Const* t = makeConst(rm->elementType());
        for (std::uint64_t k = 0; k < rm->numel(); ++k) {
            m->get_element(s, k);
            strip(t, s);
            rm->set_element(k, t);
        }
        return r;
    }
    // Needed for scalars only; in the matrix case matrixOf has already rejected null.
    if (!v)
        throw makeUnexpectedNullError(IE::Unsupported, aInstr.node());
    strip(r, v);
    return r;
}

// ---------------------------------------------------------------- calls

namespace {
// Operand 0 of a call must be a function leaf with a function in it. The leaf is read and not
// evaluated, since evaluating a function leaf is itself an error.
Function* calleeOf(const Instr& aInstr) {
    const Instr& leaf = operand(aInstr, 0);
    if (leaf.rawOpcode() != I_FUNCTION || !leaf.word0())
        throw makeInvalidCallError(IE::InvalidCall, aInstr.node());
    return static_cast<Function*>(leaf.word0());
}
} // namespace

// Bounded recursion: a runaway recursive program is an error of the program, never a host stack
// overflow.
void Machine::enterCall(const Instr& aInstr) {
    // Only tests the depth. The callers raise it just before they run the body and lower it on
    // both the normal and the failing way out, so it returns to its old value in either case.
    if (fCallDepth >= kMaxCallDepth)
        throw makeMemoryLimitExceededError(IE::OutOfMemory, aInstr.node());
}

Const* Machine::eval_call(const Instr& aInstr) {
    Function* fn = calleeOf(aInstr);
    if (fn->is_tessel_fcn())
        return eval_qz_call(aInstr);
    const std::int32_t n = fn->num_inputs();
    if (static_cast<std::int32_t>(aInstr.numInputs()) < n + 1 || fn->num_outputs() < 1)
        throw makeInvalidCallError(IE::InvalidCall, aInstr.node());
    enterCall(aInstr);
    Const** args = n ? static_cast<Const**>(mempool_alloc_fast(fRunPool, sizeof(Const*) * n)) : nullptr;
    // All arguments are evaluated before the frame is pushed, so an argument that calls the same
    // function has pushed and popped its own frame by the time this one begins.
    for (std::int32_t i = 0; i < n; ++i)
        args[i] = eval(operand(aInstr, i + 1));
    pushFrame(fn, aInstr);
    for (std::int32_t i = 0; i < n; ++i) {
        if (!args[i]) {
            // The cleanup below is not yet set up at this point, so the frame has to be popped by
            // hand before the error is thrown.
            popFrame();
            throw makeUnexpectedNullError(IE::Unsupported, aInstr.node());
        }
        args[i]->store(fn->input(i)->addr());
    }
    PointerConst* out = fn->output(0);
    // The output storage comes from the caller's pool, before the switch to a new one. It
    // therefore outlives the callee's pool, and its address can still be read after that has been
    // destroyed.
    out->alloc_target(fRunPool);
    void* outAddr = out->addr();
    // The statements of the callee empty the run pool as they finish, and the caller is in the
    // middle of an expression whose values live there. The callee gets a pool of its own for that
    // reason, and the size of the parked one is added to the stack memory so that it stays
    // counted.
    MemPool* saved = fRunPool;
    const std::uint64_t used = mempool_total(saved);
    fStackMemory += used;
    fRunPool = cg_pool_create_(fCtx, "cgi_machine", __LINE__);
    ++fCallDepth;
    // Undoes the steps above on both the normal and the failing path: depth, pool, memory count,
    // frame. The same recorded amount is subtracted that was added, even if the caller's pool were
    // to change.
    auto restore = [&] {
        --fCallDepth;
        cg_pool_destroy(fCtx, fRunPool);
        fRunPool = saved;
        fStackMemory -= used;
        popFrame();
    };
    try {
        runFunction(fn);
    } catch (...) {
        restore();
        throw;
    }
    // Read while the frame is still in place, because restore pops it.
    Type* outType = out->pointeeType();
    restore();
    Const* result = fConstFactory->make(fRunPool, outType);
    if (!result)
        throw makeUnsupportedTypeError(IE::Unsupported, this);
    // The value is built in the caller's pool from the saved address, after the callee's pool is
    // gone.
    result->load(outAddr);
    return result;
}

void Machine::exec_call(const Instr& aInstr) {
    if (!fFrames)
        fCurrentInstr = nullptr; // a statement at top level: nothing of an earlier evaluation is current
    const Instr* previous = setCurrentInstr(&aInstr);
    if (aInstr.rawOpcode() == I_QZ_CALL_NO_OUTPUT) {
        exec_qz_call(aInstr);
        setCurrentInstr(previous);
        return;
    }
    Function* fn = calleeOf(aInstr);
    const std::int32_t n = fn->num_inputs();
    const std::int32_t m = fn->num_outputs();
    // The operands are the callee, then the inputs, then one pointer for each output. With two
    // inputs and one output there must be four, and the output pointer is operand 3.
    if (static_cast<std::int32_t>(aInstr.numInputs()) < n + m + 1)
        throw makeInvalidCallError(IE::InvalidCall, aInstr.node());
    enterCall(aInstr);
    Const** args = n ? static_cast<Const**>(mempool_alloc_fast(fRunPool, sizeof(Const*) * n)) : nullptr;
    for (std::int32_t i = 0; i < n; ++i)
        args[i] = eval(operand(aInstr, i + 1));
    void** outs = m ? static_cast<void**>(mempool_alloc_fast(fRunPool, sizeof(void*) * m)) : nullptr;
    for (std::int32_t j = 0; j < m; ++j)
        outs[j] = pointerOf(eval(operand(aInstr, n + 1 + j)), aInstr)->addr();
    pushFrame(fn, aInstr);
    for (std::int32_t i = 0; i < n; ++i)
        args[i]->store(fn->input(i)->addr());
    // The outputs are bound to the addresses supplied by the caller, so the body writes directly
    // into the caller's variables and nothing is copied back afterwards.
    for (std::int32_t j = 0; j < m; ++j)
        fn->output(j)->set_addr(outs[j]);
    // Unlike eval_call this keeps the same run pool. It is a statement, so no surrounding
    // expression waits for values, and the argument and address arrays are no longer needed once
    // the body starts and may empty the pool.
    ++fCallDepth;
    try {
        runFunction(fn);
    } catch (...) {
        --fCallDepth;
        popFrame();
        // The current instruction is not put back on this path, so the report still finds the
        // place of the failure.
        throw;
    }
    --fCallDepth;
    popFrame();
    setCurrentInstr(previous);
}

Const* Machine::eval_elementwise_call(const Instr& aInstr, bool aIsCCall) {
    MatrixConst* r = matrixOf(makeConst(aInstr.type()), aInstr);
    const std::uint64_t N = r->numel();
    const Instr& expand = operand(aInstr, 0);
    // The callee sits one level deeper than in a plain call: operand 0 is the expansion, and its
    // own operand 0 is the function leaf.
    const Instr& leaf = operand(expand, 0);
    Function* callee = static_cast<Function*>(leaf.word0());
    const int k = static_cast<int>(aInstr.numInputs()) - 1;
    // The operand count includes the callee, so at most 254 arguments are accepted.
    if (k + 1 >= 256)
        throw makeTooManyInputsError(IE::InvalidProgram, aInstr.node());
    (void)callee;
    std::vector<Const*> args(k);
    for (int i = 0; i < k; ++i)
        args[i] = eval(operand(aInstr, i + 1));
    InstrBuilder b(fRunPool);
    Instr* block = b.block(k + 1);
    block[0] = leaf;
    std::vector<Const*> scalars(k);
    const bool share = true;
    for (int i = 0; i < k; ++i) {
        MatrixConst* m = matrixOf(args[i], aInstr);
        scalars[i] = Const::from_bytes(fRunPool, m->elementType(), m->data(), &share);
        b.make_const(block[i + 1], scalars[i], aInstr.node());
    }
    Instr call;
    if (aIsCCall)
        b.make_c_call(call, r->elementType(), aInstr.node(), k + 1, block);
    else
        b.make_call(call, r->elementType(), aInstr.node(), k + 1, block);
    // The new call must round and overflow like the element-wise one it stands for, so the mode is
    // carried over explicitly.
    call.setMathMode(aInstr.mathMode());
    // The call is moved from the local variable into the pool so that its address lasts beyond
    // this function's locals while it is the current instruction.
    Instr* stable = static_cast<Instr*>(mempool_alloc_fast(fRunPool, sizeof(Instr)));
    new (stable) Instr(call);
    try {
        // The call is built once and evaluated for each element; only the contents of its constant
        // operands change between rounds.
        for (std::uint64_t e = 0; e < N; ++e) {
            for (int i = 0; i < k; ++i)
                static_cast<MatrixConst*>(args[i])->get_element(scalars[i], e);
            r->set_element(e, eval(*stable));
        }
    } catch (...) {
        // The scalar call lives in the run pool; the failure is reported at the element-wise call.
        fCurrentInstr = &aInstr;
        throw;
    }
    return r;
}

Const* Machine::eval_qz_call(const Instr& aInstr) {
    Function* fn = calleeOf(aInstr);
    const int nrhs = static_cast<int>(aInstr.numInputs()) - 1;
    std::vector<qyArray_tag*> prhs(nrhs > 0 ? nrhs : 0);
    for (int i = 0; i < nrhs; ++i)
        prhs[i] = eval(operand(aInstr, i + 1))->to_qy(fQyArrayPool);
    qyArray_tag* plhs = nullptr;
    // Asks for exactly one output. A failure in the host comes back as an error array, not as an
    // exception, and is thrown here with that array attached.
    qyArray_tag* error = zorvCallTESSELWithTrap(1, &plhs, nrhs, prhs.data(), fn->name());
    if (error)
        throw InterpErrorTESSEL(machineErrorNode(this), error);
    // A host function may return nothing. That is passed on as null, and it is up to the consumer
    // to decide whether a value was required.
    if (!plhs)
        return nullptr;
    if (fQyArrayPool)
        fQyArrayPool->add(plhs);
    // The wrapper is taken from fPool and not from the run pool, so emptying the run pool after a
    // statement does not affect it.
    QyArrayType* t = poolNew<QyArrayType>(fPool);
    return poolNew<QyArrayConst>(fPool, t, plhs);
}

void Machine::exec_qz_call(const Instr& aInstr) {
    Function* fn = calleeOf(aInstr);
    const std::int32_t n = fn->num_inputs();
    const std::int32_t m = fn->num_outputs();
    if (static_cast<std::int32_t>(aInstr.numInputs()) < n + m + 1)
        throw makeInvalidCallError(IE::InvalidCall, aInstr.node());
    std::vector<qyArray_tag*> prhs(n);
    for (std::int32_t i = 0; i < n; ++i)
        prhs[i] = eval(operand(aInstr, i + 1))->to_qy(fQyArrayPool);
    std::vector<void*> outs(m);
    for (std::int32_t j = 0; j < m; ++j)
        outs[j] = pointerOf(eval(operand(aInstr, n + 1 + j)), aInstr)->addr();
    // The host may hand back fewer arrays than asked for: unused slots stay null and are checked.
    std::vector<qyArray_tag*> plhs(m + 1, nullptr);
    // The output vector has one slot more than there are outputs, so its data pointer refers to a
    // real slot even when none are requested.
    qyArray_tag* error = zorvCallTESSELWithTrap(m, plhs.data(), n, prhs.data(), fn->name());
    if (error)
        throw InterpErrorTESSEL(machineErrorNode(this), error);
    for (std::int32_t j = 0; j < m; ++j) {
        // Outputs are stored in order, so those before a missing one have already been written
        // when this error is raised.
        if (!plhs[j])
            throw makeTESSELCallError(IE::TesselCallError, aInstr.node());
        if (fQyArrayPool)
            fQyArrayPool->add(plhs[j]);
        QyArrayType* t = poolNew<QyArrayType>(fRunPool);
        QyArrayConst* c = poolNew<QyArrayConst>(fRunPool, t, plhs[j]);
        c->store(outs[j]);
    }
}

// ---------------------------------------------------------------- matrices

Const* Machine::eval_matrix_ref(const Instr& aInstr) {
    if (aInstr.type()->kind() == Type::MATRIX)
        return eval_matrix_index_vectors(aInstr, true);
    PointerConst* p = pointerOf(eval(operand(aInstr, 0)), aInstr);
    Type* pt = p->pointeeType();
    if (pt->kind() != Type::MATRIX)
        throw makeNonPointerMatrixRefError(IE::Unsupported, aInstr.node());
    // The matrix is a view of the variable's own storage and not a copy. The result is an element
    // address meant for writing, and an address inside a copy would lead nowhere useful.
    const bool share = true;
    MatrixConst* m = static_cast<MatrixConst*>(Const::from_bytes(fRunPool, pt, p->addr(), &share));
    const int k = static_cast<int>(aInstr.numInputs()) - 1;
    std::vector<std::size_t> subs(k);
    for (int i = 0; i < k; ++i)
        subs[i] = static_cast<std::size_t>(indexValue(eval(operand(aInstr, i + 1))));
    PointerConst* r = static_cast<PointerConst*>(makeConst(aInstr.type()));
    const MatrixType* mt = m->matrixType();
    // A single subscript counts linearly through all elements, while several are each checked
    // against their own dimension. In a 3 by 4 matrix, 11 is a valid single subscript, but as the
    // first of two it is out of bounds.
    if (k == 1) {
        if (subs[0] >= mt->numElements())
            throw makeBoundsCheckError(IE::BoundsCheckFailed, aInstr.node());
        r->set_addr(m->element_address(subs[0]));
    } else {
        for (int i = 0; i < k && i < mt->numDims(); ++i)
            if (subs[i] >= mt->dim(i))
                throw makeBoundsCheckError(IE::BoundsCheckFailed, aInstr.node());
        r->set_addr(m->element_address_subs(subs.data()));
    }
    return r;
}

Const* Machine::eval_matrix_val(const Instr& aInstr) {
    // A matrix result is a selection by index vectors, unless it is one element of a matrix of matrices.
    const Type* source = operand(aInstr, 0).type();
    // Decided from the types alone, before anything is evaluated, because the answer selects which
    // function evaluates the operands.
    bool ofMatrices = source && source->kind() == Type::MATRIX &&
                      static_cast<const MatrixType*>(source)->baseType()->kind() == Type::MATRIX;
    for (int i = 1; ofMatrices && i < static_cast<int>(aInstr.numInputs()); ++i)
        ofMatrices = operand(aInstr, i).type() && operand(aInstr, i).type()->kind() != Type::MATRIX;
    if (aInstr.type()->kind() == Type::MATRIX && !ofMatrices)
        return eval_matrix_index_vectors(aInstr, false);
    MatrixConst* m = matrixOf(eval(operand(aInstr, 0)), aInstr);
    const int k = static_cast<int>(aInstr.numInputs()) - 1;
    std::vector<std::size_t> subs(k);
    for (int i = 0; i < k; ++i)
        subs[i] = static_cast<std::size_t>(indexValue(eval(operand(aInstr, i + 1))));
    Const* r = makeConst(aInstr.type());
    const MatrixType* mt = m->matrixType();
    // Bad subscripts are errors of the program: the lookup is bounded here.
    if (k == 1) {
        if (subs[0] >= mt->numElements())
            throw makeBoundsCheckError(IE::BoundsCheckFailed, aInstr.node());
        m->get_element(r, subs[0]);
    } else {
        // Apart from the linear form, the number of subscripts must match the dimensions exactly,
        // so that the loop below checks each one and the lookup gets a full set.
        if (k != mt->numDims())
            throw makeTooManyIndicesError(IE::ValueError, aInstr.node());
        for (int i = 0; i < k; ++i)
            if (subs[i] >= mt->dim(i))
                throw makeBoundsCheckError(IE::BoundsCheckFailed, aInstr.node());
        m->get_element_subs(r, subs.data());
    }
    return r;
}

Const* Machine::eval_matrix_index_vectors(const Instr& aInstr, bool aRef) {
    MatrixType* rt = static_cast<MatrixType*>(aInstr.type());
    if (rt->baseType()->kind() == Type::MATRIX)
        throw makeUnsupportedTypeError(IE::Unsupported, aInstr.node());
    Const* src = eval(operand(aInstr, 0));
    MatrixConst* m;
    if (aRef) {
        PointerConst* p = pointerOf(src, aInstr);
        if (p->pointeeType()->kind() != Type::MATRIX)
            throw makeNonPointerMatrixRefError(IE::Unsupported, aInstr.node());
        const bool share = true;
        m = static_cast<MatrixConst*>(Const::from_bytes(fRunPool, p->pointeeType(), p->addr(), &share));
    } else {
        m = matrixOf(src, aInstr);
    }
    const int k = static_cast<int>(aInstr.numInputs()) - 1;
    std::vector<Const*> idx(k);
    std::vector<Const*> scratch(k, nullptr);
    // Each index is evaluated once and its type settled here. A scratch scalar is made only for
    // matrix indices, so a non-null scratch later marks a vector index and a null one a scalar
    // index.
    for (int i = 0; i < k; ++i) {
        Const* v = eval(operand(aInstr, i + 1));
        const Type* t = v->type();
        if (t->kind() == Type::COMPLEX)
            throw makeComplexIndexError(IE::Unsupported, aInstr.node());
        if (t->kind() == Type::POINTER)
            throw makeUnsupportedIndexError(IE::Unsupported, aInstr.node());
        if (t->kind() == Type::MATRIX) {
            Type* e = static_cast<const MatrixType*>(t)->baseType();
            if (!(e->kind() >= Type::BOOL && e->kind() <= Type::DOUBLE))
                throw makeUnsupportedIndexError(IE::Unsupported, aInstr.node());
            scratch[i] = makeConst(e);
        } else if (!(t->kind() >= Type::BOOL && t->kind() <= Type::DOUBLE)) {
            throw makeUnsupportedTypeError(IE::Unsupported, aInstr.node());
        }
        idx[i] = v;
    }
    MatrixConst* r = matrixOf(makeConst(rt), aInstr);
    const MatrixType* mt = m->matrixType();
    // Yields entry aPos of a vector index, or the one value of a scalar index whatever the
    // position.
    auto indexAt = [&](int i, std::uint64_t aPos) -> std::uint64_t {
        if (scratch[i]) {
            static_cast<MatrixConst*>(idx[i])->get_element(scratch[i], aPos);
            return indexValue(scratch[i]);
        }
        return indexValue(idx[i]);
    };
    Const* element = aRef ? nullptr : makeConst(m->elementType());
    PointerConst* ptr = aRef ? static_cast<PointerConst*>(makeConst(rt->baseType())) : nullptr;
    std::vector<std::size_t> subs(k > 0 ? k : 1);
    std::uint64_t linear = 0;
    for (Odometer o(rt); !o.done(); o.next(), ++linear) {
        void* addr;
        // With one index the linear position in the result picks the entry of the index, so the
        // shape of the result plays no part. With several, subscript i of the result picks from
        // index i. Rows 3 and 5 with the scalar column 2 give a 2 by 1 result that reads elements
        // 3,2 and 5,2.
        if (k == 1) {
            const std::uint64_t li = indexAt(0, linear);
            if (li >= mt->numElements())
                throw makeBoundsCheckError(IE::BoundsCheckFailed, aInstr.node());
            addr = m->element_address(li);
        } else {
            for (int i = 0; i < k; ++i) {
                // A vector index needs a result dimension to run along. Without this test the
                // lookup would take the carry entry of the odometer, or go past it, as a
                // subscript.
                if (scratch[i] && i >= rt->numDims())
                    throw makeTooManyIndicesError(IE::ValueError, aInstr.node());
                subs[i] = static_cast<std::size_t>(indexAt(i, scratch[i] ? o.fIdx[i] : 0));
                if (i < mt->numDims() && subs[i] >= mt->dim(i))
                    throw makeBoundsCheckError(IE::BoundsCheckFailed, aInstr.node());
            }
            addr = m->element_address_subs(subs.data());
        }
        // In reference form the result is a matrix of pointers, one for each selected element,
        // which is what assignMatrix expects as its destination. Otherwise the elements themselves
        // are copied out.
        if (aRef) {
            ptr->set_addr(addr);
            r->set_element(linear, ptr);
        } else {
            element->load(addr);
            r->set_element(linear, element);
        }
    }
    return r;
}

Const* Machine::eval_matrix_cat(const Instr& aInstr, int aDim) {
    MatrixConst* r = matrixOf(makeConst(aInstr.type()), aInstr);
    const MatrixType* rt = r->matrixType();
    std::size_t offset = 0;
    const int count = static_cast<int>(aInstr.numInputs());
    // Sized for at least two dimensions, because the concatenation dimension can be 1 even if the
    // result type has fewer.
    std::vector<std::size_t> dst(std::max(rt->numDims(), 2) + 1, 0);
    // Each element is checked against the result before it is stored, so pieces that do not fit
    // together raise an error at the first one that falls outside.
    auto checkedStore = [&](const Const* aValue) {
        for (int i = 0; i < rt->numDims(); ++i)
            if (dst[i] >= rt->dim(i))
                throw makeXCATFailedError(IE::InvalidProgram, aInstr.node());
        r->set_element_subs(dst.data(), aValue);
    };
    for (int p = 0; p < count; ++p) {
        Const* v = eval(operand(aInstr, p));
        if (v->type()->kind() == Type::MATRIX) {
            MatrixConst* m = static_cast<MatrixConst*>(v);
            const MatrixType* mt = m->matrixType();
            const int n = std::max(mt->numDims(), 2);
            // Dimensions that a piece does not have count as extent 1, so a one-dimensional piece
            // behaves like a column.
            auto dimOf = [&](int i) -> std::uint64_t { return i < mt->numDims() ? mt->dim(i) : 1; };
            Const* e = makeConst(m->elementType());
            std::vector<std::size_t> src(n + 1, 0);
            // Copies the piece slice by slice along the concatenation dimension. The offset is the
            // next free position there: joining a 2 by 1 and a 2 by 3 matrix horizontally fills
            // column 0 and then columns 1 to 3.
            for (std::uint64_t j = 0; j < dimOf(aDim); ++j) {
                bool empty = false;
                for (int i = 0; i < n; ++i)
                    if (i != aDim && dimOf(i) == 0)
                        empty = true;
                std::fill(src.begin(), src.end(), 0);
                // The extra last entry signals that the other subscripts have run through, in the
                // way the carry entry of Odometer does. A slice with a zero extent elsewhere is
                // skipped, though it still advances the offset.
                while (!empty && src[n] == 0) {
                    src[aDim] = j;
                    m->get_element_subs(e, src.data());
                    for (int i = 0; i < n; ++i)
                        dst[i] = i == aDim ? offset : src[i];
                    checkedStore(e);
                    // Odometer over the other subscripts.
                    int i = aDim == 0 ? 1 : 0;
                    for (;;) {
                        if (i >= n) {
                            src[n] = 1;
                            break;
                        }
                        if (++src[i] < dimOf(i))
                            break;
                        // The carry goes to the next dimension and jumps over the concatenation
                        // dimension, whose subscript is fixed for this slice.
                        src[i] = 0;
                        ++i;
                        if (i == aDim)
                            ++i;
                    }
                }
                ++offset;
            }
        } else {
            // A piece that is not a matrix occupies one position. The subscripts are cleared
            // because an earlier matrix piece may have left others behind.
            std::fill(dst.begin(), dst.end(), 0);
            dst[aDim] = offset;
            checkedStore(v);
            ++offset;
        }
    }
    return r;
}

Const* Machine::eval_matrix_transpose(const Instr& aInstr) {
    MatrixConst* m = matrixOf(eval(operand(aInstr, 0)), aInstr);
    MatrixConst* r = matrixOf(makeConst(aInstr.type()), aInstr);
    const MatrixType* mt = m->matrixType();
    const MatrixType* rt = r->matrixType();
    if (!(mt->numDims() <= 2 && rt->numDims() <= 2))
        client_assertion_failed("krav_xform/core_interp/cgi_machine", __LINE__,
                                "nDims <= 2 && mtt->ndims() <= 2");
    // Transposing a vector changes its shape but not the order of its elements, so the bytes are
    // copied as a block. The smaller of the two sizes bounds the copy.
    if (mt->isVector()) {
        std::memcpy(r->data(), m->data(), std::min(r->size(), m->size()));
        return r;
    }
    Const* e = makeConst(m->elementType());
    const std::size_t rows = mt->dim(0);
    const std::size_t cols = mt->numDims() > 1 ? mt->dim(1) : 1;
    for (std::size_t i = 0; i < rows; ++i)
        for (std::size_t j = 0; j < cols; ++j) {
            // Element i,j goes to j,i unchanged. Complex elements are not conjugated here; that is
            // the separate operation I_CONJUGATE.
            m->get_element(e, i, j);
            const std::size_t s[2] = {j, i};
            r->set_element_subs(s, e);
        }
    return r;
}

Const* Machine::eval_matrix_mul(const Instr& aInstr) {
    Const* av = eval(operand(aInstr, 0));
    Const* bv = eval(operand(aInstr, 1));
    MatrixConst* a = matrixOf(av, aInstr);
    MatrixConst* b = matrixOf(bv, aInstr);
    // A product of a row and a column may give a single value. dispatch lets only flagged
    // instructions through, so a result that is not a matrix is complex, and reading its type as a
    // complex type below is justified.
    const bool scalarResult = !aInstr.isMatrix();
    Const* r = makeConst(aInstr.type());
    Type* et = scalarResult ? static_cast<ComplexType*>(aInstr.type())->baseType()
                            : static_cast<MatrixType*>(aInstr.type())->baseType();
    if (!aInstr.isComplex() && !(et->kind() >= Type::BOOL && et->kind() <= Type::DOUBLE))
        throw makeUnsupportedTypeError(IE::Unsupported, aInstr.node());
    const MatrixType* at = a->matrixType();
    const MatrixType* bt = b->matrixType();
    // A is m by k and B is k by n, and a missing second dimension counts as 1. The following test
    // requires the inner extents to agree, because the loop uses l as the column of A and the row
    // of B.
    const std::size_t m = at->dim(0);
    const std::size_t k = at->numDims() > 1 ? at->dim(1) : 1;
    const std::size_t n = bt->numDims() > 1 ? bt->dim(1) : 1;
    if (bt->dim(0) != k)
        throw makeUnsupportedTypeError(IE::Unsupported, aInstr.node());
    Const* x = makeConst(a->elementType());
    Const* y = makeConst(b->elementType());
    Type* accType = scalarResult ? aInstr.type() : et;
    Const* acc = makeConst(accType);
    Const* prod = makeConst(accType);
    // binElement takes its operation from the instruction, so copies with the opcode replaced let
    // it serve for the product and the sum, with the same node for errors.
    Instr mulInstr = aInstr;
    mulInstr.setOpcode(I_MUL);
    Instr addInstr = aInstr;
    addInstr.setOpcode(I_ADD);
    const bool complex = accType->kind() == Type::COMPLEX;
    try {
        for (std::size_t i = 0; i < (scalarResult ? 1 : m); ++i)
            for (std::size_t j = 0; j < (scalarResult ? 1 : n); ++j) {
                // The accumulator starts from zero for each entry, so an inner extent of zero
                // yields 0.
                if (complex) {
                    static_cast<ComplexConst*>(acc)->set_real(0.0);
                    static_cast<ComplexConst*>(acc)->set_imag(0.0);
                } else {
                    static_cast<AtomicConst*>(acc)->set_double(0.0);
                }
                for (std::size_t l = 0; l < k; ++l) {
                    a->get_element(x, i, l);
                    b->get_element(y, l, j);
                    if (complex) {
                        binElement(mulInstr, prod, x, y);
                        // The accumulator is both an operand and the result. That works because
                        // the real part of the sum depends only on real parts, and the imaginary
                        // part only on imaginary ones.
                        binElement(addInstr, acc, acc, prod);
                    } else {
                        // Each product is brought to the accumulator type before it is added, so
                        // rounding and overflow happen at each step and not once at the end.
                        const FXP::DataType T = static_cast<AtomicConst*>(acc)->fxp_type();
                        const FXP::DataValue p =
                            atomic(x)->fxp_value().multiplyBy(T, atomic(y)->fxp_value(), fMathControl);
                        setCompact(static_cast<AtomicConst*>(acc),
                                   static_cast<AtomicConst*>(acc)->fxp_value().add(T, p, fMathControl));
                    }
                }
                if (scalarResult)
                    acc->copy(r);
                else {
                    const std::size_t sub[2] = {i, j};
                    static_cast<MatrixConst*>(r)->set_element_subs(sub, acc);
                }
            }
    } catch (const fl::except::IMsgIDException&) {
        throw makeUnsupportedRoundingModeError(IE::UnsupportedRoundingMode, aInstr.node());
    }
    return r;
}

Const* Machine::eval_matrix_vector(const Instr& aInstr) {
    MatrixConst* r = matrixOf(makeConst(aInstr.type()), aInstr);
    Type* et = r->elementType();
    if (!(et->kind() >= Type::BOOL && et->kind() <= Type::DOUBLE))
        throw makeUnsupportedTypeError(IE::Unsupported, aInstr.node());
    AtomicConst* start = atomic(eval(operand(aInstr, 0)));
    AtomicConst* step = atomic(eval(operand(aInstr, 1)));
    AtomicConst* e = static_cast<AtomicConst*>(makeConst(et));
    // The running value is kept in the type of the start value, and only a converted copy goes
    // into the matrix, so rounding to the element type does not build up. Start 1 and step 2 give
    // 1, 3, 5, 7.
    FXP::DataValue cur = start->fxp_value();
    const FXP::DataType T = start->fxp_type();
    try {
        for (std::uint64_t k = 0; k < r->numel(); ++k) {
            setCompact(e, cur.convert(e->fxp_type(), fMathControl));
            r->set_element(k, e);
            cur = cur.add(T, step->fxp_value(), fMathControl);
        }
    } catch (const fl::except::IMsgIDException&) {
        throw makeUnsupportedRoundingModeError(IE::UnsupportedRoundingMode, aInstr.node());
    }
    return r;
}

Const* Machine::eval_static_expand(const Instr& aInstr) {
    MatrixConst* r = matrixOf(makeConst(aInstr.type()), aInstr);
    // The operand is evaluated once, so a call inside it runs once however many elements are
    // filled.
    Const* v = eval(operand(aInstr, 0));
    for (std::uint64_t k = 0; k < r->numel(); ++k)
        r->set_element(k, v);
    return r;
}

Const* Machine::eval_matrix_all_any(const Instr& aInstr, bool aAll) {
    Const* v = eval(operand(aInstr, 0));
    AtomicConst* r = atomic(makeConst(aInstr.type()));
    // A scalar boolean stands for a matrix of one element, for which both questions have the same
    // answer.
    if (v->type()->kind() == Type::BOOL) {
        r->set_double(atomic(v)->fxp_value().isZero() ? 0.0 : 1.0);
        return r;
    }
    if (v->type()->kind() != Type::MATRIX ||
        static_cast<MatrixConst*>(v)->elementType()->kind() != Type::BOOL)
        throw makeUnsupportedTypeError(IE::Unsupported, aInstr.node());
    MatrixConst* m = static_cast<MatrixConst*>(v);
    AtomicConst* e = atomic(makeConst(m->elementType()));
    // An empty matrix is an error here; neither question is given a conventional answer for it.
    if (m->numel() == 0)
        throw Meltdown("Out of bounds.");
    // The start value is the answer if no element decides otherwise: true for all, false for any.
    // The loop stops at the first zero or the first nonzero element respectively.
    bool result = aAll;
    for (std::uint64_t k = 0; k < m->numel(); ++k) {
        m->get_element(e, k);
        const bool zero = e->fxp_value().isZero();
        if (aAll && zero) {
            result = false;
            break;
        }
        if (!aAll && !zero) {
            result = true;
            break;
        }
    }
    r->set_double(result ? 1.0 : 0.0);
    return r;
}

// ---------------------------------------------------------------- structs, pointers, assignment

Const* Machine::eval_deref(const Instr& aInstr) {
    PointerConst* p = pointerOf(eval(operand(aInstr, 0)), aInstr);
    Type* t = p->pointeeType();
    // A variable of no bytes (an empty matrix) has no storage: its value is the empty one.
    if (!p->addr() && t && t->size() == 0)
        return makeConst(t);
    if (!p->addr())
        throw makeUnexpectedNullError(IE::Unsupported, aInstr.node());
    // Scalars take the direct allocation and are loaded from the address; other types go through
    // the general dereference.
    if (t->isAtomic()) {
        AtomicConst* v = makeAtomic(t);
        v->load(p->addr());
        return v;
    }
    return p->deref(fRunPool);
}

void Machine::assignMatrix(MemPool* aPool, Const* aDestination, Const* aValue) {
    // Stores through a matrix of pointers as built by eval_matrix_index_vectors. A scalar value
    // goes to each address, a matrix value element by element in linear order. If an index occurs
    // twice the later store wins: values 5 and 6 for the same element leave 6.
    MatrixConst* d = static_cast<MatrixConst*>(aDestination);
    if (d->elementType()->kind() != Type::POINTER)
        throw makeExpectedPointerError(IE::Unsupported, nullptr);
    PointerConst* p = static_cast<PointerConst*>(fConstFactory->make(aPool, d->elementType()));
    const bool matrixValue = aValue->type()->kind() == Type::MATRIX;
    Const* e =
        matrixValue ? fConstFactory->make(aPool, static_cast<MatrixConst*>(aValue)->elementType()) : aValue;
    for (std::uint64_t k = 0; k < d->numel(); ++k) {
        d->get_element(p, k);
        if (matrixValue)
            static_cast<MatrixConst*>(aValue)->get_element(e, k);
        e->store(p->addr());
    }
}

Const* Machine::eval_assign(const Instr& aInstr) {
    // The destination is evaluated before the value, so calls in the value run after the address
    // has been determined.
    Const* d = eval(operand(aInstr, 0));
    Const* v = eval(operand(aInstr, 1));
    if (!d || !v)
        throw makeUnexpectedNullError(IE::Unsupported, aInstr.node());
    if (d->type()->kind() == Type::POINTER) {
        void* addr = static_cast<PointerConst*>(d)->addr();
        // A value of no bytes (an empty matrix) has no storage to go to, and needs none.
        if (!addr && v->type() && v->type()->size() == 0)
            return v;
        if (!addr)
            throw makeUnexpectedNullError(IE::Unsupported, aInstr.node());
        v->store(addr);
    } else if (d->type()->kind() == Type::MATRIX) {
        assignMatrix(fRunPool, d, v);
    }
    // The assigned value is the result, so an assignment can itself serve as an operand.
    return v;
}

Const* Machine::eval_vassign(const Instr& aInstr) {
    Const* p = eval(operand(aInstr, 0));
    if (!p || p->type()->kind() != Type::POINTER)
        throw makeInvalidVAssignError(IE::NotImplemented, aInstr.node());
    PointerConst* ptr = static_cast<PointerConst*>(p);
    // Clears the whole variable to zero bytes, by the size of its type. A null address is passed
    // over, and the pointer is returned either way.
    if (ptr->addr())
        std::memset(ptr->addr(), 0, ptr->pointeeType()->size());
    return p;
}

Const* Machine::eval_member(const Instr& aInstr, bool aRef) {
    Const* s = eval(operand(aInstr, 0));
    const std::int64_t offset = static_cast<std::int64_t>(aInstr.memberField());
    // The member field is a byte offset into the struct, not a field number, and -1 marks a field
    // that was not resolved.
    if (offset == -1)
        throw makeFieldNotFoundError(IE::InvalidInstruction, this, aRef ? "MEMBER REF" : "MEMBER VAL");
    if (aRef) {
        PointerConst* p = pointerOf(s, aInstr);
        PointerConst* r = static_cast<PointerConst*>(makeConst(aInstr.type()));
        // For a reference the offset is simply added to the address; nothing is loaded and the
        // struct is not touched.
        r->set_addr(static_cast<std::uint8_t*>(p->addr()) + offset);
        return r;
    }
    if (!s || (s->type()->kind() != Type::STRUCT && s->type()->kind() != Type::CELL))
        throw makeUnsupportedTypeError(IE::Unsupported, aInstr.node());
    StructConst* st = static_cast<StructConst*>(s);
    Const* r = makeConst(aInstr.type());
    // The member must end within the struct. A member of 8 bytes at offset 12 in a struct of 16
    // would end at 20 and is refused before anything is read.
    if (static_cast<std::uint64_t>(offset) + r->size() > st->size())
        throw makeFieldNotFoundError(IE::InvalidInstruction, this, "MEMBER VAL");
    st->load_at(r, static_cast<std::uint64_t>(offset));
    return r;
}

Const* Machine::eval_struct_value(const Instr& aInstr) {
    const int k = static_cast<int>(aInstr.numInputs());
    // Operands come as pairs of name and value, so the count must be even and there must be at
    // least one pair.
    if (k < 2 || k % 2 != 0)
        throw makeStructValueWrongNumberOfInputsError(IE::InvalidInstruction, aInstr.node());
    Const* r = makeConst(aInstr.type());
    if (r->type()->kind() != Type::STRUCT && r->type()->kind() != Type::CELL)
        throw makeUnsupportedTypeError(IE::Unsupported, aInstr.node());
    StructConst* s = static_cast<StructConst*>(r);
    for (int i = 0; i < k; i += 2) {
        Const* name = eval(operand(aInstr, i));
        const char* text = name ? name->as_ir_string(fCtx) : nullptr;
        if (!text)
            throw makeFieldMustBeStringError(IE::InvalidInstruction, aInstr.node());
        // The name is looked up for each pair, so the order of the operands need not follow the
        // order of the fields. The name is resolved before its value is evaluated, so an unknown
        // field fails without running that value.
        const int field = s->structType()->fieldIndex(text);
        if (field < 0)
            throw makeFieldNotFoundError(IE::InvalidInstruction, aInstr.node(), text);
        Const* v = eval(operand(aInstr, i + 1));
        s->set_field(field, v);
    }
    return r;
}

Const* Machine::eval_log_cond(const Instr& aInstr) {
    Const* c = eval(operand(aInstr, 0));
    if (!c)
        throw makeUnexpectedNullError(IE::Unsupported, aInstr.node());
    if (!c->type())
        throw makeUnsupportedTypeError(IE::Unsupported, this);
    const Type::Kind k = c->type()->kind();
    // Unlike I_IF, which tests any scalar for zero, this accepts only booleans and integers as the
    // condition.
    if (k != Type::BOOL && k != Type::INT)
        throw makeUnsupportedTypeError(IE::Unsupported, aInstr.node());
    const bool nonZero = !static_cast<AtomicConst*>(c)->fxp_value().isZero();
    // Only the chosen operand is evaluated, so calls and errors in the other one do not happen.
    // Operand 1 belongs to a nonzero condition.
    return eval(operand(aInstr, nonZero ? 1 : 2));
}

// ---------------------------------------------------------------- cells

Const* Machine::eval_cell(const Instr& aInstr) {
    const unsigned op = aInstr.rawOpcode();
    switch (op) {
    case I_CELL_VCAT:
        // Vertical cell concatenation has no implementation: the program gets an error, never an
        // internal failure.
        notImplemented(aInstr, "I_CELL_VCAT");
    case I_CELL:
    case I_CELL_EMPTY:
        // Creates a new value of the cell type without evaluating any operand.
        return makeConst(aInstr.type());
    case I_CELL_HCAT:
        return eval_cell_hcat(aInstr);
    case I_CELL_TO_MATRIX:
        return eval_cell_to_matrix(aInstr);
    case I_CELL_ARRAY: {
        Const* r = makeConst(aInstr.type());
        if (r->type()->kind() != Type::CELL)
            client_assertion_failed("krav_xform/core_interp/cgi_machine", __LINE__, "resultType->is_cell()");
        CellConst* cell = static_cast<CellConst*>(r);
        const int n = static_cast<int>(aInstr.numInputs());
        // Operands are stored by position. The loop ends at the shorter of the two counts, so
        // operands beyond the last field are not even evaluated.
        for (int i = 0; i < n && i < cell->structType()->numFields(); ++i)
            cell->set_field(i, eval(operand(aInstr, i)));
        return r;
    }
    case I_CELL_VAL: {
        Const* c = eval(operand(aInstr, 0));
        if (!c || c->type()->kind() != Type::CELL)
            throw makeUnsupportedTypeError(IE::Unsupported, aInstr.node());
        CellConst* cell = static_cast<CellConst*>(c);
        CG::GrowableArray<CG::Size64> indices(fRunPool);
        cellIndices(aInstr, c, indices);
        // A cell is addressed by one linear index, so several subscripts are refused. The index is
        // then compared with the number of fields before it is narrowed to int.
        if (indices.size() != 1)
            throw makeTooManyInputsError(IE::InvalidProgram, aInstr.node());
        const std::uint64_t i = indices[0].toUint64();
        if (i >= static_cast<std::uint64_t>(cell->structType()->numFields()))
            throw makeBoundsCheckError(IE::BoundsCheckFailed, aInstr.node());
        Const* r = makeConst(aInstr.type());
        cell->get_field(r, static_cast<int>(i));
        return r;
    }
    case I_CELL_REF: {
        PointerConst* p = pointerOf(eval(operand(aInstr, 0)), aInstr);
        if (p->pointeeType()->kind() != Type::CELL)
            throw makeUnsupportedTypeError(IE::Unsupported, aInstr.node());
        CellType* ct = static_cast<CellType*>(p->pointeeType());
        // The index is checked against the cell type before the offset is looked up, and the
        // result is the address inside the variable itself, so a store through it changes the
        // cell.
        const std::uint64_t i = indexValue(eval(operand(aInstr, 1)));
        if (i >= static_cast<std::uint64_t>(ct->numFields()))
            throw makeBoundsCheckError(IE::BoundsCheckFailed, aInstr.node());
        PointerConst* r = static_cast<PointerConst*>(makeConst(aInstr.type()));
        r->set_addr(static_cast<std::uint8_t*>(p->addr()) + ct->cellOffset(static_cast<int>(i)));
        return r;
    }
    default:
        notImplemented(aInstr, mnemonicOrNumber(aInstr));
    }
}

} // namespace CGI
