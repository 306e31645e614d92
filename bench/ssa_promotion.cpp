// Promotion in SSA form (predicatePromotion) on one function of groups of statements: a definition, an
// if on it, and in its branch an assignment and an inner if whose inputs are all defined before the
// outer one, so that every group has a region to move (and each region move is a round of its own).
// Series: statements and regions (the rounds), and statements only (one pass). The function is read
// and put into SSA form untimed in each iteration; after the runs the time ratio per 2x statements is
// printed (2 is linear).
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

constexpr int kVars = 50;

std::string generate(int aStatements) {
    std::string t = "scope b {\n  fcn f(in x: int32, in y: int32, out r: int32) {\n";
    for (int v = 0; v < kVars; ++v)
        t += "    local v" + std::to_string(v) + ": int32;\n";
    auto var = [](int aI) { return "v" + std::to_string(aI % kVars); };
    for (int v = 0; v < kVars; ++v)
        t += var(v) + " = x + " + std::to_string(v) + "i32;\n";
    int n = kVars;
    for (int g = 0; n < aStatements; ++g, n += 6) {
        const int a = g * 5, b = a + 1, c = a + 2, d = a + 3, e = a + 4;
        t += var(a) + " = " + var(b) + " + x;\n";
        t += "if (x > " + var(a) + ") {\n";
        t += var(b) + " = " + var(a) + " + 1i32;\n";
        t += "if (y > " + var(c) + ") {\n" + var(d) + " = " + var(c) + " + 2i32;\n}\n";
        t += var(e) + " = " + var(d) + " + " + var(b) + ";\n}\n";
    }
    t += "r = v0";
    for (int v = 1; v < kVars; ++v)
        t += " + " + var(v);
    t += ";\n  }\n}\n";
    return t;
}

void run(benchmark::State& aState, bool aStmtsOnly) {
    const int statements = static_cast<int>(aState.range(0));
    const std::string text = generate(statements);
    CG_Ctx* ctx = cg_ctx_create();
    for (auto _ : aState) {
        aState.PauseTiming();
        CG::Scope* scope = CG::tyxoTest::TextScope::parse(ctx, text).scope();
        CG::Fcn* f = CG::tyxoTest::IrScope(scope).findFcn("f");
        MemPool* pool = cg_pool_create(ctx);
        {
            CG::SSA ssa(pool, f->cfg(), scope, nullptr, nullptr, false);
            ssa.preSSA(nullptr, nullptr);
            aState.ResumeTiming();
            ssa.predicatePromotion(aStmtsOnly);
            aState.PauseTiming();
        }
        cg_pool_destroy(ctx, pool);
        cg_scope_destroy(scope);
        aState.ResumeTiming();
    }
    aState.SetItemsProcessed(aState.iterations() * statements);
    cg_ctx_destroy(ctx);
}

void BM_PromoteStmtsAndRegions(benchmark::State& aState) {
    run(aState, false);
}
BENCHMARK(BM_PromoteStmtsAndRegions)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_PromoteStmtsOnly(benchmark::State& aState) {
    run(aState, true);
}
BENCHMARK(BM_PromoteStmtsOnly)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return benchgrowth::runAndPrintGrowth(argc, argv, "statements");
}
