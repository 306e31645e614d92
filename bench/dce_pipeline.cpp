// Constant folding then dead code elimination, through the driver, on generated functions of 10^4 to
// 10^6 statements. The text mixes live straight-line code, counted loops with an if inside, dead
// stores to locals nobody reads, ifs on a constant condition and dead loops. Each iteration parses a
// fresh copy (not timed) and runs both passes on it. After the runs the time per statement and the
// ratio per 10x more statements are printed (10 is linear).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include "krav_xform/dom_core/service/service.hpp"
#include "krav_xform/driver/driver.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"

namespace {

constexpr int kVars = 32;

std::string v(int aI) {
    return "v" + std::to_string(aI % kVars);
}
std::string d(int aI) {
    return "d" + std::to_string(aI % kVars);
}

std::string generate(int aStatements) {
    std::string t = "scope b {\n  fcn f(in x: int32, out y: int32) {\n    local k: int32;\n    local j: int32;\n";
    for (int i = 0; i < kVars; ++i)
        t += "    local v" + std::to_string(i) + ": int32 = " + std::to_string(i) + ";\n    local d" +
             std::to_string(i) + ": int32;\n";
    int n = 0;
    for (int run = 0; n < aStatements; ++run) {
        const int kind = run % 5;
        if (kind == 1)
            t += "for (k = 0 : 1 : 3) {\nif (" + v(run) + " > x) {\n";
        else if (kind == 3)
            t += "if (" + std::to_string(run % 3) + " > 1) {\n";
        else if (kind == 4)
            t += "for (j = 0 : 1 : 2) {\n";
        for (int i = 0; i < 10 && n < aStatements; ++i, ++n) {
            if (kind == 2 || kind == 4)
                t += d(n) + " = " + d(n * 7 + 3) + " + " + v(n * 5 + 1) + " * 3;\n";
            else
                t += v(n) + " = " + v(n * 7 + 1) + " + " + v(n * 13 + 5) + " * (2 + 3);\n";
        }
        if (kind == 1)
            t += "}\n}\n";
        else if (kind == 3 || kind == 4)
            t += "}\n";
    }
    t += "y = v0 + v1 + v2;\n  }\n}\n";
    return t;
}

using CG::driver::ScopeTarget;

std::map<int, double> gSecondsPerStmt;

void BM_ConstantFoldThenDce(benchmark::State& aState) {
    const int n = static_cast<int>(aState.range(0));
    const std::string text = generate(n);
    CG::driver::Driver driver;
    driver.addFcnTransform("ConstantFold", nullptr);
    driver.addFcnTransform("DeadCodeElimination", nullptr);
    CG::DefaultServices services;
    double total = 0;
    for (auto _ : aState) {
        CG_Ctx* ctx = cg_ctx_create();
        {
            CG::tyxoTest::IrScope scope = CG::tyxoTest::TextScope::parse(ctx, text);
            ScopeTarget target(scope.scope());
            const auto start = std::chrono::steady_clock::now();
            driver.execute(target, services);
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            aState.SetIterationTime(took.count());
            total += took.count();
        }
        cg_ctx_destroy(ctx);
    }
    gSecondsPerStmt[n] = total / static_cast<double>(aState.iterations()) / n;
    aState.SetItemsProcessed(aState.iterations() * n);
}
BENCHMARK(BM_ConstantFoldThenDce)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    for (auto it = gSecondsPerStmt.begin(); it != gSecondsPerStmt.end(); ++it) {
        std::printf("%d statements: %.3f us per statement", it->first, it->second * 1e6);
        auto prev = it == gSecondsPerStmt.begin() ? gSecondsPerStmt.end() : std::prev(it);
        if (prev != gSecondsPerStmt.end())
            std::printf(", growth x%.2f per 10x", it->second * it->first / (prev->second * prev->first));
        std::printf("\n");
    }
    benchmark::Shutdown();
    return 0;
}
