// The analysis manager: one cached analysis of each kind for the current function, keyed on the
// graph's modification count.

#include "krav_xform/dom_core/analysis/analysismanager.hpp"

#include <unordered_map>
#include <utility>

#include "voxr/base/assert.hpp"
#include "voxr/base/ctevent.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/fcn/fcn.hpp"

namespace CG::analysis {

namespace {
constexpr const char* kFile = "dom_core/analysis/analysismanager";
} // namespace

class AnalysisManagerImpl {
  public:
    AnalysisManagerImpl(CG_Ctx* aCtx, MemPool* aPool, AnalysisManager& aManager)
        : fCtx(aCtx), fPool(aPool), fManager(aManager), fAliasContainer(aPool, this),
          fPstContainer(aPool, this), fUseDefContainer(aPool, this), fAvailContainer(aPool, this) {}

    void dropAll() {
        fAliasContainer.drop();
        fPstContainer.drop();
        fUseDefContainer.drop();
        fAvailContainer.drop();
    }
    void dropStale(std::uint64_t aModCount) {
        fAliasContainer.dropIfStale(aModCount);
        fPstContainer.dropIfStale(aModCount);
        fUseDefContainer.dropIfStale(aModCount);
        fAvailContainer.dropIfStale(aModCount);
    }

    // Chains handed over for a function that is not current, with the count they answer at.
    // The graph's own edits and the context's shared ones are kept apart: shared edits said to
    // touch no other function's graph (fExcused) do not make the chains stale.
    struct HandOver {
        Ref<UseDef> fUseDef;
        UseDefParams fParams;
        std::uint64_t fOwnEdits;
        std::uint64_t fShared;
        std::uint64_t fExcused;
    };
    HandOver handOver(Fcn* aFcn, Ref<UseDef> aUseDef, const UseDefParams& aParams) const {
        const std::uint64_t shared = aFcn->ctx() ? aFcn->ctx()->sharedEdits() : 0;
        return HandOver{std::move(aUseDef), aParams, aFcn->cfg()->modCount() - shared, shared, fExcused};
    }

    // Chains that were handed over for the current function and still answer at its graph's count go
    // back to wait for its next pass, instead of being dropped with the function: a pass that read
    // them, or kept them through its edits, must not cost the next one a build. None comes after the last.
    void keepHandedChains(bool aForLast) {
        Fcn* fcn = fCurrentFcn;
        if (!fTakesHandOvers || !(fPassFollows || aForLast) || !fcn || !fcn->cfg() || !fUseDefContainer.adopted())
            return;
        const UseDefParams* params = fUseDefContainer.heldParams();
        const Ref<UseDef>& chains = fUseDefContainer.held();
        if (!params || fUseDefContainer.modificationCount() != fcn->cfg()->modCount() || chains->fcn() != fcn ||
            !AnalysisManager::handOverFits(fcn, *chains))
            return;
        fHandOvers.insert_or_assign(fcn, handOver(fcn, chains, *params));
    }

    // Makes what was handed over for the (new) current function its cached use-def, when its graph is
    // still as the chains describe it.
    void takeHandOver() {
        if (fHandOvers.empty() || !fCurrentFcn)
            return;
        auto it = fHandOvers.find(fCurrentFcn);
        if (it == fHandOvers.end())
            return;
        HandOver h = std::move(it->second);
        fHandOvers.erase(it);
        Cfg* cfg = fCurrentFcn->cfg();
        const std::uint64_t shared = fCurrentFcn->ctx() ? fCurrentFcn->ctx()->sharedEdits() : 0;
        if (cfg && cfg->modCount() - shared == h.fOwnEdits && shared - h.fShared == fExcused - h.fExcused)
            fUseDefContainer.adopt(std::move(h.fUseDef), h.fParams, cfg->modCount());
    }

    // A function some pass left with nothing to take away: the counts as handOver takes them.
    struct Settled {
        unsigned fKey;
        std::uint64_t fOwnEdits;
        std::uint64_t fShared;
        std::uint64_t fExcused;
    };

