// Intrinsic calls run by the interpreter: the value is the math kernel's, bit for bit, in the precision
// of the operands; the result type's checks and the unsupported kinds raise the interpreter's errors.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "interp_fixture.hpp"
#include "interp_import_fixture.hpp"
#include "krav_xform/core_interp/cgi_error.hpp"
#include "krav_xform/core_interp/cgi_intrinsic.hpp"
#include "krav_xform/core_interp/cgi_machine.hpp"
#include "krav_xform/core_interp/interptools.hpp"
#include "voxr/base/intrinsic.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/const/const.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/factory/constructionfacade.hpp"
#include "voxr/factory/typechecker.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/math/kernels.hpp"
#include "voxr/obj/scope.hpp"

namespace {

using I = CG::Intrinsic;
namespace M = CG::Math;

// Lets results be compared by representation, which tells -0.0 from 0.0; a floating-point
// comparison treats them as equal.
std::uint64_t bits(double aX) {
    std::uint64_t b;
    std::memcpy(&b, &aX, sizeof b);
    return b;
}
std::uint32_t bits(float aX) {
    std::uint32_t b;
    std::memcpy(&b, &aX, sizeof b);
    return b;
}

// Runs intrinsics through the whole path: callFcn builds a function around one call, run
// interprets it with constant arguments, and runDouble and runSingle unwrap the result. Each run
// builds a new function.
class InterpIntrinsic : public InterpFixture {
  protected:
    InterpIntrinsic() : fConsts(fCtx) {}

    // fcn(in x0..: aIn, out y: aOut) { y = intrinsic(x0, ..); }
    CG::Fcn* callFcn(I aIntrinsic, CG::Type* aIn, int aArity, CG::Type* aOut) {
        // Each input has the same type. With arity 0 the list is empty and aIn plays no part, so
        // the result type is all that tells the lookup which precision is wanted.
        std::vector<CG::Type*> ins(aArity, aIn);
        CG::IntrinsicFcn* callee = CG::IntrinsicFcn::lookup(fCtx, aIntrinsic, ins.data(), aArity, aOut);
        CG::FcnBuilder b(cg_ctx_root_scope(fCtx), name());
        std::vector<CG::Var*> xs;
        for (int i = 0; i < aArity; ++i)
            xs.push_back(b.createInput(aIn, nullptr));
        CG::Var* y = b.createOutput(aOut, "y");
        CG::Fcn* f = b.create();
        f->setCfg(CG::Cfg::create(fCtx));
        CG::CoreDomainTypeChecker checker(fCtx);
        CG::CoreConstructionFacade c(f, &checker);
        // The assignment is emitted between the begin and end calls, and the function is handed
        // out after the stack has been closed.
        c.beginControlFlowStack();
        std::vector<CG::Expr*> args;
        for (CG::Var* x : xs)
            args.push_back(c.readVarE(x));
        c.assignS(y, c.callE(callee, args.data(), aArity));
        c.endControlFlowStack();
        return f;
    }
    const char* name() {
        // The size is read before the new name is added, so the names run f0, f1, f2 and stay
        // distinct within one test.
        fNames.push_back("f" + std::to_string(fNames.size()));
        return fCtx->cgString(fNames.back().c_str());
    }
    CG::Const* run(CG::Fcn* aFcn, const std::vector<CG::Const*>& aArgs) {
        CG::InterpTools::Args a(fPool, static_cast<int>(aArgs.size()));
        for (std::size_t i = 0; i < aArgs.size(); ++i)
            a[static_cast<int>(i)] = aArgs[i];
        // Interpreter errors leave here as exceptions, which is what errorOf depends on.
        return CG::InterpTools::runInterpreterThrowErrors(aFcn, &a);
    }
    double runDouble(I aIntrinsic, std::vector<double> aArgs) {
        std::vector<CG::Const*> cs;
        for (double d : aArgs)
            cs.push_back(fConsts.doubleConst(d));
        CG::Const* v = run(callFcn(aIntrinsic, fTypes.doubleType(), static_cast<int>(aArgs.size()),
                                   fTypes.doubleType()),
                           cs);
        EXPECT_TRUE(CG::DoubleConst::isa(v));
        // EXPECT_TRUE does not stop the test, so the kind is tested again before the cast; a
        // result of another kind yields 0.0 after the failure is recorded.
        return CG::DoubleConst::isa(v) ? static_cast<CG::DoubleConst*>(v)->toDouble() : 0.0;
    }
    float runSingle(I aIntrinsic, std::vector<float> aArgs) {
        std::vector<CG::Const*> cs;
        for (float d : aArgs)
            cs.push_back(fConsts.singleConst(d));
        CG::Const* v = run(callFcn(aIntrinsic, fTypes.singleType(), static_cast<int>(aArgs.size()),
                                   fTypes.singleType()),
                           cs);
        EXPECT_TRUE(CG::SingleConst::isa(v));
        return CG::SingleConst::isa(v) ? static_cast<CG::SingleConst*>(v)->toFloat() : 0.0f;
    }
    // Returns the key of the interpreter error, or an empty string when aRun completes. In that
    // case aType keeps its old value, so callers start it at a value no check expects. Exceptions
    // of other types pass through.
    template <class F> std::string errorOf(F&& aRun, int* aType = nullptr) {
        try {
            aRun();
        } catch (const CGI::InterpError& e) {
            if (aType)
                *aType = e.type();
            return e.key();
        }
        return "";
    }

