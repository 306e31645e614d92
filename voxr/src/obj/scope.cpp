#include "voxr/obj/scope.hpp"

#include <algorithm>
#include <cstdint>
#include <typeinfo>

#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/util_prim/map/map.hpp"
#include "voxr/var/var.hpp"

#include "../base/ctxinternals.hpp"
#include "../tag/tagregistry.hpp"

namespace {
constexpr const char* kScopePath = "voxr/export/include/voxr/obj/scope";
}

namespace CG {

// A scope of up to this many symbols has no index: a function's parameters and locals are a handful,
// and comparing a few interned pointers costs less than the table they would need.
constexpr int kScopeWalkMax = 8;
// The index's first table: room for about twice the walk's limit before it grows.
constexpr int kScopeIndexLog2 = 4;

// Several symbols of one name, in the order they were inserted; pool memory of the scope. A removed
// symbol leaves a null behind, so the others keep their places: the search for the next one starts
// where the last removal was (removals tend to follow the list), and the nulls go when the list
// would grow or when they outnumber the symbols.
struct SameNames {
    int fCount;    // slots in use, nulls included; the last is never null
    int fCapacity;
    int fLive;     // symbols among them
    int fFirst;    // the first symbol's slot
    int fHint;     // where the last removal was
    Symbol* fSyms[1];

    static SameNames* make(MemPool* aPool, int aCapacity) {
        void* m = mempool_alloc_fast(aPool, sizeof(SameNames) + sizeof(Symbol*) * (aCapacity - 1));
        SameNames* a = static_cast<SameNames*>(m);
        a->fCount = a->fLive = a->fFirst = a->fHint = 0;
        a->fCapacity = aCapacity;
        return a;
    }
    void push(Symbol* aSym) {
        fSyms[fCount++] = aSym;
        ++fLive;
    }
    // Moves the symbols to the front in their order; aSlot's place after the move is returned.
    int compact(int aSlot) {
        int to = 0, at = 0;
        for (int i = 0; i < fCount; ++i) {
            if (i == aSlot)
                at = to;
            if (fSyms[i])
                fSyms[to++] = fSyms[i];
        }
        fCount = to;
        fFirst = 0;
        return at;
    }
    // The slot of aSym, or -1: searched outwards from the last removal.
    int find(const Symbol* aSym) const {
        const int h = std::max(fFirst, std::min(fHint, fCount - 1));
        for (int d = 0; h - d >= fFirst || h + d < fCount; ++d) {
            if (h + d < fCount && fSyms[h + d] == aSym)
                return h + d;
            if (d && h - d >= fFirst && fSyms[h - d] == aSym)
                return h - d;
        }
        return -1;
    }
    // Takes out the symbol at aSlot; the list then holds at least one symbol.
    void take(int aSlot) {
        fSyms[aSlot] = nullptr;
        --fLive;
        while (!fSyms[fCount - 1])
            --fCount;
        while (!fSyms[fFirst])
            ++fFirst;
        fHint = aSlot;
        if (fCount - fLive > fLive)
            fHint = compact(aSlot);
    }
    Symbol* only() const { return fSyms[fFirst]; }
};

// Open addressing over one word a name: the value (the one symbol of its name, or a SameNames with the
// low bit set) with 16 bits of the name's hash above the address. The name itself is the symbol's, so a
// probe compares the hash bits and reads the symbol only when they match. Linear probing; a removed
// value leaves a tombstone until the table is rebuilt. It also counts the scope's symbols (unnamed ones
// too): a scope without an index holds at most kScopeWalkMax.
struct ScopeNameIndex : ScopeIndexHead {
    static constexpr std::uint64_t kEmpty = 0;
    static constexpr std::uint64_t kTomb = 1; // a SameNames bit with no list
    static constexpr int kAddressBits = 48;
    static constexpr std::uint64_t kAddressMask = (std::uint64_t(1) << kAddressBits) - 1;

    explicit ScopeNameIndex(MemPool* aPool) : fPool(aPool) { allocate(kScopeIndexLog2); }
    ~ScopeNameIndex() {
        for (int i = 0; i < capacity(); ++i)
            if (isValue(fSlots[i]) && isMany(value(fSlots[i])))
                mempool_recycle(many(value(fSlots[i])));
        mempool_recycle_sized(fPool, fSlots, slotBytes(fLog2));
    }
    static bool isMany(std::uintptr_t aValue) { return aValue & 1; }
    static SameNames* many(std::uintptr_t aValue) { return reinterpret_cast<SameNames*>(aValue & ~std::uintptr_t(1)); }
    static std::uintptr_t tag(SameNames* aMany) { return reinterpret_cast<std::uintptr_t>(aMany) | 1; }

