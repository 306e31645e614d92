#include "krav_xform/dom_core/utility/coreclassicroundtrip.hpp"

#include "krav_xform/dom_core/utility/cg_classic2core.hpp"
#include "krav_xform/dom_core/utility/cg_core2classic.hpp"
#include "krav_xform/dom_core/utility/cg_utility_internal.hpp"
#include "krav_xform/driver/registration.hpp"
#include "krav_xform/featureflags.hpp"
#include "voxr/factory/nodefactory.hpp"
#include "voxr/factory/typechecker.hpp"
#include "voxr/type/type.hpp"

namespace CG {

namespace {
constexpr const char* kPath = "dom_core/utility/coreclassicroundtrip";
} // namespace

void applyAutoTransform(const std::string& aName, void (*aFn)(Scope*), Scope* aScope,
                        const Service& aService) {
    AutoTransform<void (*)(Scope*), void, void, void> t(aName, aFn);
    t.apply(aScope, aService);
}

void applyAutoTransform(const std::string& aName, void (*aFn)(Scope*, bool), Scope* aScope,
                        const Service& aService, bool aArg) {
    AutoTransform<void (*)(Scope*, bool), bool, void, void> t(aName, aFn, aArg);
    t.apply(aScope, aService);
}

void cg_roundtrip_move_initial_values(Fcn* aFcn) {
    CoreDomainTypeChecker checker(aFcn->ctx());
    NodeFactory nf(aFcn, &checker);
    Scope* local = aFcn->localScope();
    if (!local)
        return;
    for (Symbol* s = local->head(); s; s = s->next()) {
        Var* v = Var::cast(s);
        if (!v || !v->initialValue())
            continue;
        InitStmt* stmt = nf.initStmt(nf.varExpr(v), nf.constExpr(v->initialValue()));
        aFcn->cfg()->insertStmt(aFcn->cfg()->startEdge(), stmt);
        v->setInitialValue(nullptr);
    }
}

void cg_roundtrip_set_expected_types(Fcn* aFcn) {
    CoreDomainTypeChecker checker(aFcn->ctx());
    for (Node* n = aFcn->cfg()->firstNode(); n; n = n->next()) {
        Expr* e = Expr::cast(n);
        if (!e || n->markedForDeletion())
            continue;
        utility::adoptExpectedType(checker, e, kPath, 85);
    }
}

namespace transform {

void CoreClassicRoundTrip::processScope(Scope* aScope) const {
    if (kqGetFeatureValueFcn(KQFEAT_SimulateCoreToClassicToCore) == 0) {
        applyAutoTransform("cg_scope_core2classic", &cg_scope_core2classic, aScope, getCurrentService());
        applyAutoTransform("cg_scope_classic2core_typecheck", &cg_scope_classic2core_typecheck, aScope,
                           getCurrentService(), true);
        return;
    }
    utility::forEachFcnWithCfg(aScope, [](Fcn* f) {
        cg_roundtrip_move_initial_values(f);
        cg_roundtrip_set_expected_types(f);
        f->cfg()->makeCompact();
    });
}

} // namespace transform

} // namespace CG

KRAV_REGISTERED_SCOPE_TRANSFORM(CoreClassicRoundTrip)
