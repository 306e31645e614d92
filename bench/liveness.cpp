// Liveness on generated functions of 10^3 to 10^5 statements: straight runs of assignments over 32
// locals, every other run inside a counted loop with an if in it. Each iteration solves and walks the
// whole function backwards. After the runs the time ratio per 10x more statements is printed (10 is
// linear).
#include "growth.hpp"

#include <cstdio>
#include <string>

#include "krav_xform/dom_core/analysis/analyzablevarsindex.hpp"
#include "krav_xform/dom_core/analysis/cg_liveness_analysis.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/fcn/fcn.hpp"

namespace {

constexpr int kVars = 32;

std::string generate(int aStatements) {
    std::string t = "scope b {\n  fcn f(in x: int32, out y: int32) {\n    local k: int32;\n";
    for (int v = 0; v < kVars; ++v)
        t += "    local v" + std::to_string(v) + ": int32;\n";
    auto assign = [&](int aI) {
        t += "v" + std::to_string(aI % kVars) + " = v" + std::to_string((aI * 7 + 1) % kVars) + " + v" +
             std::to_string((aI * 13 + 5) % kVars) + ";\n";
    };
    int n = 0;
    for (int run = 0; n < aStatements; ++run) {
        const bool loop = run % 2 == 1;
        if (loop)
            t += "for (k = 0 : 1 : 9) {\nif (v" + std::to_string(run % kVars) + " > 0) {\n";
        for (int i = 0; i < 10 && n < aStatements; ++i, ++n)
            assign(n);
        if (loop)
            t += "}\n}\n";
    }
    t += "y = v0;\n  }\n}\n";
    return t;
}

void BM_Liveness(benchmark::State& aState) {
    const int n = static_cast<int>(aState.range(0));
    CG_Ctx* ctx = cg_ctx_create();
    CG::Fcn* f = CG::tyxoTest::TextScope::parse(ctx, generate(n)).findFcn("f");
    {
        CG::analysis::AnalyzableVarsIndex index(f, nullptr, nullptr,
                                                CG::analysis::AnalyzableVarsIndex::DONT_ANALYZE_GLOBALS);
        long long live = 0;
        for (auto _ : aState) {
            CG::analysis::LivenessIterator it(f, &index, false);
            for (; it.hasCurrent(); it.advance())
                live += it.liveIn()->count();
        }
        benchmark::DoNotOptimize(live);
    }
    aState.SetItemsProcessed(aState.iterations() * n);
    cg_ctx_destroy(ctx);
}
BENCHMARK(BM_Liveness)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return benchgrowth::runAndPrintGrowth(argc, argv, "statements");
}
