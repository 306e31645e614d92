#include "krav_xform/dom_core/utility/cg_move_scope_contents.hpp"

#include <vector>

#include "krav_xform/dom_core/lowering/typelowering.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/hashtable.hpp"
#include "voxr/base/prof.hpp"
#include "voxr/cfg/classic.hpp"
#include "voxr/cfg/op.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/type/cgtype.hpp"
#include "voxr/util_prim/poolowned.hpp"
#include "voxr/var/var.hpp"

namespace CG {

namespace {

constexpr const char* kPath = "dom_core/utility/cg_move_scope_contents";

// Types declared for the source scope are declared again for the target; types of other scopes are
// rebuilt only around moved components.
class MoveTypeLowering : public TypeLowering {
  public:
    MoveTypeLowering(CG_Ctx* aCtx, Scope* aSrc, Scope* aDst, IdMap<Type*, Type*>* aMap)
        : TypeLowering(aCtx, nullptr, LoweredTypesMap::modifiable(aMap)), fSrc(aSrc), fDst(aDst) {}
    Scope* srcScope() const { return fSrc; }

  protected:
    TypeBuilder* lowerPrimitive(Type* aType) override {
        if (aType->scope() != fSrc)
            return nullptr;
        TypeBuilder* b = nullptr;
        if (StructType* t = StructType::cast(aType))
            b = lowerStructure(t);
        else if (UnionType* u = UnionType::cast(aType))
            b = lowerStructure(u);
        else if (ClassType* c = ClassType::cast(aType))
            b = lowerStructure(c);
        else if (StaticMatrixType* m = StaticMatrixType::cast(aType))
            b = lowerStructure(m);
        else if (DynamicMatrixType* d = DynamicMatrixType::cast(aType))
            b = lowerStructure(d);
        else if (AddressType* a = AddressType::cast(aType))
            b = lowerStructure(a);
        else if (FcnType* f = FcnType::cast(aType))
            b = lowerStructure(f);
        if (BasicTypeBuilder* basic = dynamic_cast<BasicTypeBuilder*>(b)) {
            basic->setScope(fDst);
            return basic;
        }
        return builder(TypeFactory(ctx(), fDst).renamed(aType, aType->name()));
    }

  private:
    Scope* fSrc;
    Scope* fDst;
};

template <class K, class V> V mapped(const IdMap<K, V>* aMap, K aKey) {
    V out = V();
    return aKey && aMap && aMap->get(aKey, out) && out ? out : aKey;
}

class ScopeContentsMover {
  public:
    ScopeContentsMover(Scope* aOld, Scope* aNew, IdMap<Var*, Var*>* aVarMap, IdMap<Const*, Const*>* aConstMap,
                       IdMap<Type*, Type*>* aTypeMap)
        : fOldScope(aOld), fNewScope(aNew), fCtx(aOld->ctx()), fOwnPool(fCtx), fPool(fOwnPool.fPool),
          fTypeMap(aTypeMap ? aTypeMap : new (fPool) IdMap<Type*, Type*>(fPool)),
          fConstMap(aConstMap ? aConstMap : new (fPool) IdMap<Const*, Const*>(fPool)),
          fVarMap(aVarMap ? aVarMap : new (fPool) IdMap<Var*, Var*>(fPool)), fSizes(fPool) {}
    ScopeContentsMover(const ScopeContentsMover&) = delete;
    ScopeContentsMover& operator=(const ScopeContentsMover&) = delete;

    bool sameHome() const {
        if (fOldScope->ctx() != fNewScope->ctx()) {
            client_assertion_failed(kPath, __LINE__, "oldScope()->ctx() == newScope()->ctx()");
            return false;
        }
        if (fOldScope->pool() != fNewScope->pool()) {
            client_assertion_failed(kPath, __LINE__, "oldScope()->pool() == newScope()->pool()");
            return false;
        }
        return true;
    }

    void moveTypes(const std::vector<Symbol*>& aSymbols);
    void moveConstants(const std::vector<Const*>& aConstants);
    void moveVariables(const std::vector<Symbol*>& aSymbols);
    void moveFunctions(const std::vector<Symbol*>& aSymbols);
    void rewrite();
    // The uses of dropped constants in the functions of aScope's tree.
    void redirectConstants(Scope* aScope);

