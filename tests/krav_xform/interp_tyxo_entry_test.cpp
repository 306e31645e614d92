// The test-language entries: a named function of a scope run in a throw-away interpreter, its value
// handed back as a host array, or the report of the run's math events as a host string.
#include <string>

#include "interp_fixture.hpp"
#include "krav_xform/core_interp/cgi_error.hpp"
#include "krav_xform/core_interp/cgi_execute.hpp"
#include "krav_xform/core_interp/cgi_mathlogger.hpp"
#include "qy/qyarray.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/const/const.hpp"
#include "voxr/factory/constructionfacade.hpp"
#include "voxr/factory/typechecker.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/tag/sourcelocation.hpp"

namespace {

class InterpTyxoEntry : public InterpFixture {
  protected:
    // y = aA + aB over int8 (or y = aA / aB over int32 when aDivide); the operator node is kept.
    CG::Fcn* binary(const char* aName, int aA, int aB, bool aDivide = false) {
        CG::Type* t = fTypes.integerType(aDivide ? 32 : 8, true);
        CG::FcnBuilder b(cg_ctx_root_scope(fCtx), aName);
        CG::Var* y = b.createOutput(t, "y");
        CG::Fcn* f = b.create();
        f->setCfg(CG::Cfg::create(fCtx));
        CG::CoreDomainTypeChecker checker(fCtx);
        CG::CoreConstructionFacade c(f, &checker);
        c.beginControlFlowStack();
        CG::Expr* x = c.numericConstE(static_cast<CG::NumericType*>(t), aA);
        CG::Expr* z = c.numericConstE(static_cast<CG::NumericType*>(t), aB);
        fOp = aDivide ? static_cast<CG::Node*>(c.divideE(x, z)) : static_cast<CG::Node*>(c.addE(x, z));
        c.assignS(y, static_cast<CG::Expr*>(fOp));
        c.endControlFlowStack();
        return f;
    }
    CG::Scope* root() { return cg_ctx_root_scope(fCtx); }

    CG::Node* fOp = nullptr;
};

TEST_F(InterpTyxoEntry, ExecuteHandsBackTheValueAsAHostArray) {
    binary("sum", 20, 22);
    qyArray_tag* r = nullptr;
    CGI::tyxo_execute(root(), "sum", &r);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(qyGetClassID(r), qyINT8_CLASS);
    EXPECT_EQ(qyGetScalar(r), 42);
    EXPECT_EQ(qyGetArrayScope(r), 4);
    EXPECT_EQ(fcnsNamed("__main__"), 0);
    qyDestroyArray(r);
    // Overflow without a request wraps silently.
    binary("wrap", 100, 100);
    CGI::tyxo_execute(root(), "wrap", &r);
    EXPECT_EQ(qyGetScalar(r), -56);
    qyDestroyArray(r);
}

TEST_F(InterpTyxoEntry, DiagnosticsReportOverflowsAtTheirLocations) {
    binary("quiet", 1, 2);
    qyArray_tag* r = nullptr;
    CGI::tyxo_diagnostics(root(), "quiet", &r);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(qyArrayToString(r), "Overflow-Wrap^^Overflow-Saturate^^Divide-By-Zero");
    qyDestroyArray(r);

    binary("loud", 100, 100);
    fOp->setRawFlags(CGI::kNodeOverflowRequestFlag);
    CG::TagSourceLocation loc("model.c", 12, 3);
    CG::TagHandlerForSourceLocation::of(fCtx)->attachTag(fOp, &loc);
    CGI::tyxo_diagnostics(root(), "loud", &r);
    EXPECT_EQ(qyArrayToString(r), "Overflow-Wrap|" + CG::getNearbySourceLocation(fOp)->toString().asString() +
                                      "^^Overflow-Saturate^^Divide-By-Zero");
    EXPECT_EQ(fcnsNamed("__main__"), 0);
    qyDestroyArray(r);
}

TEST_F(InterpTyxoEntry, FailuresLeaveTheResultAndNoTemporaryCaller) {
    qyArray_tag* untouched = reinterpret_cast<qyArray_tag*>(0x1);
    qyArray_tag* r = untouched;
    CGI::InterpError::Type type{};
    EXPECT_EQ(errorKey([&] { CGI::tyxo_execute(nullptr, "f", &r); }, &type), "NoIR");
    EXPECT_EQ(type, CGI::InterpError::InvalidProgram);
    try {
        CGI::tyxo_execute(root(), "missing", &r);
        ADD_FAILURE() << "no error";
    } catch (const CGI::InterpError& e) {
        EXPECT_EQ(e.key(), "NoFcn");
        EXPECT_EQ(e.type(), CGI::InterpError::InvalidProgram);
        EXPECT_EQ(std::get<std::string>(e.message()->arguments().at(0)), "missing");
    }
    // A name that is no function.
    fTypes.integerType(16, true, "notAFunction");
    EXPECT_EQ(errorKey([&] { CGI::tyxo_execute(root(), "notAFunction", &r); }), "NoFcn");
    // An error of the run reaches the caller, and the temporary caller is gone.
    binary("divide", 1, 0, true);
    EXPECT_EQ(errorKey([&] { CGI::tyxo_execute(root(), "divide", &r); }, &type), "DivisionByZero");
    EXPECT_EQ(type, CGI::InterpError::DivideByZero);
    EXPECT_EQ(errorKey([&] { CGI::tyxo_diagnostics(root(), "divide", &r); }), "DivisionByZero");
    EXPECT_EQ(fcnsNamed("__main__"), 0);
    EXPECT_EQ(r, untouched);
}

// An internal failure of the interpreter (here: a pointer result has no host form) ends the run with an
// error, not the process; the temporary caller is gone and the result untouched.
TEST_F(InterpTyxoEntry, AnInternalFailureIsAnErrorOfTheRun) {
    CG::FcnBuilder b(root(), "pointer");
    b.createOutput(fTypes.pointerType(fTypes.integerType(32, true)), "y");
    CG::Fcn* f = b.create();
    f->setCfg(CG::Cfg::create(fCtx));
    CG::CoreDomainTypeChecker checker(fCtx);
    CG::CoreConstructionFacade c(f, &checker);
    c.beginControlFlowStack();
    c.endControlFlowStack();
    qyArray_tag* r = nullptr;
    CGI::InterpError::Type type{};
    EXPECT_EQ(errorKey([&] { CGI::tyxo_execute(root(), "pointer", &r); }, &type), "NoOutputFcn");
    EXPECT_EQ(type, CGI::InterpError::InvalidProgram);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(fcnsNamed("__main__"), 0);
}

} // namespace
