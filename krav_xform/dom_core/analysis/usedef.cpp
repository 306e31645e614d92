// Use-def chains: the four chain maps filled by the reaching-uses engine, their queries, the edits
// that keep them current, and their DOT dump.

#include "krav_xform/analysis/usedef.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <typeinfo>
#include <unordered_set>
#include <vector>

#include "krav_xform/analysis/globalusedef.hpp"
#include "krav_xform/dom_core/analysis/analysismanager.hpp"
#include "krav_xform/dom_core/analysis/reachinguses.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/poolallocator.hpp"
#include "voxr/base/ctevent.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/cfg/pst.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/tools/operandwalk.hpp"
#include "voxr/var/var.hpp"

namespace CG {

namespace {
constexpr const char* kFile = "dom_core/analysis/usedef";
// Blocks of list entries: for a small function within the pool's small blocks (1 KiB with its header,
// carved from its chunks), so that its chains stay small; for a large one, each as large as a chunk of
// the reaching-uses sets, so that the entries an update gives back serve the solve that follows as its
// sets' chunks, and those chunks, given back, serve the new entries (small blocks given back lay idle
// in the pool's free list beside the solve's).
constexpr int kSmallEntriesPerBlock = 1008 / sizeof(UseDef::NodeList) - 1;
constexpr int kEntriesPerBlock =
    static_cast<int>(reachinguses::IntervalArena::kChunkBytes / sizeof(UseDef::NodeList)) - 1;
static_assert((kEntriesPerBlock + 1) * sizeof(UseDef::NodeList) == reachinguses::IntervalArena::kChunkBytes);
constexpr int kShortList = 16;

// An edge between two nodes that are no variable expressions (the entry and the exit, calls) keeps its
// variable beside its entry; every other edge takes it from its variable expression.
struct WideEntry {
    UseDef::NodeList entry;
    Var* var;
};
bool keepsVar(const Node* aKey, const Node* aNode) {
    return !VarExpr::isa(aKey) && !VarExpr::isa(aNode);
}
Var* keptVar(const UseDef::NodeList* aEntry) {
    return reinterpret_cast<const WideEntry*>(aEntry)->var;
}
// The variable of aKey's edge aEntry; without the key, only an edge to a variable expression tells it.
Var* edgeVar(const Node* aKey, const UseDef::NodeList* aEntry) {
    if (const VarExpr* k = VarExpr::cast(aKey))
        return k->var();
    if (const VarExpr* n = VarExpr::cast(aEntry->node))
        return n->var();
    return aKey ? keptVar(aEntry) : nullptr;
}
} // namespace

Var* UseDef::NodeIterator::currentVar() const {
    return edgeVar(fKey, fCurrent);
}

UseDefParams::~UseDefParams() = default;

bool UseDefParams::accept(Var* aVar, Fcn* aFcn) {
    return aFcn && !aFcn->isNonLocalVar(aVar);
}

UseDefParams& UseDefParams::defaultParams() {
    static UseDefParams params(UseDefAndDefUseChains, WholeVarMode, 1024, false);
    return params;
}

DefChainsBase::DefChainsBase(MemPool* aPool, Fcn* aFcn, UseDefParams* aParams, Stmt* aEntry, Stmt* aExit)
    : fPool(aPool), fFcn(aFcn), fParams(aParams), fEntry(aEntry), fExit(aExit),
      fVarIndex(new (aPool) Map<Var*, unsigned, IdComparator<Var*>>(aPool, 5)) {}

DefChainsBase::~DefChainsBase() {
    poolDelete(fVarIndex);
}

// The serials of a range that a key may have (those of the recorded occurrences), one bit each, and
// each one's rank among them: a table by rank takes a word per possible key, where one by serial took a
// word per node of the graph. The rank is kept for every eight slots, so that a lookup counts the bits
// of one byte.
class KeySerials {
  public:
    explicit KeySerials(MemPool* aPool)
        : fBits(PoolAllocator<std::uint8_t>(aPool)), fRankBefore(PoolAllocator<unsigned>(aPool)) {}
    // Empties the set for aNumSlots slots.
    void reset(unsigned aNumSlots) {
        fBits.assign((static_cast<std::size_t>(aNumSlots) + 7) / 8, 0);
        fRankBefore.clear();
        // Taken with the bits, as the chains asked for them before the grouping took its room.
        fRankBefore.reserve(fBits.size());
        fCount = 0;
    }
    void add(unsigned aSlot) { fBits[aSlot / 8] |= static_cast<std::uint8_t>(1u << (aSlot % 8)); }
    // The bits as reset, for a filler that sets them as add does.
    std::uint8_t* bits() { return fBits.data(); }
    // Once every slot is added: the ranks.
    void rank() {
        fRankBefore.resize(fBits.size());
        unsigned r = 0;
        for (std::size_t b = 0; b < fBits.size(); ++b) {
            fRankBefore[b] = r;
            r += View::kBitCount[fBits[b]];
        }
        fCount = r;
    }
    // The ranked set as the tables read it, good until the next reset.
    using View = UseDef::KeySlots;
    View view() const { return View{fBits.data(), fRankBefore.data(), fBits.size(), fCount}; }

  private:
    PoolVector<std::uint8_t> fBits;
    PoolVector<unsigned> fRankBefore;
    unsigned fCount = 0;
};

// A chain map over the nodes of one graph: an entry per key, found through an index over the serials
// the analysed occurrences have, so that the edges of neighbouring statements land in neighbouring
// entries instead of anywhere in a hash table. A node with another serial (made later, or of another
// graph) goes to a hash map beside it.
class ChainTable {
  public:
    using Head = UseDef::NodeList*;

    // aNumEntries: how many keys the range may take (a node of the range beyond them goes to the
    // hash map). aKeys: the slots a key may take, whose set outlives the table.
    // aFirstSerial and aNumSlots count serials with [aGapBegin, aGapBegin + aGapLength) taken out, a span
    // no key has: a node there goes to the hash map.
    // The index and the entries are taken at the first key placed: the engine solves before it reports,
    // and its scratch is given back by then for them to take.
    ChainTable(MemPool* aPool, const KeySerials::View& aKeys, unsigned aFirstSerial, std::size_t aNumEntries,
               int aOverflowLog2, unsigned aGapBegin = 0, unsigned aGapLength = 0)
        : fPool(aPool), fAt{UseDef::KeyRanks{aKeys, aFirstSerial, aGapBegin, aGapLength}},
          fOverflowLog2(aOverflowLog2),
          fCapacity(static_cast<unsigned>(std::min<std::size_t>(aNumEntries, aKeys.count))) {}
    ~ChainTable() {
        if (fAt.index)
            mempool_recycle(fAt.index);
        if (fLong && !fOneBlock)
            mempool_recycle(fLong);
        if (fAt.entries && !fOneBlock)
            mempool_recycle(fAt.entries);
        if (fOverflow)
            poolDelete(fOverflow);
    }
    ChainTable(const ChainTable&) = delete;
    ChainTable& operator=(const ChainTable&) = delete;

    // What UseDef::defs reads of the table, as long as it lives.
    const UseDef::ChainIndex& index() const { return fAt; }
    // The place of aKey's list head, or null when aKey has none.
    Head* find(Node* aKey) const {
        if (Slot* slot = fAt.slotOf(aKey->serial()); slot && slot->key == aKey)
            return &slot->head;
        if (fOverflow)
            if (MapEntry<Node*, Head>* e = fOverflow->getEntry(aKey))
                return &e->fValue;
        return nullptr;
    }
    Head get(Node* aKey) const {
        Head* h = find(aKey);
        return h ? *h : nullptr;
    }
    // find and remove by the serial aKey had: the node may be freed (the hash map goes by address).
    Head* findAt(Node* aKey, unsigned aSerial) const {
        if (Slot* slot = fAt.slotOf(aSerial); slot && slot->key == aKey)
            return &slot->head;
        if (fOverflow)
            if (MapEntry<Node*, Head>* e = fOverflow->getEntry(aKey))
                return &e->fValue;
        return nullptr;
    }
    void removeAt(Node* aKey, unsigned aSerial) {
        if (Slot* slot = fAt.slotOf(aSerial); slot && slot->key == aKey)
            *slot = Slot{};
        else if (fOverflow)
            fOverflow->remove(aKey);
    }

    // The place of aKey's list head, made empty when aKey had none; aSerial is aKey's.
    Head* place(Node* aKey, unsigned aSerial) {
        if (!fAt.index && fAt.at.keys.count)
            allocate();
        if (const int r = fAt.at.rankOf(aSerial); r >= 0) {
            unsigned& at = fAt.index[r];
            if (at) {
                Slot& slot = fAt.entries[at - 1];
                if (slot.key == aKey)
                    return &slot.head;
                if (!slot.key) {
                    slot.key = aKey;
                    return &slot.head;
                }
            } else if (fUsed < fCapacity) {
                at = ++fUsed;
                fAt.entries[fUsed - 1] = Slot{aKey, nullptr};
                return &fAt.entries[fUsed - 1].head;
            }
        }
        if (!fOverflow) {
            fOverflow = new (fPool) IdMap<Node*, Head>(fPool, fOverflowLog2);
            fAt.aside = true;
        }
        if (MapEntry<Node*, Head>* e = fOverflow->getEntry(aKey))
            return &e->fValue;
        fOverflow->put(aKey, nullptr);
        return &fOverflow->getEntry(aKey)->fValue;
    }
    void remove(Node* aKey) {
        if (Slot* slot = fAt.slotOf(aKey->serial()); slot && slot->key == aKey) {
            *slot = Slot{};
            return;
        }
        if (fOverflow)
            fOverflow->remove(aKey);
    }
    // The entries in the order they were placed: their keys (null for a removed one) and lists.
    unsigned numEntries() const { return fUsed; }
    Node* entryKey(unsigned aEntry) const { return fAt.entries[aEntry].key; }
    Head entryHead(unsigned aEntry) const { return fAt.entries[aEntry].head; }
    // The entry of the range's slot for aSerial, or -1; a key that may be gone is never read.
    int entryAt(unsigned aSerial) const {
        const Slot* slot = fAt.slotOf(aSerial);
        return slot ? static_cast<int>(slot - fAt.entries) : -1;
    }
    bool usesOverflow() const { return fOverflow && !fOverflow->isEmpty(); }
    unsigned firstSerial() const { return fAt.at.first; }
    unsigned gapBegin() const { return fAt.at.gapBegin; }
    unsigned gapLength() const { return fAt.at.gapLength; }
    // The range's keys with their lists, in slot order: aVisit(rank of the slot, key, head).
    template <class F> void forEachRankedKey(F aVisit) const {
        if (fAt.index)
            fAt.at.keys.forEach([&](unsigned, unsigned aRank) {
                if (fAt.index[aRank])
                    if (const Slot& slot = fAt.entries[fAt.index[aRank] - 1]; slot.key)
                        aVisit(aRank, slot.key, slot.head);
            });
    }
    // The range's slots that hold an entry, in slot order: aVisit(serial of the slot, entry).
    template <class F> void forEachSlotEntry(F aVisit) const {
        if (fAt.index)
            fAt.at.keys.forEach([&](unsigned aSlot, unsigned aRank) {
                if (fAt.index[aRank]) {
                    const unsigned c = aSlot + fAt.at.first; // compactSerial taken back
                    aVisit(c < fAt.at.gapBegin ? c : c + fAt.at.gapLength, fAt.index[aRank] - 1);
                }
            });
    }
    // A list of the range noted as long: its copies are left for the pass after the build. A list of
    // the hash map is never noted.
    bool isLong(const Head* aHead) const {
        const int i = entryOf(aHead);
        return i >= 0 && (fLong[i / 64] >> (i % 64) & 1);
    }
    void markLong(const Head* aHead) {
        if (const int i = entryOf(aHead); i >= 0)
            fLong[i / 64] |= std::uint64_t(1) << (i % 64);
    }
    // The entry whose list head aHead is, or -1 for a head of the hash map.
    int entryOf(const Head* aHead) const {
        const Slot* slot = reinterpret_cast<const Slot*>(reinterpret_cast<const char*>(aHead) - offsetof(Slot, head));
        return fAt.entries && slot >= fAt.entries && slot < fAt.entries + fUsed ? static_cast<int>(slot - fAt.entries)
                                                                                  : -1;
    }
    // aKeep(key, head place) for every key's list, which it may shorten; a key left with an empty list
    // leaves the table.
    template <class F> void filterEveryList(F aKeep) {
        for (unsigned i = 0; i < fUsed; ++i)
            if (fAt.entries[i].key) {
                aKeep(fAt.entries[i].key, &fAt.entries[i].head);
                if (!fAt.entries[i].head)
                    fAt.entries[i] = Slot{};
            }
        if (!fOverflow)
            return;
        std::vector<Node*> emptied;
        for (MapEntry<Node*, Head>& e : fOverflow->entries()) {
            aKeep(e.fKey, &e.fValue);
            if (!e.fValue)
                emptied.push_back(e.fKey);
        }
        for (Node* key : emptied)
            fOverflow->remove(key);
    }
    // The keys of the hash map with their lists: aVisit(key, head).
    template <class F> void forEachOverflowEntry(F aVisit) const {
        if (fOverflow)
            for (Node* key : fOverflow->keys())
                aVisit(key, fOverflow->getEntry(key)->fValue);
    }
    template <class F> void forEachKey(F aVisit) const {
        if (fAt.index)
            fAt.at.keys.forEach([&](unsigned, unsigned aRank) {
                if (fAt.index[aRank] && fAt.entries[fAt.index[aRank] - 1].key)
                    aVisit(fAt.entries[fAt.index[aRank] - 1].key);
            });
        if (fOverflow)
            for (Node* key : fOverflow->keys())
                aVisit(key);
    }

