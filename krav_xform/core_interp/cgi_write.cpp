// The writer of the machine text file.
#include "krav_xform/core_interp/cgi_write.hpp"

#include <cstdint>
#include <vector>

#include "krav_xform/core_interp/cgi_const.hpp"
#include "krav_xform/core_interp/cgi_function.hpp"
#include "krav_xform/core_interp/cgi_type.hpp"
#include "voxr/base/ctx.hpp"

namespace CGI {

namespace {

// Operand counts of the opcodes whose operands are sub-instructions; -1: the count is written.
int operandCount(unsigned aOp) {
    switch (aOp) {
    case I_RETURN:
        return 0;
    case I_IF:
        return 3;
    case I_SWITCH:
    case I_OV_DIAG:
    case I_CHECK:
    case I_CALL:
    case I_CALL_NO_OUTPUT:
    case I_MATRIX_REF:
    case I_MATRIX_VAL:
    case I_MATRIX_HCAT:
    case I_MATRIX_VCAT:
        return -1;
    case I_ASSIGN:
    case I_LOG_OR:
    case I_LOG_AND:
    case I_BIT_OR:
    case I_BIT_XOR:
    case I_BIT_AND:
    case I_EQ:
    case I_NE:
    case I_LT:
    case I_LE:
    case I_GT:
    case I_GE:
    case I_SHIFT_LEFT:
    case I_SHIFT_RIGHT:
    case I_SHIFT_RIGHT_LOG:
    case I_SHIFT_RIGHT_ARITH:
    case I_ADD:
    case I_MINUS:
    case I_MUL:
    case I_DIV:
    case I_MOD:
    case I_MATRIX_REF1:
    case I_MATRIX_VAL1:
    case I_MATRIX_MUL:
    case I_COMPLEX:
        return 2;
    case I_MATRIX_VECTOR:
    case I_LOG_COND:
        return 3;
    default:
        return 1;
    }
}

bool hasInstrOperands(unsigned aOp) {
    return aOp == I_RETURN || aOp == I_IF || aOp == I_SWITCH || aOp == I_GOTO || aOp == I_OV_DIAG ||
           aOp == I_CHECK || (aOp >= I_DEREF && aOp <= I_CONJUGATE) || aOp == I_LOG_COND;
}

// The low 32 bits of an integer value, as a signed number.
std::int32_t intWord(const IntType* aType, double aValue) {
    const bool s = aType->isSigned();
    switch (aType->numBits()) {
    case 8:
        return s ? static_cast<std::int8_t>(aValue) : static_cast<std::uint8_t>(aValue);
    case 16:
        return s ? static_cast<std::int16_t>(aValue) : static_cast<std::uint16_t>(aValue);
    case 32:
        return s ? static_cast<std::int32_t>(aValue)
                 : static_cast<std::int32_t>(static_cast<std::uint32_t>(aValue));
    case 64: {
        std::uint64_t u;
        if (s) {
            u = static_cast<std::uint64_t>(static_cast<std::int64_t>(aValue));
        } else if (aValue >= 9223372036854775808.0) {
            u = static_cast<std::uint64_t>(aValue - 9223372036854775808.0) + (std::uint64_t(1) << 63);
        } else {
            u = static_cast<std::uint64_t>(aValue);
        }
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(u));
    }
    default:
        meltdown("Unexpected number of bits.");
    }
}

} // namespace

