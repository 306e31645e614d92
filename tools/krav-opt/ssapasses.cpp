// SSA form as krav-opt offers it: a function into SSA form and out again (the tester checks the round
// trip), into SSA form only (its text shows the phis and versions), and out of the SSA form a text
// holds. Refused functions are named on stderr ("ssa: refused 'f'") and left as they were.

#include <cstdio>

#include "krav_xform/analysis/modref.hpp"
#include "krav_xform/dom_core/lowering/pssa.hpp"
#include "krav_xform/dom_core/lowering/ssa.hpp"
#include "krav_xform/driver/registration.hpp"
#include "krav_xform/xform/transform.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/factory/constructionfacade.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/util_prim/poolowned.hpp"

namespace CG::transform {
namespace {
void reportRefused(const Fcn* aFcn) {
    std::fprintf(stderr, "ssa: refused '%s'\n", aFcn->name() ? aFcn->name() : "");
}

// Each function of the scope with a body into SSA form; aPromote 1 promotes statements there, 2
// statements and regions, 3 rebuilds the body as predicated fragments; aLeave takes it out again.
void enterSSA(Scope* aScope, bool aVersionSuffix, bool aLeave, int aPromote = 0) {
    if (!aScope)
        return;
    MemPool* pool = cg_pool_create(aScope->ctx());
    {
        // The scope driver's mod-ref information, functions and globals serve every function.
        ScopeSSA scopeSSA(pool, aScope, &cg_ssa_output_vars, nullptr, true);
        IdSet<Fcn*> fcns(scopeSSA.scopeFcns());
        forEachFcnOfScope(aScope, [&](Fcn* aFcn) {
            if (!aFcn->cfg() || aFcn->cfg()->inSsaForm())
                return;
            SSA* ssa = new (pool) SSA(pool, aFcn->cfg(), aScope, scopeSSA.modRefInfo(), &fcns, aVersionSuffix);
            ssa->setScopeGlobals(scopeSSA.scopeGlobals());
            ssa->setVersionNames(scopeSSA.versionNames());
            ssa->setUseDefRoom(scopeSSA.useDefRoom());
            ssa->preSSA(nullptr, nullptr);
            if (!ssa->success())
                reportRefused(aFcn);
            else if (aPromote == 3)
                PredicatedSSA(pool, aFcn->cfg(), ssa->getUseDef()).doit();
            else if (aPromote)
                ssa->predicatePromotion(aPromote == 1);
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

// Into SSA form and out again; the versions are named x_v0, x_v1, ... so that the text reads back.
class SSARoundTrip : public ::CG::ScopeTransform {
  public:
    std::string name() const override { return "SSA"; }
    void processScope(Scope* aScope) const override { enterSSA(aScope, true, true); }
};

// Into SSA form, versions named x_v0, x_v1, ...
class EnterSSA : public ::CG::ScopeTransform {
  public:
    std::string name() const override { return "EnterSSA"; }
    void processScope(Scope* aScope) const override { enterSSA(aScope, true, false); }
};

// In SSA form, statements and regions move out of branches and loops where that is safe, then out of
// SSA form again (PromoteSSAStmts: statements only); EnterSSAPromoted stays in SSA form.
class PromoteSSA : public ::CG::ScopeTransform {
  public:
    std::string name() const override { return "PromoteSSA"; }
    void processScope(Scope* aScope) const override { enterSSA(aScope, true, true, 2); }
};
class PromoteSSAStmts : public ::CG::ScopeTransform {
  public:
    std::string name() const override { return "PromoteSSAStmts"; }
    void processScope(Scope* aScope) const override { enterSSA(aScope, true, true, 1); }
};
// The body in SSA form as one chain of predicated fragments (stays in SSA form).
class PredicatedSSAPass : public ::CG::ScopeTransform {
  public:
    std::string name() const override { return "PredicatedSSA"; }
    void processScope(Scope* aScope) const override { enterSSA(aScope, true, false, 3); }
};
class EnterSSAPromoted : public ::CG::ScopeTransform {
  public:
    std::string name() const override { return "EnterSSAPromoted"; }
    void processScope(Scope* aScope) const override { enterSSA(aScope, true, false, 2); }
};

// Phis become copies on the in-edges of their merges, matrix updates a copy and an element write.
class LeaveSSA : public ::CG::FcnTransform {
  public:
    std::string name() const override { return "LeaveSSA"; }
    void processFcn(Fcn* aFcn) const override {
        if (!aFcn || !aFcn->cfg())
            return;
        CoreConstructionFacade facade(aFcn);
        SSA::lowerSSANodes(&facade);
        aFcn->cfg()->makeCompact();
    }
};
} // namespace CG::transform

KRAV_REGISTERED_SCOPE_TRANSFORM(SSARoundTrip)
KRAV_REGISTERED_SCOPE_TRANSFORM(EnterSSA)
KRAV_REGISTERED_FCN_TRANSFORM(LeaveSSA)
KRAV_REGISTERED_SCOPE_TRANSFORM(PromoteSSA)
KRAV_REGISTERED_SCOPE_TRANSFORM(PromoteSSAStmts)
KRAV_REGISTERED_SCOPE_TRANSFORM(EnterSSAPromoted)
KRAV_REGISTERED_SCOPE_TRANSFORM(PredicatedSSAPass)