  private:
    using Slot = UseDef::ChainIndex::Slot;
    void allocate() {
        const unsigned keys = fAt.at.keys.count;
        // A small function's three arrays in one small block, the pool's quickest; a larger table's each
        // in a block of its own, as the engine's scratch given back before it can serve them.
        const std::size_t words = (fCapacity + 63) / 64;
        const std::size_t indexBytes = (sizeof(unsigned) * keys + alignof(Slot) - 1) & ~(alignof(Slot) - 1);
        const std::size_t entriesBytes = sizeof(Slot) * fCapacity;
        if (fCapacity && indexBytes + entriesBytes + sizeof(std::uint64_t) * words <= kOneBlockBytes) {
            char* block = static_cast<char*>(
                mempool_alloc_fast(fPool, indexBytes + entriesBytes + sizeof(std::uint64_t) * words));
            fAt.index = reinterpret_cast<unsigned*>(block);
            fAt.entries = reinterpret_cast<Slot*>(block + indexBytes);
            fLong = reinterpret_cast<std::uint64_t*>(block + indexBytes + entriesBytes);
            fOneBlock = true;
            std::memset(fAt.index, 0, sizeof(unsigned) * keys);
            std::memset(fLong, 0, sizeof(std::uint64_t) * words);
            return;
        }
        fAt.index = static_cast<unsigned*>(mempool_alloc_fast(fPool, sizeof(unsigned) * keys));
        std::memset(fAt.index, 0, sizeof(unsigned) * keys);
        if (fCapacity) {
            fAt.entries = static_cast<Slot*>(mempool_alloc_fast(fPool, sizeof(Slot) * fCapacity));
            const std::size_t words = (fCapacity + 63) / 64;
            fLong = static_cast<std::uint64_t*>(mempool_alloc_fast(fPool, sizeof(std::uint64_t) * words));
            std::memset(fLong, 0, sizeof(std::uint64_t) * words);
        }
    }

    static constexpr std::size_t kOneBlockBytes = 1024;
    MemPool* fPool;
    // A key slot's entry by its rank: not every occurrence is a key, so the entries take only the keys'
    // room.
    UseDef::ChainIndex fAt;
    int fOverflowLog2;
    std::uint64_t* fLong = nullptr; // a bit per entry: its list is long
    unsigned fCapacity = 0;
    unsigned fUsed = 0;
    bool fOneBlock = false; // the index, the entries and the long bits in the index's block
    IdMap<Node*, Head>* fOverflow = nullptr;
};

// The chains themselves.
class UseDefInternal : public DefChainsBase {
  public:
    using ChainMap = ChainTable;
    enum { kDefs = 0, kUses = 1, kDefDefs = 2, kDefDefInvs = 3 };

    UseDefInternal(MemPool* aPool, Fcn* aFcn, Ref<UseDefParams> aParams, Stmt* aEntry, Stmt* aExit)
        : DefChainsBase(aPool, aFcn, aParams.get(), aEntry, aExit), fParamsRef(aParams) {}
    ~UseDefInternal() override {
        dropKept();
        destroyMaps();
        freeBlocks();
        if (fPk)
            poolDelete(fPk);
        if (fGlobalVars)
            poolDelete(fGlobalVars);
    }

    // An edge added by hand: whether it keeps its variable is read from its nodes.
    void addUseDefEdge(Node* aUse, Node* aDef, Var* aVar) override {
        fMapsAsReported = false;
        addUseDef(aUse, aUse->serial(), aDef, aDef->serial(), aVar, keepsVar(aUse, aDef));
    }
    void addDefDefEdge(Node* aLater, Node* aEarlier, Var* aVar) override {
        fMapsAsReported = false;
        addDefDef(aLater, aLater->serial(), aEarlier, aEarlier->serial(), aVar, keepsVar(aLater, aEarlier));
    }
    // From the engine, whose nodes are not read: outside an analysis over globals, the only occurrences
    // that are no variable expressions are the entry's and the exit's.
    void addUseDefEdge(Node* aUse, unsigned aUseSerial, Node* aDef, unsigned aDefSerial, Var* aVar) override {
        addUseDef(aUse, aUseSerial, aDef, aDefSerial, aVar, engineKeepsVar(aUse, aDef));
    }
    void addDefDefEdge(Node* aLater, unsigned aLaterSerial, Node* aEarlier, unsigned aEarlierSerial,
                       Var* aVar) override {
        addDefDef(aLater, aLaterSerial, aEarlier, aEarlierSerial, aVar, engineKeepsVar(aLater, aEarlier));
    }
    void addUseDef(Node* aUse, unsigned aUseSerial, Node* aDef, unsigned aDefSerial, Var* aVar, bool aWide) {
        if (fPackBuilding) {
            if (fMaps[kDefs] || fMaps[kUses])
                packEdge(kPackUseDefs, aUseSerial, aDefSerial, aVar, aWide);
            return;
        }
        if (fMaps[kDefs]) {
            push(kDefs, aUse, aUseSerial, aDef, aDefSerial, aVar, aWide);
        }
        if (fMaps[kUses])
            push(kUses, aDef, aDefSerial, aUse, aUseSerial, aVar, aWide);
    }
    void addDefDef(Node* aLater, unsigned aLaterSerial, Node* aEarlier, unsigned aEarlierSerial, Var* aVar,
                   bool aWide) {
        if (fPackBuilding) {
            if (fMaps[kDefDefs] || fMaps[kDefDefInvs])
                packEdge(kPackDefDefs, aLaterSerial, aEarlierSerial, aVar, aWide);
            return;
        }
        if (fMaps[kDefDefs])
            push(kDefDefs, aLater, aLaterSerial, aEarlier, aEarlierSerial, aVar, aWide);
        if (fMaps[kDefDefInvs])
            push(kDefDefInvs, aEarlier, aEarlierSerial, aLater, aLaterSerial, aVar, aWide);
    }
    bool engineKeepsVar(const Node* aOne, const Node* aOther) const {
        if (fGlobalEdges)
            return keepsVar(aOne, aOther);
        return (aOne == fEnds[0] || aOne == fEnds[1]) && (aOther == fEnds[0] || aOther == fEnds[1]);
    }
    // The entry and exit statements, and whether calls may be occurrences too, for engineKeepsVar.
    void noteEnds() {
        Cfg* cfg = fFcn ? fFcn->cfg() : nullptr;
        fEnds[0] = cfg ? cfg->start() : nullptr;
        fEnds[1] = cfg ? cfg->end() : nullptr;
        fGlobalEdges = fParams->isGlobalAnalysisOn() || !cfg;
    }

    void collectGlobals() {
        if (!fFcn || !fFcn->cfg())
            return;
        const bool global = fParams->isGlobalAnalysisOn();
        // The plain parameters accept none of the variables looked for here.
        if (!global && typeid(*fParams) == typeid(UseDefParams))
            return;
        auto add = [&](Var* aVar) {
            if (!fGlobalVars)
                fGlobalVars = new (fPool) IdSet<Var*>(fPool, 5);
            fGlobalVars->put(aVar);
        };
        GlobalUseDef* summary = global ? fParams->getGlobalUseDef() : nullptr;
        if (summary)
            addScopeGlobals(summary->getScope(), add);
        RootStmtMemo roots(fPool);
        for (Node* n = fFcn->cfg()->firstNode(); n; n = n->next()) {
            if (n->markedForDeletion())
                continue;
            if (VarExpr* ve = VarExpr::cast(n)) {
                Var* v = ve->var();
                // The function's own variables are no globals, whatever a parameter class accepts;
                // testing that first spares most nodes the root lookup.
                if (fFcn->isNonLocalVar(v) && roots.rootStmt(n) && fParams->accept(v, fFcn))
                    add(v);
            } else if (summary && AbstractCallExpr::isa(n) && roots.rootStmt(n)) {
                // What a callee touches is a global of the caller too, wherever it is declared.
                Fcn* callee = ExprTools::calledFcn(static_cast<AbstractCallExpr*>(n));
                for (auto it = summary->getDefinedGlobals(callee); it.hasCurrent(); it.advance())
                    if (fParams->accept(it.current(), fFcn))
                        add(it.current());
                for (auto it = summary->getUsedGlobals(callee); it.hasCurrent(); it.advance())
                    if (fParams->accept(it.current(), fFcn))
                        add(it.current());
            }
        }
        // An analysis over globals keeps the set even when it is empty.
        if (global && !fGlobalVars)
            fGlobalVars = new (fPool) IdSet<Var*>(fPool, 5);
    }

    // The variables declared in aScope and its nested scopes, but for those of functions.
    template <class F> static void addScopeGlobals(Scope* aScope, F aAdd) {
        std::vector<Scope*> pending;
        if (aScope)
            pending.push_back(aScope);
        while (!pending.empty()) {
            Scope* s = pending.back();
            pending.pop_back();
            if (s->fcn() || s->isLocalScope())
                continue;
            for (Symbol* sym = s->head(); sym; sym = sym->next())
                if (Var* v = Var::cast(sym))
                    aAdd(v);
            for (Scope* c = s->firstChild(); c; c = c->nextSibling())
                pending.push_back(c);
        }
    }

    // aGiven: the whole function's order and serial span a caller has at hand (a segment's analysis
    // walks its own).
    void doit(const reachinguses::GivenOrder& aGiven = reachinguses::GivenOrder()) {
        cg_log_ct_fcn_event(CT_EVENT_USE_DEF, fFcn, nullptr);
        fChangesKnown = false;
        fDefDefSets.reset();
        dropPacked();
        destroyMaps();
        freeBlocks();
        dropKept();
        noteEnds();
        fDedupe = true;
        startRuns();
        fMapsAsReported = false;
        fBuiltWithEdgeDefs = !fEdgeDefs.empty();
        if (fBuiltWithEdgeDefs && (fKeep || fEntry)) {
            client_assertion_failed(kFile, 8, "definitions on edges in chains built once over a whole function");
            fEdgeDefs.clear();
        }
        if (fKeep && !fEntry && !fParams->isGlobalAnalysisOn()) {
            // The engine stays for update.
            fKept =
                new (fPool) reachinguses::ReachingUses(fPool, fFcn, fParams, fVarIndex, fGlobalVars, aGiven);
            fKept->keepOrder(); // the caller's array may go before the next update
            fKept->keepEdgesForChanges();
            run(*fKept);
            fMapsAsReported = true;
        } else if (fEntry) {
            reachinguses::ReachingUses engine(fPool, fEntry, fExit, fParams, fVarIndex);
            run(engine);
        } else if (fParams->isGlobalAnalysisOn()) {
            reachinguses::GlobalReachingUses engine(fPool, fFcn, fParams, fVarIndex, fGlobalVars, aGiven);
            engine.setEdgeDefs(fEdgeDefs.data(), fEdgeDefs.size());
            run(engine);
        } else {
            reachinguses::ReachingUses engine(fPool, fFcn, fParams, fVarIndex, fGlobalVars, aGiven);
            engine.setEdgeDefs(fEdgeDefs.data(), fEdgeDefs.size());
            run(engine);
        }
        PoolVector<EdgeDef>(fEdgeDefs.get_allocator()).swap(fEdgeDefs);
        fDedupe = false;
        removeDuplicates();
        finishRuns();
        if (fPacked)
            giveBackAfterPacking(); // the engine is gone
    }

    void keepForUpdate() { fKeep = true; }
    void addEdgeDefs(const EdgeDef* aDefs, std::size_t aCount) { fEdgeDefs.insert(fEdgeDefs.end(), aDefs, aDefs + aCount); }
    void keepNoMore() {
        fKeep = false;
        dropKept();
    }
    void keepUseSerials() { fWantRuns = true; }
    // Called before the edits' compaction: what each use had is read now, while every definition the
    // chains name is still there (the compaction frees those the edits took away).
    void noteRemovals(unsigned aReached, Node* const* aRoots = nullptr, std::size_t aCount = 0,
                      bool aRootsKnown = false) {
        fNoted = fKept && (aRootsKnown ? fKept->noteRemovals(aReached, aRoots, aCount) : fKept->noteRemovals(aReached));
        releaseHad();
        if (fNoted)
            fHadKnown = keepDefsBefore(fHad);
    }
    // The chains again over what the noted edits left, from the kept engine; a new analysis when
    // nothing was noted or the edits changed more.
    void update() {
        if (!fNoted || !fKept->sameVariables()) {
            releaseHad();
            doit();
            return;
        }
        fNoted = false;
        cg_log_ct_fcn_event(CT_EVENT_USE_DEF, fFcn, nullptr);
        noteEnds();
        // The defs chains before (what each use had, kept by noteRemovals) in a list of their own; the
        // table itself goes with the lists before the new one is made (it takes the same room again).
        PoolVector<HadDefs> had{PoolAllocator<HadDefs>(fPool)};
        had.swap(fHad);
        const bool hadKnown = fHadKnown;
        // The lists stay where the engine can say which edges went and came: most of a large
        // function's are those of the last report, and reporting them all again cost a third of an
        // update. Else they go before the solve, whose room they then take.
        const bool keepLists = sKeepAcrossUpdates && fMapsAsReported && keepsChangesOnly();
        fKept->setReportChangesOnly(keepLists);
        fListsPending = keepLists;
        if (!keepLists)
            listsForFullReport();
        fTookChanges = false;
        fKept->resolve(this);
        if (fKept->reportedChangesOnly())
            takeChanges();
        fKept->doneWithChanges();
        fListsPending = false;
        fMapsAsReported = true;
        fDedupe = false;
        removeDuplicates();
        finishRuns();
        if (fTookChanges && fTakenInOrder && hadKnown) {
            // The changes taken in say which uses changed: the rest kept their lists.
            std::sort(fTakenChanged.begin(), fTakenChanged.end());
            fChanged.clear();
            for (const auto& [entry, use] : fTakenChanged)
                fChanged.push_back(use);
            fChangesKnown = true;
        } else {
            noteChangedUses(hadKnown, had);
        }
        PoolVector<std::pair<int, Node*>>(fTakenChanged.get_allocator()).swap(fTakenChanged);
    }
    // The engine reports in full after all: the lists it reported last go.
    void beforeFullReport() override {
        fDefDefSets.reset();
        if (fListsPending)
            listsForFullReport();
    }
    void takeDefDefSets(DefDefSets&& aSets) override {
        fDefDefSets = std::make_unique<DefDefSets>(std::move(aSets));
    }
    const DefDefSets* defDefSets() const { return fDefDefSets.get(); }
    void dropDefDefSets() { fDefDefSets.reset(); }
    static bool sKeepAcrossUpdates;

