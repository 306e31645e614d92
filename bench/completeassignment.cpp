// The complete assignment analysis (InsertVirtualAssignments on one function) over generated loop
// nests of about 10^2, 10^3 and 10^4 statements: one function of nests one after another, of depth 1
// and 2 in turn, each writing all of a matrix from the one its shape had before (so each nest's entry
// gets a virtual assignment) and summing that one. Time includes the analyses the run asks for (alias,
// use-def, loops and their references); parsing a fresh copy for each run is not timed. Counters:
// stmts (statements in topological order), sets (written and read sets alive at once, at most: the
// analysis frees a statement's sets once its predecessors have read them) and peakKB (the analysis
// pool's high-water mark). After the runs the time ratio per 10x more statements is printed.
#include "growth.hpp"

#include <algorithm>
#include <string>

#include "krav_xform/dom_core/analysis/completeassignmentanalysis/newcompleteassignmentanalysis.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"

namespace {

// aMatrices 0: a matrix of its own for each nest; else that many of each shape, taken in turn. Nests of
// depth 2 fill a 4 x 4 matrix, nests of depth 1 a vector of 16, each from the last one of its shape.
std::string nests(int aStmts, int aMatrices) {
    std::string body, decls;
    int used[2] = {1, 1};
    const char* const kShape[2] = {"matrix<int32, 4, 4>", "matrix<int32, 16>"};
    const char* const kName[2] = {"B", "V"};
    for (int e = 0; e < 16; ++e) {
        body += "    *matref<ptr<int32>>(&B0, " + std::to_string(e / 4) + ", " + std::to_string(e % 4) + ") = x;\n";
        body += "    *matref<ptr<int32>>(&V0, " + std::to_string(e) + ") = x;\n";
    }
    int stmts = 32;
    for (int k = 1; stmts < aStmts; ++k) {
        const int kind = k % 2, n = (k + 1) / 2;
        const int d = aMatrices ? n % aMatrices : n, from = aMatrices ? (n - 1) % aMatrices : n - 1;
        used[kind] = std::max(used[kind], d + 1);
        const std::string dst = kName[kind] + std::to_string(d), src = kName[kind] + std::to_string(from);
        if (kind == 0) {
            // Depth 2: 6 statements.
            body += "    for (i = 0 : 1 : 3) {\n      for (j = 0 : 1 : 3) {\n"
                    "        *matref<ptr<int32>>(&" + dst + ", i, j) = matval<int32>(" + src + ", i, j) + 1;\n"
                    "        t = t + matval<int32>(" + src + ", j, i);\n      }\n    }\n";
            stmts += 6;
        } else {
            // Depth 1: 4 statements.
            body += "    for (i = 0 : 1 : 15) {\n"
                    "      *matref<ptr<int32>>(&" + dst + ", i) = matval<int32>(" + src + ", i) * 2;\n"
                    "      t = t + matval<int32>(" + src + ", 15 - i);\n    }\n";
            stmts += 4;
        }
    }
    for (int kind = 0; kind < 2; ++kind)
        for (int m = used[kind]; m-- > 0;)
            decls = "    local " + std::string(kName[kind]) + std::to_string(m) + ": " + kShape[kind] + ";\n" + decls;
    decls += "    local i: int32;\n    local j: int32;\n    local t: int32 = 0;\n";
    return "scope b {\n  fcn f(in x: int32, out y: int32) {\n" + decls + body + "    y = t;\n  }\n}\n";
}

void run(benchmark::State& aState, int aMatrices) {
    const std::string text = nests(static_cast<int>(aState.range(0)), aMatrices);
    CG::analysis::CompleteAssignmentStats stats;
    CG::analysis::CompleteAssignmentSwitches sw;
    sw.fStats = &stats;
    long long inserted = 0;
    for (auto _ : aState) {
        aState.PauseTiming();
        CG_Ctx* ctx = cg_ctx_create();
        CG::Fcn* f = CG::tyxoTest::TextScope::parse(ctx, text).findFcn("f");
        aState.ResumeTiming();
        inserted = CG::analysis::runCompleteAssignmentAnalysis(f, sw);
        aState.PauseTiming();
        cg_ctx_destroy(ctx);
        aState.ResumeTiming();
    }
    aState.counters["stmts"] = stats.fStatements;
    aState.counters["inserted"] = static_cast<double>(inserted);
    aState.counters["sets"] = stats.fPeakLiveSets;
    aState.counters["peakKB"] = static_cast<double>(stats.fPeakBytes) / 1024.0;
}
// Each nest writes a matrix of its own: the use-def chains grow with the statements.
void BM_CaaOwnMatrices(benchmark::State& aState) {
    run(aState, 0);
}
// The nests take eight matrices of each shape in turn: every write of one reaches every later read of it in the
// whole-variable chains that the run asks for, which are quadratic in number.
void BM_CaaEightMatrices(benchmark::State& aState) {
    run(aState, 8);
}
BENCHMARK(BM_CaaOwnMatrices)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaaEightMatrices)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return benchgrowth::runAndPrintGrowth(argc, argv, "statements");
}
