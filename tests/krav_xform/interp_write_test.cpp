// The machine text file: the writer's forms, the reader's token rules, and round trips.
#include <unistd.h>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "interp_fixture.hpp"
#include "krav_xform/core_interp/cgi_const.hpp"
#include "krav_xform/core_interp/cgi_function.hpp"
#include "krav_xform/core_interp/cgi_interp.hpp"
#include "krav_xform/core_interp/cgi_machine.hpp"
#include "krav_xform/core_interp/cgi_write.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"

using namespace CGI;

namespace {

// Shared helpers for the tests below. Writers build their text in memory, while a reader takes its
// input from the file at fPath, so each round trip passes through that one file. Types, constants
// and readers use the fixture's fPool.
class InterpWrite : public InterpFixture {
  protected:
    // The process id in the file name keeps test processes that run at the same time from
    // overwriting each other's text.
    InterpWrite() : fB(fPool), fPath(::testing::TempDir() + "interp_write_test." + std::to_string(::getpid()) + ".cgi") {}
    ~InterpWrite() override { std::remove(fPath.c_str()); }
    std::string typeText(Type* aType) {
        MachineWriter w(fPool);
        w.writeType(aType);
        return w.text();
    }
    std::string constText(Const* aValue) {
        MachineWriter w(fPool);
        w.writeConstOperand(aValue);
        return w.text();
    }
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before a reader opens it. Earlier contents are replaced.
    void file(const std::string& aText) { std::ofstream(fPath) << aText; }
    std::string fileText() {
        std::ifstream in(fPath);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The returned reference is good only until the next call, which replaces fReader and so
    // destroys the reader before it.
    MachineReader& reader(const std::string& aText) {
        file(aText);
        fReader = std::make_unique<MachineReader>(nullptr, fPool);
        EXPECT_TRUE(fReader->open(fPath.c_str()));
        return *fReader;
    }
    // Wraps a constant in an instruction, the form in which the make_ functions take their
    // operands.
    Instr k(Const* aValue) {
        Instr i;
        fB.make_const(i, aValue, nullptr);
        return i;
    }

    InstrBuilder fB;
    std::string fPath;
    std::unique_ptr<MachineReader> fReader;
};

TEST_F(InterpWrite, TypesAndConstantsHaveTheirTextForms) {
    IntType* i32 = intT(32);
    DoubleType* d = doubleT();
    // Each text is used in both directions, as the writer's expected output and as the reader's
    // input. Field order can differ from the constructor's: the fixed-point type is made with 0.5,
    // 2.0, -3 but written as 0.5 -3 2. A matrix type gives its number of dimensions before the
    // element type and the sizes after it, as in "2 ($i 16 1) 2 3".
    struct Case {
        Type* type;
        const char* text;
    } types[] = {
        {i32, "($i 32 1)"},
        {intT(8, false), "($i 8 0)"},
        {d, "($d)"},
        {boolT(), "($b)"},
        {make<FixptType>(true, 16, 0.5, 2.0, -3, false), "($fixpt 1 16 0.5 -3 2 0)"},
        {make<ComplexType>(d), "($c ($d))"},
        {make<PointerType>(i32), "($p ($i 32 1))"},
        {matrixT(intT(16), {2, 3}, false), "($m 0 2 ($i 16 1) 2 3)"},
    };
    for (const Case& c : types) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(typeText(c.type), c.text);
        EXPECT_TRUE(Type::equals(reader(c.text).readType(), c.type));
    }
    EXPECT_EQ(constText(make<AtomicConst>(fPool, d, 1.5)), "(# ($d) 1.5)");
    EXPECT_EQ(constText(make<ComplexConst>(fPool, make<ComplexType>(d), 1, 2)), "(# ($c ($d)) ( 1 2))");
    // An unsigned 32-bit value is written as the signed number with the same bits: 4294967295 has
    // all 32 bits set, which reads as -1.
    EXPECT_EQ(constText(make<AtomicConst>(fPool, intT(32, false), 4294967295.0)), "(# ($i 32 0) -1)");
    auto* m = make<MatrixConst>(fPool, matrixT(i32, {2, 2}));
    for (std::size_t r = 0; r < 2; ++r)
        for (std::size_t col = 0; col < 2; ++col) {
            std::size_t subs[] = {r, col};
            // The value encodes the position: row 1, column 0 holds 10. The expected text
            // therefore proves that the outer groups are rows and the inner ones columns.
            m->set_element_subs(subs, make<AtomicConst>(fPool, i32, static_cast<double>(10 * r + col)));
        }
    EXPECT_EQ(constText(m), "(# ($m 1 2 ($i 32 1) 2 2) ( ( 0 1 ) ( 10 11 ) ) )");
}

TEST_F(InterpWrite, ConstantsReadBackToTheirValues) {
    DoubleType* d = doubleT();
    IntType* u32 = intT(32, false);
    IntType* i8 = intT(8);
    IntType* u64 = intT(64, false);
    auto* mt = matrixT(make<ComplexType>(d), {3});
    auto* m = make<MatrixConst>(fPool, mt);
    // This fills by linear index, where the matrix in the test above used subscripts. The elements
    // are (-0, 2), (-0.5, 3) and (-1, 4); the first real part is a negative zero because -0.5 is
    // multiplied by 0.0.
    for (std::uint64_t i = 0; i < 3; ++i)
        m->set_element(i, make<ComplexConst>(fPool, make<ComplexType>(d), -0.5 * double(i), 2.0 + double(i)));
    Const* values[] = {
        make<AtomicConst>(fPool, d, -2.25),
        make<AtomicConst>(fPool, u32, 4294967295.0),
        make<AtomicConst>(fPool, i8, -128),
        make<AtomicConst>(fPool, u64, 123456.0),
        make<AtomicConst>(fPool, intT(64), -7.0),
        make<AtomicConst>(fPool, boolT(), 1),
        make<AtomicConst>(fPool, make<FixptType>(true, 16, 1.0, 0.0, -4, false), -1.5),
        make<ComplexConst>(fPool, make<ComplexType>(intT(16)), -3, 7),
        m,
        make<PointerConst>(make<PointerType>(d), nullptr),
    };
    // 64-bit values go by their low 32 bits and come back only within that range.
    EXPECT_EQ(constText(make<AtomicConst>(fPool, u64, 4294967296.0 + 5.0)), "(# ($i 64 0) 5)");
    for (Const* v : values) {
        // The text is taken before the value is read back, so the last check compares two
        // independent writes. It catches a difference in the written form that Const::equal might
        // accept.
        const std::string text = constText(v);
        SCOPED_TRACE(text);
        Const* back = reader(text).readConstant();
        ASSERT_NE(back, nullptr);
        EXPECT_TRUE(Type::equals(back->type(), v->type()));
        EXPECT_TRUE(Const::equal(back, v));
        EXPECT_EQ(constText(back), text);
    }
}

TEST_F(InterpWrite, InstructionsReadBackWithTheirOperands) {
    IntType* i32 = intT(32);
    Instr a = k(make<AtomicConst>(fPool, i32, 3)), b = k(make<AtomicConst>(fPool, i32, -4));
    Instr neg, sum, cond, abortI;
    fB.make_unary(neg, I_UMINUS, i32, nullptr, b);
    // sum has neg as an operand, and neg has b, so writing sum exercises nesting more than one
    // level deep.
    fB.make_binary(sum, I_ADD, i32, nullptr, a, neg);
    // The message holds a blank and parentheses, characters the format itself uses around its
    // tokens, so it must survive the round trip as one piece.
    fB.make_abort(abortI, nullptr, "stop (here)");
    // No address is put into these labels. A label with a number would not read back: "(.label
    // ($?) 12)" is refused in the last test of this file.
    Instr zero, nonZero;
    fB.make_label(zero, nullptr);
    fB.make_label(nonZero, nullptr);
    fB.make_if(cond, sum, zero, nonZero, nullptr);
    for (const Instr* i : {&sum, &cond, &abortI}) {
        MachineWriter w(fPool);
        w.writeInstr(*i);
        SCOPED_TRACE(w.text());
        Instr back = reader(w.text()).readInstr();
        EXPECT_EQ(back.opcode(), i->opcode());
        EXPECT_EQ(back.numInputs(), i->numInputs());
        // Instructions are compared by writing the copy again. Opcode and input count alone would
        // not notice a changed operand.
        MachineWriter again(fPool);
        again.writeInstr(back);
        EXPECT_EQ(again.text(), w.text());
    }
    MachineWriter w(fPool);
    w.writeInstr(sum);
    // Operands are written in full inside their user. A constant operand shows its type twice,
    // once for the .# instruction and once for the constant within it.
    EXPECT_EQ(w.text(), "(.add ($i 32 1) (.# ($i 32 1) (# ($i 32 1) 3)) (.uminus ($i 32 1) (.# ($i 32 1) (# "
                        "($i 32 1) -4))))");
}

TEST_F(InterpWrite, FunctionsNameTheirCellsAndNumberTheirLabels) {
    IntType* i32 = intT(32);
    // One input, one output and no locals, which is why the expected text has an empty "(locals)".
    auto* f = make<Function>(fPool, CG::FcnBuilder(cg_ctx_root_scope(fCtx), "f").create(), 1, 1, 0);
    f->input(0)->setType(make<PointerType>(i32));
    f->output(0)->setType(make<PointerType>(i32));
    Instr target, jump, ret, read, store;
    fB.make_label(target, nullptr);
    fB.make_goto(jump, target, nullptr);
    // Cells are pointers to their value: the input is read through a deref of its cell, and the
    // output cell itself is the first operand of the assignment.
    fB.make_deref(read, i32, nullptr, k(f->input(0)));
    fB.make_binary(store, I_ASSIGN, i32, nullptr, k(f->output(0)), read);
    fB.make_return(ret);
    f->add_instr(jump);
    f->add_instr(store);
    f->add_instr(ret);
    *static_cast<void**>(f->code()[0].operandSlots()[0].operands()) = f->code() + 1;
    // The label inside the stored jump now holds the address of code()[1]. It was set after all
    // three instructions were added, so it points into the finished array, and the writer turns it
    // into the index 1.
    MachineWriter w(fPool);
    w.writeFunction(f);
    EXPECT_EQ(w.text(), "(function f\n"
                        "(inputs\n0 : ($p ($i 32 1)) = NULL\n)\n"
                        "(outputs\n0 : ($p ($i 32 1)) = NULL\n)\n"
                        "(locals)\n"
                        "(instrs\n"
                        "0 (.goto ($?) (.label ($?) 1))\n"
                        "1 (.assign ($i 32 1) (.# ($p ($i 32 1)) (output 0)) (.deref ($i 32 1) (.# ($p ($i "
                        "32 1)) (input 0))))\n"
                        "2 (.return ($?) )\n"
                        ")\n)");
}

TEST_F(InterpWrite, MachineFileHoldsFunctionsAndTheCurrentFrame) {
    // With no function added and nothing running, the file has an empty function list and only a
    // blank where the frame would stand.
    CGI::Interp interp(fCtx, 0, 0, nullptr);
    interp.write_machine(fPath.c_str());
    EXPECT_EQ(fileText(), "(machine (functions\n) )");
    EXPECT_EQ(meltdownText([&] { interp.write_machine("/nonexistent-dir/x.cgi"); }), "No open file on write");
}

// The frame lists the values at the addresses it saved, and leaves the cells where they were.
TEST_F(InterpWrite, StackShowsTheSavedValuesOfTheTopFrame) {
    IntType* i32 = intT(32);
    auto* f = make<Function>(fPool, CG::FcnBuilder(cg_ctx_root_scope(fCtx), "g").create(), 1, 1, 0);
    f->input(0)->setType(make<PointerType>(i32));
    f->output(0)->setType(make<PointerType>(i32));
    // Only the input gets storage, and 5 is stored there before the frame is pushed. The output
    // has no target, so the frame shows it as NULL.
    f->input(0)->alloc_target(fPool);
    make<AtomicConst>(fPool, i32, 5.0)->store(f->input(0)->addr());
    Machine m(fCtx, 0, 0, fPool, nullptr, nullptr);
    Instr call;
    m.pushFrame(f, call);
    // Taken after pushFrame, so this is the cell's address during the call. The check after
    // writeStack would fail if the writer left the saved address in the cell.
    void* fresh = f->input(0)->addr();
    MachineWriter w(fPool);
    w.writeStack(m.topFrame());
    EXPECT_EQ(w.text(), "(stack g\n(inputs\n0 : 5\n)\n(outputs\n0 : NULL\n)\n(locals))");
    EXPECT_EQ(f->input(0)->addr(), fresh);
    m.popFrame();
}

TEST_F(InterpWrite, WhatCannotBeWrittenOrReadIsRefused) {
    EXPECT_EQ(meltdownText([&] { typeText(make<VoidType>()); }), "Unknown type.");
    EXPECT_EQ(meltdownText([&] { typeText(make<QyArrayType>()); }), "Unknown type.");
    EXPECT_EQ(meltdownText([&] { constText(make<QyArrayConst>(make<QyArrayType>(), nullptr)); }),
              "Unknown type.");
    // One writer serves several refused writes in a row; only the error messages are checked, not
    // the text it has gathered.
    MachineWriter w(fPool);
    EXPECT_EQ(meltdownText([&] { w.writeValue(make<QyArrayConst>(make<QyArrayType>(), nullptr)); }),
              "Unimplemented type.");
    // The width is refused for the value, not for the type: the table below has the reader fail on
    // a 12-bit constant with the same message.
    EXPECT_EQ(meltdownText([&] { w.writeValue(make<AtomicConst>(fPool, intT(12), 1)); }),
              "Unexpected number of bits.");
    auto* inner = matrixT(doubleT(), {2});
    EXPECT_EQ(meltdownText([&] { w.writeValue(make<MatrixConst>(fPool, matrixT(inner, {2}))); }),
              "Cannot handle matrix of matrices");
    Instr skip;
    fB.make_skip(skip, nullptr);
    EXPECT_EQ(meltdownText([&] { w.writeInstr(skip); }), "Unexpected instruction.");

    struct Case {
        const char* text;
        int what; // 0 type, 1 constant, 2 instruction
        const char* error;
    } cases[] = {
        {"($v)", 0, "Parse error: Unknown type constructor name"},
        {"($struct)", 0, "Parse error: Unknown type constructor name"},
        {"(.ov_diagnostic ($?) 0)", 2, "Parse error: Unknown type constructor name"},
        {"(.call_no_output ($?) 0)", 2, "Parse error: Unknown type constructor name"},
        {"(.skip ($?))", 2, "Unexpected instruction."},
        {"(.cell_val ($?) 0)", 2, "Unexpected instruction."},
        {"($i x 1)", 0, "Parse error: Invalid integer value"},
        {"(# ($d) abc)", 1, "Parse error: Invalid double value"},
        {"(# ($d) 1", 1, "Did not read expected string"},
        {"(\x01$d)", 0, "Non-printable character in file."},
        {"(# ($i 12 1) 5)", 1, "Unexpected number of bits."},
        {"(# ($?) 5)", 1, "Unknown type."},
        // A machine address read from text would point anywhere.
        {"(# ($p ($d)) 0x5555aaaa0000)", 1, "Parse error: Invalid pointer value"},
        {"(.label ($?) 12)", 2, "Parse error: Invalid pointer value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A new reader for each case keeps a half-read text from affecting the next one. It is
        // opened outside meltdownText, so only errors from the read itself are compared.
        MachineReader& r = reader(c.text);
        EXPECT_EQ(meltdownText([&] {
                      if (c.what == 0)
                          r.readType();
                      else if (c.what == 1)
                          r.readConstant();
                      else
                          r.readInstr();
                  }),
                  c.error);
    }
    // Reading without an open file is an error, while a failed open just returns false and leaves
    // the decision to the caller.
    MachineReader closed(nullptr, fPool);
    EXPECT_EQ(meltdownText([&] { closed.readType(); }), "No open file on read");
    EXPECT_FALSE(closed.open("/nonexistent-dir/x.cgi"));
}

} // namespace
