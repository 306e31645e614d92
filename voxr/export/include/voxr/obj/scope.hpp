#pragma once
// CG::Scope: an ordered list of symbols, nested in a tree of scopes.
//
// A scope lives in a pool of its context (its pool()) and is the owner of its symbols and child
// scopes: destroying a scope destroys them. Symbols made through a scope (create) come from its pool.
// Lookup by name compares interned names: a small scope walks its list, a larger one (or one whose
// list order no longer follows the order of insertion among symbols of one name) keeps an index.
// Scopes are many (two for each function) and their tags few: the tag word holds the context, and the
// tags are kept beside the scope; the index, when there is one, keeps the count of symbols and the
// owning function (one word holds the function or the index), and the head's previous link is the last
// symbol (a scope needs no link to its last).

#include <algorithm>
#include <climits>
#include <cstdint>
#include <utility>
#include <vector>

#include "voxr/base/mempool.hpp"
#include "voxr/obj/symbol.hpp"
#include "voxr/util_prim/poolowned.hpp"

namespace CG {
class Scope;
}
CG::Scope* cg_scope_create_in_ctx(CG_Ctx* aCtx, CG::Scope* aParent, const char* aName, MemPool* aPool);

namespace CG {

class Fcn;
struct ScopeNameIndex;
// The start of a scope's name index: the function that owns the scope.
struct ScopeIndexHead {
    Fcn* fFcn = nullptr;
};

// Made by cg_scope_create_in_ctx or createChild, bare in its context's own pool, else in a block with its
// pool's word (see IsPoolWorded).
class Scope final : public CG_Obj {
  public:
    static constexpr int kAnyKind = -1;

    ~Scope() override;

    CG_Ctx* ctx() const override { return static_cast<CG_Ctx*>(ownWord()); }
    const char* getTopClassName() const override { return "CG::Scope"; }

    // The name is a distance in bytes from the scope (the context's strings lie packed), one beyond
    // reach in the context's table.
    const char* name() const {
        if (fNameLink != kFarLink) [[likely]]
            return fNameLink ? reinterpret_cast<const char*>(this) + fNameLink : nullptr;
        return farName();
    }
    MemPool* pool() const { return fPoolOfCtx ? ctxPool() : poolWordedPool(this); }
    // Made bare in its context's own pool (no pool word before it).
    bool poolIsCtxs() const { return fPoolOfCtx; }

    // Nesting.
    Scope* parent() const { return fParentLink ? linkedScope(fParentLink) : nullptr; }
    Scope* firstChild() const { return fFirstChildLink ? linkedScope(fFirstChildLink) : nullptr; }
    Scope* nextSibling() const { return fNextSiblingLink ? linkedScope(fNextSiblingLink) : nullptr; }
    bool isRoot() const { return fParentLink == 0; }
    // A new scope under this one, in this scope's pool; aName is interned here.
    Scope* createChild(const char* aName);
    void detachFromParent();
    // Makes this scope the last child of aParent (after detaching it from its parent).
    void attachToParent(Scope* aParent);
    bool isLocalScope() const { return fIsLocal; }
    // Which function a variable belongs to follows these, so they count as edits.
    void setIsLocalScope(bool aOn) {
        if (fIsLocal != aOn)
            fIsLocal = aOn, cg_obj_note_shared_edit(this);
    }
    Fcn* fcn() const {
        return (fFcnOrIndex & kIndexBit) ? indexHead()->fFcn : reinterpret_cast<Fcn*>(fFcnOrIndex);
    }
    void setFcn(Fcn* aFcn) {
        if (fcn() != aFcn)
            storeFcn(aFcn), cg_obj_note_shared_edit(this);
    }
    // Sets the owning function of this scope and all scopes below it.
    void treeSetFcn(Fcn* aFcn);

    // The symbol list.
    Symbol* head() const {
        if (fHeadLink != kFarLink) [[likely]]
            return fHeadLink ? distancelink::target<Symbol>(this, fHeadLink) : nullptr;
        return farHead();
    }
    Symbol* last() const { return fHeadLink ? head()->prevLinked() : nullptr; }
    int size() const;
    bool isEmpty() const { return fHeadLink == 0; }
    // True when neither this scope nor any scope below it holds a symbol.
    bool treeIsEmpty() const;
    Symbol* get(int aIndex) const;
    bool contains(const Symbol* aSym) const { return aSym && aSym->scope() == this; }
    // Position of aSym in the list, or -1.
    int indexOf(const Symbol* aSym) const;

