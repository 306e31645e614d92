#include "voxr/var/var.hpp"

#include "voxr/base/ctx.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/tag/tag.hpp"

#include "../base/ctxinternals.hpp"
#include "../tag/tagregistry.hpp"

namespace CG {

// With its pool's word before it, the block of a variable is 72 bytes; bare, 64.
static_assert(sizeof(Var) == 56, "a variable's record");

struct Var::Side {
    TagList* fTags;
    Const* fInitialValue;
};

namespace {
// The context that keeps a variable's side record: its pool's, which stays with it wherever it moves;
// a variable in a pool of no context goes by its scope's.
CG_Ctx* sideCtx(const Var* aVar) {
    if (CG_Ctx* c = cg_pool_ctx(aVar->pool()))
        return c;
    return aVar->scope() ? aVar->scope()->ctx() : nullptr;
}
} // namespace

Var::~Var() {
    if (ioPosition() >= 0)
        if (Fcn* f = fcn())
            f->forgetIoVar(this);
    if (hasAsideTags() || hasOwnMark(kHasInitialValue))
        dropSide();
}

Var::Side* Var::side(bool aMake) const {
    CG_Ctx* c = (aMake || hasAsideTags() || hasOwnMark(kHasInitialValue)) ? sideCtx(this) : nullptr;
    if (!c)
        return nullptr;
    auto*& table = c->internals().symbolSides;
    if (table) {
        // Only a variable that made a record finds one: an entry left by a variable whose pool went
        // without its destructors is written over below.
        if (hasAsideTags() || hasOwnMark(kHasInitialValue))
            if (const auto* e = table->getEntry(this))
                return static_cast<Side*>(e->fValue);
    } else if (aMake) {
        table = new (c->pool0()) IdMap<const CG_Obj*, void*>(c->pool0());
    }
    if (!aMake)
        return nullptr;
    auto* s = static_cast<Side*>(mempool_alloc_sized(pool(), sizeof(Side)));
    s->fTags = nullptr;
    s->fInitialValue = nullptr;
    table->put(this, s);
    return s;
}

void Var::dropSide() {
    Side* s = side(false);
    if (!s)
        return;
    if (s->fTags) // the handlers are told while the tags can still be found
        TagRegistry::dropAll(this);
    sideCtx(this)->internals().symbolSides->remove(this);
    mempool_recycle_sized(pool(), s, sizeof(Side));
    setOwnMark(kHasInitialValue, false);
}

TagList** Var::asideTagSlot(bool aMake) const {
    Side* s = side(aMake);
    return s ? &s->fTags : nullptr;
}

Const* Var::sideInitialValue() const {
    const Side* s = side(false);
    return s ? s->fInitialValue : nullptr;
}

void Var::setInitialValue(Const* aValue) {
    if (initialValue() == aValue)
        return;
    if (aValue) {
        side(true)->fInitialValue = aValue;
        setOwnMark(kHasInitialValue, true);
    } else if (Side* s = side(false)) {
        s->fInitialValue = nullptr;
        setOwnMark(kHasInitialValue, false);
        if (!hasAsideTags()) {
            sideCtx(this)->internals().symbolSides->remove(this);
            mempool_recycle_sized(pool(), s, sizeof(Side));
        }
    }
    edited();
}

MemPool* Var::ctxPool() const {
    return (scope() ? scope()->ctx() : freeCtx())->pool0();
}

CG_Ctx* Var::ctx() const {
    // A variable taken out of its scope is still edited (and destroyed) as one of its context's.
    return scope() ? scope()->ctx() : cg_pool_ctx(pool());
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
    setInitialValue(aFrom->initialValue());
    fSubAttrs = aFrom->fSubAttrs;
    setOwnHalf(kAlignmentHalf, aFrom->alignment());
    edited();
    copyFlagsFrom(aFrom);
}

void Var::move(Scope* aScope) {
    // Out of its io scope a variable is no longer an input or output.
    if (ioPosition() >= 0 && aScope != scope())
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
