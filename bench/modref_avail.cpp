// Available expressions over every function of a scope of 10^3 functions (each reads and writes
// globals and calls its neighbour), with mod-ref records from the context's mod-ref manager: the
// records are computed once; a further request walks the functions' modification counts, and not
// even that while no graph of the context was edited ("manager"). "per function" computes the scope's records afresh for each function, as every
// request did before the manager kept them; that costs a whole-program analysis per function, so it
// runs over every 25th function only. Times are per function; their ratio is printed after the runs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "krav_xform/analysis/availableexpressions.hpp"
#include "krav_xform/analysis/modref.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"

namespace {

constexpr int kGlobals = 16;

std::string generate(int aFunctions) {
    std::string t = "scope b {\n";
    for (int g = 0; g < kGlobals; ++g)
        t += "  global g" + std::to_string(g) + ": int32;\n";
    for (int i = aFunctions - 1; i >= 0; --i) {
        const std::string a = "g" + std::to_string(i % kGlobals), b = "g" + std::to_string((i * 7 + 3) % kGlobals);
        t += "  fcn f" + std::to_string(i) + "(in x: int32, out y: int32) {\n    local t: int32;\n";
        t += "    t = x + " + a + ";\n";
        if (i + 1 < aFunctions)
            t += "    y = f" + std::to_string(i + 1) + "(t);\n";
        t += "    " + b + " = x + " + a + ";\n    y = x + " + a + ";\n  }\n";
    }
    return t + "}\n";
}

struct Program {
    CG_Ctx* ctx = cg_ctx_create();
    CG::Scope* scope = nullptr;
    std::vector<CG::Fcn*> fcns;
    explicit Program(int aFunctions) {
        CG::tyxoTest::IrScope s = CG::tyxoTest::TextScope::parse(ctx, generate(aFunctions));
        scope = s.scope();
        for (int i = 0; i < aFunctions; ++i)
            fcns.push_back(s.findFcn(("f" + std::to_string(i)).c_str()));
    }
    ~Program() {
        CG::destroyModRefManager(ctx);
        cg_ctx_destroy(ctx);
    }
};

long long walk(CG::Fcn* aFcn) {
    CG::AvailableExpressionsIterator it(aFcn);
    long long n = 0;
    for (; it.hasCurrent(); it.advance())
        ++n;
    return n;
}

void BM_AvailWithManager(benchmark::State& aState) {
    Program p(static_cast<int>(aState.range(0)));
    CG::createModRefManager(p.ctx);
    long long n = 0;
    for (auto _ : aState)
        for (CG::Fcn* f : p.fcns)
            n += walk(f);
    benchmark::DoNotOptimize(n);
    aState.SetItemsProcessed(aState.iterations() * static_cast<long long>(p.fcns.size()));
    aState.counters["ms_per_fcn"] = benchmark::Counter(static_cast<double>(aState.iterations() * p.fcns.size()),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_AvailRecomputedPerFunction(benchmark::State& aState) {
    Program p(static_cast<int>(aState.range(0)));
    MemPool* pool = mempool_create("bench modref");
    long long n = 0;
    long long count = 0;
    for (auto _ : aState)
        for (std::size_t i = 0; i < p.fcns.size(); i += 25, ++count) {
            CG::Ref<CG::ModRefInfo> info = CG::getModRefInfo(p.scope, pool);
            benchmark::DoNotOptimize(info.get());
            n += walk(p.fcns[i]);
        }
    benchmark::DoNotOptimize(n);
    mempool_destroy(pool);
    aState.SetItemsProcessed(count);
    aState.counters["ms_per_fcn"] =
        benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One request after no edit in the context: neither a computation nor a walk.
void BM_ManagerRequest(benchmark::State& aState) {
    Program p(static_cast<int>(aState.range(0)));
    CG::createModRefManager(p.ctx);
    for (auto _ : aState)
        benchmark::DoNotOptimize(CG::getModRefInfo(p.scope, nullptr).get());
}

BENCHMARK(BM_ManagerRequest)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AvailWithManager)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AvailRecomputedPerFunction)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    class Recorder : public benchmark::ConsoleReporter {
      public:
        std::map<std::string, double> fTimes; // seconds per function
        void ReportRuns(const std::vector<Run>& aRuns) override {
            for (const Run& r : aRuns)
                if (auto c = r.counters.find("ms_per_fcn"); c != r.counters.end())
                    fTimes[r.benchmark_name().substr(0, r.benchmark_name().find('/'))] = c->second.value;
            ConsoleReporter::ReportRuns(aRuns);
        }
    };
    benchmark::Initialize(&argc, argv);
    Recorder reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto with = reporter.fTimes.find("BM_AvailWithManager");
    const auto without = reporter.fTimes.find("BM_AvailRecomputedPerFunction");
    if (with != reporter.fTimes.end() && without != reporter.fTimes.end() && with->second > 0)
        std::printf("per function: records recomputed %.3f ms, from the manager %.3f ms: x%.1f\n",
                    without->second * 1e3, with->second * 1e3, without->second / with->second);
    benchmark::Shutdown();
    return 0;
}
