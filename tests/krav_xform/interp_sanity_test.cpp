/*
 * Builds small instruction trees by hand, runs the sanity checker over them and compares its
 * report text word for word. The checker prints to a temporary stream, so a check is followed by a
 * read of that stream, which also empties it for the next check. An instruction checked on its own
 * is reported under the name <NULL> at index -1; one inside a function is reported with the
 * function's name and its position in the code. Cells get pointer types by default, since an
 * untyped cell is itself a reported fault.
 */
#include <cstdio>
#include <string>

#include "interp_fixture.hpp"
#include "krav_xform/core_interp/cgi_function.hpp"
#include "krav_xform/core_interp/cgi_sanity.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"

using namespace CGI;

namespace {

// The checker's report lines, captured from the stream it prints to.
class InterpSanity : public InterpFixture {
  protected:
    InterpSanity() : fOut(std::tmpfile()), fBuilder(fPool) {}
    ~InterpSanity() override { std::fclose(fOut); }

    // Returns what was printed since the previous call: the stream is closed after reading and
    // replaced by an empty one. Reading appends chunks, so a report longer than the buffer still
    // arrives whole.
    std::string lines() {
        std::fflush(fOut);
        std::rewind(fOut);
        std::string text;
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, fOut))
            text += buffer;
        std::fclose(fOut);
        fOut = std::tmpfile();
        return text;
    }
    // Each call makes a new checker, so nothing one check remembers about functions reaches the
    // next. It also picks up the current fOut, which lines() replaces.
    bool check(const Instr& aInstr) {
        SanityChecker checker(fPool, fOut);
        return checker.checkInstr(aInstr);
    }
    // Makes a function without inputs whose outputs and single local all have the type pointer to
    // double. Without these types the checker would report the cells before the fault a test is
    // after.
    Function* function(const char* aName, std::int32_t aOutputs = 0) {
        auto* f =
            make<Function>(fPool, CG::FcnBuilder(cg_ctx_root_scope(fCtx), aName).create(), 0, aOutputs, 1);
        for (std::int32_t i = 0; i < aOutputs; ++i)
            f->output(i)->setType(make<PointerType>(doubleT()));
        f->new_local("")->setType(make<PointerType>(doubleT()));
        return f;
    }
    Instr fcnLeaf(Function* aFcn) {
        Instr i;
        fBuilder.make_fcn(i, aFcn, nullptr);
        return i;
    }
    Instr constLeaf(Const* aValue) {
        Instr i;
        fBuilder.make_const(i, aValue, nullptr);
        return i;
    }

    std::FILE* fOut;
    InstrBuilder fBuilder;
};

TEST_F(InterpSanity, PointerTypedValueThatIsNoCell) {
    // A value of pointer type that is not a PointerConst (a host-array reference of a pointer type).
    QyArrayConst odd(make<PointerType>(doubleT()), nullptr);
    EXPECT_FALSE(check(constLeaf(&odd)));
    EXPECT_EQ(lines(), "<NULL> @ -1, #.0 : Constant with pointer type is not a pointer const.\n");
}

TEST_F(InterpSanity, TopLevelCellsAndEmptyFunctionsAreSane) {
    // This cell belongs to no function, yet passes: outside a function body there is no set of
    // variables to compare it with.
    PointerConst cell(make<PointerType>(doubleT()), nullptr);
    EXPECT_TRUE(check(constLeaf(&cell)));
    auto* empty = make<Function>(fPool, nullptr, 0, 0, 0);
    EXPECT_TRUE(check(fcnLeaf(empty)));
    EXPECT_EQ(lines(), "");
}

TEST_F(InterpSanity, CellsOfAnotherFunctionAreReported) {
    Function* f = function("f");
    Function* g = function("g");
    // The local is properly typed, so its owner is the only thing wrong when f uses it.
    Instr use = constLeaf(g->local(0));
    f->add_instr(use);
    EXPECT_FALSE(check(fcnLeaf(f)));
    EXPECT_EQ(lines(), "f @ 0, #.0 : PointerConstant is not one of the current function's variables.\n");
}

TEST_F(InterpSanity, SaneFunctionsAreCheckedOnceFaultyOnesAtEachReference) {
    Function* good = function("good");
    Function* bad = function("bad");
    Instr nullConst = constLeaf(nullptr);
    bad->add_instr(nullConst);
    Instr both;
    fBuilder.make_binary(both, I_ADD, doubleT(), nullptr, fcnLeaf(bad), fcnLeaf(bad));
    Instr twice;
    // The tree is good + (bad + bad): two references to bad give its two lines twice, and good
    // adds none.
    fBuilder.make_binary(twice, I_ADD, doubleT(), nullptr, fcnLeaf(good), both);
    EXPECT_FALSE(check(twice));
    // A null value gives its instruction no type either.
    const std::string once = "bad @ 0, #.-1 : Type is NULL\nbad @ 0, #.0 : Const is NULL\n";
    EXPECT_EQ(lines(), once + once);
}