    int capacity() const { return 1 << fLog2; }
    static unsigned long long slotBytes(int aLog2) { return sizeof(std::uint64_t) << aLog2; }
    static bool isValue(std::uint64_t aSlot) { return aSlot != kEmpty && aSlot != kTomb; }
    static std::uintptr_t value(std::uint64_t aSlot) { return static_cast<std::uintptr_t>(aSlot & kAddressMask); }
    static std::uint64_t hashOf(const char* aName) {
        return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(aName)) * 0x9E3779B97F4A7C15ull;
    }
    // Bits of the hash apart from those that pick the home slot (the top ones).
    static std::uint64_t checkBits(std::uint64_t aHash) { return ((aHash >> 16) & 0xffff) << kAddressBits; }
    static const char* nameOf(std::uintptr_t aValue) {
        return isMany(aValue) ? many(aValue)->only()->name() : reinterpret_cast<const Symbol*>(aValue)->name();
    }
    int home(std::uint64_t aHash) const { return static_cast<int>(aHash >> (64 - fLog2)); }

    // The slot holding aName's value, or -1.
    int find(const char* aName) const {
        const std::uint64_t h = hashOf(aName);
        const std::uint64_t check = checkBits(h);
        const int mask = capacity() - 1;
        for (int i = home(h);; i = (i + 1) & mask) {
            const std::uint64_t slot = fSlots[i];
            if (slot == kEmpty)
                return -1;
            if ((slot & ~kAddressMask) == check && slot != kTomb && nameOf(value(slot)) == aName)
                return i;
        }
    }
    std::uintptr_t at(int aSlot) const { return value(fSlots[aSlot]); }
    void setAt(int aSlot, std::uintptr_t aValue) { fSlots[aSlot] = (fSlots[aSlot] & ~kAddressMask) | aValue; }

    // Puts aValue for aName, which has none.
    void insert(const char* aName, std::uintptr_t aValue) {
        if (static_cast<std::uint64_t>(aValue) & ~kAddressMask)
            client_assertion_failed(kScopePath, __LINE__, "a symbol's address fits the index");
        if (4 * (fFilled + 1) > 3 * capacity())
            rebuild(8 * (fLive + 1) > 3 * capacity() ? fLog2 + 1 : fLog2);
        const std::uint64_t h = hashOf(aName);
        const int mask = capacity() - 1;
        int i = home(h);
        while (isValue(fSlots[i]))
            i = (i + 1) & mask;
        if (fSlots[i] == kEmpty)
            ++fFilled;
        fSlots[i] = checkBits(h) | aValue;
        ++fLive;
    }
    void removeAt(int aSlot) {
        const int mask = capacity() - 1;
        --fLive;
        if (fSlots[(aSlot + 1) & mask] != kEmpty) {
            fSlots[aSlot] = kTomb;
            return;
        }
        // Before an empty slot no probe needs it, nor the tombstones just before it.
        for (int i = aSlot; fSlots[i] == kTomb || i == aSlot; i = (i - 1) & mask) {
            fSlots[i] = kEmpty;
            --fFilled;
        }
    }
    // Room for aCount names in all without a rebuild.
    void reserve(int aCount) {
        int log2 = fLog2;
        while (4LL * aCount > 3LL * (1LL << log2))
            ++log2;
        if (log2 != fLog2)
            rebuild(log2);
    }

    MemPool* fPool;
    std::uint64_t* fSlots = nullptr;
    int fLog2 = 0;
    int fFilled = 0; // values and tombstones
    int fLive = 0;   // values
    int fNumSymbols = 0;

  private:
    void allocate(int aLog2) {
        fLog2 = aLog2;
        fSlots = static_cast<std::uint64_t*>(mempool_alloc_sized(fPool, slotBytes(aLog2)));
        std::fill(fSlots, fSlots + capacity(), kEmpty);
        fFilled = fLive = 0;
    }
    void rebuild(int aLog2) {
        std::uint64_t* old = fSlots;
        const int oldLog2 = fLog2;
        const int live = fLive;
        allocate(aLog2);
        const int mask = capacity() - 1;
        for (int k = 0; k < (1 << oldLog2); ++k) {
            if (!isValue(old[k]))
                continue;
            int i = home(hashOf(nameOf(value(old[k]))));
            while (fSlots[i] != kEmpty)
                i = (i + 1) & mask;
            fSlots[i] = old[k];
        }
        fFilled = fLive = live;
        mempool_recycle_sized(fPool, old, slotBytes(oldLog2));
    }
};