    CG::ConstFactory fConsts;
    std::vector<std::string> fNames;
};

// One set of arguments with a separate expected value for each precision. The arguments are
// narrowed to float for the single run.
struct Case {
    I::IntrinsicEnum fIntrinsic;
    std::vector<double> fArgs;
    double fDouble;
    float fSingle;
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

TEST_F(InterpIntrinsic, DoubleAndSingleCallsGiveTheKernelsValuesBitForBit) {
    // Several rows separate functions that are easily confused. Fmod of 5 by infinity is 5, while
    // Rem gives NaN. Rem keeps the sign of the dividend, so -1 and 3 give -1, while MuMod gives 2.
    // For 1.0 and 0.1 both give exactly 0 although 0.1 is not exact in binary, where a plain fmod
    // would leave almost 0.1. Max, Min and Saturate ignore a NaN bound or operand, and a NaN value
    // saturates to the lower bound.
    const std::vector<Case> cases = {
        {I::Sqrt, {2.0}, M::sqrt(2.0), M::sqrtf(2.0f)},
        {I::Sin, {1e6}, M::sin(1e6), M::sinf(1e6f)},
        {I::Cos, {0.7}, M::cos(0.7), M::cosf(0.7f)},
        {I::Exp, {1.3}, M::exp(1.3), M::expf(1.3f)},
        {I::Log, {10.0}, M::log(10.0), M::logf(10.0f)},
        {I::Pow, {1.7, 3.3}, M::pow(1.7, 3.3), M::powf(1.7f, 3.3f)},
        {I::Atan2, {1.0, 0.0}, M::atan2(1.0, 0.0), M::atan2f(1.0f, 0.0f)},
        {I::Atan2, {0.3, -2.0}, M::atan2(0.3, -2.0), M::atan2f(0.3f, -2.0f)},
        {I::Fmod, {5.0, kInf}, 5.0, 5.0f},
        {I::Fmod, {7.5, 2.0}, M::fmod(7.5, 2.0), M::fmodf(7.5f, 2.0f)},
        {I::Rem, {1.0, 0.1}, 0.0, 0.0f},
        {I::Rem, {5.0, 3.0}, 2.0, 2.0f},
        {I::Rem, {-1.0, 3.0}, -1.0, -1.0f},
        {I::Rem, {5.0, kInf}, kNaN, static_cast<float>(kNaN)},
        {I::MuMod, {1.0, 0.1}, 0.0, 0.0f},
        {I::MuMod, {-1.0, 3.0}, 2.0, 2.0f},
        {I::MuMod, {4.0, 0.0}, 4.0, 4.0f},
        {I::Round, {-0.4}, -0.0, -0.0f},
        {I::Round, {-2.5}, -3.0, -3.0f},
        {I::Round, {0.5}, 1.0, 1.0f},
        {I::Fix, {-2.7}, -2.0, -2.0f},
        {I::Fix, {2.7}, 2.0, 2.0f},
        {I::Hypot, {3.0, 4.0}, M::hypot(3.0, 4.0), M::hypotf(3.0f, 4.0f)},
        {I::Hypot, {kInf, kNaN}, kNaN, static_cast<float>(kNaN)},
        {I::Abs, {-0.0}, 0.0, 0.0f},
        {I::Labs, {-3.5}, 3.5, 3.5f},
        {I::Max, {kNaN, 3.0}, 3.0, 3.0f},
        {I::Max, {3.0, kNaN}, 3.0, 3.0f},
        {I::Min, {kNaN, 3.0}, 3.0, 3.0f},
        {I::Saturate, {kNaN, 0.0, 1.0}, 0.0, 0.0f},
        {I::Saturate, {5.0, 0.0, kNaN}, 5.0, 5.0f},
        {I::Saturate, {5.0, 0.0, 1.0}, 1.0, 1.0f},
        {I::CopySign, {2.0, -0.0}, -2.0, -2.0f},
        {I::Sign, {-0.0}, 0.0, 0.0f},
        {I::Sign, {-7.0}, -1.0, -1.0f},
        {I::Floor, {-1.5}, -2.0, -2.0f},
        {I::Ceil, {-1.5}, -1.0, -1.0f},
        {I::Tanh, {0.25}, M::tanh(0.25), M::tanhf(0.25f)},
        {I::Log10, {3.0}, M::log10(3.0), M::log10f(3.0f)},
    };
    for (const Case& c : cases) {
        // All rows fail on the same source lines, so the trace is what tells which intrinsic was
        // running.
        SCOPED_TRACE(I::name(c.fIntrinsic));
        std::vector<float> singles;
        for (double d : c.fArgs)
            singles.push_back(static_cast<float>(d));
        const double d = runDouble(c.fIntrinsic, c.fArgs);
        const float s = runSingle(c.fIntrinsic, singles);
        // NaN results are tested by kind alone, since their sign and payload are not part of the
        // expectation. The double column decides for both precisions, so a row with NaN there
        // needs NaN in the single column too.
        if (std::isnan(c.fDouble)) {
            EXPECT_TRUE(std::isnan(d));
            EXPECT_TRUE(std::isnan(s));
        } else {
            // Comparing bits is what makes the rows with signed zeros count: Round of -0.4 must
            // give -0.0, and Abs of -0.0 must give +0.0.
            EXPECT_EQ(bits(d), bits(c.fDouble)) << d;
            EXPECT_EQ(bits(s), bits(c.fSingle)) << s;
        }
    }
}

TEST_F(InterpIntrinsic, SingleOperandsAreComputedInSinglePrecision) {
    // The single kernel differs from the double one rounded to float for some arguments; the
    // interpreter must give the single one.
    const float x = 1.0e4f;
    EXPECT_EQ(bits(runSingle(I::Sin, {x})), bits(M::sinf(x)));
    EXPECT_EQ(bits(runSingle(I::Pow, {1.1f, 77.7f})), bits(M::powf(1.1f, 77.7f)));
}

TEST_F(InterpIntrinsic, PredicatesAndConstantsWithoutArguments) {
    CG::Type* d = fTypes.doubleType();
    CG::Type* b = fTypes.boolType();
    auto pred = [&](I aI, double aX) {
        CG::Const* v = run(callFcn(aI, d, 1, b), {fConsts.doubleConst(aX)});
        // The kind is tested before the cast, so a result that is not a bool constant counts as
        // false.
        return CG::BoolConst::isa(v) && static_cast<CG::BoolConst*>(v)->isTrue();
    };
    EXPECT_TRUE(pred(I::IsNaN, kNaN));
    EXPECT_FALSE(pred(I::IsNaN, 1.0));
    EXPECT_TRUE(pred(I::IsInf, -kInf));
    EXPECT_FALSE(pred(I::IsInf, kNaN));
    EXPECT_TRUE(pred(I::IsFinite, 2.0));
    EXPECT_FALSE(pred(I::IsFinite, kInf));

    // A call without arguments takes its precision from the result.
    CG::Const* nanS = run(callFcn(I::GetNaN, fTypes.singleType(), 0, fTypes.singleType()), {});
    ASSERT_TRUE(CG::SingleConst::isa(nanS));
    // The NaN pattern of single precision, sign bit included.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(static_cast<CG::SingleConst*>(nanS)->toFloat()), 0xFFC00000u);
    // An empty argument list makes an arity 0 call, with double as the result type.
    EXPECT_EQ(runDouble(I::GetInf, {}), kInf);
    EXPECT_EQ(runDouble(I::GetMinusInf, {}), -kInf);
}

TEST_F(InterpIntrinsic, ABoolResultIsTrueForEveryNonZeroOutcomeNaNIncluded) {
    // The square root of -1 is NaN, which is not equal to zero and so converts to true, as it does
    // in C++.
    CG::Const* v = run(callFcn(I::Sqrt, fTypes.doubleType(), 1, fTypes.boolType()), {fConsts.doubleConst(-1.0)});
    ASSERT_TRUE(CG::BoolConst::isa(v));
    EXPECT_TRUE(static_cast<CG::BoolConst*>(v)->isTrue());
    v = run(callFcn(I::Sqrt, fTypes.doubleType(), 1, fTypes.boolType()), {fConsts.doubleConst(0.0)});
    EXPECT_TRUE(static_cast<CG::BoolConst*>(v)->isFalse());
}

TEST_F(InterpIntrinsic, IntegerArgumentsAreComputedInDoubleAndTheResultTypeIsChecked) {
    CG::Type* i8 = fTypes.signedInt8Type();
    // The absolute value is formed in double and then checked against int8: 100 fits, while -128
    // gives 128, one above the maximum of 127, and is reported instead of wrapping.
    CG::Const* v = run(callFcn(I::Abs, i8, 1, i8), {fConsts.integerConst(fTypes.signedInt8Type(), -100)});
    ASSERT_TRUE(CG::IntegerConst::isa(v));
    EXPECT_EQ(static_cast<CG::IntegerConst*>(v)->toInt(), 100);
    // Starts at -1 so that a run without an error cannot leave the expected type here by chance.
    int type = -1;
    EXPECT_EQ(errorOf([&] { run(callFcn(I::Abs, i8, 1, i8), {fConsts.integerConst(fTypes.signedInt8Type(), -128)}); }, &type),
              "BuiltinOverflow");
    EXPECT_EQ(type, CGI::InterpError::ValueError);
}

TEST_F(InterpIntrinsic, LdexpTruncatesItsExponentAndFrexpWritesItThroughThePointer) {
    CG::Type* d = fTypes.doubleType();
    CG::Type* ins[] = {d, d};
    CG::IntrinsicFcn* ldexp = CG::IntrinsicFcn::lookup(fCtx, I::Ldexp, ins, 2, d);
    auto ldexpOf = [&](double aX, double aE) {
        CG::FcnBuilder b(cg_ctx_root_scope(fCtx), name());
        CG::Var* x = b.createInput(d, "x");
        CG::Var* e = b.createInput(d, "e");
        CG::Var* y = b.createOutput(d, "y");
        CG::Fcn* f = b.create();
        f->setCfg(CG::Cfg::create(fCtx));
        CG::CoreDomainTypeChecker checker(fCtx);
        CG::CoreConstructionFacade c(f, &checker);
        c.beginControlFlowStack();
        c.assignS(y, c.callE(ldexp, {c.readVarE(x), c.readVarE(e)}));
        c.endControlFlowStack();
        CG::Const* v = run(f, {fConsts.doubleConst(aX), fConsts.doubleConst(aE)});
        return static_cast<CG::DoubleConst*>(v)->toDouble();
    };
    // The exponent 2.9 is cut to 2, giving 3 * 4 = 12.
    EXPECT_EQ(ldexpOf(3.0, 2.9), M::scalbn(3.0, 2));
    // Truncation goes towards zero: -2.9 becomes -2 and the result is 0.75. Rounding down would
    // use -3 and give 0.375.
    EXPECT_EQ(ldexpOf(3.0, -2.9), M::scalbn(3.0, -2));

    CG::Type* i32 = fTypes.sint32T();
    CG::IntrinsicFcn* frexp = CG::IntrinsicFcn::lookup(fCtx, I::Frexp, d);
    // The function has one output but frexp produces two values, so aExponent chooses which of
    // them is returned. The call is the same either way, and the exponent is widened to double to
    // share one return type.
    auto frexpOf = [&](double aX, bool aExponent) {
        CG::FcnBuilder b(cg_ctx_root_scope(fCtx), name());
        CG::Var* x = b.createInput(d, "x");
        CG::Var* y = b.createOutput(aExponent ? i32 : d, "y");
        CG::Fcn* f = b.create();
        f->setCfg(CG::Cfg::create(fCtx));
        CG::CoreDomainTypeChecker checker(fCtx);
        CG::CoreConstructionFacade c(f, &checker);
        c.beginControlFlowStack();
        CG::Var* e = c.localV(i32, "e");
        CG::Var* m = c.localV(d, "m");
        // The variable starts at 77, a value none of the checks expects. An exponent of 0 for the
        // input 0.0 therefore shows that the call wrote it.
        c.assignS(e, c.int32E(77));
        // The exponent argument is the variable itself, through varE, and not its value, so that
        // the intrinsic can store into it. Reading e has to come after this statement.
        c.assignS(m, c.callE(frexp, {c.readVarE(x), c.varE(e)}));
        c.assignS(y, aExponent ? c.readVarE(e) : c.readVarE(m));
        c.endControlFlowStack();
        CG::Const* v = run(f, {fConsts.doubleConst(aX)});
        return aExponent ? static_cast<double>(static_cast<CG::IntegerConst*>(v)->toInt())
                         : static_cast<CG::DoubleConst*>(v)->toDouble();
    };
    // 8 is 0.5 * 2^4: the fraction's magnitude lies in [0.5, 1), so the exponent is 4 and not 3.
    EXPECT_EQ(frexpOf(8.0, false), 0.5);
    EXPECT_EQ(frexpOf(8.0, true), 4.0);
    EXPECT_EQ(frexpOf(0.0, false), 0.0);
    EXPECT_EQ(frexpOf(0.0, true), 0.0);
    // -12 is -0.75 * 2^4; the sign stays in the fraction and does not affect the exponent.
    EXPECT_EQ(frexpOf(-12.0, true), 4.0);
}

class IntrinsicTable : public ImportFixture {};

TEST_F(IntrinsicTable, NumbersOutsideTheTableAreInvalidCFunctions) {
    CGI::IntrinsicEvaluator* ev = fMachine.intrinsics();
    ASSERT_NE(ev, nullptr);
    // The valid numbers are 1 to 38, so 0 and 39 test both edges and 1000 a value far outside.
    for (CGI::IntrinsicFunction f : {0u, 39u, 1000u}) {
        try {
            ev->lookupIntrinsic(f);
            // Reached when the lookup did not throw, which would otherwise let the loop pass
            // without checking anything.
            ADD_FAILURE() << f;
        } catch (const CGI::InterpError& e) {
            EXPECT_EQ(e.key(), "InvalidCFunction");
            EXPECT_EQ(e.type(), CGI::InterpError::InvalidProgram);
            // The lookup is called directly, with no instruction being evaluated, so the error has
            // no node to point at.
            EXPECT_EQ(e.getNode(), nullptr);
        }
    }
}

TEST_F(IntrinsicTable, EveryImportedIntrinsicMapsBackToItself) {
    // The importer's numbering and the evaluator's table are inverse on the 38 intrinsics.
    CGI::IntrinsicEvaluator* ev = fMachine.intrinsics();
    int mapped = 0;
    for (int code = 0; code < CG::Intrinsic::kCount; ++code) {
        const CGI::IntrinsicFunction f = CGI::Importer::map_intrinsic(code);
        // Zero means that the interpreter has no number for this code. It is skipped because
        // looking it up would throw.
        if (f == 0)
            continue;
        ++mapped;
        // The round trip also rules out two codes sharing a number: the lookup returns one code,
        // so the other would fail here.
        EXPECT_EQ(ev->lookupIntrinsic(f).value(), code) << code;
    }
    // Together with the round trip, a count of 38 means that each number from 1 to 38 is used
    // exactly once. A new intrinsic has to be added on both sides and counted here.
    EXPECT_EQ(mapped, 38);
}

} // namespace
