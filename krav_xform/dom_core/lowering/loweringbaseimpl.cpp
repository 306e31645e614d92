// The lowering engine's walk: each symbol of a scope tree or a function is decided once, the answer is
// recorded, and the references in the graphs follow the replacements.

#include "krav_xform/dom_core/lowering/loweringbase.hpp"

#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/tag/sourcelocation.hpp"
#include "voxr/var/var.hpp"

namespace CG {

namespace {
constexpr const char* kPath = "dom_core/lowering/loweringbaseimpl";

// Stands in for a missing value lowering: the structural walk alone.
class StructuralValueLowering final : public ValueLowering {
  protected:
    // Answering false for every value claims no value for custom treatment.
    bool lowerCustom(const Value*, Value*) override { return false; }
};

StructuralValueLowering& structuralValueLowering() {
    static StructuralValueLowering sLowering; // stateless
    return sLowering;
}

// A null scope counts as a root scope, which makes symbols without a home legal to lower in
// legalToLower().
bool isRootScope(const Scope* aScope) {
    return !aScope || aScope->isRoot();
}
} // namespace

// Constants and types are cast first so that scope() is called on their own class. A function also
// passes the Const cast, hence the exclusion that sends it to the general case at the end.
Scope* cg_symbol_home_scope(const Symbol* aSym) {
    if (!aSym)
        return nullptr;
    if (const Const* c = Const::cast(aSym); c && !Fcn::isa(c))
        return c->scope();
    if (const Type* t = Type::cast(aSym))
        return t->scope();
    return aSym->scope();
}

// The test is inclusive and climbs from the inner scope through its parents. A null outer scope
// contains everything, while a null inner scope lies in no non-null outer one.
bool cg_scope_tree_contains(const Scope* aOuter, const Scope* aInner) {
    if (!aOuter)
        return true;
    for (const Scope* s = aInner; s; s = s->parent())
        if (s == aOuter)
            return true;
    return false;
}

// The replacement map needs three answers in one pointer: null means decided and unchanged, this
// marker means eliminated, and any other pointer is the replacement. The marker must not escape to
// callers, which get null for an eliminated symbol instead.
Symbol* LoweringBaseImpl::eliminationMarker() {
    static LoweringHelperLocal::BogusSymbol sMarker; // compared by address only, never changed
    return &sMarker;
}

// The pool comes from the context when there is one and stands alone otherwise. Both maps are
// allocated in it, so fPool has to be initialised before them, and the destructor must release it
// by the matching call.
LoweringBaseImpl::LoweringBaseImpl(CG_Ctx* aCtx, TypeLowering& aTypeLowering, ValueLowering* aValueLowering)
    : fPool(aCtx ? cg_pool_create_(aCtx, kPath, 401) : mempool_create("lowering")), fCtx(aCtx),
      fReplacements(new (fPool) IdMap<Symbol*, Symbol*>(fPool, 5)),
      fLoweredScopes(new (fPool) IdMap<Scope*, bool>(fPool)), fTypeLowering(aTypeLowering),
      fValueLowering(aValueLowering ? aValueLowering : &structuralValueLowering()), fValueFactory(aCtx, fPool) {
    if (!fCtx)
        client_assertion_failed(kPath, 465, "fCtx != 0");
}

LoweringBaseImpl::~LoweringBaseImpl() {
    // Has to come before the pool goes, because the array of junk constants lies in that pool.
    destroyJunkScope();
    if (fCtx)
        cg_pool_destroy(fCtx, fPool); // the maps go with it
    else
        mempool_destroy(fPool);
}

// ---------------------------------------------------------------- the replacement map

bool LoweringBaseImpl::decodeReplacementValue(Symbol* aSym, Symbol** aValue) {
    if (!*aValue) {
        *aValue = aSym;
        return false;
    }
    if (*aValue == eliminationMarker())
        *aValue = nullptr;
    return true;
}

// A lookup only: a symbol not yet decided gives the same answer as a frozen one, itself and false.
// Use alreadyLowered() to tell the two apart.
bool LoweringBaseImpl::replacement(Symbol* aSym, Symbol** aOut) {
    Symbol* v = nullptr;
    if (fReplacements->get(aSym, v) && v) {
        *aOut = v == eliminationMarker() ? nullptr : v;
        return true;
    }
    *aOut = aSym;
    return false;
}

// Asks for the key and not the value, since a frozen symbol is stored with a null value.
bool LoweringBaseImpl::alreadyLowered(Symbol* aSym) {
    return fReplacements->containsKey(aSym);
}

// True for eliminated symbols too, and for variables and functions changed in place, which are
// stored as their own replacement.
bool LoweringBaseImpl::wasChanged(Symbol* aSym) {
    Symbol* v = nullptr;
    return fReplacements->get(aSym, v) && v;
}

bool LoweringBaseImpl::wasEliminated(Symbol* aSym) {
    Symbol* v = nullptr;
    return fReplacements->get(aSym, v) && v == eliminationMarker();
}

// The replacement may be the symbol itself, which records a change made in place. Unlike
// freezeSymbol(), this counts as a tick.
void LoweringBaseImpl::replaceSymbol(Symbol* aSym, Symbol* aReplacement) {
    fReplacements->put(aSym, aReplacement);
    ++fTicks;
}

// The elimination count lets fixupIOScope() skip its scan as long as nothing has been eliminated.
void LoweringBaseImpl::eliminateSymbol(Symbol* aSym) {
    fReplacements->put(aSym, eliminationMarker());
    ++fEliminations;
    ++fTicks;
}

// Records the decision "unchanged", so that later references are answered from the map without
// asking the lowering again.
void LoweringBaseImpl::freezeSymbol(Symbol* aSym) {
    fReplacements->put(aSym, nullptr);
}

// ---------------------------------------------------------------- the walk

bool LoweringBaseImpl::lowerSymbol(Symbol* aSym, Symbol** aOut) {
    Symbol* v = nullptr;
    // A decided symbol is answered from the map. This keeps a variable retyped in place from being
    // lowered a second time from its new type.
    if (fReplacements->get(aSym, v)) {
        *aOut = v;
        return decodeReplacementValue(aSym, aOut);
    }
    if (!fLoweringBase->legalToLower(aSym)) {
        freezeSymbol(aSym);
        *aOut = aSym;
        return false;
    }
    bool changed = false;
    Symbol* result = nullptr;
    // Functions must be tried before constants, because a function also casts to Const and would
    // otherwise go through lowerConst().
    if (Var* var = Var::cast(aSym)) {
        Var* nv = nullptr;
        // The type is lowered before the initial value, so that a new initial value is set on the
        // variable that lowerVar() handed back.
        const bool retyped = fLoweringBase->lowerVar(var, &nv);
        changed = retyped;
        if (Const* init = var->initialValue()) {
            Symbol* ni = nullptr;
            if (lowerSymbol(init, &ni)) {
                changed = true;
                if (ni)
                    (nv ? nv : var)->setInitialValue(static_cast<Const*>(ni));
            }
        }
        // A variable whose initial value alone changed is still itself, not eliminated.
        result = retyped ? nv : var;
    } else if (Fcn* f = Fcn::cast(aSym)) {
        Fcn* nf = nullptr;
        changed = lowerFcnDataDefault(f, &nf);
        result = nf;
    } else if (Const* c = Const::cast(aSym)) {
        Const* nc = nullptr;
        changed = fLoweringBase->lowerConst(c, &nc);
        result = nc;
    } else if (Type* t = Type::cast(aSym)) {
        Type* nt = nullptr;
        changed = fLoweringBase->lowerType(t, &nt);
        result = nt;
    } else {
        // Symbols of other kinds are left alone, but still recorded so that they count as decided.
        freezeSymbol(aSym);
        *aOut = aSym;
        return false;
    }
    if (!changed) {
        freezeSymbol(aSym);
        *aOut = aSym;
        return false;
    }
    // A change without a result means elimination. The caller sees true with a null output, as it
    // will on later lookups.
    if (result) {
        replaceSymbol(aSym, result);
        *aOut = result;
    } else {
        eliminateSymbol(aSym);
        *aOut = nullptr;
    }
    return true;
}

// Each scope is lowered once and its answer kept. The provisional true is overwritten when the
// scope and its children are done.
bool LoweringBaseImpl::lowerScopeTree(Scope* aScope) {
    if (!aScope)
        return false;
    bool known = false;
    if (fLoweredScopes->get(aScope, known))
        return known;
    // A scope reached again while it is being lowered (through a function whose io scope lies below
    // it) answers true.
    fLoweredScopes->put(aScope, true);
    bool changed = lowerScope(aScope);
    for (Scope* c = aScope->firstChild(); c;) {
        // The sibling is read before the child is lowered, in case the child leaves the list
        // meanwhile.
        Scope* next = c->nextSibling();
        changed |= lowerScopeTree(c);
        c = next;
    }
    fLoweredScopes->put(aScope, changed);
    return changed;
}

bool LoweringBaseImpl::lowerScope(Scope* aScope) {
    bool changed = false;
    for (Symbol* s = aScope->head(); s;) {
        Symbol* next = s->next(); // s may move away
        // While this object lives, tags created during the lowering take their source location
        // from the symbol being lowered.
        TagCreatorSourceLocationPropagator here(s);
        Symbol* out = nullptr;
        changed |= lowerSymbol(s, &out);
        s = next;
    }
    return changed;
}

// ---------------------------------------------------------------- default decisions

bool LoweringBaseImpl::legalToLower(Symbol* aSym) {
    Scope* sc = cg_symbol_home_scope(aSym);
    // What lies in a root scope is never deleted, so lowering it is always legal (variables and
    // functions are retyped in place, constants and types replaced).
    if (isRootScope(sc))
        return true;
    if (Fcn* owner = sc->fcn(); owner && owner->ioScope() == sc)
        return fLoweringBase->legalToLower(owner);
    return fLoweringBase->safeToPrune(aSym);
}

// Three outcomes: the same type means no change and false, a new type gives true, and null gives
// true with a null output, which lowerSymbol() records as an elimination.
bool LoweringBaseImpl::lowerType(Type* aType, Type** aOut) {
    Type* nt = fTypeLowering.lower(aType);
    *aOut = nt;
    if (nt == aType)
        return false;
    if (nt)
        nt->derivedFrom(aType);
    return true;
}

// The variable keeps its identity and only its type is set, so expressions naming it stay valid.
// When the type is unchanged aOut is not written; callers must go by the return value.
bool LoweringBaseImpl::lowerVar(Var* aVar, Var** aOut) {
    Type* nt = fTypeLowering.lower(aVar->type());
    if (nt == aVar->type())
        return false;
    if (!nt) {
        *aOut = nullptr;
        return true;
    }
    aVar->setType(nt);
    *aOut = aVar;
    return true;
}

// Prepares the rebuild without creating the constant. The kind is set to Rebuild only at the end,
// so each early return leaves either the initial kind or Eliminated.
ConstRebuild LoweringBaseImpl::beginConstRebuild(Const* aConst) {
    ConstRebuild r;
    r.type = fTypeLowering.lower(aConst->type());
    if (r.type == aConst->type())
        return r;
    if (!r.type) {
        r.kind = ConstRebuild::Eliminated;
        return r;
    }
    r.fresh = fValueFactory.valueRef(r.type);
    r.old = aConst->value(fPool);
    if (!r.fresh.get() || !r.old.get())
        return r; // no value form: the constant stays as it is
    // The constant must live where its new type is visible. If the type belongs to a function's
    // scope and the constant to the enclosing module's, the climb from the module never meets the
    // function, so the constant goes to the type's scope; otherwise it keeps its own.
    r.scope = cg_scope_tree_contains(r.type->scope(), aConst->scope()) ? aConst->scope() : r.type->scope();
    r.kind = ConstRebuild::Rebuild;
    return r;
}

bool LoweringBaseImpl::lowerConst(Const* aConst, Const** aOut) {
    ConstRebuild r = beginConstRebuild(aConst);
    // finish() answers for the unchanged and eliminated kinds; only a rebuild goes on to convert
    // the value.
    if (r.kind != ConstRebuild::Rebuild)
        return r.finish(aOut);
    fValueLowering->lower(r.old.get(), r.fresh.get());
    ConstFactory cf(fCtx, r.scope);
    // A name counts as the user's only if it is also non-empty.
    const bool named = aConst->isUserNamed() && aConst->name() && *aConst->name();
    Const* nk = cf.createConst(r.fresh.get(), aConst->name(), Const::Predicate(named, false));
    if (!nk)
        return false;
    // The factory may hand back the very constant that was passed in, and then there is nothing to
    // copy or to derive from.
    if (nk != aConst) {
        nk->copy(aConst);
        nk->derivedFrom(aConst);
    }
    *aOut = nk;
    return true;
}

// Lowers the signature only; the body is left to lowerCfg(). The io variables come first, then the
// method type, then the function type. The function is changed in place, so aOut is aFcn on every
// path.
bool LoweringBaseImpl::lowerFcnDataDefault(Fcn* aFcn, Fcn** aOut) {
    *aOut = aFcn;
    const bool changed = lowerScopeTree(aFcn->ioScope());
    // Eliminated parameters leave the io scope before the function type is dealt with.
    if (changed)
        fixupIOScope(aFcn->ioScope());
    // A method's type lowers to a plain function type (the function stops being a method) or to
    // another method type.
    Symbol* nm = nullptr;
    if (aFcn->methodType() && lowerSymbol(aFcn->methodType(), &nm)) {
        if (FcnType* ft = FcnType::cast(nm)) {
            // The function stops being a method before it takes the plain type, so no method type
            // is left beside the new signature.
            aFcn->setMethodType(nullptr);
            aFcn->retype(ft);
            return true;
        }
        if (MethodType* mt = MethodType::cast(nm)) {
            aFcn->setMethodType(mt);
            return true;
        }
    }
    Symbol* nt = nullptr;
    if (aFcn->type() && lowerSymbol(aFcn->type(), &nt)) {
        // A function type raised to a method type makes the function a method.
        if (MethodType* mt = MethodType::cast(nt)) {
            aFcn->setMethodType(mt);
            return true;
        }
        FcnType* ft = FcnType::cast(nt);
        if (!ft) {
            client_assertion_failed(kPath, 297, "newFcnType != 0");
            return changed;
        }
        aFcn->retype(ft); // a function keeps its identity, like a variable
        // A method type carries its own signature. When that is no longer the new function type, a
        // method type is made again with the same owning class and kind, keeping the two in step.
        if (MethodType* mt = aFcn->methodType(); mt && mt->signature() != ft)
            aFcn->setMethodType(TypeFactory(fCtx).methodType(mt->owningClass(), ft, mt->methodKind()));
        return true;
    }
    return changed;
}

// The body is taken from the lowered function; an eliminated one, passed as null, has nothing to
// walk.
bool LoweringBaseImpl::lowerFcnCfgDefault(Fcn*, Fcn* aLoweredFcn) {
    return aLoweredFcn ? lowerCfg(aLoweredFcn->cfg()) : false;
}

// Redirects constants, variables and sizeof arguments to their replacements, deciding through
// lowerSymbol() any symbol not met before. Expression types are not touched here;
// lowerExprTrivial() does that. Chained and classic graphs are refused.
bool LoweringBaseImpl::lowerCfg(Cfg* aCfg) {
    if (!aCfg || aCfg->isEmpty())
        return false;
    if (aCfg->isChained() || aCfg->isClassic()) {
        client_assertion_failed(kPath, 330, "!cfg->isChained() && cfg->isCore()");
        return false;
    }
    bool changed = false;
    for (Node* n = aCfg->firstNode(); n; n = n->next()) {
        if (n->markedForDeletion())
            continue;
        // Reset for each node, since the variable branch reads it even when lowerSymbol() was not
        // called.
        Symbol* out = nullptr;
        if (ConstExpr* c = ConstExpr::cast(n)) {
            if (c->value()) {
                TagCreatorSourceLocationPropagator here(n);
                if (lowerSymbol(c->value(), &out) && out) {
                    c->setValue(static_cast<Const*>(out));
                    changed = true;
                }
            }
        } else if (VarExpr* v = VarExpr::cast(n)) {
            if (v->var() && lowerSymbol(v->var(), &out) && out && out != v->var()) {
                v->setVar(static_cast<Var*>(out));
                changed = true;
            } else if (out && out == v->var() && wasChanged(v->var())) {
                changed = true;
            }
        } else if (SizeofExpr* z = SizeofExpr::cast(n)) {
            if (z->typeArg() && lowerSymbol(z->typeArg(), &out) && out) {
                z->setTypeArg(static_cast<Type*>(out));
                changed = true;
            }
        }
    }
    return changed;
}

void LoweringBaseImpl::processFcn(Fcn* aFcn) {
    fCurrentFcn = aFcn;
    Symbol* nf = nullptr;
    lowerSymbol(aFcn, &nf);
    // An unchanged function comes back as itself, so its body is walked even when its signature
    // stayed the same. An eliminated one has no body to lower.
    if (Fcn* f = Fcn::cast(nf))
        lowerCfg(f->cfg());
}

// Moves eliminated io variables to the junk scope. The next symbol is read first because junkIt()
// takes the current one out of this scope's list.
void LoweringBaseImpl::fixupIOScope(Scope* aIoScope) {
    if (fEliminations == 0 || !aIoScope)
        return;
    for (Symbol* s = aIoScope->head(); s;) {
        Symbol* next = s->next();
        if (Var::isa(s) && wasEliminated(s))
            junkIt(s);
        s = next;
    }
}

// Sets the lowered types directly, without the replacement map: legality is not asked and nothing
// is recorded. An expression must keep some type, so a type lowered to null is an assertion
// failure here and not an elimination.
void LoweringBaseImpl::lowerExprTrivial(Expr* aExpr) {
    Type* nt = nullptr;
    if (aExpr->type() && fLoweringBase->lowerType(aExpr->type(), &nt)) {
        if (!nt) {
            client_assertion_failed(kPath, 551, "t!=0");
            return;
        }
        aExpr->setType(nt);
    }
    if (SizeofExpr* z = SizeofExpr::cast(aExpr); z && z->typeArg()) {
        Type* ta = z->typeArg();
        Type* t = fTypeLowering.lower(ta);
        // The type lowering is called directly here, so the derivation that lowerType() would
        // record has to be added by hand.
        if (t != ta) {
            if (!t) {
                client_assertion_failed(kPath, 558, "t!=0");
                return;
            }
            t->derivedFrom(ta);
            z->setTypeArg(t);
        }
    }
}

// The type-only counterpart of lowerCfg(): it visits the live expressions and leaves the symbols
// they name as they are.
void LoweringBaseImpl::lowerFcnTrivial(Fcn* aFcn) {
    Cfg* cfg = aFcn ? aFcn->cfg() : nullptr;
    if (!cfg)
        return;
    for (Node* n = cfg->firstNode(); n; n = n->next())
        if (Expr* e = Expr::cast(n); e && !n->markedForDeletion())
            lowerExprTrivial(e);
}

// ---------------------------------------------------------------- junk

void LoweringBaseImpl::junkIt(Symbol* aSym) {
    if (Type::isa(aSym))
        return; // types are the context's, shared by every scope: they stay
    if (Const::isa(aSym) && !Fcn::isa(aSym)) {
        // Constants stand in the context's table, not in a scope: they wait for the junk to go.
        if (fNumJunkConsts == fJunkConstsCap) {
            const int cap = fJunkConstsCap ? 2 * fJunkConstsCap : 8;
            auto** a = static_cast<Const**>(mempool_alloc_fast(fPool, sizeof(Const*) * cap));
            for (int i = 0; i < fNumJunkConsts; ++i)
                a[i] = fJunkConsts[i];
            fJunkConsts = a;
            fJunkConstsCap = cap;
        }
        fJunkConsts[fNumJunkConsts++] = static_cast<Const*>(aSym);
        return;
    }
    Scope* home = aSym->scope();
    if (!home)
        return;
    // Created on first need, under the home of the first symbol junked, and then shared by all
    // later ones wherever they came from.
    if (!fJunkScope)
        fJunkScope = cg_scope_create_in_ctx(fCtx, home, fCtx->cgString("JunkScope LoweringHelper"), home->pool());
    // An io variable leaves its function's signature now: the junk scope may hang below another
    // function, and the variable would no longer find its own one when it is destroyed.
    if (Var* v = Var::cast(aSym))
        v->move(fJunkScope);
    else
        cg_symbol_move_to_new_scope(aSym, fJunkScope);
}

// Can be called again: the scope pointer and the count are reset, and the array with its capacity
// is kept for further junk.
void LoweringBaseImpl::destroyJunkScope() {
    if (fJunkScope) {
        cg_scope_destroy(fJunkScope);
        fJunkScope = nullptr;
    }
    for (int i = 0; i < fNumJunkConsts; ++i)
        cg_const_destroy(fJunkConsts[i]);
    fNumJunkConsts = 0;
}

} // namespace CG