TEST_F(InterpSanity, CallsOfMultiOutputFunctionsStillCheckTheirArguments) {
    Function* two = function("two", 2);
    // The first entry of the block is the callee and the rest are arguments, so the count of 2
    // stands for one argument.
    Instr* block = fBuilder.block(2);
    block[0] = fcnLeaf(two);
    block[1] = constLeaf(nullptr);
    Instr call;
    fBuilder.make_call(call, doubleT(), nullptr, 2, block);
    EXPECT_FALSE(check(call));
    EXPECT_EQ(lines(), "<NULL> @ -1, call.0 : Instruction is improperly calling a multiple output function.\n"
                       "<NULL> @ -1, #.-1 : Type is NULL\n"
                       "<NULL> @ -1, #.0 : Const is NULL\n");
    // With a plain number as callee, the call gives one line and has no arguments to add more.
    Instr* notFcn = fBuilder.block(1);
    notFcn[0] = constLeaf(make<AtomicConst>(fPool, doubleT(), 1.0));
    fBuilder.make_call(call, doubleT(), nullptr, 1, notFcn);
    EXPECT_FALSE(check(call));
    EXPECT_EQ(lines(), "<NULL> @ -1, call.0 : Instruction is calling not a function.\n");
}

TEST_F(InterpSanity, FlagsMustAgreeWithTheResultType) {
    auto* ct = make<ComplexType>(doubleT());
    Instr a = constLeaf(make<ComplexConst>(fPool, ct, 1.0, 2.0));
    Instr eq;
    // The result of a comparison is boolean even when the operands are complex, so here the
    // COMPLEX flag describes the operands. The same flag on the boolean add below is a fault.
    fBuilder.make_binary(eq, I_EQ, boolT(), nullptr, a, a);
    eq.setIsComplex(true);
    EXPECT_TRUE(check(eq)); // comparisons of complex operands
    Instr add;
    fBuilder.make_binary(add, I_ADD, boolT(), nullptr, a, a);
    add.setIsComplex(true);
    add.setIsMatrix(true);
    EXPECT_FALSE(check(add));
    EXPECT_EQ(lines(),
              "<NULL> @ -1, add.1 : Instruction has MATRIX flag set, but does not have a MATRIX type.\n"
              "<NULL> @ -1, add.1 : Instruction has COMPLEX flag set, but does not have a COMPLEX type.\n");
    // The reverse case: the type is a matrix of complex numbers and both flags are cleared, so
    // each missing flag gets its own line.
    Instr m;
    fBuilder.make_binary(m, I_ADD, matrixT(ct, {2}), nullptr, a, a);
    m.setIsMatrix(false);
    m.setIsComplex(false);
    EXPECT_FALSE(check(m));
    EXPECT_EQ(lines(), "<NULL> @ -1, add.1 : Instruction type MATRIX but MATRIX flag not set.\n"
                       "<NULL> @ -1, add.1 : Instruction type COMPLEX but COMPLEX flag not set.\n");
}

TEST_F(InterpSanity, LabelsMustAddressInstructionsOfTheirFunction) {
    Function* f = function("f");
    Instr skip;
    fBuilder.make_skip(skip, nullptr);
    f->add_instr(skip);
    // The labels are made before the jumps are added, so the good one passes only if the
    // function's code keeps its address as it grows.
    Instr good, past, misaligned, none;
    fBuilder.make_label(good, f->code());
    fBuilder.make_label(past, f->code() + 50);
    fBuilder.make_label(misaligned, reinterpret_cast<char*>(f->code()) + 4);
    fBuilder.make_label(none, nullptr);
    // Even a good label is refused when checked alone, because no function body surrounds it.
    EXPECT_FALSE(check(good));
    EXPECT_EQ(lines(), "<NULL> @ -1, label.0 : Label outside of function body.\n");
    // The skip holds index 0, so the jumps land at 1 to 4. Index 1 is missing from the expected
    // report because its label points to the start of the code.
    for (Instr* l : {&good, &past, &misaligned, &none}) {
        Instr jump;
        fBuilder.make_goto(jump, *l, nullptr);
        f->add_instr(jump);
    }
    EXPECT_FALSE(check(fcnLeaf(f)));
    EXPECT_EQ(lines(), "f @ 2, label.0 : Label does not point to instruction.\n"
                       "f @ 3, label.0 : Label does not point to instruction-aligned memory.\n"
                       "f @ 4, label.0 : NULL label.\n");
}

TEST_F(InterpSanity, CellsWithoutTypes) {
    // The one input is left untyped. The fault lies in a cell and not in an instruction of the
    // body, hence index -1.
    auto* f = make<Function>(fPool, CG::FcnBuilder(cg_ctx_root_scope(fCtx), "h").create(), 1, 0, 0);
    EXPECT_FALSE(check(fcnLeaf(f)));
    EXPECT_EQ(lines(), "h @ -1, fcn.0 : h(input 0): PointerConst Type is NULL.\n");
    Instr noType(I_ADD, 0, nullptr, nullptr, nullptr);
    EXPECT_FALSE(check(noType));
    EXPECT_EQ(lines(), "<NULL> @ -1, add.-1 : Type is NULL\n");
}

} // namespace