static_assert(sizeof(Scope) == 56, "a scope's record");

// ---- Symbol ---------------------------------------------------------------------------------------

Symbol::~Symbol() {
    if (fScopeLink)
        scope()->unlink(this);
    if (fNameLink <= kFreeName)
        dropFarName();
}

Symbol* Symbol::prev() const {
    return fScopeLink && this != scope()->head() ? prevLinked() : nullptr;
}

Symbol* Symbol::farLinked(const std::int32_t* aLink) const {
    return distancelink::farTarget<Symbol>(scope()->ctx()->internals().farLinksMade().symbols, aLink);
}

void Symbol::setLinkedSlow(std::int32_t& aLink, const Symbol* aTo) {
    auto& far = scope()->ctx()->internals().farLinksMade().symbols;
    if (!scopeIsFar()) {
        distancelink::setSlow(far, this, aLink, aTo);
    } else if (aTo) {
        far[&aLink] = const_cast<Symbol*>(aTo);
    } else {
        far.erase(&aLink);
    }
}

void Symbol::putFarScope(Scope* aScope) {
    fScopeLink = kFarLink;
    fFarScope = aScope;
    setLinkedSlow(fLinks.fPrev, this); // alone, itself before
}

void Symbol::dropFarLinks() {
    if (scopeIsFar()) {
        auto& far = scope()->ctx()->internals().farLinksMade().symbols;
        far.erase(&fLinks.fPrev);
        far.erase(&fLinks.fNext);
        return;
    }
    for (std::int32_t* link : {&fLinks.fPrev, &fLinks.fNext})
        if (*link == kFarLink)
            setLinkedSlow(*link, nullptr);
}

void Symbol::keepFreeCtxSlow(CG_Ctx* aCtx) {
    const char* name = this->name();
    dropName();
    fFreeCtx = aCtx;
    putName(name);
}

CG_Ctx* Symbol::nameCtx() const {
    return fScopeLink ? scope()->ctx() : freeCtx();
}

void Symbol::putFarName(const char* aName) {
    if (CG_Ctx* c = nameCtx()) {
        fNameLink = kFarLink;
        c->internals().farLinksMade().symbolNames[this] = aName;
    } else if (!fScopeLink) {
        fNameLink = kFreeName;
        fFreeName = aName;
    } else {
        client_assertion_failed(kScopePath, __LINE__, "a symbol's name beyond reach needs its context");
        fNameLink = 0;
    }
}

void Symbol::dropFarName() {
    if (fNameLink == kFarLink) {
        if (CG_Ctx* c = nameCtx(); c && c->internals().farLinks)
            c->internals().farLinks->symbolNames.erase(this);
    } else if (fNameLink == kFreeName) {
        fFreeCtx = nullptr;
    }
    fNameLink = 0;
}

const char* Symbol::farName() const {
    if (fNameLink == kFreeName)
        return fFreeName;
    const CG_Ctx* c = nameCtx();
    if (!c || !c->internals().farLinks)
        return nullptr;
    const auto& names = c->internals().farLinks->symbolNames;
    const auto it = names.find(this);
    return it != names.end() ? it->second : nullptr;
}

CG_Ctx* Symbol::ctx() const {
    const Scope* s = scope();
    return s ? s->ctx() : nullptr;
}

void Symbol::setName(const char* aName) {
    cg_obj_note_shared_edit(this);
    if (Scope* s = scope()) {
        // Renamed, it counts as inserted last among the symbols of its new name.
        s->indexRemove(this);
        const char* name = aName ? s->ctx()->cgString(aName) : nullptr;
        dropName();
        putName(name);
        if (s->index())
            s->indexAdd(this);
        else if (name && s->laterHasName(this, name))
            s->buildIndex(this);
    } else {
        dropName();
        putName(aName);
    }
}

// ---- Scope ----------------------------------------------------------------------------------------

