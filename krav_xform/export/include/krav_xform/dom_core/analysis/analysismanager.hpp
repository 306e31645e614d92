#pragma once
// CG::analysis::AnalysisManager: the per-context cache of a function's analyses.
//
// A run of passes (the scheduler) creates one for its duration. It installs itself in its context's
// fAnalysisManager when the context has none, and takes itself out again when it is destroyed; passes
// reach it through the static get* entry points. The manager works on one function at a time: fcnBegin
// makes a function current (dropping what was cached for another one) and fcnEnd drops everything.
// A cached analysis is handed out again only while the graph's modification count is the one it was
// built at and its parameters cover the request; any edit of the graph makes the next request rebuild.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "krav_xform/analysis/alias.hpp"
#include "krav_xform/analysis/availableexpressions.hpp"
#include "krav_xform/analysis/usedef.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/ref.hpp"
#include "voxr/cfg/pst.hpp"

namespace CG {
class Fcn;
}

namespace CG::analysis {

class AnalysisManagerImpl;

struct AliasParams {
    Alias::Options fOptions = Alias::DefaultOptions;
};
struct PstParams {
    Pst::PstFlavor fFlavor = Pst::PST_MAXIMAL_BLOCKS;
};
struct AvailParams {};

// One cached analysis of the current function, with the parameters and the graph modification count
// it was built at.
template <class T, class Params> class AnalysisContainer {
  public:
    AnalysisContainer(MemPool* aPool, AnalysisManagerImpl* aOwner, unsigned aEvent)
        : fPool(aPool), fOwner(aOwner), fEvent(aEvent) {}
    virtual ~AnalysisContainer() {
        drop();
        // A result still in a pass's hands goes with the manager, as when it lived in the manager's pool.
        for (auto& [pool, count] : fRetired)
            cg_pool_destroy(cg_pool_ctx(pool), pool);
        if (fOwnsParams && fParams)
            poolDelete(fParams);
    }
    AnalysisContainer(const AnalysisContainer&) = delete;
    AnalysisContainer& operator=(const AnalysisContainer&) = delete;

    virtual bool isCompatible(const Params& aStored, const Params& aRequested) const = 0;
    // Builds in aPool.
    virtual T* create(Fcn* aFcn, const Params& aParams, MemPool* aPool) = 0;
    // Whether a result is built in a pool of its own (see drop).
    virtual bool ownPool() const { return false; }

    void request(Ref<T>& aOut, Fcn* aFcn, const Params& aParams);
    // A result built in a pool of its own gives the pool back once the last handle on it has gone: in
    // the manager's pool its freed blocks served only the manager's later builds and lay idle beside
    // the memory of every other pass (a deep nest's region trees).
    void drop() {
        if (fBuildPool)
            fRetired.emplace_back(fBuildPool, fBuildCount);
        fBuildPool = nullptr;
        fBuildCount = nullptr;
        fAnalysis.reset();
        fAdopted = false;
        sweep();
    }
    // Gives back the pools of dropped results that nobody holds any more (their handles count in a
    // block of the manager's pool, which outlives them).
    void sweep() {
        for (std::size_t i = 0; i < fRetired.size();) {
            if (fRetired[i].second->fCount > 0) {
                ++i;
                continue;
            }
            cg_pool_destroy(cg_pool_ctx(fRetired[i].first), fRetired[i].first);
            mempool_recycle(fRetired[i].second);
            fRetired[i] = fRetired.back();
            fRetired.pop_back();
        }
    }
    void dropIfStale(std::uint64_t aModCount) {
        if (fModificationCount != aModCount)
            drop();
        else
            sweep();
    }
    bool holds() const { return !fAnalysis.isNull(); }
    // Whether a request at aModCount with aParams would be answered from what is held.
    bool atHand(std::uint64_t aModCount, const Params& aParams) const {
        return !fAnalysis.isNull() && fModificationCount == aModCount && fParams && isCompatible(*fParams, aParams);
    }
    // The result built at aFrom is the answer at aTo too (the edits between change nothing it reads).
    void carryOver(std::uint64_t aFrom, std::uint64_t aTo) {
        if (!fAnalysis.isNull() && fModificationCount == aFrom)
            fModificationCount = aTo;
    }
    std::uint64_t modificationCount() const { return fModificationCount; }
    // Holds aAnalysis, built with aParams, as the answer at aModCount.
    void adopt(Ref<T> aAnalysis, const Params& aParams, std::uint64_t aModCount) {
        Params* copy = new (fPool) Params(aParams);
        if (fOwnsParams && fParams)
            poolDelete(fParams);
        fParams = copy;
        if (fAnalysis.get() != aAnalysis.get())
            drop();
        fAnalysis = std::move(aAnalysis);
        fModificationCount = aModCount;
        fAdopted = true;
    }
    // What is held, whether or not it is current; its parameters (null when nothing is held).
    const Ref<T>& held() const { return fAnalysis; }
    const Params* heldParams() const { return fAnalysis.isNull() ? nullptr : fParams; }
    // Whether what is held was handed to the container (adopt) rather than built by a request.
    bool adopted() const { return !fAnalysis.isNull() && fAdopted; }

  protected:
    MemPool* fPool;
    AnalysisManagerImpl* fOwner;
    Params* fParams = nullptr;
    bool fOwnsParams = true;
    Ref<T> fAnalysis;
    MemPool* fBuildPool = nullptr;   // what fAnalysis lives in when a request built it in a pool of its own
    RefCount* fBuildCount = nullptr; // and the count of its handles
    // The pools of dropped results and the counts of their handles, until the last handle has gone.
    std::vector<std::pair<MemPool*, RefCount*>> fRetired;
    std::uint64_t fModificationCount = ~std::uint64_t(0);
    unsigned fEvent;
    bool fAdopted = false;
};

class AliasContainer : public AnalysisContainer<Alias, AliasParams> {
  public:
    AliasContainer(MemPool* aPool, AnalysisManagerImpl* aOwner);
    bool isCompatible(const AliasParams& aStored, const AliasParams& aRequested) const override;
    Alias* create(Fcn* aFcn, const AliasParams& aParams, MemPool* aPool) override;
    bool ownPool() const override { return true; }
    const AliasedVarsWalk* fWalked = nullptr; // what a request offers to build from (for one request)
};
class PstContainer : public AnalysisContainer<Pst, PstParams> {
  public:
    PstContainer(MemPool* aPool, AnalysisManagerImpl* aOwner);
    bool isCompatible(const PstParams& aStored, const PstParams& aRequested) const override;
    Pst* create(Fcn* aFcn, const PstParams& aParams, MemPool* aPool) override;
    bool ownPool() const override { return true; }
    // The topological order a request offers to build from (for one request).
    Stmt* const* fOrder = nullptr;
    int fOrderSize = 0;
};
class UseDefContainer : public AnalysisContainer<UseDef, UseDefParams> {
  public:
    UseDefContainer(MemPool* aPool, AnalysisManagerImpl* aOwner);
    bool isCompatible(const UseDefParams& aStored, const UseDefParams& aRequested) const override;
    UseDef* create(Fcn* aFcn, const UseDefParams& aParams, MemPool* aPool) override;
    // Chains held at aModCount with defs lists only answer aRequested, which asks for uses lists too,
    // once those are made from them (UseDef::completeUses): they are, and the held parameters say so.
    // False, nothing changed, where they would not answer it then or cannot be completed.
    bool completeFor(std::uint64_t aModCount, const UseDefParams& aRequested);
};
class AvailContainer : public AnalysisContainer<AvailableExpressionsIterator, AvailParams> {
  public:
    AvailContainer(MemPool* aPool, AnalysisManagerImpl* aOwner);
    bool isCompatible(const AvailParams& aStored, const AvailParams& aRequested) const override;
    AvailableExpressionsIterator* create(Fcn* aFcn, const AvailParams& aParams, MemPool* aPool) override;
};

class AnalysisManager {
  public:
    explicit AnalysisManager(CG_Ctx* aCtx);
    ~AnalysisManager();
    AnalysisManager(const AnalysisManager&) = delete;
    AnalysisManager& operator=(const AnalysisManager&) = delete;

