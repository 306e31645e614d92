#pragma once
// The instruction record: opcode, two type flags, operand count, result type, operands, IR node and
// fixed-point math mode. Operands that are instructions are stored by value in a block in pool memory,
// so one statement is one record whose block holds its sub-expressions. Records own nothing and are
// copied by value everywhere. CGI::InstrBuilder makes every instruction.

#include <cstdint>
#include <string>

#include "fxp/mathmode.hpp"
#include "krav_xform/core_interp/cgi_object.hpp"
#include "krav_xform/core_interp/cgi_type.hpp"

namespace CG {
class Node;
}

namespace CGI {

class Const;
class Function;

enum Opcode : unsigned {
#define CGI_OPCODE(name, value, mnemonic) name = value,
#include "krav_xform/core_interp/cgi_opcodes.def"
    kNumOpcodes = 73,
};

// Flag bits of the instruction word; the machine dispatches on opcode | flags.
inline constexpr unsigned kInstrComplexFlag = 0x4000;
inline constexpr unsigned kInstrMatrixFlag = 0x8000;

// The mnemonic of an opcode, or null from 73 on.
const char* opcodeMnemonic(unsigned aOpcode);

class Instr : public Object {
  public:
    static constexpr int maxNumOfInputs() { return 255; }

    // Inline: every fold clears the top instruction with one.
    Instr() : fWord(0), fType(nullptr), fOperands(nullptr), fNode(nullptr), fMathMode(FXP::MathMode::fromCode(0x0101)) {}
    Instr(unsigned aOpcode, unsigned aNumInputs, Type* aType, void* aOperands, CG::Node* aNode);
    Instr(const Instr&) = default;
    Instr& operator=(const Instr&) = default;
    ~Instr() override = default;

    // A copy of operand slot aIndex (no bounds check).
    Instr input(int aIndex) const { return operandSlots()[aIndex]; }
    unsigned opcode() const { return fWord & 0xffffu; }
    unsigned rawOpcode() const { return fWord & 0xffu; }
    unsigned numInputs() const { return (fWord >> 16) & 0xffu; }
    bool isComplex() const { return fWord & kInstrComplexFlag; }
    bool isMatrix() const { return fWord & kInstrMatrixFlag; }
    Type* type() const { return fType; }
    void* operands() const { return fOperands; }
    CG::Node* node() const { return fNode; }
    const FXP::MathMode& mathMode() const { return fMathMode; }
    void setMathMode(const FXP::MathMode& aMode) { fMathMode = aMode; }
    const char* mnemonic() const { return opcodeMnemonic(rawOpcode()); }
    std::uint32_t word() const { return fWord; }

    void setOpcode(unsigned aOpcode) { fWord = (fWord & ~0xffu) | (aOpcode & 0xffu); }
    void setNumInputs(std::uint8_t aNum) {
        fWord = (fWord & ~0xff0000u) | (static_cast<std::uint32_t>(aNum) << 16);
    }
    void setIsMatrix(bool aOn) { fWord = aOn ? (fWord | kInstrMatrixFlag) : (fWord & ~kInstrMatrixFlag); }
    void setIsComplex(bool aOn) { fWord = aOn ? (fWord | kInstrComplexFlag) : (fWord & ~kInstrComplexFlag); }
    void setType(Type* aType) { fType = aType; }

    // The word operand of a leaf opcode (abort text, function, type, value, label).
    void* word0() const { return fOperands ? *static_cast<void* const*>(fOperands) : nullptr; }
    Instr* operandSlots() const { return static_cast<Instr*>(fOperands); }
    // The field index of I_MEMBER_VAL and I_MEMBER_REF.
    std::uint64_t memberField() const;

    // The text form; aFcn (may be null) names locals and is the base of label positions.
    std::string toString(const Function* aFcn) const;

  private:
    std::uint32_t fWord;
    Type* fType;
    void* fOperands;
    CG::Node* fNode;
    FXP::MathMode fMathMode;
};

class InstrBuilder {
  public:
    explicit InstrBuilder(MemPool* aPool);
    ~InstrBuilder() {}
    MemPool* pool() const { return fPool; }
    Type* unknownType() const { return fUnknownType; }

