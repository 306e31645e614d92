#include "krav_xform/xform/checkpasses.hpp"

#include <cstring>

#include "krav_xform/driver/registration.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/tag/irtags.hpp"
#include "voxr/tools/exprtools.hpp"

namespace CG::transform {

void ConvertDesignRangeCheck::processFcn(Fcn* aFcn) const {
    CG_Ctx* ctx = aFcn->ctx();
    if (!CheckNodePassThroughTag::categoryIsRegistered(ctx))
        CheckNodePassThroughTag::registerCategory(ctx);
    Cfg* cfg = aFcn->cfg();
    if (!cfg)
        return;
    for (Node* n = cfg->firstNode(); n; n = n->next()) {
        DesignRangeCheckExpr* check = DesignRangeCheckExpr::cast(n);
        if (!check || n->markedForDeletion())
            continue;
        check->hack_markHasSideEffects();
        if (!CheckNodePassThroughTag::hasTag(check)) {
            CheckNodePassThroughTag::getOrCreateTag(check);
            check->markCfgDirty();
        }
    }
}

void RemoveOqAssert::processFcn(Fcn* aFcn) const {
    Cfg* cfg = aFcn->cfg();
    if (!cfg)
        return;
    for (Node* n = cfg->firstNode(); n;) {
        CallExpr* call = CallExpr::cast(n);
        const Fcn* callee = call && !n->markedForDeletion() ? ExprTools::calledFcn(call) : nullptr;
        if (callee && callee->name() && std::strcmp(callee->name(), "oqAssert") == 0) {
            if (call->numInputs() > 0 && call->input(0)) {
                call->markAndReplaceWith(call->input(0));
            } else if (SeseStmt* stmt = SeseStmt::cast(call->root())) {
                stmt->remove();
            }
            // A call in the condition of a branch or a loop without an argument stays: its statement
            // cannot go without the control flow it carries.
        }
        n = n->next();
    }
    cfg->makeCompact();
}

} // namespace CG::transform

KRAV_REGISTERED_FCN_TRANSFORM(ConvertDesignRangeCheck)
KRAV_REGISTERED_FCN_TRANSFORM(RemoveOqAssert)