    // After update: false when it ran a new analysis, else the uses whose definitions differ from
    // those before it in number (none, one, more) or in the one definition.
    bool changedUses(std::vector<Node*>& aOut) const {
        if (!fChangesKnown)
            return false;
        aOut = fChanged;
        return true;
    }
    // The keys of the hash map too: those of a graph whose serials lie far apart are all there.
    template <class F> void forEachUseWithOneDef(F aVisit) const {
        ChainMap* m = fMaps[kDefs];
        if (!m)
            return;
        for (unsigned i = 0; i < m->numEntries(); ++i)
            if (Node* key = m->entryKey(i))
                if (Node* d = oneDefOf(m->entryHead(i)); d && d != kMany())
                    aVisit(key, d);
        m->forEachOverflowEntry([&](Node* aKey, UseDef::NodeList* aHead) {
            if (Node* d = oneDefOf(aHead); d && d != kMany())
                aVisit(aKey, d);
        });
    }

    // The maps are made once the occurrences are known, large enough for a key per occurrence that
    // can be one (a use for the defs chains, a definition for the others) without regrowing.
    // The slots of the keys are set by the grouping, which reads every occurrence anyway: on a large
    // function a pass of its own over them cost as much again.
    void run(reachinguses::ReachingUses& aEngine) {
        const bool collected = aEngine.collect();
        fLeftOut = aEngine.numLeftOut();
        fLeftOutCounted = aEngine.leftOutCounted();
        if (!collected) {
            makeMaps(aEngine);
            return;
        }
        const unsigned slots = slotsFor(aEngine);
        fKeySerials.reset(slots);
        const bool keysAdded = aEngine.group(slots ? fKeySerials.bits() : nullptr);
        makeMaps(aEngine, false, keysAdded);
        // Edges that cannot repeat need no search for an older copy.
        fDedupe = aEngine.mayRepeatEdges();
        if (fPackBuilds && slots && &aEngine != fKept) {
            fPackedAt = PackedKeys{fKeySerials.view(), aEngine.serialFrom(), aEngine.gapBegin(), aEngine.gapLength()};
            pk();
            fPackBuilding = true;
            aEngine.solveSets(this);
            fPackBuilding = false;
            packReported(aEngine);
            return;
        }
        aEngine.solveSets(this);
    }

    // ---- The packed form made by the build (packBuilds): each reported edge is kept as the ranks of
    // its ends, once for both maps of a pair; after the solve each map's runs are the edges sorted by
    // key, in the order a list would have them: newest first, each (node, variable kept) once, where its
    // last report put it (the lists drop the older copy of what is reported again).
    struct PackEdge {
        std::uint32_t one, other; // ranks: the use or later definition, the definition or earlier one
    };
    // An edge that keeps its variable (few do): its place among its kind's edges, and the variable.
    struct PackWide {
        std::size_t at;
        Var* var;
    };
    enum { kPackUseDefs = 0, kPackDefDefs = 1 };
    class SerialPairsSeen;
    void packEdge(int aKind, unsigned aOneSerial, unsigned aOtherSerial, Var* aVar, bool aWide) {
        const int one = fPackedAt.rankOf(aOneSerial), other = fPackedAt.rankOf(aOtherSerial);
        if (one < 0 || other < 0) {
            fPackLost = true; // no occurrence's: never from the engine
            return;
        }
        if (aWide)
            fPk->wide[aKind].push_back(PackWide{fPackEdges[aKind].size(), aVar});
        fPackEdges[aKind].push_back(PackEdge{static_cast<std::uint32_t>(one), static_cast<std::uint32_t>(other)});
    }
    void packReported(const reachinguses::ReachingUses& aEngine) {
        if (fPackLost)
            client_assertion_failed(kFile, 7, "every reported node is an occurrence");
        fPackLost = false;
        const std::size_t n = fPackedAt.keys.count;
        PoolVector<Node*> nodes(n, nullptr, PoolAllocator<Node*>(fPool));
        aEngine.forEachOccurrence([&](Node* aNode, unsigned aSerial) {
            if (const int r = fPackedAt.rankOf(aSerial); r >= 0)
                nodes[static_cast<std::size_t>(r)] = aNode;
        });
        // By map, where the edges that keep their variable were put: (place, 1 + their place in wide).
        // They are few (the entry's and the exit's), and only the removal of repeats reads them.
        using WideAt = std::pair<std::uint32_t, std::uint32_t>;
        PoolVector<WideAt> wideAt[2] = {PoolVector<WideAt>(PoolAllocator<WideAt>(fPool)),
                                        PoolVector<WideAt>(PoolAllocator<WideAt>(fPool))};
        SerialPairsSeen seen(fPool);
        for (int kind : {kPackUseDefs, kPackDefDefs}) {
            const reachinguses::PoolChunks<PackEdge>& edges = fPackEdges[kind];
            const PoolVector<PackWide>& wide = fPk->wide[kind];
            // The pair's maps: keyed by the first end, and by the second.
            const int maps[2] = {kind == kPackUseDefs ? kDefs : kDefDefs, kind == kPackUseDefs ? kUses : kDefDefInvs};
            const bool want[2] = {fMaps[maps[0]] != nullptr, fMaps[maps[1]] != nullptr};
            if (!edges.size() || (!want[0] && !want[1]))
                continue; // no key has a run: the maps answer none
            // A counting sort of the edges by key for both maps at once: counts at [key + 2], filled
            // through [key + 1], which then holds where the next key's run begins.
            for (int m = 0; m < 2; ++m)
                if (want[m]) {
                    fPk->start[maps[m]].assign(n + 2, 0);
                    fPk->ranks[maps[m]].resize(edges.size());
                    wideAt[m].clear();
                }
            std::uint32_t* const start0 = want[0] ? fPk->start[maps[0]].data() : nullptr;
            std::uint32_t* const start1 = want[1] ? fPk->start[maps[1]].data() : nullptr;
            edges.forEach([&](const PackEdge& aE) {
                if (start0)
                    ++start0[aE.one + 2];
                if (start1)
                    ++start1[aE.other + 2];
            });
            for (std::size_t r = 2; r <= n; ++r) {
                if (start0)
                    start0[r] += start0[r - 1];
                if (start1)
                    start1[r] += start1[r - 1];
            }
            std::uint32_t* const ranks0 = want[0] ? fPk->ranks[maps[0]].data() : nullptr;
            std::uint32_t* const ranks1 = want[1] ? fPk->ranks[maps[1]].data() : nullptr;
            std::size_t at = 0, nextWide = 0;
            edges.forEach([&](const PackEdge& aE) {
                std::uint32_t w = 0; // 1 + the edge's place in wide, for one that keeps its variable
                if (nextWide < wide.size() && wide[nextWide].at == at)
                    w = static_cast<std::uint32_t>(++nextWide);
                ++at;
                if (ranks0) {
                    const std::uint32_t i = start0[aE.one + 1]++;
                    ranks0[i] = aE.other;
                    if (w)
                        wideAt[0].emplace_back(i, w);
                }
                if (ranks1) {
                    const std::uint32_t i = start1[aE.other + 1]++;
                    ranks1[i] = aE.one;
                    if (w)
                        wideAt[1].emplace_back(i, w);
                }
            });
            for (int m = 0; m < 2; ++m)
                if (want[m]) {
                    fPk->start[maps[m]].resize(n + 1);
                    orderRuns(fPk->start[maps[m]], fPk->ranks[maps[m]], wideAt[m], wide, seen);
                }
        }
        for (reachinguses::PoolChunks<PackEdge>& edges : fPackEdges)
            edges.release();
        for (PoolVector<PackWide>& wide : fPk->wide)
            PoolVector<PackWide>(PoolAllocator<PackWide>(fPool)).swap(wide);
        destroyMaps();
        fPk->nodes.swap(nodes);
        fPacked = true;
    }
    // A map's runs in report order into the lists' order: newest first, then (where edges may repeat)
    // each (node, variable kept) once, where it came first. aWideAt: where the entries that keep their
    // variable lie, with 1 + their place in aWide.
    void orderRuns(PoolVector<std::uint32_t>& aStart, PoolVector<std::uint32_t>& aRanks,
                   PoolVector<std::pair<std::uint32_t, std::uint32_t>>& aWideAt, const PoolVector<PackWide>& aWide,
                   SerialPairsSeen& aSeen) {
        const std::size_t n = aStart.size() - 1;
        std::uint32_t* const start = aStart.data();
        std::uint32_t* const ranks = aRanks.data();
        if (!fDedupe) {
            for (std::size_t r = 0; r < n; ++r)
                if (const std::uint32_t b = start[r], e = start[r + 1]; e - b > 1)
                    std::reverse(ranks + b, ranks + e);
            return;
        }
        std::sort(aWideAt.begin(), aWideAt.end());
        std::size_t nextWide = 0;
        // A run's variables kept, by place from its start (empty for a run without any): read at the
        // place an entry is read from, written at the place it goes to, which is never after it.
        PoolVector<const Var*> vars{PoolAllocator<const Var*>(fPool)};
        std::uint32_t w = 0;
        for (std::size_t r = 0; r < n; ++r) {
            const std::uint32_t b = start[r], e = start[r + 1];
            start[r] = w;
            std::reverse(ranks + b, ranks + e);
            vars.clear();
            if (nextWide < aWideAt.size() && aWideAt[nextWide].first < e) {
                vars.assign(e - b, nullptr);
                for (; nextWide < aWideAt.size() && aWideAt[nextWide].first < e; ++nextWide)
                    vars[e - 1 - aWideAt[nextWide].first] = aWide[aWideAt[nextWide].second - 1].var;
            }
            const std::uint32_t from = w;
            const bool shortRun = e - b <= kShortList;
            if (!shortRun)
                aSeen.startList(e - b);
            for (std::uint32_t i = b; i < e; ++i) {
                const std::uint32_t t = ranks[i];
                const Var* v = vars.empty() ? nullptr : vars[i - b];
                bool again = false;
                if (shortRun) {
                    for (std::uint32_t j = from; j < w && !again; ++j)
                        again = ranks[j] == t && (vars.empty() ? nullptr : vars[j - from]) == v;
                } else {
                    again = !aSeen.insert(t, v);
                }
                if (again)
                    continue;
                if (!vars.empty())
                    vars[w - from] = v;
                ranks[w++] = t;
            }
        }
        start[n] = w;
        aRanks.resize(w);
    }
    // The (rank, variable kept) pairs of one run: open addressing over at least twice its length in
    // slots, each stamped with the round that filled it.
    class SerialPairsSeen {
      public:
        explicit SerialPairsSeen(MemPool* aPool) : fSlots(PoolAllocator<Slot>(aPool)) {}
        void startList(std::size_t aLength) {
            std::size_t size = 64;
            while (size < 2 * aLength)
                size *= 2;
            if (fSlots.size() < size)
                fSlots.assign(size, Slot{});
            fMask = size - 1;
            if (++fRound == 0) {
                for (Slot& slot : fSlots)
                    slot.round = 0;
                fRound = 1;
            }
        }
        // False when the pair was entered in this round already.
        bool insert(std::uint32_t aRank, const Var* aVar) {
            const std::uint64_t h = (aRank ^ reinterpret_cast<std::uintptr_t>(aVar) * 0x9E3779B97F4A7C15ull) *
                                    0xFF51AFD7ED558CCDull;
            for (std::size_t i = (h >> 32) & fMask;; i = (i + 1) & fMask) {
                Slot& slot = fSlots[i];
                if (slot.round != fRound) {
                    slot = Slot{aVar, aRank, fRound};
                    return true;
                }
                if (slot.rank == aRank && slot.var == aVar)
                    return false;
            }
        }

