// Constant parameters (see markconstparams.hpp).
#include "krav_xform/dom_core/optimization/markconstparams.hpp"

#include "krav_xform/dom_core/analysis/modref/modrefinfo.hpp"
#include "krav_xform/xform/transform.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/type/type.hpp"
#include "voxr/var/var.hpp"

namespace CG {

namespace optimize {
bool MakeParamConstPredicate::getVarCanBeConst(const Var*) const {
    return true;
}
} // namespace optimize

namespace {

// C cannot declare a pointer to a pointer, or a host array's handle, const in the way the back end
// writes it.
bool isConstablePointerType(const Type* aType) {
    const PointerType* p = PointerType::cast(aType);
    return !p || (!PointerType::isa(p->base()) && !PointerType::isanQyArrayType(p));
}

// A parameter passed by value is the caller's copy: only aggregates and what a pointer designates gain
// from const.
bool isConstableParamType(const Type* aType) {
    if (!aType || UnknownType::isa(aType))
        return false;
    return !ScalarType::isa(aType) || (PointerType::isa(aType) && isConstablePointerType(aType));
}

bool accepts(const optimize::MakeParamConstPredicate* aPredicate, const Var* aVar) {
    return !aPredicate || aPredicate->getVarCanBeConst(aVar);
}

void markParams(Fcn* aFcn, ModRefInfo* aModRef, const optimize::MakeParamConstPredicate* aPredicate) {
    if (!aModRef)
        return;
    Ref<FunctionModRefInfo> info = aModRef->lookup(aFcn);
    if (!info.get())
        return;
    for (int i = 0; i < aFcn->numInputs(); ++i) {
        Ref<ParamModRefInfo> param = info->getParameterInfo(i);
        if (!param.get() || param->getWrites() || param->getWritesMemory())
            continue;
        Var* v = aFcn->inputVar(i);
        v->setReadOnly(true);
        if (accepts(aPredicate, v) && isConstableParamType(v->type()))
            v->setConstInC(true);
    }
}

void markLocals(Fcn* aFcn, const optimize::MakeParamConstPredicate* aPredicate) {
    Scope* locals = aFcn->localScope();
    if (!aFcn->cfg() || !locals)
        return;
    for (Symbol* sym = locals->head(); sym; sym = sym->next()) {
        Var* v = Var::cast(sym);
        if (!v || !accepts(aPredicate, v) || !v->isReadOnly())
            continue;
        if (isConstablePointerType(v->type()))
            v->setConstInC(true);
    }
}

} // namespace

void markConstParamsInScope(Scope* aScope, ModRefInfo* aModRef, const optimize::MakeParamConstPredicate* aPredicate) {
    forEachFcnOfScope(aScope, [&](Fcn* aFcn) { markParams(aFcn, aModRef, aPredicate); });
    forEachFcnOfScope(aScope, [&](Fcn* aFcn) { markLocals(aFcn, aPredicate); });
}

} // namespace CG
