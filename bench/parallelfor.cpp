// Classification of parallel loops with bodies of 10^2 to 10^4 statements: element writes indexed by
// the parallel index, reads of shifted and invariant elements, private temporaries, a sum, and now and
// then an inner counted loop. Each iteration runs the whole classification (loop nest, accesses,
// private variables, reductions, dependence test) with the caller's use-def information; the last
// series builds the use-def information too. After the runs the time ratio per 10x more statements is
// printed (10 is linear).
#include "growth.hpp"

#include <string>

#include "krav_xform/analysis/parallelfor.hpp"
#include "krav_xform/analysis/usedef.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/util_prim/array/array.hpp"

namespace {

constexpr int kTemps = 16;

// aArrays arrays take the element writes in turn; with a fixed number their writes are tested
// pairwise, so that series grows with the square of the writes of one array.
std::string generate(int aStatements, int aArrays) {
    const int kArrays = aArrays;
    auto t = [](int aI) { return "t" + std::to_string(aI % kTemps); };
    auto y = [&](int aI) { return "y" + std::to_string(aI % kArrays); };
    std::string s = "scope b {\n  fcn f(in n: int32, in k: int32, in a: matrix<int32, 100>, out r: int32) {\n"
                    "    local i: int32;\n    local j: int32;\n    local s: int32;\n";
    for (int v = 0; v < kTemps; ++v)
        s += "    local " + t(v) + ": int32;\n";
    for (int v = 0; v < kArrays; ++v)
        s += "    local " + y(v) + ": matrix<int32, 100>;\n";
    s += "    s = 0;\n    parfor (&i, range<int32>(0, 1, 89), true, const<int32>(-2)) {\n";
    for (int n = 0; n < aStatements;) {
        s += "      " + t(n) + " = matval<int32>(a, i + " + std::to_string(n % 7) + ") + matval<int32>(a, k);\n";
        ++n;
        s += "      *matref<ptr<int32>>(&" + y(n) + ", i) = " + t(n - 1) + " * 2;\n";
        ++n;
        s += "      s = s + " + t(n - 2) + ";\n";
        ++n;
        if (n % 30 == 3) {
            s += "      for (j = 0 : 1 : 3) {\n        " + t(n) + " = matval<int32>(a, i + j);\n      }\n";
            n += 2;
        }
    }
    s += "    }\n    r = s";
    for (int v = 0; v < kArrays; ++v)
        s += " + matval<int32>(" + y(v) + ", 1)";
    s += ";\n  }\n}\n";
    return s;
}

CG::ParallelForEntryStmt* parfor(CG::Fcn* aFcn) {
    MemPool* pool = mempool_create("find");
    CG::Array<CG::Stmt*>* top = aFcn->cfg()->topological(pool);
    CG::ParallelForEntryStmt* hit = nullptr;
    for (CG::Stmt* s : *top)
        if (!hit)
            hit = CG::ParallelForEntryStmt::cast(s);
    mempool_destroy(pool);
    return hit;
}

void classify(benchmark::State& aState, bool aWithUseDef, bool aArraysGrow) {
    const int n = static_cast<int>(aState.range(0));
    CG_Ctx* ctx = cg_ctx_create();
    const int arrays = aArraysGrow && n / 30 > 16 ? n / 30 : 16;
    CG::Fcn* f = CG::tyxoTest::TextScope::parse(ctx, generate(n, arrays)).findFcn("f");
    CG::ParallelForEntryStmt* p = parfor(f);
    // The first run records the classification; the timed runs find it there.
    CG::analysis::parallelLoopClassificationAnalysis(p, nullptr, nullptr, nullptr, nullptr);
    auto* ud = new CG::UseDef(f, 3, CG::UseDefParams::WholeVarMode);
    ud->doit();
    int failures = 0;
    for (auto _ : aState) {
        CG::IdSet<CG::AssignExpr*> reductions(f->cfg()->pool());
        const CG::analysis::ParallelStatus s = CG::analysis::parallelLoopClassificationAnalysis(
            p, &reductions, nullptr, nullptr, aWithUseDef ? nullptr : ud);
        failures += s.isError();
        benchmark::DoNotOptimize(reductions.size());
    }
    if (failures)
        aState.SkipWithError("the generated loop does not classify");
    aState.SetItemsProcessed(aState.iterations() * n);
    delete ud;
    cg_ctx_destroy(ctx);
}

// 16 arrays whatever the size; then one array per 30 statements (a fixed number of writes each);
// then the latter with the use-def information built in each run.
void BM_Classification16Arrays(benchmark::State& aState) { classify(aState, false, false); }
void BM_Classification(benchmark::State& aState) { classify(aState, false, true); }
void BM_ClassificationAndUseDef(benchmark::State& aState) { classify(aState, true, true); }

BENCHMARK(BM_Classification16Arrays)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Classification)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClassificationAndUseDef)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return benchgrowth::runAndPrintGrowth(argc, argv, "statements");
}