      private:
        struct Slot {
            const Var* var = nullptr;
            std::uint32_t rank = 0;
            std::uint32_t round = 0;
        };
        PoolVector<Slot> fSlots;
        std::size_t fMask = 0;
        std::uint32_t fRound = 0;
    };
    // Every key the engine reports is an occurrence's node, so slots over their serials take them all;
    // a graph whose serials spread far wider than its occurrences (many nodes made and gone) keeps its
    // keys in the hash map.
    static bool denseSerials(const reachinguses::ReachingUses& aEngine) {
        return aEngine.numSerials() <= 16 * (aEngine.numUses() + aEngine.numDefs()) + 1024;
    }
    static unsigned slotsFor(const reachinguses::ReachingUses& aEngine) {
        return denseSerials(aEngine) ? aEngine.numSerials() : 0;
    }
    // aSameOccurrences: the engine is the one the last maps were made for, whose occurrences edits only
    // mark gone: the slots a key may take are those of then. aKeysAdded: the slots were reset for
    // slotsFor and every occurrence's serial added. A hash map is sized for a key per occurrence that
    // can be one.
    void makeMaps(const reachinguses::ReachingUses& aEngine, bool aSameOccurrences = false,
                  bool aKeysAdded = false) {
        const std::size_t occurrences = aEngine.numUses() + aEngine.numDefs();
        fLargeBlocks = occurrences >= 4 * static_cast<std::size_t>(kEntriesPerBlock);
        std::fill(std::begin(fPushed), std::end(fPushed), 0);
        const bool dense = denseSerials(aEngine);
        const unsigned first = dense ? aEngine.serialFrom() : 0;
        const unsigned slots = dense ? aEngine.numSerials() : 0;
        const int base = fParams->getInitialMapSize() == UseDefParams::SmallMapSize ? 7 : 10;
        if (!aSameOccurrences && !aKeysAdded)
            fKeySerials.reset(slots);
        if (slots && !aSameOccurrences && aKeysAdded) {
            fKeySerials.rank();
        } else if (slots && !aSameOccurrences) {
            const unsigned gapBegin = aEngine.gapBegin(), gapLength = aEngine.gapLength();
            if (gapLength)
                aEngine.forEachOccurrenceSerial([&](unsigned aSerial) {
                    fKeySerials.add(reachinguses::ReachingUses::compactSerial(aSerial, gapBegin, gapLength) -
                                    first);
                });
            else
                aEngine.forEachOccurrenceSerial([&](unsigned aSerial) { fKeySerials.add(aSerial - first); });
            fKeySerials.rank();
        }
        const KeySerials::View keySlots = slots ? fKeySerials.view() : KeySerials::View();
        for (int k = 0; k < 4; ++k) {
            const std::size_t keys = k == kDefs ? aEngine.numUses() : aEngine.numDefs();
            int log2 = dense ? 5 : base;
            while (!dense && log2 < 30 && 3 * (std::size_t(1) << log2) <= 4 * keys)
                ++log2;
            if (k == kUses)
                fUsesShape = MapShape{keySlots, first, keys, log2, aEngine.gapBegin(), aEngine.gapLength()};
            if (!(chainsMode() & (1 << k)))
                continue;
            fMaps[k] = new (fPool)
                ChainMap(fPool, keySlots, first, keys, log2, aEngine.gapBegin(), aEngine.gapLength());
        }
        fDefsIndex = fMaps[kDefs] ? &fMaps[kDefs]->index() : nullptr;
        if (fRunsBuilding) {
            // About a reader per use, and room for as many again as runs grow.
            fRuns.reserve(aEngine.numDefs());
            fUseSerials.reserve(2 * aEngine.numUses() + 16);
        }
    }

    // The chain kinds held: the parameters' and those completed since.
    int chainsMode() const { return fParams->getChainsMode() | fCompleted; }
    // The uses lists from the defs lists, for chains built one way only.
    bool completeUses() {
        ChainMap* defs = fMaps[kDefs];
        if (!defs || fMaps[kUses] || fPacked)
            return false;
        const MapShape& u = fUsesShape;
        fMaps[kUses] = new (fPool) ChainMap(fPool, u.keys, u.first, u.numKeys, u.log2, u.gapBegin, u.gapLength);
        fCompleted |= UseDefParams::DefUseChains;
        fMapsAsReported = false;
        fRunsCurrent = false;
        // A defs list holds each (definition, variable kept) once, so the uses lists do too. Only an
        // edge between two nodes that are no variable expressions keeps its variable, both ways.
        auto invert = [&](Node* aUse, const UseDef::NodeList* aHead) {
            const unsigned useSerial = aUse->serial();
            for (const UseDef::NodeList* e = aHead; e; e = e->next) {
                const bool wide = keepsVar(aUse, e->node);
                push(kUses, e->node, e->node->serial(), aUse, useSerial, wide ? keptVar(e) : nullptr, wide);
            }
        };
        for (unsigned i = 0; i < defs->numEntries(); ++i)
            if (Node* key = defs->entryKey(i))
                invert(key, defs->entryHead(i));
        defs->forEachOverflowEntry(invert);
        return true;
    }
    UseDef::NodeList* head(int aMap, Node* aKey) const {
        return fMaps[aMap] ? fMaps[aMap]->get(aKey) : nullptr;
    }
    ChainMap* map(int aMap) const { return fMaps[aMap]; }
    const UseDef::ChainIndex* const* defsIndexPlace() const { return &fDefsIndex; }

    void replaceDef(VarExpr* aUse, Node* aOldDef, Node* aNewDef) {
        fMapsAsReported = false;
        if (fMaps[kDefs])
            for (UseDef::NodeList* e = fMaps[kDefs]->get(aUse); e; e = e->next)
                if (e->node == aOldDef) {
                    e->node = aNewDef;
                    break;
                }
        if (fMaps[kUses]) {
            push(kUses, aNewDef, aNewDef->serial(), aUse, aUse->serial(), aUse->var(), false);
            filter(kUses, aOldDef, [&](const UseDef::NodeList* aEntry) { return aEntry->node == aUse; });
        }
    }

    // Out go the keys and entries of the nodes the next compaction frees: those marked for deletion
    // and what they hold (the reads under a folded tree). Left in, they would name freed blocks that
    // later nodes take.
    void purgeDeletedNodes() {
        Cfg* cfg = fFcn ? fFcn->cfg() : nullptr;
        unsigned top = 0;
        // One walk of the list finds the top serial and the marked nodes, whose trees go with them.
        PoolVector<Node*> marked{PoolAllocator<Node*>(fPool)};
        if (cfg)
            for (Node* n = cfg->firstNode(); n; n = n->next()) {
                top = std::max(top, n->serial());
                if (n->markedForDeletion())
                    marked.push_back(n);
            }
        PoolVector<std::uint64_t> doomed((top >> 6) + 1, 0, PoolAllocator<std::uint64_t>(fPool));
        for (Node* n : marked)
            for (int i = 0; i < n->numInData(); ++i)
                walkOperandTreePruned(n->inData(i), [&](Node* aNode) {
                    if (aNode->markedForDeletion())
                        return OperandWalk::SkipOperands; // its own turn in the list
                    doomed[aNode->serial() >> 6] |= std::uint64_t(1) << (aNode->serial() & 63);
                    return OperandWalk::Descend;
                });
        // A node of another graph (an edge added by hand) goes only by its mark.
        auto gone = [&](const Node* aNode) {
            if (aNode->markedForDeletion())
                return true;
            const unsigned s = aNode->serial();
            return cfg && s <= top && (doomed[s >> 6] >> (s & 63) & 1) && aNode->cfg() == cfg;
        };
        for (int k = 0; k < 4; ++k) {
            if (!fMaps[k])
                continue;
            PoolVector<Node*> keys{PoolAllocator<Node*>(fPool)};
            fMaps[k]->forEachKey([&](Node* aKey) { keys.push_back(aKey); });
            for (Node* key : keys) {
                const bool keyGone = gone(key);
                filter(k, key, [&](const UseDef::NodeList* aEntry) { return keyGone || gone(aEntry->node); });
            }
        }
    }

    // The same entries out, found from the nodes that go instead of from every key: each edge is in
    // both maps of a pair, so a list that names a node that goes is the list of a node that one of its
    // lists names. Without both maps of a pair, the whole purge.
    void purgeDeletedNodesAround() {
        Cfg* cfg = fFcn ? fFcn->cfg() : nullptr;
        if (!cfg || !fMaps[kDefs] || !fMaps[kUses] || !fMaps[kDefDefs] != !fMaps[kDefDefInvs]) {
            purgeDeletedNodes();
            return;
        }
        unsigned top = 0;
        // The lists of the walk go with it: in the chains' pool their blocks stayed held beside the
        // chains for as long as those are kept (through the dead code elimination and the next pass).
        // A small function's lists are small, and a pool each costs time.
        std::optional<ManagedCGPool> scratch;
        if (mempool_held_bytes(cfg->pool()) >= (1ull << 20))
            scratch.emplace(cfg->ctx());
        MemPool* pool = scratch ? scratch->pool() : fPool;
        PoolVector<Node*> roots{PoolAllocator<Node*>(pool)};
        for (Node* n = cfg->firstNode(); n; n = n->next()) {
            top = std::max(top, n->serial());
            if (n->markedForDeletion())
                roots.push_back(n);
        }
        purgeGoing(cfg, pool, roots.data(), roots.size(), top);
    }

    // The same, for a caller that knows the marked nodes (aRoots, none of the start and end statements):
    // the list is not walked for them. aTop: a serial no node of the graph exceeds.
    void purgeMarkedRoots(Node* const* aRoots, std::size_t aCount, unsigned aTop) {
        Cfg* cfg = fFcn ? fFcn->cfg() : nullptr;
        if (!cfg || !fMaps[kDefs] || !fMaps[kUses] || !fMaps[kDefDefs] != !fMaps[kDefDefInvs]) {
            purgeDeletedNodes();
            return;
        }
        std::optional<ManagedCGPool> scratch;
        if (mempool_held_bytes(cfg->pool()) >= (1ull << 20))
            scratch.emplace(cfg->ctx());
        purgeGoing(cfg, scratch ? scratch->pool() : fPool, aRoots, aCount, aTop);
    }

    // aRoots: every node of the graph marked for deletion; what they hold goes with them.
    void purgeGoing(Cfg* cfg, MemPool* pool, Node* const* aRoots, std::size_t aCount, unsigned top) {
        if (aCount == 0)
            return;
        PoolVector<std::uint64_t> doomed((top >> 6) + 1, 0, PoolAllocator<std::uint64_t>(pool));
        PoolVector<Node*> going{PoolAllocator<Node*>(pool)};
        for (std::size_t k = 0; k < aCount; ++k) {
            Node* r = aRoots[k];
            going.push_back(r);
            for (int i = 0; i < r->numInData(); ++i)
                walkOperandTreePruned(r->inData(i), [&](Node* aNode) {
                    if (aNode->markedForDeletion())
                        return OperandWalk::SkipOperands; // its own turn in the list
                    doomed[aNode->serial() >> 6] |= std::uint64_t(1) << (aNode->serial() & 63);
                    going.push_back(aNode);
                    return OperandWalk::Descend;
                });
        }
        auto gone = [&](const Node* aNode) {
            if (aNode->markedForDeletion())
                return true;
            const unsigned s = aNode->serial();
            return s <= top && (doomed[s >> 6] >> (s & 63) & 1) && aNode->cfg() == cfg;
        };
        static constexpr int kPartner[4] = {kUses, kDefs, kDefDefInvs, kDefDefs};
        PoolVector<Node*> touched[4] = {PoolVector<Node*>{PoolAllocator<Node*>(pool)},
                                        PoolVector<Node*>{PoolAllocator<Node*>(pool)},
                                        PoolVector<Node*>{PoolAllocator<Node*>(pool)},
                                        PoolVector<Node*>{PoolAllocator<Node*>(pool)}};
        for (Node* g : going)
            for (int k = 0; k < 4; ++k) {
                if (!fMaps[k])
                    continue;
                UseDef::NodeList** head = fMaps[k]->find(g);
                if (!head)
                    continue;
                for (const UseDef::NodeList* e = *head; e; e = e->next)
                    if (!gone(e->node))
                        touched[kPartner[k]].push_back(e->node);
                filter(k, g, [](const UseDef::NodeList*) { return true; });
            }
        for (int k = 0; k < 4; ++k) {
            std::sort(touched[k].begin(), touched[k].end());
            touched[k].erase(std::unique(touched[k].begin(), touched[k].end()), touched[k].end());
            for (Node* key : touched[k])
                filter(k, key, [&](const UseDef::NodeList* aEntry) { return gone(aEntry->node); });
        }
    }

    void dropReads(Node* const* aReads, std::size_t aCount) {
        for (std::size_t i = 0; i < aCount; ++i) {
            Node* read = aReads[i];
            if (fMaps[kUses])
                for (UseDef::NodeList* e = head(kDefs, read); e; e = e->next)
                    filter(kUses, e->node, [&](const UseDef::NodeList* aEntry) { return aEntry->node == read; });
            if (fMaps[kDefs])
                filter(kDefs, read, [](const UseDef::NodeList*) { return true; });
        }
    }

    void dropVars(const IdSet<Var*>& aVars) {
        fLeftOutCounted = false; // which variables are analysed may change
        dropKept(); // what it recorded no longer matches the chains
        fMapsAsReported = false;
        fChangesKnown = false;
        fRunsCurrent = false;
        // A list mostly names one variable throughout: the answer for the last one serves the next.
        Var* last = nullptr;
        bool lastIn = false;
        auto in = [&](Var* aVar) {
            if (aVar != last) {
                last = aVar;
                lastIn = aVars.contains(aVar);
            }
            return lastIn;
        };
        for (ChainMap* m : fMaps)
            if (m)
                m->filterEveryList([&](Node* aKey, UseDef::NodeList** aHead) {
                    // A variable expression's list is about its variable throughout: read once, the key
                    // spares the walk of a list that stays.
                    if (const VarExpr* key = VarExpr::cast(aKey)) {
                        if (!in(key->var()))
                            return;
                        while (UseDef::NodeList* e = *aHead) {
                            *aHead = e->next;
                            give(e);
                        }
                        return;
                    }
                    for (UseDef::NodeList** link = aHead; *link;) {
                        UseDef::NodeList* e = *link;
                        if (in(edgeVar(aKey, e))) {
                            *link = e->next;
                            give(e);
                        } else {
                            link = &e->next;
                        }
                    }
                });
    }

    // The parameters of a build of some variables only: those the chains' own parameters accept.
    class SomeVarsParams : public UseDefParams {
      public:
        SomeVarsParams(UseDefParams& aOwn, const IdSet<Var*>& aVars)
            : UseDefParams(aOwn.getChainsMode(), aOwn.getMode(), aOwn.getMaxAnalyzableMatrixThreshold(),
                           aOwn.getIgnoreAliases()),
              fOwn(aOwn), fVars(aVars) {}
        bool accept(Var* aVar, Fcn* aFcn) override { return fVars.contains(aVar) && fOwn.accept(aVar, aFcn); }

      private:
        UseDefParams& fOwn;
        const IdSet<Var*>& fVars;
    };

