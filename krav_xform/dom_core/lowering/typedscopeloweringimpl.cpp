// The scope and function drivers of the lowering engine: the walk over a whole scope tree, the
// rewriting of the function bodies after it, and the pruning of what became obsolete.

#include "krav_xform/dom_core/lowering/typedscopelowering.hpp"

#include "krav_xform/xform/transform.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/util_prim/map/set.hpp"

namespace CG {

namespace {
// Drives a lowering either over a whole scope tree or function by function, with the shared engine
// LoweringBaseImpl doing the symbol work. For a tree, lower() first lowers the symbols of the
// scopes, which fills the replacement map, and then rewrites the function bodies with the help of
// that map. prune() comes last and deletes replaced symbols, relying on the bodies no longer
// referring to them. The tick count tells whether anything changed and lets prune() leave early.
// The public classes mostly forward to their engine object and decide for themselves which symbols
// may be pruned.
constexpr const char* kPath = "dom_core/lowering/typedscopeloweringimpl";

// Calls aVisit for every function of the scope tree below aScope (its own first, then those of the
// nested scopes in order); the scopes of functions are not entered.
template <class F> void forEachScopeFcn(Scope* aScope, F&& aVisit) {
    if (!aScope)
        return;
    forEachFcnOfScope(aScope, aVisit);
    for (Scope* c = aScope->firstChild(); c; c = c->nextSibling())
        if (!c->fcn()) // a function's io scope and the scopes below it know their function
            forEachScopeFcn(c, aVisit);
}
} // namespace

// The engine behind TypedScopeLowering. It borrows both lowerings, and fConstantsOnly is a mode
// switch that pruneConstants() sets and safeToPrune() reads.
class TypedScopeLoweringImpl final : public LoweringBaseImpl {
  public:
    TypedScopeLoweringImpl(TypedScopeLowering* aOwner, Scope* aScope, TypeLowering& aTypes, ValueLowering* aValues)
        : LoweringBaseImpl(aScope ? aScope->ctx() : nullptr, aTypes, aValues), fOwner(aOwner), fScope(aScope) {
        setLoweringBase(aOwner);
    }
    using LoweringBaseImpl::destroyJunkScope;
    using LoweringBaseImpl::junkIt;
    using LoweringBaseImpl::replacements;
    using LoweringBaseImpl::ticks;

