#include "krav_xform/dom_core/optimization/cg_dead_code_elimination.hpp"

#include "krav_xform/dom_core/optimization/cg_local_dead_code_elimination.hpp"
#include "krav_xform/driver/registration.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/core.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/const/const.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/var/var.hpp"

namespace CG {

namespace {

// Destroys the locals that no variable occurrence of the CFG refers to.
int removeUnusedLocals(Fcn* aFcn, PtrSet* aKeepVars) {
    Scope* locals = aFcn->localScope();
    if (!locals || locals->size() == 0)
        return 0;
    ManagedCGPool pool(aFcn->ctx());
    PtrSet* occurring = cg_set_create(pool);
    for (Node* n = aFcn->cfg()->firstNode(); n; n = n->next()) {
        if (n->markedForDeletion())
            continue;
        if (VarExpr* v = VarExpr::cast(n))
            if (v->var())
                cg_set_insert(occurring, v->var());
    }
    int removed = 0;
    for (int i = locals->size() - 1; i >= 0; --i) {
        Var* var = Var::cast(locals->get(i));
        if (!var || cg_set_is_member(occurring, var) || (aKeepVars && cg_set_is_member(aKeepVars, var)))
            continue;
        var->destroy();
        ++removed;
    }
    cg_set_destroy(occurring);
    return removed;
}

} // namespace

int cg_dead_code_elimination(Const* aFcn, bool, int, IdSet<Node*>* aKeepNodes, PtrSet* aKeepVars) {
    Fcn* fcn = Fcn::cast(aFcn);
    if (!fcn || !fcn->cfg())
        return 0;
    cg_local_dead_code_elimination(aFcn, aKeepVars, aKeepNodes);
    return removeUnusedLocals(fcn, aKeepVars);
}

void cg_dead_code_elimination_scope(Scope* aScope, bool aUseDefMode, int aMatrixThreshold,
                                    IdSet<Node*>* aKeepNodes) {
    if (!aScope)
        return;
    for (int i = 0; i < aScope->size(); ++i) {
        Symbol* sym = aScope->get(i);
        if (cg_const_is_function(sym))
            cg_dead_code_elimination(cg_const(sym), aUseDefMode, aMatrixThreshold, aKeepNodes, nullptr);
    }
}

namespace transform {

void DeadCodeElimination::processFcn(Fcn* aFcn) const {
    cg_dead_code_elimination(aFcn, fUseDefMode, fMatrixThreshold, fKeepNodes, fKeepVars);
}

} // namespace transform
} // namespace CG

KRAV_REGISTERED_FCN_TRANSFORM(DeadCodeElimination)
