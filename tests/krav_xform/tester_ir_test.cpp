// The IR tester and the results-match constraint.

#include <gtest/gtest.h>

#include <string>

#include "krav_xform/core_interp/interptools.hpp"
#include "krav_xform/testing/kravtesttools.hpp"
#include "krav_xform/testing/resultsmatch.hpp"
#include "tester_fixture.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"

namespace {

using CG::TestState;
using CG::Tester;
using CG::testing::ResultsMatch;
using testerfixture::RewriteDoubling;

// Wraps a body in the smallest text the tester can parse: one scope with one function named f.
std::string fcnText(const std::string& aParams, const std::string& aBody) {
    return "scope s {\n  fcn f(" + aParams + ") {\n    " + aBody + "\n  }\n}\n";
}

TEST(IrTester, LastFunctionOfTheTreeIsUnderTest) {
    RewriteDoubling sound(RewriteDoubling::Sound);
    // f stands last in the text, yet h is chosen: the functions of nested scopes come after those
    // of the scope around them.
    Tester tester(&sound, std::string("scope s {\n  scope inner {\n    fcn h(out y: int32) {\n      y = 3;\n    }\n  }\n"
                                      "  fcn f(out y: int32) {\n    y = 1;\n  }\n}\n"));
    ASSERT_NE(tester.testState()->fcn(), nullptr);
    EXPECT_STREQ(tester.testState()->fcn()->name(), "h");
    // Building the tester runs nothing, so no result is stored yet.
    EXPECT_EQ(tester.testState()->getResult(0), nullptr);
}

TEST(IrTester, ApplyTransformAnswersTheTransformedText) {
    RewriteDoubling sound(RewriteDoubling::Sound);
    // This tester has neither text nor transform of its own; both are given in the call.
    Tester tester;
    const std::string out = tester.applyTransform(&sound, fcnText("in x: int32, out y: int32", "y = x * 2;"));
    EXPECT_NE(out.find("x + x"), std::string::npos) << out;
}

TEST(IrTester, ScopeHooksWinOverFunctionHooks) {
    RewriteDoubling sound(RewriteDoubling::Sound);
    Tester tester(&sound, fcnText("in x: int32, out y: int32", "y = x * 2;"));
    std::string log;
    tester.setFcnPreprocess([&](CG::Fcn*) { log += "fcnpre "; });
    tester.setFcnPostprocess([&](CG::Fcn*) { log += "fcnpost "; });
    // With only the function hooks set, these run around the transform.
    tester.apply();
    tester.setScopePreprocess([&](CG::Scope*) { log += "scopepre "; });
    tester.setScopePostprocess([&](CG::Scope*) { log += "scopepost "; });
    // The function hooks are still set, but the scope hooks now take their place. The log runs
    // over both calls, so a function hook firing here would show up as an extra word in it.
    tester.apply();
    EXPECT_EQ(log, "fcnpre fcnpost scopepre scopepost ");
}

// The blocks expect, in turn, one report for broken IR, one for sane IR that was meant to be
// broken, and none when checking is off. Each block has its own recorder, so the counts do not
// mix.
TEST(IrTester, SanityExpectations) {
    RewriteDoubling broken(RewriteDoubling::Break);
    {
        Tester tester(&broken, fcnText("in x: int32, out y: int32", "y = x * 2;"));
        CG::AssertionRecorder recorder;
        tester.apply();
        // All findings are joined into one report, with the printed function after them. ASSERT is
        // needed because the next line reads the first report.
        ASSERT_EQ(recorder.size(), 1u);
        const std::string& text = recorder.reports()[0].text;
        EXPECT_EQ(text.rfind("CONST.Missing", 0), 0u) << "the reports come first: " << text;
        EXPECT_NE(text.find("\nPretty Print:\n"), std::string::npos) << text;
    }
    {
        RewriteDoubling sound(RewriteDoubling::Sound);
        // The first option is for the state before the transform, the second for the state after
        // it.
        Tester tester(&sound, fcnText("in x: int32, out y: int32", "y = x * 2;"),
                      {TestState::NO_CHECK, TestState::MUST_BE_INSANE});
        CG::AssertionRecorder recorder;
        tester.apply();
        ASSERT_EQ(recorder.size(), 1u);
        EXPECT_EQ(recorder.reports()[0].text, "IR is sane but Sanity option set to MUST_BE_INSANE");
    }
    {
        Tester tester(&broken, fcnText("in x: int32, out y: int32", "y = x * 2;"),
                      {TestState::NO_CHECK, TestState::NO_CHECK});
        CG::AssertionRecorder recorder;
        tester.apply();
        EXPECT_TRUE(recorder.empty());
    }
}

// Construction from a state and assignment to one are separate paths, so both are tried.
TEST(IrTester, CopiedStateHasItsOwnContext) {
    TestState a;
    TestState b(a);
    EXPECT_NE(a.ctx(), b.ctx());
    TestState c;
    c = a;
    EXPECT_NE(c.ctx(), a.ctx());
}

// fMatch is the expected answer of the constraint for the function in fBody after the rewrite in
// fMode.
struct MatchCase {
    const char* fName;
    const char* fParams;
    const char* fBody;
    RewriteDoubling::Mode fMode;
    bool fMatch;
};

class ResultsMatchCases : public ::testing::TestWithParam<MatchCase> {};

TEST_P(ResultsMatchCases, GeneratedInputs) {
    const MatchCase& c = GetParam();
    RewriteDoubling pass(c.fMode);
    Tester tester(&pass, fcnText(c.fParams, c.fBody));
    // Built without arguments, the constraint makes up the inputs itself. It also applies the
    // transform, so no test here calls apply() before it.
    ResultsMatch match;
    EXPECT_EQ(match.isSatisfiedBy(&tester), c.fMatch) << match.getDiagnosticFor(&tester);
}

// NaNBothSides uses a wrong rewrite on purpose: 0.0 / 0.0 is NaN with or without the factor 2, and
// two NaN results count as equal although NaN never compares equal to itself.
INSTANTIATE_TEST_SUITE_P(
    Outputs, ResultsMatchCases,
    ::testing::Values(MatchCase{"IntSound", "in x: int32, out y: int32", "y = x * 2;", RewriteDoubling::Sound, true},
                      MatchCase{"IntWrong", "in x: int32, out y: int32", "y = x * 2;", RewriteDoubling::DropFactor,
                                false},
                      MatchCase{"TwoInputsSound", "in b: bool, in x: double, out y: double", "y = x * 2.0;",
                                RewriteDoubling::Sound, true},
                      MatchCase{"NaNBothSides", "out y: double", "y = (0.0 / 0.0) * 2.0;", RewriteDoubling::DropFactor,
                                true},
                      MatchCase{"BoolOutput", "in x: int32, out y: bool", "y = x * 2 > 0;", RewriteDoubling::Sound,
                                true}),
    [](const auto& aInfo) { return std::string(aInfo.param.fName); });

TEST(ResultsMatch, MismatchDiagnosticIsExact) {
    RewriteDoubling wrong(RewriteDoubling::AddOne);
    Tester tester(&wrong, fcnText("in x: int32, in z: int32, out y: int32", "y = x * 2 + z;"));
    ResultsMatch match;
    EXPECT_FALSE(match.isSatisfiedBy(&tester));
    // At x = -1, z = -1 the original gives -1 * 2 + -1 = -3 and the rewritten one (-1 + 1) + -1 =
    // -1. The blank before "Result After" is part of the exact text.
    EXPECT_EQ(match.getDiagnosticFor(&tester), "\nInputs Used\n-1,-1\nResult Before: -3\n Result After: -1\n");
    // The copy has checked nothing itself, so its text can only come from the state it copied.
    ResultsMatch copy(match);
    EXPECT_EQ(copy.getDiagnosticFor(&tester), "\nInputs Used\n-1,-1\nResult Before: -3\n Result After: -1\n");
}

TEST(ResultsMatch, NoInputsPrintsNoInputs) {
    RewriteDoubling wrong(RewriteDoubling::DropFactor);
    Tester tester(&wrong, fcnText("out y: int32", "y = 21 * 2;"));
    ResultsMatch match;
    EXPECT_FALSE(match.isSatisfiedBy(&tester));
    // Without inputs the line for them is still there, but empty.
    EXPECT_EQ(match.getDiagnosticFor(&tester), "\nInputs Used\n\nResult Before: 42\n Result After: 21\n");
}

// A second check compares the transformed function again, not stored results with themselves.
TEST(ResultsMatch, SecondCheckStillInterpretsTheTransformedFunction) {
    RewriteDoubling sound(RewriteDoubling::Sound);
    Tester tester(&sound, fcnText("in x: int32, out y: int32", "y = x * 2;"));
    ResultsMatch match;
    EXPECT_TRUE(match.isSatisfiedBy(&tester));
    // The first check left results on the state, which is the situation the second check has to
    // cope with.
    EXPECT_NE(tester.testState()->getResult(0), nullptr);
    RewriteDoubling wrong(RewriteDoubling::DropFactor);
    // Replaces the transform but keeps the tester and its function, already rewritten by the first
    // check.
    tester.updateTransform(&wrong);
    // The function now computes x + x; the wrong rewrite has nothing to match, so it still agrees.
    EXPECT_TRUE(match.isSatisfiedBy(&tester));

}

// Results stored on the state must not stand in for the runs of the transformed function.
TEST(ResultsMatch, StoredResultsDoNotHideAChange) {
    RewriteDoubling wrong(RewriteDoubling::DropFactor);
    Tester tester(&wrong, fcnText("in x: int32, out y: int32", "y = x * 2;"));
    CG::Const* stored = CG::ConstTools::nativeToConstBool(tester.testState()->ctx(), true);
    // The stored values are all the same constant, so a check that compared them with each other
    // would find no difference.
    for (int i = 0; i < 5; ++i)
        tester.testState()->setResults(stored);
    ResultsMatch match;
    EXPECT_FALSE(match.isSatisfiedBy(&tester));
    // At x = -1 the product is -2 and the rewritten function returns -1, so the first generated
    // input already shows the change.
    EXPECT_EQ(match.getDiagnosticFor(&tester), "\nInputs Used\n-1\nResult Before: -2\n Result After: -1\n");
}

// With arguments from the caller the constraint still compares the results, but its diagnostic
// stays empty even on a mismatch.
TEST(ResultsMatch, GivenInputsWriteNoMismatchReport) {
    RewriteDoubling wrong(RewriteDoubling::DropFactor);
    Tester tester(&wrong, fcnText("in x: double, out y: double", "y = x * 2.0;"));
    // The arguments live in the pool of this tester's context. They are used again with the second
    // tester below, so the first one has to stay alive until then.
    CG::InterpTools::Args args(cg_ctx_pool(tester.testState()->ctx()), 1);
    args[0] = CG::ConstTools::nativeToConstBool(tester.testState()->ctx(), true);
    ResultsMatch match(&args);
    EXPECT_FALSE(match.isSatisfiedBy(&tester));
    EXPECT_EQ(match.getDiagnosticFor(&tester), "");

    RewriteDoubling sound(RewriteDoubling::Sound);
    Tester good(&sound, fcnText("in x: double, out y: double", "y = x * 2.0;"));
    // The negated constraint fails for the sound rewrite, which shows that the given input ran and
    // gave equal results.
    Trevix::NotConstraint<ResultsMatch> differs{ResultsMatch(&args)};
    EXPECT_FALSE(differs.isSatisfiedBy(&good));
}

// A null fAssertion means that the case makes no demand on the recorder.
struct CannotCase {
    const char* fName;
    const char* fParams;
    const char* fBody;
    const char* fAssertion;
    const char* fDiagnostic;
};

class ResultsMatchCannotRun : public ::testing::TestWithParam<CannotCase> {};

TEST_P(ResultsMatchCannotRun, FailsWithAReason) {
    const CannotCase& c = GetParam();
    RewriteDoubling sound(RewriteDoubling::Sound);
    // The sanity checks are off, so the reports do not depend on them.
    Tester tester(&sound, fcnText(c.fParams, c.fBody), {TestState::NO_CHECK, TestState::NO_CHECK});
    CG::AssertionRecorder recorder;
    ResultsMatch match;
    EXPECT_FALSE(match.isSatisfiedBy(&tester));
    if (c.fAssertion) {
        EXPECT_TRUE(recorder.contains(c.fAssertion));
    }
    EXPECT_EQ(match.getDiagnosticFor(&tester), c.fDiagnostic);
}

// Inputs are numbered from 0, so the char parameter p in second place is input 1. It fails through
// the diagnostic alone, while too many inputs raise an assertion as well.
INSTANTIATE_TEST_SUITE_P(
    Signatures, ResultsMatchCannotRun,
    ::testing::Values(CannotCase{"SixInputs",
                                 "in a: int32, in b: int32, in c: int32, in d: int32, in e: int32, in g: int32, out y: int32",
                                 "y = a * 2;", "Unsupported number of input arguments",
                                 "\nUnsupported number of input arguments: 6"},
                      CannotCase{"NoCandidates", "in x: int32, in p: char, out y: int32", "y = x * 2;", nullptr,
                                 "\nInput 1 has no candidate values"}),
    [](const auto& aInfo) { return std::string(aInfo.param.fName); });

} // namespace
