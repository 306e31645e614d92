// The expression-language tester: both copies of a test function are interpreted on every
// combination of candidate inputs and compared.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "krav_xform/testing/tyxotester.hpp"
#include "krav_xform/testing/tyxotesterinputs.hpp"
#include "krav_xform/testing/tyxoteststate.hpp"
#include "tester_fixture.hpp"
#include "krav_xform/xform/transform.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/const/const.hpp"
#include "voxr/const/consttools.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/fcn/fcn.hpp"

namespace {

using testerfixture::RewriteDoubling;
using CG::TyxoTester;

// Options that demand sane IR both before and after the transform.
TyxoTester::Options defaults() { return TyxoTester::Options(nullptr); }

// For cases that look at the recorder, where a sanity report would be mixed with the expected
// ones.
[[maybe_unused]] TyxoTester::Options noSanity() {
    return TyxoTester::Options(TyxoTester::NO_CHECK, TyxoTester::NO_CHECK, nullptr, nullptr, nullptr, nullptr,
                               nullptr, __FILE__, __LINE__);
}

std::string fcnText(const std::string& aParams, const std::string& aBody) {
    return "scope s {\n  fcn f(" + aParams + ") {\n    " + aBody + "\n  }\n}\n";
}

// Each function contains x * 2 in some form, and its output must depend on it for at least one
// combination of inputs.
struct SoundCase {
    const char* fName;
    const char* fParams;
    const char* fBody;
};

class TesterSoundness : public ::testing::TestWithParam<SoundCase> {};

TEST_P(TesterSoundness, CorrectRewritePassesWrongOneFails) {
    const SoundCase& c = GetParam();
    const std::string text = fcnText(c.fParams, c.fBody);
    {
        RewriteDoubling sound(RewriteDoubling::Sound);
        TyxoTester tester(&sound, text, defaults());
        EXPECT_TRUE(tester.transformIsSound()) << tester.mismatchInput() << "\n" << tester.before().interpErrorMessage()
                                               << tester.after().interpErrorMessage();
        // An empty text is how the tester says that no combination differed.
        EXPECT_EQ(tester.mismatchInput(), "");
        // Shows that the rewrite really changed the function. Without this, a transform that never
        // matched would pass as sound.
        EXPECT_NE(tester.after().tyxo(), tester.before().tyxo());
    }
    {
        RewriteDoubling wrong(RewriteDoubling::DropFactor);
        TyxoTester tester(&wrong, text, defaults());
        // The same text with a wrong rewrite proves that the inputs reach the changed statement
        // and that the outputs are compared.
        EXPECT_FALSE(tester.transformIsSound());
    }
}

// In ThreeInputs the product is only computed when c is true, so the wrong rewrite is found only
// if b is combined with both values of c. FiveInputs is the longest signature tried here that
// runs; six inputs are refused further below.
INSTANTIATE_TEST_SUITE_P(
    Signatures, TesterSoundness,
    ::testing::Values(
        SoundCase{"NoInputs", "out y: int32", "y = 21 * 2;"},
        SoundCase{"OneInt", "in x: int32, out y: int32", "y = x * 2;"},
        SoundCase{"Double", "in x: double, out y: double", "y = x * 2.0;"},
        SoundCase{"Single", "in x: single, out y: single", "y = x * 2.0f;"},
        SoundCase{"BoolAndInt", "in b: bool, in x: int32, out y: int32",
                  "if (b) { y = x * 2; } else { y = x * 2 + 1; }"},
        SoundCase{"ThreeInputs", "in a: int32, in b: double, in c: bool, out y: double",
                  "if (c) { y = b * 2.0; } else { y = b; }"},
        SoundCase{"FiveInputs", "in a: int8, in b: uint8, in c: bool, in d: single, in e: int32, out y: int32",
                  "y = e * 2;"}),
    [](const auto& aInfo) { return std::string(aInfo.param.fName); });

// fMismatch names the global, then its value in the run before and in the run after the transform.
struct GlobalCase {
    const char* fName;
    const char* fGlobals; // declarations before f
    const char* fParams;
    const char* fBody;
    const char* fMismatch; // what DropFactor leaves otherwise; null: it changes nothing that is compared
};

class TesterGlobals : public ::testing::TestWithParam<GlobalCase> {};

// The output alone misses a rewrite whose only effect is on a global: the next call reads it.
TEST_P(TesterGlobals, WhatARunLeavesInTheGlobalsIsCompared) {
    const GlobalCase& c = GetParam();
    const std::string text = std::string("scope s {\n") + c.fGlobals + "  fcn f(" + c.fParams + ") {\n    " +
                             c.fBody + "\n  }\n}\n";
    {
        RewriteDoubling sound(RewriteDoubling::Sound);
        TyxoTester tester(&sound, text, defaults());
        EXPECT_TRUE(tester.transformIsSound()) << tester.mismatchInput() << " " << tester.mismatchGlobal()
                                               << tester.before().interpErrorMessage();
        EXPECT_EQ(tester.mismatchGlobal(), "");
    }
    RewriteDoubling wrong(RewriteDoubling::DropFactor);
    TyxoTester tester(&wrong, text, defaults());
    // Even where nothing compared may differ, the text must have changed; otherwise the case would
    // show nothing.
    ASSERT_NE(tester.after().tyxo(), tester.before().tyxo());
    EXPECT_EQ(tester.transformIsSound(), c.fMismatch == nullptr) << tester.before().interpErrorMessage();
    EXPECT_EQ(tester.mismatchGlobal(), c.fMismatch ? c.fMismatch : "");
    // A false answer can also come from a check that could not run. The stored result rules that
    // out.
    EXPECT_NE(tester.before().result(), nullptr);
}

// The values come from the first candidate, x = -1. WrittenByACallee, traced: g starts at 5, so
// the original leaves 5 + -1 * 2 = 3 and the rewritten callee 5 + -1 = 4. The rewrite thus reaches
// bump() too, not only f. Matrices and structures are printed whole, with the unchanged elements.
INSTANTIATE_TEST_SUITE_P(
    Globals, TesterGlobals,
    ::testing::Values(
        GlobalCase{"WrittenByF", "  global g: int32 = 0;\n", "in x: int32, out y: int32", "g = x * 2; y = x;",
                   "g: -2 before, -1 after"},
        GlobalCase{"WrittenByACallee", "  global g: int32 = 5;\n  fcn bump(in n: int32) { g = g + n * 2; }\n",
                   "in x: int32, out y: int32", "bump(x); y = x;", "g: 3 before, 4 after"},
        GlobalCase{"MatrixElement", "  global m: matrix<int32, 1, 2> = (1, 2);\n", "in x: int32, out y: int32",
                   "*matref<ptr<int32>>(&m, 1) = x * 2; y = x;", "m: [1, -2] before, [1, -1] after"},
        GlobalCase{"StructField", "  global p: struct P {x: int32, y: int32};\n", "in x: int32, out y: int32",
                   "*&p->y = x * 2; y = x;", "p: {0, -2} before, {0, -1} after"},
        GlobalCase{"NaNInBoth", "  global d: double = 1.0;\n", "in x: double, out y: double",
                   "d = (0.0 / 0.0) * 2.0; y = x;", nullptr},
        GlobalCase{"OnlyALocalDiffers", "  global g: int32 = 0;\n", "in x: int32, out y: int32",
                   "local t: int32; t = x * 2; g = x; y = x;", nullptr}),
    [](const auto& aInfo) { return std::string(aInfo.param.fName); });

TEST(TyxoTester, FirstDifferingCombinationIsNamedInOrder) {
    // Only x = 1 with z = -1 differs first: combinations run with the first input outermost.
    RewriteDoubling wrong(RewriteDoubling::AddOne);
    TyxoTester tester(&wrong, fcnText("in x: int32, in z: int32, out y: int32", "y = x * 2 + z;"), defaults());
    EXPECT_FALSE(tester.transformIsSound());
    // For x = -1 the product is -2 and the rewrite gives 0, so the very first pair already
    // differs. Inputs are printed in parameter order with a comma between them.
    EXPECT_EQ(tester.mismatchInput(), "-1,-1");
}

TEST(TyxoTester, MismatchOnlyWhereTheRewriteDiffers) {
    // x*2 -> x: agrees only for 0; the first candidate is -1.
    RewriteDoubling wrong(RewriteDoubling::DropFactor);
    TyxoTester tester(&wrong, fcnText("in b: bool, in x: double, out y: double", "y = x * 2.0;"), defaults());
    EXPECT_FALSE(tester.transformIsSound());
    // The candidates for bool start with false and those for double with -1. b does not affect the
    // result, so the first combination is the one named.
    EXPECT_EQ(tester.mismatchInput(), "false,-1");
}

TEST(TyxoTester, NaNInBothStatesPassesNaNInOneFails) {
    RewriteDoubling sound(RewriteDoubling::Sound);
    TyxoTester same(&sound, fcnText("out y: double", "y = (0.0 / 0.0) * 2.0;"), defaults());
    EXPECT_TRUE(same.transformIsSound());
    // The type has to be certain before the cast below, so this is an ASSERT.
    ASSERT_TRUE(CG::DoubleConst::isa(same.before().result()));
    EXPECT_TRUE(std::isnan(static_cast<CG::DoubleConst*>(same.before().result())->toDouble()));

    // x*2 -> x: NaN stays NaN, infinity stays infinity, but -1 and 1 differ.
    RewriteDoubling wrong(RewriteDoubling::DropFactor);
    TyxoTester one(&wrong, fcnText("in x: single, out y: single", "y = x * 2.0f;"), defaults());
    EXPECT_FALSE(one.transformIsSound());
}

// fWhy is what mismatchInput() holds after the refusal: the same text names a differing input
// after a run and the reason when there was none.
struct CannotRunCase {
    const char* fName;
    const char* fParams;
    const char* fBody;
    const char* fAssertion; // null: none
    const char* fWhy;
};

class TesterCannotRun : public ::testing::TestWithParam<CannotRunCase> {};

// A check that cannot try the inputs proves nothing: it fails and says why.
TEST_P(TesterCannotRun, FailsWithAReason) {
    const CannotRunCase& c = GetParam();
    RewriteDoubling sound(RewriteDoubling::Sound);
    // The states are prepared inside transformIsSound(), while the recorder is active, so the
    // sanity checks are switched off to keep their reports out.
    TyxoTester tester(&sound, fcnText(c.fParams, c.fBody), noSanity());
    CG::AssertionRecorder recorder;
    EXPECT_FALSE(tester.transformIsSound());
    if (c.fAssertion)
        EXPECT_TRUE(recorder.contains(c.fAssertion)) << recorder.size();
    else
        EXPECT_TRUE(recorder.empty());
    EXPECT_EQ(tester.mismatchInput(), c.fWhy);
    EXPECT_EQ(tester.before().result(), nullptr) << "nothing may be interpreted";
}

// The refusals cover the number of inputs, an input type without candidates and two output types.
// WideIntegerOutput has a body that is simple to run; its 65 bits alone make the comparison
// impossible. Input 1 is the second parameter, since they count from 0.
INSTANTIATE_TEST_SUITE_P(
    Signatures, TesterCannotRun,
    ::testing::Values(
        CannotRunCase{"SixInputs", "in a: int32, in b: int32, in c: int32, in d: int32, in e: int32, in g: int32, out y: int32",
                      "y = a * 2;", "Unsupported number of inputs for transformIsSound", "too many inputs (6)"},
        CannotRunCase{"InputWithoutCandidates", "in x: int32, in p: char, out y: int32", "y = x * 2;", nullptr,
                      "input 1 has no candidate values"},
        CannotRunCase{"BoolOutput", "in x: int32, out y: bool", "y = x > 0;", "Unexpected type for transformIsSound",
                      "unsupported output type"},
        CannotRunCase{"WideIntegerOutput", "in x: int32, out y: int65", "y = 1;",
                      "Unsupported number of bits in IntegerType", "unsupported output: integer of 65 bits"}),
    [](const auto& aInfo) { return std::string(aInfo.param.fName); });

TEST(TyxoTester, StatesArePreparedOnceOnFirstUse) {
    int calls = 0;
    // The hook is a lambda without captures, so it reaches the counter through a static pointer.
    // The pointer is set to this run's counter before the hook can be called.
    static int* sCalls = nullptr;
    sCalls = &calls;
    TyxoTester::Options opts(TyxoTester::MUST_BE_SANE, TyxoTester::MUST_BE_SANE, nullptr, nullptr,
                             [](CG::Fcn*) { ++*sCalls; }, nullptr, nullptr, "here.cpp", 7);
    RewriteDoubling sound(RewriteDoubling::Sound);
    TyxoTester tester(&sound, fcnText("in x: int32, out y: int32", "y = x * 2;"), opts);
    // Asking for the states does not prepare them, so the hook has not run yet.
    tester.before();
    tester.after();
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(tester.transformIsSound());
    // One call for the state before and one for the state after the transform.
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(tester.transformIsSound());
    // The second check uses the prepared states again; preparing them once more would have raised
    // the count.
    EXPECT_EQ(calls, 2);
    // Each state parses the text into a context of its own, so rewriting one copy cannot change
    // the other.
    EXPECT_NE(tester.before().ctx(), tester.after().ctx());
    EXPECT_EQ(tester.after().tyxo().find("x * 2"), std::string::npos);
}

TEST(TyxoTester, NamedFunctionIsTheOneUnderTest) {
    // The rewrite breaks only the first function; by default the last one is checked.
    const std::string text = "scope s {\n"
                             "  fcn doubled(in x: int32, out y: int32) { y = x * 2; }\n"
                             "  fcn plain(in x: int32, out y: int32) { y = x + 1; }\n"
                             "}\n";
    RewriteDoubling wrong(RewriteDoubling::DropFactor);
    // An empty name stands for the default choice. The wrong rewrite changes doubled from 2x to x
    // but finds no product in plain, so fSound tells which of the two was checked.
    struct Case {
        const char* fName;
        bool fSound;
        const char* fChecked; // null: no function
    } cases[] = {{"", true, "plain"},
                 {"plain", true, "plain"},
                 {"doubled", false, "doubled"},
                 {"nosuch", false, nullptr}};
    for (const Case& c : cases) {
        // Created before the tester so that a report about the name is caught whenever it is
        // raised.
        CG::AssertionRecorder reports;
        TyxoTester tester(&wrong, text, TyxoTester::Options(nullptr).setFcnUnderTest(c.fName));
        EXPECT_EQ(tester.transformIsSound(), c.fSound) << c.fName;
        if (c.fChecked) {
            ASSERT_NE(tester.before().fcn(), nullptr) << c.fName;
            EXPECT_STREQ(tester.before().fcn()->name(), c.fChecked);
            EXPECT_STREQ(tester.after().fcn()->name(), c.fChecked);
            EXPECT_TRUE(reports.empty()) << c.fName;
        } else {
            // An unknown name does not fall back to the last function: there is no function at
            // all, and the check fails.
            EXPECT_EQ(tester.before().fcn(), nullptr);
            EXPECT_TRUE(reports.contains("no function 'nosuch' in the text"));
        }
    }
}

// The constructor that takes only the transform-independent argument leaves these values, which
// the other tests rely on through defaults().
TEST(TyxoTester, DefaultOptions) {
    TyxoTester::Options o(nullptr);
    EXPECT_EQ(o.sanityCheckBefore(), TyxoTester::MUST_BE_SANE);
    EXPECT_EQ(o.sanityCheckAfter(), TyxoTester::MUST_BE_SANE);
    EXPECT_EQ(o.ctxBefore(), nullptr);
    EXPECT_EQ(o.ctxAfter(), nullptr);
    EXPECT_EQ(o.getKRAVPreprocessor(), nullptr);
    EXPECT_EQ(o.getTgtModScopeName(), nullptr);
    EXPECT_EQ(o.sanityCheckOptions(), nullptr);
    EXPECT_EQ(o.fileName(), "UNKNOWN");
    EXPECT_EQ(o.lineNumber(), -1);
    EXPECT_EQ(o.fcnUnderTest(), "");
}

TEST(TyxoTesterInputs, TablesAndTypes) {
    CG::TyxoTesterInputs inputs;
    // The largest 64-bit unsigned value, 2^64 - 1, closes the table.
    EXPECT_EQ(inputs.uint64Inputs().back(), 18446744073709551615ull);
    std::vector<float> f = inputs.floatInputs();
    ASSERT_EQ(f.size(), 7u);
    // Only NaN is unequal to itself, so this says that the last candidate is NaN.
    EXPECT_NE(f.back(), f.back());
    // Emptying the copy must leave the table alone, so the next call still delivers all seven
    // values.
    f.clear();
    EXPECT_EQ(inputs.floatInputs().size(), 7u);
    EXPECT_EQ(inputs.int8Inputs(), (std::vector<signed char>{-1, 0, 1, -128, 127}));

    CG_Ctx* ctx = cg_ctx_create();
    CG::TypeFactory types(ctx);
    EXPECT_EQ(CG::TyxoTesterInputs::constInputs(types.integerType(32, true)).size(), 5u);
    std::vector<CG::Const*> u8 = CG::TyxoTesterInputs::constInputs(types.integerType(8, false));
    ASSERT_EQ(u8.size(), 4u);
    // The unsigned table holds 0 twice, since the smallest value of an unsigned type is 0 again.
    // For int8 the same place holds -128.
    const std::int64_t want[] = {0, 1, 0, 255};
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(CG::ConstTools::representsSameNumber(u8[i], want[i])) << i;
    // The constants carry the type that was asked for. Comparing pointers works because the
    // factory gives the same type object for the same width and sign.
    EXPECT_EQ(u8[3]->type(), types.integerType(8, false));
    EXPECT_TRUE(TyxoTester::supportsType(types.boolType()));
    EXPECT_TRUE(TyxoTester::supportsType(types.singleType()));
    EXPECT_TRUE(TyxoTester::supportsType(types.doubleType()));
    EXPECT_FALSE(TyxoTester::supportsType(types.charType()));
    // Null counts as an unsupported type, so callers need no check of their own.
    EXPECT_FALSE(TyxoTester::supportsType(nullptr));
    cg_ctx_destroy(ctx);
}

// A key is normally the component and the identifier joined by a colon. Only the exact component
// "Tessel:legacy_two_part" loses its second part: with a further part, or under another first
// part, it is kept whole.
TEST(TyxoTestState, MessageKeys) {
    using CG::TyxoTesterInternal::messageKey;
    EXPECT_EQ(messageKey(resource_core::BaseMsgID("Coder:interp", "DivideByZero")), "Coder:interp:DivideByZero");
    EXPECT_EQ(messageKey(resource_core::BaseMsgID("Tessel:legacy_two_part", "x")), "Tessel:x");
    EXPECT_EQ(messageKey(resource_core::BaseMsgID("Tessel:legacy_two_part:more", "x")),
              "Tessel:legacy_two_part:more:x");
    EXPECT_EQ(messageKey(resource_core::BaseMsgID("Other:legacy_two_part", "x")), "Other:legacy_two_part:x");
}

// fBefore and fAfter are the expectations for the two states. fPrefix is the start of the one
// report expected, to which the checker's output is added.
struct SanityCase {
    const char* fName;
    TyxoTester::OptionSpec fBefore;
    TyxoTester::OptionSpec fAfter;
    RewriteDoubling::Mode fMode;
    const char* fPrefix; // null: no report
};

class TesterSanity : public ::testing::TestWithParam<SanityCase> {};

TEST_P(TesterSanity, ExpectationsAreReportedWithTheCheckersOutput) {
    const SanityCase& c = GetParam();
    RewriteDoubling pass(c.fMode);
    TyxoTester::Options opts(c.fBefore, c.fAfter, nullptr, nullptr, nullptr, nullptr, nullptr, "f.cpp", 1);
    TyxoTester tester(&pass, fcnText("in x: int32, out y: int32", "y = x * 2;"), opts);
    // Has to be in place before the next line, since preparing the states is what raises the
    // reports.
    CG::AssertionRecorder recorder;
    tester.before().fcn(); // prepares both states
    if (!c.fPrefix) {
        EXPECT_TRUE(recorder.empty());
        return;
    }
    ASSERT_EQ(recorder.size(), 1u);
    // The text after the prefix is taken from the after state itself, so the test does not depend
    // on the checker's wording.
    EXPECT_EQ(recorder.reports()[0].text, std::string(c.fPrefix) + tester.after().sanityCheckOutput());
    // The report carries the tester's own fixed location, not the "f.cpp" given in the options.
    EXPECT_EQ(recorder.reports()[0].file, "krav_xform/testing/tyxotesterimpl");
}

// The value 7 is none of the named settings and is treated like MUST_BE_INSANE: the IR left by
// Break is broken, as demanded, so nothing is reported. NoCheckOfBrokenIr is silent for another
// reason, as no expectation is tested there.
INSTANTIATE_TEST_SUITE_P(
    Expectations, TesterSanity,
    ::testing::Values(
        SanityCase{"BothSane", TyxoTester::MUST_BE_SANE, TyxoTester::MUST_BE_SANE, RewriteDoubling::Sound, nullptr},
        SanityCase{"NoCheckOfBrokenIr", TyxoTester::NO_CHECK, TyxoTester::NO_CHECK, RewriteDoubling::Break, nullptr},
        SanityCase{"BrokenAfter", TyxoTester::MUST_BE_SANE, TyxoTester::MUST_BE_SANE, RewriteDoubling::Break,
                   "The IR after the transform is not sane: "},
        SanityCase{"SaneButMustNotBe", TyxoTester::NO_CHECK, TyxoTester::MUST_BE_INSANE, RewriteDoubling::Sound,
                   "The IR after the transform is sane: "},
        SanityCase{"AnyOtherValueMeansInsane", TyxoTester::NO_CHECK, static_cast<TyxoTester::OptionSpec>(7),
                   RewriteDoubling::Break, nullptr}),
    [](const auto& aInfo) { return std::string(aInfo.param.fName); });

} // namespace