    TypedScopeLowering* fOwner;
    Scope* fScope;
    bool fConstantsOnly = false;
};

// The context is taken from aScope, and the context and pool arguments are not used. aTypeLowering
// is dereferenced at once and so must not be null; it stays the caller's and has to outlive this
// object.
TypedScopeLowering::TypedScopeLowering(CG_Ctx*, MemPool*, Scope* aScope, TypeLowering* aTypeLowering,
                                       ValueLowering* aValueLowering)
    : fImpl(new TypedScopeLoweringImpl(this, aScope, *aTypeLowering, aValueLowering)) {}

TypedScopeLowering::~TypedScopeLowering() {
    delete fImpl;
}

// The qualified name calls the engine's own version directly, without virtual dispatch; the same
// holds for the three methods after it.
bool TypedScopeLowering::lowerConst(Const* aConst, Const** aOut) {
    return fImpl->LoweringBaseImpl::lowerConst(aConst, aOut);
}
bool TypedScopeLowering::lowerVar(Var* aVar, Var** aOut) {
    return fImpl->LoweringBaseImpl::lowerVar(aVar, aOut);
}
bool TypedScopeLowering::lowerType(Type* aType, Type** aOut) {
    return fImpl->LoweringBaseImpl::lowerType(aType, aOut);
}
bool TypedScopeLowering::legalToLower(Symbol* aSym) {
    return fImpl->LoweringBaseImpl::legalToLower(aSym);
}
bool TypedScopeLowering::safeToPrune(Symbol* aSym) {
    if (fImpl->fConstantsOnly && !Const::isa(aSym))
        return false; // functions are constants too
    // A symbol may go if its home scope lies inside the tree being lowered. Symbols without a home
    // scope, in the root scope or in another tree stay, as code outside this tree may use them.
    Scope* sc = cg_symbol_home_scope(aSym);
    return sc && !sc->isRoot() && cg_scope_tree_contains(fImpl->fScope, sc);
}
bool TypedScopeLowering::lowerFcnData(Fcn* aFcn, Fcn** aOut) {
    return fImpl->lowerFcnData(aFcn, aOut);
}
bool TypedScopeLowering::lowerFcnCfg(Fcn* aFcn, Fcn* aLoweredFcn) {
    return fImpl->lowerFcnCfg(aFcn, aLoweredFcn);
}
bool TypedScopeLowering::lowerSymbol(Symbol* aSym, Symbol** aOut) {
    return fImpl->lowerSymbol(aSym, aOut);
}

// Needs an empty replacement map: with entries left from an earlier run it reports an assertion
// and does nothing.
void TypedScopeLowering::lower() {
    if (!fImpl->replacements()->isEmpty()) {
        client_assertion_failed(kPath, 151, "replacements()->isEmpty()");
        return;
    }
    // The result and the tick count must agree, since prune() goes by the ticks alone; the two
    // checks below report a mismatch but do not stop the run.
    const bool changed = fImpl->lowerScopeTree(fImpl->fScope);
    if (changed && fImpl->ticks() <= 0)
        client_assertion_failed(kPath, 155, "ticks() > 0");
    if (!changed && fImpl->ticks() != 0)
        client_assertion_failed(kPath, 157, "ticks() == 0");
    // Bodies of every function of the tree, nested scopes included: a body left out would keep
    // references to what prune() deletes.
    bool bodies = false;
    forEachScopeFcn(fImpl->fScope, [&](Fcn* f) {
        if (f->cfg() && f->cfg()->isChained())
            return;
        Symbol* lowered = nullptr;
        // Looks up what the scope walk put in place of the function, so the bodies can be done
        // only after that walk.
        fImpl->replacement(f, &lowered);
        // The call stands to the right of |= and so runs for each function reached; a
        // short-circuiting test on bodies would skip the rest after the first change.
        bodies |= lowerFcnCfg(f, Fcn::cast(lowered));
    });
    if (bodies && fImpl->ticks() <= 0)
        client_assertion_failed(kPath, 178, "ticks() > 0");
}

void TypedScopeLowering::lowerScopeFcnsTrivial() {
    forEachScopeFcn(fImpl->fScope, [&](Fcn* f) { fImpl->lowerFcnTrivial(f); });
}

// Works in two passes because a symbol can be both replaced and a replacement, and the map may
// name it in either role first. With a replaced by b and b by c, the candidates are a and b and
// the keepers b and c, so just a is deleted.
void TypedScopeLowering::prune() {
    if (fImpl->ticks() == 0)
        return;
    MemPool* pool = fImpl->pool();
    IdSet<Symbol*> candidates(pool), keepers(pool);
    Symbol* marker = LoweringBaseImpl::eliminationMarker();
    for (ConstMapIterator<Symbol*, Symbol*> it(fImpl->replacements()); it.hasCurrent(); it.advance()) {
        Symbol* k = it.currentKey();
        Symbol* v = it.currentValue();
        if (!v)
            continue;
        // Entries that map to themselves are unchanged and stay. Types are not deleted here,
        // though a type that serves as a replacement still enters the keepers.
        if (k != v && !Type::isa(k) && safeToPrune(k))
            candidates.put(k);
        // The marker stands for an eliminated symbol and is no real replacement, so it needs no
        // protection.
        if (v != marker)
            keepers.put(v);
    }
    for (Symbol* k : candidates.elements()) {
        if (keepers.contains(k))
            continue;
        // The entry leaves the map before the symbol is junked, so the map holds no key that is
        // about to be destroyed.
        fImpl->replacements()->remove(k);
        fImpl->junkIt(k);
    }
    fImpl->destroyJunkScope();
}

// Runs prune() with safeToPrune() turning down whatever is not a constant, variables for example.
// The flag is reset on an exception too, or a later prune() would go on refusing them.
void TypedScopeLowering::pruneConstants() {
    fImpl->fConstantsOnly = true;
    try {
        prune();
    } catch (...) {
        fImpl->fConstantsOnly = false;
        throw;
    }
    fImpl->fConstantsOnly = false;
}

bool TypedScopeLowering::alreadyLowered(Symbol* aSym) {
    return fImpl->alreadyLowered(aSym);
}
bool TypedScopeLowering::replacement(Symbol* aSym, Symbol** aOut) {
    return fImpl->replacement(aSym, aOut);
}
bool TypedScopeLowering::wasChanged(Symbol* aSym) {
    return fImpl->wasChanged(aSym);
}
bool TypedScopeLowering::wasEliminated(Symbol* aSym) {
    return fImpl->wasEliminated(aSym);
}
void TypedScopeLowering::lowerExprTrivial(Expr* aExpr) {
    fImpl->lowerExprTrivial(aExpr);
}
void TypedScopeLowering::lowerFcnTrivial(Fcn* aFcn) {
    fImpl->lowerFcnTrivial(aFcn);
}
Scope* TypedScopeLowering::scope() const {
    return fImpl->fScope;
}
CG_Ctx* TypedScopeLowering::ctx() const {
    return fImpl->ctx();
}
MemPool* TypedScopeLowering::pool() const {
    return fImpl->pool();
}
TypeLowering& TypedScopeLowering::typeLowering() const {
    return fImpl->typeLowering();
}
ValueLowering& TypedScopeLowering::valueLowering() const {
    return fImpl->valueLowering();
}
const ValueFactory* TypedScopeLowering::valueFactory() const {
    return fImpl->valueFactory();
}
ConstRebuild TypedScopeLowering::beginConstRebuild(Const* aConst) {
    return fImpl->beginConstRebuild(aConst);
}
void TypedScopeLowering::fixupIOScope(Scope* aIoScope) {
    fImpl->fixupIOScope(aIoScope);
}
bool TypedScopeLowering::lowerScopeTree(Scope* aScope) {
    return fImpl->lowerScopeTree(aScope);
}
bool TypedScopeLowering::lowerFcnDataDefault(Fcn* aFcn, Fcn** aOut) {
    return fImpl->lowerFcnDataDefault(aFcn, aOut);
}
bool TypedScopeLowering::lowerFcnCfgDefault(Fcn* aFcn, Fcn* aLoweredFcn) {
    return fImpl->lowerFcnCfgDefault(aFcn, aLoweredFcn);
}
int TypedScopeLowering::ticks() const {
    return fImpl->ticks();
}

// ---------------------------------------------------------------- function lowering

class TypedFcnLoweringImpl final : public LoweringBaseImpl {
  public:
    // The base is initialised before the members, so *aTypes and aValues.get() are read while the
    // parameters still own the objects. The moves then change the owner, not the addresses the
    // base was given. aTypes must not be null.
    TypedFcnLoweringImpl(TypedFcnLowering* aOwner, CG_Ctx* aCtx, std::unique_ptr<TypeLowering> aTypes,
                         std::unique_ptr<ValueLowering> aValues)
        : LoweringBaseImpl(aCtx, *aTypes, aValues.get()), fOwner(aOwner), fTypes(std::move(aTypes)),
          fValues(std::move(aValues)) {
        setLoweringBase(aOwner);
    }
    // The base's destructor runs after the members are gone, which would be too late for the junk,
    // so it is destroyed here. The value lowering follows, and the type lowering goes last as a
    // member.
    ~TypedFcnLoweringImpl() override {
        destroyJunkScope(); // while the lowerings the junk came from still live
        fValues.reset();
    }
    TypedFcnLowering* fOwner;
    std::unique_ptr<TypeLowering> fTypes;
    std::unique_ptr<ValueLowering> fValues;
};

TypedFcnLowering::TypedFcnLowering(CG_Ctx* aCtx, std::unique_ptr<TypeLowering> aTypeLowering,
                                   std::unique_ptr<ValueLowering> aValueLowering)
    : fImpl(new TypedFcnLoweringImpl(this, aCtx, std::move(aTypeLowering), std::move(aValueLowering))) {}

TypedFcnLowering::~TypedFcnLowering() = default;

// Const for the caller, yet it works on the engine behind fImpl, whose replacements the query
// methods below report. A null function is ignored.
void TypedFcnLowering::processFcn(Fcn* aFcn) const {
    if (aFcn)
        fImpl->processFcn(aFcn);
}
bool TypedFcnLowering::alreadyLowered(Symbol* aSym) {
    return fImpl->alreadyLowered(aSym);
}
bool TypedFcnLowering::replacement(Symbol* aSym, Symbol** aOut) {
    return fImpl->replacement(aSym, aOut);
}
bool TypedFcnLowering::wasChanged(Symbol* aSym) {
    return fImpl->wasChanged(aSym);
}
bool TypedFcnLowering::wasEliminated(Symbol* aSym) {
    return fImpl->wasEliminated(aSym);
}
bool TypedFcnLowering::lowerConst(Const* aConst, Const** aOut) {
    return fImpl->LoweringBaseImpl::lowerConst(aConst, aOut);
}
bool TypedFcnLowering::lowerVar(Var* aVar, Var** aOut) {
    return fImpl->LoweringBaseImpl::lowerVar(aVar, aOut);
}
bool TypedFcnLowering::lowerType(Type* aType, Type** aOut) {
    return fImpl->LoweringBaseImpl::lowerType(aType, aOut);
}
bool TypedFcnLowering::legalToLower(Symbol* aSym) {
    return fImpl->LoweringBaseImpl::legalToLower(aSym);
}
// With no scope tree to stay within, a home scope other than the root is enough here, unlike in
// TypedScopeLowering.
bool TypedFcnLowering::safeToPrune(Symbol* aSym) {
    Scope* sc = cg_symbol_home_scope(aSym);
    return sc && !sc->isRoot();
}
bool TypedFcnLowering::lowerFcnData(Fcn* aFcn, Fcn** aOut) {
    return fImpl->lowerFcnData(aFcn, aOut);
}
bool TypedFcnLowering::lowerFcnCfg(Fcn* aFcn, Fcn* aLoweredFcn) {
    return fImpl->lowerFcnCfg(aFcn, aLoweredFcn);
}
bool TypedFcnLowering::lowerSymbol(Symbol* aSym, Symbol** aOut) {
    return fImpl->lowerSymbol(aSym, aOut);
}
void TypedFcnLowering::lowerExprTrivial(Expr* aExpr) {
    fImpl->lowerExprTrivial(aExpr);
}
void TypedFcnLowering::lowerFcnTrivial(Fcn* aFcn) {
    fImpl->lowerFcnTrivial(aFcn);
}
MemPool* TypedFcnLowering::pool() const {
    return fImpl->pool();
}

} // namespace CG
