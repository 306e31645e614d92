// ParallelLoopDependence: asks, for every explicitly parallel loop of a function, whether it may run
// its iterations in parallel as written; a loop that may gets invariant bounds, its classified
// variables and the processed mark, any other stays as it was.
#include <string>

#include "krav_xform/analysis/parallelfor.hpp"
#include "krav_xform/driver/registration.hpp"
#include "krav_xform/xform/transform.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"

namespace CG::transform {

class ParallelLoopDependence : public ::CG::FcnTransform {
  public:
    std::string name() const override { return "ParallelLoopDependence"; }

  protected:
    void processFcn(Fcn* aFcn) const override {
        Cfg* cfg = aFcn ? aFcn->cfg() : nullptr;
        if (!cfg)
            return;
        MemPool* scratch = mempool_create("ParallelLoopDependence");
        work(cfg, scratch);
        mempool_destroy(scratch);
    }

  private:
    // Everything it makes lives in aScratch and goes before the pool does.
    static void work(Cfg* aCfg, MemPool* aScratch) {
        Array<Stmt*>* order = aCfg->topological(aScratch);
        GrowableArray<ParallelForEntryStmt*> loops(aScratch);
        for (Stmt* s : *order)
            if (ParallelForEntryStmt* p = ParallelForEntryStmt::cast(s); p && p->isExplicitlyParallelLoop())
                loops.append(p);
        for (ParallelForEntryStmt* p : loops)
            analysis::parallel_loop_dependence_analysis_stmt(p, nullptr, true);
        // A loop that may not run in parallel gets its nested loops back as new nodes too: the ones
        // they replaced must leave the node list, or later passes walk them.
        aCfg->makeCompact();
    }
};

} // namespace CG::transform

KRAV_REGISTERED_FCN_TRANSFORM(ParallelLoopDependence)