Scope::Scope(CG_Ctx* aCtx, Scope* aParent, const char* aName, MemPool* /*aPool*/, bool aInterned)
    : CG_Obj(CG_SCOPE) {
    keepTagsAside(aCtx);
    setName(aName && aCtx && !aInterned ? aCtx->cgString(aName) : aName);
    if (aParent)
        attachToParent(aParent);
}

// A scope's tag word is a sized block of its pool, found through its context's table of side records
// while the scope has had tags.
TagList** Scope::asideTagSlot(bool aMake) const {
    CG_Ctx* c = ctx();
    if (!c || (!aMake && !hasAsideTags()))
        return nullptr;
    auto*& table = c->internals().symbolSides;
    if (table) {
        // An entry left by a scope whose pool went without its destructors is written over below.
        if (hasAsideTags())
            if (const auto* e = table->getEntry(this))
                return static_cast<TagList**>(e->fValue);
    } else if (aMake) {
        table = new (c->pool0()) IdMap<const CG_Obj*, void*>(c->pool0());
    }
    if (!aMake)
        return nullptr;
    auto** word = static_cast<TagList**>(mempool_alloc_sized(pool(), sizeof(TagList*)));
    *word = nullptr;
    table->put(this, word);
    return word;
}

ScopeNameIndex* Scope::index() const {
    return (fFcnOrIndex & kIndexBit) ? static_cast<ScopeNameIndex*>(indexHead()) : nullptr;
}

// The function moves between the scope's word and the index.
void Scope::setIndex(ScopeNameIndex* aIndex) {
    Fcn* const fcn = this->fcn();
    if (aIndex) {
        aIndex->fFcn = fcn;
        fFcnOrIndex = reinterpret_cast<std::uintptr_t>(static_cast<ScopeIndexHead*>(aIndex)) | kIndexBit;
    } else {
        fFcnOrIndex = reinterpret_cast<std::uintptr_t>(fcn);
    }
}

MemPool* Scope::ctxPool() const {
    return ctx()->pool0();
}

int Scope::size() const {
    if (index())
        return index()->fNumSymbols;
    int n = 0;
    for (const Symbol* s = head(); s; s = s->nextLinked())
        ++n;
    return n;
}

Scope::~Scope() {
    while (Scope* child = firstChild())
        poolDelete(child);
    // The index goes first: symbols leaving it one by one would each search their name's list.
    if (ScopeNameIndex* index = this->index()) {
        setIndex(nullptr);
        index->~ScopeNameIndex();
        mempool_recycle_sized(pool(), index, sizeof(ScopeNameIndex));
    }
    while (Symbol* s = head())
        poolDelete(s);
    detachFromParent(), setName(nullptr); // a far name leaves the context's table
    if (hasAsideTags())
        if (TagList** word = asideTagSlot()) {
            if (*word) // the handlers are told while the tags can still be found
                TagRegistry::dropAll(this);
            ctx()->internals().symbolSides->remove(this);
            mempool_recycle_sized(pool(), word, sizeof(TagList*));
        }
    if (fIsIo)
        if (Fcn* f = fcn(); f && f->ioScope() == this)
            f->forgetIoScope();
}

Scope* Scope::createChild(const char* aName) {
    return cg_scope_create_in_ctx(ctx(), this, aName, pool());
}

void Scope::detachFromParent() {
    cg_obj_note_shared_edit(this);
    Scope* const parent = this->parent();
    if (!parent)
        return;
    Scope* const first = parent->firstChild();
    Scope* const before = prevSibling();
    Scope* const after = nextSibling();
    if (this == first) {
        parent->setLinked(parent->fFirstChildLink, after);
        if (after)
            after->setLinked(after->fPrevSiblingLink, before); // the last child
    } else {
        before->setLinked(before->fNextSiblingLink, after);
        Scope* const next = after ? after : first;
        next->setLinked(next->fPrevSiblingLink, before);
    }
    setLinked(fParentLink, nullptr);
    setLinked(fPrevSiblingLink, nullptr);
    setLinked(fNextSiblingLink, nullptr);
}

