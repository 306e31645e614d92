/*
 * Walks a function's instruction trees and everything they refer to, and prints one line for each
 * broken rule it finds; a failed check does not stop the walk. checkInstr picks the check for an
 * operand by opcode, and checkFunction runs checkInstr over its code, so the two recurse into each
 * other. The current function, instruction, opcode and operand are shared state that report turns
 * into the location of a message, so whoever changes them on entry restores them on exit. fVisited
 * ends the recursion where functions refer to each other.
 */
#include "krav_xform/core_interp/cgi_sanity.hpp"

#include <string>

#include "krav_xform/core_interp/cgi_const.hpp"
#include "krav_xform/core_interp/cgi_function.hpp"
#include "voxr/base/deepstack.hpp"

namespace CGI {

// The visited set belongs to the checker and goes with it; the output stream is only borrowed and
// stays open.
SanityChecker::SanityChecker(MemPool* aPool, std::FILE* aOut) : fVisited(cg_set_create(aPool)), fOut(aOut) {}

SanityChecker::~SanityChecker() {
    cg_set_destroy(fVisited);
}

void SanityChecker::report(const char* aMessage) {
    const char* fname = fFunction && fFunction->name() ? fFunction->name() : "<NULL>";
    const char* m = fOpcode <= 72 ? opcodeMnemonic(fOpcode) : "???";
    std::fprintf(fOut, "%s @ %d, %s.%d : %s\n", fname, fInstrIndex, m, fOperandIndex, aMessage);
}

bool SanityChecker::checkType(Type* aType) {
    KRAV_ON_DEEP_STACK(checkType(aType));
    if (!aType) {
        report("Type is NULL");
        return false;
    }
    return true;
}

bool SanityChecker::checkInstr(const Instr& aInstr) {
    KRAV_ON_DEEP_STACK(checkInstr(aInstr));
    // Checking a nested operand overwrites both fields. Without the restore at the end, a fault
    // found later in the parent would be printed under the opcode of its last child.
    const std::uint32_t savedOpcode = fOpcode;
    const std::int32_t savedOperand = fOperandIndex;
    fOpcode = aInstr.rawOpcode();
    // Until an operand is reached, -1 marks a message about the instruction itself, such as a
    // missing type.
    fOperandIndex = -1;
    bool ok = checkType(aInstr.type());
    const int n = static_cast<int>(aInstr.numInputs());
    switch (aInstr.rawOpcode()) {
    case I_ABORT:
        fOperandIndex = 0;
        break;
    case I_FUNCTION:
        fOperandIndex = 0;
        // The check stands left of "&& ok" here and below so that it runs even after an earlier
        // failure; the other order would skip it and lose its messages.
        ok = checkFunction(static_cast<Function*>(aInstr.word0())) && ok;
        break;
    case I_TYPE:
        fOperandIndex = 0;
        checkType(static_cast<Type*>(aInstr.word0()));
        break;
    case I_CONST:
        fOperandIndex = 0;
        ok = checkConst(static_cast<Const*>(aInstr.word0())) && ok;
        break;
    case I_LABEL:
        fOperandIndex = 0;
        ok = checkLabel(static_cast<const Instr*>(aInstr.word0())) && ok;
        break;
    case I_CALL: {
        fOperandIndex = 0;
        // The callee is judged here and not handed to checkInstr, so a call does not walk the body
        // of the function it names. The default Instr only fills in when there are no inputs; the
        // n > 0 test then leads to the message.
        const Instr callee = n > 0 ? aInstr.input(0) : Instr();
        if (n > 0 && callee.rawOpcode() == I_FUNCTION && callee.word0()) {
            if (static_cast<Function*>(callee.word0())->num_outputs() >= 2) {
                report("Instruction is improperly calling a multiple output function.");
                ok = false;
            }
        } else {
            report("Instruction is calling not a function.");
            ok = false;
        }
        for (int i = 1; i < n; ++i) {
            fOperandIndex = i;
            ok = checkInstr(aInstr.input(i)) && ok;
        }
        break;
    }
    default: {
        // Member access holds one slot and a field word.
        const int slots = (aInstr.rawOpcode() == I_MEMBER_VAL || aInstr.rawOpcode() == I_MEMBER_REF) ? 1 : n;
        for (int i = 0; i < slots; ++i) {
            fOperandIndex = i;
            ok = checkInstr(aInstr.input(i)) && ok;
        }
        break;
    }
    }
    const Type* t = aInstr.type();
    // A missing type was already reported above, and the flags have nothing to be compared with.
    if (t) {
        const bool matrixType = t->kind() == Type::MATRIX;
        const bool complexType = t->isComplexOrComplexMatrix();
        if (matrixType && !aInstr.isMatrix()) {
            report("Instruction type MATRIX but MATRIX flag not set.");
            ok = false;
        }
        if (aInstr.isMatrix() && !matrixType) {
            report("Instruction has MATRIX flag set, but does not have a MATRIX type.");
            ok = false;
        }
        if (complexType && !aInstr.isComplex()) {
            report("Instruction type COMPLEX but COMPLEX flag not set.");
            ok = false;
        }
        const unsigned op = aInstr.rawOpcode();
        // Comparing complex operands gives a result that is not complex while the flag stays set,
        // so this range is exempt. The test relies on the comparison opcodes being contiguous from
        // I_EQ to I_GE.
        const bool comparison = op >= I_EQ && op <= I_GE;
        if (aInstr.isComplex() && !complexType && !comparison) {
            report("Instruction has COMPLEX flag set, but does not have a COMPLEX type.");
            ok = false;
        }
    }
    fOpcode = savedOpcode;
    fOperandIndex = savedOperand;
    return ok;
}

bool SanityChecker::checkFunction(Function* aFunction) {
    if (!aFunction) {
        report("Function is NULL");
        return false;
    }
    // This also holds for a function whose walk is still under way, which is what stops a cycle.
    if (cg_set_is_member(fVisited, aFunction))
        return true;
    cg_set_insert(fVisited, aFunction);
    Function* savedFunction = fFunction;
    const std::int32_t savedIndex = fInstrIndex;
    fFunction = aFunction;
    bool ok = true;
    if (aFunction->num_inputs() < 0) {
        report("Ninputs < 0");
        ok = false;
    }
    if (aFunction->num_outputs() < 0) {
        report("Noutputs < 0");
        ok = false;
    }
    if (aFunction->num_locals() < 0) {
        report("Nlocals < 0");
        ok = false;
    }
    // A negative count was reported above and simply makes its loop run zero times.
    for (std::int32_t k = 0; k < aFunction->num_inputs(); ++k)
        ok = checkSlot("input", k, aFunction->inputs() + k, aFunction) && ok;
    for (std::int32_t k = 0; k < aFunction->num_outputs(); ++k)
        ok = checkSlot("output", k, aFunction->outputs() + k, aFunction) && ok;
    for (std::int32_t k = 0; k < aFunction->num_locals(); ++k)
        ok = checkSlot("local", k, aFunction->locals() + k, aFunction) && ok;
    for (std::uint32_t k = 0; k < aFunction->code_size(); ++k) {
        fInstrIndex = static_cast<std::int32_t>(k);
        ok = checkInstr(aFunction->code()[k]) && ok;
    }
    // Only functions that passed stay in the set, so another reference to a bad one is checked,
    // reported and failed again.
    if (!ok)
        cg_set_delete(fVisited, aFunction);
    fInstrIndex = savedIndex;
    fFunction = savedFunction;
    return ok;
}

// The instruction index and opcode still describe the place that referred to the function, so the
// text itself names the function, the kind of slot and its number.
bool SanityChecker::checkSlot(const char* aKind, int aIndex, PointerConst* aCell, Function* aFunction) {
    char text[512];
    const char* fname = aFunction && aFunction->name() ? aFunction->name() : "";
    if (!aCell) {
        std::snprintf(text, sizeof text, "%s(%s %d) : PointerConst is NULL.", fname, aKind, aIndex);
        report(text);
        return false;
    }
    if (!aCell->type()) {
        std::snprintf(text, sizeof text, "%s(%s %d): PointerConst Type is NULL.", fname, aKind, aIndex);
        report(text);
        return false;
    }
    return checkType(aCell->type());
}

// A pointer constant that is not a literal must be, by address, one of the current function's own
// cells; an equal copy stored elsewhere fails.
bool SanityChecker::checkConst(Const* aValue) {
    KRAV_ON_DEEP_STACK(checkConst(aValue));
    if (!aValue) {
        report("Const is NULL");
        return false;
    }
    const bool ok = checkType(aValue->type());
    if (!aValue->type() || aValue->type()->kind() != Type::POINTER)
        return ok;
    const PointerConst* cell = dynamic_cast<const PointerConst*>(aValue);
    if (!cell) {
        report("Constant with pointer type is not a pointer const.");
        return false;
    }
    // A constant of the IR (a null pointer, say) is a value, not a variable's cell.
    if (!fFunction || cell->is_literal())
        return ok;
    // The range is half open: with 3 locals the cells at base + 0 to base + 2 match. A null base
    // never matches.
    auto within = [cell](const PointerConst* aBase, std::int32_t aCount) {
        return aBase && cell >= aBase && cell < aBase + aCount;
    };
    if (within(fFunction->locals(), fFunction->num_locals()) ||
        within(fFunction->inputs(), fFunction->num_inputs()) ||
        within(fFunction->outputs(), fFunction->num_outputs()))
        return ok;
    report("PointerConstant is not one of the current function's variables.");
    return false;
}

bool SanityChecker::checkLabel(const Instr* aTarget) {
    if (!aTarget) {
        report("NULL label.");
        return false;
    }
    if (!fFunction) {
        report("Label outside of function body.");
        return false;
    }
    // Byte addresses keep the remainder that subtracting Instr pointers would lose. If an Instr
    // took 32 bytes, offset 40 would give index 1, and 40 != 32 exposes the misalignment.
    const char* base = reinterpret_cast<const char*>(fFunction->code());
    const char* target = reinterpret_cast<const char*>(aTarget);
    const long long offset = static_cast<long long>(target - base);
    const long long index = offset / static_cast<long long>(sizeof(Instr));
    if (index < 0 || index >= static_cast<long long>(fFunction->code_size())) {
        report("Label does not point to instruction.");
        return false;
    }
    // Division truncates toward zero, so a target less than one Instr before the code gets index 0
    // and passes the range test; this comparison catches it.
    if (offset != index * static_cast<long long>(sizeof(Instr))) {
        report("Label does not point to instruction-aligned memory.");
        return false;
    }
    return true;
}

} // namespace CGI
