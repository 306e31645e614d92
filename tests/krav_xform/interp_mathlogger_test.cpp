// The interpreter's math loggers on IR folded through the facade: the strict logger's errors at nodes
// that ask for them, and the diagnostics logger's report of overflow locations.
#include <string>

#include "interp_fixture.hpp"
#include "krav_xform/core_interp/cgi_error.hpp"
#include "krav_xform/core_interp/cgi_interp.hpp"
#include "krav_xform/core_interp/cgi_mathlogger.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/const/const.hpp"
#include "voxr/factory/constructionfacade.hpp"
#include "voxr/factory/typechecker.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/tag/sourcelocation.hpp"

namespace {

class InterpMathLogger : public InterpFixture {
  protected:
    InterpMathLogger() : fInterp(fCtx, 1000, 0, nullptr) {}

    CG::Fcn* newFcn(const char* aName, bool aWithInt8Io = false) {
        CG::FcnBuilder b(cg_ctx_root_scope(fCtx), aName);
        if (aWithInt8Io) {
            fIn = b.createInput(fTypes.integerType(8, true), "a");
            fOut = b.createOutput(fTypes.integerType(8, true), "y");
        }
        CG::Fcn* f = b.create();
        f->setCfg(CG::Cfg::create(fCtx));
        return f;
    }
    // a + a over int8 in a callee; the add node is kept in fAdd.
    CG::Fcn* doubler() {
        CG::Fcn* f = newFcn("doubler", true);
        CG::CoreDomainTypeChecker checker(fCtx);
        CG::CoreConstructionFacade c(f, &checker);
        c.beginControlFlowStack();
        fAdd = c.addE(c.readVarE(fIn), c.readVarE(fIn));
        c.assignS(fOut, fAdd);
        c.endControlFlowStack();
        return f;
    }
    // An int8 expression aA + aB hanging from a statement of a throw-away caller.
    CG::Node* int8Add(int aA, int aB) {
        CG::Fcn* f = newFcn("caller");
        CG::CoreDomainTypeChecker checker(fCtx);
        CG::CoreConstructionFacade c(f, &checker);
        c.beginControlFlowStack();
        CG::Type* i8 = fTypes.integerType(8, true);
        CG::Node* add = c.addE(c.numericConstE(static_cast<CG::NumericType*>(i8), aA),
                               c.numericConstE(static_cast<CG::NumericType*>(i8), aB));
        c.exprS(static_cast<CG::Expr*>(add));
        c.endControlFlowStack();
        return add;
    }
    CG::Node* callDoubler(CG::Fcn* aCallee, int aArg) {
        CG::Fcn* f = newFcn("caller");
        CG::CoreDomainTypeChecker checker(fCtx);
        CG::CoreConstructionFacade c(f, &checker);
        c.beginControlFlowStack();
        CG::CallExpr* call =
            c.callE(aCallee, {c.numericConstE(static_cast<CG::NumericType*>(fTypes.integerType(8, true)), aArg)});
        c.exprS(call);
        c.endControlFlowStack();
        return call;
    }
    void locate(CG::Node* aNode, const char* aPath, int aLine) {
        CG::TagSourceLocation loc(aPath, aLine, 1);
        CG::TagHandlerForSourceLocation::of(fCtx)->attachTag(aNode, &loc);
    }
    static void requestOverflowCheck(CG::Node* aNode) { aNode->setRawFlags(CGI::kNodeOverflowRequestFlag); }
    static long long intValue(CG::Const* aValue) {
        EXPECT_TRUE(CG::IntegerConst::isa(aValue));
        return CG::IntegerConst::isa(aValue) ? static_cast<CG::IntegerConst*>(aValue)->toInt() : 0;
    }

