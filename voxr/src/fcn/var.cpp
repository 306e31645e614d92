#include "voxr/var/var.hpp"

#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/tag/tag.hpp"

#include "../base/ctxinternals.hpp"
#include "../tag/tagregistry.hpp"

namespace CG {

static_assert(sizeof(Var) == 40, "a variable's record");

struct Var::Side {
    TagList* fTags;
    Const* fInitialValue;
    int fAlignment;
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
    if (keepsSide())
        dropSide();
    if (ownHalf(kTypeHalf) == distancelink::kFar)
        dropFarType();
}

Var::Side* Var::side(bool aMake) const {
    CG_Ctx* c = (aMake || keepsSide()) ? sideCtx(this) : nullptr;
    if (!c)
        return nullptr;
    auto*& table = c->internals().symbolSides;
    if (table) {
        // Only a variable that made a record finds one: an entry left by a variable whose pool went
        // without its destructors is written over below.
        if (keepsSide())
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
    s->fAlignment = -1;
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
    setOwnMark(kHasAlignment, false);
}

// Gives back aSide (the record, found while it was needed) once nothing needs it.
void Var::releaseSideIfIdle(Side* aSide) {
    if (!aSide || keepsSide())
        return;
    sideCtx(this)->internals().symbolSides->remove(this);
    mempool_recycle_sized(pool(), aSide, sizeof(Side));
}

int Var::sideAlignment() const {
    const Side* s = side(false);
    return s ? s->fAlignment : -1;
}

void Var::putAlignment(int aAlignment) {
    if (aAlignment != -1) {
        side(true)->fAlignment = aAlignment;
        setOwnMark(kHasAlignment, true);
    } else if (Side* s = side(false)) {
        s->fAlignment = -1;
        setOwnMark(kHasAlignment, false);
        releaseSideIfIdle(s);
    }
}

void Var::setTypeSlow(CG_Ctx* aCtx, Type* aType) {
    auto* far = aCtx ? &aCtx->internals().farLinksMade().types : nullptr;
    if (ownHalf(kTypeHalf) == distancelink::kFar && far)
        far->erase(this);
    std::int32_t units;
    if (distancelink::inReach(this, aType, units)) {
        setOwnHalf(kTypeHalf, units);
        return;
    }
    if (!far) {
        client_assertion_failed("voxr/src/fcn/var", __LINE__, "a variable's type beyond reach needs its context");
        setOwnHalf(kTypeHalf, 0);
        return;
    }
    setOwnHalf(kTypeHalf, distancelink::kFar);
    (*far)[this] = aType;
}

Type* Var::farType() const {
    const CG_Ctx* c = ctx();
    if (!c || !c->internals().farLinks)
        return nullptr;
    const auto& types = c->internals().farLinks->types;
    const auto it = types.find(this);
    return it != types.end() ? it->second : nullptr;
}

void Var::dropFarType() {
    if (CG_Ctx* c = ctx(); c && c->internals().farLinks)
        c->internals().farLinks->types.erase(this);
    setOwnHalf(kTypeHalf, 0);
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
        releaseSideIfIdle(s);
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
    putType(aFrom->type());
    setInitialValue(aFrom->initialValue());
    fSubAttrs = aFrom->fSubAttrs;
    putAlignment(aFrom->alignment());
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
