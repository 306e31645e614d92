#include "krav_xform/dom_core/utility/iteratorremap.hpp"

#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "krav_xform/driver/registration.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/const/const.hpp"
#include "voxr/factory/translationctx.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/tag/sourcelocation.hpp"
#include "voxr/type/type.hpp"
#include "voxr/var/var.hpp"

namespace CG {

namespace {

constexpr const char* kContainer = "KQibKRAVIteratorContainer";
constexpr const char* kName = "KQibKRAVGetIteratorName";

// The call's callee when it is a function named aName.
bool callsFcnNamed(const CallExpr* aCall, const char* aName) {
    const ConstExpr* c = ConstExpr::cast(aCall->callee());
    const Fcn* f = c ? Fcn::cast(c->value()) : nullptr;
    return f && f->name() && std::strcmp(f->name(), aName) == 0;
}

// The identifier a constant argument gives (its value truncated toward zero), or false.
bool identifierOf(const Expr* aArg, int& aId) {
    const ConstExpr* c = ConstExpr::cast(aArg);
    const QuasiNumericConst* q = c ? QuasiNumericConst::cast(c->value()) : nullptr;
    if (!q)
        return false;
    const double d = std::trunc(q->toDoubleDeprecated());
    if (!(d >= -2147483648.0 && d <= 2147483647.0))
        return false;
    aId = static_cast<int>(d);
    return true;
}

// The variable an argument names: its address (&v), or a read of it (v).
Var* containerOf(Expr* aArg) {
    if (VarExpr* v = VarExpr::cast(aArg))
        return v->var();
    if (DerefExpr* d = DerefExpr::cast(aArg); d && d->op() == CORE_DEREF)
        if (VarExpr* v = VarExpr::cast(d->expr()))
            return v->var();
    return nullptr;
}

template <class F> void forEachFcnWithBody(Scope* aScope, F&& aVisit) {
    forEachSymbolInScopeTree(aScope, [&](Symbol* aSymbol) {
        if (Fcn* f = Fcn::cast(aSymbol); f && f->cfg())
            aVisit(f);
    });
}

} // namespace

struct IteratorRemap::Map {
    std::unordered_map<int, Var*> fVars;
};

IteratorRemap::IteratorRemap(Scope* aScope)
    : fScope(aScope), fPool(cg_pool_create(aScope->ctx())), fTranslation(new TranslationCtx(aScope->ctx())),
      fMap(new Map) {}

IteratorRemap::~IteratorRemap() {
    delete fMap;
    delete fTranslation;
    cg_pool_destroy(fScope->ctx(), fPool);
}

void IteratorRemap::remapIteratorContainers() {
    forEachFcnWithBody(fScope, [&](Fcn* aFcn) {
        for (Node* n = aFcn->cfg()->firstNode(); n; n = n->next()) {
            CallExpr* call = CallExpr::cast(n);
            if (!call || n->markedForDeletion() || !callsFcnNamed(call, kContainer) || call->numInputs() < 2)
                continue;
            int id = 0;
            Var* v = containerOf(call->input(1));
            if (v && identifierOf(call->input(0), id))
                fMap->fVars[id] = v;
        }
    });
}

void IteratorRemap::remapIteratorNames() {
    forEachFcnWithBody(fScope, [&](Fcn* aFcn) {
        Cfg* cfg = aFcn->cfg();
        fTranslation->set_fcn(aFcn);
        // The calls first, so that the replacements do not disturb the walk over the node list.
        std::vector<CallExpr*> calls;
        for (Node* n = cfg->firstNode(); n; n = n->next())
            if (CallExpr* c = CallExpr::cast(n); c && !n->markedForDeletion())
                calls.push_back(c);
        for (CallExpr* call : calls) {
            int id = 0;
            if (!callsFcnNamed(call, kName) || call->numInputs() < 1 || !identifierOf(call->input(0), id))
                continue;
            auto found = fMap->fVars.find(id);
            if (found == fMap->fVars.end())
                continue;
            TagCreatorSourceLocationPropagator location(call);
            // A placeholder of the variable's own type stands for its value; one of the pointer type for
            // its address (a reference in this IR is the variable's address).
            Var* v = found->second;
            const bool wantsAddress = call->type() && !call->type()->equals(v->type()) &&
                                      PointerType::cast(call->type());
            Node* ref = wantsAddress ? fTranslation->var_node(v) : fTranslation->deref_var_node(v);
            call->markAndReplaceWith(Expr::cast(ref));
        }
        cg_cfg_make_compact(cfg);
    });
}

namespace transform {
void LowerIteratorFcns::processScope(Scope* aScope) const {
    if (!aScope)
        return;
    IteratorRemap remap(aScope);
    remap.remapIteratorContainers();
    remap.remapIteratorNames();
}
} // namespace transform

} // namespace CG

KRAV_REGISTERED_SCOPE_TRANSFORM(LowerIteratorFcns)
