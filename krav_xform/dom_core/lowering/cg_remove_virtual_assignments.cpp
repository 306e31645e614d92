// Removal of virtual assignments (see cg_remove_virtual_assignments.hpp).
#include "krav_xform/dom_core/lowering/cg_remove_virtual_assignments.hpp"

#include "krav_xform/driver/registration.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/prof.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"

namespace CG {

namespace {
const char kPath[] = "dom_core/lowering/cg_remove_virtual_assignments";
} // namespace

void cg_remove_virtual_assignments_fcn(Fcn* aFcn) {
    Cfg* cfg = aFcn ? aFcn->cfg() : nullptr;
    if (!cfg)
        return;
    if (cfg->isChained()) {
        client_assertion_failed(kPath, 42, "! cfg->isChained()");
        return;
    }
    if (cfg->isClassic()) {
        client_assertion_failed(kPath, 43, "! cfg->isClassic()");
        return;
    }
    for (Node* n = cfg->firstNode(); n; n = n->next()) {
        if (!VirtualAssignExpr::isa(n) || n->markedForDeletion())
            continue;
        ExprStmt* stmt = ExprStmt::cast(n->outData());
        if (!stmt) {
            client_assertion_failed(kPath, 68, "exprStmt->op() == CG_NODEDEF_EXPR_STMT");
            continue;
        }
        // A statement already taken out of the flow (no edges) only waits for compaction.
        if (stmt->markedForDeletion() || !stmt->inEdge(0) || !stmt->outEdge(0))
            continue;
        stmt->remove();
    }
    cfg->makeCompact();
}

void cg_remove_virtual_assignments_module(Scope* aScope) {
    ScopeRecorder record(Prof::ALL_PROFILES, "cg_remove_virtual_assignments_module", kPath, __LINE__);
    forEachFcnOfScope(aScope, [](Fcn* aFcn) { cg_remove_virtual_assignments_fcn(aFcn); });
}

} // namespace CG

KRAV_REGISTERED_SCOPE_TRANSFORM(RemoveVirtualAssignments)