void MachineWriter::writeType(const Type* aType) {
    const Type::Kind k = aType ? aType->kind() : Type::UNKNOWN;
    fOut << "($" << Type::kindToken(k);
    switch (k) {
    case Type::INT: {
        const auto* t = static_cast<const IntType*>(aType);
        fOut << ' ' << t->numBits() << ' ' << (t->isSigned() ? 1 : 0);
        break;
    }
    case Type::FIXPT: {
        const FXP::DataType d = static_cast<const AtomicType*>(aType)->fxpType();
        fOut << ' ' << (d.isSigned() ? 1 : 0) << ' ' << d.wordLength() << ' ' << d.slopeAdjustmentFactor()
             << ' ' << d.fixedExponent() << ' ' << d.bias() << ' ' << (d.isScaledDouble() ? 1 : 0);
        break;
    }
    case Type::COMPLEX:
        fOut << ' ';
        writeType(static_cast<const ComplexType*>(aType)->baseType());
        break;
    case Type::POINTER:
        fOut << ' ';
        writeType(static_cast<const PointerType*>(aType)->baseType());
        break;
    case Type::MATRIX: {
        const auto* t = static_cast<const MatrixType*>(aType);
        fOut << ' ' << (t->isColumnMajor() ? 1 : 0) << ' ' << t->numDims() << ' ';
        writeType(t->baseType());
        for (int i = 0; i < t->numDims(); ++i)
            fOut << ' ' << t->dim(i);
        break;
    }
    case Type::UNKNOWN:
    case Type::BOOL:
    case Type::CHAR:
    case Type::SINGLE:
    case Type::DOUBLE:
        break;
    default:
        meltdown("Unknown type.");
    }
    fOut << ')';
}

void MachineWriter::writeValue(Const* aValue) {
    Type* t = aValue->type();
    switch (t ? static_cast<int>(t->kind()) : static_cast<int>(Type::UNKNOWN)) {
    case Type::BOOL:
        fOut << (static_cast<AtomicConst*>(aValue)->to_double() != 0.0 ? 1 : 0);
        return;
    case Type::CHAR:
        fOut << static_cast<int>(static_cast<std::int8_t>(static_cast<AtomicConst*>(aValue)->to_double()));
        return;
    case Type::INT:
        fOut << intWord(static_cast<IntType*>(t), static_cast<AtomicConst*>(aValue)->to_double());
        return;
    case Type::FIXPT:
    case Type::SINGLE:
    case Type::DOUBLE:
        fOut << static_cast<AtomicConst*>(aValue)->to_double();
        return;
    case Type::COMPLEX: {
        auto* c = static_cast<ComplexConst*>(aValue);
        fOut << "( " << c->real_double() << ' ' << c->imag_double() << ')';
        return;
    }
    case Type::MATRIX:
        writeMatrix(aValue);
        return;
    case Type::POINTER:
        fOut << static_cast<PointerConst*>(aValue)->addr();
        return;
    case Type::UNKNOWN:
        meltdown("Unknown type.");
    case Type::VOID:
        meltdown("Constants of this type cannot exist.");
    case Type::QYARRAY:
    case Type::FCN:
    case Type::STRUCT:
    case Type::STRING:
    case Type::ENUM:
    case Type::CELL:
        meltdown("Unimplemented type.");
    default:
        meltdown("Unexpected type.");
    }
}

void MachineWriter::writeMatrix(Const* aValue) {
    auto* m = static_cast<MatrixConst*>(aValue);
    const MatrixType* t = m->matrixType();
    Type* base = t->baseType();
    Const* element = nullptr;
    switch (base->kind()) {
    case Type::MATRIX:
        meltdown("Cannot handle matrix of matrices");
    case Type::COMPLEX:
        element = poolNew<ComplexConst>(fPool, fPool, base);
        break;
    case Type::POINTER:
        element = poolNew<PointerConst>(fPool, base, nullptr);
        break;
    default:
        element = poolNew<AtomicConst>(fPool, fPool, base);
        break;
    }
    const int n = t->numDims();
    std::vector<std::size_t> subs(static_cast<std::size_t>(n), 0);
    auto walk = [&](auto&& aSelf, int aDim) -> void {
        if (aDim == n) {
            m->get_element_subs(element, subs.data());
            writeValue(element);
            fOut << ' ';
            return;
        }
        fOut << "( ";
        for (std::uint64_t i = 0; i < t->dim(aDim); ++i) {
            subs[static_cast<std::size_t>(aDim)] = static_cast<std::size_t>(i);
            aSelf(aSelf, aDim + 1);
        }
        fOut << ") ";
    };
    walk(walk, 0);
    Const::recycle(fPool, element);
}