void Scope::attachToParent(Scope* aParent) {
    cg_obj_note_shared_edit(this);
    for (Scope* s = aParent; s; s = s->parent())
        if (s == this) {
            client_assertion_failed(kScopePath, __LINE__, "aParent is not inside this scope");
            return;
        }
    detachFromParent();
    setLinked(fParentLink, aParent);
    if (Scope* first = aParent->firstChild()) {
        Scope* const last = first->prevSibling();
        setLinked(fPrevSiblingLink, last);
        last->setLinked(last->fNextSiblingLink, this);
        first->setLinked(first->fPrevSiblingLink, this);
    } else {
        aParent->setLinked(aParent->fFirstChildLink, this);
        setLinked(fPrevSiblingLink, this);
    }
}

Scope* Scope::farLinked(const std::int32_t* aLink) const {
    return distancelink::farTarget<Scope>(ctx()->internals().farLinksMade().scopes, aLink);
}

void Scope::setLinkedSlow(std::int32_t& aLink, const Scope* aTo) {
    distancelink::setSlow(ctx()->internals().farLinksMade().scopes, this, aLink, aTo);
}

void Scope::treeSetFcn(Fcn* aFcn) {
    cg_obj_note_shared_edit(this);
    // Iterative pre-order walk that never leaves this scope.
    for (Scope* s = this; s;) {
        s->storeFcn(aFcn);
        if (Scope* child = s->firstChild()) {
            s = child;
            continue;
        }
        while (s != this && !s->fNextSiblingLink)
            s = s->parent();
        s = s == this ? nullptr : s->nextSibling();
    }
}

bool Scope::treeIsEmpty() const {
    for (const Scope* s = this; s;) {
        if (s->fHeadLink)
            return false;
        if (Scope* child = s->firstChild()) {
            s = child;
            continue;
        }
        while (s != this && !s->fNextSiblingLink)
            s = s->parent();
        s = s == this ? nullptr : s->nextSibling();
    }
    return true;
}

Symbol* Scope::get(int aIndex) const {
    if (aIndex < 0)
        return nullptr;
    Symbol* s = head();
    while (s && aIndex--)
        s = s->nextLinked();
    return s;
}

int Scope::indexOf(const Symbol* aSym) const {
    if (!contains(aSym))
        return -1;
    int i = 0;
    for (const Symbol* s = head(); s != aSym; s = s->nextLinked())
        ++i;
    return i;
}

void Scope::link(Symbol* aPos, Symbol* aSym, bool aInternName) {
    if (!aSym) {
        client_assertion_failed(kScopePath, __LINE__, "aSym");
        return;
    }
    if (aSym->scope()) {
        client_assertion_failed(kScopePath, __LINE__, "aSym->scope() == nullptr");
        return;
    }
    if (aPos && aPos->scope() != this) {
        client_assertion_failed(kScopePath, __LINE__, "contains(aPos)");
        return;
    }
    // A variable bare in its context's pool finds that pool through its scope's context. A free symbol
    // holds the context it was made in or left (or none): only one of another context is asked its kind.
    if (CG_Ctx* was = aSym->freeCtx(); was && was != ctx() && Var::isa(aSym) &&
                                       static_cast<Var*>(aSym)->poolIsCtxs()) {
        client_assertion_failed(kScopePath, __LINE__, "a variable stays in scopes of its context");
        return;
    }
    const char* const was = aSym->name();
    const char* const name = aInternName && was ? ctx()->cgString(was) : was;
    // Past the walk's limit, or where a symbol of the name would stand before one inserted earlier.
    if (!index() && (size() >= kScopeWalkMax || (name && laterHasName(aPos, name))))
        buildIndex();
    // The name's link, a far one kept by the free word's context, follows into this scope's.
    const bool putName = name != was || aSym->fNameLink <= Symbol::kFreeName;
    if (putName)
        aSym->dropName();
    aSym->putScope(this, nullptr);
    if (putName)
        aSym->putName(name);
    if (Symbol* const head = this->head(); !head) {
        setHead(aSym);
    } else if (!aPos) {
        aSym->setPrev(head->prevLinked());
        aSym->setNext(head);
        head->setPrev(aSym);
        setHead(aSym);
    } else {
        Symbol* const after = aPos->nextLinked();
        aSym->setPrev(aPos);
        aSym->setNext(after);
        (after ? after : head)->setPrev(aSym);
        aPos->setNext(aSym);
    }
    if (index())
        ++index()->fNumSymbols;
    indexAdd(aSym);
}

