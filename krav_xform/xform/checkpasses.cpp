#include "krav_xform/xform/checkpasses.hpp"

#include <cstring>
#include <unordered_set>

#include "krav_xform/driver/registration.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/const/const.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/obj/scopeiterator.hpp"
#include "voxr/type/type.hpp"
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

void RemoveInferredConsts::processScope(Scope* aScope) const {
    if (!aScope)
        return;
    TypeFactory types(aScope->ctx());
    Type* doubleT = types.doubleType();
    std::unordered_set<Const*> done;
    auto retype = [&](Const* aConst) {
        if (!aConst || !InferredType::isa(aConst->type()) || !done.insert(aConst).second)
            return;
        cg_const_unhash(aConst);
        aConst->setType(doubleT);
        cg_const_rehash(aConst);
    };
    for (ScopeChildTreeIterator it(aScope); it.hasCurrent(); it.advance()) {
        Scope* s = it.current();
        for (Symbol* sym = s->head(); sym; sym = sym->next())
            if (sym->id() == CG_CONST)
                retype(static_cast<Const*>(sym));
        // Constants written in a body belong to no scope's list: they are the functions' constants.
        forEachFcnOfScope(s, [&](Fcn* aFcn) {
            if (!aFcn->cfg())
                return;
            for (Node* n = aFcn->cfg()->firstNode(); n; n = n->next())
                if (ConstExpr* c = ConstExpr::cast(n); c && !n->markedForDeletion()) {
                    retype(c->value());
                    if (InferredType::isa(c->type()) && c->value() && c->value()->type() == doubleT)
                        c->setType(doubleT);
                }
        });
    }
}

} // namespace CG::transform

KRAV_REGISTERED_FCN_TRANSFORM(ConvertDesignRangeCheck)
KRAV_REGISTERED_FCN_TRANSFORM(RemoveOqAssert)
KRAV_REGISTERED_SCOPE_TRANSFORM(RemoveInferredConsts)
