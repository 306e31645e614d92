// The machine's run loop and evaluator on instruction records built with the instruction builder.
#include <cmath>
#include <memory>
#include <vector>

#include "interp_fixture.hpp"
#include "kq/registry.hpp"
#include "krav_xform/core_interp/cgi_const.hpp"
#include "krav_xform/core_interp/cgi_error.hpp"
#include "krav_xform/core_interp/cgi_function.hpp"
#include "krav_xform/core_interp/cgi_machine.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"

using namespace CGI;

namespace {

// Builds instruction records by hand, runs them on a machine and checks values, error keys and
// overflow events. Expressions are evaluated directly at top level, while statements are put into
// a function whose jumps are bound to code positions and then run through a call. The machine
// keeps its statement count and overflow log between evaluations, so tests that check either one
// reset it first where earlier work could show. Later tests compare statements inside a function
// body with the same operator evaluated at top level, and derived fixtures add helpers for
// matrices and enumerations.
const FXP::MathMode kWrap(FXP_ROUND_FLOOR, FXP_OVERFLOW_WRAP);
// Rounds to nearest and clamps at the type's limits. The helpers below use it by default, so a
// test that names no mode is working with saturation.
const FXP::MathMode kSat(FXP_ROUND_NEAR, FXP_OVERFLOW_SATURATE);

// Helpers that build instructions as nested C++ calls, with the operands first and the enclosing
// instruction around them. Instructions are passed by value, but what their operand pointers refer
// to is shared between the copies, and the labels depend on that.
class InterpRun : public InterpFixture {
  protected:
    InterpRun() : fB(fPool), fMachine(std::make_unique<Machine>(fCtx, 0, 0, fPool, nullptr, nullptr)) {}


    // Wraps a finished value as a constant instruction, so that it can stand as an operand of any
    // other instruction.
    Instr k(Const* aValue) {
        Instr i;
        fB.make_const(i, aValue, nullptr);
        return i;
    }
    Instr num(Type* aType, double aValue) { return k(make<AtomicConst>(fPool, aType, aValue)); }
    // The builder takes no math mode, so it is set on the finished instruction; the same holds for
    // the unary and cast helpers.
    Instr bin(unsigned aOp, Type* aType, const Instr& aA, const Instr& aB, FXP::MathMode aMode = kSat) {
        Instr i;
        fB.make_binary(i, aOp, aType, nullptr, aA, aB);
        i.setMathMode(aMode);
        return i;
    }
    Instr un(unsigned aOp, Type* aType, const Instr& aA, FXP::MathMode aMode = kSat) {
        Instr i;
        fB.make_unary(i, aOp, aType, nullptr, aA);
        i.setMathMode(aMode);
        return i;
    }
    Instr cast(Type* aType, const Instr& aA, FXP::MathMode aMode = kSat) {
        Instr i;
        fB.make_cast(i, aType, nullptr, aA);
        i.setMathMode(aMode);
        return i;
    }
    // Covers the builder methods that share this signature, with the method passed as a member
    // pointer. Operands go into a block obtained from the builder, because the instruction refers
    // to them there after the initializer list is gone.
    Instr many(void (InstrBuilder::*aMake)(Instr&, Type*, CG::Node*, int, Instr*), Type* aType,
               std::initializer_list<Instr> aOps) {
        Instr* block = fB.block(static_cast<int>(aOps.size()));
        int n = 0;
        for (const Instr& o : aOps)
            block[n++] = o;
        Instr i;
        (fB.*aMake)(i, aType, nullptr, n, block);
        return i;
    }
    // The result type comes from the cell's pointee type, so a cell must have its type set before
    // it is read or assigned through these helpers.
    Instr deref(PointerConst* aCell) {
        Instr i;
        fB.make_deref(i, aCell->pointeeType(), nullptr, k(aCell));
        return i;
    }
    // The destination operand is the cell itself as a constant, not a deref of it, since an
    // assignment needs the address to write to.
    Instr assign(PointerConst* aCell, const Instr& aValue) {
        Instr i;
        fB.make_binary(i, I_ASSIGN, aCell->pointeeType(), nullptr, k(aCell), aValue);
        return i;
    }
    // A label starts unbound. It can be put into a jump straight away and given its target later
    // by bind.
    Instr label() {
        Instr i;
        fB.make_label(i, nullptr);
        return i;
    }
    // Writes the address of instruction aPos into the slot the label's operands point to. Jumps
    // built earlier from copies of the label see the target through that shared slot. Callers bind
    // after their last add_instr, so the address is taken from the completed code.
    static void bind(const Instr& aLabel, Function* aFn, int aPos) {
        *static_cast<void**>(aLabel.operands()) = aFn->code() + aPos;
    }
    Instr ret() {
        Instr i;
        fB.make_return(i);
        return i;
    }
    // Creates an IR function of the given name and an interpreter function on top of it. Input and
    // output cells hold addresses, so each gets a pointer type to the value type. A null aOut
    // makes a function without outputs; locals are only reserved here, and the test names and
    // types them with new_local.
    Function* function(const char* aName, std::initializer_list<Type*> aIn, Type* aOut, int aLocals = 0) {
        auto* f = make<Function>(fPool, CG::FcnBuilder(cg_ctx_root_scope(fCtx), aName).create(),
                                 static_cast<std::int32_t>(aIn.size()), aOut ? 1 : 0, aLocals);
        int i = 0;
        for (Type* t : aIn)
            f->input(i++)->setType(make<PointerType>(t));
        if (aOut)
            f->output(0)->setType(make<PointerType>(aOut));
        return f;
    }
    // The block holds the callee at position 0 and the arguments after it, so the count given to
    // the builder is one more than the number of arguments: a call without arguments passes 1.
    Instr call(Function* aFn, Type* aType, std::initializer_list<Instr> aArgs) {
        Instr* block = fB.block(static_cast<int>(aArgs.size()) + 1);
        fB.make_fcn(block[0], aFn, nullptr);
        int n = 1;
        for (const Instr& a : aArgs)
            block[n++] = a;
        Instr i;
        fB.make_call(i, aType, nullptr, n, block);
        return i;
    }

    Const* eval(const Instr& aInstr) { return fMachine->evalTopLevel(nullptr, aInstr); }
    // Casts the result without a check, so use it only where the instruction yields a scalar;
    // complex, matrix and struct results go through eval.
    double value(const Instr& aInstr) { return static_cast<AtomicConst*>(eval(aInstr))->to_double(); }