    // Makes aFcn current, dropping the cached results first, unless it already is current. A function
    // without a control-flow graph has nothing to analyse: the current function is then null.
    void fcnBegin(Fcn* aFcn);
    // Drops the cached results and clears the current function, whatever aFcn is (and what was
    // handed over for aFcn).
    void fcnEnd(Fcn* aFcn);
    Fcn* currentFcn() const;
    // Drops what was built at another modification count than the current function's graph has now: a
    // run that keeps the manager between passes releases results of edited IR before the next pass runs.
    void dropStale();

    // Requests for the current function. Without a current function (or one whose graph went) the
    // answer is an empty reference.
    Ref<UseDef> requestUseDef(UseDefParams& aParams);
    Ref<Alias> requestAlias(Alias::Options aOptions, const AliasedVarsWalk* aWalked = nullptr);
    Ref<Pst> requestPst(Pst::PstFlavor aFlavor, Stmt* const* aTopological = nullptr, int aNumStmts = 0);
    Ref<AvailableExpressionsIterator> requestAvail();

    // Entry points of the passes: the registered manager's answer, or a fresh analysis of aFcn in
    // aPool that nobody caches.
    static Ref<UseDef> getUseDef(Fcn* aFcn, MemPool* aPool, UseDefParams& aParams);
    // aWalked: the set a walk over aFcn's whole node list gathered, from which a new answer is made
    // instead of walking the list again.
    static Ref<Alias> getAlias(Fcn* aFcn, MemPool* aPool, Alias::Options aOptions,
                               const AliasedVarsWalk* aWalked = nullptr);
    // aTopological: the graph's topological order as Cfg::topological gives it now, from the caller's own
    // walk, which a new tree is built from instead of ordering the graph again.
    static Ref<Pst> getPst(Fcn* aFcn, MemPool* aPool, Pst::PstFlavor aFlavor, Stmt* const* aTopological = nullptr,
                           int aNumStmts = 0);
    static Ref<AvailableExpressionsIterator> getAvail(Fcn* aFcn, MemPool* aPool);
    // For a caller whose edits of aFcn since its graph's modification count was aFrom took no address,
    // let none escape and read no variable a pointer may reach that was not read before: the alias
    // result the registered manager holds from aFrom is still the answer, and a later request gets it.
    static void keepAliasSince(Fcn* aFcn, std::uint64_t aFrom);
    // For a caller whose edits of aFcn since its graph's modification count was aFrom added, removed and
    // moved no statement and no edge, or whose edits the tree followed (Pst::stmtsRemoved): the region
    // tree the registered manager holds from aFrom is still the answer, and a later request gets it.
    static void keepPstSince(Fcn* aFcn, std::uint64_t aFrom);
    // Whether the registered manager holds aPst as the region tree of aFcn's graph as it is now.
    static bool holdsPst(Fcn* aFcn, const Pst* aPst);
    // The region tree the registered manager holds for aFcn's graph as it is now, or null (none is built).
    static const Pst* pstAtHand(Fcn* aFcn);
    // Whether getAlias would answer from the cache, without building.
    static bool aliasAtHand(Fcn* aFcn, Alias::Options aOptions);
    // aUseDef holds the chains of aFcn's graph as it is now, as a build with aParams would give them
    // (not necessarily in order): the registered manager, when aFcn is its current function, answers
    // with them until the next edit.
    static void keepUseDef(Fcn* aFcn, Ref<UseDef> aUseDef, const UseDefParams& aParams);
    // For a reader of both ways that takes no order of the uses lists: chains the registered manager
    // holds for aFcn with defs lists only, which would answer a request with aParams but for the uses
    // lists, get those made from them (one pass over their lists instead of a build), and then answer
    // it. Whether they do now; false, nothing changed, where they would not.
    static bool completeUseDefFor(Fcn* aFcn, const UseDefParams& aParams);

