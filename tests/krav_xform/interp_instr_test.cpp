/*
 * Builds single interpreter instructions and checks how they are encoded and printed, without
 * running any of them. The fixture's builder fills an Instr that the caller owns, and small leaf
 * instructions serve as operands for larger ones. The tests then read back the opcode, flags,
 * inputs and type, or compare the text from toString. Labels and named locals need a Function to
 * print against; the other forms are printed with a null function. Misuse is observed through an
 * AssertionRecorder, which has to exist before the bad call is made.
 */
#include "interp_fixture.hpp"
#include "krav_xform/core_interp/cgi_const.hpp"
#include "krav_xform/core_interp/cgi_function.hpp"
#include "krav_xform/core_interp/cgi_instr.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"

using namespace CGI;

namespace {

class InterpInstr : public InterpFixture {
  protected:
    InterpInstr() : fBuilder(fPool) {}
    Instr constant(double aValue) {
        Instr i;
        fBuilder.make_const(i, make<AtomicConst>(fPool, doubleT(), aValue), nullptr);
        return i;
    }
    Instr typeLeaf(Type* aType) {
        Instr i;
        fBuilder.make_type(i, aType, nullptr);
        return i;
    }
    InstrBuilder fBuilder;
};

TEST_F(InterpInstr, FlagsFollowTheResultType) {
    struct Row {
        Type* type;
        bool matrix;
        bool complex;
    };
    // The last row nests a matrix in a matrix, so the complex flag has to be found through both
    // levels and not just in the direct element type.
    const Row rows[] = {{intT(16), false, false},
                        {make<ComplexType>(doubleT()), false, true},
                        {matrixT(doubleT(), {2}), true, false},
                        {matrixT(make<ComplexType>(doubleT()), {2}), true, true},
                        {matrixT(matrixT(make<ComplexType>(doubleT()), {2}), {2}), true, true}};
    for (const Row& r : rows) {
        Instr i(I_ADD, 2, r.type, nullptr, nullptr);
        EXPECT_EQ(i.isMatrix(), r.matrix);
        EXPECT_EQ(i.isComplex(), r.complex);
        // The flags are or-ed into the opcode, so a plain int16 add reads back as exactly I_ADD,
        // while a complex matrix add carries both extra bits.
        EXPECT_EQ(i.opcode(),
                  I_ADD | (r.matrix ? kInstrMatrixFlag : 0u) | (r.complex ? kInstrComplexFlag : 0u));
        EXPECT_EQ(i.numInputs(), 2u);
        EXPECT_EQ(i.word() >> 24, 0u);
        EXPECT_EQ(i.mathMode().code(), 0x0101);
    }
    // The input count stops at 255, so 256 is the smallest count that trips the check. The line
    // number is taken from the report itself, which keeps the test valid when the checked source
    // moves.
    CG::AssertionRecorder rec;
    Instr tooMany(I_CALL, 256, intT(8), nullptr, nullptr);
    EXPECT_TRUE(rec.contains("core_interp/cgi_instr", rec.reports().at(0).line,
                             "nInputs <= static_cast<uint32_T>(maxNumOfInputs())"));
}

TEST_F(InterpInstr, MnemonicsComeFromTheOneTable) {
    EXPECT_STREQ(opcodeMnemonic(I_ABORT), "abort");
    EXPECT_STREQ(opcodeMnemonic(I_CONST), "#");
    EXPECT_STREQ(opcodeMnemonic(I_TYPE), "$");
    EXPECT_STREQ(opcodeMnemonic(I_LOG_COND), "logical_cond");
    EXPECT_STREQ(opcodeMnemonic(I_STRUCT_VALUE), "structval");
    EXPECT_STREQ(opcodeMnemonic(I_CELL_TO_MATRIX), "cell_to_matrix");
    // A number with no mnemonic gives a null pointer, so callers have to test the result before
    // printing it.
    EXPECT_EQ(opcodeMnemonic(73), nullptr);
}

TEST_F(InterpInstr, TextForms) {
    Instr ret;
    fBuilder.make_return(ret);
    EXPECT_EQ(ret.toString(nullptr), "return");
    EXPECT_EQ(ret.node(), nullptr);

    Instr a = typeLeaf(doubleT()), b = typeLeaf(make<CellType>(structT({{"a", doubleT()}})->irType(),
                                                               CG::GrowableArray<CG::Size64>(fPool), fPool));
    EXPECT_EQ(a.toString(nullptr), "$d");
    EXPECT_EQ(b.toString(nullptr), "$cell");
    Instr add;
    fBuilder.make_binary(add, I_ADD, doubleT(), nullptr, a, b);
    EXPECT_EQ(add.toString(nullptr), "add($d, $cell)");

    Instr cond = typeLeaf(boolT()), whenZero = typeLeaf(intT(8)), whenNonZero = typeLeaf(make<SingleType>());
    Instr iff;
    // The builder takes the zero branch before the non-zero one, but the text prints them the
    // other way round: the int8 leaf passed first appears after "else".
    fBuilder.make_if(iff, cond, whenZero, whenNonZero, nullptr);
    EXPECT_EQ(iff.toString(nullptr), "if $b then $s else $i");

    Instr ab;
    fBuilder.make_abort(ab, nullptr, "boom");
    EXPECT_EQ(ab.toString(nullptr), "abort \"boom\"");

    Instr c = constant(1.0);
    // What follows the prefix differs from run to run, so this tests just that the text starts
    // with "const0x": rfind from position 0 can match nowhere else.
    EXPECT_EQ(c.toString(nullptr).rfind("const0x", 0), 0u);
    EXPECT_EQ(c.type()->kind(), Type::DOUBLE);
}

TEST_F(InterpInstr, LabelsAndLocalsPrintByTheirFunction) {
    CG::Fcn* fcn = CG::FcnBuilder(cg_ctx_root_scope(fCtx), "f").create();
    auto* f = make<Function>(fPool, fcn, 0, 0, 2);
    PointerConst* x = f->new_local("x");
    x->setType(make<PointerType>(doubleT()));
    Instr skip;
    fBuilder.make_skip(skip, nullptr);
    f->add_instr(skip);
    f->add_instr(skip);
    Instr label;
    // A label is a pointer into the function's code and prints as its distance from the start, so
    // code() + 1 becomes goto(1). The two skips make that slot exist.
    fBuilder.make_label(label, f->code() + 1);
    Instr jump;
    fBuilder.make_goto(jump, label, nullptr);
    EXPECT_EQ(jump.toString(f), "goto(1)");
    Instr var;
    fBuilder.make_const(var, x, nullptr);
    EXPECT_EQ(var.toString(f), "x");
    EXPECT_EQ(var.type()->kind(), Type::POINTER);
    Instr fn;
    fBuilder.make_fcn(fn, f, nullptr);
    EXPECT_EQ(fn.toString(f), "fcn f");
}

TEST_F(InterpInstr, OperandShapes) {
    Instr sel = constant(0.0);
    Instr sw;
    // A switch has two inputs plus two for each case: 2 with no cases, 2 + 2 * 2 = 6 with two. The
    // default target sits at input 1 and the case pairs follow, which puts the target of case 1 at
    // 2 + 2 * 1 + 1 = 5.
    fBuilder.make_switch(sw, sel, 0, nullptr);
    EXPECT_EQ(sw.numInputs(), 2u);
    fBuilder.make_switch(sw, sel, 2, nullptr);
    EXPECT_EQ(sw.numInputs(), 6u);
    fBuilder.set_switch_case(sw, 1, constant(5.0), typeLeaf(boolT()));
    EXPECT_EQ(sw.input(5).toString(nullptr), "$b");
    fBuilder.set_switch_default(sw, typeLeaf(intT(8)));
    EXPECT_EQ(sw.input(1).toString(nullptr), "$i");

    Instr check;
    // The leading number is turned into a constant operand at input 0, ahead of the condition,
    // which is why one operand gives two inputs.
    fBuilder.make_check(check, 2, boolT(), nullptr, sel);
    ASSERT_EQ(check.numInputs(), 2u);
    EXPECT_EQ(static_cast<AtomicConst*>(check.input(0).word0())->to_double(), 2.0);
    fBuilder.make_check(check, boolT(), nullptr, sel, sel, sel);
    EXPECT_EQ(check.numInputs(), 4u);

    Instr member;
    // The field index is kept apart from the operands, so the input count stays at 1.
    fBuilder.make_member_val(member, doubleT(), nullptr, sel, 3);
    EXPECT_EQ(member.numInputs(), 1u);
    EXPECT_EQ(member.memberField(), 3u);
    EXPECT_EQ(member.input(0).rawOpcode(), static_cast<unsigned>(I_CONST));

    Instr* block = fBuilder.block(2);
    block[0] = sel;
    block[1] = sel;
    Instr call;
    fBuilder.make_call_no_output(call, nullptr, 2, block);
    EXPECT_EQ(call.type(), fBuilder.unknownType());
    EXPECT_EQ(call.rawOpcode(), static_cast<unsigned>(I_CALL_NO_OUTPUT));

    CG::AssertionRecorder rec;
    // A negative case count is reported and then handled like zero cases. The switch had six
    // inputs before, so reading two shows that it was rebuilt.
    fBuilder.make_switch(sw, sel, -1, nullptr);
    EXPECT_FALSE(rec.empty());
    EXPECT_EQ(sw.numInputs(), 2u);
}

} // namespace