    InstrBuilder fB;
    std::unique_ptr<Machine> fMachine;
};

// ---------------------------------------------------------------- operators

TEST_F(InterpRun, IntegerArithmeticWrapsOrSaturatesAsTheInstructionSays) {
    IntType* i8 = intT(8);
    IntType* u8 = intT(8, false);
    // Each row gives operands in the type's range and the result for one mode. For int8, 100 + 100
    // = 200 wraps to 200 - 256 = -56 or saturates to 127; for uint8, 1 - 2 wraps to 255 or
    // saturates to 0. Division rounds by the mode, so floor takes -3.5 to -4, while the remainder
    // keeps the dividend's sign: -7 mod 3 is -1.
    struct Case {
        unsigned op;
        IntType* type;
        double a, b;
        FXP::MathMode mode;
        double expected;
    } cases[] = {
        {I_ADD, i8, 100, 100, kWrap, -56},   {I_ADD, i8, 100, 100, kSat, 127},
        {I_MINUS, i8, -100, 100, kWrap, 56}, {I_MINUS, i8, -100, 100, kSat, -128},
        {I_MUL, i8, 16, 16, kWrap, 0},       {I_MUL, i8, 16, 16, kSat, 127},
        {I_MINUS, u8, 1, 2, kWrap, 255},     {I_MINUS, u8, 1, 2, kSat, 0},
        {I_DIV, i8, 7, 2, kWrap, 3},         {I_DIV, i8, -7, 2, kWrap, -4},
        {I_MOD, i8, 7, 3, kWrap, 1},         {I_MOD, i8, -7, 3, kWrap, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << opcodeMnemonic(c.op) << " " << c.a << ", " << c.b);
        EXPECT_EQ(value(bin(c.op, c.type, num(c.type, c.a), num(c.type, c.b), c.mode)), c.expected);
    }
}

TEST_F(InterpRun, OverflowIsReportedToTheMathControl) {
    IntType* i8 = intT(8);
    // Empties the log first, so that the check at the end can only see the event of this one
    // addition.
    fMachine->clearOverflowLogs();
    EXPECT_EQ(value(bin(I_ADD, i8, num(i8, 100), num(i8, 100), kSat)), 127);
    EXPECT_TRUE(fMachine->mathControl().logs().any());
}

TEST_F(InterpRun, DivisionByZeroIsAnErrorForIntegersOnly) {
    IntType* i32 = intT(32);
    InterpError::Type type{};
    EXPECT_EQ(errorKey([&] { eval(bin(I_DIV, i32, num(i32, 5), num(i32, 0))); }, &type), "DivisionByZero");
    EXPECT_EQ(type, InterpError::DivideByZero);
    // Floating-point division follows the usual rule and gives infinity for 1 / 0 instead of
    // raising an error.
    EXPECT_TRUE(std::isinf(value(bin(I_DIV, doubleT(), num(doubleT(), 1), num(doubleT(), 0)))));
    // The registry value is overridden until the end of the test. Only the absence of an error is
    // checked then, not the quotient.
    kq::ScopedValue allow("FixedPointTestAllowDivByZero", 1);
    EXPECT_NO_THROW(eval(bin(I_DIV, i32, num(i32, 5), num(i32, 0))));
}

TEST_F(InterpRun, ShiftsOfIntegersAndOfDoubles) {
    IntType* i32 = intT(32);
    IntType* i8 = intT(8);
    IntType* u8 = intT(8, false);
    EXPECT_EQ(value(bin(I_SHIFT_LEFT, i32, num(i32, 3), num(i32, 4))), 48);
    EXPECT_EQ(value(bin(I_SHIFT_LEFT, i8, num(i8, 64), num(i32, 1))), -128); // wraps in the word
    EXPECT_EQ(value(bin(I_SHIFT_RIGHT_ARITH, i32, num(i32, -8), num(i32, 1))), -4);
    // The bits of int8 -8 are 248 when read as uint8, and a logical shift by one gives 124; an
    // arithmetic shift would have kept the sign.
    EXPECT_EQ(value(bin(I_SHIFT_RIGHT_LOG, u8, num(i8, -8), num(i32, 1))), 124);
    DoubleType* d = doubleT();
    // A shift by 40 on a double is not bound to a 32-bit word: the result is 3 times 2 to the
    // power 40.
    EXPECT_EQ(value(bin(I_SHIFT_LEFT, d, num(d, 3), num(d, 40))), 3 * std::ldexp(1.0, 40));
    EXPECT_EQ(value(bin(I_SHIFT_RIGHT_ARITH, d, num(d, -8), num(d, 1))), -4);
    // Bitwise operators on doubles work on their integer values, so -1 has all bits set and the
    // mask leaves 255. An operand with a fraction, such as 2.5 below, is refused.
    EXPECT_EQ(value(bin(I_BIT_AND, d, num(d, -1), num(d, 255))), 255);
    EXPECT_EQ(errorKey([&] { eval(bin(I_BIT_AND, d, num(d, 2.5), num(d, 1))); }), "InvalidDoubleToIntCast");
    EXPECT_EQ(errorKey([&] { eval(bin(I_SHIFT_LEFT, i32, num(i32, 1), num(d, 1.5))); }),
              "InvalidShiftAmount");
    // 1e10 is a whole number, unlike the 1.5 above, and is still refused as a shift amount.
    EXPECT_EQ(errorKey([&] { eval(bin(I_SHIFT_LEFT, i32, num(i32, 1), num(d, 1e10))); }),
              "InvalidShiftAmount");
    // 0x0f xor 0xff is 0xf0, which is -16 in int8.
    EXPECT_EQ(value(bin(I_BIT_XOR, i8, num(i8, 0x0f), num(i8, -1))), -16);
    EXPECT_EQ(value(un(I_BIT_NOT, i8, num(i8, 0))), -1);
    EXPECT_EQ(errorKey([&] { eval(bin(I_SHIFT_RIGHT, i32, num(i32, 1), num(i32, 1))); }), "NotImplemented");
}

TEST_F(InterpRun, ComparisonsAndLogic) {
    BoolType* b = boolT();
    IntType* i32 = intT(32);
    DoubleType* d = doubleT();
    // The left operand is made as int32 and the right one as double, so every row also compares or
    // combines two different value types.
    struct Case {
        unsigned op;
        double a, b, expected;
    } cases[] = {{I_EQ, 2, 2, 1}, {I_NE, 2, 2, 0}, {I_LT, -1, 0, 1},    {I_LE, 3, 3, 1},
                 {I_GT, 3, 3, 0}, {I_GE, 4, 3, 1}, {I_LOG_OR, 0, 5, 1}, {I_LOG_AND, 2, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(opcodeMnemonic(c.op));
        EXPECT_EQ(value(bin(c.op, b, num(i32, c.a), num(d, c.b))), c.expected);
    }
    EXPECT_EQ(value(un(I_LOG_NOT, b, num(i32, 7))), 0);
    EXPECT_EQ(value(un(I_UMINUS, i32, num(i32, 7))), -7);
}

TEST_F(InterpRun, ComplexOperatorsAndOrderingOnRealParts) {
    DoubleType* d = doubleT();
    auto* c = make<ComplexType>(d);
    auto z = [&](double re, double im) { return k(make<ComplexConst>(fPool, c, re, im)); };
    auto* sum = static_cast<ComplexConst*>(eval(bin(I_ADD, c, z(1, 2), z(3, 4))));
    EXPECT_EQ(sum->real_double(), 4);
    EXPECT_EQ(sum->imag_double(), 6);
    auto* prod = static_cast<ComplexConst*>(eval(bin(I_MUL, c, z(1, 2), z(3, 4))));
    // (1+2i)(3+4i) has the real part 3 - 8 = -5 and the imaginary part 4 + 6 = 10.
    EXPECT_EQ(prod->real_double(), -5);
    EXPECT_EQ(prod->imag_double(), 10);
    auto* conj = static_cast<ComplexConst*>(eval(un(I_CONJUGATE, c, z(1, 2))));
    EXPECT_EQ(conj->imag_double(), -2);
    // Ordering looks only at the real parts, so 1+5i is below 2+0i. Equality needs both parts, so
    // 1+5i and 1+4i differ in the next check.
    EXPECT_EQ(value(bin(I_LT, boolT(), z(1, 5), z(2, 0))), 1);
    EXPECT_EQ(value(bin(I_EQ, boolT(), z(1, 5), z(1, 4))), 0);
    EXPECT_EQ(value(un(I_IM, d, z(1, 5))), 5);
    EXPECT_EQ(errorKey([&] { eval(bin(I_DIV, c, z(1, 5), z(1, 4))); }), "NotImplemented");
}

// ---------------------------------------------------------------- checks and casts

TEST_F(InterpRun, CastsBetweenValueClasses) {
    IntType* u8 = intT(8, false);
    IntType* i32 = intT(32);
    DoubleType* d = doubleT();
    // 300 does not fit uint8: it clamps to 255 with saturation and becomes 300 - 256 = 44 with
    // wrapping.
    EXPECT_EQ(value(cast(u8, num(d, 300), kSat)), 255);
    EXPECT_EQ(value(cast(u8, num(d, 300), kWrap)), 44);
    EXPECT_EQ(value(cast(i32, num(d, -2.5), kSat)), -2); // round to nearest (ties away from zero: -3)
    EXPECT_EQ(value(cast(d, num(i32, -7))), -7);
    EXPECT_EQ(value(cast(boolT(), num(d, 1))), 1);
    // 0.1 has no exact binary form, so the expected value also has to pass through float;
    // comparing with the double 0.1 would fail.
    EXPECT_EQ(value(cast(make<SingleType>(), num(d, 0.1))), static_cast<double>(0.1f));
    auto* c = make<ComplexType>(d);
    // A real value cast to a complex type gets a zero imaginary part.
    Instr cc;
    fB.make_cast(cc, c, nullptr, num(i32, 3));
    auto* z = static_cast<ComplexConst*>(eval(cc));
    EXPECT_EQ(z->real_double(), 3);
    EXPECT_EQ(z->imag_double(), 0);
    // Matrix casts: same element type shares the bytes, others convert element by element.
    MatrixType* md = matrixT(d, {2});
    MatrixType* mi = matrixT(i32, {2});
    auto* src = make<MatrixConst>(fPool, md);
    src->set_element(0, make<AtomicConst>(fPool, d, 1.75));
    src->set_element(1, make<AtomicConst>(fPool, d, -4.0));
    Instr same;
    fB.make_cast(same, make<MatrixType>(fPool, d, true, 1, std::vector<std::size_t>{2}.data()), nullptr,
                 k(src));
    // Equal data pointers mean that the result and src share one storage, so a later write to
    // either matrix would be visible in both.
    EXPECT_EQ(static_cast<MatrixConst*>(eval(same))->data(), src->data());
    auto* conv = static_cast<MatrixConst*>(eval(cast(mi, k(src))));
    AtomicConst e(fPool, i32);
    conv->get_element(&e, 0);
    // Under the default mode 1.75 rounds to 2, and -4.0 is already whole.
    EXPECT_EQ(e.to_double(), 2);
    conv->get_element(&e, 1);
    EXPECT_EQ(e.to_double(), -4);
    // A matrix does not collapse to a scalar by a cast, not even to its first element.
    EXPECT_EQ(errorKey([&] { eval(cast(i32, k(src))); }), "UnsupportedConversion");
}

TEST_F(InterpRun, ChecksRaiseTheirErrorsAndPassValues) {
    DoubleType* d = doubleT();
    IntType* i32 = intT(32);
    // Three values build a bounds check and aKind is then unused; one value builds the check that
    // aKind selects.
    auto check = [&](int aKind, std::initializer_list<double> aValues) {
        Instr i;
        std::vector<Instr> ops;
        for (double v : aValues)
            ops.push_back(num(d, v));
        if (ops.size() == 3)
            fB.make_check(i, d, nullptr, ops[0], ops[1], ops[2]);
        else
            fB.make_check(i, aKind, d, nullptr, ops[0]);
        return i;
    };
    InterpError::Type type{};
    // The operands are lower bound, upper bound and value, with both bounds included: 10 fails
    // against 0 to 9, while 9 passes below and is returned as the result.
    EXPECT_EQ(errorKey([&] { eval(check(0, {0, 9, 10})); }, &type), "BoundsCheck");
    EXPECT_EQ(type, InterpError::BoundsCheckFailed);
    EXPECT_EQ(static_cast<AtomicConst*>(eval(check(0, {0, 9, 9})))->to_double(), 9);
    EXPECT_EQ(errorKey([&] { eval(check(1, {2.5})); }, &type), "IntegerCheck");
    EXPECT_EQ(type, InterpError::IntegerCheckFailed);
    EXPECT_EQ(errorKey([&] { eval(check(2, {std::nan("")})); }), "NotNaNCheck");
    EXPECT_EQ(errorKey([&] { eval(check(3, {-1})); }), "NonNegativeCheck");
    // A kind with no check behind it gives null and raises no error.
    EXPECT_EQ(eval(check(7, {1})), nullptr);
    (void)i32;
}

// ---------------------------------------------------------------- run loop

TEST_F(InterpRun, LoopsRunThroughTheRunLoop) {
    // s = 0; i = 0; while (i < 10) { i = i + 1; s = s + i; } return
    IntType* i32 = intT(32);
    Function* f = function("sum", {}, i32, 1);
    PointerConst* s = f->output(0);
    PointerConst* i = f->new_local("i");
    i->setType(make<PointerType>(i32));
    Instr head = label(), body = label(), done = label();
    f->add_instr(assign(s, num(i32, 0)));
    f->add_instr(assign(i, num(i32, 0)));
    Instr test;
    // The target for a false condition comes first, then the one for true: i < 10 goes on to body,
    // otherwise control leaves for done.
    fB.make_if(test, bin(I_LT, boolT(), deref(i), num(i32, 10)), done, body, nullptr);
    f->add_instr(test); // 2
    f->add_instr(assign(i, bin(I_ADD, i32, deref(i), num(i32, 1))));
    f->add_instr(assign(s, bin(I_ADD, i32, deref(s), deref(i))));
    Instr back;
    fB.make_goto(back, head, nullptr);
    f->add_instr(back);
    f->add_instr(ret()); // 6
    // The positions count the add_instr calls above: 2 is the test, 3 the first statement of the
    // body and 6 the return. Adding a statement in front of any of them means renumbering these
    // binds.
    bind(head, f, 2);
    bind(body, f, 3);
    bind(done, f, 6);
    // The sum of 1 to 10 is 55.
    EXPECT_EQ(value(call(f, i32, {})), 55);
    EXPECT_EQ(fMachine->stackMemory(), 0u);
    EXPECT_EQ(fMachine->callDepth(), 0);
    // Two initial stores, ten rounds of four statements (test, two stores, jump back), and one
    // more for the last test and the return together, which makes 43.
    EXPECT_EQ(fMachine->instructionCount(), 2u + 10u * 4u + 1u);
}

TEST_F(InterpRun, RecursionSeesItsOwnCellsAndIsBounded) {
    IntType* i32 = intT(32);
    // fact(n) = n <= 1 ? 1 : n * fact(n - 1)
    Function* f = function("fact", {i32}, i32);
    PointerConst* n = f->input(0);
    Instr base = label(), rec = label();
    Instr test;
    // For n <= 1 the jump goes to base, the store of 1; otherwise to rec, the recursive product.
    fB.make_if(test, bin(I_LE, boolT(), deref(n), num(i32, 1)), rec, base, nullptr);
    f->add_instr(test);
    f->add_instr(assign(f->output(0), num(i32, 1))); // 1
    f->add_instr(ret());
    // The call sits inside the product, so the inner activation uses the same cell objects for n
    // and the result while the outer statement is still being evaluated. Each activation therefore
    // needs storage of its own, or 10 * fact(9) would mix the two.
    f->add_instr(assign(f->output(0),
                        bin(I_MUL, i32, deref(n), call(f, i32, {bin(I_MINUS, i32, deref(n), num(i32, 1))}))));
    f->add_instr(ret());
    bind(base, f, 1);
    bind(rec, f, 3);
    EXPECT_EQ(value(call(f, i32, {num(i32, 10)})), 3628800);
    EXPECT_EQ(fMachine->stackMemory(), 0u);

    // loop(n) = loop(n): the depth limit stops it with an error of the program.
    Function* g = function("loop", {i32}, i32);
    // The function has no exit condition, so it must be stopped by the machine's own limit on
    // nesting and not by running out of host stack.
    g->add_instr(assign(g->output(0), call(g, i32, {deref(g->input(0))})));
    g->add_instr(ret());
    InterpError::Type type{};
    EXPECT_EQ(errorKey([&] { eval(call(g, i32, {num(i32, 1)})); }, &type), "MemoryLimitExceeded");
    EXPECT_EQ(type, InterpError::OutOfMemory);
    // The error passes through many open calls, and each of them has to give back its stack memory
    // and frame, or the next evaluation would start on stale state.
    EXPECT_EQ(fMachine->stackMemory(), 0u);
    EXPECT_EQ(fMachine->callDepth(), 0);
    EXPECT_EQ(fMachine->topFrame(), nullptr);
}

TEST_F(InterpRun, StatementErrorsOfTheRunLoop) {
    IntType* i32 = intT(32);
    // Puts the given statements into a function with no return added, so a list that raises no
    // error itself ends by running off the end of the code.
    auto runBody = [&](std::initializer_list<Instr> aCode) {
        Function* f = function("body", {}, i32);
        for (const Instr& i : aCode)
            f->add_instr(i);
        return errorKey([&] { eval(call(f, i32, {})); });
    };
    Instr abortNull, abortText, skip, bad;
    fB.make_abort(abortNull, nullptr, nullptr);
    fB.make_abort(abortText, nullptr, "stop here");
    fB.make_skip(skip, nullptr);
    // Starts as a valid constant and then has its opcode overwritten with 200, which the run loop
    // must refuse.
    bad = num(i32, 1);
    bad.setOpcode(200);
    EXPECT_EQ(runBody({abortNull}), "IAbort");
    EXPECT_EQ(runBody({abortText}), "IAbort");
    EXPECT_EQ(runBody({skip}), "InvalidInstruction");
    EXPECT_EQ(runBody({bad}), "InvalidInstruction");
    EXPECT_EQ(runBody({num(i32, 1)}), "PCOutOfBounds"); // falls off the end
    // A label only marks a jump target and has no value to evaluate.
    EXPECT_EQ(errorKey([&] { eval(label()); }), "TryingToEvaluate");
    // With no code at all, the very first fetch is already out of bounds.
    EXPECT_EQ(runBody({}), "PCOutOfBounds");
    Function* f = function("abort", {}, i32);
    f->add_instr(abortNull);
    try {
        eval(call(f, i32, {}));
        ADD_FAILURE();
    } catch (const InterpError& e) {
        // An abort without a text reports the fallback "I_ABORT" as the message argument.
        EXPECT_EQ(std::get<std::string>(e.message()->arguments().at(0)), "I_ABORT");
    }
}

// A jump into the middle of an instruction (a label the sanity check calls misaligned) stops the run
// instead of executing the bytes there; so does a jump before the body.
TEST_F(InterpRun, JumpsOffAnInstructionsStartAreOutOfBounds) {
    IntType* i32 = intT(32);
    // The shifts are in bytes from instruction 1. Eight lands inside that instruction, and minus
    // two instruction sizes lands one instruction before the start of the code.
    for (std::ptrdiff_t shift :
         {std::ptrdiff_t(8), std::ptrdiff_t(-2 * static_cast<std::ptrdiff_t>(sizeof(Instr)))}) {
        Function* f = function("misaligned", {}, i32);
        Instr target = label();
        Instr jump;
        fB.make_goto(jump, target, nullptr);
        f->add_instr(jump);
        f->add_instr(assign(f->output(0), num(i32, 1)));
        f->add_instr(ret());
        *static_cast<void**>(target.operands()) = reinterpret_cast<std::uint8_t*>(f->code() + 1) + shift;
        InterpError::Type type{};
        EXPECT_EQ(errorKey([&] { eval(call(f, i32, {})); }, &type), "PCOutOfBounds");
        EXPECT_EQ(type, InterpError::ProgramCounterOutOfBounds);
    }
}

TEST_F(InterpRun, TimeOutStopsAnEndlessLoop) {
    IntType* i32 = intT(32);
    Function* f = function("spin", {}, i32);
    Instr self = label();
    Instr back;
    // A jump to itself is a single counted statement per round, so the count at the stop equals
    // the limit exactly.
    fB.make_goto(back, self, nullptr);
    f->add_instr(back);
    bind(self, f, 0);
    fMachine->setMaxInstructionCount(1000);
    InterpError::Type type{};
    EXPECT_EQ(errorKey([&] { eval(call(f, i32, {})); }, &type), "TimeOut");
    EXPECT_EQ(type, InterpError::TimeOut);
    EXPECT_EQ(fMachine->instructionCount(), 1000u);
    EXPECT_EQ(fMachine->stackMemory(), 0u);
}

TEST_F(InterpRun, MemoryLimitIsTestedAfterEachStatement) {
    // The third argument is the memory limit, here 1 MiB. The new machine replaces the fixture's,
    // which then lives on in m until the test ends.
    auto m = std::make_unique<Machine>(fCtx, 0, 1 << 20, fPool, nullptr, nullptr);
    fMachine.swap(m);
    DoubleType* d = doubleT();
    // 512 * 512 elements of 8 bytes are 2 MiB, twice the limit, so a single statement is enough to
    // exceed it.
    MatrixType* big = matrixT(d, {512, 512}); // 2 MiB
    Function* f = function("big", {}, d);
    Instr expand;
    fB.make_matrix_static_expand(expand, big, nullptr, num(d, 1));
    f->add_instr(expand);
    f->add_instr(ret());
    InterpError::Type type{};
    EXPECT_EQ(errorKey([&] { eval(call(f, d, {})); }, &type), "MemoryLimitExceeded");
    EXPECT_EQ(type, InterpError::OutOfMemory);
}

TEST_F(InterpRun, SwitchTakesTheFirstEqualCaseOrTheDefault) {
    IntType* i32 = intT(32);
    Function* f = function("sw", {i32}, i32);
    Instr one = label(), two = label(), other = label();
    Instr sw;
    // The number of cases is fixed when the switch is made; the cases and the default are then
    // filled in by position.
    fB.make_switch(sw, deref(f->input(0)), 2, nullptr);
    fB.set_switch_case(sw, 0, num(i32, 1), one);
    fB.set_switch_case(sw, 1, num(i32, 2), two);
    fB.set_switch_default(sw, other);
    f->add_instr(sw);
    f->add_instr(assign(f->output(0), num(i32, 10)));
    f->add_instr(ret());
    f->add_instr(assign(f->output(0), num(i32, 20)));
    f->add_instr(ret());
    f->add_instr(assign(f->output(0), num(i32, -1)));
    f->add_instr(ret());
    // Each arm is a store and a return, two instructions, and the switch is instruction 0, so the
    // arms begin at 1, 3 and 5.
    bind(one, f, 1);
    bind(two, f, 3);
    bind(other, f, 5);
    EXPECT_EQ(value(call(f, i32, {num(i32, 1)})), 10);
    EXPECT_EQ(value(call(f, i32, {num(i32, 2)})), 20);
    // 7 equals neither case, so the default arm stores -1.
    EXPECT_EQ(value(call(f, i32, {num(i32, 7)})), -1);
}

TEST_F(InterpRun, CallStatementsWriteOutputsInPlace) {
    IntType* i32 = intT(32);
    auto* f = make<Function>(fPool, CG::FcnBuilder(cg_ctx_root_scope(fCtx), "two").create(), 1, 2, 0);
    f->input(0)->setType(make<PointerType>(i32));
    f->output(0)->setType(make<PointerType>(i32));
    f->output(1)->setType(make<PointerType>(i32));
    f->add_instr(assign(f->output(0), bin(I_ADD, i32, deref(f->input(0)), num(i32, 1))));
    f->add_instr(assign(f->output(1), bin(I_MUL, i32, deref(f->input(0)), num(i32, 2))));
    f->add_instr(ret());
    std::int32_t storage[2] = {0, 0};
    // In a call statement the outputs are given as addresses. The pointers start without a target,
    // and alloc_target gives them storage to write to before the call.
    auto* p0 = make<PointerConst>(make<PointerType>(i32), nullptr);
    auto* p1 = make<PointerConst>(make<PointerType>(i32), nullptr);
    p0->alloc_target(fPool);
    p1->alloc_target(fPool);
    // The order is callee, inputs, then one address per output, with all four entries counted in
    // make_call_no_output.
    Instr* block = fB.block(4);
    fB.make_fcn(block[0], f, nullptr);
    block[1] = num(i32, 20);
    block[2] = k(p0);
    block[3] = k(p1);
    Instr stmt;
    fB.make_call_no_output(stmt, nullptr, 4, block);
    // Runs the call directly as a statement. It yields no value, so the results are read back
    // through p0 and p1: 20 + 1 = 21 and 20 * 2 = 40.
    fMachine->exec_call(stmt);
    EXPECT_EQ(static_cast<AtomicConst*>(p0->deref(fPool))->to_double(), 21);
    EXPECT_EQ(static_cast<AtomicConst*>(p1->deref(fPool))->to_double(), 40);
    (void)storage;
}

// ---------------------------------------------------------------- matrices

class InterpRunMatrix : public InterpRun {
  protected:
    // The values are taken in storage order, column by column: {3, 4, 5, 6} as a 2 by 2 matrix has
    // the first column 3, 4 and the second 5, 6.
    MatrixConst* matrix(MatrixType* aType, std::initializer_list<double> aValues) {
        auto* m = make<MatrixConst>(fPool, aType);
        std::uint64_t i = 0;
        for (double v : aValues)
            m->set_element(i++, make<AtomicConst>(fPool, aType->baseType(), v));
        return m;
    }
    std::vector<double> elements(Const* aValue) {
        auto* m = static_cast<MatrixConst*>(aValue);
        // One scalar object serves as the receiver for every element; it must have the matrix's
        // element type.
        AtomicConst e(fPool, m->elementType());
        std::vector<double> out;
        for (std::uint64_t i = 0; i < m->numel(); ++i) {
            m->get_element(&e, i);
            out.push_back(e.to_double());
        }
        return out;
    }
};

TEST_F(InterpRunMatrix, ConcatenationTransposeAndProduct) {
    DoubleType* d = doubleT();
    // Column-major: [1 3 5; 2 4 6]
    MatrixConst* a = matrix(matrixT(d, {2, 1}), {1, 2});
    MatrixConst* b = matrix(matrixT(d, {2, 2}), {3, 4, 5, 6});
    // Columns are stored one after the other, so placing b to the right of a simply puts its
    // elements behind those of a.
    Instr h = many(&InstrBuilder::make_matrix_hcat, matrixT(d, {2, 3}), {k(a), k(b)});
    EXPECT_EQ(elements(eval(h)), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    Instr v = many(&InstrBuilder::make_matrix_vcat, matrixT(d, {3, 1}), {num(d, 7), num(d, 8), num(d, 9)});
    EXPECT_EQ(elements(eval(v)), (std::vector<double>{7, 8, 9}));
    // Stacking has to interleave the operands: each result column takes two elements from b and
    // one from the row below, giving 3, 4, 7 and then 5, 6, 8.
    Instr v2 = many(&InstrBuilder::make_matrix_vcat, matrixT(d, {3, 2}),
                    {k(b), k(matrix(matrixT(d, {1, 2}), {7, 8}))});
    EXPECT_EQ(elements(eval(v2)), (std::vector<double>{3, 4, 7, 5, 6, 8}));

    Instr t = un(I_MATRIX_TRANSPOSE, matrixT(d, {2, 2}), k(b));
    EXPECT_EQ(elements(eval(t)), (std::vector<double>{3, 5, 4, 6}));
    // Turning a row into a column changes the dimensions but not the order in storage.
    Instr tv = un(I_MATRIX_TRANSPOSE, matrixT(d, {2, 1}), k(matrix(matrixT(d, {1, 2}), {7, 8})));
    EXPECT_EQ(elements(eval(tv)), (std::vector<double>{7, 8}));

    // [3 5; 4 6] * [1; 2] = [13; 16]
    Instr p = bin(I_MATRIX_MUL, matrixT(d, {2, 1}), k(b), k(a));
    // The first entry is 3 * 1 + 5 * 2 = 13, the second 4 * 1 + 6 * 2 = 16.
    EXPECT_EQ(elements(eval(p)), (std::vector<double>{13, 16}));
    // A too-short concatenation target is an error, not a write past the result.
    Instr bad = many(&InstrBuilder::make_matrix_hcat, matrixT(d, {2, 2}), {k(a), k(b)});
    EXPECT_EQ(errorKey([&] { eval(bad); }), "XCATFailed");
}

TEST_F(InterpRunMatrix, ProductAccumulatesWithTheInstructionsOverflowMode) {
    IntType* i8 = intT(8);
    // The product is 100 * 1 + 100 * 1 = 200, where each partial product still fits int8 and only
    // the sum overflows: 127 with saturation, -56 with wrapping.
    MatrixConst* a = matrix(matrixT(i8, {1, 2}), {100, 100});
    MatrixConst* b = matrix(matrixT(i8, {2, 1}), {1, 1});
    EXPECT_EQ(elements(eval(bin(I_MATRIX_MUL, matrixT(i8, {1, 1}), k(a), k(b), kSat))),
              (std::vector<double>{127}));
    EXPECT_EQ(elements(eval(bin(I_MATRIX_MUL, matrixT(i8, {1, 1}), k(a), k(b), kWrap))),
              (std::vector<double>{-56}));
}

TEST_F(InterpRunMatrix, ElementAccessSequencesExpansionAndReductions) {
    DoubleType* d = doubleT();
    IntType* i32 = intT(32);
    MatrixConst* b = matrix(matrixT(d, {2, 2}), {3, 4, 5, 6});
    // Subscripts start at 0, so (1, 1) is the last element, 6; the linear index 2 in the next
    // check is the third stored element, 5.
    EXPECT_EQ(value(many(&InstrBuilder::make_matrix_val, d, {k(b), num(i32, 1), num(i32, 1)})), 6);
    EXPECT_EQ(value(bin(I_MATRIX_VAL1, d, k(b), num(i32, 2))), 5);
    // Four elements allow the indices 0 to 3, so 4 is the first one past the end. A negative index
    // has an error key of its own.
    EXPECT_EQ(errorKey([&] { eval(bin(I_MATRIX_VAL1, d, k(b), num(i32, 4))); }), "BoundsCheck");
    EXPECT_EQ(errorKey([&] { eval(bin(I_MATRIX_VAL1, d, k(b), num(i32, -1))); }), "NegativeIndex");
    // Selection by an index vector: b([3 0]) = [5 3]
    MatrixConst* idx = matrix(matrixT(d, {1, 2}), {2, 0});
    // Positions 2 and 0 in storage order hold 5 and 3. The index vector has double elements, and
    // the result takes its shape from the instruction's type.
    EXPECT_EQ(elements(eval(bin(I_MATRIX_VAL1, matrixT(d, {1, 2}), k(b), k(idx)))),
              (std::vector<double>{5, 3}));

    Instr seq;
    // The operands are start, step and end: 1, 1.5, 2 and 2.5. The end is included, and the result
    // type has to provide the four places.
    fB.make_matrix_vector(seq, matrixT(d, {1, 4}), nullptr, num(d, 1), num(d, 0.5), num(d, 2.5));
    EXPECT_EQ(elements(eval(seq)), (std::vector<double>{1, 1.5, 2, 2.5}));
    Instr ex;
    fB.make_matrix_static_expand(ex, matrixT(i32, {3}), nullptr, num(i32, 4));
    EXPECT_EQ(elements(eval(ex)), (std::vector<double>{4, 4, 4}));
    // Element-wise operators walk every element.
    MatrixType* m2 = matrixT(i32, {2});
    Instr sum = bin(I_ADD, m2, k(matrix(m2, {1, 2})), k(matrix(m2, {10, 20})));
    EXPECT_EQ(elements(eval(sum)), (std::vector<double>{11, 22}));

    BoolType* bt = boolT();
    MatrixConst* flags = matrix(matrixT(bt, {3}), {0, 1, 1});
    EXPECT_EQ(value(un(I_MATRIX_ALL, bt, k(flags))), 0);
    EXPECT_EQ(value(un(I_MATRIX_ANY, bt, k(flags))), 1);
    // Reductions take boolean elements only, so a matrix of doubles is refused instead of being
    // tested against zero.
    EXPECT_EQ(errorKey([&] { eval(un(I_MATRIX_ALL, bt, k(b))); }), "UnsupportedType");

    // Element address and a store through it.
    auto* cell = make<PointerConst>(make<PointerType>(b->type()), b->data());
    auto* pd = make<PointerType>(d);
    // Yields the address of element 3, which is then used as the destination of an assignment: the
    // last element changes from 6 to 42 and the others stay.
    Instr ref = bin(I_MATRIX_REF1, pd, k(cell), num(i32, 3));
    Instr store;
    fB.make_binary(store, I_ASSIGN, d, nullptr, ref, num(d, 42));
    eval(store);
    EXPECT_EQ(elements(b), (std::vector<double>{3, 4, 5, 42}));
}

// ---------------------------------------------------------------- structs, pointers, conditionals

TEST_F(InterpRun, StructFieldsPointersAndConditionalValues) {
    DoubleType* d = doubleT();
    IntType* i32 = intT(32);
    StructType* st = structT({{"a", i32}, {"b", d}});
    auto* s = make<StructConst>(fPool, st);
    s->set_field(0, make<AtomicConst>(fPool, i32, 7.0));
    s->set_field(1, make<AtomicConst>(fPool, d, 2.5));
    Instr mv;
    // The field is chosen by its byte offset in the struct, not by its index, so the offset must
    // come from the same struct type.
    fB.make_member_val(mv, d, nullptr, k(s), st->fieldOffset(1));
    EXPECT_EQ(value(mv), 2.5);
    Instr missing;
    // An offset with all bits set stands for a field that does not exist and must raise an error
    // before any memory is read.
    fB.make_member_val(missing, d, nullptr, k(s), static_cast<std::uint64_t>(-1));
    EXPECT_EQ(errorKey([&] { eval(missing); }), "FieldNotFound");

    auto* sp = make<PointerConst>(make<PointerType>(st), s->data());
    Instr mr;
    fB.make_member_ref(mr, make<PointerType>(i32), nullptr, k(sp), st->fieldOffset(0));
    // Field 0 starts at the struct's own address, so the two pointers are equal.
    EXPECT_EQ(static_cast<PointerConst*>(eval(mr))->addr(), s->data());
    Instr store;
    // The destination is an address computed by an instruction, not a constant cell, and the store
    // has to show up in s itself.
    fB.make_binary(store, I_ASSIGN, i32, nullptr, mr, num(i32, -3));
    EXPECT_EQ(value(store), -3); // the assignment yields the value
    AtomicConst a(fPool, i32);
    s->get_field(&a, 0);
    EXPECT_EQ(a.to_double(), -3);

    // A struct value from (name, value) pairs; names may be char rows.
    CharType* ch = make<CharType>();
    MatrixType* row = matrixT(ch, {1, 1});
    // The field name is a one-character matrix holding 'b'. Only that field is named, and the
    // value must end up in field 1, where the type places b.
    auto* name = make<MatrixConst>(fPool, row);
    name->set_element(0, make<AtomicConst>(fPool, ch, static_cast<double>('b')));
    Instr sv = many(&InstrBuilder::make_structval, st, {k(name), num(d, 9)});
    auto* built = static_cast<StructConst*>(eval(sv));
    AtomicConst bv(fPool, d);
    built->get_field(&bv, 1);
    EXPECT_EQ(bv.to_double(), 9);
    // A name without a value makes the operand count odd, which is refused before any name is
    // looked at.
    Instr odd = many(&InstrBuilder::make_structval, st, {k(name)});
    EXPECT_EQ(errorKey([&] { eval(odd); }), "StructValueWrongNumberOfInputs");
    Instr notText = many(&InstrBuilder::make_structval, st, {num(d, 1), num(d, 9)});
    EXPECT_EQ(errorKey([&] { eval(notText); }), "FieldMustBeString");

    // Only the chosen branch of a conditional value runs.
    Instr failing = bin(I_DIV, i32, num(i32, 1), num(i32, 0));
    Instr cond;
    fB.make_ternary(cond, I_LOG_COND, i32, nullptr, num(boolT(), 1), num(i32, 5), failing);
    EXPECT_EQ(value(cond), 5);
    Instr badCond;
    // The condition is a double here; only a boolean is accepted, even though 1 would count as
    // true elsewhere.
    fB.make_ternary(badCond, I_LOG_COND, i32, nullptr, num(d, 1), num(i32, 5), failing);
    EXPECT_EQ(errorKey([&] { eval(badCond); }), "UnsupportedType");

    // Whole-value clear through a pointer.
    auto* md = make<MatrixConst>(fPool, matrixT(d, {3, 3}));
    // Nine doubles take 72 bytes. Filling them with 0xff first makes any byte that the clear
    // misses visible.
    std::memset(md->data(), 0xff, 72);
    Instr va;
    fB.make_vassign(va, d, nullptr, k(make<PointerConst>(make<PointerType>(md->type()), md->data())));
    eval(va);
    for (int i = 0; i < 72; ++i)
        ASSERT_EQ(static_cast<unsigned char*>(md->data())[i], 0);
    Instr vbad;
    // The destination is a plain number, not a pointer, so there is nothing to clear.
    fB.make_vassign(vbad, d, nullptr, num(d, 1));
    EXPECT_EQ(errorKey([&] { eval(vbad); }), "InvalidVAssign");
}

TEST_F(InterpRun, CellVerticalConcatenationIsAnError) {
    Instr* block = fB.block(1);
    block[0] = num(doubleT(), 1);
    Instr v;
    // The instruction can be built without complaint, but evaluating it is refused even with a
    // single operand.
    fB.make_cell_vcat(v, doubleT(), nullptr, 1, block);
    InterpError::Type type{};
    EXPECT_EQ(errorKey([&] { eval(v); }, &type), "NotImplemented");
    EXPECT_EQ(type, InterpError::NotImplemented);
}

TEST_F(InterpRun, VariantsWithoutAnEvaluator) {
    IntType* i32 = intT(32);
    Instr c = num(i32, 1);
    // Evaluating a constant returns the very object stored in the instruction's first word, with
    // no copy made.
    EXPECT_EQ(eval(c), static_cast<Const*>(c.word0()));
    // A return is a statement for the run loop, so evaluating it as an expression is an error.
    Instr ret0 = ret();
    EXPECT_EQ(errorKey([&] { eval(ret0); }), "InvalidInstruction");
    Instr cond;
    // A conditional value may only choose between scalars; a matrix result type is refused even
    // though the operands are scalars here.
    fB.make_ternary(cond, I_LOG_COND, matrixT(i32, {2}), nullptr, num(boolT(), 1), num(i32, 5), num(i32, 5));
    EXPECT_EQ(errorKey([&] { eval(cond); }), "MatrixComplexNotSupported");
}

} // namespace

namespace {

TEST_F(InterpRun, HostArraysAreReadWithinTheirBounds) {
    // A 0 by 0 array has no first element, so reading it as a scalar must fail instead of touching
    // its data.
    qyArray_tag* empty = qyCreateDoubleMatrix(0, 0, qyREAL);
    auto* v = make<QyArrayConst>(make<QyArrayType>(), empty);
    InterpError::Type type{};
    EXPECT_EQ(errorKey([&] { eval(cast(doubleT(), k(v))); }, &type), "FailedToConvertQyArray");
    EXPECT_EQ(type, InterpError::Unsupported);
    qyArray_tag* two = qyCreateDoubleMatrix(1, 2, qyREAL);
    auto* w = make<QyArrayConst>(make<QyArrayType>(), two);
    // The array has two elements and the target needs three, so converting it would read past the
    // end.
    EXPECT_EQ(errorKey([&] { eval(cast(matrixT(doubleT(), {3}), k(w))); }), "FailedToConvertQyArray");
    // Having more elements than needed is allowed: the scalar cast on the same array raises
    // nothing, which errorKey reports as "<no error>".
    EXPECT_EQ(errorKey([&] { eval(cast(doubleT(), k(w))); }), "<no error>");
    // The test created both arrays and gave them to no pool, so it has to destroy them.
    qyDestroyArray(empty);
    qyDestroyArray(two);
}

} // namespace

// ---------------------------------------------------------------- decoded scalar statements

namespace {

// A function body runs its scalar statements in decoded form; a top-level evaluation of the same
// operator runs the general evaluator. Both must give the same value and the same events,
// including where the decoded form has to hand the statement back (overflow, NaN).
TEST_F(InterpRun, DecodedStatementsAgreeWithTheGeneralEvaluator) {
    IntType* i8 = intT(8);
    IntType* u8 = intT(8, false);
    IntType* i16 = intT(16);
    IntType* i32 = intT(32);
    IntType* u32 = intT(32, false);
    IntType* i64 = intT(64);
    IntType* u64 = intT(64, false);
    DoubleType* d = doubleT();
    BoolType* b = boolT();
    const double nan = std::nan("");
    // Twice this value is 2 to the power 63, just one past the largest int64, which makes the
    // smallest possible overflow for the 64-bit rows.
    const double p62 = 4611686018427387904.0; // 2^62
    // Operand types are listed apart from the result type because some rows mix them, such as
    // int16 with uint8 into int32. The integer rows sit close to the limits: 46341 squared is
    // 2147488281, so its negative falls just below the int32 range.
    struct Case {
        unsigned op;
        Type* result;
        Type* ta;
        double a;
        Type* tb;
        double b;
        FXP::MathMode mode;
    } cases[] = {
        {I_ADD, i8, i8, 100, i8, 100, kWrap},
        {I_ADD, i8, i8, 100, i8, 100, kSat},
        {I_ADD, i8, i8, 20, i8, 7, kSat},
        {I_ADD, i32, i32, 2147483647, i32, 1, kWrap},
        {I_ADD, i64, i64, p62, i64, p62, kWrap},
        {I_ADD, i64, i64, p62, i64, p62, kSat},
        {I_MINUS, u32, u32, 1, u32, 2, kWrap},
        {I_MINUS, u32, u32, 1, u32, 2, kSat},
        {I_MINUS, i16, i16, -30000, i16, 5000, kWrap},
        {I_MUL, i64, i64, 1099511627776.0, i64, 1099511627776.0, kWrap},
        {I_MUL, i32, i32, -46341, i32, 46341, kSat},
        {I_MUL, i32, i32, -300, i32, 7, kSat},
        {I_ADD, u64, u64, 5, u64, 6, kSat},
        {I_ADD, i32, i16, -5, u8, 200, kSat},
        {I_BIT_AND, u8, i8, -1, u8, 255, kSat},
        {I_BIT_OR, i8, i8, -128, i8, 1, kSat},
        {I_BIT_XOR, i32, i32, -1, i32, 5, kSat},
        {I_BIT_OR, u8, i8, -1, u8, 0, kSat},
        {I_LT, b, i32, -1, u32, 4294967295.0, kSat},
        {I_EQ, b, i64, p62, i64, p62, kSat},
        {I_GE, b, u8, 0, i8, -1, kSat},
        {I_EQ, b, d, nan, d, nan, kSat},
        {I_NE, b, d, nan, d, 1, kSat},
        {I_LT, b, d, nan, d, 1, kSat},
        {I_LE, b, d, -0.0, d, 0.0, kSat},
        {I_ADD, d, d, 0.1, d, 0.2, kSat},
        {I_MINUS, d, d, 1e308, d, -1e308, kSat},
        {I_MUL, d, d, nan, d, 3, kSat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << opcodeMnemonic(c.op) << " " << c.a << ", " << c.b);
        // The operands are read from input cells and the result is stored in the output cell,
        // which is the statement shape that can run decoded.
        Function* f = function("op", {c.ta, c.tb}, c.result);
        f->add_instr(
            assign(f->output(0), bin(c.op, c.result, deref(f->input(0)), deref(f->input(1)), c.mode)));
        f->add_instr(ret());
        fMachine->clearOverflowLogs();
        // Evaluates the operator at top level on constants to get the reference value. The log is
        // emptied before each of the two runs, so their events can be compared without mixing.
        const double general = value(bin(c.op, c.result, num(c.ta, c.a), num(c.tb, c.b), c.mode));
        const bool generalEvents = fMachine->mathControl().logs().any();
        fMachine->clearOverflowLogs();
        const double decoded = value(call(f, c.result, {num(c.ta, c.a), num(c.tb, c.b)}));
        // NaN is not equal to itself, so an ordinary comparison would fail even when both runs
        // agree.
        if (std::isnan(general))
            EXPECT_TRUE(std::isnan(decoded));
        else
            EXPECT_EQ(decoded, general);
        EXPECT_EQ(fMachine->mathControl().logs().any(), generalEvents);
    }
    // Covers widening to double and integer casts in and out of range. Doubles near 2 to the power
    // 62 lie 1024 apart, so p62 + 1024 is the next one and still exact.
    struct Conversion {
        Type* result;
        IntType* source;
        double a;
        FXP::MathMode mode;
    } casts[] = {
        {d, i32, -2147483648.0, kSat},
        {d, u32, 4294967295.0, kSat},
        {d, i64, p62 + 1024, kSat},
        {i8, i32, 300, kWrap},
        {i8, i32, 300, kSat},
        {u8, i8, -1, kWrap},
        {u8, i8, -1, kSat},
        {i16, u8, 255, kSat},
        {u32, i64, 4294967295.0, kSat},
    };
    for (const Conversion& c : casts) {
        SCOPED_TRACE(::testing::Message() << "cast " << c.a);
        Function* f = function("conv", {c.source}, c.result);
        f->add_instr(assign(f->output(0), cast(c.result, deref(f->input(0)), c.mode)));
        f->add_instr(ret());
        fMachine->clearOverflowLogs();
        const double general = value(cast(c.result, num(c.source, c.a), c.mode));
        const bool generalEvents = fMachine->mathControl().logs().any();
        fMachine->clearOverflowLogs();
        EXPECT_EQ(value(call(f, c.result, {num(c.source, c.a)})), general);
        EXPECT_EQ(fMachine->mathControl().logs().any(), generalEvents);
    }
    // Negating int8 -128 would give 128, one above the range, and negating uint8 3 would give a
    // value below zero; int8 127 becomes -127 and needs no correction.
    struct Negation {
        IntType* type;
        double a;
        FXP::MathMode mode;
    } negations[] = {{i8, -128, kWrap}, {i8, -128, kSat}, {i8, 127, kSat}, {u8, 3, kSat}, {i64, -p62, kSat}};
    for (const Negation& c : negations) {
        SCOPED_TRACE(::testing::Message() << "uminus " << c.a);
        Function* f = function("neg", {c.type}, c.type);
        f->add_instr(assign(f->output(0), un(I_UMINUS, c.type, deref(f->input(0)), c.mode)));
        f->add_instr(ret());
        fMachine->clearOverflowLogs();
        const double general = value(un(I_UMINUS, c.type, num(c.type, c.a), c.mode));
        const bool generalEvents = fMachine->mathControl().logs().any();
        fMachine->clearOverflowLogs();
        EXPECT_EQ(value(call(f, c.type, {num(c.type, c.a)})), general);
        EXPECT_EQ(fMachine->mathControl().logs().any(), generalEvents);
    }
}

// An int8 accumulator that wraps part-way through a loop: the iterations before the wrap run
// decoded, the wrapping one goes through the general evaluator, and the loop goes on.
TEST_F(InterpRun, DecodedLoopHandsOverflowingStepsToTheEvaluator) {
    IntType* i8 = intT(8);
    IntType* i32 = intT(32);
    // The same loop is built once per mode, as the mode is part of the addition that can overflow.
    for (FXP::MathMode mode : {kWrap, kSat}) {
        Function* f = function("acc", {}, i8, 1);
        PointerConst* s = f->output(0);
        PointerConst* i = f->new_local("i");
        i->setType(make<PointerType>(i32));
        Instr head = label(), body = label(), done = label();
        f->add_instr(assign(s, num(i8, 0)));
        f->add_instr(assign(i, num(i32, 0)));
        Instr test;
        fB.make_if(test, bin(I_LT, boolT(), deref(i), num(i32, 5)), done, body, nullptr);
        f->add_instr(test); // 2
        f->add_instr(assign(i, bin(I_ADD, i32, deref(i), num(i32, 1))));
        // Only this addition uses the mode under test. The counter above stays between 0 and 5 and
        // cannot overflow.
        f->add_instr(assign(s, bin(I_ADD, i8, deref(s), num(i8, 50), mode)));
        Instr back;
        fB.make_goto(back, head, nullptr);
        f->add_instr(back);
        f->add_instr(ret()); // 6
        bind(head, f, 2);
        bind(body, f, 3);
        bind(done, f, 6);
        fMachine->clearOverflowLogs();
        // 50, 100, then 150 wraps to -106 (or saturates to 127), -56, -6
        EXPECT_EQ(value(call(f, i8, {})), mode == kWrap ? -6 : 127);
        EXPECT_TRUE(fMachine->mathControl().logs().any());
    }
}

// A jump on a comparison takes the branch the general evaluator's value of the comparison names, with
// the same events; a NaN operand hands the jump back to the general evaluator.
TEST_F(InterpRun, DecodedJumpsOnComparisonsAgreeWithTheGeneralEvaluator) {
    IntType* i32 = intT(32);
    IntType* u32 = intT(32, false);
    DoubleType* d = doubleT();
    const double nan = std::nan("");
    // Includes values that differ when read as signed or unsigned, the two zeros that compare
    // equal, and NaN on either side, for which only the not-equal comparison is true.
    struct Case {
        unsigned op;
        Type* t;
        double a;
        double b;
    } cases[] = {
        {I_LT, i32, -1, 0},   {I_GE, i32, -1, 0},         {I_EQ, u32, 4294967295.0, 4294967295.0},
        {I_LE, u32, 7, 3},    {I_NE, i32, 5, 5},          {I_GT, u32, 0, 4294967295.0},
        {I_LT, d, nan, 1},    {I_EQ, d, nan, nan},        {I_NE, d, 1, nan},
        {I_LE, d, -0.0, 0.0}, {I_GT, d, 2.5, -1e308},     {I_GE, d, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << opcodeMnemonic(c.op) << " " << c.a << ", " << c.b);
        // out = cmp(a, b) ? 1 : 2, with a from a cell and b a constant, then both from cells
        for (bool constB : {true, false}) {
            // The right operand is a constant in the first round and a cell in the second, so both
            // operand forms of the comparison are run for every row.
            Function* f = function("jump", {c.t, c.t}, i32);
            Instr yes = label(), no = label();
            Instr test;
            fB.make_if(test, bin(c.op, boolT(), deref(f->input(0)), constB ? num(c.t, c.b) : deref(f->input(1))),
                       no, yes, nullptr);
            f->add_instr(test);
            f->add_instr(assign(f->output(0), num(i32, 1))); // 1
            f->add_instr(ret());
            f->add_instr(assign(f->output(0), num(i32, 2))); // 3
            f->add_instr(ret());
            bind(yes, f, 1);
            bind(no, f, 3);
            fMachine->clearOverflowLogs();
            const double general = value(bin(c.op, boolT(), num(c.t, c.a), num(c.t, c.b)));
            const bool generalEvents = fMachine->mathControl().logs().any();
            fMachine->clearOverflowLogs();
            // The branch taken is seen through the stored number: 1 if the comparison holds, 2 if
            // not. The reference is the comparison's own value at top level.
            EXPECT_EQ(value(call(f, i32, {num(c.t, c.a), num(c.t, c.b)})), general != 0 ? 1 : 2);
            EXPECT_EQ(fMachine->mathControl().logs().any(), generalEvents);
        }
    }
}

// Runs of decoded statements count every statement as the general loop does: the instruction limit
// stops the statement that reaches it, wherever it falls in a run, and the interruption is polled
// once every 256 statements from the first.
bool gLoopInterrupt = false;
// The counter is a global because the machine takes the poll as a plain function pointer, which
// cannot carry state of its own.
int gLoopPolls = 0;
// Asks for the interruption on its third call, or at once if the flag is set, and counts every
// call so that the test can check how often it was asked.
bool loopPoll() {
    return ++gLoopPolls == 3 || gLoopInterrupt;
}

TEST_F(InterpRun, DecodedRunsCountEveryStatementAgainstLimitAndInterruption) {
    IntType* i32 = intT(32);
    // An endless loop without a return. After two initial stores each round has three arithmetic
    // stores and a jump; the masks 1023 and 255 keep i and j small, so no step overflows.
    auto spin = [&] {
        Function* f = function("spin", {}, i32, 2);
        PointerConst* i = f->new_local("i");
        i->setType(make<PointerType>(i32));
        PointerConst* j = f->new_local("j");
        j->setType(make<PointerType>(i32));
        Instr head = label();
        f->add_instr(assign(i, num(i32, 0)));
        f->add_instr(assign(j, num(i32, 0)));
        f->add_instr(assign(i, bin(I_BIT_AND, i32, bin(I_ADD, i32, deref(i), num(i32, 1)), num(i32, 1023))));
        f->add_instr(assign(j, bin(I_BIT_XOR, i32, deref(j), deref(i))));
        f->add_instr(assign(j, bin(I_BIT_AND, i32, deref(j), num(i32, 255))));
        Instr back;
        fB.make_goto(back, head, nullptr);
        f->add_instr(back);
        bind(head, f, 2);
        return f;
    };
    // Limits 1 to 6 stop at each of the first six statements, both initial stores and one whole
    // round. 255 to 257 lie around the polling interval, and the larger ones fall somewhere inside
    // a later round.
    for (std::uint32_t limit : {1u, 2u, 3u, 4u, 5u, 6u, 255u, 256u, 257u, 1000u, 4099u}) {
        SCOPED_TRACE(limit);
        Function* f = spin();
        // The count carries over between evaluations, so without this the second limit would
        // already be partly used up.
        fMachine->resetInstructionCount();
        fMachine->setMaxInstructionCount(limit);
        EXPECT_EQ(errorKey([&] { eval(call(f, i32, {})); }), "TimeOut");
        EXPECT_EQ(fMachine->instructionCount(), limit);
    }
    // Zero switches the limit off, so only the interruption can end the next run.
    fMachine->setMaxInstructionCount(0);
    fMachine->resetInstructionCount();
    gLoopPolls = 0;
    fMachine->setCtrlCCheck(&loopPoll);
    Function* f = spin();
    EXPECT_EQ(errorKey([&] { eval(call(f, i32, {})); }), "CtrlC");
    EXPECT_EQ(gLoopPolls, 3);
    // Polls come before the 1st, the 257th and the 513th statement, so at the third poll 512
    // statements have been counted.
    EXPECT_EQ(fMachine->instructionCount(), 512u);
    fMachine->setCtrlCCheck(nullptr);
}

// A decoded statement allocates nothing, but the one before it may have: the memory limit is still
// tested after the decoded statement when a switch (which is not tested itself) allocated.
TEST_F(InterpRun, MemoryLimitFiresAfterAnAllocatingSwitchFollowedByDecodedStatements) {
    auto m = std::make_unique<Machine>(fCtx, 0, 1 << 20, fPool, nullptr, nullptr);
    fMachine.swap(m);
    IntType* i32 = intT(32);
    MatrixType* big = matrixT(doubleT(), {512, 512}); // 2 MiB
    Function* f = function("sw", {}, i32);
    Instr expand;
    // The 2 MiB matrix is not a statement of its own but part of the switch operand: element 0 is
    // taken from it to get the selecting value.
    fB.make_matrix_static_expand(expand, big, nullptr, num(doubleT(), 1));
    Instr element;
    fB.make_matrix_val1(element, doubleT(), nullptr, expand, num(i32, 0));
    Instr next = label();
    Instr sw;
    // With zero cases the switch always goes to the default, the store at position 1, which needs
    // no memory itself.
    fB.make_switch(sw, element, 0, nullptr);
    fB.set_switch_default(sw, next);
    f->add_instr(sw);
    f->add_instr(assign(f->output(0), num(i32, 1))); // 1
    f->add_instr(ret());
    bind(next, f, 1);
    InterpError::Type type{};
    EXPECT_EQ(errorKey([&] { eval(call(f, i32, {})); }, &type), "MemoryLimitExceeded");
    EXPECT_EQ(type, InterpError::OutOfMemory);
}

// Statements the decoded form cannot finish keep the evaluator's errors: a cell without storage.
TEST_F(InterpRun, DecodedStatementsOnCellsWithoutStorageReportTheEvaluatorsError) {
    IntType* i32 = intT(32);
    // A cell with a type but a null address. One function reads it and the other writes it, and
    // both must end in the same error key.
    auto* loose = make<PointerConst>(make<PointerType>(i32), nullptr);
    Function* f = function("loose", {}, i32);
    f->add_instr(assign(f->output(0), bin(I_ADD, i32, deref(loose), num(i32, 1))));
    f->add_instr(ret());
    EXPECT_EQ(errorKey([&] { eval(call(f, i32, {})); }), "UnexpectedNull");
    Function* g = function("store", {}, i32);
    g->add_instr(assign(loose, num(i32, 1)));
    g->add_instr(ret());
    EXPECT_EQ(errorKey([&] { eval(call(g, i32, {})); }), "UnexpectedNull");
}

} // namespace

// ---------------------------------------------------------------- complex products, enum rule

namespace {

// The four partial products are formed in the first operand's element type, their difference and
// sum in the result's, so a narrow operand type saturates or wraps before the widening.
TEST_F(InterpRun, ComplexProductsFormPartialProductsInTheFirstOperandsType) {
    IntType* i8 = intT(8);
    IntType* i16 = intT(16);
    auto* c8 = make<ComplexType>(i8);
    auto* c16 = make<ComplexType>(i16);
    auto* cd = make<ComplexType>(doubleT());
    auto z = [&](ComplexType* t, double re, double im) { return k(make<ComplexConst>(fPool, t, re, im)); };
    // The rows check the two stages apart. For int8 operands, 12 * 12 = 144 saturates to 127 or
    // wraps to -112, so the int16 imaginary part is 254 or -224. For int16 operands, 10000 + 10000
    // = 20000 fits the operands' type and saturates only in the int8 result.
    struct Case {
        const char* what;
        Instr a, b;
        ComplexType* result;
        FXP::MathMode mode;
        double re, im;
        bool events;
    } cases[] = {
        {"(1+2i)(3+4i)", z(cd, 1, 2), z(cd, 3, 4), cd, kSat, -5, 10, false},
        {"(0+1i)(0+1i)", z(cd, 0, 1), z(cd, 0, 1), cd, kSat, -1, 0, false},
        {"(2-3i)(-1+0i)", z(cd, 2, -3), z(cd, -1, 0), cd, kSat, -2, 3, false},
        {"in range", z(c8, 10, 10), z(c8, 10, 10), c16, kSat, 0, 200, false},
        {"products saturate", z(c8, 12, 12), z(c8, 12, 12), c16, kSat, 0, 254, true},
        {"products wrap", z(c8, 12, 12), z(c8, 12, 12), c16, kWrap, 0, -224, true},
        {"sum saturates", z(c16, 100, 100), z(c16, 100, 100), c8, kSat, 0, 127, true},
        {"complex times real", z(cd, 1, -2), num(doubleT(), 3), cd, kSat, 3, -6, false},
        {"real times complex", num(doubleT(), -2), z(cd, 1.5, 4), cd, kSat, -3, -8, false},
        {"real scalar in the result type", z(c16, 100, -100), num(i16, 2), c8, kSat, 127, -128, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied for every row, since events says whether this very product had to saturate or
        // wrap.
        fMachine->clearOverflowLogs();
        auto* r = static_cast<ComplexConst*>(eval(bin(I_MUL, c.result, c.a, c.b, c.mode)));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->type(), c.result);
        EXPECT_EQ(r->real_double(), c.re);
        EXPECT_EQ(r->imag_double(), c.im);
        EXPECT_EQ(fMachine->mathControl().logs().any(), c.events);
    }
    // Element-wise over matrices of complex values.
    auto* m = matrixT(cd, {2});
    auto* ma = make<MatrixConst>(fPool, m);
    auto* mb = make<MatrixConst>(fPool, m);
    ma->set_element(0, make<ComplexConst>(fPool, cd, 1, 2));
    ma->set_element(1, make<ComplexConst>(fPool, cd, 0, 1));
    mb->set_element(0, make<ComplexConst>(fPool, cd, 3, 4));
    mb->set_element(1, make<ComplexConst>(fPool, cd, 0, 1));
    auto* p = static_cast<MatrixConst*>(eval(bin(I_MUL, m, k(ma), k(mb))));
    ComplexConst e(fPool, cd);
    p->get_element(&e, 0);
    EXPECT_EQ(e.real_double(), -5);
    EXPECT_EQ(e.imag_double(), 10);
    p->get_element(&e, 1);
    EXPECT_EQ(e.real_double(), -1);
    EXPECT_EQ(e.imag_double(), 0);
}

// Adds an enumeration whose positions and element values are in a different order, so that code
// mixing up the two gives a wrong result.
class InterpRunEnum : public InterpRun {
  protected:
    // Positions 0, 1, 2 hold the element values 5, 1, 3.
    InterpRunEnum() {
        CG::EnumElement elements[] = {{"A", 5}, {"B", 1}, {"C", 3}};
        fEnum = make<EnumType>(fTypes.enumType(nullptr, elements, 3));
    }
    // An enumeration value is stored as the position of its element, so the number given here is a
    // position and not an element value.
    Instr pos(double aPosition) { return num(fEnum, aPosition); }
    // Gives the first message argument of a NotImplemented error. An error of another kind comes
    // back as its key in angle brackets, so a failed comparison shows which error was raised
    // instead.
    std::string parameterOf(const Instr& aInstr) {
        try {
            eval(aInstr);
        } catch (const InterpError& e) {
            if (e.key() != "NotImplemented" || e.type() != InterpError::NotImplemented)
                return "<" + e.key() + ">";
            return std::get<std::string>(e.message()->arguments().at(0));
        }
        return "<no error>";
    }
    EnumType* fEnum;
};

TEST_F(InterpRunEnum, ComparisonsUseElementValuesNotPositions) {
    BoolType* b = boolT();
    // a and b are positions. For the pair 1 and 2 the values are 1 <= 3, which holds; for 2 and 0
    // they are 3 >= 5, which does not, although the positions would say so.
    struct Case {
        unsigned op;
        double a, b, expected;
    } cases[] = {
        {I_GT, 0, 1, 1}, // 5 > 1, although position 0 < 1
        {I_LT, 0, 1, 0}, {I_LE, 1, 2, 1}, {I_GE, 2, 0, 0}, {I_EQ, 2, 2, 1}, {I_NE, 0, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << opcodeMnemonic(c.op) << " " << c.a << ", " << c.b);
        EXPECT_EQ(value(bin(c.op, b, pos(c.a), pos(c.b))), c.expected);
    }
    // Element-wise comparison of enumeration matrices.
    auto* me = matrixT(fEnum, {2});
    auto* mb = matrixT(b, {2});
    auto* x = make<MatrixConst>(fPool, me);
    auto* y = make<MatrixConst>(fPool, me);
    x->set_element(0, make<AtomicConst>(fPool, fEnum, 0.0));
    x->set_element(1, make<AtomicConst>(fPool, fEnum, 1.0));
    y->set_element(0, make<AtomicConst>(fPool, fEnum, 1.0));
    y->set_element(1, make<AtomicConst>(fPool, fEnum, 2.0));
    auto* r = static_cast<MatrixConst*>(eval(bin(I_GT, mb, k(x), k(y))));
    AtomicConst e(fPool, b);
    r->get_element(&e, 0);
    EXPECT_EQ(e.to_double(), 1); // 5 > 1
    r->get_element(&e, 1);
    EXPECT_EQ(e.to_double(), 0); // 1 > 3
}

TEST_F(InterpRunEnum, ArithmeticAndMixedComparisonsAreNotImplemented) {
    IntType* i32 = intT(32);
    BoolType* b = boolT();
    // An enumeration among the operands is enough for a refusal, and so is one as the result type
    // alone, as in the sum of two integers. Two enumeration values may be compared, but only into
    // a boolean. The inner quotes in the expected parameter are part of the message text.
    struct Case {
        const char* what;
        Instr instr;
        const char* parameter;
    } cases[] = {
        {"enum + enum", bin(I_ADD, fEnum, pos(0), pos(1)), "'enum binary op'"},
        {"enum + int", bin(I_ADD, i32, pos(0), num(i32, 1)), "'enum binary op'"},
        {"int * enum", bin(I_MUL, i32, num(i32, 2), pos(1)), "'enum binary op'"},
        {"int + int into enum", bin(I_ADD, fEnum, num(i32, 0), num(i32, 1)), "'enum binary op'"},
        {"bitwise", bin(I_BIT_AND, i32, pos(1), pos(2)), "'enum binary op'"},
        {"shift", bin(I_SHIFT_LEFT, i32, pos(1), num(i32, 1)), "'enum binary op'"},
        {"division", bin(I_DIV, i32, pos(1), pos(2)), "'enum binary op'"},
        {"enum == int", bin(I_EQ, b, pos(0), num(i32, 5)), "'enum binary op'"},
        {"int < enum", bin(I_LT, b, num(i32, 0), pos(0)), "'enum binary op'"},
        {"enum == enum into int", bin(I_EQ, i32, pos(0), pos(0)), "'enum binary op'"},
        {"logical or", bin(I_LOG_OR, b, pos(0), pos(1)), "'enum binary op'"},
        {"negation", un(I_UMINUS, fEnum, pos(1)), "'enum unary op'"},
        {"negation into int", un(I_UMINUS, i32, pos(1)), "'enum unary op'"},
        {"logical not", un(I_LOG_NOT, b, pos(1)), "'enum unary op'"},
        {"bitwise not", un(I_BIT_NOT, i32, pos(1)), "'enum unary op'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(parameterOf(c.instr), c.parameter);
    }
}

// Two elements of one value are one value: a switch takes the first case of an equal value, as '=='
// says, and never a later case naming the same element.
TEST_F(InterpRunEnum, SwitchMatchesElementValues) {
    // Positions 1 and 2 share the value 2, so B2 and C2 count as equal even though their stored
    // positions differ.
    CG::EnumElement elements[] = {{"A2", 1}, {"B2", 2}, {"C2", 2}};
    auto* e = make<EnumType>(fTypes.enumType(nullptr, elements, 3));
    IntType* i32 = intT(32);
    Function* f = function("sw", {e}, i32);
    Instr first = label(), second = label(), other = label();
    Instr sw;
    fB.make_switch(sw, deref(f->input(0)), 3, nullptr);
    fB.set_switch_case(sw, 0, num(e, 0), first);  // A2
    fB.set_switch_case(sw, 1, num(e, 2), second); // C2
    fB.set_switch_case(sw, 2, num(e, 1), other);  // B2, behind C2 of the same value
    fB.set_switch_default(sw, other);
    f->add_instr(sw);
    // Makes three arms of two instructions, starting at positions 1, 3 and 5, that store 1, 3 and
    // -1.
    for (int v : {1, 3, -1}) {
        f->add_instr(assign(f->output(0), num(i32, v)));
        f->add_instr(ret());
    }
    bind(first, f, 1);
    bind(second, f, 3);
    bind(other, f, 5);
    EXPECT_EQ(value(call(f, i32, {num(e, 0)})), 1);
    // Position 1 has a case of its own, but the case for C2 comes first and has the same value, so
    // the result is 3 and not -1.
    EXPECT_EQ(value(call(f, i32, {num(e, 1)})), 3) << "B2 matches C2";
    EXPECT_EQ(value(call(f, i32, {num(e, 2)})), 3);
    EXPECT_EQ(value(bin(I_EQ, boolT(), num(e, 1), num(e, 2))), 1);

    // The general equality of constants must follow the same rule as the switch and the comparison
    // operator.
    EXPECT_TRUE(Const::equal(make<AtomicConst>(fPool, e, 1.0), make<AtomicConst>(fPool, e, 2.0)));
    EXPECT_FALSE(Const::equal(make<AtomicConst>(fPool, e, 0.0), make<AtomicConst>(fPool, e, 2.0)));
    // A position that names no element equals only itself.
    EXPECT_TRUE(Const::equal(make<AtomicConst>(fPool, e, 7.0), make<AtomicConst>(fPool, e, 7.0)));
    EXPECT_FALSE(Const::equal(make<AtomicConst>(fPool, e, 7.0), make<AtomicConst>(fPool, e, 1.0)));
}

TEST_F(InterpRunEnum, PositionsOutsideTheEnumerationAreValueErrors) {
    InterpError::Type type{};
    // Three elements allow the positions 0 to 2: 3 is the first one past the end, and -1 below is
    // just before the start.
    EXPECT_EQ(errorKey([&] { eval(bin(I_EQ, boolT(), pos(3), pos(0))); }, &type), "InvalidEnumIndex");
    EXPECT_EQ(type, InterpError::ValueError);
    EXPECT_EQ(errorKey([&] { eval(bin(I_LT, boolT(), pos(0), pos(-1))); }), "InvalidEnumIndex");
    // An enumeration type without its IR type has no element values.
    auto* bare = make<EnumType>(nullptr);
    // Both operands are the same position, yet the comparison is an error, since without the IR
    // type no value can be looked up.
    EXPECT_EQ(errorKey([&] { eval(bin(I_EQ, boolT(), num(bare, 0), num(bare, 0))); }), "InvalidEnumIndex");
}

} // namespace
