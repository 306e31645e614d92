// Promotion in SSA form as krav-opt offers it: each function into SSA form, statements and regions
// promoted, and out again (PromoteSSA; PromoteSSAStmts moves statements only), or left in SSA form
// after promotion (EnterSSAPromoted) so that the text shows where things went.

#include "krav_xform/analysis/modref.hpp"
#include "krav_xform/dom_core/lowering/ssa.hpp"
#include "krav_xform/driver/registration.hpp"
#include "krav_xform/xform/transform.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/util_prim/poolowned.hpp"

namespace CG::transform {
namespace {
void promote(Scope* aScope, bool aStmtsOnly, bool aLeave) {
    if (!aScope)
        return;
    MemPool* pool = cg_pool_create(aScope->ctx());
    {
        ScopeSSA scopeSSA(pool, aScope, &cg_ssa_output_vars, nullptr, true);
        Ref<ModRefInfo> modRef = getModRefInfo(aScope, pool);
        IdSet<Fcn*> fcns(scopeSSA.scopeFcns());
        GlobalVarSet globals(aScope);
        forEachFcnOfScope(aScope, [&](Fcn* aFcn) {
            if (!aFcn->cfg() || aFcn->cfg()->inSsaForm())
                return;
            SSA* ssa = new (pool) SSA(pool, aFcn->cfg(), aScope, modRef.get(), &fcns, true);
            ssa->setScopeGlobals(&globals);
            ssa->preSSA(nullptr, nullptr);
            if (ssa->success())
                ssa->predicatePromotion(aStmtsOnly);
            if (aLeave)
                ssa->postSSA(false);
            else if (ssa->success())
                aFcn->cfg()->setInSsaForm(true);
            poolDelete(ssa);
        });
    }
    cg_pool_destroy(aScope->ctx(), pool);
}
} // namespace

class PromoteSSA : public ::CG::ScopeTransform {
  public:
    std::string name() const override { return "PromoteSSA"; }
    void processScope(Scope* aScope) const override { promote(aScope, false, true); }
};

class PromoteSSAStmts : public ::CG::ScopeTransform {
  public:
    std::string name() const override { return "PromoteSSAStmts"; }
    void processScope(Scope* aScope) const override { promote(aScope, true, true); }
};

class EnterSSAPromoted : public ::CG::ScopeTransform {
  public:
    std::string name() const override { return "EnterSSAPromoted"; }
    void processScope(Scope* aScope) const override { promote(aScope, false, false); }
};
} // namespace CG::transform

KRAV_REGISTERED_SCOPE_TRANSFORM(PromoteSSA)
KRAV_REGISTERED_SCOPE_TRANSFORM(PromoteSSAStmts)
KRAV_REGISTERED_SCOPE_TRANSFORM(EnterSSAPromoted)
