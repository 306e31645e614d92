#include "voxr/var/var.hpp"

#include "voxr/base/ctx.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/tag/tag.hpp"

namespace CG {

Var::~Var() {
    if (fIoPosition >= 0)
        if (Fcn* f = fcn())
            f->forgetIoVar(this);
}

CG_Ctx* Var::ctx() const {
    // A variable taken out of its scope is still edited (and destroyed) as one of its context's.
    return scope() ? scope()->ctx() : cg_pool_ctx(mempool_of(this));
}

Fcn* Var::fcn() const {
    // Scopes made inside a function after it was built may not carry it: look up the tree.
    for (const Scope* s = scope(); s; s = s->parent())
        if (s->fcn())
            return s->fcn();
    return nullptr;
}

void Var::copyPropertiesFrom(const Var* aFrom) {
    if (!aFrom)
        return;
    fType = aFrom->fType;
    fInitialValue = aFrom->fInitialValue;
    fSubAttrs = aFrom->fSubAttrs;
    fAlignment = aFrom->fAlignment;
    edited();
    copyFlagsFrom(aFrom);
}

void Var::move(Scope* aScope) {
    // Out of its io scope a variable is no longer an input or output.
    if (fIoPosition >= 0 && aScope != scope())
        if (Fcn* f = fcn())
            f->forgetIoVar(this);
    if (aScope != scope())
        edited();
    cg_symbol_move_to_new_scope(this, aScope);
}

void Var::destroy() {
    edited();
    if (scope())
        scope()->destroySymbol(this);
    else
        poolDelete(this);
}

Var* VarFactory::createVar(Type* aType, const char* aName) {
    Var* v = fScope->createInterned<Var>(fCtx, aType, aName ? fScope->ctx()->cgString(aName) : nullptr);
    cg_obj_created(v);
    return v;
}

} // namespace CG

CG::Var* cg_var_create(CG::Scope* aScope, CG::Type* aType, const char* aName) {
    return CG::VarFactory(aScope->ctx(), aScope).createVar(aType, aName);
}
void cg_var_destroy(CG::Var* aVar, MemPool*) {
    if (aVar)
        aVar->destroy();
}
const char* cg_var_name(const CG::Var* aVar) {
    return aVar ? aVar->name() : nullptr;
}
CG::Type* cg_var_type(const CG::Var* aVar) {
    return aVar ? aVar->type() : nullptr;
}
CG::Var* cg_var(CG_Obj* aObj) {
    return CG::Var::cast(aObj);
}
void cg_var_move_to_new_scope(CG::Var* aVar, CG::Scope* aScope) {
    aVar->move(aScope);
}
void cg_var_set_initial_value(CG::Var* aVar, CG::Const* aValue) {
    aVar->setInitialValue(aValue);
}
void cg_var_set_type(CG::Var* aVar, CG::Type* aType) {
    aVar->setType(aType);
}
