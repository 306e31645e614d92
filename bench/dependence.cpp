// Dependence queries on generated loop nests: one function per nest, of depth 1, 2 and 3 in turn, each
// with five statements writing one element of the nest's array and reading another (loop indices
// shifted by small constants, and now and then a constant). The loops and references are read once;
// each iteration asks the dependence analyzer about every two references of each function and
// destroys the lists. Items are pairs, so the time per item is the time per pair; after the runs the
// time ratio per 10x more references is printed (10 is linear).
#include "growth.hpp"
#include "loopnests.hpp"

#include <string>
#include <vector>

#include "krav_xform/analysis/dependenceanalyzer.hpp"
#include "krav_xform/analysis/loopanalyzer.hpp"
#include "krav_xform/analysis/usedef.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"

namespace {

using benchnests::generate;

struct Nest {
    CG::UseDef* fUseDef;
    CG::analysis::LoopAnalyzer* fLA;
    std::vector<CG::analysis::AccessDesc*> fRefs;
};

void BM_DependencePairs(benchmark::State& aState) {
    int nests = 0;
    CG_Ctx* ctx = cg_ctx_create();
    auto scope = CG::tyxoTest::TextScope::parse(ctx, generate(static_cast<int>(aState.range(0)), nests));
    std::vector<Nest> all;
    MemPool* scratch = mempool_create("order");
    for (int f = 0; f < nests; ++f) {
        CG::Fcn* fcn = scope.findFcn(("f" + std::to_string(f)).c_str());
        Nest n{new CG::UseDef(fcn, 3, CG::UseDefParams::WholeVarMode), nullptr, {}};
        n.fUseDef->doit();
        n.fLA = new CG::analysis::LoopAnalyzer(fcn, nullptr, n.fUseDef, nullptr);
        n.fLA->analyzeLoops();
        n.fLA->analyzeReferences(n.fLA->loops().last()->value());
        for (CG::Stmt* s : *fcn->cfg()->topological(scratch))
            if (n.fLA->getLoopDescriptor(s) && !CG::AbstractForEntryStmt::isa(s))
                for (auto a = n.fLA->getAccessDescListForStmt(s)->iterator(); a.hasCurrent(); a.advance())
                    n.fRefs.push_back(a.current());
        all.push_back(n);
    }
    mempool_destroy(scratch);
    long long pairs = 0, lists = 0;
    for (auto _ : aState) {
        for (Nest& n : all) {
            CG::analysis::DependenceAnalyzer da(*n.fLA);
            for (size_t i = 0; i < n.fRefs.size(); ++i)
                for (size_t j = i + 1; j < n.fRefs.size(); ++j) {
                    ++pairs;
                    if (CG::analysis::DependenceList* l = da.getDependenceList(*n.fRefs[i], *n.fRefs[j])) {
                        lists += l->size();
                        for (auto it = l->iterator(); it.hasCurrent(); it.advance())
                            CG::poolDelete(it.current());
                        CG::poolDelete(l);
                    }
                }
        }
    }
    benchmark::DoNotOptimize(lists);
    aState.SetItemsProcessed(pairs);
    aState.counters["pairs"] = static_cast<double>(pairs) / static_cast<double>(aState.iterations());
    for (Nest& n : all) {
        delete n.fLA;
        delete n.fUseDef;
    }
    cg_ctx_destroy(ctx);
}

BENCHMARK(BM_DependencePairs)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return benchgrowth::runAndPrintGrowth(argc, argv, "references"); }
