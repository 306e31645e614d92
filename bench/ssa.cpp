// SSA form in and out (preSSA, then postSSA) on generated functions: runs of assignments over a set of
// variables, every other run inside a counted loop with an if in it, a while loop every tenth run.
// Two series of 10^3 to 10^5 statements: over 100 variables, and with one variable per ten
// statements. preSSA alone is timed on the first series too. Each iteration reads the
// function again (untimed), since the passes change it. After the runs the time ratio per 10x is
// printed: 10 is linear in the statements.
#include "growth.hpp"

#include <string>

#include "krav_xform/dom_core/lowering/ssa.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/util_prim/poolowned.hpp"

namespace {

std::string generate(int aStatements, int aVars) {
    std::string t = "scope b {\n  fcn f(in x: int32, out y: int32) {\n    local k: int32;\n    local w: int32;\n";
    for (int v = 0; v < aVars; ++v)
        t += "    local v" + std::to_string(v) + ": int32;\n";
    auto var = [&](long long aI) { return "v" + std::to_string(((aI % aVars) + aVars) % aVars); };
    t += "v0 = x;\n";
    int n = 0;
    for (int run = 0; n < aStatements; ++run) {
        const bool loop = run % 2 == 1;
        const bool whileLoop = run % 10 == 4;
        if (loop)
            t += "for (k = 0 : 1 : 9) {\nif (" + var(n) + " > 0) {\n";
        else if (whileLoop)
            t += "w = 0;\nwhile (w < 3) {\nw = w + 1;\n";
        for (int i = 0; i < 10 && n < aStatements; ++i, ++n) {
            if (n % 5 == 4)
                t += var(n) + " = " + var(n - 1) + ";\n";
            else
                t += var(n) + " = " + var(n - 1) + " + " + var(n - 3) + ";\n";
        }
        if (loop)
            t += "}\n}\n";
        else if (whileLoop)
            t += "}\n";
    }
    t += "y = " + var(n - 1) + ";\n  }\n}\n";
    return t;
}

void run(benchmark::State& aState, int aStatements, int aVars, bool aLeave) {
    const std::string text = generate(aStatements, aVars);
    CG_Ctx* ctx = cg_ctx_create();
    long long ok = 0;
    for (auto _ : aState) {
        aState.PauseTiming();
        CG::Scope* scope = CG::tyxoTest::TextScope::parse(ctx, text).scope();
        CG::Fcn* f = CG::tyxoTest::IrScope(scope).findFcn("f");
        MemPool* pool = cg_pool_create(ctx);
        aState.ResumeTiming();
        {
            CG::SSA ssa(pool, f->cfg(), scope, nullptr, nullptr, false);
            ssa.preSSA(nullptr, nullptr);
            ok += ssa.success();
            if (aLeave)
                ssa.postSSA(false);
        }
        aState.PauseTiming();
        cg_pool_destroy(ctx, pool);
        cg_scope_destroy(scope);
        aState.ResumeTiming();
    }
    benchmark::DoNotOptimize(ok);
    aState.SetItemsProcessed(aState.iterations() * aStatements);
    cg_ctx_destroy(ctx);
}

void BM_SSAInAndOut(benchmark::State& aState) {
    run(aState, static_cast<int>(aState.range(0)), 100, true);
}
BENCHMARK(BM_SSAInAndOut)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_SSAInAndOutManyVariables(benchmark::State& aState) {
    run(aState, static_cast<int>(aState.range(0)), static_cast<int>(aState.range(0)) / 10, true);
}
BENCHMARK(BM_SSAInAndOutManyVariables)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_PreSSA(benchmark::State& aState) {
    run(aState, static_cast<int>(aState.range(0)), 100, false);
}
BENCHMARK(BM_PreSSA)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return benchgrowth::runAndPrintGrowth(argc, argv, "statements");
}
