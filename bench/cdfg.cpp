// Control/data-flow graphs of generated functions of 10^3 .. 10^5 statements: blocks of straight code,
// ifs with both arms, switches and counted loops with an if inside, each over locals of its own that it
// writes before it reads, and an output written in every block. "Build" times the use-def analysis,
// the construction of one graph (the IR stays as it is) and its topological order; "Construct" the
// construction alone; "ScopeEntry" the whole entry with output temporaries, virtual assignments and dead
// code elimination, on a fresh copy of the text each time.

#include <benchmark/benchmark.h>

#include <string>

#include "growth.hpp"
#include "krav_xform/dom_core/utility/cdfg.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/util_prim/poolowned.hpp"

namespace {

using namespace CG;

// About aStmts statements in blocks of ten.
std::string generate(int aStmts) {
    std::string locals, body;
    const int blocks = aStmts / 10;
    for (int b = 0; b < blocks; ++b) {
        const std::string t = "t" + std::to_string(b), u = "u" + std::to_string(b),
                          i = "i" + std::to_string(b);
        locals += "    local " + t + ": int32;\n    local " + u + ": int32;\n    local " + i + ": int32;\n";
        switch (b % 4) {
        case 0:
            body += "    " + t + " = a + " + std::to_string(b) + ";\n    " + u + " = " + t +
                    " * c;\n    y = y + " + u + " - " + t + ";\n";
            break;
        case 1:
            body += "    " + t + " = a;\n    if (a > " + std::to_string(b) + ") {\n      " + t + " = " + t +
                    " + c;\n      y = " + t + ";\n    } else {\n      " + u + " = c;\n      y = y + " + u +
                    ";\n    }\n";
            break;
        case 2:
            body += "    " + t + " = c;\n    switch (a) {\n    case 1: {\n      y = " + t +
                    ";\n    }\n    case 2: {\n"
                    "      y = y + " +
                    t + ";\n    }\n    default: {\n      " + u + " = " + t + " + 1;\n    }\n    }\n";
            break;
        default:
            body += "    " + t + " = 0;\n    for (" + i + " = 0 : 1 : 3) {\n      if (c > " + i +
                    ") {\n        " + t + " = " + t + " + " + i + ";\n      }\n    }\n    y = y + " + t +
                    ";\n";
            break;
        }
    }
    return "scope s {\n  fcn f(in a: int32, in c: int32, out y: int32) {\n" + locals + "    y = 0;\n" + body +
           "  }\n}\n";
}

void BM_Build(benchmark::State& aState) {
    const std::string text = generate(static_cast<int>(aState.range(0)));
    CG_Ctx* ctx = cg_ctx_create();
    Fcn* f = tyxoTest::TextScope::parse(ctx, text).findFcn("f");
    MemPool* pool = mempool_create("bench cdfg");
    for (auto _ : aState) {
        CDFG* g = cg_construct_Cdfg(pool, f, nullptr, false, false, false, nullptr, nullptr);
        IdLinkedList<Expr*>* order = g->toposort(pool);
        benchmark::DoNotOptimize(order->size());
        poolDelete(order);
        poolDelete(g);
    }
    mempool_destroy(pool);
    cg_ctx_destroy(ctx);
}

// The construction alone, once use-def has run.
void BM_Construct(benchmark::State& aState) {
    const std::string text = generate(static_cast<int>(aState.range(0)));
    CG_Ctx* ctx = cg_ctx_create();
    Fcn* f = tyxoTest::TextScope::parse(ctx, text).findFcn("f");
    MemPool* pool = mempool_create("bench cdfg");
    for (auto _ : aState) {
        aState.PauseTiming();
        CDFG* g = new (pool) CDFG(f, nullptr, false, false, false, nullptr, nullptr);
        g->runUseDefAnalysis();
        aState.ResumeTiming();
        g->construct();
        benchmark::DoNotOptimize(g->getCdfgOutExprs()->size());
        aState.PauseTiming();
        poolDelete(g);
        aState.ResumeTiming();
    }
    mempool_destroy(pool);
    cg_ctx_destroy(ctx);
}

void BM_ScopeEntry(benchmark::State& aState) {
    const std::string text = generate(static_cast<int>(aState.range(0)));
    for (auto _ : aState) {
        aState.PauseTiming();
        CG_Ctx* ctx = cg_ctx_create();
        tyxoTest::IrScope scope = tyxoTest::TextScope::parse(ctx, text);
        MemPool* pool = mempool_create("bench cdfg");
        aState.ResumeTiming();
        IdSet<CDFG*>* graphs =
            cg_construct_CDFG(pool, scope.scope(), nullptr, false, true, true, nullptr, nullptr, nullptr);
        benchmark::DoNotOptimize(graphs->size());
        cg_destroy_CDFG(graphs);
        aState.PauseTiming();
        mempool_destroy(pool);
        cg_ctx_destroy(ctx);
        aState.ResumeTiming();
    }
}

BENCHMARK(BM_Build)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Construct)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScopeEntry)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return benchgrowth::runAndPrintGrowth(argc, argv, "statements");
}