void MachineWriter::writeConstOperand(Const* aValue) {
    if (Function* f = fCurrentFunction) {
        struct Slots {
            const char* fKeyword;
            PointerConst* fCells;
            std::int32_t fCount;
        } slots[] = {{"input", f->inputs(), f->num_inputs()},
                     {"output", f->outputs(), f->num_outputs()},
                     {"local", f->locals(), f->num_locals()}};
        for (const Slots& s : slots)
            for (std::int32_t i = 0; i < s.fCount; ++i)
                if (static_cast<Const*>(s.fCells + i) == aValue) {
                    fOut << '(' << s.fKeyword << ' ' << i << ')';
                    return;
                }
    }
    fOut << "(# ";
    writeType(aValue->type());
    fOut << ' ';
    writeValue(aValue);
    fOut << ')';
}

void MachineWriter::writeInstr(const Instr& aInstr) {
    const unsigned op = aInstr.rawOpcode();
    const char* m = aInstr.mnemonic();
    fOut << "(." << (m ? m : "?") << ' ';
    writeType(aInstr.type());
    fOut << ' ';
    if (hasInstrOperands(op)) {
        const int fixed = operandCount(op);
        const int count = fixed < 0 ? static_cast<int>(aInstr.numInputs()) : fixed;
        if (fixed < 0)
            fOut << count << ' ';
        for (int i = 0; i < count; ++i) {
            if (i > 0)
                fOut << ' ';
            writeInstr(aInstr.operandSlots()[i]);
        }
    } else {
        switch (op) {
        case I_ABORT: {
            // The message as character codes: it may hold blanks and parentheses.
            const char* text = static_cast<const char*>(aInstr.word0());
            const std::string s = text ? text : "";
            fOut << s.size();
            for (unsigned char ch : s)
                fOut << ' ' << static_cast<int>(ch);
            break;
        }
        case I_FUNCTION: {
            const Function* f = static_cast<const Function*>(aInstr.word0());
            fOut << (f && f->name() ? f->name() : "");
            break;
        }
        case I_TYPE:
            writeType(static_cast<const Type*>(aInstr.word0()));
            break;
        case I_CONST:
            writeConstOperand(static_cast<Const*>(aInstr.word0()));
            break;
        case I_LABEL: {
            const Instr* target = static_cast<const Instr*>(aInstr.word0());
            if (fCurrentFunction)
                fOut << (target - fCurrentFunction->code());
            else
                fOut << static_cast<const void*>(target);
            break;
        }
        default:
            meltdown("Unexpected instruction.");
        }
    }
    fOut << ')';
}

void MachineWriter::writeCells(const char* aKeyword, PointerConst* aCells, std::int32_t aCount,
                               void** aSaved) {
    fOut << '(' << aKeyword;
    if (aCount > 0)
        fOut << '\n';
    for (std::int32_t i = 0; i < aCount; ++i) {
        PointerConst* cell = aCells + i;
        void* own = cell->addr();
        if (aSaved)
            cell->set_addr(aSaved[i]);
        fOut << i << " : ";
        if (!aSaved) {
            writeType(cell->type());
            fOut << " = ";
        }
        if (cell->addr() && cell->type()) {
            Const* v = cell->deref(fPool);
            writeValue(v);
        } else {
            fOut << "NULL";
        }
        cell->set_addr(own);
        fOut << '\n';
    }
    fOut << ')';
}