    // Appends aSym, which must not be in a scope.
    void append(Symbol* aSym);
    // Inserts aSym after position aIndex (-1 inserts at the front).
    void insertAfter(int aIndex, Symbol* aSym);
    // Inserts aSym after aPos (null inserts at the front); aPos must be in this scope.
    void insertAfter(Symbol* aPos, Symbol* aSym);
    // As insertAfter(aIndex, aSym), for a symbol whose name is already a string of this scope's context
    // (or null): the name is not looked up in the string table a second time.
    void insertInternedAfter(int aIndex, Symbol* aSym);
    // Takes a symbol out of the list (it is not destroyed) and returns it; null when out of range.
    Symbol* remove(int aIndex);
    bool remove(Symbol* aSym);
    // Takes aSym out of the list and destroys it.
    void destroySymbol(Symbol* aSym);

    // Lookup by text (interned or not). kAnyKind matches every kind; among several symbols of one name
    // and kind the one inserted first wins.
    Symbol* findByName(const char* aName, int aKind = kAnyKind) const;
    // The same, searching this scope and then the enclosing ones.
    Symbol* treeFindByName(const char* aName, int aKind = kAnyKind) const;

    // Makes a T (a Symbol) in this scope's pool with the given constructor arguments and appends it.
    template <class T, class... A> T* create(A&&... aArgs) {
        T* sym = make<T>(std::forward<A>(aArgs)...);
        append(sym);
        return sym;
    }
    // As create, for a symbol whose name is already a string of this scope's context (or null): the
    // name is not looked up in the string table a second time.
    template <class T, class... A> T* createInterned(A&&... aArgs) {
        T* sym = make<T>(std::forward<A>(aArgs)...);
        link(last(), sym, false);
        return sym;
    }

    // Room in the name index for aMore further names, for a caller about to add many symbols: the index
    // is then grown once instead of step by step.
    void reserveNames(int aMore);

    static bool isa(const CG_Obj* aObj) { return aObj && aObj->id() == CG_SCOPE; }
    static Scope* cast(CG_Obj* aObj) { return isa(aObj) ? static_cast<Scope*>(aObj) : nullptr; }
    static const Scope* cast(const CG_Obj* aObj) { return isa(aObj) ? static_cast<const Scope*>(aObj) : nullptr; }

  protected:
    TagList** asideTagSlot(bool aMake = false) const override;

  private:
    friend class Symbol;
    friend class FcnBuilder;
    friend Scope* ::cg_scope_create_in_ctx(CG_Ctx* aCtx, Scope* aParent, const char* aName, MemPool* aPool);
    Scope(CG_Ctx* aCtx, Scope* aParent, const char* aName, MemPool* aPool, bool aInterned = false);
    // As cg_scope_create_in_ctx, for a name that is a string of aCtx already (or null): it is not looked
    // up in the string table a second time.
    static Scope* createInterned(CG_Ctx* aCtx, Scope* aParent, const char* aName, MemPool* aPool) {
        return create(aCtx, aParent, aName, aPool, true);
    }
    static Scope* create(CG_Ctx* aCtx, Scope* aParent, const char* aName, MemPool* aPool, bool aInterned);
    // A symbol of this scope's pool: a variable with its pool's word, others with the pool form of new.
    template <class T, class... A> T* make(A&&... aArgs) {
        if constexpr (IsPoolWorded<T>::value) {
            // The symbols of a scope of the context's own pool are bare there too.
            T* sym = new (poolWordedNew(pool(), sizeof(T), fPoolOfCtx)) T(std::forward<A>(aArgs)...);
            if (fPoolOfCtx)
                sym->markPoolOfCtx(ctx());
            return sym;
        } else
            return new (pool()) T(std::forward<A>(aArgs)...);
    }
    void link(Symbol* aPos, Symbol* aSym, bool aInternName = true);
    void unlink(Symbol* aSym);
    void indexAdd(Symbol* aSym);
    void indexRemove(Symbol* aSym);
    // Whether a symbol after aPos (from the head when null) is named aName.
    bool laterHasName(const Symbol* aPos, const char* aName) const;
    // Makes the index from the list (aLast, if in the list, goes in after all the others).
    void buildIndex(const Symbol* aLast = nullptr);
    static constexpr std::uintptr_t kIndexBit = 1;
    ScopeIndexHead* indexHead() const { return reinterpret_cast<ScopeIndexHead*>(fFcnOrIndex - kIndexBit); }
    void storeFcn(Fcn* aFcn) {
        if (fFcnOrIndex & kIndexBit)
            indexHead()->fFcn = aFcn;
        else
            fFcnOrIndex = reinterpret_cast<std::uintptr_t>(aFcn);
    }
    // The name index, or null.
    ScopeNameIndex* index() const;
    void setIndex(ScopeNameIndex* aIndex);

    MemPool* ctxPool() const;

