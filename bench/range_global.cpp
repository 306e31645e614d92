// The whole-program range analysis over generated programs of 10^2 .. 10^3 functions. Function k has
// a branch and a counted loop and calls k+1, k+2 and k+3 (when they exist), passing the constants 1
// and 2 and its own input, so a function meets at most three input ranges however long the call
// chains. Reports the time per function and the live instances per function, under the Equal and the
// Contain policy.

#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

#include "growth.hpp"
#include "krav_xform/analysis/range/globalanalysis.hpp"
#include "krav_xform/analysis/range/reusepolicy.hpp"
#include "krav_xform/dom_core/analysis/range/globalanalysisimpl.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/util_prim/poolowned.hpp"

namespace {

using namespace CG;
using namespace CG::analysis::range;

std::string generate(int aFcns) {
    std::ostringstream t;
    t << "scope g {\n";
    for (int k = 0; k < aFcns; ++k) {
        t << "  fcn f" << k << "(in a: int32, out r: int32) {\n"
          << "    local t: int32;\n    local i: int32;\n    local c: int32;\n"
          << "    t = a + " << (k % 7) << ";\n"
          << "    if (t < 100) {\n      t = t + 1;\n    } else {\n      t = 0;\n    }\n"
          << "    for (i = 0 : 1 : 9) {\n      t = t + i;\n    }\n";
        const char* args[] = {"1", "a", "2"};
        for (int j = 1; j <= 3; ++j)
            if (k + j < aFcns)
                t << "    c = f" << (k + j) << "(" << args[j - 1] << ");\n    t = t + c;\n";
        t << "    r = t;\n  }\n";
    }
    t << "}\n";
    return t.str();
}

template <bool Contain> void BM_GlobalAnalysis(benchmark::State& aState) {
    const int n = static_cast<int>(aState.range(0));
    CG_Ctx* ctx = cg_ctx_create();
    tyxoTest::IrScope sc = tyxoTest::TextScope::parse(ctx, generate(n));
    Fcn* entry = sc.findFcn("f0");
    MemPool* entryPool = mempool_create("bench_global_entries");
    Array<Fcn*>* entries = new (mempool_alloc_fast(entryPool, sizeof(Array<Fcn*>))) Array<Fcn*>(entryPool, 1);
    entries->set(0, entry);
    double instances = 0;
    for (auto _ : aState) {
        MemPool* pool = mempool_create("bench_global");
        {
            ReusePolicy* policy = Contain ? ReusePolicyFactory::reusePolicyContain(pool)
                                          : ReusePolicyFactory::reusePolicyEqual(pool);
            GlobalAnalysis ga(pool, policy, entries, nullptr, nullptr, nullptr);
            ga.computeRanges();
            instances = ga.impl()->numInstances();
        }
        mempool_destroy(pool);
    }
    aState.counters["functions"] = n;
    aState.counters["instances_per_fcn"] = instances / n;
    aState.counters["per_fcn"] = benchmark::Counter(
        static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    poolDelete(entries);
    mempool_destroy(entryPool);
    sc = tyxoTest::IrScope(nullptr);
    cg_ctx_destroy(ctx);
}
BENCHMARK(BM_GlobalAnalysis<false>)->Name("Equal")->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlobalAnalysis<true>)->Name("Contain")->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return benchgrowth::runAndPrintGrowth(argc, argv, "functions");
}