    void make_abort(Instr& aOut, CG::Node* aNode, const char* aText);
    void make_skip(Instr& aOut, CG::Node* aNode);
    void make_return(Instr& aOut);
    void make_fcn(Instr& aOut, Function* aFcn, CG::Node* aNode);
    void make_type(Instr& aOut, Type* aType, CG::Node* aNode);
    void make_const(Instr& aOut, Const* aValue, CG::Node* aNode);
    void make_label(Instr& aOut, void* aLabel);
    void make_word(Instr& aOut, unsigned aOpcode, void* aWord, CG::Node* aNode);
    void make_if(Instr& aOut, const Instr& aCond, const Instr& aWhenZero, const Instr& aWhenNonZero,
                 CG::Node* aNode);
    void make_switch(Instr& aOut, const Instr& aSelector, int aNumCases, CG::Node* aNode);
    void set_switch_case(Instr& aSwitch, int aIndex, const Instr& aValue, const Instr& aTarget);
    void set_switch_default(Instr& aSwitch, const Instr& aTarget);
    void make_goto(Instr& aOut, const Instr& aTarget, CG::Node* aNode);
    void make_check(Instr& aOut, int aKind, Type* aType, CG::Node* aNode, const Instr& aA);
    void make_check(Instr& aOut, Type* aType, CG::Node* aNode, const Instr& aA, const Instr& aB,
                    const Instr& aC);
    void make_deref(Instr& aOut, Type* aType, CG::Node* aNode, const Instr& aA);
    void make_cast(Instr& aOut, Type* aType, CG::Node* aNode, const Instr& aA);
    void make_fixpt_strip(Instr& aOut, Type* aType, CG::Node* aNode, const Instr& aA);
    void make_matrix_static_expand(Instr& aOut, Type* aType, CG::Node* aNode, const Instr& aA);
    void make_cell_to_matrix(Instr& aOut, Type* aType, CG::Node* aNode, const Instr& aA);
    void make_unary(Instr& aOut, unsigned aOpcode, Type* aType, CG::Node* aNode, const Instr& aA);
    void make_vassign(Instr& aOut, Type* aType, CG::Node* aNode, const Instr& aA);
    void make_binary(Instr& aOut, unsigned aOpcode, Type* aType, CG::Node* aNode, const Instr& aA,
                     const Instr& aB);
    void make_matrix_ref1(Instr& aOut, Type* aType, CG::Node* aNode, const Instr& aM, const Instr& aIndex);
    void make_matrix_val1(Instr& aOut, Type* aType, CG::Node* aNode, const Instr& aM, const Instr& aIndex);
    void make_ternary(Instr& aOut, unsigned aOpcode, Type* aType, CG::Node* aNode, const Instr& aA,
                      const Instr& aB, const Instr& aC);
    void make_matrix_vector(Instr& aOut, Type* aType, CG::Node* aNode, const Instr& aA, const Instr& aB,
                            const Instr& aC);
    void make_member_val(Instr& aOut, Type* aType, CG::Node* aNode, const Instr& aS, std::uint64_t aField);
    void make_member_ref(Instr& aOut, Type* aType, CG::Node* aNode, const Instr& aS, std::uint64_t aField);
    // Operand blocks the caller prepared in the builder's pool (see block()).
    void make_call(Instr& aOut, Type* aType, CG::Node* aNode, int aNum, Instr* aBlock);
    void make_qz_call(Instr& aOut, Type* aType, CG::Node* aNode, int aNum, Instr* aBlock);
    void make_c_call(Instr& aOut, Type* aType, CG::Node* aNode, int aNum, Instr* aBlock);
    void make_matrix_ref(Instr& aOut, Type* aType, CG::Node* aNode, int aNum, Instr* aBlock);
    void make_matrix_val(Instr& aOut, Type* aType, CG::Node* aNode, int aNum, Instr* aBlock);
    void make_matrix_hcat(Instr& aOut, Type* aType, CG::Node* aNode, int aNum, Instr* aBlock);
    void make_matrix_vcat(Instr& aOut, Type* aType, CG::Node* aNode, int aNum, Instr* aBlock);
    void make_structval(Instr& aOut, Type* aType, CG::Node* aNode, int aNum, Instr* aBlock);
    void make_cell_array(Instr& aOut, Type* aType, CG::Node* aNode, int aNum, Instr* aBlock);
    void make_cell_hcat(Instr& aOut, Type* aType, CG::Node* aNode, int aNum, Instr* aBlock);
    void make_cell_vcat(Instr& aOut, Type* aType, CG::Node* aNode, int aNum, Instr* aBlock);
    void make_cell_val(Instr& aOut, Type* aType, CG::Node* aNode, int aNum, Instr* aBlock);
    void make_cell_ref(Instr& aOut, Type* aType, CG::Node* aNode, int aNum, Instr* aBlock);
    void make_call_no_output(Instr& aOut, CG::Node* aNode, int aNum, Instr* aBlock);
    void make_qz_call_no_output(Instr& aOut, CG::Node* aNode, int aNum, Instr* aBlock);
    void make_cell(Instr& aOut, Type* aType, CG::Node* aNode);
    void make_cell_empty(Instr& aOut, Type* aType, CG::Node* aNode);

    // An operand block of aNum slots in the builder's pool.
    Instr* block(int aNum);

  private:
    Instr* copyOperands(std::initializer_list<const Instr*> aOperands);
    void* wordBlock(void* aWord);

    MemPool* fPool;
    UnknownType* fUnknownType;
};

} // namespace CGI
