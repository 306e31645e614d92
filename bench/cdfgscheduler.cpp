// The iterative ASAP pipeline scheduler (construction with its critical path, then perform: the bound
// search, the stage crossings) over generated functions whose graphs have about 10^2, 10^3 and 10^4
// nodes, in four stages. Two shapes: "chain", one dependence chain (each placement pass places few
// nodes), and "mixed", statements reading an earlier value and an input, with an if/else every tenth
// statement whose definitions merge in the reads after it. Building the graph from a fresh parse is
// not timed. Counters: nodes (in topological order) and trials (placement runs of the search).
#include "growth.hpp"

#include <filesystem>
#include <string>
#include <unistd.h>

#include "krav_xform/dom_core/analysis/cdfgscheduler.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/fcn/fcn.hpp"

namespace {

// About five graph nodes per statement.
std::string program(int aNodes, bool aChain) {
    const int stmts = std::max(2, aNodes / 5);
    std::string decls, body;
    for (int i = 0; i < stmts; ++i) {
        decls += "    local t" + std::to_string(i) + ": int32;\n";
        const std::string t = "t" + std::to_string(i);
        if (i == 0) {
            body += "    t0 = x * 3;\n";
            continue;
        }
        const std::string prev = "t" + std::to_string(i - 1);
        const std::string from = aChain ? prev : "t" + std::to_string((i * 7919) % i);
        if (!aChain && i % 10 == 0)
            body += "    if (" + prev + " > 0) {\n      " + t + " = " + from + " + x;\n    } else {\n      " + t + " = " +
                    from + " - x;\n    }\n";
        else
            body += "    " + t + " = " + from + (i % 3 == 0 ? " * " : " + ") + (aChain ? "x" : prev) + ";\n";
    }
    return "scope b {\n  fcn f(in x: int32, out y: int32) {\n" + decls + body + "    y = t" +
           std::to_string(stmts - 1) + ";\n  }\n}\n";
}

void run(benchmark::State& aState, bool aChain) {
    const std::string text = program(static_cast<int>(aState.range(0)), aChain);
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("bench_cdfgscheduler_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    double nodes = 0, trials = 0;
    for (auto _ : aState) {
        aState.PauseTiming();
        CG_Ctx* ctx = cg_ctx_create();
        CG::Fcn* f = CG::tyxoTest::TextScope::parse(ctx, text).findFcn("f");
        MemPool* pool = mempool_create("bench cdfg scheduler");
        CG::CDFG* g = CG::cg_construct_Cdfg(pool, f, nullptr, false, false, false, nullptr, nullptr);
        aState.ResumeTiming();
        {
            CG::CdfgIterativeASAPScheduler s(g, pool, true, 3);
            s.setOutputDirectory(dir.string());
            s.perform();
            nodes = s.nodes()->size();
            trials = s.numTrials();
        }
        aState.PauseTiming();
        g->~CDFG();
        mempool_destroy(pool);
        cg_ctx_destroy(ctx);
        aState.ResumeTiming();
    }
    std::filesystem::remove_all(dir);
    aState.counters["nodes"] = nodes;
    aState.counters["trials"] = trials;
}

void BM_CdfgScheduleChain(benchmark::State& aState) {
    run(aState, true);
}
void BM_CdfgScheduleMixed(benchmark::State& aState) {
    run(aState, false);
}
BENCHMARK(BM_CdfgScheduleChain)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CdfgScheduleMixed)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return benchgrowth::runAndPrintGrowth(argc, argv, "nodes");
}
