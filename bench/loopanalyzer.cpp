// Loop analyzer on generated loop nests of 10^3 to 10^5 statements: groups of a counted loop holding a
// counted loop that holds a while loop, with straight assignments between them. Each iteration builds
// an analyzer, finds the loops and destroys it. After the runs the time ratio per 10x more statements
// is printed (10 is linear).
//
// `bench_loopanalyzer --write-c N FILE` writes the same program of N statements as C instead, for the
// comparison with another compiler's loop analysis.
#include "growth.hpp"

#include <cstdio>
#include <cstring>
#include <string>

#include "krav_xform/analysis/loopanalyzer.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/fcn/fcn.hpp"

namespace {

constexpr int kVars = 16;

// Both texts of one program; aC selects C.
std::string generate(int aStatements, bool aC) {
    std::string t;
    auto v = [](int aI) { return "v" + std::to_string(aI % kVars); };
    if (aC) {
        t = "int f(int x) {\n  int i, j";
        for (int k = 0; k < kVars; ++k)
            t += ", " + v(k);
        t += ";\n";
        for (int k = 0; k < kVars; ++k)
            t += "  " + v(k) + " = x + " + std::to_string(k) + ";\n";
    } else {
        t = "scope b {\n  fcn f(in x: int32, out y: int32) {\n    local i: int32;\n    local j: int32;\n";
        for (int k = 0; k < kVars; ++k)
            t += "    local " + v(k) + ": int32;\n";
    }
    auto assign = [&](int aI) { t += v(aI) + " = " + v(aI * 7 + 1) + " + " + v(aI * 13 + 5) + ";\n"; };
    int n = 0;
    for (int g = 0; n < aStatements; ++g) {
        const std::string w = v(g);
        if (aC)
            t += "for (i = 0; i <= 9; i += 1) {\n";
        else
            t += "for (i = 0 : 1 : 9) {\n";
        assign(n++);
        if (aC)
            t += "for (j = 0; j <= 9; j += 1) {\n";
        else
            t += "for (j = 0 : 1 : 9) {\n";
        assign(n++);
        t += "while (" + w + " > 0) {\n" + w + " = " + w + " - 1;\n}\n";
        n += 2;
        t += "}\n";
        assign(n++);
        t += "}\n";
        assign(n++);
    }
    t += aC ? "return v0;\n}\n" : "y = v0;\n  }\n}\n";
    return t;
}

void BM_LoopAnalyzer(benchmark::State& aState) {
    const int n = static_cast<int>(aState.range(0));
    CG_Ctx* ctx = cg_ctx_create();
    CG::Fcn* f = CG::tyxoTest::TextScope::parse(ctx, generate(n, false)).findFcn("f");
    long long loops = 0;
    for (auto _ : aState) {
        CG::analysis::LoopAnalyzer la(f, nullptr, nullptr, nullptr);
        la.analyzeLoops();
        loops += la.loops().size();
    }
    benchmark::DoNotOptimize(loops);
    aState.SetItemsProcessed(aState.iterations() * n);
    cg_ctx_destroy(ctx);
}

BENCHMARK(BM_LoopAnalyzer)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--write-c") == 0) {
        FILE* out = std::fopen(argv[3], "w");
        if (!out)
            return 1;
        std::fputs(generate(std::atoi(argv[2]), true).c_str(), out);
        return std::fclose(out) == 0 ? 0 : 1;
    }
    return benchgrowth::runAndPrintGrowth(argc, argv, "statements");
}
