// Test states of the expression-language tester.

#include <gtest/gtest.h>

#include <string>

#include "krav_xform/core_interp/interptools.hpp"
#include "krav_xform/testing/tyxoteststate.hpp"
#include "tester_fixture.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/fcn/fcn.hpp"

namespace {

using CG::TyxoTesterInternal::TyxoAfterState;
using CG::TyxoTesterInternal::TyxoTestState;
using testerfixture::RewriteDoubling;

// Fails for x = 0 and gives a result for any other input, so one state can go through both
// outcomes.
const char* const kDivide = "scope s {\n  fcn f(in x: int32, out y: int32) {\n    y = 10 / x;\n  }\n}\n";

TEST(TyxoTestState, FailedRunsLeaveOneLineEach) {
    // Nothing is parsed until setUp(); only then does the state have a function to run.
    TyxoTestState state("before", kDivide, nullptr, nullptr, nullptr, nullptr);
    state.setUp();
    ASSERT_NE(state.fcn(), nullptr);
    CG::InterpTools::Args args(cg_ctx_pool(state.ctx()), 1);
    // The boolean constants serve as inputs: false is the zero divisor, true a divisor that is not
    // zero.
    CG::Const* zero = CG::ConstTools::nativeToConstBool(state.ctx(), false);
    CG::Const* two = CG::ConstTools::nativeToConstBool(state.ctx(), true);
    args[0] = zero;
    state.computeResult(&args);
    if (state.result()) {
        // The rest needs a failing run to look at, so the test is skipped if the interpreter gives
        // a result here.
        GTEST_SKIP() << "the interpreter does not fail on a division by zero";
    }
    // The second failure has to add its own line rather than replace the first one.
    state.computeResult(&args);
    args[0] = two;
    // A run that succeeds stores its result and leaves the earlier messages alone.
    state.computeResult(&args);
    EXPECT_NE(state.result(), nullptr);
    const std::string msg = state.interpErrorMessage();
    const std::string head = "CGI::InterpError thrown with message: ";
    ASSERT_EQ(msg.rfind(head, 0), 0u) << msg;
    const std::size_t second = msg.find(head, head.size());
    ASSERT_NE(second, std::string::npos);
    // The character before the second heading ends the first line. Together with the final line
    // break and the missing third heading, this makes exactly two lines from three runs.
    EXPECT_EQ(msg[second - 1], '\n');
    EXPECT_EQ(msg.back(), '\n');
    EXPECT_EQ(msg.find(head, second + 1), std::string::npos);
}

TEST(TyxoTestState, RunWithoutSetUpIsReported) {
    TyxoTestState state("before", kDivide, nullptr, nullptr, nullptr, nullptr);
    CG::AssertionRecorder recorder;
    // The missing function is reported before the arguments matter, so null will do for them.
    state.computeResult(nullptr);
    EXPECT_TRUE(recorder.contains("fFcn"));
    EXPECT_EQ(state.result(), nullptr);
}

TEST(TyxoTestState, GivenContextIsUsed) {
    CG_Ctx* ctx = cg_ctx_create();
    {
        // The block ends the state before the context it was given is destroyed. The caller
        // created that context and so destroys it.
        TyxoTestState state("before", kDivide, ctx, nullptr, nullptr, nullptr);
        EXPECT_EQ(state.ctx(), ctx);
        state.setUp();
        EXPECT_EQ(state.fcn()->ctx(), ctx);
        EXPECT_EQ(state.tyxo(), kDivide);
    }
    cg_ctx_destroy(ctx);
}

// The hook below is a lambda without captures and cannot reach locals of the test, so it leaves
// what it saw in these two variables.
CG::Fcn* sSeen = nullptr;
std::string sSeenText;

TEST(TyxoTestState, AfterStatePreprocessesBeforeTheTransform) {
    RewriteDoubling sound(RewriteDoubling::Sound);
    const std::string text = "scope s {\n  fcn f(in x: int32, out y: int32) {\n    y = x * 2;\n  }\n}\n";
    // The hook stores the text as it is at that moment. Finding "x * 2" in it proves that the
    // rewrite had not run yet, while the text of the finished state contains "x + x".
    TyxoAfterState state("after", text, nullptr, "nothing-by-this-name", [](CG::Fcn* f) {
        sSeen = f;
        sSeenText = CG::emitTyxoFcn(f);
    }, nullptr, &sound);
    state.setUp();
    EXPECT_EQ(sSeen, state.fcn());
    EXPECT_NE(sSeenText.find("x * 2"), std::string::npos) << sSeenText;
    // A target name that matches nothing: the transform still ran on the text's scope.
    EXPECT_NE(state.tyxo().find("x + x"), std::string::npos) << state.tyxo();
    EXPECT_TRUE(state.isSane());
}

TEST(TyxoTestState, NestedFunctionIsUnderTest) {
    const std::string text = "scope s {\n  scope inner {\n    fcn h(out y: int32) {\n      y = 3;\n    }\n  }\n"
                             "  fcn f(out y: int32) {\n    y = 1;\n  }\n  fcn g(out y: int32) {\n    y = 2;\n  }\n}\n";
    // Neither the order in the text nor the number of functions in the outer scope decides: h in
    // the nested scope is taken before f and g.
    TyxoTestState state("before", text, nullptr, nullptr, nullptr, nullptr);
    state.setUp();
    ASSERT_NE(state.fcn(), nullptr);
    EXPECT_STREQ(state.fcn()->name(), "h");
}

} // namespace
