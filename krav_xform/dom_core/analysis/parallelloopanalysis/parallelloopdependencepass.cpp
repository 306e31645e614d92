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
        Array<Stmt*>* order = cfg->topological(scratch);
        GrowableArray<ParallelForEntryStmt*> loops(scratch);
        for (Stmt* s : *order)
            if (ParallelForEntryStmt* p = ParallelForEntryStmt::cast(s); p && p->isExplicitlyParallelLoop())
                loops.append(p);
        bool changed = false;
        for (ParallelForEntryStmt* p : loops)
            changed |= analysis::parallel_loop_dependence_analysis_stmt(p, nullptr, true);
        if (changed)
            cfg->makeCompact();
        mempool_destroy(scratch);
    }
};

} // namespace CG::transform

KRAV_REGISTERED_FCN_TRANSFORM(ParallelLoopDependence)
