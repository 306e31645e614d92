// What shape statistics cost: after a scope transform the statistics service describes every
// expression node of the scope's functions. Measured beside the optimization pipeline
// (ConstantFold, CopyPropagation, DeadCodeElimination) on the same scope, in one run: the pipeline
// alone, and one statistics pass over the scope the pipeline leaves. Reported per node; the growth per
// 10x more statements follows (10 is linear).
#include "growth.hpp"

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include "krav_xform/dom_core/service/collectstatisticsservice.hpp"
#include "krav_xform/driver/driver.hpp"
#include "krav_xform/xform/transform.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"

namespace {

constexpr int kVars = 16;
// Caps a function's size, so a larger scope gets more functions, not longer ones: 1000 statements
// make two functions, 1200 would make a third of 200.
constexpr int kPerFcn = 500;

// Functions of kPerFcn statements over a few locals, with a loop every 50 statements.
std::string program(int aStatements) {
    std::string t = "scope b {\n";
    for (int f = 0, n = 0; n < aStatements; ++f) {
        t += "  fcn f" + std::to_string(f) + "(in x: int32, out y: int32) {\n    local k: int32;\n";
        for (int i = 0; i < kVars; ++i)
            t += "    local v" + std::to_string(i) + ": int32 = " + std::to_string(i) + ";\n";
        for (int i = 0; i < kPerFcn && n < aStatements; ++i, ++n) {
            // Taking indices modulo kVars keeps each name among the declared v0 to v15: i = 5
            // writes v5 from v4 (36 % 16) and v1 (17 % 16).
            const std::string lhs = "v" + std::to_string(i % kVars);
            const std::string a = "v" + std::to_string((i * 7 + 1) % kVars);
            const std::string b = "v" + std::to_string((i * 3 + 2) % kVars);
            if (i % 50 == 49)
                t += "for (k = 0 : 1 : 3) {\n" + lhs + " = " + a + " + x;\n}\n";
            else
                t += lhs + " = " + a + " * 3 + " + b + " - x;\n";
        }
        // The output reads two locals, without which dead code elimination could drop the whole
        // chain of assignments behind them.
        t += "y = v0 + v1;\n  }\n";
    }
    return t + "}\n";
}

using CG::driver::ScopeTarget;

// Stands in for the transform that postpass must be handed; its processScope is empty, since the
// driver has already done the work by then.
class Named : public CG::ScopeTransform {
  public:
    std::string name() const override { return "Pipeline"; }

  protected:
    void processScope(CG::Scope*) const override {}
};

// Counts the graph nodes of functions declared directly in aScope, without descending into child
// scopes; program() makes a single scope. The kind check must precede the cast, and a function
// with no graph adds nothing.
long nodesOf(CG::Scope* aScope) {
    long n = 0;
    for (CG::Symbol* s = aScope->head(); s; s = s->next())
        if (cg_const_is_function(s))
            if (CG::Cfg* cfg = CG::Fcn::cast(static_cast<CG_Obj*>(s))->cfg())
                n += cfg->numNodes();
    return n;
}

// Sums over every iteration at one size, including the trial rounds the benchmark library runs to
// choose its iteration count. Times and nodes grow together, so their quotient needs no division
// by runs.
struct Figures {
    double pipelineSeconds = 0, statsSeconds = 0;
    long nodes = 0;
    int runs = 0;
};
std::map<int, Figures> gFigures;

void BM_PipelineThenStatistics(benchmark::State& aState) {
    const int n = static_cast<int>(aState.range(0));
    const std::string text = program(n);
    CG::driver::Driver driver;
    for (const char* p : {"ConstantFold", "CopyPropagation", "DeadCodeElimination"})
        driver.addFcnTransform(p, nullptr);
    CG::DefaultServices services;
    // A std::map reference stays valid as other sizes are inserted, and the ordered keys make main
    // print sizes ascending.
    Figures& fig = gFigures[n];
    using Clock = std::chrono::steady_clock;
    for (auto _ : aState) {
        aState.PauseTiming();
        // The pipeline rewrites the scope, so each iteration parses a fresh one, outside the timed
        // part.
        CG_Ctx* ctx = cg_ctx_create();
        CG::Scope* scope = CG::tyxoTest::TextScope::parse(ctx, text).scope();
        ScopeTarget target(scope);
        aState.ResumeTiming();
        const auto t0 = Clock::now();
        driver.execute(target, services);
        // Ends the pipeline's share and starts the statistics' share; the benchmark's own time
        // covers both together.
        const auto t1 = Clock::now();
        CG::CollectStatisticsService stats;
        Named named;
        stats.postpass(scope, &named);
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(stats.datumCount());
        aState.PauseTiming();
        fig.pipelineSeconds += std::chrono::duration<double>(t1 - t0).count();
        fig.statsSeconds += std::chrono::duration<double>(t2 - t1).count();
        // Counted after the pipeline, so the per-node figure divides by what the statistics pass
        // saw, and before the context that holds the scope is destroyed.
        fig.nodes += nodesOf(scope);
        ++fig.runs;
        cg_ctx_destroy(ctx);
        aState.ResumeTiming();
    }
    aState.SetItemsProcessed(aState.iterations() * n);
}
BENCHMARK(BM_PipelineThenStatistics)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Has to come first, because the benchmarks fill gFigures as they run.
    const int rc = benchgrowth::runAndPrintGrowth(argc, argv, "statements");
    for (const auto& [n, f] : gFigures)
        if (f.runs > 0 && f.nodes > 0)
            std::printf("statistics %d statements: %.1f ns per node, %.3f of the pipeline's time\n", n,
                        1e9 * f.statsSeconds / static_cast<double>(f.nodes), f.statsSeconds / f.pipelineSeconds);
    return rc;
}
