// The per-function range analysis over generated functions of 10^3 .. 10^5 statements: straight-line
// arithmetic on a few variables, if/else arms on comparisons, while loops counting to a bound and
// counted loops, nested one deep. Reports the time per statement and the evaluations per definition
// (arrivals at a definition that were worked off). With --emit-c=N the same function is written as C,
// for the side-by-side run of an optimizer's value-range propagation on it. With --runs=N,K one process
// analyses the function of N statements K times and prints each analysis' time, user and system time
// and page faults: the first analysis in a process gets its memory fresh from the system, and the
// single timed iteration of the largest size is such a first one.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>

#include "growth.hpp"
#include "krav_xform/analysis/range/localanalysis.hpp"
#include "krav_xform/dom_core/analysis/analysismanager.hpp"
#include "krav_xform/dom_core/analysis/range/localanalysisimpl.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/fcn/fcn.hpp"

namespace {

using namespace CG;
using namespace CG::analysis::range;

// One function in two forms; the blocks are the same in both.
struct Generated {
    std::string tyxo;
    std::string c;
};

Generated generate(int aStatements) {
    std::mt19937 rng(42);
    std::ostringstream t, c;
    const char* vars[] = {"a", "b", "d", "e"};
    t << "scope g {\n  fcn f(in x: int32, in y: int32, out r: int32) {\n";
    c << "int f(int x, int y) {\n  int r = 0;\n";
    for (const char* v : vars) {
        t << "    local " << v << ": int32;\n";
        c << "  int " << v << " = 0;\n";
    }
    t << "    local i: int32;\n    local j: int32;\n";
    c << "  int i = 0; int j = 0;\n";
    t << "    a = x;\n    b = y;\n    d = 0;\n    e = 1;\n";
    c << "  a = x; b = y; d = 0; e = 1;\n";
    int made = 4;
    auto line = [&](const std::string& aText, int aIndent) {
        t << std::string(static_cast<std::size_t>(4 + 2 * aIndent), ' ') << aText << "\n";
        c << std::string(static_cast<std::size_t>(2 + 2 * aIndent), ' ') << aText << "\n";
    };
    auto assign = [&](int aIndent) {
        const char* l = vars[rng() % 4];
        const char* r1 = vars[rng() % 4];
        const int k = static_cast<int>(rng() % 7) + 1;
        const char* ops[] = {"+", "-", "&"};
        line(std::string(l) + " = " + r1 + " " + ops[rng() % 3] + " " + std::to_string(k) + ";", aIndent);
        ++made;
    };
    while (made < aStatements) {
        switch (rng() % 4) {
        case 0: assign(0); break;
        case 1: {
            const char* v = vars[rng() % 4];
            line(std::string("if (") + v + " < " + std::to_string(rng() % 100) + ") {", 0);
            assign(1);
            assign(1);
            line("} else {", 0);
            assign(1);
            line("}", 0);
            ++made;
            break;
        }
        case 2: {
            line("i = 0;", 0);
            line("while (i < " + std::to_string(rng() % 50 + 1) + ") {", 0);
            assign(1);
            line("i = i + 1;", 1);
            line("}", 0);
            made += 3;
            break;
        }
        default: {
            const std::string n = std::to_string(rng() % 20 + 1);
            t << "    for (j = 0 : 1 : " << n << ") {\n";
            c << "  for (j = 0; j <= " << n << "; j += 1) {\n";
            assign(1);
            line("}", 0);
            made += 2;
            break;
        }
        }
    }
    line("r = a + b + d + e;", 0);
    t << "  }\n}\n";
    c << "  return r;\n}\n";
    return {t.str(), c.str()};
}

void BM_LocalAnalysis(benchmark::State& aState) {
    const int n = static_cast<int>(aState.range(0));
    const Generated g = generate(n);
    CG_Ctx* ctx = cg_ctx_create();
    tyxoTest::IrScope sc = tyxoTest::TextScope::parse(ctx, g.tyxo);
    Fcn* f = sc.findFcn("f");
    double evaluations = 0;
    double defs = 0;
    for (auto _ : aState) {
        LocalAnalysis la(f, false);
        defs = 0;
        la.computeRanges();
        evaluations = static_cast<double>(la.impl()->numDefEvaluations());
        defs = static_cast<double>(la.impl()->numDefs());
        benchmark::DoNotOptimize(la.impl());
    }
    aState.counters["statements"] = n;
    aState.counters["evals_per_def"] = defs > 0 ? evaluations / defs : 0;
    aState.counters["per_stmt"] =
        benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
    sc = tyxoTest::IrScope(nullptr);
    cg_ctx_destroy(ctx);
}
BENCHMARK(BM_LocalAnalysis)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
// The largest size once: its analysis takes about the benchmark's minimum time, and repeats of it
// would be warm runs, where the figure stands for the first one in a process.
BENCHMARK(BM_LocalAnalysis)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

// The same function analysed after 100 analyses of it: every analysis puts its constraint assignments
// in with new node numbers and takes them out again, so this shows whether what an analysis costs
// grows with the analyses run before it (a pipeline of several range passes over one function).
void BM_LocalAnalysisAfterRuns(benchmark::State& aState) {
    const int n = static_cast<int>(aState.range(0));
    const Generated g = generate(n);
    CG_Ctx* ctx = cg_ctx_create();
    tyxoTest::IrScope sc = tyxoTest::TextScope::parse(ctx, g.tyxo);
    Fcn* f = sc.findFcn("f");
    for (int k = 0; k < 100; ++k) {
        LocalAnalysis la(f, false);
        la.computeRanges();
    }
    for (auto _ : aState) {
        LocalAnalysis la(f, false);
        la.computeRanges();
        benchmark::DoNotOptimize(la.impl());
    }
    aState.counters["statements"] = n;
    sc = tyxoTest::IrScope(nullptr);
    cg_ctx_destroy(ctx);
}
BENCHMARK(BM_LocalAnalysisAfterRuns)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Analyses of one function under an analysis manager, as a pass sees them in a scheduled run. With
// the second argument 1 the manager drops what it holds before each one, so the chains walk the
// function for the alias result again; with 0 the result the last analysis left is kept.
void BM_LocalAnalysisManaged(benchmark::State& aState) {
    const int n = static_cast<int>(aState.range(0));
    const bool drop = aState.range(1) != 0;
    const Generated g = generate(n);
    CG_Ctx* ctx = cg_ctx_create();
    tyxoTest::IrScope sc = tyxoTest::TextScope::parse(ctx, g.tyxo);
    Fcn* f = sc.findFcn("f");
    {
        CG::analysis::AnalysisManager m(ctx);
        m.fcnBegin(f);
        {
            LocalAnalysis la(f, false);
            la.computeRanges();
        }
        for (auto _ : aState) {
            if (drop) {
                m.fcnEnd(f);
                m.fcnBegin(f);
            }
            LocalAnalysis la(f, false);
            la.computeRanges();
            benchmark::DoNotOptimize(la.impl());
        }
        m.fcnEnd(f);
    }
    aState.counters["statements"] = n;
    sc = tyxoTest::IrScope(nullptr);
    cg_ctx_destroy(ctx);
}
BENCHMARK(BM_LocalAnalysisManaged)
    ->Args({10000, 1})
    ->Args({10000, 0})
    ->Args({100000, 1})
    ->Args({100000, 0})
    ->Unit(benchmark::kMillisecond);

// One process, one function, aRuns analyses of it one after the other: the time and the page faults of
// each, so that the first (what a single run of a pass pays) is seen beside the later ones.
int printRuns(int aStmts, int aRuns) {
    const Generated g = generate(aStmts);
    CG_Ctx* ctx = cg_ctx_create();
    int rc = 0;
    {
        tyxoTest::IrScope sc = tyxoTest::TextScope::parse(ctx, g.tyxo);
        Fcn* f = sc.findFcn("f");
        for (int k = 0; k < aRuns && f; ++k) {
            rusage r0, r1;
            getrusage(RUSAGE_SELF, &r0);
            const auto t0 = std::chrono::steady_clock::now();
            {
                LocalAnalysis la(f, false);
                la.computeRanges();
                benchmark::DoNotOptimize(la.impl());
            }
            const auto t1 = std::chrono::steady_clock::now();
            getrusage(RUSAGE_SELF, &r1);
            auto ms = [](const timeval& a, const timeval& b) {
                return (b.tv_sec - a.tv_sec) * 1e3 + (b.tv_usec - a.tv_usec) / 1e3;
            };
            std::printf("run %d: %.2f ms (user %.1f, system %.1f), %ld minor faults\n", k + 1,
                        std::chrono::duration<double, std::milli>(t1 - t0).count(), ms(r0.ru_utime, r1.ru_utime),
                        ms(r0.ru_stime, r1.ru_stime), r1.ru_minflt - r0.ru_minflt);
        }
        rc = f ? 0 : 1;
    }
    cg_ctx_destroy(ctx);
    return rc;
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--emit-c=", 9) == 0) {
            std::fputs(generate(std::atoi(argv[i] + 9)).c.c_str(), stdout);
            return 0;
        }
        if (std::strncmp(argv[i], "--emit-tyxo=", 12) == 0) {
            std::fputs(generate(std::atoi(argv[i] + 12)).tyxo.c_str(), stdout);
            return 0;
        }
        if (std::strncmp(argv[i], "--runs=", 7) == 0) {
            const char* comma = std::strchr(argv[i] + 7, ',');
            return printRuns(std::atoi(argv[i] + 7), comma ? std::atoi(comma + 1) : 3);
        }
    }
    return benchgrowth::runAndPrintGrowth(argc, argv, "statements");
}