void MachineWriter::writeFunction(Function* aFunction) {
    Function* previous = fCurrentFunction;
    fCurrentFunction = aFunction;
    fOut << "(function " << (aFunction->name() ? aFunction->name() : "") << '\n';
    writeCells("inputs", aFunction->inputs(), aFunction->num_inputs(), nullptr);
    fOut << '\n';
    writeCells("outputs", aFunction->outputs(), aFunction->num_outputs(), nullptr);
    fOut << '\n';
    writeCells("locals", aFunction->locals(), aFunction->num_locals(), nullptr);
    fOut << '\n' << "(instrs\n";
    for (std::uint32_t i = 0; i < aFunction->code_size(); ++i) {
        fOut << i << ' ';
        writeInstr(aFunction->code()[i]);
        fOut << '\n';
    }
    fOut << ")\n)";
    fCurrentFunction = previous;
}

void MachineWriter::writeFunctions(PtrXarray_struct* aFunctions) {
    fOut << "(functions\n";
    const int n = aFunctions ? ptr_xarray_size(aFunctions) : 0;
    for (int i = 0; i < n; ++i) {
        writeFunction(static_cast<Function*>(ptr_xarray_get(aFunctions, i)));
        fOut << '\n';
    }
    fOut << ')';
}

void MachineWriter::writeStack(const Machine::Frame* aFrame) {
    if (!aFrame)
        return;
    Function* f = aFrame->fFunction;
    fOut << "(stack " << (f->name() ? f->name() : "") << '\n';
    writeCells("inputs", f->inputs(), f->num_inputs(), aFrame->fSavedInputs);
    fOut << '\n';
    writeCells("outputs", f->outputs(), f->num_outputs(), aFrame->fSavedOutputs);
    fOut << '\n';
    writeCells("locals", f->locals(), f->num_locals(), aFrame->fSavedLocals);
    fOut << ')';
}

void MachineWriter::writeMachine(Machine* aMachine) {
    fOut << "(machine ";
    writeFunctions(aMachine->functions());
    fOut << ' ';
    writeStack(aMachine->topFrame());
    fOut << ')';
}

void MachineWriter::writeToFile(const char* aPath) const {
    std::FILE* f = aPath ? std::fopen(aPath, "w") : nullptr;
    if (!f)
        meltdown("No open file on write");
    const std::string s = fOut.str();
    std::fwrite(s.data(), 1, s.size(), f);
    std::fclose(f);
}

namespace {
// A pool for one writing, given back with its values.
struct ScratchPool {
    MemPool* fPool = mempool_create("cgi_write");
    ~ScratchPool() { mempool_destroy(fPool); }
};
} // namespace

void MachineWriter::writeFunctionFile(Function* aFunction, const char* aPath) {
    if (!aFunction)
        return;
    ScratchPool p;
    MachineWriter w(p.fPool);
    w.writeFunction(aFunction);
    w.writeToFile(aPath);
}

void MachineWriter::writeMachineFile(Machine* aMachine, const char* aPath) {
    if (!aMachine)
        return;
    ScratchPool p;
    MachineWriter w(p.fPool);
    w.writeMachine(aMachine);
    w.writeToFile(aPath);
}

void MachineWriter::writeConstFile(MemPool* aPool, Const* aValue, const char* aPath) {
    MachineWriter w(aPool);
    w.writeConstOperand(aValue);
    w.writeToFile(aPath);
}

void MachineWriter::writeInstrFile(MemPool* aPool, const Instr& aInstr, const char* aPath) {
    MachineWriter w(aPool);
    w.writeInstr(aInstr);
    w.writeToFile(aPath);
}

std::string MachineWriter::toString(Object* aObject) {
    ScratchPool p;
    MachineWriter w(p.fPool);
    if (auto* f = dynamic_cast<Function*>(aObject))
        w.writeFunction(f);
    else if (auto* m = dynamic_cast<Machine*>(aObject))
        w.writeMachine(m);
    else if (auto* c = dynamic_cast<Const*>(aObject))
        w.writeConstOperand(c);
    else if (auto* i = dynamic_cast<Instr*>(aObject))
        w.writeInstr(*i);
    return w.text();
}

} // namespace CGI
