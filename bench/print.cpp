// The IR text printer on generated functions of 10^3 to 10^5 statements: blocks of else arms nested 40
// deep, each arm holding an else-if chain and a while loop before its join and a statement after
// it, the shape that trial printing once made exponential. Each iteration prints the whole scope.
// After the runs the time ratio per 10x more statements is printed (10 is linear).
#include "growth.hpp"

#include <string>

#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/obj/scope.hpp"

namespace {

constexpr int kDepth = 40;

std::string generate(int aStatements) {
    std::string t = "scope b {\n  fcn f(in x: int32, out y: int32) {\n    local c: int32;\n    y = 0;\n";
    int n = 0;
    for (int block = 0; n < aStatements; ++block) {
        for (int d = 0; d < kDepth; ++d)
            t += "if (x > " + std::to_string(d) + ") {\n} else {\nif (x == 1) {\n} else if (x == 2) {\ny = 2;\n}\n";
        t += "while (c < 3) {\nc = c + 1;\n}\n";
        n += 2;
        for (int d = 0; d < kDepth; ++d, n += 5)
            t += "y = y + " + std::to_string(block % 7) + ";\n}\n";
    }
    t += "  }\n}\n";
    return t;
}

void BM_Print(benchmark::State& aState) {
    const int n = static_cast<int>(aState.range(0));
    CG_Ctx* ctx = cg_ctx_create();
    CG::Scope* scope = CG::tyxoTest::TextScope::parse(ctx, generate(n)).scope();
    size_t bytes = 0;
    for (auto _ : aState)
        bytes += CG::emitTyxo(scope).size();
    benchmark::DoNotOptimize(bytes);
    aState.SetItemsProcessed(aState.iterations() * n);
    cg_ctx_destroy(ctx);
}
BENCHMARK(BM_Print)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return benchgrowth::runAndPrintGrowth(argc, argv, "statements");
}