    bool solveVars(const IdSet<Var*>& aVars) {
        if (fBuiltWithEdgeDefs)
            client_assertion_failed(kFile, 9, "no variables solved again in chains with definitions on edges");
        if (fEntry || !fFcn || !fFcn->cfg() || fParams->isGlobalAnalysisOn() || fBuiltWithEdgeDefs)
            return false;
        cg_log_ct_fcn_event(CT_EVENT_USE_DEF, fFcn, nullptr);
        dropKept();
        noteEnds();
        fChangesKnown = false;
        fRunsCurrent = false;
        CG_Ctx* ctx = fFcn->ctx();
        MemPool* scratch = cg_pool_create_(ctx, kFile, 6);
        {
            SomeVarsParams params(*fParams, aVars);
            Map<Var*, unsigned, IdComparator<Var*>> found(scratch, 5);
            // The order from the graph's edges, and from one pass over the node list the statements that
            // name the variables or call a function that never returns: only those are walked for
            // occurrences. The others' trees, most of the graph, would each be walked to record nothing.
            Cfg* cfg = fFcn->cfg();
            Array<Stmt*>* order = cfg->topological(scratch);
            PoolVector<std::uint8_t> walked{PoolAllocator<std::uint8_t>(scratch)};
            std::optional<AliasedVarsWalk> aliases;
            if (!fParams->getIgnoreAliases() && !analysis::AnalysisManager::aliasAtHand(fFcn, Alias::DefaultOptions))
                aliases.emplace(scratch, fFcn);
            if (order && order->size() > 0) {
                walked.assign(cfg->lastNode() ? std::size_t(cfg->lastNode()->serial()) + 1 : 0, 0);
                auto walk = [&](const Node* aNode) {
                    if (Stmt* root = aNode->rootStmt()) {
                        const std::size_t at = root->serial();
                        if (at >= walked.size())
                            walked.resize(at + 1, 0);
                        walked[at] = 1;
                    }
                };
                Var* last = nullptr;
                bool lastIn = false;
                for (Node* n = cfg->firstNode(); n; n = n->next()) {
                    if (n->markedForDeletion())
                        continue;
                    if (VarExpr* ve = VarExpr::cast(n)) {
                        if (aliases)
                            aliases->see(n);
                        if (ve->var() != last) {
                            last = ve->var();
                            lastIn = last && aVars.contains(last);
                        }
                        if (lastIn)
                            walk(n);
                    } else if (const AbstractCallExpr* call = AbstractCallExpr::cast(n)) {
                        const ConstExpr* callee = ConstExpr::cast(call->callee());
                        const Fcn* f = callee ? Fcn::cast(callee->value()) : nullptr;
                        if (f && cg_fcn_is_noreturn(f))
                            walk(n);
                    }
                }
            }
            {
                reachinguses::GivenOrder given;
                if (order) {
                    given.fStmts = order->begin();
                    given.fSize = static_cast<unsigned>(order->size());
                }
                reachinguses::ReachingUses engine(scratch, fFcn, &params, &found, nullptr, given);
                engine.setWalkOnly(walked.data(), walked.size(), aliases ? &*aliases : nullptr);
                if (order && order->size() > 0 && engine.collect()) {
                    engine.group();
                    // What the build before noted long takes no search for an older copy as it grows:
                    // such lists are gone through once the solve is done.
                    fDedupe = engine.mayRepeatEdges();
                    std::unordered_set<Node*> addedToLong[4];
                    fAddedToLong = addedToLong;
                    fAdding = true;
                    engine.solveSets(this);
                    fAdding = false;
                    fDedupe = false;
                    removeDuplicates();
                    fAddedToLong = nullptr;
                }
            }
            // Which of the variables are analysed now: the others' numbers stay as they were.
            std::vector<Var*> gone;
            for (Var* v : aVars.elements()) {
                const bool now = found.containsKey(v), before = fVarIndex->containsKey(v);
                if (now && !before)
                    fVarIndex->put(v, static_cast<unsigned>(fVarIndex->size()));
                else if (before && !now)
                    gone.push_back(v);
            }
            if (!gone.empty()) {
                // The numbers stay dense, in their order, as a later build numbers from the count.
                std::vector<std::pair<unsigned, Var*>> kept;
                for (const auto& e : fVarIndex->entries())
                    if (std::find(gone.begin(), gone.end(), e.fKey) == gone.end())
                        kept.emplace_back(e.fValue, e.fKey);
                std::sort(kept.begin(), kept.end(),
                          [](const auto& aA, const auto& aB) { return aA.first < aB.first; });
                fVarIndex->removeAll();
                for (unsigned i = 0; i < kept.size(); ++i)
                    fVarIndex->put(kept[i].second, i);
            }
        }
        cg_pool_destroy(ctx, scratch);
        return true;
    }

    IdSet<Var*>* fGlobalVars = nullptr;
    std::unique_ptr<DefDefSets> fDefDefSets;
    std::size_t fPushed[4] = {0, 0, 0, 0}; // entries put into each map since they were made
    std::size_t fLeftOut = 0; // see UseDef::leftOutOccurrences
    bool fLeftOutCounted = false;

  private:
    static Node* kMany() { return reinterpret_cast<Node*>(std::uintptr_t(1)); }
    // Null for an empty list, the node of a list of one entry, kMany() for a longer one.
    static Node* oneDefOf(const UseDef::NodeList* aHead) {
        if (!aHead)
            return nullptr;
        return aHead->next ? kMany() : aHead->node;
    }
    // A use of the defs chains before an update: the serial of its slot and what it had, as the serial
    // of its one definition or kNoDef / kManyDefs. A serial is a node's alone within the graph (one
    // rebuilt in place keeps its own), so the key at the slot and the definition need no pointer each.
    static constexpr unsigned kNoDef = ~0u;
    static constexpr unsigned kManyDefs = ~0u - 1;
    static unsigned hadSerial(const UseDef::NodeList* aHead) {
        const Node* d = oneDefOf(aHead);
        return !d ? kNoDef : d == kMany() ? kManyDefs : d->serial();
    }
    struct HadDefs {
        unsigned serial;
        unsigned had;
    };
    // Fills aHad from the defs chains, false when there are none. The keys outside the slots are still
    // there (the compaction that frees the nodes the edits took away comes after).
    bool keepDefsBefore(PoolVector<HadDefs>& aHad) const {
        ChainMap* before = fMaps[kDefs];
        if (!before)
            return false;
        unsigned keys = 0;
        for (unsigned i = 0; i < before->numEntries(); ++i)
            keys += before->entryKey(i) != nullptr;
        aHad.reserve(keys);
        before->forEachSlotEntry([&](unsigned aSerial, unsigned aEntry) {
            if (before->entryKey(aEntry))
                aHad.push_back({aSerial, hadSerial(before->entryHead(aEntry))});
        });
        before->forEachOverflowEntry([&](Node* aKey, UseDef::NodeList* aHead) {
            aHad.push_back({aKey->serial(), hadSerial(aHead)});
        });
        return true;
    }
    // Each use of the new defs chains against what it had before: the key at the same serial with the
    // same one definition (or none, or more) is unchanged. A key outside the slots (a serial no slot
    // has: of a node made since the slots were taken) is found by its serial among what the uses had
    // that no slot holds now: giving up there sent the next round's walk over the whole function.
    void noteChangedUses(bool aHadKnown, const PoolVector<HadDefs>& aHad) {
        fChanged.clear();
        ChainMap* now = fMaps[kDefs];
        fChangesKnown = aHadKnown && now;
        if (!fChangesKnown)
            return;
        const bool overflow = now->usesOverflow();
        PoolVector<std::uint8_t> same(now->numEntries(), 0, PoolAllocator<std::uint8_t>(fPool));
        PoolVector<HadDefs> outside{PoolAllocator<HadDefs>(fPool)};
        for (const HadDefs& h : aHad) {
            const int i = now->entryAt(h.serial);
            if (i < 0) {
                if (overflow)
                    outside.push_back(h);
            } else if (now->entryKey(static_cast<unsigned>(i)) &&
                       hadSerial(now->entryHead(static_cast<unsigned>(i))) == h.had) {
                same[static_cast<std::size_t>(i)] = 1;
            }
        }
        for (unsigned i = 0; i < now->numEntries(); ++i)
            if (Node* key = now->entryKey(i); key && !same[i])
                fChanged.push_back(key);
        if (!overflow)
            return;
        auto bySerial = [](const HadDefs& aA, const HadDefs& aB) { return aA.serial < aB.serial; };
        std::sort(outside.begin(), outside.end(), bySerial);
        now->forEachOverflowEntry([&](Node* aKey, UseDef::NodeList* aHead) {
            const HadDefs key{aKey->serial(), 0};
            auto it = std::lower_bound(outside.begin(), outside.end(), key, bySerial);
            if (it == outside.end() || it->serial != key.serial || it->had != hadSerial(aHead))
                fChanged.push_back(aKey);
        });
    }

    // What an update changes in the lists in place: the use-def lists alone.
    bool keepsChangesOnly() const {
        return fMaps[kDefs] && !fMaps[kUses] && !fMaps[kDefDefs] && !fMaps[kDefDefInvs] && !fRunsBuilding &&
               !fGlobalEdges;
    }
    void listsForFullReport() {
        fListsPending = false;
        destroyMaps();
        freeBlocks();
        fDedupe = true;
        startRuns();
        makeMaps(*fKept, true);
        fDedupe = fKept->mayRepeatEdges(); // as grouped for the first solve: edits only take away
    }
    // The engine's changes into the kept lists: a gone use's list goes, and each other use's list
    // loses the definitions that no longer reach it. Edits that only take away mostly only shrink the
    // sets; where a definition reaches a use anew (a kill gone from a way that stays), the lists are
    // reported again in full, which puts it where a report would.
    void takeChanges() {
        ChainMap* m = fMaps[kDefs];
        using Change = reachinguses::ReachingUses::EdgeChange;
        PoolVector<std::pair<Node*, unsigned>> goneUses{PoolAllocator<std::pair<Node*, unsigned>>(fPool)};
        PoolVector<Change> removed{PoolAllocator<Change>(fPool)}, added{PoolAllocator<Change>(fPool)};
        fKept->changedEdges(goneUses, removed, added);
        if (!added.empty()) {
            listsForFullReport();
            fKept->reportAll(this);
            return;
        }
        for (const auto& [use, serial] : goneUses)
            if (UseDef::NodeList** head = m->findAt(use, serial)) {
                while (UseDef::NodeList* e = *head) {
                    *head = e->next;
                    give(e);
                }
                m->removeAt(use, serial);
            }
        std::sort(removed.begin(), removed.end(), [](const Change& aA, const Change& aB) {
            return aA.use != aB.use ? aA.use < aB.use : aA.def < aB.def;
        });
        // Edits that only take away change a use's answer (none, one, more) only from more to one: the
        // uses left with one of several are noted by their entries, in the order of the entries.
        fTakenChanged.clear();
        fTakenInOrder = !m->usesOverflow();
        for (const Change* r = removed.data(), *const end = r + removed.size(); r != end;) {
            Node* const use = r->use;
            const unsigned serial = r->useSerial;
            const Change* const from = r;
            while (r != end && r->use == use)
                ++r;
            UseDef::NodeList** head = m->findAt(use, serial);
            if (!head)
                continue;
            unsigned had = 0, left = 0;
            for (UseDef::NodeList** link = head; *link; ++had) {
                UseDef::NodeList* e = *link;
                const Change* c = std::lower_bound(from, r, e->node,
                                                   [](const Change& aC, const Node* aDef) { return aC.def < aDef; });
                if (c != r && c->def == e->node) {
                    *link = e->next;
                    give(e);
                } else {
                    link = &e->next;
                    ++left;
                }
            }
            if (had > 1 && left == 1) {
                const int entry = m->entryOf(head);
                if (entry < 0)
                    fTakenInOrder = false;
                fTakenChanged.emplace_back(entry, use);
            }
            if (!*head)
                m->removeAt(use, serial);
        }
        fTookChanges = true;
    }
    UseDef::NodeList* take() {
        if (fFree) {
            UseDef::NodeList* e = fFree;
            fFree = e->next;
            return e;
        }
        if (fFresh == fFreshEnd) {
            const int entries = fLargeBlocks ? kEntriesPerBlock : kSmallEntriesPerBlock;
            auto* block = static_cast<UseDef::NodeList*>(
                mempool_alloc_fast(fPool, sizeof(UseDef::NodeList) * (entries + 1)));
            // Entry 0 links the blocks; the others are handed out in order, never linked first: a
            // chain through a fresh block was one more write and a dependent read for every entry.
            block[0].next = fBlocks;
            fBlocks = block;
            fFresh = block + 1;
            fFreshEnd = block + 1 + entries;
        }
        return fFresh++;
    }
    // An entry that keeps its variable: few are (edges between the entry and the exit, calls), so they
    // come from small blocks of their own; given back, one serves as a plain entry.
    UseDef::NodeList* takeWide(Var* aVar) {
        if (fWideFresh == fWideEnd) {
            constexpr int kWidePerBlock = 1008 / sizeof(WideEntry) - 1;
            auto* block =
                static_cast<WideEntry*>(mempool_alloc_fast(fPool, sizeof(WideEntry) * (kWidePerBlock + 1)));
            block[0].entry.next = fWideBlocks;
            fWideBlocks = &block[0].entry;
            fWideFresh = block + 1;
            fWideEnd = block + 1 + kWidePerBlock;
        }
        WideEntry* w = fWideFresh++;
        w->var = aVar;
        return &w->entry;
    }
    void give(UseDef::NodeList* aEntry) {
        aEntry->next = fFree;
        fFree = aEntry;
    }
    // aWide: the edge keeps its variable (keepsVar of aKey and aNode).
    void push(int aMap, Node* aKey, unsigned aKeySerial, Node* aNode, unsigned aNodeSerial, Var* aVar,
              bool aWide) {
        UseDef::NodeList* e = aWide ? takeWide(aVar) : take();
        e->node = aNode;
        ++fPushed[aMap];
        // One search: the new entry heads the list, the old head (if any) follows it.
        UseDef::NodeList** head = fMaps[aMap]->place(aKey, aKeySerial);
        e->next = *head;
        *head = e;
        if (fRunsBuilding || fDedupe)
            pushed(aMap, aKey, head, aNodeSerial, aWide);
        else if (aMap == kUses)
            fRunsCurrent = false;
    }
    // What else a push asks for: the new reader's serial in its run, the older copy out of a list that
    // may hold one.
    __attribute__((noinline)) void pushed(int aMap, Node* aKey, UseDef::NodeList** aHead,
                                          unsigned aNodeSerial, bool aWide) {
        UseRun* run = nullptr;
        if (aMap == kUses) {
            if (fRunsBuilding) {
                run = &runOf(aHead, aKey);
                prepend(*run, aNodeSerial);
            } else {
                fRunsCurrent = false;
            }
        }
        // A list of one or two entries is searched at once; a longer one unless noted long.
        const UseDef::NodeList* second = (*aHead)->next;
        if (fAdding && fDedupe && second && second->next && fMaps[aMap]->isLong(aHead)) {
            // Noted long by the build before: gone through after this solve, once.
            if (fAddedToLong[aMap].insert(aKey).second)
                fLongKeys[aMap].push_back(aKey);
            return;
        }
        if (fDedupe && second && (!second->next || !fMaps[aMap]->isLong(aHead))) {
            const int dropped = dropOlderCopy(aMap, aKey, aHead, aWide);
            if (run && dropped > 0)
                removeFromRun(*run, static_cast<unsigned>(dropped));
        }
    }
    // While the engine runs, a short list keeps no two equal entries: the older copy of the new head
    // goes, as removeDuplicates would take it out. A list that grows past kShortList entries is noted
    // and left to removeDuplicates, which keeps the same entries: pushes to it walk it no more. Gives
    // the place in the list of the copy taken out, or -1. An entry of the same node in the same list
    // keeps its variable as the new one does (aWide).
    int dropOlderCopy(int aMap, Node* aKey, UseDef::NodeList** aHeadLink, bool aWide) {
        UseDef::NodeList* const first = *aHeadLink;
        int seen = 0;
        for (UseDef::NodeList** link = &first->next; *link; link = &(*link)->next) {
            if (seen == kShortList)
                return -1; // long already, and noted when it became so
            UseDef::NodeList* f = *link;
            if (f->node == first->node && (!aWide || keptVar(f) == keptVar(first))) {
                *link = f->next;
                give(f);
                return seen + 1;
            }
            ++seen;
        }
        if (seen == kShortList) {
            fLongKeys[aMap].push_back(aKey);
            fMaps[aMap]->markLong(aHeadLink);
        }
        return -1;
    }