void Scope::unlink(Symbol* aSym) {
    indexRemove(aSym);
    Symbol* const before = aSym->prevLinked();
    Symbol* const after = aSym->nextLinked();
    if (Symbol* const head = this->head(); aSym == head) {
        setHead(after);
        if (after)
            after->setPrev(before);
    } else {
        before->setNext(after);
        (after ? after : head)->setPrev(before);
    }
    // A name beyond reach stays in the table of this scope's context, the free word's from now on.
    aSym->dropFarLinks();
    aSym->putScope(nullptr, ctx()); // see Symbol::freeCtx
    if (index())
        --index()->fNumSymbols;
}

void Scope::append(Symbol* aSym) {
    link(last(), aSym);
}

void Scope::insertAfter(int aIndex, Symbol* aSym) {
    if (aIndex < -1 || aIndex >= size()) {
        client_assertion_failed(kScopePath, __LINE__, "aIndex >= -1 && aIndex < size()");
        return;
    }
    link(aIndex < 0 ? nullptr : get(aIndex), aSym);
}

void Scope::insertInternedAfter(int aIndex, Symbol* aSym) {
    if (aIndex < -1 || aIndex >= size()) {
        client_assertion_failed(kScopePath, __LINE__, "aIndex >= -1 && aIndex < size()");
        return;
    }
    link(aIndex < 0 ? nullptr : get(aIndex), aSym, false);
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

bool Scope::laterHasName(const Symbol* aPos, const char* aName) const {
    for (const Symbol* s = aPos ? aPos->nextLinked() : head(); s; s = s->nextLinked())
        if (s->name() == aName)
            return true;
    return false;
}

void Scope::buildIndex(const Symbol* aLast) {
    ScopeNameIndex* index = new (mempool_alloc_sized(pool(), sizeof(ScopeNameIndex))) ScopeNameIndex(pool());
    setIndex(index);
    for (Symbol* s = head(); s; s = s->nextLinked()) {
        ++index->fNumSymbols;
        if (s != aLast)
            indexAdd(s);
    }
    if (aLast && aLast->scope() == this)
        indexAdd(const_cast<Symbol*>(aLast));
}

void Scope::indexAdd(Symbol* aSym) {
    const char* name = aSym->name();
    if (!name || !index())
        return;
    const std::uintptr_t mine = reinterpret_cast<std::uintptr_t>(aSym);
    const int slot = index()->find(name);
    if (slot < 0) {
        index()->insert(name, mine);
        return;
    }
    const std::uintptr_t had = index()->at(slot);
    SameNames* many = ScopeNameIndex::isMany(had) ? ScopeNameIndex::many(had) : nullptr;
    if (!many) {
        many = SameNames::make(pool(), 4);
        many->push(reinterpret_cast<Symbol*>(had));
    } else if (many->fLive == many->fCapacity) {
        SameNames* grown = SameNames::make(pool(), 2 * many->fCapacity);
        std::copy(many->fSyms, many->fSyms + many->fCount, grown->fSyms);
        grown->fCount = grown->fLive = many->fCount;
        grown->fHint = many->fHint;
        mempool_recycle(many);
        many = grown;
    } else if (many->fCount == many->fCapacity) {
        // Room left by removals: the list grows when, and only when, it held as many symbols before.
        many->fHint = many->compact(many->fHint);
    }
    many->push(aSym);
    index()->setAt(slot, ScopeNameIndex::tag(many));
}

void Scope::reserveNames(int aMore) {
    if (aMore <= 0)
        return;
    if (!index())
        buildIndex();
    index()->reserve(index()->fLive + aMore);
}

void Scope::indexRemove(Symbol* aSym) {
    const char* name = aSym->name();
    if (!name || !index())
        return;
    const int slot = index()->find(name);
    if (slot < 0)
        return;
    const std::uintptr_t v = index()->at(slot);
    if (!ScopeNameIndex::isMany(v)) {
        if (v == reinterpret_cast<std::uintptr_t>(aSym))
            index()->removeAt(slot);
        return;
    }
    SameNames* many = ScopeNameIndex::many(v);
    const int at = many->find(aSym);
    if (at < 0)
        return; // not in the index
    many->take(at);
    if (many->fLive == 1) {
        index()->setAt(slot, reinterpret_cast<std::uintptr_t>(many->only()));
        mempool_recycle(many);
    }
}

Symbol* Scope::findByName(const char* aName, int aKind) const {
    const char* key = aName && head() ? ctx()->findString(aName) : nullptr;
    if (!key)
        return nullptr; // never interned or the scope is empty: no symbol has it
    if (!index()) {
        // The list is in insertion order for every name: the first match wins.
        for (Symbol* s = head(); s; s = s->nextLinked())
            if (s->name() == key && (aKind == kAnyKind || s->id() == aKind))
                return s;
        return nullptr;
    }
    const int slot = index()->find(key);
    if (slot < 0)
        return nullptr;
    const std::uintptr_t v = index()->at(slot);
    if (!ScopeNameIndex::isMany(v)) {
        Symbol* s = reinterpret_cast<Symbol*>(v);
        return aKind == kAnyKind || s->id() == aKind ? s : nullptr;
    }
    const SameNames* many = ScopeNameIndex::many(v);
    for (int i = many->fFirst; i < many->fCount; ++i)
        if (Symbol* s = many->fSyms[i]; s && (aKind == kAnyKind || s->id() == aKind))
            return s;
    return nullptr;
}

Symbol* Scope::treeFindByName(const char* aName, int aKind) const {
    for (const Scope* s = this; s; s = s->parent())
        if (Symbol* sym = s->findByName(aName, aKind))
            return sym;
    return nullptr;
}

} // namespace CG