    // A link to another scope of the tree in 32 bits, as a symbol's to its neighbours (see
    // Symbol::kFarLink): its distance in 8-byte units, one beyond reach in the context's table.
    static constexpr std::int32_t kFarLink = distancelink::kFar;
    Scope* linkedScope(const std::int32_t& aLink) const {
        if (aLink != kFarLink) [[likely]]
            return distancelink::target<Scope>(this, aLink);
        return farLinked(&aLink);
    }
    Scope* farLinked(const std::int32_t* aLink) const;
    // Sets aLink, one of this scope's, to aTo: 0 for none, or, for the previous sibling, itself.
    void setLinked(std::int32_t& aLink, const Scope* aTo) {
        std::int32_t units;
        if (aLink != kFarLink && distancelink::inReach(this, aTo, units)) [[likely]]
            aLink = units;
        else
            setLinkedSlow(aLink, aTo);
    }
    void setLinkedSlow(std::int32_t& aLink, const Scope* aTo);
    // The head of the list is a link of the same form (in the context's table of symbol links when far).
    void setHead(const Symbol* aSym) {
        std::int32_t units;
        if (fHeadLink != kFarLink && distancelink::inReach(this, aSym, units)) [[likely]]
            fHeadLink = units;
        else
            setHeadSlow(aSym);
    }
    void setHeadSlow(const Symbol* aSym);
    Symbol* farHead() const;
    // As the scope is made (and null as it goes).
    void setName(const char* aName);
    const char* farName() const;
    // With a parent, the previous sibling; the first child's is the last child (itself when alone).
    Scope* prevSibling() const { return linkedScope(fPrevSiblingLink); }

    // First, in the room the base leaves after its narrow fields.
    bool fIsLocal : 1 = false;
    // A function's io scope: going, it tells its function (which may be out of every scope by then).
    bool fIsIo : 1 = false;
    bool fPoolOfCtx : 1 = false; // see poolIsCtxs

    std::int32_t fNameLink = 0;
    // The tree's links (see setLinked); the first child's previous sibling is the last child, so a scope
    // needs no last-child link.
    std::int32_t fParentLink = 0;
    std::int32_t fFirstChildLink = 0;
    std::int32_t fNextSiblingLink = 0;
    std::int32_t fPrevSiblingLink = 0;
    std::int32_t fHeadLink = 0;
    // The owning function, or (with kIndexBit) the name index, which holds the function: interned name
    // -> the symbols of that name in insertion order. No index while the scope is small and the list
    // itself is in that order for every name.
    std::uintptr_t fFcnOrIndex = 0;
};

template <> struct IsPoolWorded<Scope> : std::true_type {};

// Calls aVisit(symbol) for every symbol of aScope and of the scopes nested in it, depth first: a scope's
// own symbols in list order, then each child scope's in order. The walk keeps its own stack, so deep
// nesting costs no native stack.
template <class F> void forEachSymbolInScopeTree(Scope* aScope, F&& aVisit) {
    std::vector<Scope*> pending;
    if (aScope)
        pending.push_back(aScope);
    while (!pending.empty()) {
        Scope* s = pending.back();
        pending.pop_back();
        for (Symbol* sym = s->head(); sym; sym = sym->next())
            aVisit(sym);
        const std::size_t at = pending.size();
        for (Scope* c = s->firstChild(); c; c = c->nextSibling())
            pending.push_back(c);
        std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(at), pending.end());
    }
}

} // namespace CG

CG::Scope* cg_scope_create(CG::Scope* aParent, const char* aName);
CG::Scope* cg_scope_create_in_ctx(CG_Ctx* aCtx, CG::Scope* aParent, const char* aName, MemPool* aPool);
void cg_scope_destroy(CG::Scope* aScope);
void cg_scope_insert(CG::Scope* aScope, CG::Symbol* aSym);
void cg_scope_insert_after(CG::Scope* aScope, CG::Symbol* aPos, CG::Symbol* aSym);
void cg_scope_remove(CG::Scope* aScope, CG::Symbol* aSym);
CG::Symbol* cg_scope_find_by_name(const CG::Scope* aScope, const char* aName, int aKind);
CG::Symbol* cg_scope_tree_find_by_name(const CG::Scope* aScope, const char* aName, int aKind);
void cg_scope_detach_from_parent_scope(CG::Scope* aScope);
void cg_scope_attach_to_parent_scope(CG::Scope* aScope, CG::Scope* aParent);
void cg_scope_tree_set_fcn(CG::Scope* aScope, CG::Fcn* aFcn);
bool cg_scope_tree_is_empty(const CG::Scope* aScope);
MemPool* cg_scope_pool(const CG::Scope* aScope);
CG_Ctx* cg_scope_ctx(const CG::Scope* aScope);
CG::Scope* cg_scope_parent(const CG::Scope* aScope);
int cg_scope_nsymbols(const CG::Scope* aScope);
// Moves aSym from its scope (if any) to the end of aScope.
void cg_symbol_move_to_new_scope(CG::Symbol* aSym, CG::Scope* aScope);
