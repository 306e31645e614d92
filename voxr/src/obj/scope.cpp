#include "voxr/obj/scope.hpp"

#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/util_prim/map/map.hpp"

namespace {
constexpr const char* kScopePath = "voxr/export/include/voxr/obj/scope";
}

namespace CG {

// Symbols of one name are chained through fNextSameName (and back through fPrevSameName), the latest
// insertion first.
// Starts at a few entries and grows: most scopes are a function's parameters or locals, and a table
// made at the maps' usual size took about a kilobyte for each of them.
constexpr int kScopeIndexLog2 = 2;

struct ScopeNameIndex {
    explicit ScopeNameIndex(MemPool* aPool) : fMap(aPool, kScopeIndexLog2) {}
    IdMap<const char*, Symbol*> fMap;
};

// ---- Symbol ---------------------------------------------------------------------------------------

Symbol::~Symbol() {
    if (fScope)
        fScope->unlink(this);
}

CG_Ctx* Symbol::ctx() const {
    return fScope ? fScope->ctx() : nullptr;
}

void Symbol::setName(const char* aName) {
    cg_obj_note_shared_edit(this);
    if (fScope) {
        fScope->indexRemove(this);
        fName = aName ? fScope->ctx()->cgString(aName) : nullptr;
        fScope->indexAdd(this);
    } else {
        fName = aName;
    }
}

// ---- Scope ----------------------------------------------------------------------------------------

Scope::Scope(CG_Ctx* aCtx, Scope* aParent, const char* aName, MemPool* aPool)
    : CG_Obj(CG_SCOPE), fCtx(aCtx), fPool(aPool), fName(aName && aCtx ? aCtx->cgString(aName) : aName) {
    if (aParent)
        attachToParent(aParent);
}

Scope::~Scope() {
    while (fFirstChild)
        poolDelete(fFirstChild);
    while (fHead)
        poolDelete(fHead);
    detachFromParent();
    poolDelete(fIndex);
}

Scope* Scope::createChild(const char* aName) {
    return cg_scope_create_in_ctx(fCtx, this, aName, fPool);
}

void Scope::detachFromParent() {
    cg_obj_note_shared_edit(this);
    if (!fParent)
        return;
    (fPrevSibling ? fPrevSibling->fNextSibling : fParent->fFirstChild) = fNextSibling;
    (fNextSibling ? fNextSibling->fPrevSibling : fParent->fLastChild) = fPrevSibling;
    fParent = fPrevSibling = fNextSibling = nullptr;
}

void Scope::attachToParent(Scope* aParent) {
    cg_obj_note_shared_edit(this);
    for (Scope* s = aParent; s; s = s->fParent)
        if (s == this) {
            client_assertion_failed(kScopePath, __LINE__, "aParent is not inside this scope");
            return;
        }
    detachFromParent();
    fParent = aParent;
    fPrevSibling = aParent->fLastChild;
    (fPrevSibling ? fPrevSibling->fNextSibling : aParent->fFirstChild) = this;
    aParent->fLastChild = this;
}

void Scope::treeSetFcn(Fcn* aFcn) {
    cg_obj_note_shared_edit(this);
    // Iterative pre-order walk that never leaves this scope.
    for (Scope* s = this; s;) {
        s->fFcn = aFcn;
        if (s->fFirstChild) {
            s = s->fFirstChild;
            continue;
        }
        while (s != this && !s->fNextSibling)
            s = s->fParent;
        s = s == this ? nullptr : s->fNextSibling;
    }
}

bool Scope::treeIsEmpty() const {
    for (const Scope* s = this; s;) {
        if (s->fSize)
            return false;
        if (s->fFirstChild) {
            s = s->fFirstChild;
            continue;
        }
        while (s != this && !s->fNextSibling)
            s = s->fParent;
        s = s == this ? nullptr : s->fNextSibling;
    }
    return true;
}

Symbol* Scope::get(int aIndex) const {
    if (aIndex < 0 || aIndex >= fSize)
        return nullptr;
    Symbol* s = fHead;
    while (aIndex--)
        s = s->fNext;
    return s;
}

int Scope::indexOf(const Symbol* aSym) const {
    if (!contains(aSym))
        return -1;
    int i = 0;
    for (const Symbol* s = fHead; s != aSym; s = s->fNext)
        ++i;
    return i;
}

void Scope::link(Symbol* aPos, Symbol* aSym, bool aInternName) {
    if (!aSym) {
        client_assertion_failed(kScopePath, __LINE__, "aSym");
        return;
    }
    if (aSym->fScope) {
        client_assertion_failed(kScopePath, __LINE__, "aSym->scope() == nullptr");
        return;
    }
    if (aPos && aPos->fScope != this) {
        client_assertion_failed(kScopePath, __LINE__, "contains(aPos)");
        return;
    }
    aSym->fScope = this;
    aSym->fPrev = aPos;
    aSym->fNext = aPos ? aPos->fNext : fHead;
    (aSym->fNext ? aSym->fNext->fPrev : fLast) = aSym;
    (aPos ? aPos->fNext : fHead) = aSym;
    ++fSize;
    if (aInternName && aSym->fName)
        aSym->fName = fCtx->cgString(aSym->fName);
    indexAdd(aSym);
}

void Scope::unlink(Symbol* aSym) {
    indexRemove(aSym);
    (aSym->fPrev ? aSym->fPrev->fNext : fHead) = aSym->fNext;
    (aSym->fNext ? aSym->fNext->fPrev : fLast) = aSym->fPrev;
    aSym->fPrev = aSym->fNext = nullptr;
    aSym->fScope = nullptr;
    --fSize;
}

void Scope::append(Symbol* aSym) {
    link(fLast, aSym);
}

void Scope::insertAfter(int aIndex, Symbol* aSym) {
    if (aIndex < -1 || aIndex >= fSize) {
        client_assertion_failed(kScopePath, __LINE__, "aIndex >= -1 && aIndex < size()");
        return;
    }
    link(aIndex < 0 ? nullptr : get(aIndex), aSym);
}

void Scope::insertAfter(Symbol* aPos, Symbol* aSym) {
    link(aPos, aSym);
}

Symbol* Scope::remove(int aIndex) {
    Symbol* s = get(aIndex);
    if (s)
        unlink(s);
    return s;
}

bool Scope::remove(Symbol* aSym) {
    if (!contains(aSym))
        return false;
    unlink(aSym);
    return true;
}

void Scope::destroySymbol(Symbol* aSym) {
    if (!contains(aSym)) {
        client_assertion_failed(kScopePath, __LINE__, "contains(aSym)");
        return;
    }
    poolDelete(aSym);
}

void Scope::indexAdd(Symbol* aSym) {
    if (!aSym->fName)
        return;
    if (!fIndex)
        fIndex = new (fPool) ScopeNameIndex(fPool);
    // One search: the put hands back the chain's old head.
    Symbol* head = nullptr;
    fIndex->fMap.put(aSym->fName, aSym, &head);
    aSym->fNextSameName = head;
    aSym->fPrevSameName = nullptr;
    if (head)
        head->fPrevSameName = aSym;
}

void Scope::reserveNames(int aMore) {
    if (aMore <= 0)
        return;
    if (!fIndex)
        fIndex = new (fPool) ScopeNameIndex(fPool);
    fIndex->fMap.growTo(fIndex->fMap.size() + aMore);
}

void Scope::indexRemove(Symbol* aSym) {
    if (!aSym->fName || !fIndex)
        return;
    Symbol* head = nullptr;
    if (!fIndex->fMap.get(aSym->fName, head))
        return;
    if (head == aSym) {
        if (aSym->fNextSameName)
            fIndex->fMap.put(aSym->fName, aSym->fNextSameName);
        else
            fIndex->fMap.remove(aSym->fName);
    } else if (aSym->fPrevSameName) {
        aSym->fPrevSameName->fNextSameName = aSym->fNextSameName;
    } else {
        return; // not in the chain
    }
    if (aSym->fNextSameName)
        aSym->fNextSameName->fPrevSameName = aSym->fPrevSameName;
    aSym->fNextSameName = aSym->fPrevSameName = nullptr;
}

Symbol* Scope::findByName(const char* aName, int aKind) const {
    const char* key = aName && fIndex ? fCtx->findString(aName) : nullptr;
    Symbol* s = nullptr;
    if (!key || !fIndex->fMap.get(key, s))
        return nullptr; // never interned or not here: no symbol has it
    // The chain runs from the latest insertion back; the earliest match wins.
    Symbol* found = nullptr;
    for (; s; s = s->fNextSameName)
        if (aKind == kAnyKind || s->id() == aKind)
            found = s;
    return found;
}

Symbol* Scope::treeFindByName(const char* aName, int aKind) const {
    for (const Scope* s = this; s; s = s->fParent)
        if (Symbol* sym = s->findByName(aName, aKind))
            return sym;
    return nullptr;
}

} // namespace CG