namespace CG {
namespace {
template <class T> void deleteWorded(const CG_Obj* aObject) {
    T* object = const_cast<T*>(static_cast<const T*>(aObject));
    MemPool* const pool = object->pool();
    const bool bare = object->poolIsCtxs();
    object->~T();
    if (bare)
        mempool_recycle_sized(pool, object, sizeof(T));
    else
        mempool_recycle_sized(pool, reinterpret_cast<MemPool* const*>(object) - 1, sizeof(T) + sizeof(MemPool*));
}
} // namespace

bool poolDeleteWorded(const CG_Obj* aObject) {
    // The classes are final: the type says it all.
    const std::type_info& type = typeid(*aObject);
    if (type == typeid(Var))
        deleteWorded<Var>(aObject);
    else if (type == typeid(Scope))
        deleteWorded<Scope>(aObject);
    else if (type == typeid(CoreFcn))
        deleteWorded<CoreFcn>(aObject);
    else
        return false;
    return true;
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

Scope* CG::Scope::create(CG_Ctx* aCtx, Scope* aParent, const char* aName, MemPool* aPool, bool aInterned) {
    if (!aCtx || !aPool) {
        client_assertion_failed(kScopePath, __LINE__, "aCtx && aPool");
        return nullptr;
    }
    const bool bare = aPool == aCtx->pool0();
    Scope* s = new (CG::poolWordedNew(aPool, sizeof(Scope), bare)) Scope(aCtx, aParent, aName, aPool, aInterned);
    s->fPoolOfCtx = bare;
    return s;
}

Scope* cg_scope_create_in_ctx(CG_Ctx* aCtx, Scope* aParent, const char* aName, MemPool* aPool) {
    return Scope::create(aCtx, aParent, aName, aPool, false);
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

namespace CG {

// The links of a scope's head and name beyond their reach (rare: out of the heap's span).
Symbol* Scope::farHead() const {
    return distancelink::farTarget<Symbol>(ctx()->internals().farLinksMade().symbols, &fHeadLink);
}

void Scope::setHeadSlow(const Symbol* aSym) {
    distancelink::setSlow(ctx()->internals().farLinksMade().symbols, this, fHeadLink, aSym);
}

void Scope::setName(const char* aName) {
    if (fNameLink == kFarLink)
        ctx()->internals().farLinks->scopeNames.erase(this);
    const std::intptr_t d = reinterpret_cast<std::intptr_t>(aName) - reinterpret_cast<std::intptr_t>(this);
    if (!aName) {
        fNameLink = 0;
    } else if (d != 0 && d > kFarLink && d <= INT32_MAX) {
        fNameLink = static_cast<std::int32_t>(d);
    } else if (ctx()) {
        fNameLink = kFarLink;
        ctx()->internals().farLinksMade().scopeNames[this] = aName;
    } else {
        client_assertion_failed(kScopePath, __LINE__, "a scope's name beyond reach needs its context");
        fNameLink = 0;
    }
}

const char* Scope::farName() const {
    const CG_Ctx* c = ctx();
    if (!c || !c->internals().farLinks)
        return nullptr;
    const auto& names = c->internals().farLinks->scopeNames;
    const auto it = names.find(this);
    return it != names.end() ? it->second : nullptr;
}
} // namespace CG