  public:
    // The lists as runs of ranks (UseDef::pack), each map's from its keys in slot order; every key and
    // listed node must have a rank, one node a rank. The lists go only once all is packed, so that a
    // refusal leaves them as they were.
    bool pack() {
        if (fPacked)
            return true;
        bool any = false;
        for (ChainMap* m : fMaps)
            if (m) {
                if (m->usesOverflow())
                    return false;
                any = true;
            }
        if (!any)
            return false;
        const KeySerials::View keys = fKeySerials.view();
        const ChainMap* shape = nullptr;
        for (ChainMap* m : fMaps)
            if (m && !shape)
                shape = m;
        PackedKeys at{keys, shape->firstSerial(), shape->gapBegin(), shape->gapLength()};
        const std::size_t n = keys.count;
        PoolVector<Node*> nodes(n, nullptr, PoolAllocator<Node*>(fPool));
        auto claim = [&](int aRank, Node* aNode) {
            if (aRank < 0)
                return false;
            Node*& slot = nodes[static_cast<std::size_t>(aRank)];
            if (slot && slot != aNode)
                return false;
            slot = aNode;
            return true;
        };
        PoolVector<std::uint32_t> starts[4] = {
            PoolVector<std::uint32_t>(PoolAllocator<std::uint32_t>(fPool)),
            PoolVector<std::uint32_t>(PoolAllocator<std::uint32_t>(fPool)),
            PoolVector<std::uint32_t>(PoolAllocator<std::uint32_t>(fPool)),
            PoolVector<std::uint32_t>(PoolAllocator<std::uint32_t>(fPool))};
        PoolVector<std::uint32_t> ranks[4] = {
            PoolVector<std::uint32_t>(PoolAllocator<std::uint32_t>(fPool)),
            PoolVector<std::uint32_t>(PoolAllocator<std::uint32_t>(fPool)),
            PoolVector<std::uint32_t>(PoolAllocator<std::uint32_t>(fPool)),
            PoolVector<std::uint32_t>(PoolAllocator<std::uint32_t>(fPool))};
        for (int k = 0; k < 4; ++k) {
            const ChainMap* m = fMaps[k];
            if (!m || !m->numEntries())
                continue;
            bool ok = true;
            starts[k].resize(n + 1);
            std::uint32_t* const start = starts[k].data();
            // No list holds more than was put in since the maps were made: room for that, trimmed after.
            if (fPushed[k] > 0xffffffffu)
                return false;
            ranks[k].resize(fPushed[k]);
            std::uint32_t* const out = ranks[k].data();
            std::uint32_t w = 0, nextRank = 0;
            // The lists' entries and nodes lie anywhere: each key's head is asked for kAhead keys
            // before its list is read, its node and second entry kAhead / 2 keys before.
            constexpr unsigned kAhead = 16;
            struct Pending {
                unsigned rank;
                Node* key;
                const UseDef::NodeList* head;
            };
            Pending ring[kAhead];
            unsigned taken = 0, done = 0;
            auto finish = [&](const Pending& aKey) {
                for (; nextRank <= aKey.rank; ++nextRank)
                    start[nextRank] = w;
                ok = ok && claim(static_cast<int>(aKey.rank), aKey.key);
                for (const UseDef::NodeList* e = aKey.head; e && ok; e = e->next) {
                    if (w == fPushed[k]) {
                        ok = false;
                        break;
                    }
                    const int r = at.rankOf(e->node->serial());
                    ok = claim(r, e->node);
                    out[w++] = static_cast<std::uint32_t>(r);
                }
            };
            m->forEachRankedKey([&](unsigned aRank, Node* aKey, UseDef::NodeList* aHead) {
                __builtin_prefetch(aHead);
                ring[taken++ % kAhead] = Pending{aRank, aKey, aHead};
                if (taken > kAhead / 2) {
                    const UseDef::NodeList* h = ring[(taken - 1 - kAhead / 2) % kAhead].head;
                    __builtin_prefetch(h->node);
                    if (h->next)
                        __builtin_prefetch(h->next);
                }
                if (taken - done == kAhead)
                    finish(ring[done++ % kAhead]);
            });
            while (done < taken)
                finish(ring[done++ % kAhead]);
            if (!ok)
                return false;
            for (; nextRank <= n; ++nextRank)
                start[nextRank] = w;
            ranks[k].resize(w);
        }
        destroyMaps();
        freeBlocks();
        dropKept();
        fKeep = false;
        startRuns();
        fRunsBuilding = false;
        PoolVector<UseRun>(PoolAllocator<UseRun>(fPool)).swap(fRuns);
        PoolVector<UseRun>(PoolAllocator<UseRun>(fPool)).swap(fOverflowRuns);
        PoolVector<std::uint32_t>(PoolAllocator<std::uint32_t>(fPool)).swap(fUseSerials);
        fPackedAt = at;
        pk().nodes.swap(nodes);
        for (int k = 0; k < 4; ++k) {
            fPk->start[k].swap(starts[k]);
            fPk->ranks[k].swap(ranks[k]);
        }
        fPacked = true;
        giveBackAfterPacking();
        return true;
    }
    // Packed chains are only read: no update's solve follows, and what the build's engine gave back lies
    // in the context's cache, idle while the reader (a range analysis) asks the allocator for its own
    // memory. It goes back there, where both find it, after a large function's build (megabytes): a small
    // function's few kilobytes serve the next function's builds, which took them fresh when they went.
    void giveBackAfterPacking() const {
        constexpr std::size_t kLargeBuildRanks = std::size_t(1) << 15;
        if (fPk->nodes.size() > kLargeBuildRanks && fFcn)
            cg_ctx_give_back_kept_for_builds(fFcn->ctx());
    }
    bool isPacked() const { return fPacked; }
    void packBuilds() { fPackBuilds = true; }
    int packedRank(const Node* aNode) const {
        if (!fPacked)
            return -1;
        const int r = fPackedAt.rankOf(aNode->serial());
        return r >= 0 && fPk->nodes[static_cast<std::size_t>(r)] == aNode ? r : -1;
    }
    Node* packedNode(std::uint32_t aRank) const {
        return fPacked && aRank < fPk->nodes.size() ? fPk->nodes[aRank] : nullptr;
    }
    std::uint32_t numPackedRanks() const { return fPacked ? static_cast<std::uint32_t>(fPk->nodes.size()) : 0; }
    Node* const* packedNodes() const { return fPacked ? fPk->nodes.data() : nullptr; }
    UseDef::Run packedRun(int aMap, const Node* aKey) const {
        if (!fPacked)
            return {};
        const PoolVector<std::uint32_t>& start = fPk->start[aMap];
        if (start.empty())
            return {};
        const int r = packedRank(aKey);
        if (r < 0)
            return {};
        const std::uint32_t from = start[static_cast<std::size_t>(r)], to = start[static_cast<std::size_t>(r) + 1];
        return {fPk->ranks[aMap].data() + from, to - from};
    }
    std::size_t packedEdges(int aMap) const { return fPacked ? fPk->ranks[aMap].size() : 0; }

    // The readers' serials of aDef's uses list, in its order, while the runs are current.
    std::pair<const std::uint32_t*, std::size_t> useSerials(Node* aDef) const {
        ChainMap* m = fMaps[kUses];
        if (!m || !fRunsCurrent)
            return {nullptr, 0};
        UseDef::NodeList** head = m->find(aDef);
        if (!head)
            return {nullptr, 0};
        const UseRun* run = nullptr;
        if (const int entry = m->entryOf(head); entry >= 0) {
            if (static_cast<std::size_t>(entry) < fRuns.size())
                run = &fRuns[static_cast<std::size_t>(entry)];
        } else if (fOverflowRunOf) {
            unsigned at = 0;
            if (fOverflowRunOf->get(aDef, at))
                run = &fOverflowRuns[at];
        }
        if (!run || run->begin == run->end)
            return {nullptr, 0};
        return {fUseSerials.data() + run->begin, run->end - run->begin};
    }
    bool runsCurrent() const {
        Cfg* cfg = fFcn ? fFcn->cfg() : nullptr;
        return fRunsCurrent && (!cfg || cfg->modCount() == fRunsModCount);
    }

  private:
    // A definition's readers as serials, mirroring its uses list entry by entry while the chains are
    // built: [begin, end) of fUseSerials, newest first, with room down to floor for more. A full run
    // moves to the array's end at twice its size, or grows there in place when it is the last.
    struct UseRun {
        unsigned floor, begin, end;
    };
    void startRuns() {
        fRunsCurrent = false;
        fRuns.clear();
        fOverflowRuns.clear();
        fUseSerials.clear();
        if (fOverflowRunOf)
            poolDelete(fOverflowRunOf);
        fOverflowRunOf = nullptr;
        fRunsBuilding = fWantRuns && (chainsMode() & UseDefParams::DefUseChains) != 0;
    }
    void finishRuns() {
        if (!fRunsBuilding)
            return;
        fRunsBuilding = false;
        fRunsCurrent = fMaps[kUses] != nullptr;
        fRunsModCount = fFcn && fFcn->cfg() ? fFcn->cfg()->modCount() : 0;
    }
    UseRun& runOf(UseDef::NodeList** aHead, Node* aKey) {
        if (const int entry = fMaps[kUses]->entryOf(aHead); entry >= 0) {
            // Entries are only added while the chains are built, each once, in order.
            if (static_cast<std::size_t>(entry) == fRuns.size())
                fRuns.push_back(UseRun{0, 0, 0});
            return fRuns[static_cast<std::size_t>(entry)];
        }
        if (!fOverflowRunOf)
            fOverflowRunOf = new (fPool) IdMap<Node*, unsigned>(fPool, 10);
        unsigned at = 0;
        if (!fOverflowRunOf->get(aKey, at)) {
            at = static_cast<unsigned>(fOverflowRuns.size());
            fOverflowRuns.push_back(UseRun{0, 0, 0});
            fOverflowRunOf->put(aKey, at);
        }
        return fOverflowRuns[at];
    }
    void prepend(UseRun& aRun, std::uint32_t aSerial) {
        if (aRun.begin == aRun.floor) {
            const unsigned count = aRun.end - aRun.begin;
            const unsigned size = static_cast<unsigned>(fUseSerials.size());
            const unsigned room = count ? count : 1;
            if (count && aRun.end == size) {
                // The last run grows where it is: its entries move up by the new room.
                fUseSerials.resize(size + room);
                std::uint32_t* base = fUseSerials.data();
                std::memmove(base + aRun.begin + room, base + aRun.begin, count * sizeof(std::uint32_t));
                aRun.begin += room;
                aRun.end += room;
            } else {
                fUseSerials.resize(size + room + count);
                std::uint32_t* base = fUseSerials.data();
                if (count)
                    std::memcpy(base + size + room, base + aRun.begin, count * sizeof(std::uint32_t));
                aRun = UseRun{size, size + room, size + room + count};
            }
        }
        fUseSerials[--aRun.begin] = aSerial;
    }
    // Takes out the entry at aAt (0: the head), as its copy left the list.
    void removeFromRun(UseRun& aRun, unsigned aAt) {
        std::uint32_t* base = fUseSerials.data() + aRun.begin;
        std::memmove(base + 1, base, aAt * sizeof(std::uint32_t));
        ++aRun.begin;
    }