    // Chains a pass ends with, handed to the next one. A run that drops every handed-over result
    // before any pass that may delete a function switches this on (off by default: such a result
    // refers to its function until it is taken or dropped).
    void setTakesHandOvers(bool aOn);
    // Whether another pass follows the one about to run (on by default). Off, that pass still takes
    // what was handed over to it but hands nothing on: handOverPool answers null, and neither chains
    // handed over nor those it read are kept for a pass that never comes.
    void setPassFollows(bool aOn);
    // The pool to build chains in that may be handed over for aFcn: the registered manager's, when it
    // takes hand-overs; null otherwise (the caller keeps its chains to itself).
    static MemPool* handOverPool(Fcn* aFcn);
    // aUseDef (made in handOverPool(aFcn)) holds the chains of aFcn's graph as it is now, exactly as
    // a build with aParams would give them, in order. The registered manager keeps them at the graph's
    // current modification count: when aFcn becomes current with that count, a request they answer
    // gets them; unless they take more than half the memory of aFcn's graph. The caller
    // leaves aFcn in place.
    static void handOverUseDef(Fcn* aFcn, Ref<UseDef> aUseDef, const UseDefParams& aParams);
    // aSharedEdits of the context's shared edits (CG_Ctx::sharedEdits) were made by removing local
    // variables of aFcn that nothing refers to: no other function's graph changed, and what was handed
    // over for the other functions still holds.
    static void noteEditsOfOwnLocals(Fcn* aFcn, std::uint64_t aSharedEdits);
    // Whether chains built with aHeld answer a request with aWanted.
    static bool useDefCovers(const UseDefParams& aHeld, const UseDefParams& aWanted);
    // The chains the registered manager holds for aFcn as the answer at its graph's current
    // modification count, without building any (empty when none are at hand).
    static Ref<UseDef> useDefAtHand(Fcn* aFcn);
    // The parameters useDefAtHand's chains answer for (null when none are at hand): those of a request
    // they were handed over or kept for, which may say more than the chains' own.
    static const UseDefParams* useDefParamsAtHand(Fcn* aFcn);
    // A check of chains a pass keeps or hands over, and of those the registered manager answers a
    // request with from what it holds (the random-IR runner's --check-chains): called with them and the
    // parameters they answer for, on the graph as it is then. Not from useDefAtHand nor keepUseDefSince:
    // a keeper carries its chains and asks whether they are still the ones held while it is still
    // solving them again. The manager is out of the context during the call, so that a build there takes
    // nothing it holds. Null (the default) checks nothing.
    using HeldChainsCheck = void (*)(Fcn* aFcn, const UseDef& aChains, const UseDefParams& aParams);
    static void setHeldChainsCheck(HeldChainsCheck aCheck);
    // For a caller whose edits of aFcn since its graph's modification count was aFrom left the chains
    // held then exactly those a new build would give (it purged the nodes it took away from them): they
    // are the answer at the current count too.
    static void keepUseDefSince(Fcn* aFcn, std::uint64_t aFrom);
    // For a caller done with the chains of aFcn that is about to edit its graph: the registered manager
    // forgets the chains it holds for it (they would be stale after the edits), so that their memory
    // serves the edits.
    static void releaseUseDef(Fcn* aFcn);
    // The same for the region tree.
    static void releasePst(Fcn* aFcn);
    // Whether aUseDef is small enough beside aFcn's graph to be kept when handed over.
    static bool handOverFits(Fcn* aFcn, const UseDef& aUseDef);
    // A pass whose run found nothing left to take away in aFcn's graph, as it is now, under settings
    // aKey, notes it with the registered manager that takes hand-overs (none: nothing is noted).
    // settledSince answers whether that holds still: noted with aKey and neither aFcn's graph nor the
    // context's shared objects edited since, apart from other functions' unused locals removed
    // (noteEditsOfOwnLocals). Dropped with the hand-overs.
    static void noteSettled(Fcn* aFcn, unsigned aKey);
    static bool settledSince(Fcn* aFcn, unsigned aKey);
    // Drops the handed-over results not taken yet.
    void dropHandOvers();
    std::size_t handOverCount() const;

    std::uint64_t cacheHits() const;
    std::uint64_t totalRequests() const;
    void setDisableLimit(std::uint64_t aLimit);
    std::uint64_t getDisableLimit() const;
    void resetDisableLimit();

    CG_Ctx* ctx() const { return fCtx; }
    // Null only for a manager made without a context.
    MemPool* pool() const { return fPool ? fPool->pool() : nullptr; }
    // Whether this manager is the one its context points to because it installed itself there.
    bool installedInCtx() const;
    // How many times the cached results were dropped by fcnBegin/fcnEnd (and destruction).
    std::uint64_t dropCount() const { return fDrops; }

  private:
    AnalysisManager& self() { return *this; }
    static AnalysisManager* takingHandOvers(Fcn* aFcn);
    void dropResults();

    CG_Ctx* fCtx;
    std::optional<ManagedCGPool> fPool;
    AnalysisManagerImpl* fImpl = nullptr;
    std::uint64_t fDrops = 0;
};

} // namespace CG::analysis