    CGI::Interp fInterp;
    CG::Var* fIn = nullptr;
    CG::Var* fOut = nullptr;
    CG::Expr* fAdd = nullptr;
};

TEST_F(InterpMathLogger, StrictLoggerRaisesOnlyWhereTheNodeAsksForIt) {
    CG::Node* quiet = int8Add(100, 100);
    EXPECT_EQ(intValue(fInterp.constant_fold_allow_exceptions(quiet, nullptr)), -56); // wrapped, no error

    CG::Node* checked = int8Add(100, 100);
    requestOverflowCheck(checked);
    try {
        fInterp.constant_fold_allow_exceptions(checked, nullptr);
        ADD_FAILURE() << "no error";
    } catch (const CGI::InterpError& e) {
        EXPECT_EQ(e.key(), "Overflow");
        EXPECT_EQ(e.type(), CGI::InterpError::Overflow);
        EXPECT_EQ(e.getNode(), checked);
    }
    CG::Node* saturating = int8Add(100, 100);
    static_cast<CG::Expr*>(saturating)->setOverflowMode(CG::OverflowSaturate);
    EXPECT_EQ(intValue(fInterp.constant_fold_allow_exceptions(saturating, nullptr)), 127);
    requestOverflowCheck(saturating);
    try {
        fInterp.constant_fold_allow_exceptions(saturating, nullptr);
        ADD_FAILURE() << "no error";
    } catch (const CGI::InterpError& e) {
        EXPECT_EQ(e.key(), "Saturation");
        EXPECT_EQ(e.type(), CGI::InterpError::Saturation);
        EXPECT_EQ(e.getNode(), saturating);
    }
    // No overflow, no error, flag or not.
    CG::Node* fits = int8Add(100, 27);
    requestOverflowCheck(fits);
    EXPECT_EQ(intValue(fInterp.constant_fold_allow_exceptions(fits, nullptr)), 127);
}

TEST_F(InterpMathLogger, DivisionByZeroIsAnErrorOnlyForThePlainLogger) {
    CGI::MathLogger plain;
    plain.setInterp(&fInterp);
    try {
        plain.logDivideByZero();
        ADD_FAILURE() << "no error";
    } catch (const CGI::InterpError& e) {
        EXPECT_EQ(e.key(), "DivisionByZero");
        EXPECT_EQ(e.type(), CGI::InterpError::DivideByZero);
    }
    CGI::MathLoggerStrict strict(&fInterp);
    EXPECT_NO_THROW(strict.logDivideByZero());
}

TEST_F(InterpMathLogger, DiagnosticsRecordSaturationsInTheirOwnSection) {
    CGI::MathLoggerDiagnostics diagnostics;
    diagnostics.setInterp(&fInterp);
    fInterp.set_math_logger(&diagnostics);
    CG::Node* sat = int8Add(100, 100);
    static_cast<CG::Expr*>(sat)->setOverflowMode(CG::OverflowSaturate);
    requestOverflowCheck(sat);
    locate(sat, "model.c", 5);
    EXPECT_EQ(intValue(fInterp.constant_fold_allow_exceptions(sat, nullptr)), 127);
    EXPECT_EQ(diagnostics.report(), "Overflow-Wrap^^Overflow-Saturate|" +
                                        CG::getNearbySourceLocation(sat)->toString().asString() +
                                        "^^Divide-By-Zero");
}

TEST_F(InterpMathLogger, LoggerCalledOutsideAnInstructionIsAnInternalError) {
    CGI::MathLoggerStrict strict(&fInterp);
    CGI::MathLoggerDiagnostics diagnostics;
    diagnostics.setInterp(&fInterp);
    CG::AssertionRecorder recorder;
    CGI::MathLoggerStrict detached; // a machine without a facade: nothing to ask, nothing reported
    EXPECT_NO_THROW(detached.logOverflow());
    strict.logOverflow();
    strict.logSaturation();
    diagnostics.logOverflow();
    ASSERT_EQ(recorder.reports().size(), 3u);
    EXPECT_EQ(recorder.reports()[0].text, "node != 0");
    EXPECT_EQ(recorder.reports()[1].text, "node != 0");
    EXPECT_EQ(recorder.reports()[2].text, "currentNode != nullptr");
    EXPECT_EQ(recorder.reports()[2].file, "core_interp/cgi_diagnostic_mathlogger");
}

TEST_F(InterpMathLogger, DiagnosticsCollectDistinctLocationsAndNeverRaise) {
    CGI::MathLoggerDiagnostics diagnostics;
    diagnostics.setInterp(&fInterp);
    fInterp.set_math_logger(&diagnostics);

    CG::Node* quiet = int8Add(100, 100); // no request: not recorded
    locate(quiet, "model.c", 3);
    EXPECT_NO_THROW(fInterp.constant_fold_allow_exceptions(quiet, nullptr));
    EXPECT_EQ(diagnostics.report(), "Overflow-Wrap^^Overflow-Saturate^^Divide-By-Zero");

    CG::Node* a = int8Add(100, 100);
    CG::Node* b = int8Add(120, 120);
    CG::Node* c = int8Add(-100, -100);
    for (CG::Node* n : {a, b, c})
        requestOverflowCheck(n);
    locate(a, "model.c", 7);
    locate(b, "model.c", 7); // the same text as a's: one entry
    locate(c, "model.c", 9);
    for (CG::Node* n : {a, b, c, a})
        EXPECT_NO_THROW(fInterp.constant_fold_allow_exceptions(n, nullptr));
    const std::string r = diagnostics.report();
    const std::string tail = "^^Overflow-Saturate^^Divide-By-Zero";
    const std::string l7 = CG::getNearbySourceLocation(a)->toString().asString();
    const std::string l9 = CG::getNearbySourceLocation(c)->toString().asString();
    EXPECT_TRUE(r == "Overflow-Wrap|" + l7 + "|" + l9 + tail || r == "Overflow-Wrap|" + l9 + "|" + l7 + tail) << r;
    EXPECT_EQ(diagnostics.report(), r); // reporting does not clear
}

TEST_F(InterpMathLogger, OverflowInACalleeWithoutLocationsGoesToTheCallSite) {
    CGI::MathLoggerDiagnostics diagnostics;
    diagnostics.setInterp(&fInterp);
    fInterp.set_math_logger(&diagnostics);
    CG::Fcn* callee = doubler();
    requestOverflowCheck(fAdd);

    CG::Node* unlocated = callDoubler(callee, 100);
    EXPECT_NO_THROW(fInterp.constant_fold_allow_exceptions(unlocated, nullptr));
    EXPECT_EQ(diagnostics.report(), "Overflow-Wrap^^Overflow-Saturate^^Divide-By-Zero");

    CG::Node* located = callDoubler(callee, 100);
    locate(located, "top.c", 42);
    EXPECT_NO_THROW(fInterp.constant_fold_allow_exceptions(located, nullptr));
    EXPECT_EQ(diagnostics.report(), "Overflow-Wrap|" + CG::getNearbySourceLocation(located)->toString().asString() +
                                        "^^Overflow-Saturate^^Divide-By-Zero");
}

} // namespace