  private:
    // Unlinks the entries of aKey's list that aDrop selects; an emptied key leaves the map.
    template <class F> void filter(int aMap, Node* aKey, F aDrop) {
        fMapsAsReported = false;
        if (aMap == kUses)
            fRunsCurrent = false;
        UseDef::NodeList** head = fMaps[aMap]->find(aKey);
        if (!head)
            return;
        UseDef::NodeList** link = head;
        while (*link) {
            UseDef::NodeList* e = *link;
            if (aDrop(e)) {
                *link = e->next;
                give(e);
            } else {
                link = &e->next;
            }
        }
        if (!*head)
            fMaps[aMap]->remove(aKey);
    }
    // The lists short enough were kept free of duplicates as they grew; in the long ones each entry's
    // first copy from the head stays. A table of the pairs seen, sized to the list at hand and
    // emptied by a new round number, takes a step per entry whatever the longest list was.
    void removeDuplicates() {
        PairsSeen seen(fPool);
        for (int k = 0; k < 4; ++k) {
            for (Node* key : fLongKeys[k]) {
                UseDef::NodeList** const head = fMaps[k]->find(key);
                if (!head)
                    continue;
                UseRun* run = k == kUses && fRunsBuilding ? &runOf(head, key) : nullptr;
                std::uint32_t* serials = run ? fUseSerials.data() + run->begin : nullptr;
                unsigned at = 0, kept = 0;
                seen.startList();
                // Only a list whose key is no variable expression may hold edges that keep their
                // variable: the entries to nodes that are none either.
                const bool mayKeep = !VarExpr::isa(key);
                auto varOf = [&](const UseDef::NodeList* aEntry) -> Var* {
                    return mayKeep && !VarExpr::isa(aEntry->node) ? keptVar(aEntry) : nullptr;
                };
                for (UseDef::NodeList** link = head; *link;) {
                    UseDef::NodeList* e = *link;
                    if (seen.full()) {
                        // The entries kept so far (the list from its head to e) into a larger table.
                        seen.grow();
                        for (UseDef::NodeList* f = *head; f != e; f = f->next)
                            seen.insert(f->node, varOf(f));
                    }
                    if (!seen.insert(e->node, varOf(e))) {
                        *link = e->next;
                        give(e);
                    } else {
                        link = &e->next;
                        if (serials)
                            serials[kept++] = serials[at];
                    }
                    ++at;
                }
                if (run)
                    run->end = run->begin + kept;
            }
            fLongKeys[k].clear();
        }
    }
    // The (node, variable kept) pairs of one list: open addressing over a power of two of slots at most
    // half full, each slot stamped with the round that filled it, so that a new list starts by a new
    // round.
    class PairsSeen {
      public:
        explicit PairsSeen(MemPool* aPool) : fSlots(PoolAllocator<Slot>(aPool)) {}
        void startList() {
            fLog2 = kMinLog2;
            nextRound();
        }
        bool full() const { return 2 * (fCount + 1) > (std::size_t(1) << fLog2); }
        // Twice the slots, none taken: the caller enters the list's pairs again.
        void grow() {
            ++fLog2;
            nextRound();
        }
        // False when the pair was entered in this round already.
        bool insert(Node* aNode, Var* aVar) {
            const std::size_t mask = (std::size_t(1) << fLog2) - 1;
            std::uint64_t h = (reinterpret_cast<std::uintptr_t>(aNode) ^
                               reinterpret_cast<std::uintptr_t>(aVar) * 0x9E3779B97F4A7C15ull) *
                              0xFF51AFD7ED558CCDull;
            for (std::size_t i = (h >> 32) & mask;; i = (i + 1) & mask) {
                Slot& s = fSlots[i];
                if (s.round != fRound) {
                    s = Slot{aNode, aVar, fRound};
                    ++fCount;
                    return true;
                }
                if (s.node == aNode && s.var == aVar)
                    return false;
            }
        }

      private:
        static constexpr unsigned kMinLog2 = 6;
        struct Slot {
            Node* node;
            Var* var;
            unsigned round;
        };
        void nextRound() {
            fCount = 0;
            const std::size_t size = std::size_t(1) << fLog2;
            if (fSlots.size() < size)
                fSlots.resize(size, Slot{nullptr, nullptr, 0});
            if (++fRound == 0) { // wrapped: no slot may look filled
                for (Slot& s : fSlots)
                    s.round = 0;
                fRound = 1;
            }
        }
        PoolVector<Slot> fSlots;
        unsigned fLog2 = kMinLog2;
        unsigned fRound = 0;
        std::size_t fCount = 0;
    };
    void destroyMaps() {
        fDefsIndex = nullptr;
        for (ChainMap*& m : fMaps) {
            if (m)
                poolDelete(m);
            m = nullptr;
        }
    }
    void freeBlocks() {
        while (fBlocks) {
            UseDef::NodeList* next = fBlocks->next;
            mempool_recycle(fBlocks);
            fBlocks = next;
        }
        fFree = nullptr;
        fFresh = fFreshEnd = nullptr;
        while (fWideBlocks) {
            UseDef::NodeList* next = fWideBlocks->next;
            mempool_recycle(fWideBlocks);
            fWideBlocks = next;
        }
        fWideFresh = fWideEnd = nullptr;
    }

    void dropKept() {
        if (fKept)
            poolDelete(fKept);
        fKept = nullptr;
        fNoted = false;
        releaseHad();
    }
    void releaseHad() {
        PoolVector<HadDefs>(PoolAllocator<HadDefs>(fPool)).swap(fHad);
        fHadKnown = false;
    }

