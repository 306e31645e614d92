// Enumeration lowering and raising on generated scopes of 10^3 to 10^5 symbols: globals of eight
// enumeration types with initial values, and functions with an enumeration local that their bodies
// assign, compare and switch on. Each unit is five symbols (a global, a function, its input, output and
// local). Every iteration lowers a freshly parsed scope (the parse is not timed); the time per symbol
// is the time per item. After the runs the time ratio per 10x more symbols is printed (10 is linear).
#include "growth.hpp"

#include <string>

#include "krav_xform/dom_core/lowering/enumlowering.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"

namespace {

constexpr int kSymbolsPerUnit = 5;
constexpr int kEnums = 8;

std::string enumType(int aI) {
    const std::string n = std::to_string(aI);
    return "enum E" + n + " {A" + n + " = 0, B" + n + " = " + std::to_string(aI + 1) + ", C" + n + " = 7}";
}

std::string generate(int aSymbols) {
    std::string t = "scope b {\n";
    const int units = aSymbols / kSymbolsPerUnit;
    for (int u = 0; u < units; ++u) {
        const std::string e = enumType(u % kEnums), n = std::to_string(u % kEnums), id = std::to_string(u);
        t += "  global g" + id + ": " + e + " = B" + n + ";\n";
        t += "  fcn f" + id + "(in x: int32, out y: int32) {\n    local e: " + e + ";\n";
        t += "    e = const<" + e + ">(C" + n + ");\n    y = 0;\n";
        t += "    if (e == const<" + e + ">(A" + n + ")) {\n      y = 1;\n    }\n";
        t += "    switch (e) {\n    case const<" + e + ">(B" + n + "): {\n      y = 2;\n    }\n    }\n  }\n";
    }
    return t + "}\n";
}

template <bool Raise> void run(benchmark::State& aState) {
    const int n = static_cast<int>(aState.range(0));
    const std::string text = generate(n);
    for (auto _ : aState) {
        aState.PauseTiming();
        CG_Ctx* ctx = cg_ctx_create();
        CG::Scope* s = CG::tyxoTest::TextScope::parse(ctx, text).scope();
        if (Raise)
            cg_lower_enums_scope(s, CG::transform::LowerEnums::KeepFieldNames);
        aState.ResumeTiming();
        if (Raise)
            cg_raise_enums_scope(s);
        else
            cg_lower_enums_scope(s, CG::transform::LowerEnums::KeepFieldNames);
        aState.PauseTiming();
        cg_ctx_destroy(ctx);
        aState.ResumeTiming();
    }
    aState.SetItemsProcessed(aState.iterations() * n);
}

void BM_LowerEnums(benchmark::State& aState) {
    run<false>(aState);
}
void BM_RaiseEnums(benchmark::State& aState) {
    run<true>(aState);
}

} // namespace

BENCHMARK(BM_LowerEnums)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RaiseEnums)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    return benchgrowth::runAndPrintGrowth(argc, argv, "symbols");
}