  private:
    Type* mapType(Type* aType) const { return mapped(fTypeMap, aType); }
    Const* mapConst(Const* aConst) const { return mapped(fConstMap, aConst); }
    void rewriteFcn(Fcn* aFcn);
    void redirectConstantsIn(Fcn* aFcn, bool aRetype);
    void redirectVar(VarExpr* aNode, Var* aTo);

    // The pool goes after every member whose tables live in it; the maps made in it go with it.
    struct OwnPool {
        explicit OwnPool(CG_Ctx* aCtx) : fCtx(aCtx), fPool(cg_pool_create(aCtx)) {}
        ~OwnPool() { cg_pool_destroy(fCtx, fPool); }
        OwnPool(const OwnPool&) = delete;
        OwnPool& operator=(const OwnPool&) = delete;
        CG_Ctx* fCtx;
        MemPool* fPool;
    };

    Scope* fOldScope;
    Scope* fNewScope;
    CG_Ctx* fCtx;
    OwnPool fOwnPool;
    MemPool* fPool;
    IdMap<Type*, Type*>* fTypeMap;
    IdMap<Const*, Const*>* fConstMap;
    IdMap<Var*, Var*>* fVarMap;
    IdMap<Var*, long long> fSizes; // a scalar standing for a static matrix: the matrix's element count
};

// The types a symbol refers to directly: a variable's type, a constant's type, a function's io types.
void collectTypes(Symbol* aSym, std::vector<Type*>& aOut) {
    if (Var* v = Var::cast(aSym))
        aOut.push_back(v->type());
    else if (Fcn* f = Fcn::cast(aSym)) {
        for (int i = 0; i < f->numIoVars(); ++i)
            aOut.push_back(f->ioVar(i)->type());
        aOut.push_back(f->type());
    } else if (Const* c = Const::cast(aSym))
        aOut.push_back(c->type());
}

void ScopeContentsMover::moveTypes(const std::vector<Symbol*>& aSymbols) {
    // Types stand in no symbol list: those declared for the old scope are found through what refers to
    // them, the symbols of the scope and the nodes of its functions.
    std::vector<Type*> types;
    for (Symbol* s : aSymbols) {
        collectTypes(s, types);
        if (Fcn* f = Fcn::cast(s)) {
            forEachSymbolInScopeTree(f->ioScope(), [&](Symbol* aVar) { collectTypes(aVar, types); });
            if (f->cfg())
                for (Node* n = f->cfg()->firstNode(); n; n = n->next())
                    if (Expr* e = Expr::cast(n))
                        types.push_back(e->type());
        }
    }
    MoveTypeLowering lowering(fCtx, fOldScope, fNewScope, fTypeMap);
    for (Type* t : types) {
        if (!t || fTypeMap->containsKey(t))
            continue;
        Type* moved = lowering.lower(t);
        if (moved && moved->scope() == fOldScope)
            client_assertion_failed(kPath, __LINE__, "t->scope() != fLowering->srcScope()");
    }
    // Identity answers say nothing to the rewrite.
    std::vector<Type*> same;
    for (MapIterator<Type*, Type*> it(fTypeMap); it.hasCurrent(); it.advance())
        if (it.currentValue() == it.currentKey())
            same.push_back(it.currentKey());
    for (Type* t : same)
        fTypeMap->remove(t);
}

void ScopeContentsMover::moveConstants(const std::vector<Const*>& aConstants) {
    HashTable* table = cg_ctx_const_table(fCtx);
    for (Const* c : aConstants) {
        if (Fcn::isa(c))
            continue;
        if (c->Symbol::scope())
            c->Symbol::scope()->remove(c);
        table->remove(c);
        c->setDeclScope(fNewScope);
        if (Type* t = mapType(c->type()); t != c->type())
            c->setType(t);
        CG_Obj* found = table->find(c);
        if (!found || found == c) {
            cg_scope_insert(fNewScope, c);
            table->insert(c);
        } else {
            fConstMap->put(c, static_cast<Const*>(found));
        }
    }
}

void ScopeContentsMover::moveVariables(const std::vector<Symbol*>& aSymbols) {
    for (Symbol* s : aSymbols) {
        Var* v = Var::cast(s);
        if (!v || fVarMap->containsKey(v))
            continue;
        fOldScope->remove(v);
        v->setType(mapType(v->type()));
        v->setInitialValue(mapConst(v->initialValue()));
        fNewScope->append(v);
    }
}

void ScopeContentsMover::moveFunctions(const std::vector<Symbol*>& aSymbols) {
    HashTable* table = cg_ctx_const_table(fCtx);
    for (Symbol* s : aSymbols) {
        Fcn* f = Fcn::cast(s);
        if (!f)
            continue;
        table->remove(f);
        fOldScope->remove(f);
        f->setDeclScope(fNewScope);
        if (f->ioScope())
            cg_scope_detach_from_parent_scope(f->ioScope());
        CG_Obj* found = table->find(f);
        if (found && found != f) {
            fConstMap->put(f, static_cast<Const*>(found));
            continue;
        }
        if (f->ioScope())
            cg_scope_attach_to_parent_scope(f->ioScope(), fNewScope);
        cg_scope_insert(fNewScope, f);
        table->insert(f);
    }
}

void ScopeContentsMover::rewrite() {
    for (MapIterator<Var*, Var*> it(fVarMap); it.hasCurrent(); it.advance()) {
        Var* from = it.currentKey();
        Var* to = it.currentValue();
        if (!from || !to)
            continue;
        Type* a = from->type();
        Type* b = to->type();
        if (StaticMatrixType* m = StaticMatrixType::cast(a); m && cg_type_is_scalar(b)) {
            fSizes.put(to, m->numElements().toInt64());
            a = m->base();
        } else if (StaticMatrixType* mb = StaticMatrixType::cast(b); mb && cg_type_is_scalar(a)) {
            b = mb->base();
        }
        if (a->equals(b, false, true, true, false, false, false)) {
            if (cg_type_plain_type(a) != cg_type_plain_type(b))
                fTypeMap->put(a, b);
        } else if (!a->equals(b, false, true, true, true, false, false)) {
            client_assertion_failed(kPath, __LINE__, "Mapped variables have non equivalent type");
        }
    }
    for (Symbol* s = fNewScope->head(); s; s = s->next())
        if (Fcn* f = Fcn::cast(s))
            rewriteFcn(f);
}

void ScopeContentsMover::rewriteFcn(Fcn* aFcn) {
    forEachSymbolInScopeTree(aFcn->ioScope(), [&](Symbol* aSym) {
        if (Var* v = Var::cast(aSym)) {
            if (Type* t = mapType(v->type()); t != v->type())
                v->setType(t);
            v->setInitialValue(mapConst(v->initialValue()));
        }
    });
    aFcn->setTypeRehash();
    Cfg* cfg = aFcn->cfg();
    if (!cfg)
        return;
    cfg->makeCompact();
    redirectConstantsIn(aFcn, true);
    std::vector<VarExpr*> redirects;
    for (Node* n = cfg->firstNode(); n; n = n->next()) {
        if (n->markedForDeletion())
            continue;
        if (VarExpr* x = VarExpr::cast(n); x && fVarMap->containsKey(x->var()))
            redirects.push_back(x);
        // Classic variable operands follow the map too.
        for (int i = 0; i < n->numInData(); ++i)
            if (Var* v = Var::cast(cg_node_in_data_classic(n, i)); v && fVarMap->containsKey(v) && !fSizes.containsKey(fVarMap->get(v)))
                cg_node_set_in_data_classic(n, i, fVarMap->get(v));
    }
    for (VarExpr* x : redirects)
        redirectVar(x, fVarMap->get(x->var()));
    for (Node* n = cfg->firstNode(); n; n = n->next())
        if (Expr* e = Expr::cast(n); e && !n->markedForDeletion() && e->type())
            if (Type* t = mapType(e->type()); t != e->type())
                e->setType(t);
}

void ScopeContentsMover::redirectVar(VarExpr* aNode, Var* aTo) {
    aNode->setVar(aTo);
    long long count = 0;
    if (!fSizes.get(aTo, count))
        return;
    // A scalar standing for a static matrix: its reads become reads of the scalar, a whole-matrix read
    // an expansion of it to the matrix's element count.
    Cfg* cfg = aNode->cfg();
    TypeFactory types(fCtx);
    Type* old = aNode->type() && cg_type_is_pointer(aNode->type()) ? cg_type_pointer_base(aNode->type()) : nullptr;
    aNode->setType(types.pointerType(aTo->type()));
    Node* oneUp = aNode->outData();
    if (!DerefExpr::isa(oneUp)) {
        client_assertion_failed(kPath, __LINE__, "DerefExpr::isa(oneUp)");
        return;
    }
    Expr* deref = Expr::cast(oneUp);
    deref->setType(aTo->type());
    Node* consumer = deref->outData();
    if (MatrixValExpr::isa(consumer)) {
        Expr::cast(consumer)->markAndReplaceWith(deref);
        return;
    }
    Expr* expand = Expr::cast(cfg->createNode(CORE_MATRIX_EXPAND));
    expand->setType(old);
    deref->replaceWith(expand);
    expand->setInData(0, deref);
    ConstExpr* n = ConstExpr::cast(cfg->createNode(CORE_CONST));
    Const* c = ConstFactory(fCtx).unsignedInt32Const(static_cast<std::uint32_t>(count));
    n->setValue(c);
    n->setType(c->type());
    expand->setInData(1, n);
}

void ScopeContentsMover::redirectConstantsIn(Fcn* aFcn, bool aRetype) {
    Cfg* cfg = aFcn->cfg();
    if (!cfg || fConstMap->isEmpty())
        return;
    for (Node* n = cfg->firstNode(); n; n = n->next()) {
        if (n->markedForDeletion())
            continue;
        if (ConstExpr* c = ConstExpr::cast(n); c && c->value()) {
            Const* before = c->value();
            if (Const* to = mapConst(before); to != before) {
                c->setValue(to);
                if (aRetype)
                    c->setType(before->type());
            }
        }
        for (int i = 0; i < n->numInData(); ++i)
            if (Const* k = Const::cast(cg_node_in_data_classic(n, i)); k && mapConst(k) != k)
                cg_node_set_in_data_classic(n, i, mapConst(k));
    }
}

void ScopeContentsMover::redirectConstants(Scope* aScope) {
    std::vector<Fcn*> fcns;
    forEachSymbolInScopeTree(aScope, [&](Symbol* aSym) {
        if (Var* v = Var::cast(aSym))
            v->setInitialValue(mapConst(v->initialValue()));
        if (Fcn* f = Fcn::cast(aSym))
            fcns.push_back(f);
    });
    for (Fcn* f : fcns) {
        forEachSymbolInScopeTree(f->ioScope(), [&](Symbol* aSym) {
            if (Var* v = Var::cast(aSym))
                v->setInitialValue(mapConst(v->initialValue()));
        });
        redirectConstantsIn(f, false);
    }
}

std::vector<Symbol*> symbolsOf(Scope* aScope) {
    std::vector<Symbol*> out;
    for (Symbol* s = aScope->head(); s; s = s->next())
        out.push_back(s);
    return out;
}

std::vector<Const*> constantsOf(const std::vector<Symbol*>& aSymbols) {
    std::vector<Const*> out;
    for (Symbol* s : aSymbols)
        if (Const* c = Const::cast(s); c && !Fcn::isa(c))
            out.push_back(c);
    return out;
}

} // namespace

void cg_move_scope_contents_to_another_scope(Scope* aOldScope, Scope* aNewScope, IdMap<Var*, Var*>* aVarMap,
                                             IdMap<Const*, Const*>* aConstMap, IdMap<Type*, Type*>* aTypeMap) {
    if (!aOldScope || !aNewScope || aOldScope == aNewScope)
        return;
    ScopeRecorder prof(Prof::ALL_PROFILES, "CG::cg_move_scope_contents_to_another_scope");
    ScopeContentsMover mover(aOldScope, aNewScope, aVarMap, aConstMap, aTypeMap);
    if (!mover.sameHome())
        return;
    // The symbols are listed before anything leaves the scope.
    const std::vector<Symbol*> symbols = symbolsOf(aOldScope);
    mover.moveTypes(symbols);
    mover.moveConstants(constantsOf(symbols));
    mover.moveVariables(symbols);
    mover.moveFunctions(symbols);
    mover.rewrite();
}

void cg_move_scope_constants_to_another_scope(Scope* aOldScope, Scope* aNewScope,
                                              const std::vector<Const*>* aConstants) {
    if (!aOldScope || !aNewScope || aOldScope == aNewScope)
        return;
    ScopeContentsMover mover(aOldScope, aNewScope, nullptr, nullptr, nullptr);
    if (!mover.sameHome())
        return;
    const std::vector<Const*> constants = aConstants ? *aConstants : constantsOf(symbolsOf(aOldScope));
    mover.moveConstants(constants);
    // A dropped duplicate is in no scope: what used it uses the constant kept in its place.
    mover.redirectConstants(aOldScope);
    mover.redirectConstants(aNewScope);
}

} // namespace CG
