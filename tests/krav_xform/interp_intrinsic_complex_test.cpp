// Intrinsic c_call records evaluated by the machine: complex operands as structs of two parts, the
// precision chosen by the deciding type, and the kinds the evaluator refuses.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "interp_fixture.hpp"
#include "krav_xform/core_interp/cgi_const.hpp"
#include "krav_xform/core_interp/cgi_error.hpp"
#include "krav_xform/core_interp/cgi_function.hpp"
#include "krav_xform/core_interp/cgi_machine.hpp"
#include "voxr/math/complexkernels.hpp"
#include "voxr/math/kernels.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"

using namespace CGI;

namespace {

// Interpreter intrinsic numbers used below.
constexpr IntrinsicFunction kAbs = 1, kSqrt = 11, kExp = 16, kPow = 17, kFmod = 18, kMax = 24, kSign = 32;

// Wraps one intrinsic call in a c_call instruction and evaluates it directly on a machine.
// Operands are constants built by k, num and cplx, call assembles them, and eval or parts reads
// the outcome.
class IntrinsicCall : public InterpFixture {
  protected:
    IntrinsicCall() : fB(fPool), fMachine(std::make_unique<Machine>(fCtx, 0, 0, fPool, nullptr, nullptr)) {}

    Instr k(Const* aValue) {
        Instr i;
        fB.make_const(i, aValue, nullptr);
        return i;
    }
    Instr num(Type* aType, double aValue) { return k(make<AtomicConst>(fPool, aType, aValue)); }
    // One part object is filled twice, first with the real and then with the imaginary value, so
    // this relies on set_field storing the value and not the pointer. Both fields are written with
    // the type of field 0.
    Instr cplx(StructType* aType, double aRe, double aIm) {
        auto* z = make<StructConst>(fPool, aType);
        auto* part = make<AtomicConst>(fPool, aType->fieldType(0), aRe);
        z->set_field(0, part);
        part->set_double(aIm);
        z->set_field(1, part);
        return k(z);
    }
    Instr call(IntrinsicFunction aIntrinsic, Type* aType, std::initializer_list<Instr> aArgs) {
        auto* f = make<Function>(fPool, CG::FcnBuilder(cg_ctx_root_scope(fCtx), "intrinsic").create(), 0, 0, 0);
        f->set_intrinsic(aIntrinsic);
        // Slot 0 holds the function and the arguments start at slot 1, so n ends as the full
        // operand count: two arguments need a block of three and leave n at 3.
        Instr* block = fB.block(static_cast<int>(aArgs.size()) + 1);
        fB.make_fcn(block[0], f, nullptr);
        int n = 1;
        for (const Instr& a : aArgs)
            block[n++] = a;
        Instr i;
        fB.make_c_call(i, aType, nullptr, n, block);
        return i;
    }
    Const* eval(const Instr& aInstr) { return fMachine->evalTopLevel(nullptr, aInstr); }
    // The two parts of a struct result.
    std::pair<double, double> parts(const Instr& aInstr) {
        // The cast is unchecked, so parts may be used just for calls whose result type is a
        // struct. The real part is saved before the same object is reused for the imaginary one.
        auto* z = static_cast<StructConst*>(eval(aInstr));
        auto* part = make<AtomicConst>(fPool, z->structType()->fieldType(0), 0.0);
        z->get_field(part, 0);
        const double re = part->to_double();
        z->get_field(part, 1);
        return {re, part->to_double()};
    }

