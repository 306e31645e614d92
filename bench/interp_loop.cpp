// A loop kernel of 10^6 iterations (an integer and a double accumulator) run by the interpreter
// against the same kernel compiled by the system compiler without optimisation. After the runs the
// ratio interpreted / native is printed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "krav_xform/core_interp/cgi_interp.hpp"
#include "krav_xform/core_interp/cgi_machine.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/const/const.hpp"
#include "voxr/factory/constructionfacade.hpp"
#include "voxr/factory/typechecker.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"

namespace {

// One loop is measured twice, as IR parsed from text and run by the interpreter, and as a native
// function. The interpreted side builds a call to the kernel, has the interpreter fold it to a
// constant, and checks that against the native result. Times are kept by benchmark name in a
// global map, which main reads after the runs to print the ratio.
constexpr int kIterations = 1000000;

const char* const kKernel = R"(
scope bench {
  fcn kernel(in n: int32, out y: double) {
    local i: int32;
    local s: int32;
    local d: double;
    s = 0;
    d = 0.0;
    for (i = 1 : 1 : n) {
      s = s + (i & 7);
      d = d + 0.5;
    }
    y = d + cast<double>(s);
  }
}
)";

// The same kernel as C, compiled at -O0 whatever the build's level.
__attribute__((optimize("O0"), noinline)) double nativeKernel(int aN) {
    int s = 0;
    double d = 0.0;
    for (int i = 1; i <= aN; i = i + 1) {
        // The added term cycles through 0 to 7, so s gains 28 every eight steps and ends at
        // 3,500,000 for a million, well within int.
        s = s + (i & 7);
        d = d + 0.5;
    }
    return d + static_cast<double>(s);
}

std::map<std::string, double> gSeconds;

void BM_Interpreted(benchmark::State& aState) {
    CG_Ctx* ctx = cg_ctx_create();
    {
        // The inner block ends the scope, checker, facade and interpreter before the context they
        // were built on is destroyed.
        CG::tyxoTest::IrScope scope = CG::tyxoTest::TextScope::parse(ctx, kKernel);
        CG::Fcn* kernel = scope.findFcn("kernel");
        // This function exists only to hold the call statement; the interpreter is handed the call
        // expression itself.
        CG::Fcn* caller = CG::FcnBuilder(cg_ctx_root_scope(ctx), "caller").create();
        caller->setCfg(CG::Cfg::create(ctx));
        CG::CoreDomainTypeChecker checker(ctx);
        CG::CoreConstructionFacade c(caller, &checker);
        c.beginControlFlowStack();
        CG::CallExpr* call = c.callE(kernel, {c.int32E(kIterations)});
        c.exprS(call);
        c.endControlFlowStack();
        CGI::Interp interp(ctx, 0, 0, nullptr);
        double result = 0;
        for (auto _ : aState) {
            CG::Const* v = interp.constant_fold_ez(call);
            // A null result becomes -1.0, which can't equal the kernel's positive sum, so a failed
            // fold ends up as an error below.
            result = v ? static_cast<CG::DoubleConst*>(v)->toDouble() : -1.0;
            benchmark::DoNotOptimize(result);
        }
        aState.counters["statements/iteration"] = static_cast<double>(interp.machine()->instructionCount()) /
                                                  (aState.iterations() * double(kIterations));
        // Exact comparison works because every partial sum of 0.5 is representable: 500,000 +
        // 3,500,000 gives 4,000,000 on both sides. A change to one kernel must be made in the
        // other.
        if (result != nativeKernel(kIterations))
            aState.SkipWithError("interpreted result differs from the native one");
    }
    cg_ctx_destroy(ctx);
}

void BM_NativeO0(benchmark::State& aState) {
    for (auto _ : aState) {
        double r = nativeKernel(kIterations);
        benchmark::DoNotOptimize(r);
    }
}

// Both need the same unit, since the recorded times are in it and are divided directly.
BENCHMARK(BM_Interpreted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NativeO0)->Unit(benchmark::kMillisecond);

class Ratio : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& aRuns) override {
        ConsoleReporter::ReportRuns(aRuns);
        for (const Run& r : aRuns)
            gSeconds[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Ratio reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Counting first keeps a benchmark that was filtered out from being inserted as zero, and no
    // ratio is printed then.
    if (gSeconds.count("BM_Interpreted") && gSeconds.count("BM_NativeO0") && gSeconds["BM_NativeO0"] > 0)
        std::printf("interpreted / native -O0: %.1fx\n",
                    gSeconds["BM_Interpreted"] / gSeconds["BM_NativeO0"]);
    benchmark::Shutdown();
    return 0;
}
