/*
 * Builds the interpreter's instruction records and prints them as text. A record holds an opcode,
 * flags, a result type, a source node and a pointer to a separate operand block. That block takes
 * one of three shapes: an array of records, a single pointer-sized word, or one record followed by
 * a 64-bit field. The builder's makers take blocks from its memory pool, or adopt one from the
 * caller, and overwrite the output record whole. Nothing in the record says which shape its block
 * has, so readers such as toString must choose by opcode and stay in step with the makers.
 */
#include "krav_xform/core_interp/cgi_instr.hpp"

#include <cstring>
#include <sstream>

#include "krav_xform/core_interp/cgi_const.hpp"
#include "krav_xform/core_interp/cgi_function.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/string.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/const/const.hpp"
#include "voxr/util_prim/checked_cast.hpp"
#include "voxr/var/var.hpp"

namespace CGI {

namespace {
// This expansion drops the name and value of each entry, so a mnemonic's index is its position in
// the .def list. The entries must stand in opcode order, or opcodeMnemonic returns the text of
// another instruction.
constexpr const char* kMnemonics[kNumOpcodes] = {
#define CGI_OPCODE(name, value, mnemonic) mnemonic,
#include "krav_xform/core_interp/cgi_opcodes.def"
};

// The record's flags follow its result type.
bool complexResult(const Type* aType) {
    // A null type counts as not complex, which lets untyped records through the constructor.
    return aType && aType->isComplexOrComplexMatrix();
}
} // namespace

// Null for an opcode past the table; toString tests for that before printing.
const char* opcodeMnemonic(unsigned aOpcode) {
    return aOpcode < kNumOpcodes ? kMnemonics[aOpcode] : nullptr;
}

// The empty instruction is made inline (cgi_instr.hpp): every fold clears the top instruction
// with one. These lines take the place of its body here, so that the assertion below keeps the
// line number it reports.

Instr::Instr(unsigned aOpcode, unsigned aNumInputs, Type* aType, void* aOperands, CG::Node* aNode)
    : fWord(0), fType(aType), fOperands(aOperands), fNode(aNode) {
    // If the report returns, the count is cut to the limit, so that the narrowing to eight bits
    // below gets a bounded number. The operand block is left as it was: operands past the limit
    // stay in it but are no longer counted.
    if (!(aNumInputs <= static_cast<std::uint32_t>(maxNumOfInputs()))) {
        client_assertion_failed("core_interp/cgi_instr", __LINE__,
                                "nInputs <= static_cast<uint32_T>(maxNumOfInputs())");
        aNumInputs = static_cast<unsigned>(maxNumOfInputs());
    }
    // A new record starts in this one math mode whatever its opcode. Since the makers replace the
    // whole output record, another mode has to be set after the maker has run.
    fMathMode = FXP::MathMode::fromCode(0x0101);
    setNumInputs(static_cast<std::uint8_t>(aNumInputs));
    setIsMatrix(aType && aType->kind() == Type::MATRIX);
    setIsComplex(complexResult(aType));
    setOpcode(aOpcode);
}

// Valid only for a record whose block came from memberBlock, because the field lies directly
// behind the single operand record there. The opcode is not checked. The bytes are copied out
// rather than read through a cast pointer, as memberBlock wrote them.
std::uint64_t Instr::memberField() const {
    std::uint64_t f;
    std::memcpy(&f, static_cast<const std::uint8_t*>(fOperands) + sizeof(Instr), sizeof(f));
    return f;
}

// Recurses through the operands, handing aFcn down. The function serves only to name constants and
// to number labels, and may be null.
std::string Instr::toString(const Function* aFcn) const {
    std::ostringstream out;
    const char* m = mnemonic();
    // The single-word opcodes need cases of their own: their input count is 1, yet the block holds
    // a plain pointer, which the default case would read as an instruction.
    switch (rawOpcode()) {
    case I_ABORT: {
        const char* text = static_cast<const char*>(word0());
        out << m << " \"" << (text ? text : "") << "\"";
        break;
    }
    case I_FUNCTION: {
        const Function* f = static_cast<const Function*>(word0());
        out << m << " " << (f && f->name() ? f->name() : "");
        break;
    }
    case I_TYPE: {
        const Type* t = static_cast<const Type*>(word0());
        out << m << (t ? Type::kindToken(t->kind()) : "");
        break;
    }
    case I_CONST: {
        const Const* v = static_cast<const Const*>(word0());
        // The name is sought in order: the variable of the source node, the node's own constant,
        // the function's local name for the value, and last its address. A variable without a name
        // prints nothing and does not fall through to the later choices.
        if (const CG::VarExpr* ve = CG::VarExpr::cast(fNode)) {
            const char* n = ve->var() ? ve->var()->name() : nullptr;
            out << (n ? cg_string_toascii(n) : "");
        } else if (fNode && fNode->op() == 1093) {
            const CG::ConstExpr* ce = static_cast<const CG::ConstExpr*>(fNode);
            out << (ce->value() ? ce->value()->toString() : std::string());
        } else if (const char* local = aFcn ? aFcn->local_name(v) : nullptr) {
            out << local;
        } else {
            // An address differs from run to run, so such text is no basis for comparing dumps.
            out << "const" << static_cast<const void*>(v);
        }
        break;
    }
    case I_LABEL: {
        const Instr* target = static_cast<const Instr*>(word0());
        const Instr* base = aFcn ? aFcn->code() : nullptr;
        // The label prints as a distance in instructions: a target five records past the start of
        // the code prints 5. The subtraction has meaning only when the word points into this
        // function's code array. Without a function, code or target it prints 0.
        out << (base && target ? static_cast<long long>(target - base) : 0LL);
        break;
    }
    case I_IF:
        // Input 1 is the branch for zero and input 2 the one for nonzero, so they are printed in
        // reverse of their stored order.
        out << m << " " << input(0).toString(aFcn) << " then " << input(2).toString(aFcn) << " else "
            << input(1).toString(aFcn);
        break;
    default: {
        // An opcode without a mnemonic still prints its operands. What the input count leaves out
        // does not show: the word of a make_word record, or the field of a member access.
        if (m)
            out << m;
        const unsigned n = numInputs();
        if (n > 0) {
            out << "(";
            for (unsigned i = 0; i < n; ++i) {
                if (i)
                    out << ", ";
                out << input(static_cast<int>(i)).toString(aFcn);
            }
            out << ")";
        }
        break;
    }
    }
    return out.str();
}

// ---------------------------------------------------------------- builder

InstrBuilder::InstrBuilder(MemPool* aPool) : fPool(aPool), fUnknownType(poolNew<UnknownType>(aPool)) {}

Instr* InstrBuilder::block(int aNum) {
    // An empty request gives null, which goes with an input count of 0.
    if (aNum <= 0)
        return nullptr;
    Instr* b = static_cast<Instr*>(mempool_alloc_fast(fPool, sizeof(Instr) * static_cast<unsigned>(aNum)));
    // Pool memory is raw, so each slot is constructed as an empty instruction before anything is
    // assigned to it.
    for (int i = 0; i < aNum; ++i)
        new (b + i) Instr();
    return b;
}

// The operand records are copied into the pool before the maker assigns its output. An operand may
// therefore be a local of the caller, such as kind in make_check, or the output record itself.
Instr* InstrBuilder::copyOperands(std::initializer_list<const Instr*> aOperands) {
    Instr* b = block(static_cast<int>(aOperands.size()));
    int i = 0;
    for (const Instr* op : aOperands)
        b[i++] = *op;
    return b;
}

// Gives a lone pointer a block of its own, since fOperands holds the address of a block and not
// the word. A null word still gets a block.
void* InstrBuilder::wordBlock(void* aWord) {
    void** w = static_cast<void**>(mempool_alloc_fast(fPool, sizeof(void*)));
    *w = aWord;
    return w;
}

void InstrBuilder::make_abort(Instr& aOut, CG::Node* aNode, const char* aText) {
    // Only the pointer is stored, so the text must live as long as the instruction. The const_cast
    // merely fits it into the untyped word; toString reads it back as const.
    aOut = Instr(I_ABORT, 1, fUnknownType, wordBlock(const_cast<char*>(aText)), aNode);
}

void InstrBuilder::make_skip(Instr& aOut, CG::Node* aNode) {
    aOut = Instr(I_SKIP, 0, fUnknownType, nullptr, aNode);
}

void InstrBuilder::make_return(Instr& aOut) {
    aOut = Instr(I_RETURN, 0, fUnknownType, nullptr, nullptr);
}

void InstrBuilder::make_fcn(Instr& aOut, Function* aFcn, CG::Node* aNode) {
    aOut = Instr(I_FUNCTION, 1, fUnknownType, wordBlock(aFcn), aNode);
}

void InstrBuilder::make_type(Instr& aOut, Type* aType, CG::Node* aNode) {
    aOut = Instr(I_TYPE, 1, fUnknownType, wordBlock(aType), aNode);
}

void InstrBuilder::make_const(Instr& aOut, Const* aValue, CG::Node* aNode) {
    // The result type is the constant's own, and null when there is no constant, where the other
    // word makers use the unknown type.
    aOut = Instr(I_CONST, 1, aValue ? aValue->type() : nullptr, wordBlock(aValue), aNode);
}

void InstrBuilder::make_label(Instr& aOut, void* aLabel) {
    aOut = Instr(I_LABEL, 1, fUnknownType, wordBlock(aLabel), static_cast<CG::Node*>(aLabel));
}

void InstrBuilder::make_word(Instr& aOut, unsigned aOpcode, void* aWord, CG::Node* aNode) {
    // The count is 0 although the block holds a word, which keeps code that walks the inputs from
    // taking the word for an instruction.
    aOut = Instr(aOpcode, 0, fUnknownType, wordBlock(aWord), aNode);
}

void InstrBuilder::make_if(Instr& aOut, const Instr& aCond, const Instr& aWhenZero, const Instr& aWhenNonZero,
                           CG::Node* aNode) {
    aOut = Instr(I_IF, 3, fUnknownType, copyOperands({&aCond, &aWhenZero, &aWhenNonZero}), aNode);
}

void InstrBuilder::make_switch(Instr& aOut, const Instr& aSelector, int aNumCases, CG::Node* aNode) {
    // A negative count is reported by the checked conversion; no cases then.
    unsigned n = CG::checked_cast<unsigned>(aNumCases);
    if (aNumCases < 0)
        n = 0;
    // Slot 0 is the selector, slot 1 the default target, and case i takes slots 2i+2 and 2i+3.
    // Three cases need 8 slots, with case 1 in slots 4 and 5. Slots not yet set hold empty
    // instructions.
    Instr* b = block(static_cast<int>(2 * n + 2));
    b[0] = aSelector;
    aOut = Instr(I_SWITCH, 2 * n + 2, fUnknownType, b, aNode);
}

// Writes into the block make_switch allocated, so aIndex must lie between 0 and one less than the
// case count given there; it is not checked.
void InstrBuilder::set_switch_case(Instr& aSwitch, int aIndex, const Instr& aValue, const Instr& aTarget) {
    aSwitch.operandSlots()[2 * aIndex + 2] = aValue;
    aSwitch.operandSlots()[2 * aIndex + 3] = aTarget;
}

void InstrBuilder::set_switch_default(Instr& aSwitch, const Instr& aTarget) {
    aSwitch.operandSlots()[1] = aTarget;
}

void InstrBuilder::make_goto(Instr& aOut, const Instr& aTarget, CG::Node* aNode) {
    aOut = Instr(I_GOTO, 1, fUnknownType, copyOperands({&aTarget}), aNode);
}

void InstrBuilder::make_check(Instr& aOut, int aKind, Type* aType, CG::Node* aNode, const Instr& aA) {
    Instr kind;
    // The kind travels as operand 0, a signed 32-bit integer constant. Passing it as a double
    // loses nothing, since a double holds any 32-bit integer exactly. The constant and its type
    // are made anew on each call.
    make_const(
        kind,
        poolNew<AtomicConst>(fPool, fPool, poolNew<IntType>(fPool, 32, true), static_cast<double>(aKind)),
        aNode);
    aOut = Instr(I_CHECK, 2, aType, copyOperands({&kind, &aA}), aNode);
}

void InstrBuilder::make_check(Instr& aOut, Type* aType, CG::Node* aNode, const Instr& aA, const Instr& aB,
                              const Instr& aC) {
    Instr kind;
    // This form fixes the kind at 0 and has 4 inputs against the other form's 2, with the checked
    // operands starting at input 1 in both.
    make_const(kind, poolNew<AtomicConst>(fPool, fPool, poolNew<IntType>(fPool, 32, true), 0.0), aNode);
    aOut = Instr(I_CHECK, 4, aType, copyOperands({&kind, &aA, &aB, &aC}), aNode);
}

#define CGI_UNARY_MAKER(fn, opcode)                                                                          \
    void InstrBuilder::fn(Instr& aOut, Type* aType, CG::Node* aNode, const Instr& aA) {                      \
        aOut = Instr(opcode, 1, aType, copyOperands({&aA}), aNode);                                          \
    }
CGI_UNARY_MAKER(make_deref, I_DEREF)
CGI_UNARY_MAKER(make_cast, I_CAST)
CGI_UNARY_MAKER(make_fixpt_strip, I_FIXPT_STRIP)
CGI_UNARY_MAKER(make_matrix_static_expand, I_MATRIX_STATIC_EXPAND)
CGI_UNARY_MAKER(make_cell_to_matrix, I_CELL_TO_MATRIX)
CGI_UNARY_MAKER(make_vassign, I_VASSIGN)
#undef CGI_UNARY_MAKER

void InstrBuilder::make_unary(Instr& aOut, unsigned aOpcode, Type* aType, CG::Node* aNode, const Instr& aA) {
    aOut = Instr(aOpcode, 1, aType, copyOperands({&aA}), aNode);
}

void InstrBuilder::make_binary(Instr& aOut, unsigned aOpcode, Type* aType, CG::Node* aNode, const Instr& aA,
                               const Instr& aB) {
    aOut = Instr(aOpcode, 2, aType, copyOperands({&aA, &aB}), aNode);
}

void InstrBuilder::make_matrix_ref1(Instr& aOut, Type* aType, CG::Node* aNode, const Instr& aM,
                                    const Instr& aIndex) {
    make_binary(aOut, I_MATRIX_REF1, aType, aNode, aM, aIndex);
}

void InstrBuilder::make_matrix_val1(Instr& aOut, Type* aType, CG::Node* aNode, const Instr& aM,
                                    const Instr& aIndex) {
    make_binary(aOut, I_MATRIX_VAL1, aType, aNode, aM, aIndex);
}

void InstrBuilder::make_ternary(Instr& aOut, unsigned aOpcode, Type* aType, CG::Node* aNode, const Instr& aA,
                                const Instr& aB, const Instr& aC) {
    aOut = Instr(aOpcode, 3, aType, copyOperands({&aA, &aB, &aC}), aNode);
}

void InstrBuilder::make_matrix_vector(Instr& aOut, Type* aType, CG::Node* aNode, const Instr& aA,
                                      const Instr& aB, const Instr& aC) {
    make_ternary(aOut, I_MATRIX_VECTOR, aType, aNode, aA, aB, aC);
}

namespace {
void* memberBlock(MemPool* aPool, const Instr& aS, std::uint64_t aField) {
    std::uint8_t* b =
        static_cast<std::uint8_t*>(mempool_alloc_fast(aPool, sizeof(Instr) + sizeof(std::uint64_t)));
    // The record comes first so that input 0 reads like that of any other instruction; the makers
    // pass a count of 1, which leaves the trailing field out of the operands.
    new (b) Instr(aS);
    std::memcpy(b + sizeof(Instr), &aField, sizeof(aField));
    return b;
}
} // namespace

void InstrBuilder::make_member_val(Instr& aOut, Type* aType, CG::Node* aNode, const Instr& aS,
                                   std::uint64_t aField) {
    aOut = Instr(I_MEMBER_VAL, 1, aType, memberBlock(fPool, aS, aField), aNode);
}

void InstrBuilder::make_member_ref(Instr& aOut, Type* aType, CG::Node* aNode, const Instr& aS,
                                   std::uint64_t aField) {
    aOut = Instr(I_MEMBER_REF, 1, aType, memberBlock(fPool, aS, aField), aNode);
}

// These makers adopt the caller's block without copying it, so it must outlive the instruction and
// hold at least aNum constructed records. The count must not be negative: -1 would become
// 4294967295 before the constructor compares it with the limit.
#define CGI_BLOCK_MAKER(fn, opcode)                                                                          \
    void InstrBuilder::fn(Instr& aOut, Type* aType, CG::Node* aNode, int aNum, Instr* aBlock) {              \
        aOut = Instr(opcode, static_cast<unsigned>(aNum), aType, aBlock, aNode);                             \
    }
CGI_BLOCK_MAKER(make_call, I_CALL)
CGI_BLOCK_MAKER(make_qz_call, I_QZ_CALL)
CGI_BLOCK_MAKER(make_c_call, I_C_CALL)
CGI_BLOCK_MAKER(make_matrix_ref, I_MATRIX_REF)
CGI_BLOCK_MAKER(make_matrix_val, I_MATRIX_VAL)
CGI_BLOCK_MAKER(make_matrix_hcat, I_MATRIX_HCAT)
CGI_BLOCK_MAKER(make_matrix_vcat, I_MATRIX_VCAT)
CGI_BLOCK_MAKER(make_structval, I_STRUCT_VALUE)
CGI_BLOCK_MAKER(make_cell_array, I_CELL_ARRAY)
CGI_BLOCK_MAKER(make_cell_hcat, I_CELL_HCAT)
CGI_BLOCK_MAKER(make_cell_vcat, I_CELL_VCAT)
CGI_BLOCK_MAKER(make_cell_val, I_CELL_VAL)
CGI_BLOCK_MAKER(make_cell_ref, I_CELL_REF)
#undef CGI_BLOCK_MAKER

void InstrBuilder::make_call_no_output(Instr& aOut, CG::Node* aNode, int aNum, Instr* aBlock) {
    // With no result to describe, the record carries the unknown type; the block is adopted as in
    // the makers above.
    aOut = Instr(I_CALL_NO_OUTPUT, static_cast<unsigned>(aNum), fUnknownType, aBlock, aNode);
}

void InstrBuilder::make_qz_call_no_output(Instr& aOut, CG::Node* aNode, int aNum, Instr* aBlock) {
    aOut = Instr(I_QZ_CALL_NO_OUTPUT, static_cast<unsigned>(aNum), fUnknownType, aBlock, aNode);
}

void InstrBuilder::make_cell(Instr& aOut, Type* aType, CG::Node* aNode) {
    // No operand block exists here, so input 0 must not be read.
    aOut = Instr(I_CELL, 0, aType, nullptr, aNode);
}

void InstrBuilder::make_cell_empty(Instr& aOut, Type* aType, CG::Node* aNode) {
    aOut = Instr(I_CELL_EMPTY, 0, aType, nullptr, aNode);
}

} // namespace CGI