    InstrBuilder fB;
    std::unique_ptr<Machine> fMachine;
};

// Compares representations, so 0.0 and -0.0 differ here although == calls them equal.
template <class T> bool sameBits(T aA, T aB) {
    return std::memcmp(&aA, &aB, sizeof aA) == 0;
}

TEST_F(IntrinsicCall, ComplexStructsGoThroughTheComplexKernelsInTheirPartsPrecision) {
    StructType* zd = structT({{"re", doubleT()}, {"im", doubleT()}});
    StructType* zs = structT({{"re", make<SingleType>()}, {"im", make<SingleType>()}});
    double re = 0, im = 0;
    CG::Math::complexSqrt<double>(-4.0, 0.0, &re, &im);
    auto r = parts(call(kSqrt, zd, {cplx(zd, -4.0, 0.0)}));
    EXPECT_TRUE(sameBits(r.first, re) && sameBits(r.second, im)) << r.first << " " << r.second;
    EXPECT_EQ(r.second, 2.0);

    // e^710 alone is beyond the double range, but the real part e^710 * cos(1) is about 1.2e308
    // and fits. Multiplying a plain exp by the cosine would give infinity, which the isfinite
    // check rules out.
    CG::Math::complexExp<double>(710.0, 1.0, &re, &im);
    r = parts(call(kExp, zd, {cplx(zd, 710.0, 1.0)}));
    EXPECT_TRUE(sameBits(r.first, re) && sameBits(r.second, im));
    EXPECT_TRUE(std::isfinite(r.first));

    // The principal cube root of -8 is complex, about 1 + 1.732i, and not the real root -2.
    CG::Math::complexPow<double>(-8.0, 0.0, 1.0 / 3.0, 0.0, &re, &im);
    r = parts(call(kPow, zd, {cplx(zd, -8.0, 0.0), cplx(zd, 1.0 / 3.0, 0.0)}));
    EXPECT_TRUE(sameBits(r.first, re) && sameBits(r.second, im));

    float fre = 0, fim = 0;
    CG::Math::complexSqrt<float>(3.0f, 4.0f, &fre, &fim);
    r = parts(call(kSqrt, zs, {cplx(zs, 3.0, 4.0)}));
    // Results come back as doubles. Narrowing them to float loses nothing when the evaluator
    // worked in single precision, so the bits can be compared with the float kernel.
    EXPECT_TRUE(sameBits(static_cast<float>(r.first), fre) && sameBits(static_cast<float>(r.second), fim));

    // The sign of a complex number is the number divided by its modulus: 3 + 4i has modulus 5,
    // which gives 0.6 + 0.8i.
    r = parts(call(kSign, zd, {cplx(zd, 3.0, 4.0)}));
    EXPECT_EQ(r.first, 0.6);
    EXPECT_EQ(r.second, 0.8);
    // Equal moduli: the ordering's tie-break decides, not the operand order.
    auto a = parts(call(kMax, zd, {cplx(zd, 3.0, 4.0), cplx(zd, -5.0, 0.0)}));
    auto b = parts(call(kMax, zd, {cplx(zd, -5.0, 0.0), cplx(zd, 3.0, 4.0)}));
    EXPECT_EQ(a, b);
}

TEST_F(IntrinsicCall, RealResultsOfComplexCallsAndComplexResultsOfRealArguments) {
    StructType* zd = structT({{"re", doubleT()}, {"im", doubleT()}});
    // abs of a complex argument into a double: the real part of the complex outcome.
    EXPECT_EQ(static_cast<AtomicConst*>(eval(call(kAbs, doubleT(), {cplx(zd, 3.0, 4.0)})))->to_double(),
              CG::Math::hypot(3.0, 4.0));
    // A struct result with a real argument reads it with imaginary part 0.
    double re = 0, im = 0;
    // The expected value is 0 + 3i. Had the real argument chosen a real square root, the outcome
    // would be NaN.
    CG::Math::complexSqrt<double>(-9.0, 0.0, &re, &im);
    EXPECT_EQ(parts(call(kSqrt, zd, {num(doubleT(), -9.0)})), std::make_pair(re, im));
}

TEST_F(IntrinsicCall, ComplexOutcomesTheResultCannotHoldOverflowOrAreUnsupported) {
    StructType* zd = structT({{"re", doubleT()}, {"im", doubleT()}});
    StructType* zi = structT({{"re", intT(8)}, {"im", intT(8)}});
    InterpError::Type type{};
    // The real part of abs(300 + 0i) does not fit an int8 result.
    EXPECT_EQ(errorKey([&] { eval(call(kAbs, intT(8), {cplx(zd, 300.0, 0.0)})); }, &type), "BuiltinOverflow");
    EXPECT_EQ(type, InterpError::ValueError);
    // The same call with modulus 5 succeeds, so the error above comes from the value 300 exceeding
    // 127 and not from asking for an int8 result.
    EXPECT_EQ(static_cast<AtomicConst*>(eval(call(kAbs, intT(8), {cplx(zd, 3.0, 4.0)})))->to_double(), 5.0);
    // A struct result decides the precision; parts of int8 are no precision.
    EXPECT_EQ(errorKey([&] { eval(call(kSqrt, zi, {cplx(zd, 4.0, 0.0)})); }, &type), "UnsupportedType");
    EXPECT_EQ(type, InterpError::Unsupported);
}

TEST_F(IntrinsicCall, KindsTheEvaluatorCannotComputeInOrStoreAreUnsupported) {
    InterpError::Type type{};
    // A char first argument is refused before any math runs; a char result after.
    EXPECT_EQ(errorKey([&] { eval(call(kSqrt, doubleT(), {num(make<CharType>(), 4.0)})); }, &type),
              "UnsupportedType");
    EXPECT_EQ(type, InterpError::Unsupported);
    EXPECT_EQ(errorKey([&] { eval(call(kSqrt, make<CharType>(), {num(doubleT(), 4.0)})); }),
              "UnsupportedType");
    // A later argument is read as a number whatever its kind.
    EXPECT_EQ(static_cast<AtomicConst*>(eval(call(kFmod, doubleT(), {num(doubleT(), 7.0), num(intT(8), 4.0)})))
                  ->to_double(),
              3.0);
    // Both wrong: the type check comes first.
    EXPECT_EQ(errorKey([&] { eval(call(0, doubleT(), {num(make<CharType>(), 4.0)})); }), "UnsupportedType");
    // With an argument type that is accepted, evaluation gets as far as the number, and 39 is one
    // past the last intrinsic.
    EXPECT_EQ(errorKey([&] { eval(call(39, doubleT(), {num(doubleT(), 4.0)})); }, &type), "InvalidCFunction");
    EXPECT_EQ(type, InterpError::InvalidProgram);
}

TEST_F(IntrinsicCall, AnElementWiseCallEvaluatesTheIntrinsicPerElement) {
    MatrixType* m = matrixT(doubleT(), {3});
    const double xs[3] = {4.0, 2.0, -1.0};
    auto* f = make<Function>(fPool, CG::FcnBuilder(cg_ctx_root_scope(fCtx), "sqrt").create(), 0, 0, 0);
    f->set_intrinsic(kSqrt);
    Instr leaf;
    fB.make_fcn(leaf, f, nullptr);
    Instr* block = fB.block(2);
    // The callee itself is expanded to the matrix type, which makes the call run once per element.
    // The argument and the result use that same type m.
    fB.make_matrix_static_expand(block[0], m, nullptr, leaf);
    block[1] = k(make<MatrixConst>(fPool, m, xs));
    Instr i;
    fB.make_c_call(i, m, nullptr, 2, block);
    auto* r = static_cast<MatrixConst*>(eval(i));
    double out[3] = {0, 0, 0};
    std::memcpy(out, r->data(), sizeof out);
    EXPECT_EQ(out[0], 2.0);
    EXPECT_EQ(out[1], CG::Math::sqrt(2.0));
    // The square root of -1 gives a NaN in its own element; it raises no error and leaves the
    // other two results intact.
    EXPECT_TRUE(std::isnan(out[2]));
}

TEST_F(IntrinsicCall, WideIntegersKeepTheirLowBits) {
    IntType* i64 = intT(64);
    IntType* u64 = intT(64, false);
    // The constant is built from the address of the integer, so all 64 bits reach it. Passing the
    // value as a double, as num does, would round it.
    auto i64v = [&](std::int64_t aV) { return k(make<AtomicConst>(fPool, i64, &aV)); };
    auto u64v = [&](std::uint64_t aV) { return k(make<AtomicConst>(fPool, u64, &aV)); };
    // Reads the raw storage for the same reason: to_double would drop the low bits that these
    // checks are about.
    auto asI64 = [&](const Instr& aCall) {
        std::int64_t v = 0;
        std::memcpy(&v, static_cast<AtomicConst*>(eval(aCall))->data(), sizeof v);
        return v;
    };
    constexpr IntrinsicFunction kMin = 25, kRem = 26, kSat = 27, kMod = 31;
    // Doubles near 2^62 are 1024 apart, so 2^62 + 1 would become 2^62. The operands below differ
    // by as little as 1 and would compare equal if any step went through double.
    const std::int64_t big = (std::int64_t(1) << 62) + 1; // not a double
    EXPECT_EQ(asI64(call(kAbs, i64, {i64v(-big)})), big);
    EXPECT_EQ(asI64(call(kMax, i64, {i64v(big), i64v(big - 1)})), big);
    EXPECT_EQ(asI64(call(kMin, i64, {i64v(big), i64v(big + 1)})), big);
    // The arguments are the value, the lower bound and the upper bound, so big + 7 is clamped to
    // big.
    EXPECT_EQ(asI64(call(kSat, i64, {i64v(big + 7), i64v(0), i64v(big)})), big);
    EXPECT_EQ(asI64(call(kRem, i64, {i64v(big), i64v(10)})), big % 10);
    // The last digit of big is 5. The modulus takes the sign of the divisor, so -big gives 10 - 5
    // = 5, where a remainder would give -5.
    EXPECT_EQ(asI64(call(kMod, i64, {i64v(-big), i64v(10)})), 10 - big % 10);
    EXPECT_EQ(asI64(call(kSign, i64, {i64v(-big)})), -1);
    std::uint64_t u = 0;
    // This is 2^64 - 3. Read as signed it would be -3 and lose the maximum to 5, so the result
    // also shows that the comparison is unsigned.
    const std::uint64_t top = ~std::uint64_t(0) - 2;
    std::memcpy(&u, static_cast<AtomicConst*>(eval(call(kMax, u64, {u64v(top), u64v(5)})))->data(), sizeof u);
    EXPECT_EQ(u, top);
    InterpError::Type type{};
    // The magnitude of INT64_MIN is 2^63, one more than the largest int64, so it has to be
    // reported and not wrap back to a negative number.
    EXPECT_EQ(errorKey([&] { eval(call(kAbs, i64, {i64v(INT64_MIN)})); }, &type), "BuiltinOverflow");
    EXPECT_EQ(type, InterpError::ValueError);
}

} // namespace