    KeySerials fKeySerials{fPool}; // the slots the maps' keys may take
    // A serial's rank among the occurrences, as the maps' tables find it.
    using PackedKeys = UseDef::KeyRanks;
    void dropPacked() {
        if (!fPacked)
            return;
        fPacked = false;
        PoolVector<Node*>(PoolAllocator<Node*>(fPool)).swap(fPk->nodes);
        for (int k = 0; k < 4; ++k) {
            PoolVector<std::uint32_t>(PoolAllocator<std::uint32_t>(fPool)).swap(fPk->start[k]);
            PoolVector<std::uint32_t>(PoolAllocator<std::uint32_t>(fPool)).swap(fPk->ranks[k]);
        }
    }
    bool fPacked = false;
    bool fPackBuilds = false;   // doit packs as it builds where it can
    bool fPackBuilding = false; // the engine's reports go to the records below
    bool fPackLost = false;     // a report named a node without a rank
    // The edges reported while packing, use-def and def-def ones (the few of them that keep a variable
    // are in the state below).
    reachinguses::PoolChunks<PackEdge> fPackEdges[2] = {
        reachinguses::PoolChunks<PackEdge>(fPool, PoolAllocator<char>(fPool)),
        reachinguses::PoolChunks<PackEdge>(fPool, PoolAllocator<char>(fPool))};
    PackedKeys fPackedAt;
    // The rest of packing and the packed form, made at the first packing: a build that never packs
    // keeps the chains' own record within the pool's small blocks.
    struct PackState {
        explicit PackState(MemPool* aPool)
            : wide{PoolVector<PackWide>(PoolAllocator<PackWide>(aPool)), PoolVector<PackWide>(PoolAllocator<PackWide>(aPool))},
              nodes(PoolAllocator<Node*>(aPool)),
              start{PoolVector<std::uint32_t>(PoolAllocator<std::uint32_t>(aPool)),
                    PoolVector<std::uint32_t>(PoolAllocator<std::uint32_t>(aPool)),
                    PoolVector<std::uint32_t>(PoolAllocator<std::uint32_t>(aPool)),
                    PoolVector<std::uint32_t>(PoolAllocator<std::uint32_t>(aPool))},
              ranks{PoolVector<std::uint32_t>(PoolAllocator<std::uint32_t>(aPool)),
                    PoolVector<std::uint32_t>(PoolAllocator<std::uint32_t>(aPool)),
                    PoolVector<std::uint32_t>(PoolAllocator<std::uint32_t>(aPool)),
                    PoolVector<std::uint32_t>(PoolAllocator<std::uint32_t>(aPool))} {}
        PoolVector<PackWide> wide[2]; // the edges reported while packing that keep a variable
        PoolVector<Node*> nodes;      // by rank
        // By map: each rank's run [start[r], start[r + 1]) of the ranks (empty for a map without keys).
        PoolVector<std::uint32_t> start[4];
        PoolVector<std::uint32_t> ranks[4];
    };
    PackState* fPk = nullptr;
    PackState& pk() {
        if (!fPk)
            fPk = new (fPool) PackState(fPool);
        return *fPk;
    }
    ChainMap* fMaps[4] = {nullptr, nullptr, nullptr, nullptr};
    const UseDef::ChainIndex* fDefsIndex = nullptr; // fMaps[kDefs]'s, for UseDef::defs
    int fCompleted = 0; // chain kinds completed from others (completeUses)
    // What the last maps' build would have made the uses map of.
    struct MapShape {
        KeySerials::View keys;
        unsigned first = 0;
        std::size_t numKeys = 0;
        int log2 = 10;
        unsigned gapBegin = 0, gapLength = 0;
    };
    MapShape fUsesShape;
    bool fMapsAsReported = false; // the lists are those of fKept's last report, not edited since
    bool fListsPending = false;   // update kept them: they go if the engine reports in full
    bool fKeep = false;                          // doit keeps its engine for update
    PoolVector<EdgeDef> fEdgeDefs{PoolAllocator<EdgeDef>(fPool)}; // for the next doit
    bool fBuiltWithEdgeDefs = false;                              // the last doit had some
    reachinguses::ReachingUses* fKept = nullptr; // that engine
    bool fNoted = false;                         // noteRemovals found edits update can follow
    PoolVector<HadDefs> fHad{PoolAllocator<HadDefs>(fPool)}; // what each use had when they were noted
    bool fHadKnown = false;                                  // and whether fHad could be filled
    bool fChangesKnown = false;     // the last update solved again and fChanged holds what changed
    std::vector<Node*> fChanged;    // the uses whose definitions the last update changed
    // What takeChanges found changed, by entry (-1: a key of the hash map), and whether it ran and
    // all of them are entries of the slots.
    PoolVector<std::pair<int, Node*>> fTakenChanged{PoolAllocator<std::pair<int, Node*>>(fPool)};
    bool fTookChanges = false;
    bool fTakenInOrder = false;
    bool fDedupe = false;           // pushes keep short lists free of duplicates (while doit runs)
    std::vector<Node*> fLongKeys[4]; // keys whose lists grew past kShortList in this doit
    bool fAdding = false;            // solveVars adds to the lists of the build before
    std::unordered_set<Node*>* fAddedToLong = nullptr; // the long lists of then it added to, by map
    UseDef::NodeList* fFree = nullptr;
    // The newest block's entries not handed out yet.
    UseDef::NodeList* fFresh = nullptr;
    UseDef::NodeList* fFreshEnd = nullptr;
    UseDef::NodeList* fBlocks = nullptr;
    WideEntry* fWideFresh = nullptr; // the newest block of entries that keep their variable
    WideEntry* fWideEnd = nullptr;
    UseDef::NodeList* fWideBlocks = nullptr;
    const Node* fEnds[2] = {nullptr, nullptr}; // the graph's start and end, for engineKeepsVar
    bool fGlobalEdges = true;                  // calls may be occurrences too: read the nodes
    bool fLargeBlocks = false; // the blocks to come are large (the last maps were made for many keys)
    Ref<UseDefParams> fParamsRef;
    bool fWantRuns = false;     // the builds keep the runs
    bool fRunsBuilding = false; // the uses lists' runs follow the pushes (while doit or update runs)
    bool fRunsCurrent = false;  // the runs mirror the uses lists
    std::uint64_t fRunsModCount = 0;
    PoolVector<UseRun> fRuns{PoolAllocator<UseRun>(fPool)}; // by entry of the uses table
    PoolVector<UseRun> fOverflowRuns{PoolAllocator<UseRun>(fPool)};
    IdMap<Node*, unsigned>* fOverflowRunOf = nullptr; // a key of the table's hash map -> its run
    PoolVector<std::uint32_t> fUseSerials{PoolAllocator<std::uint32_t>(fPool)};
};

// Within the pool's small blocks (1 KiB): as a large block the record of every build took room of a
// larger kind, which raised a nest's CF,CP,DCE peak by 6.7 MB.
static_assert(sizeof(UseDefInternal) <= 1024);

// ---- UseDef

void UseDef::init(Fcn* aFcn, Ref<UseDefParams> aParams, Stmt* aEntry, Stmt* aExit, bool aCollectGlobals) {
    fFcn = aFcn;
    CG_Ctx* ctx = aFcn && aFcn->cfg() ? aFcn->cfg()->ctx() : aFcn ? aFcn->ctx() : nullptr;
    fPool = cg_pool_create_(ctx, kFile, 1);
    // No huge chunks from the start: a pass builds once, and partly empty huge chunks kept in the
    // context's cache raised its peak by a fifth of the IR and more, for no gain in a first build.
    // What a build gives back stays cached up to the graph's own size: the next build over a large
    // function then reuses pages already faulted in, and what lies idle stays within the IR.
    if (aFcn && aFcn->cfg())
        mempool_keep_up_to(fPool, mempool_held_bytes(aFcn->cfg()->pool()));
    if (aParams.isNull())
        aParams = Ref<UseDefParams>::unowned(&UseDefParams::defaultParams());
    fImpl = new (fPool) UseDefInternal(fPool, aFcn, aParams, aEntry, aExit);
    fDefsIndex = fImpl->defsIndexPlace();
    fVarIndex = fImpl->varIndex();
    if (aCollectGlobals)
        fImpl->collectGlobals();
}

UseDef::UseDef(Const* aFcn, Ref<UseDefParams> aParams) {
    init(Fcn::cast(aFcn), aParams, nullptr, nullptr, true);
}

UseDef::UseDef(Const* aFcn, int aChainsMode, UseDefParams::Mode aMode) {
    Fcn* fcn = Fcn::cast(aFcn);
    CG_Ctx* ctx = fcn ? fcn->ctx() : nullptr;
    // The parameters live in the analysis pool, made before it: a pool of their own would outlive
    // nothing, so they are kept in a pool made here and handed to init through the handle.
    MemPool* paramPool = cg_pool_create_(ctx, kFile, 2);
    Ref<UseDefParams> params(paramPool, new (paramPool) UseDefParams(aChainsMode, aMode, 1024, false));
    init(fcn, params, nullptr, nullptr, true);
    fParamPool = paramPool;
}

UseDef::UseDef(Region* aRegion, Ref<UseDefParams> aParams) {
    if (!(aRegion && aRegion->entryStmt())) {
        client_assertion_failed(kFile, 3, "aRegion && aRegion->entryStmt()");
        return;
    }
    init(aRegion->entryStmt()->fcn(), aParams, aRegion->entryStmt(), aRegion->exitStmt(), false);
}

UseDef::UseDef(Stmt* aEntry, Stmt* aExit, Ref<UseDefParams> aParams) {
    if (!(aEntry && aExit && aEntry->fcn() == aExit->fcn())) {
        client_assertion_failed(kFile, 4, "aEntry && aExit && aEntry->fcn() == aExit->fcn()");
        return;
    }
    init(aEntry->fcn(), aParams, aEntry, aExit, false);
}

UseDef::~UseDef() {
    CG_Ctx* ctx = fFcn ? fFcn->ctx() : nullptr;
    if (fImpl)
        poolDelete(fImpl);
    if (fPool)
        cg_pool_destroy(ctx, fPool);
    if (fParamPool)
        cg_pool_destroy(ctx, fParamPool);
}

void UseDef::doit() {
    if (fImpl)
        fImpl->doit();
}

void UseDef::doit(Stmt* const* aTopological, int aNumStmts, unsigned aSerialGapBegin,
                  unsigned aSerialGapEnd) {
    if (!fImpl)
        return;
    if (!aTopological || aNumStmts <= 0 || !fFcn || !fFcn->cfg() || aTopological[0] != fFcn->cfg()->start()) {
        fImpl->doit(); // not the order of the whole function: the analysis makes its own
        return;
    }
    reachinguses::GivenOrder given;
    given.fStmts = aTopological;
    given.fSize = static_cast<unsigned>(aNumStmts);
    given.fGapBegin = aSerialGapBegin;
    given.fGapEnd = aSerialGapEnd;
    fImpl->doit(given);
}

const UseDefParams& UseDef::params() const {
    return *fImpl->params();
}

UseDef::NodeIterator UseDef::defsAside(Node* aUse) const {
    return NodeIterator(fImpl ? fImpl->head(UseDefInternal::kDefs, aUse) : nullptr, aUse);
}
UseDef::NodeIterator UseDef::uses(Node* aDef) const {
    return NodeIterator(fImpl ? fImpl->head(UseDefInternal::kUses, aDef) : nullptr, aDef);
}
UseDef::NodeIterator UseDef::def_defs(Node* aDef) const {
    return NodeIterator(fImpl ? fImpl->head(UseDefInternal::kDefDefs, aDef) : nullptr, aDef);
}
UseDef::NodeIterator UseDef::def_def_invs(Node* aDef) const {
    return NodeIterator(fImpl ? fImpl->head(UseDefInternal::kDefDefInvs, aDef) : nullptr, aDef);
}
const DefDefSets* UseDef::defDefSets() const {
    return fImpl ? fImpl->defDefSets() : nullptr;
}

std::vector<Node*> DefDefSets::earlierOf(unsigned aLater) const {
    std::vector<Node*> out;
    for (std::size_t i = earlier.size(); i-- > 0;)
        for (unsigned s = spanStart[i]; s < spanStart[i + 1]; ++s)
            if (spans[s].first <= aLater && aLater < spans[s].second) {
                out.push_back(earlier[i]);
                break;
            }
    return out;
}

std::size_t UseDef::useDefEdgesBound() const {
    if (fImpl && fImpl->isPacked())
        return fImpl->packedEdges(UseDefInternal::kDefs);
    return fImpl && fImpl->map(UseDefInternal::kDefs) ? fImpl->fPushed[UseDefInternal::kDefs] : 0;
}

bool UseDef::completeUses() {
    return fImpl && fImpl->completeUses();
}
int UseDef::chainsMode() const {
    return fImpl ? fImpl->chainsMode() : 0;
}

bool UseDef::pack() {
    return fImpl && fImpl->pack();
}
void UseDef::packBuilds() {
    if (fImpl)
        fImpl->packBuilds();
}
bool UseDef::isPacked() const {
    return fImpl && fImpl->isPacked();
}
UseDef::Run UseDef::packedDefs(Node* aUse) const {
    return fImpl ? fImpl->packedRun(UseDefInternal::kDefs, aUse) : Run{};
}
UseDef::Run UseDef::packedUses(Node* aDef) const {
    return fImpl ? fImpl->packedRun(UseDefInternal::kUses, aDef) : Run{};
}
UseDef::Run UseDef::packedDefDefs(Node* aDef) const {
    return fImpl ? fImpl->packedRun(UseDefInternal::kDefDefs, aDef) : Run{};
}
UseDef::Run UseDef::packedDefDefInvs(Node* aDef) const {
    return fImpl ? fImpl->packedRun(UseDefInternal::kDefDefInvs, aDef) : Run{};
}
Node* UseDef::packedNode(std::uint32_t aRank) const {
    return fImpl ? fImpl->packedNode(aRank) : nullptr;
}
int UseDef::packedRank(const Node* aNode) const {
    return fImpl ? fImpl->packedRank(aNode) : -1;
}
std::uint32_t UseDef::numPackedRanks() const {
    return fImpl ? fImpl->numPackedRanks() : 0;
}
Node* const* UseDef::packedNodes() const {
    return fImpl ? fImpl->packedNodes() : nullptr;
}

bool UseDef::leftOutOccurrences(std::size_t& aCount) const {
    if (!fImpl || !fImpl->fLeftOutCounted)
        return false;
    aCount = fImpl->fLeftOut;
    return true;
}

std::pair<const std::uint32_t*, std::size_t> UseDef::useSerials(Node* aDef) const {
    if (!fImpl)
        return {nullptr, 0};
    return fImpl->useSerials(aDef);
}

bool UseDef::hasUseSerials() const {
    return fImpl && fImpl->runsCurrent();
}

IdSet<Var*>* UseDef::getGlobalVars() const {
    return fImpl ? fImpl->fGlobalVars : nullptr;
}

void UseDef::addEdge(Node* aUse, Node* aDef, Var* aVar) {
    fImpl->addUseDefEdge(aUse, aDef, aVar);
}
void UseDef::addEdge(VarExpr* aUse, Node* aDef) {
    fImpl->addUseDefEdge(aUse, aDef, aUse->var());
}
void UseDef::addDefDefEdge(Node* aLater, Node* aEarlier, Var* aVar) {
    fImpl->addDefDefEdge(aLater, aEarlier, aVar);
}
void UseDef::addVar(Var* aVar) {
    auto* index = fImpl->varIndex();
    if (!index->containsKey(aVar))
        index->put(aVar, static_cast<unsigned>(index->size()));
}
void UseDef::replaceDef(VarExpr* aUse, Node* aOldDef, Node* aNewDef) {
    fImpl->replaceDef(aUse, aOldDef, aNewDef);
}
void UseDef::purgeDeletedNodes() {
    fImpl->purgeDeletedNodes();
}
void UseDef::purgeDeletedNodesAround() {
    fImpl->purgeDeletedNodesAround();
}
void UseDef::purgeMarkedRoots(Node* const* aRoots, std::size_t aCount, unsigned aTopSerial) {
    fImpl->purgeMarkedRoots(aRoots, aCount, aTopSerial);
}
void UseDef::dropReads(Node* const* aReads, std::size_t aCount) {
    if (fImpl)
        fImpl->dropReads(aReads, aCount);
}
void UseDef::dropVars(const IdSet<Var*>& aVars) {
    if (fImpl)
        fImpl->dropVars(aVars);
}
bool UseDef::solveVars(const IdSet<Var*>& aVars) {
    return fImpl && fImpl->solveVars(aVars);
}
void UseDef::keepForUpdate() {
    if (fImpl)
        fImpl->keepForUpdate();
}
void UseDef::addEdgeDefs(const EdgeDef* aDefs, std::size_t aCount) {
    if (fImpl)
        fImpl->addEdgeDefs(aDefs, aCount);
}
void UseDef::keepNoMore() {
    if (fImpl)
        fImpl->keepNoMore();
}
void UseDef::keepUseSerials() {
    if (fImpl)
        fImpl->keepUseSerials();
}
void UseDef::noteRemovals(unsigned aReached) {
    if (fImpl)
        fImpl->noteRemovals(aReached);
}
void UseDef::noteRemovals(unsigned aReached, Node* const* aRoots, std::size_t aCount) {
    if (fImpl)
        fImpl->noteRemovals(aReached, aRoots, aCount, true);
}
void UseDef::update() {
    if (!fImpl)
        return;
    fImpl->dropDefDefSets();
    fImpl->update();
    // What the update's solve took and gave back lies in the context's cache for the next build, idle
    // while the pass reads the chains and asks the allocator for its own memory: it goes back there,
    // where both find it.
    if (fFcn)
        cg_ctx_give_back_kept_for_builds(fFcn->ctx());
}
bool UseDefInternal::sKeepAcrossUpdates = true;
void UseDef::setUpdatesKeepLists(bool aOn) {
    UseDefInternal::sKeepAcrossUpdates = aOn;
}
bool UseDef::changedUses(std::vector<Node*>& aOut) const {
    return fImpl && fImpl->changedUses(aOut);
}
void UseDef::forEachUseWithOneDef(const std::function<void(Node*, Node*)>& aVisit) const {
    if (fImpl)
        fImpl->forEachUseWithOneDef(aVisit);
}
void UseDef::usesWithOneDef(std::vector<std::pair<Node*, Node*>>& aOut) const {
    if (fImpl)
        fImpl->forEachUseWithOneDef([&](Node* aUse, Node* aDef) { aOut.emplace_back(aUse, aDef); });
}

// ---- DOT dump

namespace {

// Pre-order from an explicit stack: operand trees can be arbitrarily deep.
void collectChainNodes(Node* aNode, std::vector<Node*>& aVars, std::vector<Node*>& aCalls) {
    walkOperandTree(aNode, [&](Node* aN) {
        if (VarExpr::isa(aN))
            aVars.push_back(aN);
        if (AbstractCallExpr::isa(aN))
            aCalls.push_back(aN);
        return true;
    });
}

std::string stmtText(const Stmt* aStmt) {
    return nodeToStringPP(aStmt);
}

} // namespace

void UseDef::dumpChains(std::ostringstream& aOut) const {
    aOut << "\ndigraph G {\n";
    Cfg* cfg = fFcn ? fFcn->cfg() : nullptr;
    if (!cfg || !fImpl) {
        aOut << "}\n";
        return;
    }
    MemPool* scratch = cg_pool_create_(cfg->ctx(), kFile, 5);
    dumpChainsIn(aOut, cfg, scratch);
    cg_pool_destroy(cfg->ctx(), scratch);
}

void UseDef::dumpChainsIn(std::ostringstream& aOut, Cfg* cfg, MemPool* scratch) const {
    Array<Stmt*>* order = cfg->topological(scratch);
    IdMap<Node*, int> position(scratch, 10);
    for (int i = 0; i < order->size(); ++i)
        position.put(order->get(i), i);
    std::unordered_set<const Stmt*> declared;
    auto posOf = [&](Node* aNode) {
        Stmt* root = aNode ? aNode->rootStmt() : nullptr;
        int p = 0;
        if (root)
            position.get(root, p);
        return p;
    };
    auto declare = [&](Node* aNode) {
        Stmt* root = aNode ? aNode->rootStmt() : nullptr;
        if (!root || !declared.insert(root).second)
            return;
        const int p = posOf(root);
        aOut << "node_" << p << " [label=\"" << p << ": " << stmtText(root) << "\" ];\n";
    };
    static const char* const kHeads[4] = {" arrowhead = normal ]; \n", " arrowhead = empty ]; \n",
                                          " arrowhead = diamond ]; \n", " arrowhead = odiamond ]; \n"};
    // Written in the order uses, defs, def-def inverses, def-defs.
    static const int kMaps[4] = {UseDefInternal::kUses, UseDefInternal::kDefs, UseDefInternal::kDefDefInvs,
                                 UseDefInternal::kDefDefs};
    auto writeNode = [&](Node* aNode) {
        for (int k = 0; k < 4; ++k) {
            if (!fImpl->map(kMaps[k]))
                continue;
            for (NodeList* e = fImpl->head(kMaps[k], aNode); e; e = e->next) {
                if (kMaps[k] != UseDefInternal::kDefDefInvs)
                    declare(aNode);
                declare(e->node);
                Var* var = edgeVar(aNode, e);
                const char* name = var && var->name() ? var->name() : "";
                aOut << "node_" << posOf(aNode) << " -> node_" << posOf(e->node) << " [label = \"" << name
                     << "\"" << kHeads[k];
            }
        }
    };
    std::vector<Node*> vars;
    std::vector<Node*> calls;
    for (int i = 0; i < order->size(); ++i) {
        Stmt* s = order->get(i);
        if (StartStmt::isa(s) || EndStmt::isa(s)) {
            writeNode(s);
            continue;
        }
        vars.clear();
        calls.clear();
        for (int k = s->numInData(); k-- > 0;)
            collectChainNodes(s->inData(k), vars, calls);
        for (Node* n : vars)
            writeNode(n);
        for (Node* n : calls)
            writeNode(n);
    }
    aOut << "}\n";
    poolDelete(order);
}

void UseDef::dumpChains(std::string aFileName) const {
    std::ostringstream text;
    dumpChains(text);
    std::ofstream file(aFileName, std::ios::out | std::ios::trunc);
    if (file)
        file << text.str();
}

void UseDef::dumpChainsToFile(const char* aFileName) const {
    dumpChains(std::string(aFileName ? aFileName : ""));
}

} // namespace CG
