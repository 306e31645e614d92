// The interference graph on generated functions: straight runs of assignments, every other run inside
// a counted loop with an if in it, copies among them. Two series: 10^3 to 10^5 statements over 100
// variables, and 10^3 to 10^5 statements with 10^2 to 10^4 variables (one per ten statements). Each
// iteration builds the graph (the liveness it walks is solved once before). After the runs the time
// ratio per 10x is printed: 10 is linear in the statements; with the variables growing too, each
// charge is a word-wise or over a row of as many bits as variables, so the bits written grow 100x.
// Variable equivalence, whose copy classes the graph excludes, is timed alone on the second series,
// beside a bare walk over the same functions.
#include "growth.hpp"

#include <cstdio>
#include <string>
#include <vector>

#include "krav_xform/dom_core/analysis/analyzablevarsindex.hpp"
#include "krav_xform/dom_core/analysis/cg_interference_graph.hpp"
#include "krav_xform/dom_core/analysis/cg_liveness_analysis.hpp"
#include "krav_xform/dom_core/analysis/variableequivalence.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/util_prim/poolowned.hpp"

namespace {

std::string generate(int aStatements, int aVars) {
    std::string t = "scope b {\n  fcn f(in x: int32, out y: int32) {\n    local k: int32;\n";
    for (int v = 0; v < aVars; ++v)
        t += "    local v" + std::to_string(v) + ": int32;\n";
    // Each variable is read a few statements after it is written, so a handful are live at a time
    // wherever the function is, whatever its size.
    auto var = [&](long long aI) { return "v" + std::to_string(((aI % aVars) + aVars) % aVars); };
    int n = 0;
    for (int run = 0; n < aStatements; ++run) {
        const bool loop = run % 2 == 1;
        if (loop)
            t += "for (k = 0 : 1 : 9) {\nif (" + var(n) + " > 0) {\n";
        for (int i = 0; i < 10 && n < aStatements; ++i, ++n) {
            if (n % 5 == 4)
                t += var(n) + " = " + var(n - 1) + ";\n";
            else
                t += var(n) + " = " + var(n - 1) + " + " + var(n - 3) + ";\n";
        }
        if (loop)
            t += "}\n}\n";
    }
    t += "y = " + var(n - 1) + ";\n  }\n}\n";
    return t;
}

void run(benchmark::State& aState, int aStatements, int aVars) {
    CG_Ctx* ctx = cg_ctx_create();
    CG::Fcn* f = CG::tyxoTest::TextScope::parse(ctx, generate(aStatements, aVars)).findFcn("f");
    {
        CG::analysis::AnalyzableTypedVarsIndex index(f, nullptr, nullptr,
                                                     CG::analysis::AnalyzableVarsIndex::DONT_ANALYZE_GLOBALS);
        CG::analysis::LivenessIterator liveness(f, &index, false);
        CG::analysis::VariableEquivalence equivalence(f, &index);
        long long edges = 0;
        for (auto _ : aState) {
            CG::analysis::InterferenceGraph graph(f, &index, &equivalence.copyClasses(), &liveness);
            graph.build();
            edges += graph.degree(0);
        }
        benchmark::DoNotOptimize(edges);
    }
    aState.SetItemsProcessed(aState.iterations() * aStatements);
    cg_ctx_destroy(ctx);
}

void BM_InterferenceStatements(benchmark::State& aState) {
    run(aState, static_cast<int>(aState.range(0)), 100);
}
BENCHMARK(BM_InterferenceStatements)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_InterferenceStatementsAndVariables(benchmark::State& aState) {
    run(aState, static_cast<int>(aState.range(0)), static_cast<int>(aState.range(0)) / 10);
}
BENCHMARK(BM_InterferenceStatementsAndVariables)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Variable equivalence, which gives the graph its exclusions, on the same functions.
void BM_VariableEquivalence(benchmark::State& aState) {
    const int n = static_cast<int>(aState.range(0));
    CG_Ctx* ctx = cg_ctx_create();
    CG::Fcn* f = CG::tyxoTest::TextScope::parse(ctx, generate(n, n / 10)).findFcn("f");
    {
        CG::analysis::AnalyzableTypedVarsIndex index(f, nullptr, nullptr,
                                                     CG::analysis::AnalyzableVarsIndex::DONT_ANALYZE_GLOBALS);
        long long copies = 0;
        for (auto _ : aState) {
            CG::analysis::VariableEquivalence equivalence(f, &index);
            copies += equivalence.copyClasses().size();
        }
        benchmark::DoNotOptimize(copies);
    }
    aState.SetItemsProcessed(aState.iterations() * n);
    cg_ctx_destroy(ctx);
}
BENCHMARK(BM_VariableEquivalence)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The least a statement-level analysis does on the same functions: the topological order and a
// visit of every node of every statement. Its growth is what the memory hierarchy alone costs as the
// functions outgrow the caches; variable equivalence is linear when it grows no faster.
void BM_TopologicalWalk(benchmark::State& aState) {
    const int n = static_cast<int>(aState.range(0));
    CG_Ctx* ctx = cg_ctx_create();
    CG::Fcn* f = CG::tyxoTest::TextScope::parse(ctx, generate(n, n / 10)).findFcn("f");
    MemPool* pool = cg_pool_create_(ctx, "bench/interference", 0);
    std::vector<CG::Node*> stack;
    long long nodes = 0;
    for (auto _ : aState) {
        CG::Array<CG::Stmt*>* order = f->cfg()->topological(pool);
        for (int k = 0; k < order->size(); ++k) {
            CG::Stmt* s = order->get(k);
            for (int i = 0; i < s->numInData(); ++i)
                stack.push_back(s->inData(i));
            while (!stack.empty()) {
                CG::Node* e = stack.back();
                stack.pop_back();
                if (!e)
                    continue;
                ++nodes;
                for (int i = 0; i < e->numInData(); ++i)
                    stack.push_back(e->inData(i));
            }
        }
        CG::poolDelete(order);
    }
    benchmark::DoNotOptimize(nodes);
    aState.SetItemsProcessed(aState.iterations() * n);
    cg_pool_destroy(ctx, pool);
    cg_ctx_destroy(ctx);
}
BENCHMARK(BM_TopologicalWalk)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return benchgrowth::runAndPrintGrowth(argc, argv, "statements");
}
