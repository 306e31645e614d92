// Copy propagation on generated functions of 10^3 .. 1.6*10^4 statements: a straight chain of copies
// (every read replaced) and copies made on both arms of ifs (every other read blocked by the join).

#include <benchmark/benchmark.h>

#include <string>

#include "krav_xform/dom_core/optimization/cg_copy_propagation.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/fcn/fcn.hpp"

namespace {

// Leaves the function and scope open for the caller to close. The copy of y gives x0 a value, so
// statement i can always read x(i-1).
std::string header(int aVars) {
    std::string t = "scope p {\n  fcn f(in y: int32, in b: bool, out r: int32) {\n";
    for (int i = 0; i < aVars; ++i)
        t += "    local x" + std::to_string(i) + ": int32;\n";
    return t + "    x0 = y;\n";
}

// Every third statement adds 1 and so ends a run of copies: x1 = x0, x2 = x1, x3 = x2 + 1, then x4
// copies x3. Reads of x1 and x2 can go back to y, those of x4 only to x3.
std::string chain(int aStmts) {
    std::string t = header(aStmts);
    for (int i = 1; i < aStmts; ++i)
        t += "    x" + std::to_string(i) + " = x" + std::to_string(i - 1) + (i % 3 ? ";\n" : " + 1;\n");
    return t + "    r = x" + std::to_string(aStmts - 1) + ";\n  }\n}\n";
}

// Odd statements are plain copies; even ones copy on one arm and add 1 on the other, so the next
// read of x2 is reached by two different definitions. An if counts as one statement.
std::string branches(int aStmts) {
    std::string t = header(aStmts);
    for (int i = 1; i < aStmts; ++i) {
        const std::string x = "x" + std::to_string(i), prev = "x" + std::to_string(i - 1);
        if (i % 2)
            t += "    " + x + " = " + prev + ";\n";
        else
            t += "    if (b) {\n      " + x + " = " + prev + ";\n    } else {\n      " + x + " = " + prev + " + 1;\n    }\n";
    }
    return t + "    r = x" + std::to_string(aStmts - 1) + ";\n  }\n}\n";
}

void run(benchmark::State& aState, std::string (*aGen)(int)) {
    const std::string text = aGen(static_cast<int>(aState.range(0)));
    // Propagation changes the function it is given, so each iteration needs a newly parsed one.
    for (auto _ : aState) {
        aState.PauseTiming();
        CG_Ctx* ctx = cg_ctx_create();
        CG::Fcn* f = CG::tyxoTest::TextScope::parse(ctx, text).findFcn("f");
        aState.ResumeTiming();
        benchmark::DoNotOptimize(CG::cg_copy_propagation(f, nullptr, nullptr));
        aState.PauseTiming();
        cg_ctx_destroy(ctx);
        aState.ResumeTiming();
    }
    // Supplies the N against which Complexity() fits the measured times.
    aState.SetComplexityN(aState.range(0));
}

void BM_CopyPropChain(benchmark::State& aState) { run(aState, chain); }
void BM_CopyPropBranches(benchmark::State& aState) { run(aState, branches); }

// Range adds both ends to the powers of two between them, so the sizes are 1000, 1024, 2048, 4096,
// 8192 and 16000.
BENCHMARK(BM_CopyPropChain)->RangeMultiplier(2)->Range(1000, 16000)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyPropBranches)->RangeMultiplier(2)->Range(1000, 16000)->Complexity()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