    CG_Ctx* fCtx;
    MemPool* fPool;
    AnalysisManager& fManager;
    std::unordered_map<Fcn*, HandOver> fHandOvers;
    std::unordered_map<Fcn*, Settled> fSettled;
    bool fTakesHandOvers = false;
    bool fPassFollows = true;
    bool fKeepForLast = false; // setPassFollows(false) until the next fcnBegin
    std::uint64_t fExcused = 0;
    Fcn* fCurrentFcn = nullptr;
    std::uint64_t fTotalRequests = 0;
    std::uint64_t fCacheHits = 0;
    std::uint64_t fDisableLimit = ~std::uint64_t(0);
    bool fRegistered = false;
    AliasContainer fAliasContainer;
    PstContainer fPstContainer;
    UseDefContainer fUseDefContainer;
    AvailContainer fAvailContainer;
};

template <class T, class Params>
void AnalysisContainer<T, Params>::request(Ref<T>& aOut, Fcn* aFcn, const Params& aParams) {
    const std::uint64_t currentModCount = aFcn->cfg()->modCount();
    ++fOwner->fTotalRequests;
    fOwner->dropStale(currentModCount);
    if (!fAnalysis.isNull() && fParams && isCompatible(*fParams, aParams)) {
        if (fModificationCount != currentModCount)
            client_assertion_failed(kFile, 548, "fModificationCount == currentModCount");
        ++fOwner->fCacheHits;
        cg_log_ct_fcn_event(static_cast<int>(fEvent), aFcn, nullptr);
        aOut = fAnalysis;
        return;
    }
    Params* copy = new (fPool) Params(aParams);
    if (fOwnsParams && fParams)
        poolDelete(fParams);
    fParams = copy;
    // What is held does not answer: it goes before the new one is built, so that the two (chains of
    // other modes, say) are never held at once.
    drop();
    // The pool is this container's only once the result is: a build may ask for other analyses, whose
    // requests drop what is stale, this container's too.
    // Only over a large graph: a small function's analyses are small, and a pool each costs time.
    constexpr unsigned long long kOwnPoolFrom = 1ull << 20;
    CG_Ctx* ctx = ownPool() && mempool_held_bytes(aFcn->cfg()->pool()) >= kOwnPoolFrom ? cg_pool_ctx(fPool) : nullptr;
    MemPool* own = ctx ? cg_pool_create(ctx) : nullptr;
    T* result = create(aFcn, *fParams, own ? own : fPool);
    drop();
    if (own) {
        fBuildCount = new (fPool) RefCount{0, 0};
        fAnalysis = Ref<T>(own, result, fBuildCount);
        fBuildPool = own;
    } else {
        fAnalysis = Ref<T>(fPool, result);
    }
    fModificationCount = currentModCount;
    fAdopted = false;
    aOut = fAnalysis;
}

AliasContainer::AliasContainer(MemPool* aPool, AnalysisManagerImpl* aOwner)
    : AnalysisContainer(aPool, aOwner, CT_EVENT_ALIAS_CACHE_HIT) {}
bool AliasContainer::isCompatible(const AliasParams& aStored, const AliasParams& aRequested) const {
    return aStored.fOptions == aRequested.fOptions;
}
Alias* AliasContainer::create(Fcn* aFcn, const AliasParams& aParams, MemPool* aPool) {
    if (fWalked)
        return new (aPool) Alias(aPool, aFcn, aParams.fOptions, *fWalked);
    return new (aPool) Alias(aPool, aFcn, aParams.fOptions);
}

PstContainer::PstContainer(MemPool* aPool, AnalysisManagerImpl* aOwner)
    : AnalysisContainer(aPool, aOwner, CT_EVENT_PST_CACHE_HIT) {}
bool PstContainer::isCompatible(const PstParams& aStored, const PstParams& aRequested) const {
    return aStored.fFlavor == aRequested.fFlavor;
}
Pst* PstContainer::create(Fcn* aFcn, const PstParams& aParams, MemPool* aPool) {
    if (fOrder && aFcn->cfg())
        return new (aPool) Pst(aFcn->cfg(), aPool, aParams.fFlavor, fOrder, fOrderSize);
    return new (aPool) Pst(aFcn, aPool, aParams.fFlavor);
}

UseDefContainer::UseDefContainer(MemPool* aPool, AnalysisManagerImpl* aOwner)
    : AnalysisContainer(aPool, aOwner, CT_EVENT_USE_DEF_CACHE_HIT) {}
bool UseDefContainer::isCompatible(const UseDefParams& aStored, const UseDefParams& aRequested) const {
    return AnalysisManager::useDefCovers(aStored, aRequested);
}

namespace {
// aParams, with aChains added to the chain kinds.
UseDefParams withChains(const UseDefParams& aParams, int aChains) {
    UseDefParams copy(aParams.getChainsMode() | aChains, aParams.getMode(), aParams.getMaxAnalyzableMatrixThreshold(),
                      aParams.getIgnoreAliases());
    copy.setInitialMapSize(aParams.getInitialMapSize());
    return copy;
}
} // namespace

bool UseDefContainer::completeFor(std::uint64_t aModCount, const UseDefParams& aRequested) {
    if (fAnalysis.isNull() || !fParams || fModificationCount != aModCount || isCompatible(*fParams, aRequested))
        return false;
    if (!(aRequested.getChainsMode() & UseDefParams::DefUseChains) ||
        (fParams->getChainsMode() & UseDefParams::DefUseChains))
        return false;
    const UseDefParams wider = withChains(*fParams, UseDefParams::DefUseChains);
    if (!isCompatible(wider, aRequested) || !fAnalysis->completeUses())
        return false;
    UseDefParams* copy = new (fPool) UseDefParams(wider);
    if (fOwnsParams)
        poolDelete(fParams);
    fParams = copy;
    return true;
}

bool AnalysisManager::useDefCovers(const UseDefParams& aStored, const UseDefParams& aRequested) {
    const bool modes = aStored.getMode() == aRequested.getMode() ||
                       (aStored.getMode() == UseDefParams::AccessPathMode &&
                        aRequested.getMode() == UseDefParams::WholeVarMode);
    const bool chains = (aStored.getChainsMode() & aRequested.getChainsMode()) == aRequested.getChainsMode();
    // Chains holding def-def sets lack the lists of whole definitions: they answer only a caller that
    // reads the sets too.
    const int defDefs = UseDefParams::DefDefChains | UseDefParams::DefDefSets;
    const bool setsRead = (aStored.getChainsMode() & defDefs) != defDefs ||
                          (aRequested.getChainsMode() & defDefs) != UseDefParams::DefDefChains;
    return modes && chains && setsRead &&
           aRequested.getMaxAnalyzableMatrixThreshold() <= aStored.getMaxAnalyzableMatrixThreshold();
}

namespace {
// A plain copy of the five settings, whatever the caller's parameter class.
UseDefParams plainCopy(const UseDefParams& aParams) {
    return withChains(aParams, 0);
}

// The same, with the uses lists aUseDef holds since it completed them (a keeper passes the parameters
// it was built with).
UseDefParams heldCopy(const UseDefParams& aParams, const UseDef& aUseDef) {
    return withChains(aParams, aUseDef.chainsMode() & UseDefParams::DefUseChains);
}

UseDef* buildUseDef(MemPool* aPool, Fcn* aFcn, const UseDefParams& aParams) {
    Ref<UseDefParams> params(aPool, new (aPool) UseDefParams(plainCopy(aParams)));
    UseDef* useDef = new (aPool) UseDef(aFcn, params);
    useDef->doit();
    return useDef;
}
} // namespace

UseDef* UseDefContainer::create(Fcn* aFcn, const UseDefParams& aParams, MemPool* aPool) {
    return buildUseDef(aPool, aFcn, aParams);
}

AvailContainer::AvailContainer(MemPool* aPool, AnalysisManagerImpl* aOwner)
    : AnalysisContainer(aPool, aOwner, CT_EVENT_AVAIL_CACHE_HIT) {}
bool AvailContainer::isCompatible(const AvailParams&, const AvailParams&) const {
    return true;
}
AvailableExpressionsIterator* AvailContainer::create(Fcn* aFcn, const AvailParams&, MemPool* aPool) {
    return new (aPool) AvailableExpressionsIterator(aFcn);
}

// ---- manager

AnalysisManager::AnalysisManager(CG_Ctx* aCtx) : fCtx(aCtx) {
    if (!fCtx) {
        client_assertion_failed(kFile, 425, "fCtx");
        return;
    }
    fPool.emplace(fCtx);
    fImpl = new (fPool->pool()) AnalysisManagerImpl(fCtx, fPool->pool(), *this);
    if (!fCtx->fAnalysisManager) {
        fCtx->fAnalysisManager = this;
        fImpl->fRegistered = true;
    }
}

AnalysisManager::~AnalysisManager() {
    if (!fCtx) {
        client_assertion_failed(kFile, 434, "fCtx");
        return;
    }
    if (fImpl->fRegistered) {
        if (!fCtx->fAnalysisManager)
            client_assertion_failed(kFile, 438, "fCtx->fAnalysisManager");
        else if (fCtx->fAnalysisManager != &self())
            client_assertion_failed(kFile, 439, "fCtx->fAnalysisManager == &fManager");
        // Never leave the context pointing at a destroyed manager.
        if (fCtx->fAnalysisManager == this || !fCtx->fAnalysisManager)
            fCtx->fAnalysisManager = nullptr;
    }
    dropResults();
    poolDelete(fImpl);
    fImpl = nullptr;
}

void AnalysisManager::dropResults() {
    ++fDrops;
    if (fImpl)
        fImpl->dropAll();
}

void AnalysisManager::fcnBegin(Fcn* aFcn) {
    if (!fImpl)
        return;
    // The first change of function in the last pass still keeps what the pass before it left.
    const bool forLast = std::exchange(fImpl->fKeepForLast, false);
    if (aFcn == fImpl->fCurrentFcn)
        return;
    fImpl->keepHandedChains(forLast);
    dropResults();
    fImpl->fCurrentFcn = aFcn && aFcn->cfg() ? aFcn : nullptr;
    fImpl->takeHandOver();
}

void AnalysisManager::fcnEnd(Fcn* aFcn) {
    if (!fImpl)
        return;
    dropResults();
    fImpl->fCurrentFcn = nullptr;
    if (aFcn)
        fImpl->fHandOvers.erase(aFcn);
}

void AnalysisManager::setTakesHandOvers(bool aOn) {
    if (!fImpl)
        return;
    fImpl->fTakesHandOvers = aOn;
    if (!aOn)
        dropHandOvers();
}

void AnalysisManager::setPassFollows(bool aOn) {
    if (!fImpl)
        return;
    fImpl->fPassFollows = aOn;
    fImpl->fKeepForLast = !aOn;
}

void AnalysisManager::dropHandOvers() {
    if (fImpl) {
        fImpl->fHandOvers.clear();
        fImpl->fSettled.clear();
    }
}

void AnalysisManager::noteSettled(Fcn* aFcn, unsigned aKey) {
    AnalysisManager* m = takingHandOvers(aFcn);
    if (!m)
        return;
    const std::uint64_t shared = aFcn->ctx()->sharedEdits();
    m->fImpl->fSettled.insert_or_assign(
        aFcn, AnalysisManagerImpl::Settled{aKey, aFcn->cfg()->modCount() - shared, shared, m->fImpl->fExcused});
}

bool AnalysisManager::settledSince(Fcn* aFcn, unsigned aKey) {
    AnalysisManager* m = takingHandOvers(aFcn);
    if (!m)
        return false;
    auto it = m->fImpl->fSettled.find(aFcn);
    if (it == m->fImpl->fSettled.end())
        return false;
    const AnalysisManagerImpl::Settled& s = it->second;
    const std::uint64_t shared = aFcn->ctx()->sharedEdits();
    return s.fKey == aKey && aFcn->cfg()->modCount() - shared == s.fOwnEdits &&
           shared - s.fShared == m->fImpl->fExcused - s.fExcused;
}

std::size_t AnalysisManager::handOverCount() const {
    return fImpl ? fImpl->fHandOvers.size() : 0;
}

void AnalysisManager::dropStale() {
    if (!fImpl)
        return;
    Fcn* fcn = fImpl->fCurrentFcn;
    if (fcn && fcn->cfg())
        fImpl->dropStale(fcn->cfg()->modCount());
    else
        dropResults();
}

Fcn* AnalysisManager::currentFcn() const {
    return fImpl ? fImpl->fCurrentFcn : nullptr;
}

bool AnalysisManager::installedInCtx() const {
    return fImpl && fImpl->fRegistered;
}

namespace {
AnalysisManager::HeldChainsCheck sHeldChainsCheck = nullptr;

void checkHeldChains(Fcn* aFcn, const UseDef& aChains, const UseDefParams& aParams) {
    CG_Ctx* ctx = aFcn->ctx();
    AnalysisManager* registeredOne = ctx ? std::exchange(ctx->fAnalysisManager, nullptr) : nullptr;
    sHeldChainsCheck(aFcn, aChains, aParams);
    if (ctx)
        ctx->fAnalysisManager = registeredOne;
}
} // namespace

void AnalysisManager::setHeldChainsCheck(HeldChainsCheck aCheck) {
    sHeldChainsCheck = aCheck;
}

Ref<UseDef> AnalysisManager::requestUseDef(UseDefParams& aParams) {
    Ref<UseDef> out;
    Fcn* fcn = currentFcn();
    if (fcn && fcn->cfg()) {
        const std::uint64_t hits = fImpl->fCacheHits;
        fImpl->fUseDefContainer.request(out, fcn, plainCopy(aParams));
        if (sHeldChainsCheck && fImpl->fCacheHits != hits && !out.isNull())
            checkHeldChains(fcn, *out, *fImpl->fUseDefContainer.heldParams());
    }
    return out;
}

Ref<Alias> AnalysisManager::requestAlias(Alias::Options aOptions, const AliasedVarsWalk* aWalked) {
    Ref<Alias> out;
    Fcn* fcn = currentFcn();
    if (fcn && fcn->cfg()) {
        fImpl->fAliasContainer.fWalked = aWalked;
        fImpl->fAliasContainer.request(out, fcn, AliasParams{aOptions});
        fImpl->fAliasContainer.fWalked = nullptr;
    }
    return out;
}

Ref<Pst> AnalysisManager::requestPst(Pst::PstFlavor aFlavor, Stmt* const* aTopological, int aNumStmts) {
    Ref<Pst> out;
    Fcn* fcn = currentFcn();
    if (fcn && fcn->cfg()) {
        fImpl->fPstContainer.fOrder = aTopological;
        fImpl->fPstContainer.fOrderSize = aNumStmts;
        fImpl->fPstContainer.request(out, fcn, PstParams{aFlavor});
        fImpl->fPstContainer.fOrder = nullptr;
        fImpl->fPstContainer.fOrderSize = 0;
    }
    return out;
}

Ref<AvailableExpressionsIterator> AnalysisManager::requestAvail() {
    Ref<AvailableExpressionsIterator> out;
    Fcn* fcn = currentFcn();
    if (fcn && fcn->cfg())
        fImpl->fAvailContainer.request(out, fcn, AvailParams{});
    return out;
}

namespace {
// The registered manager, when it is working on aFcn: answering for another function would hand out
// that function's analysis.
AnalysisManager* registered(Fcn* aFcn) {
    CG_Ctx* ctx = aFcn->ctx();
    AnalysisManager* m = ctx ? ctx->fAnalysisManager : nullptr;
    return m && m->currentFcn() == aFcn ? m : nullptr;
}
} // namespace

Ref<UseDef> AnalysisManager::getUseDef(Fcn* aFcn, MemPool* aPool, UseDefParams& aParams) {
    if (!aFcn)
        client_assertion_failed(kFile, 648, "aFcn");
    if (!aPool)
        client_assertion_failed(kFile, 649, "aPool");
    if (!aFcn || !aPool)
        return Ref<UseDef>();
    if (AnalysisManager* m = registered(aFcn))
        return m->requestUseDef(aParams);
    return Ref<UseDef>(aPool, buildUseDef(aPool, aFcn, aParams));
}

Ref<Pst> AnalysisManager::getPst(Fcn* aFcn, MemPool* aPool, Pst::PstFlavor aFlavor, Stmt* const* aTopological,
                                 int aNumStmts) {
    if (!aFcn)
        client_assertion_failed(kFile, 666, "aFcn");
    if (!aPool)
        client_assertion_failed(kFile, 667, "aPool");
    if (!aFcn || !aPool)
        return Ref<Pst>();
    if (AnalysisManager* m = registered(aFcn))
        return m->requestPst(aFlavor, aTopological, aNumStmts);
    if (aTopological && aFcn->cfg())
        return Ref<Pst>(aPool, new (aPool) Pst(aFcn->cfg(), aPool, aFlavor, aTopological, aNumStmts));
    return Ref<Pst>(aPool, new (aPool) Pst(aFcn, aPool, aFlavor));
}

Ref<Alias> AnalysisManager::getAlias(Fcn* aFcn, MemPool* aPool, Alias::Options aOptions,
                                     const AliasedVarsWalk* aWalked) {
    if (!aFcn)
        client_assertion_failed(kFile, 682, "aFcn");
    if (!aPool)
        client_assertion_failed(kFile, 683, "aPool");
    if (!aFcn || !aPool)
        return Ref<Alias>();
    if (AnalysisManager* m = registered(aFcn))
        return m->requestAlias(aOptions, aWalked);
    if (aWalked)
        return Ref<Alias>(aPool, new (aPool) Alias(aPool, aFcn, aOptions, *aWalked));
    return Ref<Alias>(aPool, new (aPool) Alias(aPool, aFcn, aOptions));
}

bool AnalysisManager::aliasAtHand(Fcn* aFcn, Alias::Options aOptions) {
    AnalysisManager* m = aFcn && aFcn->cfg() ? registered(aFcn) : nullptr;
    return m && m->fImpl->fAliasContainer.atHand(aFcn->cfg()->modCount(), AliasParams{aOptions});
}

void AnalysisManager::keepUseDef(Fcn* aFcn, Ref<UseDef> aUseDef, const UseDefParams& aParams) {
    AnalysisManager* m = aFcn && aFcn->cfg() ? registered(aFcn) : nullptr;
    if (m && m->fImpl && !aUseDef.isNull() && aUseDef->fcn() == aFcn) {
        UseDefParams params = heldCopy(aParams, *aUseDef);
        // A keeper passes the parameters the chains were built with; the manager may have had them answer
        // for more (chains by whole variable handed over as those by access path): where it still holds
        // the very chains, that holds on through the keeper's edits, which only keep them exact.
        const UseDefContainer& held = m->fImpl->fUseDefContainer;
        if (held.held().get() == aUseDef.get() && held.heldParams() && useDefCovers(*held.heldParams(), params))
            params = heldCopy(*held.heldParams(), *aUseDef);
        if (sHeldChainsCheck)
            checkHeldChains(aFcn, *aUseDef, params);
        m->fImpl->fUseDefContainer.adopt(std::move(aUseDef), params, aFcn->cfg()->modCount());
    }
}

bool AnalysisManager::completeUseDefFor(Fcn* aFcn, const UseDefParams& aParams) {
    AnalysisManager* m = aFcn && aFcn->cfg() ? registered(aFcn) : nullptr;
    return m && m->fImpl && m->fImpl->fUseDefContainer.completeFor(aFcn->cfg()->modCount(), aParams);
}

void AnalysisManager::keepPstSince(Fcn* aFcn, std::uint64_t aFrom) {
    if (!aFcn || !aFcn->cfg())
        return;
    if (AnalysisManager* m = registered(aFcn); m && m->fImpl)
        m->fImpl->fPstContainer.carryOver(aFrom, aFcn->cfg()->modCount());
}

bool AnalysisManager::holdsPst(Fcn* aFcn, const Pst* aPst) {
    return aPst && pstAtHand(aFcn) == aPst;
}

const Pst* AnalysisManager::pstAtHand(Fcn* aFcn) {
    AnalysisManager* m = aFcn && aFcn->cfg() ? registered(aFcn) : nullptr;
    if (!m || !m->fImpl)
        return nullptr;
    const PstContainer& c = m->fImpl->fPstContainer;
    return c.modificationCount() == aFcn->cfg()->modCount() ? c.held().get() : nullptr;
}

void AnalysisManager::keepAliasSince(Fcn* aFcn, std::uint64_t aFrom) {
    if (!aFcn || !aFcn->cfg())
        return;
    if (AnalysisManager* m = registered(aFcn); m && m->fImpl)
        m->fImpl->fAliasContainer.carryOver(aFrom, aFcn->cfg()->modCount());
}

Ref<UseDef> AnalysisManager::useDefAtHand(Fcn* aFcn) {
    AnalysisManager* m = aFcn && aFcn->cfg() ? registered(aFcn) : nullptr;
    if (!m || !m->fImpl)
        return Ref<UseDef>();
    const UseDefContainer& c = m->fImpl->fUseDefContainer;
    if (c.held().isNull() || c.modificationCount() != aFcn->cfg()->modCount() || c.held()->fcn() != aFcn)
        return Ref<UseDef>();
    return c.held();
}

const UseDefParams* AnalysisManager::useDefParamsAtHand(Fcn* aFcn) {
    if (useDefAtHand(aFcn).isNull())
        return nullptr;
    return registered(aFcn)->fImpl->fUseDefContainer.heldParams();
}

void AnalysisManager::keepUseDefSince(Fcn* aFcn, std::uint64_t aFrom) {
    if (!aFcn || !aFcn->cfg())
        return;
    if (AnalysisManager* m = registered(aFcn); m && m->fImpl)
        m->fImpl->fUseDefContainer.carryOver(aFrom, aFcn->cfg()->modCount());
}

void AnalysisManager::releaseUseDef(Fcn* aFcn) {
    if (!aFcn || !aFcn->cfg())
        return;
    if (AnalysisManager* m = registered(aFcn); m && m->fImpl)
        m->fImpl->fUseDefContainer.drop();
}

void AnalysisManager::releasePst(Fcn* aFcn) {
    if (!aFcn || !aFcn->cfg())
        return;
    if (AnalysisManager* m = registered(aFcn); m && m->fImpl)
        m->fImpl->fPstContainer.drop();
}

// The registered manager, when it takes hand-overs and aFcn has a graph.
AnalysisManager* AnalysisManager::takingHandOvers(Fcn* aFcn) {
    CG_Ctx* ctx = aFcn && aFcn->cfg() ? aFcn->ctx() : nullptr;
    AnalysisManager* m = ctx ? ctx->fAnalysisManager : nullptr;
    return m && m->fImpl && m->fImpl->fTakesHandOvers ? m : nullptr;
}

// Chains waiting for their function are held beside every other function's: kept only while they take
// no more than half of what their graph takes, so that all of them stay within half the IR.
bool AnalysisManager::handOverFits(Fcn* aFcn, const UseDef& aUseDef) {
    return aFcn && aFcn->cfg() && mempool_held_bytes(aUseDef.pool()) <= mempool_held_bytes(aFcn->cfg()->pool()) / 2;
}

MemPool* AnalysisManager::handOverPool(Fcn* aFcn) {
    AnalysisManager* m = takingHandOvers(aFcn);
    return m && m->fImpl->fPassFollows ? m->pool() : nullptr;
}

void AnalysisManager::handOverUseDef(Fcn* aFcn, Ref<UseDef> aUseDef, const UseDefParams& aParams) {
    AnalysisManager* m = takingHandOvers(aFcn);
    if (!m || !m->fImpl->fPassFollows || aUseDef.isNull() || aUseDef->fcn() != aFcn)
        return;
    if (!handOverFits(aFcn, *aUseDef))
        return;
    const UseDefParams params = heldCopy(aParams, *aUseDef);
    if (sHeldChainsCheck)
        checkHeldChains(aFcn, *aUseDef, params);
    AnalysisManagerImpl* impl = m->fImpl;
    const std::uint64_t now = aFcn->cfg()->modCount();
    // The next pass takes these instead of building its own: what the context kept for that build
    // would lie idle beside the chains while the pass's other work asks the allocator for fresh pages.
    cg_ctx_give_back_kept_for_builds(aFcn->ctx());
    if (impl->fCurrentFcn == aFcn) {
        impl->fUseDefContainer.adopt(std::move(aUseDef), params, now);
        return;
    }
    impl->fHandOvers.insert_or_assign(aFcn, impl->handOver(aFcn, std::move(aUseDef), params));
}

void AnalysisManager::noteEditsOfOwnLocals(Fcn* aFcn, std::uint64_t aSharedEdits) {
    if (AnalysisManager* m = takingHandOvers(aFcn))
        m->fImpl->fExcused += aSharedEdits;
}

Ref<AvailableExpressionsIterator> AnalysisManager::getAvail(Fcn* aFcn, MemPool* aPool) {
    if (!aFcn)
        client_assertion_failed(kFile, 697, "aFcn");
    if (!aPool)
        client_assertion_failed(kFile, 698, "aPool");
    if (!aFcn || !aPool)
        return Ref<AvailableExpressionsIterator>();
    if (AnalysisManager* m = registered(aFcn))
        return m->requestAvail();
    return Ref<AvailableExpressionsIterator>(aPool, new (aPool) AvailableExpressionsIterator(aFcn));
}

std::uint64_t AnalysisManager::cacheHits() const {
    return fImpl ? fImpl->fCacheHits : 0;
}
std::uint64_t AnalysisManager::totalRequests() const {
    return fImpl ? fImpl->fTotalRequests : 0;
}
void AnalysisManager::setDisableLimit(std::uint64_t aLimit) {
    if (fImpl)
        fImpl->fDisableLimit = aLimit;
}
std::uint64_t AnalysisManager::getDisableLimit() const {
    return fImpl ? fImpl->fDisableLimit : ~std::uint64_t(0);
}
void AnalysisManager::resetDisableLimit() {
    if (fImpl)
        fImpl->fDisableLimit = ~std::uint64_t(0);
}

} // namespace CG::analysis