using CG::Scope;
using CG::Symbol;

Scope* cg_scope_create(Scope* aParent, const char* aName) {
    if (!aParent) {
        client_assertion_failed(kScopePath, __LINE__, "aParent");
        return nullptr;
    }
    return aParent->createChild(aName);
}

Scope* cg_scope_create_in_ctx(CG_Ctx* aCtx, Scope* aParent, const char* aName, MemPool* aPool) {
    if (!aCtx || !aPool) {
        client_assertion_failed(kScopePath, __LINE__, "aCtx && aPool");
        return nullptr;
    }
    return new (aPool) Scope(aCtx, aParent, aName, aPool);
}

void cg_scope_destroy(Scope* aScope) {
    CG::poolDelete(aScope);
}
void cg_scope_insert(Scope* aScope, Symbol* aSym) {
    aScope->append(aSym);
}
void cg_scope_insert_after(Scope* aScope, Symbol* aPos, Symbol* aSym) {
    aScope->insertAfter(aPos, aSym);
}
void cg_scope_remove(Scope* aScope, Symbol* aSym) {
    aScope->remove(aSym);
}
Symbol* cg_scope_find_by_name(const Scope* aScope, const char* aName, int aKind) {
    return aScope->findByName(aName, aKind);
}
Symbol* cg_scope_tree_find_by_name(const Scope* aScope, const char* aName, int aKind) {
    return aScope->treeFindByName(aName, aKind);
}
void cg_scope_detach_from_parent_scope(Scope* aScope) {
    aScope->detachFromParent();
}
void cg_scope_attach_to_parent_scope(Scope* aScope, Scope* aParent) {
    aScope->attachToParent(aParent);
}
void cg_scope_tree_set_fcn(Scope* aScope, CG::Fcn* aFcn) {
    aScope->treeSetFcn(aFcn);
}
bool cg_scope_tree_is_empty(const Scope* aScope) {
    return aScope->treeIsEmpty();
}
MemPool* cg_scope_pool(const Scope* aScope) {
    return aScope->pool();
}
CG_Ctx* cg_scope_ctx(const Scope* aScope) {
    return aScope->ctx();
}
Scope* cg_scope_parent(const Scope* aScope) {
    return aScope->parent();
}
int cg_scope_nsymbols(const Scope* aScope) {
    return aScope->size();
}

void cg_symbol_move_to_new_scope(Symbol* aSym, Scope* aScope) {
    if (!aSym || !aScope) {
        client_assertion_failed(kScopePath, __LINE__, "aSym && aScope");
        return;
    }
    if (aSym->scope() == aScope)
        return;
    if (Scope* old = aSym->scope())
        old->remove(aSym);
    aScope->append(aSym);
}
