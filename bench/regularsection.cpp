// Regular sections of generated loop nests (see loopnests.hpp): per function, a section builder on the
// function's loop analyzer builds the written and read sections of every statement, expands each over
// the whole nest, and unites them per variable, weakly into one set and strongly into another. The
// loops and references are read once, before the runs. Items are references; the counter ops/s is
// the builder's operations (unions, intersections, expansions, containments) per second, from its
// statistics counters. After the runs the time ratio per 10x more references is printed (10 is linear).
#include "growth.hpp"
#include "loopnests.hpp"

#include <string>
#include <vector>

#include "krav_xform/analysis/loopanalyzer.hpp"
#include "krav_xform/analysis/loopdesc.hpp"
#include "krav_xform/analysis/regularsection.hpp"
#include "krav_xform/analysis/usedef.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"

namespace {

using namespace CG::analysis;

struct Nest {
    CG::UseDef* fUseDef;
    LoopAnalyzer* fLA;
    LoopDesc* fOuter;
    std::vector<CG::Stmt*> fStmts;
};

void BM_SectionsBuildExpandUnite(benchmark::State& aState) {
    int nests = 0;
    CG_Ctx* ctx = cg_ctx_create();
    auto scope = CG::tyxoTest::TextScope::parse(ctx, benchnests::generate(static_cast<int>(aState.range(0)), nests));
    std::vector<Nest> all;
    MemPool* scratch = mempool_create("order");
    for (int f = 0; f < nests; ++f) {
        CG::Fcn* fcn = scope.findFcn(("f" + std::to_string(f)).c_str());
        Nest n{new CG::UseDef(fcn, 3, CG::UseDefParams::WholeVarMode), nullptr, nullptr, {}};
        n.fUseDef->doit();
        n.fLA = new LoopAnalyzer(fcn, nullptr, n.fUseDef, nullptr);
        n.fLA->analyzeLoops();
        n.fOuter = n.fLA->loops().last()->value();
        n.fLA->analyzeReferences(n.fOuter);
        for (CG::Stmt* s : *fcn->cfg()->topological(scratch))
            if (n.fLA->getLoopDescriptor(s) && !CG::AbstractForEntryStmt::isa(s))
                n.fStmts.push_back(s);
        all.push_back(n);
    }
    mempool_destroy(scratch);
    long long refs = 0;
    double ops = 0;
    for (auto _ : aState) {
        for (Nest& n : all) {
            RegularSectionBuilder b(*n.fLA);
            MemPool* pool = b.sectionPool();
            RegularSectionSet may(pool), must(pool);
            for (CG::Stmt* s : n.fStmts) {
                RegularSectionSet w(pool), r(pool);
                b.buildSectionsForStmt(s, w, r);
                for (RegularSectionSet* one : {&w, &r}) {
                    RegularSectionSet expanded(pool);
                    for (auto& e : one->entries())
                        for (auto* c = e.fValue->first(); c != e.fValue->header(); c = c->next()) {
                            ++refs;
                            expanded.addSectionForVar(e.fKey, b.expandAll(*c->value(), n.fOuter));
                        }
                    may.weakUnionAssign(expanded, b);
                    must.strongUnionAssign(expanded, b);
                }
            }
            benchmark::DoNotOptimize(may.interesting() && must.interesting());
            ops += static_cast<double>(b.numOperations());
        }
    }
    aState.SetItemsProcessed(refs);
    aState.counters["ops/s"] = benchmark::Counter(ops, benchmark::Counter::kIsRate);
    aState.counters["refs"] = static_cast<double>(refs) / static_cast<double>(aState.iterations());
    for (Nest& n : all) {
        delete n.fLA;
        delete n.fUseDef;
    }
    cg_ctx_destroy(ctx);
}

BENCHMARK(BM_SectionsBuildExpandUnite)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return benchgrowth::runAndPrintGrowth(argc, argv, "references"); }
