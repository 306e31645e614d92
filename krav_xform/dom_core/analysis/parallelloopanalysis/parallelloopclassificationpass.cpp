// ParallelLoopClassification: classifies the variables of every parallel loop of a function (the
// classifier statements at the head of its body) and writes to the standard error stream, per loop,
// the status that says whether it may run in parallel and the assignments of its reductions.
#include <cstdio>
#include <string>

#include "krav_xform/analysis/parallelfor.hpp"
#include "krav_xform/driver/registration.hpp"
#include "krav_xform/xform/transform.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/print/prettyprinter.hpp"

namespace CG::transform {

class ParallelLoopClassification : public ::CG::FcnTransform {
  public:
    std::string name() const override { return "ParallelLoopClassification"; }

  protected:
    void processFcn(Fcn* aFcn) const override {
        Cfg* cfg = aFcn ? aFcn->cfg() : nullptr;
        if (!cfg)
            return;
        MemPool* scratch = mempool_create("ParallelLoopClassification");
        work(aFcn, cfg, scratch);
        mempool_destroy(scratch);
    }

  private:
    // Everything it makes lives in aScratch and goes before the pool does.
    static void work(Fcn* aFcn, Cfg* aCfg, MemPool* aScratch) {
        Array<Stmt*>* order = aCfg->topological(aScratch);
        GrowableArray<ParallelForEntryStmt*> loops(aScratch);
        for (Stmt* s : *order)
            if (ParallelForEntryStmt* p = ParallelForEntryStmt::cast(s))
                loops.append(p);
        PrettyPrinter printer(aCfg->ctx(), false);
        int number = 0;
        for (ParallelForEntryStmt* p : loops) {
            IdSet<AssignExpr*> reductions(aScratch);
            const analysis::ParallelStatus status =
                analysis::parallelLoopClassificationAnalysis(p, &reductions, nullptr, nullptr, nullptr);
            std::fprintf(stderr, "%s parfor %d: %s\n", aFcn->name() ? aFcn->name() : "?", ++number,
                         status.toString().c_str());
            for (AssignExpr* a : reductions.elements())
                std::fprintf(stderr, "  reduction %s\n", printer.exprText(a).c_str());
        }
    }
};

} // namespace CG::transform

KRAV_REGISTERED_FCN_TRANSFORM(ParallelLoopClassification)
