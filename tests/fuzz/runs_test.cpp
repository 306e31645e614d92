// The random-IR runner's own comparison of a function's runs before and after its passes (where some
// input makes a run fail, and for a printed text parsed back): the result of every run, and what each
// run that ended left in the globals.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "runs.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/fcn/fcn.hpp"

namespace {

struct Parsed {
    std::shared_ptr<CG_Ctx> ctx{cg_ctx_create(), cg_ctx_destroy};
    krav_fuzz::Runs runs;
};

std::unique_ptr<Parsed> runText(const std::string& aGlobals, const std::string& aParams, const std::string& aBody) {
    auto p = std::make_unique<Parsed>();
    const std::string text = "scope s {\n" + aGlobals + "  fcn f(" + aParams + ") {\n    " + aBody + "\n  }\n}\n";
    CG::tyxoTest::IrScope scope = CG::tyxoTest::TextScope::parse(p->ctx.get(), text);
    CG::Fcn* f = scope.findFcn("f");
    EXPECT_NE(f, nullptr) << text;
    if (f)
        p->runs = krav_fuzz::runAll(f);
    return p;
}

struct RunsCase {
    const char* fName;
    const char* fBeforeGlobals;
    const char* fAfterGlobals; // null: the same as before
    const char* fParams;
    const char* fBefore;
    const char* fAfter;
    const char* fDiffers; // "" when the runs agree
};

class RunnerComparison : public ::testing::TestWithParam<RunsCase> {};

// The candidates of an int32 run in the order -1, 0, 1, min, max; a run that traps (x = 0 dividing by x)
// is compared by its error alone.
TEST_P(RunnerComparison, ComparesResultsAndWhatRunsLeaveInGlobals) {
    const RunsCase& c = GetParam();
    auto before = runText(c.fBeforeGlobals, c.fParams, c.fBefore);
    auto after = runText(c.fAfterGlobals ? c.fAfterGlobals : c.fBeforeGlobals, c.fParams, c.fAfter);
    // Each side alone agrees with itself.
    std::string call;
    EXPECT_EQ(krav_fuzz::differ(before->runs, before->runs, call), "");
    EXPECT_EQ(krav_fuzz::differ(before->runs, after->runs, call), c.fDiffers);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunnerComparison,
    ::testing::Values(
        RunsCase{"GlobalWrittenOtherwise", "  global g: int32 = 0;\n", nullptr, "in x: int32, out y: int32",
                 "g = x * 2; y = CORE_DIV<int32, brk_div0>(1, x);", "g = x; y = CORE_DIV<int32, brk_div0>(1, x);",
                 "f(-1): global g: -2 before, -1 after"},
        RunsCase{"WrittenByACallee", "  global g: int32 = 5;\n  fcn bump(in n: int32) { g = g + n * 2; }\n", nullptr,
                 "in x: int32, out y: int32", "bump(x); y = CORE_DIV<int32, brk_div0>(1, x);",
                 "bump(x - 1); y = CORE_DIV<int32, brk_div0>(1, x);", "f(-1): global g: 3 before, 1 after"},
        RunsCase{"MatrixElement", "  global m: matrix<int32, 1, 2> = (1, 2);\n", nullptr, "in x: int32, out y: int32",
                 "*matref<ptr<int32>>(&m, 1) = x * 2; y = x;", "*matref<ptr<int32>>(&m, 1) = x; y = x;",
                 "f(-1): global m: [1, -2] before, [1, -1] after"},
        RunsCase{"StructField", "  global p: struct P {x: int32, y: int32};\n", nullptr, "in x: int32, out y: int32",
                 "*&p->y = x * 2; y = x;", "*&p->y = x; y = x;", "f(-1): global p: {0, -2} before, {0, -1} after"},
        // Only after the runs that end: x = -1 traps after writing g otherwise, x = 1 is named.
        RunsCase{"OnlyWhereTheRunEnds", "  global g: int32 = 0;\n", nullptr, "in x: int32, out y: int32",
                 "g = x * 2; y = CORE_DIV<int32, brk_div0>(1, x + 1);",
                 "g = x * 3; y = CORE_DIV<int32, brk_div0>(1, x + 1);", "f(1): global g: 2 before, 3 after"},
        RunsCase{"TheResultFirst", "  global g: int32 = 0;\n", nullptr, "in x: int32, out y: int32",
                 "g = x * 2; y = CORE_DIV<int32, brk_div0>(1, x);", "g = x; y = CORE_DIV<int32, brk_div0>(2, x);",
                 "f(-1): -1 before, -2 after"},
        RunsCase{"AnErrorAgainstAResult", "  global g: int32 = 0;\n", nullptr, "in x: int32, out y: int32",
                 "g = x; y = CORE_DIV<int32, brk_div0>(1, x);", "g = x; y = x;",
                 "f(0): error DivisionByZero before, 0 after"},
        RunsCase{"NaNInBoth", "  global d: double = 1.0;\n", nullptr, "in x: double, out y: double",
                 "d = (0.0 / 0.0) * 2.0; y = x;", "d = 0.0 / 0.0; y = x;", ""},
        RunsCase{"OnlyALocalDiffers", "  global g: int32 = 0;\n", nullptr, "in x: int32, out y: int32",
                 "local t: int32; t = x * 2; g = x; y = x;", "local t: int32; t = x; g = x; y = x;", ""},
        RunsCase{"RemovedByThePass", "  global g: int32 = 0;\n", "", "in x: int32, out y: int32",
                 "g = x * 2; y = x;", "y = x;", ""},
        // A lowering that scales a global holds it in another representation.
        RunsCase{"TypeChangedByThePass", "  global g: int32 = 0;\n", "  global g: int64 = 0;\n",
                 "in x: int32, out y: int32", "g = x * 2; y = x;", "g = cast<int64>(x) * 4; y = x;", ""}),
    [](const auto& aInfo) { return std::string(aInfo.param.fName); });

} // namespace
