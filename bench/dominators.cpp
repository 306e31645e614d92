// The statement-graph analyses on generated functions of 10^4 to 10^6 statements (straight runs,
// counted loops nested three deep with an if inside, ifs and while loops): loop depths (reverse
// post-order and dominators with them), post-domination of the end from the start, variable access
// properties of the whole body and the dataflow graph over eight variable sets. Each is built on a
// parsed copy (parsing not timed); after the runs the time ratio per 10x more statements is printed
// (10 is linear).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "growth.hpp"
#include "krav_xform/dom_core/analysis/cg_dataflow_graph.hpp"
#include "krav_xform/dom_core/analysis/postdominator.hpp"
#include "krav_xform/dom_core/analysis/varprops.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/base/ptrset.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/dominator.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/var/var.hpp"

namespace {

constexpr int kVars = 32;

// Wraps the index, so any non-negative number names a declared local: v(33) is v1. Callers can
// pass scaled statement numbers without reducing them first.
std::string v(int aI) {
    return "v" + std::to_string(aI % kVars);
}

std::string generate(int aStatements) {
    std::string t =
        "scope b {\n  fcn f(in x: int32, out y: int32) {\n    local i: int32;\n    local j: int32;\n"
        "    local k: int32;\n";
    for (int i = 0; i < kVars; ++i)
        t += "    local v" + std::to_string(i) + ": int32;\n";
    // Counts only the assignments written by the inner loop; loop and if headers and the decrement
    // in a while body come on top. For 10000 there are 1000 runs of ten, 250 of each kind.
    int n = 0;
    for (int run = 0; n < aStatements; ++run) {
        const int kind = run % 4;
        if (kind == 1)
            t += "for (i = 0 : 1 : 3) {\nfor (j = 0 : 1 : 2) {\nfor (k = 0 : 1 : 1) {\nif (" + v(run) +
                 " > x) {\n";
        else if (kind == 2)
            t += "if (" + v(run) + " < 3) {\n";
        else if (kind == 3)
            t += "while (" + v(run) + " > 100) {\n";
        // The second condition stops a run early when the total is reached, so the count is exact.
        // The strides 7 and 13 spread the reads over the locals: n = 3 writes v3 = v22 + v12.
        for (int i = 0; i < 10 && n < aStatements; ++i, ++n)
            t += v(n) + " = " + v(n * 7 + 1) + " + " + v(n * 13 + 5) + ";\n";
        // The closing text must match what the same kind opened above: kind 1 opens three loops
        // and an if, hence four braces. Kind 0 opens nothing and closes nothing.
        if (kind == 1)
            t += "}\n}\n}\n}\n";
        else if (kind == 3)
            t += v(run) + " = " + v(run) + " - 1;\n}\n";
        else if (kind == 2)
            t += "}\n";
    }
    t += "y = v0 + v1;\n  }\n}\n";
    return t;
}

// Chooses the analysis at compile time, so the timed stretch of BM_Analysis holds no dispatch
// between them.
enum class What { LoopDepth, PostDominates, VarProps, Dataflow };

template <What W> void BM_Analysis(benchmark::State& aState) {
    const int n = static_cast<int>(aState.range(0));
    const std::string text = generate(n);
    for (auto _ : aState) {
        CG_Ctx* ctx = cg_ctx_create();
        {
            CG::tyxoTest::IrScope scope = CG::tyxoTest::TextScope::parse(ctx, text);
            CG::Fcn* f = scope.findFcn("f");
            MemPool* pool = mempool_create("bench");
            PtrXarray_struct* sets = nullptr;
            // Only the dataflow graph takes variable sets. They are filled before the clock
            // starts, and sets stays null for the other analyses.
            if (W == What::Dataflow) {
                sets = ptr_xarray_create(8, pool);
                // All eight inner arrays must be appended before the loop below, which indexes the
                // outer one by i % 8.
                for (int s = 0; s < 8; ++s)
                    ptr_xarray_append(sets, ptr_xarray_create(4, pool));
                int i = 0;
                // Deals the symbols out in turn, so the sets differ in size by at most one; the
                // symbol at index 9 goes to set 1.
                for (CG::Symbol* sym = f->localScope()->head(); sym; sym = sym->next(), ++i)
                    ptr_xarray_append(static_cast<PtrXarray_struct*>(sets->array[i % 8]), sym);
            }
            // Parsing, pool creation and the variable sets lie before this point, and releasing
            // the pool lies after the stop, so neither end is measured.
            const auto start = std::chrono::steady_clock::now();
            if constexpr (W == What::LoopDepth) {
                CG::LoopDepth depth(f->cfg(), pool);
                benchmark::DoNotOptimize(depth.depth(f->cfg()->end()));
            } else if constexpr (W == What::PostDominates) {
                benchmark::DoNotOptimize(
                    CG::PostDominatorDEPRECATE::postDominates(pool, f->cfg()->end(), f->cfg()->start()));
            } else if constexpr (W == What::VarProps) {
                CG_Prop* props = CG::computeVarProps(pool, f);
                benchmark::DoNotOptimize(props);
                // The destroy call comes before the clock stops, so it is part of the measured
                // time, as are the destructors of depth and graph in their branches.
                cg_prop_destroy(props);
            } else {
                CG::DataflowGraph graph(f->cfg(), ctx, pool, sets);
                benchmark::DoNotOptimize(graph.touchesSet(f->cfg()->end(), 0));
            }
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            aState.SetIterationTime(took.count());
            // The analysis objects built on this pool have already gone out of scope in their
            // branches. The pool goes next, then the parsed scope at the closing brace, and the
            // context last.
            mempool_destroy(pool);
        }
        cg_ctx_destroy(ctx);
    }
    aState.SetItemsProcessed(aState.iterations() * n);
}

// UseManualTime makes the library use the value given to SetIterationTime; without it the parse
// would count too. The argument has to be a whole registration expression, since the macro goes on
// chaining calls to it.
#define SIZES(B) B->Arg(10000)->Arg(100000)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond)
SIZES(BENCHMARK(BM_Analysis<What::LoopDepth>)->Name("LoopDepth"));
SIZES(BENCHMARK(BM_Analysis<What::PostDominates>)->Name("PostDominates"));
SIZES(BENCHMARK(BM_Analysis<What::VarProps>)->Name("VarProps"));
SIZES(BENCHMARK(BM_Analysis<What::Dataflow>)->Name("DataflowGraph"));

} // namespace

int main(int argc, char** argv) {
    return benchgrowth::runAndPrintGrowth(argc, argv, "statements");
}
